// map view: a map of an archive drawn in a window the way the in-game view drives it, along a
// camera path, with the last frame saved as a BMP.
#include "tools/map/MapView.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/MapSeams.h"
#include "Engine/Map/PathPos.h"
#include "FileSys/ExeFile.h"
#include "Os/OsWin.h"
#include "W9x/W9x.h"
#include "tools/ToolFiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr float kFrameTime = 1.0f / 60.0f;
constexpr Color32 kClear = 0xFF303030u; // the colour where nothing is drawn (and no haze)
constexpr float kFieldOfView = 1.0f;    // radians, vertical
constexpr float kFarDistance = 60000.0f;

// Sounds the map asked for, counted; nothing is played.
struct SoundCount {
    static uint32_t& Started() {
        static uint32_t n = 0;
        return n;
    }
    static void* Play(const wchar_t*, uint32_t) {
        ++Started();
        static int token;
        return &token;
    }
};

// Problems the engine logged, echoed on the error output.
void Sink(int level, const wchar_t* text) {
    if (level < LogProblem) return;
    std::string line;
    for (const wchar_t* p = text; *p; ++p) line += (*p >= 0x20 && *p < 0x7F) ? char(*p) : '?';
    std::fprintf(stderr, "map view: %s\n", line.c_str());
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The camera of frame i of n: a quarter turn around the middle of the map rectangle that ends
// east of it, looking at the ground there from a third of the map's size away and a fifth as
// high, so that the upper part of the frame shows what lies beyond the map (the sky, or the
// haze colour the frame is cleared with).
void CameraAt(uint32_t i, uint32_t n, const Rect& rect, float ground, Vector3* eye, Vector3* target) {
    const float cx = 0.5f * (rect.left + rect.right), cy = 0.5f * (rect.top + rect.bottom);
    const float size = std::fmin(rect.right - rect.left, rect.bottom - rect.top);
    const float radius = size / 3.0f;
    const float angle = n > 1 ? 1.5707964f * (float(i) / float(n - 1) - 1.0f) : 0.0f;
    *target = Vector3{cx, cy, ground};
    // z grows downward: the eye stands above the ground.
    *eye = Vector3{cx + radius * std::cos(angle), cy + radius * std::sin(angle), ground - 0.2f * radius};
}

bool SaveShot(HGrDevice device, const char* path, bool force) {
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0);
    const uint32_t size[2] = {kWidth, kHeight};
    GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Xrgb8888), size, pixels.data());
    const uint8_t* levels[1] = {reinterpret_cast<const uint8_t*>(pixels.data())};
    ImgBytes bmp;
    if (!ImgBmpSave(levels, nullptr, ImgFormat::Xrgb8888, ImgSize{kWidth, kHeight}, 1, &bmp)) {
        std::fprintf(stderr, "map: the frame could not be encoded\n");
        return false;
    }
    return ToolWriteFile("map", path, bmp.Data(), bmp.Count(), force);
}

bool ParseCount(const std::string& text, uint32_t* out) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end || text[0] == '-' || v == 0 || v > 100000) return false;
    *out = uint32_t(v);
    return true;
}

} // namespace

int MapViewRun(const std::vector<std::string>& args, bool force) {
    // args: view ARCHIVE ID [--frames N] [--shot FILE]
    if (args.size() < 3) return -1;
    uint32_t frames = 60;
    std::string shot;
    for (size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--frames" && i + 1 < args.size()) {
            if (!ParseCount(args[++i], &frames)) {
                std::fprintf(stderr, "map: '%s' is not a frame count 1 to 100000\n", args[i].c_str());
                return 1;
            }
        } else if (args[i] == "--shot" && i + 1 < args.size()) {
            shot = args[++i];
        } else {
            return -1;
        }
    }
    char* end = nullptr;
    const unsigned long long id = std::strtoull(args[2].c_str(), &end, 0);
    if (args[2].empty() || *end || args[2][0] == '-' || id == 0 || id > kFileIdLargest) {
        std::fprintf(stderr, "map: '%s' is not a file id 1 to %u\n", args[2].c_str(), unsigned(kFileIdLargest));
        return 1;
    }
    if (!ToolFileExists(args[1].c_str())) {
        std::fprintf(stderr, "map: '%s' cannot be opened: no such file\n", args[1].c_str());
        return 1;
    }
    if (!shot.empty() && !ToolMayWrite("map", shot.c_str(), force)) return 1;

    // The archive opens as the client opens it: expanded copies of maps and models it lacks are
    // stored in it.
    const std::wstring archivePath(args[1].begin(), args[1].end());
    W9xInstall();
    ExeFileInstallLayer();
    int error = 0;
    // Looked at read-only first: opening a file that is not an archive for writing would make
    // a new archive of it.
    HArchive archive = FileOpenArchive(archivePath.c_str(), kFileAccessRead, &error, nullptr);
    if (archive != HArchive::None) {
        HandleClose(archive);
        archive = FileOpenArchive(archivePath.c_str(), kFileAccessRead | kFileAccessWrite, &error, nullptr);
    }
    if (archive == HArchive::None) {
        std::fprintf(stderr, "map: '%s' is not a usable archive (error %d)\n", args[1].c_str(), error);
        return 2;
    }
    FileSetDefaultArchive(archive);
    LogAddSink(&Sink);
    PropContext* context = PropContextCreate(PropInteractive | PropNoCreate);
    PropSetCurrent(context);
    static const MapSoundCalls sounds = {&SoundCount::Play, nullptr, nullptr, nullptr, nullptr, nullptr};
    MapSetSoundCalls(&sounds);

    int result = 0;
    Dx9DdiRegister();
    DxDdiRegister(); // the last resort of the automatic choice
    GrTextureInstall();
    GrMaterialInstall();
    GrModelInstall();
    HGrDevice device = GrDeviceCreate(GrBackEndAuto, 0, HGrDevice::None);
    if (device != HGrDevice::None) {
        GrDeviceSetDefault(device);
        GrDeviceSetTitle(device, L"map view");
        GrDeviceSetProperty(device, GrSettingsWindowed, GrPropWidth, kWidth);
        GrDeviceSetProperty(device, GrSettingsWindowed, GrPropHeight, kHeight);
        GrDeviceSelectSettings(device, GrSettingsWindowed);
    }
    if (device == HGrDevice::None || !GrDeviceApplySettings(device)) {
        std::fprintf(stderr, "map: no graphics device could be opened\n");
        result = 1;
    } else {
        wchar_t name[kFilePackedNameSize] = {};
        FileIdToName(uint32_t(id), name);
        MapLoad(name, 0, nullptr, nullptr);
        if (!MapIsLoaded() || MapIsDefault()) {
            std::fprintf(stderr, "map: map %s of '%s' %s\n", args[2].c_str(), args[1].c_str(),
                         MapIsDefault() == MapOriginDefaultMissing ? "is not in the archive" : "does not load");
            result = 2;
        } else {
            Rect rect{};
            MapGetRect(&rect);
            const float cx = 0.5f * (rect.left + rect.right), cy = 0.5f * (rect.top + rect.bottom);
            const float ground = MapGetAltitude(PathPos{cx, cy, 0, 0}, 100000.0f);
            Array<HGrModel> list, second;
            list.SetStep(256);
            second.SetStep(64);
            uint32_t waterFrames = 0, most = 0;
            for (uint32_t i = 0; i < frames; ++i) {
                PumpMessages();
                Vector3 eye{}, target{}, direction{};
                const Vector3 up{0.0f, 0.0f, -1.0f};
                CameraAt(i, frames, rect, ground, &eye, &target);
                GrTransLoadIdentity(GrStackProjection);
                GrTransPerspectiveFovDevice(1, kFieldOfView, kFarDistance);
                GrTransLoadIdentity(GrStackView);
                GrTransLookAt(GrStackView, eye, target, up);
                GrTransLoadIdentity(GrStackObject);
                MapUpdate(eye, target, kFrameTime, up, &direction);
                MapReflect(0, nullptr, kFrameTime);
                uint32_t hazeFlag = 0;
                Color32 colour = kClear;
                MapRender(&list, &second, kFrameTime, &hazeFlag, &colour);
                waterFrames += hazeFlag;
                if (list.Count() + second.Count() > most) most = list.Count() + second.Count();
                GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &colour);
                GrDeviceDrawModels(device, list.Count(), list.Data(), 0);
                if (second.Count()) GrDeviceDrawModels(device, second.Count(), second.Data(), 0);
                GrDeviceEndScene(device);
                if (i + 1 == frames && !shot.empty() && !SaveShot(device, shot.c_str(), force)) result = 1;
                GrDeviceEndFrame(device);
                list.Truncate(0);
                second.Truncate(0);
            }
            std::printf("map view: %u frames, at most %u models a frame, water in view in %u, %u sounds started\n",
                        frames, most, waterFrames, SoundCount::Started());
        }
        MapUnload();
    }
    MapSetSoundCalls(nullptr);
    GrTransShutdown();
    if (device != HGrDevice::None) HandleClose(reinterpret_cast<HandleRecord*>(device));
    PropSetCurrent(nullptr);
    PropContextDestroy(context);
    LogRemoveSink(&Sink);
    FileSetDefaultArchive(HArchive::None);
    HandleClose(archive);
    return result;
}
