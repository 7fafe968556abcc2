// FcProto: the file-server wire format (prefix FcProto, class CFcReceiver). Every packet,
// in both directions, is {u8 sequence, u8 kind, u16 total size (header included)} and a
// body; every integer is little-endian. This file packs the client's packets, checks the
// server's packets against their kind and minimum size, and splits a byte stream from one
// server into packets (sequence check, size check, assembly of packets over 1460 bytes).
// No lock and no I/O: a CFcReceiver belongs to one server node and is used under the
// file-server module's lock.
#pragma once

#include <cstdint>

// Sizes and limits of the protocol.
constexpr uint32_t kFcHeaderSize = 4;
constexpr uint32_t kFcPacketMax = 32772;     // largest packet, header included
constexpr uint32_t kFcInPlaceMax = 1460;     // larger packets are assembled in a node buffer
constexpr uint32_t kFcFileMax = 66060288;    // largest file (63 MiB), both sizes
constexpr uint32_t kFcConnectSize = 21;      // the bytes sent when the connection is made
constexpr uint32_t kFcProgramId = 1;
constexpr uint8_t kFcSequenceStart = 0xF1;   // both sequence bytes at connect
constexpr uint32_t kFcBatchMax = 16;         // pairs per request packet
constexpr uint32_t kFcRequestMax = kFcHeaderSize + 8 * kFcBatchMax;

// Packet kinds.
enum FcKind : uint8_t {
    kFcKindHello = 0,     // client: inside the connect bytes
    kFcKindNop = 1,       // server: ignored
    kFcKindInfo = 2,      // server: server info
    kFcKindRequest = 3,   // client: file requests
    kFcKindFile = 5,      // server: a file starts
    kFcKindData = 6,      // server: file data
    kFcKindAck = 7,       // client: acknowledgement
    kFcKindKeepAlive = 8, // client
    kFcKindNop9 = 9,      // server: ignored
    kFcKindCut = 15,      // client: cancel marker; server: queue cut
    kFcKindWindow = 16,   // client: window setting
};

// One requested file: its version file id and the older version offered as delta base.
struct FcPair {
    uint32_t fileId;
    uint32_t baseId; // 0 = none
};
static_assert(sizeof(FcPair) == 8, "a pair is two u32");

// ---- Client packets (each writes the packet into out and returns its size) ---------------

// u8 1, u32 0, then the hello packet {0xF1, 0, u16 16, u32 program id, u32 0, u32 0}.
void FcProtoConnectBytes(uint8_t out[kFcConnectSize]);
// Kind 3 with 1 to 16 pairs (out holds at least kFcRequestMax bytes).
uint32_t FcProtoRequest(uint8_t sequence, const FcPair* pairs, uint32_t count, uint8_t* out);
// Kind 7: the bytes received since the previous acknowledgement (8 bytes).
uint32_t FcProtoAck(uint8_t sequence, uint32_t bytes, uint8_t out[8]);
// Kind 8 (4 bytes).
uint32_t FcProtoKeepAlive(uint8_t sequence, uint8_t out[4]);
// Kind 15 (4 bytes).
uint32_t FcProtoCancel(uint8_t sequence, uint8_t out[4]);
// Kind 16 {u32 4, u32 window} (12 bytes).
uint32_t FcProtoWindow(uint8_t sequence, uint32_t window, uint8_t out[12]);

// ---- Server packets ----------------------------------------------------------------------

// Whether a server packet of this kind and size is acceptable from a server that is (or is
// not) the current one: the kinds 1 and 2 from any server, 5, 6, 9 and 15 only from the
// current one, each at least its minimum size; every other kind is refused.
bool FcProtoAccept(uint8_t kind, uint32_t size, bool current);

// The server info of a kind-2 packet (at least 32 bytes): the dependency-table file id at
// 8, the program file id at 28, or at 12 when the one at 28 is 0, and the word at 4.
struct FcServerInfo {
    uint32_t exeFileId;
    uint32_t tableFileId;
    uint32_t extra;
};
FcServerInfo FcProtoParseInfo(const uint8_t* packet);

// The header of a kind-5 packet (at least 20 bytes).
struct FcFileHeader {
    uint32_t fileId;
    uint32_t size;      // decompressed size
    uint32_t byteCount; // bytes that follow in kind-6 packets
    uint32_t check;     // CRC-32 of the decompressed bytes continued over the file id
};
FcFileHeader FcProtoParseFile(const uint8_t* packet);
// Both sizes of the header lie within 1 .. kFcFileMax.
bool FcProtoFileSizesValid(const FcFileHeader& header);

// ---- Receiving ---------------------------------------------------------------------------

// Where a receiver hands what it found.
class IFcPacketSink {
public:
    // A packet carried the server sequence + 1 (the sequence has advanced already).
    virtual void OnCycle() = 0;
    // One whole packet (header included); false fails the connection.
    virtual bool OnPacket(const uint8_t* packet, uint32_t size) = 0;

protected:
    ~IFcPacketSink() = default;
};

// Splits one server's byte stream into packets. Feed takes what the socket holds and reports
// how many bytes it used; the unused tail (a header or an in-place packet not yet complete)
// must be presented again with the next bytes. Packets over kFcInPlaceMax bytes are copied
// through the assembly buffer (allocated once, kFcPacketMax bytes) and consumed as they come.
class CFcReceiver {
public:
    CFcReceiver() = default;
    ~CFcReceiver();
    CFcReceiver(const CFcReceiver&) = delete;
    CFcReceiver& operator=(const CFcReceiver&) = delete;

    // Sequence back to 0xF1, no assembly under way (the buffer is kept).
    void Reset();
    // Frees the assembly buffer.
    void FreeBuffer();
    uint8_t ServerSequence() const { return m_sequence; }
    bool Assembling() const { return m_end != 0; }

    // False on a protocol violation (bad sequence, bad size, or a packet the sink refused);
    // the connection must then be closed. used is set in both cases.
    bool Feed(const uint8_t* data, uint32_t length, uint32_t* used, IFcPacketSink& sink);

private:
    uint8_t m_sequence = kFcSequenceStart;
    uint8_t* m_buffer = nullptr;
    uint32_t m_fill = 0;
    uint32_t m_end = 0; // size of the packet being assembled, 0 when none
};
