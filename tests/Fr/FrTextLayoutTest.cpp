// Text layout with the renderer's built-in font: lines broken at blanks and line feeds, line
// slots from the rectangle's height, bottom alignment, measuring, text added to a content
// layer, and the fonts of the font styles by language and size step.
#include "Engine/Frames/FrTest.h"
#include "Engine/Gr/GrTest.h"
#include "FrDrawSupport.h"

#include "Engine/Gr/GrFont.h"
#include "tests/support/HvFuzz.h"

// Own namespace: this file shares a compile unit with its neighbours.
namespace fr_fr_text_layout_test {

// A neighbour may include <windows.h> first, whose function FrameRect hides the type.
using FrameRect = struct ::FrameRect;

namespace {

class FrTextLayoutTest : public FrDrawFixture {
protected:
    void SetUp() override {
        FrDrawFixture::SetUp();
        GrFontInstall();
        FrPaintTable().clear();
        frame = FrameCreate(0, 0, 0, FrameDefaultProc, 0, nullptr);
    }
    void TearDown() override {
        FrameFontFlush();
        FrameFontResetForTest();
        FrDrawFixture::TearDown();
    }
    // The on-screen width of the first n characters at the style's line height.
    float Width(const wchar_t* text, uint32_t n) {
        HGrFont font = HGrFont::None;
        float h = 0.0f;
        FrameFontGet(0, &font, &h, nullptr);
        float w = 0.0f;
        GrFontMeasure(font, text, n, 1e6f, h, 0, nullptr, &w);
        GrFontClose(font);
        return w;
    }
    std::vector<FrTextLineRecord> Layout(const wchar_t* text, FrameRect rect, uint32_t flags = 0,
                                         uint32_t* consumed = nullptr) {
        Array<FrTextLineRecord> lines;
        uint32_t total = 0;
        FrTextLayoutRecord rec{kFrameTextLayoutLines | kFrameTextLayoutConsumed, nullptr, &total, &lines, nullptr};
        FrTextLayout(FrameGetRecord(frame), text, 0xFFFFFFFFu, rect, flags, -1, 0, 0, &rec, nullptr);
        if (consumed) *consumed = total;
        return std::vector<FrTextLineRecord>(lines.begin(), lines.end());
    }
    FrameId frame = 0;
};

TEST_F(FrTextLayoutTest, WithoutDefinitionsTheBuiltInFontServesAtHeight14) {
    float h = 0.0f;
    FrameFontGet(3, nullptr, &h, nullptr);
    EXPECT_FLOAT_EQ(h, 14.0f);
    EXPECT_FLOAT_EQ(FrameGetFontHeight(frame), 14.0f);
}

TEST_F(FrTextLayoutTest, LinesBreakAtTheLastBlankThatFits) {
    const wchar_t* text = L"AB CD";
    const float w = Width(text, 4) + 0.01f;
    ASSERT_LT(w, Width(text, 5));
    std::vector<FrTextLineRecord> lines = Layout(text, FrameRect{0, 0, w, 100});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].visible, 2u);
    EXPECT_EQ(lines[0].consumed, 3u);
    EXPECT_EQ(lines[1].start, text + 3);
    EXPECT_EQ(lines[1].visible, 2u);
    EXPECT_FLOAT_EQ(lines[0].x2 - lines[0].x1, Width(text, 2));
}

TEST_F(FrTextLayoutTest, ALineFeedEndsALineAndGoesWithIt) {
    std::vector<FrTextLineRecord> lines = Layout(L"A\nB", FrameRect{0, 0, 500, 100});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].visible, 1u);
    EXPECT_EQ(lines[0].consumed, 2u);
    EXPECT_EQ(lines[1].visible, 1u);
}

TEST_F(FrTextLayoutTest, TheHeightGivesTheLineSlotsAndBottomAlignmentEndsOnTheRectangle) {
    const float h = 14.0f;
    uint32_t consumed = 0;
    std::vector<FrTextLineRecord> lines =
        Layout(L"A\nB\nC\nD", FrameRect{0, 10, 500, 10 + 3 * h + 4}, kFrameTextBottom, &consumed);
    ASSERT_EQ(lines.size(), 3u) << "three slots";
    EXPECT_EQ(consumed, 6u) << "the fourth line is left out";
    EXPECT_FLOAT_EQ(lines[2].y1, 10.0f);
    EXPECT_FLOAT_EQ(lines[0].y1 - lines[1].y1, h + 2);
}

TEST_F(FrTextLayoutTest, AWordTooWideForTheLineIsBrokenAtTheFitLimit) {
    const wchar_t* text = L"ABCDEFGH";
    const float w = Width(text, 3) + 0.01f;
    std::vector<FrTextLineRecord> lines = Layout(text, FrameRect{0, 0, w, 200});
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].visible, 3u);
    EXPECT_EQ(lines[1].start, text + 3);
    // Nothing fits at all: each line still takes one character and the layout moves on.
    lines = Layout(text, FrameRect{0, 0, 1, 200});
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].consumed, 1u);
}

intptr_t TextDrawProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgDrawContent) {
        FrameTextArgs args{FrameRect{0, 0, 200, 60}, kFrameTextCentre, -1, 0, 0, 0xFFFFFFFFu, nullptr};
        FrameAddText(msg->frame, L"one two\nthree", &args, nullptr, 6);
    }
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(FrTextLayoutTest, TextGoesIntoTheLayerAndMeasures) {
    FrameId f = FrameCreate(0, 0, 0, TextDrawProc, 0, nullptr);
    FrameSetRect(f, FramePoint{10, 10}, FrameSize{200, 60});
    Frame();
    EXPECT_EQ(FrameGetLayerModels(f, 6, nullptr), 2u) << "one model per line";
    FrameTextArgs args{FrameRect{0, 0, 1000, 100}, 0, -1, 0, 0, 0xFFFFFFFFu, nullptr};
    FrameSize s = FrameMeasureText(f, L"one\ntwo", &args);
    EXPECT_FLOAT_EQ(s.h, 14.0f + 2 + 14.0f);
    EXPECT_FLOAT_EQ(s.w, Width(L"one", 3));
    EXPECT_EQ(FrameMeasureText(f, L"", &args).w, 0.0f);
}

// A text-drawing control: the draw request arrives as a record and goes into layer 6.
constexpr uint32_t kDrawTextCode = 900;
intptr_t TextControlProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kDrawTextCode) {
        const auto* r = reinterpret_cast<const FrameTextDrawRecord*>(wp);
        EXPECT_EQ(r->style, -1);
        EXPECT_EQ(r->extra, 7u) << "the sender's own word reaches the control";
        return FrameAddTextFromRecord(msg->frame, r) + 41;
    }
    if (msg->code == kFrameMsgDrawContent) {
        Array<HGrModel> mine;
        EXPECT_EQ(FrameSendTextRecord(msg->frame, kDrawTextCode, L"one two\nthree", 0xFFFFFFFFu, FrameRect{0, 0, 200, 60},
                                      kFrameTextCentre, -1, 0, nullptr, &mine, 7),
                  42);
        EXPECT_EQ(mine.Count(), 2u) << "the sender gets references of its own";
        for (HGrModel m : mine) GrModelClose(m);
    }
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(FrTextLayoutTest, TextDrawRecordsReachTheControlAndItsLayer) {
    FrameId f = FrameCreate(0, 0, 0, TextControlProc, 0, nullptr);
    FrameSetRect(f, FramePoint{10, 10}, FrameSize{200, 60});
    Frame();
    EXPECT_EQ(FrameGetLayerModels(f, 6, nullptr), 2u);
    // Built text stays the caller's: no layer receives it.
    Array<HGrModel> built;
    FrameTextArgs args{FrameRect{0, 0, 1000, 100}, 0, -1, 0, 0, 0xFFFFFFFFu, nullptr};
    FrameBuildText(f, L"one\ntwo\nthree", &args, &built);
    EXPECT_EQ(built.Count(), 3u);
    EXPECT_EQ(FrameGetLayerModels(f, 6, nullptr), 2u);
    for (HGrModel m : built) GrModelClose(m);
}

// A line too long for its frame: laid out on one line well past the frame's right edge.
intptr_t LongLineProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgDrawContent) {
        FrameTextArgs args{FrameRect{0, 0, 500, 20}, kFrameTextSingleLine, -1, 0, 0, 0xFFFFFFFFu, nullptr};
        FrameAddText(msg->frame, L"one two three four", &args, nullptr, 6);
    }
    return FrameDefaultProc(msg, wp, lp);
}

struct Traced {
    std::wstring text;
    FrameRect rect, shown;
    uint32_t layer;
};
std::vector<Traced> ReadTrace(FrameId f) {
    std::vector<Traced> out;
    const uint32_t n = FrameTextTraceRead(f, [](const FrameTracedText& t, void* c) {
        static_cast<std::vector<Traced>*>(c)->push_back(Traced{std::wstring(t.text, t.length), t.rect, t.shown, t.layer});
    }, &out);
    EXPECT_EQ(n, out.size());
    return out;
}

// The stage pictures' descriptions read what a frame shows through the text trace: each laid-out
// line with its place on the screen and the part its frame's clipping shows, for as long as its
// layer holds it; nothing while the trace is off.
TEST_F(FrTextLayoutTest, TheTextTraceReadsBackTheLinesAFrameShows) {
    FrameId f = FrameCreate(0, 0, 0, TextDrawProc, 0, nullptr);
    FrameSetRect(f, FramePoint{10, 10}, FrameSize{200, 60});
    Frame();
    EXPECT_TRUE(ReadTrace(f).empty()) << "the trace is off by default";
    FrameTextTraceEnable(1);
    FrameInvalidate(f);
    Frame();
    std::vector<Traced> lines = ReadTrace(f);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, L"one two");
    EXPECT_EQ(lines[1].text, L"three");
    EXPECT_EQ(lines[0].layer, 6u);
    const FrameRect client = FrameGetClientRect(f);
    for (const Traced& l : lines) {
        // In root coordinates, inside the frame (centred lines), shown whole.
        EXPECT_GE(l.rect.x1, client.x1);
        EXPECT_LE(l.rect.x2, client.x2);
        EXPECT_FLOAT_EQ(l.rect.y2 - l.rect.y1, 14.0f);
        EXPECT_FLOAT_EQ(l.shown.x1, l.rect.x1);
        EXPECT_FLOAT_EQ(l.shown.x2, l.rect.x2);
        EXPECT_FLOAT_EQ(l.rect.x2 - l.rect.x1, Width(l.text.c_str(), uint32_t(l.text.size())));
    }
    EXPECT_FLOAT_EQ(lines[0].rect.y1 - lines[1].rect.y1, 16.0f) << "the first line above the second";
    EXPECT_FLOAT_EQ(lines[0].rect.y2, client.y2) << "from the top of the rectangle";

    // A line past the frame's edge: shown whole by a frame that does not clip (as the screen
    // shows it), up to its edge by one that does.
    FrameId holder = FrameCreate(0, 0, 0, FrameDefaultProc, 0, nullptr);
    FrameSetRect(holder, FramePoint{300, 10}, FrameSize{300, 100});
    FrameId loose = FrameCreate(holder, 0, 1, LongLineProc, 0, nullptr);
    FrameSetRect(loose, FramePoint{0, 0}, FrameSize{40, 20});
    FrameId narrow = FrameCreate(holder, kFrameStyleClip, 2, LongLineProc, 0, nullptr);
    FrameSetRect(narrow, FramePoint{0, 50}, FrameSize{40, 20});
    Frame();
    lines = ReadTrace(loose);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_GT(lines[0].rect.x2, FrameGetClientRect(loose).x2);
    EXPECT_FLOAT_EQ(lines[0].shown.x2, lines[0].rect.x2);
    lines = ReadTrace(narrow);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_GT(lines[0].rect.x2, FrameGetClientRect(narrow).x2);
    EXPECT_FLOAT_EQ(lines[0].shown.x1, lines[0].rect.x1);
    EXPECT_LE(lines[0].shown.x2, FrameGetClientRect(narrow).x2);
    EXPECT_EQ(ReadTrace(f).size(), 2u) << "each frame answers for its own lines";
    EXPECT_TRUE(ReadTrace(holder).empty()) << "a frame answers for its own lines, not its children's";

    // A hidden frame's layers are let go, and its lines with them.
    FrameShow(f, 0);
    Frame();
    EXPECT_TRUE(ReadTrace(f).empty());
    FrameShow(f, 1);
    Frame();
    EXPECT_EQ(ReadTrace(f).size(), 2u);
    // Off: every line forgotten, and none kept until the next drawing with the trace on.
    FrameTextTraceEnable(0);
    EXPECT_TRUE(ReadTrace(f).empty());
    FrameTextTraceEnable(1);
    EXPECT_TRUE(ReadTrace(f).empty());
    FrameInvalidate(f);
    Frame();
    EXPECT_EQ(ReadTrace(f).size(), 2u);
    FrameTextTraceEnable(0);
}

// Display texts come from the servers (chat lines, names, mail): damaged and random texts
// lay out in any rectangle without reading past their end, every line moves on, the lines
// follow one another and each gets a model.
TEST_F(FrTextLayoutTest, DamagedDisplayTextsLayOutInAnyRectangle) {
    const std::wstring samples[] = {
        L"one two\nthree four five six seven",
        L"\x3042\x3001\x300C\x3044\x300D\x3046\x3002 \x4E00\x4E01\x4E02\xFF08\xFF09\xAC00\xAC01",
        L"averyveryverylongwordwithoutanyblank (a) [b] \"c\" \t\n\n  x",
        L"\xD800\xDC00\xDFFF\xFFFF\xFFFE\x200B\x00A0 \x0001\x001F\x007F!?.,",
    };
    const float widths[] = {0.0f, 1.0f, 7.0f, 30.0f, 200.0f, 1e6f, -50.0f};
    const float heights[] = {0.0f, 14.0f, 100.0f, 1e7f, -5.0f};
    HvFuzz fuzz(0x1a70);
    const uint32_t n = fuzz.Iterations(600);
    for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        std::vector<uint8_t> bytes;
        for (wchar_t c : samples[i % 4]) {
            bytes.push_back(uint8_t(c));
            bytes.push_back(uint8_t(uint16_t(c) >> 8));
        }
        bytes = i % 5 == 4 ? fuzz.Blob(400) : fuzz.Mutate(bytes);
        std::vector<wchar_t> text;
        for (size_t k = 0; k + 1 < bytes.size(); k += 2) text.push_back(wchar_t(bytes[k] | bytes[k + 1] << 8));
        text.push_back(0);
        const uint32_t length = uint32_t(std::wcslen(text.data()));
        const uint32_t maxChars = fuzz.Below(3) == 0 ? fuzz.Below(length + 2) : 0xFFFFFFFFu;
        const FrameRect rect{5, 5, 5 + widths[fuzz.Below(7)], 5 + heights[fuzz.Below(5)]};
        const uint32_t flags = fuzz.Below(32);
        Array<FrTextLineRecord> lines;
        uint32_t consumed = 0;
        FrameRect bounds{};
        FramePoint continuation{float(fuzz.Below(40)), 0.0f};
        FrTextLayoutRecord rec{kFrameTextLayoutLines | kFrameTextLayoutConsumed | kFrameTextLayoutBounds, &bounds,
                               &consumed, &lines, &continuation};
        if (fuzz.Below(2)) rec.flags |= kFrameTextLayoutContinue;
        Array<HGrModel> models;
        FrTextLayout(FrameGetRecord(frame), text.data(), maxChars, rect, flags, -1, 0, 0, &rec, &models);
        ASSERT_LE(consumed, std::min(length, maxChars));
        ASSERT_LE(lines.Count(), 1000u);
        const wchar_t* at = text.data();
        uint32_t drawn = 0;
        for (const FrTextLineRecord& l : lines) {
            ASSERT_EQ(l.start, at);
            ASSERT_LE(l.visible, l.consumed);
            at += l.consumed;
            if (l.visible) ++drawn;
        }
        ASSERT_EQ(uint32_t(at - text.data()), consumed);
        EXPECT_LE(models.Count(), drawn);
        for (HGrModel m : models) GrModelClose(m);
    }
}

TEST_F(FrTextLayoutTest, StylesAboveTheDefinedOnesShareTheHighestFont) {
    for (uint32_t style = 0; style < 8; ++style) {
        const uint32_t size[2] = {12 + style, 12 + style};
        FrameFontDefine(0, 0, style, style == 2 ? 1 : 0, size, 0, nullptr, nullptr);
    }
    const uint32_t fonts = GrFontLiveCount();
    HGrFont a = HGrFont::None, b = HGrFont::None;
    float h = 0.0f;
    FrameFontGet(9, &a, &h, nullptr);
    EXPECT_FLOAT_EQ(h, 19.0f) << "style 9 is style 7";
    FrameFontGet(7, &b, nullptr, nullptr);
    EXPECT_EQ(GrFontLiveCount(), fonts + 1) << "one font for both";
    uint32_t extra = 0;
    FrameFontGet(2, nullptr, nullptr, &extra);
    EXPECT_EQ(extra, 1u);
    GrFontClose(a);
    GrFontClose(b);
    FrameLanguageSet(3, 0);
    EXPECT_EQ(GrFontLiveCount(), fonts) << "a new language closes every font";
    FrameLanguageSet(0, 0);
}

TEST_F(FrTextLayoutTest, LanguagesWithoutASetOfTheirOwnUseSetZero) {
    const uint32_t lines[2][5] = {{12, 12, 12, 14, 16}, {14, 14, 14, 16, 18}};
    for (uint32_t level = 0; level < 2; ++level)
        for (uint32_t style = 0; style < 5; ++style) {
            const uint32_t size[2] = {lines[level][style] + 2, lines[level][style]};
            FrameFontDefine(0, level, style, 0, size, 0, nullptr, nullptr);
        }
    FrameLanguageSet(3, 0);
    FrameUiSizeSet(1);
    FrameScreenSetSize(1024, 768);
    EXPECT_NEAR(FramePixelSize(), 12.0f / 14.0f, 1e-6f) << "UI scale 14/12";
    float h = 0.0f;
    FrameFontGet(4, nullptr, &h, nullptr);
    EXPECT_NEAR(h / FramePixelSize(), 18.0f, 1e-4f) << "style 4 of level 1: 18 pixels";
    FrameUiSizeSet(0);
    FrameLanguageSet(0, 0);
    FrameScreenSetSize(1024, 768);
}

} // namespace

} // namespace fr_fr_text_layout_test
