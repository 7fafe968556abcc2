// DlgTimeout: see DlgTimeout.h.
#include "Ui/Dialogs/DlgTimeout.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Controls/DlgMsg.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"

#include <cmath>

namespace {

// Drives the countdown with the frame timer alone: the timer's id is the number of seconds left,
// so the instance holds nothing but its copy of the question. DlgTimeoutStart sets a first timer
// without delay, and each step rewrites the message and sets the next timer, until 0 is reached
// and the dialog notifies and destroys itself.
constexpr TextId kTextCountdown = 1416;

struct Instance {
    wchar_t* question;
};

// One step: the timer's id is the number of seconds shown before it, its elapsed time the
// seconds gone since.
void Step(FrameId frame, const Instance* inst, const FrameTimerRecord& timer) {
    const uint32_t shown = timer.id;
    // Rounds to the nearest second, so a late timer skips numbers instead of stretching the
    // countdown: id 10 after 1.02 s gives 9, after 2.6 s gives 7. The first step, with about 0 s
    // gone, shows the full count.
    float rounded = std::floor(timer.accumulated + 0.5f);
    // Written as a negated test so that a NaN also becomes 0.
    if (!(rounded >= 0.0f)) rounded = 0.0f;
    // Capped before the conversion, so the subtraction below cannot wrap under 0.
    const uint32_t gone = rounded >= float(shown) ? shown : uint32_t(rounded);
    const uint32_t left = shown - gone;
    const wchar_t* question = inst && inst->question ? inst->question : L"";
    FrameSend(frame, 72,
              reinterpret_cast<intptr_t>(TextEncodeParams(kTextCountdown, kTextParamCoded1, question, kTextParamNum1,
                                                          left, 0u)),
              0);
    if (left == 0) {
        FrameNotify(frame, 9, 0, 0);
        // The receiver of the notification may already have destroyed the dialog, so the frame is
        // tested again before it is destroyed here.
        if (FrameIsValid(frame) && !FrameIsDestroying(frame)) FrameDestroy(frame);
        return;
    }
    FrameSetTimer(frame, left, 1.0f);
}

} // namespace

intptr_t DlgTimeoutProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        if (traits->style) *traits->style |= kDlgMsgStyleButtonS4 | kDlgMsgStyleButtonS3;
        *traits->baseProc = &UiDlgMsgSkinProc;
        return 0;
    }
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        auto* inst = static_cast<Instance*>(MemAlloc(sizeof(Instance), MemAllocZero, "DlgTimeout", __LINE__));
        inst->question = nullptr;
        // Two levels of indirection: the message's first word is the creation argument, which in
        // turn points to the word holding the question. Either one may be null, and the question
        // is then shown as empty.
        const auto* holder =
            wparam ? reinterpret_cast<const wchar_t* const*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
        if (holder && *holder) inst->question = StrDupW(*holder);
        *msg->instance = reinterpret_cast<uintptr_t>(inst);
        break;
    }
    case kFrameMsgDetach:
        if (auto* inst = reinterpret_cast<Instance*>(*msg->instance)) {
            if (inst->question) MemFree(inst->question);
            MemFree(inst);
            *msg->instance = 0;
        }
        break;
    case kFrameMsgTimer: {
        const auto* timer = reinterpret_cast<const FrameTimerRecord*>(wparam);
        if (timer) Step(msg->frame, reinterpret_cast<const Instance*>(*msg->instance), *timer);
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void DlgTimeoutStart(FrameId dialog, uint32_t seconds) {
    ED_ASSERT(seconds > 0, "DlgTimeout", 100);
    // A count of 0 is raised to 1, because the id is the count and 0 would end the dialog on its
    // first step.
    FrameSetTimer(dialog, seconds ? seconds : 1, 0.0f);
}
