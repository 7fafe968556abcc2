// UiReconnect: the reconnect dialog the "Game" frame opens when a connection to a game was lost
// or an account logs in while one of its characters still has a game to return to: an icon, a
// message, Yes and No, and for a forced wait a three-second countdown during which Yes is
// disabled. Notifies its parent 6 on Yes and 7 on No.
//
// Creation argument: a pointer to a UiReconnectArgs. Children: 0 "ImgIcon", 1 "TxtMessage",
// 2 "TxtTimer" (with the countdown only), 3 "BtnYes", 4 "BtnNo". Form "DlgReconnect".
//
// Threads: main thread only (no lock, as every frame procedure).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

struct UiReconnectArgs {
    uint32_t countdown; // non-zero: Yes waits three seconds
    CodedString message;
};

enum : uint32_t {
    kUiReconnectIcon = 0,
    kUiReconnectMessage = 1,
    kUiReconnectTimer = 2,
    kUiReconnectYes = 3,
    kUiReconnectNo = 4,
};

intptr_t UiReconnectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// Creates the dialog (style 0x20) with the countdown flag and the message's text id.
FrameId UiReconnectCreate(FrameId parent, uint32_t childId, uint32_t countdown, TextId message);
