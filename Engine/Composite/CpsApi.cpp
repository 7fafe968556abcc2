// CpsApi: handles, the current player and the composites' entry points.
#include "Engine/Composite/CpsApi.h"

#include "Base/rtl/Log.h"
#include "Engine/Composite/CpsCache.h"
#include "Engine/Composite/CpsData.h"
#include "Engine/Composite/CpsMonster.h"
#include "Engine/Composite/CpsTex.h"
#include "Engine/Gr/GrTex.h"

#include <cstring>

namespace {

// Turns composite handles into objects and forwards calls to them, next to lookups in the
// composite data and loads of UI textures. AnyOf and PlayerOf check the tag in a handle's record
// before its object is used, and their callers do nothing or return an empty result when they
// yield null. One player composite can be made current; s_current then holds its own reference,
// and the calls that pass true to PlayerOf use it for a null handle. The create functions build
// the object first and then wrap it in a handle whose tag decides which calls accept it.
constexpr uint32_t kItemKindFirst = 14;
constexpr uint32_t kItemComposite = 0x4;
// Added to the item flags when SetItem gets a dye and by the UI texture loads that are not given
// an item id.
constexpr uint32_t kItemDyed = 0x20000000;

// Counted reference, replaced only in CompositeSetCurrentPlayer; null when there is no current
// player.
CICompositePlayer* s_current = nullptr;

// A handle's value is the address of its record, so the handle must still be open when its tag is
// read.
HandleRecord* Rec(uintptr_t h) { return reinterpret_cast<HandleRecord*>(h); }

// The composite of a handle of either kind; null (logged) for a handle that is not a composite.
CICompositeBase* AnyOf(uintptr_t h, const char* what) {
    if (!h) return nullptr;
    const uint32_t tag = Rec(h)->tag;
    if (tag != HandleTagComposite && tag != HandleTagCompositePlayer) {
        LogPrintfA(LogProblem, "%s: the handle is not a composite.", what);
        return nullptr;
    }
    // Passing on the tag just read lets one path serve both handle kinds.
    return static_cast<CICompositeBase*>(HandleGetObject(Rec(h), tag));
}

// The player composite of a handle, or the current player for null where allowed.
CICompositePlayer* PlayerOf(HCompositePlayer h, bool current, const char* what) {
    // A null handle is not logged. The result can be null even with current set, so every caller
    // has to test it.
    if (h == HCompositePlayer::None) return current ? s_current : nullptr;
    if (Rec(uintptr_t(h))->tag != HandleTagCompositePlayer) {
        LogPrintfA(LogProblem, "%s: the handle is not a player composite; the call is refused.", what);
        return nullptr;
    }
    return static_cast<CICompositePlayer*>(HandleGetObject(Rec(uintptr_t(h)), HandleTagCompositePlayer));
}

// Gives no log line. The slot calls below test it first, so a bad slot ends the call before the
// handle is looked at.
bool SlotOk(uint32_t slot) { return slot < kCompositeSlotCount; }

} // namespace

CICompositePlayer* CompositeCurrentPlayer() { return s_current; }

void CompositeInit() {
    CompositeDataLoad(kCompositeDataFileId);
}

void CompositeShutdown() {
    // Goes before the cache is cleared, so a composite kept alive only by this reference is
    // already gone by then.
    CompositeSetCurrentPlayer(HCompositePlayer::None);
    CompositeCacheClear();
}

const uint16_t* CompositeGetList(uint32_t list, uint32_t race, uint32_t profession, uint32_t* count) {
    uint32_t n = 0;
    // The count goes through a local because the caller may pass null for it; it stays 0 unless
    // the lookup sets it.
    const uint16_t* ids = CompositeDataGetList(list, race, profession, &n);
    if (count) *count = n;
    return ids;
}

uint32_t CompositeGetKind(uint32_t compositeId) { return CompositeRecordKind(compositeId); }

uint32_t CompositeIsItem(uint32_t compositeId) {
    const uint32_t kind = CompositeRecordKind(compositeId);
    // The upper bound excludes kCompositeKindNone, which would otherwise pass as an item because
    // it lies above the first item kind. Kind 13 gives 0.
    return kind >= kItemKindFirst && kind < kCompositeKindNone ? 1 : 0;
}

uint32_t CompositeMatches(uint32_t compositeId, uint32_t profession, uint32_t kind) {
    const CompositeRecord* r = CompositeGetRecord(compositeId);
    if (!r) return 0;
    // The profession is a four-bit field and needs the mask; the kind takes all bits from its
    // shift upwards, so the shift alone isolates it.
    return ((r->descriptor >> kCompositeProfessionShift) & 0xF) == profession &&
                   (r->descriptor >> kCompositeKindShift) == kind
               ? 1
               : 0;
}

void CompositeCollectRecordFiles(const CompositeRecord* record, uint32_t lowResolution, Array<uint32_t>* files) {
    // Development-only records add no files, whichever collector asks.
    if (!record || !files || (record->descriptor & kCompositeDevOnly)) return;
    for (uint32_t slot = 0; slot < kCompositeFileSlots; ++slot) {
        const uint32_t id = record->files[slot];
        if (!id) continue;
        // The low-resolution variant of a texture is taken to be the next file id: texture file
        // 500 is added as 501, while a file in a slot that is not a texture keeps its id.
        files->Add(lowResolution && CompositeFileSlotIsTexture(slot) ? id + 1 : id);
    }
}

void CompositeCollectAllFiles(Array<uint32_t>* files) {
    uint32_t count = 0;
    const CompositeRecord* records = CompositeGetRecords(&count);
    // Starts at 1 because id 0 stands for no composite, and always asks for the low-resolution
    // textures.
    for (uint32_t id = 1; id < count; ++id) CompositeCollectRecordFiles(&records[id], 1, files);
}

void CompositeCollectFiles(uint32_t count, const uint32_t* ids, Array<uint32_t>* files) {
    // A null id array is accepted only together with a count of 0.
    if (!files || (count && !ids)) return;
    for (uint32_t i = 0; i < count; ++i) {
        // A non-item id is only reported; its files are still collected below at full resolution.
        // An id without a record adds nothing.
        if (CompositeRecordKind(ids[i]) < kItemKindFirst)
            LogPrintfA(LogInfo, "Non-item composite %u requested for manifest", ids[i]);
        CompositeCollectRecordFiles(CompositeGetRecord(ids[i]), 0, files);
    }
}

HCompositePlayer CompositePlayerCreate(uint32_t creationFlags, uint32_t sizeIndex, uint32_t appearance,
                                       const Vector3& position, HModel* outModel, float* outScale) {
    auto* p = new CICompositePlayer(creationFlags, sizeIndex, appearance, position, outModel, outScale);
    return HCompositePlayer(uintptr_t(HandleCreate(p, "HCompositePlayer", HandleTagCompositePlayer)));
}

void CompositePlayerSetVisibility(HCompositePlayer h, uint32_t showBody, uint32_t hideBody, uint32_t showItem,
                                  uint32_t hideItem) {
    // Only the low 16 bits of each mask are passed on. A null handle does nothing here, as the
    // current player is not used in its place.
    if (CICompositePlayer* p = PlayerOf(h, false, "CompositePlayerSetVisibility"))
        p->SetVisibility(showBody & 0xFFFF, hideBody & 0xFFFF, showItem & 0xFFFF, hideItem & 0xFFFF);
}

void CompositeSetCurrentPlayer(HCompositePlayer h) {
    CICompositePlayer* p = h == HCompositePlayer::None ? nullptr : PlayerOf(h, false, "CompositeSetCurrentPlayer");
    // A refused handle leaves the current player as it was; only a null handle clears it.
    if (h != HCompositePlayer::None && !p) return;
    // The new reference is taken before the old one is released, so setting the same player again
    // cannot drop its last reference.
    if (p) p->AddRef();
    CICompositePlayer* old = s_current;
    // Stored before the release below, so code run by the old player's destruction already finds
    // the new current player.
    s_current = p;
    if (old) old->Release();
}

uint32_t CompositePlayerSetAppearance(HCompositePlayer h, uint32_t appearance, float* outScale) {
    CICompositePlayer* p = PlayerOf(h, true, "CompositePlayerSetAppearance");
    return p ? p->SetAppearance(appearance, outScale) : 0;
}

void CompositePlayerSetItem(HCompositePlayer h, uint32_t compositeId, uint32_t color, uint32_t dye) {
    // Id 0 does not empty a slot; CompositePlayerClearItems is the call that removes items.
    if (!compositeId) return;
    if (CICompositePlayer* p = PlayerOf(h, true, "CompositePlayerSetItem"))
        p->SetItem(compositeId, color, dye ? kItemDyed : 0, dye);
}

void CompositePlayerClearItems(HCompositePlayer h) {
    if (CICompositePlayer* p = PlayerOf(h, true, "CompositePlayerClearItems")) p->ClearItems();
}

void CompositePlayerClearEmblem(HCompositePlayer h) {
    if (CICompositePlayer* p = PlayerOf(h, false, "CompositePlayerClearEmblem")) p->ClearEmblem();
}

void CompositePlayerSetTeamEmblem(HCompositePlayer h, uint32_t teamColor) {
    if (!teamColor) return;
    if (CICompositePlayer* p = PlayerOf(h, false, "CompositePlayerSetTeamEmblem")) p->SetEmblem(teamColor, nullptr);
}

void CompositePlayerSetEmblem(HCompositePlayer h, const GuildTabard* tabard, uint32_t teamColor) {
    // Either a tabard or a team colour is enough; with neither, the present emblem stays.
    if (!tabard && !teamColor) return;
    if (CICompositePlayer* p = PlayerOf(h, false, "CompositePlayerSetEmblem")) p->SetEmblem(teamColor, tabard);
}

uint32_t CompositeGetEquipment(HCompositePlayer h, CompositeEquipment* out) {
    if (!out) return 0;
    // Cleared before the handle is checked, so a call that returns 0 leaves zeroes and not old
    // data.
    std::memset(out, 0, sizeof *out);
    CICompositePlayer* p = PlayerOf(h, true, "CompositeGetEquipment");
    if (!p) return 0;
    p->GetEquipment(out);
    return 1;
}

FileId CompositeGetItemGeometry(uint32_t compositeId) {
    return compositeId ? CICompositePlayer::GetCompositeGeometry(compositeId, s_current) : 0;
}

HModel CompositeCreateItemModel(uint32_t itemId, const Vector3& position) {
    if (!itemId) return HModel::None;
    const AgentItemInfo* info = AgentClientGetItemInfo(itemId);
    // Only items with the composite bit get a model here: flags 0x20000004 pass, 0x20000000 do
    // not.
    if (!info || !(info->flags & kItemComposite)) return HModel::None;
    return CICompositePlayer::CreateItemModel(s_current, itemId, position);
}

HComposite CompositeCreate(AgentId agent, uint32_t identity, const Vector3& position, HModel* outModel,
                           float* outScale) {
    auto* m = new CICompositeMonster(agent, identity, position, outModel, outScale);
    return HComposite(uintptr_t(HandleCreate(m, "HComposite", HandleTagComposite)));
}

HComposite CompositeCreateFromFiles(FileId modelFile, FileId geometryFile, const Vector3& position,
                                    HModel* outModel, float* outScale) {
    // The Files wrapper selects the constructor that takes file ids in place of an agent and
    // identity.
    auto* m = new CICompositeMonster(CICompositeMonster::Files{modelFile, geometryFile}, position, outModel, outScale);
    return HComposite(uintptr_t(HandleCreate(m, "HComposite", HandleTagComposite)));
}

HComposite CompositeCreateFromParts(uint32_t partList, uint32_t secondPartList, const Vector3& position,
                                    HModel* outModel, float* outScale) {
    // Both outputs are set before anything can fail. The parts constructor takes no scale, so 1.0
    // is also the result on success.
    if (outModel) *outModel = HModel::None;
    if (outScale) *outScale = 1.0f;
    CICompositeMonster::Parts parts{};
    // Each word is split low half first: partList 0x00120034 gives id 0x34, then 0x12.
    const uint32_t ids[CICompositeMonster::kPartIds] = {partList & 0xFFFF, partList >> 16, secondPartList & 0xFFFF,
                                                         secondPartList >> 16};
    for (uint32_t id : ids) {
        if (!id) continue;
        if (!CompositeGetRecord(id)) {
            LogPrintfA(LogProblem, "Composite: part %u of a part list is not defined; skipped.", id);
            continue;
        }
        // Skipped ids leave no gap and the order is kept, which matters because the first skeleton
        // part gives the model.
        parts.ids[parts.count++] = id;
    }
    // Tested before the object is made, so a refusal has nothing to free.
    if (!CICompositeMonster::HasSkeleton(parts)) {
        LogPrintfA(LogProblem, "Composite: part lists %08X %08X name no skeleton; nothing is made.", partList,
                   secondPartList);
        return HComposite::None;
    }
    auto* m = new CICompositeMonster(parts, position, outModel);
    return HComposite(uintptr_t(HandleCreate(m, "HComposite", HandleTagComposite)));
}

// Only the type changes. The record keeps its player tag, which AnyOf accepts, and the caller
// still has one reference to close, not two.
HComposite CompositeOfPlayer(HCompositePlayer h) { return HComposite(uintptr_t(h)); }

HModel CompositeGetModel(HComposite h) {
    CICompositeBase* c = AnyOf(uintptr_t(h), "CompositeGetModel");
    return c ? c->GetModel() : HModel::None;
}

void CompositeSetGeometryFromAgent(HComposite h, AgentId agent) {
    if (CICompositeBase* c = AnyOf(uintptr_t(h), "CompositeSetGeometryFromAgent")) c->SetGeometryFromAgent(agent);
}

uint32_t CompositeGetSlotItem(HComposite h, uint32_t slot) {
    CICompositeBase* c = SlotOk(slot) ? AnyOf(uintptr_t(h), "CompositeGetSlotItem") : nullptr;
    return c ? c->GetSlotItem(slot) : 0;
}

void CompositeSetSlotItem(HComposite h, uint32_t slot, uint32_t itemId, uint32_t dyeWord) {
    if (!SlotOk(slot)) return;
    if (CICompositeBase* c = AnyOf(uintptr_t(h), "CompositeSetSlotItem")) c->SetSlotItem(slot, itemId, dyeWord);
}

HModel CompositeGetLinkedModel(HComposite h, uint32_t slot) {
    CICompositeBase* c = SlotOk(slot) ? AnyOf(uintptr_t(h), "CompositeGetLinkedModel") : nullptr;
    return c ? c->GetLinkedModel(slot) : HModel::None;
}

uint32_t CompositeGetItemClassFlags(HComposite h, uint32_t slot) {
    CICompositeBase* c = SlotOk(slot) ? AnyOf(uintptr_t(h), "CompositeGetItemClassFlags") : nullptr;
    return c ? c->GetItemClassFlags(slot) : 0;
}

HGrTexture CompositeCreateEmblemTexture(uint32_t sizeIndex) {
    return CompositeCreateBlitTexture(2, sizeIndex, kGrTexModifiable);
}

HGrTexture CompositeLoadUiTexture(FileId modelFile) {
    return LoadUiTexture(modelFile, kItemDyed, 0, 0);
}

HGrTexture CompositeLoadItemUiTexture(uint32_t itemId) {
    const AgentItemInfo* info = itemId ? AgentClientGetItemInfo(itemId) : nullptr;
    // Item 0 and an undefined item share this path, so the caller gets a texture in both cases.
    if (!info) return LoadUiTexture(0, kItemComposite, 0, 0); // logged; the white texture
    return LoadUiTexture(info->modelId, info->flags, info->color, info->dye);
}

HGrTexture CompositeLoadUiTextureFlags(uint32_t id, uint32_t itemFlags) {
    // The dyed bit is forced on while colour and dye stay 0; CompositeLoadUiTextureColored does
    // the same with the caller's colour and dye.
    return LoadUiTexture(id, itemFlags | kItemDyed, 0, 0);
}

HGrTexture CompositeLoadUiTextureColored(uint32_t id, uint32_t itemFlags, uint32_t color, uint32_t dye) {
    return LoadUiTexture(id, itemFlags | kItemDyed, color, dye);
}
