// AttribList: the attribute list control, one row per attribute the character has: the name, the
// current level and two buttons that spend or refund attribute points. A window creates it with
// AttribListProc and names the character with control message 70 (an AgentId; the same agent
// again changes nothing). Rows follow the character service's attribute notices (0x1000002D
// removed, 0x10000030 changed, 0x1000004E all replaced); the buttons and levels refresh
// themselves on 0x1000002E (the agent's free points) and 0x10000030. Style 0x1000 leaves the list
// background off.
//
// The character service checks every change again and owns the state; the list only shows it.
// Attribute data comes from the server: an entry whose id lies beyond the attribute table is
// skipped (logged), a cost of 0xFFFFFFFF is the maximum (no increase button), and levels and
// costs outside 0..999 are shown clamped.
//
//   AttribListRowProc   a row: children 0 "BtnDec", 1 "BtnInc", 2 "Level", 3 "Name", placed by
//                       the form "Attributes-ListItem"
//   AttribLevelProc     the level: effective level (0 when negative) coloured against the base
//   AttribBtnDecProc,   the buttons (class AttribBtn): shown, enabled and labelled by the entry,
//   AttribBtnIncProc    the free points and the place; a click asks the character service
//   AttribBtnArtProc    the buttons' art: cells of file 109042 by state, label offsets
//
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct CharCliAttribEntry;

enum : uint32_t {
    kAttribListStyleNoBackground = 0x1000,
    kAttribListMsgAgent = 70,
    kAttribMaxId = 50,
    kAttribArtFile = 109042,
    kAttribCostMaximum = 0xFFFFFFFFu,
    kAttribShownMaximum = 999,
};

// Row children.
enum : uint32_t {
    kAttribRowBtnDec = 0,
    kAttribRowBtnInc = 1,
    kAttribRowLevel = 2,
    kAttribRowName = 3,
};

// Colours (Color32 words).
enum : uint32_t {
    kAttribColourName = 0xFFFFEAB8u,
    kAttribColourBelowBase = 0xFFE65046u,
    kAttribColourAboveBase = 0xFF4BB3F6u,
    kAttribColourAtBase = 0xFFF0F0F0u,
    kAttribColourLabelDisabled = 0xFFA0A0A0u,
    kAttribColourLabelHover = 0xFFFFF5DFu,
    kAttribColourLabel = 0xFFF0F0F0u,
};

// The creation record of a row, a level and a button.
struct AttribRowArg {
    uint32_t agent;
    uint32_t attribute;
};

intptr_t AttribListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AttribListRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AttribLevelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AttribBtnDecProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AttribBtnIncProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AttribBtnArtProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Rules, open for tests.
// A server word shown as a number: 0 below 0, kAttribShownMaximum above it.
uint32_t AttribShownNumber(int32_t value);
// The level's colour: effective against base.
uint32_t AttribLevelColour(int32_t effective, int32_t base);
// The button state of the art: 3 disabled, 2 pressed, 1 hovered or focused, 0.
uint32_t AttribBtnArtState(uint32_t enabled, uint32_t pressed, uint32_t hover);
// The label's offset for a button kind (increase 1) and state.
FramePoint AttribBtnLabelOffset(uint32_t increase, uint32_t enabled, uint32_t pressed, uint32_t hover);
