// ChCliMorale: two small per-agent stores, the morale value the server reports for each agent
// (100 is neutral) and the status word of every agent id the server names, which a character
// agent's base record takes over when it is created.
#include "Client/Svc/Char/ChCliApi.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Frames/FrApi.h"

#include <algorithm>

namespace {
std::vector<CharCliMorale>::iterator MoraleLower(CharCliContext* c, uint32_t agent) {
    return std::lower_bound(c->moraleTable.begin(), c->moraleTable.end(), agent,
                            [](const CharCliMorale& e, uint32_t key) { return e.agent < key; });
}
} // namespace

int CharCliSetAgentStatus(uint32_t agent, uint32_t status) {
    CharCliContext* c = CharCliCtx();
    if (!c) return 0;
    if (agent > kCharCliMaxAgentId) {
        SvcLogDropped("CharCliSetAgentStatus", agent, "agent id beyond the agent world's range");
        return 0;
    }
    if (c->agentStatus.size() <= agent) c->agentStatus.resize(size_t(agent) + 1, CharCliAgentStatus{0});
    c->agentStatus[agent].status = status;
    return 1;
}

void CharCliMoraleSet(uint32_t agent, uint32_t value) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    auto it = MoraleLower(c, agent);
    if (it != c->moraleTable.end() && it->agent == agent) {
        it->value = value;
    } else {
        if (c->moraleTable.size() >= kCharCliMaxMorale) {
            SvcLogDropped("CharCliMoraleSet", agent, "morale table full");
            return;
        }
        c->moraleTable.insert(it, CharCliMorale{agent, value});
    }
    const uint32_t note[2] = {agent, value};
    FrameBroadcast(kUiCharMorale, reinterpret_cast<intptr_t>(note), 0);
}

uint32_t CharCliGetMorale(uint32_t agent) {
    CharCliContext* c = CharCliCtx();
    if (!c) return 0;
    auto it = MoraleLower(c, agent);
    return it != c->moraleTable.end() && it->agent == agent ? it->value : 0;
}

void CharCliMoraleClear() {
    if (CharCliContext* c = CharCliCtx()) c->moraleTable.clear();
}
