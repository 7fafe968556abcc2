// The IMM entry points from "imm32.dll" and the system calls behind the rest of the table.
#include "ImeInput/ImeImm.h"

#include <ctfutb.h>
#include <msctf.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD kToolbarHidden = 0x8; // language bar state: hidden

// The input context as imm32 keeps it (only the fields up to the private data are read).
struct ImmInputContext {
    // The fields from here on mirror memory that belongs to imm32. Their types and order fix the
    // offset of privateData, so none may be dropped or moved, although just the last one is read.
    HWND window;
    BOOL open;
    POINT statusWindowPos;
    POINT softKeyboardPos;
    DWORD conversion;
    DWORD sentence;
    // The union takes the size of the larger wide font, which keeps the later fields at one offset
    // for both variants.
    union {
        LOGFONTA a;
        LOGFONTW w;
    } font;
    COMPOSITIONFORM compositionForm;
    CANDIDATEFORM candidateForms[4];
    HIMCC compositionString;
    HIMCC candidateInfo;
    HIMCC guideLine;
    HIMCC privateData;
};

using LockImcProc = ImmInputContext*(WINAPI*)(HIMC);
using UnlockProc = BOOL(WINAPI*)(HANDLE);
using LockImccProc = LPVOID(WINAPI*)(HIMCC);
using ImccSizeProc = DWORD(WINAPI*)(HIMCC);

HMODULE s_imm = nullptr;
LockImcProc s_lockImc = nullptr;
UnlockProc s_unlockImc = nullptr;
LockImccProc s_lockImcc = nullptr;
UnlockProc s_unlockImcc = nullptr;
ImccSizeProc s_imccSize = nullptr;
// One slot for the handle locked by LockPrivate, so locks must not be nested: a second one would
// overwrite the handle that UnlockPrivate needs.
HIMCC s_lockedPrivate = nullptr;
// At most one input method library is held. Entry pointers taken from it are dead once it is
// freed.
HMODULE s_imeLibrary = nullptr;

// Looks up one export and stores null when the library or the export is missing, which is what the
// callers of the table test for.
template <typename T>
void Entry(T* slot, const char* name) {
    *slot = s_imm ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(s_imm, name))) : nullptr;
}

// Builds the full path in the system folder. An empty result means failure, and both callers stop
// on it.
std::wstring SystemPath(const wchar_t* fileName) {
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // A count of MAX_PATH or more means that the buffer was too small and holds no usable path.
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    // A bare file name only: the input method's file always lives in the system folder.
    if (wcschr(fileName, L'\\') || wcschr(fileName, L'/') || wcschr(fileName, L':')) return std::wstring();
    return std::wstring(dir) + L"\\" + fileName;
}

int LockPrivate(HIMC context, const uint8_t** data, uint32_t* size) {
    *data = nullptr;
    *size = 0;
    // The unlock entries are required as well as the lock entries, since a lock that could not be
    // undone must not be taken.
    if (!s_lockImc || !s_unlockImc || !s_lockImcc || !s_unlockImcc || !s_imccSize) return 0;
    ImmInputContext* ic = s_lockImc(context);
    if (!ic) return 0;
    s_lockedPrivate = ic->privateData;
    const void* p = s_lockedPrivate ? s_lockImcc(s_lockedPrivate) : nullptr;
    // The caller unlocks only after success, so the context lock has to be released here when
    // there is no private data.
    if (!p) {
        s_unlockImc(context);
        return 0;
    }
    *data = static_cast<const uint8_t*>(p);
    *size = s_imccSize(s_lockedPrivate);
    return 1;
}

// Releases in reverse order: the data block first, then the context that holds its handle. To be
// called once after a LockPrivate that returned 1.
void UnlockPrivate(HIMC context) {
    if (s_lockedPrivate) s_unlockImcc(s_lockedPrivate);
    s_lockedPrivate = nullptr;
    s_unlockImc(context);
}

void FreeImeLibrary() {
    if (s_imeLibrary) FreeLibrary(s_imeLibrary);
    s_imeLibrary = nullptr;
}

int LoadImeLibrary(const wchar_t* fileName, ImeGetReadingStringProc* getReading,
                   ImeShowReadingWindowProc* showReading) {
    // The previous library goes first, which makes its entry pointers invalid. The outputs are
    // cleared at once, so that a failure below leaves the caller with no stale pointer.
    FreeImeLibrary();
    *getReading = nullptr;
    *showReading = nullptr;
    std::wstring path = SystemPath(fileName);
    if (path.empty()) return 0;
    s_imeLibrary = LoadLibraryW(path.c_str());
    if (!s_imeLibrary) return 0;
    *getReading = reinterpret_cast<ImeGetReadingStringProc>(
        reinterpret_cast<void*>(GetProcAddress(s_imeLibrary, "GetReadingString")));
    *showReading = reinterpret_cast<ImeShowReadingWindowProc>(
        reinterpret_cast<void*>(GetProcAddress(s_imeLibrary, "ShowReadingWindow")));
    // Success means that the library is loaded. Either entry may still be null, because both are
    // optional.
    return 1;
}

int GetFileVersion(const wchar_t* fileName, uint32_t* versionMs, uint32_t* versionLs) {
    std::wstring path = SystemPath(fileName);
    if (path.empty()) return 0;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    // Version data above 8192 bytes is refused and counts as no version, which bounds the
    // allocation.
    if (size == 0 || size > 8192) return 0;
    std::vector<uint8_t> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return 0;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root block is returned as a pointer into data, so its two words must be copied out
    // before the vector goes away.
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof *info) {
        return 0;
    }
    *versionMs = info->dwFileVersionMS;
    *versionLs = info->dwFileVersionLS;
    return 1;
}

// Reads into 64 bytes. A longer value makes the query fail and gives 0, the same as a missing key.
uint32_t KeyboardMapping(const wchar_t* key) {
    std::wstring path = std::wstring(L"software\\microsoft\\windows\\currentversion\\") + key;
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return 0;
    uint8_t data[64] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    LONG rc = RegQueryValueExW(k, L"keyboard mapping", nullptr, &type, data, &size);
    RegCloseKey(k);
    // The wide query stores text as two-byte units with the low byte first, so data[0] is the
    // whole code of an ASCII character.
    return rc == ERROR_SUCCESS && size > 0 ? data[0] : 0;
}

// The caller owns the returned reference and must release it. Creation fails, giving null, when
// COM is not initialized on this thread.
ITfLangBarMgr* LangBar() {
    ITfLangBarMgr* bar = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TF_LangBarMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfLangBarMgr,
                                reinterpret_cast<void**>(&bar)))) {
        return nullptr;
    }
    return bar;
}

int HideToolbar(uint32_t* previous) {
    ITfLangBarMgr* bar = LangBar();
    if (!bar) return 0;
    DWORD state = 0;
    // The state is read before the bar is hidden, and the bar is left alone if it cannot be read.
    // The state is meaningful only when the result is 1.
    int ok = SUCCEEDED(bar->GetShowFloatingStatus(&state)) && SUCCEEDED(bar->ShowFloating(kToolbarHidden));
    bar->Release();
    *previous = state;
    return ok;
}

void RestoreToolbar(uint32_t state) {
    if (ITfLangBarMgr* bar = LangBar()) {
        bar->ShowFloating(state);
        bar->Release();
    }
}

} // namespace

int ImeImmLoad(ImeImmTable* t) {
    *t = ImeImmTable{};
    // The handle is kept across calls, so filling a table again loads nothing but resolves the
    // entries anew.
    if (!s_imm) s_imm = LoadLibraryW(L"imm32.dll");
    // The high bit of GetVersion is clear on the NT family, where the wide entry points work.
    t->wide = (GetVersion() & 0x80000000u) == 0 ? 1 : 0;
    Entry(&t->getContext, "ImmGetContext");
    Entry(&t->releaseContext, "ImmReleaseContext");
    Entry(&t->createContext, "ImmCreateContext");
    Entry(&t->destroyContext, "ImmDestroyContext");
    Entry(&t->associateContext, "ImmAssociateContext");
    Entry(&t->getCompositionStringW, "ImmGetCompositionStringW");
    Entry(&t->getCompositionStringA, "ImmGetCompositionStringA");
    Entry(&t->getCandidateListW, "ImmGetCandidateListW");
    Entry(&t->getCandidateListA, "ImmGetCandidateListA");
    Entry(&t->getOpenStatus, "ImmGetOpenStatus");
    Entry(&t->getConversionStatus, "ImmGetConversionStatus");
    Entry(&t->notifyIme, "ImmNotifyIME");
    Entry(&t->getImeFileNameW, "ImmGetIMEFileNameW");
    Entry(&t->getImeFileNameA, "ImmGetIMEFileNameA");
    Entry(&t->getVirtualKey, "ImmGetVirtualKey");
    Entry(&t->disableTextFrameService, "ImmDisableTextFrameService");
    // These five stay private to this file; the table offers them as the pair LockPrivate and
    // UnlockPrivate.
    Entry(&s_lockImc, "ImmLockIMC");
    Entry(&s_unlockImc, "ImmUnlockIMC");
    Entry(&s_lockImcc, "ImmLockIMCC");
    Entry(&s_unlockImcc, "ImmUnlockIMCC");
    Entry(&s_imccSize, "ImmGetIMCCSize");
    // The system entries from here on are set even if imm32 is missing. LockPrivate then finds its
    // own entries null and answers 0.
    t->lockPrivate = &LockPrivate;
    t->unlockPrivate = &UnlockPrivate;
    t->getKeyboardLayout = &GetKeyboardLayout;
    t->getKeyState = &GetKeyState;
    t->keybdEvent = &keybd_event;
    t->loadImeLibrary = &LoadImeLibrary;
    t->freeImeLibrary = &FreeImeLibrary;
    t->getFileVersion = &GetFileVersion;
    t->keyboardMapping = &KeyboardMapping;
    t->hideToolbar = &HideToolbar;
    t->restoreToolbar = &RestoreToolbar;
    return s_imm != nullptr;
}
