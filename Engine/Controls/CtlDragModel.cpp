// CtlDragModel: the drag model.
#include "Engine/Controls/CtlDragModel.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

namespace {

const char kSource[] = "CtlDragModel";

struct DragModelRecord {
    HGrModel model;
};

HandleRecord* AsHandle(HGrModel model) { return reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(model)); }

// A null word and a word holding None both leave the record without a model. The reference held so
// far is closed, then the record takes a duplicate of its own, so the caller still owns the handle
// it passed in.
void SetModel(FrameId frame, DragModelRecord* rec, const HGrModel* word) {
    HandleFieldClose(rec);
    const HGrModel model = word ? *word : HGrModel::None;
    rec->model = model != HGrModel::None
                     ? static_cast<HGrModel>(reinterpret_cast<uintptr_t>(HandleDuplicate(AsHandle(model))))
                     : HGrModel::None;
    FrameInvalidate(frame);
}

} // namespace

void HandleFieldClose(void* record) {
    // The handle must be the first word of the record, so DragModelRecord has to keep model as its
    // first field.
    const uintptr_t handle = *static_cast<const uintptr_t*>(record);
    if (handle) HandleClose(reinterpret_cast<HandleRecord*>(handle));
}

intptr_t CtlDragModelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
        auto* rec = static_cast<DragModelRecord*>(MemAlloc(sizeof(DragModelRecord), 0, kSource, 101));
        // SetModel closes whatever the field holds, so the newly allocated record needs None here
        // before the first call.
        rec->model = HGrModel::None;
        *msg->instance = reinterpret_cast<uintptr_t>(rec);
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        // wparam points to the creation word, and that word is itself the pointer to the handle.
        // Message 70 passes the pointer to the handle directly.
        const auto* word = wparam ? reinterpret_cast<const HGrModel*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
        if (word && *word != HGrModel::None) SetModel(msg->frame, rec, word);
        return 0;
    }
    case kFrameMsgDetach: {
        ED_ASSERT(CtlInstanceSet(msg), kSource, 110);
        auto* rec = CtlRecordOf<DragModelRecord>(msg);
        HandleFieldClose(rec);
        MemFree(rec);
        *msg->instance = 0;
        return 0;
    }
    default: break;
    }
    auto* rec = CtlRecordOf<DragModelRecord>(msg);
    // Before attach and after detach there is no record, and messages go straight to the default
    // procedure.
    if (!rec) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (rec->model != HGrModel::None && (d->layerMask & 0x20)) FrameAddModels(msg->frame, 1, &rec->model, 4);
        break;
    }
    case 70: SetModel(msg->frame, rec, reinterpret_cast<const HGrModel*>(wparam)); break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
