// CtlImg: the image control.
#include "Engine/Controls/CtlImg.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlTest.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <new>

namespace {

// Keeps one ImgRecord per frame in the instance word, from the attach message to the detach
// message, and draws, measures and maps points from it. The image comes in through SetImage,
// either as the creation argument or by message 72, and the record holds its own material
// reference. CtlImgPlace turns style, client size and image into rectangles. Draw uses them and
// stores the placed one, which messages 70 and 71 read later, so point mapping describes the most
// recent draw and not a later size or image.
const char kSource[] = "CtlImg";

// The record owns the reference in image.material; the detach message and SetImage close it.
// placed stays all zero until the first draw, and until then messages 70 and 71 both answer (0,
// 0).
struct ImgRecord {
    ImgRecord() { transforms.SetStep(4); }
    CtlImgImage image{};
    FrameRect placed{0, 0, 0, 0};
    Array<CtlImgTransform> transforms;
};

// Returns a new reference that the caller must close. None is passed through, so the handle
// conversion below runs only on a real handle.
HGrMaterial Duplicate(HGrMaterial m) {
    if (m == HGrMaterial::None) return m;
    return static_cast<HGrMaterial>(
        reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(m)))));
}

void SetImage(const FrameMsg* msg, ImgRecord* rec, const CtlImgImage* image) {
    // The struct copy below overwrites the handle, so the old one is saved first. It is closed
    // only after the new reference exists: setting the same material again would otherwise drop
    // what may be its last reference before it is duplicated.
    HGrMaterial old = rec->image.material;
    rec->image = *image;
    rec->image.material = Duplicate(image->material);
    if (old != HGrMaterial::None) GrMaterialClose(old);
    FrameInvalidate(msg->frame);
    FrameInvalidateSize(msg->frame);
}

void Draw(const FrameMsg* msg, ImgRecord* rec, const FrameDrawRecord* d) {
    const FrameId frame = msg->frame;
    FrameInvalidateSize(frame);
    const CtlImgPlacement p = CtlImgPlace(msg->style, d->clientWidth, d->clientHeight, rec->image);
    // Kept for messages 70 and 71. When covering, this rectangle can reach outside the frame,
    // while p.drawn stays the client area.
    rec->placed = p.placed;
    HGrModel model = HGrModel::None;
    FrameAddImage(frame, p.drawn, rec->image.material, FramePoint{p.windowOrigin[0], p.windowOrigin[1]},
                  FramePoint{p.windowOrigin[0] + p.windowSize[0], p.windowOrigin[1] + p.windowSize[1]}, 5, &model);
    // Without a model there is nothing to attach transforms to and nothing to close.
    if (model == HGrModel::None) return;
    for (const CtlImgTransform& t : rec->transforms) {
        // Starting from identity keeps one entry's matrix from being multiplied into the next;
        // each slot gets just its own rows.
        GrTransLoadIdentity(GrStackTexture);
        GrTransMultiply(GrStackTexture, t.rows);
        GrModelSetTextureTransform(model, t.slot);
    }
    GrModelClose(model);
}

} // namespace

// Shrinks the natural size to the room while keeping its aspect, and never enlarges it. Width is
// limited first, then the already reduced height: 200 x 100 in 100 x 40 becomes 100 x 50, then 80
// x 40. Negative room counts as 0.
FrameSize CtlImgMeasure(const float natural[2], float availableWidth, float availableHeight) {
    float w = natural[0], h = natural[1];
    const float aw = std::max(availableWidth, 0.0f), ah = std::max(availableHeight, 0.0f);
    if (w > aw) {
        h = w > 0.0f ? h * (aw / w) : 0.0f;
        w = aw;
    }
    if (h > ah) {
        w = h > 0.0f ? w * (ah / h) : 0.0f;
        h = ah;
    }
    return FrameSize{w, h};
}

// Works out where the whole texture window lies (placed), which part of the frame is painted
// (drawn) and which part of the window is sampled. Stretching leaves both rectangles equal to the
// frame. Fitting shrinks both; covering enlarges only placed and cuts the window down to match.
CtlImgPlacement CtlImgPlace(uint32_t style, float width, float height, const CtlImgImage& image) {
    CtlImgPlacement p{};
    p.placed = FrameRect{0, 0, width, height};
    p.drawn = p.placed;
    p.windowSize[0] = image.windowSize[0];
    p.windowSize[1] = image.windowSize[1];
    p.windowOrigin[0] = image.windowOrigin[0];
    p.windowOrigin[1] = image.windowOrigin[1];
    // Either cover bit wins over the fit bit, and centre wins over origin when both are set.
    const bool cover = (style & (kCtlImgStyleCoverCentre | kCtlImgStyleCoverOrigin)) != 0;
    const bool fit = !cover && (style & kCtlImgStyleFit);
    // Without a usable frame or natural size there is no aspect to keep: the image stretches.
    if (!(cover || fit) || !(width > 0.0f && height > 0.0f) || !(image.natural[0] > 0.0f && image.natural[1] > 0.0f))
        return p;
    const float a = width / height, b = image.natural[0] / image.natural[1];
    // A frame wider than the image narrows the rectangle, a taller one lowers it. For 200 x 100
    // and a square image, a is 2 and b is 1, so sx is 0.5 and placed runs from x 50 to 150 at full
    // height.
    if (fit) {
        const float sx = a > b ? b / a : 1.0f, sy = a > b ? 1.0f : a / b;
        const float x = width * (1.0f - sx) / 2.0f, y = height * (1.0f - sy) / 2.0f;
        p.placed = FrameRect{x, y, x + width * sx, y + height * sy};
        p.drawn = p.placed;
        return p;
    }
    // fx and fy are the shares of the window that stay visible. For 200 x 100 and a square image
    // fx is 1 and fy is 0.5, so the whole window would measure 200 x 200. Centred, it is placed
    // from y -50 to 150 and the window origin moves by a quarter of its height.
    const float fx = a > b ? 1.0f : a / b, fy = a > b ? b / a : 1.0f;
    const float pw = width / fx, ph = height / fy;
    if (style & kCtlImgStyleCoverCentre) {
        const float x = (width - pw) / 2.0f, y = (height - ph) / 2.0f;
        p.placed = FrameRect{x, y, x + pw, y + ph};
        p.windowOrigin[0] += image.windowSize[0] * (1.0f - fx) / 2.0f;
        p.windowOrigin[1] += image.windowSize[1] * (1.0f - fy) / 2.0f;
    } else {
        p.placed = FrameRect{0, 0, pw, ph};
    }
    p.windowSize[0] = image.windowSize[0] * fx;
    p.windowSize[1] = image.windowSize[1] * fy;
    return p;
}

// The first switch ends the messages that must not rely on an existing record; the rest look the
// record up and use it. Codes handled in neither switch go to FrameDefaultProc.
intptr_t CtlImgProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
        auto* rec = new (MemAlloc(sizeof(ImgRecord), MemAllocZero, kSource, 101)) ImgRecord();
        *msg->instance = reinterpret_cast<uintptr_t>(rec);
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        // wparam points at the creation argument and is not the argument itself, hence the extra
        // dereference. A null argument leaves the control without an image until message 72.
        const auto* image = wparam ? reinterpret_cast<const CtlImgImage*>(*reinterpret_cast<const intptr_t*>(wparam))
                                   : nullptr;
        if (image) SetImage(msg, rec, image);
        return 0;
    }
    case kFrameMsgDetach: {
        ED_ASSERT(CtlInstanceSet(msg), kSource, 110);
        ImgRecord* rec = CtlRecordOf<ImgRecord>(msg);
        if (rec->image.material != HGrMaterial::None) GrMaterialClose(rec->image.material);
        // The record was built with placement new, so its destructor has to be run by hand, before
        // its memory goes back.
        rec->~ImgRecord();
        MemFree(rec);
        *msg->instance = 0;
        return 0;
    }
    default: break;
    }
    ImgRecord* rec = CtlRecordOf<ImgRecord>(msg);
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (rec && (d->layerMask & 0x20) && rec->image.material != HGrMaterial::None) Draw(msg, rec, d);
        return 0;
    }
    case kFrameMsgMouseDown: FrameNotify(msg->frame, 7, wparam, 0); return 0;
    case kFrameMsgMouseHover: FrameNotify(msg->frame, 6, wparam, 0); return 0;
    case kFrameMsgDragEnd: FrameNotify(msg->frame, 8, wparam, 0); return 0;
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (rec) *q->answer = CtlImgMeasure(rec->image.natural, q->availableWidth, q->availableHeight);
        return 0;
    }
    // a and b are fractions of the placed rectangle, with b running against y. With placed at 50
    // to 150 by 0 to 100, (0.25, 0.25) gives (75, 75), and message 71 turns that back.
    case 70: {
        const auto* q = reinterpret_cast<const CtlImgPointQuery*>(wparam);
        ED_ASSERT(q != nullptr && q->out != nullptr && rec != nullptr, kSource, 200);
        const FrameRect& r = rec->placed;
        *q->out = FramePoint{r.x1 + (r.x2 - r.x1) * q->a, r.y1 + (1.0f - q->b) * (r.y2 - r.y1)};
        return 0;
    }
    case 71: {
        const auto* q = reinterpret_cast<const CtlImgPointQuery*>(wparam);
        ED_ASSERT(q != nullptr && q->out != nullptr && rec != nullptr, kSource, 210);
        const FrameRect& r = rec->placed;
        const float w = r.x2 - r.x1, h = r.y2 - r.y1;
        // An empty rectangle, as before the first draw, would divide by zero.
        if (w == 0.0f || h == 0.0f) *q->out = FramePoint{0.0f, 0.0f};
        else *q->out = FramePoint{(q->a - r.x1) / w, 1.0f - (q->b - r.y1) / h};
        return 0;
    }
    case 72: {
        const auto* image = reinterpret_cast<const CtlImgImage*>(wparam);
        ED_ASSERT(rec != nullptr && image != nullptr, kSource, 220);
        SetImage(msg, rec, image);
        return 0;
    }
    case 73: {
        const auto* t = reinterpret_cast<const CtlImgTransforms*>(wparam);
        ED_ASSERT(rec != nullptr && t != nullptr && (t->count == 0 || t->entries != nullptr), kSource, 230);
        // The new list replaces the old one entirely, so a count of 0 removes every transform. The
        // entries are copied and need not outlive the message.
        rec->transforms.Truncate(0);
        for (uint32_t i = 0; i < t->count; ++i) rec->transforms.Add(t->entries[i]);
        FrameInvalidate(msg->frame);
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void CtlImgSetImage(FrameId frame, HGrMaterial material, const float windowSize[2], const float windowOrigin[2],
                    const float natural[2]) {
    ED_ASSERT(windowSize != nullptr && windowOrigin != nullptr && natural != nullptr, kSource, 300);
    if (!windowSize || !windowOrigin || !natural) return;
    // The image lives on this stack frame, so the message has to be handled before FrameSend
    // returns. SetImage copies it and duplicates the material, and the caller keeps its own
    // reference.
    const CtlImgImage image{material, {windowSize[0], windowSize[1]}, {windowOrigin[0], windowOrigin[1]},
                            {natural[0], natural[1]}};
    FrameSend(frame, 72, reinterpret_cast<intptr_t>(&image), 0);
}
