/*
 * Shows a button while the controlled agent carries a bundle and asks for the bundle to be dropped
 * when the button reports back. The carried item is read once at creation and then follows the
 * taken and put-down notices. The button is never destroyed or hidden in between, only disabled
 * and faded out.
 */
#include "Ui/Skill/GmBundle.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Ed/EdError.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Skill/GmCtlTest.h"

#include <algorithm>

namespace {

constexpr const char* kSource = "GmBundle";
constexpr uint32_t kNoteTaken = 0x10000031;
constexpr uint32_t kNotePutDown = 0x10000032;
constexpr uint32_t kMsgRead = kUiPrivateMsgBase + 0x2146;
constexpr TextId kTextLabel = 762;

struct GmBundle {
    FrameId frame;
    uint32_t carried;
};

GmBundle* Of(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<GmBundle*>(*msg->instance) : nullptr; }

void SetCarried(GmBundle& b, uint32_t item) {
    const FrameId button = FrameGetChild(b.frame, 0);
    // Only a change between nothing and something touches the button: 0 to 5 fades it in, 5 to 0
    // fades it out, and 5 to 7 just stores the new item. The old value must therefore be compared
    // before it is overwritten.
    if (button && !b.carried && item) {
        FrameEnable(button, 1);
        FrameFadeAlpha(button, 0, 0.0f, 1.0f, kGmBundleFade);
    } else if (button && b.carried && !item) {
        FrameEnable(button, 0);
        FrameFadeAlpha(button, 0, 1.0f, 0.0f, kGmBundleFade);
    }
    b.carried = item;
}

// The zero test keeps a notice without an agent from matching when no agent is controlled.
bool Own(const uint32_t* w) { return w && w[0] && w[0] == CharCliGetControlledAgent(); }

} // namespace

uint32_t GmBundleCarried(FrameId frame) {
    uint32_t out = 0;
    // The message carries the address of a local, so it is sent only to frames run by this
    // procedure; others read as 0.
    if (frame && FrameHasProc(frame, &GmBundleProc)) FrameSend(frame, kMsgRead, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

intptr_t GmBundleProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        ED_ASSERT(*msg->instance == 0, kSource, 100);
        auto* b = new GmBundle{msg->frame, 0};
        *msg->instance = reinterpret_cast<uintptr_t>(b);
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        const FrameId button = FrameCreate(msg->frame, 0x20380, 0, &UiCtlBtnProc,
                                           reinterpret_cast<intptr_t>(TextEncode(kTextLabel)), nullptr);
        // Disabled and transparent matches carried being 0, so the SetCarried below fades in from
        // the right state.
        FrameEnable(button, 0);
        FrameSetAlpha(button, 0.0f);
        const uint32_t agent = CharCliGetControlledAgent();
        SetCarried(*b, agent ? CharCliGetCarriedBundle(agent) : 0);
        FrameSubscribe(msg->frame, kNoteTaken);
        FrameSubscribe(msg->frame, kNotePutDown);
        return 0;
    }
    GmBundle* b = Of(msg);
    if (msg->code == kFrameMsgDetach) {
        delete b;
        *msg->instance = 0;
        return 0;
    }
    if (!b) return FrameDefaultProc(msg, wparam, lparam);
    const auto* w = reinterpret_cast<const uint32_t*>(wparam);
    switch (msg->code) {
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // This only sends the request; the button stays until the put-down notice arrives.
        if (n && n->childId == 0 && n->code == 6) CharCliDropBundle();
        return 0;
    }
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (!q || !q->answer) return 0;
        const FrameId button = FrameGetChild(msg->frame, 0);
        // With 200 offered and a button wanting 80 x 20 the answer is 200 x 20; with 50 offered it
        // is 80 x 20.
        const FrameSize want = button ? FrameCalcSize(button, FrameSize{0, 0}) : FrameSize{0, 0};
        *q->answer = FrameSize{std::max(q->availableWidth, want.w), want.h};
        return 1;
    }
    case kNoteTaken:
        if (Own(w)) SetCarried(*b, w[1]);
        return 0;
    case kNotePutDown:
        if (Own(w)) SetCarried(*b, 0);
        return 0;
    case kMsgRead:
        if (wparam) *reinterpret_cast<uint32_t*>(wparam) = b->carried;
        return 1;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
