// ObGameWindow: the observer selection window (ObGameSelectProc), see ObGameWindow.h.
#include "Ui/Party/ObGameWindow.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Core/PrApi.h"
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
#include "Ui/Party/ObGameSelect.h"
#include "Ui/Skill/GmCtlSelection.h"

#include <string>


using namespace AtnUtil;

namespace {

constexpr uint32_t kMsgReadout = 90;
constexpr float kButtonWidth = 120.0f;
constexpr float kRefreshSeconds = 15.0f;
constexpr uint32_t kPrefAutoObserve = 26;

constexpr uint32_t kTextIntro = 831;
constexpr uint32_t kTextNoMatch = 832;
constexpr uint32_t kTextClose = 40;
constexpr uint32_t kTextObserve = 827;
constexpr uint32_t kTextAuto = 50512;

// What a row shows: the event's title for an event match, and the teams' names (text 3 without
// teams). The names are literal text from the server, bounded by the service.
// Copies of the coded strings (the text builders' scratch buffers are reused by the next call).
struct RowTexts {
    std::wstring event; // empty: not an event match
    std::wstring title;
};
RowTexts RowTextsOf(const ObGame& g) {
    RowTexts t{};
    if (g.eventCode >= 1 && g.eventCode <= 24) t.event = TextEncode(ObGameEventText(g.eventCode));
    if (g.teamCount == 1 || g.teamCount == 2) {
        std::wstring names = g.teams[0].name;
        if (g.teamCount == 2) {
            names += L" / ";
            names += g.teams[1].name;
        }
        // Text 8 is its first literal argument alone.
        t.title = TextEncodeParams(8, uint32_t(kTextParamStr1), names.c_str(), uint32_t(kTextParamEnd));
    } else {
        t.title = TextEncode(3);
    }
    return t;
}

// ---- Entry row ---------------------------------------------------------------------------------

// A match row: its title (the event's title or the category's, with the teams' names) and the
// selection highlight.
class CObGameEntryFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t argument) {
        FrameSetMouseFlags(m_frame, kFrameMouseLeft | kFrameMouseHover, 0xFFFFFFFFu);
        if (const FrameId marker = FrameCreate(m_frame, 0, 1, &GmCtlSelectionProc, 0, nullptr)) FrameSetLayer(marker, -2);
        // The creation argument arrives by address.
        const auto* texts = argument ? *reinterpret_cast<const RowTexts* const*>(argument) : nullptr;
        const bool isEvent = texts && !texts->event.empty();
        if (isEvent)
            if (const FrameId event = FrameCreate(m_frame, 0xA0000, 2, &CtlTextProc, 0, nullptr)) {
                FrameSetTextStyle(event, 7);
                CtlTextSetText(event, texts->event.c_str());
            }
        const FrameId title =
            FrameCreate(m_frame, isEvent ? 0xA0000 : 0x20000, 3, &CtlTextProc, 0, nullptr);
        if (!title) return;
        CtlSend75(title, 64);
        Colour(title, kTextNormal);
        if (texts) CtlTextSetText(title, texts->title.c_str());
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        if (msg->code == 70 || msg->code == 71) {
            const bool selected = msg->code == 71;
            Colour(FrameGetChild(m_frame, 3), selected ? kTextSelected : kTextNormal);
            if (const FrameId marker = FrameGetChild(m_frame, 1)) CtlSend71(marker, selected ? 1 : 0);
            return 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code == kFrameMsgMouseDown) {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
            if (m && m->button == 0 && m->pressed != 0) FrameNotify(m_frame, (m->doubleClick & 1) ? 9 : 7, 0, 0);
        } else if (code == kFrameMsgMouseHover) {
            if (const FrameId marker = FrameGetChild(m_frame, 1)) CtlSend70(marker, wparam);
        }
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        Place(FrameGetChild(m_frame, 1), 0, 1, r->clientWidth, r->clientHeight - 2);
        const FrameId event = FrameGetChild(m_frame, 2);
        const float eventH = Height(event, r->clientWidth - 8);
        Place(event, 4, r->clientHeight - 3 - eventH, r->clientWidth - 8, eventH);
        Place(FrameGetChild(m_frame, 3), 4, 3, r->clientWidth - 8, r->clientHeight - 6 - eventH);
    }

    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        const float w = q->availableWidth - 8;
        *q->answer = FrameSize{q->availableWidth, Height(FrameGetChild(m_frame, 2), w) + Height(FrameGetChild(m_frame, 3), w) + 6};
    }
};

intptr_t EntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CObGameEntryFrame>(msg, wparam, lparam);
}

// ---- The window --------------------------------------------------------------------------------

class CObGameSelectFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        FrameCreate(m_frame, 0x100, kObSelectChildIntro, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(kTextIntro)),
                    nullptr);
        const CtlFrameDef content{0, &CtlFrameListSelProc, 0};
        if (const FrameId view = FrameCreate(m_frame, kCtlViewStyleVertAtX2 | kCtlViewStyleBarsWhenNeeded, kObSelectChildList,
                                             &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr)) {
            FrameShow(view, 0);
            if (const FrameId list = CtlViewGetContent(view)) FrameSetMouseFlags(list, 0, 0xFFFFFFFFu);
        }
        FrameCreate(m_frame, 0x20000, kObSelectChildEmpty, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(kTextNoMatch)),
                    nullptr);
        FrameCreate(m_frame, 0x20100, kObSelectChildClose, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextClose)),
                    nullptr);
        FrameCreate(m_frame, 0x20100, kObSelectChildObserve, &UiCtlBtnProc,
                    reinterpret_cast<intptr_t>(TextEncode(kTextObserve)), nullptr);
        FrameCreate(m_frame, 0x8300, kObSelectChildAuto, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextAuto)),
                    nullptr);
        if (PrGetFlag(kPrefAutoObserve)) {
            if (const FrameId box = FrameGetChild(m_frame, kObSelectChildAuto)) CtlSend71(box, 1);
            SetAuto(true);
        }
        FrameSubscribe(m_frame, kUiMatchListChanged);
        FrameSubscribe(m_frame, kObObserveEnded);
        UpdateButton();
        Request();
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case kUiMatchListChanged: Sync(); return 0;
        case kMsgReadout:
            if (auto* out = reinterpret_cast<ObGameSelectReadout*>(lparam)) {
                out->selected = m_state.Selected();
                out->pending = m_state.Pending() ? 1 : 0;
                out->automatic = m_auto ? 1 : 0;
                out->categories = uint32_t(m_state.Categories().size());
            }
            return 0;
        case kObObserveEnded:
            m_state.ObserveEnded();
            UpdateButton();
            return 0;
        default: return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code == kFrameMsgTimer) {
            const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam);
            if (!t) return;
            if (t->id == 0) Request();
            else if (t->id == 1 && m_auto) AutoPick();
            return;
        }
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) return;
        switch (n->childId) {
        case kObSelectChildClose:
            if (n->code == 6) FrameClose(m_frame);
            break;
        case kObSelectChildObserve:
            if (n->code == 6) Observe();
            break;
        case kObSelectChildAuto:
            if (n->code == 7 || n->code == 8) SetAuto(n->code == 7);
            break;
        case kObSelectChildList:
            if (n->code == 8) {
                m_state.Select(uint32_t(n->wparam));
                UpdateButton();
            } else if (n->code == 7) {
                m_state.Select(0);
                UpdateButton();
            } else if (n->code == 6) {
                const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
                if (row && row->code == 9) Observe();
            }
            break;
        default: break;
        }
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float w = r->clientWidth, h = r->clientHeight;
        const FrameId intro = FrameGetChild(m_frame, kObSelectChildIntro);
        const float gap = intro ? FrameGetFontHeight(intro) : 0.0f;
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
        Place(FrameGetChild(m_frame, kObSelectChildObserve), w - kButtonWidth, 0, kButtonWidth, button);
        for (uint32_t id : {kObSelectChildList, kObSelectChildEmpty})
            Place(FrameGetChild(m_frame, id), 0, button + 4, w, top - button - 4);
    }

    void OnSizeQuery(FrameSizeQuery* q) {
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, q->availableHeight};
    }

private:
    FrameId List() const {
        const FrameId view = FrameGetChild(m_frame, kObSelectChildList);
        return view ? CtlViewGetContent(view) : 0;
    }

    void Request() {
        MissionCliRequestMatchList();
        // The service may have answered at once (and the window may have closed meanwhile).
        if (!FrameIsValid(m_frame) || FrameIsDestroying(m_frame)) return;
        FrameKillTimer(m_frame, 0);
        FrameSetTimer(m_frame, 0, kRefreshSeconds);
        UpdateButton(); // a request that timed out is over
    }

    void Sync() {
        const bool any = m_state.Sync();
        Rebuild();
        if (const FrameId view = FrameGetChild(m_frame, kObSelectChildList)) FrameShow(view, any ? 1 : 0);
        if (const FrameId empty = FrameGetChild(m_frame, kObSelectChildEmpty)) FrameShow(empty, any ? 0 : 1);
        UpdateButton();
    }

    // The rows again in the state's order (category by code, then running time).
    void Rebuild() {
        const FrameId list = List();
        if (!list) return;
        CtlCmd70(list);
        for (const ObCategory& c : m_state.Categories())
            for (uint32_t id : c.games) {
                const MsCliMatch* m = MissionCliFindMatch(id);
                if (!m) {
                    LogPrintfA(LogProblem, "ObGameSelect: row %u without its match, skipped", id);
                    continue;
                }
                const RowTexts texts = RowTextsOf(ObGameRead(*m));
                CtlFrameListAddFrame(list, 0, id, &EntryProc, reinterpret_cast<intptr_t>(&texts));
            }
        if (m_state.Selected()) CtlSend88(list, m_state.Selected());
    }

    void UpdateButton() {
        if (const FrameId b = FrameGetChild(m_frame, kObSelectChildObserve))
            FrameEnable(b, m_state.ObserveEnabled(TimeGetMs()) ? 1 : 0);
    }

    void Observe() {
        m_state.Observe(TimeGetMs());
        UpdateButton();
    }

    void AutoPick() {
        const uint32_t id = m_state.AutoPick(TimeGetMs());
        if (id) {
            if (const FrameId list = List()) CtlSend88(list, id);
        }
        UpdateButton();
        // Picked or not, the countdown starts again while automatic observing is on.
        if (m_auto) FrameSetTimer(m_frame, 1, kObAutoSeconds);
    }

    void SetAuto(bool on) {
        if (on == m_auto) return;
        m_auto = on;
        PrSetFlag(kPrefAutoObserve, on ? 1 : 0);
        FrameKillTimer(m_frame, 1);
        if (on) FrameSetTimer(m_frame, 1, kObAutoSeconds);
    }

    ObGameSelectState m_state;
    bool m_auto = false;
};

} // namespace

intptr_t ObGameSelectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CObGameSelectFrame>(msg, wparam, lparam);
}

ObGameSelectReadout ObGameSelectRead(FrameId window) {
    ObGameSelectReadout out{};
    if (window && FrameHasProc(window, &ObGameSelectProc)) FrameSend(window, kMsgReadout, 0, reinterpret_cast<intptr_t>(&out));
    return out;
}
