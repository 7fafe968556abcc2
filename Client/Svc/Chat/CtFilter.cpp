// CtFilter: the chat filter's three word lists and their application to a line.
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/SvcTest.h"

#include "Ed/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Const/ConstFilter.h"
#include "Net/Gc/GcAuth.h"
#include "Os/OsPath.h"

#include <cwchar>

namespace {

const char kSource[] = "CtFilter.cpp";
const wchar_t kSection[] = L"ChatFilter";

// A list: per entry a mode ('w' whole word, 'a' anywhere), the word, a terminator; an extra
// terminator ends the list.
struct ListSet {
    std::vector<wchar_t> suppress{0};
    std::vector<wchar_t> censor{0};
    void Clear() {
        suppress.assign(1, 0);
        censor.assign(1, 0);
    }
};

struct FilterState {
    ListSet user;
    bool userLoaded = false;
    uint64_t userTime = 0;
    uint32_t lastCheck = 0;
    ListSet server;
    bool serverLoaded = false;
};
FilterState& F() {
    static FilterState s;
    return s;
}

bool IsBoundary(wchar_t c) {
    return c == 0 || c == L' ' || c == L'"' || c == L',' || c == L'-' || c == L'.' || c == L':' || c == L';' ||
           c == L'<' || c == L'>';
}

// The next occurrence of the word from `from` that passes the whole-word test (when asked).
wchar_t* FindEntry(wchar_t* text, wchar_t* from, const wchar_t* word, size_t n, bool whole) {
    while (true) {
        wchar_t* hit = const_cast<wchar_t*>(StrFindIW(from, word));
        if (!hit) return nullptr;
        if (!whole || ((hit == text || IsBoundary(hit[-1])) && IsBoundary(hit[n]))) return hit;
        from = hit + 1;
    }
}

void ApplySet(wchar_t* text, const ListSet& set) {
    for (const wchar_t* e = set.suppress.data(); *e; e += std::wcslen(e) + 1) {
        const wchar_t* word = e + 1;
        const size_t n = std::wcslen(word);
        if (n && FindEntry(text, text, word, n, *e == L'w')) {
            text[0] = 0;
            return;
        }
    }
    // Every occurrence of an entry is censored; one that fails the whole-word test does not
    // hide the later ones.
    for (const wchar_t* e = set.censor.data(); *e; e += std::wcslen(e) + 1) {
        const wchar_t* word = e + 1;
        const size_t n = std::wcslen(word);
        if (!n) continue;
        wchar_t* from = text;
        while (wchar_t* hit = FindEntry(text, from, word, n, *e == L'w')) {
            for (size_t i = 0; i < n; ++i) hit[i] = L'-';
            from = hit + n;
        }
    }
}

void AddEntry(std::vector<wchar_t>& list, wchar_t mode, const wchar_t* word) {
    list.pop_back(); // the list's end mark
    list.push_back(mode);
    list.insert(list.end(), word, word + std::wcslen(word));
    list.push_back(0);
    list.push_back(0);
}

// Adds the section's entries of a loaded profile.
void LoadSection(HProfile profile, ListSet& set) {
    HProfKeyEnum keys = ProfileEnumKeys(profile, kSection);
    if (keys == HProfKeyEnum::None) return;
    while (const wchar_t* key = ProfileNextKey(keys)) {
        if (!key[0]) continue;
        const wchar_t* kind = ProfileGetString(profile, kSection, key, L"Censor", 0);
        const wchar_t* match = ProfileGetString(profile, kSection, key, L"", 1);
        const wchar_t mode = StrCompareIW(match, L"Word") == 0 ? L'w' : L'a';
        if (StrCompareIW(kind, L"Censor") == 0)
            AddEntry(set.censor, mode, key);
        else if (StrCompareIW(kind, L"Suppress") == 0)
            AddEntry(set.suppress, mode, key);
    }
    HandleClose(keys);
}

// Reads a list file into the set (emptied first); 0 when it cannot be loaded.
int LoadFile(const wchar_t* path, ListSet& set) {
    set.Clear();
    HProfile profile = ProfileCreate();
    int ok = ProfileLoadFile(profile, path);
    if (ok) LoadSection(profile, set);
    HandleClose(profile);
    return ok;
}

// The size of a file's content, or -1 when it cannot be opened or read.
int64_t ContentSize(const wchar_t* path) {
    int error = 0;
    HFile file = FileOpen(path, 1, &error);
    if (file == HFile::None) return -1;
    uint32_t size = 0;
    int64_t result = -1;
    if (const void* data = FileReadAll(file, &size)) {
        result = size;
        FileReleaseData(file, data);
    }
    HandleClose(file);
    return result;
}

void RefreshUser() {
    FilterState& f = F();
    const uint32_t now = TimeGetMs();
    if (f.userLoaded && now - f.lastCheck < 1000) return;
    f.lastCheck = now;
    wchar_t path[kPathMax];
    ChatUserPath(path, kPathMax, L"ChatFilter.ini");
    int error = 0;
    HFile file = FileOpen(path, 1, &error);
    if (file == HFile::None) return; // lists read earlier stay in force
    const uint64_t time = FileGetTime(file);
    const uint64_t size = FileGetSize(file);
    HandleClose(file);
    if (f.userLoaded && time <= f.userTime) return;
    f.userTime = time;
    f.userLoaded = true;
    if (size > kChatFilterMaxFileBytes) {
        LogPrintfA(LogProblem, "Chat filter: the user list file is too large (%u bytes); no user lists.",
                   uint32_t(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size));
        f.user.Clear();
        return;
    }
    LoadFile(path, f.user);
}

void LoadServer() {
    FilterState& f = F();
    if (f.serverLoaded || GcGetChatFilterState() != 0) return;
    f.serverLoaded = true;
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kGcChatFilterFile, name);
    const int64_t size = ContentSize(name);
    if (size < 0 || size > int64_t(kChatFilterMaxFileBytes) || !LoadFile(name, f.server)) {
        if (size > int64_t(kChatFilterMaxFileBytes)) LogPrintfA(LogProblem, "Chat filter: the server list file is too large.");
        LogPrintfA(LogInfo, "Failed to load message of the day file.");
        f.server.Clear();
    }
}

} // namespace

void ChatFilterApply(wchar_t* text, uint32_t level) {
    ED_ASSERT(text != nullptr, kSource, __LINE__);
    ConstFilterChat(text, level);
    RefreshUser();
    FilterState& f = F();
    if (f.userLoaded && text[0]) ApplySet(text, f.user);
    if (level != 0) {
        LoadServer();
        if (text[0]) ApplySet(text, f.server);
    }
}

void ChatFilterTestReset() { F() = FilterState{}; }
