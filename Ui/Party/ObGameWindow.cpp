// ObGameWindow: the observer selection window (ObGameSelectProc), see ObGameWindow.h.
#include "Ui/Party/ObGameWindow.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Core/PrApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliObserve.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Party/AtnFrameUtil.h"
#include "Ui/Party/ObGameList.h"
#include "Ui/Party/ObGameSelect.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Skill/GmCtlSelection.h"

#include <string>
#include <vector>

using namespace AtnUtil;

namespace {

// Runs the observer selection window: it asks the mission service for matches every 15 seconds,
// lets ObGameSelectState digest the answer and passes the result to the child frames. Answers
// arrive as subscribed notifications in OnControl, while the timer and the children's
// notifications arrive in OnMessage. The state object owns selection, folding and the pending
// request; the frames only show it, so handlers change the state first and then refresh the list
// or the observe button. UpdateButton has to follow whatever can change the selection or the
// pending request.
constexpr uint32_t kMsgReadout = 90;
constexpr float kButtonWidth = 120.0f;
constexpr float kRefreshSeconds = 15.0f;

constexpr uint32_t kTextIntro = 831;
constexpr uint32_t kTextNoMatch = 832;
constexpr uint32_t kTextClose = 40;
constexpr uint32_t kTextObserve = 827;

// ---- The window --------------------------------------------------------------------------------

class CObGameSelectFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        FrameCreate(m_frame, 0x100, kObSelectChildIntro, &CtlTextProc,
                    reinterpret_cast<intptr_t>(TextEncode(kTextIntro)), nullptr);
        // The list starts hidden and is shown by the first Sync that finds matches.
        if (const FrameId list = FrameCreate(m_frame, 0, kObSelectChildList, &ObGameListProc, 0, nullptr))
            FrameShow(list, 0);
        const CtlFrameDef notice{0, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(kTextNoMatch))};
        if (const FrameId empty = FrameCreate(m_frame, 0x20000, kObSelectChildEmpty, &UiViewSkinProc,
                                              reinterpret_cast<intptr_t>(&notice), nullptr))
            FramePushProc(empty, &UiPanelSkinProc, 0);
        FrameCreate(m_frame, 0x20100, kObSelectChildClose, &UiCtlBtnProc,
                    reinterpret_cast<intptr_t>(TextEncode(kTextClose)), nullptr);
        FrameCreate(m_frame, 0x20100, kObSelectChildObserve, &UiCtlBtnProc,
                    reinterpret_cast<intptr_t>(TextEncode(kTextObserve)), nullptr);
        FrameCreate(m_frame, 0x100, kObSelectChildAuto, &ObAutoObserveProc, 0, nullptr);
        // Subscribing comes before Request, because the service may answer within that call and
        // the answer would otherwise be missed.
        for (uint32_t code :
             {uint32_t(kUiMatchListChanged), kObObserveEnded, uint32_t(kUiMapEntry), uint32_t(kUiGameConnectionClosed)})
            FrameSubscribe(m_frame, code);
        UpdateButton();
        Request();
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case kUiMatchListChanged:
            Sync();
            return 0;
        case kMsgReadout:
            if (auto* out = reinterpret_cast<ObGameSelectReadout*>(lparam)) {
                out->selected = m_state.Selected();
                // This reads the flag without checking the clock, so a request past its timeout
                // still reports 1 until the button is next updated.
                out->pending = m_state.Pending() ? 1 : 0;
                out->automatic = ObAutoObserveRead(FrameGetChild(m_frame, kObSelectChildAuto)).on;
                out->categories = uint32_t(m_state.Categories().size());
            }
            return 0;
        case kObObserveEnded:
        case kUiMapEntry:
        case kUiGameConnectionClosed:
            // Answered, failed, or the map changed: the request is over either way.
            m_state.ObserveEnded();
            UpdateButton();
            return 0;
        default:
            return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code == kFrameMsgTimer) {
            const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam);
            if (t && t->id == 0) Request();
            return;
        }
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) return;
        // The child must be told apart before the code is read: 6 is a click from the buttons, the
        // end of the countdown from the automatic control and a fold from the list.
        switch (n->childId) {
        case kObSelectChildClose:
            if (n->code == 6) FrameClose(m_frame);
            break;
        case kObSelectChildObserve:
            if (n->code == 6) Observe();
            break;
        case kObSelectChildAuto:
            if (n->code == kObAutoNotifyDue) AutoPick();
            break;
        case kObSelectChildList:
            if (n->code == kObListNotifySelected) {
                // The list already shows this choice, so only the state and the button have to
                // follow.
                m_state.Select(uint32_t(n->wparam));
                UpdateButton();
            } else if (n->code == kObListNotifyActivated) {
                // A double-clicked match is passed on to the observe button instead of calling
                // Observe here.
                if (const FrameId b = FrameGetChild(m_frame, kObSelectChildObserve)) CtlCmd70(b);
            } else if (n->code == kObListNotifyFolded) {
                const auto* f = reinterpret_cast<const uint32_t*>(n->wparam);
                // The list reports whether the category is expanded, while the state stores
                // whether it is collapsed, so the value is turned round.
                if (f) m_state.SetCollapsed(f[0], f[1] ? 0 : 1);
            }
            break;
        default:
            break;
        }
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float w = r->clientWidth, h = r->clientHeight;
        const FrameId intro = FrameGetChild(m_frame, kObSelectChildIntro);
        const float gap = intro ? FrameGetFontHeight(intro) : 0.0f;
        // Heights count up from the bottom edge, and top is the upper limit of the space still
        // free. With a height of 400, an intro of 30, a gap of 12, a box of 20 and buttons of 24,
        // the intro sits at 370, the box at 338, and top ends at 326.
        float top = h;
        const float introH = Height(intro, w);
        Place(intro, 0, top - introH, w, introH);
        top -= introH + gap;
        const FrameId box = FrameGetChild(m_frame, kObSelectChildAuto);
        const float boxH = Height(box, w);
        Place(box, 0, top - boxH, w, boxH);
        top -= boxH + gap;
        const FrameId close = FrameGetChild(m_frame, kObSelectChildClose);
        const float button = Height(close, kButtonWidth);
        Place(close, 0, 0, kButtonWidth, button);
        // The observe button takes the close button's height, so the two line up and the space
        // above them is a single value.
        Place(FrameGetChild(m_frame, kObSelectChildObserve), w - kButtonWidth, 0, kButtonWidth, button);
        // List and empty notice share one rectangle, since Sync shows one and hides the other. In
        // the example above it starts at 28 and is 298 high, reaching up to 326.
        for (uint32_t id : {kObSelectChildList, kObSelectChildEmpty})
            Place(FrameGetChild(m_frame, id), 0, button + 4, w, top - button - 4);
    }

    void OnSizeQuery(FrameSizeQuery* q) {
        // The window takes all the space it is offered.
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, q->availableHeight};
    }

private:
    FrameId List() const { return FrameGetChild(m_frame, kObSelectChildList); }

    void Request() {
        MissionCliRequestMatchList();
        // The service may have answered at once (and the window may have closed meanwhile).
        if (!FrameIsValid(m_frame) || FrameIsDestroying(m_frame)) return;
        // Setting the timer afresh makes the next refresh come 15 seconds after the latest
        // request.
        FrameKillTimer(m_frame, 0);
        FrameSetTimer(m_frame, 0, kRefreshSeconds);
        UpdateButton(); // a request that timed out is over
    }

    void Sync() {
        const bool any = m_state.Sync();
        // The service answers every 15 s, mostly with the same matches: the rows are made again
        // only when the categories or their matches changed (the scroll position and the hover
        // stay).
        std::vector<uint32_t> shape;
        for (const ObCategory& c : m_state.Categories()) {
            // The high bit marks where a category starts, so that its code is not taken for a game
            // id. Category 0 with games 5 and 7 and category 2 with game 9 give 0x80000000, 5, 7,
            // 0x80000002, 9. Row order counts as well, but folding does not.
            shape.push_back(c.code | 0x80000000u);
            shape.insert(shape.end(), c.games.begin(), c.games.end());
        }
        if (const FrameId list = List()) {
            if (shape != m_shape)
                FrameSend(list, kObListMsgBuild, reinterpret_cast<intptr_t>(&m_state), 0);
            else
                FrameSend(list, kObListMsgSelect, m_state.Selected(), 0);
            FrameShow(list, any ? 1 : 0);
        }
        // Stored only after the comparison above, which needs the shape of the previous answer.
        m_shape = std::move(shape);
        if (const FrameId empty = FrameGetChild(m_frame, kObSelectChildEmpty)) FrameShow(empty, any ? 0 : 1);
        UpdateButton();
    }

    void UpdateButton() {
        // The button does not watch the clock itself. A request that times out frees it at the
        // next call here, which the periodic refresh brings at the latest.
        if (const FrameId b = FrameGetChild(m_frame, kObSelectChildObserve))
            FrameEnable(b, m_state.ObserveEnabled(TimeGetMs()) ? 1 : 0);
    }

    void Observe() {
        m_state.Observe(TimeGetMs());
        // Needed whether or not the request went out: a sent one disables the button, and a
        // vanished match leaves it as it was.
        UpdateButton();
    }

    void AutoPick() {
        const uint32_t id = m_state.AutoPick(TimeGetMs());
        // The state has already selected the pick, so the list is only told to show it.
        if (id)
            if (const FrameId list = List()) FrameSend(list, kObListMsgSelect, id, 0);
        UpdateButton();
        // Picked or not, the countdown starts again: a pick whose observing never begins must
        // not stop automatic observation.
        if (const FrameId control = FrameGetChild(m_frame, kObSelectChildAuto)) CtlCmd70(control);
    }

    ObGameSelectState m_state;
    std::vector<uint32_t> m_shape; // category codes (high bit) and game ids as last shown
};

} // namespace

intptr_t ObGameSelectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CObGameSelectFrame>(msg, wparam, lparam);
}

ObGameSelectReadout ObGameSelectRead(FrameId window) {
    ObGameSelectReadout out{};
    // The message number is private to this window, so the frame's procedure is checked first. For
    // another frame or none, the zeroed record is returned.
    if (window && FrameHasProc(window, &ObGameSelectProc))
        FrameSend(window, kMsgReadout, 0, reinterpret_cast<intptr_t>(&out));
    return out;
}
