// The in-game view's entries as the client binds them, against the services themselves: the
// guild's pending invitations announced by kind as the view is made, the mission's progress bars
// stepped by the update tick, the observed parties of a match, a hero's slot signalled, and the
// account feature behind the feature line of 0x10000001.
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliClock.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Game/GmViewInput.h"
#include "Ui/Game/GmViewTest.h"
#include "Ui/Social/GmHeroCommander.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Social/GmSocialTest.h"
#include "tests/Svc/SvcKit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_view_bound_test {
namespace {

using namespace svctest;

void Invite(char id, uint32_t kind) {
    SvcMsg(294).Bytes(std::string(16, id)).Str(L"Ashen Oak").Str(L"ASH").Str(L"Merrow").U(4).U(5).U(kind).Deliver();
}

class GmViewBoundTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        Rec().Watch(kUiChatLine, 0, [](intptr_t first, intptr_t, SvcNote& note) {
            const auto* line = reinterpret_cast<const CommCliChatLine*>(first);
            note.words = {line->channel};
            note.text = line->text;
        });
    }
    std::vector<std::pair<uint32_t, std::wstring>> Lines() {
        std::vector<std::pair<uint32_t, std::wstring>> out;
        for (const SvcNote& n : Rec().Notes())
            if (n.code == kUiChatLine) out.emplace_back(n.words[0], n.text);
        return out;
    }
};

TEST_F(GmViewBoundTest, TheGuildsInvitationsAreAnnouncedByKindWithTheirCounts) {
    const auto announce = GmViewBoundLinks().GuildAnnounceCounts;
    ASSERT_TRUE(announce);
    announce();
    EXPECT_TRUE(Lines().empty()) << "no invitation, no line";
    Invite('a', 0);
    Invite('b', 2);
    Invite('c', 2);
    Rec().Clear();
    announce();
    // Kinds 2, 0, 1 in that order, each with its count; kind 1 has none.
    const std::vector<std::pair<uint32_t, std::wstring>> expected = {
        {10u, TextEncodeParams(32923, kTextParamNum1, 2u, kTextParamEnd)},
        {10u, TextEncodeParams(32921, kTextParamNum1, 1u, kTextParamEnd)},
    };
    EXPECT_EQ(Lines(), expected);
}

// The view's update tick steps the mission's progress bars by the raw seconds.
TEST_F(GmViewBoundTest, TheMissionTickAdvancesTheProgressBars) {
    const auto tick = GmViewBoundLinks().MissionCliTick;
    ASSERT_TRUE(tick);
    ASSERT_EQ(SvcMsg(418).U(3).Str(L"Gate").Str(L"").U(0xFE).F(0.5f).F(0.25f).U(0xFF112233).U(0xFF445566).Deliver(), 1);
    tick(0.5f);
    MsCliProgressBarInfo info{};
    ASSERT_EQ(MissionCliGetProgressBar(3, &info), 1);
    EXPECT_FLOAT_EQ(info.fraction, 0.5f);
}

// While observing, the parties shown are the entries of the match's team table: the party
// window opens only with one, and the member frames stay within their number.
TEST_F(GmViewBoundTest, TheObservedPartiesAreTheMatchsTeamEntries) {
    const GmViewWindowHooks& hooks = GmViewWindowHooksGet();
    ASSERT_TRUE(hooks.PartyObserved && hooks.ObservedPartiesMax);
    const auto entry = [](uint32_t party, uint32_t key) {
        return SvcMsg(431).U(party).U(key).U(0).U(2).U(3).Str(L"Vell Company").Deliver();
    };
    MsCliCtx()->instanceType = 1;
    EXPECT_EQ(hooks.PartyObserved(), 0u);
    EXPECT_EQ(hooks.ObservedPartiesMax(), 0u);
    ASSERT_EQ(entry(12, 0xA1), 1);
    ASSERT_EQ(entry(40, 0xB2), 1);
    EXPECT_EQ(hooks.PartyObserved(), 1u);
    EXPECT_EQ(hooks.ObservedPartiesMax(), 2u);
    // Outside a match instance there is no team table to ask.
    MsCliCtx()->instanceType = 0;
    EXPECT_EQ(hooks.PartyObserved(), 0u);
    EXPECT_EQ(hooks.ObservedPartiesMax(), 0u);
}

// A hero's slot signalled (its skill-use command with the signal modifier) sends the skill in
// that slot with the hero's agent, as the skill monitor signals a skill; an empty slot sends
// nothing.
TEST_F(GmViewBoundTest, AHerosSlotIsSignalledWithItsSkill) {
    const auto signal = GmViewInputBoundLinks().SlotSignal;
    ASSERT_TRUE(signal);
    constexpr uint32_t kHero = 5;
    constexpr AgentId kHeroAgent = 77;
    static const GmHeroCommanderLinks party = {
        .PartyHero = [](uint32_t index, uint32_t* owner) -> uint32_t {
            *owner = 1;
            return index == 0 ? kHero : 0;
        },
        .LocalPlayer = [] { return 1u; },
        .HeroAgent = [](uint32_t hero) -> AgentId { return hero == kHero ? kHeroAgent : 0; },
    };
    GmViewNotifyLinks notify{};
    notify.HeroAgent = [](uint32_t hero) -> AgentId { return hero == kHero ? kHeroAgent : 0; };
    // The table, the links and the send hook as the case sets them, undone however it ends.
    struct Scope {
        bool made = !GmContextExists();
        Scope(const GmHeroCommanderLinks* party, const GmViewNotifyLinks* notify) {
            GmHeroCommanderSetLinks(party);
            GmViewNotifySetLinks(notify);
            if (made) GmContextCreate();
        }
        ~Scope() {
            SvcTestSetSendHook(nullptr);
            GmHeroCommanderRemove(kHero);
            if (made) GmContextDestroy();
            GmViewNotifySetLinks(nullptr);
            GmHeroCommanderSetLinks(nullptr);
        }
    } scope(&party, &notify);
    ASSERT_TRUE(GmHeroCommanderAdd(kHero));
    const auto words = [](const std::vector<uint32_t>& w) {
        return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 4);
    };
    SvcMsg(219).U(kHeroAgent).List(words({0, 0, 812, 0, 0, 0, 0, 0})).List(words({0, 0, 0, 0, 0, 0, 0, 0})).U(1).Deliver();
    SvcSentRecords().clear();
    SvcTestSetSendHook(&SvcRecordSend);
    signal(0, 2);
    signal(0, 3); // empty
    ASSERT_EQ(SvcSentRecords().size(), 1u);
    EXPECT_EQ(SvcSentRecords()[0], (std::vector<uint32_t>{42, kHeroAgent, 812}));
}

TEST_F(GmViewBoundTest, TheFeatureLineReadsTheAccountFeaturesTypeAndCount) {
    const auto feature = GmViewNotifyL().FeatureGet;
    ASSERT_TRUE(feature);
    const struct {
        uint32_t id, type;
    } cases[] = {{2, 3}, {44, 3}, {3, 4}, {45, 4}, {4, 2}, {5, 0}, {36, 1}, {1, 5}, {100, 5}, {131, 5}};
    for (const auto& c : cases) {
        uint32_t type = 99, count = 99;
        const wchar_t* text = L"unset";
        EXPECT_EQ(feature(c.id, &type, &count, &text), 1u) << c.id;
        EXPECT_EQ(type, c.type) << c.id;
        // The account has no features yet: nothing to announce.
        if (c.type != 5) {
            EXPECT_EQ(count, 0u) << c.id;
        }
    }
}

} // namespace
} // namespace uigame_gm_view_bound_test
