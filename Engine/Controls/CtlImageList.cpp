// CtlImageList: the image-list control (one cell of a frame image list).
#include "Engine/Controls/CtlImg.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <new>

namespace {

const char kSource[] = "CtlImageList";
constexpr uint32_t kNoCell = 0xFFFFFFFFu;

// The list held here is a duplicate that belongs to the record. It is taken in SetImage and closed
// when it is replaced or at detach. None together with kNoCell is the empty state, which draws
// nothing and measures 0 by 0.
struct ImageListRecord {
    FrameId frame;
    HFrameImageList list;
    uint32_t cell;
};

HandleRecord* AsHandle(HFrameImageList list) { return reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(list)); }

HFrameImageList Duplicate(HFrameImageList list) {
    return static_cast<HFrameImageList>(reinterpret_cast<uintptr_t>(HandleDuplicate(AsHandle(list))));
}

// Serves both the attach argument and message 73. The caller keeps its own handle, since the
// record stores a duplicate.
void SetImage(ImageListRecord* rec, const CtlImageListImage* image) {
    ED_ASSERT(image != nullptr && image->list != HFrameImageList::None, kSource, 100);
    HFrameImageList old = rec->list;
    // The new handle is duplicated before the old one is closed. If a caller passes the very
    // handle the record holds, closing first could release the list before it is duplicated.
    rec->list = Duplicate(image->list);
    rec->cell = image->cell;
    if (old != HFrameImageList::None) HandleClose(AsHandle(old));
    // 0x20 is the layer bit that the draw handler tests, so the two values must stay the same.
    FrameInvalidateLayers(rec->frame, 0x20);
}

} // namespace

intptr_t CtlImageListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(CtlInstanceEmpty(msg), kSource, 110);
        auto* rec = static_cast<ImageListRecord*>(MemAlloc(sizeof(ImageListRecord), 0, kSource, 111));
        *rec = ImageListRecord{msg->frame, HFrameImageList::None, kNoCell};
        *msg->instance = reinterpret_cast<uintptr_t>(rec);
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        // At attach wparam is the address of a slot that holds the image pointer, hence the two
        // steps. A null slot address, a null image or a None list leaves the control empty.
        const auto* image = wparam
                                ? reinterpret_cast<const CtlImageListImage*>(*reinterpret_cast<const intptr_t*>(wparam))
                                : nullptr;
        if (image && image->list != HFrameImageList::None) SetImage(rec, image);
        return 0;
    }
    case kFrameMsgDetach: {
        ED_ASSERT(CtlInstanceSet(msg), kSource, 120);
        auto* rec = CtlRecordOf<ImageListRecord>(msg);
        if (rec->list != HFrameImageList::None) HandleClose(AsHandle(rec->list));
        MemFree(rec);
        *msg->instance = 0;
        return 0;
    }
    default: break;
    }
    auto* rec = CtlRecordOf<ImageListRecord>(msg);
    // Covers messages that arrive while the frame has no record, before attach or after detach.
    if (!rec) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // The cell is drawn over the whole client area, whatever its own size is. Both a list and
        // a cell are needed.
        if ((d->layerMask & 0x20) && rec->list != HFrameImageList::None && rec->cell != kNoCell)
            FrameAddImageListCell(msg->frame, FrameRect{0, 0, d->clientWidth, d->clientHeight}, rec->list, rec->cell, 5,
                                  nullptr);
        break;
    }
    // The three mouse messages become notifications 7, 6 and 8 with the mouse record passed on in
    // wparam, and then still reach the default procedure.
    case kFrameMsgMouseDown: FrameNotify(msg->frame, 7, wparam, 0); break;
    case kFrameMsgMouseHover: FrameNotify(msg->frame, 6, wparam, 0); break;
    case kFrameMsgDragEnd: FrameNotify(msg->frame, 8, wparam, 0); break;
    // The wanted size is that of one cell, with no regard to the space on offer.
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (rec->list != HFrameImageList::None && rec->cell != kNoCell) {
            float size[2] = {0, 0};
            FrameImageListGetCellSize(rec->list, size);
            *q->answer = FrameSize{size[0], size[1]};
        } else {
            *q->answer = FrameSize{0, 0};
        }
        break;
    }
    // The reply carries a fresh duplicate, so whoever sends 70 must close the list it receives.
    case 70: {
        auto* out = reinterpret_cast<CtlImageListImage*>(lparam);
        ED_ASSERT(out != nullptr, kSource, 200);
        out->list = rec->list != HFrameImageList::None ? Duplicate(rec->list) : HFrameImageList::None;
        out->cell = rec->cell;
        break;
    }
    case 71:
        ED_ASSERT(lparam != 0, kSource, 210);
        *reinterpret_cast<uint32_t*>(lparam) = rec->cell;
        break;
    // Switches the cell within the list already held. The list handle is not touched, which makes
    // this cheaper than message 73.
    case 72:
        ED_ASSERT(rec->list != HFrameImageList::None, kSource, 220);
        rec->cell = static_cast<uint32_t>(wparam);
        FrameInvalidateLayers(msg->frame, 0x20);
        break;
    case 73: SetImage(rec, reinterpret_cast<const CtlImageListImage*>(wparam)); break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void CtlImageListGetImage(FrameId frame, HFrameImageList* list, uint32_t* cell) {
    // Preset to the empty state, so the outputs are defined even if the frame gives no answer.
    CtlImageListImage image{HFrameImageList::None, kNoCell};
    FrameSend(frame, 70, 0, reinterpret_cast<intptr_t>(&image));
    // With a list output the duplicate passes to the caller, who must close it. Without one it is
    // closed here, otherwise a caller asking just for the cell would leak a handle.
    if (list) *list = image.list;
    else if (image.list != HFrameImageList::None) HandleClose(AsHandle(image.list));
    if (cell) *cell = image.cell;
}

// The list must not be None. The record can live on the stack because SetImage has taken its
// duplicate by the time the send returns.
void CtlImageListSetImage(FrameId frame, HFrameImageList list, uint32_t cell) {
    const CtlImageListImage image{list, cell};
    FrameSend(frame, 73, reinterpret_cast<intptr_t>(&image), 0);
}
