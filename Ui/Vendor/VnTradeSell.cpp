// VnTradeSell: see VnTradeSell.h.
#include "Ui/Vendor/VnTradeSell.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Vendor/VnItem.h"
#include "Ui/Vendor/VnPlayerInventory.h"

#include <algorithm>
#include <vector>

namespace {

// Runs a trader's selling page, where a stack is sold in fixed units and the items the trader
// takes are priced in advance. Rows reported by the inventory child pass VnTradeSellItemFilter
// into m_waiting, SendChecks asks for their prices in batches, and Prices writes the answers into
// the rows. Separately, one selected item goes from idle through asking and quoted to selling,
// with Reset as the way back. A sale can end by the server's answer or by the item vanishing or
// shrinking; the first to arrive ends it, and the page is idle for the others.
const char kSource[] = "VnTradeSell";

constexpr TextId kTextExit = 967, kTextQuote = 1057, kTextSell = 1045, kTextHelp = 1058, kTextHelpQuote = 1059,
                 kTextRowGold = 1062, kTextRowUnknown = 1063, kTextQuantity = 1044;
constexpr Color32 kColourShort = 0xFFFC423Bu, kColourPlain = 0xFFFFEAB8u, kColourRowLabel = 0xFFA0A0A0u;
constexpr uint32_t kSoundFile = 144759;
constexpr uint32_t kStackable = 0x80000;
// The numbers are not those of the buying page: asking is 2 here and 3 there, selling is 3 here
// while buying is 2 there. The two sets must not be mixed.
enum : uint32_t { kQuoted = 0, kIdle = 1, kAsking = 2, kSelling = 3, kCreating = 4 };

// Gives 0 for no item and for one that no longer exists. As m_units is at least 1, such an item
// fails each stack test without a special case.
uint32_t StackOf(uint32_t item) { return item && ItemCliItemExists(item) ? ItemCliGetQuantity(item) : 0; }

class CVnTradeSellItemFrame : public CVnItemFrame {
public:
    void CreateOwnChildren() override {
        if (const FrameId gold = FrameCreate(m_frame, 0, kVnTradeItemChildGold, &GmGoldProc, 0, L"Gold")) FrameShow(gold, 0);
        // The detail gets no quantity text, so ShowUnits does nothing there, and no "unknown" text
        // for Control to switch.
        if (IsDetail()) return;
        if (const FrameId label = FrameCreate(m_frame, 0x8000, kVnTradeItemChildGoldLabel, &CtlTextProc, 0, L"TxtGoldLabel")) {
            CtlTextSetText(label, TextEncode(kTextRowGold));
            const Color32 colour = kColourRowLabel;
            FrameSend(label, 74, reinterpret_cast<intptr_t>(&colour), 0);
        }
        if (const FrameId unknown = FrameCreate(m_frame, 0x8000, kVnTradeItemChildGoldUnknown, &CtlTextProc, 0, L"TxtGoldUnknown"))
            CtlTextSetText(unknown, TextEncode(kTextRowUnknown));
        if (const FrameId q = FrameCreate(m_frame, 0x20000, kVnTradeItemChildQuantity, &CtlTextProc, 0, L"TxtQuantity")) {
            FrameSend(q, 75, 16, 0);
            FrameShow(q, 0);
        }
    }

    void Refresh(bool newItem) override {
        CVnItemFrame::Refresh(newItem);
        if (!m_item) return;
        // The form depends only on the item, so it is chosen once per item, while the unit count
        // is redone on each refresh because the stack may have changed. An item without info
        // counts as not stackable.
        if (newItem) {
            const ItemCliLook* look = ItemCliFindItemInfo(m_item);
            const bool stackable = look && (look->flags & kStackable);
            FrameSetForm(m_frame, IsDetail() ? L"VnTradeSell-Item-Detail"
                                             : stackable ? L"VnTradeSell-Item" : L"VnTradeSell-Item-NonStackable");
        }
        ShowUnits();
    }

    intptr_t Control(uint32_t code, intptr_t wparam, intptr_t lparam) override {
        if (code == kVnTradeItemMsgPrice) {
            m_price = uint32_t(wparam);
            if (const FrameId gold = Child(kVnTradeItemChildGold)) {
                FrameSend(gold, kGmGoldMsgSetAmount, intptr_t(m_price), 0);
                FrameShow(gold, m_price ? 1 : 0);
            }
            if (const FrameId unknown = Child(kVnTradeItemChildGoldUnknown)) FrameShow(unknown, m_price ? 0 : 1);
            return 0;
        }
        if (code == kVnTradeItemMsgUnits) {
            // Raised to at least 1, so a message with 0 still leaves a usable trade size.
            m_units = std::max(1u, uint32_t(wparam));
            ShowUnits();
            return 0;
        }
        return CVnItemFrame::Control(code, wparam, lparam);
    }

private:
    uint32_t m_price = 0;
    uint32_t m_units = 1;

    // Shows how many whole trades the stack allows, not how many pieces it holds. The colour
    // changes when the stack is too small for even one trade.
    void ShowUnits() {
        const FrameId q = Child(kVnTradeItemChildQuantity);
        if (!q || !m_item) return;
        const VnTradeUnits u = VnTradeSellUnits(StackOf(m_item), m_units);
        CtlTextSetText(q, TextEncodeParams(kTextQuantity, uint32_t(kTextParamNum1), u.trades, uint32_t(kTextParamEnd)));
        const Color32 colour = u.shortOfOne ? kColourShort : kColourPlain;
        FrameSend(q, 74, reinterpret_cast<intptr_t>(&colour), 0);
        FrameShow(q, u.shown ? 1 : 0);
    }
};

class CVnTradeSellFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* record = argument ? *reinterpret_cast<const VnTraderRecord* const*>(argument) : nullptr;
        // A missing record or a zero count both give 1, which keeps m_units at 1 or more for the
        // page's whole life; CanRequest and the stack tests in OnNotice depend on that.
        m_units = record && record->unitsPerTrade ? record->unitsPerTrade : 1;
        const uint32_t trader = record ? record->traderKind : 0;
        // Set before the inventory child is created, because RowAdded filters by it and may
        // already be called while that child fills itself.
        m_trader = trader;
        if (const FrameId quote =
                FrameCreate(m_frame, 0, kVnTradeSellChildBackground, &UiPanelSkinProc, 0, L"QuoteBackground")) {
            FrameProcSetFlags(quote, &UiPanelSkinProc, kUiPanelLight, 0);
            FrameSetLayer(quote, -1);
        }
        Button(kVnTradeSellChildBtnExit, 0x20000, kTextExit, L"BtnExit");
        Button(kVnTradeSellChildBtnQuote, 0, kTextQuote, L"BtnRequestQuote");
        Button(kVnTradeSellChildBtnSell, 0, kTextSell, L"BtnSell");
        FrameCreate(m_frame, kVnItemStyleDetail, kVnTradeSellChildDetail, &VnTradeSellItemProc, 0, L"ItemDetail");
        // The inventory gets the same filter and trader kind that RowAdded applies, so the rows it
        // shows and the items that are priced follow one rule.
        const VnPlayerInventoryCreate inventory{0, &VnTradeSellItemFilter, intptr_t(trader), &VnTradeSellItemProc};
        FrameCreate(m_frame, 0, kVnTradeSellChildInventory, &VnPlayerInventoryProc, reinterpret_cast<intptr_t>(&inventory),
                    L"PlayerInventory");
        Text(kVnTradeSellChildHelp, kTextHelp, L"TxtHelp");
        Text(kVnTradeSellChildHelpQuote, kTextHelpQuote, L"TxtHelpQuote");
        FrameSetForm(m_frame, L"VnTradeSell");
        // Rows added during creation were only collected, since RowAdded holds its checks back in
        // the creating state. They go out together here, before Reset makes the page idle.
        SendChecks();
        Reset();
        for (uint32_t code : {uint32_t(kUiCharDialogPair), uint32_t(kUiCharVendorPairs), uint32_t(kUiCharVendorValue),
                              uint32_t(kUiCharVendorPairBA), uint32_t(kUiItemRemoved), uint32_t(kUiItemChanged)})
            FrameSubscribe(m_frame, code);
    }

    void OnDestroy() override { EndQuote(); }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        const uint32_t id = n->childId;
        if (id == kVnTradeSellChildBtnExit && n->code == 6) {
            FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
        } else if (id == kVnTradeSellChildBtnQuote && n->code == 6) {
            RequestQuote();
        } else if (id == kVnTradeSellChildBtnSell && n->code == 6) {
            Sell();
        } else if (id == kVnTradeSellChildInventory && n->code == kVnInvNotifyAdded) {
            // Here wparam is the item id itself, whereas the selection notification below passes a
            // pointer to the id, or null for none.
            RowAdded(uint32_t(n->wparam));
        } else if (id == kVnTradeSellChildInventory && n->code == kVnInvNotifySelection) {
            m_selected = n->wparam ? *reinterpret_cast<const uint32_t*>(n->wparam) : 0;
            // During a sale the new selection is only remembered: m_item and m_price must last
            // until the sale ends, and the Reset at that point sets the quote button for the new
            // item. While the page is being created, OnCreate's own Reset does this.
            if (m_state != kSelling && m_state != kCreating) Reset();
        } else {
            return;
        }
        n->result = 1;
    }

    void OnNotice(uint32_t code, intptr_t wparam) {
        const auto* w = reinterpret_cast<const uint32_t*>(wparam);
        switch (code) {
        case kUiCharVendorPairs:
            if (w && w[0] == kVnPageTradeSell) Prices(w);
            break;
        case kUiCharVendorPairBA:
            if (w && m_state == kAsking && w[0] == m_item) Quoted(w[1]);
            break;
        case kUiCharVendorValue:
            if (w && w[0] == kVnPageTradeSell && m_state == kSelling) {
                // Part of the stack may be left, so its row takes the price just obtained. Reset
                // clears m_item and m_price and therefore has to follow.
                if (const FrameId row = Row(m_item)) FrameSend(row, kVnTradeItemMsgPrice, intptr_t(m_price), 0);
                Reset();
                VnPlaySound(kSoundFile);
            }
            break;
        case kUiCharDialogPair:
            if (!w || w[0] != kVnPageTradeSell || (m_state != kAsking && m_state != kSelling)) break;
            VnShowError(m_frame, kVnTradeSellChildError, VnTransactionErrorText(kVnPageTradeSell, w[1]));
            Reset();
            break;
        case kUiItemRemoved: {
            if (!w) break;
            const uint32_t item = w[1];
            // An item that is gone needs no price check, whatever the page's state, so this comes
            // before the comparison with m_item.
            m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), item), m_waiting.end());
            if (item != m_item) break;
            // A quote for a vanished item is withdrawn without a sound. During a sale the removal
            // itself counts as success; Reset leaves the page idle, so a later success answer is
            // ignored and the sound plays once.
            if (m_state == kQuoted || m_state == kAsking) {
                Reset();
            } else if (m_state == kSelling) {
                Reset(); // the sale took the whole stack
                VnPlaySound(kSoundFile);
            }
            break;
        }
        case kUiItemChanged: {
            const uint32_t item = w ? w[0] : 0;
            if (!item) break;
            // The selected stack may have crossed the size of one trade in either direction. With
            // 10 units per trade, growing from 9 to 10 enables the quote button and dropping back
            // disables it.
            if (m_state == kIdle && item == m_selected) {
                Enable(kVnTradeSellChildBtnQuote, CanRequest());
            } else if (item == m_item && StackOf(item) < m_units) {
                const bool sold = m_state == kSelling;
                if (sold || m_state == kQuoted || m_state == kAsking) Reset();
                if (sold) VnPlaySound(kSoundFile);
            }
            break;
        }
        case kVnPageMsgTabSwitch: Reset(); break;
        default: break;
        }
    }

private:
    uint32_t m_state = kCreating;
    uint32_t m_units = 1;
    uint32_t m_trader = 0;
    // The item of the open quote or sale, 0 while idle; m_selected follows the inventory and may
    // already name another item.
    uint32_t m_item = 0;
    uint32_t m_price = 0;
    uint32_t m_selected = 0;
    // Items the trader takes whose prices have not been asked for yet. It fills up during creation
    // and is emptied by each SendChecks.
    std::vector<uint32_t> m_waiting;

    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    // The inventory owns the rows and answers through the pointer in lparam; row stays 0 if it has
    // none for the item.
    FrameId Row(uint32_t item) const {
        FrameId row = 0;
        if (const FrameId inv = Child(kVnTradeSellChildInventory); inv && item)
            FrameSend(inv, kVnInvMsgRowOf, intptr_t(item), reinterpret_cast<intptr_t>(&row));
        return row;
    }
    void Enable(uint32_t id, bool on) {
        if (const FrameId f = Child(id)) FrameEnable(f, on ? 1 : 0);
    }
    void Show(uint32_t id, bool on) {
        if (const FrameId f = Child(id)) FrameShow(f, on ? 1 : 0);
    }
    void Button(uint32_t id, uint32_t style, TextId text, const wchar_t* name) {
        FrameCreate(m_frame, style, id, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)), name);
    }
    void Text(uint32_t id, TextId text, const wchar_t* name) {
        if (const FrameId f = FrameCreate(m_frame, 0, id, &CtlTextProc, 0, name)) CtlTextSetText(f, TextEncode(text));
    }

    // Needs the idle state, so Reset has to set m_state before it asks. A selected item that was
    // removed has a stack of 0 and is refused here, although m_selected still names it.
    bool CanRequest() const { return m_state == kIdle && m_selected && StackOf(m_selected) >= m_units; }

    void EndQuote() {
        if (m_state == kQuoted || m_state == kAsking) CharCliTraderCancel(kVnPageTradeSell);
    }

    // Like its buying counterpart it may run in any state and cancels only from asking or quoted,
    // before the state is overwritten. A sale already sent is not cancelled.
    void Reset() {
        if (m_state != kIdle) {
            EndQuote();
            m_state = kIdle;
            m_item = 0;
            m_price = 0;
        }
        Enable(kVnTradeSellChildBtnQuote, CanRequest());
        Show(kVnTradeSellChildBtnQuote, true);
        Enable(kVnTradeSellChildBtnSell, false);
        if (const FrameId detail = Child(kVnTradeSellChildDetail)) {
            FrameSend(detail, kVnItemMsgForget, 0, 0);
            FrameShow(detail, 0);
        }
        Show(kVnTradeSellChildHelpQuote, true);
    }

    void RowAdded(uint32_t item) {
        if (const FrameId row = Row(item)) {
            FrameSend(row, kVnItemMsgNameQuantity, intptr_t(m_units), 0);
            FrameSend(row, kVnTradeItemMsgUnits, intptr_t(m_units), 0);
        }
        // Only what the trader takes is priced (rows of other items stay hidden).
        if (VnTradeSellItemFilter(item, intptr_t(m_trader))) return;
        // Keeps an item from being listed twice in one round. Once its check has been sent it is
        // no longer listed, so a row added again later is priced again.
        if (std::find(m_waiting.begin(), m_waiting.end(), item) == m_waiting.end()) m_waiting.push_back(item);
        if (m_state != kCreating) SendChecks();
    }

    // Works from the end of the list in pieces of at most kVnTradeSellBatch, so the smaller
    // remainder goes last. The second argument is 1 for these checks and 0 for a real quote; they
    // leave m_state alone.
    void SendChecks() {
        while (!m_waiting.empty()) {
            const size_t n = std::min<size_t>(m_waiting.size(), kVnTradeSellBatch);
            const uint32_t* batch = m_waiting.data() + (m_waiting.size() - n);
            if (CharCliTraderQuote(kVnPageTradeSell, 1, 0, batch, uint32_t(n), 0, nullptr, 0) != 1)
                LogReport(2, kSource, __LINE__, "price check of %u items not sent", uint32_t(n));
            // Done after the call because batch points into this vector. It also runs when sending
            // failed: that batch is logged and dropped, its rows keep "unknown", and the loop is
            // sure to end.
            m_waiting.resize(m_waiting.size() - n);
        }
    }

    void Prices(const uint32_t* w) {
        struct Pairs {
            uint32_t kind, count;
            const uint32_t* items;
            const uint32_t* prices;
        };
        const auto* p = reinterpret_cast<const Pairs*>(w);
        // Rows are updated in whatever state the page is. An item whose row has gone since the
        // check was sent is skipped.
        for (uint32_t i = 0; i < p->count && p->items && p->prices; ++i)
            if (const FrameId row = Row(p->items[i])) FrameSend(row, kVnTradeItemMsgPrice, intptr_t(p->prices[i]), 0);
    }

    void RequestQuote() {
        if (!CanRequest()) return;
        // The item is passed in the given list, where the buying page uses the received one.
        // m_item is set only after a successful send, so a failure leaves the page idle and the
        // request can be repeated.
        const uint32_t item = m_selected;
        if (CharCliTraderQuote(kVnPageTradeSell, 0, 0, &item, 1, 0, nullptr, 0) != 1) {
            VnShowError(m_frame, kVnTradeSellChildError, VnTransactionErrorText(kVnPageTradeSell, 0));
            return;
        }
        Enable(kVnTradeSellChildBtnQuote, false);
        m_item = item;
        m_state = kAsking;
    }

    // Unlike on the buying page, the sell button needs no gold check and is enabled at once.
    // OnNotice withdraws the quote if the stack falls below one trade.
    void Quoted(uint32_t price) {
        m_price = price;
        m_state = kQuoted;
        if (const FrameId detail = Child(kVnTradeSellChildDetail)) {
            const uint32_t item = m_item;
            FrameSend(detail, kVnItemMsgSetItem, reinterpret_cast<intptr_t>(&item), 0);
            FrameSend(detail, kVnItemMsgNameQuantity, intptr_t(m_units), 0);
            FrameSend(detail, kVnTradeItemMsgUnits, intptr_t(m_units), 0);
            FrameSend(detail, kVnTradeItemMsgPrice, intptr_t(price), 0);
            FrameShow(detail, 1);
        }
        Show(kVnTradeSellChildBtnQuote, false);
        Show(kVnTradeSellChildHelpQuote, false);
        Enable(kVnTradeSellChildBtnSell, true);
    }

    // Names the item as given and the price as the sixth argument, where buying passes it as the
    // second. No quantity is passed. A failed send keeps the quote open, so the button can be
    // pressed again.
    void Sell() {
        if (m_state != kQuoted || !m_item) return;
        const uint32_t item = m_item;
        if (CharCliTransact(kVnPageTradeSell, 0, &item, nullptr, 1, m_price, nullptr, nullptr, 0) != 1) {
            VnShowError(m_frame, kVnTradeSellChildError, VnTransactionErrorText(kVnPageTradeSell, 0));
            return;
        }
        m_state = kSelling;
        Enable(kVnTradeSellChildBtnSell, false);
    }
};

} // namespace

// Answers 0 for an item the trader takes and 1 for one to hide, so a true result means "leave
// out". Items without info and unlisted trader kinds, including the 0 used when there is no
// record, give 1.
uint32_t VnTradeSellItemFilter(uint32_t item, intptr_t traderKind) {
    const ItemCliLook* look = item ? ItemCliFindItemInfo(item) : nullptr;
    if (!look) return 1;
    const uint32_t flags = look->flags, type = look->type;
    bool taken = false;
    switch (uint32_t(traderKind)) {
    case 10: {
        // The kind is in the description, which an item sent again lacks until it follows.
        if (!ItemCliIsItemDescribed(item)) break;
        const int32_t m = int32_t(ItemCliGetModifier590Value(item, nullptr));
        // As a signed number the value may be negative, 2 to 13, or 15 and above; 0, 1 and 14 are
        // refused.
        taken = type == 10 && !(flags & 0x100) && (m < 0 || (m >= 2 && m != 14));
        break;
    }
    // Kinds 11 and 258 share item type 11 and are split by flag 0x20, so neither takes what the
    // other does. Flags 0x20 go to 11 and flags 0 to 258, while 0x20000 alone or any item with
    // 0x100 goes to neither.
    case 11: taken = type == 11 && !(flags & 0x100) && (flags & 0x20); break;
    case 14: taken = type == 14; break;
    case 31: taken = type == 31; break;
    // Only upgrades whose fitting kind (modifier 603) is 0; an undescribed one answers 46.
    case 257: taken = type == 8 && ItemCliGetModifier603(item) == 0 && !(flags & 0x800000); break;
    case 258: taken = type == 11 && !(flags & (0x100 | 0x20 | 0x20000)); break;
    default: break;
    }
    return taken ? 0 : 1;
}

// Whole trades only, the rest is ignored: 25 pieces at 10 per trade give 2, and 7 give 0 and count
// as short of one. The number is hidden only when it says nothing, as for a single piece sold one
// by one. Zero units are treated as 1 to avoid dividing by 0.
VnTradeUnits VnTradeSellUnits(uint32_t quantity, uint32_t unitsPerTrade) {
    const uint32_t units = unitsPerTrade ? unitsPerTrade : 1;
    const uint32_t trades = quantity / units;
    return VnTradeUnits{trades, units > 1 || trades > 1, quantity < units};
}

// The list of codes has to match the subscriptions in OnCreate plus the tab switch, which arrives
// without one. Without a bound page object they go to the general handler, as OnNotice needs the
// object's state.
intptr_t VnTradeSellPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->instance && *msg->instance) {
        switch (msg->code) {
        case kUiCharDialogPair:
        case kUiCharVendorPairs:
        case kUiCharVendorValue:
        case kUiCharVendorPairBA:
        case kUiItemRemoved:
        case kUiItemChanged:
        case kVnPageMsgTabSwitch:
            UiCtlInstanceGetHandler<CVnTradeSellFrame>(msg)->OnNotice(msg->code, wparam);
            return 0;
        default: break;
        }
    }
    return UiCtlInstanceProc<CVnTradeSellFrame>(msg, wparam, lparam);
}

// Serves both the inventory rows and the page's detail; the class tells them apart with IsDetail.
intptr_t VnTradeSellItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return VnItemDispatch<CVnTradeSellItemFrame>(msg, wparam, lparam);
}
