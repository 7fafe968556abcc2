// Assertion cases: checks a table of child cases (tests/support/HvChild.h) that must end through
// the assertion routine naming a source and line. The children of one table run at the same
// time, one process each, so a table costs about one child's time.
// Test threads only; each call keeps its own results (no shared state, no lock).
#pragma once

#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <future>
#include <initializer_list>
#include <string>
#include <vector>

struct HvAssertCase {
    const char* name;   // the HV_CHILD_CASE
    const char* source; // the source name the assertion reports
    int line;           // and its line
};

inline void HvExpectAsserts(std::initializer_list<HvAssertCase> cases) {
    std::vector<std::future<HvChildResult>> runs;
    for (const HvAssertCase& c : cases)
        runs.push_back(std::async(std::launch::async, [name = c.name] { return HvRunChild(name); }));
    size_t i = 0;
    for (const HvAssertCase& c : cases) {
        HvChildResult r = runs[i++].get();
        EXPECT_TRUE(HvChildAsserted(r, c.source, c.line)) << c.name;
    }
}
