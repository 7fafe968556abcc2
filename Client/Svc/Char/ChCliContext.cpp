// ChCliContext: creation, destruction and the map-change reset of the character service's
// record, and the growth of its indexed tables.
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliAttrib.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Char/ChCliSkill.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcNeighbour.h"

#include "Base/rtl/Prop.h"

namespace {

// The record lives in a property slot that CharCliCtx looks up anew on each call, and the reset
// and both table accessors give up quietly when it answers null. Creation only builds the record
// and registers the agent factory; destruction also ends the base records, sounds and timer the
// record holds. The reset empties the record in place, so its address stays valid across a map
// change. The accessors grow their tables on demand, so a pointer they return holds only until the
// next growth or reset.
constexpr uint32_t kAgentTypeCharacter = 1;
constexpr uint32_t kPlacedSoundFadeMs = 500;

void ClearPositions(CharCliContext* c) {
    c->targetPosition = SvcNoPosition();
    c->controlledPosition = SvcNoPosition();
}

} // namespace

CharCliContext* CharCliCtx() { return SvcGet<CharCliContext>(PropSlotCharacter); }

void* CharCliContextCreate() {
    auto* c = new CharCliContext{};
    // The braces above zero every plain field; the empty value of a position comes from
    // SvcNoPosition, so both positions are set separately.
    ClearPositions(c);
    SvcN().AgentSetCreateProc(kAgentTypeCharacter, &CharCliCreateAgent);
    return c;
}

void CharCliContextDestroy(void* object) {
    auto* c = static_cast<CharCliContext*>(object);
    if (!c) return;
    // Base records still alive belong to agents the agent world no longer reports to us.
    std::vector<CharCliAgentBase*> bases;
    // The list is emptied before the loop, so nothing the destroy calls do to agentList can
    // disturb the iteration.
    bases.swap(c->agentList);
    for (CharCliAgentBase* b : bases) CharCliDestroyAgentBase(b);
    for (SvcSound s : c->placedSounds) SvcN().SndRelease(s, kPlacedSoundFadeMs);
    if (c->observerState.timer) SvcN().AgentTimerDestroy(c->observerState.timer);
    delete c->namedValues;
    delete c;
}

// Besides the fields marked as kept, agentList and the observer's timer object survive: the timer
// is only disarmed, and base records are not destroyed here.
void CharCliReset() {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    delete c->namedValues;
    c->namedValues = nullptr;
    c->pendingCodedText.clear();
    c->pendingDialogText.clear();
    c->offerListA.clear();
    c->offerListB.clear();
    c->exploredDownload.bytes.clear();
    c->exploredDownload.width = c->exploredDownload.height = c->exploredDownload.received = 0;
    c->rewards.clear();
    c->scoreValues.clear();
    c->agentStatus.clear();
    c->listedAgents.clear();
    c->targetPosition = SvcNoPosition();
    CharCliAttribClearAll();
    c->notices.clear();
    c->buffTables.clear();
    c->questLog.clear();
    c->activeQuest = 0;
    c->contextFlags = 0;
    c->requestedFiles.clear();
    for (uint32_t& v : c->pendingDisplay) v = 0;
    c->objectives.clear();
    c->hireableAgents.clear();
    c->heroAgents.clear();
    c->heroRoster.clear();
    c->agentTags.clear();
    c->moraleTable.clear();
    c->pendingPoolValue = 0;
    c->observerState.teams.clear();
    c->observerState.armed = 0;
    c->observerState.due = 0;
    c->observerState.focusAgent = c->observerState.focusMarker = 0;
    c->pointUpdatePending = 0;
    c->controlledPlayer = 0;
    c->controlledBase = nullptr;
    c->formationValue = 0;
    c->gameFrameValue = 0;
    c->showcaseAgent = 0;
    c->ownSideCode = 0;
    c->ownName.clear();
    c->controlledPosition = SvcNoPosition();
    c->petTable.clear();
    c->professions.clear();
    CharCliSkillClearAll();
    // The handles must be released before the list is cleared, since nothing else here remembers
    // them.
    for (SvcSound s : c->placedSounds) SvcN().SndRelease(s, kPlacedSoundFadeMs);
    c->placedSounds.clear();
    for (CharCliPointPair& p : c->points) p = CharCliPointPair{0, 0};
    c->counters[0] = c->counters[1] = c->counters[2] = 0;
    c->visibility = 0;
    c->agentExtra.clear();
    c->markers.clear();
    c->npcs.clear();
    c->players.clear();
    c->titleTracks.clear();
    c->effectPair[0] = c->effectPair[1] = 0;
    c->cameraInside = 0;
}

CharCliPlayer* CharCliPlayerAt(uint32_t player, const char* operation) {
    CharCliContext* c = CharCliCtx();
    if (!c) return nullptr;
    // The cap is a count, so 0xFFFF is the last number accepted.
    if (player >= kCharCliMaxPlayers) {
        SvcLogDropped(operation, player, "player number beyond the player table's cap");
        return nullptr;
    }
    // Player 5 in a table of 3 grows it to 6; the new elements are zeroed, and earlier element
    // pointers may dangle.
    if (c->players.size() <= player) c->players.resize(size_t(player) + 1);
    return &c->players[player];
}

CharCliAgentExtra* CharCliAgentExtraAt(uint32_t agent, const char* operation) {
    CharCliContext* c = CharCliCtx();
    if (!c) return nullptr;
    // Here the limit is itself a valid id, hence the different comparison from the player table.
    if (agent > kCharCliMaxAgentId) {
        SvcLogDropped(operation, agent, "agent id beyond the agent world's range");
        return nullptr;
    }
    if (c->agentExtra.size() <= agent) c->agentExtra.resize(size_t(agent) + 1);
    return &c->agentExtra[agent];
}
