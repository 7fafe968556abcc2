// AvTrigger: the trigger clock, the heap of pending triggers by due time and the node pool.
//
// A trigger's life: Create (queued, fired 0) -> Fire (fired 1, receiver runs, then detached:
// out of the queue and its owner's list) -> Destroy (attached actions unlinked, node free for
// the next trigger). Nodes come from the pool's blocks and carry a number for the pool's life:
// the free nodes are a stack of numbers, and the heap holds (due time, number) pairs. Cancel
// detaches and destroys a trigger that is not firing; a firing one is left to the loop that
// fires it, so that a receiver may cancel its own trigger.
#include "Engine/AgentView/AvTrigger.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Pool.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/avmap.h"

#include <cmath>
#include <cstddef>
#include <new>

using IAgentView::CTrigger;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr uint32_t kOwnerLinkOffset = uint32_t(offsetof(CTrigger, ownerLink));
#pragma GCC diagnostic pop

namespace {

constexpr char kSource[] = "AvTrigger";
constexpr char kPoolName[] = "IAgentView::CTrigger";

// One place of the heap: the due time beside the node's number. Sifting reads and moves these
// 8-byte entries of one array, and a moved trigger's new place goes to a table by number, never
// to the scattered nodes.
struct Entry {
    float due;
    uint32_t number;
};

struct TriggerState {
    // The nodes' blocks, made once and kept until shutdown.
    Pool pool;
    // By node number: every node the pool gave, and the heap place of each queued one.
    Array<void*> nodes;
    Array<uint32_t> places;
    // Numbers of the free nodes, the last freed on top: taking one reads this array, not a link
    // inside a node freed long ago.
    Array<uint32_t> spare;
    // The binary heap of pending triggers, earliest due first.
    Array<Entry> heap;
    double clock = 0;
    uint32_t inUse = 0;
    uint32_t advancing = 0;
};
TriggerState& State() {
    static TriggerState s_state;
    return s_state;
}

// Room for one more: the arrays double as they fill (triggers come by thousands at once).
template <class T>
void Room(Array<T>& a) {
    if (a.Count() == a.Capacity()) a.Reallocate(a.Count() < 32 ? 64 : 2 * a.Count(), a.Count());
}

// Asks for a node's lines ahead of its use.
void Prefetch(const void* node) {
    const char* p = static_cast<const char*>(node);
    __builtin_prefetch(p);
    __builtin_prefetch(p + sizeof(CTrigger) - 1);
}

CTrigger* NodeAt(const TriggerState& s, uint32_t number) {
    return static_cast<CTrigger*>(s.nodes.Data()[number]);
}

// The entry rises from i while its due time is strictly below its parent's (a parent of the
// same due time stays above), up to place top.
void SiftUp(TriggerState& s, uint32_t i, Entry e, uint32_t top = 0) {
    Entry* heap = s.heap.Data();
    uint32_t* places = s.places.Data();
    while (i > top) {
        const uint32_t parent = (i - 1) / 2;
        if (!(e.due < heap[parent].due)) break;
        heap[i] = heap[parent];
        places[heap[i].number] = i;
        i = parent;
    }
    heap[i] = e;
    places[e.number] = i;
}

// The hole at i goes down to a leaf by the earlier child (the left one when the right is not
// strictly earlier), and the entry rises from there: it ends where sinking it while it was not
// strictly earlier than that child would have put it, with one comparison a level fewer.
void SiftDown(TriggerState& s, uint32_t i, Entry e) {
    Entry* heap = s.heap.Data();
    uint32_t* places = s.places.Data();
    const uint32_t n = s.heap.Count();
    const uint32_t top = i;
    for (;;) {
        const uint32_t left = 2 * i + 1;
        if (left >= n) break;
        uint32_t child = left;
        if (left + 1 < n && heap[left + 1].due < heap[left].due) child = left + 1;
        heap[i] = heap[child];
        places[heap[i].number] = i;
        i = child;
    }
    SiftUp(s, i, e, top);
}

void Enqueue(TriggerState& s, CTrigger* t) {
    ED_ASSERT(t->queue == nullptr, kSource, 10);
    t->queue = &s.heap;
    Room(s.heap);
    const Entry e{t->due, t->number};
    s.heap.Add(e);
    SiftUp(s, s.heap.Count() - 1, e);
}

// Out of the heap (nothing when not queued): the last entry fills the hole and moves up or down.
void Dequeue(TriggerState& s, CTrigger* t) {
    if (t->queue == nullptr) return;
    const uint32_t i = s.places.Data()[t->number];
    ED_ASSERT(i < s.heap.Count() && s.heap.Data()[i].number == t->number, kSource, 60);
    t->queue = nullptr;
    const Entry last = s.heap.Last();
    s.heap.RemoveLast();
    if (i == s.heap.Count()) return;
    if (i > 0 && last.due < s.heap.Data()[(i - 1) / 2].due)
        SiftUp(s, i, last);
    else
        SiftDown(s, i, last);
}

// Due at clock + delay as a float. A trigger asked for now (delay 0 or less) is never stored
// above the clock, so that it fires in the advance that is running, as receivers expect.
// A delay that is not a number (from outside data) would break the heap's order: it is logged
// and taken as now.
float DueAt(double clock, float delay) {
    if (std::isnan(delay)) {
        LogPrintfA(LogProblem, "Agent trigger: delay is not a number; due now");
        delay = 0;
    }
    float due = float(clock + double(delay));
    if (delay <= 0 && double(due) > clock) due = std::nextafter(due, -INFINITY);
    return due;
}

// A free node's number: the last freed, or a new node of the pool.
uint32_t TakeNumber(TriggerState& s) {
    const uint32_t free = s.spare.Count();
    if (free != 0) {
        const uint32_t number = s.spare.Data()[free - 1];
        s.spare.RemoveLast();
        return number;
    }
    const uint32_t number = s.nodes.Count();
    Room(s.nodes);
    Room(s.places);
    s.nodes.Add(s.pool.Alloc(uint32_t(sizeof(CTrigger)), kPoolName));
    s.places.Add(0);
    return number;
}

CTrigger* Create(uint32_t kind, AgentId agentId, IAgentView::TriggerProc callback, const AgentTriggerArgs& args) {
    TriggerState& s = State();
    const uint32_t number = TakeNumber(s);
    auto* t = new (s.nodes.Data()[number]) CTrigger; // every field has its initialiser
    t->number = number;
    ListCore::InitElementLink(&t->ownerLink, kOwnerLinkOffset);
    t->attached.Init(uint32_t(offsetof(IAgentView::ActionChar, eventLink)));
    t->due = DueAt(s.clock, args.delay);
    t->agentId = agentId;
    t->kind = kind;
    t->callback = callback;
    t->value = args.value;
    t->data = args.data;
    Enqueue(s, t);
    ++s.inUse;
    return t;
}

void UnlinkOwner(CTrigger* t) {
    ListCore::Unlink(&t->ownerLink);
    ListCore::InitElementLink(&t->ownerLink, kOwnerLinkOffset);
}

// Out of the queue and the owner's list.
void Detach(CTrigger* t) {
    Dequeue(State(), t);
    UnlinkOwner(t);
}

void Destroy(CTrigger* t) {
    TriggerState& s = State();
    t->attached.UnlinkAll();
    UnlinkOwner(t);
    Dequeue(s, t);
    const uint32_t number = t->number;
    // The pool's nodes hold triggers only: the base's destructor, without the virtual call.
    t->CTrigger::~CTrigger();
    Room(s.spare);
    s.spare.Add(number);
    --s.inUse;
}

void Fire(CTrigger* t) {
    t->fired = 1;
    if (t->agentId) {
        AvModDeliverTrigger(t->agentId, t);
    } else if (t->callback) {
        t->callback(t);
    }
    Detach(t);
}

} // namespace

void AgentTriggerInit() { State().clock = 0; }

CTrigger* AgentTriggerCreate(uint32_t kind, AgentId agentId, const AgentTriggerArgs& args) {
    return Create(kind, agentId, nullptr, args);
}

CTrigger* AgentTriggerCreateCallback(uint32_t kind, IAgentView::TriggerProc callback, const AgentTriggerArgs& args) {
    return Create(kind, 0, callback, args);
}

void AgentTriggerAdvance(double elapsedSeconds) {
    TriggerState& s = State();
    // A receiver advancing the clock would fire its own trigger again.
    ED_ASSERT(!s.advancing, kSource, 40);
    s.advancing = 1;
    s.clock += elapsedSeconds;
    // Receivers may add and remove triggers: the heap's top is looked at afresh each time.
    while (s.heap.Count() != 0) {
        const Entry top = s.heap.Data()[0];
        if (double(top.due) > s.clock) break;
        // The next to fire is one of the top's children unless a receiver adds an earlier one:
        // their nodes come into the cache while this one fires.
        const uint32_t n = s.heap.Count();
        if (n > 1) Prefetch(s.nodes.Data()[s.heap.Data()[1].number]);
        if (n > 2) Prefetch(s.nodes.Data()[s.heap.Data()[2].number]);
        CTrigger* t = NodeAt(s, top.number);
        Fire(t);
        Destroy(t);
    }
    s.advancing = 0;
}

void AgentTriggerFireNow(CTrigger* t) {
    ED_ASSERT(t != nullptr && !t->fired, kSource, 20);
    Fire(t);
    Destroy(t);
}

void AgentTriggerCancel(CTrigger* t) {
    ED_ASSERT(t != nullptr, kSource, 30);
    Detach(t);
    if (!t->fired) Destroy(t);
}

void AgentTriggerShutdown() {
    TriggerState& s = State();
    // Not from a receiver: the firing loop still holds its trigger.
    ED_ASSERT(!s.advancing, kSource, 50);
    while (s.heap.Count() != 0) Destroy(NodeAt(s, s.heap.Data()[0].number));
    s.pool.FreeAll();
    s.inUse = 0;
    s.nodes = Array<void*>();
    s.places = Array<uint32_t>();
    s.spare = Array<uint32_t>();
    s.heap = Array<Entry>();
}

double AgentTriggerGetClock() { return State().clock; }

uint32_t AgentTriggerOwnerLinkOffset() { return kOwnerLinkOffset; }

uint32_t AgentTriggerCountForTest() { return State().heap.Count(); }
uint32_t AgentTriggerInUseForTest() { return State().inUse; }
