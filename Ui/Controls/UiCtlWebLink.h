// UiCtlWebLink: the web link control, a clickable text that opens one of the client's fixed web
// pages or the encyclopedia page of a quest, a guild, a map, a skill or a profession's skills.
// Its tooltip shows where the link leads. Procedure UiWebLinkProc; state in a UiWebLink record.
//
// Control messages: 70 page id (1-51), 71 quest id (< 1440), 72 guild name (wide, non-empty),
// 73 UiWebLinkMap*, 74 skill id (<= 3421), 75 profession (<= 10), 76 reply Array<wchar_t>* (the
// label's text), 77 reply uint32_t* (1), 78 the label (coded string). A target out of range (ids
// come from server data) is logged and the link keeps its previous target.
// Notification 7: the label's text was decoded (the child's first argument).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kUiWebLinkPage = 0,
    kUiWebLinkQuest = 1,
    kUiWebLinkGuild = 2,
    kUiWebLinkMap = 3,
    kUiWebLinkSkill = 4,
    kUiWebLinkProfessionSkills = 5,
    kUiWebLinkNone = 6,
};

enum : uint32_t {
    kUiWebLinkStyleTall = 0x1000, // the wanted size is 8 units higher
};

// The record of message 73.
struct UiWebLinkMap {
    uint32_t map;     // at most 876
    uint32_t mission; // 0 the map as an outpost, 1 as a mission or explorable area
};
static_assert(sizeof(UiWebLinkMap) == 8, "message 73 record is 8 bytes");

struct UiWebLink {
    FrameId frame;
    uint32_t valid; // always 1
    uint32_t kind;  // kUiWebLink*
    Array<wchar_t> guild;
    uint32_t word0, word1;
    uint32_t value;
    uint32_t second;
};

// The URL of the link into a buffer of size bytes (cut, always terminated).
void UiWebLinkBuildUrl(const UiWebLink& link, char* buffer, uint32_t size);
// The tooltip's text of a URL: without its scheme, only the host for encyclopedia addresses.
void UiWebLinkTipText(const char* url, wchar_t* out, uint32_t size);
// The guild link's argument: blanks as '_', UTF-8, URL-escaped (heap buffer of the escaped size).
void UiWebLinkEscapeGuild(const wchar_t* name, Array<char>* out);

intptr_t UiWebLinkProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
