// FrPublic: the public calls over the frame record that no single part owns: the record's
// handle and user data, the custom-draw and self-opacity switches, the unbounded size, pixel
// snapping of points and the request to draw a standard element.
#include "Engine/Frames/FrInternal.h"

#include "Ed/EdError.h"

#include <cmath>

namespace {

const char kSource[] = "FrPublic";

} // namespace

void* FrameGetHandle(FrameId frame) {
    ED_ASSERT(frame != 0, kSource, 100);
    if (frame == 0) return nullptr;
    return FrameGetRecord(frame);
}

void FrameSetUserData(FrameId frame, intptr_t value) {
    ED_ASSERT(frame != 0, kSource, 110);
    if (frame == 0) return;
    FrameGetRecord(frame)->userValue = value;
}

intptr_t FrameGetUserData(FrameId frame) {
    ED_ASSERT(frame != 0, kSource, 120);
    if (frame == 0) return 0;
    return FrameGetRecord(frame)->userValue;
}

// The state bit is inverted: a nonzero value clears kFrameStateNoCustomDraw and zero sets it, so a
// record with the bit clear has custom draw on.
void FrameSetCustomDraw(FrameId frame, uint32_t on) {
    ED_ASSERT(frame != 0, kSource, 130);
    if (frame == 0) return;
    FrameRecord* r = FrameGetRecord(frame);
    if (on) FrStateChange(r, 0, kFrameStateNoCustomDraw, 0);
    else FrStateChange(r, kFrameStateNoCustomDraw, 0, 0);
}

void FrameSetSelfOpacity(FrameId frame, uint32_t on) {
    ED_ASSERT(frame != 0, kSource, 140);
    if (frame == 0) return;
    FrameRecord* r = FrameGetRecord(frame);
    if (on) FrStateChange(r, kFrameStateSelfOpacity, 0, 0);
    else FrStateChange(r, 0, kFrameStateSelfOpacity, 0);
}

// An available size of 0 by 0 stands for no limit, because FrRectCalcSize swaps an axis of zero or
// less for 100000 before it takes off the margins.
FrameSize* FrameCalcSizeUnbounded(FrameSize* out, FrameId frame) {
    ED_ASSERT(out != nullptr, kSource, 150);
    if (!out) return nullptr;
    *out = FrameCalcSize(frame, FrameSize{0.0f, 0.0f});
    return out;
}

// Rounds to the nearest pixel, unlike the outward snapping of clip rectangles. With a pixel size
// of 0.5, x = 3.3 gives 6.6 pixels, rounds to 7 and returns 3.5.
FramePoint* FrameSnapPointToPixel(FramePoint* out, FramePoint point) {
    ED_ASSERT(out != nullptr, kSource, 160);
    if (!out) return nullptr;
    const float p = FramePixelSize();
    *out = FramePoint{std::round(point.x / p) * p, std::round(point.y / p) * p};
    return out;
}

intptr_t FrameDrawElement(FrameId frame, uint32_t element, uint32_t state, FrameRect rect, uint32_t layer,
                          HGrModel* out) {
    ED_ASSERT(frame != 0 && layer < kFrameLayerCount, kSource, 170);
    if (frame == 0 || layer >= kFrameLayerCount) return 0;
    // Preset so that the caller reads None when no handler fills in a model.
    if (out) *out = HGrModel::None;
    // The record lives on this stack frame and travels as a pointer, so a handler may use it only
    // while the message is being sent.
    FrameDrawElementRecord rec{element, state, rect, layer, out};
    return FrameMsgSend(frame, kFrameMsgDrawElement, reinterpret_cast<intptr_t>(&rec), 0);
}
