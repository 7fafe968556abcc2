// AgTimer: the timer queue of a timeline and its timed clients.
#include "Engine/Agent/agint.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"

using agint::kSrcTimer;

namespace {

// The clients by number, and the heap position of each queued one.
struct ClientTable {
    Array<CAgentTimerClient*> clients;
    Array<uint32_t> positions;
    Array<uint32_t> free; // numbers given back, the last on top
};

// Set up before any code runs and never destroyed: clients with static storage may outlive any
// other static.
union ClientTableHolder {
    constexpr ClientTableHolder() : table() {}
    ~ClientTableHolder() {}
    ClientTable table;
};
constinit ClientTableHolder s_table;

ClientTable& Table() { return s_table.table; }

// Room for one more: the arrays double as they fill (a queue of timers fills by many thousands at
// once).
template <class T>
void Room(Array<T>& a) {
    if (a.Count() == a.Capacity()) a.Reallocate(a.Count() < 16 ? 32 : 2 * a.Count(), a.Count());
}

} // namespace

CAgentTimerClient::CAgentTimerClient() {
    ClientTable& t = Table();
    if (t.free.Count() != 0) {
        m_number = t.free.Last();
        t.free.RemoveLast();
        t.clients.Data()[m_number] = this;
        return;
    }
    m_number = t.clients.Count();
    Room(t.clients);
    Room(t.positions);
    t.clients.Add(this);
    t.positions.Add(0);
}

CAgentTimerClient::~CAgentTimerClient() {
    Unqueue();
    ClientTable& t = Table();
    t.clients.Data()[m_number] = nullptr;
    Room(t.free);
    t.free.Add(m_number);
}

uint32_t CAgentTimerClient::GetDueTime() const {
    ED_ASSERT(IsQueued(), kSrcTimer, __LINE__);
    return m_due;
}

void CAgentTimerClient::Unqueue() {
    if (CAgentTimer* q = m_queue) {
        q->RemoveAt(Table().positions.Data()[m_number]);
        m_queue = nullptr;
    }
}

void CAgentTimerClient::SetDue(CAgentTimer* queue, uint32_t t) {
    if (CAgentTimer* q = m_queue) {
        q->RemoveAt(Table().positions.Data()[m_number]);
        q->Add(this, t);
        return;
    }
    queue->Schedule(this, t);
}

void CAgentTimerClient::SetTieBreak(uint32_t word) {
    CAgentTimer* q = m_queue;
    if (q) q->RemoveAt(Table().positions.Data()[m_number]);
    m_tie = word;
    if (q) q->Add(this, m_due);
}

void CAgentTimerClient::SetDueServer(uint32_t t) { SetDue(&AgentWorld()->timelines[0].timer, t); }
void CAgentTimerClient::SetDueDisplay(uint32_t t) { SetDue(&AgentWorld()->timelines[1].timer, t); }

CAgentTimer::~CAgentTimer() {
    CAgentTimerClient* const* clients = Table().clients.Data();
    for (const Entry& e : m_heap) clients[e.number]->m_queue = nullptr;
}

uint32_t CAgentTimer::Schedule(CAgentTimerClient* client, uint32_t due) {
    ED_ASSERT(!client->IsQueued(), kSrcTimer, __LINE__);
    const uint32_t d = due - m_clock;
    ED_ASSERT(int32_t(d) >= 0, kSrcTimer, __LINE__);
    ED_ASSERT(!(d == 0 && m_burst), kSrcTimer, __LINE__);
    Add(client, due);
    return d;
}

// Strictly before: the earlier due time, then the smaller tie-break word (read from the clients
// only when the due times are equal).
inline bool CAgentTimer::Before(const Entry& a, const Entry& b) {
    if (a.due != b.due) return int32_t(a.due - b.due) < 0;
    CAgentTimerClient* const* clients = Table().clients.Data();
    return clients[a.number]->m_tie < clients[b.number]->m_tie;
}

void CAgentTimer::Add(CAgentTimerClient* client, uint32_t due) {
    client->m_queue = this;
    client->m_due = due;
    Room(m_heap);
    const Entry e{due, client->m_number};
    m_heap.Add(e);
    SiftUp(m_heap.Count() - 1, e);
}

void CAgentTimer::RemoveAt(uint32_t i) {
    Entry* heap = m_heap.Data();
    const Entry last = m_heap.Last();
    m_heap.RemoveLast();
    if (i == m_heap.Count()) return;
    if (i > 0 && Before(last, heap[(i - 1) / 2]))
        SiftUp(i, last);
    else
        SiftDown(i, last);
}

// The element rises from i while it comes out strictly before its parent, up to position top.
void CAgentTimer::SiftUp(uint32_t i, Entry e, uint32_t top) {
    Entry* heap = m_heap.Data();
    uint32_t* pos = Table().positions.Data();
    while (i > top) {
        const uint32_t parent = (i - 1) / 2;
        if (!Before(e, heap[parent])) break;
        heap[i] = heap[parent];
        pos[heap[i].number] = i;
        i = parent;
    }
    heap[i] = e;
    pos[e.number] = i;
}

// The hole at i goes down to a leaf by the earlier child (the left one when neither is earlier),
// and the element rises from there while it comes out strictly before the parent: one
// comparison a level on the way down, and an element from the heap's end seldom rises far. The
// element ends where sinking it until it came out strictly before the child would have put it.
void CAgentTimer::SiftDown(uint32_t i, Entry e) {
    Entry* heap = m_heap.Data();
    ClientTable& table = Table();
    CAgentTimerClient* const* clients = table.clients.Data();
    uint32_t* pos = table.positions.Data();
    const uint32_t n = m_heap.Count();
    const uint32_t top = i;
    for (;;) {
        const uint32_t left = 2 * i + 1;
        if (left >= n) break;
        uint32_t child = left;
        if (left + 1 < n && Before(heap[left + 1], heap[left])) child = left + 1;
        heap[i] = heap[child];
        pos[heap[i].number] = i;
        i = child;
    }
    SiftUp(i, e, top);
    if (top == 0 && n > 6) {
        // A queue being emptied in order: one of the two next to the top comes to the top next,
        // one of the four after them the time after. The clients of the two are fetched (their
        // table rows were fetched the time before), and the table rows of the four.
        __builtin_prefetch(clients[heap[1].number]);
        __builtin_prefetch(clients[heap[2].number]);
        for (uint32_t k = 3; k <= 6; ++k) {
            __builtin_prefetch(clients + heap[k].number);
            __builtin_prefetch(pos + heap[k].number);
        }
    }
}

void CAgentTimer::SetTime(uint32_t t) {
    const uint32_t shift = t - m_clock;
    CAgentTimerClient* const* clients = Table().clients.Data();
    // Every due time moves by the same amount, so the heap's order stands.
    for (Entry& e : m_heap) {
        e.due += shift;
        clients[e.number]->m_due += shift;
    }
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
        if (m_heap.Count() == 0) break;
        const Entry top = m_heap.Data()[0];
        const uint32_t d = top.due - m_clock;
        if (d == 0) {
            ++n;
            m_burst = n >= kAgentBurstFlagAt;
            if (n >= kAgentBurstLimit) {
                // The rest of this instant waits for the next advance.
                LogPrintfA(LogProblem, "Agent timer: %u events due at %u; the rest wait", n, m_clock);
                gaveUp = true;
                break;
            }
            Table().clients.Data()[top.number]->OnTimer();
            continue;
        }
        ED_ASSERT(int32_t(d) > 0, kSrcTimer, __LINE__);
        if (d > ms) break;
        m_clock += d;
        ms -= d;
        n = 0;
        Table().clients.Data()[top.number]->OnTimer();
    }
    if (gaveUp) {
        m_burst = 0;
    } else if (ms > 0) {
        m_burst = 0;
        m_clock += ms;
    }
    int32_t result = -1;
    if (m_heap.Count() != 0) result = int32_t(m_heap.Data()[0].due - m_clock);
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
