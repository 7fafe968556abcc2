// ScoreSummary: see ScoreSummary.h.
#include "Ui/Party/ScoreSummary.h"

#include "Base/rtl/Mem.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Party/ScoreBox.h"

#include <algorithm>
#include <new>
#include <string>

namespace {

// Shows a score summary as two coloured texts side by side, or as one white message line when
// neither side has a colour. ScoreSummaryProc creates a CScoreSummaryFrame on attach and hands it
// records: the first silently, later ones with a flash on each side whose text changed. Set
// creates or removes the child frames, remembers the texts for the next comparison and then
// invalidates size and layout. Size and Layout must compute heights alike, or the children won't
// fit the frame they asked for.
const char kSource[] = "ScoreSummary";
constexpr Color32 kWhite = 0xFFFFFFFFu;

// The style counts only when the child is created; an existing child is returned as it is. The
// result can be null, so callers check it.
FrameId Ensure(FrameId parent, uint32_t id, uint32_t style) {
    if (const FrameId f = FrameGetChild(parent, id)) return f;
    return FrameCreate(parent, style, id, &CtlTextProc, 0, nullptr);
}

class CScoreSummaryFrame {
public:
    explicit CScoreSummaryFrame(FrameId frame) : m_frame(frame) {}

    void Set(const ScoreSummaryRecord* r, bool highlight) {
        // Without a record the texts and children stay as they are.
        if (!r) return;
        const bool sides = r->colourA != 0 || r->colourB != 0;
        if (sides) {
            SetSide(kScoreSummaryChildA, 0xA2300, r->textA, r->colourA);
            SetSide(kScoreSummaryChildB, 0xA8300, r->textB, r->colourB);
            // Comes after SetSide, so the text children exist, and before m_lastA and m_lastB are
            // overwritten, which the comparison needs.
            if (highlight) {
                if (Differs(r->textA, m_lastA)) Highlight(0);
                if (Differs(r->textB, m_lastB)) Highlight(1);
            }
        } else {
            ScoreDestroyChild(m_frame, kScoreSummaryChildA);
            ScoreDestroyChild(m_frame, kScoreSummaryChildB);
            if (const FrameId line = Ensure(m_frame, kScoreSummaryChildMessage, 0xA4300)) {
                CtlTextSetLiteral(line, r->textA ? r->textA : L"");
                ScoreSetTextColour(line, kWhite);
                FrameSetTextStyle(line, 8);
            }
        }
        // Copies the text, so the record need not outlive the call. A null text is stored as
        // empty, and the next text on that side then doesn't flash.
        m_lastA = r->textA ? r->textA : L"";
        m_lastB = r->textB ? r->textB : L"";
        FrameInvalidateSize(m_frame);
        FrameInvalidateLayout(m_frame);
    }

    // Stacks from the top down, with y growing upward: the message line takes the top and the
    // sides share one row right below it. With top 38, a message of 20 and sides of 14 and 18, the
    // message lies at y = 18 and both sides at y = 0 with height 18.
    void Layout(float w, float top) {
        if (const FrameId line = FrameGetChild(m_frame, kScoreSummaryChildMessage)) {
            const float h4 = ScoreChildSize(line, w).h;
            top -= h4;
            FrameSetRect(line, FramePoint{0, top}, FrameSize{w, h4});
        }
        const FrameId a = FrameGetChild(m_frame, kScoreSummaryChildA), b = FrameGetChild(m_frame, kScoreSummaryChildB);
        const float h = std::max(ScoreChildSize(a, w / 2).h, ScoreChildSize(b, w / 2).h);
        if (a) FrameSetRect(a, FramePoint{0, top - h}, FrameSize{w / 2, h});
        if (b) FrameSetRect(b, FramePoint{w / 2, top - h}, FrameSize{w / 2, h});
    }

    // The message height plus the taller side, each side measured at half width as in Layout: 20 +
    // max(14, 18) = 38.
    FrameSize Size(float w) {
        const float h4 = ScoreChildSize(FrameGetChild(m_frame, kScoreSummaryChildMessage), w).h;
        const float h = std::max(ScoreChildSize(FrameGetChild(m_frame, kScoreSummaryChildA), w / 2).h,
                                 ScoreChildSize(FrameGetChild(m_frame, kScoreSummaryChildB), w / 2).h);
        return FrameSize{w, h4 + h};
    }

private:
    // Compares contents, not pointers. An empty last text counts as no change, so a side's first
    // text appears without a flash: "1" to "2" flashes, "" to "2" does not.
    static bool Differs(const wchar_t* now, const std::wstring& last) { return now && !last.empty() && last != now; }

    // A null text or a zero colour leaves what the child already has, so a record can update one
    // without the other.
    void SetSide(uint32_t id, uint32_t style, const wchar_t* text, uint32_t colour) {
        const FrameId f = Ensure(m_frame, id, style);
        if (!f) return;
        if (text) CtlTextSetLiteral(f, text);
        if (colour != 0) ScoreSetTextColour(f, ConstColorGetTeamColor2(colour));
        FrameSetTextStyle(f, 10);
    }

    // The side number is itself the id of the text child, and side + 2 the id of its flash, so the
    // child ids must keep to that scheme.
    void Highlight(uint32_t side) {
        const FrameId text = FrameGetChild(m_frame, side);
        if (!text) return;
        FramePoint at{};
        FrameSize size{};
        // Layout is invalidated only at the end of Set, so this is the geometry from before the
        // new text is laid out.
        FrameGetGeometry(text, &at, &size, nullptr, nullptr);
        // Removing the old flash frees its id and makes the effect begin anew when scores change
        // in quick succession.
        ScoreDestroyChild(m_frame, side + 2);
        // Twice the text height, but at least 48: a height of 16 gives 48, one of 30 gives 60. The
        // address of this local is passed on, so it is valid only until the method returns.
        const float extent = 2.0f * std::max(24.0f, size.h);
        const FrameId flash = FrameCreate(m_frame, 0x20, side + 2, ScoreGetHighlightProc(),
                                          reinterpret_cast<intptr_t>(&extent), nullptr);
        if (!flash) return;
        // The centre lies 12 units in from the outer edge, left for side 0 and right for side 1,
        // at half the text's height. The frame is a single unit in size; the extent is passed
        // separately.
        const float x = side == 0 ? at.x + 12.0f : at.x + size.w - 12.0f;
        FrameSetRect(flash, FramePoint{x, at.y + size.h / 2}, FrameSize{1, 1});
    }

    FrameId m_frame;
    std::wstring m_lastA, m_lastB;
};

CScoreSummaryFrame* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<CScoreSummaryFrame*>(*msg->instance) : nullptr;
}

} // namespace

intptr_t ScoreSummaryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: {
        auto* s = new (MemAlloc(sizeof(CScoreSummaryFrame), 0, kSource, __LINE__)) CScoreSummaryFrame(msg->frame);
        *msg->instance = reinterpret_cast<uintptr_t>(s);
        const intptr_t* arg = reinterpret_cast<const intptr_t*>(wparam);
        // The first record is set without highlighting, and a missing argument leaves the frame
        // empty until message 70 brings a record.
        s->Set(arg ? reinterpret_cast<const ScoreSummaryRecord*>(*arg) : nullptr, false);
        return 0;
    }
    case kFrameMsgDetach:
        if (CScoreSummaryFrame* s = Of(msg)) {
            s->~CScoreSummaryFrame();
            MemFree(s);
            *msg->instance = 0;
        }
        return 0;
    default: break;
    }
    CScoreSummaryFrame* s = Of(msg);
    if (!s) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case 70: s->Set(reinterpret_cast<const ScoreSummaryRecord*>(wparam), true); return 0;
    case kFrameMsgLayout:
        if (const auto* r = reinterpret_cast<const FrameLayoutRecord*>(wparam)) s->Layout(r->clientWidth, r->clientHeight);
        return 0;
    case kFrameMsgSizeQuery: {
        // The default procedure runs first, so that the size written below is the answer that
        // stands.
        FrameDefaultProc(msg, wparam, lparam);
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (q && q->answer) *q->answer = s->Size(q->availableWidth);
        return 0;
    }
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}
