// CpsPlayer: player composites.
#include "Engine/Composite/CpsPlayer.h"

#include "Base/rtl/Log.h"
#include "Const/ConstChar.h"
#include "Const/ConstEffect.h"
#include "Const/ConstItem.h"
#include "Engine/Composite/CpsData.h"
#include "Engine/Gr/GrTex.h"

#include <cstring>

namespace {

constexpr float kProfessionHeight[11] = {1.0f, 1.05f, 1.0f, 0.95f, 1.03f, 1.05f, 1.05f, 1.0f, 1.03f, 1.0f, 1.0f};
// Kinds from this one up are accepted as items by GetCompositeGeometry and CreateItemModel.
constexpr uint32_t kItemKindFirst = 14;
// In slot 7 this id hides components 0 to 2 of body and items alike.
constexpr uint32_t kCostumeBodyHidesAll = 2801;
// In slot 8 these ids hide component 0 of body and items.
constexpr uint32_t kCostumeHeads[5] = {2784, 2795, 2804, 3548, 3668};

// Fields as used here: 0 face, 1 hair colour, 2 hair, 3 profession, 4 race, 5 height, 6 sex, 7
// skin colour.
uint32_t Field(uint32_t field, uint32_t word) {
    return AgentClientUnpackAppearanceField(field, word);
}

uint32_t FaceList(uint32_t sex) { return sex ? 10 : 11; }
uint32_t HairList(uint32_t sex) { return sex ? 12 : 13; }

// The first id of a list, 0 when it is empty.
uint32_t FirstOf(uint32_t list, uint32_t race, uint32_t profession) {
    uint32_t n = 0;
    const uint16_t* ids = CompositeDataGetList(list, race, profession, &n);
    return n ? ids[0] : 0;
}

// An index past the end wraps instead of failing: index 12 in a list of 5 gives entry 2. An empty
// list gives 0, which no record answers to.
uint32_t Entry(uint32_t list, uint32_t race, uint32_t profession, uint32_t index) {
    uint32_t n = 0;
    const uint16_t* ids = CompositeDataGetList(list, race, profession, &n);
    return n ? ids[index % n] : 0;
}

bool IsCostumeHead(uint32_t id) {
    for (uint32_t h : kCostumeHeads)
        if (h == id) return true;
    return false;
}

uint32_t KindOf(uint32_t compositeId) {
    return CompositeRecordKind(compositeId);
}

// The skin dye for the appearance word, or null when the table has no record. For professions 1 to
// 10 the packed value is split into a column and a position in it; otherwise it is the position
// and the race is the column. The position wraps at the record count.
const ConstDyeRecord* SkinColour(uint32_t word, uint32_t race, uint32_t sex, uint32_t profession) {
    uint32_t local = 0, column = race;
    if (profession >= 1 && profession <= 10) ConstCharSplitFeature7(Field(7, word), profession, &local, &column);
    else local = Field(7, word);
    uint32_t n = 0;
    // A column above 3 is not used; the race takes its place.
    const ConstDyeRecord* r = ConstColorSkinGet(column <= 3 ? column : race, sex != 0, profession, &n);
    return n ? &r[local % n] : nullptr;
}

// Works as SkinColour does, on field 1 and the hair table.
const ConstDyeRecord* HairColour(uint32_t word, uint32_t race, uint32_t sex, uint32_t profession) {
    uint32_t local = 0, column = race;
    if (profession >= 1 && profession <= 10) ConstCharSplitFeature1(Field(1, word), profession, &local, &column);
    else local = Field(1, word);
    uint32_t n = 0;
    const ConstDyeRecord* r = ConstColorHairGet(column <= 3 ? column : race, sex != 0, profession, &n);
    return n ? &r[local % n] : nullptr;
}

// The face number runs through the faces of columns 0, 1 and 2 in turn. With 5 faces in column 0
// and 4 in column 1, number 7 is column 1, index 2. A number beyond all three columns keeps the
// character's race and is wrapped by Entry.
uint32_t FaceId(uint32_t word, uint32_t race, uint32_t sex, uint32_t profession) {
    const uint32_t f = Field(0, word);
    uint32_t column = race, index = f;
    if (profession >= 1 && profession <= 10) {
        const uint32_t c0 = ConstCharGetAppearanceCount(0, 0, profession, sex);
        const uint32_t c1 = ConstCharGetAppearanceCount(0, 1, profession, sex);
        const uint32_t c2 = ConstCharGetAppearanceCount(0, 2, profession, sex);
        if (f < c0) column = 0;
        else if (f < c0 + c1) column = 1, index = f - c0;
        else if (f < c0 + c1 + c2) column = 2, index = f - c0 - c1;
    }
    return Entry(FaceList(sex), column, profession, index);
}

// Unlike the face, the hair number is split by the shared helper, which also needs the sex because
// the hair lists differ by it.
uint32_t HairId(uint32_t word, uint32_t race, uint32_t sex, uint32_t profession) {
    uint32_t local = Field(2, word), column = race;
    if (profession >= 1 && profession <= 10) ConstCharSplitFeature2(Field(2, word), profession, sex, &local, &column);
    return Entry(HairList(sex), column, profession, local);
}

void LogBody(const char* text, uint32_t race, uint32_t sex, uint32_t profession) {
    LogPrintfA(LogInfo, "Composite: %s [race %u, sex %u, profession %u]", text, race, sex, profession);
}

} // namespace

uint32_t CompositeComponentOfKind(uint32_t kind) {
    return kind < kCompositeKindNone ? ConstCompositeGetLayer(kind) : kCompositeNoComponent;
}

FileId CompositeGetSkeleton(uint32_t creationFlags, uint32_t race, uint32_t sex, uint32_t profession) {
    // An empty list gives id 0, which has no record, so the result is file 0.
    const uint32_t id = FirstOf((creationFlags & kCpsPlayerSecondSkeleton) ? 2 : 1, race, profession);
    const CompositeRecord* r = CompositeGetRecord(id);
    return r ? r->files[sex ? 5 : 0] : 0;
}

// Tests whether a body can be drawn completely: skeleton, face, hair, both colours and the four
// base pieces, the latter with geometry for this sex. Lists go through the chapter fallback, so a
// race without its own list can still pass. The log argument only controls the message, not the
// result.
uint32_t CompositeCheckBody(uint32_t flags, uint32_t race, uint32_t sex, uint32_t profession, uint32_t log) {
    const char* missing = nullptr;
    uint32_t n = 0;
    if (!CompositeGetSkeleton(flags, race, sex, profession)) missing = "Missing skeleton";
    else if (!CompositeDataGetList(FaceList(sex), race, profession, &n) || !n) missing = "Missing face";
    else if (!CompositeDataGetList(HairList(sex), race, profession, &n) || !n) missing = "Missing hair";
    else if (!ConstColorSkinGet(race, sex != 0, profession, &n) || !n) missing = "Missing skin color";
    else if (!ConstColorHairGet(race, sex != 0, profession, &n) || !n) missing = "Missing hair color";
    if (!missing) {
        for (uint32_t list : {3u, 4u, 5u, 6u})
            if (!FirstOf(list, race, profession)) missing = "Missing base composite";
    }
    // Runs only when the four ids exist, so that an absent composite is not reported as absent
    // geometry.
    if (!missing) {
        for (uint32_t list : {3u, 4u, 5u, 6u}) {
            const CompositeRecord* r = CompositeGetRecord(FirstOf(list, race, profession));
            if (!r || !r->files[sex ? 5 : 0]) missing = "Missing base geometry";
        }
    }
    if (missing && log) LogBody(missing, race, sex, profession);
    return missing ? 0 : 1;
}

// Starts at the body the appearance asks for and steps through the others until one passes
// CompositeCheckBody. The outputs are written only on success; 0 means that no body is complete.
uint32_t CompositeChooseBody(uint32_t appearance, uint32_t flags, uint32_t* outRace, uint32_t* outSex,
                             uint32_t* outProfession) {
    // A race or profession beyond the tables (the packed fields are wider) starts the search at 0.
    uint32_t race = Field(4, appearance), sex = Field(6, appearance) & 1, profession = Field(3, appearance);
    if (race > 2) race = 0;
    if (profession > 10) profession = 0;
    const uint32_t r0 = race, s0 = sex, p0 = profession;
    // Only the first failure is logged, that of the requested body; a full search would otherwise
    // log up to 66 lines.
    uint32_t first = 1;
    while (!CompositeCheckBody(flags, race, sex, profession, first)) {
        first = 0;
        // Counts like an odometer: race turns fastest, sex moves when race is back at its start,
        // and profession when sex is back too. From race 1, sex 0 the order is races 1, 2, 0, then
        // the same races with sex 1, then the next profession. That covers 3 * 2 * 11 = 66 bodies,
        // each once.
        race = (race + 1) % 3;
        if (race != r0) continue;
        sex = 1 - sex;
        if (sex != s0) continue;
        profession = (profession + 1) % 11;
        if (profession == p0) return 0;
    }
    if (race != Field(4, appearance) || sex != Field(6, appearance) || profession != Field(3, appearance))
        LogBody("Substituting", race, sex, profession);
    *outRace = race;
    *outSex = sex;
    *outProfession = profession;
    return 1;
}

// Maps the four height bits linearly onto a band of 0.08 either side of the profession's base, the
// whole band 0.06 lower for sex 1.
float CompositePlayerScale(uint32_t appearance, uint32_t sex, uint32_t profession) {
    const float base = kProfessionHeight[profession <= 10 ? profession : 0];
    const float lowered = sex ? 0.06f : 0.0f;
    const float low = base - 0.08f - lowered, high = base + 0.08f - lowered;
    uint32_t h4 = Field(5, appearance) & 0xF;
    // The four bits are a signed number from -8 to 7. With base 1.0 and sex 0, bits 8 mean -8 and
    // give 0.92, bits 7 give 1.08, and bits 0 give 0.92 + 8 * 0.16 / 15, about 1.005.
    const int32_t h = h4 >= 8 ? int32_t(h4) - 16 : int32_t(h4);
    return low + float(h + 8) * (high - low) / 15.0f;
}

// Gate for every item that SetItem puts on: the id must have a record, its profession must equal
// the character's exactly, and it must not be marked development-only. Each refusal is logged and
// returns 0.
uint32_t CompositeValidateComposite(uint32_t profession, uint32_t compositeId) {
    const CompositeRecord* r = CompositeGetRecord(compositeId);
    if (!r) {
        LogPrintfA(LogProblem, "Composite item %u is not defined", compositeId);
        return 0;
    }
    if (((r->descriptor >> kCompositeProfessionShift) & 0xF) != profession) {
        LogPrintfA(LogProblem, "Composite item %u is not compatible with character profession %u", compositeId,
                   profession);
        return 0;
    }
    if (r->descriptor & kCompositeDevOnly) {
        LogPrintfA(LogProblem, "Composite::ValidateComposite(): Composite item %u marked with DEV flag used in LIVE build",
                   compositeId);
        return 0;
    }
    return 1;
}

CICompositePlayer::CICompositePlayer(uint32_t flags, uint32_t size, uint32_t word, const Vector3& position,
                                     HModel* outModel, float* outScale)
    : appearance(word), creationFlags(flags), sizeIndex(size == 1 ? 1 : 0) {
    // 0xFF marks a component whose item has no entry in the combined geometry list.
    std::memset(itemOrder, 0xFF, sizeof itemOrder);
    if (!CompositeChooseBody(word, flags, &race, &sex, &profession)) {
        // Missing content never ends the process: the character is drawn as nothing.
        LogPrintfA(LogProblem, "Failed to find any composite assets");
        model = ModelCreateAt(L"", position);
        pending = 0;
        // With no change or pending bits left, Update has nothing to combine, blit or poll on the
        // empty model.
        geometryChanged = texturesChanged = 0;
        if (outModel) *outModel = GetModel();
        if (outScale) *outScale = 1.0f;
        return;
    }
    const FileId skeleton = CompositeGetSkeleton(flags, race, sex, profession);
    model = CompositeCreatePlayerModel(skeleton, sizeIndex, position, (flags & kCpsPlayerModelFlag10) ? 0x110 : 0x100);
    if (outModel) *outModel = GetModel();
    const float scale = CompositePlayerScale(word, sex, profession);
    ModelSetScale(model, scale);
    if (outScale) *outScale = scale;
    // Needs race, sex and profession from CompositeChooseBody, since they select the lists and
    // files.
    BuildBody();
    MarkDirty();
}

CICompositePlayer::~CICompositePlayer() {
    for (CICompositeComponent& c : body) c.Clear();
    for (CICompositeComponent& c : items) c.Clear();
}

// Loads the face into body component 0. Its second colour is the hair colour, so a change of hair
// colour has to come through here as well as through SetHair.
void CICompositePlayer::SetFace(uint32_t word) {
    uint32_t p = 0;
    body[0].Set(FaceId(word, race, sex, profession), sex, sizeIndex, &p);
    // Set keeps the colours, so when no record is found the component goes on using its previous
    // dye.
    if (const ConstDyeRecord* skin = SkinColour(word, race, sex, profession)) body[0].SetSkinColor(*skin);
    if (const ConstDyeRecord* hair = HairColour(word, race, sex, profession)) body[0].SetArmorColor(*hair);
    if (p) pending |= 1u;
}

// Loads the hair into body component 2, which takes the hair colour alone.
void CICompositePlayer::SetHair(uint32_t word) {
    uint32_t p = 0;
    body[2].Set(HairId(word, race, sex, profession), sex, sizeIndex, &p);
    if (const ConstDyeRecord* hair = HairColour(word, race, sex, profession)) body[2].SetArmorColor(*hair);
    if (p) pending |= 4u;
}

void CICompositePlayer::BuildBody() {
    SetFace(appearance);
    SetHair(appearance);
    const ConstDyeRecord* skin = SkinColour(appearance, race, sex, profession);
    // The list order differs from the component order: component 3 takes list 3, component 4 list
    // 5, component 5 list 6 and component 6 list 4.
    const uint32_t lists[4] = {3, 5, 6, 4};
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t p = 0;
        body[3 + i].Set(FirstOf(lists[i], race, profession), sex, sizeIndex, &p);
        if (skin) body[3 + i].SetSkinColor(*skin);
        if (p) pending |= 1u << (3 + i);
    }
}

// Applies a new appearance word to the existing model by working out which of the eight fields
// differ. Returns 0 with nothing changed when profession, race or sex differ, since skeleton and
// files were chosen from them; the caller then needs a new composite.
uint32_t CICompositePlayer::SetAppearance(uint32_t word, float* outScale) {
    // Set first so that the early returns report the scale the model has now.
    if (outScale) *outScale = model != HModel::None ? ModelGetScale(model) : 1.0f;
    uint32_t changed = 0;
    for (uint32_t f = 0; f < 8; ++f)
        if (Field(f, word) != Field(f, appearance)) changed |= 1u << f;
    if (!changed) return 1;
    if (changed & ((1u << 3) | (1u << 4) | (1u << 6))) return 0;
    const float scale = CompositePlayerScale(word, sex, profession);
    if ((changed & (1u << 5)) && model != HModel::None) ModelSetScale(model, scale);
    if (outScale) *outScale = scale;
    if (changed & (1u << 7)) {
        if (const ConstDyeRecord* skin = SkinColour(word, race, sex, profession))
            for (uint32_t c : {0u, 3u, 4u, 5u, 6u}) body[c].SetSkinColor(*skin);
        // Components without a new colour are repainted too, items included.
        texturesChanged = 0xFFFF;
    }
    // A colour change reloads the same face with new dyes, so geometry is marked only when the
    // face number itself changed.
    if (changed & ((1u << 0) | (1u << 1) | (1u << 7))) {
        SetFace(word);
        texturesChanged |= 1;
        if (changed & 1u) geometryChanged |= 1;
    }
    if (changed & ((1u << 1) | (1u << 2))) {
        SetHair(word);
        texturesChanged |= 4;
        if (changed & (1u << 2)) geometryChanged |= 4;
    }
    // Every geometry bit raised above comes with a texture bit, so this test covers both. A change
    // of height alone is already on the model and needs no update.
    if (texturesChanged) MarkDirty();
    // Stored last because the field comparison above needs the old word.
    appearance = word;
    return 1;
}

// Puts a composite item into the component its kind belongs to, replacing what was there. An item
// that fails validation or has no component leaves the character as it was.
void CICompositePlayer::SetItem(uint32_t compositeId, uint32_t color, uint32_t itemFlags, uint32_t dye) {
    if (!CompositeValidateComposite(profession, compositeId)) return;
    const uint32_t c = CompositeComponentOfKind(KindOf(compositeId));
    if (c >= kCompositeNoComponent) {
        LogPrintfA(LogProblem, "CICompositePlayer::SetItem(): Undefined component for composite item %u.", compositeId);
        return;
    }
    // The same item in a new colour keeps its loaded files and geometry; only the dye and the blit
    // are redone.
    if (items[c].CompositeId() != compositeId) {
        uint32_t p = 0;
        items[c].Set(compositeId, sex, sizeIndex, &p);
        if (p) pending |= 1u << c;
        geometryChanged |= uint16_t(1u << c);
    }
    if (!ConstItemColorIsDefault(color, itemFlags)) {
        ConstColorAdjust a{};
        ConstItemColorGet(color, itemFlags, dye, &a);
        items[c].SetDyeColor(a);
    } else {
        items[c].ClearColors(); // an undyed item never shows the dye of the item before it
    }
    if (profession >= 1 && profession <= 10) {
        // The costume lookups count professions from zero, so profession 0 is left out. A set
        // result of 15 hides components 0 to 2, and the listed piece results hide component 0
        // alone.
        if (ConstCostumeFindSet(compositeId, profession - 1) == 15) SetVisibility(0, 7, 0, 7);
        const uint32_t head = ConstCostumeFindPiece(compositeId, profession - 1);
        if (head == 10 || head == 12 || head == 13 || head == 16 || head == 17) SetVisibility(0, 1, 0, 1);
    }
    texturesChanged |= uint16_t(1u << c);
    MarkDirty();
}

// Empties one item component and marks it for rebuilding. It does not call MarkDirty: RemoveItem
// does so itself, and ApplySlot does so through SetVisibility. The index must be below 8.
void CICompositePlayer::ClearItem(uint32_t c) {
    items[c].Clear();
    geometryChanged |= uint16_t(1u << c);
    texturesChanged |= uint16_t(1u << c);
}

void CICompositePlayer::ClearItems() {
    for (CICompositeComponent& c : items) c.Clear();
    // The bits above the eight components have no effect, since Update's loops stop at component
    // 7.
    geometryChanged = texturesChanged = 0xFFFF;
    MarkDirty();
}

// Changes the body and item visibility masks, one bit per component. Hiding is applied before
// showing, so a bit given in both ends up visible.
void CICompositePlayer::SetVisibility(uint32_t showBody, uint32_t hideBody, uint32_t showItem, uint32_t hideItem) {
    const uint16_t b = uint16_t((bodyVisible & ~hideBody) | showBody);
    const uint16_t i = uint16_t((itemVisible & ~hideItem) | showItem);
    // Only components whose visibility really flips are rebuilt: hiding 7 in a mask of 0xFF leaves
    // 0xF8 and marks bits 0 to 2, and doing it again marks none.
    const uint16_t changed = uint16_t((b ^ bodyVisible) | (i ^ itemVisible));
    bodyVisible = b;
    itemVisible = i;
    geometryChanged |= changed;
    texturesChanged |= changed;
    MarkDirty();
}

// Brings the composite in line with what the slot holds. Slots 7 and 8 only steer visibility here,
// composite items go to SetItem, and the rest is left to the base class.
void CICompositePlayer::ApplySlot(uint32_t slot) {
    if (slot >= kCompositeSlotCount) return;
    if (slot == 7 || slot == 8) {
        if (slot == 8) {
            // Components 1 and 2 are emptied together here, as they are in RemoveItem.
            ClearItem(1);
            ClearItem(2);
        }
        if (slots[7].modelId == kCostumeBodyHidesAll) {
            SetVisibility(0, 7, 0, 7);
        } else {
            // Everything is shown first and component 0 hidden again afterwards, so the result
            // depends only on what the two slots hold now and not on earlier costumes. The body
            // costume in slot 7 takes precedence, since it already hides component 0.
            SetVisibility(7, 0, 7, 0);
            if (IsCostumeHead(slots[8].modelId)) SetVisibility(0, 1, 0, 1);
        }
        return;
    }
    const CompositeSlot& s = slots[slot];
    if (!s.modelId && !s.flags) return;
    if (s.flags & kCompositeSlotComposite) SetItem(s.modelId, s.color, s.flags, s.dye);
    else CICompositeBase::ApplySlot(slot);
}

// Unlike ApplySlot, this gives slots 7 and 8 no special treatment.
void CICompositePlayer::RefreshSlot(uint32_t slot) {
    if (slot >= kCompositeSlotCount) return;
    const CompositeSlot& s = slots[slot];
    if (s.flags & kCompositeSlotComposite) SetItem(s.modelId, s.color, s.flags, s.dye);
    else CICompositeBase::RefreshSlot(slot);
}

// Undoes what the slot contributed. The slot must still hold the old item when this is called,
// because its id tells which component to empty or which visibility to restore.
void CICompositePlayer::RemoveItem(uint32_t slot) {
    if (slot >= kCompositeSlotCount) return;
    if (slot == 7) {
        if (slots[7].modelId == kCostumeBodyHidesAll) SetVisibility(7, 0, 7, 0);
        // Component 0 has just become visible again, so a head costume still worn must hide it
        // once more.
        if (IsCostumeHead(slots[8].modelId)) SetVisibility(0, 1, 0, 1);
        return;
    }
    if (slot == 8) {
        if (IsCostumeHead(slots[8].modelId)) SetVisibility(1, 0, 1, 0);
        // The body costume still hides components 0 to 2, so showing component 0 for the removed
        // head is taken back.
        if (slots[7].modelId == kCostumeBodyHidesAll) SetVisibility(0, 7, 0, 7);
        return;
    }
    const CompositeSlot& s = slots[slot];
    if (!(s.flags & kCompositeSlotComposite)) {
        CICompositeBase::RemoveItem(slot);
        return;
    }
    const uint32_t c = CompositeComponentOfKind(KindOf(s.modelId));
    if (c >= kCompositeNoComponent) {
        LogPrintfA(LogProblem, "CICompositePlayer::RemoveItem(): Undefined component for composite item %u.", s.modelId);
        return;
    }
    ClearItem(c);
    // Components 1 and 2 are removed as a pair, whichever of them the item used.
    if (c == 2) ClearItem(1);
    if (c == 1) ClearItem(2);
    MarkDirty();
}

uint32_t CICompositePlayer::GetItemClassFlags(uint32_t slot) {
    if (slot >= kCompositeSlotCount) return CICompositeBase::GetItemClassFlags(slot);
    const CompositeSlot& s = slots[slot];
    if (!s.modelId && !s.flags) return 0;
    if (!(s.flags & kCompositeSlotComposite)) return CICompositeBase::GetItemClassFlags(slot);
    const uint32_t c = CompositeComponentOfKind(KindOf(s.modelId));
    if (c >= kCompositeNoComponent) {
        LogPrintfA(LogProblem, "CICompositePlayer::GetItemClassFlags(): Undefined component for composite item %u.",
                   s.modelId);
        return 0;
    }
    // itemOrder gives the item's place in the last combined list, and geometryFlags holds the
    // flags of that place. The answer therefore reflects the last Update; an item that is hidden
    // or has no geometry gives 0.
    return itemOrder[c] != 0xFF ? geometryFlags[itemOrder[c]] : 0;
}

// Without the creation flag, linked models are accepted unchecked; with it, only those that have
// graphics.
uint32_t CICompositePlayer::AcceptLinkedModel(HModel m) {
    return (creationFlags & kCpsPlayerLinkedGraphics) ? ModelHasGraphics(m) : 1;
}

uint32_t CICompositePlayer::Update() {
    // A texture change in any of components 0 to 2 repaints all three: 0x2 becomes 0x7.
    if (texturesChanged & 7) texturesChanged |= 7;
    CICompositeBase::Update();
    for (uint32_t i = 0; i < 8; ++i) {
        if (!(pending & (1u << i))) continue;
        uint32_t a = 0, b = 0;
        body[i].PollPending(&a);
        items[i].PollPending(&b);
        if (!a && !b) {
            pending &= ~(1u << i);
            geometryChanged |= uint16_t(1u << i);
            texturesChanged |= uint16_t(1u << i);
        }
    }
    if ((geometryChanged || texturesChanged) && model != HModel::None) {
        std::memset(itemOrder, 0xFF, sizeof itemOrder);
        // Eight components with at most one body and one item file each can never exceed 16
        // entries.
        FileId list[16];
        uint32_t n = 0;
        for (uint32_t i = 0; i < 8; ++i) {
            const bool bodyCounts = (bodyVisible & (1u << i)) && body[i].CompositeId();
            const bool itemCounts = (itemVisible & (1u << i)) && items[i].CompositeId();
            if (bodyCounts) {
                uint32_t overlay = 0;
                const FileId itemGeometry = itemCounts ? items[i].GetGeometry(&overlay) : 0;
                const FileId g = body[i].GetGeometry(nullptr);
                // An item with its own geometry replaces the body part under it, unless it is an
                // overlay, in which case both are listed. An item without geometry only repaints
                // the body part, which stays.
                if (!(itemCounts && itemGeometry && !overlay) && g) list[n++] = g;
                // The body is blitted before the item of the same component, so the item's texture
                // lands on top.
                if (texturesChanged & (1u << i)) body[i].Blit(model, profession, sex, i, sizeIndex);
            }
            if (itemCounts) {
                const FileId g = items[i].GetGeometry(nullptr);
                if (g) {
                    // Taken before the file is appended, so it is the index of the item's own
                    // entry, the one GetItemClassFlags looks up.
                    itemOrder[i] = uint8_t(n);
                    list[n++] = g;
                }
                if (texturesChanged & (1u << i)) items[i].Blit(model, profession, sex, i, sizeIndex);
            }
        }
        // A change of textures alone skips the combining, and the flags from the last combine stay
        // valid.
        if (n && geometryChanged) {
            ModelCombineFileIds(model, n, list, geometryFlags);
            for (uint32_t i = 0; i < n; ++i) geometryList[i] = list[i];
            geometryCount = n;
        }
        geometryChanged = texturesChanged = 0;
    }
    return pending == 0 ? 1 : 0;
}

// Paints the emblem into the model's own texture and loads the profession's first emblem composite
// into body component 7. Without an emblem list or an emblem texture, component 7 stays as it is.
void CICompositePlayer::SetEmblem(uint32_t teamColor, const GuildTabard* tabard) {
    uint32_t n = 0;
    const uint16_t* emblems = CompositeDataGetList(9, race, profession, &n);
    if (!emblems || !n) {
        LogPrintfA(LogProblem, "Composite: no emblems found for profession %u", profession);
        return;
    }
    HGrTexture target = HGrTexture::None, file = HGrTexture::None;
    if (model != HModel::None) ModelGetTexture(model, 2, &target, &file);
    // The lookup hands out two references. The file is not needed and is closed at once, while the
    // target is held until the emblem has been painted.
    CompositeCloseTexture(file);
    if (target == HGrTexture::None) {
        LogPrintfA(LogProblem, "Composite: emblem texture not found in model for profession %u", profession);
        return;
    }
    CompositeComposeEmblem(target, sizeIndex, teamColor, tabard);
    CompositeCloseTexture(target);
    if (teamColor) {
        const uint32_t c = ConstColorGetTeamColor(teamColor);
        // The colour is unpacked from bits 16, 8 and 0 upwards into fractions: 0xFF8000 becomes
        // 1.0, about 0.502 and 0.
        const float v[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                            float(c & 0xFF) / 255.0f, 0.0f};
        ModelSetProperty(model, 3, v);
    }
    const uint32_t before = body[7].CompositeId();
    uint32_t p = 0;
    body[7].Set(emblems[0], sex, sizeIndex, &p);
    if (p) pending |= 0x80;
    texturesChanged |= 0x80;
    // A new tabard or team colour on the same emblem composite needs only a repaint, not a new
    // combine.
    if (before != emblems[0]) geometryChanged |= 0x80;
    MarkDirty();
}

// Takes component 7 out of the next combine; the emblem texture already painted is not touched
// here.
void CICompositePlayer::ClearEmblem() {
    body[7].Clear();
    geometryChanged |= 0x80;
    texturesChanged |= 0x80;
    MarkDirty();
}

// Lists the composite items for copying to another character. Entries are packed from index 0 in
// the order of slots 4, 2, 6, 3 and 5, so an index in the output is not a slot number.
void CICompositePlayer::GetEquipment(CompositeEquipment* out) const {
    std::memset(out, 0, sizeof *out);
    out->appearance = appearance;
    for (uint32_t slot : {4u, 2u, 6u, 3u, 5u}) {
        const CompositeSlot& s = slots[slot];
        if (!s.modelId || !(s.flags & kCompositeSlotComposite)) continue;
        const uint32_t k = out->count++;
        out->compositeIds[k] = s.modelId;
        out->colors[k] = s.color;
        // 0 means undyed, so an item flagged as dyed but without a dye id is reported as 43
        // instead.
        out->dyes[k] = (s.flags & kCompositeSlotDyed) ? (s.dye ? s.dye : 43) : 0;
    }
}

// Finds the file that draws an item on its own: the stand-alone model if there is one, otherwise
// the worn geometry for the player's sex. Without a player, sex 0 is used. The other sex's file is
// not tried.
FileId CICompositePlayer::GetCompositeGeometry(uint32_t compositeId, const CICompositePlayer* player) {
    const CompositeRecord* r = CompositeGetRecord(compositeId);
    if (!r || (r->descriptor >> kCompositeKindShift) < kItemKindFirst) {
        LogPrintfA(LogProblem, "CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.",
                   compositeId);
        return 0;
    }
    FileId g = r->files[10];
    if (!g) g = (player && player->sex == 1) ? r->files[5] : r->files[0];
    if (!g)
        LogPrintfA(LogProblem, "CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a geometry file.",
                   compositeId);
    return g;
}

// Creates a model that shows an item off the character. An item with a stand-alone model uses it;
// any other is put together from its worn geometry on a skeleton, textured and dyed like a worn
// item. A failure is logged and returns an empty model.
HModel CICompositePlayer::CreateItemModel(const CICompositePlayer* player, uint32_t itemId, const Vector3& position) {
    const Vector3 origin{0.0f, 0.0f, 0.0f};
    const AgentItemInfo* info = AgentClientGetItemInfo(itemId);
    // An unknown item gives id 0, which has no record, so past the check below info is not null.
    const uint32_t id = info ? info->modelId : 0;
    const CompositeRecord* r = CompositeGetRecord(id);
    if (!r || (r->descriptor >> kCompositeKindShift) < kItemKindFirst) {
        LogPrintfA(LogProblem, "CICompositePlayer::CreateItemModel(): Composite id %u is not an item.", id);
        return ModelCreateAt(L"", origin);
    }
    if (r->files[10]) {
        wchar_t name[64];
        CompositeFileIdToName(r->files[10], name, 64);
        return ModelCreateAt(name, origin);
    }
    uint32_t s = player ? player->sex : 0;
    FileId g = r->files[s ? 5 : 0];
    if (!g) {
        // The sex is switched along with the file, because the skeleton, textures and regions
        // below must match the geometry.
        s = 1 - s;
        g = r->files[s ? 5 : 0];
    }
    if (!g) {
        LogPrintfA(LogProblem, "CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.", id);
        return ModelCreateAt(L"", origin);
    }
    const uint32_t prof = (r->descriptor >> kCompositeProfessionShift) & 0xF;
    const uint32_t chapter = prof <= 10 ? ConstCharGetProfessionChapter(prof) : 0;
    // The race is the one numbered below the profession's chapter: chapter 3 gives race 2, chapter
    // 0 gives race 0.
    const FileId skeleton = CompositeGetSkeleton(0, chapter ? chapter - 1 : 0, s, prof);
    if (!skeleton) {
        LogPrintfA(LogProblem, "Composite: Failed to find skeleton for composite item %u", id);
        return ModelCreateAt(L"", origin);
    }
    HModel m = CompositeCreatePlayerModel(skeleton, 1, position, 1);
    ModelCombineFileIds(m, 1, &g, nullptr);
    CICompositeComponent temp;
    temp.Set(id, s, 1, nullptr);
    if (!ConstItemColorIsDefault(info->color, info->flags)) {
        ConstColorAdjust a{};
        ConstItemColorGet(info->color, info->flags, info->dye, &a);
        temp.SetDyeColor(a);
    }
    // Blitting copies the textures into the model, so temp may release its own on return.
    temp.Blit(m, prof, s, CompositeComponentOfKind(KindOf(id)), 1);
    return m;
}
