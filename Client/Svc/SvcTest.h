// SvcTest: test-only hooks of the game services.
// Threads: the main thread of a test program.
#pragma once

#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/Common/SvcNeighbour.h"

#include <cstddef>
#include <cstdint>

struct ConstItemDefRow;
struct ItemMarketList;

// Files the services' game-protocol tables again where the channel lost them (the connection
// client unregisters the whole game protocol when it shuts down; a test program starts it again).
void SvcTestRegisterTablesAgain();

// Installs the table of absent modules (a test's neighbour fake is removed this way).
inline void SvcTestInstallAbsent() {
    SvcNeighbours t{};
    SvcNeighboursInitAbsent(&t);
    SvcNeighboursSet(&t);
}

// Replaces the links table for one test and gives the previous one back on destruction.
class SvcTestLinksScope {
public:
    SvcTestLinksScope() : m_saved(SvcLinksGet()) {}
    ~SvcTestLinksScope() { SvcLinksGet() = m_saved; }
    SvcTestLinksScope(const SvcTestLinksScope&) = delete;
    SvcTestLinksScope& operator=(const SvcTestLinksScope&) = delete;

private:
    SvcLinks m_saved;
};

// Empties the cinematic caption buffer (it belongs to the process, so it outlives a test's
// property context).
void CineCliCaptionClear();
inline void SvcTestClearCaption() { CineCliCaptionClear(); }

// Empties the process-wide friends table (it outlives a test's property context).
void FriendClear();
inline void SvcTestClearFriends() { FriendClear(); }

// Forgets the chat units' process-wide records: the log with its held-back whispers, the edit
// support and the filter's lists (the next filtered line reads them again).
void ChatDestroy();
void ChatFilterTestReset();
inline void SvcTestResetChat() {
    ChatDestroy();
    ChatFilterTestReset();
}

// Sends: while a hook is set, SvcSend hands the record to it (its answer is SvcSend's) in place
// of the game connection.
using SvcSendHook = int (*)(uint32_t size, const void* record);
void SvcTestSetSendHook(SvcSendHook hook);
// The name of a neighbour table entry.
const char* SvcNeighbourName(uint32_t index);

// The game services' start and stop in one call each (the game frame makes the same calls
// through the services' table, the friends list first): the mission service's start (its
// handler of posted server events), then the friends list's (the table cleared, its notice
// handler registered); the friends list's shutdown (own status 0 to the account server, handler
// gone, table cleared), then the mission service's stop (handler gone, disconnect reset,
// reconnect record deleted).
void SvcGameStart();
void SvcGameStop();

// Account: the hero unlock bits, and the folder that stands for the user data folder (null:
// the real one again).
const AcctBits& AcctCliGetHeroBits();
void AcctCliTemplateSetUserDirForTest(const wchar_t* folder);

// Character: whether the camera is inside the player's character, the character the player
// talks to, and a handler in place of the table unit's for a code (null: the table's again).
uint32_t CharCliIsCameraInside();
uint32_t CharCliGetDialogAgent();
void CharCliSetHandler(uint32_t code, void (*handler)(const void* record));

// Account chat: the kept line of a slot (null when empty), the write index, and the sender of
// forwarded lines (null: the account connection client).
const wchar_t* CommCliHistoryLine(uint32_t index);
uint32_t CommCliHistoryIndex();
using CommCliForwardProc = int (*)(const wchar_t* text);
void CommCliTestSetForward(CommCliForwardProc proc);

// Chat: the user folder the chat files live in (null: the player's folder), what the result
// code 123 runs in place of asking for a new game token, the whispers held back, the edit
// history's length and the remembered whisper names (most recent first; null past the end).
void ChatTestSetUserDir(const wchar_t* folder);
using ChatReloginProc = void (*)();
void ChatTestSetRelogin(ChatReloginProc proc);
uint32_t ChatLogPendingWhisperCount();
uint32_t ChatHistoryCount();
const wchar_t* ChatGetWhisperName(uint32_t index);

// Gadgets: the sequence id of an animation number (0 beyond the table), and the units of the
// process-wide text of messages 270 collected so far.
uint32_t GadgetCliAnimationSequence(uint32_t animation);
size_t GadgetCliCollectedUnits();

// Items: where definitions are read (null: the compiled table), a market list (null until
// committed), and a modifier word from its id and its A and B values.
using ItemCliDefSource = const ConstItemDefRow* (*)(uint32_t def);
void ItemCliSetDefinitionSource(ItemCliDefSource source);
const ItemMarketList* ItemMarketGetList(uint32_t list);
constexpr uint32_t ItemModWord(uint32_t id, uint32_t a, uint32_t b) { return (id << 20) | (a << 8) | b; }

// Missions: the map queries read the current map's words from `row` in place of the map
// table's row (null: the table again). The caller keeps the row alive.
struct ConstMissionRow;
void MissionCliTestSetMapRow(const ConstMissionRow* row);

// Trade: the trade's flag word.
uint32_t TradeCliGetFlags();
