// GmQuestComplete: the completion overlay (GmQuestCompleteProc), the in-game view's child 8: an
// animated 3-D banner with the title and the rewards after a quest, a mission or a match. It
// follows the five completion notices 0x1000014F-0x10000153 (the view forwards the first one
// that creates it; the overlay also subscribes, and a record seen twice within one frame is
// handled once). A second notice replaces the banner, the title and the rewards at once.
//
// The records come from the character service: 0x1000014F, 0x10000150 and 0x10000153 carry a
// CharCliValueList (no title); 0x10000151 a GmQuestCompleteRanked {title, count, rewards, rank};
// 0x10000152 a GmQuestCompleteFlagged {list, flag word a, flag word b}. A reward list is either
// one value entry {4, A, B, C} or records of eight words {kind 1-3, A, B, C, ...}.
//
// Values from the server are checked: a rank outside 1-3, a completion kind the banner table
// does not cover, flag words with neither bit, a reward count above kGmQuestCompleteMaxRewards
// or a reward kind outside 1-3 are logged (level 2) and the banner (or the reward text) is
// skipped; the title still shows. The overlay destroys itself once neither banner nor text is
// left (checked every second).
// Threads: the main thread only (a frame procedure).
#pragma once

#include "Client/Svc/Char/ChCliApi.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

constexpr uint32_t kGmQuestCompleteFirst = 0x1000014F;
constexpr uint32_t kGmQuestCompleteLast = 0x10000153;
constexpr uint32_t kGmQuestCompleteMaxRewards = 64;
constexpr uint32_t kGmQuestCompleteViewChild = 8; // the in-game view's child id

enum : uint32_t {
    kGmQuestCompleteChildTitle = 0,
    kGmQuestCompleteChildRewards = 1,
};
// The title's top edge sits this far below the upper cinematic band, the rewards' bottom edge
// this far above the lower one.
constexpr float kGmQuestCompleteTitleDrop = 70.0f;
constexpr float kGmQuestCompleteRewardsRise = 60.0f;

struct GmQuestCompleteRanked {
    const wchar_t* title; // coded, or null
    uint32_t count;
    const void* rewards;
    uint32_t rank; // 1-3
};
struct GmQuestCompleteFlagged {
    CharCliValueList list;
    uint32_t a, b;
};

// The banner a notice asks for: the model file and its sequence (0 file: none).
struct GmQuestBanner {
    uint32_t file;
    uint32_t sequence;
};
// The banner of a notice by the party's mode flag and the current map's completion kind; 0 when
// the values do not name one (logged).
GmQuestBanner GmQuestCompleteBanner(uint32_t code, uint32_t rank, uint32_t a, uint32_t b, uint32_t modeFlag,
                                    uint32_t completionKind);

// The reads and model calls of the overlay, which tests replace.
struct GmQuestCompleteHooks {
    uint32_t (*ModeFlag)();
    uint32_t (*CompletionKind)();      // of the current map
    const wchar_t* (*MapName)();       // coded name of the current map, or null
    HModel (*ModelCreate)(uint32_t file);
    void (*ModelClose)(HModel model);
    void (*ModelPlay)(HModel model, uint32_t sequence); // once
    float (*SequenceSeconds)(HModel model, uint32_t sequence);
    void (*ModelRender)(HModel model, Array<HGrModel>* models, float seconds, uint32_t flags);
    void (*ChatLine)(const wchar_t* coded); // the service line of the chat (channel 10)
};
GmQuestCompleteHooks GmQuestCompleteDefaultHooks();

intptr_t GmQuestCompleteProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
