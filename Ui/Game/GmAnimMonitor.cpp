// GmAnimMonitor: see GmAnimMonitor.h.
#include "Ui/Game/GmAnimMonitor.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"

#include <string>

namespace {

// Keeps a table of agents and what they are playing, one row per agent, fed by two subscribed
// messages. A report goes to the monitor, which checks the agent id, looks up the row by that id
// and either creates it with the report as its argument or passes the report on; the row checks
// the texts and fills its cells. The message that an agent is gone removes its row. The window
// starts hidden, appears with the first row and hides again when the list is empty.
constexpr const char* kSource = "GmAnimMonitor";
constexpr uint32_t kLiteral = 8;
constexpr uint32_t kNumber = 4;
constexpr Color32 kHeaderColour = 0xFF80FFFFu;
constexpr Color32 kRowColour = 0xFFFFFFFFu;
constexpr uint32_t kSeparator = 4, kList = 5;
// Fractions of the width, used by both headings and rows so that the columns line up. At a width
// of 800, column 1 starts at 80 and is 268 wide, ending at 348, which leaves 12 before column 2 at
// 360.
constexpr float kColumnX[4] = {0.0f, 0.1f, 0.45f, 0.625f};
constexpr float kColumnW[4] = {0.085f, 0.335f, 0.16f, 0.39f};

// Wraps plain text in a coded string, for the places here that take coded text, such as the window
// title and the headings.
CodedString Literal(const wchar_t* text) {
    return TextEncodeParams(kLiteral, uint32_t(kTextParamStr1), text, uint32_t(kTextParamEnd));
}

// A coded text from the report, copied bounded; empty when it is missing or not valid.
std::wstring Checked(const wchar_t* coded, uint32_t agent) {
    if (!coded || !*coded) return std::wstring();
    std::wstring copy(coded, StrLenW(coded) < kGmAnimTextMax ? StrLenW(coded) : kGmAnimTextMax);
    // The bounded copy is tested, not the original, because cutting a coded text can make it
    // invalid. Such a text is dropped with a log entry and the cell stays empty.
    if (!TextIsValid(copy.c_str())) {
        LogReport(LogProblem, kSource, 100, "AnimMonitor: a text of agent %u's report is not a valid text; dropped",
                  unsigned(agent));
        return std::wstring();
    }
    return copy;
}

// Runs before the id is used as a row key. Id 0 is refused as well, not only ids from the limit
// up.
bool AgentValid(uint32_t agent) {
    if (agent != 0 && agent < kGmAnimAgentLimit) return true;
    LogReport(LogProblem, kSource, 101, "AnimMonitor: agent id %#x out of range; report dropped", unsigned(agent));
    return false;
}

// One line of the table. Children 0 to 3 are the columns in the order of kColumnX, and the loops
// in OnLayout and OnSizeQuery depend on those ids.
class GmAnimRow : public CCtlInstance {
public:
    void OnCreate(intptr_t argument) {
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        // The monitor creates the row under the agent's id, so the number can be read back from
        // the frame and needs no field.
        const uint32_t agent = FrameGetChildId(m_frame);
        const FrameId id = FrameCreate(m_frame, 0x300, 0, &CtlTextProc,
                                       reinterpret_cast<intptr_t>(TextEncodeParams(kNumber, uint32_t(kTextParamNum1),
                                                                                   agent, uint32_t(kTextParamEnd))),
                                       nullptr);
        Colour(id);
        const wchar_t* none = nullptr;
        // The name is the one multi-line cell, so its text can make a row taller than a single
        // line.
        const FrameId name = FrameCreate(m_frame, 0x300, 1, &CtlTextMlProc, reinterpret_cast<intptr_t>(&none), nullptr);
        if (name) {
            const Color32 white = kRowColour;
            CtlSend77(name, reinterpret_cast<intptr_t>(&white));
            CtlSend79(name, 8);
        }
        Colour(FrameCreate(m_frame, 0x300, 2, &CtlTextProc, 0, nullptr));
        Colour(FrameCreate(m_frame, 0x300, 3, &CtlTextProc, 0, nullptr));
        // The argument points to the word that holds the report pointer, hence the extra
        // dereference. Filling the cells here means a new row needs no second message.
        const auto* report = argument ? *reinterpret_cast<const GmAnimReport* const*>(argument) : nullptr;
        if (report) Report(report);
    }

    // Every cell is written on every report, so a missing or invalid text clears the cell instead
    // of leaving the previous value in it.
    void Report(const GmAnimReport* r) {
        const std::wstring name = Checked(r->name, r->agent);
        const std::wstring sequence = Checked(r->sequence, r->agent);
        const std::wstring animation = Checked(r->animation, r->agent);
        if (const FrameId t = FrameGetChild(m_frame, 1)) {
            CtlTextMlSetText(t, name.empty() ? Literal(L"") : name.c_str());
        }
        Set(2, sequence);
        Set(3, animation);
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        if (msg->code == kGmAnimReport && wparam) {
            Report(reinterpret_cast<const GmAnimReport*>(wparam));
            return 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float w = r->x2 - r->x1, h = r->y2 - r->y1;
        for (uint32_t i = 0; i < 4; ++i) {
            const float cw = kColumnW[i] * w;
            ED_ASSERT(cw >= 0.0f, kSource, 200);
            if (const FrameId c = FrameGetChild(m_frame, i))
                FrameSetRect(c, FramePoint{r->x1 + kColumnX[i] * w, r->y1}, FrameSize{cw, h});
        }
    }

    // Asks each cell for its height at its own column width and takes the largest. A missing cell
    // is skipped, and one that gives no answer counts as 0.
    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        float height = 0.0f;
        for (uint32_t i = 0; i < 4; ++i) {
            const FrameId c = FrameGetChild(m_frame, i);
            if (!c) continue;
            FrameSize size{};
            FrameSizeQuery child{kColumnW[i] * q->availableWidth, q->availableHeight, &size};
            FrameMsgSend(c, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&child), 0);
            if (size.h > height) height = size.h;
        }
        // The height only ever grows: a row that once needed 32 stays at 32 when a shorter name
        // would need 16. This keeps the list from jumping as reports change.
        if (height < m_tallest) height = m_tallest;
        m_tallest = height;
        *q->answer = FrameSize{q->availableWidth, height};
    }

private:
    static void Colour(FrameId text) {
        if (!text) return;
        const Color32 white = kRowColour;
        CtlSend74(text, reinterpret_cast<intptr_t>(&white));
        CtlSend75(text, 8);
    }
    // An empty string is set as a literal, because it is not a coded text that CtlTextSetText
    // could be given.
    void Set(uint32_t child, const std::wstring& coded) {
        const FrameId t = FrameGetChild(m_frame, child);
        if (!t) return;
        if (coded.empty()) CtlTextSetLiteral(t, L"");
        else CtlTextSetText(t, coded.c_str());
    }

    float m_tallest = 0.0f;
};

class GmAnimMonitor : public CCtlInstance {
public:
    static void Traits(FrameProcTraits* traits) {
        if (traits && traits->style) *traits->style |= 0x20;
    }

    void OnCreate(intptr_t) {
        FrameSetTitle(m_frame, Literal(L"Animation Monitor"));
        const wchar_t* const heads[4] = {L"Agent", L"Name", L"Sequence", L"Animation"};
        for (uint32_t i = 0; i < 4; ++i) {
            const FrameId t = FrameCreate(m_frame, 0x80300, i, &CtlTextProc, reinterpret_cast<intptr_t>(Literal(heads[i])),
                                          nullptr);
            if (!t) continue;
            const Color32 colour = kHeaderColour;
            CtlSend74(t, reinterpret_cast<intptr_t>(&colour));
            CtlSend75(t, 8);
        }
        FrameCreate(m_frame, 0x300, kSeparator, &UiSeparatorProc, 0, nullptr);
        const CtlFrameDef content{0, &CtlFrameListProc, 0};
        const FrameId view = FrameCreate(m_frame, 0x20300, kList, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content),
                                         nullptr);
        if (const FrameId list = view ? CtlViewGetContent(view) : 0) FrameSetMouseFlags(list, 0, 0xFFFFFFFFu);
        FramePushProc(m_frame, &UiCtlDlgProc, 25);
        FrameSubscribe(m_frame, kGmAnimReport);
        FrameSubscribe(m_frame, kGmAnimGone);
        // Hidden until Report adds the first row.
        FrameShow(m_frame, 0);
    }

    // Works down from the upper edge, with y counting up from the bottom. At height 300 with a
    // heading font of 16 the headings sit at 284, a separator 2 high goes to 282, and the list
    // gets 0 to 282.
    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float w = r->clientWidth, h = r->clientHeight;
        const FrameId head = FrameGetChild(m_frame, 0);
        const float a = head ? FrameGetFontHeight(head) : 0.0f;
        for (uint32_t i = 0; i < 4; ++i)
            if (const FrameId t = FrameGetChild(m_frame, i)) FrameSetRect(t, FramePoint{kColumnX[i] * w, h - a}, FrameSize{0, 0});
        float top = h - a;
        if (const FrameId sep = FrameGetChild(m_frame, kSeparator)) {
            FrameSize size{};
            // The separator decides its own height; top is lowered by the answer before the
            // separator is placed.
            FrameSizeQuery q{w, top, &size};
            FrameMsgSend(sep, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
            top -= size.h;
            FrameSetRect(sep, FramePoint{0, top}, FrameSize{w, size.h});
        }
        // In a window lower than its headings top is negative, so the list's height is held at 0.
        if (const FrameId view = FrameGetChild(m_frame, kList))
            FrameSetRect(view, FramePoint{0, 0}, FrameSize{w, top > 0 ? top : 0});
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        if (msg->code == kGmAnimReport) {
            if (const auto* r = reinterpret_cast<const GmAnimReport*>(wparam)) Report(r);
            return 0;
        }
        if (msg->code == kGmAnimGone) {
            Gone(uint32_t(wparam));
            return 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }

private:
    // Looked up on each use rather than stored. It gives 0 when the view or its content does not
    // exist, and the callers then do nothing.
    FrameId List() const {
        const FrameId view = FrameGetChild(m_frame, kList);
        return view ? CtlViewGetContent(view) : 0;
    }
    // Only a new row shows the window. A report for a known agent updates the row silently, so a
    // window the user has closed does not pop up again with every animation change.
    void Report(const GmAnimReport* r) {
        if (!AgentValid(r->agent)) return;
        const FrameId list = List();
        if (!list) return;
        const FrameId row = RowOf(list, r->agent);
        if (!row) {
            // The agent id is the row's key, the same value that RowOf searches for and Gone
            // removes by.
            const CtlFrameListRowDef def{0x300, r->agent, &GmAnimRowProc, reinterpret_cast<intptr_t>(r)};
            FrameSend(list, 71, reinterpret_cast<intptr_t>(&def), 0);
            FrameShow(m_frame, 1);
            return;
        }
        FrameSend(row, kGmAnimReport, reinterpret_cast<intptr_t>(r), 0);
    }
    void Gone(uint32_t agent) {
        const FrameId list = List();
        // An agent without a row is ignored before anything changes, so its message does not
        // affect whether the window is visible.
        if (!list || !RowOf(list, agent)) return;
        FrameSend(list, 72, intptr_t(agent), 0);
        // Asked after the removal, so the last row going away hides the window. If rows remain,
        // the window is shown, even if the user had hidden it.
        uint32_t empty = 0;
        FrameSend(list, 77, 0, reinterpret_cast<intptr_t>(&empty));
        FrameShow(m_frame, empty ? 0 : 1);
    }
    static FrameId RowOf(FrameId list, uint32_t key) {
        // Stays 0 when the list writes no answer, which the callers read as "no such row".
        uint32_t row = 0;
        FrameSend(list, 75, intptr_t(key), reinterpret_cast<intptr_t>(&row));
        return FrameId(row);
    }
};

} // namespace

intptr_t GmAnimMonitorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0 && msg->code == kFrameMsgCloseQuery) {
        // Closing only hides the window.
        FrameShow(msg->frame, 0);
        // The veto keeps the frame alive with its rows and subscriptions, so reports go on
        // updating the hidden window and it is current when it next appears.
        if (auto* veto = reinterpret_cast<uint32_t*>(lparam)) *veto = 1;
        return 0;
    }
    return CtlInstanceProc<GmAnimMonitor>(msg, wparam, lparam);
}

intptr_t GmAnimRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<GmAnimRow>(msg, wparam, lparam);
}
