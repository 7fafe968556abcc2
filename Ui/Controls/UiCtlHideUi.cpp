// UiCtlHideUi: see UiCtlHideUi.h.
#include "Ui/Controls/UiCtlHideUi.h"

#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Evt/EvtApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlTest.h"

#include <cstdlib>

namespace {

// Drives a toggle button that hides the interface when input stops, plus an independent opacity
// fade for windows under the mouse. StartWatching registers the input handlers and arms a timer;
// OnTimer turns the timer's expiry into a countdown, OnUpdate advances that on time ticks and
// hides the UI at zero, and OnActivity takes everything back to the wait. Input handlers carry no
// object, so they find the button through s_current, which OnDestroy clears after unregistering
// them.
constexpr const char* kSource = "UiCtlHideUi";
constexpr uint32_t kInputEvents[3] = {kEvtMouseMove, kEvtButtonDown, kEvtKeyDown};

// Not an owning pointer: UiCtlInstanceProc allocates and frees the object, while OnCreate and
// OnDestroy set and clear this.
CUiHideUiButton* s_current = nullptr;

void OnInputEvent(const EvtMessage*, const void*) {
    // Input is only counted as activity: the walk goes on to every other handler.
    if (s_current) s_current->OnActivity();
}

} // namespace

// --- Countdown ---------------------------------------------------------------------------------------

int32_t UiCountdown::UiCountdownSeconds() const { return MathFloor(m_seconds); }

// Flooring matters for negative values. From -10.0 an elapsed 0.5 gives -9.5, still -10 whole
// seconds, so nothing changed; at -0.5 the floor is -1, and 0 is reported only once the full time
// has run. Truncation would report 0 almost a second early.
int32_t UiCountdown::UiCountdownAdvance(float elapsed, bool* changed) {
    const int32_t before = UiCountdownSeconds();
    m_seconds += elapsed;
    const int32_t after = UiCountdownSeconds();
    if (changed) *changed = after != before;
    return after;
}

CodedString UiCountdown::UiCountdownText() const {
    // The sign goes before the split because % keeps it in C++. For example -75 becomes 75, giving
    // 75 / 60 = 1 and 75 % 60 = 15, shown as 01 and 15.
    const int32_t whole = std::abs(UiCountdownSeconds());
    wchar_t minutes[16], seconds[16];
    StrPrintfW(minutes, 16, L"%02i", whole / 60);
    StrPrintfW(seconds, 16, L"%02i", whole % 60);
    return TextEncodeParams(kUiCountdownText, uint32_t(kTextParamStr1), minutes, uint32_t(kTextParamStr1 + 1), seconds,
                            uint32_t(kTextParamEnd));
}

// --- Hide-UI button ------------------------------------------------------------------------------------

CUiHideUiButton* UiHideUiButtonCurrent() { return s_current; }

void CUiHideUiButton::OnCreate(intptr_t) {
    // Destroying the old frame is expected to run its OnDestroy before the call returns, since the
    // assertion below requires s_current to be empty already.
    if (s_current && s_current != this) FrameDestroy(s_current->m_frame);
    ED_ASSERT(s_current == nullptr, kSource, 100);
    s_current = this;
    SetLabel(false);
}

void CUiHideUiButton::OnDestroy() {
    // The hidden state never outlives its button. The label is left as it is: the frame goes.
    if (m_counting) {
        m_counting = false;
        FrameUnsubscribe(m_frame, kFrameMsgTimeTick);
    }
    // The flag pairs this with the registration in StartWatching, so a button that was not
    // watching unregisters nothing.
    if (m_watching) {
        for (uint32_t type : kInputEvents) EvtHandlerUnregister(type, &OnInputEvent);
        m_watching = false;
    }
    FrameKillTimer(m_frame, kUiHideUiTimer);
    SetUiShown(1);
    ED_ASSERT(s_current == this, kSource, 110);
    // The comparison keeps a pointer that belongs to a different button from being wiped.
    if (s_current == this) s_current = nullptr;
}

void CUiHideUiButton::OnNotify(intptr_t argument, intptr_t) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    // Only notifications raised by the button's own frame count; code 7 starts the watch and code
    // 8 ends it.
    if (!n || n->sender != m_frame) return;
    if (n->code == 7) StartWatching();
    else if (n->code == 8) StopWatching();
}

void CUiHideUiButton::StartWatching() {
    // Control message 71 can ask for a watch that is already running. The handlers are then not
    // registered twice, but the timer is still set again.
    if (!m_watching) {
        for (uint32_t type : kInputEvents) EvtHandlerRegister(type, &OnInputEvent, 1);
        m_watching = true;
    }
    FrameSetTimer(m_frame, kUiHideUiTimer, 1.0f);
}

void CUiHideUiButton::StopWatching() {
    StopCountdown();
    if (m_watching) {
        for (uint32_t type : kInputEvents) EvtHandlerUnregister(type, &OnInputEvent);
        m_watching = false;
    }
    FrameKillTimer(m_frame, kUiHideUiTimer);
    SetUiShown(1);
}

// Once the UI is hidden m_counting is already false, so StopCountdown returns at once and
// SetUiShown does the work. During a countdown it is the other way round.
void CUiHideUiButton::OnActivity() {
    StopCountdown();
    SetUiShown(1);
    FrameKillTimer(m_frame, kUiHideUiTimer);
    FrameSetTimer(m_frame, kUiHideUiTimer, 1.0f);
}

void CUiHideUiButton::OnTimer(intptr_t argument) {
    // Timer 0 is the button's own (its blink): only the wait's timer is ours.
    const auto* timer = reinterpret_cast<const FrameTimerRecord*>(argument);
    ED_ASSERT(timer != nullptr, kSource, 120);
    if (!timer || timer->id != kUiHideUiTimer) return;
    // An expiry is ignored when the button is unchecked, and also while counting, so that it
    // cannot put a running countdown back to ten seconds.
    if (!CtlGet72(m_frame) || m_counting) return;
    // The value is negative because the countdown adds time until it reaches zero; the first label
    // reads 00 and 10.
    m_countdown.UiCountdownSet(-10.0f);
    m_counting = true;
    SetLabel(true);
    FrameSubscribe(m_frame, kFrameMsgTimeTick);
}

void CUiHideUiButton::OnUpdate(intptr_t argument) {
    if (!m_counting) return;
    const auto* elapsed = reinterpret_cast<const float*>(argument);
    if (!elapsed) return;
    bool changed = false;
    // The elapsed time is the second float of the tick's record.
    const int32_t whole = m_countdown.UiCountdownAdvance(elapsed[1], &changed);
    if (whole >= 0) {
        // Stopping first drops the tick subscription and restores the plain label, so the button
        // is ready when input brings the UI back.
        StopCountdown();
        SetUiShown(0);
    } else if (changed) {
        // Rebuilding only on a new whole second avoids encoding the text on every tick.
        SetLabel(true);
    }
}

void CUiHideUiButton::StopCountdown() {
    if (!m_counting) return;
    m_counting = false;
    FrameUnsubscribe(m_frame, kFrameMsgTimeTick);
    SetLabel(false);
}

void CUiHideUiButton::SetUiShown(uint32_t shown) {
    // OnActivity calls this for each input event, so an unchanged state must stay cheap. The test
    // compares exact values; callers pass 0 or 1.
    if (shown == m_uiShown) return;
    m_uiShown = shown;
    FrameUiShow(shown);
    FrameCursorShow(shown);
}

void CUiHideUiButton::SetLabel(bool withCountdown) {
    CodedString label = TextEncode(kUiHideUiLabel);
    if (withCountdown) {
        // Coded text 8 with a literal space separates the label from the time.
        label = TextConcat(label, TextEncodeParams(8, uint32_t(kTextParamStr1), L" ", uint32_t(kTextParamEnd)));
        label = TextConcat(label, m_countdown.UiCountdownText());
    }
    CtlBtnSetText(m_frame, label);
}

intptr_t UiCtlHideUiProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        *traits->baseProc = &UiCtlBtnProc;
        *traits->style |= kCtlBtnStyleToggle;
        return 0;
    }
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    // Handled before the instance template, because CUiFrame::Dispatch has no handler for this
    // code.
    case 71: {
        auto* button = UiCtlInstanceGetHandler<CUiHideUiButton>(msg);
        if (wparam) button->StartWatching();
        else button->StopWatching();
        return 0;
    }
    default: break;
    }
    return UiCtlInstanceProc<CUiHideUiButton>(msg, wparam, lparam);
}

// --- Hover fade ----------------------------------------------------------------------------------------

void CUiHoverFade::OnCreate(intptr_t) {
    FrameSetAlpha(m_frame, 0.6f);
    FrameSubscribe(m_frame, kFrameMsgMouseFrame);
}

void CUiHoverFade::OnHoverChanged(const uint32_t* record) {
    if (!record) return;
    const FrameId now = record[0], before = record[1];
    // A frame id in the record may be zero or no longer valid, so both are checked before asking
    // for containment.
    const bool inNow = now != 0 && FrameIsValid(now) && FrameContains(m_frame, now);
    const bool inBefore = before != 0 && FrameIsValid(before) && FrameContains(m_frame, before);
    // Moving from one child to another leaves both tests true, and no fade is started.
    if (inNow == inBefore) return;
    if (inNow) FrameFadeAlpha(m_frame, 0, 0.6f, 1.0f, 0.2f);
    else FrameFadeAlpha(m_frame, 0, 1.0f, 0.6f, 0.2f);
}

intptr_t UiHoverFadeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The instance word is tested first because UiCtlInstanceGetHandler asserts that an object is
    // bound. The message then still goes down the normal path.
    if (msg->code == kFrameMsgMouseFrame && msg->instance && *msg->instance)
        UiCtlInstanceGetHandler<CUiHoverFade>(msg)->OnHoverChanged(reinterpret_cast<const uint32_t*>(wparam));
    return UiCtlInstanceProc<CUiHoverFade>(msg, wparam, lparam);
}
