// GuildUtil: what the guild window's procedures share: the object bound to a frame's instance
// word for procedures that answer notifications before the window-class template (null for a
// class message, before creation and after destruction).
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

template <class T>
T* GuildInstanceOf(const FrameMsg* msg) {
    return msg->frame && msg->instance && *msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}

// Control message 70 with the value to child 3 of the frame (rows whose child 3 is their
// selection highlight pass the pointer's hover to it).
inline intptr_t UiChildThreeSend70(FrameId frame, intptr_t value) { return FrameSend(FrameGetChild(frame, 3), 70, value, 0); }
