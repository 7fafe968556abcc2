// The guild window: its one child follows the guild service's data and the player's membership,
// the guild page's tab is remembered in the guild context until it is reset, and the travel
// button shows, reads and acts by the guild's value and the current map.
#include "tests/UiGuild/GuildSupport.h"

#include "Ui/Game/GmApi.h"
#include "Ui/Guild/GuildInvitations.h"

namespace {

// Checks which page the guild window holds as service data, membership and tab change, and when
// its travel button is shown and what it sends. Service messages drive the membership, direct
// notifications stand for clicks, and broadcasts stand for what the service tells the UI. The
// remembered tab lives in the guild context and not in the window, so tests close and reopen the
// window to see it.
class GuildFrameTest : public GuildTestBase {};

// Passes everything on to the default handler. It exists for its address, by which FrameHasProc()
// can tell that the window took the registered page.
intptr_t MarkedPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) { return FrameDefaultProc(msg, wparam, lparam); }

TEST_F(GuildFrameTest, TheChildFollowsTheDataAndTheMembership) {
    // Registered before Open(), so the page is already replaced when the window creates its child.
    GuildSetPageProc(kGuildPageInvitations, &MarkedPageProc);
    guildfeed::Describe(2, 'g', L"Juniper Hall", L"JH", 50);
    Open();
    EXPECT_EQ(Page(), 0u) << "empty until the service has its data";
    guildfeed::InfoReady();
    ASSERT_NE(Page(), 0u);
    EXPECT_TRUE(FrameHasProc(Page(), &MarkedPageProc));

    // Set before joining, because the navigation reads the remembered page when it is created.
    GuildContextGet()->page = kGuildPageAlliance;
    guildfeed::Join(2, 'g', 5);
    ASSERT_NE(Page(), 0u);
    ASSERT_TRUE(FrameHasProc(Page(), &GuildNavProc));
    EXPECT_EQ(CurrentTab(), int32_t(kGuildPageAlliance));
    EXPECT_TRUE(FrameHasProc(FrameGetChild(Nav(kGuildNavChildPages), kGuildPageInvitations), &MarkedPageProc));
    Array<wchar_t> header;
    CtlTextGetSource(Nav(kGuildNavChildHeader), &header);
    ASSERT_GT(header.Count(), 0u);
    EXPECT_EQ(std::wstring(header.Data()),
              std::wstring(TextEncodeParams(510, uint32_t(kTextParamStr1), L"Juniper Hall", uint32_t(kTextParamStr1 + 1), L"JH",
                                            uint32_t(kTextParamEnd))));

    guildfeed::Leave();
    ASSERT_NE(Page(), 0u);
    EXPECT_TRUE(FrameHasProc(Page(), &MarkedPageProc));
    // The registration is not tied to the window, so it is undone here; passing null brings the
    // built-in handler back, as the next check shows.
    GuildSetPageProc(kGuildPageInvitations, nullptr);
    EXPECT_EQ(GuildPageGet(kGuildPageInvitations).proc, &GuildInviteIncomingProc);
}

TEST_F(GuildFrameTest, EveryPageTooSmallForItsChildrenLaysThemOutEmptyNeverInverted) {
    InGuild(5);
    guildfeed::Invite('h', L"Ashen Oak", L"ASH", L"Merrow", 0, kGuildInviteKindMember);
    guildfeed::Invite('a', L"Brightwater", L"BW", L"Sel", 0, kGuildInviteKindAlliance);
    Open();
    // Runs from a roomy window down to one of 20 by 10, so every page has to shrink from a valid
    // layout.
    const FrameSize sizes[] = {{500, 660}, {150, 120}, {90, 60}, {20, 10}};
    for (uint32_t page = 0; page < kGuildPageCount; ++page) {
        FrameSend(Nav(kGuildNavChildPages), 77, page, 0);
        for (const FrameSize& size : sizes) {
            FrameSetRect(m_window, FramePoint{100, 40}, size);
            // Lets the new size reach the children before their rectangles are examined.
            Step(0.016f);
            EXPECT_EQ(InvertedRects(m_window), std::vector<std::string>{}) << "page " << page << ", " << size.w << " x " << size.h;
        }
    }
}

TEST_F(GuildFrameTest, TheSelectedTabIsRememberedUntilTheGameViewContextIsReset) {
    InGuild(3);
    Open();
    EXPECT_EQ(CurrentTab(), int32_t(kGuildPageRoster));
    // Message 77 switches the tab without telling the owner, while notification 6 below is what a
    // click produces. Only the second may change the remembered page.
    FrameSend(Nav(kGuildNavChildPages), 77, kGuildPageStatus, 0); // no notification: not remembered
    EXPECT_EQ(GuildContextGet()->page, uint32_t(kGuildPageRoster));
    FrameNotify(Nav(kGuildNavChildPages), 6, kGuildPageInvitations, 0); // a tab click
    EXPECT_EQ(GuildContextGet()->page, uint32_t(kGuildPageInvitations));
    Close();
    Open();
    EXPECT_EQ(CurrentTab(), int32_t(kGuildPageInvitations));
    Close();
    const bool hadGameContext = GmContextExists() != 0;
    // The reset needs a game context; one made just for this is destroyed again, and an existing
    // one is left in place.
    if (!hadGameContext) GmContextCreate();
    GmContextReset();
    if (!hadGameContext) GmContextDestroy();
    // The guild context may be gone after the reset, and Open() is to find a fresh one with the
    // default tab.
    if (!GuildContextExists()) GuildContextCreate();
    Open();
    EXPECT_EQ(CurrentTab(), int32_t(kGuildPageRoster));
}

TEST_F(GuildFrameTest, TheTravelButtonShowsReadsAndActsByValueAndMap) {
    // Maps are picked by their table properties instead of fixed numbers: one in group 1, one of
    // type 4 outside it, and one that is neither.
    const uint32_t world1 = MapWhere([](const ConstMissionRow& r) { return r.group == 1; });
    const uint32_t hall = MapWhere([](const ConstMissionRow& r) { return r.group != 1 && r.type == 4; });
    const uint32_t plain = MapWhere([](const ConstMissionRow& r) { return r.group != 1 && r.type != 4; });
    struct Case {
        const char* what;
        uint32_t map;
        uint32_t value;
        uint32_t flags;
        bool shown;
        uint32_t broadcast;
    };
    // 40 is the lowest value that shows the button and 39 the highest that hides it, while in
    // world 1 even 80 is not enough. On a type 4 map the flag alone changes the broadcast.
    const Case cases[] = {
        {"value 40 elsewhere", plain, 40, 0, true, kUiMsgTravelTarget},
        {"value 39", plain, 39, 0, false, 0},
        {"world 1", world1, 80, 0, false, 0},
        {"the own hall", hall, 60, 0, true, kUiMsgTravelThird},
        {"a hall with flag bit 2 (wire flag 1)", hall, 60, 1, true, kUiMsgTravelTarget},
    };
    for (const Case& c : cases) {
        guildfeed::Prepare();
        // Emptied for each case, so that the check for exactly one travel counts only this case's
        // click.
        GuildOut().travels.clear();
        SetMap(c.map);
        InGuild(1, c.value, c.flags);
        Open();
        const FrameId button = Nav(kGuildNavChildTravel);
        ASSERT_NE(button, 0u) << c.what;
        EXPECT_EQ(FrameIsShown(button) != 0, c.shown) << c.what;
        if (c.shown) {
            FrameNotify(button, 6, 0, 0);
            ASSERT_EQ(GuildOut().travels.size(), 1u) << c.what;
            EXPECT_EQ(GuildOut().travels[0].code, c.broadcast) << c.what;
            if (c.broadcast == kUiMsgTravelTarget) {
                EXPECT_EQ(GuildOut().travels[0].id, guildfeed::Id('g')) << c.what;
            }
            // One click uses the button up: it is disabled as soon as the travel has been sent.
            EXPECT_EQ(FrameIsEnabled(button), 0u) << c.what;
        }
        Close();
    }
    // Observing: the world of the map last entered as a participant decides.
    guildfeed::Prepare();
    SetMap(plain);
    // With this flag set, ownMapId decides in place of the current map: travel is refused for
    // world1 although the current map is plain, and allowed once ownMapId is plain too.
    MsCliCtx()->playFlags = 0x10;
    MsCliCtx()->ownMapId = world1;
    EXPECT_FALSE(GuildTravelAllowed());
    MsCliCtx()->ownMapId = plain;
    EXPECT_TRUE(GuildTravelAllowed());
}

TEST_F(GuildFrameTest, TheGuildsValueChangeRedoesTheTravelButton) {
    InGuild(1, 20);
    Open();
    const FrameId button = Nav(kGuildNavChildTravel);
    EXPECT_EQ(FrameIsShown(button), 0u);
    // The pair is guild index and value. 7 is not the own guild, so 90 must not show the button,
    // although the same value for guild 2 does.
    const uint32_t other[2] = {7, 90};
    Broadcast(kUiGuildStateValue, other);
    EXPECT_EQ(FrameIsShown(button), 0u) << "another guild's value";
    const uint32_t own[2] = {2, 90};
    // No new description is delivered, so the value 90 reaches the window through this broadcast
    // alone.
    Broadcast(kUiGuildStateValue, own);
    EXPECT_NE(FrameIsShown(button), 0u);
}

} // namespace
