// Posing animated models: 100 and 1,000 instances of a 30-bone model (every bone with moving
// translation and rotation keys) posed every frame and queued into a renderer whose back end
// only counts what it receives. Reported: microseconds per instance for both counts, and their
// ratio (target: 1,000 instances cost at most 1.5 times per instance what 100 do).
#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"
#include "FileSys/ExeFile.h"
#include "Os/OsWin.h"
#include "W9x/W9x.h"
#include "tools/mdl/MdlText.h"

#include "bench/Model/BenchModelSupport.h"
#include "bench/support/HvBench.h"

#include <string>
#include <vector>

namespace {

constexpr FileId kId = 0x4242;
constexpr uint32_t kBones = 30;

// One geoset on bone 0; every bone a sibling of the first (one level deep), each moving.
std::string Description() {
    std::string t = "geometry\n  signature 0x50\n  texgroup 0 1 0 0\n  geoset material=0\n"
                    "    positions -1 -1 0  1 -1 0  0 1 0  0 0 8\n    normalv 0 -1 0  1 0 0  0 1 0  0 0 1\n"
                    "    indices 0 1 3  1 2 3  2 0 3\n    groups 4:1\n    bones 0\n  end\nend\n"
                    "animation\n  signature 0x50\n";
    for (uint32_t b = 0; b < kBones; ++b) {
        t += "  bone 0 0 " + std::to_string(b) + (b ? " flags=0x1\n" : " flags=0x0\n");
        t += "    t 0 0 0 0\n    t 50000 0 0 3\n    t 100000 0 0 0\n";
        t += "    r 0 32768 32768 32768\n    r 50000 40000 32768 32768\n    r 100000 32768 32768 32768\n";
    }
    t += "  sequence 1 0 100000 0 0 0 0\nend\n";
    return t;
}

struct Scene {
    std::vector<HModel> models;
};

Scene& Setup() {
    static Scene scene = [] {
        Scene s;
        const std::wstring name = BenchModelStore(kId, Description());
        for (uint32_t i = 0; i < 1000; ++i)
            s.models.push_back(ModelCreate(name.c_str(), {float(i % 40) * 10, float(i / 40) * 10, 0}, 0x20, nullptr));
        ModelViewChanged(0, -100, 50, 0, 1, 0);
        return s;
    }();
    return scene;
}

Array<HGrModel> s_list;

void PoseFrame(uint32_t count) {
    Scene& s = Setup();
    ModelAdvanceTime(0.016f);
    s_list.Truncate(0);
    for (uint32_t i = 0; i < count; ++i) ModelRender(s.models[i], &s_list, 0.016f, 0);
    HvBenchKeep(s_list.Count());
}

double PerInstance(uint32_t count) {
    auto run = [](void* arg) {
        const uint32_t n = *static_cast<uint32_t*>(arg);
        for (int f = 0; f < 20; ++f) PoseFrame(n);
    };
    double best = 1e30;
    for (int r = 0; r < 5; ++r) {
        const double t = HvBenchSeconds(run, &count);
        if (t < best) best = t;
    }
    return best / 20 / count * 1e6;
}

} // namespace

HV_BENCH_UNIT(ModelPose100, 9, "instances") {
    PoseFrame(100);
    return 100;
}

HV_BENCH_UNIT(ModelPose1000, 9, "instances") {
    PoseFrame(1000);
    return 1000;
}

HV_BENCH_UNIT(ModelPoseScaling, 1, "instances") {
    const double a = PerInstance(100), b = PerInstance(1000);
    HvBenchReport("ModelPoseScaling", "%.2f us per instance at 100, %.2f at 1000: ratio %.2f (target <= 1.5)", a, b,
                  b / a);
    HvBenchAtMost("ModelPoseScaling", "per instance at 1000 against 100", b / a, 1.5);
    return 0;
}
