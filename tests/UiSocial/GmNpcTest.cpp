// The interaction window in the UI harness: answers embedded in the dialog text stand above the
// server's and are replaced alone by a new report; a body sends one answer (character request
// 65, gadget request 89) and stays answerable when nothing could be sent; value 128 closes the
// window without a request; a web-link answer waits for its own confirmation; server options of
// icon kind 12 become bottom buttons; options out of range are shown without icon or link.
#include "tests/UiSocial/SocialFeed.h"
#include "tests/UiVendor/VendorFeed.h"
#include "tests/support/UiHarness.h"

#include "Base/rtl/Url.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Social/GmNpc.h"
#include "Ui/UiRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives one interaction window from outside: Open creates it from a dialog record, Option
// broadcasts server options to it, and Choose clicks a row found by its label. The results are
// read back from the child frames and from the captured sends. The helpers work on the window
// opened last, and Open, Option and Choose settle the frames themselves; a test that changes a
// text or broadcasts directly has to call Settle where it needs the new layout.
class GmNpcTest : public UiHarness {
public:
    // Text 8 consists of its parameter alone, so Option can show any literal label through it.
    // Text 4100 brings three answers with the values 5, 128 and 7, and 4101 brings one with the
    // value 9.
    std::string StringSource() const override {
        return "language 0\n8 %str1%\n"
               "4100 Well met. <a=5>Yes</a> <a=128>Farewell</a> <a=7>Later</a>\n"
               "4101 Changed your mind? <a=9>Perhaps</a>\n";
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        socialfeed::CaptureSends(true);
        vendorfeed::Controlled(true);
    }
    void TearDown() override {
        vendorfeed::Controlled(false);
        socialfeed::CaptureSends(false);
        // A test may already have closed or destroyed the window, and m_window keeps the old id,
        // hence the validity check. The window has to go before the harness is torn down.
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        UiHarness::TearDown();
    }
    FrameId Open(uint32_t kind = kNpcKindCharacter, TextId text = 4100) {
        // The member keeps the coded text alive after Open returns; the record itself is a local
        // and lasts only through the creation.
        m_text = TextEncode(text);
        const NpcDialogRecord record{kind, 70, m_text.c_str()};
        m_window = CreateAt(&GmNpcInteractProc, FrameRect{100, 100, 500, 600}, 0, 43, reinterpret_cast<intptr_t>(&record),
                            L"NPCInteract");
        Settle();
        return m_window;
    }
    // Two rounds, so that texts asked for while the first step lays out the frames are delivered
    // and laid out as well.
    void Settle() {
        PumpTexts();
        Step(0.016f);
        PumpTexts();
        Step(0.016f);
    }
    // Goes down from the view through its child 0 to that frame's child 0, and gives 0 as soon as
    // a level is missing.
    FrameId Body() const {
        const FrameId view = FrameGetChild(m_window, kNpcChildView);
        const FrameId clip = view ? FrameGetChild(view, 0) : 0;
        return clip ? FrameGetChild(clip, 0) : 0;
    }
    void Option(uint32_t icon, const wchar_t* label, uint32_t value, uint32_t extra = 0) {
        m_labels.push_back(TextEncodeParams(8, 7u, label, 0u));
        // The pointer is taken after the push and holds only until the next Option call, since a
        // growing vector may move its strings.
        const NpcDialogOption option{icon, m_labels.back().c_str(), value, extra};
        Broadcast(kNpcMsgOption, &option);
        Settle();
    }
    static std::wstring Label(FrameId row) {
        Array<wchar_t> out;
        CtlTextMlGetText(FrameGetChild(row, kNpcRowLabel), &out);
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }
    // The answer rows top to bottom: "t:" text rows, "s:" server rows.
    std::vector<std::wstring> Rows() const {
        std::vector<std::wstring> rows;
        // Walks the children in their order, not by position. Bottom buttons hang on the window
        // rather than on the body, so they do not turn up here.
        for (FrameId c = FrameGetFirstChild(Body()); c; c = FrameGetNextChild(c)) {
            const uint32_t id = FrameGetChildId(c);
            if (id == kNpcBodyTextRow) rows.push_back(L"t:" + Label(c));
            if (id == kNpcBodyServerRow) rows.push_back(L"s:" + Label(c));
        }
        return rows;
    }
    // The first child with that label wins, so labels should be unique within a test. The dialog
    // text is skipped because it is no answer row.
    FrameId Row(const std::wstring& label) const {
        for (FrameId c = FrameGetFirstChild(Body()); c; c = FrameGetNextChild(c))
            if (FrameGetChildId(c) != kNpcBodyText && Label(c) == label) return c;
        return 0;
    }
    void Choose(const std::wstring& label) {
        const FrameId row = Row(label);
        // A failed assertion leaves only Choose; the calling test carries on with its next line.
        ASSERT_NE(row, 0u) << "no row " << std::string(label.begin(), label.end());
        ClickOn(row);
        Settle();
    }
    // The requests sent: {message, value}.
    static std::vector<std::vector<uint32_t>> Sent() { return socialfeed::Sent(); }
    static std::string Url(uint32_t link) {
        char url[256] = {};
        UrlBuild(link, sizeof url, url);
        return url;
    }

    FrameId m_window = 0;
    std::wstring m_text;
    std::vector<std::wstring> m_labels;
};

using Requests = std::vector<std::vector<uint32_t>>;

TEST_F(GmNpcTest, TextAnswersStandAboveServerAnswersAndAReportReplacesOnlyThem) {
    Open();
    Option(2, L"Show me your wares", 31);
    Option(5, L"Teach me", 32);
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"t:Yes", L"t:Farewell", L"t:Later", L"s:Show me your wares",
                                                 L"s:Teach me"}));
    // Rows are placed in child order, top to bottom.
    const FrameRect yes = FrameGetFrameRect(Row(L"Yes")), teach = FrameGetFrameRect(Row(L"Teach me"));
    // The larger y is the higher one here, so this says that Yes stands above Teach me.
    EXPECT_GT(yes.y1, teach.y1);
    CtlTextMlSetText(FrameGetChild(Body(), kNpcBodyText), TextEncode(4101));
    Settle();
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"t:Perhaps", L"s:Show me your wares", L"s:Teach me"}));
}

TEST_F(GmNpcTest, ABodySendsOneAnswerAndStaysAnswerableWhenNothingWasSent) {
    struct Case {
        uint32_t kind, message;
    } cases[] = {{kNpcKindCharacter, 65}, {kNpcKindGadget, 89}};
    for (const Case& c : cases) {
        // The second pass expects an empty list at first, so the capture has to start anew for
        // each kind.
        socialfeed::CaptureSends(true);
        Open(c.kind);
        vendorfeed::Controlled(false);
        Choose(L"Yes");
        EXPECT_TRUE(Sent().empty()) << "no controlled character: nothing sent";
        vendorfeed::Controlled(true);
        // Later carries 7 and uses up the body's one answer; the click on Yes (5) after it must
        // add nothing.
        Choose(L"Later");
        Choose(L"Yes");
        EXPECT_EQ(Sent(), (Requests{{c.message, 7}})) << c.kind;
        FrameDestroy(m_window);
    }
}

TEST_F(GmNpcTest, TheClosingAnswerClosesWithoutARequest) {
    Open();
    Choose(L"Farewell");
    EXPECT_FALSE(FrameIsValid(m_window));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(GmNpcTest, AWebLinkAnswerWaitsForItsOwnConfirmation) {
    // Declined or opened, the outcome is the same: the confirmation releases the waiting answer.
    for (uint32_t answer : {uint32_t(kUiMsgUrlDeclined), uint32_t(kUiMsgUrlOpened)}) {
        socialfeed::CaptureSends(true);
        Open();
        // A confirmation while nothing is pending is not this body's business.
        const std::string mine = Url(5), other = Url(6);
        Broadcast(answer, mine.c_str());
        // 44 is the answer's value and 5 its link, so only a confirmation carrying the address of
        // link 5 releases it.
        Option(kNpcIconWebLink, L"Read the chronicle", 44, 5);
        Choose(L"Read the chronicle");
        EXPECT_TRUE(Sent().empty()) << "nothing before the confirmation";
        Broadcast(answer, other.c_str());
        EXPECT_TRUE(Sent().empty()) << "another window's link";
        Broadcast(answer, mine.c_str());
        EXPECT_EQ(Sent(), (Requests{{65, 44}})) << answer;
        // The answer is no longer pending, so repeating the confirmation must not send it twice.
        Broadcast(answer, mine.c_str());
        EXPECT_EQ(Sent().size(), 1u);
        FrameDestroy(m_window);
    }
    // While the link waits another answer may still be chosen; the late confirmation sends nothing.
    socialfeed::CaptureSends(true);
    Open();
    Option(kNpcIconWebLink, L"Read the chronicle", 44, 5);
    Choose(L"Read the chronicle");
    Choose(L"Yes");
    const std::string mine = Url(5);
    Broadcast(kUiMsgUrlOpened, mine.c_str());
    // This 5 is the value of Yes, not the link's number; the link's own value 44 never goes out.
    EXPECT_EQ(Sent(), (Requests{{65, 5}}));
}

TEST_F(GmNpcTest, ButtonOptionsBecomeBottomButtonsAndTheWindowKeepsItsWidth) {
    Open();
    FrameSize empty = FrameCalcSize(m_window, FrameSize{0, 0});
    EXPECT_GE(empty.w, float(kNpcMinWidth));
    Option(kNpcIconButton, L"Accept", 61);
    Option(kNpcIconButton, L"Decline", 62);
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"t:Yes", L"t:Farewell", L"t:Later"})) << "never a row";
    std::vector<FrameId> buttons;
    for (FrameId c = FrameGetFirstChild(m_window); c; c = FrameGetNextChild(c))
        if (FrameGetChildId(c) == kNpcChildButton) buttons.push_back(c);
    ASSERT_EQ(buttons.size(), 2u);
    // Child order is the reverse of arrival: buttons[0] is Decline (62) and buttons[1] is Accept
    // (61).
    EXPECT_EQ(FrameGetUserValue(buttons[0]), 62) << "the newest button comes first";
    ClickOn(buttons[1]);
    Settle();
    EXPECT_EQ(Sent(), (Requests{{65, 61}}));
    // The one answer was spent on Accept, so the other button sends nothing more.
    ClickOn(buttons[0]);
    Settle();
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(GmNpcTest, OptionsOutOfRangeAreShownWithoutIconOrLink) {
    struct Case {
        uint32_t icon, extra;
        const wchar_t* label;
        bool icons; // an icon or skill icon child
    } cases[] = {
        {3, 0, L"Plain", true},
        {40, 0, L"Odd kind", false},
        {kNpcIconWebLink, 52, L"Odd link", false},
        {kNpcIconWebLink, 0, L"No link", false},
        {kNpcIconSkill, 99999, L"Odd skill", false},
    };
    Open();
    // Values follow the table's order from 90: Plain gets 90, Odd kind 91, Odd link 92, which is
    // the value expected in the request at the end.
    uint32_t value = 90;
    for (const Case& c : cases) Option(c.icon, c.label, value++, c.extra);
    for (const Case& c : cases) {
        const FrameId row = Row(c.label);
        ASSERT_NE(row, 0u);
        const bool icons = FrameGetChild(row, kNpcRowIcon) || FrameGetChild(row, kNpcRowSkill);
        EXPECT_EQ(icons, c.icons) << std::string(c.label, c.label + wcslen(c.label));
    }
    // At least one log line for each of the four options that lose their icon.
    EXPECT_GE(LogLines().size(), 4u);
    // A link answer without a valid link is sent at once.
    Choose(L"Odd link");
    EXPECT_EQ(Sent(), (Requests{{65, 92}}));
}

TEST(GmNpcIcons, TagKindsAndIconCells) {
    EXPECT_EQ(GmNpcTagIconKind(127), 26u);
    EXPECT_EQ(GmNpcTagIconKind(128), 15u);
    EXPECT_EQ(GmNpcTagIconKind(130), 21u);
    EXPECT_EQ(GmNpcTagIconKind(129), 11u);
    struct Case {
        // Kinds 12, 27 and 29 give list 0 and cell 0. Kind 11 has cell 0 too, but in list 2, so
        // the cell alone does not tell them apart.
        uint32_t kind, list, cell;
    } cases[] = {{0, 1, 20}, {11, 2, 0}, {12, 0, 0}, {17, 1, 2}, {24, 2, 10}, {27, 0, 0}, {28, 2, 16}, {29, 0, 0}};
    for (const Case& c : cases) {
        const GmNpcIcon icon = GmNpcOptionIcon(c.kind);
        EXPECT_EQ(icon.list, c.list) << c.kind;
        EXPECT_EQ(icon.cell, c.cell) << c.kind;
    }
}

} // namespace
