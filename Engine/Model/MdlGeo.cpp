// Reading the expanded geometry chunk of a model file.
#include "Engine/Model/MdlGeo.h"

#include "Base/rtl/Str.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlConvert.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlFvf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Reads a T at an address that need not be aligned; the copy avoids a misaligned load, and the
// caller has to have checked that sizeof(T) bytes are there.
template <class T>
T At(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void Put(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

constexpr uint32_t kNoBone = 0xFFFFFFFFu;

// Per-record size of a copied section, and the bytes of it.
struct Records {
    std::vector<uint8_t>* bytes;
    std::vector<ModelRecordRef>* refs;
    const uint8_t* start;
    // Offsets count from start, not from the chunk, so they stay right once Finish has copied the
    // range that begins at start.
    void Add(const uint8_t* p, uint64_t size) {
        refs->push_back({uint32_t(p - start), uint32_t(size)});
    }
    void Finish(const uint8_t* end) { bytes->assign(start, end); }
};

// A track of n times (f32 seconds in the file) converted in place to 10-microsecond units; the
// times must be finite, not negative, never decreasing and there must not be exactly one key.
bool ConvertTimes(uint8_t* times, uint32_t n) {
    if (n == 1) return false;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const float s = At<float>(times + 4ull * i);
        // Both tests are negated so that NaN, which fails such comparisons, is refused too. The
        // upper bound keeps the product inside 32 bits: 42949 s would give 4294900000, just under
        // 4294967295.
        if (!(s >= 0.0f) || !(s < 42949.0f)) return false;
        // Double holds the product of a float and 100000 exactly, so just the fraction is cut: 1.5
        // s becomes 150000.
        const uint32_t units = uint32_t(double(s) * 100000.0);
        if (units < previous) return false;
        Put<uint32_t>(times + 4ull * i, units);
        previous = units;
    }
    return true;
}

// Walks the chunk once with the cursor m_c, in the order Run calls the methods. That is the order
// of the file and also of dependence: light numbers are tested against lights already read,
// material numbers against both material tables, cloth numbers against the cloth records. A method
// returns false at the first broken rule and may leave m_g partly filled; ModelGeometryParse
// clears it.
class GeometryParser {
public:
    GeometryParser(const uint8_t* base, uint32_t size, uint32_t textureNames, uint32_t materialNames,
                   ModelGeometryData* g)
        : m_c{base, base + size}, m_textureNames(textureNames), m_materialNames(materialNames), m_g(g) {}

    uint32_t Run();

private:
    void Bone(uint32_t bone) {
        // A bone number needs one more bone than its value, 7 needing 8; a record without a bone
        // still asks for one.
        const uint32_t need = bone == kNoBone ? 1 : bone + 1;
        if (bone == kNoBone) m_g->flags |= kModelGeoFlagNoBone;
        if (bone != kNoBone && bone >= 0xFFFF) return; // checked by the caller
        m_g->bonesNeeded = std::max(m_g->bonesNeeded, need);
    }
    bool Lights();
    bool TextureGroups();
    bool BinaryMaterials();
    bool Cloth();
    bool Lightning();
    bool Geosets();
    bool HitMeshes();
    bool Secondary();
    bool Streaks();
    bool Visibility();
    bool Emitters();

    MdlCursor m_c;
    const uint32_t m_textureNames, m_materialNames;
    ModelGeometryData* m_g;
    MdlGeometryHeaderEx m_h{};
};

bool GeometryParser::Lights() {
    const uint32_t flags = m_h.stored.sectionFlags;
    const uint8_t* p;
    if (flags & MdlGeoLights) {
        if (m_h.lightCount > 4 || !m_c.Take(28ull * m_h.lightCount, &p)) return false;
        m_g->lights.assign(p, p + 28ull * m_h.lightCount);
        m_g->lightCount = m_h.lightCount;
    }
    if (flags & MdlGeoLightAnims) {
        const uint8_t* start = m_c.p;
        std::vector<ModelRecordRef> refs;
        for (uint32_t i = 0; i < m_h.lightAnimCount; ++i) {
            const uint8_t* head;
            if (!m_c.Take(sizeof(MdlLightAnimHead), &head)) return false;
            const MdlLightAnimHead la = At<MdlLightAnimHead>(head);
            // Light numbers in animations count from 1, so 0 is refused along with numbers past
            // the lights read above.
            if (la.light < 1 || la.light > m_g->lightCount) return false;
            // A colour key takes 7 bytes, of which 4 are its time; keys of the other tracks take
            // 8. The times of a track stand together in front of the rest.
            if (!m_c.Skip(7ull * la.colorKeys)) return false;
            for (uint32_t k : la.keys)
                if (!m_c.Skip(8ull * k)) return false;
            refs.push_back({uint32_t(head - start), uint32_t(m_c.p - head)});
        }
        // The times are converted in this copy, hence the second walk over the records; the key
        // counts it steps by were bounded in the first.
        m_g->lightAnims.assign(start, m_c.p);
        m_g->lightAnimRecords = refs;
        for (const ModelRecordRef& r : refs) {
            uint8_t* rec = m_g->lightAnims.data() + r.offset;
            const MdlLightAnimHead la = At<MdlLightAnimHead>(rec);
            uint8_t* track = rec + sizeof la;
            if (!ConvertTimes(track, la.colorKeys)) return false;
            track += 7ull * la.colorKeys;
            for (uint32_t k : la.keys) {
                if (!ConvertTimes(track, k)) return false;
                track += 8ull * k;
            }
        }
    }
    return true;
}

bool GeometryParser::TextureGroups() {
    const MdlGeometryHeader& h = m_h.stored;
    if (h.texGroupCount == 255 || h.texGroupRefCount > 127 || h.blitFlag > 7) return false;
    const uint32_t m = h.texGroupCount, s = h.texGroupRefCount;
    m_g->texBlitFlag = h.blitFlag;
    if (!m) return s == 0;
    const uint8_t* groups;
    if (!m_c.Take(8ull * m, &groups)) return false;
    const uint8_t *flags, *coords, *slots, *ops, *index, *blit = nullptr;
    // References are stored as parallel arrays with one value per reference, so the takes have to
    // stay in this order; the blit array is present when the header's blit flag is set.
    if (!m_c.Take(2ull * s, &flags) || !m_c.Take(s, &coords) || !m_c.Take(4ull * s, &slots) ||
        !m_c.Take(s, &ops) || !m_c.Take(s, &index) || (h.blitFlag && !m_c.Take(s, &blit)))
        return false;
    uint32_t total = 0;
    for (uint32_t i = 0; i < m; ++i) {
        const MdlTexGroup r = At<MdlTexGroup>(groups + 8ull * i);
        // Shader kind 8 is not a kind a material can be built with.
        if (r.shaderKind == 8) return false;
        ModelTexGroup g{};
        ModelConvertMaterialFlags(r.materialFlags, &g.materialWord, &g.loadFlags);
        g.refCount = r.refCount;
        g.sortOrder = ModelConvertSortOrder(r.sortOrder & 0x7F);
        g.value = r.value;
        g.colorRow = 0;
        g.shaderKind = r.shaderKind;
        // Groups own their references as consecutive runs: counts 2, 1 and 3 give first references
        // 0, 2 and 3 and a total of 6.
        g.firstRef = total;
        total += r.refCount;
        m_g->texGroups.push_back(g);
    }
    // The runs have to cover the references exactly, which lets the last loop index texRefs by
    // firstRef and refCount without a check.
    if (total != s) return false;
    for (uint32_t i = 0; i < s; ++i) {
        ModelTexRef r{};
        r.flags = ModelConvertStageFlags(At<uint16_t>(flags + 2ull * i));
        // Read as signed, so that a byte such as 0xFF reaches the conversion as -1.
        if (!ModelConvertTextureIndex(int8_t(coords[i]), &r.coordIndex)) return false;
        r.transformSlot = At<uint32_t>(slots + 4ull * i);
        r.textureOp = ModelConvertTextureOp(ops[i]);
        r.indexWord = index[i];
        r.blitId = blit ? ModelConvertBlitId(blit[i], index[i]) : 6;
        // The low 7 bits of the index word pick a texture name and have to lie inside the file's
        // list, unless flag 0x200000 lifts the test.
        if ((r.indexWord & 0x7F) >= m_textureNames && !(r.flags & 0x200000)) return false;
        if (r.coordIndex < 0 && !(r.flags & 0x800)) m_g->flags |= kModelGeoFlagSpecialCoord;
        m_g->texRefs.push_back(r);
    }
    // A second pass, because load flag 0x1 belongs to the group while stage flags 0x20 and 0x40
    // sit on its references; one such reference is enough.
    for (ModelTexGroup& g : m_g->texGroups)
        for (uint32_t i = g.firstRef; i < g.firstRef + g.refCount; ++i)
            if (m_g->texRefs[i].flags & (0x20 | 0x40)) g.loadFlags |= 0x1;
    return true;
}

bool GeometryParser::BinaryMaterials() {
    const MdlGeometryHeader& h = m_h.stored;
    if (h.binMaterialCount == 255 || h.controllerCount > 255 || h.valueCount > 255) return false;
    const uint32_t a = h.binMaterialCount, b = h.binMaterialRefCount, c = h.controllerCount, r = h.valueCount;
    m_g->binBlitFlag = h.blitFlag;
    if (!a) return c == 0;
    const uint8_t *records, *flags, *index, *blit = nullptr, *first, *second;
    // Materials take 9 bytes each, then come parallel arrays for references and controllers. The
    // controller names follow as text, so the value arrays can be found only after the names are
    // walked.
    if (!m_c.Take(9ull * a, &records) || !m_c.Take(2ull * b, &flags) || !m_c.Take(b, &index) ||
        (h.blitFlag && !m_c.Take(b, &blit)) || !m_c.Take(4ull * c, &first) || !m_c.Take(4ull * c, &second))
        return false;
    for (uint32_t i = 0; i < c; ++i) {
        const char* cursor = reinterpret_cast<const char*>(m_c.p);
        const char* name = StrListNextA(&cursor, reinterpret_cast<const char*>(m_c.end));
        if (!name) return false;
        m_c.p = reinterpret_cast<const uint8_t*>(cursor);
        m_g->controllers.push_back({At<uint32_t>(first + 4ull * i), At<uint32_t>(second + 4ull * i), 0,
                                    GrMaterialConstantGet(name), name});
    }
    const uint8_t *valueFirst, *valueSecond;
    if (!m_c.Take(4ull * r, &valueFirst) || !m_c.Take(4ull * r, &valueSecond)) return false;
    uint32_t refs = 0, controllers = 0, values = 0;
    for (uint32_t i = 0; i < a; ++i) {
        const MdlBinMaterial rec = At<MdlBinMaterial>(records + 9ull * i);
        // Names, textures and controllers are looked up by these numbers when materials are made.
        if (rec.nameIndex >= m_materialNames) return false;
        ModelBinMaterial m{};
        ModelConvertMaterialFlags(rec.materialFlags, &m.materialWord, &m.loadFlags);
        m.loadFlags |= 0x1;
        m.nameIndex = rec.nameIndex;
        m.textureCount = rec.textureCount;
        m.value = rec.value;
        // Controllers are a half-open range: counts 2, 0 and 3 give 0 to 2, 2 to 2 and 2 to 5.
        m.firstController = controllers;
        controllers += rec.controllerCount;
        m.endController = controllers;
        m.valueCount = rec.valueCount;
        m.firstRef = refs;
        refs += rec.textureCount;
        m.firstValue = values;
        values += rec.valueCount;
        m_g->binMaterials.push_back(m);
    }
    // Controllers have to be used up exactly; references and value entries may be left over, but
    // may not run past their arrays.
    if (controllers != c || refs > b || values > r) return false;
    for (uint32_t i = 0; i < b; ++i) {
        const uint32_t w = index[i];
        m_g->binRefs.push_back({ModelConvertStageFlags(At<uint16_t>(flags + 2ull * i)), w,
                                blit ? ModelConvertBlitId(blit[i], w) : 6});
    }
    for (uint32_t i = 0; i < r; ++i) {
        const ModelValueEntry v = {At<uint32_t>(valueFirst + 4ull * i), 0, At<uint32_t>(valueSecond + 4ull * i)};
        if (!v.second) m_g->flags |= kModelGeoFlagValueZero;
        m_g->binValues.push_back(v);
    }
    return true;
}

bool GeometryParser::Cloth() {
    if (!(m_h.stored.sectionFlags & MdlGeoCloth)) return true;
    uint32_t size, count;
    const uint8_t* records;
    if (!m_c.U32(&size) || !m_c.U32(&count) || !count || !m_c.Take(size, &records)) return false;
    // A second cursor bounds the records by the section size, so a wrong record cannot reach into
    // the next section.
    MdlCursor c = {records, records + size};
    Records out{&m_g->cloth, &m_g->clothRecords, records};
    for (uint32_t i = 0; i < count; ++i) {
        // ModelClothRecordSize reads the head without a bound of its own, so the head has to be
        // present first.
        if (c.Left() < sizeof(MdlCloth)) return false;
        const uint64_t bytes = ModelClothRecordSize(c.p);
        const MdlCloth head = At<MdlCloth>(c.p);
        // Size 0 means the counts contradict each other. The material test counts both tables,
        // which is why cloth comes after them.
        if (!bytes || head.material >= m_g->MaterialCount()) return false;
        const uint8_t* rec;
        if (!c.Take(bytes, &rec)) return false;
        out.Add(rec, bytes);
    }
    if (c.Left()) return false;
    out.Finish(c.end);
    return true;
}

bool GeometryParser::Lightning() {
    if (!(m_h.stored.sectionFlags & MdlGeoLightning)) return true;
    const uint32_t n = m_h.lightningCount;
    const uint8_t* records;
    if (!n || !m_c.Take(48ull * n, &records)) return false;
    uint64_t a = 0, b = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = records + 48ull * i;
        if (At<uint32_t>(r + 4) >= m_g->MaterialCount()) return false;
        a += At<uint32_t>(r + 40);
        b += At<uint32_t>(r + 44);
    }
    if (!a || !b || !m_c.Skip(24 * a) || !m_c.Skip(16 * b)) return false;
    // Records, sources and targets are contiguous, so one copy takes them together. With 2 records
    // and 3 sources, the sources start at 96 and the targets at 96 + 72 = 168.
    m_g->lightning.assign(records, m_c.p);
    m_g->lightningCount = n;
    m_g->lightningSources = 48 * n;
    m_g->lightningTargets = uint32_t(48 * n + 24 * a);
    m_g->flags |= kModelGeoFlagNoBone;
    return true;
}

bool GeometryParser::Geosets() {
    if (!(m_h.stored.sectionFlags & MdlGeoGeosets)) return true;
    const uint32_t n = m_h.geosetCount;
    if (n > 254) return false;
    Records out{&m_g->geosets, &m_g->geosetRecords, m_c.p};
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* hp;
        if (!m_c.Take(sizeof(MdlGeoset), &hp)) return false;
        const MdlGeoset g = At<MdlGeoset>(hp);
        if (!g.indexCount || !g.vertexCount || !g.groupCount || !g.boneRefCount) return false;
        if (g.material >= m_g->MaterialCount()) return false;
        const uint32_t grFvf = ModelFvfToGrFvf(g.fvf);
        if (!(grFvf & GrFvfPosition)) return false;
        // Levels 1 and 2 have indices of their own when their count differs from that of the level
        // before. Counts 300, 300 and 120 store 420 indices, 840 bytes.
        uint64_t indices = g.indexCount;
        if (g.level1Count != g.indexCount) indices += g.level1Count;
        if (g.level2Count != g.level1Count) indices += g.level2Count;
        const uint8_t* refs;
        // The order in a geoset is indices, vertices, groups, bone references, seams. Swapping two
        // skips could keep the total yet make refs point at the wrong bytes.
        if (!m_c.Skip(2 * indices) || !m_c.Skip(uint64_t(g.vertexCount) * GrFvfVertexSize(grFvf)) ||
            !m_c.Skip(4ull * g.groupCount) || !m_c.Take(4ull * g.boneRefCount, &refs) ||
            !m_c.Skip(12ull * g.seamCount))
            return false;
        for (uint32_t k = 0; k < g.boneRefCount; ++k) {
            const uint32_t bone = At<uint32_t>(refs + 4ull * k);
            if (bone >= 0xFFFF) return false;
            Bone(bone);
        }
        out.Add(hp, uint64_t(m_c.p - hp));
    }
    out.Finish(m_c.p);
    // The format words are converted in the copy, which exists only after Finish. It must happen
    // once per record, since the result is no longer a ModelFvf.
    for (const ModelRecordRef& r : m_g->geosetRecords) {
        uint8_t* fvf = m_g->geosets.data() + r.offset + offsetof(MdlGeoset, fvf);
        Put<uint32_t>(fvf, ModelFvfToGrFvf(At<uint32_t>(fvf)));
    }
    return true;
}

bool GeometryParser::HitMeshes() {
    if (!(m_h.stored.sectionFlags & MdlGeoHitTests)) return true;
    Records out{&m_g->hitMeshBytes, &m_g->hitMeshRecords, m_c.p};
    std::vector<uint16_t> indices;
    std::vector<float> positions;
    for (uint32_t i = 0; i < m_h.hitTestCount; ++i) {
        const uint8_t* start = m_c.p;
        uint32_t ni, nv;
        const uint8_t *ip, *vp;
        if (!m_c.U32(&ni) || !m_c.U32(&nv) || !ni || !nv || !m_c.Take(2ull * ni, &ip) || !m_c.Take(12ull * nv, &vp))
            return false;
        out.Add(start, uint64_t(m_c.p - start));
        // The arrays may not be aligned in the chunk.
        indices.resize(ni);
        positions.resize(3ull * nv);
        std::memcpy(indices.data(), ip, 2ull * ni);
        std::memcpy(positions.data(), vp, 12ull * nv);
        HGrGeoset g = GrGeosetCreate(nv, GrFvfPosition, positions.data(), ni, indices.data(), 0);
        // Meshes made before the failure are already in hitMeshes, where Clear finds and closes
        // them.
        if (g == HGrGeoset::None) return false;
        m_g->hitMeshes.push_back(g);
    }
    out.Finish(m_c.p);
    return true;
}

bool GeometryParser::Secondary() {
    // Secondary meshes have no reader: they are stepped over.
    if (!(m_h.stored.sectionFlags & MdlGeoSecondary)) return true;
    for (uint32_t i = 0; i < m_h.secondaryCount; ++i) {
        uint32_t w, a, b;
        // Two bytes follow for each of a and twelve for each of b; the first word is read just to
        // step over it.
        if (!m_c.U32(&w) || !m_c.U32(&a) || !m_c.U32(&b) || !a || !b || !m_c.Skip(12ull * b + 2ull * a))
            return false;
    }
    return true;
}

bool GeometryParser::Streaks() {
    if (!(m_h.stored.sectionFlags & MdlGeoStreaks)) return true;
    const uint32_t a = m_h.streakCount, b = m_h.streakEndpointCount;
    if (a < 1 || a > 32 || b < 1) return false;
    const uint8_t *streaks, *endpoints;
    if (!m_c.Take(16ull * a, &streaks) || !m_c.Take(84ull * b, &endpoints)) return false;
    for (uint32_t i = 0; i < a; ++i) {
        const uint32_t bone = At<uint32_t>(streaks + 16ull * i + 8);
        if (bone != kNoBone && bone >= 0xFFFF) return false;
        Bone(bone);
    }
    for (uint32_t i = 0; i < b; ++i)
        if (At<uint32_t>(endpoints + 84ull * i + 4) >= a) return false;
    // The endpoints follow the streaks directly, so one copy holds both; 3 streaks put the first
    // endpoint at offset 48.
    m_g->streaks.assign(streaks, m_c.p);
    m_g->streakCount = a;
    m_g->streakEndpointCount = b;
    m_g->streakEndpoints = 16 * a;
    return true;
}

bool GeometryParser::Visibility() {
    if (!(m_h.stored.sectionFlags & MdlGeoVisibility)) return true;
    Records out{&m_g->visibility, &m_g->visibilityRecords, m_c.p};
    for (uint32_t i = 0; i < m_h.visObjectCount; ++i) {
        const uint8_t* start = m_c.p;
        uint32_t m;
        const uint8_t* pairs;
        if (!m_c.U32(&m) || !m_c.Take(8ull * m, &pairs)) return false;
        for (uint32_t k = 0; k < m; ++k) {
            // 0 and 5 a part, 1 a light, 2 an emitter, 3 a link location, 4 a cloth record.
            const uint32_t kind = At<uint32_t>(pairs + 8ull * k), index = At<uint32_t>(pairs + 8ull * k + 4);
            if (kind > 5) return false;
            // Lights and cloth were read earlier, so their numbers can be tested here; with no
            // lights loaded, kind 1 fails.
            if (kind == 1 && index >= m_g->lightCount) return false;
            if (kind == 4 && index >= m_g->clothRecords.size()) return false;
        }
        out.Add(start, uint64_t(m_c.p - start));
    }
    out.Finish(m_c.p);
    return true;
}

bool GeometryParser::Emitters() {
    if (!(m_h.stored.sectionFlags & MdlGeoEmitters) || !m_h.emitterBytes) return true;
    const uint32_t e = m_h.emitterCount, l = m_h.emitterLayerCount, o = m_h.obstacleCount;
    // The three record sizes have to add up to the stored byte count: 1 emitter, 2 layers and 1
    // obstacle need 88 + 160 + 24 = 272 bytes.
    if (!e || !l || 88ull * e + 80ull * l + 24ull * o != m_h.emitterBytes) return false;
    const uint8_t* block;
    if (!m_c.Take(m_h.emitterBytes, &block)) return false;
    std::vector<uint8_t> b(block, block + m_h.emitterBytes);
    // Every emitter's layers follow together, in emitter order.
    std::vector<uint32_t> emitterOf, rank;
    for (uint32_t i = 0; i < e; ++i) {
        const uint8_t* r = b.data() + 88ull * i;
        const uint32_t bone = At<uint32_t>(r + 4), material = At<uint32_t>(r + 8), layers = At<uint32_t>(r + 80);
        if (bone != kNoBone && bone >= 0xFFFF) return false;
        // Comparing with the layers still unclaimed keeps the lists from growing past l, whatever
        // the count says.
        if (material >= m_g->MaterialCount() || layers > l - emitterOf.size()) return false;
        Bone(bone);
        for (uint32_t k = 0; k < layers; ++k) {
            emitterOf.push_back(i);
            rank.push_back(k);
        }
    }
    if (emitterOf.size() != l) return false;
    // Layers ordered by the low byte of their link-location index.
    uint8_t* layers = b.data() + 88ull * e;
    std::vector<uint32_t> order(l);
    for (uint32_t i = 0; i < l; ++i) order[i] = i;
    // Stable, so equal bytes keep emitter order. Bytes 2, 0, 2 with emitters 0, 0, 1 give order 1,
    // 0, 2, hence layerEmitter 0, 0, 1 and layerRank 1, 0, 0.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t x, uint32_t y) { return layers[80ull * x + 16] < layers[80ull * y + 16]; });
    std::vector<uint8_t> sorted(80ull * l);
    for (uint32_t i = 0; i < l; ++i) {
        std::memcpy(sorted.data() + 80ull * i, layers + 80ull * order[i], 80);
        m_g->layerEmitter.push_back(emitterOf[order[i]]);
        m_g->layerRank.push_back(rank[order[i]]);
    }
    std::memcpy(layers, sorted.data(), sorted.size());
    // An obstacle's 24 bytes are split: 20 per obstacle come first, then the 4-byte types in an
    // array of their own.
    uint8_t* types = b.data() + 88ull * e + 80ull * l + 20ull * o;
    for (uint32_t i = 0; i < o; ++i)
        Put<uint32_t>(types + 4ull * i, ModelConvertObstacleType(At<uint32_t>(types + 4ull * i)));
    // Materials used by an emitter are marked with load flag 0x8, and texture groups of sort order
    // 0 or 11 move to 15.
    for (uint32_t i = 0; i < e; ++i) {
        const uint32_t material = At<uint32_t>(b.data() + 88ull * i + 8);
        // Slots number the texture groups first: with 3 groups, slot 4 is binary material 1.
        if (material < m_g->texGroups.size()) {
            ModelTexGroup& g = m_g->texGroups[material];
            g.loadFlags |= 0x8;
            if (g.sortOrder == 0 || g.sortOrder == 11) g.sortOrder = 15;
        } else {
            m_g->binMaterials[material - m_g->texGroups.size()].loadFlags |= 0x8;
        }
    }
    m_g->emitterBlock = std::move(b);
    m_g->emitterCount = e;
    m_g->layerCount = l;
    m_g->obstacleCount = o;
    m_g->firstLayer = 88 * e;
    return true;
}

uint32_t GeometryParser::Run() {
    const uint8_t* hb;
    if (!m_c.Take(sizeof m_h, &hb)) return kModelLoadShort;
    m_h = At<MdlGeometryHeaderEx>(hb);
    m_g->signature = m_h.stored.modelSignature;
    m_g->visSignature = m_h.stored.visSignature;
    m_g->modelFlags = m_h.stored.modelFlags;
    if (!Lights()) return kModelLoadLights;
    if (!TextureGroups() || !BinaryMaterials()) return kModelLoadMaterials;
    if (!Cloth()) return kModelLoadCloth;
    if (!Lightning()) return kModelLoadLightning;
    if (!Geosets() || !HitMeshes() || !Secondary()) return kModelLoadGeosets;
    if (!Streaks()) return kModelLoadStreaks;
    if (!Visibility()) return kModelLoadVisibility;
    if (!Emitters()) return kModelLoadEmitters;
    // Bytes left over mean the header and the data disagree, so they count as an error rather than
    // being ignored.
    if (m_c.Left()) return kModelLoadTrailing;
    if (m_g->emitterCount || !m_g->clothRecords.empty() || m_g->lightningCount) m_g->flags |= kModelGeoFlagParticles;
    if (m_h.stored.modelFlags & 0x1000) m_g->flags |= kModelGeoFlagModel1000;
    if (m_h.stored.modelFlags & 0x10000) m_g->flags |= kModelGeoFlagSpecialCoord;
    if (m_h.stored.modelFlags & 0x8000) m_g->flags |= kModelGeoFlagValueZero;
    return kModelLoadOk;
}

} // namespace

void ModelGeometryData::Clear() {
    // Has to come first: resetting the record below also drops graphicsState.
    ModelReleaseGeometryGraphics(this);
    // The handles are plain values, so emptying the vector would not close them.
    for (HGrGeoset g : hitMeshes)
        if (g != HGrGeoset::None) GrGeosetClose(g);
    *this = ModelGeometryData();
}

// Adds up the record from its counts in 64 bits. The caller guarantees a whole head at p; 0 is
// free to mean failure because a valid record is at least as long as its head.
uint64_t ModelClothRecordSize(const uint8_t* p) {
    const MdlCloth h = At<MdlCloth>(p);
    const uint64_t V = h.vertexCount, L = h.lockedCount;
    if (L > V || h.texSetCount > 8) return 0;
    const uint64_t weights = h.weightCount;
    if (weights && weights != V - L) return 0;
    // x is the number of vertices outside the reduced set, 18 bytes each: 10 vertices with 6 in
    // the reduced set give 4, or 72 bytes. The minimum keeps the subtraction from wrapping until
    // the next line refuses a larger count.
    const uint64_t x = (h.flags & MdlClothNoReduced) ? 0 : V - std::min<uint64_t>(h.reducedVertexCount, V);
    if (!(h.flags & MdlClothNoReduced) && h.reducedVertexCount > V) return 0;
    return sizeof(MdlCloth) + 4ull * (uint64_t(h.boneSetCount) + h.boneRefCount + ((h.flags & MdlClothAllBoneSets) ? V : L)) +
           V * (12 + 8ull * h.texSetCount) + 2ull * h.indexCount + uint64_t(MdlClothPinBytes) * h.pinCount +
           4 * weights + 8ull * h.constraintCount + 8ull * h.reducedConstraintCount + 2ull * h.reducedIndexCount +
           18 * x;
}

uint32_t ModelGeometryParse(const uint8_t* chunk, uint32_t size, uint32_t textureNames, uint32_t materialNames,
                            ModelGeometryData* data) {
    data->Clear();
    if (!size) return kModelLoadOk;
    if (size < 4 || At<uint32_t>(chunk) != MdlVersion) return kModelLoadVersion;
    GeometryParser parser(chunk, size, textureNames, materialNames, data);
    const uint32_t code = parser.Run();
    // A failed section leaves the earlier ones filled and hit meshes open; this closes and drops
    // them.
    if (code != kModelLoadOk) data->Clear();
    return code;
}
