// UiCtlDlg: see UiCtlDlg.h.
#include "Ui/Controls/UiCtlDlg.h"

#include "Base/rtl/Str.h"
#include "Core/PrApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiMsg.h"

namespace {

// One image list serves all dialog frames: the first-use message opens it and the last-frame
// message closes it. Draw leaves the button out while the list is None, but HitTest doesn't look
// at the list and still answers close.
HFrameImageList s_closeList = HFrameImageList::None;

constexpr uint32_t kCloseKey = 9; // Escape

// Either resize corner is enough to give a dialog the caption layout, even without kUiDlgCaption.
// Draw, HitTest and the margins all ask here, so that picture, hit areas and content inset agree.
bool Compact(uint32_t flags) { return (flags & (kUiDlgCaption | kUiDlgResizeA | kUiDlgResizeB)) != 0; }

// Runs on attach and again when the preference changes, so the remove branch also has to cope with
// a key that was never added.
void ApplyCloseKey(FrameId frame, uint32_t flags) {
    if ((flags & kUiDlgCloseButton) && !(flags & kUiDlgNoCloseKey) && !PrGetFlag(kUiPrefNoCloseKey))
        FrameHotKeyAdd(frame, kCloseKey, 0);
    else
        FrameHotKeyRemove(frame, kCloseKey, 0);
}

uint32_t BodyTexture(uint32_t flags, bool highlighted) {
    const uint32_t corners = flags & (kUiDlgResizeA | kUiDlgResizeB);
    // One highlighted texture covers every corner combination; without corners the highlight
    // doesn't change the texture.
    if (corners && highlighted) return kUiDlgBodyResizeHighlight;
    switch (corners) {
    case kUiDlgResizeA: return kUiDlgBodyResizeA;
    case kUiDlgResizeB: return kUiDlgBodyResizeB;
    case kUiDlgResizeA | kUiDlgResizeB: return kUiDlgBodyResizeBoth;
    default: return kUiDlgBody;
    }
}

void Draw(const FrameMsg* msg, const FrameDrawRecord* rec) {
    const FrameId frame = msg->frame;
    const uint32_t flags = msg->flags, mask = rec->layerMask;
    const bool compact = Compact(flags);
    const float cx = compact ? -8.0f : -10.0f, cy = compact ? -2.0f : 2.0f;
    const FrameRect& f = rec->frame;
    // The skin reaches outside the frame, and y grows upwards. The caption strip's lower edge is
    // f.y2 + 12 - 32 = f.y2 - 20, matching the 20 units used by the caption text, HitTest and the
    // top margin.
    const FrameRect r{f.x1 - 3, f.y1 - 5, f.x2 + 3, f.y2 + 12};
    // The instance word itself holds the highlight colour; a zero top byte means no highlight,
    // whatever the other bits.
    const Color32 highlight = msg->instance ? static_cast<Color32>(*msg->instance) : 0;
    const bool highlighted = (highlight >> 24) != 0;
    if (!compact) {
        if (mask & 2) {
            HGrModel model = HGrModel::None;
            UiSkinNineSlice(frame, r, kUiDlgBackground, 128, 128, 1, (flags & kUiDlgTranslucent) ? &model : nullptr);
            UiSkinTint(model, 0x50FFFFFFu);
        }
    } else {
        const FrameRect strip{r.x1, r.y2 - 32, r.x2, r.y2}, body{r.x1, r.y1, r.x2, r.y2 - 32};
        if (mask & 2) UiSkinNineSlice(frame, strip, kUiDlgCaptionStrip, 128, 32, 1, nullptr);
        if ((mask & 1) && highlighted)
            UiSkinSolid(frame, FrameRect{body.x1 + 10, body.y1 + 14, body.x2 - 10, body.y2}, highlight, 0, nullptr);
        if (mask & 2) UiSkinNineSlice(frame, body, BodyTexture(flags, highlighted), 128, 128, 1, nullptr);
        if (mask & 8) {
            wchar_t text[kUiDlgCaptionChars];
            UiCtlDlgCaptionText(FrameGetTitle(frame), FrameGetTitleKey(frame), text);
            FrameRect tr{f.x1 + 16, f.y2 - 20, f.x2 - 16, f.y2};
            // Ends the text at f.x2 - 28, four units short of the button, whose left edge is f.x2
            // - 24 in this layout.
            if (flags & kUiDlgCloseButton) tr.x2 -= 12;
            const FrameTextArgs args{tr, 20, 1, 64, 0xFFDCDCDCu, 0xFFFFFFFFu, nullptr};
            FrameAddText(frame, text, &args, nullptr, 3);
        }
    }
    if ((mask & 4) && (flags & kUiDlgCloseButton) && s_closeList != HFrameImageList::None) {
        const FrameRect b{f.x2 + cx - 16, f.y2 + cy - 16, f.x2 + cx, f.y2 + cy};
        FrameAddImageListCell(frame, b, s_closeList, UiSkinCloseCell(rec), 2, nullptr);
    }
}

void HitTest(uint32_t flags, const FrameHitRecord* hit) {
    if (!hit || !hit->result) return;
    const bool compact = Compact(flags);
    // These offsets must equal those in Draw, or the button would react beside its picture.
    const float cx = compact ? -8.0f : -10.0f, cy = compact ? -2.0f : 2.0f;
    const float x = hit->x, y = hit->y, w = hit->width, h = hit->height;
    const uint32_t corners = flags & (kUiDlgResizeA | kUiDlgResizeB);
    if (corners && x >= w - 28 && x < w && y >= 0 && y < 24) {
        *hit->result = corners == (kUiDlgResizeA | kUiDlgResizeB) ? kFrameHitBottomRight
                       : corners == kUiDlgResizeA                 ? kFrameHitRight
                                                                  : kFrameHitBottom;
    } else if ((flags & kUiDlgCloseButton) && x >= w + cx - 16 && x < w + cx && y >= h + cy - 16 && y < h + cy) {
        *hit->result = kFrameHitClose;
    } else if (compact && x >= 0 && x < w && y >= h - 20 && y < h) {
        *hit->result = kFrameHitCaption;
    }
}

} // namespace

// A null title counts as empty, and a null or empty key drops the brackets: "Map" with key "M"
// gives "Map  [M]".
void UiCtlDlgCaptionText(const wchar_t* title, const wchar_t* key, wchar_t (&out)[kUiDlgCaptionChars]) {
    if (!title) title = L"";
    if (key && *key)
        StrPrintfW(out, kUiDlgCaptionChars, L"%s  [%s]", title, key);
    else
        StrCopyW(out, title, kUiDlgCaptionChars);
}

intptr_t UiCtlDlgProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
        UiSkinListOpen(&s_closeList, UiSkinListLoad(0, 7, 18, 16, 16, 64, 16, kUiDlgCloseList, 3));
        break;
    case kFrameMsgLastFrame: UiSkinListClose(&s_closeList); break;
    case kFrameMsgAttach:
        ApplyCloseKey(msg->frame, msg->flags);
        FrameSubscribe(msg->frame, kUiMsgPrefFlagChanged);
        break;
    case kUiMsgPrefFlagChanged: {
        const auto* rec = reinterpret_cast<const PrNotifyRecord*>(wparam);
        if (rec && rec->index == kUiPrefNoCloseKey) ApplyCloseKey(msg->frame, msg->flags);
        break;
    }
    case kFrameMsgKeyDown: {
        const auto* key = reinterpret_cast<const FrameKeyMsg*>(wparam);
        // A successful close must return at once, since the default procedure would be handed a
        // dead frame; otherwise the key goes on to it.
        if (key && key->code == kCloseKey && FrameClose(msg->frame)) return 1; // the frame is gone
        break;
    }
    case kFrameMsgDrawContent:
        if (wparam) Draw(msg, reinterpret_cast<const FrameDrawRecord*>(wparam));
        break;
    case kFrameMsgNonclientMargins: {
        auto* m = reinterpret_cast<FrameMargins*>(lparam);
        if (!m) return 0;
        *m = (msg->flags & kUiDlgThin) ? FrameMargins{9, 10, 9, 3} : FrameMargins{14, 16, 14, 10};
        // The caption adds 20 to either base margin, whereas a lone close button replaces the top
        // margin with 16, thin or not, which covers the 14 units the button reaches down.
        if (Compact(msg->flags)) m->top += 20;
        else if (msg->flags & kUiDlgCloseButton) m->top = 16;
        return 0;
    }
    case kFrameMsgFrameHit: HitTest(msg->flags, reinterpret_cast<const FrameHitRecord*>(wparam)); return 0;
    case kFrameMsgNonclient: {
        const auto* n = reinterpret_cast<const FrameNonclientMsg*>(wparam);
        // Layer 4 holds just the close button, so the rest isn't redrawn.
        if (n && (n->changed & 4)) FrameInvalidateLayers(msg->frame, 4);
        break;
    }
    case kFrameMsgMoveEnd:
    case kFrameMsgSizeEnd:
        if (!(msg->flags & kUiDlgNoMoveNotice)) {
            FrameId frame = msg->frame;
            // Receivers get the address of a local, so they must copy the frame id and not keep
            // the pointer.
            FrameBroadcast(kUiMsgWindowMoved, reinterpret_cast<intptr_t>(&frame), 0);
        }
        break;
    case kUiMsgHighlight: {
        const auto* colour = reinterpret_cast<const Color32*>(wparam);
        // An unchanged colour causes no redraw; a new one invalidates the whole frame, because
        // both the fill and the body texture depend on it.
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
