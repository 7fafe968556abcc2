// UiChLayout: see UiChLayout.h.
#include "Ui/Char/UiChLayout.h"

#include <algorithm>

namespace {

// Stacks a dialog's children down from the top edge and puts a button row at the bottom right.
// Both functions have one path for placing and one for measuring, chosen by whether extent is
// null, so a dialog can run the same calls for its layout and its size query. When placing, each
// call shrinks r, so the order of calls is the order on screen.
constexpr uint32_t kRowFlags = 0x89;

} // namespace

void UiChStackChild(FrameId dialog, uint32_t childId, uint32_t flags, FrameRect* r, FrameSize* extent, float gap,
                    float exactWidth) {
    const FrameId child = FrameGetChild(dialog, childId);
    if (!child) return;
    FramePlaceLimits limits{0, 0, 0, 0, 0, 0, 0};
    if (exactWidth > 0.0f) {
        limits.flags = 0x1;
        limits.width = exactWidth;
    }
    if (extent) {
        FrameSize piece{0, 0};
        FramePlaceStack(child, flags, r, &piece, &limits);
        extent->w = std::max(extent->w, piece.w);
        extent->h += piece.h;
        FrameRectInsetTrack(kFrameAlignUpper, r, gap, extent);
    } else {
        FramePlace(child, flags, r, &limits);
        FrameRectInset(kFrameAlignUpper, r, gap);
    }
}

float UiChButtonRow(FrameId dialog, const uint32_t* ids, uint32_t count, float minWidth, FrameRect* r,
                    FrameSize* extent) {
    // The buttons use up a copy, so r loses the tallest height once rather than once per button.
    // When measuring, r is not moved, so the row has to be measured last.
    FrameRect row = *r;
    FrameSize size{0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        const FrameId button = FrameGetChild(dialog, ids[i]);
        if (!button) continue;
        FramePlaceLimits limits{0x4, minWidth, 0, 0, 0, 0, 0};
        if (extent) {
            FramePlaceStack(button, kRowFlags, &row, &size, &limits);
        } else {
            FramePlace(button, kRowFlags, &row, &limits);
            size.h = std::max(size.h, limits.resultHeight);
        }
    }
    if (extent) {
        extent->w = std::max(extent->w, size.w);
        extent->h += size.h;
    } else {
        FrameRectInset(kFrameAlignLower, r, size.h);
    }
    return size.h;
}
