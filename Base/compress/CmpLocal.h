// Cmp (internal): the tables shared by the encoder and the decoder: length and distance
// codes, the fixed code of the code-length bytes and the code assignment rule.
#pragma once

#include <cstdint>

constexpr uint32_t kCmpLiteralCount = 256;
constexpr uint32_t kCmpLengthCodes = 29;              // output (and reference) match lengths
constexpr uint32_t kCmpPlainSymbols = 256 + 29;       // table L, plain mode: 0-284
constexpr uint32_t kCmpDeltaSymbols = 256 + 29 + 29;  // table L, delta mode: 0-313
constexpr uint32_t kCmpDistanceCodes = 30;            // table D: 0-29
constexpr uint32_t kCmpPositionSymbols = 124;         // table P: 0-123
constexpr uint32_t kCmpBlockUnit = 4096;              // symbols per unit of K
constexpr uint32_t kCmpMaxCodeLength = 31;

// Base and extra-bit count of the length codes 0 to 28.
inline constexpr uint8_t kCmpLengthBase[kCmpLengthCodes] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56,
    64, 80, 96, 112, 128, 160, 192, 224, 255};
inline constexpr uint8_t kCmpLengthExtra[kCmpLengthCodes] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Distance and position codes: below 4 the base is the code, no extra bits; from 4 on
// the base is (2 + code mod 2) << (code / 2 - 1) with code / 2 - 1 extra bits.
inline uint32_t CmpDistBase(uint32_t code) {
    return code < 4 ? code : (2u + (code & 1)) << (code / 2 - 1);
}
inline uint32_t CmpDistExtra(uint32_t code) { return code < 4 ? 0 : code / 2 - 1; }

// Lengths of the fixed code of the code-length bytes, by byte value.
struct CmpFixedCode {
    uint8_t len[256];
};
extern const CmpFixedCode kCmpFixed;

// Assigns codes by this format's rule: a counter starts at 0; for each length n from 0 to
// 31, the symbols of length n in increasing order take the counter's value, counting
// down; after length n the counter becomes 2C + 1. Symbols listed with a length of
// 0xFF take no code. Returns false when a value falls outside 0 .. 2^n - 1.
bool CmpAssignCodes(const uint8_t* lengths, uint32_t count, uint32_t* codes);

// The same rule from the number of symbols of each length: next[n] is the code of the first
// (lowest) symbol of length n; the following ones count down from it. Returns false where
// CmpAssignCodes does.
bool CmpFirstCodes(const uint32_t* perLength, uint32_t* next);
