// The bloat of a Stripped Props chunk into its Bloated form, with the props' pathing shapes.
#include "Engine/Map/PrApi.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Services/MsChunk.h"

#include <cmath>
#include <cstring>

namespace {

// Turns a Stripped props chunk into its Bloated form by running a fixed table of handlers over one
// input cursor and one output array. A handler checks its input, appends what it produces and
// returns 0 to refuse the chunk. BloatState carries what later steps need: the prop count that
// bounds the indices in the keys and textures, and three pathing arrays. The props step fills
// those arrays and the next three steps write them out without reading any input, so the order of
// the table matters.
const char kSource[] = "Props";

struct BloatState {
    const wchar_t* deps;
    MsProgress* progress;
    uint32_t propCount = 0;
    Array<PropPathVertex> vertices;
    Array<uint16_t> planes;
    Array<PropPoint2> links;
};

BloatState* StateOf(MsSectionContext* c) {
    return static_cast<BloatState*>(c->state);
}

// Unsigned, so the result only means something while the cursor has not passed the end. The
// handlers keep that true by comparing it with the size they need before they advance.
uint32_t Left(const MsSectionContext* c) {
    return uint32_t(c->end - c->cursor);
}

void Put(Array<uint8_t>* out, const void* data, uint32_t n) {
    MsChunkAppend(out, data, n);
}

uint32_t BloatHeader(MsSectionContext* c, uint32_t) {
    if (Left(c) < 5) return 0;
    uint32_t magic;
    std::memcpy(&magic, c->cursor, 4);
    const uint8_t version = c->cursor[4];
    if (magic != PropsMagic || (version != PropsVersion && version != PropsVersionAlso)) return 0;
    c->cursor += 5;
    Put(c->out, &magic, 4);
    // The output is stamped PropsVersion even when the input carried PropsVersionAlso, so one
    // version comes out of the bloat.
    Put(c->out, &PropsVersion, 1);
    return 1;
}

uint32_t BloatProps(MsSectionContext* c, uint32_t) {
    BloatState* s = StateOf(c);
    if (!MsChunkRead(MsEncodingStripped, &c->cursor, c->end, PropsSectionProps)) return 0;
    uint32_t lengthPos = 0;
    // The section's size is not known yet, so 0 is passed and lengthPos is kept for MsChunkEnd
    // once the content has been written.
    MsChunkWrite(MsEncodingBloated, PropsSectionProps, 0, &lengthPos, c->out);
    if (Left(c) < 2) return 0;
    uint16_t count;
    std::memcpy(&count, c->cursor, 2);
    c->cursor += 2;
    Put(c->out, &count, 2);
    s->propCount = count;
    // With no props the builder is not run and the pathing arrays stay empty, so the next three
    // steps each write a section with a count of 0.
    if (count == 0) {
        MsChunkEnd(MsEncodingBloated, lengthPos, c->out);
        return 1;
    }
    // Kept as an offset, not a pointer, because the appends below may move the array.
    const uint32_t first = c->out->Count();
    c->out->Reallocate(first + 48u * count, first);
    for (uint32_t i = 0; i < count; ++i) {
        if (Left(c) < sizeof(PropRecordStripped)) return 0;
        PropRecordStripped in;
        std::memcpy(&in, c->cursor, sizeof in);
        c->cursor += sizeof in;
        PropRecord r{};
        r.model = in.model;
        std::memcpy(r.position, in.position, sizeof r.position);
        Vector3 forward, up;
        Props::DecodeOrientation(in.angleA, in.angleB, in.angleC, &forward, &up);
        r.up[0] = up.x, r.up[1] = up.y, r.up[2] = up.z;
        r.forward[0] = forward.x, r.forward[1] = forward.y, r.forward[2] = forward.z;
        r.scale = Props::DecodeScale(in.scale);
        // The stripped record has no radius. CreateProp reads 0 as unknown and falls back to the
        // model's radius.
        r.radius = 0.0f;
        r.flags = in.flags;
        r.blockers = in.blockers;
        Put(c->out, &r, sizeof r);
        if (in.blockers) {
            // A blocker point takes 4 bytes here, two int16 offsets, and 8 bytes in the output,
            // two floats.
            if (Left(c) < 4u * in.blockers) return 0;
            for (uint32_t k = 0; k < in.blockers; ++k) {
                int16_t d[2];
                std::memcpy(d, c->cursor, 4);
                c->cursor += 4;
                // Offsets are relative to the prop's x and y: a prop at (1000, 2000) with the
                // offset (-50, 30) gives the point (950, 2030).
                const float p[2] = {float(d[0]) + in.position[0], float(d[1]) + in.position[1]};
                Put(c->out, p, 8);
            }
        }
    }
    // The pathing builder runs over the records just written (it fills their radius fields).
    const uint32_t recordsSize = c->out->Count() - first;
    IProps::PropPathBuilder builder;
    Array<Vector3> edges;
    // The records vary in length because of their blocker points, so the builder gets the byte
    // size as well as the count. The data pointer is taken only now, after the last append of this
    // section's records.
    if (!builder.Run(count, recordsSize, c->out->Data() + first, s->deps, s->progress, &s->vertices, &s->planes,
                     &edges))
        return 0;
    // The builder hands back three components per edge point; the links section stores only x and
    // y.
    for (uint32_t i = 0; i < edges.Count(); ++i) s->links.Add(PropPoint2{edges[i].x, edges[i].y});
    MsChunkEnd(MsEncodingBloated, lengthPos, c->out);
    return 1;
}

// Writes a u32 element count followed by the raw elements, the layout ReadArray expects. An empty
// array still gets its section, because the import requires the tag.
template <class T>
void WriteArray(MsSectionContext* c, uint32_t tag, const Array<T>& a) {
    uint32_t lengthPos = 0;
    MsChunkWrite(MsEncodingBloated, tag, 0, &lengthPos, c->out);
    const uint32_t count = a.Count();
    Put(c->out, &count, 4);
    if (count) Put(c->out, a.Data(), uint32_t(count * sizeof(T)));
    MsChunkEnd(MsEncodingBloated, lengthPos, c->out);
}

uint32_t BloatVertices(MsSectionContext* c, uint32_t) {
    WriteArray(c, PropsSectionVertices, StateOf(c)->vertices);
    return 1;
}

uint32_t BloatPlanes(MsSectionContext* c, uint32_t) {
    WriteArray(c, PropsSectionPlanes, StateOf(c)->planes);
    return 1;
}

uint32_t BloatLinks(MsSectionContext* c, uint32_t) {
    WriteArray(c, PropsSectionLinks, StateOf(c)->links);
    return 1;
}

// Pairs of u16 whose field at offset (0 or 2) is a prop index: all must name a prop.
uint32_t PropIndicesValid(const uint8_t* pairs, uint32_t count, uint32_t offset, uint32_t props, const char* what) {
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t index;
        std::memcpy(&index, pairs + 4u * i + offset, 2);
        // Valid indices run from 0 to props - 1, so in a chunk without props a single entry is
        // enough to refuse it.
        if (index >= props) {
            LogPrintfA(LogProblem, "Props: %s entry names prop %u of %u", what, unsigned(index), unsigned(props));
            return 0;
        }
    }
    return 1;
}

uint32_t BloatKeys(MsSectionContext* c, uint32_t) {
    if (!MsChunkRead(MsEncodingStripped, &c->cursor, c->end, PropsSectionKeys)) return 0;
    uint32_t lengthPos = 0;
    MsChunkWrite(MsEncodingBloated, PropsSectionKeys, 0, &lengthPos, c->out);
    if (Left(c) < 2) return 0;
    uint16_t count;
    std::memcpy(&count, c->cursor, 2);
    // The count has been read but not yet stepped over, hence the 2 taken off. A count of 3 needs
    // 12 more bytes.
    if (Left(c) - 2 < 4u * count) return 0;
    // An entry is a key followed by a prop index, so the index sits at offset 2. In the textures
    // section it comes first, at offset 0.
    if (!PropIndicesValid(c->cursor + 2, count, 2, StateOf(c)->propCount, "key")) return 0;
    Put(c->out, c->cursor, 2 + 4u * count);
    c->cursor += 2 + 4u * count;
    MsChunkEnd(MsEncodingBloated, lengthPos, c->out);
    return 1;
}

// The section is optional. When the next tag is a different one, the cursor stays put so that
// BloatEnd can check that tag itself.
uint32_t BloatTextures(MsSectionContext* c, uint32_t) {
    if (c->cursor >= c->end || *c->cursor != PropsSectionTextures) return 1;
    ++c->cursor;
    // The content starts with a byte that must be 0, then a u16 count at an odd offset, which is
    // why it is copied out with memcpy.
    if (Left(c) < 3 || *c->cursor != 0) return 0;
    uint16_t count;
    std::memcpy(&count, c->cursor + 1, 2);
    if (Left(c) - 3 < 4u * count) return 0;
    if (!PropIndicesValid(c->cursor + 3, count, 0, StateOf(c)->propCount, "replacement texture")) return 0;
    uint32_t lengthPos = 0;
    MsChunkWrite(MsEncodingBloated, PropsSectionTextures, 0, &lengthPos, c->out);
    Put(c->out, c->cursor, 3 + 4u * count);
    c->cursor += 3 + 4u * count;
    MsChunkEnd(MsEncodingBloated, lengthPos, c->out);
    return 1;
}

uint32_t BloatEnd(MsSectionContext* c, uint32_t) {
    if (!MsChunkRead(MsEncodingStripped, &c->cursor, c->end, PropsSectionEnd)) return 0;
    MsChunkWrite(MsEncodingBloated, PropsSectionEnd, 0, nullptr, c->out);
    return 1;
}

const MsSectionHandler kSteps[] = {&BloatHeader, &BloatProps,    &BloatVertices, &BloatPlanes,
                                   &BloatLinks,  &BloatKeys,     &BloatTextures, &BloatEnd};

} // namespace

// The 256 codes divide a full turn evenly: 64 is a quarter turn, about 1.5708, and 255 stops one
// step short of the full circle, so no two codes mean the same angle.
float Props::DecodeAngle(uint8_t code) {
    return float(code) * 6.2831855f / 256.0f;
}

// Maps 0 to 0.0078125 and 255 to about 1.9922, so a decoded scale is never zero. Code 128 gives
// 1.00390625, not exactly 1.
float Props::DecodeScale(uint8_t code) {
    return float(code) * (2.0f - 0.0078125f) / 256.0f + 0.0078125f;
}

// The two vectors come out with unit length and at right angles, up to rounding. Codes 0, 0, 0
// give forward (0, 1, 0) and up (0, 0, -1): up points towards negative z.
void Props::DecodeOrientation(uint8_t a, uint8_t b, uint8_t c, Vector3* forward, Vector3* up) {
    const float A = DecodeAngle(a), B = DecodeAngle(b), C = DecodeAngle(c);
    const float sA = std::sin(A), cA = std::cos(A), sB = std::sin(B), cB = std::cos(B), sC = std::sin(C),
                cC = std::cos(C);
    *forward = {sC * cB - sA * sB * cC, cA * cC, -sB * sC - sA * cB * cC};
    *up = {-cA * sB, -sA, -cA * cB};
}

// Needs non-null, non-empty data and an output array. The handlers append as they go and nothing
// here truncates the array, so after a 0 return it may hold the sections written before the
// refusal.
uint32_t Props::Bloat(const uint8_t* data, uint32_t size, const wchar_t* deps, MsProgress* progress,
                      Array<uint8_t>* out) {
    ED_ASSERT(data != nullptr && size != 0 && out != nullptr, kSource, 300);
    BloatState state;
    state.deps = deps;
    state.progress = progress;
    state.vertices.SetStep(10);
    state.planes.SetStep(128);
    state.links.SetStep(32);
    MsSectionContext c{&state, data, data + size, MsEncodingStripped, MsEncodingBloated, out};
    return MsRunSections(&c, kSteps, sizeof kSteps / sizeof kSteps[0]);
}
