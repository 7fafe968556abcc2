// FrFont: the toolkit's font definitions. Text is drawn with font styles 0 to 7 whose fonts
// depend on the display language (the font set) and the player's UI size step (the size
// level). This file keeps the definitions by set, level and style, the current set and step,
// and the UI scale the step implies, which sets the virtual screen's size. Main thread only.
#include "Engine/Frames/FrInternal.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrFont.h"

#include <algorithm>
#include <vector>

namespace {

const char kSource[] = "FrFont";

// One style's definition. Face names and character ranges sit in the shared pools of FontState, so
// a record holds just the start of its run in each pool and the number of faces. Both runs are
// consecutive and in the same order.
struct FrameFontStyle {
    uint32_t extraFlags;
    uint32_t nominalSize;
    uint32_t lineHeight; // pixels; 0 in an undefined record
    uint32_t faceCount;
    uint32_t nameOffset; // first face name in the name pool
    uint32_t firstRange;
};

// A created font cached for one style. The slot owns its handle, which FrameFontFlush closes.
struct FrameFontSlot {
    HGrFont font;
    uint32_t extraFlags;
    uint32_t lineHeight; // pixels
};
// The built-in font's line height when no definitions exist.
constexpr uint32_t kDefaultLineHeight = 14;

// Both ends are inclusive; FrameFontGet adds 1 to last when it hands the range on.
struct FontRange {
    uint32_t first, last;
};

using FontLevel = std::vector<FrameFontStyle>;
using FontSet = std::vector<FontLevel>;

struct FontState {
    std::vector<FontSet> sets;
    // Zero-terminated face names, back to back.
    Array<wchar_t> names;
    Array<FontRange> ranges;
    Array<FrameFontSlot> slots; // instantiated fonts by style
    uint32_t language = 0;
    int32_t step = 0;
    FontState() {
        names.SetStep(128);
        ranges.SetStep(32);
        slots.SetStep(21);
    }
};

FontState& St() {
    static FontState s;
    return s;
}

// Picks the level to use for a set and step. An unknown or empty set falls back to set 0, and the
// step is clamped to the levels present: with three levels, step 5 gives level 2 and step -4 gives
// level 0. The pointer goes into the vectors, so a later FrameFontDefine can invalidate it.
const FontLevel* Level(uint32_t set, int32_t step) {
    FontState& s = St();
    if (s.sets.empty()) return nullptr;
    if (set >= s.sets.size() || s.sets[set].empty()) set = 0;
    const FontSet& levels = s.sets[set];
    if (levels.empty()) return nullptr;
    const int32_t last = static_cast<int32_t>(levels.size()) - 1;
    const int32_t n = step < 0 ? 0 : (step > last ? last : step);
    return &levels[static_cast<size_t>(n)];
}

HGrFont DuplicateFont(HGrFont f) {
    return static_cast<HGrFont>(
        reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(f)))));
}

} // namespace

void FrameFontDefine(uint32_t set, uint32_t level, uint32_t style, uint32_t extraFlags, const uint32_t size[2],
                     uint32_t faceCount, const wchar_t* const* faceNames, const uint32_t (*ranges)[2]) {
    ED_ASSERT(size != nullptr && size[1] != 0, kSource, 100);
    ED_ASSERT(faceCount == 0 || (faceNames != nullptr && ranges != nullptr), kSource, 101);
    FontState& s = St();
    if (s.sets.size() <= set) s.sets.resize(set + 1);
    FontSet& levels = s.sets[set];
    if (levels.size() <= level) levels.resize(level + 1);
    FontLevel& styles = levels[level];
    // Styles skipped over get line height 0, which marks them as undefined; FrameFontGet then
    // falls back to a lower style.
    if (styles.size() <= style) styles.resize(style + 1, FrameFontStyle{0, 0, 0, 0, 0, 0});
    FrameFontStyle& rec = styles[style];
    ED_ASSERT(rec.lineHeight == 0, kSource, 102); // defined once
    // The pool positions must be taken before the loop below appends this record's names and
    // ranges.
    rec = FrameFontStyle{extraFlags, size[0], size[1], faceCount, s.names.Count(), s.ranges.Count()};
    for (uint32_t i = 0; i < faceCount; ++i) {
        // A null name is stored as an empty string, so the name run keeps one entry per face and
        // stays in step with the ranges.
        const wchar_t* name = faceNames[i] ? faceNames[i] : L"";
        for (const wchar_t* c = name; *c; ++c) s.names.Add(*c);
        s.names.Add(0);
        s.ranges.Add(FontRange{ranges[i][0], ranges[i][1]});
    }
}

// Slots are keyed by style alone, so the cached fonts of the old language must go.
void FrameFontSetLanguage(uint32_t set) {
    St().language = set;
    FrameFontFlush();
}

void FrameFontSetStep(int32_t step) {
    // At -9 the scale is 0.1; one step lower it would reach zero.
    ED_ASSERT(step >= -9, kSource, 200);
    St().step = step;
    FrameFontFlush();
}

int32_t FrameFontGetStep() { return St().step; }

// Negative steps shrink by a tenth each, so -3 gives 0.7. From 0 up, the scale is the ratio of
// style 0's line heights between the current level and set 0, level 0: 21 against 14 gives 1.5.
// Without two distinct usable levels it is 1.
float FrameFontScale() {
    FontState& s = St();
    ED_ASSERT(s.step >= -9, kSource, 300);
    if (s.step < 0) return 1.0f + 0.1f * static_cast<float>(s.step);
    const FontLevel* a = Level(0, 0);
    const FontLevel* b = Level(s.language, s.step);
    if (!a || !b || a == b || a->empty() || b->empty() || (*a)[0].lineHeight == 0) return 1.0f;
    return static_cast<float>((*b)[0].lineHeight) / static_cast<float>((*a)[0].lineHeight);
}

void FrameFontGet(uint32_t style, HGrFont* font, float* lineHeight, uint32_t* extraFlags) {
    FontState& s = St();
    Array<FrameFontSlot>& slots = s.slots;
    if (style >= slots.Count() || slots[style].font == HGrFont::None) {
        slots.Extend(style + 1, true);
        const FontLevel* level = Level(s.language, s.step);
        uint32_t k = 0;
        if (!level || level->empty()) {
            if (slots[0].font == HGrFont::None) slots[0] = FrameFontSlot{GrFontCreateDefault(), 0, kDefaultLineHeight};
        } else {
            // A style past the end uses the last one, and undefined records are skipped downwards:
            // style 6 with records 0 to 3, where 3 is undefined, ends at 2. Style 0 stops the
            // search, so it must be defined.
            k = std::min<uint32_t>(style, static_cast<uint32_t>(level->size()) - 1);
            while (k > 0 && (*level)[k].lineHeight == 0) --k;
            const FrameFontStyle& rec = (*level)[k];
            ED_ASSERT(rec.lineHeight != 0, kSource, 400);
            if (slots[k].font == HGrFont::None) {
                slots[k].extraFlags = rec.extraFlags;
                if (rec.faceCount) {
                    HGrFont f = GrFontCreate(0, GrFontMetrics{rec.nominalSize, rec.lineHeight});
                    const wchar_t* name = s.names.Data() + rec.nameOffset;
                    for (uint32_t i = 0; i < rec.faceCount; ++i) {
                        const FontRange& range = s.ranges[rec.firstRange + i];
                        if (name[0]) GrFontAddRange(f, range.first, range.last + 1, name);
                        // Steps past the name and its terminator, also for an empty name whose
                        // range was skipped.
                        name += StrLenW(name) + 1;
                    }
                    slots[k].font = f;
                    // The height comes from the font as created, not from the definition.
                    slots[k].lineHeight = GrFontGetMetrics(f).lineHeight;
                } else {
                    slots[k].font = GrFontCreateDefault();
                    slots[k].lineHeight = rec.lineHeight;
                }
            }
        }
        // A style that fell back gets its own duplicate of the font, so the flush can close each
        // slot separately. It takes the line height but not the extra flags.
        if (k != style) slots[style] = FrameFontSlot{DuplicateFont(slots[k].font), 0, slots[k].lineHeight};
    }
    const FrameFontSlot& slot = slots[style];
    // The caller receives a separate handle, which it must close and which does not depend on the
    // slot staying filled.
    if (font) *font = DuplicateFont(slot.font);
    if (lineHeight) *lineHeight = static_cast<float>(slot.lineHeight) * FramePixelSize();
    if (extraFlags) *extraFlags = slot.extraFlags;
}

void FrameFontFlush() {
    Array<FrameFontSlot>& slots = St().slots;
    for (FrameFontSlot& slot : slots)
        if (slot.font != HGrFont::None) GrFontClose(slot.font);
    // With no slots left, the next FrameFontGet builds its font again from the current language
    // and step.
    slots.Truncate(0);
}

void FrameFontResetForTest() {
    // The fonts are closed first; then definitions and pools are emptied together, since records
    // hold positions in the pools.
    FrameFontFlush();
    FontState& s = St();
    s.sets.clear();
    s.names.Truncate(0);
    s.ranges.Truncate(0);
    s.language = 0;
    s.step = 0;
}
