// The store's price text, price label and order totals box, the requirement line and the order
// confirmation page, on the UI harness.
#include "Ui/Store/StoreConfirm.h"
#include "Ui/Store/StoreError.h"
#include "Ui/Store/StorePrice.h"

#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "tests/UiStore/StoreSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Creates the price label, totals box, requirement line and confirmation page each on its own,
// hands it a record or quote, and reads back the texts and the shown state of its children. Texts
// are read after PumpTexts, through MlText for the price labels and PlainText for the plain text
// controls. The expected strings are put together from the small string table below, so a change
// to that table changes the expectations too. The row mask and the quote check are plain functions
// and are tested without a frame.
class StorePriceTest : public StoreTestBase {
protected:
    // The currency formats differ on purpose of telling them apart: EUR follows the amount, GBP
    // and $ precede it. The table holds no number format, so the decimal comma or point comes from
    // the price code.
    std::string StringSource() const override {
        return "language 0\n"
               "2 /\n"
               "33142 $%str1%\n"
               "34889 %str1% EUR\n"
               "34891 GBP %str1%\n"
               "78936 %str1% instead of %str2%\n"
               "34894 Order %str1%\n"
               "38393 Again\n"
               "38394 Done\n"
               "90010 Phone\n";
    }
    // The text is copied out before the label is destroyed, and destroying it frees id 50 for the
    // next case.
    std::wstring Label(const StorePriceRecord& record) {
        const FrameId label = Create(&StorePriceLabelProc, 0, 50, reinterpret_cast<intptr_t>(&record));
        PumpTexts();
        std::wstring text = MlText(label);
        FrameDestroy(label);
        return text;
    }
    static std::wstring MlText(FrameId label) {
        Array<wchar_t> out;
        CtlTextMlGetText(label, &out);
        // An empty array is answered with an empty string, so its data pointer is not read.
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }
    static std::wstring PlainText(FrameId text) {
        Array<wchar_t> out;
        CtlTextGetText(text, &out);
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }
};

TEST_F(StorePriceTest, PriceTextByCurrencyType) {
    struct Case {
        uint32_t type;
        float prices[4];
        float reduced;
        const wchar_t* want;
    };
    // Types 1 to 3 pick the price at their own index, and type 0 joins the prices at 2 and 3 while
    // the two 7s stay unseen. A reduced price of 0 means none; 9.99 is put before the full price.
    // 1234.567 is rounded to two decimals and gets no thousands separator.
    const Case cases[] = {
        {2, {0, 0, 12.5f, 0}, 0, L"12,50 EUR"},
        {3, {0, 0, 0, 12.5f}, 0, L"GBP 12.50"},
        {1, {0, 12.5f, 0, 0}, 0, L"$12.50"},
        {0, {7, 7, 12.5f, 10.0f}, 0, L"12,50 EUR/GBP 10.00"},
        {3, {0, 0, 0, 12.5f}, 9.99f, L"GBP 9.99 instead of GBP 12.50"},
        {2, {0, 0, 1234.567f, 0}, 0, L"1234,57 EUR"},
    };
    for (const Case& c : cases) {
        StorePriceRecord record{{c.prices[0], c.prices[1], c.prices[2], c.prices[3]}, c.type, c.reduced};
        EXPECT_EQ(Label(record), c.want) << "type " << c.type;
    }
    // Message 78 replaces the label's text.
    const StorePriceRecord first{{0, 0, 0, 1}, 3, 0};
    // Created directly, because Label destroys its frame before a second record could be sent.
    const FrameId label = Create(&StorePriceLabelProc, 0, 51, reinterpret_cast<intptr_t>(&first));
    const StorePriceRecord second{{0, 0, 4, 0}, 2, 0};
    FrameSend(label, kStorePriceLabelSet, 0, reinterpret_cast<intptr_t>(&second));
    PumpTexts();
    EXPECT_EQ(MlText(label), L"4,00 EUR");
}

TEST_F(StorePriceTest, TotalsShowOnlyAmountsAboveZeroBesidesFirstAndTotal) {
    struct Case {
        float amounts[4];
        uint32_t rows;
    };
    // Bit 0 is the first amount and bit 4 the total, which gives 0x11 even when the amounts are 0.
    // Amounts 1 to 3 add their own bit when above zero: {10, 0, 3, 1} gives 1 + 4 + 8 + 16 = 0x1D.
    // A negative amount adds nothing.
    const Case cases[] = {
        {{10, 0, 0, 0}, 0x11}, {{0, 0, 0, 0}, 0x11}, {{10, 2, 0, 0}, 0x13}, {{10, 0, 3, 1}, 0x1D}, {{10, -1, 0, 0}, 0x11},
    };
    for (const Case& c : cases) {
        StoreCartQuote q{};
        std::memcpy(q.amounts, c.amounts, sizeof q.amounts);
        EXPECT_EQ(StoreOrderTotalsRows(q), c.rows);
    }
    // The box: the price labels of rows B (1), C (0) and D (3) hidden with their texts.
    const FrameId box = CreateAt(&StoreOrderTotalsProc, FrameRect{0, 0, 400, 200}, 0, 52);
    StoreCartQuote q{};
    q.currencyType = 3;
    q.amounts[0] = 12.5f;
    q.total = 15.0f;
    FrameSend(box, kStoreTotalsSet, 0, reinterpret_cast<intptr_t>(&q));
    PumpTexts();
    // A price label and its text are five ids apart: 2 goes with 7 and 4 with 9. The ids do not
    // follow the order of the amounts, as amounts[0] is child 2 and amounts[2] is child 0.
    for (uint32_t id : {2u, 4u, 7u, 9u}) EXPECT_TRUE(FrameIsShown(FrameGetChild(box, id))) << id;
    for (uint32_t id : {0u, 1u, 3u, 5u, 6u, 8u}) EXPECT_FALSE(FrameIsShown(FrameGetChild(box, id))) << id;
    EXPECT_EQ(MlText(FrameGetChild(box, 2)), L"GBP 12.50");
    EXPECT_EQ(MlText(FrameGetChild(box, 4)), L"GBP 15.00");
    q.amounts[2] = 1.25f;
    // The same box gets a second quote, so a row hidden by the first one has to come back.
    FrameSend(box, kStoreTotalsSet, 0, reinterpret_cast<intptr_t>(&q));
    PumpTexts();
    EXPECT_TRUE(FrameIsShown(FrameGetChild(box, 0)));
    EXPECT_EQ(MlText(FrameGetChild(box, 0)), L"GBP 1.25");
}

TEST_F(StorePriceTest, QuoteCheckRefusesWordsOutOfRange) {
    struct Case {
        uint32_t currency, count, kind;
        int ok;
    };
    // The first two cases sit on the accepted limits, and each of the others breaks one word:
    // currency 4 is past 3, count 14 is past 13, and kind 0 is refused inside the count.
    const Case cases[] = {{3, 13, 1, 1}, {0, 0, 0, 1}, {4, 1, 1, 0}, {2, 14, 1, 0}, {2, 2, 0, 0}};
    for (const Case& c : cases) {
        StoreCartQuote q{};
        q.currencyType = c.currency;
        q.kindCount = c.count;
        for (uint32_t i = 0; i < 16; ++i) q.kinds[i] = 1;
        // Changes the last kind that counts, so the check has to read up to the end. A count of 0
        // has no such kind, and count - 1 would wrap.
        if (c.count) q.kinds[c.count - 1] = c.kind;
        EXPECT_EQ(StoreQuoteCheck(q), c.ok) << c.currency << " " << c.count << " " << c.kind;
    }
}

TEST_F(StorePriceTest, RequirementLineShowsMetAndUnmetCells) {
    const FrameId line = CreateAt(&StoreRequirementLineProc, FrameRect{0, 0, 300, 40}, 0, 53, 90010);
    const FrameId icon = FrameGetChild(line, 0);
    ASSERT_NE(icon, 0u);
    auto cell = [&] {
        // Message 71 writes the cell through the pointer. The start value 99 shows up in the
        // comparison if nothing was written.
        uint32_t c = 99;
        FrameSend(icon, 71, 0, reinterpret_cast<intptr_t>(&c));
        return c;
    };
    // The argument is 0 for a requirement that is met and 1 for one that is not.
    FrameSend(line, kStoreRequirementSet, 0, 0);
    EXPECT_EQ(cell(), uint32_t(kStoreRequirementCellMet));
    FrameSend(line, kStoreRequirementSet, 1, 0);
    EXPECT_EQ(cell(), uint32_t(kStoreRequirementCellUnmet));
    PumpTexts();
    EXPECT_EQ(PlainText(FrameGetChild(line, 1)), L"Phone");
    // The text stands right of the icon.
    FrameLayoutPass();
    // The 0.01 lets the text touch the icon's edge despite float rounding.
    EXPECT_GT(FrameGetFrameRect(FrameGetChild(line, 1)).x1, FrameGetFrameRect(icon).x2 - 0.01f);
}

TEST_F(StorePriceTest, ConfirmationShowsOrderNumberAndTotalsAndRaisesButtonNotices) {
    const FrameId page = CreateAt(&StoreConfirmPageProc, FrameRect{0, 0, 600, 400}, 0, 7);
    StoreCartQuote result{};
    result.currencyType = 2;
    // Order number 0 is printed like any other, not left blank.
    result.orderNumber = 0;
    result.amounts[0] = 12.5f;
    result.total = 12.5f;
    FrameSend(page, kStoreConfirmSet, 0, reinterpret_cast<intptr_t>(&result));
    PumpTexts();
    EXPECT_EQ(PlainText(FrameGetChild(page, 2)), L"Order 0");
    const FrameId totals = FrameGetChild(page, 3);
    EXPECT_EQ(MlText(FrameGetChild(totals, 4)), L"12,50 EUR");
    EXPECT_FALSE(FrameIsShown(FrameGetChild(totals, 1)));
    // Larger than a signed 32-bit number can hold (2147483647), so signed formatting would print a
    // negative number.
    result.orderNumber = 4000000001u;
    FrameSend(page, kStoreConfirmSet, 0, reinterpret_cast<intptr_t>(&result));
    PumpTexts();
    EXPECT_EQ(PlainText(FrameGetChild(page, 2)), L"Order 4000000001");

    ClearNotices();
    ClickOn(FrameGetChild(page, 0));
    ClickOn(FrameGetChild(page, 1));
    // The two loops fix the order 7, 6 themselves and so prove one notice of each code.
    // NoticeCodes below then checks the order in which they arrived.
    std::vector<uint32_t> codes;
    for (const UiNotice& n : NoticesOf(7, page)) codes.push_back(n.code);
    for (const UiNotice& n : NoticesOf(6, page)) codes.push_back(n.code);
    EXPECT_EQ(codes, (std::vector<uint32_t>{7, 6}));
    EXPECT_EQ(NoticeCodes(page), (std::vector<uint32_t>{7, 6}));
}

} // namespace
