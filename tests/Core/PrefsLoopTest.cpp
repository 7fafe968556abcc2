// Preferences inside the event loop: the late saves run on the event system's own timers.
#include "Core/PrApi.h"
#include "tests/Evt/EvtTestSupport.h"
#include "tests/support/HvTempDir.h"
#include "Core/PrTest.h"

#include <vector>

using namespace evttest;

namespace {

EvtContext* g_context = nullptr;
std::vector<uint32_t> g_uploadTimes;

class PrefsInLoop : public EvtFixture {};

TEST_F(PrefsInLoop, SavesRunOnTheEventTimers) {
    HvTempDir dir;
    std::wstring file = dir.Path(L"prefs.ini");
    UnitContext u;
    g_context = u.c;
    g_uploadTimes.clear();
    PrServices s{};
    s.nowMs = [] { return g_context->contextClock; };
    s.putAccountPrefs = [](uint32_t, const void*) {
        g_uploadTimes.push_back(g_context->contextClock);
        return 1;
    };
    s.keyInstall = [](uint32_t, const uint32_t*) {};
    s.queryAdapter = [](uint32_t* caps, uint32_t* memory) {
        *caps = 0;
        *memory = 0;
        return 1;
    };
    s.userLanguage = [] { return 0u; };
    s.localFile = file.c_str();
    PrSetServices(&s);
    PrLoad();
    uint32_t t = g_context->contextClock;

    // A value change at t and a placement change at t + 2 s: one save at t + 3 s.
    PrSetFlag(0, 1);
    u.Time(2000);
    u.Frame(2000);
    PrSetPlacementVisible(60, 1);
    u.Time(999);
    u.Frame(999);
    EXPECT_TRUE(g_uploadTimes.empty());
    u.Time(1);
    u.Frame(1);
    ASSERT_EQ(g_uploadTimes.size(), 1u);
    EXPECT_EQ(g_uploadTimes[0], t + 3000);

    // A placement change alone: saved 30 s later.
    PrSetPlacementVisible(61, 1);
    u.Time(29999);
    u.Frame(29999);
    EXPECT_EQ(g_uploadTimes.size(), 1u);
    u.Time(1);
    u.Frame(1);
    ASSERT_EQ(g_uploadTimes.size(), 2u);
    EXPECT_EQ(g_uploadTimes[1], t + 3000 + 30000);

    // Nothing further is pending.
    u.Time(60000);
    u.Frame(60000);
    EXPECT_EQ(g_uploadTimes.size(), 2u);
    PrUnload();
    PrSetServices(nullptr);
}

} // namespace
