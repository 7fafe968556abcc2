// CtlInstance: the standard layout handlers and the plain-object helper.
#include "Engine/Controls/CtlInstance.h"

// Answers layout and size-query messages, either from the embedded layout of a CCtlInstance or
// from child 0 of a frame. CtlInstanceProc falls back on the two layout handlers when a class has
// none of its own, passing the message's wparam on as the argument.
void LayoutApplyRect(CCtlInstance* object, intptr_t argument) {
    const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
    ED_ASSERT(object != nullptr && rec != nullptr, CtlInstanceDetail::kSource, 200);
    object->m_layout.Apply(FrameRect{rec->x1, rec->y1, rec->x2, rec->y2});
}

void LayoutAnswerSizeQuery(CCtlInstance* object, intptr_t argument) {
    auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
    ED_ASSERT(object != nullptr && q != nullptr && q->answer != nullptr, CtlInstanceDetail::kSource, 210);
    const FrameSize size = object->m_layout.Measure(FrameSize{q->availableWidth, q->availableHeight});
    // One side other than 0 is enough to write both. A layout without nodes measures 0 by 0, so
    // the answer FrameDefaultProc left in CtlInstanceProc survives.
    if (size.w != 0.0f || size.h != 0.0f) *q->answer = size;
}

void AnswerSizeOfChild0(const FrameMsg* msg, intptr_t argument) {
    auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
    ED_ASSERT(msg != nullptr && q != nullptr && q->answer != nullptr, CtlInstanceDetail::kSource, 230);
    if (!msg || !q || !q->answer) return;
    if (const FrameId child = FrameGetChild(msg->frame, 0))
        *q->answer = FrameCalcSize(child, FrameSize{q->availableWidth, q->availableHeight});
}

void FramePlaceChildZero(const FrameMsg* msg, intptr_t argument) {
    const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
    ED_ASSERT(msg != nullptr && rec != nullptr, CtlInstanceDetail::kSource, 235);
    if (!msg || !rec) return;
    if (const FrameId child = FrameGetChild(msg->frame, 0))
        FrameSetRect(child, FramePoint{0.0f, 0.0f}, FrameSize{rec->clientWidth, rec->clientHeight});
}

void AnswerSize23(intptr_t argument) {
    auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
    ED_ASSERT(q != nullptr && q->answer != nullptr, CtlInstanceDetail::kSource, 240);
    if (q && q->answer) *q->answer = FrameSize{23.0f, 23.0f};
}

void FrameInstanceFree(const FrameMsg* msg) {
    ED_ASSERT(msg->instance != nullptr, CtlInstanceDetail::kSource, 220);
    if (!msg->instance) return;
    // Suits only objects that need no destructor; one that owns anything has to go through
    // FrameInstanceDelete.
    MemFree(reinterpret_cast<void*>(*msg->instance));
    *msg->instance = 0;
}
