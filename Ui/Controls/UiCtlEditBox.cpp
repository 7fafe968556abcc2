// UiCtlEditBox: see UiCtlEditBox.h.
#include "Ui/Controls/UiCtlEditBox.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Fr/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlImeCand.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiSkinSupport.h"

namespace {

constexpr const char* kSource = "UiCtlEditBox";

struct EditBoxArt {
    HGrMaterial selection = HGrMaterial::None;
    HGrMaterial underline = HGrMaterial::None;
    HFrameImageList modes = HFrameImageList::None;
};
EditBoxArt s_art;

void Quad(FrameId frame, const FrameDrawElementRecord* e, HGrMaterial material) {
    if (material != HGrMaterial::None)
        FrameAddImage(frame, e->rect, material, FramePoint{0, 0}, FramePoint{1, 1}, e->layer, e->out);
}

} // namespace

int32_t UiCtlEditBoxModeCell(uint32_t kind, uint32_t mode) {
    if (kind == 0 || kind == 5) return -1;
    if (mode < 0x10000) return mode ? static_cast<int32_t>(kind) : 0;
    // The input layer's report is outside data: a kind without mode pages shows nothing.
    if (kind != 2 && kind != 3) {
        LogPrintfA(1, "Input mode %u of input-method kind %u has no indicator", mode, kind);
        return -1;
    }
    const uint32_t cell = (mode >> 16) + (kind == 2 ? 4 : 15);
    return cell < 24 ? static_cast<int32_t>(cell) : -1;
}

intptr_t UiCtlEditBoxProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgFirstUse: {
        ED_ASSERT(s_art.selection == HGrMaterial::None && s_art.modes == HFrameImageList::None, kSource, 100);
        const Color32 selection = 0xFFF0F0F0u, underline = 0x60A096DCu;
        s_art.selection = GrMaterialCreateSolid(&selection, 992, 0);
        s_art.underline = GrMaterialCreateSolid(&underline, 992, 0);
        s_art.modes = UiSkinListLoad(17, 7, 0, 17, 17, 128, 128, kUiEditModeList, 24);
        return 0;
    }
    case kFrameMsgLastFrame:
        if (s_art.selection != HGrMaterial::None) GrMaterialClose(s_art.selection);
        if (s_art.underline != HGrMaterial::None) GrMaterialClose(s_art.underline);
        UiSkinListClose(&s_art.modes);
        s_art = EditBoxArt{};
        return 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e) break;
        switch (e->element) {
        case 0: {
            const bool plain = !FrameHasFocus(frame) || CtlGet70(frame) != 0;
            UiSkinNineSlice(frame, e->rect, plain ? kUiEditField : kUiEditFieldFocused, 32, 16, e->layer, e->out);
            return 1;
        }
        case 1: Quad(frame, e, s_art.selection); return 1;
        case 12: {
            if (!FrameHasFocus(frame)) return 1;
            uint32_t mode = 0, kind = 0;
            FrameImeGetState(&mode, &kind);
            const int32_t cell = UiCtlEditBoxModeCell(kind, mode);
            if (cell >= 0 && s_art.modes != HFrameImageList::None)
                FrameAddImageListCell(frame, e->rect, s_art.modes, static_cast<uint32_t>(cell), e->layer, e->out);
            return 1;
        }
        case 13: Quad(frame, e, s_art.underline); return 1;
        default: break;
        }
        break;
    }
    case kFrameMsgEnabled: FrameInvalidate(frame); break;
    case kFrameMsgNonclientMargins: {
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{6, 3, 6, 3};
        return 0;
    }
    case 79:
        UiSkinDrawText(frame, reinterpret_cast<const FrameTextDrawRecord*>(wparam),
                       FrameIsEnabled(frame) ? kUiEditText : kUiEditTextDisabled, 0, 0, 6);
        return 1;
    case 80:
        if (auto* def = reinterpret_cast<CtlEditWarningDef*>(lparam)) {
            *def = CtlEditWarningDef{reinterpret_cast<intptr_t>(TextEncode(kUiEditCapsHintText)), &UiCtlTipProc};
            return 1;
        }
        break;
    case 81: {
        auto* procs = reinterpret_cast<CtlEditChildProcs*>(lparam);
        ED_ASSERT(procs != nullptr, kSource, 110);
        if (procs) *procs = CtlEditChildProcs{&UiCtlImeCandProc, &UiImeReadingSkinProc, &UiScrollSkinProc};
        return 1;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiEditHostProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlEditProc; return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: FramePushProc(msg->frame, &UiCtlEditBoxProc, 0); break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
