// DnCtl: the native toolkit's paint primitives and control kinds. Every primitive blends into
// the dialog's 24-bit back buffer (blue, green, red) and clips to it.
#include "Dn/DnDlg.h"

#include "Base/compress/Cmp.h"
#include "Ed/EdError.h"
#include "Os/OsWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kSource[] = "DnCtl.cpp";

uint32_t A(uint32_t c) { return c >> 24; }
uint32_t R(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t G(uint32_t c) { return (c >> 8) & 0xFF; }
uint32_t B(uint32_t c) { return c & 0xFF; }

// Rounds to nearest: adding 128 before dividing by 255 makes alpha 0 give back dst exactly and
// alpha 255 give src. For dst 100, src 200 and alpha 128 the sum is 12700 + 25600 + 128 = 38428,
// which gives 150. With a at most 255 the result cannot exceed 255, so the cast loses nothing.
uint8_t Blend(uint32_t dst, uint32_t src, uint32_t a) {
    return static_cast<uint8_t>((dst * (255 - a) + src * a + 128) / 255);
}

// The colour word holds alpha in its top byte, then red, green and blue, while the buffer stores
// blue first, so the channels are written in reverse. The buffer has no alpha of its own.
void BlendPixel(uint8_t* p, uint32_t colour) {
    const uint32_t a = A(colour);
    p[0] = Blend(p[0], B(colour), a);
    p[1] = Blend(p[1], G(colour), a);
    p[2] = Blend(p[2], R(colour), a);
}

uint32_t Clamp255(int32_t v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Shifts the three colour channels by the same signed amount and keeps alpha. Each channel is
// clamped by itself so that it cannot carry into its neighbour: 220 + 64 stops at 255, and 40 - 64
// stops at 0.
uint32_t AddDelta(uint32_t colour, int32_t delta) {
    return (colour & 0xFF000000u) | (Clamp255(static_cast<int32_t>(R(colour)) + delta) << 16) |
           (Clamp255(static_cast<int32_t>(G(colour)) + delta) << 8) | Clamp255(static_cast<int32_t>(B(colour)) + delta);
}

// The rectangle's part inside the buffer; false when empty.
bool Clip(const DnPaintContext& pc, DnRect* r) {
    // Right and bottom are exclusive. The rectangle is changed in place, so callers pass a copy
    // and keep the original wherever a pattern or a gradient is measured from the control's own
    // corner.
    r->left = std::max(r->left, 0);
    r->top = std::max(r->top, 0);
    r->right = std::min(r->right, static_cast<int32_t>(pc.width));
    r->bottom = std::min(r->bottom, static_cast<int32_t>(pc.height));
    return pc.pixels && r->left < r->right && r->top < r->bottom;
}

// Does no bounds check: a negative coordinate would turn into a huge size_t. Callers clip the
// rectangle first or ask Inside for the pixel. Rows follow each other without padding, width * 3
// bytes apart.
uint8_t* Pixel(const DnPaintContext& pc, int32_t x, int32_t y) {
    return pc.pixels + (static_cast<size_t>(y) * pc.width + static_cast<size_t>(x)) * 3;
}

bool Inside(const DnPaintContext& pc, int32_t x, int32_t y) {
    return pc.pixels && x >= 0 && y >= 0 && x < static_cast<int32_t>(pc.width) && y < static_cast<int32_t>(pc.height);
}

// RGB565 to 8 bits per channel by replicating the top bits.
void Expand565(uint16_t c, uint32_t out[3]) {
    // The largest 5-bit value 31 becomes 248 | 7 = 255, so full intensity stays full, and 16
    // becomes 128 | 4 = 132. The output order is red, green, blue, the reverse of the back buffer.
    uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    out[0] = (r << 3) | (r >> 2);
    out[1] = (g << 2) | (g >> 4);
    out[2] = (b << 3) | (b >> 2);
}

} // namespace

// ---- Paint primitives ---------------------------------------------------------------------

uint32_t DnPaintContext::FontOf(uint32_t style) const {
    // The table has three kinds for each of three sizes, in the order in which the CDnDialog
    // constructor fills it. Large wins over medium and bold over underline, so medium with
    // underline picks 1 * 3 + 2 = 5, while bold with underline picks the bold font.
    const uint32_t size = (style & kDnTextLarge) ? 2 : (style & kDnTextMedium) ? 1 : 0;
    const uint32_t kind = (style & kDnTextBold) ? 1 : (style & kDnTextUnderline) ? 2 : 0;
    return fonts[size * 3 + kind];
}

void DnPaintContext::Fill(uint32_t colour, const DnRect& rect) {
    // Clipping works on a copy because the rectangle is the caller's. After it, the row pointer
    // can simply advance three bytes per pixel with no further test.
    DnRect r = rect;
    if (!Clip(*this, &r)) return;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* p = Pixel(*this, r.left, y);
        for (int32_t x = r.left; x < r.right; ++x, p += 3) BlendPixel(p, colour);
    }
}

void DnPaintContext::Frame(uint32_t colour, const DnRect& rect, uint32_t thickness) {
    const int32_t t = static_cast<int32_t>(thickness);
    // A thickness too large for int32_t turns negative in the cast and is rejected here together
    // with zero.
    if (rect.right <= rect.left || rect.bottom <= rect.top || t <= 0) return;
    // Four bands that do not overlap, so a translucent colour blends once per pixel.
    const int32_t topEnd = std::min(rect.top + t, rect.bottom);
    // Keeps the bottom band from climbing into the top one in a low rectangle. With height 3 and
    // thickness 2 the top band takes rows 0 and 1, the bottom band starts at row 2 instead of row
    // 1, and the side bands come out empty.
    const int32_t bottomStart = std::max(rect.bottom - t, topEnd);
    Fill(colour, {rect.left, rect.top, rect.right, topEnd});
    Fill(colour, {rect.left, bottomStart, rect.right, rect.bottom});
    const int32_t leftEnd = std::min(rect.left + t, rect.right);
    const int32_t rightStart = std::max(rect.right - t, leftEnd);
    Fill(colour, {rect.left, topEnd, leftEnd, bottomStart});
    Fill(colour, {rightStart, topEnd, rect.right, bottomStart});
}

void DnPaintContext::DottedRect(uint32_t colour, const DnRect& rect) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    // Every other pixel of the border, those with an even x + y.
    auto dot = [&](int32_t x, int32_t y) {
        // The parity uses buffer coordinates, not the offset from the rectangle's corner, so dots
        // of neighbouring rectangles fall on the same grid. Each pixel is tested against the
        // buffer because the rectangle itself is not clipped.
        if (((x + y) & 1) == 0 && Inside(*this, x, y)) BlendPixel(Pixel(*this, x, y), colour);
    };
    for (int32_t x = rect.left; x < rect.right; ++x) {
        dot(x, rect.top);
        // A rectangle one row high has the same row as top and bottom; without the test a
        // translucent dot would blend twice. The column test below does the same for a width of
        // one.
        if (rect.bottom - 1 > rect.top) dot(x, rect.bottom - 1);
    }
    // The corners were handled by the horizontal pass, so the columns start one row lower and end
    // one row higher.
    for (int32_t y = rect.top + 1; y < rect.bottom - 1; ++y) {
        dot(rect.left, y);
        if (rect.right - 1 > rect.left) dot(rect.right - 1, y);
    }
}

void DnPaintContext::Bevel(uint32_t face, const DnRect& rect, uint32_t topLeft, uint32_t bottomRight, int32_t light,
                           int32_t dark) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    // Both deltas are added to the face colour, so a positive one lightens and a negative one
    // darkens. The face's alpha carries over to the edges.
    const uint32_t lightColour = AddDelta(face, light), darkColour = AddDelta(face, dark);
    const int32_t tl = static_cast<int32_t>(topLeft), br = static_cast<int32_t>(bottomRight);
    // The bottom-right edges own both far corners (top-right, bottom-left); the parts do not
    // overlap, so each pixel blends once.
    const int32_t innerRight = std::max(rect.right - br, rect.left);
    const int32_t innerBottom = std::max(rect.bottom - br, rect.top);
    Fill(darkColour, {rect.left, innerBottom, rect.right, rect.bottom});
    Fill(darkColour, {innerRight, rect.top, rect.right, innerBottom});
    const int32_t topEnd = std::min(rect.top + tl, innerBottom);
    const int32_t leftEnd = std::min(rect.left + tl, innerRight);
    Fill(lightColour, {rect.left, rect.top, innerRight, topEnd});
    Fill(lightColour, {rect.left, topEnd, leftEnd, innerBottom});
    Fill(face, {leftEnd, topEnd, innerRight, innerBottom});
}

void DnPaintContext::DrawText(uint32_t colour, const DnRect& rect, uint32_t style, const char* text) {
    if (!text || !*text || !dialog) return;
    const uint32_t font = FontOf(style);
    // Text gets the three colour bytes in buffer order; the alpha of the colour is not passed on.
    const uint8_t bgr[3] = {static_cast<uint8_t>(B(colour)), static_cast<uint8_t>(G(colour)),
                            static_cast<uint8_t>(R(colour))};
    const uint32_t step = OsDialogFontHeight(dialog, font) + OsDialogFontSizeClass(dialog, font);
    // A copy, because its top moves down by one step for each wrapped line.
    int32_t r[4] = {rect.left, rect.top, rect.right, rect.bottom};
    const char* line = text;
    for (;;) {
        const char* next = nullptr;
        OsTextArgs args = {font, bgr, r, style & 0x1Fu, line, &next};
        OsDialogDrawText(dialog, args);
        // The draw call reports through next where the following line begins. Besides the ordinary
        // end of the text, the loop stops when next has not moved past the current line, since it
        // would otherwise draw the same line again without end.
        if (!(style & kDnTextWrap) || !next || !*next || next <= line) break;
        r[1] += static_cast<int32_t>(step);
        // A line is drawn as long as it starts above the bottom edge, even if it does not fit in
        // full.
        if (r[1] >= r[3]) break;
        line = next;
    }
}

uint32_t DnPaintContext::TextWidth(uint32_t style, const char* text) {
    // Picks the font the same way DrawText does, so the measured width belongs to the font that is
    // drawn with. Without a dialog or a text the width is 0.
    return dialog && text ? OsDialogTextWidth(dialog, FontOf(style), text) : 0;
}

uint32_t DnPaintContext::FontHeight(uint32_t style) { return dialog ? OsDialogFontHeight(dialog, FontOf(style)) : 0; }

// ---- Control base ---------------------------------------------------------------------------

CDnControl::CDnControl(uint32_t id_, const DnRect& rect_, uint32_t flags_)
    : flags(flags_), id(id_), rect(rect_),
      width(static_cast<uint32_t>(std::max(rect_.right - rect_.left, 0))),
      height(static_cast<uint32_t>(std::max(rect_.bottom - rect_.top, 0))) {}

CDnControl::~CDnControl() = default;

// Keeps its own copy, so the caller's buffer may go away after the call. Null or a size of 0
// empties the data, which DataWord reads as 0 and DataText as an empty string.
void CDnControl::SetData(const void* bytes, uint32_t size) {
    if (!bytes || size == 0) {
        m_data.clear();
        return;
    }
    const auto* b = static_cast<const uint8_t*>(bytes);
    m_data.assign(b, b + size);
}

uint32_t CDnControl::DataWord() const {
    uint32_t v = 0;
    // Fewer than four bytes read as 0, and bytes after the fourth are ignored. The copy avoids
    // depending on the alignment of the byte vector.
    if (m_data.size() >= sizeof v) memcpy(&v, m_data.data(), sizeof v);
    return v;
}

const char* CDnControl::DataText() const {
    // Text data carries its terminator; anything else is not shown as text.
    if (m_data.empty() || m_data.back() != 0) return "";
    // Points into the control's own data, so it is valid until the next SetData or the control's
    // end.
    return reinterpret_cast<const char*>(m_data.data());
}

namespace {
// The extra byte stores the terminator, without which DataText would return an empty string. A
// null text leaves the data as it is.
void SetText(CDnControl* c, const char* text) {
    if (text) c->SetData(text, static_cast<uint32_t>(strlen(text) + 1));
}
} // namespace

// ---- Button ---------------------------------------------------------------------------------

CDnButton::CDnButton(uint32_t id_, const DnRect& rect_, uint32_t flags_, uint32_t face_, uint32_t textColour_,
                     const char* text)
    : CDnControl(id_, rect_, flags_ | kDnCtlButton | kDnCtlTabStop), face(face_), textColour(textColour_) {
    SetText(this, text);
}

void CDnButton::Paint(DnPaintContext& pc) {
    if (width < 2 || height < 2) return;
    // Used both as a condition and as the pixel offset of the text below.
    const int32_t pressed = (flags & kDnCtlPressed) ? 1 : 0;
    const bool isDefault = (flags & kDnCtlDefault) != 0;
    DnRect r = rect;
    // The black frame of a default button takes the outermost ring, so the bevel moves in by one
    // pixel on each side.
    if (isDefault) r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    // A raised button has a light edge 1 wide and a dark edge 2 wide. When pressed, both deltas
    // are -64, so all four edges turn dark: 2 wide normally, 1 wide for a default button. A face
    // channel of 192 gives edges of 255, clamped from 256, and 128.
    pc.Bevel(face, r, pressed && !isDefault ? 2 : 1, pressed && isDefault ? 1 : 2, pressed ? -64 : 64, -64);
    if (isDefault) pc.Frame(DnRgb(0, 0, 0), rect, 1);
    // Pressing moves the text one pixel right and down without changing the size of its area: a
    // button from 10 to 50 gives 10 to 49 when raised and 11 to 50 when pressed.
    const DnRect textRect = {rect.left + pressed, rect.top + pressed, rect.right - (1 - pressed),
                             rect.bottom - (1 - pressed)};
    pc.DrawText(textColour, textRect, kDnTextCentre | kDnTextMiddle, DataText());
    // The mark is inset by 4 on each side, so the button must be larger than 8 both ways to leave
    // anything to outline.
    if ((flags & kDnCtlFocused) && width > 8 && height > 8)
        pc.DottedRect(DnRgb(0, 0, 0), {rect.left + 4, rect.top + 4, rect.right - 4, rect.bottom - 4});
}

// ---- Fill, frame, glow ------------------------------------------------------------------------

CDnFill::CDnFill(uint32_t id_, const DnRect& rect_, uint32_t colour_) : CDnControl(id_, rect_, 0), colour(colour_) {}

void CDnFill::Paint(DnPaintContext& pc) { pc.Fill(colour, rect); }

CDnFrame::CDnFrame(uint32_t id_, const DnRect& rect_, uint32_t colour_) : CDnControl(id_, rect_, 0), colour(colour_) {}

void CDnFrame::Paint(DnPaintContext& pc) { pc.Frame(colour, rect, 2); }

CDnGlow::CDnGlow(uint32_t id_, const DnRect& rect_, uint32_t top_, uint32_t base_, uint32_t low_)
    : CDnControl(id_, rect_, 0), top(top_), base(base_), low(low_) {}

void CDnGlow::Paint(DnPaintContext& pc) {
    // The data word is the position of the light band along the diagonals of the rectangle; 0
    // switches the glow off. Raising it moves the band towards the bottom right.
    const uint32_t m = DataWord();
    if (m == 0) return;
    // table[k] = k * (top - base) / 63 per channel (blue, green, red).
    int32_t table[64][3];
    const uint32_t tops[3] = {B(top), G(top), R(top)}, bases[3] = {B(base), G(base), R(base)},
                   lows[3] = {B(low), G(low), R(low)};
    for (int32_t k = 0; k < 64; ++k)
        for (int c = 0; c < 3; ++c)
            table[k][c] = k * (static_cast<int32_t>(tops[c]) - static_cast<int32_t>(bases[c])) / 63;
    DnRect r = rect;
    if (!Clip(pc, &r)) return;
    // Signed and 64 bits wide, so that phase - 128 can go below zero while the band is still
    // entering the rectangle.
    const int64_t phase = m;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        for (int32_t x = r.left; x < r.right; ++x) {
            // Measured from the control's own corner, not the clipped one, so clipping does not
            // shift the band.
            const int64_t d = static_cast<int64_t>(x - rect.left) + (y - rect.top);
            if (!(phase - 128 < d && d < phase)) continue;
            uint8_t* p = Pixel(pc, x, y);
            bool inRange = true;
            // Brightens just those pixels whose three channels all lie between low and base, so
            // other colours already in the buffer stay as they are. The result therefore depends
            // on what was painted before this control.
            for (int c = 0; c < 3; ++c)
                if (p[c] < lows[c] || p[c] > bases[c]) inRange = false;
            if (!inRange) continue;
            int64_t dist = d + 64 - phase;
            if (dist < 0) dist = -dist;
            // The strength peaks in the middle of the band and falls to 0 at both ends. With phase
            // 100, diagonal 36 has distance 0 and gets k = 63, the full step from base to top,
            // while diagonal 99 has distance 63 and gets k = 0.
            const int32_t k = 63 - static_cast<int32_t>(std::min<int64_t>(dist, 63));
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(Clamp255(p[c] + table[k][c]));
        }
    }
}

// ---- Pictures -----------------------------------------------------------------------------

CDnImage::CDnImage(uint32_t id_, const DnRect& rect_, const DnImage& image_) : CDnControl(id_, rect_, 0), image(image_) {
    // Compiled-in data; a picture whose sizes do not agree or that does not unpack is left
    // empty (logged by the expander) and paints nothing.
    const uint64_t expected = static_cast<uint64_t>(image.width) * image.height / 2;
    // A block of 4 x 4 pixels takes 8 bytes, half a byte per pixel, so a 64 x 32 picture must
    // unpack to 1024 bytes. Sides that are not multiples of 4 are refused because DecodeBlock
    // counts in whole blocks.
    if (image.packed == nullptr || image.width % 4 != 0 || image.height % 4 != 0 || expected == 0 ||
        image.unpackedSize != expected)
        return;
    m_data.resize(image.unpackedSize);
    // Clearing after a failure drops partial output; DecodeBlock then finds too few bytes, returns
    // false, and painting ends at once.
    if (!CmpDecompress(m_data.data(), image.unpackedSize, image.packed, image.packedSize, nullptr, 0)) m_data.clear();
}

bool CDnImage::DecodeBlock(uint32_t bx, uint32_t by, uint8_t texels[16][4]) const {
    const uint32_t across = image.width / 4;
    // Blocks are stored row by row. In a picture 16 blocks across, block (3, 2) starts at (2 * 16
    // + 3) * 8 = 280.
    const size_t offset = (static_cast<size_t>(by) * across + bx) * 8;
    if (m_data.size() < offset + 8) return false;
    const uint8_t* b = m_data.data() + offset;
    const uint16_t c0 = static_cast<uint16_t>(b[0] | (b[1] << 8)), c1 = static_cast<uint16_t>(b[2] | (b[3] << 8));
    uint32_t colours[4][4]; // r, g, b, alpha
    uint32_t e0[3], e1[3];
    Expand565(c0, e0);
    Expand565(c1, e1);
    for (int c = 0; c < 3; ++c) {
        colours[0][c] = e0[c];
        colours[1][c] = e1[c];
        // The order of the two packed colours selects the mode. If the first is greater, two
        // blends at one third and two thirds are added: 255 and 0 give 170 and 85. Otherwise,
        // equal colours included, the third entry is the average and the fourth is transparent.
        if (c0 > c1) {
            colours[2][c] = (2 * e0[c] + e1[c] + 1) / 3;
            colours[3][c] = (e0[c] + 2 * e1[c] + 1) / 3;
        } else {
            colours[2][c] = (e0[c] + e1[c] + 1) / 2;
            colours[3][c] = 0;
        }
    }
    colours[0][3] = colours[1][3] = colours[2][3] = 255;
    colours[3][3] = c0 > c1 ? 255 : 0;
    const uint32_t indices = static_cast<uint32_t>(b[4]) | (static_cast<uint32_t>(b[5]) << 8) |
                             (static_cast<uint32_t>(b[6]) << 16) | (static_cast<uint32_t>(b[7]) << 24);
    for (uint32_t i = 0; i < 16; ++i) {
        // Texel 0 uses the lowest two bits, and the texels run left to right, then down. Red and
        // blue swap places here so that the first three bytes can be copied straight into the back
        // buffer.
        const uint32_t* c = colours[(indices >> (2 * i)) & 3];
        texels[i][0] = static_cast<uint8_t>(c[2]);
        texels[i][1] = static_cast<uint8_t>(c[1]);
        texels[i][2] = static_cast<uint8_t>(c[0]);
        texels[i][3] = static_cast<uint8_t>(c[3]);
    }
    return true;
}

namespace {
// Walks the whole 4 x 4 cells of the rectangle, cell (cx, cy) showing block (cx mod across,
// cy mod down); texel(x, y, bgra) is called for each pixel inside the buffer.
template <class Fn>
void EachCell(const CDnImage& img, DnPaintContext& pc, Fn&& fn) {
    const uint32_t across = img.image.width / 4, down = img.image.height / 4;
    if (across == 0 || down == 0) return;
    // Just whole cells are drawn: a control 30 wide has 7 cells and leaves its last 2 columns
    // untouched.
    const uint32_t cellsX = img.width / 4, cellsY = img.height / 4;
    for (uint32_t cy = 0; cy < cellsY; ++cy) {
        for (uint32_t cx = 0; cx < cellsX; ++cx) {
            const int32_t x0 = img.rect.left + static_cast<int32_t>(cx * 4);
            const int32_t y0 = img.rect.top + static_cast<int32_t>(cy * 4);
            // Skips cells that lie wholly outside the buffer. A cell across the edge still goes
            // through, so the callback has to test each pixel.
            if (x0 + 4 <= 0 || y0 + 4 <= 0 || x0 >= static_cast<int32_t>(pc.width) ||
                y0 >= static_cast<int32_t>(pc.height))
                continue;
            // The modulo repeats the picture when the control is larger: with 4 blocks across,
            // cell 5 shows block 1. A callback that returns false ends the whole walk, not just
            // the row.
            if (!fn(cx % across, cy % down, x0, y0)) return;
        }
    }
}
} // namespace

namespace {
// Hands each opaque texel of the tiled picture that lands inside the buffer to write(dst, bgra).
template <class Fn>
void EachOpaqueTexel(const CDnImage& img, DnPaintContext& pc, Fn&& write) {
    EachCell(img, pc, [&](uint32_t bx, uint32_t by, int32_t x0, int32_t y0) {
        uint8_t texels[16][4];
        if (!img.DecodeBlock(bx, by, texels)) return false;
        for (int32_t i = 0; i < 16; ++i) {
            const int32_t x = x0 + (i & 3), y = y0 + (i >> 2);
            if (texels[i][3] != 0 && Inside(pc, x, y)) write(Pixel(pc, x, y), texels[i]);
        }
        return true;
    });
}
} // namespace

void CDnImage::Paint(DnPaintContext& pc) {
    // Copies blue, green and red and leaves out the texel's fourth byte, which the three-byte
    // buffer has no room for.
    EachOpaqueTexel(*this, pc, [](uint8_t* dst, const uint8_t* texel) { memcpy(dst, texel, 3); });
}

CDnImageShade::CDnImageShade(uint32_t id_, const DnRect& rect_, const DnImage& image_) : CDnImage(id_, rect_, image_) {}

void CDnImageShade::Paint(DnPaintContext& pc) {
    EachOpaqueTexel(*this, pc, [](uint8_t* dst, const uint8_t* texel) {
        // Multiplies the picture into what is already there: white leaves the pixel unchanged,
        // black makes it black, and 128 over 200 gives 100. It therefore needs its background
        // painted first.
        for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>((texel[c] * dst[c] + 128) / 255);
    });
}

// ---- Pattern, bars --------------------------------------------------------------------------

CDnPattern::CDnPattern(uint32_t id_, const DnRect& rect_, const uint32_t* colours, uint32_t count)
    : CDnControl(id_, rect_, 0) {
    SetData(colours, count * 4);
}

void CDnPattern::Paint(DnPaintContext& pc) {
    const uint32_t n = DataSize() / 4;
    // The data must hold at least one colour and no partial one, because n is the divisor that
    // picks the column's colour below.
    ED_ASSERT(n != 0 && DataSize() % 4 == 0, kSource, 519);
    DnRect r = rect;
    if (!Clip(pc, &r)) return;
    const uint32_t* colours = reinterpret_cast<const uint32_t*>(Data());
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* p = Pixel(pc, r.left, y);
        for (int32_t x = r.left; x < r.right; ++x, p += 3) {
            uint32_t colour;
            // The column counts from the control's own left edge, so clipping does not shift the
            // pattern. With three colours, columns 0, 3 and 6 show the first one, and each row is
            // the same.
            memcpy(&colour, colours + static_cast<uint32_t>(x - rect.left) % n, 4);
            BlendPixel(p, colour);
        }
    }
}

CDnBar::CDnBar(uint32_t id_, const DnRect& rect_, uint32_t colour_) : CDnControl(id_, rect_, 0), colour(colour_) {}

void CDnBar::Paint(DnPaintContext& pc) {
    const uint32_t value = std::min(DataWord(), 4096u);
    // 4096 stands for a full bar, so the shift by 12 is the division: width 200 with value 1024
    // fills 50 pixels. The product is formed in 64 bits so that a wide bar cannot overflow.
    const int32_t filled = static_cast<int32_t>((static_cast<uint64_t>(width) * value) >> 12);
    if (filled > 0) pc.Fill(colour, {rect.left, rect.top, rect.left + filled, rect.bottom});
}

CDnPercentBar::CDnPercentBar(uint32_t id_, const DnRect& rect_, uint32_t barColour_, uint32_t textColour_)
    : CDnControl(id_, rect_, 0), barColour(barColour_), textColour(textColour_) {}

void CDnPercentBar::Paint(DnPaintContext& pc) {
    const uint32_t p = std::min(DataWord(), 100u);
    pc.Frame(barColour, rect, 2);
    // The frame takes 2 pixels on each side, hence the 4. Adding 50 rounds to the nearest pixel:
    // 50 inner pixels at 33 percent give 1700 / 100 = 17.
    const int64_t inner = width >= 4 ? (static_cast<int64_t>(width - 4) * p + 50) / 100 : 0;
    const DnRect fill = {rect.left + 2, rect.top + 2,
                         static_cast<int32_t>(std::min<int64_t>(rect.left + 2 + inner, rect.right - 2)),
                         rect.bottom - 2};
    if (fill.right > fill.left && fill.bottom > fill.top) pc.Fill(barColour, fill);
    char text[16];
    snprintf(text, sizeof text, "%u%%", p);
    pc.DrawText(textColour, rect, kDnTextCentre | kDnTextMiddle | kDnTextBold, text);
}

// ---- Texts ------------------------------------------------------------------------------------

CDnLabel::CDnLabel(uint32_t id_, const DnRect& rect_, uint32_t colour_, uint32_t style_, const char* text)
    : CDnControl(id_, rect_, 0), colour(colour_), style(style_) {
    SetText(this, text);
}

void CDnLabel::Paint(DnPaintContext& pc) { pc.DrawText(colour, rect, style, DataText()); }

CDnLink::CDnLink(uint32_t id_, const DnRect& rect_, uint32_t flags_, uint32_t colour_, uint32_t focusColour_,
                 uint32_t style_, const char* text)
    : CDnControl(id_, rect_, flags_ | kDnCtlButton | kDnCtlHoverable | kDnCtlTabStop), colour(colour_),
      focusColour(focusColour_), style(style_) {
    SetText(this, text);
}

void CDnLink::Paint(DnPaintContext& pc) {
    // Focus and hover show independently: focus changes the colour, hover adds the underline flag.
    const uint32_t c = (flags & kDnCtlFocused) ? focusColour : colour;
    pc.DrawText(c, rect, style | ((flags & kDnCtlHovered) ? uint32_t{kDnTextUnderline} : 0u), DataText());
}

CAlertLink::CAlertLink(uint32_t id_, const DnRect& rect_, uint32_t colour_, uint32_t hoverColour_, uint32_t style_,
                       const char* text)
    : CDnControl(id_, rect_, kDnCtlButton | kDnCtlHoverable | kDnCtlTabStop), colour(colour_),
      hoverColour(hoverColour_), style(style_) {
    SetText(this, text);
}

void CAlertLink::Paint(DnPaintContext& pc) {
    const char* text = DataText();
    const uint32_t s = style | kDnTextUnderline;
    pc.DrawText((flags & kDnCtlHovered) ? hoverColour : colour, rect, s, text);
    if (!(flags & kDnCtlFocused) || !*text) return;
    // The text's extent: its width at the alignment's side, one line high.
    const int32_t w = static_cast<int32_t>(pc.TextWidth(s, text));
    const int32_t h = static_cast<int32_t>(pc.FontHeight(s));
    int32_t left = rect.left;
    if (style & kDnTextRight)
        left = rect.right - w;
    else if (style & kDnTextCentre)
        left = (rect.left + rect.right) / 2 - w / 2;
    int32_t top = rect.top;
    if (style & kDnTextBottom)
        top = rect.bottom - h;
    else if ((style & kDnTextMiddle) && h < rect.bottom - rect.top)
        top = rect.top + (rect.bottom - rect.top - h) / 2;
    pc.DottedRect(DnRgb(0, 0, 0), {left - 1, top, left + w + 1, std::min(top + h + 1, rect.bottom)});
}
