// GmSelectMission: the mission selection window (CSelectMissionFrame, GmSelectMissionProc), with
// which the party leader picks one of the maps the server offers, or a random one, and one of
// its modes, or a random one. Its map rows are CSelectMissionRowFrame (GmSelectMissionRowProc),
// its mode panel CSelectMissionModeFrame (GmSelectMissionModeProc).
//
// Creation argument: the party service's offer notice (0x1000012B), a pointer to one
// const MissionSelectOffer*; the offer is read during creation only (the window copies it).
// Children: 0 accept button, 1 cancel button, 2 scrollable view over a selection list of map
// rows (child id 0 the random map first, then one row per offered map, child id = map id), 3 the
// mode panel.
// Notification to the parent: 6 with a pointer to {u32 map id, u32 mode value} when accepted;
// the window then destroys itself. Cancel destroys it without a notification.
// Map rows: messages 70 deselected and 71 selected (the highlight follows); notifications 7 on a
// left press and 8 on a double press.
// Mode panel: message 70 answers the chosen mode value (random for item 0), 71 (map id, 0 =
// random) shows that map's name.
//
// The offer is server data: a map id the map table does not know, map id 0 (the random row's
// key) and a map offered twice are logged and not listed; an offer without maps or without
// modes (or none at all) gives a window whose accept button is disabled (logged). Accepting with
// no row selected takes the random row. Random draws use the program's generator (RandomGet).
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct PartyCliOptions;
// The party service's offer: the map ids, then the mode options (as MissionModeOption triples).
using MissionSelectOffer = PartyCliOptions;

// One offered mode: its value for the party request, its name and description texts.
struct MissionModeOption {
    uint32_t modeValue;
    uint32_t nameText;
    uint32_t descriptionText;
};
static_assert(sizeof(MissionModeOption) == 12, "a mode option is three words");

enum : uint32_t {
    kGmSelMissionChildAccept = 0,
    kGmSelMissionChildCancel = 1,
    kGmSelMissionChildMaps = 2,
    kGmSelMissionChildModes = 3,

    kGmSelMissionRowChildHighlight = 0,
    kGmSelMissionRowChildDescription = 1,
    kGmSelMissionRowChildName = 2,
    kGmSelMissionRowChildImage = 3,

    kGmSelMissionModeChildList = 0,
    kGmSelMissionModeChildDescription = 1,
    kGmSelMissionModeChildLabel = 2,
    kGmSelMissionModeChildMapName = 3,

    kGmSelMissionRandomRow = 0,
    kGmSelMissionNotifyChosen = 6,
    kGmSelMissionRowDeselect = 70,
    kGmSelMissionRowSelect = 71,
    kGmSelMissionModeMsgValue = 70,
    kGmSelMissionModeMsgMap = 71,
};

// The record of notification 6.
struct GmSelectMissionChoice {
    uint32_t mapId;
    uint32_t modeValue;
};

intptr_t GmSelectMissionProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmSelectMissionRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmSelectMissionModeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
