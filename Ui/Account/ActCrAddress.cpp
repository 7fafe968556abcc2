// ActCrAddress: see ActCrAddress.h.
#include "Ui/Account/ActCrAddress.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Account/ActCrEmail.h"
#include "Ui/Account/ActCrPage.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"

namespace {

// Builds the address form, reads it into an AccountAddress and fills it from one. The kFields
// table drives creation, reading and filling, so the three stay in step. A change made by the
// player arrives in OnChildNotify, which runs Check: it reads the whole page back, applies the
// completeness rule, updates the rule image and notifies the parent. Fill ends in the same Check
// but suppresses the notifications its own edits cause. ActCrAddressProc turns the read and fill
// messages into calls on the page object.
const char kSource[] = "ActCrAddress";

// Shared by all address pages: loaded on the first-use message and closed on the last-frame
// message.
HFrameImageList s_rules = HFrameImageList::None;

// The codes that lead the country list, in their order.
const wchar_t* const kLeading[8] = {L"__", L"CA", L"FR", L"DE", L"IT", L"ES", L"GB", L"US"};

// One text row of the form: its label, its edit box and the capacity of the matching record field.
// The size must agree with the array in AccountAddress, because Read and Fill pass it as the
// limit.
struct Field {
    uint32_t labelId;
    TextId label;
    const wchar_t* labelName;
    uint32_t boxId;
    const wchar_t* boxName;
    uint32_t size; // characters of the record's field, terminator included
};
const Field kFields[6] = {
    {kActCrAddrChildFirstText, 45, L"NameFirstText", kActCrAddrChildFirst, L"NameFirstEdit", 28},
    {kActCrAddrChildLastText, 46, L"NameLastText", kActCrAddrChildLast, L"NameLastEdit", 28},
    {kActCrAddrChildAddress1Text, 47, L"Address1Text", kActCrAddrChildAddress1, L"Address1Edit", 32},
    {kActCrAddrChildAddress2Text, 48, L"Address2Text", kActCrAddrChildAddress2, L"Address2Edit", 32},
    {kActCrAddrChildCityText, 49, L"CityText", kActCrAddrChildCity, L"CityEdit", 28},
    {kActCrAddrChildPostalText, 50, L"PostalText", kActCrAddrChildPostal, L"PostalEdit", 12},
};

// The record's field of a row of kFields.
wchar_t* FieldOf(AccountAddress& a, uint32_t row) {
    // The order follows kFields, not the record: the record stores postal before city, while the
    // rows have city at 4 and postal at 5. A new row needs its place in both tables.
    wchar_t* const fields[6] = {a.firstName, a.lastName, a.address1, a.address2, a.city, a.postal};
    return fields[row];
}

// Compares two characters only. "FR" gives 2, and a code outside the table gives -1.
int32_t LeadingRank(const wchar_t* code) {
    for (int32_t i = 0; i < 8; ++i)
        if (StrCompareW(code, kLeading[i], 2) == 0) return i;
    return -1;
}

class CActCrAddress : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId page = m_frame;
        ActCrStaticText(page, kActCrAddrChildExplain, 44, L"AddressExplainText", 8);
        ActCrBorderCreate(page, kActCrAddrChildBorder);
        for (const Field& f : kFields) {
            ActCrLabel(page, f.labelId, f.label, f.labelName);
            ActCrEditBox(page, f.boxId, 0, f.size, f.boxName);
        }
        ActCrLabel(page, kActCrAddrChildCountryText, 51, L"CountryText");
        const FrameId list = FrameCreate(page, 0x1000, kActCrAddrChildCountry, &UiDropListSkinProc, 0, L"CountryDroplist");
        if (list) {
            CtlDropListSetListSize(list, kActCrCountryListSize);
            FrameSend(list, 82, reinterpret_cast<intptr_t>(&ActCrCountryAfter), 0);
            // The placeholder's value lies outside the country table, so ActCrCountryCode turns it
            // into "__" and the page counts as incomplete.
            CtlDropListAddItem(list, TextEncode(79), kActCrCountryPlaceholder);
            // The item value is the table index. The position in the list is a different number,
            // because the list has its own order; code that needs the country must go through the
            // item data.
            for (uint32_t i = 0; i < kConstCountryCount; ++i) CtlDropListAddItem(list, ConstCountryGetName(i), i);
            SelectPlaceholder(list);
        }
        const FrameId rule = FrameCreate(page, 0x2000, kActCrAddrChildRuleText, &CtlTextProc,
                                         reinterpret_cast<intptr_t>(TextEncode(43)), L"ErrorAddress");
        if (rule) FrameSetMouseFlags(rule, kFrameMouseLeft, 0); // a press leads to the first box
        ActCrRuleImage(page, kActCrAddrChildRuleImage, s_rules, L"ErrorAddressImg");
        ActCrSetForm(page, L"ActCrAddress");
    }

    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kActCrAddrChildRuleText) {
            if (n->code == kFrameNotifyMouseDown)
                if (const FrameId box = FrameGetChild(m_frame, kActCrAddrChildFirst)) FrameSetFocus(box);
            return;
        }
        // Changes made while Fill runs are dropped here; otherwise filling would count as a change
        // by the player and run Check on a half-filled page.
        if (n->code != 6 || m_filling) return;
        bool ours = n->childId == kActCrAddrChildCountry;
        for (const Field& f : kFields) ours = ours || n->childId == f.boxId;
        if (!ours) return;
        // Stays set for the life of the page, so later calls of Fill can report a complete page
        // too.
        m_changed = true;
        Check();
    }

    void Read(AccountAddress* out) const {
        // Clearing first leaves the country empty on the early return below, and the unused field
        // 0.
        MemZero(out, sizeof *out);
        for (uint32_t row = 0; row < 6; ++row) ActCrEditText(m_frame, kFields[row].boxId, kFields[row].size, FieldOf(*out, row));
        const FrameId list = FrameGetChild(m_frame, kActCrAddrChildCountry);
        const int32_t selected = list ? CtlDropListGetSel(list) : -1;
        if (selected < 0) {
            // No item chosen (the list is never left so by the page itself): no country.
            LogPrintfA(LogProblem, "ActCrAddress: address read without a chosen country\n");
            return;
        }
        // The limit of 28 is the size of the record's country field; the next line ends the text
        // whatever the list wrote.
        CtlDropListGetItemText(list, uint32_t(selected), 28, out->country);
        out->country[27] = 0;
    }

    void Fill(const AccountAddress& in) {
        m_filling = true;
        for (uint32_t row = 0; row < 6; ++row) {
            // 32 is the largest size in kFields, so each row's text fits.
            wchar_t text[32];
            // FieldOf needs a record it may hand out for writing, so it works on a copy of the
            // const input.
            AccountAddress copy = in;
            StrCopyW(text, FieldOf(copy, row), kFields[row].size);
            if (const FrameId box = FrameGetChild(m_frame, kFields[row].boxId)) CtlEditSetText(box, text);
        }
        if (const FrameId list = FrameGetChild(m_frame, kActCrAddrChildCountry)) {
            wchar_t country[28];
            StrCopyW(country, in.country, 28);
            int32_t match = -1;
            const uint32_t count = CtlDropListGetCount(list);
            // An empty country ends the loop at once, leaving match at -1 and the placeholder
            // selected.
            for (uint32_t i = 0; i < count && match < 0 && country[0]; ++i) {
                // The placeholder is passed over so that a record whose country equals its text
                // cannot match it as a country.
                if (CtlDropListGetItemData(list, int32_t(i)) == kActCrCountryPlaceholder) continue;
                wchar_t shown[64];
                CtlDropListGetItemText(list, i, 64, shown);
                if (shown[0] && StrCompareIW(shown, country) == 0) match = int32_t(i);
            }
            if (match >= 0) FrameSend(list, 81, match, 0);
            else SelectPlaceholder(list);
        }
        // Cleared only after the country is selected, since that selection can notify as well.
        m_filling = false;
        Check();
    }

private:
    // Searches by item value because the placeholder's position depends on the list's order.
    // Nothing is sent when it is already selected.
    static void SelectPlaceholder(FrameId list) {
        const uint32_t count = CtlDropListGetCount(list);
        for (uint32_t i = 0; i < count; ++i)
            if (CtlDropListGetItemData(list, int32_t(i)) == kActCrCountryPlaceholder) {
                if (CtlDropListGetSel(list) != int32_t(i)) FrameSend(list, 81, i, 0);
                return;
            }
    }

    // Gives the code behind the selection, with "__" for a missing list or no selection, so both
    // count as no country.
    const wchar_t* SelectedCode() const {
        const FrameId list = FrameGetChild(m_frame, kActCrAddrChildCountry);
        const int32_t selected = list ? CtlDropListGetSel(list) : -1;
        return selected < 0 ? L"__" : ActCrCountryCode(CtlDropListGetItemData(list, selected));
    }

    void Check() {
        AccountAddress typed;
        Read(&typed);
        const bool complete = ActCrAddressComplete(typed, SelectedCode());
        ActCrRuleShow(FrameGetChild(m_frame, kActCrAddrChildRuleImage), s_rules, complete ? 1 : 0);
        // Complete alone is not enough for 6. A full record put into a fresh page shows the image
        // in state 1 but sends 7; the player's next edit sends 6 if the page is still complete.
        FrameNotify(m_frame, complete && m_changed ? 6 : 7, 0, 0);
    }

    bool m_changed = false;
    bool m_filling = false;
};

} // namespace

const wchar_t* ActCrCountryCode(uint32_t value) {
    // The range test comes before the table lookup: 0xFFFF never reaches ConstCountryGetCode. A
    // null code from the table also becomes "__".
    const wchar_t* code = value < kConstCountryCount ? ConstCountryGetCode(value) : nullptr;
    return code ? code : L"__";
}

// Ranks decide when either item is a leading one, and names only when neither is. US (7) against
// CA (1) gives 1, the reverse gives 0, and equal items give 0, so neither sorts after the other.
uint32_t ActCrCountryAfter(const wchar_t* a, uint32_t valueA, const wchar_t* b, uint32_t valueB) {
    const int32_t ra = LeadingRank(ActCrCountryCode(valueA)), rb = LeadingRank(ActCrCountryCode(valueB));
    if (ra >= 0 || rb >= 0) {
        if (ra < 0) return 1;  // b leads
        if (rb < 0) return 0;  // a leads
        return ra > rb ? 1 : 0;
    }
    return StrCompareIW(a ? a : L"", b ? b : L"") > 0 ? 1 : 0;
}

// A field counts as filled when its first character is not 0. Either address line will do, so the
// second alone passes.
bool ActCrAddressComplete(const AccountAddress& a, const wchar_t* countryCode) {
    if (!a.firstName[0] || !a.lastName[0] || !a.city[0] || !a.postal[0]) return false;
    if (!a.address1[0] && !a.address2[0]) return false;
    return countryCode && StrCompareW(countryCode, L"__", 2) != 0;
}

intptr_t ActCrAddressProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: return 0;
    case kFrameMsgFirstUse:
        UiSkinListOpen(&s_rules, UiSkinListLoad(0, 7, 26, 32, 32, 64, 64, kActCrRuleList, 4));
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&s_rules); return 0;
    // Breaks instead of returning, so the created message still goes on to UiCtlInstanceProc after
    // the skins are pushed.
    case kFrameMsgCreated: ActCrPushSkins(msg->frame, 5); break;
    case kActCrMsgRead: {
        auto* out = reinterpret_cast<AccountAddress*>(lparam);
        ED_ASSERT(out != nullptr, kSource, 100);
        // The null test stands beside the assertion, so a null record is not written even if
        // execution goes on; the reply is 1 either way.
        if (out) UiCtlInstanceGetHandler<CActCrAddress>(msg)->Read(out);
        return 1;
    }
    case kActCrMsgFill: {
        const auto* in = reinterpret_cast<const AccountAddress*>(wparam);
        ED_ASSERT(in != nullptr, kSource, 110);
        if (in) UiCtlInstanceGetHandler<CActCrAddress>(msg)->Fill(*in);
        return 1;
    }
    default: break;
    }
    return UiCtlInstanceProc<CActCrAddress>(msg, wparam, lparam);
}
