// UiCtlInstance: the window-class base's handler table and dispatch.
#include "Ui/Controls/UiCtlInstance.h"

#include "Ui/Controls/UiCtlTextShy.h"
#include "Ui/Controls/UiCtlTip.h"

// Connects toolkit messages to the virtual handlers of a window object. The empty bodies let a
// window class override only what it reacts to, and Dispatch selects the handler by message code
// before passing the message on. UiCtlInstanceProc binds the object and sets m_frame before
// dispatching the attach message, so OnCreate can already use the frame. On detach it dispatches
// first and frees the object afterwards, so OnDestroy still runs on a whole object.
void CUiFrame::OnPreRender(intptr_t) {}
void CUiFrame::OnUpdate(intptr_t) {}
void CUiFrame::OnDrawElement(intptr_t) {}
void CUiFrame::OnChar(intptr_t) {}
void CUiFrame::OnCloseQuery(uint32_t*) {}
void CUiFrame::OnDraw(intptr_t) {}
void CUiFrame::OnCreate(intptr_t) {}
void CUiFrame::OnReserved0() {}
void CUiFrame::OnDestroy() {}
void CUiFrame::OnEnable(intptr_t) {}
void CUiFrame::OnNonClientMargins(FrameMargins*) {}
void CUiFrame::OnReserved1(intptr_t) {}
void CUiFrame::OnReserved2(intptr_t) {}
void CUiFrame::OnKeyDown(intptr_t) {}
void CUiFrame::OnKeyState() {}
void CUiFrame::OnLanguage(intptr_t) {}
void CUiFrame::OnMouseDown(intptr_t) {}
void CUiFrame::OnMouseHover(intptr_t) {}
void CUiFrame::OnMouseMove(intptr_t) {}
void CUiFrame::OnMouseUp(intptr_t) {}
void CUiFrame::OnEvent66(intptr_t) {}
void CUiFrame::OnChildNotify(intptr_t) {}
void CUiFrame::OnNotify(intptr_t, intptr_t) {}
void CUiFrame::OnRectChanged(intptr_t) {}
void CUiFrame::OnRenderBegin(intptr_t) {}
void CUiFrame::OnCacheRect(intptr_t) {}
void CUiFrame::OnShow(intptr_t) {}
void CUiFrame::OnLayout(intptr_t) {}
void CUiFrame::OnSizeQuery(intptr_t) {}
void CUiFrame::OnTextReady(intptr_t) {}
void CUiFrame::OnTimer(intptr_t) {}

// OnCloseQuery and OnNonClientMargins receive only the reply pointer, OnNotify receives both
// words, and the other handlers with a parameter receive a. Handlers return nothing and run before
// the procedures beneath, so they cannot stop a message, and a reply they write may still be
// changed further down. A code without a case, such as 70, goes straight down.
intptr_t CUiFrame::Dispatch(const FrameMsg* msg, intptr_t a, intptr_t r) {
    switch (msg->code) {
    case 60: OnPreRender(a); break;
    case 61: OnUpdate(a); break;
    case 1: OnDrawElement(a); break;
    case 3: OnChar(a); break;
    case 7: OnCloseQuery(reinterpret_cast<uint32_t*>(r)); break;
    case 8: OnDraw(a); break;
    case 9: OnCreate(a); break;
    case 11: OnDestroy(); break;
    case 12: OnEnable(a); break;
    case 19: OnNonClientMargins(reinterpret_cast<FrameMargins*>(r)); break;
    case 30: OnKeyDown(a); break;
    case 63: OnKeyState(); break;
    case 64: OnLanguage(a); break;
    case 34: OnMouseDown(a); break;
    case 35: OnMouseHover(a); break;
    case 42: OnMouseMove(a); break;
    case 44: OnMouseUp(a); break;
    case 66: OnEvent66(a); break;
    case 46: OnChildNotify(a); break;
    case 47: OnNotify(a, r); break;
    case 48: OnRectChanged(a); break;
    case 67: OnRenderBegin(a); break;
    case 49: OnCacheRect(a); break;
    case 50: OnShow(a); break;
    case 51: OnLayout(a); break;
    case 52: OnSizeQuery(a); break;
    case 54: OnTextReady(a); break;
    case 55: OnTimer(a); break;
    default: break;
    }
    // The handler may have destroyed the frame (and this object with it): only the message is
    // used from here on.
    return FrameDefaultProc(msg, a, r);
}

void CUiFrame::Invalidate() { FrameInvalidate(m_frame); }

void UseStandardTooltip(FrameProcTraits* traits) { *traits->baseProc = &UiCtlTipProc; }

void UseShyTextTooltip(FrameProcTraits* traits) { *traits->baseProc = &UiShyTextProc; }

// The bit is added with OR so that style bits already in the answer survive, unlike the two
// functions above, which replace the base procedure.
void AnswerTraitsFlag20(FrameProcTraits* traits) { *traits->style |= 0x20; }
