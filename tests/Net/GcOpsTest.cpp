// The account operations against the account peer: each request's message as the peer reads
// it (the expected bytes are packed here, field by field, as the server's side reads them),
// the peer's answers, and the result record and account state they leave. Also the server's
// own messages (notices, names, text lines, value pairs, friend states) and the random pool.
#include "tests/Net/GcClientEnv.h"

#include "Base/rtl/Str.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Net/Gc/GcTest.h"
#include "Os/OsTime.h"
#include "Ui/UiDistrictCountsContext.h"
#include "Ui/UiTest.h"
#include "tests/peers/StorePeerScript.h"

#include <cstring>
#include <map>

using namespace nettest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace net_gc_ops_test {

namespace {

std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
uint32_t WordAt(const std::string& s, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
// A zero-terminated UTF-16 field of a result record.
std::wstring TextAt(const std::string& s, size_t at, size_t n) {
    std::wstring out;
    for (size_t k = 0; k < n; ++k) {
        const wchar_t c = wchar_t(uint8_t(s[at + 2 * k]) | uint8_t(s[at + 2 * k + 1]) << 8);
        if (!c) break;
        out.push_back(c);
    }
    return out;
}

// What a client message looks like on the wire: the code with bit 15 set, then its fields.
AuthPeerMessage Client(uint16_t code) { return AuthPeerMessage(uint16_t(code | 0x8000)); }

class GcOpsTest : public GcClientEnv {
protected:
    void SetUp() override {
        GcClientEnv::SetUp();
        GcAuthResetForTest();
        GcLoginResetForTest();
    }
    // The peer runs its opening and the steps; the client starts and is greeted.
    void Begin(AuthPeer& peer, const std::vector<AuthPeerStep>& more) {
        std::vector<AuthPeerStep> steps = GcOpening(1);
        steps.insert(steps.end(), more.begin(), more.end());
        m_steps = steps.size();
        ASSERT_TRUE(peer.Listen());
        peer.Run(steps);
        Start(peer.Port());
        ASSERT_TRUE(Pump([&] { return GcAuthStatus(nullptr) == 0; })) << peer.Error();
    }
    // One exchange: the peer reads the expected message, then sends the answers. Expected
    // bytes starting with '?' are only counted.
    struct Exchange {
        std::string expected;
        std::string answers;
    };
    // Runs the exchanges against a peer while `queue` queues the operations; true when the
    // peer read every message and `done` holds. The client's messages are in m_sent.
    template <class Q, class D>
    void Run(const std::vector<Exchange>& exchanges, Q queue, D done) {
        std::vector<AuthPeerStep> steps;
        for (const Exchange& e : exchanges) {
            steps.push_back({AuthPeerStep::Expect, "", uint32_t(e.expected.size())});
            if (!e.answers.empty()) steps.push_back({AuthPeerStep::Send, e.answers});
        }
        AuthPeer peer;
        Begin(peer, steps);
        queue();
        ASSERT_TRUE(Pump([&] { return peer.StepsDone() == m_steps && done(); }))
            << peer.Error() << " steps " << peer.StepsDone() << " of " << m_steps << " events " << Codes();
        ASSERT_TRUE(peer.Wait()) << peer.Error();
        m_sent = peer.Received().substr(GcHelloSize() + 12);
        size_t at = 0;
        for (const Exchange& e : exchanges) {
            if (e.expected[0] != '?') {
                EXPECT_EQ(Hex(m_sent.substr(at, e.expected.size())), Hex(e.expected));
            }
            at += e.expected.size();
        }
    }

    size_t m_steps = 0;
    std::string m_sent;
};

std::string Address(uint16_t port) {
    ExeSockAddr a{};
    a.family = 2;
    a.port = port;
    a.ip = 0x0100007F;
    return std::string(reinterpret_cast<const char*>(&a), 24);
}

TEST_F(GcOpsTest, CharacterOperationsAndDistrictCounts) {
    const std::string key(16, 'K'), newKey(16, 'N');
    // The key goes in the character-key field: login key 'L', character key 'N'.
    const std::string select17 = AuthPeerMessage(17).U32(501).U32(4).U32(0).Raw(std::string(16, 0))
                                     .Raw(std::string(16, 'L')).Raw(newKey).U32(0).U16(0).U8(0).U32(0).Bytes();
    std::vector<Exchange> ex = {
        {Client(10).U32(501).Text(u"Tav").Bytes(),
         select17 + AuthPeerMessage(8).U32(501).U32(4).Raw(Address(0x1234)).U32(0).Bytes()},
        // The first message 17 of a connection brings the system information.
        {std::string(2 + 2 + 92 + 16, '?'), ""},
        {Client(9).U32(502).Text(u"Ilo").U16(3).Raw("abc").Bytes(), AuthPeerMessage(3).U32(502).U32(0).Bytes()},
        {Client(42).U32(503).Text(u"Ilo").Text(u"Nyr").Bytes(), AuthPeerMessage(3).U32(503).U32(0).Bytes()},
        {Client(55).U32(504).Text(u"Nobody").Text(u"Orm").Bytes(), AuthPeerMessage(3).U32(504).U32(0).Bytes()},
        // A failed deletion leaves the entry as it was.
        {Client(7).U32(505).Text(u"Orm").Bytes(), AuthPeerMessage(3).U32(505).U32(30).Bytes()},
        // {serial, a, c, b}; pairs (0, 5), (3, 7) and (12, 9): index 12 counts in the total only.
        {Bytes({0x0B, 0x80, 0xFA, 0x01, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0}),
         AuthPeerMessage(26).U32(506).U8(3).U8(0).U8(5).U8(3).U8(7).U8(12).U8(9).Bytes()},
    };
    Run(
        ex,
        [&] {
            GcSetSerialForTest(500);
            GcSelectCharacter(L"Tav");
            wchar_t current[20];
            GcGetCurrentCharacterName(current, 20);
            EXPECT_EQ(std::wstring(current), L""); // cleared when sent
            GcCreateCharacter(L"Ilo", reinterpret_cast<const uint8_t*>(key.data()), 3, "abc");
            GcRenameCharacter(L"Ilo", L"Nyr");
            GcRenameCharacterPaid(L"Nobody", L"Orm");
            GcDeleteCharacter(L"Orm");
            GcRequestDistrictCounts(1, 2, 3);
        },
        [&] { return Count(kGcEventDistrictCounts) == 1; });

    const std::string sel = Last(kGcEventCharacterSelected);
    ASSERT_EQ(sel.size(), 88u);
    EXPECT_EQ(WordAt(sel, 0), 0u);
    EXPECT_EQ(TextAt(sel, 4, 20), L"Tav");
    EXPECT_EQ(sel.substr(44, 16), newKey);
    EXPECT_EQ(sel.substr(60, 24), Address(0x1234));
    EXPECT_EQ(WordAt(sel, 84), 4u);
    uint8_t have[16];
    GcGetCharacterKey(have);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(have), 16), newKey);

    const std::string made = Last(kGcEventCharacterCreated);
    ASSERT_EQ(made.size(), 112u);
    EXPECT_EQ(WordAt(made, 4), 3u);
    EXPECT_EQ(TextAt(made, 8, 20), L"Ilo");
    EXPECT_EQ(made.substr(48, 3), "abc");
    const std::string renamed = Last(kGcEventCharacterRenamed);
    ASSERT_EQ(renamed.size(), 84u);
    EXPECT_EQ(TextAt(renamed, 4, 20), L"Nyr");
    EXPECT_EQ(TextAt(renamed, 44, 20), L"Ilo");
    EXPECT_EQ(TextAt(Last(kGcEventCharacterRenamedPaid), 4, 20), L"Orm");
    EXPECT_EQ(WordAt(Last(kGcEventCharacterDeleted), 0), 30u);

    // The list: the created entry renamed to "Nyr" (with its key and appearance), and "Orm"
    // appended by the paid rename of an absent name, not marked deleted.
    ASSERT_EQ(GcGetCharacterCount(), 2u);
    GcCharacterSummary c;
    ASSERT_TRUE(GcGetCharacterSummaryAt(0, &c));
    EXPECT_EQ(std::wstring(c.name), L"Nyr");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c.key), 16), key);
    EXPECT_EQ(c.appearanceLength, 3u);
    ASSERT_TRUE(GcGetCharacterSummaryAt(1, &c));
    EXPECT_EQ(std::wstring(c.name), L"Orm");
    EXPECT_EQ(c.state, 0u);

    const std::string d = Last(kGcEventDistrictCounts);
    ASSERT_EQ(d.size(), 64u);
    EXPECT_EQ(WordAt(d, 0), 0u);
    EXPECT_EQ(WordAt(d, 4), 1u);
    EXPECT_EQ(WordAt(d, 8), 2u);
    EXPECT_EQ(WordAt(d, 12), 3u);
    EXPECT_EQ(WordAt(d, 16), 21u);
    EXPECT_EQ(WordAt(d, 20), 5u);
    EXPECT_EQ(WordAt(d, 20 + 12), 7u);
    EXPECT_GE(Count(kGcEventLoginState), 1u); // the selection changes the login state
}

TEST_F(GcOpsTest, AccountAndFriendOperations) {
    const std::u16string address[7] = {u"Osk", u"Vey", u"1 Road", u"Flat 2", u"12345", u"Town", u"Land"};
    AuthPeerMessage m40 = Client(40).U32(501);
    AuthPeerMessage m5 = AuthPeerMessage(5).U32(502);
    for (auto& t : address) {
        m40.Text(t);
        m5.Text(t);
    }
    std::vector<Exchange> ex = {
        {m40.Bytes(), AuthPeerMessage(3).U32(501).U32(0).Bytes()},
        {Client(34).U32(502).Bytes(), m5.Bytes()},
        // A notice for the request, the server's own text for the second name, the result.
        {Client(12).U32(503).U32(6).Text(u"Pal").Bytes(),
         AuthPeerMessage(10).U32(503).U32(9).Text(u"Note").Bytes() + AuthPeerMessage(4).U32(503).Text(u"Pal2").Bytes() +
             AuthPeerMessage(3).U32(503).U32(0).Bytes()},
        // An empty text leaves the second name.
        {Client(26).U32(504).U32(7).Text(u"A").Text(u"B").Bytes(),
         AuthPeerMessage(4).U32(504).Text(u"").Bytes() + AuthPeerMessage(3).U32(504).U32(0).Bytes()},
        {Client(53).U32(505).Bytes(), AuthPeerMessage(38).U32(505).U32(44).Bytes() + AuthPeerMessage(3).U32(505).U32(0).Bytes()},
    };
    Run(
        ex,
        [&] {
            GcSetSerialForTest(500);
            const wchar_t* texts[7] = {L"Osk", L"Vey", L"1 Road", L"Flat 2", L"12345", L"Town", L"Land"};
            GcSetAccountAddress(texts);
            GcGetAccountAddress();
            GcAddFriend(L"Pal", 6);
            GcAddFriend(L"A", L"B", 7);
            GcQueryAccountOffer();
        },
        [&] { return Count(kGcEventAccountOffer) == 1; });
    EXPECT_EQ(WordAt(Last(kGcEventAddressStored), 0), 0u);
    const std::string addr = Last(kGcEventAddress);
    ASSERT_EQ(addr.size(), 380u);
    EXPECT_EQ(TextAt(addr, 4, 28), L"Osk");
    EXPECT_EQ(TextAt(addr, 4 + 2 * (28 + 28 + 32 + 32), 12), L"12345");
    EXPECT_EQ(TextAt(addr, 4 + 2 * (28 + 28 + 32 + 32 + 12 + 28), 28), L"Land");

    // Event 38 three times: the notice {0, 9, "", "Note"}, then both results.
    const std::vector<std::string> friends = All(kGcEventFriend);
    ASSERT_EQ(friends.size(), 3u);
    EXPECT_EQ(WordAt(friends[0], 4), 9u);
    EXPECT_EQ(TextAt(friends[0], 8, 20), L"");
    EXPECT_EQ(TextAt(friends[0], 48, 20), L"Note");
    EXPECT_EQ(WordAt(friends[1], 4), 6u);
    EXPECT_EQ(TextAt(friends[1], 8, 20), L"");
    EXPECT_EQ(TextAt(friends[1], 48, 20), L"Pal2");
    EXPECT_EQ(TextAt(friends[2], 8, 20), L"A");
    EXPECT_EQ(TextAt(friends[2], 48, 20), L"B");
    EXPECT_EQ(Last(kGcEventAccountOffer), U32(0) + U32(44));
}

TEST_F(GcOpsTest, AccountCreationCarriesMasksNameAndAddress) {
    uint8_t digest[20];
    LoginHashCredentials(L"new", L"pw", digest);
    const std::string masks17 = AuthPeerMessage(17).U32(501).U32(3).U32(0).Raw(U32(7) + U32(0)).Raw(U32(9) + U32(1))
                                    .Raw(std::string(16, 0)).Raw(std::string(16, 0)).U32(0).U16(0).U8(0).U32(0).Bytes();
    std::vector<Exchange> ex = {
        {Client(3).U32(501).Text(u"new").Raw(std::string(reinterpret_cast<char*>(digest), 20)).Text(u"code").Bytes(),
         masks17 + AuthPeerMessage(4).U32(501).Text(u"Named").Bytes() +
             AuthPeerMessage(8).U32(501).U32(3).Raw(Address(0x4321)).U32(0).Bytes()},
    };
    Run(
        ex,
        [&] {
            GcSetSerialForTest(500);
            GcCreateAccount(L"New", L"pw", L"CODE");
        },
        [&] { return Count(kGcEventAccountCreated) == 1; });
    const std::string r = Last(kGcEventAccountCreated);
    ASSERT_EQ(r.size(), 184u);
    EXPECT_EQ(WordAt(r, 0), 0u);
    EXPECT_EQ(WordAt(r, 8), 7u);
    EXPECT_EQ(WordAt(r, 16), 9u);
    EXPECT_EQ(WordAt(r, 20), 1u);
    EXPECT_EQ(TextAt(r, 24, 64), L"Named");
    EXPECT_EQ(r.substr(152, 24), Address(0x4321));
    EXPECT_EQ(WordAt(r, 176), 3u);
    EXPECT_EQ(WordAt(r, 180), 0u);
}

// The e-mail change: the nonce it sent, the connection's challenge and the old credential
// digest give the challenge digest; the new digest is the new e-mail's. Changing to the
// current account name sends an empty text.
TEST_F(GcOpsTest, EmailChangeSendsTheChallengeAndNewDigests) {
    const size_t size = 2 + 4 + 4 + 20 + 20;
    // The nonce is random: the bytes are checked below rather than against expected ones.
    AuthPeer peer;
    Begin(peer, {{AuthPeerStep::Expect, "", uint32_t(size + 2 + 2 * 8)},
                 {AuthPeerStep::Send, AuthPeerMessage(3).U32(501).U32(0).Bytes()},
                 {AuthPeerStep::Expect, "", uint32_t(size + 2)},
                 {AuthPeerStep::Send, AuthPeerMessage(3).U32(502).U32(0).Bytes()}});
    GcSetSerialForTest(500);
    GcChangeEmail(L"New@Mail", L"pw");
    GcChangeEmail(L"", L"pw"); // the current account name (none yet): an empty text
    ASSERT_TRUE(Pump([&] { return Count(kGcEventEmailChanged) == 2; })) << peer.Error();
    ASSERT_TRUE(peer.Wait()) << peer.Error();
    const std::string got = peer.Received().substr(GcHelloSize() + 12);
    uint8_t old[20], fresh[20], challenge[20];
    LoginHashCredentials(L"", L"pw", old);
    LoginHashCredentials(L"new@mail", L"pw", fresh);
    const uint32_t nonce = WordAt(got, 6);
    LoginHashChallenge(nonce, kGcTestChallenge, old, challenge);
    EXPECT_EQ(Hex(got.substr(0, 6)), "05 80 F5 01 00 00");
    EXPECT_EQ(got.substr(10, 20), std::string(reinterpret_cast<char*>(challenge), 20));
    EXPECT_EQ(got.substr(30, 20), std::string(reinterpret_cast<char*>(fresh), 20));
    EXPECT_EQ(got.substr(50, 18), Client(0).Text(u"new@mail").Bytes().substr(2));
    EXPECT_EQ(Hex(got.substr(68 + 50, 2)), "00 00");
    EXPECT_NE(WordAt(got, 68 + 6), nonce); // a fresh nonce per message
    const std::vector<std::string> changes = All(kGcEventEmailChanged);
    ASSERT_EQ(changes[0].size(), 260u);
    EXPECT_EQ(TextAt(changes[0], 132, 64), L"new@mail");
}

TEST_F(GcOpsTest, StoreOperations) {
    using namespace storepeer;
    // Two catalogue entries, then the end {serial, 11, 22}.
    auto entry = [](uint32_t serial, uint32_t value, char fill, const std::u16string& text) {
        uint32_t words[12];
        for (uint32_t k = 0; k < 12; ++k) words[k] = uint32_t(fill) * 100 + k;
        return CatalogLine(serial, value, words, text);
    };
    std::string tooMany;
    for (uint32_t k = 0; k < 129; ++k) tooMany += entry(502, k, 'x', u"t");
    AuthPeerMessage order = Client(31).U32(503).U32(1).U32(2).U32(3).U32(4).U32(5);
    const std::u16string orderTexts[16] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h",
                                           u"i", u"j", u"k", u"l", u"m", u"n", u"o", u"p"};
    for (auto& t : orderTexts) order.Text(t);
    float f6 = 1.5f;
    uint32_t f6bits;
    std::memcpy(&f6bits, &f6, 4);
    const uint32_t quote[8] = {11, 12, 13, 14, 15, f6bits, 17, 18};
    std::vector<Exchange> ex = {
        {Client(39).U32(501).Bytes(), entry(501, 7, 'a', u"first") + entry(501, 8, 'b', u"last") + CatalogEnd(501, 11, 22)},
        {Client(48).U32(502).Bytes(), tooMany},
        {order.Bytes(), StoreValue(503, 77) + Result(503, 0)},
        {Client(36).U32(504).Text(u"who").Text(u"555").Bytes(), StoreValue(504, 78) + Result(504, 0)},
        {Client(51).U32(505).U32(1).U32(2).U32(3).Text(u"0123").Bytes(), QuoteValues(505, quote) + Result(505, 0)},
        {Client(52).U32(506).U32(4).U32(5).Bytes(), PhoneConfirmed(506, 1, 2, u"abc", u"name", u"code") + Result(506, 0)},
        {Client(43).U32(507).U16(2).U32(0xA1).U32(0xA2).U16(2).U32(0xB1).U32(0xB2).Bytes(),
         PaymentLists(507, {0xC1}, {0xD1}) + QuoteValues(507, quote) + Result(507, 0)},
        {Client(29).U32(508).U32(9).Bytes(), Result(508, 0)},
        {Client(45).U32(509).Bytes(), Result(509, 0)},
    };
    Run(
        ex,
        [&] {
            GcSetSerialForTest(500);
            GcStoreGetCatalog(0);
            GcStoreGetCatalog(1);
            const uint32_t five[5] = {1, 2, 3, 4, 5};
            const wchar_t* texts[16] = {L"a", L"b", L"c", L"d", L"e", L"f", L"g", L"h",
                                        L"i", L"j", L"k", L"l", L"m", L"n", L"o", L"p"};
            GcStorePlaceOrder(five, texts);
            GcStoreSetContact(L"who", L"555");
            const uint32_t three[3] = {1, 2, 3};
            GcStorePhoneStart(three, L"0123");
            GcStorePhoneConfirm(4, 5);
            const uint32_t a[2] = {0xA1, 0xA2}, b[2] = {0xB1, 0xB2};
            GcStoreCheckout(2, a, b);
            GcStoreOpen(9);
            GcStoreClose();
        },
        [&] { return Count(kGcEventStoreClosed) == 1; });

    const std::vector<std::string> catalogs = All(kGcEventCatalog);
    ASSERT_EQ(catalogs.size(), 2u);
    ASSERT_EQ(catalogs[0].size(), sizeof(GcStoreCatalog));
    GcStoreCatalog c;
    std::memcpy(&c, catalogs[0].data(), sizeof c);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.second, 22u);
    EXPECT_EQ(c.first, 11u);
    EXPECT_EQ(c.count, 2u);
    EXPECT_EQ(c.values[1], 8u);
    EXPECT_EQ(c.planes[0][1][0], uint32_t('a') * 100 + 1); // word 1 of entry 0's first block
    EXPECT_EQ(c.planes[2][3][1], uint32_t('b') * 100 + 11); // word 3 of entry 1's third block
    EXPECT_EQ(std::wstring(c.text), L"last");
    std::memcpy(&c, catalogs[1].data(), sizeof c);
    EXPECT_EQ(c.result, kGcResultStoreTooLarge);
    EXPECT_EQ(c.count, 128u);

    const std::vector<std::string> store = All(kGcEventStore);
    ASSERT_EQ(store.size(), 3u);
    EXPECT_EQ(store[0], U32(0) + U32(77));
    EXPECT_EQ(store[1], U32(0) + U32(78));
    EXPECT_EQ(store[2], U32(0));
    float negated = -1.5f;
    uint32_t negBits;
    std::memcpy(&negBits, &negated, 4);
    // f1, f3, f2, f4, f5, -f6, f7, f8.
    EXPECT_EQ(Last(kGcEventPhoneStarted),
              U32(0) + U32(11) + U32(13) + U32(12) + U32(14) + U32(15) + U32(negBits) + U32(17) + U32(18));
    const std::string phone = Last(kGcEventPhoneConfirmed);
    ASSERT_EQ(phone.size(), 92u);
    EXPECT_EQ(WordAt(phone, 4), 1u);
    EXPECT_EQ(TextAt(phone, 12, 4), L"abc");
    EXPECT_EQ(TextAt(phone, 20, 20), L"name");
    EXPECT_EQ(TextAt(phone, 60, 16), L"code");
    const std::string checkout = Last(kGcEventCheckout);
    ASSERT_EQ(checkout.size(), 168u);
    // The checkout keeps no f2.
    EXPECT_EQ(checkout.substr(0, 36),
              U32(0) + U32(11) + U32(13) + U32(0) + U32(14) + U32(15) + U32(negBits) + U32(17) + U32(18));
    EXPECT_EQ(WordAt(checkout, 36), 1u);
    EXPECT_EQ(WordAt(checkout, 40), 0xD1u);
    EXPECT_EQ(WordAt(checkout, 104), 0xC1u);
    EXPECT_EQ(Last(kGcEventStoreClosed), U32(0));
}

// The store script's price answer: the closing values give the currency type (second word) and
// the offer state (first), each line's three blocks the list price row and the two phone rows.
TEST_F(GcOpsTest, StorePriceAnswerFillsTheCatalogueRecord) {
    using namespace storepeer;
    const std::vector<PriceLine> lines = {{18, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}},
                                          {32, {0, 0, 4.49f, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
    Run({{Client(39).U32(501).Bytes(), PriceAnswer(501, 2, 3, lines)}},
        [&] {
            GcSetSerialForTest(500);
            GcStoreGetCatalog(0);
        },
        [&] { return Count(kGcEventCatalog) == 1; });
    GcStoreCatalog c;
    const std::string got = Last(kGcEventCatalog);
    ASSERT_EQ(got.size(), sizeof c);
    std::memcpy(&c, got.data(), sizeof c);
    EXPECT_EQ(c.second, 2u);
    EXPECT_EQ(c.first, 3u);
    ASSERT_EQ(c.count, 2u);
    for (uint32_t line = 0; line < 2; ++line) {
        EXPECT_EQ(c.values[line], lines[line].code);
        for (uint32_t slot = 0; slot < 4; ++slot) {
            float list, phone1, phone2;
            std::memcpy(&list, &c.planes[0][slot][line], 4);
            std::memcpy(&phone1, &c.planes[1][slot][line], 4);
            std::memcpy(&phone2, &c.planes[2][slot][line], 4);
            EXPECT_EQ(list, lines[line].list[slot]);
            EXPECT_EQ(phone1, lines[line].phone1[slot]);
            EXPECT_EQ(phone2, lines[line].phone2[slot]);
        }
    }
}

// The server's own messages: account notices (kept, found by key, the new one announced,
// the end of the list counted), names, a text line, value pairs and friend states.
TEST_F(GcOpsTest, ServerMessagesReachTheirEvents) {
    const std::string key1(16, '1'), key2(16, '2');
    const uint32_t packed = (60u << 16) | 2u; // 1900-01-03 01:00
    auto notice = [&](uint16_t code, const std::string& key, const std::u16string& text) {
        return AuthPeerMessage(code).U32(5).U32(packed).Raw(key).Text(u"From").Text(u"Other").Text(text).Bytes();
    };
    AuthPeer peer;
    Begin(peer, {{AuthPeerStep::Send, notice(16, key1, u"hello") + notice(18, key2, u"news") +
                                             AuthPeerMessage(19).U32(0).Bytes() + AuthPeerMessage(19).U32(3).Bytes() +
                                             AuthPeerMessage(11).U32(4).Text(u"One").Text(u"Two").Bytes() +
                                             AuthPeerMessage(12).U32(6).Text(u"Who").Text(u"line").Bytes() +
                                             AuthPeerMessage(13).U32(7).U32(8).Text(u"x").Text(u"y").Bytes() +
                                             AuthPeerMessage(32).U32(9).U16(0x1234).U8(1).U8(2).Text(u"Pal").Bytes()}});
    ASSERT_TRUE(Pump([&] { return Count(kGcEventFriendState) == 1; })) << peer.Error();
    ASSERT_TRUE(peer.Wait()) << peer.Error();

    EXPECT_EQ(GcGetAccountNoticeCount(), 2u);
    GcAccountNotice n;
    ASSERT_TRUE(GcFindAccountNotice(reinterpret_cast<const uint8_t*>(key2.data()), &n));
    EXPECT_EQ(std::wstring(n.text), L"news");
    EXPECT_EQ(std::wstring(n.name), L"From");
    EXPECT_EQ(std::wstring(n.secondName), L"Other");
    EXPECT_EQ(n.value, 5u);
    EXPECT_EQ(n.time, OsTimePackedToFileTime(packed));
    const std::string missing(16, '3');
    EXPECT_FALSE(GcFindAccountNotice(reinterpret_cast<const uint8_t*>(missing.data()), &n));
    EXPECT_EQ(Last(kGcEventNewNotice), key2);
    EXPECT_EQ(Last(kGcEventNoticesDone), U32(2));

    const std::string names = Last(kGcEventNames);
    ASSERT_EQ(names.size(), 84u);
    EXPECT_EQ(TextAt(names, 0, 20), L"One");
    EXPECT_EQ(TextAt(names, 40, 20), L"Two");
    EXPECT_EQ(WordAt(names, 80), 4u);
    const std::string line = Last(kGcEventTextLine);
    ASSERT_EQ(line.size(), 46u + 2 * 5);
    EXPECT_EQ(WordAt(line, 0), 6u);
    EXPECT_EQ(TextAt(line, 4, 20), L"Who");
    EXPECT_EQ(TextAt(line, 44, 256), L"line");
    // Event 46 twice: message 19 with a value, then message 13.
    const std::vector<std::string> pairs = All(kGcEventPairTexts);
    ASSERT_EQ(pairs.size(), 2u);
    ASSERT_EQ(pairs[0].size(), sizeof(GcPairTexts));
    EXPECT_EQ(WordAt(pairs[0], 0), 3u);
    EXPECT_EQ(WordAt(pairs[0], 4), 0u);
    EXPECT_EQ(WordAt(pairs[1], 4), 8u);
    EXPECT_EQ(TextAt(pairs[1], 8, 512), L"x");
    EXPECT_EQ(TextAt(pairs[1], 8 + 1024, 512), L"y");
    const std::string state = Last(kGcEventFriendState);
    ASSERT_EQ(state.size(), 48u);
    EXPECT_EQ(TextAt(state, 0, 20), L"Pal");
    EXPECT_EQ(WordAt(state, 40), 9u);
    EXPECT_EQ(Hex(state.substr(44, 4)), "01 02 34 12");

    // Logging out forgets the notices.
    GcLogout();
    EXPECT_EQ(GcGetAccountNoticeCount(), 0u);
}

TEST(GcRandomPool, BytesChangeEveryCallAndCoverEveryLength) {
    std::map<std::string, int> seen;
    for (uint32_t length : {1u, 4u, 20u, 37u}) {
        for (int k = 0; k < 4; ++k) {
            std::string buffer(length, '\0');
            RandomPoolBytes(length, &buffer[0]);
            if (length < 4) continue;
            EXPECT_EQ(seen[buffer]++, 0) << length; // never the same bytes twice
            EXPECT_NE(buffer, std::string(length, '\0'));
        }
    }
    uint32_t a = 0, b = 0;
    RandomPoolWord(&a);
    RandomPoolWord(&b);
    EXPECT_NE(a, b);
}

} // namespace

// ---- The interface's district counts over the wire --------------------------------------------------

namespace {

TEST_F(GcOpsTest, InterfaceDistrictCountsRequestAndAnswer) {
    UiTestHooks hooks{};
    hooks.accountConnectionUp = [] { return true; };
    UiTestSetHooks(&hooks);
    UiDistrictCountsCreate();
    // {serial, district kind (17: not one of the mission service's maps), territory, map};
    // the answer's pairs (0, 5) and (3, 7).
    std::vector<Exchange> ex = {
        {Bytes({0x0B, 0x80, 0xF5, 0x01, 0, 0, 17, 0, 0, 0, 2, 0, 0, 0, 100, 0, 0, 0}),
         AuthPeerMessage(26).U32(501).U8(2).U8(0).U8(5).U8(3).U8(7).Bytes()},
    };
    Run(
        ex,
        [&] {
            GcSetSerialForTest(500);
            UiDistrictCountsRequest(100, 2);
            UiDistrictCountsRequest(100, 2); // pending: nothing more on the wire
        },
        [&] { return Count(kGcEventDistrictCounts) == 1; });
    EXPECT_TRUE(UiDistrictCountsValid(100, 2));
    EXPECT_EQ(UiDistrictCountsGet(100, 2, 0), 5u);
    EXPECT_EQ(UiDistrictCountsGet(100, 2, 3), 7u);
    EXPECT_EQ(UiDistrictCountsGet(100, 2, 1), 0u);
    EXPECT_EQ(UiDistrictCountsState(100, 2), uint32_t{kUiDistrictCountsFresh});
    UiDistrictCountsDestroy();
    UiTestSetHooks(nullptr);
}

} // namespace

} // namespace net_gc_ops_test
