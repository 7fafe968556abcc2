// GmTradeCart: see GmTradeCart.h.
#include "Ui/Social/GmTradeCart.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Inventory/InvSlot.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/Social/GmItemSplit.h"
#include "Ui/Social/GmSocialTest.h"

#include <algorithm>
#include <string>

namespace {

// Shows one side of a trade as a row of item slots with a summary line below them in code order,
// and reports items put in or taken out to the parent frame. The cart keeps just the filled count
// and its flags; each item and its quantity live in the slot frames and are read back by message.
// Slots turn presses, double clicks and drags into a drop message to the cart, which calls Add or
// Remove. The parent drives the cart through Control, and item notices from the service remove or
// redraw slots through OnNotice.
const char kSource[] = "GmTradeCart";

constexpr TextId kTextSplitPrompt = 1097, kTextSplitOk = 1098, kTextOnePiece = 75295;
constexpr TextId kTextLiteral = 8; // the string that shows its literal argument
// Bits of m_flags. While kFrozen is set, Remove and Empty refuse to take items out; Add and the
// parent's reject message do not look at it.
constexpr uint32_t kPending = 0x1, kFrozen = 0x2;
constexpr uint32_t kNoTradeFlag = 0x100;
constexpr uint32_t kNoContainer = 21;
constexpr float kSlotWidth = 52.0f, kSlotHeight = 64.0f;
constexpr uint32_t kOverlayLayer = 8, kOverlayLayers = 1u << kOverlayLayer;
constexpr Color32 kLockedVeil = 0x80FFFFFFu;
// Dragging an item out of a slot: the pointer moves this far (squared, in units) first; the
// drag image is the item slot's size with its hot spot at the centre.
constexpr float kDragDistanceSquared = 9.0f;
constexpr float kDragImageWidth = 39.0f, kDragImageHeight = 48.0f;
constexpr uint32_t kDragKindCart = 7;
constexpr intptr_t kDropTakenAway = 5;

// Callback given to the slot list. Slot i starts at i * 52, so slot 3 sits at x = 156. The y is
// zero when the list is exactly one slot high, as OnLayout makes it.
void LayOutSlots(const Array<FrameId>* rows, const FrameSize* client) {
    if (!rows || !client) return;
    for (uint32_t i = 0; i < rows->Count(); ++i)
        FrameSetRect((*rows)[i], FramePoint{i * kSlotWidth, client->h - kSlotHeight}, FrameSize{kSlotWidth, kSlotHeight});
}

// Callback given to the slot list for its size: one slot width per row entry, so 4 entries ask for
// 208 by 64.
void MeasureSlots(const Array<FrameId>* rows, FrameSizeQuery* query) {
    if (rows && query && query->answer) *query->answer = FrameSize{rows->Count() * kSlotWidth, kSlotHeight};
}

class CGmTradeCart : public CUiFrame {
public:
    // The style decides the starting lock; the lock message can change it later.
    void OnCreate(intptr_t) override {
        m_locked = (FrameGetStyle(m_frame) & kGmTradeCartStyleLocked) != 0;
        if (const FrameId summary = FrameCreate(m_frame, 0x300, kGmTradeCartChildSummary, &CtlTextMlProc, 0, L"TxtSummary"))
            FrameSetLayer(summary, 21);
        const FrameId list = FrameCreate(m_frame, 0x300, kGmTradeCartChildSlots, &CtlFrameListProc, 0, L"Slots");
        if (list) {
            // The list gets its placing and measuring functions through messages 82 and 83, since
            // a slot row is laid out sideways by this code.
            FrameSend(list, 82, reinterpret_cast<intptr_t>(&LayOutSlots), 0);
            FrameSend(list, 83, reinterpret_cast<intptr_t>(&MeasureSlots), 0);
        }
        // The index i is also the child id: Slot() finds the frame by it, and a slot sends its own
        // child id back to name itself for removal. Changing the ids breaks both.
        for (uint32_t i = 0; list && i < kGmTradeCartSlots; ++i)
            CtlFrameListAddFrame(list, 0, i, &GmTradeCartSlotProc, 0);
        FrameSubscribe(m_frame, kUiItemChanged);
        FrameSubscribe(m_frame, kUiItemRemoved);
        FrameSubscribe(m_frame, kInvMsgIconReady);
    }

    // The slots in one row along the bottom, the summary line above them.
    void OnLayout(intptr_t argument) override {
        const auto* r = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!r) return;
        if (const FrameId list = FrameGetChild(m_frame, kGmTradeCartChildSlots))
            FrameSetRect(list, FramePoint{0, 0}, FrameSize{r->clientWidth, kSlotHeight});
        if (const FrameId summary = FrameGetChild(m_frame, kGmTradeCartChildSummary))
            FrameSetRect(summary, FramePoint{0, kSlotHeight}, FrameSize{r->clientWidth, std::max(0.0f, r->clientHeight - kSlotHeight)});
    }

    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        // Falls back to 16 units when no font height is known, which makes the cart 64 + 16 = 80
        // high.
        const float line = FrameGetFontHeight(m_frame) > 0 ? FrameGetFontHeight(m_frame) : 16.0f;
        *q->answer = FrameSize{kSlotWidth * float(kGmTradeCartSlots), kSlotHeight + line};
    }

    // A locked cart draws a white veil at half opacity over its slots.
    void OnDraw(intptr_t argument) override {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(argument);
        const FrameId list = FrameGetChild(m_frame, kGmTradeCartChildSlots);
        if (!d || !(d->layerMask & kOverlayLayers) || !m_locked || !list) return;
        const FrameRect own = FrameGetClientRect(m_frame), slots = FrameGetFrameRect(list);
        // Both rectangles share one coordinate space, so subtracting the cart's own corner gives
        // local coordinates: slots from x 110 in a cart whose client area starts at 100 are veiled
        // from 10.
        const FrameRect rect{slots.x1 - own.x1, slots.y1 - own.y1, slots.x2 - own.x1, slots.y2 - own.y1};
        UiSkinSolid(m_frame, rect, kLockedVeil, kOverlayLayer, nullptr);
    }

    // Takes the answer of the split dialog that Add opened. The count now comes with the item, so
    // a nonzero one goes straight into a slot without asking again, and the parent is told.
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || n->childId != kGmTradeCartChildSplit || n->code != 6 || !n->wparam) return;
        const auto* r = reinterpret_cast<const GmItemSplitResult*>(n->wparam);
        Add(r->item, r->count, true);
        n->result = 1;
    }

    // Messages from the parent and from the slots. Items the parent adds are not reported back to
    // it, while those arriving by the drop message are.
    intptr_t Control(uint32_t code, intptr_t wparam, intptr_t lparam) {
        switch (code) {
        case kGmTradeCartMsgAdd:
            if (const auto* e = reinterpret_cast<const GmTradeCartEntry*>(wparam)) Add(e->item, e->quantity, false);
            return 0;
        case kGmTradeCartMsgConfirm:
            if (m_count) m_flags &= ~kPending;
            return 0;
        case kGmTradeCartMsgEmpty:
            // Runs from the last slot down because Clear lowers the count only when it empties the
            // last filled slot.
            for (uint32_t i = m_count; i-- > 0;) Empty(i, true);
            m_count = 0;
            Summary();
            return 0;
        case kGmTradeCartMsgReject:
            if (m_count) {
                m_flags &= ~kPending;
                // The refused item is taken to be the last one added. It goes through Clear, so a
                // freeze does not hold it back, and without a notification, as the parent already
                // knows.
                Clear(m_count - 1, false);
            }
            return 0;
        case kGmTradeCartMsgLock:
            m_locked = wparam != 0;
            FrameInvalidateLayers(m_frame, kOverlayLayers);
            return 0;
        case kGmTradeCartMsgFreeze:
            m_flags = wparam ? (m_flags | kFrozen) : (m_flags & ~kFrozen);
            return 0;
        case kGmTradeCartMsgIsLocked: return m_locked ? 1 : 0;
        // Returns the filled count even without a buffer; a given buffer must have room for each
        // filled slot.
        case kGmTradeCartMsgEntries: {
            auto* out = reinterpret_cast<GmTradeCartEntry*>(wparam);
            for (uint32_t i = 0; out && i < m_count; ++i) out[i] = GmTradeCartEntry{ItemIn(i), QuantityIn(i)};
            return intptr_t(m_count);
        }
        // Answers 1 when the item is not in the cart yet. It does not look at free space; Add
        // turns an item away when the cart is full.
        case kGmTradeCartMsgMayAccept: return SlotOf(uint32_t(wparam)) == kGmTradeCartSlots ? 1 : 0;
        // With an item in the first argument this adds it, quantity still open; with 0 there, the
        // second argument is the slot to take out. A locked cart ignores both.
        case kGmTradeCartMsgDrop:
            if (m_locked) return 0;
            if (wparam) Add(uint32_t(wparam), 0, true);
            else Remove(uint32_t(lparam));
            return 0;
        default: return 0;
        }
    }

    void OnNotice(uint32_t code, intptr_t wparam) {
        const auto* w = reinterpret_cast<const uint32_t*>(wparam);
        if (!w) return;
        // The removal notice carries the inventory's agent first and the item second, the other
        // notices the item first. Removals from an inventory other than the player's are ignored.
        if (code == kUiItemRemoved && w[0] != ItemCliGetInventoryAgent()) return;
        const uint32_t item = code == kUiItemRemoved ? w[1] : w[0];
        const uint32_t slot = SlotOf(item);
        if (slot == kGmTradeCartSlots) return;
        // An item taken from its bag, gone, or no longer in a carried bag leaves the cart.
        if (code == kUiItemRemoved || !ItemCliItemExists(item) || !ItemCliIsCarriedBagKind(ItemCliGetItemBagKind(item))) {
            Remove(slot);
        } else if (const FrameId s = Slot(slot)) {
            FrameInvalidate(s);
        }
    }

private:
    uint32_t m_flags = 0;
    // The lock stops drops, drags and double clicks by the user and draws the veil. Changes sent
    // by the parent still go through.
    bool m_locked = false;
    // Filled slots are 0 to m_count - 1 without gaps, so m_count is also the index of the next
    // free slot. Add, Remove and Summary rely on this.
    uint32_t m_count = 0;

    FrameId Slot(uint32_t i) const {
        const FrameId list = FrameGetChild(m_frame, kGmTradeCartChildSlots);
        return list ? FrameGetChild(list, i) : 0;
    }
    // Message 70 makes the slot write its item to the given address; the result stays 0 for an
    // empty or absent slot.
    uint32_t ItemIn(uint32_t i) const {
        uint32_t item = 0;
        if (const FrameId s = Slot(i)) FrameSend(s, 70, reinterpret_cast<intptr_t>(&item), 0);
        return item;
    }
    // The slot's quantity is kept in its user value (the image shows at most 250).
    uint32_t QuantityIn(uint32_t i) const {
        const FrameId s = Slot(i);
        return s ? uint32_t(FrameGetUserValue(s)) : 0;
    }
    // Returns kGmTradeCartSlots, one past the last index, when the item is not found. Item 0 is
    // never searched for, so it cannot match an empty slot.
    uint32_t SlotOf(uint32_t item) const {
        for (uint32_t i = 0; item && i < m_count; ++i)
            if (ItemIn(i) == item) return i;
        return kGmTradeCartSlots;
    }
    // Writes image, shown quantity and user value together so they stay in step; item 0 empties
    // the slot. For a quantity of 300 the image gets 250, while the user value keeps 300 for
    // QuantityIn. The caller adjusts m_count.
    void Set(uint32_t i, uint32_t item, uint32_t quantity) {
        const FrameId s = Slot(i);
        ED_ASSERT(s != 0, kSource, 20);
        if (!s) return;
        const GmCtlItemImageItem image{0, item, item ? 0u : uint32_t(kGmItemKindNone)};
        FrameSend(s, 75, reinterpret_cast<intptr_t>(&image), 0);
        FrameSend(s, 72, item ? intptr_t(quantity > 250 ? 250 : quantity) : -1, 0);
        FrameSetUserValue(s, intptr_t(quantity));
    }

    // Puts an item into the next free slot; tell marks an addition by the user, which the parent
    // must hear of. Duplicates are not looked for here: the slots ask kGmTradeCartMsgMayAccept
    // before they send a drop.
    void Add(uint32_t item, uint32_t quantity, bool tell) {
        ED_ASSERT(!(tell && m_locked), kSource, 30);
        if (m_count >= kGmTradeCartSlots || !item) return;
        if (!ItemCliItemExists(item)) {
            LogReport(2, kSource, __LINE__, "item %u is not in the item table; not added", item);
            return;
        }
        // Quantity 0 means not chosen yet. A stack of 5 opens the split dialog and adds nothing
        // until OnChildNotify brings the count; a single item, or one with a reported quantity of
        // 0, goes in as 1.
        if (quantity == 0) {
            const uint32_t stack = ItemCliGetQuantity(item);
            if (stack > 1) {
                // At most one split dialog is open: a new question replaces the earlier one, whose
                // item is then not added.
                if (const FrameId old = FrameGetChild(m_frame, kGmTradeCartChildSplit)) FrameDestroy(old);
                const GmItemSplitCreate create{item, kTextSplitPrompt, kTextSplitOk};
                if (const FrameId d = FrameCreate(m_frame, 0, kGmTradeCartChildSplit, &GmItemSplitProc,
                                                  reinterpret_cast<intptr_t>(&create), L"ItemSplit"))
                    FramePushProc(d, &UiCtlDlgProc, 0);
                return;
            }
            quantity = stack ? stack : 1;
        }
        if (tell) m_flags |= kPending;
        Set(m_count, item, quantity);
        ++m_count;
        // Sent after the slot is filled and counted, so a parent that asks for the entries in
        // response finds the new item among them.
        if (tell) FrameNotify(m_frame, kGmTradeCartNotifyAdded, intptr_t(item), intptr_t(quantity));
        Summary();
    }

    // Clears slot i; the filled count shrinks when it was the last filled one.
    void Clear(uint32_t i, bool tell) {
        // Read before Set wipes the slot, because the notification still needs both values.
        const uint32_t item = ItemIn(i), quantity = QuantityIn(i);
        if (!item) return;
        Set(i, 0, 0);
        if (i + 1 == m_count) --m_count;
        if (tell) FrameNotify(m_frame, kGmTradeCartNotifyEmptied, intptr_t(item), intptr_t(quantity));
        Summary();
    }

    void Empty(uint32_t i, bool tell) {
        if (m_flags & kFrozen) return;
        Clear(i, tell);
    }

    // Takes slot i out (telling the parent) and closes the gap.
    void Remove(uint32_t i) {
        if (i >= m_count || (m_flags & kFrozen)) return;
        const uint32_t item = ItemIn(i), quantity = QuantityIn(i);
        for (uint32_t k = i; k + 1 < m_count; ++k) Set(k, ItemIn(k + 1), QuantityIn(k + 1));
        Set(m_count - 1, 0, 0);
        --m_count;
        FrameNotify(m_frame, kGmTradeCartNotifyEmptied, intptr_t(item), intptr_t(quantity));
        Summary();
    }

    // The summary: each filled slot's item with its quantity, separated by ". ".
    void Summary() {
        Array<wchar_t> text;
        for (uint32_t i = 0; i < m_count; ++i) {
            const uint32_t item = ItemIn(i), quantity = QuantityIn(i);
            // An item the server sent again without its description has no name until it follows.
            if (!item || !ItemCliIsItemDescribed(item)) continue;
            CodedString name = nullptr, description = nullptr;
            ItemCliDescribeItem(item, 255, quantity, 0, &name, &description);
            if (!name || !*name) continue;
            // The separator goes in front of a name and only when text is already there, so
            // skipped items leave no stray separators.
            if (text.Count()) TextBufferConcat(text, TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), L". ", uint32_t(kTextParamEnd)));
            TextBufferConcat(text, quantity == 1 ? TextEncodeParams(kTextOnePiece, uint32_t(kTextParamCoded1), name, uint32_t(kTextParamEnd))
                                                 : name);
        }
        if (const FrameId summary = FrameGetChild(m_frame, kGmTradeCartChildSummary))
            CtlTextMlSetText(summary, text.Count() ? text.Data()
                                                   : TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), L"", uint32_t(kTextParamEnd)));
    }
};

// A slot's parent is the list and the list's parent is the cart. Returns 0 when the slot has no
// parent.
FrameId CartOf(FrameId slot) {
    const FrameId list = FrameGetParent(slot);
    return list ? FrameGetParent(list) : 0;
}

uint32_t SlotItem(FrameId slot) {
    uint32_t item = 0;
    FrameSend(slot, 70, reinterpret_cast<intptr_t>(&item), 0);
    return item;
}

// Decides whether a dragged item may enter the cart: it must exist, lie in a carried bag, lack the
// no-trade flag and not be in the cart already. Used both while hovering and at the drop, so the
// highlight and the result follow the same rules.
bool Acceptable(FrameId slot, const FrameDragMsg* d) {
    if (!d || (d->kind != kInvDragItem && d->kind != kInvDragBagItem) || !d->payload) return false;
    const FrameId cart = CartOf(slot);
    if (!cart || FrameSend(cart, kGmTradeCartMsgIsLocked, 0, 0)) return false;
    const uint32_t item = *static_cast<const uint32_t*>(d->payload);
    if (!item || !ItemCliItemExists(item) || !ItemCliIsCarriedBagKind(ItemCliGetItemBagKind(item))) return false;
    const ItemCliLook* look = ItemCliFindItemInfo(item);
    if (!look || (look->flags & kNoTradeFlag)) return false;
    // An item dragged as a bag gets in only when its container kind comes back as kNoContainer;
    // other kinds are refused.
    if (d->kind == kInvDragBagItem) {
        uint32_t kind = kNoContainer, occupied = 0;
        ItemCliGetContainerInfo(item, &kind, &occupied);
        if (kind != kNoContainer) return false;
    }
    return FrameSend(cart, kGmTradeCartMsgMayAccept, intptr_t(item), 0) != 0;
}

// A slot's own state: the press that may start a drag, and the state word's hover and drag bits.
struct SlotState {
    float pressX = 0, pressY = 0;
    bool armed = false;
    uint32_t bits = 0; // kGmTradeCartSlotHover | kGmTradeCartSlotDragging
};

// Null until the attach message has stored the state, so users of the result check it.
SlotState* StateOf(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? reinterpret_cast<SlotState*>(*msg->instance) : nullptr;
}

// Message 73 replaces the slot's whole state word, so the remembered bits are sent along with the
// base state; otherwise setting hover would drop the dragging bit.
void SetBits(FrameId slot, SlotState* s, uint32_t bit, bool on) {
    if (!s) return;
    s->bits = on ? (s->bits | bit) : (s->bits & ~bit);
    FrameSend(slot, 73, intptr_t(kGmTradeCartSlotState | s->bits), 0);
}
void SetHover(FrameId slot, SlotState* s, bool on) { SetBits(slot, s, kGmTradeCartSlotHover, on); }

} // namespace

// Control codes and the three subscribed notices are routed here once the instance exists; the
// rest, such as creation and layout, goes to the shared instance procedure that calls the
// overrides.
intptr_t GmTradeCartProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const bool bound = msg->instance && *msg->instance;
    if (bound && msg->code >= kCtlMsgFirst && msg->code < 0x10000000u)
        return UiCtlInstanceGetHandler<CGmTradeCart>(msg)->Control(msg->code, wparam, lparam);
    if (bound && (msg->code == kUiItemChanged || msg->code == kUiItemRemoved || msg->code == kInvMsgIconReady)) {
        UiCtlInstanceGetHandler<CGmTradeCart>(msg)->OnNotice(msg->code, wparam);
        return 0;
    }
    return UiCtlInstanceProc<CGmTradeCart>(msg, wparam, lparam);
}

// Adds cart behaviour on top of the item image procedure, which it names as its base. Messages it
// does not finish, among them 70, 72, 73 and 75 that the cart uses, are passed on by
// FrameDefaultProc.
intptr_t GmTradeCartSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId slot = msg->frame;
    SlotState* state = msg->code == kFrameMsgTraits ? nullptr : StateOf(msg);
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* traits = reinterpret_cast<FrameProcTraits*>(wparam); traits && traits->baseProc)
            *traits->baseProc = &GmCtlItemImageProc;
        return 0;
    case kFrameMsgAttach:
        if (msg->instance) *msg->instance = reinterpret_cast<uintptr_t>(new (MemAlloc(sizeof(SlotState), 0, kSource, __LINE__)) SlotState());
        break;
    case kFrameMsgDetach:
        if (msg->instance && *msg->instance) FrameInstanceDelete<SlotState>(msg);
        break;
    case kFrameMsgCreated: SetHover(slot, state, false); break;
    case kFrameMsgSizeQuery:
        if (auto* q = reinterpret_cast<FrameSizeQuery*>(wparam); q && q->answer) {
            *q->answer = FrameSize{kSlotWidth, kSlotHeight};
            return 1;
        }
        break;
    case kFrameMsgMouseDown: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        const FrameId cart = CartOf(slot);
        if (!m || m->button != 0 || !cart || FrameSend(cart, kGmTradeCartMsgIsLocked, 0, 0)) break;
        // A double click takes the item out at once; a single press only arms a drag and notes
        // where it began.
        if (m->doubleClick) {
            if (SlotItem(slot)) FrameSend(cart, kGmTradeCartMsgDrop, 0, intptr_t(FrameGetChildId(slot)));
        } else if (state) {
            state->pressX = m->x;
            state->pressY = m->y;
            state->armed = true;
        }
        break;
    }
    case kFrameMsgMouseMove: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (!m || !state || !state->armed || (state->bits & kGmTradeCartSlotDragging)) break;
        const float dx = m->x - state->pressX, dy = m->y - state->pressY;
        const uint32_t item = SlotItem(slot);
        // The drag starts 3 units from the press: a move of 2 and 2 gives 8 and waits, a move of 3
        // and 0 gives 9 and starts. An empty slot never starts one.
        if (dx * dx + dy * dy < kDragDistanceSquared || !item) break;
        const GmCtlItemImageCreate image{42, 0, item, 0};
        FrameDragImageCreate(0, &GmCtlItemImageProc, reinterpret_cast<intptr_t>(&image),
                             FrameSize{kDragImageWidth, kDragImageHeight},
                             FramePoint{kDragImageWidth / 2, kDragImageHeight / 2});
        FrameDragBegin(slot, 0, 0, kDragKindCart, &item, sizeof item);
        // This bit also keeps later mouse moves from starting a second drag.
        SetBits(slot, state, kGmTradeCartSlotDragging, true);
        break;
    }
    case kFrameMsgMouseUp:
        if (state) state->armed = false;
        break;
    case kFrameMsgDragMove:
        // The item's drag over a place that takes it or not.
        if (const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam)) InvItemDragCursor(slot, d->result);
        return 0;
    // Cleans up the drag whatever its outcome, then removes the item if the target took it. Here
    // result is the outcome itself, whereas during drag-over and drop it is the address the answer
    // is written to.
    case kFrameMsgDragEnd: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        FrameDragImageDestroy();
        FrameCursorClear(slot);
        if (state) state->armed = false;
        SetBits(slot, state, kGmTradeCartSlotDragging, false);
        // Dropped where the item is taken away from the cart: the slot empties.
        if (d && d->result == kDropTakenAway && SlotItem(slot))
            FrameSend(CartOf(slot), kGmTradeCartMsgDrop, 0, intptr_t(FrameGetChildId(slot)));
        return 0;
    }
    case kFrameMsgDragOver: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        const bool ok = Acceptable(slot, d);
        SetHover(slot, state, ok);
        // The answer is written only for an acceptable item; otherwise the value there is left
        // alone.
        if (ok && d->result) *reinterpret_cast<int32_t*>(d->result) = 3;
        return 0;
    }
    case kFrameMsgDropTarget:
        if (!wparam) SetHover(slot, state, false);
        break;
    case kFrameMsgDrop: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        // Cleared before the checks so that a refused drop does not leave the highlight on.
        SetHover(slot, state, false);
        // Checked again because the cart may have been locked, or the item moved, since the last
        // drag-over.
        if (!Acceptable(slot, d)) return 0;
        const uint32_t item = *static_cast<const uint32_t*>(d->payload);
        if (item != SlotItem(slot)) {
            if (d->result) *reinterpret_cast<int32_t*>(d->result) = 3;
            // The slot under the pointer does not choose the position: Add uses the next free
            // slot, or first asks for the quantity of a stack.
            FrameSend(CartOf(slot), kGmTradeCartMsgDrop, intptr_t(item), 0);
        }
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Fills out from the front and returns how many entries are valid; the entries after that are not
// written.
uint32_t GmTradeCartGetEntries(FrameId cart, GmTradeCartEntry out[kGmTradeCartSlots]) {
    return uint32_t(FrameSend(cart, kGmTradeCartMsgEntries, reinterpret_cast<intptr_t>(out), 0));
}
