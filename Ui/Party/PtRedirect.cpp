// PtRedirect: the redirect dialog; see PtRedirect.h.
#include "Ui/Party/PtRedirect.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlTip.h"

#include "Engine/Controls/CtlBtn.h"

namespace {

constexpr uint32_t kButtonStyle = 0x220000;
constexpr uint32_t kTextStyle = 0x24000;
constexpr TextId kTextButton = 1226, kTextLeader = 1224, kTextMember = 1225;

// Sets everything that depends on who leads, so it can run again whenever the leader changes.
// Members get the other text and a hidden button, which leaves them nothing to press.
void Update(FrameId f) {
    const bool leader = PartyCliIsLeader() != 0;
    CtlTextSetText(FrameFindChild(f, kPtRedirectChildText), TextEncode(leader ? kTextLeader : kTextMember));
    FrameShow(FrameFindChild(f, kPtRedirectChildButton), leader ? 1 : 0);
    FrameShow(f, 1);
}

} // namespace

intptr_t PtRedirectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId f = msg->frame;
    switch (msg->code) {
    case kFrameMsgAttach: {
        // The test keeps the tip procedure from being pushed twice on the same frame.
        if (!FrameHasProc(f, &UiCtlTipProc)) FramePushProc(f, &UiCtlTipProc, 0);
        const FrameId button = FrameCreate(f, kButtonStyle, kPtRedirectChildButton, &UiCtlBtnProc, 0, L"BtnRedirect");
        CtlBtnSetText(button, TextEncode(kTextButton));
        const FrameId text = FrameCreate(f, kTextStyle, kPtRedirectChildText, &CtlTextProc, 0, L"TxtRedirect");
        CtlTextSetText(text, TextEncode(kTextLeader));
        FrameSetForm(f, L"PtRedirect");
        FrameSubscribe(f, kUiPartyLeader);
        // Runs last because it finds both children by id; it also replaces the leader's text set
        // above if the player is a member.
        Update(f);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgChildNotify: {
        const auto* rec = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // The request goes out only for the leader; the service refuses it otherwise.
        if (rec && rec->childId == kPtRedirectChildButton && rec->code == 6) PartyCliRequestRedirect();
        // Other child notifications are swallowed here and do not reach the default procedure.
        return 0;
    }
    // Arrives through the subscription made on attach and swaps text and button while the dialog
    // is open.
    case kUiPartyLeader: Update(f); return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}
