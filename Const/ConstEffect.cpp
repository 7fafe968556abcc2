// Effects, markers, auras, glows, streaks, costumes, the composite atlas and the agent pairs.
#include "Const/ConstEffect.h"

#include "Const/ConstGenerated.h"
#include "Const/ConstLocal.h"
#include "Ed/EdError.h"

// Serves the agent view's constant tables by checked index: the accessors test their arguments and
// return a row pointer or a value straight from the generated arrays. Costume files and atlas
// regions lie in flat arrays, so SetIndex, PieceIndex and the offsets in ConstCompositeGetRegions
// turn several coordinates into one position. ConstCostumeFindSet and ConstCostumeFindPiece go the
// other way with a linear search. The static asserts tie array lengths to the counts used in the
// checks, so a regenerated table of another size stops the build. No state is kept, so calls may
// come in any order.
static_assert(kConstEffectRowsCount == kConstEffectCount, "one row per effect id");
static_assert(kConstNpcBangRowsCount == kConstNpcBangCount && kConstAuraRowsCount == kConstAuraCount &&
                  kConstGlowRowsCount == kConstGlowCount && kConstStreakRowsCount == kConstStreakCount,
              "marker, aura, glow and streak tables");
static_assert(kConstCostumeSetValuesCount == kConstCostumeSetCount &&
                  kConstCostumePieceValuesCount == kConstCostumePieceCount,
              "one value per costume set and piece");
static_assert(kConstCompositeLayersCount == 20 && kConstCompositeSizesCount == kConstCompositeLayerCount &&
                  kConstCompositeValuesCount == 6,
              "composite tables");
// The 11 * 2 * 6 = 132 lists have 8 columns each, plus a ninth offset that closes the last column,
// so column 7 can read its end like the others: 132 * 9 = 1188 entries.
static_assert(kConstCompositeOffsetsCount == 11 * 2 * kConstCompositeLayerCount * (kConstCompositeColumnCount + 1),
              "9 column offsets per atlas list");
static_assert(kConstAgentPairsCount == kConstAgentPairCount, "agent pairs");

namespace {

constexpr char kSource[] = "ConstEffect";
constexpr char kSourceCostume[] = "ConstCostume";
constexpr char kSourceComposite[] = "ConstComposite";
constexpr uint32_t kProfessions = 11;

// Strides of the costume file tables. Each entry of a set holds 4 slots of each of the 11
// professions and each piece one file per profession, so neither entry overlaps the next.
constexpr uint32_t kSetStride = kProfessions * kConstCostumeSlotCount; // 44
constexpr uint32_t kPieceStride = kProfessions;                        // 11
static_assert(kConstCostumeSetFilesCount == kConstCostumeSetCount * kSetStride, "costume set files");
static_assert(kConstCostumePieceFilesCount == kConstCostumePieceCount * kPieceStride, "costume piece files");

// Sets count from 1, the array from 0. Set 2, slot 1, profession 3 gives 44 + 12 + 1 = 57; the
// largest arguments (23, 3, 10) give 968 + 40 + 3 = 1011, the last of 1012 entries.
uint32_t SetIndex(uint32_t set, uint32_t slot, uint32_t profession) {
    uint32_t i = (set - 1) * kSetStride + profession * kConstCostumeSlotCount + slot;
    ED_ASSERT(i < kConstCostumeSetFilesCount, kSourceCostume, 5);
    return i;
}

// Piece 59 of profession 10 gives 58 * 11 + 10 = 648, the last of 649 entries.
uint32_t PieceIndex(uint32_t piece, uint32_t profession) {
    uint32_t i = (piece - 1) * kPieceStride + profession;
    ED_ASSERT(i < kConstCostumePieceFilesCount, kSourceCostume, 6);
    return i;
}

} // namespace

const ConstEffectRow* ConstEffectGet(uint32_t effect) {
    ED_ASSERT(effect < kConstEffectCount, kSource, 10);
    return &kConstEffectRows[effect];
}

const ConstEffectRow* ConstEffectFind(uint32_t effect) {
    // The "no effect" id equals the row count, so it would fail the range check below and be
    // logged as a bad id; it has to be sorted out first.
    if (effect == kConstEffectNone) return nullptr;
    if (!ConstCheckOutsideId(effect, kConstEffectCount, kSource, 11, "effect id")) return nullptr;
    return &kConstEffectRows[effect];
}

const ConstNpcBangRow* ConstNpcBangGet(uint32_t index) {
    ED_ASSERT(index < kConstNpcBangCount, "ConstNpcBang", 10);
    return &kConstNpcBangRows[index];
}

const ConstAuraRow* ConstAuraGet(uint32_t index) {
    ED_ASSERT(index < kConstAuraCount, "ConstAura", 10);
    return &kConstAuraRows[index];
}

const ConstGlowRow* ConstGlowGet(uint32_t index) {
    ED_ASSERT(index < kConstGlowCount, "ConstGlow", 10);
    return &kConstGlowRows[index];
}

const ConstStreakRow* ConstStreakGet(uint32_t index) {
    ED_ASSERT(index < kConstStreakCount, "ConstStreak", 10);
    return &kConstStreakRows[index];
}

uint32_t ConstCostumeGetSetValue(uint32_t set) {
    ED_ASSERT(set >= 1 && set <= kConstCostumeSetCount, kSourceCostume, 10);
    return kConstCostumeSetValues[set - 1];
}

uint32_t ConstCostumeGetSetFile(uint32_t set, uint32_t slot, uint32_t profession) {
    ED_ASSERT(set >= 1 && set <= kConstCostumeSetCount, kSourceCostume, 20);
    ED_ASSERT(slot < kConstCostumeSlotCount, kSourceCostume, 21);
    ED_ASSERT(profession < kProfessions, kSourceCostume, 22);
    return kConstCostumeSetFiles[SetIndex(set, slot, profession)];
}

uint32_t ConstCostumeFindSet(uint32_t file, uint32_t profession) {
    ED_ASSERT(profession < kProfessions, kSourceCostume, 30);
    // A stored 0 means no file, so searching for 0 would wrongly return the first set that has
    // none for this profession.
    if (file == 0) return 0;
    for (uint32_t set = 1; set <= kConstCostumeSetCount; ++set) {
        // Only slot 0 identifies a set; a file that sits in slots 1 to 3 is not found.
        if (kConstCostumeSetFiles[SetIndex(set, 0, profession)] == file) return set;
    }
    return 0;
}

uint32_t ConstCostumeGetPieceValue(uint32_t piece) {
    ED_ASSERT(piece >= 1 && piece <= kConstCostumePieceCount, kSourceCostume, 40);
    return kConstCostumePieceValues[piece - 1];
}

uint32_t ConstCostumeGetPieceFile(uint32_t piece, uint32_t profession) {
    ED_ASSERT(piece >= 1 && piece <= kConstCostumePieceCount, kSourceCostume, 50);
    ED_ASSERT(profession < kProfessions, kSourceCostume, 51);
    return kConstCostumePieceFiles[PieceIndex(piece, profession)];
}

// The result 0 means not found and is no valid piece: test it before passing it to
// ConstCostumeGetPieceValue or ConstCostumeGetPieceFile, which assert piece >= 1.
uint32_t ConstCostumeFindPiece(uint32_t file, uint32_t profession) {
    ED_ASSERT(profession < kProfessions, kSourceCostume, 60);
    if (file == 0) return 0;
    for (uint32_t piece = 1; piece <= kConstCostumePieceCount; ++piece) {
        if (kConstCostumePieceFiles[PieceIndex(piece, profession)] == file) return piece;
    }
    return 0;
}

// By the header the result can be as high as 8, while ConstCompositeGetSize and
// ConstCompositeGetRegions assert a layer below 6, so check it before passing it on.
uint32_t ConstCompositeGetLayer(uint32_t index) {
    ED_ASSERT(index < kConstCompositeLayersCount, kSourceComposite, 10);
    return kConstCompositeLayers[index];
}

const ConstCompositeSize* ConstCompositeGetSize(uint32_t layer) {
    ED_ASSERT(layer < kConstCompositeLayerCount, kSourceComposite, 20);
    return &kConstCompositeSizes[layer];
}

uint32_t ConstCompositeGetValue(uint32_t index) {
    ED_ASSERT(index < kConstCompositeValuesCount, kSourceComposite, 30);
    return kConstCompositeValues[index];
}

const ConstAtlasRegion* ConstCompositeGetRegions(uint32_t profession, uint32_t sex, uint32_t layer, uint32_t column,
                                                 uint32_t* count) {
    ED_ASSERT(profession < kProfessions, kSourceComposite, 40);
    ED_ASSERT(sex <= 1, kSourceComposite, 41);
    ED_ASSERT(layer < kConstCompositeLayerCount, kSourceComposite, 42);
    ED_ASSERT(column < kConstCompositeColumnCount, kSourceComposite, 43);
    ED_ASSERT(count != nullptr, kSourceComposite, 44);
    // Start of the nine offsets of this list. Profession 1, sex 1, layer 2 gives ((2 + 1) * 6 + 2)
    // * 9 = 180, so column 3 runs from the offset at 183 up to the one at 184, end excluded.
    const uint32_t* offsets =
        &kConstCompositeOffsets[((profession * 2 + sex) * kConstCompositeLayerCount + layer) *
                                (kConstCompositeColumnCount + 1)];
    // Checks the table rather than the arguments: falling offsets would make the unsigned count
    // wrap to a huge number.
    ED_ASSERT(offsets[column] <= offsets[column + 1] && offsets[column + 1] <= kConstCompositeRegionsCount,
              kSourceComposite, 45);
    *count = offsets[column + 1] - offsets[column];
    // For an empty column both offsets are equal and the count is 0; the pointer then belongs to
    // no region of this column and must not be read.
    return &kConstCompositeRegions[offsets[column]];
}

const ConstAgentPair* ConstAgentPairGet(uint32_t index) {
    ED_ASSERT(index < kConstAgentPairCount, "ConstAgentPair", 10);
    return &kConstAgentPairs[index];
}
