// Socket addresses: parsing, formatting, ordering; host-name lookups on "ExeLookup".
#include "Exe/ExeAddr.h"
#include "Exe/ExeApi.h"
#include "tests/Exe/ExeTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Checks how socket addresses are parsed, formatted, compared and looked up. The table cases go
// through ExeAddrParse, and the valid ones are formatted back and compared field by field. The
// lookup tests pass a LookupResult as the user pointer; OnLookup fills it on another thread, and
// the test waits for the call count before it reads the results under the lock. That result lives
// on the test's stack, so it has to outlive its callbacks.
struct ParseCase {
    const wchar_t* text;
    int valid;
    const char* dotted; // expected address when valid
    uint16_t port;
};

class ExeAddrParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ExeAddrParseTest, ParsesWithDefaultPort6112) {
    const ParseCase& c = GetParam();
    ExeSockAddr a;
    // Filled with 0xCC so that the check of the zero field below shows the parser clearing those
    // bytes itself, not bytes that happened to be 0.
    memset(&a, 0xCC, sizeof(a));
    ASSERT_EQ(ExeAddrParse(&a, c.text, 6112), c.valid) << testing::PrintToString(std::wstring(c.text));
    if (!c.valid) return;
    wchar_t text[32];
    ExeAddrToString(&a, text, 32, 0);
    std::wstring expected(c.dotted, c.dotted + strlen(c.dotted));
    EXPECT_EQ(std::wstring(text), expected);
    EXPECT_EQ(ExeAddrGetPort(&a), c.port);
    // 2 is AF_INET.
    EXPECT_EQ(a.family, 2);
    for (uint8_t z : a.zero) EXPECT_EQ(z, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ExeAddrParseTest,
    testing::Values(ParseCase{L"1.2.3.4:80", 1, "1.2.3.4", 80},
                    ParseCase{L"1.2.3.4", 1, "1.2.3.4", 6112},
                    ParseCase{L"1.2.3.4:0", 0, "", 0},
                    ParseCase{L"1.2.3.4:70000", 0, "", 0},
                    ParseCase{L":70000", 0, "", 0},
                    ParseCase{L"1.2.3.4x", 0, "", 0},
                    ParseCase{L"0.0.0.0", 0, "", 0},
                    ParseCase{L"", 0, "", 0},
                    ParseCase{L"  1.2.3.4", 1, "1.2.3.4", 6112},
                    ParseCase{L"1.2.3.4 junk", 1, "1.2.3.4", 6112},
                    ParseCase{L"10.1", 1, "10.1.0.0", 6112},
                    ParseCase{L"0x7f.0.0.01", 1, "127.0.0.1", 6112},
                    ParseCase{L"256.1.1.1", 0, "", 0},
                    ParseCase{L"1.2.3.4.5", 0, "", 0},
                    ParseCase{L"1..2", 0, "", 0},
                    ParseCase{L"1.2.3.4:0x50", 1, "1.2.3.4", 80},
                    ParseCase{L"1.2.3.4:65535", 1, "1.2.3.4", 65535}));

TEST(ExeAddr, FormatsWithPortAndOrdersByAddressThenPort) {
    ExeSockAddr a, b;
    ASSERT_EQ(ExeAddrParse(&a, L"10.0.0.1:80", 1), 1);
    // The full text has 11 characters; a capacity of 8 keeps 7 of them and the terminator.
    wchar_t text[8];
    ExeAddrToString(&a, text, 8, 1); // cut to the capacity, terminated
    EXPECT_EQ(std::wstring(text), L"10.0.0.");
    wchar_t full[32];
    ExeAddrToString(&a, full, 32, 1);
    EXPECT_EQ(std::wstring(full), L"10.0.0.1:80");
    ASSERT_EQ(ExeAddrParse(&b, L"10.0.0.1:81", 1), 1);
    EXPECT_LT(ExeAddrCompare(&a, &b), 0);
    EXPECT_GT(ExeAddrCompare(&b, &a), 0);
    EXPECT_TRUE(ExeAddrEqualIp(&a, &b));
    ExeAddrSetPort(80, &b);
    EXPECT_EQ(ExeAddrCompare(&a, &b), 0);
    ASSERT_EQ(ExeAddrParse(&b, L"9.0.0.1:80", 1), 1);
    EXPECT_NE(ExeAddrCompare(&a, &b), 0);
    EXPECT_FALSE(ExeAddrEqualIp(&a, &b));
}

// The mutex guards the two vectors, whose entries at one index come from the same callback. The
// count is atomic so that a test can poll it without the lock.
struct LookupResult {
    std::mutex m;
    std::vector<std::wstring> hosts;
    std::vector<std::vector<ExeSockAddr>> addrs;
    std::atomic<int> calls{0};
    std::atomic<uint32_t> thread{0};
};

void OnLookup(void* user, const wchar_t* host, uint32_t count, const ExeSockAddr* addrs) {
    auto* r = static_cast<LookupResult*>(user);
    std::lock_guard<std::mutex> g(r->m);
    r->hosts.push_back(host);
    r->addrs.emplace_back(addrs, addrs + count);
    r->thread = GetCurrentThreadId();
    // Counted last, so a test that sees the count and then takes the lock finds the entries of
    // this call complete.
    ++r->calls;
}

TEST(ExeAddr, ALookupWithAPortGivesThatPortAndPassesTheTextAsGiven) {
    LookupResult r;
    // The counter covers the whole process, so the test compares against its value before the two
    // lookups.
    uint32_t started = ExeGetCounter(EXE_COUNTER_LOOKUPS_STARTED);
    uint32_t k1 = 0, k2 = 0;
    ExeAddrLookup(&k1, &OnLookup, L"127.0.0.1:7000", 6112, &r);
    ExeAddrLookup(&k2, &OnLookup, L"127.0.0.1", 6112, &r);
    // Keys are odd and go up by 2, so a key is never 0, the value ExeAddrCancelLookups takes for
    // every lookup.
    EXPECT_EQ(k1 & 1, 1u);
    EXPECT_EQ(k2, k1 + 2);
    ASSERT_TRUE(WaitUntil([&] { return r.calls == 2; }, 20000));
    EXPECT_EQ(ExeGetCounter(EXE_COUNTER_LOOKUPS_STARTED), started + 2);
    EXPECT_EQ(ExeGetCounter(EXE_COUNTER_LOOKUPS_PENDING), 0u);
    EXPECT_NE(r.thread.load(), GetCurrentThreadId());
    std::lock_guard<std::mutex> g(r.m);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(r.addrs[i].size(), 1u) << i;
        wchar_t text[32];
        ExeAddrToString(&r.addrs[i][0], text, 32, 1);
        // The replies may come in either order, so the host text decides which port to expect:
        // 7000 from the text itself, or the default 6112.
        if (r.hosts[i] == L"127.0.0.1:7000")
            EXPECT_EQ(std::wstring(text), L"127.0.0.1:7000");
        else
            EXPECT_EQ(std::wstring(text), L"127.0.0.1:6112");
    }
}

TEST(ExeAddr, ALookupWithAPortAbove16BitsCompletesOnceWithNoAddresses) {
    LookupResult r;
    uint32_t key = 0;
    ExeAddrLookup(&key, &OnLookup, L"127.0.0.1:70000", 6112, &r);
    // 0x10050 cut to 16 bits would be 0x50, a valid port 80, so this case shows that the range is
    // checked before the value is narrowed.
    ExeAddrLookup(&key, &OnLookup, L"127.0.0.1:0x10050", 6112, &r);
    ASSERT_TRUE(WaitUntil([&] { return r.calls == 2; }, 20000));
    std::lock_guard<std::mutex> g(r.m);
    for (auto& a : r.addrs) EXPECT_TRUE(a.empty());
}

TEST(ExeAddr, CancellingWithKeyZeroCompletesEveryPendingLookupWithNoAddresses) {
    LookupResult r;
    // Names that cannot resolve, cancelled at once: each lookup completes exactly once,
    // with no addresses, whether the cancel or the failed reply comes first.
    uint32_t key;
    // Each call overwrites the key, so the test could not cancel the first four lookups one by
    // one; key 0 covers them all.
    for (int i = 0; i < 5; ++i) ExeAddrLookup(&key, &OnLookup, L"host.invalid", 6112, &r);
    ExeAddrCancelLookups(&OnLookup, 0);
    ASSERT_TRUE(WaitUntil([&] { return r.calls == 5; }, 30000));
    // Leaves time for a wrong second completion to show up in the count.
    Sleep(50);
    EXPECT_EQ(r.calls.load(), 5);
    std::lock_guard<std::mutex> g(r.m);
    for (auto& a : r.addrs) EXPECT_TRUE(a.empty());
}

} // namespace
