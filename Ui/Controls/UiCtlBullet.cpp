// UiCtlBullet: see UiCtlBullet.h.
#include "Ui/Controls/UiCtlBullet.h"

#include "Engine/Controls/CtlImg.h"
#include "Ui/Controls/UiCtlTest.h"
#include "Ui/Controls/UiSkinSupport.h"

namespace {
// Skins an image-list control as a two-cell mark. The cell list is loaded at first use, handed to
// each bullet when it is created and closed with the last frame; message 74 then only switches the
// cell.
HFrameImageList s_bullets = HFrameImageList::None;
} // namespace

// None before the first bullet is used or when loading failed, so callers must test it.
HFrameImageList UiBulletSharedList() { return s_bullets; }

intptr_t UiBulletProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlImageListProc; return 0;
    case kFrameMsgFirstUse:
        UiSkinListOpen(&s_bullets, UiSkinListLoad(0, 7, 18, 13, 13, 32, 16, kUiBulletList, 2));
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&s_bullets); return 0;
    case kFrameMsgCreated: {
        const CtlImageListImage image{s_bullets, 0};
        if (s_bullets != HFrameImageList::None) FrameSend(frame, 73, reinterpret_cast<intptr_t>(&image), 0);
        // The send may have ended the frame; a dead one must not reach FrameDefaultProc.
        if (!FrameIsValid(frame)) return 0;
        break;
    }
    case kFrameMsgNonclientMargins:
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{0, 0, 2.0f, 0};
        return 0;
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (q && q->answer) *q->answer = FrameSize{10, 10};
        return 0;
    }
    case 74:
        // The flag is inverted into the cell index: nonzero selects 0, zero selects 1.
        if (s_bullets != HFrameImageList::None) FrameSend(frame, 72, wparam ? 0 : 1, 0);
        if (!FrameIsValid(frame)) return 0;
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
