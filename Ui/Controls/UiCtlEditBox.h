// UiCtlEditBox: the client's edit box. UiEditHostProc is created as an edit's procedure: it
// names the edit control (CtlEditProc) as its base and pushes the edit box skin
// UiCtlEditBoxProc, which draws the field (unfocused or focused texture), the selection, the
// input-mode indicator (only while focused) and the composition underline, colours the text,
// and names the edit's Caps Lock hint and its input-method windows' procedures. Also here: the
// labelled edit box (CLabelledEditFrame, UiLabelledEditProc), the field with a caption.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frames/FrApi.h"

enum : uint32_t {
    kUiEditField = 134716,        // 32 x 16: unfocused (or read-only)
    kUiEditFieldFocused = 134717, // 32 x 16
    kUiEditModeList = 8959,       // 24 input-mode cells of 17 x 17 in 128 x 128
    kUiEditText = 0xFFF0F0F0u,
    kUiEditTextDisabled = 0xFFA0A0A0u,
    kUiEditCapsHintText = 42,     // text id of the Caps Lock hint
};

intptr_t UiCtlEditBoxProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiEditHostProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The input-mode cell for the input method's kind and mode word, or -1 for none.
int32_t UiCtlEditBoxModeCell(uint32_t kind, uint32_t mode);

// --- Labelled edit box -----------------------------------------------------------------------
// The labelled edit box: an input field with a marked-up caption on its x1 side. It passes the edit
// box's control messages (70 to 81) through and raises the edit box's notifications 6 to 11
// again from itself, so that the owner treats it as the edit box.
//   CLabelledEditFrame / UiLabelledEditProc   creation record UiLabelledEditRecord; messages
//                                             82 caption size (reply FrameSize*), 83 caption
//                                             colour (a Color32*)

struct UiLabelledEditRecord {
    uint32_t editStyle;
    const wchar_t* caption; // coded text
};

class CLabelledEditFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t argument);
    void OnMessage(uint32_t code, intptr_t argument);
    void OnLayout(const FrameLayoutRecord* record);
    void OnSizeQuery(FrameSizeQuery* query);
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
};

intptr_t UiLabelledEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The caption's wanted size for an unbounded area (message 82).
FrameSize UiLabelledEditGetCaptionSize(FrameId frame);
