// GmViewParts: the frame procedures of the in-game view's children that other parts of the
// client own: the HUD parts and the windows of the window table, keyed by their view child id
// (0-134 and the promotion window, 270). Each owner sets its procedure when it starts (the
// The composition root's binding for the windows of the social, party, inventory, map and guild
// families); an entry nobody set creates a plain frame under the name it is created with,
// logged once per entry, so that the view runs before every part exists. Tests set recording
// procedures.
//
// An id outside the table is a programming error (asserted, source "GmViewParts").
// Threads: main thread only, no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// Child ids 0-270 have an entry.
constexpr uint32_t kGmViewPartCount = 271;

// Sets (or, with null, clears) the procedure of a child id.
void GmViewSetPartProc(uint32_t childId, FrameProc proc);
// The procedure set, else GmViewPartPlaceholderProc (logged the first time).
FrameProc GmViewGetPartProc(uint32_t childId);
// Creates the child from its entry: FrameCreate(parent, style, childId, proc, argument, name).
FrameId GmViewCreatePart(FrameId parent, uint32_t style, uint32_t childId, intptr_t argument, const wchar_t* name);
// The name the child was last created with by GmViewCreatePart or noted by GmViewNotePartName
// ("" when none or never).
const wchar_t* GmViewPartName(uint32_t childId);
// Notes the name of a child the view creates with a procedure of its own (the queues, the
// district selector), so that GmViewPartName knows it too.
void GmViewNotePartName(uint32_t childId, const wchar_t* name);
// A frame with no content of its own.
intptr_t GmViewPartPlaceholderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
