// ImgPal: the palette lookup built through a coarse grid of overlapping cells.
#include "Engine/Img/ImgPal.h"

#include "Ed/EdError.h"
#include "Engine/Img/ImgHeap.h"

#include <vector>

namespace {

// Builds a table that turns every RGB 565 colour into a palette index. Entries with alpha 128 or
// more are first filed into each grid cell that contains them, then an empty cell borrows the
// entry nearest its centre. Each of the 65,536 colours then searches just one cell, which is why
// no cell may stay empty once a candidate exists. The table comes from the image heap and goes
// back to it through the free function here.
constexpr uint32_t kCells = 15 * 15 * 15;
constexpr uint32_t kNoNode = 0xFFFFFFFF;

struct Node {
    uint32_t entry;
    uint32_t next;
};

inline uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

// Cells (per channel) that contain the value v: v / 16 - 1 and v / 16, clipped.
void CellRange(uint32_t v, uint32_t* lo, uint32_t* hi) {
    if (v < 16) *lo = *hi = 0;
    else if (v >= 240) *lo = *hi = 14;
    else {
        *lo = v / 16 - 1;
        *hi = v / 16;
    }
}

// Picks the cell whose middle is nearest v. Cell 1 holds 16 to 47 and answers 24 to 39, so an
// entry within 8 of the query in each channel is sure to be in the cell searched.
uint32_t QueryCell(uint32_t v) {
    if (v < 8) return 0;
    if (v > 247) return 14;
    return (v + 8) / 16 - 1;
}

} // namespace

uint8_t* ImgPalBuildLookup(const uint32_t* palette) {
    std::vector<uint32_t> sq(256 * 256);
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) sq[a * 256 + b] = uint32_t((a - b) * (a - b));
    auto dist = [&](uint32_t r, uint32_t g, uint32_t b, uint32_t entry) {
        uint32_t e = palette[entry];
        return sq[r * 256 + Channel(e, 16)] + sq[g * 256 + Channel(e, 8)] + sq[b * 256 + Channel(e, 0)];
    };

    std::vector<Node> nodes;
    // An entry lands in at most 2 * 2 * 2 cells and an empty cell adds one node, so the vector
    // never has to grow past this.
    nodes.reserve(256 * 8 + kCells);
    std::vector<uint32_t> head(kCells, kNoNode);
    for (uint32_t e = 0; e < 256; ++e) {
        uint32_t c = palette[e];
        if (!(c & 0x80000000u)) continue;
        uint32_t rl, rh, gl, gh, bl, bh;
        CellRange(Channel(c, 16), &rl, &rh);
        CellRange(Channel(c, 8), &gl, &gh);
        CellRange(Channel(c, 0), &bl, &bh);
        for (uint32_t r = rl; r <= rh; ++r)
            for (uint32_t g = gl; g <= gh; ++g)
                for (uint32_t b = bl; b <= bh; ++b) {
                    uint32_t cell = r * 225 + g * 15 + b;
                    // Pushing at the head leaves the chain in descending index order, so the <= in
                    // the final search gives ties to the lowest index.
                    nodes.push_back({e, head[cell]});
                    head[cell] = static_cast<uint32_t>(nodes.size() - 1);
                }
    }
    bool anyCandidate = !nodes.empty();
    for (uint32_t cell = kCells; cell-- > 0;) {
        if (head[cell] != kNoNode || !anyCandidate) continue;
        // Centre of the cell: grid position 0 gives 16 and 14 gives 240.
        uint32_t r = 16 * (cell / 225) + 16, g = 16 * (cell / 15 % 15) + 16, b = 16 * (cell % 15) + 16;
        uint32_t best = 0, bestDist = 0xFFFFFFFF;
        for (uint32_t e = 0; e < 256; ++e) {
            if (!(palette[e] & 0x80000000u)) continue;
            uint32_t d = dist(r, g, b, e);
            if (d <= bestDist) {
                bestDist = d;
                best = e;
            }
        }
        nodes.push_back({best, kNoNode});
        head[cell] = static_cast<uint32_t>(nodes.size() - 1);
    }

    // The entry with the smallest alpha (the lowest index among equals): transparent pixels
    // take it, and so does every colour of a palette without an entry of alpha 128 or more.
    uint32_t minAlpha = 256, minIndex = 0;
    for (uint32_t e = 0; e < 256; ++e) {
        uint32_t a = palette[e] >> 24;
        if (a < minAlpha) {
            minAlpha = a;
            minIndex = e;
        }
    }

    auto* lookup = static_cast<uint8_t*>(ImgHeapAlloc(kImgPalLookupBytes, "ImgPal", 90));
    for (uint32_t c = 0; c < 65536; ++c) {
        uint32_t q5r = c >> 11, q6 = (c >> 5) & 0x3F, q5b = c & 0x1F;
        // Widens so that full scale stays full: 31 gives 248 + 7 = 255, and 63 gives 252 + 3 =
        // 255.
        uint32_t r = q5r * 8 + q5r / 4, g = q6 * 4 + q6 / 16, b = q5b * 8 + q5b / 4;
        uint32_t best = minIndex;
        if (anyCandidate) {
            uint32_t cell = QueryCell(r) * 225 + QueryCell(g) * 15 + QueryCell(b);
            uint32_t bestDist = 0xFFFFFFFF;
            for (uint32_t n = head[cell]; n != kNoNode; n = nodes[n].next) {
                uint32_t d = dist(r, g, b, nodes[n].entry);
                if (d <= bestDist) {
                    bestDist = d;
                    best = nodes[n].entry;
                }
            }
        }
        lookup[c] = static_cast<uint8_t>(best);
    }
    lookup[65536] = static_cast<uint8_t>(minIndex);
    return lookup;
}

void ImgPalFreeLookup(uint8_t* lookup) {
    ED_ASSERT(lookup != nullptr, "ImgPal", 120);
    ImgHeapFree(lookup);
}

// Alpha 200 makes this return 1 although such an entry is still a match candidate above.
uint32_t ImgPalHasAlpha(const uint32_t* palette) {
    for (uint32_t e = 0; e < 256; ++e)
        if ((palette[e] >> 24) != 255) return 1;
    return 0;
}
