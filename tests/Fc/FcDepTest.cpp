// The dependency table: parse results of sound and damaged tables, the expansion order,
// shared dependencies, cycles and missing dependencies (logged, never asserted).
#include "Net/Fc/FcDep.h"

#include "Base/rtl/Log.h"
#include "Net/Fc/FcTest.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Writes each word least significant byte first, so 0x100 becomes 00 01 00 00. The words are a
// version, then records of file id, family id, dependency families and a closing 0.
std::vector<uint8_t> Table(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> t;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k) t.push_back(uint8_t(w >> (8 * k)));
    return t;
}

std::mutex s_logMutex;
std::vector<std::string> s_log;
// The sink is registered as a plain function, so the lines it collects live at file scope.
// Narrowing character by character keeps ASCII messages searchable.
void Sink(int, const wchar_t* text) {
    std::string s;
    for (const wchar_t* p = text; *p; ++p) s.push_back(char(*p));
    std::lock_guard<std::mutex> g(s_logMutex);
    s_log.push_back(s);
}

class FcDepTest : public ::testing::Test {
protected:
    void SetUp() override {
        FcDepClear();
        // Emptied before the sink is registered, so the counts of Logged cover the running test
        // alone.
        s_log.clear();
        LogAddSink(&Sink);
    }
    void TearDown() override {
        LogRemoveSink(&Sink);
        FcDepClear();
        FcDepWorkFree(m_work);
    }
    int Parse(const std::vector<uint8_t>& t) { return FcDepParse(uint32_t(t.size()), t.data()); }
    // Only the family is filled in; FcDepExpand rewrites the list in place and supplies the file
    // ids. With noDeps set, the families come back without their dependencies.
    std::vector<FcFilePair> Expand(std::initializer_list<uint32_t> families, bool noDeps = false) {
        std::vector<FcFilePair> pairs;
        for (uint32_t f : families) pairs.push_back({0, f});
        FcDepExpand(pairs, &m_work, noDeps);
        return pairs;
    }
    static std::vector<uint32_t> Families(const std::vector<FcFilePair>& pairs) {
        std::vector<uint32_t> out;
        for (const FcFilePair& p : pairs) out.push_back(p.familyId);
        return out;
    }
    static size_t Logged(const std::string& part) {
        std::lock_guard<std::mutex> g(s_logMutex);
        size_t n = 0;
        // A line counts once, however often it contains the part.
        for (const std::string& l : s_log) n += l.find(part) != std::string::npos;
        return n;
    }
    // Starts null and is passed by address to FcDepExpand, so several expansions in one test share
    // the same work data until TearDown frees it.
    FcDepWork* m_work = nullptr;
};

TEST_F(FcDepTest, ParseResults) {
    struct Case {
        const char* what;
        std::vector<uint8_t> table;
        int result;
    };
    // Seventeen bytes: four whole words and one stray byte. That gives kFcDepNoEnd, whereas three
    // bytes alone are too few for the version word and give kFcDepShort.
    std::vector<uint8_t> odd = Table({0, 0x100, 0xA, 0});
    odd.push_back(0);
    const Case cases[] = {
        {"empty", {}, kFcDepShort},
        {"three bytes", {0, 0, 0}, kFcDepShort},
        {"version only", Table({0}), kFcDepOk},
        {"version 1", Table({1}), kFcDepVersion},
        {"one word of a record", Table({0, 0x100}), kFcDepShort},
        {"no terminator", Table({0, 0x100, 0xA, 0xB}), kFcDepShort},
        {"file id 0", Table({0, 0, 0xA, 0}), kFcDepNoFileId},
        {"family 0", Table({0, 0x100, 0, 0}), kFcDepNoFamily},
        {"a byte after the last record", odd, kFcDepNoEnd},
        {"family twice", Table({0, 0x100, 0xA, 0, 0x101, 0xA, 0}), kFcDepDuplicate},
        {"record without dependencies", Table({0, 0x100, 0xA, 0}), kFcDepOk},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty table; otherwise a family kept by an accepted case could
        // turn a later table into a duplicate.
        FcDepClear();
        EXPECT_EQ(Parse(c.table), c.result) << c.what;
        std::vector<FcFilePair> pairs;
        // An accepted case has already put its family into the global table through Parse, yet the
        // same bytes must be accepted again here: the pair parser does not count those families as
        // duplicates.
        EXPECT_EQ(FcDepParseToPairs(uint32_t(c.table.size()), c.table.data(), pairs), c.result) << c.what;
        if (c.result != kFcDepOk) {
            EXPECT_EQ(FcDepCount(), 0u) << c.what << ": nothing of a refused table is kept";
            EXPECT_TRUE(pairs.empty()) << c.what;
        }
    }
}

TEST_F(FcDepTest, ASecondTableWithTheSameFamiliesIsRefused) {
    ASSERT_EQ(Parse(Table({0, 0x100, 0xA, 0})), kFcDepOk);
    EXPECT_EQ(Parse(Table({0, 0x200, 0xA, 0})), kFcDepDuplicate);
    // The refused table must not replace the file id 0x100 with its own 0x200.
    EXPECT_EQ(FcDepCurrent(0xA), 0x100u);
}

TEST_F(FcDepTest, DependenciesComeFirstTheLastListedFirst) {
    // A -> B, C
    ASSERT_EQ(Parse(Table({0, 0x1A, 0xA, 0xB, 0xC, 0, 0x1B, 0xB, 0, 0x1C, 0xC, 0})), kFcDepOk);
    const std::vector<FcFilePair> out = Expand({0xA});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(Families(out), (std::vector<uint32_t>{0xC, 0xB, 0xA}));
    EXPECT_EQ(out[0].fileId, 0x1Cu);
    EXPECT_EQ(out[2].fileId, 0x1Au);
    EXPECT_EQ(Families(Expand({0xA}, true)), (std::vector<uint32_t>{0xA}));
}

TEST_F(FcDepTest, ASharedDependencyComesOnceBeforeTheFirstFileThatNeedsIt) {
    // A -> S, B -> S, S -> T
    ASSERT_EQ(Parse(Table({0, 0x1A, 0xA, 0x5, 0, 0x1B, 0xB, 0x5, 0, 0x15, 0x5, 0x7, 0, 0x17, 0x7, 0})), kFcDepOk);
    // A pulls in S, which pulls in T, giving 7, 5, A. When B is reached S is already placed, so
    // only B is added.
    EXPECT_EQ(Families(Expand({0xA, 0xB})), (std::vector<uint32_t>{0x7, 0x5, 0xA, 0xB}));
    // The second request for B adds nothing, and the order of first requests decides that B
    // precedes A.
    EXPECT_EQ(Families(Expand({0xB, 0xA, 0xB})), (std::vector<uint32_t>{0x7, 0x5, 0xB, 0xA}));
    // A family the table lacks is left out.
    EXPECT_EQ(Families(Expand({0x99, 0xB})), (std::vector<uint32_t>{0x7, 0x5, 0xB}));
}

TEST_F(FcDepTest, ACycleIsLoggedAndStopsTheWalk) {
    // A -> B -> C -> A, and D -> D.
    ASSERT_EQ(Parse(Table({0, 0x1A, 0xA, 0xB, 0, 0x1B, 0xB, 0xC, 0, 0x1C, 0xC, 0xA, 0, 0x1D, 0xD, 0xD, 0})), kFcDepOk);
    EXPECT_EQ(Families(Expand({0xA})), (std::vector<uint32_t>{0xC, 0xB, 0xA}));
    EXPECT_EQ(Families(Expand({0xD})), (std::vector<uint32_t>{0xD}));
    // One message at least for each of the two expansions; the lower bound leaves open how often a
    // single cycle is reported.
    EXPECT_GE(Logged("FcDep cycle"), 2u);
}

TEST_F(FcDepTest, AMissingDependencyIsLoggedAndSkipped) {
    ASSERT_EQ(Parse(Table({0, 0x1A, 0xA, 0xE, 0xB, 0, 0x1B, 0xB, 0})), kFcDepOk);
    EXPECT_EQ(Families(Expand({0xA})), (std::vector<uint32_t>{0xB, 0xA}));
    // The message names the missing family first, then the file id and family of the record that
    // lists it.
    EXPECT_EQ(Logged("FcDep (0xe, 0x1a:0xa)"), 1u);
}

TEST_F(FcDepTest, RandomTablesParseOrAreRefusedAndExpandWithoutEnd) {
    // A fixed seed makes every run see the same tables. The low bits of such a generator repeat
    // quickly, so next drops eight of them.
    uint32_t seed = 777;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 500; ++round) {
        FcDepClear();
        // Small ids so that records depend on each other, with cycles and gaps.
        std::vector<uint32_t> words{0};
        const uint32_t records = next() % 12;
        for (uint32_t r = 0; r < records; ++r) {
            words.push_back(0x100 + next() % 8);
            words.push_back(1 + next() % 10);
            // Records have families 1 to 10 but dependencies reach 12, so 11 and 12 are missing
            // whenever they are listed.
            for (uint32_t d = next() % 4; d > 0; --d) words.push_back(1 + next() % 12);
            words.push_back(0);
        }
        std::vector<uint8_t> t;
        for (uint32_t w : words)
            for (int k = 0; k < 4; ++k) t.push_back(uint8_t(w >> (8 * k)));
        // About a third of the tables are cut to a shorter length, which can fall inside a word,
        // inside a record or exactly between two records.
        if (next() % 3 == 0 && !t.empty()) t.resize(next() % t.size());
        const int r = Parse(t);
        ASSERT_GE(r, kFcDepOk);
        ASSERT_LE(r, kFcDepDuplicate);
        if (r != kFcDepOk) continue;
        // These are all the families a record can have here, so each accepted record is requested.
        // A walk that did not stop at cycles would hang in this call.
        const std::vector<FcFilePair> out = Expand({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        std::set<uint32_t> seen;
        for (const FcFilePair& p : out) EXPECT_TRUE(seen.insert(p.familyId).second) << "once each";
        EXPECT_LE(out.size(), FcDepCount());
    }
}

TEST_F(FcDepTest, ListAllAndAddKeepTableOrder) {
    ASSERT_EQ(Parse(Table({0, 0x1B, 0xB, 0, 0x1A, 0xA, 0xB, 0})), kFcDepOk);
    const uint32_t deps[] = {0xA};
    // FcDepAdd takes the family before the file id, the reverse of a table record.
    FcDepAdd(0xC, 0x1C, 1, deps);
    std::vector<FcFilePair> all;
    FcDepListAll(all);
    EXPECT_EQ(Families(all), (std::vector<uint32_t>{0xB, 0xA, 0xC}));
    EXPECT_EQ(Families(Expand({0xC})), (std::vector<uint32_t>{0xB, 0xA, 0xC}));
}

} // namespace
