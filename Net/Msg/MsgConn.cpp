// MsgConn: the message connection: key agreement, ciphers, packing into the send buffer,
// flushing and the flush queue, and resumable unpacking of received bytes. Main thread
// only; no lock.
#include "Net/Msg/MsgCipher.h"
#include "Net/Msg/MsgLocal.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"
#include "Exe/ExeApi.h"
#include "Net/Msg/MsgTest.h"

#include <cstddef>
#include <cstdio>
#include <limits>
#include <new>

namespace {

// Runs message connections from key agreement to packed and unpacked messages. Creating a
// connection acquires its channel and writes the client's key-agreement value; the answer, handled
// in MsgConnReceive, keys both ciphers, and sends before that are dropped. PackFields writes
// outgoing messages, from a record or a word list, into a send buffer that is enciphered and
// written when it fills, on MsgConnFlush or by the flush queue. Received bytes are deciphered in
// chunks and unpacked field by field into a record for the row's handler. The unpack position
// lives in the connection, so a message may be split between receives at any byte.
const char kSrc[] = "MsgConn";
constexpr uint32_t kSendBufferSize = 1460;
// Received bytes are deciphered into a stack buffer of this size at a time.
constexpr uint32_t kDecipherChunk = 4096;
// Bytes added to every traffic count for the headers of the segment.
constexpr uint32_t kSegmentOverhead = 52;

} // namespace

// Holds one reference to its channel, given back in MsgConnDestroy. The flush queue is merely
// pointed to, and the socket is shut down at destruction if the caller asks for it.
struct MsgConn {
    ExeSocket* socket = nullptr;
    uint32_t protocol = 0;
    MsgChannel* channel = nullptr;
    // Embedded link: the flush queue's list finds it by its offset in this struct.
    ListLink queueLink;
    MsgFlushQueue* queue = nullptr;

    // Unpack state, kept between receives.
    const MsgInDef* def = nullptr; // message being unpacked; null between messages
    uint32_t field = 0;            // index of the current field word
    uint32_t groupStart = 0;       // index of the repeated group's first field word
    // Copies of the group still to come after the current one.
    uint32_t repeatsLeft = 0;
    uint32_t progress = 0;         // words or bytes done inside the current field
    uint32_t byteCount = 0;        // bytes of the current block or text
    uint32_t reserved = 0;         // its room in the record
    uint32_t lengthRead = 0;       // a text's length word has been read
    uint32_t receiveEnabled = 1;
    uint8_t* out = nullptr;        // unpack output position
    // Plain bytes waiting in sendBuffer. Append flushes at the moment the buffer fills, so between
    // calls this stays below kSendBufferSize.
    uint32_t sendFill = 0;
    MsgBitReader reader;

    MsgTimeFifo flushTimes;
    uint32_t state = kMsgStateHandshake;
    MsgHandshakeProc handshake = nullptr;
    // Holds the caller's key material first, then the agreed key, which is XORed with the server's
    // bytes to form the traffic key.
    uint8_t key[kMsgKeySize] = {};
    MsgCipher receiveCipher{};
    MsgCipher sendCipher{};
    MsgWriteProc writer = nullptr;
    void* writerUser = nullptr;
    uint8_t* unpack = nullptr; // the unpack area, in the same allocation after the record
    uint32_t unpackSize = 0;
    alignas(8) uint8_t sendBuffer[kSendBufferSize];
};

// Links connections that may have bytes waiting, without owning them. Times are in milliseconds.
struct MsgFlushQueue {
    List<MsgConn> conns{static_cast<uint32_t>(offsetof(MsgConn, queueLink))};
    uint32_t lastRun = 0;
    uint32_t interval = 0;
};

namespace {

// Ends the program's normal flow when outgoing data does not fit its format, a mistake on this
// side. Bad incoming data fails the connection instead.
[[noreturn]] void DefError(uint32_t code, int line) {
    char text[32];
    std::snprintf(text, sizeof text, "MsgDefErr: %u", code);
    EdErrorAssertFailed(text, kSrc, line);
}

void Write(MsgConn* c, const void* bytes, uint32_t length) {
    // A writer takes the place of the socket entirely. With neither, the bytes are dropped.
    if (c->writer) {
        c->writer(c->writerUser, bytes, length);
    } else if (c->socket && !ExeSocketSend(c->socket, bytes, length)) {
        // Bytes the socket refused are lost, and the cipher stream has moved past them: the
        // connection cannot go on. Closing it reports the loss through the usual close.
        LogPrintfA(LogProblem, "MsgConn: a send of %u bytes was refused; closing the connection", length);
        ExeSocketShutdown(c->socket, 1);
    }
}

void FlushNow(MsgConn* c) {
    // Flushes forced by a full buffer are recorded too, so they count against the limit that
    // MsgFlushQueueRun checks.
    MsgTimeFifoRecord(&c->flushTimes, MsgNowMs());
    ED_ASSERT(c->state == kMsgStateKeyed, kSrc, __LINE__);
    const uint32_t n = c->sendFill;
    uint8_t enciphered[kSendBufferSize];
    // Enciphering moves the keystream on, so each buffered byte must pass here once and in sending
    // order.
    MsgCipherApply(&c->sendCipher, enciphered, c->sendBuffer, n);
    Write(c, enciphered, n);
    c->sendFill = 0;
    if (PropIsInteractive()) MsgPerfAdd(kMsgPerfSent, n + kSegmentOverhead);
}

// Splits the bytes over as many buffers as they need. With 1400 bytes waiting, 100 more are taken
// as 60, which fill and flush the buffer, and then 40.
void Append(MsgConn* c, const void* bytes, uint32_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (length) {
        uint32_t take = kSendBufferSize - c->sendFill;
        if (take > length) take = length;
        MemCopy(c->sendBuffer + c->sendFill, p, take);
        c->sendFill += take;
        p += take;
        length -= take;
        if (c->sendFill == kSendBufferSize) FlushNow(c);
    }
}

// Appends the low bytes of the value, least significant first; at most 4. 0x8005 in 2 bytes goes
// out as 05 80.
void AppendU32(MsgConn* c, uint32_t value, uint32_t bytes) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    Append(c, b, bytes);
}

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void Queue(MsgConn* c) {
    if (!c->queue) return;
    List<MsgConn>& list = c->queue->conns;
    // Moving a linked connection to the tail keeps the list in order of last send and avoids
    // linking it twice.
    if (list.IsLinked(c)) list.Remove(c);
    list.InsertTail(c);
}

// Length of a zero-terminated UTF-16 text of at most n units (n when unterminated).
uint32_t TextLength(const uint16_t* text, uint32_t n) {
    uint32_t l = 0;
    while (l < n && text[l]) ++l;
    return l;
}

void AppendText(MsgConn* c, const uint16_t* text, uint32_t n, uint32_t code, int line) {
    const uint32_t l = TextLength(text, n);
    // The terminator must lie within the n units, so a text with n 8 has at most 7. UnpackField
    // applies the same bound. The terminator itself is not sent.
    if (l >= n) DefError(code, line);
    AppendU32(c, l, 2);
    Append(c, text, 2 * l);
}

// Where the values of a message being packed come from. Both sources count their position in
// their own unit (record bytes or words) and report what does not match the format.
//
// A record laid out as the format describes: u32 code, then every field at its record size,
// the repeated group with room for N copies.
class RecordSource {
public:
    RecordSource(const uint8_t* record, uint32_t size, uint32_t code) : m_record(record), m_size(size), m_code(code) {}

    // Places the position on the next field and checks that the record holds it.
    void Begin(uint32_t type, uint32_t n, uint32_t blockReserved) {
        // The record ended while the format still has fields.
        if (m_pos >= m_size) DefError(m_code, __LINE__);
        switch (type) {
        case kMsgFieldTwoWords: m_need = 8; break;
        case kMsgFieldThreeWords: m_need = 12; break;
        case kMsgFieldBytes: case kMsgFieldBytes2: m_need = n; break;
        // A block fills its full room in the record however few of its bytes are in use.
        case kMsgFieldBlock: case kMsgFieldBlock2: m_need = blockReserved; break;
        case kMsgFieldString: m_need = 2 * n; break;
        default: m_need = 4; break;
        }
        // Added in 64 bits so that a large need cannot wrap past the check.
        if (uint64_t(m_pos) + m_need > m_size) DefError(m_code, __LINE__);
    }
    uint64_t Value() const { return ReadU32(Here()); }
    void AppendWords(MsgConn* c, uint32_t words) const { Append(c, Here(), 4 * words); }
    // The record stores the value in 4 bytes, least significant first, so its first n bytes are
    // the ones to send.
    void AppendInt(MsgConn* c, uint32_t n) const { Append(c, Here(), n); }
    void AppendBytes(MsgConn* c, uint32_t n) const { Append(c, Here(), n); }
    void AppendBlock(MsgConn* c, uint32_t bytes) const { Append(c, Here(), bytes); }
    void AppendString(MsgConn* c, uint32_t n) const {
        // Registration held n to half the field limit, which for the large limit is exactly this
        // buffer.
        uint16_t text[kMsgFieldLimitLarge / 2];
        MemCopy(text, Here(), 2 * n); // the record need not be aligned
        AppendText(c, text, n, m_code, __LINE__);
    }
    void Next() { m_pos += m_need; }
    void StartGroup() { m_groupPos = m_pos; }
    // A repeat count of 0 ends the message; the rest of the record is room.
    void EndAtZeroRepeats() const {}
    // The group was written `repeats` times: the record holds room for n copies.
    void End(uint32_t repeats, uint32_t n) {
        // Moves past the unused copies. With 12-byte copies, 2 repeats and n 5, the position
        // stands 24 bytes into the group and is set to 24 * 5 / 2 = 60.
        if (repeats) m_pos = m_groupPos + uint32_t(uint64_t(m_pos - m_groupPos) * n / repeats);
        if (m_pos != m_size) DefError(m_code, __LINE__);
    }

private:
    const uint8_t* Here() const { return m_record + m_pos; }

    const uint8_t* m_record;
    uint32_t m_size;
    uint32_t m_code;
    // The code takes the first 4 bytes.
    uint32_t m_pos = 4;
    uint32_t m_need = 0;
    uint32_t m_groupPos = 0;
};

// A message given as words: values inline (2 and 3 words for the 8- and 12-byte fields),
// blocks and texts by pointer, a group given R times in a row.
class WordSource {
public:
    WordSource(const MsgWord* words, uint32_t count, uint32_t code) : m_words(words), m_count(count), m_code(code) {}

    void Begin(uint32_t type, uint32_t, uint32_t) {
        // Byte fields, blocks and texts are given by pointer and so take one word, whatever their
        // length.
        m_need = type == kMsgFieldTwoWords ? 2 : type == kMsgFieldThreeWords ? 3 : 1;
        if (m_pos >= m_count || uint64_t(m_pos) + m_need > m_count) DefError(m_code, __LINE__);
    }
    uint64_t Value() const { return Here()[0]; }
    void AppendWords(MsgConn* c, uint32_t words) const {
        // Each word carries 32 bits of the field in its low half; the rest is ignored.
        for (uint32_t i = 0; i < words; ++i) AppendU32(c, uint32_t(Here()[i]), 4);
    }
    void AppendInt(MsgConn* c, uint32_t n) const { AppendU32(c, uint32_t(Here()[0]), n); }
    void AppendBytes(MsgConn* c, uint32_t n) const {
        ED_ASSERT(Here()[0] != 0, kSrc, __LINE__);
        // The bytes are copied into the send buffer here, so the caller's memory need not outlast
        // the send.
        Append(c, reinterpret_cast<const void*>(Here()[0]), n);
    }
    void AppendBlock(MsgConn* c, uint32_t bytes) const {
        // A null pointer is accepted for a block whose count was 0.
        ED_ASSERT(bytes == 0 || Here()[0] != 0, kSrc, __LINE__);
        if (bytes) Append(c, reinterpret_cast<const void*>(Here()[0]), bytes);
    }
    void AppendString(MsgConn* c, uint32_t n) const {
        ED_ASSERT(Here()[0] != 0, kSrc, __LINE__);
        AppendText(c, reinterpret_cast<const uint16_t*>(Here()[0]), n, m_code, __LINE__);
    }
    void Next() { m_pos += m_need; }
    void StartGroup() {}
    // A repeat count of 0 must be the last word.
    void EndAtZeroRepeats() const {
        // PackFields calls this before stepping over the count, hence the 1.
        if (m_pos + 1 != m_count) DefError(m_code, __LINE__);
    }
    // Every word is used, with no rescaling.
    void End(uint32_t, uint32_t) const {
        if (m_pos != m_count) DefError(m_code, __LINE__);
    }

private:
    const MsgWord* Here() const { return m_words + m_pos; }

    const MsgWord* m_words;
    uint32_t m_count;
    uint32_t m_code;
    // Word 0 is the message code.
    uint32_t m_pos = 1;
    uint32_t m_need = 0;
};

// Packs the fields of one message from either source: walks the field words, the repeated
// group as many times as its count says.
template <class Source>
void PackFields(MsgConn* c, const MsgOutDef* def, Source& src) {
    const uint32_t code = def->format[0];
    const uint32_t* f = def->format;
    uint32_t blockBytes = 0, blockReserved = 0;
    uint32_t repeats = 0, copies = 0, groupField = 0;
    uint32_t k = 1;
    for (;;) {
        // The group runs to the end of the format, so reaching the end also ends a copy. With 3
        // repeats the walk returns to the group twice and stops after the third copy.
        if (k == def->wordCount) {
            if (repeats && ++copies < repeats) {
                k = groupField;
                continue;
            }
            break;
        }
        const uint32_t w = f[k];
        const uint32_t type = MsgFieldType(w), n = MsgFieldN(w), shift = MsgFieldShift(w);
        src.Begin(type, n, blockReserved);
        switch (type) {
        case kMsgFieldU32:
        case kMsgFieldWord: src.AppendWords(c, 1); break;
        case kMsgFieldTwoWords: src.AppendWords(c, 2); break;
        case kMsgFieldThreeWords: src.AppendWords(c, 3); break;
        case kMsgFieldInt:
        case kMsgFieldInt2: src.AppendInt(c, n); break;
        case kMsgFieldBytes:
        case kMsgFieldBytes2: src.AppendBytes(c, n); break;
        case kMsgFieldCount: {
            const uint64_t count = src.Value();
            if (count > n) DefError(code, __LINE__);
            AppendU32(c, uint32_t(count), 2);
            // The count is in elements and the shift turns it into bytes: count 3 with n 10 and
            // shift 2 gives 12 bytes to send out of 40 reserved. The block that follows uses both.
            blockBytes = uint32_t(count) << shift;
            blockReserved = n << shift;
            break;
        }
        case kMsgFieldBlock:
        case kMsgFieldBlock2: src.AppendBlock(c, blockBytes); break;
        case kMsgFieldString: src.AppendString(c, n); break;
        case kMsgFieldRepeat: {
            const uint64_t r = src.Value();
            if (r > n) DefError(code, __LINE__);
            AppendU32(c, uint32_t(r), 1);
            if (r == 0) {
                src.EndAtZeroRepeats();
                // The group's fields are not walked, and End is not reached, so the source makes
                // its own check above.
                return;
            }
            repeats = uint32_t(r);
            copies = 0;
            groupField = k + 1;
            src.Next();
            // Must follow Next, so that the group starts behind the repeat count and not on it.
            src.StartGroup();
            ++k;
            continue;
        }
        default: DefError(code, __LINE__);
        }
        src.Next();
        ++k;
    }
    // The word before the group is the repeat field, whose N tells the record source how many
    // copies it has room for.
    src.End(repeats, repeats ? MsgFieldN(f[groupField - 1]) : 0);
}

// Reads up to `want` plain bytes of a block or text into dst, resuming at c->progress.
// False when the bytes ran out first.
bool ReadBytes(MsgConn* c, uint8_t* dst, uint32_t want) {
    MsgBitReader* r = &c->reader;
    while (c->progress < want) {
        // With no bits held in the reader, bytes can be copied in bulk. Otherwise they go through
        // MsgBitRead, so that the held bits come before the newer bytes.
        if (r->bits == 0) {
            uint32_t avail = uint32_t(r->end - r->cur);
            if (avail == 0) return false;
            uint32_t take = want - c->progress;
            if (take > avail) take = avail;
            MemCopy(dst + c->progress, r->cur, take);
            r->cur += take;
            c->progress += take;
            continue;
        }
        uint32_t b;
        if (!MsgBitRead(r, 8, 0xFF, &b)) return false;
        dst[c->progress++] = uint8_t(b);
    }
    // Also reached at once when nothing is wanted, as for an empty block.
    return true;
}

void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// NeedBytes leaves the field's state in place for the next receive; Fail means the data broke its
// format.
enum class Step { Done, NeedBytes, Fail };

// Unpacks the current field; Done moves on to the next field word.
Step UnpackField(MsgConn* c, uint32_t w, bool* complete) {
    MsgBitReader* r = &c->reader;
    const uint32_t type = MsgFieldType(w), n = MsgFieldN(w), shift = MsgFieldShift(w);
    const uint32_t code = c->def->format[0];
    uint32_t v = 0;
    switch (type) {
    case kMsgFieldU32:
    case kMsgFieldWord:
    case kMsgFieldTwoWords:
    case kMsgFieldThreeWords: {
        const uint32_t words = type == kMsgFieldTwoWords ? 2 : type == kMsgFieldThreeWords ? 3 : 1;
        // Progress counts whole words, so a three-word field cut off after its first word resumes
        // at the second. The output position moves when the field is complete.
        while (c->progress < words) {
            if (!MsgBitRead(r, 32, 0xFFFFFFFFu, &v)) return Step::NeedBytes;
            WriteU32(c->out + 4 * c->progress, v);
            ++c->progress;
        }
        c->out += 4 * words;
        break;
    }
    case kMsgFieldInt:
    case kMsgFieldInt2: {
        // Four bytes are handled apart because shifting a 32-bit value by 32 is undefined. For n 2
        // the mask is 0xFFFF.
        const uint32_t mask = n >= 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1;
        if (!MsgBitRead(r, 8 * n, mask, &v)) return Step::NeedBytes;
        // Widened with zeros to 4 bytes in the record, though just n bytes travelled.
        WriteU32(c->out, v);
        c->out += 4;
        break;
    }
    case kMsgFieldBytes:
    case kMsgFieldBytes2:
        if (!ReadBytes(c, c->out, n)) return Step::NeedBytes;
        c->out += n;
        break;
    case kMsgFieldCount:
        if (!MsgBitRead(r, 16, 0xFFFF, &v)) return Step::NeedBytes;
        // Must be checked before the block is read: the record was sized for n elements, and this
        // bound keeps the block inside its room.
        if (v > n) {
            LogPrintfA(LogProblem, "Message %u: count %u over its limit %u", code, v, n);
            return Step::Fail;
        }
        WriteU32(c->out, v);
        c->out += 4;
        c->byteCount = v << shift;
        c->reserved = n << shift;
        break;
    case kMsgFieldBlock:
    case kMsgFieldBlock2:
        if (!ReadBytes(c, c->out, c->byteCount)) return Step::NeedBytes;
        // Steps over the whole room, so later fields sit at fixed places whatever the count. Bytes
        // past the count keep what an earlier message left, so a handler must go by the count.
        c->out += c->reserved;
        break;
    case kMsgFieldString:
        // Remembers that the length was taken; a text resumed in a later receive would otherwise
        // read its characters as a new length.
        if (!c->lengthRead) {
            if (!MsgBitRead(r, 16, 0xFFFF, &v)) return Step::NeedBytes;
            // Leaves room for the terminator written below. With n 8 the longest text is 7 units:
            // 14 bytes, a terminator at 14 and 15, and 16 bytes of room.
            if (v >= n) {
                LogPrintfA(LogProblem, "Message %u: text of %u characters over its limit %u", code, v, n);
                return Step::Fail;
            }
            c->byteCount = 2 * v;
            c->reserved = n << 1;
            c->lengthRead = 1;
        }
        if (!ReadBytes(c, c->out, c->byteCount)) return Step::NeedBytes;
        c->out[c->byteCount] = 0;
        c->out[c->byteCount + 1] = 0;
        c->out += c->reserved;
        c->lengthRead = 0;
        break;
    case kMsgFieldRepeat:
        if (!MsgBitRead(r, 8, 0xFF, &v)) return Step::NeedBytes;
        if (v > n) {
            LogPrintfA(LogProblem, "Message %u: repeat count %u over its limit %u", code, v, n);
            return Step::Fail;
        }
        WriteU32(c->out, v);
        c->out += 4;
        if (v == 0) {
            *complete = true;
        } else {
            // The first copy follows directly, so a count of 3 leaves 2.
            c->repeatsLeft = v - 1;
            c->groupStart = c->field + 1;
        }
        break;
    default: ED_ASSERT(false, kSrc, __LINE__);
    }
    // Reached when the field is done; the returns for missing bytes skip it and so keep the
    // progress.
    c->progress = 0;
    return Step::Done;
}

// Unpacks messages until the reader is used up; 0 when the data breaks its format or a
// handler refuses.
int Unpack(MsgConn* c, void* arg) {
    for (;;) {
        if (!c->def) {
            uint32_t code;
            // The bytes ran out between messages, or inside a code; neither is an error.
            if (!MsgBitRead(&c->reader, 16, 0xFFFF, &code)) return 1;
            const MsgInDef* def = MsgChannelGetInDef(c->channel, code);
            // An unknown message cannot be skipped, since the wire gives no length and its format
            // is what would tell where it ends.
            if (!def) {
                LogPrintfA(LogProblem, "Message connection: no message %u on protocol %u", code, c->protocol);
                return 0;
            }
            ED_ASSERT(c->progress == 0 && c->lengthRead == 0, kSrc, __LINE__);
            c->def = def;
            // One record area serves each message in turn, so a handler must copy what it wants to
            // keep.
            WriteU32(c->unpack, code);
            c->out = c->unpack + 4;
            c->field = 1;
            c->groupStart = 0;
            c->repeatsLeft = 0;
        }
        bool complete = false;
        while (!complete) {
            // A message of a code alone has a wordCount of 1 and goes straight to its handler.
            if (c->field == c->def->wordCount) {
                if (c->repeatsLeft) {
                    --c->repeatsLeft;
                    c->field = c->groupStart;
                    continue;
                }
                break;
            }
            const Step s = UnpackField(c, c->def->format[c->field], &complete);
            // The position stays in the connection and the next receive goes on from this field.
            if (s == Step::NeedBytes) return 1;
            if (s == Step::Fail) return 0;
            ++c->field;
        }
        const MsgInDef* def = c->def;
        // Cleared before the call: the connection stands between messages while the handler runs,
        // and the next pass reads a new code.
        c->def = nullptr;
        if (!def->handler(c->unpack, arg)) {
            LogPrintfA(LogDetail, "Message connection: handler of message %u failed the connection",
                       def->format[0]);
            return 0;
        }
    }
}

} // namespace

MsgConn* MsgConnCreate(ExeSocket* socket, uint32_t protocol, MsgHandshakeProc handshake,
                       uint32_t blobLength, const void* blob, uint32_t keyLength, const void* key) {
    return MsgConnCreateWithWriter(socket, nullptr, nullptr, protocol, handshake, blobLength, blob,
                                   keyLength, key);
}

MsgConn* MsgConnCreateWithWriter(ExeSocket* socket, MsgWriteProc writer, void* user, uint32_t protocol,
                                 MsgHandshakeProc handshake, uint32_t blobLength, const void* blob,
                                 uint32_t keyLength, const void* key) {
    uint32_t largest = 0;
    // Connections made here take side 0. An unregistered protocol gives null before anything is
    // allocated or sent.
    MsgChannel* channel = MsgChannelAcquire(protocol, 0, &largest);
    if (!channel) return nullptr;
    // Rounded up to a multiple of 8 so that the record area behind the object starts aligned.
    const uint32_t headSize = (uint32_t(sizeof(MsgConn)) + 7u) & ~7u;
    void* mem = MemAlloc(headSize + largest, 0, kSrc, __LINE__);
    MsgConn* c = new (mem) MsgConn();
    c->socket = socket;
    c->protocol = protocol;
    c->channel = channel;
    c->handshake = handshake;
    c->writer = writer;
    c->writerUser = user;
    c->unpack = static_cast<uint8_t*>(mem) + headSize;
    c->unpackSize = largest;
    MemZero(c->unpack, largest);
    c->out = c->unpack;
    // The key material is kept as the connection's key until the agreement replaces it;
    // the exponent itself never derives from it.
    if (keyLength) {
        ED_ASSERT(key != nullptr, kSrc, __LINE__);
        // Longer key material is cut to kMsgKeySize; shorter leaves the remaining bytes zero.
        MemCopy(c->key, key, keyLength < kMsgKeySize ? keyLength : kMsgKeySize);
    } else {
        CptSecretBytes(c->key, kMsgKeySize);
    }
    uint8_t value[2 + kMsgClientValueMax];
    const uint32_t n = MsgCipherAgree(blobLength, blob, value + 2, c->key);
    // A handshake record is a type byte, a length byte that counts both header bytes, and the
    // content. A 64-byte value makes a record of type 0 and length 66.
    value[0] = 0;
    value[1] = uint8_t(n + 2);
    Write(c, value, n + 2);
    return c;
}

// Bytes still in the send buffer are not flushed, so a caller that wants them sent must call
// MsgConnFlush first.
void MsgConnDestroy(MsgConn* conn, bool closeSocket, uint32_t index) {
    ED_ASSERT(conn != nullptr, kSrc, __LINE__);
    MsgChannelRelease(conn->channel);
    if (closeSocket && conn->socket) ExeSocketShutdown(conn->socket, 1);
    // Index 0 means that the connection is not in the table.
    if (index) {
        auto* table = static_cast<Array<MsgConn*>*>(PropGet(PropSlotMsgConn));
        ED_ASSERT(table != nullptr && index < table->Count() && (*table)[index] == conn, kSrc, __LINE__);
        (*table)[index] = nullptr;
    }
    // The link lies inside the object, so it must leave the list before the memory is freed.
    if (conn->queue && conn->queue->conns.IsLinked(conn)) conn->queue->conns.Remove(conn);
    MemZero(conn->key, sizeof conn->key);
    MemZero(&conn->receiveCipher, sizeof conn->receiveCipher);
    MemZero(&conn->sendCipher, sizeof conn->sendCipher);
    conn->~MsgConn();
    // Frees the record area too, as it shares the allocation.
    MemFree(conn);
}

const void* MsgGetServerKeyParams(uint32_t* length) { return MsgCipherServerKeyBlob(length); }

void MsgConnSend(MsgConn* conn, uint32_t size, const void* record) {
    ED_ASSERT(conn != nullptr && record != nullptr, kSrc, __LINE__);
    ED_ASSERT(size >= 4, kSrc, __LINE__);
    // Dropped without notice until the ciphers are keyed; callers can ask MsgConnGetState.
    if (conn->state != kMsgStateKeyed) return;
    const uint8_t* rec = static_cast<const uint8_t*>(record);
    const uint32_t code = ReadU32(rec);
    const MsgOutDef* def = MsgChannelGetOutDef(conn->channel, code);
    // Bit 15 marks a code sent by this side: code 5 travels as 0x8005.
    AppendU32(conn, (code & 0x7FFF) | 0x8000, 2);
    RecordSource src(rec, size, code);
    PackFields(conn, def, src);
    Queue(conn);
}

void MsgConnSendWords(MsgConn* conn, const MsgWord* words, uint32_t wordCount) {
    ED_ASSERT(conn != nullptr && words != nullptr, kSrc, __LINE__);
    ED_ASSERT(wordCount != 0, kSrc, __LINE__);
    if (conn->state != kMsgStateKeyed) return;
    // From here on the path is that of MsgConnSend, with the words as the source in place of a
    // record.
    const uint32_t code = uint32_t(words[0]);
    const MsgOutDef* def = MsgChannelGetOutDef(conn->channel, code);
    AppendU32(conn, (code & 0x7FFF) | 0x8000, 2);
    WordSource src(words, wordCount, code);
    PackFields(conn, def, src);
    Queue(conn);
}

// Returns 1 while the connection can go on and 0 when it has failed. The bytes may hold the
// handshake answer and enciphered messages together.
int MsgConnReceive(MsgConn* conn, const void* bytes, uint32_t length, void* arg) {
    ED_ASSERT(conn != nullptr, kSrc, __LINE__);
    ED_ASSERT(length == 0 || bytes != nullptr, kSrc, __LINE__);
    if (PropIsInteractive()) MsgPerfAdd(kMsgPerfReceived, length + kSegmentOverhead);
    if (!conn->receiveEnabled) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t left = length;
    while (conn->state != kMsgStateKeyed) {
        // A handshake record arrives whole in one receive.
        if (left < 2) return 0;
        const uint32_t type = p[0], total = p[1];
        // The length includes the two header bytes, so less than 2 is malformed, and more than
        // what is left would be a split record.
        if (total < 2 || total > left || type >= 3) return 0;
        if (type == 0) return 0;
        if (type == 1) {
            // 22 is the two header bytes plus the 20 key bytes.
            if (conn->state != kMsgStateHandshake || total != 22) return 0;
            uint8_t traffic[kMsgKeySize];
            for (uint32_t k = 0; k < kMsgKeySize; ++k) traffic[k] = uint8_t(p[2 + k] ^ conn->key[k]);
            conn->state = kMsgStateKeyed;
            MsgCipherInit(&conn->receiveCipher, kMsgKeySize, traffic);
            conn->sendCipher = conn->receiveCipher;
            MemZero(traffic, sizeof traffic);
            // Called after the state and both ciphers are set, so the callback can already send
            // messages. The value 0 tells it that the connection is keyed.
            if (conn->handshake && !conn->handshake(arg, 0)) return 0;
        } else {
            // Type 2 passes its 32-bit value to the callback, which takes 2 + 4 = 6 bytes. The
            // receive fails whether or not the callback ran.
            if (conn->state == kMsgStateHandshake && total >= 6 && conn->handshake)
                conn->handshake(arg, ReadU32(p + 2));
            return 0;
        }
        p += total;
        left -= total;
        // Bytes left after the keying record are messages and fall through to the decipher loop.
        if (left == 0) return 1;
    }
    uint8_t plain[kDecipherChunk];
    while (left) {
        // 10000 bytes are handled as 4096, 4096 and 1808; fields cut at these borders resume like
        // those cut between receives.
        const uint32_t n = left < kDecipherChunk ? left : kDecipherChunk;
        MsgCipherApply(&conn->receiveCipher, plain, p, n);
        MsgBitReaderSet(&conn->reader, plain, n);
        if (!Unpack(conn, arg)) {
            // The failure is final: unpacking may have stopped inside a message with no way to
            // find the next one, so later receives return 0 at once.
            conn->receiveEnabled = 0;
            return 0;
        }
        p += n;
        left -= n;
    }
    // Whatever was read of a value stays in the reader's accumulator; its byte pointers
    // must not outlive the stack buffer.
    MsgBitReaderSet(&conn->reader, nullptr, 0);
    return 1;
}

void MsgConnFlush(MsgConn* conn) {
    ED_ASSERT(conn != nullptr, kSrc, __LINE__);
    // Goes ahead regardless of the send limit. The connection may stay linked in its queue; the
    // next run finds it empty and unlinks it.
    if (conn->sendFill) FlushNow(conn);
}

void MsgConnSetNagle(MsgConn* conn, uint32_t on) {
    ED_ASSERT(conn != nullptr, kSrc, __LINE__);
    if (conn->socket) ExeSocketSetNagle(conn->socket, on);
}

// Affects just the flush queue's runs; a full buffer and MsgConnFlush do not wait for it.
void MsgConnSetSendLimit(MsgConn* conn, uint32_t windowMs, uint32_t mostFlushes) {
    ED_ASSERT(conn != nullptr, kSrc, __LINE__);
    ED_ASSERT(windowMs != 0, kSrc, __LINE__);
    MsgTimeFifoSet(&conn->flushTimes, windowMs, mostFlushes);
}

void MsgConnSetFlushQueue(MsgConn* conn, MsgFlushQueue* queue) {
    ED_ASSERT(conn != nullptr, kSrc, __LINE__);
    // Leaves the old queue but does not enter the new one: the next send links it. Bytes already
    // waiting get no queued flush until then.
    if (conn->queue && conn->queue->conns.IsLinked(conn)) conn->queue->conns.Remove(conn);
    conn->queue = queue;
}

uint32_t MsgConnGetState(const MsgConn* conn) { return conn->state; }
uint32_t MsgConnPendingBytes(const MsgConn* conn) { return conn->sendFill; }

MsgFlushQueue* MsgFlushQueueCreate(uint32_t intervalMs) {
    void* mem = MemAlloc(sizeof(MsgFlushQueue), 0, kSrc, __LINE__);
    MsgFlushQueue* q = new (mem) MsgFlushQueue();
    q->interval = intervalMs;
    q->lastRun = MsgNowMs() - intervalMs; // due at once
    return q;
}

void MsgFlushQueueDestroy(MsgFlushQueue* queue) {
    if (!queue) return;
    while (MsgConn* c = queue->conns.First()) {
        queue->conns.Remove(c);
        c->queue = nullptr;
    }
    queue->~MsgFlushQueue();
    MemFree(queue);
}

float MsgFlushQueueSecondsUntilDue(MsgFlushQueue* queue) {
    ED_ASSERT(queue != nullptr, kSrc, __LINE__);
    if (queue->conns.Empty()) return std::numeric_limits<float>::infinity();
    // The unsigned sum may wrap with the clock; reading the difference as signed keeps it right
    // and makes an overdue queue negative. Interval 100, last run 5000 and now 5130 give -30 ms,
    // or -0.03 seconds.
    const int32_t ms = int32_t(queue->interval + queue->lastRun - MsgNowMs());
    return float(ms) / 1000.0f;
}

// Does not check the interval itself; the caller times its runs by MsgFlushQueueSecondsUntilDue.
void MsgFlushQueueRun(MsgFlushQueue* queue) {
    ED_ASSERT(queue != nullptr, kSrc, __LINE__);
    const uint32_t now = MsgNowMs();
    queue->lastRun = now;
    MsgConn* c = queue->conns.First();
    while (c) {
        // Fetched first, because removing the connection unlinks it from its neighbour.
        MsgConn* next = queue->conns.Next(c);
        if (c->sendFill == 0) {
            // Its bytes already went out through a full buffer or MsgConnFlush.
            queue->conns.Remove(c);
        } else if (!MsgTimeFifoFull(&c->flushTimes, now)) {
            // A connection at its send limit skips this and stays linked, so a later run tries it
            // again.
            FlushNow(c);
            queue->conns.Remove(c);
        }
        c = next;
    }
}
