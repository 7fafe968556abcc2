// ItemTimer: entries by due time on one timed record of the server-clock queue.
#include "Client/Svc/Item/ItemTimer.h"

#include "Client/Svc/Common/SvcNeighbour.h"
#include "Ed/EdError.h"

#include <cstddef>

namespace {
const char kSource[] = "ItemTimer";

// a is at or after b on the wrapping millisecond clock.
bool AtOrAfter(uint32_t a, uint32_t b) { return int32_t(a - b) >= 0; }
} // namespace

// The record gets `this` as its callback argument, so the timer must stay at one address while the
// record exists.
ItemTimer::ItemTimer(uint32_t key)
    : m_record(SvcN().AgentTimerCreate(&ItemTimer::OnTimedRecord, this)), m_key(key),
      m_entries(static_cast<uint32_t>(offsetof(Entry, link))) {}

ItemTimer::~ItemTimer() {
    // The record leaves the queue before it is destroyed, so the queue cannot call back into a
    // deleted timer.
    if (m_scheduled) SvcN().AgentTimerRemove(m_record);
    m_scheduled = false;
    if (m_record) SvcN().AgentTimerDestroy(m_record);
    m_record = nullptr;
    while (Entry* e = m_entries.First()) {
        m_entries.Remove(e);
        delete e;
    }
}

void ItemTimer::OnTimedRecord(void* self) { static_cast<ItemTimer*>(self)->Fire(); }

void ItemTimer::EntryCancelled(uint32_t, uint32_t) {}

void ItemTimer::FollowFirst() {
    if (Entry* first = m_entries.First()) {
        SvcN().AgentTimerSchedule(m_record, first->due);
        m_scheduled = true;
    } else if (m_scheduled) {
        SvcN().AgentTimerRemove(m_record);
        m_scheduled = false;
    }
}

uint32_t ItemTimer::FirstDue(uint32_t* due) const {
    Entry* first = m_entries.First();
    if (due) *due = first ? first->due : 0;
    return first ? 1 : 0;
}

void ItemTimer::Schedule(uint32_t key, uint32_t delayMs, uint32_t value) {
    if (delayMs == 0) {
        EntryDue(key, value); // may delete this
        return;
    }
    // The sum may wrap: at time 0xFFFFFF00 a delay of 0x200 gives 0x100, which AtOrAfter still
    // ranks after 0xFFFFFFF0. This holds while due times lie less than 2^31 ms apart.
    Entry* e = new Entry{SvcN().AgentGetServerTime() + delayMs, key, value, {}};
    ListCore::InitElementLink(&e->link, m_entries.Offset());
    Entry* at = m_entries.First();
    while (at && !AtOrAfter(at->due, e->due)) at = m_entries.Next(at);
    m_entries.Insert(e, List<Entry>::kBefore, at);
    // Only a new first entry moves the record; later entries get their turn through FollowFirst.
    if (m_entries.First() == e) {
        SvcN().AgentTimerSchedule(m_record, e->due);
        m_scheduled = true;
    }
}

void ItemTimer::Fire() {
    // The queue has taken the record out before it calls.
    m_scheduled = false;
    Entry* first = m_entries.First();
    ED_ASSERT(first != nullptr, kSource, 10);
    m_entries.Remove(first);
    FollowFirst();
    // Copied before the delete; EntryDue comes last because no member may be touched once it has
    // run.
    const uint32_t key = first->key, value = first->value;
    delete first;
    EntryDue(key, value); // may delete this
}

void ItemTimer::Cancel(uint32_t key) {
    Entry* e = m_entries.First();
    while (e && e->key != key) e = m_entries.Next(e);
    if (!e) return;
    // Read before the removal, which changes the first entry. Taking out a later entry leaves the
    // record as it is.
    const bool wasFirst = e == m_entries.First();
    m_entries.Remove(e);
    if (wasFirst) FollowFirst();
    const uint32_t value = e->value;
    delete e;
    EntryCancelled(key, value);
}

// The cancel calls are made here because a virtual call from the base destructor would no longer
// reach a derived EntryCancelled. The timer must have been created with new.
void ItemTimer::Destroy() {
    while (Entry* e = m_entries.First()) {
        EntryCancelled(e->key, e->value);
        m_entries.Remove(e);
        delete e;
    }
    delete this;
}
