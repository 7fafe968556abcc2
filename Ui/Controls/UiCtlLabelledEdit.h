// UiCtlLabelledEdit: an input field with a marked-up caption on its x1 side. It passes the edit
// box's control messages (70 to 81) through and raises the edit box's notifications 6 to 11
// again from itself, so that the owner treats it as the edit box.
//   CLabelledEditFrame / UiLabelledEditProc   creation record UiLabelledEditRecord; messages
//                                             82 caption size (reply FrameSize*), 83 caption
//                                             colour (a Color32*)
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Controls/CtlInstance.h"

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
