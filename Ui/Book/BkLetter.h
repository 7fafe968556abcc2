// BkLetter: the presentation of books of kind 3: one parchment sheet with the text of page 1
// (whatever the page mask) and a close button.
// Threads: the frame system's thread, no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kBkLetterChildClose = 0,
    kBkLetterChildPage = 1,
    kBkLetterPageChildView = 1,
};

intptr_t BookLetterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t BookLetterPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
