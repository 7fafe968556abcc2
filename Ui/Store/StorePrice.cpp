// StorePrice: see StorePrice.h.
#include "Ui/Store/StorePrice.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Store/StorePageKit.h"

#include <algorithm>
#include <string>

namespace {

// Turns amounts of money into coded texts and shows them in a single price label or in a box of
// five label and price rows. A quote sent to the box is split into one price record per row, each
// record goes to a price label as a control message, and the label builds its text through
// StorePriceText and StoreFormatPrice. The check of a quote is separate: neither the box nor the
// label runs it, so the box bounds the currency type itself. The labels share one pair of statics
// for their first text, which relies on frames being created one at a time.
constexpr TextId kPriceTextType2 = 34889, kPriceTextType3 = 34891, kPriceTextOther = 33142;
constexpr TextId kPriceReduced = 78936;
constexpr TextId kPriceJoin = 2;

} // namespace

// Stops at the first bad word and logs just that one. The status, the amounts and the values array
// are not looked at, so a quote that passes may still carry an error status.
int StoreQuoteCheck(const StoreCartQuote& quote) {
    if (quote.currencyType > kStoreCurrencyMax) {
        LogPrintfA(LogProblem, "Store quote with currency type %u", quote.currencyType);
        return 0;
    }
    // This bound has to come before the loop, which indexes kinds by kindCount; at most 13 entries
    // keeps it inside the 16 slots.
    if (quote.kindCount > kStoreQuoteKindMax) {
        LogPrintfA(LogProblem, "Store quote with %u payment entries", quote.kindCount);
        return 0;
    }
    for (uint32_t i = 0; i < quote.kindCount; ++i)
        if (quote.kinds[i] == 0) {
            LogPrintfA(LogProblem, "Store quote with payment kind 0 at entry %u", i);
            return 0;
        }
    return 1;
}

CodedString StoreFormatPrice(uint32_t currencyType, float price) {
    // 128 characters hold any finite float: the largest has 39 digits before the point, plus the
    // sign, the point and two decimals.
    wchar_t number[128];
    StrPrintfW(number, 128, L"%.2f", double(price));
    // For type 2, 12.5 is printed as "12.50" and becomes "12,50"; the other types keep the point.
    if (currencyType == 2)
        for (wchar_t* c = number; *c; ++c)
            if (*c == L'.') *c = L',';
    // Types 0 and 1, and anything above 3, share the third text, so an unexpected type still gives
    // a price.
    const TextId id = currencyType == 2 ? kPriceTextType2 : currencyType == 3 ? kPriceTextType3 : kPriceTextOther;
    return TextEncodeParams(id, uint32_t(kTextParamStr1), number, uint32_t(kTextParamEnd));
}

CodedString StorePriceText(const StorePriceRecord& record) {
    const uint32_t t = record.currencyType;
    // The range test also protects the index into prices: a type above 3 takes the two-currency
    // path below instead of reading past the four slots.
    if (t > 0 && t <= kStoreCurrencyMax) {
        // The scratch buffers of the text system hold every piece until the frame ends.
        const CodedString regular = StoreFormatPrice(t, record.prices[t]);
        // A reduced price of 0 or less counts as none. With type 1, a regular price of 10 and a
        // reduced price of 7.5, the first parameter is the text of "7.50" and the second that of
        // "10.00".
        if (record.reducedPrice > 0) {
            const std::wstring kept = regular ? regular : L"";
            const CodedString reduced = StoreFormatPrice(t, record.reducedPrice);
            return TextEncodeParams(kPriceReduced, uint32_t(kTextParamCoded1), reduced, uint32_t(kTextParamCoded1 + 1),
                                    kept.c_str(), uint32_t(kTextParamEnd));
        }
        return regular;
    }
    // Reads slots 2 and 3 whatever the type was, so a caller passing type 0 must fill both. With
    // 9.99 in each, the result is the type-2 text of "9,99", the joining text, then the type-3
    // text of "9.99".
    const std::wstring second = StoreFormatPrice(2, record.prices[2]);
    const std::wstring third = StoreFormatPrice(3, record.prices[3]);
    const std::wstring joined = TextAppend(second.c_str(), kPriceJoin);
    return TextConcat(joined.c_str(), third.c_str());
}

// ---- Price label ------------------------------------------------------------------------------

namespace {

// The label's first text, kept from the traits query until its base has taken it.
std::wstring s_firstText;
// The base argument is the address of this pointer, not the text itself, so the pointer needs
// static storage too. It is set again after each assignment to s_firstText, because an assignment
// can move the characters.
const wchar_t* s_firstTextPointer = nullptr;

} // namespace

intptr_t StorePriceLabelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        *traits->baseProc = &CtlTextMlProc;
        // A label created without a record passes 0 to its base and gets its text later through
        // kStorePriceLabelSet.
        const auto* record = reinterpret_cast<const StorePriceRecord*>(traits->argument);
        if (record) {
            const CodedString text = StorePriceText(*record);
            s_firstText = text ? text : L"";
            s_firstTextPointer = s_firstText.c_str();
            *traits->baseArgument = reinterpret_cast<intptr_t>(&s_firstTextPointer);
        } else {
            *traits->baseArgument = 0;
        }
        return 0;
    }
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kStorePriceLabelSet:
        if (msg->frame != 0) {
            // A null record leaves the present text as it is, and the message still counts as
            // handled.
            if (const auto* record = reinterpret_cast<const StorePriceRecord*>(lparam))
                CtlTextMlSetText(msg->frame, StorePriceText(*record));
            return 0;
        }
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// ---- Order totals box ---------------------------------------------------------------------

namespace {

// Rows top to bottom: the label's child id, the price's child id; amount A, B, C, D, total.
struct TotalsRow {
    uint32_t label, price;
};
// The order here is both the order on screen and the row number used by RowAmount and the bits of
// StoreOrderTotalsRows; child ids follow another order. Row 0 (amount A) has its price in child 2
// and its label in child 7, whose text is kRowTexts[7 - 5], 34880.
constexpr TotalsRow kRows[5] = {{7, 2}, {6, 1}, {5, 0}, {8, 3}, {9, 4}};
constexpr TextId kRowTexts[5] = {34893, 34885, 34880, 34883, 34881}; // children 5 to 9

// Row 4 must not reach the array, which has four amounts; the total is a field of its own.
float RowAmount(const StoreCartQuote& q, uint32_t row) { return row < 4 ? q.amounts[row] : q.total; }

class CStoreOrderTotals : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        for (uint32_t id = 0; id < 5; ++id) FrameCreate(m_frame, 0x300, id, &StorePriceLabelProc, 0, nullptr);
        for (uint32_t id = 5; id < 10; ++id)
            FrameCreate(m_frame, 0x8300, id, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(kRowTexts[id - 5])),
                        nullptr);
        // The price labels are created without a text, so an all-zero quote fills them once all
        // ten children exist. It shows the first row and the total, and hides the three rows
        // between.
        StoreCartQuote zero{};
        Set(zero);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float h = StoreKitHalfFont(m_frame);
        const float labels = Widest(true), prices = Widest(false);
        // y grows upward: top starts at the upper edge and is lowered by the row's height before
        // placing, since a rectangle is given by its lower left corner.
        float top = rec->clientHeight;
        for (const TotalsRow& row : kRows) {
            const FrameId label = FrameGetChild(m_frame, row.label), price = FrameGetChild(m_frame, row.price);
            // Testing the price is enough, because Set shows or hides both children of a row
            // together. A hidden row takes no height, so the rows below it move up.
            if (!label || !price || !FrameIsShown(price)) continue;
            const FrameSize ls = FrameCalcSize(label, FrameSize{labels, 0});
            const FrameSize ps = FrameCalcSize(price, FrameSize{prices, 0});
            const float rowHeight = std::max(ls.h, ps.h);
            top -= rowHeight;
            FrameSetRect(label, FramePoint{h, top}, FrameSize{labels, rowHeight});
            // The price column ends half a font height from the right edge: with a width of 300,
            // prices 90 wide and a half font of 8, it runs from 202 to 292.
            FrameSetRect(price, FramePoint{rec->clientWidth - prices - h, top}, FrameSize{prices, rowHeight});
        }
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        float height = 0;
        for (const TotalsRow& row : kRows) {
            const FrameId label = FrameGetChild(m_frame, row.label), price = FrameGetChild(m_frame, row.price);
            // Must skip the same rows as OnLayout, or the height answered would not match the rows
            // placed.
            if (!label || !price || !FrameIsShown(price)) continue;
            height += std::max(FrameCalcSize(label, FrameSize{0, 0}).h, FrameCalcSize(price, FrameSize{0, 0}).h);
        }
        *q->answer = FrameSize{Widest(true) + Widest(false) + 3 * StoreKitHalfFont(m_frame), height};
    }

    void Set(const StoreCartQuote& quote) {
        const uint32_t rows = StoreOrderTotalsRows(quote);
        for (uint32_t r = 0; r < 5; ++r) {
            StorePriceRecord price{};
            // An out-of-range type becomes 0, so the amounts still appear, in both currencies.
            const uint32_t type = quote.currencyType <= kStoreCurrencyMax ? quote.currencyType : 0;
            price.currencyType = type;
            // Type 0 shows the amount as both currencies' texts.
            for (float& p : price.prices) p = RowAmount(quote, r);
            const FrameId label = FrameGetChild(m_frame, kRows[r].price);
            const FrameId text = FrameGetChild(m_frame, kRows[r].label);
            if (label) FrameSend(label, kStorePriceLabelSet, 0, reinterpret_cast<intptr_t>(&price));
            const bool shown = (rows >> r) & 1;
            if (label) FrameShow(label, shown);
            if (text) FrameShow(text, shown);
        }
        // The rows shown decide the box's height.
        FrameInvalidateSize(m_frame);
        FrameInvalidateLayout(m_frame);
    }

private:
    // Hidden children are measured too, so the width of a column does not depend on which rows are
    // shown.
    float Widest(bool labels) const {
        float w = 0;
        for (const TotalsRow& row : kRows)
            if (const FrameId child = FrameGetChild(m_frame, labels ? row.label : row.price))
                w = std::max(w, FrameCalcSize(child, FrameSize{0, 0}).w);
        return w;
    }
};

} // namespace

uint32_t StoreOrderTotalsRows(const StoreCartQuote& quote) {
    // Bits 0 and 4, the first amount and the total, are set even when their values are 0. With B
    // 0, C 2 and D 0 the result is 1 + 4 + 16 = 21.
    uint32_t rows = 1 | 16;
    for (uint32_t r = 1; r < 4; ++r)
        if (quote.amounts[r] > 0) rows |= 1u << r;
    return rows;
}

intptr_t StoreOrderTotalsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Handled ahead of the instance procedure, which gets everything else. A null quote leaves the
    // box unchanged.
    if (msg->frame != 0 && msg->code == kStoreTotalsSet) {
        if (const auto* quote = reinterpret_cast<const StoreCartQuote*>(lparam))
            UiCtlInstanceGetHandler<CStoreOrderTotals>(msg)->Set(*quote);
        return 0;
    }
    return UiCtlInstanceProc<CStoreOrderTotals>(msg, wparam, lparam);
}
