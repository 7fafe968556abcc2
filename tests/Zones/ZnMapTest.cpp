// The zone streaming grid: view radii, window moves, instance pools, fades, the ground-cover
// atlas and clusters, and the export of placed objects.
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Zones/ZnMap.h"
#include "Engine/Zones/ZnTest.h"
#include "tests/Zones/ZnGridSupport.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Loads zone systems from generated chunks, moves the eye over them and checks what the grid then
// holds, fades, draws and exports. Def and the fixture's Make prepare a system, ZnUpdate or
// SetLastEye places the eye, and the tests read the windows, cells and clusters back through the
// map. The lod scale and the visibility source are shared by all systems, so a test that changes
// them has to put them back. The atlas, vector and material tests need no system and call their
// functions directly.
ZtDef Def(uint32_t id, std::vector<ZtLayer> layers) {
    ZtDef d;
    d.id = id;
    d.name = L"g" + std::to_wstring(id);
    d.layers = std::move(layers);
    return d;
}

// Owns the systems its tests make and puts the shared settings back after each test, also when an
// ASSERT has ended the test early.
class ZnMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZnSetLodScale(1);
        // With every visibility bit set, no object is missing from a visible list because of its
        // mask.
        ZtVis::Install();
    }
    void TearDown() override {
        // The systems go first, while the mask source they were used with is still installed.
        for (CZoneSystem* s : systems) ZnDestroy(s);
        ZtVis::Remove();
        ZnSetLodScale(1);
    }
    // Returns null, with a failure recorded, when the chunk does not load, so callers check the
    // result before using it. The fixture destroys the system; a test must not.
    CZoneSystem* Make(const Rect& map, const std::vector<ZtDef>& defs = {}, const std::vector<ZtZone>& zones = {},
                      const std::vector<ZtTexture>& tex = {}) {
        CZoneSystem* s = ZtMakeSystem(map, defs, tex, zones);
        EXPECT_NE(s, nullptr);
        if (s) systems.push_back(s);
        return s;
    }
    std::vector<CZoneSystem*> systems;
};

// The window a level should have around a centre cell: the view radius to both sides, clipped to
// the map, with x1 and y1 exclusive. On a level of cells 0 to 128 with radius 24, centre 0 gives 0
// to 24 and centre 10 gives 0 to 34.
IZones::Window Expected(const CZoneSystem* s, uint32_t level, int32_t cx, int32_t cy) {
    const IZones::GridLevel& g = s->map.Level(level);
    const int32_t h = int32_t(s->map.ViewRadius(level));
    return {std::max(cx - h, g.extent.x0), std::max(cy - h, g.extent.y0), std::min(cx + h, g.extent.x1),
            std::min(cy + h, g.extent.y1)};
}

TEST(ZnViewRadius, TableAtBothScales) {
    // Radii in cells of the level's own size, from level 0 to level 4. Doubling the scale does not
    // simply double them: level 0 goes from 24 to 84, level 1 from 24 to 47.
    const uint32_t one[5] = {24, 24, 20, 17, 11}, two[5] = {84, 47, 39, 33, 21};
    for (uint32_t l = 0; l < 5; ++l) {
        EXPECT_EQ(CZoneMap::ViewRadiusCells(l, 1), one[l]) << l;
        EXPECT_EQ(CZoneMap::ViewRadiusCells(l, 2), two[l]) << l;
    }
    // A scale of 0 is taken as 1. This test has no fixture, so it sets the scale back itself.
    ZnSetLodScale(0);
    EXPECT_EQ(ZnGetLodScale(), 1u);
    ZnSetLodScale(1);
}

TEST(ZnVec2i, Services) {
    // Division rounds towards zero while mask and shift round down: -7 gives -1 when divided by 4,
    // but -8 under the mask and -2 when shifted. Cell arithmetic left of the origin depends on
    // this difference.
    EXPECT_TRUE(ZnVec2iDiv({-7, 9}, 4) == (ZnVec2i{-1, 2}));
    EXPECT_TRUE(ZnVec2iAnd({-7, 9}, -4) == (ZnVec2i{-8, 8}));
    EXPECT_TRUE(ZnVec2iShr({-7, 9}, 2) == (ZnVec2i{-2, 2}));
}

TEST_F(ZnMapTest, TheFirstUpdateRecentresEveryLevel) {
    CZoneSystem* s = Make({-49152, -49152, 49152, 49152});
    ASSERT_NE(s, nullptr);
    for (uint32_t l = 0; l < 5; ++l) EXPECT_TRUE(s->map.Level(l).window.Empty()) << l;
    const Vector3 eye = {1000, -2000, -500};
    ZnUpdate(s, eye, {0, 0, 0});
    // A plain cast would round negative positions towards zero. -2000 / 96 is about -20.8, which
    // belongs to cell -21, not -20.
    const int32_t cx = int32_t(std::floor(1000 / 96.0)), cy = int32_t(std::floor(-2000 / 96.0));
    // Level 0 is centred on a multiple of four cells, here 8 and -24 for cell 10, -21. The coarser
    // levels use the eye's cell shifted down by the level, so level 1 is centred on 5, -11.
    EXPECT_TRUE(s->map.Level(0).window == Expected(s, 0, cx & -4, cy & -4));
    for (uint32_t l = 1; l < 5; ++l) EXPECT_TRUE(s->map.Level(l).window == Expected(s, l, cx >> l, cy >> l)) << l;
}

TEST_F(ZnMapTest, StepsMoveEachLevelOnlyWhenItsCellChanges) {
    CZoneSystem* s = Make({-49152, -49152, 49152, 49152});
    ASSERT_NE(s, nullptr);
    // Starts in the middle of a cell, so that each step of 96 lands in the middle of the next one,
    // away from rounding at the borders.
    float x = 48;
    ZnUpdate(s, {x, 5000, -100}, {0, 0, 0});
    for (int step = 0; step < 40; ++step) {
        const IZones::Window w0 = s->map.Level(0).window, w4 = s->map.Level(4).window;
        const int32_t oldCell = int32_t(std::floor(x / 96));
        x += 96;
        ZnUpdate(s, {x, 5000, -100}, {0, 0, 0});
        const int32_t cell = int32_t(std::floor(x / 96));
        const IZones::Window n0 = s->map.Level(0).window, n4 = s->map.Level(4).window;
        // The level-0 window stands still for three steps and then jumps four cells at once. Plain
        // division is enough here because x stays positive.
        if (cell / 4 != oldCell / 4) {
            EXPECT_EQ(n0.x0, w0.x0 + 4) << step;
            EXPECT_EQ(n0.x1, w0.x1 + 4) << step;
            EXPECT_EQ(cell % 4, 0) << step;
        } else {
            EXPECT_TRUE(n0 == w0) << step;
        }
        EXPECT_EQ(n0.y0, w0.y0);
        // A level-4 cell spans sixteen level-0 cells, so over the forty steps this window moves
        // only on reaching cells 16 and 32, by one cell each time.
        if ((cell >> 4) != (oldCell >> 4)) EXPECT_EQ(n4.x0, w4.x0 + 1) << step;
        else EXPECT_TRUE(n4 == w4) << step;
    }
}

TEST_F(ZnMapTest, WindowsAreClampedAtTheMapEdgeAndGrowAway) {
    CZoneSystem* s = Make({0, 0, 24576, 24576});
    ASSERT_NE(s, nullptr);
    ZnUpdate(s, {100, 100, -100}, {0, 0, 0});
    const IZones::Window a = s->map.Level(1).window;
    EXPECT_EQ(a.x0, 0);
    // The map is 128 level-1 cells wide and the eye is in cell 0. The radius of 24 would give -24
    // to 24, and the part left of the map is cut off, not added on the right.
    EXPECT_EQ(a.x1, 24);
    ZnUpdate(s, {100 + 192 * 10, 100, -100}, {0, 0, 0});
    const IZones::Window b = s->map.Level(1).window;
    EXPECT_EQ(b.x0, 0);
    EXPECT_EQ(b.x1, 34);
    // A far jump (more than 32 level-0 cells) and back gives the same windows.
    ZnUpdate(s, {20000, 20000, -100}, {0, 0, 0});
    // 20000 / 192 lies in cell 104, and 104 + 24 is exactly the map's last border.
    EXPECT_EQ(s->map.Level(1).window.x1, 128);
    ZnUpdate(s, {100 + 192 * 10, 100, -100}, {0, 0, 0});
    EXPECT_TRUE(s->map.Level(1).window == b);
}

TEST_F(ZnMapTest, PoolRunsAreReusedFromTheFreeList) {
    CZoneSystem* s = Make({-6144, -6144, 6144, 6144});
    ASSERT_NE(s, nullptr);
    CZoneMap& m = s->map;
    // AllocRun returns the number of a run, not of a record: a run in pool 3 covers three records,
    // so the pool's size is three times the runs handed out so far.
    const uint32_t a = m.AllocRun(3), b = m.AllocRun(3);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(m.PoolRecords(3), 3 * (b + 1));
    m.FreeRun(3, a);
    m.FreeRun(3, b);
    EXPECT_EQ(m.AllocRun(3), b); // last freed, first reused
    EXPECT_EQ(m.AllocRun(3), a);
    // With the free list empty again, the pool grows by a new run at its end.
    EXPECT_EQ(m.AllocRun(3), b + 1);
    EXPECT_EQ(m.AllocRun(1), 0u); // each count has its own pool
}

// A level-1 or level-2 instance of a layer whose model record the test controls.
struct FadeFixture {
    IZones::ZoneModel model{};
    float choice[1] = {1};
    uint32_t flags[1] = {0};
    const wchar_t* names[1] = {L"x.mdl"};
    IZones::ZoneModel* models[1] = {&model};
    float fades[1] = {0};
    IZones::ZoneLayer layer{};
    IZones::ZoneInstance inst{};
    // The layer points at the arrays inside this same object, so a fixture must stay where it was
    // built. A copy would still point into the original.
    FadeFixture(uint32_t level) {
        layer.level = level;
        // The fade start comes from the same function the definitions use, so the tests follow its
        // value and do not repeat it.
        layer.fadeStart = CZoneDefs::FadeStart(1, level, 0);
        layer.placementRadius = 30;
        layer.modelCount = 1;
        layer.choice = choice;
        layer.flags = flags;
        layer.names = names;
        layer.models = models;
        layer.fadeDistances = fades;
        inst.level = uint8_t(level);
        inst.layer = &layer;
        // The full value of the timer, which counts down while the instance blocks the view and
        // returns to 1.5 afterwards.
        inst.timer = 1.5f;
        inst.opacity = 1;
        // Large enough to count as an occluder; the occlusion test below shows that 36 is not.
        model.sizeB = 100;
    }
};

TEST_F(ZnMapTest, InstancesFadeLinearlyBetweenFadeStartAndFadeEnd) {
    CZoneSystem* s = Make({-49152, -49152, 49152, 49152});
    ASSERT_NE(s, nullptr);
    FadeFixture f(1);
    const float F = f.layer.fadeStart, E = s->map.FadeEnd(1);
    // One cell less than the level's radius of 24, times the level-1 cell size, which makes 4416.
    EXPECT_EQ(E, 23.0f * 192);
    struct Case {
        float d, opacity;
    } cases[] = {{0, 1}, {F, 1}, {(F + E) / 2, 0.5f}, {E - (E - F) / 4, 0.25f}, {E, 0}, {E + 500, 0}};
    for (const Case& c : cases) {
        // The eye is 3000 above the instance, yet an instance at distance F must still be opaque,
        // so only the distance in the ground plane may count.
        s->map.SetLastEye({c.d, 0, -3000});
        f.inst.position = {0, 0, 0};
        s->map.InitialFade(&f.inst);
        EXPECT_NEAR(f.inst.opacity, c.opacity, 1e-5f) << c.d;
        // InitialFade and UpdateFade have to agree at every distance, or a new instance would jump
        // on its first update. Opacity is reset in between so that the second result is
        // UpdateFade's own.
        f.inst.opacity = 1;
        s->map.UpdateFade(&f.inst, 0.1f, 0, nullptr);
        EXPECT_NEAR(f.inst.opacity, c.opacity, 1e-5f) << c.d;
    }
    // Level 1 inside F is opaque whatever stands where.
    f.inst.opacity = 0.3f;
    s->map.SetLastEye({10, 0, 0});
    s->map.UpdateFade(&f.inst, 0.1f, 0, nullptr);
    EXPECT_EQ(f.inst.opacity, 1.0f);
}

TEST_F(ZnMapTest, AnInstanceBetweenEyeAndTargetDropsToOneFifthAndComesBack) {
    CZoneSystem* s = Make({-49152, -49152, 49152, 49152});
    ASSERT_NE(s, nullptr);
    // The placeholder quad stands upright across the y axis at the origin: a ray along -y at
    // height -16 meets its front.
    HGrGeoset quad = ZnPlaceholderQuad();
    ASSERT_NE(quad, HGrGeoset::None);
    const uintptr_t geometry = uintptr_t(quad);
    const HGrTexture texture = ZnTransparentTexture(8, 8);
    const uint32_t op = 0;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    ASSERT_NE(model, HGrModel::None);
    GrTransLoadIdentity(GrStackObject); // a new model's transform slots are zero until set
    GrModelSetTransform(model, 0);
    // Level 2, because a level-1 instance within its fade start stays opaque even when it blocks
    // the view.
    FadeFixture f(2);
    f.inst.position = {0, 0, 0};
    // Update has to come first: it gives the map the eye and target between which UpdateFade then
    // looks for the instance.
    auto frame = [&](const Vector3& eye, const Vector3& target, float t) {
        s->map.Update(eye, target);
        s->map.UpdateFade(&f.inst, t, 1, &model);
    };
    const Vector3 eye = {0, 500, -16}, target = {0, -500, -16};
    {
        // Tries the two geometric conditions on their own, the ray against the model and the view
        // line against a circle of the layer's placement radius, so that a wrong setup is told
        // apart from a wrong fade.
        float nearest = 1000;
        EXPECT_NE(GrModelIntersect(model, eye, {0, -1, 0}, 0.0f, &nearest, 0), 0u) << "direct";
        MathCircle c = {0, 0, 30};
        float t1, t2;
        // The line is given as a start and an offset: 500 - 1000 is -500, the target's y.
        EXPECT_NE(MathSegmentCircle2(c, {0, 500}, {0, -1000}, &t1, &t2), 0u) << "circle";
    }
    float last = 1;
    bool reachedFloor = false;
    for (int i = 0; i < 40; ++i) {
        frame(eye, target, 0.1f);
        // The opacity may never rise while the view is blocked, nor fall below the floor. Forty
        // frames of 0.1 make four seconds, enough to reach the floor and run the timer down.
        EXPECT_LE(f.inst.opacity, last + 1e-6f);
        EXPECT_GE(f.inst.opacity, 0.2f - 1e-6f);
        last = f.inst.opacity;
        // An exact comparison, so the fade must end on the floor value itself and not just come
        // near it.
        reachedFloor = reachedFloor || f.inst.opacity == 0.2f;
    }
    EXPECT_TRUE(reachedFloor);
    EXPECT_EQ(f.inst.timer, 0.0f);
    // The target moves aside: the view no longer passes the instance; it comes back to 1.
    for (int i = 0; i < 40; ++i) frame(eye, {2000, 500, -16}, 0.1f);
    EXPECT_EQ(f.inst.opacity, 1.0f);
    EXPECT_EQ(f.inst.timer, 1.5f);
    // A model flagged 0x40, a small one, or a paused grid never occludes.
    struct Case {
        uint32_t flag40;
        float size;
        uint32_t paused;
    } cases[] = {{1, 100, 0}, {0, 36, 0}, {0, 100, 1}};
    // Each case changes one value of the setup that did occlude above, so a failure names the
    // condition that was ignored.
    for (const Case& c : cases) {
        f.model.flag40 = c.flag40;
        f.model.sizeB = c.size;
        s->map.SetPaused(c.paused);
        // Starts each case opaque with a full timer, so nothing carries over from the one before.
        f.inst.opacity = 1;
        f.inst.timer = 1.5f;
        for (int i = 0; i < 40; ++i) frame(eye, target, 0.1f);
        EXPECT_EQ(f.inst.opacity, 1.0f) << c.flag40 << " " << c.size << " " << c.paused;
        frame(eye, {2000, 500, -16}, 0.1f);
    }
    s->map.SetPaused(0);
    GrModelClose(model);
    GrMaterialClose(material);
    GrTextureClose(texture);
    GrGeosetClose(quad);
}

TEST_F(ZnMapTest, PauseStopsTheOcclusionFadeOfAFrozenMap) {
    CZoneSystem* s = Make({-6144, -6144, 6144, 6144});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->map.Paused(), 0u);
    // The argument has the opposite sense to Paused: 0 stops the map and 1 lets it run.
    ZnPause(s, 0);
    EXPECT_EQ(s->map.Paused(), 1u);
    ZnPause(s, 1);
    EXPECT_EQ(s->map.Paused(), 0u);
}

TEST(ZnClusterBodies, EveryStoredBodyMakesAMaterial) {
    const HGrTexture light = ZnTransparentTexture(64, 64), atlas = ZnTransparentTexture(128, 64);
    const HGrTexture both[2] = {light, atlas};
    const uint32_t slot = 0;
    for (uint32_t lit = 0; lit < 2; ++lit)
        for (uint32_t variant = 0; variant < 2; ++variant) {
            uint32_t size = 0;
            const void* body = ZnClusterBody(lit, variant, &size);
            ASSERT_GT(size, 0u);
            // A lit body takes two textures, the light first and the atlas second, and one slot
            // entry. An unlit body takes the atlas alone and no slots.
            const HGrMaterial m = lit ? GrMaterialCreateFromData(size, body, 2, both, 1, &slot, 0)
                                      : GrMaterialCreateFromData(size, body, 1, &atlas, 0, nullptr, 0);
            EXPECT_NE(m, HGrMaterial::None) << lit << " " << variant;
            if (m != HGrMaterial::None) GrMaterialClose(m);
        }
    GrTextureClose(light);
    GrTextureClose(atlas);
}

TEST(ZnAtlas, PacksTheSizeClassesIntoOneTexture) {
    // The areas add up to 20480 texels. A 128 x 128 atlas holds only 16384, so 256 x 128 is
    // needed.
    const uint32_t sizes[4][2] = {{64, 64}, {64, 64}, {64, 64}, {128, 64}};
    uint32_t pos[4][2];
    const IZones::AtlasSize a = ZnPackAtlas(4, sizes, pos);
    EXPECT_EQ(a.width, 256u);
    EXPECT_EQ(a.height, 128u);
    // Textures of equal size are placed from the last to the first: the third gets the corner, the
    // second the place beside it and the first the row below.
    const uint32_t want[4][2] = {{0, 64}, {64, 0}, {0, 0}, {128, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pos[i][0], want[i][0]) << i;
        EXPECT_EQ(pos[i][1], want[i][1]) << i;
    }
    // One texture: the atlas is its own size.
    const uint32_t one[1][2] = {{32, 16}};
    const IZones::AtlasSize b = ZnPackAtlas(1, one, pos);
    EXPECT_EQ(b.width, 32u);
    EXPECT_EQ(b.height, 16u);
    EXPECT_EQ(pos[0][0], 0u);
}

TEST(ZnAtlas, MoreThanOneFullAtlasSamplesFromTheCorner) {
    std::vector<uint32_t> sizes(2 * 17, 512);
    // Filled with 99 so that the zeros checked below must have been written by the packer.
    std::vector<uint32_t> pos(2 * 17, 99);
    HvLogLines log;
    // The packer takes pairs, and the flat vectors are read as such: entries 2i and 2i + 1 are the
    // width and height, or x and y, of texture i.
    const IZones::AtlasSize a = ZnPackAtlas(17, reinterpret_cast<const uint32_t(*)[2]>(sizes.data()),
                                            reinterpret_cast<uint32_t(*)[2]>(pos.data()));
    EXPECT_EQ(a.width, 2048u);
    EXPECT_EQ(a.height, 2048u);
    for (uint32_t p : pos) EXPECT_EQ(p, 0u);
    EXPECT_EQ(HvLogLines::Count(L"Maximum groundcover texture budget exceeded"), 1u);
    // Sixteen fit exactly.
    std::vector<uint32_t> pos16(2 * 16, 0);
    const IZones::AtlasSize b = ZnPackAtlas(16, reinterpret_cast<const uint32_t(*)[2]>(sizes.data()),
                                            reinterpret_cast<uint32_t(*)[2]>(pos16.data()));
    EXPECT_EQ(b.width, 2048u);
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (int i = 0; i < 16; ++i) seen.push_back({pos16[2 * i], pos16[2 * i + 1]});
    // Sorting brings equal positions together, which std::unique needs to find them. No two
    // textures may share a place.
    std::sort(seen.begin(), seen.end());
    EXPECT_TRUE(std::unique(seen.begin(), seen.end()) == seen.end());
}

TEST(ZnAtlas, GroundTextureSizesOutsideTheRulesCountAsEightByEight) {
    struct Case {
        uint32_t w, h, ow, oh;
    } cases[] = {{64, 64, 64, 64},   {128, 64, 128, 64}, {512, 512, 512, 512}, {1024, 1024, 8, 8},
                 {64, 16, 8, 8},     {32, 64, 8, 8},     {8, 8, 8, 8},         {4, 4, 8, 8},
                 {1024, 512, 8, 8},  {16, 8, 16, 8}};
    // A size is kept when both sides lie within 8 to 512 and the width equals the height or is
    // twice the height. So 64 x 16 fails as too flat, 32 x 64 as taller than wide and 1024 x 512
    // as too wide.
    for (const Case& c : cases) {
        uint32_t w = c.w, h = c.h;
        ZnClampGroundTextureSize(&w, &h);
        EXPECT_EQ(w, c.ow) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.oh) << c.w << "x" << c.h;
    }
    Vector3 u, v;
    ZnAtlasTexRows(128, 64, 64, 32, {256, 128}, &u, &v);
    // Each row holds a scale and, in z, an offset, both as parts of the atlas: for u 128 / 256 and
    // 64 / 256, for v 64 / 128 and 32 / 128.
    EXPECT_EQ(u.x, 0.5f);
    EXPECT_EQ(u.z, 0.25f);
    EXPECT_EQ(v.y, 0.5f);
    EXPECT_EQ(v.z, 0.25f);
}

TEST_F(ZnMapTest, ClustersFadeOverTheLastSevenHundredSixtyEightUnits) {
    CZoneSystem* s = Make({-49152, -49152, 49152, 49152});
    ASSERT_NE(s, nullptr);
    // The fade ends at 23 cells of 96, which is 2208, and starts at 1440. Halfway between them the
    // alpha is 127.5, which is expected as 128.
    const float E = (1920 / 96 + 3) * 96.0f, S = E - 768;
    struct Case {
        float d;
        uint8_t alpha;
    } cases[] = {{0, 255}, {S, 255}, {(S + E) / 2, 128}, {E, 0}, {E + 1000, 0}};
    for (const Case& c : cases) {
        IZones::Cluster cl{};
        cl.centreX = 192;
        cl.centreY = 192;
        // A value no case expects, so an alpha left untouched shows up as a failure.
        cl.alpha = 77;
        s->map.SetLastEye({192 + c.d, 192, -500});
        s->map.FadeCluster(&cl);
        EXPECT_EQ(cl.alpha, c.alpha) << c.d;
    }
}

TEST_F(ZnMapTest, BlocksWithoutGroundCoverHaveNoClusterModel) {
    const Rect map = {-12288, -12288, 12288, 12288};
    CZoneSystem* s = Make(map, {Def(1, {ZtLayerOf(5, {L"tuft.dds"}, 0x1, 4, 1.0f)})},
                          {ZtZoneOf(1, 4, ZtRect(0, 0, 1536, 1536))}, {{0, 6}});
    ASSERT_NE(s, nullptr);
    ZnUpdate(s, {700, 700, -300}, {700, 800, 0});
    const IZones::Window w = s->map.Level(0).window;
    uint32_t with = 0, without = 0;
    // A cluster stands for a block of four by four level-0 cells. The window borders are multiples
    // of four, so the division is exact for negative ones too.
    for (int32_t by = w.y0 / 4; by < w.y1 / 4; ++by)
        for (int32_t bx = w.x0 / 4; bx < w.x1 / 4; ++bx) {
            bool any = false;
            for (int32_t y = by * 4; y < by * 4 + 4; ++y)
                for (int32_t x = bx * 4; x < bx * 4 + 4; ++x) any = any || !ZtCell(s, 0, x, y).empty();
            const IZones::Cluster* c = s->map.ClusterAt(bx, by);
            if (any) {
                ++with;
                EXPECT_NE(c->model, HGrModel::None) << bx << " " << by;
                // The middle of the block: block 1 starts at 384 and is centred on 576.
                EXPECT_EQ(c->centreX, bx * 384.0f + 192);
                EXPECT_EQ(c->flags, 0u); // no device, no light texture: the plain material
                EXPECT_EQ(c->alpha, 255u);
            } else {
                ++without;
                EXPECT_EQ(c->model, HGrModel::None) << bx << " " << by;
            }
        }
    // Both kinds must have been met, or one branch above has checked nothing.
    EXPECT_GT(with, 0u);
    EXPECT_GT(without, 0u);
    // The atlas holds the one texture (its element did not load: a transparent quad).
    EXPECT_EQ(s->map.AtlasDims().width, 64u);
    EXPECT_NE(s->map.AtlasTexture(), HGrTexture::None);
    // One texture makes two entries, and its geoset is in the second.
    ASSERT_EQ(s->map.Atlas().Count(), 2u);
    EXPECT_NE(s->map.Atlas()[1].geoset, HGrGeoset::None);
    // Drawn: the visible clusters go to the list.
    Array<HGrModel> list;
    ZnRender(s, 0, 0.016f, 2.0f, 1, &list);
    // The zone has only ground cover, so the clusters are all there is to draw.
    EXPECT_EQ(list.Count(), s->map.VisibleClusters(0).Count());
    EXPECT_GT(list.Count(), 0u);
    // The phase advances by the product of the two float arguments, 0.016 * 2.
    EXPECT_NEAR(s->map.WindPhase(), 0.032f, 1e-6f);
    // An export from level 0 records the ground cover and leaves the clusters as they were.
    const uint32_t drawn = list.Count();
    Array<IZones::ExportRecord> out;
    ZonesExportInstances(s, 0, 0, &out);
    EXPECT_GT(out.Count(), 0u);
    for (const IZones::ExportRecord& r : out) EXPECT_STREQ(r.name, L"tuft.dds");
    // Emptied first, so that the count below is that of the second render alone.
    list.Truncate(0);
    ZnRender(s, 0, 0.016f, 2.0f, 2, &list);
    EXPECT_EQ(list.Count(), drawn);
}

TEST_F(ZnMapTest, AnUnregisteredGroundTextureCountsAsEightByEightLoggedOnce) {
    const Rect map = {-12288, -12288, 12288, 12288};
    // Stands before Make, because the sizes are looked up and the message is logged while the
    // system loads.
    HvLogLines log;
    CZoneSystem* s = Make(map, {Def(1, {ZtLayerOf(5, {L"a.dds", L"b.dds", L"c.dds"}, 0x1, 4, 1.0f)})},
                          {ZtZoneOf(1, 4, ZtRect(0, 0, 1536, 1536))}, {{1, 6}});
    ASSERT_NE(s, nullptr);
    // Only texture 1 has an entry, so two textures lack a size, but they share one message.
    EXPECT_EQ(HvLogLines::Count(L"has no size; it counts as 8 x 8"), 1u);
    EXPECT_EQ(s->models.Textures().Count(), 3u);
    // 64 x 64 and two of 8 x 8: class 7 (128 x 64).
    EXPECT_EQ(s->map.AtlasDims().width, 128u);
    EXPECT_EQ(s->map.AtlasDims().height, 64u);
}

// The export borrows the grid: afterwards windows, visible lists and drawn objects are those
// of before; from level 1 it lists every object of levels 1 to 4 exactly once.
TEST_F(ZnMapTest, ExportListsEveryObjectOnceAndLeavesTheGridAsItWas) {
    const Rect map = {-12288, -12288, 12288, 12288};
    const std::vector<ZtDef> defs = {Def(1, {ZtLayerOf(15, {L"a.mdl", L"b.mdl"}, 0x1, 0, 0.6f, 0.2f, 20),
                                             ZtLayerOf(30, {L"c.mdl"}, 0x1, 1, 0.8f, 0.2f, 50),
                                             ZtLayerOf(60, {L"d.mdl"}, 0x1, 2, 0.8f, 0.2f, 90),
                                             ZtLayerOf(100, {L"e.mdl"}, 0x1, 4, 0.5f, 0.2f, 150)})};
    const std::vector<ZtZone> zones = {ZtZoneOf(1, 21, {{-11000, -10000}, {-9000, 11000}, {11500, 9000}, {10000, -11500}})};
    CZoneSystem* a = Make(map, defs, zones);
    // The scale is taken when a system is made: b keeps the wide windows although its update runs
    // after the scale is back at 1, and a keeps the normal ones.
    ZnSetLodScale(8); // windows over the whole map
    CZoneSystem* b = Make(map, defs, zones);
    ZnSetLodScale(1);
    ASSERT_TRUE(a && b);
    const Vector3 eye = {3000, -2000, -400}, target = {3100, -1900, 0};
    ZnUpdate(a, eye, target);
    ZnUpdate(b, {0, 0, -400}, {0, 100, 0});
    IZones::Window before[5];
    for (uint32_t l = 0; l < 5; ++l) before[l] = a->map.Level(l).window;
    std::vector<ZtPlaced> visible;
    // Copied by value, since the visible list holds pointers to instances of the grid that the
    // export borrows.
    for (const IZones::ZoneInstance* i : a->map.Visible(0)) visible.push_back(ZtPlacedOf(*i));
    Array<HGrModel> drawn;
    ZnRender(a, 0, 0.016f, 1.0f, 1, &drawn);

    Array<IZones::ExportRecord> out;
    ZonesExportInstances(a, 1, 0, &out);

    // Checked before the next update, which would move the windows back by itself and hide one the
    // export had left displaced.
    for (uint32_t l = 0; l < 5; ++l) EXPECT_TRUE(a->map.Level(l).window == before[l]) << l;
    ZnUpdate(a, eye, target);
    std::vector<ZtPlaced> after;
    for (const IZones::ZoneInstance* i : a->map.Visible(0)) after.push_back(ZtPlacedOf(*i));
    // The lists are compared unsorted, so the order of the visible objects must have survived as
    // well.
    EXPECT_TRUE(after == visible);
    Array<HGrModel> drawnAfter;
    ZnRender(a, 0, 0.016f, 1.0f, 2, &drawnAfter);
    EXPECT_EQ(drawnAfter.Count(), drawn.Count());

    // Against the whole map held at once.
    std::vector<std::tuple<float, float, float, float>> all, exported;
    // Starts at level 1, as the export does, since ground cover is not asked for here.
    for (uint32_t l = 1; l < 5; ++l)
        for (const ZtPlaced& p : ZtGridInstances(b, l)) all.push_back({p.x, p.y, p.fx, p.fy});
    for (const IZones::ExportRecord& r : out) exported.push_back({r.position.x, r.position.y, r.forward.x, r.forward.y});
    // The export need not list objects in the grid's order, so both sides are sorted before they
    // are compared.
    std::sort(all.begin(), all.end());
    std::sort(exported.begin(), exported.end());
    // Guards against two empty or nearly empty lists agreeing.
    EXPECT_GT(all.size(), 100u);
    EXPECT_EQ(exported.size(), all.size());
    EXPECT_TRUE(exported == all);
    // Nothing of level 1 to 4 was created while recording, and the grid holds no more records.
    EXPECT_TRUE(std::adjacent_find(exported.begin(), exported.end()) == exported.end());
}

} // namespace
