// FcProto: packing and receiving of file-server packets (see FcProto.h).
#include "Net/Fc/FcProto.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cstring>

namespace {

// Turns client messages into bytes, reads the fields of server packets, and cuts a received byte
// stream into packets. The packing and parsing functions keep no state and leave buffer sizes to
// the caller. The receiver remembers the server's sequence byte and any half-built large packet
// between calls, and passes whole packets to a sink, whose refusal ends the feed. Small packets
// are handed over straight from the input, large ones from a buffer the receiver owns.
const char kSrc[] = "FcProto";

void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The casts come before the shifts because a byte would otherwise widen to a signed int, and a top
// byte of 0x80 or more would be shifted into its sign bit.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Writes the four header bytes and returns the size, so that packets without a body are built by
// this call alone.
uint32_t Header(uint8_t* out, uint8_t sequence, uint8_t kind, uint32_t size) {
    out[0] = sequence;
    out[1] = kind;
    out[2] = uint8_t(size);
    out[3] = uint8_t(size >> 8);
    return size;
}

} // namespace

void FcProtoConnectBytes(uint8_t out[kFcConnectSize]) {
    out[0] = 1;
    Put32(out + 1, 0);
    Header(out + 5, kFcSequenceStart, kFcKindHello, 16);
    Put32(out + 9, kFcProgramId);
    Put32(out + 13, 0);
    Put32(out + 17, 0);
}

uint32_t FcProtoRequest(uint8_t sequence, const FcPair* pairs, uint32_t count, uint8_t* out) {
    ED_ASSERT(count > 0 && count <= kFcBatchMax, kSrc, __LINE__);
    // One pair gives 4 + 8 = 12 bytes, the full sixteen give 132.
    const uint32_t size = kFcHeaderSize + 8 * count;
    Header(out, sequence, kFcKindRequest, size);
    for (uint32_t k = 0; k < count; ++k) {
        Put32(out + 4 + 8 * k, pairs[k].fileId);
        Put32(out + 8 + 8 * k, pairs[k].baseId);
    }
    return size;
}

uint32_t FcProtoAck(uint8_t sequence, uint32_t bytes, uint8_t out[8]) {
    Header(out, sequence, kFcKindAck, 8);
    Put32(out + 4, bytes);
    return 8;
}

uint32_t FcProtoKeepAlive(uint8_t sequence, uint8_t out[4]) {
    return Header(out, sequence, kFcKindKeepAlive, 4);
}

uint32_t FcProtoCancel(uint8_t sequence, uint8_t out[4]) {
    return Header(out, sequence, kFcKindCut, 4);
}

uint32_t FcProtoWindow(uint8_t sequence, uint32_t window, uint8_t out[12]) {
    Header(out, sequence, kFcKindWindow, 12);
    Put32(out + 4, 4);
    Put32(out + 8, window);
    return 12;
}

bool FcProtoAccept(uint8_t kind, uint32_t size, bool current) {
    switch (kind) {
    case kFcKindNop: return size >= 8;
    case kFcKindInfo: return size >= 32;
    case kFcKindFile: return current && size >= 20;
    case kFcKindData: return current && size >= 4;
    case kFcKindNop9: return current && size >= 4;
    case kFcKindCut: return current && size >= 8;
    default: return false;
    }
}

FcServerInfo FcProtoParseInfo(const uint8_t* packet) {
    FcServerInfo info;
    info.extra = Get32(packet + 4);
    info.tableFileId = Get32(packet + 8);
    const uint32_t late = Get32(packet + 28);
    info.exeFileId = late ? late : Get32(packet + 12);
    return info;
}

FcFileHeader FcProtoParseFile(const uint8_t* packet) {
    return {Get32(packet + 4), Get32(packet + 8), Get32(packet + 12), Get32(packet + 16)};
}

bool FcProtoFileSizesValid(const FcFileHeader& h) {
    // A byteCount of 0 must not pass: a transfer of no bytes could not be completed by a data
    // packet.
    return h.size >= 1 && h.size <= kFcFileMax && h.byteCount >= 1 && h.byteCount <= kFcFileMax;
}

CFcReceiver::~CFcReceiver() {
    FreeBuffer();
}

void CFcReceiver::Reset() {
    m_sequence = kFcSequenceStart;
    m_fill = 0;
    m_end = 0;
}

void CFcReceiver::FreeBuffer() {
    if (m_buffer) MemFree(m_buffer);
    m_buffer = nullptr;
    m_fill = 0;
    m_end = 0;
}

bool CFcReceiver::Feed(const uint8_t* data, uint32_t length, uint32_t* used, IFcPacketSink& sink) {
    uint32_t pos = 0;
    bool ok = true;
    while (pos < length) {
        // Tested before the header is read, since bytes in the middle of a large packet must not
        // be taken for a header.
        if (m_end) {
            // An assembly under way takes what it still needs.
            const uint32_t n = length - pos < m_end - m_fill ? length - pos : m_end - m_fill;
            std::memcpy(m_buffer + m_fill, data + pos, n);
            m_fill += n;
            pos += n;
            if (m_fill == m_end) {
                const uint32_t size = m_end;
                // The assembly is ended before the sink runs, so the receiver expects a header
                // next whatever the sink answers.
                m_end = 0;
                m_fill = 0;
                if (!sink.OnPacket(m_buffer, size)) {
                    ok = false;
                    break;
                }
            }
            continue;
        }
        if (length - pos < kFcHeaderSize) break;
        const uint8_t* p = data + pos;
        if (p[0] != m_sequence) {
            // The cast makes the sequence wrap: after 0xFF comes 0x00, where the plain sum would
            // be 256 and match no byte.
            if (p[0] != uint8_t(m_sequence + 1)) {
                ok = false;
                break;
            }
            // Stored even if the packet turns out incomplete: when the same header is presented
            // again it matches, and OnCycle is not called twice for one step.
            m_sequence = p[0];
            sink.OnCycle();
        }
        const uint32_t size = uint32_t(p[2]) | uint32_t(p[3]) << 8;
        if (size < kFcHeaderSize || size > kFcPacketMax) {
            ok = false;
            break;
        }
        if (size > kFcInPlaceMax) {
            // Allocated at the largest size, so that any later packet fits without growing it.
            if (!m_buffer) m_buffer = static_cast<uint8_t*>(MemAlloc(kFcPacketMax, 0, kSrc, __LINE__));
            m_end = size;
            m_fill = 0;
            // The position stays at the header, so the header is copied into the buffer as the
            // packet's first four bytes.
            continue;
        }
        // An incomplete small packet is left unused from its header on, and the caller brings it
        // back with more data.
        if (length - pos < size) break;
        pos += size;
        if (!sink.OnPacket(p, size)) {
            ok = false;
            break;
        }
    }
    *used = pos;
    return ok;
}
