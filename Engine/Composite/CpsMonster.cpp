// CpsMonster: creature composites.
#include "Engine/Composite/CpsMonster.h"

#include "Base/rtl/Log.h"
#include "Engine/Composite/CpsCache.h"
#include "Engine/Composite/CpsComponent.h"
#include "Engine/Composite/CpsData.h"
#include "Engine/Composite/CpsPlayer.h"

namespace {

// Builds the model of a creature composite in one of three ways: from an agent's creature, from a
// model file with one geometry file, or from a short list of composite parts. The parts path works
// like a small player build: it creates a player model on the skeleton part, combines the geometry
// of the others and then blits their textures. Each path ends by handing the caller its model
// through GetModel.
constexpr uint32_t kSkeletonKind = 0;
constexpr uint32_t kPartsSizeIndex = 1; // the small composite textures: parts show in portraits
constexpr uint32_t kPartsModelFlags = 0x100;

// The model file of a skeleton part, 0 for any other part.
FileId SkeletonFile(uint32_t id) {
    // Only slot 0 is read, so a skeleton record without a sex 0 file does not count as a skeleton.
    const CompositeRecord* r = CompositeGetRecord(id);
    return r && CompositeRecordKind(id) == kSkeletonKind ? r->files[0] : 0;
}

} // namespace

CICompositeMonster::CICompositeMonster(AgentId agent, uint32_t identity, const Vector3& position, HModel* outModel,
                                       float* outScale) {
    model = CompositeMonsterGetModel(agent, identity, position);
    // The top byte is a percentage: 150 gives a scale of 1.5.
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

bool CICompositeMonster::HasSkeleton(const Parts& parts) {
    for (uint32_t i = 0; i < parts.count && i < kPartIds; ++i)
        if (SkeletonFile(parts.ids[i])) return true;
    return false;
}

CICompositeMonster::CICompositeMonster(const Parts& parts, const Vector3& position, HModel* outModel) {
    const uint32_t count = parts.count < kPartIds ? parts.count : kPartIds;
    // kPartIds, one past the last index, stands for "no skeleton found"; the model is then created
    // with file 0.
    uint32_t skeleton = kPartIds;
    for (uint32_t i = 0; i < count && skeleton == kPartIds; ++i)
        if (SkeletonFile(parts.ids[i])) skeleton = i;
    model = CompositeCreatePlayerModel(skeleton < kPartIds ? SkeletonFile(parts.ids[skeleton]) : 0, kPartsSizeIndex,
                                       position, kPartsModelFlags);
    FileId geometry[kPartIds];
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CompositeRecord* r = i == skeleton ? nullptr : CompositeGetRecord(parts.ids[i]);
        if (!r) continue;
        // The sex 0 geometry is preferred and the sex 1 file fills in when there is none.
        const FileId g = r->files[0] ? r->files[0] : r->files[5];
        if (g) geometry[n++] = g;
    }
    if (n) ModelCombineFileIds(model, n, geometry, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        if (i == skeleton) continue;
        const uint32_t id = parts.ids[i];
        const uint32_t component = CompositeComponentOfKind(CompositeRecordKind(id));
        const CompositeRecord* r = CompositeGetRecord(id);
        if (!r || component >= kCompositeNoComponent) continue;
        // The piece lives for one pass: its destructor releases the textures after they have been
        // copied into the model. Sex 0 is used for both loading and regions, and the profession
        // comes from the part's own descriptor.
        CICompositeComponent piece;
        piece.Set(id, 0, kPartsSizeIndex, nullptr);
        piece.Blit(model, (r->descriptor >> kCompositeProfessionShift) & 0xF, 0, component, kPartsSizeIndex);
    }
    if (outModel) *outModel = GetModel();
}
