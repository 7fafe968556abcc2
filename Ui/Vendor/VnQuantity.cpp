// VnQuantity: see VnQuantity.h.
#include "Ui/Vendor/VnQuantity.h"

#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSpin.h"

#include <cstdio>

namespace {

// Keeps a count that the player can type or step, and corrects it to fit a step and a maximum.
// Typing, the spinner and control messages all lead to VnQuantityClamp, mostly through Set, which
// stores the result and decides whether to rewrite the box and whether to notify. Show writes the
// box under the m_showing flag, so its own text change is not taken for typing.
constexpr TextId kTextLabel = 1044;
// Ten digits hold the largest 32-bit value, 4294967295.
constexpr uint32_t kEditDigits = 10;

class CVnQuantityFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* create = argument ? *reinterpret_cast<const VnQuantityCreate* const*>(argument) : nullptr;
        if (const FrameId label = FrameCreate(m_frame, 0x28000, kVnQuantityChildLabel, &CtlTextProc, 0, L"TxtLabel"))
            CtlTextSetText(label, TextEncode(kTextLabel));
        if (const FrameId edit = FrameCreate(m_frame, 0x800000, kVnQuantityChildEdit, &UiEditHostProc, 0, L"Edit"))
            FrameSend(edit, 74, intptr_t(kEditDigits), 0);
        FrameCreate(m_frame, kUiSpinStyle, kVnQuantityChildSpinner, &UiCtlSpinProc, 0, L"Spinner");
        FrameSetForm(m_frame, L"VnQuantity");
        if (create) {
            m_step = create->step ? create->step : 1;
            m_maximum = create->maximum;
            m_value = 0; // so that the initial value is stored and shown
            Set(create->value, true, false);
        } else {
            Show();
        }
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kVnQuantityChildEdit) {
            if (n->code == 6) {
                if (m_showing) return;
                wchar_t text[kEditDigits + 2] = {};
                CtlEditGetText(n->sender, kEditDigits + 2, text);
                // The box is not rewritten while the player types. With step 5 and maximum 250,
                // typing 12 stores 10 but leaves 12 in the box until code 8 makes Show replace it.
                Set(StrToUIntW(text, nullptr, 10), false, true);
            } else if (n->code == 8) {
                Show();
            } else if (n->code >= 9 && n->code <= 11) {
                FrameSetFocus(0);
            } else {
                return;
            }
            n->result = 1;
        } else if (n->childId == kVnQuantityChildSpinner) {
            if (n->code == kUiSpinNotifyDown) {
                // A value smaller than the step wraps round to a huge number, which the comparison
                // detects. From 5 with step 5 the result is 0, which the clamp raises back to 5.
                const uint32_t down = m_value - m_step;
                Set(down > m_value ? m_step : down, true, true);
            } else if (n->code == kUiSpinNotifyUp) {
                // If the sum overflows 32 bits it comes out below the old value, and the maximum
                // is used instead.
                const uint32_t up = m_value + m_step;
                Set(up < m_value ? m_maximum : up, true, true);
            } else {
                return;
            }
            n->result = 1;
        }
    }

    intptr_t Control(uint32_t code, intptr_t wparam, intptr_t lparam) {
        switch (code) {
        case kVnQuantityMsgGet:
            if (lparam) *reinterpret_cast<uint32_t*>(lparam) = m_value;
            return m_value;
        // A step of 0 becomes 1. The held value is left as it is and meets the new step at the
        // next change of value or maximum.
        case kVnQuantityMsgSetStep: m_step = uint32_t(wparam) ? uint32_t(wparam) : 1; return 0;
        case kVnQuantityMsgSetMaximum:
            m_maximum = uint32_t(wparam);
            Clamp();
            return 0;
        case kVnQuantityMsgSet: Set(uint32_t(wparam), true, false); return 0;
        default: return 0;
        }
    }

private:
    uint32_t m_step = 1, m_maximum = 1, m_value = 1;
    bool m_showing = false;

    // Compares after clamping, so input that lands on the held value neither rewrites the box nor
    // notifies. With 10 held and step 5, typing 12 changes nothing.
    void Set(uint32_t v, bool show, bool notify) {
        const uint32_t w = VnQuantityClamp(v, m_step, m_maximum);
        if (w == m_value) return;
        m_value = w;
        if (show) Show();
        if (notify) FrameNotify(m_frame, kVnQuantityNotifyChanged, intptr_t(w), 0);
    }

    // The maximum changed: the value is clamped again and shown.
    void Clamp() {
        m_value = VnQuantityClamp(m_value, m_step, m_maximum);
        Show();
    }

    void Show() {
        const FrameId edit = FrameGetChild(m_frame, kVnQuantityChildEdit);
        if (!edit) return;
        wchar_t text[16];
        swprintf(text, 16, L"%u", m_value);
        m_showing = true;
        CtlEditSetText(edit, text);
        m_showing = false;
    }
};

} // namespace

// The maximum is tested first and returned unrounded. With step 5 and maximum 12, 20 gives 12, 11
// gives 10 and 3 gives 5. A zero step is replaced before the division.
uint32_t VnQuantityClamp(uint32_t v, uint32_t step, uint32_t maximum) {
    if (v > maximum) return maximum;
    if (step == 0) step = 1;
    if (v < step) return step;
    return step * (v / step);
}

intptr_t VnQuantityProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The range test relies on the four message codes being consecutive. Without an instance they
    // answer 0.
    if (msg->code >= kVnQuantityMsgGet && msg->code <= kVnQuantityMsgSet) {
        auto* q = msg->instance && *msg->instance ? UiCtlInstanceGetHandler<CVnQuantityFrame>(msg) : nullptr;
        return q ? q->Control(msg->code, wparam, lparam) : 0;
    }
    return UiCtlInstanceProc<CVnQuantityFrame>(msg, wparam, lparam);
}

// The value starts at 0, so a frame that does not write an answer reads as 0.
uint32_t VnQuantityGet(FrameId frame) {
    uint32_t value = 0;
    FrameSend(frame, kVnQuantityMsgGet, 0, reinterpret_cast<intptr_t>(&value));
    return value;
}

void VnQuantitySet(FrameId frame, uint32_t value) { FrameSend(frame, kVnQuantityMsgSet, intptr_t(value), 0); }
