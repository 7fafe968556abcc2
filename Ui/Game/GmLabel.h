// GmLabel: the two-line caption in the middle of the in-game view (a title and a subtitle that
// fade in one after the other, stay a while and fade out): the map's name on arrival, and labels
// shown for the services and the cinematic effects. Showing a label first fades out all others.
//
// A map id from the server above the map table shows nothing (logged by the constant tables).
// A null title is a programming error (asserted, source "GmLabel").
// Threads: the main thread only (a frame procedure).
#pragma once

#include "Const/ConstGameTypes.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

// What a label shows and for how long (all times in seconds).
struct GmLabelDesc {
    const wchar_t* title; // coded text, required
    const wchar_t* subtitle; // coded text or null
    uint32_t subtitleStyle; // text style 8 or 9
    Color32 colour;
    float delay;   // before the title fades in
    float display; // from the title's fade-in to the fade-out
    float fade;    // each fade
};

// A request of the view's notification or the cinematic effects.
struct GmLabelRequest {
    const wchar_t* title;
    const wchar_t* subtitle;
    uint32_t subtitleFlag;
    float seconds; // 0 or less: the default 4
    Color32 colour;
};

// Subtitle style 8 for a non-empty subtitle with the flag set, else 9.
uint32_t GmLabelSubtitleStyle(const wchar_t* subtitle, uint32_t flag);
// The subtitle text of an access code (0: none).
uint32_t GmLabelSubtitleText(uint32_t accessCode);

// The arrival label's subtitle of a map by its access code; a map with a holding number that a
// guild holds gets text 33061 with that subtitle (nested) and the guild's name and tag (text 510).
void GmLabelMapSubtitle(uint32_t map, const ConstMissionRow& row, uint32_t accessCode, GmLabelDesc* desc);
// The arrival label of the current map under the view frame (child 0).
FrameId GmLabelShowMapName(FrameId view);
FrameId GmLabelShow(FrameId parent, uint32_t childId, const GmLabelRequest& request);
// Creates a label from a description (every other label fades out first).
FrameId GmLabelCreate(FrameId parent, uint32_t childId, const GmLabelDesc& desc);
// Every live label fades out over 1 second.
void GmLabelClearAll();

intptr_t GmLabelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
