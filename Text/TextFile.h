// Text, string files (prefix TextFile): the stored form of one string and the checks of a
// whole string file. A string file holds the records of consecutive strings packed one after
// another. A record is {u16 size (header included, at least 6), u16 base code point, u8 code
// width 0..16 (0: no codes, the empty text), u8 reserved, payload}; the payload is plain UTF-16 (base 0, width 16, even
// length) or a little-endian bit stream of codes: 0 ends the text, 1..31 stand for the
// characters of kTextFileCommonChars, 32 and up for base + code - 32. A non-zero 64-bit key
// enciphers the payload with RC4 (the key derived from the key's 8 little-endian bytes); an
// enciphered text is packed, and its terminator code ends in the payload's last byte.
// Used by the string cache and by the string-file tool. No state: any thread may call.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

constexpr uint32_t kTextFileHeaderSize = 6;
constexpr uint32_t kTextFileMaxRecord = 0xFFFF;

// The 31 frequent characters of codes 1 to 31.
extern const wchar_t kTextFileCommonChars[31];

// Appends the record of one string (zero-terminated UTF-16) to out, in the smallest form.
// Returns false when the string is too long for one record (more than 65,529 bytes).
bool TextFilePackString(Array<uint8_t>& out, const wchar_t* text, uint64_t key);

// Expands a record into zero-terminated UTF-16 text. Returns false (and leaves out empty)
// when the record is malformed or its text holds units 1 to 9 (a wrong key gives such text).
// work is scratch space for the deciphered payload.
bool TextFileUnpackString(const uint8_t* record, uint32_t size, uint64_t key, Array<wchar_t>& out,
                          Array<uint8_t>& work);

// Walks count records from the start of a string file. Returns the number of valid records
// before the first bad one (a record shorter than its header, one running past the end of
// the data, a width above 16); count when all are valid.
uint32_t TextFileCheck(const uint8_t* data, uint32_t size, uint32_t count);
