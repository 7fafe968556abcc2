// Tooltips: the tooltip window's background, highlight, margins and close button; the text and
// object content procedures: wrapping widths by style, an empty text, and an object source
// refreshed by the broadcasts it names or by messages to the tooltip frame itself.
#include "tests/Ui/UiArtHarness.h"

#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/UiTip.h"

// Own namespace: this file shares a compile unit with its neighbours.
namespace ui_ui_tip_test {

namespace {

class UiTipTest : public UiArtHarness {
public:
    std::string StringSource() const override { return "language 0\n1 OK\n6510 %str1%\n"; }
    // String 6510 consists of its parameter alone, so the encoded text reads as exactly the words
    // passed in.
    static std::wstring Literal(const std::wstring& text) { return TextEncodeParams(6510, 7u, text.c_str(), 0u); }
};

TEST_F(UiTipTest, WindowBackgroundHighlightAndCloseButton) {
    FrameId tip = CreateAt(&UiTipTextProc, FrameRect{100, 100, 300, 200}, 0, 1,
                           reinterpret_cast<intptr_t>(L""));
    Draw();
    ASSERT_EQ(ModelsOf(tip, kUiTipBackground).size(), 1u);
    // Layer 0 stays empty until a highlight colour is sent.
    EXPECT_TRUE(Models(tip, 0).empty());
    FrameMargins m = FrameGetMargins(tip);
    EXPECT_EQ(m.left, 7.0f);
    EXPECT_EQ(m.bottom, 9.0f);
    EXPECT_EQ(m.top, 9.0f);
    const Color32 colour = 0xC0204060u;
    // The colour is passed by address, not by value.
    FrameSend(tip, kUiMsgHighlight, reinterpret_cast<intptr_t>(&colour), 0);
    Draw();
    EXPECT_EQ(ModelsOf(tip, kUiTipBackgroundHighlight).size(), 1u);
    EXPECT_EQ(Models(tip, 0).size(), 1u);
    // Entry flag 0x01: the close button, its margin and hit code.
    FrameProcSetFlags(tip, &UiCtlTipProc, kUiTipCloseButton, 0);
    // The larger top margin, 20 instead of 9, is checked after a fresh layout.
    FrameInvalidateLayout(tip);
    Draw();
    m = FrameGetMargins(tip);
    EXPECT_EQ(m.top, 20.0f);
    EXPECT_EQ(Models(tip, 2).size(), 1u);
    const FrameRect r = FrameGetFrameRect(tip);
    // y2 is the top edge, so this point lies 12 in from the top right corner, on the button. Only
    // 2 from the right edge, the next one misses it.
    EXPECT_EQ(FrameHitTest(tip, FramePoint{r.x2 - 12, r.y2 - 12}), uint32_t{kFrameHitClose});
    EXPECT_NE(FrameHitTest(tip, FramePoint{r.x2 - 2, r.y2 - 12}), uint32_t{kFrameHitClose});
}

TEST_F(UiTipTest, TextWrapsAtTheStylesWidth) {
    std::wstring words;
    // 120 words make 600 characters, enough to fill a line even at the widest limit.
    for (int i = 0; i < 120; ++i) words += L"word ";
    const std::wstring text = Literal(words);
    struct Case {
        uint32_t style;
        // With both flags set the narrow limit wins.
        float limit;
    } cases[] = {{0, 400}, {kUiTipNarrow, 200}, {kUiTipWide, 600}, {kUiTipNarrow | kUiTipWide, 200}};
    for (const Case& c : cases) {
        EXPECT_EQ(UiTipWidthLimit(c.style), c.limit);
        FrameId tip = Create(&UiTipTextProc, c.style, 1, reinterpret_cast<intptr_t>(text.c_str()));
        PumpTexts();
        const FrameSize s = FrameCalcSize(tip, FrameSize{1000, 1000});
        // The 14 allows for side margins of 7 each, the rest for float rounding. With the next
        // check a limit of 400 accepts widths above 340 and up to 414.01; lines break between
        // words, so they may fall short of the limit.
        EXPECT_LE(s.w, c.limit + 14.01f) << c.style;
        EXPECT_GT(s.w, c.limit - 60.0f) << c.style;
        // Never wider than what is available.
        const FrameSize narrow = FrameCalcSize(tip, FrameSize{150, 1000});
        EXPECT_LE(narrow.w, 150.0f + 14.01f) << c.style;
        FrameDestroy(tip);
    }
    FrameId empty = Create(&UiTipTextProc, 0, 1, reinterpret_cast<intptr_t>(L""));
    PumpTexts();
    const FrameSize s = FrameCalcSize(empty, FrameSize{1000, 1000});
    EXPECT_LE(s.w, 14.01f);
}

// A source that counts its calls and names the codes it was given.
struct SourceLog {
    std::vector<uint32_t> codes;
    uint32_t texts = 0, messages = 0, destroyed = 0;
    uint32_t refreshOn = 0;
};
// Kept outside the source, so the counts can still be read after the tooltip has destroyed it.
SourceLog& Log() {
    static SourceLog log;
    return log;
}
class CountingSource final : public IUiTipSource {
public:
    // Bit 0 of the flags asks for the memory to be freed as well; the call is counted either way.
    void Destroy(uint32_t flags) override {
        ++Log().destroyed;
        if (flags & 1) delete this;
    }
    const wchar_t* GetText() override {
        ++Log().texts;
        return L"";
    }
    // Returning 1 makes the tooltip fetch the text again, 0 leaves it as it is.
    uint32_t OnMessage(uint32_t code, intptr_t, intptr_t) override {
        ++Log().messages;
        return code == Log().refreshOn ? 1 : 0;
    }
    void GetCodes(Array<uint32_t>* codes) override {
        for (uint32_t c : Log().codes) codes->Add(c);
    }
};
// The creation parameter of an object tooltip: the factory comes first, and the words after it are
// the source's own data.
struct Block {
    UiTipSourceFactory factory;
    uint32_t word1, word2;
};
// Receives the address of the whole block, so it can read the words behind the factory pointer.
IUiTipSource* MakeSource(const void* block) {
    EXPECT_EQ(static_cast<const Block*>(block)->word2, 77u) << "the factory sees its block";
    return new CountingSource();
}

TEST_F(UiTipTest, ObjectSourceIsRefreshedByItsCodesOrDirectMessages) {
    const uint32_t kChanged = kUiMsgBase + 0x7001;
    for (bool withCodes : {false, true}) {
        Log() = SourceLog{};
        // Must be filled before the tooltip is created, since the source names its codes from this
        // list.
        if (withCodes) Log().codes = {kChanged};
        Log().refreshOn = kChanged;
        const Block block{&MakeSource, 0, 77};
        FrameId tip = Create(&UiTipObjectProc, 0, 1, reinterpret_cast<intptr_t>(&block));
        // Creation itself fetches the text once.
        EXPECT_EQ(Log().texts, 1u);
        Broadcast(kChanged, nullptr);
        EXPECT_EQ(Log().texts, withCodes ? 2u : 1u) << "a broadcast reaches only a subscribed tooltip";
        const uint32_t before = Log().texts;
        FrameSend(tip, kChanged, 0, 0);
        EXPECT_EQ(Log().texts, before + 1) << "messages to the tooltip itself always reach the source";
        FrameSend(tip, kChanged + 1, 0, 0);
        EXPECT_EQ(Log().texts, before + 1) << "a message the source ignores changes nothing";
        FrameDestroy(tip);
        // Exactly one Destroy per tooltip: the frame owns the source it had made.
        EXPECT_EQ(Log().destroyed, 1u);
    }
}

} // namespace

} // namespace ui_ui_tip_test
