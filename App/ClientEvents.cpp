// ClientEvents: the event loop's entry points for the connection client.
#include "App/ClientEvents.h"

#include "Evt/EvtApi.h"
#include "Net/Gc/GcEvents.h"

#include <cstddef>

namespace {

// The client reads these payloads with its own view of them.
static_assert(sizeof(GcTimerPayload) == sizeof(EvtTimerPayload));
// Equal sizes alone would not notice two swapped fields of the same width, so each field's offset
// is compared as well.
static_assert(offsetof(GcTimerPayload, arg) == offsetof(EvtTimerPayload, arg));
static_assert(offsetof(GcTimerPayload, seconds) == offsetof(EvtTimerPayload, seconds));
static_assert(offsetof(GcTimerPayload, ms) == offsetof(EvtTimerPayload, ms));
static_assert(offsetof(GcTimerPayload, zero) == offsetof(EvtTimerPayload, zero));
static_assert(sizeof(GcPostedHeader) == sizeof(EvtPostHeader));
static_assert(offsetof(GcPostedHeader, code) == offsetof(EvtPostHeader, code));
static_assert(offsetof(GcPostedHeader, word) == offsetof(EvtPostHeader, word));
static_assert(offsetof(GcPostedHeader, size) == offsetof(EvtPostHeader, size));

// Fixes the event type to kEvtPosted, so the connection client passes just a handler and a
// priority. UnlistenPosted must name the same type to find the registration again.
void ListenPosted(GcEventHandler handler, int32_t priority) { EvtHandlerRegister(kEvtPosted, handler, priority); }
void UnlistenPosted(GcEventHandler handler) { EvtHandlerUnregister(kEvtPosted, handler); }
// The message is const, but its stop flag is reached through a pointer and can still be set.
void StopDispatch(const EvtMessage* msg) { *msg->stop = 1; }

} // namespace

void ClientEventsBind() {
    // Filled by position: the entries must keep the member order of GcEventTable.
    const GcEventTable table = {kGcEventsVersion, &EvtContextCurrent, &EvtPost,         &EvtIsPlayback, &EvtTimerAdd,
                                &EvtTimerRemove,  &ListenPosted,      &UnlistenPosted, &StopDispatch};
    GcEventsSetTable(&table);
}
