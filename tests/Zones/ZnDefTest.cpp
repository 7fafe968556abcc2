// Zone definitions, the model and texture registries and the process-wide zone values.
#include "Engine/Zones/ZnDef.h"
#include "Engine/Zones/ZnModel.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <vector>

namespace {

// Checks zone definitions, their derived levels and fade starts, and the registries of ground
// textures and models. OneLayer and CreateOne build a one-layer definition with defaults, so a
// test states only the value it cares about. CZoneDefs hands out ids and counts users, and its
// Purge drops definitions without users. CZoneModels keeps one record per name whatever its case,
// first with default sizes and then, in the ZoneModelFiles tests, with sizes read from collision
// streams. The LOD scale is shared by the whole process, so a test that changes it must put it
// back.
struct OneLayer {
    uint32_t fade = 0;
    float placement = 20, clearance = 5, density = 1, variance = 0.25f;
    uint8_t noise = 0;
    uint32_t count = 2;
    float choice[2] = {0.5f, 1.0f};
    uint32_t flags[2] = {1, 2};
};

// Create takes parallel arrays with one entry per layer, so the address of each field serves as an
// array of length one. The names literal ends in an explicit null plus the implicit one, which
// forms the closing empty name. The count in l must match the number of names.
IZones::ZoneDef* CreateOne(CZoneDefs* defs, uint32_t id, const wchar_t* name = nullptr, OneLayer l = {},
                           const wchar_t* names = L"rock.mdl\0tree.mdl\0") {
    return defs->Create(id, name, 1, &l.fade, &l.placement, &l.clearance, &l.density, &l.variance, &l.noise, &l.count,
                        l.choice, l.flags, names);
}

TEST(ZoneDefs, IdsComeFromOneAndPurgedIdsReturn) {
    CZoneDefs defs;
    defs.Init(1);
    IZones::ZoneDef* a = CreateOne(&defs, 0);
    IZones::ZoneDef* b = CreateOne(&defs, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(1u, a->id);
    EXPECT_EQ(2u, b->id);
    // Taken after both definitions exist, so the rise of one measured below comes from the purge
    // alone.
    const uint32_t changes = defs.ChangeCounter();
    defs.AddRef(b);
    defs.Purge(); // a has no users
    EXPECT_EQ(changes + 1, defs.ChangeCounter());
    // The purged definition is gone, so a must not be used from here on.
    EXPECT_EQ(nullptr, defs.Find(1));
    EXPECT_EQ(b, defs.Find(2));
    IZones::ZoneDef* c = CreateOne(&defs, 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(1u, c->id);
    IZones::ZoneDef* d = CreateOne(&defs, 0);
    ASSERT_TRUE(d);
    // Id 1 was refilled by c and id 2 is still held by b, so the next free id is 3.
    EXPECT_EQ(3u, d->id);
    // Balances the AddRef that kept b through the purge.
    defs.Release(b);
}

TEST(ZoneDefs, ExplicitIdsGrowTheTableAndATakenSlotIsRefused) {
    HvLogLines log;
    CZoneDefs defs;
    defs.Init(1);
    ASSERT_TRUE(CreateOne(&defs, 7));
    // Id 7 as the first definition leaves the lower slots empty, and looking one up gives null.
    // These gaps are not handed out later, unlike the ids that Purge gives back.
    EXPECT_EQ(nullptr, defs.Find(6));
    EXPECT_EQ(nullptr, CreateOne(&defs, 7));
    EXPECT_EQ(1u, log.Count(L"already taken"));
    // The next free id is after the table's end.
    IZones::ZoneDef* e = CreateOne(&defs, 0);
    ASSERT_TRUE(e);
    EXPECT_EQ(8u, e->id);
}

TEST(ZoneDefs, LayersTakeLevelFadeStartAndTheirModelSlices) {
    CZoneDefs defs;
    defs.Init(1);
    uint32_t fade[3] = {2, 0, 7};
    float placement[3] = {5, 100, 200}, clearance[3] = {1, 2, 3}, density[3] = {1, 2, 3}, variance[3] = {0, 0.5f, 0.1f};
    uint8_t noise[3] = {0, 4, 2};
    // The choice values, flags and names are flat lists shared by the layers. With counts 1, 0 and
    // 2 the slices start at 0, 1 and 1, so the third layer begins at entry 1 and its first flag is
    // 6.
    uint32_t counts[3] = {1, 0, 2};
    float choice[3] = {1, 0.3f, 1};
    uint32_t flags[3] = {5, 6, 7};
    IZones::ZoneDef* def = defs.Create(0, L"Meadow", 3, fade, placement, clearance, density, variance, noise, counts,
                                       choice, flags, L"grass.dds\0bush.mdl\0oak.mdl\0");
    ASSERT_TRUE(def);
    EXPECT_STREQ(L"meadow", def->name);
    EXPECT_EQ(def, defs.FindByName(L"MEADOW"));
    EXPECT_EQ(3u, def->modelCount);
    const IZones::ZoneLayer* l = def->layers;
    EXPECT_EQ(0u, l[0].level);
    // Matches the FadeStart row for scale 1, level 0 and kind 2, so it holds only while the
    // process-wide LOD scale is 1.
    EXPECT_EQ(960.0f, l[0].fadeStart);
    EXPECT_EQ(4u, l[1].level);
    EXPECT_EQ(4u, l[2].level);
    EXPECT_EQ(14360.0f, l[2].fadeStart); // kind 7 acts as 1
    EXPECT_STREQ(L"grass.dds", l[0].names[0]);
    EXPECT_EQ(0u, l[1].modelCount);
    EXPECT_STREQ(L"bush.mdl", l[2].names[0]);
    EXPECT_STREQ(L"oak.mdl", l[2].names[1]);
    EXPECT_EQ(6u, l[2].flags[0]);
    EXPECT_EQ(0.3f, l[2].choice[0]);
    // Create fills in names only; the model pointer stays null and the fade distance 0.
    EXPECT_EQ(nullptr, l[2].models[1]);
    EXPECT_EQ(0.0f, l[2].fadeDistances[1]);
    EXPECT_EQ(4u, l[1].noiseKind);
}

// The samples 9.7, 19.3, 38.5 and 76.9 roughly double and reach levels 1, 2, 3 and 4. Level 4 is
// the last, so 153.7 stays there.
TEST(ZoneDefs, LevelForRadius) {
    const struct {
        float r;
        uint32_t level;
    } cases[] = {{0, 0}, {5, 0}, {9.5f, 0}, {9.7f, 1}, {10, 1}, {19.3f, 2}, {38.5f, 3}, {76.9f, 4}, {100, 4},
                 {153.7f, 4}, {200, 4}};
    for (const auto& c : cases) EXPECT_EQ(c.level, CZoneDefs::LevelForRadius(c.r)) << c.r;
}

// The results are compared exactly, without a tolerance. Scale is not a plain factor: at level 0
// and kind 0, going from 1 to 2 raises the start from 1420 to 7180. Kind 9 shows that an unknown
// kind still gets a value.
TEST(ZoneDefs, FadeStart) {
    const struct {
        uint32_t scale, level, kind;
        float start;
    } cases[] = {{1, 0, 2, 960},    {1, 0, 0, 1420},   {1, 0, 1, 960},    {2, 0, 0, 7180},  {2, 0, 2, 5680},
                 {1, 1, 0, 3916},   {1, 2, 1, 6296},   {1, 3, 2, 10288},  {1, 4, 9, 14360}, {2, 4, 0, 30220},
                 {3, 1, 2, 11248}};
    for (const auto& c : cases)
        EXPECT_EQ(c.start, CZoneDefs::FadeStart(c.scale, c.level, c.kind)) << c.scale << " " << c.level << " " << c.kind;
}

TEST(ZoneDefs, RefusedInputIsLoggedNotAsserted) {
    HvLogLines log;
    CZoneDefs defs;
    defs.Init(1);
    // Just outside the range 0 to 0.5 on both sides, plus NaN. Each comparison with NaN is false,
    // so a check of the form v < 0 || v > 0.5 would let it through.
    const float variances[] = {-0.01f, 0.51f, NAN};
    for (float v : variances) {
        OneLayer l;
        l.variance = v;
        EXPECT_EQ(nullptr, CreateOne(&defs, 0, nullptr, l));
    }
    EXPECT_EQ(3u, log.Count(L"scale variance"));
    // A refused definition must leave no entry behind.
    EXPECT_EQ(0u, defs.Count());
}

TEST(ZoneDefs, ADefinitionWithoutModelsIsKeptAndLogged) {
    HvLogLines log;
    CZoneDefs defs;
    defs.Init(1);
    OneLayer l;
    // With no models the name list is just the closing empty name. The log names the definition by
    // its id when it has no name.
    l.count = 0;
    EXPECT_TRUE(CreateOne(&defs, 4, nullptr, l, L""));
    EXPECT_TRUE(CreateOne(&defs, 0, L"Bare", l, L""));
    EXPECT_EQ(1u, log.Count(L"Zones: Zone id #4 has zero models"));
    EXPECT_EQ(1u, log.Count(L"Zones: Zone definition Bare has zero models"));
    EXPECT_EQ(2u, defs.Count());
}

TEST(ZoneDefs, CollectGroundCoverKeepsEachNameOnceInOrder) {
    CZoneDefs defs;
    defs.Init(1);
    OneLayer small;
    // A placement of 5 falls in level 0, the ground-cover level. The default of 20 gives level 2,
    // which is why big.mdl and b.mdl are not collected below.
    small.placement = 5;
    IZones::ZoneDef* a = CreateOne(&defs, 0, nullptr, small, L"b.dds\0a.dds\0");
    CreateOne(&defs, 0, nullptr, small, L"c.dds\0b.dds\0");
    CreateOne(&defs, 0, nullptr, OneLayer{}, L"big.mdl\0b.mdl\0");
    Array<const wchar_t*> names;
    defs.CollectGroundCover(0, &names);
    ASSERT_EQ(3u, names.Count());
    EXPECT_STREQ(L"b.dds", names[0]);
    EXPECT_STREQ(L"a.dds", names[1]);
    EXPECT_STREQ(L"c.dds", names[2]);
    // With 1 as the first argument only definitions in use are visited, so the reference on a
    // leaves b.dds and a.dds and drops c.dds.
    defs.AddRef(a);
    names.Truncate(0);
    defs.CollectGroundCover(1, &names);
    ASSERT_EQ(2u, names.Count());
    EXPECT_STREQ(L"a.dds", names[1]);
    defs.Release(a);
}

TEST(ZoneDefs, LodScaleBelowOneBecomesOne) {
    // Saved and restored because later tests share the value. The checks are EXPECT and not
    // ASSERT, so a failure cannot skip the restore.
    const uint32_t old = ZnGetLodScale();
    ZnSetLodScale(0);
    EXPECT_EQ(1u, ZnGetLodScale());
    ZnSetLodScale(2);
    EXPECT_EQ(2u, ZnGetLodScale());
    ZnSetLodScale(old);
}

TEST(ZoneModels, RegisteringANameTwiceKeepsTheFirstSize) {
    CZoneModels models;
    // The first and third names differ only in case and count as one texture, so three entries
    // give two records and the 8 x 8 size is ignored.
    const wchar_t* names[] = {L"Grass.dds", L"moss.dds", L"GRASS.DDS"};
    const uint32_t sizes[3][2] = {{64, 32}, {16, 16}, {8, 8}};
    models.Textures().Register(3, names, sizes);
    EXPECT_EQ(2u, models.Textures().Count());
    IZones::GroundTexture* t = models.FindTexture(L"grass.dds");
    ASSERT_TRUE(t);
    EXPECT_EQ(1u, t->id);
    EXPECT_EQ(64u, t->width);
    EXPECT_EQ(32u, t->height);
    EXPECT_EQ(2u, models.FindTexture(L"moss.dds")->id);
    uint32_t out[2][2];
    EXPECT_EQ(1u, models.GetTextureSizes(2, names, out));
    EXPECT_EQ(16u, out[1][0]);
    // A new registration replaces the records.
    models.Textures().Register(1, &names[1], &sizes[2]);
    EXPECT_EQ(nullptr, models.FindTexture(L"grass.dds"));
    EXPECT_EQ(1u, models.FindTexture(L"moss.dds")->id);
    HvLogLines log;
    // Grass.dds went away with the replaced records, so the size query fails as a whole and logs
    // the name.
    EXPECT_EQ(0u, models.GetTextureSizes(1, names, out));
    EXPECT_EQ(1u, log.Count(L"not registered"));
}

// The distance is about 6.787632 times the size, held between 3000 and 16000. Size 441 would give
// about 2993 and is raised to 3000; size 2360 would give about 16019 and is cut to 16000.
TEST(ZoneModels, FadeDistanceFromVisibleSize) {
    const struct {
        float s, fade;
    } cases[] = {{0, 3000}, {100, 3000}, {441, 3000}, {1000, 6787.632f}, {2360, 16000}, {5000, 16000}};
    for (const auto& c : cases) EXPECT_NEAR(c.fade, ZnModelFadeDistance(c.s), 0.01f) << c.s;
}

TEST(ZoneModels, AModelThatDoesNotOpenKeepsTheDefaults) {
    HvLogLines log;
    CZoneModels models;
    IZones::ZoneModel* m = models.GetModel(L"Nowhere\\Missing.mdl");
    ASSERT_TRUE(m);
    EXPECT_EQ(3000.0f, m->fadeDistance);
    EXPECT_EQ(0.0f, m->sizeA);
    EXPECT_EQ(0.0f, m->sizeB);
    EXPECT_EQ(0u, m->flag40);
    // The failed model still has a record, and a spelling in other case finds that same one, so
    // the count stays at 1.
    EXPECT_EQ(m, models.GetModel(L"nowhere\\missing.MDL"));
    EXPECT_EQ(1u, models.ModelCount());
    // A name that is not a plain relative name is never opened.
    IZones::ZoneModel* bad = models.GetModel(L"..\\outside.mdl");
    ASSERT_TRUE(bad);
    EXPECT_EQ(3000.0f, bad->fadeDistance);
}

} // namespace

// Model records from collision streams written into a scratch archive.
#include "Engine/Model/MdlFile.h"
#include "tests/Model/ModelArchiveTest.h"
#include "tools/mdl/MdlBuild.h"

namespace {

// Writes small collision streams into the scratch archive so that GetModel can read real entries.
class ZoneModelFiles : public ModelArchiveTest {
protected:
    // A collision stream with the flags word and the bounds entries (kind, a, b, c).
    static void StoreCollision(FileId id, uint32_t flags, const std::vector<std::vector<float>>& bounds) {
        MdlBytes summary, entries;
        MdlPutU32(&summary, 1);
        MdlPutU32(&summary, flags);
        MdlPutU32(&summary, 0x11);
        MdlPutU32(&entries, 1);
        MdlPutU32(&entries, uint32_t(bounds.size()));
        // Each entry must hold four numbers, since e[0] to e[3] are read without a check. The
        // first is stored as an integer, the rest as floats.
        for (const auto& e : bounds) {
            MdlPutU32(&entries, uint32_t(e[0]));
            for (int i = 1; i < 4; ++i) MdlPutF32(&entries, e[i]);
        }
        Store(id, MDL_STREAM_COLLISION, MdlBuildFile(2, {{4012, summary}, {4007, entries}}));
    }
};

TEST_F(ZoneModelFiles, BoundsGiveSizesFadeDistanceAndTheFlag) {
    // The visible size S fits the larger of twice the second value and the third: 2 * 50 and 100
    // give 100, while 2 * 2500 and 10 give 5000. Kind 1 sets both sizes even after kind 0, but
    // kind 0 fills the second size only when it is not yet set. The flag follows bit 0x40 of the
    // flags word.
    const struct {
        FileId id;
        uint32_t flags;
        std::vector<std::vector<float>> bounds;
        float a, b, fade;
        uint32_t flag40;
    } cases[] = {
        {1, 0x40, {{0, 0, 50, 100}}, 0, 100, 3000, 1},             // S = 100
        {2, 0x04, {{0, 0, 400, 1000}}, 0, 1000, 6787.632f, 0},      // S = 1000
        {3, 0x44, {{0, 0, 2500, 10}, {1, 0, 7, 9}}, 7, 9, 16000, 1}, // S = 5000, then kind 1 sizes
        {4, 0, {{1, 0, 3, 4}, {0, 0, 1, 500}}, 3, 4, 3393.816f, 0}, // kind 0 keeps a set second size
    };
    CZoneModels models;
    // Each case has its own file id because a record is kept by name; a reused id would return the
    // earlier record and not read the new stream.
    for (const auto& c : cases) {
        StoreCollision(c.id, c.flags, c.bounds);
        IZones::ZoneModel* m = models.GetModel(Packed(c.id).c_str());
        ASSERT_TRUE(m) << c.id;
        EXPECT_EQ(c.a, m->sizeA) << c.id;
        EXPECT_EQ(c.b, m->sizeB) << c.id;
        EXPECT_NEAR(c.fade, m->fadeDistance, 0.01f) << c.id;
        EXPECT_EQ(c.flag40, m->flag40) << c.id;
        EXPECT_EQ(m, models.GetModel(Packed(c.id).c_str()));
    }
    EXPECT_EQ(4u, models.ModelCount());
}

} // namespace
