// The score windows' harness: the UI harness with score samples and score boxes delivered as the
// server's messages through the character and mission services' handlers, and the clock of the
// mission timers driven by the test.
#pragma once

#include "tests/UiParty/ScoreFeed.h"
#include "tests/support/UiHarness.h"

#include <string>
#include <vector>

class ScoreHarness : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        ASSERT_TRUE(ScoreFeedStart());
    }

    static void Samples(const std::vector<uint32_t>& columns, uint32_t rows, const ScoreRule& rule) {
        ScoreFeedSamples(columns, rows, rule);
    }
    static void Append(const std::vector<uint32_t>& columns, const ScoreRule& rule) { ScoreFeedAppend(columns, rule); }
    static void Box(uint32_t slot, uint32_t flags, uint32_t limit, const std::wstring& extra, uint32_t extraColour,
                    const std::wstring& label, uint32_t labelColour, uint32_t icon, uint32_t team) {
        ScoreFeedBox(slot, flags, limit, extra, extraColour, label, labelColour, icon, team);
    }
    static void RemoveBox(uint32_t slot) { ScoreFeedRemoveBox(slot); }
    // Moves the services' clock on.
    static void Clock(uint32_t ms) { ScoreFeedClock(ms); }
    static uint32_t Problems(const wchar_t* source) {
        uint32_t n = 0;
        for (const std::wstring& l : LogLines())
            if (l.find(source) != std::wstring::npos) ++n;
        return n;
    }
};
