// Combining part files into a composite's geometry: material groups, vertex order, seam welding,
// skeleton pruning, link locations and the parts that are left out.
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlInstance.h"
#include "tests/Model/ModelGraphicsTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace model_mdl_combine_test {

namespace {

std::vector<std::wstring>* g_lines = nullptr;
void Capture(int, const wchar_t* text) {
    if (g_lines) g_lines->push_back(text);
}

// The skeleton: 0 root; 1 under 0 (never used); 2 under 0; 3 under 2; 4 under 0 carrying link
// key 7; 5 under 4. Parents are given as index + 1 in the low byte of the bone flags.
const char kSkeleton[] = R"(animation
  signature 0x60
  flags 0x1
  link 7 1 2 3 4 0
  bone 0 0 0 flags=0x0
  bone 0 0 1 flags=0x1
  bone 0 0 2 flags=0x1
  bone 0 0 3 flags=0x3
  bone 0 0 4 flags=0x1
  bone 0 0 5 flags=0x5
  vistrack 0 0 0 1
  vistrack 0 0 0 1
  sequence 1 0 20000 0 0 0 0
end
)";

struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

// One geoset's text: vertices (one bone group per vertex, bones given per vertex), indices,
// seams (vertex, key0, key1 triples).
std::string Geoset(uint32_t material, const std::vector<Vertex>& vs, const std::vector<uint32_t>& bones,
                   const std::string& indices, const std::string& seams = "") {
    std::string p = "    positions", n = "    normalv", uv = "    uv", g = "    groups", b = "    bones";
    for (size_t i = 0; i < vs.size(); ++i) {
        const Vertex& v = vs[i];
        p += " " + std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z);
        n += " " + std::to_string(v.nx) + " " + std::to_string(v.ny) + " " + std::to_string(v.nz);
        uv += " " + std::to_string(v.u) + " " + std::to_string(v.v);
        g += " 1:1";
        b += " " + std::to_string(bones[i]);
    }
    std::string out = "  geoset material=" + std::to_string(material) + "\n    texsets 1\n" + p + "\n" + n + "\n" +
                      uv + "\n    indices " + indices + "\n" + g + "\n" + b + "\n";
    if (!seams.empty()) out += "    seams " + seams + "\n";
    return out + "  end\n";
}

std::string Part(const std::string& body, const std::string& textures = "skin.tga cloth.tga",
                 const char* signature = "0x60") {
    return "names 3003 " + textures + "\ngeometry\n  signature " + std::string(signature) + "\n" + body + "end\n";
}

const char kTwoGroups[] = "  texgroup 0 1 0 0\n    texref 0 0 0 0 0\n  texgroup 0 1 0 0\n    texref 0 0 0 0 1\n";

struct GeosetOut {
    MdlGeoset head;
    std::vector<uint16_t> lists[3];
    std::vector<Vertex> vertices;
    std::vector<uint32_t> matrix, groupSizes, boneRefs;
};

GeosetOut ReadGeoset(const ModelGeometry* g, uint32_t i) {
    GeosetOut o{};
    const uint8_t* p = g->geosets.data() + g->geosetRecords[i].offset;
    std::memcpy(&o.head, p, sizeof o.head);
    p += sizeof o.head;
    const uint32_t counts[3] = {o.head.indexCount, o.head.level1Count, o.head.level2Count};
    for (uint32_t level = 0; level < 3; ++level) {
        if (level && counts[level] == counts[level - 1]) {
            o.lists[level] = o.lists[level - 1];
            continue;
        }
        o.lists[level].resize(counts[level]);
        std::memcpy(o.lists[level].data(), p, 2ull * counts[level]);
        p += 2ull * counts[level];
    }
    const uint32_t size = GrFvfVertexSize(o.head.fvf);
    for (uint32_t k = 0; k < o.head.vertexCount; ++k, p += size) {
        float f[9];
        uint32_t m;
        std::memcpy(f, p, 12);
        std::memcpy(&m, p + 12, 4);
        std::memcpy(f + 3, p + 16, 20);
        o.vertices.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]});
        o.matrix.push_back(m);
    }
    o.groupSizes.resize(o.head.groupCount);
    std::memcpy(o.groupSizes.data(), p, 4ull * o.head.groupCount);
    p += 4ull * o.head.groupCount;
    o.boneRefs.resize(o.head.boneRefCount);
    std::memcpy(o.boneRefs.data(), p, 4ull * o.head.boneRefCount);
    return o;
}

class MdlCombineTest : public ModelGraphicsTest {
protected:
    void SetUp() override {
        ModelGraphicsTest::SetUp();
        g_lines = &lines;
        LogAddSink(&Capture);
        skeleton = Model(0x70, kSkeleton);
    }
    void TearDown() override {
        LogRemoveSink(&Capture);
        g_lines = nullptr;
        ModelGraphicsTest::TearDown();
    }
    // Combines the part texts onto a new composite.
    ModelInstance* Combine(const std::vector<std::string>& parts, uint32_t flags = 0,
                           std::vector<uint32_t>* out = nullptr) {
        std::vector<std::wstring> names;
        // Fresh ids each time: the model cache keeps the records of earlier files.
        for (const std::string& text : parts) names.push_back(Model(FileId(next++), text));
        HModel m = ModelCreateComposite(skeleton.c_str(), {0, 0, 0}, flags, nullptr);
        handles.push_back(m);
        std::vector<const wchar_t*> pointers;
        for (const std::wstring& n : names) pointers.push_back(n.c_str());
        std::vector<uint32_t> scratch(parts.size(), 0xEEEEEEEEu);
        lines.clear();
        ModelCombine(m, uint32_t(parts.size()), pointers.data(), scratch.data());
        if (out) *out = scratch;
        return ModelFromHandle(m);
    }
    uint32_t Count(const wchar_t* text) const {
        uint32_t n = 0;
        for (const std::wstring& l : lines)
            if (l.find(text) != std::wstring::npos) ++n;
        return n;
    }

    std::wstring skeleton;
    std::vector<std::wstring> lines;
    uint32_t next = 0x100;
};

const Vertex kA = {0, 0, 0, 0, 0, 1, 0, 0}, kB = {1, 0, 0, 0, 0, 1, 1, 0}, kC = {0, 1, 0, 0, 0, 1, 0, 1};

TEST_F(MdlCombineTest, OnePartGivesAGeosetPerMaterialAndAPrunedSkeleton) {
    // Geoset 0: vertices on bones 3, 2, 3; geoset 1: one triangle on bone 2.
    const std::string body = std::string(kTwoGroups) + Geoset(0, {kA, kB, kC}, {3, 2, 3}, "0 1 2") +
                             Geoset(1, {kA, kB, kC}, {2, 2, 2}, "2 1 0");
    std::vector<uint32_t> out;
    ModelInstance* m = Combine({Part(body)}, 0, &out);
    const ModelGeometry* g = m->geometry;
    ASSERT_EQ(g->geosetRecords.size(), 2u);
    EXPECT_EQ(g->texGroups.size(), 2u);
    ASSERT_EQ(g->textureNames.size(), 2u);
    EXPECT_EQ(out[0], 0u); // the part's model flags

    // Vertex-group order: the group of bone 3 (vertices 0 and 2), then bone 2 (vertex 1).
    const GeosetOut a = ReadGeoset(g, 0);
    ASSERT_EQ(a.vertices.size(), 3u);
    EXPECT_EQ(a.vertices[0].x, 0.0f);
    EXPECT_EQ(a.vertices[1].y, 1.0f); // kC
    EXPECT_EQ(a.vertices[2].x, 1.0f); // kB
    EXPECT_EQ(a.matrix, (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(a.lists[0], (std::vector<uint16_t>{0, 2, 1}));
    // Matrix indices count the used bones in skeleton order: bone 2 -> 0, bone 3 -> 1.
    EXPECT_EQ(a.groupSizes, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(a.boneRefs, (std::vector<uint32_t>{1, 0}));
    const GeosetOut b = ReadGeoset(g, 1);
    EXPECT_EQ(b.head.material, 1u);
    EXPECT_EQ(b.boneRefs, (std::vector<uint32_t>{0}));

    // Kept: 0 (ancestor), 2, 3 (used), 4 (link carrier); 1 and 5 are dropped.
    const ModelAnimationData& d = m->animation->data;
    ASSERT_EQ(d.bones.size(), 4u);
    EXPECT_EQ(d.bones[0].pivot[2], 0.0f);
    EXPECT_EQ(d.bones[1].pivot[2], 2.0f);
    EXPECT_EQ(d.bones[2].pivot[2], 3.0f);
    EXPECT_EQ(d.bones[3].pivot[2], 4.0f);
    EXPECT_EQ(d.bones[0].flags, 0x10000000u);
    EXPECT_EQ(d.bones[1].flags, 0u);
    EXPECT_EQ(d.bones[2].flags, 0u);
    // Bone 4 climbs two (past 3 and 2) to its parent, carries one link and has no matrix.
    EXPECT_EQ(d.bones[3].flags, 0x10000000u | (1u << 8) | 2u);
    EXPECT_EQ(d.paletteWord & 0xFF, 2u);
    ASSERT_EQ(d.linkCount, 1u);
    EXPECT_EQ(ModelAnimationLink(m->animation, 0).key, 7u);
    EXPECT_EQ(g->bonesNeeded, 2u);
    // The pruned skeleton builds and the composite draws its geosets.
    EXPECT_TRUE(m->flags & kModelBuilt);
}

TEST_F(MdlCombineTest, MaterialsMergeByResolvedTexturesAndVisibility) {
    const std::string tri = Geoset(0, {kA, kB, kC}, {2, 2, 2}, "0 1 2");
    const std::string group = "  texgroup 0 1 0 0\n    texref 0 0 0 0 0\n";
    struct Case {
        const char* what;
        std::string first, second;
        uint32_t geosets, textures;
    } cases[] = {
        {"same material, names in two cases", Part(group + tri, "skin.tga"), Part(group + tri, "SKIN.TGA"), 1, 1},
        {"other texture", Part(group + tri, "skin.tga"), Part(group + tri, "hair.tga"), 2, 2},
        {"other visibility mark", Part(group + "  visobject 0:0\n" + tri, "skin.tga"),
         Part(group + "  visobject\n  visobject 0:0\n" + tri, "skin.tga"), 2, 1},
        {"same blit id, other names",
         Part("  blit 1\n  texgroup 0 1 0 0\n    texref 0 0 0 0 0 2\n" + tri, "one.tga"),
         Part("  blit 1\n  texgroup 0 1 0 0\n    texref 0 0 0 0 0 2\n" + tri, "two.tga"), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelInstance* m = Combine({c.first, c.second});
        const ModelGeometry* g = m->geometry;
        EXPECT_EQ(g->geosetRecords.size(), c.geosets);
        EXPECT_EQ(g->textureNames.size(), c.textures);
        if (c.geosets == 1) {
            EXPECT_EQ(ReadGeoset(g, 0).vertices.size(), 6u);
        }
    }
}

TEST_F(MdlCombineTest, VisibilityMarksBecomeTrackObjects) {
    const std::string group = "  texgroup 0 1 0 0\n    texref 0 0 0 0 0\n  texgroup 0 1 0 0\n    texref 0 0 0 0 1\n";
    // Geoset 1 (material 1) is in visibility object 1: track 2 lists combined geoset 1.
    ModelInstance* m = Combine({Part(group + "  visobject\n  visobject 0:1\n" + Geoset(0, {kA, kB, kC}, {2, 2, 2}, "0 1 2") +
                                     Geoset(1, {kA, kB, kC}, {2, 2, 2}, "0 1 2"))});
    const ModelGeometry* g = m->geometry;
    ASSERT_EQ(g->visibilityRecords.size(), 2u);
    const uint8_t* v0 = g->visibility.data() + g->visibilityRecords[0].offset;
    const uint8_t* v1 = g->visibility.data() + g->visibilityRecords[1].offset;
    uint32_t w[3];
    std::memcpy(w, v0, 4);
    EXPECT_EQ(w[0], 0u);
    std::memcpy(w, v1, 12);
    EXPECT_EQ(w[0], 1u);
    EXPECT_EQ(w[1], 0u); // kind 0: a geoset
    EXPECT_EQ(w[2], 1u);
}

TEST_F(MdlCombineTest, SeamVerticesTakeTheFirstCopyAndWeld) {
    const std::string group = "  texgroup 0 1 0 0\n    texref 0 0 0 0 0\n";
    // The seam vertex (keys 9, 9) is vertex 0 of every part, at another place and normal in
    // each; the third part's texture coordinates differ by more than 1/256.
    const Vertex first = {5, 5, 5, 1, 0, 0, 0.5f, 0.5f}, second = {6, 6, 6, 0, 1, 0, 0.501f, 0.5f},
                 third = {7, 7, 7, 0, 0, 1, 0.6f, 0.5f};
    const std::vector<std::string> parts = {
        Part(group + Geoset(0, {first, kB, kC}, {2, 2, 2}, "0 1 2", "0 9 9")),
        Part(group + Geoset(0, {second, kB, kC}, {3, 3, 3}, "0 1 2", "0 9 9")),
        Part(group + Geoset(0, {third, kB, kC}, {5, 5, 5}, "0 1 2", "0 9 9")),
    };
    ModelInstance* m = Combine(parts);
    const ModelGeometry* g = m->geometry;
    ASSERT_EQ(g->geosetRecords.size(), 1u);
    const GeosetOut o = ReadGeoset(g, 0);
    // Two seam outputs (the first two copies weld), plus two plain vertices per part.
    ASSERT_EQ(o.vertices.size(), 8u);
    uint32_t seamCopies = 0;
    for (size_t k = 0; k < o.vertices.size(); ++k)
        if (o.vertices[k].x >= 5.0f) {
            ++seamCopies;
            EXPECT_EQ(o.vertices[k].x, 5.0f);
            EXPECT_EQ(o.vertices[k].nx, 1.0f);
            // The seam copies share one vertex group of all three used bones.
            const uint32_t group = o.matrix[k];
            uint32_t at = 0;
            for (uint32_t q = 0; q < group; ++q) at += o.groupSizes[q];
            EXPECT_EQ(o.groupSizes[group], 3u);
        }
    EXPECT_EQ(seamCopies, 2u);
    // Every triangle's first index names a seam output; parts 1 and 2 share it.
    EXPECT_EQ(o.lists[0][0], o.lists[0][3]);
    EXPECT_NE(o.lists[0][0], o.lists[0][6]);
    EXPECT_EQ(Count(L"too many seam groups"), 0u);
}

TEST_F(MdlCombineTest, FiveSeamBonesKeepTheFirstFour) {
    const std::string group = "  texgroup 0 1 0 0\n    texref 0 0 0 0 0\n";
    std::vector<std::string> parts;
    const uint32_t bones[] = {2, 3, 4, 5, 0};
    for (uint32_t b : bones) {
        const Vertex seam = {5, 5, 5, 1, 0, 0, 0.5f, 0.5f};
        // Vertices 1 and 2 keep the bone in use outside the seam.
        parts.push_back(Part(group + Geoset(0, {seam, kB, kC}, {b, b, b}, "0 1 2", "0 9 9")));
    }
    ModelInstance* m = Combine(parts);
    EXPECT_EQ(Count(L"too many seam groups for combine"), 1u);
    ASSERT_EQ(m->geometry->geosetRecords.size(), 1u);
    const GeosetOut o = ReadGeoset(m->geometry, 0);
    // One welded seam vertex whose group holds four bones.
    uint32_t seams = 0;
    for (size_t k = 0; k < o.vertices.size(); ++k)
        if (o.vertices[k].x == 5.0f) {
            ++seams;
            EXPECT_EQ(o.groupSizes[o.matrix[k]], 4u);
        }
    EXPECT_EQ(seams, 1u);
}

TEST_F(MdlCombineTest, PartsThatCannotBeCombinedAreLeftOut) {
    const std::string group = "  texgroup 0 1 0 0\n    texref 0 0 0 0 0\n";
    const std::string good = Part(group + Geoset(0, {kA, kB, kC}, {2, 2, 2}, "0 1 2"));
    struct Case {
        const char* what;
        std::string part;
        uint32_t logged;
        uint32_t unsupported = 0; // "unsupported visobject" lines
    } cases[] = {
        {"another skeleton", Part(group + Geoset(0, {kA, kB, kC}, {2, 2, 2}, "0 1 2"), "skin.tga", "0x61"), 0},
        {"a bone outside the skeleton", Part(group + Geoset(0, {kA, kB, kC}, {9, 9, 9}, "0 1 2")), 1},
        {"a light", Part(group + "  light 0 255 255 255 1 1 2\n" + Geoset(0, {kA, kB, kC}, {2, 2, 2}, "0 1 2")), 1},
        {"a visibility object naming a light",
         Part(group + "  light 0 255 255 255 1 1 2\n  visobject 1:0\n" + Geoset(0, {kA, kB, kC}, {2, 2, 2}, "0 1 2")), 1,
         1},
        {"five bones in a vertex group",
         Part(group + "  geoset material=0\n    texsets 1\n    positions 0 0 0 1 0 0 0 1 0\n    normalv 0 0 1 0 0 1 0 0 1\n"
                      "    uv 0 0 0 0 0 0\n    indices 0 1 2\n    groups 3:5\n    bones 0 2 3 4 5\n  end\n"),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> out;
        ModelInstance* m = Combine({good, c.part}, 0, &out);
        EXPECT_EQ(out[1], 0u);
        EXPECT_EQ(Count(L"combine skips"), c.logged);
        EXPECT_EQ(Count(L"unsupported visobject"), c.unsupported);
        ASSERT_EQ(m->geometry->geosetRecords.size(), 1u);
        EXPECT_EQ(ReadGeoset(m->geometry, 0).vertices.size(), 3u);
    }
}

TEST_F(MdlCombineTest, ASkeletonOutOfParentOrderRefusesTheCombine) {
    const std::string bad = R"(animation
  signature 0x60
  flags 0x1
  bone 0 0 0 flags=0x2
  bone 0 0 1 flags=0x0
  sequence 1 0 20000 0 0 0 0
end
)";
    skeleton = Model(0x7F, bad);
    const std::string group = "  texgroup 0 1 0 0\n    texref 0 0 0 0 0\n";
    ModelInstance* m = Combine({Part(group + Geoset(0, {kA, kB, kC}, {0, 0, 0}, "0 1 2"))});
    EXPECT_EQ(Count(L"refused"), 1u);
    EXPECT_TRUE(m->geometry->geosetRecords.empty());
    EXPECT_EQ(m->animation->data.bones.size(), 2u);
    EXPECT_FALSE(m->flags & kModelBuilt); // the placeholder
}

} // namespace

namespace {

// The hex bytes of little-endian words, zero-filled to size bytes.
std::string Words(const std::vector<std::pair<uint32_t, uint32_t>>& at, size_t size) {
    std::vector<uint8_t> b(size, 0);
    for (const auto& [offset, word] : at) std::memcpy(b.data() + offset, &word, 4);
    std::string out;
    char hex[3];
    for (uint8_t x : b) {
        std::snprintf(hex, sizeof hex, "%02x", x);
        out += hex;
    }
    return out;
}

uint32_t F(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

TEST_F(MdlCombineTest, EmittersKeepTheirBoneWordsAndSourcesNameTheirOwnLinks) {
    // Emitters on bone 0, on no bone and on bone 3, each with one source: on bones 5, 2 and 4.
    std::string body = "  texgroup 0 1 0 0\n    texref 0 0 0 0 0\n";
    const uint32_t emitterBones[] = {0, 0xFFFFFFFFu, 3}, sourceBones[] = {5, 2, 4};
    const float sourceX[] = {50, 20, 40};
    for (int i = 0; i < 3; ++i) body += "  emitter " + Words({{4, emitterBones[i]}, {80, 1}}, 88) + "\n";
    for (int i = 0; i < 3; ++i) body += "  layer " + Words({{0, sourceBones[i]}, {4, F(sourceX[i])}}, 80) + "\n";
    body += Geoset(0, {kA, kB, kC}, {2, 2, 2}, "0 1 2");
    // The skeleton's link location is visible by track 1.
    std::string withTrack = kSkeleton;
    withTrack.replace(withTrack.find("link 7 1 2 3 4 0"), 16, "link 7 1 2 3 4 1");
    skeleton = Model(0x7B, withTrack);
    for (uint32_t flags : {0u, uint32_t(kModelCombineFlag)}) {
        SCOPED_TRACE(flags);
        ModelInstance* m = Combine({Part(body)}, flags);
        const ModelGeometry* g = m->geometry;
        ASSERT_EQ(g->emitterCount, 3u);
        ASSERT_EQ(g->layerCount, 3u);
        uint32_t words[3];
        for (int i = 0; i < 3; ++i) std::memcpy(&words[i], g->emitterBlock.data() + 88 * i + 4, 4);
        // Bone 0 and no bone stay; bone 3 becomes its matrix index (bone 2 -> 0, bone 3 -> 1).
        EXPECT_EQ(words[0], 0u);
        EXPECT_EQ(words[1], 0xFFFFFFFFu);
        EXPECT_EQ(words[2], 1u);
        EXPECT_EQ(g->bonesNeeded, 2u);
        // Each source's link location is the one made from that source.
        for (uint32_t i = 0; i < 3; ++i) {
            const uint8_t* layer = g->emitterBlock.data() + g->firstLayer + 80 * i;
            uint32_t link;
            float x;
            std::memcpy(&link, layer + 16, 4);
            std::memcpy(&x, layer + 4, 4);
            ASSERT_LT(link, m->animation->data.linkCount);
            const MdlLinkLocation l = ModelAnimationLink(m->animation, link);
            EXPECT_EQ(l.x, x);
            EXPECT_EQ(l.key, 0u);
        }
        // The skeleton's own link location stays unless the composite was made with flag 1.
        const ModelAnimationData& d = m->animation->data;
        EXPECT_EQ(d.linkCount, flags ? 3u : 4u);
        uint32_t keyed = 0;
        uint32_t place = 0;
        for (uint32_t i = 0; i < d.linkCount; ++i)
            if (ModelAnimationLink(m->animation, i).key == 7) {
                ++keyed;
                place = i;
            }
        EXPECT_EQ(keyed, flags ? 0u : 1u);
        // Track 1 names the link location by its place in the merged list (after the source on
        // bone 2), and is empty when the skeleton's links are dropped.
        uint32_t track[3] = {};
        std::memcpy(track, g->visibility.data() + g->visibilityRecords[0].offset, flags ? 4 : 12);
        EXPECT_EQ(track[0], flags ? 0u : 1u);
        if (!flags) {
            EXPECT_EQ(place, 1u);
            EXPECT_EQ(track[1], 3u);
            EXPECT_EQ(track[2], place);
        }
        // Kept: 0, 2, 3 (used), 4, 5 (carriers); bone 4 carries the link and one source.
        ASSERT_EQ(d.bones.size(), 5u);
        EXPECT_EQ((d.bones[3].flags >> 8) & 0x1F, flags ? 1u : 2u);
        EXPECT_EQ(d.bones[3].flags & 0x10000000u, 0x10000000u);
        EXPECT_EQ(d.bones[4].flags, 0x10000000u | (1u << 8)); // bone 5 right under bone 4
    }
}

TEST_F(MdlCombineTest, OnlyTheTextureAnimationsInUseStay) {
    skeleton = Model(0x7E, R"(animation
  signature 0x60
  flags 0x1
  bone 0 0 0 flags=0x0
  texanim 0 0 0 0 11
    tt 0 0 0 0
    tt 100 1 0 0
  texanim 0 0 0 0 12
    tt 0 0 0 0
    tt 100 0 1 0
  sequence 1 0 20000 0 0 0 0
end
)");
    // A texture reference with transform slot 12 (its file flag 0x40).
    ModelInstance* m = Combine({Part("  texgroup 0 1 0 0\n    texref 0x40 0 12 0 0\n" +
                                     Geoset(0, {kA, kB, kC}, {0, 0, 0}, "0 1 2"))});
    const ModelAnimationData& d = m->animation->data;
    ASSERT_EQ(d.texAnimCount, 1u);
    uint32_t key;
    std::memcpy(&key, d.chunk.data() + d.texAnimOffset + 16, 4);
    EXPECT_EQ(key, 12u);
    uint16_t keys;
    std::memcpy(&keys, d.chunk.data() + d.texAnimOffset + 20, 2);
    EXPECT_EQ(keys, 2u);
    EXPECT_TRUE(m->flags & kModelBuilt);
}

} // namespace

} // namespace model_mdl_combine_test

// The composite examples of the model tool: skeleton, body piece, cape piece.
extern const ModelExample kModelCombineExamples[];

namespace model_mdl_combine_test {

namespace {

TEST_F(MdlCombineTest, TheExamplePiecesCombineOntoTheExampleSkeleton) {
    skeleton = Model(0x7D, kModelCombineExamples[0].text);
    ModelInstance* m = Combine({kModelCombineExamples[1].text, kModelCombineExamples[2].text});
    const ModelGeometry* g = m->geometry;
    // Body and cape differ in texture and visibility object: two geosets.
    ASSERT_EQ(g->geosetRecords.size(), 2u);
    EXPECT_EQ(g->textureNames.size(), 2u);
    EXPECT_EQ(g->emitterCount, 1u);
    // The cape's top corners take the body's positions (the body piece comes first).
    const GeosetOut cape = ReadGeoset(g, 1);
    ASSERT_EQ(cape.vertices.size(), 4u);
    EXPECT_EQ(cape.vertices[0].x, -5.0f);
    EXPECT_EQ(cape.vertices[0].y, 0.0f);
    EXPECT_EQ(cape.vertices[1].y, 0.0f);
    EXPECT_EQ(cape.vertices[2].y, 3.0f);
    // The hand's link location and the dust source's: hips, chest (used), arm (ancestor), hand
    // and neck (carriers) stay; the left leg goes.
    const ModelAnimationData& d = m->animation->data;
    EXPECT_EQ(d.linkCount, 2u);
    EXPECT_EQ(ModelAnimationLink(m->animation, 0).key, 21u);
    ASSERT_EQ(d.bones.size(), 5u);
    EXPECT_EQ(d.bones[4].pivot[2], 65.0f);
    // Track 1: the hand's link location and the body; track 2: the cape and the emitter.
    ASSERT_EQ(g->visibilityRecords.size(), 2u);
    const uint32_t expected[2][5] = {{2, 3, 0, 0, 0}, {2, 0, 1, 2, 0}};
    for (uint32_t t = 0; t < 2; ++t) {
        uint32_t words[5];
        std::memcpy(words, g->visibility.data() + g->visibilityRecords[t].offset, sizeof words);
        for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(words[k], expected[t][k]) << t << " " << k;
    }
    EXPECT_TRUE(m->flags & kModelBuilt);
}

} // namespace

namespace {

TEST_F(MdlCombineTest, ClothBonesBecomeMatrixIndices) {
    // A cloth of four vertices whose bone set 0 is bones 3 and 5, pinned to bone 2.
    const std::string cloth = "  cloth material=0 flags=0x40 texsets=1 locked=2\n    sets 2\n    refs 3 5\n"
                              "    vertexsets 0 0 0 0\n    positions 0 0 0  0 0 4  4 0 0  4 0 4\n"
                              "    uv 0 0  0 1  1 0  1 1\n    indices 0 2 1  2 3 1\n    pin 2\n  end\n";
    ModelInstance* m = Combine({Part("  texgroup 0 1 0 0\n    texref 0 0 0 0 0\n" + cloth)});
    const ModelGeometry* g = m->geometry;
    ASSERT_EQ(g->clothRecords.size(), 1u);
    EXPECT_TRUE(g->geosetRecords.empty());
    const uint8_t* rec = g->cloth.data() + g->clothRecords[0].offset;
    MdlCloth h;
    std::memcpy(&h, rec, sizeof h);
    EXPECT_EQ(h.material, 0u);
    uint32_t refs[2];
    std::memcpy(refs, rec + sizeof h + 4 * h.boneSetCount, sizeof refs);
    // Used bones 2, 3, 5 -> matrix indices 0, 1, 2.
    EXPECT_EQ(refs[0], 1u);
    EXPECT_EQ(refs[1], 2u);
    const uint8_t* pins = rec + sizeof h + 4 * (h.boneSetCount + h.boneRefCount) + 4 * h.vertexCount +
                          h.vertexCount * (12 + 8 * h.texSetCount) + 2 * h.indexCount;
    uint32_t pin;
    std::memcpy(&pin, pins, 4);
    EXPECT_EQ(pin, 0u);
    EXPECT_EQ(m->animation->data.bones.size(), 6u - 1u); // bone 1 is dropped
}

TEST_F(MdlCombineTest, TooManyVertexGroupsRefuseTheCombine) {
    // 30 root bones; 260 vertices each blended with another pair of them.
    std::string text = "animation\n  signature 0x60\n  flags 0x1\n";
    for (int b = 0; b < 30; ++b) text += "  bone 0 0 0 flags=0x0\n";
    skeleton = Model(0x7C, text + "  sequence 1 0 20000 0 0 0 0\nend\n");
    std::string positions, normals, uv, groups, bones;
    uint32_t n = 0;
    for (uint32_t a = 0; a < 30 && n < 260; ++a)
        for (uint32_t b = a + 1; b < 30 && n < 260; ++b, ++n) {
            positions += " 0 0 0";
            normals += " 0 0 1";
            uv += " 0 0";
            groups += " 1:2";
            bones += " " + std::to_string(a) + " " + std::to_string(b);
        }
    const std::string geoset = "  geoset material=0\n    texsets 1\n    positions" + positions + "\n    normalv" + normals +
                               "\n    uv" + uv + "\n    indices 0 1 2\n    groups" + groups + "\n    bones" + bones +
                               "\n  end\n";
    ModelInstance* m = Combine({Part("  texgroup 0 1 0 0\n    texref 0 0 0 0 0\n" + geoset)});
    EXPECT_EQ(Count(L"Too many groups for '0x00007c'"), 1u);
    EXPECT_TRUE(m->geometry->geosetRecords.empty());
    EXPECT_EQ(m->animation->data.bones.size(), 30u);
}

TEST_F(MdlCombineTest, WithFlagOneObjectsNeedingAMissingReplacementAreLeftOut) {
    // Material 0 takes the replacement texture of blit id 1, material 1 a texture file.
    const std::string body = "  blit 1\n  texgroup 0 1 0 0\n    texref 0 0 0 0 0 2\n  texgroup 0 1 0 0\n"
                             "    texref 0 0 0 0 1 0\n" +
                             Geoset(0, {kA, kB, kC}, {2, 2, 2}, "0 1 2") + Geoset(1, {kA, kB, kC}, {3, 3, 3}, "0 1 2");
    for (uint32_t flags : {0u, uint32_t(kModelCombineFlag)}) {
        SCOPED_TRACE(flags);
        ModelInstance* m = Combine({Part(body)}, flags);
        EXPECT_EQ(m->geometry->geosetRecords.size(), flags ? 1u : 2u);
    }
}

} // namespace

namespace {

// Pieces with damaged bytes (the loader's checks and the combiner's own): the combine never
// fails an assertion or reads outside its records, whatever it makes of them.
TEST_F(MdlCombineTest, DamagedPiecesNeverEndTheProcess) {
    skeleton = Model(0x7A, kModelCombineExamples[0].text);
    const FileId sources[2] = {0x7000, 0x7001};
    Model(sources[0], kModelCombineExamples[1].text);
    Model(sources[1], kModelCombineExamples[2].text);
    MdlBytes streams[2];
    for (int i = 0; i < 2; ++i) {
        int err = 0;
        HFile f = FileOpenArchiveFile(HArchive::None, sources[i], MDL_STREAM_BLOATED_MODEL, kFileAccessRead, &err);
        ASSERT_NE(f, HFile::None);
        uint32_t size = 0;
        void* data = FileReadAll(f, &size);
        ASSERT_NE(data, nullptr);
        streams[i].assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        FileReleaseData(f, data);
        HandleClose(f);
    }
    uint32_t seed = 12345;
    auto random = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (uint32_t round = 0; round < 150; ++round) {
        std::vector<std::wstring> names;
        for (int i = 0; i < 2; ++i) {
            MdlBytes b = streams[i];
            // Past the chunk file's own header, so that the geometry's records are what breaks.
            for (uint32_t k = 0, n = 1 + random() % 4; k < n; ++k) b[24 + random() % (b.size() - 24)] ^= uint8_t(1 + random() % 255);
            const FileId id = next++;
            int err = 0;
            HFile f = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_BLOATED_MODEL, kFileAccessWrite, &err);
            ASSERT_NE(f, HFile::None);
            ASSERT_EQ(FileWriteAll(f, b.data(), uint32_t(b.size())), 1);
            HandleClose(f);
            wchar_t name[kFilePackedNameSize];
            FileIdToName(id, name);
            names.push_back(name);
        }
        HModel m = ModelCreateComposite(skeleton.c_str(), {0, 0, 0}, round & 1, nullptr);
        handles.push_back(m);
        const wchar_t* pointers[2] = {names[0].c_str(), names[1].c_str()};
        ModelCombine(m, 2, pointers, nullptr);
    }
}

} // namespace

namespace {

TEST_F(MdlCombineTest, AFileNotMadeForCombiningIsLeftAsItIs) {
    std::string text = kSkeleton;
    text.erase(text.find("  flags 0x1\n"), 12);
    skeleton = Model(0x79, text);
    ModelInstance* m = Combine({Part("  texgroup 0 1 0 0\n    texref 0 0 0 0 0\n" +
                                     Geoset(0, {kA, kB, kC}, {2, 2, 2}, "0 1 2"))});
    EXPECT_EQ(Count(L"is not a skeleton parts combine onto"), 1u);
    EXPECT_TRUE(m->geometry->geosetRecords.empty());
    EXPECT_EQ(m->animation->data.bones.size(), 6u);
}

} // namespace

} // namespace model_mdl_combine_test
