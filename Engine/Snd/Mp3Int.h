// Mp3Int: what the decoder's sources share (framing in Mp3Api, frame decoding in Mp3Decode,
// compiled-in tables in Mp3Tables). Same thread rules as Mp3.h.
#pragma once

#include "Engine/Snd/Mp3.h"

#include <cstdint>
#include <cstring>

// One code of a Huffman code list: the pair (or the count1 value vwxy as both x and y), the
// code length and the code with its first transmitted bit in bit 0 (codes over 16 bits lead
// with zeros that are not stored). A list ends with x == 100.
#pragma pack(push, 1)
struct Mp3HuffRecord {
    uint8_t x;
    uint8_t y;
    uint8_t len;
    uint16_t code;
};
#pragma pack(pop)
static_assert(sizeof(Mp3HuffRecord) == 5, "a code record is 5 bytes");

// A decoding tree node: children on bit 0 and bit 1 (0: none), and the pair (-1 inside).
struct Mp3HuffNode {
    int16_t child[2];
    int16_t x;
    int16_t y;
};
static_assert(sizeof(Mp3HuffNode) == 8, "a tree node is 8 bytes");

constexpr uint32_t kMp3HuffTables = 34; // 0-31 big values, 32 and 33 count1
constexpr uint32_t kMp3TreeNodes = 512;

struct Mp3Huffman {
    Mp3HuffNode* tree;    // 512 nodes, null for table 0
    uint8_t lookLen[256]; // code length (<= 8), or a value above 8: walk the tree
    uint8_t lookXy[256];  // x | y << 4 beside each short code
    int16_t lookNode[256]; // for a longer code: the tree node its first 8 bits lead to (0: none)
    uint32_t depth;       // the longest code
};

// The band boundaries of one sampling-frequency set: the index of each long band's last line,
// the first line of each long band (23 with the end), and the first line of each short band
// within a window (14 with the end).
struct Mp3Bands {
    int16_t longEnd[22];
    int16_t longStart[23];
    int16_t shortStart[14];
};

// Cosine tables of the transforms; their layout follows from how the routines read them.
struct Mp3TransformTables {
    // 36-point IMDCT: per line k the outputs 0-8 and 18-26 (cos(pi/72 (2i + 1 + 18)(2k + 1)))
    // in 18 columns and two zero columns; outputs 9-17 and 27-35 mirror them.
    alignas(16) float longCos[18][20];
    float shortCos[6][12]; // 12-point IMDCT: cos(pi/24 (2i + 1 + 6)(2k + 1))
    float shortWin[12];    // sin(pi/12 (i + 1/2))
    // Matrixing, cos(m (2k + 1) pi / 64), split by the folded input: line k + line 31-k feeds
    // the even outputs m = 2j, line k - line 31-k the odd outputs m = 2j + 1 (k < 16).
    alignas(16) float dctEven[16][16];
    alignas(16) float dctOdd[16][16];
};

// The transform stage and the dequantisation in one form: the plain one, or one for a
// processor feature (chosen once by Mp3Startup).
struct Mp3Forms {
    void (*imdctLong)(const float* in, uint32_t sb, float* out, float* overlap, const float* window);
    void (*synthMatrix)(const float* samples, float* row);
    void (*synthWindow)(const float* ring, uint32_t pos, uint8_t* out, uint32_t stride);
    // lines[i] = the 4/3 power of values[i]'s magnitude x factor, negated for bit 14, i < count.
    void (*scaleLines)(const int16_t* values, uint32_t count, float factor, float* lines);
};

// The process-wide tables.
struct Mp3Tables {
    uint32_t started;
    uint32_t has3dNow;
    uint32_t hasSse;
    uint32_t hasSse2;
    Mp3Forms forms;
    Mp3TransformTables xf;
    float* window;          // the synthesis window D[0..511], 16-byte aligned
    float imdctWin[4][36];  // per block type (slot 2 unused)
    Mp3Huffman huff[kMp3HuffTables];
    float* pow43;           // 8,208 entries
    float pow2Half[256];    // 2^(-i/2)
    float pow2Two[256];     // 2^(-2i)
    int16_t regroup[9][576];
};
extern Mp3Tables g_mp3;

constexpr uint32_t kMp3Pow43Size = 8208;
constexpr int kMp3BandSets = 9; // MPEG-2 (3), MPEG-1 (3), MPEG-2.5 (3)

// Compiled-in tables (Mp3Tables.cpp).
extern const Mp3HuffRecord* const kMp3CodeLists[kMp3HuffTables];
extern const int8_t kMp3Linbits[kMp3HuffTables];
extern const uint32_t kMp3Bitrates[30];
extern const uint32_t kMp3SampleRates[16];
extern const Mp3Bands kMp3Bands[kMp3BandSets];
extern const int32_t kMp3WindowBase[257];
extern const uint8_t kMp3Pretab[22];
extern const uint8_t kMp3Slen[2][16];
extern const uint8_t kMp3LsfBands[6][3][4];
extern const float kMp3AliasCs[8];
extern const float kMp3AliasCa[8];

// The band set of the current frame.
inline int Mp3BandSet(const Mp3Context* ctx) {
    if (ctx->id) return 3 + int(ctx->sfIndex);
    return (ctx->mpeg25 ? 6 : 0) + int(ctx->sfIndex);
}

// Framing (Mp3Api.cpp).
uint32_t Mp3ReadInput(Mp3Context* ctx, uint8_t* dst, uint32_t count, int32_t pos);
int Mp3FindFrame(Mp3Context* ctx, int32_t pos);
int Mp3ReadSideInfo(Mp3Context* ctx);
uint32_t Mp3FillReservoir(Mp3Context* ctx);

// Bit readers: a big-endian 32-bit word at byte (bit / 8), shifted left by (bit mod 8), its
// top n bits (n <= 24). The reservoir reader reads zeros past the held data.
uint32_t Mp3HeaderBits(Mp3Context* ctx, uint32_t n);
// The reservoir's big-endian word at the byte where fewer than four bytes are held (zeros
// past them).
uint32_t Mp3ResWordNearEnd(const Mp3Context* ctx, uint32_t byte);

// The reservoir's big-endian word at the byte.
inline uint32_t Mp3ResWord(const Mp3Context* ctx, uint32_t byte) {
    if (byte < ctx->resFill && ctx->resFill - byte >= 4) {
        uint32_t word;
        std::memcpy(&word, ctx->reservoir + byte, 4);
        return __builtin_bswap32(word);
    }
    return Mp3ResWordNearEnd(ctx, byte);
}

inline uint32_t Mp3ResPeek(const Mp3Context* ctx, uint32_t n) {
    const uint32_t bit = uint32_t(ctx->resBit);
    const uint32_t word = Mp3ResWord(ctx, bit >> 3) << (bit & 7);
    return n ? word >> (32 - n) : 0;
}

inline uint32_t Mp3ResBits(Mp3Context* ctx, uint32_t n) {
    const uint32_t v = Mp3ResPeek(ctx, n);
    ctx->resBit += int32_t(n);
    return v;
}

// Frame decoding (Mp3Decode.cpp).
void Mp3BuildTransformTables();
int Mp3DecodeMainData(Mp3Context* ctx);
void Mp3ReadScaleFactors(Mp3Context* ctx, uint32_t gr, uint32_t ch);
void Mp3ReadScaleFactorsLsf(Mp3Context* ctx, uint32_t gr, uint32_t ch);
// MPEG-2 scale-factor lengths: the partition of kMp3LsfBands (0-2, or 3-5 for the intensity
// channel) and the four lengths, from scalefac_compress.
uint32_t Mp3LsfLengths(uint32_t scalefac_compress, bool intensity, uint32_t slen[4]);
// The ends of a granule's three big-value regions (the last is bigEnd).
void Mp3RegionEnds(const Mp3GranuleInfo& g, const Mp3Bands& bands, uint32_t bigEnd, uint32_t ends[3]);
void Mp3DecodeHuffman(Mp3Context* ctx, uint32_t gr, uint32_t ch, int16_t* values);
void Mp3Requantize(Mp3Context* ctx, uint32_t gr, uint32_t ch, const int16_t* values, float* lines);
void Mp3ProcessStereo(Mp3Context* ctx, uint32_t gr, float lines[2][576], float processed[2][576]);
void Mp3ReduceAliases(Mp3Context* ctx, uint32_t gr, uint32_t ch, float* processed);
// The transforms and the dequantisation's scaling, plain forms. The SSE2 forms (x86 only)
// compute the same operations in the same order per value: the same bits as the plain forms
// in single-precision arithmetic (x86-64; the 32-bit build's x87 plain forms round apart).
void Mp3ImdctLong(const float* in, uint32_t sb, float* out, float* overlap, const float* window);
void Mp3ImdctShort(const float* in, uint32_t sb, float* out, float* overlap);
void Mp3SynthMatrix(const float* samples, float* row);
void Mp3SynthWindow(const float* ring, uint32_t pos, uint8_t* out, uint32_t stride);
void Mp3ScaleLines(const int16_t* values, uint32_t count, float factor, float* lines);
void Mp3ImdctLongSse2(const float* in, uint32_t sb, float* out, float* overlap, const float* window);
void Mp3SynthMatrixSse2(const float* samples, float* row);
void Mp3SynthWindowSse2(const float* ring, uint32_t pos, uint8_t* out, uint32_t stride);
void Mp3ScaleLinesSse2(const int16_t* values, uint32_t count, float factor, float* lines);
// The long IMDCT's last step, shared by its forms: the 36 outputs from the 18 distinct ones
// (u: outputs 0-8, then 18-26), windowed; the first half plus the overlap goes out (odd
// samples negated in odd subbands), the second half is the new overlap.
inline void Mp3ImdctLongOutput(const float* u, uint32_t sb, float* out, float* overlap, const float* window) {
    for (int i = 0; i < 9; ++i) {
        out[i] = u[i] * window[i] + overlap[i];
        out[17 - i] = -u[i] * window[17 - i] + overlap[17 - i];
        overlap[i] = u[9 + i] * window[18 + i];
        overlap[17 - i] = u[9 + i] * window[35 - i];
    }
    if (sb & 1)
        for (int i = 1; i < 18; i += 2) out[i] = -out[i];
}

// Installs the SSE2 forms (sse2 != 0, on x86) or the plain ones in g_mp3.forms. Mp3Startup
// chooses by the processor; tests switch to compare the forms.
void Mp3SelectForms(uint32_t sse2);
