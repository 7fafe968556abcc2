// UiReconnect: see UiReconnect.h.
#include "Ui/UiReconnect.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlHideUi.h"
#include "Ui/Controls/UiSkinSupport.h"

namespace {

// Builds the reconnect dialog and turns its buttons into the two answers for its parent.
// UiReconnectCreate packs the arguments, UiReconnectProc hands the frame to CReconnectDialog, and
// OnCreate makes the children. With a countdown, time ticks run through OnMessage to Tick until
// Yes is enabled. The dialogs share one icon list, opened in FirstUse and closed in LastUse.
constexpr uint32_t kIconFile = 144535;
HFrameImageList s_icons = HFrameImageList::None;

class CReconnectDialog : public CCtlInstance {
public:
    static void Traits(FrameProcTraits* traits) {
        if (traits && traits->style) *traits->style |= 0x10;
    }
    static void FirstUse() { UiSkinListOpen(&s_icons, UiSkinListLoad(0, 7, 18, 64, 64, 256, 64, kIconFile, 4)); }
    static void LastUse() { UiSkinListClose(&s_icons); }

    void OnCreate(intptr_t argument) {
        // The argument points to the creation value, which is itself the pointer to the
        // UiReconnectArgs, hence the two steps. Without an argument the dialog has an empty
        // message and no countdown.
        const auto* args = argument ? reinterpret_cast<const UiReconnectArgs*>(*reinterpret_cast<const intptr_t*>(argument))
                                    : nullptr;
        FramePushProc(m_frame, &UiCtlDlgProc, 0);
        FrameCreate(m_frame, 0x224000, kUiReconnectYes, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(25)),
                    L"BtnYes");
        FrameCreate(m_frame, 0x222000, kUiReconnectNo, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(26)),
                    L"BtnNo");
        const wchar_t* message = args && args->message ? args->message : L"";
        FrameCreate(m_frame, 0x20000, kUiReconnectMessage, &CtlTextMlProc, reinterpret_cast<intptr_t>(&message),
                    L"TxtMessage");
        const CtlImageListImage icon{s_icons, 1};
        FrameCreate(m_frame, 0, kUiReconnectIcon, &CtlImageListProc, reinterpret_cast<intptr_t>(&icon), L"ImgIcon");
        // Only zero or non-zero matters here; the length is fixed. The countdown starts at -3 and
        // runs up, so Tick takes a result of zero or more as the end.
        if (args && args->countdown) {
            m_countdown.UiCountdownSet(-3.0f);
            // With a countdown, Tick is what enables Yes again, so the subscription below must go
            // with this line; without it Yes would stay disabled.
            FrameEnable(FrameGetChild(m_frame, kUiReconnectYes), 0);
            const FrameId timer = FrameCreate(m_frame, 0x28000, kUiReconnectTimer, &CtlTextProc,
                                              reinterpret_cast<intptr_t>(m_countdown.UiCountdownText()), L"TxtTimer");
            (void)timer;
            FrameSubscribe(m_frame, kFrameMsgTimeTick);
        }
        FrameSetForm(m_frame, L"DlgReconnect");
    }

    void OnMessage(uint32_t code, intptr_t argument) {
        if (code == kFrameMsgTimeTick) {
            Tick(argument ? *reinterpret_cast<const float*>(argument) : 0.0f);
            return;
        }
        if (code == kFrameMsgChildNotify) {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
            // Only code 6 from the two buttons is passed on, as 6 for Yes and 7 for No. The dialog
            // does not close itself here.
            if (!n || n->code != 6) return;
            if (n->childId == kUiReconnectYes) FrameNotify(m_frame, 6, 0, 0);
            else if (n->childId == kUiReconnectNo) FrameNotify(m_frame, 7, 0, 0);
        }
    }

    void Tick(float elapsed) {
        bool changed = false;
        const int32_t whole = m_countdown.UiCountdownAdvance(elapsed, &changed);
        if (whole >= 0) {
            if (const FrameId timer = FrameGetChild(m_frame, kUiReconnectTimer)) FrameDestroy(timer);
            FrameEnable(FrameGetChild(m_frame, kUiReconnectYes), 1);
            // Ends the ticks, so that the countdown finishes once and the destroyed timer is not
            // looked for on later frames.
            FrameUnsubscribe(m_frame, kFrameMsgTimeTick);
        } else if (changed) {
            // The text is set only when the advance reports a change, not on each tick.
            if (const FrameId timer = FrameGetChild(m_frame, kUiReconnectTimer))
                CtlTextSetText(timer, m_countdown.UiCountdownText());
        }
    }

    const UiCountdown& Countdown() const { return m_countdown; }

private:
    UiCountdown m_countdown;
};

} // namespace

intptr_t UiReconnectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CReconnectDialog>(msg, wparam, lparam);
}

FrameId UiReconnectCreate(FrameId parent, uint32_t childId, uint32_t countdown, TextId message) {
    // A dialog already under this id is replaced, so a second request shows the new message
    // instead of adding another dialog.
    if (const FrameId old = FrameGetChild(parent, childId)) FrameDestroy(old);
    // The record is a local and ends with this call; OnCreate reads it and keeps no pointer to it.
    const UiReconnectArgs args{countdown, TextEncode(message)};
    return FrameCreate(parent, 0x20, childId, &UiReconnectProc, reinterpret_cast<intptr_t>(&args), nullptr);
}
