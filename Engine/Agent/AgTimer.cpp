// AgTimer: the timer queue of a timeline and its timed clients.
#include "Engine/Agent/agint.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"

#include <cstddef>

using agint::kSrcTimer;

static_assert(offsetof(AgTimerNode, due) == sizeof(PriQLink), "the key follows the heap link");

uint32_t CAgentTimerClient::GetDueTime() const {
    ED_ASSERT(IsQueued(), kSrcTimer, __LINE__);
    return m_node.due;
}

void CAgentTimerClient::Unqueue() {
    PriQLink& l = m_node.link;
    // Every queue of timer clients is a timer's heap.
    if (l.IsQueued()) static_cast<AgTimerHeap*>(l.Queue())->RemoveAtTyped(l.Index());
}

void CAgentTimerClient::SetDue(CAgentTimer* queue, uint32_t t) {
    PriQLink& l = m_node.link;
    if (l.IsQueued()) {
        auto* q = static_cast<AgTimerHeap*>(l.Queue());
        q->RemoveAtTyped(l.Index());
        m_node.due = t;
        q->Add(&m_node);
        return;
    }
    m_node.due = t;
    queue->Schedule(this);
}

void CAgentTimerClient::SetDueServer(uint32_t t) { SetDue(&AgentWorld()->timelines[0].timer, t); }
void CAgentTimerClient::SetDueDisplay(uint32_t t) { SetDue(&AgentWorld()->timelines[1].timer, t); }

uint32_t CAgentTimer::Schedule(CAgentTimerClient* client) {
    ED_ASSERT(!client->IsQueued(), kSrcTimer, __LINE__);
    const uint32_t d = client->m_node.due - m_clock;
    ED_ASSERT(int32_t(d) >= 0, kSrcTimer, __LINE__);
    ED_ASSERT(!(d == 0 && m_burst), kSrcTimer, __LINE__);
    m_heap.Add(&client->m_node);
    return d;
}

void CAgentTimer::SetTime(uint32_t t) {
    const uint32_t shift = t - m_clock;
    // Every due time moves by the same amount, so the heap's order stands.
    for (uint32_t i = 0; i < m_heap.Count(); ++i) m_heap.At(i)->due += shift;
    m_clock = t;
}

int32_t CAgentTimer::Advance(uint32_t ms) {
    ED_ASSERT(int32_t(ms) >= 0, kSrcTimer, __LINE__);
    ED_ASSERT(!m_busy, kSrcTimer, __LINE__);
    m_busy = 1;
    uint32_t n = 0;
    bool gaveUp = false;
    for (;;) {
        if (m_flush) m_flush();
        AgTimerNode* top = m_heap.Top();
        if (!top) break;
        const uint32_t d = top->due - m_clock;
        if (d == 0) {
            ++n;
            m_burst = n >= kAgentBurstFlagAt;
            if (n >= kAgentBurstLimit) {
                // The rest of this instant waits for the next advance.
                LogPrintfA(LogProblem, "Agent timer: %u events due at %u; the rest wait", n, m_clock);
                gaveUp = true;
                break;
            }
            top->owner->OnTimer();
            continue;
        }
        ED_ASSERT(int32_t(d) > 0, kSrcTimer, __LINE__);
        if (d > ms) break;
        m_clock += d;
        ms -= d;
        n = 0;
        top->owner->OnTimer();
    }
    if (gaveUp) {
        m_burst = 0;
    } else if (ms > 0) {
        m_burst = 0;
        m_clock += ms;
    }
    int32_t result = -1;
    if (AgTimerNode* top = m_heap.Top()) result = int32_t(top->due - m_clock);
    m_busy = 0;
    return result;
}

// ---- Timed records of the server clock ----------------------------------------------------------

struct AgentTimedRecord final : CAgentTimerClient {
    AgentTimedRecord(void (*f)(void*), void* d) : fire(f), data(d) {}
    // Out of the queue first: the procedure may schedule the record again.
    void OnTimer() override {
        Unqueue();
        if (fire) fire(data);
    }
    void (*fire)(void*);
    void* data;
};

AgentTimedRecord* AgentTimerCreate(void (*fire)(void* data), void* data) { return new AgentTimedRecord(fire, data); }

void AgentTimerSchedule(AgentTimedRecord* record, uint32_t due) {
    ED_ASSERT(record != nullptr, kSrcTimer, __LINE__);
    record->Unqueue();
    CAgentTimer& queue = AgentWorld()->timelines[0].timer;
    // A time already past (or the present during a burst of due clients) comes due at the
    // queue's next step.
    const int32_t ahead = int32_t(due - queue.Clock());
    if (ahead < 0 || (ahead == 0 && queue.Burst())) due = queue.Clock() + (queue.Burst() ? 1 : 0);
    record->SetDue(&queue, due);
}

void AgentTimerRemove(AgentTimedRecord* record) {
    if (record) record->Unqueue();
}

void AgentTimerDestroy(AgentTimedRecord* record) { delete record; }
