// UiArt: the drawing routines and small frame procedures of the client's screens: the
// selection highlight around list rows and tiles, the loading screen's banner band, a textured
// quad builder, the header image and the field marker of the account and character screens, a
// two-state toggle button, the root frame's window buttons and a decorated panel.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"

// Content files.
enum : uint32_t {
    kUiArtHighlightState = 122679, // image 0: state only
    kUiArtHighlightFlag = 122681,  // image 1: flag only
    kUiArtHighlightBoth = 122683,  // image 2: flag and state
    kUiArtBanner = 205455,
    kUiArtToggleList = 151338,     // 32 x 16 cells in 64 x 32
    kUiArtWindowButtons = 143762,  // 21 x 21 cells in 128 x 32
    kUiArtPanel = 164437,          // 128 x 128
    kUiArtFieldMarker = 192402,    // 16 x 16
    kUiArtHeader = 164426,         // 256 x 64
};

// Window button styles (with neither: the exit button).
enum : uint32_t {
    kUiWindowButtonRestore = 0x1000000,
    kUiWindowButtonMinimise = 0x800000,
};

// Draws nothing when flag and state are both 0; otherwise image 0 (state only), 1 (flag only) or
// 2 (both) as a nine-part frame on the layer around the rectangle grown by 2 units.
void UiArtDrawHighlight(FrameId frame, struct FrameRect rect, uint32_t layer, uint32_t flag, uint32_t state,
                        HGrModel* out);
// The banner band of a frame of that size on the layer: two ends (at most 384 wide, each half
// the width below 768) and a stretched middle, 128 units high along the top.
void UiArtAddBanner(FrameId frame, FrameSize size, uint32_t layer);
// A mesh of a content texture (operation 7, material flags 0x3E0) on the layer: vertices of five
// floats each (x, y, z, u, v), triangles by index.
void UiArtAddTexturedMesh(FrameId frame, uint32_t fileId, uint32_t vertexCount, const float* vertices,
                          uint32_t indexCount, const uint16_t* indices, uint32_t layer);
// A quad from (0, 0) to the extent with n texture-coordinate sets, set i running from origins[i]
// to origins[i] + sizes[i].
HGrGeoset UiArtQuadGeometry(FramePoint extent, uint32_t n, const FramePoint* sizes, const FramePoint* origins);
// The header texture stretched over (0, 0)-(width, 64) on layer 7 with the given draw value.
void UiArtAddHeader(FrameId frame, float width, uint32_t value);

intptr_t UiFieldMarkerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiArtToggleButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiWindowButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The decorated panel: the panel texture as a nine-part frame over the frame's rectangle and the
// panel's non-client margins. Pushed as it is (entry flags 0) it draws on content layer 7 and
// answers the frame hit test with 0 itself; with kUiPanelOnBackground (the base of frames whose
// own content sits on the panel, such as the PvP item lists) it draws on the background pass
// (content layer 0) and leaves the hit test to the frames below it.
enum : uint32_t { kUiPanelOnBackground = 0x01 };
inline constexpr FrameMargins kUiPanelMargins{8, 14, 16, 10};
intptr_t UiPanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The geometry of a banner of that size: x of the four column edges (ends and middle) in
// whole pixels and whether a middle piece exists.
struct UiArtBannerLayout {
    float x[4];
    float y1, y2;
    float endU;
    bool middle;
};
UiArtBannerLayout UiArtBannerMeasure(FrameSize size);
