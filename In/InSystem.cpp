// InSystem: the system's own answers for the installer, and the replaceable table.
#include "In/InSystem.h"

#include "Os/OsAnsi.h"
#include "Os/OsStr.h"
#include "Os/OsWin.h"
#include "In/InTest.h"

#include <objbase.h>
#include <oleauto.h>
#include <shlobj.h>

// IGameExplorer as the system declares it (no SDK header here declares it). It stays out of
// the anonymous namespace: an interface only the system implements must not look, to the
// compiler, like a class that nothing in the program could implement.
struct InIGameExplorerRaw : IUnknown {
    // These calls go through the virtual table, so the order and signatures of the methods must
    // stay exactly as the system defines them.
    virtual HRESULT STDMETHODCALLTYPE AddGame(BSTR binaryPath, BSTR installFolder, int scope, GUID* instance) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGame(GUID instance) = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateGame(GUID instance) = 0;
    virtual HRESULT STDMETHODCALLTYPE VerifyAccess(BSTR binaryPath, BOOL* hasAccess) = 0;
};

namespace {

constexpr CLSID kClsidGameExplorer = {0x9A5EA990, 0x3034, 0x4D6F, {0x91, 0x28, 0x01, 0xF3, 0xC6, 0x10, 0x22, 0xBC}};
constexpr IID kIidGameExplorer = {0xE7B2FB72, 0xD728, 0x49B3, {0xA5, 0xF2, 0x18, 0xEB, 0xF5, 0xF1, 0x34, 0x9E}};
constexpr int kScopeCurrentUser = 2;
constexpr int kScopeAllUsers = 3;

// Takes the 16 bytes in memory order, not in printed order: a GUID starting 0x9A5EA990 begins with
// the bytes 90 A9 5E 9A. Copying also avoids any alignment demand on the array.
GUID ToGuid(const uint8_t id[16]) {
    GUID g;
    memcpy(&g, id, sizeof g);
    return g;
}

// The system's Game Explorer over COM; COM stays initialised for the object's life.
class ComGameExplorer final : public InGameExplorer {
public:
    // Takes over the caller's reference and, if uninit is set, the duty to close COM. The
    // destructor releases the interface first, because it must not be used once COM is shut down.
    ComGameExplorer(InIGameExplorerRaw* ge, bool uninit) : m_ge(ge), m_uninit(uninit) {}
    ~ComGameExplorer() override {
        m_ge->Release();
        if (m_uninit) CoUninitialize();
    }
    int32_t AddGame(const wchar_t* binaryPath, const wchar_t* folder, bool allUsers, const uint8_t id[16]) override {
        // COM expects BSTRs, which carry a length prefix, so plain wide pointers can't be passed.
        // They are freed whether or not the call succeeds.
        BSTR path = SysAllocString(binaryPath), dir = SysAllocString(folder);
        // A local copy, because the interface takes the id through a writable pointer; a change
        // made there would not reach the caller's bytes.
        GUID g = ToGuid(id);
        HRESULT hr = m_ge->AddGame(path, dir, allUsers ? kScopeAllUsers : kScopeCurrentUser, &g);
        SysFreeString(path);
        SysFreeString(dir);
        return hr;
    }
    int32_t RemoveGame(const uint8_t id[16]) override { return m_ge->RemoveGame(ToGuid(id)); }
    int32_t VerifyAccess(const wchar_t* binaryPath, int32_t* hasAccess) override {
        BSTR path = SysAllocString(binaryPath);
        // Starts from the caller's value, so a call that fails without writing an answer leaves
        // that value in place.
        BOOL has = *hasAccess;
        HRESULT hr = m_ge->VerifyAccess(path, &has);
        SysFreeString(path);
        *hasAccess = has;
        return hr;
    }

private:
    InIGameExplorerRaw* m_ge;
    bool m_uninit;
};

// Returns an object the caller must delete, or null where Game Explorer is not available, as on
// systems without that COM class.
InGameExplorer* OpenGameExplorer() {
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE, meaning COM was already initialised on this thread, counts as success and needs its
    // own CoUninitialize. A mode conflict is a failure and must not be balanced.
    bool uninit = SUCCEEDED(init);
    void* object = nullptr;
    if (FAILED(CoCreateInstance(kClsidGameExplorer, nullptr, CLSCTX_INPROC_SERVER, kIidGameExplorer, &object)) ||
        !object) {
        if (uninit) CoUninitialize();
        return nullptr;
    }
    return new ComGameExplorer(static_cast<InIGameExplorerRaw*>(object), uninit);
}

uint32_t SystemVersion() { return GetVersion(); }
bool SystemIsMediaCenter() { return GetSystemMetrics(SM_MEDIACENTER) != 0; }

// Tries SHGetFolderPath first and the older id-list call second, and returns false with an empty
// out if neither finds a path. The size must be at least 1, since the terminator is always
// written.
bool SystemSpecialFolder(int32_t folderId, uint32_t size, wchar_t* out) {
    out[0] = 0;
    wchar_t path[MAX_PATH] = {};
    // Loaded at run time, so a system lacking the library or the function still starts the program
    // and simply falls through to the second method.
    if (HMODULE lib = LoadLibraryA("shfolder.dll")) {
        if (OsIsAnsiSystem) {
            using Fn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, char*);
            auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, "SHGetFolderPathA")));
            char narrow[MAX_PATH] = {};
            if (fn && SUCCEEDED(fn(nullptr, folderId, nullptr, 0, narrow))) OsStrFromAnsi(path, narrow, MAX_PATH);
        } else {
            using Fn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, wchar_t*);
            auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, "SHGetFolderPathW")));
            if (!fn || FAILED(fn(nullptr, folderId, nullptr, 0, path))) path[0] = 0;
        }
        FreeLibrary(lib);
    }
    if (!path[0]) {
        LPITEMIDLIST list = nullptr;
        // The older call knows only plain folder numbers, so flag bits are masked off:
        // CSIDL_PERSONAL with the create flag is 0x8005 and becomes 0x05.
        if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, folderId & 0xFF, &list)) && list) {
            char narrow[MAX_PATH] = {};
            if (SHGetPathFromIDListA(list, narrow)) OsStrFromAnsi(path, narrow, MAX_PATH);
            CoTaskMemFree(list);
        }
    }
    if (!path[0]) return false;
    // wcsncpy adds no terminator when the text fills the space, so the last element is set
    // separately; a longer path is cut to size - 1 characters.
    wcsncpy(out, path, size - 1);
    out[size - 1] = 0;
    return true;
}

int32_t SystemMessageBox(HWND__* owner, const wchar_t* text, const wchar_t* caption, uint32_t type) {
    return MessageBoxW(owner, text, caption, type);
}

intptr_t SystemDialogBox(const void* dialogTemplate, HWND__* owner, InDialogProc proc, intptr_t param) {
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), static_cast<const DLGTEMPLATE*>(dialogTemplate), owner,
                                   proc, param);
}

const InSystem s_default = {
    &SystemVersion,
    &SystemIsMediaCenter,
    &OpenGameExplorer,
    &SystemSpecialFolder,
    &OsGetDiskFreeSpace,
    &SystemMessageBox,
    reinterpret_cast<OsRegKey>(HKEY_LOCAL_MACHINE),
    reinterpret_cast<OsRegKey>(HKEY_CURRENT_USER),
    &SystemDialogBox,
};
// A working copy that can be replaced while s_default stays intact. It has to be defined after
// s_default, because it is initialised from it.
InSystem s_system = s_default;

} // namespace

// The reference is to the live table, so a caller that keeps it sees later changes made by
// InSetSystem.
const InSystem& InGetSystem() { return s_system; }
const InSystem& InDefaultSystem() { return s_default; }

// Copies the whole table, so the caller's structure need not stay alive, but every entry in it
// must be filled in. Null restores the system's own answers.
void InSetSystem(const InSystem* system) { s_system = system ? *system : s_default; }

// A null root gives a null key, which lets a replaced table leave out a root: readers such as
// InRegReadString just move on to the next one.
OsRegKey InRegOpen(OsRegKey root, const wchar_t* path, uint32_t access) {
    return root ? OsRegOpenKey(root, path, access) : nullptr;
}

// Follows the same rule for writing, so WriteInScope skips a root that the table leaves null.
OsRegKey InRegCreate(OsRegKey root, const wchar_t* path, uint32_t access) {
    return root ? OsRegCreateKey(root, path, access) : nullptr;
}
