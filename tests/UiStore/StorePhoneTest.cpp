// The store's phone payment page on the UI harness: the tiles or the automatic kind, one quote
// per chosen kind, the quote answers (malformed ones refused), the form's pay button and the
// bounded phone number, and the partner links built from the compiled table only.
#include "Ui/Store/StorePhone.h"

#include "Engine/Controls/CtlEdit.h"
#include "Net/Gc/GcOps.h"
#include "Ui/Store/StoreRequests.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreTest.h"
#include "tests/UiStore/StoreSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uistore_store_phone_test {

namespace {

// Drives the phone payment page through raised notices and posted quote answers, and records what
// it sends out in three global vectors. A test calls Open, which stores the prices and the chosen
// entry before it creates the page, then raises a tile's notice and posts a quote, after which the
// form of the chosen kind can be read. SetUp empties the vectors and hooks the recorders in, and
// TearDown unhooks them. Tests that loop over cases destroy the page at the end of each turn,
// since SetUp does not run between cases.
struct Quote {
    uint32_t code, flag;
};
// The number is copied into a string of its own, so the record does not depend on the caller's
// buffer after OnPay returns.
struct Payment {
    uint32_t code, flag;
    std::wstring number;
};
// Global because the recorders are plain function pointers and cannot carry a pointer to the
// fixture.
std::vector<Quote> g_quotes;
std::vector<Payment> g_payments;
std::vector<std::string> g_opened;

void OnQuote(uint32_t code, uint32_t flag) { g_quotes.push_back(Quote{code, flag}); }
void OnPay(uint32_t code, uint32_t flag, const wchar_t* number) { g_payments.push_back(Payment{code, flag, number}); }
void OnOpen(const char* url) { g_opened.push_back(url); }

// The catalogue answer takes prices as the bit pattern of a float, not as a converted integer:
// 1.0f becomes 0x3F800000, not 1.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The struct is zeroed first, so fields not named here are 0. The texts used are shorter than
// their copy limits ("GB" has 2 characters of 3, "8844" 4 of 15), so wcsncpy also writes the
// terminator.
std::vector<uint8_t> QuoteBytes(uint32_t status, uint32_t second, const wchar_t* country) {
    StorePhoneQuote q;
    std::memset(&q, 0, sizeof q);
    q.status = status;
    q.second = second;
    std::wcsncpy(q.country, country, 3);
    std::wcsncpy(q.kind0Text, L"8844", 15);
    std::wcsncpy(q.kind1Text, L"PAY 8844", 19);
    std::vector<uint8_t> bytes(sizeof q);
    std::memcpy(bytes.data(), &q, sizeof q);
    return bytes;
}

class StorePhoneTest : public StoreTestBase {
protected:
    void SetUp() override {
        StoreTestBase::SetUp();
        g_quotes.clear();
        g_payments.clear();
        g_opened.clear();
        // Static because the sink is handed over by address and has to outlive SetUp.
        static const StoreSessionSink session{nullptr, nullptr, nullptr, &OnQuote, &OnPay};
        StoreTestSetSessionSink(&session);
        StoreTestSetUrlOpener(&OnOpen);
    }
    void TearDown() override {
        StoreTestSetSessionSink(nullptr);
        StoreTestSetUrlOpener(nullptr);
        StoreTestBase::TearDown();
    }
    // Phone prices of an entry (first and second phone rows, currency slot 1) and the page.
    void Open(uint32_t entry, float first, float second) {
        GcStoreCatalog answer;
        std::memset(&answer, 0, sizeof answer);
        answer.second = 1;
        answer.count = 1;
        // One product is priced, so its code is values[0] and its prices stand at index 0 of the
        // planes. The first index of planes is the price row, the second the currency slot.
        answer.values[0] = StoreEntryProductCode(entry);
        answer.planes[1][1][0] = Bits(first);
        answer.planes[2][1][0] = Bits(second);
        ASSERT_EQ(StoreCartSetPrices(answer), 1);
        // Has to be set before the page is created: a page without tiles asks for its quote before
        // Open returns.
        StoreCartContext().phoneEntry = entry;
        page = CreateAt(&StorePhonePageProc, FrameRect{0, 0, 1004, 610}, 0, 14);
        Step(0.016f);
    }
    FrameId Form(uint32_t kind) const { return FrameGetChild(page, kind == 0 ? kStorePhoneForm0 : kStorePhoneForm1); }
    void Answer(const std::vector<uint8_t>& quote) {
        PostEvent(kGcEventPhoneConfirmed, 0, quote);
        Advance(1.5f); // the chosen form slides in
    }

    FrameId page = 0;
};

TEST_F(StorePhoneTest, TilesShowOnlyWithAFirstRowPrice) {
    struct Case {
        float first;
        bool tiles;
        std::vector<uint32_t> flags; // the quotes sent at once
    };
    // With a first price the page waits for a choice and sends nothing. With 0 it settles on kind
    // 1 by itself and sends one quote with flag 0.
    const Case cases[] = {{4.99f, true, {}}, {0.0f, false, {0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        g_quotes.clear();
        Open(19, c.first, 2.99f);
        EXPECT_EQ(Shown(FrameGetChild(page, kStorePhoneTile0)) != 0, c.tiles);
        EXPECT_EQ(Shown(FrameGetChild(page, kStorePhoneTile1)) != 0, c.tiles);
        std::vector<uint32_t> flags;
        for (const Quote& q : g_quotes) flags.push_back(q.flag);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(StorePhonePageKind(page), c.tiles ? kStorePhoneNoKind : 1u);
        // Frees child id 14 for the page of the next case.
        FrameDestroy(page);
    }
}

TEST_F(StorePhoneTest, AChosenTileAsksOnceAndTheQuoteOpensItsForm) {
    Open(19, 4.99f, 2.99f);
    // The notices are raised directly, not by clicks. The repeated tile and the other tile both
    // come while the first quote is still unanswered, so neither may send a second one.
    FrameNotify(FrameGetChild(page, kStorePhoneTile0), 7, 0, 0);
    FrameNotify(FrameGetChild(page, kStorePhoneTile0), 7, 0, 0);
    FrameNotify(FrameGetChild(page, kStorePhoneTile1), 7, 1, 0);
    ASSERT_EQ(g_quotes.size(), 1u);
    EXPECT_EQ(g_quotes[0].code, StoreEntryProductCode(19));
    // The flag is not the kind's number: tile 0 sends 1, while the automatic kind 1 sends 0 in the
    // test above.
    EXPECT_EQ(g_quotes[0].flag, 1u);
    EXPECT_FALSE(Enabled(page));
    EXPECT_NE(FrameGetChild(page, kStorePhoneWait), 0u);

    Answer(QuoteBytes(0, 3, L"GB"));
    EXPECT_TRUE(Enabled(page));
    EXPECT_EQ(FrameGetChild(page, kStorePhoneWait), 0u);
    const FrameId form = Form(0);
    const FrameRect r = FrameGetFrameRect(form);
    // The page is 610 high and the form 406, which leaves 102 on either side.
    EXPECT_NEAR(r.y1, (610 - 406) / 2.0f, 2.0f); // in the middle of the page
    EXPECT_EQ(StorePhoneFormCountry(form), 0u);

    // The pay button waits for a number; a longer number is cut to 17 characters.
    const FrameId pay = FrameGetChild(form, kStorePhoneFormPay);
    EXPECT_FALSE(Enabled(pay));
    FrameSetFocus(FrameGetChild(form, kStorePhoneFormNumber));
    // These are 19 characters, so the final "45" is dropped and the payment carries the first 17.
    TypeText(L"0044123456789012345");
    Step(0.016f);
    EXPECT_TRUE(Enabled(pay));
    ClickOn(pay);
    Step(0.016f);
    ASSERT_EQ(g_payments.size(), 1u);
    EXPECT_EQ(g_payments[0].flag, 1u);
    EXPECT_EQ(g_payments[0].number, L"00441234567890123");
    EXPECT_EQ(Args(StoreMsgBusy).size(), 1u);
    // The order's result resets the form: the number is gone.
    FrameBroadcast(StoreMsgOrderResult, 0, 0);
    Step(0.016f);
    EXPECT_EQ(CtlEditGetTextLength(FrameGetChild(form, kStorePhoneFormNumber)), 0u);
    EXPECT_FALSE(Enabled(pay));
}

TEST_F(StorePhoneTest, FailedAndMalformedQuotesGoToTheStoreFrame) {
    struct Case {
        std::vector<uint8_t> bytes;
        const wchar_t* logged;
    };
    // The first quote is well formed and fails by its status, so no log text is looked for. The
    // other two are refused for their form: a second word of 4 (3 is accepted above) and a length
    // of 20 bytes.
    const Case cases[] = {
        {QuoteBytes(9, 0, L"GB"), nullptr},
        {QuoteBytes(0, 4, L"GB"), L"phone quote with word 4"},
        {std::vector<uint8_t>(20, 0), L"phone quote of 20 bytes"},
    };
    for (const Case& c : cases) {
        ClearNotices();
        Open(19, 4.99f, 2.99f);
        FrameNotify(FrameGetChild(page, kStorePhoneTile1), 7, 1, 0);
        // Posted without Answer, because no form slides in after a refused quote and one step is
        // enough.
        PostEvent(kGcEventPhoneConfirmed, 0, c.bytes);
        Step(0.016f);
        EXPECT_TRUE(Enabled(page));
        EXPECT_EQ(NoticesOf(6).size(), 1u);
        if (c.logged) {
            EXPECT_GE(LogCount(c.logged), 1u);
        }
        FrameDestroy(page);
    }
}

TEST_F(StorePhoneTest, PartnerLinksComeFromTheTableOnly) {
    struct Case {
        uint32_t entry, tile;
        const wchar_t* country;
        const char* opened; // the end of the terms link, null: nothing opened
    };
    const Case cases[] = {
        {19, 0, L"GB", "terms.aspx?PaywinID=921"},
        {19, 1, L"GB", "terms.aspx?PaywinID=911"},
        {19, 0, L"DE", "terms.aspx?PaywinID=941&langID=2"},
        {49, 0, L"GB", nullptr}, // kind 0 has no page for phone index 3
        {49, 1, L"FR", "terms.aspx?PaywinID=2122"},
    };
    for (const Case& c : cases) {
        // Packs the case into one number: entry 49 with tile 1 reads 491.
        SCOPED_TRACE(c.entry * 10 + c.tile);
        g_opened.clear();
        Open(c.entry, 4.99f, 2.99f);
        FrameNotify(FrameGetChild(page, c.tile == 0 ? kStorePhoneTile0 : kStorePhoneTile1), 7, 0, 0);
        Answer(QuoteBytes(0, 0, c.country));
        FrameNotify(FrameGetChild(Form(c.tile), kStorePhoneFormTerms), 7, 0, 0);
        if (c.opened) {
            ASSERT_EQ(g_opened.size(), 1u);
            // Searching backwards from position 0 can match at the very start alone, so this is a
            // prefix test.
            EXPECT_EQ(g_opened[0].rfind("https://", 0), 0u);
            // Compares the end of the link. A link shorter than the expected end would wrap the
            // subtraction, and substr would throw.
            EXPECT_EQ(g_opened[0].substr(g_opened[0].size() - std::strlen(c.opened)), c.opened);
        } else {
            EXPECT_TRUE(g_opened.empty());
            EXPECT_GE(LogCount(L"no partner page"), 1u);
        }
        FrameDestroy(page);
    }
    // A country other than "GB" or "DE" keeps the form's country index.
    Open(19, 4.99f, 2.99f);
    FrameNotify(FrameGetChild(page, kStorePhoneTile0), 7, 0, 0);
    Answer(QuoteBytes(0, 0, L"DE"));
    // The temporary byte vector lives until the end of this statement, so the pointer is good for
    // the duration of the send and no longer.
    FrameSend(Form(0), kStorePhoneFormQuote, 0, reinterpret_cast<intptr_t>(QuoteBytes(0, 0, L"FR").data()));
    EXPECT_EQ(StorePhoneFormCountry(Form(0)), 1u);
    // An entry without phone payment has index -1, whereas entry 49 above has index 3.
    EXPECT_EQ(StorePhoneIndex(20), -1);
}

} // namespace

} // namespace uistore_store_phone_test
