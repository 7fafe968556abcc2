// UiCtlTip: see UiCtlTip.h.
#include "Ui/Controls/UiCtlTip.h"

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiSkinSupport.h"

namespace {

// Draws a tooltip's highlight fill, background and optional close button, and answers the margins
// and hit test that go with them. The button's image list is shared by all tooltips, opened on
// first use and closed at the last frame. The highlight colour sits directly in the instance word,
// so no record is allocated. Drawing and hit testing each spell out the button's square, so a
// change to one needs the same change in the other.
HFrameImageList s_closeList = HFrameImageList::None;

void Draw(const FrameMsg* msg, const FrameDrawRecord* rec) {
    const FrameId frame = msg->frame;
    const FrameRect& f = rec->frame;
    const Color32 highlight = msg->instance ? static_cast<Color32>(*msg->instance) : 0;
    // Only the top byte decides: 0x80FF0000 counts as highlighted, 0x00FF0000 does not.
    const bool highlighted = (highlight >> 24) != 0;
    if ((rec->layerMask & 1) && highlighted) {
        HGrTexture texture = GrTextureCreateSolid(&highlight);
        const uint32_t op = 7, textureFlags = 18;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &textureFlags, nullptr, nullptr, 992, 0);
        // A texture and a material are made on each highlighted draw of this layer, so both
        // handles must be closed here or they would pile up.
        GrTextureClose(texture);
        FrameAddImage(frame, FrameRect{f.x1 + 2, f.y1 + 2, f.x2 - 2, f.y2 - 2}, material, FramePoint{0, 0},
                      FramePoint{1, 1}, 0, nullptr);
        GrMaterialClose(material);
    }
    if (rec->layerMask & 2)
        UiSkinNineSlice(frame, f, highlighted ? kUiTipBackgroundHighlight : kUiTipBackground, 32, 32, 1, nullptr);
    if ((rec->layerMask & 4) && (msg->flags & kUiTipCloseButton) && s_closeList != HFrameImageList::None)
        FrameAddImageListCell(frame, FrameRect{f.x2 - 20, f.y2 - 20, f.x2 - 4, f.y2 - 4}, s_closeList,
                              UiSkinCloseCell(rec), 2, nullptr);
}

} // namespace

intptr_t UiCtlTipProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
        UiSkinListOpen(&s_closeList, UiSkinListLoad(0, 7, 18, 16, 16, 64, 16, kUiDlgCloseList, 3));
        break;
    case kFrameMsgLastFrame: UiSkinListClose(&s_closeList); break;
    case kFrameMsgDrawContent:
        if (wparam) Draw(msg, reinterpret_cast<const FrameDrawRecord*>(wparam));
        break;
    case kFrameMsgNonclientMargins: {
        auto* m = reinterpret_cast<FrameMargins*>(lparam);
        // With the button the last margin grows from 9 to 20, which is also how far in from y2 the
        // button's square begins.
        if (m) *m = FrameMargins{7, 9, 7, (msg->flags & kUiTipCloseButton) ? 20.0f : 9.0f};
        return 0;
    }
    case kFrameMsgFrameHit: {
        const auto* hit = reinterpret_cast<const FrameHitRecord*>(wparam);
        // The far edges are excluded: in a 200 by 100 frame the button covers x from 180 up to but
        // not including 196, and y from 80 up to but not including 96. Elsewhere the result is
        // left as it was.
        if (hit && hit->result && (msg->flags & kUiTipCloseButton) && hit->x >= hit->width - 20 &&
            hit->x < hit->width - 4 && hit->y >= hit->height - 20 && hit->y < hit->height - 4)
            *hit->result = kFrameHitClose;
        return 0;
    }
    case kFrameMsgNonclient: {
        const auto* n = reinterpret_cast<const FrameNonclientMsg*>(wparam);
        // Layer 4 holds just the close button, so the background and the fill need no redraw.
        if (n && (n->changed & 4)) FrameInvalidateLayers(msg->frame, 4);
        break;
    }
    case kUiMsgHighlight: {
        const auto* colour = reinterpret_cast<const Color32*>(wparam);
        // An unchanged colour causes no redraw.
        if (colour && msg->instance && *msg->instance != *colour) {
            *msg->instance = *colour;
            FrameInvalidate(msg->frame);
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
