// CrName: the name page of character creation (child "Name" of the creation frame, page 5): a
// label and the name creator (UiNameCreatorProc), which takes the keyboard focus. Every change
// of the name plays a sound and tells the creation context whether the name is acceptable;
// control message 70 (wparam: buffer size in characters, lparam: the buffer) copies the name.
//
// Creation argument: the CCreateContext. Same thread rules as every frame procedure.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kCrNameChildLabel = 0,
    kCrNameChildCreator = 1,
    kCrNameSound = 175334,
    kCrNameGetName = 70,
};

intptr_t CrNameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
