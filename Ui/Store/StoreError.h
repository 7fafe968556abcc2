// StoreError: the requirement line of the store's account pages (CStoreRequirementLine,
// StoreRequirementLineProc): an icon showing whether a requirement of a form is met, beside a
// static text naming the requirement.
//
// Creation argument: the requirement's text id. Control message 70 with a flag (wparam):
// 1 unmet, 0 met. Child 0 is the icon (an image-list control: cell 3 unmet, cell 1 met), child 1
// the text.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kStoreRequirementSet = 70,
    kStoreRequirementTexture = 157942, // 64 x 64, four cells of 32 x 32
    kStoreRequirementCellUnmet = 3,
    kStoreRequirementCellMet = 1,
};

intptr_t StoreRequirementLineProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
