// VnCustomize: see VnCustomize.h.
#include "Ui/Vendor/VnCustomize.h"

#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrTypes.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Vendor/VnPlayerInventory.h"

namespace {

// Runs the vendor page that customises one item for the merchant's price, together with its item
// frames and the filter that picks them. Selecting an item in the inventory hands the price and
// then the item to the detail frame, which works out whether the purchase is possible and notifies
// the page. The page combines that verdict with its selection and its pending transaction to
// enable the button. The button, or an activation of the selected item, sends the request, and the
// answer comes back through VnCustomizeProc and frees the button.
const char kSource[] = "VnCustomize";

constexpr TextId kTextHelp = 978, kTextCustomize = 977, kTextExit = 967, kTextCustomized = 979;

// An item whose information the server sent again is undescribed until its description follows:
// its text is not known yet.
bool Customised(uint32_t item) {
    return item && ItemCliItemExists(item) && ItemCliIsItemDescribed(item) && ItemCliHasCustomText(item) != 0;
}

// Serves both as the inventory's rows and as the page's detail. IsDetail() tells them apart: the
// detail shows the price and reports to the page, while a row carries the tag and reports nothing.
class CVnCustomizeItemFrame : public CVnItemFrame {
public:
    void CreateOwnChildren() override {
        if (IsDetail()) {
            FrameCreate(m_frame, 0x20000, kVnCustomizeItemChildGold, &GmGoldProc, 0, L"Gold");
        } else if (const FrameId tag = FrameCreate(m_frame, 0x28000, kVnCustomizeItemChildTag, &CtlTextProc, 0, L"TxtCustomized")) {
            FrameSetTextStyle(tag, 2);
            CtlTextSetText(tag, TextEncode(kTextCustomized));
            FrameShow(tag, 0);
        }
        // Whether the price is affordable depends on the player's gold, so a gold change must run
        // Evaluate even when the item stays the same.
        FrameSubscribe(m_frame, kUiItemGold);
    }

    void OnCreate(intptr_t argument) override {
        CVnItemFrame::OnCreate(argument);
        FrameSetForm(m_frame, IsDetail() ? L"VnCustomize-Item-Detail" : L"VnCustomize-Item");
    }

    void Refresh(bool newItem) override {
        CVnItemFrame::Refresh(newItem);
        const bool customised = Customised(m_item);
        if (const FrameId name = Child(kVnItemChildName)) {
            const Color32 colour = customised ? kVnCustomizeNameGrey : kVnCustomizeNamePlain;
            FrameSend(name, 77, reinterpret_cast<intptr_t>(&colour), 0);
        }
        if (const FrameId tag = Child(kVnCustomizeItemChildTag)) FrameShow(tag, customised ? 1 : 0);
        Evaluate(newItem);
    }

    intptr_t Control(uint32_t code, intptr_t wparam, intptr_t lparam) override {
        if (code == kVnCustomizeItemMsgPrice) {
            // Stored before Evaluate, which compares the gold with it. Rows have no gold child, so
            // only the detail has an amount to show.
            m_price = uint32_t(wparam);
            if (const FrameId gold = Child(kVnCustomizeItemChildGold)) FrameSend(gold, kGmGoldMsgSetAmount, intptr_t(m_price), 0);
            Evaluate(false);
            return 0;
        }
        if (code == kVnItemMsgForget) {
            const intptr_t r = CVnItemFrame::Control(code, wparam, lparam);
            Evaluate(false);
            return r;
        }
        return CVnItemFrame::Control(code, wparam, lparam);
    }

    void OnNotice(uint32_t code, intptr_t wparam) override {
        if (code == kUiItemGold) {
            Evaluate(false);
            return;
        }
        CVnItemFrame::OnNotice(code, wparam);
    }

private:
    uint32_t m_price = 0;
    // The last verdict: -1 before the first evaluation, then 0 or 1. Because -1 equals neither
    // result, the first evaluation counts as a change.
    int m_can = -1;

    // Gold equal to the price is enough: with a price of 100, 100 passes and 99 does not. An
    // unchanged verdict is not sent again unless the item is new, when the page needs an answer
    // for the new selection.
    void Evaluate(bool newItem) {
        const bool can = m_item && ItemCliItemExists(m_item) && ItemCliGetGold() >= m_price && ItemCliCanCustomize(m_item);
        if (newItem || int(can) != m_can) {
            m_can = can ? 1 : 0;
            if (IsDetail()) FrameNotify(m_frame, kVnCustomizeNotifyCan, m_can, 0);
        }
    }
};

class CVnCustomizeFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* record = argument ? *reinterpret_cast<const VnPageRecord* const*>(argument) : nullptr;
        ED_ASSERT(record != nullptr && record->kind == kVnPageCustomize, kSource, 10);
        // Copied because the record does not outlive the page's creation; without a record the
        // price is 0.
        m_price = record ? record->word2 : 0;
        FrameSubscribe(m_frame, kUiItemGold);
        FrameSubscribe(m_frame, kUiCharDialogPair);
        FrameSubscribe(m_frame, kUiCharVendorValue);
        if (const FrameId help = FrameCreate(m_frame, 0x40000, kVnCustomizeChildHelp, &CtlTextProc, 0, L"TxtHelp"))
            CtlTextSetText(help, TextEncode(kTextHelp));
        if (const FrameId detail = FrameCreate(m_frame, 0x1001, kVnCustomizeChildDetail, &VnCustomizeItemProc, 0, L"ItemDetail"))
            FrameShow(detail, 0);
        if (const FrameId b = FrameCreate(m_frame, 0x20002, kVnCustomizeChildBtnCustomize, &UiCtlBtnProc,
                                          reinterpret_cast<intptr_t>(TextEncode(kTextCustomize)), L"BtnCustomize"))
            FrameEnable(b, 0);
        FrameCreate(m_frame, 0x20000, kVnCustomizeChildBtnExit, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextExit)),
                    L"BtnExit");
        // This local lives only until OnCreate returns, so its address must not be kept beyond
        // that.
        const VnPlayerInventoryCreate inventory{0x1000, &VnCustomizeFilter, 0, &VnCustomizeItemProc};
        FrameCreate(m_frame, 0, kVnCustomizeChildInventory, &VnPlayerInventoryProc, reinterpret_cast<intptr_t>(&inventory),
                    L"PlayerInventory");
        FrameSetForm(m_frame, L"VnCustomize");
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kVnCustomizeChildInventory:
            if (n->code == kVnInvNotifySelection) {
                // A selection passes a pointer to the item id, or null for none, while an
                // activation passes the id itself.
                Selected(n->wparam ? *reinterpret_cast<const uint32_t*>(n->wparam) : 0);
            } else if (n->code == kVnInvNotifyActivated) {
                // Activation goes through the same gate as a click, since the button's enabled
                // state already covers the verdict and a pending request. It must also name the
                // selected item, because the verdict belongs to that one.
                if (m_item && uint32_t(n->wparam) == m_item && Button() && FrameIsEnabled(Button())) Customize();
            } else {
                return;
            }
            break;
        case kVnCustomizeChildDetail:
            if (n->code != kVnCustomizeNotifyCan) return;
            m_can = n->wparam != 0;
            UpdateButton();
            break;
        case kVnCustomizeChildBtnCustomize:
            if (n->code != 6) return;
            Customize();
            break;
        case kVnCustomizeChildBtnExit:
            if (n->code != 6) return;
            FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
            break;
        default: return;
        }
        n->result = 1;
    }

    void OnNotice(uint32_t code, intptr_t wparam) {
        if (code == kUiCharDialogPair || code == kUiCharVendorValue) {
            if (m_transaction.Answer(m_frame, kVnCustomizeChildError, kVnCustomizeSoundFile, code,
                                     reinterpret_cast<const uint32_t*>(wparam)))
                UpdateButton();
        }
    }

private:
    uint32_t m_price = 0, m_item = 0;
    bool m_can = false;
    VnTransaction m_transaction{kVnPageCustomize, false};

    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    FrameId Button() const { return Child(kVnCustomizeChildBtnCustomize); }

    // Needs a selection, the detail's last verdict and no request in flight; call it after
    // changing any of the three.
    void UpdateButton() {
        if (const FrameId b = Button()) FrameEnable(b, m_item && m_can && !m_transaction.pending ? 1 : 0);
    }

    void Selected(uint32_t item) {
        const FrameId detail = Child(kVnCustomizeChildDetail);
        if (item) {
            m_item = item;
            if (detail) {
                // The price goes ahead of the item so that the new item is not judged against the
                // detail's initial price of 0.
                FrameSend(detail, kVnCustomizeItemMsgPrice, intptr_t(m_price), 0);
                FrameSend(detail, kVnItemMsgSetItem, reinterpret_cast<intptr_t>(&item), 0);
                FrameShow(detail, 1);
            }
        } else {
            m_item = 0;
            m_can = false;
            if (detail) {
                FrameSend(detail, kVnItemMsgForget, 0, 0);
                FrameShow(detail, 0);
            }
        }
        UpdateButton();
    }

    void Customize() {
        if (m_transaction.pending || !m_item || !ItemCliItemExists(m_item)) return;
        uint32_t item = m_item;
        // When the request went out, Sent sets pending and the UpdateButton below disables the
        // button until the answer. Otherwise the error box appears and the player can try again.
        m_transaction.Sent(m_frame, kVnCustomizeChildError,
                           CharCliTransact(kVnPageCustomize, m_price, &item, nullptr, 1, 0, nullptr, nullptr, 0));
        UpdateButton();
    }
};

} // namespace

uint32_t VnCustomizeFilter(uint32_t item, intptr_t) {
    const ItemCliLook* look = item ? ItemCliFindItemInfo(item) : nullptr;
    if (!look || !(look->flags & kVnCustomizeFlagKind)) return 1;
    // The conditional covers the whole or-expression: 0 lists the item if either test holds, 1
    // hides it. The first test keeps customised items listed although they cannot be customised
    // again.
    return Customised(item) || ItemCliCanCustomize(item) ? 0 : 1;
}

intptr_t VnCustomizeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Without a live instance there is no handler to call, so the message falls through to the
    // general dispatcher.
    if ((msg->code == kUiCharDialogPair || msg->code == kUiCharVendorValue || msg->code == kUiItemGold) && msg->instance &&
        *msg->instance) {
        UiCtlInstanceGetHandler<CVnCustomizeFrame>(msg)->OnNotice(msg->code, wparam);
        return 0;
    }
    return UiCtlInstanceProc<CVnCustomizeFrame>(msg, wparam, lparam);
}

intptr_t VnCustomizeItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return VnItemDispatch<CVnCustomizeItemFrame>(msg, wparam, lparam);
}
