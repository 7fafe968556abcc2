/*
 * Writes the stored form of the Terrain chunk from a TrnStoredDesc. TrnStoredBuild checks the grid
 * sizes and header values, then appends the header and the tagged sections in a fixed order:
 * heights, materials, two tables, two-bit codes and, when asked for, shadows and specular
 * settings. EncodeBlock turns the heights of a 32 x 32 block into coefficients and packs them with
 * a Huffman code made for that block alone, so blocks share no state. A refusal returns false but
 * leaves the bytes already appended in the output, so the caller must not use them.
 */
#include "tools/map/TrnStored.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// Packs values most significant bit first. Bits wait in m_acc until there are eight, so a last
// partial byte reaches the output only through Align. Put(3, 5) followed by Align gives 101 and
// five zero bits, the byte 0xA0.
class Bits {
public:
    explicit Bits(std::vector<uint8_t>* out) : m_out(out) {}
    void Put(uint32_t n, uint32_t value) {
        for (uint32_t i = n; i-- > 0;) {
            m_acc = uint8_t(m_acc << 1 | ((value >> i) & 1u));
            if (++m_bits == 8) {
                m_out->push_back(m_acc);
                m_acc = 0;
                m_bits = 0;
            }
        }
    }
    void Align() {
        if (m_bits) Put(8 - m_bits, 0);
    }

private:
    std::vector<uint8_t>* m_out;
    uint8_t m_acc = 0;
    uint32_t m_bits = 0;
};

// The bits needed to hold v, but at least 1: 0 and 1 give 1, 255 gives 8, 256 gives 9. The minimum
// of 1 lets EncodeBlock store width - 1.
uint32_t BitsFor(uint32_t v) {
    uint32_t n = 1;
    while (n < 32 && (v >> n)) ++n;
    return n;
}

// Least significant byte first, whatever the byte order of the host.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out->push_back(uint8_t(v >> (8 * k)));
}

// One row of the inverse of the decoder's transform step; false when not exact.
bool Unstep(const int32_t y[4], int32_t r[4]) {
    // The forward step is y0 = r0 - r1 - r2, y1 = r0 - r1 + r2, y2 = r0 + r1 - r3, y3 = r0 + r1 +
    // r3; the sums and differences here solve it for r. For 16 16 32 32 the sum is 96 and diff is
    // 32, so r is 24 8 0 0.
    const int32_t sum = y[0] + y[1] + y[2] + y[3], diff = y[2] + y[3] - y[0] - y[1];
    if (sum % 4 || diff % 4 || (y[1] - y[0]) % 2 || (y[3] - y[2]) % 2) return false;
    r[0] = sum / 4;
    r[1] = diff / 4;
    r[2] = (y[1] - y[0]) / 2;
    r[3] = (y[3] - y[2]) / 2;
    return true;
}

// Undoes the rows, then the columns, which leaves the mean of the 16 heights in c[0]. Each pass
// divides by at most 4, so multiples of 16 divide exactly; other heights pass only if no division
// leaves a remainder.
bool Coefficients(const int32_t s[16], int32_t c[16]) {
    int32_t mid[16];
    for (int i = 0; i < 4; ++i)
        if (!Unstep(s + 4 * i, mid + 4 * i)) return false;
    for (int j = 0; j < 4; ++j) {
        const int32_t col[4] = {mid[j], mid[4 + j], mid[8 + j], mid[12 + j]};
        int32_t r[4];
        if (!Unstep(col, r)) return false;
        for (int i = 0; i < 4; ++i) c[4 * i + j] = r[i];
    }
    return true;
}

// Gathers all coefficients of the block before writing, because the bases, widths and code lengths
// depend on the whole block. Nothing goes to out until every check has passed.
bool EncodeBlock(const TrnStoredDesc& d, uint32_t bx, uint32_t by, std::vector<uint8_t>* out, std::string* error) {
    int32_t coef[64][16];
    for (uint32_t sb = 0; sb < 64; ++sb) {
        int32_t s[16];
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c) {
                const uint32_t x = bx * 32 + (sb % 8) * 4 + c, y = by * 32 + (sb / 8) * 4 + r;
                s[r * 4 + c] = d.heights.empty() ? 0 : d.heights[size_t(y) * d.width + x];
            }
        if (!Coefficients(s, coef[sb])) {
            *error = "heights of block (" + std::to_string(bx) + ", " + std::to_string(by) +
                     ") cannot be stored exactly";
            return false;
        }
    }
    int32_t dcLo = coef[0][0], dcHi = coef[0][0];
    bool anyEsc = false;
    int32_t escLo = 0, escHi = 0;
    for (auto& c : coef) {
        dcLo = std::min(dcLo, c[0]);
        dcHi = std::max(dcHi, c[0]);
        for (int k = 1; k < 16; ++k) {
            // Values -512 to 510 become symbols 0 to 1022. Symbol 1023 is kept for the escape, so
            // 511 already has to be escaped.
            if (c[k] < -512 || c[k] > 510) {
                // The first escaped value sets both bounds; otherwise the initial 0 would widen
                // the range.
                if (!anyEsc) escLo = escHi = c[k];
                anyEsc = true;
                escLo = std::min(escLo, c[k]);
                escHi = std::max(escHi, c[k]);
            }
        }
    }
    const uint32_t dcWidth = BitsFor(uint32_t(dcHi - dcLo)), escWidth = BitsFor(uint32_t(escHi - escLo));
    // The bases are written as 16-bit two's complement and the widths as width - 1 in 4 bits,
    // which gives these limits. Without escapes both bounds stay 0 and the width is 1.
    if (dcLo < -32768 || dcLo > 32767 || dcWidth > 16 || escLo < -32768 || escLo > 32767 || escWidth > 16) {
        *error = "heights of block (" + std::to_string(bx) + ", " + std::to_string(by) + ") span too far";
        return false;
    }
    // Huffman code lengths from the block's symbol counts (a block has at most 960 symbols, so
    // no code grows past 18 bits), then canonical codes by length and symbol.
    std::map<uint32_t, uint32_t> freq;
    for (auto& c : coef)
        for (int k = 1; k < 16; ++k) ++freq[c[k] >= -512 && c[k] <= 510 ? uint32_t(c[k] + 512) : 1023u];
    std::map<uint32_t, uint32_t> lengthOf;
    if (freq.size() == 1) {
        // A lone symbol would never be merged and would keep length 0, so it is given one bit.
        lengthOf[freq.begin()->first] = 1;
    } else {
        struct Node {
            uint64_t weight;
            std::vector<uint32_t> symbols;
        };
        std::vector<Node> nodes;
        for (auto& f : freq) nodes.push_back({f.second, {f.first}});
        while (nodes.size() > 1) {
            // Heaviest first, so the two lightest nodes are at the back. Each merge makes the code
            // of every symbol under the two nodes one bit longer.
            std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.weight > b.weight; });
            Node a = nodes.back();
            nodes.pop_back();
            Node b = nodes.back();
            nodes.pop_back();
            for (uint32_t sym : a.symbols) ++lengthOf[sym];
            for (uint32_t sym : b.symbols) ++lengthOf[sym];
            a.symbols.insert(a.symbols.end(), b.symbols.begin(), b.symbols.end());
            nodes.push_back({a.weight + b.weight, a.symbols});
        }
    }
    std::vector<std::pair<uint32_t, uint32_t>> order; // (length, symbol)
    for (auto& l : lengthOf) order.push_back({l.second, l.first});
    // The order by length, then symbol, fixes the codes: the counts per length and this symbol
    // list are enough to rebuild them.
    std::sort(order.begin(), order.end());
    uint32_t counts[19] = {};
    for (auto& o : order) {
        if (o.first > 18) {
            *error = "the code of block (" + std::to_string(bx) + ", " + std::to_string(by) + ") grows past 18 bits";
            return false;
        }
        ++counts[o.first];
    }
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> codeOf; // symbol -> (length, code)
    {
        uint32_t code = 0;
        size_t i = 0;
        for (uint32_t l = 1; l <= 18; ++l) {
            for (uint32_t k = 0; k < counts[l]; ++k, ++i) codeOf[order[i].second] = {l, code++};
            // Going to the next length appends a zero bit to the next free code. Lengths 1, 2, 2
            // give the codes 0, 10 and 11.
            code <<= 1;
        }
    }
    uint32_t largest = 0;
    for (uint32_t c : counts) largest = std::max(largest, c);
    Bits bits(out);
    bits.Put(16, uint32_t(dcLo) & 0xFFFFu);
    bits.Put(4, dcWidth - 1);
    bits.Put(16, uint32_t(escLo) & 0xFFFFu);
    bits.Put(4, escWidth - 1);
    bits.Align();
    const uint32_t countBits = BitsFor(largest);
    bits.Put(8, countBits - 1);
    for (uint32_t l = 1; l <= 18; ++l) bits.Put(countBits, counts[l]);
    for (auto& o : order) bits.Put(10, o.second);
    for (auto& c : coef) {
        bits.Put(dcWidth, uint32_t(c[0] - dcLo));
        for (int k = 1; k < 16; ++k) {
            const bool plain = c[k] >= -512 && c[k] <= 510;
            const auto& code = codeOf[plain ? uint32_t(c[k] + 512) : 1023u];
            bits.Put(code.first, code.second);
            // The escape code is followed by the distance from escLo. With escapes from 600 to 700
            // the width is 7, and 650 is written as 50.
            if (!plain) bits.Put(escWidth, uint32_t(c[k] - escLo));
        }
    }
    // The next block starts with its own Bits, so this one has to flush its last partial byte.
    bits.Align();
    return true;
}

// After the tag come the count in 8 bits, the width in 3 bits and the values at that width; an
// empty table ends after its count. A table with the single value 0 takes 8 + 3 + 1 bits, padded
// to two bytes.
bool PutTable(std::vector<uint8_t>* out, uint32_t tag, const std::vector<uint8_t>& values, std::string* error) {
    out->push_back(uint8_t(tag));
    if (values.size() > 255) {
        *error = "a material table holds at most 255 values";
        return false;
    }
    Bits bits(out);
    bits.Put(8, uint32_t(values.size()));
    if (!values.empty()) {
        const uint32_t top = *std::max_element(values.begin(), values.end());
        const uint32_t width = BitsFor(top);
        if (width > 7) {
            *error = "material table values must be below 128";
            return false;
        }
        bits.Put(3, width);
        for (uint8_t v : values) bits.Put(width, v);
    }
    bits.Align();
    return true;
}

} // namespace

// Codes each row by itself as run lengths that alternate between clear and set bits, beginning
// with clear. A row that starts with a set bit therefore begins with a run of 0.
void TrnStoredShadowEncode(const uint8_t* mask, uint32_t width, uint32_t stride, uint32_t rows,
                           std::vector<uint8_t>* out) {
    auto run = [out](uint32_t n) {
        // The byte 255 means 254 bits with the same run going on, so a run of exactly 254 still
        // takes one byte. A clear row of 272 bits becomes 255, 18.
        while (n > 254) {
            out->push_back(255);
            n -= 254;
        }
        out->push_back(uint8_t(n));
    };
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* row = mask + size_t(r) * stride;
        auto bit = [row](uint32_t i) { return (row[i / 8] >> (7 - i % 8)) & 1u; };
        uint32_t value = 0, n = 0;
        for (uint32_t i = 0; i < width; ++i) {
            if (bit(i) == value) {
                ++n;
                continue;
            }
            run(n); // 0 only when the row starts with a set bit
            value = bit(i);
            n = 1;
        }
        run(n);
    }
}

bool TrnStoredBuild(const TrnStoredDesc& d, std::vector<uint8_t>* out, std::string* error) {
    if (d.width == 0 || d.height == 0 || d.width % 32 || d.height % 32 || d.width > 8192 || d.height > 8192) {
        *error = "the grid must be a multiple of 32 cells from 32 to 8192 on each side";
        return false;
    }
    const size_t n = size_t(d.width) * d.height;
    if ((!d.heights.empty() && d.heights.size() != n) || (!d.materials.empty() && d.materials.size() != n) ||
        (!d.twoBit.empty() && d.twoBit.size() != n)) {
        *error = "a grid does not hold width x height values";
        return false;
    }
    // These ranges keep each value inside its own field; a radius of 64 would spill into the
    // neighbouring bits of the packed word below.
    if (d.radiusChunks > 63 || d.elevation > 255 || d.color > 0xFFFF || d.ambient > 255 || d.diffuse > 255) {
        *error = "a header value is out of range";
        return false;
    }
    Put32(out, 0x87821134);
    Put32(out, 17);
    out->push_back(0);
    // The sides are stored as blocks - 1, so the largest side, 8192 cells or 256 blocks, fits its
    // byte as 255.
    Put32(out, d.radiusChunks | 2u << 6 | 96u << 8 | (d.height / 32 - 1) << 16 | (d.width / 32 - 1) << 24);
    out->push_back(uint8_t(d.elevation));
    out->push_back(uint8_t(d.color));
    out->push_back(uint8_t(d.color >> 8));
    out->push_back(uint8_t(d.ambient));
    out->push_back(uint8_t(d.diffuse));
    out->push_back(1);
    for (uint32_t by = 0; by < d.height / 32; ++by)
        for (uint32_t bx = 0; bx < d.width / 32; ++bx)
            if (!EncodeBlock(d, bx, by, out, error)) return false;
    out->push_back(2);
    // All 1024 cells of one block go out before the next block starts, so the source index jumps
    // from map row to map row.
    for (uint32_t by = 0; by < d.height / 32; ++by)
        for (uint32_t bx = 0; bx < d.width / 32; ++bx)
            for (uint32_t r = 0; r < 32; ++r)
                for (uint32_t c = 0; c < 32; ++c)
                    out->push_back(d.materials.empty() ? 0 : d.materials[size_t(by * 32 + r) * d.width + bx * 32 + c]);
    if (!PutTable(out, 4, d.materialBytes, error) || !PutTable(out, 5, d.materialFlags, error)) return false;
    out->push_back(3);
    for (uint32_t by = 0; by < d.height / 32; ++by)
        for (uint32_t bx = 0; bx < d.width / 32; ++bx)
            for (uint32_t r = 0; r < 32; ++r)
                for (uint32_t b = 0; b < 8; ++b) {
                    uint8_t v = 0;
                    for (uint32_t k = 0; k < 4; ++k) {
                        const size_t at = size_t(by * 32 + r) * d.width + bx * 32 + b * 4 + k;
                        // Four cells share a byte, the first in the lowest two bits: codes 1, 2,
                        // 3, 0 give 0x39.
                        v |= uint8_t((d.twoBit.empty() ? 0 : d.twoBit[at] & 3u) << (2 * k));
                    }
                    out->push_back(v);
                }
    if (d.shadows) {
        out->push_back(7);
        const size_t chunks = size_t(d.width / 32) * (d.height / 32);
        static const std::vector<uint8_t> clear(9248, 0);
        static const std::vector<uint8_t> noCells(128, 0);
        for (size_t c = 0; c < chunks; ++c) {
            // A chunk with no entry, or an empty one, uses the shared clear buffer, so masks can
            // be given for just some of the chunks.
            const std::vector<uint8_t>& mask = c < d.masks.size() && !d.masks[c].empty() ? d.masks[c] : clear;
            const std::vector<uint8_t>& cells =
                c < d.cellMasks.size() && !d.cellMasks[c].empty() ? d.cellMasks[c] : noCells;
            if (mask.size() != 9248 || cells.size() != 128) {
                *error = "a shadow mask is 9248 bytes and a cell mask 128";
                return false;
            }
            std::vector<uint8_t> coded;
            TrnStoredShadowEncode(mask.data(), 272, 34, 272, &coded);
            // This length covers the coded mask only, not the 128 cell bytes that follow it.
            Put32(out, uint32_t(coded.size()));
            out->insert(out->end(), coded.begin(), coded.end());
            out->insert(out->end(), cells.begin(), cells.end());
        }
    }
    if (d.specular) {
        out->push_back(3);
        out->push_back(d.specularByte);
        for (float f : d.specularValues) {
            uint32_t v;
            // Copies the bit pattern, so the float is stored exactly.
            std::memcpy(&v, &f, 4);
            Put32(out, v);
        }
    }
    out->push_back(255);
    return true;
}
