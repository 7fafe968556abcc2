// The store frame on the UI harness as child 4 of the recording parent: the opening and price
// answers, the page history and the parts shown per page, the link, account and phone roads,
// the retry and dismiss choices of the error dialogs, the order answers (malformed ones
// included), leaving with and without a cart, the themes and the wiping of the secret fields.
#include "Ui/Store/StoreFrame.h"

#include "Net/Gc/GcOps.h"
#include "Ui/Store/StoreAccount.h"
#include "Ui/Store/StorePhone.h"
#include "Ui/Store/StoreRequests.h"
#include "Ui/Store/StoreTest.h"
#include "tests/UiStore/StoreSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uistore_store_frame_test {

namespace {

// What the store asked of the outside since the last reset, in call order. SetUp clears it, and
// looping tests assign a fresh Sent at the start of a case, so the expected lists hold one case's
// requests.
struct Sent {
    std::vector<uint32_t> opens;
    std::vector<int> prices;
    uint32_t closes = 0;
    std::vector<std::wstring> links;
};
// Global because the sinks are tables of plain function pointers, which carry no pointer to the
// fixture.
Sent g_sent;

void OnOpen(uint32_t value) { g_sent.opens.push_back(value); }
// The tests expect 1 here after an opening answer of 0 and 0 after an answer of 176.
void OnPrices(int linked) { g_sent.prices.push_back(linked); }
void OnClose() { ++g_sent.closes; }
// The second string is dropped, so a test can count link requests or check their names but not
// what else was passed.
void OnLink(const wchar_t* name, const wchar_t*) { g_sent.links.push_back(name); }

// Payload of a kGcEventStore answer: the result code alone, as four bytes in the machine's own
// byte order.
std::vector<uint8_t> Word(int32_t value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Builds a price answer whose fields are zero apart from the two given. The memset also clears any
// padding, so the bytes copied out are fully defined. The currency type goes into `second`; 0 is
// accepted by the cart, 4 is refused.
std::vector<uint8_t> Catalog(int32_t result, uint32_t currency = 0) {
    GcStoreCatalog answer;
    std::memset(&answer, 0, sizeof answer);
    answer.result = result;
    answer.second = currency;
    std::vector<uint8_t> bytes(sizeof answer);
    std::memcpy(bytes.data(), &answer, sizeof answer);
    return bytes;
}

// Builds a 36-byte order answer from nine words: result in word 0, type in word 2, the float
// amount in word 6. The float is copied bit for bit, because assigning 9.99f to a uint32_t would
// convert it to 9.
std::vector<uint8_t> OrderAnswer(uint32_t result, uint32_t type) {
    uint32_t words[9] = {result, 0, type, 4711, 0, 0, 0, 0, 0};
    const float amount = 9.99f;
    std::memcpy(&words[6], &amount, 4);
    std::vector<uint8_t> bytes(sizeof words);
    std::memcpy(bytes.data(), words, sizeof words);
    return bytes;
}

// Drives a real store frame: Open creates it, PostEvent plays the server's answers, NotifyFrom
// plays a child's notice, and Step lets the frame act on them before the test looks at its state.
// Requests going out end in g_sent through the sinks.
class StoreFrameTest : public StoreTestBase {
protected:
    void SetUp() override {
        StoreTestBase::SetUp();
        g_sent = Sent{};
        // Both tables are static because their addresses are handed over and must stay valid after
        // SetUp returns.
        static const StoreSessionSink session{&OnOpen, &OnPrices, &OnClose, nullptr, nullptr};
        StoreTestSetSessionSink(&session);
        static const StoreRequestSink requests{nullptr, nullptr, &OnLink, nullptr};
        StoreTestSetRequestSink(&requests);
    }
    void TearDown() override {
        // The store can have closed itself during the test, so it is destroyed only if it is still
        // child 4. This happens before the sinks are removed, so they are still in place while the
        // frame goes down.
        if (store && Child(4) == store) FrameDestroy(store);
        StoreTestSetSessionSink(nullptr);
        StoreTestSetRequestSink(nullptr);
        StoreTestBase::TearDown();
    }

    void Open(uint32_t value = 7, uint32_t promo = 0) {
        record = StoreOpenRecord{value, 0, promo};
        // The frame receives the address of `record`, which is why the record is a fixture member
        // and not a local. A failing ASSERT in this helper returns from the helper, not from the
        // calling test.
        store = Create(&StoreFrameProc, 0x40, 4, reinterpret_cast<intptr_t>(&record));
        ASSERT_NE(store, 0u);
        Step(0.016f);
    }
    // Opens and answers up to the start page (linked or not).
    void OpenToStart(bool linked, uint32_t promo = 0) {
        Open(7, promo);
        // Result 0 opens as a linked account and 176 as an unlinked one. The opening answer must
        // come before the price answer, since it is what makes the frame ask for prices.
        PostEvent(kGcEventStore, 0, Word(linked ? 0 : 176));
        PostEvent(kGcEventCatalog, 0, Catalog(0));
        Step(0.016f);
    }
    int32_t Page() const { return StoreFrameRead(store).page; }
    FrameId Part(uint32_t id) const { return FrameGetChild(store, id); }
    // Raises a notice as if child `id` had sent it, then runs one step so that the page change or
    // request it causes can be checked at once. The child must exist already.
    void NotifyFrom(uint32_t id, uint32_t code, intptr_t value = 0, intptr_t pointer = 0) {
        const FrameId child = Part(id);
        ASSERT_NE(child, 0u) << "no child " << id;
        FrameNotify(child, code, value, pointer);
        Step(0.016f);
    }
    // One complete cart line, announced as the cart announces it.
    void FillCart() {
        Put({{0, 1}});
        FrameBroadcast(StoreMsgCartAdded, 0, 0);
        Step(0.016f);
    }
    // The parts that exist and are enabled.
    std::vector<uint32_t> LiveParts() const {
        // Ids are collected in ascending order, as in PartsOfPage, so the two lists can be
        // compared directly.
        std::vector<uint32_t> out;
        for (uint32_t id = 0; id < kStorePartCount; ++id)
            if (const FrameId p = Part(id); p && FrameIsEnabled(p)) out.push_back(id);
        return out;
    }
    static std::vector<uint32_t> PartsOfPage(int32_t page) {
        std::vector<uint32_t> out;
        for (uint32_t id = 0; id < kStorePartCount; ++id)
            if (StorePartTable()[id].pages & (1u << uint32_t(page))) out.push_back(id);
        return out;
    }

    StoreOpenRecord record{};
    // 0 means no frame. Tests that destroy the store or watch it close set this back to 0, so
    // TearDown leaves it alone.
    FrameId store = 0;
};

TEST_F(StoreFrameTest, OpeningAnswersChooseThePriceRequestOrAnError) {
    struct Case {
        int32_t result;
        std::vector<int> prices; // the price requests sent (1 the linked account's)
        uint32_t dialog;         // the error dialog opened, 0 none
    };
    // Results 0 and 176 both go on to a price request, with 1 and 0 as its argument. Result 11 has
    // a dialog of its own, while 5 shows the general account error; neither asks for prices.
    const Case cases[] = {{0, {1}, 0}, {176, {0}, 0}, {11, {}, kStoreChildAccountError11}, {5, {}, kStoreChildAccountError}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        g_sent = Sent{};
        Open(31);
        EXPECT_EQ(g_sent.opens, std::vector<uint32_t>{31});
        EXPECT_NE(Part(kStoreChildNetWait), 0u);
        // The page already has a value before anything is shown, so the loop below checks
        // separately that no part has been created yet.
        EXPECT_EQ(Page(), kStorePageLinkExisting);
        for (uint32_t id = 0; id < kStorePartCount; ++id) EXPECT_EQ(Part(id), 0u) << id;
        PostEvent(kGcEventStore, 0, Word(c.result));
        Step(0.016f);
        EXPECT_EQ(g_sent.prices, c.prices);
        EXPECT_EQ(Part(kStoreChildNetWait), 0u);
        if (c.dialog) {
            EXPECT_NE(Part(c.dialog), 0u);
        }
        for (uint32_t id = 0; id < kStorePartCount; ++id) EXPECT_EQ(Part(id), 0u) << id;
        // Each case creates the store again as child 4, so the old one has to go first.
        FrameDestroy(store);
        store = 0;
    }
}

TEST_F(StoreFrameTest, ThePriceAnswerShowsTheStartPageWithItsPartsOnly) {
    OpenToStart(false);
    EXPECT_EQ(Page(), kStorePageStart);
    // Comparing whole lists catches a part of another page left enabled as well as a missing one.
    EXPECT_EQ(LiveParts(), PartsOfPage(kStorePageStart));
    EXPECT_TRUE(FrameIsEnabled(store));
    // The pages reach the store context through their store frame.
    CStoreShopCart* cart = nullptr;
    // The cart comes back through the pointer passed as the last argument, which starts as null so
    // that an unanswered message fails the check.
    FrameSend(store, StoreMsgGetCart, 0, reinterpret_cast<intptr_t>(&cart));
    EXPECT_EQ(cart, &StoreCartContext());
    // The start page's theme: its clear colour once the spring has settled.
    Advance(8.0f, 0.1f);
    const StoreFrameState s = StoreFrameRead(store);
    // The spring approaches its target gradually, hence the tolerance instead of an exact
    // comparison.
    EXPECT_NEAR(s.colour[0], 26.0f, 0.5f);
    EXPECT_NEAR(s.colour[1], 37.0f, 0.5f);
    EXPECT_NEAR(s.colour[2], 77.0f, 0.5f);
    EXPECT_NEAR(s.weights[0], 1.0f, 0.01f);
}

TEST_F(StoreFrameTest, AFailedOrRefusedPriceAnswerOffersRetryOrClose) {
    Open();
    PostEvent(kGcEventStore, 0, Word(0));
    // The result is 0, so this answer fails on its currency type alone; the later Catalog(3) fails
    // on its result. Both must end in the same dialog.
    PostEvent(kGcEventCatalog, 0, Catalog(0, 4)); // a currency type the cart refuses
    Step(0.016f);
    EXPECT_EQ(Part(kStorePartLogo), 0u);
    ASSERT_NE(Part(kStoreChildPriceError), 0u);
    NotifyFrom(kStoreChildPriceError, 7);
    // Notice 7 retries: the second request repeats the linked flag of the first.
    EXPECT_EQ(g_sent.prices, (std::vector<int>{1, 1}));
    PostEvent(kGcEventCatalog, 0, Catalog(3));
    Step(0.016f);
    ASSERT_NE(Part(kStoreChildPriceError), 0u);
    // Notice 6 gives up: the parent hears one notice 6, and the store is gone after some time has
    // passed.
    NotifyFrom(kStoreChildPriceError, 6);
    EXPECT_EQ(NoticesOf(6).size(), 1u);
    Advance(0.5f);
    EXPECT_EQ(Child(4), 0u);
    EXPECT_EQ(g_sent.closes, 1u);
    store = 0;
}

TEST_F(StoreFrameTest, ForwardButtonsFollowTheNextStepAndAccountRetryResendsThePagesRequest) {
    Open();
    PostEvent(kGcEventStore, 0, Word(5));
    Step(0.016f);
    ASSERT_NE(Part(kStoreChildAccountError), 0u);
    NotifyFrom(kStoreChildAccountError, 7); // page 4: the opening again
    // One open request came from Open and one from the retry.
    EXPECT_EQ(g_sent.opens.size(), 2u);

    PostEvent(kGcEventStore, 0, Word(176));
    PostEvent(kGcEventCatalog, 0, Catalog(0));
    Step(0.016f);
    FillCart();
    // With an unlinked account and a filled cart, the step after the start page is linking, not
    // the checkout.
    EXPECT_EQ(StoreFrameRead(store).next[kStorePageStart], kStorePageLinkExisting);
    NotifyFrom(kStorePartNavBar, 70); // checkout
    EXPECT_EQ(Page(), kStorePageLinkExisting);
    NotifyFrom(kStorePartLinkExisting, 6, 0); // the login fields are not complete
    EXPECT_EQ(Page(), kStorePageLinkLogin);
    // -1 means there is no next step, which keeps the button disabled. The notice's value says
    // whether the fields are complete: 0 gives -1, 1 gives kStoreStepReady.
    EXPECT_EQ(StoreFrameRead(store).next[kStorePageLinkLogin], -1);
    EXPECT_FALSE(FrameIsEnabled(Part(kStorePartLoginNext)));
    NotifyFrom(kStorePartLinkExisting, 6, 1);
    EXPECT_EQ(StoreFrameRead(store).next[kStorePageLinkLogin], kStoreStepReady);
    EXPECT_TRUE(FrameIsEnabled(Part(kStorePartLoginNext)));

    NotifyFrom(kStorePartLoginNext, 6);
    EXPECT_EQ(g_sent.links.size(), 1u);
    EXPECT_FALSE(FrameIsEnabled(store));
    EXPECT_NE(Part(kStoreChildAccountWait), 0u);
    // The link answer uses the same event as the opening answer. The retry after this failure must
    // therefore resend the link, not the opening, so links grows to 2.
    PostEvent(kGcEventStore, 0, Word(7));
    Step(0.016f);
    ASSERT_NE(Part(kStoreChildAccountError), 0u);
    NotifyFrom(kStoreChildAccountError, 7); // page 5: the link login again
    EXPECT_EQ(g_sent.links.size(), 2u);
}

TEST_F(StoreFrameTest, ALinkLeadsToTheRoadsPageWithTheStartPageBelow) {
    struct Case {
        bool phone;
        int32_t page;
    };
    // Both roads start from an unlinked account and are diverted to the link page; the page wanted
    // at first must be remembered until the link succeeds.
    for (const Case c : {Case{false, kStorePageCheckout}, Case{true, kStorePagePhonePayment}}) {
        SCOPED_TRACE(c.page);
        g_sent = Sent{};
        // The cart context is shared and outlives the frame, so the line from the previous case is
        // removed here.
        StoreCartReset(0);
        OpenToStart(false);
        FillCart();
        if (c.phone) FrameBroadcast(StoreMsgPhoneEntry, 0, 0);
        else FrameNotify(Part(kStorePartNavBar), 70, 0, 0);
        Step(0.016f);
        EXPECT_EQ(Page(), kStorePageLinkExisting);
        NotifyFrom(kStorePartLinkExisting, 6, 1);
        NotifyFrom(kStorePartLoginNext, 6);
        EXPECT_EQ(StoreFrameRead(store).linkState, 1u);
        // Drops the request made on opening, so the check below sees just the one that follows the
        // link.
        g_sent.prices.clear();
        PostEvent(kGcEventStore, 0, Word(0));
        PostEvent(kGcEventCatalog, 0, Catalog(0));
        Step(0.016f);
        EXPECT_EQ(g_sent.prices, std::vector<int>{1});
        StoreFrameState s = StoreFrameRead(store);
        EXPECT_EQ(s.page, c.page);
        // The link pages are left out of the way back: the previous button goes from the
        // destination straight to the start page.
        EXPECT_EQ(s.prev[c.page], kStorePageStart);
        // linkState was 1 while the answer was awaited and is 2 once the account is linked.
        EXPECT_EQ(s.linkState, 2u);
        EXPECT_TRUE(FrameIsEnabled(store));
        NotifyFrom(kStorePartBtnPrev, 6);
        EXPECT_EQ(Page(), kStorePageStart);
        // Linked now: the next checkout goes straight to the checkout page.
        if (!c.phone) {
            NotifyFrom(kStorePartNavBar, 70);
            EXPECT_EQ(Page(), kStorePageCheckout);
        }
        FrameDestroy(store);
        store = 0;
    }
}

TEST_F(StoreFrameTest, ThePromotionPageAndTheCatalogueReplacingThePageBelowIt) {
    // A nonzero promo in the open record puts the promotion page on top of the start page.
    OpenToStart(true, 1);
    StoreFrameState s = StoreFrameRead(store);
    EXPECT_EQ(s.page, kStorePagePromo);
    EXPECT_EQ(s.prev[kStorePagePromo], kStorePageStart);
    EXPECT_EQ(Args(StoreMsgShowPromo).size(), 1u);
    EXPECT_FALSE(FrameIsEnabled(Part(kStorePartStartPage)));
    FrameBroadcast(StoreMsgShowCatalog, 1, 0);
    Step(0.016f);
    s = StoreFrameRead(store);
    EXPECT_EQ(s.page, kStorePageCatalog1);
    // The catalogue takes the promotion page's place in the history, so going back from it cannot
    // return there.
    EXPECT_NE(s.prev[kStorePageCatalog1], kStorePagePromo);
    EXPECT_EQ(Args(StoreMsgCatalogShown), std::vector<intptr_t>{1});
    EXPECT_EQ(LiveParts(), PartsOfPage(kStorePageCatalog1));
    // The logo on a catalogue page returns to the start page; the promotion page's highlighted
    // text goes back to the page below it.
    NotifyFrom(kStorePartLogo, 6);
    EXPECT_EQ(Page(), kStorePageStart);
    FrameBroadcast(StoreMsgShowPromo, 0, 0);
    Step(0.016f);
    EXPECT_EQ(Page(), kStorePagePromo);
    NotifyFrom(kStorePartPromo, 6);
    EXPECT_EQ(Page(), kStorePageStart);
    EXPECT_EQ(LiveParts(), PartsOfPage(kStorePageStart));
}

TEST_F(StoreFrameTest, LeavingAsksFirstWithACartAndClosesAtOnceWithout) {
    struct Case {
        bool cart;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.cart);
        // Notices pile up over the cases, and the count of notice 6 below has to be this case's
        // own.
        ClearNotices();
        g_sent = Sent{};
        OpenToStart(true);
        if (c.cart) FillCart();
        // The bar's leave button.
        NotifyFrom(kStorePartNavBar, 71);
        if (c.cart) {
            ASSERT_NE(Part(kStoreChildLeaveQuestion), 0u);
            EXPECT_TRUE(NoticesOf(6).empty());
            // The player agrees: the cart is emptied and the bar presses its leave button again.
            NotifyFrom(kStoreChildLeaveQuestion, 11);
            EXPECT_EQ(StoreCartContext().lines.Count(), 0u);
        }
        EXPECT_EQ(NoticesOf(6).size(), 1u);
        // The frame still exists here but no longer takes input; it disappears during the Advance
        // that follows.
        EXPECT_FALSE(FrameIsEnabled(store));
        Advance(0.5f);
        EXPECT_EQ(Child(4), 0u);
        EXPECT_EQ(g_sent.closes, 1u);
        store = 0;
    }
}

TEST_F(StoreFrameTest, OrderAnswersConfirmOrFailAndMalformedOnesFail) {
    struct Case {
        uint32_t result, type;
        bool confirmed;
    };
    // The last case has a good result of 0 but type 4, and must fail like the refused order with
    // result 12.
    const Case cases[] = {{0, 1, true}, {12, 1, false}, {0, 4, false}};
    for (const Case& c : cases) {
        // Type and result share one number in the trace: type 1 with result 12 reads 112, type 4
        // with result 0 reads 400.
        SCOPED_TRACE(c.type * 100 + c.result);
        StoreHeardLog().clear();
        OpenToStart(true);
        FrameBroadcast(StoreMsgBusy, 0, 0);
        EXPECT_FALSE(FrameIsEnabled(store));
        EXPECT_NE(Part(kStoreChildOrderWait), 0u);
        PostEvent(kGcEventPhoneStarted, 0, OrderAnswer(c.result, c.type));
        Step(0.016f);
        EXPECT_EQ(Part(kStoreChildOrderWait), 0u);
        // The pages are told the outcome once, as 1 or 0, whichever way the order failed.
        EXPECT_EQ(Args(StoreMsgOrderResult), std::vector<intptr_t>{c.confirmed ? 1 : 0});
        if (c.confirmed) {
            EXPECT_EQ(Page(), kStorePageConfirm);
            EXPECT_NE(Part(kStorePartConfirm), 0u);
            EXPECT_TRUE(FrameIsEnabled(store));
        } else {
            EXPECT_NE(Part(kStoreChildOrderError), 0u);
            EXPECT_EQ(Page(), kStorePageStart);
            // A failed order leaves the page where it was, and dismissing the dialog makes the
            // store usable again.
            NotifyFrom(kStoreChildOrderError, 6);
            EXPECT_TRUE(FrameIsEnabled(store));
        }
        FrameDestroy(store);
        store = 0;
    }
    EXPECT_GE(LogCount(L"currency type 4"), 1u);
}

TEST_F(StoreFrameTest, EntryThemesColourEveryPageButTheStartPage) {
    OpenToStart(true);
    // The entry is chosen while the start page is up. Its theme must not show there, yet must be
    // kept for the catalogue page opened next.
    FrameBroadcast(StoreMsgEntrySelected, 8, 0);
    Advance(8.0f, 0.1f);
    StoreFrameState s = StoreFrameRead(store);
    EXPECT_NEAR(s.colour[2], 77.0f, 0.5f); // the start page keeps its own row
    FrameBroadcast(StoreMsgShowCatalog, 0, 0);
    Advance(8.0f, 0.1f);
    s = StoreFrameRead(store);
    EXPECT_NEAR(s.colour[0], 22.0f, 0.5f);
    EXPECT_NEAR(s.colour[1], 66.0f, 0.5f);
    EXPECT_NEAR(s.colour[2], 95.0f, 0.5f);
    // The weights show the blend: the start page's theme has faded to 0 as the entry's theme
    // reached 1.
    EXPECT_NEAR(s.weights[1], 1.0f, 0.01f);
    EXPECT_NEAR(s.weights[0], 0.0f, 0.01f);
}

TEST_F(StoreFrameTest, LeavingTheLoginPageClearsThePassword) {
    OpenToStart(false);
    FillCart();
    NotifyFrom(kStorePartNavBar, 70);
    const FrameId link = Part(kStorePartLinkExisting);
    ASSERT_NE(link, 0u);
    // The password edit is child 4 of the link page.
    NotifyFrom(kStorePartLinkExisting, 6, 0);
    EXPECT_EQ(Page(), kStorePageLinkLogin);
    CtlEditSetText(FrameGetChild(link, 4), L"secret99");
    // Makes sure the text really was in the edit, since an edit that never took it would pass the
    // final check too.
    ASSERT_EQ(EditText(link, 4), L"secret99");
    NotifyFrom(kStorePartBtnCancel, 6);
    EXPECT_EQ(Page(), kStorePageStart);
    // Read through the id fetched earlier: the link page outlives the page change, so its text
    // would stay if it were not wiped.
    EXPECT_EQ(EditText(link, 4), L"");
}

TEST_F(StoreFrameTest, LeavingThePhonePageClearsThePhoneNumber) {
    OpenToStart(true);
    // The account is linked, so the phone page opens directly without the link pages between.
    FrameBroadcast(StoreMsgPhoneEntry, 19, 0);
    Step(0.016f);
    ASSERT_EQ(Page(), kStorePagePhonePayment);
    const FrameId form = FrameGetChild(Part(kStorePartPhonePayment), kStorePhoneForm0);
    ASSERT_NE(form, 0u);
    CtlEditSetText(FrameGetChild(form, kStorePhoneFormNumber), L"0044123");
    NotifyFrom(kStorePartBtnPrev, 6);
    EXPECT_EQ(Page(), kStorePageStart);
    EXPECT_EQ(CtlEditGetTextLength(FrameGetChild(form, kStorePhoneFormNumber)), 0u);
}

} // namespace

} // namespace uistore_store_frame_test
