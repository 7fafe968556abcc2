// DnArchive: the content archive the downloader keeps current. It is opened once at start-up
// beside the executable (retried while another program holds it, repaired when damaged, with
// the repair shown in its window), closed when its last user closes it, and filled from the
// installation discs when the player installs from them.
//
// The archive file keeps the security it inherits from its folder: opening it for everyone
// would let any local account plant content in it.
#include "Dn/DnLocal.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Const/ConstText.h"
#include "Ed/EdError.h"
#include "FileSys/ExeArchive.h"
#include "FileSys/ExeFile.h"
#include "Os/OsPath.h"
#include "Dn/DnTest.h"

#include <cwchar>

namespace {

const char kSrc[] = "DnArchive.cpp";

constexpr uint32_t kOpenAttempts = 10;
constexpr uint32_t kOpenRetryMs = 500;
constexpr uint32_t kTextArchiveLocked = 10; // embedded text: the archive cannot be opened
constexpr uint32_t kRepairUnits = 4096;

HArchive s_handle = HArchive::None; // null while attached without a handle
CArchiveFile* s_archive = nullptr;  // the implementation object behind it
uint32_t s_users = 0;
DnRepairWindow* s_repair = nullptr;

void CloseRepairWindow() {
    delete s_repair;
    s_repair = nullptr;
}

bool IsOpen() {
    return s_archive != nullptr;
}

// A u64 value of the disc description, or the default when it is missing or not a number.
uint64_t DiscValue(HProfile profile, const wchar_t* key, uint32_t index, uint64_t def) {
    const wchar_t* text = ProfileGetString(profile, L"CDROM", key, nullptr, index);
    if (!text || !*text) return def;
    uint64_t v = 0;
    const wchar_t* p = text;
    while (*p == L' ' || *p == L'\t') ++p;
    const wchar_t* digits = p;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        const uint64_t digit = uint64_t(*p - L'0');
        if (v > (UINT64_MAX - digit) / 10) break;
        v = v * 10 + digit;
    }
    const bool none = p == digits;
    while (*p == L' ' || *p == L'\t') ++p;
    if (none || *p) {
        LogPrintfW(LogProblem, L"DnArchive: disc value %s[%u] '%s' is not a number; %llu used", key, index, text,
                   static_cast<unsigned long long>(def));
        return def;
    }
    return v;
}

uint32_t DiscValue32(HProfile profile, const wchar_t* key, uint32_t index, uint32_t def) {
    const uint64_t v = DiscValue(profile, key, index, def);
    if (v > UINT32_MAX) {
        LogPrintfW(LogProblem, L"DnArchive: disc value %s[%u] is out of range; %u used", key, index, def);
        return def;
    }
    return uint32_t(v);
}

// What one disc's description says.
struct DiscInfo {
    uint64_t bytes;
    uint64_t allBytes;
    uint32_t disc;
    uint32_t discs;
    uint32_t chapter;
};

bool LoadDiscInfo(const wchar_t* discDir, DiscInfo* info) {
    wchar_t path[kPathMax];
    PathCombine(path, discDir, L"..\\CDROM.ini", kPathMax);
    HProfile profile = ProfileCreate();
    const bool loaded = ProfileLoadFile(profile, path) != 0;
    if (loaded) {
        info->bytes = DiscValue(profile, L"Bytes", 0, 1);
        info->allBytes = DiscValue(profile, L"Bytes", 1, 1);
        info->disc = DiscValue32(profile, L"Disc", 0, 1);
        info->discs = DiscValue32(profile, L"Disc", 1, 1);
        info->chapter = DiscValue32(profile, L"Chapter", 0, 0);
    }
    HandleClose(profile);
    return loaded;
}

// The archive of disc n: the short name, the disc number from disc 2 on, ".dat".
void DiscArchivePath(wchar_t* out, uint32_t size, const wchar_t* discDir, uint32_t n) {
    wchar_t name[64];
    if (n <= 1)
        StrPrintfW(name, 64, L"%s", AppGetShortName());
    else
        StrPrintfW(name, 64, L"%s%u", AppGetShortName(), n);
    wchar_t withExt[64];
    PathSetDefaultExtension(withExt, name, L".dat", 64);
    PathCombine(out, discDir, withExt, size);
}

// Copies what the local archive lacks from one disc's archive; false when the player closed
// the window.
bool CopyDisc(HArchive disc, DnDiscWindow* window) {
    ED_ASSERT(IsOpen(), kSrc, 702);
    CArchiveFile* source = FileGetImpl(disc);
    Array<ArchiveListRecord> listing(10);
    ExeArchiveListFiles(source, listing);
    if (listing.Count() == 0) {
        LogPrintfA(LogProblem, "DnArchive: the disc archive holds no files");
        return true;
    }
    int stopped = 0;
    ExeArchiveCopyMissing(source, s_archive, listing, &DnDiscOnCopyProgress, window, &stopped);
    return stopped == 0;
}

} // namespace

void DnArchiveGetPath(wchar_t* out, uint32_t size) {
    wchar_t name[64];
    StrPrintfW(name, 64, L"%s.dat", AppGetShortName());
    wchar_t dir[kPathMax];
    PathGetExeDir(dir, kPathMax);
    PathCombine(out, dir, name, size);
}

int DnArchiveOpen(int open) {
    ++s_users;
    if (IsOpen() || !open) return 1;
    const DnHooks& hooks = DnGetHooks();
    wchar_t path[kPathMax];
    DnArchiveGetPath(path, kPathMax);
    for (uint32_t attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int error = 0;
        HArchive a = FileOpenArchive(path, kFileAccessRead | kFileAccessWrite, &error, &DnArchiveOnRepair);
        CloseRepairWindow(); // a repair that failed half-way never reports its end
        if (a != HArchive::None) {
            FileSetDefaultArchive(a);
            s_handle = a;
            s_archive = FileGetImpl(a);
            return 1;
        }
        LogPrintfW(LogProblem, L"DnArchive: cannot open '%s' (error %d, attempt %u)", path, error, attempt + 1);
        // Without the rights to write the installation there is nothing to wait for: the
        // check has arranged an elevated restart or told the player.
        if (attempt == 0 && !hooks.ensureInstallRights()) return 0;
        if (attempt + 1 < kOpenAttempts) hooks.sleep(kOpenRetryMs);
    }
    char text[520];
    StrPrintfA(text, sizeof text, ConstTxtEmbGet(kTextArchiveLocked), path);
    hooks.showError(text);
    return 0;
}

void DnArchiveClose() {
    ED_ASSERT(s_users != 0, kSrc, 391);
    if (--s_users != 0 || s_handle == HArchive::None) return;
    ExeArchiveSetAutoCommit(s_archive, 1);
    HandleClose(s_handle);
    s_handle = HArchive::None;
    s_archive = nullptr;
}

void DnArchiveAttach(CArchiveFile* archive) {
    ED_ASSERT(s_handle == HArchive::None, kSrc, __LINE__);
    s_archive = archive;
    s_users = archive ? 1 : 0;
}

CArchiveFile* DnArchiveGet() {
    return s_archive;
}

void DnArchiveSetCommit(int on) {
    ED_ASSERT(IsOpen(), kSrc, 416);
    ED_ASSERT(s_users != 0, kSrc, 417);
    ExeArchiveSetAutoCommit(s_archive, on);
}

void DnArchiveSetCommitIfOpen(int on) {
    if (IsOpen() && s_users != 0) ExeArchiveSetAutoCommit(s_archive, on);
}

CArchiveFile* DnArchiveGetImpl() {
    ED_ASSERT(IsOpen(), kSrc, 436);
    ED_ASSERT(s_users != 0, kSrc, 437);
    return s_archive;
}

void DnArchiveOnRepair(uint32_t done, uint32_t total) {
    if (done >= total) {
        if (s_repair) s_repair->Show(kRepairUnits);
        CloseRepairWindow();
        return;
    }
    if (!s_repair) s_repair = DnGetHooks().createRepairWindow();
    if (s_repair) s_repair->Show(uint32_t(uint64_t(done) * kRepairUnits / total));
}

int DnDiscOnCopyProgress(void* user, uint64_t done, uint64_t total) {
    ED_ASSERT(user != nullptr, kSrc, 373);
    return static_cast<DnDiscWindow*>(user)->OnCopyProgress(done, total);
}

int DnInstallFromDisc() {
    const DnHooks& hooks = DnGetHooks();
    wchar_t discDir[kPathMax];
    hooks.getDiscPath(discDir, kPathMax);
    if (!discDir[0]) return 1;
    DnDiscWindow* window = hooks.createDiscWindow();
    if (!window) return 1;
    uint64_t before = 0, allBytes = 0;
    uint32_t discs = 0, chapter = 0;
    bool haveChapter = false, cancelled = false;
    for (uint32_t n = 1; !cancelled; ++n) {
        // This disc's description, from the right disc.
        DiscInfo info{};
        for (;;) {
            if (!LoadDiscInfo(discDir, &info)) {
                if (!window->AskForDisc(n)) cancelled = true;
                if (cancelled) break;
                continue;
            }
            if (!allBytes && info.allBytes) allBytes = info.allBytes;
            if (!discs && info.discs) discs = info.discs;
            if (!haveChapter && info.chapter) {
                chapter = info.chapter;
                haveChapter = true;
            }
            if (info.disc == n && info.chapter == chapter) break;
            LogPrintfA(LogProblem, "DnArchive: disc %u of chapter %u is in the drive, disc %u of chapter %u wanted",
                       info.disc, info.chapter, n, chapter);
            if (!window->AskForDisc(n)) {
                cancelled = true;
                break;
            }
        }
        if (cancelled) break;

        // This disc's archive.
        wchar_t path[kPathMax];
        DiscArchivePath(path, kPathMax, discDir, n);
        HArchive disc = HArchive::None;
        for (;;) {
            int error = 0;
            disc = FileOpenArchive(path, kFileAccessRead, &error, nullptr);
            if (disc != HArchive::None) break;
            LogPrintfW(LogProblem, L"DnArchive: cannot read the disc archive '%s' (error %d)", path, error);
            if (!window->AskForDisc(n)) {
                cancelled = true;
                break;
            }
        }
        if (cancelled) break;

        // The sizes come from the disc: ones that do not add up are logged, and the bar then
        // simply shows 0 or 100.
        if (before >= allBytes)
            LogPrintfA(LogProblem, "DnArchive: the disc set's size %llu is not above the bytes copied so far %llu",
                       static_cast<unsigned long long>(allBytes), static_cast<unsigned long long>(before));
        window->SetRange(before, info.bytes, allBytes);
        cancelled = !CopyDisc(disc, window);
        HandleClose(disc);
        if (cancelled || n >= discs) break;
        before += info.bytes;
    }
    if (!cancelled) hooks.setChapterInstalled(chapter);
    delete window;
    return cancelled ? 0 : 1;
}
