// The observer selection's frame-free rules: categories, titles, icons, where a category's
// collapsed state is kept, the card's minutes, the countdown digits and the observe request's
// pending state on a driven clock.
#include "tests/support/UiHarness.h"

#include "Core/PrApi.h"
#include "Ui/Party/ObGameRules.h"
#include "Core/PrTest.h"
#include "Ui/Party/PtTest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ObGameRules, CategoryCodesTitlesAndIcons) {
    struct Case {
        uint32_t type, event, code, title, hasArgument;
    };
    const Case cases[] = {
        {0, 1, 0, 2663, 0},      {0, 24, 0, 2663, 0},     {0, 0, 10, 2670, 1},    {0, 25, 12, 2670, 1},
        {0, 100, 12, 2697, 0},   {0, 102, 12, 31743, 0},  {1, 0, 7, 2664, 0},     {2, 0, 3, 2665, 0},
        {3, 0, 4, 2666, 0},      {4, 0, 5, 2667, 0},      {5, 0, 8, 2668, 0},     {6, 0, 9, 2669, 0},
        {7, 0, 6, 65454, 0},     {8, 0, 2, 69103, 0},     {9, 0, 1, 69104, 0},    {10, 0, 13, kObNoText, 0},
        {0xFFFFFFFF, 3, 13, kObNoText, 0},
    };
    for (const Case& c : cases) {
        const uint32_t code = ObGameCategoryCode(c.type, c.event);
        EXPECT_EQ(code, c.code) << c.type << "/" << c.event;
        const ObCategoryTitle t = ObGameCategoryTitle(code, c.type, c.event);
        EXPECT_EQ(t.text, c.title) << c.type << "/" << c.event;
        EXPECT_EQ(t.hasArgument, c.hasArgument) << c.type << "/" << c.event;
        if (t.hasArgument) {
            EXPECT_EQ(t.argument, c.event);
        }
    }
    EXPECT_EQ(ObGameEventText(14), 34457u);
    EXPECT_EQ(ObGameEventText(20), 59966u);
    EXPECT_EQ(ObGameEventText(99), kObNoText);

    struct Icon {
        uint32_t event, mapType, mapId, observerIcon, cell;
    };
    const Icon icons[] = {
        {1, 3, 75, 9, 22}, {2, 0, 0, 0, 23},  {3, 0, 0, 0, 24},  {4, 0, 0, 0, 4},        {5, 16, 0, 0, 5},
        {12, 0, 0, 0, 12}, {13, 0, 0, 0, 29}, {14, 0, 0, 0, 28}, {0, 3, 75, 9, 0},       {0, 16, 75, 9, 30},
        {15, 2, 75, 9, 3}, {0, 2, 10, 7, 2},  {0, 2, 10, 6, 1},  {0, 2, 10, 1, 1},       {0, 2, 10, 0, kObNoIcon},
    };
    for (const Icon& i : icons)
        EXPECT_EQ(ObGameIcon(i.event, i.mapType, i.mapId, i.observerIcon), i.cell)
            << i.event << " " << i.mapType << " " << i.mapId << " " << i.observerIcon;
}

class ObCategoryMemory : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        PrLoad();
        ObCategoryResetMemory();
    }
    void TearDown() override {
        ObCategoryResetMemory();
        PrUnload();
        UiHarness::TearDown();
    }
};

TEST_F(ObCategoryMemory, CodesZeroToEightUseTheirFlagsNineIsKeptInMemoryTheRestNowhere) {
    for (uint32_t code = 0; code <= 13; ++code) ObCategorySetCollapsed(code, 1);
    for (uint32_t code = 0; code <= 8; ++code) {
        EXPECT_EQ(PrGetFlag(27 + code), 1u) << code;
        EXPECT_EQ(ObCategoryIsCollapsed(code), 1u) << code;
    }
    // The in-game view's flag 36 is left alone; category 9 remembers for the run.
    EXPECT_EQ(PrGetFlag(36), 0u);
    EXPECT_EQ(ObCategoryIsCollapsed(9), 1u);
    for (uint32_t code = 10; code <= 13; ++code) EXPECT_EQ(ObCategoryIsCollapsed(code), 0u) << code;
    ObCategorySetCollapsed(9, 0);
    ObCategorySetCollapsed(4, 0);
    EXPECT_EQ(ObCategoryIsCollapsed(9), 0u);
    EXPECT_EQ(PrGetFlag(31), 0u);
    EXPECT_EQ(PrGetFlag(36), 0u);
}

TEST(ObGameRules, CardCountsWholeMinutesWithoutLosingSeconds) {
    // Timer ticks every 30 s, a little late each time: minutes come once per 60 s of clock.
    uint32_t last = 1000;
    uint32_t minutes = 12;
    const struct {
        uint32_t now, minutes;
    } ticks[] = {{31100, 12}, {61200, 13}, {91300, 13}, {121400, 14}, {151500, 14}, {181000, 15}, {421000, 19}};
    for (auto t : ticks) {
        minutes = ObCardAdvance(minutes, &last, t.now);
        EXPECT_EQ(minutes, t.minutes) << t.now;
    }
    EXPECT_EQ(last, 421000u) << "the clock of the last whole minute";
    // A clock that wrapped around still counts forward.
    last = 0xFFFFFFFFu - 30000u;
    EXPECT_EQ(ObCardAdvance(3, &last, 40000u), 4u);
}

TEST(ObGameRules, CountdownDigits) {
    const struct {
        float seconds;
        const wchar_t* text;
    } cases[] = {{-15.0f, L"00:15"}, {-14.2f, L"00:15"}, {-0.5f, L"00:01"}, {0.0f, L"00:00"},
                 {-75.0f, L"01:15"}, {-1e30f, L"5999:59"}, {NAN, L"00:00"}};
    for (auto c : cases) EXPECT_EQ(ObCountdownDigits(c.seconds), c.text) << c.seconds;
}

TEST(ObGameRules, ThePendingObserveRequestNeverStaysForGood) {
    ObObservePending p;
    EXPECT_FALSE(p.Check(0));
    EXPECT_TRUE(ObObserveEnabled(p.Pending(), 7));
    EXPECT_FALSE(ObObserveEnabled(p.Pending(), 0));

    // Ended by the clock: not before 30 s, at once after.
    p.Start(1000);
    EXPECT_FALSE(ObObserveEnabled(p.Pending(), 7));
    EXPECT_TRUE(p.Check(1000 + kObPendingTimeoutMs - 1));
    EXPECT_FALSE(p.Check(1000 + kObPendingTimeoutMs));
    EXPECT_TRUE(ObObserveEnabled(p.Pending(), 7));

    // Ended by the answer (or a map change, or a new window) before the clock.
    p.Start(0xFFFFF000u); // the clock wraps while pending
    EXPECT_TRUE(p.Check(0xFFFFFFFFu));
    EXPECT_TRUE(p.Check(100));
    EXPECT_FALSE(p.Check(0xFFFFF000u + kObPendingTimeoutMs));
    p.Start(5);
    p.End();
    EXPECT_FALSE(p.Check(6));
}

} // namespace
