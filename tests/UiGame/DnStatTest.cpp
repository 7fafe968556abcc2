// The connection indicator (the quality cell from the newest round trip, no picture before the
// first sample, round trips beyond the cap, the download icon without downloads, the switch
// that hands the download progress to the loading screen) and the clock text (modes 0, 1 and 2
// of "ClockMode" and the redraw on its change), on the UI harness with a driven clock.
#include "tests/UiGame/GmPrefsHarness.h"

#include "Core/PrApi.h"
#include "Engine/Controls/CtlText.h"
#include "Net/Gc/GcGame.h"
#include "Net/Gc/GcTest.h"
#include "Ui/Game/DnStat.h"

#include <gtest/gtest.h>

namespace {

class DnStatTest : public GmPrefsHarness {
public:
    void SetUp() override {
        GmPrefsHarness::SetUp();
        DnStatSetEnabled(1);
    }
    FrameId Indicator() {
        const FrameId f = CreateAt(&DnStatProc, FrameRect{100, 100, 116, 116}, 0, 77, 0, L"DnStat");
        Step(0.016f);
        return f;
    }
    // The quality cell drawn, -1 for none: cells are a quarter of the list's width.
    int32_t CellShown(FrameId f) {
        FrameInvalidate(f);
        Step(0.016f);
        for (const UiModel& m : Models(f, 0))
            if (m.rect.x2 - m.rect.x1 > 15.0f && m.u2 - m.u1 > 0.2f && m.u2 - m.u1 < 0.3f)
                return int32_t(m.u1 * 4.0f + 0.5f);
        return -1;
    }
};

TEST_F(DnStatTest, LevelFollowsTheNewestRoundTrip) {
    struct Case {
        uint32_t latest, mean, level;
    };
    const Case cases[] = {{0, 0, 3}, {249, 900, 0}, {250, 10, 1}, {600, 0, 1}, {749, 2000, 1},
                          {750, 1, 2}, {1000, 0, 2}, {0, 300, 0}, {kGcLatencyMaxMs, 0, 2}};
    for (const Case& c : cases) EXPECT_EQ(DnStatLevelFor(c.latest, c.mean), c.level) << c.latest << " " << c.mean;
}

TEST_F(DnStatTest, TheCellShownFollowsTheSamples) {
    const FrameId f = Indicator();
    uint32_t latest = 0, mean = 0;
    GcGetLatency(&latest, &mean);
    if (latest == 0 && mean == 0) {
        EXPECT_EQ(CellShown(f), -1) << "no samples, no picture";
    }
    for (const auto& [ms, cell] : {std::pair{249u, 0}, {600u, 1}, {1000u, 2}, {60000u, 2}, {10u, 0}}) {
        GcGameAddLatency(ms);
        Advance(1.0f);
        EXPECT_EQ(CellShown(f), cell) << ms;
    }
    FrameSize size{};
    FrameSizeQuery q{500, 500, &size};
    FrameMsgSend(f, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    EXPECT_EQ(size.w, 16.0f);
    EXPECT_EQ(size.h, 16.0f);
}

TEST_F(DnStatTest, WithoutDownloadsTheIconStaysHidden) {
    const FrameId f = Indicator();
    const FrameId icon = FrameGetChild(f, 0);
    ASSERT_NE(icon, 0u);
    EXPECT_FALSE(Shown(icon));
    Advance(5.0f);
    EXPECT_FALSE(Shown(icon));
    DnStatSetEnabled(0);
    Advance(1.0f);
    EXPECT_FALSE(Shown(icon));
    DnStatSetEnabled(1);
}

class StClockTest : public DnStatTest {
public:
    FrameId Clock() {
        const FrameId f = CreateAt(&StClockProc, FrameRect{10, 10, 200, 30}, 0x800, 15, 0, L"StClock");
        Step(0.016f);
        return f;
    }
    static std::wstring Source(FrameId clock) {
        Array<wchar_t> source;
        CtlTextGetSource(FrameGetChild(clock, 0), &source);
        return source.Count() ? std::wstring(source.Data()) : std::wstring();
    }
};

TEST_F(StClockTest, ModesShowLocalOrServerTimeOrNothing) {
    PrSetNumber(kStClockPref, 0);
    const FrameId clock = Clock();
    const FrameId text = FrameGetChild(clock, 0);
    ASSERT_NE(text, 0u);
    Advance(1.1f);
    EXPECT_FALSE(Shown(text)) << "mode 0 hides the time";
    Advance(1.0f);
    EXPECT_FALSE(Shown(text)) << "the timer keeps running";
    PrSetNumber(kStClockPref, 1);
    Step(0.016f);
    EXPECT_TRUE(Shown(text)) << "a change shows at once";
    const std::wstring local = Source(clock);
    EXPECT_FALSE(local.empty());
    PrSetNumber(kStClockPref, 2);
    Step(0.016f);
    EXPECT_TRUE(Shown(text)) << "server time";
    EXPECT_FALSE(Source(clock).empty());
    PrSetNumber(kStClockPref, 0);
    Step(0.016f);
    EXPECT_FALSE(Shown(text));
}

} // namespace
