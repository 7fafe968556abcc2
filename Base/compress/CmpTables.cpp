// Cmp: shared code tables and the code assignment rule.
#include "Base/compress/CmpLocal.h"

namespace {

// Gives every byte value 16 bits, then shortens the 96 values listed in the rows. The lengths form
// a complete code: the listed values leave exactly 160 / 65536 of the code space, which the other
// 160 values fill at 16 bits each, so changing one length alone breaks the balance.
constexpr CmpFixedCode MakeFixed() {
    CmpFixedCode f{};
    for (int k = 0; k < 256; ++k) f.len[k] = 16;
    struct Row {
        uint8_t bits;
        uint8_t values[16];
        uint8_t count;
    };
    const Row rows[] = {
        {3, {8, 9, 10}, 3},
        {4, {0, 7, 11, 12}, 4},
        {5, {6, 41, 42, 224}, 4},
        {6, {4, 5, 32, 40, 43, 44, 64, 74}, 8},
        {7, {3, 13, 37, 38, 39, 72, 73}, 7},
        {8, {36, 71, 75, 76, 105, 106}, 6},
        {9, {35, 70, 96, 99, 103, 104, 136, 137, 160, 232}, 10},
        {10, {1, 2, 45, 67, 68, 69, 101, 102, 128, 135, 138, 168, 169, 192, 201, 233}, 16},
        {11, {14, 77, 100, 107, 108, 132, 133, 139, 164, 165, 170, 200, 229}, 13},
        {12, {131, 134, 166, 167, 199, 202, 231}, 7},
        {13, {34, 46, 140, 196, 228, 230}, 6},
        {14, {78, 109, 198, 236}, 4},
        {15, {15, 16, 17, 141, 171, 172, 204, 234}, 8},
    };
    for (const Row& r : rows)
        for (int k = 0; k < r.count; ++k) f.len[r.values[k]] = r.bits;
    return f;
}

} // namespace

const CmpFixedCode kCmpFixed = MakeFixed();

// With one symbol of length 1 and two of length 2, next[1] and next[2] are both 1, giving the
// codes 1, 01 and 00. The counter then stays at -1, so a symbol of any greater length makes the
// call fail.
bool CmpFirstCodes(const uint32_t* perLength, uint32_t* next) {
    int64_t c = 0;
    for (uint32_t n = 0; n <= kCmpMaxCodeLength; ++n) {
        const int64_t first = c;
        c -= perLength[n];
        if (perLength[n] && (c + 1 < 0 || first >= (int64_t(1) << n))) return false;
        next[n] = uint32_t(first);
        c = 2 * c + 1;
    }
    return true;
}

// A length above 31, not just 0xFF, leaves codes[s] unwritten; on failure no code is written at
// all.
bool CmpAssignCodes(const uint8_t* lengths, uint32_t count, uint32_t* codes) {
    // Symbols grouped by length, each group in increasing symbol order.
    uint32_t perLength[kCmpMaxCodeLength + 1] = {};
    for (uint32_t s = 0; s < count; ++s)
        if (lengths[s] <= kCmpMaxCodeLength) ++perLength[lengths[s]];
    uint32_t next[kCmpMaxCodeLength + 1];
    if (!CmpFirstCodes(perLength, next)) return false;
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t n = lengths[s];
        if (n <= kCmpMaxCodeLength) codes[s] = next[n]--;
    }
    return true;
}
