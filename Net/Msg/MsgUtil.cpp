// MsgUtil: the bit reader, the flush-rate window and the layer's clock.
#include "Net/Msg/MsgLocal.h"

#include "Base/rtl/Time.h"
#include "Ed/EdError.h"
#include "Net/Msg/MsgTest.h"

#include <atomic>

namespace {

// Assembles values from byte pieces, tracks recent flush times in a ring, and supplies the time in
// milliseconds. MsgBitReaderSet changes only the byte range, so bits held from the last piece join
// the next one. The window functions take the time from their caller and do not read the clock
// themselves.
const char kSrc[] = "MsgUtil";
std::atomic<MsgClockProc> s_clock{nullptr};

} // namespace

void MsgBitReaderSet(MsgBitReader* reader, const uint8_t* bytes, uint32_t length) {
    reader->cur = bytes;
    reader->end = bytes + length;
}

bool MsgBitRead(MsgBitReader* reader, uint32_t bitCount, uint32_t mask, uint32_t* out) {
    ED_ASSERT(bitCount >= 8 && bitCount <= 32 && bitCount % 8 == 0, kSrc, __LINE__);
    while (reader->bits < bitCount) {
        if (reader->cur == reader->end) return false;
        // Each byte lands above the bits already held: 0x34 then 0x12 gives 0x1234 for a 16-bit
        // read.
        reader->acc |= uint64_t(*reader->cur++) << reader->bits;
        reader->bits += 8;
    }
    // The shift is done in 64 bits because bitCount may be 32.
    const uint64_t valueMask = (uint64_t(1) << bitCount) - 1;
    *out = uint32_t(reader->acc & valueMask) & mask;
    reader->acc >>= bitCount;
    reader->bits -= bitCount;
    return true;
}

void MsgTimeFifoSet(MsgTimeFifo* fifo, uint32_t windowMs, uint32_t most) {
    ED_ASSERT(most <= kMsgTimeFifoMax, kSrc, __LINE__);
    fifo->windowMs = windowMs;
    fifo->most = most;
    fifo->head = 0;
    fifo->count = 0;
}

static void DropOld(MsgTimeFifo* fifo, uint32_t now) {
    // Times lie oldest first from head, so the loop stops at the first recent one. The unsigned
    // difference survives a clock wrap: now 5 minus 0xFFFFFFFB is 10 ms. A time exactly windowMs
    // old is dropped.
    while (fifo->count && now - fifo->times[fifo->head] >= fifo->windowMs) {
        fifo->head = (fifo->head + 1) % kMsgTimeFifoMax;
        --fifo->count;
    }
}

void MsgTimeFifoRecord(MsgTimeFifo* fifo, uint32_t now) {
    if (fifo->windowMs == 0) return;
    DropOld(fifo, now);
    if (fifo->count == kMsgTimeFifoMax) { // keep the newest times
        fifo->head = (fifo->head + 1) % kMsgTimeFifoMax;
        --fifo->count;
    }
    fifo->times[(fifo->head + fifo->count) % kMsgTimeFifoMax] = now;
    ++fifo->count;
}

bool MsgTimeFifoFull(MsgTimeFifo* fifo, uint32_t now) {
    if (fifo->windowMs == 0) return false;
    DropOld(fifo, now);
    // With a window set and most 0, this is true even when no time is held.
    return fifo->count >= fifo->most;
}

void MsgSetClock(MsgClockProc proc) { s_clock.store(proc); }

uint32_t MsgNowMs() {
    MsgClockProc p = s_clock.load();
    return p ? p() : TimeGetRealMs();
}
