// StoreCheckout: see StoreCheckout.h.
#include "Ui/Store/StoreCheckout.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Const/ConstKey.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcOps.h"
#include "Os/OsTime.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Store/StoreMsg.h"
#include "Ui/Store/StorePageKit.h"
#include "Ui/Store/StorePrice.h"
#include "Ui/Store/StoreRequests.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreShopCart.h"
#include "Ui/Store/StoreTest.h"
#include "Ui/UiError.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Ranked from first to last place: StoreCountryOrder puts these codes ahead of all other countries
// and in this order, so moving an entry moves the country.
constexpr const wchar_t* kLeadingCodes[8] = {L"__", L"CA", L"FR", L"DE", L"IT", L"ES", L"GB", L"US"};

// Returns the place of the code in kLeadingCodes, or -1 for a null code and for one that is not
// listed. Only the first two characters take part in the comparison.
int32_t LeadingRank(const wchar_t* code) {
    for (int32_t i = 0; i < 8; ++i)
        if (code && StrCompareW(code, kLeadingCodes[i], 2) == 0) return i;
    return -1;
}


// Set through StoreCheckoutSetCartPanelProc and read once, when a checkout page is created. A page
// created while it is null has no cart child, which is why the page looks that child up before
// each use.
FrameProc g_cartPanelProc = nullptr;

// This year by the client's clock.
uint32_t ThisYear() {
    OsDate today{};
    OsTimeToDate(&today, TimeGetFileTime());
    return today.year;
}

// Adds the years first to last, both included. The year itself is the item data, so ItemValue gets
// it back without parsing the text.
void AddYears(FrameId list, uint32_t first, uint32_t last) {
    wchar_t number[16];
    for (uint32_t y = first; y <= last; ++y) {
        StrPrintfW(number, 16, L"%u", y);
        CtlDropListAddItem(list, TextEncodeParams(8, uint32_t(kTextParamStr1), number, uint32_t(kTextParamEnd)), y);
    }
}

// The panel reads a month as list position plus one, not from the item data, so the items have to
// stay in calendar order with January at position 0.
void AddMonths(FrameId list) {
    for (uint32_t m = 1; m <= 12; ++m) CtlDropListAddItem(list, ConstTimeMonthText(m, false), m);
}

// Message 81 selects the item at the index in wparam, here 0; a missing child is ignored.
void SelectFirst(FrameId parent, uint32_t childId) {
    if (const FrameId list = FrameGetChild(parent, childId)) FrameSend(list, 81, 0, 0);
}

// Returns the item data of the selected item, or 0 when the list is missing or nothing is
// selected. The year lists start at 2000 or later, so 0 cannot be mistaken for a listed year.
uint32_t ItemValue(FrameId parent, uint32_t childId) {
    const FrameId list = FrameGetChild(parent, childId);
    const int32_t sel = list ? CtlDropListGetSel(list) : -1;
    return sel < 0 ? 0 : CtlDropListGetItemData(list, sel);
}

// ---- Payment panel ---------------------------------------------------------------------------

enum : uint32_t {
    // The numbering carries meaning. ClearSecrets walks kPayCard to kPayIssue, OnChildNotify tests
    // kPayName to kPayIssue and kPayExpiryMonth to kPayStartYear as ranges, and OnSizeQuery walks
    // from 0 to kPayKinds. A new child has to keep these ranges whole, and a new secret edit
    // belongs between 1 and 6.
    kPayName = 0, kPayCard = 1, kPaySecurity = 2, kPayBank1 = 3, kPayBank2 = 4, kPayBank3 = 5, kPayIssue = 6,
    kPayHeading = 7, kPayExpiryText = 8, kPayLine9 = 9, kPayStartText = 10, kPayExpiryMonth = 11,
    kPayExpiryYear = 12, kPayStartMonth = 13, kPayStartYear = 14, kPayStartBox = 15, kPayImage = 16,
    kPayStartImage = 17, kPayKinds = 18,
};
// Sent by the checkout page and answered in StorePaymentPanelProc. Fill carries a StoreOrderForm
// in lparam, kinds a StoreCartQuote.
enum : uint32_t { kPanelReset = 70, kPanelFill = 71, kPanelKinds = 72, kPanelWipe = 73 };

// Bounds m_slots; FillKinds leaves out the kinds of a quote that no longer fit.
constexpr uint32_t kSlotCount = 14;
constexpr TextId kKindTextFirst = 34854; // kinds 1 to 13
constexpr TextId kKindValueText = 34866;

// One offered payment kind. The items of the kinds list carry the index of their slot as item
// data, not the kind. A value of -1 means that the kind came without one.
struct PaySlot {
    uint32_t kind;
    int32_t value;
};

// The payment half of the checkout page. A quote fills the kinds list, the selected kind decides
// which groups of fields show, and each change of input ends in Check, which tells the page by
// notice 6 whether the input is complete. Fill then copies the input into the order form. The card
// and bank edits are cleared on wipe, on reset and when the panel goes away.
class CStorePaymentPanel : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId self = m_frame;
        StoreKitDropList(self, kPayKinds, 0x1302);
        static constexpr StoreKitEditRow kEdits[] = {
            {kPayName, 0, 0x20000, 34879, 64},   {kPayCard, 0, 0x800000, 34882, 19}, {kPaySecurity, 0, 0x800000, 34884, 4},
            {kPayBank1, 0, 0, 43664, 64},        {kPayBank2, 0, 0, 43663, 64},       {kPayBank3, 0, 0x800000, 43662, 8},
            {kPayIssue, 0, 0x800000, 43665, 32},
        };
        StoreKitEdits(self, kEdits, 7);
        if (const FrameId heading = StoreKitText(self, kPayHeading, 0, 40462)) FrameSetTextStyle(heading, 7);
        StoreKitText(self, kPayExpiryText, 0, 34886);
        StoreKitText(self, kPayLine9, 0, 1);
        StoreKitText(self, kPayStartText, 0, 43666);
        const uint32_t year = ThisYear();
        AddMonths(StoreKitDropList(self, kPayExpiryMonth, 0x1300));
        // The year ranges are fixed when the panel is created. With 2024 as this year the expiry
        // list runs from 2024 to 2044, 21 items, and the start list below from 2000 to 2024.
        AddYears(StoreKitDropList(self, kPayExpiryYear, 0x1300), year, year + 20);
        AddMonths(StoreKitDropList(self, kPayStartMonth, 0x1301));
        AddYears(StoreKitDropList(self, kPayStartYear, 0x1301), 2000, year);
        FrameCreate(self, 0x8301, kPayStartBox, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(44249)), nullptr);
        StoreKitImage(self, kPayImage, 200550, 64, 32);
        StoreKitImage(self, kPayStartImage, 296977, 64, 32);
        // Comes last because it selects items in the date lists and shows or hides children, all
        // of which have to exist by then.
        Reset();
    }
    // Calls ClearSecrets rather than Wipe, because Wipe would also send the parent a completeness
    // notice while the panel is being destroyed.
    void OnDestroy() override { ClearSecrets(); }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kPayKinds && n->code == 6) {
            ApplyKind(KindOfSelection());
            return;
        }
        // Code 7 switches the two start date lists off and code 8 switches them on. With the box
        // checked, kind 8 needs no start date and Fill sends month and year as 0.
        if (n->childId == kPayStartBox && (n->code == 7 || n->code == 8)) {
            const uint32_t on = n->code == 8 ? 1 : 0;
            for (uint32_t id : {kPayStartMonth, kPayStartYear})
                if (const FrameId list = FrameGetChild(m_frame, id)) FrameEnable(list, on);
            Check();
            return;
        }
        // The seven edits and the four date lists change completeness only, not which fields show,
        // so Check is enough and no new layout is asked for.
        if (n->code == 6 && (n->childId <= kPayIssue || (n->childId >= kPayExpiryMonth && n->childId <= kPayStartYear)))
            Check();
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float h = StoreKitHalfFont(m_frame);
        StoreKitStack s{m_frame, h, std::max(0.0f, rec->clientWidth - 2 * h), rec->clientHeight - h, h};
        // The order of the ids is the order on screen and differs from their numbering. Children
        // are stacked from clientHeight - h towards 0, so an id named earlier gets the larger y.
        for (uint32_t id : {kPayHeading, kPayKinds, kPayName, kPayCard, kPaySecurity, kPayBank1, kPayBank2, kPayBank3,
                            kPayExpiryText})
            s.Place(id);
        const uint32_t expiry[2] = {kPayExpiryMonth, kPayExpiryYear};
        s.Row(expiry, 2);
        for (uint32_t id : {kPayIssue, kPayStartText, kPayStartBox, kPayStartImage}) s.Place(id);
        const uint32_t start[2] = {kPayStartMonth, kPayStartYear};
        s.Row(start, 2);
        s.Place(kPayLine9);
        s.Place(kPayImage);
    }
    // Has to agree with OnLayout: two half-font margins plus, for each shown child, its height and
    // a half-font gap. With a half font of 8 and two shown children of height 20 the answer is 16
    // + 28 + 28 = 72.
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        float height = StoreKitHalfFont(m_frame) * 2;
        for (uint32_t id = 0; id <= kPayKinds; ++id) {
            // The year lists share a row with their month lists, whose height is already counted.
            if (id == kPayExpiryYear || id == kPayStartYear) continue;
            const FrameId child = FrameGetChild(m_frame, id);
            if (child && FrameIsShown(child))
                height += FrameCalcSize(child, FrameSize{q->availableWidth, 0}).h + StoreKitHalfFont(m_frame);
        }
        *q->answer = FrameSize{q->availableWidth, height};
    }

    // Brings the panel back to its state before a quote: no kinds, no secrets, first dates
    // selected. FillKinds fills only an empty list, so the kinds come back with the next quote
    // that arrives.
    void Reset() {
        if (const FrameId list = FrameGetChild(m_frame, kPayKinds)) FrameSend(list, 72, 0, 0);
        const bool hideLine9 = m_slots[0].kind == 13;
        m_count = 0;
        // The list and m_count are reset before this, so the check inside finds kind 0 and reports
        // the payment as incomplete.
        Wipe();
        for (uint32_t id : {kPayExpiryMonth, kPayExpiryYear, kPayStartMonth, kPayStartYear}) SelectFirst(m_frame, id);
        ShowGroups(kStorePayCard | kStorePayExpiry | (hideLine9 ? 0u : uint32_t(kStorePayLine9)));
    }
    // Clears the secret edits (1 to 6); the name on the card stays. Setting a text raises no
    // change notice, so the completeness is checked here.
    void Wipe() {
        ClearSecrets();
        Check();
    }
    void ClearSecrets() {
        for (uint32_t id = kPayCard; id <= kPayIssue; ++id) StoreKitClearEdit(m_frame, id);
    }
    // Fills the kinds list from a quote, but leaves a list that already has items alone. A new
    // quote after a change in the cart therefore keeps the kind the buyer has chosen.
    void FillKinds(const StoreCartQuote& quote) {
        const FrameId list = FrameGetChild(m_frame, kPayKinds);
        if (!list || CtlDropListGetCount(list) != 0) return;
        m_count = 0;
        int32_t chosen = -1;
        // kindCount comes from the received record, so the array size bounds the loop as well.
        for (uint32_t i = 0; i < quote.kindCount && i < kStoreQuoteKindMax; ++i) {
            const uint32_t kind = quote.kinds[i];
            // Left-out kinds take no slot, so the slot number can fall behind i: kinds 1, 3, 4
            // give slot 0 with kind 1 and slot 1 with kind 4.
            if (kind == 0 || kind == 3 || kind == 5 || m_count >= kSlotCount) continue;
            const int32_t value = quote.values[i];
            m_slots[m_count] = PaySlot{kind, value};
            // Kind 4 gets text 34854 + 4 - 1 = 34857. The texts run only to kind 13; a higher kind
            // is still listed, with the none text.
            const CodedString kindText = kind <= 13 ? TextEncode(kKindTextFirst + kind - 1) : TextEncode(kTextIdNone);
            if (value == -1) {
                CtlDropListAddItem(list, kindText, m_count);
            } else {
                // A std::wstring cannot be built from a null pointer, so a missing kind text
                // becomes an empty string.
                const std::wstring nested = kindText ? kindText : L"";
                CtlDropListAddItem(list,
                                   TextEncodeParams(kKindValueText, uint32_t(kTextParamCoded1), nested.c_str(),
                                                    uint32_t(kTextParamEnd)),
                                   m_count);
                // A kind that has a value is preselected. If several have one, the last wins; if
                // none has, chosen stays -1 and the first item is selected.
                chosen = int32_t(m_count);
            }
            ++m_count;
        }
        FrameSend(list, 81, chosen >= 0 ? chosen : 0, 0);
        FrameEnable(list, 1);
        // Applied directly, so that the shown fields match the new selection whether or not
        // message 81 raises a change notice.
        ApplyKind(KindOfSelection());
    }
    // Copies the input into the form without judging it; the page's ready mask tells beforehand
    // whether it is complete. Fields that the kind does not use, such as the expiry for kind 12,
    // are left as the caller had them.
    void Fill(StoreOrderForm* form) {
        const uint32_t kind = KindOfSelection();
        form->paymentKind = kind;
        StoreKitReadEdit(m_frame, kPayCard, 64, form->cardNumber);
        StoreKitReadEdit(m_frame, kPaySecurity, 6, form->securityCode);
        if (kind != 12) {
            // March 2027 becomes 03/2027: the month is list position 2 plus 1, the year is the
            // item data. These seven characters and the terminator exactly fill the
            // eight-character expiry field in StoreOrderSend.
            StrPrintfW(form->expiry, 64, L"%02u/%u", ItemIndex(kPayExpiryMonth) + 1, ItemValue(m_frame, kPayExpiryYear));
        }
        StoreKitReadEdit(m_frame, kPayName, 64, form->nameOnCard);
        // The same two kinds for which StorePaymentKindFields shows the issue number and the start
        // date.
        if (kind == 8 || kind == 9) {
            wchar_t issue[33];
            StoreKitReadEdit(m_frame, kPayIssue, 33, issue);
            // Text that does not begin with a number gives 0, and leading zeros are lost.
            form->issueNumber = uint32_t(std::wcstoul(issue, nullptr, 10));
            // The local copy would otherwise stay behind on the stack after the return.
            MemWipe(issue, sizeof issue);
            if (kind == 8 && StartBoxChecked()) {
                form->startMonth = 0;
                form->startYear = 0;
            } else {
                form->startMonth = ItemIndex(kPayStartMonth) + 1;
                // The start year goes out with two digits, 2019 as 19, while the expiry text above
                // keeps all four.
                form->startYear = ItemValue(m_frame, kPayStartYear) % 100;
            }
        }
        if (kind == 12) {
            StoreKitReadEdit(m_frame, kPayBank1, 64, form->bank1);
            StoreKitReadEdit(m_frame, kPayBank2, 64, form->bank2);
            StoreKitReadEdit(m_frame, kPayBank3, 10, form->bank3);
        }
    }

private:
    // Answers 0 when nothing is selected, so callers that add 1 get January in that case.
    uint32_t ItemIndex(uint32_t id) const {
        const int32_t sel = StoreKitSelection(m_frame, id);
        return sel < 0 ? 0 : uint32_t(sel);
    }
    bool StartBoxChecked() const { return StoreKitChecked(m_frame, kPayStartBox) != 0; }
    // Goes from the selected item through its slot to the kind. The answer 0 means no kind, which
    // StorePaymentComplete treats as incomplete.
    uint32_t KindOfSelection() const {
        const int32_t sel = StoreKitSelection(m_frame, kPayKinds);
        if (sel < 0) return 0;
        const uint32_t slot = CtlDropListGetItemData(FrameGetChild(m_frame, kPayKinds), sel);
        // Catches an item whose slot is no longer filled, for example if m_count were reset
        // without emptying the list. It is logged and counts as no selection.
        if (slot >= m_count || slot >= kSlotCount) {
            LogPrintfA(LogProblem, "Store payment slot %u of %u", slot, m_count);
            return 0;
        }
        return m_slots[slot].kind;
    }
    int32_t ValueOfSelection() const {
        const int32_t sel = StoreKitSelection(m_frame, kPayKinds);
        // Without a selection the slot becomes kSlotCount. m_count never exceeds that, so the test
        // below fails and -1 is returned.
        const uint32_t slot = sel < 0 ? kSlotCount : CtlDropListGetItemData(FrameGetChild(m_frame, kPayKinds), sel);
        return slot < m_count ? m_slots[slot].value : -1;
    }
    // Takes a set of kStorePay bits and shows or hides every group, so nothing of the previous
    // kind stays visible. Hidden edits keep their text.
    void ShowGroups(uint32_t fields) {
        for (uint32_t id : {kPayName, kPayCard, kPaySecurity}) StoreKitShow(m_frame, id, fields & kStorePayCard);
        for (uint32_t id : {kPayBank1, kPayBank2, kPayBank3}) StoreKitShow(m_frame, id, fields & kStorePayBank);
        for (uint32_t id : {kPayExpiryMonth, kPayExpiryYear, kPayExpiryText})
            StoreKitShow(m_frame, id, fields & kStorePayExpiry);
        for (uint32_t id : {kPayIssue, kPayStartText, kPayStartMonth, kPayStartYear})
            StoreKitShow(m_frame, id, fields & kStorePayStart);
        StoreKitShow(m_frame, kPayStartBox, fields & kStorePayStartBox);
        StoreKitShow(m_frame, kPayStartImage, fields & kStorePayStartBox);
        StoreKitShow(m_frame, kPayLine9, fields & kStorePayLine9);
        // OnSizeQuery counts shown children only, so a change of groups can change the height of
        // the panel.
        FrameInvalidateLayout(m_frame);
    }
    void ApplyKind(uint32_t kind) {
        if (kind == 13) {
            wchar_t number[8];
            StrPrintfW(number, 8, L"%d", std::clamp(ValueOfSelection(), -99, 999));
            if (const FrameId line = FrameGetChild(m_frame, kPayLine9))
                CtlTextSetText(line, TextEncodeParams(36099, uint32_t(kTextParamStr1), number, uint32_t(kTextParamEnd)));
        }
        ShowGroups(StorePaymentKindFields(kind));
        if (const FrameId focus = FrameGetChild(m_frame, kind == 13 ? kPayName : kPayCard)) FrameSetFocus(focus);
        Check();
    }
    // Gathers the input, lets StorePaymentComplete judge it and sends the result as notice 6. The
    // notice goes out even when the result has not changed, because the page also takes it as a
    // sign of activity and restarts its idle timer.
    void Check() {
        StorePaymentInput in{};
        in.kind = KindOfSelection();
        in.name = StoreKitHasText(m_frame, kPayName);
        in.card = StoreKitHasText(m_frame, kPayCard);
        const FrameId security = FrameGetChild(m_frame, kPaySecurity);
        in.securityLength = security ? CtlEditGetTextLength(security) : 0;
        in.startBox = StartBoxChecked();
        in.startMonth = ItemIndex(kPayStartMonth) + 1;
        // Both years are the full four-digit item data here, so they can be compared with each
        // other. Only Fill shortens the start year.
        in.startYear = ItemValue(m_frame, kPayStartYear);
        in.expiryMonth = ItemIndex(kPayExpiryMonth) + 1;
        in.expiryYear = ItemValue(m_frame, kPayExpiryYear);
        in.bank1 = StoreKitHasText(m_frame, kPayBank1);
        in.bank2 = StoreKitHasText(m_frame, kPayBank2);
        in.bank3 = StoreKitHasText(m_frame, kPayBank3);
        FrameNotify(m_frame, 6, StorePaymentComplete(in) ? 1 : 0, 0);
    }

    PaySlot m_slots[kSlotCount] = {};
    uint32_t m_count = 0;
};

// Answers the panel's control messages and hands everything else to the common control code. Fill
// and kinds with a null lparam do nothing and still answer 0.
intptr_t StorePaymentPanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0) {
        switch (msg->code) {
        case kPanelReset: UiCtlInstanceGetHandler<CStorePaymentPanel>(msg)->Reset(); return 0;
        case kPanelFill:
            if (auto* form = reinterpret_cast<StoreOrderForm*>(lparam))
                UiCtlInstanceGetHandler<CStorePaymentPanel>(msg)->Fill(form);
            return 0;
        case kPanelKinds:
            if (const auto* quote = reinterpret_cast<const StoreCartQuote*>(lparam))
                UiCtlInstanceGetHandler<CStorePaymentPanel>(msg)->FillKinds(*quote);
            return 0;
        case kPanelWipe: UiCtlInstanceGetHandler<CStorePaymentPanel>(msg)->Wipe(); return 0;
        default: break;
        }
    }
    return UiCtlInstanceProc<CStorePaymentPanel>(msg, wparam, lparam);
}

// ---- Address panel ---------------------------------------------------------------------------

enum : uint32_t {
    // The edits come first, so a test against kAdrPostal catches all of them, and kAdrState is the
    // last id, which ends the loop in OnSizeQuery.
    kAdrLine1 = 0, kAdrLine2 = 1, kAdrCity = 2, kAdrStateText = 3, kAdrCountryText = 4, kAdrPostal = 5,
    kAdrHeading = 6, kAdrCountryLabel = 7, kAdrStateLabel = 8, kAdrCountry = 9, kAdrState = 10,
};

// The address half of the checkout page. The country and state selections in m_address decide
// which of the extra fields show (Rules), and the shown fields in turn decide what is required
// (Check). As in the payment panel, the result goes to the page as notice 6.
class CStoreAddressPanel : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId self = m_frame;
        static constexpr StoreKitEditRow kEdits[] = {
            {kAdrLine1, 0, 0x20000, 34872, 32},     {kAdrLine2, 0, 0x20000, 1, 32},
            {kAdrCity, 0, 0x20000, 36095, 28},      {kAdrStateText, 0, 0x20000, 40399, 28},
            {kAdrCountryText, 0, 0x20000, 40399, 28}, {kAdrPostal, 0, 0, 34887, 12},
        };
        StoreKitEdits(self, kEdits, 6);
        if (const FrameId heading = StoreKitText(self, kAdrHeading, 0, 40461)) FrameSetTextStyle(heading, 7);
        StoreKitText(self, kAdrCountryLabel, 0, 36097);
        StoreKitText(self, kAdrStateLabel, 0, 36096);
        StoreKitAddressLists(self, kAdrCountry, 0x1300, kAdrState, 0x1301);
        for (uint32_t id : {kAdrStateText, kAdrCountryText, kAdrStateLabel}) StoreKitShow(self, id, false);
        // The member starts with frame 0, since the panel's frame is not known before creation; it
        // is bound to the real frame here. Remember then takes in the selection that Rules relies
        // on.
        m_address = StoreKitAddress{self, kAdrCountry, kAdrState};
        m_address.Remember();
        FrameSubscribe(self, kFrameMsgLanguage);
        Rules();
    }
    void OnEnable(intptr_t) override { Rules(); }
    void OnLanguage(intptr_t) override {
        m_address.Relanguage();
        Rules();
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n || n->code != 6) return;
        if (n->childId == kAdrCountry || n->childId == kAdrState) {
            m_address.Remember();
            // A new country or state can show or hide fields, so the full Rules runs; the plain
            // edits below need only Check.
            Rules();
        } else if (n->childId <= kAdrPostal) {
            Check();
        }
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float h = StoreKitHalfFont(m_frame);
        StoreKitStack s{m_frame, h, std::max(0.0f, rec->clientWidth - 2 * h), rec->clientHeight - h, h};
        // Each free-text edit follows the list it belongs to. Hidden ones are named as well, since
        // Rules can show them at any time.
        for (uint32_t id : {kAdrHeading, kAdrLine1, kAdrLine2, kAdrCity, kAdrCountryLabel, kAdrCountry,
                            kAdrCountryText, kAdrStateLabel, kAdrState, kAdrStateText, kAdrPostal})
            s.Place(id);
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        float height = StoreKitHalfFont(m_frame) * 2;
        for (uint32_t id = 0; id <= kAdrState; ++id) {
            const FrameId child = FrameGetChild(m_frame, id);
            if (child && FrameIsShown(child))
                height += FrameCalcSize(child, FrameSize{q->availableWidth, 0}).h + StoreKitHalfFont(m_frame);
        }
        *q->answer = FrameSize{q->availableWidth, height};
    }

    // Writes the address into the form. The optional second line shares the form's address field
    // with the first, separated by a line break.
    void Fill(StoreOrderForm* form) {
        wchar_t second[33];
        StoreKitReadEdit(m_frame, kAdrLine1, 64, form->address);
        StoreKitReadEdit(m_frame, kAdrLine2, 33, second);
        if (second[0]) {
            const uint32_t used = StrLenW(form->address);
            // Needs room for the line break and the terminator. With a first line of 10 characters
            // the break goes to index 10 and the second line to index 11, with 64 - 10 - 1 = 53
            // characters of space left.
            if (used + 1 < 64) {
                form->address[used] = L'\n';
                StrCopyW(form->address + used + 1, second, 64 - used - 1);
            }
        }
        StoreKitReadEdit(m_frame, kAdrCity, 28, form->city);
        StrCopyW(form->countryCode, m_address.country, 3);
        // Text typed for an earlier choice stays in the hidden edit, so the form takes it only
        // while the edit shows and gets an empty text otherwise. The state text below works the
        // same way.
        if (StoreKitShown(m_frame, kAdrCountryText)) StoreKitReadEdit(m_frame, kAdrCountryText, 28, form->countryText);
        else form->countryText[0] = 0;
        StrCopyW(form->stateCode, m_address.SentState(), 3);
        if (StoreKitShown(m_frame, kAdrStateText)) StoreKitReadEdit(m_frame, kAdrStateText, 28, form->stateText);
        else form->stateText[0] = 0;
        StoreKitReadEdit(m_frame, kAdrPostal, 12, form->postalCode);
    }

private:
    // Shows the state list for US only, and the free-text edits when the code Ot is selected: for
    // the country directly, for the state only under US.
    void Rules() {
        const bool us = m_address.CountryIs(L"US");
        StoreKitShow(m_frame, kAdrCountryText, m_address.CountryIs(L"Ot"));
        StoreKitShow(m_frame, kAdrState, us);
        StoreKitShow(m_frame, kAdrStateLabel, us);
        StoreKitShow(m_frame, kAdrStateText, us && m_address.StateIs(L"Ot"));
        FrameInvalidateLayout(m_frame);
        // Has to follow the show calls, because Check looks at which edits are visible.
        Check();
    }
    void Check() {
        bool ok = StoreKitHasText(m_frame, kAdrLine1) && StoreKitHasText(m_frame, kAdrCity) &&
                  StoreKitHasText(m_frame, kAdrPostal);
        // The state text is required only while it shows; otherwise its content plays no part.
        ok = ok && (!StoreKitShown(m_frame, kAdrStateText) || StoreKitHasText(m_frame, kAdrStateText));
        const bool freeCountry = StoreKitShown(m_frame, kAdrCountryText);
        ok = ok && ((freeCountry && StoreKitHasText(m_frame, kAdrCountryText)) || !m_address.CountryIs(L"__"));
        FrameNotify(m_frame, 6, ok ? 1 : 0, 0);
    }

    StoreKitAddress m_address{0, kAdrCountry, kAdrState};
};

// Message 70 fills the order form in lparam; it is the only message the panel answers itself.
intptr_t StoreAddressPanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0 && msg->code == 70) {
        if (auto* form = reinterpret_cast<StoreOrderForm*>(lparam))
            UiCtlInstanceGetHandler<CStoreAddressPanel>(msg)->Fill(form);
        return 0;
    }
    return UiCtlInstanceProc<CStoreAddressPanel>(msg, wparam, lparam);
}

// ---- The page ----------------------------------------------------------------------------------

enum : uint32_t { kPageCart = 0, kPagePayment = 1, kPageAddress = 2, kPageTotals = 3, kPageText = 4, kPageError = 6 };
// The quote timer delays a quote request; the idle timer wipes the payment secrets when no input
// has come for kStoreCheckoutIdleSeconds.
enum : uint32_t { kTimerQuote = 0, kTimerIdle = 1 };

// The record behind the argument of OnEvent66. size is the number of bytes at data, which the page
// copies during the call rather than keeping the pointer.
struct PostedEvent {
    uint32_t code;
    uint32_t word;
    uint32_t size;
    const void* data;
};

// The parent frame may supply a cart by writing its address through lparam. If there is no parent
// or it leaves the pointer null, the shared cart context is used, so the result is never null. The
// page does not own it.
CStoreShopCart* AskCart(FrameId page) {
    CStoreShopCart* cart = nullptr;
    if (const FrameId frame = FrameGetParent(page)) FrameSend(frame, StoreMsgGetCart, 0, reinterpret_cast<intptr_t>(&cart));
    return cart ? cart : &StoreCartContext();
}

// Holds the cart, payment, address and totals panels together. m_mask collects one ready bit each
// for quote, payment, address and quantities, and the parent learns by notice 6 whether all are
// set. A change in the cart goes through StartQuote, the quote timer and Quote to a request; the
// reply arrives in OnEvent66 and supplies the totals and the payment kinds.
class CStoreCheckoutPage : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId self = m_frame;
        if (const FrameId pay = FrameCreate(self, kStoreKitRelayout, kPagePayment, &StorePaymentPanelProc, 0, nullptr))
            FramePushProc(pay, &StorePanelFrameProc, 0);
        if (g_cartPanelProc) FrameCreate(self, 0x1300, kPageCart, g_cartPanelProc, 0, nullptr);
        if (const FrameId totals = FrameCreate(self, kStoreKitRelayout, kPageTotals, &StoreOrderTotalsProc, 0, nullptr))
            FramePushProc(totals, &StorePanelFrameProc, 0);
        if (const FrameId address = FrameCreate(self, kStoreKitRelayout, kPageAddress, &StoreAddressPanelProc, 0, nullptr))
            FramePushProc(address, &StorePanelFrameProc, 0);
        StoreKitText(self, kPageText, 0, 37711);
        FrameSubscribe(self, kFrameMsgUiNotice);
        FrameSubscribe(self, StoreMsgOrderResult);
        // Comes after the children are created, because the quote's answer is passed on to the
        // totals and payment panels. Even without a delay the request goes through the timer.
        StartQuote(0);
    }
    void OnEvent66(intptr_t argument) override {
        const auto* ev = reinterpret_cast<const PostedEvent*>(argument);
        if (!ev || ev->code != kGcEventCheckout) return;
        StoreCartQuote quote{};
        // The size is checked before the copy, so a short record is never read past its end. A
        // longer one is accepted and its tail ignored.
        if (!ev->data || ev->size < sizeof quote) {
            LogPrintfA(LogProblem, "Store quote of %u bytes", ev->size);
            QuoteFailed(quote);
            return;
        }
        std::memcpy(&quote, ev->data, sizeof quote);
        // Status 34 is not shown as an error: the quote is asked for again after one second, and
        // the page stays unready until then.
        if (quote.status == 34) {
            StartQuote(1.0f);
            return;
        }
        // A record with status 0 that does not pass StoreQuoteCheck is treated like a failure, and
        // QuoteFailed then reports it as type 1.
        if (quote.status != 0 || !StoreQuoteCheck(quote)) {
            QuoteFailed(quote);
            return;
        }
        SetBits(m_mask | kStoreCheckoutReadyQuote);
        if (const FrameId totals = FrameGetChild(m_frame, kPageTotals))
            FrameSend(totals, kStoreTotalsSet, 0, reinterpret_cast<intptr_t>(&quote));
        if (const FrameId pay = FrameGetChild(m_frame, kPagePayment))
            FrameSend(pay, kPanelKinds, 0, reinterpret_cast<intptr_t>(&quote));
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        // Notice 7 from the error dialog asks for the quote again at once, without the timer.
        if (n->childId == kPageError && n->code == 7) {
            Quote();
            return;
        }
        if (n->code != 6 || (n->childId != kPagePayment && n->childId != kPageAddress)) return;
        const uint32_t bit = n->childId == kPagePayment ? kStoreCheckoutReadyPayment : kStoreCheckoutReadyAddress;
        // Each notice 6 from the two panels restarts the idle time, so secrets are not wiped while
        // the buyer is still typing.
        FrameSetTimer(m_frame, kTimerIdle, kStoreCheckoutIdleSeconds);
        SetBits(n->wparam ? (m_mask | bit) : (m_mask & ~bit));
    }
    void OnTimer(intptr_t argument) override {
        const auto* t = reinterpret_cast<const FrameTimerRecord*>(argument);
        if (!t) return;
        if (t->id == kTimerQuote) {
            Quote();
        } else if (t->id == kTimerIdle) {
            // The secrets go first, then notice 7 tells the parent that the time has run out.
            Wipe();
            FrameNotify(m_frame, 7, 0, 0);
        }
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float font = 2 * StoreKitHalfFont(m_frame);
        // The two panels stand side by side with one font height between them. With a client width
        // of 800 and a font of 16 each is 392 wide, and the address panel starts at 408.
        const float half = std::max(0.0f, (rec->clientWidth - font) / 2);
        const FrameId pay = FrameGetChild(m_frame, kPagePayment), address = FrameGetChild(m_frame, kPageAddress);
        float h = 0;
        for (FrameId panel : {pay, address})
            if (panel) h = std::max(h, FrameCalcSize(panel, FrameSize{half, rec->clientHeight}).h);
        float top = rec->clientHeight - h;
        if (pay) FrameSetRect(pay, FramePoint{0, top}, FrameSize{half, h});
        if (address) FrameSetRect(address, FramePoint{half + font, top}, FrameSize{half, h});
        StoreKitStack s{m_frame, 0, rec->clientWidth, top - font / 2, font / 2};
        s.Place(kPageText);
        if (const FrameId totals = FrameGetChild(m_frame, kPageTotals)) {
            const FrameSize size = FrameCalcSize(totals, FrameSize{rec->clientWidth, 0});
            s.top -= size.h;
            FrameSetRect(totals, FramePoint{rec->clientWidth - size.w, s.top}, size);
            s.top -= font / 2;
        }
        // The cart takes what the others leave, from y 0 up to the stack's remaining top, and
        // never a negative height.
        if (const FrameId cart = FrameGetChild(m_frame, kPageCart))
            FrameSetRect(cart, FramePoint{0, 0}, FrameSize{rec->clientWidth, std::max(0.0f, s.top)});
    }

    // Collects the whole order: the cart lines here, the rest from the two panels. The wipe
    // afterwards makes the payment panel report itself incomplete, which clears its ready bit
    // until the secrets are typed again.
    void Fill(StoreOrderForm* form) {
        const CStoreShopCart* cart = AskCart(m_frame);
        const uint32_t count = std::min<uint32_t>(cart->lines.Count(), kStoreOrderLineMax);
        form->lineCount = count;
        for (uint32_t i = 0; i < count; ++i) {
            const StoreCartLine& line = cart->lines[i];
            // A line without an entry keeps its place with product code 0, so codes and quantities
            // stay paired by index.
            form->productCodes[i] = line.entry ? StoreEntryProductCode(line.entry->entry) : 0;
            form->quantities[i] = line.quantity;
        }
        if (const FrameId pay = FrameGetChild(m_frame, kPagePayment))
            FrameSend(pay, kPanelFill, 0, reinterpret_cast<intptr_t>(form));
        if (const FrameId address = FrameGetChild(m_frame, kPageAddress))
            FrameSend(address, 70, 0, reinterpret_cast<intptr_t>(form));
        // The order carries them now; the edits keep none of the secrets.
        Wipe();
        // The cart must not change while the order is under way; OrderResult enables the panel
        // again.
        if (const FrameId cartPanel = FrameGetChild(m_frame, kPageCart)) FrameEnable(cartPanel, 0);
        FrameSetTimer(m_frame, kTimerIdle, kStoreCheckoutIdleSeconds);
    }
    // The cart opens again whatever the result. After a failure the payment kind stays selected
    // and only the wiped edits have to be filled again; after a success the payment panel is reset
    // too.
    void OrderResult(bool success) {
        if (const FrameId cartPanel = FrameGetChild(m_frame, kPageCart)) FrameEnable(cartPanel, 1);
        if (!success) return;
        if (const FrameId pay = FrameGetChild(m_frame, kPagePayment)) FrameSend(pay, kPanelReset, 0, 0);
        // The quantities bit comes back with the next run of Quote, which looks at the cart
        // afresh.
        SetBits(m_mask & ~(kStoreCheckoutReadyPayment | kStoreCheckoutReadyQuantities));
    }
    // Clears the quote bit at once, so the page cannot count as ready with an outdated total.
    // Killing the timer first restarts the delay, and several changes within it lead to a single
    // request.
    void StartQuote(float seconds) {
        SetBits(m_mask & ~kStoreCheckoutReadyQuote);
        FrameKillTimer(m_frame, kTimerQuote);
        FrameSetTimer(m_frame, kTimerQuote, seconds);
    }
    void Wipe() {
        if (const FrameId pay = FrameGetChild(m_frame, kPagePayment)) FrameSend(pay, kPanelWipe, 0, 0);
    }
    uint32_t Mask() const { return m_mask; }

private:
    // Sends the cart for pricing. Lines with quantity 0 or without an entry are left out of the
    // request but clear the quantities bit: quantities 2, 0, 1 give a quote for two lines and a
    // page that is not ready.
    void Quote() {
        const CStoreShopCart* cart = AskCart(m_frame);
        uint32_t codes[kStoreOrderLineMax], quantities[kStoreOrderLineMax];
        uint32_t count = 0;
        bool zero = false;
        for (uint32_t i = 0; i < cart->lines.Count(); ++i) {
            const StoreCartLine& line = cart->lines[i];
            if (line.quantity == 0 || !line.entry) {
                zero = true;
                continue;
            }
            if (count >= kStoreOrderLineMax) break;
            codes[count] = StoreEntryProductCode(line.entry->entry);
            quantities[count++] = line.quantity;
        }
        SetBits(zero ? (m_mask & ~kStoreCheckoutReadyQuantities) : (m_mask | kStoreCheckoutReadyQuantities));
        if (count > 0) {
            StoreRequestCheckout(count, codes, quantities);
            return;
        }
        // With nothing to price there is no request and so no reply. The totals get a zeroed quote
        // in the cart's currency, and the quote bit is not set.
        StoreCartQuote none{};
        none.currencyType = cart->currencyType;
        if (const FrameId totals = FrameGetChild(m_frame, kPageTotals))
            FrameSend(totals, kStoreTotalsSet, 0, reinterpret_cast<intptr_t>(&none));
    }
    void QuoteFailed(const StoreCartQuote& quote) {
        UiErrorRecord record{};
        // A quote that failed without a status of its own, such as a short record, is reported as
        // type 1.
        record.type = quote.status != 0 ? quote.status : 1;
        const UiErrorEvent event{kGcEventCheckout, &record};
        // One dialog at a time: further failures while it is open are dropped. The event points to
        // a record on the stack, which is valid during this call only.
        if (!FrameGetChild(m_frame, kPageError)) UiErrorDialogCreate(m_frame, kPageError, &event);
    }
    // Every change of m_mask goes through here, so the parent hears of each one. The notice
    // carries 1 only when all bits are set, and an unchanged mask sends nothing.
    void SetBits(uint32_t mask) {
        if (mask == m_mask) return;
        m_mask = mask;
        FrameNotify(m_frame, 6, m_mask == kStoreCheckoutReadyAll ? 1 : 0, 0);
    }

    uint32_t m_mask = 0;
};

} // namespace

// Decides the field groups of a kind. Kinds 8 and 9 add issue number and start date, but only 8
// has the box that waives the date; 12 replaces the expiry with bank fields; 13 shows none. A new
// kind also needs its rule in StorePaymentComplete.
uint32_t StorePaymentKindFields(uint32_t kind) {
    switch (kind) {
    case 1: case 2: case 4: case 6: case 7: case 10: case 11:
        return kStorePayCard | kStorePayExpiry | kStorePayLine9;
    case 8: return kStorePayCard | kStorePayExpiry | kStorePayStart | kStorePayStartBox | kStorePayLine9;
    case 9: return kStorePayCard | kStorePayExpiry | kStorePayStart | kStorePayLine9;
    case 12: return kStorePayCard | kStorePayBank | kStorePayLine9;
    case 13: return 0;
    default: return kStorePayLine9;
    }
}

// A minimum, not an exact length: StorePaymentComplete accepts longer codes.
uint32_t StoreSecurityCodeLength(uint32_t kind) { return kind == 4 || kind == 5 ? 4 : 3; }

// The order of the tests matters: kind 13 needs no fields at all and has to pass before the name,
// card and security code are asked for.
bool StorePaymentComplete(const StorePaymentInput& in) {
    if (in.kind == 0) return false;
    if (in.kind == 13) return true;
    if (!in.name || !in.card || in.securityLength < StoreSecurityCodeLength(in.kind)) return false;
    if (in.kind == 8 || in.kind == 9) {
        if (in.kind == 8 && in.startBox) return true;
        // The start has to lie strictly before the expiry: 04/2020 with 05/2020 passes, 05/2020
        // with 05/2020 does not.
        return in.startYear < in.expiryYear || (in.startYear == in.expiryYear && in.startMonth < in.expiryMonth);
    }
    if (in.kind == 12) return in.bank1 && in.bank2 && in.bank3;
    return true;
}

// True when the first country belongs behind the second. A leading code goes before any other, two
// leading codes follow kLeadingCodes (FR against CA is 2 > 1, so true), and the rest go by name
// without regard to case. Equal countries give false both ways, as a sort needs.
bool StoreCountryOrder(const wchar_t* name1, const wchar_t* code1, const wchar_t* name2, const wchar_t* code2) {
    const int32_t r1 = LeadingRank(code1), r2 = LeadingRank(code2);
    if (r1 >= 0 || r2 >= 0) {
        if (r1 < 0) return true;
        if (r2 < 0) return false;
        return r1 > r2;
    }
    return StrCompareIW(name1 ? name1 : L"", name2 ? name2 : L"") > 0;
}

// Has to be called before a checkout page is created; pages that already exist do not change.
void StoreCheckoutSetCartPanelProc(FrameProc proc) { g_cartPanelProc = proc; }

uint32_t StoreCheckoutReadyMask(FrameId page) { return uint32_t(FrameSend(page, kStoreCheckoutMask, 0, 0)); }

intptr_t StoreCheckoutPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    // Names the default control code as the base that handles what this procedure does not.
    case kFrameMsgTraits: *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefControlProc; return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    default: break;
    }
    if (msg->frame != 0) {
        switch (msg->code) {
        case kStoreCheckoutFill:
            if (auto* form = reinterpret_cast<StoreOrderForm*>(lparam))
                UiCtlInstanceGetHandler<CStoreCheckoutPage>(msg)->Fill(form);
            return 0;
        // The one-second delay lets a run of cart changes end in one quote.
        case kStoreCheckoutQuote: UiCtlInstanceGetHandler<CStoreCheckoutPage>(msg)->StartQuote(1.0f); return 0;
        case kStoreCheckoutWipe: UiCtlInstanceGetHandler<CStoreCheckoutPage>(msg)->Wipe(); return 0;
        case kStoreCheckoutMask: return intptr_t(UiCtlInstanceGetHandler<CStoreCheckoutPage>(msg)->Mask());
        // Leaves the switch instead of returning, so the broadcast also reaches the common control
        // code below.
        case StoreMsgOrderResult: UiCtlInstanceGetHandler<CStoreCheckoutPage>(msg)->OrderResult(wparam != 0); break;
        default: break;
        }
    }
    return UiCtlInstanceProc<CStoreCheckoutPage>(msg, wparam, lparam);
}

// Sends the order and uses it up: the form is all zero afterwards, so the caller cannot read it or
// send it again. A null form is ignored.
void StoreOrderSend(StoreOrderForm* form) {
    if (!form) return;
    const StoreOrderForm& f = *form;
    // Request-width copies: every text bounded and terminated within the request's field.
    struct {
        wchar_t card[32], security[6], expiry[8], state[4], country[4], stateText[32];
        wchar_t name[64], address[64], city[28], postal[12], countryText[28], bank1[64], bank2[64], bank3[10];
    } t;
    MemZero(&t, sizeof t);
    StrCopyW(t.card, f.cardNumber, 32);
    StrCopyW(t.security, f.securityCode, 6);
    // Eight characters hold MM/YYYY with its terminator.
    StrCopyW(t.expiry, f.expiry, 8);
    StrCopyW(t.state, f.stateCode, 3);
    StrCopyW(t.country, f.countryCode, 3);
    StrCopyW(t.stateText, f.stateText, 28);
    StrCopyW(t.name, f.nameOnCard, 64);
    StrCopyW(t.address, f.address, 64);
    StrCopyW(t.city, f.city, 28);
    StrCopyW(t.postal, f.postalCode, 12);
    StrCopyW(t.countryText, f.countryText, 28);
    StrCopyW(t.bank1, f.bank1, 64);
    StrCopyW(t.bank2, f.bank2, 64);
    StrCopyW(t.bank3, f.bank3, 10);
    GcCardPayment payment{};
    payment.count = std::min<uint32_t>(f.lineCount, kStoreOrderLineMax);
    // The two lists point into the form and the texts into t. Nothing is copied into payment but
    // pointers and numbers, so both have to stay intact until the request call returns.
    payment.listA = f.productCodes;
    payment.listB = f.quantities;
    const uint32_t words[5] = {0, f.paymentKind, f.issueNumber, f.startMonth, f.startYear};
    std::memcpy(payment.words, words, sizeof words);
    payment.card = t.card;
    payment.second = t.security;
    payment.expiry = t.expiry;
    // The request tells these texts apart by position alone. The order differs from that of the
    // struct above, so a change here has to be matched where the request is written.
    const wchar_t* texts[11] = {t.name,   t.address,     t.city,        t.state, t.country, t.postal,
                                t.stateText, t.countryText, t.bank1, t.bank2,   t.bank3};
    std::memcpy(payment.texts, texts, sizeof texts);
    StoreRequestPayByCard(payment);
    // Both the copies on the stack and the caller's form hold card data, so both are cleared, and
    // only after the request has read them.
    MemWipe(&t, sizeof t);
    MemWipe(form, sizeof *form);
}
