// The Sight chunk's loader: copies the three sections and checks every reference between
// them, so that the query never reads outside a section and every walk ends.
#include "Engine/Map/StApi.h"

#include "Base/rtl/Log.h"
#include "Engine/Services/MsChunk.h"

#include <cstddef>

namespace {

const char kSource[] = "StDataImport";

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t ReadSection(const uint8_t** cursor, const uint8_t* end, uint32_t tag, Array<uint8_t>* out) {
    uint32_t length = 0;
    if (!MsChunkRead(MsEncodingBloated, cursor, end, tag, &length)) return 0;
    MsChunkAppend(out, *cursor, length);
    *cursor += length;
    return 1;
}

// Hull sets and hulls lie inside the hull block.
uint32_t CheckHullSet(const Array<uint8_t>& hulls, uint32_t offset) {
    const uint32_t size = hulls.Count();
    if (offset > size || size - offset < 4) return 0;
    const uint8_t* base = hulls.Data();
    const uint32_t count = ReadU32(base + offset);
    if (count > (size - offset - 4) / 4) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t hull = ReadU32(base + offset + 4 + 4 * i);
        if (hull > size || size - hull < 8) return 0;
        const uint32_t planes = ReadU32(base + hull + 4);
        if (planes > (size - hull - 8) / 16) return 0;
    }
    return 1;
}

// Every node reachable from the root lies inside the block, lists valid occluders and has its
// children past itself; each node is reached once (the block is a tree).
uint32_t CheckNodes(const Array<uint8_t>& nodes, uint32_t occluderCount) {
    const uint32_t size = nodes.Count();
    if (size == 0) return 1;
    Array<uint8_t> seen;
    seen.Extend(size, true);
    Array<uint32_t> stack;
    stack.Add(0);
    const uint8_t* base = nodes.Data();
    while (stack.Count()) {
        const uint32_t at = stack.Last();
        stack.Truncate(stack.Count() - 1);
        if (at > size || size - at < SightNodeHeaderSize || seen[at]) return 0;
        seen[at] = 1;
        const uint32_t count = ReadU32(base + at + 12);
        if (count > (size - at - SightNodeHeaderSize) / 4) return 0;
        for (uint32_t i = 0; i < count; ++i)
            if (ReadU32(base + at + SightNodeHeaderSize + 4 * i) >= occluderCount) return 0;
        for (uint32_t c = 0; c < 2; ++c) {
            const uint32_t child = ReadU32(base + at + 4 * c);
            if (child == 0) continue;
            if (child <= at) return 0;
            stack.Add(child);
        }
    }
    return 1;
}

} // namespace

SightRecord* SightLoad(const uint32_t identity[4], const Rect& rect, const uint8_t* bytes, uint32_t size) {
    if (!bytes || size < 8 || ReadU32(bytes) != SightMagic || ReadU32(bytes + 4) != SightVersion) {
        LogReport(LogProblem, kSource, __LINE__, "Sight chunk refused: wrong magic or version");
        return nullptr;
    }
    SightRecord* sight = SightCreate(identity, rect);
    SightData* data = sight->data;
    const uint8_t* cursor = bytes + 8;
    const uint8_t* end = bytes + size;
    uint32_t endLength = 1;
    bool ok = ReadSection(&cursor, end, 0, &data->nodes) && ReadSection(&cursor, end, 1, &data->occluders) &&
              ReadSection(&cursor, end, 2, &data->hulls) &&
              MsChunkRead(MsEncodingBloated, &cursor, end, MsTagEndOfRun, &endLength);
    ok = ok && data->occluders.Count() % SightOccluderSize == 0;
    const uint32_t count = ok ? data->occluders.Count() / SightOccluderSize : 0;
    for (uint32_t i = 0; ok && i < count; ++i)
        ok = CheckHullSet(data->hulls, ReadU32(data->occluders.Data() + i * SightOccluderSize)) != 0;
    ok = ok && CheckNodes(data->nodes, count);
    if (!ok) {
        LogReport(LogProblem, kSource, __LINE__, "Sight chunk refused: a section is truncated or inconsistent");
        SightDestroy(sight);
        return nullptr;
    }
    uint32_t keyed = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (int32_t(ReadU32(data->occluders.Data() + i * SightOccluderSize + 52)) != -1) ++keyed;
    data->keyEntries.reset(new SightKeyEntry[keyed ? keyed : 1]);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t key = int32_t(ReadU32(data->occluders.Data() + i * SightOccluderSize + 52));
        if (key == -1) continue;
        SightKeyEntry& e = data->keyEntries[data->keyCount++];
        e.key = key;
        e.index = i;
        data->keys.Add(&e, SightKeyTraits::HashOf(key));
    }
    sight->stamps.Extend(count, true);
    sight->states.Extend(count, true);
    return sight;
}
