// VnBuy: see VnBuy.h.
#include "Ui/Vendor/VnBuy.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrTypes.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Vendor/VnQuantity.h"

#include <cmath>
#include <limits>

namespace {

// Runs the vendor's buy page: a list of offers, a detail pane for the selected one and a buy
// button. Rows and detail share one frame class and ask the page for the price factor through a
// notification carrying a pointer to a float. The detail works out the total and reports whether
// the carried gold covers it; the page enables the button only when it does and no transaction is
// pending. Buy() reads item and quantity from the detail, computes the price again with the same
// function and sends the request. Answers come in through OnNotice, which hands them to the
// transaction and then updates the button.
const char kSource[] = "VnBuy";

constexpr TextId kTextHelp = 965, kTextGold = 1043, kTextBuy = 964, kTextExit = 967;
constexpr uint32_t kColourGoldText = 0xFFFFEAB8u;
constexpr uint32_t kStackableFlag = 0x80000;
// This is 2^22 - 1. Below 2^22 a float still resolves quarters, so the cast to float in
// VnBuyUnitPrice keeps enough of the fraction for rounding.
constexpr float kRoundLimit = 4194303.0f;

// The row's creation record: the item first, as the item control reads it.
struct RowArg {
    uint32_t item;
    const VnPageRecord* record;
};

// Saturates instead of wrapping: 5,000,000,000 becomes 4,294,967,295 rather than a small,
// misleading amount.
uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }

// One offer, either a list row or the detail pane, told apart by IsDetail(). A row always prices a
// single piece; only the detail has a quantity field and reports affordability.
class CVnBuyItemFrame : public CVnItemFrame {
public:
    // Rows and the detail are laid out by their own forms: without one a row measures nothing
    // and its offer is never drawn.
    void OnCreate(intptr_t argument) override {
        CVnItemFrame::OnCreate(argument);
        FrameSetForm(m_frame, IsDetail() ? L"VnBuy-Item-Detail" : L"VnBuy-Item");
    }

    void CreateOwnChildren() override {
        FrameCreate(m_frame, kGmGoldColourCarried, kVnBuyItemChildGold, &GmGoldProc, 0, L"Gold");
        if (IsDetail()) {
            // The field starts hidden; UpdateMaximum shows it once more than one piece can be
            // chosen.
            if (const FrameId q = FrameCreate(m_frame, 0, kVnBuyItemChildQuantity, &VnQuantityProc, 0, L"QuantityEdit"))
                FrameShow(q, 0);
        }
        FrameSubscribe(m_frame, kUiItemGold);
    }

    void Refresh(bool newItem) override {
        CVnItemFrame::Refresh(newItem);
        if (!m_item) return;
        // The order matters: the maximum depends on the unit price, and the total depends on both
        // the price and the quantity. A new item resets the quantity to 1 after its maximum is
        // set, while a refresh of the same item leaves the quantity to the field.
        m_unitKnown = UnitPrice(&m_unit);
        if (IsDetail()) {
            UpdateMaximum();
            if (newItem) {
                if (const FrameId q = Child(kVnBuyItemChildQuantity)) VnQuantitySet(q, 1);
            }
        }
        UpdatePrice(newItem);
    }

    intptr_t Control(uint32_t code, intptr_t wparam, intptr_t lparam) override {
        // The quantity is given both as the return value and through lparam when that is not null;
        // Buy() uses the pointer.
        if (code == kVnItemMsgQuantity) {
            const uint32_t q = Quantity();
            if (lparam) *reinterpret_cast<uint32_t*>(lparam) = q;
            return intptr_t(q);
        }
        return CVnItemFrame::Control(code, wparam, lparam);
    }

    void OnNotice(uint32_t code, intptr_t wparam) override {
        if (code == kUiItemGold) {
            // Gold changes neither the unit price nor a row's amount, so only a detail that holds
            // an item recalculates its maximum and affordability.
            if (!m_item || !IsDetail()) return;
            UpdateMaximum();
            UpdatePrice(false);
            return;
        }
        CVnItemFrame::OnNotice(code, wparam);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || n->childId != kVnBuyItemChildQuantity || n->code != kVnQuantityNotifyChanged) return;
        UpdatePrice(false);
        n->result = 1;
    }

private:
    uint32_t m_unit = 0;
    bool m_unitKnown = false;
    // The start value equals neither 0 nor 1, so the first comparison in UpdatePrice always leads
    // to a report.
    uint32_t m_affordable = 0xFFFFFFFFu; // none reported yet

    uint32_t Quantity() const {
        const FrameId q = IsDetail() ? Child(kVnBuyItemChildQuantity) : 0;
        return q ? VnQuantityGet(q) : 1;
    }

    bool UnitPrice(uint32_t* unit) {
        float factor = 1.0f;
        // The parent fills `factor` during this call, as it points to a local read right after. If
        // nobody answers, the factor stays 1. For an item without information the function returns
        // false and leaves *unit alone, so m_unit may be used only while m_unitKnown is true.
        FrameNotify(m_frame, kVnBuyNotifyFactor, reinterpret_cast<intptr_t>(&factor), 0);
        const ItemCliLook* look = ItemCliFindItemInfo(m_item);
        return look && VnBuyUnitPrice(look->value, factor, unit);
    }

    void UpdateMaximum() {
        const ItemCliLook* look = ItemCliFindItemInfo(m_item);
        const bool stackable = look && (look->flags & kStackableFlag) != 0;
        // With an unknown price the maximum is 1, which also hides the field.
        const uint32_t max = m_unitKnown ? VnBuyMaxQuantity(ItemCliGetGold(), m_unit, stackable) : 1;
        if (const FrameId q = Child(kVnBuyItemChildQuantity)) {
            FrameSend(q, kVnQuantityMsgSetMaximum, intptr_t(max), 0);
            FrameShow(q, max > 1 ? 1 : 0);
        }
    }

    void UpdatePrice(bool newItem) {
        // The product is formed in 64 bits, so a large total can't wrap round and appear
        // affordable. An unknown price shows 0 but is still reported as not affordable.
        const uint64_t total = m_unitKnown ? uint64_t(Quantity()) * m_unit : 0;
        if (IsDetail()) {
            const uint32_t affordable = m_unitKnown && uint64_t(ItemCliGetGold()) >= total ? 1 : 0;
            // Reports are normally sent only on a change: 3 pieces at 300 are covered by 1000
            // gold, and a drop to 800 sends 0. A new item must report even an unchanged result,
            // because the page clears its own m_affordable when the selection goes and would
            // otherwise keep the button disabled.
            if (newItem || affordable != m_affordable) {
                m_affordable = affordable;
                FrameNotify(m_frame, kVnBuyNotifyAffordable, intptr_t(affordable), 0);
            }
        }
        if (const FrameId gold = Child(kVnBuyItemChildGold)) FrameSend(gold, kGmGoldMsgSetAmount, intptr_t(Clamp32(total)), 0);
    }
};

class CVnBuyFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument points to a pointer to the record. Without a record the page is built with
        // no rows and a factor of 1.
        const auto* record = argument ? *reinterpret_cast<const VnBuyRecord* const*>(argument) : nullptr;
        FrameSubscribe(m_frame, kUiCharDialogPair);
        FrameSubscribe(m_frame, kUiCharVendorValue);
        // Set before the children exist, because they fetch the factor from this page through
        // kVnBuyNotifyFactor.
        if (record) m_factor = record->factor;
        if (const FrameId help = FrameCreate(m_frame, 0x40000, kVnBuyChildHelp, &CtlTextProc, 0, L"TxtHelp"))
            CtlTextSetText(help, TextEncode(kTextHelp));
        FrameCreate(m_frame, kGmGoldNoDrag | kGmGoldShowCarried, kVnBuyChildGold, &GmGoldProc, 0, L"GoldInv");
        if (const FrameId text = FrameCreate(m_frame, 0x28000, kVnBuyChildGoldText, &CtlTextProc, 0, L"TxtGold")) {
            CtlTextSetText(text, TextEncode(kTextGold));
            const Color32 colour = kColourGoldText;
            FrameSend(text, 74, reinterpret_cast<intptr_t>(&colour), 0);
        }
        const CtlFrameDef content{kCtlFrameListStyleSelectNext | kCtlFrameListStyleSelectFirst, &CtlFrameListSelProc, 0};
        FrameCreate(m_frame, 0x20000, kVnBuyChildList, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), L"ListItems");
        if (const FrameId detail = FrameCreate(m_frame, 0x1001, kVnBuyChildDetail, &VnBuyItemProc, 0, L"Detail"))
            FrameShow(detail, 0);
        // The button stays disabled until the detail reports that its offer is affordable.
        if (const FrameId buy = FrameCreate(m_frame, 0x20002, kVnBuyChildBtnBuy, &UiCtlBtnProc,
                                            reinterpret_cast<intptr_t>(TextEncode(kTextBuy)), L"BtnBuy"))
            FrameEnable(buy, 0);
        FrameCreate(m_frame, 0x20000, kVnBuyChildBtnExit, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextExit)),
                    L"BtnExit");
        // Rows come after the detail and the button, since adding them can start a selection and
        // ListNotice drops a selection when there is no detail.
        if (record) AddRows(record);
        FrameSetForm(m_frame, L"VnBuy");
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kVnBuyChildBtnBuy:
            if (n->code == 6) Buy();
            break;
        case kVnBuyChildBtnExit:
            if (n->code == 6) FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
            break;
        case kVnBuyChildList: ListNotice(n); break;
        case kVnBuyChildDetail:
            if (n->code == kVnBuyNotifyAffordable) {
                m_affordable = n->wparam != 0;
                UpdateButton();
            } else if (n->code == kVnBuyNotifyFactor && n->wparam) {
                *reinterpret_cast<float*>(n->wparam) = m_factor;
            }
            break;
        default: return;
        }
        // Reached for the four known children whatever their code; notifications from other
        // children return above with the result untouched.
        n->result = 1;
    }

    void OnNotice(uint32_t code, intptr_t wparam) {
        if (m_transaction.Answer(m_frame, kVnBuyChildError, kVnBuySoundFile, code, reinterpret_cast<const uint32_t*>(wparam)))
            UpdateButton();
    }

private:
    float m_factor = 1.0f;
    VnTransaction m_transaction{kVnPageBuy, false};
    bool m_affordable = false;

    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    FrameId List() const {
        // The list is the content of a scrolling view, so rows must be looked up in that content
        // and not in the view itself.
        const FrameId view = Child(kVnBuyChildList);
        return view ? CtlViewGetContent(view) : 0;
    }

    void AddRows(const VnBuyRecord* record) {
        const FrameId list = List();
        if (!list || !record->items) return;
        // The loop stops at kVnBuyMaxItems even if the count is larger. Items without information
        // are skipped because no price can be worked out for them.
        for (uint32_t i = 0; i < record->count && i < kVnBuyMaxItems; ++i) {
            const uint32_t item = record->items[i];
            if (!item || !ItemCliFindItemInfo(item)) {
                LogReport(2, kSource, __LINE__, "merchant item %u is not in the item table; row left out", item);
                continue;
            }
            // The record is a local, so its address is good only during the call that adds the
            // row; a row can't keep a pointer to it.
            const RowArg arg{item, &record->head};
            CtlFrameListAddFrame(list, 0, item, &VnBuyItemProc, reinterpret_cast<intptr_t>(&arg));
        }
    }

    void ListNotice(const FrameNotifyRecord* n) {
        const FrameId detail = Child(kVnBuyChildDetail);
        if (n->code == 6) {
            const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
            if (!row) return;
            // A double click buys only while the button is enabled, so it obeys the same
            // affordability and pending rules as a click on the button.
            if (row->code == kVnItemNotifyDoubleClick) {
                if (const FrameId buy = Child(kVnBuyChildBtnBuy); buy && FrameIsEnabled(buy)) Buy();
            } else if (row->code == kVnBuyNotifyFactor && row->a) {
                *reinterpret_cast<float*>(row->a) = m_factor;
            }
        } else if (n->code == 7) {
            if (detail) {
                // Code 7 ends the selection: the detail lets go of its item and hides, and
                // affordability is cleared so that the button can't act on the former offer.
                FrameSend(detail, kVnItemMsgForget, 0, 0);
                FrameShow(detail, 0);
            }
            m_affordable = false;
            UpdateButton();
        } else if (n->code == 8) {
            const FrameId list = List();
            // For code 8, wparam is the selected row's child id within the list. If the row or its
            // item can't be found, the detail keeps what it showed.
            const FrameId row = list ? FrameGetChild(list, uint32_t(n->wparam)) : 0;
            const uint32_t item = row ? VnItemGetItemAlt(row) : 0;
            if (!detail || !item) return;
            FrameSend(detail, kVnItemMsgSetItem, reinterpret_cast<intptr_t>(&item), 0);
            FrameShow(detail, 1);
        }
    }

    void UpdateButton() {
        if (const FrameId buy = Child(kVnBuyChildBtnBuy)) FrameEnable(buy, m_affordable && !m_transaction.pending ? 1 : 0);
    }

    void Buy() {
        // Only one purchase may be outstanding; this check also covers calls that don't come from
        // the button.
        if (m_transaction.pending) return;
        const FrameId detail = Child(kVnBuyChildDetail);
        uint32_t item = detail ? VnItemGetItem(detail) : 0;
        if (!item) return;
        uint32_t quantity = 0;
        FrameSend(detail, kVnItemMsgQuantity, 0, reinterpret_cast<intptr_t>(&quantity));
        const ItemCliLook* look = ItemCliFindItemInfo(item);
        uint32_t unit = 0;
        if (!look || !VnBuyUnitPrice(look->value, m_factor, &unit)) return;
        // The request carries a 32-bit amount, so the total is formed in 64 bits and refused if it
        // doesn't fit. Clamping, as done for display, would send a wrong price here.
        const uint64_t total = uint64_t(quantity) * unit;
        if (quantity == 0 || total > 0xFFFFFFFFull) {
            LogReport(2, kSource, __LINE__, "purchase of %u x %u gold does not fit a gold amount", quantity, unit);
            return;
        }
        // A single piece goes without a quantity list (80), more with one (83).
        m_transaction.Sent(m_frame, kVnBuyChildError,
                           CharCliTransact(kVnPageBuy, uint32_t(total), nullptr, nullptr, 0, 0, &item,
                                           quantity > 1 ? &quantity : nullptr, 1));
        // Sent may change the pending state, so the button is evaluated again afterwards.
        UpdateButton();
    }
};

} // namespace

bool VnBuyUnitPrice(uint32_t value, float factor, uint32_t* price) {
    // The price is twice the value times the factor: value 100 at factor 1.5 gives 300. A product
    // of exactly 4194303 is still accepted. The isfinite test is needed because a NaN would pass
    // both range comparisons. On refusal the price is set to 0 and false returned; a null `price`
    // merely checks the range.
    const double product = double(value) * double(factor) * 2.0;
    if (!std::isfinite(product) || product < 0.0 || product > double(kRoundLimit)) {
        LogReport(2, kSource, __LINE__, "price of value %u at factor %g is out of range", value, double(factor));
        if (price) *price = 0;
        return false;
    }
    if (price) *price = MathRoundU(float(product));
    return true;
}

// The value is returned unchanged, so at factor 1 an item costs twice what this function gives for
// it.
uint32_t VnSellUnitPrice(uint32_t value) { return value; }

uint32_t VnBuyMaxQuantity(uint32_t gold, uint32_t unit, bool stackable) {
    const uint32_t cap = stackable ? kVnBuyMaxStackable : kVnBuyMaxSingle;
    // A unit price of 0 would divide by zero, so it counts as unlimited and the cap decides. With
    // 1000 gold at 300 the quotient is 3; with 50 gold it is 0 and is raised to 1, so the quantity
    // stays valid and UpdatePrice reports the missing gold.
    uint32_t max = unit ? gold / unit : std::numeric_limits<uint32_t>::max();
    if (max < 1) max = 1;
    return max < cap ? max : cap;
}

bool VnBuyAcceptRecord(const VnPageRecord* record) {
    // The cast requires that the caller passes the head of a VnBuyRecord. An empty offer with null
    // items is accepted; the item ids themselves are checked later, in AddRows.
    const auto* r = reinterpret_cast<const VnBuyRecord*>(record);
    if (!r) return false;
    if (!std::isfinite(r->factor) || r->factor < 0.0f) {
        LogReport(2, kSource, __LINE__, "buy page with price factor %g refused", double(r->factor));
        return false;
    }
    if (r->count > kVnBuyMaxItems || (r->count && !r->items)) {
        LogReport(2, kSource, __LINE__, "buy page with %u items refused", r->count);
        return false;
    }
    return true;
}

intptr_t VnBuyProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Transaction answers go to the handler only once it exists; before that they pass to the
    // general dispatcher.
    if ((msg->code == kUiCharDialogPair || msg->code == kUiCharVendorValue) && msg->instance && *msg->instance) {
        UiCtlInstanceGetHandler<CVnBuyFrame>(msg)->OnNotice(msg->code, wparam);
        return 0;
    }
    return UiCtlInstanceProc<CVnBuyFrame>(msg, wparam, lparam);
}

intptr_t VnBuyItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return VnItemDispatch<CVnBuyItemFrame>(msg, wparam, lparam);
}
