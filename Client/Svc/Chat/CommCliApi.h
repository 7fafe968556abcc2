// CommCliApi: the communication service (prefix CommCli): the chat lines the player sends
// (message 106), the last 16 of them kept so that the game server can have one forwarded to
// the account server (message 265 -> account message 17), the one entry that puts a line into
// the chat windows (0x1000007E), and the texts of the account server's communication results.
// The history belongs to the process, not to a property context.
// Threads: the main thread only; no lock.
#pragma once

#include <cstdint>

constexpr uint32_t kCommCliHistoryLines = 16;
constexpr uint32_t kCommCliChatUnits = 138; // the message field, terminator included

// Chat-window channels used here.
enum : uint32_t {
    kChatChannelNotice = 10,
    kChatChannelWhisper = 14,
};

// What 0x1000007E carries; the text lives in the sender's scratch buffer (copy what you keep).
struct CommCliChatLine {
    uint32_t channel;
    const wchar_t* text;
};

// Sends a chat line as message 106 {agent id, text cut to 137 characters}; on success the whole
// line is kept in the history slot at the write index (the old line freed) and the index
// advances (after 15 comes 0). Without a keyed game connection nothing is sent or kept: 0.
int CommCliSendChat(const wchar_t* text, uint32_t agentId);
// Hands the line of history slot `index` to the account server (message 17) when the slot
// holds one and the account connection is up; otherwise nothing.
void CommCliForwardLine(uint32_t index);
// Puts a coded text into the chat windows: player numbers of argument slots 13 to 15 become
// names (the links table's resolver), then 0x1000007E {channel, text} is broadcast. A text that
// is not a valid coded string is logged and dropped.
void CommCliShowMessage(uint32_t channel, const wchar_t* coded);
// The text id that shows a communication result code; 0 for codes without one.
uint32_t CommText(uint32_t code);
// Frees every kept line; the write index stays.
void CommCliFreeHistory();
// Sets the write index to 0 and frees every kept line (a disconnect-reset step).
void CommCliClearHistory();
