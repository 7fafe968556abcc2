// EvtTest: hooks of the event system that only tests use: driven clocks and sleep, views of
// what the layers below were asked, and resets between tests. Nothing in the client calls
// them. Called from the test's thread while no loop runs, except where a comment says
// otherwise.
#pragma once

#include "Evt/EvtInternal.h"

#include <cstdint>

// Driven clocks and sleep (null restores the real ones).
struct EvtHostTestHooks {
    uint64_t (*perfCounter)();     // in microseconds when set
    void (*sleep)(uint32_t ms);
    // Non-zero: the test calls EvtSchedulerTick itself; the poll procedure is not handed to
    // the worker pool and the main thread is not released.
    uint32_t drivenLoop;
};
void EvtHostSetTestHooks(const EvtHostTestHooks* hooks);
// The poll procedure currently registered (null when none).
uint32_t (*EvtHostRegisteredPollProc())(uint32_t, uint32_t);
// How often the main thread was released since the last call.
uint32_t EvtHostTakeWakeCount();

// The pending chunks of a queue, and the capacity of the last one.
uint32_t EvtQueueChunkCount(EvtQueue* q, uint32_t* lastCapacity);
// The chunks a queue keeps (pending and spare), and their capacity in bytes when `bytes` is given.
uint32_t EvtQueueChunksHeld(EvtQueue* q, uint32_t* bytes);
// Queue chunks allocated and not yet freed, in all queues of the process.
int32_t EvtQueueChunksLive();

// Under the scheduler lock: the number of event states, and whether quit is set.
uint32_t EvtSchedulerStateCount();
bool EvtSchedulerQuitSet();
// Forgets a finished loop (quit flag and frame limit) so the next test starts fresh.
void EvtSchedulerResetForTest();
// Forgets the OS input state (cursor lock, tracked keys and buttons).
void EvtOsResetForTest();

// The frame limit EvtSetFrameLimit last set.
uint32_t EvtGetFrameLimit();

// The run secret of the current context when it records or replays a recording; 0 (and
// nothing written) in a normal run.
int EvtRunSecret(uint8_t out[kEvtRunSecretSize]);

// The host's millisecond clock (TimeGetMs).
uint32_t EvtHostTimeGetMs();
