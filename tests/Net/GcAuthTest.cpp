// The account-server command channel against the account peer: the greeting messages, the
// keep-alive and chat-filter CRC, the chat-filter transfer (stored, too large, deleted), the
// system information after the login data, a malformed checkout answer; the machine
// identity and the remembered address in the archive; the credential digests.
#include "tests/Net/NetTestUtil.h"

#include "Base/compress/Cmp.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Evt/EvtHost.h"
#include "Evt/EvtInternal.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcConn.h"
#include "Os/OsCmd.h"
#include "Os/OsPath.h"

#include <windows.h>

#include <cstring>

using namespace nettest;

namespace {

std::vector<uint32_t>* s_events = nullptr;
std::vector<std::string>* s_lines = nullptr;

void Recorder(const EvtMessage*, const void* payload) {
    if (s_events) s_events->push_back(static_cast<const EvtPostHeader*>(payload)->code);
}
void Sink(int, const wchar_t* text) {
    if (!s_lines) return;
    std::string narrow;
    for (const wchar_t* p = text; *p; ++p) narrow.push_back(static_cast<char>(*p));
    s_lines->push_back(narrow);
}

void Wipe(const std::wstring& dir) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring p = dir + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                Wipe(p);
            else
                DeleteFileW(p.c_str());
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
}

std::string ReadStream(FileId id, uint32_t stream) {
    int err = 0;
    HFile f = stream ? FileOpenArchiveFile(HArchive::None, id, stream, kFileAccessRead, &err)
                     : FileOpenId(id, kFileAccessRead, &err);
    if (f == HFile::None) return "<none>";
    uint32_t size = 0;
    std::string out;
    if (void* d = FileReadAll(f, &size)) {
        out.assign(static_cast<const char*>(d), size);
        FileReleaseData(f, d);
    }
    HandleClose(f);
    return out;
}

void WriteStream(FileId id, uint32_t stream, const std::string& bytes) {
    int err = 0;
    HFile f = stream ? FileOpenArchiveFile(HArchive::None, id, stream, kFileAccessWrite, &err)
                     : FileOpenId(id, kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    EXPECT_EQ(FileWriteAll(f, bytes.data(), uint32_t(bytes.size())), 1);
    HandleClose(f);
}

std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// A chat-filter payload {size, CRC, compressed bytes}.
std::string FilterPayload(const std::string& plain) {
    std::vector<char> packed(plain.size());
    uint32_t size = 0;
    CmpCompress(packed.data(), &size, plain.data(), uint32_t(plain.size()), nullptr, 0, 0);
    return U32(uint32_t(plain.size())) + U32(CrcCompute(0, plain.data(), plain.size())) +
           std::string(packed.data(), size);
}

std::string Chunk(const std::string& bytes) {
    return AuthPeerMessage(23).U16(uint16_t(bytes.size())).Raw(bytes).Bytes();
}

class GcAuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t tmp[kPathMax];
        PathGetTempDir(tmp, kPathMax);
        m_dir = std::wstring(tmp) + L"hvauth_" + std::to_wstring(GetCurrentProcessId());
        Wipe(m_dir);
        ASSERT_EQ(PathCreateDirectory(m_dir.c_str(), 0), 0u);
        int err = -1;
        HArchive a = FileOpenArchive((m_dir + L"\\arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(a, HArchive::None);
        FileSetDefaultArchive(a);
        GcAuthResetForTest();
        s_events = &m_events;
        s_lines = &m_lines;
        LogAddSink(&Sink);
        EvtContextParams p{0, nullptr, 0, nullptr, nullptr, nullptr};
        m_ctx = EvtContextCreate(0, p);
        EvtHostPropSetCurrent(m_ctx->prop);
        EvtDrainQueue(m_ctx, 0);
        EvtHandlerRegister(kEvtPosted, &Recorder, 2);
    }
    void TearDown() override {
        GcShutdown();
        GcAuthUnregister();
        EvtHandlerUnregister(kEvtPosted, &Recorder);
        EvtContextDestroy(m_ctx);
        EvtHostPropSetCurrent(nullptr);
        LogRemoveSink(&Sink);
        s_events = nullptr;
        s_lines = nullptr;
        if (FileGetDefaultArchive() != HArchive::None) HandleClose(FileGetDefaultArchive());
        Wipe(m_dir);
    }
    void Start(uint16_t port) {
        GcAuthRegister();
        const std::wstring server = L"127.0.0.1:" + std::to_wstring(port);
        GcSetStartOptions({server.c_str(), false});
        ASSERT_EQ(GcInitialize(kGcDefaultPort), 1);
    }
    template <class F>
    bool Pump(F cond, uint32_t ms = 15000) {
        const DWORD start = GetTickCount();
        for (;;) {
            EvtDrainQueue(m_ctx, 0);
            GcFlushMessages();
            if (cond()) return true;
            if (GetTickCount() - start > ms) return false;
            Sleep(1);
        }
    }
    size_t Events(uint32_t code) const {
        size_t n = 0;
        for (uint32_t e : m_events) n += e == code;
        return n;
    }
    // Bytes of the two greeting messages the client sends once keyed.
    static uint32_t HelloSize() {
        wchar_t user[32], computer[32];
        const uint32_t u = OsGetUserName(32, user), c = OsGetComputerName(32, computer);
        return (2 + 2 + 2 * u + 2 + 2 * c) + (2 + 4 + 16);
    }
    std::vector<AuthPeerStep> Opening(uint32_t greeting) {
        return {{AuthPeerStep::Accept},
                {AuthPeerStep::Preamble},
                {AuthPeerStep::ClientValue},
                {AuthPeerStep::Key},
                {AuthPeerStep::Expect, "", HelloSize()},
                {AuthPeerStep::Send, AuthPeerMessage(1).U32(0xABCD).U32(greeting).U32(0).U32(0).Bytes()},
                {AuthPeerStep::Expect, "", 12}};
    }

    std::wstring m_dir;
    std::vector<uint32_t> m_events;
    std::vector<std::string> m_lines;
    EvtContext* m_ctx = nullptr;
};

TEST(GcAuthHash, CredentialDigests) {
    uint8_t d[20];
    LoginHashCredentials(L"Ab", L"pw", d);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(d), 20)),
              "1C CC D4 C1 97 06 A1 70 AC 3E DC 71 46 84 80 75 95 C7 B1 18");
    uint8_t lower[20];
    LoginHashCredentials(L"ab", L"pw", lower);
    EXPECT_EQ(std::memcmp(d, lower, 20), 0);
    // Only the first 100 password characters and 63 account characters count.
    const std::wstring longPw(120, L'x'), cutPw(100, L'x');
    const std::wstring longName(80, L'n'), cutName(63, L'n');
    uint8_t a[20], b[20];
    LoginHashCredentials(longName.c_str(), longPw.c_str(), a);
    LoginHashCredentials(cutName.c_str(), cutPw.c_str(), b);
    EXPECT_EQ(std::memcmp(a, b, 20), 0);
    // The challenge digest: SHA-1 of nonce, challenge and the stored digest, in word form.
    uint8_t c1[20], c2[20];
    LoginHashChallenge(1, 2, d, c1);
    LoginHashChallenge(2, 1, d, c2);
    EXPECT_NE(std::memcmp(c1, c2, 20), 0);
}

TEST_F(GcAuthTest, GreetingKeepAliveChatFilterAndLoginData) {
    const std::string filter(3000, 'f');
    const std::string payload = FilterPayload(filter);
    std::vector<AuthPeerStep> steps = Opening(77);
    steps.push_back({AuthPeerStep::Send, Chunk(payload.substr(0, 10)) + Chunk(payload.substr(10)) + Chunk("")});
    // A transfer past 8 + 64 KiB: dropped whole.
    std::string big;
    for (int k = 0; k < 17; ++k) big += Chunk(std::string(4096, char(k)));
    steps.push_back({AuthPeerStep::Send, big + Chunk("")});
    std::string login = AuthPeerMessage(17).U32(5).U32(1).U32(0).Raw(std::string(8, 1)).Raw(std::string(8, 2))
                            .Raw(std::string(16, 3)).Raw(std::string(16, 4)).U32(0).U16(0).U8(0).U32(0).Bytes();
    steps.push_back({AuthPeerStep::Send, login});
    steps.push_back({AuthPeerStep::Expect, "", 2 + 2 + 92 + 16});
    // A checkout answer whose lists differ in length cannot be taken: the connection ends.
    steps.push_back({AuthPeerStep::Send, AuthPeerMessage(31).U32(9).U16(1).U32(1).U16(0).Bytes()});
    AuthPeer peer;
    ASSERT_TRUE(peer.Listen());
    peer.Run(steps);
    Start(peer.Port());
    ASSERT_TRUE(Pump([&] { return peer.StepsDone() == steps.size(); })) << peer.Error();
    ASSERT_TRUE(peer.Wait()) << peer.Error();
    ASSERT_TRUE(Pump([&] { return Events(kGcEventLoginState) == 1; }));
    EXPECT_EQ(Events(kGcEventGreeting), 1u);
    EXPECT_EQ(Events(kGcEventChatFilter), 2u);
    EXPECT_EQ(GcGetChatFilterState(), 0);
    EXPECT_EQ(ReadStream(kGcChatFilterFile, 0), filter);
    size_t dropped = 0, lost = 0;
    for (auto& l : m_lines) {
        dropped += l.find("Chat filter transfer larger") != std::string::npos;
        lost += l.find("Login server connection lost") != std::string::npos;
    }
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(lost, 1u);
    EXPECT_FALSE(GcAuthLoggedIn());

    const std::string got = peer.Received();
    const uint32_t hello = HelloSize();
    ASSERT_EQ(got.size(), hello + 12 + 112);
    // Message 2: the build and the machine identity.
    uint8_t id[16];
    GcGetMachineId(id);
    EXPECT_EQ(Hex(got.substr(hello - 22, 6)), "02 80 F2 8F 00 00");
    EXPECT_EQ(got.substr(hello - 16, 16), std::string(reinterpret_cast<char*>(id), 16));
    // Keep-alive with bit 0 set, then the chat-filter CRC of no file: 0.
    EXPECT_EQ(Hex(got.substr(hello, 2)), "00 80");
    EXPECT_EQ(uint8_t(got[hello + 2]) & 1, 1);
    EXPECT_EQ(Hex(got.substr(hello + 6, 6)), "23 80 00 00 00 00");
    // Message 15: 92 bytes of system information, then the machine identity.
    EXPECT_EQ(Hex(got.substr(hello + 12, 4)), "0F 80 5C 00");
    EXPECT_EQ(got.substr(hello + 12 + 96), std::string(reinterpret_cast<char*>(id), 16));
}

TEST_F(GcAuthTest, StoredFilterCrcIsSentAndAnEmptyTransferDeletesTheFile) {
    const std::string stored(500, 's');
    WriteStream(kGcChatFilterFile, 0, stored);
    std::vector<AuthPeerStep> steps = Opening(5);
    // A single empty chunk is no transfer: nothing changes, the exchange still ends.
    steps.push_back({AuthPeerStep::Send, Chunk("")});
    steps.push_back({AuthPeerStep::Send, Chunk(U32(0) + U32(0)) + Chunk("")});
    AuthPeer peer;
    ASSERT_TRUE(peer.Listen());
    peer.Run(steps);
    Start(peer.Port());
    ASSERT_TRUE(Pump([&] { return Events(kGcEventChatFilter) == 2; })) << peer.Error();
    ASSERT_TRUE(peer.Wait()) << peer.Error();
    EXPECT_EQ(FileExistsId(HArchive::None, kGcChatFilterFile, 0), 0);
    const std::string got = peer.Received();
    const uint32_t hello = HelloSize();
    ASSERT_EQ(got.size(), hello + 12);
    EXPECT_EQ(got.substr(hello + 6, 2), "\x23\x80");
    EXPECT_EQ(got.substr(hello + 8, 4), U32(CrcCompute(0, stored.data(), stored.size())));
    uint32_t value = 0;
    EXPECT_EQ(GcGetServerGreeting(&value), 0);
    EXPECT_EQ(value, 5u);
    uint32_t id = 0;
    EXPECT_EQ(GcAuthStatus(&id), 0);
    EXPECT_NE(id, 0u);
}

TEST_F(GcAuthTest, MachineIdentityFollowsTheComputerNameUpToTheThirdGeneration) {
    wchar_t name[257];
    OsGetComputerName(257, name);
    const uint32_t hash = StrHashIW(name);
    const std::string oldId(16, '\x42');
    struct Case {
        const char* what;
        std::string record;
        bool kept;
        uint32_t generation; // written when not kept
    } cases[] = {
        {"none", "", false, 1},
        {"short", std::string(20, 0), false, 1},
        {"same name", oldId + U32(7) + U32(hash), true, 0},
        {"renamed, generation 2", oldId + U32(2) + U32(hash + 1), false, 3},
        {"renamed, generation 3", oldId + U32(3) + U32(hash + 1), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileDeleteId(HArchive::None, kGcCacheFile);
        if (!c.record.empty()) WriteStream(kGcCacheFile, kGcMachineIdStream, c.record);
        GcAuthResetForTest();
        uint8_t id[16];
        GcGetMachineId(id);
        const std::string got(reinterpret_cast<char*>(id), 16);
        const std::string now = ReadStream(kGcCacheFile, kGcMachineIdStream);
        if (c.kept) {
            EXPECT_EQ(got, oldId);
            EXPECT_EQ(now, c.record);
        } else {
            EXPECT_NE(got, oldId);
            ASSERT_EQ(now.size(), 24u);
            EXPECT_EQ(now.substr(0, 16), got);
            EXPECT_EQ(now.substr(16), U32(c.generation) + U32(hash));
        }
    }
}

TEST_F(GcAuthTest, RememberedAddressIsOfferedForTwelveHoursLessOneSecond) {
    ExeSockAddr a{};
    a.family = 2;
    a.port = 0x1234;
    a.ip = 0x0100007F;
    const std::string bytes(reinterpret_cast<const char*>(&a), 24);
    const uint32_t now = TimeGetSeconds();
    for (uint32_t age : {0u, kGcGoodAddressMaxAge - 1, kGcGoodAddressMaxAge + 2}) {
        SCOPED_TRACE(age);
        WriteStream(kGcCacheFile, kGcGoodAddressStream, bytes + U32(now - age));
        GcAuthResetForTest();
        const bool offered = std::memcmp(GcAuthGoodAddress(), &a, 24) == 0;
        EXPECT_EQ(offered, age <= kGcGoodAddressMaxAge);
    }
    // Remembering writes the address with the time; a wrong-sized record is ignored.
    GcAuthResetForTest();
    a.port = 0x5678;
    GcAuthRememberAddress(a);
    const std::string rec = ReadStream(kGcCacheFile, kGcGoodAddressStream);
    ASSERT_EQ(rec.size(), 28u);
    EXPECT_EQ(rec.substr(0, 24), std::string(reinterpret_cast<const char*>(&a), 24));
    WriteStream(kGcCacheFile, kGcGoodAddressStream, bytes);
    GcAuthResetForTest();
    EXPECT_EQ(GcAuthGoodAddress()->family, 0);
}

} // namespace
