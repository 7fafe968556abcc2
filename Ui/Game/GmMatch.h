// GmMatch: the match intro of a team match (view child 0): every team of the instance appears
// around the centre of the screen with its name, region, rating line and a doll in its colours,
// one after another from the lowest rating, holds for ten seconds and fades out. The intro goes
// away with its last team.
//
// Team lists come from the server: a team without a first member is left out (logged), never
// asserted. Threads: the main thread only (frame procedures).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>
#include <vector>

// What the intro reads from the mission service (tests replace it).
struct GmMatchLinks {
    uint32_t (*InstanceType)();
    uint32_t (*MapType)();
    void (*TeamKeys)(std::vector<uint32_t>* out);
    uint32_t (*TeamMember)(uint32_t key, uint32_t n); // party id, 0 none
    uint32_t (*Rating)(uint32_t party);               // 0 unrated
    uint32_t (*Rank)(uint32_t party);                 // 0 none
    CodedString (*TeamName)(uint32_t party);
    uint32_t (*Region)(uint32_t party);
    uint32_t (*Team)(uint32_t party);
    const uint32_t* (*Affiliation)(uint32_t party); // the tabard's seven words, or null
    FrameProc doll;                                // null: no doll
};

// The team keys in showing order: by rating ascending, unrated (0) last.
std::vector<uint32_t> GmMatchOrder(const std::vector<uint32_t>& keys);
// The start delay of the i-th of count teams, and the circle's radius.
float GmMatchDelay(uint32_t index, uint32_t count);
float GmMatchRadius(uint32_t count);
// The centre of the i-th team frame in an intro of size (w, h), from the lower-left corner:
// the first below the centre, the others round the circle.
FramePoint GmMatchTeamCentre(uint32_t index, uint32_t count, float w, float h);

// Shows the intro on team-match maps with more than one team (view child 0).
FrameId GmMatchShow(FrameId view);

intptr_t GmMatchProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmMatchTeamProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
