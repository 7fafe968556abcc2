// UiCtlHint: see UiCtlHint.h.
#include "Ui/Controls/UiCtlHint.h"

#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiSkinSupport.h"

namespace {

// The close buttons of the plain variant and of the two coloured ones.
HFrameImageList s_close[3] = {HFrameImageList::None, HFrameImageList::None, HFrameImageList::None};

// The result indexes both s_close and the background textures. Variant A wins when both bits are
// set: flags 0x06 give 1, not 2.
uint32_t Variant(uint32_t flags) { return (flags & kUiHintVariantA) ? 1 : (flags & kUiHintVariantB) ? 2 : 0; }

} // namespace

intptr_t UiCtlHintProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const uint32_t f = msg->flags;
    switch (msg->code) {
    case kFrameMsgFirstUse:
        // Slots 1 and 2 load the same image into separate lists, so each can be closed on its own
        // at the last frame.
        for (uint32_t i = 0; i < 3; ++i)
            UiSkinListOpen(&s_close[i], UiSkinListLoad(0, 7, 18, 16, 16, 32, 16, i == 0 ? 151818 : 151820, 2));
        return 0;
    case kFrameMsgLastFrame:
        for (HFrameImageList& list : s_close) UiSkinListClose(&list);
        return 0;
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (!rec) break;
        const FrameRect& r = rec->frame;
        if (rec->layerMask & 2) {
            static const uint32_t kTextures[3] = {151817, 151819, 344369};
            UiSkinNineSlice(msg->frame, r, kTextures[Variant(f)], 32, 32, 1, nullptr);
        }
        if ((rec->layerMask & 4) && (f & kUiHintClose) && s_close[Variant(f)] != HFrameImageList::None) {
            // Cell 1 is drawn when either nonclient entry names the close button, otherwise cell
            // 0.
            const uint32_t cell = (rec->nonclient[0] == kFrameHitClose || rec->nonclient[1] == kFrameHitClose) ? 1 : 0;
            FrameAddImageListCell(msg->frame, FrameRect{r.x2 - 18, r.y2 - 26, r.x2 - 2, r.y2 - 10}, s_close[Variant(f)],
                                  cell, 2, nullptr);
        }
        break;
    }
    case kFrameMsgNonclientMargins: {
        // With a close button the last margin grows from 12 to 26, matching the 26 units from the
        // top edge that the button's rectangle reaches, so content stays clear of it.
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam))
            *m = FrameMargins{10, 12, 10, (f & kUiHintClose) ? 26.0f : 12.0f};
        return 0;
    }
    case kFrameMsgFrameHit: {
        const auto* hit = reinterpret_cast<const FrameHitRecord*>(wparam);
        // This must match the rectangle used for drawing. In a 200 by 100 box the button covers x
        // from 182 up to but not including 198, and y from 74 up to but not including 90.
        if (hit && hit->result && (f & kUiHintClose) && hit->x >= hit->width - 18 && hit->x < hit->width - 2 &&
            hit->y >= hit->height - 26 && hit->y < hit->height - 10)
            *hit->result = kFrameHitClose;
        return 0;
    }
    case kFrameMsgNonclient: {
        const auto* n = reinterpret_cast<const FrameNonclientMsg*>(wparam);
        // The close button is on layer 4, so a change there redraws that layer and leaves the
        // background alone.
        if (n && (n->changed & 4)) FrameInvalidateLayers(msg->frame, 4);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
