// DlgMsg: the engine's message box. It shows a marked-up message in a scrollable view, an
// optional icon from the program's icon image list, an optional check box and one to three
// buttons; it sizes itself to its content (at least 330 x 130) and reports the button pressed
// (7, 9, 10 or 11), a link of the message (6) or the check box (8 with 1 or 0), then closes
// unless style 0x100000 keeps it open.
//
// Creation argument: a pointer to a word holding the encoded message, or 0.
// Control messages: 71 check box state (reply), 72 message, 73 caption of button 2, 74 check
// box state (no notification), 75 check box caption, 76/77/78 captions of buttons 4/5/6, 79
// icon image (a CtlImgImage*). Message 70 goes to the dialog's own frame after creation: a skin
// above it may answer {button procedure, text procedure} (a DlgMsgSkinReply*).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once
#include "Engine/Controls/CtlDef.h"

enum : uint32_t {
    kDlgMsgStyleButtonS2 = 0x1000,
    kDlgMsgStyleCheckBox = 0x2000,
    kDlgMsgStyleButtonS4 = 0x4000,
    kDlgMsgStyleButtonS1 = 0x8000,
    kDlgMsgStyleButtonS3 = 0x10000,
    kDlgMsgStyleIconCell2 = 0x20000,
    kDlgMsgStyleIconCell1 = 0x40000,
    kDlgMsgStyleIconCell0 = 0x80000,
    kDlgMsgStyleStayOpen = 0x100000,
    kDlgMsgStyleWide = 0x400000,
    kDlgMsgStyleIcon = kDlgMsgStyleIconCell2 | kDlgMsgStyleIconCell1 | kDlgMsgStyleIconCell0,
};

// Child ids.
enum : uint32_t {
    kDlgMsgChildIcon = 0,
    kDlgMsgChildMessage = 1,
    kDlgMsgChildButton2 = 2,
    kDlgMsgChildCheckBox = 3,
    kDlgMsgChildButton4 = 4,
    kDlgMsgChildButton5 = 5,
    kDlgMsgChildButton6 = 6,
};

// The reply of message 70.
struct DlgMsgSkinReply {
    FrameProc button;
    FrameProc text;
};

intptr_t DlgMsgProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The icons of every message dialog: the module keeps a duplicate of the handle (asserted
// non-null), closes the previous one, and closes the last at shutdown.
void DlgMsgSetImageList(HFrameImageList list);
