// UiFrameQueue: pop-up frames that must not pile up (notices, dialogue boxes) wait in queue
// containers; at most one queued frame is shown across the client. Each container has a
// priority; when the shown frame is done, the waiting frame of the highest-priority containers
// that was queued first is shown. A child's queue position is its user value (FrameSetUserData):
// -1 = not queued, else its sequence number. Containers lay their children out as placement
// containers (UiPlacementContainerProc beneath).
//
//   UiFrameQueueProc   creation argument: a pointer to the u32 priority. Style 0x1000: the
//       container destroys itself with its last child. Messages 73 destroy all children,
//       74 close a child (id), 75 create and queue a child (UiFrameQueueChildRecord, reply
//       FrameId* optional), 77 the child with that id (reply FrameId*). Child notifications:
//       3 destroying, 6 done (hide), 7 done (stay visible), 8 hide only, 9 queue again,
//       10 is it shown / 11 is another child queued behind it (lparam: uint32_t* reply).
//   A queued child receives 70 when shown, 72 when another frame was queued in its container
//   while it is shown, 71 (close query, lparam uint32_t* preset 1) from 74.
//   Broadcast kUiMsgQueuedFrameShown with 1 (shown) or 0 (hidden).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kUiFrameQueueStyleSelfDestroy = 0x1000;
inline constexpr intptr_t kUiFrameQueueNotQueued = -1;

struct UiFrameQueueChildRecord {
    uint32_t style;
    uint32_t childId;
    FrameProc proc;
    intptr_t argument;
};

intptr_t UiFrameQueueProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
