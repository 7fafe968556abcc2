// InvAggregate: see InvAggregate.h.
#include "Ui/Inventory/InvAggregate.h"

#include "Core/PrApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Inventory/InvBag.h"

#include <algorithm>

namespace {

// Keeps a scrolling stack of bag windows in step with the inventory by making all rows anew on a
// relevant change instead of patching one. OnCreate builds the view, gives it a frame list and
// hands over RowLayout and RowMeasure as callbacks; Rebuild then fills the list. Both callbacks
// read the flag preference afresh at each call and must count the same gaps, or the measured
// height and the rows' places drift apart. InvAggregateProc catches the notices that call for a
// rebuild and leaves other messages to the frame class.
constexpr uint32_t kChildView = 0;
constexpr uint32_t kViewStyle = 0x20000;
constexpr int32_t kViewLineStep = 2;
constexpr uint32_t kRowPlacement = 0x114;
constexpr float kNoRow = 1.0001f; // a continued bag whose slots all sit in the previous bag's row
constexpr uint32_t kNoticeUnused = 0x100000E5;
// Subscribing only delivers a code; InvAggregateProc needs a case for it as well before it
// rebuilds the rows.
constexpr uint32_t kNotices[] = {kUiItemBagAttached, kUiItemBagsSwapped, kUiItemBagDetached, kNoticeUnused};

bool Continuous() { return PrGetFlag(kInvAggregatePrefContinuous) != 0; }

// The rows from the top down, each taking its height off the remaining rectangle.
void RowLayout(const Array<FrameId>* rows, const FrameSize* client) {
    if (!rows || !client) return;
    const bool continuous = Continuous();
    FrameRect r{0, 0, client->w, client->h};
    for (FrameId row : *rows) {
        if (!FrameIsValid(row)) continue;
        // Kept so that a row's height can be given back: in continuous mode a bag with no row of
        // its own still reports height 1 (InvBagSize). With 5 columns, 8 slots in bag 0 and 2 in
        // bag 1, bag 1 just fills the two cells left in bag 0's last row, and its 1 unit would
        // push bag 2 off the grid.
        const FrameRect before = r;
        FramePlace(row, kRowPlacement, &r, nullptr);
        if (!continuous) FrameRectInset(kFrameAlignUpper, &r, float(kInvAggregateRowGap));
        else if (before.y2 - r.y2 <= kNoRow) r = before;
    }
}

void RowMeasure(const Array<FrameId>* rows, FrameSizeQuery* q) {
    if (!rows || !q || !q->answer) return;
    const bool continuous = Continuous();
    float w = 0, h = 0;
    for (FrameId row : *rows) {
        if (!FrameIsValid(row)) continue;
        const FrameSize s = FrameCalcSize(row, FrameSize{q->availableWidth, 0});
        w = std::max(w, s.w);
        h += s.h + (continuous ? 0.0f : float(kInvAggregateRowGap));
    }
    // The last row added a gap too, so one comes off: three rows of 50 give 3 * 54 - 4 = 158. The
    // lower limit covers a list without rows, which would otherwise measure -4.
    if (!continuous) h = std::max(h - float(kInvAggregateRowGap), 0.0f);
    *q->answer = FrameSize{w, h};
}

class CInvAggregateFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        FrameSetMouseFlags(m_frame, 8, 0);
        const FrameId view = FrameCreate(m_frame, kViewStyle, kChildView, &UiViewSkinProc, 0, L"Bags");
        if (view) {
            CtlViewSetLineStep(view, kViewLineStep);
            const CtlFrameDef list{0, &CtlFrameListProc, 0};
            CtlViewSetContent(view, &list);
            FrameSend(view, 82, reinterpret_cast<intptr_t>(&RowLayout), 0);
            FrameSend(view, 83, reinterpret_cast<intptr_t>(&RowMeasure), 0);
        }
        FrameSetDefaultSize(m_frame, kInvAggregateDefaultSize);
        FrameSetMaxSize(m_frame, kInvAggregateMaxSize);
        for (uint32_t code : kNotices) FrameSubscribe(m_frame, code);
        FrameSubscribe(m_frame, kPrNotifyFlag);
        Rebuild();
    }
    void OnChildNotify(intptr_t argument) override {
        // The list passes a bag window's notices on as its own notice 6.
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n || n->childId != kChildView || n->code != 6 || !n->wparam) return;
        const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
        // A bag window sends this from its own rebuild and not while it is created, so the new
        // rows do not set off another round. One bag's size concerns the others because a
        // continuous grid starts each bag at a column derived from the slot counts before it.
        if (row->code == kInvBagNotifyResized) Rebuild();
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        if (const FrameId view = FrameGetChild(m_frame, kChildView))
            FrameSetRect(view, FramePoint{0, 0}, FrameSize{rec->clientWidth, rec->clientHeight});
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        if (const FrameId view = FrameGetChild(m_frame, kChildView))
            *q->answer = FrameCalcSize(view, FrameSize{q->availableWidth, q->availableHeight});
    }

    // Rows get their style when they are made, so a changed preference needs new ones. The
    // clearing message (70) goes out before the inventory check, so that without an inventory no
    // old bags stay listed.
    void Rebuild() {
        const FrameId view = FrameGetChild(m_frame, kChildView);
        if (!view) return;
        FrameSend(view, 70, 0, 0);
        const uint32_t style = Continuous() ? kInvAggregateRowStyleContinuous : kInvAggregateRowStyle;
        if (!ItemCliHasInventory()) return;
        for (uint32_t bag = 0; bag < kInvAggregateBags; ++bag) {
            if (!ItemCliGetBagId(int32_t(bag))) continue;
            const CtlFrameListRowDef row{style, bag, &InvBagProc, intptr_t(bag)};
            FrameSend(view, 71, reinterpret_cast<intptr_t>(&row), 0);
        }
    }
};

} // namespace

intptr_t InvAggregateProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->instance && *msg->instance) {
        auto* w = UiCtlInstanceGetHandler<CInvAggregateFrame>(msg);
        const auto* r = reinterpret_cast<const uint32_t*>(wparam);
        switch (msg->code) {
        case kUiItemBagAttached:
        case kUiItemBagsSwapped:
        case kUiItemBagDetached:
        case kNoticeUnused: w->Rebuild(); return FrameDefaultProc(msg, wparam, lparam);
        case kPrNotifyFlag:
            if (r && r[0] == kInvAggregatePrefContinuous) w->Rebuild();
            return FrameDefaultProc(msg, wparam, lparam);
        default: break;
        }
    }
    return UiCtlInstanceProc<CInvAggregateFrame>(msg, wparam, lparam);
}
