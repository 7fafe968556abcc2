// FrTextLayout: the layout of a text in a frame's rectangle: lines broken by the fitting width
// and the line-breaking rules, aligned, rounded to whole pixels and built into one renderer
// model per line with the font of the text style. Main thread only, no lock.
#include "Engine/Frames/FrInternal.h"

#include "Base/rtl/RtlMath.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrFont.h"

#include <algorithm>

namespace {

const char kSource[] = "FrTextLayout";

// Lines of one layout (results are kept on the stack, one per line slot).
constexpr uint32_t kMaxLines = 1000;
// Used as the width when an already chosen run is measured again, so that the fit limit does not
// cut it a second time.
constexpr float kUnlimited = 1e9f;

// Newlines, tabs and the terminating 0 count as blanks too.
bool IsBlank(wchar_t c) { return c <= 0x20; }

// What to draw and how far to advance differ: blanks dropped at a break are in consumed but not in
// visible.
struct LineResult {
    uint32_t visible;
    uint32_t consumed;
    float width;
};

float Measure(HGrFont font, const wchar_t* text, uint32_t count, float width, float h, uint32_t flags,
              uint32_t* fitting) {
    float w = 0.0f;
    GrFontMeasure(font, text, count, width, h, flags, fitting, &w);
    return w;
}

// Takes the run that fits, cuts it at the first newline, then walks back to the nearest place
// where FrTextCanBreak allows a break. For "ab cd" with four characters fitting, s is 4; positions
// 4 and 3 are refused and the blank at 2 is accepted, giving visible 2 and consumed 3, so the next
// line starts at "cd".
LineResult BreakLine(const wchar_t* text, uint32_t remaining, float width, float offset, uint32_t layoutFlags,
                     HGrFont font, float h, uint32_t flags) {
    uint32_t count = 0;
    float w = Measure(font, text, remaining, width - offset, h, flags, &count);
    // A single line is cut at the fit limit alone; newlines and break rules play no part.
    if (layoutFlags & kFrameTextSingleLine) return LineResult{count, count, w};
    uint32_t s = count;
    for (uint32_t i = 0; i < count; ++i)
        if (text[i] == L'\n') {
            s = i;
            break;
        }
    // The order of the tests matters: with s equal to remaining, text[s] would lie beyond the
    // caller's character limit. In both cases the rest of the text fits and w already covers it.
    if (s == remaining || text[s] == 0) return LineResult{s, s, w};
    uint32_t visible = 0, next = 0;
    bool found = false;
    // The test runs before the decrement, so the body sees s down to 0 and the unsigned index
    // never wraps inside it.
    for (uint32_t q = s + 1; q-- > 0;) {
        if (FrTextCanBreak(text, q, 0)) {
            // The blank at the break is swallowed; a break before a visible character leaves that
            // character for the next line.
            next = IsBlank(text[q]) ? q + 1 : q;
            visible = q;
            while (visible > 0 && IsBlank(text[visible - 1])) --visible;
            found = true;
            break;
        }
    }
    if (!found) {
        if (offset > 0.0f) return LineResult{0, 0, 0.0f}; // the word moves down to a fresh line
        // Broken hard at the fit limit; a character wider than the whole line still goes on
        // it, so that the layout always moves on.
        visible = next = s != 0 ? s : std::min<uint32_t>(1, remaining);
    }
    // w was measured for count characters and is stale once the line was shortened.
    if (visible != count) w = visible ? Measure(font, text, visible, kUnlimited, h, flags, nullptr) : 0.0f;
    return LineResult{visible, next, w};
}

} // namespace

float FrTextStyleHeight(uint32_t n) {
    float h = 0.0f;
    FrameFontGet(FrTextStyleGet(n).fontStyle, nullptr, &h, nullptr);
    return h;
}

float FrameGetFontHeight(FrameId frame) { return FrTextStyleHeight(FrameRecordOf(frame)->textStyle); }
float FrameStyleTextHeight(uint32_t style) { return FrTextStyleHeight(style); }

// --- Layout ----------------------------------------------------------------------------------------

void FrTextLayout(FrameRecord* r, const wchar_t* text, uint32_t maxChars, FrameRect rect, uint32_t layoutFlags,
                  int32_t style, uint32_t effects, Color32 color, FrTextLayoutRecord* record, Array<HGrModel>* models) {
    // Breaks the text into lines first, then places them, because bottom and middle alignment need
    // the line count. Coordinates grow upwards, so y is the bottom edge of a line and falls from
    // line to line.
    ED_ASSERT(record != nullptr || models != nullptr, kSource, 300);
    ED_ASSERT(text != nullptr, kSource, 301);
    const FrTextStyleRec s = FrTextStyleGet(style < 0 ? r->textStyle : static_cast<uint32_t>(style));
    HGrFont font = HGrFont::None;
    float h = 0.0f;
    uint32_t extra = 0;
    FrameFontGet(s.fontStyle, &font, &h, &extra);
    ED_ASSERT(h != 0.0f, kSource, 302);
    // Effects of the call, the style and the font are merged before the reduction, so that
    // conflicting bits from different sources are settled together.
    const uint32_t flags = FrTextEffectFlags(effects | s.effects | extra);
    // A colour with zero alpha means the colour of the style.
    if ((color >> 24) == 0) {
        color = s.color;
        ED_ASSERT((color >> 24) != 0, kSource, 303);
    }
    FrTextLayoutRecord none{};
    FrTextLayoutRecord& rec = record ? *record : none;
    // The pen carried between calls: x is where the last line ended, relative to rect.x1, and y is
    // the drop from the rectangle's top, zero or negative once lines were added.
    FramePoint* cont = (rec.flags & kFrameTextLayoutContinue) ? rec.continuation : nullptr;
    if (cont) rect.y2 = std::max(rect.y1, rect.y2 + cont->y);
    const bool valid = rect.x1 <= rect.x2 && rect.y1 <= rect.y2;
    const float W = valid ? rect.x2 - rect.x1 : 0.0f, H = valid ? rect.y2 - rect.y1 : 0.0f;
    // The last line needs no gap below it, hence H + 2: with h 12 and H 40, 42 / 14 gives 3 lines.
    // At least one slot is kept even in a rectangle that is too low.
    uint32_t slots = 1;
    if (!(layoutFlags & kFrameTextSingleLine))
        slots = H > 4194303.0f ? kMaxLines : std::max(1u, std::min(kMaxLines, MathRoundU((H + 2) / (h + 2))));

    struct Line {
        const wchar_t* start;
        uint32_t visible, consumed;
        float width;
    } lines[kMaxLines];
    uint32_t count = 0, total = 0;
    const wchar_t* at = text;
    uint32_t remaining = maxChars;
    while (count < slots && remaining > 0 && *at != 0) {
        // Only the first line shares its row with earlier text. If no word fits there, BreakLine
        // returns an empty line that consumes nothing, and the next pass has the full width.
        const float offset = (count == 0 && cont) ? cont->x : 0.0f;
        LineResult l = BreakLine(at, remaining, W, offset, layoutFlags, font, h, flags);
        lines[count++] = Line{at, l.visible, l.consumed, l.width};
        at += l.consumed;
        remaining -= l.consumed;
        total += l.consumed;
    }

    if (rec.flags & kFrameTextLayoutLines) {
        ED_ASSERT(rec.lines != nullptr, kSource, 310);
        rec.lines->Reallocate(std::max(rec.lines->Capacity(), rec.lines->Count() + count), rec.lines->Count());
    }
    if (rec.flags & kFrameTextLayoutConsumed) {
        ED_ASSERT(rec.consumed != nullptr, kSource, 311);
        *rec.consumed = total;
    }
    FrameRect* bounds = nullptr;
    // Starts inside out so that the lines can widen it; with no lines it stays that way, which
    // FrameMeasureText turns into a zero size.
    if (rec.flags & kFrameTextLayoutBounds) {
        ED_ASSERT(rec.bounds != nullptr, kSource, 312);
        bounds = rec.bounds;
        *bounds = FrameRect{rect.x2, rect.y2, rect.x1, rect.y1};
    }

    const float p = FramePixelSize();
    float y;
    // With y1 0, y2 100, h 12 and three lines, the bottom case starts at 28 and the middle case at
    // (42 - 2 + 100) / 2 - 12 = 58.
    if (layoutFlags & kFrameTextBottom) y = rect.y1 + (static_cast<float>(count) - 1.0f) * (h + 2);
    else if (layoutFlags & kFrameTextMiddle) y = ((h + 2) * static_cast<float>(count) - 2 + rect.y1 + rect.y2) / 2 - h;
    else y = rect.y2 - h;
    y = std::min(y, rect.y2);
    for (uint32_t i = 0; i < count; ++i) {
        const Line& l = lines[i];
        float x = FrTextLineX(layoutFlags, rect, l.width);
        if (cont) {
            if (i == 0) {
                // Taken before the shift, so the bounds also cover the room left of the continued
                // text.
                if (bounds) bounds->x1 = x;
                x += (layoutFlags & kFrameTextCentre) ? cont->x / 2 : cont->x;
            } else {
                cont->y -= h + 2 * p;
            }
        }
        const FramePoint o = FrTextSnap(FramePoint{x, y});
        // Must follow the shift above, which still reads the old pen. It uses the unrounded x, so
        // pixel snapping does not enter the pen.
        if (cont) cont->x = x + l.width - rect.x1;
        const FrameRect lr{o.x, o.y, o.x + l.width, o.y + h};
        if (bounds) {
            bounds->x1 = std::min(bounds->x1, lr.x1);
            bounds->y1 = std::min(bounds->y1, lr.y1);
            bounds->x2 = std::max(bounds->x2, lr.x2);
            bounds->y2 = std::max(bounds->y2, lr.y2);
        }
        if (rec.flags & kFrameTextLayoutLines)
            rec.lines->Add(FrTextLineRecord{l.start, l.visible, l.consumed, lr.x1, lr.y1, lr.x2, lr.y2});
        // An empty line needs no model.
        if (models && l.visible != 0) {
            const Rect clip{lr.x1, lr.y1, lr.x2, lr.y2};
            HGrModel m = GrFontBuildModel(font, l.start, l.visible, h, Vector3{o.x, o.y, 0.0f}, clip, color, flags);
            if (m != HGrModel::None) {
                models->Add(m);
                FrTextTraceLine(r, m, lr, l.start, l.visible);
            }
        }
        y -= h + 2 * p;
    }
    // The only exit after FrameFontGet; an early return added above would have to close the font
    // too.
    GrFontClose(font);
}

// --- Public calls -----------------------------------------------------------------------------------

uint32_t FrameAddText(FrameId frame, const wchar_t* text, const FrameTextArgs* args, Array<HGrModel>* out,
                      uint32_t layer) {
    ED_ASSERT(text != nullptr && args != nullptr, kSource, 400);
    FrameRecord* r = FrameRecordOf(frame);
    Array<HGrModel> models;
    FrTextLayout(r, text, args->maxChars, args->rect, args->layoutFlags, args->style, args->effects, args->color,
                 args->record, &models);
    // The last argument is 0 when the caller also receives the models through out, and 1 when it
    // does not.
    if (models.Count()) FrameContentAddModels(r, models.Count(), models.Data(), layer, out ? 0 : 1);
    if (out)
        for (HGrModel m : models) out->Add(m);
    return 1;
}

// Appends the models to out without adding them to the frame's content.
void FrameBuildText(FrameId frame, const wchar_t* text, const FrameTextArgs* args, Array<HGrModel>* out) {
    ED_ASSERT(text != nullptr && args != nullptr && out != nullptr, kSource, 410);
    FrTextLayout(FrameRecordOf(frame), text, args->maxChars, args->rect, args->layoutFlags, args->style, args->effects,
                 args->color, args->record, out);
}

// The record lives on this stack frame, so a handler must not keep its address after FrameSend
// returns.
intptr_t FrameSendTextRecord(FrameId frame, uint32_t code, const wchar_t* text, uint32_t maxChars,
                             const FrameRect& rect, uint32_t layoutFlags, int32_t style, uint32_t effects,
                             FrTextLayoutRecord* record, Array<HGrModel>* models, uint32_t extra) {
    ED_ASSERT(text != nullptr, kSource, 420);
    ED_ASSERT(code >= 70, kSource, 421);
    FrameTextDrawRecord r{text, maxChars, rect, layoutFlags, style, effects, record, models, extra};
    return FrameSend(frame, code, reinterpret_cast<intptr_t>(&r), 0);
}

// Passes colour 0, so the style's colour applies, and puts the text on layer 6.
uint32_t FrameAddTextFromRecord(FrameId frame, const FrameTextDrawRecord* record) {
    ED_ASSERT(record != nullptr && record->text != nullptr, kSource, 430);
    const FrameTextArgs args{record->rect, record->layoutFlags, record->style, record->effects, 0, record->maxChars,
                             record->record};
    return FrameAddText(frame, record->text, &args, record->models, 6);
}

FrameSize FrameMeasureText(FrameId frame, const wchar_t* text, const FrameTextArgs* args) {
    if (!frame || !text || !args) return FrameSize{0.0f, 0.0f};
    FrameRect own{0, 0, 0, 0};
    FrTextLayoutRecord rec{kFrameTextLayoutBounds, &own, nullptr, nullptr, nullptr};
    if (args->record) {
        // The caller's record receives the layout's outputs too (placed count, lines, pen).
        rec = *args->record;
        // The flag and pointer are changed in the copy only; the caller's record keeps its own.
        if (!(rec.flags & kFrameTextLayoutBounds) || !rec.bounds) {
            rec.flags |= kFrameTextLayoutBounds;
            rec.bounds = &own;
        }
    }
    FrTextLayout(FrameRecordOf(frame), text, args->maxChars, args->rect, args->layoutFlags, args->style,
                 args->effects, args->color, &rec, nullptr);
    const FrameRect& bounds = *rec.bounds;
    if (bounds.x2 < bounds.x1 || bounds.y2 < bounds.y1) return FrameSize{0.0f, 0.0f};
    return FrameSize{bounds.x2 - bounds.x1, bounds.y2 - bounds.y1};
}
