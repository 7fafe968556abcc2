// DnDlg (prefix CDn, Dn; source names "DnDlg.cpp", "DnCtl.cpp" and, for the alert variant,
// "AlertDlg.cpp", "AlertCtl.cpp"): the native dialog toolkit. The downloader's windows and the
// alert boxes must work before, and without, the game's graphics and frame toolkit, so they
// are drawn by this small toolkit of their own: a dialog class over the platform layer's
// owner-drawn dialog window (Os/OsWindow.h) and control classes that paint themselves into
// the window's 24-bit back buffer. Controls sit at fixed pixel rectangles; there is no layout.
//
// A dialog is created, filled with AddControls, driven by its owner's loop through
// OsDialogPump (one message per call, or the idle repaint) and deleted by its owner. Pages are
// switched with ClearControls followed by AddControls. The close box destroys the window but
// not the object; the pump then reports that no window is left, which owners treat as cancel.
//
// Threads: the main thread only; no lock.
#pragma once

#include "Os/OsWindow.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

// Client pixels; right and bottom exclusive.
struct DnRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Colours are ARGB words, alpha in the top byte. Every fill blends each channel as
// (dst * (255 - a) + src * a + 128) / 255.
constexpr uint32_t DnRgb(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}
constexpr uint32_t DnGrey(uint32_t v, uint32_t a = 255) { return DnRgb(v, v, v, a); }

// A compiled-in picture: DXT1 (BC1) blocks of 4 x 4 pixels, 8 bytes each, row-major
// (unpacked size = width * height / 2), packed with the base library's compressor. Packed
// size equal to the unpacked size means the blocks are stored as they are.
struct DnImage {
    uint32_t width;
    uint32_t height;
    uint32_t packedSize;
    const uint8_t* packed;
    uint32_t unpackedSize;
};

// The compiled-in pictures.
const DnImage& DnImageLogo();   // 460 x 136 (512 x 360 on Traditional Chinese systems)
const DnImage& DnImageBanner(); // 512 x 84
const DnImage& DnImageFolder(); // 16 x 16
const DnImage& DnImageCorner(); // 80 x 64

enum DnControlFlags : uint32_t {
    kDnCtlButton = 0x01,         // activated by keys, can be the default
    kDnCtlInitialDefault = 0x04, // default mark when no button has the focus
    kDnCtlHoverable = 0x08,      // hover mark and, after 500 ms, the focus
    kDnCtlTabStop = 0x10,
    kDnCtlDefault = 0x20,        // default mark: black frame; Enter activates it
    kDnCtlPressed = 0x40,
    kDnCtlFocused = 0x80,
    kDnCtlHovered = 0x100,
};

enum DnTextStyle : uint32_t {
    kDnTextCentre = 0x01,
    kDnTextRight = 0x02,
    kDnTextMiddle = 0x04, // centre the line vertically
    kDnTextBottom = 0x08,
    kDnTextWrap = 0x10,   // further lines below (not clipped)
    kDnTextBold = 0x20,
    kDnTextUnderline = 0x40,
    kDnTextMedium = 0x80, // font height -18
    kDnTextLarge = 0x100, // font height -22, wins over medium
};

// Which copy of the toolkit a dialog belongs to. The alert copy ignores device changes and
// reports its assertions under the alert source names.
enum DnDialogKind : uint32_t {
    kDnDialogDownloader = 0,
    kDnDialogAlert = 1,
};

class CDnDialog;

// What a control paints with; pixels are valid only while the dialog paints.
struct DnPaintContext {
    uint8_t* pixels = nullptr; // blue, green, red; top row first
    uint32_t fonts[9] = {};    // size * 3 + style (normal, bold, underlined); sizes -15, -18, -22
    uint32_t width = 0;        // buffer width in pixels (the row stride is width * 3 bytes)
    uint32_t height = 0;       // buffer height in rows
    CDnDialog* dialog = nullptr;

    // Primitives; every one clips to the buffer.
    void Fill(uint32_t colour, const DnRect& rect);
    void Frame(uint32_t colour, const DnRect& rect, uint32_t thickness);
    void DottedRect(uint32_t colour, const DnRect& rect);
    // Top and left edges take face + light, bottom and right face + dark (each channel
    // clamped), the interior the face; all blended with the face's alpha.
    void Bevel(uint32_t face, const DnRect& rect, uint32_t topLeft, uint32_t bottomRight, int32_t light,
               int32_t dark);
    void DrawText(uint32_t colour, const DnRect& rect, uint32_t style, const char* text);
    uint32_t TextWidth(uint32_t style, const char* text);
    uint32_t FontHeight(uint32_t style);
    uint32_t FontOf(uint32_t style) const;
};

// Base of every control: its data bytes (owned), flags, id and rectangle.
class CDnControl {
public:
    CDnControl(uint32_t id, const DnRect& rect, uint32_t flags);
    virtual ~CDnControl();
    CDnControl(const CDnControl&) = delete;
    CDnControl& operator=(const CDnControl&) = delete;

    virtual void Paint(DnPaintContext& pc) = 0;

    void SetData(const void* bytes, uint32_t size);
    const uint8_t* Data() const { return m_data.empty() ? nullptr : m_data.data(); }
    uint32_t DataSize() const { return static_cast<uint32_t>(m_data.size()); }
    // The data as a u32 (0 when shorter), and as text ("" when empty).
    uint32_t DataWord() const;
    const char* DataText() const;

    uint32_t flags;
    uint32_t id;
    DnRect rect;
    uint32_t width;
    uint32_t height;

protected:
    std::vector<uint8_t> m_data;
};

// Bevelled push button; its data is the text. Gets kDnCtlButton and kDnCtlTabStop.
class CDnButton : public CDnControl {
public:
    CDnButton(uint32_t id, const DnRect& rect, uint32_t flags, uint32_t face, uint32_t textColour, const char* text);
    void Paint(DnPaintContext& pc) override;
    uint32_t face;
    uint32_t textColour;
};

class CDnFill : public CDnControl {
public:
    CDnFill(uint32_t id, const DnRect& rect, uint32_t colour);
    void Paint(DnPaintContext& pc) override;
    uint32_t colour;
};

// A 2-pixel border inside the rectangle.
class CDnFrame : public CDnControl {
public:
    CDnFrame(uint32_t id, const DnRect& rect, uint32_t colour);
    void Paint(DnPaintContext& pc) override;
    uint32_t colour;
};

// A diagonal highlight band, 128 pixels wide, that brightens only pixels between the low and
// the base colour; its data is the u32 phase, which the owner advances with time.
class CDnGlow : public CDnControl {
public:
    CDnGlow(uint32_t id, const DnRect& rect, uint32_t top, uint32_t base, uint32_t low);
    void Paint(DnPaintContext& pc) override;
    uint32_t top;
    uint32_t base;
    uint32_t low;
};

// Tiles the picture's blocks over the rectangle (whole 4 x 4 cells only); its data is the
// unpacked blocks. A picture that does not unpack paints nothing.
class CDnImage : public CDnControl {
public:
    CDnImage(uint32_t id, const DnRect& rect, const DnImage& image);
    void Paint(DnPaintContext& pc) override;
    // Decodes block (bx, by) into 16 BGRA texels (alpha 0: transparent); false when the
    // picture holds no such block.
    bool DecodeBlock(uint32_t bx, uint32_t by, uint8_t texels[16][4]) const;
    DnImage image;
};

// Multiplies the destination by the picture's texels; transparent texels leave it unchanged.
class CDnImageShade : public CDnImage {
public:
    CDnImageShade(uint32_t id, const DnRect& rect, const DnImage& image);
    void Paint(DnPaintContext& pc) override;
};

// Each row: pixel x takes colour x mod n of the data's n colours.
class CDnPattern : public CDnControl {
public:
    CDnPattern(uint32_t id, const DnRect& rect, const uint32_t* colours, uint32_t count);
    void Paint(DnPaintContext& pc) override;
};

// Fills the left width * value >> 12 pixels; its data is the u32 value 0-4096.
class CDnBar : public CDnControl {
public:
    CDnBar(uint32_t id, const DnRect& rect, uint32_t colour);
    void Paint(DnPaintContext& pc) override;
    uint32_t colour;
};

// Frame, filled part and "%u%%"; its data is the u32 percent (capped at 100).
class CDnPercentBar : public CDnControl {
public:
    CDnPercentBar(uint32_t id, const DnRect& rect, uint32_t barColour, uint32_t textColour);
    void Paint(DnPaintContext& pc) override;
    uint32_t barColour;
    uint32_t textColour;
};

class CDnLabel : public CDnControl {
public:
    CDnLabel(uint32_t id, const DnRect& rect, uint32_t colour, uint32_t style, const char* text);
    void Paint(DnPaintContext& pc) override;
    uint32_t colour;
    uint32_t style;
};

// Text in the second colour while focused, underlined while hovered. Gets 0x19.
class CDnLink : public CDnControl {
public:
    CDnLink(uint32_t id, const DnRect& rect, uint32_t flags, uint32_t colour, uint32_t focusColour, uint32_t style,
            const char* text);
    void Paint(DnPaintContext& pc) override;
    uint32_t colour;
    uint32_t focusColour;
    uint32_t style;
};

// The alert boxes' link: always underlined, in the hover colour while hovered, a dotted black
// rectangle around the text while focused. Flags 0x19.
class CAlertLink : public CDnControl {
public:
    CAlertLink(uint32_t id, const DnRect& rect, uint32_t colour, uint32_t hoverColour, uint32_t style,
               const char* text);
    void Paint(DnPaintContext& pc) override;
    uint32_t colour;
    uint32_t hoverColour;
    uint32_t style;
};

// Base of every native window.
class CDnDialog : public OsDialog {
public:
    // Creates the window (centred; sizes raised to multiples of 4) and the 9 fonts.
    CDnDialog(const char* title, uint32_t width, uint32_t height, bool closeBox,
              DnDialogKind kind = kDnDialogDownloader);
    // Destroys the window, then the controls in reverse creation order.
    virtual ~CDnDialog();

    // When dirty: clear it and repaint now. The pump calls it when no message waits.
    virtual void RepaintIfDirty();
    virtual void OnDeviceChange() {}
    virtual void OnCommand(uint32_t id) { (void)id; }

    // OsDialog's calls.
    void OnIdle() override { RepaintIfDirty(); }
    void OnInput(const OsInputRecord& record) override;
    void OnPaint(uint8_t* pixels, uint32_t width) override;

    // Appends the controls (the dialog owns them), resets the focus, marks dirty.
    void AddControls(std::initializer_list<CDnControl*> controls);
    // Destroys every control, last first.
    void ClearControls();
    // First control whose flags & mask == value (value must lie within mask).
    CDnControl* FindControl(uint32_t mask, uint32_t value) const;
    CDnControl* FindControlById(uint32_t id) const;
    // The topmost control containing the point, or null.
    CDnControl* ControlAt(int32_t x, int32_t y) const;
    // The control must exist. Both mark the dialog dirty.
    void SetControlData(uint32_t id, const void* bytes, uint32_t size);
    void SetControlText(uint32_t id, const char* text);
    void SetControlWord(uint32_t id, uint32_t value) { SetControlData(id, &value, sizeof value); }
    // Pointer into the back buffer at (x, y) and the row width in pixels; only while painting.
    uint8_t* PixelAt(int32_t x, int32_t y, uint32_t* rowWidth);
    // The image's rectangle centred in the area and kept inside the window.
    static DnRect CentreRect(const DnRect& area, uint32_t imageWidth, uint32_t imageHeight, uint32_t windowWidth,
                             uint32_t windowHeight);

    // Keyboard and pointer behaviour (OnInput's parts).
    void MoveFocus(bool move, bool backward);
    void SetHover(int32_t x, int32_t y);
    void Activate(CDnControl* control);
    void Press(CDnControl* control);

    bool IsDirty() const { return m_dirty; }
    void MarkDirty() { m_dirty = true; }
    // Redraws now (OsDialogRedraw).
    void Redraw();
    bool HasWindow() const { return OsDialogWindow(this) != nullptr; }
    uint32_t ControlCount() const { return static_cast<uint32_t>(m_controls.size()); }
    CDnControl* ControlAtIndex(uint32_t i) const { return i < m_controls.size() ? m_controls[i] : nullptr; }
    DnDialogKind Kind() const { return m_kind; }
    // The period of the hover timer while it runs, else 0.
    uint32_t HoverTimer() const { return m_hoverTimer; }

protected:
    const char* DlgSource() const;
    int DlgLine(int downloaderLine, int alertLine) const;

    DnPaintContext m_paint;
    std::vector<CDnControl*> m_controls;
    DnDialogKind m_kind;
    uint32_t m_hoverTimer = 0;
    bool m_dirty = true;
    bool m_painting = false;
};

// Hands a window just shown to the show hook a test set (DnTest.h); nothing without one.
void DnDlgCallShowHook(CDnDialog* dialog);
