// InvBag: see InvBag.h.
#include "Ui/Inventory/InvBag.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Trade/TrdCliApi.h"
#include "Const/ConstItem.h"
#include "Const/ConstKey.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Book/BkMain.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Inventory/InvSlot.h"
#include "Ui/Social/GmItemHelpers.h"
#include "Ui/UiApi.h"
#include "Ui/UiMsg.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Mirrors one bag as a grid of slot frames. Index i means the same thing throughout: the service's
// slot i, items[i] and the child with id i + kInvBagFirstSlotChild. Service notices update items
// and are pushed to the children by SetUp; what the player does in a slot comes up through
// SlotNotify and leaves as a broadcast or an item request, without touching items. Measuring and
// placing share InvBagColumns and InvBagStartColumn, which keeps the reported size and the slots'
// places in agreement.
const char kSource[] = "InvBag";

// One past the highest bag number accepted here. It marks a window without a valid bag, and in Use
// an item that provides no bag.
constexpr uint32_t kBagNone = 21;
constexpr uint32_t kFlagUsedByType = 0x1000000;
constexpr uint32_t kTypeBag = 3, kTypeUpgrade = 8, kTypeDye = 10, kTypeType21 = 21, kTypeKit = 29;
constexpr uint32_t kKitImpossible = 10;
constexpr uint32_t kPrefFlagRedraw = 88;
constexpr uint32_t kToolTextureFlags = 0x44;
constexpr uint32_t kAnyBarSlot = 0xFFFFFFFFu;
constexpr float kMarginX = 4, kGap = 4, kGapContinuous = 2, kBorder = 6;

struct Bag {
    uint32_t bag;
    FrameId frame;
    std::vector<uint32_t> items; // item per slot, 0 empty
};

// Null before Attach has stored the record and again after Detach has freed it.
Bag* BagOf(const FrameMsg* msg) { return msg->instance && *msg->instance ? reinterpret_cast<Bag*>(*msg->instance) : nullptr; }

FrameId SlotFrame(const Bag* b, uint32_t i) { return FrameGetChild(b->frame, i + kInvBagFirstSlotChild); }

bool Own(uint32_t owner) { return ItemCliHasInventory() && owner == ItemCliGetInventoryAgent(); }

// Clearing first means that an invalid bag or a missing inventory gives an empty list, not a stale
// one.
void ReadItems(Bag* b) {
    b->items.clear();
    if (b->bag < kBagNone && ItemCliHasInventory()) ItemCliGetBagItemIds(b->bag, &b->items);
}

// Item 0 is sent as well, since that is how a slot whose item has gone gets emptied. The weapon
// set is asked for only once the item is known to exist.
void SetUpFrame(Bag* b, uint32_t i, FrameId slot) {
    if (!slot || i >= b->items.size()) return;
    const uint32_t item = b->items[i];
    FrameSend(slot, kInvSlotMsgItem, intptr_t(item), 0);
    const bool set = item && ItemCliItemExists(item) && ItemCliGetWeaponSetMask(item) != 0;
    FrameSend(slot, kInvSlotMsgFlags, intptr_t(set ? kInvBagSlotFlagsWeaponSet : kInvBagSlotFlags), 0);
}

void SetUp(Bag* b, uint32_t i) { SetUpFrame(b, i, SlotFrame(b, i)); }

void MakeSlots(Bag* b) {
    // Each new slot is set up through the id its creation gave: finding it among the bag's
    // children again made building a bag quadratic in its slots.
    for (uint32_t i = 0; i < b->items.size(); ++i)
        SetUpFrame(b, i, FrameCreate(b->frame, 0, i + kInvBagFirstSlotChild, &InvSlotProc, 0, nullptr));
}

// Runs at creation and again when key bindings change. The commands must be numbered in bag order
// from kInvBagKeyCommandFirst, because the bag number is added to it.
void Title(Bag* b) {
    if (!ItemCliIsCarriedBagKind(b->bag) || !ItemCliHasInventory()) return;
    if (const uint32_t bagItem = ItemCliGetBagItem(b->bag); bagItem && ItemCliItemExists(bagItem))
        FrameSetTitle(b->frame, ItemCliGetItemName(bagItem, 2, 0));
    uint32_t cursor = 0, key = 0;
    if (FrameKeyFindBound(kInvBagKeyCommandFirst + b->bag, &cursor, &key)) FrameSetTitleKey(b->frame, ConstKeyGetName(key));
}

// Catches up with a trade already under way when the window is made; later changes arrive as trade
// notices. Offer entries with item 0 are skipped, as they would match the empty slots.
void MarkOffered(Bag* b) {
    uint32_t gold = 0, count = 0;
    const TradeOfferItem* offered = nullptr;
    TradeCliGetOwnOffer(&gold, &count, &offered);
    for (uint32_t k = 0; offered && k < count; ++k)
        for (uint32_t i = 0; i < b->items.size(); ++i)
            if (offered[k].itemId && b->items[i] == offered[k].itemId) FrameSend(SlotFrame(b, i), kInvSlotMsgMarked, 1, 0);
}

// A split needs something to divide: a request on a single item yields 0, on a stack of 2 or more
// it yields 1.
uint32_t SplitFlag(uint32_t item, uint32_t split) {
    return split && ItemCliItemExists(item) && ItemCliGetQuantity(item) >= 2 ? 1 : 0;
}

void BroadcastMove(const Bag* b, uint32_t item, uint32_t slot, uint32_t split) {
    const UiMsgItemRemoveRecord r{item, b->bag, slot, SplitFlag(item, split)};
    FrameBroadcast(kInvMsgMove, reinterpret_cast<intptr_t>(&r), 0);
}

// The caller gets a reference to close; StartTool does so for the textures passed to it.
HGrTexture ToolTexture(uint32_t file) { return GrTextureCreateFromFile(UiFileName(file), kToolTextureFlags); }

// The dye's picture takes the dye's colour.
HGrTexture DyeTexture(const ItemCliLook* look) {
    const HGrTexture t = ToolTexture(kInvToolDyeFile);
    if (t != HGrTexture::None && !ConstItemColorIsDefault(look->lookWord, look->flags)) {
        ConstColorAdjust a{};
        ConstItemColorGet(look->lookWord, look->flags, 0, &a);
        GrTextureAdjustColor(t, a.brightness, a.contrast, a.hue, a.saturation, a.value);
    }
    return t;
}

// Takes over the caller's texture reference. HGrTexture::None is allowed and starts a drag without
// a picture from here.
void StartTool(FrameId slot, uint32_t kind, HGrTexture texture) {
    const InvSlotStickyDrag r{kind, texture};
    FrameSend(slot, kInvSlotMsgStickyDrag, reinterpret_cast<intptr_t>(&r), 0);
    if (texture != HGrTexture::None) GrTextureClose(texture); // the slot holds its own reference
}

void UseByType(Bag* b, uint32_t item, const ItemCliLook* look) {
    uint32_t i = uint32_t(b->items.size());
    // Searches from the last slot down. If nothing matches, the final test still decrements i from
    // 0, which wraps to 0xFFFFFFFF and is caught by the range check below; an empty list ends the
    // same way.
    while (i-- > 0 && b->items[i] != item) {
    }
    if (i >= b->items.size()) return;
    const FrameId slot = SlotFrame(b, i);
    switch (look->type) {
    case kTypeUpgrade: StartTool(slot, kInvDragUpgrade, ToolTexture(kInvToolUpgradeFile)); break;
    // These types act at once by a request, while the tool types start a sticky drag from their
    // slot.
    case 9:
    case 31:
    case 33:
    case 34:
    case 43: ItemCliActivateItem(item); break;
    case kTypeDye:
        StartTool(slot, kInvDragDye, DyeTexture(look));
        UiSoundPlay(UiFileName(kInvSoundDyeTool), false);
        break;
    case kTypeType21: StartTool(slot, kInvDragType21, ToolTexture(kInvToolDyeFile)); break;
    // Kinds 10 and 7 return early and so play no tool sound. Kinds other than 1, 2, 3, 6, 7 and 10
    // share the drag kind of kind 1 but show the upgrade picture.
    case kTypeKit: {
        const uint32_t kit = InvItemKitKind(item);
        if (kit == kKitImpossible) {
            LogReport(2, kSource, __LINE__, "kit %u has no kit kind, not used", item);
            return;
        }
        if (kit == 7) {
            ItemCliActivateItem(item);
            return;
        }
        if (kit == 1) StartTool(slot, kInvDragIdentKit, ToolTexture(kInvToolIdentFile));
        else if (kit == 2 || kit == 3 || kit == 6) StartTool(slot, kInvDragSalvageKit, HGrTexture::None);
        else StartTool(slot, kInvDragIdentKit, ToolTexture(kInvToolUpgradeFile));
        UiSoundPlay(UiFileName(kInvSoundKitTool), false);
        break;
    }
    default: break;
    }
}

// The order of the tests decides: the by-type flag wins over being equippable, and that over being
// a bag. An item whose record is not yet described has no usable look and is logged instead.
void Use(Bag* b, uint32_t i) {
    if (i >= b->items.size()) return;
    const uint32_t item = b->items[i];
    const ItemClient::CItem* record = item ? ItemCliFindItem(ItemCliGetContext(), item) : nullptr;
    const ItemCliLook* look = record && (record->state & kItemCliStateDescribed) ? &record->look : nullptr;
    if (!look) {
        if (item) LogReport(2, kSource, __LINE__, "slot %u: item %u is not in the item table, not used", i, item);
        return;
    }
    if (look->flags & kFlagUsedByType) {
        UseByType(b, item, look);
    } else if (ItemCliIsEquippable(item)) {
        uint32_t agent = CharCliGetControlledAgent();
        // Listeners get the address of agent and can replace the target before it is read back; 0
        // afterwards cancels the use. This relies on the broadcast finishing before it returns.
        FrameBroadcast(kInvMsgUseTarget, reinterpret_cast<intptr_t>(&agent), 0);
        if (!agent) return;
        const UiMsgItemUseRecord r{item, agent};
        FrameBroadcast(kInvMsgUse, reinterpret_cast<intptr_t>(&r), 0);
    } else if (look->type == kTypeBag) {
        // Starts as "none" so that the bag is equipped only if the call reports no bag that this
        // item already provides.
        uint32_t provides = kBagNone;
        ItemCliGetContainerInfo(item, &provides, nullptr);
        if (provides == kBagNone) ItemCliEquipBag(item, kAnyBarSlot);
    }
}

void SlotNotify(Bag* b, FrameNotifyRecord* n) {
    // Keeps the subtraction below from wrapping for children that are not slots.
    if (n->childId < kInvBagFirstSlotChild) return;
    const uint32_t i = n->childId - kInvBagFirstSlotChild;
    switch (n->code) {
    case kInvSlotNotifyBookPage:
        // A page dragged out of the open book: the book checks the payload against itself (a stale
        // or foreign one is logged) and sends the remove request to this bag and slot.
        BkMainTakePageOut(reinterpret_cast<const BookPageDrag*>(n->wparam), int32_t(b->bag), int32_t(i));
        break;
    case kInvSlotNotifyDoubleClick: Use(b, i); break;
    case kInvSlotNotifyMove:
        if (const auto* m = reinterpret_cast<const InvSlotMove*>(n->wparam)) BroadcastMove(b, m->item, i, m->split);
        break;
    case kInvSlotNotifyDragEnded: FrameNotify(b->frame, kInvBagNotifyDragEnded, 0, 0); break;
    default: return;
    }
    // Reached only for codes handled above; for others the result stays as the sender set it.
    n->result = 1;
}

// Every slot of the bag again: the ids, the children and the grid.
void Rebuild(Bag* b) {
    ReadItems(b);
    // The walk goes by child id, not by items.size(), because ReadItems has already put the new
    // count there: shrinking from 10 slots to 5 would otherwise leave five old children. It stops
    // at the first id without a child, so slot ids must stay without gaps.
    for (uint32_t id = kInvBagFirstSlotChild; id < kInvBagFirstSlotChild + 4096; ++id) {
        const FrameId f = FrameGetChild(b->frame, id);
        if (!f) break;
        FrameDestroy(f);
    }
    // Only after the old children are gone, since the new ones take the same ids.
    MakeSlots(b);
    FrameInvalidateSize(b->frame);
    // Must stay the last step: the aggregate window answers by remaking its rows, which can
    // destroy this window and free b.
    FrameNotify(b->frame, kInvBagNotifyResized, 0, 0);
}

// Guards the indexing of items with a slot number that comes from a notice.
bool SlotInRange(const Bag* b, uint32_t slot, uint32_t code) {
    if (slot < b->items.size()) return true;
    LogReport(2, kSource, __LINE__, "notification %#x for slot %u of bag %u (%u slots), ignored", code, slot, b->bag,
              uint32_t(b->items.size()));
    return false;
}

// The service's notifications (a swap or removal of the bag destroys the window).
void Notice(Bag* b, uint32_t code, const uint32_t* r) {
    if (!r) return;
    switch (code) {
    case kUiItemBagCompacted:
        // The children are kept and only given their items again; a change in the number of slots
        // goes through Rebuild instead.
        if (!Own(r[0]) || r[1] != b->bag) return;
        ReadItems(b);
        for (uint32_t i = 0; i < b->items.size(); ++i) SetUp(b, i);
        return;
    case kUiItemBagsSwapped:
        // Nothing may use b after the destroy, because the window's Detach frees it.
        if (Own(r[0]) && (r[1] == b->bag || r[2] == b->bag)) FrameDestroy(b->frame);
        return;
    case kUiItemBagDetached:
        if (Own(r[0]) && r[1] == b->bag) FrameDestroy(b->frame);
        return;
    case kUiItemBagResized:
        if (Own(r[0]) && r[1] == b->bag) Rebuild(b);
        return;
    case kUiItemPlaced:
    case kUiItemRemoved:
        // The range check comes last so that only notices meant for this bag can be logged as out
        // of range.
        if (!Own(r[0]) || r[2] != b->bag || !SlotInRange(b, r[3], code)) return;
        b->items[r[3]] = code == kUiItemPlaced ? r[1] : 0;
        SetUp(b, r[3]);
        return;
    case kUiTradeItemAdded:
    case kUiTradeItemLeft:
        for (uint32_t i = 0; i < b->items.size(); ++i)
            if (r[0] && b->items[i] == r[0]) FrameSend(SlotFrame(b, i), kInvSlotMsgMarked, code == kUiTradeItemAdded ? 1 : 0, 0);
        return;
    case kUiItemChanged:
        // The ids are read again in full, but only slots holding the changed item are set up anew.
        ReadItems(b);
        for (uint32_t i = 0; i < b->items.size(); ++i)
            if (r[0] && b->items[i] == r[0]) SetUp(b, i);
        return;
    case kPrNotifyFlag:
        if (r[0] != kPrefFlagRedraw) return;
        for (uint32_t i = 0; i < b->items.size(); ++i)
            if (const FrameId f = SlotFrame(b, i)) FrameInvalidate(f);
        return;
    default: return;
    }
}

// Used both to subscribe and to dispatch in InvBagProc, so a new code needs an entry here and a
// case in Notice.
constexpr uint32_t kNotices[] = {kUiItemBagCompacted, kUiItemBagsSwapped, kUiItemBagDetached, kUiItemBagResized,
                                 kUiItemPlaced,       kUiItemRemoved,     kUiTradeItemAdded,  kUiTradeItemLeft,
                                 kUiItemChanged,      kPrNotifyFlag};

// The argument points to the bag number, and a null pointer means bag 0. The record is stored and
// its frame set before MakeSlots, which creates the children under that frame; MarkOffered comes
// after it because it sends to those children.
void Create(const FrameMsg* msg, intptr_t argument) {
    auto* b = new (MemAlloc(sizeof(Bag), 0, kSource, __LINE__)) Bag();
    *msg->instance = reinterpret_cast<uintptr_t>(b);
    b->frame = msg->frame;
    FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
    const uint32_t bag = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
    if (bag >= kBagNone) LogReport(2, kSource, __LINE__, "bag %u is not a bag, the window stays empty", bag);
    b->bag = bag < kBagNone ? bag : kBagNone;
    ReadItems(b);
    MakeSlots(b);
    Title(b);
    for (uint32_t code : kNotices) FrameSubscribe(msg->frame, code);
    FrameSubscribe(msg->frame, kFrameMsgBindings);
    MarkOffered(b);
}

} // namespace

// Whole columns only, and never fewer than kInvBagColumns: a width of 6.8 pitches gives 6 unless
// that minimum is higher.
uint32_t InvBagColumns(uint32_t style, float width) {
    if (!(style & kInvBagFitWidth) || width <= 0) return kInvBagColumns;
    return std::max(kInvBagColumns, uint32_t(std::floor(width / kInvBagPitchX)));
}

// Where the bags before this one end: with 8 slots before it and 5 columns, the bag starts at
// column 8 % 5 = 3. The column count must be the one used for size and placement, and 0 is turned
// away before the remainder is taken.
uint32_t InvBagStartColumn(uint32_t style, uint32_t bag, uint32_t columns) {
    if (!(style & kInvBagContinuous) || !ItemCliHasInventory() || columns == 0) return 0;
    uint32_t before = 0;
    for (uint32_t k = 0; k < bag && k < kBagNone; ++k) before += ItemCliGetBagSlotCount(k);
    return before % columns;
}

// Slots that fit into the previous bag's last row need no height here. With 5 columns and start
// column 3, 10 slots leave 10 - 2 = 8, which makes (8 + 4) / 5 = 2 rows; 1 slot leaves -1 and so 0
// rows, hence the signed type. columns must not be 0.
FrameSize InvBagSize(uint32_t style, uint32_t slots, uint32_t columns, uint32_t startColumn) {
    const int64_t remaining = int64_t(slots) - (startColumn ? int64_t(columns - startColumn) : 0);
    const uint32_t rows = remaining <= 0 ? 0 : uint32_t((remaining + columns - 1) / columns);
    const float width = float(columns) * kInvBagPitchX + kBorder;
    float height = float(rows) * kInvBagPitchY + ((style & kInvBagContinuous) ? 0 : kBorder);
    // A bag without rows reports 1, not 0; in continuous mode the aggregate window's RowLayout
    // recognises this height and gives it back.
    if (rows == 0) height = 1;
    return FrameSize{width, height};
}

void InvBagPlace(FrameId frame, uint32_t style, uint32_t bag, uint32_t slots, FrameSize client) {
    const uint32_t columns = InvBagColumns(style, client.w);
    const uint32_t column = InvBagStartColumn(style, bag, columns);
    float y;
    if (!(style & kInvBagContinuous)) y = client.h - kInvSlotHeight - kGap;
    else if (column == 0) y = client.h - kInvSlotHeight - kGapContinuous;
    else y = client.h; // the first, partial row lies in the previous bag's last row
    // The slots by walking the children once (finding each by its id walks them again: a
    // layout quadratic in the slots).
    for (FrameId f = FrameGetFirstChild(frame); f; f = FrameGetNextChild(f)) {
        const uint32_t id = FrameGetChildId(f);
        if (id < kInvBagFirstSlotChild || id - kInvBagFirstSlotChild >= slots) continue;
        // Position in the shared grid, counted from the start of the row the bag begins in. With 5
        // columns and start column 3, slot 0 has k = 3 and sits at y = client.h, above this
        // window's own area, while slot 2 has k = 5 and opens the first row inside it.
        const uint32_t k = column + (id - kInvBagFirstSlotChild);
        FrameSetRect(f, FramePoint{float(k % columns) * kInvBagPitchX + kMarginX, y - float(k / columns) * kInvBagPitchY},
                     FrameSize{kInvSlotWidth, kInvSlotHeight});
    }
}

intptr_t InvBagProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    Bag* b = BagOf(msg);
    // Lifetime messages come first because Attach has to work without a record; past this switch,
    // a message without one goes to the default handling.
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(msg, wparam); return 0;
    case kFrameMsgCreated:
        if (!(FrameGetStyle(msg->frame) & kInvBagNoBorder)) FramePushProc(msg->frame, &UiPanelSkinProc, 0);
        return 0;
    case kFrameMsgDetach:
        if (b) {
            // The record was built by placement new in memory from MemAlloc, so the destructor,
            // which releases the item list, has to be called by hand before MemFree.
            b->~Bag();
            MemFree(b);
            *msg->instance = 0;
        }
        return 0;
    default: break;
    }
    if (!b) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // Continuous bags draw no background of their own, so the joined grid shows no seams from
        // it.
        if (d && (d->layerMask & 0x80) && !(FrameGetStyle(msg->frame) & kInvBagContinuous))
            UiSkinNineSlice(msg->frame, d->frame, kInvBagBackgroundFile, 32, 32, 7, nullptr);
        break;
    }
    case kFrameMsgChildNotify:
        if (auto* n = reinterpret_cast<FrameNotifyRecord*>(wparam)) SlotNotify(b, n);
        return 0;
    case kFrameMsgLayout:
        if (const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam))
            InvBagPlace(msg->frame, FrameGetStyle(msg->frame), b->bag, uint32_t(b->items.size()),
                        FrameSize{rec->clientWidth, rec->clientHeight});
        return 0;
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (!q || !q->answer) return 0;
        const uint32_t style = FrameGetStyle(msg->frame);
        // Here the columns come from the width on offer, in the layout from the client width; the
        // grid fits its reported height only if both give the same count.
        const uint32_t columns = InvBagColumns(style, q->availableWidth);
        *q->answer = InvBagSize(style, uint32_t(b->items.size()), columns, InvBagStartColumn(style, b->bag, columns));
        return 0;
    }
    case kFrameMsgBindings: Title(b); break;
    case kInvBagMsgMoveIn:
        // No slot was aimed at, so the move names any slot of this bag. m[0] is the item and m[1]
        // the wish to split, which SplitFlag still checks against the quantity.
        if (const auto* m = reinterpret_cast<const uint32_t*>(wparam)) BroadcastMove(b, m[0], kUiMsgAnySlot, m[1]);
        return 0;
    default:
        // Subscribed notices end here and do not reach the default handling, unlike the bindings
        // message above.
        for (uint32_t code : kNotices)
            if (msg->code == code) {
                Notice(b, code, reinterpret_cast<const uint32_t*>(wparam));
                return 0;
            }
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
