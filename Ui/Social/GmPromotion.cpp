// GmPromotion: see GmPromotion.h.
#include "Ui/Social/GmPromotion.h"

#include "Ed/EdError.h"

#include <algorithm>

namespace {

// Fills the promotion window's record once, at creation, by copying the kind and value out of the
// caller's record.
const char kSource[] = "GmPromotion";

} // namespace

void CGmPromotionFrame::OnCreate(intptr_t argument) {
    // The argument points to a pointer to the record; null at either level leaves m_record zeroed.
    const auto* record = argument ? *reinterpret_cast<const GmPromotionRecord* const*>(argument) : nullptr;
    ED_ASSERT(record != nullptr, kSource, 10);
    if (!record) return;
    ED_ASSERT(record->kind <= kGmPromotionKindLast, kSource, 11);
    m_record = GmPromotionRecord{std::min(record->kind, kGmPromotionKindLast), record->value};
}

intptr_t GmPromotionProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CGmPromotionFrame>(msg, wparam, lparam);
}
