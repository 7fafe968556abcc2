// Input harness of the frame toolkit tests: a frame tree on a 1024 x 768 virtual screen of
// whole pixels, driven by synthetic mouse, key and character events dispatched through the
// frame system's own event handlers, with every message that a recording frame receives read
// back in order (code, frame, and a copy of the typed record it carried).
//
//   FrInputFixture: the fixture (an event context, the root frame, the input handlers).
//   FrRecCreate():  a frame with the recording procedure; FrRecOf(id) sets how it answers
//                   (hit code, drop acceptance, notification claims, destroy-on-message).
//   MoveTo / Press / Release / Wheel / Key / KeyUp / Char / Relative / Leave: the input.
//   Msgs(frame), Codes(frame), Count(frame, code): what arrived.
#pragma once

#include "FrTestSupport.h"

#include "Evt/EvtInternal.h"
#include "Evt/EvtHost.h"
#include "Engine/Frames/FrInternal.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

// One message a recording frame received.
struct FrRecMsg {
    FrameId frame;
    uint32_t code;
    intptr_t wparam; // raw (for plain words such as 35, 39, 31)
    FrameMouseMsg mouse{};       // 34, 42, 43, 44, 45
    FrameDragMsg drag{};         // 36, 37, 38, 40
    int32_t dropResult = 0;      // 38 and 40: the drop-result word when the message arrived
    FrameKeyMsg key{};           // 3, 30, 32
    FrameNonclientMsg nonclient{}; // 41
    FrameNotifyRecord notify{};  // 46, 47
};

// How a recording frame answers.
struct FrRecBehaviour {
    uint32_t hit = 1;            // the answer to the frame hit test (21) when the point is inside
    int32_t acceptDrop = 0;      // written through the result pointer of 40
    uint32_t claimNotify = 0;    // 47 claims (non-zero result) every notification
    uint32_t destroyOn = 0;      // the frame destroys itself on this message code
    uint32_t vetoClose = 0;      // 7 vetoes a close request
    std::function<void(const FrRecMsg&)> onMessage; // runs after the message is recorded
};

inline std::vector<FrRecMsg>& FrRecLog() {
    static std::vector<FrRecMsg> log;
    return log;
}
inline std::map<FrameId, FrRecBehaviour>& FrRecTable() {
    static std::map<FrameId, FrRecBehaviour> table;
    return table;
}
inline FrRecBehaviour& FrRecOf(FrameId frame) { return FrRecTable()[frame]; }

// Messages a frame gets in plenty that the tests rarely look at.
inline bool FrRecSkipped(uint32_t code) {
    return code == kFrameMsgTraits || code == kFrameMsgFirstUse || code == kFrameMsgLastFrame ||
           code == kFrameMsgAttach || code == kFrameMsgDetach || code == kFrameMsgClientHit ||
           code == kFrameMsgFrameHit || code == kFrameMsgRectChanged || code == kFrameMsgLayout ||
           code == kFrameMsgSizeQuery || code == kFrameMsgNonclientMargins || code == kFrameMsgDrawContent;
}

inline intptr_t FrRecProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgFrameHit) {
        auto* hit = reinterpret_cast<FrameHitRecord*>(wp);
        if (*hit->result == 1) *hit->result = FrRecOf(msg->frame).hit;
        return 0;
    }
    if (msg->frame == 0 || FrRecSkipped(msg->code)) return FrameDefaultProc(msg, wp, lp);
    FrRecMsg m{msg->frame, msg->code, wp};
    switch (msg->code) {
    case kFrameMsgMouseDown:
    case kFrameMsgMouseMove:
    case kFrameMsgMouseRelative:
    case kFrameMsgMouseUp:
    case kFrameMsgWheel: m.mouse = *reinterpret_cast<const FrameMouseMsg*>(wp); break;
    case kFrameMsgDragEnd:
    case kFrameMsgDragMove: m.drag = *reinterpret_cast<const FrameDragMsg*>(wp); break;
    case kFrameMsgDrop:
    case kFrameMsgDragOver:
        m.drag = *reinterpret_cast<const FrameDragMsg*>(wp);
        m.dropResult = *reinterpret_cast<int32_t*>(m.drag.result);
        if (msg->code == kFrameMsgDragOver) *reinterpret_cast<int32_t*>(m.drag.result) = FrRecOf(msg->frame).acceptDrop;
        break;
    case kFrameMsgChar:
    case kFrameMsgKeyDown:
    case kFrameMsgKeyUp: m.key = *reinterpret_cast<const FrameKeyMsg*>(wp); break;
    case kFrameMsgNonclient: m.nonclient = *reinterpret_cast<const FrameNonclientMsg*>(wp); break;
    case kFrameMsgChildNotify:
    case kFrameMsgSelfNotify: m.notify = *reinterpret_cast<const FrameNotifyRecord*>(wp); break;
    default: break;
    }
    FrRecLog().push_back(m);
    FrRecBehaviour& b = FrRecOf(msg->frame);
    if (b.onMessage) b.onMessage(m);
    if (msg->code == kFrameMsgSelfNotify && b.claimNotify) *reinterpret_cast<uint32_t*>(lp) = 1;
    if (msg->code == kFrameMsgCloseQuery && b.vetoClose) *reinterpret_cast<uint32_t*>(lp) = 1;
    if (b.destroyOn == msg->code && FrameIsValid(msg->frame)) {
        FrameDestroy(msg->frame);
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

class FrInputFixture : public ::testing::Test {
protected:
    void SetUp() override {
        FrRecLog().clear();
        FrRecTable().clear();
        EvtContextParams p{0, nullptr, 0, nullptr, nullptr, nullptr};
        m_context = EvtContextCreate(kEvtFlagInteractive, p);
        EvtHostPropSetCurrent(m_context->prop);
        EvtDrainQueue(m_context, 0);
        FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
        root = FrStartup();
        FrInputHandlersRegister();
        FrameSetMouseFlags(root, 0, 0xFFFFFFFFu); // the screen itself takes no mouse here
    }
    void TearDown() override {
        FrInputStop();
        FrShutdown();
        EvtHostPropSetCurrent(m_context->prop);
        EvtContextDestroy(m_context);
        EvtHostPropSetCurrent(nullptr);
        FrRecLog().clear();
        FrRecTable().clear();
    }

    // A recording frame at (x, y) with size (w, h) in its parent's client area.
    FrameId FrRecCreate(FrameId parent, float x, float y, float w, float h, uint32_t style = 0) {
        FrameId f = FrameCreate(parent, style, 0, FrRecProc, 0, nullptr);
        FrameSetRect(f, FramePoint{x, y}, FrameSize{w, h});
        FrameLayoutPass();
        return f;
    }

    // --- Input -------------------------------------------------------------------------
    void Dispatch(uint32_t type, const void* payload, uint32_t size) {
        EvtDispatch(m_context, type, size, payload, 0, 1);
    }
    void Mouse(uint32_t type, uint32_t button, uint32_t flags) {
        FrameSize s = FrameGetScreenSize();
        EvtMousePayload e{button, flags, m_locked ? INFINITY : x / s.w, m_locked ? INFINITY : y / s.h, held, modifiers};
        Dispatch(type, &e, sizeof e);
    }
    // The pointer at (px, py) in root UI units.
    void MoveTo(float px, float py) {
        FrameLayoutPass();
        x = px;
        y = py;
        Mouse(kEvtMouseMove, 5, 0);
    }
    void Press(uint32_t button, uint32_t doubleClick = 0) {
        FrameLayoutPass();
        held |= 1u << button;
        Mouse(kEvtButtonDown, button, doubleClick);
    }
    void Release(uint32_t button) {
        FrameLayoutPass();
        held &= ~(1u << button);
        Mouse(kEvtButtonUp, button, 0);
    }
    void Click(uint32_t button) {
        Press(button);
        Release(button);
    }
    void Wheel(int32_t amount) { Mouse(kEvtWheel, static_cast<uint32_t>(amount), 0); }
    void Leave() { Dispatch(kEvtMouseLeave, nullptr, 0); }
    // A relative move (cursor locked) by fractions of the window.
    void Relative(float dx, float dy) {
        EvtMousePayload e{5, 0, dx, dy, held, modifiers};
        Dispatch(kEvtMouseRelative, &e, sizeof e);
    }
    void Lock(bool on) { m_locked = on; }
    void Key(uint32_t code, uint32_t repeat = 0) {
        EvtKeyPayload k{code, repeat, modifiers};
        Dispatch(kEvtKeyDown, &k, sizeof k);
    }
    void KeyUp(uint32_t code) {
        EvtKeyPayload k{code, 0, modifiers};
        Dispatch(kEvtKeyUp, &k, sizeof k);
    }
    void Char(uint32_t ch, uint32_t repeat = 0) {
        EvtKeyPayload k{ch, repeat, modifiers};
        Dispatch(kEvtChar, &k, sizeof k);
    }
    // Key down, character, key up: one typed key.
    void Type(uint32_t code, uint32_t ch) {
        Key(code);
        Char(ch);
        KeyUp(code);
    }

    // --- What arrived --------------------------------------------------------------------
    static std::vector<FrRecMsg> Msgs(FrameId frame, uint32_t code = 0) {
        std::vector<FrRecMsg> out;
        for (const FrRecMsg& m : FrRecLog())
            if (m.frame == frame && (code == 0 || m.code == code)) out.push_back(m);
        return out;
    }
    static std::vector<uint32_t> Codes(FrameId frame) {
        std::vector<uint32_t> out;
        for (const FrRecMsg& m : FrRecLog())
            if (m.frame == frame) out.push_back(m.code);
        return out;
    }
    static size_t Count(FrameId frame, uint32_t code) { return Msgs(frame, code).size(); }
    static void Clear() { FrRecLog().clear(); }

    FrameId root = 0;
    float x = 0.0f, y = 0.0f;
    uint32_t held = 0;
    uint32_t modifiers = 0;

protected: // fixtures built on this one start the frame system in the context themselves
    EvtContext* m_context = nullptr;
    bool m_locked = false;
};
