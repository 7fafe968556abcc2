// FeatLayout: see FeatLayout.h.
#include "Ui/Quest/FeatLayout.h"

namespace {
constexpr uint32_t kPlaceHeader = 304; // upper edge, full width, its height taken off
constexpr uint32_t kPlaceBody = 274;   // upper edge, centred, its height taken off
} // namespace

void FramePlaceHeaderAndBody(FrameId frame, const FrameLayoutRecord* record) {
    if (!record) return;
    FrameRect r{0, 0, record->clientWidth, record->clientHeight};
    if (const FrameId header = FrameGetChild(frame, 0)) FramePlace(header, kPlaceHeader, &r, nullptr);
    if (const FrameId body = FrameGetChild(frame, 1)) FramePlace(body, kPlaceBody, &r, nullptr);
}
