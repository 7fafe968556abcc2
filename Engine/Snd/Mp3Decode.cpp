// Layer III frame decoding: a frame's main data from the bit reservoir to 16-bit PCM (scale
// factors, Huffman values, requantisation, stereo, regrouping, alias reduction, IMDCT with
// overlap, polyphase synthesis).
#include "Engine/Snd/Mp3Int.h"

#include "Engine/Snd/SndTest.h"

#include <cmath>
#include <cstring>

namespace {

// Turns one frame's main data into interleaved 16-bit PCM, driven by Mp3DecodeMainData. For each
// granule it first reads scale factors, Huffman values and requantised lines for the channels in
// turn, because the stereo stage needs both. Alias reduction, inverse transform and polyphase
// synthesis then run per channel. The overlap buffers and synthesis rings in the context carry
// over between granules, so frames must be decoded in stream order. The tables and function
// pointers in g_mp3 have to be set up beforehand.
constexpr double kPi = 3.14159265358979323846;

// The stereo stage's working storage (one frame at a time in the process).
struct Mp3StereoWork {
    uint8_t isPos[576];  // intensity position per line; kNoIntensity: none
    float ratio[576];    // MPEG-1: tan(position x pi / 12)
    float left[576];     // MPEG-2 factors
    float right[576];
};
Mp3StereoWork s_stereo;
constexpr uint8_t kNoIntensity = 0xFF;

Mp3TestStageHook s_stageHook = nullptr;
Mp3TestStage s_stage; // filled only while a test's hook is set

// Mixed blocks count as short here; callers look at mixed_block_flag where their long part
// matters.
bool IsShort(const Mp3GranuleInfo& g) { return g.window_switching_flag && g.block_type == 2; }

// Where the short part of a mixed block begins: the first line of short band 3, which is where
// the long bands whose scale factors a mixed block carries end. Line 36 at every rate but
// MPEG-2.5 at 8 kHz, whose wider bands put it at line 72.
uint32_t MixedShortStart(const Mp3Bands& bands) { return 3u * uint32_t(bands.shortStart[3]); }

int16_t SampleFromFloat(float v) {
    // Round to nearest, saturate (also for values that are not numbers).
    if (v >= 32767.0f) return 32767;
    // The test is negated so that a NaN, which fails every comparison, ends here as well.
    if (!(v > -32768.0f)) return -32768;
    return int16_t(std::lrintf(v));
}

} // namespace

// A null hook turns the captures off. The stage passed to it is one shared buffer that the next
// granule overwrites.
void Mp3TestSetStageHook(Mp3TestStageHook hook) { s_stageHook = hook; }

// Fills the cosine and window tables behind the inverse transforms and the synthesis matrix.
// Mp3Startup calls it before decoding.
void Mp3BuildTransformTables() {
    Mp3TransformTables& t = g_mp3.xf;
    for (int k = 0; k < 18; ++k)
        for (int i = 0; i < 9; ++i) {
            // Outputs 0-8 and 18-26 of the 36 are enough: output 17 - i is the negative of output
            // i, and in the second half output 53 - i equals output i.
            t.longCos[k][i] = float(std::cos(kPi / 72 * (2 * i + 1 + 18) * (2 * k + 1)));
            t.longCos[k][9 + i] = float(std::cos(kPi / 72 * (2 * (18 + i) + 1 + 18) * (2 * k + 1)));
        }
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 12; ++i) t.shortCos[k][i] = float(std::cos(kPi / 24 * (2 * i + 1 + 6) * (2 * k + 1)));
    for (int i = 0; i < 12; ++i) t.shortWin[i] = float(std::sin(kPi / 12 * (i + 0.5)));
    for (int k = 0; k < 16; ++k)
        for (int j = 0; j < 16; ++j) {
            // The 32-point cosine matrix is split by even and odd output. Input 31 - k has the
            // same cosine as input k for even outputs and the negated one for odd outputs, so each
            // half needs 16 x 16 entries.
            t.dctEven[k][j] = float(std::cos(2 * j * (2 * k + 1) * kPi / 64));
            t.dctOdd[k][j] = float(std::cos((2 * j + 1) * (2 * k + 1) * kPi / 64));
        }
}

// Chooses the routines for the hot loops. The initialisers follow the member order of Mp3Forms, so
// both lists must stay in step with it.
void Mp3SelectForms(uint32_t sse2) {
    Mp3Forms& f = g_mp3.forms;
    f = {Mp3ImdctLong, Mp3SynthMatrix, Mp3SynthWindow, Mp3ScaleLines};
#if defined(__i386__) || defined(__x86_64__)
    if (sse2) f = {Mp3ImdctLongSse2, Mp3SynthMatrixSse2, Mp3SynthWindowSse2, Mp3ScaleLinesSse2};
#else
    (void)sse2;
#endif
}

// ---- Scale factors -------------------------------------------------------------------------

void Mp3ReadScaleFactors(Mp3Context* ctx, uint32_t gr, uint32_t ch) {
    const Mp3GranuleInfo& g = ctx->gr[gr][ch];
    Mp3ScaleFactors& sf = ctx->sf[gr][ch];
    uint32_t slen1 = kMp3Slen[0][g.scalefac_compress & 15];
    uint32_t slen2 = kMp3Slen[1][g.scalefac_compress & 15];
    if (IsShort(g)) {
        uint32_t b = 0;
        if (g.mixed_block_flag) {
            // A mixed block sends 8 long bands and then goes on with short band 3, where its short
            // part begins.
            for (; b < 8; ++b) sf.l[b] = uint8_t(Mp3ResBits(ctx, slen1));
            for (uint32_t s = 3; s < 6; ++s)
                for (uint32_t w = 0; w < 3; ++w) sf.s[w][s] = uint8_t(Mp3ResBits(ctx, slen1));
        } else {
            for (uint32_t s = 0; s < 6; ++s)
                for (uint32_t w = 0; w < 3; ++w) sf.s[w][s] = uint8_t(Mp3ResBits(ctx, slen1));
        }
        for (uint32_t s = 6; s < 12; ++s)
            for (uint32_t w = 0; w < 3; ++w) sf.s[w][s] = uint8_t(Mp3ResBits(ctx, slen2));
        // The last short band has no factor in the stream and counts as 0, like long band 21
        // below.
        for (uint32_t w = 0; w < 3; ++w) sf.s[w][12] = 0;
        return;
    }
    static const uint32_t kGroups[5] = {0, 6, 11, 16, 21};
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t len = k < 2 ? slen1 : slen2;
        // In the second granule a set scfsi bit reuses the first granule's factors for a group and
        // takes no bits. The top bit is for group 0, so scfsi 8 copies bands 0-5.
        bool copy = gr == 1 && ((ctx->scfsi[ch] >> (3 - k)) & 1);
        for (uint32_t b = kGroups[k]; b < kGroups[k + 1]; ++b)
            sf.l[b] = copy ? ctx->sf[0][ch].l[b] : uint8_t(Mp3ResBits(ctx, len));
    }
    sf.l[21] = 0;
}

// Splits the 9-bit MPEG-2 scalefac_compress into four bit lengths and returns the kMp3LsfBands row
// that says how many factors use each. Without intensity, 200 gives lengths 2, 2, 2, 0 and row 0,
// and 510 gives 3, 1, 0, 0 and row 2.
uint32_t Mp3LsfLengths(uint32_t sfc, bool intensity, uint32_t slen[4]) {
    slen[0] = slen[1] = slen[2] = slen[3] = 0;
    if (!intensity) {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
            return 0;
        }
        if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5;
            slen[1] = (sfc >> 2) % 5;
            slen[2] = sfc & 3;
            return 1;
        }
        sfc -= 500;
        slen[0] = sfc / 3;
        slen[1] = sfc % 3;
        return 2;
    }
    // The lowest bit is the intensity scale, which the caller takes, so the upper 8 bits are split
    // here. A value of 401 becomes 200, then 20, giving lengths 1, 1, 0 and row 4.
    uint32_t isc = sfc >> 1;
    if (isc < 180) {
        slen[0] = isc / 36;
        slen[1] = (isc % 36) / 6;
        slen[2] = (isc % 36) % 6;
        return 3;
    }
    if (isc < 244) {
        isc -= 180;
        slen[0] = (isc & 63) >> 4;
        slen[1] = (isc & 15) >> 2;
        slen[2] = isc & 3;
        return 4;
    }
    isc -= 244;
    slen[0] = isc / 3;
    slen[1] = isc % 3;
    return 5;
}

// Reads the MPEG-2 and MPEG-2.5 scale factors of one channel. In an intensity-coded right channel
// the values also serve as stereo positions, so the illegal value of each band is recorded next to
// them for FindIntensity.
void Mp3ReadScaleFactorsLsf(Mp3Context* ctx, uint32_t gr, uint32_t ch) {
    Mp3GranuleInfo& g = ctx->gr[gr][ch];
    Mp3ScaleFactors& sf = ctx->sf[gr][ch];
    // Needs joint stereo with the intensity bit set, and applies to the right channel alone.
    bool intensity = ch == 1 && (ctx->modeExt & 1) && ctx->mode == 1;
    uint32_t slen[4];
    uint32_t part = Mp3LsfLengths(g.scalefac_compress, intensity, slen);
    if (intensity) {
        ctx->isScale = g.scalefac_compress & 1;
        g.preflag = 0;
    } else if (part == 2) {
        // Row 2 implies the high-frequency boost, since MPEG-2 sends no preflag; the other rows
        // leave the 0 from the side information.
        g.preflag = 1;
    }
    uint32_t kind = IsShort(g) ? (g.mixed_block_flag ? 2 : 1) : 0;
    const uint8_t* counts = kMp3LsfBands[part][kind];
    // Bands that the partition counts do not reach keep a factor of 0.
    std::memset(&sf, 0, sizeof sf);
    if (kind == 0) {
        uint32_t b = 0;
        for (uint32_t p = 0; p < 4; ++p)
            for (uint32_t n = 0; n < counts[p] && b < 22; ++n, ++b) {
                sf.l[b] = uint8_t(Mp3ResBits(ctx, slen[p]));
                // The largest value a length can hold means no intensity here: with 3 bits that is
                // 7.
                if (intensity) ctx->isIllegalL[b] = uint8_t((1u << slen[p]) - 1);
            }
        for (; b < 22; ++b)
            if (intensity) ctx->isIllegalL[b] = 0;
        if (intensity) ctx->isIllegalL[21] = ctx->isIllegalL[20];
        return;
    }
    // Short and mixed blocks: for a mixed block the first partition's first six values are
    // long bands 0-5, then short bands from 3 on, three values (one per window) per band.
    uint32_t longLeft = kind == 2 ? 6 : 0;
    uint32_t b = kind == 2 ? 3 : 0, w = 0, lb = 0;
    for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t n = 0; n < counts[p]; ++n) {
            uint32_t v = Mp3ResBits(ctx, slen[p]);
            uint8_t illegal = uint8_t((1u << slen[p]) - 1);
            if (longLeft) {
                --longLeft;
                sf.l[lb] = uint8_t(v);
                if (intensity) ctx->isIllegalL[lb] = illegal;
                ++lb;
                continue;
            }
            // Values past the last band are still read from the stream, but not stored.
            if (b < 13) {
                sf.s[w][b] = uint8_t(v);
                if (intensity) ctx->isIllegalS[b] = illegal;
            }
            if (++w == 3) {
                w = 0;
                ++b;
            }
        }
    if (intensity) {
        for (uint32_t s = b; s < 13; ++s) ctx->isIllegalS[s] = 0;
        // The last band has no position of its own and follows band 11, as it does in
        // FindIntensity.
        ctx->isIllegalS[12] = ctx->isIllegalS[11];
    }
}

// ---- Huffman decoding ----------------------------------------------------------------------

namespace {

// Reads the reservoir's bits from the context's bit position on, up to 64 ahead in a cache;
// zeros past the held data, as Mp3ResPeek.
class ResCursor {
public:
    // Loads from the byte that holds the start bit and drops the bits before it. resBit must not
    // be negative. The cursor does not move the context, so the user has to store Bit() back into
    // resBit when done.
    explicit ResCursor(const Mp3Context* ctx) : m_ctx(ctx), m_bit(ctx->resBit), m_byte(uint32_t(ctx->resBit) >> 3) {
        Refill();
        const uint32_t skip = uint32_t(m_bit) & 7;
        m_cache <<= skip;
        m_avail -= skip;
    }
    int32_t Bit() const { return m_bit; }
    // Makes at least n bits (n <= 32) available.
    void Ensure(uint32_t n) {
        // A refill leaves more than 32 bits, which covers any permitted n.
        if (m_avail < n) Refill();
    }
    // The next n bits (1 to 32, available) without moving.
    uint32_t Peek(uint32_t n) const { return uint32_t(m_cache >> (64 - n)); }
    void Skip(uint32_t n) {
        m_cache <<= n;
        m_avail -= n;
        m_bit += int32_t(n);
    }
    uint32_t Read(uint32_t n) {
        Ensure(n);
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }

private:
    void Refill() {
        while (m_avail <= 32) {
            // Puts the new word right below the bits already held. With 20 bits left it is shifted
            // by 12 and fills bits 43 down to 12; stopping above 32 bits keeps the shift from
            // going negative.
            m_cache |= uint64_t(Mp3ResWord(m_ctx, m_byte)) << (32 - m_avail);
            m_byte += 4;
            m_avail += 32;
        }
    }
    const Mp3Context* m_ctx;
    int32_t m_bit;         // the position of the cache's first bit
    uint32_t m_byte;       // the next byte to load
    uint64_t m_cache = 0;  // from bit 63 down
    uint32_t m_avail = 0;  // bits in the cache
};

// Decodes one code word into x and y. Codes of up to 8 bits come from the lookup and the rest from
// the tree. If the bits match no code, it skips those it walked, sets both to 0 and returns false.
inline __attribute__((always_inline)) bool DecodePairAt(const Mp3Huffman& h, ResCursor& c, int* x, int* y) {
    c.Ensure(24);
    const uint32_t look = c.Peek(8);
    const uint32_t len = h.lookLen[look];
    // A length of 0 means that no code starts with these bits, and one above 8 that the code goes
    // on beyond them.
    if (len && len <= 8) {
        c.Skip(len);
        *x = h.lookXy[look] & 15;
        *y = h.lookXy[look] >> 4;
        return true;
    }
    // Walk the tree one bit at a time; stop at a missing child or after the longest code
    // (at most 19 bits, inside the 24 peeked). A longer code's walk starts where its first
    // 8 bits lead.
    const Mp3HuffNode* tree = h.tree;
    const uint32_t bits = c.Peek(24);
    const uint32_t limit = h.depth < 24 ? h.depth : 24;
    uint32_t node = 0, k = 0;
    if (len > 8 && h.lookNode[look] > 0 && limit > 8) {
        node = uint32_t(h.lookNode[look]);
        k = 8;
    }
    while (k < limit) {
        // The first bit of the code is bit 23 of the peeked word.
        const int16_t next = tree[node].child[(bits >> (23 - k)) & 1];
        ++k;
        if (next <= 0) break;
        node = uint32_t(next);
        // A leaf is reached; k counts the bits from the start of the code, including the 8 that
        // lookNode skipped.
        if (tree[node].x != -1) {
            c.Skip(k);
            *x = tree[node].x;
            *y = tree[node].y;
            return true;
        }
    }
    c.Skip(k);
    *x = *y = 0;
    return false;
}

} // namespace

// Decodes a single pair at the context's position and moves resBit past it. The cursor is built
// anew for each call, whereas Mp3DecodeHuffman keeps one for a whole channel.
bool Mp3DecodePair(Mp3Context* ctx, uint32_t t, int* x, int* y) {
    ResCursor c(ctx);
    const bool found = DecodePairAt(g_mp3.huff[t], c, x, y);
    ctx->resBit = c.Bit();
    return found;
}

// Works out where the three Huffman regions of the big values end. The results never decrease and
// never pass bigEnd, so the decoding loop can run them one after another, and a region may be
// empty.
void Mp3RegionEnds(const Mp3GranuleInfo& g, const Mp3Bands& bands, uint32_t bigEnd, uint32_t ends[3]) {
    uint32_t end1, end2;
    if (g.window_switching_flag) {
        end1 = g.block_type == 2 && !g.mixed_block_flag ? 3u * uint32_t(bands.shortStart[3])
                                                         : uint32_t(bands.longStart[8]);
        // Switched blocks have two regions, so the third is left empty.
        end2 = bigEnd;
    } else {
        // The counts are stored one too low: 7 and 3 put the boundaries at long bands 8 and 12.
        // Sums past the last band mean the end of the granule.
        uint32_t b1 = g.region0_count + 1, b2 = g.region0_count + g.region1_count + 2;
        end1 = b1 < 22 ? uint32_t(bands.longStart[b1]) : 576u;
        end2 = b2 < 22 ? uint32_t(bands.longStart[b2]) : 576u;
    }
    if (end1 > bigEnd) end1 = bigEnd;
    if (end2 > bigEnd) end2 = bigEnd;
    if (end2 < end1) end2 = end1;
    ends[0] = end1;
    ends[1] = end2;
    ends[2] = bigEnd;
}

void Mp3DecodeHuffman(Mp3Context* ctx, uint32_t gr, uint32_t ch, int16_t* values) {
    const Mp3GranuleInfo& g = ctx->gr[gr][ch];
    uint32_t bigEnd = g.big_values * 2;
    // The 9-bit field can ask for up to 1022 lines.
    if (bigEnd > 576) bigEnd = 576;
    uint32_t ends[3];
    Mp3RegionEnds(g, kMp3Bands[Mp3BandSet(ctx)], bigEnd, ends);
    ResCursor c(ctx);
    uint32_t line = 0;
    for (uint32_t r = 0; r < 3; ++r) {
        uint32_t t = g.table_select[r] & 31;
        if (t == 0 || !g_mp3.huff[t].tree) {
            for (; line < ends[r]; ++line) values[line] = 0;
            continue;
        }
        const Mp3Huffman& h = g_mp3.huff[t];
        const uint32_t lin = uint32_t(kMp3Linbits[t] > 0 ? kMp3Linbits[t] : 0);
        for (; line < ends[r]; line += 2) {
            int v[2];
            DecodePairAt(h, c, &v[0], &v[1]);
            for (int k = 0; k < 2; ++k) {
                // 15 is the escape value: with 4 extra bits holding 5, the magnitude becomes 20.
                // Extra bits and sign of the first value come before those of the second, so this
                // order must stay.
                if (v[k] == 15 && lin) v[k] += int(c.Read(lin));
                if (v[k] && c.Read(1)) v[k] |= 0x4000;
                values[line + k] = int16_t(v[k]);
            }
        }
    }
    line = bigEnd;
    // After the pairs come groups of four values of 0 or 1, with one of two tables.
    const Mp3Huffman& quad = g_mp3.huff[32 + (g.count1table_select & 1)];
    // part2_3_length counts from the start of the scale factors, which is why part2Start was saved
    // before they were read.
    int32_t end = ctx->part2Start + int32_t(g.part2_3_length);
    while (line < 576 && c.Bit() < end) {
        int x, y;
        DecodePairAt(quad, c, &x, &y);
        int q = y;
        for (int k = 0; k < 4; ++k) {
            // The highest of the four bits belongs to the first line, so 1010 sets the first and
            // third.
            int v = (q >> (3 - k)) & 1;
            if (v && c.Read(1)) v |= 0x4000;
            values[line + k] = int16_t(v);
        }
        line += 4;
    }
    ctx->resBit = c.Bit();
    // A last group that starts at 574 runs to 578.
    if (line > 576) line = 576;
    // Marks the end of the decoded lines, which may themselves end in zeros. Requantisation and
    // the choice of subbands stop there.
    ctx->nonzero[ch] = line;
    ctx->zero[ch] = 576 - line;
    for (uint32_t i = line; i < 576; ++i) values[i] = 0;
}

// ---- Requantisation ------------------------------------------------------------------------

void Mp3ScaleLines(const int16_t* values, uint32_t count, float factor, float* lines) {
    const float* pow43 = g_mp3.pow43;
    for (uint32_t i = 0; i < count; ++i) {
        const int16_t v = values[i];
        const float m = pow43[v & 0x3FFF] * factor;
        lines[i] = v & 0x4000 ? -m : m;
    }
}

// Scales a channel's values by global gain and scale factors. Lines are still in stream order,
// which for short blocks is band, window, line; regrouping comes with the stereo stage.
void Mp3Requantize(Mp3Context* ctx, uint32_t gr, uint32_t ch, const int16_t* values, float* lines) {
    const Mp3GranuleInfo& g = ctx->gr[gr][ch];
    const Mp3ScaleFactors& sf = ctx->sf[gr][ch];
    const Mp3Bands& bands = kMp3Bands[Mp3BandSet(ctx)];
    // A gain of 210 means a factor of 1, and 4 more double it: 214 gives 2.
    const float global = std::pow(2.0f, (float(int(g.global_gain)) - 210.0f) * 0.25f);
    const uint32_t shift = g.scalefac_scale & 1;
    const uint32_t count = ctx->nonzero[ch];
    const auto scale = g_mp3.forms.scaleLines;
    uint32_t i = 0;
    uint32_t longEnd = IsShort(g) ? (g.mixed_block_flag ? MixedShortStart(bands) : 0u) : 576u;
    if (longEnd > count) longEnd = count;
    for (uint32_t b = 0; b < 22 && i < longEnd; ++b) {
        // With scalefac_scale set, a step is worth 1/2 instead of 1/sqrt(2). A factor of 3 plus a
        // pretab of 1 gives index 8, so 2 to the power -4, or 1/16.
        uint32_t index = (uint32_t(sf.l[b]) + (g.preflag ? kMp3Pretab[b] : 0u)) << shift;
        float factor = global * g_mp3.pow2Half[index & 255];
        uint32_t end = uint32_t(bands.longStart[b + 1]);
        if (end > longEnd) end = longEnd;
        scale(values + i, end - i, factor, lines + i);
        i = end;
    }
    if (IsShort(g)) {
        // A mixed block goes on at short band 3, the line where its long part ended.
        for (uint32_t b = g.mixed_block_flag ? 3u : 0u; b < 13 && i < count; ++b) {
            uint32_t width = uint32_t(bands.shortStart[b + 1] - bands.shortStart[b]);
            for (uint32_t w = 0; w < 3 && i < count; ++w) {
                // subblock_gain lowers a whole window by a factor of 4 per step.
                float factor = global * g_mp3.pow2Two[g.subblock_gain[w] & 7] *
                               g_mp3.pow2Half[(uint32_t(sf.s[w][b]) << shift) & 255];
                uint32_t end = i + width < count ? i + width : count;
                scale(values + i, end - i, factor, lines + i);
                i = end;
            }
        }
    }
    // Lines past the decoded ones must be cleared, since the caller's buffer is not initialised.
    for (; i < 576; ++i) lines[i] = 0.0f;
}

// ---- Stereo and regrouping -----------------------------------------------------------------

namespace {

// The band (long) holding the highest nonzero line below `limit`, or -1.
int HighestLongBand(const float* lines, uint32_t limit, const Mp3Bands& bands) {
    for (int i = int(limit) - 1; i >= 0; --i)
        if (lines[i] != 0.0f) {
            int b = 0;
            while (b < 21 && bands.longStart[b + 1] <= i) ++b;
            return b;
        }
    return -1;
}

// Writes the intensity position of long bands from up to but not including to into the line map.
// Band 21 has no factor of its own and takes that of band 20.
void MarkLong(Mp3Context* ctx, const Mp3ScaleFactors& sf, const Mp3Bands& bands, int from, int to) {
    for (int b = from; b < to; ++b) {
        int src = b == 21 ? 20 : b;
        uint8_t pos = sf.l[src];
        // MPEG-2 has an illegal value per band, depending on its bit length; the fixed MPEG-1
        // value 7 is handled in Mp3ProcessStereo.
        if (!ctx->id && pos == ctx->isIllegalL[src]) pos = kNoIntensity;
        for (int i = bands.longStart[b]; i < bands.longStart[b + 1] && i < 576; ++i) s_stereo.isPos[i] = pos;
    }
}

// Finds the lines that are intensity coded: those in bands above the right channel's last nonzero
// one. In short blocks each window has its own limit. Lines not marked keep kNoIntensity from the
// caller.
void FindIntensity(Mp3Context* ctx, uint32_t gr, const float* right) {
    const Mp3GranuleInfo& g = ctx->gr[gr][1];
    const Mp3ScaleFactors& sf = ctx->sf[gr][1];
    const Mp3Bands& bands = kMp3Bands[Mp3BandSet(ctx)];
    if (!IsShort(g)) {
        // An empty right channel gives -1 + 1 = 0, so the marking starts at the first band.
        MarkLong(ctx, sf, bands, HighestLongBand(right, 576, bands) + 1, 22);
        return;
    }
    int first = g.mixed_block_flag ? 3 : 0;
    bool anyShort = false;
    for (int w = 0; w < 3; ++w) {
        int bound = first;
        // Searches downwards, so the first band with a nonzero line sets the limit for this
        // window.
        for (int b = 12; b >= first; --b) {
            int width = bands.shortStart[b + 1] - bands.shortStart[b];
            int start = 3 * bands.shortStart[b] + w * width;
            bool nonzero = false;
            for (int j = 0; j < width && start + j < 576; ++j) nonzero |= right[start + j] != 0.0f;
            if (nonzero) {
                bound = b + 1;
                anyShort = true;
                break;
            }
        }
        for (int b = bound; b < 13; ++b) {
            int src = b == 12 ? 11 : b;
            uint8_t pos = sf.s[w][src];
            if (!ctx->id && pos == ctx->isIllegalS[src]) pos = kNoIntensity;
            int width = bands.shortStart[b + 1] - bands.shortStart[b];
            int start = 3 * bands.shortStart[b] + w * width;
            for (int j = 0; j < width && start + j < 576; ++j) s_stereo.isPos[start + j] = uint8_t(pos);
        }
    }
    // The long part can be intensity coded only if the right channel's whole short part is zero.
    if (g.mixed_block_flag && !anyShort) {
        const int shortStart = int(MixedShortStart(bands));
        int longBands = 0;
        while (longBands < 22 && bands.longStart[longBands + 1] <= shortStart) ++longBands;
        MarkLong(ctx, sf, bands, HighestLongBand(right, uint32_t(shortStart), bands) + 1, longBands);
    }
}

// Where line i of a channel's granule goes: regrouped for short blocks, in order for long
// blocks. A mixed block keeps lines 0-35 (its long subbands) in place and regroups its short
// part from `shortStart` on; long lines between the two (MPEG-2.5 at 8 kHz: 36-71) fall into
// subbands that get the short transform, and are handed to it as the standard's reordered
// layout would (line 3k + w of the subband as window w's value k).
inline uint32_t Dest(const int16_t* regroup, bool isShort, bool mixed, uint32_t shortStart, uint32_t i) {
    if (!isShort || (mixed && i < 36)) return i;
    if (mixed && i < shortStart) {
        uint32_t j = i % 18;
        return i - j + 6 * (j % 3) + j / 3;
    }
    return uint32_t(regroup[i]);
}

} // namespace

// Undoes mid/side and intensity coding and regroups short blocks on the way from lines to
// processed. It also runs for mono, where it copies and regroups the one channel. The input lines
// stay unchanged.
void Mp3ProcessStereo(Mp3Context* ctx, uint32_t gr, float lines[2][576], float processed[2][576]) {
    const int16_t* regroup = g_mp3.regroup[Mp3BandSet(ctx)];
    const uint32_t shortStart = MixedShortStart(kMp3Bands[Mp3BandSet(ctx)]);
    bool isShort[2], mixed[2];
    for (uint32_t ch = 0; ch < 2; ++ch) {
        isShort[ch] = IsShort(ctx->gr[gr][ch]);
        mixed[ch] = ctx->gr[gr][ch].mixed_block_flag != 0;
    }
    // Mode 1 is joint stereo; its extension bits turn on mid/side (2) and intensity (1)
    // independently.
    bool ms = ctx->mode == 1 && (ctx->modeExt & 2);
    bool is = ctx->mode == 1 && (ctx->modeExt & 1) && ctx->channels == 2;
    const float kHalfRoot = 0.70710677f;
    if (ctx->channels == 1 || !is) {
        // No intensity: the lines are copied or mid/side pairs; long blocks stay in order.
        if (ctx->channels == 2 && ms) {
            for (uint32_t i = 0; i < 576; ++i) {
                const float l = lines[0][i], r = lines[1][i];
                processed[0][i] = (l + r) * kHalfRoot;
                processed[1][i] = (l - r) * kHalfRoot;
            }
        } else {
            std::memcpy(processed, lines, ctx->channels * sizeof lines[0]);
        }
        for (uint32_t ch = 0; ch < ctx->channels; ++ch)
            if (isShort[ch]) {
                // Regrouping moves lines both ways, so it needs an unchanged source.
                float copy[576];
                std::memcpy(copy, processed[ch], sizeof copy);
                for (uint32_t i = 0; i < 576; ++i) processed[ch][Dest(regroup, true, mixed[ch], shortStart, i)] = copy[i];
            }
        return;
    }
    // The map is shared between calls, so marks from the previous granule must go first.
    std::memset(s_stereo.isPos, kNoIntensity, sizeof s_stereo.isPos);
    FindIntensity(ctx, gr, lines[1]);
    // One position step is worth 1/sqrt(2) or its square root, as the scale bit read with the
    // right channel's factors says.
    float base = ctx->isScale ? 0.70710677f : 0.8408964f;
    for (uint32_t i = 0; i < 576; ++i) {
        float l = lines[0][i], r = lines[1][i], outL, outR;
        uint8_t pos = s_stereo.isPos[i];
        if (pos != kNoIntensity && ctx->id && pos != 7) {
            // In MPEG-1 the position sets how the left line is divided: position 3 gives a ratio
            // of 1 and half of the line to each side.
            float ratio = std::tan(float(pos) * float(kPi / 12));
            s_stereo.ratio[i] = ratio;
            outL = l * ratio / (1.0f + ratio);
            outR = l * 1.0f / (1.0f + ratio);
        } else if (pos != kNoIntensity && !ctx->id) {
            float fl = 1.0f, fr = 1.0f;
            // In MPEG-2 odd positions lower the left side and even ones the right, while 0 leaves
            // both at full level. Position 3 with base 0.7071 gives the left side a factor of 0.5.
            if (pos & 1)
                fl = std::pow(base, float((pos + 1) / 2));
            else if (pos)
                fr = std::pow(base, float(pos / 2));
            s_stereo.left[i] = fl;
            s_stereo.right[i] = fr;
            outL = l * fl;
            outR = l * fr;
        } else if (ms) {
            outL = (l + r) * kHalfRoot;
            outR = (l - r) * kHalfRoot;
        } else {
            outL = l;
            outR = r;
        }
        // The two channels may have different block types, so each uses its own mapping.
        processed[0][Dest(regroup, isShort[0], mixed[0], shortStart, i)] = outL;
        processed[1][Dest(regroup, isShort[1], mixed[1], shortStart, i)] = outR;
    }
}

// ---- Alias reduction -----------------------------------------------------------------------

void Mp3ReduceAliases(Mp3Context* ctx, uint32_t gr, uint32_t ch, float* x) {
    if (IsShort(ctx->gr[gr][ch])) return;
    for (uint32_t sb = 1; sb < 32; ++sb) {
        float* lo = x + 18 * sb - 1;
        float* hi = x + 18 * sb;
        for (int i = 0; i < 8; ++i) {
            // Both old values are needed for both results, so they are read before either is
            // written.
            float a = lo[-i], b = hi[i];
            lo[-i] = a * kMp3AliasCs[i] - b * kMp3AliasCa[i];
            hi[i] = b * kMp3AliasCs[i] + a * kMp3AliasCa[i];
        }
    }
}

// ---- Transform and synthesis ---------------------------------------------------------------

namespace {

// The matrixing's 32 outputs (even: m = 2j, odd: m = 2j + 1) laid out as the synthesis row
// the window reads.
void MatrixRow(const float* even, const float* odd, float* row) {
    float x[32];
    for (int j = 0; j < 16; ++j) {
        x[2 * j] = even[j];
        x[2 * j + 1] = odd[j];
    }
    for (int j = 0; j < 16; ++j) row[j] = x[j + 16];
    row[16] = 0.0f;
    for (int j = 17; j < 48; ++j) row[j] = -x[48 - j];
    for (int j = 0; j < 16; ++j) row[48 + j] = -x[j];
}

// Adds the half kept from the previous granule to the first 18 outputs and keeps the last 18 for
// the next.
void FinishBlock(const float* z, uint32_t sb, float* out, float* overlap) {
    for (int i = 0; i < 18; ++i) {
        out[i] = z[i] + overlap[i];
        overlap[i] = z[i + 18];
    }
    // Odd samples of odd subbands change sign to undo the filter bank's frequency inversion. This
    // touches the output alone, so the saved overlap stays unflipped.
    if (sb & 1)
        for (int i = 1; i < 18; i += 2) out[i] = -out[i];
}

} // namespace

// Long inverse transform of one subband: adds up the independent outputs and passes them to
// Mp3ImdctLongOutput together with the window.
void Mp3ImdctLong(const float* in, uint32_t sb, float* out, float* overlap, const float* window) {
    const Mp3TransformTables& t = g_mp3.xf;
    float u[20] = {};
    for (int k = 0; k < 18; ++k) {
        const float v = in[k];
        // High subbands hold many zeros, and a zero line adds nothing to the sums.
        if (v == 0.0f) continue;
        for (int i = 0; i < 20; ++i) u[i] += v * t.longCos[k][i];
    }
    Mp3ImdctLongOutput(u, sb, out, overlap, window);
}

// Inverse transform of three short windows in one subband. The input must already be regrouped,
// with six lines for each window in turn.
void Mp3ImdctShort(const float* in, uint32_t sb, float* out, float* overlap) {
    const Mp3TransformTables& t = g_mp3.xf;
    float z[36] = {};
    for (int w = 0; w < 3; ++w) {
        float y[12] = {};
        for (int k = 0; k < 6; ++k) {
            float v = in[w * 6 + k];
            if (v == 0.0f) continue;
            for (int i = 0; i < 12; ++i) y[i] += v * t.shortCos[k][i];
        }
        // The windowed 12-sample pieces start at 6, 12 and 18 and overlap by 6. The first and last
        // 6 of the 36 outputs stay 0.
        for (int i = 0; i < 12; ++i) z[6 + 6 * w + i] += y[i] * t.shortWin[i];
    }
    FinishBlock(z, sb, out, overlap);
}

// Turns one time slot of 32 subband samples into a 64-entry synthesis row. Sums of mirrored inputs
// feed the even outputs and differences the odd ones, which halves the multiplications.
void Mp3SynthMatrix(const float* samples, float* row) {
    const Mp3TransformTables& t = g_mp3.xf;
    alignas(16) float even[16] = {}, odd[16] = {};
    for (int k = 0; k < 16; ++k) {
        const float a = samples[k] + samples[31 - k], b = samples[k] - samples[31 - k];
        if (a != 0.0f)
            for (int j = 0; j < 16; ++j) even[j] += a * t.dctEven[k][j];
        if (b != 0.0f)
            for (int j = 0; j < 16; ++j) odd[j] += b * t.dctOdd[k][j];
    }
    MatrixRow(even, odd, row);
}

// Produces 32 PCM samples from the 16 rows of a channel's ring, with pos as the newest row. stride
// is the distance in bytes between samples of the same channel.
void Mp3SynthWindow(const float* ring, uint32_t pos, uint8_t* out, uint32_t stride) {
    const float* d = g_mp3.window;
    alignas(16) float sum[32] = {};
    for (uint32_t i = 0; i < 8; ++i) {
        // Rows pos, pos + 2 and so on give their first half and the rows between them their second
        // half. The mask wraps the ring, so at pos 15 the next older row is 0.
        const float* even = ring + ((pos + 2 * i) & 15) * 64;
        const float* odd = ring + ((pos + 2 * i + 1) & 15) * 64 + 32;
        const float* de = d + 64 * i;
        const float* dodd = de + 32;
        for (int j = 0; j < 32; ++j) sum[j] += even[j] * de[j] + odd[j] * dodd[j];
    }
    for (int j = 0; j < 32; ++j) {
        int16_t s = SampleFromFloat(sum[j] * 32768.0f);
        // The low byte goes first, whatever the host's byte order.
        out[0] = uint8_t(s);
        out[1] = uint8_t(uint16_t(s) >> 8);
        out += stride;
    }
}

// ---- Frame decoding ------------------------------------------------------------------------

int Mp3DecodeMainData(Mp3Context* ctx) {
    // Comes before the check below, so that a frame that cannot be decoded still leaves its bytes
    // for later frames.
    uint32_t before = Mp3FillReservoir(ctx);
    // The data may start in earlier frames: with 1000 bytes held before this frame and
    // main_data_begin 300, decoding starts at byte 700, bit 5600.
    int32_t bit = (int32_t(before) - int32_t(ctx->main_data_begin)) * 8;
    // The start lies before the data held, as can happen when a stream is entered midway. The
    // frame then gives no samples.
    if (bit < 0) return 1;
    ctx->resBit = bit;
    const uint32_t channels = ctx->channels;
    const Mp3Forms& forms = g_mp3.forms;
    for (uint32_t gr = 0; gr < ctx->granules; ++gr) {
        int16_t values[2][578];
        alignas(16) float lines[2][576];
        alignas(16) float processed[2][576];
        alignas(16) float sub[2][18][32];
        for (uint32_t ch = 0; ch < channels; ++ch) {
            ctx->part2Start = ctx->resBit;
            if (ctx->id)
                Mp3ReadScaleFactors(ctx, gr, ch);
            else
                Mp3ReadScaleFactorsLsf(ctx, gr, ch);
            Mp3DecodeHuffman(ctx, gr, ch, values[ch]);
            // Goes to the next channel's data by the declared length, whatever the Huffman stage
            // used, so unused bits or an overrun do not shift what follows.
            ctx->resBit = ctx->part2Start + int32_t(ctx->gr[gr][ch].part2_3_length);
            Mp3Requantize(ctx, gr, ch, values[ch], lines[ch]);
        }
        if (channels == 1) ctx->nonzero[1] = 0;
        Mp3ProcessStereo(ctx, gr, lines, processed);
        Mp3TestStage& stage = s_stage;
        // Captured now because alias reduction changes processed in place.
        if (s_stageHook) {
            stage.granule = gr;
            stage.channels = channels;
            for (uint32_t ch = 0; ch < channels; ++ch) {
                std::memcpy(stage.requantised[ch], lines[ch], sizeof lines[ch]);
                std::memcpy(stage.processed[ch], processed[ch], sizeof processed[ch]);
            }
        }
        bool anyShort = false;
        uint32_t subbands = 1;
        for (uint32_t ch = 0; ch < channels; ++ch) {
            Mp3ReduceAliases(ctx, gr, ch, processed[ch]);
            anyShort |= IsShort(ctx->gr[gr][ch]);
            // The subbands up to the last written line; alias reduction also moves the last
            // eight lines of a subband into the next one, which then needs its transform too.
            int nz = int(ctx->nonzero[ch]);
            // 40 lines give 3 subbands; 50 also give 3, but 50 + 8 passes 54, so a fourth is
            // transformed. No lines still gives 1.
            int n = (nz - 1) / 18 + 1;
            if (!IsShort(ctx->gr[gr][ch]) && n < 32 && nz + 8 > 18 * n) ++n;
            // The larger count serves both channels, because stereo decoding can put lines of one
            // channel into the other.
            if (n > int(subbands)) subbands = uint32_t(n);
        }
        // Regrouping spreads the lines of short blocks, so the count above does not hold for them.
        if (anyShort || subbands > 32) subbands = 32;
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const Mp3GranuleInfo& g = ctx->gr[gr][ch];
            float out[18];
            for (uint32_t sb = 0; sb < 32; ++sb) {
                float* overlap = ctx->overlap[ch][sb];
                const float* in = processed[ch] + 18 * sb;
                if (sb < subbands) {
                    // In a mixed block the two lowest subbands take the long transform with the
                    // normal window.
                    bool shortHere = IsShort(g) && (sb >= 2 || !g.mixed_block_flag);
                    if (shortHere)
                        Mp3ImdctShort(in, sb, out, overlap);
                    else
                        forms.imdctLong(in, sb, out, overlap,
                                     g_mp3.imdctWin[g.window_switching_flag && !g.mixed_block_flag ? g.block_type & 3 : 0]);
                } else {
                    // A subband without input still owes its saved overlap. This gives what a
                    // transform of zeros would, sign flips included, and clears the overlap for
                    // the next granule.
                    for (int i = 0; i < 18; ++i) {
                        out[i] = (sb & 1) && (i & 1) ? -overlap[i] : overlap[i];
                        overlap[i] = 0.0f;
                    }
                }
                // Transposes from subband order to time order, since synthesis takes the 32
                // subbands of one time slot together.
                for (int t = 0; t < 18; ++t) sub[ch][t][sb] = out[t];
            }
        }
        if (s_stageHook) {
            for (uint32_t ch = 0; ch < channels; ++ch) {
                std::memcpy(stage.aliased[ch], processed[ch], sizeof processed[ch]);
                std::memcpy(stage.subbandSamples[ch], sub[ch], sizeof sub[ch]);
            }
            stage.subbands = subbands;
            s_stageHook(ctx, &stage);
        }
        for (uint32_t ch = 0; ch < channels; ++ch) {
            float* ring = ctx->synth + ch * 16 * 64;
            // Channels are interleaved, so the second one starts 2 bytes later. In stereo each
            // time slot fills 32 x 2 x 2 = 128 bytes.
            uint8_t* base = ctx->pcm + ctx->produced + 2 * ch;
            for (uint32_t t = 0; t < 18; ++t) {
                uint32_t pos = ctx->synthPos[ch];
                // The new row must be in the ring before the window runs, because the window
                // starts from it.
                forms.synthMatrix(sub[ch][t], ring + pos * 64);
                forms.synthWindow(ring, pos, base + t * 32 * channels * 2, 2 * channels);
                // The ring runs backwards, which puts older rows at rising positions, as
                // Mp3SynthWindow reads them.
                ctx->synthPos[ch] = (pos - 1) & 15;
                ctx->synthHalf[ch] ^= 1;
            }
        }
        // A granule has 18 x 32 = 576 samples of 2 bytes per channel, so two stereo granules make
        // 4608 bytes.
        ctx->produced += channels * 1152;
    }
    return 1;
}
