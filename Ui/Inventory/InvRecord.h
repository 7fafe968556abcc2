// InvRecord: the record kept in the instance word by the inventory's hand-written window
// procedures (a plain struct with a `frame` member): made on message 9, destroyed on 11; the
// class messages 5 and 6 are answered with 0.
// Threads: the frame system's thread.
#pragma once

#include "Base/rtl/Mem.h"
#include "Engine/Frames/FrApi.h"

#include <new>

template <class T>
T* InvRecordOf(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}

// True when the message was one of the record's own (the procedure returns 0 then).
template <class T>
bool InvRecordMessage(const FrameMsg* msg, const char* source) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return true;
    case kFrameMsgAttach: {
        T* s = new (MemAlloc(sizeof(T), 0, source, __LINE__)) T();
        s->frame = msg->frame;
        *msg->instance = reinterpret_cast<uintptr_t>(s);
        return true;
    }
    case kFrameMsgDetach:
        if (T* s = InvRecordOf<T>(msg)) {
            s->~T();
            MemFree(s);
        }
        *msg->instance = 0;
        return true;
    default: return false;
    }
}
