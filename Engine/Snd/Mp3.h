// Mp3: the sound layer's MPEG audio layer III decoder (prefix Mp3).
//
// Mp3Startup builds the process-wide decoding tables once; Mp3Open binds a caller-owned
// Mp3Context to a whole compressed stream held in memory; Mp3DecodeFrame decodes the next
// frame into the caller's buffer as signed 16-bit little-endian PCM, channels interleaved.
// MPEG-1, MPEG-2 and MPEG-2.5 layer III, every channel mode.
//
// Every byte of a stream is outside data: damaged, cut or hostile streams decode to whatever
// their bits give (or to nothing) and never end the process. Assertions ("Mp3Api") guard only
// the caller's contract: tables not built, null pointers, Mp3FrameBytes' arguments.
//
// Threads: Mp3Startup runs once before any decoding thread exists; afterwards the tables are
// only read. A context belongs to one thread, and frames are decoded one at a time in the
// process (the decode thread): the stereo stage's working storage is shared.
#pragma once

#include <cstdint>

struct SndWaveFormat; // the 18-byte wave format record of the device interface

// One granule's side information for one channel.
struct Mp3GranuleInfo {
    uint32_t part2_3_length;
    uint32_t big_values;
    uint32_t global_gain;
    uint32_t scalefac_compress;
    uint32_t window_switching_flag;
    uint32_t block_type;
    uint32_t mixed_block_flag;
    uint32_t table_select[3];
    uint32_t subblock_gain[3];
    uint32_t region0_count;
    uint32_t region1_count;
    uint32_t preflag;
    uint32_t scalefac_scale;
    uint32_t count1table_select;
};

// Scale factors of one granule and channel: 22 long bands (the last always 0) and three
// windows of 13 short bands.
struct Mp3ScaleFactors {
    uint8_t l[22];
    uint8_t s[3][13];
};

// Sizes of the context's buffers.
constexpr uint32_t kMp3ReservoirBytes = 8192;
constexpr uint32_t kMp3PcmBytes = 32768;

// The decoding state of one stream. The caller allocates it (it may live anywhere, also
// unaligned); Mp3Open zeroes it. No pointer inside it owns memory.
struct Mp3Context {
    // Synthesis: per channel a ring of 16 rows of the 64 matrixed values, its position and
    // the half selector (flips every time slot).
    float* synth;                   // 16-byte aligned, inside synthStore
    float synthStore[2 * 16 * 64 + 4];
    uint32_t synthPos[2];
    uint32_t synthHalf[2];
    // IMDCT overlap per channel and subband.
    float overlap[2][32][18];
    // Input.
    const uint8_t* data;
    uint32_t size;
    uint32_t readPos;   // the reader's position in the data
    uint32_t streamPos; // bytes consumed by frame search and main-data reads
    // Bit reservoir, with room behind it for a 32-bit load at its last byte.
    uint8_t reservoir[kMp3ReservoirBytes + 8];
    uint32_t resFill;
    int32_t resBit;
    int32_t part2Start; // the bit where the current granule's part 2 begins
    // Header buffer: header, CRC, side information.
    uint8_t header[64];
    uint32_t headerBit;
    uint32_t headerLen;
    uint32_t sideLen;
    // PCM area: a frame's samples are written from pcm on.
    uint8_t* pcm; // 16-byte aligned, inside pcmStore
    uint8_t pcmStore[kMp3PcmBytes + 16];
    uint32_t produced;
    uint32_t handed;
    // The current header.
    uint32_t id, mpeg25, layer, protection, bitrateIndex, sfIndex, padding, privateBit, mode,
        modeExt, copyright, original, emphasis;
    // The first accepted header (latched until the next Mp3Open).
    uint32_t latched;
    uint32_t latchId, latchMpeg25, latchLayer, latchProtection, latchSfIndex, latchMode,
        latchCopyright, latchOriginal;
    // Side information.
    uint32_t main_data_begin;
    uint32_t scfsi[2];
    Mp3GranuleInfo gr[2][2];
    Mp3ScaleFactors sf[2][2];
    // MPEG-2 intensity: the scale and the right channel's illegal position per band.
    uint32_t isScale;
    uint8_t isIllegalL[22];
    uint8_t isIllegalS[13];
    // Frame values.
    uint32_t bitrate;
    uint32_t sampleRate;
    uint32_t frameBytes;
    uint32_t mainDataBytes;
    uint32_t channels;
    uint32_t granules;
    uint32_t nonzero[2];
    uint32_t zero[2];
    int32_t nextSearch; // 0 after Mp3Open, -1: go on where the last frame ended
    int (*decodeFrame)(Mp3Context*);
    int (*readSideInfo)(Mp3Context*);
};

// Builds the decoding tables; a second call returns at once. Returns 1.
int Mp3Startup();

// Binds the context to the stream (used in place: the caller keeps it valid and unchanged)
// and finds its first frame. Fills the wave format record when one is given. 1 when a first
// frame was found, else 0. Opening a used context again on the same data starts it over.
int Mp3Open(Mp3Context* ctx, const void* data, uint32_t size, SndWaveFormat* format);

// Decodes the next frame to *out, advancing *out and lowering *room by the bytes written.
// 1 when it wrote samples, 0 when none (end of data, no further frame, or main data not held),
// -2 when the frame's samples did not fit into *room (the frame is lost).
int Mp3DecodeFrame(Mp3Context* ctx, uint8_t** out, uint32_t* room);

// PCM bytes of one frame: (576 below 32,000 Hz, else 1,152) x channels x bytes per sample.
// Channels must be 1 or 2 and bytes per sample 2.
uint32_t Mp3FrameBytes(uint32_t sampleRate, uint32_t channels, uint32_t bytesPerSample);

// Processor features: bit 0 MMX, bit 1 3DNow!, bit 2 SSE.
uint32_t Mp3CpuFeatures();
