// MsgLocal: internals of the message layer shared by its sources, its tests and its
// benchmark: the bit reader over received bytes, the flush-rate window, the clock and the
// output seam of the connections.
#pragma once

#include "Net/Msg/Msg.h"

#include <cstdint>

// Reads little-endian values of 8 to 32 bits from bytes that arrive in pieces: what is
// read of a value before the bytes run out stays in the accumulator for the next piece.
struct MsgBitReader {
    const uint8_t* cur = nullptr;
    const uint8_t* end = nullptr;
    uint64_t acc = 0;
    uint32_t bits = 0;
};
void MsgBitReaderSet(MsgBitReader* reader, const uint8_t* bytes, uint32_t length);
// Reads `bitCount` bits (a multiple of 8, at most 32) into *out masked by `mask`; false
// when the bytes run out first (what was read is kept).
bool MsgBitRead(MsgBitReader* reader, uint32_t bitCount, uint32_t mask, uint32_t* out);
// True while bytes or held bits remain.
inline bool MsgBitReaderHasData(const MsgBitReader* reader) {
    return reader->cur != reader->end || reader->bits != 0;
}

// Flush times within a sliding window.
constexpr uint32_t kMsgTimeFifoMax = 64;
struct MsgTimeFifo {
    uint32_t windowMs = 0; // 0: no window
    uint32_t most = 0;
    uint32_t head = 0;
    uint32_t count = 0;
    uint32_t times[kMsgTimeFifoMax] = {};
};
void MsgTimeFifoSet(MsgTimeFifo* fifo, uint32_t windowMs, uint32_t most);
void MsgTimeFifoRecord(MsgTimeFifo* fifo, uint32_t now);
bool MsgTimeFifoFull(MsgTimeFifo* fifo, uint32_t now);

// The millisecond clock of flush queues and windows: the process clock unless a test drives
// its own (MsgTest.h).
uint32_t MsgNowMs();

// A connection whose bytes go to a writer instead of its socket (tests and benchmarks): the
// writer gets (user, bytes, length) for the opening record and every flush.
using MsgWriteProc = void (*)(void* user, const void* bytes, uint32_t length);
MsgConn* MsgConnCreateWithWriter(ExeSocket* socket, MsgWriteProc writer, void* user, uint32_t protocol,
                                 MsgHandshakeProc handshake, uint32_t blobLength, const void* blob,
                                 uint32_t keyLength, const void* key);

// The channel's protocol (tests).
uint32_t MsgChannelProtocol(const MsgChannel* channel);
