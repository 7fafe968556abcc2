// InvEquipSet: see InvEquipSet.h.
#include "Ui/Inventory/InvEquipSet.h"

#include "Core/PrApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"

namespace {

// Ties four check boxes to four flag preferences: the boxes are set from the flags on creation,
// and a later change is written straight back, with no separate saving step.
constexpr uint32_t kTextTitle = 1161, kTextExplain = 1162, kTextCheck = 1163;
constexpr uint32_t kChecks = 4;

void Create(FrameId frame) {
    FrameSetTitle(frame, TextEncode(kTextTitle));
    FramePushProc(frame, &CtlDefContainerProc, 0);
    FrameCreate(frame, 0, 0, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(kTextExplain)), L"Text");
    static const wchar_t* const kNames[kChecks] = {L"CheckF1", L"CheckF2", L"CheckF3", L"CheckF4"};
    for (uint32_t i = 0; i < kChecks; ++i) {
        const wchar_t* label = TextEncodeParams(kTextCheck, uint32_t(kTextParamNum1), i + 1, uint32_t(kTextParamEnd));
        const FrameId box = FrameCreate(frame, 0x8000, i + 1, &UiCtlBtnProc, reinterpret_cast<intptr_t>(label), kNames[i]);
        // Boxes count from 1 and flags from 13, so the third box has i = 2, child id 3 and flag
        // 15.
        if (box) FrameSend(box, 71, PrGetFlag(kInvEquipSetFirstFlag + i) ? 1 : 0, 0);
    }
    // Built-in layout for when the named form cannot be applied. The size leaves 8 free around the
    // boxes: 122 + 110 + 8 = 240 and 78 + 22 + 8 = 108.
    if (!FrameSetForm(frame, L"Inventory-EquipSet")) {
        static const FrameFormControlDef kForm[] = {
            {0, 8, 8, 224, 40, 0x5, 224, 40},   {1, 8, 52, 110, 22, 0x5, 110, 22},
            {2, 122, 52, 110, 22, 0x5, 110, 22}, {3, 8, 78, 110, 22, 0x5, 110, 22},
            {4, 122, 78, 110, 22, 0x5, 110, 22},
        };
        const uint32_t size[2] = {240, 108};
        FrameSetFormData(frame, L"Inventory-EquipSet", size, 5, kForm);
    }
}

} // namespace

intptr_t InvEquipSetProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgCreated: {
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        if (msg->frame) Create(msg->frame);
        return r;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // The range leaves out the text, child 0. Code 7 stores 1 and code 8 stores 0; box 4
        // writes flag 13 + 4 - 1 = 16.
        if (n && n->childId >= 1 && n->childId <= kChecks && (n->code == 7 || n->code == 8))
            PrSetFlag(kInvEquipSetFirstFlag + n->childId - 1, n->code == 7 ? 1 : 0);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
