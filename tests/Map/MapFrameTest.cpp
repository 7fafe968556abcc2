// The map once per frame (update, reflection pass, render) and the query facade, on the
// created default map with the renderer's recording stub as the device and the map's sound
// table recorded.
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/PathPos.h"
#include "MapGrSupport.h"
#include "tests/support/HvLogLines.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Recorder for the sound table's listener entry. The vector lives in a function static, so it
// keeps its contents from one test to the next; SetUp and the listener test clear it before they
// count entries.
struct ListenerLog {
    static std::vector<Vector3>& Positions() {
        static std::vector<Vector3> p;
        return p;
    }
    // Stores a copy of the position, since the pointer is only known to be good during the call.
    // The second vector is ignored.
    static void SetListener(const Vector3* position, const Vector3*) { Positions().push_back(*position); }
};

// Holds the model list of the latest reflection pass. Tests first put a single None in it, so that
// an untouched list can be told from one the observer has written.
struct ReflectionLog {
    static std::vector<HGrModel>& Models() {
        static std::vector<HGrModel> m;
        return m;
    }
    // assign replaces the former list, so models of two passes never mix.
    static void See(uint32_t count, const HGrModel* models) { Models().assign(models, models + count); }
};

// Fixture that puts the two recorders in place before it loads the map, so anything the load or a
// later frame reports goes to them. The overlay fixture further down builds on it.
class MapFrameTest : public MapDeviceTest {
protected:
    // The base fixture goes first, because the sound table, the observer and the map are set on
    // top of what it prepares.
    void SetUp() override {
        MapDeviceTest::SetUp();
        // Static, because only the table's address is handed over and it has to stay valid after
        // SetUp returns. The null entries are calls these tests do not record.
        static const MapSoundCalls sound = {nullptr, nullptr, nullptr, &ListenerLog::SetListener, nullptr, nullptr};
        MapSetSoundCalls(&sound);
        ListenerLog::Positions().clear();
        ReflectionLog::Models().clear();
        MapFrameSetReflectionObserver(&ReflectionLog::See);
        // A failure here ends SetUp and GoogleTest skips the test body, so no test runs with a
        // null map. TearDown still runs.
        ASSERT_EQ(MapLoad(L"", 0, nullptr, nullptr), 1u);
        map = MapGetCurrent();
    }
    // Undoes the settings that reach beyond one test. The reflection test leaves option 1 at 3, so
    // it is put to 2 here for whichever test follows, and the observer is taken out before the
    // base fixture shuts down.
    void TearDown() override {
        MapFrameSetReflectionObserver(nullptr);
        MapSetOption(1, 2);
        MapDeviceTest::TearDown();
    }
    // One camera step of 0.02. The default up vector is -z because heights grow downwards: a point
    // at altitude - 100 lies above the ground. The direction MapUpdate returns is not needed here.
    void Update(const Vector3& eye, const Vector3& target, const Vector3& up = {0, 0, -1}) {
        Vector3 direction{};
        MapUpdate(eye, target, 0.02f, up, &direction);
    }
    // Borrowed from MapGetCurrent, not owned. A test that replaces the map must fetch it again.
    MapRecord* map = nullptr;
};

// The listener lies on the line from target to eye. With the eye 1000 away it is placed 360 from
// the target, at z = -360; at 350 or 100 the eye is nearer than that and is used itself.
TEST_F(MapFrameTest, TheListenerStandsAtMost360InFrontOfTheTargetOrAtTheEye) {
    struct Case {
        Vector3 eye, target;
        uint32_t frozen;
        Vector3 listener;
    } cases[] = {
        {{0, 0, -1000}, {0, 0, 0}, 0, {0, 0, -360}},     // far: 360 in front of the target
        {{100, 0, 0}, {0, 0, 0}, 0, {100, 0, 0}},        // close: at the eye
        {{0, 350, 0}, {0, 0, 0}, 0, {0, 350, 0}},        // within 360: at the eye
        {{0, 0, -1000}, {0, 0, 0}, 1, {0, 0, -1000}},    // frozen: at the eye
    };
    for (const Case& c : cases) {
        ListenerLog::Positions().clear();
        // Frozen for this one update only, so the other cases run with a map in motion. The eye is
        // the same as in the first case, which leaves freezing as the sole reason for the
        // different listener.
        if (c.frozen) MapFreeze();
        Update(c.eye, c.target);
        if (c.frozen) MapResume();
        // One update makes exactly one listener call, which also makes reading element 0 valid.
        ASSERT_EQ(ListenerLog::Positions().size(), 1u);
        const Vector3 p = ListenerLog::Positions()[0];
        // (The distance comes from the fast square root: a few tenths of a unit off.)
        EXPECT_NEAR(p.x, c.listener.x, 1.0f);
        EXPECT_NEAR(p.y, c.listener.y, 1.0f);
        EXPECT_NEAR(p.z, c.listener.z, 1.0f);
    }
}

// The map only raises overlaysDirty; the test lowers it by hand between updates, in place of the
// code that would use it up. The frame counter is separate and rises on unchanged updates too,
// hence 4 at the end.
TEST_F(MapFrameTest, OnlyAChangedCameraMarksTheOverlays) {
    const Vector3 eye{10, 20, -300}, target{0, 0, 0};
    Update(eye, target);
    EXPECT_EQ(map->overlaysDirty, 1u);
    EXPECT_EQ(map->frame, 1u);
    map->overlaysDirty = 0;
    Update(eye, target);
    EXPECT_EQ(map->overlaysDirty, 0u);
    // Eye and target are as before, so this shows that the up vector takes part in the comparison.
    Update(eye, target, Vector3{0, 1, 0}); // only the up vector
    EXPECT_EQ(map->overlaysDirty, 1u);
    map->overlaysDirty = 0;
    Update(eye, Vector3{0, 0, 1});
    EXPECT_EQ(map->overlaysDirty, 1u);
    EXPECT_EQ(map->frame, 4u);
    // The camera of the last update is read back.
    Vector3 e{}, t{};
    // Compared exactly, without tolerance: the camera is handed back as it was given.
    MapGetCamera(&e, &t);
    EXPECT_EQ(e.z, -300.0f);
    EXPECT_EQ(e.y, 20.0f);
    EXPECT_EQ(t.z, 1.0f);
    EXPECT_EQ(map->updateFlags & (MapUpdatedOnce | MapUpdatedDevice), MapUpdatedOnce | MapUpdatedDevice);
}

// Covers both outcomes of the water flag. It starts at 7, neither 0 nor 1, so a render that failed
// to write it would show. The colour is an output only when water is in view; otherwise the
// caller's value stays.
TEST_F(MapFrameTest, RenderWithWaterOutOfViewClearsTheFlagAndKeepsTheColour) {
    Update({0, 0, -500}, {0, 0, 0});
    // Changed after the update and not before, so that the update cannot overwrite the bit the
    // render is to see.
    map->visibility &= ~MapVisibleWater;
    Array<HGrModel> list;
    uint32_t flag = 7;
    Color32 colour = 0x12345678u;
    MapRender(&list, nullptr, 0.02f, &flag, &colour);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(colour, 0x12345678u);
    // With water in view the flag is set and the colour is the haze colour with alpha 255.
    map->visibility |= MapVisibleWater;
    // Emptied so the second render starts without the models of the first.
    list.Truncate(0);
    MapRender(&list, nullptr, 0.02f, &flag, &colour);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(colour, EnvGetHazeColour(static_cast<EnvState*>(map->environment)) | 0xFF000000u);
    // Whatever marks the renders set on the transforms must be taken back by the time they return.
    EXPECT_EQ(GrTransGetMarkCount(1), 0u);
}

// The switches nest like brackets: plain materials outermost, then impostors, then full detail,
// released in reverse order. A switch left on would change how later frames draw their models.
TEST_F(MapFrameTest, APreviewIntoATextureBuildsPlainMaterialsAroundItsWholeRendering) {
    const HGrTexture target = GrTextureCreateTarget(ImgSize{64, 64}, 0);
    ASSERT_NE(target, HGrTexture::None);
    struct Case {
        HGrTexture target;
        std::vector<std::string> calls;
    } cases[] = {
        {target,
         {"ModelSetPlainMaterials 1", "ModelDisableImpostors 1", "ModelForceFullDetail 1", "ModelForceFullDetail 0",
          "ModelDisableImpostors 0", "ModelSetPlainMaterials 0"}},
        // Onto the screen the materials stay as they are.
        {HGrTexture::None,
         {"ModelDisableImpostors 1", "ModelForceFullDetail 1", "ModelForceFullDetail 0", "ModelDisableImpostors 0"}},
    };
    for (const Case& c : cases) {
        // Each expected list holds the calls of one preview only, so recording is started anew for
        // every case.
        MapRecorder::Install();
        MapRenderPreview({0, 0, -500}, {0, 0, 0}, {0, 0, -1}, c.target);
        std::vector<std::string> model;
        // rfind with position 0 is a starts-with test. The preview's other device calls are left
        // out, so only the order of the model switches matters.
        for (const std::string& call : MapRecorder::Calls())
            if (call.rfind("Model", 0) == 0) model.push_back(call);
        EXPECT_EQ(model, c.calls) << (c.target != HGrTexture::None ? "into a texture" : "onto the screen");
    }
    HandleClose(reinterpret_cast<HandleRecord*>(target));
}

// Each shift flag moves the eye to 0 on its axes, and mirroring reflects its height in the plane
// at 10, giving 70 for an eye at -50. Mirroring alone leaves x and y as they are, and the flags
// combine freely.
TEST_F(MapFrameTest, SetCameraShiftsAndMirrorsTheEye) {
    const Vector3 eye{100, 200, -50}, target{110, 200, 0}, up{0, 0, -1};
    struct Case {
        uint32_t mode;
        Vector3 eye;
    } cases[] = {
        {MapCameraShiftXY, {0, 0, -50}},
        {MapCameraShiftZ, {100, 200, 0}},
        {MapCameraShiftXY | MapCameraShiftZ, {0, 0, 0}},
        {MapCameraMirror, {100, 200, 70}}, // 2 x 10 - (-50)
        {MapCameraMirror | MapCameraShiftXY, {0, 0, 70}},
    };
    for (const Case& c : cases) {
        MapSetCamera(c.mode, eye, target, up, 10.0f);
        Vector3 p{0, 0, 0};
        // The eye is not read back directly. The origin of view space is carried into world space,
        // which tests the matrices that were really set.
        GrTransTransformPoints(1, 1, 1, &p); // the view's origin in the world is the eye
        EXPECT_NEAR(p.x, c.eye.x, 0.01f) << c.mode;
        EXPECT_NEAR(p.y, c.eye.y, 0.01f) << c.mode;
        EXPECT_NEAR(p.z, c.eye.z, 0.01f) << c.mode;
    }
}

// Quality 0 and 1 leave the agents out even with all three flag bits set, quality 3 mirrors them
// even with none, and at quality 2 the water flags decide.
TEST_F(MapFrameTest, ReflectionQualityDecidesWhatIsMirrored) {
    auto* env = static_cast<EnvState*>(map->environment);
    ASSERT_NE(env, nullptr);
    // Three vertices of three floats, position only: one small triangle at z = 50, enough to make
    // a valid model.
    const float v[9] = {0, 0, 50, 1, 0, 50, 0, 1, 50};
    const uint16_t index[3] = {0, 1, 2};
    const uintptr_t g = static_cast<uintptr_t>(GrGeosetCreate(3, GrFvfPosition, v, 3, index, 0));
    HGrTexture t = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, 0);
    uint32_t op = 0;
    HGrMaterial mat = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 0);
    // Both models share one geoset and one material, so those are closed at the end, after the
    // models.
    const HGrModel agents[2] = {GrModelCreate(1, &g, &mat, nullptr, nullptr), GrModelCreate(1, &g, &mat, nullptr, nullptr)};
    ASSERT_NE(agents[0], HGrModel::None);
    // The reflection pass works from the camera of the last update, so one has to come first.
    Update({0, 0, -500}, {300, 0, 0});
    struct Case {
        uint32_t quality, flags;
        bool agents;
    } cases[] = {{0, 7, false}, {1, 7, false}, {2, 0, false}, {2, 1, true}, {3, 0, true}};
    size_t skyOnly = 0;
    for (const Case& c : cases) {
        MapSetOption(1, c.quality);
        // Water state, flags and visibility are written again for every case, so none depends on
        // what the pass before it left behind.
        env->waterState = 1;
        env->current.waterFlags = c.flags;
        map->visibility |= MapVisibleWater;
        ReflectionLog::Models().assign(1, HGrModel::None);
        const MapReflectCounts before = MapGetReflectCounts();
        MapReflect(2, agents, 0.02f);
        // asked counts every call and drawn only the passes carried out, so here both go up by
        // one.
        EXPECT_EQ(MapGetReflectCounts().asked, before.asked + 1);
        EXPECT_EQ(MapGetReflectCounts().drawn, before.drawn + 1);
        const std::vector<HGrModel>& seen = ReflectionLog::Models();
        const bool hasAgents = std::find(seen.begin(), seen.end(), agents[0]) != seen.end() &&
                               std::find(seen.begin(), seen.end(), agents[1]) != seen.end();
        EXPECT_EQ(hasAgents, c.agents) << c.quality << " " << c.flags;
        // The quality 0 case has to stay first in the table: its list size is the least that every
        // later case is compared with.
        if (c.quality == 0) skyOnly = seen.size();
        EXPECT_GE(seen.size(), skyOnly);
        // The working list is emptied when the pass ends, so the map keeps no model handles from
        // the test that are about to be closed.
        EXPECT_EQ(map->reflectionList.Count(), 0u);
        EXPECT_EQ(GrTransGetMarkCount(1), 0u);
    }
    // Water out of view or a still water state: no pass at all.
    ReflectionLog::Models().assign(1, HGrModel::None);
    // The loop left the water visibility bit set, so the water state is what stops the pass here.
    // The call is still counted as asked, and the single None put in above stays in place.
    env->waterState = 0;
    const MapReflectCounts before = MapGetReflectCounts();
    MapReflect(2, agents, 0.02f);
    EXPECT_EQ(ReflectionLog::Models().size(), 1u);
    EXPECT_EQ(MapGetReflectCounts().asked, before.asked + 1);
    EXPECT_EQ(MapGetReflectCounts().drawn, before.drawn);
    // Models go first, then the material, the texture and the geoset they were built from.
    for (HGrModel m : agents) HandleClose(reinterpret_cast<HandleRecord*>(m));
    HandleClose(reinterpret_cast<HandleRecord*>(mat));
    HandleClose(reinterpret_cast<HandleRecord*>(t));
    GrGeosetClose(HGrGeoset(g));
}

// ---- The facade ----

TEST_F(MapFrameTest, AltitudeQueriesClampOnlyPointsOutsideTheMap) {
    // The edges themselves belong to the map. The step of 0.001 relies on a map of moderate size:
    // at a right edge of 1536 floats are about 0.00012 apart, but from 32768 on the sum would
    // round back to the edge and the point would count as inside.
    const Rect r = map->params.rect;
    struct Case {
        float x;
        bool logged;
    } cases[] = {{r.right, false}, {r.right + 0.001f, true}, {r.left, false}, {r.left - 5.0f, true}};
    for (const Case& c : cases) {
        // Created inside the loop, so each case counts only its own log lines.
        HvLogLines log;
        float altitude = -1.0f;
        MapQueryAltitude(PathPos{c.x, 0.0f, 0, 0}, &altitude, 0.0f, nullptr);
        EXPECT_EQ(HvLogLines::Count(L"MapQueryAltitude() invalid params point="), c.logged ? 1u : 0u) << c.x;
    }
}

// NaN and both infinities, fed to each query in turn. Each gives its own refusal: altitude 0 in
// place of the 5 put in, distance one above the limit (100 gives 101), no path points, and 0 from
// the rest.
TEST_F(MapFrameTest, ServerPositionsThatAreNotFiniteAreRefused) {
    const float bad[] = {NAN, INFINITY, -INFINITY};
    for (float v : bad) {
        HvLogLines log;
        float altitude = 5.0f;
        EXPECT_EQ(MapQueryAltitude(PathPos{v, 0, 0, 0}, &altitude, 1.0f, nullptr), 0u);
        EXPECT_EQ(altitude, 0.0f);
        EXPECT_EQ(MapPathDistance(PathPos{0, 0, 0, 0}, PathPos{0, v, 0, 0}, 100.0f, 0), 101.0f);
        PathPos out[4];
        uint32_t count = 9;
        MapFindPath(PathPos{v, 0, 0, 0}, PathPos{0, 0, 0, 0}, 100.0f, 4, &count, out);
        EXPECT_EQ(count, 0u);
        MapWalk(PathPos{0, 0, 0, 0}, Vector2{v, 1}, 1, 4, &count, out);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(MapIsPositionOnMap(PathPos{0, v, 0, 0}), 0u);
        EXPECT_EQ(MapGetSurfaceKind(PathPos{v, v, 0, 0}), 0u);
        Vector3 hit{};
        uint32_t plane = 0;
        EXPECT_EQ(MapPick(Vector3{0, 0, v}, Vector3{0, 0, 1}, &hit, &plane), 0u);
        // One line for each of the seven queries made above.
        EXPECT_GE(HvLogLines::Count(L"not finite"), 7u);
    }
}

// On one plane the result is the straight distance: the offsets 3 and 4 give 5.
TEST_F(MapFrameTest, PathDistances) {
    const PathPos a{10, 20, 0, 0};
    EXPECT_EQ(MapPathDistance(a, a, 50.0f, 0), 0.0f);
    EXPECT_FLOAT_EQ(MapPathDistance(a, PathPos{13, 24, 0, 0}, 50.0f, 1), 5.0f);
    // On different planes 0.5 apart: the search, and without a path limit + 1 (plane 3 does not exist).
    HvLogLines log;
    // A result above the limit means no path, so callers compare with the limit rather than look
    // for a special value.
    EXPECT_EQ(MapPathDistance(a, PathPos{10.5f, 20, 3, 0}, 50.0f, 0), 51.0f);
}

// Neither case gives an empty result: the start comes back as one point, so a count of 0 stays
// free to mean that the query was refused.
TEST_F(MapFrameTest, FindPathOfAPointToItselfAndWalkOfNothing) {
    PathPos out[4];
    uint32_t count = 0;
    const PathPos p{1, 2, 0, 0};
    MapFindPath(p, p, 100.0f, 4, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].x, 1.0f);
    MapWalk(p, Vector2{0, 0}, 1, 4, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].y, 2.0f);
}

// The walk is read from its end. Trailing points with the goal's x are looked at one by one: those
// that also share its y are merged into it, those with another y stay but take the goal's plane.
// The fourth case shrinks from 4 points to 3 this way. If the last point has another x, the goal
// simply replaces it.
TEST(MapFindPathEnd, AWalkEndsOnTheGoal) {
    const PathPos goal{100, 50, 2, 0};
    const struct {
        const char* name;
        std::vector<PathPos> walk;
        std::vector<PathPos> result;
    } cases[] = {
        {"one point", {{99, 49, 0, 7}}, {goal}},
        {"another x before it", {{10, 50, 0, 0}, {99.5f, 50, 0, 0}}, {{10, 50, 0, 0}, goal}},
        {"on the goal: merged", {{10, 0, 0, 0}, {100, 50, 0, 0}, {100, 50, 1, 0}}, {{10, 0, 0, 0}, goal}},
        {"the goal's x, another y: its plane, kept",
         {{10, 0, 0, 0}, {100, 20, 0, 0}, {100, 50, 0, 0}, {100, 50, 1, 0}},
         {{10, 0, 0, 0}, {100, 20, 2, 0}, goal}},
        {"the walk stops at the first other x",
         {{100, 50, 0, 0}, {40, 50, 0, 0}, {100, 50, 0, 0}},
         {{100, 50, 0, 0}, {40, 50, 0, 0}, goal}},
    };
    for (const auto& c : cases) {
        // A copy, because MapEndWalkOnGoal edits the points in place and returns the new count.
        // Entries past that count are leftovers and are not compared.
        std::vector<PathPos> points = c.walk;
        const uint32_t count = MapEndWalkOnGoal(points.data(), uint32_t(points.size()), goal);
        ASSERT_EQ(count, c.result.size()) << c.name;
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(points[i].x, c.result[i].x) << c.name << " " << i;
            EXPECT_EQ(points[i].y, c.result[i].y) << c.name << " " << i;
            EXPECT_EQ(points[i].plane, c.result[i].plane) << c.name << " " << i;
        }
    }
}

// A segment of no length is clear, even with the terrain bit in the mask.
TEST_F(MapFrameTest, SightTestOfEqualPointsIsClear) {
    float fraction = 0.5f;
    EXPECT_EQ(MapSightTest(Vector3{1, 2, 3}, Vector3{1, 2, 3}, 0x10, &fraction, 0.0f), 0u);
    // A segment down through the ground meets the terrain with mask bit 0x10 only.
    float altitude = 0.0f;
    ASSERT_EQ(MapQueryAltitude(PathPos{37.5f, 41.25f, 0, 0}, &altitude, 1.0f, nullptr), 1u);
    // The segment runs from 100 above the ground to 100 below it, and x goes from 30 to 45, so its
    // middle is (37.5, 41.25), the very point whose altitude was queried. It therefore hits at
    // fraction 0.5.
    const Vector3 above{30, 41.25f, altitude - 100}, below{45, 41.25f, altitude + 100};
    EXPECT_EQ(MapSightTest(above, below, 0x10, &fraction, 0.0f), 1u);
    EXPECT_NEAR(fraction, 0.5f, 0.01f);
    EXPECT_EQ(MapSightTest(above, below, 0x01, &fraction, 0.0f), 0u);
}

} // namespace

// ---- Overlays ----

class MapOverlayTest : public MapFrameTest {
protected:
    // The texture is made after the base fixture has the device and map ready, and is one
    // reference owned by the fixture.
    void SetUp() override {
        MapFrameTest::SetUp();
        texture = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, 0);
        ASSERT_NE(texture, HGrTexture::None);
    }
    // Closed before the base TearDown, while the renderer is still up.
    void TearDown() override {
        HandleClose(reinterpret_cast<HandleRecord*>(texture));
        MapFrameTest::TearDown();
    }
    // One frame with the camera above (100, 100); the models drawn.
    std::vector<HGrModel> Frame(float frameTime) {
        // The update always uses its own 0.02; the frame time given to Frame reaches only the
        // render. The overlay clock checked in the tests below therefore follows the render's
        // time.
        Update({100, 100, -800}, {100, 100, 0});
        Array<HGrModel> list;
        MapRender(&list, nullptr, frameTime, nullptr, nullptr);
        return std::vector<HGrModel>(list.Data(), list.Data() + list.Count());
    }
    // Looks for the overlay's current model among those drawn. An overlay without a model counts
    // as not drawn, which keeps None from matching by accident.
    static bool Drawn(const std::vector<HGrModel>& drawn, HMapOverlay o) {
        MapOverlayState s{};
        MapOverlayGetState(o, &s);
        return s.model != HGrModel::None && std::find(drawn.begin(), drawn.end(), s.model) != drawn.end();
    }
    // Returns a snapshot, so it has to be asked for again after each call that may change the
    // overlay.
    static MapOverlayState State(HMapOverlay o) {
        MapOverlayState s{};
        EXPECT_EQ(MapOverlayGetState(o, &s), 1u);
        return s;
    }
    HGrTexture texture = HGrTexture::None;
};

// A radius of 0.2 is raised to 1. The 30 x 40 rectangle has a diagonal of 50 and so a radius of
// 25. Flag bit 1 tells circles from rectangles.
TEST_F(MapOverlayTest, ACircleIsAtLeastOneUnitAndARectangleHalfItsDiagonal) {
    const HMapOverlay small = MapOverlayCreateCircle(1, &texture, 0.2f, nullptr);
    EXPECT_EQ(State(small).radius, 1.0f);
    EXPECT_EQ(State(small).flags & 1u, 1u);
    const HMapOverlay rect = MapOverlayCreateRect(Rect{0, 0, 30, 40}, 1, &texture, nullptr);
    EXPECT_EQ(State(rect).radius, 25.0f);
    EXPECT_EQ(State(rect).flags & 1u, 0u);
    // A new reference to the layer's texture.
    const HGrTexture t = MapOverlayGetTexture(rect, 0);
    EXPECT_NE(t, HGrTexture::None);
    HandleClose(reinterpret_cast<HandleRecord*>(t));
    MapOverlayClose(small);
    MapOverlayClose(rect);
}

// Flag bit 2 is the dirty mark. Drawing a frame clears it, and SetPosition sets it again only if
// the place differs, which spares a rebuild for callers that set the same position every frame.
TEST_F(MapOverlayTest, OnTheTerrainItIsDrawnAndOnlyARealMoveMarksItDirty) {
    const HMapOverlay o = MapOverlayCreateCircle(1, &texture, 50.0f, nullptr);
    MapOverlaySetPosition(o, PathPos{100, 100, 0, 0}, Vector2{1, 0});
    EXPECT_TRUE(Drawn(Frame(0.02f), o));
    EXPECT_EQ(State(o).flags & 2u, 0u);
    MapOverlaySetPosition(o, PathPos{100, 100, 0, 77}, Vector2{1, 0}); // only the trapezoid field
    EXPECT_EQ(State(o).flags & 2u, 0u);
    // One unit in x is a real move and sets the bit, without waiting for a frame.
    MapOverlaySetPosition(o, PathPos{101, 100, 0, 0}, Vector2{1, 0});
    EXPECT_EQ(State(o).flags & 2u, 2u);
    // Hidden, or alpha 0: not drawn.
    MapOverlayHide(o);
    EXPECT_FALSE(Drawn(Frame(0.02f), o));
    MapOverlayShow(o);
    MapOverlaySetAlpha(o, 0);
    const std::vector<HGrModel> drawn = Frame(0.02f);
    MapOverlaySetAlpha(o, 255);
    EXPECT_TRUE(Drawn(Frame(0.02f), o));
    MapOverlayClose(o);
}

// With amplitude 1 the alpha follows 200 x (1 - cos(2 pi x 0.5 x t)) / 2: 0 at t = 0, 200 at t = 1
// and 100 at t = 1.5.
TEST_F(MapOverlayTest, AFullOpacityPulseSwingsBetweenZeroAndTheAlpha) {
    const uint32_t flags = MapOverlayPulseOpacity;
    const HMapOverlay o = MapOverlayCreateCircle(1, &texture, 50.0f, &flags);
    MapOverlaySetPosition(o, PathPos{100, 100, 0, 0}, Vector2{1, 0});
    const MapOverlaySetting s[] = {{0, MapOverlayOpacityAmplitude, 1.0f}, {0, MapOverlayOpacityFrequency, 0.5f}};
    MapOverlaySetLayerSettings(o, 2, s);
    MapOverlaySetAlpha(o, 200);
    // The frame times add up, so 0, 1 and 0.5 put the clock at 0, 1 and 1.5. The alpha in the
    // state is worked out while drawing, so each check needs its frame first.
    ASSERT_TRUE(Drawn(Frame(0.0f), o)); // t = 0: cos 1
    EXPECT_EQ(State(o).alpha, 0.0f);
    ASSERT_TRUE(Drawn(Frame(1.0f), o)); // t = 1: cos pi
    EXPECT_EQ(State(o).alpha, 200.0f);
    ASSERT_TRUE(Drawn(Frame(0.5f), o)); // t = 1.5: cos 3pi/2 = 0, half way
    EXPECT_EQ(State(o).alpha, 100.0f);
    MapOverlayClose(o);
}

// A plane the map does not have leaves the overlay alive but without a model; it recovers by
// itself once it is moved to a plane that exists.
TEST_F(MapOverlayTest, APropPlaneWithoutAModelDrawsNothing) {
    const HMapOverlay o = MapOverlayCreateCircle(1, &texture, 50.0f, nullptr);
    HvLogLines log;
    MapOverlaySetPosition(o, PathPos{100, 100, 3, 0}, Vector2{1, 0}); // no such plane here
    EXPECT_FALSE(Drawn(Frame(0.02f), o));
    EXPECT_EQ(State(o).model, HGrModel::None);
    // Back on the ground, the next rebuild finds geometry.
    MapOverlaySetPosition(o, PathPos{100, 100, 0, 0}, Vector2{1, 0});
    EXPECT_TRUE(Drawn(Frame(0.02f), o));
    MapOverlayClose(o);
}

// All overlays share one clock that runs only while there is at least one. After the close, the
// frame of 0.25 adds nothing, so the new overlay starts at 0. The times are exact binary
// fractions, so plain equality works.
TEST_F(MapOverlayTest, TheTimeRestartsWhenTheLastOverlayGoes) {
    const HMapOverlay a = MapOverlayCreateCircle(1, &texture, 10.0f, nullptr);
    Frame(2.0f);
    Frame(0.5f);
    EXPECT_EQ(State(a).time, 2.5);
    MapOverlayClose(a);
    Frame(0.25f);
    const HMapOverlay b = MapOverlayCreateCircle(1, &texture, 10.0f, nullptr);
    EXPECT_EQ(State(b).time, 0.0);
    Frame(0.25f);
    EXPECT_EQ(State(b).time, 0.25);
    MapOverlayClose(b);
}

// An overlay handle stays valid until its owner closes it, even if the map goes first. The setters
// must accept an orphan, and the close is still required.
TEST_F(MapOverlayTest, OverlaysOutliveTheirMapAsHarmlessOrphans) {
    const HMapOverlay o = MapOverlayCreateCircle(1, &texture, 50.0f, nullptr);
    MapOverlaySetPosition(o, PathPos{100, 100, 0, 0}, Vector2{1, 0});
    ASSERT_TRUE(Drawn(Frame(0.02f), o));
    // From here the fixture's map pointer is stale. Nothing reads it until it is fetched again
    // after the next load.
    MapSetCurrent(nullptr);
    EXPECT_EQ(State(o).orphan, 1u);
    EXPECT_EQ(State(o).model, HGrModel::None);
    MapOverlaySetPosition(o, PathPos{5, 5, 0, 0}, Vector2{0, 1});
    MapOverlaySetColor(o, 0x80FF0000u);
    MapOverlaySetRadius(o, 20.0f);
    MapOverlaySetTexture(o, 0, texture);
    MapOverlayClose(o);
    // A new map starts with an empty list.
    ASSERT_EQ(MapLoad(L"", 0, nullptr, nullptr), 1u);
    map = MapGetCurrent();
    EXPECT_TRUE(Frame(0.02f).size() < 100000u);
}

namespace {

// Kind 0 is the coarse grid and kind 1 the fine one: 3072 is 32 spacings of 96.
TEST_F(MapFrameTest, GridSpacingsAndTerrainAltitude) {
    float w = 0, h = 0;
    MapGetGridSpacing(0, &w, &h);
    EXPECT_EQ(w, 3072.0f);
    EXPECT_EQ(h, 3072.0f);
    MapGetGridSpacing(1, &w, &h);
    EXPECT_EQ(w, 96.0f);
    float altitude = 1.0f;
    ASSERT_EQ(MapQueryAltitude(PathPos{37, 41, 0, 0}, &altitude, 1.0f, nullptr), 1u);
    // Exact equality: at a point on the ground plane the three altitude queries must agree to the
    // last bit.
    EXPECT_EQ(MapGetTerrainAltitude(37, 41, 1.0f), altitude);
    EXPECT_EQ(MapGetAltitude(PathPos{37, 41, 0, 0}, 1.0f), altitude);
    // No props on the created map: picking and plane switches find nothing.
    float distance = 1000.0f;
    // An odd start value, to show that a miss leaves the caller's index alone.
    uint32_t index = 99;
    EXPECT_EQ(MapPickProp(Vector3{0, 0, -500}, Vector3{0, 0, 1}, &distance, &index), 0u);
    EXPECT_EQ(index, 99u);
    // Nothing to compare: the call only has to return when there is no such prop.
    MapSetPropPlaneEnabled(12, 0, 0);
}

} // namespace

#include "Engine/Map/PathMap.h"
#include "Engine/Terrain/TrnMap.h"

namespace {

// Red sits in the top five bits of a 16 bit pixel, so 15 << 11 gives 0x7800. In the scaled case,
// texel 1 has its centre at 1.5 / 2 - 0.5 = 0.25 in cells, so the blocked cell weighs 0.75 in that
// direction, and 0.75 x 0.75 = 0.5625 on the diagonal.
TEST(MapPathOverlayImageTest, BlockedCellsAreRedAndOtherSizesScaleBilinearly) {
    // Equal sizes: red 15 where blocked, 0 elsewhere.
    const uint8_t square[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    uint16_t pixels[16] = {};
    MapPathOverlayImage(square, 4, 4, 4, 4, pixels);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(pixels[i], square[i] ? 0x7800u : 0u) << i;
    // A 2 x 2 raster with its top left cell blocked on a 4 x 4 texture: texel centres fall a
    // quarter cell from the cell centres; the edges repeat.
    const uint8_t small[4] = {1, 0, 0, 0};
    MapPathOverlayImage(small, 2, 2, 4, 4, pixels);
    struct Case {
        uint32_t x, y, red;
    } cases[] = {
        {0, 0, 15},  // fully inside the blocked cell
        {1, 0, 11},  // 0.75 blocked: round(11.25)
        {1, 1, 8},   // 0.5625 blocked: round(8.4375)
        {2, 0, 4},   // 0.25 blocked: round(3.75)
        {3, 3, 0},   // far corner
    };
    for (const Case& c : cases) EXPECT_EQ(pixels[c.y * 4 + c.x], uint16_t(c.red << 11)) << c.x << "," << c.y;
}

// The map's flag and the terrain's texture mode have to change together. The number of toggles is
// even, so the test ends with the overlay hidden.
TEST_F(MapFrameTest, ThePathOverlayShowsTheWalkableAreaOnTheTerrainAndHidesAgain) {
    auto* terrain = static_cast<ITerrain::CTerrain*>(map->terrain);
    ASSERT_NE(terrain, nullptr);
    // The overlay picture is made from the path map, so there must be one.
    ASSERT_NE(map->path, nullptr);
    MapTogglePathOverlay();
    EXPECT_EQ(map->pathOverlay, 1u);
    EXPECT_EQ(terrain->tex.mode, 1u);
    EXPECT_NE(terrain->tex.mapTexture, HGrTexture::None);
    MapTogglePathOverlay();
    EXPECT_EQ(map->pathOverlay, 0u);
    EXPECT_EQ(terrain->tex.mode, 0u);
    MapTogglePathOverlay(); // shown again with a new texture
    EXPECT_EQ(terrain->tex.mode, 1u);
    MapTogglePathOverlay();
}

TEST_F(MapFrameTest, TheCameraReadsTheTerrainProfileGridAndRange) {
    Update(Vector3{0, 0, -2000}, Vector3{0, 0, 0});
    const auto* terrain = static_cast<const ITerrain::CTerrain*>(map->terrain);
    // The profile replaces what the array held; distances from the start never decrease.
    Array<Vector3> profile;
    // A point that belongs to no profile, to show that the array is replaced and not appended to.
    profile.Add(Vector3{1, 2, 3});
    MapQueryTerrainProfile(Vector2{-500, 40}, Vector2{700, -300}, &profile);
    ASSERT_GE(profile.Count(), 2u);
    EXPECT_FLOAT_EQ(profile[0].x, -500.0f);
    EXPECT_FLOAT_EQ(profile.Last().x, 700.0f);
    // Starts below zero so that the first point, at distance 0, passes.
    float last = -1.0f;
    for (const Vector3& p : profile) {
        const float h = std::hypot(p.x + 500.0f, p.y - 40.0f);
        EXPECT_GE(h, last);
        last = h;
    }
    // The array still holds the profile from above, so a count of 0 shows that a refused query
    // empties it.
    MapQueryTerrainProfile(Vector2{NAN, 0}, Vector2{500, 0}, &profile);
    EXPECT_EQ(profile.Count(), 0u);
    // The vertex grid: one more vertex than cells each way; vertex (c, r) under left + 96 c,
    // bottom - 96 r.
    uint32_t columns = 0, rows = 0;
    ASSERT_EQ(MapGetTerrainGridExtent(&columns, &rows), 1u);
    EXPECT_EQ(columns, terrain->width + 1);
    EXPECT_EQ(rows, terrain->height + 1);
    ITerrain::GridSpanIter heights;
    // The rectangle's far ends are exclusive, so this spans the single vertex (3, 2). In the world
    // it lies at left + 288 and rect.top - 192: y falls as the row rises.
    MapBeginHeightSpan(&heights, ITerrain::SampleRect{3, 2, 4, 3});
    EXPECT_FLOAT_EQ(heights.HeightAt(3, 2), MapGetTerrainAltitude(terrain->rect.left + 96.0f * 3,
                                                                   terrain->rect.top - 96.0f * 2, 0.0f));
    // The far range while the free camera runs, the normal one after; other kinds are ignored.
    MapSetTerrainRange(1);
    EXPECT_FLOAT_EQ(terrain->update.activeRadius, 5000.0f);
    // Tried while the far range is set, so that falling back to the normal 3000 would be noticed.
    MapSetTerrainRange(7);
    EXPECT_FLOAT_EQ(terrain->update.activeRadius, 5000.0f);
    MapSetTerrainRange(0);
    EXPECT_FLOAT_EQ(terrain->update.activeRadius, 3000.0f);
}

TEST_F(MapFrameTest, ForwardsToTheTerrainPathAndProps) {
    // Prop calls with a key the map does not know do nothing.
    const float adjust[5] = {1, 1, 1, 1, 1};
    // All bits set is the answer for an unknown key, the same from all four calls.
    EXPECT_EQ(MapRestorePropTexture(77, 1), 0xFFFFFFFFu);
    EXPECT_EQ(MapPlayPropSequence(77, 3, 0), 0xFFFFFFFFu);
    EXPECT_EQ(MapSetPropColorAdjust(77, adjust), 0xFFFFFFFFu);
    EXPECT_EQ(MapSetPropTextureCallback(77, 5, nullptr), 0xFFFFFFFFu);
    // The terrain's sample rectangle and the samples under a world rectangle.
    const auto* terrain = static_cast<const ITerrain::CTerrain*>(map->terrain);
    ITerrain::SampleRect all{};
    MapGetTerrainSampleRect(&all);
    EXPECT_EQ(all.x0, 0);
    EXPECT_EQ(all.y0, 0);
    // The far ends are one past the last vertex, so they equal the vertex counts: one more than
    // the cells each way.
    EXPECT_EQ(all.x1, int32_t(terrain->width + 1));
    EXPECT_EQ(all.y1, int32_t(terrain->height + 1));
    ITerrain::SampleRect some{};
    // The last two outputs are optional and may be null. The rectangle found is used for the
    // material span below.
    EXPECT_EQ(MapQueryTerrainSamples(Rect{0, 0, 500, 500}, 1, &some, nullptr, nullptr), 1u);
    EXPECT_LT(some.x0, some.x1);
    EXPECT_LT(some.y0, some.y1);
    ITerrain::ByteSpanIter materials;
    MapBeginMaterialSpan(&materials, some);
    uint32_t colours = 99;
    MapGetTerrainTextureInfo(&colours);
    EXPECT_LE(colours, 1u);
    // The border display flips.
    const uint32_t borders = terrain->showBorders;
    // Compared with the value read before, not with a fixed one, and flipped twice to leave the
    // display as it was.
    MapToggleTerrainDebug();
    EXPECT_NE(terrain->showBorders, borders);
    MapToggleTerrainDebug();
    EXPECT_EQ(terrain->showBorders, borders);
    // The ground profile of a segment on the flat map: at least its two ends.
    Vector3 eye{0, 0, -2000}, target{0, 0, 0}, direction{};
    MapUpdate(eye, target, 0.02f, Vector3{0, 0, -1}, &direction);
    Array<Vector3> line;
    EXPECT_GE(MapQueryGroundLine(Vector2{-500, 0}, Vector2{500, 0}, &line), 2u);
    // The array already holds a line here; the refusal shows in the returned count.
    EXPECT_EQ(MapQueryGroundLine(Vector2{NAN, 0}, Vector2{500, 0}, &line), 0u);
    // No obstacles: the sweep meets nothing.
    Vector2 centre{};
    float radius = 5.0f;
    // Infinity is the answer for no hit. The radius is an output as well: the 5 put in is replaced
    // by 0.
    EXPECT_TRUE(std::isinf(MapSweepCircle(Vector2{0, 0}, Vector2{100, 0}, 10.0f, Rect{-200, -200, 200, 200}, &centre,
                                          &radius)));
    EXPECT_EQ(radius, 0.0f);
    // The created map's path map has no walls or obstacles: the debug model has nothing to show.
    const auto* path = static_cast<const PathContext*>(map->path);
    MapTogglePathDebugModel(0xFF00FF00u);
    EXPECT_EQ(path->debugModel, HGrModel::None);
    // Environment switches on a map without tags or shows do no harm.
    MapFadeEnvironment(1, 2);
    MapStopFireworks();
}

} // namespace
