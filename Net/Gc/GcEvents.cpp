// GcEvents: the table of the event loop's entry points.
#include "Net/Gc/GcEvents.h"

#include "Ed/EdError.h"

namespace {

// Holds the single copy of the event loop's entry points: GcEventsSetTable copies a checked table
// by value, null zeroes it, and GcEvents asserts the version, so a read before setting or after
// clearing trips the assert.
const char kSrc[] = "GcEvents";

GcEventTable s_table{};

} // namespace

void GcEventsSetTable(const GcEventTable* table) {
    if (!table) {
        s_table = GcEventTable{};
        return;
    }
    ED_ASSERT(table->version == kGcEventsVersion, kSrc, __LINE__);
    ED_ASSERT(table->contextCurrent && table->post && table->isPlayback && table->timerAdd && table->timerRemove &&
                  table->listenPosted && table->unlistenPosted && table->stopDispatch,
              kSrc, __LINE__);
    s_table = *table;
}

const GcEventTable& GcEvents() {
    ED_ASSERT(s_table.version == kGcEventsVersion, kSrc, __LINE__);
    return s_table;
}
