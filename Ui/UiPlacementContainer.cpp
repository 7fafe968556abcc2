// UiPlacementContainer: see UiPlacementContainer.h.
#include "Ui/UiPlacementContainer.h"

#include "Core/PrApi.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/UiPrefPlacement.h"

namespace {

// Turns a container's place in its parent into the place of its children. A rectangle change
// recomputes the anchor flags in the instance word and, if they differ, invalidates the layout;
// the layout message then positions the children from those flags. Children are created, destroyed
// and found through messages 70 to 72, two of which are wrapped by the helpers at the end.
constexpr const char* kSource = "UiPlacementContainer";

// Each child is measured against the whole client area and placed without regard to its siblings,
// so children with the same anchors overlap. With w 200 and a child 50 wide, x is 0 for bit 2, 150
// for bit 8 and 75 for neither.
void PlaceChildren(FrameId frame, uint32_t anchors, float w, float h) {
    for (FrameId child = FrameGetFirstChild(frame); child; child = FrameGetNextChild(child)) {
        const FrameSize size = FrameCalcSize(child, FrameSize{w, h});
        float x = w * 0.5f - size.w * 0.5f;
        if (anchors & 2) x = 0;
        else if (anchors & 8) x = w - size.w;
        float y = h * 0.5f - size.h * 0.5f;
        if (anchors & 4) y = 0;
        else if (anchors & 16) y = h - size.h;
        FrameSetRect(child, FramePoint{x, y}, size);
    }
}

} // namespace

intptr_t UiPlacementContainerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu); break;
    case kFrameMsgRectChanged: {
        const auto* r = reinterpret_cast<const FrameRectChangedRecord*>(wparam);
        if (!r || !msg->instance) break;
        const uint32_t anchors = UiPlacementAnchors(FramePoint{r->x, r->y}, FrameSize{r->width, r->height},
                                                    FrameSize{r->parentWidth, r->parentHeight}, 0);
        // Moving the container without changing its flags asks for no new layout here.
        if (anchors != *msg->instance) {
            *msg->instance = anchors;
            FrameInvalidateLayout(frame);
        }
        break;
    }
    case kFrameMsgLayout: {
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (l && msg->instance)
            PlaceChildren(frame, static_cast<uint32_t>(*msg->instance), l->clientWidth, l->clientHeight);
        return 0;
    }
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, q->availableHeight};
        return 0;
    }
    case 70: {
        const auto* rec = reinterpret_cast<const UiPlacementChildRecord*>(wparam);
        ED_ASSERT(rec != nullptr, kSource, 100);
        if (!rec) return 0;
        // The bits 0x300 are added to whatever style the caller gave.
        const FrameId child = FrameCreate(frame, rec->style | 0x300u, rec->childId, rec->proc, rec->argument, nullptr);
        if (auto* out = reinterpret_cast<FrameId*>(lparam)) *out = child;
        return 0;
    }
    case 71: {
        const FrameId child = FrameGetChild(frame, static_cast<uint32_t>(wparam));
        ED_ASSERT(child != 0, kSource, 101);
        if (child) FrameDestroy(child);
        return 0;
    }
    case 72: {
        auto* out = reinterpret_cast<FrameId*>(lparam);
        ED_ASSERT(out != nullptr, kSource, 102);
        if (out) *out = FrameGetChild(frame, static_cast<uint32_t>(wparam));
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

FrameId UiPlacementContainerAdd(FrameId frame, uint32_t style, uint32_t childId, FrameProc proc, intptr_t argument) {
    const UiPlacementChildRecord rec{style, childId, proc, argument};
    FrameId child = 0;
    // The record and the reply word live on this stack, so the message must be handled before
    // FrameSend returns. The result stays 0 when nothing answers.
    FrameSend(frame, 70, reinterpret_cast<intptr_t>(&rec), reinterpret_cast<intptr_t>(&child));
    return child;
}

FrameId UiPlacementContainerGetChild(FrameId frame, uint32_t childId) {
    FrameId child = 0;
    FrameSend(frame, 72, childId, reinterpret_cast<intptr_t>(&child));
    return child;
}
