// GmNotifyText: see GmNotifyText.h.
#include "Ui/Game/GmNotifyText.h"

#include "Base/rtl/Array.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Game/GmApi.h"

#include <algorithm>

namespace {

const char kSource[] = "GmNotifyText";

constexpr uint32_t kTimerShow = 0;
constexpr float kFade = 1.0f;
constexpr float kLeast = 4.0f;
constexpr Color32 kColour = 0xFFF0F0F0u;
constexpr uint32_t kNotifyTextReady = 6, kNotifyFinished = 7, kNotifyMayShow = 10;

// m_seconds doubles as the state: 0 while the text is unknown, positive once its reading time has
// been computed. The procedure forwards frame messages here; the child text control reports back
// through OnMessage.
class CGmNotifyText : public CCtlInstance {
public:
    void OnCreate(intptr_t argument) {
        // The argument is the notification's record, whose first word is the coded text.
        const auto* record = argument ? *reinterpret_cast<const wchar_t* const* const*>(argument) : nullptr;
        const wchar_t* text = record ? *record : nullptr;
        ED_ASSERT(text != nullptr && text[0] != 0, kSource, 100);
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        FrameSetAlpha(m_frame, 0.0f);
        // Without a text there is no child, so TextReady never runs, m_seconds stays 0 and message
        // 70 has no effect. The frame stays at alpha 0.
        if (!text || !text[0]) return;
        const FrameId t = FrameCreate(m_frame, 0x24300, 0, &CtlTextProc, reinterpret_cast<intptr_t>(text), nullptr);
        if (!t) return;
        FrameSetTextStyle(t, 8);
        FrameSend(t, 75, 8, 0);
        const Color32 colour = kColour;
        FrameSend(t, 74, reinterpret_cast<intptr_t>(&colour), 0);
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code == kFrameMsgChildNotify) {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
            // Child id 0 is the text control made in OnCreate.
            if (n && n->childId == 0 && n->code == kNotifyTextReady) TextReady(n->sender);
        } else if (code == kFrameMsgTimer) {
            const auto* t = reinterpret_cast<const FrameTimerRecord*>(a);
            if (t && t->id == kTimerShow) {
                // The timer is stopped first, so the finish is reported once. The parent hears it
                // as the fade out begins, not when it ends.
                FrameKillTimer(m_frame, kTimerShow);
                FrameFadeAlpha(m_frame, kFrameFadeDestroy, 1.0f, 0.0f, kFade);
                FrameNotify(m_frame, kNotifyFinished, 0, 0);
            }
        }
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        const FrameId t = FrameGetChild(m_frame, 0);
        if (!t) return;
        Array<wchar_t> shown;
        CtlTextGetText(t, &shown);
        // The second coordinate of -10000 makes the rectangle far taller than the available
        // height, while the width stays the real one.
        const FrameTextArgs args{FrameRect{0.0f, -10000.0f, q->availableWidth, q->availableHeight}, 0x14, 8, 0,
                                 kColour, 0xFFFFFFFFu, nullptr};
        *q->answer = FrameMeasureText(t, shown.Count() ? shown.Data() : L"", &args);
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case 70:
            // Before the text is known this request is dropped; TextReady asks the parent itself
            // later.
            if (m_seconds > 0.0f) Start();
            return 0;
        case 71:
            // Stopping the timer also keeps its branch in OnMessage from sending notification 7.
            FrameKillTimer(m_frame, kTimerShow);
            FrameFadeAlpha(m_frame, kFrameFadeDestroy, 1.0f, 0.0f, kFade);
            return 0;
        default: return FrameDefaultProc(msg, wparam, lparam);
        }
    }

private:
    void TextReady(FrameId text) {
        // Later reports of the text must not start the entry again.
        if (m_seconds != 0.0f) return;
        Array<wchar_t> shown;
        CtlTextGetText(text, &shown);
        m_seconds = GmGetTextSeconds(shown.Count() ? shown.Data() : L"");
        // Preset to 1, so a parent that leaves the answer alone lets the entry show at once. If it
        // is cleared, the time is already stored and message 70 can start the entry.
        uint32_t answer = 1;
        FrameNotify(m_frame, kNotifyMayShow, 0, reinterpret_cast<intptr_t>(&answer));
        if (answer) Start();
    }
    void Start() {
        FrameFadeAlpha(m_frame, 0, 0.0f, 1.0f, kFade);
        FrameKillTimer(m_frame, kTimerShow);
        m_seconds = GmNotifyTextShowSeconds(m_seconds);
        FrameSetTimer(m_frame, kTimerShow, m_seconds);
    }
    float m_seconds = 0.0f;
};

} // namespace

// A reading time of 2.5 gives max(4, 3.5) = 4 seconds, one of 6 gives 7.
float GmNotifyTextShowSeconds(float readingSeconds) { return std::max(kLeast, readingSeconds + 1.0f); }

intptr_t GmNotifyTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Layout is handled ahead of the class, which has no handler of its own for it.
    if (msg->code == kFrameMsgLayout) {
        FramePlaceChildZero(msg, wparam);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    return CtlInstanceProc<CGmNotifyText>(msg, wparam, lparam);
}
