// Input-method events in a recorded run: a composition and a candidate list typed through
// the game window's queue reach their handlers, and a replay of the recording shows the
// handlers the same events.
#include "ImeInput/ImeApi.h"
#include "tests/Evt/EvtTestSupport.h"
#include "tests/ImeInput/ImeFake.h"
#include "tests/support/HvTempDir.h"

#include "Os/OsWin.h"
#include "ImeInput/ImeTest.h"
#include "Os/OsTest.h"

#include <cstdio>

using namespace evttest;

namespace {

// Gives the event type in decimal, a colon, then two lowercase hex digits per payload byte in
// memory order. A 32-bit word of 2 under type 23 therefore reads "23:02000000", and an event with
// size 0 leaves only its type and the colon.
void ImeLogger(const EvtMessage* m, const void* payload) {
    std::string s = std::to_string(m->type) + ":";
    const auto* b = static_cast<const uint8_t*>(payload);
    for (uint32_t i = 0; i < m->size; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", b[i]);
        s += hex;
    }
    Log().push_back(s);
}

void ImeSetup() {
    for (uint32_t t : {15u, 16u, 17u, 20u, 23u}) EvtHandlerRegister(t, &ImeLogger, 0);
}

class ImeReplay : public EvtFixture {
protected:
    void SetUp() override {
        EvtFixture::SetUp();
        // The script is filled in before the layer starts, so the layer meets this layout,
        // composition and candidate list from its first call.
        imefake::S() = imefake::Script{};
        imefake::S().layout = 0xE0010411;
        imefake::S().comp[GCS_COMPSTR] = imefake::Wide(L"ab");
        imefake::S().cursor = 2;
        std::vector<std::wstring> list;
        for (int i = 0; i < 12; ++i) list.push_back(L"w" + std::to_wstring(i));
        imefake::S().candidates = imefake::CandidateList(list, 4, 0, 9);
        m_table = imefake::Table(true);
        ImeSetImmTable(&m_table);
        ImeStartForTest(5, 0);
    }
    void TearDown() override {
        ImeResetForTest();
        ImeSetImmTable(nullptr);
        EvtFixture::TearDown();
        // Checked last, after the layer and the event system are both down: a data block still
        // attached here was never taken by a reader.
        EXPECT_EQ(OsInputBlockCount(), 0u);
    }
    ImeImmTable m_table{};
};

} // namespace

TEST_F(ImeReplay, CompositionAndCandidatesSurviveARecordedRun) {
    HvTempDir dir;
    const std::wstring file = dir.Path(L"ImeReplay.rec");
    DeleteFileW(file.c_str());
    static uint8_t start[16] = {};
    StartSetup() = &ImeSetup;
    EvtStart(&StartHandler, sizeof start, start, file.c_str());
    Resync();
    Tick(0);
    OsInputPostMessage(nullptr, WM_IME_STARTCOMPOSITION, 0, 0);
    // The flags name the parts of the composition that changed; the script answers them with "ab"
    // and a caret of 2, which come back in the words of recorded[1].
    OsInputPostMessage(nullptr, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS);
    Tick(16);
    OsInputPostMessage(nullptr, WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
    OsInputPostMessage(nullptr, WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1);
    OsInputPostMessage(nullptr, WM_IME_ENDCOMPOSITION, 0, 0);
    Tick(16);
    EvtQuit();
    Resync();
    Tick(16);
    ASSERT_EQ(EvtSchedulerStateCount(), 0u);
    EvtSchedulerResetForTest();
    // A copy, because the same log is cleared and filled again by the replay.
    std::vector<std::string> recorded = Log();
    ASSERT_EQ(recorded.size(), 5u);
    // Event 23: start 0, end 2, caret 2, composing, no interim, no runs, 6 text bytes, then
    // the data size and "ab" with its terminator.
    EXPECT_EQ(recorded[1], "23:000000000200000002000000010000000000000000000000060000000000000006000000610062000000");
    EXPECT_EQ(recorded[2].substr(0, 3), "17:");
    EXPECT_EQ(recorded[3], "16:");
    EXPECT_EQ(recorded[4].substr(0, 3), "23:");

    Log().clear();
    StartSetup() = &ImeSetup;
    ASSERT_EQ(EvtPlaybackStart(&StartHandler, file.c_str()), 1);
    Resync();
    // No messages are posted and no quit is requested here: the recording has to bring the
    // scheduler down to no states by itself. The limit of 200 ticks turns a replay that never ends
    // into a failure instead of a hang.
    for (int i = 0; i < 200 && EvtSchedulerStateCount() != 0; ++i) Tick(1);
    EXPECT_EQ(EvtSchedulerStateCount(), 0u);
    std::vector<std::string> replayed = Log();
    ASSERT_FALSE(replayed.empty());
    // The first entry is left out of the comparison by overwriting it; the number of entries and
    // the bytes of the other four must still match.
    replayed[0] = recorded[0];
    EXPECT_EQ(replayed, recorded);
    DeleteFileW(file.c_str());
}
