// CtlView: the scrollable view: one content frame inside a clipping frame, scrolled by a
// horizontal and a vertical scroll bar that the view creates, places and configures itself on
// every layout pass. Every control message the view does not know goes on to its content, so a
// window talks to a control inside a view as if the view were that control; the view's own
// messages therefore use the codes 0x7FFFFFF3 to 0x7FFFFFFF.
//
// Children: 0 the clip frame (CtlViewClipProc), which holds the content as its child 0; 1 an
// optional extra frame along the y2 edge; 2 the horizontal and 3 the vertical scroll bar.
//
// Creation argument: a CtlFrameDef* of the content, or 0.
// Notifications: every notification of the content (codes 6 and up) with its arguments;
// 0x7FFFFFFF (a CtlViewLayoutChange*) when a layout pass changed the content's size.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlScroll.h"

#include <cstdint>

enum : uint32_t {
    kCtlViewStyleShortAtBottom = 0x2000, // a content lower than the area sits at y = 0
    kCtlViewStyleNarrowAtRight = 0x4000, // a content narrower than the area sits at the x2 edge
    kCtlViewStyleHorzAtY1 = 0x8000,      // horizontal scrolling, bar along the y1 edge
    kCtlViewStyleHorzAtY2 = 0x40000,     // horizontal scrolling, bar along the y2 edge
    kCtlViewStyleVertAtX1 = 0x10000,     // vertical scrolling, bar along the x1 edge
    kCtlViewStyleVertAtX2 = 0x20000,     // vertical scrolling, bar along the x2 edge
    kCtlViewStyleBarsWhenNeeded = 0x80000,
    kCtlViewStyleHorz = kCtlViewStyleHorzAtY1 | kCtlViewStyleHorzAtY2,
    kCtlViewStyleVert = kCtlViewStyleVertAtX1 | kCtlViewStyleVertAtX2,
};

// Child ids of the view.
enum : uint32_t {
    kCtlViewChildClip = 0,
    kCtlViewChildExtra = 1,
    kCtlViewChildHorz = 2,
    kCtlViewChildVert = 3,
};

// The view's own messages.
enum : uint32_t {
    kCtlViewMsgShowExtra = 0x7FFFFFF3,
    kCtlViewMsgSetVertPos = 0x7FFFFFF4,
    kCtlViewMsgSetContent = 0x7FFFFFF5,
    kCtlViewMsgSetLineStep = 0x7FFFFFF6,
    kCtlViewMsgSetHorzPos = 0x7FFFFFF7,
    kCtlViewMsgSetExtra = 0x7FFFFFF8,
    kCtlViewMsgMakeVisible = 0x7FFFFFF9,
    kCtlViewMsgShowBars = 0x7FFFFFFA,
    kCtlViewMsgGetVertScroll = 0x7FFFFFFB,
    kCtlViewMsgGetContent = 0x7FFFFFFC,
    kCtlViewMsgSkinQuery = 0x7FFFFFFD, // sent to its own frame: a skin may name a scroll-bar procedure
    kCtlViewMsgGetHorzScroll = 0x7FFFFFFE,
    kCtlViewMsgGetExtra = 0x7FFFFFFF,
    kCtlViewNotifyLayout = 0x7FFFFFFF,
};

inline constexpr int32_t kCtlViewDefaultLineStep = 32;

// A frame definition: how a container is told to create a child.
struct CtlFrameDef {
    uint32_t style;
    FrameProc proc;
    intptr_t argument;
};

// The record of notification 0x7FFFFFFF.
struct CtlViewLayoutChange {
    FrameSize oldSize;
    CtlScrollState oldHorz, oldVert;
    FrameSize newSize;
    CtlScrollState newHorz, newVert;
};

// The view's record.
struct CtlViewState {
    int32_t lineStep = kCtlViewDefaultLineStep;
    FrameId frame = 0;
    uint32_t barsShown = 1;
};

intptr_t CtlViewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The clip frame's procedure: raises its children's notifications (6 and up) again.
intptr_t CtlViewClipProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

void CtlViewShowExtra(FrameId frame, uint32_t show);
void CtlViewSetVertScrollPos(FrameId frame, int32_t position);
void CtlViewSetHorzScrollPos(FrameId frame, int32_t position);
void CtlViewSetContent(FrameId frame, const CtlFrameDef* def);
void CtlViewSetExtra(FrameId frame, const CtlFrameDef* def);
void CtlViewSetLineStep(FrameId frame, int32_t step);
// Scrolls so that the rectangle (content coordinates, x1 <= x2, y1 <= y2) comes into view.
void CtlViewMakeVisible(FrameId frame, const struct FrameRect* rect);
void CtlViewShowScrollBars(FrameId frame, uint32_t show);
// The scroll state of a bar: all zeros while the bar does not exist.
void CtlViewGetVertScroll(FrameId frame, CtlScrollState* out);
void CtlViewGetHorzScroll(FrameId frame, CtlScrollState* out);
FrameId CtlViewGetContent(FrameId frame);
FrameId CtlViewGetExtra(FrameId frame);
