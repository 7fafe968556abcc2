// The world map's shared helpers: area rectangles, the conversions between world and map
// units, location points, the spring, location availability, allegiances, ports and the map
// window's zoom kept in the game-view context.
#include "tests/UiWorldMap/UiWorldMapSupport.h"

#include "Ui/Game/GmApi.h"
#include "Ui/UiSpring.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace worldmaptest;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

ConstMissionRow RowWithAreas(GmMapArea a, GmMapArea b) {
    ConstMissionRow r{};
    const uint32_t wa[4] = {a.x0, a.y0, a.x1, a.y1}, wb[4] = {b.x0, b.y0, b.x1, b.y1};
    for (int i = 0; i < 4; ++i) r.rect1[i] = wa[i], r.rect2[i] = wb[i];
    return r;
}

bool SameArea(const GmMapArea& a, const GmMapArea& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

TEST(GmMapHelpers, AreaRectangleByInstanceType) {
    const GmMapArea A{10, 20, 30, 40}, B{1, 2, 3, 4}, Z{0, 0, 0, 0}, Bx{0, 0, 0, 7};
    struct Case {
        GmMapArea a, b;
        uint32_t instance;
        GmMapArea want;
    };
    const Case cases[] = {
        {A, B, 0, A}, {A, B, 1, B}, {A, Z, 1, A}, {Z, B, 0, B},
        {Z, Z, 0, Z}, {Z, Z, 2, Z}, {A, Bx, 2, Bx}, // one non-zero word makes B count
    };
    for (const Case& c : cases)
        EXPECT_TRUE(SameArea(GmMapGetAreaRectOf(RowWithAreas(c.a, c.b), c.instance), c.want))
            << c.a.x0 << " " << c.b.y1 << " " << c.instance;
}

TEST(GmMapHelpers, WorldToMapAndBack) {
    const Rect map{-9600.0f, -4800.0f, 9600.0f, 4800.0f}; // 200 x 100 map units
    const GmMapArea area{1000, 2000, 1200, 2100};
    struct Case {
        Vector2 world, want;
    };
    const Case cases[] = {
        {{-9600.0f, 4800.0f}, {1000.0f, 2000.0f}}, // the map's north-west corner
        {{9600.0f, -4800.0f}, {1200.0f, 2100.0f}},
        {{0.0f, 0.0f}, {1100.0f, 2050.0f}},
        {{48.0f, 96.0f}, {1100.5f, 2049.0f}}, // y grows southwards
    };
    for (const Case& c : cases) {
        const Vector2 m = GmMapWorldToMapIn(area, map, c.world);
        EXPECT_FLOAT_EQ(m.x, c.want.x);
        EXPECT_FLOAT_EQ(m.y, c.want.y);
        const Vector2 w = GmMapMapToWorldIn(area, map, m);
        EXPECT_FLOAT_EQ(w.x, c.world.x);
        EXPECT_FLOAT_EQ(w.y, c.world.y);
    }
}

TEST(GmMapHelpers, AnEmptyAreaPutsEveryPositionAtItsCorner) {
    const Rect map{-9600.0f, -4800.0f, 9600.0f, 4800.0f};
    for (const GmMapArea& area : {GmMapArea{300, 400, 300, 400}, GmMapArea{300, 400, 500, 400},
                                  GmMapArea{300, 400, 200, 900}})
        for (const Vector2 p : {Vector2{0.0f, 0.0f}, Vector2{-9600.0f, 4800.0f}, Vector2{1e6f, -1e6f}}) {
            const Vector2 m = GmMapWorldToMapIn(area, map, p);
            EXPECT_EQ(m.x, 300.0f);
            EXPECT_EQ(m.y, 400.0f);
            // The form that reads the map rectangle returns before asking for it.
            const Vector2 n = GmMapWorldToMap(area, p);
            EXPECT_EQ(n.x, 300.0f);
            EXPECT_EQ(n.y, 400.0f);
        }
}

TEST(GmMapHelpers, SpringStepsEachComponentAsTheOneDimensionalSpring) {
    // The step as written, in f32.
    const auto step = [](float T, float& pos, float target, float& vel, float dt) {
        const float omega = 2.0f / T;
        const float x = omega * dt;
        const float k = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
        const float change = pos - target;
        const float temp = (vel + omega * change) * dt;
        pos = target + (change + temp) * k;
        vel = (vel - omega * temp) * k;
    };
    GmMapSpring s{1.0f, {0.0f, 100.0f}, {300.0f, -50.0f}, {0.0f, 0.0f}};
    float px = 0.0f, py = 100.0f, vx = 0.0f, vy = 0.0f;
    for (float dt : {0.016f, 0.016f, 0.1f, 0.5f, 0.033f, 2.0f}) {
        MathSmoothDamp2(&s, dt);
        step(1.0f, px, 300.0f, vx, dt);
        step(1.0f, py, -50.0f, vy, dt);
        EXPECT_EQ(s.current.x, px);
        EXPECT_EQ(s.current.y, py);
        EXPECT_EQ(s.velocity.x, vx);
        EXPECT_EQ(s.velocity.y, vy);
        EXPECT_EQ(s.target.x, 300.0f); // the target is left alone
    }
    for (int i = 0; i < 600; ++i) MathSmoothDamp2(&s, 1.0f / 60.0f);
    EXPECT_NEAR(s.current.x, 300.0f, 0.01f);
    EXPECT_NEAR(s.current.y, -50.0f, 0.01f);
}

class GmMapHelpersServices : public ServicesFixture {};

TEST_F(GmMapHelpersServices, AreaRectangleOfAMapReadsTheInstanceType) {
    Rows()[700] = RowWithAreas({10, 20, 30, 40}, {1, 2, 3, 4});
    ms->instanceType = 0;
    EXPECT_EQ(GmMapGetAreaRect(700).x0, 10u);
    ms->instanceType = 1;
    EXPECT_EQ(GmMapGetAreaRect(700).x0, 1u);
    EXPECT_TRUE(GmMapAreaIsZero(GmMapGetAreaRect(877)));
}

TEST_F(GmMapHelpersServices, LocationOfAMap) {
    ms->mapId = 8; // world 2
    ms->instanceType = 0;
    const GmMapArea current = GmMapGetAreaRect(8);
    ASSERT_FALSE(GmMapAreaIsEmpty(current));
    // Map 700: no location point, an area rectangle with odd sums (unsigned halving).
    ConstMissionRow& centred = Own(700, 8);
    centred.markX = centred.markY = 0;
    const uint32_t area[4] = {101, 200, 302, 401};
    for (int i = 0; i < 4; ++i) centred.rect1[i] = area[i];
    ConstMissionRow& nowhere = Own(701, 8);
    nowhere.markX = nowhere.markY = 0;
    for (uint32_t& w : nowhere.rect1) w = 0;
    ConstMissionRow& xOnly = Own(702, 8);
    xOnly.markX = 77;
    xOnly.markY = 0;
    struct Case {
        uint32_t map;
        Vector2 want;
    };
    const Case cases[] = {
        {13, {5954.0f, 2466.0f - 35.0f}}, // world 2: its point, raised by 35
        {8, {3828.0f, 2938.0f - 35.0f}},
        {700, {201.0f, 300.0f}},
        {702, {77.0f, -35.0f}},           // one word is enough; y stays a float
        {701, {kInf, kInf}},
        {0, {kInf, kInf}},                // world 6
        {877, {kInf, kInf}},              // no map
        {5000, {kInf, kInf}},             // not a map (logged)
    };
    for (const Case& c : cases) {
        const Vector2 p = GmMapGetLocation(current, c.map);
        EXPECT_EQ(p.x, c.want.x) << c.map;
        EXPECT_EQ(p.y, c.want.y) << c.map;
        EXPECT_EQ(GmMapPointIsSet(p), c.want.x != kInf) << c.map;
    }
    // An empty current area places nothing.
    EXPECT_FALSE(GmMapPointIsSet(GmMapGetLocation(GmMapArea{5, 5, 5, 9}, 13)));
}

TEST_F(GmMapHelpersServices, OwnImageWhenObservingOrAFlaggedInstanceMapWithAnImage) {
    ConstMissionRow& own = Own(700, 8);
    own.image = 4444;
    own.flags |= kGmMapFlagOwnImage;
    // MissionCliGetMapFlags reads the table's row of the current map: map 857 has 0x40000.
    struct Case {
        uint32_t map, instance, observing, want;
    };
    const Case cases[] = {
        {857, 1, 0, 0}, // flagged, but no image of its own
        {8, 1, 0, 0},
        {8, 0, 1, 1},   // observing
        {877, 0, 1, 1},
    };
    for (const Case& c : cases) {
        ms->mapId = c.map;
        ms->instanceType = c.instance;
        ms->playFlags = c.observing ? 0x10 : 0;
        EXPECT_EQ(GmMapUsesOwnImage(), c.want) << c.map;
    }
    // A row with an image on a map whose flags carry 0x40000 (857's, through the service).
    Own(857, 857).image = 4444;
    ms->mapId = 857;
    ms->playFlags = 0;
    ms->instanceType = 1;
    EXPECT_EQ(GmMapUsesOwnImage(), 1u);
    ms->instanceType = 0;
    EXPECT_EQ(GmMapUsesOwnImage(), 0u);
}

TEST_F(GmMapHelpersServices, QuestMapComesFromTheActiveQuestMarker) {
    EXPECT_EQ(GmMapGetQuestMapId(), 877u);
    SetQuestMap(13);
    EXPECT_EQ(GmMapGetQuestMapId(), 13u);
    ch->questLog.back().mapId = 9000; // server data beyond the table
    EXPECT_EQ(GmMapGetQuestMapId(), 877u);
}

TEST_F(GmMapHelpersServices, AvailabilityByKindKnowledgeAndFlags) {
    // Rows of each kind by type: 2 A, 14 B, 17 C, anything else D.
    const auto make = [this](uint32_t map, uint32_t type, uint32_t flags, bool placed) {
        ConstMissionRow& r = Own(map, 8);
        r.type = type;
        r.flags = flags;
        if (!placed) r.markX = r.markY = 0;
    };
    make(700, 2, 0, true);
    make(701, 14, 0, true);
    make(702, 17, 0, true);
    make(703, 19, 0, true);
    make(704, 19, kGmMapFlagHidden, true);
    make(705, 19, 0, false);
    make(706, 2, 0, false);                         // kind A needs no point
    make(707, 19, kGmMapFlagPort, true);            // met without the bit
    make(708, 19, kGmMapFlagRedirect, true);        // redirects to 703
    Rows()[708].returnMap = 703;
    make(709, 19, kGmMapFlagRedirect, true);        // redirect to no map: ignored (logged)
    Rows()[709].returnMap = 877;
    make(710, 18, 0, false);
    struct Case {
        uint32_t map;
        CharCliBitSet known;
        uint32_t quest, want;
    };
    const CharCliBitSet all = Bits({700, 701, 702, 703, 704, 705, 706, 709, 710});
    const Case cases[] = {
        {700, all, 877, 4},  {700, {}, 877, 0},    {700, {}, 700, 4},
        {701, all, 701, 0},  {702, all, 877, 2},   {702, {}, 702, 0},
        {703, all, 877, 7},  {703, {}, 877, 0},    {703, {}, 703, 4},
        {704, all, 877, 0},  {704, all, 704, 4},   {705, all, 877, 0},
        {706, all, 877, 4},  {707, {}, 877, 7},    {708, Bits({703}), 877, 7},
        {708, Bits({708}), 877, 0}, {709, all, 877, 7}, {710, all, 877, 0},
        {877, all, 877, 0},  {9999, all, 877, 0},
    };
    for (const Case& c : cases) {
        ch->mapBits[4] = c.known;
        ch->questLog.clear();
        ch->activeQuest = 0;
        if (c.quest != 877) SetQuestMap(c.quest);
        EXPECT_EQ(GmMapGetAvailability(c.map), c.want) << c.map << " quest " << c.quest;
    }
}

TEST_F(GmMapHelpersServices, AllegianceAndItsColour) {
    ConstMissionRow& t = Own(700, 8); // world 2, word 11 = 4
    t.holding = 50;
    ConstMissionRow& other = Own(701, 12); // world 1
    other.word11 = 0;
    struct Case {
        uint32_t map, held, want;
    };
    const Case cases[] = {
        {2, 0, 0},  {13, 0, 1},  {8, 0, 4},   // fixed sides; no threshold
        {700, 49, 1}, {700, 50, 0}, {700, 0, 1},
        {701, 0, 4}, {877, 0, 4}, {9000, 0, 4},
    };
    for (const Case& c : cases) {
        gu->heldMapValue = c.held;
        EXPECT_EQ(GmMapGetAllegiance(c.map), c.want) << c.map << " " << c.held;
    }
    EXPECT_EQ(GmMapAllegianceColor(0), 1u);
    EXPECT_EQ(GmMapAllegianceColor(1), 2u);
    EXPECT_EQ(GmMapAllegianceColor(4), 5u);
    EXPECT_EQ(GmMapAllegianceColor(7), 5u);
}

TEST_F(GmMapHelpersServices, PortsByContentKnowledgeAndTheSeaWorld) {
    // Ports 0 to 3 are maps 248, 55, 194 and 449; entries 4 and 5 have none.
    struct Case {
        uint32_t mask;
        CharCliBitSet known;
        std::vector<uint32_t> want;
    };
    const Case cases[] = {
        {0x3E, Bits({248, 55, 194, 449}), {449, 194, 55, 248}}, // from entry 5 down, then entry 0
        {0x04, Bits({55, 194}), {194, 248}},
        {0x02, Bits({194}), {}},                                   // nothing known: not even entry 0
        {0x01, Bits({248, 55}), {}},                               // bit 0 is entry 0's own
        {0x30, Bits({248, 55}), {}},                               // entries 4 and 5 have no map
        {0x04, Bits({194, 857}), {194, 248}},                      // 857 lies in another world
    };
    Array<uint32_t> out;
    for (const Case& c : cases) {
        ms->maskA = c.mask;
        ms->maskC = 0;
        ch->mapBits[4] = c.known;
        out.Add(1234); // emptied first
        GmMapListPorts(2, &out);
        ASSERT_EQ(out.Count(), c.want.size()) << c.mask;
        for (uint32_t i = 0; i < out.Count(); ++i) EXPECT_EQ(out[i], c.want[i]) << c.mask;
    }
    // Map 857 joins when a listed port lies in its world.
    Own(194, 194).group = ConstMissionGet(857)->group;
    ms->maskA = 0x04;
    ch->mapBits[4] = Bits({194, 857});
    GmMapListPorts(2, &out);
    ASSERT_EQ(out.Count(), 3u);
    EXPECT_EQ(out[2], 857u);
    // Observing: none.
    ms->playFlags = 0x10;
    GmMapListPorts(2, &out);
    EXPECT_EQ(out.Count(), 0u);
}

TEST(GmMapHelpers, WindowZoomIsClampedAndKeptUntilTheContextResets) {
    GmContextCreate();
    struct Case {
        float asked, kept;
    };
    const Case cases[] = {{0.5f, 1.0f}, {5.0f, 3.5f}, {2.25f, 2.25f}, {1.0f, 1.0f},
                          {3.5f, 3.5f}, {-kInf, 1.0f}, {kInf, 3.5f}, {std::nanf(""), 1.0f}};
    for (const Case& c : cases) {
        GmMapSetWindowZoom(c.asked);
        EXPECT_EQ(GmMapGetWindowZoom(), c.kept) << c.asked;
    }
    GmMapSetWindowZoom(2.0f);
    GmContextReset();
    EXPECT_EQ(GmMapGetWindowZoom(), 1.0f);
    GmContextDestroy();
    EXPECT_EQ(GmMapGetWindowZoom(), 1.0f);
    GmMapSetWindowZoom(3.0f); // no context: nothing happens
}

} // namespace
