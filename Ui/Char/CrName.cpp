// CrName: see CrName.h.
#include "Ui/Char/CrName.h"

#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Char/CrContext.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiNameCreator.h"

#include <algorithm>
#include <new>

namespace {

// Builds the name page: a text label plus a creator child that takes the focus and does the actual
// name editing. A small per-frame record in the instance word ties the frame to the creation
// context, from attach until detach frees it. Code 6 from the creator plays a sound, asks the
// creator for its verdict and passes that to the context. Requests for the name are forwarded to
// the creator, so the page itself stores no copy of it. Layout and size queries reach the children
// through their ids.
const char kSource[] = "CrName";
constexpr TextId kTextLabel = 359;
constexpr uint32_t kLabelColour = 0xFFFFEAB8u;

struct NamePage {
    CCreateContext* context;
    FrameId frame;
};

// Null while the instance word is absent or zero, which is the case before attach has stored the
// record and after detach has cleared the word.
NamePage* PageOf(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? reinterpret_cast<NamePage*>(*msg->instance) : nullptr;
}

void Create(const FrameMsg* msg, intptr_t wparam) {
    const FrameId frame = msg->frame;
    auto* page = new (MemAlloc(sizeof(NamePage), 0, kSource, __LINE__)) NamePage{};
    page->frame = frame;
    // The creation argument arrives indirectly: wparam points at a word that holds the context
    // pointer. Without it the page still works, but no verdict is reported.
    page->context = wparam ? reinterpret_cast<CCreateContext*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    if (msg->instance) *msg->instance = reinterpret_cast<uintptr_t>(page);
    // Pushing may move the procedure entries: the instance word is written before.
    FramePushProc(frame, &CtlDefControlProc, 0);
    if (const FrameId label = FrameCreate(frame, 0x300, kCrNameChildLabel, &CtlTextProc,
                                          reinterpret_cast<intptr_t>(TextEncode(kTextLabel)), nullptr)) {
        FrameSetTextStyle(label, 7);
        const Color32 colour = kLabelColour;
        FrameSend(label, 74, reinterpret_cast<intptr_t>(&colour), 0);
    }
    if (const FrameId creator =
            FrameCreate(frame, 0x300, kCrNameChildCreator, &UiNameCreatorProc, intptr_t(kUiNameKindCharacter), nullptr))
        FrameSetFocus(creator);
}

void NameChanged(const NamePage& page) {
    UiSoundPlay(UiFileName(kCrNameSound), false);
    // Starts at 0 and is filled in through the pointer sent with message 72, so a missing creator
    // reports the name as not accepted.
    uint32_t accepted = 0;
    if (const FrameId creator = FrameGetChild(page.frame, kCrNameChildCreator))
        FrameSend(creator, 72, 0, reinterpret_cast<intptr_t>(&accepted));
    if (page.context) page.context->SetNameAccepted(accepted);
}

void Layout(FrameId frame, const FrameLayoutRecord* r) {
    FrameRect rect{0, 0, r->clientWidth, r->clientHeight};
    if (const FrameId label = FrameGetChild(frame, kCrNameChildLabel)) FramePlace(label, 276, &rect, nullptr);
    // Both children are placed in the same client rectangle; only the creator's copy loses 4 units
    // at y2, the gap that Size adds to the height.
    rect.y2 -= 4.0f;
    if (const FrameId creator = FrameGetChild(frame, kCrNameChildCreator)) FramePlace(creator, 304, &rect, nullptr);
}

void Size(FrameId frame, const FrameSizeQuery* q) {
    FrameSize a{0, 0}, b{0, 0};
    if (const FrameId label = FrameGetChild(frame, kCrNameChildLabel)) a = FrameCalcSize(label, FrameSize{0, 0});
    if (const FrameId creator = FrameGetChild(frame, kCrNameChildCreator)) b = FrameCalcSize(creator, FrameSize{0, 0});
    q->answer->w = std::max(a.w, b.w);
    // The children are stacked, so widths take the maximum and heights add up: a 100 x 20 label
    // over a 150 x 30 creator asks for 150 x 54. A missing child counts as 0 x 0.
    q->answer->h = a.h + b.h + 4.0f;
}

} // namespace

intptr_t CrNameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        if (traits) {
            *traits->baseProc = &UiPanelProc;
            *traits->baseFlags = 0;
        }
        return 0;
    }
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(msg, wparam); break;
    case kFrameMsgDetach:
        if (NamePage* page = PageOf(msg)) {
            page->~NamePage();
            MemFree(page);
            *msg->instance = 0;
        }
        break;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        const NamePage* page = PageOf(msg);
        if (n && page && n->childId == kCrNameChildCreator && n->code == 6) NameChanged(*page);
        break;
    }
    case kCrNameGetName:
        if (const FrameId creator = FrameGetChild(msg->frame, kCrNameChildCreator))
            FrameSend(creator, 70, wparam, lparam);
        break;
    case kFrameMsgLayout:
        if (wparam) Layout(msg->frame, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        break;
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (q && q->answer) Size(msg->frame, q);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
