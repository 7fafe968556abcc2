// AgNotify: the notification hub. Posts wait in one of two lists and are delivered by a
// flush of at most two passes; delivering a removal deletes both records of the agent.
#include "Engine/Agent/agint.h"

#include "Ed/EdError.h"

using agint::kSrcNotify;

namespace {

constexpr uint32_t kListenerStep = 21;
constexpr uint32_t kPendingStep = 7;

void DeleteRecord(CAgentWorld* w, uint32_t timeline, AgentId id) {
    CAgent* a = w->timelines[timeline].Get(id);
    ED_ASSERT(a != nullptr, kSrcNotify, __LINE__);
    delete a; // clears its table slot
}

void DeliverList(CAgentWorld* w, uint32_t index) {
    AgentNotifyHub& h = w->hub;
    // Procedures may post to the other list only; this one is read by index as it stands.
    for (uint32_t i = 0; i < h.pending[index].Count(); ++i) {
        const AgentPost post = h.pending[index][i];
        const uint32_t clock = w->timelines[0].timer.Clock();
        int32_t offset = 0;
        if (post.record.agent < h.listeners.Count()) {
            AgentListener& e = h.listeners[post.record.agent];
            offset = int32_t(e.stamp - clock);
            e.stamp = (AgentTimeAfter(e.stamp, clock) ? e.stamp : clock) + 2;
        }
        post.proc(&post.record, offset);
        if (post.record.code == kAgentNotifyRemoved) {
            DeleteRecord(w, 0, post.record.agent);
            if (w->timelines[1].Get(post.record.agent)) DeleteRecord(w, 1, post.record.agent);
        }
    }
    h.pending[index].Truncate(0);
}

} // namespace

CAgentWorld::CAgentWorld() {
    hub.listeners.SetStep(kListenerStep);
    hub.pending[0].SetStep(kPendingStep);
    hub.pending[1].SetStep(kPendingStep);
    for (AgentTimeline& t : timelines) t.timer.SetFlushProc(&AgentNotifyFlush);
}

void AgentNotifyRegister(AgentId id, AgentNotifyProc proc, void* data) {
    ED_ASSERT(id != 0 && id <= kAgentIdMax, kSrcNotify, __LINE__);
    ED_ASSERT(proc != nullptr, kSrcNotify, __LINE__);
    CAgentWorld* w = AgentWorld();
    w->hub.listeners.Extend(id + 1, true);
    w->hub.listeners[id] = {w->timelines[0].timer.Clock(), proc, data};
}

void AgentNotifyUnregister(AgentId id) {
    ED_ASSERT(id != 0, kSrcNotify, __LINE__);
    CAgentWorld* w = AgentWorld();
    if (id >= w->hub.listeners.Count()) return;
    w->hub.listeners[id].proc = nullptr;
    w->hub.listeners[id].data = nullptr;
}

void AgentNotifyPost(uint32_t code, AgentId agent, const AgentId* other, uint32_t value) {
    CAgentWorld* w = AgentWorld();
    CAgent* a = w->timelines[0].Get(agent);
    ED_ASSERT(a != nullptr, kSrcNotify, __LINE__);
    if (a->Removed()) return;
    CAgent* b = other ? w->timelines[0].Get(*other) : nullptr;
    if (other) ED_ASSERT(b != nullptr, kSrcNotify, __LINE__);
    if (b && b->Removed()) return;
    AgentNotifyHub& h = w->hub;
    ED_ASSERT(agent < h.listeners.Count() && h.listeners[agent].proc, kSrcNotify, __LINE__);
    AgentPost post{};
    post.proc = h.listeners[agent].proc;
    post.record.code = code;
    post.record.agent = agent;
    post.record.type = a->type;
    post.record.data = h.listeners[agent].data;
    if (b) {
        post.record.other = b->id;
        post.record.otherType = b->type;
        post.record.otherData = b->id < h.listeners.Count() ? h.listeners[b->id].data : nullptr;
    }
    post.record.value = value;
    h.pending[h.current].Add(post);
}

void AgentNotifyFlush() {
    CAgentWorld* w = AgentWorld();
    AgentNotifyHub& h = w->hub;
    // First pass: what was posted so far; its procedures post to the other list, which the
    // second pass delivers. Posts made during the second pass wait for the next flush.
    const uint32_t first = h.current;
    h.current ^= 1;
    DeliverList(w, first);
    if (h.pending[h.current].Empty()) return;
    const uint32_t second = h.current;
    h.current ^= 1;
    DeliverList(w, second);
}

uint32_t AgentNotifyIsIdle() {
    const AgentNotifyHub& h = AgentWorld()->hub;
    return h.pending[0].Empty() && h.pending[1].Empty() ? 1 : 0;
}
