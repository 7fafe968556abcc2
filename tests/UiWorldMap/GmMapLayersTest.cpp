// The map window's layers on the UI harness's stub device, over a dialog view of an area of
// world 2 and the character and mission services' records set by the tests: marker atlases and
// their rebuilding, explored and unexplored markers, flags near markers and flag requests, the
// observer dots and following, and the image layer's surround.
#include "tests/UiWorldMap/UiWorldMapSupport.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/UiHarness.h"

#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/SvcTest.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/Game/GmApi.h"
#include "Ui/WorldMap/GmMapWindowLayers.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace worldmaptest;

namespace {

constexpr GmMapArea kArea{1000, 1000, 3000, 3000};

class GmMapLayersTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        if (!CharCliCtx()) {
            PropSet(PropSlotCharacter, CharCliContextCreate());
            m_ownCharacter = true;
        }
        if (!MsCliCtx()) {
            PropSet(PropSlotMission, MissionCliContextCreate());
            m_ownMission = true;
        }
        GmContextCreate();
        // The current map's rectangle: 2000 x 2000 map units, world y up from 0.
        const Rect map{0.0f, 0.0f, 2000.0f * 96.0f, 2000.0f * 96.0f};
        view = std::make_unique<CMapWindowViewDialog>(parent, MapWindowPlace{2, kArea, kArea}, map, true);
        view->size = {400.0f, 300.0f};
        view->SetCenter({2000.0f, 2000.0f}, true);
    }
    void TearDown() override {
        view.reset();
        GmContextDestroy();
        if (m_ownMission) {
            MissionCliContextDestroy(PropGet(PropSlotMission));
            PropSet(PropSlotMission, nullptr);
        }
        if (m_ownCharacter) {
            CharCliContextDestroy(PropGet(PropSlotCharacter));
            PropSet(PropSlotCharacter, nullptr);
        }
        UiHarness::TearDown();
    }
    // A marker at a map point of the area (world units through the map rectangle).
    static void PutMarker(uint32_t id, Vector2 map, uint32_t flags, uint32_t icon = 0, const wchar_t* text = L"") {
        auto& markers = CharCliCtx()->markers;
        if (markers.size() <= id) markers.resize(id + 1);
        const Vector2 w = GmMapMapToWorldIn(kArea, {0.0f, 0.0f, 192000.0f, 192000.0f}, map);
        markers[id] = CharCliMarker{id, SvcPathPos{w.x, w.y, 0, 0}, 0, flags, icon, text};
    }
    // An explored grid of 128 x 128 cells of the world, with the listed cells explored.
    static void Explore(std::initializer_list<std::pair<uint32_t, uint32_t>> cells) {
        auto& e = CharCliCtx()->exploredMap;
        e.width = 128;
        e.height = 128;
        e.bits.assign(128 * 128 / 32, 0);
        for (auto [x, y] : cells) e.bits[(y * 128 + x) / 32] |= 1u << ((y * 128 + x) % 32);
    }
    std::unique_ptr<CMapWindowViewDialog> view;
    bool m_ownCharacter = false, m_ownMission = false;
};

TEST_F(GmMapLayersTest, SeventeenthMarkerOpensASecondAtlasAndZoomRebuildsOnlyQuads) {
    for (uint32_t id = 1; id <= 16; ++id) PutMarker(id, {1000.0f + 10.0f * float(id), 1500.0f}, 1);
    CMapMarkerLayer layer(view.get());
    EXPECT_EQ(layer.atlases.size(), 1u);
    layer.Update(0.0f);
    EXPECT_EQ(layer.modelBuilds, 1u);
    EXPECT_EQ(GrModelFromHandle(layer.markerModel)->parts.Count(), 1u);
    layer.Update(0.0f); // steady: nothing is rebuilt
    EXPECT_EQ(layer.quadBuilds, 1u);
    EXPECT_EQ(layer.modelBuilds, 1u);

    PutMarker(17, {1200.0f, 1500.0f}, 1);
    layer.OnNotify(kUiCharMarker, 17);
    EXPECT_EQ(layer.atlases.size(), 2u);
    EXPECT_EQ(layer.slots[17].cell, 16u);
    layer.Update(0.0f);
    EXPECT_EQ(layer.modelBuilds, 2u);
    EXPECT_EQ(layer.quadBuilds, 2u); // only the new atlas lost its geometry
    EXPECT_EQ(GrModelFromHandle(layer.markerModel)->parts.Count(), 2u);

    view->SetZoom(2.0f);
    layer.OnZoomChanged();
    for (const auto& a : layer.atlases) EXPECT_EQ(a.geometry, HGrGeoset::None);
    layer.Update(0.0f);
    EXPECT_EQ(layer.quadBuilds, 4u);
    EXPECT_EQ(layer.modelBuilds, 2u); // parts replaced in place
}

TEST_F(GmMapLayersTest, MarkersOutsideTheExploredAreaShowOnlyWithTheirFlag) {
    Explore({{33, 33}}); // cells of 32 map units over the whole world
    struct Case {
        uint32_t id;
        Vector2 map;
        uint32_t flags, shown;
    };
    const Case cases[] = {
        {1, {1000.0f + 2.5f * 32.0f, 1000.0f + 2.5f * 32.0f}, 0, 1}, // an explored cell
        {2, {1000.0f + 5.5f * 32.0f, 1000.0f + 2.5f * 32.0f}, 0, 0}, // unexplored
        {3, {1000.0f + 5.5f * 32.0f, 1000.0f + 2.5f * 32.0f}, 1, 1}, // unexplored, flagged
        {4, {-50000.0f, 1000.0f}, 0, 0},                            // beyond the grid: unexplored
    };
    for (const Case& c : cases) PutMarker(c.id, c.map, c.flags);
    CMapMarkerLayer layer(view.get());
    for (const Case& c : cases) EXPECT_EQ(layer.slots[c.id].shown, c.shown) << c.id;
    // A record that disappears keeps its cell and hides.
    CharCliCtx()->markers[1] = CharCliMarker{};
    layer.OnNotify(kUiCharMarker, 1);
    EXPECT_EQ(layer.slots[1].id, 1u);
    EXPECT_EQ(layer.slots[1].cell, 0u);
    EXPECT_EQ(layer.slots[1].shown, 0u);
    layer.Update(0.0f); // its quad stays, at (0, 0)
    EXPECT_EQ(layer.cellCount, 4u);
}

TEST_F(GmMapLayersTest, PointerPicksTheNearestShownMarkerWithinThirteenUnits) {
    Explore({});
    // The view's centre (2000, 2000) is content point (0, 0); 400 x 300 units at zoom 1.
    PutMarker(1, {2010.0f, 2000.0f}, 1, 0, L"Old well");
    PutMarker(2, {2005.0f, 2000.0f}, 0, 0, L"Hidden"); // nearer, but not shown
    PutMarker(3, {2100.0f, 2000.0f}, 1, 0, L"");
    CMapMarkerLayer layer(view.get());
    struct Case {
        Vector2 content;
        uint32_t picked;
    };
    const Case cases[] = {{{0.0f, 0.0f}, 1}, {{0.5f, 0.0f}, 3}, {{-0.1f, 0.0f}, 0}, {{0.0f, 0.1f}, 0}};
    for (const Case& c : cases) EXPECT_EQ(layer.Pick(c.content), c.picked) << c.content.x << " " << c.content.y;
    FrameMouseMsg m{0, 0, 0.0f, 0.0f, 1, 0, 0};
    layer.OnMouseMove(m);
    EXPECT_EQ(layer.hovered, 1u);
    EXPECT_EQ(layer.OnMouseDown(m), 1u); // a marker takes the click
    m.x = 0.5f;                          // a marker without a text: no tooltip
    layer.OnMouseMove(m);
    EXPECT_EQ(layer.hovered, 0u);
    m.x = -0.5f;
    EXPECT_EQ(layer.OnMouseDown(m), 0u);
}

TEST_F(GmMapLayersTest, FlagsNearAVisibleMarkerUseTheLowerHalf) {
    PutMarker(1, {1500.0f, 1500.0f}, 1);
    PutMarker(2, {2500.0f, 2500.0f}, 0); // not explored: does not count
    Explore({});
    const Rect map{0.0f, 0.0f, 192000.0f, 192000.0f};
    const Vector2 m1 = GmMapMapToWorldIn(kArea, map, {1500.0f, 1500.0f});
    const Vector2 m2 = GmMapMapToWorldIn(kArea, map, {2500.0f, 2500.0f});
    CMapFlagLayer layer(view.get());
    struct Case {
        Vector2 at;
        uint32_t alternate;
    };
    const Case cases[] = {{{m1.x + 383.0f, m1.y}, 1}, {{m1.x, m1.y - 383.0f}, 1}, {{m1.x + 384.0f, m1.y}, 0},
                          {{m2.x + 10.0f, m2.y}, 0}};
    for (const Case& c : cases) {
        const SvcPathPos p{c.at.x, c.at.y, 0, 0};
        layer.OnNotify(kUiCharTargetPosition, intptr_t(&p));
        EXPECT_EQ(layer.slots[0].alternate, c.alternate) << c.at.x << " " << c.at.y;
        EXPECT_NE(GrModelFromHandle(layer.slots[0].model)->parts[0].visible, 0u);
    }
    const SvcPathPos unset{INFINITY, INFINITY, 0, 0};
    layer.OnNotify(kUiCharTargetPosition, intptr_t(&unset));
    EXPECT_EQ(GrModelFromHandle(layer.slots[0].model)->parts[0].visible, 0u);
    float v[4][6];
    GmMapFlagQuad(2, 1, v);
    EXPECT_FLOAT_EQ(v[0][4], 0.5f);
    EXPECT_FLOAT_EQ(v[3][4], 0.75f);
    EXPECT_FLOAT_EQ(v[0][5], 0.5f);
    EXPECT_FLOAT_EQ(v[3][5], 1.0f);
}

std::vector<std::vector<uint32_t>>& Sent() {
    static std::vector<std::vector<uint32_t>> s;
    return s;
}
int RecordSend(uint32_t size, const void* record) {
    const auto* w = static_cast<const uint32_t*>(record);
    Sent().emplace_back(w, w + size / 4);
    return 1;
}
// An observer's click on a marker asks the server to watch it (request 73, the id in one byte)
// and leaves the focus to the server's answer; a player's click sends nothing, and a marker id
// that does not fit the byte is logged and not asked for.
TEST_F(GmMapLayersTest, AnObserversClickOnAMarkerAsksTheServerToWatchIt) {
    Explore({});
    PutMarker(7, {2000.0f, 2000.0f}, 1, 0, L"Bell tower");
    PutMarker(300, {2100.0f, 2000.0f}, 1, 0, L"Far gate");
    SvcTestSetSendHook(&RecordSend);
    CMapMarkerLayer layer(view.get());
    struct Case {
        bool observing;
        float x;            // content point of the click (the view's centre is 0)
        uint32_t asked;     // the marker of the request, 0 for none
        const wchar_t* log; // the logged line, when one is
    };
    const Case cases[] = {
        {true, 0.0f, 7, nullptr},
        {false, 0.0f, 0, nullptr},
        {true, 0.5f, 0, L"marker id does not fit"},
    };
    for (const Case& c : cases) {
        Sent().clear();
        MsCliCtx()->playFlags = c.observing ? uint32_t(kMsCliPlayObserving) : 0u;
        const size_t logged = c.log ? HvLogLines::Count(c.log) : 0;
        FrameMouseMsg m{0, 0, c.x, 0.0f, 1, 0, 0};
        EXPECT_EQ(layer.OnMouseDown(m), 1u) << c.x;
        if (c.asked) {
            ASSERT_EQ(Sent().size(), 1u) << c.x;
            EXPECT_EQ(Sent()[0][0] & 0x7FFF, 73u);
            EXPECT_EQ(Sent()[0][1], c.asked);
        } else {
            EXPECT_TRUE(Sent().empty()) << c.observing << " " << c.x;
        }
        if (c.log) {
            EXPECT_EQ(HvLogLines::Count(c.log), logged + 1);
        }
        // The focus waits for the server's answer.
        EXPECT_EQ(CharCliCtx()->observerState.focusMarker, 0u) << c.x;
    }
    MsCliCtx()->playFlags = 0;
    SvcTestSetSendHook(nullptr);
}

TEST(GmMapAgentLayer, DotsByKind) {
    struct Case {
        uint32_t kind;
        Color32 colour;
        float u0;
    };
    const Case cases[] = {{0, 0xFF80C040u, 0.0f}, {1, 0xFF406020u, 0.0f}, {2, 0xFF80C040u, 0.5f},
                          {3, 0xFF406020u, 0.5f}};
    for (const Case& c : cases) {
        GmMapDotVertex v[4];
        GmMapDot(0xFF80C040u, c.kind, {100.0f, -200.0f}, 2.0f, v);
        EXPECT_EQ(v[0].colour, c.colour) << c.kind;
        EXPECT_FLOAT_EQ(v[0].u, c.u0) << c.kind;
        EXPECT_FLOAT_EQ(v[3].u, c.u0 + 0.5f) << c.kind;
        EXPECT_FLOAT_EQ(v[0].x, 96.5f) << c.kind;
        EXPECT_FLOAT_EQ(v[3].y, -203.5f) << c.kind;
        EXPECT_FLOAT_EQ(v[3].v, 0.484375f) << c.kind;
    }
}

TEST_F(GmMapLayersTest, AClickedAgentSuppressesTheNextRecentring) {
    CMapAgentLayer layer(view.get());
    layer.Update(0.0f); // no agents: an empty dynaset
    EXPECT_EQ(layer.agents.Count(), 0u);
    view->SetCenter({1500.0f, 1500.0f}, true);
    view->lastKnown = {2500.0f, 2500.0f};
    layer.holdFollow = 1; // as after a click on an agent
    layer.OnNotify(kAvNotifyControlled, 0);
    EXPECT_EQ(layer.holdFollow, 0u);
    EXPECT_FLOAT_EQ(view->spring.target.x, 1500.0f);
    layer.OnNotify(kAvNotifyControlled, 0);
    EXPECT_FLOAT_EQ(view->spring.target.x, 2500.0f);
}

TEST_F(GmMapLayersTest, WorldLayerFollowsTheQuestNotifications) {
    MsCliCtx()->instanceType = 0;
    CMapWorldLayer layer(view.get());
    EXPECT_EQ(layer.mapView.markerQuest, -1);
    EXPECT_EQ(layer.mapView.trailShown, 0u); // instance type 0
    const Vector2 w = view->MapToWorld({1500.0f, 1600.0f});
    const CharCliQuestNote note{7, SvcPathPos{w.x, w.y, 0, 0}, 0, 0};
    layer.OnNotify(kUiCharQuestSet, intptr_t(&note));
    EXPECT_EQ(layer.mapView.markerQuest, 7);
    EXPECT_FALSE(GmMapPointIsSet(layer.mapView.markerA.position));
    EXPECT_NEAR(layer.mapView.markerB.position.x, 1500.0f, 0.01f);
    EXPECT_NEAR(layer.mapView.markerB.position.y, 1600.0f, 0.01f);
    const uint32_t other = 8, same = 7;
    layer.OnNotify(kUiCharQuestRemoved, intptr_t(&other));
    EXPECT_EQ(layer.mapView.markerQuest, 7);
    layer.OnNotify(kUiCharQuestRemoved, intptr_t(&same));
    EXPECT_EQ(layer.mapView.markerQuest, -1);
    EXPECT_FALSE(GmMapPointIsSet(layer.mapView.markerB.position));
    layer.Update(0.016f);
    EXPECT_FLOAT_EQ(layer.mapView.cameraRect.left, 1800.0f); // centre 2000, 400 units wide
}

TEST_F(GmMapLayersTest, ImageLayerRebuildsItsSurroundOnlyWhenTheViewLeavesIt) {
    CMapImageLayer layer(view.get()); // no current map: no picture, still a surround
    EXPECT_EQ(layer.grid, HGrModel::None);
    layer.Update(0.0f);
    EXPECT_EQ(layer.borderBuilds, 1u);
    EXPECT_NE(layer.border, HGrModel::None);
    layer.Update(0.0f);
    EXPECT_EQ(layer.borderBuilds, 1u);
    view->SetCenter({2600.0f, 2600.0f}, true);
    layer.Update(0.0f);
    EXPECT_EQ(layer.borderBuilds, 2u);
    layer.Draw(); // nothing without a picture
}

} // namespace
