// The instance operations that belong to the graphics build, the material code, the sequences,
// the impostors and preloading, in the form an instance has before those exist: it shows the
// placeholder (never built), has no material sets and no impostor, and plays nothing. Each is
// replaced here by its real body as that code arrives.
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlFrame.h"
#include "Engine/Model/MdlInstance.h"

#include <algorithm>

void* ModelImpostorCreate(ModelInstance*, uint32_t, uint32_t) { return nullptr; }

void ModelImpostorMove(ModelInstance*) {}

void ModelImpostorRelease(void*) {}

void ModelPreloadShutdown() {}

void ModelCombineGeometry(ModelGeometry*, uint32_t, ModelGeometry* const*, ModelAnimation*, HGrTexture*, uint32_t*) {}

void ModelImpostorsAdvance(uint32_t) {}

void ModelPreloadUpdate() {}

uint32_t ModelImpostorsEnabled() {
    return 0;
}

uint32_t ModelImpostorUpdate(void*, const Vector3&, float, uint32_t, uint32_t, uint32_t* counted) {
    *counted = 0;
    return 0;
}

int32_t ModelImpostorGetFade(void*) {
    return 0;
}

HGrModel ModelImpostorGetModel(void*) {
    return HGrModel::None;
}

void ModelImpostorPlace(void*, float[3][4], const float[2], float) {}

uint32_t ModelImpostorFade(void*, uint8_t* opacity, float requested) {
    *opacity = uint8_t(requested);
    return 0;
}

void ModelRebuildOverlay(ModelInstance*) {}
