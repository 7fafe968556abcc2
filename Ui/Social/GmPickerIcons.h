// GmPickerIcons: the strip of doll rows that the stylist's and the mercenary roster's pickers
// share. A picker's child 0 "Icons" is a scrollable view (style 0xA000: scrolled sideways) over a
// frame list that places its rows side by side at their preferred sizes; the rows' child ids are
// their indices. Rows show a nine-part background over their doll: texture 144524 on layer 9,
// or, while selected, texture 257163 on layer 8 over the row grown by 4 units on every side. The
// doll is the row's child 0 and draws its backdrop over the whole row, so the backgrounds are
// drawn by a child made after it (GmPickerRowMakeBackground).
// Threads: the main thread only (frame procedures).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kGmPickerIconsChild = 0;
inline constexpr uint32_t kGmPickerRowBackground = 144524, kGmPickerRowBackgroundSelected = 257163;

// Makes the picker's "Icons" view with its list; the view, or 0.
FrameId GmPickerIconsCreate(FrameId picker);
// The list inside the picker's view (0 when none).
FrameId GmPickerIconsList(FrameId picker);
// The row of an index (0 when none).
FrameId GmPickerIconsRow(FrameId picker, uint32_t index);
// Removes every row.
void GmPickerIconsClear(FrameId picker);
// Adds the row of an index (frame style 0x1040; the argument as the row's creation argument).
FrameId GmPickerIconsAdd(FrameId picker, uint32_t index, FrameProc proc, intptr_t argument);
// Scrolls the view so that the row of an index is in sight.
void GmPickerIconsScrollTo(FrameId picker, uint32_t index);
// A notification the picker received from its view: true for a row's, with its index and code.
bool GmPickerIconsRowNotice(const FrameNotifyRecord* n, uint32_t* index, uint32_t* code);
// A row's background for a draw request (message 8).
void GmPickerRowDrawBackground(FrameId row, const FrameDrawRecord* rec, bool selected);
// The row's background child (kGmPickerRowBackgroundChild, made after the doll so that it lies
// over it; the pointer passes through it to the doll); the child, or 0. It fills the row on the
// row's layout (GmPickerFillChild) and shows the selected background while the row sends it
// kGmPickerRowSelect with 1.
inline constexpr uint32_t kGmPickerRowBackgroundChild = 1;
FrameId GmPickerRowMakeBackground(FrameId row);
intptr_t GmPickerRowBackgroundProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The pickers' and previews' fade-in: one second, stepped by the frame's timer 0 at 60 Hz. Frame
// timers fire once, so each step sets the next; a restarted fade keeps a single timer.
inline constexpr uint32_t kGmPickerFadeTimer = 0;
inline constexpr float kGmPickerFadeStep = 1.0f / 60.0f, kGmPickerFadeDuration = 1.0f;
struct GmPickerFade {
    float elapsed = kGmPickerFadeDuration;
    float Opacity() const { return elapsed >= kGmPickerFadeDuration ? 1.0f : elapsed / kGmPickerFadeDuration; }
};
void GmPickerFadeStart(FrameId frame, GmPickerFade& fade);
// One timer step (the record of the frame's timer message, or null for a plain step).
void GmPickerFadeStep(FrameId frame, GmPickerFade& fade, const FrameTimerRecord* timer);

// Rows are told their selection by this message (argument 1 selected, 0 not).
inline constexpr uint32_t kGmPickerRowSelect = 84;
// Moves the highlight from the row of *highlighted to the row of index (-1: none).
void GmPickerIconsHighlight(FrameId picker, int32_t* highlighted, int32_t index);

// The rows' and previews' dolls: a doll's tint from an ARGB word (no snap), and a child that
// fills its holder's client area on the holder's layout message (no child, or no record: nothing).
void GmPickerDollTint(FrameId doll, uint32_t argb);
void GmPickerFillChild(FrameId frame, const FrameLayoutRecord* rec, uint32_t child);

// The doll of a row or preview: its holder's child kGmPickerDollChild "Doll" (style
// kGmDollStyleBackdrop) tinted by an ARGB word, with its interaction and, when given, its show
// preset. The doll, or 0.
struct GmDollInteraction;
struct GmDollShowPreset;
inline constexpr uint32_t kGmPickerDollChild = 0;
FrameId GmPickerMakeDoll(FrameId holder, uint32_t tint, const GmDollInteraction& interaction,
                         const GmDollShowPreset* preset);
// A row's layout (message kFrameMsgLayout): its doll and its background fill it.
void GmPickerRowLayout(FrameId row, const FrameLayoutRecord* rec);
// A row told its selection (kGmPickerRowSelect): its doll takes the selected or the plain tint,
// its background the selected or the plain look, and the row is drawn again.
void GmPickerRowShowSelected(FrameId row, bool selected, uint32_t tint, uint32_t tintSelected);
// A preview's fade step (its timer's record): the doll takes the fade's opacity.
void GmPickerPreviewFadeStep(FrameId preview, GmPickerFade& fade, const FrameTimerRecord* timer);
