// The store's start page and catalogue part inside the store frame: the banner's kind and the
// entry it promotes, the offer lists, selecting a catalogue page with and without the listing
// test, the product list's order, the cross-fade of the two detail views, and the details
// panel's price, reason text and add button by the purchase rules.
#include "Ui/Store/StoreCatalog.h"

#include "Base/rtl/Array.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Net/Gc/GcOps.h"
#include "Ui/Store/StoreFrame.h"
#include "Ui/Store/StoreRequests.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreStart.h"
#include "Ui/Store/StoreTest.h"
#include "tests/UiStore/StoreSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The session sink's callbacks do nothing, because the tests post the store's answers themselves
// through Open.
void NoOpen(uint32_t) {}
void NoPrices(int) {}
void NoClose() {}

// Packs the value as four bytes in the machine's own order, the raw payload form that PostEvent
// takes.
std::vector<uint8_t> Word(int32_t value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// A price answer (currency type 1) pricing the product codes of the entries at 9.99.
std::vector<uint8_t> PriceAnswer(const std::vector<uint32_t>& entries) {
    GcStoreCatalog answer;
    // Clears count, which serves below as the write index, along with the price slots the loop
    // leaves unset.
    std::memset(&answer, 0, sizeof answer);
    answer.second = 1;
    // Several entries can share one product code, as entries 0 to 5 do in the region test. The set
    // keeps each code once, so the answer holds no duplicate line.
    std::set<uint32_t> codes;
    for (uint32_t e : entries) codes.insert(StoreEntryProductCode(e));
    const float price = 9.99f;
    // The price planes hold 32-bit words, so the float goes in as its bit pattern. A plain
    // assignment would convert 9.99 to the integer 9.
    uint32_t bits;
    std::memcpy(&bits, &price, 4);
    for (uint32_t code : codes) {
        answer.values[answer.count] = code;
        // The prices sit at the same index as their code in values, so count may only go up after
        // both are written. Slot 0 of the plane stays zero, and slots 1 to 3 all get the same
        // price.
        for (uint32_t s = 1; s < 4; ++s) answer.planes[0][s][answer.count] = bits;
        ++answer.count;
    }
    // The whole structure is sent whatever the count. For an empty list that is an answer with
    // second = 1 and no codes, which the test with nothing priced relies on.
    std::vector<uint8_t> bytes(sizeof answer);
    std::memcpy(bytes.data(), &answer, sizeof answer);
    return bytes;
}

// Entries 0 to 99 are the valid range. 100 is the first number outside it and also marks an empty
// slot in an offer list.
std::vector<uint32_t> AllEntries() {
    std::vector<uint32_t> out;
    for (uint32_t e = 0; e < 100; ++e) out.push_back(e);
    return out;
}

// Fixture that runs the start page and the catalogue inside a real store frame. Its helpers look
// the parts up again on each call, so a test may destroy the store and open another without
// refreshing anything but the store member, which Open sets.
class StoreShopTest : public StoreTestBase {
protected:
    void SetUp() override {
        StoreTestBase::SetUp();
        // Static, so the address given to the setter stays valid after SetUp returns and until
        // TearDown sets it back to null.
        static const StoreSessionSink session{&NoOpen, &NoPrices, &NoClose, nullptr, nullptr};
        StoreTestSetSessionSink(&session);
        // Both part procs are set before a test calls Open, which creates the store frame that
        // hosts them.
        StoreFrameSetPartProc(kStorePartStartPage, &StoreStartPageProc);
        StoreFrameSetPartProc(kStorePartStore, &StoreCatalogPartProc);
    }
    void TearDown() override {
        // A test that destroyed its store leaves the old id in the member. Comparing it with the
        // live child 4 keeps such an id from being destroyed twice. The frame goes before its
        // procs and sink are cleared.
        if (store && Child(4) == store) FrameDestroy(store);
        StoreFrameSetPartProc(kStorePartStartPage, nullptr);
        StoreFrameSetPartProc(kStorePartStore, nullptr);
        StoreTestSetSessionSink(nullptr);
        StoreTestBase::TearDown();
    }
    // Opens the store with the offer flags and answers up to the start page, pricing the entries.
    void Open(uint32_t offerFlags, const std::vector<uint32_t>& priced = AllEntries()) {
        // The record is a member rather than a local because its address travels as the creation
        // parameter, so it outlives this call.
        record = StoreOpenRecord{7, offerFlags, 0};
        // The 4 is the child id under which TearDown looks for the store again.
        store = CreateAt(&StoreFrameProc, FrameRect{0, 0, 1024, 768}, 0x40, 4, reinterpret_cast<intptr_t>(&record));
        // A failed ASSERT in a helper leaves only the helper. The calling test goes on, so later
        // lookups would then work on frame 0.
        ASSERT_NE(store, 0u);
        // One step lets the new frame run before the answers arrive, and a second step after them
        // lets it move on to the start page.
        Step(0.016f);
        PostEvent(kGcEventStore, 0, Word(176));
        PostEvent(kGcEventCatalog, 0, PriceAnswer(priced));
        Step(0.016f);
        ASSERT_EQ(StoreFrameRead(store).page, kStorePageStart);
    }
    FrameId Part(uint32_t id) const { return FrameGetChild(store, id); }
    FrameId Start() const { return Part(kStorePartStartPage); }
    FrameId Catalogue() const { return Part(kStorePartStore); }
    // This is a copy of the state at the time of the call. Tests call it again after each
    // broadcast instead of keeping the result.
    StoreCatalogState State() const { return StoreCatalogRead(Catalogue()); }
    FrameId View(uint32_t id) const { return FrameGetChild(Catalogue(), id); }
    // The details panel is the content of its view, not a direct child of the catalogue. Opacity
    // is read from the view, while the shown entry is asked of the panel.
    FrameId Panel(uint32_t view) const { return CtlViewGetContent(View(view)); }
    // The entries of a frame list's rows, in display order.
    static std::vector<uint32_t> RowEntries(FrameId rows) {
        std::vector<uint32_t> out;
        // A rows frame of 0 gives an empty list. Children that do not run the item proc are passed
        // over, so other frames among the rows do not disturb the order.
        for (FrameId c = rows ? FrameGetFirstChild(rows) : 0; c; c = FrameGetNextChild(c))
            if (FrameHasProc(c, &StoreItemProc)) out.push_back(uint32_t(FrameSend(c, kStoreItemEntry, 0, 0)));
        return out;
    }
    // The list frame is asked for its rows frame by message. A missing list and an empty one both
    // come back as an empty vector.
    std::vector<uint32_t> ProductRows() const {
        const FrameId list = FrameGetChild(Catalogue(), kStoreCatalogList);
        return RowEntries(list ? FrameId(FrameSend(list, kStoreProductListRows, 0, 0)) : 0);
    }
    // The rows are a child of the offer list here, so no message is needed. A missing list reads
    // as empty, as in ProductRows.
    std::vector<uint32_t> OfferRows(uint32_t list) const {
        const FrameId offers = StoreStartOfferList(Start(), list);
        return RowEntries(offers ? FrameGetChild(offers, kStoreOfferRows) : 0);
    }

    PrefsOnTempFile prefs; // the dialog decoration reads the close-key preference
    StoreOpenRecord record{};
    FrameId store = 0;
};

// ---- Start page --------------------------------------------------------------------------------

TEST(StoreBanner, KindAndPromotedEntryFollowTheOfferFlagsAndFeatures) {
    // An entry of -1 means the banner has a kind but promotes no product.
    struct Case {
        uint32_t flags;
        uint64_t features;
        uint32_t kind;
        int32_t entry;
    };
    // Flag 256 shows how the feature 0x20000 works. Alone, the flag gives kind 10 and entry 17,
    // and with the feature it keeps kind 10 but loses the entry. Together with flag 128 the
    // feature hands the banner over to kind 9 and entry 79. Flag 32 next to 8 keeps kind 4 but
    // changes the entry from 61 to 73.
    const Case cases[] = {
        {0, 0, 12, -1},          {0, 0x20000, 12, -1},       {256, 0, 10, 17},         {256, 0x20000, 10, -1},
        {4, 0, 1, -1},           {8, 0, 4, 61},              {32 | 8, 0, 4, 73},       {64, 0, 8, 76},
        {0x40000, 0, 20, 95},    {128, 0, 9, 79},            {256 | 128, 0, 10, 17},   {256 | 128, 0x20000, 9, 79},
        {0x80000, 0, 21, 98},    {512, 0, 11, 83},           {1024, 0, 12, 87},        {0x4000, 0, 16, -1},
        {0x8000, 0, 17, -1},     {0x10000, 0, 18, -1},       {0x20000, 0, 19, 92},
    };
    for (const Case& c : cases) {
        // Flags and features are printed in hex, the form in which the larger values stand in the
        // table.
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.features);
        EXPECT_EQ(StoreBannerKind(c.flags, c.features), c.kind);
        EXPECT_EQ(StoreBannerEntry(c.flags, c.features), c.entry);
    }
    // Spot checks of the look table. Kind 3, which none of the cases above produces, has no
    // picture.
    EXPECT_EQ(StoreBannerLookOf(10).bodyStyle, 10u);
    EXPECT_EQ(StoreBannerLookOf(16).bodyColour, 0xFFFFBA00u);
    EXPECT_EQ(StoreBannerLookOf(3).picture, 0u);
}

TEST_F(StoreShopTest, OfferListsShowTheirListedEntriesAndListOneSkipsEmptySlots) {
    Open(0);
    // Region 1: list 0 keeps its own order; list 1 (no offer flag) has one entry of region 0.
    EXPECT_EQ(OfferRows(0), (std::vector<uint32_t>{67, 64, 5, 32, 33, 14, 16}));
    EXPECT_EQ(OfferRows(1), (std::vector<uint32_t>{89}));
    const FrameId row = FrameGetFirstChild(FrameGetChild(StoreStartOfferList(Start(), 0), kStoreOfferRows));
    // Comparing the masked style with both bits demands both. A test for non-zero would pass with
    // either one alone.
    EXPECT_EQ(FrameGetStyle(row) & (kStoreItemCompact | kStoreItemLarge), kStoreItemCompact | kStoreItemLarge);
    // Open creates the store as child 4 again, so the first one has to go before the second call.
    FrameDestroy(store);
    // Flag 4096's list holds three empty slots (100): they are skipped, not looked up.
    Open(4096);
    uint32_t count = 0;
    // The raw table is read directly to show that the empty slots are in it, six numbers with 100
    // three times, and that the skipping happens when the rows are built.
    const uint8_t* list = StoreOfferEntries(1, 4096, &count);
    EXPECT_EQ(std::vector<uint32_t>(list, list + count), (std::vector<uint32_t>{70, 79, 98, 100, 100, 100}));
    // Entries 70, 79 and 98 make no row either, although Open prices entries 0 to 99 by default. A
    // price alone does not list an entry.
    EXPECT_TRUE(OfferRows(1).empty());
}

// A price answer that prices nothing lists nothing: only the banner leads to a product.
TEST_F(StoreShopTest, WithNothingPricedOnlyTheBannerLeadsToAProduct) {
    // Without the feature 0x20000, flag 256 promotes entry 17, which the click at the end expects.
    SetAccount(0, 0);
    // The empty list replaces the default of pricing entries 0 to 99.
    Open(256, {});
    EXPECT_TRUE(OfferRows(0).empty());
    EXPECT_TRUE(OfferRows(1).empty());
    const FrameId banner = FrameGetChild(Start(), kStoreStartBanner);
    ASSERT_NE(banner, 0u);
    EXPECT_EQ(FrameSend(banner, kStoreBannerKindQuery, 0, 0), 10);
    // An offer heading's link leads to its catalogue page: no entry is selected, the list is out
    // of view.
    const FrameId heading = FrameGetChild(StoreStartOfferList(Start(), 1), kStoreOfferHeading);
    ASSERT_NE(heading, 0u);
    // Notification 7 is sent as if the link in the heading's child 0 had been clicked. The
    // description links of the details panel use the same code.
    FrameNotify(FrameGetChild(heading, 0), 7, 1, 0);
    Advance(0.5f);
    EXPECT_EQ(StoreFrameRead(store).page, kStorePageCatalog1);
    EXPECT_EQ(State().catalogue, 1);
    EXPECT_EQ(State().selected, -1);
    EXPECT_EQ(State().listSpring[1], 0.0f);
    // The list's right edge lies left of 0, so none of it is on screen. With an entry selected the
    // same edge passes 250.
    EXPECT_LT(FrameGetFrameRect(FrameGetChild(Catalogue(), kStoreCatalogList)).x2, 0.0f);
    EXPECT_TRUE(ProductRows().empty());
    // Back on the start page, the banner's click promotes entry 17 of catalogue 0.
    FrameNotify(Part(kStorePartBtnShopPrev), 6, 0, 0);
    Advance(0.5f);
    ASSERT_EQ(StoreFrameRead(store).page, kStorePageStart);
    // Cleared after the return to the start page, so that only broadcasts caused by the banner's
    // click are counted.
    StoreHeardLog().clear();
    // The banner's id was taken before the catalogue was visited, so the click also shows that the
    // start page's frames outlive a page change.
    ClickOn(banner);
    Advance(0.5f);
    EXPECT_EQ(Args(StoreMsgShowCatalog), std::vector<intptr_t>{0});
    EXPECT_EQ(StoreFrameRead(store).page, kStorePageCatalog0);
    // The banner's entry is selected although nothing is priced, so a selection does not depend on
    // the entry being listed.
    EXPECT_EQ(State().selected, 17);
    EXPECT_EQ(FrameSend(Panel(State().showing), kStoreDetailsEntry, 0, 0), 17);
}

TEST_F(StoreShopTest, TheBannerPromotesNothingWithoutAnOfferOrWithTheFeature) {
    // The two ways to get no entry: no offer flag at all, and flag 256 with the feature 0x20000.
    for (uint64_t features : {uint64_t(0), uint64_t(0x20000)}) {
        SCOPED_TRACE(features);
        SetAccount(0, features);
        Open(features ? 256 : 0);
        // Half a second passes before the log is cleared, so broadcasts from opening the store
        // cannot be taken for the click's.
        Advance(0.5f);
        StoreHeardLog().clear();
        ClickOn(FrameGetChild(Start(), kStoreStartBanner));
        Step(0.016f);
        EXPECT_TRUE(Args(StoreMsgShowCatalog).empty());
        EXPECT_TRUE(Args(StoreMsgEntrySelected).empty());
        EXPECT_EQ(StoreFrameRead(store).page, kStorePageStart);
        // The next round opens a new store under the same child id.
        FrameDestroy(store);
    }
}

// ---- Catalogue part ------------------------------------------------------------------------

TEST_F(StoreShopTest, ACatalogueSelectsItsFirstListedShowcaseEntryAndListsByRank) {
    Open(0);
    FrameBroadcast(StoreMsgShowCatalog, 0, 0);
    Advance(1.0f);
    // 17 (region 2) and 66 (region 3) are not listed in region 1; 14 is.
    EXPECT_EQ(State().catalogue, 0);
    // The selection does not follow the list's order: 14 is the fourth row, while the list begins
    // with 32.
    EXPECT_EQ(State().selected, 14);
    EXPECT_EQ(State().listSpring[1], 1.0f);
    EXPECT_GT(FrameGetFrameRect(FrameGetChild(Catalogue(), kStoreCatalogList)).x2, 250.0f);
    EXPECT_EQ(ProductRows(), (std::vector<uint32_t>{32, 33, 5, 14, 15, 16, 28, 30, 20}));
    // Only the selected row carries the mark.
    const FrameId list = FrameGetChild(Catalogue(), kStoreCatalogList);
    const auto rows = FrameId(FrameSend(list, kStoreProductListRows, 0, 0));
    // Testing presence of the mark for equality catches both mistakes, a missing mark on 14 and a
    // mark on any other row.
    for (FrameId c = FrameGetFirstChild(rows); c; c = FrameGetNextChild(c))
        EXPECT_EQ(FrameGetChild(c, kStoreItemMark) != 0, FrameSend(c, kStoreItemEntry, 0, 0) == 14);
    // Selecting another entry moves the mark.
    FrameId row15 = 0;
    // The row is found before the selection changes, so the mark has to appear on that existing
    // frame and not on a rebuilt one.
    for (FrameId c = FrameGetFirstChild(rows); c; c = FrameGetNextChild(c))
        if (FrameSend(c, kStoreItemEntry, 0, 0) == 15) row15 = c;
    ASSERT_NE(row15, 0u);
    FrameBroadcast(StoreMsgEntrySelected, 15, 0);
    Step(0.016f);
    EXPECT_EQ(State().selected, 15);
    EXPECT_EQ(FrameGetChild(row15, kStoreItemMark) != 0, true);
    // The drop message leaves the catalogue and announces it.
    StoreHeardLog().clear();
    FrameSend(Catalogue(), kStoreCatalogDropSelection, 0, 0);
    // Catalogue 2 is the value for no catalogue, next to pages 0 and 1.
    EXPECT_EQ(State().catalogue, 2);
    EXPECT_EQ(State().listSpring[1], 0.0f);
    // The whole log is compared, so the drop must announce this one message and nothing else.
    EXPECT_EQ(Codes(), std::vector<uint32_t>{StoreMsgCatalogBack});
}

TEST_F(StoreShopTest, SelectingAnotherEntryCrossFadesTheViewsAndTheSameOneChangesNothing) {
    Open(0);
    FrameBroadcast(StoreMsgShowCatalog, 0, 0);
    // One second is well past the quarter-second fade, so the opacities below are end values.
    Advance(1.0f);
    ASSERT_EQ(State().selected, 14);
    ASSERT_EQ(State().showing, 1u);
    EXPECT_NEAR(FrameGetAlpha(View(1)), 1.0f, 1e-3f);
    EXPECT_NEAR(FrameGetAlpha(View(2)), 0.0f, 1e-3f);
    // The same entry again: no fade, no second broadcast.
    StoreHeardLog().clear();
    FrameBroadcast(StoreMsgEntrySelected, 14, 0);
    Step(0.016f);
    // The log also hears the test's own broadcast. One record therefore means that the catalogue
    // added none.
    EXPECT_EQ(Args(StoreMsgEntrySelected).size(), 1u);
    EXPECT_EQ(State().showing, 1u);
    EXPECT_NEAR(FrameGetAlpha(View(1)), 1.0f, 1e-3f);
    // Another entry: view 2 takes it and both fade over 0.25 s from where they are.
    FrameBroadcast(StoreMsgEntrySelected, 15, 0);
    // The 14 is left from the step above. One 15 is the test's broadcast and the other is the
    // announcement that follows a real change of selection.
    EXPECT_EQ(Args(StoreMsgEntrySelected), (std::vector<intptr_t>{14, 15, 15}));
    EXPECT_EQ(State().showing, 2u);
    EXPECT_EQ(FrameSend(Panel(2), kStoreDetailsEntry, 0, 0), 15);
    // Index 1 of a spring is its target. It flips at once, before any step has run, while the
    // opacity follows over time.
    EXPECT_EQ(State().viewSpring[0][1], 0.0f);
    EXPECT_EQ(State().viewSpring[1][1], 1.0f);
    // Five steps of 0.025 s reach the middle of the fade. The wide bounds of 0.1 and 0.9 only ask
    // that both views are under way, whatever the curve.
    Advance(0.125f, 0.025f);
    const float old = FrameGetAlpha(View(1)), fresh = FrameGetAlpha(View(2));
    EXPECT_GT(old, 0.1f);
    EXPECT_LT(old, 0.9f);
    EXPECT_GT(fresh, 0.1f);
    EXPECT_LT(fresh, 0.9f);
    // Mid-fade a third entry: view 1 comes back from its current opacity, view 2 goes from its.
    FrameBroadcast(StoreMsgEntrySelected, 16, 0);
    Step(0.025f);
    // A fade restarted from 0 would put view 1 below its old value. A jump to the end would take
    // view 2 under 0.1.
    EXPECT_GT(FrameGetAlpha(View(1)), old);
    EXPECT_LT(FrameGetAlpha(View(2)), fresh);
    EXPECT_GT(FrameGetAlpha(View(2)), 0.1f);
    Advance(0.3f, 0.025f);
    EXPECT_NEAR(FrameGetAlpha(View(1)), 1.0f, 1e-3f);
    EXPECT_NEAR(FrameGetAlpha(View(2)), 0.0f, 1e-3f);
    // Entries out of range are logged and dropped.
    const size_t logged = LogCount(L"entry 100");
    FrameBroadcast(StoreMsgEntrySelected, 100, 0);
    EXPECT_EQ(State().selected, 16);
    // The count is compared with the one before, since the log may already hold such a line.
    EXPECT_GT(LogCount(L"entry 100"), logged);
}

TEST_F(StoreShopTest, AddingAnEntryFliesItsPictureToTheCart) {
    SetAccount(1, 0);
    Open(0);
    FrameBroadcast(StoreMsgShowCatalog, 0, 0);
    Advance(1.0f);
    ASSERT_EQ(State().selected, 14);
    // 0 means that no purchase rule stands against the entry. Without this the add button would be
    // disabled and the rest of the test would prove nothing.
    ASSERT_EQ(StoreCartCanAdd(14), 0u);
    // The first selection goes to view 1, so its panel is the one on show.
    const FrameId add = FrameGetChild(Panel(1), kStoreDetailsAdd);
    ASSERT_TRUE(FrameIsShown(add) && FrameIsEnabled(add));
    StoreHeardLog().clear();
    // Notification 6 is the button's click, the same code that the store's back button sends.
    FrameNotify(add, 6, 0, 0);
    Step(0.016f);
    EXPECT_EQ(Args(StoreMsgCartAdded), std::vector<intptr_t>{14});
    EXPECT_EQ(StoreCartQuantity(14), 1u);
    const FrameId flying = FrameGetChild(Catalogue(), kStoreCatalogFlying);
    ASSERT_NE(flying, 0u);
    EXPECT_TRUE(FrameHasProc(flying, &StoreFlyingImageProc));
}

// A product chosen on a catalogue page shows its details where a person sees them: the showing
// view faded in and inside the part, the panel across the view's width, and the add button, the
// description and the price (or the reason) shown within the panel. Each picture kind of the
// catalogues is tried.
TEST_F(StoreShopTest, TheSelectedEntrysDetailsFillTheirViewOnScreen) {
    SetAccount(1, 0);
    Open(0);
    // Half a unit of slack on each side absorbs rounding. An edge at -0.4 still counts as inside
    // an area that begins at 0.
    const auto inside = [](const FrameRect& inner, const FrameRect& outer) {
        return inner.x1 >= outer.x1 - 0.5f && inner.y1 >= outer.y1 - 0.5f && inner.x2 <= outer.x2 + 0.5f &&
               inner.y2 <= outer.y2 + 0.5f;
    };
    const auto text = [](const FrameRect& r) {
        return "(" + std::to_string(r.x1) + ", " + std::to_string(r.y1) + ")-(" + std::to_string(r.x2) + ", " +
               std::to_string(r.y2) + ")";
    };
    for (const uint32_t entry : {64u, 14u, 17u, 5u}) {
        SCOPED_TRACE("entry " + std::to_string(entry) + " of picture kind " + std::to_string(ConstStoreGet(entry)->word5));
        // The low byte of kind is the catalogue number. The catalogue is shown first because
        // showing it selects an entry of its own, 14 in catalogue 0, which would replace an
        // earlier choice.
        FrameBroadcast(StoreMsgShowCatalog, ConstStoreGet(entry)->kind & 0xFF, 0);
        FrameBroadcast(StoreMsgEntrySelected, entry, 0);
        Advance(1.0f, 0.025f);
        ASSERT_EQ(State().selected, int32_t(entry));
        // Each new selection moves to the other view, so the showing one is read again in every
        // round.
        const FrameId view = View(State().showing), panel = Panel(State().showing);
        ASSERT_EQ(FrameSend(panel, kStoreDetailsEntry, 0, 0), intptr_t(entry));
        EXPECT_NEAR(FrameGetAlpha(view), 1.0f, 1e-3f);
        const FrameRect part = FrameGetFrameRect(Catalogue()), area = FrameGetFrameRect(view),
                        details = FrameGetFrameRect(panel);
        EXPECT_TRUE(inside(area, part)) << text(area) << " in " << text(part);
        EXPECT_TRUE(inside(details, area)) << text(details) << " in " << text(area);
        EXPECT_GT(details.x2 - details.x1, 0.9f * (area.x2 - area.x1)) << text(details) << " in " << text(area);
        // Price and reason exclude each other, so only the one that the purchase rules call for is
        // looked at.
        const uint32_t priceOrReason = StoreCartCanAdd(entry) == 0 ? uint32_t(kStoreDetailsPrice) : uint32_t(kStoreDetailsReason);
        for (const uint32_t child : {uint32_t(kStoreDetailsText), priceOrReason, uint32_t(kStoreDetailsAdd)}) {
            const FrameId c = FrameGetChild(panel, child);
            ASSERT_NE(c, 0u);
            EXPECT_TRUE(FrameIsShown(c)) << "child " << child;
            const FrameRect r = FrameGetFrameRect(c);
            EXPECT_TRUE(inside(r, details)) << "child " << child << " at " << text(r) << " in " << text(details);
        }
        const FrameRect add = FrameGetFrameRect(FrameGetChild(panel, kStoreDetailsAdd));
        // A collapsed button would still pass as inside the panel, so its size is checked
        // separately.
        EXPECT_GE(add.x2 - add.x1, 1.0f);
        EXPECT_GE(add.y2 - add.y1, 1.0f);
    }
}

// ---- Details panel -----------------------------------------------------------------------------

class StoreDetailsTest : public StoreTestBase {
protected:
    PrefsOnTempFile prefs; // the dialog decoration reads the close-key preference
};

// Returns the coded source of the text control, not the displayed words, so the tests can compare
// text numbers. An array without elements gives an empty string, and its data pointer is not read.
std::wstring Source(FrameId text) {
    Array<wchar_t> out;
    CtlTextGetSource(text, &out);
    return out.Count() ? std::wstring(out.Data()) : std::wstring();
}

TEST_F(StoreDetailsTest, PriceAndReasonFollowThePurchaseRules) {
    struct Case {
        const char* what;
        uint64_t chapters;
        std::vector<std::pair<uint32_t, uint32_t>> cart;
        uint32_t entry;
        bool price;
        uint32_t reason; // text shown, 0 none
    };
    // The last row is the case with neither text: entry 50 is already in the cart once, so the
    // price is hidden and the button disabled, yet no reason is shown.
    const Case cases[] = {
        {"can add", 1, {}, 17, true, 0},
        {"needs a campaign", 0, {}, 17, false, 78980},
        {"needs the first campaign", 2, {}, 37, false, 57695},
        {"needs the matching campaign", 0, {}, 50, false, 78935},
        {"owned", 3, {}, 63, false, 54242},
        {"in the cart and not again", 8, {{50, 1}}, 50, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cart outlives the panel, so it is emptied before each case. Account and cart are set
        // before the panel shows the entry.
        StoreCartReset(0);
        SetAccount(c.chapters, 0);
        Put(c.cart);
        const FrameId panel = CreateAt(&StoreDetailsPanelProc, FrameRect{0, 0, 600, 400});
        FrameSend(panel, kStoreDetailsShow, c.entry, 0);
        Step(0.016f);
        EXPECT_EQ(FrameIsShown(FrameGetChild(panel, kStoreDetailsPrice)) != 0, c.price);
        // The add button follows the price: it is enabled in just the cases where the price is
        // shown.
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(panel, kStoreDetailsAdd)) != 0, c.price);
        const FrameId reason = FrameGetChild(panel, kStoreDetailsReason);
        EXPECT_EQ(FrameIsShown(reason) != 0, c.reason != 0);
        // This text takes a parameter, which is itself a coded text (82763), so the expected
        // source is built with the same encoder. The other reasons are plain text numbers.
        if (c.reason == 78935) {
            EXPECT_EQ(Source(reason), std::wstring(TextEncodeParams(78935, uint32_t(kTextParamCoded1), TextEncode(82763),
                                                                    uint32_t(kTextParamEnd))));
        } else if (c.reason) {
            EXPECT_EQ(Source(reason), std::wstring(TextEncode(c.reason)));
        }
        EXPECT_FALSE(FrameIsShown(FrameGetChild(panel, kStoreDetailsPhone)));
        FrameDestroy(panel);
    }
}

// The link opener is a bare function without a context argument, so the links are collected in
// this shared list. It lives as long as the process and has to be cleared by the test that uses
// it.
std::vector<uint32_t>& Opened() {
    static std::vector<uint32_t> links;
    return links;
}
void RecordLink(uint32_t link) { Opened().push_back(link); }

TEST_F(StoreDetailsTest, DescriptionLinksOpenTheEntrysWebPages) {
    Opened().clear();
    StoreTestSetWebLinkOpener(&RecordLink);
    const FrameId panel = CreateAt(&StoreDetailsPanelProc, FrameRect{0, 0, 600, 400});
    FrameSend(panel, kStoreDetailsShow, 58, 0);
    const FrameId text = FrameGetChild(panel, kStoreDetailsText);
    for (intptr_t link : {1, 2, 3, 4}) FrameNotify(text, 7, link, 0);
    StoreTestSetWebLinkOpener(nullptr);
    // Four links are sent but three open. Links 1, 2 and 3 give 0x30, 41 and 46, and link 4 has no
    // page.
    EXPECT_EQ(Opened(), (std::vector<uint32_t>{0x30, 41, 46}));
}

TEST_F(StoreDetailsTest, ARegionChangeShowsTheSameProductOfTheNewRegion) {
    const FrameId panel = CreateAt(&StoreDetailsPanelProc, FrameRect{0, 0, 600, 400});
    // Entries 0 to 5 are one product in regions 5, 6, 5, 2, 3 and 0.
    FrameSend(panel, kStoreDetailsShow, 0, 0);
    ASSERT_EQ(StoreRegion(), 1u);
    FrameBroadcast(StoreMsgCartRegionDone, 0, 0);
    // No entry of the product belongs to region 1, so the panel falls back to entry 5, the one of
    // region 0.
    EXPECT_EQ(FrameSend(panel, kStoreDetailsEntry, 0, 0), 5);
    GcLoginSetTerritoryForTest(2);
    TextSetLanguage(2);
    ASSERT_EQ(StoreRegion(), 3u);
    FrameBroadcast(StoreMsgCartRegionDone, 0, 0);
    // Region 3 has its own entry of the product, 4, which is preferred to the one of region 0.
    EXPECT_EQ(FrameSend(panel, kStoreDetailsEntry, 0, 0), 4);
    // A cart line replaced by the same product follows into the panel.
    FrameBroadcast(StoreMsgCartEntryReplaced, 4, 2);
    // Entry 2 belongs to region 5, not to the current region 3. The replacement is taken as given,
    // without another search by region.
    EXPECT_EQ(FrameSend(panel, kStoreDetailsEntry, 0, 0), 2);
    FrameBroadcast(StoreMsgCartEntryReplaced, 4, 150); // out of range: logged and dropped
    EXPECT_EQ(FrameSend(panel, kStoreDetailsEntry, 0, 0), 2);
}

TEST(StoreDetailsTables, ReasonTextsLinksAndPictureSizes) {
    EXPECT_EQ(StoreReasonText(17, 0), 0u);
    EXPECT_EQ(StoreReasonText(17, 5), 54242u);
    struct Link {
        uint32_t entry, link;
        int32_t territory;
        uint32_t target;
    };
    // Link 1 depends on the territory: entry 5 gives 0x31 in territory 2 and 0x30 in territory 0.
    // A target of 0 means the entry has no page for that link.
    const Link links[] = {{5, 1, 2, 0x31}, {5, 1, 0, 0x30}, {58, 2, 0, 41}, {58, 3, 0, 46}, {61, 3, 0, 0},
                          {62, 3, 0, 47}, {75, 2, 0, 50},  {88, 2, 0, 51},  {88, 3, 0, 0},  {20, 2, 0, 0}};
    for (const Link& l : links) EXPECT_EQ(StoreDescriptionLink(l.entry, l.link, l.territory), l.target) << l.entry << "/" << l.link;
    float size[2];
    StoreItemPictureSize(54, size);
    EXPECT_EQ(size[0], 230.0f);
    StoreItemPictureSize(38, size);
    EXPECT_EQ(size[0], 185.0f);
    EXPECT_EQ(size[1], 256.0f);
    StoreItemPictureSize(2, size);
    EXPECT_EQ(size[0], 256.0f);
    EXPECT_EQ(StoreListRank(18), 0u);
    // An entry out of range gets rank 99, while rank 0 is the front of the list.
    EXPECT_EQ(StoreListRank(100), 99u);
}

} // namespace
