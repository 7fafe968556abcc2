// GmChatFilter: see GmChatFilter.h.
#include "Ui/Game/GmChatFilter.h"

#include "Base/rtl/Char.h"
#include "Ed/EdError.h"

namespace {

constexpr const char* kSource = "GmChatFilter";

constexpr int kBlockControl = 0;
constexpr int kBlockIdeograph = 11;

struct TerritoryMasks {
    uint32_t script;
    uint32_t codeSet;
};

// Bit n of the script mask allows block n: 0x1E has bits 1 to 4 set, so block 3 passes and block
// 11 does not.
constexpr TerritoryMasks kTerritoryMasks[8] = {
    {0x1E, 0},     {0x17C76, 0x3},  {0x1E, 0},      {0x16A76, 0x10},
    {0x1E9FE, 0xC}, {0x16856, 0xC0}, {0x16856, 0xC0}, {0xFFFFFFFFu, 0xFFFFFFFFu},
};

// The last classified character and its block (-1 none); a run of one character is
// classified once.
struct BlockCache {
    uint32_t ch = 0xFFFFFFFFu;
    int block = -1;
};
thread_local BlockCache t_cache;

int BlockOf(uint32_t ch) {
    if (t_cache.ch != ch) {
        t_cache.block = CharScriptRange(ch);
        t_cache.ch = ch;
    }
    return t_cache.block;
}

} // namespace

uint32_t GmChatTextCharAllowed(uint32_t ch, uint32_t scriptMask, uint32_t codeSetMask, uint32_t* reason) {
    ED_ASSERT(reason, kSource, 100);
    int block = BlockOf(ch);
    // This test must come before the shift below, which a negative block would make undefined. It
    // also ignores the masks, so control characters are refused even for an unrestricted line.
    if (block < 0 || block == kBlockControl) {
        *reason = kGmChatReasonControl;
        return 0;
    }
    bool allowed = (scriptMask >> block) & 1;
    // Ideographs need a second match: one code-set bit shared with the mask is enough.
    if (allowed && block == kBlockIdeograph) allowed = (CharCjkFlags(ch) & codeSetMask) != 0;
    if (!allowed) {
        *reason = kGmChatReasonTerritory;
        return 0;
    }
    *reason = 0;
    return 1;
}

uint32_t GmChatTextFilter(wchar_t* out, const wchar_t* in, uint32_t capacity, int32_t territory, uint32_t unrestricted,
                          uint32_t* reasons) {
    ED_ASSERT(out && in && reasons && capacity != 0, kSource, 101);
    TerritoryMasks masks = kTerritoryMasks[territory >= 0 && territory < 8 ? territory : 0];
    if (unrestricted) masks = {0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t all = 0;
    uint32_t i = 0;
    for (; i < capacity; ++i) {
        wchar_t ch = in[i];
        if (ch == 0) {
            out[i] = 0;
            break;
        }
        uint32_t reason = 0;
        if (GmChatTextCharAllowed(static_cast<uint16_t>(ch), masks.script, masks.codeSet, &reason)) {
            out[i] = ch;
        } else {
            out[i] = kGmChatMark;
            all |= reason;
        }
    }
    // Reached when no terminator was found within the capacity. With capacity 4, "abc" ends at i =
    // 3 and is kept whole, while "abcd" runs to i = 4 and becomes "abc" with the cut reason.
    // Reasons of a character dropped here stay set.
    if (i == capacity) {
        // The terminator did not fit: the last character gives way to it.
        out[capacity - 1] = 0;
        all |= kGmChatReasonCut;
    }
    *reasons = all;
    return all ? kGmChatFilterRefused : 0;
}
