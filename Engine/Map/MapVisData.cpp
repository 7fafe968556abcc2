// MapVisData: the VisData chunk (row 20): the header, the checked block data and the
// lowering of a block's cell tops.
#include "Engine/Map/MapVis.h"

#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"

#include <cmath>

namespace {

// Checks a map's VisData chunk in full while it loads, copies its block data, and later applies
// one block's record to that block's cells. The data begins with a row-order table of 32-bit
// offsets, one per 3072-unit block, counted from the start of the block data; an offset leads to a
// base, a scale and a run of codes. Checking and applying share one decoder, so the lowering can
// ignore its result: a record that fails to decode has already made the load drop the chunk.
constexpr char kSource[] = "MapVisData";
constexpr uint32_t kNoRecord = 0xFFFFFFFFu;
constexpr uint32_t kCells = 256;

// Rounds up, so an extent of 3073 gives 2 blocks. An empty, negative, NaN or oversized extent
// gives 0, which means an empty table and makes MapVisDataApply return at once.
uint32_t BlockCount(float extent) {
    const float n = std::ceil(extent / 3072.0f);
    return n > 0 && n < 65536.0f ? uint32_t(n) : 0;
}

// Walks a record's codes from at; calls apply(cell, code) for every cell. Returns 1 when the
// codes cover exactly 256 cells inside the data.
template <typename Apply>
uint32_t WalkCodes(const uint8_t* data, uint32_t size, uint32_t at, Apply apply) {
    uint32_t cell = 0;
    int32_t previous = -1;
    while (cell < kCells) {
        if (at >= size) return 0;
        const uint8_t d = data[at++];
        apply(cell++, d);
        // A code equal to the one before it is followed by a count of further repeats: bytes 5, 5,
        // 3 fill five cells with 5. The count is read even when the pair ends on the last cell,
        // and must then be 0.
        if (int32_t(d) == previous) {
            if (at >= size) return 0;
            const uint32_t e = data[at++];
            if (cell + e > kCells) return 0;
            for (uint32_t k = 0; k < e; ++k) apply(cell++, d);
            // After a run the next byte starts afresh, so the same code may follow without
            // counting as a pair.
            previous = -1;
        } else {
            previous = d;
        }
    }
    return 1;
}

} // namespace

MapVisData* MapVisDataRead(const Rect& mapRect, uint32_t size, const uint8_t* data) {
    if (size < 16 || !data) {
        LogPrintfA(LogProblem, "VisData: chunk of %u bytes is too short", unsigned(size));
        return nullptr;
    }
    if (LeLoad32(data) != MapVisDataMagic || LeLoad32(data + 4) != 0) {
        LogPrintfA(LogProblem, "VisData: bad header (%#x, %u)", unsigned(LeLoad32(data)), unsigned(LeLoad32(data + 4)));
        return nullptr;
    }
    const float margin = MapLoadF32(data + 8);
    const uint32_t n = LeLoad32(data + 12);
    // size is at least 16 here, so the subtraction cannot wrap.
    if (n > size - 16) {
        LogPrintfA(LogProblem, "VisData: block data of %u bytes runs past the chunk's %u", unsigned(n), unsigned(size));
        return nullptr;
    }
    const uint8_t* blocks = data + 16;
    const uint32_t across = BlockCount(mapRect.right - mapRect.left);
    const uint32_t down = BlockCount(mapRect.bottom - mapRect.top);
    // Computed in 64 bits; once it fits in n, the 32-bit products in the loop below cannot
    // overflow either.
    const uint64_t tableBytes = uint64_t(across) * down * 4u;
    if (tableBytes > n) {
        LogPrintfA(LogProblem, "VisData: block table of %u x %u does not fit in %u bytes", unsigned(across),
                   unsigned(down), unsigned(n));
        return nullptr;
    }
    if (!(margin == margin) || std::isinf(margin)) {
        LogPrintfA(LogProblem, "VisData: margin is not a number");
        return nullptr;
    }
    for (uint32_t k = 0; k < across * down; ++k) {
        const uint32_t offset = LeLoad32(blocks + 4 * k);
        if (offset == kNoRecord) continue;
        // Comparing the offset with n first keeps n - offset from wrapping; the 8 bytes are the
        // base and scale.
        if (offset > n || n - offset < 8 || !WalkCodes(blocks, n, offset + 8, [](uint32_t, uint8_t) {})) {
            LogPrintfA(LogProblem, "VisData: record of block %u at %u is damaged", unsigned(k), unsigned(offset));
            return nullptr;
        }
    }
    auto* out = new MapVisData();
    out->across = across;
    out->down = down;
    out->margin = margin;
    out->blocks.SetStep(4096);
    out->blocks.Grow(n, n);
    for (uint32_t k = 0; k < n; ++k) out->blocks[k] = blocks[k];
    return out;
}

void MapVisDataFree(MapVisData* data) { delete data; }

void MapVisDataApply(const MapVisData* data, uint32_t blockColumn, uint32_t blockRow, float* cells) {
    ED_ASSERT(data != nullptr && cells != nullptr, kSource, 100);
    if (blockColumn >= data->across || blockRow >= data->down) return;
    const uint8_t* blocks = data->blocks.Data();
    const uint32_t n = data->blocks.Count();
    const uint32_t offset = LeLoad32(blocks + 4 * (blockColumn + data->across * blockRow));
    if (offset == kNoRecord) return;
    const float base = MapLoadF32(blocks + offset), scale = MapLoadF32(blocks + offset + 4);
    WalkCodes(blocks, n, offset + 8, [&](uint32_t cell, uint8_t d) {
        // Code 0 leaves the cell alone. With base -500 and scale 2, code 10 gives -480, which
        // replaces a top of -100 but not one of -600.
        if (d == 0) return;
        const float value = float(d) * scale + base;
        if (value < cells[2 * cell]) cells[2 * cell] = value;
    });
}

void MapVisDataCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord*) {}

uint32_t MapVisDataLoad(uint32_t encoding, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                        const wchar_t*, MsProgress*, MapRecord* record) {
    ED_ASSERT(record != nullptr && record->visData == nullptr, kSource, 120);
    ED_ASSERT(encoding == MapEncodingBloated, kSource, 121);
    MapVisData* vis = data ? MapVisDataRead(record->params.rect, size, data) : nullptr;
    if (vis) {
        record->visData = vis;
        MapVisSetMargin(vis->margin);
    }
    return 1;
}

void MapVisDataDestroy(uint32_t, MapRecord* record) {
    if (!record) return;
    MapVisDataFree(static_cast<MapVisData*>(record->visData));
    record->visData = nullptr;
}
