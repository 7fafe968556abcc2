// The decoder's interface and framing: start-up and tables, opening a stream, frame search
// and header checks, side information, the bit reservoir and the bit readers.
#include "Engine/Snd/Mp3Int.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cmath>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// Takes an MP3 stream held in memory from raw bytes to parsed frames and hands the decoded PCM to
// the caller. Mp3Startup must run first, because the tables in g_mp3 are shared between contexts.
// Mp3Open then clears a context and finds the first frame to learn the format. Each Mp3DecodeFrame
// call searches for the next header, parses its side information and runs the frame decoder. The
// context carries the stream position, the latched header fields and the bit reservoir between
// frames, so frames are taken in stream order.
const char kSource[] = "Mp3Api";
const char kDecodeSource[] = "Mp3Decode";

// Assertion lines of the caller's contract.
constexpr int kLineOpenStarted = 210;
constexpr int kLineOpenArgs = 211;
constexpr int kLineDecodeStarted = 320;
constexpr int kLineDecodeArgs = 321;
constexpr int kLineFrameBytesChannels = 400;
constexpr int kLineFrameBytesSample = 401;

// Mp3FindFrame tests this before reading each byte, so a search reads 4097 bytes without a match
// before it gives up.
constexpr uint32_t kSearchLimit = 4096;

// The header buffer holds header, CRC and the longest side information with room behind them
// for the 32-bit load at their last byte.
static_assert(sizeof(Mp3Context::header) >= 6 + 32 + 4, "the header buffer is too small");

// Mp3Startup fills the first 512 entries and points g_mp3.window here.
alignas(16) float s_window[512 + 4];

// Frees the tables at process exit.
struct Mp3TablesCleanup {
    ~Mp3TablesCleanup() {
        for (Mp3Huffman& h : g_mp3.huff) {
            MemFree(h.tree);
            h.tree = nullptr;
        }
        MemFree(g_mp3.pow43);
        g_mp3.pow43 = nullptr;
    }
} s_cleanup;

// Builds table t twice over: a binary tree for codes of any length and a lookup by the next 8 bits
// for the short ones. Codes are stored first bit lowest, so code 1 of length 3 is sent as 1, 0, 0.
void BuildHuffman(uint32_t t) {
    Mp3Huffman& h = g_mp3.huff[t];
    const Mp3HuffRecord* list = kMp3CodeLists[t];
    // A table without a code list keeps a null tree, which Mp3DecodeHuffman takes as a region of
    // zeros that uses no bits.
    if (!list) return;
    h.tree = static_cast<Mp3HuffNode*>(MemAlloc(kMp3TreeNodes * sizeof(Mp3HuffNode), MemAllocZero,
                                                 kDecodeSource, 180));
    // An x of -1 marks an inner node or an unused one; a leaf has its value there.
    for (uint32_t n = 0; n < kMp3TreeNodes; ++n) h.tree[n].x = h.tree[n].y = -1;
    // Node 0 is the root and can be nobody's child, so a child index of 0 means there is no such
    // branch.
    int16_t next = 1;
    for (const Mp3HuffRecord* r = list; r->x != 100; ++r) {
        // A code longer than 16 bits starts with zeros that the record leaves out: at length 19
        // the first 3 bits are 0 and the stored code follows.
        uint32_t lead = r->len > 16 ? r->len - 16u : 0u;
        int16_t node = 0;
        for (uint32_t k = 0; k < r->len; ++k) {
            uint32_t bit = k < lead ? 0 : (r->code >> (k - lead)) & 1;
            if (!h.tree[node].child[bit]) h.tree[node].child[bit] = next++;
            node = h.tree[node].child[bit];
        }
        h.tree[node].x = r->x;
        h.tree[node].y = r->y;
        if (r->len > h.depth) h.depth = r->len;
        if (r->len <= 8) {
            uint32_t prefix = 0;
            for (uint32_t k = 0; k < r->len; ++k)
                if ((r->code >> k) & 1) prefix |= 1u << (7 - k);
            // A short code owns every byte that starts with it. Length 3 with first bits 1, 0, 0
            // gives prefix 0x80 and fills the 32 entries 0x80 to 0x9F.
            for (uint32_t e = 0; e < (1u << (8 - r->len)); ++e) {
                h.lookLen[prefix | e] = r->len;
                h.lookXy[prefix | e] = uint8_t(r->x | r->y << 4);
            }
        } else {
            uint32_t prefix = 0;
            for (uint32_t k = 0; k < 8; ++k) {
                uint32_t bit = k < lead ? 0 : (r->code >> (k - lead)) & 1;
                if (bit) prefix |= 1u << (7 - k);
            }
            // Several long codes can share these 8 bits and the last one written stays, so what
            // counts is that the length is above 8.
            h.lookLen[prefix] = r->len;
        }
    }
    // Where the first 8 bits of each longer code lead, for a walk that starts there.
    for (uint32_t prefix = 0; prefix < 256; ++prefix) {
        if (h.lookLen[prefix] <= 8) continue;
        int16_t node = 0;
        for (uint32_t k = 0; k < 8 && node >= 0; ++k) {
            int16_t next = h.tree[node].child[(prefix >> (7 - k)) & 1];
            // A missing branch or a leaf ends the walk with -1, so that only an inner node is kept
            // as a starting point.
            node = next > 0 && h.tree[next].x == -1 ? next : int16_t(-1);
        }
        // Zero tells DecodePairAt to start at the root instead.
        h.lookNode[prefix] = node > 0 ? node : 0;
    }
}

// SSE2 (CPUID function 1, EDX bit 26): present on every x86-64 processor.
uint32_t HasSse2() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d)) return (d >> 26) & 1;
#endif
    return 0;
}

// Reads four bytes, most significant first, whatever the host's byte order; all four must be
// readable.
uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

} // namespace

Mp3Tables g_mp3;

// Returns bit 0 for MMX, bit 1 for 3DNow! and bit 2 for SSE. A processor with MMX and SSE but no
// 3DNow! gives 5. Without MMX the result is 0, whatever else is present.
uint32_t Mp3CpuFeatures() {
    uint32_t features = 0;
#if defined(__i386__) || defined(__x86_64__)
    unsigned a, b, c, d;
    // __get_cpuid checks that the identification flag can be toggled (on 32-bit processors
    // that may lack CPUID) and that the function exists.
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    if (!(d & (1u << 23))) return 0;
    features |= 1;
    if (d & (1u << 25)) features |= 4;
    if (__get_cpuid(0x80000001u, &a, &b, &c, &d) && (d & (1u << 31))) features |= 2;
#endif
    return features;
}

// Builds the shared tables on the first call and returns at once on later ones. That first call
// must have returned before decoding begins.
int Mp3Startup() {
    if (g_mp3.started) return 1;
    g_mp3.started = 1;
    // The synthesis window from its prototype.
    for (int i = 0; i < 512; ++i) {
        // The prototype is symmetric about entry 256, so i = 300 reads entry 212. Dividing by
        // 65536 removes its 16 fraction bits, and odd blocks of 64, such as 64 to 127, change
        // sign.
        int32_t base = kMp3WindowBase[i <= 256 ? i : 512 - i];
        float v = float(base) / 65536.0f;
        s_window[i] = (i / 64) & 1 ? -v : v;
    }
    g_mp3.window = s_window;
    uint32_t features = Mp3CpuFeatures();
    g_mp3.has3dNow = (features >> 1) & 1;
    g_mp3.hasSse = (features >> 2) & 1;
    g_mp3.hasSse2 = HasSse2();
    const double pi = 3.14159265358979323846;
    // Window 0 is a plain sine, window 1 leads from long to short blocks and window 3 is its
    // mirror image. Window 2 is not set, because short blocks use shortWin in the transform
    // tables.
    for (int i = 0; i < 36; ++i) {
        float normal = float(std::sin(pi / 36 * (i + 0.5)));
        g_mp3.imdctWin[0][i] = normal;
        g_mp3.imdctWin[1][i] = i < 18   ? normal
                               : i < 24 ? 1.0f
                               : i < 30 ? float(std::sin(pi / 12 * (i - 18 + 0.5)))
                                        : 0.0f;
        g_mp3.imdctWin[3][i] = i < 6    ? 0.0f
                               : i < 12 ? float(std::sin(pi / 12 * (i - 6 + 0.5)))
                               : i < 18 ? 1.0f
                                        : normal;
    }
    for (uint32_t t = 0; t < kMp3HuffTables; ++t) BuildHuffman(t);
    Mp3BuildTransformTables();
    // Needs hasSse2, so it has to come after the processor checks above.
    Mp3SelectForms(g_mp3.hasSse2);
    g_mp3.pow43 = static_cast<float*>(MemAlloc(kMp3Pow43Size * sizeof(float), 0, kDecodeSource, 240));
    // Entry n is n to the power 4/3, for example 16 for n = 8. The index is a decoded magnitude
    // with its sign flag taken off.
    for (uint32_t i = 0; i < kMp3Pow43Size; ++i) g_mp3.pow43[i] = float(std::pow(double(i), 4.0 / 3.0));
    for (int i = 0; i < 256; ++i) {
        // One step here is a factor of 1/sqrt(2) and one step of pow2Two is 1/4, so entry 2 is 0.5
        // and pow2Two[1] is 0.25.
        g_mp3.pow2Half[i] = float(std::pow(2.0, -i / 2.0));
        g_mp3.pow2Two[i] = float(std::pow(2.0, -2.0 * i));
    }
    // Regroup tables: line i of a short block (band, window, line) goes to the place that
    // puts each subband's six lines of window 0, then window 1, then window 2 together.
    for (int set = 0; set < kMp3BandSets; ++set) {
        const int16_t* start = kMp3Bands[set].shortStart;
        int i = 0;
        for (int b = 0; b < 13; ++b) {
            int width = start[b + 1] - start[b];
            for (int w = 0; w < 3; ++w)
                for (int j = 0; j < width; ++j) {
                    int f = start[b] + j;
                    g_mp3.regroup[set][i++] = int16_t((f / 6) * 18 + w * 6 + f % 6);
                }
        }
    }
    return 1;
}

// Gives the PCM bytes of one frame: 1152 samples per channel from 32000 Hz up and 576 below. 44100
// Hz stereo gives 1152 x 2 x 2 = 4608 bytes.
uint32_t Mp3FrameBytes(uint32_t sampleRate, uint32_t channels, uint32_t bytesPerSample) {
    ED_ASSERT(channels == 1 || channels == 2, kSource, kLineFrameBytesChannels);
    ED_ASSERT(bytesPerSample == 2, kSource, kLineFrameBytesSample);
    return (sampleRate < 32000 ? 576u : 1152u) * channels * bytesPerSample;
}

// Copies up to count bytes from the stream in memory and returns how many there were. A negative
// pos carries on from the last read, and callers detect the end by a short count.
uint32_t Mp3ReadInput(Mp3Context* ctx, uint8_t* dst, uint32_t count, int32_t pos) {
    if (pos >= 0) ctx->readPos = uint32_t(pos);
    // The comparison comes first because readPos can lie beyond the end after a truncated frame,
    // and the unsigned difference would wrap.
    uint32_t have = ctx->readPos < ctx->size ? ctx->size - ctx->readPos : 0;
    uint32_t n = count < have ? count : have;
    if (n) std::memcpy(dst, ctx->data + ctx->readPos, n);
    ctx->readPos += n;
    return n;
}

// Returns the next n header bits, first bit highest, and moves on. Up to 7 bits are lost to the
// shift, so n may be at most 25; the longest field here has 12.
uint32_t Mp3HeaderBits(Mp3Context* ctx, uint32_t n) {
    uint32_t word = Be32(ctx->header + (ctx->headerBit >> 3)) << (ctx->headerBit & 7);
    ctx->headerBit += n;
    // A shift by 32 is undefined, so n = 0 is answered separately.
    return n ? word >> (32 - n) : 0;
}

// Builds the 32-bit word at a byte position with zeros for bytes past the fill level. With resFill
// 10 and byte 8, two bytes land in the upper half and the lower half is 0.
uint32_t Mp3ResWordNearEnd(const Mp3Context* ctx, uint32_t byte) {
    uint32_t word = 0;
    for (uint32_t k = 0; k < 4; ++k)
        word |= (byte + k < ctx->resFill ? uint32_t(ctx->reservoir[byte + k]) : 0u) << (24 - 8 * k);
    return word;
}

// Reads and unpacks the side information behind the header that Mp3FindFrame stored, then works
// out the size of the main data. The field order is the stream's order and must not change.
// Returns 0 if the input ends first.
int Mp3ReadSideInfo(Mp3Context* ctx) {
    uint32_t channels = ctx->mode == 3 ? 1 : 2;
    uint32_t len = ctx->id ? (channels == 2 ? 32 : 17) : (channels == 2 ? 17 : 9);
    if (Mp3ReadInput(ctx, ctx->header + ctx->headerLen, len, -1) != len) return 0;
    // The main data starts here, and Mp3FillReservoir reads from streamPos.
    ctx->streamPos = ctx->readPos;
    ctx->sideLen = len;
    ctx->channels = channels;
    ctx->granules = ctx->id ? 2 : 1;
    ctx->headerBit = ctx->headerLen * 8;
    if (ctx->id) {
        ctx->main_data_begin = Mp3HeaderBits(ctx, 9);
        // Skips the private bits. In MPEG-1 mono the fields then come to 9 + 5 + 4 + 2 x 59 = 136
        // bits, exactly the 17 bytes read.
        Mp3HeaderBits(ctx, channels == 1 ? 5 : 3);
        for (uint32_t ch = 0; ch < channels; ++ch) ctx->scfsi[ch] = Mp3HeaderBits(ctx, 4);
    } else {
        ctx->main_data_begin = Mp3HeaderBits(ctx, 8);
        Mp3HeaderBits(ctx, channels == 1 ? 1 : 2);
    }
    for (uint32_t gr = 0; gr < ctx->granules; ++gr)
        for (uint32_t ch = 0; ch < channels; ++ch) {
            Mp3GranuleInfo& g = ctx->gr[gr][ch];
            g.part2_3_length = Mp3HeaderBits(ctx, 12);
            g.big_values = Mp3HeaderBits(ctx, 9);
            g.global_gain = Mp3HeaderBits(ctx, 8);
            g.scalefac_compress = Mp3HeaderBits(ctx, ctx->id ? 4 : 9);
            g.window_switching_flag = Mp3HeaderBits(ctx, 1);
            // Both branches take 22 bits, so the fields after them sit at the same place either
            // way.
            if (g.window_switching_flag) {
                g.block_type = Mp3HeaderBits(ctx, 2);
                g.mixed_block_flag = Mp3HeaderBits(ctx, 1);
                g.table_select[0] = Mp3HeaderBits(ctx, 5);
                g.table_select[1] = Mp3HeaderBits(ctx, 5);
                g.table_select[2] = 0;
                for (uint32_t& s : g.subblock_gain) s = Mp3HeaderBits(ctx, 3);
                // These counts are not sent for switched blocks; Mp3RegionEnds uses fixed
                // boundaries for them.
                g.region0_count = g.region1_count = 0;
            } else {
                g.block_type = g.mixed_block_flag = 0;
                for (uint32_t& s : g.table_select) s = Mp3HeaderBits(ctx, 5);
                for (uint32_t& s : g.subblock_gain) s = 0;
                g.region0_count = Mp3HeaderBits(ctx, 4);
                g.region1_count = Mp3HeaderBits(ctx, 3);
            }
            // MPEG-2 has no such bit; Mp3ReadScaleFactorsLsf may set the flag later from
            // scalefac_compress.
            g.preflag = ctx->id ? Mp3HeaderBits(ctx, 1) : 0;
            g.scalefac_scale = Mp3HeaderBits(ctx, 1);
            g.count1table_select = Mp3HeaderBits(ctx, 1);
        }
    ctx->bitrate = kMp3Bitrates[ctx->id * 15 + ctx->bitrateIndex];
    ctx->sampleRate = kMp3SampleRates[(ctx->id + 2 * ctx->mpeg25) * 4 + ctx->sfIndex];
    // The division truncates: 128000 bits per second at 44100 Hz gives 417 bytes, and the padding
    // bit adds one when set.
    ctx->frameBytes = ctx->bitrate * (ctx->id ? 144 : 72) / ctx->sampleRate;
    int32_t main = int32_t(ctx->frameBytes + ctx->padding) - int32_t(ctx->sideLen + ctx->headerLen);
    // Without the clamp, a frame size below header plus side information would turn into a huge
    // unsigned count.
    ctx->mainDataBytes = main > 0 ? uint32_t(main) : 0;
    return 1;
}

// Slides a 4-byte window over the stream until it holds an acceptable Layer III header, then fills
// the context from it and reads the side information. A pos of 0 or more moves the search there; a
// negative one continues at streamPos. Returns 0 at the end of the input or the search limit.
int Mp3FindFrame(Mp3Context* ctx, int32_t pos) {
    if (pos >= 0) ctx->streamPos = uint32_t(pos);
    uint32_t start = ctx->streamPos;
    ctx->readPos = ctx->streamPos;
    uint8_t w[4] = {0, 0, 0, 0};
    uint32_t have = 0;
    for (;;) {
        if (ctx->streamPos - start > kSearchLimit) return 0;
        uint8_t b;
        if (Mp3ReadInput(ctx, &b, 1, -1) != 1) return 0;
        ++ctx->streamPos;
        if (have == 4) {
            w[0] = w[1];
            w[1] = w[2];
            w[2] = w[3];
            w[3] = b;
        } else {
            w[have++] = b;
            if (have < 4) continue;
        }
        if (w[0] != 0xFF || (w[1] & 0xE0) != 0xE0) continue;
        uint32_t h = Be32(w);
        // The stream has this bit clear for MPEG-2.5. As an example, FF FB 90 64 gives mpeg25 0,
        // id 1, layer 1, bitrateIndex 9, sfIndex 0 and mode 1.
        uint32_t mpeg25 = ((h >> 20) & 1) ^ 1;
        uint32_t id = (h >> 19) & 1;
        uint32_t layer = (h >> 17) & 3;
        uint32_t bitrateIndex = (h >> 12) & 15;
        uint32_t sfIndex = (h >> 10) & 3;
        // Layer III is coded as 1. Bitrate index 15 and rate index 3 are not valid, and rejecting
        // them keeps the table lookups in Mp3ReadSideInfo within their rows.
        if (bitrateIndex == 15 || sfIndex == 3 || layer != 1) continue;
        // Later headers must agree with the first accepted one in version and sample rate, which
        // weeds out chance sync patterns in the data. The channel mode is not compared and may
        // change.
        if (ctx->latched &&
            (id != ctx->latchId || mpeg25 != ctx->latchMpeg25 || sfIndex != ctx->latchSfIndex))
            continue;
        ctx->id = id;
        ctx->mpeg25 = mpeg25;
        ctx->layer = layer;
        ctx->protection = (h >> 16) & 1;
        ctx->bitrateIndex = bitrateIndex;
        ctx->sfIndex = sfIndex;
        ctx->padding = (h >> 9) & 1;
        ctx->privateBit = (h >> 8) & 1;
        ctx->mode = (h >> 6) & 3;
        ctx->modeExt = (h >> 4) & 3;
        ctx->copyright = (h >> 3) & 1;
        ctx->original = (h >> 2) & 1;
        ctx->emphasis = h & 3;
        if (!ctx->latched) {
            ctx->latched = 1;
            ctx->latchId = id;
            ctx->latchMpeg25 = mpeg25;
            ctx->latchLayer = layer;
            ctx->latchProtection = ctx->protection;
            ctx->latchSfIndex = sfIndex;
            ctx->latchMode = ctx->mode;
            ctx->latchCopyright = ctx->copyright;
            ctx->latchOriginal = ctx->original;
        }
        std::memcpy(ctx->header, w, 4);
        ctx->headerLen = 4;
        // A clear protection bit means a 2-byte CRC follows, so the side information starts at
        // byte 6 instead of 4.
        if (!ctx->protection) {
            if (Mp3ReadInput(ctx, ctx->header + 4, 2, -1) != 2) return 0;
            ctx->streamPos += 2;
            ctx->headerLen = 6;
        }
        ctx->decodeFrame = Mp3DecodeMainData;
        ctx->readSideInfo = Mp3ReadSideInfo;
        return ctx->readSideInfo(ctx);
    }
}

// Appends the frame's main data to the reservoir and returns the fill level before it, from which
// main_data_begin counts back.
uint32_t Mp3FillReservoir(Mp3Context* ctx) {
    // Drops the oldest 4096 bytes when space runs short and moves the bit position by the same
    // 4096 x 8 = 32768 bits. With 7900 held and 400 to come, 3804 remain, more than the 511 bytes
    // a frame can reach back.
    if (ctx->resFill + ctx->mainDataBytes >= 8188) {
        std::memmove(ctx->reservoir, ctx->reservoir + 4096, 4096);
        ctx->resFill -= 4096;
        ctx->resBit -= 32768;
    }
    uint32_t before = ctx->resFill;
    uint32_t n = Mp3ReadInput(ctx, ctx->reservoir + before, ctx->mainDataBytes, int32_t(ctx->streamPos));
    // Bytes that the input could not supply become zeros, so the fill level and stream position
    // still advance by the full size.
    std::memset(ctx->reservoir + before + n, 0, ctx->mainDataBytes - n);
    ctx->streamPos += ctx->mainDataBytes;
    ctx->resFill += ctx->mainDataBytes;
    return before;
}

// Prepares a context for a stream and fills format if it is not null. The data is not copied and
// must outlive the context. synth and pcm point into the context itself, so it must not be copied
// or moved afterwards.
int Mp3Open(Mp3Context* ctx, const void* data, uint32_t size, SndWaveFormat* format) {
    ED_ASSERT(g_mp3.started, kSource, kLineOpenStarted);
    ED_ASSERT(ctx != nullptr && data != nullptr, kSource, kLineOpenArgs);
    std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
    ctx->data = static_cast<const uint8_t*>(data);
    ctx->size = size;
    // Rounds up to a multiple of 16, as 0x1004 becomes 0x1010; the store needs up to 15 spare
    // bytes for this.
    ctx->synth = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(ctx->synthStore) + 15) & ~uintptr_t(15));
    ctx->pcm = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(ctx->pcmStore) + 15) & ~uintptr_t(15));
    if (!Mp3FindFrame(ctx, 0)) return 0;
    // The search above was for the format; the first Mp3DecodeFrame starts at 0 again so that this
    // frame is decoded too.
    ctx->nextSearch = 0;
    if (format) {
        // Written bytewise as a little-endian PCM wave format. 44100 Hz stereo gives 176400 bytes
        // per second and a block size of 4.
        auto* f = reinterpret_cast<uint8_t*>(format);
        Put16(f, 1);
        Put16(f + 2, ctx->channels);
        Put32(f + 4, ctx->sampleRate);
        Put32(f + 8, ctx->sampleRate * ctx->channels * 2);
        Put16(f + 12, ctx->channels * 2);
        Put16(f + 14, 16);
        Put16(f + 16, 0);
    }
    return 1;
}

// Decodes the next frame and copies its PCM to *out, moving *out and *room along. Returns 1 with
// samples, 0 when no frame is found or it gave no samples, and -2 when *room is too small, with
// *out and *room unchanged.
int Mp3DecodeFrame(Mp3Context* ctx, uint8_t** out, uint32_t* room) {
    ED_ASSERT(g_mp3.started, kSource, kLineDecodeStarted);
    ED_ASSERT(ctx != nullptr && out != nullptr && room != nullptr, kSource, kLineDecodeArgs);
    ctx->produced = ctx->handed = 0;
    int found = Mp3FindFrame(ctx, ctx->nextSearch);
    // From now on the search goes on from streamPos, just behind the previous frame's main data.
    ctx->nextSearch = -1;
    if (!found) return 0;
    if (!ctx->decodeFrame(ctx)) return 0;
    uint32_t n = ctx->produced - ctx->handed;
    if (n > *room) return -2;
    if (n) std::memcpy(*out, ctx->pcm + ctx->handed, n);
    *out += n;
    ctx->handed += n;
    *room -= n;
    return n ? 1 : 0;
}
