// UiCtlBtn: see UiCtlBtn.h.
#include "Ui/Controls/UiCtlBtn.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiSkinSupport.h"

#include <algorithm>

namespace {

// Frame procedures that skin buttons by answering a few messages and passing the rest to
// FrameDefaultProc. Each names the one beneath it when asked for traits: the arrows stand on
// UiSmallButtonSkinProc, that on UiCtlBtnProc, and that on CtlBtnProc. Checked and pressed are
// read from the control at each message, so no skin keeps data of its own per button. The one
// shared state is the check-mark list, which UiCtlBtnProc opens at first use and closes with the
// last frame.
HFrameImageList s_markList = HFrameImageList::None;

bool Checked(FrameId frame) { return CtlGet72(frame) != 0; }
bool Pressed(FrameId frame) { return CtlGet73(frame) != 0; }

// Disabled is decided first, so a disabled button shows no pressed cell. Checked and pressed while
// enabled gives 3; checked while disabled gives 4.
uint32_t MarkCell(FrameId frame) {
    const bool checked = Checked(frame), pressed = Pressed(frame);
    if (!FrameIsEnabled(frame)) return checked ? 4 : 5;
    if (checked) return pressed ? 3 : 2;
    return pressed ? 1 : 0;
}

// A button's pressed shift added to its margins.
void AddShift(FrameMargins* m, const float shift[4]) {
    m->left += shift[0];
    m->bottom += shift[1];
    m->right += shift[2];
    m->top += shift[3];
}

// Both axes gain on one side what they lose on the other, so a press moves the content right and
// down without resizing it: base 10 becomes left 12, right 8, top 12, bottom 8.
intptr_t SmallMargins(const FrameMsg* msg, intptr_t lparam, float base) {
    auto* m = reinterpret_cast<FrameMargins*>(lparam);
    if (!m) return 0;
    *m = FrameMargins{base, base, base, base};
    static const float kShift[4] = {2, -2, -2, 2};
    if (Pressed(msg->frame)) AddShift(m, kShift);
    return 0;
}

} // namespace

// The small flag is tested before the style, so a small button has no default face, and disabled
// wins over active in both sets. An enabled default button that is held gets kUiBtnDefaultActive.
uint32_t UiCtlBtnFaceTexture(uint32_t entryFlags, uint32_t style, bool enabled, bool active) {
    if (entryFlags & kUiBtnSmall) return !enabled ? kUiBtnSmallDisabled : active ? kUiBtnSmallActive : kUiBtnSmallNormal;
    if (!enabled) return kUiBtnDisabled;
    const bool isDefault = (style & (kCtlBtnStyleDefault | kCtlBtnStyleEnterKeys)) != 0;
    if (isDefault) return active ? kUiBtnDefaultActive : kUiBtnDefault;
    return active ? kUiBtnActive : kUiBtnNormal;
}

intptr_t UiCtlBtnProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlBtnProc; return 0;
    case kFrameMsgFirstUse:
        // Six cells of 21 take 126 of the sheet's 128 columns; MarkCell's results 0 to 5 index
        // them.
        UiSkinListOpen(&s_markList, UiSkinListLoad(17, 7, 18, 21, 21, 128, 32, kUiBtnMarkList, 6));
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&s_markList); return 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e) break;
        if (e->element == 0) {
            // Without the no-mark style no face is drawn, but the element still counts as handled.
            if (FrameStyleTest(frame, kCtlBtnStyleNoMark)) {
                // A checked button wears the held face even when the mouse has let go.
                const bool active = Checked(frame) || Pressed(frame);
                const uint32_t face = UiCtlBtnFaceTexture(msg->flags, msg->style, FrameIsEnabled(frame) != 0, active);
                UiSkinNineSlice(frame, e->rect, face, 32, 32, e->layer, e->out);
                if (FrameIsMouseOver(frame)) UiSkinHover(frame, e->rect, e->layer, nullptr);
            }
            return 1;
        }
        if (e->element == 1) {
            // The list stays None when it could not be loaded; the mark is then left out.
            if (s_markList != HFrameImageList::None)
                FrameAddImageListCell(frame, e->rect, s_markList, MarkCell(frame), e->layer, e->out);
            return 1;
        }
        break;
    }
    case kFrameMsgNonclientMargins: {
        auto* m = reinterpret_cast<FrameMargins*>(lparam);
        // A button that shows a mark leaves the margins as they came in.
        if (!m || !FrameStyleTest(frame, kCtlBtnStyleNoMark)) return 0;
        const bool small = (msg->flags & kUiBtnSmall) != 0;
        *m = small ? FrameMargins{6, 5, 8, 6} : FrameMargins{10, 11, 10, 9};
        // The small set shifts vertically only; the normal one moves the label right and down by
        // 1.
        static const float kShift[4] = {1, -1, -1, 1}, kSmallShift[4] = {0, -1, 0, 1};
        if (Checked(frame) || Pressed(frame)) AddShift(m, small ? kSmallShift : kShift);
        return 0;
    }
    case kFrameMsgSizeQuery: {
        // The base answers first because the flags only raise its width: 80 with kUiBtnMin100
        // becomes 100, 130 stays. With both flags 120 wins.
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (q && q->answer) {
            if (msg->flags & kUiBtnMin100) q->answer->w = std::max(q->answer->w, 100.0f);
            if (msg->flags & kUiBtnMin120) q->answer->w = std::max(q->answer->w, 120.0f);
        }
        return result;
    }
    case 79: {
        const auto* r = reinterpret_cast<const FrameTextDrawRecord*>(wparam);
        // Bit 0 of the record's extra word dims the label even on an enabled button.
        const bool dim = !FrameIsEnabled(frame) || (r && (r->extra & 1));
        UiSkinDrawText(frame, r, dim ? kUiBtnLabelDisabled : kUiBtnLabel, 0, 0x40, 6);
        return 1;
    }
    case 80: {
        auto* m = reinterpret_cast<CtlBtnMarkMetrics*>(lparam);
        if (m) *m = CtlBtnMarkMetrics{18, 18, 4};
        return 1;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiSmallButtonSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &UiCtlBtnProc; return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e) break;
        if (e->element == 0) {
            // Pressed wins over hover. At rest nothing is drawn, and the 1 below keeps the message
            // from FrameDefaultProc.
            if (Pressed(frame)) UiSkinNineSlice(frame, e->rect, 134698, 32, 32, e->layer, e->out);
            else if (FrameIsMouseOver(frame)) UiSkinNineSlice(frame, e->rect, 134696, 32, 32, e->layer, e->out);
            return 1;
        }
        if (e->element == 1) {
            if (Checked(frame)) {
                const uint32_t size[2] = {64, 64};
                const FrameTextureArgs args{32, 0, 32, 32, 7, 0};
                FrameAddTexture(frame, e->rect, UiFileName(157942), size, &args, 4, e->out);
            }
            return 1;
        }
        break;
    }
    // Applies whatever the mark style, and only a press shifts it; being checked does not.
    case kFrameMsgNonclientMargins: return SmallMargins(msg, lparam, 10);
    case 80: {
        auto* m = reinterpret_cast<CtlBtnMarkMetrics*>(lparam);
        if (m) *m = CtlBtnMarkMetrics{32, 32, 8};
        return 1;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

namespace {

// Shared body of both arrows, which differ only in the label.
intptr_t ArrowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam, const wchar_t* label) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &UiSmallButtonSkinProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        // The attach must pass down first, so that the button control is set up before it is given
        // its label.
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        CtlBtnSetLiteral(msg->frame, label);
        return result;
    }
    case kFrameMsgNonclientMargins: return SmallMargins(msg, lparam, 4);
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

} // namespace

intptr_t UiArrowNextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return ArrowProc(msg, wparam, lparam, L">");
}

intptr_t UiArrowPrevProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return ArrowProc(msg, wparam, lparam, L"<");
}
