// The markup language of marked-up texts and the marked-up text control: tag and parameter
// parsing, the text state, the reports, breaks, indentation, floats, links and the control's
// messages; a seeded mutation run over sample texts.
#include "tests/support/HvFuzz.h"
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"

#include <string>
#include <vector>

namespace {

// One run the layout handed its text callback.
struct SeenRun {
    // The state and the pen are copies. The callback receives them by pointer, and the layout goes
    // on changing what they point at while it works through the text.
    CtlTextMlState state;
    FrameRect rect;
    FramePoint pen;
    std::wstring text;
};

struct Recorder {
    // Travels through the layout as its user pointer. The frame is carried along because measuring
    // a run needs one.
    FrameId frame = 0;
    std::vector<SeenRun> runs;
    std::vector<CtlTextMlImage> images;
};

// Records the run, then measures it as the control's measure pass does.
void RecordRun(void* user, const CtlTextMlRun& run) {
    auto* r = static_cast<Recorder*>(user);
    // The run is stored before it is measured, so the pen is where the run starts and not where it
    // ends. The text is built from pointer and length because a run is a piece of a longer string.
    r->runs.push_back(SeenRun{*run.state, run.rect, *run.pen, std::wstring(run.text, run.length)});
    // Measuring is not optional. The extent, the amount consumed and the pen go back to the layout
    // through this record, and without them it could not tell where the next run starts or whether
    // the paragraph needs another line.
    FrTextLayoutRecord rec{kFrameTextLayoutBounds | kFrameTextLayoutConsumed | kFrameTextLayoutContinue, run.extent,
                           run.placed, nullptr, run.pen};
    const FrameTextArgs args{run.rect,   0,   run.state->textStyle, run.state->effects, run.state->textColor,
                             run.length, &rec};
    FrameMeasureText(r->frame, run.text, &args);
}

// Images are only recorded. Nothing has to be returned to the layout, which takes the space from
// the tag's size.
void RecordImage(void* user, const CtlTextMlImage& image) {
    static_cast<Recorder*>(user)->images.push_back(image);
}

class CtlTextMlTest : public UiHarness {
protected:
    // The control tests depend on the shape of these texts: 4001 makes three runs, 4002 has one
    // link long enough to wrap in a narrow frame, and 4003 has two links whose ids differ.
    std::string StringSource() const override {
        return "language 0\n"
               "1 OK\n"
               "2 _Cancel\n"
               "3 Torvelin\n"
               "4001 Plain <b>bold</b> text\n"
               "4002 Go to <a=7>the old mill by the river</a> now\n"
               "4003 See <a=3>north</a> and <a=4>south</a>\n";
    }

    FrameId Host() {
        // Made on first use and then shared within a test, so that every layout is measured with
        // the same font.
        if (!host) host = CreateAt(&CtlTextMlProc, FrameRect{0, 0, 400, 300}, 0, 5);
        return host;
    }
    float H0() { return FrameGetFontHeight(Host()); }

    // Lays out a text without any materials, so an image index is always out of range here; tests
    // that place images fill in a pass themselves. With images false there is no image callback,
    // as in the link pass.
    Recorder Lay(const wchar_t* text, FrameRect rect = FrameRect{0, 0, 400, 300}, bool images = true) {
        Recorder r;
        r.frame = Host();
        CtlTextMlPass pass{};
        pass.frame = r.frame;
        pass.base = kCtlTextMlBaseState;
        pass.rect = rect;
        pass.baseFontHeight = H0();
        pass.text = text;
        pass.imageProc = images ? &RecordImage : nullptr;
        pass.textProc = &RecordRun;
        pass.user = &r;
        // The callbacks hold the address of the local recorder. They all run inside this call, so
        // it may be returned afterwards.
        last = CtlTextMl::Markup(pass);
        return r;
    }

    // The one run whose text is that.
    static const SeenRun* RunOf(const Recorder& r, const std::wstring& text) {
        for (const SeenRun& s : r.runs)
            if (s.text == text) return &s;
        return nullptr;
    }
    static size_t LinesWith(const std::wstring& whole) {
        size_t n = 0;
        for (const std::wstring& l : LogLines())
            if (l == whole) ++n;
        return n;
    }

    FrameId host = 0;
    FrameRect last{};
};

TEST_F(CtlTextMlTest, TagsChangeTheStateOfTheRunsAfterThem) {
    // Effects are bits: 1 is bold, and 0x180 is the two bits of underline and strike together. A
    // colour of 0 and a style of -1 are the base state's values, meaning that no tag has set one.
    struct Case {
        const wchar_t* text;
        const wchar_t* run;
        uint32_t effects;
        Color32 color;
        int32_t style;
    };
    // Six hex digits get full alpha, so #102030 becomes 0xFF102030, while the 0x form gives all
    // eight digits itself. Tag names and colour names ignore case, and a colour tag without a
    // value gives white.
    const Case cases[] = {
        {L"<b>x", L"x", 1, 0, -1},
        {L"<B>x", L"x", 1, 0, -1},
        {L"<b>y</b>x", L"x", 0, 0, -1},
        {L"<u><s>x", L"x", 0x180, 0, -1},
        {L"</b></c>x", L"x", 0, 0, -1},                      // close tags without an open one
        {L"<b><c=#102030>y</b>x", L"x", 0, 0xFF102030u, -1}, // bold closed, colour kept
        {L"<c>x", L"x", 0, 0xFFFFFFFFu, -1},
        {L"<c=@ItemRare>x", L"x", 0, 0xFFFFD24Fu, -1},
        {L"<c=@itemrare>x", L"x", 0, 0xFFFFD24Fu, -1},
        {L"<c=0xff00FF00>x", L"x", 0, 0xFF00FF00u, -1},
        {L"<font=3>x", L"x", 0, 0, 3},
        {L"<font=3>y<font>x", L"x", 0, 0, -1},
        {L"<font=3>y</font>x", L"x", 0, 0, -1},
        {L"<c=@NoSuchName>x", L"x", 0, 0, -1}, // reported, stack entry without a value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::wstring(c.text).c_str());
        Recorder r = Lay(c.text);
        const SeenRun* run = RunOf(r, c.run);
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(run->state.effects, c.effects);
        // An unknown name still opens a colour entry and ends in white, as a tag without a value
        // does. The 0 in this case's table row is not used.
        if (std::wstring(c.text) == L"<c=@NoSuchName>x")
            EXPECT_EQ(run->state.textColor, 0xFFFFFFFFu);
        else
            EXPECT_EQ(run->state.textColor, c.color);
        EXPECT_EQ(run->state.textStyle, c.style);
    }
}

TEST_F(CtlTextMlTest, LinkStateAndHoverColour) {
    struct Case {
        const wchar_t* text;
        uint32_t id;
        Color32 color, hover;
    };
    // A hover colour that is not given is the link colour plus 0x1E in each channel, stopping at
    // 0xFF: 0x10 becomes 0x2E, 0xE0 becomes 0xFE, and 0xF0 would pass the limit and becomes 0xFF.
    // The default pair is separate, only 0x14 apart. A link without a number has the id
    // 0xFFFFFFFF.
    const Case cases[] = {
        {L"<a=5>x", 5, 0xFF64BEEBu, 0xFF78D2FFu},
        {L"<a>x", 0xFFFFFFFFu, 0xFF64BEEBu, 0xFF78D2FFu},
        {L"<a=1 color=#102030>x", 1, 0xFF102030u, 0xFF2E3E4Eu},
        {L"<a=1 color=#F0F0E0>x", 1, 0xFFF0F0E0u, 0xFFFFFFFEu},
        {L"<a=1 color=#102030 hoverColor=#010203>x", 1, 0xFF102030u, 0xFF010203u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::wstring(c.text).c_str());
        Recorder r = Lay(c.text);
        const SeenRun* run = RunOf(r, L"x");
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(run->state.inLink, 1u);
        EXPECT_EQ(run->state.linkId, c.id);
        EXPECT_EQ(run->state.linkColor, c.color);
        EXPECT_EQ(run->state.linkHover, c.hover);
    }
    // The close tag ends the link for the runs after it, not just for the next one.
    Recorder r = Lay(L"<a=2>x</a>y");
    ASSERT_NE(RunOf(r, L"y"), nullptr);
    EXPECT_EQ(RunOf(r, L"y")->state.inLink, 0u);
}

TEST_F(CtlTextMlTest, QuoteShowsCharactersAsTheyAre) {
    // The number counts characters: three are shown untouched, exactly the tag, and parsing
    // resumes at "x". The quoted part is a run of its own.
    Recorder r = Lay(L"<quote=3><b>x");
    ASSERT_NE(RunOf(r, L"<b>"), nullptr);
    ASSERT_NE(RunOf(r, L"x"), nullptr);
    EXPECT_EQ(RunOf(r, L"x")->state.effects, 0u) << "the quoted tag did nothing";
    // Without a number the quote lasts to the end of the text, so everything after it is a single
    // run, tags included.
    r = Lay(L"<quote>a<b>c</b>");
    ASSERT_EQ(r.runs.size(), 1u);
    EXPECT_EQ(r.runs[0].text, L"a<b>c</b>");
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(CtlTextMlTest, BreaksMoveTheNextLineDown) {
    const float F = H0();
    struct Case {
        const wchar_t* text;
        float drop;
    };
    // The drops are in font heights: one for a plain break, one and a half, rounded to whole
    // pixels, for the wider one, and two for a paragraph.
    const Case cases[] = {
        {L"a<br>b", F},
        {L"a<BR>b", F},
        {L"a<brx>b", FrameSnapToPixel(1.5f * F)},
        {L"a<p>b", 2 * F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::wstring(c.text).c_str());
        Recorder r = Lay(c.text);
        ASSERT_EQ(r.runs.size(), 2u);
        // y grows upwards and the frame is 300 high, so the top of a line is the rectangle's y2
        // plus the pen's y. The first line is at 300, and the drop is taken from there.
        EXPECT_FLOAT_EQ(r.runs[1].rect.y2 + r.runs[1].pen.y, 300.0f - c.drop);
        EXPECT_FLOAT_EQ(r.runs[1].pen.x, 0.0f);
    }
    EXPECT_TRUE(LogLines().empty()) << "no break tag is followed by a parameter";
}

TEST_F(CtlTextMlTest, ReportsAreWholeLinesCutAfterTheTagEnd) {
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> lines;
    };
    // A context starts where the parser stood and ends with the tag's closing bracket, so the "x"
    // after a tag never appears in it. Known tags match by their beginning: <bold> is read as "b"
    // with the bad parameter "old". The row with percent signs checks that user text is never
    // taken for a format string.
    const Case cases[] = {
        {L"<bold>x", {L"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"old>"}},
        {L"<zz q>x", {L"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<zz q>"}},
        {L"<zz%s%n%d>x", {L"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<zz%s%n%d>"}},
        {L"<a=1 =2>x",
         {L"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full Context: \"=1 =2>",
          L"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"2>"}},
        {L"<c=1,000>x",
         {L"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside of text for an "
          L"unsigned integer. If this is because of a numerical substitution being made during text decoding, please "
          L"use \"[nosep]\" to remove these digit serperators. Context: \"1,000>",
          L"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \",000>"}},
        {L"<c=#12345g>x",
         {L"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that should be a set "
          L"of six hex digits. Both upper and lower case letters are accepted. Example of a correct number: "
          L"\"#32F00d\". Context: \"#12345g>",
          L"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"=#12345g>"}},
        {L"<a=1 color=@Nope>x",
         {L"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"color=@Nope>"}},
        {L"<img=0 halign=middle size=(3,3)>",
         {L"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"halign=middle "
          L"size=(3,3)>",
          L"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is 0, but only 0 image filenames have "
          L"been specified (max image index = 0). Context: \"<img=0 halign=middle size=(3,3)>"}},
        {L"<img fileId=9 size=32,32)>",
         {L"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. Example: "
          L"\"(200, 100)\" Context: \"32,32)>",
          L"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"size=32,32)>",
          L"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID 9 does not exist in this "
          L"client's archive. Context: \"<img fileId=9 size=32,32)>"}},
        {L"<img size=( 1 ,2,3)>",
         {L"CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but the coordinate's end was "
          L"not found after 2 dimensions were parsed out. Context: \"( 1 ,2,3)>",
          L"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"size=( 1 ,2,3)>",
          // The rest of the value after the first blank is read as parameters again.
          L"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"1 ,2,3)>",
          L"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \",2,3)>",
          L"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be specified. "
          L"Examples: \"img=3\" or \"img fileId=1337\". Context: \"<img size=( 1 ,2,3)>"}},
        {L"<img size=(1>",
         {L"CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but only 1 dimension(s) could "
          L"be parsed out. Context: \"(1>",
          L"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"size=(1>",
          L"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be specified. "
          L"Examples: \"img=3\" or \"img fileId=1337\". Context: \"<img size=(1>"}},
        {L"<img size=(1 2)>",
         {L"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but could not be "
          L"found. Context: \"2)>",
          L"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"size=(1 2)>",
          L"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"2)>",
          L"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be specified. "
          L"Examples: \"img=3\" or \"img fileId=1337\". Context: \"<img size=(1 2)>"}},
        {L"<img fileId=0 img=1>",
         {L"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"img=1>",
          L"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID 0 does not exist in this "
          L"client's archive. Context: \"<img fileId=0 img=1>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::wstring(c.text).c_str());
        // The log collects over the whole test, so each case has to start with an empty one.
        HvLogLines::Lines().clear();
        Lay(c.text);
        // Whole vectors are compared, so the number of reports and their order count as much as
        // the wording.
        EXPECT_EQ(LogLines(), c.lines);
    }
}

TEST_F(CtlTextMlTest, ImageTagChecksAndPlacement) {
    struct Case {
        const wchar_t* text;
        const wchar_t* report; // the start of the one report, or null
        size_t images;
    };
    // An error drops the image, while a warning reports and still places it. That is why the last
    // two cases expect both a report and one image.
    const Case cases[] = {
        {L"<img=0 size=(8,8)>", nullptr, 1},
        {L"<img=0 size=(8,0)>", L"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions", 0},
        {L"<img=0>", L"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified", 0},
        {L"<img=0 size=(8,8) viewSize=(4,4)>",
         L"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to "
         L"specify a view size without",
         1},
        {L"<img=0 fileId=3 size=(8,8)>", L"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both",
         1},
    };
    // An invented handle is enough, since it is only handed on to the image callback and nothing
    // is drawn with it.
    HGrMaterial fake = static_cast<HGrMaterial>(0x1234);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::wstring(c.text).c_str());
        HvLogLines::Lines().clear();
        Recorder r;
        r.frame = Host();
        // One material is passed, so index 0 is valid here, unlike in Lay. The initialiser follows
        // the order of the members, and a member added in the middle would shift the values after
        // it.
        CtlTextMlPass pass{
            Host(), kCtlTextMlBaseState, FrameRect{0, 0, 400, 300}, H0(), c.text, &fake, 1, &RecordImage, &RecordRun,
            &r};
        CtlTextMl::Markup(pass);
        EXPECT_EQ(r.images.size(), c.images);
        if (c.report) {
            ASSERT_EQ(LogLines().size(), 1u);
            // Searching backwards from position 0 finds the text only at the very start, so this
            // is a test for a prefix.
            EXPECT_EQ(LogLines()[0].rfind(c.report, 0), 0u) << std::string(LogLines()[0].begin(), LogLines()[0].end());
        } else {
            EXPECT_TRUE(LogLines().empty());
        }
        if (c.images) {
            EXPECT_EQ(r.images[0].material, fake);
            EXPECT_FLOAT_EQ(r.images[0].position.x, 0.0f) << "left by default";
            // The image hangs from the top edge. Its position is the lower corner, hence 300 less
            // the height of 8.
            EXPECT_FLOAT_EQ(r.images[0].position.y, 300.0f - 8.0f);
        }
    }
    // Alignments.
    struct Align {
        const wchar_t* text;
        float x;
    };
    // An image 20 wide in a frame of 400 stands at 400 - 20 = 380 on the right and at half of
    // that, 190, in the centre. The capitals show that the names ignore case.
    const Align aligns[] = {{L"<img=0 size=(20,10) halign=right>", 380},
                            {L"<img=0 size=(20,10) halign=CENTER>", 190},
                            {L"<img=0 size=(20,10) halign=left>", 0}};
    for (const Align& a : aligns) {
        Recorder r;
        r.frame = Host();
        CtlTextMlPass pass{
            Host(), kCtlTextMlBaseState, FrameRect{0, 0, 400, 300}, H0(), a.text, &fake, 1, &RecordImage, &RecordRun,
            &r};
        CtlTextMl::Markup(pass);
        ASSERT_EQ(r.images.size(), 1u);
        EXPECT_FLOAT_EQ(r.images[0].position.x, a.x);
    }
    // Without an image callback (the link pass) image tags are skipped without reports.
    HvLogLines::Lines().clear();
    // Index 9 would be an error in a pass that places images. The link pass goes over the same
    // text again, and reporting there would log everything twice.
    Lay(L"<img=9>x", FrameRect{0, 0, 400, 300}, false);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(CtlTextMlTest, FloatNarrowsTheLinesBesideItAndTextFlowGivesTheWidthBack) {
    const float F = H0();
    const std::wstring para(600, L'w');
    // Enough words for more lines than fit beside the image, so that the paragraph has to be split
    // into at least two runs.
    std::wstring words;
    for (int i = 0; i < 120; ++i) words += L"word ";
    HGrMaterial fake = static_cast<HGrMaterial>(0x1234);
    for (int flow = 0; flow < 2; ++flow) {
        SCOPED_TRACE(flow);
        // Room for about three lines, each with 2 to spare. The tag below gets the whole number
        // only, so the image may be slightly lower than h.
        const float h = 3 * (F + 2);
        const std::wstring text =
            L"<img=0 size=(100," + std::to_wstring(int(h)) + L")" + (flow ? L"" : L" textFlow=0") + L">" + words;
        Recorder r;
        r.frame = Host();
        CtlTextMlPass pass{
            Host(), kCtlTextMlBaseState, FrameRect{0, 0, 400, 600}, F, text.c_str(), &fake, 1, &RecordImage, &RecordRun,
            &r};
        CtlTextMl::Markup(pass);
        ASSERT_EQ(r.images.size(), 1u);
        ASSERT_GE(r.runs.size(), 2u) << "the paragraph is laid out beside and then below the image";
        // The left edge of the first run is the image's width, 100.
        EXPECT_FLOAT_EQ(r.runs[0].rect.x1, 100.0f) << "the first lines are narrowed";
        EXPECT_GE(r.runs[0].rect.y1, 600.0f - h - (F + 2)) << "only as many lines as stand beside the image";
        // By default the text below the image returns to the frame's edge. With textFlow=0 it
        // stays at 100, as a column beside the image.
        EXPECT_FLOAT_EQ(r.runs[1].rect.x1, flow ? 0.0f : 100.0f);
    }
}

TEST_F(CtlTextMlTest, IndentationMovesTheLeftEdgeByThreeFontHeights) {
    const float F = H0();
    Recorder r = Lay(L"a<indent>b<indent>c</indent>d</indent>e");
    ASSERT_EQ(r.runs.size(), 5u);
    // The levels add up and each close tag takes one back: 0, 3F, 6F, 3F, 0 for the five letters.
    const float expected[5] = {0, 3 * F, 6 * F, 3 * F, 0};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(r.runs[i].rect.x1, expected[i]) << i;
    r = Lay(L"<li>x</li>y");
    ASSERT_EQ(r.runs.size(), 2u);
    EXPECT_FLOAT_EQ(r.runs[0].rect.x1, 3 * F);
    // The item does not stay on the first line, although nothing stands before it, so its top is
    // below 300.
    EXPECT_LT(r.runs[0].rect.y2 + r.runs[0].pen.y, 300.0f) << "a list item starts a line";
    // Closing the item also takes back its indentation.
    EXPECT_FLOAT_EQ(r.runs[1].rect.x1, 0.0f);
}

TEST_F(CtlTextMlTest, AFontSizeChangeMidLineStartsANewLine) {
    // A base height other than the style's makes "<font=0>" a change of font height.
    const float base = H0() + 6;
    Recorder r;
    r.frame = Host();
    CtlTextMlPass pass{Host(),
                       kCtlTextMlBaseState,
                       FrameRect{0, 0, 400, 300},
                       base,
                       L"abc<font=0>def<font=0>ghi",
                       nullptr,
                       0,
                       nullptr,
                       &RecordRun,
                       &r};
    CtlTextMl::Markup(pass);
    ASSERT_EQ(r.runs.size(), 3u);
    EXPECT_FLOAT_EQ(r.runs[1].pen.x, 0.0f) << "a new line";
    // The new line is lower by the height of the line it leaves, the base height, and not by that
    // of the font that follows.
    EXPECT_FLOAT_EQ(r.runs[1].rect.y2 + r.runs[1].pen.y, 300.0f - base);
    EXPECT_GT(r.runs[2].pen.x, 0.0f) << "the same height again: the line goes on";
}

TEST_F(CtlTextMlTest, ATextTooTallForTheFrameIsCutAfterTheLastRunThatFits) {
    std::wstring text;
    for (int i = 0; i < 200; ++i) text += L"line<br>";
    // Only 60 of height for 200 lines, so the layout has to stop early by itself.
    Recorder r = Lay(text.c_str(), FrameRect{0, 0, 400, 60});
    EXPECT_LT(r.runs.size(), 20u);
    // The frame's bottom is 0. The last line may hang over it by one font height and a few pixels,
    // but no further.
    EXPECT_GE(last.y1, -H0() - 4) << "nothing far below the frame";
}

TEST_F(CtlTextMlTest, EveryParseStartsWithAnEmptyStack) {
    // Four tags are left open on purpose. If any of them survived into the next call, the state or
    // the left edge of "x" would differ.
    Lay(L"<b><c=#FF0000><a=3><indent>open at the end");
    Recorder r = Lay(L"x");
    ASSERT_EQ(r.runs.size(), 1u);
    // Comparing bytes covers every member of the state, including ones added later.
    EXPECT_EQ(std::memcmp(&r.runs[0].state, &kCtlTextMlBaseState, sizeof(CtlTextMlState)), 0);
    EXPECT_FLOAT_EQ(r.runs[0].rect.x1, 0.0f);
}

TEST_F(CtlTextMlTest, MutatedTextsNeitherCrashNorAssert) {
    const char* samples[] = {
        "Plain <b>bold</b> <c=#32F00d>green</c> <c=@Label>label</c> <font=$BODY>body</font>",
        "<a=7 color=#102030 hoverColor=0xFF00FF00>link</a><br><brx><p><quote=4><b>x",
        "<img=0 size=(32, 32) artSize=(64,64) viewPos=(0,0) viewSize=(32,32) halign=right textFlow=0>text",
        "<img fileId=1337 size=(16,16) consumeV=1><li size=(8,8)>item</li><indent>in</indent><u><s>us</s></u>",
    };
    HGrMaterial fake = static_cast<HGrMaterial>(0x1234);
    // The seed is fixed, so a run makes the same mutations each time and a failure can be
    // repeated.
    HvFuzz fuzz(0x7e47);
    for (uint32_t i = 0; i < fuzz.Iterations(400); ++i) {
        const std::string s = samples[i % 4];
        std::vector<uint8_t> bytes = fuzz.Mutate(std::vector<uint8_t>(s.begin(), s.end()));
        std::wstring text;
        // Mutation may produce a zero byte, which would end the text early and hide the rest from
        // the parser, so it becomes a blank.
        for (uint8_t b : bytes) text += wchar_t(b ? b : ' ');
        // Names the iteration in the output, so that a failure can be traced to its mutated text.
        SCOPED_TRACE(fuzz.Describe(i));
        Recorder r;
        r.frame = Host();
        CtlTextMlPass pass{Host(), kCtlTextMlBaseState, FrameRect{0, 0, 300, 200},
                           H0(),   text.c_str(),        &fake,
                           1,      &RecordImage,        &RecordRun,
                           &r};
        CtlTextMl::Markup(pass);
        // The same text goes through again as the link pass sees it, with no image callback. There
        // are no expectations in the loop: the test passes if both calls return.
        pass.imageProc = nullptr;
        CtlTextMl::Markup(pass);
    }
}

// --- The control ---------------------------------------------------------------------------------

TEST_F(CtlTextMlTest, WithoutTextTheControlMeasuresNothing) {
    FrameId f = Host();
    // Starting from 7 shows that the zeros were written by the control and not left over.
    FrameSize size{7, 7};
    FrameSizeQuery q{400, 300, &size};
    FrameMsgSend(f, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    EXPECT_EQ(size.w, 0.0f);
    EXPECT_EQ(size.h, 0.0f);
    Array<wchar_t> out;
    CtlTextMlGetText(f, &out);
    // Even an empty text has its terminator, so the array must hold one character before the first
    // is read.
    ASSERT_GE(out.Count(), 1u);
    EXPECT_EQ(out[0], 0);
}

TEST_F(CtlTextMlTest, DecodesDrawsAndReportsTheTextReady) {
    const std::wstring coded = TextEncode(4001);
    FrameId f = CreateAt(&CtlTextMlProc, FrameRect{0, 0, 400, 100}, 0, 5);
    CtlTextMlSetText(f, coded.c_str());
    PumpTexts();
    Array<wchar_t> out;
    CtlTextMlGetText(f, &out);
    // The decoded text keeps its tags, which are interpreted only in layout. The source call gives
    // back the coded form as it was set, so both stay available.
    EXPECT_EQ(std::wstring(out.Data()), L"Plain <b>bold</b> text");
    CtlTextMlGetSource(f, &out);
    EXPECT_EQ(std::wstring(out.Data()), coded);
    EXPECT_EQ(NoticesOf(9, f).size(), 1u);
    // The runs are split at the tags: "Plain ", "bold" and " text".
    EXPECT_GE(Models(f, 6).size(), 3u) << "three runs drawn";
    FrameSize size{0, 0};
    FrameSizeQuery q{400, 300, &size};
    FrameMsgSend(f, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    EXPECT_GT(size.w, 0.0f);
    EXPECT_GT(size.h, 0.0f);
}

TEST_F(CtlTextMlTest, TheCreationArgumentPointsAtTheTextPointer) {
    const std::wstring coded = TextEncode(4001);
    const wchar_t* word = coded.c_str();
    // One level more than for the text button: the argument is the address of a variable that
    // holds the text pointer, so the variable must exist during creation.
    FrameId f = CreateAt(&CtlTextMlProc, FrameRect{0, 0, 400, 100}, 0, 5, reinterpret_cast<intptr_t>(&word));
    PumpTexts();
    Array<wchar_t> out;
    CtlTextMlGetText(f, &out);
    EXPECT_EQ(std::wstring(out.Data()), L"Plain <b>bold</b> text");
}

TEST_F(CtlTextMlTest, AWrappedLinkBecomesTwoLinkFramesWithOneId) {
    const std::wstring coded = TextEncode(4002);
    // At 150 wide the link cannot stay on one line, and each line needs a link frame of its own.
    FrameId f = CreateAt(&CtlTextMlProc, FrameRect{0, 0, 150, 200}, 0, 5);
    CtlTextMlSetText(f, coded.c_str());
    PumpTexts();
    // The link frames are placed by the layout, so the pass has to run before the children are
    // walked.
    FrameLayoutPass();
    std::vector<FrameId> links;
    for (FrameId c = FrameGetFirstChild(f); c; c = FrameGetNextChild(c))
        if (FrameGetChildId(c) == 2) links.push_back(c);
    ASSERT_GE(links.size(), 2u);
    for (FrameId c : links) EXPECT_EQ(FrameGetUserValue(c), 7);
    wchar_t buffer[128] = {};
    CtlTextMlGetLinkText(f, 7, 128, buffer);
    std::wstring joined(buffer);
    // The break falls at a blank, and the test leaves open whether the joined text keeps it.
    // Blanks are therefore removed before comparing.
    std::wstring noBlanks;
    for (wchar_t c : joined)
        if (c != L' ') noBlanks += c;
    EXPECT_EQ(noBlanks, L"theoldmillbytheriver");
    // A click on a piece reports the link to the parent.
    ClearNotices();
    // The second piece is clicked, as it shows that a continuation reports the same link id as the
    // first.
    ClickOn(links[1]);
    const auto seen = NoticesOf(7, f);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].wparam, 7);
}

TEST_F(CtlTextMlTest, UnderTheLinkListStyleLinksAreNotShownAndTheParentGetsTheList) {
    const std::wstring coded = TextEncode(4003);
    FrameId f = CreateAt(&CtlTextMlProc, FrameRect{0, 0, 400, 100}, kCtlTextMlStyleLinkList, 5);
    CtlTextMlSetText(f, coded.c_str());
    PumpTexts();
    // Notice 6 brings the list in wparam and the number of links in lparam.
    const auto lists = NoticesOf(6, f);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].lparam, 2);
    FrameLayoutPass();
    // Under this style the links are for the parent to present, so no child with the link frames'
    // id may exist even after a layout pass.
    for (FrameId c = FrameGetFirstChild(f); c; c = FrameGetNextChild(c)) EXPECT_NE(FrameGetChildId(c), 2u);
}

TEST_F(CtlTextMlTest, TheLinkListCarriesIdsAndTexts) {
    const std::wstring coded = TextEncode(4003);
    FrameId f = CreateAt(&CtlTextMlProc, FrameRect{0, 0, 400, 100}, kCtlTextMlStyleLinkList, 5);
    CtlTextMlSetText(f, coded.c_str());
    // Read the list while the notification is raised: the entries belong to the control.
    PumpTexts();
    // The list stays in the control until the next text.
    const auto lists = NoticesOf(6, f);
    ASSERT_EQ(lists.size(), 1u);
    // The notice holds only a pointer to the control's own entries. They can be read this late
    // because the frame still exists and has been given no other text.
    const auto* entries = reinterpret_cast<const CtlTextMlLink*>(lists[0].wparam);
    ASSERT_NE(entries, nullptr);
    // The entries are in the order of the text, and each text is that between the tags, without
    // markup.
    EXPECT_EQ(entries[0].linkId, 3u);
    EXPECT_EQ(std::wstring(entries[0].text), L"north");
    EXPECT_EQ(entries[1].linkId, 4u);
    EXPECT_EQ(std::wstring(entries[1].text), L"south");
}

TEST_F(CtlTextMlTest, SubstitutionLetsTheParentChangeTheText) {
    const std::wstring coded = TextEncode(4001);
    FrameId f = CreateAt(&CtlTextMlProc, FrameRect{0, 0, 400, 100}, 0, 5);
    // Sent before the text is set, so that the first decoding already asks the parent with notice
    // 8.
    CtlSend78(f, 1);
    CtlTextMlSetText(f, coded.c_str());
    PumpTexts();
    const auto asks = NoticesOf(8, f);
    ASSERT_EQ(asks.size(), 1u);
    // The parent here changes nothing, and the text must still become ready exactly once.
    EXPECT_EQ(NoticesOf(9, f).size(), 1u);
    CtlCmd70(f);
    PumpTexts();
    // The count is a total: one ask from the first decoding and one from message 70, which makes
    // the control go through its text again.
    EXPECT_EQ(NoticesOf(8, f).size(), 2u) << "asked again";
}

} // namespace
