// Zone population: the noise lattice, model choice, orientation, the draw order of the
// candidate slots, densities, slots shared by zones, and determinism across camera paths.
#include "Base/rtl/Random.h"
#include "Engine/Zones/ZnTest.h"
#include "Engine/Zones/ZnZone.h"
#include "tests/Zones/ZnGridSupport.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace zones_zn_pop_test {

namespace {

// Make records each system it builds in `systems`, and TearDown destroys them from there, so a
// test that stops early at an ASSERT still releases what it made. The LOD scale is set through a
// free function and not per system, so it is put to 1 on both sides of a test and no test inherits
// another's value.
class ZnPopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZnSetLodScale(1);
        ZtVis::Install();
    }
    // The systems go first, while whatever ZtVis::Install set up is still in place, and
    // ZtVis::Remove follows.
    void TearDown() override {
        for (CZoneSystem* s : systems) ZnDestroy(s);
        ZtVis::Remove();
        ZnSetLodScale(1);
    }
    CZoneSystem* Make(const Rect& map, const std::vector<ZtDef>& defs, const std::vector<ZtZone>& zones,
                      const std::vector<ZtTexture>& tex = {}) {
        // ZtMakeSystem takes the textures before the zones, the reverse of this helper's own
        // order, which keeps `tex` last so that it can be left out.
        CZoneSystem* s = ZtMakeSystem(map, defs, tex, zones);
        // An ASSERT cannot be used in a function that returns a value, so a failure is only
        // recorded here and the caller has to test the pointer itself. A null never enters
        // `systems`.
        EXPECT_NE(s, nullptr);
        if (s) systems.push_back(s);
        return s;
    }
    // Works without a ZnUpdate before it, as several tests rely on. `first` is the lowest level
    // taken: 1 brings in layers of placement 15 as well as 100, while 4 leaves the former out.
    static std::vector<IZones::ExportRecord> Export(CZoneSystem* s, uint32_t first, uint32_t filter = 0) {
        Array<IZones::ExportRecord> out;
        ZonesExportInstances(s, first, filter, &out);
        return std::vector<IZones::ExportRecord>(out.begin(), out.end());
    }
    std::vector<CZoneSystem*> systems;
};

// The name follows from the id, so id 2 gives "def2" and two definitions of one system differ in
// both.
ZtDef Def(uint32_t id, std::vector<ZtLayer> layers) {
    ZtDef d;
    d.id = id;
    d.name = L"def" + std::to_wstring(id);
    d.layers = std::move(layers);
    return d;
}

TEST(ZnLattice, TableAndInterpolation) {
    const float* t = ZnLattice();
    const float row0[16] = {0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.9366f, 0.6452f, 0.6232f, 0.2550f,
                            0.4150f, 0.0197f, 0.2829f, 0.0151f, 0.8296f, 0.4967f, 0.9001f, 0.3855f};
    // Compared without tolerance: the table has to hold these very floats, since a small change in
    // a value would move or drop placed objects.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t[i], row0[i]) << i;
    double sum = 0;
    for (int i = 0; i < 256; ++i) {
        EXPECT_GE(t[i], 0.0f);
        EXPECT_LE(t[i], 0.989f);
        sum += t[i];
    }
    EXPECT_NEAR(sum / 256, 0.497, 0.003);
    // Whole lattice points read the table (factor 1), indices wrap modulo 16 both ways.
    EXPECT_EQ(ZnLatticeNoise(3, 0, 1.0f), t[3]);
    // The table is stored row by row, entry y * 16 + x. (2, 5) is entry 82, (-1, -1) wraps to (15,
    // 15) and entry 255, and (19, 33) wraps to (3, 1) and entry 19.
    EXPECT_EQ(ZnLatticeNoise(2, 5, 1.0f), t[5 * 16 + 2]);
    EXPECT_EQ(ZnLatticeNoise(-1, -1, 1.0f), t[15 * 16 + 15]);
    EXPECT_EQ(ZnLatticeNoise(19, 33, 1.0f), t[1 * 16 + 3]);
    // Halfway between columns 0 and 1 of row 0; a quarter down toward row 1.
    EXPECT_FLOAT_EQ(ZnLatticeNoise(1, 0, 0.5f), (t[0] + t[1]) / 2);
    // t[16] lies one row below t[0]. The factor scales the coordinates before the lookup, so (0,
    // 1) at 0.25 is the point (0, 0.25), a quarter of the way between the two.
    const float a = t[0], b = t[16];
    EXPECT_FLOAT_EQ(ZnLatticeNoise(0, 1, 0.25f), a + 0.25f * (b - a));
    // The noise kinds.
    Lcg g, h;
    // Both generators start from one seed, so h replays what g should have drawn. They stay in
    // step only if kind 0 takes exactly one draw and the other kinds take none, which the last
    // check confirms.
    g.Seed(9);
    h.Seed(9);
    EXPECT_EQ(ZnNoise(0, 4, 4, &g), h.NextFloat());
    // At factor 0.5 the point (6, 10) falls on lattice point (3, 5), and at 0.125 on (0.75, 1.25),
    // which is interpolated. Kind 1 adds the two, while kinds 2 and 3 scale the first alone, by 2
    // and 2.5.
    EXPECT_FLOAT_EQ(ZnNoise(1, 6, 10, &g), ZnLatticeNoise(6, 10, 0.5f) + ZnLatticeNoise(6, 10, 0.125f));
    EXPECT_FLOAT_EQ(ZnNoise(2, 6, 10, &g), 2 * ZnLatticeNoise(6, 10, 0.5f));
    EXPECT_FLOAT_EQ(ZnNoise(3, 6, 10, &g), 2.5f * ZnLatticeNoise(6, 10, 0.5f));
    EXPECT_EQ(ZnNoise(4, 6, 10, &g), 1.0f);
    EXPECT_EQ(g.NextFloat(), h.NextFloat()); // kinds 1 to 4 draw nothing
}

TEST(ZnChooseModelTest, FirstCumulativeValueReachingTheDraw) {
    // The values are cumulative, so 0.7 covers draws above 0.2 up to 0.7. The last one stops short
    // of 1 on purpose: a draw of 0.95 is reached by no entry and has to fall back to index 2.
    const float c[3] = {0.2f, 0.7f, 0.9f};
    for (uint32_t seed = 1; seed < 200; ++seed) {
        Lcg g, h;
        g.Seed(seed);
        h.Seed(seed);
        // Taken from the twin generator, this is the very number ZnChooseModel will draw from g,
        // so the expected index can be worked out beforehand.
        const float u = h.NextFloat();
        const uint32_t want = u <= 0.2f ? 0 : u <= 0.7f ? 1 : 2; // above 0.9: the last
        EXPECT_EQ(ZnChooseModel(3, c, &g), want) << u;
    }
}

TEST(ZnOrientTest, Table) {
    struct Case {
        float yaw;
        uint32_t flags;
        Vector3 normal;
        Vector3 forward, up;
    };
    // Makes {s, 0, -s} a unit normal tilted 45 degrees toward +x. Up is negative z, so such ground
    // falls toward +x, which is why flag 0x8 expects forward {1, 0, 0} whatever the yaw. A yaw of
    // exactly 0 is a case of its own: it gives {0, 1, 0}, not the {1, 0, 0} that cosine and sine
    // would give.
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {0.0f, 0, {0, 0, -1}, {0, 1, 0}, {0, 0, -1}},                    // yaw exactly 0
        {1.5707964f, 0, {s, 0, -s}, {std::cos(1.5707964f), 1, 0}, {0, 0, -1}}, // upright
        {0.3f, 0x8, {s, 0, -s}, {1, 0, 0}, {0, 0, -1}},                  // down the slope
        {0.3f, 0x8, {0, 0, -1}, {std::cos(0.3f), std::sin(0.3f), 0}, {0, 0, -1}}, // flat: yaw
        {0.0f, 0x4, {0, 0, -1}, {0, 1, 0}, {0, 0, -1}},                  // on a flat normal
        {0.0f, 0x4, {s, 0, -s}, {0, 1, 0}, {s, 0, -s}},                  // on a tilted normal
        {0.0f, 0x4, {0, 1, 0}, {0, 1, 0}, {0, 0, -1}},                   // yaw along the normal: default
    };
    for (const Case& c : cases) {
        Vector3 f, u;
        // Flag 0x4 takes up from the normal. The last case has a normal parallel to the forward
        // vector of yaw 0, which leaves no usable pair of axes, so the upright default is
        // expected.
        CZonePop::Orient(c.yaw, c.flags, c.normal, &f, &u);
        EXPECT_NEAR(f.x, c.forward.x, 1e-5f) << c.flags << " " << c.yaw;
        EXPECT_NEAR(f.y, c.forward.y, 1e-5f) << c.flags << " " << c.yaw;
        EXPECT_NEAR(f.z, c.forward.z, 1e-5f) << c.flags << " " << c.yaw;
        EXPECT_NEAR(u.x, c.up.x, 1e-5f) << c.flags;
        EXPECT_NEAR(u.y, c.up.y, 1e-5f) << c.flags;
        EXPECT_NEAR(u.z, c.up.z, 1e-5f) << c.flags;
    }
    // The softened normal: 0.35 n + (0, 0, -0.65), normalised.
    Vector3 f, u;
    CZonePop::Orient(0.0f, 0x20, {1, 0, 0}, &f, &u);
    // The length is sqrt(0.1225 + 0.4225), about 0.738, so the expected up is about (0.474, 0,
    // -0.880): leaning with the slope, but much less than the horizontal normal passed in.
    const float l = std::sqrt(0.35f * 0.35f + 0.65f * 0.65f);
    EXPECT_NEAR(u.x, 0.35f / l, 1e-5f);
    EXPECT_NEAR(u.z, -0.65f / l, 1e-5f);
    // Whatever up becomes, forward has to stay at right angles to it.
    EXPECT_NEAR(f.x * u.x + f.y * u.y + f.z * u.z, 0.0f, 1e-5f);
}

// The candidates of one level-4 chunk against a reference run of the generator: a candidate
// outside the map takes its noise, density, offset and model draws and no yaw or scale.
TEST_F(ZnPopTest, DrawOrderOfTheCandidateSlots) {
    // Flag 0x800 changes only the range of the scale draw, not the number of draws, so one
    // reference loop serves both passes.
    for (uint32_t scaleDown : {0u, 0x800u}) {
        SCOPED_TRACE(scaleDown);
        // The map is smaller than one level-4 chunk of side 1536, so chunk (0, 0) is the only one.
        // The zone reaches well past that chunk's sites, so none is lost to the zone's border.
        const Rect map = {0, 0, 1000, 1000};
        CZoneSystem* s = Make(map, {Def(1, {ZtLayerOf(100, {L"tree.mdl"}, 0x1 | scaleDown, 0, 1.0f, 0.5f)})},
                              {ZtZoneOf(1, 77, ZtRect(-100, -100, 3000, 3000))});
        ASSERT_NE(s, nullptr);
        const std::vector<IZones::ExportRecord> got = Export(s, 4);
        // The reference.
        const uint32_t seed = ((((0u << 4) ^ 0u) << 8 ^ 4u) << 12) ^ s->pop.Zones()[0]->seed;
        Lcg g;
        g.Seed(seed);
        // Each slot is a square of 0.4 * 1536 = 614.4 units. Keeping the radius of 100 clear on
        // both sides leaves 414.4 for the random offset, so objects of neighbouring slots cannot
        // overlap.
        const float r = 100, side = 1536, jitter = 0.4f * side - 2 * r;
        // The lower corners of the five slots as fractions of the chunk side. Each slot is 0.4
        // wide, and some reach past the chunk, such as (0.8, 0.2) up to x = 1.2. They fit into the
        // gaps of the neighbouring chunk's pattern without overlapping it.
        const float fx[5] = {0.6f, 0.8f, 0.4f, 0.0f, 0.2f}, fy[5] = {0.8f, 0.2f, 0.4f, 0.6f, 0.0f};
        std::vector<IZones::ExportRecord> want;
        uint32_t outside = 0;
        for (int k = 0; k < 5; ++k) {
            const float v = g.NextFloat();
            const float w = g.NextFloat();
            // A rejected slot ends after two draws. Taking more here would shift every later
            // slot's numbers.
            if (!(w <= v)) continue;
            // x and y are drawn in separate statements because the order in which function
            // arguments are evaluated is not fixed, and swapping the two draws would change the
            // site.
            const float ox = r + g.NextFloat() * jitter;
            const float oy = r + g.NextFloat() * jitter;
            const float px = side * fx[k] + ox, py = side * fy[k] + oy;
            // The draw is taken even though the layer has a single model. Leaving it out would
            // shift the yaw and scale that follow.
            g.NextFloat(); // the model
            // Only the upper edges need a test: each coordinate is at least the radius of 100, so
            // it cannot fall below the map's 0.
            if (px >= 1000 || py >= 1000) {
                ++outside;
                continue;
            }
            const float yaw = g.NextFloat() * 6.2831855f;
            // u lies in 0 to 1 with 0x800 and in 0 to 2 without it, so with a variance of 0.5 the
            // scale runs from 0.5 to 1 or from 0.5 to 1.5.
            const float u = scaleDown ? g.NextFloat() : 2 * g.NextFloat();
            // Scales are whole multiples of 1/250. For u = 0.25 the scale is 0.625, times 250 is
            // 156.25, which rounds to 156 and gives 0.624.
            const float scale = float(MathRound(((u - 1) * 0.5f + 1) * 250)) * 0.004f;
            want.push_back({nullptr, {px, py, 0}, {std::cos(yaw), std::sin(yaw), 0}, {0, 0, -1}, 0, scale});
        }
        // Without a candidate off the map the shortened draw sequence would go untested, and the
        // comparison below would prove less than it seems to.
        EXPECT_GT(outside, 0u) << "the fixture should push a candidate off the map";
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            // Exact equality holds only while the reference does its float arithmetic in the same
            // order as the generator, so regrouping the terms above can break this check.
            EXPECT_EQ(got[i].position.x, want[i].position.x) << i;
            EXPECT_EQ(got[i].position.y, want[i].position.y) << i;
            EXPECT_NEAR(got[i].forward.x, want[i].forward.x, 1e-6f) << i;
            EXPECT_NEAR(got[i].forward.y, want[i].forward.y, 1e-6f) << i;
            EXPECT_EQ(got[i].scale, want[i].scale) << i;
            EXPECT_STREQ(got[i].name, L"tree.mdl");
        }
    }
}

TEST_F(ZnPopTest, NoiseKindFourFillsEverySlotAtTheFixedOffset) {
    const Rect map = {-6144, -6144, 6144, 6144};
    CZoneSystem* s = Make(map, {Def(1, {ZtLayerOf(100, {L"rock.mdl"}, 0x1, 4, 1.0f)})},
                          {ZtZoneOf(1, 3, ZtRect(-7000, -7000, 7000, 7000))});
    ASSERT_NE(s, nullptr);
    const std::vector<IZones::ExportRecord> got = Export(s, 4);
    // The far end of the offset range, 100 + 1 * 414.4 = 514.4, as kind 4 gives 1 in place of a
    // random number.
    const float off = 0.4f * 1536 - 200 + 100;
    const float fx[5] = {0.6f, 0.8f, 0.4f, 0.0f, 0.2f}, fy[5] = {0.8f, 0.2f, 0.4f, 0.6f, 0.0f};
    std::set<std::pair<float, float>> want;
    for (int cy = -4; cy < 4; ++cy)
        for (int cx = -4; cx < 4; ++cx)
            for (int k = 0; k < 5; ++k) {
                // Worked in float, since the set comparison at the end is exact. In chunk column
                // 3, slot 0 gives x = 4608 + 921.6 + 514.4 = 6044 and stays, while slot 1 gives
                // 6351.2 and is off the map.
                const float x = cx * 1536.0f + 1536 * fx[k] + off, y = cy * 1536.0f + 1536 * fy[k] + off;
                if (x < 6144 && y < 6144) want.insert({x, y}); // beyond the map's edge: skipped
            }
    std::set<std::pair<float, float>> seen;
    // Comparing the sets alone would hide an object placed twice, so each insertion has to be new.
    // The order of the export does not matter.
    for (const auto& r : got) EXPECT_TRUE(seen.insert({r.position.x, r.position.y}).second) << "twice";
    EXPECT_EQ(seen, want);
}

TEST_F(ZnPopTest, DensityZeroPlacesNothing) {
    const Rect map = {-6144, -6144, 6144, 6144};
    // Kind 4 is constantly 1, so there only the density factor can empty the slots. Kinds 0 and 1
    // cover the drawn and the lattice noise.
    for (uint8_t noise : {0, 1, 4}) {
        CZoneSystem* s = Make(map, {Def(1, {ZtLayerOf(15, {L"a.mdl"}, 0x1, noise, 0.0f), ZtLayerOf(100, {L"b.mdl"}, 0x1, noise, 0.0f)})},
                              {ZtZoneOf(1, 3, ZtRect(-7000, -7000, 7000, 7000))});
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(Export(s, 1).empty()) << int(noise);
    }
}

TEST_F(ZnPopTest, TheSecondZoneOnlyUsesTheSlotsTheFirstLeftFree) {
    const Rect map = {-6144, -6144, 6144, 6144};
    // Zone A (first in the chunk) fills every slot of the chunks it covers wholly; zone B covers
    // the whole map with a layer of its own.
    CZoneSystem* s = Make(map,
                          {Def(1, {ZtLayerOf(100, {L"first.mdl"}, 0x1, 4, 1.0f)}),
                           Def(2, {ZtLayerOf(100, {L"second.mdl"}, 0x1, 0, 1.0f)})},
                          {ZtZoneOf(1, 3, ZtRect(0, 0, 3072, 3072)), ZtZoneOf(2, 9, ZtRect(-7000, -7000, 7000, 7000))});
    ASSERT_NE(s, nullptr);
    // Nothing is exported in this test, so the camera has to bring the chunks into range before
    // their instance lists are read.
    ZnUpdate(s, {0, 0, -100}, {0, 0, 0});
    // Instances are told apart by the address of their layer, so this has to point into the
    // system's own definitions and not at the test's copy.
    const IZones::ZoneLayer* first = &s->defs.Find(1)->layers[0];
    for (int32_t cy = -4; cy < 4; ++cy) {
        for (int32_t cx = -4; cx < 4; ++cx) {
            uint32_t n, slots;
            const IZones::ZoneInstance* list = s->map.CellInstances(4, cx, cy, &n, &slots);
            // Zone A spans 0 to 3072, which is two chunks of 1536 in each direction, columns and
            // rows 0 and 1.
            const bool a = cx >= 0 && cx < 2 && cy >= 0 && cy < 2;
            uint32_t fromFirst = 0;
            for (uint32_t i = 0; i < n; ++i) fromFirst += list[i].layer == first;
            if (a) {
                // Every slot whose site lies on the map belongs to the first zone.
                EXPECT_EQ(fromFirst, n) << cx << " " << cy;
                // Keeps an empty chunk from passing the check above as 0 == 0.
                EXPECT_GE(n, 3u);
            } else {
                EXPECT_EQ(fromFirst, 0u) << cx << " " << cy;
            }
        }
    }
}

TEST_F(ZnPopTest, ScalesFollowTheVarianceInStepsOfFourThousandths) {
    const Rect map = {-6144, -6144, 6144, 6144};
    for (uint32_t down : {0u, 0x800u}) {
        CZoneSystem* s = Make(map, {Def(1, {ZtLayerOf(15, {L"s.mdl"}, 0x1 | down, 0, 1.0f, 0.5f)})},
                              {ZtZoneOf(1, 5, ZtRect(-7000, -7000, 7000, 7000))});
        ASSERT_NE(s, nullptr);
        const std::vector<IZones::ExportRecord> got = Export(s, 1);
        // With few samples the smallest and largest scale might stay far from the limits, and the
        // two range checks at the end would fail by chance.
        ASSERT_GT(got.size(), 200u);
        float lo = 9, hi = 0;
        for (const auto& r : got) {
            lo = std::min(lo, r.scale);
            hi = std::max(hi, r.scale);
            const float steps = r.scale / 0.004f;
            EXPECT_NEAR(steps, std::round(steps), 1e-3f);
        }
        EXPECT_GE(lo, 0.5f - 1e-6f);
        EXPECT_LE(hi, (down ? 1.0f : 1.5f) + 1e-6f);
        // The bounds above would also hold if every scale were 1. These two checks show that the
        // variance is used over nearly its whole range.
        EXPECT_LT(lo, 0.6f);
        EXPECT_GT(hi, down ? 0.9f : 1.4f);
    }
}

TEST_F(ZnPopTest, SitesFailingTheirTestsAreSkipped) {
    // Without a terrain the ground is flat at z = 0. Altitude code 0 is -25000: the default
    // test (ground at least 16 above) fails everywhere, 0x80 (ground at or below) passes, 0x1
    // skips the test; 0x100 needs ground 120 below and passes too.
    struct Case {
        uint32_t flags;
        // Code 65535 is the other end of the range. As z grows downward, that altitude lies far
        // below the ground at 0, so the results of the default test and of 0x80 change places.
        uint16_t alt;
        bool placed;
    } cases[] = {{0, 0, false}, {0x80, 0, true}, {0x1, 0, true}, {0x100, 0, true}, {0, 65535, true},
                 {0x80, 65535, false}, {0x100, 65535, false}, {0x400, 65535, false}};
    const Rect map = {-6144, -6144, 6144, 6144};
    for (const Case& c : cases) {
        // Noise kind 4 with density 1 fills every slot, so an empty export can only come from the
        // site test.
        CZoneSystem* s = Make(map, {Def(1, {ZtLayerOf(100, {L"t.mdl"}, c.flags, 4, 1.0f)})},
                              {ZtZoneOf(1, 5, ZtRect(-7000, -7000, 7000, 7000), c.alt)});
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(!Export(s, 4).empty(), c.placed) << c.flags << " " << c.alt;
    }
}

TEST_F(ZnPopTest, NotRecordedModelsAndTheSizeFilterStayOutOfTheExport) {
    const Rect map = {-6144, -6144, 6144, 6144};
    CZoneSystem* s = Make(map, {Def(1, {ZtLayerOf(100, {L"t.mdl"}, 0x1 | 0x2, 4, 1.0f), ZtLayerOf(15, {L"u.mdl"}, 0x1, 4, 1.0f)})},
                          {ZtZoneOf(1, 5, ZtRect(-7000, -7000, 7000, 7000))});
    ASSERT_NE(s, nullptr);
    const auto all = Export(s, 1);
    // The loop below would pass on an empty list, so there has to be something recorded first.
    ASSERT_FALSE(all.empty());
    for (const auto& r : all) EXPECT_STREQ(r.name, L"u.mdl");
    // The model files do not exist: their size is 0, and the filter drops them.
    EXPECT_TRUE(Export(s, 1, 1).empty());
}

// The same chunks whatever camera path brought them into range, and again after a reload.
TEST_F(ZnPopTest, PopulationDoesNotDependOnTheCameraPath) {
    const Rect map = {-12288, -12288, 12288, 12288};
    // The four layers fall into levels 0, 1, 2 and 4 and use noise kinds 1, 0, 2 and 3, so both
    // the drawn and the lattice noise have to be repeatable.
    const std::vector<ZtDef> defs = {Def(1, {ZtLayerOf(5, {L"g1.dds", L"g2.dds"}, 0x1, 1, 0.9f),
                                             ZtLayerOf(15, {L"bush.mdl", L"fern.mdl"}, 0x1, 0, 0.8f, 0.3f, 30),
                                             ZtLayerOf(30, {L"tree.mdl"}, 0x1, 2, 0.7f, 0.2f, 60),
                                             ZtLayerOf(100, {L"big.mdl"}, 0x1, 3, 0.9f, 0.1f, 120)})};
    const std::vector<ZtTexture> tex = {{0, 6}, {1, 6}};
    const std::vector<ZtZone> zones = {ZtZoneOf(1, 11, {{-9000, -9000}, {-9000, 8000}, {7000, 9500}, {9000, -9000}})};
    CZoneSystem* a = Make(map, defs, zones, tex);
    CZoneSystem* b = Make(map, defs, zones, tex);
    ASSERT_TRUE(a && b);
    const Vector3 target = {0, 0, 0};
    // a: straight there. b: a walk from the far corner in level-0 steps.
    ZnUpdate(a, {1000, 500, -100}, target);
    // Each axis stops at its own target: x needs 12000 / 96 = 125 steps and y 120. std::min makes
    // the walk end exactly at (1000, 500), without which the two windows could differ.
    for (float x = -11000, y = -11000; x < 1000 || y < 500;) {
        x = std::min(1000.0f, x + 96.0f);
        y = std::min(500.0f, y + 96.0f);
        ZnUpdate(b, {x, y, -100}, target);
    }
    for (uint32_t l = 0; l < 5; ++l) {
        // The instances can only match if both systems hold the same chunks, so the windows are
        // compared first.
        EXPECT_TRUE(a->map.Level(l).window == b->map.Level(l).window) << l;
        const auto ia = ZtGridInstances(a, l);
        if (l != 3) {
            EXPECT_FALSE(ia.empty()) << l; // no layer of level 3
        }
        EXPECT_TRUE(ia == ZtGridInstances(b, l)) << l;
    }
    // Away (everything unloads) and back.
    const auto before = ZtGridInstances(a, 1);
    ZnUpdate(a, {-50000, -50000, -100}, target);
    ZnUpdate(a, {1000, 500, -100}, target);
    EXPECT_TRUE(before == ZtGridInstances(a, 1));
}

} // namespace

} // namespace zones_zn_pop_test

// ---- Sites on a terrain -----------------------------------------------------------------------
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnMap.h"

namespace zones_zn_pop_test {

namespace {

// A flat terrain over the map with every sample at height z and material flags m.
ITerrain::CTerrain* FlatTerrain(const Rect& map, float z, uint32_t m) {
    ITerrain::CTerrain* t = ITerrain::TerrainCreate(ITerrain::TrnRectFromMap(map), 0);
    if (!t) return nullptr;
    // Heights belong to the grid's corners, so there is one more row and column of them than of
    // the material cells filled below, hence <= here and < there.
    for (uint32_t y = 0; y <= t->height; ++y)
        for (uint32_t x = 0; x <= t->width; ++x) *t->map.heights.At(x, y) = z;
    // Material 0 has no flags and material 1 carries m. Every cell is then set to 1, so the whole
    // terrain answers with m. The caller owns the returned terrain and has to destroy it.
    const uint32_t flags[2] = {0, m};
    t->map.SetMaterialFlags(2, flags);
    for (uint32_t y = 0; y < t->height; ++y)
        for (uint32_t x = 0; x < t->width; ++x) *t->map.materials.At(x, y) = 1;
    return t;
}

TEST_F(ZnPopTest, SitesOnATerrainFollowHeightsAndMaterials) {
    // Zone altitude 0 (code 32768); z grows downward.
    struct Case {
        // With the altitude at 0, the default test needs z <= -16, so -16 passes and 0 fails. 0x80
        // wants the ground at or below the altitude, and 0x100 at least 120 below it, so 200
        // passes and 100 fails.
        uint32_t flags;
        float z;
        // Material flag 0x2 bars a site unless the layer has 0x200, and layer flag 0x400 requires
        // material flag 0x40. The last case has both material flags: 0x2 still bars the site, even
        // with the height test skipped by 0x1.
        uint32_t material;
        bool placed;
    } cases[] = {
        {0, -500, 0, true},         {0, 0, 0, false},            {0, -16, 0, true},
        {0x80, 500, 0, true},       {0x80, -500, 0, false},      {0x100, 200, 0, true},
        {0x100, 100, 0, false},     {0x1, 0, 0, true},           {0x40, 10, 0, true},
        {0, -500, 0x2, false},      {0x200, -500, 0x2, true},    {0x400, -500, 0, false},
        {0x400, -500, 0x40, true},  {0x1 | 0x400, 500, 0x42, false},
    };
    const Rect map = {0, 0, 6144, 6144};
    for (const Case& c : cases) {
        CZoneSystem* s = Make(map, {Def(1, {ZtLayerOf(100, {L"t.mdl"}, c.flags, 4, 1.0f)})},
                              {ZtZoneOf(1, 5, ZtRect(-100, -100, 7000, 7000), 32768)});
        ASSERT_NE(s, nullptr);
        ITerrain::CTerrain* t = FlatTerrain(map, c.z, c.material);
        ASSERT_NE(t, nullptr);
        // Set before the export, so that the sites are judged against this ground and not against
        // the flat default at z = 0.
        ZnSetTerrain(s, t);
        const auto got = Export(s, 4);
        EXPECT_EQ(!got.empty(), c.placed) << c.flags << " " << c.z << " " << c.material;
        for (const auto& r : got) {
            // On the ground, or at the zone's altitude with 0x40.
            EXPECT_NEAR(r.position.z, (c.flags & 0x40) ? 0.0f : c.z, 1e-3f);
        }
        // The system lives on until TearDown, so it has to let go of the terrain before the
        // terrain is destroyed.
        ZnSetTerrain(s, nullptr);
        ITerrain::TerrainDestroy(t);
    }
}

} // namespace

} // namespace zones_zn_pop_test
