// Server data against the open game windows: every window and HUD element of the gallery opened
// together on the generated state, then random records of every registered game-protocol code
// (tests/support/SvcFuzzKit.h: the right shape, random values, ids that exist and ids that do
// not) delivered to their handlers, with frames stepped and drawn between batches. The windows
// listen to the services' notifications and read their records, so a message no service
// refuses can still reach a window's read that asserts or faults: no message may stop the
// program. Each group of codes runs in its own child process with its own device and view, so
// one run names every group that fails; the child prints each message before it is delivered.
//
// HV_FUZZ_SEED=S for another seed, HV_FUZZ_ITERS=N for N times the messages.
#include "tests/Gallery/Gallery.h"
#include "tests/support/SvcFuzzKit.h"

#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Client/Svc/SvcTest.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmView.h"
#include "Ui/Guild/GuildContext.h"
#include "Ui/UiMsg.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The gallery's fixture outside a test, in the child: set up, every row opened, then the
// messages.
class GalleryFuzzRun : public GalleryFixture {
public:
    void TestBody() override {}

    void Run(uint32_t lo, uint32_t hi, uint32_t count, uint64_t seed) {
        const auto t0 = std::chrono::steady_clock::now();
        auto ms = [&] {
            return unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
        };
        SetUpTestSuite();
        SetUp();
        std::fprintf(stderr, "set up %u ms\n", ms());
        if (HasFailure()) std::_Exit(3);
        // The guild window's context and the chat's user folder, which the client's start makes
        // (the harness does not).
        if (!GuildContextExists()) GuildContextCreate();
        ChatTestSetUserDir(m_chatDir.Root().c_str());
        // The windows over the one-colour backdrop: the demo map and its agents are not drawn
        // (every step draws a frame, and the windows are what is tried here).
        Backdrop(true);
        Enter(true);
        if (HasFailure()) std::_Exit(4);
        std::fprintf(stderr, "entered %u ms\n", ms());
        HideHud(false);
        const auto opened = OpenEvery();
        std::fprintf(stderr, "opened %u windows and HUD elements\n", unsigned(opened.size()));
        if (opened.size() < 40) std::_Exit(5); // the rows did not open: nothing to fuzz
        std::fprintf(stderr, "opened %u ms\n", ms());
        // The tournament window is among the rows; the mission status gets an entry with its
        // tournament button, which asks the window (0x10000185) and follows it (0x10000187).
        const std::wstring tournText = TextEncode(1);
        const MsCliTournNotice tourn{tournText.c_str(), 4, 1, 0};
        FrameBroadcast(kUiTournamentNotice, reinterpret_cast<intptr_t>(&tourn), 0);
        Step(0.1f);
        std::fprintf(stderr, "drawn %u ms\n", ms());

        SvcFuzzDeliver(seed, lo, hi, count, 200, [&](uint32_t i, HvFuzz& fuzz, SvcFuzzRecordMaker&) {
            // Between batches the client's frame runs: the windows update from what changed, and
            // now and then a frame is drawn.
            if (i % 20 == 19) {
                std::fprintf(stderr, "msg %u: frame\n", i);
                Step(0.02f + 0.01f * float(fuzz.Below(30)));
            }
            // The tournament window's notifications between the windows, in the shapes they are
            // sent: the question with its answer record, the opened value as any word.
            if (i % 10 == 4) {
                FrameBroadcast(kUiTournamentNotice, reinterpret_cast<intptr_t>(&tourn), 0);
                uint32_t answer = 0;
                const UiMsgAnswerRecord q{0, &answer};
                FrameBroadcast(kUiMsgTournWindowQuery, reinterpret_cast<intptr_t>(&q), 0);
                // (Its own sequence: the server messages stay those of the seed.)
                const uint32_t turn = i / 10;
                const uint32_t opened = turn % 3 == 2 ? turn * 2654435761u : turn % 2;
                std::fprintf(stderr, "msg %u: 0x10000187 with %u\n", i, opened);
                FrameBroadcast(kUiMsgTournWindowOpened, intptr_t(opened), 0);
            }
        });
        std::fprintf(stderr, "msg %u: the last frames\n", count);
        Step(0.5f);
        Step(0.5f);
        std::fprintf(stderr, "done %u ms\n", ms());
        std::fflush(stderr);
        ChatTestSetUserDir(nullptr);
        TearDown();
    }

private:
    HvTempDir m_chatDir;
};

HV_CHILD_CASE(GalleryFuzzRange) {
    uint32_t lo = 0, hi = 0, count = 0;
    unsigned long long seed = 0;
    if (std::swscanf(HvChildArgs().c_str(), L"%u %u %u %llu", &lo, &hi, &count, &seed) != 4) std::abort();
    _putenv("HV_FUZZ_SEED="); // the seed is the one given
    GalleryFuzzRun run;
    run.Run(lo, hi, count, seed);
}

TEST(GalleryFuzz, RandomServerMessagesWithEveryWindowOpenNeverStopTheProgram) {
    // Four groups of codes and the mix, one child each (a device, the demo map and the generated
    // state take most of a child's time), all at once.
    SvcTestRegisterTablesAgain();
    const size_t codes = SvcFuzzRegisteredCodes().size();
    SvcFuzzRunGroups("GalleryFuzzRange", (codes + 3) / 4, 200, 5, 0x5eed, 240000);
}

} // namespace
