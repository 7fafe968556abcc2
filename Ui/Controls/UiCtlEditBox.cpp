// UiCtlEditBox: see UiCtlEditBox.h.
#include "Ui/Controls/UiCtlEditBox.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlImeCand.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiSkinSupport.h"

#include <algorithm>

namespace {

// Gives the engine's edit control the client's look and offers it with a caption beside it. The
// host procedure names the control as its base and pushes the skin, which then answers draw
// elements and messages 79 to 81 with 1 and leaves what it does not handle to the default
// procedure. The skin's materials and mode images are shared by all boxes, made at the first use
// and released with the last frame. The labelled frame owns a host edit and a caption, sends
// control messages down to the edit and raises the edit's notices again as its own.
constexpr const char* kSource = "UiCtlEditBox";

// A handle of None makes its piece be skipped at drawing, so the box still works without it.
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

// A mode below 0x10000 picks the cell numbered like the kind, or cell 0 when the mode is 0. A
// larger one holds a page in its upper 16 bits: mode 0x30001 is page 3, giving cell 3 + 4 = 7 for
// kind 2 and 3 + 15 = 18 for kind 3. Kinds 0 and 5 show nothing.
int32_t UiCtlEditBoxModeCell(uint32_t kind, uint32_t mode) {
    if (kind == 0 || kind == 5) return -1;
    if (mode < 0x10000) return mode ? static_cast<int32_t>(kind) : 0;
    // The input layer's report is outside data: a kind without mode pages shows nothing.
    if (kind != 2 && kind != 3) {
        LogPrintfA(1, "Input mode %u of input-method kind %u has no indicator", mode, kind);
        return -1;
    }
    const uint32_t cell = (mode >> 16) + (kind == 2 ? 4 : 15);
    // The list has cells 0 to 23, so kind 2 can reach page 19 and kind 3 page 8; a higher page
    // gives -1 instead of an index past the end.
    return cell < 24 ? static_cast<int32_t>(cell) : -1;
}

intptr_t UiCtlEditBoxProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgFirstUse: {
        // The handles must be None here, since the loads below overwrite them and a handle still
        // held would never be closed.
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
        // Back to None, so that no closed handle remains and a later first use passes its
        // assertion.
        s_art = EditBoxArt{};
        return 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e) break;
        switch (e->element) {
        case 0: {
            // The focused texture needs both the focus and a zero from CtlGet70; a focused box
            // with another value keeps the plain field.
            const bool plain = !FrameHasFocus(frame) || CtlGet70(frame) != 0;
            UiSkinNineSlice(frame, e->rect, plain ? kUiEditField : kUiEditFieldFocused, 32, 16, e->layer, e->out);
            return 1;
        }
        case 1: Quad(frame, e, s_art.selection); return 1;
        case 12: {
            // The element is answered with 1 even when no cell is drawn, which keeps it from the
            // default procedure.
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
    // The text colour in message 79 depends on the enabled state, so the box has to be drawn
    // again.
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
        // The hint is a text and the procedure of the window that shows it. Without a place to
        // write them, the request goes to the default procedure.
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
    // The skin is pushed before the attach message goes on to the default procedure.
    case kFrameMsgAttach: FramePushProc(msg->frame, &UiCtlEditBoxProc, 0); break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// --- Labelled edit box -----------------------------------------------------------------------

namespace {
constexpr uint32_t kEditChild = 0;
constexpr uint32_t kCaptionChild = 1;
} // namespace

void CLabelledEditFrame::OnCreate(intptr_t argument) {
    // The argument is the address of a word that holds the record pointer. Either may be null,
    // which gives edit style 0 and no caption text.
    const auto* record = argument ? *reinterpret_cast<const UiLabelledEditRecord* const*>(argument) : nullptr;
    const uint32_t style = record ? record->editStyle : 0;
    const wchar_t* caption = record ? record->caption : nullptr;
    FrameCreate(m_frame, style | 0x300u, kEditChild, &UiEditHostProc, 0, nullptr);
    // The text is passed as the address of the local pointer, which is good only while FrameCreate
    // runs. A missing caption is passed as 0, not as a pointer to a null.
    const FrameId text = FrameCreate(m_frame, 0x300, kCaptionChild, &CtlTextMlProc,
                                     caption ? reinterpret_cast<intptr_t>(&caption) : 0, nullptr);
    if (text && FrameIsValid(text)) {
        FrameSend(text, 79, 16, 0);
        // Clears all mouse flags of the caption, so that it takes no mouse input.
        FrameSetMouseFlags(text, 0, 0xFFFFFFFFu);
    }
}

void CLabelledEditFrame::OnMessage(uint32_t code, intptr_t argument) {
    if (code == kFrameMsgEnabled) {
        if (const FrameId edit = FrameGetChild(m_frame, kEditChild)) FrameEnable(edit, FrameIsEnabled(m_frame));
        return;
    }
    if (code == kFrameMsgChildNotify) {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        // Both arguments go up unchanged. Comparing the sender with the present child, and not
        // just the id, drops notices that come from another frame.
        if (n && n->childId == kEditChild && n->code >= 6 && n->code <= 11 &&
            n->sender == FrameGetChild(m_frame, kEditChild))
            FrameNotify(m_frame, n->code, n->wparam, n->lparam);
    }
}

// The caption is placed first at its wanted size, because the field gets the width that is left.
void CLabelledEditFrame::OnLayout(const FrameLayoutRecord* record) {
    if (!record) return;
    const FrameId edit = FrameGetChild(m_frame, kEditChild);
    const FrameId caption = FrameGetChild(m_frame, kCaptionChild);
    const FrameRect area{0, 0, record->clientWidth, record->clientHeight};
    const FrameSize avail{record->clientWidth, record->clientHeight};
    const FrameSize editSize = edit ? FrameCalcSize(edit, avail) : FrameSize{0, 0};
    const FrameSize captionSize = caption ? FrameCalcSize(caption, avail) : FrameSize{0, 0};
    // For a field 20 high and a caption 12 high the inset below is (20 - 12) / 2 = 4; a caption 30
    // high would give -5, which is raised to 0.
    FrameRect r = area;
    // The caption is centred against the field; a caption taller than the field keeps the top.
    FrameRectInset(kFrameAlignUpper, &r, std::max(0.0f, (editSize.h - captionSize.h) / 2));
    if (caption) FramePlace(caption, 0x94, &r, nullptr);
    FrameRect rest = area;
    // Placing the caption has moved r.x1 past it, so the field starts there; rest keeps the full
    // height, as the upper inset was meant for the caption alone. The gap is half a text height, 8
    // for a height of 16, and is kept even without a caption.
    rest.x1 = r.x1;
    FrameRectInset(kFrameAlignLeft, &rest, FrameStyleTextHeight(FrameGetTextStyle(m_frame)) / 2);
    if (edit) FramePlace(edit, 0x30, &rest, nullptr);
}

// Asks for the whole width offered and the height of the taller child; a missing child counts as
// 0.
void CLabelledEditFrame::OnSizeQuery(FrameSizeQuery* query) {
    if (!query || !query->answer) return;
    const FrameSize avail{query->availableWidth, query->availableHeight};
    float h = 0;
    for (uint32_t id : {kEditChild, kCaptionChild})
        if (const FrameId child = FrameGetChild(m_frame, id)) h = std::max(h, FrameCalcSize(child, avail).h);
    *query->answer = FrameSize{query->availableWidth, h};
}

intptr_t CLabelledEditFrame::OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The frame's own messages start at 82, just above this range, so a further edit message would
    // need both the range and those codes changed.
    if (msg->code >= 70 && msg->code <= 81) {
        const FrameId edit = FrameGetChild(m_frame, kEditChild);
        return edit ? FrameSend(edit, msg->code, wparam, lparam) : 0;
    }
    const FrameId caption = FrameGetChild(m_frame, kCaptionChild);
    if (msg->code == 82) {
        if (auto* size = reinterpret_cast<FrameSize*>(lparam))
            *size = caption ? FrameCalcSize(caption, FrameSize{0, 0}) : FrameSize{0, 0};
        return 0;
    }
    if (msg->code == 83) return caption ? FrameSend(caption, 77, wparam, 0) : 0;
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiLabelledEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CLabelledEditFrame>(msg, wparam, lparam);
}

// The size starts at zero, so a frame that does not answer message 82 reads as having no caption.
FrameSize UiLabelledEditGetCaptionSize(FrameId frame) {
    FrameSize size{0, 0};
    FrameSend(frame, 82, 0, reinterpret_cast<intptr_t>(&size));
    return size;
}
