// GcEvents: the connection client's way to the event loop, which sits a layer above it
// (prefix GcEvents). The client remembers the context that started it, posts its results to
// that context, keeps its keep-alive and leave timers on the loop's simulated clock, listens
// for its own posted events (type 35), keeping later handlers from them, and asks whether a
// recorded run is being replayed. The loop's start-up code fills the table before
// GcInitialize (ClientEventsBind for the program); tests may fill it with their own entry
// points. The context and message records are the loop's own and stay opaque here.
// Threads: the table is set on the main thread before the client starts and only read
// afterwards; the entry points keep the loop's own rules (post from any thread, the rest on
// the context's thread).
#pragma once

#include <cstdint>

struct EvtContext;
struct EvtMessage;

using GcEventHandler = void (*)(const EvtMessage* msg, const void* payload);

// Payload of a timer callback (arg as given to timerAdd).
struct GcTimerPayload {
    uint32_t arg;
    float seconds;
    uint32_t ms;
    uint32_t zero;
};

// Header of a posted event, followed by `size` bytes.
struct GcPostedHeader {
    uint32_t code;
    uint32_t word;
    uint32_t size;
};
static_assert(sizeof(GcPostedHeader) == 12, "posted header is 12 bytes");

// Changes whenever an entry point is added or changes its meaning; GcEventsSetTable checks it.
constexpr uint32_t kGcEventsVersion = 1;

struct GcEventTable {
    uint32_t version; // kGcEventsVersion
    EvtContext* (*contextCurrent)();
    // 0 when the queue is closed or the record does not fit.
    int (*post)(EvtContext* context, uint32_t word, uint32_t code, const void* payload, uint32_t size);
    int (*isPlayback)();
    void (*timerAdd)(GcEventHandler callback, uint32_t arg, float delaySeconds);
    void (*timerRemove)(GcEventHandler callback, uint32_t arg);
    // Handlers of posted events in the current context.
    void (*listenPosted)(GcEventHandler handler, int32_t priority);
    void (*unlistenPosted)(GcEventHandler handler);
    // Called by a handler: no later handler sees this event.
    void (*stopDispatch)(const EvtMessage* msg);
};

// Copies the table; a table of another version, or with an empty slot, is a programming
// error. Null clears it.
void GcEventsSetTable(const GcEventTable* table);
// The table; asserts that it was set.
const GcEventTable& GcEvents();
