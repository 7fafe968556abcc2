// AvTrigger: the trigger clock, the heap of pending triggers by due time and the node pool.
//
// A trigger's life: Create (queued, fired 0) -> Fire (fired 1, receiver runs, then detached:
// out of the queue and its owner's list) -> Destroy (attached actions unlinked, node back to
// the pool). Cancel detaches and destroys a trigger that is not firing; a firing one is left to
// the loop that fires it, so that a receiver may cancel its own trigger.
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
constexpr uint32_t kQueueLinkOffset = uint32_t(offsetof(CTrigger, queueLink));
constexpr uint32_t kOwnerLinkOffset = uint32_t(offsetof(CTrigger, ownerLink));
static_assert(offsetof(CTrigger, due) == offsetof(CTrigger, queueLink) + sizeof(PriQLink),
              "the due time is the heap key right after the link");
#pragma GCC diagnostic pop

namespace {

constexpr char kSource[] = "AvTrigger";
constexpr char kPoolName[] = "IAgentView::CTrigger";

// Keyed: firing compares the due times in the heap's own array, not the scattered triggers.
using TriggerHeap = PriQ<CTrigger, PriQOrderSmallestF32, true>;

// The pool is declared first so that it outlives the heap at process exit.
struct TriggerState {
    Pool pool;
    TriggerHeap heap{kQueueLinkOffset};
    double clock = 0;
    uint32_t inUse = 0;
    uint32_t advancing = 0;
};
TriggerState& State() {
    static TriggerState s_state;
    return s_state;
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

CTrigger* Create(uint32_t kind, AgentId agentId, IAgentView::TriggerProc callback, const AgentTriggerArgs& args) {
    TriggerState& s = State();
    void* node = s.pool.Alloc(uint32_t(sizeof(CTrigger)), kPoolName);
    auto* t = new (node) CTrigger; // every field has its initialiser
    ListCore::InitElementLink(&t->ownerLink, kOwnerLinkOffset);
    t->attached.Init(uint32_t(offsetof(IAgentView::ActionChar, eventLink)));
    t->due = DueAt(s.clock, args.delay);
    t->agentId = agentId;
    t->kind = kind;
    t->callback = callback;
    t->value = args.value;
    t->data = args.data;
    ED_ASSERT(!t->queueLink.IsQueued(), kSource, 10);
    s.heap.Add(t);
    ++s.inUse;
    return t;
}

void UnlinkOwner(CTrigger* t) {
    ListCore::Unlink(&t->ownerLink);
    ListCore::InitElementLink(&t->ownerLink, kOwnerLinkOffset);
}

// Out of the queue and the owner's list.
void Detach(CTrigger* t) {
    State().heap.Remove(t);
    UnlinkOwner(t);
}

void Destroy(CTrigger* t) {
    TriggerState& s = State();
    t->attached.UnlinkAll();
    UnlinkOwner(t);
    s.heap.Remove(t);
    // The pool's nodes hold triggers only: the base's destructor, without the virtual call.
    t->CTrigger::~CTrigger();
    s.pool.Free(t);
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
    while (CTrigger* t = s.heap.Top()) {
        if (double(t->due) > s.clock) break;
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
    while (CTrigger* t = s.heap.Top()) Destroy(t);
    s.pool.FreeAll();
    s.inUse = 0;
    s.heap.~TriggerHeap();
    new (&s.heap) TriggerHeap(kQueueLinkOffset);
}

double AgentTriggerGetClock() { return State().clock; }

uint32_t AgentTriggerOwnerLinkOffset() { return kOwnerLinkOffset; }

uint32_t AgentTriggerCountForTest() { return State().heap.Count(); }
uint32_t AgentTriggerInUseForTest() { return State().inUse; }
