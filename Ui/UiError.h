// UiError: error dialogs and message boxes (prefix UiError, UiMessageBox). The error dialog
// turns a connection-client event and its error record into a localised message with the server
// address involved and the numeric code shown to the player, and opens the dialog for the
// code: the e-mail dialog (code 14), the confirmation dialog (code 104) or a message box.
//
// Outside data: the record's texts come from servers. They are cut to the text slot's size,
// an address of zero is no address, and an unknown type falls back to the table's default text
// and shows its number; nothing in a record can end the process.
// Misuse (a missing out pointer or record) is an assertion failure (source "UiError").
// Threads: main thread only, no lock.
#pragma once

#include "Exe/ExeAddr.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

constexpr uint32_t kUiErrorDetailChars = 64; // detail text, terminator included
constexpr uint32_t kUiErrorNameChars = 20;   // names, terminator included

// What an event record carries for the error dialog (fields the event does not carry are 0).
struct UiErrorRecord {
    uint32_t type;                        // the error code
    uint32_t detail;                      // detail code (types 175 and 179)
    uint32_t flag;                        // event 29, type 19: the other text
    int32_t region;                       // region of a type-8 error
    uint32_t minutes;                     // suspension minutes (type 45)
    uint32_t reason;                      // suspension reason
    int16_t diag0;                        // the diagnostic quadruple, shown when diag0 != 0
    uint16_t diag1;
    uint16_t diag2;
    int16_t diag3;
    ExeSockAddr address;                  // server address; all zero when none
    wchar_t detailText[kUiErrorDetailChars];
    wchar_t name[kUiErrorNameChars];
};

// The argument of UiErrorDialogCreate.
struct UiErrorEvent {
    uint32_t eventCode;
    const UiErrorRecord* record;
};

// Text of the error code table for a type (1272 for an unknown type); slot10 receives the
// text of slot 10 when the row has one (else kTextIdNone).
TextId UiErrorCodeText(uint32_t type, TextId* slot10);
// Text of the detailed table (types 175 and 179), kTextIdNone for a code without a row.
TextId UiErrorDetailText(uint32_t detail);
// The message of an event and its record; *code receives the code to show.
CodedString UiErrorText(uint32_t eventCode, const UiErrorRecord* record, uint32_t* code);

// A message box with one text and an OK button (style 0xA0, +0x1000 with flagA, +0x2000 with
// flagB); raises 6 to its parent when closed with OK.
FrameId UiMessageBoxCreate(FrameId parent, uint32_t childId, CodedString text, bool flagA, bool flagB);
FrameId UiErrorDialogCreate(FrameId parent, uint32_t childId, const UiErrorEvent* event);
FrameId UiErrorDialogForCode(FrameId parent, uint32_t childId, uint32_t code);
FrameId UiErrorBoxCreate(FrameId parent, uint32_t childId, uint32_t code, const wchar_t* detailText);

// The text of a message box for a code: text 1240 with the message (slot 10) and the code as
// three digits at least (slot 8).
CodedString UiErrorCodeBoxText(CodedString message, uint32_t code);

// The message box: child 0 is the message dialog.
intptr_t UiMessageBoxProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The confirmation dialog of code 104: OK raises 7, Cancel 6.
intptr_t UiConfirmDialogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The e-mail dialog of code 14: child 0 is the change-e-mail control; 6 and 7 swapped.
intptr_t UiEmailDialogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The web link of a message-box link id 1 to 9 (0 for others).
uint32_t UiMessageBoxLink(uint32_t linkId);
