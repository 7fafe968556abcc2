// Assertion cases: checks a table of child cases (tests/support/HvChild.h) that must end through
// the assertion routine naming a source and line. The children of one table run at the same
// time, one process each, so a table costs about one child's time.
// Test threads only; each call keeps its own results (no shared state, no lock).
#pragma once

#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <initializer_list>
#include <string>
#include <vector>

struct HvAssertCase {
    const char* name;   // the HV_CHILD_CASE
    const char* source; // the source name the assertion reports
    int line;           // and its line
};

// True when text holds "field" followed by the end or a character that cannot continue it.
inline bool HvHasField(const std::string& text, const std::string& field) {
    for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + 1)) {
        size_t end = at + field.size();
        if (end == text.size() || !isalnum(static_cast<uint8_t>(text[end]))) return true;
    }
    return false;
}

inline void HvExpectAsserts(std::initializer_list<HvAssertCase> cases) {
    std::vector<std::future<HvChildResult>> runs;
    for (const HvAssertCase& c : cases)
        runs.push_back(std::async(std::launch::async, [name = c.name] { return HvRunChild(name); }));
    size_t i = 0;
    for (const HvAssertCase& c : cases) {
        HvChildResult r = runs[i++].get();
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_TRUE(HvHasField(r.output, "File: " + std::string(c.source))) << c.name << "\n" << r.output;
        EXPECT_TRUE(HvHasField(r.output, "Line: " + std::to_string(c.line))) << c.name << "\n" << r.output;
    }
}
