// The scripted input method of the tests.
#include "tests/ImeInput/ImeFake.h"

#include <algorithm>
#include <cstring>

namespace imefake {

namespace {

// One script behind all the entry points, since the table holds plain function pointers without a
// context argument; the tests reach it through S().
Script s_script;

// Each context handed out is counted until ReleaseContext, so a missing release leaves contextsOut
// above zero.
HIMC WINAPI GetContext(HWND) {
    ++s_script.contextsOut;
    return Context();
}
BOOL WINAPI ReleaseContext(HWND, HIMC) {
    --s_script.contextsOut;
    return TRUE;
}
HIMC WINAPI CreateContext() {
    return reinterpret_cast<HIMC>(static_cast<uintptr_t>(0x5678));
}
BOOL WINAPI DestroyContext(HIMC) {
    return TRUE;
}
HIMC WINAPI AssociateContext(HWND, HIMC c) {
    s_script.associated.push_back(c);
    // Returned as the window's former context, whatever was attached before; the test of the
    // destroyed window expects this value back when the window is detached.
    return reinterpret_cast<HIMC>(static_cast<uintptr_t>(0x9ABC));
}

// Follows the IMM calling convention: no buffer or size 0 asks for the length in bytes, otherwise
// at most size bytes are copied and their number returned. An index with no entry gives
// IMM_ERROR_NODATA, an entry with no bytes gives 0.
LONG Comp(DWORD index, LPVOID buf, DWORD size) {
    // The cursor comes back as the return value itself and the buffer is left alone.
    if (index == GCS_CURSORPOS) return s_script.cursor;
    auto it = s_script.comp.find(index);
    if (it == s_script.comp.end()) return IMM_ERROR_NODATA;
    const std::vector<uint8_t>& v = it->second;
    if (size == 0 || buf == nullptr) return static_cast<LONG>(v.size());
    DWORD n = std::min<DWORD>(size, static_cast<DWORD>(v.size()));
    std::memcpy(buf, v.data(), n);
    return static_cast<LONG>(n);
}
LONG WINAPI CompW(HIMC, DWORD index, LPVOID buf, DWORD size) {
    return Comp(index, buf, size);
}
// Gives the same bytes as the wide call, so a narrow test has to put code page text into the
// script itself.
LONG WINAPI CompA(HIMC, DWORD index, LPVOID buf, DWORD size) {
    return Comp(index, buf, size);
}

DWORD Cand(LPCANDIDATELIST buf, DWORD size) {
    const std::vector<uint8_t>& v = s_script.candidates;
    if (v.empty()) return 0;
    // The claimed size only answers the size question. The copy below is bounded by the real
    // bytes, so a claim of 0x7FFFFFFF cannot make the fake read past its vector.
    DWORD claimed = s_script.candidateSizeReported >= 0 ? static_cast<DWORD>(s_script.candidateSizeReported)
                                                        : static_cast<DWORD>(v.size());
    if (size == 0 || buf == nullptr) return claimed;
    DWORD n = std::min<DWORD>(size, static_cast<DWORD>(v.size()));
    std::memcpy(buf, v.data(), n);
    return n;
}
DWORD WINAPI CandW(HIMC, DWORD, LPCANDIDATELIST buf, DWORD size) {
    return Cand(buf, size);
}
DWORD WINAPI CandA(HIMC, DWORD, LPCANDIDATELIST buf, DWORD size) {
    return Cand(buf, size);
}
BOOL WINAPI OpenStatus(HIMC) {
    return s_script.open;
}
BOOL WINAPI ConversionStatus(HIMC, LPDWORD conversion, LPDWORD sentence) {
    *conversion = s_script.conversion;
    *sentence = 0;
    return TRUE;
}
BOOL WINAPI NotifyIme(HIMC, DWORD action, DWORD index, DWORD value) {
    s_script.notifies.push_back({action, index, value});
    return TRUE;
}
UINT WINAPI FileNameW(HKL, LPWSTR out, UINT size) {
    const std::wstring& n = s_script.fileName;
    if (size == 0 || n.empty()) return 0;
    UINT c = std::min<UINT>(size - 1, static_cast<UINT>(n.size()));
    std::memcpy(out, n.data(), c * 2);
    out[c] = 0;
    return c;
}
UINT WINAPI FileNameA(HKL, LPSTR out, UINT size) {
    const std::wstring& n = s_script.fileName;
    if (size == 0 || n.empty()) return 0;
    UINT c = std::min<UINT>(size - 1, static_cast<UINT>(n.size()));
    // Narrows each character by a cast, so the file names in the script have to be plain ASCII.
    for (UINT i = 0; i < c; ++i) out[i] = static_cast<char>(n[i]);
    out[c] = 0;
    return c;
}
UINT WINAPI VirtualKey(HWND) {
    return s_script.virtualKey;
}
// The pointer leads into the script's own vector, so it holds only until the test changes
// privateData. A return of 0 means there is no data.
int LockPrivate(HIMC, const uint8_t** data, uint32_t* size) {
    if (s_script.privateData.empty()) return 0;
    *data = s_script.privateData.data();
    *size = static_cast<uint32_t>(s_script.privateData.size());
    return 1;
}
void UnlockPrivate(HIMC) {}
HKL WINAPI KeyboardLayout(DWORD) {
    return reinterpret_cast<HKL>(static_cast<uintptr_t>(s_script.layout));
}
SHORT WINAPI KeyState(int vk) {
    auto it = s_script.keys.find(vk);
    return it == s_script.keys.end() ? 0 : it->second;
}
void WINAPI KeybdEvent(BYTE vk, BYTE, DWORD, ULONG_PTR) {
    s_script.injectedKeys.push_back(vk);
}
// Sets error, direction and maximum on a size query too. Counts are in characters, not bytes, and
// no terminator is written.
UINT WINAPI ReadingString(HIMC, UINT size, LPWSTR out, PINT error, BOOL* vertical, PUINT maxLength) {
    *error = s_script.readingError;
    *vertical = s_script.readingVertical;
    *maxLength = 64;
    UINT n = static_cast<UINT>(s_script.reading.size());
    if (size == 0 || out == nullptr) return n;
    n = std::min(n, size);
    std::memcpy(out, s_script.reading.data(), n * 2);
    return n;
}
BOOL WINAPI ShowReading(HIMC, BOOL) {
    return TRUE;
}
// Succeeds even without the reading entry: a null in get means a library that loads but lacks it.
int LoadLibraryFake(const wchar_t*, ImeGetReadingStringProc* get, ImeShowReadingWindowProc* show) {
    *get = s_script.hasReadingEntry ? &ReadingString : nullptr;
    *show = &ShowReading;
    return 1;
}
void FreeLibraryFake() {}
int FileVersion(const wchar_t*, uint32_t* ms, uint32_t* ls) {
    if (!s_script.fileVersionReadable) return 0;
    *ms = s_script.versionMs;
    *ls = s_script.versionLs;
    return 1;
}
uint32_t Mapping(const wchar_t*) {
    return s_script.keyboardMapping;
}

int HideToolbar(uint32_t* previous) {
    s_script.toolbar.push_back(0x100);
    *previous = s_script.toolbarState;
    return 1;
}
void RestoreToolbar(uint32_t state) {
    s_script.toolbar.push_back(state);
}
BOOL WINAPI DisableTextServices(DWORD) {
    ++s_script.textServicesDisabled;
    return TRUE;
}

} // namespace

Script& S() {
    return s_script;
}

ImeImmTable Table(bool wide) {
    // Zeroed first, so an entry not set below is null. Both the wide and the narrow functions are
    // filled in; only the flag says which set applies.
    ImeImmTable t{};
    t.wide = wide ? 1 : 0;
    t.getContext = &GetContext;
    t.releaseContext = &ReleaseContext;
    t.createContext = &CreateContext;
    t.destroyContext = &DestroyContext;
    t.associateContext = &AssociateContext;
    t.getCompositionStringW = &CompW;
    t.getCompositionStringA = &CompA;
    t.getCandidateListW = &CandW;
    t.getCandidateListA = &CandA;
    t.getOpenStatus = &OpenStatus;
    t.getConversionStatus = &ConversionStatus;
    t.notifyIme = &NotifyIme;
    t.getImeFileNameW = &FileNameW;
    t.getImeFileNameA = &FileNameA;
    t.getVirtualKey = &VirtualKey;
    t.lockPrivate = &LockPrivate;
    t.unlockPrivate = &UnlockPrivate;
    t.getKeyboardLayout = &KeyboardLayout;
    t.getKeyState = &KeyState;
    t.keybdEvent = &KeybdEvent;
    t.loadImeLibrary = &LoadLibraryFake;
    t.freeImeLibrary = &FreeLibraryFake;
    t.getFileVersion = &FileVersion;
    t.keyboardMapping = &Mapping;
    t.hideToolbar = &HideToolbar;
    t.restoreToolbar = &RestoreToolbar;
    t.disableTextFrameService = &DisableTextServices;
    return t;
}

std::vector<uint8_t> Wide(const std::wstring& s) {
    std::vector<uint8_t> v(s.size() * 2);
    if (!s.empty()) std::memcpy(v.data(), s.data(), v.size());
    return v;
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> Dwords(const std::vector<uint32_t>& v) {
    std::vector<uint8_t> out(v.size() * 4);
    if (!v.empty()) std::memcpy(out.data(), v.data(), out.size());
    return out;
}

// Six header words (24 bytes), one offset per string, then the strings with their terminators. For
// ab and cd the offsets are 32 and 38 and the total is 44.
std::vector<uint8_t> CandidateList(const std::vector<std::wstring>& strings, uint32_t selection,
                                   uint32_t pageStart, uint32_t pageSize) {
    const uint32_t count = static_cast<uint32_t>(strings.size());
    std::vector<uint32_t> head = {0, IME_CAND_READ, count, selection, pageStart, pageSize};
    uint32_t offset = 24 + 4 * count;
    std::vector<uint8_t> text;
    for (const std::wstring& s : strings) {
        head.push_back(offset + static_cast<uint32_t>(text.size()));
        std::vector<uint8_t> w = Wide(s);
        text.insert(text.end(), w.begin(), w.end());
        text.push_back(0);
        text.push_back(0);
    }
    std::vector<uint8_t> out = Dwords(head);
    out.insert(out.end(), text.begin(), text.end());
    const uint32_t size = static_cast<uint32_t>(out.size());
    // The total goes into word 0 last, as it is known only once the text is appended.
    std::memcpy(out.data(), &size, 4);
    return out;
}

} // namespace imefake
