// GmMissionStatus: the mission status panel (CMissionStatusFrame, procedure GmMissionStatusProc),
// the content of the in-game view's "MissionStatus" container. It shows the score boxes (child 0,
// the box list that follows the mission service's score notices) while neither the party line
// (entry 1) nor the mission line (entry 2) exists, and up to two of three entries
// (CMissionStatusEntryFrame, GmMissionStatusEntryProc): 1 the party leader's name or a party
// message with a countdown, 2 a mission message with a countdown and buttons, 3 the mission
// clock. Entry buttons: 0 (text 1210) asks for the party formation window (0x100001A1), 1 (text
// 24) cancels through the party service, 2 (text 63139) opens the
// tournament window (0x10000186); button 0 flashes while a countdown is at 30 s or less.
//
// Entry record (message 70 to an entry): GmMissionStatusRecord. Entry flags: 1 red background,
// 2 button 0, 4 button 0 flashing, 8 button 1, 16 panel look, 32 leader line, 0x40 button 2.
// Timer modes: 0 none, 1 countdown, 2 count up, 3 the mission clock. Texts from the servers that
// are not coded texts are logged and not shown.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kGmMsFlagRed = 1,
    kGmMsFlagButton0 = 2,
    kGmMsFlagFlash = 4,
    kGmMsFlagButton1 = 8,
    kGmMsFlagPanel = 16,
    kGmMsFlagLeader = 32,
    kGmMsFlagButton2 = 0x40,
};

struct GmMissionStatusRecord {
    uint32_t start; // seconds (countdown)
    uint32_t zero;
    uint32_t flags;
    const wchar_t* text; // coded; may be null or empty
    uint32_t mode;
    uint32_t value;
};

struct GmMissionStatusEntryInfo {
    uint32_t flags, value, mode;
    double seconds;
};

intptr_t GmMissionStatusProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmMissionStatusEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
