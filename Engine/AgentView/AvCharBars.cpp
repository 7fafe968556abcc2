// AvChar: the character's bars, colours, names, shadow, party interest and target filter, and its
// status changes and death. The view calls these at the moments it owns; the first bodies here
// give the plain answers (white names, the client's display name, the base filter), and the
// presentation work replaces them.
#include "Engine/AgentView/AvChar.h"

Color32 AvCharNameColour(CAgentViewChar*) { return 0xFFFFFFFFu; }

CodedString AvCharDisplayName(CAgentViewChar* v) { return AgentClientGetAgentName(v->agentId); }

void AvCharUpdateInterest(CAgentViewChar* v) {
    const uint32_t flags = AvCharIdentityWord(v->identity, kCharIdentityFlags);
    if (AgentClientGetInstanceType() != 1) {
        if (v->IsPlayer() || (flags & 0x10)) v->viewFlags |= kCharViewOfInterest;
        return;
    }
    bool interest;
    if (v->IsPlayer())
        interest = AgentClientIsPartyPlayer(v->playerNumber) != 0;
    else if (flags & 0x10)
        interest = AgentClientIsPartyAgent(v->agentId) != 0;
    else if (flags & 0x20)
        interest = AgentClientIsPartyHero(v->agentId) != 0;
    else
        interest = AgentClientHasAgentEntry(v->agentId) != 0;
    if (interest)
        v->viewFlags |= kCharViewOfInterest;
    else
        v->viewFlags &= ~kCharViewOfInterest;
}

void AvCharUpdateOpacity(CAgentViewChar*, float) {}

void AvCharApplyTeamColour(CAgentViewChar*) {}

void AvCharUpdateShadow(CAgentViewChar*, uint32_t* advanced, float) { *advanced = 0; }

uint32_t AvCharFilter(CAgentViewChar* v, uint32_t mask, uint32_t* weight) {
    if (weight) *weight = 0;
    return mask & v->kind;
}

void AvCharPose(CAgentViewChar*, uint32_t) {}

void AvCharStartDying(CAgentViewChar* v) { v->viewFlags &= ~kCharViewDeathPending; }

void AvCharEndReservations(AgentId) {}

void AvCharFloatingBarCreate() {}

void AvCharFloatingBarDestroy() {}
