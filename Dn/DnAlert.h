// DnAlert (prefix Alert; source names "AlertDlg.cpp", "AlertCtl.cpp"): two modal message boxes
// of the program's own making, drawn with the alert copy of the native dialog toolkit, for the
// moments when the game's graphics or UI cannot be used (3-D output cannot start, a graphics
// driver failed, video settings cannot be restored, an unsupported video card). Each box
// carries a web link to a help page of the current language; the link opens only web
// addresses (UrlOpenPage).
//
// A run nobody watches (AlertSetUnattended) shows no box: the text is logged (level 2) and the
// box answers at once as if its window had gone away (OK; No for the question), so the caller's
// error path ends the program instead of waiting for a click that never comes.
//
// Threads: the main thread only; no lock.
#pragma once

#include <cstdint>

// Shows the message and returns when the user pressed OK (or the window went away).
void AlertShowMessage(const char* text, int pageId);
// Shows the text and the question with Yes and No: 1 for Yes, 0 for No or a vanished window.
int AlertAskYesNo(const char* text, const char* question, int pageId);

// 1: nobody is at the screen (the scripts' and tests' runs); the boxes log instead of showing.
void AlertSetUnattended(uint32_t on);

// The game window to minimise before the browser opens (so that it becomes visible); the
// graphics side sets it once a device exists. Null (the default) or a null answer: none.
void AlertSetGameWindowQuery(void* (*query)());
