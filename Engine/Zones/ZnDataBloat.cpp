/*
 * Turns a Stripped Zones chunk into a Bloated one by running six handlers in a fixed order, each
 * reading at the shared cursor and appending to the output. Definitions and zones are also built
 * in a temporary system, because a zone needs its definition and the population works out the mask
 * placement that the Bloated records carry. The order matters: definitions supply the model count
 * that texture sizes are checked against, and zones must be in before their mask bytes are
 * written. A refusal by one handler fails the whole chunk and cuts the output back to its old
 * length.
 */
#include "Base/rtl/Log.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Zones/ZnData.h"
#include "Engine/Zones/ZnDataLocal.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace IZones;

namespace {

struct BloatState {
    CZoneSystem* system;  // temporary: definitions and zones, no partition
    uint32_t modelNames;  // model names collected by the definitions
};

BloatState* StateOf(MsSectionContext* c) { return static_cast<BloatState*>(c->state); }

uint32_t Refuse(const char* what) {
    LogPrintfA(LogProblem, "Zones: %s", what);
    return 0;
}

// Least significant byte first, whatever the machine's own order: 0x59220320 becomes 20 03 22 59.
void PutU32(Array<uint8_t>* out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    MsChunkAppend(out, b, 4);
}
void PutF32(Array<uint8_t>* out, float f) {
    uint32_t bits;
    // Copies the bit pattern, so the float is written without conversion: 1.0 becomes 0x3F800000.
    std::memcpy(&bits, &f, 4);
    PutU32(out, bits);
}

// A Stripped section header that is followed by 4 skipped bytes.
uint32_t ReadStrippedHeader(MsSectionContext* c, uint32_t tag) {
    // No length is asked for, so the callers read up to the end of the chunk and set the cursor
    // themselves to where their records stopped.
    if (!MsChunkRead(MsEncodingStripped, &c->cursor, c->end, tag) || c->end - c->cursor < 4) {
        LogPrintfA(LogProblem, "Zones: section %u is missing or cut short", unsigned(tag));
        return 0;
    }
    c->cursor += 4;
    return 1;
}

// The Stripped version is one byte and the Bloated one four, so 5 bytes are read and 8 written.
uint32_t ZnBloatHeader(MsSectionContext* c, uint32_t) {
    ZnReader r = {c->cursor, c->end};
    uint32_t magic, version;
    if (!r.U32(&magic) || !r.U8(&version)) return Refuse("the chunk header is cut short");
    if (magic != ZnChunkMagic || version != ZnChunkVersion) {
        LogPrintfA(LogProblem, "Zones: the chunk has magic %#x and version %u (expected %#x and %u)",
                   unsigned(magic), unsigned(version), unsigned(ZnChunkMagic), unsigned(ZnChunkVersion));
        return 0;
    }
    c->cursor = r.p;
    PutU32(c->out, ZnChunkMagic);
    PutU32(c->out, ZnChunkVersion);
    return 1;
}

uint32_t ZnBloatDef(MsSectionContext* c, ZnReader* r) {
    BloatState* st = StateOf(c);
    uint32_t id, n, m, ch;
    if (!r->U32(&id)) return Refuse("a definition record is cut short");
    // The name is dropped.
    do {
        // Going through the reader makes an unterminated name fail at the chunk's end.
        if (!r->U16(&ch)) {
            LogPrintfA(LogProblem, "Zones: definition #%u: the name is cut short", unsigned(id));
            return 0;
        }
    } while (ch);
    if (!r->U32(&n) || !r->U32(&m)) return Refuse("a definition record is cut short");
    ZnDefArrays a;
    // This bounds n and m by the bytes left, so the vectors below cannot be sized from a count the
    // chunk does not hold.
    if (!ZnReadDefArrays(r, id, n, m, &a)) return 0;
    // The definition is made in the temporary system too, with empty model names, so that the
    // zones find it by the same id the importer will give it.
    std::vector<uint32_t> fade(n), counts(n), flags(m);
    std::vector<float> placement(n), clearance(n), density(n), variance(n), choice(m);
    for (uint32_t i = 0; i < n; ++i) {
        fade[i] = ZnLoadU32(a.fadeKinds + 4 * i);
        placement[i] = ZnLoadF32(a.placement + 4 * i);
        clearance[i] = ZnLoadF32(a.clearance + 4 * i);
        density[i] = ZnLoadF32(a.density + 4 * i);
        variance[i] = ZnLoadF32(a.scaleVariance + 4 * i);
        counts[i] = ZnLoadU32(a.counts + 4 * i);
    }
    for (uint32_t i = 0; i < m; ++i) {
        choice[i] = ZnLoadF32(a.choice + 4 * i);
        flags[i] = ZnLoadU32(a.flags + 4 * i);
    }
    // m empty names are m zeros; the extra one closes the list, as ImportDef does for real names.
    std::vector<wchar_t> names(m + 1, 0);
    if (!st->system->defs.Create(id, nullptr, n, fade.data(), placement.data(), clearance.data(), density.data(),
                                 variance.data(), a.noise, counts.data(), choice.data(), flags.data(), names.data())) {
        LogPrintfA(LogProblem, "Zones: definition #%u is refused", unsigned(id));
        return 0;
    }
    st->modelNames += m;
    PutU32(c->out, id);
    PutU32(c->out, n);
    PutU32(c->out, m);
    // Six 4-byte arrays and one byte array per layer, two 4-byte arrays per model, copied
    // unchanged: 2 layers and 3 models take 50 + 24 = 74 bytes.
    MsChunkAppend(c->out, a.start, 25 * n + 8 * m);
    return 1;
}

uint32_t ZnBloatDefs(MsSectionContext* c, uint32_t) {
    if (!ReadStrippedHeader(c, ZnTagDefs)) return 0;
    ZnReader r = {c->cursor, c->end};
    uint32_t count;
    if (!r.U32(&count)) return Refuse("the definition count is cut short");
    uint32_t lengthPos;
    // The length is unknown until the records are written, so 0 goes in and MsChunkEnd completes
    // it through lengthPos.
    MsChunkWrite(MsEncodingBloated, ZnTagDefs, 0, &lengthPos, c->out);
    PutU32(c->out, count);
    for (uint32_t i = 0; i < count; ++i)
        if (!ZnBloatDef(c, &r)) return 0;
    MsChunkEnd(MsEncodingBloated, lengthPos, c->out);
    c->cursor = r.p;
    return 1;
}

// Sections that keep their form: the texture sizes (checked against the model names) and the end.
uint32_t ZnBloatCopySection(MsSectionContext* c, uint32_t index) {
    // The handler stands at positions 2 and 5 of kConverters, and index tells which.
    const uint32_t tag = index == 2 ? ZnTagTextureSizes : ZnTagEnd;
    // Taken before the header is read, so the copy includes the header.
    const uint8_t* start = c->cursor;
    uint32_t length = 0;
    if (!MsChunkRead(MsEncodingBloated, &c->cursor, c->end, tag, &length)) {
        LogPrintfA(LogProblem, "Zones: section %u is missing or cut short", unsigned(tag));
        return 0;
    }
    if (tag == ZnTagTextureSizes) {
        ZnReader r = {c->cursor, c->cursor + length};
        if (!ZnCheckTextureSizes(&r, StateOf(c)->modelNames)) return 0;
    }
    c->cursor += length;
    MsChunkAppend(c->out, start, static_cast<uint32_t>(c->cursor - start));
    return 1;
}

uint32_t ZnBloatZone(MsSectionContext* c, ZnReader* r, uint32_t index) {
    uint32_t defId, seed, code, v;
    if (!r->U32(&defId) || !r->U8(&seed) || !r->U16(&code) || !r->U32(&v)) return Refuse("a zone record is cut short");
    // Dividing avoids the wrap of 8 * v: 0x20000000 vertices would need 2^32 bytes, which is 0 in
    // 32 bits.
    if (v > r->Left() / 8) {
        LogPrintfA(LogProblem, "Zones: zone %u: %u vertices do not fit the chunk", unsigned(index), unsigned(v));
        return 0;
    }
    const uint8_t* vp = nullptr;
    r->Take(8 * v, &vp);
    // An oversized zone is dropped without failing the chunk. Its vertices are already taken, so
    // the next record starts in the right place.
    if (v > kMaxZoneVertices) {
        LogPrintfA(LogProblem, "Zone vertex count exceeded 100");
        return 1;
    }
    if (v < 3) {
        LogPrintfA(LogProblem, "Zones: zone %u has %u vertices (at least 3)", unsigned(index), unsigned(v));
        return 0;
    }
    Vector2 verts[kMaxZoneVertices];
    for (uint32_t i = 0; i < v; ++i) verts[i] = {ZnLoadF32(vp + 8 * i), ZnLoadF32(vp + 8 * i + 4)};
    // Code 0 gives -25000, 32768 gives 0 and 65535 about 24999.24. The sum is done in double and
    // rounded once, at the cast.
    const float altitude = static_cast<float>(code * double(ZnAltitudeStep) + double(ZnAltitudeBase));
    if (!StateOf(c)->system->pop.AddZone(defId, v, verts, seed, altitude, nullptr)) {
        LogPrintfA(LogProblem, "Zones: zone %u is refused", unsigned(index));
        return 0;
    }
    return 1;
}

// Writes the fields in the order ImportZone reads them, 33 bytes plus 8 a vertex: 65 for a zone of
// 4.
void ZnBloatWriteZone(MsSectionContext* c, const Zone* z) {
    const CZonePop& pop = StateOf(c)->system->pop;
    PutU32(c->out, z->defId);
    const uint8_t seed = static_cast<uint8_t>(z->seed);
    MsChunkAppend(c->out, &seed, 1);
    PutF32(c->out, z->altitude);
    PutU32(c->out, z->vertexCount);
    const Vector2* p = pop.ZoneVertices(z);
    for (uint32_t i = 0; i < z->vertexCount; ++i) {
        PutF32(c->out, p[i].x);
        PutF32(c->out, p[i].y);
    }
    PutU32(c->out, z->maskOffset);
    // Negative bounds go out as their 32-bit pattern (-3 as 0xFFFFFFFD), and ImportZone casts them
    // back.
    PutU32(c->out, static_cast<uint32_t>(z->x0));
    PutU32(c->out, static_cast<uint32_t>(z->y0));
    PutU32(c->out, static_cast<uint32_t>(z->x1));
    PutU32(c->out, static_cast<uint32_t>(z->y1));
}

uint32_t ZnBloatZones(MsSectionContext* c, uint32_t) {
    if (!ReadStrippedHeader(c, ZnTagZones)) return 0;
    ZnReader r = {c->cursor, c->end};
    uint32_t count;
    if (!r.U32(&count)) return Refuse("the zone count is cut short");
    for (uint32_t i = 0; i < count; ++i)
        if (!ZnBloatZone(c, &r, i)) return 0;
    c->cursor = r.p;
    CZonePop& pop = StateOf(c)->system->pop;
    pop.Trim();
    uint32_t lengthPos;
    MsChunkWrite(MsEncodingBloated, ZnTagZones, 0, &lengthPos, c->out);
    // Counts the zones kept, not those read: with 10 read and 1 dropped for its size, 9 are
    // written.
    PutU32(c->out, pop.Zones().Count());
    for (const Zone* z : pop.Zones()) ZnBloatWriteZone(c, z);
    MsChunkEnd(MsEncodingBloated, lengthPos, c->out);
    return 1;
}

uint32_t ZnBloatMasks(MsSectionContext* c, uint32_t) {
    const Array<uint8_t>& mask = StateOf(c)->system->pop.MaskBytes();
    // Written even when there are no mask bytes, since the importer expects the section.
    MsChunkWrite(MsEncodingBloated, ZnTagMasks, mask.Count(), nullptr, c->out);
    if (mask.Count()) MsChunkAppend(c->out, mask.Data(), mask.Count());
    return 1;
}

} // namespace

uint32_t ZnBloat(const Rect& mapRect, uint32_t mapFlags, uint32_t size, const uint8_t* data, Array<uint8_t>* out) {
    const uint32_t start = out->Count();
    CZoneSystem* system = ZnNewSystem(mapRect, mapFlags, 0);
    if (!system) return 0;
    BloatState st = {system, 0};
    static const MsSectionHandler kConverters[] = {&ZnBloatHeader, &ZnBloatDefs,  &ZnBloatCopySection,
                                                   &ZnBloatZones,  &ZnBloatMasks, &ZnBloatCopySection};
    MsSectionContext context = {&st, data, data + size, MsEncodingStripped, MsEncodingBloated, out};
    const uint32_t ok = data && MsRunSections(&context, kConverters, 6);
    // Freed on success and failure alike; out holds its own copy of the bytes written.
    ZnFreeSystem(system);
    if (!ok) {
        LogPrintfA(LogProblem, "Zones: the Zones chunk could not be expanded");
        out->Truncate(start);
        return 0;
    }
    return 1;
}
