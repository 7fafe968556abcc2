/*
 * Builds a zone system from a Bloated chunk: ZnImport makes an empty system, runs six section
 * readers over the bytes in a fixed order and primes the grid at the end. The readers share one
 * state with the system, the dependency names cursor and the names taken so far. Later sections
 * rely on earlier ones: texture sizes index the names the definitions took, and mask placements
 * can be checked only when the mask bytes arrive. When a reader refuses its data, the half-filled
 * system is freed and null returned. System creation, destruction and the definition and texture
 * checks also serve the bloater.
 */
#include "Base/rtl/Log.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Zones/ZnData.h"
#include "Engine/Zones/ZnDataLocal.h"

#include <cmath>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

using namespace IZones;

namespace {

constexpr uint32_t kMaxLayerModels = 256;
constexpr uint32_t kNameMax = 260; // a dependency name holds at most 259 characters

// Lives for one ZnImport call. nameList holds pointers into the caller's dependency names, not
// copies, so those must stay in place until the texture sizes are registered.
struct ImportState {
    CZoneSystem* system;
    const wchar_t** names;            // the dependency names cursor
    Array<const wchar_t*> nameList;   // every model name taken, in order
    uint32_t encoding;
};

// The typed copies of one definition's arrays, as Create takes them.
struct DefValues {
    std::vector<uint32_t> fadeKinds, counts, flags;
    std::vector<float> placement, clearance, density, scaleVariance, choice;
    std::vector<uint8_t> noise;
};

// Loads value by value because the arrays need not be aligned: with 3 layers, five 4-byte arrays
// and the noise bytes put the counts 63 bytes into the record.
void CopyU32(const uint8_t* p, uint32_t n, std::vector<uint32_t>* out) {
    out->resize(n);
    for (uint32_t i = 0; i < n; ++i) (*out)[i] = ZnLoadU32(p + 4 * i);
}
void CopyF32(const uint8_t* p, uint32_t n, std::vector<float>* out) {
    out->resize(n);
    for (uint32_t i = 0; i < n; ++i) (*out)[i] = ZnLoadF32(p + 4 * i);
}

void ToValues(const ZnDefArrays& a, uint32_t n, uint32_t m, DefValues* v) {
    CopyU32(a.fadeKinds, n, &v->fadeKinds);
    CopyF32(a.placement, n, &v->placement);
    CopyF32(a.clearance, n, &v->clearance);
    CopyF32(a.density, n, &v->density);
    CopyF32(a.scaleVariance, n, &v->scaleVariance);
    v->noise.assign(a.noise, a.noise + n);
    CopyU32(a.counts, n, &v->counts);
    CopyF32(a.choice, m, &v->choice);
    CopyU32(a.flags, m, &v->flags);
}

} // namespace

// Points a at the arrays inside the chunk without copying, so a is good only as long as the chunk
// bytes are. After true, the reader stands past the record and the tests below have passed.
bool ZnReadDefArrays(ZnReader* r, uint32_t id, uint32_t n, uint32_t m, ZnDefArrays* a) {
    // 25 bytes a layer and 8 a model: refuse counts the chunk cannot hold before any multiply.
    if (n > r->Left() / 25 || m > r->Left() / 8 || 25ull * n + 8ull * m > r->Left()) {
        LogPrintfA(LogProblem, "Zones: definition #%u: %u layers and %u models do not fit the chunk", unsigned(id),
                   unsigned(n), unsigned(m));
        return false;
    }
    a->start = r->p;
    // The test above covers the full size, so these takes cannot run short and their results are
    // not looked at.
    r->Take(4 * n, &a->fadeKinds);
    r->Take(4 * n, &a->placement);
    r->Take(4 * n, &a->clearance);
    r->Take(4 * n, &a->density);
    r->Take(4 * n, &a->scaleVariance);
    r->Take(n, &a->noise);
    r->Take(4 * n, &a->counts);
    r->Take(4 * m, &a->choice);
    r->Take(4 * m, &a->flags);
    // 64 bits, because a 32-bit sum could wrap round to m: 20 million layers of 256 models add up
    // to 5120 million.
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (a->noise[i] > 4) {
            LogPrintfA(LogProblem, "Zones: definition #%u: layer %u has noise kind %u (0 to 4)", unsigned(id),
                       unsigned(i), unsigned(a->noise[i]));
            return false;
        }
        const uint32_t count = ZnLoadU32(a->counts + 4 * i);
        if (count > kMaxLayerModels) {
            LogPrintfA(LogProblem, "Zones: definition #%u: layer %u has %u models (at most 256)", unsigned(id),
                       unsigned(i), unsigned(count));
            return false;
        }
        total += count;
        const float variance = ZnLoadF32(a->scaleVariance + 4 * i);
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (!(variance >= 0.0f && variance <= 0.5f)) {
            LogPrintfA(LogProblem, "Zones: definition #%u: layer %u has scale variance %g (0 to 0.5)", unsigned(id),
                       unsigned(i), double(variance));
            return false;
        }
        if (!std::isfinite(ZnLoadF32(a->placement + 4 * i))) {
            LogPrintfA(LogProblem, "Zones: definition #%u: layer %u has a bad placement radius", unsigned(id),
                       unsigned(i));
            return false;
        }
    }
    // The per-model arrays are shared out by the layers' counts: layers of 2 and 3 models need m
    // to be exactly 5.
    if (total != m) {
        LogPrintfA(LogProblem, "Zones: definition #%u: layer model counts add up to %u, not %u", unsigned(id),
                   unsigned(total), unsigned(m));
        return false;
    }
    return true;
}

CZoneSystem* ZnNewSystem(const Rect& mapRect, uint32_t mapFlags, uint32_t partition) {
    CZoneSystem* s = new CZoneSystem();
    s->mapRect = mapRect;
    s->mapFlags = mapFlags;
    s->defs.Init(ZnGetLodScale());
    // The grid and the population point at each other, so both are attached before either is
    // initialised.
    s->map.Attach(&s->pop, &s->models, &s->defs);
    s->pop.Attach(&s->map, &s->models);
    // Tested even without a partition, so a bloat refuses a rectangle that the import of its
    // output would refuse.
    if (!CPartition::BoundsFit(mapRect, kPartitionCells)) {
        LogPrintfA(LogProblem, "Zones: the map rectangle (%g, %g)-(%g, %g) does not fit the zone partition",
                   double(mapRect.left), double(mapRect.top), double(mapRect.right), double(mapRect.bottom));
        // Neither the population nor the grid has been initialised here, so their Destroy has to
        // cope with that state.
        ZnFreeSystem(s);
        return nullptr;
    }
    if (partition) {
        if (!s->pop.Init(&mapRect, &s->defs)) {
            ZnFreeSystem(s);
            return nullptr;
        }
        s->map.Init(mapRect, mapFlags, 1);
    } else {
        // The mask rectangle still clamps to the map; only the partition is left out.
        s->pop.Init(nullptr, &s->defs);
        s->pop.SetMapRect(mapRect);
    }
    return s;
}

// Null is ignored. The population goes first, while the grid and registries it points at still
// exist; the definitions, which the grid also points at, go last.
void ZnFreeSystem(CZoneSystem* s) {
    if (!s) return;
    s->pop.Destroy();
    s->map.Destroy();
    s->models.Destroy();
    s->defs.Destroy();
    delete s;
}

// ---- Section readers ------------------------------------------------------------------------
namespace {

uint32_t Refuse(const char* what) {
    LogPrintfA(LogProblem, "Zones: %s", what);
    return 0;
}

// Takes the next m names of the dependency list.
bool TakeNames(ImportState* st, uint32_t id, uint32_t m, Array<wchar_t>* block) {
    for (uint32_t i = 0; i < m; ++i) {
        // A null or empty name is the end of the list. For the names "ab" and "c" the cursor moves
        // on 3 and then 2 characters, terminators included.
        const wchar_t* name = st->names ? *st->names : nullptr;
        if (!name || !name[0]) {
            LogPrintfA(LogProblem, "Zones: definition #%u names more models than the dependency list holds",
                       unsigned(id));
            return false;
        }
        const size_t n = std::wcslen(name);
        // n leaves out the terminator: 259 passes, 260 does not.
        if (n >= kNameMax) {
            LogPrintfA(LogProblem, "Zones: definition #%u: a model name is too long", unsigned(id));
            return false;
        }
        st->nameList.Add(name);
        for (size_t k = 0; k <= n; ++k) block->Add(name[k]);
        *st->names = name + n + 1;
    }
    return true;
}

uint32_t ImportDef(ImportState* st, ZnReader* r) {
    uint32_t id, n, m;
    if (!r->U32(&id) || !r->U32(&n) || !r->U32(&m)) return Refuse("a definition record is cut short");
    ZnDefArrays a;
    if (!ZnReadDefArrays(r, id, n, m, &a)) return 0;
    Array<wchar_t> names;
    if (!TakeNames(st, id, m, &names)) return 0;
    // Closes the list; with no models it is the one element, so Data() still has something to
    // point at.
    names.Add(0);
    DefValues v;
    ToValues(a, n, m, &v);
    if (!st->system->defs.Create(id, nullptr, n, v.fadeKinds.data(), v.placement.data(), v.clearance.data(),
                                 v.density.data(), v.scaleVariance.data(), v.noise.data(), v.counts.data(),
                                 v.choice.data(), v.flags.data(), names.Data())) {
        LogPrintfA(LogProblem, "Zones: definition #%u is refused", unsigned(id));
        return 0;
    }
    return 1;
}

uint32_t ImportZone(ImportState* st, ZnReader* r, uint32_t index) {
    uint32_t defId, seed, v;
    float altitude;
    if (!r->U32(&defId) || !r->U8(&seed) || !r->F32(&altitude) || !r->U32(&v))
        return Refuse("a zone record is cut short");
    // The 20 bytes are the mask offset and four bounds after the vertices: 4 vertices need 32 + 20
    // = 52. Once this holds, the takes below cannot fail.
    if (v > r->Left() / 8 || 8ull * v + 20 > r->Left()) {
        LogPrintfA(LogProblem, "Zones: zone %u: %u vertices do not fit the chunk", unsigned(index), unsigned(v));
        return 0;
    }
    const uint8_t* vp = nullptr;
    r->Take(8 * v, &vp);
    MaskPlacement mp;
    uint32_t words[4];
    r->U32(&mp.offset);
    for (uint32_t& w : words) r->U32(&w);
    // The whole record has been read by now, so dropping the zone leaves the reader at the next
    // one.
    if (v > kMaxZoneVertices) {
        LogPrintfA(LogProblem, "Zone vertex count exceeded 100");
        return 1;
    }
    if (v < 3) {
        LogPrintfA(LogProblem, "Zones: zone %u has %u vertices (at least 3)", unsigned(index), unsigned(v));
        return 0;
    }
    // The negated test refuses NaN and infinities as well. Below 2 million a float holds whole
    // numbers exactly, so the rounded altitude survives the cast in the AddZone call.
    if (!(std::fabs(altitude) < 2000000.0f)) {
        LogPrintfA(LogProblem, "Zones: zone %u has altitude %g", unsigned(index), double(altitude));
        return 0;
    }
    mp.x0 = static_cast<int32_t>(words[0]);
    mp.y0 = static_cast<int32_t>(words[1]);
    mp.x1 = static_cast<int32_t>(words[2]);
    mp.y1 = static_cast<int32_t>(words[3]);
    Vector2 verts[kMaxZoneVertices];
    for (uint32_t i = 0; i < v; ++i) verts[i] = {ZnLoadF32(vp + 8 * i), ZnLoadF32(vp + 8 * i + 4)};
    // Rounding happens here and not in the bloater: altitude code 65535 is stored as about
    // 24999.24 and becomes 24999. The stored placement mp goes in where the bloater passes null.
    Zone* zone = st->system->pop.AddZone(defId, v, verts, seed,
                                         static_cast<float>(MathRound(altitude)), &mp);
    if (!zone) {
        LogPrintfA(LogProblem, "Zones: zone %u is refused", unsigned(index));
        return 0;
    }
    // ZnBloatZone has no such step, its system having no partition.
    st->system->pop.LinkZone(zone);
    return 1;
}

} // namespace

namespace {

ImportState* StateOf(MsSectionContext* c) { return static_cast<ImportState*>(c->state); }

// Runs body over the payload of a Bloated section of the tag; the cursor moves past the payload.
template <class Body>
uint32_t InSection(MsSectionContext* c, uint32_t tag, Body body) {
    uint32_t length = 0;
    if (!MsChunkRead(MsEncodingBloated, &c->cursor, c->end, tag, &length)) {
        LogPrintfA(LogProblem, "Zones: section %u is missing or cut short", unsigned(tag));
        return 0;
    }
    // The reader ends with the section, so a wrong count inside cannot run into the next one.
    ZnReader r = {c->cursor, c->cursor + length};
    // Moved before body runs: bytes that body leaves unread are skipped, and body need not touch
    // the cursor.
    c->cursor += length;
    return body(&r);
}

// The header is read straight from the cursor, without the tag and length that InSection expects.
// The version takes four bytes here, one in the Stripped form.
uint32_t ZnImportHeader(MsSectionContext* c, uint32_t) {
    ZnReader r = {c->cursor, c->end};
    uint32_t magic, version;
    if (!r.U32(&magic) || !r.U32(&version)) return Refuse("the chunk header is cut short");
    if (magic != ZnChunkMagic || version != ZnChunkVersion) {
        LogPrintfA(LogProblem, "Zones: the chunk has magic %#x and version %u (expected %#x and %u)",
                   unsigned(magic), unsigned(version), unsigned(ZnChunkMagic), unsigned(ZnChunkVersion));
        return 0;
    }
    c->cursor = r.p;
    return 1;
}

uint32_t ZnImportDefs(MsSectionContext* c, uint32_t) {
    ImportState* st = StateOf(c);
    return InSection(c, ZnTagDefs, [&](ZnReader* r) -> uint32_t {
        uint32_t count;
        if (!r->U32(&count)) return Refuse("the definition count is cut short");
        // count is not tested beforehand: one too large fails at the first record that cannot be
        // read.
        for (uint32_t i = 0; i < count; ++i)
            if (!ImportDef(st, r)) return 0;
        return 1;
    });
}

// Shared with the bloater's checks: reads the texture section and gives (index, size) pairs.
uint32_t ReadTextureSizes(ZnReader* r, uint32_t nameCount, Array<uint32_t>* indices, Array<uint32_t>* codes) {
    uint32_t c;
    if (!r->U8(&c)) return Refuse("the texture count is cut short");
    if (c == 0) return 1;
    const uint8_t* ip;
    const uint8_t* cp;
    // Indices come first, then 4-bit size codes packed two to a byte and rounded up: 5 textures
    // take 20 + 3 bytes.
    if (!r->Take(4 * c, &ip) || !r->Take((c + 1) / 2, &cp)) return Refuse("the texture sizes are cut short");
    for (uint32_t i = 0; i < c; ++i) {
        const uint32_t index = ZnLoadU32(ip + 4 * i);
        if (index >= nameCount) {
            LogPrintfA(LogProblem, "Zones: ground-cover texture %u names model %u of %u", unsigned(i),
                       unsigned(index), unsigned(nameCount));
            return 0;
        }
        indices->Add(index);
        // The low half belongs to the even texture: byte 0x3A gives code 10 to texture 0 and 3 to
        // texture 1.
        codes->Add((cp[i / 2] >> (4 * (i % 2))) & 15u);
    }
    return 1;
}

uint32_t ZnImportTextureSizes(MsSectionContext* c, uint32_t) {
    ImportState* st = StateOf(c);
    return InSection(c, ZnTagTextureSizes, [&](ZnReader* r) -> uint32_t {
        Array<uint32_t> indices, codes;
        if (!ReadTextureSizes(r, st->nameList.Count(), &indices, &codes)) return 0;
        Array<const wchar_t*> names;
        Array<uint32_t> sizes;
        // Each code becomes two numbers stored flat: 3 textures give 6 entries, which the cast
        // below hands to Register as 3 pairs.
        for (uint32_t i = 0; i < indices.Count(); ++i) {
            names.Add(st->nameList[indices[i]]);
            sizes.Add(kGroundCoverSizes[codes[i]][0]);
            sizes.Add(kGroundCoverSizes[codes[i]][1]);
        }
        st->system->models.Textures().Register(names.Count(), names.Data(),
                                               reinterpret_cast<const uint32_t(*)[2]>(sizes.Data()));
        return 1;
    });
}

uint32_t ZnImportZones(MsSectionContext* c, uint32_t) {
    ImportState* st = StateOf(c);
    return InSection(c, ZnTagZones, [&](ZnReader* r) -> uint32_t {
        uint32_t count;
        if (!r->U32(&count)) return Refuse("the zone count is cut short");
        for (uint32_t i = 0; i < count; ++i)
            if (!ImportZone(st, r, i)) return 0;
        st->system->pop.Trim();
        return 1;
    });
}

uint32_t ZnImportMasks(MsSectionContext* c, uint32_t) {
    ImportState* st = StateOf(c);
    return InSection(c, ZnTagMasks, [&](ZnReader* r) -> uint32_t {
        // The payload is the mask bytes and nothing else, so what the reader has left is their
        // count.
        st->system->pop.SetMaskBytes(r->p, r->Left());
        if (!st->system->pop.MasksFit()) return Refuse("a zone's mask placement lies outside the mask bytes");
        return 1;
    });
}

uint32_t ZnImportEnd(MsSectionContext* c, uint32_t) {
    return InSection(c, ZnTagEnd, [](ZnReader*) -> uint32_t { return 1; });
}

} // namespace

CZoneSystem* ZnImport(const Rect& mapRect, uint32_t mapFlags, uint32_t size, const uint8_t* data,
                      const wchar_t** names) {
    CZoneSystem* system = ZnNewSystem(mapRect, mapFlags, 1);
    if (!system) return nullptr;
    ImportState st;
    st.system = system;
    st.names = names;
    st.encoding = MsEncodingBloated;
    static const MsSectionHandler kReaders[] = {&ZnImportHeader, &ZnImportDefs,  &ZnImportTextureSizes,
                                                &ZnImportZones,  &ZnImportMasks, &ZnImportEnd};
    MsSectionContext context = {&st, data, data + size, MsEncodingBloated, MsEncodingBloated, nullptr};
    if (!data || !MsRunSections(&context, kReaders, 6)) {
        LogPrintfA(LogProblem, "Zones: the Zones chunk is refused");
        // names is not moved back: the caller's cursor stays past the names already taken.
        ZnFreeSystem(system);
        return nullptr;
    }
    // Comes last, since the ground-cover atlas built here depends on the texture sizes registered
    // above.
    system->map.Prime();
    return system;
}

// The bloater's use of the texture section reader.
uint32_t ZnCheckTextureSizes(ZnReader* r, uint32_t nameCount) {
    // The pairs are dropped; only the verdict counts. A bad index is thus refused while bloating,
    // before an import sees it.
    Array<uint32_t> indices, codes;
    return ReadTextureSizes(r, nameCount, &indices, &codes);
}
