// ChCliQuery: the character service's queries over the tables of players, agent extras,
// listed and hireable agents, quests, objectives, map bit sets and titles. Answers from the
// tables the server fills never read beyond them.
#include "Client/Svc/Char/ChCliQuery.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliPet.h"
#include "Text/TextApi.h"

#include <limits>

namespace {

constexpr uint32_t kNoQuestMap = 877;
constexpr uint32_t kTitleRankSplitText = 33145;
constexpr uint32_t kTitleRankText = 4;
constexpr uint32_t kExtraAppearance = 0;
constexpr uint32_t kExtraParts = 1;
constexpr uint32_t kExtraDyes = 6;
constexpr uint32_t kExtraLevel = 11;
constexpr uint32_t kExtraPartCount = 5;

const CharCliAgentExtra* Extra(uint32_t agent) {
    const CharCliContext* c = CharCliCtx();
    return c && agent < c->agentExtra.size() ? &c->agentExtra[agent] : nullptr;
}

uint32_t Bit(const CharCliBitSet& set, uint32_t bit) {
    const uint32_t word = bit / 32;
    return word < set.size() ? (set[word] >> (bit % 32)) & 1 : 0;
}

} // namespace

uint32_t CharCliGetAgentExtraAppearance(uint32_t agent) {
    const CharCliAgentExtra* e = Extra(agent);
    return e ? e->values[kExtraAppearance] : 0;
}

uint32_t CharCliGetAgentExtraPart(uint32_t agent, uint32_t part) {
    const CharCliAgentExtra* e = Extra(agent);
    return e && part < kExtraPartCount ? e->values[kExtraParts + part] : 0;
}

uint32_t CharCliGetAgentExtraDye(uint32_t agent, uint32_t part) {
    const CharCliAgentExtra* e = Extra(agent);
    return e && part < kExtraPartCount ? e->values[kExtraDyes + part] : 0;
}

uint32_t CharCliGetAgentLevel(uint32_t agent) {
    const CharCliAgentExtra* e = Extra(agent);
    if (e && e->values[kExtraLevel]) return e->values[kExtraLevel];
    const auto* look = static_cast<const uint32_t*>(CharCliGetAgentAppearanceRecord(agent));
    return look ? look[7] : 0;
}

uint32_t CharCliEnumHireableAgents(uint32_t* cursor) {
    const CharCliContext* c = CharCliCtx();
    if (!c || !cursor || *cursor >= c->hireableAgents.size()) return 0;
    return c->hireableAgents[(*cursor)++];
}

uint32_t CharCliEnumPetAgents(uint32_t* cursor) {
    CharCliPet pet{};
    return cursor && CharCliPetEnum(cursor, &pet) ? pet.agent : 0;
}

uint32_t CharCliGetShowcaseAgent() {
    const CharCliContext* c = CharCliCtx();
    return c ? c->showcaseAgent : 0;
}

uint32_t CharCliGetAgentTag(uint32_t agent) {
    const CharCliContext* c = CharCliCtx();
    if (!c) return 0;
    for (const CharCliAgentTag& t : c->agentTags)
        if (t.agent == agent) return t.value;
    return 0;
}

const wchar_t* CharCliGetOwnName() {
    const CharCliContext* c = CharCliCtx();
    return c && !c->ownName.empty() ? c->ownName.c_str() : nullptr;
}

uint32_t CharCliGetFactionLead() {
    const uint32_t a = uint32_t(CharCliGetPoints(1)), b = uint32_t(CharCliGetPoints(3));
    return a == b ? 4 : b > a ? 1 : 0;
}

uint32_t CharCliGetFormationValue() {
    const CharCliContext* c = CharCliCtx();
    return c ? c->formationValue : 0;
}

uint32_t CharCliGetGameFrameValue() {
    const CharCliContext* c = CharCliCtx();
    return c ? c->gameFrameValue : 0;
}

int32_t CharCliEnumQuests(uint32_t* cursor) {
    const CharCliContext* c = CharCliCtx();
    if (!c || !cursor || *cursor >= c->questLog.size()) return -1;
    return int32_t(c->questLog[(*cursor)++].questId);
}

int32_t CharCliEnumObjectives(uint32_t* cursor) {
    const CharCliContext* c = CharCliCtx();
    if (!c || !cursor || *cursor >= c->objectives.size()) return -1;
    return int32_t(c->objectives[(*cursor)++].objectiveId);
}

int CharCliGetActiveQuestMarker(uint32_t* quest, SvcPathPos* position, uint32_t* mapId) {
    const CharCliContext* c = CharCliCtx();
    if (c && c->activeQuest) {
        for (const CharCliQuest& q : c->questLog) {
            if (q.questId != c->activeQuest) continue;
            if (quest) *quest = q.questId;
            if (position) *position = q.position;
            if (mapId) *mapId = q.mapId;
            return 1;
        }
    }
    if (quest) *quest = 0;
    if (position) *position = SvcNoPosition();
    if (mapId) *mapId = kNoQuestMap;
    return 0;
}

uint32_t CharCliGetMapBits01(uint32_t mapId) {
    const CharCliContext* c = CharCliCtx();
    return c ? 2 * Bit(c->mapBits[0], mapId) + Bit(c->mapBits[1], mapId) : 0;
}

uint32_t CharCliGetMapBits23(uint32_t mapId) {
    const CharCliContext* c = CharCliCtx();
    return c ? 2 * Bit(c->mapBits[2], mapId) + Bit(c->mapBits[3], mapId) : 0;
}

uint32_t CharCliGetPlayerTitle(uint32_t player) {
    const CharCliContext* c = CharCliCtx();
    return c && player < c->players.size() ? c->players[player].titleValue : 0;
}

const wchar_t* CharCliFormatTitleRank(uint32_t flags, uint32_t rank) {
    if (flags & 1)
        return TextEncodeParams(kTitleRankSplitText, uint32_t(kTextParamNum1), rank / 10, uint32_t(kTextParamNum1 + 1),
                                rank % 10, uint32_t(kTextParamEnd));
    return TextEncodeParams(kTitleRankText, uint32_t(kTextParamNum1), rank, uint32_t(kTextParamEnd));
}
