// GmCreationStandIns: see GmCreationStandIns.h.
#include "tests/standins/GmCreationStandIns.h"

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"

#include <map>

namespace {

// Keeps two stores for the doll frames: a map from frame to look word and one message list shared
// by all frames. GmDollStandInProc fills both as messages arrive and reads the map back when
// content is drawn. The remaining functions look up or empty the same stores, so tests see what
// the proc recorded.
std::map<FrameId, uint32_t>& Looks() {
    static std::map<FrameId, uint32_t> m;
    return m;
}

} // namespace

std::vector<std::pair<FrameId, std::pair<uint32_t, intptr_t>>>& GmDollStandInLog() {
    static std::vector<std::pair<FrameId, std::pair<uint32_t, intptr_t>>> log;
    return log;
}

uint32_t GmDollStandInLook(FrameId frame) {
    auto it = Looks().find(frame);
    return it == Looks().end() ? 0u : it->second;
}

void GmCreationStandInsReset() {
    Looks().clear();
    GmDollStandInLog().clear();
}

intptr_t GmDollStandInProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    if (frame != 0 && msg->code >= kCtlMsgFirst && msg->code < 0x10000000u)
        GmDollStandInLog().push_back({frame, {msg->code, wparam}});
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgDetach: Looks().erase(frame); break;
    case 71:
        Looks()[frame] = uint32_t(wparam);
        FrameInvalidate(frame);
        return 0;
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // The count test comes before the [] below, which would otherwise add a zero entry for a
        // frame that was never given a look.
        if (rec && (rec->layerMask & 1) && Looks().count(frame)) {
            // Alpha is forced to opaque and the word's top byte dropped: 0x12345678 draws as
            // 0xFF345678.
            const Color32 colour = 0xFF000000u | (Looks()[frame] & 0xFFFFFFu);
            HGrMaterial material = GrMaterialCreateSolid(&colour, 0x3E0, 0);
            FrameAddImage(frame, rec->frame, material, FramePoint{0, 0}, FramePoint{1, 1}, 0, nullptr);
            if (material != HGrMaterial::None) GrMaterialClose(material);
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
