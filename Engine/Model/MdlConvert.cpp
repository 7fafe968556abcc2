// The value tables of model files.
#include "Engine/Model/MdlConvert.h"

namespace {

// N is deduced from the array itself, so the bound check follows the table when entries are added.
// Since value is unsigned, a negative number cast to it is huge and takes the fallback.
template <uint32_t N>
uint32_t Lookup(const uint32_t (&table)[N], uint32_t value, uint32_t fallback) {
    return value < N ? table[value] : fallback;
}

} // namespace

uint32_t ModelConvertLightType(uint32_t value) {
    static const uint32_t kTable[] = {1, 0};
    return Lookup(kTable, value, 1);
}

uint32_t ModelConvertSortOrder(uint32_t value) {
    // Not one to one: 6 and 7 join 5, 8 and 9 both give 11, 10 gives 15, and 11 or more gives 0.
    static const uint32_t kTable[] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
    return Lookup(kTable, value, 0);
}

uint32_t ModelConvertTextureOp(uint32_t value) {
    static const uint32_t kTable[] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
    return Lookup(kTable, value, 0);
}

uint32_t ModelConvertObstacleType(uint32_t value) {
    static const uint32_t kTable[] = {0, 1, 2, 3};
    return Lookup(kTable, value, 0);
}

uint32_t ModelConvertBlitId(uint32_t blitByte, uint32_t indexWord) {
    static const uint32_t kTable[] = {6, 0, 1, 2, 3, 4, 5};
    const uint32_t id = blitByte & 0x1F;
    // Tested before the table, which would turn 5 into 4. So 0x25 gives 0x24 with index bit 0x80
    // set, and 0x26 without it.
    if (id == 5 && !(indexWord & 0x80)) return 6 | (blitByte & 0x20);
    return Lookup(kTable, id, 6) | (blitByte & 0x20);
}

uint32_t ModelConvertStageFlags(uint32_t fileFlags) {
    static const uint32_t kBits[17] = {0x1,   0x2,   0x8,   0x20,   0x200000, 0x40000, 0x800,  0x80,   0x100,
                                       0x200, 0x400, 0x10,  0x40,   0x4000,   0x8000,  0x20000, 0x80000};
    uint32_t f = 0;
    for (uint32_t bit = 0; bit < 17; ++bit)
        if (fileFlags & (1u << bit)) f |= kBits[bit];
    // Two flags of an exclusive pair cancel each other: neither survives.
    auto both = [&f](uint32_t a, uint32_t b) {
        if ((f & a) && (f & b)) f &= ~(a | b);
    };
    both(0x1, 0x2);
    both(0x8, 0x20);
    both(0x10, 0x40);
    // Must follow the pair checks, which can empty a group. File flags 0x7 map to 0x1, 0x2 and
    // 0x8; the first two cancel, so 0x8 goes as well and the result is 0.
    if (!(f & (0x1 | 0x2))) f &= ~uint32_t(0x8 | 0x10 | 0x20 | 0x40);
    if (!(f & (0x8 | 0x10 | 0x20 | 0x40))) f &= ~uint32_t(0x1 | 0x2);
    return f;
}

bool ModelConvertTextureIndex(int32_t value, int32_t* out) {
    if (value < -3) return false;
    *out = value;
    return true;
}

void ModelConvertMaterialFlags(uint32_t b, uint32_t* materialWord, uint32_t* loadFlags) {
    uint32_t m = 0, l = 0;
    if (b & 0x1) m |= 0x80;
    if (b & 0x2) m |= 0x20000;
    if (b & 0x4) m |= 0x80000;
    // Needs both bits: 0x6 gives 0xE0000 here and load flag 0x2.
    if ((b & 0x6) == 0x6) m |= 0x40000;
    if (b & 0x8) m |= 0x40;
    if (b & 0x2) l |= 0x2;
    if (b & 0x10) l |= 0x4;
    if (b & 0x20) l |= 0x8;
    *materialWord = m;
    *loadFlags = l;
}

bool ModelConvertEffectStage(uint32_t* textureOp, uint32_t* textureFlags, int32_t* coordIndex) {
    int32_t coord;
    // Checked before the first write, so a refused stage keeps its old values.
    if (!ModelConvertTextureIndex(*coordIndex, &coord)) return false;
    *textureOp = ModelConvertTextureOp(*textureOp);
    *textureFlags = ModelConvertStageFlags(*textureFlags);
    *coordIndex = coord;
    return true;
}
