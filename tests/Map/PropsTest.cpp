// Props: the chunk in both encodings (decoding, bloat, import, refusals), the pathing shapes of
// the props' models, the per-frame gather, drawing, fade, tinting and render modes, and the
// queries. Model files are written from descriptions of the mdl tool's language into a scratch
// archive; drawing runs on the renderer's recording stub.
#include "Engine/Map/PrApi.h"

#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Terrain/MapTypes.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/StApi.h"
#include "tests/Map/MapTestSupport.h"

#include "Base/rtl/File.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTexSets.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTex.h"
#include "tests/Model/ModelGraphicsTest.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"
#include "Engine/Zones/ZnApi.h"

#include <cstdio>
#include <direct.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace map_props_test {

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes* b, const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b->insert(b->end(), c, c + n);
}
template <class T>
void PutV(Bytes* b, T v) {
    Put(b, &v, sizeof v);
}

struct StrippedProp {
    uint16_t model;
    float x, y, z;
    uint8_t a = 0, b = 0, c = 0, scale = 0x7F, flags = 0;
    std::vector<std::pair<int16_t, int16_t>> blockers;
};

struct StrippedChunk {
    std::vector<StrippedProp> props;
    std::vector<std::pair<uint16_t, uint16_t>> keys;          // key, prop
    bool textureSection = false;
    std::vector<std::pair<uint16_t, uint16_t>> textures;      // prop, name
    uint8_t version = 17;
    uint32_t cutBlockerBytes = 0; // bytes taken off the last prop's blocker list (and all after)
};

Bytes Build(const StrippedChunk& s) {
    Bytes b;
    PutV<uint32_t>(&b, PropsMagic);
    PutV<uint8_t>(&b, s.version);
    PutV<uint8_t>(&b, 0);
    PutV<uint16_t>(&b, uint16_t(s.props.size()));
    for (const StrippedProp& p : s.props) {
        PutV(&b, p.model);
        PutV(&b, p.x), PutV(&b, p.y), PutV(&b, p.z);
        PutV(&b, p.a), PutV(&b, p.b), PutV(&b, p.c), PutV(&b, p.scale), PutV(&b, p.flags);
        PutV<uint8_t>(&b, uint8_t(p.blockers.size()));
        for (auto& q : p.blockers) PutV(&b, q.first), PutV(&b, q.second);
    }
    if (s.cutBlockerBytes) {
        b.resize(b.size() - s.cutBlockerBytes);
        return b;
    }
    PutV<uint8_t>(&b, 4);
    PutV<uint16_t>(&b, uint16_t(s.keys.size()));
    for (auto& k : s.keys) PutV(&b, k.first), PutV(&b, k.second);
    if (s.textureSection) {
        PutV<uint8_t>(&b, 6);
        PutV<uint8_t>(&b, 0);
        PutV<uint16_t>(&b, uint16_t(s.textures.size()));
        for (auto& t : s.textures) PutV(&b, t.first), PutV(&b, t.second);
    }
    PutV<uint8_t>(&b, 255);
    return b;
}

std::wstring PackedName(FileId id) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(id, name);
    return name;
}

// A dependency list: the names, each ending with a 0, then an empty name.
std::vector<wchar_t> Deps(const std::vector<std::wstring>& names) {
    std::vector<wchar_t> d;
    for (const std::wstring& n : names) {
        d.insert(d.end(), n.begin(), n.end());
        d.push_back(0);
    }
    d.push_back(0);
    return d;
}

const Rect kMapRect = {-24576.0f, -24576.0f, 24576.0f, 24576.0f};

Bytes BloatOf(const Bytes& stripped, const std::vector<wchar_t>& deps, uint32_t* ok) {
    Array<uint8_t> out;
    MsProgress progress(nullptr, nullptr);
    *ok = Props::Bloat(stripped.data(), uint32_t(stripped.size()), deps.data(), &progress, &out);
    return Bytes(out.begin(), out.end());
}

Props* ImportOf(const Bytes& bloated, const std::vector<wchar_t>& deps, uint32_t keep = 0) {
    return Props::Import(kMapRect, bloated.data(), uint32_t(bloated.size()), deps.data(), keep);
}

// A model: a tall box of +-W x +-W x +-H (so that it is hit whatever the up axis), a hit-test
// mesh that is a square deck at model z DECK, bounds record 0 (radius R, heights A and B), and
// the pathing vertices given.
std::string ModelText(float w, float h, float deck, float r, float a, float b, const std::vector<ModelPathVertex>& path,
                      uint32_t fileFlags = 0) {
    char text[4096];
    std::snprintf(text, sizeof text, R"(geometry
  signature 0x77
  modelflags 0x%x
  texgroup 0 1 0 0
  hitindices 0 2 1  0 3 2  0 1 2  0 2 3
  hitpositions %g %g %g  %g %g %g  %g %g %g  %g %g %g
  geoset material=0
    positions %g %g %g  %g %g %g  %g %g %g  %g %g %g  %g %g %g  %g %g %g  %g %g %g  %g %g %g
    normalv 0 0 1  0 0 1  0 0 1  0 0 1  0 0 1  0 0 1  0 0 1  0 0 1
    indices 0 1 2 0 2 3 4 5 6 4 6 7 0 1 5 0 5 4 1 2 6 1 6 5 2 3 7 2 7 6 3 0 4 3 4 7 2 1 0 3 2 0 6 5 4 7 6 4 5 1 0 4 5 0 6 2 1 5 6 1 7 3 2 6 7 2 4 0 3 7 4 3
    groups 8:1
    bones 0
  end
end
animation
  signature 0x77
  bounds 0 %g %g %g
  bone 0 0 0 flags=0x0
  sequence 1 0 100000 0 0 0 0
end
)",
                  fileFlags, -w, -w, deck, w, -w, deck, w, w, deck, -w, w, deck, -w, -w, -h, w, -w, -h, w, w, -h, -w, w,
                  -h, -w, -w, h, w, -w, h, w, w, h, -w, w, h, r, a, b);
    std::string s = text;
    for (const ModelPathVertex& v : path) {
        char line[160];
        std::snprintf(line, sizeof line, "pathing %u %u %u %u %.9g %.9g %.9g\n", v.plane, v.flags, v.link, v.linkPlane,
                      double(v.x), double(v.y), double(v.z));
        s += line;
    }
    return s;
}

ModelPathVertex V(uint8_t plane, uint8_t flags, float x, float y, float z = 0, uint8_t link = 0, uint8_t linkPlane = 0) {
    return ModelPathVertex{plane, flags, link, linkPlane, x, y, z};
}

class PropsTest : public ModelGraphicsTest {
protected:
    void TearDown() override {
        if (props) Props::Destroy(props);
        props = nullptr;
        PropsSetRangeLevel(1);
        ModelGraphicsTest::TearDown();
    }
    // Bloats and imports a chunk over the given model names.
    Props* Load(const StrippedChunk& s, const std::vector<std::wstring>& names, uint32_t keep = 0) {
        const std::vector<wchar_t> deps = Deps(names);
        uint32_t ok = 0;
        const Bytes bloated = BloatOf(Build(s), deps, &ok);
        EXPECT_EQ(ok, 1u);
        props = ImportOf(bloated, deps, keep);
        return props;
    }
    // A mask of level 3 (two words a row, 50 rows) with every bit set.
    static std::vector<uint32_t> FullMask() { return std::vector<uint32_t>(2 * 50, 0xFFFFFFFFu); }

    Props* props = nullptr;
};

// ---- Decoding ---------------------------------------------------------------------------------

TEST(PropsDecode, AnglesAndScale) {
    const struct {
        uint8_t a, b, c;
        Vector3 forward, up;
    } cases[] = {
        {0, 0, 0, {0, 1, 0}, {0, 0, -1}},
        {64, 0, 0, {-0.0f, 0, -1}, {0, -1, 0}},
        {0, 64, 0, {0, 1, 0}, {-1, 0, 0}},
        {0, 0, 64, {1, 0, 0}, {0, 0, -1}},
    };
    for (const auto& t : cases) {
        Vector3 f, u;
        Props::DecodeOrientation(t.a, t.b, t.c, &f, &u);
        SCOPED_TRACE(testing::Message() << int(t.a) << " " << int(t.b) << " " << int(t.c));
        EXPECT_NEAR(f.x, t.forward.x, 1e-6f);
        EXPECT_NEAR(f.y, t.forward.y, 1e-6f);
        EXPECT_NEAR(f.z, t.forward.z, 1e-6f);
        EXPECT_NEAR(u.x, t.up.x, 1e-6f);
        EXPECT_NEAR(u.y, t.up.y, 1e-6f);
        EXPECT_NEAR(u.z, t.up.z, 1e-6f);
    }
    EXPECT_EQ(Props::DecodeScale(0), 0.0078125f);
    EXPECT_FLOAT_EQ(Props::DecodeScale(255), 0.0078125f + 255 * 0.0077819824f);
    EXPECT_LT(Props::DecodeScale(255), 2.0f);
    EXPECT_EQ(Props::DecodeAngle(0), 0.0f);
    EXPECT_LT(Props::DecodeAngle(255), 6.2831855f);
}

// ---- The chunk ----------------------------------------------------------------------------------

TEST_F(PropsTest, AnEmptyChunkImportsYetNeedsItsSections) {
    const std::vector<wchar_t> deps = Deps({});
    uint32_t ok = 0;
    const Bytes bloated = BloatOf(Build({}), deps, &ok);
    ASSERT_EQ(ok, 1u);
    props = ImportOf(bloated, deps);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(Props::GetCount(props), 0u);
    // Cutting any of sections 1 to 4 or the end section refuses the chunk.
    const std::vector<std::pair<const char*, size_t>> cuts = {
        {"end", bloated.size() - 5}, {"keys", bloated.size() - 5 - 7}, {"links", bloated.size() - 5 - 7 - 9}};
    for (const auto& c : cuts) {
        Bytes b(bloated.begin(), bloated.begin() + c.second);
        b.push_back(255), b.insert(b.end(), 4, 0);
        SCOPED_TRACE(c.first);
        Props* p = ImportOf(Bytes(bloated.begin(), bloated.begin() + c.second), deps);
        EXPECT_EQ(p, nullptr);
    }
}

TEST_F(PropsTest, BloatAndImportKeepPlacesKeysAndTextures) {
    const std::wstring model = PackedName(0x4100), texture = PackedName(0x4101);
    StrippedChunk s;
    s.version = 18;
    s.props = {{0, 100, 200, -5, 0, 0, 0, 0x7F, 0}, {0, 3000, -3000, 0, 64, 0, 0, 255, PropNotKeyed}, {0, 0, 0, 0}};
    s.keys = {{77, 0}, {78, 1}};
    s.textureSection = true;
    s.textures = {{2, 1}, {0, 9}};
    const std::vector<wchar_t> deps = Deps({model, texture});
    uint32_t ok = 0;
    const Bytes bloated = BloatOf(Build(s), deps, &ok);
    ASSERT_EQ(ok, 1u);
    EXPECT_EQ(bloated[4], 17u); // the bloat writes version 17
    props = ImportOf(bloated, deps);
    ASSERT_NE(props, nullptr);
    ASSERT_EQ(Props::GetCount(props), 3u);
    const IProps::Prop* p0 = props->PropAt(0);
    EXPECT_EQ(p0->position.x, 100.0f);
    EXPECT_EQ(p0->position.z, -5.0f);
    EXPECT_NEAR(p0->scale, 0.0078125f + 127 * 0.0077819824f, 1e-6f);
    EXPECT_EQ(p0->flags, uint32_t(PropKeyed));
    EXPECT_NEAR(props->PropAt(1)->up.y, -1.0f, 1e-6f);
    EXPECT_EQ(props->PropAt(1)->flags, uint32_t(PropNotKeyed)); // 0x04 keeps 0x10 off
    EXPECT_EQ(props->PropAt(2)->flags, 0u);
    EXPECT_EQ(Props::FindKey(props, 77), 0);
    EXPECT_EQ(Props::FindKey(props, 78), 1);
    EXPECT_EQ(Props::FindKey(props, 79), -1);
    EXPECT_EQ(props->PropAt(2)->texture, texture);
    EXPECT_TRUE(props->PropAt(0)->texture.empty()); // name index beyond the list: none
    // Without section 6 the Bloated chunk has none either.
    s.textureSection = false;
    const Bytes plain = BloatOf(Build(s), deps, &ok);
    ASSERT_EQ(ok, 1u);
    EXPECT_EQ(plain[plain.size() - 5], 255u);
    EXPECT_EQ(plain[plain.size() - 5 - 4 - 2 - 8 - 1], 4u); // the key section right before
    Props* q = ImportOf(plain, deps);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->PropAt(2)->texture.empty());
    Props::Destroy(q);
}

TEST_F(PropsTest, BrokenChunksAreRefused) {
    const std::wstring model = PackedName(0x4100);
    const std::vector<wchar_t> deps = Deps({model});
    StrippedProp p{0, 0, 0, 0};
    p.blockers = {{10, 0}, {0, 10}, {-10, 0}};
    const struct {
        const char* name;
        StrippedChunk chunk;
        bool bloats;
    } cases[] = {
        {"truncated blocker list", {{p}, {}, false, {}, 17, 2}, false},
        {"key names a missing prop", {{p}, {{5, 1}}, false, {}, 17, 0}, false},
        {"texture names a missing prop", {{p}, {}, true, {{3, 0}}, 17, 0}, false},
        {"model index beyond the names", {{StrippedProp{4, 0, 0, 0}}, {}, false, {}, 17, 0}, false},
        {"version 16", {{p}, {}, false, {}, 16, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t ok = 9;
        BloatOf(Build(c.chunk), deps, &ok);
        EXPECT_EQ(ok, c.bloats ? 1u : 0u);
    }
    // The import refuses a Bloated chunk whose key or texture entries name a missing prop.
    StrippedChunk good{{p}, {{5, 0}}, true, {{0, 0}}, 17, 0};
    uint32_t ok = 0;
    Bytes bloated = BloatOf(Build(good), deps, &ok);
    ASSERT_EQ(ok, 1u);
    ASSERT_NE(props = ImportOf(bloated, deps), nullptr);
    Props::Destroy(props);
    props = nullptr;
    // The key pair is the last four bytes before the texture section (7 + 4 bytes) and the end.
    Bytes badKey = bloated;
    badKey[badKey.size() - 5 - 12 - 2] = 1; // prop index of the key pair
    EXPECT_EQ(ImportOf(badKey, deps), nullptr);
    Bytes badTexture = bloated;
    badTexture[badTexture.size() - 5 - 4] = 1; // prop index of the texture pair
    EXPECT_EQ(ImportOf(badTexture, deps), nullptr);
    // Truncations anywhere are refused, never read past: the Stripped chunk by the bloat, the
    // Bloated one by the import.
    const Bytes strippedGood = Build(good);
    for (size_t n = 1; n < strippedGood.size(); ++n) {
        uint32_t cut = 9;
        BloatOf(Bytes(strippedGood.begin(), strippedGood.begin() + long(n)), deps, &cut);
        EXPECT_EQ(cut, 0u) << n;
    }
    for (size_t n = 0; n < bloated.size(); ++n) {
        Props* t = Props::Import(kMapRect, bloated.data(), uint32_t(n ? n : 1), deps.data(), 1);
        EXPECT_EQ(t, nullptr) << n;
        if (t) Props::Destroy(t);
    }
}

TEST_F(PropsTest, APropWithoutRadiusOrBoundsTakes200) {
    const std::wstring model = PackedName(0x4100);
    // At x = 1536 x 3 + 100 - 24576 a radius of 200 reaches into the column before.
    const float x = -24576.0f + 1536.0f * 3 + 100.0f, y = 24576.0f - 1536.0f * 2 - 768.0f;
    ASSERT_NE(Load({{{0, x, y, 0}}}, {model}), nullptr);
    const IPartition::ByteRect& cells = props->PropAt(0)->entry.cells;
    EXPECT_EQ(cells.x0, 2u);
    EXPECT_EQ(cells.x1, 4u);
    EXPECT_EQ(cells.y0, 2u);
    EXPECT_EQ(cells.y1, 3u);
}

// ---- Pathing shapes ------------------------------------------------------------------------------

TEST(PropsPathing, CollinearMergeAndOutlineEnds) {
    const struct {
        const char* name;
        std::vector<ModelPathVertex> in;
        std::vector<float> xs; // x of the vertices kept
    } cases[] = {
        {"middle within 2 dropped", {V(0, 0, 0, 0), V(0, 0, 10, 1.5f), V(0, 2, 20, 0)}, {0, 20}},
        {"middle 2.5 off kept", {V(0, 0, 0, 0), V(0, 0, 10, 2.5f), V(0, 2, 20, 0)}, {0, 10, 20}},
        {"middle ends an outline", {V(0, 0, 0, 0), V(0, 2, 10, 1), V(0, 0, 20, 0), V(0, 2, 30, 0)}, {0, 10, 20, 30}},
        {"first flagged 0x01", {V(0, 1, 0, 0), V(0, 1, 10, 0), V(0, 2, 20, 0)}, {0, 10, 20}},
        {"other plane kept", {V(0, 0, 0, 0), V(1, 0, 10, 0), V(0, 2, 20, 0)}, {0, 10, 20}},
        {"run of three dropped", {V(0, 0, 0, 0), V(0, 0, 10, 1), V(0, 0, 20, 1), V(0, 2, 30, 0)}, {0, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Array<ModelPathVertex> out;
        IProps::PropPathMergeCollinear(c.in.data(), uint32_t(c.in.size()), &out);
        ASSERT_EQ(out.Count(), c.xs.size());
        for (uint32_t i = 0; i < out.Count(); ++i) EXPECT_EQ(out[i].x, c.xs[i]);
    }
}

TEST(PropsPathing, TransformRoundsXAndY) {
    // Forward (0, 1): x' = x s + px, y' = y s + py; forward (1, 0) turns a quarter.
    const Vector3 p = IProps::PropPathTransform(V(0, 0, 10.2f, 3.7f, 5), 0, 1, 2, {100, 200, -10});
    EXPECT_EQ(p.x, 120.0f);
    EXPECT_EQ(p.y, 207.0f);
    EXPECT_FLOAT_EQ(p.z, 0.0f);
    const Vector3 q = IProps::PropPathTransform(V(0, 0, 10, 0, 0), 1, 0, 1, {0, 0, 0});
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, -10.0f);
}

TEST(PropsPathing, ShapesPlanesAndLinks) {
    IProps::PropPathBuilder b;
    // Props 4 and 7 with largest planes 2 and 1: table 0, 4, 4, 7; links 3 then 3 + 1.
    const std::vector<ModelPathVertex> first = {V(0, 0, 0, 0, 0, 3, 1), V(0, 2, 50, 0), V(1, 0, 0, 0, 0),
                                                V(2, 2, 10, 0, 0)};
    const std::vector<ModelPathVertex> second = {V(0, 0, 0, 0, 0, 1, 0), V(1, 2, 10, 10, 0)};
    b.AddShapes(first.data(), uint32_t(first.size()), 0, 1, {0, 0, 0}, 1, 4);
    EXPECT_EQ(b.LinkBase(), 3u);
    b.AddShapes(second.data(), uint32_t(second.size()), 0, 1, {1000, 0, 0}, 1, 7);
    EXPECT_EQ(b.PlaneBase(), 3u);
    ASSERT_EQ(b.PlaneTable().Count(), 4u);
    const uint16_t table[] = {0, 4, 4, 7};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(b.PlaneTable()[i], table[i]);
    ASSERT_EQ(b.Ground().Count(), 3u);
    EXPECT_EQ(b.Ground()[0].link, 3u);
    EXPECT_EQ(b.Ground()[0].linkPlane, 1u);
    EXPECT_EQ(b.Ground()[0].flags, 4u);
    EXPECT_EQ(b.Ground()[2].link, 4u);
    EXPECT_EQ(b.Ground()[2].linkPlane, 0u);
    ASSERT_EQ(b.PlaneVertices().Count(), 3u);
    EXPECT_EQ(b.PlaneVertices()[0].plane, 1u);
    EXPECT_EQ(b.PlaneVertices()[1].plane, 2u);
    EXPECT_EQ(b.PlaneVertices()[2].plane, 3u);
}

TEST(PropsPathing, OneRoundedPointGivesOneVertexUnlessAnOutlineEnds) {
    const struct {
        uint8_t firstFlags;
        uint32_t count;
    } cases[] = {{0x01, 2u}, {0x03, 3u}};
    for (const auto& c : cases) {
        IProps::PropPathBuilder b;
        const std::vector<ModelPathVertex> v = {V(0, c.firstFlags, 5.1f, 0), V(0, 0x01, 4.9f, 0.2f), V(0, 2, 40, 0)};
        b.AddShapes(v.data(), uint32_t(v.size()), 0, 1, {0, 0, 0}, 1, 0);
        EXPECT_EQ(b.Ground().Count(), c.count) << int(c.firstFlags);
    }
}

TEST_F(PropsTest, TheBloatGathersModelShapesBlockersAndLinkPoints) {
    // Model A: radius 30 and one linked ground edge; model B: a walkable plane.
    const std::wstring a = Model(0x4200, ModelText(10, 40, 0, 30, 80, 0,
                                                    {V(0, 0, 0, 0, 0, 1, 1), V(0, 2, 0, 20, 0), V(1, 2, 5, 5, -3)}));
    const std::wstring b = Model(0x4201, ModelText(10, 40, 0, 12, 80, 0, {V(1, 0, -8, -8, -1), V(1, 2, 8, 8, -1)}));
    const std::wstring missing = PackedName(0x4299);
    StrippedChunk s;
    StrippedProp blocked{0, 1000, 1000, 0, 0, 0, 0, 0x7F, PropNoPathing};
    blocked.blockers = {{10, 0}, {0, 10}, {-10, 0}};
    s.props = {{0, 0, 0, 0}, blocked, {1, -500, 0, 0}, {2, 700, 0, 0}};
    HvLogLines log;
    const std::vector<wchar_t> deps = Deps({a, b, missing});
    uint32_t ok = 0;
    const Bytes bloated = BloatOf(Build(s), deps, &ok);
    ASSERT_EQ(ok, 1u);
    EXPECT_EQ(log.Count(L"Prop FileExists: 00004299"), 1u);
    props = ImportOf(bloated, deps, 1);
    ASSERT_NE(props, nullptr);
    // Radius fields: 30 x scale for both props of model A (also the one without shapes).
    const float scale = Props::DecodeScale(0x7F);
    PropRecord r0, r1;
    std::memcpy(&r0, bloated.data() + 5 + 5 + 2, sizeof r0);
    std::memcpy(&r1, bloated.data() + 5 + 5 + 2 + 48, sizeof r1);
    EXPECT_FLOAT_EQ(r0.radius, 30 * scale);
    EXPECT_FLOAT_EQ(r1.radius, 30 * scale);
    Array<PropPathVertex> vertices;
    Array<PropPoint2> points;
    Props::AppendPathing(props, &vertices, &points);
    // Ground: prop 0's two vertices, then the blocker polygon of prop 1; planes after.
    ASSERT_EQ(vertices.Count(), 2u + 3u + 1u + 2u);
    EXPECT_EQ(vertices[0].flags, 4u);
    EXPECT_EQ(vertices[0].link, 1u);
    EXPECT_EQ(vertices[0].linkPlane, 1u);
    EXPECT_EQ(vertices[2].x, 1010.0f);
    EXPECT_EQ(vertices[2].flags, 0u);
    EXPECT_EQ(vertices[4].flags, 2u);
    EXPECT_EQ(vertices[5].plane, 1u);
    EXPECT_EQ(vertices[6].plane, 2u);
    EXPECT_EQ(vertices[6].x, MathRoundF(-8 * scale - 500));
    uint32_t planeCount = 0;
    const uint16_t* table = Props::GetPlaneTable(props, &planeCount);
    ASSERT_EQ(planeCount, 3u);
    EXPECT_EQ(table[1], 0u);
    EXPECT_EQ(table[2], 2u);
    ASSERT_EQ(points.Count(), 2u);
    EXPECT_EQ(points[0].x, 0.0f);
    EXPECT_EQ(points[1].y, MathRoundF(20 * scale));
    // Without keep-pathing the sections are skipped.
    Props* plain = ImportOf(bloated, deps, 0);
    ASSERT_NE(plain, nullptr);
    Props::GetPlaneTable(plain, &planeCount);
    EXPECT_EQ(planeCount, 0u);
    Props::Destroy(plain);
}

// ---- Per frame ----------------------------------------------------------------------------------

TEST_F(PropsTest, GatherRadiusFollowsTheRangeLevel) {
    const struct {
        uint32_t level;
        uint32_t radius;
    } cases[] = {{1, 14}, {2, 24}, {0, 14}, {3, 24}};
    for (const auto& c : cases) {
        PropsSetRangeLevel(c.level);
        Props* p = Props::Create(kMapRect);
        ASSERT_NE(p, nullptr);
        Props::UpdateWithMasks(p, {0, 0, 0}, {0, 100, 0}, 1e9f, nullptr, nullptr);
        EXPECT_EQ(p->GatherRadius(), c.radius) << c.level;
        Props::UpdateWithMasks(p, {0, 0, 0}, {0, 100, 0}, 3000.0f, nullptr, nullptr);
        EXPECT_EQ(p->GatherRadius(), 2u);
        Props::Destroy(p);
    }
    // The map's no-level-of-detail option sets level 2, and back.
    MapSetOption(3, 1);
    EXPECT_EQ(PropsGetMaxRange(), 36864.0f);
    MapSetOption(3, 0);
    EXPECT_EQ(PropsGetMaxRange(), 21504.0f);
}

TEST_F(PropsTest, TheGatherListsVisibleCellsOnceAndAlwaysPropsEveryFrame) {
    const std::wstring model = PackedName(0x4100);
    StrippedChunk s;
    // Prop 0 spans four cells around (0, 0); prop 1 is far away; prop 2 is flagged 0x02.
    s.props = {{0, 0, 0, 0}, {0, 20000, 20000, 0}, {0, 20000, -20000, 0, 0, 0, 0, 0x7F, PropAlways}};
    ASSERT_NE(Load(s, {model}), nullptr);
    const std::vector<uint32_t> full = FullMask();
    Props::UpdateWithMasks(props, {10, 10, 0}, {10, 200, 0}, 5000.0f, full.data(), nullptr);
    ASSERT_EQ(props->ListA().Count(), 2u);
    EXPECT_EQ(props->ListA()[0]->index, 0u);
    EXPECT_EQ(props->ListA()[1]->index, 2u);
    ASSERT_EQ(props->ListB().Count(), 1u);
    EXPECT_EQ(props->ListB()[0]->index, 2u);
    // Only the reflection mask: prop 0 is in list B alone.
    Props::UpdateWithMasks(props, {10, 10, 0}, {10, 200, 0}, 5000.0f, nullptr, full.data());
    ASSERT_EQ(props->ListA().Count(), 1u);
    EXPECT_EQ(props->ListB().Count(), 2u);
    // No bit set: only the global prop.
    const std::vector<uint32_t> none(100, 0);
    Props::UpdateWithMasks(props, {10, 10, 0}, {10, 200, 0}, 5000.0f, none.data(), none.data());
    EXPECT_EQ(props->ListA().Count(), 1u);
    EXPECT_EQ(props->ListB().Count(), 1u);
    // The bit of one cell of prop 0 alone: the camera's cell (col 16, row 15) sits at window
    // column (16 & 1) + 12 x 2 = 24 and row (15 & 1) + 12 x 2 = 25.
    std::vector<uint32_t> one(100, 0);
    one[25 * 2 + 0] = 1u << 24;
    Props::UpdateWithMasks(props, {10, 10, 0}, {10, 200, 0}, 5000.0f, one.data(), nullptr);
    EXPECT_EQ(props->ListA().Count(), 2u);
    one[25 * 2 + 0] = 1u << 23;
    Props::UpdateWithMasks(props, {10, 10, 0}, {10, 200, 0}, 5000.0f, one.data(), nullptr);
    EXPECT_EQ(props->ListA().Count(), 2u);
    one[25 * 2 + 0] = 1u << 20;
    Props::UpdateWithMasks(props, {10, 10, 0}, {10, 200, 0}, 5000.0f, one.data(), nullptr);
    EXPECT_EQ(props->ListA().Count(), 1u);
}

TEST_F(PropsTest, ModelsAreBuiltOnFirstSightAndDrawn) {
    const std::wstring model = Model(0x4300, ModelText(40, 100, -50, 50, 100, 0, {}));
    StrippedChunk s;
    s.props = {{0, 0, 0, 0, 0, 0, 0, 0x7F, PropPostProc}, {0, 20000, 20000, 0}};
    s.keys = {{5, 0}};
    ASSERT_NE(Load(s, {model}), nullptr);
    EXPECT_EQ(Props::GetModel(props, 0), HModel::None);
    EXPECT_EQ(Props::PlaySequence(props, 0, 1, 0), 0u); // stored for later
    const std::vector<uint32_t> full = FullMask();
    Props::UpdateWithMasks(props, {0, -500, -50}, {0, 0, -50}, 5000.0f, full.data(), full.data());
    Array<HGrModel> draw, second, reflection;
    Props::Render(props, 1, 0.1f, 3, &reflection, nullptr);
    Props::Render(props, 0, 0.1f, 3, &draw, &second);
    ASSERT_GT(draw.Count(), 0u);
    EXPECT_EQ(second.Count(), draw.Count());
    EXPECT_EQ(reflection.Count(), draw.Count());
    EXPECT_STREQ(Props::GetModelName(props, 0), model.c_str());
    EXPECT_EQ(Props::GetModelName(props, 1), nullptr);
    HModel m = Props::GetModel(props, 0);
    ASSERT_NE(m, HModel::None);
    HandleClose(reinterpret_cast<HandleRecord*>(m));
    // The bounds are known now: the cylinder queries answer.
    // (The model layer gives the bounds record as it reads it; the cylinder follows it.)
    const IProps::PropModelInfo* info = props->PropAt(0)->info;
    ASSERT_GT(info->radius, 1.0f);
    ASSERT_GT(info->heightA, info->heightB);
    const float sc = props->PropAt(0)->scale, r = info->radius * sc;
    const float top = -info->heightA * sc, bottom = -info->heightB * sc, middle = (top + bottom) / 2;
    const struct {
        const char* name;
        Vector3 start;
        float length;
        uint32_t hit;
        float after;
    } cases[] = {
        {"between top and bottom", {-200, 0, middle}, 400, 1, 200 - r},
        {"above the top", {-200, 0, top - 10}, 400, 0, 400},
        {"below the bottom", {-200, 0, bottom + 10}, 400, 0, 400},
        {"too short", {-200, 0, middle}, 0.05f, 0, 0.05f},
        {"inside, too short", {0, 0, middle}, 0.05f, 0, 0.05f},
        {"stops short", {-200, 0, middle}, 100, 0, 100},
    };
    for (const auto& c : cases) {
        float length = c.length;
        EXPECT_EQ(Props::IntersectBounds(props, 0, c.start, {1, 0, 0}, &length), c.hit) << c.name;
        EXPECT_NEAR(length, c.after, c.after / 128) << c.name;
    }
    float distance = 1000.0f;
    EXPECT_NE(Props::IntersectModel(props, 0, {0, -500, -50}, {0, 1, 0}, &distance), 0u);
    EXPECT_LT(distance, 1000.0f);
    // Outside the gathered cells: not drawn this frame, 0.
    distance = 1000.0f;
    EXPECT_EQ(Props::IntersectModel(props, 1, {20000, 19500, -50}, {0, 1, 0}, &distance), 0u);
    float altitude = 5.0f;
    EXPECT_EQ(Props::QueryPlaneAltitude(props, 1, 0, {20000, 20000, 0}, 0, &altitude), 0u);
    EXPECT_EQ(altitude, 0.0f);
    // The built prop's deck (hit-test mesh 1, the prop's plane 0) answers both plane queries.
    EXPECT_EQ(Props::QueryPlaneAltitude(props, 0, 0, {5, 5, 0}, 0, &altitude), 1u);
    EXPECT_NEAR(std::fabs(altitude), 50.0f * props->PropAt(0)->scale, 0.5f);
    distance = 1000.0f;
    uint32_t index = 9, plane = 9;
    EXPECT_EQ(Props::IntersectVisible(props, {5, 5, altitude - 300}, {0, 0, 1}, &distance, &index, &plane), 1u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(plane, 1u);
    EXPECT_NEAR(distance, 300.0f, 0.5f);
}

TEST_F(PropsTest, KeyedCallsAnswerWithTheModelLayersResult) {
    // The same box with its one sequence and without any.
    const std::string withSequence = ModelText(40, 100, -50, 50, 100, 0, {});
    std::string withoutSequence = withSequence;
    const std::string line = "  sequence 1 0 100000 0 0 0 0\n";
    withoutSequence.erase(withoutSequence.find(line), line.size());
    const std::wstring a = Model(0x4303, withSequence), b = Model(0x4304, withoutSequence);
    StrippedChunk s;
    s.props = {{0, 0, 0, 0}, {1, 100, 0, 0}};
    ASSERT_NE(Load(s, {a, b}), nullptr);
    const std::vector<uint32_t> full = FullMask();
    Props::UpdateWithMasks(props, {0, -500, -50}, {0, 0, -50}, 5000.0f, full.data(), nullptr);
    Array<HGrModel> draw;
    Props::Render(props, 0, 0.1f, 1, &draw, nullptr);
    ASSERT_NE(props->PropAt(0)->model, HModel::None);
    ASSERT_NE(props->PropAt(1)->model, HModel::None);
    const struct {
        const char* name;
        uint32_t prop, result;
    } cases[] = {
        {"a sequence to play", 0, 1},
        {"no sequence at all", 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Props::PlaySequence(props, c.prop, 1, 0), c.result) << c.name;
        EXPECT_EQ(props->PropAt(c.prop)->sequence, 1u) << c.name;
    }
    // Neither box has a texture of its own in slot 2: nothing is copied back.
    EXPECT_EQ(Props::RestoreTexture(props, 0, 2), 0u);
}

// Tinting reaches only a prop's own texture: the model file's textures are shared by every prop
// that uses the file.
struct TintCall {
    uint32_t texture, user, flag; // the texture's renderer id: the reference is closed after the call
};
std::vector<TintCall> g_tintCalls;
void RecordTint(HGrTexture texture, uint32_t user, uint32_t flag) {
    g_tintCalls.push_back({GrTextureGetId(texture), user, flag});
}

TEST_F(PropsTest, TintingReachesOnlyThePropsOwnTexture) {
    const std::wstring model = Model(0x4305, ModelText(40, 100, -50, 50, 100, 0, {}));
    StrippedChunk s;
    s.props = {{0, 0, 0, 0}, {0, 100, 0, 0}, {0, 200, 0, 0}};
    ASSERT_NE(Load(s, {model}), nullptr);
    const std::vector<uint32_t> full = FullMask();
    Props::UpdateWithMasks(props, {0, -500, -50}, {0, 0, -50}, 5000.0f, full.data(), nullptr);
    Array<HGrModel> draw;
    Props::Render(props, 0, 0.1f, 1, &draw, nullptr);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_NE(props->PropAt(i)->model, HModel::None) << i;
    // Prop 0 has an own texture in slot 2, prop 1 one in slot 1; the file (shared by all three)
    // has a texture of slot 2 that no prop holds a copy of.
    HGrTexture own2 = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, kGrTexModifiable);
    HGrTexture own1 = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, kGrTexModifiable);
    ModelSetTexture(props->PropAt(0)->model, 2, own2);
    ModelSetTexture(props->PropAt(1)->model, 1, own1);
    ModelInstance* shared = ModelFromHandle(props->PropAt(2)->model);
    ModelGeometryTextures* file = ModelGeometryTexturesOf(shared->geometry);
    ASSERT_EQ(file->secondary[2], HGrTexture::None);
    file->secondary[2] = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, kGrTexModifiable);
    const struct {
        const char* name;
        uint32_t prop;
        size_t calls;
        uint32_t slot, flag;
    } cases[] = {
        {"own texture in slot 2", 0, 1, 2, 1},
        {"own texture in slot 1", 1, 1, 1, 0},
        {"only the file's texture", 2, 0, 0, 0},
    };
    for (const auto& c : cases) {
        g_tintCalls.clear();
        Props::SetTextureCallback(props, c.prop, 40 + c.prop, RecordTint);
        ASSERT_EQ(g_tintCalls.size(), c.calls) << c.name;
        if (!c.calls) continue;
        HGrTexture own = HGrTexture::None;
        ModelGetTexture(props->PropAt(c.prop)->model, c.slot, &own, nullptr);
        ASSERT_NE(own, HGrTexture::None) << c.name;
        EXPECT_EQ(g_tintCalls[0].texture, GrTextureGetId(own)) << c.name;
        EXPECT_EQ(g_tintCalls[0].user, 40 + c.prop) << c.name;
        EXPECT_EQ(g_tintCalls[0].flag, c.flag) << c.name;
        GrTextureClose(own);
    }
    g_tintCalls.clear();
    GrTextureClose(own2);
    GrTextureClose(own1);
}

TEST_F(PropsTest, TheFadeFollowsItsDelays) {
    const std::wstring model = Model(0x4301, ModelText(40, 100, -50, 50, 100, 0, {}));
    StrippedChunk s;
    s.props = {{0, 0, 0, 0}};
    ASSERT_NE(Load(s, {model}), nullptr);
    const std::vector<uint32_t> full = FullMask();
    Array<HGrModel> draw;
    // Camera behind the prop looking through it, then looking away.
    const auto frame = [&](bool through, float t) {
        Props::UpdateWithMasks(props, {0, -500, -50}, through ? Vector3{0, 500, -50} : Vector3{-500, -500, -50},
                               5000.0f, full.data(), nullptr);
        draw.Truncate(0);
        Props::Render(props, 0, t, props->Frame(), &draw, nullptr);
    };
    frame(true, 0.0f);
    auto* prop = const_cast<IProps::Prop*>(props->PropAt(0));
    ASSERT_GT(prop->count, 0u);
    // Occluding for 1.0 s then clear: opacity stays 1 and the delay comes back to 1.5.
    for (int i = 0; i < 4; ++i) frame(true, 0.25f);
    EXPECT_EQ(prop->opacity, 1.0f);
    EXPECT_EQ(prop->fadeDelay, 0.5f);
    frame(false, 0.125f);
    EXPECT_EQ(prop->opacity, 1.0f);
    EXPECT_EQ(prop->fadeDelay, 1.5f);
    // An occluding prop at 0.3 with t = 0.1 ends at 0.2.
    prop->fadeDelay = 0;
    prop->opacity = 0.3f;
    frame(true, 0.1f);
    EXPECT_EQ(prop->opacity, 0.2f);
    if (ModelFromHandle(prop->model)->flags & kModelBuilt) {
        EXPECT_EQ(ModelFromHandle(prop->model)->opacity, 51u);
    }
    // While frozen nothing fades; a degenerate camera skips the fade with a log line.
    Props::EnableFade(props, 0);
    prop->fadeDelay = 0.5f;
    frame(true, 0.1f);
    EXPECT_NEAR(prop->opacity, 0.6f, 1e-5f);
    Props::EnableFade(props, 1);
    HvLogLines log;
    // The degenerate camera occludes nothing: a faded prop past its delay keeps coming back.
    prop->opacity = 0.5f;
    prop->fadeDelay = 0.5f;
    Props::UpdateWithMasks(props, {0, -500, -50}, {0, -500, -50}, 5000.0f, full.data(), nullptr);
    Props::Render(props, 0, 0.1f, 99, &draw, nullptr);
    EXPECT_EQ(log.Count(L"Props: uVec="), 1u);
    EXPECT_NEAR(prop->opacity, 0.9f, 1e-5f);
}

TEST_F(PropsTest, ColourAdjustSharesEntriesAndRenderModesCycle) {
    const std::wstring model = Model(0x4302, ModelText(40, 100, -50, 50, 100, 0, {}));
    StrippedChunk s;
    s.props = {{0, 0, 0, 0}, {0, 100, 0, 0}};
    ASSERT_NE(Load(s, {model}), nullptr);
    const float a[5] = {0.1f, 1.2f, 0.3f, 0.4f, 0.5f};
    Props::SetColorAdjust(props, 0, a);
    Props::SetColorAdjust(props, 1, a);
    Props::SetColorAdjust(props, 1, a);
    EXPECT_EQ(props->ColorAdjustCount(), 2u);
    EXPECT_EQ(props->PropAt(0)->colorAdjust, 1u);
    EXPECT_EQ(props->PropAt(1)->colorAdjust, 1u);
    const float b[5] = {0.1f, 1.2f, 0.3f, 0.4f, 0.6f};
    Props::SetColorAdjust(props, 1, b);
    EXPECT_EQ(props->ColorAdjustCount(), 3u);
    Props::SetTextureCallback(props, 0, 7, nullptr);
    Props::SetTextureCallback(props, 1, 7, nullptr);
    EXPECT_EQ(props->TextureCallbackCount(), 2u);
    Props::SetTextureCallback(props, 1, 0, nullptr);
    EXPECT_EQ(props->PropAt(1)->textureCallback, 0u);

    const std::vector<uint32_t> full = FullMask();
    Props::UpdateWithMasks(props, {0, -500, -50}, {0, 0, -50}, 5000.0f, full.data(), nullptr);
    Array<HGrModel> draw;
    Props::Render(props, 0, 0, 1, &draw, nullptr);
    ModelInstance* m = ModelFromHandle(props->PropAt(0)->model);
    const uint32_t views[7] = {2, 1, 3, 9, 10, 0, 0};
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(Props::CycleRenderMode(props), i == 0 ? 6u : i - 1);
        EXPECT_EQ(m->overlayType, views[i]) << i;
        EXPECT_EQ(m->materialMode, i == 5 ? 2u : 0u) << i;
    }
    EXPECT_EQ(props->RenderMode(), 6u);
}

TEST_F(PropsTest, QueriesOnAnEmptyListAndTheSightExport) {
    const std::wstring model = PackedName(0x4100);
    StrippedChunk s;
    s.props = {{0, 1, 2, 3}, {0, 4, 5, 6}};
    s.keys = {{9, 1}};
    ASSERT_NE(Load(s, {model}), nullptr);
    float distance = 100.0f;
    uint32_t index = 5, plane = 5;
    EXPECT_EQ(Props::IntersectVisible(props, {0, 0, 0}, {1, 0, 0}, &distance, &index, &plane), 0u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(plane, 0u);
    Array<PropSightRecord> out;
    Props::ExportForSight(props, &out);
    ASSERT_EQ(out.Count(), 2u);
    EXPECT_EQ(out[0].key, -1);
    EXPECT_EQ(out[1].key, 9);
    EXPECT_EQ(out[1].flags, uint32_t(PropKeyed));
    EXPECT_EQ(out[1].position[2], 6.0f);
    EXPECT_EQ(std::wstring(out[0].model), model);
}

// ---- The map's chunk row --------------------------------------------------------------------------

// Copies a model's collision stream out of the archive into a file (zone models are read by
// their plain names, relative to the working folder).
void WriteCollisionStream(FileId id, const std::wstring& path) {
    int err = 0;
    HFile f = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_COLLISION, kFileAccessRead, &err);
    ASSERT_NE(f, HFile::None);
    uint32_t size = 0;
    void* bytes = FileReadAll(f, &size);
    ASSERT_NE(bytes, nullptr);
    FILE* out = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::fwrite(bytes, 1, size, out), size_t(size));
    std::fclose(out);
    FileReleaseData(f, bytes);
    HandleClose(f);
}

// A zone definition of one layer of crag.mdl over a square zone.
const char kCragZone[] = "  def 0 Heath\n  layer 0 120 8 0.5 0.25 4\n  model crag.mdl 1 1\n"
                         "  zone 1 3 65535 -2800 -2800 -2800 -1800 -1800 -1800 -1800 -2800\n";

TEST_F(PropsTest, AStrippedMapExpandsAndRoutesAroundItsWallOntoAPropDeck) {
    // A box 200 across standing on the ground; its east side is a portal up onto its deck
    // (plane 1 of the prop), whose own east side leads back down. A seed on the deck.
    const std::vector<ModelPathVertex> shapes = {
        V(0, 0, -100, -100), V(0, 0, 100, -100, 0, 1, 1), V(0, 0, 100, 100), V(0, 0, -100, 100),
        V(0, 2, -100, -100), V(1, 1, 0, 0, 50), V(1, 0, -100, -100, 50), V(1, 0, 100, -100, 50, 1, 0),
        V(1, 0, 100, 100, 50), V(1, 0, -100, 100, 50), V(1, 2, -100, -100, 50)};
    Model(0x4410, ModelText(100, 50, 50, 100, 50, 0, shapes));
    // Zone objects with an obstacle size (the second bounds record: 40).
    std::string crag = ModelText(10, 40, 0, 30, 80, 0, {});
    crag.replace(crag.find("  bounds 0 "), 0, "  bounds 1 0 40 0\n");
    Model(0x4431, crag);
    HvTempDir dir;
    WriteCollisionStream(0x4431, dir.Path(L"crag.mdl"));
    if (HasFatalFailure()) return;
    wchar_t cwd[1024] = {};
    ASSERT_NE(_wgetcwd(cwd, 1024), nullptr);
    for (const bool withProps : {true, false}) {
        SCOPED_TRACE(withProps);
        // The sample map's flat terrain, the prop, a wall of collision polygons between the
        // origin and the prop (a box 100 wide from y -1000 to 1000), zones and the ground's seed.
        std::string desc = MapSampleDesc("stripped");
        desc.replace(desc.find("props stripped\n"), strlen("props stripped\n"),
                     withProps ? "props stripped\n  prop 0 1500 1500 0 0 0 0 127 0\ndeps 4 stripped\n  dep 0x4410\n" : "");
        const std::string coll = "raw 14 stripped\n  hex 00\n";
        desc.replace(desc.find(coll), coll.size(),
                     "collision stripped\n  polygon 300 -1000 0 400 -1000 0 400 1000 0 300 1000 0 300 -1000 0\n");
        const std::string zones = "zones stripped\n  rect -3072 -3072 6144 3072\n";
        desc.insert(desc.find(zones) + zones.size(), kCragZone);
        desc += "path stripped\n  seed 0 0\n  checksum 0 0\n";
        const MapBytes stripped = MapFromDesc(desc);
        HvLogLines log;
        Array<uint8_t> out;
        MsProgress progress(nullptr, nullptr);
        ASSERT_EQ(_wchdir(dir.Root().c_str()), 0);
        const uint32_t ok = MapBloat(L"deck.map", uint32_t(stripped.size()), stripped.data(), MapFormClient,
                                     MapEncodingBloated, &progress, &out);
        ASSERT_EQ(_wchdir(cwd), 0);
        if (!withProps) {
            // The path maps need the props: the expansion fails on the Path chunk.
            EXPECT_EQ(ok, 0u);
            EXPECT_EQ(HvLogLines::Count(L"corrupt chunk 'Path"), 1u);
            continue;
        }
        ASSERT_EQ(ok, 1u);
        MapRecord* r = MapLoadFromMemory(MapFormClient, L"deck.map", 0, out.Count(), out.Data(), &progress);
        ASSERT_NE(r, nullptr);
        auto* path = static_cast<PathContext*>(r->path);
        ASSERT_NE(path, nullptr);
        ASSERT_EQ(PathGetPlaneCount(path), 2u);
        uint32_t prop = 0, propPlane = 0;
        EXPECT_EQ(PathGetProp(path, 1, &prop, &propPlane), 1u);
        EXPECT_EQ(prop, 0u);
        EXPECT_EQ(propPlane, 0u);
        EXPECT_GT(path->map->obstacles.circles.Count(), 0u); // the zone objects
        // The box's footprint and the wall are not ground; the box's top is the deck.
        EXPECT_EQ(FindTrapezoid(path, PathPos{1480, 1500, 0, 0}), nullptr);
        EXPECT_EQ(FindTrapezoid(path, PathPos{350, 0, 0, 0}), nullptr);
        EXPECT_NE(FindTrapezoid(path, PathPos{1480, 1500, 1, 0}), nullptr);
        // From the origin onto the deck: around an end of the wall, then through the box's
        // east side.
        PathPos way[8] = {};
        uint32_t count = 0;
        PathFind(path, PathPos{0, 0, 0, 0}, PathPos{1480, 1500, 1, 0}, 1e6f, 8, &count, way);
        ASSERT_GE(count, 3u);
        EXPECT_EQ(way[count - 1].plane, 1u);
        EXPECT_FLOAT_EQ(way[count - 1].x, 1480.0f);
        EXPECT_NEAR(way[0].x, 300.0f, 2.0f);
        EXPECT_NEAR(std::fabs(way[0].y), 1000.0f, 2.0f);
        bool viaEast = false;
        for (uint32_t i = 0; i + 1 < count; ++i) viaEast = viaEast || std::fabs(way[i].x - 1600.0f) < 2.0f;
        EXPECT_TRUE(viaEast);
        MapDestroy(r);
    }
}

TEST_F(PropsTest, AMapExpansionBuildsSightFromThePropsModelHulls) {
    // The model's collision stream holds one hull: a cube of +-50 (kind 0, sight kind 8).
    // Version 1, one group of kind 0 with six planes (nx, ny, nz, d; outside where n.p + d > 0).
    const std::string hull = "chunk 3007 "
        "01000000010000000000000006000000 "
        "0000803f0000000000000000000048c2 "
        "000080bf0000000000000000000048c2 "
        "000000000000803f00000000000048c2 "
        "00000000000080bf00000000000048c2 "
        "00000000000000000000803f000048c2 "
        "0000000000000000000080bf000048c2"
        "\n";
    const std::wstring model = Model(0x4420, ModelText(10, 40, 0, 30, 80, 0, {}) + hull);
    std::string desc = MapSampleDesc("stripped");
    desc.replace(desc.find("props stripped\n"), strlen("props stripped\n"),
                 "props stripped\n  prop 0 1500 1500 0 0 0 0 127 0\n  prop 0 -1500 -1500 0 0 0 0 127 0\n"
                 "deps 4 stripped\n  dep 0x4420\n");
    const MapBytes stripped = MapFromDesc(desc);
    Array<uint8_t> out;
    MsProgress progress(nullptr, nullptr);
    ASSERT_EQ(MapBloat(L"sight.map", uint32_t(stripped.size()), stripped.data(), MapFormClient, MapEncodingBloated,
                       &progress, &out),
              1u);
    MapRecord* r = MapLoadFromMemory(MapFormClient, L"sight.map", 0, out.Count(), out.Data(), &progress);
    ASSERT_NE(r, nullptr);
    auto* sight = static_cast<SightRecord*>(r->sight);
    ASSERT_NE(sight, nullptr);
    const float scale = Props::DecodeScale(127);
    struct Case {
        float x0, y0, x1, y1;
        uint32_t blocked;
        float fraction;
    };
    const Case cases[] = {
        {1300, 1500, 1700, 1500, 1, (200 - 50 * scale) / 400},   // through the first prop
        {-1500, -1700, -1500, -1300, 1, (200 - 50 * scale) / 400}, // through the second
        {1300, 1600, 1700, 1600, 0, 1},                           // past it
        {0, 0, 1000, 0, 0, 1},                                    // open ground
    };
    for (const Case& c : cases) {
        float f = -1;
        EXPECT_EQ(SightQueryLine(sight, c.x0, c.y0, 0, c.x1, c.y1, 0, 0, &f, 0), c.blocked) << c.x0 << " " << c.y0;
        EXPECT_NEAR(f, c.fraction, 1e-3f) << c.x0 << " " << c.y0;
    }
    MapDestroy(r);
}

TEST_F(PropsTest, AMapExpansionsObstacleGridHoldsTheSizedZoneObjects) {
    // A zone model whose second bounds record gives its size (40); zone models are read by
    // their plain names, relative to the working folder.
    std::string text = ModelText(10, 40, 0, 30, 80, 0, {});
    text.replace(text.find("  bounds 0 "), 0, "  bounds 1 0 40 0\n");
    Model(0x4430, text);
    HvTempDir dir;
    WriteCollisionStream(0x4430, dir.Path(L"crag.mdl"));
    if (HasFatalFailure()) return;

    std::string desc = MapSampleDesc("stripped");
    const std::string zones = "zones stripped\n  rect -3072 -3072 6144 3072\n";
    desc.insert(desc.find(zones) + zones.size(),
                "  def 0 Heath\n  layer 0 120 8 0.5 0.25 4\n  model crag.mdl 1 1\n"
                "  zone 1 3 65535 -2000 -2000 -2000 2000 2000 2000 2000 -2000\n");
    desc += "path stripped\n  seed 3000 2500\n  checksum 0 0\n";
    const MapBytes stripped = MapFromDesc(desc);
    wchar_t cwd[1024] = {};
    ASSERT_NE(_wgetcwd(cwd, 1024), nullptr);
    ASSERT_EQ(_wchdir(dir.Root().c_str()), 0);
    Array<uint8_t> bloated;
    MsProgress progress(nullptr, nullptr);
    const uint32_t ok = MapBloat(L"zones.map", uint32_t(stripped.size()), stripped.data(), MapFormClient,
                                 MapEncodingBloated, &progress, &bloated);
    MapRecord* r = ok ? MapLoadFromMemory(MapFormClient, L"zones.map", 0, bloated.Count(), bloated.Data(), &progress)
                      : nullptr;
    Array<IZones::ExportRecord> placed;
    if (r && r->zones) ZonesExportInstances(static_cast<CZoneSystem*>(r->zones), 2, 1, &placed);
    ASSERT_EQ(_wchdir(cwd), 0);
    ASSERT_EQ(ok, 1u);
    ASSERT_NE(r, nullptr);
    auto* path = static_cast<PathContext*>(r->path);
    ASSERT_NE(path, nullptr);
    // Every placed object with a size is a circle of the grid (once per cell its box touches).
    const PathObstacleGrid& grid = path->map->obstacles;
    EXPECT_EQ(grid.columns, 9u);
    EXPECT_EQ(grid.rows, 6u);
    ASSERT_GT(placed.Count(), 0u);
    EXPECT_GE(grid.circles.Count(), placed.Count());
    for (const IZones::ExportRecord& e : placed) {
        EXPECT_NEAR(e.size, 40.0f * e.scale, 1e-3f);
        bool found = false;
        for (const PathObstacleCircle& c : grid.circles)
            found = found || (c.x == e.position.x && c.y == e.position.y && c.radius == e.size);
        EXPECT_TRUE(found) << e.position.x << ", " << e.position.y;
        EXPECT_EQ(PathIsPositionClear(path, r->params.rect, PathPos{e.position.x, e.position.y, 0, 0}), 0u);
    }
    MapDestroy(r);
}

TEST_F(PropsTest, AMapBloatsItsPropsWithPathingAndLoadsThem) {
    const std::wstring model = Model(0x4400, ModelText(10, 40, 0, 30, 80, 0, {V(0, 0, 0, 0), V(0, 2, 0, 40, 0)}));
    std::string desc = MapSampleDesc("stripped");
    desc.replace(desc.find("props stripped\n"), strlen("props stripped\n"),
                 "props stripped\n  prop 0 100 200 0 0 0 0 127 0\n  key 5 0\ndeps 4 stripped\n  dep 0x4400\n");
    const MapBytes stripped = MapFromDesc(desc);
    Array<uint8_t> out;
    MsProgress progress(nullptr, nullptr);
    ASSERT_EQ(MapBloat(L"test.map", uint32_t(stripped.size()), stripped.data(), MapFormClient, MapEncodingBloated,
                       &progress, &out),
              1u);
    MapRecord* r = MapLoadFromMemory(MapFormClient, L"test.map", 0, out.Count(), out.Data(), &progress);
    ASSERT_NE(r, nullptr);
    auto* loaded = static_cast<Props*>(r->props);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(Props::GetCount(loaded), 1u);
    EXPECT_EQ(Props::FindKey(loaded, 5), 0);
    EXPECT_EQ(loaded->PropAt(0)->position.y, 200.0f);
    // An ordinary load keeps no pathing.
    uint32_t planes = 9;
    Props::GetPlaneTable(loaded, &planes);
    EXPECT_EQ(planes, 0u);
    MapDestroy(r);
    // The Bloated chunk carries the model's two ground vertices.
    HRiff riff = RiffOpen(RiffUseBuffer, out.Count(), out.Data());
    ASSERT_NE(riff, HRiff::None);
    uint32_t size = 0;
    const auto* chunk = static_cast<const uint8_t*>(RiffGetChunk(riff, MapChunkId(MapChunkProps, MapEncodingBloated), &size));
    ASSERT_NE(chunk, nullptr);
    const uint32_t at = 5 + 5 + 2 + 48; // header, section head, count, one record
    ASSERT_GT(size, at + 9);
    EXPECT_EQ(chunk[at], PropsSectionVertices);
    uint32_t vertices = 0;
    std::memcpy(&vertices, chunk + at + 5, 4);
    EXPECT_EQ(vertices, 2u);
    RiffReleaseChunk(riff, MapChunkId(MapChunkProps, MapEncodingBloated));
    RiffClose(riff);
}

class PropsMapTest : public MapContextTest {};

TEST_F(PropsMapTest, FreezeStopsTheFadeAndResumeStartsIt) {
    const MapBytes bytes = MapFromDesc(MapSampleDesc("bloated"));
    MsProgress progress(nullptr, nullptr);
    MapRecord* r = MapLoadFromMemory(MapFormClient, L"test.map", 0, uint32_t(bytes.size()), bytes.data(), &progress);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->props, nullptr);
    MapSetCurrent(r);
    auto* props = static_cast<Props*>(r->props);
    EXPECT_EQ(Props::GetCount(props), 0u);
    MapFreeze();
    EXPECT_EQ(props->m_fadeDisabled, 1u);
    MapResume();
    EXPECT_EQ(props->m_fadeDisabled, 0u);
}

} // namespace

} // namespace map_props_test
