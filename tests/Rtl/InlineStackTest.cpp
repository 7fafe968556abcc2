// The inline stack: last in, first out across the inline part and the heap spill, whatever the
// order of pushes and pops, and no spill while the depth stays within the inline part.
#include "Base/rtl/InlineStack.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(InlineStack, KeepsLastInFirstOutAcrossTheSpill) {
    InlineStack<uint32_t, 3> stack;
    std::vector<uint32_t> model;
    uint32_t next = 1;
    // Pushes and pops in an order that fills the inline part, spills, drains the spill, and
    // spills again: a reference vector says what each pop must give.
    const char* script = "ppppp o pp ooo p oooo o p";
    for (const char* c = script; *c; ++c) {
        if (*c == 'p') {
            stack.Push(next);
            model.push_back(next++);
        } else if (*c == 'o') {
            uint32_t v = 0;
            const bool had = !model.empty();
            ASSERT_EQ(stack.Pop(&v), had) << (c - script);
            if (had) {
                EXPECT_EQ(v, model.back()) << (c - script);
                model.pop_back();
            }
        }
        EXPECT_EQ(stack.Count(), model.size()) << (c - script);
        EXPECT_EQ(stack.Spilled(), model.size() > 3) << (c - script);
    }
    uint32_t v = 0;
    while (!model.empty()) {
        ASSERT_TRUE(stack.Pop(&v));
        EXPECT_EQ(v, model.back());
        model.pop_back();
    }
    EXPECT_FALSE(stack.Pop(&v));
}

} // namespace
