// VnTradeBuy: see VnTradeBuy.h.
#include "Ui/Vendor/VnTradeBuy.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Vendor/VnAccountUnlock.h"
#include "Ui/Vendor/VnItem.h"

namespace {

// Runs a trader's buying page as a state machine around one item and its quoted price. The offer
// message fills a list whose rows are keyed by item id; a selected row enables the quote button,
// RequestQuote moves the page to asking, the matching answer to quoted, and Buy to buying. Reset
// is the common way back to idle: it cancels an open quote, forgets the item and its price and
// puts the controls back. Answers to a quote or a purchase are tested against m_state first, so a
// late one changes nothing.
const char kSource[] = "VnTradeBuy";

constexpr TextId kTextBuy = 964, kTextExit = 967, kTextQuote = 1050, kTextGold = 1043, kTextHelp = 1051,
                 kTextHelpDyes = 99907, kTextHelpQuote = 1052, kTextRowGold = 1053, kTextRowUnknown = 1054;
constexpr Color32 kColourGoldText = 0xFFFFEAB8u, kColourRowLabel = 0xFFA0A0A0u;
constexpr uint32_t kSoundFile = 144759;
constexpr uint32_t kErrorGone = 10;
constexpr uint32_t kProfessionButtons = 11;
// Professions of profBtn0 .. profBtn10.
constexpr uint32_t kButtonProfession[kProfessionButtons] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 0};

// The creation argument of a list row, handed over by address. It carries the same id that Offer
// also uses as the row's child id.
struct RowArg {
    uint32_t item;
};

// A row of the offer, or the page's detail: the item, its price or "unknown".
class CVnTradeBuyItemFrame : public CVnItemFrame {
public:
    // The amount starts hidden because no price is known yet; Control shows it once one arrives.
    // The detail stops after this child, as it is shown only for a quote, so Control has to cope
    // with the label and the "unknown" text being absent.
    void CreateOwnChildren() override {
        const bool detail = IsDetail();
        if (const FrameId gold = FrameCreate(m_frame, detail ? uint32_t(kGmGoldColourCarried) : 0u, kVnTradeItemChildGold, &GmGoldProc,
                                             0, L"Gold"))
            FrameShow(gold, 0);
        if (detail) return;
        if (const FrameId label = FrameCreate(m_frame, 0x8000, kVnTradeItemChildGoldLabel, &CtlTextProc, 0, L"TxtGoldLabel")) {
            CtlTextSetText(label, TextEncode(kTextRowGold));
            const Color32 colour = kColourRowLabel;
            FrameSend(label, 74, reinterpret_cast<intptr_t>(&colour), 0);
        }
        if (const FrameId unknown = FrameCreate(m_frame, 0x8000, kVnTradeItemChildGoldUnknown, &CtlTextProc, 0, L"TxtGoldUnknown"))
            CtlTextSetText(unknown, TextEncode(kTextRowUnknown));
    }

    // Price 0 means "not known": the amount is hidden and the "unknown" text shown, and a price
    // above 0 does the reverse. Offer sends the listed price, Quoted the quoted one to the detail,
    // and a finished purchase the price that was paid.
    intptr_t Control(uint32_t code, intptr_t wparam, intptr_t lparam) override {
        if (code != kVnTradeItemMsgPrice) return CVnItemFrame::Control(code, wparam, lparam);
        m_price = uint32_t(wparam);
        if (const FrameId gold = Child(kVnTradeItemChildGold)) {
            FrameSend(gold, kGmGoldMsgSetAmount, intptr_t(m_price), 0);
            FrameShow(gold, m_price ? 1 : 0);
        }
        if (const FrameId unknown = Child(kVnTradeItemChildGoldUnknown)) FrameShow(unknown, m_price ? 0 : 1);
        return 0;
    }

    uint32_t m_price = 0;
};

class CVnTradeBuyFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument points to a pointer to the record, so it is followed twice. Without a
        // record the page works with one unit per trade and trader kind 0, which gives it no
        // profession buttons.
        const auto* record = argument ? *reinterpret_cast<const VnTraderRecord* const*>(argument) : nullptr;
        m_units = record ? record->unitsPerTrade : 1;
        const uint32_t trader = record ? record->traderKind : 0;
        if (trader == kVnTraderKindProfessions) {
            m_professions = true;
            for (uint32_t b = kProfessionButtons; b-- > 0;) {
                wchar_t name[16];
                swprintf(name, 16, L"profBtn%u", b);
                const uint32_t style = b == kProfessionButtons - 1 ? 0xC0100 : 0x40100;
                // The button is given its profession from the table, not its index: profBtn8
                // stands for 10, profBtn9 for 9 and profBtn10 for 0.
                if (const FrameId button = FrameCreate(m_frame, style, kVnTradeBuyChildProfFirst + b, &VnProfessionButtonProc, 0, name))
                    FrameSend(button, kVnProfessionMsgSet, intptr_t(kButtonProfession[b]), 0);
            }
        }
        if (const FrameId quote =
                FrameCreate(m_frame, 0, kVnTradeBuyChildBackground, &UiPanelSkinProc, 0, L"QuoteBackground")) {
            FrameProcSetFlags(quote, &UiPanelSkinProc, kUiPanelLight, 0);
            FrameSetLayer(quote, -1);
        }
        Button(kVnTradeBuyChildBtnBuy, 0x20000, kTextBuy, L"BtnBuy");
        Button(kVnTradeBuyChildBtnExit, 0, kTextExit, L"BtnExit");
        Button(kVnTradeBuyChildBtnQuote, 0, kTextQuote, L"BtnRequestQuote");
        FrameCreate(m_frame, kGmGoldNoDrag | kGmGoldShowCarried, kVnTradeBuyChildGold, &GmGoldProc, 0, L"GoldInv");
        FrameCreate(m_frame, kVnItemStyleDetail, kVnTradeBuyChildDetail, &VnTradeBuyItemProc, 0, L"ItemDetail");
        const CtlFrameDef content{0x18000, &CtlFrameListSelProc, 0};
        FrameCreate(m_frame, 0x20000, kVnTradeBuyChildList, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), L"ListItems");
        Text(kVnTradeBuyChildGoldLabel, 0x28000, kTextGold, L"TxtGoldLabel", kColourGoldText);
        Text(kVnTradeBuyChildHelp, 0, trader == 14 ? kTextHelpDyes : kTextHelp, L"TxtHelp", 0);
        Text(kVnTradeBuyChildHelpQuote, 0, kTextHelpQuote, L"TxtHelpQuote", 0);
        FrameSetForm(m_frame, L"VnTradeBuy");
        // m_state still has its creating value, so this first call takes the full branch of Reset,
        // sends no cancel and leaves the page idle. It comes before the subscriptions, so that the
        // first notice finds a settled state.
        Reset();
        for (uint32_t code : {uint32_t(kUiCharDialogPair), uint32_t(kUiCharVendorPairs), uint32_t(kUiCharVendorValue),
                              uint32_t(kUiCharVendorPairBA), uint32_t(kUiItemGold)})
            FrameSubscribe(m_frame, code);
    }

    // A page destroyed while asking or quoted still has to withdraw its quote. The controls that
    // Reset would restore go away with the page, so EndQuote is enough.
    void OnDestroy() override { EndQuote(); }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        const uint32_t id = n->childId;
        if (id == kVnTradeBuyChildBtnExit && n->code == 6) {
            FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
        } else if (id == kVnTradeBuyChildBtnQuote && n->code == 6) {
            RequestQuote();
        } else if (id == kVnTradeBuyChildBtnBuy && n->code == 6) {
            Buy();
        } else if (id == kVnTradeBuyChildList && n->code == 7) {
            // This drops a quote, since its price and detail belong to the earlier item. While a
            // purchase is out, m_item and m_price are still needed for the answer, so nothing is
            // reset; the Reset that ends the purchase then reads the selection of that moment.
            if (m_state != kVnTradeBuyStateBuying) Reset();
        } else if (id == kVnTradeBuyChildList && n->code == 8) {
            if (m_state == kVnTradeBuyStateIdle) Enable(kVnTradeBuyChildBtnQuote, true);
        } else if (m_professions && id >= kVnTradeBuyChildProfFirst && id < kVnTradeBuyChildProfFirst + kProfessionButtons &&
                   (n->code == 7 || n->code == 6)) {
            // Preset so that Filter gets a defined value even if the button does not fill it in.
            uint32_t profession = kVnProfessionNone;
            FrameSend(n->sender, kVnProfessionMsgGet, reinterpret_cast<intptr_t>(&profession), 0);
            Filter(profession);
        } else {
            return;
        }
        // Reached only by notifications handled above; the others return with the record's result
        // untouched.
        n->result = 1;
    }

    void OnNotice(uint32_t code, intptr_t wparam) {
        const auto* w = reinterpret_cast<const uint32_t*>(wparam);
        switch (code) {
        case kUiCharVendorPairs:
            if (w && w[0] == kVnPageTradeBuy) Offer(w);
            break;
        case kUiCharVendorPairBA:
            // w[0] is the item and w[1] its price. The item test matters as much as the state: if
            // the player asks for item 5, moves to 7 and asks again, a late answer for 5 meets the
            // asking state but not m_item, and is dropped.
            if (w && m_state == kVnTradeBuyStateAsking && w[0] == m_item) Quoted(w[1]);
            break;
        case kUiItemGold:
            // Only in the quoted state is there a price to compare with. While idle or asking
            // m_price is 0, which any amount of gold covers, so UpdateBuy would enable the button
            // with nothing to buy.
            if (m_state == kVnTradeBuyStateQuoted) UpdateBuy();
            break;
        case kUiCharVendorValue:
            if (w && w[0] == kVnPageTradeBuy && m_state == kVnTradeBuyStateBuying) {
                // Must come before Reset, which clears both m_item and m_price.
                if (const FrameId row = Row(m_item)) FrameSend(row, kVnTradeItemMsgPrice, intptr_t(m_price), 0);
                Reset();
                VnPlaySound(kSoundFile);
            }
            break;
        case kUiCharDialogPair:
            if (!w || w[0] != kVnPageTradeBuy) break;
            if (m_state != kVnTradeBuyStateBuying && m_state != kVnTradeBuyStateAsking) break;
            // The row is removed while m_item still names it; Reset below sets it to 0. Error 10
            // during a purchase leaves the row in place.
            if (w[1] == kErrorGone && m_state == kVnTradeBuyStateAsking) RemoveRow(m_item);
            VnShowError(m_frame, kVnTradeBuyChildError, VnTransactionErrorText(kVnPageTradeBuy, w[1]));
            Reset();
            break;
        case kVnPageMsgTabSwitch: Reset(); break;
        default: break;
        }
    }

private:
    // Decides which answers count. Quoted has the value 0, so a plain truth test of this field
    // would not mean "idle"; compare it with the named states.
    uint32_t m_state = kVnTradeBuyStateCreating;
    uint32_t m_units = 1;
    // The item of the open quote or purchase, 0 while idle. It is kept apart from the list's
    // selection, which may move on while a purchase is out.
    uint32_t m_item = 0;
    uint32_t m_price = 0;
    bool m_professions = false;

    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    FrameId List() const {
        const FrameId view = Child(kVnTradeBuyChildList);
        return view ? CtlViewGetContent(view) : 0;
    }
    FrameId Row(uint32_t item) const {
        const FrameId list = List();
        return list && item ? FrameGetChild(list, item) : 0;
    }
    // The zeroed struct makes a missing list read as "nothing selected". The child id can be
    // returned as the item because Offer creates each row under its item's id; Row relies on the
    // same rule.
    uint32_t Selection() const {
        CtlFrameListSelection s{};
        if (const FrameId list = List()) CtlFrameListGetSelection(list, &s);
        return s.selected ? s.childId : 0;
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
    void Text(uint32_t id, uint32_t style, TextId text, const wchar_t* name, Color32 colour) {
        const FrameId f = FrameCreate(m_frame, style, id, &CtlTextProc, 0, name);
        if (!f) return;
        CtlTextSetText(f, TextEncode(text));
        if (colour) FrameSend(f, 74, reinterpret_cast<intptr_t>(&colour), 0);
    }

    // Covers a quote still unanswered as well as one received. It decides by m_state, so it has to
    // run before the state changes; a purchase already sent is not withdrawn.
    void EndQuote() {
        if (m_state == kVnTradeBuyStateQuoted || m_state == kVnTradeBuyStateAsking) CharCliTraderCancel(kVnPageTradeBuy);
    }

    // May be called in any state. When the page is already idle it only refreshes the controls, so
    // repeated calls send one cancel at most. The quote button ends up enabled exactly when a row
    // is selected.
    void Reset() {
        if (m_state != kVnTradeBuyStateIdle) {
            EndQuote();
            m_state = kVnTradeBuyStateIdle;
            m_item = 0;
            m_price = 0;
        }
        Enable(kVnTradeBuyChildBtnBuy, false);
        Enable(kVnTradeBuyChildBtnQuote, Selection() != 0);
        Show(kVnTradeBuyChildBtnQuote, true);
        if (const FrameId detail = Child(kVnTradeBuyChildDetail)) {
            FrameSend(detail, kVnItemMsgForget, 0, 0);
            FrameShow(detail, 0);
        }
        Show(kVnTradeBuyChildHelpQuote, true);
    }

    // An exact match is enough: with 500 gold a price of 500 enables the button and 501 disables
    // it.
    void UpdateBuy() { Enable(kVnTradeBuyChildBtnBuy, uint64_t(ItemCliGetGold()) >= uint64_t(m_price)); }

    void Offer(const uint32_t* w) {
        struct Pairs {
            uint32_t kind, count;
            const uint32_t* items;
            const uint32_t* prices;
        };
        const auto* p = reinterpret_cast<const Pairs*>(w);
        // Withdraws an open quote before the list is touched. The second call at the end sets the
        // quote button again, because the selection may differ once the new rows are in and
        // filtered.
        Reset();
        const FrameId list = List();
        if (!list) return;
        FrameSend(list, 70, 0, 0);
        // Both array pointers are part of the condition, so a message without one of them adds no
        // rows.
        for (uint32_t i = 0; i < p->count && p->items && p->prices; ++i) {
            const uint32_t item = p->items[i];
            // The id is the row's key, so it must be nonzero and unique. Items 5, 0, 5 give one
            // row and two log entries, and the row keeps the first price listed for 5.
            if (!item || Row(item)) {
                LogReport(2, kSource, __LINE__, "offer item %u is empty or listed twice: left out", item);
                continue;
            }
            const RowArg arg{item};
            const FrameId row = CtlFrameListAddFrame(list, 0, item, &VnTradeBuyItemProc, reinterpret_cast<intptr_t>(&arg));
            if (!row) continue;
            FrameSend(row, kVnItemMsgNameQuantity, intptr_t(m_units), 0);
            FrameSend(row, kVnTradeItemMsgPrice, intptr_t(p->prices[i]), 0);
        }
        if (m_professions) {
            const uint32_t profession = CharCliGetPrimaryProfession(CharCliGetControlledAgent());
            for (uint32_t b = 0; b < kProfessionButtons; ++b) {
                // The table holds each profession from 0 to 10 once, so at most one button
                // matches. A profession outside it leaves the offer unfiltered.
                if (kButtonProfession[b] != profession) continue;
                if (const FrameId button = Child(kVnTradeBuyChildProfFirst + b)) FrameSend(button, 71, 1, 0);
                Filter(profession);
            }
        }
        Reset();
    }

    void Filter(uint32_t profession) {
        const FrameId list = List();
        if (!list) return;
        for (FrameId row = FrameGetFirstChild(list); row; row = FrameGetNextChild(row)) {
            const uint32_t item = FrameGetChildId(row);
            // The offer's ids come from the server: an item it has not described (or sent again
            // without its description) has no profession to read yet and counts as for everyone.
            const uint32_t own = ItemCliIsItemDescribed(item) ? ItemCliGetItemProfession(item) : kVnProfessionNone;
            // Profession 0 stands for items without a profession, not for all items: with 3 chosen
            // an item of 3 is shown and one of 0 hidden, with 0 chosen the other way round. Rows
            // are hidden rather than removed, so another button can bring them back.
            const bool shown = profession == 0 ? (own == 0 || own == kVnProfessionNone) : own == profession;
            CtlFrameListShowFrame(list, item, shown ? 1 : 0);
        }
    }

    void RemoveRow(uint32_t item) {
        if (const FrameId list = List(); list && Row(item)) FrameSend(list, 72, intptr_t(item), 0);
    }

    // Asks with the item in the list of things received and the other list empty. The state
    // changes only after the request is out, so a failed send leaves the page idle and the button
    // enabled for another try.
    void RequestQuote() {
        const uint32_t item = Selection();
        if (m_state != kVnTradeBuyStateIdle || !item) return;
        const int sent = CharCliTraderQuote(kVnPageTradeBuy, 0, 0, nullptr, 0, 0, &item, 1);
        if (sent != 1) {
            VnShowError(m_frame, kVnTradeBuyChildError, VnTransactionErrorText(kVnPageTradeBuy, 0));
            return;
        }
        Enable(kVnTradeBuyChildBtnQuote, false);
        m_item = item;
        m_state = kVnTradeBuyStateAsking;
    }

    // Entered only from asking, with m_item set by RequestQuote. The quote button stays hidden
    // from here on, so another quote first needs a Reset, for example through the list.
    void Quoted(uint32_t price) {
        m_state = kVnTradeBuyStateQuoted;
        m_price = price;
        if (const FrameId detail = Child(kVnTradeBuyChildDetail)) {
            const uint32_t item = m_item;
            FrameSend(detail, kVnItemMsgSetItem, reinterpret_cast<intptr_t>(&item), 0);
            FrameSend(detail, kVnItemMsgNameQuantity, intptr_t(m_units), 0);
            FrameSend(detail, kVnTradeItemMsgPrice, intptr_t(price), 0);
            FrameShow(detail, 1);
        }
        Show(kVnTradeBuyChildBtnQuote, false);
        Show(kVnTradeBuyChildHelpQuote, false);
        UpdateBuy();
    }

    // The quoted price is passed as the second argument and the item as the one received. If the
    // request cannot be sent, the page stays quoted, so the same price can be tried again; Reset
    // is not called.
    void Buy() {
        if (m_state != kVnTradeBuyStateQuoted || !m_item) return;
        const uint32_t item = m_item;
        const int sent = CharCliTransact(kVnPageTradeBuy, m_price, nullptr, nullptr, 0, 0, &item, nullptr, 1);
        if (sent != 1) {
            VnShowError(m_frame, kVnTradeBuyChildError, VnTransactionErrorText(kVnPageTradeBuy, 0));
            return;
        }
        m_state = kVnTradeBuyStateBuying;
        Enable(kVnTradeBuyChildBtnBuy, false);
    }
};

} // namespace

// A null record is refused without a log entry. The cast reads fields behind the VnPageRecord
// head, so the caller must pass a record that really has them. Zero units are refused here because
// OnCreate takes the number as it stands.
bool VnTraderAcceptRecord(const VnPageRecord* record) {
    const auto* r = reinterpret_cast<const VnTraderRecord*>(record);
    if (!r) return false;
    switch (r->traderKind) {
    case 10: case 11: case 14: case 31: case 257: case 258: break;
    default:
        LogReport(2, kSource, __LINE__, "trader page of trader kind %u refused", r->traderKind);
        return false;
    }
    if (r->unitsPerTrade == 0) {
        LogReport(2, kSource, __LINE__, "trader page with no units per trade refused");
        return false;
    }
    return true;
}

// Notices go to OnNotice only while a page object is bound to the frame; before and after that
// they fall through to the general handler. A code newly subscribed in OnCreate also needs a case
// here, or OnNotice will not see it.
intptr_t VnTradeBuyPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const bool bound = msg->instance && *msg->instance;
    if (bound) {
        switch (msg->code) {
        case kUiCharDialogPair:
        case kUiCharVendorPairs:
        case kUiCharVendorValue:
        case kUiCharVendorPairBA:
        case kUiItemGold:
        case kVnPageMsgTabSwitch:
            UiCtlInstanceGetHandler<CVnTradeBuyFrame>(msg)->OnNotice(msg->code, wparam);
            return 0;
        default: break;
        }
    }
    return UiCtlInstanceProc<CVnTradeBuyFrame>(msg, wparam, lparam);
}

intptr_t VnTradeBuyItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return VnItemDispatch<CVnTradeBuyItemFrame>(msg, wparam, lparam);
}
