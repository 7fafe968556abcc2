// CrLook: the look-choice mapping and the random look of character creation (declared in
// Ui/Char/CrContext.h). Until the look tables are wired in, a choice index is stored as it is,
// and a random look carries only the fields the flow fixes: profession, variant and sex.
#include "Ui/Char/CrContext.h"

#include "Ui/UiNeighbours.h"

uint32_t CrLookValue(uint32_t field, uint32_t index, uint32_t variant, uint32_t sex, uint32_t profession) {
    (void)field;
    (void)variant;
    (void)sex;
    (void)profession;
    return index;
}

uint32_t CrRandomLook(uint32_t variant, uint32_t profession, uint32_t sex) {
    const UiNeighbours& nb = UiNb();
    return nb.CharCliPackAppearanceField(kCrFieldProfession, profession) |
           nb.CharCliPackAppearanceField(kCrFieldVariant, variant) | nb.CharCliPackAppearanceField(kCrFieldSex, sex);
}
