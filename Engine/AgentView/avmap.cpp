// avmap: the map context of one game view and the pools of queued actions and effects.
#include "Engine/AgentView/avmap.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Pool.h"
#include "Const/ConstMap.h"
#include "Engine/AgentView/AvTest.h"

#include <new>

namespace {

// Keeps the current map's instance type and row in one record and hands out queued actions and
// effects from two pools that last for the process. AgentViewMapInit fills the record and
// AgentViewMapShutdown resets it; the getters return what was stored then and do not ask the agent
// client again. Records are constructed in pool memory with their links initialised, and freeing
// one takes it out of its lists before the memory goes back. The in-use counts follow each alloc
// and free, and AgentViewPoolsRelease sets them to 0.
constexpr char kActionPoolName[] = "IAgentView::ActionChar";
constexpr char kEffectPoolName[] = "IAgentView::EffectChar";

struct AvMapContext {
    uint32_t instanceType = kAgentInstanceTypeNone;
    // Null before init, after shutdown and for a map id without a row; the type and flags getters
    // then return 0.
    const ConstMissionRow* mapRecord = nullptr;
};
AvMapContext s_map;

// The pools live for the process; their blocks go back at every agent view stop.
struct AvPools {
    Pool actions;
    Pool effects;
    uint32_t actionsInUse = 0;
    uint32_t effectsInUse = 0;
};
AvPools& Pools() {
    static AvPools s_pools;
    return s_pools;
}

// Initialises the link again after unlinking, so it holds no neighbours from the list it left.
void UnlinkAlone(ListLink* link, uint32_t offset) {
    ListCore::Unlink(link);
    ListCore::InitElementLink(link, offset);
}

} // namespace

void AgentViewMapInit() {
    s_map.instanceType = AgentClientGetInstanceType();
    const uint32_t mapId = AgentClientGetMapId();
    s_map.mapRecord = ConstMissionFind(mapId);
    if (!s_map.mapRecord) LogPrintfA(LogProblem, "Agent view: map %u has no map row", mapId);
}

void AgentViewMapShutdown() {
    s_map.mapRecord = nullptr;
    s_map.instanceType = kAgentInstanceTypeNone;
}

uint32_t AgentViewMapInstanceType() { return s_map.instanceType; }
uint32_t AgentViewMapType() { return s_map.mapRecord ? s_map.mapRecord->type : 0; }
uint32_t AgentViewMapFlags() { return s_map.mapRecord ? s_map.mapRecord->flags : 0; }
const ConstMissionRow* AgentViewMapRecord() { return s_map.mapRecord; }

IAgentView::ActionChar* ActionCharAlloc() {
    AvPools& p = Pools();
    void* node = p.actions.Alloc(uint32_t(sizeof(IAgentView::ActionChar)), kActionPoolName);
    // The empty parentheses matter: ActionChar declares no constructor, so this form zeroes kind,
    // agent, time and p even in a reused block.
    auto* a = new (node) IAgentView::ActionChar();
    a->effects.Init(uint32_t(offsetof(IAgentView::EffectChar, actionLink)));
    ListCore::InitElementLink(&a->viewLink, uint32_t(offsetof(IAgentView::ActionChar, viewLink)));
    ListCore::InitElementLink(&a->globalLink, uint32_t(offsetof(IAgentView::ActionChar, globalLink)));
    ListCore::InitElementLink(&a->eventLink, uint32_t(offsetof(IAgentView::ActionChar, eventLink)));
    ++p.actionsInUse;
    return a;
}

void ActionCharFree(IAgentView::ActionChar* a) {
    if (!a) return;
    // Tied effects stay in their views' queues, free of the action.
    while (IAgentView::EffectChar* e = a->effects.First()) {
        // Each removal brings the next effect to the front, so the loop ends with an empty list;
        // an action pointer left set would point into freed memory.
        a->effects.Remove(e);
        e->action = nullptr;
    }
    UnlinkAlone(&a->viewLink, uint32_t(offsetof(IAgentView::ActionChar, viewLink)));
    UnlinkAlone(&a->globalLink, uint32_t(offsetof(IAgentView::ActionChar, globalLink)));
    UnlinkAlone(&a->eventLink, uint32_t(offsetof(IAgentView::ActionChar, eventLink)));
    // Placement new needs an explicit destructor call, made while the memory is still the record's
    // own.
    a->~ActionChar();
    AvPools& p = Pools();
    p.actions.Free(a);
    --p.actionsInUse;
}

IAgentView::EffectChar* EffectCharAlloc() {
    AvPools& p = Pools();
    void* node = p.effects.Alloc(uint32_t(sizeof(IAgentView::EffectChar)), kEffectPoolName);
    auto* e = new (node) IAgentView::EffectChar();
    ListCore::InitElementLink(&e->viewLink, uint32_t(offsetof(IAgentView::EffectChar, viewLink)));
    ListCore::InitElementLink(&e->actionLink, uint32_t(offsetof(IAgentView::EffectChar, actionLink)));
    ++p.effectsInUse;
    return e;
}

void EffectCharFree(IAgentView::EffectChar* e) {
    if (!e) return;
    UnlinkAlone(&e->viewLink, uint32_t(offsetof(IAgentView::EffectChar, viewLink)));
    UnlinkAlone(&e->actionLink, uint32_t(offsetof(IAgentView::EffectChar, actionLink)));
    e->action = nullptr;
    AvPools& p = Pools();
    p.effects.Free(e);
    --p.effectsInUse;
}

// Unlinks nothing and runs no destructor, so a record still queued would leave its list pointing
// into freed blocks.
void AgentViewPoolsRelease() {
    AvPools& p = Pools();
    p.actions.FreeAll();
    p.effects.FreeAll();
    p.actionsInUse = 0;
    p.effectsInUse = 0;
}

uint32_t ActionCharCountInUseForTest() { return Pools().actionsInUse; }
uint32_t EffectCharCountInUseForTest() { return Pools().effectsInUse; }
