// Tests: writers of Zones chunks in both forms, and brute-force polygon references.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Zones/ZnData.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// `choice`, `flags` and `names` run in parallel, one entry per model. The count written to the
// chunk is that of `choice`, so a shorter `flags` list would give a chunk that does not match its
// own counts.
struct ZtLayer {
    uint32_t fadeKind = 0;
    float placement = 20, clearance = 5, density = 1, variance = 0.25f;
    uint8_t noise = 0;
    std::vector<float> choice;
    std::vector<uint32_t> flags;
    std::vector<std::wstring> names;
};

struct ZtDef {
    uint32_t id = 0;
    std::wstring name = L"meadow";
    std::vector<ZtLayer> layers;
    // Test overrides of what is written.
    int32_t modelCountDelta = 0;
};

// The two chunk forms use different fields: ZtStripped writes `altCode`, while ZtBloated writes
// `altitude` and `mask`. A test that compares the forms has to set both altitudes to agree.
struct ZtZone {
    uint32_t defId = 0;
    uint8_t seed = 7;
    uint16_t altCode = 32768;
    float altitude = 12;
    std::vector<Vector2> verts;
    IZones::MaskPlacement mask = {0, 0, 0, 0, 0};
};

struct ZtTexture {
    uint32_t index;
    uint8_t code;
};

// Numbers go out lowest byte first whatever the host's order, because U32 is built from U16 and
// U16 from U8: 0x01020304 becomes 04 03 02 01.
class ZtWriter {
public:
    std::vector<uint8_t> bytes;
    void U8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void U16(uint32_t v) { U8(v), U8(v >> 8); }
    void U32(uint32_t v) { U16(v), U16(v >> 16); }
    void F32(float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        U32(b);
    }
    // Writes a length of 0 to be filled in later and returns the index just past it, which Close
    // needs. An index stays valid when the vector grows, where a pointer would not.
    size_t Open(uint32_t tag) {
        U8(tag);
        U32(0);
        return bytes.size();
    }
    // The length counts the content only, without the tag and the length field. A block opened at
    // byte 0 returns 5, and after three bytes of content Close writes 3 into bytes 1 to 4.
    void Close(size_t at) {
        const uint32_t n = uint32_t(bytes.size() - at);
        for (int i = 0; i < 4; ++i) bytes[at - 4 + i] = uint8_t(n >> (8 * i));
    }
};

// Fields are written column by column: one value for every layer, then the next field. The model
// lists of all layers follow back to back and can be split only by the counts written before them.
inline void ZtDefBody(ZtWriter* w, const ZtDef& d) {
    uint32_t m = 0;
    for (const ZtLayer& l : d.layers) m += uint32_t(l.choice.size());
    w->U32(uint32_t(d.layers.size()));
    // The delta lets a test write a false total: with three models and -1 the chunk claims two,
    // while the lists below still hold three.
    w->U32(uint32_t(int32_t(m) + d.modelCountDelta));
    for (const ZtLayer& l : d.layers) w->U32(l.fadeKind);
    for (const ZtLayer& l : d.layers) w->F32(l.placement);
    for (const ZtLayer& l : d.layers) w->F32(l.clearance);
    for (const ZtLayer& l : d.layers) w->F32(l.density);
    for (const ZtLayer& l : d.layers) w->F32(l.variance);
    for (const ZtLayer& l : d.layers) w->U8(l.noise);
    for (const ZtLayer& l : d.layers) w->U32(uint32_t(l.choice.size()));
    for (const ZtLayer& l : d.layers)
        for (float c : l.choice) w->F32(c);
    for (const ZtLayer& l : d.layers)
        for (uint32_t f : l.flags) w->U32(f);
}

inline void ZtTextures(ZtWriter* w, const std::vector<ZtTexture>& t) {
    const size_t at = w->Open(ZnTagTextureSizes);
    w->U8(uint32_t(t.size()));
    for (const ZtTexture& x : t) w->U32(x.index);
    // Two 4-bit codes share a byte, the first in the low half. Codes 6, 5, 4 give 0x56 and 0x04,
    // the odd last one leaving the high half 0. A code above 15 would spill into its neighbour.
    for (size_t i = 0; i < t.size(); i += 2) w->U8(t[i].code | (i + 1 < t.size() ? t[i + 1].code << 4 : 0));
    w->Close(at);
}

inline std::vector<uint8_t> ZtStripped(const std::vector<ZtDef>& defs, const std::vector<ZtTexture>& tex,
                                       const std::vector<ZtZone>& zones) {
    ZtWriter w;
    w.U32(ZnChunkMagic);
    w.U8(ZnChunkVersion);
    w.U8(ZnTagDefs);
    // This stands where the other form has the block's length, and the zones block below has 0
    // there. A reader of this form therefore cannot use these lengths to skip or bound a block.
    w.U32(0xDEADBEEF);
    w.U32(uint32_t(defs.size()));
    for (const ZtDef& d : defs) {
        w.U32(d.id);
        // Names are stored inside the definition here, as 16-bit units ended by a 0. The other
        // form leaves them out.
        for (wchar_t c : d.name) w.U16(c);
        w.U16(0);
        ZtDefBody(&w, d);
    }
    ZtTextures(&w, tex);
    w.U8(ZnTagZones);
    w.U32(0);
    w.U32(uint32_t(zones.size()));
    for (const ZtZone& z : zones) {
        w.U32(z.defId);
        w.U8(z.seed);
        w.U16(z.altCode);
        w.U32(uint32_t(z.verts.size()));
        for (const Vector2& v : z.verts) w.F32(v.x), w.F32(v.y);
    }
    w.U8(ZnTagEnd);
    w.U32(0);
    return w.bytes;
}

// Differs from the stripped form in a four-byte version, true block lengths, a float altitude and
// a masks block. The masks are copied as given, so the caller has to make each zone's `mask` fit
// them.
inline std::vector<uint8_t> ZtBloated(const std::vector<ZtDef>& defs, const std::vector<ZtTexture>& tex,
                                      const std::vector<ZtZone>& zones, const std::vector<uint8_t>& masks) {
    ZtWriter w;
    w.U32(ZnChunkMagic);
    w.U32(ZnChunkVersion);
    size_t at = w.Open(ZnTagDefs);
    w.U32(uint32_t(defs.size()));
    for (const ZtDef& d : defs) {
        w.U32(d.id);
        ZtDefBody(&w, d);
    }
    w.Close(at);
    ZtTextures(&w, tex);
    at = w.Open(ZnTagZones);
    w.U32(uint32_t(zones.size()));
    for (const ZtZone& z : zones) {
        w.U32(z.defId);
        w.U8(z.seed);
        w.F32(z.altitude);
        w.U32(uint32_t(z.verts.size()));
        for (const Vector2& v : z.verts) w.F32(v.x), w.F32(v.y);
        w.U32(z.mask.offset);
        w.U32(uint32_t(z.mask.x0)), w.U32(uint32_t(z.mask.y0)), w.U32(uint32_t(z.mask.x1)), w.U32(uint32_t(z.mask.y1));
    }
    w.Close(at);
    at = w.Open(ZnTagMasks);
    w.bytes.insert(w.bytes.end(), masks.begin(), masks.end());
    w.Close(at);
    w.U8(ZnTagEnd);
    w.U32(0);
    return w.bytes;
}

// The dependency list of the definitions' model names (each name with its 0, then an empty one).
inline std::wstring ZtDeps(const std::vector<ZtDef>& defs) {
    std::wstring s;
    for (const ZtDef& d : defs)
        for (const ZtLayer& l : d.layers)
            for (const std::wstring& n : l.names) s += n, s.push_back(0);
    s.push_back(0);
    return s;
}

// Gives every model an equal share through cumulative values: three names get 1/3, 2/3 and 1. Each
// model's flags are its index, so a test can tell which entry it reads back.
inline ZtLayer ZtMakeLayer(float placement, std::vector<std::wstring> names, uint32_t fadeKind = 0) {
    ZtLayer l;
    l.placement = placement;
    l.fadeKind = fadeKind;
    for (size_t i = 0; i < names.size(); ++i) {
        l.choice.push_back(float(i + 1) / float(names.size()));
        l.flags.push_back(uint32_t(i));
    }
    l.names = std::move(names);
    return l;
}

// Winding number of p around the polygon (nonzero: inside).
inline int ZtWinding(const std::vector<Vector2>& poly, const Vector2& p) {
    int wn = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const Vector2 a = poly[i], b = poly[(i + 1) % poly.size()];
        const double cross = double(b.x - a.x) * (p.y - a.y) - double(p.x - a.x) * (b.y - a.y);
        // The half-open test on y counts a vertex level with p for one of its two edges only, and
        // horizontal edges for none. A point inside a clockwise square gives -1, so callers test
        // for nonzero and not for a positive number.
        if (a.y <= p.y) {
            if (b.y > p.y && cross > 0) ++wn;
        } else if (b.y <= p.y && cross < 0) {
            --wn;
        }
    }
    return wn;
}

inline double ZtEdgeDistSq(const std::vector<Vector2>& poly, const Vector2& p) {
    double best = 1e300;
    for (size_t i = 0; i < poly.size(); ++i) {
        const Vector2 a = poly[i], b = poly[(i + 1) % poly.size()];
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
        const double len2 = dx * dx + dy * dy;
        // Projects p onto the edge's line and clamps to the ends below. An edge of length 0 uses
        // its start point, which avoids a division by zero.
        double t = len2 > 0 ? ((p.x - double(a.x)) * dx + (p.y - double(a.y)) * dy) / len2 : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
        const double d = ex * ex + ey * ey;
        best = d < best ? d : best;
    }
    return best;
}

// 1 when the segments ab and cd cross (proper or touching).
inline bool ZtSegmentsMeet(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d) {
    auto orient = [](const Vector2& p, const Vector2& q, const Vector2& r) {
        const double v = double(q.x - p.x) * (r.y - p.y) - double(q.y - p.y) * (r.x - p.x);
        return v > 0 ? 1 : v < 0 ? -1 : 0;
    };
    const int o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
    // The segments meet when each has its ends on different sides of the other or touching it. Two
    // segments on one line are reported as not meeting, even where they overlap.
    return o1 * o2 <= 0 && o3 * o4 <= 0 && !(o1 == 0 && o2 == 0);
}
