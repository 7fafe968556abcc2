// Shared pieces of the event-system tests: a driven performance counter and sleep, an event
// log that handlers write to, and a fixture that leaves no loop state behind.
#pragma once

#include "Evt/EvtInternal.h"
#include "tests/support/HvChild.h"
#include "Evt/EvtTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace evttest {

// The driven clock in microseconds: every read moves it by a tenth of a microsecond-step so
// that busy-waits end; sleeps move it by their length.
inline uint64_t& ClockUs() {
    static uint64_t s_us = 1000000;
    return s_us;
}
inline uint64_t DrivenCounter() {
    return ClockUs() += 1;
}
inline void DrivenSleep(uint32_t ms) {
    ClockUs() += ms == 0 ? 100 : ms * 1000ull;
}

inline std::vector<std::string>& Log() {
    static std::vector<std::string> s_log;
    return s_log;
}

// What the start handler of a test does after it has been called.
inline void (*&StartSetup())() {
    static void (*s_setup)() = nullptr;
    return s_setup;
}

inline void StartHandler(const EvtMessage* msg, const void* payload) {
    const auto* head = static_cast<const EvtTimeBasePayload*>(payload);
    Log().push_back("4:" + std::to_string(head->size) + (msg->flags & kEvtMsgReplayed ? ":r" : ""));
    if (StartSetup()) StartSetup()();
}

class EvtFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EvtSchedulerResetForTest();
        EvtOsResetForTest();
        EvtHostTestHooks hooks{&DrivenCounter, &DrivenSleep, 1};
        EvtHostSetTestHooks(&hooks);
        Log().clear();
        StartSetup() = nullptr;
        EvtHostTakeWakeCount();
        m_now = EvtHostNowMs();
        m_base = m_now - static_cast<uint32_t>(ClockUs() / 1000);
    }
    void TearDown() override {
        // End whatever loop the test left running.
        if (EvtSchedulerStateCount() != 0) {
            EvtSetFrameLimit(0);
            EvtQuit();
            Resync();
            for (int i = 0; i < 10 && EvtSchedulerStateCount() != 0; ++i) Tick(1);
        }
        EXPECT_EQ(EvtSchedulerStateCount(), 0u);
        EvtHostPropSetCurrent(nullptr);
        EvtHostSetTestHooks(nullptr);
        EvtSchedulerResetForTest();
    }
    // One poll by worker 1, `ms` later on the millisecond clock.
    uint32_t Tick(uint32_t ms, uint32_t worker = 1) {
        m_now += ms;
        return EvtSchedulerTick(m_now, worker);
    }
    // Follows the process clock again (a new context wakes at the clock's reading). The
    // driven clock is anchored there too: anchored only at set-up, it would lag the wake of
    // a context started later by however long the process was held up in between, and on a
    // busy machine the context would never come due within a test's polls.
    void Resync() {
        m_now = EvtHostNowMs();
        m_base = m_now - static_cast<uint32_t>(ClockUs() / 1000);
    }
    // One poll with the millisecond clock following the driven counter.
    uint32_t TickDriven(uint32_t worker = 1) {
        m_now = m_base + static_cast<uint32_t>(ClockUs() / 1000);
        return EvtSchedulerTick(m_now, worker);
    }
    uint32_t m_now = 0;
    uint32_t m_base = 0;
};

// A non-interactive context for unit tests of dispatch, timers and queues: current, with its
// simulated clock started by its first event 4.
struct UnitContext {
    EvtContext* c = nullptr;
    UnitContext() {
        EvtContextParams p{0, nullptr, 0, nullptr, nullptr, nullptr};
        c = EvtContextCreate(0, p);
        EvtHostPropSetCurrent(c->prop);
        EvtDrainQueue(c, 0);
    }
    ~UnitContext() {
        EvtHostPropSetCurrent(c->prop);
        EvtContextDestroy(c);
        EvtHostPropSetCurrent(nullptr);
    }
    void Time(uint32_t ms) { EvtDispatch(c, kEvtTime, 4, &ms, 0, 1); }
    void Frame(uint32_t ms) { EvtDispatch(c, kEvtFrame, 4, &ms, 0, 1); }
};

} // namespace evttest
