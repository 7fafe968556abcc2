// The Zones chunk: import of the Bloated form, expansion of the Stripped form, and refusals.
#include "Base/rtl/Random.h"
#include "Engine/Zones/ZnData.h"
#include "Engine/Zones/ZnDataLocal.h"
#include "tests/Zones/ZnTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds zone chunks in memory and checks the path from Stripped bytes through ZnBloat to Bloated
// bytes, and from those through ZnImport to a CZoneSystem. Sample supplies definitions, texture
// codes and zones; it encodes its fields when asked, so a test must change them before calling
// Stripped() or Deps(). Bloat and Import wrap the two engine calls with the common map rectangle.
// A system that Import returns belongs to the test, which hands it to ZnFreeSystem. Refusals are
// checked twice, by the result and by the log lines that HvLogLines gathers.
const Rect kMap = {-6144, -6144, 6144, 6144};

// The corners run (x0, y0), (x0, y1), (x1, y1), (x1, y0), which is clockwise with y pointing up.
// Ring turns the same way.
std::vector<Vector2> Square(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}; }

std::vector<Vector2> Ring(uint32_t n, float r, Vector2 c) {
    std::vector<Vector2> p;
    for (uint32_t i = 0; i < n; ++i) {
        // The minus sign makes the angle fall, so the points run clockwise like those of Square.
        // The sum is done in double and only the finished offset is cut to float.
        const double a = -6.283185307179586 * i / n;
        p.push_back({c.x + float(r * std::cos(a)), c.y + float(r * std::sin(a))});
    }
    return p;
}

// Two definitions (one with a ground-cover layer), three textures and three zones.
struct Sample {
    std::vector<ZtDef> defs;
    std::vector<ZtTexture> tex;
    std::vector<ZtZone> zones;
    Sample() {
        ZtDef a;
        // Id 0 asks for the next free id. This definition comes first and so becomes number 1,
        // which is the id z1 refers to below.
        a.id = 0;
        a.layers = {ZtMakeLayer(5, {L"grass.dds", L"clover.dds", L"moss.dds"}, 2), ZtMakeLayer(40, {L"Rock.mdl"})};
        ZtDef b;
        b.id = 5;
        b.name = L"forest";
        b.layers = {ZtMakeLayer(120, {L"oak.mdl", L"pine.mdl"}, 1)};
        defs = {a, b};
        // Each pair is an index into the ground-cover names and a size code: code 3 gives 32 x 16,
        // code 14 gives 1024 x 1024 and code 0 gives 8 x 8. Index 2 stands before index 1 on
        // purpose for the check that record ids follow the order in the chunk, not the index.
        tex = {{0, 3}, {2, 14}, {1, 0}};
        ZtZone z1;
        z1.defId = 1;
        z1.verts = Square(-500, -400, 700, 650);
        z1.altCode = 0;
        ZtZone z2;
        z2.defId = 5;
        z2.seed = 200;
        z2.verts = Ring(37, 900, {1000.5f, 1200.25f});
        z2.altCode = 65535;
        ZtZone z3;
        // Definition id 0 in a zone means no definition, so the imported zone must carry a null
        // def pointer.
        z3.defId = 0;
        z3.verts = Ring(5, 300, {-3000, 2000});
        zones = {z1, z2, z3};
    }
    std::vector<uint8_t> Stripped() const { return ZtStripped(defs, tex, zones); }
    std::wstring Deps() const { return ZtDeps(defs); }
};

// Expands a Stripped chunk on kMap and copies the result out of the engine array. Without ok a
// refusal shows only as an empty vector.
std::vector<uint8_t> Bloat(const std::vector<uint8_t>& stripped, uint32_t* ok = nullptr) {
    Array<uint8_t> out;
    const uint32_t r = ZnBloat(kMap, 0, uint32_t(stripped.size()), stripped.data(), &out);
    if (ok) *ok = r;
    return std::vector<uint8_t>(out.begin(), out.end());
}

// ZnImport moves the cursor past each model name it takes. The end pointer handed back points into
// the buffer of deps, so a caller that asks for it must keep that string alive; a temporary will
// do only when end is left out.
CZoneSystem* Import(const std::vector<uint8_t>& bloated, const std::wstring& deps, const wchar_t** end = nullptr) {
    const wchar_t* cursor = deps.c_str();
    CZoneSystem* s = ZnImport(kMap, 0, uint32_t(bloated.size()), bloated.data(), &cursor);
    if (end) *end = cursor;
    return s;
}

TEST(ZonesChunk, AnEmptyBloatedChunkImportsIntoAnEmptySystem) {
    const std::vector<uint8_t> chunk = ZtBloated({}, {}, {}, {});
    // A dependency list is a run of null-terminated names closed by an empty name, so a list
    // without names is a single null character.
    CZoneSystem* s = Import(chunk, std::wstring(1, L'\0'));
    ASSERT_TRUE(s);
    EXPECT_EQ(0u, s->defs.Count());
    EXPECT_EQ(0u, s->pop.Zones().Count());
    EXPECT_EQ(0u, s->pop.MaskBytes().Count());
    EXPECT_EQ(0u, s->models.Textures().Count());
    ZnFreeSystem(s);
}

TEST(ZonesChunk, BloatingThenImportingGivesTheSameZonesWithMasks) {
    const Sample sample;
    uint32_t ok = 0;
    const std::vector<uint8_t> bloated = Bloat(sample.Stripped(), &ok);
    ASSERT_EQ(1u, ok);
    const std::wstring deps = sample.Deps();
    const wchar_t* end = nullptr;
    CZoneSystem* s = Import(bloated, deps, &end);
    ASSERT_TRUE(s);
    EXPECT_EQ(deps.c_str() + deps.size() - 1, end); // every name taken, the empty one left
    ASSERT_EQ(2u, s->defs.Count());
    ASSERT_TRUE(s->defs.Find(1));
    ASSERT_TRUE(s->defs.Find(5));
    EXPECT_STREQ(L"pine.mdl", s->defs.Find(5)->layers[0].names[1]);
    EXPECT_EQ(0u, s->defs.Find(1)->layers[0].level);
    // Textures: index 0 grass (32, 16), index 2 moss (1024, 1024), index 1 clover (8, 8).
    ASSERT_EQ(3u, s->models.Textures().Count());
    EXPECT_EQ(32u, s->models.FindTexture(L"grass.dds")->width);
    EXPECT_EQ(1024u, s->models.FindTexture(L"moss.dds")->height);
    EXPECT_EQ(8u, s->models.FindTexture(L"clover.dds")->width);
    // Clover has index 1 but is the third texture in the chunk, so its record id is 3.
    EXPECT_EQ(3u, s->models.FindTexture(L"clover.dds")->id);

    // The same zones, masks and placements as a system that builds them itself.
    CZoneDefs defs;
    defs.Init(1);
    CZonePop ref;
    ASSERT_EQ(1u, ref.Init(&kMap, nullptr));
    ASSERT_EQ(sample.zones.size(), s->pop.Zones().Count());
    for (size_t i = 0; i < sample.zones.size(); ++i) {
        const ZtZone& want = sample.zones[i];
        const IZones::Zone* got = s->pop.Zones()[uint32_t(i)];
        EXPECT_EQ(want.defId, got->defId);
        // Id 0 is tested first because it stands for no definition and must not be looked up.
        EXPECT_EQ(want.defId ? s->defs.Find(want.defId) : nullptr, got->def);
        EXPECT_EQ(want.seed, got->seed);
        ASSERT_EQ(want.verts.size(), got->vertexCount);
        for (uint32_t k = 0; k < got->vertexCount; ++k) {
            EXPECT_EQ(want.verts[k].x, s->pop.ZoneVertices(got)[k].x);
            EXPECT_EQ(want.verts[k].y, s->pop.ZoneVertices(got)[k].y);
        }
        // The reference gets only the outlines, with zero or null for the rest, because bounds and
        // mask are what is compared. The zones must be added in the same order, since each mask
        // offset depends on the masks stored before it.
        const IZones::Zone* r = ref.AddZone(0, uint32_t(want.verts.size()), want.verts.data(), 0, 0, nullptr);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->maskOffset, got->maskOffset);
        EXPECT_EQ(r->x0, got->x0);
        EXPECT_EQ(r->y0, got->y0);
        EXPECT_EQ(r->x1, got->x1);
        EXPECT_EQ(r->y1, got->y1);
        // Guards against two empty rectangles passing the equality checks above.
        EXPECT_GT(got->x1, got->x0);
        // Linked into the partition.
        EXPECT_NE(0, got->entry.cells.x1);
    }
    ASSERT_EQ(ref.MaskBytes().Count(), s->pop.MaskBytes().Count());
    EXPECT_EQ(0, std::memcmp(ref.MaskBytes().Data(), s->pop.MaskBytes().Data(), ref.MaskBytes().Count()));
    // Altitudes: code 0 is -25000, code 65535 rounds to 24999.
    EXPECT_EQ(-25000.0f, s->pop.Zones()[0]->altitude);
    // The imported altitude is a whole number, while the Bloated bytes still hold 24999.237 for
    // the same code, as AltitudeCodes checks.
    EXPECT_EQ(24999.0f, s->pop.Zones()[1]->altitude);
    ZnFreeSystem(s);
}

// The f32 altitude the expanded chunk stores for a zone of the given code.
float BloatedAltitude(uint16_t code) {
    ZtZone z;
    z.altCode = code;
    z.verts = Square(0, 0, 100, 100);
    const std::vector<uint8_t> b = Bloat(ZtStripped({}, {}, {z}));
    // header 8, defs section 5 + 4, textures 5 + 1, zones 5 + count 4 + id 4 + seed 1.
    const size_t at = 8 + 9 + 6 + 5 + 4 + 4 + 1;
    EXPECT_GT(b.size(), at + 4);
    // An ASSERT cannot be used in a function that returns a value, so a short chunk is reported by
    // the EXPECT above and the read is skipped.
    return b.size() > at + 4 ? ZnLoadF32(b.data() + at) : 0;
}

// The expected values fit code * 50000 / 65536 - 25000: code 32768 gives 25000 - 25000 = 0, and
// code 65535 gives 49999.237 - 25000 = 24999.237.
TEST(ZonesChunk, AltitudeCodes) {
    EXPECT_EQ(-25000.0f, BloatedAltitude(0));
    EXPECT_NEAR(24999.237f, BloatedAltitude(65535), 0.001f);
    EXPECT_EQ(0.0f, BloatedAltitude(32768));
}

TEST(ZonesChunk, AnOddTextureCountUsesTheLowNibbleOfTheLastByte) {
    Sample sample;
    sample.tex = {{0, 5}};
    // One texture; its code byte becomes 0xF5: only the low nibble counts.
    std::vector<uint8_t> chunk = sample.Stripped();
    const std::vector<uint8_t> bloated = Bloat(chunk);
    ASSERT_FALSE(bloated.empty());
    // Find the code byte: the texture section follows the definitions section.
    std::vector<uint8_t> patched = bloated;
    // Byte 8 is the tag of the definitions section and its u32 length starts at byte 9. The
    // texture section therefore begins after 8 header bytes, 5 bytes of tag and length, and the
    // definitions themselves.
    const uint32_t defsLength = ZnLoadU32(&patched[9]);
    const size_t tex = 8 + 5 + defsLength;
    ASSERT_EQ(ZnTagTextureSizes, patched[tex]);
    ASSERT_EQ(1, patched[tex + 5]);
    // The section holds 5 bytes of tag and length, 1 count byte and a 4-byte index, which puts the
    // code byte at offset 10. Size codes are packed two to a byte, so one texture leaves the high
    // nibble unused.
    ASSERT_EQ(0x05, patched[tex + 10]);
    patched[tex + 10] = 0xF5;
    CZoneSystem* s = Import(patched, sample.Deps());
    ASSERT_TRUE(s);
    EXPECT_EQ(64u, s->models.FindTexture(L"grass.dds")->width);
    EXPECT_EQ(32u, s->models.FindTexture(L"grass.dds")->height);
    ZnFreeSystem(s);
}

TEST(ZonesChunk, AHundredVerticesLoadAndMoreAreSkipped) {
    HvLogLines log;
    std::vector<ZtZone> zones(3);
    zones[0].verts = Ring(100, 500, {0, 0});
    zones[1].verts = Ring(101, 500, {0, 0});
    zones[2].verts = Square(0, 0, 300, 300);
    uint32_t ok = 0;
    const std::vector<uint8_t> bloated = Bloat(ZtStripped({}, {}, zones), &ok);
    ASSERT_EQ(1u, ok);
    // The 101-vertex zone is dropped while the chunk as a whole still succeeds, unlike a zone with
    // too few vertices, which fails everything.
    EXPECT_EQ(1u, log.Count(L"Zone vertex count exceeded 100"));
    CZoneSystem* s = Import(bloated, std::wstring(1, L'\0'));
    ASSERT_TRUE(s);
    ASSERT_EQ(2u, s->pop.Zones().Count());
    EXPECT_EQ(100u, s->pop.Zones()[0]->vertexCount);
    EXPECT_EQ(4u, s->pop.Zones()[1]->vertexCount);
    ZnFreeSystem(s);
    // The importer skips one as well.
    std::vector<ZtZone> b(3);
    b[0].verts = Ring(101, 500, {0, 0});
    b[1].verts = Square(0, 0, 300, 300);
    b[2].verts = Ring(100, 500, {0, 0});
    // An all-zero placement needs no mask bytes, which lets these zones load although the chunk
    // carries an empty mask block.
    b[1].mask = {0, 0, 0, 0, 0};
    b[2].mask = {0, 0, 0, 0, 0};
    s = Import(ZtBloated({}, {}, b, {}), std::wstring(1, L'\0'));
    ASSERT_TRUE(s);
    EXPECT_EQ(2u, s->pop.Zones().Count());
    // The log still holds the line from ZnBloat, so 2 means that this import added exactly one.
    EXPECT_EQ(2u, log.Count(L"Zone vertex count exceeded 100"));
    ZnFreeSystem(s);
}

// Each refusal fails the whole chunk with its log line.
TEST(ZonesChunk, RefusalsFailTheChunkWithALogLine) {
    struct Case {
        const char* what;
        const wchar_t* line;
        void (*change)(Sample*);
    };
    // Each case spoils one thing in an otherwise valid Sample. For the taken id, the first
    // definition has already received 1 through its id 0, so an explicit 1 on the second collides
    // with it.
    const Case cases[] = {
        {"noise kind 5", L"noise kind 5", [](Sample* s) { s->defs[0].layers[1].noise = 5; }},
        {"scale variance", L"scale variance", [](Sample* s) { s->defs[1].layers[0].variance = 0.75f; }},
        {"negative variance", L"scale variance", [](Sample* s) { s->defs[1].layers[0].variance = -0.5f; }},
        {"257 models", L"has 257 models",
         [](Sample* s) {
             std::vector<std::wstring> names;
             for (int i = 0; i < 257; ++i) names.push_back(L"m" + std::to_wstring(i) + L".mdl");
             s->defs[1].layers[0] = ZtMakeLayer(120, names);
         }},
        {"counts do not add up", L"add up", [](Sample* s) { s->defs[1].modelCountDelta = -1; }},
        {"id taken", L"already taken", [](Sample* s) { s->defs[1].id = 1; }},
        {"texture index", L"names model 9", [](Sample* s) { s->tex[1].index = 9; }},
        {"two vertices", L"(at least 3)", [](Sample* s) { s->zones[2].verts.resize(2); }},
        {"no definition", L"definition #9", [](Sample* s) { s->zones[0].defId = 9; }},
    };
    for (const Case& c : cases) {
        Sample s;
        c.change(&s);
        HvLogLines log;
        uint32_t ok = 1;
        const std::vector<uint8_t> bloated = Bloat(s.Stripped(), &ok);
        EXPECT_EQ(0u, ok) << c.what;
        EXPECT_TRUE(bloated.empty()) << c.what;
        EXPECT_LE(1u, log.Count(c.line)) << c.what;
        // The same refusal from a Bloated chunk.
        std::vector<ZtZone> zones = s.zones;
        // Gives the mask placements of the zones bytes to lie in, so that the import fails for the
        // reason under test.
        std::vector<uint8_t> masks(4096, 0);
        HvLogLines log2;
        CZoneSystem* sys = Import(ZtBloated(s.defs, s.tex, zones, masks), s.Deps());
        EXPECT_EQ(nullptr, sys) << c.what;
        EXPECT_LE(1u, log2.Count(c.line)) << c.what;
        // The pointer is expected to be null here, which ZnFreeSystem accepts; the call matters
        // when the expectation above has failed.
        ZnFreeSystem(sys);
    }
}

TEST(ZonesChunk, MoreModelNamesThanTheDependencyListHoldsFail) {
    const Sample sample;
    const std::vector<uint8_t> bloated = Bloat(sample.Stripped());
    // The list ends with pine.mdl, its terminator and the closing null. Cutting 1 + 8 + 1
    // characters and adding one null back leaves a well-formed list that is one name short.
    std::wstring deps = sample.Deps();
    // Drop the last name.
    deps = deps.substr(0, deps.size() - 1 - std::wstring(L"pine.mdl").size() - 1) + std::wstring(1, L'\0');
    HvLogLines log;
    EXPECT_EQ(nullptr, Import(bloated, deps));
    EXPECT_EQ(1u, log.Count(L"more models than the dependency list holds"));
    // Passing no dependency cursor at all must fail too, as the chunk does name models.
    EXPECT_EQ(nullptr, ZnImport(kMap, 0, uint32_t(bloated.size()), bloated.data(), nullptr));
}

TEST(ZonesChunk, AMaskPlacementOutsideTheMaskBytesFails) {
    std::vector<ZtZone> zones(1);
    zones[0].verts = Square(0, 0, 300, 300);
    // This placement needs two mask bytes: the import with one byte fails and the one with two
    // succeeds.
    zones[0].mask = {0, 0, 0, 4, 2};
    HvLogLines log;
    EXPECT_EQ(nullptr, Import(ZtBloated({}, {}, zones, {0}), std::wstring(1, L'\0')));
    EXPECT_EQ(1u, log.Count(L"outside the mask bytes"));
    CZoneSystem* s = Import(ZtBloated({}, {}, zones, {0, 0}), std::wstring(1, L'\0'));
    EXPECT_TRUE(s);
    ZnFreeSystem(s);
    // The larger value is 3 below the signed 32-bit maximum, so rounding it up carelessly would
    // overflow. The bounds check has to refuse it all the same.
    zones[0].mask = {0, 0x7FFFFFF0, 0, 0x7FFFFFFC, 1};
    EXPECT_EQ(nullptr, Import(ZtBloated({}, {}, zones, {0}), std::wstring(1, L'\0')));
}

TEST(ZonesChunk, AMapThePartitionCannotCoverFails) {
    const Sample sample;
    const std::vector<uint8_t> stripped = sample.Stripped();
    // The width is 256 * 1536 = 393216 units. Expansion and import must each refuse it, which
    // gives the two log lines counted at the end.
    const Rect huge = {0, 0, 256 * 1536.0f, 1000};
    HvLogLines log;
    Array<uint8_t> out;
    EXPECT_EQ(0u, ZnBloat(huge, 0, uint32_t(stripped.size()), stripped.data(), &out));
    // This expansion uses kMap, so it succeeds and adds no line to the count.
    const std::vector<uint8_t> bloated = Bloat(stripped);
    const std::wstring deps = sample.Deps();
    const wchar_t* cursor = deps.c_str();
    EXPECT_EQ(nullptr, ZnImport(huge, 0, uint32_t(bloated.size()), bloated.data(), &cursor));
    EXPECT_EQ(2u, log.Count(L"does not fit the zone partition"));
}

TEST(ZonesChunk, WrongHeadersAndTagsFail) {
    const Sample sample;
    const std::vector<uint8_t> stripped = sample.Stripped();
    const std::vector<uint8_t> bloated = Bloat(stripped);
    const struct {
        size_t at;
        uint8_t value;
    } patches[] = {{0, 0x21}, {4, 9}, {8, 2}};
    for (const auto& p : patches) {
        std::vector<uint8_t> b = bloated;
        b[p.at] = p.value;
        EXPECT_EQ(nullptr, Import(b, sample.Deps())) << p.at;
        std::vector<uint8_t> s = stripped;
        // The first section tag sits at byte 8 in the Bloated form but at byte 5 in the Stripped
        // form, so the third patch is moved there.
        s[p.at < 5 ? p.at : 5] = p.value;
        uint32_t ok = 1;
        Bloat(s, &ok);
        EXPECT_EQ(0u, ok) << p.at;
    }
}

TEST(ZonesChunk, CutAndFlippedChunksImportOrFailCleanly) {
    const Sample sample;
    const std::vector<uint8_t> stripped = sample.Stripped();
    const std::vector<uint8_t> bloated = Bloat(stripped);
    const std::wstring deps = sample.Deps();
    for (size_t n = 0; n < bloated.size(); n += 3) {
        // The copy holds exactly n bytes, so a read past the cut leaves the buffer instead of
        // finding the rest of the chunk. Length 0 is included.
        std::vector<uint8_t> cut(bloated.begin(), bloated.begin() + n);
        EXPECT_EQ(nullptr, Import(cut, deps)) << n;
    }
    for (size_t n = 0; n < stripped.size(); n += 3) {
        std::vector<uint8_t> cut(stripped.begin(), stripped.begin() + n);
        uint32_t ok = 1;
        Bloat(cut, &ok);
        EXPECT_EQ(0u, ok) << n;
    }
    Rng rng;
    // A fixed seed repeats the same flips on each run, so a failing round can be reproduced.
    rng.Seed(4242, 1);
    for (int round = 0; round < 600; ++round) {
        std::vector<uint8_t> b = bloated, s = stripped;
        for (int k = 0; k < 3; ++k) {
            b[rng.Next() % b.size()] ^= uint8_t(1u << (rng.Next() % 8));
            s[rng.Next() % s.size()] ^= uint8_t(1u << (rng.Next() % 8));
        }
        // A flipped chunk may still be valid, so no result is expected; the check is that both
        // calls return. A system that does come back has to be freed.
        ZnFreeSystem(Import(b, deps));
        Array<uint8_t> out;
        ZnBloat(kMap, 0, uint32_t(s.size()), s.data(), &out);
    }
}

} // namespace
