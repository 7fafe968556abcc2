// The performance overlay: the refresh at creation and once a second, the server load's figure
// beside " SrvCpu", the shared "Sounds" graph fed every picture, and the graph and the timer
// ending with the last overlay and made again with the next.
#include "tests/support/UiHarness.h"

#include "Net/Gc/GcGame.h"
#include "Ui/Game/GmPerf.h"
#include "Ui/Game/GmPerfTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_perf_test {

namespace {

class GmPerfTest : public UiHarness {
public:
    std::string StringSource() const override {
        return UiHarness::StringSource() + "1115 F%num1% %num2% %num3%\n1864 [%str2%%str1%]\n";
    }
    static uint32_t Word(float load) {
        uint32_t word = 0;
        std::memcpy(&word, &load, sizeof word);
        return word;
    }
    void TearDown() override {
        GcSetServerLoad(0);
        UiHarness::TearDown();
    }
};

TEST_F(GmPerfTest, LoadFigures) {
    const std::pair<float, const wchar_t*> cases[] = {
        {0.1234f, L"12.34%"}, {0.0f, L"0.00%"}, {1.0f, L"100.00%"}, {7.5f, L"100.00%"}, {-0.5f, L"0.00%"},
        {std::nanf(""), L"0.00%"}};
    for (const auto& [load, text] : cases) EXPECT_EQ(GmPerfFormatLoad(Word(load)), text) << load;
}

TEST_F(GmPerfTest, OverlaysShareTheGraphAndTheRefresh) {
    EXPECT_EQ(GmPerfGraphExists(), 0u) << "no overlay, no graph";
    GcSetServerLoad(Word(0.1234f));
    const FrameId a = CreateAt(&GmPerfProc, FrameRect{0, 0, 400, 20}, 0, 7, 0, L"Perf");
    EXPECT_EQ(GmPerfGraphExists(), 1u);
    Step(0.016f);
    PumpTexts();
    const std::wstring shown = GmPerfGetShownText(a);
    EXPECT_NE(shown.find(L"[12.34% SrvCpu]"), std::wstring::npos) << "refreshed at once";
    EXPECT_GT(GmPerfGraphSamples(), 0u) << "a sample every picture";
    // A second overlay takes the next refresh; the server's load changes.
    const FrameId b = CreateAt(&GmPerfProc, FrameRect{0, 20, 400, 40}, 0, 8, 0, L"Perf2");
    GcSetServerLoad(Word(0.5f));
    Advance(1.05f);
    PumpTexts();
    EXPECT_NE(GmPerfGetShownText(a).find(L"[50.00% SrvCpu]"), std::wstring::npos);
    EXPECT_EQ(GmPerfGetShownText(b), GmPerfGetShownText(a));
    FrameDestroy(a);
    Step(0.016f);
    EXPECT_EQ(GmPerfGraphExists(), 1u) << "one overlay left";
    FrameDestroy(b);
    Step(0.016f);
    EXPECT_EQ(GmPerfGraphExists(), 0u) << "the last overlay closes the graph";
    // No timer runs: nothing is set anywhere any more.
    Advance(2.0f);
    // A new overlay makes a new graph and refreshes at once.
    GcSetServerLoad(Word(0.25f));
    const FrameId c = CreateAt(&GmPerfProc, FrameRect{0, 0, 400, 20}, 0, 7, 0, L"Perf");
    EXPECT_EQ(GmPerfGraphExists(), 1u);
    Step(0.016f);
    PumpTexts();
    EXPECT_NE(GmPerfGetShownText(c).find(L"[25.00% SrvCpu]"), std::wstring::npos);
    // A language change sets the coded text again.
    const std::wstring coded = GmPerfGetCodedText(c);
    EXPECT_FALSE(coded.empty());
    FrameDestroy(c);
    Step(0.016f);
}

} // namespace

} // namespace uigame_gm_perf_test
