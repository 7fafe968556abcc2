// AvStatusFlags: the bits of a character's status word, as the game server reports it. The
// agent view's character records and the character client's agent records keep the same word
// and read the same bits. No code, no state.
#pragma once

#include <cstdint>

enum CharStatusFlags : uint32_t {
    kCharStatusEffect3 = 0x4,
    kCharStatusSlowed = 0x8,
    kCharStatusDead = 0x10,
    kCharStatusEffectModel = 0x200,
    kCharStatusPosing = 0x1000,
    kCharStatusIdle1 = 0x2000,
    kCharStatusIdle0 = 0x4000,
    kCharStatusSheathed = 0x8000,
    kCharStatusOverride = 0x7FFF0000,
    // The bits whose changes the interface is told of.
    kCharStatusNotifyMask = 0x80008892,
};
