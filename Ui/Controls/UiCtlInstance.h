// UiCtlInstance: window classes. A window class derives from CUiFrame, whose table of 31
// handlers covers the toolkit messages a window reacts to; the UiCtlInstance<T> procedure
// creates the object on message 9, routes every message through CUiFrame::Dispatch to the
// handler of its code (then always on to the procedures beneath) and destroys the object on
// message 11. A class's public procedure usually answers the traits query (4) and its own
// control messages (70 and up) itself and passes everything else to UiCtlInstanceProc<T>.
//
// Also here: the traits answers shared by many procedures (UseStandardTooltip,
// UseShyTextTooltip, AnswerTraitsFlag20).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrApi.h"

#include <new>

class CUiFrame {
public:
    CUiFrame() = default;
    CUiFrame(const CUiFrame&) = delete;
    CUiFrame& operator=(const CUiFrame&) = delete;

    // The handlers, in the order of the table; each does nothing here.
    virtual void OnPreRender(intptr_t argument);       // 60 (subscribed broadcast)
    virtual void OnUpdate(intptr_t argument);          // 61 (subscribed broadcast)
    virtual void OnDrawElement(intptr_t argument);     // 1
    virtual void OnChar(intptr_t argument);            // 3
    virtual void OnCloseQuery(uint32_t* veto);         // 7: the veto word only
    virtual void OnDraw(intptr_t argument);            // 8
    virtual void OnCreate(intptr_t argument);          // 9 (points at the creation argument)
    virtual void OnReserved0();                        // reached by no message
    virtual void OnDestroy();                          // 11
    virtual void OnEnable(intptr_t argument);          // 12
    virtual void OnNonClientMargins(FrameMargins* margins); // 19: the reply only
    virtual void OnReserved1(intptr_t word);           // reached by no message
    virtual void OnReserved2(intptr_t word);           // reached by no message
    virtual void OnKeyDown(intptr_t argument);         // 30
    virtual void OnKeyState();                         // 63 (subscribed broadcast)
    virtual void OnLanguage(intptr_t argument);        // 64 (subscribed broadcast)
    virtual void OnMouseDown(intptr_t argument);       // 34
    virtual void OnMouseHover(intptr_t argument);      // 35
    virtual void OnMouseMove(intptr_t argument);       // 42
    virtual void OnMouseUp(intptr_t argument);         // 44
    virtual void OnEvent66(intptr_t argument);         // 66 (subscribed broadcast)
    virtual void OnChildNotify(intptr_t argument);     // 46
    virtual void OnNotify(intptr_t argument, intptr_t reply); // 47
    virtual void OnRectChanged(intptr_t argument);     // 48
    virtual void OnRenderBegin(intptr_t argument);     // 67 (subscribed broadcast)
    virtual void OnCacheRect(intptr_t argument);       // 49
    virtual void OnShow(intptr_t argument);            // 50
    virtual void OnLayout(intptr_t argument);          // 51
    virtual void OnSizeQuery(intptr_t argument);       // 52
    virtual void OnTextReady(intptr_t argument);       // 54
    virtual void OnTimer(intptr_t argument);           // 55

    // Calls the handler of the message's code (none for codes outside the table), then always
    // passes the message to the procedures beneath; their answer is returned.
    intptr_t Dispatch(const FrameMsg* msg, intptr_t argument, intptr_t reply);
    void Invalidate();

    FrameId m_frame = 0;

protected:
    ~CUiFrame() = default; // objects are destroyed as their own class by the template
};

// The number of entries in CUiFrame's handler table.
inline constexpr uint32_t kUiFrameHandlerCount = 31;

// The object bound to the message's instance word (asserts the word and the object).
template <class T>
T* UiCtlInstanceGetHandler(const FrameMsg* msg) {
    ED_ASSERT(msg->instance != nullptr && *msg->instance != 0, "UiCtlInstance", 100);
    return reinterpret_cast<T*>(*msg->instance);
}

template <class T>
intptr_t UiCtlInstanceProc(const FrameMsg* msg, intptr_t argument, intptr_t reply) {
    if (msg->code == kFrameMsgAttach) {
        ED_ASSERT(msg->instance != nullptr && *msg->instance == 0, "UiCtlInstance", 110);
        T* object = new (MemAlloc(sizeof(T), 0, "UiCtlInstance", __LINE__)) T();
        *msg->instance = reinterpret_cast<uintptr_t>(object);
        UiCtlInstanceGetHandler<T>(msg)->m_frame = msg->frame;
    }
    intptr_t result = 0;
    if (msg->instance != nullptr && *msg->instance != 0) {
        T* object = reinterpret_cast<T*>(*msg->instance);
        result = object->Dispatch(msg, argument, reply);
    }
    if (msg->code == kFrameMsgDetach) {
        T* object = UiCtlInstanceGetHandler<T>(msg);
        object->~T();
        MemFree(object);
        *msg->instance = 0;
    }
    return result;
}

// Traits answers: the tooltip window procedure as base; the shy text (UiShyTextProc) as base;
// style bit 0x20 (a top-level window).
void UseStandardTooltip(FrameProcTraits* traits);
void UseShyTextTooltip(FrameProcTraits* traits);
void AnswerTraitsFlag20(FrameProcTraits* traits);
