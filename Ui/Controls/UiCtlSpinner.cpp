// UiCtlSpinner: see UiCtlSpinner.h.
#include "Ui/Controls/UiCtlSpinner.h"

#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlTest.h"

#include <algorithm>

namespace {

// Builds a spinner from three child frames and turns presses on the outer two into notifications
// for the parent. Creation makes the children, while layout and the size query place and measure
// them. The procedure answers two control messages itself: one stores the two-word record, the
// other returns the object so that the read function can copy the record out. Everything else goes
// through the shared instance procedure.
constexpr uint32_t kMsgRead = 90; // the object, for the read function

class CUiSpinnerFrame : public CUiFrame {
public:
    UiSpinnerRecord m_record{0, 0};

    void OnCreate(intptr_t argument) override {
        // The argument is the address of a word that holds the label pointer, hence the extra
        // dereference.
        const auto* label = argument ? *reinterpret_cast<const wchar_t* const*>(argument) : nullptr;
        FrameCreate(m_frame, 0, kUiSpinnerChildPrev, &UiArrowPrevProc, 0, L"Prev");
        if (const FrameId text = FrameCreate(m_frame, 0, kUiSpinnerChildLabel, &CtlTextProc, 0, L"Label"))
            if (label) CtlTextSetText(text, label);
        FrameCreate(m_frame, 0, kUiSpinnerChildNext, &UiArrowNextProc, 0, L"Next");
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || n->code != 6) return;
        if (n->childId == kUiSpinnerChildPrev) FrameNotify(m_frame, kUiSpinnerNotifyPrev, 0, 0);
        else if (n->childId == kUiSpinnerChildNext) FrameNotify(m_frame, kUiSpinnerNotifyNext, 0, 0);
        else return;
        // Reached only for a press that was passed on; any other child leaves the record as it
        // came.
        n->result = 1;
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float h = rec->clientHeight, w = rec->clientWidth;
        // Capping the side at half the width keeps the arrows from overlapping: 100 by 20 gives
        // arrows of 20 and a label of 60, while 30 by 20 gives arrows of 15 and a label of 0.
        const float side = std::min(h, w / 2.0f);
        auto put = [&](uint32_t id, float x, float width) {
            if (const FrameId f = FrameGetChild(m_frame, id)) FrameSetRect(f, FramePoint{x, 0.0f}, FrameSize{width, h});
        };
        put(kUiSpinnerChildPrev, 0.0f, side);
        put(kUiSpinnerChildLabel, side, std::max(0.0f, w - 2.0f * side));
        put(kUiSpinnerChildNext, w - side, side);
    }

    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const FrameId label = FrameGetChild(m_frame, kUiSpinnerChildLabel);
        const FrameSize text = label ? FrameCalcSize(label, FrameSize{0, 0}) : FrameSize{0, 0};
        const FrameId prev = FrameGetChild(m_frame, kUiSpinnerChildPrev);
        const FrameSize arrow = prev ? FrameCalcSize(prev, FrameSize{0, 0}) : FrameSize{0, 0};
        // Arrows count as squares of the final height, as in OnLayout: text 50 by 14 with an arrow
        // 16 high asks for 82 by 16.
        const float h = std::max(text.h, arrow.h);
        *q->answer = FrameSize{text.w + 2.0f * h, h};
    }
};

} // namespace

uint32_t UiCtlSpinnerGetRecord(FrameId frame, UiSpinnerRecord* out) {
    // The procedure test must precede the send, because the reply is cast to a spinner object
    // unchecked.
    if (!frame || !out || !FrameHasProc(frame, &UiCtlSpinnerProc)) return 0;
    const auto* s = reinterpret_cast<const CUiSpinnerFrame*>(FrameSend(frame, kMsgRead, 0, 0));
    if (!s) return 0;
    *out = s->m_record;
    return 1;
}

intptr_t UiCtlSpinnerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const bool bound = msg->instance && *msg->instance;
    if (msg->code == kUiSpinnerMsgRecord) {
        if (bound && wparam)
            UiCtlInstanceGetHandler<CUiSpinnerFrame>(msg)->m_record = *reinterpret_cast<const UiSpinnerRecord*>(wparam);
        return 0;
    }
    if (msg->code == kMsgRead) return bound ? reinterpret_cast<intptr_t>(UiCtlInstanceGetHandler<CUiSpinnerFrame>(msg)) : 0;
    return UiCtlInstanceProc<CUiSpinnerFrame>(msg, wparam, lparam);
}
