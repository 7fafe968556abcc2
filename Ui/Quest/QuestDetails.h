// QuestDetails: the lower part of the quest log, the details of the selected entry. For a quest
// (QuestChallengeDetailsProc, creation argument its QuestEntryKey of kind 0): the objective
// rows, the location line ("where": the location text and the map's name, either alone, or no
// line at all) and the description; the details are asked of the server when not loaded yet and
// shown when 0x10000149 names the quest. For the current mission (QuestMissionDetailsProc): one
// row per mission objective, with a bullet when its flag bit 0 is set, greyed when done
// (bit 1), following 0x10000154 to 0x10000156. Each row is a QuestTaskProc: a bullet and a
// marked-up text, greyed (0xFFA0A0A0, option word 128) when done.
//
// A quest's objectives arrive as one coded text in which each objective starts with "{s}"
// (open) or "{sc}" (done), matched without case; the text between two "{" is the objective.
// Missing details, an empty objective text or a missing description (server data) are logged
// at level 2 and show nothing for that element (the description shows text 1).
// Control message 70 of both detail procedures answers their key (QuestEntryKey* out).
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>
#include <string>
#include <vector>

// One objective of a coded objectives text.
struct QuestObjective {
    std::wstring text;
    uint32_t done;
};
// Splits a decoded objectives text into its objectives (a text that does not begin with a
// keyword still gives its first, open, objective; no empty row after a final keyword).
std::vector<QuestObjective> QuestSplitObjectives(const wchar_t* text);

// The creation record of an objective row: the coded text and the done flag.
struct QuestTaskInfo {
    const wchar_t* text;
    uint32_t done;
};
enum : uint32_t {
    kQuestTaskStyleNoBullet = 0x1000,
    kQuestTaskMsgDone = 70, // argument: the done flag
    kQuestTaskMsgText = 71, // argument: the coded text
};
constexpr uint32_t kQuestTaskColourDone = 0xFFA0A0A0u;
constexpr uint32_t kQuestTaskColourOpen = 0xFFF0F0F0u;

intptr_t QuestTaskProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t QuestChallengeDetailsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t QuestMissionDetailsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
