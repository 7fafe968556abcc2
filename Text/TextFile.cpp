// Text, string files: packing and unpacking one stored string, and the file walk.
#include "Text/TextFile.h"
#include "Base/crypt/Cpt.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cstring>

namespace {

constexpr char kSource[] = "TextFile";

uint32_t CommonCode(wchar_t c) {
    for (uint32_t i = 0; i < 31; ++i)
        if (kTextFileCommonChars[i] == c) return i + 1;
    return 0;
}

uint32_t BitsFor(uint32_t maxCode) {
    uint32_t bits = 1;
    while (bits < 16 && (1u << bits) <= maxCode) ++bits;
    return bits;
}

// The key's 8 bytes (least significant first) become an RC4 key (derivation for cipher kind 2);
// a key handle of it runs over the bytes, which take the result.
void Cipher(uint64_t key, uint8_t* data, uint32_t size) {
    uint8_t material[8];
    for (uint32_t i = 0; i < 8; ++i) material[i] = uint8_t(key >> (8 * i));
    Array<uint8_t> rc4Key, out;
    CptDeriveKey(kCptRc4, 8, material, &rc4Key);
    const HCryptKey handle = CptKeyCreate(kCptRc4, rc4Key.Count(), rc4Key.Data());
    CptProcess(handle, &out, size, data);
    CptKeyClose(handle);
    if (size) std::memcpy(data, out.Data(), size);
}

} // namespace

// Letters, blank and punctuation most frequent in the game's texts.
const wchar_t kTextFileCommonChars[31] = {
    L' ', L'e', L'a', L'o', L'i', L'n', L't', L's', L'r', L'l', L'u', L'd', L'c', L'm', L'h', L'p',
    L'g', L'b', L'f', L'y', L'v', L'k', L'w', L'.', L',', L'%', L'[', L']', L'1', L'\'', L'\n',
};

bool TextFilePackString(Array<uint8_t>& out, const wchar_t* text, uint64_t key) {
    ED_ASSERT(text != nullptr, kSource, 50);
    uint32_t length = 0;
    while (text[length]) ++length;
    uint32_t start = out.Count();
    if (length == 0) {
        // The empty string: a bare header.
        out.Grow(start + kTextFileHeaderSize, start + kTextFileHeaderSize);
        uint8_t* h = out.Data() + start;
        h[0] = kTextFileHeaderSize, h[1] = 0, h[2] = 0, h[3] = 0, h[4] = 16, h[5] = 0;
        return true;
    }
    // The base: the smallest character that has no common code.
    uint32_t lo = 0xFFFF, hi = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t c = uint16_t(text[i]);
        if (CommonCode(wchar_t(c))) continue;
        lo = c < lo ? c : lo;
        hi = c > hi ? c : hi;
    }
    uint32_t base = lo <= hi ? lo : 0;
    uint32_t maxCode = lo <= hi ? hi - lo + 32 : 31;
    uint32_t bits = BitsFor(maxCode);
    uint64_t packedBytes = (uint64_t(length + 1) * bits + 7) / 8;
    uint64_t plainBytes = uint64_t(length) * 2;
    // Enciphered strings keep the packed form, whose terminator tells a wrong key.
    bool plain = maxCode >= 0x10000 || (!key && plainBytes <= packedBytes);
    uint64_t payload = plain ? plainBytes : packedBytes;
    if (payload + kTextFileHeaderSize > kTextFileMaxRecord) return false;
    uint32_t size = uint32_t(payload) + kTextFileHeaderSize;
    out.Grow(start + size, start + size);
    uint8_t* r = out.Data() + start;
    MemZero(r, size);
    r[0] = uint8_t(size), r[1] = uint8_t(size >> 8);
    if (plain) {
        r[4] = 16;
        for (uint32_t i = 0; i < length; ++i) {
            r[6 + 2 * i] = uint8_t(text[i]);
            r[7 + 2 * i] = uint8_t(uint16_t(text[i]) >> 8);
        }
    } else {
        r[2] = uint8_t(base), r[3] = uint8_t(base >> 8), r[4] = uint8_t(bits);
        uint64_t bit = 0;
        for (uint32_t i = 0; i <= length; ++i) {
            uint32_t code = 0;
            if (i < length) {
                code = CommonCode(text[i]);
                if (!code) code = uint16_t(text[i]) - base + 32;
            }
            for (uint32_t b = 0; b < bits; ++b, ++bit)
                if (code & (1u << b)) r[6 + bit / 8] |= uint8_t(1u << (bit % 8));
        }
    }
    if (key) Cipher(key, r + kTextFileHeaderSize, size - kTextFileHeaderSize);
    return true;
}

bool TextFileUnpackString(const uint8_t* record, uint32_t size, uint64_t key, Array<wchar_t>& out,
                          Array<uint8_t>& work) {
    out.Truncate(0);
    if (size < kTextFileHeaderSize || uint32_t(record[0] | record[1] << 8) != size) return false;
    uint32_t base = record[2] | record[3] << 8;
    uint32_t bits = record[4];
    if (bits > 16) return false;
    if (bits == 0) {
        // Codes of no bits: nothing to read, the empty text.
        out.Add(0);
        return true;
    }
    uint32_t n = size - kTextFileHeaderSize;
    work.Grow(n, n);
    if (n) MemCopy(work.Data(), record + kTextFileHeaderSize, n);
    if (key) Cipher(key, work.Data(), n);
    const uint8_t* p = work.Data();
    if (base == 0 && bits == 16 && n % 2 == 0) {
        for (uint32_t i = 0; i < n / 2; ++i) {
            wchar_t c = wchar_t(p[2 * i] | p[2 * i + 1] << 8);
            if (c == 0) break;
            out.Add(c);
        }
    } else {
        uint64_t total = uint64_t(n) * 8;
        bool ended = false;
        for (uint64_t bit = 0; bit + bits <= total;) {
            uint32_t code = 0;
            for (uint32_t b = 0; b < bits; ++b, ++bit)
                if (p[bit / 8] & (1u << (bit % 8))) code |= 1u << b;
            if (code == 0) {
                // An enciphered text ends exactly in the payload's last byte: text deciphered
                // with a wrong key is told by its terminator standing anywhere else.
                ended = (bit + 7) / 8 == n;
                break;
            }
            uint32_t c = code < 32 ? uint16_t(kTextFileCommonChars[code - 1]) : base + code - 32;
            if (c > 0xFFFF) c = 0xFFFD;
            out.Add(wchar_t(c));
        }
        if (key && !ended) {
            out.Truncate(0);
            return false;
        }
    }
    for (wchar_t c : out) {
        // Units below 10 are the coded-string grammar's own: never text.
        if (uint16_t(c) < 10) {
            out.Truncate(0);
            return false;
        }
    }
    out.Add(0);
    return true;
}

uint32_t TextFileCheck(const uint8_t* data, uint32_t size, uint32_t count) {
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t left = size - offset;
        if (left < kTextFileHeaderSize) return i;
        uint32_t recordSize = data[offset] | data[offset + 1] << 8;
        if (recordSize < kTextFileHeaderSize || recordSize > left || data[offset + 4] > 16) return i;
        offset += recordSize;
    }
    return count;
}
