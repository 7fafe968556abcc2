// AvChar: the character's animation choice, its action and effect queues and its timed events.
// The view calls these at the moments it owns; the first bodies here play the looked-up sequence
// of a type and keep the queues empty, and the animation-choice work replaces them.
#include "Engine/AgentView/AvChar.h"

#include "Engine/AgentView/AvCharAnim.h"

void AvCharPlayType(CAgentViewChar* v, uint32_t type) {
    if (type >= kCharAnimTypeCount) return;
    v->animType = int32_t(type);
    CCharAnimSet* set = v->AnimSet();
    uint32_t id = 0, index = 0;
    if (!set || v->model == HModel::None || !set->Find(v->stance, type, &id, &index)) {
        v->sequenceId = 0;
        v->sequenceIndex = -1;
        return;
    }
    v->sequenceId = id;
    v->sequenceIndex = int32_t(index);
    ModelPlaySequenceIndex(v->model, index, CharAnimTypeGet(type).playFlags);
}

void AvCharPlayIdle(CAgentViewChar* v) { AvCharPlayType(v, 2); }

void AvCharScheduleFidget(CAgentViewChar*) {}

uint32_t AvCharMovementType(CAgentViewChar*) { return kCharAnimNone; }

uint32_t AvCharTypePriority(uint32_t type) { return type < kCharAnimTypeCount ? CharAnimTypeGet(type).priority : 0; }

void AvCharStartSequence(CAgentViewChar* v) {
    v->viewFlags &= ~(kCharViewRestartSequence | kCharViewNewSequence);
}

void AvCharLeaveCombatReady(CAgentViewChar* v) { v->viewFlags &= ~kCharViewCombatReady; }

uint32_t AvCharApplyEffects(CAgentViewChar* v) { return v->effectQueue.Empty() ? 1u : 0u; }

void AvCharPlayActions(CAgentViewChar*, float) {}

void AvCharFlushQueues(CAgentViewChar*) {}

void AvCharOnTimedEvent(CAgentViewChar*, IAgentView::CTrigger*) {}

void AvCharResetPendingActivation() {}

void AvCharMusicStop(AgentId) {}

void AvCharHitReaction(CAgentViewChar*, uint32_t) {}

void AvCharPlayTypeSequence(CAgentViewChar* v, uint32_t type, uint32_t) { AvCharPlayType(v, type); }

void AvCharFinishQueuedActions(CAgentViewChar*) {}
