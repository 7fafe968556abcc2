// The map once per frame on the demo map (tools/map/demo): MapUpdate, MapReflect and MapRender
// along a camera path after a warm-up pass over it, on a renderer whose back end only counts
// what it receives. A frame's map work must stay within a quarter of a 16.7 ms frame; each
// step's share is printed.
#include "bench/Map/BenchMapDemo.h"
#include "bench/support/HvBench.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlFile.h"
#include "FileSys/ExeFile.h"
#include "Os/OsWin.h"
#include "W9x/W9x.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFrames = 240;
constexpr float kFrameTime = 1.0f / 60.0f;

uint32_t CountingBackEnd(uint32_t, uint32_t, const void*) { return GrDdiOk; }

std::wstring s_archivePath; // the scratch archive, removed at the end

// The renderer on the counting back end, a scratch archive with the demo's tower model and
// map, and the map loaded (expanded on its first load) into a context of its own.
bool Setup(HGrDevice* device, PropContext** context) {
    W9xInstall();
    ExeFileInstallLayer();
    GrDdiSetBackEnd(GrBackEndStub, &CountingBackEnd);
    GrTextureInstall();
    GrMaterialInstall();
    GrModelInstall();
    *device = GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
    if (*device == HGrDevice::None) return false;
    GrDeviceSetDefault(*device);
    GrDeviceApplySettings(*device);
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path =
        std::wstring(temp) + L"HvBenchMapFrame-" + std::to_wstring(GetCurrentProcessId()) + L".arc";
    DeleteFileW(path.c_str());
    s_archivePath = path;
    int err = -1;
    FileSetDefaultArchive(FileOpenArchive(path.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr));
    if (FileGetDefaultArchive() == HArchive::None) return false;

    if (!BenchMapDemoStore("MapFrame", HV_MAP_DEMO_DIR)) return false;
    *context = PropContextCreate(PropInteractive | PropNoCreate);
    PropSetCurrent(*context);
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kBenchDemoMapFile, name);
    MapLoad(name, 0, nullptr, nullptr);
    return MapIsLoaded() && !MapIsDefault();
}

struct Steps {
    double update = 0, reflect = 0, render = 0;
};

// One pass along the camera path: a quarter turn around the map's middle.
void Pass(HGrDevice device, Steps* steps) {
    using Clock = std::chrono::steady_clock;
    Array<HGrModel> list, second;
    list.SetStep(256);
    second.SetStep(64);
    for (uint32_t i = 0; i < kFrames; ++i) {
        const float a = 1.5707964f * float(i) / float(kFrames - 1);
        const Vector3 eye{2048.0f * std::cos(a), 2048.0f * std::sin(a), -1024.0f}, target{0, 0, 0}, up{0, 0, -1};
        GrTransLoadIdentity(GrStackProjection);
        GrTransPerspectiveFov(GrStackProjection, 1, 1.0f, 60000.0f, 4.0f / 3.0f);
        GrTransLoadIdentity(GrStackView);
        GrTransLookAt(GrStackView, eye, target, up);
        GrTransLoadIdentity(GrStackObject);
        Vector3 direction{};
        uint32_t flag = 0;
        Color32 colour = 0;
        const auto t0 = Clock::now();
        MapUpdate(eye, target, kFrameTime, up, &direction);
        const auto t1 = Clock::now();
        MapReflect(0, nullptr, kFrameTime);
        const auto t2 = Clock::now();
        MapRender(&list, &second, kFrameTime, &flag, &colour);
        const auto t3 = Clock::now();
        steps->update += std::chrono::duration<double>(t1 - t0).count();
        steps->reflect += std::chrono::duration<double>(t2 - t1).count();
        steps->render += std::chrono::duration<double>(t3 - t2).count();
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &colour);
        GrDeviceDrawModels(device, list.Count(), list.Data(), 0);
        GrDeviceEndScene(device);
        GrDeviceEndFrame(device);
        list.Truncate(0);
        second.Truncate(0);
    }
}

} // namespace

HV_BENCH(MapFrame, 1) {
    HGrDevice device = HGrDevice::None;
    PropContext* context = nullptr;
    if (!Setup(&device, &context)) {
        HvBenchReport("MapFrame", "the demo map could not be set up");
        return 0;
    }
    Steps warm, steps;
    Pass(device, &warm);
    Pass(device, &steps);
    const double total = steps.update + steps.reflect + steps.render;
    const double frame = total / kFrames;
    HvBenchReport("MapFrame",
                  "%.3f ms a frame = %.3f of a 16.7 ms frame (target <= 0.25): update %.0f%%, reflection %.0f%%, "
                  "render %.0f%%",
                  frame * 1e3, frame / (1.0 / 60.0), 100.0 * steps.update / total, 100.0 * steps.reflect / total,
                  100.0 * steps.render / total);
    HvBenchAtMost("MapFrame", "share of a 16.7 ms frame", frame / (1.0 / 60.0), 0.25);
    MapUnload();
    PropSetCurrent(nullptr);
    PropContextDestroy(context);
    GrTransShutdown();
    HandleClose(reinterpret_cast<HandleRecord*>(device));
    const HArchive archive = FileGetDefaultArchive();
    FileSetDefaultArchive(HArchive::None);
    if (archive != HArchive::None) HandleClose(archive);
    DeleteFileW(s_archivePath.c_str());
    return kFrames;
}
