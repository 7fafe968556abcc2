// ImgTtex: the texture container.
#include "Engine/Img/ImgTtex.h"

#include "Ed/EdError.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgKernel.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgScale.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using F = ImgFormat;

// The order must follow the ImgFormat values from Dxt1 on: ImgTtexProbe adds the table index to
// Dxt1, and ImgTtexEncode subtracts Dxt1 to get the index back.
constexpr uint32_t kFourCC[8] = {0x31545844, 0x32545844, 0x33545844, 0x34545844,
                                 0x35545844, 0x41545844, 0x4C545844, 0x4E545844}; // "DXT1" .. "DXTN"

// A block consists of an 8-byte first part, an 8-byte colour part, or both in that order. The two
// are packed separately, so one part of a block can come from a run while the other is stored raw.
bool HasFirstPart(F f) { return f != F::Dxt1; }
bool HasColour(F f) { return f != F::Dxta; }
uint32_t BlockBytes(F f) { return f == F::Dxt1 || f == F::Dxta ? 8 : 16; }
// Has a meaning only for formats with a colour part; for Dxta callers test HasColour before they
// use it.
uint32_t ColourOffset(F f) { return f == F::Dxt1 ? 0 : 8; }


// Reads the stream that BitWriter produces: the highest bit of each 32-bit word comes first, and a
// value may straddle two words.
class BitReader {
public:
    BitReader(const uint8_t* words, uint32_t wordCount) : m_words(words), m_count(wordCount) {}
    uint32_t Read(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t word = m_bit / 32;
            // Past the end the stream yields zero bits. ReadLength turns those into a run of 17,
            // so ReadRuns still moves forward and ends on a short payload.
            uint32_t w = word < m_count ? ImgLoad32(m_words + 4 * word) : 0;
            v = v << 1 | ((w >> (31 - m_bit % 32)) & 1);
            ++m_bit;
        }
        return v;
    }
    // Rounds up to whole words, matching the padding of BitWriter::Flush: after 33 bits the raw
    // words start at word 2.
    uint32_t WordsUsed() const { return (m_bit + 31) / 32; }

private:
    const uint8_t* m_words;
    uint32_t m_count;
    uint32_t m_bit = 0;
};

class BitWriter {
public:
    void Write(uint32_t value, uint32_t n) {
        for (uint32_t i = n; i-- > 0;) {
            m_acc = m_acc << 1 | ((value >> i) & 1);
            if (++m_fill == 32) {
                words.push_back(m_acc);
                m_acc = 0;
                m_fill = 0;
            }
        }
    }
    // Moves the remaining bits to the top of the last word, where the reader looks first: the bits
    // 101 become 0xA0000000. Without waiting bits nothing is added, which also avoids a shift by
    // 32.
    void Flush() {
        if (m_fill) words.push_back(m_acc << (32 - m_fill));
        m_acc = 0;
        m_fill = 0;
    }
    std::vector<uint32_t> words;

private:
    uint32_t m_acc = 0;
    uint32_t m_fill = 0;
};

// The price in bits of what WriteLength emits. The two must agree, or the encoder's choices rest
// on wrong sizes.
uint32_t LengthBits(uint32_t len) { return len == 1 ? 1 : len == 18 ? 2 : 6; }

// Lengths run from 1 to 18. The two cheapest codes go to 1 (bit 1) and 18 (bits 01); the rest are
// 00 and four bits of 17 - len, so 5 is written as 00 1100.
void WriteLength(BitWriter& w, uint32_t len) {
    if (len == 1) w.Write(1, 1);
    else if (len == 18) w.Write(1, 2);
    else {
        w.Write(0, 2);
        w.Write(17 - len, 4);
    }
}

uint32_t ReadLength(BitReader& r) {
    if (r.Read(1)) return 1;
    if (r.Read(1)) return 18;
    return 17 - r.Read(4);
}

// The blocks of one mip level and which of their parts are settled. A set firstDone or colourDone
// entry means that a run or a mirrored border supplies the part, so later passes skip it and no
// raw words are stored for it. Encoder and decoder must set these flags identically, or the raw
// words shift to the wrong blocks.
struct Level {
    F format;
    uint32_t blocks;
    uint32_t blocksAcross;
    uint32_t blocksDown;
    std::vector<uint8_t> firstDone;
    std::vector<uint8_t> colourDone;
};

// The 256x256 tiled level is 64x64 blocks in tiles of 32x32 blocks; the two outer block
// columns (rows) of each tile side are its border.
bool IsTileEdge(uint32_t v) {
    uint32_t m = v % 32;
    return m == 0 || m == 1 || m == 30 || m == 31;
}

// Takes the index of a block in a level 64 blocks wide, so it is valid for the 256x256 tiled level
// only.
bool IsBorder(uint32_t i) { return IsTileEdge(i % 64) || IsTileEdge(i / 64); }

// Runs over the visited blocks: states[] holds one state per visited block, in order.
template <class StateBits>
uint32_t RunCost(const std::vector<uint32_t>& states, StateBits stateBits) {
    uint32_t cost = 0;
    for (size_t i = 0; i < states.size();) {
        // A run is cut at 18, the longest length code. 40 equal states become 18 + 18 + 4, which
        // costs 2 + 2 + 6 bits plus three states. WriteRuns must cut in the same places for the
        // cost to be true.
        size_t j = i + 1;
        while (j < states.size() && j - i < 18 && states[j] == states[i]) ++j;
        cost += LengthBits(uint32_t(j - i)) + stateBits(states[i]);
        i = j;
    }
    return cost;
}

template <class WriteState>
void WriteRuns(BitWriter& w, const std::vector<uint32_t>& states, WriteState writeState) {
    for (size_t i = 0; i < states.size();) {
        size_t j = i + 1;
        while (j < states.size() && j - i < 18 && states[j] == states[i]) ++j;
        // The length comes before the state, the order in which ReadRuns takes them.
        WriteLength(w, uint32_t(j - i));
        writeState(states[i]);
        i = j;
    }
}

// Decoder side: reads runs over the visited blocks and calls apply(block, state).
template <class Visit, class ReadState, class Apply>
void ReadRuns(BitReader& r, const Level& l, Visit visit, ReadState readState, Apply apply) {
    // b always rests on a block that visit accepts or on the end. Since apply marks just its own
    // block, which b then leaves, the walk meets the same blocks in the same order as the list the
    // encoder built before its pass.
    uint32_t b = 0;
    auto nextVisited = [&]() {
        while (b < l.blocks && !visit(b)) ++b;
    };
    nextVisited();
    while (b < l.blocks) {
        uint32_t len = ReadLength(r);
        uint32_t state = readState();
        // A run that reaches beyond the last visited block is cut here, so apply gets no index
        // outside the level.
        for (uint32_t k = 0; k < len && b < l.blocks; ++k) {
            apply(b, state);
            ++b;
            nextVisited();
        }
    }
}

// Multiplying the first 4-bit alpha by 0x1111111111111111 repeats it 16 times, so a single
// comparison tells whether all texels share it. The value returned has a use only when uniform is
// set.
uint32_t Alpha4Value(const uint8_t* block, bool* uniform) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(block[i]) << (8 * i);
    uint32_t first = v & 15;
    *uniform = v == first * 0x1111111111111111ull;
    return first;
}

// A block counts as uniform when its 16 three-bit codes are equal, and its value is then the alpha
// this code stands for. Different codes that happen to give equal alphas are not recognised; such
// a block stays raw.
uint32_t Alpha8Value(const uint8_t* block, bool* uniform) {
    uint64_t codes = 0;
    for (int i = 0; i < 6; ++i) codes |= uint64_t(block[2 + i]) << (8 * i);
    uint32_t first = codes & 7;
    *uniform = true;
    for (int i = 1; i < 16; ++i)
        if (((codes >> (3 * i)) & 7) != first) *uniform = false;
    return ImgTtexAlphaBlockValue(block[0], block[1], first);
}

// Zero is left out because it has a run state of its own. The values must be below 256; on a tie
// the one that reaches the count first wins, and without any non-zero value the result is 0.
uint32_t MostFrequentNonZero(const std::vector<uint32_t>& values) {
    uint32_t counts[256] = {}, best = 0, bestCount = 0;
    for (uint32_t v : values) {
        if (!v) continue;
        if (++counts[v] > bestCount) {
            bestCount = counts[v];
            best = v;
        }
    }
    return best;
}

// Returns the palette index that all 16 texels share, or 4 when they differ: 0x55555555 is sixteen
// times the bits 01.
uint32_t SolidIndex(uint32_t indices) {
    switch (indices) {
    case 0x00000000: return 0;
    case 0x55555555: return 1;
    case 0xAAAAAAAA: return 2;
    case 0xFFFFFFFF: return 3;
    default: return 4;
    }
}

// The colour stored for the level's common colour: a colour that encodes and decodes to itself.
uint32_t StableColour(uint32_t m, bool three) {
    uint32_t c = m;
    // Each round replaces the colour by what its encoded block decodes to, until it no longer
    // changes. The limit of 16 rounds guarantees an end; the last colour is then taken as it is.
    for (int i = 0; i < 16; ++i) {
        uint32_t words[2];
        ImgDxtEncodeSolidColor(words, c, three);
        uint32_t back = ImgTtexColorBlockValue(words[0] & 0xFFFF, words[0] >> 16, words[1] & 3);
        if ((back & 0xFFFFFF) == (c & 0xFFFFFF)) break;
        c = back;
    }
    return c & 0xFFFFFF;
}

// Fills the border blocks from their neighbours across the border's inner edge. It assumes 64x64
// blocks of 16 bytes with 4-bit alphas first, which the callers' tiles condition ensures.
void MirrorBorders(uint8_t* level, F format) {
    const uint32_t bb = BlockBytes(format);
    for (uint32_t i = 0; i < 64 * 64; ++i) {
        if (!IsBorder(i)) continue;
        uint32_t col = i % 64, row = i / 64;
        bool mx = IsTileEdge(col), my = IsTileEdge(row);
        // Within a tile, columns 0, 1, 30 and 31 take 3, 2, 29 and 28. The sources are therefore
        // never border blocks, and the order of the loop does not matter.
        uint32_t sc = mx ? col ^ 3 : col, sr = my ? row ^ 3 : row;
        const uint8_t* s = level + (sr * 64 + sc) * bb;
        uint8_t* d = level + i * bb;
        uint8_t a[8], c[8];
        std::memcpy(a, s, 8);
        std::memcpy(c, s + 8, 8);
        // Mirroring left to right reverses the four texels of each row: the alpha row 0x4321
        // becomes 0x1234, and the 2-bit colour indices turn round likewise. The two endpoint
        // colours stay, since the palette does not change.
        if (mx) {
            for (int r = 0; r < 4; ++r) {
                uint32_t row16 = a[2 * r] | a[2 * r + 1] << 8, out = 0;
                for (int k = 0; k < 4; ++k) out |= ((row16 >> (4 * k)) & 15) << (4 * (3 - k));
                a[2 * r] = uint8_t(out);
                a[2 * r + 1] = uint8_t(out >> 8);
                uint32_t ib = c[4 + r], o = 0;
                for (int k = 0; k < 4; ++k) o |= ((ib >> (2 * k)) & 3) << (2 * (3 - k));
                c[4 + r] = uint8_t(o);
            }
        }
        // Mirroring top to bottom swaps whole rows of alphas and indices. Corner blocks go through
        // both steps.
        if (my) {
            uint8_t ta[8], tc[4];
            for (int r = 0; r < 4; ++r) {
                ta[2 * r] = a[2 * (3 - r)];
                ta[2 * r + 1] = a[2 * (3 - r) + 1];
                tc[r] = c[4 + (3 - r)];
            }
            std::memcpy(a, ta, 8);
            std::memcpy(c + 4, tc, 4);
        }
        std::memcpy(d, a, 8);
        std::memcpy(d + 8, c, 8);
    }
}

// Undoes EncodeLevel pass by pass: mark borders, expand the runs in a fixed order, fill the
// unsettled parts from raw words, then mirror. The order is part of the format, because each pass
// visits only what earlier passes left.
void DecodeLevel(const uint8_t* chunk, uint32_t chunkSize, F format, ImgSize ls, uint8_t* level) {
    Level l{format, 0, (ls.width + 3) / 4, (ls.height + 3) / 4, {}, {}};
    l.blocks = l.blocksAcross * l.blocksDown;
    l.firstDone.assign(l.blocks, 0);
    l.colourDone.assign(l.blocks, 0);
    uint32_t flags = ImgLoad32(chunk + 4);
    const uint8_t* payload = chunk + 8;
    // The chunk size includes its 8-byte header, so callers must pass at least 8; ImgTtexProbe
    // demands 9.
    uint32_t payloadWords = (chunkSize - 8) / 4;
    const uint32_t bb = BlockBytes(format), co = ColourOffset(format);
    std::memset(level, 0, size_t(l.blocks) * bb);
    // The flag counts only for this size and these formats, because MirrorBorders works with fixed
    // dimensions and would write outside a smaller level.
    bool tiles = (flags & kImgTtexMirroredTileBorders) && ls.width == 256 && ls.height == 256 &&
                 (format == F::Dxt2 || format == F::Dxt3);
    if (tiles)
        for (uint32_t i = 0; i < l.blocks; ++i)
            if (IsBorder(i)) l.firstDone[i] = l.colourDone[i] = 1;
    BitReader r(payload, payloadWords);
    uint32_t rawStart = 0;
    if (flags) {
        if ((flags & kImgTtexTransparentBlocks) && format == F::Dxt1) {
            ReadRuns(
                r, l, [&](uint32_t b) { return !l.colourDone[b]; }, [&] { return r.Read(1); },
                [&](uint32_t b, uint32_t s) {
                    if (!s) return;
                    // The first endpoint, 0xFFFE, is not above the second, 0xFFFF, which selects
                    // the DXT1 mode where index 3 is transparent; all 16 indices are 3.
                    ImgStore32(level + b * bb, 0xFFFFFFFEu);
                    ImgStore32(level + b * bb + 4, 0xFFFFFFFFu);
                    l.firstDone[b] = l.colourDone[b] = 1;
                });
        }
        // Bit 0 leaves the block raw, 10 means alpha zero and 11 the common alpha m, giving the
        // states 0, 2 and 3.
        auto readAlphaState = [&]() -> uint32_t { return r.Read(1) ? 2 + r.Read(1) : 0; };
        if ((flags & kImgTtexUniformAlpha4) && (format == F::Dxt2 || format == F::Dxt3)) {
            uint32_t m = r.Read(4);
            ReadRuns(r, l, [&](uint32_t b) { return !l.firstDone[b]; }, readAlphaState, [&](uint32_t b, uint32_t s) {
                if (!s) return;
                uint32_t v = s == 3 ? m * 0x11111111u : 0;
                ImgStore32(level + b * bb, v);
                ImgStore32(level + b * bb + 4, v);
                l.firstDone[b] = 1;
            });
        }
        if ((flags & kImgTtexUniformAlpha8) &&
            (format == F::Dxt4 || format == F::Dxt5 || format == F::Dxta || format == F::Dxtl)) {
            uint32_t m = r.Read(8);
            // Visits every block, unlike the 4-bit case: no earlier pass settles a first part in
            // these formats. The encoder likewise skips blocks only for 4-bit alpha.
            ReadRuns(r, l, [&](uint32_t) { return true; }, readAlphaState, [&](uint32_t b, uint32_t s) {
                if (!s) return;
                // Both endpoints get the same alpha and all codes are 0, so each texel decodes to
                // that alpha.
                ImgStore32(level + b * bb, s == 3 ? m | m << 8 : 0);
                ImgStore32(level + b * bb + 4, 0);
                l.firstDone[b] = 1;
            });
        }
        if ((flags & kImgTtexSolidColor) && HasColour(format)) {
            uint32_t c = r.Read(24) | 0xFF000000u;
            uint32_t words[2];
            // The block is built once and copied for each set state. The mode argument must match
            // the one StableColour got from the encoder.
            ImgDxtEncodeSolidColor(words, c, format == F::Dxt1);
            ReadRuns(
                r, l, [&](uint32_t b) { return !l.colourDone[b]; }, [&] { return r.Read(1); },
                [&](uint32_t b, uint32_t s) {
                    if (!s) return;
                    ImgStore32(level + b * bb + co, words[0]);
                    ImgStore32(level + b * bb + co + 4, words[1]);
                    l.colourDone[b] = 1;
                });
        }
        rawStart = r.WordsUsed();
    }
    uint32_t at = rawStart;
    auto raw = [&]() -> uint32_t {
        // A payload that ends early supplies zero words instead of a read past its end.
        uint32_t v = at < payloadWords ? ImgLoad32(payload + 4 * at) : 0;
        ++at;
        return v;
    };
    if (HasFirstPart(format))
        for (uint32_t b = 0; b < l.blocks; ++b)
            if (!l.firstDone[b]) {
                ImgStore32(level + b * bb, raw());
                ImgStore32(level + b * bb + 4, raw());
            }
    if (HasColour(format)) {
        // The endpoint words of all remaining blocks come first and the index words of all of them
        // after that, so this takes two passes.
        for (uint32_t b = 0; b < l.blocks; ++b)
            if (!l.colourDone[b]) ImgStore32(level + b * bb + co, raw());
        for (uint32_t b = 0; b < l.blocks; ++b)
            if (!l.colourDone[b]) ImgStore32(level + b * bb + co + 4, raw());
    }
    if (tiles) MirrorBorders(level, format);
}

// Each pass collects one state per block still open, compares the cost of the runs with the raw
// words they replace, and sets flag and marks only if bits are saved. DecodeLevel repeats the
// passes in this order, so a change here needs the same change there.
void EncodeLevel(const uint8_t* level, F format, ImgSize ls, bool tiles, ImgWriter& wr) {
    Level l{format, 0, (ls.width + 3) / 4, (ls.height + 3) / 4, {}, {}};
    l.blocks = l.blocksAcross * l.blocksDown;
    l.firstDone.assign(l.blocks, 0);
    l.colourDone.assign(l.blocks, 0);
    const uint32_t bb = BlockBytes(format), co = ColourOffset(format);
    uint32_t chunkAt = wr.Count(), flags = 0;
    // Places for the chunk size and the flags, both patched at the end when they are known.
    wr.U32(0);
    wr.U32(0);
    BitWriter bits;
    if (tiles) {
        flags |= kImgTtexMirroredTileBorders;
        // The content of border blocks is not stored at all: the decoder replaces them with
        // mirrored neighbours, whatever they held.
        for (uint32_t i = 0; i < l.blocks; ++i)
            if (IsBorder(i)) l.firstDone[i] = l.colourDone[i] = 1;
    }
    auto oneBit = [](uint32_t) { return 1u; };
    if (format == F::Dxt1) {
        std::vector<uint32_t> states, blocks;
        uint32_t taken = 0;
        for (uint32_t b = 0; b < l.blocks; ++b) {
            if (l.colourDone[b]) continue;
            const uint8_t* p = level + b * bb;
            uint32_t c0 = p[0] | p[1] << 8, c1 = p[2] | p[3] << 8;
            // A fully transparent block: all indices are 3 and the endpoints select the mode where
            // 3 is transparent. Its endpoint colours are lost, as the decoder writes fixed ones.
            uint32_t s = ImgLoad32(p + 4) == 0xFFFFFFFFu && c1 >= c0 ? 1 : 0;
            states.push_back(s);
            blocks.push_back(b);
            taken += s;
        }
        // Each block taken saves two raw words, 64 bits. With 36 transparent blocks followed by 64
        // others the runs cost 22 bits against 2,304. With none taken the right side is 0 and the
        // pass is dropped.
        if (RunCost(states, oneBit) < 32 * 2 * taken) {
            flags |= kImgTtexTransparentBlocks;
            WriteRuns(bits, states, [&](uint32_t s) { bits.Write(s, 1); });
            for (size_t i = 0; i < blocks.size(); ++i)
                if (states[i]) l.firstDone[blocks[i]] = l.colourDone[blocks[i]] = 1;
        }
    }
    bool alpha4 = format == F::Dxt2 || format == F::Dxt3;
    bool alpha8 = format == F::Dxt4 || format == F::Dxt5 || format == F::Dxta || format == F::Dxtl;
    if (alpha4 || alpha8) {
        std::vector<uint32_t> values, qualifying, blocks;
        std::vector<uint8_t> uniform;
        for (uint32_t b = 0; b < l.blocks; ++b) {
            if (alpha4 && l.firstDone[b]) continue;
            bool u = false;
            uint32_t v = alpha4 ? Alpha4Value(level + b * bb, &u) : Alpha8Value(level + b * bb, &u);
            blocks.push_back(b);
            values.push_back(v);
            uniform.push_back(u);
            if (u) qualifying.push_back(v);
        }
        uint32_t m = MostFrequentNonZero(qualifying);
        std::vector<uint32_t> states(blocks.size());
        uint32_t taken = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            // State 3 needs a non-zero m, so a level whose uniform blocks are all zero uses only
            // the states 0 and 2.
            states[i] = !uniform[i] ? 0 : values[i] == 0 ? 2 : (m && values[i] == m) ? 3 : 0;
            taken += states[i] != 0;
        }
        // Counts the 4 or 8 bits of m as well, and 2 bits for a set state against 1 for a raw
        // block, just as they are written below.
        uint32_t cost = (alpha4 ? 4 : 8) + RunCost(states, [](uint32_t s) { return s ? 2u : 1u; });
        if (cost < 32 * 2 * taken) {
            flags |= alpha4 ? kImgTtexUniformAlpha4 : kImgTtexUniformAlpha8;
            bits.Write(m, alpha4 ? 4 : 8);
            WriteRuns(bits, states, [&](uint32_t s) {
                if (!s) bits.Write(0, 1);
                else bits.Write(s, 2);
            });
            for (size_t i = 0; i < blocks.size(); ++i)
                if (states[i]) l.firstDone[blocks[i]] = 1;
        }
    }
    if (HasColour(format)) {
        // The filler 0x1000000 has a top byte of 1 and so never equals an opaque colour; blocks
        // without a single index keep it and stay raw.
        std::vector<uint32_t> colours(l.blocks, 0x1000000u), opaque, blocks;
        for (uint32_t b = 0; b < l.blocks; ++b) {
            if (l.colourDone[b]) continue;
            blocks.push_back(b);
            const uint8_t* p = level + b * bb + co;
            uint32_t k = SolidIndex(ImgLoad32(p + 4));
            if (k > 3) continue;
            uint32_t c = ImgTtexColorBlockValue(p[0] | p[1] << 8, p[2] | p[3] << 8, k);
            colours[b] = c;
            // Solid blocks that decode to transparent do not compete, as the stored 24-bit colour
            // has no alpha.
            if ((c >> 24) == 0xFF) opaque.push_back(c & 0xFFFFFF);
        }
        // Sorting puts equal colours side by side, so the longest stretch is the most frequent
        // colour. On a tie the smaller value wins.
        std::sort(opaque.begin(), opaque.end());
        uint32_t m = 0, bestRun = 0;
        for (size_t i = 0; i < opaque.size();) {
            size_t j = i;
            while (j < opaque.size() && opaque[j] == opaque[i]) ++j;
            if (j - i > bestRun) {
                bestRun = uint32_t(j - i);
                m = opaque[i];
            }
            i = j;
        }
        std::vector<uint32_t> states;
        uint32_t taken = 0;
        for (uint32_t b : blocks) {
            // Without any opaque solid block bestRun is 0 and m has no meaning, so no block may
            // match it.
            uint32_t s = bestRun && colours[b] == (0xFF000000u | m) ? 1 : 0;
            states.push_back(s);
            taken += s;
        }
        if (24 + RunCost(states, oneBit) < 32 * 2 * taken) {
            flags |= kImgTtexSolidColor;
            bits.Write(StableColour(m, format == F::Dxt1), 24);
            WriteRuns(bits, states, [&](uint32_t s) { bits.Write(s, 1); });
            for (size_t i = 0; i < blocks.size(); ++i)
                if (states[i]) l.colourDone[blocks[i]] = 1;
        }
    }
    // Pads the bits to a whole word, so that the decoder's WordsUsed points at the first raw word.
    bits.Flush();
    if (flags)
        for (uint32_t w : bits.words) wr.U32(w);
    if (HasFirstPart(format))
        for (uint32_t b = 0; b < l.blocks; ++b)
            if (!l.firstDone[b]) wr.Bytes(level + b * bb, 8);
    if (HasColour(format)) {
        for (uint32_t b = 0; b < l.blocks; ++b)
            if (!l.colourDone[b]) wr.Bytes(level + b * bb + co, 4);
        for (uint32_t b = 0; b < l.blocks; ++b)
            if (!l.colourDone[b]) wr.Bytes(level + b * bb + co + 4, 4);
    }
    wr.Patch32(chunkAt, wr.Count() - chunkAt);
    wr.Patch32(chunkAt + 4, flags);
}

} // namespace

// With a0 above a1 the codes 2 to 7 are six steps between them: for 255 and 0, code 2 gives (6 *
// 255 + 3) / 7 = 219. Otherwise codes 2 to 5 are four steps, and 6 and 7 stand for 0 and 255.
// Adding 3 or 2 rounds to nearest.
uint32_t ImgTtexAlphaBlockValue(uint32_t a0, uint32_t a1, uint32_t k) {
    if (k == 0) return a0;
    if (k == 1) return a1;
    if (a0 > a1) return ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    if (k == 6) return 0;
    if (k == 7) return 255;
    return ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
}

uint32_t ImgTtexColorBlockValue(uint32_t c0, uint32_t c1, uint32_t index) {
    uint32_t pal[4];
    ImgDxtColorPalette(pal, c0, c1);
    return pal[index & 3];
}

// Walks the chunks behind the 12-byte header without decoding them and reports their number in
// info. out is written only on success.
bool ImgTtexProbe(const uint8_t* data, uint32_t bytes, ImgProbe* out) {
    if (bytes < 20) return false;
    ImgReader r(data, bytes);
    uint32_t magic = r.U32(0), fourcc = r.U32(4);
    if (magic != kImgTtexMagic && magic != kImgTtexMagicTiled) return false;
    int format = -1;
    for (int i = 0; i < 8; ++i)
        if (fourcc == kFourCC[i]) format = i;
    if (format < 0) return false;
    uint32_t w = r.U16(8), h = r.U16(10);
    if (!w || !h || w > kImgTtexMaxDimension || h > kImgTtexMaxDimension) return false;
    F f = static_cast<F>(ImgFormatIndex(F::Dxt1) + uint32_t(format));
    uint32_t count = 0, at = 12;
    while (at < bytes) {
        // Stops once both sides have shifted to zero, which is after level 8 for 256x256; bytes
        // after a full chain are ignored.
        if (!(w >> count) && !(h >> count)) break;
        if (uint64_t(at) + 8 > bytes) return false;
        uint32_t size = r.U32(at), flags = r.U32(at + 4);
        // The size includes the 8-byte header, so 9 is the least with any payload. This minimum
        // also makes at advance on each turn.
        if (size < 9 || uint64_t(at) + size > bytes || flags >= 32) return false;
        // Every block of the level takes raw words or a share of a run: a run covers at most
        // 18 blocks for 3 bits, so a chunk stands for at most 6 blocks per payload bit. A
        // larger level is a short file naming a size it does not hold.
        ImgSize ls = ImgCalcLevelSize({w, h}, count);
        uint64_t blocks = uint64_t((ls.width + 3) / 4) * ((ls.height + 3) / 4);
        if (blocks > 6 * 32 * uint64_t((size - 8) / 4) + 192) return false;
        ++count;
        at += size;
    }
    if (!count || !ImgMemFits(f, {w, h}, count)) return false;
    out->format = f;
    out->size = {w, h};
    out->info = count;
    out->kind = 0;
    return true;
}

void ImgTtexDecode(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint32_t levelCount,
                   uint8_t* const* levels, uint32_t* palette) {
    ED_ASSERT(palette == nullptr, "ImgTtex", 420);
    ImgProbe p;
    // Probing again ensures that the chunk sizes followed below lie within data and that format
    // and size fit the caller's level buffers. On a mismatch nothing is written.
    if (!ImgTtexProbe(data, bytes, &p) || p.format != format || p.size.width != size.width ||
        p.size.height != size.height)
        return;
    // Decodes no more levels than the file holds; any further buffers of the caller stay
    // untouched.
    uint32_t n = levelCount < p.info ? levelCount : p.info, at = 12;
    ImgSize ls = size;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t chunkSize = ImgLoad32(data + at);
        DecodeLevel(data + at, chunkSize, format, ls, levels[i]);
        at += chunkSize;
        ls = {ls.width > 1 ? ls.width / 2 : 1, ls.height > 1 ? ls.height / 2 : 1};
    }
}

uint32_t ImgTtexEncode(const uint8_t* const* levels, ImgFormat format, ImgSize size, uint32_t levelCount,
                       uint32_t magic, ImgBytes* out) {
    // Refuses before out is emptied. Width and height must fit the two 16-bit header fields.
    if (!(ImgFmtGetFlags(format) & kImgFlagBlock4x4) || size.width >= 65536 || size.height >= 65536 || !levelCount ||
        !size.width || !size.height)
        return 0;
    out->Truncate(0);
    ImgWriter wr(out);
    wr.U32(magic);
    wr.U32(kFourCC[ImgFormatIndex(format) - ImgFormatIndex(F::Dxt1)]);
    wr.U16(size.width);
    wr.U16(size.height);
    ImgSize ls = size;
    for (uint32_t i = 0; i < levelCount; ++i) {
        // Only the first level can have tiles. The chunk flag records the choice, so the decoder
        // looks at that flag and not at the file's magic.
        bool tiles = magic == kImgTtexMagicTiled && i == 0 && ls.width == 256 && ls.height == 256 &&
                     (format == F::Dxt2 || format == F::Dxt3);
        EncodeLevel(levels[i], format, ls, tiles, wr);
        ls = {ls.width > 1 ? ls.width / 2 : 1, ls.height > 1 ? ls.height / 2 : 1};
    }
    return 1;
}

// The palette parameter is ignored, since the block formats accepted here do not use one.
uint32_t ImgTtexSave(const uint8_t* const* levels, const uint32_t*, ImgFormat format, ImgSize size,
                     uint32_t levelCount, ImgBytes* out) {
    return ImgTtexEncode(levels, format, size, levelCount, kImgTtexMagic, out);
}

// Writes the tiled magic, which lets ImgTtexEncode drop the mirrored borders of a fitting 256x256
// first level.
uint32_t ImgTtexSaveTttx(const uint8_t* const* levels, const uint32_t*, ImgFormat format, ImgSize size,
                         uint32_t levelCount, ImgBytes* out) {
    return ImgTtexEncode(levels, format, size, levelCount, kImgTtexMagicTiled, out);
}

// Progress of ImgTtexBloat between calls. Levels below storedLevels come from the file; those from
// there up to fullLevels are generated in ARGB and then converted back. step counts from 0 to 4:
// load, widen, generate, convert and save.
struct TtexBloatState {
    ImgMipChain* image = nullptr;
    ImgFormat format = ImgFormat::None;
    ImgSize size{};
    uint32_t storedLevels = 0;
    uint32_t fullLevels = 0;
    uint32_t nextGenerate = 0;
    uint32_t nextConvert = 0;
    ImgMipChain* work = nullptr; // the ARGB 8888 working image, or null when image is ARGB 8888
    uint32_t step = 0;
};

namespace {

// Also works after a failed load, when neither image has been created.
void FreeState(TtexBloatState* s) {
    if (s->work) ImgMemFree(s->work);
    if (s->image) ImgMemFree(s->image);
    delete s;
}

uint8_t** WorkLevels(TtexBloatState* s) { return ImgMemLevels(s->work ? s->work : s->image); }

// Converts one level by passing it as a chain of length one. The state must have a work image;
// toWork picks the direction.
void ConvertLevel(TtexBloatState* s, uint32_t level, bool toWork) {
    ImgSize ls = ImgCalcLevelSize(s->size, level);
    uint8_t* img[1] = {ImgMemLevels(s->image)[level]};
    uint8_t* wk[1] = {ImgMemLevels(s->work)[level]};
    uint32_t ip = 0, wp = ls.width * 4;
    ImgBltCalcPitches(s->format, ls.width, 1, &ip);
    if (toWork) ImgBltChain(wk, nullptr, ImgFormat::Argb8888, &wp, img, nullptr, s->format, &ip, ls, 1, 0, nullptr);
    else ImgBltChain(img, nullptr, s->format, &ip, wk, nullptr, ImgFormat::Argb8888, &wp, ls, 1, 0, nullptr);
}

// One step; returns true while steps remain.
bool Step(TtexBloatState* s, uint32_t bytes, const uint8_t* data, ImgBytes* out, uint32_t* result) {
    switch (s->step) {
    case 0: {
        ImgProbe p;
        // The full chain and its ARGB 8888 working copy must both be creatable: the stored
        // size comes from the file, which may hold only a tiny first level of a huge texture.
        if (bytes < 4 || std::memcmp(data, "TTEX", 4) != 0 || !ImgTtexProbe(data, bytes, &p) ||
            !ImgMemFits(p.format, p.size, 0) || !ImgMemFits(ImgFormat::Argb8888, p.size, 0)) {
            *result = 0; // "DnBloat: load failed"
            return false;
        }
        s->format = p.format;
        s->size = p.size;
        s->fullLevels = ImgCalcLevelCount(p.size);
        s->storedLevels = p.info < s->fullLevels ? p.info : s->fullLevels;
        s->image = ImgMemCreate(p.format, p.size, 0, nullptr);
        ImgTtexDecode(data, bytes, p.format, p.size, s->storedLevels, ImgMemLevels(s->image), nullptr);
        // Both counters start after the stored levels, so the file's own levels are never
        // converted back and their decoded blocks are saved as they are.
        s->nextGenerate = s->nextConvert = s->storedLevels;
        s->step = 1;
        return true;
    }
    case 1:
        if (s->format != ImgFormat::Argb8888) {
            s->work = ImgMemCreate(ImgFormat::Argb8888, s->size, 0, nullptr);
            for (uint32_t i = 0; i < s->storedLevels; ++i) ConvertLevel(s, i, true);
        }
        s->step = 2;
        return true;
    case 2:
        if (s->nextGenerate < s->fullLevels) {
            // Level n - 1 exists because the probe accepts no file without at least one level.
            // Each new level is filtered from the one before it, so they must be made in order.
            uint32_t n = s->nextGenerate++;
            ImgSize src = ImgCalcLevelSize(s->size, n - 1), dst = ImgCalcLevelSize(s->size, n);
            ImgScaleLevel(reinterpret_cast<uint32_t*>(WorkLevels(s)[n]), dst,
                          reinterpret_cast<const uint32_t*>(WorkLevels(s)[n - 1]), src, 1.0f);
            return true;
        }
        s->step = 3;
        // Falls through so that a call which finds no level left to generate does the next piece
        // of work at once. With 2 of 9 levels stored there are 17 calls: load, widen, 7 generated,
        // 7 converted, save.
        [[fallthrough]];
    case 3:
        if (s->work && s->nextConvert < s->fullLevels) {
            ConvertLevel(s, s->nextConvert++, false);
            return true;
        }
        s->step = 4;
        [[fallthrough]];
    default:
        *result = ImgTtexEncode(ImgMemLevels(s->image), s->format, s->size, s->fullLevels, kImgTtexMagic, out);
        return false; // "DnBloat: save failed" when the result is 0
    }
}

} // namespace

// Without a state pointer all steps run in this call. With one, each call does a single step and
// the first creates the state; the caller repeats until *state is null again, which is also when
// the state is freed. data is read in the first step and out is written in the last.
uint32_t ImgTtexBloat(uint32_t bytes, const uint8_t* data, ImgBytes* out, TtexBloatState** state) {
    uint32_t result = 0;
    if (!state) {
        auto* s = new TtexBloatState;
        while (Step(s, bytes, data, out, &result)) {
        }
        FreeState(s);
        return result;
    }
    if (!*state) *state = new TtexBloatState;
    // 1 is returned both for work remaining and for final success; *state tells them apart, being
    // null only when finished.
    if (Step(*state, bytes, data, out, &result)) return 1;
    FreeState(*state);
    *state = nullptr;
    return result;
}
