// ChCliQuery: the character service's queries over the tables of players, agent extras,
// listed and hireable agents, quests, objectives, map bit sets and titles. Answers from the
// tables the server fills never read beyond them.
#include "Client/Svc/Char/ChCliQuery.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliAttrib.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Char/ChCliBuff.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Char/ChCliPet.h"
#include "Client/Svc/Char/ChCliSkill.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Text/TextApi.h"

#include <algorithm>
#include <limits>

namespace {

// Answers queries from the tables in the character context, which are fetched anew through
// CharCliCtx. Results are single values, bit tests, filled records, or pointers into the tables,
// and lists are walked with a cursor that the caller holds. Unknown ids and a missing context give
// a neutral answer such as 0, -1, null or an empty text. Target rules combine an agent's base,
// allegiance and identity record, and the last part forwards to the attribute, buff, hero, pet and
// skill code. Returned pointers last no longer than the table element behind them.
const char kSource[] = "ChCliApi";
constexpr uint32_t kNoQuestMap = 877;
constexpr uint32_t kTitleGenderSet = 10;
constexpr uint32_t kTitleGenderClear = 11;
constexpr uint32_t kTitleDecoratedText = 33146;
constexpr uint32_t kIdentityFlagsWord = 4; // NPC definition d4 and the player data's flags word
constexpr uint32_t kTitleRankSplitText = 33145;
constexpr uint32_t kTitleRankText = 4;
// These constants divide the extra words of an agent: word 0 is the appearance, 1 to 5 the parts,
// 6 to 10 the dyes and 11 the level.
constexpr uint32_t kExtraAppearance = 0;
constexpr uint32_t kExtraParts = 1;
constexpr uint32_t kExtraDyes = 6;
constexpr uint32_t kExtraLevel = 11;
constexpr uint32_t kExtraPartCount = 5;

// The agent id is the index. Null means no context or an id beyond the table, which the callers
// turn into 0 or null.
const CharCliAgentExtra* Extra(uint32_t agent) {
    const CharCliContext* c = CharCliCtx();
    return c && agent < c->agentExtra.size() ? &c->agentExtra[agent] : nullptr;
}

// Bit 70 lies in word 2 at position 6. A bit beyond the stored words counts as clear, so a set may
// be shorter than the range that is asked for.
uint32_t Bit(const CharCliBitSet& set, uint32_t bit) {
    const uint32_t word = bit / 32;
    return word < set.size() ? (set[word] >> (bit % 32)) & 1 : 0;
}

} // namespace

uint32_t CharCliGetAgentExtraAppearance(uint32_t agent) {
    const CharCliAgentExtra* e = Extra(agent);
    return e ? e->values[kExtraAppearance] : 0;
}

const uint32_t* CharCliGetCompositeData(uint32_t agent) {
    const CharCliAgentExtra* e = Extra(agent);
    // An appearance of 0 marks an agent without composite data, even if other words are set.
    // Otherwise the pointer covers the whole array of extra words, starting at the appearance.
    return e && e->values[kExtraAppearance] ? e->values : nullptr;
}

uint32_t CharCliGetAgentExtraPart(uint32_t agent, uint32_t part) {
    const CharCliAgentExtra* e = Extra(agent);
    // Part 4 reads word 5. The bound matters because part 5 would already read the first dye word.
    return e && part < kExtraPartCount ? e->values[kExtraParts + part] : 0;
}

uint32_t CharCliGetAgentExtraDye(uint32_t agent, uint32_t part) {
    const CharCliAgentExtra* e = Extra(agent);
    // Part 4 reads word 10. Without the bound, part 5 would return the level in word 11.
    return e && part < kExtraPartCount ? e->values[kExtraDyes + part] : 0;
}

const ItemCliLook* CharCliGetAgentEquipRecord(uint32_t agent, uint32_t entry) {
    // The dye word serves as an item id here. An entry of 5 or more yields 0 and therefore null.
    return ItemCliFindItemInfo(CharCliGetAgentExtraDye(agent, entry)); // null for 0 and unknown items
}

uint32_t CharCliGetAgentLevel(uint32_t agent) {
    const CharCliAgentExtra* e = Extra(agent);
    // A level of 0 in the extra words means that none was set; the answer then comes from word 7
    // of the appearance record, or is 0 without a record.
    if (e && e->values[kExtraLevel]) return e->values[kExtraLevel];
    const auto* look = static_cast<const uint32_t*>(CharCliGetAgentAppearanceRecord(agent));
    return look ? look[7] : 0;
}

uint32_t CharCliEnumHireableAgents(uint32_t* cursor) {
    const CharCliContext* c = CharCliCtx();
    // The cursor is a plain index, starting at 0 for a full walk. Removing an agent between two
    // calls shifts the later ones down, so one can be skipped.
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
    // The first entry for the agent decides. A tag of 0 and a missing tag look the same to the
    // caller.
    for (const CharCliAgentTag& t : c->agentTags)
        if (t.agent == agent) return t.value;
    return 0;
}

const wchar_t* CharCliGetOwnName() {
    const CharCliContext* c = CharCliCtx();
    // An empty name is reported as null, unlike the title queries below, which return an empty
    // text.
    return c && !c->ownName.empty() ? c->ownName.c_str() : nullptr;
}

uint32_t CharCliGetFactionLead() {
    const uint32_t a = uint32_t(CharCliGetPoints(1)), b = uint32_t(CharCliGetPoints(3));
    // Equal points give 4, also when both are 0. With 500 and 800 the result is 1, with 800 and
    // 500 it is 0. The comparison is unsigned, so a negative value would count as very large.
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
    // The end is -1 and not 0, which leaves an id of 0 distinguishable from the end of the log.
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
            // The active quest is just an id, so its position and map have to be looked up in the
            // log.
            if (q.questId != c->activeQuest) continue;
            if (quest) *quest = q.questId;
            if (position) *position = q.position;
            if (mapId) *mapId = q.mapId;
            return 1;
        }
    }
    // Reached without an active quest and also when the active quest is not in the log. The
    // outputs are filled here too, so callers need not preset them; each of them may be null.
    if (quest) *quest = 0;
    if (position) *position = SvcNoPosition();
    if (mapId) *mapId = kNoQuestMap;
    return 0;
}

uint32_t CharCliGetMapBits01(uint32_t mapId) {
    const CharCliContext* c = CharCliCtx();
    // Packs two sets into one number: the first set counts 2, the second 1. A map found in the
    // first alone gives 2, in both 3.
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
    // With bit 0 set, the rank is passed as two numbers, tens and units: 12 becomes 1 and 2, and
    // 112 becomes 11 and 2.
    if (flags & 1)
        return TextEncodeParams(kTitleRankSplitText, uint32_t(kTextParamNum1), rank / 10, uint32_t(kTextParamNum1 + 1),
                                rank % 10, uint32_t(kTextParamEnd));
    return TextEncodeParams(kTitleRankText, uint32_t(kTextParamNum1), rank, uint32_t(kTextParamEnd));
}

// ---- Listed agents, own values, notices ------------------------------------------------------

namespace {
// The top four bits of an identity tell its kind, for example NPC or player; the index is taken
// with a separate mask.
constexpr uint32_t kIdentityKindMask = 0xF0000000;
constexpr uint32_t kVisibilityFlags = 8;
// Has static storage, so its pointer can be handed out in place of a missing text and stays valid.
const wchar_t kEmpty[] = L"";

const wchar_t* Str(const std::wstring& s) { return s.c_str(); }
} // namespace

const CharCliNpcDef* CharCliGetListedAgentNpcDef(uint32_t agent) {
    const CharCliContext* c = CharCliCtx();
    if (!c) return nullptr;
    // Relies on the list being sorted by agent, which On171 keeps when it inserts.
    auto it = std::lower_bound(c->listedAgents.begin(), c->listedAgents.end(), agent,
                               [](const CharCliListedAgent& l, uint32_t key) { return l.agent < key; });
    if (it == c->listedAgents.end() || it->agent != agent) {
        SvcLogDropped("CharCliGetListedAgentNpcDef", agent, "agent not listed");
        return nullptr;
    }
    // On171 stores the value unchecked, so kind and index are tested here. The index is compared
    // with the current table size, because an agent can be listed before its NPC is defined.
    const uint32_t index = it->value & kCharCliIdentityIndexMask;
    if ((it->value & kIdentityKindMask) != kCharCliNpcIdentity || index >= c->npcs.size()) {
        SvcLogDropped("CharCliGetListedAgentNpcDef", it->value, "listed agent names no known NPC");
        return nullptr;
    }
    return &c->npcs[index];
}

void CharCliGetTargetPosition(SvcPathPos* out) {
    const CharCliContext* c = CharCliCtx();
    *out = c ? c->targetPosition : SvcNoPosition();
}

uint32_t CharCliGetCounter0() { return CharCliGetCounter(0); }
uint32_t CharCliGetCounter1() { return CharCliGetCounter(1); }
uint32_t CharCliGetCounter2() { return CharCliGetCounter(2); }
uint32_t CharCliGetCounter3() { return CharCliGetCounter(3); }

uint32_t CharCliIsVisibilityFlagSet(uint32_t flag) {
    // The bound limits the query to the flags 0 to 7 and also keeps the shift below the width of
    // the word.
    return flag < kVisibilityFlags ? (CharCliGetVisibilityFlags() >> flag) & 1 : 0;
}

int CharCliEnumNotices(uint32_t* cursor, CharCliNoticeInfo* out) {
    const CharCliContext* c = CharCliCtx();
    *out = CharCliNoticeInfo{nullptr, 0};
    // By now the output holds a null text and value 0, so a caller that ignores the result at the
    // end of the list sees no old notice. Cursor and output must not be null.
    if (!c || *cursor >= c->notices.size()) return 0;
    const CharCliNotice& n = c->notices[(*cursor)++];
    *out = CharCliNoticeInfo{Str(n.text), n.value};
    return 1;
}

uint32_t CharCliGetEffectPair0() {
    const CharCliContext* c = CharCliCtx();
    return c ? c->effectPair[0] : 0;
}

uint32_t CharCliGetEffectPair1() {
    const CharCliContext* c = CharCliCtx();
    return c ? c->effectPair[1] : 0;
}

// ---- Quests and objectives ---------------------------------------------------------------------

namespace {
const CharCliQuest* LoggedQuest(uint32_t quest) {
    const CharCliContext* c = CharCliCtx();
    if (!c) return nullptr;
    for (const CharCliQuest& q : c->questLog)
        if (q.questId == quest) return &q;
    return nullptr;
}

// Takes a pointer to member, so one function serves several bit sets. Without a context it returns
// a shared empty set; callers therefore get a set to read and never null.
const CharCliBitSet* Member(CharCliBitSet CharCliContext::*set) {
    const CharCliContext* c = CharCliCtx();
    static const CharCliBitSet s_none;
    return c ? &(c->*set) : &s_none;
}

// The index is not checked; the callers below pass 0 to 4.
const CharCliBitSet* MapSet(uint32_t i) {
    const CharCliContext* c = CharCliCtx();
    static const CharCliBitSet s_none;
    return c ? &c->mapBits[i] : &s_none;
}
} // namespace

const CharCliBitSet* CharCliGetCompletedQuests() { return Member(&CharCliContext::completedQuests); }

int CharCliGetQuestTexts(uint32_t quest, CharCliQuestTexts* out) {
    *out = CharCliQuestTexts{kEmpty, kEmpty, 0};
    // The output already holds empty texts at this point, so its pointers can be read even when
    // the result is 0. On success they point into the logged quest and last as long as its strings
    // are unchanged.
    const CharCliQuest* q = LoggedQuest(quest);
    if (!q) return 0;
    *out = CharCliQuestTexts{Str(q->text1), Str(q->text2), q->flags};
    return 1;
}

int CharCliGetQuestDetails(uint32_t quest, CharCliQuestDetails* out) {
    *out = CharCliQuestDetails{kEmpty, kEmpty, kEmpty, 0};
    const CharCliQuest* q = LoggedQuest(quest);
    // Details are given out just for quests whose flag bit 0 is set. A quest in the log without it
    // returns 0, although CharCliGetQuestTexts succeeds for it.
    if (!q || !(q->flags & 1)) return 0;
    *out = CharCliQuestDetails{Str(q->text4), Str(q->text5), Str(q->text3), q->value};
    return 1;
}

int CharCliGetObjective(uint32_t objective, CharCliObjectiveInfo* out) {
    *out = CharCliObjectiveInfo{kEmpty, 0};
    // An unknown objective leaves the empty text and 0 flags set above, and the result is 0.
    const CharCliContext* c = CharCliCtx();
    if (!c) return 0;
    for (const CharCliObjective& o : c->objectives)
        if (o.objectiveId == objective) {
            *out = CharCliObjectiveInfo{Str(o.text), o.flags};
            return 1;
        }
    return 0;
}

// ---- Map knowledge and markers -----------------------------------------------------------------

const CharCliBitSet* CharCliGetMapBitSet0() { return MapSet(0); }
const CharCliBitSet* CharCliGetMapBitSet1() { return MapSet(1); }
const CharCliBitSet* CharCliGetMapBitSet2() { return MapSet(2); }
const CharCliBitSet* CharCliGetMapBitSet3() { return MapSet(3); }
const CharCliBitSet* CharCliGetMapBitSet4() { return MapSet(4); }
// Returns the same set as CharCliGetMapBitSet4 under a second name, so a change to set 4 shows in
// both.
const CharCliBitSet* CharCliGetKnownMaps() { return MapSet(4); }
// The progress bits are the completed quests; there is no separate set for them.
const CharCliBitSet* CharCliGetProgressBits() { return CharCliGetCompletedQuests(); }
const CharCliBitSet* CharCliGetFlagBits() { return Member(&CharCliContext::locationFlags); }

const CharCliBitSet* CharCliGetExploredMap() {
    const CharCliContext* c = CharCliCtx();
    static const CharCliBitSet s_none;
    return c ? &c->exploredMap.bits : &s_none;
}

void CharCliGetExploredMapSize(uint32_t* width, uint32_t* height) {
    const CharCliContext* c = CharCliCtx();
    *width = c ? c->exploredMap.width : 0;
    *height = c ? c->exploredMap.height : 0;
}

int CharCliEnumMarkers(uint32_t* cursor, CharCliMarker* out) {
    const CharCliContext* c = CharCliCtx();
    // Slots with marker id 0 are unused and skipped. With the ids 0, 1, 0, 3 the first call
    // returns marker 1 and leaves the cursor at 2, the second returns 3 and leaves it at 4. The
    // cursor is thus a slot number and not a count of markers.
    while (c && *cursor < c->markers.size()) {
        const CharCliMarker& m = c->markers[(*cursor)++];
        if (!m.markerId) continue;
        *out = m;
        return 1;
    }
    *out = CharCliMarker{};
    return 0;
}

int CharCliGetMarker(uint32_t marker, CharCliMarker* out) {
    const CharCliContext* c = CharCliCtx();
    *out = CharCliMarker{};
    if (!c || marker >= c->markers.size() || !c->markers[marker].markerId) return 0;
    // The table is indexed by marker id, so a used slot must hold its own index. Code that fills
    // the table has to keep this.
    ED_ASSERT(c->markers[marker].markerId == marker, kSource, 10);
    *out = c->markers[marker];
    return 1;
}

// ---- Titles ---------------------------------------------------------------------------------

int32_t CharCliEnumTitleTracks(uint32_t* cursor) {
    const CharCliContext* c = CharCliCtx();
    while (c && *cursor < c->titleTracks.size()) {
        const uint32_t track = (*cursor)++;
        // The track number is the index in the table. Tracks without a first name are passed over,
        // while the cursor still moves past them.
        if (!c->titleTracks[track].name1.empty()) return int32_t(track);
    }
    return -1;
}

int32_t CharCliNextTitle(uint32_t* cursor) {
    const CharCliContext* c = CharCliCtx();
    while (c && *cursor < c->titleTracks.size()) {
        const uint32_t track = (*cursor)++;
        // Same walk as above with another condition: a track counts when its t[1] is not 0,
        // whether or not it has a name.
        if (c->titleTracks[track].t[1] != 0) return int32_t(track);
    }
    return -1;
}

uint32_t CharCliGetTitleTrackValue(uint32_t track) {
    const CharCliTitleTrack* t = CharCliGetTitleTrack(track);
    return t ? t->t[1] : 0;
}

uint32_t CharCliHasTitleTrack(uint32_t track) {
    const CharCliTitleTrack* t = CharCliGetTitleTrack(track);
    // Here the second name decides, whereas CharCliEnumTitleTracks looks at the first, so a track
    // from that walk can still give 0 here.
    return t && !t->name2.empty() ? 1 : 0;
}

uint32_t CharCliGetTitleTierValue(uint32_t track) {
    if (!CharCliHasTitleTrack(track)) return 0;
    // The track can be dereferenced without a test, because CharCliHasTitleTrack has just returned
    // 1 for it. Its t[2] is the id under which the title name is looked up.
    const uint32_t tier = CharCliGetTitleTrack(track)->t[2];
    const CharCliTitleName* n = CharCliGetTitleName(tier);
    return n ? n->b : 0;
}

const wchar_t* CharCliGetTitleTrackName1(uint32_t track) {
    const CharCliTitleTrack* t = CharCliGetTitleTrack(track);
    return t ? Str(t->name1) : kEmpty;
}

const wchar_t* CharCliGetTitleTrackName2(uint32_t track) {
    const CharCliTitleTrack* t = CharCliGetTitleTrack(track);
    return t ? Str(t->name2) : kEmpty;
}

const wchar_t* CharCliGetTitleText(uint32_t title, uint32_t gender, uint32_t decorate) {
    const CharCliTitleName* n = CharCliGetTitleName(title);
    if (!n) return kEmpty;
    // The name is a coded string from the server: only a valid one is nested in the decoration.
    if (!decorate || !TextIsValid(n->name.c_str())) return Str(n->name);
    // The title's a holds the flags that choose the rank format and its b the rank itself.
    const wchar_t* rank = CharCliFormatTitleRank(n->a, n->b);
    // Any nonzero gender selects the first of the two gender texts. Name and rank go in as
    // consecutive coded parameters of the decorated text.
    return TextAppendParams(TextEncode(gender ? kTitleGenderSet : kTitleGenderClear), kTitleDecoratedText,
                            uint32_t(kTextParamCoded1), n->name.c_str(), uint32_t(kTextParamCoded1 + 1), rank,
                            uint32_t(kTextParamEnd));
}

// ---- Skill search and targets ----------------------------------------------------------------

int CharCliFindSkillByKeys(uint32_t key1, uint32_t key2, uint32_t* cursor, uint32_t* skill) {
    // The cursor is the next id to test. A hit leaves it one past the found skill, so the next
    // call goes on from there; a failed search sets it to the skill count, and further calls
    // return 0 at once.
    for (uint32_t id = *cursor; id < kConstSkillCount; ++id) {
        const ConstSkillRow& row = *ConstSkillGet(id);
        if (ConstSkillGetMark(row) != kConstSkillMarkPlayable || ConstSkillGetKey1(row) != key1 ||
            ConstSkillGetKey2(row) != key2)
            continue;
        *skill = id;
        *cursor = id + 1;
        return 1;
    }
    *cursor = kConstSkillCount;
    return 0;
}

// Not the exact opposite of hostile: besides 3, values outside the list such as 0 also give 0.
uint32_t CharCliIsNotHostile(uint32_t allegiance) {
    switch (allegiance) {
    case 1: case 2: case 4: case 5: case 6: return 1;
    default: return 0;
    }
}

namespace {
constexpr uint32_t kAllegianceHostile = 3;
constexpr uint32_t kTargetNoRule = 17;
constexpr uint32_t kTargetRules = 20;
constexpr uint32_t kRecordFlagCorpse = 0x08;
constexpr uint32_t kRecordFlag100 = 0x100;
constexpr uint32_t kRecordFlag200 = 0x200;
constexpr uint32_t kRecordFlag4000 = 0x4000;
constexpr uint32_t kStatusFlag04 = 0x04;

// Players are looked up by the number in their identity and other agents by agent id, so a player
// can be found in the party without comparing agent ids.
bool InOwnParty(const CharCliAgentBase& b) {
    if ((b.identity & kIdentityKindMask) == kCharCliPlayerIdentity)
        return PartyCliFindMemberRefByPlayer(0, b.identity & kCharCliIdentityIndexMask) != nullptr;
    return PartyCliFindMemberRefByAgent(0, b.agent) != nullptr;
}
} // namespace

uint32_t CharCliIsValidTarget(uint32_t rule, uint32_t agent) {
    ED_ASSERT(agent != 0, kSource, 20);
    // The rule must be 0 to 19 without 17, and the agent must not be 0. CharCliSkillCanTarget
    // filters values that may break this before it calls here.
    ED_ASSERT(rule < kTargetRules && rule != kTargetNoRule, kSource, 21);
    const CharCliAgentBase* b = CharCliGetAgentBase(agent);
    const uint32_t controlled = CharCliGetControlledAgent();
    // The controlled character's base is missing while the server has not placed it.
    if (!b || !controlled || !CharCliGetAgentBase(controlled)) return 0;
    const uint32_t allegiance = CharCliGetAllegiance(agent);
    const auto* record = static_cast<const uint32_t*>(CharCliGetIdentityRecord(b->identity));
    // Without an identity record the flags are 0, so the rules that need a flag (9, 11, 14, 18 and
    // 19) reject the agent.
    const uint32_t flags = record ? record[kIdentityFlagsWord] : 0;
    const bool alive = !(b->statusFlags & kCharStatusDead);
    const bool self = agent == controlled;
    // Hostile and friendly can both be false: allegiance 0 fails rule 3 as well as rule 5.
    const bool hostile = allegiance == kAllegianceHostile;
    const bool friendly = CharCliIsNotHostile(allegiance) != 0;
    const bool player = (b->identity & kIdentityKindMask) == kCharCliPlayerIdentity;
    switch (rule) {
    case 0: return alive && self;
    case 1: return alive;
    case 2: return alive && !self;
    case 3: return alive && friendly;
    case 4: return alive && friendly && !self;
    case 5: case 16: return alive && hostile;
    // Accepts dead members of the own party. Rule 15 below also wants a dead agent but asks for a
    // friendly allegiance instead of membership.
    case 6: return !alive && !self && InOwnParty(*b);
    case 7: {
        CharCliPet pet{};
        // The agent must be in the pet table with the controlled character as its owner; another
        // player's pet is refused.
        return alive && CharCliPetFind(agent, &pet) && pet.owner == controlled;
    }
    case 9: return alive && (flags & kRecordFlag200);
    // A living agent (the server's news may overtake the window's) is no target of this rule.
    case 11: return !alive && !(b->statusFlags & kStatusFlag04) && (flags & kRecordFlagCorpse);
    case 12: return alive && player;
    case 13: return alive && player && !self;
    case 14: return alive && friendly && (flags & kRecordFlag100);
    case 15: return !alive && friendly && !self;
    case 18: return alive && friendly && (flags & kRecordFlag4000);
    case 19: return alive && (flags & kRecordFlag4000);
    default: return 0; // 8 and 10: never
    }
}

uint32_t CharCliSkillCanTarget(uint32_t kind, uint32_t agent) {
    // Returns 0 for values that CharCliIsValidTarget would assert on. Kind 0 is refused as well,
    // although rule 0 exists there and means the living controlled character, so callers must
    // handle that kind themselves.
    if (kind == 0 || kind >= kTargetRules || kind == kTargetNoRule || agent == 0) return 0;
    return CharCliIsValidTarget(kind, agent);
}

// ---- Attributes, buffs, heroes, pets and skill bars ---------------------------------------------

namespace {
// The bar queries take agent 0 only while the context allows it (context flags bit 1).
void CheckBarAgent(uint32_t agent) {
    const CharCliContext* c = CharCliCtx();
    ED_ASSERT(agent != 0 || (c && (c->contextFlags & 2)), kSource, 30);
}
} // namespace

const CharCliAttribEntry* CharCliGetAttribute(uint32_t agent, uint32_t attribute) {
    // The attribute must be below kCharCliAttribCount; the agent is passed on without a check
    // here.
    ED_ASSERT(attribute < kCharCliAttribCount, kSource, 31);
    return CharCliAttribGetEntry(agent, attribute);
}
const CharCliAttribEntry* CharCliEnumAttributes(uint32_t agent, uint32_t* cursor) {
    return CharCliAttribEnumListed(agent, cursor);
}
int32_t CharCliGetUnspentAttribPoints(uint32_t agent) { return CharCliAttribGetUnspent(agent); }
int32_t CharCliGetTotalAttribPoints(uint32_t agent) { return CharCliAttribGetTotal(agent); }
int CharCliAttribIncreaseRequest(uint32_t agent, uint32_t attribute) { return CharCliAttribIncrease(agent, attribute); }
int CharCliAttribDecreaseRequest(uint32_t agent, uint32_t attribute) { return CharCliAttribDecrease(agent, attribute); }
const CharCliBuffSource* CharCliEnumBuffSources(uint32_t agent, uint32_t* cursor) {
    return CharCliBuffEnumSources(agent, cursor);
}
const CharCliBuffTarget* CharCliEnumBuffTargets(uint32_t agent, uint32_t* cursor) {
    return CharCliBuffEnumTargets(agent, cursor);
}
const CharCliHeroAgent* CharCliEnumHeroAgents(uint32_t* cursor) { return CharCliHeroEnumAgents(cursor); }
const CharCliHero* CharCliEnumHeroRoster(uint32_t* cursor) { return CharCliHeroEnumRoster(cursor); }
// Without a context the count is 0, the same as for an empty table. Unlike the walk with
// CharCliEnumHeroAgents, it needs no cursor.
uint32_t CharCliGetHeroAgentCount() {
    const CharCliContext* c = CharCliCtx();
    return c ? uint32_t(c->heroAgents.size()) : 0;
}
uint32_t CharCliGetHeroRosterCount() {
    const CharCliContext* c = CharCliCtx();
    return c ? uint32_t(c->heroRoster.size()) : 0;
}
// The pointer is not const, so a caller can change the hero through it, unlike the const pointers
// from the walks above.
CharCliHero* CharCliGetHero(uint32_t hero) { return CharCliHeroFindRoster(hero); }
CharCliHeroAgent* CharCliGetHeroByAgent(uint32_t agent) { return CharCliHeroFindByAgent(agent); }
uint32_t CharCliIsHeroDisabled(uint32_t hero) { return CharCliHeroIsDisabled(hero); }
int CharCliGetPet(uint32_t agent, CharCliPet* out) { return CharCliPetFind(agent, out); }
// This call and the order, slot, bar and swap calls after it forward the agent without
// CheckBarAgent; the assertion on agent 0 covers just the queries further down.
int CharCliSkillBarOrderUse(uint32_t agent, uint32_t slot, uint32_t target) {
    return CharCliSkillOrderUse(agent, slot, target);
}
int CharCliSkillBarOrderCancel(uint32_t agent, uint32_t slot) { return CharCliSkillOrderCancel(agent, slot); }
int CharCliSkillBarSetSlot(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy) {
    return CharCliSkillSetSlot(agent, slot, skill, copy);
}
int CharCliSkillBarSetBar(uint32_t agent, uint32_t count, const uint32_t* skills) {
    return CharCliSkillSetBar(agent, count, skills);
}
int CharCliSkillBarSwap(uint32_t agent, uint32_t a, uint32_t b) { return CharCliSkillSwapSlots(agent, a, b); }
void CharCliGetSkillBarSlot(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy) {
    // Checked before forwarding, as in the queries below: agent 0 passes just while bit 1 of the
    // context flags is set, and without a context it fails the assertion.
    CheckBarAgent(agent);
    CharCliSkillGetSlot(agent, slot, skill, copy);
}
uint32_t CharCliGetShownAdrenaline(uint32_t agent, uint32_t slot) {
    CheckBarAgent(agent);
    return CharCliSkillGetShownAdrenaline(agent, slot);
}
uint32_t CharCliTestSkillSlotFlag(uint32_t agent, uint32_t slot) {
    CheckBarAgent(agent);
    return CharCliSkillTestSlotFlag(agent, slot);
}
uint32_t CharCliIsSkillSlotPending(uint32_t agent, uint32_t slot) {
    CheckBarAgent(agent);
    return CharCliSkillIsSlotPending(agent, slot);
}
uint32_t CharCliIsActiveSkillSlot(uint32_t agent, uint32_t slot) {
    CheckBarAgent(agent);
    return CharCliSkillIsActiveSlot(agent, slot);
}
uint32_t CharCliGetSkillRecharge(uint32_t agent, uint32_t slot) {
    CheckBarAgent(agent);
    return CharCliSkillGetRecharge(agent, slot);
}
int CharCliEnumOwnedSkills(uint32_t* cursor, uint32_t* skill, uint32_t* copies) {
    return CharCliSkillEnumOwned(cursor, skill, copies);
}
uint32_t CharCliGetSkillCopies(uint32_t skill) { return CharCliSkillGetCopies(skill); }
