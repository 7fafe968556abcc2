// GmView: see GmView.h.
#include "Ui/Game/GmView.h"

#include "Ed/EdError.h"

namespace {

const char kSource[] = "GmView";

GmViewLinks s_links{};
GmViewState s_state{};
FrameId s_view = 0;

} // namespace

const GmViewLinks& GmViewL() { return s_links; }

intptr_t GmViewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return FrameDefaultProc(msg, wparam, lparam);
}

FrameId GmViewGet() { return s_view; }
GmViewState& GmViewStateGet() { return s_state; }

uint32_t GmViewChildId(uint32_t base, uint32_t offset) {
    ED_ASSERT(offset < kGmViewRangeSize && base + offset >= base, kSource, 100);
    return base + offset;
}

void GmViewSetHidden(uint32_t, uint32_t, GmHideReason, uint32_t) {}
uint32_t GmViewIsHidden(uint32_t) { return 0; }
uint32_t GmViewLabelMask() { return 0; }
uint32_t GmViewLabelMask2() { return 0; }
void GmViewApplyLabelMasks() {}
void GmViewApplyProjection(FrameId) {}
