// The frontier lines: the influence falloff, the field between two kinds, the traced crossing
// chains, the ribbon with its alpha range, and the setters' tolerance that keeps a kind clean.
#include "tests/UiWorldMap/UiWorldMapSupport.h"

#include "Engine/Gr/GrModel.h"
#include "Ui/WorldMap/GmMapFrontier.h"

#include <cmath>

using namespace worldmaptest;

namespace {

// Strips of a ribbon: every segment adds two vertices and six indices, a strip's start two more.
uint32_t StripCount(const std::vector<GmFrontierVertex>& v, const std::vector<uint16_t>& i) {
    return uint32_t(v.size() / 2 - i.size() / 6);
}

TEST(GmMapFrontier, InfluenceFallsOffWithDistance) {
    GmMapFrontier f;
    f.SetFalloff(20.0f, 500.0f, 1000.0f, 0.0f);
    f.SetSource(1, 1, {0.0f, 0.0f});
    // The opposing sum that kind 0 sees is the one source's value: 1 / (1 + d / 20) inside 500,
    // then falling linearly from 1/26 to 0 at 1000.
    struct Case {
        float distance, value;
    };
    const Case cases[] = {{0.0f, 1.0f},           {20.0f, 0.5f},          {250.0f, 1.0f / 13.5f},
                          {500.0f, 1.0f / 26.0f}, {750.0f, 1.0f / 52.0f}, {999.0f, 1.0f / 26.0f / 500.0f},
                          {1000.0f, 0.0f},        {5000.0f, 0.0f}};
    for (const Case& c : cases) {
        float opposing = -1.0f;
        Vector2 g;
        // Along a diagonal, so both coordinates take part.
        const float s = c.distance / std::sqrt(2.0f);
        const float field = f.Field(0, {s, -s}, &g, &opposing);
        EXPECT_NEAR(opposing, c.value, 1e-6f) << c.distance;
        EXPECT_NEAR(field, -(1.0f - 1.0f / (c.value + 1.0f)), 1e-6f) << c.distance;
        EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y)) << c.distance;
    }
}

TEST(GmMapFrontier, FieldRisesTowardsTheKindsOwnSources) {
    GmMapFrontier f;
    f.SetFalloff(20.0f, 500.0f, 1000.0f, 0.0f);
    f.SetSource(10, 0, {0.0f, 0.0f});
    f.SetSource(11, 1, {600.0f, 0.0f});
    for (float x : {100.0f, 250.0f, 400.0f, 550.0f}) {
        Vector2 g0, g1;
        f.Field(0, {x, 30.0f}, &g0, nullptr);
        f.Field(1, {x, 30.0f}, &g1, nullptr);
        EXPECT_LT(g0.x, 0.0f) << x; // kind 0 lies to the west
        EXPECT_GT(g1.x, 0.0f) << x;
    }
    EXPECT_GT(f.Field(0, {100.0f, 0.0f}, nullptr, nullptr), 0.0f);
    EXPECT_LT(f.Field(0, {500.0f, 0.0f}, nullptr, nullptr), 0.0f);
}

TEST(GmMapFrontier, OneKindAloneDrawsNoLine) {
    GmMapFrontier f;
    f.SetFalloff(20.0f, 500.0f, 1000.0f, 0.0f);
    f.SetCellSize(25.0f);
    f.SetSource(1, 0, {0.0f, 0.0f});
    f.SetSource(2, 0, {700.0f, -300.0f});
    for (uint32_t kind : {0u, 1u}) {
        EXPECT_TRUE(f.TraceKind(kind).empty()) << kind;
        std::vector<GmFrontierVertex> v;
        std::vector<uint16_t> i;
        f.BuildRibbon(kind, &v, &i);
        EXPECT_TRUE(i.empty()) << kind;
    }
}

TEST(GmMapFrontier, EqualOpposedSourcesMeetOnTheirBisector) {
    GmMapFrontier f;
    f.SetFalloff(20.0f, 500.0f, 1000.0f, 0.0f);
    f.SetCellSize(25.0f);
    // The bisector x = 80 lies between grid columns (a grid point exactly on the line has a
    // field of 0 and no crossing beside it).
    f.SetSource(1, 0, {0.0f, -100.0f});
    f.SetSource(2, 1, {160.0f, -100.0f});
    for (uint32_t kind : {0u, 1u}) {
        const auto chains = f.TraceKind(kind);
        ASSERT_EQ(chains.size(), 1u) << kind;
        const std::vector<GmFrontierNode>& c = chains[0];
        // Where both influence (within 1000 of each): about 2 x 997 of line in cells of 25.
        EXPECT_GE(c.size(), 70u);
        for (size_t k = 0; k < c.size(); ++k) {
            EXPECT_NEAR(c[k].position.x, 80.0f, 0.5f) << kind << " " << k;
            if (k) {
                EXPECT_NEAR(std::fabs(c[k].position.y - c[k - 1].position.y), 25.0f, 1e-3f) << k;
            }
        }
    }
    // Each kind's ribbon lies on the other kind's side.
    f.SetAlphaRange(0.0f, 0.01f);
    for (uint32_t kind : {0u, 1u}) {
        std::vector<GmFrontierVertex> v;
        std::vector<uint16_t> i;
        f.BuildRibbon(kind, &v, &i);
        ASSERT_FALSE(i.empty());
        for (size_t k = 0; k < v.size(); k += 2) {
            // Outer (v = 1) then inner (v = 0) of each node.
            EXPECT_EQ(v[k].v, 1.0f);
            EXPECT_EQ(v[k + 1].v, 0.0f);
            EXPECT_NEAR(v[k].x, kind == 0 ? 80.0f + 32.0f : 80.0f - 32.0f, 0.5f) << kind << " " << k;
        }
        EXPECT_EQ(StripCount(v, i), 1u);
    }
}

TEST(GmMapFrontier, WeakOpposingInfluenceSplitsTheRibbon) {
    // Two opposed pairs 1000 apart: along the line between them the opposing influence drops
    // below 0.17 halfway, where the ribbon has a gap.
    GmMapFrontier f;
    f.SetFalloff(20.0f, 500.0f, 1000.0f, 0.0f);
    f.SetCellSize(25.0f);
    f.SetAlphaRange(0.17f, 0.18f);
    f.SetSource(1, 0, {0.0f, 0.0f});
    f.SetSource(2, 1, {160.0f, 0.0f});
    f.SetSource(3, 0, {0.0f, -1000.0f});
    f.SetSource(4, 1, {160.0f, -1000.0f});
    std::vector<GmFrontierVertex> v;
    std::vector<uint16_t> i;
    f.BuildRibbon(0, &v, &i);
    ASSERT_FALSE(i.empty());
    EXPECT_EQ(StripCount(v, i), 2u);
    // No drawn segment has both ends at alpha 0; alpha is 0 or 255 at least 0.01 apart.
    for (size_t k = 0; k < i.size(); k += 6) {
        const uint32_t a = v[i[k]].color >> 24, b = v[i[k + 2]].color >> 24;
        EXPECT_TRUE(a != 0 || b != 0) << k;
    }
    for (const GmFrontierVertex& x : v) {
        EXPECT_EQ(x.color & 0xFFFFFFu, 0xFFFFFFu);
        EXPECT_LE(std::fabs(x.y), 1200.0f);
    }
}

class GmMapFrontierBuild : public ServicesFixture {};

TEST_F(GmMapFrontierBuild, SettersKeepAKindCleanWithinTheirTolerance) {
    GmMapFrontier f;
    f.SetKindMaterial(0, HGrMaterial::None, 2.0f);
    EXPECT_EQ(f.IsDirty(0), 1u);
    // A build clears the flag; with no sources there is no model.
    EXPECT_EQ(f.BuildKind(0), HGrModel::None);
    EXPECT_EQ(f.IsDirty(0), 0u);
    f.SetFalloff(20.0f, 500.0f, 1000.0f, 0.0f);
    f.SetCellSize(25.0f);
    f.SetAlphaRange(0.17f, 0.18f);
    f.SetSource(7, 0, {100.0f, -200.0f});
    EXPECT_EQ(f.IsDirty(0), 1u);
    f.BuildKind(0);
    struct Step {
        const char* what;
        void (*change)(GmMapFrontier&);
        uint32_t dirty;
    };
    const Step steps[] = {
        {"same falloff", [](GmMapFrontier& g) { g.SetFalloff(20.0f, 500.0f, 1000.0f, 0.0f); }, 0},
        {"falloff within tolerance", [](GmMapFrontier& g) { g.SetFalloff(20.0f, 500.005f, 1000.009f, 0.00005f); }, 0},
        {"bias beyond 0.0001", [](GmMapFrontier& g) { g.SetFalloff(20.0f, 500.0f, 1000.0f, 0.0005f); }, 1},
        {"near scale", [](GmMapFrontier& g) { g.SetFalloff(10.0f, 500.0f, 1000.0f, 0.0005f); }, 1},
        {"same cell", [](GmMapFrontier& g) { g.SetCellSize(25.005f); }, 0},
        {"cell", [](GmMapFrontier& g) { g.SetCellSize(30.0f); }, 1},
        {"cell of zero (refused)", [](GmMapFrontier& g) { g.SetCellSize(0.0f); }, 0},
        {"same alpha", [](GmMapFrontier& g) { g.SetAlphaRange(0.175f, 0.18f); }, 0},
        {"alpha", [](GmMapFrontier& g) { g.SetAlphaRange(0.1f, 0.18f); }, 1},
        {"same source", [](GmMapFrontier& g) { g.SetSource(7, 0, {100.0005f, -200.0f}); }, 0},
        {"source moved", [](GmMapFrontier& g) { g.SetSource(7, 0, {100.01f, -200.0f}); }, 1},
        {"source side", [](GmMapFrontier& g) { g.SetSource(7, 1, {100.01f, -200.0f}); }, 1},
        {"new source", [](GmMapFrontier& g) { g.SetSource(8, 1, {0.0f, 0.0f}); }, 1},
        {"absent source removed", [](GmMapFrontier& g) { g.RemoveSource(99); }, 0},
        {"source removed", [](GmMapFrontier& g) { g.RemoveSource(8); }, 1},
        {"material", [](GmMapFrontier& g) { g.SetKindMaterial(0, HGrMaterial::None, 4.0f); }, 0},
    };
    for (const Step& s : steps) {
        s.change(f);
        EXPECT_EQ(f.IsDirty(0), s.dirty) << s.what;
        if (f.IsDirty(0)) {
            const HGrModel m = f.BuildKind(0);
            if (m != HGrModel::None) GrModelClose(m);
        }
    }
}

TEST_F(GmMapFrontierBuild, SourcesComeFromTheWorldsHeldMapsWithALocationPoint) {
    // World 2: map 2 is held by side 0, map 13 by side 1, map 8 by nobody.
    Own(2, 2).markY = 0;        // a zero word: never a source
    Own(13, 13).markX = 1234;
    GmMapFrontierSet set(kGmFrontierWorld);
    GmMapFrontier& f = set.Frontier();
    int32_t side = -1;
    Vector2 p{};
    EXPECT_FALSE(f.GetSource(2, &side, &p));
    EXPECT_FALSE(f.GetSource(8, &side, &p));
    ASSERT_TRUE(f.GetSource(13, &side, &p));
    EXPECT_EQ(side, 1);
    EXPECT_EQ(p.x, 1234.0f);
    EXPECT_EQ(p.y, -float(ConstMissionGet(13)->markY)); // model y = -(map y)
    EXPECT_FALSE(f.GetSource(0, &side, &p));             // world 6
    // Both kinds have sources: one model each.
    Array<HGrModel> models;
    set.CollectModels(&models);
    EXPECT_EQ(models.Count(), 2u);
    for (HGrModel m : models) GrModelClose(m);
    // Map 13 changes hands to nobody: its source goes; a second refresh changes nothing more.
    Own(13, 13).word11 = kGmMapAllegianceNone;
    set.RefreshSources();
    EXPECT_FALSE(f.GetSource(13, &side, &p));
    EXPECT_EQ(f.IsDirty(0), 1u);
    models.Truncate(0);
    set.CollectModels(&models);
    for (HGrModel m : models) GrModelClose(m);
    set.RefreshSources();
    EXPECT_EQ(f.IsDirty(0), 0u);
    EXPECT_EQ(f.IsDirty(1), 0u);
}

} // namespace
