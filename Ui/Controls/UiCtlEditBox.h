// UiCtlEditBox: the client's edit box. UiEditHostProc is created as an edit's procedure: it
// names the edit control (CtlEditProc) as its base and pushes the edit box skin
// UiCtlEditBoxProc, which draws the field (unfocused or focused texture), the selection, the
// input-mode indicator (only while focused) and the composition underline, colours the text,
// and names the edit's Caps Lock hint and its input-method windows' procedures.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Fr/FrApi.h"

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
