// UiCharModel: see UiCharModel.h.
#include "Ui/UiCharModel.h"

#include "Ed/EdError.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/UiNeighbours.h"

namespace {

// Dresses slots of a composite through the neighbour table and picks a weapon stance for the
// model. The item's type selects a row of letters, each letter turns into a sequence id, and the
// first one the model has is played. Changing either hand slot re-evaluates both hands, since a
// two-handed main item empties slot 1. Separately, s_lights holds one reference-counted zone with
// two lights: acquire comes before apply, and each acquire needs its own release.
const char kSource[] = "UiCharModel";

// The letters stand in order of preference. A row fills seven of the 13 places; the language
// zero-fills the rest, and the play loop skips them.
struct StanceRow {
    const uint8_t* types; // ends with 0
    char letters[13];
};

const uint8_t kTypes24[] = {24, 0};
const uint8_t kTypesSword[] = {1, 2, 12, 27, 0};
const uint8_t kTypes15[] = {15, 0};
const uint8_t kTypes5[] = {5, 0};
const uint8_t kTypes28[] = {28, 0};
const uint8_t kTypes6[] = {6, 0};
const uint8_t kTypes22[] = {22, 0};
const uint8_t kTypes26[] = {26, 0};
const uint8_t kTypes32[] = {32, 0};
const uint8_t kTypes35[] = {35, 0};
const uint8_t kTypes36[] = {36, 0};

const StanceRow kRows[] = {
    {kTypes24, "stuhbcr"}, {kTypesSword, "wstuhcr"}, {kTypes15, "hbwsucr"}, {kTypes5, "bswuhcr"},
    {kTypes28, "tsrcubh"}, {kTypes6, "phbuscr"},     {kTypes22, "rswcubh"}, {kTypes26, "crswuhb"},
    {kTypes32, "dswtuhc"}, {kTypes35, "yhcwsur"},    {kTypes36, "atrswch"},
};
const char kDefaultRow[13] = "usthbcr";

// L(c) of the letters a to z.
const uint8_t kLetterValue[26] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};

struct LightRow {
    uint8_t colour[3];
    float intensity;
    Vector3 direction;
    uint8_t ambient[3];
};
const LightRow kLights[2] = {
    {{134, 164, 209}, 0.347f, {0.2195f, -0.8458f, 0.4843f}, {112, 98, 98}},
    {{255, 205, 125}, 0.323232f, {0.0f, -1.0f, 0.0f}, {0, 0, 0}},
};

// While refs is 0, the zone and both lights are None, so the getters need no check of the count.
struct SharedLights {
    uint32_t refs = 0;
    HGrLightZone zone = HGrLightZone::None;
    HGrLight lights[2] = {HGrLight::None, HGrLight::None};
};
SharedLights s_lights;

// Colour bytes in memory order (red, green, blue, alpha 255).
Color32 ColourOf(const uint8_t rgb[3]) {
    // For example {134, 164, 209} gives 0xFFD1A486: red in the lowest byte, alpha in the highest.
    return static_cast<Color32>(rgb[0] | (uint32_t(rgb[1]) << 8) | (uint32_t(rgb[2]) << 16) | 0xFF000000u);
}

// An id of 0 is answered without asking the item service, and an unknown id becomes 0, which
// dresses the slot empty.
uint32_t Existing(uint32_t item) { return item && UiNb().ItemCliItemExists(item) ? item : 0; }

// A failed lookup counts as one-handed, so the off hand keeps its item.
uint32_t IsTwoHanded(uint32_t item) {
    uint32_t type = 0, flags = 0;
    return item && UiNb().ItemCliGetItemTypeFlags(item, &type, &flags) && (flags & kUiItemTwoHanded) ? 1 : 0;
}

} // namespace

const char* UiCharModelStanceRow(uint32_t itemType) {
    // Type 12 is found in the second row and gives "wstuhcr". Type 0 can't match because it ends
    // each list, and 46 is in no list, so both take the default row.
    for (const StanceRow& row : kRows)
        for (const uint8_t* t = row.types; *t; ++t)
            if (*t == itemType) return row.letters;
    return kDefaultRow;
}

uint32_t UiCharModelSequenceId(char c) {
    // The sum stays below 2^32. The letter value is an offset from this base, so 's' gives base +
    // 17. Some letters share an id: j with k, q with v, x with z.
    const uint32_t base = 0x30000000u + 23u * 65302307u;
    if (c >= 'a' && c <= 'z') return base + kLetterValue[c - 'a'];
    return 0x30000000u + 65302307u;
}

void UiCharModelPlayStance(HModel model, uint32_t item, uint32_t alternative) {
    const UiNeighbours& nb = UiNb();
    uint32_t type = kUiCharModelNoWeaponType;
    if (item) {
        uint32_t flags = 0;
        // The type is set again on failure, so nothing the lookup may have written can select a
        // row.
        if (!nb.ItemCliGetItemTypeFlags(item, &type, &flags)) type = kUiCharModelNoWeaponType;
    }
    const char* row = UiCharModelStanceRow(type);
    const uint32_t playFlags = alternative ? 18 : 16;
    for (uint32_t i = 0; i < 12; ++i) {
        if (!row[i]) continue; // the unused places of a row hold 0, which names no sequence
        uint32_t count = 0, first = 0;
        // A count of 0 means the model lacks this sequence and the next letter is tried: "wstuhcr"
        // tries w, then s, then t. Of a range with several sequences, the first is played.
        nb.ModelGetSequenceRange(model, UiCharModelSequenceId(row[i]), &count, &first);
        if (count) {
            nb.ModelPlaySequenceIndex(model, first, playFlags);
            return;
        }
    }
    // When no letter matched, index 0 is played without asking for its range, so each call ends in
    // exactly one play request.
    nb.ModelPlaySequenceIndex(model, 0, playFlags);
}

void UiCharModelSetSlot(uintptr_t composite, HModel model, const uint32_t* ids, const uint32_t* dyes, uint32_t slot,
                        uint32_t flags) {
    ED_ASSERT(ids != nullptr, kSource, 100);
    if (!ids) return;
    const UiNeighbours& nb = UiNb();
    const uint32_t alternative = (flags & kUiCharModelAltStance) ? 1 : 0;
    // A hidden slot is emptied before its id is read, and the stance is left as it is.
    if (((flags & kUiCharModelHideSlot4) && slot == 4) || ((flags & kUiCharModelHideSlot7) && slot == 7) ||
        ((flags & kUiCharModelHideSlot8) && slot == 8)) {
        nb.CpsCompositeSetSlot(composite, slot, 0, 0);
        return;
    }
    if (slot != 0 && slot != 1) {
        nb.CpsCompositeSetSlot(composite, slot, Existing(ids[slot]), dyes ? dyes[slot] : 0);
        return;
    }
    // Both hands are read whichever of them was asked for, so ids must hold at least slots 0 and 1
    // here.
    const uint32_t main = Existing(ids[0]);
    const uint32_t off = Existing(ids[1]);
    if (IsTwoHanded(main)) {
        nb.CpsCompositeSetSlot(composite, 1, 0, 0);
        nb.CpsCompositeSetSlot(composite, 0, main, dyes ? dyes[0] : 0);
        UiCharModelPlayStance(model, main, alternative);
        return;
    }
    // Both hands are written again even if one changed, because an earlier two-handed item may
    // have emptied slot 1.
    nb.CpsCompositeSetSlot(composite, 1, off, dyes ? dyes[1] : 0);
    nb.CpsCompositeSetSlot(composite, 0, main, dyes ? dyes[0] : 0);
    // The slot's own item (as the service knows it) decides first; the main hand has the last word.
    UiCharModelPlayStance(model, slot == 0 ? main : off, alternative);
    // With a main item present its stance replaces the one just played for the off hand; without
    // one, the off hand's stance stays.
    if (slot == 1 && main) UiCharModelPlayStance(model, main, alternative);
}

uint32_t UiCharModelLightsAcquire() {
    // The scale takes effect only in the call that creates the lights; later acquires leave them
    // unchanged. With the flag set, the first intensity becomes 0.347 * 0.5 = 0.1735, and ambient
    // is halved too.
    const float s = UiNb().ModelTexLightingFlag() ? 0.5f : 1.0f;
    if (s_lights.refs++ == 0) {
        s_lights.zone = GrLightZoneCreate(0);
        for (uint32_t i = 0; i < 2; ++i) {
            const LightRow& row = kLights[i];
            const Color32 colour = ColourOf(row.colour);
            const Color32 ambient = ColourOf(row.ambient);
            HGrLight light = GrLightCreateInZone(s_lights.zone, 0, &colour, row.intensity * s);
            GrLightSetAmbient(light, &ambient, s);
            GrLightSetDirection(light, &row.direction, 0);
            s_lights.lights[i] = light;
        }
    }
    return s_lights.refs;
}

void UiCharModelLightsApply(const HGrModel* models, uint32_t count) {
    ED_ASSERT(s_lights.refs != 0 && models != nullptr && count != 0, kSource, 200);
    if (!s_lights.refs || !models || !count) return;
    GrModelSetLightZone(count, models, s_lights.zone);
}

void UiCharModelLightsRelease() {
    ED_ASSERT(s_lights.refs != 0, kSource, 210);
    if (!s_lights.refs) return;
    if (--s_lights.refs) return;
    // The lights are closed before the zone they were created in, and the handles return to None
    // so that the next acquire starts from a clean state.
    for (HGrLight& light : s_lights.lights) {
        if (light != HGrLight::None) GrLightClose(light);
        light = HGrLight::None;
    }
    GrLightZoneClose(s_lights.zone);
    s_lights.zone = HGrLightZone::None;
}

HGrLightZone UiCharModelLightsZone() { return s_lights.zone; }

HGrLight UiCharModelLightsLight(uint32_t index) { return index < 2 ? s_lights.lights[index] : HGrLight::None; }
