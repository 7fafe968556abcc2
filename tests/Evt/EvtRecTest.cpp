// Recording a run and playing it back: the file format, identical handler calls, job
// markers, the size limit, and recordings that are foreign, damaged or truncated.
#include "tests/Evt/EvtTestSupport.h"

#include "Base/rtl/Log.h"
#include "Os/OsWin.h"
#include "Base/rtl/Handle.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvPlatform.h"
#include "tests/support/HvTempDir.h"
#include "Base/rtl/RtlTest.h"
#include "Evt/EvtTest.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <algorithm>
#include <random>

using namespace evttest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace evt_evt_rec_test {

namespace {

class EvtRecTest : public EvtFixture {};

EvtContext* s_ctx = nullptr;
uint32_t s_frames = 0;
uint32_t s_replayedSeen = 0;
void (*s_onFrame)(uint32_t frame) = nullptr;

void Logger(const EvtMessage* m, const void* payload) {
    std::string s = std::to_string(m->type) + ":";
    const auto* b = static_cast<const uint8_t*>(payload);
    for (uint32_t i = 0; i < m->size; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", b[i]);
        s += hex;
    }
    if (m->flags & kEvtMsgReplayed) ++s_replayedSeen;
    Log().push_back(s);
}

uint32_t s_offsetAtFrame = 0; // 1-based frame whose second check word is changed

void FrameHook(const EvtMessage* m, const void*) {
    m->frame->check1 = s_frames * 3;
    m->frame->check2 = 7 + (s_frames + 1 == s_offsetAtFrame ? 1 : 0);
    if (s_onFrame) s_onFrame(s_frames);
    ++s_frames;
}

// The run's own work: the first frame completes job 5 (the marker is recorded in the
// live run; a replaying run completes the same job at the same frame).
void SignalAtFirstFrame(uint32_t frame) {
    if (frame == 0) EvtSignal(s_ctx, 5);
}

void RecSetup() {
    s_ctx = EvtContextCurrent();
    for (EvtType t : {kEvtTime, kEvtFrame, kEvtChar, kEvtShutdown, kEvtFrameCheck, kEvtKeyDown, kEvtKeyUp, kEvtPosted})
        EvtHandlerRegister(t, &Logger, 0);
    EvtHandlerRegister(kEvtFrame, &FrameHook, 1);
}

// Recordings live in a temporary folder of this run's own (removed when the program ends),
// never in the working directory.
const wchar_t* Tmp(const wchar_t* name) {
    static HvTempDir s_dir;
    static std::list<std::wstring> s_paths;
    s_paths.push_back(s_dir.Path(name));
    return s_paths.back().c_str();
}

std::vector<uint8_t> ReadFile(const wchar_t* name) {
    std::vector<uint8_t> data;
    if (FILE* f = _wfopen(name, L"rb")) {
        int ch;
        while ((ch = std::fgetc(f)) != EOF) data.push_back(static_cast<uint8_t>(ch));
        std::fclose(f);
    }
    return data;
}

void WriteFile(const wchar_t* name, const std::vector<uint8_t>& data) {
    FILE* f = _wfopen(name, L"wb");
    ASSERT_NE(f, nullptr);
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

uint8_t s_start[1140];

// Where the recorded events start: after the 8-byte header and the run identity.
size_t RecordsStart(const std::vector<uint8_t>& file) {
    EvtRunIdentityView id;
    if (file.size() < 8 ||
        EvtRunIdentityParse(file.data() + 8, static_cast<uint32_t>(file.size() - 8), &id) != kEvtRunIdentityOk)
        return 0;
    return 8 + id.recordSize;
}

} // namespace

class EvtRecRun : public EvtRecTest {
protected:
    void RecordThreeFrames(const wchar_t* file, void (*setup)() = &RecSetup) {
        for (uint32_t i = 0; i < sizeof s_start; ++i) s_start[i] = static_cast<uint8_t>(i * 7);
        StartSetup() = setup;
        s_frames = 0;
        s_onFrame = &SignalAtFirstFrame;
        DeleteFileW(file);
        EvtStart(&StartHandler, sizeof s_start, s_start, file);
        Resync();
        Tick(0);
        for (uint32_t frame = 0; frame < 3; ++frame) {
            // Window input through the OS queue, converted by the run's pump.
            OsInputPostMessage(nullptr, WM_KEYDOWN, 'A' + frame, 1u | ((0x1E + frame) << 16));
            OsInputPostMessage(nullptr, WM_CHAR, 'a' + frame, 1);
            OsInputPostMessage(nullptr, WM_KEYUP, 'A' + frame, 1u | ((0x1E + frame) << 16));
            uint32_t payload[3] = {frame, 0xABCDEF00u, 42};
            ASSERT_EQ(EvtPost(s_ctx, 0, 100 + frame, payload, sizeof payload), 1);
            Tick(16 + frame);
        }
        EvtQuit();
        Resync();
        Tick(16);
        ASSERT_EQ(EvtSchedulerStateCount(), 0u);
        EvtSchedulerResetForTest();
    }

    // Plays a file to its end (or `maxTicks` polls); returns whether it started.
    int Play(const wchar_t* file, int maxTicks = 200, void (*setup)() = &RecSetup) {
        StartSetup() = setup;
        s_frames = 0;
        s_replayedSeen = 0;
        int started = EvtPlaybackStart(&StartHandler, file);
        Resync();
        for (int i = 0; i < maxTicks && EvtSchedulerStateCount() != 0; ++i) Tick(1);
        return started;
    }
};

TEST_F(EvtRecRun, ReplayShowsHandlersTheIdenticalSequence) {
    const wchar_t* file = Tmp(L"EvtRecThreeFrames.rec");
    RecordThreeFrames(file);
    std::vector<std::string> recorded = Log();
    Log().clear();
    ASSERT_GE(recorded.size(), 16u);

    std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_GE(bytes.size(), 11u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<uint8_t>{0x72, 0x74, 0x76, 0x65, 0xF2, 0x8F, 0x00, 0x00})); // "rtve", 36850
    const size_t at = RecordsStart(bytes);
    ASSERT_GT(at, 8u);                     // the run identity comes first
    EXPECT_EQ(bytes[8], kEvtPosted);       // posted, not live
    EXPECT_EQ(bytes[at], 0x84);            // then event 4, live
    EXPECT_EQ(bytes[at + 1] | (bytes[at + 2] << 8), 1156); // 16-byte header + 1,140-byte start record

    ASSERT_EQ(Play(file), 1);
    EXPECT_EQ(EvtSchedulerStateCount(), 0u);
    std::vector<std::string> replayed = Log();
    // The start handler marks replayed calls; everything else must match exactly.
    ASSERT_FALSE(replayed.empty());
    EXPECT_EQ(replayed[0], "4:1140:r");
    replayed[0] = "4:1140";
    EXPECT_EQ(replayed, recorded);
    EXPECT_GT(s_replayedSeen, 10u);
}

TEST_F(EvtRecRun, MarkerHoldsTheReplayUntilItsJobCompletes) {
    const wchar_t* file = Tmp(L"EvtRecMarker.rec");
    RecordThreeFrames(file);
    std::vector<std::string> recorded = Log();
    Log().clear();
    s_onFrame = nullptr;

    StartSetup() = &RecSetup;
    s_frames = 0;
    ASSERT_EQ(EvtPlaybackStart(&StartHandler, file), 1);
    Resync();
    for (int i = 0; i < 20; ++i) Tick(1);
    EXPECT_EQ(EvtSchedulerStateCount(), 1u); // held at the marker of job 5
    size_t heldAt = Log().size();
    EXPECT_LT(heldAt, recorded.size());
    EvtSignal(s_ctx, 9); // another job: still held
    for (int i = 0; i < 5; ++i) Tick(1);
    EXPECT_EQ(Log().size(), heldAt);
    EvtSignal(s_ctx, 5);
    for (int i = 0; i < 50 && EvtSchedulerStateCount() != 0; ++i) Tick(1);
    EXPECT_EQ(EvtSchedulerStateCount(), 0u);
    Log()[0] = "4:1140";
    EXPECT_EQ(Log(), recorded);
}

// A start that fails inside a replay (the interface's device, say) ends its context with
// EvtShutdown: the replay ends there. The loop's quit is ignored by a replay, which would wait on
// at its first marker for a job nobody runs.
TEST_F(EvtRecRun, AReplayWhoseStartFailsEndsWithItsContext) {
    const wchar_t* file = Tmp(L"EvtRecFailedStart.rec");
    RecordThreeFrames(file);
    const size_t recorded = Log().size();
    s_onFrame = nullptr;
    struct Case {
        const char* what;
        void (*setup)();
        uint32_t statesAfter;
    } cases[] = {
        {"the loop's quit", [] {
             RecSetup();
             EvtQuit();
         }, 1},
        {"the context's shutdown", [] {
             RecSetup();
             EvtShutdown();
         }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log().clear();
        Play(file, 20, c.setup);
        EXPECT_EQ(EvtSchedulerStateCount(), c.statesAfter);
        if (c.statesAfter == 0) {
            // Ended there: the shutdown comes before the recording's end.
            ASSERT_FALSE(Log().empty());
            EXPECT_EQ(Log().back(), "6:");
            EXPECT_LT(Log().size(), recorded);
        }
        if (EvtSchedulerStateCount() != 0) {
            EvtSignal(s_ctx, 5);
            for (int i = 0; i < 50 && EvtSchedulerStateCount() != 0; ++i) Tick(1);
        }
        ASSERT_EQ(EvtSchedulerStateCount(), 0u);
        EvtSchedulerResetForTest();
    }
}

TEST_F(EvtRecRun, MarkerSignalledBeforeItIsReachedPassesAtOnce) {
    const wchar_t* file = Tmp(L"EvtRecMarkerEarly.rec");
    RecordThreeFrames(file);
    Log().clear();
    s_onFrame = nullptr;
    StartSetup() = [] {
        RecSetup();
        EvtSignal(s_ctx, 5);
    };
    s_frames = 0;
    ASSERT_EQ(EvtPlaybackStart(&StartHandler, file), 1);
    Resync();
    for (int i = 0; i < 50 && EvtSchedulerStateCount() != 0; ++i) Tick(1);
    EXPECT_EQ(EvtSchedulerStateCount(), 0u);
}

// What each frame's handlers learn of job 5; a recorded run completes it in its first frame.
std::vector<int> s_jobSeen;
void NoteJobAndCompleteIt(uint32_t frame) {
    s_jobSeen.push_back(EvtJobDelivered(s_ctx, 5));
    if (frame == 0 && !EvtIsPlayback()) EvtSignal(s_ctx, 5);
}

// A recorded or replayed run sees a job complete at its marker, never sooner: the replay's job
// that ended before the run started (a faster worker) is still running for its first frame, as
// it was in the recording. A run that is neither sees completions as they come.
TEST_F(EvtRecRun, AJobIsSeenCompleteFromItsMarkerOn) {
    const wchar_t* file = Tmp(L"EvtRecDelivered.rec");
    s_jobSeen.clear();
    RecordThreeFrames(file, [] {
        RecSetup();
        s_onFrame = &NoteJobAndCompleteIt;
        EXPECT_EQ(EvtContextIsLockStep(s_ctx), 1);
    });
    EXPECT_EQ(s_jobSeen, (std::vector<int>{0, 1, 1}));

    s_jobSeen.clear();
    ASSERT_EQ(Play(file, 200, [] {
        RecSetup();
        s_onFrame = &NoteJobAndCompleteIt;
        EvtSignal(s_ctx, 5);
    }), 1);
    EXPECT_EQ(s_jobSeen, (std::vector<int>{0, 1, 1}));

    s_onFrame = nullptr;

    UnitContext unrecorded;
    EXPECT_EQ(EvtContextIsLockStep(unrecorded.c), 0);
    EXPECT_EQ(EvtJobDelivered(unrecorded.c, 5), 1);
    EXPECT_EQ(EvtJobDelivered(nullptr, 5), 1);
}

TEST_F(EvtRecRun, RecordsOverTheLimitLeaveNoFile) {
    const wchar_t* file = Tmp(L"EvtRecTooBig.rec");
    DeleteFileW(file);
    StartSetup() = &RecSetup;
    EvtStart(&StartHandler, sizeof s_start, s_start, file);
        Resync();
    Tick(0);
    std::vector<uint8_t> big(60000, 1);
    for (int i = 0; i < 90; ++i) {
        ASSERT_EQ(EvtPost(s_ctx, 1, 1, big.data(), static_cast<uint32_t>(big.size())), 1);
        if (i % 20 == 19) Tick(1);
    }
    Tick(1);
    EvtQuit();
    Resync();
    Tick(1);
    ASSERT_EQ(EvtSchedulerStateCount(), 0u);
    EXPECT_EQ(GetFileAttributesW(file), INVALID_FILE_ATTRIBUTES);
}

TEST_F(EvtRecRun, UnusableFilesAreRefusedWithoutStarting) {
    struct Case {
        const wchar_t* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {Tmp(L"EvtRecEmpty.rec"), {}},
        {Tmp(L"EvtRecShort.rec"), {0x72, 0x74, 0x76, 0x65, 0xF2, 0x8F}},
        {Tmp(L"EvtRecMagic.rec"), {0x72, 0x74, 0x76, 0x66, 0xF2, 0x8F, 0, 0}},
        {Tmp(L"EvtRecBuild.rec"), {0x72, 0x74, 0x76, 0x65, 0xF3, 0x8F, 0, 0}},
    };
    for (auto& c : cases) {
        WriteFile(c.name, c.bytes);
        EXPECT_EQ(Play(c.name), 0);
        EXPECT_EQ(EvtSchedulerStateCount(), 0u);
    }
    EXPECT_EQ(Play(Tmp(L"EvtRecMissing.rec")), 0);
    // Longer than any recording can be: refused before it is loaded, whatever follows.
    std::vector<uint8_t> huge(8 + kEvtGameRecordLimit + 1, 0);
    const uint8_t head[8] = {0x72, 0x74, 0x76, 0x65, 0xF2, 0x8F, 0, 0};
    std::copy(head, head + 8, huge.begin());
    WriteFile(Tmp(L"EvtRecHuge.rec"), huge);
    EXPECT_EQ(Play(Tmp(L"EvtRecHuge.rec")), 0);
    EXPECT_EQ(EvtSchedulerStateCount(), 0u);
    DeleteFileW(Tmp(L"EvtRecHuge.rec"));
}

HV_CHILD_CASE(EvtPlayForeignBuild) {
    LogAddSink([](int level, const wchar_t* text) {
        std::printf("(%d) %ls\n", level, text);
        std::fflush(stdout);
    });
    std::vector<uint8_t> bytes = {0x72, 0x74, 0x76, 0x65, 0x01, 0x00, 0x00, 0x00};
    // The parent names the file, in its folder: the child ends without removing folders.
    WriteFile(HvChildArgs().c_str(), bytes);
    std::printf("started %d\n", EvtPlaybackStart(&StartHandler, HvChildArgs().c_str()));
    std::fflush(stdout);
}

TEST_F(EvtRecRun, ForeignBuildMessageNamesBothNumbers) {
    HvChildResult r = HvRunChildArgs("EvtPlayForeignBuild", Tmp(L"EvtRecForeign.rec"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("(2) Incorrect build id for playback file '"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("EvtRecForeign.rec': found 1, expected 36850"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("started 0"), std::string::npos);
}

TEST_F(EvtRecRun, TruncatedOrDamagedRecordingsEndPlaybackCleanly) {
    const wchar_t* file = Tmp(L"EvtRecDamage.rec");
    RecordThreeFrames(file);
    const std::vector<uint8_t> good = ReadFile(file);
    ASSERT_GT(good.size(), 100u);
    const wchar_t* bad = Tmp(L"EvtRecDamaged.rec");
    const size_t records = RecordsStart(good);
    ASSERT_GT(records, 8u);
    // Every cut of the file plays to a clean end; a cut through the run identity is refused.
    for (size_t cut = 8; cut < good.size(); cut += 3) {
        WriteFile(bad, std::vector<uint8_t>(good.begin(), good.begin() + cut));
        Log().clear();
        ASSERT_EQ(Play(bad), cut >= records ? 1 : 0) << cut;
        ASSERT_EQ(EvtSchedulerStateCount(), 0u) << cut;
        EvtSchedulerResetForTest();
    }
    // A type byte of 42 or more ends the recording there.
    std::vector<uint8_t> invalid(good.begin(), good.begin() + records + 3 + 1156);
    invalid.push_back(0x2A);
    invalid.insert(invalid.end(), good.begin() + records + 3 + 1156, good.end());
    WriteFile(bad, invalid);
    Log().clear();
    ASSERT_EQ(Play(bad), 1);
    EXPECT_EQ(EvtSchedulerStateCount(), 0u);
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[1], "6:");
    // Time passing before the time base, or a second time base, ends the recording there.
    EvtSchedulerResetForTest();
    std::vector<uint8_t> early(good.begin(), good.begin() + records);
    early.insert(early.end(), {0x81, 16, 0, 0, 0});
    early.insert(early.end(), good.begin() + records, good.end());
    std::vector<uint8_t> twice(good.begin(), good.begin() + records + 3 + 1156);
    twice.insert(twice.end(), good.begin() + records, good.end());
    for (const auto& d : {early, twice}) {
        WriteFile(bad, d);
        Log().clear();
        ASSERT_EQ(Play(bad), 1);
        EXPECT_EQ(EvtSchedulerStateCount(), 0u);
        EvtSchedulerResetForTest();
    }
    // Random damage: never a crash; playback ends or waits for a job that never completes.
    std::mt19937 rng(1234);
    for (int round = 0; round < 150; ++round) {
        std::vector<uint8_t> d = good;
        int flips = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < flips; ++i) d[8 + rng() % (d.size() - 8)] = static_cast<uint8_t>(rng());
        // (a flip in the run identity refuses the file: that too is a clean end)
        WriteFile(bad, d);
        Play(bad, 60);
        if (EvtSchedulerStateCount() != 0) {
            EvtQuit();
            Resync();
            for (int i = 0; i < 5 && EvtSchedulerStateCount() != 0; ++i) Tick(1);
        }
        ASSERT_EQ(EvtSchedulerStateCount(), 0u) << round;
        EvtSchedulerResetForTest();
    }
}

// Seeded structural damage after the header: records inserted, removed or cut, length and
// count fields set to boundary values, slices copied over other records. Playback never
// ends the process: it ends, or waits for a job that never completes and is then quit.
TEST_F(EvtRecRun, FuzzedRecordingsNeverEndTheProcess) {
    const wchar_t* file = Tmp(L"EvtRecFuzz.rec");
    RecordThreeFrames(file);
    const std::vector<uint8_t> good = ReadFile(file);
    ASSERT_GT(good.size(), 8u);
    const size_t records = RecordsStart(good);
    ASSERT_GT(records, 8u);
    const std::vector<uint8_t> body(good.begin() + records, good.end());
    const wchar_t* bad = Tmp(L"EvtRecFuzzed.rec");
    HvFuzz fuzz(0xE7C0);
    for (uint32_t i = 0; i < fuzz.Iterations(60); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        std::vector<uint8_t> d(good.begin(), good.begin() + records);
        std::vector<uint8_t> changed = fuzz.Mutate(body);
        d.insert(d.end(), changed.begin(), changed.end());
        WriteFile(bad, d);
        Play(bad, 60);
        if (EvtSchedulerStateCount() != 0) {
            EvtQuit();
            Resync();
            for (int k = 0; k < 5 && EvtSchedulerStateCount() != 0; ++k) Tick(1);
        }
        ASSERT_EQ(EvtSchedulerStateCount(), 0u);
        EvtSchedulerResetForTest();
    }
}

// A recorded composition whose header's text and run sizes do not make up its data ends the
// recording there (as a damaged record does); one whose sizes agree plays on.
TEST_F(EvtRecRun, CompositionSizesMustMakeUpItsData) {
    const wchar_t* file = Tmp(L"EvtRecComposition.rec");
    RecordThreeFrames(file);
    const std::vector<uint8_t> good = ReadFile(file);
    const size_t afterStart = RecordsStart(good) + 3 + 1156;
    ASSERT_GT(good.size(), afterStart);
    struct Case {
        uint32_t textBytes, runBytes;
        bool plays;
    } cases[] = {{4, 4, true}, {8, 0, true}, {100, 0, false}, {4, 0, false}, {0xFFFFFFF0u, 0x18, false}};
    const wchar_t* bad = Tmp(L"EvtRecCompositionPatched.rec");
    for (const Case& c : cases) {
        uint32_t head[9] = {0, 1, 1, 1, 0, 1, c.textBytes, c.runBytes, 8};
        std::vector<uint8_t> record = {uint8_t(kEvtImeComposition), 36 + 8, 0};
        record.insert(record.end(), reinterpret_cast<uint8_t*>(head), reinterpret_cast<uint8_t*>(head) + sizeof head);
        record.insert(record.end(), {'a', 0, 'b', 0, 0, 0, 0, 0});
        std::vector<uint8_t> d(good.begin(), good.begin() + afterStart);
        d.insert(d.end(), record.begin(), record.end());
        d.insert(d.end(), good.begin() + afterStart, good.end());
        WriteFile(bad, d);
        Log().clear();
        ASSERT_EQ(Play(bad), 1);
        EXPECT_EQ(EvtSchedulerStateCount(), 0u);
        EvtSchedulerResetForTest();
        // Only the start and the shutdown that ends the playback when the recording stops short.
        if (c.plays) {
            EXPECT_GT(Log().size(), 2u) << c.textBytes;
        } else {
            EXPECT_EQ(Log().size(), 2u) << c.textBytes;
        }
    }
}

// A recording whose start lies at the end of the file-time range and whose first time step
// would carry the simulated clock round to exactly 0 (read as "never started") plays to a
// clean end: the clock stops at its largest value.
TEST_F(EvtRecRun, RecordedStartAtTheEndOfTheFileTimeRangePlaysCleanly) {
    const wchar_t* file = Tmp(L"EvtRecLateStart.rec");
    RecordThreeFrames(file);
    const std::vector<uint8_t> good = ReadFile(file);
    const size_t records = RecordsStart(good);
    ASSERT_GT(good.size(), records + 3 + 1156);
    std::vector<uint8_t> late(good.begin(), good.begin() + records + 3 + 1156);
    const uint64_t start = 0ull - 10000ull * 10000ull;
    memcpy(late.data() + records + 3, &start, 8);
    late.insert(late.end(), {0x81, 0x10, 0x27, 0, 0}); // time passes by 10,000 ms
    late.insert(late.end(), good.begin() + records + 3 + 1156, good.end());
    const wchar_t* bad = Tmp(L"EvtRecLateStartPatched.rec");
    WriteFile(bad, late);
    Log().clear();
    ASSERT_EQ(Play(bad), 1);
    EXPECT_EQ(EvtSchedulerStateCount(), 0u);
    EvtSchedulerResetForTest();
}

// Playback with the 1st, 2nd, ... Nth file request failing either plays or is refused, and
// always ends cleanly with no handle left behind.
TEST_F(EvtRecRun, PlaybackWithAnyFileRequestFailingEndsCleanly) {
    const wchar_t* file = Tmp(L"EvtRecFault.rec");
    RecordThreeFrames(file);
    uint32_t n = 1;
    for (; n < 200; ++n) {
        uint32_t handles = HandleLiveCount();
        HvFaultArm(kHvFaultFileAll, n);
        int started = Play(file);
        bool fired = HvFaultFired() != 0;
        HvFaultDisarm();
        EXPECT_TRUE(started == 0 || started == 1);
        ASSERT_EQ(EvtSchedulerStateCount(), 0u) << "failing request " << n;
        EvtSchedulerResetForTest();
        ASSERT_EQ(HandleLiveCount(), handles) << "failing request " << n;
        if (!fired) {
            EXPECT_EQ(started, 1);
            break;
        }
    }
    EXPECT_GT(n, 1u);
    EXPECT_LT(n, 200u);
    DeleteFileW(file);
}

// ---- the run identity

namespace {

uint8_t s_secretSeen[kEvtRunSecretSize];
int s_secretFound = 0;
EvtRunDevicePayload s_device{};

void RecSetupWithIdentity() {
    RecSetup();
    s_secretFound = EvtRunSecret(s_secretSeen);
    if (s_device.width) EvtRecordRunDevice(s_device.backEnd, s_device.width, s_device.height);
}

} // namespace

class EvtRunIdentityTest : public EvtRecRun {
protected:
    void TearDown() override {
        EvtSetRunOptions(nullptr, 0);
        s_device = {};
        EvtRecRun::TearDown();
    }
};

// The identity is the first record: this build's hash, the options as given, and the run
// secret the recording run and its replay both see; a normal run has none.
TEST_F(EvtRunIdentityTest, WrittenFirstAndReadBack) {
    const char options[] = "authsrv=127.0.0.1\nwindowed=1\n";
    EvtSetRunOptions(options, sizeof options - 1);
    const wchar_t* file = Tmp(L"EvtRecIdentity.rec");
    RecordThreeFrames(file, &RecSetupWithIdentity);
    ASSERT_EQ(s_secretFound, 1);
    uint8_t recorded[kEvtRunSecretSize];
    std::memcpy(recorded, s_secretSeen, sizeof recorded);

    std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_GT(bytes.size(), 8u);
    EvtRunIdentityView id;
    ASSERT_EQ(EvtRunIdentityParse(bytes.data() + 8, static_cast<uint32_t>(bytes.size() - 8), &id), kEvtRunIdentityOk);
    EXPECT_EQ(id.head.version, kEvtRunIdentityVersion);
    uint8_t build[32];
    ASSERT_EQ(EvtRunBuildIdentity(build), 1);
    EXPECT_EQ(std::memcmp(id.head.build, build, 32), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(id.options), id.head.optionsSize), options);
    std::string checked;
    EXPECT_EQ(EvtPlaybackCheck(file, &checked), 1);
    EXPECT_EQ(checked, options) << "the check hands the replay its options";
    EXPECT_EQ(std::memcmp(id.head.secret, recorded, sizeof recorded), 0);
    EXPECT_NE(std::vector<uint8_t>(recorded, recorded + 32), std::vector<uint8_t>(32, 0));

    Log().clear();
    ASSERT_EQ(Play(file, 200, &RecSetupWithIdentity), 1);
    ASSERT_EQ(s_secretFound, 1);
    EXPECT_EQ(std::memcmp(s_secretSeen, recorded, sizeof recorded), 0);
    EXPECT_EQ(Log().back(), "6:");
    EvtSchedulerResetForTest();

    // Two recordings draw two secrets.
    RecordThreeFrames(Tmp(L"EvtRecIdentity2.rec"), &RecSetupWithIdentity);
    EXPECT_NE(std::memcmp(s_secretSeen, recorded, sizeof recorded), 0);

    // A run that records nothing has no secret.
    StartSetup() = &RecSetupWithIdentity;
    s_secretFound = -1;
    EvtStart(&StartHandler, sizeof s_start, s_start, nullptr);
    Resync();
    Tick(0);
    EXPECT_EQ(s_secretFound, 0);
}

// Options that would make the identity longer than a record's 16-bit length leave no
// recording (logged); the run itself goes on.
TEST_F(EvtRunIdentityTest, IdentityOverTheRecordLengthRecordsNothing) {
    std::vector<char> options(70000, 'x');
    EvtSetRunOptions(options.data(), static_cast<uint32_t>(options.size()));
    const wchar_t* file = Tmp(L"EvtRecIdentityTooLong.rec");
    RecordThreeFrames(file, &RecSetupWithIdentity);
    EXPECT_EQ(s_secretFound, 0);
    EXPECT_EQ(s_frames, 3u);
    EXPECT_EQ(GetFileAttributesW(file), INVALID_FILE_ATTRIBUTES);
}

HV_CHILD_CASE(EvtPlayRecordingFile) {
    LogAddSink([](int level, const wchar_t* text) {
        std::printf("(%d) %ls\n", level, text);
        std::fflush(stdout);
    });
    std::printf("started %d\n", EvtPlaybackStart(&StartHandler, HvChildArgs().c_str()));
    std::fflush(stdout);
}

// Refused before anything starts, each with an error in the log and the same line on
// standard error: a recording without identity (the bare header-and-records format), one
// made by another build (one byte of its hash changed), one whose identity is damaged.
TEST_F(EvtRunIdentityTest, ForeignOrMissingIdentityIsRefused) {
    const wchar_t* file = Tmp(L"EvtRecIdentityGood.rec");
    RecordThreeFrames(file);
    const std::vector<uint8_t> good = ReadFile(file);
    std::string options;
    EXPECT_EQ(EvtPlaybackCheck(file, &options), 1) << "this build's own recording passes the check";
    const size_t records = RecordsStart(good);
    ASSERT_GE(records, 8u + 3 + 12 + 72);
    const size_t buildAt = 8 + 3 + sizeof(EvtPostHeader) + 4;
    const size_t optionsSizeAt = buildAt + 64;

    std::vector<uint8_t> bare(good.begin(), good.begin() + 8);
    bare.insert(bare.end(), good.begin() + records, good.end());
    std::vector<uint8_t> foreign = good;
    foreign[buildAt] ^= 0x01;
    std::vector<uint8_t> damaged = good;
    damaged[optionsSizeAt] ^= 0x10;
    std::vector<uint8_t> longer = good; // the record claims more bytes than the file holds
    longer[9] = 0xFF;
    longer[10] = 0xFF;

    auto hex16 = [](const uint8_t* p) {
        char out[17];
        for (int i = 0; i < 8; ++i) std::snprintf(out + 2 * i, 3, "%02x", p[i]);
        return std::string(out);
    };
    struct Case {
        const wchar_t* name;
        const std::vector<uint8_t>* bytes;
        std::string line;
    } cases[] = {
        {L"EvtRecBare.rec", &bare, "EvtRecBare.rec' has no run identity; it cannot be replayed"},
        {L"EvtRecOtherBuild.rec", &foreign,
         "EvtRecOtherBuild.rec' was made by another build of the client (" + hex16(foreign.data() + buildAt) +
             ", this build " + hex16(good.data() + buildAt) + "); it cannot be replayed"},
        {L"EvtRecIdDamaged.rec", &damaged, "EvtRecIdDamaged.rec' has a damaged run identity"},
        {L"EvtRecIdLonger.rec", &longer, "EvtRecIdLonger.rec' has a damaged run identity"},
    };
    for (const Case& c : cases) {
        const wchar_t* path = Tmp(c.name);
        WriteFile(path, *c.bytes);
        EXPECT_EQ(EvtPlaybackCheck(path, nullptr), 0) << "the check alone refuses it too";
        EXPECT_EQ(Play(path), 0);
        EXPECT_EQ(EvtSchedulerStateCount(), 0u);
        HvChildResult r = HvRunChildArgs("EvtPlayRecordingFile", path);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("(2) Recording '"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("\nRecording '"), std::string::npos) << r.output; // standard error
        EXPECT_NE(r.output.find("started 0"), std::string::npos) << r.output;
    }
}

// The device record: a replay on the same device plays to the end; on another it ends there.
TEST_F(EvtRunIdentityTest, ReplayEndsWhereTheRecordedDeviceDiffers) {
    s_device = {1, 800, 600};
    const wchar_t* file = Tmp(L"EvtRecDevice.rec");
    RecordThreeFrames(file, &RecSetupWithIdentity);
    std::vector<std::string> recorded = Log();
    Log().clear();
    ASSERT_EQ(Play(file, 200, &RecSetupWithIdentity), 1);
    EXPECT_EQ(EvtSchedulerStateCount(), 0u);
    Log()[0] = "4:1140";
    EXPECT_EQ(Log(), recorded);
    EvtSchedulerResetForTest();

    s_device = {1, 1024, 768};
    Log().clear();
    ASSERT_EQ(Play(file, 200, &RecSetupWithIdentity), 1);
    EXPECT_EQ(EvtSchedulerStateCount(), 0u);
    EXPECT_EQ(s_frames, 0u);
    EXPECT_EQ(Log().back(), "6:");
}

// Live OS input of a replaying run is dropped and counted; its close ends the replay.
TEST_F(EvtRunIdentityTest, PlaybackDispatchesOnlyTheLiveClose) {
    const wchar_t* file = Tmp(L"EvtRecLive.rec");
    RecordThreeFrames(file);
    s_onFrame = nullptr; // the replay holds at the first frame's job marker
    StartSetup() = [] {
        RecSetup();
        EvtHandlerRegister(kEvtMouseMove, &Logger, 0);
    };
    s_frames = 0;
    ASSERT_EQ(EvtPlaybackStart(&StartHandler, file), 1);
    Resync();
    for (int i = 0; i < 20; ++i) Tick(1);
    ASSERT_EQ(EvtSchedulerStateCount(), 1u);
    const uint32_t held = s_frames;
    HvLogLines lines;
    // The replaying display's pointer and keys, then its close.
    EvtMousePayload move{5, 0, 10.0f, 20.0f, 0, 0};
    ASSERT_EQ(EvtQueueAppend(&s_ctx->input, kEvtMouseMove, sizeof move, &move, 0, nullptr), 1);
    OsInputPostMessage(nullptr, WM_KEYDOWN, 'Z', 1u | (0x2C << 16));
    PostQuitMessage(0);
    EvtSignal(s_ctx, 5);
    for (int i = 0; i < 5 && EvtSchedulerStateCount() != 0; ++i) Tick(1);
    EXPECT_EQ(EvtSchedulerStateCount(), 0u);
    for (const std::string& line : Log()) {
        EXPECT_NE(line.rfind("31:", 0), 0u) << line;
        EXPECT_NE(line.rfind("25:5a", 0), 0u) << line;
    }
    EXPECT_EQ(HvLogLines::Count(L"live input of this run is not dispatched"), 1u);
    EXPECT_EQ(HvLogLines::Count(L"Replay: 2 live input events were dropped"), 1u);
    EXPECT_EQ(s_frames, held); // the close came before the next recorded frame
    EXPECT_EQ(Log().back(), "6:");
}

// A replay whose third frame computes another second check word: one event 7 with both
// pairs, the first difference logged, and the summary names frame 3.
TEST_F(EvtRunIdentityTest, DifferingCheckWordsAreReportedOnce) {
    const wchar_t* file = Tmp(L"EvtRecCheckWords.rec");
    RecordThreeFrames(file);
    for (const std::string& line : Log()) EXPECT_NE(line.rfind("7:", 0), 0u) << line;
    EvtReplaySummary summary{};

    Log().clear();
    ASSERT_EQ(Play(file), 1);
    EvtReplayGetSummary(&summary);
    EXPECT_EQ(summary.frames, 3u);
    EXPECT_EQ(summary.differing, 0u);
    EXPECT_EQ(summary.firstDiffering, 0u);
    EvtSchedulerResetForTest();

    HvLogLines lines;
    s_offsetAtFrame = 3;
    Log().clear();
    ASSERT_EQ(Play(file), 1);
    s_offsetAtFrame = 0;
    std::vector<std::string> checks;
    for (const std::string& line : Log())
        if (line.rfind("7:", 0) == 0) checks.push_back(line);
    EXPECT_EQ(checks, (std::vector<std::string>{"7:06000000070000000600000008000000"}));
    EvtReplayGetSummary(&summary);
    EXPECT_EQ(summary.frames, 3u);
    EXPECT_EQ(summary.differing, 1u);
    EXPECT_EQ(summary.firstDiffering, 3u);
    EXPECT_EQ(HvLogLines::Count(L"Replay: frame 3 differs from the recording (recorded 00000006 00000007, now 00000006 00000008)"), 1u);
}

// The run's secret draws: the recording and its replay draw the same bytes in the same
// order; a normal run draws nothing from the run.
namespace {
std::vector<uint8_t> s_draws;
int s_drawAnswered = -1;
void DrawAtStart() {
    RecSetup();
    s_draws.assign(40, 0);
    s_drawAnswered = EvtRunDraw(s_draws.data(), 8);
    if (s_drawAnswered) EvtRunDraw(s_draws.data() + 8, 32);
}
} // namespace

TEST_F(EvtRunIdentityTest, SecretDrawsRepeatInTheReplay) {
    const wchar_t* file = Tmp(L"EvtRecDraws.rec");
    RecordThreeFrames(file, &DrawAtStart);
    ASSERT_EQ(s_drawAnswered, 1);
    const std::vector<uint8_t> recorded = s_draws;
    EXPECT_NE(recorded, std::vector<uint8_t>(40, 0));
    ASSERT_EQ(Play(file, 200, &DrawAtStart), 1);
    EXPECT_EQ(s_drawAnswered, 1);
    EXPECT_EQ(s_draws, recorded);
    EvtSchedulerResetForTest();

    RecordThreeFrames(Tmp(L"EvtRecDraws2.rec"), &DrawAtStart);
    EXPECT_NE(s_draws, recorded); // another recording, another secret

    StartSetup() = &DrawAtStart;
    EvtStart(&StartHandler, sizeof s_start, s_start, nullptr);
    Resync();
    Tick(0);
    EXPECT_EQ(s_drawAnswered, 0);
}

namespace {

std::vector<uint8_t> s_liveStart;

void CapturingStart(const EvtMessage* msg, const void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    s_liveStart.assign(p + sizeof(EvtTimeBasePayload), p + msg->size);
    StartHandler(msg, payload);
}

} // namespace

// The recorded start record leaves the wiped bytes out; the live run still gets them, and the
// replay starts from the recorded copy.
TEST_F(EvtRunIdentityTest, RecordedStartRecordKeepsNoSecretBytes) {
    // Steps of 7 never repeat a byte next to itself: a run of one byte is found only where put.
    for (uint32_t i = 0; i < sizeof s_start; ++i) s_start[i] = static_cast<uint8_t>(i * 7 + 1);
    std::memset(s_start + 100, 0xEE, 40);
    const std::vector<uint8_t> secret(s_start + 100, s_start + 140);
    EvtSetRecordedWipe(100, 40);
    const wchar_t* file = Tmp(L"EvtRecWipe.rec");
    DeleteFileW(file);
    StartSetup() = &RecSetup;
    s_frames = 0;
    s_onFrame = nullptr;
    EvtStart(&CapturingStart, sizeof s_start, s_start, file);
    Resync();
    Tick(0);
    Tick(16);
    EvtQuit();
    Resync();
    Tick(16);
    EvtSchedulerResetForTest();
    EvtSetRecordedWipe(0, 0);
    ASSERT_EQ(s_liveStart.size(), sizeof s_start);
    EXPECT_TRUE(std::equal(secret.begin(), secret.end(), s_liveStart.begin() + 100)) << "the live run keeps them";

    const std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_GT(bytes.size(), sizeof s_start);
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), secret.begin(), secret.end()), bytes.end());
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), s_start, s_start + 100), bytes.end())
        << "the rest of the record is kept";

    s_liveStart.clear();
    StartSetup() = &RecSetup;
    s_frames = 0;
    ASSERT_EQ(EvtPlaybackStart(&CapturingStart, file), 1);
    Resync();
    for (int i = 0; i < 200 && EvtSchedulerStateCount() != 0; ++i) Tick(1);
    ASSERT_EQ(s_liveStart.size(), sizeof s_start);
    // A stand-in of the same length: one '*' for each 16-bit character (none is zero here).
    std::vector<uint8_t> standIn(40, 0);
    for (uint32_t k = 0; k < 40; k += 2) standIn[k] = '*';
    EXPECT_EQ(std::vector<uint8_t>(s_liveStart.begin() + 100, s_liveStart.begin() + 140), standIn);
    EXPECT_TRUE(std::equal(s_start, s_start + 100, s_liveStart.begin()));
}

} // namespace evt_evt_rec_test
