// StoreConfirm: see StoreConfirm.h.
#include "Ui/Store/StoreConfirm.h"

#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Store/StorePageKit.h"
#include "Ui/Store/StorePrice.h"
#include "Ui/Store/StoreShared.h"

#include <algorithm>

namespace {

// The confirmation page takes an order result and shows it between creation and the customer's
// choice of button. StoreConfirmPageProc passes the result to Set, which rewrites the number text
// and forwards the same record to the totals box. The layout stacks the children upward from the
// lower edge, and the size query has to add up the same gaps, so the two must change together.
enum : uint32_t { kButtonNext = 0, kButtonOther = 1, kNumber = 2, kTotals = 3 };
constexpr TextId kNumberText = 34894;

// The buffer holds the largest 32-bit value, ten digits and the closing 0, with room to spare.
CodedString NumberText(uint32_t number) {
    wchar_t digits[16];
    StrPrintfW(digits, 16, L"%u", number);
    return TextEncodeParams(kNumberText, uint32_t(kTextParamStr1), digits, uint32_t(kTextParamEnd));
}

class CStoreConfirmPage : public CUiFrame {
public:
    // The number text starts with 0 and the totals box without a record; Set replaces both when
    // the result arrives.
    void OnCreate(intptr_t) override {
        FrameCreate(m_frame, kStoreKitRelayout, kNumber, &CtlTextProc, reinterpret_cast<intptr_t>(NumberText(0)), nullptr);
        FrameCreate(m_frame, kStoreKitRelayout, kTotals, &StoreOrderTotalsProc, 0, nullptr);
        FrameCreate(m_frame, 0x20300, kButtonNext, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(38394)), nullptr);
        FrameCreate(m_frame, 0x20300, kButtonOther, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(38393)), nullptr);
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        // Only the two buttons may raise a page notification; ids 2 and 3 are the number text and
        // the totals box.
        if (!n || n->code != 6 || n->childId > kButtonOther) return;
        StorePlayClickSound();
        FrameNotify(m_frame, n->childId == kButtonNext ? 7 : 6, 0, 0);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float h = StoreKitHalfFont(m_frame);
        // Works upward: half a font is left below the number, then each block subtracts its own
        // height before it is placed, with four half fonts between blocks.
        float top = rec->clientHeight - h;
        if (const FrameId text = FrameGetChild(m_frame, kNumber)) {
            const FrameSize s = FrameCalcSize(text, FrameSize{rec->clientWidth, 0});
            top -= s.h;
            FrameSetRect(text, FramePoint{0, top}, FrameSize{rec->clientWidth, s.h});
        }
        top -= 4 * h;
        if (const FrameId totals = FrameGetChild(m_frame, kTotals)) {
            const FrameSize s = FrameCalcSize(totals, FrameSize{rec->clientWidth, 0});
            top -= s.h;
            FrameSetRect(totals, FramePoint{std::max(0.0f, (rec->clientWidth - s.w) / 2), top}, s);
        }
        top -= 4 * h;
        const float centre = rec->clientWidth / 2;
        for (uint32_t id : {kButtonNext, kButtonOther})
            if (const FrameId button = FrameGetChild(m_frame, id)) {
                const FrameSize s = FrameCalcSize(button, FrameSize{centre, 0});
                // The buttons stand either side of the centre, two half fonts apart. With width
                // 500, h 8 and buttons 100 wide, they start at 142 and 258.
                const float x = id == kButtonNext ? centre - h - s.w : centre + h;
                FrameSetRect(button, FramePoint{x, top - s.h}, s);
            }
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float h = StoreKitHalfFont(m_frame);
        // OnLayout uses nine of these eleven half fonts; the last two stay free above the buttons.
        float height = h + 4 * h + 4 * h + 2 * h;
        // The buttons share a row, so only one of them adds its height.
        for (uint32_t id : {kNumber, kTotals, kButtonNext})
            if (const FrameId child = FrameGetChild(m_frame, id)) height += FrameCalcSize(child, FrameSize{q->availableWidth, 0}).h;
        *q->answer = FrameSize{q->availableWidth, height};
    }
    void Set(const StoreCartQuote& result) {
        if (const FrameId text = FrameGetChild(m_frame, kNumber)) CtlTextSetText(text, NumberText(result.orderNumber));
        if (const FrameId totals = FrameGetChild(m_frame, kTotals))
            FrameSend(totals, kStoreTotalsSet, 0, reinterpret_cast<intptr_t>(&result));
    }
};

} // namespace

intptr_t StoreConfirmPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0 && msg->code == kStoreConfirmSet) {
        if (const auto* result = reinterpret_cast<const StoreCartQuote*>(lparam))
            UiCtlInstanceGetHandler<CStoreConfirmPage>(msg)->Set(*result);
        return 0;
    }
    return UiCtlInstanceProc<CStoreConfirmPage>(msg, wparam, lparam);
}
