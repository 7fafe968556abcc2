// Material sets under churn: 200 instances of 10 models, in 3 effect sets (none, {3}, {5, 3}),
// destroyed and created again every frame, with the model clock stepping 16 ms. Reported: the
// first frame's time, the mean of the later frames, their ratio (target <= 0.2) and the number
// of sets built after the first frame (target 0: every later frame finds its sets cached).
#include "Base/rtl/File.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlTest.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlTexSets.h"
#include "tools/tmet/TmetText.h"

#include "bench/Model/BenchModelSupport.h"
#include "bench/support/HvBench.h"

#include <string>
#include <vector>

namespace {

// Measures how much a frame of model churn costs once its material sets have been built. Setup
// stores ten models and loads an effect table once per process; Frame then creates 200 instances,
// adds effects to them, closes them all and steps the clock. The benchmark times one cold frame
// and the following 19, and compares ModelMaterialSetsBuilt before and after the later ones.
constexpr uint32_t kModels = 10, kInstances = 200, kFrames = 20;

// Two texture groups of two textures each, one geoset per group.
std::string Description(uint32_t k) {
    // The geometry and the animation of a model carry this same signature, and it differs from
    // model to model.
    const std::string sig = std::to_string(0x700 + k);
    std::string t = "geometry\n  signature " + sig + "\n";
    for (int g = 0; g < 2; ++g) t += "  texgroup 0 1 0 0\n    texref 1 0 0 0 0\n    texref 1 0 0 4 1\n";
    for (int g = 0; g < 2; ++g)
        t += "  geoset material=" + std::to_string(g) +
             "\n    positions -1 -1 0  1 -1 0  0 1 0  0 0 8\n    normalv 0 -1 0  1 0 0  0 1 0  0 0 1\n"
             "    indices 0 1 3  1 2 3  2 0 3\n    groups 4:1\n    bones 0\n  end\n";
    t += "end\nanimation\n  signature " + sig + "\n  bone 0 0 0 flags=0x0\n  sequence 1 0 100000 0 0 0 0\nend\n";
    // The texture names contain k, so no two models name the same textures.
    t += "names 3003 m" + std::to_string(k) + "a.tex m" + std::to_string(k) + "b.tex\n";
    return t;
}

struct Scene {
    std::vector<std::wstring> names;
};

Scene& Setup() {
    static Scene scene = [] {
        Scene s;
        BenchModelInstall();
        for (uint32_t k = 0; k < kModels; ++k) s.names.push_back(BenchModelStore(0x7100 + k, Description(k)));
        TmetDescription d;
        std::string error;
        TmetParse("colour 0xff40c0ff\ntexture 0x2a1001\neffect 3 1\n  stage 4 0 0 0 -1\n"
                  "effect 0x503 2\n  stage 4 1 0 0 -2\n  stage 1 0 0 0 -1\n",
                  &d, &error);
        const std::vector<uint8_t> bytes = TmetEncode(d);
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, temp);
        // GetTempPathW ends its path with a backslash, so the name can follow directly. The
        // process id keeps benchmarks running at the same time from writing the same file.
        const std::wstring path = std::wstring(temp) + L"HvBenchFx-" + std::to_wstring(GetCurrentProcessId()) + L".tmet";
        int err = -1;
        HFile f = FileOpen(path.c_str(), kFileAccessWrite, &err);
        FileWriteAll(f, bytes.data(), uint32_t(bytes.size()));
        // The file has to be closed here, as the next call opens it again by its path.
        HandleClose(f);
        ModelEffectsInitialize(ModelEffectTableOf(0), path.c_str());
        return s;
    }();
    return scene;
}

void Frame(void*) {
    Scene& s = Setup();
    std::vector<HModel> models;
    models.reserve(kInstances);
    for (uint32_t i = 0; i < kInstances; ++i) {
        HModel m = ModelCreate(s.names[i % kModels].c_str(), {float(i), 0, 0}, 0x20, nullptr);
        // Each block of ten instances covers all ten models with one effect set. Instance 47 is
        // model 7 in block 4, and 4 % 3 = 1 gives it effect 3 alone. The 20 blocks split 7, 7 and
        // 6 among the sets.
        const uint32_t set = (i / kModels) % 3;
        if (set >= 1) ModelAddEffect(m, 3);
        if (set == 2) ModelAddEffect(m, 5);
        models.push_back(m);
    }
    // No instance lives on into the next frame, so a set is found again there only if it outlasts
    // its users.
    for (HModel m : models) HandleClose(reinterpret_cast<HandleRecord*>(m));
    ModelAdvanceTime(0.016f);
}

} // namespace

HV_BENCH_UNIT(ModelMaterialSetChurn, 1, "frames") {
    // Run ahead of the timing, so that storing the files does not count towards the first frame.
    // That frame is cold only if nothing called Frame earlier in the process.
    Setup();
    const double first = HvBenchSeconds(&Frame, nullptr);
    // Read between the first frame and the rest, so the difference below leaves out the sets the
    // first frame had to build.
    const uint32_t builtAfterFirst = ModelMaterialSetsBuilt();
    double later = 0;
    for (uint32_t f = 1; f < kFrames; ++f) later += HvBenchSeconds(&Frame, nullptr);
    later /= kFrames - 1;
    HvBenchReport("ModelMaterialSetChurn",
                  "first frame %.2f ms, later frames %.2f ms: ratio %.3f (target <= 0.2); sets built after the "
                  "first frame: %u (target 0)",
                  first * 1e3, later * 1e3, later / first, ModelMaterialSetsBuilt() - builtAfterFirst);
    HvBenchAtMost("ModelMaterialSetChurn", "later frames against first", later / first, 0.2);
    // With a limit of 0, a single set built in a later frame misses the target.
    HvBenchAtMost("ModelMaterialSetChurn", "sets built after the first frame", ModelMaterialSetsBuilt() - builtAfterFirst, 0);
    return kFrames;
}
