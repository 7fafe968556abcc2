// CharData: appearance fields, rank costs, the experience curve and skill prices.
#include "Client/Svc/Char/CharData.h"

#include "Ed/EdError.h"

#include <cmath>

namespace {

const char kSource[] = "CharData";

struct FieldRow {
    uint32_t index;
    uint32_t shift;
    uint32_t width;
};
const FieldRow kFields[kCharAppearanceFields] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};

const int32_t kRankCost[kCharRankMax + 1] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, -1};

const uint32_t kSkillPrice[21] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                                  300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};

const FieldRow& Field(uint32_t field) {
    ED_ASSERT(field < kCharAppearanceFields, kSource, 10);
    const FieldRow& row = kFields[field];
    ED_ASSERT(row.index == field, kSource, 11);
    return row;
}

// The curve in 64 bits: the linear branch passes 2^32 for high levels.
uint64_t Xp64(uint64_t level) {
    if (level < 22) return (300 * level + 1700) * level;
    return 15000 * level - 147400;
}

} // namespace

uint32_t CharDataPackAppearanceField(uint32_t field, uint32_t value) {
    const FieldRow& row = Field(field);
    return (value & ((1u << row.width) - 1)) << row.shift;
}

uint32_t CharDataUnpackAppearanceField(uint32_t field, uint32_t word) {
    const FieldRow& row = Field(field);
    return (word >> row.shift) & ((1u << row.width) - 1);
}

int32_t CharDataGetRankCost(uint32_t rank) {
    ED_ASSERT(rank <= kCharRankMax, kSource, 20);
    return rank == 0 ? 0 : kRankCost[rank - 1];
}

int32_t CharDataGetNextRankCost(uint32_t rank) {
    ED_ASSERT(rank <= kCharRankMax, kSource, 21);
    return kRankCost[rank];
}

uint32_t CharDataGetLevelXp(uint32_t level) { return uint32_t(Xp64(level)); }

uint32_t CharDataGetLevel(uint32_t xp) {
    const uint64_t x = xp;
    uint64_t level;
    if (x >= kCharLinearXp) {
        level = (x + 147400) / 15000;
    } else {
        const double n = std::sqrt(1200.0 * double(x) + 2890000.0) - 1700.0;
        level = uint64_t(std::llround(n < 0 ? 0.0 : n)) / 600;
        if (level > 0 && x < Xp64(level))
            --level;
        else if (x >= Xp64(level + 1))
            ++level;
    }
    // Held by the curve for every 32-bit experience; a bad step is a fault of this code.
    ED_ASSERT(Xp64(level) <= x && x < Xp64(level + 1), kSource, 30);
    return uint32_t(level);
}

uint32_t CharDataGetLevelBounds(uint32_t xp, uint32_t* lower, uint32_t* upper) {
    const uint32_t level = CharDataGetLevel(xp);
    // The upper bound of the top band passes 2^32: clamped to the largest experience.
    const uint64_t hi = Xp64(uint64_t(level) + 1);
    const uint32_t up = hi > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(hi);
    if (lower) *lower = uint32_t(Xp64(level));
    if (upper) *upper = up;
    return up;
}

uint32_t CharDataGetSkillPrice(uint32_t n) { return kSkillPrice[n > 20 ? 20 : n]; }
