// The portal binding with the stand-in library from the archive: only a library signed by
// the publisher is loaded, from the path that was checked and held against writes; its entry
// points carry a login's notices; an unchanged library is not rewritten.
#include "tests/Net/NetTestUtil.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Path.h"
#include "Evt/EvtHost.h"
#include "Evt/EvtInternal.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcConn.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcPortal.h"
#include "Os/OsPath.h"
#include "tests/support/HvFiles.h"

#include <windows.h>

#include <cstring>

using namespace nettest;

namespace {

std::vector<std::string>* s_logins = nullptr;
void Recorder(const EvtMessage*, const void* payload) {
    const auto* h = static_cast<const EvtPostHeader*>(payload);
    if (s_logins && h->code == kGcEventLogin)
        s_logins->emplace_back(static_cast<const char*>(payload) + sizeof *h, h->size);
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
        wchar_t tmp[kPathMax];
        PathGetTempDir(tmp, kPathMax);
        m_dir = std::wstring(tmp) + L"hvportal_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(m_dir.c_str(), nullptr);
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
        GcLogin(L"none", L"pw", nullptr, L"");
        EvtDrainQueue(m_ctx, 0);
        ASSERT_EQ(m_logins.size(), 2u);
        int32_t first, second;
        std::memcpy(&first, m_logins[0].data(), 4);
        std::memcpy(&second, m_logins[1].data(), 4);
        EXPECT_EQ(first, 7);
        EXPECT_EQ(second, kGcLoginNoGameAccount);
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
