// CtlScroll: the scroll bar: two arrows, a track and a thumb along a vertical or a horizontal
// bar. It keeps an integer position inside an inclusive range with a page size and turns presses
// (repeated on a frame timer while held), thumb drags, keys and smooth-scroll requests into
// notifications to its parent. The bar never moves its own position for the user: the parent
// answers the notifications and sets the position with message 78.
//
// The parts are standard elements (1 forward arrow, 2 back arrow, 3 track, 4 thumb) that a skin
// above the bar may draw; the bar fills them with plain colours when nobody else does. A skin may
// also answer the metrics query 70 that the bar sends to its own frame.
//
// A vertical bar's forward end is its lower end (c = 0), a horizontal bar's its right end;
// moving toward the forward end raises the position (style 0x4000 swaps the two directions).
//
// Control messages: 70 metrics (reply CtlScrollMetrics, answered by a skin only), 71 pressed part
// (reply), 72 page (reply), 73 position (reply), 74 range (reply CtlScrollRange), 75 glide by a
// distance, 76 make a span visible (CtlScrollRange*), 77 page, 78 position, 79 range
// (CtlScrollRange*).
// Notifications: 6 a line forward, 7 a line back, 8 a page forward, 9 a page back, 10 a position
// the user asked for (clamped).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Controls/CtlDef.h"

#include <cstdint>

enum : uint32_t {
    kCtlScrollStyleHorizontal = 0x2000,
    kCtlScrollStyleReversed = 0x4000,
    kCtlScrollStyleArrowsOnly = 0x8000, // no track and no thumb; wants only its arrows' length
};

// The standard elements of the bar and their fallback colours.
enum : uint32_t {
    kCtlScrollElementForward = 1,
    kCtlScrollElementBack = 2,
    kCtlScrollElementTrack = 3,
    kCtlScrollElementThumb = 4,
};
inline constexpr Color32 kCtlScrollArrowColour = 0xFF606060u;
inline constexpr Color32 kCtlScrollTrackColour = 0xFFC8C8C8u;
inline constexpr Color32 kCtlScrollThumbColour = 0xFF808080u;

// The parts a press can hit (reply of message 71).
enum : uint32_t {
    kCtlScrollPartNone = 0,
    kCtlScrollPartForward = 1,
    kCtlScrollPartBack = 2,
    kCtlScrollPartTrackForward = 3, // the track on the forward side of the thumb
    kCtlScrollPartTrackBack = 4,    // the track on the back side of the thumb
    kCtlScrollPartThumb = 5,
};

// An inclusive range of positions (messages 74, 76 and 79).
struct CtlScrollRange {
    int32_t first, last;
};
static_assert(sizeof(CtlScrollRange) == 8, "two words");

// What a scroll bar reports of itself to the containers that embed one.
struct CtlScrollState {
    uint32_t page;
    int32_t first, last;
    int32_t position;
};
static_assert(sizeof(CtlScrollState) == 16, "four words");

// The reply of the metrics query 70; a zero means the default (12 thick, square arrows).
struct CtlScrollMetrics {
    float thickness;
    float arrowLength;
};
static_assert(sizeof(CtlScrollMetrics) == 8, "two floats");

// The glide record: the distance to cover and the time spent so far (a quarter second in all).
struct CtlScrollGlide {
    int32_t distance;
    float elapsed;
};

// The bar's object, one per frame, kept in the procedure's instance word. CScrollBar is the
// vertical bar; CScrollBarHorz the horizontal one. A is the forward-arrow boundary, B the
// back-arrow boundary, L the arrow length, len the thumb length, T the thumb's back-end edge.
class CScrollBar {
public:
    explicit CScrollBar(FrameId f, uint32_t axisIndex) : frame(f), axis(axisIndex) {}
    virtual ~CScrollBar();

    virtual struct FrameRect ForwardArrowRect(float a, FrameSize s) const { return {0, 0, s.w, a}; }
    virtual struct FrameRect BackArrowRect(float b, FrameSize s) const { return {0, b, s.w, s.h}; }
    // The band of full thickness between two axis coordinates: the track and the thumb.
    virtual struct FrameRect TrackRect(float from, float to, FrameSize s) const { return {0, from, s.w, to}; }
    virtual struct FrameRect ThumbRect(float from, float to, FrameSize s) const { return TrackRect(from, to, s); }
    // Whether a lies beyond b toward the back end.
    virtual bool Beyond(float a, float b) const { return a > b; }
    virtual float ForwardBoundary(float arrow) const { return size.h / 2 < arrow ? size.h / 2 : arrow; }
    virtual float BackBoundary(float a) const { return size.h - a; }
    virtual float ThumbForwardEdge(float t, float len) const { return t - len; }
    virtual float ThumbEdge(float b, float a, float scale, float len, int64_t offset) const;

    uint32_t part = kCtlScrollPartNone;
    FrameId frame;
    FrameSize size{0, 0};
    float mouse = 0;
    uint32_t page = 0;
    int32_t position = 0;
    CtlScrollRange range{0, 0};
    uint32_t axis;
    CtlScrollGlide* glide = nullptr;
    float grab = 0;
};

class CScrollBarHorz : public CScrollBar {
public:
    explicit CScrollBarHorz(FrameId f) : CScrollBar(f, 0) {}

    struct FrameRect ForwardArrowRect(float a, FrameSize s) const override { return {a, 0, s.w, s.h}; }
    struct FrameRect BackArrowRect(float b, FrameSize s) const override { return {0, 0, b, s.h}; }
    struct FrameRect TrackRect(float from, float to, FrameSize s) const override { return {to, 0, from, s.h}; }
    bool Beyond(float a, float b) const override { return a < b; }
    float ForwardBoundary(float arrow) const override { return size.w / 2 > size.w - arrow ? size.w / 2 : size.w - arrow; }
    float BackBoundary(float a) const override { return size.w - a; }
    float ThumbForwardEdge(float t, float len) const override { return t + len; }
    float ThumbEdge(float b, float a, float scale, float len, int64_t offset) const override;
};

// The geometry of a bar of the given size: arrow boundaries, thumb length, scale (axis units per
// position) and the thumb's two edges.
struct CtlScrollGeometry {
    float a, b;
    float length, scale;
    float t, u;
};

intptr_t CtlScrollProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Message 74: the range (zeroed first).
void CtlScrollGetRange(FrameId frame, CtlScrollRange* out);
// 1 when the page is smaller than the range (the bar has somewhere to go), else 0.
uint32_t CtlScrollCanScroll(FrameId frame);
// The position clamped against a page and a range: the range's first value when the page covers
// the whole range, else within first .. last - page + 1.
int32_t CtlScrollClamp(int32_t position, uint32_t page, CtlScrollRange range);
