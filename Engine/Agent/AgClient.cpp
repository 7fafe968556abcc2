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

uint32_t AgentClientGetAllegiance(AgentId id) {
    return s_client.CharCliGetAllegiance ? s_client.CharCliGetAllegiance(id) : 0;
}

AgentId AgentClientGetOwnAgent() {
    const uint32_t player = s_client.MissionCliGetPlayerNumber ? s_client.MissionCliGetPlayerNumber() : 0;
    return s_client.CharCliGetPlayerAgent ? s_client.CharCliGetPlayerAgent(player) : 0;
}

uint32_t AgentClientGetMarker(uint32_t marker, uint32_t record[5]) {
    return s_client.CharCliGetMarker ? s_client.CharCliGetMarker(marker, record) : 0;
}

uint32_t AgentClientIsObserving() { return s_client.MissionCliIsObserving ? s_client.MissionCliIsObserving() : 0; }

uint32_t AgentClientGetAgentTint(AgentId id) {
    return s_client.CharCliGetAgentTint ? s_client.CharCliGetAgentTint(id) : kAgentTintNone;
}

const uint32_t* AgentClientGetIdentityRecord(uint32_t identity) {
    return s_client.CharCliGetIdentityRecord ? s_client.CharCliGetIdentityRecord(identity) : nullptr;
}

const uint32_t* AgentClientGetAppearanceRecord(AgentId id) {
    return s_client.CharCliGetAgentAppearanceRecord ? s_client.CharCliGetAgentAppearanceRecord(id) : nullptr;
}

uint32_t AgentClientEnumCompositeData(AgentId id, uint32_t* cursor, uint32_t* compositeId) {
    return s_client.CharCliCharacterEnumCompositeData ? s_client.CharCliCharacterEnumCompositeData(id, cursor, compositeId)
                                                      : 0;
}

const AgentItemInfo* AgentClientGetItemInfo(uint32_t itemId) {
    return s_client.ItemCliGetItemInfo ? s_client.ItemCliGetItemInfo(itemId) : nullptr;
}
uint32_t AgentClientUnpackAppearanceField(uint32_t field, uint32_t word) {
    return s_client.CharCliUnpackAppearanceField ? s_client.CharCliUnpackAppearanceField(field, word) : 0;
}
