// The in-game view's entries as the client binds them, against the services themselves: the
// guild's pending invitations announced by kind as the view is made, the mission's progress bars
// stepped by the update tick, and the account feature behind the feature line of 0x10000001.
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliClock.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Game/GmViewTest.h"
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
