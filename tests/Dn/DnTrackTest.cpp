// The progress tracker on counters given by hand and a driven clock.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Dn/DnLocal.h"
#include "FileSys/ExeFile.h"
#include "Net/Fc/Fc.h"
#include "tests/support/HvTempDir.h"
#include "Dn/DnTest.h"

#include <gtest/gtest.h>

#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace dn_dn_track_test {

namespace {

uint32_t s_now = 0;
uint32_t Clock() {
    return s_now;
}

class DnTrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        DnTestSetClock(&Clock);
        DnTestReset();
        s_now = 0xFFFFF000u; // the clock wraps during the tests
        // The tracker switches the archive's commit mode.
        int error = 0;
        m_archive = ExeArchiveOpen(m_dir.Path(L"Hv.dat").c_str(), kFileAccessRead | kFileAccessWrite, &error, nullptr);
        ASSERT_NE(m_archive, nullptr) << error;
        DnArchiveAttach(m_archive);
    }
    void TearDown() override {
        DnTestReset();
        DnTestSetClock(nullptr);
        DnArchiveAttach(nullptr);
        if (m_archive) ExeArchiveRelease(m_archive);
    }
    HvTempDir m_dir;
    CArchiveFile* m_archive = nullptr;
    struct Status {
        uint32_t stamp, percent, units, phase, bytes, rate, left;
    };
    static Status Get(const FcProgress& p, uint32_t state = kFcStateConnected) {
        Status r{};
        DnTrackGetStatus(state, &p, &r.stamp, &r.percent, &r.units, &r.phase, &r.bytes, &r.rate, &r.left);
        return r;
    }
    // Counters: {current received, current size, done, present, retired, created, bytes, busy}.
    static FcProgress P(uint32_t done, uint32_t retired, uint32_t created, uint32_t bytes, uint32_t curReceived = 0,
                        uint32_t curSize = 0) {
        return FcProgress{curReceived, curSize, done, 0, retired, created, bytes, 0};
    }
};

TEST_F(DnTrackTest, UnitsAreCappedByTheShareOfRetiredEntries) {
    DnTrackReset(FcProgress{}, 0, 0);
    // Nothing received yet: the estimate stands still.
    EXPECT_EQ(Get(P(0, 0, 10, 0)).units, 0u);
    // Plenty of bytes but no entry retired: the target is (1 * 4096 + 5) / 10.
    s_now += 1000;
    EXPECT_EQ(Get(P(0, 0, 10, 100000000)).units, 410u);
    // Six retired over a second (not a burst): the target moves to (7 * 4096 + 5) / 10.
    s_now += 1000;
    EXPECT_EQ(Get(P(6, 6, 10, 100000000)).units, 2867u);
}

TEST_F(DnTrackTest, ABurstOfRetirementsDoesNotRaiseTheTarget) {
    DnTrackReset(FcProgress{}, 0, 0);
    // Five entries retired within 20 ms: only two count, three are skipped.
    s_now += 20;
    const uint32_t units = Get(P(5, 5, 10, 100000000)).units;
    // d = 10 - 3 = 7; target = ((5 - 3 + 1) * 4096 + 3) / 7.
    EXPECT_EQ(units, (3u * 4096 + 3) / 7);
}

TEST_F(DnTrackTest, UnitsFollowTheBytesAgainstTheEstimate) {
    DnTrackReset(FcProgress{}, 0, 0);
    s_now += 100000;
    // No file transferred yet: 100 files of 15360 bytes plus 131072 are expected. With the
    // counts no limit (99 retired slowly), the units follow bytes / (bytes + estimate).
    const uint32_t est = 100 * 15360 + 131072;
    const uint32_t got = est / 4; // a fifth of the whole
    const uint32_t units = Get(FcProgress{0, 0, 0, 0, 99, 100, got, 0}).units;
    // The first step is the ceiling of (got + est) / 4095, later steps shrink slightly.
    EXPECT_NEAR(double(units), 4095.0 * got / (got + est), 3.0);
    EXPECT_LT(units, 4095.0 * got / (got + est) + 1);
}

TEST_F(DnTrackTest, MeasuredAverageBlendsWithTheDefaultBelow32Files) {
    // Files of 1000 bytes: after 16 files the average is (1000 * 16 + 15360 * 16) / 32 = 8180,
    // so the units stand at bytes / (bytes + left * 8180 + 131072) of 4095.
    DnTrackReset(FcProgress{}, 0, 0);
    s_now += 100000;
    const FcProgress p{0, 0, 16, 0, 16, 116, 16000, 0};
    const uint32_t units = Get(p).units;
    const double share = 16000.0 / (16000.0 + 100 * 8180 + 131072);
    EXPECT_NEAR(double(units), 4095 * share, 2.0);
}

TEST_F(DnTrackTest, UnitsNeverRunBackwardsAndReachFullOnlyWhenAllRetired) {
    DnTrackReset(FcProgress{}, 0, 0);
    uint32_t last = 0;
    for (uint32_t k = 1; k <= 20; ++k) {
        s_now += 500;
        // The estimate of what is to come grows as more entries are created.
        const uint32_t u = Get(P(k, k, 40 + k * 3, k * 20000, 100, 5000)).units;
        EXPECT_GE(u, last) << k;
        EXPECT_LT(u, 4096u);
        last = u;
    }
    const Status s = Get(P(80, 80, 80, 2000000));
    EXPECT_EQ(s.units, 4096u);
    EXPECT_EQ(s.percent, 100u);
    EXPECT_EQ(s.phase, uint32_t(kDnPhaseComplete));
    EXPECT_EQ(s.left, 0u);
}

TEST_F(DnTrackTest, AnOpenGroupHoldsTheUnitsUntilClosed) {
    DnTrackReset(FcProgress{}, 1, 0);
    s_now += 1000;
    const Status open = Get(P(5, 5, 10, 500000));
    EXPECT_EQ(open.units, 0u);
    EXPECT_EQ(open.left, 0xFFFFFFFFu);
    EXPECT_EQ(open.bytes, 500000u);
    DnTrackCloseGroup();
    s_now += 1000;
    const Status closed = Get(P(5, 5, 10, 500000));
    EXPECT_GT(closed.units, 0u);
    EXPECT_EQ(closed.left, 5u);
    // A busy file client holds them too.
    FcProgress busy = P(9, 9, 10, 900000);
    busy.busy = 1;
    s_now += 1000;
    const Status b = Get(busy);
    EXPECT_EQ(b.units, closed.units);
    EXPECT_EQ(b.left, 0xFFFFFFFFu);
}

TEST_F(DnTrackTest, RateAveragesRecentSamplesAndFallsWhileStalled) {
    DnTrackReset(FcProgress{}, 0, 0);
    const uint32_t start = s_now;
    for (uint32_t k = 1; k <= 3; ++k) {
        s_now = start + k * 100;
        Get(P(0, 0, 10, k * 1000));
    }
    // Pairs (1000, 2000) and (2000, 3000): 2000 bytes in 200 ms.
    EXPECT_EQ(Get(P(0, 0, 10, 3000)).rate, 10000u);
    // Gap 2 * 200 / 2 = 200 ms; 300 ms after the newest sample 100 ms count as transfer time.
    s_now = start + 600;
    EXPECT_EQ(Get(P(0, 0, 10, 3000)).rate, 6667u);
    // Only the last eight samples count.
    for (uint32_t k = 4; k <= 20; ++k) {
        s_now = start + 600 + k * 10;
        Get(P(0, 0, 10, 3000 + k * 500));
    }
    EXPECT_EQ(Get(P(0, 0, 10, 13000)).rate, 50000u);
}

TEST_F(DnTrackTest, RateDoesNotOverflowOnFastTransfers) {
    DnTrackReset(FcProgress{}, 0, 0);
    const uint32_t start = s_now;
    for (uint32_t k = 1; k <= 8; ++k) {
        s_now = start + k * 1000;
        Get(P(0, 0, 10, k * 20000000));
    }
    EXPECT_EQ(Get(P(0, 0, 10, 160000000)).rate, 20000000u);
}

TEST_F(DnTrackTest, PhaseAndStampFollowTheClientState) {
    struct Case {
        uint32_t state;
        FcProgress p;
        uint32_t phase;
        uint32_t bytes;
        uint32_t left;
    };
    const Case cases[] = {
        {kFcStateResolving, P(1, 1, 3, 5000), kDnPhaseConnecting, 0, 0xFFFFFFFFu},
        {kFcStateConnecting, P(1, 1, 3, 5000), kDnPhaseConnecting, 0, 0xFFFFFFFFu},
        {kFcStateConnected, P(1, 1, 3, 5000), kDnPhaseDownloading, 5000, 2},
        {kFcStateConnected, P(3, 1, 3, 5000), kDnPhaseDecompressing, 5000, 2},
        {kFcStateDone, P(3, 3, 3, 5000), kDnPhaseComplete, 5000, 0},
        {kFcStateNoServer, P(1, 1, 3, 5000), kDnPhaseFailed, 0, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        DnTrackReset(FcProgress{}, 0, 0);
        s_now += 1000;
        const Status s = Get(c.p, c.state);
        EXPECT_EQ(s.phase, c.phase) << c.state;
        EXPECT_EQ(s.bytes, c.bytes) << c.state;
        EXPECT_EQ(s.left, c.left) << c.state;
        EXPECT_EQ(s.stamp, (s.percent << 25) + (s.phase << 22) + s.bytes + s.rate + s.left) << c.state;
        EXPECT_EQ(s.percent, (s.units * 100) >> 12);
        EXPECT_EQ(DnTrackGetBytes(c.state, &c.p), c.state == 2 || c.state == 3 ? 5000u : 0u);
    }
}

TEST_F(DnTrackTest, BytesAndCountsAreTakenFromTheBaseline) {
    const FcProgress base{0, 0, 10, 4, 10, 10, 70000, 0};
    DnTrackReset(base, 0, 0);
    s_now += 1000;
    const Status s = Get(FcProgress{0, 0, 12, 4, 11, 14, 90000, 0});
    EXPECT_EQ(s.bytes, 20000u);
    EXPECT_EQ(s.left, 3u);
    EXPECT_EQ(s.phase, uint32_t(kDnPhaseDownloading));
}

TEST_F(DnTrackTest, DisabledDownloaderReportsComplete) {
    DnSetEnabled(0);
    for (int open : {1, 0}) {
        DnTrackReset(FcProgress{}, open, 0);
        const Status s = Get(P(1, 1, 3, 5000));
        EXPECT_EQ(s.percent, open ? 0u : 100u);
        EXPECT_EQ(s.units, open ? 0u : 4096u);
        EXPECT_EQ(s.phase, uint32_t(kDnPhaseComplete));
        EXPECT_EQ(s.stamp, s.percent);
        EXPECT_EQ(s.left, 0xFFFFFFFFu);
    }
}

TEST_F(DnTrackTest, BeginAndEndSetTheFlags) {
    DnTrackReset(FcProgress{}, 1, 1);
    EXPECT_TRUE(DnTrackIsExclusive());
    EXPECT_TRUE(DnTrackIsGroupOpen());
    DnTrackEnd();
    EXPECT_FALSE(DnTrackIsExclusive());
    EXPECT_FALSE(DnTrackIsGroupOpen());
}

// The tracker's clock is the run's: while an event context runs, the context's clock as
// published (a replay's recorded time), on any thread.
TEST(DnClock, IsTheRunsClockWhileAContextRuns) {
    PropContext* context = PropContextCreate(PropInteractive);
    PropSetCurrent(context);
    TimeSetSimulated(7000u, 130000000000000000ull);
    TimeSetMode(TimeModeSimulated);
    TimePublishRunClock(7000u, TimeGetFileTime());
    PropSetCurrent(nullptr);
    EXPECT_EQ(DnNow(), 7000u);
    TimeSetMode(TimeModeReal);
    PropContextDestroy(context);
}

TEST(DnFormat, StatusLines) {
    struct Case {
        uint32_t phase, bytes, rate;
        const char* text;
    };
    const Case cases[] = {
        {kDnPhaseDownloading, 2560000, 12 * 1024, "Downloading 2.5MB (12KB/sec)"},
        {kDnPhaseDownloading, 1023999, 511, "Downloading 999KB (0KB/sec)"},
        {kDnPhaseDownloading, 1024000, 512, "Downloading 1.0MB (1KB/sec)"},
        {kDnPhaseDownloading, 0xFFFFFFFFu, 0xFFFFFFFFu, "Downloading 4194.3MB (4194304KB/sec)"},
        {kDnPhaseConnecting, 5, 5, "Connecting to Torvelin"},
        {kDnPhaseDecompressing, 5, 5, "Decompressing"},
        {kDnPhaseComplete, 5, 5, "Loading"},
        {kDnPhaseFailed, 5, 5, "Download failed!"},
    };
    for (const Case& c : cases) {
        char out[64];
        DnFormatPhase(c.phase, c.bytes, c.rate, out, sizeof out);
        EXPECT_STREQ(out, c.text);
    }
    char shortBuffer[12];
    DnFormatPhase(kDnPhaseDownloading, 2560000, 0, shortBuffer, sizeof shortBuffer);
    EXPECT_STREQ(shortBuffer, "Downloading");
}

TEST(DnFormat, FilesLeftLines) {
    const std::pair<uint32_t, const char*> cases[] = {
        {1, "1 file remaining"}, {0, "0 files remaining"}, {2, "2 files remaining"}, {0xFFFFFFFFu, ""}};
    for (const auto& c : cases) {
        char out[64] = "x";
        DnFormatFilesLeft(c.first, out, sizeof out);
        EXPECT_STREQ(out, c.second);
    }
}

} // namespace

} // namespace dn_dn_track_test
