// CpsMonster: creature composites.
#include "Engine/Composite/CpsMonster.h"

#include "Base/rtl/Log.h"
#include "Engine/Composite/CpsCache.h"

CICompositeMonster::CICompositeMonster(AgentId agent, uint32_t identity, const Vector3& position, HModel* outModel,
                                       float* outScale) {
    model = CompositeMonsterGetModel(agent, identity, position);
    const uint32_t percent = AgentClientGetAgentTint(agent) >> 24;
    float scale = float(percent) * 0.01f;
    if (percent == 0) {
        LogPrintfA(LogProblem, "Composite: creature %u asks for scale 0; the model keeps its own scale.", agent);
        scale = 1.0f;
    } else if (percent != 100) {
        ModelSetScale(model, scale);
    }
    if (outScale) *outScale = scale;
    if (outModel) *outModel = GetModel();
}

CICompositeMonster::CICompositeMonster(const Files& files, const Vector3& position, HModel* outModel, float* outScale) {
    model = CompositeCreateModelPlain(files.model, files.geometry, position);
    if (outScale) *outScale = 1.0f;
    if (outModel) *outModel = GetModel();
}
