// GmChat: the chat window (HUD child 12 of the in-game view): a message edit, a recipient edit
// for whispers, the tab strip that chooses the channel, the channel filter buttons, the state
// button and the chat log (GmChatLog) under them. GmChatProc binds the window's frame to one
// CGmChatFrame. The rules the window follows (tabs, line building, slash commands, capacities,
// colours, the text check) are plain functions here, so that the log and the tests share them.
//
// Messages the window takes: 70 close, 71 focus, 72 query closed (reply), 73 open, 74 open for
// typing, 75 whisper (a name or null); the broadcasts 0x1000007D (recipient names), guild
// joined / left, flag preference changes and kUiMsgChatInsertText (text to paste).
//
// Threads: the frame system's thread only; no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>
#include <string>
#include <vector>

// Modes.
enum : uint32_t {
    kGmChatModeClosed = 0,
    kGmChatModeOpen = 1,
    kGmChatModeTyping = 2,
    kGmChatModeUnset = 3,
};

constexpr uint32_t kGmChatTabCount = 6;
constexpr uint32_t kGmChatTabNone = 6;
constexpr uint32_t kGmChatTabWhisper = 5;

// The line sent to the server holds at most this many characters with its terminator; the
// message edit at most kGmChatMessageMax characters.
constexpr uint32_t kGmChatLineMax = 122;
constexpr uint32_t kGmChatMessageMax = 120;
constexpr uint32_t kGmChatNameMax = 19;

// Disable flags of a tab row.
enum : uint32_t {
    kGmChatTabOffObserving = 1,
    kGmChatTabOffNoGuild = 2,
};

struct GmChatTabRow {
    uint32_t tab;
    uint32_t disableFlags;
    uint32_t filterFlag;     // the flag preference that hides the tab's channel, 0 none
    uint32_t textId;
    uint32_t observingTextId; // kTextIdNone: the same text
};
// Rows in strip order: tabs 0, 2, 3, 4, 1, 5.
extern const GmChatTabRow GmChatTabTable[kGmChatTabCount];

// 1 when the tab's page is disabled for the state.
uint32_t GmChatTabIsDisabled(uint32_t tab, uint32_t observing, uint32_t inGuild);
// The tab itself when it is enabled, else the first enabled tab from 0, else kGmChatTabNone.
uint32_t GmChatTabOrFirstEnabled(uint32_t tab, uint32_t observing, uint32_t inGuild);

// The channels' text and link colours (0xAARRGGBB); channels above 14 take 0xFFCCCCCC.
uint32_t GmChatChannelColor(uint32_t channel);
uint32_t GmChatChannelLinkColor(uint32_t channel);
// The colour of the typed text in the message edit.
uint32_t GmChatTypedTextColor(uint32_t tab, uint32_t checkFlags, const wchar_t* text);

// 1 when the character starts a line that goes out as typed (a prefix or a slash).
uint32_t GmChatIsLineLead(wchar_t ch);
// The line for the server: the text as typed when it starts with a prefix or a slash, else the
// tab's prefix, on the whisper tab the recipient and a comma, then the text; cut to
// kGmChatLineMax - 1 characters.
std::wstring GmChatBuildLine(const wchar_t* text, uint32_t tab, const wchar_t* recipient);
// 0 when nothing is left after the line's first character and the white space after it.
uint32_t GmChatLineHasContent(const std::wstring& line);
// The message edit's capacity in characters including the terminator.
uint32_t GmChatMessageCapacity(uint32_t tab, uint32_t recipientLength);

// Slash commands.
enum : int32_t {
    kGmChatCmdNone = -1,
    kGmChatCmdDump = 0,
    kGmChatCmdExamine = 1,
    kGmChatCmdToggleExamine = 2,
    kGmChatCmdWiki = 3,
    kGmChatCmdReport = 4,
    kGmChatCmdHelp = 5,
};
// The command of a text that starts with "/" (the word matched without regard to case), with
// its argument (the rest after the word and its blanks); kGmChatCmdNone for other texts.
int32_t GmChatParseCommand(const wchar_t* text, std::wstring* argument);
// The web address the wiki command opens (empty argument: the page without a query).
std::string GmChatWikiUrl(const std::wstring& argument);

// Text check: the flags of GmChatTextFilter (kGmChatReason*) for the typed text and one
// highlight per character (1 where a character was refused; empty when none was).
uint32_t GmChatCheckText(const wchar_t* text, uint32_t tab, uint32_t observing, uint32_t unrestricted,
                         int32_t territory, std::vector<uint8_t>* highlights);
// The hint label's text id for check flags, kTextIdNone for none.
uint32_t GmChatCheckHintText(uint32_t flags);

// Window procedures.
intptr_t GmChatProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmChatEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmChatFiltersProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmChatStateButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmChatTabsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Control messages of the window.
enum : uint32_t {
    kGmChatMsgClose = 70,
    kGmChatMsgFocus = 71,
    kGmChatMsgIsClosed = 72,
    kGmChatMsgOpen = 73,
    kGmChatMsgOpenTyping = 74,
    kGmChatMsgWhisper = 75,
};

// Child ids.
enum : uint32_t {
    kGmChatChildState = 0,
    kGmChatChildMessage = 1,
    kGmChatChildName = 2,
    kGmChatChildFilters = 3,
    kGmChatChildLog = 4,
    kGmChatChildTabs = 5,
};
