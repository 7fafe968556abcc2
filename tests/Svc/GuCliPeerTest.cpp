// The guild service on a real game connection: a loopback game server describes a guild,
// offers two invitations and makes the player join; the join's broadcast carries the guild's
// name, tag and tabard, the guild invitations go, and a leader's request leaves with the bytes
// the server expects.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Guild/GuCliApi.h"

using namespace svctest;

namespace {

class GuCliPeerTest : public SvcPeerFixture {};

TEST_F(GuCliPeerTest, JoiningAGuildFromTheServerThenALeadersRequestLeaves) {
    struct Joined {
        std::wstring name, tag;
        GuildTabard tabard;
    };
    std::vector<Joined> joined;
    // The copier turns the record's pointers into owned strings while the broadcast runs, so the
    // checks after the pump do not need those pointers to be valid still. A null pointer becomes
    // "<null>", which fails as a text mismatch.
    Rec().Watch(kUiGuildJoined, 0, [&joined](intptr_t first, intptr_t, SvcNote&) {
        // Must mirror the broadcast's layout: two pointers, then the tabard held by value.
        struct Record {
            const wchar_t* name;
            const wchar_t* tag;
            GuildTabard tabard;
        };
        const auto* r = reinterpret_cast<const Record*>(first);
        joined.push_back({r->name ? r->name : L"<null>", r->tag ? r->tag : L"<null>", r->tabard});
    });
    const std::string id(16, 'j'), other(16, 'k');
    auto invitation = [](const std::string& guild, uint8_t kind) {
        return GamePeerMessage(294).Raw(guild).Text(u"Ashen Oak").Text(u"ASH").Text(u"Merrow").U32(4).U32(5)
            .U8(kind).Bytes();
    };
    // The first of the three values after the points, 21, is the one GuildCliGetGuildFigure2 reads
    // below.
    const std::string full = GamePeerMessage(292).U16(2).Raw(id).Text(u"Juniper Hall").Text(u"JH").U8(45).U8(1)
                                 .U8(11).U8(12).U8(13).U8(14).U8(15).U16(1600).U8(17) // the tabard
                                 .U8(2).U32(300).U32(21).U32(22).U32(23).U8(0).Bytes();
    const std::string join = GamePeerMessage(283).U16(2).Raw(id).U8(5).Bytes();
    const std::string request = Sent(187).U32(7).Text(u"Brin").Bytes();
    // The full record goes ahead of the join because a join naming an undescribed guild is
    // dropped.
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Send, full + invitation(other, 2) + invitation(other, 1) + join},
        {AuthPeerStep::Expect, "", uint32_t(request.size())},
    };
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    // The join is the last message sent, so an index of 2 means the record and both invitations
    // were handled too.
    ASSERT_TRUE(Pump([] { return GuildCliGetMyGuildIndex() == 2; })) << m_game.Error();

    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].name, L"Juniper Hall");
    EXPECT_EQ(joined[0].tag, L"JH");
    const GuildTabard& t = joined[0].tabard;
    const uint32_t got[7] = {t.backgroundColor, t.patternColor, t.symbolColor, t.background, t.pattern, t.symbol, t.trim};
    // 1600 does not fit in a byte; a symbol cut to eight bits would read 64.
    const uint32_t want[7] = {11, 12, 13, 14, 15, 1600, 17};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(got[i], want[i]) << i;
    EXPECT_EQ(GuildCliGetMyRank(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(GuildCliGetMyGuildGuid()->bytes), 16), id);
    // Both invitations name the same guild, so only the kind decides: kind 2 goes, kind 1 stays.
    EXPECT_EQ(GuildCliGetInvitationCount(2), 0u);
    EXPECT_EQ(GuildCliGetInvitationCount(1), 1u);
    // Index 0 stands for the player's own guild, here the one at index 2.
    EXPECT_EQ(std::wstring(GuildCliGetGuildName(0)), L"Juniper Hall");
    EXPECT_EQ(GuildCliGetGuildFigure2(0), 21u);

    EXPECT_EQ(GuildCliRequest187(L"Brin", 7), 1);
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    // On the wire the number 7 precedes the name, the reverse of the call's arguments.
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(request));
    GuildCliReset();
}

} // namespace
