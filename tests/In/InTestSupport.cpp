// Shared set-up of the installer tests.
#include "InTestSupport.h"

#include "Base/rtl/Path.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvTempDir.h"
#include "In/InTest.h"

// Only its registry functions: its string and path functions share names with the runtime
// library's and the platform layer's.
#define NO_SHLWAPI_STRFCNS
#define NO_SHLWAPI_PATH
#include <shlwapi.h>
#undef NO_SHLWAPI_STRFCNS
#undef NO_SHLWAPI_PATH

namespace intest {

namespace {

// Gives the installer tests a controlled Windows: SetUp takes the default system, replaces
// selected functions with the fakes below and installs the result with InSetSystem. The fakes get
// no context argument, so they all share the one s_state, which tests set and inspect through
// State(). SetUp resets that record for each test, and TearDown puts the default system back
// before it closes and deletes the registry keys. Because the record, the installed system and the
// user hive are shared, tests using this fixture cannot run side by side.
const char* const kTexts[kInTextCount] = {
    "Halvorheim",
    "&Location",
    "&Folders",
    "Select installation folder",
    "Invalid folder name",
    "Error: unable to create folder.",
    "OK",
    "Cancel",
    "",
    "Halvorheim Website",
    "Halvorheim Support",
    "https://www.torvelin.example/",
    "https://support.torvelin.example/",
    "The location you've chosen to install Halvorheim is on a disk that doesn't have enough free space.\n"
    "    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or free additional disk "
    "space to proceed with installation.",
    "Halvorheim has been uninstalled.",
};
// All sixteen bytes differ, so the comparison in RemoveGame also notices swapped bytes.
const uint8_t kGameId[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                             0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};
constexpr wchar_t kSandbox[] = L"Software\\HvInTest";

Recorded s_state;

// Holds no state of its own: answers come from s_state and calls go there, so the log outlives
// whichever object the installer opened.
class FakeGameExplorer : public InGameExplorer {
public:
    int32_t AddGame(const wchar_t* binary, const wchar_t* folder, bool allUsers, const uint8_t*) override {
        s_state.gameExplorer.calls.push_back(std::wstring(L"add ") + binary + L" " + folder +
                                             (allUsers ? L" all" : L" user"));
        return 0;
    }
    int32_t RemoveGame(const uint8_t* id) override {
        // A wrong id is recorded as "remove ?" instead of failing here, so it shows when a test
        // compares the calls.
        s_state.gameExplorer.calls.push_back(memcmp(id, kGameId, 16) == 0 ? L"remove" : L"remove ?");
        return 0;
    }
    int32_t VerifyAccess(const wchar_t*, int32_t* has) override {
        s_state.gameExplorer.calls.push_back(L"verify");
        *has = s_state.gameExplorer.allow;
        // The answer is filled in even when this result is a failure, which lets a test combine a
        // refusal with a failed check.
        return s_state.gameExplorer.verifyResult;
    }
};

uint32_t Version() { return s_state.version; }
bool MediaCenter() { return s_state.mediaCenter; }
InGameExplorer* OpenGameExplorer() { return s_state.gameExplorer.available ? new FakeGameExplorer : nullptr; }

bool SpecialFolder(int32_t id, uint32_t size, wchar_t* out) {
    // Only the low byte names the folder, so flags do not matter: 0x0026 and 0x8026 both give
    // "f38".
    std::wstring path = s_state.folderRoot + L"\\f" + std::to_wstring(id & 0xFF);
    // 0x8000 is CSIDL_FLAG_CREATE. Without it a missing folder reports false, so a test decides
    // which shell folders exist by creating them.
    if (id & 0x8000) CreateDirectoryW(path.c_str(), nullptr);
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    wcsncpy(out, path.c_str(), size - 1);
    // wcsncpy writes no terminator when the path fills the buffer. The size must be at least 1.
    out[size - 1] = 0;
    return true;
}

uint64_t FreeBytes(const wchar_t*) { return s_state.freeBytes; }

int32_t MessageBoxRecorder(HWND__*, const wchar_t* text, const wchar_t* caption, uint32_t) {
    s_state.messages.push_back(std::wstring(caption) + L"|" + text);
    return IDOK;
}

} // namespace

Recorded& State() { return s_state; }

void InTest::SetUp() {
    // The texts are set once per process and stay set, while SetUp runs for each test.
    if (!InInstallIsInitialised()) InInstallInit(kTexts, kGameId);
    m_root = m_temp.Root();
    m_root.pop_back(); // paths below are joined with their own separator
    // A file of our own keeps the removal of emptied parent folders from going above the root.
    WriteAll(m_root + L"\\keep.txt", "keep");
    // The reset must come before folderRoot is filled in, since it empties that field as well.
    s_state = Recorded{};
    s_state.folderRoot = m_root + L"\\shell";
    CreateDirectoryW(s_state.folderRoot.c_str(), nullptr);
    InSystem sys = InDefaultSystem();
    sys.getVersion = &Version;
    sys.isMediaCenter = &MediaCenter;
    sys.openGameExplorer = &OpenGameExplorer;
    sys.getSpecialFolder = &SpecialFolder;
    sys.diskFreeBytes = &FreeBytes;
    sys.messageBox = &MessageBoxRecorder;
    sys.machineRoot = nullptr; // a process without administrator rights
    sys.userRoot = UserRoot();
    InSetSystem(&sys);
}

void InTest::TearDown() {
    // The installed system may still hold sandbox handles as its roots, so it is replaced before
    // they are closed.
    InSetSystem(nullptr);
    for (OsRegKey k : m_keys) OsRegCloseKey(k);
    m_keys.clear();
    SHDeleteKeyW(HKEY_CURRENT_USER, kSandbox);
    SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Torvelin\\Halvorheim");
    // RegDeleteKeyW refuses a key that has subkeys, so the parent goes only if nothing else is
    // stored below it.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Torvelin");
    SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Halvorheim");
    SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX");
}

OsRegKey InTest::UserRoot() const { return reinterpret_cast<OsRegKey>(HKEY_CURRENT_USER); }

OsRegKey InTest::Sandbox(const wchar_t* name) {
    std::wstring path = std::wstring(kSandbox) + L"\\" + name;
    OsRegKey k = OsRegCreateKey(reinterpret_cast<OsRegKey>(HKEY_CURRENT_USER), path.c_str(), KEY_ALL_ACCESS);
    // TearDown closes this handle; a test must not close it itself.
    m_keys.push_back(k);
    return k;
}

void InTest::UseRoots(OsRegKey machine, OsRegKey user) {
    // Starting from the current system and not the default one keeps the other fakes in place.
    InSystem sys = InGetSystem();
    sys.machineRoot = machine;
    sys.userRoot = user;
    InSetSystem(&sys);
}

bool Exists(const std::wstring& path) { return HvPathExists(path); }
std::string ReadAll(const std::wstring& path) { return HvReadFile(path); }
void WriteAll(const std::wstring& path, const std::string& data) { HvWriteFile(path, data); }

std::wstring RegString(OsRegKey root, const wchar_t* key, const wchar_t* name) {
    OsRegKey k = OsRegOpenKey(root, key, KEY_READ);
    // The marker tells a missing key apart from an empty value.
    if (!k) return L"<no key>";
    wchar_t value[1024] = {};
    OsRegGetString(k, name, 1024, value);
    OsRegCloseKey(k);
    return value;
}

bool KeyExists(OsRegKey root, const wchar_t* key) {
    OsRegKey k = OsRegOpenKey(root, key, KEY_READ);
    OsRegCloseKey(k);
    return k != nullptr;
}

std::wstring ExeDir() {
    wchar_t dir[kPathMax];
    PathGetExeDir(dir, kPathMax);
    return dir;
}

} // namespace intest
