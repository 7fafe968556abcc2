// CtlInstance: the binding of a class with an embedded layout to its frame, for small composite
// controls and option dialogs. The class derives from CCtlInstance (frame id, embedded
// Ui::CLayout, the one virtual operation BuildLayout) and its public procedure is a thin
// function that calls CtlInstanceProc<T>. The template creates the object on message 9 (then
// builds its layout), destroys it on message 11, applies the layout on message 51 and answers
// the size query 52 from it after the procedures beneath. Every other behaviour is bound per
// message code by the class itself: the template calls a member when the class has it.
//
//   static void Traits(FrameProcTraits*)        message 4 (no instance)
//   static void FirstUse(), LastUse()           messages 5 and 6 (no instance)
//   void OnCreate(intptr_t argument)            message 9 (argument points at the creation argument)
//   void OnDestroy()                            message 11
//   void OnMessage(uint32_t code, intptr_t a)   1, 3, 7, 8, 12, 19, 30, 34 to 40, 42, 44, 46 to 50,
//                                               54, 55, 60, 61, 63 to 67
//   void OnLayout(const FrameLayoutRecord*)     51 (default: LayoutApplyRect)
//   void OnSizeQuery(FrameSizeQuery*)           52 (default: LayoutAnswerSizeQuery)
//   intptr_t OnControl(const FrameMsg*, intptr_t, intptr_t)   every other code (70 and up)
//
// Also here: FrameInstanceGet, FrameInstanceNew, FrameInstanceFree and FrameInstanceDelete, the
// helpers of procedures that keep a plain object in their instance word.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlLayout.h"

#include <new>

class CCtlInstance {
public:
    virtual ~CCtlInstance() = default;
    // Fills the embedded layout with the class's layout tree; the default adds nothing.
    virtual void BuildLayout(Ui::CLayout& layout) { (void)layout; }

    FrameId m_frame = 0;
    Ui::CLayout m_layout;
};

// The standard message-51 handler: applies the embedded layout to the message's rectangle.
void LayoutApplyRect(CCtlInstance* object, intptr_t argument);
// The standard message-52 handler: writes the measured size into the query's answer when its
// width or height is not 0 (a layout that measures 0 by 0 leaves the answer as it was).
void LayoutAnswerSizeQuery(CCtlInstance* object, intptr_t argument);
// Message-52 answers shared by plain procedures: the size child 0 needs for the offered room
// (the answer stays as it was without a child 0); a fixed 23 x 23.
void AnswerSizeOfChild0(const FrameMsg* msg, intptr_t argument);
// The message-51 answer of the same procedures: child 0 fills the client area.
void FramePlaceChildZero(const FrameMsg* msg, intptr_t argument);
void AnswerSize23(intptr_t argument);

// Frees the plain object in the instance word (no destructor) and clears the word.
void FrameInstanceFree(const FrameMsg* msg);
// The plain object in the instance word, or null while the word is empty (before message 9,
// after message 11).
template <class T>
T* FrameInstanceGet(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}
// Message 9: makes the object (zeroed memory, then constructed) and binds it to the word.
template <class T>
T* FrameInstanceNew(const FrameMsg* msg, const char* source, int line) {
    T* object = new (MemAlloc(sizeof(T), MemAllocZero, source, line)) T();
    *msg->instance = reinterpret_cast<uintptr_t>(object);
    return object;
}
// Runs the object's destructor, frees it and clears the word; an empty word is only cleared.
template <class T>
void FrameInstanceDelete(const FrameMsg* msg) {
    ED_ASSERT(msg->instance != nullptr, "CtlInstance", 50);
    if (!msg->instance) return;
    if (T* object = reinterpret_cast<T*>(*msg->instance)) {
        object->~T();
        MemFree(object);
    }
    *msg->instance = 0;
}

namespace CtlInstanceDetail {
constexpr char kSource[] = "CtlInstance";
inline bool Forwarded(uint32_t code) {
    switch (code) {
    case 1: case 3: case 7: case 8: case 12: case 19: case 30: case 34: case 35: case 36: case 37: case 38:
    case 39: case 40: case 42: case 44: case 46: case 47: case 48: case 49: case 50: case 54: case 55:
    case 60: case 61: case 63: case 64: case 65: case 66: case 67:
        return true;
    default: return false;
    }
}
} // namespace CtlInstanceDetail

// The object bound to the message's instance word (asserts the word and the object).
template <class T>
T* CtlInstanceGetInstance(const FrameMsg* msg) {
    ED_ASSERT(msg->instance != nullptr && *msg->instance != 0, CtlInstanceDetail::kSource, 100);
    return reinterpret_cast<T*>(*msg->instance);
}

template <class T>
intptr_t CtlInstanceProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    using namespace CtlInstanceDetail;
    const uint32_t code = msg->code;
    switch (code) {
    case kFrameMsgTraits:
        if constexpr (requires(FrameProcTraits* t) { T::Traits(t); }) T::Traits(reinterpret_cast<FrameProcTraits*>(wparam));
        return 0;
    case kFrameMsgFirstUse:
        if constexpr (requires { T::FirstUse(); }) T::FirstUse();
        return 0;
    case kFrameMsgLastFrame:
        if constexpr (requires { T::LastUse(); }) T::LastUse();
        return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(msg->instance != nullptr && *msg->instance == 0, kSource, 110);
        T* object = new (MemAlloc(sizeof(T), 0, kSource, 111)) T();
        *msg->instance = reinterpret_cast<uintptr_t>(object);
        ED_ASSERT(CtlInstanceGetInstance<T>(msg) == object, kSource, 112);
        object->m_frame = msg->frame;
        object->m_layout.SetFrame(msg->frame);
        if constexpr (requires(T& t, intptr_t a) { t.OnCreate(a); }) object->OnCreate(wparam);
        if (FrameIsValid(msg->frame) && *msg->instance == reinterpret_cast<uintptr_t>(object))
            object->BuildLayout(object->m_layout);
        return 0;
    }
    case kFrameMsgDetach: {
        T* object = CtlInstanceGetInstance<T>(msg);
        if constexpr (requires(T& t) { t.OnDestroy(); }) object->OnDestroy();
        object->~T();
        MemFree(object);
        *msg->instance = 0;
        return 0;
    }
    case kFrameMsgLayout: {
        T* object = CtlInstanceGetInstance<T>(msg);
        if constexpr (requires(T& t, const FrameLayoutRecord* r) { t.OnLayout(r); })
            object->OnLayout(reinterpret_cast<const FrameLayoutRecord*>(wparam));
        else LayoutApplyRect(object, wparam);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgSizeQuery: {
        const FrameId frame = msg->frame;
        intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        if (!FrameIsValid(frame) || !msg->instance || *msg->instance == 0) return result;
        T* object = CtlInstanceGetInstance<T>(msg);
        if constexpr (requires(T& t, FrameSizeQuery* q) { t.OnSizeQuery(q); })
            object->OnSizeQuery(reinterpret_cast<FrameSizeQuery*>(wparam));
        else LayoutAnswerSizeQuery(object, wparam);
        return result;
    }
    default: break;
    }
    if (Forwarded(code)) {
        T* object = CtlInstanceGetInstance<T>(msg);
        if constexpr (requires(T& t, uint32_t c, intptr_t a) { t.OnMessage(c, a); }) object->OnMessage(code, wparam);
        (void)object;
        if (!FrameIsValid(msg->frame)) return 0;
        return FrameDefaultProc(msg, wparam, lparam);
    }
    if (msg->instance != nullptr) {
        ED_ASSERT(*msg->instance != 0, kSource, 120);
        T* object = CtlInstanceGetInstance<T>(msg);
        if constexpr (requires(T& t, const FrameMsg* m, intptr_t a, intptr_t b) { t.OnControl(m, a, b); })
            return object->OnControl(msg, wparam, lparam);
        (void)object;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
