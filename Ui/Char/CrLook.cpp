// CrLook: see CrLook.h and Ui/Char/CrContext.h.
#include "Ui/Char/CrLook.h"

#include "Base/rtl/Random.h"
#include "Const/ConstChar.h"
#include "Const/ConstGenerated.h"
#include "Const/ConstItem.h"
#include "Ui/Char/CrContext.h"
#include "Ui/UiNeighbours.h"

namespace {

// The composite lists of faces and hair styles by sex.
constexpr uint32_t kFaceList[2] = {11, 10};
// Sex is the index: 0 takes face list 11 and hair list 13, 1 takes 10 and 12. Callers must check
// sex before indexing.
constexpr uint32_t kHairStyleList[2] = {13, 12};

// Stricter than the checks in Colours and CrLookChoiceCount, which accept profession 0. Here 0
// fails, so the mapping functions return their input unchanged.
bool Known(uint32_t variant, uint32_t sex, uint32_t profession) {
    return variant < kCrVariants && sex < 2 && profession >= 1 && profession <= 10;
}

// The colour records of a field's list and the index of the first one in the per-sex table.
const ConstDyeRecord* Colours(uint32_t field, uint32_t variant, uint32_t sex, uint32_t profession, uint32_t* count,
                              uint32_t* first) {
    *count = 0;
    *first = 0;
    if (variant >= kCrVariants || sex > 1 || profession > 10) return nullptr;
    if (field == kCrFieldHairColour) {
        // The pointer difference is an index into a table that holds one sex after the other;
        // taking off the sex's block leaves the index within one sex. With 100 records per sex,
        // record 130 for sex 1 gives 30.
        const ConstDyeRecord* r = ConstColorHairGet(variant, sex != 0, profession, count);
        *first = uint32_t(r - kConstColorHairRecords) - sex * kConstColorHairCount;
        return r;
    }
    if (field == kCrFieldSkinColour) {
        const ConstDyeRecord* r = ConstColorSkinGet(variant, sex != 0, profession, count);
        *first = uint32_t(r - kConstColorSkinRecords) - sex * kConstColorSkinCount;
        return r;
    }
    return nullptr;
}

// Adds up the face counts of the earlier variants, which is where this variant's numbering starts.
// With counts of 7 and 5, variant 2 starts at 12 and variant 0 at 0.
uint32_t FaceBase(uint32_t variant, uint32_t sex, uint32_t profession) {
    uint32_t base = 0;
    for (uint32_t v = 0; v < variant; ++v) base += ConstCharGetAppearanceCount(kCrFieldFace, v, profession, sex);
    return base;
}

// A random offered colour choice of the field (count > 0): the offered ones, or any when the
// table offers none.
uint32_t RandomColour(uint32_t field, uint32_t variant, uint32_t sex, uint32_t profession, uint32_t count) {
    uint32_t offered = 0;
    // The sum is a count only because the offered flag is bit 0, so each call adds 0 or 1.
    for (uint32_t i = 0; i < count; ++i) offered += CrLookColourOffered(field, i, variant, sex, profession);
    if (offered == 0) return RandomGet() % count;
    // Picks the nth offered entry. With entries 1, 3 and 4 offered and pick 1, entry 1 lowers pick
    // to 0 and entry 3 is returned. Entries not offered fail the first test and so do not lower
    // pick.
    uint32_t pick = RandomGet() % offered;
    for (uint32_t i = 0; i < count; ++i)
        if (CrLookColourOffered(field, i, variant, sex, profession) && pick-- == 0) return i;
    return 0;
}

} // namespace

uint32_t CrLookChoiceCount(uint32_t field, uint32_t variant, uint32_t sex, uint32_t profession) {
    // Keeps sex within the two-entry list tables below; arguments out of range simply have no
    // choices.
    if (variant >= kCrVariants || sex > 1 || profession > 10) return 0;
    switch (field) {
    case kCrFieldFace: return UiNb().CompositeGetChoiceCount(kFaceList[sex], variant, profession);
    case kCrFieldHairStyle: return UiNb().CompositeGetChoiceCount(kHairStyleList[sex], variant, profession);
    case kCrFieldHairColour:
    case kCrFieldSkinColour: {
        uint32_t count = 0, first = 0;
        Colours(field, variant, sex, profession, &count, &first);
        return count;
    }
    default: return 0;
    }
}

uint32_t CrLookColourOffered(uint32_t field, uint32_t index, uint32_t variant, uint32_t sex, uint32_t profession) {
    uint32_t count = 0, first = 0;
    // Fields without a colour list and indices past its end count as not offered.
    if (!Colours(field, variant, sex, profession, &count, &first) || index >= count) return 0;
    const uint32_t flags = field == kCrFieldHairColour ? ConstColorHairFlags(first + index)
                                                       : ConstColorSkinFlags(first + index);
    return flags & kConstColorFlagOffered;
}

uint32_t CrLookValue(uint32_t field, uint32_t index, uint32_t variant, uint32_t sex, uint32_t profession) {
    // The first variant stores the choice index itself, and so does any combination out of range.
    if (variant == 0 || !Known(variant, sex, profession)) return index;
    switch (field) {
    // With a base of 12, choice 3 is stored as 15.
    case kCrFieldFace: return index + FaceBase(variant, sex, profession);
    case kCrFieldHairColour: return ConstCharRenumberFeature1(index, variant, profession);
    case kCrFieldHairStyle: return ConstCharComposeFeature2(index, variant, profession, sex);
    case kCrFieldSkinColour: return ConstCharComposeFeature7(index, variant, profession);
    default: return index;
    }
}

uint32_t CrLookChoice(uint32_t field, uint32_t value, uint32_t variant, uint32_t sex, uint32_t profession) {
    // A variant out of range is replaced by 0 for this check, so it fails only on sex or
    // profession. Faces can then still be decoded, as their value alone tells the variant.
    if (!Known(variant < kCrVariants ? variant : 0, sex, profession)) return value;
    if (field == kCrFieldFace) {
        uint32_t base = 0;
        // Walks the variants' ranges and ignores the variant argument. With counts 7, 5 and 6,
        // value 13 is past 7 and 12 but below 18, so it gives choice 1. A value past the last
        // range is returned as it is.
        for (uint32_t v = 0; v < kCrVariants; ++v) {
            const uint32_t n = ConstCharGetAppearanceCount(kCrFieldFace, v, profession, sex);
            if (value < base + n) return value - base;
            base += n;
        }
        return value;
    }
    if (variant == 0 || variant >= kCrVariants) return value;
    if (field != kCrFieldHairColour && field != kCrFieldHairStyle && field != kCrFieldSkinColour) return value;
    const uint32_t n = ConstCharGetAppearanceCount(field, variant, profession, sex);
    // Inverts by trying each choice through CrLookValue, so a change to that mapping is followed
    // here without a second table. The first match wins.
    for (uint32_t i = 0; i < n; ++i)
        if (CrLookValue(field, i, variant, sex, profession) == value) return i;
    return value;
}

uint32_t CrRandomLook(uint32_t variant, uint32_t profession, uint32_t sex) {
    const uint32_t faces = CrLookChoiceCount(kCrFieldFace, variant, sex, profession);
    const uint32_t styles = CrLookChoiceCount(kCrFieldHairStyle, variant, sex, profession);
    const uint32_t hairs = CrLookChoiceCount(kCrFieldHairColour, variant, sex, profession);
    const uint32_t skins = CrLookChoiceCount(kCrFieldSkinColour, variant, sex, profession);
    // Guards the remainders below against division by zero. Arguments out of range also end here,
    // since their counts are 0, and the caller gets the look word 0.
    if (!faces || !styles || !hairs || !skins) return 0;
    const UiNeighbours& nb = UiNb();
    const uint32_t face = CrLookValue(kCrFieldFace, RandomGet() % faces, variant, sex, profession);
    const uint32_t style = CrLookValue(kCrFieldHairStyle, RandomGet() % styles, variant, sex, profession);
    const uint32_t hair =
        CrLookValue(kCrFieldHairColour, RandomColour(kCrFieldHairColour, variant, sex, profession, hairs), variant, sex,
                    profession);
    const uint32_t skin =
        CrLookValue(kCrFieldSkinColour, RandomColour(kCrFieldSkinColour, variant, sex, profession, skins), variant, sex,
                    profession);
    // Gives a signed step from -8 to 7, held in an unsigned value. Masking with 15 when packing
    // keeps its four-bit two's complement form: random bits 3 give -5, stored as 11.
    const uint32_t scale = (RandomGet() & 15) - 8;
    return nb.CharCliPackAppearanceField(kCrFieldFace, face) | nb.CharCliPackAppearanceField(kCrFieldHairStyle, style) |
           nb.CharCliPackAppearanceField(kCrFieldHairColour, hair) |
           nb.CharCliPackAppearanceField(kCrFieldSkinColour, skin) |
           nb.CharCliPackAppearanceField(kCrFieldBodyScale, scale & 15) |
           nb.CharCliPackAppearanceField(kCrFieldProfession, profession) |
           nb.CharCliPackAppearanceField(kCrFieldVariant, variant) | nb.CharCliPackAppearanceField(kCrFieldSex, sex);
}
