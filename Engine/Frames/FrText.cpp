// FrText: text for the frames. Text styles (a font style, effect flags, a colour and an
// optional name), the decode requests that bring a frame the finished text of a coded string
// for one of its slots (message 54; only the newest text of a slot ever arrives, and none
// reaches a destroyed frame), and the rules of the line layout (FrTextLayout): where a line
// may break, including the rules for Chinese, Japanese and Korean text, which text effects
// apply, and where a line starts. Main thread only, no lock.
#include "Engine/Frames/FrInternal.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Text/TextApi.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

namespace {

const char kSource[] = "FrText";


constexpr FrTextStyleRec kDefaultStyle{0, 0, 0xFFFFFFFFu, nullptr};

struct FrTextRequest {
    FrameId frame;
    uint32_t slot;
    ListLink link; // in the registry of all requests
};

struct TextState {
    Array<FrTextStyleRec> styles;
    List<FrTextRequest> requests{static_cast<uint32_t>(offsetof(FrTextRequest, link))};
    // Pending requests per frame: a new text for a frame with none pending (the common case, and
    // every row of a long list re-rendered at once) does not walk the whole registry.
    std::unordered_map<FrameId, uint32_t> pendingOf;
    TextState() { styles.SetStep(16); }
};

TextState& St() {
    static TextState s;
    return s;
}

void FreeRequest(FrTextRequest* q) {
    TextState& st = St();
    st.requests.Remove(q);
    auto it = st.pendingOf.find(q->frame);
    if (it != st.pendingOf.end() && --it->second == 0) st.pendingOf.erase(it);
    q->~FrTextRequest();
    MemFree(q);
}

void RequestDone(void* param, const wchar_t* text) {
    auto* q = static_cast<FrTextRequest*>(param);
    const FrameId frame = q->frame;
    const uint32_t slot = q->slot;
    FreeRequest(q);
    if (!FrameIsValid(frame)) return;
    FrTextReadyRecord rec{slot, text};
    FrameMsgSend(frame, kFrameMsgTextReady, reinterpret_cast<intptr_t>(&rec), 0);
}

// Cancels every pending request of the frame (and slot, unless any slot is asked for).
void CancelRequests(FrameId frame, uint32_t slot, bool anySlot) {
    if (!St().pendingOf.count(frame)) return;
    List<FrTextRequest>& list = St().requests;
    for (FrTextRequest* q = list.First(); q;) {
        FrTextRequest* next = list.Next(q);
        if (q->frame == frame && (anySlot || q->slot == slot)) {
            TextDecodeCancel(&RequestDone, q);
            FreeRequest(q);
        }
        q = next;
    }
}


// Sorted tables of the line-breaking rules.
const uint16_t kNoBreakBefore[] = {
    0x0021, 0x0022, 0x0025, 0x0027, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D, 0x00B0,
    0x00B7, 0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033, 0x3001, 0x3002,
    0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063,
    0x3083, 0x3085, 0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7,
    0x30EE, 0x30FB, 0x30FC, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D,
    0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0,
};
static_assert(sizeof(kNoBreakBefore) / sizeof(kNoBreakBefore[0]) == 71, "71 code units");
const uint16_t kNoBreakAfter[] = {
    0x0028, 0x005B, 0x005C, 0x007B, 0x00A5, 0x2018, 0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x301D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6,
};
static_assert(sizeof(kNoBreakAfter) / sizeof(kNoBreakAfter[0]) == 23, "23 code units");

template <size_t N>
bool InTable(const uint16_t (&table)[N], wchar_t c) {
    return std::binary_search(table, table + N, static_cast<uint16_t>(c));
}

bool IsBlank(wchar_t c) { return c <= 0x20; }

} // namespace

// --- Line-breaking rules -------------------------------------------------------------------------

uint32_t FrTextIsCjk(wchar_t c) {
    return (c >= 0x3000 && c <= 0x9FAF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                   (c >= 0xFF00 && c <= 0xFFDC)
               ? 1
               : 0;
}

uint32_t FrTextCanBreak(const wchar_t* text, uint32_t q, uint32_t lineStart) {
    const wchar_t c = text[q];
    if (q == lineStart) return IsBlank(c) ? 1 : 0;
    const wchar_t before = text[q - 1];
    if (!IsBlank(c) && !FrTextIsCjk(c) && !FrTextIsCjk(before)) return 0;
    if (InTable(kNoBreakBefore, c) || InTable(kNoBreakAfter, before)) return 0;
    return 1;
}

// --- Styles ----------------------------------------------------------------------------------------

void FrTextStyleDefine(uint32_t n, uint32_t fontStyle, uint32_t effects, const uint8_t color[4], const wchar_t* name) {
    ED_ASSERT(color != nullptr && color[3] != 0, kSource, 100);
    Array<FrTextStyleRec>& styles = St().styles;
    while (styles.Count() <= n) styles.Add(kDefaultStyle);
    const Color32 argb = static_cast<Color32>(color[3]) << 24 | static_cast<Color32>(color[0]) << 16 |
                         static_cast<Color32>(color[1]) << 8 | color[2];
    styles[n] = FrTextStyleRec{fontStyle, effects, argb, name};
}

FrTextStyleRec FrTextStyleGet(uint32_t n) {
    const Array<FrTextStyleRec>& styles = St().styles;
    if (styles.Count() == 0) return kDefaultStyle;
    n = std::min(n, styles.Count() - 1);
    while (n > 0 && (styles[n].color >> 24) == 0) --n;
    ED_ASSERT((styles[n].color >> 24) != 0, kSource, 110);
    return styles[n];
}

int32_t FrTextStyleFind(const wchar_t* name) {
    ED_ASSERT(name != nullptr, kSource, 120);
    const Array<FrTextStyleRec>& styles = St().styles;
    for (uint32_t i = 0; i < styles.Count(); ++i)
        if (styles[i].name && StrCompareIW(styles[i].name, name) == 0) return static_cast<int32_t>(i);
    return -1;
}

void FrTextStylesResetForTest() { St().styles.Truncate(0); }

// --- Decode requests -------------------------------------------------------------------------------

void FrameSetText(FrameId frame, CodedString text, uint32_t slot) {
    ED_ASSERT(text != nullptr, kSource, 200);
    FrameRecord* r = FrameRecordOf(frame);
    auto* q = new (MemAlloc(sizeof(FrTextRequest), 0, kSource, 201)) FrTextRequest();
    q->frame = r->proc.id;
    q->slot = slot;
    CancelRequests(q->frame, slot, false);
    St().requests.InsertTail(q);
    ++St().pendingOf[q->frame];
    // The callback may run before this returns; the request is not touched afterwards.
    TextDecodeRequest(text, &RequestDone, q);
}

uint32_t FrTextPendingCount() { return St().requests.CountSlow(); }

// The frame goes: none of its texts may arrive any more.
void FrTextRequestsCancel(FrameRecord* r) { CancelRequests(r->proc.id, 0, true); }

// --- Layout rules --------------------------------------------------------------------------------

uint32_t FrTextEffectFlags(uint32_t flags) {
    for (uint32_t bit : {0x01u, 0x08u, 0x40u, 0x10u})
        if (flags & bit) return flags & ~(0x59u & ~bit);
    return flags;
}

float FrTextLineX(uint32_t layoutFlags, const FrameRect& rect, float width) {
    if (layoutFlags & kFrameTextRight) return rect.x2 - width;
    if (layoutFlags & kFrameTextCentre) return (rect.x1 + rect.x2) / 2 - width / 2;
    return rect.x1;
}

FramePoint FrTextSnap(FramePoint p) {
    const float px = FramePixelSize();
    // Far beyond any screen there are no pixels to meet (and nothing the rounding accepts).
    auto snap = [px](float v) { return std::fabs(v / px) < 2000000.0f ? MathRoundF(v / px) * px : v; };
    return FramePoint{snap(p.x), snap(p.y)};
}

