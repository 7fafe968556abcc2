// AgClient: the table of client-service queries that the agent world and the agent view make
// of the character client and the game services. Client start-up fills it; an empty entry
// answers as when no map or character is there.
#include "Engine/Agent/AgTest.h"
#include "Engine/Agent/Agent.h"

namespace {

// Value-initialised, so before start-up fills the table each entry is null and the wrappers below
// give their fallbacks instead of calling through a null pointer.
AgentClientCalls s_client{};

} // namespace

// The table is copied whole, so the caller's struct need not outlive the call, and entries the
// caller left null overwrite ones set earlier. Passing null empties the table again.
void AgentSetClientCalls(const AgentClientCalls* calls) { s_client = calls ? *calls : AgentClientCalls{}; }

// Hands out a reference to the live table, not a snapshot: a later AgentSetClientCalls changes
// what the holder reads.
const AgentClientCalls& AgentClientGetCalls() { return s_client; }

// The fallback is the named "none" value and not 0, so a caller has to compare with
// kAgentInstanceTypeNone to notice that the entry is empty.
uint32_t AgentClientGetInstanceType() {
    return s_client.MissionCliGetInstanceType ? s_client.MissionCliGetInstanceType() : kAgentInstanceTypeNone;
}

// As with the instance type, absence is told by kAgentMapIdNone and not by 0.
uint32_t AgentClientGetMapId() {
    return s_client.MissionCliGetMapId ? s_client.MissionCliGetMapId() : kAgentMapIdNone;
}

uint32_t AgentClientGetAllegiance(AgentId id) {
    return s_client.CharCliGetAllegiance ? s_client.CharCliGetAllegiance(id) : 0;
}

// Takes two steps: the player number first, then the agent that belongs to it. If only the first
// entry is empty, the second is still asked, with player number 0; if the second is empty the
// answer is agent id 0, which the message handlers refuse as out of range.
AgentId AgentClientGetOwnAgent() {
    const uint32_t player = s_client.MissionCliGetPlayerNumber ? s_client.MissionCliGetPlayerNumber() : 0;
    return s_client.CharCliGetPlayerAgent ? s_client.CharCliGetPlayerAgent(player) : 0;
}

// With an empty entry the five words of the record stay as the caller had them, so the record
// should be read only after a non-zero result.
uint32_t AgentClientGetMarker(uint32_t marker, uint32_t record[5]) {
    return s_client.CharCliGetMarker ? s_client.CharCliGetMarker(marker, record) : 0;
}

uint32_t AgentClientIsObserving() { return s_client.MissionCliIsObserving ? s_client.MissionCliIsObserving() : 0; }

// The fallback is kAgentTintNone, so a caller must test for that constant and not for 0.
uint32_t AgentClientGetAgentTint(AgentId id) {
    return s_client.CharCliGetAgentTint ? s_client.CharCliGetAgentTint(id) : kAgentTintNone;
}

// A null result means that there is no record to read; callers must test the pointer before they
// index its words.
const uint32_t* AgentClientGetIdentityRecord(uint32_t identity) {
    return s_client.CharCliGetIdentityRecord ? s_client.CharCliGetIdentityRecord(identity) : nullptr;
}

const uint32_t* AgentClientGetAppearanceRecord(AgentId id) {
    return s_client.CharCliGetAgentAppearanceRecord ? s_client.CharCliGetAgentAppearanceRecord(id) : nullptr;
}

// An empty entry writes neither the cursor nor compositeId. A caller that loops until the result
// is 0 therefore ends at its first call and must not use compositeId then.
uint32_t AgentClientEnumCompositeData(AgentId id, uint32_t* cursor, uint32_t* compositeId) {
    return s_client.CharCliCharacterEnumCompositeData ? s_client.CharCliCharacterEnumCompositeData(id, cursor, compositeId)
                                                      : 0;
}

// Null stands for "no information" here, so the result has to be tested before a field is read.
const AgentItemInfo* AgentClientGetItemInfo(uint32_t itemId) {
    return s_client.ItemCliGetItemInfo ? s_client.ItemCliGetItemInfo(itemId) : nullptr;
}
uint32_t AgentClientUnpackAppearanceField(uint32_t field, uint32_t word) {
    return s_client.CharCliUnpackAppearanceField ? s_client.CharCliUnpackAppearanceField(field, word) : 0;
}

const uint32_t* AgentClientGetCompositeData(AgentId id) {
    return s_client.CharCliGetCompositeData ? s_client.CharCliGetCompositeData(id) : nullptr;
}
const uint32_t* AgentClientGetPlayerData(uint32_t playerNumber) {
    return s_client.CharCliGetPlayerData ? s_client.CharCliGetPlayerData(playerNumber) : nullptr;
}
uint32_t AgentClientGetEquipWord(AgentId id, uint32_t entry) {
    return s_client.CharCliGetAgentEquipWord ? s_client.CharCliGetAgentEquipWord(id, entry) : 0;
}
const AgentItemInfo* AgentClientGetEquipRecord(AgentId id, uint32_t entry) {
    return s_client.CharCliGetAgentEquipRecord ? s_client.CharCliGetAgentEquipRecord(id, entry) : nullptr;
}
uint32_t AgentClientGetEquippedItem(AgentId id, uint32_t hand) {
    return s_client.CharCliGetEquippedItem ? s_client.CharCliGetEquippedItem(id, hand) : 0;
}
const wchar_t* AgentClientGetAgentName(AgentId id) {
    return s_client.CharCliGetAgentName ? s_client.CharCliGetAgentName(id) : nullptr;
}
// Answers 0 without the entry, the same number that AgentClientGetOwnAgent passes on in that case.
uint32_t AgentClientGetPlayerNumber() {
    return s_client.MissionCliGetPlayerNumber ? s_client.MissionCliGetPlayerNumber() : 0;
}
uint32_t AgentClientIsMapMode5or6() { return s_client.MissionCliIsMapMode5or6 ? s_client.MissionCliIsMapMode5or6() : 0; }
uint32_t AgentClientItemExists(uint32_t itemId) {
    return s_client.ItemCliItemExists ? s_client.ItemCliItemExists(itemId) : 0;
}
uint32_t AgentClientGetStanceVariant(uint32_t itemId) {
    return s_client.ItemCliGetStanceVariant ? s_client.ItemCliGetStanceVariant(itemId) : 0;
}
uint32_t AgentClientGetWeaponSoundType(uint32_t itemId) {
    return s_client.ItemCliGetWeaponSoundType ? s_client.ItemCliGetWeaponSoundType(itemId) : 0;
}
// The member query also writes an entry through its last argument. Only the yes-or-no answer
// matters here, so the entry goes to a local and is dropped; the first argument is fixed at 0.
uint32_t AgentClientIsPartyPlayer(uint32_t playerNumber) {
    uint32_t entry = 0;
    return s_client.PartyCliFindPlayerMember ? s_client.PartyCliFindPlayerMember(0, playerNumber, &entry) : 0;
}
// Same pattern as AgentClientIsPartyPlayer, but looked up by agent id instead of player number.
uint32_t AgentClientIsPartyAgent(AgentId id) {
    uint32_t entry = 0;
    return s_client.PartyCliFindAgentMember ? s_client.PartyCliFindAgentMember(0, id, &entry) : 0;
}
// Uses the hero query, so an agent found by AgentClientIsPartyAgent need not be found here: the
// two answers come from separate entries.
uint32_t AgentClientIsPartyHero(AgentId id) {
    uint32_t entry = 0;
    return s_client.PartyCliFindHeroMember ? s_client.PartyCliFindHeroMember(0, id, &entry) : 0;
}
uint32_t AgentClientHasAgentEntry(AgentId id) {
    return s_client.CharCliHasAgentEntry ? s_client.CharCliHasAgentEntry(id) : 0;
}
uint32_t AgentClientGetPlayerTitle(uint32_t playerNumber) {
    return s_client.CharCliGetPlayerTitle ? s_client.CharCliGetPlayerTitle(playerNumber) : 0;
}
// May answer null, so the text must be tested before it is copied or measured.
const wchar_t* AgentClientGetTitleText(uint32_t title, uint32_t variant, uint32_t form) {
    return s_client.CharCliGetTitleText ? s_client.CharCliGetTitleText(title, variant, form) : nullptr;
}
uint32_t AgentClientIsCinematicRunning() { return s_client.CineCliIsRunning ? s_client.CineCliIsRunning() : 0; }
const uint32_t* AgentClientGetPlayerRank(uint32_t playerNumber) {
    return s_client.CharCliGetPlayerRank ? s_client.CharCliGetPlayerRank(playerNumber) : nullptr;
}
uint32_t AgentClientGetOwnTagSetting() { return s_client.CharCliGetOwnTagSetting ? s_client.CharCliGetOwnTagSetting() : 0; }
uint32_t AgentClientGetMyGuildIndex() { return s_client.GuildCliGetMyGuildIndex ? s_client.GuildCliGetMyGuildIndex() : 0; }
const wchar_t* AgentClientGetGuildTag(uint32_t guild) {
    return s_client.GuildCliGetGuildTag ? s_client.GuildCliGetGuildTag(guild) : nullptr;
}
uint32_t AgentClientGetGuildFlags(uint32_t guild) {
    return s_client.GuildCliGetGuildFlags ? s_client.GuildCliGetGuildFlags(guild) : 0;
}
uint32_t AgentClientGuildFlag1(uint32_t guild) { return s_client.GuildCliGuildFlag1 ? s_client.GuildCliGuildFlag1(guild) : 0; }
// The tabard stays the property of whoever answers the query; this wrapper passes the pointer
// through without copying, and null when the entry is empty.
const GuildTabard* AgentClientGetGuildTabard(uint32_t guild) {
    return s_client.GuildCliGetGuildTabard ? s_client.GuildCliGetGuildTabard(guild) : nullptr;
}
uint32_t AgentClientGetTeamCount() { return s_client.MissionCliGetTeamCount ? s_client.MissionCliGetTeamCount() : 0; }
const AgentGadgetInfo* AgentClientGetGadgetDefinition(uint32_t definition) {
    return s_client.GadgetCliGetDefinition ? s_client.GadgetCliGetDefinition(definition) : nullptr;
}
const wchar_t* AgentClientGetGadgetName(AgentId id) {
    return s_client.GadgetCliGetName ? s_client.GadgetCliGetName(id) : nullptr;
}
const wchar_t* AgentClientGetItemName(uint32_t itemId, uint32_t flags, uint32_t nameCode) {
    return s_client.ItemCliGetItemName ? s_client.ItemCliGetItemName(itemId, flags, nameCode) : nullptr;
}
const wchar_t* AgentClientGetItemLabel(uint32_t itemId, uint32_t flags, uint32_t nameCode) {
    return s_client.ItemCliGetItemLabel ? s_client.ItemCliGetItemLabel(itemId, flags, nameCode) : nullptr;
}
// Answers agent id 0 when the entry is empty, which names no agent, so a caller can end its walk
// over n there.
AgentId AgentClientGetTeamMember(uint32_t key, uint32_t n) {
    return s_client.MissionCliGetTeamMember ? s_client.MissionCliGetTeamMember(key, n) : 0;
}
uint32_t AgentClientGetAgentTeam(AgentId id) {
    return s_client.MissionCliGetAgentTeam ? s_client.MissionCliGetAgentTeam(id) : 0;
}
const GuildTabard* AgentClientGetAgentAffiliation(AgentId id) {
    return s_client.MissionCliGetAgentAffiliation ? s_client.MissionCliGetAgentAffiliation(id) : nullptr;
}
