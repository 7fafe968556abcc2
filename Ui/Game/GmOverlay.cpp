// GmOverlay: see GmOverlay.h.
#include "Ui/Game/GmOverlay.h"

#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Frames/FrInputApi.h"

namespace {

const char kSource[] = "GmOverlay";

// The frame's instance word holds the material handle itself, not a pointer to an object, so there
// is no state to allocate or delete.
HGrMaterial& Material(const FrameMsg* msg) { return *reinterpret_cast<HGrMaterial*>(msg->instance); }

} // namespace

intptr_t GmOverlayProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: {
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        // On attach wparam points to the creation argument, and that argument is in turn the
        // pointer to the colour.
        const intptr_t argument = wparam ? *reinterpret_cast<const intptr_t*>(wparam) : 0;
        const auto* colour = reinterpret_cast<const Color32*>(argument);
        ED_ASSERT(colour != nullptr, kSource, 100);
        if (colour) Material(msg) = GrMaterialCreateSolid(colour, 992, 18);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgDetach:
        if (Material(msg) != HGrMaterial::None) GrMaterialClose(Material(msg));
        // The handle is cleared after closing, so the test for None keeps a closed material from
        // being drawn or closed again.
        Material(msg) = HGrMaterial::None;
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDrawContent:
        // Draws only when layer 8 is in the mask (1 << 8 = 256) and a material exists.
        if (const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
            d && (d->layerMask & (1u << 8)) && Material(msg) != HGrMaterial::None)
            FrameAddImage(msg->frame, d->frame, Material(msg), FramePoint{0, 0}, FramePoint{1, 1}, 8, nullptr);
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}
