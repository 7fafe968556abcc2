// The quest log on a Direct3D 9 window: three quests in two areas, the selected one with its
// objectives, one of them done. Pixel probes find the done objective in its grey and the open
// one in the open colour, and the selected entry's name in the selection colour.
#include "tests/Dx9/Dx9FrameCapture.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "tests/UiQuest/QuestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kWidth = 512, kHeight = 384;
constexpr uint32_t kSelectedName = 0xFFFFEAB8u;

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int(Channel(a, s)) - int(Channel(b, s))) > tolerance) return false;
    return true;
}

class QuestWindowTest : public Dx9StackWindow<QuestTestBase, kWidth, kHeight> {
protected:
    std::vector<uint32_t> Shot() { return Dx9FrameCapture(device, kWidth, kHeight); }
    // How many pixels inside a frame's rectangle are near the colour.
    static uint32_t CountNear(const std::vector<uint32_t>& pixels, FrameId frame, uint32_t colour, int tolerance = 10) {
        const FrameSize screen = FrameGetScreenSize();
        const float ux = screen.w / kWidth, uy = screen.h / kHeight;
        const FrameRect r = FrameGetFrameRect(frame);
        uint32_t n = 0;
        for (uint32_t y = uint32_t((screen.h - r.y2) / uy); y < uint32_t((screen.h - r.y1) / uy) && y < kHeight; ++y)
            for (uint32_t x = uint32_t(r.x1 / ux); x < uint32_t(r.x2 / ux) && x < kWidth; ++x)
                n += Near(pixels[y * kWidth + x], colour, tolerance);
        return n;
    }
};

TEST_F(QuestWindowTest, DoneObjectivesAreGreyAndTheSelectedEntryStandsOut) {
    AddQuest(1, T(5001), T(5101));
    AddQuest(2, T(5001), T(5102));
    AddQuest(3, T(5002), T(5103));
    Details(2, T(5301), Literal(L"{s}Open gate{sc}Done deed"));
    m_log = CreateAt(&QuestLogProc, FrameRect{20, 20, 500, 520}, 0x20, 57, 0, L"Quest");
    Settle();
    Select(QuestKey(2));
    Settle();
    Settle();
    const FrameId objectives = FrameGetChild(Details(), 0);
    FrameId open = 0, done = 0;
    uint32_t id = 0;
    CtlFrameListFindFrame(objectives, kCtlFrameListFindFirst, 0, &open, &id);
    CtlFrameListFindFrame(objectives, kCtlFrameListFindNext, id, &done, &id);
    ASSERT_NE(open, 0u);
    ASSERT_NE(done, 0u);
    const std::vector<uint32_t> px = Shot();
    const FrameId openText = FrameGetChild(open, 1), doneText = FrameGetChild(done, 1);
    EXPECT_GT(CountNear(px, doneText, kQuestTaskColourDone), 0u);
    EXPECT_EQ(CountNear(px, doneText, kQuestTaskColourOpen), 0u);
    EXPECT_GT(CountNear(px, openText, kQuestTaskColourOpen), 0u) << "(its glyph edges may pass through the grey)";
    // The selected entry's name is drawn in the selection colour, the others are not.
    EXPECT_GT(CountNear(px, FrameGetChild(EntryRow(QuestKey(2)), 1), kSelectedName), 0u);
    EXPECT_EQ(CountNear(px, FrameGetChild(EntryRow(QuestKey(1)), 1), kSelectedName), 0u);
    EXPECT_EQ(CountNear(px, FrameGetChild(EntryRow(QuestKey(3)), 1), kSelectedName), 0u);
    Dispatch(kEvtShutdown, nullptr, 0);
}

} // namespace
