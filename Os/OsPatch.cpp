// OsPatch: self-patching across three processes.
//
//   old process ── OsPatchRun: write "<name>.tmp", check its signature, start it ──> ends
//   "<name>.tmp" ─ OsPatchApply: copy itself over "<name>.exe", start that ─────────> ends
//   "<name>.exe" ─ OsPatchApply: write an empty ".tmp", delete the side names ──> carries on
//
// Each step waits for the named mutex, which the previous process holds until it ends, so
// a step never meets its predecessor's file still running for long.
#include "Os/OsPatch.h"

#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Os/OsAnsi.h"
#include "Os/OsCmd.h"
#include "Os/OsLog.h"
#include "Os/OsPath.h"
#include "Os/OsStr.h"
#include "Os/OsTrust.h"
#include "Os/OsWin.h"

#include <cstring>

namespace {

constexpr char kSource[] = "OsPatch";
constexpr char kMutexName[] = "TQ-Mutex-OsPatch";
constexpr uint32_t kPieceBytes = 65536;
constexpr uint32_t kCommandLineMax = 520;

HANDLE s_mutex = nullptr;

void SideName(wchar_t* out, const wchar_t* path, uint32_t number) {
    wchar_t ext[8];
    StrPrintfW(ext, 8, L".%03u", number);
    PathSetExtension(out, path, ext, kPathMax);
}

HANDLE OpenOnce(const wchar_t* path, bool forWrite) {
    if (forWrite)
        return OsCreateFile(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return OsCreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Renames a file that cannot be opened to the first free side name .000 .. .099.
void MoveAside(const wchar_t* path) {
    wchar_t side[kPathMax];
    for (uint32_t i = 0; i < 100; ++i) {
        SideName(side, path, i);
        OsDeleteFile(side);
        if (OsMoveFile(path, side)) return;
    }
}

[[noreturn]] void Fatal(const char* format, const wchar_t* path, int line) {
    char text[kCommandLineMax];
    StrPrintfA(text, sizeof text, format, path);
    EdErrorAssertFailed(text, kSource, line);
}

} // namespace

uint32_t OsPatchAcquire() {
    if (s_mutex) return 0;
    // Default security: the mutex belongs to the current user like every other object we make.
    s_mutex = CreateMutexA(nullptr, TRUE, kMutexName);
    DWORD error = GetLastError();
    ED_ASSERT(s_mutex != nullptr, kSource, __LINE__);
    if (error == ERROR_ALREADY_EXISTS) {
        // An abandoned mutex (its last owner ended holding it) is owned by this wait all the
        // same, so both answers mean the mutex is ours now.
        DWORD wait = WaitForSingleObject(s_mutex, INFINITE);
        ED_ASSERT(wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED, kSource, __LINE__);
    }
    return error;
}

void OsPatchRelease() {
    if (!s_mutex) return;
    BOOL released = ReleaseMutex(s_mutex);
    ED_ASSERT(released, kSource, __LINE__);
    CloseHandle(s_mutex);
    s_mutex = nullptr;
}

void* OsPatchOpen(const wchar_t* path, bool forWrite, uint32_t waitMs) {
    ED_ASSERT(path != nullptr, kSource, __LINE__);
    HANDLE h = OpenOnce(path, forWrite);
    if (h != INVALID_HANDLE_VALUE) return h;
    // Only a file about to be rewritten is moved out of the way; a file to be read stays.
    if (forWrite) MoveAside(path);
    for (;;) {
        h = OpenOnce(path, forWrite);
        if (h != INVALID_HANDLE_VALUE) return h;
        if (GetLastError() != ERROR_SHARING_VIOLATION || waitMs == 0) return INVALID_HANDLE_VALUE;
        uint32_t step = waitMs < 50 ? waitMs : 50;
        Sleep(step);
        waitMs -= step;
    }
}

int OsPatch(const wchar_t* path, const void* data, uint32_t size, uint32_t waitMs) {
    ED_ASSERT(path != nullptr && (data != nullptr || size == 0), kSource, __LINE__);
    DWORD attributes = OsGetFileAttributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        OsSetFileAttributes(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    HANDLE h = OsPatchOpen(path, true, waitMs);
    if (h == INVALID_HANDLE_VALUE) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    bool ok = true;
    for (uint32_t done = 0; done < size;) {
        DWORD piece = size - done < kPieceBytes ? size - done : kPieceBytes;
        DWORD written = 0;
        if (!WriteFile(h, bytes + done, piece, &written, nullptr) || written != piece) {
            OsLogW(2, L"OsPatch: write failed [%u]", static_cast<unsigned>(GetLastError()));
            ok = false;
            break;
        }
        done += piece;
    }
    if (ok && !SetEndOfFile(h)) ok = false;
    if (!CloseHandle(h)) OsLogW(2, L"OsPatch: close failed [%u]", static_cast<unsigned>(GetLastError()));
    return ok ? 1 : 0;
}

int OsPatchReadFile(const wchar_t* path, Array<uint8_t>& out) {
    out.Truncate(0);
    HANDLE h = OsPatchOpen(path, false, 0);
    if (h == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart < 0x7FFFFFFF;
    if (ok && size.QuadPart > 0) {
        uint32_t n = static_cast<uint32_t>(size.QuadPart);
        out.Extend(n, false);
        for (uint32_t done = 0; ok && done < n;) {
            DWORD piece = n - done < kPieceBytes ? n - done : kPieceBytes;
            DWORD got = 0;
            ok = ReadFile(h, out.Data() + done, piece, &got, nullptr) && got == piece;
            done += got;
        }
    }
    CloseHandle(h);
    if (!ok) out.Truncate(0);
    return ok ? 1 : 0;
}

bool OsPatchIsOwnImage(const void* data, uint32_t size) {
    wchar_t exe[kPathMax];
    if (!data || !PathGetExeName(exe, kPathMax)) return false;
    Array<uint8_t> own;
    return OsPatchReadFile(exe, own) && own.Count() == size && memcmp(own.Data(), data, size) == 0;
}

const wchar_t* OsPatchSkipProgramName(const wchar_t* line) {
    ED_ASSERT(line != nullptr, kSource, __LINE__);
    const wchar_t* p = line;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p) ++p;
    }
    while (*p && *p != L' ') ++p;
    return p; // the first blank after the name (kept), or the end
}

void OsPatchBuildCommandLine(wchar_t* out, uint32_t size, const wchar_t* exePath, const wchar_t* arguments,
                             bool addImageOption) {
    StrPrintfW(out, size, L"\"%s\"%s%s", exePath, arguments ? arguments : L"", addImageOption ? L" -image" : L"");
}

int OsPatchLaunch(const wchar_t* exePath, bool addImageOption) {
    ED_ASSERT(exePath != nullptr, kSource, __LINE__);
    wchar_t line[kCommandLineMax];
    OsPatchBuildCommandLine(line, kCommandLineMax, exePath, OsPatchSkipProgramName(OsGetCommandLine()),
                            addImageOption);
    PROCESS_INFORMATION pi = {};
    BOOL started;
    if (OsIsAnsiSystem) {
        char narrowExe[kPathMax], narrowLine[kCommandLineMax];
        OsStrToAnsi(narrowExe, exePath, sizeof narrowExe);
        OsStrToAnsi(narrowLine, line, sizeof narrowLine);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        started = CreateProcessA(narrowExe, narrowLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    } else {
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        started = CreateProcessW(exePath, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    }
    if (started) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return 1;
    }
    OsLogW(2, L"CreateProcess(%ls) failed [%u]", line, static_cast<unsigned>(GetLastError()));
    char narrow[kCommandLineMax];
    OsStrToAnsi(narrow, line, sizeof narrow);
    UINT rc = WinExec(narrow, SW_SHOW);
    if (rc >= 32) return 1;
    OsLogW(2, L"WinExec(%hs) failed [%u, %u]", narrow, rc, static_cast<unsigned>(GetLastError()));
    return 0;
}

OsPatchRunResult OsPatchRun(const void* data, uint32_t size, const wchar_t* targetHint, bool addImageOption) {
    ED_ASSERT(data != nullptr || size == 0, kSource, __LINE__);
    OsPatchAcquire();
    wchar_t target[kPathMax];
    if (targetHint && targetHint[0] && PathFileExists(targetHint))
        StrCopyW(target, targetHint, kPathMax);
    else
        PathGetExeName(target, kPathMax);

    wchar_t image[kPathMax];
    StrCopyW(image, target, kPathMax);
    if (size != 0) {
        PathSetExtension(image, target, L".tmp", kPathMax);
        for (uint32_t alternative = 0; !OsPatch(image, data, size, 0); ++alternative) {
            // A name that does not exist failed for another reason than a running copy.
            if (!PathFileExists(image) || alternative == 1000)
                Fatal("Unable to write patch file '%S'", image, __LINE__);
            SideName(image, target, alternative);
        }
        if (!OsPatchIsOwnImage(data, size)) {
            OsTrustResult trust = OsTrustVerifyPublisher(image);
            if (trust != OsTrustResult::Ok) {
                OsLogW(2, L"OsPatch: new image '%ls' refused (%ls); it was deleted", image, OsTrustResultName(trust));
                OsDeleteFile(image);
                OsPatchRelease();
                return OsPatchRunResult::Refused;
            }
        }
    }
    if (!OsPatchLaunch(image, addImageOption)) Fatal("Unable to execute patch file '%S'", image, __LINE__);
    // The mutex stays held until this process ends; the new one waits for it.
    return OsPatchRunResult::Started;
}

int OsPatchApply() {
    OsPatchAcquire();
    wchar_t exe[kPathMax];
    PathGetExeName(exe, kPathMax);
    if (StrCompareIW(PathFindExtension(exe), L".exe") != 0) {
        // The temporary copy: put itself in place of the real executable and start that.
        wchar_t real[kPathMax];
        PathSetExtension(real, exe, L".exe", kPathMax);
        Array<uint8_t> image;
        if (OsPatchReadFile(exe, image) && OsPatch(real, image.Data(), image.Count(), 2000) &&
            OsPatchLaunch(real, false))
            return 0;
    } else {
        wchar_t side[kPathMax];
        PathSetExtension(side, exe, L".tmp", kPathMax);
        OsPatch(side, nullptr, 0, 0);
        for (uint32_t i = 0; i < 100; ++i) {
            SideName(side, exe, i);
            if (!OsDeleteFile(side)) break;
        }
    }
    OsPatchRelease();
    return 1;
}
