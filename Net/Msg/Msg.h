// Msg: the message-connection layer (prefix Msg). Typed messages of one protocol travel
// over one TCP socket: a plaintext key agreement, then every byte enciphered (MsgCipher),
// messages packed by their format into a send buffer that a flush queue empties, and
// incoming bytes unpacked message by message, resuming mid-field, into an unpack area whose
// records reach each message's handler.
//
// Formats: a message is a record {u32 code, fields} described by a format, an array of u32
// words: the code, then one field word per field (bits 0-3 the field type, 4-7 the
// element-size shift, 8-31 N). Services register per protocol and side a table of what
// they send (MsgOutDef) and what they accept (MsgInDef, with a handler); the registry
// checks each format once. On the wire every integer is little-endian, every message starts
// with a u16 code word and messages follow one another with no length prefix.
//
// Threads and locks: connections and flush queues belong to the main thread and take no
// lock. The protocol registry has one lock (registration, acquiring and releasing); the
// traffic counters have one lock for slot advances and rate reads, their byte additions
// are interlocked. Server data never asserts: a frame that breaks its format fails the
// connection; misuse by the caller (bad formats, records that do not match) asserts.
#pragma once

#include <cstdint>

struct ExeSocket;

// ---- Protocols and field words -----------------------------------------------------------

enum MsgProtocol : uint32_t {
    kMsgProtocolGame = 0,
    kMsgProtocolAuth = 3,
};

enum MsgFieldType : uint32_t {
    kMsgFieldU32 = 0,       // u32, 4 bytes (1 alike)
    kMsgFieldWord = 1,
    kMsgFieldTwoWords = 2,  // 8 bytes
    kMsgFieldThreeWords = 3, // 12 bytes
    kMsgFieldInt = 4,       // u32 in the record, its low N bytes on the wire (8 alike)
    kMsgFieldBytes = 5,     // N bytes (9 alike)
    kMsgFieldBlock = 6,     // the bytes counted by the preceding type 11 (10 alike)
    kMsgFieldString = 7,    // N UTF-16 units, zero-terminated; u16 length then units on the wire
    kMsgFieldInt2 = 8,
    kMsgFieldBytes2 = 9,
    kMsgFieldBlock2 = 10,
    kMsgFieldCount = 11,    // u32 count (<= N) in the record, u16 on the wire
    kMsgFieldRepeat = 12,   // u32 R (<= N), u8 on the wire; then R copies of the rest
};

constexpr uint32_t MsgFieldWord(uint32_t type, uint32_t n, uint32_t shift = 0) {
    return type | (shift << 4) | (n << 8);
}
constexpr uint32_t MsgFieldType(uint32_t word) { return word & 0xF; }
constexpr uint32_t MsgFieldShift(uint32_t word) { return (word >> 4) & 0xF; }
constexpr uint32_t MsgFieldN(uint32_t word) { return word >> 8; }

// Named field words.
constexpr uint32_t kMsgU8 = MsgFieldWord(kMsgFieldInt, 1);
constexpr uint32_t kMsgU16 = MsgFieldWord(kMsgFieldInt, 2);
constexpr uint32_t kMsgU32 = MsgFieldWord(kMsgFieldInt, 4);
// A text field of n UTF-16 units (at most n - 1 characters).
constexpr uint32_t MsgString(uint32_t n) { return MsgFieldWord(kMsgFieldString, n, 1); }
// n fixed bytes.
constexpr uint32_t MsgBytes(uint32_t n) { return MsgFieldWord(kMsgFieldBytes, n); }
// A counted list of at most n elements of 1 << shift bytes: the count word, then the block.
constexpr uint32_t MsgListCount(uint32_t n, uint32_t shift) { return MsgFieldWord(kMsgFieldCount, n, shift); }
constexpr uint32_t kMsgListBlock = MsgFieldWord(kMsgFieldBlock, 0);
// A group of the remaining fields repeated at most n times.
constexpr uint32_t MsgRepeat(uint32_t n) { return MsgFieldWord(kMsgFieldRepeat, n); }

// Largest unpacked record of a registered message.
constexpr uint32_t kMsgRecordMax = 8192;
// Field limits: what the client (side 0) sends and what a server side receives is held to
// 512 bytes unless bit 7 of the protocol's low byte is set; everything else to 4096.
constexpr uint32_t kMsgFieldLimitSmall = 512;
constexpr uint32_t kMsgFieldLimitLarge = 4096;
uint32_t MsgFieldLimit(uint32_t protocol, uint32_t side, bool outTable);

// ---- Tables and the registry ----------------------------------------------------------------

// Handler of an incoming message: (unpacked record, receive argument) -> non-zero to go on;
// 0 fails the connection. The record lives in the connection's unpack area until the next
// message; a handler never destroys its own connection (it returns 0 instead).
using MsgHandler = int (*)(const void* record, void* arg);

struct MsgOutDef {
    const uint32_t* format;
    uint32_t wordCount;
};
struct MsgInDef {
    const uint32_t* format;
    uint32_t wordCount;
    MsgHandler handler;
};

struct MsgChannel;

// Files the rows under their codes in the channel of (protocol, side), creating it on first
// use. All registration comes before the first connection of the protocol.
void MsgChannelRegister(uint32_t protocol, uint32_t side, const MsgOutDef* out, uint32_t outCount,
                        const MsgInDef* in, uint32_t inCount);
// Unlinks the channel; it lives on while connections hold it.
void MsgChannelUnregister(uint32_t protocol, uint32_t side);
// The channel with a new reference and its largest unpacked incoming record, or null.
MsgChannel* MsgChannelAcquire(uint32_t protocol, uint32_t side, uint32_t* largestIn);
void MsgChannelRelease(MsgChannel* channel);
// The out row of a code; a code without one asserts.
const MsgOutDef* MsgChannelGetOutDef(MsgChannel* channel, uint32_t code);
// The in row of a code, or null.
const MsgInDef* MsgChannelGetInDef(MsgChannel* channel, uint32_t code);
// The unpacked record size of a format, asserting every rule of the field table.
uint32_t MsgFormatSize(const uint32_t* format, uint32_t wordCount, uint32_t fieldLimit);

// ---- Connections -------------------------------------------------------------------------

struct MsgConn;

enum : uint32_t {
    kMsgStateHandshake = 1,
    kMsgStateKeyed = 2,
};

// Called with (receive argument, 0) when the server keyed the connection, or with the
// server's status when it refused; returns non-zero to go on.
using MsgHandshakeProc = int (*)(void* arg, uint32_t status);

// One word of MsgConnSendWords: a u32 value, or a pointer to a block or a zero-terminated
// text (a word wide enough for a pointer keeps the form usable on 64-bit builds).
using MsgWord = uintptr_t;

// Creates a connection on a connected socket (null: nothing is ever written) and sends the
// key agreement's opening record at once. Key material: at most 20 bytes, 0 bytes asks for
// random ones. Null when no channel is registered for (protocol, side 0).
MsgConn* MsgConnCreate(ExeSocket* socket, uint32_t protocol, MsgHandshakeProc handshake,
                       uint32_t blobLength, const void* blob, uint32_t keyLength,
                       const void* key);
// Releases the channel, closes the socket when asked and clears entry `index` of the
// calling context's connection table (0: none). Unsent bytes are dropped.
void MsgConnDestroy(MsgConn* conn, bool closeSocket, uint32_t index);
// The stored server key blob (136 bytes) that MsgConnCreate expects.
const void* MsgGetServerKeyParams(uint32_t* length);

// Packs one message into the send buffer; dropped silently before the connection is keyed.
void MsgConnSend(MsgConn* conn, uint32_t size, const void* record);
void MsgConnSendWords(MsgConn* conn, const MsgWord* words, uint32_t wordCount);
// Takes received bytes: 1 when taken (also when they end inside a message), 0 when the
// connection has failed.
int MsgConnReceive(MsgConn* conn, const void* bytes, uint32_t length, void* arg);
void MsgConnFlush(MsgConn* conn);
void MsgConnSetNagle(MsgConn* conn, uint32_t on);
// At most `mostFlushes` queue-driven flushes within `windowMs` (non-zero).
void MsgConnSetSendLimit(MsgConn* conn, uint32_t windowMs, uint32_t mostFlushes);
struct MsgFlushQueue;
void MsgConnSetFlushQueue(MsgConn* conn, MsgFlushQueue* queue);
uint32_t MsgConnGetState(const MsgConn* conn);

// ---- Flush queue ---------------------------------------------------------------------------

MsgFlushQueue* MsgFlushQueueCreate(uint32_t intervalMs);
void MsgFlushQueueDestroy(MsgFlushQueue* queue);
// Seconds until the next run is due; +infinity while nothing is queued.
float MsgFlushQueueSecondsUntilDue(MsgFlushQueue* queue);
void MsgFlushQueueRun(MsgFlushQueue* queue);

// ---- Traffic counters and the context table ----------------------------------------------

enum : uint32_t {
    kMsgPerfReceived = 0,
    kMsgPerfSent = 1,
};
void MsgPerfAdd(uint32_t counter, uint32_t bytes);
// Bytes per second over the last few seconds.
uint32_t MsgPerfGetRate(uint32_t counter);

// Registers the create and destroy procedures of the connection table (property slot 9);
// done by a static initialiser, again harmlessly.
void MsgPropRegister();
