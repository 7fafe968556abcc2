// The friends, vote and help guide windows on the whole drawing stack (Direct3D 9 in a window,
// tests/support/UiGameWindow.h), with a font of solid blocks: contacts of the online, offline and
// ignore groups draw their names in their groups' colours; the vote window opened with a stored
// judgement draws the selected check mark on that judgement's button only (the mark cells made
// by the uiart tool's builder); the help guide shows its two filled groups one below the other
// and nothing of the empty ones.
#include "Core/PrApi.h"
#include "Client/Svc/Chat/FriendApi.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Social/GmFriendsList.h"
#include "Ui/Social/GmHelpGuide.h"
#include "Ui/Social/GmVote.h"

#include "tests/support/UiGameWindow.h"

#include "Ui/Social/GmSocialTest.h"
#include "tests/UiGuild/GuildFeed.h"
#include "tests/UiSocial/window/BlockFont.h"
#include "tests/support/HvTempDir.h"
#include "tests/support/UiArtStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_social_window_test {

namespace {

// Every picture starts from this background, and InkWithin counts as drawn what differs from it by
// more than 16 in some channel.
constexpr Color32 kClear = 0xFF102030u;
// The least number of pixels that counts as one drawn text; checks on several links multiply it.
constexpr uint32_t kInk = 12;

// Compares the three colour channels separately and returns the largest difference; alpha is
// ignored. For 0x102030 against 0x20C020 the differences are 16, 160 and 16, so the result is 160.
uint32_t Distance(uint32_t a, uint32_t b) {
    uint32_t d = 0;
    for (uint32_t s : {0u, 8u, 16u}) d = std::max<uint32_t>(d, uint32_t(std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF))));
    return d;
}

uint32_t g_connected = 1;
uint32_t Connected() { return g_connected; }

class GmSocialWindowTest : public UiGameWindowFixture {
protected:
    // Each line pairs a string number with its text. The fixture's own strings stay in front, so
    // this list adds only what the three windows need.
    std::string StringSource() const override {
        return UiGameWindowFixture::StringSource() +
               "8 %str1%\n486 Online\n487 Offline\n488 Ignored\n490 Status\n491 Busy\n492 Away\n493 Offline\n"
               "494 Online\n497 Add a friend\n498 Ignore a player\n59771 Kept\n59772 Also kept\n"
               "24 Cancel\n77606 Send\n77607 Judge %str1%\n77608 Zero\n77609 About zero\n77610 One\n77611 About one\n"
               "77612 Not here\n77613 Two\n77614 About two\n77615 Three\n77616 About three\n77617 Four\n"
               "77618 About four\n83740 Five\n83741 About five\n"
               "69090 Basics\n69091 Combat\n69093 Getting started\n70158 Crafting\n91435 Travel\n70138 Search\n"
               "69096 Topics\n70163 Your game\n70159 Guilds\n";
    }
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // asked for here. m_ready then stays false and TearDown leaves the friend state alone.
        if (HasFatalFailure()) return;
        m_ready = true;
        UseBlockFont(m_dir);
    }
    // The textures a test stored are closed before the base fixture is taken down. The connection
    // query and the friend table outlive a test, so both are put back for the next one.
    void TearDown() override {
        for (HGrTexture t : textures) GrTextureClose(t);
        textures.clear();
        if (m_ready) {
            GmFriendsSetConnectedQuery(nullptr);
            FriendClear();
        }
        UiGameWindowFixture::TearDown();
    }
    // Clears before drawing, so nothing of an earlier picture is left to be counted.
    UiGamePicture Cleared() {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        return Shot();
    }
    static FrameSize Screen() { return FrameGetScreenSize(); }
    // Scales interface units to pixels. The right screen edge would give kUiGameWindowWidth, one
    // past the last column, hence the limit. x must not be negative, because it is converted to
    // unsigned first.
    static uint32_t Column(float x) { return std::min(uint32_t(x * kUiGameWindowWidth / Screen().w), kUiGameWindowWidth - 1); }
    // Interface y grows upwards and picture rows grow downwards, so the axis is flipped. y = 0
    // gives the bottom row; y = Screen().h gives -1, which is clamped to row 0.
    static uint32_t Row(float y) {
        const float row = float(kUiGameWindowHeight) - 1 - y * kUiGameWindowHeight / Screen().h;
        return uint32_t(std::clamp(row, 0.0f, float(kUiGameWindowHeight - 1)));
    }
    // The pixels near a colour within a frame's root rectangle.
    static uint32_t CountWithin(const UiGamePicture& p, FrameId f, uint32_t colour) {
        const struct FrameRect r = FrameGetFrameRect(f);
        // y2 is the upper edge, so its row comes first. The added 1 takes in the last column and
        // row, as the end bounds are exclusive.
        return p.Count(Column(r.x1), Row(r.y2), Column(r.x2) + 1, Row(r.y1) + 1,
                       [colour](uint32_t c) { return Distance(c, colour & 0xFFFFFFu) <= 16; });
    }
    // The pixels that differ from the clear colour within a frame's root rectangle.
    static uint32_t InkWithin(const UiGamePicture& p, FrameId f) {
        const struct FrameRect r = FrameGetFrameRect(f);
        return p.Count(Column(r.x1), Row(r.y2), Column(r.x2) + 1, Row(r.y1) + 1,
                       [](uint32_t c) { return Distance(c, kClear & 0xFFFFFFu) > 16; });
    }
    // The texts are pumped between two steps, so that the second step runs with the texts already
    // delivered.
    void Settle() {
        Step(0.016f);
        PumpTexts();
        Step(0.016f);
    }

    HvTempDir m_dir;
    std::map<uint32_t, UiArtColours> art;
    std::vector<HGrTexture> textures;
    bool m_ready = false;
};

TEST_F(GmSocialWindowTest, FriendsDrawInTheirGroupsColours) {
    if (HasFatalFailure()) return;
    FriendClear();
    g_connected = 1;
    GmFriendsSetConnectedQuery(&Connected);
    // The expected group follows from type and status together: type 1 goes to group 0 or 1 by its
    // status, while type 2 goes to group 2 even with status 1.
    struct Contact {
        uint32_t type, status;
        const wchar_t* name;
        uint32_t group, colour;
    } contacts[] = {
        {1, 1, L"Wren", 0, kFriendsColourOnline},
        {1, 0, L"Cato", 1, kFriendsColourOffline},
        {2, 1, L"Zed", 2, kFriendsColourOther},
    };
    for (const Contact& c : contacts) FriendTableAdd(c.type, c.status, c.name, c.name);
    const FrameId window = CreateAt(&GmFriendsProc, {0, 0, Screen().w, Screen().h}, 0, 31, 0, L"Friends");
    ASSERT_NE(window, 0u);
    Settle();
    const FrameId rows = CtlViewGetContent(FrameGetChild(FrameGetChild(window, kFriendsChildList), 0));
    ASSERT_NE(rows, 0u);
    const UiGamePicture p = Cleared();
    for (const Contact& c : contacts) {
        const FrameId group = FrameGetChild(rows, kFriendsRowGroupFirst + c.group);
        const FrameId list = FrameGetChild(FrameGetChild(group, 0), kFriendsGroupRowContacts);
        // A contact's row has the contact's table index as its child id, not its place in the
        // array above. The lookup result is used directly, which relies on every name having been
        // added before.
        const FrameId row = FrameGetChild(list, FriendFindByName(c.name)->index);
        ASSERT_NE(row, 0u) << c.group;
        const FrameId name = FrameGetChild(row, kFriendsEntryChildName);
        EXPECT_GE(CountWithin(p, name, c.colour), kInk) << "group " << c.group;
        for (const Contact& other : contacts) {
            // The comparison is by colour, as a contact's own colour is bound to be found in its
            // name.
            if (other.colour == c.colour) continue;
            EXPECT_EQ(CountWithin(p, name, other.colour), 0u) << "group " << c.group << " in the colour of " << other.group;
        }
    }
    FrameDestroy(window);
}

TEST_F(GmSocialWindowTest, TheVoteWindowMarksTheStoredJudgement) {
    if (HasFatalFailure()) return;
    // The check-mark cells: 0 unchecked, 2 checked, 5 disabled and unchecked.
    UiArtStore("texture 134699 128 32 ARGB8888\n  fill FF000000\n"
               "  cells 21 21 FFC02020 FF802020 FF20C020 FF208020 FF2020C0 FFC0C020\nend\n",
               &art, &textures);
    if (HasFatalFailure()) return;
    // Stored before the window is created, since nothing sent later tells it of the judgement. The
    // stored number is not the button index: 5 belongs to button 4.
    PrSetNumber(kGmVotePrefNumber, 5); // the judgement of button 4
    const GmVoteRecord record{0, L"Mira Stone"};
    const FrameId vote = CreateAt(&GmVoteProc, {0, 0, Screen().w, Screen().h}, 0, 74, reinterpret_cast<intptr_t>(&record), L"Vote");
    ASSERT_NE(vote, 0u);
    Settle();
    const UiGamePicture p = Cleared();
    // Cells 0, 2 and 5 of the texture without their alpha. Any two differ by 160 in at least one
    // channel, far beyond the tolerance of 16.
    constexpr uint32_t kUnchecked = 0xC02020, kChecked = 0x20C020, kDisabled = 0xC0C020;
    for (uint32_t b = 0; b < kGmVoteOptionCount; ++b) {
        const FrameId button = FrameGetChild(vote, b);
        // Button 5 is expected to be disabled here, so it shows a cell of its own instead of the
        // plain unchecked one.
        const uint32_t want = b == 4 ? kChecked : b == 5 ? kDisabled : kUnchecked;
        EXPECT_GT(CountWithin(p, button, want), 4u) << "button " << b;
        if (b != 4) {
            EXPECT_EQ(CountWithin(p, button, kChecked), 0u) << "button " << b;
        }
    }
    FrameDestroy(vote);
}

TEST_F(GmSocialWindowTest, TheHelpGuideShowsItsTwoFilledGroups) {
    if (HasFatalFailure()) return;
    guildfeed::Prepare();
    GmHelpGuideCreateRecent();
    GmHelpExpandedReset();
    guildfeed::Describe(1, 'a', L"Wardens of Ash", L"WoA", 10);
    // With the guild described above, this invitation makes up the two guild links counted below.
    guildfeed::Invite('b', L"Birch Hollow", L"BH", L"Tomas Reed", 0, 1);
    const FrameId guide = CreateAt(&GmHelpGuideProc, {0, 0, Screen().w, Screen().h}, 0, 16, 0, L"HelpGuide");
    ASSERT_NE(guide, 0u);
    Settle();
    const FrameId topics = GmHelpGuideGroupOf(guide, 5), guilds = GmHelpGuideGroupOf(guide, 1);
    ASSERT_NE(topics, 0u);
    ASSERT_NE(guilds, 0u);
    // Kinds 1 and 5 are the filled ones; the other four groups must exist but stay hidden.
    for (uint32_t kind : {0u, 2u, 3u, 4u}) EXPECT_EQ(FrameIsShown(GmHelpGuideGroupOf(guide, kind)), 0u) << kind;
    const UiGamePicture p = Cleared();
    const struct FrameRect t = FrameGetFrameRect(topics), g = FrameGetFrameRect(guilds);
    // y grows upwards, so the lower edge of the topics must not lie below the upper edge of the
    // guilds; touching edges pass.
    EXPECT_GE(t.y1, g.y2) << "the topics above the groups";
    // The minimum is for the whole group, 5 * 12 = 60 pixels, and does not show that each link
    // reaches 12.
    EXPECT_GE(InkWithin(p, FrameGetChild(topics, kGmHelpGroupChildEntries)), 5 * kInk) << "five topic links";
    EXPECT_GE(InkWithin(p, FrameGetChild(guilds, kGmHelpGroupChildEntries)), 2 * kInk) << "two guild links";
    // Taken down in the reverse order of the set-up: the window first, then the recent list, then
    // the guild feed.
    FrameDestroy(guide);
    GmHelpGuideDestroyRecent();
    guildfeed::Finish();
}

} // namespace

} // namespace uisocial_gm_social_window_test
