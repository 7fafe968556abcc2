// CiCommand: the compiled field descriptions of the cinematic script's opcodes (prefix
// CineCli): for each opcode, the fields that follow its opcode byte in the stream, their
// encoding and the slot of the event record each lands in.
// Threads: constants only.
#pragma once

#include <cstdint>

constexpr uint32_t kCineCliOpcodeCount = 95; // opcodes 0..94

// Field encodings.
enum : uint32_t {
    kCineEncU8 = 0,
    kCineEncU16 = 1,
    kCineEncU32 = 2,
    kCineEncString = 3, // UTF-16, terminator included, into the string pool
    kCineEncU32b = 4,
    kCineEncEnd = 5,
};

// Destinations (the slot and the conversion of the stored value).
enum : uint32_t {
    kCineDestOpcode = 0,
    kCineDestSegment = 1,
    kCineDestTime = 2,      // milliseconds -> seconds
    kCineDestAFloat = 7,    // signed 32-bit -> float
    kCineDestBAngle16 = 8,  // signed 16-bit degrees -> radians
    kCineDestCAngle8 = 9,   // signed 8-bit degrees -> radians
    kCineDestD = 10,
    kCineDestAAngle8 = 11,  // signed 8-bit degrees -> radians
    kCineDestB = 12,
    kCineDestB2 = 13,
    kCineDestA = 14,
    kCineDestC = 15,
    kCineDestA2 = 16,
    kCineDestB3 = 17,
    kCineDestC2 = 18,
    kCineDestA3 = 19,
    kCineDestBFloat = 20,   // signed 32-bit -> float
    kCineDestCFloat = 21,
    kCineDestDFloat = 22,
    kCineDestGroup = 23,    // present only with the format flag
    kCineDestEnd = 24,
};

struct CineCliCommandField {
    uint32_t order;
    uint32_t destination;
    uint32_t encoding;
};
static_assert(sizeof(CineCliCommandField) == 12, "field rows are 12 bytes");

// The opcode's description (rows up to and including the end row), null when the opcode has
// none or is above 94.
const CineCliCommandField* CineCliGetCommand(uint32_t opcode);

// The slot (0 A, 1 B, 2 C, 3 D) a destination stores into; 4 for the prefix destinations.
uint32_t CineCliDestinationSlot(uint32_t destination);
// The bytes of a fixed-width encoding (0 for strings and the end row).
uint32_t CineCliEncodingBytes(uint32_t encoding);
