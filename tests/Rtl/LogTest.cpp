// Logging: formatting, sinks, the 10-second report filter and the queue with its readers.
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "tests/support/HvChild.h"
#include "Base/rtl/RtlTest.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace rtl_log_test {

namespace {

// Tests logging on its two ways out: sinks, which are called with each message, and a queue, which
// holds messages while readers are open. For the sink tests the fixture registers Capture, which
// stores each level and text in g_seen under g_lock. The report tests add a simulated clock, so
// that the ten-second filter can be checked to the millisecond. The queue tests use no fixture;
// each must close its readers, or its messages would stay queued for the next one. The child cases
// cover calls that must end the process.
struct Entry {
    int level;
    std::wstring text;
};

std::mutex g_lock;
std::vector<Entry> g_seen;

void Capture(int level, const wchar_t* text) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_seen.push_back({level, text});
}
// Sinks are removed by function pointer, so filling the table takes distinct functions; what they
// do doesn't matter.
void Other1(int, const wchar_t*) {}
void Other2(int, const wchar_t*) {}
void Other3(int, const wchar_t*) {}
void Other4(int, const wchar_t*) {}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before Capture is registered; the other way round, a message from another thread
        // could be written during the clear.
        g_seen.clear();
        LogAddSink(&Capture);
    }
    void TearDown() override { LogRemoveSink(&Capture); }
    // Returns a copy made under the lock, so the checks don't race with a message that arrives
    // later.
    std::vector<Entry> Seen() {
        std::lock_guard<std::mutex> guard(g_lock);
        return g_seen;
    }
};

TEST_F(LogTest, FormatsNarrowAndWideWithTheirStringConventions) {
    // %s means a string of the function's own width and %S one of the other width, so the same
    // pair swaps meaning between LogPrintfA and LogPrintfW.
    LogPrintfA(LogProblem, "n=%d %s %S", 7, "narrow", L"wide");
    LogPrintfW(LogLevel3, L"w=%u %s %S", 8u, L"wide", "narrow");
    auto seen = Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].level, 2);
    EXPECT_EQ(seen[0].text, L"n=7 narrow wide");
    EXPECT_EQ(seen[1].level, 3);
    EXPECT_EQ(seen[1].text, L"w=8 wide narrow");
}

TEST_F(LogTest, LongTextsAreCutTo1023Characters) {
    std::string longNarrow(3000, 'a');
    std::wstring longWide(3000, L'b');
    LogPrintfA(LogDetail, "%s", longNarrow.c_str());
    LogPrintfW(LogDetail, L"%s", longWide.c_str());
    auto seen = Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, std::wstring(1023, L'a'));
    EXPECT_EQ(seen[1].text, std::wstring(1023, L'b'));
}

TEST_F(LogTest, SinkTableHoldsFourAndIgnoresUnknownRemovals) {
    // Capture holds one slot; three more fill the table; the fifth is ignored.
    LogAddSink(&Other1);
    LogAddSink(&Other2);
    LogAddSink(&Other3);
    LogAddSink(&Other4);
    LogRemoveSink(&Other4); // not registered: nothing changes
    LogPrintfA(LogInfo, "still here");
    // Capture still gets the message exactly once: neither the fifth add nor the unknown removal
    // has touched its slot.
    EXPECT_EQ(Seen().size(), 1u);
    // The table is shared by the whole process, so slots left in use would make adds in later
    // tests fail silently.
    LogRemoveSink(&Other1);
    LogRemoveSink(&Other2);
    LogRemoveSink(&Other3);
    LogAddSink(&Other4); // a slot is free now
    LogRemoveSink(&Other4);
}

class LogReportTest : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        context = PropContextCreate(PropInteractive);
        PropSetCurrent(context);
        // The start time is set before the mode is switched, so nothing reads a simulated clock
        // that has no value yet.
        TimeSetSimulated(1000u, 130000000000000000ull);
        TimeSetMode(TimeModeSimulated);
    }
    void TearDown() override {
        TimeSetMode(TimeModeReal);
        // The context is detached before it is destroyed, so the current pointer never refers to
        // freed memory.
        PropSetCurrent(nullptr);
        PropContextDestroy(context);
        LogTest::TearDown();
    }
    PropContext* context = nullptr;
};

TEST_F(LogReportTest, SameReportReachesTheSinksOncePerTenSeconds) {
    static const char kSource[] = "LogTestA";
    LogReport(LogProblem, kSource, 10, "lost %d", 1);
    LogReport(LogProblem, kSource, 10, "lost %d", 1);
    TimeAdvance(9999);
    LogReport(LogProblem, kSource, 10, "lost %d", 1); // age 9,999 ms: still remembered
    EXPECT_EQ(Seen().size(), 1u);
    LogReport(LogProblem, kSource, 11, "lost %d", 1);  // another line: logged at once
    LogReport(LogProblem, kSource, 10, "lost %d", 2);  // another text: logged at once
    EXPECT_EQ(Seen().size(), 3u);
    TimeAdvance(1); // 10.0 s after the first
    // The repeat dropped at 9,999 ms must not have renewed the entry: the age counts from the
    // first report, now 10,000 ms old, not from the repeat 1 ms ago.
    LogReport(LogProblem, kSource, 10, "lost %d", 1);
    auto seen = Seen();
    ASSERT_EQ(seen.size(), 4u);
    for (const Entry& e : seen) EXPECT_EQ(e.level, LogInfo); // reports are always level 1
    EXPECT_EQ(seen[0].text, L"lost 1");
    EXPECT_EQ(seen[3].text, L"lost 1");
}

TEST_F(LogReportTest, ForgottenReportsReachTheSinksAgainAtOnce) {
    // Has a source name of its own, because the simulated clock starts at the same time in each of
    // these tests: the same line and text remembered from another test could otherwise hide this
    // report.
    static const char kSource[] = "LogTestC";
    LogReport(LogProblem, kSource, 10, "lost %d", 1);
    LogReport(LogProblem, kSource, 10, "lost %d", 1);
    EXPECT_EQ(Seen().size(), 1u);
    // The clock hasn't moved, so just the forgetting can let the third report through.
    LogReportsForget();
    LogReport(LogProblem, kSource, 10, "lost %d", 1);
    EXPECT_EQ(Seen().size(), 2u);
}

TEST_F(LogReportTest, PercentSignsInTheTextArePassedOnUnchanged) {
    // The finished text contains %s itself. If it were used as a format again on its way to the
    // sinks, that %s would read an argument that isn't there.
    LogReport(LogDetail, "LogTestB", 1, "%s", "50%s done");
    LogReportW(LogDetail, "LogTestB", 2, L"%s", L"%d%%");
    auto seen = Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, L"50%s done");
    EXPECT_EQ(seen[1].text, L"%d%%");
}

// Copies each text at once, because the pointer from LogReaderNext is good only until the next
// call on that reader. At the end the level must be LogNone, even when nothing was read.
std::vector<std::wstring> ReadAll(LogReader* reader) {
    std::vector<std::wstring> out;
    int level = -1;
    while (const wchar_t* text = LogReaderNext(reader, &level)) out.push_back(text);
    EXPECT_EQ(level, LogNone);
    return out;
}

TEST(LogQueue, ReadersSeeMessagesFromWhereTheyOpened) {
    LogPrintfA(LogInfo, "before any reader");
    EXPECT_EQ(LogQueueBytes(), 0u); // nothing is queued without a reader
    // This reader never reads, so the queue has to keep everything logged after this point, even
    // once the other readers are done.
    LogReader* keeper = LogReaderOpen(0);
    LogPrintfA(LogInfo, "one");
    LogReader* late = LogReaderOpen(0);
    LogPrintfW(LogProblem, L"two");
    // Starts at the oldest queued message, which is "one"; the message logged before any reader
    // was never queued.
    LogReader* front = LogReaderOpen(LogReaderFromStart);

    int level = -1;
    EXPECT_EQ(ReadAll(late), (std::vector<std::wstring>{L"two"}));
    const wchar_t* t = LogReaderNext(front, &level);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::wstring(t), L"one");
    EXPECT_EQ(level, LogInfo);
    t = LogReaderNext(front, &level);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::wstring(t), L"two");
    EXPECT_EQ(level, LogProblem);
    // Reaching the end doesn't close the reader or use it up: it keeps its place and goes on with
    // whatever is logged next.
    EXPECT_EQ(LogReaderNext(front, &level), nullptr);
    EXPECT_EQ(level, LogNone);
    // A message logged after the end is returned by the next call.
    LogPrintfA(LogDetail, "three");
    t = LogReaderNext(front, &level);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::wstring(t), L"three");
    EXPECT_EQ(level, LogDetail);
    EXPECT_EQ(ReadAll(late), (std::vector<std::wstring>{L"three"}));
    LogReaderClose(front);
    LogReaderClose(late);
    EXPECT_GT(LogQueueBytes(), 0u); // the keeper still holds everything since it opened
    LogReader* all = LogReaderOpen(LogReaderFromStart);
    EXPECT_EQ(ReadAll(all), (std::vector<std::wstring>{L"one", L"two", L"three"}));
    LogReaderClose(all);
    LogReaderClose(keeper);
    EXPECT_EQ(LogQueueBytes(), 0u); // the last close frees every queued message
    LogPrintfA(LogInfo, "after the last reader");
    EXPECT_EQ(LogQueueBytes(), 0u);
}

TEST(LogQueue, KeepsOnlyTheNewestMegabyteAndTheTextAReaderHolds) {
    LogReader* keeper = LogReaderOpen(0);
    LogReader* reader = LogReaderOpen(0);
    LogPrintfA(LogInfo, "held message");
    int level = -1;
    const wchar_t* held = LogReaderNext(reader, &level);
    ASSERT_NE(held, nullptr);
    std::string body(900, 'x');
    const int count = 3000; // about 5.4 MB of text
    for (int i = 0; i < count; ++i) LogPrintfA(LogDetail, "%05d %s", i, body.c_str());
    EXPECT_LE(LogQueueBytes(), LogQueueLimitBytes);
    // Trimming drops whole messages. Each has 906 characters, or 1,812 bytes with two-byte
    // wchar_t, so a full queue stays within a few kilobytes of its limit.
    EXPECT_GT(LogQueueBytes(), LogQueueLimitBytes - 4096);
    EXPECT_EQ(std::wstring(held), L"held message"); // still valid until the next call

    LogReader* all = LogReaderOpen(LogReaderFromStart);
    std::vector<std::wstring> kept = ReadAll(all);
    ASSERT_GT(kept.size(), 400u);
    // The reader still holds this text, so it survives although the messages logged right after it
    // were dropped.
    EXPECT_EQ(kept.front(), L"held message");
    // The rest is the newest messages, in order, ending with the last one logged.
    for (size_t i = 1; i < kept.size(); ++i) {
        // Counts back from the end: with 501 texts kept, index 1 must be message 2500 and index
        // 500 message 2999.
        int expected = count - static_cast<int>(kept.size() - i);
        ASSERT_EQ(std::stoi(kept[i].substr(0, 5)), expected) << i;
    }
    LogReaderClose(all);
    LogReaderClose(reader);
    LogReaderClose(keeper);
    EXPECT_EQ(LogQueueBytes(), 0u);
}

TEST(LogQueue, MessagesFromManyThreadsAreAllQueuedInOrderPerThread) {
    LogReader* reader = LogReaderOpen(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) LogPrintfA(LogDetail, "t%d %d", t, i);
        });
    }
    for (auto& th : threads) th.join();
    int next[4] = {0, 0, 0, 0};
    int level = -1;
    int total = 0;
    while (const wchar_t* text = LogReaderNext(reader, &level)) {
        int t = -1, i = -1;
        if (swscanf(text, L"t%d %d", &t, &i) != 2 || t < 0 || t > 3) continue; // other modules' lines
        // Order is promised within one thread only, so each thread has its own expected number.
        // Resuming from i + 1 makes one lost message fail once, not on each message after it.
        EXPECT_EQ(i, next[t]) << t;
        next[t] = i + 1;
        ++total;
    }
    // The texts are just a few characters long, so the queue's size limit must not cost any of the
    // 4 x 500 messages.
    EXPECT_EQ(total, 2000);
    LogReaderClose(reader);
}

// 4 is one above LogLevel3, the highest level the other tests log with.
HV_CHILD_CASE(LogLevelFour) { LogPrintfW(4, L"x"); }
HV_CHILD_CASE(LogNullSink) { LogAddSink(nullptr); }
HV_CHILD_CASE(LogNullReader) { LogReaderClose(nullptr); }
HV_CHILD_CASE(LogNullFormat) { LogPrintfA(LogInfo, nullptr); }

TEST(LogAssert, MisuseEndsTheProcess) {
    struct Case { const char* child; int line; } cases[] = {
        {"LogLevelFour", -1}, {"LogNullSink", 209}, {"LogNullReader", 385}, {"LogNullFormat", -1}};
    for (const Case& k : cases) {
        HvChildResult r = HvRunChild(k.child);
        EXPECT_TRUE(HvChildAsserted(r, "Log", k.line)) << k.child;
    }
}

} // namespace

} // namespace rtl_log_test
