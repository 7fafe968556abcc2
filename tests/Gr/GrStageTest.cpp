// The stage splitter: a table of splits as a back end asks for them (pass after pass with a
// fixed limit), the records before the finishing step, and invariants over random inputs.
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrStage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace gr_gr_stage_test {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Rec {
    uint32_t color;
    uint32_t alpha;
    int32_t texture; // -1 none
    bool operator==(const Rec& o) const { return color == o.color && alpha == o.alpha && texture == o.texture; }
};
using Pass = std::vector<Rec>;

std::string Show(const std::vector<Pass>& passes) {
    std::string s;
    for (const Pass& p : passes) {
        s += "[";
        for (const Rec& r : p)
            s += "{" + std::to_string(r.color) + "," + std::to_string(r.alpha) + "," + std::to_string(r.texture) + "}";
        s += "]";
    }
    return s;
}

struct Split {
    bool ok = true;
    std::vector<Pass> passes;
    std::vector<std::vector<GrStageRecord>> raw;
    std::vector<uint32_t> last;
};

// Asks pass after pass with the same limit, as a back end does, until the last pass.
Split SplitAll(const std::vector<uint32_t>& ops, const std::vector<uint32_t>& flags, uint32_t limit) {
    Split out;
    uint32_t limits[64] = {};
    for (uint32_t pass = 0; pass < 64; ++pass) {
        GrStageRecord records[GrStageMaxRecords + 1];
        for (auto& r : records) r = GrStageRecord{0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
        limits[pass] = limit;
        uint32_t last = 7;
        if (!GrStageSplit(uint32_t(ops.size()), ops.data(), flags.data(), pass, limits, records, &last)) {
            out.ok = false;
            return out;
        }
        EXPECT_LE(limits[pass], limit) << "pass " << pass;
        EXPECT_EQ(records[limits[pass]].colorOp, 0xDEADu) << "written past the count";
        Pass p;
        std::vector<GrStageRecord> raw;
        for (uint32_t i = 0; i < limits[pass]; ++i) {
            p.push_back({records[i].colorOp, records[i].alphaOp, int32_t(records[i].texture)});
            raw.push_back(records[i]);
        }
        out.passes.push_back(p);
        out.raw.push_back(raw);
        out.last.push_back(last);
        if (last) return out;
    }
    ADD_FAILURE() << "no last pass";
    return out;
}

struct Case {
    const char* what;
    std::vector<uint32_t> ops;
    std::vector<uint32_t> flags;
    uint32_t limit;
    std::vector<Pass> expected;
};

} // namespace

TEST(GrStage, SplitsAsTheTableSays) {
    const Case cases[] = {
        {"one replacing texture", {0}, {0}, 7, {{{0, 16, 0}, {0, 24, -1}}}},
        {"an irregular operation reads its alpha", {7}, {0}, 7, {{{0, 0, 0}, {7, 24, -1}}}},
        {"0 and 4 fit one pass of three", {0, 4}, {0, 0}, 3, {{{0, 16, 0}, {4, 16, 1}, {0, 24, -1}}}},
        {"0 and 4 with two records a pass", {0, 4}, {0, 0}, 2, {{{0, 16, 0}, {0, 24, -1}}, {{0, 0, 1}, {4, 24, -1}}}},
        {"three adds group", {3, 3, 3}, {0, 0, 0}, 7, {{{0, 16, 0}, {3, 16, 1}, {3, 16, 2}, {3, 24, -1}}}},
        {"add then 4 are two groups", {3, 4}, {0, 0}, 7, {{{0, 16, 0}, {3, 24, -1}}, {{0, 0, 1}, {4, 24, -1}}}},
        {"0x400000 ends the pass", {0, 4, 4}, {0, 0, 0x400000}, 7,
         {{{0, 16, 0}, {4, 16, 1}, {0, 24, -1}}, {{0, 0, 2}, {4, 24, -1}}}},
        {"three adds, two records a pass", {3, 3, 3}, {0, 0, 0}, 2,
         {{{0, 16, 0}, {3, 24, -1}}, {{0, 16, 1}, {3, 24, -1}}, {{0, 16, 2}, {3, 24, -1}}}},
        // A generated add on a texture whose own operation is add: one combined first record,
        // and the replacing texture follows with the alternative operation.
        {"generated add takes the first record", {0, 3}, {0, 0x1 | 0x08}, 7, {{{3, 16, 1}, {3, 16, 0}, {0, 24, -1}}}},
        // An entry flagged 0x200000 yields a stage without texture.
        {"secondary stage", {3, 3, 3}, {0, 0x200000 | 0x1 | 0x08, 0}, 7,
         {{{0, 16, 0}, {3, 16, -1}, {3, 16, 2}, {3, 24, -1}}}},
    };
    for (const Case& c : cases) {
        Split s = SplitAll(c.ops, c.flags, c.limit);
        ASSERT_TRUE(s.ok) << c.what;
        EXPECT_EQ(s.passes, c.expected) << c.what << ": got " << Show(s.passes);
        for (size_t p = 0; p + 1 < s.last.size(); ++p) EXPECT_EQ(s.last[p], 0u) << c.what;
    }
}

TEST(GrStage, PassEndFlagTravelsWithTheRecordsOfItsPass) {
    Split s = SplitAll({0, 4, 4}, {0, 0, 0x400000}, 7);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.raw.size(), 2u);
    for (const GrStageRecord& r : s.raw[0]) EXPECT_EQ(r.flags & 0x400000, 0u);
    for (const GrStageRecord& r : s.raw[1]) EXPECT_EQ(r.flags & 0x400000, 0x400000u);
    // 0x80000 sticks to every later record once a texture had it.
    Split t = SplitAll({3, 3}, {0x80000, 0}, 2);
    ASSERT_TRUE(t.ok);
    ASSERT_EQ(t.raw.size(), 2u);
    EXPECT_EQ(t.raw[1][0].flags & 0x80000, 0x80000u);
    EXPECT_EQ(t.raw[1][1].flags & 0x80000, 0x80000u);
}

TEST(GrStage, CombinationsThatCannotBePlacedFailInsteadOfStopping) {
    struct Bad {
        const char* what;
        std::vector<uint32_t> ops;
        std::vector<uint32_t> flags;
        uint32_t limit;
    };
    const Bad cases[] = {
        {"operation above 15", {16}, {0}, 7},
        {"secondary stage without generated kind", {0, 4}, {0, 0x200000}, 7},
        {"limit of one record", {0}, {0}, 1},
    };
    for (const Bad& c : cases) EXPECT_FALSE(SplitAll(c.ops, c.flags, c.limit).ok) << c.what;

    // Earlier passes that disagree with the replay, and a pass past the last one.
    uint32_t ops[2] = {0, 4}, flags[2] = {0, 0};
    GrStageRecord records[8];
    uint32_t last = 0;
    uint32_t limits[4] = {5, 7, 0, 0}; // pass 0 really produces 3 records with room for 5
    EXPECT_EQ(GrStageSplit(2, ops, flags, 1, limits, records, &last), 0u);
    uint32_t limits2[4] = {7, 7, 0, 0};
    EXPECT_EQ(GrStageSplit(2, ops, flags, 0, limits2, records, &last), 1u);
    EXPECT_EQ(GrStageSplit(2, ops, flags, 1, limits2, records, &last), 0u);
}

TEST(GrStage, FinishingSetsInputBitsFromTheFlags) {
    GrStageRecord r[3] = {
        {9, 5, 16, 0x20, 0, 5, 6, 1, 1},         // first, with texture, colour input 0x20
        {9, 13, 0, 0x10, kNone, 5, 6, 1, 1},     // without texture, alpha input 0x10
        {9, 0, 24, 0, kNone, 0x7FFFFFFF, kNone, 1, 1},
    };
    GrStageFinish(r, 3);
    EXPECT_EQ(r[0].inputs, 0x401u);
    EXPECT_EQ(r[0].colorOp, 5u); // it reads its input: the operation stays
    EXPECT_EQ(r[0].texCoord, 5u); // stages with texture keep 5 and 6 for the material
    EXPECT_EQ(r[1].inputs, 8u);
    EXPECT_EQ(r[1].colorOp, 16u); // no colour input: the colour stage does nothing
    EXPECT_EQ(r[1].texCoord, 0x7FFFFFFFu);
    EXPECT_EQ(r[1].transform, kNone);
    EXPECT_EQ(r[2].inputs, 0u);
    for (const GrStageRecord& x : r) {
        EXPECT_EQ(x.program, kNone);
        EXPECT_EQ(x.fallback, kNone);
    }
    // A first texture stage reading alpha without an alpha input reads the texture's alpha.
    GrStageRecord a[2] = {{0, 0, 0, 0, 0, 0, kNone, 0, 0}, {0, 0, 24, 0, kNone, 0, kNone, 0, 0}};
    GrStageFinish(a, 2);
    EXPECT_EQ(a[0].inputs, 3u);
    EXPECT_EQ(a[0].alphaOp, 0u);
}

// Random operations and flags, as callers and files may give them: every split either fails or
// keeps every pass within its limit, ends each pass with one closing record, replays the same
// way, and uses each texture with a texture of its own exactly once.
TEST(GrStage, RandomSplitsKeepTheirLimitsAndUseEachTextureOnce) {
    std::mt19937 random(1234);
    static const uint32_t kFlagBits[] = {0x1, 0x2, 0x4, 0x08, 0x10, 0x20, 0x40, 0x80000, 0x100000, 0x200000, 0x400000};
    uint32_t succeeded = 0;
    for (int round = 0; round < 3000; ++round) {
        uint32_t n = 1 + random() % 8;
        std::vector<uint32_t> ops(n), flags(n);
        for (uint32_t i = 0; i < n; ++i) {
            ops[i] = random() % 16;
            flags[i] = 0;
            if (random() % 3 == 0) flags[i] |= kFlagBits[random() % 11];
            if (random() % 3 == 0) flags[i] |= kFlagBits[random() % 11];
        }
        uint32_t limit = 2 + random() % 6;
        Split s = SplitAll(ops, flags, limit);
        if (!s.ok) continue;
        ++succeeded;
        std::vector<int> used(n, 0);
        for (size_t p = 0; p < s.raw.size(); ++p) {
            const auto& pass = s.raw[p];
            ASSERT_GE(pass.size(), 2u);
            ASSERT_LE(pass.size(), limit);
            for (size_t i = 0; i + 1 < pass.size(); ++i) {
                EXPECT_NE(pass[i].alphaOp, 24u);
                if (pass[i].texture != kNone) {
                    ASSERT_LT(pass[i].texture, n);
                    ++used[pass[i].texture];
                }
            }
            EXPECT_EQ(pass.back().alphaOp, 24u);
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (flags[i] & 0x200000) continue;
            EXPECT_EQ(used[i], 1) << "texture " << i << " round " << round;
        }
        Split again = SplitAll(ops, flags, limit);
        EXPECT_EQ(again.passes, s.passes);
    }
    EXPECT_GT(succeeded, 1000u) << succeeded;
}

} // namespace gr_gr_stage_test
