// The page control: the first page, choosing pages by tab and by message, hidden single tabs,
// one row of shrunk tabs and wrapped rows, sizes, the metrics a skin may answer with the
// procedures it pushes on pages and tabs, page notifications, and misuse.
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"

#include <cmath>
#include <deque>
#include <map>

// Own namespace: this file shares a compile unit with its neighbours.
namespace ctl_ctl_page_test {

namespace {

// A page of a fixed wanted size (its creation argument points at it).
intptr_t SizedPageProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    // Messages with frame 0 have no page behind them, so instance is not touched for them and they
    // go on to the default procedure.
    if (msg->frame != 0) {
        // On attach wp points at the creation argument, hence the extra dereference. What is kept
        // is the address of the caller's FrameSize, not a copy, so that object must stay in place
        // for as long as the page may be asked for its size.
        if (msg->code == kFrameMsgAttach) {
            *msg->instance = static_cast<uintptr_t>(*reinterpret_cast<const intptr_t*>(wp));
            return 0;
        }
        // A page created with argument 0 has no size to point at and falls through to the default
        // answer. OwnMetricsWithoutASkin relies on this.
        if (msg->code == kFrameMsgSizeQuery && *msg->instance) {
            *reinterpret_cast<FrameSizeQuery*>(wp)->answer = *reinterpret_cast<const FrameSize*>(*msg->instance);
            return 0;
        }
    }
    return FrameDefaultProc(msg, wp, lp);
}

// A skin: tabs want the width of their page's entry (no margins around it), pages carry a
// marker procedure.
std::map<int32_t, float> g_tabWidths;
// The page is recovered from the tab's child id, which is the bitwise complement of the page id:
// page 2 has the tab id 0xFFFFFFFD, which is -3 when signed, and ~(-3) is 2 again. Looking up a
// page without an entry inserts one of width 0. The wanted height of 18 differs from the row
// height of 20 on purpose for the checks: tabs are expected to come out 20 high, so the metrics
// decide and not the tab.
intptr_t TabSkinProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0 && msg->code == kFrameMsgNonclientMargins) return 0;
    if (msg->frame != 0 && msg->code == kFrameMsgSizeQuery) {
        const int32_t page = ~static_cast<int32_t>(FrameGetChildId(msg->frame));
        *reinterpret_cast<FrameSizeQuery*>(wp)->answer = FrameSize{g_tabWidths[page], 18};
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}
// Passes everything on. Its address is what counts: FrameHasProc can find it on a page and so
// prove that the control pushed the procedure named in the metrics.
intptr_t PageSkinProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) { return FrameDefaultProc(msg, wp, lp); }

// Shared by the tests and read anew at each request 78, so a test must change it before the
// control lays itself out. SetUp restores these same values.
CtlPageMetrics g_metrics{&PageSkinProc, &TabSkinProc, 0, 1, 0, 20, 0};
// Sits above CtlPageProc by naming it as the base in the traits answer. Message 78 is answered
// here and does not reach the control's own metrics; the rest goes down through FrameDefaultProc.
intptr_t SkinnedPageProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgTraits) {
        *reinterpret_cast<FrameProcTraits*>(wp)->baseProc = &CtlPageProc;
        return 0;
    }
    if (msg->code == 78) {
        *reinterpret_cast<CtlPageMetrics*>(lp) = g_metrics;
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

// A parent that keeps copies of the page notices while they are valid.
std::vector<CtlPageNotice> g_notices;
// For code 7 the notify record's wparam is a pointer to a CtlPageNotice. The notice is copied
// whole, since the pointer is not kept beyond this call, and the message is still passed on
// afterwards.
intptr_t CatcherProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0 && msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wp);
        if (n->code == 7) g_notices.push_back(*reinterpret_cast<const CtlPageNotice*>(n->wparam));
    }
    return FrameDefaultProc(msg, wp, lp);
}

// Builds controls whose metrics and tab widths come from the globals above. Those outlive a single
// test, so SetUp puts them back before each one.
class CtlPageTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        g_tabWidths = {{0, 80}, {1, 60}, {2, 50}, {3, 40}};
        g_metrics = CtlPageMetrics{&PageSkinProc, &TabSkinProc, 0, 1, 0, 20, 0};
        g_notices.clear();
    }
    // The control is 200 high in all tests, so with a tab row of 20 the row spans y 180 to 200 and
    // the page 0 to 180. One step is run before the frame is returned, so the pages are added to a
    // control that has already been through a frame.
    FrameId Control(uint32_t style = 0, FrameProc proc = &SkinnedPageProc, float width = 300, FrameId under = 0) {
        FrameId f = CreateAt(proc, FrameRect{100, 100, 100 + width, 300}, style, 4, 0, nullptr, under);
        Step(0.016f);
        return f;
    }
    // The size is stored first because the page receives its address as the creation argument and
    // reads through it at each size query.
    FrameId Add(FrameId control, int32_t id, FrameSize size = FrameSize{100, 50}) {
        sizes.push_back(size);
        return CtlPageAddPage(control, nullptr, 0, id, &SizedPageProc, reinterpret_cast<intptr_t>(&sizes.back()));
    }
    // Complementing keeps tabs and pages apart among the children of one control: page ids are 0
    // or more, so tab ids are negative when read as signed, for example ~0 = -1.
    static FrameId Tab(FrameId control, int32_t page) { return FrameGetChild(control, static_cast<uint32_t>(~page)); }
    // Gives the rectangle in the control's own coordinates: a page of a control placed at 100, 100
    // starts at 0. The -1 start values make a call that wrote nothing show up as {-1, -1, -2, -2},
    // which no test expects.
    static FrameRect RectOf(FrameId f) {
        FramePoint p{-1, -1};
        FrameSize s{-1, -1};
        FrameGetGeometry(f, &p, &s, nullptr, nullptr);
        return FrameRect{p.x, p.y, p.x + s.w, p.y + s.h};
    }
    // The cast to signed lets a control without pages read as -1.
    static int32_t Current(FrameId control) { return static_cast<int32_t>(CtlGet73(control)); }

    // A deque, because push_back leaves the existing elements where they are. In a vector, growth
    // would move them and leave the earlier pages with dangling pointers.
    std::deque<FrameSize> sizes;
};

// Page 0 becomes current by being added to an empty control, and the later two must not take its
// place. The table then checks page and tab together: the current page is shown and its tab is
// checked on layer 1, while the others are hidden with unchecked tabs on layer -1.
TEST_F(CtlPageTest, TheFirstPageIsCurrentAtOnceWithoutNotification) {
    FrameId c = Control();
    EXPECT_EQ(Current(c), -1);
    const FrameId p0 = Add(c, 0), p1 = Add(c, 1), p2 = Add(c, 2);
    Step(0.016f);
    EXPECT_EQ(Current(c), 0);
    EXPECT_TRUE(NoticesOf(6, c).empty());
    struct State {
        FrameId page;
        int32_t id;
        uint32_t shown, checked;
        int32_t layer;
    } states[] = {{p0, 0, 1, 1, 1}, {p1, 1, 0, 0, -1}, {p2, 2, 0, 0, -1}};
    for (const State& s : states) {
        EXPECT_EQ(FrameIsShown(s.page), s.shown) << s.id;
        EXPECT_EQ(CtlGet72(Tab(c, s.id)), s.checked) << s.id;
        EXPECT_EQ(FrameGetLayer(Tab(c, s.id)), s.layer) << s.id;
        EXPECT_EQ(CtlQuery74(c, s.id), s.page);
        EXPECT_TRUE(FrameHasProc(s.page, &PageSkinProc));
        EXPECT_TRUE(FrameHasProc(Tab(c, s.id), &TabSkinProc));
        EXPECT_EQ(FrameGetStyle(Tab(c, s.id)) & kCtlPageTabStyle, kCtlPageTabStyle);
    }
    // Choosing by message moves the same state as a click does, but silently. Code that needs to
    // hear of the change gets notice 6 from a tab click, not from 77.
    CtlSend77(c, 2);
    EXPECT_EQ(Current(c), 2);
    EXPECT_FALSE(FrameIsShown(p0));
    EXPECT_TRUE(FrameIsShown(p2));
    EXPECT_EQ(CtlGet72(Tab(c, 0)), 0u);
    EXPECT_EQ(CtlGet72(Tab(c, 2)), 1u);
    EXPECT_EQ(FrameGetLayer(Tab(c, 2)), 1);
    EXPECT_TRUE(NoticesOf(6, c).empty()) << "message 77 does not notify";
    // The way back from tab to page: ~1 is -2, and complementing it again gives 1.
    EXPECT_EQ(CtlPageTabToPage(c, ~1), 1);
}

// Notices pile up over the test, so the counts of 1 and then 2 also prove that the click on the
// disabled tab in between raised nothing. The wparam of notice 6 is the chosen page's id.
TEST_F(CtlPageTest, ClickingATabChoosesItsPageOnce) {
    FrameId c = Control();
    Add(c, 0);
    Add(c, 1);
    Add(c, 2);
    Step(0.016f);
    ClickOn(Tab(c, 0));
    EXPECT_TRUE(NoticesOf(6, c).empty()) << "the current page's tab raises nothing";
    ClickOn(Tab(c, 2));
    ASSERT_EQ(NoticesOf(6, c).size(), 1u);
    EXPECT_EQ(NoticesOf(6, c)[0].wparam, 2);
    EXPECT_EQ(Current(c), 2);
    // Message 71 disables the tab of page 1, 72 enables it again, and query 76 reads the state
    // back.
    CtlSend71(c, 1);
    EXPECT_EQ(CtlQuery76(c, 1), 0u);
    ClickOn(Tab(c, 1));
    EXPECT_EQ(Current(c), 2) << "a disabled tab chooses nothing";
    CtlSend72(c, 1);
    EXPECT_EQ(CtlQuery76(c, 1), 1u);
    ClickOn(Tab(c, 1));
    EXPECT_EQ(Current(c), 1);
    EXPECT_EQ(NoticesOf(6, c).size(), 2u);
}

// The row takes no room while its one tab is hidden, so the wanted height is the page's 50. The
// second page brings the row back, which takes 20 from the page (200 to 180) and adds 20 to the
// wanted height (70).
TEST_F(CtlPageTest, ASingleTabHidesWithStyle2000) {
    FrameId c = Control(kCtlPageStyleHideSingleTab);
    const FrameId p0 = Add(c, 0);
    Step(0.016f);
    EXPECT_FALSE(FrameIsShown(Tab(c, 0)));
    FrameRect r = RectOf(p0);
    EXPECT_EQ(r.y1, 0.0f);
    EXPECT_EQ(r.y2, 200.0f) << "the page fills the control";
    EXPECT_EQ(r.x2, 300.0f);
    EXPECT_EQ(FrameCalcSize(c, FrameSize{500, 500}).h, 50.0f) << "no tab row";
    Add(c, 1);
    Step(0.016f);
    EXPECT_TRUE(FrameIsShown(Tab(c, 0)));
    EXPECT_TRUE(FrameIsShown(Tab(c, 1)));
    EXPECT_TRUE(FrameHasProc(Tab(c, 0), &TabSkinProc)) << "the earlier tab took the metrics again";
    r = RectOf(p0);
    EXPECT_EQ(r.y2, 180.0f);
    EXPECT_EQ(FrameCalcSize(c, FrameSize{500, 500}).h, 70.0f);
}

// At 300 the wanted 80 + 60 + 50 and two gaps of 1 make 192 and fit. At 180 they do not, but a
// limit of 60 gives 60 + 60 + 50 + 2 = 172. At 170 even that is too wide, so the limit is 170 / 3
// = 56.6667, and the tab wanting 50 keeps 50. At 150 the share is 50. The gaps are not taken from
// the share, so that row ends at 152. A minimum of 55 overrules the share, widens the third tab
// too, and lets the row run past the edge to 167.
TEST_F(CtlPageTest, TabsShrinkToFitOneRow) {
    struct Case {
        float width, minimum;
        float x[3], w[3];
    } cases[] = {
        {300, 0, {0, 81, 142}, {80, 60, 50}},
        {180, 0, {0, 61, 122}, {60, 60, 50}},                       // the largest width that fits
        {170, 0, {0, 57.6667f, 115.3333f}, {56.6667f, 56.6667f, 50}}, // an equal share of the row
        {150, 0, {0, 51, 102}, {50, 50, 50}},
        {150, 55, {0, 56, 112}, {55, 55, 55}},                      // the smallest tab width
    };
    for (const Case& k : cases) {
        // Set before the control exists, so that its first layout already uses this minimum.
        g_metrics.minTabWidth = k.minimum;
        FrameId c = Control(0, &SkinnedPageProc, k.width);
        const FrameId p0 = Add(c, 0);
        Add(c, 1);
        Add(c, 2);
        Step(0.016f);
        for (int i = 0; i < 3; ++i) {
            const FrameRect r = RectOf(Tab(c, i));
            EXPECT_NEAR(r.x1, k.x[i], 0.01f) << k.width << " tab " << i;
            EXPECT_NEAR(r.x2 - r.x1, k.w[i], 0.01f) << k.width << " tab " << i;
            EXPECT_EQ(r.y1, 180.0f);
            EXPECT_EQ(r.y2, 200.0f);
        }
        EXPECT_EQ(RectOf(p0).y2, 180.0f);
        // Removed at the end of the pass, as the next control is created in the same place with
        // the same arguments.
        FrameDestroy(c);
    }
}

// The first tab runs from 4 to 84, the second from 85 to 145. The third would run from 146 to 196,
// past 150, so it starts a new row at x 4, 20 further down. The fourth follows at 4 + 50 + 1 = 55.
// The page ends 2 below the second row, at 160 - 2 = 158.
TEST_F(CtlPageTest, WrappedTabsKeepTheirWidthsInFurtherRows) {
    g_metrics.pageGap = 2;
    g_metrics.firstX = 4;
    FrameId c = Control(kCtlPageStyleWrapTabs, &SkinnedPageProc, 150);
    const FrameId p0 = Add(c, 0);
    Add(c, 1);
    Add(c, 2);
    Add(c, 3);
    Step(0.016f);
    struct Where {
        float x, y, w;
    } where[] = {{4, 180, 80}, {85, 180, 60}, {4, 160, 50}, {55, 160, 40}};
    for (int i = 0; i < 4; ++i) {
        const FrameRect r = RectOf(Tab(c, i));
        EXPECT_EQ(r.x1, where[i].x) << i;
        EXPECT_EQ(r.y1, where[i].y) << i;
        EXPECT_EQ(r.x2 - r.x1, where[i].w) << i;
    }
    EXPECT_EQ(RectOf(p0).y2, 158.0f) << "below the last row and the gap";
    // The size is asked for at the width of 150 because the number of rows depends on it. The page
    // gap of 2 is not part of the expected 90.
    EXPECT_EQ(FrameCalcSize(c, FrameSize{150, 500}).h, 50.0f + 20 + 20) << "one more row, then the tab height";

    // A tab wider than the control takes a row of its own, never an empty one.
    g_tabWidths[0] = 400;
    // The control cannot see a change in the map, so the layout has to be invalidated before the
    // step measures the tabs again.
    FrameInvalidateLayout(c);
    Step(0.016f);
    EXPECT_EQ(RectOf(Tab(c, 0)).y1, 180.0f);
    EXPECT_EQ(RectOf(Tab(c, 1)).y1, 160.0f);
}

// The pages are 100 x 50 and 60 x 120, so neither is the largest both ways. Without a style the
// result is 100 wide and 120 + 20 = 140 high. With page 0 current the width is 100 under all four
// styles, and the height separates them: 50 + 20 = 70 when the current page decides.
TEST_F(CtlPageTest, TheWantedSizeIsTheLargestOrTheCurrentPage) {
    struct Case {
        uint32_t style;
        FrameSize want;
    } cases[] = {
        {0, {100, 140}},
        {kCtlPageStyleCurrentWidth, {60, 140}},
        {kCtlPageStyleCurrentHeight, {100, 140}},
        {kCtlPageStyleCurrentWidth | kCtlPageStyleCurrentHeight, {60, 140}},
    };
    for (const Case& k : cases) {
        FrameId c = Control(k.style);
        Add(c, 0, FrameSize{100, 50});
        Add(c, 1, FrameSize{60, 120});
        CtlSend77(c, 1);
        FrameSize s = FrameCalcSize(c, FrameSize{500, 500});
        EXPECT_EQ(s.w, k.want.w) << k.style;
        EXPECT_EQ(s.h, k.want.h) << k.style;
        CtlSend77(c, 0);
        s = FrameCalcSize(c, FrameSize{500, 500});
        EXPECT_EQ(s.w, 100.0f) << k.style;
        EXPECT_EQ(s.h, (k.style & kCtlPageStyleCurrentHeight) ? 70.0f : 140.0f) << k.style;
        FrameDestroy(c);
    }
}

TEST_F(CtlPageTest, OwnMetricsWithoutASkin) {
    FrameId c = Control(0, &CtlPageProc);
    // Filled with values the control must not leave behind, so a field that request 78 failed to
    // write would show as 9 or as a procedure.
    CtlPageMetrics m{&PageSkinProc, &PageSkinProc, 9, 9, 9, 9, 9};
    FrameSend(c, 78, 0, reinterpret_cast<intptr_t>(&m));
    EXPECT_EQ(m.pageProc, nullptr);
    EXPECT_EQ(m.tabProc, nullptr);
    EXPECT_EQ(m.firstX, 0.0f);
    EXPECT_EQ(m.tabGap, 1.0f);
    EXPECT_EQ(m.pageGap, 0.0f);
    EXPECT_EQ(m.tabHeight, 20.0f);
    EXPECT_EQ(m.minTabWidth, 0.0f);
    const std::wstring label = TextEncode(1);
    const FrameId p = CtlPageAddPage(c, label.c_str(), 0, 5, &SizedPageProc, 0);
    // The label is decoded when the texts are pumped. The tab's width depends on it, so this has
    // to come before the width is checked.
    PumpTexts();
    EXPECT_EQ(RectOf(Tab(c, 5)).y1, 180.0f) << "the tab row is 20 high";
    EXPECT_EQ(RectOf(p).y2, 180.0f);
    EXPECT_GT(RectOf(Tab(c, 5)).x2, 0.0f) << "a labelled button wants a width";
}

// The control wraps what a page raises in a notice 7 of its own, with the page id, the original
// code and the first argument. A page's 6 therefore cannot be taken for the control's own 6, which
// means a chosen tab. The catcher must be the control's parent, so it is created first.
TEST_F(CtlPageTest, PageNotificationsReachTheParentAsSevenWithThePageId) {
    FrameId catcher = CreateAt(&CatcherProc, FrameRect{0, 0, 600, 600}, 0, 9);
    FrameId c = Control(0, &SkinnedPageProc, 300, catcher);
    const FrameId p3 = Add(c, 3);
    Add(c, 4);
    FrameNotify(p3, 6, 77, 78);
    FrameNotify(p3, 12, 79, 0);
    ASSERT_EQ(g_notices.size(), 2u);
    EXPECT_EQ(g_notices[0].pageId, 3);
    EXPECT_EQ(g_notices[0].code, 6u);
    EXPECT_EQ(g_notices[0].argument, 77);
    EXPECT_EQ(g_notices[1].code, 12u);
    EXPECT_EQ(g_notices[1].argument, 79);
}

// --- Misuse -----------------------------------------------------------------------------------

HV_CHILD_CASE(CtlPageNegativePageId) {
    // A page id of -1 has to be refused: its complement is 0, which is not a valid tab id.
    UiHarnessChild h;
    CtlPageAddPage(h.Create(&CtlPageProc), nullptr, 0, -1, &SizedPageProc, 0);
}
HV_CHILD_CASE(CtlPageTabIdNotNegative) {
    UiHarnessChild h;
    // 2 is a page id, not a tab id. Its complement would be -3, which names no page.
    CtlPageTabToPage(h.Create(&CtlPageProc), 2);
}
HV_CHILD_CASE(CtlPageCurrentWithoutReply) {
    UiHarnessChild h;
    FrameSend(h.Create(&CtlPageProc), 73, 0, 0);
}

// The first string of each entry is the name of an HV_CHILD_CASE above, so renaming a case means
// changing it here too.
TEST(CtlPageMisuse, IsAsserted) {
    HvExpectAsserts({{"CtlPageNegativePageId", "CtlPage", 200},
                     {"CtlPageTabIdNotNegative", "CtlPage", 250},
                     {"CtlPageCurrentWithoutReply", "CtlPage", 230}});
}

} // namespace

} // namespace ctl_ctl_page_test
