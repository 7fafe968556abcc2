// The account-server command channel against the account peer: the greeting messages, the
// keep-alive and chat-filter CRC, the chat-filter transfer (stored, too large, deleted), the
// system information after the login data, a malformed checkout answer, frames that break
// the formats, well-formed messages with any values; the machine identity and the remembered
// address in the archive; the credential digests.
#include "tests/Net/GcClientEnv.h"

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
#include "Net/Gc/GcTest.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcConn.h"
#include "Net/Gc/GcEvents.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Os/OsCmd.h"
#include "Os/OsPath.h"

#include <windows.h>

#include <cstring>

using namespace nettest;

namespace {

// Where Sink puts the log lines: the running fixture's m_lines between SetUp and TearDown. Null at
// other times, when lines are dropped.
std::vector<std::string>* s_lines = nullptr;

// A portal library of the test: answers each call with the next notice at once.
const uint8_t kUserId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kToken[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                            0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
// The calls made on the test's portal, in order, as short texts that the tests compare.
std::vector<std::wstring> s_portalCalls;
// The number of game accounts, reported both by the list notice and by PAccounts. kNames has two
// entries, so it must not exceed 2.
uint32_t s_gameAccounts = 1;
// The error in the login notice. It is 16 bits wide and the client reads it as signed: 0xFFFE ends
// a login with -2.
uint16_t s_loginError = 0;
// Set by PRegister. Notice calls it unchecked, so the client must register before it makes a call
// that answers with a notice.
GcPortalNotify s_notify = nullptr;
const wchar_t* const kNames[] = {L"game-ab", L"game-2"};

// Builds the record handed to the client: the error at offset 0, then either data from offset 8 or
// a count at offset 12. The two overlap, so a caller passes only one of them, and data may be at
// most 24 bytes. The callback runs inside the portal call, before that call has returned to the
// client.
void Notice(uint32_t code, uint16_t error, const void* at8, uint32_t size, uint32_t at12) {
    uint8_t record[32] = {};
    std::memcpy(record, &error, 2);
    if (size) std::memcpy(record + 8, at8, size);
    if (at12) std::memcpy(record + 12, &at12, 4);
    s_notify(code, 0, record);
}
void __stdcall PRegister(GcPortalNotify cb, uintptr_t) { s_notify = cb; }
uint32_t __stdcall PLogin(const wchar_t* a, const wchar_t*, const wchar_t* tag) {
    s_portalCalls.push_back(std::wstring(L"login ") + a + L" " + (tag ? tag : L"-"));
    Notice(0, s_loginError, nullptr, 0, 0);
    return 0;
}
const uint8_t* __stdcall PUserId() { return kUserId; }
uint32_t __stdcall PList(const wchar_t*) {
    s_portalCalls.push_back(L"list");
    Notice(4, 0, nullptr, 0, s_gameAccounts);
    return 0;
}
uint32_t __stdcall PToken(const wchar_t* game, const wchar_t* account) {
    s_portalCalls.push_back(std::wstring(L"token ") + game + L" " + account);
    Notice(2, 0, kToken, 16, 0);
    return 0;
}
uint32_t __stdcall PCancel(uint32_t value) {
    s_portalCalls.push_back(L"cancel " + std::to_wstring(value));
    return 0;
}
uint32_t __stdcall PAccounts(void* pair) {
    auto* list = static_cast<GcPortalAccountList*>(pair);
    list->names = kNames;
    list->count = s_gameAccounts;
    return 0;
}
// The entries are matched to the members of GcPortalCalls by position, so a member added or moved
// there must be followed here.
const GcPortalCalls kPortal = {nullptr, nullptr, nullptr, nullptr, &PRegister, &PLogin, nullptr,
                               &PUserId, &PList, &PToken, &PCancel, &PAccounts};
void Sink(int, const wchar_t* text) {
    if (!s_lines) return;
    std::string narrow;
    // Keeps the low byte of each character, which is enough for the searches for plain ASCII
    // texts.
    for (const wchar_t* p = text; *p; ++p) narrow.push_back(static_cast<char>(*p));
    s_lines->push_back(narrow);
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

// Returns nothing because ASSERT_NE leaves the function with a plain return. A failed assertion
// here ends only this helper, not the test that called it.
void WriteStream(FileId id, uint32_t stream, const std::string& bytes) {
    int err = 0;
    HFile f = stream ? FileOpenArchiveFile(HArchive::None, id, stream, kFileAccessWrite, &err)
                     : FileOpenId(id, kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    EXPECT_EQ(FileWriteAll(f, bytes.data(), uint32_t(bytes.size())), 1);
    HandleClose(f);
}

// The value's bytes as they lie in memory, lowest first: U32(1) is 01 00 00 00.
std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// A chat-filter payload {size, CRC, compressed bytes}.
std::string FilterPayload(const std::string& plain) {
    // The buffer is no larger than the input, so the text must compress well, as the runs of one
    // letter used here do. The size and CRC in front are those of the plain text, not of the
    // packed bytes.
    std::vector<char> packed(plain.size());
    uint32_t size = 0;
    CmpCompress(packed.data(), &size, plain.data(), uint32_t(plain.size()), nullptr, 0, 0);
    return U32(uint32_t(plain.size())) + U32(CrcCompute(0, plain.data(), plain.size())) +
           std::string(packed.data(), size);
}

// One piece of a chat-filter transfer: message 23 with a 16-bit byte count. An empty piece marks
// the end of the transfer.
std::string Chunk(const std::string& bytes) {
    return AuthPeerMessage(23).U16(uint16_t(bytes.size())).Raw(bytes).Bytes();
}

// The client's surroundings, plus the account and login state reset, the portal library
// removed and the log lines kept for each test.
class GcAuthTest : public GcClientEnv {
protected:
    void SetUp() override {
        GcClientEnv::SetUp();
        // The account and login state and the variables of the test's portal outlive a fixture, so
        // each test starts by putting them back.
        GcAuthResetForTest();
        GcLoginResetForTest();
        s_portalCalls.clear();
        s_gameAccounts = 1;
        s_loginError = 0;
        s_lines = &m_lines;
        LogAddSink(&Sink);
    }
    void TearDown() override {
        // The base goes first, while the portal calls, the sink and m_lines are still there for
        // whatever its shutdown does. s_lines is cleared at the end because m_lines goes away with
        // the fixture.
        GcClientEnv::TearDown();
        GcPortalSetCalls(nullptr);
        LogRemoveSink(&Sink);
        s_lines = nullptr;
    }
    size_t Events(uint32_t code) const { return Count(code); }
    // The login results posted (event 14), in order.
    std::vector<std::string> Logins() const { return All(kGcEventLogin); }
    static uint32_t HelloSize() { return GcHelloSize(); }
    static std::vector<AuthPeerStep> Opening(uint32_t greeting) { return GcOpening(greeting); }

    std::vector<std::string> m_lines;
};

TEST(GcAuthHash, CredentialDigests) {
    uint8_t d[20];
    LoginHashCredentials(L"Ab", L"pw", d);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(d), 20)),
              "1C CC D4 C1 97 06 A1 70 AC 3E DC 71 46 84 80 75 95 C7 B1 18");
    uint8_t lower[20];
    // The account name is digested without regard to case: "Ab" and "ab" give the same 20 bytes.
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
    // The same two numbers the other way round must give another digest, so the places of nonce
    // and challenge matter.
    LoginHashChallenge(2, 1, d, c2);
    EXPECT_NE(std::memcmp(c1, c2, 20), 0);
}

TEST_F(GcAuthTest, GreetingKeepAliveChatFilterAndLoginData) {
    const std::string filter(3000, 'f');
    const std::string payload = FilterPayload(filter);
    std::vector<AuthPeerStep> steps = Opening(77);
    // The first piece ends two bytes after the 8-byte size and CRC, so the compressed data is
    // split and has to be joined before it can be unpacked.
    steps.push_back({AuthPeerStep::Send, Chunk(payload.substr(0, 10)) + Chunk(payload.substr(10)) + Chunk("")});
    // A transfer past 8 + 64 KiB: dropped whole.
    std::string big;
    // 17 pieces of 4096 bytes make 69632, over the limit of 65544; 16 pieces, 65536 bytes, would
    // still fit.
    for (int k = 0; k < 17; ++k) big += Chunk(std::string(4096, char(k)));
    steps.push_back({AuthPeerStep::Send, big + Chunk("")});
    std::string login = AuthPeerMessage(17).U32(5).U32(1).U32(0).Raw(std::string(8, 1)).Raw(std::string(8, 2))
                            .Raw(std::string(16, 3)).Raw(std::string(16, 4)).U32(0).U16(0).U8(0).U32(0).Bytes();
    steps.push_back({AuthPeerStep::Send, login});
    // Message 15 is 112 bytes: its code, a 16-bit length, 92 bytes of system information and the
    // 16-byte machine identity.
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
    // The dropped transfer posts its event too, hence two. The file read below still holds the
    // text of the first transfer, so the oversized one has not touched it.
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
    EXPECT_EQ(GcIsAuthServerConnected(), 0u) << "the account connection is down after the loss";

    const std::string got = peer.Received();
    const uint32_t hello = HelloSize();
    // After the opening come the keep-alive and the chat-filter CRC, 6 bytes each, and then the
    // 112 bytes of message 15.
    ASSERT_EQ(got.size(), hello + 12 + 112);
    // Message 2: the build and the machine identity.
    uint8_t id[16];
    GcGetMachineId(id);
    // The message fills the last 22 bytes of the opening: code, 32-bit build, identity. Codes sent
    // by the client have 0x8000 added, so 2 appears as 02 80 and 35 as 23 80.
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
    // Size 0 and CRC 0 with no data behind them: a transfer of an empty filter. Unlike the lone
    // empty piece above it removes the stored file.
    steps.push_back({AuthPeerStep::Send, Chunk(U32(0) + U32(0)) + Chunk("")});
    AuthPeer peer;
    ASSERT_TRUE(peer.Listen());
    peer.Run(steps);
    Start(peer.Port());
    // The exchange that changes nothing and the one that deletes the file each post an event, so
    // the test waits for two.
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
    // The greeting value is the 5 that the peer's opening was built with.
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
    // A whole record is 24 bytes: identity, generation, hash of the computer name. The same hash
    // keeps the identity even at generation 7. With another hash, generation 2 leads to a new
    // identity stored as generation 3, while a record already at generation 3 is kept as it
    // stands. The 20-byte record lacks a field and counts as none.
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
        // Removes what the case before left, so that the case without a record really starts with
        // none.
        FileDeleteId(HArchive::None, kGcCacheFile);
        if (!c.record.empty()) WriteStream(kGcCacheFile, kGcMachineIdStream, c.record);
        // Forgets the identity held in memory, so that the next call has to go to the record just
        // written.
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
            // The new record holds the hash of the present name, so the identity is kept from then
            // on while the name stays the same.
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
    // The two ages near the limit leave room for the clock to move on by a second between taking
    // `now` and the check: the smaller one is then just at the limit and still offered, and the
    // larger one is past it either way.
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
    // A record is the 24-byte address followed by the time in seconds, 28 bytes in all.
    ASSERT_EQ(rec.size(), 28u);
    EXPECT_EQ(rec.substr(0, 24), std::string(reinterpret_cast<const char*>(&a), 24));
    WriteStream(kGcCacheFile, kGcGoodAddressStream, bytes);
    GcAuthResetForTest();
    // The address alone, without its time, is not a record; family 0 means that no address is
    // offered.
    EXPECT_EQ(GcAuthGoodAddress()->family, 0);
}

TEST_F(GcAuthTest, LoginThroughThePortalAndTheAccountServer) {
    std::vector<AuthPeerStep> steps = Opening(1);
    // The login request is 42 bytes: code, serial, the user id, the token, and two 16-bit words
    // that are zero here.
    steps.push_back({AuthPeerStep::Expect, "", 2 + 4 + 16 + 16 + 2 + 2});
    // Serial 101, territory 2, then the chapter and feature masks as two 32-bit halves each, low
    // half first: 3 and 1 << 30 make 0x4000000000000003. Two 16-byte blocks and account type 3
    // follow. The 12 counts the bytes of three feature pairs, id before count: 9 and 4, 2 and 1, 7
    // and 8. The last two values are the byte field 5 and the rename count 2.
    const std::string login = AuthPeerMessage(17).U32(101).U32(2).U32(0).Raw(U32(0x3) + U32(1u << 30))
                                  .Raw(U32(0x10) + U32(0)).Raw(std::string(16, 'L')).Raw(std::string(16, 'K'))
                                  .U32(3).U16(12).U16(9).U16(4).U16(2).U16(1).U16(7).U16(8).U8(5).U32(2).Bytes();
    auto character = [](const std::u16string& name, uint32_t value) {
        return AuthPeerMessage(7).U32(101).Raw(std::string(16, 'c')).U32(value).Text(name).U16(3).Raw("abc").Bytes();
    };
    // "Tav" comes twice, so its value 13 replaces 11 instead of adding a character, while "tav" is
    // a character of its own. Message 20 brings the account value, and message 3 with result 0
    // completes the request.
    steps.push_back({AuthPeerStep::Send, login + character(u"Tav", 11) + character(u"tav", 12) +
                                             character(u"Tav", 13) +
                                             AuthPeerMessage(22).U32(101).U16(2).Raw("pf").Bytes() +
                                             AuthPeerMessage(20).U32(101).U32(2).Bytes() +
                                             AuthPeerMessage(3).U32(101).U32(0).Bytes()});
    AuthPeer peer;
    ASSERT_TRUE(peer.Listen());
    peer.Run(steps);
    GcPortalSetCalls(&kPortal);
    Start(peer.Port());
    ASSERT_TRUE(Pump([&] { return Events(kGcEventGreeting) == 1; })) << peer.Error();
    // The next request takes serial 101, the number the scripted answers carry.
    GcSetSerialForTest(100);
    ASSERT_EQ(GcLogin(L"Ab", L"pw", L"", L""), 1);
    ASSERT_TRUE(Pump([&] { return !Logins().empty(); })) << peer.Error();
    ASSERT_TRUE(peer.Wait()) << peer.Error();
    // The login runs in three steps, each set off by the notice of the one before: sign in, list
    // the game accounts, get a token for the single account found.
    EXPECT_EQ(s_portalCalls, (std::vector<std::wstring>{L"login Ab en", L"list", L"token hv1 game-ab"}));
    const std::string got = peer.Received();
    // The login request was the last thing sent, so it is the tail of what the peer received. Its
    // code 0x38 is 56 and its serial 0x65 is 101.
    const std::string m56 = got.substr(got.size() - 42);
    EXPECT_EQ(Hex(m56.substr(0, 6)), "38 80 65 00 00 00");
    EXPECT_EQ(m56.substr(6, 16), std::string(reinterpret_cast<const char*>(kUserId), 16));
    EXPECT_EQ(m56.substr(22, 16), std::string(reinterpret_cast<const char*>(kToken), 16));
    EXPECT_EQ(Hex(m56.substr(38)), "00 00 00 00");

    ASSERT_EQ(Logins().size(), 1u);
    // The event carries a whole GcLoginResult, so its size is checked before it is copied out.
    ASSERT_EQ(Logins()[0].size(), 344u);
    GcLoginResult r;
    std::memcpy(&r, Logins()[0].data(), sizeof r);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(std::wstring(r.accountName), L"Ab");
    EXPECT_EQ(r.territory, 2);
    EXPECT_EQ(r.accountType, 3u);
    EXPECT_EQ(r.chapters, 0x4000000000000003ull);
    EXPECT_EQ(r.features, 0x10ull);
    EXPECT_EQ(r.byteField, 5);
    EXPECT_EQ(r.renameCount, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.loginKey), 16), std::string(16, 'L'));
    // The account state: two characters (names differ in case), the first one current.
    EXPECT_EQ(GcGetCharacterCount(), 2u);
    wchar_t current[20];
    GcGetCurrentCharacterName(current, 20);
    EXPECT_EQ(std::wstring(current), L"Tav");
    GcCharacterSummary c;
    // A null name asks for the current character, here "Tav" with the value sent last.
    GcGetCharacterSummary(nullptr, &c);
    EXPECT_EQ(c.value, 13u);
    EXPECT_EQ(c.appearanceLength, 3u);
    // Positions start at 0, so with two characters 2 is already past the end.
    EXPECT_FALSE(GcGetCharacterSummaryAt(2, &c));
    EXPECT_EQ(GcGetLoginTerritory(), 2);
    // Feature counts {9: 4, 2: 1, 7: 8}, sorted for the bisection.
    EXPECT_EQ(GcGetAccountFeatureCount(2), 1);
    EXPECT_EQ(GcGetAccountFeatureCount(7), 8);
    EXPECT_EQ(GcGetAccountFeatureCount(9), 4);
    // An id without a pair counts 0; 4 occurs in the message only as a count.
    EXPECT_EQ(GcGetAccountFeatureCount(4), 0);
    // With bit 62 set, account type 3 widens the masks: chapters 3 become 0x3F beside that bit,
    // and features gain bits 17 and 32. The login result above holds the masks as they were sent.
    EXPECT_EQ(GcGetAccountChapters(1), 0x400000000000003Full);
    EXPECT_EQ(GcGetAccountFeatures(1), 0x10ull | (1ull << 17) | (1ull << 32));
    // Logged in with a character chosen: the login state says 1.
    ASSERT_TRUE(Pump([&] { return Events(kGcEventLoginState) >= 1; }));
    EXPECT_EQ(Last(kGcEventLoginState), U32(1));
    // The account value: posted as event 15, kept for the e-mail change.
    EXPECT_EQ(Events(kGcEventAccountValue), 1u);
    EXPECT_EQ(r.accountValue, 2u);
    EXPECT_EQ(GcLoginAccountValue(), 2u);
    GcPortalAccountList list{};
    GcGetGameAccounts(&list);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(std::wstring(list.names[0]), L"game-ab");
    // Cancelling the login's number first stops the portal's part of it.
    s_portalCalls.clear();
    GcCancelRequests(1);
    EXPECT_EQ(s_portalCalls, (std::vector<std::wstring>{L"cancel 1"}));
}

// A successful e-mail change makes the new e-mail the account name only for accounts whose
// login value (account message 20) is 2 or 3.
TEST_F(GcAuthTest, EmailChangeRenamesOnlyAccountsOfValueTwoOrThree) {
    for (uint32_t value : {2u, 3u, 1u}) {
        SCOPED_TRACE(value);
        std::vector<AuthPeerStep> steps = Opening(1);
        steps.push_back({AuthPeerStep::Expect, "", 42});
        steps.push_back({AuthPeerStep::Send,
                         AuthPeerMessage(17).U32(101).U32(2).U32(0).Raw(std::string(16, 0)).Raw(std::string(32, 'K'))
                                 .U32(3).U16(0).U8(0).U32(0).Bytes() +
                             AuthPeerMessage(20).U32(101).U32(value).Bytes() + AuthPeerMessage(3).U32(101).U32(0).Bytes()});
        steps.push_back({AuthPeerStep::Expect, "", 2 + 2 + 92 + 16});
        // The change request is 66 bytes: after 50 bytes of code, serial and fixed fields comes
        // the address as a 16-bit length and two bytes for each of its 7 characters. It follows
        // the login's 101, so the answer below names serial 102.
        steps.push_back({AuthPeerStep::Expect, "", 2 + 4 + 4 + 20 + 20 + 2 + 2 * 7}); // "me@mail"
        steps.push_back({AuthPeerStep::Send, AuthPeerMessage(3).U32(102).U32(0).Bytes()});
        AuthPeer peer;
        ASSERT_TRUE(peer.Listen());
        peer.Run(steps);
        GcPortalSetCalls(&kPortal);
        Start(peer.Port());
        ASSERT_TRUE(Pump([&] { return Events(kGcEventGreeting) >= 1; })) << peer.Error();
        // The rounds share one fixture, so the events are cleared for the waits below to see only
        // those of this round.
        m_posted.clear();
        GcSetSerialForTest(100);
        ASSERT_EQ(GcLogin(L"Ab", L"pw", L"", L""), 1);
        ASSERT_TRUE(Pump([&] { return !Logins().empty(); })) << peer.Error();
        // The account has no character, so none is chosen: logged in, the state still says 0.
        ASSERT_TRUE(Pump([&] { return Events(kGcEventLoginState) >= 1; }));
        EXPECT_EQ(Last(kGcEventLoginState), U32(0));
        m_posted.clear();
        GcChangeEmail(L"me@mail", L"pw");
        ASSERT_TRUE(Pump([&] { return Events(kGcEventEmailChanged) == 1; })) << peer.Error();
        ASSERT_TRUE(peer.Wait()) << peer.Error();
        wchar_t name[64];
        GcGetAccountName(name, 64);
        EXPECT_EQ(std::wstring(name), value == 1 ? L"Ab" : L"me@mail");
        // The next round starts the client again with a new peer on another port, so this one has
        // to be shut down first.
        GcShutdown();
        m_posted.clear();
    }
}

TEST_F(GcAuthTest, PortalFailuresEndTheLoginWithTheirResult) {
    struct Case {
        const char* what;
        bool portal;
        // Error 42 has a result of its own, 7 passes through unchanged, and 0xFFFE becomes -2
        // because the error is taken as a signed 16-bit number.
        uint16_t error;
        uint32_t accounts;
        int32_t result;
    } cases[] = {
        {"no library", false, 0, 1, kGcLoginPortalMissing},
        {"error 42", true, 42, 1, kGcLoginPortal42},
        {"error 7", true, 7, 1, 7},
        {"negative error", true, 0xFFFE, 1, -2},
        {"no game account", true, 0, 0, kGcLoginNoGameAccount},
        {"two game accounts", true, 0, 2, kGcLoginTooManyGameAccounts},
    };
    AuthPeer idle; // listens, never answers: the events need a running client
    ASSERT_TRUE(idle.Listen());
    idle.Run({{AuthPeerStep::Accept}}); // accepted, and closed when the peer ends
    Start(idle.Port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_posted.clear();
        s_loginError = c.error;
        s_gameAccounts = c.accounts;
        GcPortalSetCalls(c.portal ? &kPortal : nullptr);
        GcLogin(L"Ab", L"pw", nullptr, L"");
        ASSERT_TRUE(Pump([&] { return !Logins().empty(); }));
        GcLoginResult r;
        std::memcpy(&r, Logins()[0].data(), sizeof r);
        EXPECT_EQ(r.result, c.result);
        // The result also keeps the error as the portal gave it: 0xFFFE here, where `result` says
        // -2. Without a library the word is 0.
        EXPECT_EQ(r.portalWords[0], c.portal ? c.error : 0);
    }
    // An unexpected notice fails the login with 243, naming the code in the log.
    m_posted.clear();
    // Calls the handler directly with a code outside those the test's portal sends. The log must
    // give the name of code 9, not just its number.
    GcPortalNotice(9, 0, std::string(16, '\0').data());
    ASSERT_TRUE(Pump([&] { return !Logins().empty(); }));
    EXPECT_EQ(reinterpret_cast<const int32_t*>(Logins()[0].data())[0], kGcLoginUnexpectedNotice);
    size_t named = 0;
    for (auto& l : m_lines) named += l.find("PORTAL_NOTIFY_AUTH_PORTAL_ID") != std::string::npos;
    EXPECT_EQ(named, 1u);
}

// A login with a character makes it the current one as it starts; without one the current
// character stays and is the one logged in with.
TEST_F(GcAuthTest, LoginMakesItsCharacterCurrentAsItStarts) {
    AuthPeer idle; // listens, never answers: the events need a running client
    ASSERT_TRUE(idle.Listen());
    idle.Run({{AuthPeerStep::Accept}});
    Start(idle.Port());
    GcPortalSetCalls(&kPortal);
    s_loginError = 7; // the portal refuses each login: only its start is seen
    s_gameAccounts = 1;
    // The rows build on each other: "Zed" is set, null leaves it, "Ilse" replaces it, and an empty
    // text counts as a name given and clears the current one.
    const struct {
        const wchar_t* given;
        const wchar_t* current;
    } cases[] = {{L"Zed", L"Zed"}, {nullptr, L"Zed"}, {L"Ilse", L"Ilse"}, {L"", L""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given ? c.given : L"(none)");
        m_posted.clear();
        GcLogin(L"Ab", L"pw", c.given, L"");
        wchar_t current[20];
        GcGetCurrentCharacterName(current, 20);
        EXPECT_EQ(std::wstring(current), c.current);
        ASSERT_TRUE(Pump([&] { return !Logins().empty(); }));
    }
}

TEST(GcAccountRules, EffectiveMasksTerritoriesAndLanguages) {
    uint64_t ch, fe;
    // Bit 62 of the chapters is what widens the masks, and the third argument chooses how far: 12
    // adds 0x2D to the chapters, 3 adds 0x3F and two feature bits. Without the bit, as in the last
    // call, both masks come back unchanged.
    AccountEffectiveMasks(1ull << 62, 0, 12, &ch, &fe);
    EXPECT_EQ(ch, (1ull << 62) | 0x2D);
    EXPECT_EQ(fe, 0u);
    AccountEffectiveMasks(1ull << 62, 0, 3, &ch, &fe);
    EXPECT_EQ(ch, (1ull << 62) | 0x3F);
    EXPECT_EQ(fe, (1ull << 17) | (1ull << 32));
    AccountEffectiveMasks(1, 2, 3, &ch, &fe);
    EXPECT_EQ(ch, 1u);
    EXPECT_EQ(fe, 2u);
    // Equal territories match and 5 with 6 does not. 0 goes with 3, but 7 is refused with 0 in
    // either place. -2 accepts 4 and refuses 5.
    const struct {
        int32_t a, b;
        bool ok;
    } pairs[] = {{4, -2, true}, {5, -2, false}, {5, 5, true}, {5, 6, false}, {0, 3, true}, {7, 0, false}, {0, 7, false}};
    for (auto& p : pairs) EXPECT_EQ(TerritoryCompatible(p.a, p.b), p.ok) << p.a << " " << p.b;
    uint32_t n = 0;
    const uint32_t* langs = TerritoryDistrictLanguages(2, &n);
    EXPECT_EQ(std::vector<uint32_t>(langs, langs + n), (std::vector<uint32_t>{0, 2, 3, 4, 5, 9, 10}));
    TerritoryDistrictLanguages(1, &n);
    EXPECT_EQ(n, 1u);
    // A language in the territory's list is returned as it is; one that is not in it gives 0, as 1
    // does for territory 2 and 9 for territory 3.
    EXPECT_EQ(TerritoryDistrictLanguage(2, 9), 9u);
    EXPECT_EQ(TerritoryDistrictLanguage(2, 1), 0u);
    EXPECT_EQ(TerritoryDistrictLanguage(3, 9), 0u);
    EXPECT_FALSE(LoginPasswordLongEnough(L"123456"));
    // Seven characters are the shortest password accepted.
    EXPECT_TRUE(LoginPasswordLongEnough(L"1234567"));
    // A language without a portal tag gives null, not an empty text.
    EXPECT_EQ(GcPortalLanguageTag(11), nullptr);
    EXPECT_EQ(std::wstring(GcPortalLanguageTag(6)), L"zh-Hant");
}

TEST_F(GcAuthTest, PreferencesUploadInChunksOnlyWhenChanged) {
    std::string blob(1200, 'p');
    for (size_t k = 0; k < blob.size(); ++k) blob[k] = char(k * 7);
    std::vector<AuthPeerStep> steps = Opening(1);
    // The 1200 bytes go out as 512 + 512 + 176, each piece behind an 8-byte head, after a first
    // message of 10 bytes that announces the total.
    steps.push_back({AuthPeerStep::Expect, "", 10 + (8 + 512) + (8 + 512) + (8 + 176)});
    steps.push_back({AuthPeerStep::Send, AuthPeerMessage(3).U32(301).U32(0).Bytes()});
    AuthPeer peer;
    ASSERT_TRUE(peer.Listen());
    peer.Run(steps);
    Start(peer.Port());
    // Before the login delivered a blob nothing is sent.
    EXPECT_EQ(GcPutAccountPrefs(uint32_t(blob.size()), blob.data()), 0);
    ASSERT_TRUE(Pump([&] { return GcAuthStatus(nullptr) == 0; })) << peer.Error();
    // Plays the part of a login that delivered a blob. The single byte "x" differs from the new
    // blob, so the next call has something to upload.
    GcLoginSetPrefs("x", 1, 0);
    GcSetSerialForTest(300);
    EXPECT_EQ(GcPutAccountPrefs(uint32_t(blob.size()), blob.data()), 1);
    ASSERT_TRUE(Pump([&] { return Events(kGcEventPrefsStored) == 1; })) << peer.Error();
    ASSERT_TRUE(peer.Wait()) << peer.Error();
    // Unchanged: nothing queued.
    EXPECT_EQ(GcPutAccountPrefs(uint32_t(blob.size()), blob.data()), 1);
    // The call above still reports success, so the sign that nothing was queued is that serial 302
    // was not given out.
    EXPECT_EQ(GcFindRequest(302), nullptr);
    const std::string got = peer.Received().substr(HelloSize() + 12);
    // Code 0x21, serial 0x12D = 301, then the total 0x4B0 = 1200.
    EXPECT_EQ(Hex(got.substr(0, 10)), "21 80 2D 01 00 00 B0 04 00 00");
    const size_t sizes[] = {512, 512, 176};
    size_t at = 10, from = 0;
    for (size_t n : sizes) {
        // Six bytes in hex take 18 characters with their blanks: the code 0x20 and the same serial
        // for each piece. The 16-bit length is compared on its own because it differs in the last
        // piece.
        EXPECT_EQ(Hex(got.substr(at, 8)).substr(0, 18), "20 80 2D 01 00 00 ");
        EXPECT_EQ(uint8_t(got[at + 6]) | uint8_t(got[at + 7]) << 8, int(n));
        EXPECT_EQ(got.substr(at + 8, n), blob.substr(from, n));
        at += 8 + n;
        from += n;
    }
    uint32_t size = 0;
    std::vector<char> back(kGcPrefsMax);
    ASSERT_TRUE(GcGetAccountPrefs(back.data(), &size));
    EXPECT_EQ(std::string(back.data(), size), blob);
}

TEST(GcCardTexts, OnlyTheLastFourCardCharactersAndTheExpiryForm) {
    const struct {
        const wchar_t* card;
        const wchar_t* visible;
    } cards[] = {{L"4111111111111111", L"1111"}, {L"411111111111111", L"1111"}, {L"123", L"123"}, {L"", L""}};
    for (auto& c : cards) {
        // Room for four characters and the terminator. A card text shorter than four is shown
        // whole, as "123" is.
        wchar_t out[5];
        GcCardVisibleText(c.card, out);
        EXPECT_EQ(std::wstring(out), c.visible);
    }
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } expiries[] = {{L"1/27", L"01/27"}, {L"12/27", L"12/27"}, {L"", L""}, {L"1234567890", L"1234567"}};
    for (auto& e : expiries) {
        // Room for seven characters and the terminator, so the ten-digit text is cut to seven. A
        // month of one digit gets a leading zero: "1/27" becomes "01/27".
        wchar_t out[8];
        GcCardExpiryText(e.in, out);
        EXPECT_EQ(std::wstring(out), e.out);
    }
}

TEST_F(GcAuthTest, CardPaymentSendsTheNumberOnlyEnciphered) {
    std::vector<AuthPeerStep> steps = Opening(1);
    steps.push_back({AuthPeerStep::Expect, "", 338});
    // The message writer takes integers, so the float goes in as its bit pattern.
    float f6 = 2.5f;
    uint32_t f6bits;
    std::memcpy(&f6bits, &f6, 4);
    steps.push_back({AuthPeerStep::Send, AuthPeerMessage(30).U32(401).U32(1).U32(2).U32(3).U32(4).U32(5)
                                             .U32(f6bits).U32(7).U32(8).Bytes() +
                                             AuthPeerMessage(3).U32(401).U32(0).Bytes()});
    AuthPeer peer;
    ASSERT_TRUE(peer.Listen());
    peer.Run(steps);
    Start(peer.Port());
    ASSERT_TRUE(Pump([&] { return GcAuthStatus(nullptr) == 0; })) << peer.Error();
    GcSetSerialForTest(400);
    const uint32_t a = 0xA, b = 0xB;
    GcCardPayment p{};
    p.count = 1;
    p.listA = &a;
    p.listB = &b;
    p.card = L"4111111111119876";
    p.second = L"123";
    p.expiry = L"1/27";
    GcStorePayByCard(p);
    ASSERT_TRUE(Pump([&] { return Events(kGcEventCardPayment) == 1; })) << peer.Error();
    ASSERT_TRUE(peer.Wait()) << peer.Error();
    const std::string m = peer.Received().substr(HelloSize() + 12);
    ASSERT_EQ(m.size(), 338u);
    EXPECT_EQ(Hex(m.substr(0, 6)), "36 80 91 01 00 00");
    // After the block: the last four characters, then the texts and the expiry "01/27".
    EXPECT_EQ(Hex(m.substr(282, 10)), "04 00 39 00 38 00 37 00 36 00");
    EXPECT_EQ(Hex(m.substr(304, 12)), "05 00 30 00 31 00 2F 00 32 00 37 00");
    // The first four digits, 4111, as they would look in a text of 16-bit characters. The literal
    // is in pieces because \0 followed directly by 1 would be read as the octal escape \01, and
    // the length is given because the zeros would otherwise end the string at once.
    const std::string digits = std::string("4\0" "1\0" "1\0" "1\0", 8);
    EXPECT_EQ(m.find(digits), std::string::npos);
    // The two lists close the message, each with its own 16-bit count of 1: first 0x0A from listA,
    // then 0x0B from listB.
    EXPECT_EQ(Hex(m.substr(326)), "01 00 0A 00 00 00 01 00 0B 00 00 00");
}

} // namespace

TEST_F(GcAuthTest, WellFormedMessagesWithAnyValuesAreTakenWithoutEndingTheConnection) {
    // Every message the account channel accepts, with values out of every range the handlers
    // expect (serials of no request, sizes, counts, texts, chat-filter transfers of random
    // bytes): each is taken or logged and ignored, and the connection goes on, as the greeting
    // sent last shows.
    uint32_t rowCount = 0;
    // The messages are written from the client's own table of accepted formats, so a format added
    // there is covered here as well.
    const MsgInDef* rows = GcAuthInRowsForTest(&rowCount);
    ASSERT_GT(rowCount, 0u);
    HvFuzz fuzz(0x47434155);
    std::vector<AuthPeerStep> steps = Opening(77);
    const uint32_t messages = HvFuzz::Iterations(600);
    std::string burst;
    for (uint32_t i = 0; i < messages; ++i) {
        burst += RowWriter(fuzz, rows[fuzz.Below(rowCount)]).Write();
        // Many messages go into one send of a little over 8 KiB, so the client has to find the
        // borders between them itself. The last message sends whatever is left.
        if (burst.size() > 8192 || i + 1 == messages) {
            steps.push_back({AuthPeerStep::Send, burst});
            burst.clear();
        }
    }
    constexpr uint32_t kMarker = 0x5EED600D;
    steps.push_back({AuthPeerStep::Send, AuthPeerMessage(1).U32(1).U32(kMarker).U32(0).U32(0).Bytes()});
    AuthPeer peer;
    ASSERT_TRUE(peer.Listen());
    peer.Run(steps);
    Start(peer.Port());
    const std::string marker(reinterpret_cast<const char*>(&kMarker), 4);
    ASSERT_TRUE(Pump([&] {
        // The random messages may include greetings too, so one greeting is no proof. The wait
        // ends when the latest one carries the marker, which was sent after all the others.
        const std::vector<std::string> greetings = All(kGcEventGreeting);
        return !greetings.empty() && greetings.back() == marker;
    })) << "seed " << fuzz.Seed() << ": " << peer.Error();
}

TEST_F(GcAuthTest, FramesThatBreakTheAccountFormatsEndTheConnectionWithTheirCause) {
    // After the login data (the channel is logged in), one frame the account formats cannot
    // unpack: the connection ends, the cause is logged, and nothing is taken from it.
    const std::string login = AuthPeerMessage(17).U32(5).U32(1).U32(0).Raw(std::string(8, 1)).Raw(std::string(8, 2))
                                  .Raw(std::string(16, 3)).Raw(std::string(16, 4)).U32(0).U16(0).U8(0).U32(0).Bytes();
    struct Case {
        const char* what;
        // Apart from the unknown code, each frame stops at the count that breaks its format. The
        // count alone must be refused, without waiting for the data it promises.
        std::string frame;
        const char* cause;
    } cases[] = {
        {"unknown code", AuthPeerMessage(99).U32(1).Bytes(), "no message 99"},
        {"chat-filter chunk over 4096 bytes", AuthPeerMessage(23).U16(4097).Bytes(), "count 4097 over its limit 4096"},
        {"text of 2048 characters", AuthPeerMessage(4).U32(1).U16(2048).Bytes(), "text of 2048 characters"},
        {"district repeat over 11", AuthPeerMessage(26).U32(1).U8(12).Bytes(), "repeat count 12 over its limit 11"},
        {"appearance over 64 bytes", AuthPeerMessage(7).U32(1).Raw(std::string(16, 0)).U32(0).Text(u"x").U16(65).Bytes(),
         "count 65 over its limit 64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_lines.clear();
        std::vector<AuthPeerStep> steps = Opening(77);
        steps.push_back({AuthPeerStep::Send, login});
        // Waits for the client's answer to the login data, so that the bad frame reaches a channel
        // that is already logged in.
        steps.push_back({AuthPeerStep::Expect, "", 2 + 2 + 92 + 16});
        // The greeting after the bad frame must never be taken.
        steps.push_back({AuthPeerStep::Send, c.frame + AuthPeerMessage(1).U32(1).U32(0xBAD).U32(0).U32(0).Bytes()});
        AuthPeer peer;
        ASSERT_TRUE(peer.Listen());
        peer.Run(steps);
        Start(peer.Port());
        // Counts the log lines that contain the text. m_lines is emptied for each case, so a count
        // of 1 means once in this case.
        auto logged = [&](const char* part) {
            size_t n = 0;
            for (auto& l : m_lines) n += l.find(part) != std::string::npos;
            return n;
        };
        ASSERT_TRUE(Pump([&] { return logged("Login server connection lost") == 1; })) << peer.Error();
        EXPECT_EQ(logged(c.cause), 1u);
        EXPECT_FALSE(GcAuthLoggedIn());
        EXPECT_EQ(Events(kGcEventGreeting), 1u) << "only the opening's greeting";
        EXPECT_TRUE(peer.Wait()) << peer.Error();
        GcShutdown();
        m_posted.clear();
    }
}

namespace {
// Put in place of isPlayback in the event table, it tells the client that a recording is being
// played.
int AuthTestReplaying() { return 1; }
} // namespace

// The portal library's notices reach the client as posted events that carry what the library
// answered along with them (the user id with a token, the game account's name with a list), so
// a recording holds them. A replaying client loads and calls no portal library: the recorded
// notices alone carry its login to the same end.
TEST_F(GcAuthTest, PortalNoticesArePostedAndAReplayActsOnTheRecordedOnesAlone) {
    struct Case {
        const char* what;
        uint16_t error;
        uint32_t accounts;
        int32_t result; // of event 14; 0: the login went on to the account server
    } cases[] = {
        {"error 7", 7, 1, 7},
        {"no game account", 0, 0, kGcLoginNoGameAccount},
        {"two game accounts", 0, 2, kGcLoginTooManyGameAccounts},
        {"token", 0, 1, 0},
    };
    AuthPeer idle; // listens, never answers: the events need a running client
    ASSERT_TRUE(idle.Listen());
    idle.Run({{AuthPeerStep::Accept}});
    // A copy by value: it is the base of each replay's table and is put back after each replay.
    const GcEventTable live = GcEvents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The idle peer does not answer, so a login that gets its token posts no result. This log
        // line is the sign that the portal part is done.
        auto successes = [&] {
            size_t n = 0;
            for (auto& l : m_lines) n += l.find("Portal login success") != std::string::npos;
            return n;
        };
        // The live run: the library answers; its notices are posted.
        m_posted.clear();
        m_lines.clear();
        s_portalCalls.clear();
        s_loginError = c.error;
        s_gameAccounts = c.accounts;
        GcPortalSetCalls(&kPortal);
        Start(idle.Port());
        GcLogin(L"Ab", L"pw", nullptr, L"");
        if (c.result != 0)
            ASSERT_TRUE(Pump([&] { return !Logins().empty(); }));
        else
            ASSERT_TRUE(Pump([&] { return successes() == 1; }));
        // Taken before m_posted is cleared, because these records are all that the replay gets
        // from the portal.
        const std::vector<std::string> notices = All(kGcEventPortalNotice);
        ASSERT_FALSE(notices.empty());
        for (const std::string& n : notices) {
            ASSERT_EQ(n.size(), sizeof(GcPortalNoticeRecord));
            GcPortalNoticeRecord r;
            std::memcpy(&r, n.data(), sizeof r);
            if (r.code == 2) {
                EXPECT_EQ(std::memcmp(r.userId, kUserId, 16), 0) << "the user id travels with the token";
            }
            // The name travels with the list only checked for a single account; with none or two
            // the login ends in an error.
            if (r.code == 4 && c.accounts == 1) {
                EXPECT_EQ(std::wstring(r.account), L"game-ab");
            }
        }
        const std::vector<std::string> liveLogins = Logins();
        GcShutdown();
        GcPortalSetCalls(nullptr);

        // The replay: no library, no call; the recorded notices are posted as the recording
        // would supply them.
        GcEventTable table = live;
        table.isPlayback = &AuthTestReplaying;
        GcEventsSetTable(&table);
        m_posted.clear();
        m_lines.clear();
        s_portalCalls.clear();
        Start(idle.Port());
        // Starting under playback installs the client's own replay calls, although the test has
        // set none.
        EXPECT_EQ(GcPortalGetCalls(), GcPortalReplayCalls());
        // Filled with a pointer that must not be followed and a count of 5, so the 0 below shows
        // that the call has overwritten the list.
        GcPortalAccountList list{reinterpret_cast<const wchar_t* const*>(1), 5};
        GcGetGameAccounts(&list);
        EXPECT_EQ(list.count, 0u);
        GcLogin(L"Ab", L"pw", nullptr, L"");
        // Posted after GcLogin, in the recorded order, so that they meet a login under way as the
        // library's answers did.
        for (const std::string& n : notices)
            GcEvents().post(GcEvents().contextCurrent(), 0, kGcEventPortalNotice, n.data(), uint32_t(n.size()));
        if (c.result != 0) {
            ASSERT_TRUE(Pump([&] { return !Logins().empty(); }));
            // The events are compared byte for byte with the live run's, not just by their result.
            EXPECT_EQ(Logins(), liveLogins) << "the same login result";
            int32_t result;
            std::memcpy(&result, Logins()[0].data(), 4);
            EXPECT_EQ(result, c.result);
        } else {
            ASSERT_TRUE(Pump([&] { return successes() == 1; }));
        }
        EXPECT_TRUE(s_portalCalls.empty()) << "a replay calls no portal library";
        GcShutdown();
        // Shutting the client down takes its replay calls out again.
        EXPECT_EQ(GcPortalGetCalls(), nullptr);
        // The next case begins with a live run, which needs the table without playback.
        GcEventsSetTable(&live);
    }
    // A notice record of another size is logged and ignored.
    m_lines.clear();
    m_posted.clear();
    Start(idle.Port());
    GcEvents().post(GcEvents().contextCurrent(), 0, kGcEventPortalNotice, "short", 5);
    ASSERT_TRUE(Pump([&] {
        for (auto& l : m_lines)
            if (l.find("Portal notice of 5 bytes ignored") != std::string::npos) return true;
        return false;
    }));
    // The record was dropped before any login handling, so not even a failed login is reported.
    EXPECT_TRUE(Logins().empty());
}
