// FntBand: profiles, layout, the coverage band with its strips and pages, and glyph drawing.
#include "Engine/Gr/FntBand.h"

#include "Ed/EdError.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns glyph coverage into spaced, clipped text coverage. Profiles record where a glyph has ink
// in four height bands, and the layout uses them to let neighbouring shapes slide together: start
// once, then either a blank, or a place followed by a finish with the same glyph. FntBandSetup
// maps the clip rectangle back to font pixels and fixes the strip and page counts that the strip
// and page functions read, so it must run first. FntGlyphBlit then merges a glyph into one strip
// at a time.
constexpr const char* kSource = "FntBand";

// The callers pass n of at most 256 and a least of 4, so the doubling cannot overflow and the
// result is a power of two.
uint32_t Pow2AtLeast(uint32_t n, uint32_t least) {
    uint32_t p = least;
    while (p < n) p <<= 1;
    return p;
}

uint32_t Log2(uint32_t n) {
    uint32_t l = 0;
    while (n > 1) {
        n >>= 1;
        ++l;
    }
    return l;
}

uint32_t Max(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}

} // namespace

// ---- Profiles -------------------------------------------------------------------------------------

void FntProfileMeasure(FntGlyphEntry* g, const uint8_t* data, uint32_t size, uint32_t lineHeight, uint32_t threshold) {
    uint32_t right[4] = {0, 0, 0, 0};
    // A band without ink keeps left = 0xFFFFFFFF and width = 0, so readers must test the width
    // before using left, as the layout functions do.
    for (int k = 0; k < 4; ++k) {
        g->left[k] = 0xFFFFFFFFu;
        g->width[k] = 0;
    }
    // Set before the early return, so a glyph whose data cannot be read still counts as profiled,
    // with no ink in any band.
    g->profiled = 1;
    FntRleReader r;
    if (!FntRleBegin(&r, data, size, g->offset) || lineHeight == 0) return;
    const uint32_t w = r.header.width, h = r.header.height;
    uint32_t p = 0, value, length;
    while (p < w * h && FntRleReadRun(&r, &value, &length)) {
        if (value >= threshold) {
            // A run may continue over row ends, so row and column are worked out for each pixel.
            for (uint32_t q = p; q < p + length; ++q) {
                uint32_t row = q / w, column = q % w;
                // With line height 16 and top 3, glyph row 2 gives (3 + 2) * 4 / 16 = band 1.
                uint32_t band = (r.header.top + row) * 4 / lineHeight;
                if (band > 3) band = 3;
                if (g->left[band] == 0xFFFFFFFFu || column < g->left[band]) g->left[band] = column;
                // During the scan, width serves only as a flag that the band has ink; the last
                // loop turns it into a real width, for example left 2 and right 6 give 5.
                if (g->width[band] == 0 || column > right[band]) right[band] = column;
                g->width[band] = 1;
            }
        }
        p += length;
    }
    for (int k = 0; k < 4; ++k)
        if (g->width[k]) g->width[k] = right[k] - g->left[k] + 1;
}

void FntProfileBox(FntGlyphEntry* g, uint32_t glyphWidth) {
    for (int k = 0; k < 4; ++k) {
        g->left[k] = 0;
        g->width[k] = glyphWidth;
    }
    g->profiled = 0;
}

// ---- Layout ---------------------------------------------------------------------------------------

void FntLayoutStart(FntLayout* l) {
    *l = FntLayout{};
    // Lets a box glyph at the start of the run go through the per-band placement.
    l->prevOpen = 1;
}

// A blank starts right of the furthest edge in any band and levels all edges. Cursor 10, edges 12,
// 9, 9, 11 and advance 4 return 12 and leave everything at 16.
uint32_t FntLayoutBlank(FntLayout* l, uint32_t advance) {
    uint32_t c = l->cursor;
    for (uint32_t e : l->edge) c = Max(c, e);
    uint32_t start = c;
    l->cursor = c + advance;
    for (uint32_t& e : l->edge) e = l->cursor;
    l->width = l->cursor;
    l->prevOpen = 1;
    l->prevBox = 0;
    return start;
}

uint32_t FntLayoutPlace(FntLayout* l, const FntGlyphEntry& g, uint32_t gap) {
    uint32_t placingGap = (g.profiled && l->prevBox) ? gap : 0;
    if (g.profiled || l->prevOpen) {
        uint32_t m = 0;
        for (int k = 0; k < 4; ++k) {
            // Skipping bands without ink also keeps their 0xFFFFFFFF left out of the sums.
            if (g.width[k] == 0) continue;
            // The glyph may start left of the edge by its own empty columns: edge 20 and left 3
            // allow 17. An edge smaller than left is used as it is, since the subtraction would
            // wrap.
            uint32_t need = l->edge[k] >= g.left[k] ? l->edge[k] - g.left[k] : l->edge[k];
            l->cursor = Max(l->cursor, need);
            m = Max(m, g.left[k] + g.width[k]);
        }
        // The loop below limits how far a glyph slides under its neighbour, even in bands where it
        // has no ink: with m = 12, the cursor stays within 4 columns of every edge.
        l->cursor += placingGap;
        for (uint32_t e : l->edge)
            if (e >= m / 3) l->cursor = Max(l->cursor, e - m / 3);
    } else {
        // This branch is a box after a box. Finishing a box levels the edges, so band 0 stands for
        // all four.
        l->cursor = placingGap + Max(l->cursor, l->edge[0]);
    }
    return l->cursor;
}

// The spacing goes into both cursor and edges, so the next placement already includes it. Start
// 10, gap 1, left 2 and width 5 set the edge to at least 18, one past the first free column 17.
// The run width therefore includes the spacing after the last glyph.
void FntLayoutFinish(FntLayout* l, const FntGlyphEntry& g, uint32_t gap, uint32_t boldExtra) {
    uint32_t s = g.profiled ? gap : boldExtra;
    l->cursor += s;
    if (g.profiled) {
        for (int k = 0; k < 4; ++k)
            l->edge[k] = Max(l->cursor + (g.width[k] ? g.left[k] + g.width[k] : 0), s + l->edge[k]);
    } else {
        uint32_t e = Max(l->cursor + g.width[0], s + l->edge[0]);
        for (uint32_t& edge : l->edge) edge = e;
    }
    uint32_t w = 0;
    for (uint32_t e : l->edge) w = Max(w, e);
    l->width = w;
    l->prevBox = g.profiled ? 0 : 1;
    l->prevOpen = g.profiled ? 1 : 0;
}

// ---- The band -------------------------------------------------------------------------------------

void FntBandSetup(FntBand* b, uint32_t runWidth, uint32_t lineHeight, float size, float x, float y, float x0, float y0,
                  float x1, float y1) {
    *b = FntBand{};
    const double W = runWidth, H = lineHeight, s = size;
    // The shown width keeps the proportions: 100 columns at line height 20 and size 10 are 50
    // units wide, two font pixels a unit.
    const double e = W * s / H;
    // The band is already zeroed, so each early return leaves strips at 0. The negated comparisons
    // also reject NaN.
    if (runWidth == 0 || lineHeight == 0 || !(s > 0) || !(e > 0) || !std::isfinite(e)) return;
    double firstColumn = 0, lastColumn = W, firstRow = 0, lastRow = H;
    // First columns round down and last columns up, so partly visible ones stay. With the 50-unit
    // run above, a clip 10 units in gives first column 20.
    if (x0 > x) firstColumn = std::floor((double(x0) - x) * W / e);
    if (x + e > x1) lastColumn = std::ceil(std::fmax(0.0, double(x1) - x) * W / e);
    // Rows count downwards while y grows upwards, so the lower clip edge cuts the last rows and
    // the upper one the first rows.
    if (y0 > y) lastRow = H - std::floor((double(y0) - y) * H / s);
    if (y + s > y1) firstRow = std::floor((double(y) + s - y1) * H / s);
    // Anything not finite, or a first at or after its last, shows nothing.
    if (!(firstColumn < lastColumn) || !(firstRow < lastRow)) return;
    if (firstColumn < 0) firstColumn = 0;
    if (lastColumn > W) lastColumn = W;
    if (firstRow < 0) firstRow = 0;
    if (lastRow > H) lastRow = H;
    if (!(firstColumn < lastColumn) || !(firstRow < lastRow)) return;
    b->firstColumn = static_cast<int32_t>(firstColumn);
    b->lastColumn = static_cast<int32_t>(lastColumn);
    b->firstRow = static_cast<int32_t>(firstRow);
    b->lastRow = static_cast<int32_t>(lastRow);
    // One extra column on each side: visible columns 0 to 100 give 102 band columns, from -1 to
    // 100.
    b->width = static_cast<uint32_t>(b->lastColumn - b->firstColumn + 2);
    b->height = static_cast<uint32_t>(b->lastRow - b->firstRow + 1);
    b->stripWidth = Pow2AtLeast(b->width < 256 ? b->width : 256, 4);
    b->stripHeight = Pow2AtLeast(b->height < 256 ? b->height : 256, 4);
    if (b->height > 256) {
        // Rows past the strip's height cannot be shown (fonts keep line heights below 256).
        b->height = 256;
        // The last row must shrink with the height, because FntGlyphBlit clips by lastRow and
        // would otherwise write past the strip.
        b->lastRow = b->firstRow + 255;
    }
    // Enough levels to halve the longer side down to 1: a 128 x 32 strip has 8.
    b->levelCount = Max(Log2(b->stripWidth), Log2(b->stripHeight)) + 1;
    // Strips share a column, so n strips cover 255n + 1 columns: width 256 needs one strip, 257
    // needs two.
    b->strips = (b->width + 253) / 255;
    ED_ASSERT(256 % b->stripHeight == 0, kSource, 10);
    b->stripsPerPage = 256 / b->stripHeight;
    b->pages = (b->strips + b->stripsPerPage - 1) / b->stripsPerPage;
}

FntStripRect FntBandStrip(const FntBand& b, uint32_t strip) {
    ED_ASSERT(strip < b.strips, kSource, 20);
    FntStripRect r;
    // With visible columns 0 to 298 the band has 300 columns: strip 0 covers -1 to 254 and strip 1
    // covers 254 to 298, with column 254 in both.
    r.column = b.firstColumn - 1 + static_cast<int32_t>(strip * (b.stripWidth - 1));
    int32_t end = r.column + static_cast<int32_t>(b.stripWidth);
    if (end > b.lastColumn + 1) end = b.lastColumn + 1;
    ED_ASSERT(end > r.column, kSource, 21);
    r.columns = static_cast<uint32_t>(end - r.column);
    r.textureWidth = Pow2AtLeast(r.columns, 4);
    return r;
}

void FntBandStripPage(const FntBand& b, uint32_t strip, uint32_t* page, uint32_t* row) {
    ED_ASSERT(strip < b.strips, kSource, 30);
    *page = strip / b.stripsPerPage;
    *row = b.stripHeight * (strip % b.stripsPerPage);
}

void FntBandPageSize(const FntBand& b, uint32_t page, uint32_t* width, uint32_t* height) {
    ED_ASSERT(page < b.pages, kSource, 40);
    if (page + 1 < b.pages) {
        *width = *height = 256;
        return;
    }
    // Subtracting before the remainder makes a full last page count as full: 8 strips at 8 a page
    // give 8, not 0. The height is later doubled until the page is at most 8 times as wide as
    // high, so 256 x 4 becomes 256 x 32.
    uint32_t n = (b.strips - 1) % b.stripsPerPage + 1;
    uint32_t w, h;
    if (n == 1) {
        w = Max(Pow2AtLeast(FntBandStrip(b, b.strips - 1).columns, 4), b.stripHeight);
        h = b.stripHeight;
    } else {
        w = 256;
        h = Pow2AtLeast(n * b.stripHeight, 4);
    }
    while (w > 8 * h) h *= 2;
    *width = w;
    *height = h;
}

// ---- Drawing --------------------------------------------------------------------------------------

void FntGlyphBlit(const FntGlyphEntry& glyph, int32_t x, const uint8_t* data, uint32_t size, uint8_t* strip,
                  const FntBand& band, const FntStripRect& rect) {
    FntRleReader r;
    if (!FntRleBegin(&r, data, size, glyph.offset)) return;
    const int32_t w = static_cast<int32_t>(r.header.width), h = static_cast<int32_t>(r.header.height);
    const int32_t top = static_cast<int32_t>(r.header.top);
    // Visible glyph rows and columns.
    const int32_t row0 = std::max(band.firstRow - top, 0), row1 = std::min(band.lastRow + 1 - top, h);
    // Visible limits are in the glyph's own columns, hence the subtraction of x.
    const int32_t col0 = std::max(rect.column - x, 0);
    const int32_t col1 = std::min(rect.column + static_cast<int32_t>(rect.columns) - x, w);
    if (row0 >= row1 || col0 >= col1) return;
    const uint32_t stride = band.stripWidth;
    uint32_t p = static_cast<uint32_t>(row0 * w + col0); // first visible pixel
    if (!FntRleSkip(&r, p)) return;
    // One past the last visible pixel, so decoding stops without reading the rows below.
    const uint32_t end = static_cast<uint32_t>((row1 - 1) * w + col1);
    uint32_t value, length;
    while (p < end && FntRleReadRun(&r, &value, &length)) {
        const uint32_t runEnd = std::min(p + length, end);
        if (value) {
            // Each turn handles one glyph row of the run. In a glyph 10 wide, a run of 8 from
            // pixel 27 covers columns 7 to 9 of row 2, then 0 to 4 of row 3.
            for (uint32_t q = p; q < runEnd;) {
                // The run's part in this glyph row, cut to the visible columns.
                const int32_t row = static_cast<int32_t>(q / w), column = static_cast<int32_t>(q % w);
                const int32_t stop = std::min(w, column + static_cast<int32_t>(runEnd - q));
                const int32_t c0 = std::max(column, col0), c1 = std::min(stop, col1);
                if (c0 < c1) {
                    // Keeping the larger value makes the result independent of drawing order, but
                    // the strip must hold valid coverage, such as zeros, before the first glyph.
                    uint8_t* d = strip + uint32_t(row + top - band.firstRow) * stride + uint32_t(x + c0 - rect.column);
                    for (int32_t c = c0; c < c1; ++c, ++d)
                        if (*d < value) *d = static_cast<uint8_t>(value);
                }
                // Advances by the uncut part, so hidden columns are passed over too.
                q += static_cast<uint32_t>(stop - column);
            }
        }
        p += length;
    }
}
