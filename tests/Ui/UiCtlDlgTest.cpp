// The dialog decoration: margins and hit codes by entry flags, the art it adds (plain or
// caption style, body by resize corners and highlight, the close button's cell), the caption
// text cut to its buffer, the close key following flag preference 69, the move broadcast, and
// missing art drawn without stopping.
#include "tests/Ui/UiArtHarness.h"

#include "Core/PrApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/UiMsg.h"

namespace {

class UiCtlDlgTest : public UiArtHarness {
public:
    std::string StringSource() const override { return "language 0\n1 OK\n6510 %str1%\n"; }
    static std::wstring Literal(const std::wstring& text) { return TextEncodeParams(6510, 7u, text.c_str(), 0u); }
    void TearDown() override {
        PrSetFlag(kUiPrefNoCloseKey, 0);
        UiArtHarness::TearDown();
    }
    // A decorated dialog: a plain frame with the decoration pushed with the flags.
    FrameId Dialog(uint32_t flags, FrameRect r = FrameRect{200, 200, 500, 400}) {
        FrameId f = CreateAt(&FrameDefaultProcForTest, r, 0, 1);
        FramePushProc(f, &UiCtlDlgProc, flags);
        FrameLayoutPass();
        return f;
    }
    static intptr_t FrameDefaultProcForTest(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
        return FrameDefaultProc(msg, wp, lp);
    }
    // The frame rectangle in the frame's client coordinates.
    static FrameRect FrameInClient(FrameId f) {
        const FrameRect fr = FrameGetFrameRect(f), cr = FrameGetClientRect(f);
        return FrameRect{fr.x1 - cr.x1, fr.y1 - cr.y1, fr.x2 - cr.x1, fr.y2 - cr.y1};
    }
};

TEST_F(UiCtlDlgTest, MarginsFollowTheEntryFlags) {
    struct Case {
        uint32_t flags;
        FrameMargins want;
    } cases[] = {
        {0, {14, 16, 14, 10}},
        {0x01, {14, 16, 14, 16}},         // close button: y2 inset 16
        {0x08, {14, 16, 14, 30}},         // a resize corner makes it caption style: 20 more
        {0x10, {14, 16, 14, 30}},
        {0x41, {14, 16, 14, 30}},         // caption style keeps its 20 even with the button
        {0x20, {9, 10, 9, 3}},
        {0x28, {9, 10, 9, 23}},
    };
    for (const Case& c : cases) {
        FrameId f = Dialog(c.flags);
        const FrameMargins m = FrameGetMargins(f);
        EXPECT_EQ(m.left, c.want.left) << c.flags;
        EXPECT_EQ(m.bottom, c.want.bottom) << c.flags;
        EXPECT_EQ(m.right, c.want.right) << c.flags;
        EXPECT_EQ(m.top, c.want.top) << c.flags;
        FrameDestroy(f);
    }
}

TEST_F(UiCtlDlgTest, HitCodesOfCornersCloseButtonAndCaption) {
    struct Case {
        uint32_t flags;
        float dx, dy; // from the frame rectangle's corner: positive from x1/y1, negative from x2/y2
        uint32_t want;
    } cases[] = {
        {0x01, -10 - 8, 2 - 8, kFrameHitClose},   // inside the 16 x 16 square at (x2 - 10, y2 + 2)
        {0x01, -10 - 1, 2 - 15.5f, kFrameHitClose},
        {0x41, -8 - 8, -2 - 8, kFrameHitClose},   // caption style: (x2 - 8, y2 - 2)
        {0x41, -30, -5, kFrameHitCaption},
        {0x40, -16, -10, kFrameHitCaption},       // no button: the caption there
        {0x08, -5, 5, kFrameHitRight},            // the corner at the lower right
        {0x10, -5, 5, kFrameHitBottom},
        {0x18, -27, 23, kFrameHitBottomRight},
    };
    for (const Case& c : cases) {
        FrameId f = Dialog(c.flags);
        const FrameRect r = FrameGetFrameRect(f);
        const FramePoint p{c.dx >= 0 ? r.x1 + c.dx : r.x2 + c.dx, c.dy >= 0 ? r.y1 + c.dy : r.y2 + c.dy};
        EXPECT_EQ(FrameHitTest(f, p), c.want) << "flags " << c.flags << " at " << c.dx << ", " << c.dy;
        FrameDestroy(f);
    }
    // Outside the square the close button answers nothing of its own.
    FrameId f = Dialog(0x01);
    const FrameRect r = FrameGetFrameRect(f);
    EXPECT_NE(FrameHitTest(f, FramePoint{r.x2 - 10 + 1, r.y2 + 2 - 8}), uint32_t{kFrameHitClose});
    EXPECT_NE(FrameHitTest(f, FramePoint{r.x2 - 10 - 8, r.y2 + 2 - 17}), uint32_t{kFrameHitClose});
}

TEST_F(UiCtlDlgTest, PlainAndCaptionStyleArtOverTheOuterRectangle) {
    struct Case {
        uint32_t flags;
        uint32_t body;
        bool strip;
    } cases[] = {
        {0x00, kUiDlgBackground, false},
        {0x40, kUiDlgBody, true},
        {0x08, kUiDlgBodyResizeA, true},
        {0x10, kUiDlgBodyResizeB, true},
        {0x18, kUiDlgBodyResizeBoth, true},
    };
    for (const Case& c : cases) {
        FrameId f = Dialog(c.flags);
        Draw();
        const FrameRect fr = FrameInClient(f);
        const FrameRect outer{fr.x1 - 3, fr.y1 - 5, fr.x2 + 3, fr.y2 + 12};
        const auto body = ModelsOf(f, c.body);
        ASSERT_EQ(body.size(), 1u) << c.flags;
        EXPECT_EQ(body[0].layer, 1u);
        const FrameRect want = c.strip ? FrameRect{outer.x1, outer.y1, outer.x2, outer.y2 - 32} : outer;
        EXPECT_TRUE(NearRect(body[0].model.rect, want)) << c.flags << ": " << RectText(body[0].model.rect);
        const auto strip = ModelsOf(f, kUiDlgCaptionStrip);
        EXPECT_EQ(strip.size(), c.strip ? 1u : 0u) << c.flags;
        if (c.strip && !strip.empty()) {
            EXPECT_TRUE(NearRect(strip[0].model.rect, FrameRect{outer.x1, outer.y2 - 32, outer.x2, outer.y2}));
        }
        EXPECT_TRUE(Models(f, 2).empty()) << "no close button without 0x01";
        FrameDestroy(f);
    }
}

TEST_F(UiCtlDlgTest, TranslucentBackgroundIsTinted) {
    FrameId f = Dialog(0x80);
    Draw();
    const auto bg = ModelsOf(f, kUiDlgBackground);
    ASSERT_EQ(bg.size(), 1u);
    EXPECT_EQ(bg[0].model.color, 0x50FFFFFFu);
}

TEST_F(UiCtlDlgTest, CloseButtonCellFollowsThePointer) {
    FrameId f = Dialog(0x41);
    Draw();
    const FrameRect fr = FrameInClient(f);
    auto closeModel = [&] {
        const std::vector<UiModel> m = Models(f, 2);
        EXPECT_EQ(m.size(), 1u);
        return m.empty() ? UiModel{} : m[0];
    };
    UiModel m = closeModel();
    EXPECT_TRUE(NearRect(m.rect, FrameRect{fr.x2 - 8 - 16, fr.y2 - 2 - 16, fr.x2 - 8, fr.y2 - 2})) << RectText(m.rect);
    EXPECT_EQ(m.texel, Border(kUiDlgCloseList));
    EXPECT_LT(m.u2, 0.34f) << "cell 0 of three";
    // Under the pointer: cell 1; pressed on it: cell 2; pressed and moved away: cell 0.
    const FrameRect r = FrameGetFrameRect(f);
    const FramePoint on{r.x2 - 16, r.y2 - 10};
    MoveTo(on.x, on.y);
    Draw();
    m = closeModel();
    EXPECT_GT(m.u1, 0.24f);
    EXPECT_LT(m.u2, 0.51f);
    Press(0);
    Draw();
    m = closeModel();
    EXPECT_GT(m.u1, 0.49f);
    MoveTo(r.x1 + 40, r.y1 + 40);
    Draw();
    m = closeModel();
    EXPECT_LT(m.u2, 0.26f);
    Release(0);
}

TEST_F(UiCtlDlgTest, HighlightFillsTheBodyAndSwitchesTheResizeBody) {
    FrameId f = Dialog(0x08);
    Draw();
    EXPECT_TRUE(Models(f, 0).empty());
    const Color32 colour = 0x80112233u;
    FrameSend(f, kUiMsgHighlight, reinterpret_cast<intptr_t>(&colour), 0);
    Draw();
    const std::vector<UiModel> fill = Models(f, 0);
    ASSERT_EQ(fill.size(), 1u);
    const FrameRect fr = FrameInClient(f);
    EXPECT_TRUE(NearRect(fill[0].rect, FrameRect{fr.x1 - 3 + 10, fr.y1 - 5 + 14, fr.x2 + 3 - 10, fr.y2 + 12 - 32}))
        << RectText(fill[0].rect);
    EXPECT_EQ(ModelsOf(f, kUiDlgBodyResizeHighlight).size(), 1u);
    EXPECT_TRUE(ModelsOf(f, kUiDlgBodyResizeA).empty());
    // A colour without alpha is no highlight.
    const Color32 none = 0x00FFFFFFu;
    FrameSend(f, kUiMsgHighlight, reinterpret_cast<intptr_t>(&none), 0);
    Draw();
    EXPECT_TRUE(Models(f, 0).empty());
    EXPECT_EQ(ModelsOf(f, kUiDlgBodyResizeA).size(), 1u);
}

TEST_F(UiCtlDlgTest, CaptionTextIsCutToItsBuffer) {
    const std::wstring title60(60, L'T'), key10(10, L'K'), long200(200, L'x');
    struct Case {
        std::wstring title, key, want;
    } cases[] = {
        {L"Options", L"", L"Options"},
        {L"Options", L"O", L"Options  [O]"},
        {L"%s %n", L"%d", L"%s %n  [%d]"}, // characters are text, never a format
        {title60, key10, title60 + L"  ["},
        {long200, L"", std::wstring(63, L'x')},
        {L"", L"K", L"  [K]"},
    };
    for (const Case& c : cases) {
        wchar_t out[kUiDlgCaptionChars + 4];
        for (wchar_t& w : out) w = L'#';
        UiCtlDlgCaptionText(c.title.c_str(), c.key.c_str(), reinterpret_cast<wchar_t(&)[kUiDlgCaptionChars]>(out));
        EXPECT_EQ(std::wstring(out), c.want);
        for (uint32_t i = kUiDlgCaptionChars; i < kUiDlgCaptionChars + 4; ++i) EXPECT_EQ(out[i], L'#') << "past the buffer";
    }
    // Drawn: a long title with a key hint gives one line in the caption's rectangle.
    FrameId f = Dialog(0x41);
    FrameSetTitle(f, Literal(long200).c_str());
    FrameSetTitleKey(f, Literal(key10).c_str());
    // The caption's texts are decoded by the text system (on its workers).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((!*FrameGetTitle(f) || !*FrameGetTitleKey(f)) && std::chrono::steady_clock::now() < deadline) {
        TextUpdate(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(std::wstring(FrameGetTitle(f)), long200);
    Draw();
    const std::vector<UiModel> text = Models(f, 3);
    ASSERT_FALSE(text.empty());
    const FrameRect fr = FrameInClient(f);
    for (const UiModel& m : text) {
        EXPECT_GE(m.rect.x1, fr.x1 + 16 - 1);
        EXPECT_LE(m.rect.x2, fr.x2 - 16 - 12 + 1) << "the caption stops before the close button";
    }
}

TEST_F(UiCtlDlgTest, CloseKeyFollowsFlagAndPreference) {
    // Without 0x01 (or with 0x02) there is no close key.
    for (uint32_t flags : {0x40u, 0x03u}) {
        FrameId f = Dialog(flags);
        PressKey(9);
        EXPECT_TRUE(FrameIsValid(f)) << flags;
        FrameDestroy(f);
    }
    FrameId f = Dialog(0x01);
    PrSetFlag(kUiPrefNoCloseKey, 1); // switched on while the dialog is open
    PressKey(9);
    EXPECT_TRUE(FrameIsValid(f));
    PrSetFlag(kUiPrefNoCloseKey, 0);
    PressKey(9);
    EXPECT_FALSE(FrameIsValid(f));
    // Opened while the preference is on: no key from the start.
    PrSetFlag(kUiPrefNoCloseKey, 1);
    FrameId g = Dialog(0x01);
    PressKey(9);
    EXPECT_TRUE(FrameIsValid(g));
}

std::vector<FrameId>& Moves() {
    static std::vector<FrameId> moves;
    return moves;
}
intptr_t MoveListener(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kUiMsgWindowMoved && wp) Moves().push_back(*reinterpret_cast<const FrameId*>(wp));
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(UiCtlDlgTest, MovesAndResizesAreBroadcastUnlessSwitchedOff) {
    Moves().clear();
    FrameId listener = Create(&MoveListener);
    FrameSubscribe(listener, kUiMsgWindowMoved);
    FrameId a = Dialog(0x01), b = Dialog(0x04);
    for (FrameId f : {a, b}) {
        FrameMsgSend(f, kFrameMsgMoveEnd, 0, 0);
        FrameMsgSend(f, kFrameMsgSizeEnd, 0, 0);
    }
    EXPECT_EQ(Moves(), (std::vector<FrameId>{a, a}));
}

// Art the archive lacks: the decoration draws the renderer's stand-in and the shared list still
// exists; nothing stops.
class UiCtlDlgNoArtTest : public UiCtlDlgTest {
public:
    bool WithArt() const override { return false; }
};

TEST_F(UiCtlDlgNoArtTest, MissingTexturesDrawStandIns) {
    FrameId f = Dialog(0x49);
    Draw();
    EXPECT_EQ(Models(f, 1).size(), 2u);
    EXPECT_EQ(Models(f, 2).size(), 1u);
    const Color32 colour = 0xFF00FF00u;
    FrameSend(f, kUiMsgHighlight, reinterpret_cast<intptr_t>(&colour), 0);
    Draw();
    EXPECT_EQ(Models(f, 0).size(), 1u);
}

} // namespace
