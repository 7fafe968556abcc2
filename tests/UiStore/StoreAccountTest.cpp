// The store's billing account pages on the UI harness: the rules (age on the simulated clock,
// phone characters, login name and password), the completeness notifications and requirement
// lines, the filled records, the requests built from them and the wiping of the passwords.
#include "Ui/Store/StoreAccount.h"

#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Store/StoreError.h"
#include "Ui/Store/StorePageKit.h"
#include "Ui/Store/StoreRequests.h"
#include "tests/UiStore/StoreSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds its own copies of the strings, because the send call wipes the form the pointers may lead
// into, and the tests read the request after that wipe.
struct LinkRequest {
    std::wstring name, password;
};
// The five numbers and sixteen strings of one create request, kept in the order the sink receives
// them. The tests check them by position, so a reordering shows up as a failure.
struct CreateRequest {
    std::vector<uint32_t> words;
    std::vector<std::wstring> texts;
};
// The sink takes plain function pointers with no context argument, so the captured requests live
// in globals that SetUp must empty before each test.
std::vector<LinkRequest> g_links;
std::vector<CreateRequest> g_creates;

void OnLink(const wchar_t* name, const wchar_t* password) { g_links.push_back(LinkRequest{name, password}); }
// The array sizes in the parameters are not enforced by the language: the caller must really
// supply 5 words and 16 strings. No string may be null, since each is turned into a std::wstring.
void OnCreate(const uint32_t words[5], const wchar_t* const texts[16]) {
    CreateRequest r{{words, words + 5}, {}};
    for (int i = 0; i < 16; ++i) r.texts.push_back(texts[i]);
    g_creates.push_back(r);
}

// Only year, month and day vary between calls; the other fields are fixed, so the age cases differ
// by calendar date alone.
OsDate Date(uint32_t y, uint32_t m, uint32_t d) { return OsDate{y, m, d, 0, 12, 0, 0}; }

// "CreateNew" children.
enum : uint32_t { kCountry = 1, kMonth = 2, kDay = 3, kYear = 4, kState = 5, kRadio1 = 6, kName1 = 8, kName2 = 9,
                  kAddress1 = 10, kAddress2 = 11, kCity = 12, kPostal = 13, kStateText = 14, kPhone = 15, kEmail = 16,
                  // First of five consecutive requirement lines, addressed as kLines + i for i
                  // from 0 to 4, which gives children 23 to 27.
                  kLines = 23 };
// "CreateLogin" children.
enum : uint32_t { kBox = 1, kLogin = 2, kPassword = 3, kAgain = 4, kFieldA = 5, kFieldB = 6, kLoginLines = 11 };

// Captures link and create requests for the length of a test. The helpers work on a page from
// outside, through child ids and frame messages, so the tests don't depend on the page's internal
// state.
class StoreAccountTest : public StoreTestBase {
protected:
    std::string StringSource() const override { return "language 0\n4 %num1%\n8 %str1%\n"; }
    void SetUp() override {
        StoreTestBase::SetUp();
        g_links.clear();
        g_creates.clear();
        // Static, so the address handed to the harness stays valid after SetUp returns. The first
        // two slots stay null; only link and create requests are captured.
        static const StoreRequestSink sink{nullptr, nullptr, &OnLink, &OnCreate};
        StoreTestSetRequestSink(&sink);
    }
    // Unhooks the sink before the base class takes the harness down.
    void TearDown() override {
        StoreTestSetRequestSink(nullptr);
        StoreTestBase::TearDown();
    }
    // Finds a list row by its attached value, because a sorted or trimmed list doesn't keep rows
    // at the position of their value. Returns -1 if no row carries the value.
    static int32_t ItemOfValue(FrameId page, uint32_t id, uint32_t value) {
        const FrameId list = FrameGetChild(page, id);
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemData(list, int32_t(i)) == value) return int32_t(i);
        return -1;
    }
    // Turns a two-letter code into its table index; the limit of 3 covers the terminator as well.
    // An unknown code gives 0, the same answer as the first country, so pass only codes that are
    // in the table.
    static uint32_t CountryIndex(const wchar_t* code) {
        for (uint32_t i = 0; i < kConstCountryCount; ++i)
            if (StrCompareW(ConstCountryGetCode(i), code, 3) == 0) return i;
        return 0;
    }
    static uint32_t StateIndex(const wchar_t* code) {
        for (uint32_t i = 0; i < kConstStateCount; ++i)
            if (StrCompareW(ConstStateGetCode(i), code, 3) == 0) return i;
        return 0;
    }
    // A date on the context's simulated clock, days from today.
    static OsDate Day(int32_t days) {
        OsDate d{};
        // File time counts 100-nanosecond units, and 86,400 seconds times 10,000,000 makes
        // 864,000,000,000 a day. The product is formed signed and then converted, so a negative
        // day count wraps and subtracts correctly.
        OsTimeToDate(&d, TimeGetFileTime() + uint64_t(int64_t(days) * 864000000000ll));
        return d;
    }
    // The page answers with a mask of met requirements. On the new account page the tests read 1
    // for the names, 2 for the birth date, 4 for the address, 8 for the phone and 16 for the
    // email.
    static uint32_t Bits(FrameId page) { return uint32_t(FrameSend(page, kStoreAccountBits, 0, 0)); }
    // The line's first child writes its cell number through the pointer; the starting 99 remains
    // if nothing answers the message.
    static uint32_t Cell(FrameId line) {
        uint32_t c = 99;
        FrameSend(FrameGetChild(line, 0), 71, 0, reinterpret_cast<intptr_t>(&c));
        return c;
    }
    // The year is picked by value, since its row depends on the current date. Month and day are
    // picked by position, counted from 0: December is row 11, the 15th is row 14.
    void Birth(FrameId page, uint32_t y, uint32_t m, uint32_t d) {
        PickItem(page, kYear, ItemOfValue(page, kYear, y));
        PickItem(page, kMonth, int32_t(m - 1));
        PickItem(page, kDay, int32_t(d - 1));
    }
    // Collects the payloads of notice 6 from this page in order, 1 for complete and 0 for
    // incomplete. The last element is the current state; the result may be empty, so something
    // must have been sent before back() is used.
    std::vector<intptr_t> Ready(FrameId page) const {
        std::vector<intptr_t> out;
        for (const UiNotice& n : NoticesOf(6, page)) out.push_back(n.wparam);
        return out;
    }
    // Checks every byte, including padding and the unused tails of text buffers, so a password
    // remnant anywhere in the record fails.
    static bool AllZero(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        return std::count(b, b + n, uint8_t(0)) == std::ptrdiff_t(n);
    }
};

TEST_F(StoreAccountTest, AgeRule) {
    const OsDate today = Date(2026, 12, 15);
    struct Case {
        uint32_t y, m, d;
        int ok;
    };
    // Against 15 December 2026, a birth on 15 December 2013 is exactly thirteen and the next day
    // is too young. 30 November 2013 passes although 30 is above 15, so the month must decide
    // before the day. The 2027 row guards the unsigned year difference, which would wrap to a huge
    // age.
    const Case cases[] = {{2013, 12, 15, 1}, {2013, 12, 16, 0}, {2013, 11, 30, 1}, {2014, 1, 1, 0},
                          {1900, 1, 1, 1},   {2027, 1, 1, 0},   {2026, 12, 15, 0}};
    for (const Case& c : cases) EXPECT_EQ(StoreAgeAllowed(c.y, c.m, c.d, today), c.ok) << c.y << "-" << c.m << "-" << c.d;
    // Born on 29 February: thirteen on 1 March of a common year.
    EXPECT_EQ(StoreAgeAllowed(2012, 2, 29, Date(2025, 2, 28)), 0);
    EXPECT_EQ(StoreAgeAllowed(2012, 2, 29, Date(2025, 3, 1)), 1);
}

TEST_F(StoreAccountTest, PhoneLoginAndPasswordRules) {
    struct Phone {
        const wchar_t* typed;
        const wchar_t* kept;
        uint32_t removed;
        int ok;
    };
    // The second row loses a, b and Z, hence 3 removed, while x and X are kept. Nine digits pass
    // in the third row and eight fail in the last.
    const Phone phones[] = {
        {L"+1 (555) 123-4567/x89", L"+1 (555) 123-4567/x89", 0, 1},
        {L"5-1a2b3Z4 5", L"5-1234 5", 3, 0},
        {L"X\\ 123456789", L"X\\ 123456789", 0, 1},
        {L"12345678", L"12345678", 0, 0},
    };
    for (const Phone& p : phones) {
        wchar_t text[32];
        // The filter edits its argument in place, so it needs a writable copy; the allowed check
        // then runs on the filtered text.
        StrCopyW(text, p.typed, 32);
        EXPECT_EQ(StorePhoneFilter(text), p.removed) << p.typed;
        EXPECT_STREQ(text, p.kept);
        EXPECT_EQ(StorePhoneAllowed(text), p.ok) << p.typed;
    }
    struct Login {
        const wchar_t* name;
        int ok;
    };
    // Four characters fail and five pass, the first must be a letter, and digits may follow it.
    for (const Login& l : {Login{L"abcd", 0}, Login{L"abcde", 1}, Login{L"1bcde", 0}, Login{L"", 0}, Login{L"Zed42", 1}})
        EXPECT_EQ(StoreLoginNameAllowed(l.name), l.ok) << l.name;
    // Each failing row departs from the passing second row in one respect, so a failure points at
    // a single rule.
    struct Password {
        const wchar_t* first;
        const wchar_t* second;
        int ok;
    };
    const Password passwords[] = {
        {L"abcdefgh", L"abcdefgh", 0},   // letters only
        {L"abcdefg1", L"abcdefg1", 1},
        {L"abcdefg1", L"ABCDEFG1", 0},   // the confirmation differs in case
        {L"1bcdefgh", L"1bcdefgh", 0},   // starts with a digit
        {L"abcdef1", L"abcdef1", 0},     // seven characters
        {L"abcdefg1", L"abcdefg2", 0},
    };
    for (const Password& p : passwords) EXPECT_EQ(StorePasswordAllowed(p.first, p.second), p.ok) << p.first << " " << p.second;
}

TEST_F(StoreAccountTest, NewAccountPageRequirementsAndRecord) {
    const FrameId page = CreateAt(&StoreNewAccountPageProc, FrameRect{0, 0, 900, 760}, 0, 9);
    Step(0.016f);
    // The year list ends thirteen years before today.
    const OsDate today = Day(0), tomorrow = Day(1);
    const FrameId years = FrameGetChild(page, kYear);
    EXPECT_EQ(CtlDropListGetItemData(years, int32_t(CtlDropListGetCount(years) - 1)), today.year - 13);
    EXPECT_EQ(Bits(page), 0u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Cell(FrameGetChild(page, kLines + i)), uint32_t(kStoreRequirementCellUnmet));

    TypeInto(page, kName1, L"Ada");
    TypeInto(page, kName2, L"Brenn");
    EXPECT_EQ(Bits(page), 1u);
    EXPECT_EQ(Cell(FrameGetChild(page, kLines)), uint32_t(kStoreRequirementCellMet));
    // Thirteen tomorrow fails; thirteen today passes.
    Birth(page, tomorrow.year - 13, tomorrow.month, tomorrow.day);
    EXPECT_EQ(Bits(page) & 2, 0u);
    Birth(page, today.year - 13, today.month, today.day);
    EXPECT_NE(Bits(page) & 2, 0u);

    // The phone keeps its allowed characters; any other letter goes at once.
    TypeInto(page, kPhone, L"+1(555)123-45/x67q");
    EXPECT_EQ(EditText(page, kPhone), L"+1(555)123-45/x67");
    EXPECT_NE(Bits(page) & 8, 0u);
    TypeInto(page, kEmail, L"ada@example.org");
    EXPECT_NE(Bits(page) & 16, 0u);

    TypeInto(page, kAddress1, L"1 Harbour Row");
    TypeInto(page, kCity, L"Lindmoor");
    TypeInto(page, kPostal, L"12345");
    EXPECT_EQ(Bits(page) & 4, 0u); // no country yet
    // The country rows carry table indexes as their values, so the code is turned into an index
    // first and the index into a row.
    PickItem(page, kCountry, ItemOfValue(page, kCountry, CountryIndex(L"US")));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(page, kState)));
    EXPECT_NE(Bits(page) & 4, 0u);
    // The state list starts on its item 1 of the sorted order (the leading codes CA, then DE),
    // whenever its names were decoded.
    EXPECT_STREQ(StoreKitStateCode(FrameGetChild(page, kState)), L"DE");
    // "Ot" as the state of "US" needs the free-text state.
    PickItem(page, kState, ItemOfValue(page, kState, StateIndex(L"Ot")));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(page, kStateText)));
    // Choosing this state takes back the address bit that was set a moment ago, until the free
    // text is typed.
    EXPECT_EQ(Bits(page) & 4, 0u);
    // Drops the earlier notices, so the ready notice checked below must come from typing the state
    // text.
    ClearNotices();
    TypeInto(page, kStateText, L"Harbour Isles");
    EXPECT_EQ(Bits(page), kStoreNewAccountComplete);
    ASSERT_FALSE(Ready(page).empty());
    EXPECT_EQ(Ready(page).back(), 1);

    StoreAccountForm form;
    std::memset(&form, 0, sizeof form);
    FrameSend(page, kStoreAccountFill, 0, reinterpret_cast<intptr_t>(&form));
    EXPECT_EQ(form.birthYear, today.year - 13);
    EXPECT_EQ(form.birthMonth, today.month);
    EXPECT_EQ(form.birthDay, today.day);
    EXPECT_STREQ(form.name1, L"Ada");
    EXPECT_STREQ(form.countryCode, L"US");
    EXPECT_STREQ(form.stateCode, L"Ot");
    EXPECT_STREQ(form.stateText, L"Harbour Isles");
    EXPECT_STREQ(form.countryText, L"");
    EXPECT_STREQ(form.phone, L"+1(555)123-45/x67");
    EXPECT_STREQ(form.email, L"ada@example.org");

    // Another country sends "Ot" and no free-text state.
    PickItem(page, kCountry, ItemOfValue(page, kCountry, CountryIndex(L"DE")));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(page, kState)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(page, kStateText)));
    // Cleared again so that nothing from the first fill can be mistaken for output of the second.
    std::memset(&form, 0, sizeof form);
    FrameSend(page, kStoreAccountFill, 0, reinterpret_cast<intptr_t>(&form));
    EXPECT_STREQ(form.countryCode, L"DE");
    EXPECT_STREQ(form.stateCode, L"Ot");
    EXPECT_STREQ(form.stateText, L"");
}

TEST_F(StoreAccountTest, NewLoginPageRulesRecordAndSentRequest) {
    const FrameId page = CreateAt(&StoreNewLoginPageProc, FrameRect{0, 0, 900, 700}, 0, 8);
    Step(0.016f);
    TypeInto(page, kLogin, L"abcd");
    EXPECT_EQ(Bits(page) & 1, 0u);
    TypeInto(page, kLogin, L"abcde");
    EXPECT_EQ(Bits(page) & 1, 1u);
    TypeInto(page, kPassword, L"abcdefg1");
    TypeInto(page, kAgain, L"ABCDEFG1");
    EXPECT_EQ(Bits(page) & 2, 0u);
    // The second login line belongs to the password pair, matching bit 2 of the mask.
    EXPECT_EQ(Cell(FrameGetChild(page, kLoginLines + 1)), uint32_t(kStoreRequirementCellUnmet));
    TypeInto(page, kAgain, L"abcdefg1");
    EXPECT_EQ(Bits(page) & 2, 2u);
    TypeInto(page, kFieldA, L"Tea");
    TypeInto(page, kFieldB, L"x");
    ClearNotices();
    FrameSend(FrameGetChild(page, kBox), 70, 0, 0);
    TypeInto(page, kFieldB, L"Moss");
    EXPECT_EQ(Bits(page), kStoreNewLoginComplete);
    EXPECT_EQ(Ready(page).back(), 1);

    StoreAccountForm form;
    std::memset(&form, 0, sizeof form);
    // Stands for data already gathered by the account page. The login page's fill must add its own
    // fields and leave these alone, since one record passes through both pages.
    form.birthYear = 2000;
    StrCopyW(form.countryCode, L"US", 28);
    StrCopyW(form.stateCode, L"NY", 32);
    FrameSend(page, kStoreAccountFill, 0, reinterpret_cast<intptr_t>(&form));
    EXPECT_STREQ(form.loginName, L"abcde");
    EXPECT_STREQ(form.password, L"abcdefg1");
    EXPECT_STREQ(form.fieldA, L"Tea");
    EXPECT_STREQ(form.fieldB, L"Moss");
    EXPECT_EQ(form.optionBox, 1u);
    // The password edits hold nothing once the record is filled.
    EXPECT_EQ(EditText(page, kPassword), L"");
    EXPECT_EQ(EditText(page, kAgain), L"");

    StoreAccountSend(&form);
    ASSERT_EQ(g_creates.size(), 1u);
    // The birth year comes first and the option box last; the three words between were never set
    // and stay 0.
    EXPECT_EQ(g_creates[0].words, (std::vector<uint32_t>{2000, 0, 0, 0, 1}));
    EXPECT_EQ(g_creates[0].texts[0], L"abcde");
    EXPECT_EQ(g_creates[0].texts[1], L"abcdefg1");
    EXPECT_EQ(g_creates[0].texts[9], L"NY");
    EXPECT_EQ(g_creates[0].texts[11], L"US");
    EXPECT_TRUE(AllZero(&form, sizeof form));
    // The password must not appear in any log line on its way from the edit to the request.
    EXPECT_EQ(LogCount(L"abcdefg1"), 0u);
}

TEST_F(StoreAccountTest, LinkPageRadioStatesRecordAndSentRequest) {
    const FrameId page = CreateAt(&StoreLinkAccountPageProc, FrameRect{0, 0, 800, 500}, 0, 11);
    Step(0.016f);
    const FrameId name = FrameGetChild(page, 3), password = FrameGetChild(page, 4);
    EXPECT_FALSE(FrameIsEnabled(name));
    ClearNotices();
    FrameSend(FrameGetChild(page, 1), 70, 0, 0);
    Step(0.016f);
    ASSERT_FALSE(NoticesOf(7, page).empty());
    EXPECT_EQ(NoticesOf(7, page).back().wparam, 1);
    EXPECT_TRUE(FrameIsEnabled(name));
    EXPECT_TRUE(FrameIsEnabled(password));
    TypeInto(page, 3, L"ada.brenn");
    // A name alone isn't enough: the page reports ready only after the password is typed too.
    EXPECT_EQ(Ready(page).back(), 0);
    TypeInto(page, 4, L"Secret99");
    EXPECT_EQ(Ready(page).back(), 1);

    // The other choice greys the edits; the store frame's showing re-applies it.
    FrameSend(FrameGetChild(page, 2), 70, 0, 0);
    Step(0.016f);
    EXPECT_EQ(NoticesOf(7, page).back().wparam, 0);
    EXPECT_FALSE(FrameIsEnabled(name));
    FrameBroadcast(StoreMsgLinkShown, 0, 0);
    EXPECT_FALSE(FrameIsEnabled(name));
    // Returning to the first choice shows that greying the edits kept their text, since the fill
    // below still finds both strings.
    FrameSend(FrameGetChild(page, 1), 70, 0, 0);
    Step(0.016f);

    StoreLinkForm form;
    std::memset(&form, 0, sizeof form);
    FrameSend(page, kStoreLinkFill, 0, reinterpret_cast<intptr_t>(&form));
    EXPECT_STREQ(form.accountName, L"ada.brenn");
    EXPECT_STREQ(form.password, L"Secret99");
    StoreLinkSend(&form);
    ASSERT_EQ(g_links.size(), 1u);
    EXPECT_EQ(g_links[0].name, L"ada.brenn");
    EXPECT_EQ(g_links[0].password, L"Secret99");
    EXPECT_TRUE(AllZero(&form, sizeof form));
    // Message 70 clears the password.
    FrameSend(page, kStoreAccountFill, 0, 0);
    EXPECT_EQ(EditText(page, 4), L"");
    EXPECT_EQ(EditText(page, 3), L"ada.brenn");
    EXPECT_EQ(LogCount(L"Secret99"), 0u);
}

} // namespace
