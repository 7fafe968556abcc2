// CpsBase: equipment slots, costume overrides, linked item models and the composite lists.
#include "Engine/Composite/CpsBase.h"

#include "Base/rtl/Log.h"
#include "Const/ConstEffect.h"
#include "Const/ConstItem.h"
#include "Engine/Composite/CpsCache.h"
#include "Engine/Composite/CpsTest.h"
#include "Engine/Gr/GrTex.h"

#include <algorithm>
#include <vector>

namespace {

// Tracks which item fills each equipment slot, which costume file overrides it and which slot's
// model hangs at each link position. SetSlotItem stores the new record and goes through RemoveItem
// and ApplySlot to SetLinkSlot, which marks link positions dirty and queues the composite. The
// linked models change later, when CompositeUpdate calls Update and RebuildLink replaces each
// dirty one. Slots 7 and 8 hold costumes: a change there runs SetSlotItem again for the slots they
// cover. The live and waiting lists hold plain pointers, which the destructor takes out.
constexpr uint32_t kLinkKeys[kCompositeLinkCount] = {0x0932B878u, 0x5F19EA9Bu, 0x00009A20u, 0x002AE38Fu};
constexpr uint32_t kOverrideFlags = kCompositeSlotDyed | kCompositeSlotComposite | kCompositeSlotOverride;
// GetSlot returns a reference to this for a bad slot, so it has to outlive the call.
const CompositeSlot kEmptySlot = {};

// Live composites in creation order, and the composites waiting for an update.
std::vector<CICompositeBase*>& Live() {
    static std::vector<CICompositeBase*> list;
    return list;
}
std::vector<CICompositeBase*>& Waiting() {
    static std::vector<CICompositeBase*> list;
    return list;
}

void Unlink(std::vector<CICompositeBase*>& list, CICompositeBase* c) {
    // Keeps the order of the others and does nothing when the composite is not in the list.
    list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

void Close(HModel& m) {
    if (m != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(m));
    // Resetting the handle makes a second Close on the same variable harmless.
    m = HModel::None;
}

// Gives a handle of its own, which the receiver has to close; None stays None.
HModel Ref(HModel m) {
    return m == HModel::None ? m
                             : HModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(m))));
}

// The item's definition block as a slot record; zero for item 0 or an unknown item (logged).
CompositeSlot ItemRecord(uint32_t itemId) {
    CompositeSlot r{};
    if (!itemId) return r;
    const AgentItemInfo* info = AgentClientGetItemInfo(itemId);
    if (!info) {
        LogPrintfA(LogProblem, "Composite: item %u is not defined; the slot shows nothing.", itemId);
        return r;
    }
    r.modelId = info->modelId;
    r.itemType = info->itemType;
    r.dye = info->dye;
    r.color = info->color;
    r.extra = info->extra;
    r.flags = info->flags;
    return r;
}

bool SlotOk(uint32_t slot, const char* what) {
    if (slot < kCompositeSlotCount) return true;
    LogPrintfA(LogProblem, "Composite: %s: equipment slot %u is out of range.", what, slot);
    return false;
}

// Copies colour and dye only; the model, type and flags of the target stay.
void TakeColour(CompositeSlot* to, const CompositeSlot& from) {
    to->dye = from.dye;
    to->color = from.color;
}

} // namespace

uint32_t CompositeLinkKey(uint32_t position) {
    return position < kCompositeLinkCount ? kLinkKeys[position] : 0;
}

// Gives the link position an item type occupies. Type 32 takes positions 0 and 1 together, so
// kCompositeLinkBoth has to be resolved before the result is used as an index.
uint32_t CompositeLinkPositionOfType(uint32_t itemType) {
    switch (itemType) {
    case 1:
    case 2:
    case 6:
    case 22:
    case 26:
    case 27:
    case 28:
    case 36:
    case 42:
        return 1;
    case 5:
    case 12:
    case 15:
    case 35:
        return 0;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return kCompositeLinkBoth;
    default:
        return kCompositeLinkNone;
    }
}

CICompositeBase::CICompositeBase() : CRefObject(0) {
    // Zero would name slot 0, so unassigned positions need the explicit no-slot value.
    for (uint8_t& s : linkSlot) s = uint8_t(kCompositeNoSlot);
    Live().push_back(this);
}

CICompositeBase::~CICompositeBase() {
    for (uint32_t p = 0; p < kCompositeLinkCount; ++p) Close(linkModels[p]);
    Close(model);
    Unlink(Live(), this);
    // Tested after this composite has left the list, so the last one to go clears the shared
    // cache.
    if (Live().empty()) CompositeCacheClear();
    Unlink(Waiting(), this);
}

uint32_t CICompositeBase::LinkPositionOfSlot(uint32_t slot) const {
    const uint32_t p = CompositeLinkPositionOfType(slots[slot].itemType);
    // An item on both positions is looked up by the first. No link passes through unchanged, which
    // is why callers compare the result with kCompositeLinkCount.
    return p == kCompositeLinkBoth ? 0 : p;
}

uint32_t CICompositeBase::GetItemClassFlags(uint32_t slot) {
    if (!SlotOk(slot, "GetItemClassFlags")) return 0;
    const uint32_t p = LinkPositionOfSlot(slot);
    // Two slots can hold items for the same position and the last one applied gets it, so the
    // position must still belong to this slot.
    if (p >= kCompositeLinkCount || linkSlot[p] != slot || linkModels[p] == HModel::None) return 0;
    return ModelGetFileFlags(linkModels[p]);
}

void CICompositeBase::ApplySlot(uint32_t slot) {
    const uint32_t p = CompositeLinkPositionOfType(slots[slot].itemType);
    if (p != kCompositeLinkNone) SetLinkSlot(p, slot);
}

// Marks only the positions that already show this slot, without reassigning them; the composite is
// queued even if there are none.
void CICompositeBase::RefreshSlot(uint32_t slot) {
    for (uint32_t p = 0; p < kCompositeLinkCount; ++p)
        if (linkSlot[p] == slot) linkDirty |= 1u << p;
    MarkDirty();
}

// Has to run while the slot still holds the old record, because the position to clear comes from
// that record's item type.
void CICompositeBase::RemoveItem(uint32_t slot) {
    const uint32_t p = CompositeLinkPositionOfType(slots[slot].itemType);
    if (p != kCompositeLinkNone) SetLinkSlot(p, kCompositeNoSlot);
}

uint32_t CICompositeBase::AcceptLinkedModel(HModel) {
    return 1;
}
uint32_t CICompositeBase::GetProfession() {
    return kCompositeNoProfession;
}

uint32_t CICompositeBase::SetSlotItem(uint32_t slot, uint32_t itemId, uint32_t dyeWord) {
    if (!SlotOk(slot, "SetSlotItem")) return 0;
    // Comes first because it writes overrides[slot], which the code below reads.
    const uint32_t costumeChanged = CostumeUpdate(itemId, slot);
    const uint32_t reapplies = costumeChanged && (slot == 7 || slot == 8);
    // With an override the slot can show a model although its item id is 0, so both are tested.
    const bool held = itemIds[slot] != 0 || slots[slot].modelId != 0;
    if (itemId == 0 && overrides[slot] == 0) {
        if (!held && !costumeChanged) return 0;
        if (held) RemoveItem(slot);
        slots[slot] = {};
        itemIds[slot] = 0;
        // Runs after the slot is emptied, so the covered slots find no costume and return to their
        // own items.
        if (costumeChanged) CostumeApply(slot);
        return reapplies;
    }
    CompositeSlot r = ItemRecord(itemId);
    if (overrides[slot]) {
        r.modelId = overrides[slot];
        r.flags |= kOverrideFlags;
        // Pieces covered by a costume take its colour: slot 4 from slot 8, the lower ones from
        // slot 7, and dyeWord is ignored for them. An overridden slot above 6 uses dyeWord.
        if (slot == 4)
            TakeColour(&r, slots[8]);
        else if (slot <= 6)
            TakeColour(&r, slots[7]);
        else if (dyeWord)
            r.color = uint16_t(dyeWord);
    } else if (dyeWord) {
        r.color = uint16_t(dyeWord);
        r.flags |= kCompositeSlotDyed;
    }
    const bool changed = ((r.flags ^ slots[slot].flags) & kCompositeSlotDyed) || r.color != slots[slot].color;
    // The same item with the same colour does nothing; with a new colour the record is replaced
    // and its links are redrawn, without taking the item off.
    if (itemId == itemIds[slot] && !costumeChanged) {
        if (!changed) return 0;
        slots[slot] = r;
        RefreshSlot(slot);
        return 0;
    }
    // The order matters: RemoveItem reads the old record, ApplySlot reads the new one, and
    // CostumeApply needs the new costume stored in itemIds and slots.
    if (held) RemoveItem(slot);
    itemIds[slot] = itemId;
    slots[slot] = r;
    ApplySlot(slot);
    if (costumeChanged) CostumeApply(slot);
    return reapplies;
}

uint32_t CICompositeBase::CostumeUpdate(uint32_t itemId, uint32_t slot) {
    const uint32_t profession = GetProfession();
    // Only professions 1 to 10 have costume files; the lookups below use profession - 1, so 1 to
    // 10 become 0 to 9.
    if (profession == 0 || profession > 10) return 0;
    uint32_t value = 0;
    if (slot == 7 || slot == 8) {
        value = itemId ? ItemRecord(itemId).modelId : 0;
    } else if (slot == 2 || slot == 3 || slot == 5 || slot == 6) {
        if (itemIds[7]) {
            const uint32_t body = ConstCostumeFindSet(slots[7].modelId, 0);
            // Maps the slot to its part in the costume set: slot 5 is part 0, slot 3 part 1, slot
            // 6 part 2 and slot 2 part 3.
            const uint32_t part = slot == 2 ? 3 : slot == 3 ? 1 : slot == 5 ? 0 : 2;
            if (body) value = ConstCostumeGetSetFile(body, part, profession - 1);
        }
    } else if (slot == 4) {
        if (itemIds[8]) {
            const uint32_t head = ConstCostumeFindPiece(slots[8].modelId, 0);
            if (head) value = ConstCostumeGetPieceFile(head, profession - 1);
        }
    }
    // A nonzero override counts as changed even when it equals the stored one, so an overridden
    // slot is applied again in full and takes up a new costume colour. Stored 500 and value 500
    // give 1; 0 and 0 give 0.
    const uint32_t changed = value != overrides[slot] || value != 0;
    overrides[slot] = value;
    return changed;
}

// The nested SetSlotItem calls reach only slots 2 to 6, for which this function does nothing, so
// the recursion ends after one level. They pass no dye word, so a slot without an override gets
// its item's own colour.
void CICompositeBase::CostumeApply(uint32_t slot) {
    if (slot == 8) {
        SetSlotItem(4, itemIds[4], 0);
    } else if (slot == 7) {
        for (uint32_t s : {5u, 3u, 6u, 2u}) SetSlotItem(s, itemIds[s], 0);
    }
}

uint32_t CICompositeBase::GetSlotItem(uint32_t slot) const {
    return slot < kCompositeSlotCount ? itemIds[slot] : 0;
}
const CompositeSlot& CICompositeBase::GetSlot(uint32_t slot) const {
    return slot < kCompositeSlotCount ? slots[slot] : kEmptySlot;
}
uint32_t CICompositeBase::GetOverride(uint32_t slot) const {
    return slot < kCompositeSlotCount ? overrides[slot] : 0;
}

HModel CICompositeBase::GetModel() const {
    return Ref(model);
}

HModel CICompositeBase::GetLinkedModel(uint32_t slot) const {
    // The item id may be 0 while an override supplies the model, so a slot is empty only when both
    // are 0.
    if (slot >= kCompositeSlotCount || (itemIds[slot] == 0 && slots[slot].modelId == 0)) return HModel::None;
    const uint32_t p = LinkPositionOfSlot(slot);
    if (p >= kCompositeLinkCount || linkSlot[p] != slot) return HModel::None;
    return Ref(linkModels[p]);
}

void CICompositeBase::SetLinkSlot(uint32_t position, uint32_t slot) {
    if (position == kCompositeLinkBoth) {
        SetLinkSlot(0, slot);
        SetLinkSlot(1, slot);
        return;
    }
    if (position >= kCompositeLinkCount) return;
    // A slot out of range, kCompositeNoSlot included, leaves the position unassigned; it is still
    // marked dirty so that the old model is removed.
    linkSlot[position] = uint8_t(slot < kCompositeSlotCount ? slot : kCompositeNoSlot);
    linkDirty |= 1u << position;
    MarkDirty();
}

void CICompositeBase::SetGeometryFromAgent(AgentId agent) {
    const uint32_t* look = AgentClientGetAppearanceRecord(agent);
    if (!look || !(look[4] & 4) || model == HModel::None) return;
    FileId ids[8];
    const uint32_t count = CompositeEnumGeometry(agent, ids);
    if (count) ModelCombineFileIds(model, count, ids, nullptr);
}

// Removing before adding keeps one entry per composite and moves it to the back of the queue.
void CICompositeBase::MarkDirty() {
    Unlink(Waiting(), this);
    Waiting().push_back(this);
}

void CICompositeBase::RebuildLink(uint32_t p) {
    if (linkModels[p] != HModel::None) {
        // Detached while the handle is still open, and before the checks below, so a slot that now
        // shows nothing leaves the position bare.
        if (model != HModel::None) ModelDetach(model, kLinkKeys[p], linkModels[p]);
        Close(linkModels[p]);
    }
    const uint32_t slot = linkSlot[p];
    if (slot >= kCompositeSlotCount || model == HModel::None) return;
    const CompositeSlot& s = slots[slot];
    // Only ids that can name a file go on: 0, ids with the top bit set and ids from kFileIdLargest
    // up are left out.
    if (s.modelId == 0 || s.modelId >= 0x80000000u || s.modelId >= kFileIdLargest) return;
    wchar_t name[kFilePackedNameSize];
    FileIdToName(s.modelId, name);
    if (!FileExistsName(HArchive::None, name)) return;
    HModel item = ModelCreate(name, Vector3{0, 0, 0}, 2, nullptr);
    // The new model belongs to this function until it is stored in linkModels, so a refused one is
    // closed here.
    if (!AcceptLinkedModel(item)) {
        Close(item);
        return;
    }
    float scale = ModelGetDefaultScale(model);
    if (scale == 1.0f) {
        float top = 0, bottom = 0;
        ModelGetBounds(model, 0, nullptr, &top, &bottom);
        const float h = ModelGetScale(model) * (top - bottom);
        // Heights from 48 to 96 keep scale 1.0. Outside that range the limits always apply: height
        // 36 gives 0.5, raised to 0.8, and height 108 gives 1.5, cut to 1.2.
        if (h < 48.0f || h > 96.0f) scale = std::min(1.2f, std::max(0.8f, h / 72.0f));
    }
    ModelSetScale(item, scale);
    ModelAttach(model, kLinkKeys[p], item, 0);
    if (!ConstItemColorIsDefault(s.color, s.flags)) {
        HGrTexture t = HGrTexture::None, f = HGrTexture::None;
        ModelGetTexture(item, 1, &t, &f);
        if (t == HGrTexture::None) {
            LogPrintfA(LogProblem,
                       "Linked item specifies a custom color but uses a model file %xthat does not define an armor "
                       "texture.",
                       s.modelId);
        } else {
            // With a second texture f, a duplicate is recoloured so that f keeps its own pixels
            // for the blit below. Without it, c is t itself, which is why c is closed only in the
            // f branch.
            HGrTexture c = f != HGrTexture::None ? GrTextureDuplicate(f) : t;
            ConstColorAdjust a;
            ConstItemColorGet(s.color, s.flags, s.dye, &a);
            GrTextureAdjustColor(c, a.brightness, a.contrast, a.hue, a.saturation, a.value);
            if (f != HGrTexture::None) {
                GrTextureBlt(c, {0, 0}, f, 4);
                GrTextureBlt(t, {0, 0}, c, 3);
                GrTextureClose(c);
            }
            // The reference handed out shares the model's pixels only until it is changed: the
            // coloured texture goes back to the item's model.
            ModelSetTexture(item, 1, t);
            GrTextureClose(t);
        }
        if (f != HGrTexture::None) GrTextureClose(f);
    }
    // Ownership passes to linkModels; the next rebuild or the destructor closes it.
    linkModels[p] = item;
}

uint32_t CICompositeBase::Update() {
    uint32_t mask = linkDirty;
    linkDirty = 0;
    // Bit p stands for link position p, and the loop stops once no higher bit is left: mask 5
    // rebuilds positions 0 and 2. The return value 1 tells CompositeUpdate to take the composite
    // off the queue.
    for (uint32_t p = 0; mask; ++p, mask >>= 1)
        if (mask & 1) RebuildLink(p);
    return 1;
}

// Reads the item's definition again for every slot that holds it, with the same override and
// colour rules as SetSlotItem. Slots keep their link positions and are only marked for a rebuild.
void CICompositeBase::Redefine(uint32_t itemId) {
    for (uint32_t i = 0; i < kCompositeSlotCount; ++i) {
        if (itemIds[i] != itemId) continue;
        CompositeSlot r = ItemRecord(itemId);
        if (overrides[i]) {
            r.modelId = overrides[i];
            r.flags |= kOverrideFlags;
            if (i == 4)
                TakeColour(&r, slots[8]);
            else if (i <= 6)
                TakeColour(&r, slots[7]);
        }
        slots[i] = r;
        // The covered slots hold copies of the costume's colour, so a redefined costume has to
        // hand them the new one: slot 8 to slot 4, slot 7 to slots 2, 3, 5 and 6.
        if (overrides[i] && i == 8) {
            TakeColour(&slots[4], r);
            RefreshSlot(4);
        } else if (overrides[i] && i == 7) {
            for (uint32_t s : {5u, 3u, 6u, 2u}) {
                TakeColour(&slots[s], r);
                RefreshSlot(s);
            }
        }
        RefreshSlot(i);
    }
}

void CompositeItemRedefined(uint32_t itemId) {
    // Empty slots hold item id 0 and would all match.
    if (!itemId) return;
    const std::vector<CICompositeBase*> live = Live();
    for (CICompositeBase* c : live) c->Redefine(itemId);
}

void CompositeUpdate() {
    // Walks a copy because updates change the queue. A composite destroyed meanwhile has left
    // Waiting() through its destructor, so the search below skips its stale pointer without
    // following it.
    const std::vector<CICompositeBase*> queued = Waiting();
    for (CICompositeBase* c : queued) {
        std::vector<CICompositeBase*>& w = Waiting();
        if (std::find(w.begin(), w.end(), c) == w.end()) continue;
        // An Update that returns 0 leaves the composite queued for the next call.
        if (c->Update()) Unlink(Waiting(), c);
    }
}

uint32_t CompositeLiveCount() {
    return uint32_t(Live().size());
}
uint32_t CompositeWaitingCount() {
    return uint32_t(Waiting().size());
}
