// GrFont: fonts, their glyph ranges, measuring and text models.
//
// Range states (GrFontRangeState):
//   2 pending --first use, Load--> 0 loaded --300 s idle, GrFontUnloadIdle--> 4 unloaded
//   2 or 4 --file missing or malformed, Load--> 1 failed (final)       4 --next use, Load--> 0
//   3 built-in (never changes)
//
// Before a text is laid out, every range it touches is loaded and, when a load happened, the
// font's analysis runs, so that one layout never mixes glyphs measured with different levels.
#include "Engine/Gr/GrFont.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Ed/EdError.h"
#include "Engine/Gr/FntBand.h"
#include "Engine/Gr/FntColor.h"
#include "Engine/Gr/FntConv.h"
#include "Engine/Gr/FntGeo.h"
#include "Engine/Gr/FntHash.h"
#include "Engine/Gr/FntHist.h"
#include "Engine/Gr/FntRle.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrHooks.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTexLocal.h"
#include "Engine/Img/ImgMem.h"

#include <cstring>
#include <string>
#include <vector>

// The built-in font's glyph records (generated from GrFontDefault.txt by tools/fnt).
extern const uint8_t kGrFontDefaultData[];
extern const uint32_t kGrFontDefaultDataSize;

namespace {

constexpr const char* kSource = "GrFont";
// Five minutes, compared with frame clock stamps in GrFontUnloadIdle.
constexpr uint32_t kIdleMs = 300000;
constexpr uint32_t kPageSide = 256;
// The largest record a glyph of 128 x 128 pixels can need, and the largest range file read.
constexpr uint32_t kMaxRecordBytes = 4 + 128 * 128;
constexpr uint32_t kMaxRangeFileBytes = 16u << 20;
// Page images kept for the next build.
constexpr size_t kSpareImages = 8;

// One run of code points, from first up to but not including end. The table's entries hold offsets
// into bytes, so the two must be filled and dropped together; a null bytes means there is no glyph
// data to analyse or profile.
struct GrFontRange {
    uint32_t state = kGrFontRangePending;
    std::wstring name;
    uint32_t first = 0;
    // Holds the frame clock of the last lookup, not the exact time of it.
    uint32_t lastUse = 0;
    uint32_t end = 0;
    Array<uint8_t> data;            // loaded file data
    const uint8_t* bytes = nullptr; // the glyph records (file data or the built-in table)
    uint32_t size = 0;
    FntHash table;
};

// Flag bits choose what Analyse may change: 0x1 alphaStart, 0x2 alphaFull, 0x4 brightStart, 0x8
// brightFull, 0x10 the gap and 0x20 the font's space advance.
struct GrFontSettings {
    uint32_t flags;
    uint8_t alphaStart, alphaFull, brightStart, brightFull;
    uint32_t gap;
};

// Shared by the live fonts, each of which holds one reference. GrFontState keeps a plain pointer
// that does not count, so the store goes with the last font.
class CGrFontPageStore : public CRefObject {
public:
    ~CGrFontPageStore() override;
    std::vector<CGrTextureSheet*> sheets;
    // Page images of the largest page size kept between builds: a fresh block per page costs
    // more than drawing its text.
    std::vector<ImgMipChain*> spareImages;
};

class CGrFont : public CRefObject {
public:
    ~CGrFont() override;
    uint32_t sequence = 0;
    // Indices into ranges of the last two ranges found, newest first; -1 marks an empty place.
    int32_t recent[2] = {-1, -1};
    GrFontMetrics metrics{};
    GrFontSettings settings{};
    uint32_t spaceAdvance = 0;
    uint8_t inkThreshold = 0;
    std::vector<GrFontRange*> ranges;
    // Starts true so that the first Prepare runs Analyse even if the text loads no range.
    bool analysisPending = true;
    CGrFontPageStore* store = nullptr;
};

struct GrFontState {
    std::vector<CGrFont*> fonts;
    CGrFontPageStore* store = nullptr;
    uint32_t sequence = 0;
    // Time of the last GrFontFrameUpdate. Lookups within a frame share this value as their stamp,
    // which spares a clock call per character.
    uint32_t frameClock = 0;
    uint32_t buildCalls = 0;
    uint32_t busyFrames = 0;
    uint32_t excess = 0;
    uint32_t (*clock)() = nullptr;
};

GrFontState& State() {
    static GrFontState state;
    return state;
}

uint32_t Now() {
    GrFontState& s = State();
    return s.clock ? s.clock() : TimeGetMs();
}

// Clearing the shared pointer lets the next NewFont make a fresh store instead of using a
// destroyed one.
CGrFontPageStore::~CGrFontPageStore() {
    for (CGrTextureSheet* sheet : sheets) GrTexSheetDestroyInternal(sheet);
    for (ImgMipChain* image : spareImages) ImgMemFree(image);
    if (State().store == this) State().store = nullptr;
}

// Releasing the store may destroy it along with its sheets, if this was the last font.
CGrFont::~CGrFont() {
    FntColorAge(1);
    if (store) store->Release();
    auto& fonts = State().fonts;
    for (size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i] == this) {
            fonts.erase(fonts.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    for (GrFontRange* r : ranges) delete r;
}

CGrFont* FromHandle(HGrFont font) {
    CRefObject* o = HandleGetObject(reinterpret_cast<HandleRecord*>(font), HandleTagGrFont);
    return static_cast<CGrFont*>(o);
}

// Takes A to Z, a to z and the accented Latin block 192 to 383. Digits and punctuation are not
// letters here, which decides how Profile spaces them.
bool IsLetter(uint32_t c) {
    return (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || (c >= 192 && c <= 383);
}

// The spacing profile of one glyph by the font's current threshold.
void Profile(const CGrFont* f, const GrFontRange* r, uint32_t code, FntGlyphEntry* g) {
    // Letters are measured from their ink at the current threshold, while other characters get a
    // plain box of the glyph's width. Measured profiles go stale when inkThreshold changes, so
    // Analyse repeats this for loaded ranges.
    if (IsLetter(code)) {
        FntProfileMeasure(g, r->bytes, r->size, f->metrics.lineHeight, f->inkThreshold);
    } else {
        FntProfileBox(g, FntGlyphGetHeader(r->bytes, r->size, g->offset).width);
    }
}

void ProfileRange(const CGrFont* f, GrFontRange* r) {
    // Code 0 marks an empty slot, which is why GrFontAddRange insists on a first code of at least
    // 1.
    for (FntHashSlot& slot : r->table.slots)
        if (slot.code) Profile(f, r, slot.code, &slot.entry);
}

// Drops the table together with the bytes its entries point into. The name and limits stay, so an
// unloaded range can be loaded again; the caller sets the new state.
void FreeData(GrFontRange* r) {
    r->data = Array<uint8_t>();
    r->bytes = nullptr;
    r->size = 0;
    FntHashClear(&r->table);
}

// Enters the records of the range's data under first, first + 1, ...; false (with the cause and
// the offending byte) when a record is malformed, the range holds fewer code points than records
// or a glyph does not fit the line cell.
bool ParseRecords(CGrFont* f, GrFontRange* r, uint32_t rangeIndex, const char** why, uint32_t* at) {
    // Records carry no code point of their own here: position decides, so the third record of a
    // range that starts at 65 becomes 67. A file with fewer records than code points is accepted,
    // and the rest simply have no glyph.
    uint32_t offset = 0, code = r->first;
    while (offset < r->size) {
        *at = offset;
        if (code >= r->end) {
            *why = "more records than the range holds";
            return false;
        }
        FntGlyphEntry entry;
        uint32_t bytes = FntGlyphParse(r->bytes, r->size, offset, rangeIndex, &entry, why);
        if (!bytes) return false;
        FntGlyphHeader h = FntGlyphGetHeader(r->bytes, r->size, offset);
        if (h.top + h.height > f->metrics.lineHeight) {
            *why = "glyph taller than the line";
            return false;
        }
        // Uses the threshold in force now, which may be provisional; the analysis that follows a
        // load profiles the range again.
        Profile(f, r, code, &entry);
        FntHashInsert(&r->table, code, entry);
        offset += bytes;
        ++code;
    }
    return true;
}

// Reads, checks and indexes one range file. Each way out leaves the range either loaded or failed,
// and RangeOf does not call this for a failed range, so a bad file is logged once rather than on
// each character.
void Load(CGrFont* f, GrFontRange* r, uint32_t rangeIndex) {
    HFile file = FileOpen(r->name.c_str(), kFileAccessRead, nullptr);
    uint32_t size = 0;
    void* data = file != HFile::None ? FileReadAll(file, &size) : nullptr;
    if (!data) {
        if (file != HFile::None) HandleClose(file);
        LogPrintfA(LogProblem, "Failed to load font range 0x%x - 0x%x\n", r->first, r->end);
        r->state = kGrFontRangeFailed;
        return;
    }
    // A range of 256 code points may fill 256 * 16,388 = 4,195,328 bytes. From 1,024 code points
    // on, the fixed 16 MiB limit is the smaller one.
    const uint64_t cap = uint64_t(r->end - r->first) * kMaxRecordBytes;
    const char* why = nullptr;
    uint32_t at = 0;
    if (size > cap || size > kMaxRangeFileBytes) {
        why = "file larger than the range can hold";
    } else {
        // Copies the contents, because the file's own buffer is released just below, before
        // parsing starts.
        r->data = Array<uint8_t>(static_cast<const uint8_t*>(data), size);
    }
    FileReleaseData(file, data);
    HandleClose(file);
    if (!why) {
        r->bytes = r->data.Data();
        r->size = r->data.Count();
        FntHashInit(&r->table, r->end - r->first + 1);
        if (ParseRecords(f, r, rangeIndex, &why, &at)) {
            r->state = kGrFontRangeLoaded;
            // New glyphs can shift the font's levels, so the next step of Prepare has to analyse
            // again before anything is laid out.
            f->analysisPending = true;
            return;
        }
    }
    LogPrintfA(LogProblem, "Failed to load font range 0x%x - 0x%x: %s at byte %u\n", r->first, r->end, why, at);
    // A failure part way through leaves earlier records in the table; this removes them with the
    // data.
    FreeData(r);
    r->state = kGrFontRangeFailed;
}

// The range holding c (loaded on demand and stamped), or null.
GrFontRange* RangeOf(CGrFont* f, uint32_t c) {
    // The test for i >= 0 comes first because an unused recent entry is -1 and must not index the
    // vector.
    auto holds = [&](int32_t i) { return i >= 0 && f->ranges[i]->first <= c && c < f->ranges[i]->end; };
    int32_t found = -1;
    // Text that alternates between two ranges is served from these two entries without a scan; a
    // hit on the second swaps them.
    if (holds(f->recent[0])) {
        found = f->recent[0];
    } else if (holds(f->recent[1])) {
        found = f->recent[1];
        f->recent[1] = f->recent[0];
        f->recent[0] = found;
    } else {
        for (size_t i = 0; i < f->ranges.size(); ++i)
            if (holds(static_cast<int32_t>(i))) {
                found = static_cast<int32_t>(i);
                f->recent[1] = f->recent[0];
                f->recent[0] = found;
                break;
            }
    }
    if (found < 0) return nullptr;
    GrFontRange* r = f->ranges[found];
    // May read a file, so Prepare touches the ranges of a text beforehand and the later lookups of
    // the same text find them ready.
    if (r->state == kGrFontRangePending || r->state == kGrFontRangeUnloaded) Load(f, r, static_cast<uint32_t>(found));
    if (r->state == kGrFontRangeFailed) return nullptr;
    // Stamped on each successful lookup, which keeps a range in use from being unloaded as idle.
    r->lastUse = State().frameClock;
    return r;
}

// The glyph of c with its range, or null (the space, no range, a failed range, no record).
const FntGlyphEntry* FindGlyph(CGrFont* f, uint32_t c, const GrFontRange** range) {
    // The space has no glyph by rule; the walker advances by spaceAdvance instead.
    if (c == 32) return nullptr;
    GrFontRange* r = RangeOf(f, c);
    if (!r) return nullptr;
    *range = r;
    return FntHashFind(&r->table, c);
}

// Derives levels from the histograms of the ranges that hold data, then refreshes what depends on
// them. Results build on the previous run: flagged brightStart can only fall, while alphaFull and
// brightFull can only rise, so a range keeps its influence after it is unloaded.
void Analyse(CGrFont* f) {
    GrFontSettings& s = f->settings;
    if (s.flags & 0xF) {
        for (GrFontRange* r : f->ranges) {
            if (!r->bytes) continue;
            FntHistogram h{};
            FntHistBuild(&h, r->bytes, r->size);
            if (s.flags & 0x4) {
                // Finds the median of levels 1 to 254 and then the peak from there up, and lets
                // the lowest such peak among the ranges become brightStart. This must precede the
                // next two steps, which split the histogram at brightStart.
                uint32_t m = FntHistPercentile(h, 1, 254, 50);
                uint32_t peak = FntHistPeak(h, m, 254);
                if (peak < s.brightStart) s.brightStart = static_cast<uint8_t>(peak);
            }
            if (s.flags & 0x1) s.alphaStart = 0;
            if (s.flags & 0x2) {
                // With brightStart at 0 or 1 there are no levels from 1 to brightStart - 1, so the
                // percentile is not asked for an empty interval.
                uint32_t v = s.brightStart <= 1 ? s.brightStart : FntHistPercentile(h, 1, s.brightStart - 1u, 90);
                if (v > s.alphaFull) s.alphaFull = static_cast<uint8_t>(v);
            }
            if (s.flags & 0x8) {
                // Likewise, nothing lies above 255, so the value itself is used.
                uint32_t v = s.brightStart == 255 ? 255 : FntHistPercentile(h, s.brightStart + 1u, 255, 95);
                if (v > s.brightFull) s.brightFull = static_cast<uint8_t>(v);
            }
        }
    }
    // The midpoint of the alpha levels separates ink from background: 0 and 180 give 90.
    f->inkThreshold = static_cast<uint8_t>((s.alphaStart + s.alphaFull) / 2);
    // The color table is built from start and full pairs, so neither start may end up above its
    // full level.
    if (s.alphaFull < s.alphaStart) s.alphaFull = s.alphaStart;
    if (s.brightFull < s.brightStart) s.brightFull = s.brightStart;
    // Profiles made with the old threshold would space letters differently from new ones, so every
    // range with data is measured again.
    for (GrFontRange* r : f->ranges)
        if (r->bytes) ProfileRange(f, r);
    // Rounds a twenty-fourth of the line height up: 24 gives 1, 25 gives 2. The space below is a
    // quarter rounded up, so 30 gives 8.
    if (s.flags & 0x10) s.gap = (f->metrics.lineHeight + 23) / 24;
    if (s.flags & 0x20) f->spaceAdvance = (f->metrics.lineHeight + 3) / 4;
}

// Loads every range the text touches, then analyses when a load (or creation) asks for it.
void Prepare(CGrFont* f, const wchar_t* text, uint32_t length) {
    // Stops at length or at a zero character, whichever comes first, as the walker does.
    for (uint32_t i = 0; i < length && text[i]; ++i)
        if (text[i] != 32) RangeOf(f, text[i]);
    if (f->analysisPending) {
        f->analysisPending = false;
        Analyse(f);
    }
}

// Walks a text character by character through the layout.
struct Walker {
    // Holds its whole state by value, so a plain copy is a bookmark: DrawStrip resumes from one
    // for the next strip.
    enum Kind { kEnd, kBlank, kGlyph, kHotKey };
    uint32_t index = 0;
    FntLayout layout{};
    bool underlineNext = false; // the previous character was a hot-key underscore

    struct Step {
        Kind kind;
        uint32_t x;      // where the character starts
        uint32_t width;  // the run's width after it
        bool underlined; // a hot-key underscore came just before
        const FntGlyphEntry* glyph;
        const GrFontRange* range;
    };

    Step Next(CGrFont* f, const wchar_t* text, uint32_t length, uint32_t effects) {
        Step st{kEnd, layout.cursor, layout.width, false, nullptr, nullptr};
        if (index >= length || text[index] == 0) return st;
        const uint32_t c = text[index++];
        const uint32_t bold = effects & kGrFontBold ? 1 : 0;
        // Bold text widens each gap by one font pixel.
        const uint32_t gap = f->settings.gap + bold;
        // An underscore that marks a hot key takes no width. In "__" the second one finds
        // underlineNext set, so it is treated as an ordinary character that is itself underlined.
        if ((effects & kGrFontHotKey) && c == '_' && !underlineNext) {
            underlineNext = true;
            st.kind = kHotKey;
            return st;
        }
        st.underlined = underlineNext;
        underlineNext = false;
        st.glyph = FindGlyph(f, c, &st.range);
        // A character without a glyph is laid out like a space rather than dropped, so later text
        // keeps its distance.
        if (!st.glyph) {
            st.kind = kBlank;
            st.x = FntLayoutBlank(&layout, f->spaceAdvance);
        } else {
            st.kind = kGlyph;
            st.x = FntLayoutPlace(&layout, *st.glyph, gap);
            FntLayoutFinish(&layout, *st.glyph, gap, bold);
        }
        st.width = layout.width;
        return st;
    }
};

// A default Walker is not ready for Next until its layout has been started.
void Start(Walker* w) {
    *w = Walker{};
    FntLayoutStart(&w->layout);
}

// Characters that fit within limit font pixels, and their width.
void MeasureRun(CGrFont* f, const wchar_t* text, uint32_t length, uint32_t limit, uint32_t effects, uint32_t* count,
                uint32_t* width) {
    // The limit is inclusive: with widths of 8, 15 and 23 after each character, a limit of 20
    // gives a count of 2 and a width of 15. Hot-key underscores are included in the count, so it
    // can index the caller's text.
    Walker w;
    Start(&w);
    uint32_t n = 0, used = 0;
    for (;;) {
        Walker before = w;
        Walker::Step st = w.Next(f, text, length, effects);
        if (st.kind == Walker::kEnd) break;
        if (st.width > limit) {
            w = before;
            break;
        }
        ++n;
        used = st.width;
    }
    *count = n;
    *width = used;
}

HGrFont NewFont(const GrFontMetrics& metrics, uint32_t analyse) {
    ED_ASSERT(PropIsInteractive(), kSource, 10);
    ED_ASSERT(metrics.lineHeight >= 1 && metrics.lineHeight <= 255, kSource, 11);
    GrFontState& s = State();
    auto* f = new (kSource, 12) CGrFont();
    f->sequence = ++s.sequence;
    f->metrics = metrics;
    // The analysed settings begin at the extremes, brightStart at 255 and the full levels at 0, so
    // that the first histogram can move them. The other set has fixed levels and flags 0x30, which
    // leave just the gap and space to be derived.
    if (analyse)
        f->settings = {0xFFFFFFFFu, 0, 0, 255, 0, 0};
    else
        f->settings = {0x30, 0, 255, 255, 255, 0};
    // Needed before any analysis, because ParseRecords profiles glyphs while it loads them. The
    // fixed levels give (0 + 255) / 2 = 127.
    f->inkThreshold = static_cast<uint8_t>((f->settings.alphaStart + f->settings.alphaFull) / 2);
    f->spaceAdvance = (metrics.lineHeight + 3) / 4;
    if (!s.store) s.store = new (kSource, 13) CGrFontPageStore();
    f->store = s.store;
    // One reference per font, given back in the font's destructor.
    f->store->AddRef();
    s.fonts.push_back(f);
    return static_cast<HGrFont>(reinterpret_cast<uintptr_t>(HandleCreate(f, "HGrFont", HandleTagGrFont)));
}

} // namespace

// ---- Lifetime ---------------------------------------------------------------------------------------

void GrFontInstall() {
    // Until this has run, the hook table does not lead to these functions, and builds are not
    // tallied per frame through it.
    GrHooks& hooks = GrHooksGet();
    hooks.fontFrameUpdate = &GrFontFrameUpdate;
    hooks.fntColorAge = &FntColorAge;
}

HGrFont GrFontCreate(uint32_t analyse, const GrFontMetrics& metrics) {
    return NewFont(metrics, analyse);
}

HGrFont GrFontCreateDefault() {
    HGrFont handle = NewFont({kGrFontDefaultMaxWidth, kGrFontDefaultLineHeight}, 0);
    CGrFont* f = FromHandle(handle);
    auto* r = new GrFontRange();
    // This state keeps Load and GrFontUnloadIdle away from the range, whose bytes are constant
    // program data with no file behind them.
    r->state = kGrFontRangeBuiltIn;
    r->first = kGrFontDefaultFirst;
    r->end = 0x10000; // until the records are counted
    r->bytes = kGrFontDefaultData;
    r->size = kGrFontDefaultDataSize;
    f->ranges.push_back(r);
    const char* why = nullptr;
    uint32_t at = 0;
    bool ok = ParseRecords(f, r, 0, &why, &at);
    ED_ASSERT(ok, kSource, 20); // the program's own table
    uint32_t count = 0;
    // Each record took its own code point, so the occupied slots equal the records; a first code
    // of 32 with 95 records would end at 127.
    for (const FntHashSlot& slot : r->table.slots)
        if (slot.code) ++count;
    r->end = r->first + count;
    return handle;
}

void GrFontClose(HGrFont font) {
    HandleClose(reinterpret_cast<HandleRecord*>(font));
}

// ---- Configuration ----------------------------------------------------------------------------------

void GrFontAddRange(HGrFont font, uint32_t first, uint32_t end, const wchar_t* fileName) {
    CGrFont* f = FromHandle(font);
    ED_ASSERT(f != nullptr, kSource, 30);
    if (!f) return;
    // The upper limit is exclusive, so 0x10000 still admits code point 0xFFFF. The file is not
    // opened here but at the first lookup in the range.
    ED_ASSERT(first >= 1 && first < end && end <= 0x10000 && fileName != nullptr, kSource, 31);
    auto* r = new GrFontRange();
    r->state = kGrFontRangePending;
    r->name = fileName;
    r->first = first;
    r->end = end;
    f->ranges.push_back(r);
    f->recent[0] = f->recent[1] = -1;
}

GrFontMetrics GrFontGetMetrics(HGrFont font) {
    CGrFont* f = FromHandle(font);
    ED_ASSERT(f != nullptr, kSource, 40);
    return f ? f->metrics : GrFontMetrics{0, 0};
}

// ---- Text ---------------------------------------------------------------------------------------------

void GrFontMeasure(HGrFont font, const wchar_t* text, uint32_t length, float maxWidth, float size, uint32_t effects,
                   uint32_t* countOut, float* widthOut) {
    CGrFont* f = FromHandle(font);
    ED_ASSERT(f != nullptr && text != nullptr && size > 0 && (countOut || widthOut), kSource, 50);
    const double H = f->metrics.lineHeight;
    // Converts the width to font pixels, rounded to the nearest: a line height of 32, a maxWidth
    // of 50 and a size of 16 give (1600 + 8) / 16 = 100.5, cut to 100. The width returned can thus
    // pass maxWidth by up to half a font pixel.
    const double converted = (H * double(maxWidth) + double(size) / 2) / double(size);
    uint32_t limit = 0xFFFFFFFFu;
    // Written as a negation so that a value that is not a number gives 0 as well. Values of 2^32
    // or more keep the unlimited default, since they would not fit the cast.
    if (!(converted >= 0))
        limit = 0;
    else if (converted < 4294967296.0)
        limit = static_cast<uint32_t>(converted);
    Prepare(f, text, length);
    uint32_t count, width;
    MeasureRun(f, text, length, limit, effects, &count, &width);
    if (countOut) *countOut = count;
    if (widthOut) *widthOut = static_cast<float>(double(size) * width / H);
}

namespace {

// The image is on loan from the page store until the pixels are placed; ref and rect then tell
// where they lie on a sheet.
struct PageBuild {
    ImgMipChain* image = nullptr;
    uint32_t width = 0, height = 0;
    CGrTextureRef* ref = nullptr;
    ImgRect rect{};
};

// Draws strip a of the band into its page; resume holds the walker state from which the
// strip's first glyph is reached and receives the state for the next strip.
void DrawStrip(CGrFont* f, const wchar_t* text, uint32_t length, uint32_t effects, const FntBand& band, uint32_t strip,
               uint8_t* coverage, Walker* resume, uint32_t runWidth, PageBuild* pages, const FntColorTableData* table) {
    const FntStripRect rect = FntBandStrip(band, strip);
    const int32_t stripEnd = rect.column + static_cast<int32_t>(rect.columns);
    // One buffer serves all strips in turn, so the previous strip's coverage has to go first.
    std::memset(coverage, 0, band.stripWidth * band.stripHeight);
    // Walks on a copy, so that the caller's bookmark moves just as far as the test further down
    // allows.
    Walker w = *resume;
    bool locked = false;
    int32_t hotKey0 = 0, hotKey1 = 0;
    for (;;) {
        Walker::Step st = w.Next(f, text, length, effects);
        if (st.kind == Walker::kEnd || int64_t(st.x) >= stripEnd) break;
        int32_t x = static_cast<int32_t>(st.x), right = x;
        if (st.kind == Walker::kGlyph) {
            FntGlyphHeader h = FntGlyphGetHeader(st.range->bytes, st.range->size, st.glyph->offset);
            right = x + static_cast<int32_t>(h.width);
            // A glyph that ends at or before the strip's first column has no pixels in it.
            if (right > rect.column) FntGlyphBlit(*st.glyph, x, st.range->bytes, st.range->size, coverage, band, rect);
            if (st.underlined) {
                hotKey0 = x;
                hotKey1 = right;
            }
        }
        // The bookmark advances until a character reaches the strip's last column, then stays put.
        // With stripEnd at 256, a right edge of 254 moves it on but 255 does not, so the next
        // strip walks that glyph again and draws its remainder.
        if (!locked && right < stripEnd - 1)
            *resume = w;
        else
            locked = true;
    }
    // Lines, on rows counted from the first visible row; rows outside the strip are not drawn.
    const int32_t H = static_cast<int32_t>(f->metrics.lineHeight);
    // Clips the line to this strip, so callers can pass columns of the whole run and each strip
    // paints its own piece.
    auto line = [&](int32_t textRow, int32_t from, int32_t to) {
        int32_t row = textRow - band.firstRow;
        if (row < 0 || row >= static_cast<int32_t>(band.height)) return;
        if (from < rect.column) from = rect.column;
        if (to > stripEnd) to = stripEnd;
        for (int32_t c = from; c < to; ++c) coverage[uint32_t(row) * band.stripWidth + uint32_t(c - rect.column)] = 255;
    };
    // A full underline already covers the hot key's, so the two are alternatives. A line height of
    // 32 puts underlines on row 31 and the strike-out on row 16.
    if (effects & kGrFontUnderline)
        line(H - 1, 0, static_cast<int32_t>(runWidth));
    else if (hotKey1 > hotKey0)
        line(H - 1, hotKey0, hotKey1);
    if (effects & kGrFontStrikeOut) line(H / 2, 0, static_cast<int32_t>(runWidth));

    uint32_t page, row;
    // Strips can share a page, so the conversion starts at this strip's row within it.
    FntBandStripPage(band, strip, &page, &row);
    uint8_t* levels[1] = {ImgMemLevels(pages[page].image)[0]};
    const uint8_t* bandLevels[1] = {coverage};
    FontConvert(levels, {0, row}, pages[page].width, bandLevels, band.stripWidth, rect.textureWidth, band.stripHeight,
                1, effects, table, 2);
}

// A rectangle of a sheet for the page (a new sheet when none has room) with the page's pixels.
bool PlacePage(CGrFontPageStore* store, PageBuild* p, uint32_t strips, const FntBand& band) {
    ImgSize size{p->width, p->height};
    if (strips < 2) {
        // A page with one strip asks for just the rows it needs, up to the next multiple of 4
        // above the band's height: 19 becomes 20 and 20 becomes 24, but no more than the page has.
        uint32_t rows = (band.height + 4) & ~3u;
        if (rows < 4) rows = 4;
        if (rows > p->height) rows = p->height;
        size.height = rows;
    }
    const ImgSize imageSize{p->width, p->height};
    for (CGrTextureSheet* sheet : store->sheets) {
        // The allocation decides, not a guess about room: a refused one moves on.
        p->ref = GrTexSheetAllocPixels(sheet, size, p->image, ImgFormat::Argb4444, imageSize, 1, &p->rect);
        if (p->ref) return true;
    }
    CGrTextureSheet* sheet = GrTexSheetCreateInternal({kPageSide, kPageSide}, ImgFormat::Argb4444, kGrTexOneLevel);
    // The new sheet joins the store before the allocation, so later pages and other fonts can fill
    // its remaining room.
    store->sheets.push_back(sheet);
    p->ref = GrTexSheetAllocPixels(sheet, size, p->image, ImgFormat::Argb4444, imageSize, 1, &p->rect);
    return p->ref != nullptr;
}

// A page image block of the largest size, used for a page of any size (rows packed at its width).
ImgMipChain* TakeImage(CGrFontPageStore* store) {
    // A reused block still holds old pixels; the caller clears the part it needs.
    if (store->spareImages.empty()) return ImgMemCreate(ImgFormat::Argb4444, {kPageSide, kPageSide}, 1, nullptr);
    ImgMipChain* image = store->spareImages.back();
    store->spareImages.pop_back();
    return image;
}

void GiveImage(CGrFontPageStore* store, ImgMipChain* image) {
    if (store->spareImages.size() < kSpareImages)
        store->spareImages.push_back(image);
    else
        ImgMemFree(image);
}

// Takes over the caller's reference. It is released after the handle exists, because dropping it
// earlier could destroy the model.
HGrModel ModelHandle(GrModel* m) {
    HandleRecord* h = HandleCreate(m, "HGrModel", HandleTagGrModel);
    m->Release();
    return static_cast<HGrModel>(reinterpret_cast<uintptr_t>(h));
}

} // namespace

// Lays the text out once to get its width, cuts the visible band into strips, draws these into
// page images, moves the pages onto shared sheets and builds one geoset and material per placed
// page. The caller receives a handle to the finished model.
HGrModel GrFontBuildModel(HGrFont font, const wchar_t* text, uint32_t length, float size, const Vector3& position,
                          const Rect& clip, Color32 color, uint32_t effects) {
    CGrFont* f = FromHandle(font);
    ED_ASSERT(f != nullptr && text != nullptr && size > 0, kSource, 60);
    if (!f || !text || !(size > 0)) return HGrModel::None;
    ED_ASSERT(PropIsInteractive(), kSource, 61);
    GrFontState& s = State();
    ++s.buildCalls;

    // Must come before the measuring and drawing passes, so that both see the same glyphs, levels
    // and spacing.
    Prepare(f, text, length);
    uint32_t count, runWidth;
    MeasureRun(f, text, length, 0xFFFFFFFFu, effects, &count, &runWidth);
    FntBand band;
    FntBandSetup(&band, runWidth, f->metrics.lineHeight, size, position.x, position.y, clip.left, clip.top, clip.right,
                 clip.bottom);

    if (band.strips == 0) {
        // Nothing visible: a model without parts.
        auto* m = new (kSource, 62) GrModel();
        // A new model starts without a reference of its creator; this adds the one that
        // ModelHandle releases.
        m->AddRef();
        GrModelObjectSetLayer(m, 6);
        return ModelHandle(m);
    }

    std::vector<PageBuild> pages(band.pages);
    for (uint32_t p = 0; p < band.pages; ++p) {
        FntBandPageSize(band, p, &pages[p].width, &pages[p].height);
        pages[p].image = TakeImage(f->store);
        // Clears two bytes per pixel over the page's own width and height, not the whole block, as
        // rows are packed at the page's width.
        std::memset(ImgMemLevels(pages[p].image)[0], 0, size_t(pages[p].width) * pages[p].height * 2);
    }
    const FntColorTableData* table =
        FntColorTable(ImgFormat::Argb4444, color, f->settings.alphaStart, f->settings.alphaFull,
                      f->settings.brightStart, f->settings.brightFull);
    std::vector<uint8_t> coverage(size_t(band.stripWidth) * band.stripHeight);
    Walker resume;
    Start(&resume);
    // Strips have to be drawn in ascending order, because each one starts from the bookmark left
    // by the one before.
    for (uint32_t a = 0; a < band.strips; ++a)
        DrawStrip(f, text, length, effects, band, a, coverage.data(), &resume, runWidth, pages.data(), table);

    FntGeo geo;
    FntGeoBuild(&geo, band, size, f->metrics.lineHeight, position, clip.left, clip.top);
    std::vector<GrIdObject*> geosets;
    std::vector<GrMaterial*> materials;
    for (uint32_t p = 0; p < band.pages; ++p) {
        // Page p owns the strips from pageFirst[p] up to pageFirst[p + 1]: bounds of 3 and 5 mean
        // strips 3 and 4, hence vertices 12 to 19.
        const uint32_t first = geo.pageFirst[p], strips = geo.pageFirst[p + 1] - first;
        PageBuild& page = pages[p];
        bool placed = PlacePage(f->store, &page, strips, band);
        // Returned whether or not the page was placed, so the next build can reuse the block.
        GiveImage(f->store, page.image);
        page.image = nullptr;
        if (!placed) {
            LogPrintfA(LogProblem, "GrFont: no sheet room for a text page of %ux%u; page left out.\n", page.width,
                       page.height);
            continue;
        }
        // Half a texel of a 256-texel sheet.
        const float kHalf = 1.0f / 512.0f;
        for (uint32_t v = first * 4; v < (first + strips) * 4; ++v) {
            FntVertex& vx = geo.vertices[v];
            // Maps page coordinates to the sheet and pulls them in by half a texel, away from
            // neighboring text. With left 64 and width 128, u = 1 at an odd vertex becomes 192 /
            // 256 - 1 / 512, about 0.748.
            vx.u = (float(page.rect.left) + vx.u * float(page.width)) / kPageSide + ((v & 1) ? -kHalf : kHalf);
            vx.v = (float(page.rect.top) + vx.v * float(page.height)) / kPageSide + kHalf;
        }
        HandleRecord* texture = GrTexHandleCreate(page.ref, false);
        const auto textureHandle = static_cast<HGrTexture>(reinterpret_cast<uintptr_t>(texture));
        const uint32_t op = 7, textureFlags = 410;
        GrMaterial* material = GrMaterialNew(1, &textureHandle, &op, &textureFlags, nullptr, nullptr, 992, 0);
        HandleClose(texture);
        GrTexSheetReleaseAlloc(page.ref);
        GrGeoset* set = GrGeosetNew(strips * 4, 0x101, &geo.vertices[first * 4], strips * 6, &geo.indices[first * 6], 0,
                                    nullptr, 0, nullptr, 0);
        // If one of the pair is missing the other is released, so both vectors stay the same
        // length and match by index.
        if (!material || !set) {
            if (material) GrMaterialRelease(material);
            if (set) GrGeosetRelease(set);
            continue;
        }
        geosets.push_back(GrGeosetAsObject(set));
        materials.push_back(material);
    }

    GrModel* m;
    // When no page could be placed, the caller still gets a valid model without parts.
    if (geosets.empty()) {
        m = new (kSource, 63) GrModel();
        m->AddRef();
    } else {
        m = GrModelCreateObject(static_cast<uint32_t>(geosets.size()), geosets.data(), materials.data(), nullptr,
                                nullptr);
    }
    ED_ASSERT(m != nullptr, kSource, 64);
    GrModelObjectSetLayer(m, 6);
    if (!geosets.empty()) GrModelObjectResetTransform(m, 0);
    // Drops the references made by this build; the model was given the sets and materials above.
    for (GrIdObject* g : geosets) GrGeosetRelease(GrGeosetFromObject(g));
    for (GrMaterial* mat : materials) GrMaterialRelease(mat);
    return ModelHandle(m);
}

// ---- Per frame ------------------------------------------------------------------------------------------

void GrFontFrameUpdate() {
    GrFontState& s = State();
    GrPerfAdd(GrPerfFonts, GrFontGetSheetCount());
    uint32_t n = s.buildCalls;
    // The first frame with more than 50 builds is forgiven: three frames of 60 add 0, 60 and 60 to
    // the excess. Calmer frames add their builds too, but wind busyFrames back down.
    if (n > 50) {
        if (s.busyFrames == 0) n = 0;
        ++s.busyFrames;
    } else if (s.busyFrames) {
        --s.busyFrames;
    }
    s.buildCalls = 0;
    s.excess += n;
    const uint32_t now = Now();
    if (s.excess < 800) {
        // Here frameClock is still the previous frame's time. A pause of over 100 ms clears the
        // excess, while quicker frames wear it down by one.
        if (now - s.frameClock > 100)
            s.excess = 0;
        else if (s.excess > 0)
            --s.excess;
    } else {
        // "GrFontBuildModel(): Extremely frequent calls. %u pages allocated." goes to the debug
        // trace, which discards it.
        s.excess = 0;
    }
    s.frameClock = now;
}

// Compares against the frame clock, so a range idle for exactly 300,000 ms stays. Glyph pointers
// into a freed range become invalid, so this must not run between a lookup and its use.
void GrFontUnloadIdle() {
    GrFontState& s = State();
    for (CGrFont* f : s.fonts)
        for (GrFontRange* r : f->ranges)
            if (r->state == kGrFontRangeLoaded && s.frameClock - r->lastUse > kIdleMs) {
                FreeData(r);
                r->state = kGrFontRangeUnloaded;
            }
}

// ---- Queries ---------------------------------------------------------------------------------------------

uint32_t GrFontGetBusyFrames() {
    return State().busyFrames;
}

// Gives 0 when no font is alive, since the store exists just as long as fonts hold it.
uint32_t GrFontGetSheetCount() {
    GrFontState& s = State();
    return s.store ? static_cast<uint32_t>(s.store->sheets.size()) : 0;
}

// Looks without loading or stamping, so asking does not change the state; a code point outside
// every range reports as failed.
uint32_t GrFontTestRangeState(HGrFont font, uint32_t codePoint) {
    CGrFont* f = FromHandle(font);
    ED_ASSERT(f != nullptr, kSource, 70);
    for (GrFontRange* r : f->ranges)
        if (r->first <= codePoint && codePoint < r->end) return r->state;
    return kGrFontRangeFailed;
}

void GrFontTestSettings(HGrFont font, uint32_t levels[4], uint32_t* inkThreshold, uint32_t* gap,
                        uint32_t* spaceAdvance) {
    CGrFont* f = FromHandle(font);
    ED_ASSERT(f != nullptr, kSource, 71);
    // The empty text loads no range but still runs a pending analysis, so the values read below
    // are up to date.
    Prepare(f, L"", 0);
    levels[0] = f->settings.alphaStart;
    levels[1] = f->settings.alphaFull;
    levels[2] = f->settings.brightStart;
    levels[3] = f->settings.brightFull;
    *inkThreshold = f->inkThreshold;
    *gap = f->settings.gap;
    *spaceAdvance = f->spaceAdvance;
}

uint32_t GrFontTestExcess() {
    return State().excess;
}

// Takes the time through Now, so a test clock should be set before this call.
void GrFontTestRestart() {
    GrFontState& s = State();
    s.buildCalls = s.busyFrames = s.excess = 0;
    s.frameClock = Now();
}

// A null clock goes back to TimeGetMs.
void GrFontTestSetClock(uint32_t (*clock)()) {
    State().clock = clock;
}

uint32_t GrFontLiveCount() {
    return static_cast<uint32_t>(State().fonts.size());
}
