// QuestLog: the quest log window ("Quest", row 39 of the in-game view's window table). From the
// top: a caption, the quest list (QuestList.h), a row with a second caption and the abandon
// button, and the details of the selected entry (QuestDetails.h). Selecting an entry shows its
// details and makes it the active quest (the mission entry clears the active quest). On opening,
// the active quest is selected (the mission instead when the active quest's marker has no place
// and a mission runs), else the mission. Quests added, removed or made active by the character
// service follow through its notifications.
//
// The abandon button: hidden for the mission, for no selection and for quests with flag 0x10;
// disabled with tooltip 73947 for flag 0x08 and with tooltip 1119 inside an instance. Pressing
// it opens a confirmation (QuestLogConfirmProc, child 1) that holds the quest's key; confirming
// asks the character service to abandon that quest. The confirmation closes when its quest
// leaves the log. Abandoning is refused (logged, nothing sent) inside an instance, for a quest
// with flag 0x08 and for a quest no longer in the log; when the service does not send the
// request the button is disabled until the selection changes.
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

enum : uint32_t {
    kQuestLogChildAbandon = 0,
    kQuestLogChildConfirm = 1,
    kQuestLogChildList = 3,
    kQuestLogChildCaption = 4,
    kQuestLogChildRowCaption = 5,
    kQuestLogChildDetails = 6,
};

intptr_t QuestLogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The confirmation: control messages 80 (copy the key out, QuestEntryKey*) and 81 (store a
// key, const QuestEntryKey*); the message dialog below it does the rest.
intptr_t QuestLogConfirmProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
