// The vote window in the UI harness: the stored choice selects its button (the report command's
// window falls back to button 0 for the judgement it does not offer), choosing stores the
// button's value, sending carries the name and the value to the character service's message 199,
// cancel sends nothing, and a stored value outside the judgements selects the first option.
#include "tests/UiSocial/SocialFeed.h"
#include "tests/support/UiHarness.h"

#include "Core/PrApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Social/GmVote.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class GmVoteTest : public UiHarness {
public:
    std::string StringSource() const override {
        return "language 0\n24 Cancel\n77606 Send\n77607 Judge %str1%\n"
               "77608 Zero\n77609 About zero\n77610 One\n77611 About one\n77612 Not here\n"
               "77613 Two\n77614 About two\n77615 Three\n77616 About three\n77617 Four\n77618 About four\n"
               "83740 Five\n83741 About five\n";
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        PrLoad();
        socialfeed::CaptureSends(true);
    }
    void TearDown() override {
        socialfeed::CaptureSends(false);
        if (m_vote && FrameIsValid(m_vote)) FrameDestroy(m_vote);
        PrUnload();
        UiHarness::TearDown();
    }
    FrameId Open(uint32_t flag, const wchar_t* name = L"Mira Stone") {
        const GmVoteRecord record{flag, name};
        m_vote = CreateAt(&GmVoteProc, FrameRect{100, 100, 700, 600}, 0, 74, reinterpret_cast<intptr_t>(&record), L"Vote");
        PumpTexts();
        Step(0.016f);
        return m_vote;
    }
    uint32_t Checked() const {
        uint32_t checked = 99;
        for (uint32_t b = 0; b < kGmVoteOptionCount; ++b) {
            uint32_t on = 0;
            FrameSend(FrameGetChild(m_vote, b), 72, 0, reinterpret_cast<intptr_t>(&on));
            if (!on) continue;
            EXPECT_EQ(checked, 99u) << "two buttons checked";
            checked = b;
        }
        return checked;
    }
    std::wstring Description() const {
        Array<wchar_t> out;
        CtlTextMlGetText(FrameGetChild(m_vote, kGmVoteChildDescription), &out);
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }
    void Click(uint32_t child) {
        ClickOn(FrameGetChild(m_vote, child));
        PumpTexts();
        Step(0.016f);
    }

    FrameId m_vote = 0;
};

TEST_F(GmVoteTest, StoredChoiceSelectsItsButton) {
    struct Case {
        uint32_t flag, stored, button;
        const wchar_t* description;
    } cases[] = {
        {0, 3, 0, L"About two"},  // the report command does not offer vote 3: button 0 instead
        {1, 3, 5, L"About three"},
        {0, 5, 4, L"About five"},
        {1, 0, 3, L"About zero"},
        {1, 9, 0, L"About two"},  // outside the judgements (logged)
    };
    for (const Case& c : cases) {
        PrSetNumber(kGmVotePrefNumber, c.stored);
        Open(c.flag);
        EXPECT_EQ(Checked(), c.button) << c.flag << "/" << c.stored;
        EXPECT_EQ(Description(), c.description) << c.flag << "/" << c.stored;
        EXPECT_EQ(PrGetNumber(kGmVotePrefNumber), c.stored) << "showing leaves the preference";
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(m_vote, 5)) != 0, c.flag != 0);
        EXPECT_EQ(FrameHasTooltip(FrameGetChild(m_vote, 5)) != 0, c.flag == 0);
        FrameDestroy(m_vote);
    }
}

TEST_F(GmVoteTest, ChoosingStoresTheValueAndReopeningShowsIt) {
    PrSetNumber(kGmVotePrefNumber, 3);
    Open(0);
    Click(4);
    EXPECT_EQ(PrGetNumber(kGmVotePrefNumber), 5u);
    EXPECT_EQ(Checked(), 4u);
    EXPECT_EQ(Description(), L"About five");
    FrameDestroy(m_vote);
    Open(0);
    EXPECT_EQ(Checked(), 4u);
}

TEST_F(GmVoteTest, SendCarriesNameAndValueCancelSendsNothing) {
    PrSetNumber(kGmVotePrefNumber, 1);
    Open(1);
    Click(kGmVoteChildCancel);
    EXPECT_FALSE(FrameIsValid(m_vote));
    EXPECT_TRUE(socialfeed::Sent().empty());
    EXPECT_EQ(PrGetNumber(kGmVotePrefNumber), 1u);

    Open(1, L"Mira Stone");
    Click(2);
    Click(kGmVoteChildSend);
    EXPECT_FALSE(FrameIsValid(m_vote));
    ASSERT_EQ(socialfeed::Sent().size(), 1u);
    const std::vector<uint32_t>& w = socialfeed::Sent()[0];
    ASSERT_EQ(w.size(), 18u) << "72 bytes";
    EXPECT_EQ(w[0], 199u);
    const auto* name = reinterpret_cast<const uint16_t*>(&w[1]);
    EXPECT_EQ(std::wstring(name, name + 10), std::wstring(L"Mira Stone"));
    EXPECT_EQ(name[10], 0u);
    EXPECT_EQ(w[17], 4u);
}

// The image stands in its column apart from the texts and buttons to its right (the image is
// 64 wide; the column 56 plus half a line would reach into it with a line under 16): overlapping,
// which of them is drawn on top is not fixed.
TEST_F(GmVoteTest, TheImageStandsApartFromTheTextsAndButtons) {
    Open(1);
    const float line = FrameGetFontHeight(m_vote);
    ASSERT_GT(line, 0.0f);
    EXPECT_LT(line, 16.0f) << "a line of 16 or more leaves no overlap to find";
    const struct FrameRect image = FrameGetFrameRect(FrameGetChild(m_vote, kGmVoteChildImage));
    ASSERT_GT(image.x2 - image.x1, 0.0f);
    for (uint32_t id : {0u, 1u, 2u, 3u, 4u, 5u, uint32_t(kGmVoteChildCancel), uint32_t(kGmVoteChildDescription),
                        uint32_t(kGmVoteChildTitle)}) {
        const struct FrameRect r = FrameGetFrameRect(FrameGetChild(m_vote, id));
        const bool overlap = r.x1 < image.x2 && image.x1 < r.x2 && r.y1 < image.y2 && image.y1 < r.y2;
        EXPECT_FALSE(overlap) << "child " << id << " at " << r.x1 << "-" << r.x2 << " lies over the image at " << image.x1 << "-"
                              << image.x2;
    }
}

} // namespace
