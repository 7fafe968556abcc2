// TemplatesCode: the template code window (TempltCodeProc), one procedure for the equipment and
// the skills rows of the in-game view's window table. It shows a template as its text code and
// reads a pasted one by the window's kind; from it the player applies the template to the own
// character, hands it to the save window (kUiMsgTempltSave with a TempltSaveRecord) or puts a
// chat link "[name;code]" into the chat input line (kUiMsgChatInsertText).
//
// Created with a UiMsgTempltCodeRecord: with an agent its template (skills captured at once,
// equipment when the item service's record arrives); with agent 0 the record's code and name.
// A pasted code is outside text: it is read only through the code readers, and a code that does
// not read disables apply, save and share. The link's name is free text: the characters that
// open, close or split a link are left out of it.
// Threads: the main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>
#include <string>

enum : uint32_t {
    kTempltCodeChildClose = 0,
    kTempltCodeChildApply = 1,
    kTempltCodeChildSave = 2,
    kTempltCodeChildShare = 3,
    kTempltCodeChildCode = 4,
    kTempltCodeChildName = 5,
    kTempltCodeChildSummary = 6,
    kTempltCodeChildCodeLabel = 8,
    kTempltCodeChildNameLabel = 9,
};

// The chat link of a template: "[" name ";" code "]", the name without '[', ']' and ';'.
std::wstring TempltChatLink(const wchar_t* name, const wchar_t* code);

intptr_t TempltCodeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
