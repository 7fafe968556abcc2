// FntConv: coverage to pixels. Neighbourhoods reach only inside the strip; pixels outside count
// as coverage 0.
#include "Engine/Gr/FntConv.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"

#include <cstring>

namespace {

// Colours a strip's coverage and writes it into a page at every size level. FontConvert picks a
// converter by pixel size and effect, then runs it once per level with a job holding that level's
// pointers, pitches and sizes. Each converter derives a table row from nearby coverage, or uses
// row 0, and looks up the pixel by coverage. The work per pixel is thus one table read plus the
// neighbourhood sum, if the effect has one.
constexpr const char* kSource = "FntConv";

template <class P>
void Put(const FntConvJob& j, uint32_t x, uint32_t y, uint32_t row, uint32_t coverage) {
    // The cast keeps the low bytes of the table value, and memcpy needs no alignment of the
    // destination.
    P value = static_cast<P>(j.table->rows[row][coverage]);
    std::memcpy(j.dest + y * j.destPitch + x * sizeof(P), &value, sizeof(P));
}

// Takes signed coordinates so that neighbours at -1 can be asked for.
uint32_t At(const FntConvJob& j, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || uint32_t(x) >= j.width || uint32_t(y) >= j.height) return 0;
    return j.coverage[uint32_t(y) * j.coveragePitch + uint32_t(x)];
}

template <class P>
void Plain(const FntConvJob& j) {
    for (uint32_t y = 0; y < j.height; ++y)
        for (uint32_t x = 0; x < j.width; ++x) Put<P>(j, x, y, 0, j.coverage[y * j.coveragePitch + x]);
}

template <class P>
void Inverse(const FntConvJob& j) {
    for (uint32_t y = 0; y < j.height; ++y)
        for (uint32_t x = 0; x < j.width; ++x) Put<P>(j, x, y, 0, 255 - j.coverage[y * j.coveragePitch + x]);
}

template <class P>
void Bold(const FntConvJob& j) {
    for (uint32_t y = 0; y < j.height; ++y)
        for (uint32_t x = 0; x < j.width; ++x) {
            uint32_t c = j.coverage[y * j.coveragePitch + x];
            // Widens each stroke by one column to the right: coverage 40 with 200 on its left
            // becomes 200.
            uint32_t left = At(j, int32_t(x) - 1, int32_t(y));
            Put<P>(j, x, y, 0, left && left > c ? left : c);
        }
}

// Shadow from the pixel (dx, dy) away: one row up and one column left for the lower right
// shadow, one row down and one column right for the upper left one.
template <class P, int D>
void Shadow(const FntConvJob& j) {
    for (uint32_t y = 0; y < j.height; ++y)
        for (uint32_t x = 0; x < j.width; ++x) {
            uint32_t p = At(j, int32_t(x) + D, int32_t(y) + D);
            // A source coverage of 200 selects row 200 / 16 + 1 = 13, and 255 selects row 16.
            // Without any, row 0 gives the plain colour.
            Put<P>(j, x, y, p ? p / 16 + 1 : 0, j.coverage[y * j.coveragePitch + x]);
        }
}

template <class P>
void Outline(const FntConvJob& j) {
    for (uint32_t y = 0; y < j.height; ++y)
        for (uint32_t x = 0; x < j.width; ++x) {
            uint32_t s = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) s += At(j, int32_t(x) + dx, int32_t(y) + dy);
            // The sum of the 3 x 3 block saturates early, because nine pixels can reach 2295: 300
            // gives row 10, and 512 or more gives row 16. The centre pixel counts too.
            uint32_t row = s >= 512 ? 16 : s > 1 ? s / 32 + 1 : 0;
            Put<P>(j, x, y, row, j.coverage[y * j.coveragePitch + x]);
        }
}

template <class P>
void Glow(const FntConvJob& j) {
    for (uint32_t y = 0; y < j.height; ++y)
        for (uint32_t x = 0; x < j.width; ++x) {
            uint32_t s = 0;
            for (int32_t dy = -2; dy <= 2; ++dy)
                for (int32_t dx = -2; dx <= 2; ++dx) s += At(j, int32_t(x) + dx, int32_t(y) + dy);
            // The 5 x 5 sum is scaled down further: 1200 gives 1200 / 192 + 1 = row 7, sums below
            // 12 give row 0, and 3072 or more gives row 16.
            uint32_t row = s / 12 >= 256 ? 16 : s / 12 > 0 ? s / 192 + 1 : 0;
            Put<P>(j, x, y, row, j.coverage[y * j.coveragePitch + x]);
        }
}

struct Entry {
    uint32_t bytes;
    uint32_t effects;
    FntConverter convert;
};

// The registry; the 4-byte plain, inverse and shadow converters appear twice.
const Entry kRegistry[16] = {
    {1, 0x00, &Plain<uint8_t>},       {2, 0x00, &Plain<uint16_t>},      {4, 0x00, &Plain<uint32_t>},
    {4, 0x00, &Plain<uint32_t>},      {2, 0x01, &Bold<uint16_t>},       {1, 0x04, &Inverse<uint8_t>},
    {2, 0x04, &Inverse<uint16_t>},    {4, 0x04, &Inverse<uint32_t>},    {4, 0x04, &Inverse<uint32_t>},
    {2, 0x08, &Outline<uint16_t>},    {1, 0x10, &Shadow<uint8_t, -1>},  {2, 0x10, &Shadow<uint16_t, -1>},
    {4, 0x10, &Shadow<uint32_t, -1>}, {4, 0x10, &Shadow<uint32_t, -1>}, {2, 0x20, &Shadow<uint16_t, 1>},
    {2, 0x40, &Glow<uint16_t>},
};

} // namespace

// Registry entries hold at most one effect bit, so combined effects such as 0x11 find nothing, and
// neither does bold at 1 or 4 bytes. Bits outside the mask are ignored.
FntConverter FntConvFind(uint32_t bytes, uint32_t effects) {
    effects &= kFntConvEffectMask;
    for (const Entry& e : kRegistry)
        if (e.bytes == bytes && e.effects == effects) return e.convert;
    return nullptr;
}

void FontConvert(uint8_t* const* pageLevels, FntConvPos position, uint32_t pageWidth, const uint8_t* const* bandLevels,
                 uint32_t bandPitch, uint32_t stripWidth, uint32_t stripHeight, uint32_t levelCount, uint32_t effects,
                 const FntColorTableData* table, uint32_t bytes) {
    FntConverter convert = FntConvFind(bytes, effects);
    if (!convert) {
        LogPrintfA(LogProblem, "FontConvert(): No converter available for effects 0x%x\n",
                   effects & kFntConvEffectMask);
        // Plain converters exist for 1, 2 and 4 bytes; another pixel size ends in the assertion.
        convert = FntConvFind(bytes, 0);
    }
    ED_ASSERT(convert != nullptr, kSource, 10);
    for (uint32_t i = 0; i < levelCount; ++i) {
        // Sizes stop at 1 so that the short side keeps a row or column while the long side goes on
        // halving: a 256 x 32 strip is 4 x 1 at level 6.
        auto half = [i](uint32_t v) { return (v >> i) ? (v >> i) : 1u; };
        FntConvJob job;
        job.width = half(stripWidth);
        job.height = half(stripHeight);
        job.destPitch = half(pageWidth) * bytes;
        // Positions halve without that minimum, so a strip at row 0 stays there, and one at row 32
        // lies at row 8 on level 2.
        job.dest = pageLevels[i] + (position.y >> i) * job.destPitch + (position.x >> i) * bytes;
        job.coverage = bandLevels[i];
        job.coveragePitch = half(bandPitch);
        job.table = table;
        convert(job);
    }
}
