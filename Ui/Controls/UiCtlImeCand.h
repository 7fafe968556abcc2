// UiCtlImeCand: the client's skins of the input-method windows: the candidate window
// UiCtlImeCandProc (above CtlImeCandProc, a panel background, its metrics with the client's
// arrow buttons, rows, scroll bar and page counter), its rows UiImeCandListProc (selectable
// texts with centred labels), its page counter UiImeCandTextProc, and the reading window
// UiImeReadingSkinProc (above CtlImeReadingProc, a panel background instead of its own).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

intptr_t UiCtlImeCandProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiImeCandListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiImeCandTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiImeReadingSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
