// Combining a composite of nine parts on one 40-bone skeleton, the parts joined by seams: about
// 3,000 vertices per part, and twice that (target: at most 2.5 times as long).
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/MdlInstance.h"
#include "bench/support/HvBench.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Times ModelCombineGeometry on synthetic composites of two sizes. MakePart writes one part's
// geoset as raw bytes, Make gathers nine of them with a shared skeleton, and Small and Large build
// their composite on first use and keep it for the process. Combine then merges the parts into a
// fresh geometry on each run, so repeated runs start from the same input. The scaling case divides
// the best large time by the best small one.
constexpr uint32_t kParts = 9, kBones = 40, kColumns = 55;

template <class T>
void Append(std::vector<uint8_t>* out, T v) {
    // The deduced type sets how many bytes are written, so a value of the wrong width would shift
    // everything after it.
    const size_t at = out->size();
    out->resize(at + sizeof v);
    std::memcpy(out->data() + at, &v, sizeof v);
}

// Part i: a grid of rows x 55 vertices; row r blends two of the part's four bones; its first
// row is a seam with part i - 1 and its last row one with part i + 1.
void MakePart(uint32_t i, uint32_t rows, ModelGeometry* p) {
    p->name = L"bench\\part.mdl";
    p->signature = 0x60;
    p->textureNames = {L"skin.tga"};
    p->texGroups = {{0, 0, 1, 0, 0, 0, 0, 0}};
    p->texRefs = {{6, 0, 0, 0, 0, 0, 0}};
    // This format has to describe the vertices written below: three position floats, a 32-bit
    // group number and five more floats.
    const uint32_t fvf = ModelFvfToGrFvf(ModelFvfFromGeoset(1, 0, 0, 1));
    const uint32_t n = rows * kColumns;
    std::vector<uint16_t> indices;
    for (uint32_t r = 0; r + 1 < rows; ++r)
        for (uint32_t c = 0; c + 1 < kColumns; ++c) {
            // Indices are 16 bits wide. The larger composite's last vertex is 110 * 55 - 1 =
            // 6,049; above 1,191 rows they would wrap.
            const uint16_t a = uint16_t(r * kColumns + c), b = uint16_t(a + 1), d = uint16_t(a + kColumns),
                           e = uint16_t(d + 1);
            indices.insert(indices.end(), {a, d, b, b, d, e});
        }
    MdlGeoset h{};
    h.indexCount = h.level1Count = h.level2Count = uint32_t(indices.size());
    h.vertexCount = n;
    h.fvf = fvf;
    h.groupCount = rows;
    h.boneRefCount = 2 * rows;
    // End parts have 55 seam records and inner parts 110; the count must agree with the two seam
    // loops at the end.
    h.seamCount = (i > 0 ? kColumns : 0) + (i + 1 < kParts ? kColumns : 0);
    // The order of the blocks is fixed: header, indices, vertices, group sizes, bone references,
    // seams. The counts in the header have to match what each block appends.
    std::vector<uint8_t>& b = p->geosets;
    Append(&b, h);
    for (uint16_t x : indices) Append(&b, x);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < kColumns; ++c) {
            const bool seam = r == 0 || r + 1 == rows;
            // Neighbouring parts overlap by one row: with 55 rows, part 0 ends at y = 54 and part
            // 1 starts there. Seam rows also get 0 as their last texture coordinate, so both sides
            // of a seam agree in it.
            const float y = float(i * (rows - 1) + r);
            for (float f : {float(c), y, 0.0f}) Append(&b, f);
            Append(&b, r);
            for (float f : {0.0f, 0.0f, 1.0f, float(c) / kColumns, seam ? 0.0f : float(r) / rows}) Append(&b, f);
        }
    for (uint32_t r = 0; r < rows; ++r) Append(&b, 2u);
    // Each part starts four bones after the previous one; part 8 uses bones 34 to 37, still below
    // kBones.
    const uint32_t first = 4 * i + 2;
    for (uint32_t r = 0; r < rows; ++r) {
        Append(&b, first + r % 4);
        Append(&b, first + (r + 1) % 4);
    }
    if (i > 0)
        for (uint32_t c = 0; c < kColumns; ++c) {
            for (uint32_t w : {c, i, c}) Append(&b, w);
        }
    if (i + 1 < kParts)
        for (uint32_t c = 0; c < kColumns; ++c) {
            // Both sides of a seam write the same number and column, which pairs them: with 55
            // rows, part 0 writes {2970 + c, 1, c} and part 1 writes {c, 1, c}.
            for (uint32_t w : {(rows - 1) * kColumns + c, i + 1, c}) Append(&b, w);
        }
    p->geosetRecords = {{0, uint32_t(b.size())}};
}

struct Composite {
    std::vector<std::unique_ptr<ModelGeometry>> parts;
    ModelAnimationData skeleton;
    uint32_t vertices = 0;
};

Composite* Make(uint32_t rows) {
    auto* c = new Composite;
    for (uint32_t i = 0; i < kParts; ++i) {
        c->parts.push_back(std::make_unique<ModelGeometry>());
        MakePart(i, rows, c->parts.back().get());
        c->vertices += rows * kColumns;
    }
    c->skeleton.signature = 0x60;
    for (uint32_t k = 0; k < kBones; ++k) c->skeleton.bones.push_back({{0, 0, float(k)}, k, 0}); // parent k - 1
    c->skeleton.sequences.push_back({1, 0, 0, 20000, 0, 0, 0, 0});
    return c;
}

Composite& Small() {
    static Composite* c = Make(55); // 3,025 vertices per part
    return *c;
}
// Twice the rows doubles the vertices and the groups, while the seams keep their 55 columns.
Composite& Large() {
    static Composite* c = Make(110);
    return *c;
}

void Combine(void* arg) {
    Composite& c = *static_cast<Composite*>(arg);
    ModelAnimation a;
    a.name = L"bench\\skeleton.mdl";
    // The skeleton is copied on each run, so the copy is part of the measured time.
    a.data = c.skeleton;
    ModelGeometry g;
    std::vector<ModelGeometry*> parts;
    for (auto& p : c.parts) parts.push_back(p.get());
    HGrTexture textures[6] = {};
    uint32_t out[kParts];
    ModelCombineGeometry(&g, kParts, parts.data(), &a, textures, out);
    HvBenchKeep(g.geosets.size());
}

} // namespace

HV_BENCH_UNIT(ModelCombineNineParts, 5, "vertices") {
    Combine(&Small());
    return Small().vertices;
}

HV_BENCH_UNIT(ModelCombineScaling, 1, "vertices") {
    double small = 1e30, large = 1e30;
    for (int k = 0; k < 3; ++k) {
        // The composite is built while the arguments are evaluated, before the timing starts.
        // Taking both sizes in each round lets a slow spell on the machine affect both.
        small = std::min(small, HvBenchSeconds(Combine, &Small()));
        large = std::min(large, HvBenchSeconds(Combine, &Large()));
    }
    HvBenchReport("ModelCombineScaling", "9 x 3,025 vertices: %.2f ms; 9 x 6,050: %.2f ms; ratio %.2f (target 2.50)",
                  small * 1e3, large * 1e3, large / small);
    HvBenchAtMost("ModelCombineScaling", "twice the vertices against once", large / small, 2.5);
    return Large().vertices;
}
