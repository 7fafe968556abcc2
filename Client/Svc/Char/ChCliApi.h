// ChCliApi: the character service (prefix CharCli), slot 11 of the property context. It keeps
// the player's own character and the characters around it (identities, names, professions),
// the character-side progress that the game server reports (points, counters, titles, named
// values, notices) and moves the controlled character. Windows, the agent view and the other
// services call these queries and requests; a query answers its empty value where nothing is
// known.
// Threads: the main thread only; no lock.
#pragma once

#include "Client/Svc/Char/ChCliContext.h"

#include <cstddef>
#include <cstdint>

// Slot procedures and the map-change reset.
void* CharCliContextCreate();
void CharCliContextDestroy(void* object);
void CharCliReset();

// ---- Identities and players ----------------------------------------------------------------
// The NPC definition words for an NPC identity, the player's data block for a player identity;
// null (logged) for any other identity or an index beyond its table.
const void* CharCliGetIdentityRecord(uint32_t identity);
const void* CharCliGetAgentAppearanceRecord(uint32_t agent);
const void* CharCliGetAgentIdentityRecord(uint32_t agent);
uint32_t CharCliGetAgentModelWord(uint32_t agent);
int CharCliCharacterEnumCompositeData(uint32_t agent, uint32_t* cursor, uint32_t* composite);
uint32_t CharCliGetCarriedBundle(uint32_t agent);
uint32_t CharCliGetItemSlot(uint32_t agent, uint32_t slot);
const wchar_t* CharCliGetAgentName(uint32_t agent);
uint32_t CharCliGetAllegiance(uint32_t agent);
uint32_t CharCliGetAgentAllegiance(uint32_t agent);
uint32_t CharCliGetControlledAgent();
// Players: the getters of agent and data grow the table (up to its cap).
uint32_t CharCliGetPlayerAgent(uint32_t player);
const CharCliPlayerData* CharCliGetPlayerData(uint32_t player);
// The player's data block as the table holds it, null beyond the table (which it does not grow).
const CharCliPlayerData* CharCliFindPlayerData(uint32_t player);
const wchar_t* CharCliGetPlayerName(uint32_t player);
const wchar_t* CharCliGetPlayerRawName(uint32_t player);
const wchar_t* CharCliGetPlayerRawNameAlt(uint32_t player);
uint32_t CharCliFindPlayerByName(const wchar_t* name);
const CharCliPlayerGroup* CharCliGetPlayerGroup(uint32_t player);
uint32_t CharCliGetControlledPlayerFlag11();
// The player element of the number, the table grown to cover it; null above the cap (logged).
CharCliPlayer* CharCliPlayerAt(uint32_t player, const char* operation);
// The agent extra element of the agent id, the table grown; null above the cap (logged).
CharCliAgentExtra* CharCliAgentExtraAt(uint32_t agent, const char* operation);
int CharCliIsListedAgent(uint32_t agent);

// ---- Movement of the controlled character --------------------------------------------------
void CharCliMoveInDirection(const float* direction, float forward, float distance, float side, uint32_t send);
void CharCliMoveToPoint(const SvcPathPos* target);
void CharCliTurnByInput(float input);
// The controlled character's keyboard turn rate, as CharCliTurnByInput; a rate outside -1..1 is
// a programming error (asserted, source "ChCliBase").
void CharCliSetTurnRate(float rate);
// Stops the controlled character's walk (as CharCliStopMoving of its base record) and reports
// its position (CharCliReportPosition: request 77 when it moved 1 inch or changed plane since the
// last report); nothing without a controlled character.
void CharCliStopMoving();
// 1 while the living controlled character walks a path by itself (a walk to a point that has not
// ended or been stopped); 0 otherwise.
uint32_t CharCliIsControllerMoving();
// Developer request 78 {x, y, plane}: the server places the character at the point. A point
// outside the map's rectangle is logged and not sent.
void CharCliDevWarp(const SvcPathPos* point);
void CharCliSetDesiredFacing(const float* facing);
void CharCliSetAutoFacing(uint32_t on);
void CharCliReportPosition();
uint32_t CharCliWasRecentlyEngaged();
void CharCliGetDesiredFacing(float* out);
uint32_t CharCliIsControlledFrozen();
// Whether the camera is inside the player's character (the camera tells it as it fades the
// character out); 0 without a context.
void CharCliSetCameraInside(uint32_t inside);

// ---- Rules ----------------------------------------------------------------------------------
uint32_t CharCliPackAppearanceField(uint32_t field, uint32_t value);
uint32_t CharCliUnpackAppearanceField(uint32_t field, uint32_t word);
uint32_t CharCliGetLevelBounds(uint32_t xp, uint32_t* lower, uint32_t* upper);
uint32_t CharCliGetSkillPrice(uint32_t n);

// ---- Professions ----------------------------------------------------------------------------
void CharCliProfessionSet(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t flags);
void OnProfessionSecondaryBits(uint32_t agent, uint32_t bits);
void CharCliProfessionRemoveAgent(uint32_t agent);
uint32_t CharCliProfessionGetPrimary(uint32_t agent);
uint32_t CharCliProfessionGetSecondary(uint32_t agent);
uint32_t CharCliProfessionGetSecondaryBits(uint32_t agent);
uint32_t CharCliProfessionGetFlags(uint32_t agent);
int CharCliProfessionHas(uint32_t agent, uint32_t profession);
uint32_t CharCliGetPrimaryProfession(uint32_t agent);
uint32_t CharCliGetSecondaryProfession(uint32_t agent);
uint32_t CharCliGetSecondaryProfessionBits(uint32_t agent);

// ---- Points, titles, named values -----------------------------------------------------------
int32_t CharCliGetPoints(uint32_t kind); // the shown value, 0 beyond kind 14
uint32_t CharCliGetCounter(uint32_t index); // 0 to 3
uint32_t CharCliGetVisibilityFlags();
const CharCliNamedValues* CharCliGetNamedValues();
const CharCliTitleTrack* CharCliGetTitleTrack(uint32_t track);
const CharCliTitleName* CharCliGetTitleName(uint32_t title);
// The deferred step of the point messages (public for the agent view's deferred call).
void CharCliPointNotifyStep();

// ---- Message unit ---------------------------------------------------------------------------
void CharCliRegisterSlot();
void CharCliRegisterMessages();
// A handler of an incoming code; it receives the unpacked record {u32 code, fields}. Until one
// is set the code is accepted and changes nothing.
using CharCliHandler = void (*)(const void* record);
// The handler that one of the service's table units registers for its code at start-up (a
// handler set with CharCliSetHandler takes its place while it is set).
void CharCliSetTableHandler(uint32_t code, CharCliHandler handler);

// What the entry procedures of the rows that take their record apart hand to the installed
// handler in place of the unpacked record (pointers valid during the call only).
struct CharCliPoint {
    int32_t x;
    int32_t y;
};
struct CharCliRunsArgs { // 59: n values split into three runs of n / 3
    uint32_t code, agent, runLength;
    const uint32_t* runs[3];
};
struct CharCliNpcArgs { // 86: the definition {d0 to d4, d5, 0, d7} and the name
    uint32_t code, index;
    uint32_t def[8];
    const wchar_t* name;
};
struct CharCliNpcValuesArgs { // 87: at most 8 values in a block of 8
    uint32_t code, index, count;
    uint32_t values[8];
};
struct CharCliPlayerArgs { // 89: the player data block built from the message
    uint32_t code, player, agent;
    CharCliPlayerData data;
    const wchar_t* name;
};
struct CharCliHeroArgs { // 115 and 116: the eight hero fields, the look (zeros for 115), the name
    uint32_t code;
    uint32_t fields[8];
    uint32_t look[11];
    const wchar_t* name; // null for 115
};
constexpr uint32_t kCharCliOfferWords = 12;
struct CharCliOffer { // 120: {id, 0, 20, b, 0, c, d, 0, flags (bit 1: e not 0), 0...}
    uint32_t words[kCharCliOfferWords];
};
struct CharCliOffersArgs {
    uint32_t code, value, count;
    const CharCliOffer* offers;
};
struct CharCliPointsArgs { // 146: the packed points unpacked
    uint32_t code, a, b, count;
    CharCliPoint points[16];
};
struct CharCliPointValueArgs { // 147
    uint32_t code;
    CharCliPoint point;
    uint32_t value;
};
struct CharCliSetsArgs { // 149: five byte counts with their words
    uint32_t code;
    uint32_t bytes[5];
    const uint32_t* words[5];
};
struct CharCliValuesArgs { // 200: the values copied into a block of 16
    uint32_t code, kind, value, count;
    uint32_t values[16];
};
// The point {low half, high half} of a packed value, both halves signed.
CharCliPoint CharCliUnpackPoint(uint32_t packed);

// ---- Players, texts, dialogs ---------------------------------------------------------------
// The controlled character turns to face the speaking agent (skipped for an invalid agent, a
// character that may not turn, or the same position).
void CharCliFaceSpeaker(uint32_t agent);
// The head of a dialog notification; the closing message's words follow it.
struct CharCliDialogNote {
    uint32_t kind;
    uint32_t agent;    // the dialog agent
    uint32_t word2;
    uint32_t newDialog; // 1 for the first notification after the dialog agent was named
};
// The new-dialog flag (once per process).
uint32_t CharCliGetNewDialogFlag();
// The quest notifications' record.
struct CharCliQuestNote {
    uint32_t quest;
    SvcPathPos position; // x, y, plane, position word
    uint32_t mapId;
    uint32_t flags;
};
static_assert(sizeof(CharCliQuestNote) == 28, "quest notes are 7 words");

// ---- Quests, objectives, markers and maps ----------------------------------------------------
// A list of values the windows show (quest completion, location tags and flags).
struct CharCliValueEntry {
    uint32_t kind; // 4
    uint32_t a, b, c;
};
struct CharCliValueList {
    uint32_t zero;
    uint32_t count; // 0 or 1
    const CharCliValueEntry* entries;
};
// Decodes a compressed explored map of width (a multiple of 32) x height bits into `out`: one
// block of alternating runs per band of 16 rows; any bytes decode within the bands.
void CharCliDecodeExploredMap(const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                              CharCliBitSet* out);

// ---- Agent status, morale, observer, score chart ---------------------------------------------
// Stores the agent's status word (the table grows to cover the agent); 0 and logged for an
// agent id beyond the agent world's range.
int CharCliSetAgentStatus(uint32_t agent, uint32_t status);
// Finds or creates the agent's morale entry, stores the value and broadcasts kUiCharMorale.
void CharCliMoraleSet(uint32_t agent, uint32_t value);
// The agent's morale value, 0 when the agent has none.
uint32_t CharCliGetMorale(uint32_t agent);
void CharCliMoraleClear();

// Follows an agent (the view marks it as the controlled one) and ranks at once.
void CharCliObserverFollow(uint32_t agent);
// Watches a marker and ranks at once; 0 and logged when the marker does not exist.
int CharCliObserverWatchMarker(uint32_t marker);
// Ranks the teams around the focus at once (nothing without a focus).
void CharCliObserverRefresh();

// Rebuilds the score chart with `rows` rows in the columns of `mask` from the score value list.
void CharCliScoreReset(uint32_t rows, uint32_t mask);
// Fills row `row` (the row count) of the columns of `mask` from the score value list.
void CharCliScoreAddRow(uint32_t row, uint32_t mask);
// The rows of the next column at or after the cursor that has rows (the cursor is advanced past
// it, so the column is *cursor - 1); null when there is none.
const std::vector<CharCliScoreRow>* CharCliEnumScoreColumns(uint32_t* cursor);
// Appends value `index` (0-2) of every row of the column to `out`.
void CharCliGetScoreColumn(uint32_t column, uint32_t index, std::vector<uint32_t>* out);
