// VnSell: see VnSell.h.
#include "Ui/Vendor/VnSell.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/DlgMsg.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Vendor/VnBuy.h"
#include "Ui/Vendor/VnPlayerInventory.h"
#include "Ui/Vendor/VnQuantity.h"

#include <string>

namespace {

// Lets the player pick an item, choose how many to sell and send the sale, after a confirmation
// for items that call for one. The inventory child reports the selection, Selected passes it to
// the detail view, and the detail view holds the quantity that Sell reads back. Rows and detail
// share one item class, which differs by the children it creates. A sale marks its progress in
// m_transaction, and UpdateButton must follow whenever that or m_item changes.
const char kSource[] = "VnSell";

constexpr TextId kTextHelp = 1046, kTextSell = 1045, kTextExit = 967, kTextQuantity = 1044;
constexpr TextId kTextConfirm = 36303, kTextConfirmYes = 25, kTextConfirmNo = 26;
// The equipped-slot answer that VnSellNeedsConfirmation takes to mean the item is not worn.
constexpr uint32_t kNotEquipped = 9;
constexpr uint32_t kConfirmStyle = 0x254000;
constexpr uint32_t kDlgConfirmed = 11;

// Gives 0 for no item or one missing from the item table. UpdateButton treats a unit price of 0 as
// not sellable.
uint32_t UnitOf(uint32_t item) {
    const ItemCliLook* look = item ? ItemCliFindItemInfo(item) : nullptr;
    return look ? VnSellUnitPrice(look->value) : 0;
}

uint32_t StackOf(uint32_t item) { return item && ItemCliItemExists(item) ? ItemCliGetQuantity(item) : 0; }

class CVnSellItemFrame : public CVnItemFrame {
public:
    // Rows and the detail are laid out by their own forms (as the Buy page's are).
    void OnCreate(intptr_t argument) override {
        CVnItemFrame::OnCreate(argument);
        FrameSetForm(m_frame, IsDetail() ? L"VnSell-Item-Detail" : L"VnSell-Item");
    }

    // The detail gets an editable quantity and a row gets plain text. Both start hidden until
    // Refresh knows the stack size. The other methods tell the two apart by which child is
    // present.
    void CreateOwnChildren() override {
        FrameCreate(m_frame, 0, kVnSellItemChildGold, &GmGoldProc, 0, L"Gold");
        if (IsDetail()) {
            if (const FrameId q = FrameCreate(m_frame, 0, kVnSellItemChildQuantity, &VnQuantityProc, 0, L"QuantityEdit"))
                FrameShow(q, 0);
        } else if (const FrameId t = FrameCreate(m_frame, 0x20000, kVnSellItemChildQuantityText, &CtlTextProc, 0, L"TxtQuantity")) {
            FrameSend(t, 75, 16, 0);
            FrameShow(t, 0);
        }
    }

    void Refresh(bool newItem) override {
        CVnItemFrame::Refresh(newItem);
        if (!m_item) return;
        const uint32_t stack = StackOf(m_item);
        if (const FrameId q = Child(kVnSellItemChildQuantity)) {
            // The maximum must be set before the value, which is clamped against it: going from a
            // stack of 3 to one of 250, the reverse order would leave 3. When the same item is
            // refreshed, the player's count stays unless the smaller stack cuts it.
            FrameSend(q, kVnQuantityMsgSetMaximum, intptr_t(stack), 0);
            if (newItem) VnQuantitySet(q, stack); // the whole stack by default
            FrameShow(q, stack > 1 ? 1 : 0);
        }
        if (const FrameId t = Child(kVnSellItemChildQuantityText)) {
            CtlTextSetText(t, TextEncodeParams(kTextQuantity, uint32_t(kTextParamNum1), stack, uint32_t(kTextParamEnd)));
            FrameShow(t, stack > 1 ? 1 : 0);
        }
        // Needed here because setting the maximum or the value from code raises no change
        // notification, so the price would otherwise stay old.
        UpdatePrice();
    }

    intptr_t Control(uint32_t code, intptr_t wparam, intptr_t lparam) override {
        if (code == kVnItemMsgQuantity) {
            const uint32_t q = Quantity();
            if (lparam) *reinterpret_cast<uint32_t*>(lparam) = q;
            return intptr_t(q);
        }
        return CVnItemFrame::Control(code, wparam, lparam);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || n->childId != kVnSellItemChildQuantity || n->code != kVnQuantityNotifyChanged) return;
        UpdatePrice();
        n->result = 1;
    }

private:
    // A row has no quantity control and answers with its whole stack, so its price is that of the
    // full stack, while the detail's follows the chosen count.
    uint32_t Quantity() const {
        const FrameId q = Child(kVnSellItemChildQuantity);
        return q ? VnQuantityGet(q) : StackOf(m_item);
    }

    void UpdatePrice() {
        // Multiplied in 64 bits, since 65536 times 65536 would come out as 0 in 32. The display
        // stops at the largest 32-bit amount, whereas Sell refuses such a total.
        const uint64_t total = uint64_t(Quantity()) * UnitOf(m_item);
        if (const FrameId gold = Child(kVnSellItemChildGold))
            FrameSend(gold, kGmGoldMsgSetAmount, intptr_t(total > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(total)), 0);
    }
};

class CVnSellFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // As with the other controls here, the argument is the address of a pointer to the record.
        const auto* record = argument ? *reinterpret_cast<const VnPageRecord* const*>(argument) : nullptr;
        ED_ASSERT(record != nullptr && record->kind == kVnPageSell, kSource, 10);
        FrameSubscribe(m_frame, kUiCharDialogPair);
        FrameSubscribe(m_frame, kUiCharVendorValue);
        if (const FrameId help = FrameCreate(m_frame, 0x40000, kVnSellChildHelp, &CtlTextProc, 0, L"TxtHelp"))
            CtlTextSetText(help, TextEncode(kTextHelp));
        if (const FrameId detail = FrameCreate(m_frame, 0x1001, kVnSellChildDetail, &VnSellItemProc, 0, L"ItemDetail"))
            FrameShow(detail, 0);
        if (const FrameId sell = FrameCreate(m_frame, 0x20002, kVnSellChildBtnSell, &UiCtlBtnProc,
                                             reinterpret_cast<intptr_t>(TextEncode(kTextSell)), L"BtnSell"))
            FrameEnable(sell, 0);
        FrameCreate(m_frame, 0x20000, kVnSellChildBtnExit, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextExit)),
                    L"BtnExit");
        const VnPlayerInventoryCreate inventory{0, nullptr, 0, &VnSellItemProc};
        // Created last because it may select a row and notify while it is being created, and
        // Selected then needs the detail view and the Sell button. Its null filter lists every
        // item, and its rows use the same procedure as the detail.
        FrameCreate(m_frame, 0, kVnSellChildInventory, &VnPlayerInventoryProc, reinterpret_cast<intptr_t>(&inventory),
                    L"PlayerInventory");
        FrameSetForm(m_frame, L"VnSell");
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kVnSellChildBtnExit:
            if (n->code != 6) return;
            FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
            break;
        case kVnSellChildBtnSell:
            if (n->code != 6) return;
            SellClicked();
            break;
        case kVnSellChildInventory:
            if (n->code == kVnInvNotifySelection) {
                Selected(n->wparam ? *reinterpret_cast<const uint32_t*>(n->wparam) : 0);
            } else if (n->code == kVnInvNotifyActivated) {
                const FrameId sell = Child(kVnSellChildBtnSell);
                // A double-click sells only the item that is already selected, and only while the
                // button is enabled, so it obeys the same conditions as a click on Sell.
                if (m_item && uint32_t(n->wparam) == m_item && sell && FrameIsEnabled(sell)) SellClicked();
            } else {
                return;
            }
            break;
        case kVnSellChildConfirm:
            // Any other code from the dialog leaves the notification unmarked and sells nothing.
            if (n->code != kDlgConfirmed) return;
            Sell();
            break;
        default: return;
        }
        n->result = 1;
    }

    void OnNotice(uint32_t code, intptr_t wparam) {
        // The transaction judges whether the notice concerns it. When it says so, its pending
        // state may have changed, so the button is worked out again.
        if (m_transaction.Answer(m_frame, kVnSellChildError, kVnSellSoundFile, code, reinterpret_cast<const uint32_t*>(wparam)))
            UpdateButton();
    }

private:
    uint32_t m_item = 0;
    VnTransaction m_transaction{kVnPageSell, false};

    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }

    void UpdateButton() {
        if (const FrameId sell = Child(kVnSellChildBtnSell))
            FrameEnable(sell, m_item && UnitOf(m_item) != 0 && !m_transaction.pending ? 1 : 0);
    }

    void Selected(uint32_t item) {
        // Sell acts on m_item, not on the item the dialog named. A question left open across a
        // change of selection would therefore sell the new item under the old item's name.
        if (const FrameId confirm = Child(kVnSellChildConfirm)) FrameDestroy(confirm);
        const FrameId detail = Child(kVnSellChildDetail);
        m_item = item;
        if (item) {
            if (detail) {
                FrameSend(detail, kVnItemMsgSetItem, reinterpret_cast<intptr_t>(&item), 0);
                FrameShow(detail, 1);
            }
        } else if (detail) {
            FrameSend(detail, kVnItemMsgForget, 0, 0);
            FrameShow(detail, 0);
        }
        UpdateButton();
    }

    void SellClicked() {
        if (!m_item || m_transaction.pending) return;
        // An item the server sent again without its description can be neither named nor checked
        // for a custom text: it is not sold until its description follows.
        if (!ItemCliIsItemDescribed(m_item)) return;
        if (!VnSellNeedsConfirmation(m_item)) {
            Sell();
            return;
        }
        // While a question is open, further clicks do not open another.
        if (Child(kVnSellChildConfirm)) return;
        const std::wstring text = TextEncodeParams(kTextConfirm, uint32_t(kTextParamCoded1), ItemCliGetItemName(m_item, 255, 0),
                                                   uint32_t(kTextParamEnd));
        // The dialog takes the address of a pointer to its text, so both text and word must live
        // until FrameCreate returns.
        const wchar_t* word = text.c_str();
        const FrameId confirm =
            FrameCreate(m_frame, kConfirmStyle, kVnSellChildConfirm, &UiDlgMsgSkinProc, reinterpret_cast<intptr_t>(&word), nullptr);
        if (!confirm) return;
        FramePushProc(confirm, &UiCtlDlgProc, 0);
        FrameSend(confirm, 78, reinterpret_cast<intptr_t>(TextEncode(kTextConfirmYes)), 0);
        FrameSend(confirm, 76, reinterpret_cast<intptr_t>(TextEncode(kTextConfirmNo)), 0);
    }

    void Sell() {
        // Checked again because a confirmation can come well after the click, when the item may be
        // gone or another sale under way.
        if (m_transaction.pending || !m_item || !ItemCliItemExists(m_item)) return;
        const FrameId detail = Child(kVnSellChildDetail);
        uint32_t quantity = 0;
        // The count is read at the moment of sale, so a change made while the question was open is
        // honoured. Without a detail view it stays 0 and the sale is refused below.
        if (detail) FrameSend(detail, kVnItemMsgQuantity, 0, reinterpret_cast<intptr_t>(&quantity));
        const uint64_t total = uint64_t(quantity) * UnitOf(m_item);
        if (quantity == 0 || total > 0xFFFFFFFFull) {
            LogReport(2, kSource, __LINE__, "sale of %u of item %u does not fit a gold amount", quantity, m_item);
            return;
        }
        // The request takes arrays of items and quantities; these two locals serve as arrays of
        // one entry, matching the count of 1.
        uint32_t item = m_item;
        m_transaction.Sent(m_frame, kVnSellChildError,
                           CharCliTransact(kVnPageSell, 0, &item, &quantity, 1, uint32_t(total), nullptr, nullptr, 0));
        // Sent may have marked the transaction as pending, in which case this disables the button
        // until an answer arrives.
        UpdateButton();
    }
};

} // namespace

// Asks for items that are hard to replace or in use: with a custom text, worn, part of a weapon
// set, or carrying one of kVnSellConfirmFlags. One such reason is enough. An item that does not
// exist needs no question, and a missing table entry just skips the flag test.
bool VnSellNeedsConfirmation(uint32_t item) {
    if (!item || !ItemCliItemExists(item)) return false;
    if (!ItemCliIsItemDescribed(item)) return true; // its custom text is unknown until described: ask
    const ItemCliLook* look = ItemCliFindItemInfo(item);
    return ItemCliHasCustomText(item) != 0 || ItemCliGetEquippedSlot(item) != kNotEquipped ||
           ItemCliGetWeaponSetMask(item) != 0 || (look && (look->flags & kVnSellConfirmFlags) != 0);
}

intptr_t VnSellProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The two subscribed notices go to the page only once its instance exists, and end here with
    // 0.
    if ((msg->code == kUiCharDialogPair || msg->code == kUiCharVendorValue) && msg->instance && *msg->instance) {
        UiCtlInstanceGetHandler<CVnSellFrame>(msg)->OnNotice(msg->code, wparam);
        return 0;
    }
    return UiCtlInstanceProc<CVnSellFrame>(msg, wparam, lparam);
}

intptr_t VnSellItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return VnItemDispatch<CVnSellItemFrame>(msg, wparam, lparam);
}
