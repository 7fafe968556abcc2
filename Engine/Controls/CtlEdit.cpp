// CtlEdit: the edit control (single line) and the input-method side of every edit.
#include "Engine/Controls/CtlEditInternal.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Char.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlImeReading.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Controls/CtlTest.h"
#include "Engine/Gr/GrMat.h"
#include "Evt/EvtApi.h"
#include "Os/OsInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ctledit {

void (*g_releaseHook)(const wchar_t* buffer, size_t count) = nullptr;

namespace {

const char kSource[] = "CtlEdit";

// The one edit that has the focus, or 0. All edits share it: Focus sets it, losing the focus or
// destroying that edit clears it, and the input-method reports are dropped for every other edit.
FrameId g_focused = 0;

enum : uint32_t {
    kKeyCapsLock = 5,
    kKeyBackspace = 18,
    kKeyDelete = 19,
    kKeyEnd = 23,
    kKeyHome = 24,
    kKeyLeft = 29,
    kKeyRight = 30,
    kKeyA = 65,
    kKeyC = 67,
    kKeyV = 86,
    kKeyX = 88,
};

// Overwrites a text before its memory goes back (password edits).
void Wipe(EditText* s) {
    // The volatile pointer makes each store count as a visible effect, so the compiler cannot drop
    // the zeroing as dead writes ahead of clear().
    volatile wchar_t* p = s->empty() ? nullptr : &(*s)[0];
    for (size_t i = 0; i < s->size(); ++i) p[i] = 0;
    s->clear();
}

// A mouse record's point (from the frame rectangle's corner) in client coordinates.
FramePoint ToClient(FrameId frame, float x, float y) {
    // The bottom margin goes with y because y grows upwards from the lower corner. With margins of
    // 4 on each side, a mouse point (20, 10) becomes (16, 6).
    const FrameMargins m = FrameGetMargins(frame);
    return FramePoint{x - m.left, y - m.bottom};
}

// A result of 0 means there is no fallback picture, and Handle then draws nothing for the element.
// Draw computes some element numbers: attribute a becomes a + 2 and clause type t becomes t + 5,
// so attribute 4 and clause type 1 share the colour of element 6.
Color32 FallbackColour(uint32_t element, bool focusedEditable) {
    switch (element) {
    case 0: return focusedEditable ? kCtlEditBackFocused : kCtlEditBack;
    case 1: return kCtlEditCaret;
    case 3: return 0x80FA3232u;
    case 5: return 0x80C8C832u;
    case 6: return 0xFF64C864u;
    case 7: return 0x8064C864u;
    case 8: return 0xFF32C8C8u;
    case 9: return 0x80FA3232u;
    case 10: return 0x4032C8C8u;
    case 11: return 0x40C8C832u;
    case 13: return 0x60A096DCu;
    default: return 0;
    }
}

} // namespace

CEdit::~CEdit() {
    // Every text is overwritten before its memory goes back: the style may be gone by now.
    Wipe(&m_text);
    // Without this the shared id would go on naming a destroyed frame, and CtlEditFocused would
    // hand it out.
    if (g_focused == m_frame) g_focused = 0;
}

uint32_t CEdit::Style() const { return FrameGetStyle(m_frame); }

std::wstring CEdit::Shown() const {
    if (HintShown()) return m_hintDecoded;
    // One star for each character keeps the indices of m_text valid in the shown string, so caret,
    // selection and hit testing need no separate mapping.
    if (Style() & kCtlEditStylePassword) return std::wstring(m_text.size(), L'*');
    return std::wstring(m_text.data(), m_text.size());
}

// Width kept free at the left for the input-method mark: a font height of 20 gives 24, and 0 while
// the mark is off. Draw uses it as the furthest right the text may start.
float CEdit::IndicatorWidth() const { return m_imeIndicator ? 1.2f * FrameGetFontHeight(m_frame) : 0.0f; }

// --- Filtering -----------------------------------------------------------------------------------

uint32_t CEdit::Filter(uint32_t p, uint32_t c, uint32_t n) const {
    // Returns the character to store, or 0 to drop it. p and n are the characters before and
    // after, 0 where there is none.
    const uint32_t style = Style();
    // Control characters turn into blanks before the other rules see them. A line feed survives
    // only in a multi-line edit, so in a single-line edit it is handled as a blank below.
    if (c < 32 || c == 127)
        if (!((style & kCtlEditStyleMultiLine) && c == 10)) c = 32;
    // The capitalise value doubles as the mask for all three case styles, so the lower and upper
    // styles are matched as values within its bits. Only the letters A to Z are changed.
    switch (style & kCtlEditStyleCapitalise) {
    case kCtlEditStyleLower:
        if (c >= 'A' && c <= 'Z') c += 32;
        break;
    case kCtlEditStyleUpper:
        if (c >= 'a' && c <= 'z') c -= 32;
        break;
    case kCtlEditStyleCapitalise:
        // A letter at the start or after a blank goes up and the others go down: "heLLO wORLD"
        // becomes "Hello World".
        if (p == 0 || IsBlank(p)) {
            if (c >= 'a' && c <= 'z') c -= 32;
        } else if (c >= 'A' && c <= 'Z') {
            c += 32;
        }
        break;
    default: break;
    }
    const uint32_t rules = kCtlEditStyleNormaliseBlanks | kCtlEditStyleNoLineFeeds | kCtlEditStyleNoBlanks |
                           kCtlEditStyleLetters | kCtlEditStyleDigits;
    if (!(style & rules)) return c;
    if ((style & kCtlEditStyleNoLineFeeds) && c == 10) return 0;
    if ((style & kCtlEditStyleNoBlanks) && IsBlank(c)) return 0;
    if ((style & kCtlEditStyleNormaliseBlanks) && IsBlank(c)) {
        // A blank is dropped at the start, after a blank or before another one. For "a  b" the
        // first blank goes because a blank follows it; the second has 'a' as its last kept
        // neighbour and 'b' next, so it stays, giving "a b".
        if (p == 0 || IsBlank(p) || IsBlank(n)) return 0;
        return 32;
    }
    // A blank kept by the normalising rule has already returned 32, so it passes even where only
    // letters or digits are allowed. Without that rule a blank is dropped here. With both styles
    // set, either kind of character is enough.
    if (style & (kCtlEditStyleLetters | kCtlEditStyleDigits)) {
        const bool letter = (style & kCtlEditStyleLetters) && CharIsLetter(c);
        const bool digit = (style & kCtlEditStyleDigits) && c >= '0' && c <= '9';
        if (!letter && !digit) return 0;
    }
    return c;
}

// True when an edit can change what Filter makes of characters that were not touched. Removing the
// blank from "Ab Cd" under capitalising leaves "AbCd", which has to become "Abcd". The capitalise
// style is covered because its bits include those of the lower and upper styles. Text being
// composed is left alone until the composition ends.
bool CEdit::NeighbourRules() const {
    return (Style() & (kCtlEditStyleLower | kCtlEditStyleUpper | kCtlEditStyleNormaliseBlanks)) != 0 && !m_composing;
}

// Runs the whole text through Filter again, then applies the length limit. During a composition
// only the limit is applied, since the input method still owns the characters.
void CEdit::Refilter() {
    if (!m_composing) {
        EditText out;
        // The result is never longer than the input, so this reservation means push_back does not
        // reallocate and leave partial copies of a password behind.
        out.reserve(m_text.size());
        uint32_t caret = m_caret, anchor = m_anchor;
        uint32_t prev = 0;
        const uint32_t n = Length();
        for (uint32_t i = 0; i < n; ++i) {
            // The next character is the unfiltered one, while prev is the last character kept, so
            // a run of dropped characters does not count as a neighbour on the left.
            const uint32_t next = i + 1 < n ? m_text[i + 1] : 0;
            const uint32_t f = Filter(prev, m_text[i], next);
            if (f == 0) {
                // The tests use the old positions while the local copies shrink. With "a  b" and
                // the caret at 3, dropping index 1 moves it to 2, still just before 'b'.
                if (i < m_caret) --caret;
                if (i < m_anchor) --anchor;
                continue;
            }
            out.push_back(static_cast<wchar_t>(f));
            prev = f;
        }
        // The old password is overwritten before the swap, as its buffer passes to the local and
        // is freed on leaving the block.
        if (Style() & kCtlEditStylePassword) Wipe(&m_text);
        m_text.swap(out);
        m_caret = caret;
        m_anchor = anchor;
    }
    EnforceMaximum();
}

// m_maxLength counts the terminator and must be at least 1, because 1 is subtracted from it below.
// A limit of 8 holds 7 characters.
void CEdit::EnforceMaximum() {
    // During a composition the selected characters are allowed on top of the limit. With a limit
    // of 8 and 2 selected, 10 characters give 10 + 1 - 2 = 9 > 8 and are cut to 8 - 1 + 2 = 9.
    const uint32_t sel = m_composing ? SelHigh() - SelLow() : 0;
    if (Length() + 1 - std::min(sel, Length()) > m_maxLength) m_text.resize(m_maxLength - 1 + std::min(sel, Length()));
    // The cut may have removed the characters these point at. Both must stay within 0 to Length()
    // for the erase, insert and drawing code.
    m_caret = std::min(m_caret, Length());
    m_anchor = std::min(m_anchor, Length());
}

// Leaves caret and anchor together at the lower end. It neither filters, repaints nor reports, so
// the callers do that once their whole edit is finished.
void CEdit::DeleteSelection() {
    const uint32_t lo = SelLow(), hi = SelHigh();
    if (hi > lo) m_text.erase(lo, hi - lo);
    m_caret = m_anchor = lo;
}

// Repaints and informs the input method, but does not notify the owner. That is why SetText is
// silent, while TypeChar raises the change notification itself.
void CEdit::Changed() {
    FrameInvalidate(m_frame);
    ReportText();
    ReportCaret();
}

void CEdit::TypeChar(uint32_t c) {
    if (m_readOnly) return;
    const uint32_t sel = SelHigh() - SelLow();
    // The selection counts as room because the new character replaces it. With a limit of 8 and 7
    // characters, 8 <= 8 refuses the key, but one selected character makes it 9 <= 8 and lets it
    // in. The sums are 64-bit so that a very large limit cannot wrap.
    if (uint64_t(m_maxLength) + sel <= uint64_t(Length()) + 1) return; // no room
    ShowCapsWarning(false);
    const uint32_t lo = SelLow(), hi = SelHigh();
    // The neighbours are taken from outside the selection, which is about to go. Filtering before
    // the deletion means a refused character leaves text and selection as they were.
    const uint32_t prev = lo > 0 ? m_text[lo - 1] : 0;
    const uint32_t next = hi < Length() ? m_text[hi] : 0;
    const uint32_t f = Filter(prev, c, next);
    if (f == 0) return;
    DeleteSelection();
    m_text.insert(m_text.begin() + m_caret, static_cast<wchar_t>(f));
    m_anchor = ++m_caret;
    // The character after the insertion now has a new left neighbour, so its own result may
    // differ.
    if (NeighbourRules()) Refilter();
    Changed();
    FrameNotify(m_frame, kCtlEditNotifyChanged, 0, 0);
}

// --- Clipboard -----------------------------------------------------------------------------------

void CEdit::Copy() {
    // Cut also comes through here: in a password edit it still removes the selection, but nothing
    // reaches the clipboard.
    if (Style() & kCtlEditStylePassword) return;
    if (HintShown()) {
        ClipboardSetText(m_hintDecoded.c_str());
        return;
    }
    // An empty selection leaves the clipboard's present content in place.
    if (SelHigh() == SelLow()) return;
    const EditText part = m_text.substr(SelLow(), SelHigh() - SelLow());
    ClipboardSetText(part.c_str());
}

// Returns whether text was removed, which is what makes the key handler report and notify a
// change. A cut without a selection returns false.
bool CEdit::Cut() {
    if (m_readOnly) return false;
    Copy();
    if (SelHigh() == SelLow()) return false;
    DeleteSelection();
    if (NeighbourRules()) Refilter();
    return true;
}

bool CEdit::Paste() {
    if (m_readOnly || (Style() & kCtlEditStyleNoPaste)) return false;
    const uint64_t total = uint64_t(m_maxLength) + (SelHigh() - SelLow());
    // This test also protects the next subtraction, which would wrap below zero if the text
    // already filled the limit.
    if (total <= uint64_t(Length()) + 1) return false;
    // With a limit of 8, 5 characters and 2 of them selected, the room is 8 + 2 - 5 - 1 = 4.
    // Deleting leaves 3, and 3 + 4 = 7 plus the terminator fills the limit.
    const uint32_t room = static_cast<uint32_t>(total - Length() - 1);
    Array<wchar_t> clip;
    ClipboardGetText(room + 1, &clip);
    // The clipboard's text, cut to the room left; no text pastes nothing.
    uint32_t n = 0;
    while (n < clip.Count() && n < room && clip[n] != 0) ++n;
    if (n == 0) return false;
    // Kept for the comparison at the end: the filter may drop everything pasted, or the paste may
    // equal the selection, and neither counts as a change.
    const EditText before = m_text;
    DeleteSelection();
    m_text.insert(m_caret, clip.Data(), n);
    m_anchor = m_caret = m_caret + n;
    // Unconditional, unlike after a typed key, because the pasted characters have not been through
    // Filter yet.
    Refilter();
    return m_text != before;
}

// --- Caret moves ---------------------------------------------------------------------------------

uint32_t CEdit::WordStartBefore(uint32_t at) const {
    // Blanks are skipped first and then the word before them. In "ab  cd", position 4 goes back
    // over two blanks to 2 and then to 0, while position 5 stops at 4.
    uint32_t i = std::min(at, Length());
    while (i > 0 && IsBlank(m_text[i - 1])) --i;
    while (i > 0 && !IsBlank(m_text[i - 1])) --i;
    return i;
}

uint32_t CEdit::WordStartAfter(uint32_t at) const {
    // The reverse order of WordStartBefore: the rest of the word, then the blanks after it. In "ab
    // cd", position 0 goes to 2 and then to 4, the start of the next word.
    uint32_t i = std::min(at, Length());
    while (i < Length() && !IsBlank(m_text[i])) ++i;
    while (i < Length() && IsBlank(m_text[i])) ++i;
    return i;
}

// With extend the anchor stays put, so the range between it and the caret becomes the selection.
// The clamp lets the Right key pass m_caret + 1 even at the end of the text.
void CEdit::MoveCaret(uint32_t to, bool extend) {
    m_caret = std::min(to, Length());
    if (!extend) m_anchor = m_caret;
}

// Returns whether the key was one of its own. *changed is only ever set to true here, so the
// caller has to start it at false.
bool CEdit::CommonKey(const FrameKeyMsg* key, bool* changed) {
    const bool ctrl = (key->modifiers & kFrameModCtrl) != 0;
    const bool shift = (key->modifiers & kFrameModShift) != 0;
    switch (key->code) {
    case kKeyCapsLock: ShowCapsWarning(FrameKeyIsToggled(kKeyCapsLock) != 0); return true;
    case kCtlKeyEscape: FrameNotify(m_frame, kCtlEditNotifyEscape, 0, 0); return true;
    case kCtlKeyTab: FrameNotify(m_frame, kCtlEditNotifyTab, 0, 0); return true;
    case kKeyBackspace:
    case kKeyDelete:
        // A read-only edit consumes the key but leaves *changed alone, so no change is reported.
        if (m_readOnly) return true;
        if (SelHigh() > SelLow()) DeleteSelection();
        else if (key->code == kKeyBackspace && m_caret > 0) {
            m_text.erase(m_caret - 1, 1);
            m_anchor = --m_caret;
        } else if (key->code == kKeyDelete && m_caret < Length()) {
            m_text.erase(m_caret, 1);
            m_anchor = m_caret;
        }
        if (NeighbourRules()) Refilter();
        *changed = true;
        return true;
    case kKeyEnd: MoveCaret(Length(), shift); return true;
    case kKeyHome: MoveCaret(0, shift); return true;
    case kKeyLeft:
        // Without Shift, a selection collapses to its lower end and the caret takes no further
        // step. Right does the same with the upper end.
        if (SelHigh() > SelLow() && !shift) MoveCaret(SelLow(), false);
        else if (ctrl) MoveCaret(WordStartBefore(m_caret), shift);
        else MoveCaret(m_caret > 0 ? m_caret - 1 : 0, shift);
        return true;
    case kKeyRight:
        if (SelHigh() > SelLow() && !shift) MoveCaret(SelHigh(), false);
        else if (ctrl) MoveCaret(WordStartAfter(m_caret), shift);
        else MoveCaret(m_caret + 1, shift);
        return true;
    case kKeyA:
        // Without Ctrl this is an ordinary letter, whose text arrives separately as kFrameMsgChar
        // and goes through TypeChar.
        if (!ctrl) return false;
        m_anchor = 0;
        m_caret = Length();
        return true;
    case kKeyC:
        if (!ctrl) return false;
        Copy();
        return true;
    case kKeyV:
        if (!ctrl) return false;
        if (Paste()) *changed = true;
        return true;
    case kKeyX:
        if (!ctrl) return false;
        if (Cut()) *changed = true;
        return true;
    default: return false;
    }
}

void CEdit::KeyDown(const FrameKeyMsg* key) {
    if (key->modifiers & kFrameModAlt) return;
    if (key->code == kCtlKeyEnter || key->code == kCtlKeyPadEnter) {
        FrameNotify(m_frame, kCtlEditNotifyEnter, 0, 0);
        return;
    }
    // Remembered so that the input method hears about the caret only when it moved or the text
    // changed.
    const uint32_t caret = m_caret;
    bool changed = false;
    CommonKey(key, &changed);
    if (!FrameIsValid(m_frame)) return;
    FrameInvalidate(m_frame);
    // The text goes out before the caret, because the positions in the caret report refer to the
    // new text.
    if (changed) ReportText();
    if (changed || caret != m_caret) ReportCaret();
    if (changed) FrameNotify(m_frame, kCtlEditNotifyChanged, 0, 0);
}

// --- Text and mouse ------------------------------------------------------------------------------

void CEdit::SetText(const wchar_t* text) {
    if (Style() & kCtlEditStylePassword) Wipe(&m_text);
    m_text.assign(text);
    // Collapsing the selection before filtering matters during a composition: EnforceMaximum would
    // otherwise grant the old selection's length as extra room for the new text.
    m_caret = m_anchor = Length();
    Refilter();
    m_caret = m_anchor = Length();
    Changed();
}

// Width of the first chars characters on one line. The rectangle is made huge so that it does not
// limit the measurement. The result is width("ab |") - width("|") for "ab " and 3 characters, held
// at 0 if the difference comes out negative.
float CEdit::TextWidth(const std::wstring& s, uint32_t chars) const {
    if (chars == 0 || s.empty()) return 0.0f;
    FrameTextArgs a{};
    a.rect = FrameRect{0, 0, 1.0e6f, 1.0e6f};
    a.layoutFlags = kFrameTextSingleLine;
    a.style = -1;
    a.maxChars = chars;
    // Blanks at the end are measured with a stand-in glyph of their own width.
    std::wstring probe = s.substr(0, chars) + L"|";
    a.maxChars = chars + 1;
    const float withBar = FrameMeasureText(m_frame, probe.c_str(), &a).w;
    a.maxChars = 1;
    const float bar = FrameMeasureText(m_frame, L"|", &a).w;
    return std::max(0.0f, withBar - bar);
}

// Finds the gap between characters closest to x by measuring the line up to every gap. With gaps
// at 0, 10 and 20 and x = 14 the distances are 14, 4 and 6, so index 1 wins. On a tie the earlier
// gap stays.
uint32_t CEdit::NearestBoundary(const std::wstring& s, uint32_t first, uint32_t end, float x) const {
    const std::wstring line = s.substr(first, end - first);
    uint32_t best = first;
    float bestDist = 1.0e30f;
    // The loop includes end - first itself, so the gap after the last character can be chosen, and
    // an empty range returns first.
    for (uint32_t i = 0; i <= end - first; ++i) {
        const float d = std::fabs(TextWidth(line, i) - x);
        if (d < bestDist) {
            bestDist = d;
            best = first + i;
        }
    }
    return best;
}

// Moves only the caret. MouseDown decides what becomes of the anchor, and a drag leaves the anchor
// alone, which is how it selects.
void CEdit::PlaceCaretAt(FramePoint point) {
    if (HintShown()) {
        m_caret = 0;
        return;
    }
    const FrameRect client = FrameGetClientRect(m_frame);
    // m_scroll is the client x where the text starts, negative once it has scrolled left. With a
    // scroll of -80, a click at 30 lies 110 into the text.
    const float x = point.x - m_scroll;
    if (x < 0) m_caret = 0;
    else if (point.x > client.x2 - client.x1) m_caret = Length();
    else m_caret = NearestBoundary(Shown(), 0, Length(), x);
}

void CEdit::MouseDown(const FrameMouseMsg* mouse) {
    if (mouse->button != 0) return;
    // During a composition a click belongs to the input method, so caret and anchor must not move
    // under it.
    if (m_composing) {
        if (g_focused == m_frame && m_imeActive) CtlImeCommand(kImeOpClick, 0, 0);
        return;
    }
    m_mouseDown = FramePoint{mouse->x, mouse->y};
    if (mouse->doubleClick & 1) {
        // Starts from the caret left by the preceding click, not from this record's point. In "ab
        // cd" a caret at 1 selects 0 to 3, the word with its following blank.
        m_anchor = WordStartBefore(m_caret);
        m_caret = WordStartAfter(m_caret);
    } else {
        PlaceCaretAt(ToClient(m_frame, mouse->x, mouse->y));
        // Shift keeps the old anchor, so a shifted click extends the selection to the clicked
        // point.
        if (!(mouse->modifiers & kFrameModShift)) m_anchor = m_caret;
    }
    FrameInvalidate(m_frame);
    ReportCaret();
}

void CEdit::Created() { FrameSetScrollOffset(m_frame, FramePoint{0, 0}); }

// --- Drawing -------------------------------------------------------------------------------------

void CEdit::DrawRect(uint32_t element, FrameRect r, uint32_t layer) {
    FrameDrawElement(m_frame, element, 0, r, layer, nullptr);
}

// Also settles m_scroll and m_imeAnchor. Mouse hit testing and the placing of the input-method
// windows therefore work with the values from the last content draw.
void CEdit::Draw(const FrameDrawRecord* d) {
    if (!(d->layerMask & 0x40)) return;
    const std::wstring shown = Shown();
    const float w = d->clientWidth, h = d->clientHeight;
    const float ind = IndicatorWidth();
    const float textWidth = TextWidth(shown, static_cast<uint32_t>(shown.size()));
    const bool hint = HintShown();
    // The two positions to bring into view: normally both the caret, with a selection its two
    // ends, and in a composition the first clause of type 1 or 3.
    uint32_t first = hint ? 0 : m_caret, second = hint ? 0 : m_caret;
    if (!hint && SelHigh() != SelLow()) {
        first = m_anchor;
        second = m_caret;
    } else if (!hint && m_composing) {
        for (const Clause& c : m_clauses)
            if (c.type == 1 || c.type == 3) {
                first = std::min(c.start, Length());
                second = std::min(c.end, Length());
                break;
            }
    }
    if (textWidth >= w - ind) {
        // Scrolls in steps of 80 so that the text does not creep with every key. With a width of
        // 200 and a position at 230, the excess of 30 rounds up to one step and puts the position
        // at 150.
        auto follow = [&](uint32_t at, bool roundUpBoth) {
            const float x = TextWidth(shown, std::min<uint32_t>(at, uint32_t(shown.size())));
            const float beyond = x + m_scroll - w;
            const float left = ind - (x + m_scroll);
            if (beyond > 0) m_scroll -= 80.0f * std::ceil(beyond / 80.0f);
            else if (left > 0) m_scroll += 80.0f * (roundUpBoth ? std::ceil(left / 80.0f) : std::floor(left / 80.0f));
        };
        // Here a position hidden by less than one step at the left is not yet moved, because the
        // shift is rounded down; the next call rounds up. A caret at -30 with no indicator stays
        // put now, then moves to 50.
        follow(second, false);
        follow(first, true);
        // The lower bound stops a gap from opening after the end of the text, the upper one keeps
        // its start at or left of the indicator's edge. This branch requires textWidth >= w - ind,
        // so w - textWidth <= ind and the two bounds cannot conflict.
        m_scroll = std::max(m_scroll, w - textWidth);
        m_scroll = std::min(m_scroll, ind);
    } else {
        m_scroll = ind;
    }
    // Sent as message 79 to the frame itself, so a procedure pushed above can alter or replace the
    // text. Handle's own case for 79 adds it as it stands.
    FrameSendTextRecord(m_frame, 79, shown.c_str(), 0xFFFFFFFFu,
                        FrameRect{m_scroll, 0, m_scroll + std::max(textWidth, w) + 1.0f, h}, 0x14, -1, 0, nullptr,
                        nullptr);
    if (!FrameIsValid(m_frame)) return;
    auto xOf = [&](uint32_t i) { return m_scroll + TextWidth(shown, std::min<uint32_t>(i, uint32_t(shown.size()))); };
    if (!hint && SelHigh() != SelLow())
        DrawRect(13, FrameRect{xOf(SelLow()), 0, xOf(SelHigh()), h}, m_imeSelection ? 7 : 8);
    else if (!m_readOnly && (hint ? FrameHasFocus(m_frame) != 0 : true)) {
        float x = hint ? ind : xOf(m_caret);
        // Keeps the caret, two units wide, inside the client area: at x = 0 it is moved to 1 and
        // covers 0 to 2.
        x = std::max(1.0f, std::min(w - 1.0f, x));
        if (FrameHasFocus(m_frame)) DrawRect(1, FrameRect{x - 1.0f, 0, x + 1.0f, h}, 7);
    }
    if (m_imeIndicator) {
        // A square centred vertically and at least 16 wide: a font height of 12 in a client height
        // of 20 gives 2 to 18. FallbackColour has no colour for element 12, so the picture must
        // come from a procedure above this one.
        const float side = std::max(FrameGetFontHeight(m_frame), 16.0f);
        DrawRect(12, FrameRect{0, (h - side) / 2, side, (h + side) / 2}, 9);
    }
    if (!hint) {
        // Attributes run parallel to the characters, and 0 means no mark. Adding 2 makes the
        // numbers start at 3, clear of the background, the caret and element 2, which Handle
        // asserts against.
        for (uint32_t i = 0; i < m_attributes.size() && i < Length(); ++i)
            if (m_attributes[i]) DrawRect(m_attributes[i] + 2, FrameRect{xOf(i), 0, xOf(i + 1), h}, 4);
        for (const Clause& c : m_clauses)
            DrawRect(c.type + 5, FrameRect{xOf(c.start), 0, xOf(c.end), h}, 4);
    }
    // Taken after the scroll is settled, so the windows placed from it line up with the caret as
    // drawn.
    m_imeAnchor = FramePoint{xOf(m_caret), 0};
}

// --- Focus and the input method ------------------------------------------------------------------

void CEdit::ReportText() {
    // Both conditions are needed: the input method is shared, and an edit without the focus or
    // without the report style must not overwrite what it holds.
    if (g_focused != m_frame || !(Style() & kCtlEditStyleImeReport)) return;
    OsInputImeSetText(m_text.c_str(), Length());
}

void CEdit::ReportCaret() {
    if (g_focused != m_frame || !(Style() & kCtlEditStyleImeReport)) return;
    OsInputImeSetSelection(m_caret, m_caret, m_anchor);
}

void CEdit::ImeOn() {
    if (m_imeActive) return;
    // Set before the commands, so that a second call returns at once. The text and caret reports
    // come last, after the input method has been switched on.
    m_imeActive = 1;
    CtlImeCommand(kImeOpOn, 0, 0);
    EvtSetTextInputState(m_imeMode, 5);
    ReportText();
    ReportCaret();
}

// Ends the composition, closes both windows and switches the input method off, each only if
// needed. The composed characters stay in the text as ordinary ones.
void CEdit::ImeOff(bool notify) {
    const bool wasActive = m_imeActive != 0;
    if (!wasActive && !m_composing) return;
    if (m_composing) {
        // Must be cleared before Refilter, which skips filtering while a composition is running.
        // This is where the composed characters meet the style's rules.
        m_composing = 0;
        m_imeSelection = 0;
        m_clauses.clear();
        CtlImeCommand(kImeOpEndComposition, 0, 0);
        Refilter();
    }
    if (FrameId c = FrameGetChild(m_frame, kCtlEditChildCandidates)) {
        FrameDestroy(c);
        CtlImeCommand(kImeOpCloseCandidates, 0, 0);
    }
    if (FrameId c = FrameGetChild(m_frame, kCtlEditChildReading)) FrameDestroy(c);
    if (wasActive) {
        m_imeActive = 0;
        CtlImeCommand(kImeOpOff, 0, 0);
        m_imeIndicator = 0;
        EvtSetTextInputState(m_imeMode, 0);
    }
    FrameInvalidate(m_frame);
    // Raised whenever something was switched off or ended, not only when the characters differ.
    // Detach passes false, as the frame is going away.
    if (notify) FrameNotify(m_frame, kCtlEditNotifyChanged, 0, 0);
}

void CEdit::ShowCapsWarning(bool on) {
    if (!(Style() & kCtlEditStylePassword)) return;
    if (on && !m_capsWarning) {
        // Message 80 lets a procedure above supply the argument and an extra procedure for the
        // warning. The child is created only once, on the first need, and afterwards merely faded.
        CtlEditWarningDef def{0, nullptr};
        FrameSend(m_frame, 80, 0, reinterpret_cast<intptr_t>(&def));
        if (!FrameIsValid(m_frame)) return;
        m_capsWarning = FrameCreate(m_frame, 0x120, kCtlEditChildCapsWarning, &CtlTextProc, def.argument, nullptr);
        if (def.proc) FramePushProc(m_capsWarning, def.proc, 0);
        FrameSetAlpha(m_capsWarning, 0.0f);
        FrameInvalidateLayout(m_frame);
    }
    // The comparison with m_capsShown stops the fade from restarting: TypeChar asks for "off" on
    // every key it accepts.
    if (!m_capsWarning || !FrameIsValid(m_capsWarning) || m_capsShown == on) return;
    m_capsShown = on;
    FrameFadeAlpha(m_capsWarning, 0, on ? 0.0f : 1.0f, on ? 1.0f : 0.0f, 0.15f);
}

void CEdit::Focus(bool gained) {
    const uint32_t style = Style();
    if (gained) {
        // Must come before ImeOn, whose reports are dropped unless this edit is the one recorded
        // here.
        g_focused = m_frame;
        ShowCapsWarning(FrameKeyIsToggled(kKeyCapsLock) != 0);
        if (!m_readOnly && !(style & kCtlEditStyleKeepSelection)) {
            // Gaining the focus selects the whole text, so that typing replaces it. Read-only
            // edits and the keep-selection style retain the old range.
            m_anchor = 0;
            m_caret = Length();
        }
        FrameInvalidate(m_frame);
        FrameNotify(m_frame, kCtlEditNotifyFocusGained, 0, 0);
        if (!FrameIsValid(m_frame)) return;
        if (style & kCtlEditStyleImeReport) ImeOn();
        return;
    }
    // Cleared only if it still names this edit, since another one may already have taken the
    // focus.
    if (g_focused == m_frame) g_focused = 0;
    ShowCapsWarning(false);
    ImeOff(true);
    if (!FrameIsValid(m_frame)) return;
    if (!(style & kCtlEditStyleKeepSelection)) m_anchor = m_caret;
    FrameInvalidate(m_frame);
    FrameNotify(m_frame, kCtlEditNotifyFocusLost, 0, 0);
}

CtlEditChildProcs CEdit::ChildProcs() {
    // The toolkit's own procedures are the starting values, and a handler of message 81 may
    // replace any of them before the child is created.
    CtlEditChildProcs procs{&CtlImeCandProc, &CtlImeReadingProc, &CtlScrollProc};
    FrameSend(m_frame, 81, 0, reinterpret_cast<intptr_t>(&procs));
    return procs;
}

void CEdit::PlaceImeWindows(float width, float) {
    // The reading window goes first and the candidate window starts at its right edge. Both hang
    // under the client area's lower edge, since y grows upwards.
    float x = m_imeAnchor.x;
    for (uint32_t id : {kCtlEditChildReading, kCtlEditChildCandidates}) {
        const FrameId c = FrameGetChild(m_frame, id);
        if (!c) continue;
        const FrameSize s = FrameCalcSize(c, FrameSize{0, 0});
        // Pushed left to stay within the edit's width, but not beyond 0: width 200, window 80 and
        // anchor 150 give 120.
        const float cx = std::max(0.0f, std::min(x, width - s.w));
        FrameSetRect(c, FramePoint{cx, m_imeAnchor.y - s.h}, s);
        x = cx + s.w;
    }
    if (g_focused == m_frame && (Style() & kCtlEditStyleImeReport)) {
        const FramePoint a = FrameMapPoint(m_frame, m_imeAnchor, 0);
        const FramePoint b = FrameMapPoint(m_frame, FramePoint{width, m_imeAnchor.y}, 0);
        // The input method wants pixels counted from the top of the screen, so coordinates are
        // divided by the pixel size and y is flipped: height 600 and y 100 at size 1 give 500. The
        // fallback of 1 avoids a division by zero.
        const float px = FramePixelSize() > 0 ? FramePixelSize() : 1.0f;
        const float screenH = FrameGetScreenSize().h;
        OsInputImeSetCaretRect(int32_t(a.x / px), int32_t((screenH - a.y) / px), int32_t(b.x / px),
                               int32_t((screenH - b.y) / px));
    }
}

// The toolkit's input-method records: header words as the event carries them, then the data.
void CEdit::HandleImeMessage(uint32_t code, intptr_t wparam) {
    const auto* block = reinterpret_cast<const FrameImeBlockMsg*>(wparam);
    switch (code) {
    case kFrameMsgImeCandidates:
    case kFrameMsgImeCandidateOpen: {
        if (!block) return;
        FrameId c = FrameGetChild(m_frame, kCtlEditChildCandidates);
        // Only the open message creates the window. A candidate update without one is dropped.
        if (!c && code == kFrameMsgImeCandidateOpen) {
            const CtlEditChildProcs procs = ChildProcs();
            if (!FrameIsValid(m_frame)) return;
            c = FrameCreate(m_frame, 0x120, kCtlEditChildCandidates, procs.candidates, 0, nullptr);
            FrameInvalidateLayout(m_frame);
        }
        if (!c) return;
        const uint32_t* w = block->words;
        // The record lives on the stack and its text belongs to the event, so the child has to
        // take what it needs while the send lasts.
        ImeCandidateInfo info{w[0], w[1], w[2], int32_t(w[3]), w[4], w[5], w[6], w[7],
                              static_cast<const wchar_t*>(block->data)};
        FrameSend(c, 70, reinterpret_cast<intptr_t>(&info), 0);
        return;
    }
    case kFrameMsgImeCandidateClose:
        if (FrameId c = FrameGetChild(m_frame, kCtlEditChildCandidates)) FrameDestroy(c);
        return;
    case kFrameMsgImeOpenState: {
        const auto* w = reinterpret_cast<const uint32_t*>(wparam);
        if (!w) return;
        // The indicator shifts the start of the text, so a change needs a repaint, while a
        // repeated state costs nothing.
        if (w[0] != m_imeMode || w[1] != m_imeIndicator) {
            m_imeMode = w[0];
            m_imeIndicator = w[1];
            FrameInvalidate(m_frame);
        }
        return;
    }
    case kFrameMsgImeReadingClear:
        if (FrameId c = FrameGetChild(m_frame, kCtlEditChildReading)) FrameDestroy(c);
        return;
    case kFrameMsgImeReading: {
        if (!block) return;
        FrameId c = FrameGetChild(m_frame, kCtlEditChildReading);
        if (!c) {
            const CtlEditChildProcs procs = ChildProcs();
            if (!FrameIsValid(m_frame)) return;
            c = FrameCreate(m_frame, 0x120, kCtlEditChildReading, procs.reading, 0, nullptr);
            FrameInvalidateLayout(m_frame);
        }
        // One reading string per recorded character: {u16 character, u16 0}.
        const uint32_t* w = block->words;
        ImeReadingInfo info{w[0], w[1], w[2], w[3], static_cast<const wchar_t*>(block->data)};
        FrameSend(c, 70, reinterpret_cast<intptr_t>(&info), 0);
        return;
    }
    case kFrameMsgImeSelection: {
        const auto* w = reinterpret_cast<const uint32_t*>(wparam);
        if (!w) return;
        m_caret = std::min(w[0], Length());
        // The anchor is whichever of the two ends is not the caret: {5, 2, 5} gives caret 5 and
        // anchor 2, {2, 2, 5} gives caret 2 and anchor 5. Nothing is reported back, as the input
        // method sent this itself.
        m_anchor = std::min(w[0] == w[2] ? w[1] : w[2], Length());
        FrameInvalidate(m_frame);
        return;
    }
    case kFrameMsgImeComposition: {
        // Composition text is taken only while the open state has switched the indicator on, and
        // never into a read-only edit.
        if (!block || m_readOnly || !m_imeIndicator) return;
        const uint32_t* w = block->words;
        // {start, end, caret, composing, interim, run count, text bytes, run bytes, data bytes}
        const uint32_t dataBytes = w[8];
        // The sizes come with the record, so each is bounded by the total of the data before it is
        // used as an offset.
        const uint32_t textBytes = std::min(w[6], dataBytes);
        const auto* data = static_cast<const uint8_t*>(block->data);
        EditText text;
        // The characters are two bytes each and copied bytewise, so the data needs no alignment.
        // An odd last byte is ignored, and a zero ends the text early.
        for (uint32_t i = 0; data && i + 1 < textBytes; i += 2) {
            uint16_t ch;
            std::memcpy(&ch, data + i, 2);
            if (ch == 0) break;
            text.push_back(static_cast<wchar_t>(ch));
        }
        std::vector<Clause> clauses;
        const uint32_t runRoom = dataBytes - textBytes;
        // The smallest of three limits: the stated count, the stated bytes and the bytes really
        // left. With 40 data bytes and 10 of text, 30 remain and at most 2 runs of 12 are read.
        const uint32_t runs = std::min({w[5], w[7] / 12, runRoom / 12});
        for (uint32_t i = 0; data && i < runs; ++i) {
            Clause c;
            // Copied raw, so Clause must keep the record's 12-byte layout.
            std::memcpy(&c, data + textBytes + 12 * i, 12);
            c.start = std::min<uint32_t>(c.start, uint32_t(text.size()));
            // Keeps start <= end <= text size for Draw: in a text of 4, {3, 9} becomes {3, 4} and
            // {3, 1} becomes {3, 3}.
            c.end = std::min<uint32_t>(std::max(c.end, c.start), uint32_t(text.size()));
            clauses.push_back(c);
        }
        // The record carries the whole text, not a change to it, so it replaces what was there.
        // Caret and anchor are set afterwards because they are bounded by the new length.
        m_text.swap(text);
        m_clauses.swap(clauses);
        m_composing = w[3] != 0;
        m_imeSelection = w[4] != 0;
        if (m_imeSelection) {
            m_anchor = std::min(w[0], Length());
            m_caret = std::min(w[1], Length());
        } else {
            m_caret = m_anchor = std::min(w[2], Length());
        }
        // While composing, only the length is limited. The final record, with composing 0, goes
        // through the full filter.
        if (m_composing) EnforceMaximum();
        else Refilter();
        FrameInvalidate(m_frame);
        FrameNotify(m_frame, kCtlEditNotifyChanged, 0, 0);
        return;
    }
    default: return;
    }
}

// --- The procedure -------------------------------------------------------------------------------

intptr_t CEdit::Handle(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Held in a local so that the test after the switch does not read a member: a notification's
    // receiver may destroy the frame, and detaching deletes this object.
    const FrameId frame = m_frame;
    switch (msg->code) {
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        ED_ASSERT(e->element != 2, kSource, 300);
        const Color32 colour = FallbackColour(e->element, FrameHasFocus(frame) && !m_readOnly);
        if (colour == 0) return 0;
        FrameRect r = e->rect;
        // The background is drawn one unit smaller on every side, the other elements at their full
        // rectangle.
        if (e->element == 0) r = FrameRect{r.x1 + 1, r.y1 + 1, r.x2 - 1, r.y2 - 1};
        HGrMaterial material = GrMaterialCreateSolid(&colour, 0x3E0, 0);
        FrameAddImage(frame, r, material, FramePoint{0, 0}, FramePoint{1, 1}, e->layer, e->out);
        GrMaterialClose(material);
        return 1;
    }
    case kFrameMsgChar: {
        const auto* k = reinterpret_cast<const FrameKeyMsg*>(wparam);
        if (k) TypeChar(k->code & 0xFFFF);
        break;
    }
    case kFrameMsgDrawContent: Draw(reinterpret_cast<const FrameDrawRecord*>(wparam)); break;
    case kFrameMsgCreated: Created(); break;
    case kFrameMsgNonclientMargins: {
        auto* margins = reinterpret_cast<FrameMargins*>(lparam);
        if (margins) *margins = FrameMargins{4, 4, 4, 4};
        return 0;
    }
    case kFrameMsgImeCandidates:
    case kFrameMsgImeCandidateClose:
    case kFrameMsgImeCandidateOpen:
    case kFrameMsgImeOpenState:
    case kFrameMsgImeReadingClear:
    case kFrameMsgImeReading:
    case kFrameMsgImeSelection:
    case kFrameMsgImeComposition: HandleImeMessage(msg->code, wparam); break;
    case kFrameMsgKeyDown: KeyDown(reinterpret_cast<const FrameKeyMsg*>(wparam)); break;
    case kFrameMsgFocus: Focus(wparam != 0); break;
    case kFrameMsgMouseDown: MouseDown(reinterpret_cast<const FrameMouseMsg*>(wparam)); break;
    case kFrameMsgMouseMove: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // The movement threshold keeps a still mouse from undoing the word selected by a double
        // click. The anchor is untouched, so moving extends the selection from the pressed point.
        if (m && (m->pressed & 1) && !m_composing &&
            (std::fabs(m->x - m_mouseDown.x) > 0.5f || std::fabs(m->y - m_mouseDown.y) > 0.5f)) {
            PlaceCaretAt(ToClient(frame, m->x, m->y));
            FrameInvalidate(frame);
        }
        break;
    }
    case kFrameMsgWheel: Wheel(reinterpret_cast<const FrameMouseMsg*>(wparam)); break;
    case kFrameMsgChildNotify: ChildNotify(reinterpret_cast<const FrameNotifyRecord*>(wparam)); break;
    case kFrameMsgLayout: {
        const FrameRect client = FrameGetClientRect(frame);
        const float w = client.x2 - client.x1, h = client.y2 - client.y1;
        if (m_capsWarning && FrameIsValid(m_capsWarning)) {
            const FrameSize s = FrameCalcSize(m_capsWarning, FrameSize{200, h});
            FrameSetRect(m_capsWarning, FramePoint{w - s.w - 16, h - s.h}, s);
        }
        PlaceImeWindows(w, h);
        break;
    }
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        const std::wstring shown = Shown();
        const float F = FrameGetFontHeight(frame);
        // An empty edit still asks for a square of the font height, so it does not collapse to
        // nothing.
        if (shown.empty()) *q->answer = FrameSize{F, F};
        else {
            FrameTextArgs a{};
            a.rect = FrameRect{0, 0, 1.0e6f, 1.0e6f};
            a.layoutFlags = kFrameTextSingleLine;
            a.style = -1;
            a.maxChars = 0xFFFFFFFFu;
            *q->answer = FrameMeasureText(frame, shown.c_str(), &a);
        }
        break;
    }
    case kFrameMsgTextStyle:
        FrameInvalidate(frame);
        FrameInvalidateSize(frame);
        break;
    case kFrameMsgTextReady: {
        const auto* ready = reinterpret_cast<const FrTextReadyRecord*>(wparam);
        // The hint's decoded text may arrive after the hint has been removed. The source check
        // drops such a late answer.
        if (ready && ready->slot == 0 && ready->text && !m_hintSource.empty()) {
            m_hintDecoded = ready->text;
            m_hintValid = true;
            if (m_text.empty()) FrameInvalidate(frame);
        }
        break;
    }
    case kFrameMsgLanguage:
        if (!m_hintSource.empty()) {
            // The old decoding is dropped and the coded source submitted again. The new text
            // arrives through kFrameMsgTextReady.
            m_hintValid = false;
            m_hintDecoded.clear();
            FrameSetText(frame, m_hintSource.c_str(), 0);
        }
        break;
    case 70:
        ED_ASSERT(lparam != 0, kSource, 400);
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = m_readOnly;
        return 0;
    case 71: {
        auto* out = reinterpret_cast<wchar_t*>(lparam);
        ED_ASSERT(out != nullptr, kSource, 410);
        // wparam is the buffer size in characters with the terminator, so 0 leaves no room even
        // for that, and a size of 4 returns at most 3 characters.
        if (!out || wparam <= 0) return 0;
        uint32_t n = Length();
        // The normalising filter can leave one blank at the end while the user is still typing. It
        // is left out here and in message 72 alike, so the text and the length agree.
        if ((Style() & kCtlEditStyleNormaliseBlanks) && n > 0 && IsBlank(m_text[n - 1])) --n;
        n = std::min<uint32_t>(n, uint32_t(wparam) - 1);
        std::memcpy(out, m_text.data(), n * sizeof(wchar_t));
        out[n] = 0;
        return 0;
    }
    case 72: {
        ED_ASSERT(lparam != 0, kSource, 420);
        uint32_t n = Length();
        if ((Style() & kCtlEditStyleNormaliseBlanks) && n > 0 && IsBlank(m_text[n - 1])) --n;
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = n;
        return 0;
    }
    case 73: {
        const auto* a = reinterpret_cast<const CtlEditAttributes*>(wparam);
        if (!a) break;
        // A null pointer gives an empty list, which removes all marks.
        std::vector<uint32_t> next(a->attributes ? a->attributes : nullptr,
                                   a->attributes ? a->attributes + a->count : nullptr);
        if (next != m_attributes) {
            m_attributes.swap(next);
            FrameInvalidate(frame);
        }
        break;
    }
    case 74:
        ED_ASSERT(wparam != 0, kSource, 430);
        // A limit of 0 is refused because EnforceMaximum subtracts 1 for the terminator.
        if (wparam == 0) break;
        m_maxLength = static_cast<uint32_t>(wparam);
        // A lower limit takes effect at once: 6 characters under a new limit of 5 are cut to 4.
        // The owner gets no change notification.
        if (Length() + 1 > m_maxLength) {
            Refilter();
            Changed();
        }
        break;
    case 75:
        m_readOnly = wparam != 0;
        ReportText();
        FrameInvalidate(frame);
        break;
    case 76: {
        const auto* hint = reinterpret_cast<const wchar_t*>(wparam);
        m_hintDecoded.clear();
        m_hintValid = false;
        if (hint && *hint) {
            // The coded source is kept as well as the decoded text, because a language change has
            // to decode it again.
            m_hintSource = hint;
            FrameSubscribe(frame, kFrameMsgLanguage);
            FrameSetText(frame, m_hintSource.c_str(), 0);
        } else {
            m_hintSource.clear();
        }
        FrameInvalidate(frame);
        break;
    }
    case 77: {
        const auto* s = reinterpret_cast<const CtlEditSelection*>(wparam);
        ED_ASSERT(s != nullptr && s->caret <= Length() && s->anchor <= Length(), kSource, 440);
        if (!s) break;
        m_caret = std::min(s->caret, Length());
        m_anchor = std::min(s->anchor, Length());
        FrameInvalidate(frame);
        ReportCaret();
        break;
    }
    case 78: {
        const auto* text = reinterpret_cast<const wchar_t*>(wparam);
        ED_ASSERT(text != nullptr, kSource, 450);
        if (text) SetText(text);
        break;
    }
    case 79: return FrameAddTextFromRecord(frame, reinterpret_cast<const FrameTextDrawRecord*>(wparam));
    default: break;
    }
    if (!FrameIsValid(frame)) return 0;
    return FrameDefaultProc(msg, wparam, lparam);
}

} // namespace ctledit

using ctledit::CEdit;

intptr_t CtlEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        const uint32_t style = traits->style ? *traits->style : 0;
        // Refuses style combinations that contradict each other: a password must not be reported
        // to the input method, normalised blanks need letters or digits beside them, and they make
        // no sense where blanks are banned.
        ED_ASSERT(!((style & kCtlEditStyleImeReport) && (style & kCtlEditStylePassword)), ctledit::kSource, 10);
        ED_ASSERT(!(style & kCtlEditStyleNormaliseBlanks) || (style & (kCtlEditStyleLetters | kCtlEditStyleDigits)),
                  ctledit::kSource, 11);
        ED_ASSERT(!((style & kCtlEditStyleNormaliseBlanks) && (style & kCtlEditStyleNoBlanks)), ctledit::kSource, 12);
        if (traits->style) *traits->style |= kCtlStyleTabStop;
        *traits->baseProc = &CtlDefControlProc;
        return 0;
    }
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(CtlInstanceEmpty(msg), ctledit::kSource, 100);
        // Both kinds are handled through the CEdit pointer stored in the instance, so the rest of
        // this procedure does not tell them apart.
        CEdit* edit = (msg->style & kCtlEditStyleMultiLine) ? ctledit::NewMultiLine(msg->frame)
                                                           : new CEdit(msg->frame);
        *msg->instance = reinterpret_cast<uintptr_t>(edit);
        return 0;
    }
    case kFrameMsgDetach: {
        ED_ASSERT(CtlInstanceSet(msg), ctledit::kSource, 110);
        auto* edit = CtlRecordOf<CEdit>(msg);
        if (edit) {
            // Comes before the delete because it needs the object and its children: it ends a
            // running composition and switches the input method off.
            edit->ImeOff(false);
            delete edit;
        }
        *msg->instance = 0;
        return 0;
    }
    default: break;
    }
    auto* edit = CtlRecordOf<CEdit>(msg);
    // Without an instance, as before attaching or after detaching, the message gets the default
    // treatment.
    if (!edit) return FrameDefaultProc(msg, wparam, lparam);
    return edit->Handle(msg, wparam, lparam);
}

void CtlEditGetText(FrameId frame, uint32_t n, wchar_t* buffer) {
    ED_ASSERT(buffer != nullptr, ctledit::kSource, 500);
    if (!buffer) return;
    // Terminated first, so the caller gets an empty string even if nothing answers message 71. n
    // is the buffer size in characters with the terminator.
    if (n) buffer[0] = 0;
    FrameSend(frame, 71, static_cast<intptr_t>(n), reinterpret_cast<intptr_t>(buffer));
}

uint32_t CtlEditGetTextLength(FrameId frame) {
    // Starts at 0 for the same reason: this is the answer if the frame does not reply.
    uint32_t n = 0;
    FrameSend(frame, 72, 0, reinterpret_cast<intptr_t>(&n));
    return n;
}

void CtlEditSetText(FrameId frame, const wchar_t* text) {
    ED_ASSERT(text != nullptr, ctledit::kSource, 510);
    if (text) FrameSend(frame, 78, reinterpret_cast<intptr_t>(text), 0);
}

void CtlEditSetSelection(FrameId frame, uint32_t caret, uint32_t anchor) {
    const CtlEditSelection s{caret, anchor};
    FrameSend(frame, 77, reinterpret_cast<intptr_t>(&s), 0);
}

void CtlEditSetAttributes(FrameId frame, uint32_t count, const uint32_t* attributes) {
    const CtlEditAttributes a{count, attributes};
    FrameSend(frame, 73, reinterpret_cast<intptr_t>(&a), 0);
}

FrameId CtlEditFocused() { return ctledit::g_focused; }

void CtlEditSetReleaseHook(void (*hook)(const wchar_t* buffer, size_t count)) { ctledit::g_releaseHook = hook; }
