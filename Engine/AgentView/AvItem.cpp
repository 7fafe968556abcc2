// AvItem: the item view (see AvItem.h).
#include "Engine/AgentView/AvItem.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Const/ConstItem.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvTrigger.h"
#include "Engine/AgentView/AvUtil.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrApi.h"

#include <algorithm>
#include <cmath>

namespace {

// Runs the life of an item view from landing to pick-up. The constructor builds the model and
// looks for the agent's id among the announced drops: an unannounced item settles at once, an
// announced one stays undrawn until Appear is called. Settling adds the marker and plays the
// landing sound, after the drop animation if there is one. A pick-up records item and picker and
// freezes the view, which stays until AvItemCompletePickUps removes it. Views and module functions
// share the two lists in ItemState, and AvItemBindModule publishes the entry points to the other
// modules.
struct PickUp {
    AgentId item;
    AgentId picker;
};

// Both lists hold agent ids rather than view pointers, so an entry may exist before its view does
// or outlast it without dangling.
struct ItemState {
    Array<AgentId> dropped;
    Array<PickUp> pickUps;
};

// The lists are constructed on first use, so they do not depend on the order of static
// initialisation.
ItemState& S() {
    static ItemState s;
    return s;
}

struct SoundRow {
    uint8_t type;
    FileId drop, pickUp;
};
// Each type has one row at most, so row order does not matter. A type without a row keeps the
// default pair set in AvItemSounds.
constexpr SoundRow kSounds[] = {
    {0, 91602, 91603},  {2, 91612, 91613},  {4, 91617, 91618},  {5, 91626, 91627},  {7, 91604, 91605},
    {10, 91619, 91620}, {13, 91617, 91618}, {15, 91612, 91613}, {16, 91612, 91613}, {19, 91602, 91603},
    {20, 91606, 91611}, {24, 91612, 91613}, {26, 91626, 91627}, {27, 91617, 91618}, {32, 91617, 91618},
};

// Takes the handle by reference and clears it, so closing twice is harmless and later tests
// against None hold.
void CloseModel(HModel& m) {
    if (m != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(m));
    m = HModel::None;
}

HModel CreateFile(FileId id, const Vector3& at) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(id, name);
    return ModelCreate(name, at, 2, nullptr);
}

void PlaySound(FileId id, const Vector3& at) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(id, name);
    AgentSoundPlay(name, at, 0);
}

template <class T>
void AddCapped(Array<T>& a, const T& value, uint32_t step, const char* what) {
    a.SetStep(step);
    // Making room before adding keeps the list at 1024 entries at most.
    if (a.Count() >= kItemListCap) {
        LogPrintfA(2, "Item views: more than %u %s; the oldest is forgotten", kItemListCap, what);
        a.RemoveAt(0);
    }
    a.Add(value);
}

// Renders the model and appends a new reference of each of its graphics models to the list.
void RenderInto(HModel m, Array<HGrModel>* drawList, float elapsed) {
    // The scratch list is kept between calls to reuse its memory, so it must be emptied before
    // each render.
    static Array<HGrModel> s_rendered;
    s_rendered.Truncate(0);
    ModelRender(m, &s_rendered, elapsed, 0);
    // The receiver closes what is on its list (see ReleaseViewModels in the manager), so every
    // entry needs a reference of its own.
    for (HGrModel g : s_rendered)
        drawList->Add(HGrModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(g)))));
}

} // namespace

void AvItemSounds(uint32_t type, FileId* drop, FileId* pickUp) {
    *drop = 91607;
    *pickUp = 91614;
    // The defaults are already in place, so only a match overwrites them: type 20 gives 91606 and
    // 91611, while type 1 has no row and keeps 91607 and 91614.
    for (const SoundRow& r : kSounds) {
        if (r.type != type) continue;
        *drop = r.drop;
        *pickUp = r.pickUp;
        return;
    }
}

CAgentViewItem::CAgentViewItem(AgentId id, uint32_t item) : CAgentView(id, kAgentViewItem), itemId(item) {
    BuildModel();
    Array<AgentId>& d = S().dropped;
    bool announced = false;
    for (uint32_t i = 0; i < d.Count();) {
        if (d[i] == id) {
            // The index stays put after a swap removal, because another entry may now sit in this
            // slot.
            d.RemoveAtSwap(i);
            announced = true;
        } else {
            ++i;
        }
    }
    // An announced item is not settled here; its Appear call decides whether a drop animation
    // plays first.
    if (!announced) Appear(false);
}

CAgentViewItem::~CAgentViewItem() {
    // Only a view that goes before its pick-up completes gets here with the flag set. Its entries
    // are dropped so that a later view with the same agent id is not taken for the picked-up one.
    if (flags & kItemFlagPickedUp) {
        Array<PickUp>& p = S().pickUps;
        for (uint32_t i = 0; i < p.Count();) {
            if (p[i].item == agentId)
                p.RemoveAtSwap(i);
            else
                ++i;
        }
    }
    CloseModel(markerModel);
    CloseModel(dropModel);
}

uint32_t CAgentViewItem::ItemType() const {
    const AgentItemInfo* info = AgentClientGetItemInfo(itemId);
    return info ? info->itemType : 0;
}

// Every failure returns with the view left without a model; drawing and the drop animation test
// for that, and the marker and sound still work.
void CAgentViewItem::BuildModel() {
    const AgentItemInfo* info = AgentClientGetItemInfo(itemId);
    if (!info) {
        LogPrintfA(2, "Item view %u: item %u is unknown; shown without a model", agentId, itemId);
        return;
    }
    HModel m = HModel::None;
    // Items with flag 0x4 are built by the composite module and skip the colour step below.
    if (info->flags & 0x4) {
        m = CompositeCreateItemModel(itemId, position);
    } else {
        m = CreateFile(info->modelId, position);
        if (m != HModel::None && !ConstItemColorIsDefault(info->color, info->flags)) {
            HGrTexture replacement = HGrTexture::None, file = HGrTexture::None;
            // Both textures come back as references that must be closed here, even though only the
            // replacement is recoloured.
            ModelGetTexture(m, 1, &replacement, &file);
            if (replacement != HGrTexture::None) {
                ConstColorAdjust a{};
                ConstItemColorGet(info->color, info->flags, info->dye, &a);
                GrTextureAdjustColor(replacement, a.brightness, a.contrast, a.hue, a.saturation, a.value);
                HandleClose(reinterpret_cast<HandleRecord*>(replacement));
            }
            if (file != HGrTexture::None) HandleClose(reinterpret_cast<HandleRecord*>(file));
        }
    }
    if (m == HModel::None) {
        LogPrintfA(2, "Item view %u: the model of item %u cannot be made", agentId, itemId);
        return;
    }
    AttachModel(m);
    // The local reference ends here; the lines below work on the view's own model.
    HandleClose(reinterpret_cast<HandleRecord*>(m));
    ModelPlaySequence(model, kItemSeqStart, 3);
    ModelSetPosition(model, position, {direction.x, direction.y, 0.0f});
}

void CAgentViewItem::Appear(bool withDrop) {
    // Draw refuses a view without this flag, so an announced item stays invisible until this call.
    flags |= kItemFlagShown;
    if (withDrop)
        PlayDrop();
    else
        Settle();
}

void CAgentViewItem::Settle() {
    const AgentItemInfo* info = AgentClientGetItemInfo(itemId);
    const uint32_t itemFlags = info ? info->flags : 0;
    // An existing marker is kept, so settling again does not make a second one. Item flag 0x2000
    // means no marker.
    if (markerModel == HModel::None && !(itemFlags & 0x2000)) markerModel = CreateFile(kItemMarkerFile, position);
    FileId drop, pickUp;
    // An unknown item passes 0xFF, which has no row and gives the default sounds; a 0 would pick
    // the row of type 0.
    AvItemSounds(info ? info->itemType : 0xFFu, &drop, &pickUp);
    PlaySound(drop, position);
}

void CAgentViewItem::PlayDrop() {
    CloseModel(dropModel);
    dropModel = CreateFile(kItemDropFile, position);
    const int32_t index = dropModel != HModel::None ? AvSeqChooseVariant(dropModel, 0, 0) : -1;
    // Without a drop model, a sequence for it or an item model there is nothing to animate, so the
    // item settles at once and still gets its marker and sound.
    if (index < 0 || model == HModel::None) {
        CloseModel(dropModel);
        Settle();
        return;
    }
    ModelPlaySequenceIndex(dropModel, uint32_t(index), 4);
    // The item's model hangs on the drop model's link and moves with its animation, which is why
    // Draw renders only the drop model meanwhile.
    ModelAttach(dropModel, kItemDropLink, model, 0);
    // The delay is the length of the chosen variant, so OnTrigger settles the item as the
    // animation ends.
    AgentTriggerCreate(kItemTriggerDropEnd, agentId, {AvSeqGetDuration(dropModel, index), 0, 0});
}

void CAgentViewItem::OnTrigger(IAgentView::CTrigger* t) {
    // A trigger that arrives after the drop model has gone is ignored, which prevents a second
    // landing sound.
    if (t->kind != kItemTriggerDropEnd || dropModel == HModel::None) return;
    // The item's model is taken off the link before the drop model is closed, since the view goes
    // on drawing it.
    if (model != HModel::None) ModelDetach(dropModel, kItemDropLink, model);
    CloseModel(dropModel);
    Settle();
}

void CAgentViewItem::GetHighlight(bool highlighted, AvHighlight* out) {
    // The two colours differ only in the top byte, 0xFF against 0x60.
    out->colour = highlighted ? 0xFF00FF00u : 0x6000FF00u;
    out->ringStyle = 1;
}

void CAgentViewItem::Update(float elapsed) {
    // A picked-up item stands still until its pick-up completes.
    if (flags & kItemFlagPickedUp) return;
    CAgentView::Update(elapsed);
}

uint32_t CAgentViewItem::IntersectRay(const Vector3& origin, const Vector3& dir, float* distance) {
    if (opacity == 0) return 0;
    // Flat items get a minimum height so they can be hit. Up is negative z: with z 100 and a
    // height of 10, the cylinder runs from 75 to 100.
    const float h = std::max(bounds[1].height, 25.0f);
    return AvIntersectCylinder(position, origin, 1.5f * bounds[1].radius, position.z - h, position.z, dir, distance);
}

uint32_t CAgentViewItem::Draw(bool culled, float elapsed, Array<HGrModel>* drawList) {
    if (culled) return 0;
    if (AgentViewInFullOpacityMode()) {
        const uint32_t type = ItemType();
        // In full opacity mode only types 6 and 21 are drawn.
        if (type != 6 && type != 21) return 0;
    }
    // Must come before the opacity test, which reads the value this call leaves.
    FadeWithDistance();
    if (!(flags & kItemFlagShown) || opacity == 0) return 0;
    if (dropModel != HModel::None)
        RenderInto(dropModel, drawList, elapsed);
    else if (model != HModel::None)
        RenderInto(model, drawList, elapsed);
    if (markerModel != HModel::None) RenderInto(markerModel, drawList, elapsed);
    flags |= kAvFlagDrawn;
    return 1;
}

uint32_t CAgentViewItem::MatchesFilter(uint32_t mask, uint32_t* weight) {
    if (weight) *weight = 0;
    if (!(mask & kind) || (flags & kItemFlagPickedUp)) return 0;
    // Bit 0x1000000 leaves out items reserved for someone else. An owner that is no longer a valid
    // agent does not block the match.
    if ((mask & 0x1000000) && owner != 0 && AgentIsValid(owner) && owner != AgentViewGetPlayerAgent()) return 0;
    return 1;
}

void CAgentViewItem::GetTagText(AvTagLine* line1, AvTagLine* line2) {
    // An unreserved item counts as the player's own, so it is not greyed.
    uint32_t mine = 1, reserved = 0;
    if (owner != 0 && AgentIsValid(owner)) {
        mine = owner == AgentViewGetPlayerAgent() ? 1 : 0;
        reserved = 1;
    }
    if (!reserved) owner = 0; // an owner that is no longer a valid agent is forgotten
    if (!AgentClientItemExists(itemId)) {
        if (line1) *line1 = AvTagLine{};
        if (line2) *line2 = AvTagLine{};
        return;
    }
    const Color32 colour = mine ? 0u : 0xFF808080u;
    // The name call gets 0xFF for an item the player may take and 0xFE for one reserved for
    // another.
    if (line1) *line1 = {AgentClientGetItemName(itemId, mine | 0xFE, 0), 1, colour, colour, 0};
    if (!line2) return;
    *line2 = AvTagLine{};
    CodedString text = AgentClientGetItemLabel(itemId, 255, 0);
    uint32_t type = 0;
    void* data = nullptr;
    // Only an owner of agent type 1 is named on the second line, appended to the label when there
    // is one and alone otherwise.
    if (reserved && AgentGetTypeAndData(owner, &type, &data) && type == 1) {
        const wchar_t* name = AgentClientGetAgentName(owner);
        if (name) {
            if (text)
                text = TextAppendParams(TextAppend(text, 2), 2502, uint32_t(kTextParamCoded1), name,
                                        uint32_t(kTextParamEnd));
            else
                text = TextEncodeParams(2502, uint32_t(kTextParamCoded1), name, uint32_t(kTextParamEnd));
        }
    }
    line2->text = text;
}

// An unchanged owner returns early, so the tag is sent out again only when its contents may
// differ.
void CAgentViewItem::SetOwner(AgentId newOwner) {
    if (newOwner == owner) return;
    owner = newOwner;
    AgentSelectOnViewReplaced(agentId);
}

// The list entry and the flag belong together: the destructor searches the list only when the flag
// is set.
void CAgentViewItem::BeginPickUp(AgentId picker) {
    AddCapped(S().pickUps, PickUp{agentId, picker}, 32, "pending pick-ups");
    flags |= kItemFlagPickedUp;
}

void CAgentViewItem::RemoveUnlessPickedUp() {
    // A picked-up item is left to AvItemCompletePickUps. Removal deletes this object, so nothing
    // may touch it afterwards.
    if (!(flags & kItemFlagPickedUp)) AgentViewRemove(this);
}

// ---- Module ----------------------------------------------------------------------------------------

CAgentView* AvItemCreate(AgentId id, uint32_t itemId) { return new CAgentViewItem(id, itemId); }

void AvItemPickUp(CAgentView* item, CAgentView* picker) {
    // The kind is checked before the downcast, as a view of another class may be passed.
    if (!item || item->kind != kAgentViewItem || !picker) return;
    auto* v = static_cast<CAgentViewItem*>(item);
    if (v->flags & kItemFlagPickedUp) return; // one pick-up at a time
    v->BeginPickUp(picker->agentId);
}

void AvItemRecordDropped(AgentId item) {
    // An item announced twice is kept once.
    for (AgentId a : S().dropped)
        if (a == item) return;
    AddCapped(S().dropped, item, 64, "items announced as dropped");
}

void AvItemAppearView(CAgentView* item, uint32_t withDrop) {
    if (!item || item->kind != kAgentViewItem) return;
    static_cast<CAgentViewItem*>(item)->Appear(withDrop != 0);
}

void AvItemCompletePickUps(AgentId picker) {
    Array<PickUp>& p = S().pickUps;
    // The picker's ids are taken out of the shared list first, so the broadcast and the removals
    // below do not run during a walk over it.
    Array<AgentId> items;
    for (uint32_t i = 0; i < p.Count();) {
        if (p[i].picker != picker) {
            ++i;
            continue;
        }
        items.Add(p[i].item);
        p.RemoveAtSwap(i);
    }
    for (AgentId id : items) {
        CAgentView* found = AgentViewFindItem(id);
        // The view may have gone since the pick-up began.
        if (!found) continue;
        auto* v = static_cast<CAgentViewItem*>(found);
        if (picker == AgentViewGetPlayerAgent()) {
            FileId drop, pickUp;
            AvItemSounds(v->ItemType(), &drop, &pickUp);
            PlaySound(pickUp, v->position);
            // The words live on the stack, so receivers must read them before the broadcast
            // returns.
            uint32_t words[2] = {v->itemId, picker};
            FrameBroadcast(kItemNotifyPickedUp, reinterpret_cast<intptr_t>(words), 0);
        }
        // The entry is already off the list; clearing the flag spares the destructor the search.
        v->flags &= ~kItemFlagPickedUp;
        AgentViewRemove(v);
    }
}

void AvItemShutdownDrops() {
    S().dropped = Array<AgentId>();
    S().pickUps = Array<PickUp>();
}

uint32_t AvItemDroppedCount() { return S().dropped.Count(); }
uint32_t AvItemPendingPickUpCount() { return S().pickUps.Count(); }

void AvItemBindModule() {
    AgentViewModuleCalls& m = AgentViewModules();
    m.AvItemCreate = &AvItemCreate;
    m.AvItemPickUp = &AvItemPickUp;
    m.AvItemRecordDropped = &AvItemRecordDropped;
    m.AvItemShutdownDrops = &AvItemShutdownDrops;
    m.AvItemCompletePickUps = &AvItemCompletePickUps;
    m.AvItemAppear = &AvItemAppearView;
    // Another agent under control: whether a reserved item is "mine" may have changed, so its tag
    // goes out again.
    m.AvItemUpdateOwnership = [](CAgentView* v) {
        // An item without an owner looks the same to every player, so its tag need not be sent
        // again.
        if (v && v->kind == kAgentViewItem && static_cast<CAgentViewItem*>(v)->owner != 0)
            AgentSelectOnViewReplaced(v->agentId);
    };
}
