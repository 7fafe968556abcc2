// The shared base of the skill image effects (GmCtlSkImageEffect.h): per-frame records bound to
// the instance word, class-wide image lists, the time step of the tick messages and the read-back
// message.
#pragma once

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/Skill/GmCtlSkImageEffect.h"

#include <new>

inline constexpr uint32_t kGmCtlSkMsgRead = kUiPrivateMsgBase + 0x2150;

// A record R (first field the frame) made on message 9: a second one is a programming error.
template <class R>
R* SkEffectAttach(const FrameMsg* msg, const char* source) {
    ED_ASSERT(msg->instance != nullptr && *msg->instance == 0, source, 10);
    R* r = new (MemAlloc(sizeof(R), 0, source, __LINE__)) R();
    r->frame = msg->frame;
    *msg->instance = reinterpret_cast<uintptr_t>(r);
    return r;
}

template <class R>
R* SkEffectRecord(const FrameMsg* msg, const char* source) {
    ED_ASSERT(msg->instance != nullptr && *msg->instance != 0, source, 11);
    return msg->instance ? reinterpret_cast<R*>(*msg->instance) : nullptr;
}

template <class R>
void SkEffectDetach(const FrameMsg* msg) {
    if (!msg->instance || !*msg->instance) return;
    R* r = reinterpret_cast<R*>(*msg->instance);
    r->~R();
    MemFree(r);
    *msg->instance = 0;
}

// An image list of the frame toolkit loaded from a texture file: format words, cell and page
// sizes, cell count.
struct SkListDef {
    uint32_t file;
    uint32_t format, operation, flags;
    uint32_t cellW, cellH, pageW, pageH;
    uint32_t cells;
};

void SkEffectListLoad(HFrameImageList* slot, const SkListDef& def, const char* source);
void SkEffectListClose(HFrameImageList* slot, const char* source);

// The seconds of a time-tick (61) or render-begin (67) message: its first float.
inline float SkEffectStep(intptr_t wparam) {
    const auto* f = reinterpret_cast<const float*>(wparam);
    return f ? f[0] : 0.0f;
}

// Answers the read-back message.
inline intptr_t SkEffectAnswer(intptr_t lparam, const GmCtlSkEffectState& state) {
    if (auto* out = reinterpret_cast<GmCtlSkEffectState*>(lparam)) *out = state;
    return 1;
}
