// The store's checkout page on the UI harness: the quote of the cart (the billing requests taken
// by a recording sink, the answers posted as the connection client posts them), the payment and
// address panels' completeness, the ready notifications, the filled order form, the order request
// built from it and the wiping of the secrets.
#include "Ui/Store/StoreCheckout.h"

#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcOps.h"
#include "Os/OsTime.h"
#include "Ui/Store/StorePrice.h"
#include "Ui/Store/StoreRequests.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreTest.h"
#include "tests/UiStore/StoreSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uistore_store_checkout_test {

namespace {

// One call of the checkout sink. The two vectors run in parallel, one code and one quantity for
// each line.
struct QuoteRequest {
    std::vector<uint32_t> codes, quantities;
};
// One card payment, copied in full during the sink's call. StoreOrderSend zeroes the order form,
// so pointers kept for later checks could lead to wiped text.
struct CardRequest {
    std::vector<uint32_t> codes, quantities;
    uint32_t words[5];
    std::wstring card, security, expiry;
    std::vector<std::wstring> texts;
};
// The sink takes plain function pointers, so the recordings live at namespace scope. SetUp empties
// them because they outlast a single test.
std::vector<QuoteRequest> g_quotes;
std::vector<CardRequest> g_cards;

void OnCheckout(uint32_t count, const uint32_t* codes, const uint32_t* quantities) {
    // The inner braces build each vector from a pointer range. A count of 0 gives empty vectors.
    g_quotes.push_back(QuoteRequest{{codes, codes + count}, {quantities, quantities + count}});
}
void OnPayByCard(const GcCardPayment& p) {
    CardRequest r;
    r.codes.assign(p.listA, p.listA + p.count);
    r.quantities.assign(p.listB, p.listB + p.count);
    std::memcpy(r.words, p.words, sizeof r.words);
    r.card = p.card;
    r.security = p.second;
    r.expiry = p.expiry;
    // The order of the texts is kept, since the order test compares them position by position.
    for (const wchar_t* t : p.texts) r.texts.push_back(t);
    g_cards.push_back(r);
}

// Payment panel and address panel children.
enum : uint32_t { kName = 0, kCard = 1, kSecurity = 2, kBank1 = 3, kBank2 = 4, kBank3 = 5, kIssue = 6,
                  kExpMonth = 11, kExpYear = 12, kStartMonth = 13, kStartYear = 14, kStartBox = 15, kKinds = 18 };
// The numbers start again at 0 for the address panel. kName and kLine1 are both 0, so an id means
// something only together with its panel.
enum : uint32_t { kLine1 = 0, kLine2 = 1, kCity = 2, kStateText = 3, kCountryText = 4, kPostal = 5, kCountry = 9,
                  kState = 10 };

class StoreCheckoutTest : public StoreTestBase {
protected:
    // A small string table with a different format for each currency, so that price texts of
    // different currencies can be told apart.
    std::string StringSource() const override {
        return "language 0\n2 /\n8 %str1%\n33142 $%str1%\n34889 %str1% EUR\n34891 GBP %str1%\n";
    }
    void SetUp() override {
        StoreTestBase::SetUp();
        g_quotes.clear();
        g_cards.clear();
        // Static, so the sink's address stays valid for the test's whole run. The two null slots
        // are requests that these tests do not record.
        static const StoreRequestSink sink{&OnCheckout, &OnPayByCard, nullptr, nullptr};
        StoreTestSetRequestSink(&sink);
    }
    void TearDown() override {
        StoreTestSetRequestSink(nullptr);
        StoreTestBase::TearDown();
    }

    // Creates the page and finds its payment and address panels. The cart has to be filled first,
    // because the quote goes out as the page starts. A test that destroys the page calls this
    // again to renew all three ids.
    FrameId Page() {
        page = CreateAt(&StoreCheckoutPageProc, FrameRect{0, 0, 1000, 760}, 0, 5);
        pay = FrameGetChild(page, 1);
        address = FrameGetChild(page, 2);
        Step(0.016f);
        return page;
    }
    // Posts a quote answer as a raw structure. With kinds {1, 13} and values {-1, 25}, kind 13
    // gets the value 25 and the remaining slots get -1.
    void Answer(uint32_t status, uint32_t currency, const std::vector<uint32_t>& kinds,
                const std::vector<int32_t>& values, float total = 12.5f) {
        StoreCartQuote q{};
        q.status = status;
        q.currencyType = currency;
        q.amounts[0] = total;
        q.total = total;
        q.kindCount = uint32_t(kinds.size());
        for (size_t i = 0; i < kinds.size() && i < 16; ++i) q.kinds[i] = kinds[i];
        // -1 stands for no value. Slots left at 0 would read as kinds that have one.
        for (size_t i = 0; i < 16; ++i) q.values[i] = i < values.size() ? values[i] : -1;
        std::vector<uint8_t> bytes(sizeof q);
        std::memcpy(bytes.data(), &q, sizeof q);
        PostEvent(kGcEventCheckout, 0, bytes);
        Step(0.016f);
    }
    // Finds the row of a country or state code by walking the item data, because a row's position
    // depends on the sorting. Data outside the table reads as "__" for countries and as empty for
    // states. The result is -1 when no row matches.
    static int32_t ItemOfCode(FrameId panel, uint32_t id, const wchar_t* code, bool states) {
        const FrameId list = FrameGetChild(panel, id);
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) {
            const uint32_t v = CtlDropListGetItemData(list, int32_t(i));
            const wchar_t* c = states ? (v < kConstStateCount ? ConstStateGetCode(v) : L"")
                                      : (v < kConstCountryCount ? ConstCountryGetCode(v) : L"__");
            if (StrCompareW(c, code, 3) == 0) return int32_t(i);
        }
        return -1;
    }
    void FillAddress(const wchar_t* country) {
        TypeInto(address, kLine1, L"1 Harbour Row");
        TypeInto(address, kCity, L"Lindmoor");
        TypeInto(address, kPostal, L"AB1 2CD");
        PickItem(address, kCountry, ItemOfCode(address, kCountry, country, false));
    }
    // Leaves the dates alone. The lists' initial expiry is enough, as the tests that reach the
    // full mask without picking one show.
    void FillCard(const wchar_t* security) {
        TypeInto(pay, kName, L"Ada Brenn");
        TypeInto(pay, kCard, L"4111222233334444");
        TypeInto(pay, kSecurity, security);
    }
    uint32_t Mask() const { return StoreCheckoutReadyMask(page); }
    // The values of the page's ready notifications in order, 1 for ready and 0 for not ready.
    std::vector<intptr_t> Ready() const {
        std::vector<intptr_t> out;
        for (const UiNotice& n : NoticesOf(6, page)) out.push_back(n.wparam);
        return out;
    }
    // The year lists follow the clock, so expected years are worked out from it instead of being
    // written down.
    static uint32_t ThisYear() {
        OsDate d{};
        OsTimeToDate(&d, TimeGetFileTime());
        return d.year;
    }

    FrameId page = 0, pay = 0, address = 0;
};

TEST_F(StoreCheckoutTest, CartOfZeroQuantitiesSendsNoQuoteAndNeverBecomesReady) {
    // The currency is set before the page exists, so that its first total is already in it.
    StoreCartContext().currencyType = 2;
    Put({{1, 0}, {2, 0}});
    Page();
    EXPECT_TRUE(g_quotes.empty());
    // The total: zero in the cart's currency.
    Array<wchar_t> total;
    CtlTextMlGetSource(FrameGetChild(FrameGetChild(page, 3), 4), &total);
    const std::wstring zero = StorePriceText(StorePriceRecord{{0, 0, 0, 0}, 2, 0});
    EXPECT_EQ(std::wstring(total.Data()), zero);
    // Shows that the comparison above means something: if currencies 2 and 3 gave the same text
    // for zero, a wrong currency would pass.
    EXPECT_NE(zero, std::wstring(StorePriceText(StorePriceRecord{{0, 0, 0, 0}, 3, 0})));
    FillAddress(L"CA");
    FillCard(L"123");
    // Address and card are complete here, so only the cart keeps the page from being ready.
    EXPECT_EQ(Mask() & (kStoreCheckoutReadyQuote | kStoreCheckoutReadyQuantities), 0u);
    for (intptr_t r : Ready()) EXPECT_EQ(r, 0);
}

TEST_F(StoreCheckoutTest, QuoteCarriesPositiveLinesAndRetriesBusyAfterOneSecond) {
    Put({{20, 2}, {21, 0}, {22, 1}});
    Page();
    ASSERT_EQ(g_quotes.size(), 1u);
    // Entry 21 has quantity 0 and is left out of both vectors, so the quantities still line up
    // with their codes.
    EXPECT_EQ(g_quotes[0].codes, (std::vector<uint32_t>{StoreEntryProductCode(20), StoreEntryProductCode(22)}));
    EXPECT_EQ(g_quotes[0].quantities, (std::vector<uint32_t>{2, 1}));
    // A zero line keeps the page from being ready.
    EXPECT_EQ(Mask() & kStoreCheckoutReadyQuantities, 0u);

    // Status 34 is the busy answer. At 0.9 s nothing has been sent again, and at 1.1 s the second
    // request is out.
    Answer(34, 0, {}, {});
    Advance(0.9f);
    EXPECT_EQ(g_quotes.size(), 1u);
    Advance(0.2f);
    EXPECT_EQ(g_quotes.size(), 2u);
    EXPECT_EQ(Mask() & kStoreCheckoutReadyQuote, 0u);

    // Kinds 3 and 5 take no slot; a kind with a value is chosen at once.
    Answer(0, 3, {1, 3, 4, 5, 12}, {-1, -1, -1, -1, -1});
    EXPECT_NE(Mask() & kStoreCheckoutReadyQuote, 0u);
    const FrameId kinds = FrameGetChild(pay, kKinds);
    // Of the five kinds, 3 and 5 are dropped, which leaves 1, 4 and 12. No kind has a value, so
    // the first row is selected.
    EXPECT_EQ(CtlDropListGetCount(kinds), 3u);
    EXPECT_EQ(CtlDropListGetSel(kinds), 0);
    // The list is filled once per reset: a second quote leaves it.
    Answer(0, 3, {2}, {-1});
    EXPECT_EQ(CtlDropListGetCount(kinds), 3u);

    // Message 71 asks again one second later.
    FrameSend(page, kStoreCheckoutQuote, 0, 0);
    // The ready bit falls as soon as a new quote is asked for, while the request itself waits out
    // its second.
    EXPECT_EQ(Mask() & kStoreCheckoutReadyQuote, 0u);
    Advance(1.1f);
    EXPECT_EQ(g_quotes.size(), 3u);
}

TEST_F(StoreCheckoutTest, MalformedOrFailedQuoteGoesToTheErrorDialog) {
    struct Case {
        uint32_t status, currency;
        std::vector<uint32_t> kinds;
    };
    // Three malformed answers and one failed one: a currency type outside the known range, too
    // many kinds, a kind of 0, and a status that is neither success nor busy.
    const Case cases[] = {
        {0, 4, {1}},
        {0, 1, std::vector<uint32_t>(14, 1)},
        {0, 1, {1, 0}},
        {7, 1, {1}},
    };
    Put({{20, 1}});
    for (const Case& c : cases) {
        // Each case gets a new page, so a dialog or a list from the case before cannot affect it.
        Page();
        Answer(c.status, c.currency, c.kinds, {});
        EXPECT_NE(FrameGetChild(page, 6), 0u) << c.status << " " << c.currency << " " << c.kinds.size();
        EXPECT_EQ(Mask() & kStoreCheckoutReadyQuote, 0u);
        // The third case begins with the valid kind 1, yet the list stays empty. An answer is
        // checked as a whole before any of it is used.
        EXPECT_EQ(CtlDropListGetCount(FrameGetChild(pay, kKinds)), 0u);
        FrameDestroy(page);
        Step(0.016f);
    }
    // One log line for each malformed answer is enough, so the failed status does not have to log.
    EXPECT_GE(LogCount(L"Store quote"), 3u);
}

TEST_F(StoreCheckoutTest, PaymentCompletenessByKind) {
    // A fixed year will do, because the rule compares only the dates it is given and reads no
    // clock.
    const uint32_t year = 2030;
    struct Case {
        uint32_t kind;
        uint32_t security;
        bool startBox;
        uint32_t startMonth, startYear;
        bool bank;
        bool complete;
    };
    // The expiry is 5/2030. For kind 8 a start of 5/2030 is incomplete and 4/2030 is complete, so
    // the start must lie before the expiry. Month 12 of 2029 passes although 12 is above 5,
    // because the year counts first. The start box replaces the date for kind 8 but not for kind
    // 9. Kind 4 needs a code of four characters and kind 12 needs the bank fields.
    const Case cases[] = {
        {1, 3, false, 0, 0, false, true},           {4, 3, false, 0, 0, false, false},
        {4, 4, false, 0, 0, false, true},           {8, 3, true, 0, 0, false, true},
        {8, 3, false, 5, year, false, false},       {8, 3, false, 4, year, false, true},
        {9, 3, true, 5, year, false, false},        {9, 3, false, 12, year - 1, false, true},
        {12, 3, false, 0, 0, false, false},         {12, 3, false, 0, 0, true, true},
        {13, 0, false, 0, 0, false, true},          {0, 3, false, 0, 0, true, false},
        {2, 2, false, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        StorePaymentInput in{};
        in.kind = c.kind;
        // Name and card are given except for kind 13, which has to be complete without them.
        in.name = in.card = c.kind != 13;
        in.securityLength = c.security;
        in.startBox = c.startBox;
        in.startMonth = c.startMonth;
        in.startYear = c.startYear;
        in.expiryMonth = 5;
        in.expiryYear = year;
        in.bank1 = in.bank2 = in.bank3 = c.bank;
        EXPECT_EQ(StorePaymentComplete(in), c.complete) << "kind " << c.kind << " security " << c.security;
    }
    // The field groups of each kind.
    EXPECT_EQ(StorePaymentKindFields(1), uint32_t(kStorePayCard | kStorePayExpiry | kStorePayLine9));
    EXPECT_EQ(StorePaymentKindFields(8) & (kStorePayStart | kStorePayStartBox), uint32_t(kStorePayStart | kStorePayStartBox));
    EXPECT_EQ(StorePaymentKindFields(9) & kStorePayStartBox, 0u);
    EXPECT_EQ(StorePaymentKindFields(12) & (kStorePayBank | kStorePayExpiry), uint32_t(kStorePayBank));
    EXPECT_EQ(StorePaymentKindFields(13), 0u);
    EXPECT_EQ(StorePaymentKindFields(40), uint32_t(kStorePayLine9));
}

TEST_F(StoreCheckoutTest, CountryOrderPutsTheLeadingCodesFirst) {
    std::vector<std::pair<std::wstring, std::wstring>> items = {
        {L"zeta", L"ZZ"}, {L"United States", L"US"}, {L"alpha", L"AA"}, {L"Canada", L"CA"}, {L"Beta", L"BB"},
        {L"(none)", L"__"}, {L"France", L"FR"}, {L"Germany", L"DE"}, {L"Spain", L"ES"}, {L"Italy", L"IT"},
        {L"Britain", L"GB"}};
    // StoreCountryOrder tells whether its first country comes after its second, while std::sort
    // asks whether a comes before b. The arguments are therefore passed in reverse.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return StoreCountryOrder(b.first.c_str(), b.second.c_str(), a.first.c_str(), a.second.c_str());
    });
    std::wstring codes;
    for (const auto& i : items) codes += i.second + L" ";
    // The leading codes keep a fixed order that is not by name, since Britain follows Spain. The
    // rest goes by name without regard to case: comparing raw characters would put "Beta" before
    // "alpha".
    EXPECT_EQ(codes, L"__ CA FR DE IT ES GB US AA BB ZZ ");
}

TEST_F(StoreCheckoutTest, FilledOrderFormTheRequestAndTheWipedSecrets) {
    Put({{20, 2}, {22, 1}});
    Page();
    ClearNotices();
    // Kind 4 is the first row and has no value, so it is the one selected.
    Answer(0, 2, {4, 8}, {-1, -1});
    FillAddress(L"CA");
    TypeInto(address, kLine2, L"Flat 3");
    FillCard(L"123");
    // Kind 4 needs a security code of 4.
    EXPECT_EQ(Mask(), uint32_t(kStoreCheckoutReadyAll & ~kStoreCheckoutReadyPayment));
    TypeInto(pay, kSecurity, L"1234");
    EXPECT_EQ(Mask(), uint32_t(kStoreCheckoutReadyAll));
    ASSERT_FALSE(Ready().empty());
    EXPECT_EQ(Ready().back(), 1);
    // Rows count from 0, so row 2 is March, and row 1 of the years is next year. The form gives
    // them as "03/" and that year.
    PickItem(pay, kExpMonth, 2);
    PickItem(pay, kExpYear, 1);

    StoreOrderForm form;
    std::memset(&form, 0, sizeof form);
    // The page fills the form through the pointer before the send returns, so the fields can be
    // read without a step.
    FrameSend(page, kStoreCheckoutFill, 0, reinterpret_cast<intptr_t>(&form));
    EXPECT_EQ(form.lineCount, 2u);
    EXPECT_EQ(form.productCodes[0], StoreEntryProductCode(20));
    EXPECT_EQ(form.quantities[0], 2u);
    EXPECT_EQ(form.quantities[1], 1u);
    EXPECT_EQ(form.paymentKind, 4u);
    EXPECT_STREQ(form.securityCode, L"1234");
    EXPECT_STREQ(form.cardNumber, L"4111222233334444");
    EXPECT_STREQ(form.nameOnCard, L"Ada Brenn");
    EXPECT_EQ(std::wstring(form.expiry), L"03/" + std::to_wstring(ThisYear() + 1));
    EXPECT_STREQ(form.address, L"1 Harbour Row\nFlat 3");
    EXPECT_STREQ(form.city, L"Lindmoor");
    EXPECT_STREQ(form.countryCode, L"CA");
    // Canada was picked without a state. The form then carries the code "Ot" and an empty state
    // text.
    EXPECT_STREQ(form.stateCode, L"Ot");
    EXPECT_STREQ(form.stateText, L"");
    EXPECT_STREQ(form.postalCode, L"AB1 2CD");
    EXPECT_EQ(form.startMonth, 0u);
    // The secret edits hold nothing once the form is filled.
    for (uint32_t id : {kCard, kSecurity, kBank1, kBank2, kBank3, kIssue}) EXPECT_EQ(EditText(pay, id), L"") << id;

    StoreOrderSend(&form);
    ASSERT_EQ(g_cards.size(), 1u);
    const CardRequest& r = g_cards[0];
    EXPECT_EQ(r.codes, (std::vector<uint32_t>{StoreEntryProductCode(20), StoreEntryProductCode(22)}));
    // Word 1 carries the payment kind.
    EXPECT_EQ(r.words[0], 0u);
    EXPECT_EQ(r.words[1], 4u);
    EXPECT_EQ(r.card, L"4111222233334444");
    EXPECT_EQ(r.security, L"1234");
    EXPECT_EQ(r.expiry, L"03/" + std::to_wstring(ThisYear() + 1));
    EXPECT_EQ(r.texts, (std::vector<std::wstring>{L"Ada Brenn", L"1 Harbour Row\nFlat 3", L"Lindmoor", L"Ot", L"CA",
                                                   L"AB1 2CD", L"", L"", L"", L"", L""}));
    // The form holds only zeros once the request is queued.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&form);
    // Every byte is counted, padding included, so text left behind a shortened string would show
    // up too.
    EXPECT_EQ(std::count(bytes, bytes + sizeof form, uint8_t(0)), std::ptrdiff_t(sizeof form));
    // Nothing of the card reached the log.
    EXPECT_EQ(LogCount(L"4111"), 0u);
    EXPECT_EQ(LogCount(L"1234"), 0u);
}

TEST_F(StoreCheckoutTest, StartDateBoxIssueNumberAndUsStates) {
    Put({{20, 1}});
    Page();
    // Kind 8 is the one whose start date can be replaced by the box.
    Answer(0, 1, {8}, {-1});
    FillAddress(L"US");
    FillCard(L"321");
    TypeInto(pay, kIssue, L"07");
    // The start date equal to the expiry month is incomplete; the box makes it complete.
    const uint32_t year = ThisYear();
    PickItem(pay, kExpMonth, 4);
    PickItem(pay, kExpYear, 0);
    PickItem(pay, kStartMonth, 4);
    // The start years begin at 2000, so the row is the year minus 2000: 2030 would be row 30. The
    // expiry years begin with the current one, so row 0 there is the same year, and both dates are
    // May of it.
    PickItem(pay, kStartYear, int32_t(year - 2000));
    EXPECT_EQ(Mask() & kStoreCheckoutReadyPayment, 0u);
    ClickOn(FrameGetChild(pay, kStartBox));
    EXPECT_NE(Mask() & kStoreCheckoutReadyPayment, 0u);
    // The box also locks the month list, whose choice no longer counts.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(pay, kStartMonth)));

    // "US" with the state "Ot" needs the free-text state.
    EXPECT_TRUE(FrameIsShown(FrameGetChild(address, kState)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(address, kStateText)));
    PickItem(address, kState, ItemOfCode(address, kState, L"Ot", true));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(address, kStateText)));
    EXPECT_EQ(Mask() & kStoreCheckoutReadyAddress, 0u);
    TypeInto(address, kStateText, L"Harbour Isles");
    EXPECT_NE(Mask() & kStoreCheckoutReadyAddress, 0u);

    StoreOrderForm form;
    std::memset(&form, 0, sizeof form);
    FrameSend(page, kStoreCheckoutFill, 0, reinterpret_cast<intptr_t>(&form));
    EXPECT_EQ(form.paymentKind, 8u);
    // The issue number is parsed as a number, so "07" arrives as 7.
    EXPECT_EQ(form.issueNumber, 7u);
    // May is still picked in the disabled list. The ticked box makes the form carry zeros instead.
    EXPECT_EQ(form.startMonth, 0u);
    EXPECT_EQ(form.startYear, 0u);
    EXPECT_STREQ(form.countryCode, L"US");
    EXPECT_STREQ(form.stateCode, L"Ot");
    EXPECT_STREQ(form.stateText, L"Harbour Isles");

    // A language change rebuilds both lists without the "__" item and keeps the choices.
    Broadcast(kFrameMsgLanguage, nullptr);
    Step(0.016f);
    const FrameId countries = FrameGetChild(address, kCountry);
    EXPECT_EQ(CtlDropListGetCount(countries), kConstCountryCount);
    // The expected row is looked up again, because the rebuilt list may place the country
    // elsewhere.
    EXPECT_EQ(CtlDropListGetSel(countries), ItemOfCode(address, kCountry, L"US", false));
    EXPECT_EQ(CtlDropListGetSel(FrameGetChild(address, kState)), ItemOfCode(address, kState, L"Ot", true));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(address, kStateText)));

    // Another state of "US" is sent as chosen, and the free text goes.
    PickItem(address, kState, ItemOfCode(address, kState, L"CA", true));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(address, kStateText)));
    // Cleared again, so that nothing from the first fill can pass for a result of the second.
    std::memset(&form, 0, sizeof form);
    FrameSend(page, kStoreCheckoutFill, 0, reinterpret_cast<intptr_t>(&form));
    EXPECT_STREQ(form.stateCode, L"CA");
    EXPECT_STREQ(form.stateText, L"");
}

TEST_F(StoreCheckoutTest, KindWithValueIsChosenAtOnceAndShowsItsFields) {
    Put({{20, 1}});
    Page();
    Answer(0, 1, {1, 13}, {-1, 25});
    const FrameId kinds = FrameGetChild(pay, kKinds);
    // Kind 13 is in row 1 and carries the value 25, so it is preferred to the first row.
    EXPECT_EQ(CtlDropListGetSel(kinds), 1);
    // Kind 13 needs nothing typed: no card fields, no expiry, no line 9.
    for (uint32_t id : {uint32_t(kName), uint32_t(kCard), uint32_t(kSecurity), uint32_t(kExpMonth), 9u}) EXPECT_FALSE(FrameIsShown(FrameGetChild(pay, id))) << id;
    EXPECT_NE(Mask() & kStoreCheckoutReadyPayment, 0u);
    // Back to kind 1: the card fields and the expiry come back, and the data is missing again.
    PickItem(pay, kKinds, 0);
    for (uint32_t id : {uint32_t(kName), uint32_t(kCard), uint32_t(kSecurity), uint32_t(kExpMonth), 9u}) EXPECT_TRUE(FrameIsShown(FrameGetChild(pay, id))) << id;
    for (uint32_t id : {kBank1, kIssue, kStartBox}) EXPECT_FALSE(FrameIsShown(FrameGetChild(pay, id))) << id;
    // The card fields were never filled, so returning to kind 1 makes the payment incomplete.
    EXPECT_EQ(Mask() & kStoreCheckoutReadyPayment, 0u);
}

TEST_F(StoreCheckoutTest, SuccessTimeoutAndCancelClearTheSecrets) {
    Put({{20, 1}});
    Page();
    Answer(0, 1, {1}, {-1});
    FillAddress(L"FR");
    FillCard(L"555");
    // The full mask is the starting point, so each bit that drops later is the effect of the step
    // before it.
    EXPECT_EQ(Mask(), uint32_t(kStoreCheckoutReadyAll));
    // The store frame's cancel.
    FrameSend(page, kStoreCheckoutWipe, 0, 0);
    EXPECT_EQ(EditText(pay, kCard), L"");
    // The name on the card is not among the secrets and survives the wipe.
    EXPECT_EQ(EditText(pay, kName), L"Ada Brenn");
    // A successful order resets the payment panel: its list is filled again by the next quote.
    FillCard(L"555");
    // A first argument of 1 reports success.
    FrameBroadcast(StoreMsgOrderResult, 1, 0);
    Step(0.016f);
    EXPECT_EQ(EditText(pay, kSecurity), L"");
    EXPECT_EQ(CtlDropListGetCount(FrameGetChild(pay, kKinds)), 0u);
    // The success takes away the quantities bit as well as the payment bit, so the same order
    // cannot be ready again at once.
    EXPECT_EQ(Mask() & (kStoreCheckoutReadyPayment | kStoreCheckoutReadyQuantities), 0u);
    // Ten idle minutes: the secrets go and the store frame hears notification 7.
    FillCard(L"555");
    // Old notices are dropped, so the notification found below must come from the idle time.
    ClearNotices();
    // Steps of one second keep the ten minutes to about 600 frames. The extra second carries the
    // clock past the limit.
    Advance(kStoreCheckoutIdleSeconds + 1.0f, 1.0f);
    EXPECT_EQ(EditText(pay, kCard), L"");
    EXPECT_FALSE(NoticesOf(7, page).empty());
}

} // namespace

} // namespace uistore_store_checkout_test
