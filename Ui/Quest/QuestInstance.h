// QuestInstance: the object bound to a frame's instance word for the procedures of this folder
// that answer their own control messages and notifications before the window-class template:
// null for a class message (no frame) and before creation or after destruction.
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

template <class T>
T* QuestInstanceOf(const FrameMsg* msg) {
    return msg->frame && msg->instance && *msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}
