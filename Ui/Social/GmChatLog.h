// GmChatLog: the chat log under the chat window (its child "Log"): at most 512 rows of chat
// lines, the oldest row reused for the 513th line, new lines opaque for 18.5 seconds and then
// faded out while the window is not open, channels the player filtered out hidden, template
// codes written as "[name;code]" turned into links and the sender's name a link that whispers
// to that player. GmChatLogProc binds the log frame to one CGmChatLogFrame; each row is a
// CGmChatLine.
//
// Player text never becomes markup: the message part of a line (after "<quote>") is filtered
// first and then written as literal runs ("<quote=n>" with the filtered length).
//
// Threads: the frame system's thread only; no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kGmChatLogRows = 512;
constexpr float kGmChatLogFadeDelay = 18.5f;
constexpr float kGmChatLogFadeSeconds = 2.5f;

// One bracketed template code of a line.
struct GmChatTemplateLink {
    uint32_t link; // 2, 3 ... in order (link 1 is the sender's name)
    std::wstring code;
    std::wstring name;
    uint32_t kind; // 0 skills, 1 equipment
};

// The template kind of a code: 0 or 1, anything else for a code that does not decode.
using GmChatTemplateKindProc = uint32_t (*)(const wchar_t* code);

// Rewrites a decoded line (notification 8 of the line's text control) for drawing: unchanged
// without "<quote>"; otherwise the message text after the first "<quote>" is filtered at the
// level, channel 11's paragraph tags become paragraph breaks, template links are made (not on
// channels 3 and 12) with the labels of kinds 0 and 1, and every piece of player text is written
// as a literal run. Links found are appended to *links.
std::wstring GmChatLogRewrite(const wchar_t* decoded, uint32_t channel, const std::wstring labels[2],
                              uint32_t filterLevel, GmChatTemplateKindProc kindOf,
                              std::vector<GmChatTemplateLink>* links);

// The bottom margin of a line by text language.
float GmTextLineGap(uint32_t language);

// The log's rows: which row a new line takes. Rows are created in order up to kGmChatLogRows;
// then the oldest is reused.
class GmChatLogRing {
public:
    // The row child id of the next line and whether that row exists already (reused).
    uint32_t Next(bool* reused);
    uint32_t RowCount() const { return m_rows; }
    // The row of the oldest line (0 while the rows were never reused).
    uint32_t Oldest() const { return m_rows < kGmChatLogRows ? 0 : m_next; }

private:
    uint32_t m_rows = 0;
    uint32_t m_next = 0;
};

intptr_t GmChatLogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Messages and notifications of the log.
enum : uint32_t {
    kGmChatLogMsgOpen = 70,         // wparam: 1 open, 0 not
    kGmChatLineMsgSet = 73,         // to a row: GmChatLineRecord*
    kGmChatLogNotifyWhisper = 6,    // raised by the log: a player name
};

// The line record of a row.
struct GmChatLineRecord {
    const wchar_t* coded;
    uint32_t channel;
    uint32_t timeLow;
    uint32_t timeHigh;
};

// Tests and the bench: the log's rows and the state of a row.
FrameId GmChatLogGetRow(FrameId log, uint32_t childId);
uint32_t GmChatLogRowCount(FrameId log);
// The row's drawn text (after the rewrite) and its channel.
std::wstring GmChatLogRowText(FrameId row);
uint32_t GmChatLogRowChannel(FrameId row);
// The scrollable view.
FrameId GmChatLogGetView(FrameId log);
