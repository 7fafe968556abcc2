// The portal binding with the stand-in library from the archive: only a library signed by
// the publisher is loaded, from the path that was checked and held against writes; its entry
// points carry a login's notices; an unchanged library is not rewritten.
#include "tests/Net/NetTestUtil.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Path.h"
#include "Evt/EvtHost.h"
#include "Evt/EvtInternal.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcTest.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcConn.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcPortal.h"
#include "Os/OsPath.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvTempDir.h"

#include <windows.h>

#include <cstring>

using namespace nettest;

namespace {

std::vector<std::string>* s_logins = nullptr;
std::vector<uint32_t> s_secondSteps;
void Recorder(const EvtMessage*, const void* payload) {
    const auto* h = static_cast<const EvtPostHeader*>(payload);
    if (s_logins && h->code == kGcEventLogin)
        s_logins->emplace_back(static_cast<const char*>(payload) + sizeof *h, h->size);
    if (h->code == kGcEventSecondStep && h->size >= 4) {
        uint32_t kind = 0;
        std::memcpy(&kind, static_cast<const char*>(payload) + sizeof *h, 4);
        s_secondSteps.push_back(kind);
    }
}

using InitPort = uint32_t(__stdcall*)();
InitPort InitPortProc(HMODULE module) {
    FARPROC p = GetProcAddress(module, "PortalGetInitPort");
    InitPort f = nullptr;
    std::memcpy(&f, &p, sizeof f);
    return f;
}

std::wstring ExeDir() {
    wchar_t p[MAX_PATH];
    GetModuleFileNameW(nullptr, p, MAX_PATH);
    std::wstring s = p;
    return s.substr(0, s.rfind(L'\\') + 1);
}
std::wstring Form(const wchar_t* name) { return ExeDir() + L"..\\portal\\" + name; }

class GcPortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HvPathExists(Form(L"signed.exe"))) << "the SignPortalStandIn fixture makes these (run through ctest)";
        m_dir = m_tmp.Root();
        m_dir.pop_back(); // paths below add their own separator
        int err = -1;
        HArchive a = FileOpenArchive((m_dir + L"\\arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(a, HArchive::None);
        FileSetDefaultArchive(a);
        EvtContextParams p{0, nullptr, 0, nullptr, nullptr, nullptr};
        m_ctx = EvtContextCreate(0, p);
        EvtHostPropSetCurrent(m_ctx->prop);
        EvtDrainQueue(m_ctx, 0);
        EvtHandlerRegister(kEvtPosted, &Recorder, 2);
        s_logins = &m_logins;
    }
    void TearDown() override {
        GcShutdown();
        GcPortalUnload();
        EvtHandlerUnregister(kEvtPosted, &Recorder);
        EvtContextDestroy(m_ctx);
        EvtHostPropSetCurrent(nullptr);
        s_logins = nullptr;
        if (FileGetDefaultArchive() != HArchive::None) HandleClose(FileGetDefaultArchive());
        DeleteFileW((ExeDir() + HV_PORTAL_DLL).c_str());
    }
    void Store(const std::wstring& path) {
        const std::string bytes = HvReadFile(path);
        ASSERT_FALSE(bytes.empty());
        int err = 0;
        HFile f = FileOpenId(kGcPortalFileId, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        ASSERT_EQ(FileWriteAll(f, bytes.data(), uint32_t(bytes.size())), 1);
        HandleClose(f);
    }
    // Takes the posted events until none is left: a portal notice is posted, and acting on it
    // posts the login's result or asks the library for the next notice.
    void Settle() {
        for (int round = 0; round < 16 && !EvtQueueIsEmpty(&m_ctx->input); ++round) EvtDrainQueue(m_ctx, 0);
        EXPECT_TRUE(EvtQueueIsEmpty(&m_ctx->input));
    }
    HvTempDir m_tmp; // removed with everything in it when the test ends
    std::wstring m_dir;
    EvtContext* m_ctx = nullptr;
    std::vector<std::string> m_logins;
};

TEST_F(GcPortalTest, OnlyTheLibrarySignedByThePublisherIsLoaded) {
    for (const wchar_t* form : {L"unsigned.exe", L"other.exe", L"tampered.exe"}) {
        SCOPED_TRACE(std::string(form, form + wcslen(form)));
        Store(Form(form));
        bool fatal = true;
        EXPECT_FALSE(GcPortalLoad(L"", &fatal));
        EXPECT_FALSE(fatal);
        EXPECT_EQ(GcPortalGetCalls(), nullptr);
        EXPECT_EQ(GetModuleHandleW(HV_PORTAL_DLL), nullptr);
    }
    // No library in the archive: nothing to load.
    FileDeleteId(HArchive::None, kGcPortalFileId);
    bool fatal = false;
    EXPECT_FALSE(GcPortalLoad(nullptr, &fatal));
}

TEST_F(GcPortalTest, SignedLibraryIsHeldAgainstWritesAndCarriesTheLogin) {
    Store(Form(L"signed.exe"));
    bool fatal = true;
    ASSERT_TRUE(GcPortalLoad(L"", &fatal));
    EXPECT_FALSE(fatal);
    const std::wstring path = ExeDir() + HV_PORTAL_DLL;
    EXPECT_EQ(std::wstring(GcPortalPath()), path);
    EXPECT_EQ(HvReadFile(path), HvReadFile(Form(L"signed.exe")));
    HMODULE module = GetModuleHandleW(path.c_str());
    ASSERT_NE(module, nullptr);
    auto initPort = InitPortProc(module);
    ASSERT_NE(initPort, nullptr);
    EXPECT_EQ(initPort(), kGcPortalDefaultPort);
    // Nobody can change the file while it is loaded.
    HANDLE w = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    EXPECT_EQ(w, INVALID_HANDLE_VALUE);
    if (w != INVALID_HANDLE_VALUE) CloseHandle(w);

    // The stand-in's notices reach the login: a refused password, then no game account.
    {
        AuthPeer idle;
        ASSERT_TRUE(idle.Listen());
        idle.Run({{AuthPeerStep::Accept}}); // accepted, and closed when the peer ends
        const std::wstring server = L"127.0.0.1:" + std::to_wstring(idle.Port());
        GcSetStartOptions({server.c_str(), false});
        ASSERT_EQ(GcInitialize(kGcDefaultPort), 1);
        GcLogin(L"ab", L"bad", nullptr, L"");
        GcLogin(L"none@example.test", L"pw", nullptr, L""); // named by the part before "@"
        Settle();
        ASSERT_EQ(m_logins.size(), 2u);
        int32_t first, second;
        std::memcpy(&first, m_logins[0].data(), 4);
        std::memcpy(&second, m_logins[1].data(), 4);
        EXPECT_EQ(first, 7);
        EXPECT_EQ(second, kGcLoginNoGameAccount);

        // A second factor: kind 4 after the password; a bad code is refused with error 7.
        s_secondSteps.clear();
        GcLogin(L"twostep", L"pw", nullptr, L"");
        Settle();
        ASSERT_EQ(s_secondSteps.size(), 1u);
        EXPECT_EQ(s_secondSteps[0], 4u);
        GcLoginSecondStep(reinterpret_cast<uintptr_t>(L"bad"), 1);
        Settle();
        ASSERT_EQ(m_logins.size(), 3u);
        int32_t third;
        std::memcpy(&third, m_logins[2].data(), 4);
        EXPECT_EQ(third, 7);
    }
    GcShutdown();
    // Unloaded and loaded again with the same bytes: the file is not rewritten.
    GcPortalUnload();
    FILETIME before{}, after{};
    HANDLE r = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    GetFileTime(r, nullptr, nullptr, &before);
    CloseHandle(r);
    Sleep(20);
    ASSERT_TRUE(GcPortalLoad(L"127.0.0.1", &fatal));
    r = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    GetFileTime(r, nullptr, nullptr, &after);
    CloseHandle(r);
    EXPECT_EQ(CompareFileTime(&before, &after), 0);
    module = GetModuleHandleW(path.c_str());
    initPort = InitPortProc(module);
    EXPECT_EQ(initPort(), kGcPortalAddressPort);
}

} // namespace

namespace {

int s_rightsAnswer = 0;
int s_rightsChecks = 0;
int __cdecl RightsCheck() {
    ++s_rightsChecks;
    return s_rightsAnswer;
}

} // namespace

// The executable's folder refuses the library. A directory in the library's place stands in
// for a folder without write access (denied); a copy held open by another program is refused
// for other reasons. Denied without installation rights: the start-up stops. Denied with
// them, or refused otherwise: the library goes to a temporary "HvA" file, which is loaded
// and removed at unload.
TEST_F(GcPortalTest, RefusedFolderStopsWithoutRightsAndUsesATemporaryCopyOtherwise) {
    Store(Form(L"signed.exe"));
    const std::wstring path = ExeDir() + HV_PORTAL_DLL;
    GcPortalSetRightsCheck(&RightsCheck);
    AuthPeer idle;
    ASSERT_TRUE(idle.Listen());
    idle.Run({{AuthPeerStep::Accept}});
    const std::wstring server = L"127.0.0.1:" + std::to_wstring(idle.Port());
    GcSetStartOptions({server.c_str(), false, nullptr});
    const struct {
        const char* what;
        bool directory;
        int rights;
        int result;
        int checks;
    } cases[] = {
        {"denied, no rights", true, 0, 0, 1},
        {"denied, rights", true, 1, 1, 1},
        {"held by another program", false, 0, 1, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE held = INVALID_HANDLE_VALUE;
        DeleteFileW(path.c_str());
        if (c.directory) {
            ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
        } else {
            ASSERT_TRUE(HvWriteFile(path, "old library"));
            held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        s_rightsAnswer = c.rights;
        s_rightsChecks = 0;
        EXPECT_EQ(GcInitialize(kGcDefaultPort), c.result);
        EXPECT_EQ(s_rightsChecks, c.checks);
        if (c.result) {
            ASSERT_NE(GcPortalGetCalls(), nullptr);
            const std::wstring temp = GcPortalPath();
            const std::wstring name = temp.substr(temp.rfind(L'\\') + 1);
            EXPECT_EQ(name.substr(0, 3), L"HvA");
            EXPECT_EQ(name.substr(name.size() - 4), L".dll");
            EXPECT_EQ(HvReadFile(temp), HvReadFile(Form(L"signed.exe")));
            // Shut down before the connected event was taken: nothing is left open.
            GcShutdown();
            EXPECT_EQ(GcConnOutstanding(), 0);
            EXPECT_FALSE(HvPathExists(temp));
        }
        EXPECT_EQ(GcPortalGetCalls(), nullptr);
        if (held != INVALID_HANDLE_VALUE) {
            CloseHandle(held);
            EXPECT_EQ(HvReadFile(path), "old library");
            DeleteFileW(path.c_str());
        } else {
            RemoveDirectoryW(path.c_str());
        }
    }
    GcPortalSetRightsCheck(nullptr);
}

TEST(GcPortalRules, WindowsBefore51HasNoPortal) {
    const struct {
        uint32_t major, minor;
        bool supported;
    } cases[] = {{4, 10, false}, {5, 0, false}, {5, 1, true}, {5, 2, true}, {6, 0, true}, {10, 0, true}};
    for (auto& c : cases) EXPECT_EQ(GcPortalWindowsSupported(c.major, c.minor), c.supported) << c.major << "." << c.minor;
}

namespace {

void Quiet(void* arg) { *static_cast<int*>(arg) = 1; }
void Raises(void* arg) {
    *static_cast<int*>(arg) = 1;
    RaiseException(0xE0001234u, 0, 0, nullptr);
    *static_cast<int*>(arg) = 2;
}
void HandledInside(void* arg) {
    try {
        throw 5;
    } catch (int v) {
        *static_cast<int*>(arg) = v;
    }
}

} // namespace

// The unload's guard takes what escapes the guarded call, and only that: an exception the
// call handles itself never reaches it, and the process's own last-chance filter is back
// afterwards.
TEST(GcPortalRules, UnloadGuardCatchesOnlyWhatEscapes) {
    LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(before);
    struct {
        void (*fn)(void*);
        bool returns;
        uint32_t code;
        int mark;
    } cases[] = {{&Quiet, true, 0, 1}, {&Raises, false, 0xE0001234u, 1}, {&HandledInside, true, 0, 5}};
    for (auto& c : cases) {
        int mark = 0;
        uint32_t code = 7;
        EXPECT_EQ(GcPortalGuardedCall(c.fn, &mark, &code), c.returns);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(mark, c.mark);
    }
    LPTOP_LEVEL_EXCEPTION_FILTER after = SetUnhandledExceptionFilter(before);
    EXPECT_EQ(after, before);
}
