// UiPrefPlacement: see UiPrefPlacement.h.
#include "Ui/UiPrefPlacement.h"

#include <cmath>

namespace {
// Placement bit -> frame bit, for placement bits 1 to 5.
constexpr uint32_t kFrameBitOf[6] = {0, kFramePlaceForm, kFramePlaceLeft, kFramePlaceTop, kFramePlaceRight,
                                     kFramePlaceBottom};
} // namespace

// The floats do not map in order: f[1] and f[3] change places, so p1 takes f[3] and p3 takes f[1].
// UiPlacementFromFrame must mirror any change made here.
void UiPlacementToFrame(const PrPlacement* placement, FramePlacement* out) {
    uint32_t flags = 0;
    for (uint32_t bit = 1; bit <= 5; ++bit)
        if (placement->flags & (1u << bit)) flags |= kFrameBitOf[bit];
    out->flags = flags;
    out->p0 = placement->f[0];
    out->p1 = placement->f[3];
    out->p2 = placement->f[2];
    out->p3 = placement->f[1];
}

void UiPlacementFromFrame(uint32_t n, const FramePlacement* frame, PrPlacement* out) {
    PrPlacement p;
    PrGetPlacement(n, &p);
    // 0x3E is bits 1 to 5, cleared first so that anchors absent from the frame placement do not
    // survive from the stored one.
    p.flags &= ~0x3Eu;
    for (uint32_t bit = 1; bit <= 5; ++bit)
        if (frame->flags & kFrameBitOf[bit]) p.flags |= 1u << bit;
    p.f[0] = frame->p0;
    p.f[3] = frame->p1;
    p.f[2] = frame->p2;
    p.f[1] = frame->p3;
    *out = p;
}

uint32_t UiPlacementAnchors(FramePoint position, FrameSize size, FrameSize parentSize, int noCentre) {
    // With parent 400 and w 100, x 10 gives distances 10, 290 and 140 to start, end and centre, so
    // the low flag; x 140 gives 140, 160 and 10, so no flag.
    auto axis = [noCentre](float x, float w, float parent, uint32_t low, uint32_t high) -> uint32_t {
        float toStart = std::fabs(x);
        float toEnd = std::fabs(x + w - parent);
        // A tie between the edges goes to the low one, and the centre must be strictly nearer to
        // win.
        uint32_t flags = toStart <= toEnd ? low : high;
        if (!noCentre) {
            float centre = std::fabs(x + w * 0.5f - parent * 0.5f);
            if (centre < (toStart < toEnd ? toStart : toEnd)) flags = 0;
        }
        return flags;
    };
    return axis(position.x, size.w, parentSize.w, kFramePlaceLeft, kFramePlaceRight) |
           axis(position.y, size.h, parentSize.h, kFramePlaceBottom, kFramePlaceTop);
}
