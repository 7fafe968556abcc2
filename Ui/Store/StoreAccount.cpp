// StoreAccount: see StoreAccount.h.
#include "Ui/Store/StoreAccount.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Const/ConstKey.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/GmName.h"
#include "Ui/Store/StoreError.h"
#include "Ui/Store/StoreMsg.h"
#include "Ui/Store/StorePageKit.h"
#include "Ui/Store/StoreRequests.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>

namespace {

// Implements three billing pages, for linking an existing account, entering personal data and
// choosing a login, together with the rules that check the input and the functions that send it.
// When a field changes, a page tests its contents again and tells its parent with notification 6
// whether it is complete; the two account pages also keep the result as bits and show it in their
// requirement lines. The fill messages copy the edits into a form, and the two account pages write
// different fields of the same StoreAccountForm. Both must therefore have filled it before
// StoreAccountSend, which wipes the form, as StoreLinkSend does with its own.
bool AsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool Digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

constexpr Color32 kEditGrey = 0xFFA0A0A0u, kEditLight = 0xFFF0F0F0u;

// Answers the traits query by writing through the pointers in the record. The tab stop is or-ed in
// so that style bits already present survive; the link page goes without it, the two account pages
// ask for it.
void Traits(intptr_t wparam, bool tabStop) {
    auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
    *traits->baseProc = &CtlDefControlProc;
    if (tabStop) *traits->style |= kCtlStyleTabStop;
}

bool Checked(FrameId parent, uint32_t childId) { return StoreKitChecked(parent, childId) != 0; }

// The requirement lines of a page: bit i has the line of child first + i.
void ShowBits(FrameId page, uint32_t first, uint32_t count, uint32_t bits) {
    for (uint32_t i = 0; i < count; ++i)
        if (const FrameId line = FrameGetChild(page, first + i))
            FrameSend(line, kStoreRequirementSet, (bits >> i) & 1 ? 0 : 1, 0);
}

// Each billing page stands on a panel backdrop (child 0) that takes no mouse input.
constexpr uint32_t kBackdrop = 0;

// Child id 0 is taken by the backdrop, which is why the child ids of the pages start at 1.
void Backdrop(FrameId page) {
    if (const FrameId backdrop = FrameCreate(page, 0, kBackdrop, &UiPanelSkinProc, 0, nullptr))
        FrameSetMouseFlags(backdrop, 0, 0xFFFFFFFFu);
}

// Spreads the backdrop over the page and lays the visible children out one below the other in
// the given order.
void Stack(FrameId page, intptr_t argument, std::initializer_list<uint32_t> order) {
    const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
    if (!rec) return;
    if (const FrameId backdrop = FrameGetChild(page, kBackdrop))
        FrameSetRect(backdrop, FramePoint{0, 0}, FrameSize{rec->clientWidth, rec->clientHeight});
    const float h = StoreKitHalfFont(page);
    // The column is inset by half a font height on both sides and starts the same distance below
    // the top, y counting upwards. A client width of 400 with h 8 leaves 384; the maximum keeps a
    // very narrow page from getting a negative width.
    StoreKitStack s{page, h, std::max(0.0f, rec->clientWidth - 2 * h), rec->clientHeight - h, h};
    for (uint32_t id : order) s.Place(id);
}

// ---- "LinkExisting" ----------------------------------------------------------------------------

enum : uint32_t { kLinkRadioLink = 1, kLinkRadioCreate = 2, kLinkName = 3, kLinkPassword = 4, kLinkImage = 5,
                  kLinkText = 6 };

// The two radio buttons decide whether the name and password edits are usable. The parent hears of
// a changed radio choice through notification 7 (1 link, 0 create) and, while linking, through
// notification 6 whether both edits have text.
class CStoreLinkAccountPage : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId self = m_frame;
        Backdrop(self);
        StoreKitText(self, kLinkText, 0, 34850);
        for (auto [id, text] : {std::pair<uint32_t, TextId>{kLinkRadioLink, 34852}, {kLinkRadioCreate, 34851}})
            FrameCreate(self, 0x40300, id, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)), nullptr);
        StoreKitEdit(self, kLinkName, 0x302, 0, 34877, 35);
        StoreKitEdit(self, kLinkPassword, 0x302, 0x1000000, 172, 15);
        StoreKitImage(self, kLinkImage, 200561, 128, 64);
        // The edits start disabled; choosing the link button, or Shown finding it checked, enables
        // them.
        SetEdits(false);
        // Shown depends on this subscription: StoreLinkAccountPageProc calls it when the message
        // arrives.
        FrameSubscribe(self, StoreMsgLinkShown);
    }
    // The password must not stay in the edit once the page goes away.
    void OnDestroy() override { StoreKitClearEdit(m_frame, kLinkPassword); }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kLinkRadioLink && n->code == 7) {
            // The parent learns the choice first; LinkState(true) then follows with notification
            // 6, so the completeness it reports belongs to a choice the parent already knows.
            FrameNotify(m_frame, 7, 1, 0);
            LinkState(true);
        } else if (n->childId == kLinkRadioCreate && n->code == 7) {
            FrameNotify(m_frame, 7, 0, 0);
            CreateState();
        } else if ((n->childId == kLinkName || n->childId == kLinkPassword) && n->code == 6) {
            Check();
        }
    }
    void OnLayout(intptr_t argument) override {
        Stack(m_frame, argument, {kLinkImage, kLinkText, kLinkRadioLink, kLinkName, kLinkPassword, kLinkRadioCreate});
    }
    // Brings focus and edits back in line with the checked radio button when the page is shown.
    // The link case passes false, so it sends no notification 6. With neither button checked
    // nothing changes.
    void Shown() {
        if (Checked(m_frame, kLinkRadioCreate)) CreateState();
        else if (Checked(m_frame, kLinkRadioLink)) LinkState(false);
    }
    void Fill(StoreLinkForm* form) {
        StoreKitReadEdit(m_frame, kLinkName, 36, form->accountName);
        StoreKitReadEdit(m_frame, kLinkPassword, 16, form->password);
    }

private:
    void SetEdits(bool on) {
        const Color32 colour = on ? kEditLight : kEditGrey;
        for (uint32_t id : {kLinkName, kLinkPassword})
            if (const FrameId edit = FrameGetChild(m_frame, id)) {
                // The colour is passed by address, so the message has to be handled while this
                // local variable is alive, which a direct send ensures.
                FrameSend(edit, 83, reinterpret_cast<intptr_t>(&colour), 0);
                FrameEnable(edit, on ? 1 : 0);
            }
    }
    void LinkState(bool notify) {
        // The focus goes to child 0 of the name control rather than to the control itself.
        if (const FrameId name = FrameGetChild(m_frame, kLinkName)) FrameSetFocus(FrameGetChild(name, 0));
        SetEdits(true);
        if (notify) Check();
    }
    void CreateState() {
        SetEdits(false);
        // Moves the focus away from the edits, which have just been disabled.
        FrameSetFocus(FrameId(0));
    }
    // Only the presence of text counts here; the length and the characters of the name or password
    // are not tested.
    void Check() {
        FrameNotify(m_frame, 6, StoreKitHasText(m_frame, kLinkName) && StoreKitHasText(m_frame, kLinkPassword), 0);
    }
};

// ---- "CreateNew" -------------------------------------------------------------------------------

enum : uint32_t {
    // Ids 17 to 22 are the six texts made in OnCreate, the last being the state label, and 23 to
    // 27 the requirement lines. The order matters: OnChildNotify tests the range from kNewCountry
    // to kNewEmail.
    kNewCountry = 1, kNewMonth = 2, kNewDay = 3, kNewYear = 4, kNewState = 5, kNewRadio1 = 6, kNewRadio2 = 7,
    kNewName1 = 8, kNewName2 = 9, kNewAddress1 = 10, kNewAddress2 = 11, kNewCity = 12, kNewPostal = 13,
    kNewStateText = 14, kNewPhone = 15, kNewEmail = 16, kNewStateLabel = 22, kNewLineFirst = 23,
};
// The bit positions follow the requirement lines: bit 0 belongs to child 23, bit 4 to child 27. A
// changed order here needs the same change in kNewLines, because ShowBits pairs them by position.
enum : uint32_t { kBitName = 1, kBitBirth = 2, kBitAddress = 4, kBitPhone = 8, kBitEmail = 16 };

constexpr StoreKitEditRow kNewEdits[] = {
    {kNewName1, 0, 0x20000, 34867, 28},   {kNewName2, 0, 0x20000, 34868, 28},  {kNewAddress1, 0, 0x20000, 34872, 32},
    {kNewAddress2, 0, 0x20000, 1, 32},    {kNewCity, 0, 0x20000, 36095, 28},   {kNewPostal, 0, 0, 34887, 12},
    {kNewStateText, 1, 0x20000, 40399, 32}, {kNewPhone, 0, 0, 34874, 18},     {kNewEmail, 0, 0, 34876, 50},
};
constexpr uint32_t kNewTextStyles[6] = {0x8000, 0x8000, 0, 0, 0x8000, 0x8001};
constexpr TextId kNewTexts[6] = {36097, 34871, 40398, 34873, 34875, 36096};
constexpr TextId kNewLines[5] = {41043, 44248, 41046, 41045, 41044};

OsDate Today() {
    OsDate today{};
    OsTimeToDate(&today, TimeGetFileTime());
    return today;
}

// The address rules and the completeness test are chained: a change of country or state goes
// through Remember, then Rules, which shows or hides the state fields and ends in Check. Other
// fields go straight to Check.
class CStoreNewAccountPage : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId self = m_frame;
        Backdrop(self);
        for (uint32_t i = 0; i < 6; ++i) StoreKitText(self, 17 + i, kNewTextStyles[i], kNewTexts[i]);
        StoreKitEdits(self, kNewEdits, uint32_t(std::size(kNewEdits)));
        FrameCreate(self, 0x40000 | kStoreKitRelayout, kNewRadio1, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(420)), nullptr);
        FrameCreate(self, 0x40000 | kStoreKitRelayout, kNewRadio2, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(421)), nullptr);
        for (uint32_t i = 0; i < 5; ++i)
            FrameCreate(self, kStoreKitRelayout, kNewLineFirst + i, &StoreRequirementLineProc, intptr_t(kNewLines[i]), nullptr);
        StoreKitAddressLists(self, kNewCountry, 0x1300, kNewState, 0x1301);
        // Each list item carries the month, day or year itself as its data, so ListValue returns
        // the number and does not depend on the row.
        if (const FrameId months = StoreKitDropList(self, kNewMonth, 0x1300))
            for (uint32_t m = 1; m <= 12; ++m) CtlDropListAddItem(months, ConstTimeMonthText(m, false), m);
        if (const FrameId days = StoreKitDropList(self, kNewDay, 0x1300))
            for (uint32_t d = 1; d <= 31; ++d)
                CtlDropListAddItem(days, TextEncodeParams(4, uint32_t(kTextParamNum1), d, uint32_t(kTextParamEnd)), d);
        if (const FrameId years = StoreKitDropList(self, kNewYear, 0x1300)) {
            wchar_t number[16];
            // The last year offered is the one whose children turn 13 this year: in 2024 the list
            // ends with 2011. Whether the birthday has already passed is left to StoreAgeAllowed
            // in Check.
            const uint32_t last = Today().year - 13;
            for (uint32_t y = 1900; y <= last; ++y) {
                StrPrintfW(number, 16, L"%u", y);
                CtlDropListAddItem(years, TextEncodeParams(8, uint32_t(kTextParamStr1), number, uint32_t(kTextParamEnd)), y);
            }
        }
        // The member was built with frame 0, so it is replaced here with this page's frame before
        // its first use. Rules at the end relies on it.
        m_address = StoreKitAddress{self, kNewCountry, kNewState};
        m_address.Remember();
        FrameSubscribe(self, kFrameMsgUiNotice);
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
        if (n->childId == kNewCountry || n->childId == kNewState) {
            // The new selection has to be remembered before Rules runs, since Rules decides by
            // what m_address holds.
            m_address.Remember();
            Rules();
            return;
        }
        // Filtering comes before Check, so that the phone test reads the text with the refused
        // characters already removed.
        if (n->childId == kNewPhone) FilterPhone();
        if (n->childId >= kNewCountry && n->childId <= kNewEmail) Check();
    }
    void OnLayout(intptr_t argument) override {
        Stack(m_frame, argument,
              {17, kNewName1, kNewName2, kNewLineFirst, 18, kNewMonth, kNewDay, kNewYear, kNewLineFirst + 1, 19,
               kNewAddress1, kNewAddress2, kNewCity, kNewPostal, kNewCountry, 22, kNewState, kNewStateText,
               kNewLineFirst + 2, 20, kNewPhone, kNewLineFirst + 3, 21, kNewEmail, kNewLineFirst + 4, kNewRadio1,
               kNewRadio2});
    }

    uint32_t Bits() const { return m_bits; }
    // Writes only the personal part of the form; the login fields belong to CStoreNewLoginPage.
    // The widths passed must fit the form's arrays.
    void Fill(StoreAccountForm* form) {
        form->birthYear = ListValue(kNewYear);
        form->birthMonth = ListValue(kNewMonth);
        form->birthDay = ListValue(kNewDay);
        form->radioChoice = Checked(m_frame, kNewRadio1) ? 1 : 0;
        StoreKitReadEdit(m_frame, kNewName1, 28, form->name1);
        StoreKitReadEdit(m_frame, kNewName2, 28, form->name2);
        StoreKitReadEdit(m_frame, kNewAddress1, 32, form->address1);
        StoreKitReadEdit(m_frame, kNewAddress2, 32, form->address2);
        StoreKitReadEdit(m_frame, kNewCity, 28, form->city);
        StrCopyW(form->countryCode, m_address.country, 3);
        StrCopyW(form->stateCode, m_address.SentState(), 3);
        form->countryText[0] = 0;
        // The free state text is taken only while its edit is visible. Text left over in the
        // hidden edit is dropped, so it cannot accompany another country or state.
        if (StoreKitShown(m_frame, kNewStateText)) StoreKitReadEdit(m_frame, kNewStateText, 32, form->stateText);
        else form->stateText[0] = 0;
        StoreKitReadEdit(m_frame, kNewPostal, 12, form->postalCode);
        StoreKitReadEdit(m_frame, kNewPhone, 20, form->phone);
        StoreKitReadEdit(m_frame, kNewEmail, 64, form->email);
    }

private:
    // Returns 0 for a missing list or when nothing is selected. The months, days and years offered
    // start at 1, 1 and 1900, so 0 cannot be mistaken for a choice.
    uint32_t ListValue(uint32_t id) const {
        const FrameId list = FrameGetChild(m_frame, id);
        const int32_t sel = list ? CtlDropListGetSel(list) : -1;
        return sel < 0 ? 0 : CtlDropListGetItemData(list, sel);
    }
    // The state list and its label are for the US only, and the free text appears only when the
    // state is also "Ot". Check must come last, because it requires the state text only if that
    // edit is shown.
    void Rules() {
        const bool us = m_address.CountryIs(L"US");
        StoreKitShow(m_frame, kNewState, us);
        StoreKitShow(m_frame, kNewStateLabel, us);
        StoreKitShow(m_frame, kNewStateText, us && m_address.StateIs(L"Ot"));
        FrameInvalidateLayout(m_frame);
        Check();
    }
    void FilterPhone() {
        // Setting the text below may notify this page again; the flag stops that nested call from
        // filtering a second time.
        if (m_filtering) return;
        wchar_t phone[21];
        StoreKitReadEdit(m_frame, kNewPhone, 21, phone);
        if (StorePhoneFilter(phone) > 0) {
            m_filtering = true;
            if (const FrameId edit = FrameGetChild(m_frame, kNewPhone)) CtlEditSetText(edit, phone);
            m_filtering = false;
        }
    }
    void Check() {
        uint32_t bits = 0;
        if (StoreKitHasText(m_frame, kNewName1) && StoreKitHasText(m_frame, kNewName2)) bits |= kBitName;
        const uint32_t year = ListValue(kNewYear), month = ListValue(kNewMonth), day = ListValue(kNewDay);
        // A zero means that list has no selection, so the birth date fails before the age is
        // worked out.
        if (year && month && day && StoreAgeAllowed(year, month, day, Today())) bits |= kBitBirth;
        // The second address line is optional and therefore not tested. Country code "__" does not
        // count as a chosen country.
        bool address = StoreKitHasText(m_frame, kNewAddress1) && StoreKitHasText(m_frame, kNewCity) &&
                       StoreKitHasText(m_frame, kNewPostal) && !m_address.CountryIs(L"__");
        address = address && (!StoreKitShown(m_frame, kNewStateText) || StoreKitHasText(m_frame, kNewStateText));
        if (address) bits |= kBitAddress;
        wchar_t text[64];
        StoreKitReadEdit(m_frame, kNewPhone, 21, text);
        if (StorePhoneAllowed(text)) bits |= kBitPhone;
        wchar_t email[64], checked[64];
        StoreKitReadEdit(m_frame, kNewEmail, 64, email);
        // A result of 0 means the address was accepted; the copy written to checked is not used.
        if (GmNameCheckEmail(checked, email, 64, 0) == 0) bits |= kBitEmail;
        m_bits = bits;
        ShowBits(m_frame, kNewLineFirst, 5, bits);
        FrameNotify(m_frame, 6, bits == kStoreNewAccountComplete ? 1 : 0, 0);
    }

    StoreKitAddress m_address{0, kNewCountry, kNewState};
    uint32_t m_bits = 0;
    bool m_filtering = false;
};

// ---- "CreateLogin" -----------------------------------------------------------------------------

enum : uint32_t { kLoginBox = 1, kLoginName = 2, kLoginPassword = 3, kLoginAgain = 4, kLoginFieldA = 5,
                  kLoginFieldB = 6, kLoginLineFirst = 11 };
constexpr StoreKitEditRow kLoginEdits[] = {
    {kLoginName, 0, 0x802000, 34877, 12},   {kLoginPassword, 0, 0x1400000, 34878, 13},
    {kLoginAgain, 0, 0x1400000, 36098, 13}, {kLoginFieldA, 0, 0x20000, 34869, 256},
    {kLoginFieldB, 0, 0x20000, 34870, 32},
};

// Holds the login name, the password typed twice and two further fields. The password is kept out
// of lasting memory: it stays in the edits until Fill or OnDestroy clears them, and Check wipes
// its own copies.
class CStoreNewLoginPage : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId self = m_frame;
        Backdrop(self);
        const uint32_t styles[4] = {0x8000, 0, 0, 0};
        const TextId texts[4] = {40396, 34873, 40395, 40394};
        // The texts take child ids 7 to 10, between the last edit and the first requirement line
        // at 11; OnLayout refers to them by these numbers.
        for (uint32_t i = 0; i < 4; ++i) StoreKitText(self, 7 + i, styles[i], texts[i]);
        StoreKitEdits(self, kLoginEdits, uint32_t(std::size(kLoginEdits)));
        FrameCreate(self, 0x8300, kLoginBox, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(40397)), nullptr);
        const TextId lines[3] = {36300, 36301, 36302};
        for (uint32_t i = 0; i < 3; ++i)
            FrameCreate(self, kStoreKitRelayout, kLoginLineFirst + i, &StoreRequirementLineProc, intptr_t(lines[i]), nullptr);
        FrameSubscribe(self, kFrameMsgUiNotice);
        Check();
    }
    void OnDestroy() override { Wipe(); }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        // The box, id 1, is left out of the range because no requirement depends on it.
        if (n && n->code == 6 && n->childId >= kLoginName && n->childId <= kLoginFieldB) Check();
    }
    void OnEnable(intptr_t) override { Check(); }
    void OnLayout(intptr_t argument) override {
        Stack(m_frame, argument,
              {7, 8, kLoginName, kLoginLineFirst, kLoginPassword, kLoginAgain, kLoginLineFirst + 1, 9, kLoginFieldA,
               kLoginFieldB, kLoginLineFirst + 2, 10, kLoginBox});
    }

    uint32_t Bits() const { return m_bits; }
    // The edits are read before Wipe empties both password fields, so the form receives the
    // password once; another Fill without new typing would find it empty.
    void Fill(StoreAccountForm* form) {
        StoreKitReadEdit(m_frame, kLoginName, 36, form->loginName);
        StoreKitReadEdit(m_frame, kLoginPassword, 16, form->password);
        StoreKitReadEdit(m_frame, kLoginFieldA, 256, form->fieldA);
        StoreKitReadEdit(m_frame, kLoginFieldB, 32, form->fieldB);
        form->optionBox = Checked(m_frame, kLoginBox) ? 1 : 0;
        Wipe();
    }
    void Wipe() {
        StoreKitClearEdit(m_frame, kLoginPassword);
        StoreKitClearEdit(m_frame, kLoginAgain);
    }

private:
    void Check() {
        wchar_t name[65], password[17], again[17];
        StoreKitReadEdit(m_frame, kLoginName, 65, name);
        StoreKitReadEdit(m_frame, kLoginPassword, 17, password);
        StoreKitReadEdit(m_frame, kLoginAgain, 17, again);
        uint32_t bits = 0;
        if (StoreLoginNameAllowed(name)) bits |= 1;
        if (StorePasswordAllowed(password, again)) bits |= 2;
        // The copies are wiped as soon as the password has been judged, ahead of the early return
        // below.
        MemWipe(password, sizeof password);
        MemWipe(again, sizeof again);
        // Three characters and the terminator are enough to decide whether the field is longer
        // than two, so the rest is not read.
        wchar_t fieldA[4];
        StoreKitReadEdit(m_frame, kLoginFieldA, 4, fieldA);
        if (StrLenW(fieldA) > 2 && StoreKitHasText(m_frame, kLoginFieldB)) bits |= 4;
        m_bits = bits;
        // A disabled page still updates m_bits, so a bits query gets the current state, but it
        // changes no lines and sends no notification. OnEnable calls Check again.
        if (!FrameIsEnabled(m_frame)) return;
        ShowBits(m_frame, kLoginLineFirst, 3, bits);
        FrameNotify(m_frame, 6, bits == kStoreNewLoginComplete ? 1 : 0, 0);
    }

    uint32_t m_bits = 0;
};

} // namespace

// Counts full years and requires at least 13. With today 15 June 2024, a birth on 15 June 2011
// gives 13 and is allowed; 16 June 2011 gives 13 less 1 and is refused. Dates in the future return
// 0 before the unsigned subtraction could wrap to a huge age.
int StoreAgeAllowed(uint32_t year, uint32_t month, uint32_t day, const OsDate& today) {
    if (year > today.year) return 0;
    uint32_t age = today.year - year;
    if (month > today.month || (month == today.month && day > today.day)) {
        if (age == 0) return 0;
        --age;
    }
    return age > 12 ? 1 : 0;
}

// Compacts the text in place, which works because the write position never passes the read
// position. Digits, spaces and ()+-/Xx and the backslash stay: "555.01a" becomes "55501" and 2 is
// returned. The count tells FilterPhone whether the edit must be rewritten.
uint32_t StorePhoneFilter(wchar_t* text) {
    if (!text) return 0;
    uint32_t removed = 0;
    wchar_t* out = text;
    for (const wchar_t* in = text; *in; ++in) {
        const wchar_t c = *in;
        if (Digit(c) || std::wcschr(L" ()+-/X\\x", c)) *out++ = c;
        else ++removed;
    }
    *out = 0;
    return removed;
}

// Needs at least nine digits and ignores the other characters: "(555) 555-0100" has ten and
// passes. Null counts as no digits.
int StorePhoneAllowed(const wchar_t* text) {
    uint32_t digits = 0;
    for (const wchar_t* p = text; p && *p; ++p) digits += Digit(*p) ? 1 : 0;
    return digits > 8 ? 1 : 0;
}

// At least five characters, the first an ASCII letter; the characters after it are not examined.
int StoreLoginNameAllowed(const wchar_t* name) { return name && StrLenW(name) > 4 && AsciiLetter(name[0]) ? 1 : 0; }

// Both entries must agree, compared up to 16 characters, with at least eight characters and an
// ASCII letter first. The loop then looks for one character that is not a letter: "abcdefg1" is
// accepted, "abcdefgh" is not.
int StorePasswordAllowed(const wchar_t* password, const wchar_t* confirmation) {
    if (!password || !confirmation || StrCompareW(password, confirmation, 16) != 0) return 0;
    if (StrLenW(password) <= 7 || !AsciiLetter(password[0])) return 0;
    for (const wchar_t* p = password + 1; *p; ++p)
        if (!AsciiLetter(*p)) return 1;
    return 0;
}

namespace {

// The procedure of a page class: the traits answer, the record fill (70) and the bits query.
template <class T>
intptr_t AccountPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Traits, first use and last frame are answered here without a page object. The fill and bits
    // messages need one, hence the test for a frame. A fill with a null form is still answered,
    // but does nothing.
    switch (msg->code) {
    case kFrameMsgTraits: Traits(wparam, true); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    default: break;
    }
    if (msg->frame != 0 && msg->code == kStoreAccountFill) {
        if (auto* form = reinterpret_cast<StoreAccountForm*>(lparam)) UiCtlInstanceGetHandler<T>(msg)->Fill(form);
        return 0;
    }
    if (msg->frame != 0 && msg->code == kStoreAccountBits) return intptr_t(UiCtlInstanceGetHandler<T>(msg)->Bits());
    return UiCtlInstanceProc<T>(msg, wparam, lparam);
}

} // namespace

intptr_t StoreLinkAccountPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: Traits(wparam, false); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    default: break;
    }
    if (msg->frame != 0) {
        switch (msg->code) {
        // Filling the new-account form clears this page's password instead of writing anything,
        // since an account being created has no use for it.
        case kStoreAccountFill: StoreKitClearEdit(msg->frame, kLinkPassword); return 0;
        case kStoreLinkFill:
            if (auto* form = reinterpret_cast<StoreLinkForm*>(lparam))
                UiCtlInstanceGetHandler<CStoreLinkAccountPage>(msg)->Fill(form);
            return 0;
        // Unlike the fill messages, this one goes on to the instance procedure after Shown has
        // run.
        case StoreMsgLinkShown: UiCtlInstanceGetHandler<CStoreLinkAccountPage>(msg)->Shown(); break;
        default: break;
        }
    }
    return UiCtlInstanceProc<CStoreLinkAccountPage>(msg, wparam, lparam);
}

intptr_t StoreNewAccountPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return AccountPageProc<CStoreNewAccountPage>(msg, wparam, lparam);
}

intptr_t StoreNewLoginPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return AccountPageProc<CStoreNewLoginPage>(msg, wparam, lparam);
}

// Consumes the form: the request is made from a local copy, then both the copy and the caller's
// form are wiped. The caller cannot send the same form twice, and the pointers given to the
// request are good only during the call.
void StoreLinkSend(StoreLinkForm* form) {
    if (!form) return;
    StoreLinkForm copy;
    MemZero(&copy, sizeof copy);
    StrCopyW(copy.accountName, form->accountName, 36);
    StrCopyW(copy.password, form->password, 16);
    StoreRequestLinkAccount(copy.accountName, copy.password);
    MemWipe(&copy, sizeof copy);
    MemWipe(form, sizeof *form);
}

void StoreAccountSend(StoreAccountForm* form) {
    if (!form) return;
    const StoreAccountForm& f = *form;
    // Request-width copies of the fields whose request width differs from the record's.
    wchar_t state[4], country[4];
    StrCopyW(state, f.stateCode, 3);
    StrCopyW(country, f.countryCode, 3);
    // Every record text ends within its width (a record the pages did not fill may not).
    StoreAccountForm t = f;
    for (auto [text, width] : {std::pair<wchar_t*, uint32_t>{t.loginName, 36}, {t.password, 16}, {t.fieldA, 256},
                               {t.fieldB, 32}, {t.name1, 28}, {t.name2, 28}, {t.address1, 32}, {t.address2, 32},
                               {t.city, 28}, {t.stateText, 32}, {t.countryText, 28}, {t.postalCode, 12},
                               {t.phone, 20}, {t.email, 64}})
        text[width - 1] = 0;
    const uint32_t words[5] = {f.birthYear, f.birthMonth, f.birthDay, f.radioChoice, f.optionBox};
    // The position in the array is what identifies each text to the request, so the order must
    // stay as it is. State and country come from the short copies, the others from the terminated
    // record.
    const wchar_t* const texts[16] = {t.loginName, t.password, t.fieldA,   t.fieldB, t.name1,      t.name2,
                                      t.address1,  t.address2, t.city,     state,    t.stateText,  country,
                                      t.countryText, t.postalCode, t.phone, t.email};
    StoreRequestCreateAccount(words, texts);
    MemWipe(&t, sizeof t);
    MemWipe(state, sizeof state);
    MemWipe(country, sizeof country);
    // f refers to this same memory, so nothing may be read through it after this point; the
    // request has already been made.
    MemWipe(form, sizeof *form);
}
