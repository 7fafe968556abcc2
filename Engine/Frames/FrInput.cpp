// FrInput: the input modules' share of the frame record and of the toolkit's seams (part
// construction, state changes, stack completion, destruction), their event handlers, and the
// stock skin procedure.
#include "Engine/Frames/FrInternal.h"

#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"

namespace {

const char kSource[] = "FrInput";

// Runs the teardown for the mouse, tooltip, non-client and cursor parts from the single mouse slot
// of the hook table.
void MouseGoing(FrameRecord* r) {
    // The id is copied first because r may no longer be valid once FrMouseFrameGoing returns; if
    // the frame died in that call, the remaining steps must not touch r.
    FrameId id = r->proc.id;
    FrMouseFrameGoing(r);
    if (!FrameIdIsLive(id)) return;
    FrTipFrameGoing(r);
    FrNonclientRemove(r);
    FrCursorFrameGoing(r);
}

void OrderChanged() {
    FrameCacheInvalidateOrder();
    FrMouseRequestRefresh();
}

FrameRecord* DragImage() { return FrCursorDragImage(); }

// The stock skin's colours by layer (alpha, red, green, blue).
constexpr Color32 kSkinColours[kFrameLayerCount] = {
    0xFF000000u, 0xFF202020u, 0xFF808080u, 0xFFFFFFFFu, 0xFF808080u,
    0xFF808080u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x20000000u, 0x20000000u,
};

} // namespace

void FrInputPartInit(FrameRecord* r) {
    // The initial mouse flags are 0x11, left button plus hover, so middle, right, wheel and
    // drop-target traffic must be switched on per frame.
    r->input = FrameInputPart{0, kFrameMouseInitial, 0, 0, 0, nullptr, nullptr};
    FrCursorPartCreated();
    FrMouseRequestRefresh();
}

void FrInputInstallHooks(FrPartHooks& h) {
    // Only the keyboard and mouse slots are written here; the table's other slots keep what they
    // held.
    h.stateChanged[kFrPartKeyboard] = &FrKeyStateChanged;
    h.stateChanged[kFrPartMouse] = &FrMouseStateChanged;
    h.stackBuilt[kFrPartKeyboard] = &FrKeyStackBuilt;
    h.stackBuilt[kFrPartMouse] = &FrMouseStackBuilt;
    h.frameGoing[kFrPartKeyboard] = &FrKeyFrameGoing;
    h.frameGoing[kFrPartMouse] = &MouseGoing;
    h.drawOrderChanged = &OrderChanged;
    h.dragImageFrame = &DragImage;
    h.setFocus = &FrKeySetFocus;
}

void FrInputHandlersRegister() {
    FrMouseRegisterHandlers();
    FrKeyRegisterHandlers();
}

void FrInputStop() {
    FrTipSetOwner(nullptr);
    FrMouseForgetPosition();
}

intptr_t FrameSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code != kFrameMsgDrawElement) return FrameDefaultProc(msg, wparam, lparam);
    const auto* rec = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
    ED_ASSERT(rec != nullptr && rec->layer < kFrameLayerCount, kSource, 100);
    // Repeats the asserted condition so that, if execution continues, layer 10 or above cannot
    // index past the ten colours; nothing is drawn then.
    if (!rec || rec->layer >= kFrameLayerCount) return 0;
    // Layer 8, for example, gives 0x20000000: black at alpha 32 of 255.
    Color32 colour = kSkinColours[rec->layer];
    HGrMaterial material = GrMaterialCreateSolid(&colour, 0x3E0, 0);
    FrameAddImage(msg->frame, rec->rect, material, FramePoint{1.0f, 1.0f}, FramePoint{0.0f, 0.0f}, rec->layer,
                  rec->out);
    // The handle is created for each message, so it is closed here, after FrameAddImage has used
    // it.
    GrMaterialClose(material);
    return 0;
}
