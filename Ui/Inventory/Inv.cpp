// Inv: see Inv.h.
#include "Ui/Inventory/Inv.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Ed/EdError.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Inventory/InvBag.h"
#include "Ui/Inventory/InvEquipment.h"
#include "Ui/Inventory/InvRecord.h"
#include "Ui/Inventory/InvSlot.h"
#include "Ui/Social/GmItemHelpers.h"
#include "Ui/Social/GmPosseRoster.h"

#include <algorithm>

namespace {

// Three frame procedures that work together through frame messages and notifications instead of
// shared state. The window procedure turns clicks, drag hovers, key commands and messages from the
// view into Open and Toggle, which switch the current bag, tell the bar which slot to highlight
// and store the choice in a preference. The bar procedure mirrors the bag items from the item
// service's notices and turns drops on its slots into item requests. The trash procedure judges a
// drag, asks in a child dialog and then requests the destruction. Create builds the bar before it
// opens a bag, so that the selection message reaches it.
const char kSource[] = "Inv";

constexpr uint32_t kChildStyle = 0x300;
// Four commands for five bags: the command minus 178 is the bag index, so bag 4 has no key of its
// own.
constexpr uint32_t kKeyCommandFirst = 178, kKeyCommandLast = 181;
constexpr uint32_t kTypeBag = 3;
constexpr uint32_t kNoEquipSlot = 9;
// Passed as the slot where the caller names a target bag but leaves the place inside it open.
constexpr uint32_t kAnySlot = 255;
constexpr uint32_t kTextTitle = 849, kTextTitleOf = 51772;
constexpr uint32_t kTextDestroy = 793, kTextYes = 23, kTextNo = 24;
constexpr uint32_t kTrashDialogStyle = 0x289010;
constexpr uint32_t kTrashConfirmed = 10;
// Words written through a drag record's result pointer to accept the drag; leaving the word
// untouched means this window makes no offer.
constexpr int32_t kAcceptGold = 5, kAcceptTrash = 4;
constexpr uint32_t kDragStorageGold = 4;
constexpr uint32_t kBarPictures[kInvCarriedBags] = {10, 12, 11, 11, 12};

// A notice that arrives before the own inventory is announced counts as foreign, because the first
// test fails before the owner is compared.
bool Own(uint32_t owner) { return ItemCliHasInventory() && owner == ItemCliGetInventoryAgent(); }
// Guards the array indexing in the bar's notice handlers. Call it after Own, so that notices about
// other inventories are dropped without a log entry.
bool Carried(uint32_t bag, uint32_t code) {
    if (bag < kInvCarriedBags) return true;
    LogReport(2, kSource, 100, "bag notice %08X names bag %u, not a carried bag; ignored", code, bag);
    return false;
}
// Item 0 is refused without a lookup; any other id must still be in the item table at the moment
// of the call.
bool Known(uint32_t item) { return item && ItemCliFindItemInfo(item) != nullptr; }

// ---- Inventory window ----------------------------------------------------------------------

struct InvState {
    // Index 0 to 4 of the current bag, or kInvBagNone. As 21 lies above kInvCarriedBags, the test
    // open < kInvCarriedBags answers both whether a bag is open and whether the value is a valid
    // bag child id.
    uint32_t open = kInvBagNone;
    FrameId frame = 0;
};

// Asks the view by notification: the view writes its answer through the pointer in the first
// parameter. If nobody answers, the result is false.
bool AggregateOpen(FrameId frame) {
    uint32_t open = 0;
    FrameNotify(frame, kInvNotifyAggregateOpen, reinterpret_cast<intptr_t>(&open), 0);
    return open != 0;
}

// Opening or closing a bag changes both where the children go and how tall the window wants to be,
// so both are marked.
void Invalidate(FrameId frame) {
    FrameInvalidateLayout(frame);
    FrameInvalidateSize(frame);
}

// Closes the current bag and, unless the request was for that same bag, opens the requested one.
// With bag 2 open, Toggle(2) leaves nothing open, while Toggle(3) destroys window 2 and creates
// window 3. A request that cannot be met, such as an index of 5 or more or a bag position without
// a bag item, still closes the current bag.
void Toggle(InvState& s, uint32_t bag) {
    if (s.open < kInvCarriedBags) {
        if (const FrameId w = FrameGetChild(s.frame, s.open)) FrameDestroy(w);
    }
    const FrameId bar = FrameGetChild(s.frame, kInvChildBags);
    // Before the server announced the own inventory there is no bag to open.
    if (bag == s.open || bag >= kInvCarriedBags || !ItemCliHasInventory() || ItemCliGetBagItem(bag) == 0) {
        s.open = kInvBagNone;
        if (bar) FrameSend(bar, kInvBagsMsgSelected, kInvBagNone, 0);
        Invalidate(s.frame);
        return;
    }
    // The state changes before the window is created or shown, so a layout or size pass caused by
    // that already counts this bag as the current one.
    s.open = bag;
    if (bar) FrameSend(bar, kInvBagsMsgSelected, bag, 0);
    Invalidate(s.frame);
    // A hidden window is left over from hovering during a drag. It is shown again, since creating
    // a second child under the same id would leave two windows for one bag.
    if (const FrameId hidden = FrameGetChild(s.frame, bag)) FrameShow(hidden, 1);
    else FrameCreate(s.frame, kChildStyle, bag, &InvBagProc, intptr_t(bag), nullptr);
    FrameNotify(s.frame, kInvNotifyBagOpened, bag, 0);
    // Stored as index plus one so that 0 can mean no bag; bag 2 is kept as 3. The closing path
    // above returns before this line, so closing a bag leaves the last opened one remembered.
    PrSetNumber(kInvPrefBag, bag + 1);
}

// Unlike Toggle, asking for the bag that is already open changes nothing.
void Open(InvState& s, uint32_t bag) {
    if (bag != s.open) Toggle(s, bag);
}

// Points the equipment panel at the agent and puts that agent's name into the title. Agent 0 still
// goes to the panel, but the title stays the plain one.
void ShowCharacter(InvState& s, uint32_t agent) {
    if (const FrameId panel = FrameGetChild(s.frame, kInvChildEquipment)) FrameSend(panel, 70, agent, 0);
    if (!agent) {
        FrameSetTitle(s.frame, TextEncode(kTextTitle));
        return;
    }
    const wchar_t* name = CharCliGetAgentName(agent);
    // The name goes into the title as a coded text; one the server sent that is none is left out.
    if (name && *name && !TextIsValid(name)) {
        LogPrintfA(LogProblem, "Inventory: agent %u's name is no coded text; the title leaves it out\n", unsigned(agent));
        name = nullptr;
    }
    // Covers a missing name, an empty one and one rejected just above; all three fall back to the
    // plain title.
    if (!name || !*name) {
        FrameSetTitle(s.frame, TextEncode(kTextTitle));
        return;
    }
    // The parameters come in pairs of id and value up to the end mark: the plain title fills the
    // first coded parameter, the name the second. Without the end mark the variable argument list
    // would be read past its end.
    FrameSetTitle(s.frame, TextEncodeParams(kTextTitleOf, uint32_t(kTextParamCoded1), TextEncode(kTextTitle),
                                            uint32_t(kTextParamCoded1 + 1), name, uint32_t(kTextParamEnd)));
}

void Create(InvState& s) {
    FrameSetMouseFlags(s.frame, 8, 0);
    FrameCreate(s.frame, kChildStyle, kInvChildBags, &InvBagsProc, 0, L"Bags");
    FrameCreate(s.frame, kChildStyle, kInvChildEquipment, &InvEquipmentProc, 0, L"Equipment");
    FrameCreate(s.frame, kChildStyle, kInvChildDivider, &UiSeparatorProc, 0, L"Divider");
    FrameCreate(s.frame, kChildStyle, kInvChildRoster, &GmPosseRosterProc, 0, L"Posse");
    // Preference values 1 to 5 name bags 0 to 4. Both 0 and anything above 5 count as no bag,
    // which also keeps the subtraction below from wrapping.
    const uint32_t stored = PrGetNumber(kInvPrefBag);
    const uint32_t bag = stored == 0 || stored > kInvCarriedBags ? kInvBagNone : stored - 1;
    // With the aggregate window open the stored bag is passed over and bag 4 is opened in its
    // place.
    const bool aggregate = AggregateOpen(s.frame);
    if (bag != kInvBagNone && !aggregate) Open(s, bag);
    else if (aggregate) Open(s, kInvEquipmentPack);
    // The roster writes its selected agent through this pointer. Without a roster it stays 0 and
    // ShowCharacter sets the plain title.
    uint32_t agent = 0;
    if (const FrameId roster = FrameGetChild(s.frame, kInvChildRoster))
        FrameSend(roster, kGmPosseRosterMsgGet, reinterpret_cast<intptr_t>(&agent), 0);
    ShowCharacter(s, agent);
    for (uint32_t k = kKeyCommandFirst; k <= kKeyCommandLast; ++k) FrameHotKeyAdd(s.frame, k, kFrameHotKeyAnyMods);
    FrameSubscribe(s.frame, kInvNoticeBagsSwapped);
    FrameSubscribe(s.frame, kInvNoticeBagRemoved);
}

// Dispatches on the child's id first, because the notification codes overlap: 6 and 7 mean
// different things from the bar and from the equipment panel.
void ChildNotify(InvState& s, const FrameNotifyRecord& n) {
    if (n.childId < kInvCarriedBags) {
        if (n.code == kInvBagNotifyDragEnded) {
            // Bag windows opened while hovering during the drag go; the current one stays.
            for (uint32_t b = 0; b < kInvCarriedBags; ++b)
                if (b != s.open)
                    if (const FrameId w = FrameGetChild(s.frame, b)) FrameDestroy(w);
        } else if (n.code == kInvBagNotifyResized) {
            FrameInvalidateSize(s.frame);
        }
        return;
    }
    switch (n.childId) {
    case kInvChildBags: {
        // Both bar notifications handled here carry a bag index as their first parameter; one
        // outside 0 to 4 is dropped before it can reach Open.
        const uint32_t bag = uint32_t(n.wparam);
        if (bag >= kInvCarriedBags) break;
        if (n.code == kInvBagsNotifyClick) {
            // Bag 4 may stand beside the aggregate window, so clicking any other bag first asks
            // the view to close that window.
            if (bag != kInvEquipmentPack) FrameNotify(s.frame, kInvNotifyCloseAggregate, 0, 0);
            Open(s, bag);
        } else if (n.code == kInvBagsNotifyHover) {
            // Hovering does nothing for the current bag, for a position without a bag item, or
            // while the aggregate window is open.
            if (bag == s.open || ItemCliGetBagItem(bag) == 0 || AggregateOpen(s.frame)) break;
            // The bag is hidden and not destroyed, as the drag may have started in its window; the
            // drag-ended branch above removes it later.
            if (s.open < kInvCarriedBags)
                if (const FrameId w = FrameGetChild(s.frame, s.open)) FrameShow(w, 0);
            // Clearing the state first matters: with the old index still set, Toggle would destroy
            // the window that was just hidden.
            s.open = kInvBagNone;
            Invalidate(s.frame);
            Open(s, bag);
        }
        break;
    }
    case kInvChildEquipment:
        if (n.code == 6) FrameNotify(s.frame, kInvNotifyEquipSets, 0, 0);
        else if (n.code == 7) FrameNotify(s.frame, kInvNotifyPvpItem, 0, 0);
        break;
    case kInvChildRoster:
        if (n.code == kGmPosseRosterNotifySelected) ShowCharacter(s, uint32_t(n.wparam));
        break;
    default: break;
    }
}

// A missing or hidden child measures as nothing, so callers need no check of their own.
FrameSize SizeOf(FrameId child, float width) {
    if (!child || !FrameIsShown(child)) return FrameSize{0, 0};
    return FrameCalcSize(child, FrameSize{width, 0});
}

// The children from the top down: the roster, a gap of 2, the divider, the equipment panel, a
// gap of 5, the bag bar, a gap of 8 and the open bag's window.
void Layout(InvState& s, const FrameLayoutRecord& rec) {
    // The bar, the equipment panel and the divider share the width of the widest of them, cut to
    // the client width. If none has a width yet, the client width is used.
    float width = 0;
    for (uint32_t id : {kInvChildBags, kInvChildEquipment, kInvChildDivider})
        width = std::max(width, SizeOf(FrameGetChild(s.frame, id), 0).w);
    FrameRect r{0, 0, std::min(width > 0 ? width : rec.clientWidth, rec.clientWidth), rec.clientHeight};
    if (const FrameId roster = FrameGetChild(s.frame, kInvChildRoster)) FramePlace(roster, 0x112, &r, nullptr);
    FrameRectInset(kFrameAlignUpper, &r, 2);
    for (uint32_t id : {kInvChildDivider, kInvChildEquipment})
        if (const FrameId c = FrameGetChild(s.frame, id)) FramePlace(c, 0x130, &r, nullptr);
    FrameRectInset(kFrameAlignUpper, &r, 5);
    if (const FrameId bar = FrameGetChild(s.frame, kInvChildBags)) FramePlace(bar, 0x130, &r, nullptr);
    // The open bag gets the full client width again, not the narrower column used for the children
    // above it.
    r.x2 = rec.clientWidth;
    FrameRectInset(kFrameAlignUpper, &r, 8);
    // Taking space at the upper edge lowers y2, so in a short window the gaps can push it below
    // y1. The clamp leaves an empty area where a negative height would result.
    if (r.y2 < r.y1) r.y2 = r.y1;
    if (s.open < kInvCarriedBags)
        if (const FrameId bag = FrameGetChild(s.frame, s.open)) FramePlace(bag, 0x112, &r, nullptr);
}

// Adds up the heights with the same gaps Layout cuts. With heights of 20 for the roster, 4
// divider, 100 equipment, 48 bar and 120 open bag the answer is 20 + 2 + 4 + 100 + 5 + 48 + 8 +
// 120 = 307. The width is that of the widest child.
void Size(InvState& s, const FrameSizeQuery& q) {
    float w = 0, h = 0;
    const auto add = [&](uint32_t id, float gapBefore) {
        const FrameSize c = SizeOf(FrameGetChild(s.frame, id), q.availableWidth);
        w = std::max(w, c.w);
        h += gapBefore + c.h;
    };
    add(kInvChildRoster, 0);
    add(kInvChildDivider, 2);
    add(kInvChildEquipment, 0);
    add(kInvChildBags, 5);
    if (s.open < kInvCarriedBags) add(s.open, 8);
    *q.answer = FrameSize{w, h};
}

// ---- Bag bar -------------------------------------------------------------------------------

struct BagsState {
    // Local copy of the bag item ids by bag index, 0 where there is none. Filled at creation and
    // kept current by the three bag notices; DropOnBar reads it to tell whether a position is
    // occupied.
    uint32_t bagItems[kInvCarriedBags] = {};
    FrameId frame = 0;
};

FrameId BarSlot(const BagsState& s, uint32_t bag) { return FrameGetChild(s.frame, bag); }

void RefreshSlot(const BagsState& s, uint32_t bag) {
    if (const FrameId slot = BarSlot(s, bag)) FrameSend(slot, kInvSlotMsgItem, s.bagItems[bag], 0);
}

// A selection of kInvBagNone matches no index, so all slots go back to their normal pictures.
void Pictures(const BagsState& s, uint32_t selected) {
    for (uint32_t b = 0; b < kInvCarriedBags; ++b)
        if (const FrameId slot = BarSlot(s, b))
            FrameSend(slot, kInvSlotMsgPicture, b == selected ? kInvSlotPictureSelected : kBarPictures[b], 0);
}

// The binding table is indexed by key and holds the command bound to it, so it is searched
// backwards from command to key. If entry 30 holds 179, bag 1 shows key 30. The lowest key wins
// when several carry the same command, and bag 4 gets 0.
void KeyHints(const BagsState& s) {
    uint32_t table[kFrameKeyBindingCount] = {};
    FrameKeyBindingsGet(kFrameKeyBindingCount, table);
    for (uint32_t b = 0; b < kInvCarriedBags; ++b) {
        uint32_t key = 0;
        if (b < 4)
            for (uint32_t i = 0; i < kFrameKeyBindingCount; ++i)
                if (table[i] == kKeyCommandFirst + b) {
                    key = i;
                    break;
                }
        if (const FrameId slot = BarSlot(s, b)) FrameSend(slot, kInvSlotMsgKey, key, 0);
    }
}

void MoveBroadcast(uint32_t item, uint32_t bag, uint32_t split) {
    // The split flag is set only for a stack of at least two, as a single item has nothing to
    // divide. The record lives on this stack frame, so receivers can use it only during the
    // broadcast.
    const uint32_t rec[4] = {item, bag, kAnySlot, split && ItemCliGetQuantity(item) >= 2 ? 1u : 0u};
    FrameBroadcast(kInvMsgMove, reinterpret_cast<intptr_t>(rec), 0);
}

// Picks the request that fits the item: an ordinary item is taken off its wearer or moved into the
// bag, while a bag item is moved between positions, stowed or equipped.
void DropOnBar(const BagsState& s, uint32_t bag, const InvSlotMove& move) {
    const uint32_t item = move.item;
    const ItemCliLook* look = ItemCliFindItemInfo(item);
    if (!look) {
        LogReport(2, kSource, 101, "item %u dropped on the bag bar is not in the item table", item);
        return;
    }
    if (look->type != kTypeBag) {
        const uint32_t equipped = ItemCliGetEquippedSlot(item);
        if (equipped != kNoEquipSlot) {
            // The character wearing the item is looked up from the item's owner, so this also
            // works for someone other than the player's own character.
            const uint32_t agent = GmItemCharacterOf(ItemCliGetItemOwnerAgent(item));
            GmItemUnequipTo(agent, equipped, int32_t(bag), kAnySlot);
        } else {
            MoveBroadcast(item, bag, move.split);
        }
        return;
    }
    // kind receives the position the bag item is equipped in and stays kInvBagNone for one that is
    // not equipped; count receives the number of items inside.
    uint32_t kind = kInvBagNone, count = 0;
    ItemCliGetContainerInfo(item, &kind, &count);
    const bool occupied = s.bagItems[bag] != 0;
    if (kind != kInvBagNone) {
        // An equipped bag goes inside the target bag only if it is empty. Bag 2 with three items
        // dropped on occupied position 1 asks for a move from 2 to 1; with no items it is
        // unequipped into bag 1.
        if (count == 0 && occupied) ItemCliUnequipBag(item, bag, kAnySlot);
        else ItemCliMoveBag(int32_t(kind), int32_t(bag));
    } else if (!occupied) {
        ItemCliEquipBag(item, bag);
    } else {
        MoveBroadcast(item, bag, move.split);
    }
}

} // namespace

uint32_t InvBagsPicture(uint32_t bag) { return bag < kInvCarriedBags ? kBarPictures[bag] : kInvSlotPictureNone; }

intptr_t InvProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Messages the record helper takes end here. For the rest the state may still be absent, and
    // then the default procedure answers alone.
    if (InvRecordMessage<InvState>(msg, kSource)) return 0;
    InvState* s = InvRecordOf<InvState>(msg);
    if (!s) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgCreated: {
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        Create(*s);
        return r;
    }
    case kFrameMsgKeyDown: {
        const auto* k = reinterpret_cast<const FrameKeyMsg*>(wparam);
        if (k && k->code >= kKeyCommandFirst && k->code <= kKeyCommandLast) {
            const uint32_t bag = k->code - kKeyCommandFirst;
            // The key counts as handled even if the position has no bag, so it does not go on to
            // the default procedure.
            if (ItemCliGetBagItem(bag) == 0) return 0;
            FrameNotify(s->frame, kInvNotifyCloseAggregate, 0, 0);
            Open(*s, bag);
            return 0;
        }
        break;
    }
    case kFrameMsgDragOver: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        if (d && d->kind == kDragStorageGold)
            if (auto* word = reinterpret_cast<int32_t*>(d->result)) *word = kAcceptGold;
        break;
    }
    case kFrameMsgChildNotify:
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam)) ChildNotify(*s, *n);
        break;
    case kFrameMsgLayout:
        if (const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam)) Layout(*s, *rec);
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgSizeQuery: {
        // The default procedure runs first, so that Size has the last word on the answer.
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (q && q->answer) Size(*s, *q);
        return r;
    }
    case kInvMsgAggregateOpened:
        if (s->open != kInvBagNone && s->open != kInvEquipmentPack) {
            Toggle(*s, s->open);
            Open(*s, kInvEquipmentPack);
        }
        return 0;
    case kInvMsgAggregateClosed: {
        const uint32_t stored = PrGetNumber(kInvPrefBag);
        // The range test comes before the subtraction, since 0 minus 1 would wrap to a huge index.
        // Toggle then checks that the bag still exists.
        if (stored != 0 && stored <= kInvCarriedBags) Open(*s, stored - 1);
        return 0;
    }
    case kInvMsgOpenBag:
        if (!AggregateOpen(s->frame)) Open(*s, uint32_t(wparam));
        return 0;
    case kInvMsgToggleBag:
        if (!AggregateOpen(s->frame)) Toggle(*s, uint32_t(wparam));
        return 0;
    case kInvNoticeBagsSwapped: {
        const auto* r = reinterpret_cast<const uint32_t*>(wparam);
        // The open window shows a bag that has just changed places, so it is closed: Toggle on the
        // current bag destroys its window and clears the bar's selection.
        if (r && Own(r[0]) && s->open != kInvBagNone && (r[1] == s->open || r[2] == s->open)) Toggle(*s, s->open);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kInvNoticeBagRemoved: {
        const auto* r = reinterpret_cast<const uint32_t*>(wparam);
        if (r && Own(r[0]) && s->open != kInvBagNone && r[1] == s->open) Toggle(*s, s->open);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t InvBagsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (InvRecordMessage<BagsState>(msg, kSource)) return 0;
    BagsState* s = InvRecordOf<BagsState>(msg);
    if (!s) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgCreated: {
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        static const wchar_t* const kNames[kInvCarriedBags] = {L"Slot1", L"Slot2", L"Slot3", L"Slot4", L"Slot5"};
        for (uint32_t b = 0; b < kInvCarriedBags; ++b) {
            const FrameId slot = FrameCreate(s->frame, 0, b, &InvSlotProc, 0, kNames[b]);
            if (!slot) continue;
            FrameSend(slot, kInvSlotMsgFlags, kInvSlotAcceptEmptyBag | kInvSlotAcceptFullBag | kInvSlotAcceptMoves, 0);
            FrameSend(slot, kInvSlotMsgPicture, kBarPictures[b], 0);
            // Before the inventory is announced the slots start empty; the bag-added notices fill
            // them later.
            s->bagItems[b] = ItemCliHasInventory() ? ItemCliGetBagItem(b) : 0;
            RefreshSlot(*s, b);
        }
        FrameCreate(s->frame, 0, kInvBagsChildTrash, &InvTrashProc, 0, L"Trash");
        // Has to follow the loop above, since the hints are sent to the slot children. The
        // bindings message subscribed below repeats it when keys change.
        KeyHints(*s);
        for (uint32_t code : {kInvNoticeBagAdded, kInvNoticeBagsSwapped, kInvNoticeBagRemoved})
            FrameSubscribe(s->frame, code);
        FrameSubscribe(s->frame, kFrameMsgBindings);
        if (!FrameSetForm(s->frame, L"Inventory-Bags")) {
            // Without the form file the bar lays its slots out in a row with the trash last.
            static const FrameFormControlDef kRow[] = {
                {0, 0, 0, 39, 48, 0x5, 39, 48},   {1, 41, 0, 39, 48, 0x5, 39, 48},
                {2, 82, 0, 39, 48, 0x5, 39, 48},  {3, 123, 0, 39, 48, 0x5, 39, 48},
                {4, 164, 0, 39, 48, 0x5, 39, 48}, {5, 210, 8, 32, 32, 0x5, 32, 32},
            };
            // The slots step by 41, a width of 39 and a gap of 2. The trash starts at 210 and is
            // 32 wide, so it ends at 242, inside the total of 244.
            const uint32_t size[2] = {244, 48};
            FrameSetFormData(s->frame, L"Inventory-Bags", size, 6, kRow);
        }
        return r;
    }
    case kFrameMsgBindings: KeyHints(*s); return FrameDefaultProc(msg, wparam, lparam);
    case kInvBagsMsgSelected: Pictures(*s, uint32_t(wparam)); return 0;
    case kInvNoticeBagAdded: {
        const auto* r = reinterpret_cast<const uint32_t*>(wparam);
        if (r && Own(r[0]) && Carried(r[1], msg->code)) {
            s->bagItems[r[1]] = r[2];
            RefreshSlot(*s, r[1]);
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kInvNoticeBagsSwapped: {
        const auto* r = reinterpret_cast<const uint32_t*>(wparam);
        // Both indices must pass before either is used, as the swap writes both entries.
        if (r && Own(r[0]) && Carried(r[1], msg->code) && Carried(r[2], msg->code)) {
            // The copy changes before the refresh, because RefreshSlot sends whatever the copy
            // holds.
            std::swap(s->bagItems[r[1]], s->bagItems[r[2]]);
            RefreshSlot(*s, r[1]);
            RefreshSlot(*s, r[2]);
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kInvNoticeBagRemoved: {
        const auto* r = reinterpret_cast<const uint32_t*>(wparam);
        if (r && Own(r[0]) && Carried(r[1], msg->code)) {
            s->bagItems[r[1]] = 0;
            RefreshSlot(*s, r[1]);
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Notifications from the trash child, id 5, are left to the default procedure; ids below
        // that are bag indices as they stand.
        if (!n || n->childId >= kInvCarriedBags) break;
        const uint32_t bag = n->childId;
        if (n->code == kInvSlotNotifyClick) FrameNotify(s->frame, kInvBagsNotifyClick, bag, 0);
        else if (n->code == kInvSlotNotifyHover) FrameNotify(s->frame, kInvBagsNotifyHover, bag, 0);
        else if (n->code == kInvSlotNotifyMove && n->wparam)
            DropOnBar(*s, bag, *reinterpret_cast<const InvSlotMove*>(n->wparam));
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

namespace {

struct TrashState {
    FrameId frame = 0;
};

// Returns the accept word, or 0 to refuse. It runs both while hovering and at the drop, so the two
// cannot follow different rules. The payload's first word is read as the item id.
int32_t TrashAccepts(const FrameDragMsg& d) {
    if (!d.payload) return 0;
    const uint32_t item = *reinterpret_cast<const uint32_t*>(d.payload);
    if (!Known(item)) return 0;
    if (d.kind == kInvDragItem) return kAcceptTrash;
    if (d.kind != kInvDragBagItem) return 0;
    uint32_t kind = kInvBagNone, count = 0;
    ItemCliGetContainerInfo(item, &kind, &count);
    // Bag 0 can never be destroyed, nor a bag that still holds items.
    return count == 0 && kind != 0 ? kAcceptTrash : 0;
}

// Replaces any question still open, so one dialog at most exists and belongs to the latest drop.
// The item id travels in the dialog's user value, because the answer arrives later as a separate
// notification.
void AskToDestroy(TrashState& s, uint32_t item) {
    if (const FrameId old = FrameGetChild(s.frame, 0)) FrameDestroy(old);
    const wchar_t* text = TextEncodeParams(kTextDestroy, uint32_t(kTextParamCoded1), ItemCliGetItemName(item, 255, 0),
                                           uint32_t(kTextParamEnd));
    const FrameId dlg =
        FrameCreate(s.frame, kTrashDialogStyle, 0, &UiDlgMsgSkinProc, reinterpret_cast<intptr_t>(&text), L"Destroy");
    if (!dlg) return;
    FramePushProc(dlg, &UiCtlDlgProc, 1);
    FrameSend(dlg, 77, reinterpret_cast<intptr_t>(TextEncode(kTextYes)), 0);
    FrameSend(dlg, 73, reinterpret_cast<intptr_t>(TextEncode(kTextNo)), 0);
    FrameSetUserValue(dlg, intptr_t(item));
}

} // namespace

intptr_t InvTrashProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (InvRecordMessage<TrashState>(msg, kSource)) {
        if (msg->code == kFrameMsgAttach) FrameSetMouseFlags(msg->frame, 8, 0);
        return 0;
    }
    TrashState* s = InvRecordOf<TrashState>(msg);
    if (!s) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // Draws in the pass whose layer mask has bit 7 set, and adds the texture on that same
        // layer 7.
        if (d && (d->layerMask & (1u << 7))) {
            const FrameTextureArgs args{0, 0, 32, 32, 7, 0};
            const uint32_t size[2] = {32, 32};
            FrameAddTexture(msg->frame, d->frame, UiFileName(kInvTrashFile), size, &args, 7, nullptr);
        }
        break;
    }
    case kFrameMsgDragOver: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        if (d)
            if (auto* word = reinterpret_cast<int32_t*>(d->result))
                if (const int32_t a = TrashAccepts(*d)) *word = a;
        break;
    }
    case kFrameMsgDrop: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        // Accepting again here also guarantees that the payload is not null before it is read.
        if (d && TrashAccepts(*d)) AskToDestroy(*s, *reinterpret_cast<const uint32_t*>(d->payload));
        break;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (n && n->childId == 0 && n->code == kTrashConfirmed && n->sender) {
            const uint32_t item = uint32_t(FrameGetUserValue(n->sender));
            // The item may have gone while the question was open, so it is looked up again before
            // the request is sent.
            if (Known(item)) ItemCliDestroyItem(item);
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
