// InvAccount: see InvAccount.h.
#include "Ui/Inventory/InvAccount.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Inventory/InvBag.h"
#include "Ui/Inventory/InvElementBag.h"
#include "Ui/Inventory/InvStorageTabs.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Social/GmGoldSplit.h"

#include <algorithm>

namespace {

// Shows the gold, deposit and withdraw buttons and the storage panes, and moves gold between the
// carried and stored totals. Button clicks and gold drags both end in Deposit or Withdraw, which
// either move a single coin directly or open an amount dialog. The dialog's answer goes to
// InvAccountMoveGold, which checks it against the current totals before sending the new ones. The
// totals are not kept here: gold notices merely enable or disable the buttons. Stack serves both
// layout and size queries, so the two agree.
const char kSource[] = "InvAccount";

constexpr uint32_t kPanesStyle = 0x22300;
constexpr uint32_t kGoldStyle = 0x300 | kGmGoldShowStorage;
constexpr uint32_t kButtonStyle = 0x20300;
constexpr uint32_t kPageStyleTitled = 0x1000;
constexpr uint32_t kDialogStyleDeposit = kGmGoldSplitDeposit, kDialogStyleWithdraw = kGmGoldSplitWithdraw;
constexpr uint32_t kPlacement = 0x112; // from the top, centred
constexpr float kGoldMaxHeight = 24, kButtonMaxWidth = 120;
constexpr int32_t kAcceptGold = 5;
constexpr uint32_t kBtnClick = 70;
constexpr uint32_t kGoldChanged = 0x100000E9, kStorageGoldChanged = 0x100000EA;
constexpr uint32_t kPrNumStorageBagPage = 20; // "StorageBagPage"

// The result is a constant false; InvAccountMoveGold drops it with a comma operator and returns 0
// instead.
bool Refuse(const char* what, uint32_t amount, uint32_t carried, uint32_t storage) {
    LogReport(2, kSource, __LINE__, "%s of %u gold refused: carried %u, storage %u", what, amount, carried, storage);
    return false;
}

class CInvAccountFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument points to a pointer to the creation record. If either is null, a default
        // record is used.
        const auto* rec = argument ? *reinterpret_cast<const InvAccountCreate* const*>(argument) : nullptr;
        const InvAccountCreate c = rec ? *rec : InvAccountCreate{};
        // Set before CreatePanes, which passes it to the tabs and uses it to count the unlocked
        // panes.
        m_extra = c.extraPane != 0;
        CreatePanes(c);
        if (const FrameId gold = FrameCreate(m_frame, kGoldStyle, kInvAccountChildGold, &GmGoldProc, 0, L"Gold"))
            FramePushProc(gold, &UiPanelSkinProc, kUiPanelFrame);
        Button(kInvAccountChildDeposit, kInvAccountTextDeposit, L"Deposit");
        Button(kInvAccountChildWithdraw, kInvAccountTextWithdraw, L"Withdraw");
        FrameSetMouseFlags(m_frame, 8, 0);
        FrameSubscribe(m_frame, kGoldChanged);
        FrameSubscribe(m_frame, kStorageGoldChanged);
        // Runs after both buttons exist, because Enable looks them up as children and skips
        // missing ones.
        GoldButtons();
    }

    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kInvAccountChildPanes:
            // Remembers the chosen page; CreatePanes reads the same preference the next time this
            // window is built.
            if (n->code == 6) PrSetNumber(kPrNumStorageBagPage, uint32_t(n->wparam));
            break;
        case kInvAccountChildGold:
            // The storage's gold was dropped on a target that took it (the inventory window).
            if (n->code == kGmGoldNotifyDropped && n->wparam)
                if (reinterpret_cast<const FrameDragMsg*>(n->wparam)->result != 0) Press(kInvAccountChildWithdraw);
            break;
        case kInvAccountChildDeposit:
            if (n->code == 6) Deposit();
            break;
        case kInvAccountChildWithdraw:
            if (n->code == 6) Withdraw();
            break;
        case kInvAccountChildDepositDialog:
            // The two dialogs have separate child ids, so the id alone gives the direction and the
            // notification needs to carry just the amount.
            if (n->code == kGmSplitNotifyDone) InvAccountMoveGold(true, uint32_t(n->wparam));
            break;
        case kInvAccountChildWithdrawDialog:
            if (n->code == kGmSplitNotifyDone) InvAccountMoveGold(false, uint32_t(n->wparam));
            break;
        default: break;
        }
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (rec) Stack(FrameSize{rec->clientWidth, rec->clientHeight}, nullptr);
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        FrameSize extent{0, 0};
        Stack(FrameSize{q->availableWidth, q->availableHeight}, &extent);
        *q->answer = extent;
    }

    // Each direction needs gold at its source and room at its target. With 500 carried and an
    // empty storage, depositing is enabled and withdrawing is not.
    void GoldButtons() {
        const uint32_t carried = ItemCliGetGold(), storage = ItemCliGetStorageGold();
        Enable(kInvAccountChildDeposit, carried > 0 && storage < kGmGoldStorageMax);
        Enable(kInvAccountChildWithdraw, storage > 0 && carried < kGmGoldCarriedMax);
    }

    void DragOver(const FrameDragMsg& d) {
        // Accepts carried gold only while some of it could be deposited; otherwise the result word
        // is left as it is.
        if (d.kind == kGmGoldDragCarried && GmGoldMaxDeposit() != 0)
            if (auto* word = reinterpret_cast<int32_t*>(d.result)) *word = kAcceptGold;
    }
    void Drop(const FrameDragMsg& d) {
        // The dropped amount is not read. The drop acts like a click on the button, so the player
        // still chooses how much in the dialog.
        if (d.kind == kGmGoldDragCarried) Press(kInvAccountChildDeposit);
    }

private:
    void CreatePanes(const InvAccountCreate& c) {
        const FrameId panes = FrameCreate(m_frame, kPanesStyle, kInvAccountChildPanes, &InvStorageTabsProc, intptr_t(m_extra), L"Panes");
        if (!panes) return;
        // Before the server announced the own inventory the storage has no panes.
        const uint32_t n = std::min(ItemCliHasInventory() ? ItemCliGetStorageBagCount() : 0u, kInvStoragePanes);
        if (n == 0) LogReport(2, kSource, __LINE__, "the storage reports no panes");
        // Panes with an index below this count can be used; the ones above are added but disabled.
        const uint32_t unlocked = InvStorageUnlockedNow(m_extra);
        const uint32_t style = (c.materialPage || n > 1) ? kPageStyleTitled : 0;
        const wchar_t* title = style ? nullptr : TextEncode(kInvStorageLockedText);
        // Read before pages are added, because a page notification with code 6 writes this same
        // preference.
        uint32_t sel = PrGetNumber(kPrNumStorageBagPage);
        bool selected = false;
        // Goes over all possible panes, not just the n reported, so that page numbers stay equal
        // to pane indices and a stored page keeps its meaning.
        for (uint32_t i = 0; i < kInvStoragePanes; ++i) {
            const bool real = i < n && ItemCliGetBagSlotCount(kInvStorageFirstBag + i) != 0;
            // Panes the storage lacks keep their place on a disabled tab with the window of
            // their own storage bag, which is empty while the bag does not exist (bag 0 would
            // be the backpack: the carried items would show as stored).
            const intptr_t bag = intptr_t(kInvStorageFirstBag + i);
            if (!CtlPageAddPage(panes, title, style, int32_t(i), &InvBagProc, bag)) continue;
            if (!real || i >= unlocked) FrameSend(panes, 71, intptr_t(i), 0);
            // A stored page is selected only if it exists and is unlocked. With a stored page of 3
            // and two unlocked panes, page 3 is added but disabled, nothing is selected here and
            // the mismatch is logged below.
            if (real && i == sel && i < unlocked) {
                FrameSend(panes, 77, intptr_t(i), 0);
                selected = true;
            }
        }
        // Adding the page is part of the condition: it happens whenever the record asks for it,
        // and only the selection depends on the stored page. Moving the comparison forward would
        // drop the page for everyone who last used another one.
        if (c.materialPage &&
            CtlPageAddPage(panes, nullptr, kPageStyleTitled, int32_t(kInvStorageMaterialPage), &InvElementBagProc,
                           intptr_t(kInvStorageMaterialBag)) &&
            sel == kInvStorageMaterialPage) {
            FrameSend(panes, 77, intptr_t(kInvStorageMaterialPage), 0);
            selected = true;
        }
        // Page 0 is not reported, since falling back to the first pane gives the same result.
        if (!selected && sel != 0)
            LogReport(2, kSource, __LINE__, "stored storage page %u is not a pane this storage shows; the first is shown", sel);
    }

    void Button(uint32_t child, uint32_t text, const wchar_t* name) {
        if (const FrameId b = FrameCreate(m_frame, kButtonStyle, child, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)), name))
            FrameProcSetFlags(b, &UiCtlBtnProc, 1, 0);
    }
    void Enable(uint32_t child, bool on) {
        if (const FrameId b = FrameGetChild(m_frame, child)) FrameEnable(b, on ? 1 : 0);
    }
    // Goes through the button instead of calling Deposit or Withdraw directly, so a disabled
    // button blocks drags just as it blocks clicks.
    void Press(uint32_t child) {
        if (const FrameId b = FrameGetChild(m_frame, child); b && FrameIsEnabled(b)) FrameSend(b, kBtnClick, 0, 0);
    }

    void Deposit() {
        const uint32_t m = GmGoldMaxDeposit();
        if (m == 0) return; // the button is disabled then; the gold changed under it
        // With a limit of one coin there is nothing to choose, so no dialog opens.
        if (m == 1) InvAccountMoveGold(true, 1);
        else OpenDialog(kInvAccountChildDepositDialog, kDialogStyleDeposit, {kInvAccountDepositPrompt, kInvAccountDepositLabel});
    }
    void Withdraw() {
        const uint32_t m = GmGoldMaxWithdraw();
        if (m == 0) return;
        if (m == 1) InvAccountMoveGold(false, 1);
        else OpenDialog(kInvAccountChildWithdrawDialog, kDialogStyleWithdraw, {kInvAccountWithdrawPrompt, kInvAccountWithdrawLabel});
    }
    void OpenDialog(uint32_t child, uint32_t style, GmSplitCreate texts) {
        // Opening again replaces the earlier dialog of the same direction; one for the other
        // direction has its own id and stays.
        if (const FrameId old = FrameGetChild(m_frame, child)) FrameDestroy(old);
        // The texts are passed by the address of a parameter, so the pointer is good only until
        // this method returns.
        const FrameId d = FrameCreate(m_frame, style, child, &GmGoldSplitProc, reinterpret_cast<intptr_t>(&texts), nullptr);
        if (d) FramePushProc(d, &UiCtlDlgProc, 1);
    }

    // From the top: the gold, half a line, the two buttons side by side, a line, the panes.
    void Stack(FrameSize client, FrameSize* extent) {
        const float line = FrameGetFontHeight(m_frame);
        FrameRect r{0, 0, client.w, client.h};
        float used = 0, wide = 0;
        // Works in two modes. With an extent it measures the child, tracks the widest one and
        // returns the measured height. Without one it places the child and returns how far the
        // area's upper edge, y2, came down.
        auto place = [&](FrameId f, FrameRect* area, FramePlaceLimits* lim) {
            if (!f) return 0.0f;
            const FrameRect before = *area;
            if (extent) {
                FrameSize e{0, 0};
                FramePlaceStack(f, kPlacement, area, &e, lim);
                wide = std::max(wide, e.w);
                return e.h;
            }
            FramePlace(f, kPlacement, area, lim);
            return before.y2 - area->y2;
        };
        FramePlaceLimits goldLimit{0x10, 0, kGoldMaxHeight, 0, 0, 0, 0};
        used += place(FrameGetChild(m_frame, kInvAccountChildGold), &r, &goldLimit);
        FrameRectInset(kFrameAlignUpper, &r, line / 2);
        used += line / 2;
        // The buttons share one row, each in its half.
        const float mid = (r.x1 + r.x2) / 2;
        // Copies of the remaining area: at a width of 300 the halves are 0 to 150 and 150 to 300.
        // Placing a button shrinks its own copy and leaves r alone.
        FrameRect left{r.x1, r.y1, mid, r.y2}, right{mid, r.y1, r.x2, r.y2};
        FramePlaceLimits buttonLimit{0x2, kButtonMaxWidth, 0, 0, 0, 0, 0};
        FramePlaceLimits buttonLimit2 = buttonLimit;
        const float h1 = place(FrameGetChild(m_frame, kInvAccountChildDeposit), &left, &buttonLimit);
        const float h2 = place(FrameGetChild(m_frame, kInvAccountChildWithdraw), &right, &buttonLimit2);
        const float row = std::max(h1, h2);
        // Because the buttons used copies, the row has to be cut from r by hand, by the taller
        // button plus one line.
        FrameRectInset(kFrameAlignUpper, &r, row + line);
        used += row + line;
        // With a line of 16, gold 24, buttons 20 and panes 200 the total is 24 + 8 + 20 + 16 + 200
        // = 268.
        used += place(FrameGetChild(m_frame, kInvAccountChildPanes), &r, nullptr);
        // The buttons were measured one at a time, so the widest child says nothing about the
        // pair; the lower bound of 240 leaves room for both at full width.
        if (extent) *extent = FrameSize{std::max(wide, 2 * kButtonMaxWidth), used};
    }

    bool m_extra = false;
};

} // namespace

// Returns the amount moved, or 0 if it was refused or not sent. An amount above the present limit
// is cut down, not refused: asking for 700 when 500 is possible moves 500.
uint32_t InvAccountMoveGold(bool deposit, uint32_t amount) {
    // The totals as they are now: a dialog's amount was chosen against older ones.
    const uint32_t carried = ItemCliGetGold(), storage = ItemCliGetStorageGold();
    const uint32_t max = deposit ? GmGoldMaxDeposit() : GmGoldMaxWithdraw();
    const uint32_t a = std::min(amount, max);
    const char* what = deposit ? "deposit" : "withdrawal";
    if (a == 0) return Refuse(what, amount, carried, storage), 0u;
    // Held in 64 bits so that the sum in the limit test below cannot wrap around.
    const uint64_t from = deposit ? carried : storage, to = deposit ? storage : carried;
    const uint64_t cap = deposit ? kGmGoldStorageMax : kGmGoldCarriedMax;
    // Passing this test is what keeps the unsigned subtractions below from going under zero.
    if (a > from || to + a > cap) return Refuse(what, amount, carried, storage), 0u;
    const uint32_t newCarried = deposit ? carried - a : carried + a;
    const uint32_t newStorage = deposit ? storage + a : storage - a;
    // The call takes the two new totals, not the difference. Depositing 200 from 500 carried with
    // 1000 stored sends 300 and 1200.
    if (ItemCliMoveGold(newCarried, newStorage)) return a;
    LogReport(2, kSource, __LINE__, "gold move not sent");
    return 0;
}

intptr_t InvAccountProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Before the handler object exists there is nothing to forward to, so those messages go
    // straight to the instance procedure at the end, as do the ones not handled in this switch.
    if (msg->instance && *msg->instance) {
        auto* w = UiCtlInstanceGetHandler<CInvAccountFrame>(msg);
        switch (msg->code) {
        case kFrameMsgDragOver:
            if (wparam) w->DragOver(*reinterpret_cast<const FrameDragMsg*>(wparam));
            return 0;
        case kFrameMsgDrop:
            if (wparam) w->Drop(*reinterpret_cast<const FrameDragMsg*>(wparam));
            return 0;
        case kGoldChanged:
        case kStorageGoldChanged:
            w->GoldButtons();
            return FrameDefaultProc(msg, wparam, lparam);
        default: break;
        }
    }
    return UiCtlInstanceProc<CInvAccountFrame>(msg, wparam, lparam);
}
