// DxHudShare: the performance HUD of both back ends. It collects the samples of the renderer's
// performance graphs (command 30) and, while switched on (command 14), draws one graph over the
// finished frame: a scrolling line graph with a value scale, a legend and the graph's toggles,
// which Alt + key flips. Everything but the Direct3D calls lives here; each back end hands the
// HUD a small device seam (DxHudDevice) over its own Direct3D device.
//
// Threads: the back end's owner thread (commands and the device window's messages), no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrDdi.h"

#include <cstdint>

// Pre-transformed vertices: {x, y, z = 0, rhw = 1, colour} (FVF 0x44), and with {u, v} (0x144).
struct DxHudLineVertex {
    float x, y, z, rhw;
    uint32_t color;
};
struct DxHudTextVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(DxHudLineVertex) == 20 && sizeof(DxHudTextVertex) == 28, "vertex sizes");

constexpr uint32_t kDxHudLineFvf = 0x44;
constexpr uint32_t kDxHudTextFvf = 0x144;
enum : uint32_t { DxHudLineList = 2, DxHudLineStrip = 3, DxHudTriangleList = 4 };

// What the HUD needs of a Direct3D device.
class DxHudDevice {
public:
    virtual ~DxHudDevice() = default;
    // The back buffer's size; false when it cannot be read (the frame's HUD is skipped).
    virtual bool BackBufferSize(uint32_t* width, uint32_t* height) = 0;
    // A one-level A8R8G8B8 texture in the managed pool; null when it cannot be made.
    virtual void* CreateTexture(uint32_t width, uint32_t height) = 0;
    virtual bool LockTexture(void* texture, void** bits, uint32_t* pitch) = 0;
    virtual void UnlockTexture(void* texture) = 0;
    virtual void ReleaseTexture(void* texture) = 0;
    virtual bool BeginScene() = 0;
    virtual void EndScene() = 0;
    // Draws user-pointer primitives of one vertex format, with the texture on stage 0 (null: none).
    virtual void Draw(uint32_t primitive, uint32_t primitiveCount, const void* vertices, uint32_t stride,
                      uint32_t fvf, void* texture) = 0;
};

// A text texture: 128 pixels wide, 16 rows per string, white with the glyphs' coverage as alpha.
struct DxHudText {
    void* texture;
    uint32_t height;
    uint32_t rows;
    Array<DxHudTextVertex> quads;
};

struct DxPerfGraphView {
    uint32_t writePos;
    uint32_t width, height; // the back buffer the layout was made for
    float left, bottom, right, top;
    DxHudText header; // title, "Legend", "Toggles"
    uint32_t id;
    DxHudText values;
    DxHudText legend;
    float minimum, maximum;
    Array<uint32_t> colors;
    uint32_t seriesCount;
    uint32_t toggleMask;
    uint32_t relayout;
    uint32_t toggleCount;
    DxHudText toggles;
    Array<Array<DxHudLineVertex>> series;
    Array<DxHudLineVertex> lines;
    uint32_t columns;
};

struct DxPerfHudList {
    uint32_t selected; // graph id shown, 0: none
    DxHudDevice* device;
    Array<DxPerfGraphView*> graphs; // by graph id; entry 0 stays empty
    uint32_t visible;
};

// Command 14: creates the list (visible) on the first "on", shows or hides it after.
void DxHudSetOn(DxPerfHudList** list, DxHudDevice* device, bool on);
// Command 30: a sample of one float (bit pattern) per series of the graph; the first sample of a
// graph reads its definition and reports the graph held by device slot `slot` (kind 7).
void DxHudAddSample(DxPerfHudList* list, const GrDdiCallbacks& cb, uint32_t slot, uint32_t graphId,
                    const uint32_t* samples);
// Release kind 7.
void DxHudReleaseGraph(DxPerfHudList* list, uint32_t graphId);
// After the frame's scene, with the overlay states set.
void DxHudDraw(DxPerfHudList* list);
// Tab (previous: Shift+Tab) and Alt + key from the device window.
void DxHudSelect(DxPerfHudList* list, bool previous);
void DxHudOnKey(DxPerfHudList* list, const GrDdiCallbacks& cb, uint32_t character);
// The window message of a device: true when the visible HUD took it (Tab, Alt + key while a
// graph is selected).
bool DxHudWindowMessage(DxPerfHudList* list, const GrDdiCallbacks& cb, uint32_t message, uintptr_t wparam);
void DxHudDestroy(DxPerfHudList** list);

// Layout and samples, for the back ends' tests.
void DxHudLayout(DxPerfGraphView* view, DxHudDevice* device, uint32_t width, uint32_t height);
void DxHudPush(DxPerfGraphView* view, const float* values);
// The text of value label i (1..10) of a range.
void DxHudValueLabel(float minimum, float maximum, uint32_t i, wchar_t* out, uint32_t capacity);
