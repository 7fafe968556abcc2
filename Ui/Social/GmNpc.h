// GmNpc: the interaction window, what a non-player character or a gadget says to the player and
// the answers the player may give. The in-game view opens it (row "NPCInteract" of its window
// table) with the dialog record {kind, agent, text} of notification 0x100000A3 and closes it on
// an empty dialog, a new partner or a selection change.
//
// CNpcInteractFrame (GmNpcInteractProc): child 0 the partner's name (only when the agent has a
// view and a name), 1 the bottom answer buttons (server options of icon kind 12; each new one
// first in the child order), 2 the scrolling view whose content is the dialog body. At least
// 272 wide.
//
// CNpcDialogFrame (GmNpcDialogProc): child 0 the marked-up dialog text, which reports the
// answers embedded in it; 2 the answer rows made from them (rebuilt on every report, always
// above the server's rows); 1 the server's answer rows (one per 0x100000A0). A body sends at
// most one answer in its life (character request 65 for kind 1, gadget request 89 for kind 0);
// an answer that could not be sent leaves it answerable. Value 128 closes the window without a
// request. A web-link answer opens its link through the UI core's confirmation and sends its
// value only when that confirmation (declined or opened) names the address this body opened;
// any other confirmation is ignored.
//
// CNpcOptionFrame (GmNpcOptionProc): one answer row: child 0 the label, 1 the icon (image lists
// of files 144536 and 144537), 2 the skill icon with its tooltip (icon kind 27). Hovered rows
// draw the lit background; a left click over the row raises notification 6 with its
// NpcOptionValue.
//
// Server options whose icon kind is outside the icon table, whose web link is outside 1-51 or
// whose skill is beyond the skill table are logged (level 2) and shown without icon or link.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Controls/CtlInstance.h"

#include <cstdint>
#include <string>

// The dialog record (argument of 0x100000A3 and the window's creation argument).
struct NpcDialogRecord {
    uint32_t kind;  // 0 gadget, 1 character
    uint32_t agent;
    const wchar_t* text;
};

// One answer (argument of 0x100000A0): the icon kind, the coded label, the value sent to the
// server and the extra word (skill id for icon kind 27, web link number for icon kind 28).
struct NpcDialogOption {
    uint32_t iconKind;
    const wchar_t* label;
    uint32_t value;
    uint32_t extra;
};

// What an answer row reports with its notification 6.
struct NpcOptionValue {
    uint32_t iconKind;
    uint32_t value;
    uint32_t extra;
};

enum : uint32_t {
    kNpcKindGadget = 0,
    kNpcKindCharacter = 1,
    kNpcIconButton = 12,   // a bottom button, never a row
    kNpcIconSkill = 27,    // the skill icon; extra = the skill
    kNpcIconWebLink = 28,  // extra = the web link number
    kNpcIconCount = 29,    // kinds 29 and up have no icon
    kNpcValueClose = 128,  // closes the window, sends nothing
    kNpcWebLinkMax = 51,
    kNpcMinWidth = 272,
    kNpcMsgAnswer = 70,    // control message: send this answer value
    kNpcMsgOption = 0x100000A0,
};

enum : uint32_t {
    kNpcChildName = 0, // of the window
    kNpcChildButton = 1,
    kNpcChildView = 2,
    kNpcBodyText = 0, // of the body
    kNpcBodyServerRow = 1,
    kNpcBodyTextRow = 2,
    kNpcRowLabel = 0, // of an answer row
    kNpcRowIcon = 1,
    kNpcRowSkill = 2,
};

// The icon of an icon kind: list 0 none, 1 the large list (file 144536), 2 the small one
// (file 144537); the cell in that list.
struct GmNpcIcon {
    uint32_t list;
    uint32_t cell;
};
GmNpcIcon GmNpcOptionIcon(uint32_t iconKind);
// The icon kind of an answer embedded in the dialog text: 127 gives 26, 128 gives 15, 130
// gives 21, any other value 11.
uint32_t GmNpcTagIconKind(uint32_t value);

class CNpcInteractFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t argument);
    void OnMessage(uint32_t code, intptr_t argument);
    void OnLayout(const FrameLayoutRecord* record);
    void OnSizeQuery(FrameSizeQuery* query);

private:
    void AddButton(const NpcDialogOption& option);
    void Place(FrameSize client, FrameSize* extent);
};

class CNpcDialogFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t argument);
    void OnMessage(uint32_t code, intptr_t argument);
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
    void OnLayout(const FrameLayoutRecord* record);
    void OnSizeQuery(FrameSizeQuery* query);

    uint32_t m_kind = kNpcKindCharacter;
    uint32_t m_state = 0;   // bit 0: an answer has been sent
    uint32_t m_pending = 0; // the web-link answer waiting for its confirmation (0 none)
    std::string m_pendingUrl;
    FrameId m_firstServerRow = 0;

private:
    void TextOptions(const void* links, uint32_t count);
    void ServerOption(const NpcDialogOption* option);
    void Choose(const NpcOptionValue& answer);
    void Send(uint32_t value);
    void Confirmed(const char* url);
    float Place(float width, float room, bool apply);
};

class CNpcOptionFrame : public CCtlInstance {
public:
    static void FirstUse();
    static void LastUse();
    void OnCreate(intptr_t argument);
    void OnMessage(uint32_t code, intptr_t argument);
    void OnLayout(const FrameLayoutRecord* record);
    void OnSizeQuery(FrameSizeQuery* query);

    NpcOptionValue m_option{};
    uint32_t m_state = 0; // bit 0 hovered, bit 1 pressed

private:
    void SetHover(bool hovered);
    FrameSize IconSize() const;
    FrameSize Place(float width, bool apply);
};

intptr_t GmNpcInteractProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmNpcDialogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmNpcOptionProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
