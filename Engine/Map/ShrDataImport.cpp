// ShrDataImport: reading the Shore chunk into chains.
#include "Engine/Map/ShrApi.h"

#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapDeps.h"
#include "Engine/Services/MsChunk.h"

namespace {

// A bounded little-endian reader over the chunk.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    bool U32(uint32_t* v) {
        // Comparing the bytes left avoids forming a pointer past the end. A failed read moves
        // nothing and leaves the output as it was.
        if (end - at < 4) return false;
        *v = LeLoad32(at);
        at += 4;
        return true;
    }
    bool F32(float* v) {
        if (end - at < 4) return false;
        *v = MapLoadF32(at);
        at += 4;
        return true;
    }
};

// NaN fails the first test; infinity fails the second, because infinity minus itself is NaN.
bool Finite(float f) { return f == f && f - f == 0.0f; }

} // namespace

// Returns a shore that the caller owns, or null when any part of the data is refused; a partly
// read shore is never returned.
Shore* ShoreLoad(const Rect& mapRect, const uint8_t* data, uint32_t size, const wchar_t* deps) {
    if (!data || size == 0) return nullptr;
    Reader r{data, data + size};
    uint32_t magic = 0, version = 0, count = 0;
    if (!r.U32(&magic) || !r.U32(&version) || magic != ShoreMagic || version != ShoreVersion) return nullptr;
    if (!r.U32(&count)) return nullptr;
    // Each chain takes at least 32 bytes: a count past what the data can hold is damage.
    if (count > uint32_t(r.end - r.at) / 32) return nullptr;
    const uint32_t names = MapDepsCount(deps);
    Shore* shore = ShoreCreate(mapRect);
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        auto* chain = new ShoreChain();
        // Added before anything is read, so ShoreDestroy also frees a chain that fails halfway.
        shore->chains.Add(chain);
        chain->points.SetStep(64);
        uint32_t flags = 0, n = 0;
        ok = r.U32(&flags) && r.F32(&chain->level) && r.F32(&chain->opacity) && r.F32(&chain->rate) && r.U32(&n);
        if (!ok) break;
        chain->closed = flags & 1u;
        // The opacity test is written as a negated range so that NaN fails too; the strip later
        // converts opacity times 255 to an integer. A point takes 8 bytes, so 80 bytes left allow
        // at most 10 points.
        if (!(chain->opacity >= 0.0f && chain->opacity <= 1.0f) || !Finite(chain->level) || !Finite(chain->rate) ||
            n == 0 || n > uint32_t(r.end - r.at) / 8) {
            ok = false;
            break;
        }
        chain->points.Grow(n, n);
        for (uint32_t k = 0; k < n; ++k) {
            // The results can be ignored, as the check on n has already shown that all the points
            // fit.
            r.F32(&chain->points[k].x);
            r.F32(&chain->points[k].y);
            if (!Finite(chain->points[k].x) || !Finite(chain->points[k].y)) ok = false;
        }
        uint32_t texture = 0;
        if (!ok || !r.U32(&texture) || texture >= names) {
            ok = false;
            break;
        }
        // Starting from the first point is possible because n is at least 1 here.
        chain->box[0] = chain->box[2] = chain->points[0].x;
        chain->box[1] = chain->box[3] = chain->points[0].y;
        for (uint32_t k = 1; k < n; ++k) {
            const Vector2& p = chain->points[k];
            if (p.x < chain->box[0]) chain->box[0] = p.x;
            if (p.y < chain->box[1]) chain->box[1] = p.y;
            if (p.x > chain->box[2]) chain->box[2] = p.x;
            if (p.y > chain->box[3]) chain->box[3] = p.y;
        }
        wchar_t packed[kFilePackedNameSize];
        MapDepsPacked(deps, texture, packed);
        uint32_t k = 0;
        for (; packed[k]; ++k) chain->texture[k] = packed[k];
        chain->texture[k] = 0;
    }
    if (ok) {
        // The chains must be followed by the end tag, otherwise the whole shore is dropped.
        const uint8_t* cursor = r.at;
        ok = MsChunkRead(MsEncodingBloated, &cursor, r.end, MsTagEndOfRun) != 0;
    }
    if (!ok) {
        ShoreDestroy(shore);
        return nullptr;
    }
    return shore;
}
