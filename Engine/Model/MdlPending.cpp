// The instance operations that belong to the graphics build, the material code, the sequences,
// the impostors and preloading, in the form an instance has before those exist: it shows the
// placeholder (never built), has no material sets and no impostor, and plays nothing. Each is
// replaced here by its real body as that code arrives.
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlFrame.h"
#include "Engine/Model/MdlInstance.h"

#include <algorithm>

void ModelReleaseMaterials(ModelInstance* model) {
    model->opaqueMaterials = model->translucentMaterials = nullptr;
}

void ModelApplyMaterials(ModelInstance*) {}

// Without material sets a binary material's slot lists its own controller records, as a set
// without an effect entry does; texture groups list none.
void ModelMaterialControllers(const ModelInstance* model, uint32_t, uint32_t material, std::vector<uint32_t>* out) {
    const ModelGeometry* g = model->geometry;
    if (material < g->texGroups.size() || material - g->texGroups.size() >= g->binMaterials.size()) return;
    const ModelBinMaterial& b = g->binMaterials[material - g->texGroups.size()];
    const uint32_t end = std::min<uint32_t>(b.endController, uint32_t(g->controllers.size()));
    for (uint32_t i = b.firstController; i < end; ++i) out->push_back(i);
}

void* ModelImpostorCreate(ModelInstance*, uint32_t, uint32_t) { return nullptr; }

void ModelImpostorMove(ModelInstance*) {}

void ModelImpostorRelease(void*) {}

void ModelFlushMaterialCaches() {}

void ModelImpostorsAdvance(uint32_t) {}

void ModelMaterialCacheAge(int32_t) {}

uint32_t ModelTexturesReady(ModelInstance*) { return 1; }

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

uint32_t ModelValidateMaterials(ModelInstance*) {
    return 1;
}

void ModelBuildMaterials(ModelInstance*) {}

HGrMaterial ModelSetMaterialOf(const ModelInstance*, uint32_t, uint32_t) {
    return HGrMaterial::None;
}

void ModelRebuildOverlay(ModelInstance*) {}
