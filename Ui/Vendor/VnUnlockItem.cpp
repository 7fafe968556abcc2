// VnUnlockItem: see VnUnlockItem.h.
#include "Ui/Vendor/VnUnlockItem.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Game/GmApi.h"
#include "Ui/UiTip.h"
#include "Ui/Vendor/VnAccountUnlock.h"
#include "Ui/Vendor/VnPageKit.h"
#include "Ui/Vendor/VnTest.h"

#include <algorithm>
#include <string>

namespace {

// Runs a vendor page where the player filters items by kind, selects one and asks for its unlock.
// A kind button leads through Choose to a request; the list that comes back reaches OnNotice, and
// Add sorts its items into category frames, which create one entry per item. Selections travel the
// other way: a category turns its inner list's notifications into codes that the page routes to
// Show, Reset or Unlock. The page's m_item and m_pending, together with what the cost control
// reports, decide whether the unlock button is enabled. The cost control must therefore be given
// its mode and value before UpdateButton runs.
const char kSource[] = "VnUnlockItem";

constexpr TextId kTextUnlock = 1072, kTextExit = 967, kTextHelp = 1073, kTextTag = 1076, kTextAnyProfession = 61766,
                 kTextKindOne = 54505, kTextKindTwo = 54506;
// The two name flags of an item kind's text.
constexpr uint32_t kKindNameA = 0x10000, kKindNameB = 0x100000;
constexpr uint32_t kMsgFeatureChanged = 0x10000001;
constexpr uint32_t kSoundFile = 144759;
constexpr uint32_t kModeNone = 4;
// Choose puts this in the top byte and the kind in the low 24 bits, so kind 27 is asked for as
// 0x0F00001B.
constexpr uint32_t kAskKind = 0x0F000000;
// Profession values from this one up are filed under category 0.
constexpr uint32_t kProfessionNone = 11;
constexpr float kButtonMax = 100, kSummaryMinHeight = 60;
// The position matters as well as the value: entry b belongs to child kVnUnlockItemChildKindFirst
// + b and to icon cell 2 * b. Kind 15 at position 3 is thus child 12 with cell 6, and reordering
// the table moves the icons along with the buttons.
constexpr uint32_t kButtonKinds[kVnUnlockItemKindButtons] = {0, 27, 2, 15, 5, 26, 32, 35, 36, 12, 22, 40};

// ---- Entry ----------------------------------------------------------------------------------------

class CVnUnlockItemEntryFrame : public CVnItemFrame {
public:
    // The tag is created hidden; Refresh shows it once the entry holds an item whose unlock cost
    // is 0.
    void CreateOwnChildren() override {
        if (const FrameId tag = vnkit::Text(m_frame, kVnUnlockItemChildTag, 0x88000, TextEncode(kTextTag), L"TxtTag"))
            FrameShow(tag, 0);
    }
    // Clears bit 0 of the name flags for an item with unlock cost 0 and leaves the other bits
    // alone. Without an item the flags pass through unchanged.
    void NameFlagsHook(uint32_t* flags) override {
        if (m_item && ItemCliGetUnlockCost(m_item) == 0) *flags &= ~1u;
    }
    void Refresh(bool newItem) override {
        CVnItemFrame::Refresh(newItem);
        // An entry without an item counts as not unlocked, so it gets one of the plain forms and
        // no tag.
        const bool unlocked = m_item && ItemCliGetUnlockCost(m_item) == 0;
        if (const FrameId tag = Child(kVnUnlockItemChildTag)) FrameShow(tag, m_item && unlocked ? 1 : 0);
        const bool detail = IsDetail();
        FrameSetForm(m_frame, unlocked ? (detail ? L"VnUnlockItem-Item-Unlocked-Detail" : L"VnUnlockItem-Item-Unlocked")
                                       : (detail ? L"VnUnlockItem-Item-Detail" : L"VnUnlockItem-Item"));
    }
};

// ---- Category ---------------------------------------------------------------------------------------

class CVnUnlockCategoryFrame : public CUiFrame {
public:
    // The argument points to a record whose first word is the create parameter, here the address
    // of the header flag that the page's Add holds in a local variable. The flag has to be read
    // during creation, because the address is stale once Add returns.
    void OnCreate(intptr_t argument) override {
        const auto* header = argument ? *reinterpret_cast<const uint32_t* const*>(argument) : nullptr;
        // The frame's own child id is the category number that Add gave it, so the profession
        // needs no separate parameter.
        const uint32_t profession = FrameGetChildId(m_frame);
        if (header && *header) {
            const TextId text = profession == 0 ? kTextAnyProfession : ConstCharFindProfessionName(profession);
            vnkit::Button(m_frame, kVnUnlockCategoryChildHeader, 0x20000, text);
        }
        FrameCreate(m_frame, 0x8000, kVnUnlockCategoryChildList, &CtlFrameListSelProc, 0, nullptr);
        // Open at first: the items for any profession and those of the controlled character's.
        const uint32_t own = CharCliGetPrimaryProfession(CharCliGetControlledAgent());
        // A category without a header offers nothing to click open. Add makes such rows under
        // category 0 alone, and this condition opens category 0 in every case.
        vnkit::Show(m_frame, kVnUnlockCategoryChildList, profession == 0 || profession == own);
        // Replacement notices come straight to the categories, not through the page; Replace does
        // nothing in a category that does not list the old item.
        FrameSubscribe(m_frame, kUiCharVendorTriple);
    }

    // Translates the inner list's notifications into the codes the page reads from its row
    // notices: 10 for a selected item, 9 for a lost selection and 8 for a double click. Other
    // notifications return before result is set, so they stay marked as unhandled.
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kVnUnlockCategoryChildHeader && n->code == 6) {
            const FrameId list = vnkit::Child(m_frame, kVnUnlockCategoryChildList);
            // The header toggles the list. OnSizeQuery leaves a hidden list out of the height, so
            // the size must be asked for again afterwards.
            if (list) FrameShow(list, FrameIsShown(list) ? 0 : 1);
            FrameInvalidateSize(m_frame);
        } else if (n->childId == kVnUnlockCategoryChildList) {
            if (n->code == 8) {
                // Code 7 goes out ahead of 10, so the outer list hears from this category before
                // the page is told the item id that it passes to Show.
                FrameNotify(m_frame, 7, 0, 0);
                FrameNotify(m_frame, 10, n->wparam, 0);
            } else if (n->code == 7) {
                FrameNotify(m_frame, 9, 0, 0);
            } else if (n->code == 6) {
                const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
                if (row && row->code == kVnItemNotifyDoubleClick) FrameNotify(m_frame, 8, 0, 0);
                else return;
            } else {
                return;
            }
        } else {
            return;
        }
        n->result = 1;
    }

    // The height is the sum of the shown parts at the offered width. With a header of 20 and an
    // open list of 90 the answer is 110; with the list closed it is 20.
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        float h = 0;
        for (uint32_t id : {uint32_t(kVnUnlockCategoryChildHeader), uint32_t(kVnUnlockCategoryChildList)})
            if (const FrameId c = vnkit::Child(m_frame, id); c && FrameIsShown(c))
                h += FrameCalcSize(c, FrameSize{q->availableWidth, 0}).h;
        *q->answer = FrameSize{q->availableWidth, h};
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        // Vertical positions count up from the bottom edge. In a client height of 110 a header of
        // 20 leaves top at 90, and the list fills 0 to 90; the clamp below keeps its height from
        // going negative when the header needs more than there is.
        const float top = vnkit::StackDown(m_frame, kVnUnlockCategoryChildHeader, rec->clientWidth, rec->clientHeight);
        if (const FrameId list = vnkit::Child(m_frame, kVnUnlockCategoryChildList))
            FrameSetRect(list, FramePoint{0, 0}, FrameSize{rec->clientWidth, std::max(0.0f, top)});
    }

    // Carries out the messages that VnUnlockCategoryProc hands over. The result is 0 whether or
    // not anything changed, so a caller cannot tell an added item from a skipped one.
    intptr_t Control(uint32_t code, intptr_t wparam, intptr_t lparam) {
        const FrameId list = vnkit::Child(m_frame, kVnUnlockCategoryChildList);
        if (!list) return 0;
        if (code == kVnUnlockCategoryMsgAdd) {
            const uint32_t item = uint32_t(wparam);
            // Item ids double as child ids in the inner list, which is how a duplicate is noticed.
            // Id 0 means no item and is skipped too.
            if (!item || FrameGetChild(list, item)) return 0;
            // The new entry receives the address of this local, which is valid only until the
            // block ends.
            const uint32_t arg = item;
            CtlFrameListAddFrame(list, 0, item, &VnUnlockItemProc, reinterpret_cast<intptr_t>(&arg));
            FrameInvalidateSize(m_frame);
        } else if (code == 70) {
            FrameSend(list, 86, 0, 0); // another category became current
        } else if (code == kVnUnlockCategoryMsgReplace) {
            Replace(uint32_t(wparam), uint32_t(lparam));
        }
        return 0;
    }

    // Puts the new item in the old one's place and keeps the selection. With rows 10, 20, 30,
    // replacing 20 by 25 gives 10, 20, 25, 30 after the move and 10, 25, 30 at the end.
    void Replace(uint32_t old, uint32_t item) {
        const FrameId list = vnkit::Child(m_frame, kVnUnlockCategoryChildList);
        // The new item must not be listed yet, which also stops a replacement of an item by
        // itself. Continuing in that case would end by removing the very row that should stay.
        if (!list || !old || !item || !FrameGetChild(list, old) || FrameGetChild(list, item)) return;
        // The selection is read before the rows change, since the old row cannot be asked about
        // once it is gone.
        CtlFrameListSelection s{};
        CtlFrameListGetSelection(list, &s);
        const uint32_t arg = item;
        CtlFrameListAddFrame(list, 0, item, &VnUnlockItemProc, reinterpret_cast<intptr_t>(&arg));
        // The move names the old row as its anchor, so the old row may be removed only after it.
        const CtlFrameListMove move{item, kCtlFrameListMoveAfter, old};
        FrameSend(list, 79, reinterpret_cast<intptr_t>(&move), 0);
        FrameSend(list, 72, intptr_t(old), 0);
        if (s.selected && s.childId == old) FrameSend(list, 88, intptr_t(item), 0);
    }
};

// ---- Page -----------------------------------------------------------------------------------------

class CVnUnlockItemFrame : public CUiFrame {
public:
    // Builds the child controls first and settles their state last, because Reset and the kind
    // button message work on frames that must already exist. A missing record is accepted; one
    // that is given must be of this page's kind.
    void OnCreate(intptr_t argument) override {
        const auto* record = argument ? *reinterpret_cast<const VnPageRecord* const*>(argument) : nullptr;
        ED_ASSERT(!record || record->kind == kVnPageUnlockItem, kSource, 10);
        // The summary sits on a plate with its border art.
        if (const FrameId summary = FrameCreate(m_frame, 0x1100, kVnUnlockItemChildSummary, &VnAccountFeaturesSummaryProc, 0, nullptr))
            FramePushProc(summary, &UiPanelSkinProc, kUiPanelPlate);
        vnkit::Button(m_frame, kVnUnlockItemChildUnlock, 0x20100, kTextUnlock);
        vnkit::Button(m_frame, kVnUnlockItemChildExit, 0x20100, kTextExit);
        // The detail view runs the same entry code as the list rows. It starts without an item and
        // gets one from Show.
        FrameCreate(m_frame, 0x1100, kVnUnlockItemChildDetail, &VnUnlockItemProc, 0, nullptr);
        // The scrolling view wraps a selection list as its content. The category rows live in that
        // inner list, so code that needs them goes through Categories and not through the view
        // itself.
        const CtlFrameDef content{0x18000, &CtlFrameListSelProc, 0};
        FrameCreate(m_frame, 0x20100, kVnUnlockItemChildList, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
        FrameCreate(m_frame, 0x2100, kVnUnlockItemChildBalance, &VnRewardPointsProc, 0, nullptr);
        FrameCreate(m_frame, 0x1100, kVnUnlockItemChildCost, &VnRewardPointsProc, 0, nullptr);
        vnkit::TextMl(m_frame, kVnUnlockItemChildHelp, 0x100, TextEncode(kTextHelp));
        for (uint32_t b = 0; b < kVnUnlockItemKindButtons; ++b) {
            // The last button takes the extra style bit 0x80000. Deriving it from the count keeps
            // it on the last button if the table grows.
            const uint32_t style = b == kVnUnlockItemKindButtons - 1 ? 0xC0000 : 0x40000;
            // The kind is stored in the button, and OnChildNotify reads it back from there when
            // the button reports a change.
            if (const FrameId button = FrameCreate(m_frame, style, kVnUnlockItemChildKindFirst + b, &VnUnlockKindButtonProc, 0, nullptr))
                FrameSend(button, kVnUnlockKindMsgSet, intptr_t(kButtonKinds[b]), 0);
        }
        // The first button holds kind 0 and is the one that starts switched on.
        if (const FrameId first = vnkit::Child(m_frame, kVnUnlockItemChildKindFirst)) FrameSend(first, 71, 1, 0);
        Reset();
        // These codes also have to appear in VnUnlockItemPageProc, which forwards them, and in the
        // switch of OnNotice. A code missing from one of the three places never gets handled.
        for (uint32_t code : {kMsgFeatureChanged, uint32_t(kUiCharPoints), uint32_t(kUiCharDialogPair), uint32_t(kUiCharVendorList),
                              uint32_t(kUiCharVendorValue)})
            FrameSubscribe(m_frame, code);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        const uint32_t id = n->childId;
        if (id == kVnUnlockItemChildExit && n->code == 6) {
            FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
        } else if (id == kVnUnlockItemChildUnlock && n->code == 6) {
            Unlock();
        } else if (id == kVnUnlockItemChildList && n->code == 6) {
            const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
            // The row codes are the ones CVnUnlockCategoryFrame sends: 8 for a double click, 9 for
            // a lost selection and 10 with the item id in a. Double clicking goes through the same
            // checks in Unlock as the button, so it does nothing while the button is disabled.
            if (!row) return;
            if (row->code == 8) Unlock();
            else if (row->code == 9) Reset();
            else if (row->code == 10) Show(uint32_t(row->a));
            else return;
        } else if (id >= kVnUnlockItemChildKindFirst && id < kVnUnlockItemChildKindFirst + kVnUnlockItemKindButtons &&
                   (n->code == 7 || n->code == 6)) {
            // Kind 0 stands if the button does not write an answer.
            uint32_t kind = 0;
            FrameSend(n->sender, kVnUnlockKindMsgGet, reinterpret_cast<intptr_t>(&kind), 0);
            Choose(kind);
        } else {
            return;
        }
        n->result = 1;
    }

    // Works inward from both edges: help and kind buttons lower top, while the bottom buttons,
    // cost, balance, summary and detail raise bottom. The list takes whatever remains between the
    // two.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, h = rec->clientHeight;
        float top = vnkit::StackDown(m_frame, kVnUnlockItemChildHelp, w, h);
        top = vnkit::ButtonRowDown(m_frame, kVnUnlockItemChildKindFirst, kVnUnlockItemKindButtons, top);
        float bottom = vnkit::BottomButtons(m_frame, w, kButtonMax, {kVnUnlockItemChildExit, kVnUnlockItemChildUnlock});
        bottom = vnkit::StackUp(m_frame, {kVnUnlockItemChildCost, kVnUnlockItemChildBalance}, w, bottom);
        // The summary goes first when room is short, the detail next.
        for (uint32_t id : {uint32_t(kVnUnlockItemChildSummary), uint32_t(kVnUnlockItemChildDetail)}) {
            const FrameId f = vnkit::Child(m_frame, id);
            if (!f) continue;
            // Reset has hidden the detail view when no item is selected; going on would show it
            // again empty.
            if (id == kVnUnlockItemChildDetail && !m_item) continue;
            // The test looks at the gap still open, not at the frame's own height. With top 200,
            // bottom 60 and a summary of 100, the gap of 140 admits the summary and bottom becomes
            // 160; the detail then finds a gap of 40 and is hidden.
            const bool fits = top - bottom >= kSummaryMinHeight;
            FrameShow(f, fits ? 1 : 0);
            if (!fits) continue;
            const FrameSize s = FrameCalcSize(f, FrameSize{w, 0});
            FrameSetRect(f, FramePoint{0, bottom}, FrameSize{w, s.h});
            bottom += s.h;
        }
        if (const FrameId list = vnkit::Child(m_frame, kVnUnlockItemChildList))
            FrameSetRect(list, FramePoint{0, bottom}, FrameSize{w, std::max(0.0f, top - bottom)});
    }

    // Handles the subscribed notices. Those that name a page kind are dropped unless it is this
    // page's, since other vendor pages use the same codes.
    void OnNotice(uint32_t code, intptr_t wparam) {
        const uint32_t* w = vnkit::Words(wparam);
        switch (code) {
        case kUiCharVendorList: {
            struct Note {
                uint32_t kind, count;
                const uint32_t* items;
            };
            const auto* note = reinterpret_cast<const Note*>(wparam);
            if (!note || note->kind != kVnPageUnlockItem) return;
            const FrameId list = Categories();
            if (!list) return;
            // The old rows are cleared and the selection dropped before the new items go in, so
            // m_item cannot keep naming an item from the previous list.
            FrameSend(list, 70, 0, 0);
            Reset();
            // A null item pointer ends the loop at once, whatever the count says, and leaves an
            // empty list.
            for (uint32_t i = 0; i < note->count && note->items; ++i) Add(list, note->items[i]);
            UpdateButton();
            return;
        }
        case kUiCharVendorValue:
            // The unlock went through. Without a request of this page's own under way the notice
            // is ignored, so no sound is played for it.
            if (!w || w[0] != kVnPageUnlockItem || !m_pending) return;
            m_pending = false;
            UpdateButton();
            VnPlaySound(kSoundFile);
            return;
        case kUiCharDialogPair:
            // The unlock was refused. The button is enabled again if the item still qualifies, and
            // w[1] selects the error text.
            if (!w || w[0] != kVnPageUnlockItem || !m_pending) return;
            m_pending = false;
            UpdateButton();
            VnShowError(m_frame, kVnUnlockItemChildError, VnTransactionErrorText(kVnPageUnlockItem, w[1]));
            return;
        case kUiCharPoints:
            // A change of points can alter whether the cost is covered, and just the reward
            // counter matters for that.
            if (uint32_t(wparam) == kVnRewardCounter) UpdateButton();
            return;
        case kMsgFeatureChanged: FrameInvalidateLayout(m_frame); return;
        default: return;
        }
    }

    uint32_t Selection() const { return m_item; }

private:
    // Set once a transaction has been sent and cleared by its success or error notice. While it is
    // set, the unlock button stays disabled and Unlock returns at once, so two requests cannot
    // overlap.
    bool m_pending = false;
    // The selected item's id; 0 means nothing is selected.
    uint32_t m_item = 0;

    // Gives 0 when the view does not exist; callers test for that before sending anything to the
    // list.
    FrameId Categories() const {
        const FrameId view = vnkit::Child(m_frame, kVnUnlockItemChildList);
        return view ? CtlViewGetContent(view) : 0;
    }

    // Files one item under its category and creates the category row when its first item arrives,
    // so categories without items do not appear.
    void Add(FrameId list, uint32_t item) {
        // The item must be described before its modifier and profession are read below.
        const ItemCliLook* look = item ? ItemCliFindItemInfo(item) : nullptr;
        if (!look || look->type != kVnUnlockItemType || !ItemCliIsItemDescribed(item)) {
            LogReport(2, kSource, __LINE__, "listed item %u is unknown, undescribed or no upgrade: left out", item);
            return;
        }
        const uint32_t category = VnUnlockItemCategory(item);
        FrameId row = FrameGetChild(list, category);
        if (!row) {
            // The first item of a category decides whether the row gets a header; later items join
            // the row as it stands. Items whose modifier 603 is not 0 ask for no header.
            const uint32_t header = ItemCliGetModifier603(item) == 0 ? 1 : 0;
            const uint32_t* arg = &header;
            row = CtlFrameListAddFrame(list, 0, category, &VnUnlockCategoryProc, reinterpret_cast<intptr_t>(arg));
        }
        if (row) FrameSend(row, kVnUnlockCategoryMsgAdd, intptr_t(item), 0);
    }

    // Empties the page at once and sends the request; the rows return later with the
    // kUiCharVendorList notice. Until then nothing is selected and the unlock button is off.
    void Choose(uint32_t kind) {
        if (const FrameId list = Categories()) FrameSend(list, 70, 0, 0);
        Reset();
        CharCliSendDialogValue((kind & 0xFFFFFF) | kAskKind);
    }

    // Drops the selection and returns the dependent controls to their empty state. m_pending is
    // left alone on purpose: an unlock already sent still awaits its answer, even if the player
    // moves to another kind.
    void Reset() {
        // This comes first because UpdateButton and the next layout both read m_item.
        m_item = 0;
        if (const FrameId s = vnkit::Child(m_frame, kVnUnlockItemChildSummary)) FrameSend(s, kVnUnlockMsgValue, kModeNone, 0);
        if (const FrameId c = vnkit::Child(m_frame, kVnUnlockItemChildCost)) {
            FrameSend(c, kVnUnlockMsgKind, kModeNone, 0);
            FrameShow(c, 0);
        }
        if (const FrameId d = vnkit::Child(m_frame, kVnUnlockItemChildDetail)) {
            FrameSend(d, kVnItemMsgForget, 0, 0);
            FrameShow(d, 0);
        }
        UpdateButton();
        FrameInvalidateLayout(m_frame);
    }

    // Makes an item current and passes its cost on to the controls. The cost control gets mode and
    // value before UpdateButton asks it whether the points suffice; the other order would judge
    // the new item by the old price.
    void Show(uint32_t item) {
        m_item = item;
        const uint32_t cost = ItemCliGetUnlockCost(item);
        // A cost of 0 means there is nothing left to buy, so the mode becomes kModeNone and the
        // cost line is hidden. A priced item with modifier 27 gets mode 1, one with modifier 0
        // gets mode 0.
        const uint32_t mode = cost ? VnUnlockItemMode(item) : kModeNone;
        if (const FrameId s = vnkit::Child(m_frame, kVnUnlockItemChildSummary)) FrameSend(s, kVnUnlockMsgValue, intptr_t(mode), 0);
        if (const FrameId c = vnkit::Child(m_frame, kVnUnlockItemChildCost)) {
            FrameSend(c, kVnUnlockMsgKind, intptr_t(mode), 0);
            FrameSend(c, kVnUnlockMsgValue, intptr_t(cost), 0);
            FrameShow(c, mode != kModeNone ? 1 : 0);
        }
        if (const FrameId d = vnkit::Child(m_frame, kVnUnlockItemChildDetail)) {
            FrameSend(d, kVnItemMsgSetItem, reinterpret_cast<intptr_t>(&item), 0);
            FrameShow(d, 1);
        }
        UpdateButton();
        FrameInvalidateLayout(m_frame);
    }

    // The button needs an item with a price, points that cover it and no request under way. The
    // cost control does the comparison; covered stays 0 when that control is missing, which keeps
    // the button off.
    void UpdateButton() {
        uint32_t covered = 0;
        const bool priced = m_item && ItemCliGetUnlockCost(m_item) != 0;
        if (priced)
            if (const FrameId c = vnkit::Child(m_frame, kVnUnlockItemChildCost))
                FrameSend(c, kVnUnlockMsgAffordable, reinterpret_cast<intptr_t>(&covered), 0);
        vnkit::Enable(m_frame, kVnUnlockItemChildUnlock, !m_pending && priced && covered);
    }

    void Unlock() {
        const FrameId button = vnkit::Child(m_frame, kVnUnlockItemChildUnlock);
        // The points are not compared again here: the button's enabled state, kept by
        // UpdateButton, stands for that check.
        if (m_pending || !m_item || !button || !FrameIsEnabled(button)) return;
        // One item received, of quantity 1 (no quantity list: each item counts once).
        const uint32_t item = m_item;
        // Any result but 1 counts as not sent. The error is shown straight away and m_pending
        // stays false, so the player can try again.
        if (CharCliTransact(kVnPageUnlockItem, 0, nullptr, nullptr, 0, 0, &item, nullptr, 1) != 1) {
            VnShowError(m_frame, kVnUnlockItemChildError, VnTransactionErrorText(kVnPageUnlockItem, 0));
            return;
        }
        m_pending = true;
        UpdateButton();
    }
};

} // namespace

// Kind 0 gives mode 0; the listed kinds and 35 to 41 give mode 1; others give 4, as do items that
// fail the first test. So 24 and 36 give 1 while 33 gives 4. Kinds such as 24 and 41 have a mode
// although no button asks for them.
uint32_t VnUnlockItemMode(uint32_t item) {
    const ItemCliLook* look = item ? ItemCliFindItemInfo(item) : nullptr;
    if (!look || look->type != kVnUnlockItemType || !ItemCliIsItemDescribed(item)) return kModeNone;
    const uint32_t kind = ItemCliGetModifier603(item);
    switch (kind) {
    case 0: return 0;
    case 2: case 5: case 12: case 15: case 22: case 24: case 26: case 27: case 32: return 1;
    default: return kind >= 35 && kind <= 41 ? 1 : kModeNone;
    }
}

// An undescribed item (its information sent again, its description yet to follow) has no
// modifiers or profession to read: it counts as fitting.
uint32_t VnUnlockItemCategory(uint32_t item) {
    // The description is tested first, so the modifier is not read from an item without one.
    if (!ItemCliIsItemDescribed(item) || ItemCliGetModifier603(item) != 0) return 0;
    const uint32_t profession = ItemCliGetItemProfession(item);
    // Profession 5 stays 5, while 11 and above fall back to 0, the row for any profession.
    return profession >= kProfessionNone ? 0 : profession;
}

// Each button owns two neighbouring cells, so kind 15 at position 3 gives 6. A kind without a
// button gives 0, the same cell as kind 0.
uint32_t VnUnlockKindIcon(uint32_t kind) {
    for (uint32_t b = 0; b < kVnUnlockItemKindButtons; ++b)
        if (kButtonKinds[b] == kind) return 2 * b;
    return 0;
}

// Child 10 gives kind 27. A child outside the button range gives 0, which is also the kind of the
// first button, so the result alone does not tell the two apart.
uint32_t VnUnlockItemButtonKind(uint32_t child) {
    return child >= kVnUnlockItemChildKindFirst && child < kVnUnlockItemChildKindFirst + kVnUnlockItemKindButtons
               ? kButtonKinds[child - kVnUnlockItemChildKindFirst]
               : 0;
}

// Asks the page through message 90, so callers need no access to the page class. A missing or
// invalid page reads as no selection.
uint32_t VnUnlockItemGetSelection(FrameId page) {
    return page && FrameIsValid(page) ? uint32_t(FrameSend(page, 90, 0, 0)) : 0;
}

intptr_t VnUnlockItemPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The page object can be fetched only while the instance slot is filled; messages outside that
    // time go directly to the shared handler below.
    if (msg->instance && *msg->instance) {
        auto* page = UiCtlInstanceGetHandler<CVnUnlockItemFrame>(msg);
        switch (msg->code) {
        case kMsgFeatureChanged:
        case kUiCharPoints:
        case kUiCharDialogPair:
        case kUiCharVendorList:
        case kUiCharVendorValue: page->OnNotice(msg->code, wparam); return 0;
        case 90: return intptr_t(page->Selection());
        default: break;
        }
    }
    return UiCtlInstanceProc<CVnUnlockItemFrame>(msg, wparam, lparam);
}

intptr_t VnUnlockCategoryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->instance && *msg->instance) {
        auto* category = UiCtlInstanceGetHandler<CVnUnlockCategoryFrame>(msg);
        if (msg->code == kUiCharVendorTriple) {
            // The words are page kind, old item and new item. Replacements meant for other pages
            // are dropped.
            if (const uint32_t* w = vnkit::Words(wparam); w && w[0] == kVnPageUnlockItem) category->Replace(w[1], w[2]);
            return 0;
        }
        if (msg->code == 70 || msg->code == kVnUnlockCategoryMsgAdd || msg->code == kVnUnlockCategoryMsgReplace) {
            const intptr_t r = category->Control(msg->code, wparam, lparam);
            // Message 70 continues to the shared handler after the inner list has been told; the
            // add and replace messages end here.
            if (msg->code != 70) return r;
        }
    }
    return UiCtlInstanceProc<CVnUnlockCategoryFrame>(msg, wparam, lparam);
}

intptr_t VnUnlockItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return VnItemDispatch<CVnUnlockItemEntryFrame>(msg, wparam, lparam);
}

// Wraps each name of the kind in one text and, if there are two, joins them in a second one. A
// kind without a name gives an empty string, which makes the button proc remove its tooltip.
std::wstring VnUnlockKindTip(uint32_t kind) {
    const auto one = [](uint32_t text) {
        const std::wstring name = TextEncode(text);
        return std::wstring(TextEncodeParams(kTextKindOne, uint32_t(kTextParamCoded1), name.c_str(), uint32_t(kTextParamEnd)));
    };
    const auto two = [](const std::wstring& first, const std::wstring& second) {
        return std::wstring(TextEncodeParams(kTextKindTwo, uint32_t(kTextParamCoded1), first.c_str(),
                                             uint32_t(kTextParamCoded1 + 1), second.c_str(), uint32_t(kTextParamEnd)));
    };
    // Kinds 40 and 12 use fixed names and leave before the lookup by name flags.
    if (kind == 40) return one(39906);
    if (kind == 12) return two(one(39659), one(39661));
    // The kind's two names (kind 0 names its second one first).
    uint32_t first = GmGetItemUnlockText(kind, kKindNameA), second = GmGetItemUnlockText(kind, kKindNameB);
    if (kind == 0) std::swap(first, second);
    // Either name may be absent; a single one is shown alone, without the joining text.
    if (first != kTextIdNone && second != kTextIdNone) return two(one(first), one(second));
    if (first != kTextIdNone) return one(first);
    if (second != kTextIdNone) return one(second);
    return {};
}

intptr_t VnUnlockKindButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The record is static, so the kind buttons share it, along with the image lists that start
    // out as None in it.
    static VnIconButtonArt art{152635, 24, 152636, 0, kVnUnlockKindMax, kVnUnlockKindMsgGet, kVnUnlockKindMsgSet,
                               kSource, "item kind", &VnUnlockKindIcon,
                               [](FrameId button, uint32_t kind) {
                                   const std::wstring tip = VnUnlockKindTip(kind);
                                   // A button can be given another kind later, so an empty text
                                   // has to clear the earlier tooltip. The size passed for a text
                                   // is in bytes and includes the terminator: 10 characters count
                                   // as 11 times the size of wchar_t.
                                   if (tip.empty()) FrameClearTooltip(button);
                                   else
                                       FrameSetTooltip(button, 0, &UiTipTextProc, tip.c_str(),
                                                       uint32_t((tip.size() + 1) * sizeof(wchar_t)));
                               },
                               {HFrameImageList::None, HFrameImageList::None, HFrameImageList::None}, 0};
    return VnIconButtonDispatch(art, msg, wparam, lparam);
}
