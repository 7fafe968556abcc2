// InvSlot: see InvSlot.h.
#include "Ui/Inventory/InvSlot.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Composite/CpsPlayer.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/Social/GmItemHelpers.h"
#include "Ui/UiApi.h"
#include "Ui/UiNeighbours.h"

namespace {

const char kSource[] = "InvSlot";

constexpr uint32_t kPressed = 0x1, kDragging = 0x2;
constexpr uint32_t kTimerHover = 0;
constexpr uint32_t kTypeBag = 3;
constexpr uint32_t kEquipPack = 4;
constexpr uint32_t kKitNone = 10;
constexpr uint32_t kSplitModifier = 0x4;
constexpr uint32_t kAppearanceSexField = 6;
constexpr int32_t kHoverHotSpot[2] = {7, 14}, kZeroHotSpot[2] = {0, 0};

struct Slot {
    uint32_t picture;
    float pressX, pressY;
    HGrTexture dragImage;
    uint32_t mask;
    FrameId frame;
    uint32_t item;
    uint32_t flags;
    uint32_t mouse;
    uint32_t accepting;
    uint32_t marked;
    uint32_t hovered;
    uint32_t imageState; // last sent to the item image
};

HFrameImageList g_pictures = HFrameImageList::None;
uint32_t g_slots = 0;
InvSalvageProc g_salvage = nullptr;

Slot* SlotOf(const FrameMsg* msg) { return msg->instance && *msg->instance ? reinterpret_cast<Slot*>(*msg->instance) : nullptr; }

// An item the service knows and has described; ids that are not are stale outside data.
bool Known(uint32_t item) {
    const ItemClient::CItem* c = item ? ItemCliFindItem(ItemCliGetContext(), item) : nullptr;
    return c && (c->state & kItemCliStateDescribed);
}
bool KnownOrLogged(uint32_t item, const char* what) {
    if (!item) return false;
    if (Known(item)) return true;
    LogReport(2, kSource, __LINE__, "%s: item %u is not in the item table, ignored", what, item);
    return false;
}
uint32_t FlagsOf(uint32_t item) { return ItemCliGetItemInfo(item)->flags; }
uint32_t TypeOf(uint32_t item) { return ItemCliGetItemInfo(item)->type; }
bool Equippable(uint32_t item) { return Known(item) && ItemCliIsEquippable(item); }

// The bag that a bag item provides, when it is one of the inventory's bags (21: none).
uint32_t ProvidedBag(uint32_t item) {
    if (!Known(item)) return kItemCliBagKindNone;
    uint32_t kind = kItemCliBagKindNone;
    ItemCliGetContainerInfo(item, &kind, nullptr);
    return kind;
}

uint32_t PayloadItem(const FrameDragMsg* d) { return d->payload ? *static_cast<const uint32_t*>(d->payload) : 0; }

void UpdateImage(Slot* s, bool force) {
    const uint32_t state = InvSlotImageState(s->flags, s->picture, s->item, s->accepting, s->marked);
    if (force || state != s->imageState) {
        s->imageState = state;
        FrameSend(s->frame, 73, intptr_t(state), 0);
    }
    FrameInvalidate(s->frame);
}

void UpdateCursor(Slot* s) { InvItemHoverCursor(s->frame, s->item); }

void ReleaseDragImage(Slot* s) {
    if (s->dragImage != HGrTexture::None) GrTextureClose(s->dragImage);
    s->dragImage = HGrTexture::None;
}

// The drag of this slot's item is over: flag, image, drag image, cursor.
void EndDrag(Slot* s) {
    s->flags &= ~kInvSlotDragging;
    s->mouse &= ~(kPressed | kDragging);
    UpdateImage(s, true);
    ReleaseDragImage(s);
    FrameDragImageDestroy();
    UpdateCursor(s);
}

bool EquipTest(const Slot* s, uint32_t payload) {
    return Equippable(payload) && (ItemCliGetEquipSlotMask(payload) & s->mask) && !(s->flags & kInvSlotNoDrag);
}

// The salvage-kit rule: 11 or 12 for an item a kit of kind k may salvage, else 0.
uint32_t SalvageAcceptance(uint32_t item, uint32_t kit) {
    const ItemCliLook* look = ItemCliGetItemInfo(item);
    const uint32_t f = look->flags, type = look->type;
    if ((f & 0x10000000) || type == 3 || type == 9 || type == 18 || type == 29 || type == 31) return 0;
    if (ItemCliGetUpgradeTargetType(item) != 46) return 0;
    const uint32_t k = InvItemKitKind(kit);
    const bool plain = ItemCliGetItemDefIndex(item) != kItemCliDefNone && k != 6 && !(f & 0x100) && !(f & 0x1000);
    if (!((f & 0x800000) == 0 || plain) || !((f & 0x4110000) != 0 || plain)) return 0;
    if (k == 3 || (plain && !(f & 0x4110000) && !(f & 0x420000))) return kInvAcceptSalvage12;
    return kInvAcceptSalvage11;
}

uint32_t Acceptance(Slot* s, const FrameDragMsg* d) {
    const bool hasItem = s->item && Known(s->item);
    const uint32_t provided = hasItem ? ProvidedBag(s->item) : kItemCliBagKindNone;
    const bool inUseBag = provided != kItemCliBagKindNone, equipPack = provided == kEquipPack;
    const uint32_t base = inUseBag ? kInvAcceptInUseBag : kInvAcceptNone;
    if (d->kind == kInvDragBookPage) return s->item ? kInvAcceptNone : kInvAcceptMove;
    if (d->kind < kInvDragItem || (d->kind > kInvDragBagItem && d->kind < kInvDragUpgrade) || d->kind > kInvDragType21)
        return kInvAcceptNone;
    const uint32_t payload = PayloadItem(d);
    if (!KnownOrLogged(payload, "drag over a slot")) return kInvAcceptNone;
    const bool other = hasItem && payload != s->item;
    switch (d->kind) {
    case kInvDragItem: {
        if (EquipTest(s, payload)) return kInvAcceptEquip;
        if (!(s->flags & kInvSlotAcceptMoves) || payload == s->item) return base;
        if (hasItem && (s->flags & kInvSlotNoEquippedSwap) && ItemCliGetEquippedSlot(payload) != kGmEquipSlotNone) return base;
        s->hovered = payload;
        return equipPack && !Equippable(payload) ? kInvAcceptNone : kInvAcceptMove;
    }
    case kInvDragBagItem: {
        if (payload == s->item) return base;
        uint32_t kind = kItemCliBagKindNone, count = 0;
        ItemCliGetContainerInfo(payload, &kind, &count);
        if (!(((s->flags & kInvSlotAcceptEmptyBag) && count == 0) || ((s->flags & kInvSlotAcceptFullBag) && count != 0)))
            return base;
        s->hovered = payload;
        return equipPack && !Equippable(payload) ? kInvAcceptNone : kInvAcceptMove;
    }
    case kInvDragUpgrade:
        if (other && ItemCliCanApplyUpgrade(s->item, payload) &&
            (!(FlagsOf(payload) & 0x4000000) || (FlagsOf(s->item) & 0x8000000)))
            return kInvAcceptUpgrade;
        return base;
    case kInvDragDye: return hasItem && GmItemCanBeDyed(s->item) ? kInvAcceptDye : base;
    case kInvDragIdentKit: return other ? kInvAcceptKit : base;
    case kInvDragSalvageKit: {
        const uint32_t a = other ? SalvageAcceptance(s->item, payload) : 0;
        return a ? a : base;
    }
    default: return kInvAcceptNone;
    }
}

uint32_t UpgradeSound(uint32_t upgrade) {
    static const struct {
        uint32_t type, first, second;
    } kRows[] = {{2, 144763, 144764},  {5, 144765, 144766},  {15, 144767, 144768}, {26, 144769, 144770},
                 {27, 144771, 144772}, {32, 144771, 144772}, {35, 144770, 144770}, {36, 144770, 144770}};
    const uint32_t f = FlagsOf(upgrade), type = ItemCliGetUpgradeTargetType(upgrade);
    if (!(f & 0x10000) && !(f & 0x100000)) return kInvSoundUpgrade;
    for (const auto& r : kRows)
        if (r.type == type) return (f & 0x10000) ? r.first : r.second;
    return kInvSoundUpgrade;
}

void PlaySound(uint32_t file) { UiSoundPlay(UiFileName(file), false); }

void Drop(Slot* s, const FrameDragMsg* d) {
    const auto* word = reinterpret_cast<const int32_t*>(d->result);
    if (word && *word == int32_t(kInvAcceptInUseBag)) return;
    const uint32_t split = (d->modifiers & kSplitModifier) ? 1 : 0;
    if (d->kind == kInvDragBookPage) {
        FrameNotify(s->frame, kInvSlotNotifyBookPage, reinterpret_cast<intptr_t>(d->payload), 0);
        return;
    }
    const uint32_t payload = PayloadItem(d);
    if (!KnownOrLogged(payload, "drop on a slot")) return;
    const bool other = s->item && Known(s->item) && payload != s->item;
    switch (d->kind) {
    case kInvDragItem:
        if (EquipTest(s, payload)) {
            FrameNotify(s->frame, kInvSlotNotifyEquip, intptr_t(payload), 0);
        } else if (s->flags & kInvSlotAcceptMoves) {
            const InvSlotMove move{payload, split};
            FrameNotify(s->frame, kInvSlotNotifyMove, reinterpret_cast<intptr_t>(&move), 0);
        }
        break;
    case kInvDragBagItem: {
        const InvSlotMove move{payload, split};
        FrameNotify(s->frame, kInvSlotNotifyMove, reinterpret_cast<intptr_t>(&move), 0);
        break;
    }
    case kInvDragUpgrade: {
        if (!other) break;
        PlaySound(UpgradeSound(payload));
        const uint32_t f = FlagsOf(payload);
        const uint32_t state = (f & 0x10000) ? 0 : (f & 0x100000) ? 1 : (f & 0x4000000) ? 2 : 3;
        const uint32_t record[4] = {0, state, s->item, payload};
        FrameBroadcast(kInvMsgUpgrade, reinterpret_cast<intptr_t>(record), 0);
        break;
    }
    case kInvDragDye:
        if (!other) break;
        if (ItemCliGetTypeEquipSlot(TypeOf(s->item)) == kGmEquipSlotNone) {
            const uint32_t dyes[1] = {payload};
            ItemCliUseItemsOnItem(s->item, 1, dyes);
            PlaySound(kInvSoundDye);
        } else {
            const uint32_t record[2] = {payload, s->item};
            FrameBroadcast(kInvMsgDyeOpen, reinterpret_cast<intptr_t>(record), 0);
        }
        break;
    case kInvDragIdentKit:
        if (!other) break;
        ItemCliSwapItems(payload, s->item);
        PlaySound(kInvSoundKit);
        break;
    case kInvDragSalvageKit: {
        if (!other) break;
        const uint32_t record[2] = {s->item, payload};
        FrameBroadcast(kInvMsgSalvage, reinterpret_cast<intptr_t>(record), 0);
        if (g_salvage) g_salvage(payload, ItemCliGetItemOwnerAgent(s->item), s->item);
        else LogReport(1, kSource, __LINE__, "no salvage request is bound; item %u kept pending", s->item);
        PlaySound(kInvSoundKit);
        break;
    }
    default: break;
    }
}

void DragCursor(Slot* s, const FrameDragMsg* d) {
    const intptr_t r = d->result;
    switch (d->kind) {
    case kInvDragItem:
    case kInvDragBagItem: InvItemDragCursor(s->frame, r); break;
    case kInvDragUpgrade:
    case kInvDragDye:
    case kInvDragIdentKit:
    case kInvDragType21:
        FrameCursorAdd(s->frame, UiFileName(kInvCursorTool), kZeroHotSpot);
        if (s->dragImage != HGrTexture::None) FrameCursorSetTexture(s->frame, s->dragImage);
        if (r == 0) FrameCursorRemove(s->frame, UiFileName(kInvCursorAcceptMark));
        break;
    case kInvDragSalvageKit:
        FrameCursorAdd(s->frame, UiFileName(r == kInvAcceptSalvage11 ? kInvCursorSalvage11 : kInvCursorSalvage), kZeroHotSpot);
        if (r != kInvAcceptInUseBag && r != kInvAcceptSalvage11 && r != kInvAcceptSalvage12)
            FrameCursorRemove(s->frame, UiFileName(kInvCursorAcceptMark));
        break;
    default:
        LogReport(2, kSource, __LINE__, "drag kind %u has no cursor, the plain one shows", d->kind);
        FrameSetStdCursor(s->frame, 0);
        break;
    }
}

FramePoint InParent(FrameId frame, float x, float y) { return FrameMapPoint(frame, FramePoint{x, y}, FrameGetParent(frame)); }

void MouseDown(Slot* s, const FrameMouseMsg* m) {
    if (m->button != 0) return;
    if (m->doubleClick && s->item) {
        const FramePoint p = InParent(s->frame, m->x, m->y);
        FrameNotify(s->frame, kInvSlotNotifyDoubleClick, reinterpret_cast<intptr_t>(&p), 0);
        return;
    }
    s->pressX = m->x;
    s->pressY = m->y;
    s->mouse |= kPressed;
}

void MouseMove(Slot* s, const FrameMouseMsg* m) {
    if (!(s->mouse & kPressed) || (s->mouse & kDragging) || !s->item || (s->flags & kInvSlotNoDrag)) return;
    const float dx = m->x - s->pressX, dy = m->y - s->pressY;
    if (dx * dx + dy * dy < kInvSlotDragDistance * kInvSlotDragDistance) return;
    if (!KnownOrLogged(s->item, "drag from a slot")) return;
    InvItemDragImageCreate(s->item);
    FrameDragBegin(s->frame, 0, 0, InvItemDragKind(s->item), &s->item, sizeof s->item);
    s->mouse |= kDragging;
    s->flags |= kInvSlotDragging;
    UpdateImage(s, false);
}

void MouseUp(Slot* s, const FrameMouseMsg* m) {
    if (m->button != 0) return;
    if ((s->mouse & kPressed) && !(s->mouse & kDragging) && m->over) {
        const FramePoint p = InParent(s->frame, m->x, m->y);
        FrameNotify(s->frame, kInvSlotNotifyClick, reinterpret_cast<intptr_t>(&p), 0);
    }
    s->mouse &= ~(kPressed | kDragging);
}

void Attach(const FrameMsg* msg) {
    auto* s = static_cast<Slot*>(MemAlloc(sizeof(Slot), MemAllocZero, kSource, __LINE__));
    *s = Slot{};
    s->picture = kInvSlotPictureNone;
    s->frame = msg->frame;
    s->dragImage = HGrTexture::None;
    s->imageState = 0xFFFFFFFFu;
    *msg->instance = reinterpret_cast<uintptr_t>(s);
    if (g_slots++ == 0)
        UiSkinListOpen(&g_pictures, UiSkinListLoad(17, 7, 26, 52, 64, 260, 256, InvSlotPictureFile(), kInvSlotPictureCount));
    FrameSetMouseFlags(msg->frame, 8, 0);
    FrameSubscribe(msg->frame, kUiItemRemoved);
    FrameSubscribe(msg->frame, kInvMsgIconReady);
}

void Detach(const FrameMsg* msg, Slot* s) {
    if (s) ReleaseDragImage(s);
    FrameInstanceFree(msg);
    ED_ASSERT(g_slots != 0, kSource, 10);
    if (g_slots && --g_slots == 0) UiSkinListClose(&g_pictures);
}

void Control(Slot* s, uint32_t code, intptr_t wparam) {
    switch (code) {
    case kInvSlotMsgStickyDrag: {
        const auto* r = reinterpret_cast<const InvSlotStickyDrag*>(wparam);
        if (!r || !s->item) return;
        ReleaseDragImage(s);
        if (r->texture != HGrTexture::None) s->dragImage = GrTextureDuplicate(r->texture);
        FrameDragBegin(s->frame, 0, 1, r->kind, &s->item, sizeof s->item);
        s->flags |= kInvSlotDragging;
        UpdateImage(s, false);
        return;
    }
    case kInvSlotMsgPicture:
        ED_ASSERT(g_pictures != HFrameImageList::None && uint32_t(wparam) < kInvSlotPictureCount, kSource, 20);
        s->picture = uint32_t(wparam) < kInvSlotPictureCount ? uint32_t(wparam) : kInvSlotPictureNone;
        UpdateImage(s, false);
        return;
    case kInvSlotMsgMask: s->mask = uint32_t(wparam); return;
    case kInvSlotMsgFlags:
        if (uint32_t(wparam) == s->flags) return;
        // The dragging flag is the slot's own.
        s->flags = (uint32_t(wparam) & ~kInvSlotDragging) | (s->flags & kInvSlotDragging);
        UpdateImage(s, false);
        return;
    case kInvSlotMsgKey:
        FrameSend(s->frame, 74, wparam, 0);
        FrameInvalidate(s->frame);
        return;
    case kInvSlotMsgItem: {
        const uint32_t item = uint32_t(wparam);
        if (item == s->item) return;
        s->item = item;
        const GmCtlItemImageItem shown{0, item, 0};
        FrameSend(s->frame, 75, reinterpret_cast<intptr_t>(&shown), 0);
        s->marked = 0;
        UpdateImage(s, false);
        UpdateCursor(s);
        return;
    }
    case kInvSlotMsgMarked: {
        const uint32_t marked = wparam ? 1 : 0;
        if (marked == s->marked) return;
        s->marked = marked;
        UpdateImage(s, false);
        return;
    }
    default: return;
    }
}

} // namespace

void InvSlotSetSalvageProc(InvSalvageProc proc) { g_salvage = proc; }

uint32_t InvSlotPictureFile() {
    CompositeEquipment equipment{};
    if (!CompositeGetEquipment(HCompositePlayer::None, &equipment)) return kInvSlotPictureFile;
    return CharCliUnpackAppearanceField(kAppearanceSexField, equipment.appearance) ? kInvSlotPictureFileAlt : kInvSlotPictureFile;
}

uint32_t InvSlotImageState(uint32_t flags, uint32_t picture, uint32_t item, uint32_t accepting, uint32_t marked) {
    uint32_t state = 0;
    if (flags & kInvSlotImage20) state |= 0x20;
    if (flags & kInvSlotWeaponSet) state |= 0x40;
    if (flags & kInvSlotImage80) state |= 0x80;
    if (accepting || (flags & kInvSlotShowAccepting)) state |= 0x800;
    const bool dragged = (flags & kInvSlotDragging) || marked;
    if (dragged) state |= 0x1000;
    if (flags & kInvSlotHand) state |= 0x100;
    if (!dragged) {
        if (flags & kInvSlotInactive) state += 6;
        else if (picture == kInvSlotPictureSelected || picture == kInvSlotPictureOccupied) state += 3;
        else if (!item && picture != kInvSlotPictureNone) state += 1;
    }
    return state;
}

uint32_t InvItemKitKind(uint32_t item) { return item ? ItemCliGetModifier606A(item) : kKitNone; }

uint32_t InvItemDragKind(uint32_t item) {
    const ItemCliLook* look = item ? ItemCliFindItemInfo(item) : nullptr;
    return look && look->type == kTypeBag ? kInvDragBagItem : kInvDragItem;
}

void InvItemDragImageCreate(uint32_t item) {
    const FrameProc image = UiNb().GmCtlItemImageProc;
    if (!image) return;
    const GmCtlItemImageCreate c{42, 0, item, 0};
    FrameDragImageCreate(0, image, reinterpret_cast<intptr_t>(&c), FrameSize{kInvSlotWidth, kInvSlotHeight},
                         FramePoint{kInvSlotWidth / 2, kInvSlotHeight / 2});
}

void InvItemDragCursor(FrameId frame, intptr_t acceptance) {
    if (acceptance == 0) {
        FrameCursorAdd(frame, UiFileName(kInvCursorRefused), kZeroHotSpot);
        FrameCursorRemove(frame, UiFileName(kInvCursorAcceptMark));
    } else {
        FrameCursorAdd(frame, UiFileName(kInvCursorAccepted), kZeroHotSpot);
    }
}

void InvItemHoverCursor(FrameId frame, uint32_t item) {
    if (item) FrameCursorAdd(frame, UiFileName(kInvCursorHover), kHoverHotSpot);
    else FrameCursorClear(frame);
}

intptr_t InvSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    Slot* s = SlotOf(msg);
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Attach(msg); return 0;
    case kFrameMsgCreated:
        if (const FrameProc image = UiNb().GmCtlItemImageProc) {
            const GmCtlItemImageCreate c{0, 0, 0, 0};
            FramePushProc(msg->frame, image, reinterpret_cast<intptr_t>(&c));
        }
        if (s) UpdateImage(s, true);
        return 0;
    case kFrameMsgDetach: Detach(msg, s); return 0;
    default: break;
    }
    if (!s) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (d && (d->layerMask & 1) && !(s->flags & (kInvSlotDragging | kInvSlotInactive)) && !s->marked &&
            s->picture != kInvSlotPictureNone && g_pictures != HFrameImageList::None &&
            (!s->item || s->picture == kInvSlotPictureSelected || s->picture == kInvSlotPictureOccupied))
            FrameAddImageListCell(msg->frame, d->client, g_pictures, s->picture, 0, nullptr);
        break;
    }
    case kFrameMsgMouseDown:
        if (wparam) MouseDown(s, reinterpret_cast<const FrameMouseMsg*>(wparam));
        break;
    case kFrameMsgMouseMove:
        if (wparam) MouseMove(s, reinterpret_cast<const FrameMouseMsg*>(wparam));
        break;
    case kFrameMsgMouseUp:
        if (wparam) MouseUp(s, reinterpret_cast<const FrameMouseMsg*>(wparam));
        break;
    case kFrameMsgDragEnd:
        EndDrag(s);
        FrameNotify(msg->frame, kInvSlotNotifyDragEnded, 0, 0);
        return 0;
    case kFrameMsgDragMove:
        if (wparam) DragCursor(s, reinterpret_cast<const FrameDragMsg*>(wparam));
        return 0;
    case kFrameMsgDragOver: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        if (!d) return 0;
        const uint32_t a = Acceptance(s, d);
        if (auto* word = reinterpret_cast<int32_t*>(d->result)) *word = int32_t(a);
        const uint32_t accepting = a != 0 ? 1 : 0;
        if (accepting != s->accepting) {
            s->accepting = accepting;
            UpdateImage(s, false);
        }
        return 0;
    }
    case kFrameMsgDrop: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        if (d) Drop(s, d);
        if (FrameIsValid(msg->frame) && s->accepting) {
            s->accepting = 0;
            UpdateImage(s, true);
        }
        return 0;
    }
    case kFrameMsgDropTarget:
        if (wparam) {
            FrameSetTimer(msg->frame, kTimerHover, kInvSlotHoverSeconds);
        } else {
            FrameKillTimer(msg->frame, kTimerHover);
            s->accepting = 0;
            UpdateImage(s, true);
        }
        return 0;
    case kFrameMsgTimer: {
        const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam);
        if (!t || t->id != kTimerHover) break;
        FrameKillTimer(msg->frame, kTimerHover);
        if (s->item && ProvidedBag(s->item) == kEquipPack && !Equippable(s->hovered)) return 0;
        FrameNotify(msg->frame, kInvSlotNotifyHover, intptr_t(s->item), 0);
        return 0;
    }
    case kUiItemRemoved:
        if (const auto* r = reinterpret_cast<const uint32_t*>(wparam);
            r && s->item && r[1] == s->item && (s->flags & kInvSlotDragging)) {
            EndDrag(s);
            if (FrameDragSource() == msg->frame) FrameDragCancel();
        }
        return 0;
    case kInvMsgIconReady:
        if (const auto* r = reinterpret_cast<const uint32_t*>(wparam); r && s->item && r[0] == s->item) FrameInvalidate(msg->frame);
        return 0;
    default:
        if (msg->code >= kInvSlotMsgStickyDrag && msg->code <= kInvSlotMsgMarked) {
            Control(s, msg->code, wparam);
            return 0;
        }
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
