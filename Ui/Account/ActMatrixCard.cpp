// ActMatrixCard: see ActMatrixCard.h.
#include "Ui/Account/ActMatrixCard.h"

#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlDef.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"

namespace {

constexpr float kButton = 32.0f;
ActMatrixDraw s_draw = nullptr;

uint32_t Draw(uint32_t bound) { return s_draw ? s_draw(bound) % bound : RandomRange(0, bound); }

void Create(FrameId keypad) {
    for (uint32_t d = 0; d < kMatrixKeypadDigits; ++d) {
        const wchar_t digit[2] = {wchar_t(L'0' + d), 0};
        FrameCreate(keypad, 0x20000, d, &UiCtlBtnProc,
                    reinterpret_cast<intptr_t>(TextEncodeParams(8, kTextParamStr1, digit, 0u)), nullptr);
    }
    FrameCreate(keypad, 0x20000, kMatrixKeypadChildClear, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(61655)),
                nullptr);
}

void Layout(FrameId keypad, const FrameLayoutRecord& l) {
    const float g = FrameGetFontHeight(keypad) / 2;
    const float s = g + kButton;
    uint32_t position[kMatrixKeypadDigits];
    ActMatrixKeypadShuffle(position, &Draw);
    for (uint32_t d = 0; d < kMatrixKeypadDigits; ++d)
        if (const FrameId b = FrameGetChild(keypad, d))
            FrameSetRect(b, ActMatrixKeypadSlot(position[d], s, l.clientHeight), FrameSize{kButton, kButton});
    if (const FrameId clear = FrameGetChild(keypad, kMatrixKeypadChildClear))
        FrameSetRect(clear, FramePoint{s, l.clientHeight - 4 * s}, FrameSize{s + kButton, kButton});
}

} // namespace

void ActMatrixKeypadShuffle(uint32_t position[kMatrixKeypadDigits], ActMatrixDraw draw) {
    for (uint32_t i = 0; i < kMatrixKeypadDigits; ++i) position[i] = i;
    for (uint32_t i = kMatrixKeypadDigits - 1; i > 0; --i) {
        const uint32_t j = draw(i + 1);
        const uint32_t t = position[i];
        position[i] = position[j];
        position[j] = t;
    }
}

FramePoint ActMatrixKeypadSlot(uint32_t p, float s, float h) {
    return FramePoint{float(p % 3) * s, h - float(p / 3 + 1) * s};
}

void ActMatrixKeypadSetDraw(ActMatrixDraw draw) { s_draw = draw; }

intptr_t ActMatrixKeypadProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId keypad = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(keypad); return 0;
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) Layout(keypad, *l);
        return 0;
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        const float g = FrameGetFontHeight(keypad) / 2;
        if (q && q->answer) *q->answer = FrameSize{2 * g + 96, 3 * g + 128};
        return 0;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n || n->code != 6) break;
        if (n->childId < kMatrixKeypadDigits) FrameNotify(keypad, 6, n->childId, 0);
        else if (n->childId == kMatrixKeypadChildClear) FrameNotify(keypad, 7, kMatrixKeypadChildClear, 0);
        return 1;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
