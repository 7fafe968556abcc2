// CtlEditMultiLine: the multi-line edit: wrapped lines, a vertical scroll bar (child 0), line
// and page keys, and the caret's preferred x for vertical moves.
#include "Engine/Controls/CtlEditInternal.h"

#include "Ed/EdError.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Gr/GrModel.h"

#include <algorithm>
#include <cmath>

namespace ctledit {

namespace {

// Shows and edits wrapped text through a window of whole lines. Draw is the hub: it measures the
// text area, lays out the full text and lets ComputeRanges settle the visible range and the ranges
// that scrolling would lead to. The wheel, the bar's steps and the page keys pick one of those
// stored ranges and invalidate the frame, and the next Draw settles the outcome. Ranges are
// character offsets, not line numbers, so they are clamped where the text may have shrunk. Y grows
// upward, so the first line has the highest coordinates.
const char kSource[] = "CtlEditMultiLine";

enum : uint32_t {
    kKeyEnd = 23,
    kKeyHome = 24,
    kKeyPageDown = 26,
    kKeyPageUp = 27,
    kKeyDown = 28,
    kKeyUp = 31,
};

// Half-open span of character offsets. Contains also accepts the end itself when it is the end of
// the text, because a caret may stand behind the last character: with a length of 9, {5, 9} holds
// 9, but {0, 5} does not hold 5, which belongs to the next line.
struct Range {
    uint32_t first = 0, end = 0;
    bool Contains(uint32_t at, uint32_t length) const { return (at >= first && at < end) || (at == end && end == length); }
};

// Offsets count from the start of the whole text even if only a part was laid out. Characters
// between shownEnd and end belong to the line but are not shown. The code does not rely on y1
// being the smaller y, hence the fabs here and the min/max at the places of use.
struct Line {
    uint32_t first, end, shownEnd; // end: what the line took; shownEnd: its last shown character
    float x1, y1, x2, y2;
    float Height() const { return std::fabs(y2 - y1); }
};

class CEditMultiLine final : public CEdit {
public:
    explicit CEditMultiLine(FrameId frame) : CEdit(frame) {}

    bool IsMultiLine() const override { return true; }

    // Old ranges are offsets into the old text, so they are all emptied; the next Draw starts at
    // offset 0 and fills them again. A scroll request still waiting is dropped too.
    void SetText(const wchar_t* text) override {
        CEdit::SetText(text);
        m_caret = m_anchor = 0;
        m_visible = m_lineUp = m_lineDown = m_pageUp = m_pageDown = m_caretRange = Range{};
        m_requested = -1;
        ReportCaret();
    }

    void Created() override {
        const CtlEditChildProcs procs = ChildProcs();
        if (!FrameIsValid(m_frame)) return;
        const FrameId bar = FrameCreate(m_frame, 0, kCtlEditChildScroll, procs.scrollBar, 0, nullptr);
        // The bar is created even when the style does without it, and only hidden: Draw asserts
        // that the child exists and takes width for it only while it is shown.
        if (Style() & kCtlEditStyleNoScrollBar) FrameShow(bar, 0);
        FrameLayoutAdd(m_frame, kCtlEditChildScroll, 0xA00, 0);
        FrameSetMouseFlags(m_frame, kFrameMouseWheel, 0);
        CEdit::Created();
    }

    void Draw(const FrameDrawRecord* d) override;
    void KeyDown(const FrameKeyMsg* key) override;
    void PlaceCaretAt(FramePoint point) override;
    // The button field, read as signed, gives the direction: negative goes one line down,
    // otherwise up. The ranges come from the last Draw, so two wheel messages with no Draw between
    // them move by one line only.
    void Wheel(const FrameMouseMsg* mouse) override {
        if (!mouse) return;
        m_visible = int32_t(mouse->button) < 0 ? m_lineDown : m_lineUp;
        FrameInvalidate(m_frame);
    }
    void ChildNotify(const FrameNotifyRecord* n) override {
        if (!n || n->childId != kCtlEditChildScroll) return;
        switch (n->code) {
        case 6: m_visible = m_lineDown; break;
        case 7: m_visible = m_lineUp; break;
        case 8: m_visible = m_pageDown; break;
        case 9: m_visible = m_pageUp; break;
        // The bar asks for a line number. It is only stored here, since ComputeRanges can turn it
        // into a range once the lines are laid out; a negative value counts as 0.
        case 10:
            ED_ASSERT(n->wparam >= 0, kSource, 200);
            m_requested = n->wparam >= 0 ? int32_t(n->wparam) : 0;
            break;
        default: return;
        }
        FrameInvalidate(m_frame);
    }

private:
    std::vector<Line> LayOut(const std::wstring& shown, uint32_t from, uint32_t to, FrameRect area) const;
    uint32_t LineOf(uint32_t at) const;
    Range FromLine(uint32_t line) const;    // lines from this one that fit
    Range EndingAt(uint32_t line) const;    // as many lines back from this one as fit
    void ComputeRanges();
    void FollowCaret(const Range& preferred);
    uint32_t AtX(uint32_t line, float x) const;

    Range m_visible, m_lineUp, m_lineDown, m_pageUp, m_pageDown, m_caretRange;
    Range m_caretLine, m_lineBefore, m_lineAfter;
    // Line the scroll bar asked for, or -1 for none. ComputeRanges uses it once and resets it.
    int32_t m_requested = -1;
    // X that Up and Down aim for, in frame coordinates, so it includes the left edge of m_area.
    float m_preferredX = 0.0f;
    // Tells the next Draw that shows the caret to take its x as m_preferredX. Up and Down leave it
    // alone, so the caret returns to its old column after passing a short line.
    bool m_takePreferred = true;
    // Text area of the last Draw. KeyDown and PlaceCaretAt lay out with it, so their lines wrap as
    // the drawn ones did.
    FrameRect m_area{0, 0, 0, 0};
    std::vector<Line> m_lines;
    uint32_t m_firstLine = 0; // first visible line
};

// Lays out shown[from, to) and returns its lines from top to bottom, or none for an empty span.
// The string must be the one whose buffer was passed on, since line starts come back as pointers
// into it.
std::vector<Line> CEditMultiLine::LayOut(const std::wstring& shown, uint32_t from, uint32_t to, FrameRect area) const {
    std::vector<Line> out;
    if (to <= from) return out;
    Array<FrTextLineRecord> lines;
    FrTextLayoutRecord rec{kFrameTextLayoutLines, nullptr, nullptr, &lines, nullptr};
    FrameTextArgs a{};
    // Unbounded downward, with the first line at the top of the area.
    a.rect = FrameRect{area.x1, area.y2 - 1.0e6f, area.x2, area.y2};
    a.layoutFlags = 0;
    a.style = -1;
    a.maxChars = to - from;
    a.record = &rec;
    // The layout with its lines; the models it makes are not wanted here.
    Array<HGrModel> models;
    FrameBuildText(m_frame, shown.c_str() + from, &a, &models);
    for (HGrModel m : models) GrModelClose(m);
    for (const FrTextLineRecord& l : lines) {
        // Subtracting the start of the whole string, not of the part, makes offsets from a partial
        // layout comparable with the caret and the selection.
        const uint32_t first = uint32_t(l.start - shown.c_str());
        out.push_back(Line{first, std::min(first + l.consumed, to), std::min(first + l.visible, to), l.x1, l.y1, l.x2, l.y2});
    }
    // A text ending in a line feed has an empty last line where the caret can stand.
    if (!out.empty() && shown[to - 1] == L'\n') {
        const Line& last = out.back();
        // The added line copies the height of the line above it, or uses the font height if that
        // is zero, and sits two pixels below it.
        const float h = last.Height() > 0 ? last.Height() : FrameGetFontHeight(m_frame);
        const float below = std::min(last.y1, last.y2) - 2.0f * FramePixelSize();
        out.push_back(Line{to, to, to, area.x1, below - h, area.x1, below});
    }
    return out;
}

uint32_t CEditMultiLine::LineOf(uint32_t at) const {
    for (uint32_t i = 0; i < m_lines.size(); ++i)
        if (at < m_lines[i].end) return i;
    return m_lines.empty() ? 0 : uint32_t(m_lines.size() - 1);
}

Range CEditMultiLine::FromLine(uint32_t line) const {
    if (m_lines.empty()) return Range{};
    line = std::min<uint32_t>(line, uint32_t(m_lines.size() - 1));
    const float room = m_area.y2 - m_area.y1;
    float used = 0;
    uint32_t last = line;
    for (uint32_t i = line; i < m_lines.size(); ++i) {
        used += m_lines[i].Height();
        // The starting line is kept even if it alone is too tall, so the range is not empty. With
        // room for 50 and lines of 20, the sums 20 and 40 fit and 60 does not: two lines.
        if (used > room && i > line) break;
        last = i;
    }
    return Range{m_lines[line].first, m_lines[last].end};
}

Range CEditMultiLine::EndingAt(uint32_t line) const {
    if (m_lines.empty()) return Range{};
    line = std::min<uint32_t>(line, uint32_t(m_lines.size() - 1));
    const float room = m_area.y2 - m_area.y1;
    float used = 0;
    uint32_t first = line;
    for (int32_t i = int32_t(line); i >= 0; --i) {
        used += m_lines[uint32_t(i)].Height();
        if (used > room && uint32_t(i) < line) break;
        first = uint32_t(i);
    }
    return Range{m_lines[first].first, m_lines[line].end};
}

// Needs m_lines and m_area to be current. Settles the first visible line, tells the scroll bar,
// then derives where each kind of scrolling would lead from there.
void CEditMultiLine::ComputeRanges() {
    const uint32_t n = uint32_t(m_lines.size());
    const FrameId bar = FrameGetChild(m_frame, kCtlEditChildScroll);
    float total = 0;
    for (const Line& l : m_lines) total += l.Height();
    const Range whole{0, Length()};
    // The small tolerance keeps rounding in the summed heights from making a text that just fits
    // scroll. When all fits, every range is the whole text, so scrolling changes nothing.
    if (n == 0 || total <= m_area.y2 - m_area.y1 + 0.01f) {
        if (bar) {
            CtlSend77(bar, intptr_t(n));
            CtlScrollRange range{0, int32_t(n > 0 ? n - 1 : 0)};
            CtlSend79(bar, reinterpret_cast<intptr_t>(&range));
        }
        m_visible = m_lineUp = m_lineDown = m_pageUp = m_pageDown = m_caretRange = whole;
        m_firstLine = 0;
        m_requested = -1;
        return;
    }
    uint32_t largest = n - 1;
    {
        float used = 0;
        for (int32_t i = int32_t(n) - 1; i >= 0; --i) {
            used += m_lines[uint32_t(i)].Height();
            if (used > m_area.y2 - m_area.y1) break;
            largest = uint32_t(i);
        }
    }
    uint32_t first;
    if (m_requested >= 0) {
        first = std::min<uint32_t>(uint32_t(m_requested), n - 1);
        m_requested = -1;
    } else {
        // Without a request the view is kept by its text offset, so after an edit or a new wrap
        // the line that now holds that offset comes first.
        first = LineOf(std::min(m_visible.first, Length()));
    }
    first = std::min(first, largest);
    if (bar) {
        CtlSend77(bar, 1);
        CtlScrollRange range{0, int32_t(largest)};
        CtlSend79(bar, reinterpret_cast<intptr_t>(&range));
        CtlSend78(bar, intptr_t(first));
    }
    m_firstLine = first;
    m_visible = FromLine(first);
    const uint32_t lastVisible = LineOf(m_visible.end > 0 ? m_visible.end - 1 : 0);
    m_lineUp = FromLine(first > 0 ? first - 1 : 0);
    m_lineDown = FromLine(std::min(first + 1, largest));
    // The page above ends right before the current first line, so no line is skipped even when
    // heights differ.
    m_pageUp = first > 0 ? EndingAt(first - 1) : FromLine(0);
    m_pageDown = FromLine(std::min(lastVisible + 1, n - 1));
    // Paging down near the end stops at the last full page instead of leaving empty room below.
    if (m_pageDown.first > m_lines[largest].first) m_pageDown = FromLine(largest);
    const uint32_t caretLine = LineOf(m_caret);
    if (caretLine < first) m_caretRange = FromLine(caretLine);
    else if (caretLine > lastVisible) m_caretRange = EndingAt(caretLine);
    else m_caretRange = m_visible;
}

// The search ends at shownEnd, so the caret does not land behind characters the line took but does
// not show. The x loses the left edge because text is measured from the line's start.
uint32_t CEditMultiLine::AtX(uint32_t line, float x) const {
    if (line >= m_lines.size()) return Length();
    const Line& l = m_lines[line];
    return NearestBoundary(Shown(), l.first, l.shownEnd, x - m_area.x1);
}

void CEditMultiLine::Draw(const FrameDrawRecord* d) {
    if (!(d->layerMask & 0x40)) return;
    const float w = d->clientWidth, h = d->clientHeight;
    const float F = FrameGetFontHeight(m_frame);
    const FrameId bar = FrameGetChild(m_frame, kCtlEditChildScroll);
    ED_ASSERT(bar != 0, kSource, 300);
    float x1 = IndicatorWidth(), x2 = w;
    if (bar && FrameIsShown(bar)) {
        const FrameSize want = FrameCalcSize(bar, FrameSize{w, h});
        // Leaves a quarter of the font height between text and bar; the max calls keep the area
        // from turning negative in a narrow frame.
        x2 = std::max(x1, std::max(x1, w - want.w) - F / 4.0f);
    }
    m_area = FrameRect{x1, 0, x2, h};
    const std::wstring shown = Shown();
    m_lines = LayOut(shown, 0, uint32_t(shown.size()), m_area);
    m_visible.first = std::min(m_visible.first, Length());
    ComputeRanges();
    const uint32_t cl = LineOf(m_caret);
    auto rangeOf = [&](uint32_t i) { return i < m_lines.size() ? Range{m_lines[i].first, m_lines[i].end} : Range{}; };
    m_caretLine = rangeOf(cl);
    m_lineBefore = cl > 0 ? rangeOf(cl - 1) : Range{};
    m_lineAfter = rangeOf(cl + 1);
    FrameSendTextRecord(m_frame, 79, shown.c_str() + m_visible.first, m_visible.end - m_visible.first, m_area, 0, -1,
                        0, nullptr, nullptr);
    // Sending the text may end the frame's life, so members are touched again only if it is still
    // valid.
    if (!FrameIsValid(m_frame)) return;
    // Highlights line by line, at the lines' places in the visible text.
    const std::vector<Line> vis = LayOut(shown, m_visible.first, m_visible.end, m_area);
    auto xIn = [&](const Line& l, uint32_t at) {
        const uint32_t to = std::min(std::max(at, l.first), l.shownEnd);
        const std::wstring part = shown.substr(l.first, to - l.first);
        return m_area.x1 + TextWidth(part, uint32_t(part.size()));
    };
    const bool hint = HintShown();
    for (const Line& l : vis) {
        const float y1 = std::min(l.y1, l.y2), y2 = std::max(l.y1, l.y2);
        if (!hint && SelHigh() > SelLow() && SelLow() < l.end && SelHigh() > l.first)
            DrawRect(13, FrameRect{xIn(l, SelLow()), y1, xIn(l, SelHigh()), y2}, m_imeSelection ? 7 : 8);
        for (uint32_t i = l.first; !hint && i < l.shownEnd && i < m_attributes.size(); ++i)
            if (m_attributes[i]) DrawRect(m_attributes[i] + 2, FrameRect{xIn(l, i), y1, xIn(l, i + 1), y2}, 4);
        for (const Clause& c : m_clauses)
            if (c.start < l.end && c.end > l.first)
                DrawRect(c.type + 5, FrameRect{xIn(l, c.start), y1, xIn(l, c.end), y2}, 4);
    }
    // Falls back to the upper left corner of the area while the caret is scrolled out of view.
    m_imeAnchor = FramePoint{m_area.x1, m_area.y2};
    const bool caretVisible = m_visible.Contains(m_caret, Length());
    if (caretVisible) {
        const Line* on = nullptr;
        for (const Line& l : vis)
            if (m_caret >= l.first && (m_caret < l.end || &l == &vis.back())) {
                on = &l;
                break;
            }
        if (on) {
            float x = xIn(*on, m_caret);
            m_imeAnchor = FramePoint{x, std::min(on->y1, on->y2)};
            if (m_takePreferred) {
                m_preferredX = x;
                m_takePreferred = false;
            }
            if (!m_readOnly && SelHigh() == SelLow() && FrameHasFocus(m_frame)) {
                // Keeps the two-unit-wide caret inside the frame at both edges.
                x = std::max(1.0f, std::min(w - 1.0f, x));
                DrawRect(1, FrameRect{x - 1.0f, std::min(on->y1, on->y2), x + 1.0f, std::max(on->y1, on->y2)}, 7);
            }
        }
    }
    if (m_imeIndicator) {
        const float side = std::max(F, 16.0f);
        DrawRect(12, FrameRect{0, (h - side) / 2, side, (h + side) / 2}, 9);
    }
}

// Scrolls only if the caret is out of view. The preferred range, a one-line step, is tried first;
// failing that, the caret's line becomes the first or the last visible one, whichever is nearer to
// the old view.
void CEditMultiLine::FollowCaret(const Range& preferred) {
    if (m_visible.Contains(m_caret, Length())) return;
    if (preferred.Contains(m_caret, Length())) m_visible = preferred;
    else {
        const uint32_t line = LineOf(m_caret);
        m_visible = line < m_firstLine ? FromLine(line) : EndingAt(line);
    }
}

void CEditMultiLine::KeyDown(const FrameKeyMsg* key) {
    if (key->modifiers & kFrameModAlt) return;
    const bool ctrl = (key->modifiers & kFrameModCtrl) != 0;
    const bool shift = (key->modifiers & kFrameModShift) != 0;
    // The lines of the last draw may be stale: the text may have changed since.
    if (m_area.x2 > m_area.x1) {
        const std::wstring shown = Shown();
        m_lines = LayOut(shown, 0, uint32_t(shown.size()), m_area);
        m_visible.first = std::min(m_visible.first, Length());
        m_visible.end = std::min(m_visible.end, Length());
    }
    const uint32_t caret = m_caret;
    bool changed = false;
    switch (key->code) {
    case kCtlKeyEnter:
    case kCtlKeyPadEnter:
        TypeChar(L'\n');
        if (!FrameIsValid(m_frame)) return;
        FrameNotify(m_frame, kCtlEditNotifyEnter, 0, 0);
        return;
    case kKeyEnd:
        // The right edge as preferred x makes a following Up or Down aim for line ends too.
        m_preferredX = m_area.x2;
        if (ctrl) MoveCaret(Length(), shift);
        else if (!m_lines.empty()) {
            const Line& l = m_lines[LineOf(m_caret)];
            MoveCaret(l.shownEnd, shift);
        }
        FollowCaret(m_lineDown);
        break;
    case kKeyHome:
        m_preferredX = 0;
        if (ctrl) MoveCaret(0, shift);
        else if (!m_lines.empty()) MoveCaret(m_lines[LineOf(m_caret)].first, shift);
        FollowCaret(m_lineUp);
        break;
    case kKeyPageDown:
        if (m_caret != Length()) {
            // The view is set before the caret, which goes to the first character of the new page.
            m_visible = m_pageDown;
            MoveCaret(m_pageDown.first, shift);
        }
        break;
    case kKeyPageUp:
        if (m_caret != 0) {
            m_visible = m_pageUp;
            MoveCaret(m_pageUp.first, shift);
        }
        break;
    case kKeyDown:
    case kKeyUp: {
        if (m_lines.empty()) break;
        const uint32_t line = LineOf(m_caret);
        const uint32_t last = uint32_t(m_lines.size() - 1);
        if (key->code == kKeyDown) {
            if (line == last && m_caret == Length()) break;
            MoveCaret(AtX(line < last ? line + 1 : line, m_preferredX), shift);
            FollowCaret(m_lineDown);
        } else {
            if (line == 0 && m_caret == 0) break;
            MoveCaret(AtX(line > 0 ? line - 1 : line, m_preferredX), shift);
            FollowCaret(m_lineUp);
        }
        break;
    }
    default:
        CommonKey(key, &changed);
        if (!FrameIsValid(m_frame)) return;
        if (!m_lines.empty() && !m_visible.Contains(m_caret, Length())) FollowCaret(m_lineDown);
        else m_takePreferred = true;
        break;
    }
    FrameInvalidate(m_frame);
    if (changed) ReportText();
    if (changed || caret != m_caret) ReportCaret();
    if (changed) FrameNotify(m_frame, kCtlEditNotifyChanged, 0, 0);
}

// Works on the visible part only, as drawn, and marks the new x as the one for later vertical
// moves.
void CEditMultiLine::PlaceCaretAt(FramePoint point) {
    if (HintShown()) {
        m_caret = 0;
        return;
    }
    const std::wstring shown = Shown();
    m_visible.first = std::min(m_visible.first, Length());
    m_visible.end = std::min(std::max(m_visible.end, m_visible.first), Length());
    const std::vector<Line> vis = LayOut(shown, m_visible.first, m_visible.end, m_area);
    if (vis.empty()) {
        m_caret = std::min(m_visible.first, Length());
        return;
    }
    // A point below all lines keeps this default, the last line. With lines at 80..100 and 60..80,
    // y = 70 passes over the first, whose lower edge is 80, and takes the second.
    const Line* on = &vis.back();
    // Lines run downward: the first whose lower edge lies below the point holds the caret.
    for (const Line& l : vis)
        if (std::min(l.y1, l.y2) <= point.y) {
            on = &l;
            break;
        }
    m_caret = NearestBoundary(shown, on->first, on->shownEnd, point.x - m_area.x1);
    m_takePreferred = true;
}

} // namespace

CEdit* NewMultiLine(FrameId frame) { return new CEditMultiLine(frame); }

} // namespace ctledit
