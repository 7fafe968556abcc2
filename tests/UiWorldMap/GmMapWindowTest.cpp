// The world map window: placing the view of a map, the zoom kept in the game-view context,
// centring and clamping, following with the hold time after a drag, drag panning, wheel zoom,
// drops in world units, and the window's frame in the UI harness.
#include "tests/UiWorldMap/UiWorldMapSupport.h"
#include "tests/support/UiHarness.h"

#include "Ui/Game/GmApi.h"
#include "Ui/WorldMap/GmMapTest.h"
#include "Ui/WorldMap/GmMapWindow.h"

#include <memory>

using namespace worldmaptest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiworldmap_gm_map_window_test {

namespace {

ConstMissionRow MapRow(uint32_t world, GmMapArea a, uint32_t markX = 0, uint32_t markY = 0) {
    ConstMissionRow r{};
    r.group = world;
    const uint32_t w[4] = {a.x0, a.y0, a.x1, a.y1};
    for (int i = 0; i < 4; ++i) r.rect1[i] = w[i];
    r.markX = markX;
    r.markY = markY;
    return r;
}

bool Same(const GmMapArea& a, const GmMapArea& b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }

TEST(GmMapWindowPlace, ViewOfAMap) {
    const Rect map{-9600.0f, -4800.0f, 9600.0f, 4900.0f}; // 200 x 101.04 map units
    // World 2's bounds are {0, 0, 6144, 4608}.
    struct Case {
        const char* what;
        ConstMissionRow row;
        bool ownImage;
        GmMapArea area, clamp;
    };
    const Case cases[] = {
        {"inside its world", MapRow(2, {100, 200, 900, 700}), false, {100, 200, 900, 700}, {0, 0, 6144, 4608}},
        // An empty rectangle overlaps nothing: the view stays at the point.
        {"all zeros: the location point", MapRow(2, {0, 0, 0, 0}, 300, 400), false, {300, 400, 300, 400},
         {300, 400, 300, 400}},
        {"outside its world: its own clamp", MapRow(2, {7000, 100, 7500, 300}), false, {7000, 100, 7500, 300},
         {7000, 100, 7500, 300}},
        {"a world without a layout", MapRow(9, {10, 20, 30, 40}), false, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"its own image", MapRow(2, {100, 200, 900, 700}), true, {0, 0, 200, 101}, {0, 0, 200, 101}},
    };
    for (const Case& c : cases) {
        const MapWindowPlace p = MapWindowPlaceOf(c.row, 0, c.ownImage, map);
        EXPECT_EQ(p.world, c.row.group) << c.what;
        EXPECT_TRUE(Same(p.area, c.area)) << c.what;
        EXPECT_TRUE(Same(p.clamp, c.clamp)) << c.what;
    }
}

// A dialog view of 400 x 300 screen units over an area inside world 2.
class GmMapWindowView : public testing::Test {
protected:
    void SetUp() override { GmContextCreate(); }
    void TearDown() override { GmContextDestroy(); }
    std::unique_ptr<CMapWindowViewDialog> Dialog(GmMapArea area, GmMapArea clamp, Vector2 size = {400.0f, 300.0f}) {
        const Rect map{0.0f, 0.0f, float(area.x1 - area.x0) * 96.0f, float(area.y1 - area.y0) * 96.0f};
        auto v = std::make_unique<CMapWindowViewDialog>(0, MapWindowPlace{2, area, clamp}, map, true);
        v->size = size;
        return v;
    }
};

TEST_F(GmMapWindowView, ZoomIsClampedAndOutlivesTheWindow) {
    auto v = Dialog({1000, 1000, 3000, 3000}, {0, 0, 6144, 4608});
    for (auto [asked, kept] : {std::pair{0.5f, 1.0f}, std::pair{5.0f, 3.5f}, std::pair{2.0f, 2.0f}}) {
        v->SetZoom(asked);
        EXPECT_EQ(v->GetZoom(), kept) << asked;
    }
    v->SetZoom(1.0f);
    CMapWindow w(0, v.release());
    FrameMouseMsg wheel{};
    wheel.button = 240;
    w.Wheel(wheel);
    EXPECT_EQ(w.view->GetZoom(), 2.0f);
    wheel.button = uint32_t(-120);
    w.Wheel(wheel);
    EXPECT_EQ(w.view->GetZoom(), 1.5f);
    // A new view finds the zoom where the last one left it; a reset context has 1 again.
    auto again = Dialog({1000, 1000, 3000, 3000}, {0, 0, 6144, 4608});
    EXPECT_EQ(again->GetZoom(), 1.5f);
    GmContextReset();
    EXPECT_EQ(again->GetZoom(), 1.0f);
    // The inset keeps zoom 1 whatever the dialog's zoom.
    CMapWindowViewInset inset(0, MapWindowPlace{2, {0, 0, 10, 10}, {0, 0, 10, 10}}, Rect{}, false);
    GmMapSetWindowZoom(3.0f);
    EXPECT_EQ(inset.GetZoom(), 1.0f);
}

TEST_F(GmMapWindowView, CentreStaysInsideTheClampRectangle) {
    auto v = Dialog({0, 0, 1000, 1000}, {0, 0, 2000, 1000});
    struct Case {
        Vector2 asked, kept;
    };
    // Visible 400 x 300: x within [200, 1800], y within [150, 850].
    const Case cases[] = {{{1000.0f, 500.0f}, {1000.0f, 500.0f}}, {{0.0f, 0.0f}, {200.0f, 150.0f}},
                          {{5000.0f, 5000.0f}, {1800.0f, 850.0f}}, {{-1e9f, 600.0f}, {200.0f, 600.0f}}};
    for (const Case& c : cases) {
        v->SetCenter(c.asked, true);
        EXPECT_EQ(v->spring.current.x, c.kept.x);
        EXPECT_EQ(v->spring.current.y, c.kept.y);
    }
    // A clamp narrower than the visible extent keeps the centre at its middle.
    auto narrow = Dialog({0, 0, 300, 200}, {100, 50, 400, 250});
    for (const Vector2 p : {Vector2{0.0f, 0.0f}, Vector2{250.0f, 150.0f}, Vector2{9999.0f, -9999.0f}}) {
        narrow->SetCenter(p, false);
        EXPECT_EQ(narrow->spring.target.x, 250.0f);
        EXPECT_EQ(narrow->spring.target.y, 150.0f);
    }
    // Not immediate: the current centre eases toward the target.
    v->SetCenter({1000.0f, 500.0f}, true);
    v->SetCenter({1200.0f, 500.0f}, false);
    EXPECT_EQ(v->spring.current.x, 1000.0f);
    MathSmoothDamp2(&v->spring, 0.1f);
    EXPECT_GT(v->spring.current.x, 1000.0f);
    EXPECT_LT(v->spring.current.x, 1200.0f);
}

TEST_F(GmMapWindowView, AnEmptyAreaHasOnePointForEveryPosition) {
    const ConstMissionRow row = MapRow(2, {0, 0, 0, 0}, 300, 400);
    const Rect map{-5000.0f, -5000.0f, 5000.0f, 5000.0f};
    CMapWindowViewDialog v(0, MapWindowPlaceOf(row, 0, false, map), map, true);
    v.size = {400.0f, 300.0f};
    EXPECT_TRUE(GmMapAreaIsEmpty(v.area));
    EXPECT_EQ(v.lastKnown.x, 300.0f);
    EXPECT_EQ(v.lastKnown.y, 400.0f);
    for (const Vector2 w : {Vector2{0.0f, 0.0f}, Vector2{-4000.0f, 3000.0f}}) {
        const Vector2 m = v.WorldToMap(w);
        EXPECT_EQ(m.x, 300.0f);
        EXPECT_EQ(m.y, 400.0f);
    }
}

TEST_F(GmMapWindowView, ContentAndWorldPoints) {
    auto v = Dialog({1000, 2000, 1200, 2100}, {0, 0, 6144, 4608});
    v->SetZoom(2.0f); // 200 x 150 map units visible
    v->SetCenter({1100.0f, 2050.0f}, true);
    struct Case {
        Vector2 content, map;
    };
    for (const Case& c : {Case{{0.0f, 0.0f}, {1100.0f, 2050.0f}}, Case{{1.0f, 1.0f}, {1200.0f, 1975.0f}},
                          Case{{-1.0f, -0.5f}, {1000.0f, 2087.5f}}}) {
        const Vector2 m = v->ContentToMap(c.content);
        EXPECT_EQ(m.x, c.map.x);
        EXPECT_EQ(m.y, c.map.y);
    }
    // The map rectangle is {0, 0, 19200, 9600}: map (1000, 2000) is its north-west corner.
    const Vector2 nw = v->MapToWorld({1000.0f, 2000.0f});
    EXPECT_EQ(nw.x, 0.0f);
    EXPECT_EQ(nw.y, 9600.0f);
    EXPECT_FALSE(v->IsInMap(nw)); // maxY is outside
    EXPECT_TRUE(v->IsInMap(v->MapToWorld({1000.0f, 2000.5f})));
    EXPECT_TRUE(v->IsInside({1100.0f, 2050.0f}, 74.0f));
    EXPECT_FALSE(v->IsInside({1100.0f, 2050.0f}, 75.0f));
}

TEST_F(GmMapWindowView, FollowingPausesAfterADrag) {
    struct Case {
        bool observing;
        float hold;
    };
    for (const Case& c : {Case{false, 1.0f}, Case{true, 6.0f}}) {
        CMapWindow w(0, Dialog({0, 0, 4000, 4000}, {0, 0, 4000, 4000}).release());
        w.view->SetCenter({2000.0f, 2000.0f}, true);
        w.lastPlayer = {2000.0f, 2000.0f};
        // Dragging while the player walks east.
        w.dragging = 1;
        Vector2 player{2000.0f, 2000.0f};
        for (int i = 0; i < 5; ++i) {
            player.x += 10.0f;
            w.Follow(0.1f, player, c.observing);
        }
        EXPECT_EQ(w.holdTime, c.hold) << c.observing;
        w.dragging = 0;
        // Far away from the centre and walking on: no re-centring until the hold ends.
        player = {3500.0f, 3500.0f};
        const Vector2 target = w.view->spring.target;
        float held = 0.0f;
        while (w.holdTime > 0.0f && held < 10.0f) {
            player.x += 1.0f;
            w.Follow(0.25f, player, c.observing);
            held += 0.25f;
            if (w.holdTime > 0.0f) {
                EXPECT_EQ(w.view->spring.target.x, target.x) << c.observing << " " << held;
            }
        }
        EXPECT_EQ(held, c.hold) << c.observing;
        player.x += 1.0f;
        w.Follow(0.25f, player, c.observing);
        EXPECT_EQ(w.view->spring.target.x, player.x) << c.observing;
        EXPECT_EQ(w.view->spring.target.y, 3500.0f) << c.observing;
    }
}

TEST_F(GmMapWindowView, ObservingRecentresOnlyWhenThePointLeavesTheMiddle) {
    CMapWindow w(0, Dialog({0, 0, 4000, 4000}, {0, 0, 4000, 4000}).release());
    w.view->SetCenter({2000.0f, 2000.0f}, true);
    // Visible 400 x 300: the margin is 300 / 8 = 37.5, so x must stay inside (1837.5, 2162.5).
    w.Follow(0.0f, {2160.0f, 2000.0f}, true);
    EXPECT_EQ(w.view->spring.target.x, 2000.0f);
    w.Follow(0.0f, {2163.0f, 2000.0f}, true);
    EXPECT_EQ(w.view->spring.target.x, 2163.0f);
}

TEST_F(GmMapWindowView, LeftDragPansTheMapAndRightDragZooms) {
    CMapWindow w(0, Dialog({0, 0, 4000, 4000}, {0, 0, 4000, 4000}).release());
    w.view->SetCenter({2000.0f, 2000.0f}, true);
    w.dragging = 1;
    w.dragLast = {0.0f, 0.0f};
    FrameMouseMsg m{};
    m.pressed = 1u << 0; // left
    m.x = 0.5f;          // a quarter of the 400-unit width to the east
    m.y = -0.5f;         // and a quarter of the 300-unit height down
    w.MouseMove(m);
    // The map follows the pointer: the centre moves the other way.
    EXPECT_EQ(w.view->spring.current.x, 1900.0f);
    EXPECT_EQ(w.view->spring.current.y, 1925.0f);
    m.pressed = 1u << 2; // right: up by 0.5 raises the zoom by 0.125
    m.y = 0.0f;
    w.MouseMove(m);
    EXPECT_EQ(w.view->GetZoom(), 1.125f);
}

// The window's frame in the harness: drops, drag-over and the wedge's control message.
class GmMapWindowFrame : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        GmContextCreate();
    }
    void TearDown() override {
        GmContextDestroy();
        UiHarness::TearDown();
    }
};

TEST_F(GmMapWindowFrame, DropsInsideTheMapRaiseTheWorldPoint) {
    const FrameId f = CreateAt(&MapWindowProc, FrameRect{0, 0, 400, 300}, 0, 41);
    Step(0.016f);
    CMapWindow* w = MapWindowGet(f);
    ASSERT_NE(w, nullptr);
    // No map is current here: the view stands still and nothing is dropped.
    FrameDragMsg d{};
    int32_t accepted = -1;
    d.result = reinterpret_cast<intptr_t>(&accepted);
    FrameMsgSend(f, kFrameMsgDragOver, reinterpret_cast<intptr_t>(&d), 0);
    EXPECT_EQ(accepted, 0);
    FrameMsgSend(f, kFrameMsgDrop, reinterpret_cast<intptr_t>(&d), 0);
    EXPECT_TRUE(NoticesOf(kMapWindowNotifyDrop, f).empty());
    // A map of 100 x 100 units at area {500, 500, 600, 600}, viewed around its centre.
    CMapWindowView* v = w->view;
    v->area = v->clamp = GmMapArea{500, 500, 600, 600};
    v->mapRect = Rect{0.0f, 0.0f, 9600.0f, 9600.0f};
    v->hasMapRect = true;
    v->size = {400.0f, 300.0f};
    v->spring.current = {550.0f, 550.0f};
    struct Case {
        float x, y;
        uint32_t kind;
        int32_t accepted;
        bool dropped;
        Vector2 world;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0, 1, true, {4800.0f, 4800.0f}},
        {0.2f, 0.2f, 0, 1, true, {(590.0f - 500.0f) * 96.0f, 9600.0f - (520.0f - 500.0f) * 96.0f}},
        {1.0f, 0.0f, 0, 0, false, {}},  // 200 units east: outside the map
        {0.0f, 0.5f, 0, 0, false, {}},  // 75 units north
        {0.0f, 0.0f, 5, 0, true, {4800.0f, 4800.0f}}, // an item over the map: not accepted, but dropped
    };
    for (const Case& c : cases) {
        d.x = c.x;
        d.y = c.y;
        d.kind = c.kind;
        accepted = -1;
        FrameMsgSend(f, kFrameMsgDragOver, reinterpret_cast<intptr_t>(&d), 0);
        EXPECT_EQ(accepted, c.accepted) << c.x;
        const size_t before = NoticesOf(kMapWindowNotifyDrop, f).size();
        FrameMsgSend(f, kFrameMsgDrop, reinterpret_cast<intptr_t>(&d), 0);
        const auto notes = NoticesOf(kMapWindowNotifyDrop, f);
        ASSERT_EQ(notes.size(), before + (c.dropped ? 1 : 0)) << c.x;
        if (c.dropped) {
            const auto* p = reinterpret_cast<const Vector2*>(notes.back().wparam);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->x, c.world.x) << c.x;
            EXPECT_EQ(p->y, c.world.y) << c.x;
        }
    }
    // Control message 70 names the wedge's target.
    const float target[2] = {12.0f, 34.0f};
    FrameSend(f, kMapWindowCtlPointer, reinterpret_cast<intptr_t>(target), 0);
    EXPECT_EQ(w->pointerTarget.x, 12.0f);
    EXPECT_EQ(w->pointerTarget.y, 34.0f);
    Step(0.016f);
    FrameDestroy(f);
    EXPECT_EQ(MapWindowGet(f), nullptr);
}

} // namespace

} // namespace uiworldmap_gm_map_window_test
