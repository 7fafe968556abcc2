// ItemTimer: a small timer of the item service (prefix Item). Entries {due time, key, value}
// are kept in order of due time on one timed record of the agent world's server-clock queue,
// which is scheduled for the first entry's due time; when it falls due the first entry is
// taken out and handed to EntryDue. Due times are milliseconds of the server clock
// (AgentGetServerTime) and compare across the clock's wrap.
//
// The item assignment timer (ItemAssignTimer) is built on it: one per item whose assignment
// runs, kept in the context's timer table by item id; it ends the assignment when its one
// entry falls due.
// Threads: the main thread only (the agent world fires timed records there); no lock.
#pragma once

#include "Base/rtl/List.h"

#include <cstdint>

struct SvcTimedRecord;
struct ItemCliContext;

class ItemTimer {
public:
    explicit ItemTimer(uint32_t key);
    ItemTimer(const ItemTimer&) = delete;
    ItemTimer& operator=(const ItemTimer&) = delete;
    // The destroy operation: takes the timed record out of its queue and frees every entry
    // left (without calling EntryCancelled; Destroy does that first).
    virtual ~ItemTimer();

    // Called by the agent world when the timed record falls due: the first entry is taken
    // out, the record is scheduled for the next one (or leaves the queue), and EntryDue runs
    // with the taken entry. EntryDue may destroy the timer.
    virtual void Fire();
    virtual void EntryDue(uint32_t key, uint32_t value) = 0;
    virtual void EntryCancelled(uint32_t key, uint32_t value);

    // Delay 0 runs EntryDue at once and stores nothing (the timer may be gone afterwards).
    // Otherwise the entry goes before the first entry due at the same time or later, so of
    // entries with one due time the newest comes first.
    void Schedule(uint32_t key, uint32_t delayMs, uint32_t value);
    // The first entry with the key, if any, is taken out and EntryCancelled runs.
    void Cancel(uint32_t key);
    // EntryCancelled for every entry from the first, then the timer is deleted.
    void Destroy();

    uint32_t Key() const { return m_key; }
    uint32_t EntryCount() const { return m_entries.CountSlow(); }
    // 1 and the first entry's due time, or 0 when there is none.
    uint32_t FirstDue(uint32_t* due) const;
    bool IsScheduled() const { return m_scheduled; }

private:
    struct Entry {
        uint32_t due;
        uint32_t key;
        uint32_t value;
        ListLink link;
    };
    static void OnTimedRecord(void* self);
    // The timed record follows the first entry: scheduled for its due time, or out of the
    // queue when there is none.
    void FollowFirst();

    SvcTimedRecord* m_record;
    bool m_scheduled = false;
    uint32_t m_key;
    List<Entry> m_entries;
};

// The item assignment timer: key = the item id, and the assignee that message 312 named.
class ItemAssignTimer : public ItemTimer {
public:
    ItemAssignTimer(ItemCliContext* context, uint32_t itemId, uint32_t assignee);
    // Leaves the context's timer table.
    ~ItemAssignTimer() override;
    // The assignment ran out: the world view shows no assignee, the item's timer bit is
    // cleared and the timer destroys itself.
    void EntryDue(uint32_t key, uint32_t value) override;

    uint32_t Assignee() const { return m_assignee; }
    void SetAssignee(uint32_t assignee) { m_assignee = assignee; }

private:
    ItemCliContext* m_context;
    uint32_t m_assignee;
};

// Starts (or restarts) the assignment of an item for delayMs of the server clock. With delay
// 0 the assignment has ended when this returns and nothing is stored. The item's timer bit
// is the caller's to set first.
void ItemTimerAssign(ItemCliContext* context, uint32_t itemId, uint32_t assignee, uint32_t delayMs);
// Ends an item's assignment early (the item must exist, asserted): nothing when its timer bit
// is clear; otherwise its timer is destroyed without falling due, the world view shows no
// assignee and the timer bit is cleared.
void ItemTimerCancelAssignment(ItemCliContext* context, uint32_t itemId);
// The running assignment timer of an item, or null.
ItemAssignTimer* ItemTimerFind(ItemCliContext* context, uint32_t itemId);
