// UiCtlBullet: the bullet, a small two-state mark before list lines. It is an image-list control
// over one image list that every bullet shares (texture 108147, two 13 x 13 cells): cell 0 while
// its flag is set, cell 1 while clear. Control message 74: the flag.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

enum : uint32_t {
    kUiBulletList = 108147,
};

intptr_t UiBulletProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
