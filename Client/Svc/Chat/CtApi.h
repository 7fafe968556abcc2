// CtApi: the chat units that belong to the process rather than to a property context (prefix
// Chat): the chat filter over the compiled-in, user and server word lists; the chat log of the
// last 512 chat-window lines with the account server's whispers, communication results and
// stored-message notices, and its dumps to text files; and the chat edit line's support (input
// history, two saved states, recent whisper partners and the whisper-target candidates).
// The root frame creates the log with the edit support (ChatCreate) and removes both
// (ChatDestroy).
// Threads: the main thread only; no lock.
#pragma once

#include <cstdint>
#include <vector>

struct EvtMessage;

// ---- Filter ------------------------------------------------------------------------------------
// Censors ('-' over each character) or suppresses (the text emptied) words of a line in place:
// the compiled-in list of the level, the user's "ChatFilter.ini" lists (looked at no more than
// once a second once read, reread when its write time advanced) and, at levels 1-3, the
// account server's lists (read once, after its file arrived).
void ChatFilterApply(wchar_t* text, uint32_t level);
// Files larger than this give empty lists.
constexpr uint32_t kChatFilterMaxFileBytes = 256 * 1024;

// ---- Chat log ----------------------------------------------------------------------------------
constexpr uint32_t kChatLogLines = 512;
constexpr uint32_t kChatChannelNone = 15;
// Caps on what the account server can make the log hold.
constexpr uint32_t kChatLogMaxPendingWhispers = 256;
constexpr uint32_t kChatLogMaxSenders = 1024;
// Units of a whisper's sender name field.
constexpr uint32_t kChatNameUnits = 20;

void ChatLogCreate();
void ChatLogDestroy();
int ChatLogExists();
// Lines of channel 7 are not kept.
void ChatLogAddLine(const wchar_t* coded, uint32_t channel);
// The next kept line from the cursor (0: the oldest slot), oldest first; null at the end
// (channel 15, time 0).
const wchar_t* ChatLogNextLine(uint32_t* cursor, uint32_t* channel, uint64_t* time);
// 0 for a channel without a flag preference, else that flag's value.
uint32_t ChatLogIsChannelHidden(uint32_t channel);
// The flag preference that hides a channel, 0 for none (channels above 14 included).
uint32_t ChatLogChannelFlag(uint32_t channel);
// Non-zero: shows the held-back whispers in their order first.
void ChatLogSetReady(uint32_t ready);
// Starts a dump of the shown channels to a new "ChatDumps\hvNNN.txt" (decoding completes
// through the text system's callback).
void ChatLogDump();
// Writes a decoded dump (line feeds become CR LF; no byte-order mark, no terminating zero).
void ChatLogSaveDump(const wchar_t* text);
// Chooses the dump file: 0 found (path written), 1 the folder cannot be made, 2 no free number.
uint32_t ChatLogDumpFileName(wchar_t* path, uint32_t size);
// The handler of event type 35 (the connection client's events).
void ChatLogOnConnectionEvent(const EvtMessage* msg, const void* payload);

// The user folder joined with a name.
void ChatUserPath(wchar_t* out, uint32_t size, const wchar_t* name);

// ---- Edit support ------------------------------------------------------------------------------
constexpr uint32_t kChatHistoryMax = 50;
constexpr uint32_t kChatWhisperNamesMax = 8;

// What 0x1000007D points at.
struct ChatCandidateArray {
    const wchar_t* data;
    uint32_t capacity;
    uint32_t count; // UTF-16 units
};

void ChatEditInit();
void ChatEditShutdown();
void ChatHistoryAdd(const wchar_t* line);
const wchar_t* ChatHistoryOlder();
const wchar_t* ChatHistoryNewer();
void ChatHistoryResetCursor();
void ChatEditSaveState(uint32_t slot, const wchar_t* text, uint32_t value);
uint32_t ChatEditGetState(uint32_t slot, std::vector<wchar_t>* text, uint32_t* value);
void ChatNoteWhisperName(const wchar_t* name);
const wchar_t* ChatGetLastWhisperName();
void ChatEnableWhisperNames();
void ChatDisableWhisperNames();
void ChatRebuildCandidates();
void ChatGetCandidates(std::vector<wchar_t>* out);
void ChatEditOnConnectionEvent(const EvtMessage* msg, const void* payload);
// Copies a player's name without its decorations: returns 0, '(' or '[' (what stopped the
// copy) or 1 when the capacity ran out.
uint32_t ChatCopyBaseName(wchar_t* dest, const wchar_t* name, uint32_t capacity);

// ---- Together ----------------------------------------------------------------------------------
void ChatCreate();
void ChatDestroy();
