// AgClient: the table of client-service queries that the agent world and the agent view make
// of the character client and the game services. Client start-up fills it; an empty entry
// answers as when no map or character is there.
#include "Engine/Agent/Agent.h"

namespace {

AgentClientCalls s_client{};

} // namespace

void AgentSetClientCalls(const AgentClientCalls* calls) { s_client = calls ? *calls : AgentClientCalls{}; }

uint32_t AgentClientGetInstanceType() {
    return s_client.MissionCliGetInstanceType ? s_client.MissionCliGetInstanceType() : kAgentInstanceTypeNone;
}

uint32_t AgentClientGetMapId() {
    return s_client.MissionCliGetMapId ? s_client.MissionCliGetMapId() : kAgentMapIdNone;
}
