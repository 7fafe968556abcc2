// The notify text's display times and dismissal on the harness clock, and the screen flash.
#include "tests/support/UiHarness.h"

#include "Ui/Game/GmNotifyText.h"
#include "Ui/Game/GmOverlay.h"

#include <gtest/gtest.h>

namespace {

class GmNotifyTextTest : public UiHarness {
public:
    std::string StringSource() const override {
        return "language 0\n"
               "1 OK\n"
               "501 Lanterns of Mirel\n" // 20 characters
               "502 The ferry to Osk Harbour leaves at dusk; bring your papers\n"; // 60 characters
    }
    // An entry as the queue makes it: the argument points at a record holding the coded text.
    FrameId MakeEntry(uint32_t textId) {
        // The entry is given the address of m_text, not the text itself. Both are members so that
        // the address still holds after this function returns.
        m_text = TextEncode(textId);
        m_record = &m_text;
        const FrameId f = Create(&GmNotifyTextProc, 0, 96, reinterpret_cast<intptr_t>(m_record), nullptr);
        FrameSetRect(f, FramePoint{100, 300}, FrameSize{600, 40});
        PumpTexts();
        Step(0.016f);
        return f;
    }
    // Counts what the entries reported to their parent: code 7 from child 96, the id MakeEntry
    // creates them under.
    uint32_t Finished() {
        uint32_t n = 0;
        for (const UiNotice& u : Notices())
            if (u.childId == 96 && u.code == 7) ++n;
        return n;
    }

private:
    const wchar_t* m_text = nullptr;
    const wchar_t* const* m_record = nullptr;
};

TEST_F(GmNotifyTextTest, TheDisplayTimeFollowsTheTextLengthWithAFourSecondFloor) {
    // The result is the given seconds plus one, but at least four: 2.5 would give 3.5 and is
    // raised to 4, while 5.5 gives 6.5.
    EXPECT_FLOAT_EQ(GmNotifyTextShowSeconds(2.5f), 4.0f);
    EXPECT_FLOAT_EQ(GmNotifyTextShowSeconds(5.5f), 6.5f);
    const struct {
        uint32_t text;
        float seconds;
    } cases[] = {{501, 4.0f}, {502, 6.5f}};
    for (const auto& c : cases) {
        // Drops the notices of the entry before, so each case counts from zero.
        UiParentLogGet().notices.clear();
        const FrameId entry = MakeEntry(c.text);
        ASSERT_TRUE(FrameIsValid(entry));
        Advance(0.5f);
        EXPECT_GT(FrameGetAlpha(entry), 0.3f) << c.text;
        // For text 501 the steps add up to about 3.8 seconds, still before the end at 4, and the
        // next 0.4 passes it. The entry reports as its fade begins, and its frame is gone within
        // the 1.2 seconds after that.
        Advance(c.seconds - 0.7f);
        EXPECT_EQ(Finished(), 0u) << c.text;
        Advance(0.4f);
        EXPECT_EQ(Finished(), 1u) << c.text;
        Advance(1.2f);
        EXPECT_FALSE(FrameIsValid(entry)) << c.text;
    }
}

TEST_F(GmNotifyTextTest, ADismissedTextFadesWithoutReportingThatItFinished) {
    const FrameId entry = MakeEntry(501);
    Advance(1.0f);
    // Message 71 dismisses the entry.
    EXPECT_EQ(FrameSend(entry, 71, 0, 0), 0);
    Advance(1.2f);
    EXPECT_FALSE(FrameIsValid(entry));
    // Goes well past the four seconds the text would have been shown, so a display timer that
    // survived the dismissal would show up as a notice.
    Advance(5.0f);
    EXPECT_EQ(Finished(), 0u);
}

TEST_F(GmNotifyTextTest, TheFlashWashesItsWholeRectangleInItsColour) {
    const Color32 colour = 0xFFC02020u;
    // The creation argument is the address of this two-word record, with the colour in the first
    // word.
    const uint32_t record[2] = {colour, 0};
    const FrameId flash = Create(&GmOverlayProc, 0x80, 9, reinterpret_cast<intptr_t>(record), nullptr);
    Step(0.016f);
    const auto models = Models(flash, 8);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_NEAR(models[0].rect.x2 - models[0].rect.x1, 1024.0f, 1.0f);
    // Compares channel by channel, because a rounding difference in a high channel would be huge
    // if the two colours were compared as whole numbers.
    for (uint32_t shift : {0u, 8u, 16u, 24u}) // the texture's format may round a channel by one
        EXPECT_NEAR(double((models[0].texel >> shift) & 0xFF), double((colour >> shift) & 0xFF), 2.0) << shift;
    FrameDestroy(flash);
    Step(0.016f);
}

} // namespace
