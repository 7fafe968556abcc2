/*
 * Converts a character summary between its array of 32-bit words and a compact byte record.
 * Writing packs the small values into one word and appends the newest form to the caller's buffer.
 * Reading copies the input and passes it through one converter per version step until it has the
 * newest layout, so only that layout is ever decoded into words. Each converter checks the length
 * and entry count of its own version before copying. A new version therefore needs a further
 * converter, a changed decoder and a matching writer.
 */
#include "Client/Svc/Mission/MsCliSummary.h"

#include "Base/rtl/LeBytes.h"

#include <cstring>

namespace {

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bits 0-3 hold word 1, 4-8 word 22, 9 word 25, 10-13 word 26 and 14 word 27. Values 3, 2, 1, 0, 0
// give 3 + 32 + 512 = 547. Larger values are cut to their field by the masks, and
// MissionCliReadSummary undoes the same layout.
uint32_t PackWord(const uint32_t* w) {
    return (w[1] & 0xF) | ((w[22] & 0x1F) << 4) | ((w[25] & 1) << 9) | ((w[26] & 0xF) << 10) | ((w[27] & 1) << 14);
}

// Version 3 -> 4: the u32 at offset 12 is dropped, the entries move to 37 + 4i and the packed
// word is made from the character's kind in word 0.
bool Convert3To4(const std::vector<uint8_t>& in, std::vector<uint8_t>* out, uint32_t* converted) {
    // Guards the fixed reads below, including the count at offset 32. At least 37 bytes are needed
    // even when there are no entries.
    if (in.size() <= 36)
        return false;
    uint32_t n = in[32];
    // Entries start at offset 33 in this version, so two of them need 41 bytes.
    if (n > kMsCliSummaryMaxEntries || in.size() < 33 + 4 * n)
        return false;
    // The zero fill also sets bytes 33 to 36, which no copy below writes.
    out->assign(kMsCliSummaryHeaderSize + 4 * n, 0);
    uint8_t* o = out->data();
    Put16(o, 4);
    std::memcpy(o + 2, in.data() + 2, 2);   // word 23
    std::memcpy(o + 4, in.data() + 4, 4);   // word 24
    std::memcpy(o + 8, in.data() + 8, 4);   // word 0
    std::memcpy(o + 12, in.data() + 16, 16); // words 2-5
    // The kind is bits 20 to 23 of word 0. Kinds 7 and 8 give a packed word of 2, others 1, which
    // the reader later returns as word 1.
    uint32_t kind = (LeLoad32(in.data() + 8) >> 20) & 0xF;
    Put32(o + 28, (kind == 7 || kind == 8) ? 2u : 1u);
    o[32] = static_cast<uint8_t>(n);
    if (n)
        std::memcpy(o + 37, in.data() + 33, 4 * n);
    if (converted)
        *converted = 1;
    return true;
}

// Version 4 -> 5: bit 14 of the packed word is set, the rest of the word above bit 13 cleared.
bool Convert4To5(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
    if (in.size() < kMsCliSummaryHeaderSize)
        return false;
    *out = in;
    Put16(out->data(), 5);
    // For example 0x8001 becomes 0x4001: bit 15 goes, the low 14 bits stay, and the reader finds 1
    // in word 27.
    Put32(out->data() + 28, (LeLoad32(in.data() + 28) & 0x3FFF) | 0x4000);
    return true;
}

// Version 5 -> 6: each 4-byte entry gets a zero byte.
bool Convert5To6(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
    if (in.size() < kMsCliSummaryHeaderSize)
        return false;
    uint32_t n = in[32];
    if (n > kMsCliSummaryMaxEntries || in.size() < kMsCliSummaryHeaderSize + 4 * n)
        return false;
    // Entries grow from 4 to 5 bytes, so entry 1 moves from offset 41 to 42; the untouched fifth
    // byte stays zero.
    out->assign(kMsCliSummaryHeaderSize + 5 * n, 0);
    std::memcpy(out->data(), in.data(), kMsCliSummaryHeaderSize);
    Put16(out->data(), 6);
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(out->data() + 37 + 5 * i, in.data() + 37 + 4 * i, 4);
    return true;
}

} // namespace

void MissionCliWriteSummary(const MsCliSummary* summary, std::vector<uint8_t>* out) {
    const uint32_t* w = summary->words;
    uint32_t n = w[6] > kMsCliSummaryMaxEntries ? kMsCliSummaryMaxEntries : w[6];
    size_t at = out->size();
    out->resize(at + kMsCliSummaryHeaderSize + 5 * n, 0);
    // Taken after the resize, which may move the buffer.
    uint8_t* o = out->data() + at;
    Put16(o, kMsCliSummaryVersion);
    Put16(o + 2, w[23]);
    Put32(o + 4, w[24]);
    Put32(o + 8, w[0]);
    for (int i = 0; i < 4; ++i)
        Put32(o + 12 + 4 * i, w[2 + i]);
    Put32(o + 28, PackWord(w));
    o[32] = static_cast<uint8_t>(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Entry i starts at 37 + 5i: entry 1 has its u16 values at 42 and 44 and its byte at 46.
        Put16(o + 37 + 5 * i, w[7 + i]);
        Put16(o + 39 + 5 * i, w[12 + i]);
        o[41 + 5 * i] = static_cast<uint8_t>(w[17 + i]);
    }
}

int MissionCliReadSummary(uint32_t size, const uint8_t* bytes, MsCliSummary* out, uint32_t* converted) {
    std::memset(out, 0, sizeof *out);
    if (converted)
        *converted = 0;
    if (size < 2 || !bytes)
        return 0;
    uint32_t version = LeLoad16(bytes);
    if (version > kMsCliSummaryVersion || version < 3)
        return 0;
    std::vector<uint8_t> cur(bytes, bytes + size), next;
    // A version 3 record runs through all three converters, a version 5 record through one, a
    // version 6 record through none.
    while (version < kMsCliSummaryVersion) {
        bool ok = version == 3 ? Convert3To4(cur, &next, converted)
                  : version == 4 ? Convert4To5(cur, &next)
                                 : Convert5To6(cur, &next);
        if (!ok) {
            // The first converter may already have set the flag, so a failure in a later step
            // takes it back.
            if (converted)
                *converted = 0;
            return 0;
        }
        cur.swap(next);
        ++version;
    }
    // A version 6 record skipped the converters, so its header length is first checked here,
    // before the count is read.
    if (cur.size() < kMsCliSummaryHeaderSize)
        return 0;
    const uint8_t* b = cur.data();
    uint32_t n = b[32];
    if (n > kMsCliSummaryMaxEntries || cur.size() < kMsCliSummaryHeaderSize + 5 * n) {
        if (converted)
            *converted = 0;
        return 0;
    }
    uint32_t* w = out->words;
    w[23] = LeLoad16(b + 2);
    w[24] = LeLoad32(b + 4);
    w[0] = LeLoad32(b + 8);
    for (int i = 0; i < 4; ++i)
        w[2 + i] = LeLoad32(b + 12 + 4 * i);
    uint32_t packed = LeLoad32(b + 28);
    w[1] = packed & 0xF;
    w[22] = (packed >> 4) & 0x1F;
    w[25] = (packed >> 9) & 1;
    w[26] = (packed >> 10) & 0xF;
    w[27] = (packed >> 14) & 1;
    w[6] = n;
    for (uint32_t i = 0; i < n; ++i) {
        w[7 + i] = LeLoad16(b + 37 + 5 * i);
        w[12 + i] = LeLoad16(b + 39 + 5 * i);
        w[17 + i] = b[41 + 5 * i];
    }
    return 1;
}
