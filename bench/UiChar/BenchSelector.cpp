// One frame of the character selector: eight preview models drawn each into its own 128 x 128
// render target over its backdrop, against the same eight models drawn straight to the back
// buffer, on a back end that only counts what it receives. Reported: the ratio of the minimum
// times, and the heap calls (malloc, calloc, realloc through link-time wrappers, as bench/Gr
// counts them) of steady frames after the first, which should be none.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChSelector.h"
#include "Ui/UiNeighbours.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <cstddef>
#include <vector>

extern "C" {
// Compares drawing eight character previews into separate targets with drawing them straight to
// the back buffer, and counts heap calls through wrapped allocation functions. Setup builds one
// scene on its first call: a back end that accepts everything, fake character functions, shared
// piece models and a selector with eight rows. TargetsFrame and DirectFrame each draw one frame of
// that scene after the same model step. Setup never builds a second scene, so nothing may use it
// after Teardown.
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);

static uint64_t s_heapCalls = 0;

// With the linker's --wrap option, calls to malloc land here and the __real_ name reaches the
// original; calling malloc itself here would recurse. C linkage keeps the names in the form the
// linker looks for.
void* __wrap_malloc(size_t size) {
    ++s_heapCalls;
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    ++s_heapCalls;
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
    ++s_heapCalls;
    return __real_realloc(block, size);
}
}

namespace {

constexpr uint32_t kPreviews = 8;
constexpr uint32_t kPartsPerCharacter = 12; // a composite character's visible pieces

// Ignores the command and reports success, so the timings hold the engine's own work and no
// driver's.
uint32_t AcceptAll(uint32_t, uint32_t, const void*) { return GrDdiOk; }

struct Dummy : CRefObject {};

// Each call makes a new object, so handles that are live together differ and can tell the models
// apart in Render.
uintptr_t FakeHandle() { return reinterpret_cast<uintptr_t>(HandleCreate(new Dummy, "Bench", HandleTagUnchecked)); }

// Each fake character model yields its own pieces when drawn.
std::vector<std::vector<HGrModel>> s_pieces;

uintptr_t CreatePlayer(uint32_t, uint32_t, uint32_t look, const Vector3&, HModel* model, float*) {
    *model = HModel(FakeHandle());
    (void)look;
    return FakeHandle();
}
// The handle's number picks the piece list: 0x230 shifted right by 4 is 35, and 35 % 16 selects
// list 3. Two models may share a list. s_pieces must not be empty here, or the modulo divides by
// zero; a null out adds nothing.
void Render(HModel model, Array<HGrModel>* out, float, uint32_t) {
    const auto key = static_cast<uintptr_t>(model);
    const std::vector<HGrModel>& pieces = s_pieces[(key >> 4) % s_pieces.size()];
    if (out)
        for (HGrModel p : pieces) out->Add(p);
}
uint32_t HasGraphics(HModel) { return 1; }

// Teardown gives up the selector, the models and the property context. The direct list belongs to
// DirectFrame, which refills it each frame.
struct Scene {
    HGrDevice device = HGrDevice::None;
    PropContext* ctx = nullptr;
    CUiChSelector* selector = nullptr;
    CCharPreviewModel* models[kPreviews] = {};
    Array<HGrModel> direct;
};

Scene& Setup() {
    static Scene scene = [] {
        Scene s;
        HvBenchInstallPlatform();
        s.ctx = PropContextCreate(PropInteractive);
        PropSetCurrent(s.ctx);
        // A simulated clock with a fixed start keeps time values the same from run to run.
        TimeSetSimulated(1000, 130000000000000000ull);
        GrDdiSetBackEnd(GrBackEndStub, &AcceptAll);
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        s.device = GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
        GrDeviceSetDefault(s.device);
        // All three sets get the same value before one of them is selected.
        for (uint32_t set = 0; set < 3; ++set) DdiDeviceSetProperty(GrDeviceGetDefaultId(), set, GrPropCaps, 0x80000, 0);
        DdiDeviceSelectSettings(GrDeviceGetDefaultId(), 0, 0);

        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.CompositePlayerCreate = &CreatePlayer;
        t.ModelRender = &Render;
        t.ModelHasGraphics = &HasGraphics;
        UiNeighboursSet(&t);

        // The characters' pieces: small meshes with a texture each.
        HGrTexture texture = GrTextureCreate(ImgFormat::Argb8888, {64, 64}, 0, 0);
        const uint32_t op = 0;
        // One material, with one texture, serves every piece model, as does the single mesh below.
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 1);
        std::vector<float> v;
        std::vector<uint16_t> idx;
        // The 64 points climb a helix of radius 10, one unit of z per point; 63 steps of 0.1
        // radian make about one turn.
        for (uint32_t i = 0; i < 64; ++i) {
            const float a = float(i) * 0.1f;
            v.insert(v.end(), {__builtin_cosf(a) * 10.0f, __builtin_sinf(a) * 10.0f, float(i)});
        }
        // Each triangle shares two points with the one before. The last is 61, 62, 63, so there
        // are 62 triangles and 186 indices.
        for (uint16_t i = 0; i + 2 < 64; ++i) idx.insert(idx.end(), {i, uint16_t(i + 1), uint16_t(i + 2)});
        const uintptr_t g = static_cast<uintptr_t>(
            GrGeosetCreate(64, GrFvfPosition, v.data(), uint32_t(idx.size()), idx.data(), 0));
        // Sixteen lists of 12 make 192 separate models over the one mesh. They must exist before
        // any character is drawn, since Render indexes this table.
        s_pieces.resize(16);
        for (auto& pieces : s_pieces)
            for (uint32_t p = 0; p < kPartsPerCharacter; ++p)
                pieces.push_back(GrModelCreate(1, &g, &material, nullptr, nullptr));

        s.selector = new CUiChSelector();
        s.direct.SetStep(256);
        for (uint32_t i = 0; i < kPreviews; ++i) {
            s.models[i] = CCharPreviewModel::Create();
            s.models[i]->SetLook(0x100 + i);
            GcCharacterSummary record{};
            record.name[0] = wchar_t(L'A' + i);
            record.appearanceLength = 1; // an empty summary: the backdrop of map 0
            UiChSelectorAdd add{&record, s.models[i]};
            s.selector->AddRow(add);
        }
        return s;
    }();
    return scene;
}

// The models' own frame step, shared by both ways of drawing.
void AdvanceModels(Scene& s, Array<HGrModel>* out) {
    // The fixed time step gives both ways of drawing the same model work, so their difference
    // comes from the drawing.
    for (CCharPreviewModel* m : s.models) m->Render(0.016f, out);
}

void TargetsFrame(void* arg) {
    Scene& s = *static_cast<Scene*>(arg);
    AdvanceModels(s, nullptr);
    // Row i goes to target i, so no preview overwrites another.
    for (uint32_t i = 0; i < kPreviews; ++i) s.selector->RenderRowInto(i, i);
}

void DirectFrame(void* arg) {
    Scene& s = *static_cast<Scene*>(arg);
    // Without this, pieces of earlier frames would pile up and be drawn again; a frame should hold
    // at most 8 x 12 = 96.
    s.direct.Truncate(0);
    AdvanceModels(s, &s.direct);
    // The same camera as a preview's, over the whole back buffer.
    GrTransLoadIdentity(GrStackView);
    GrTransLookAt(GrStackView, Vector3{0.0f, 77.07708f, -32.27227f}, Vector3{0.0f, 0.0f, -60.0f},
                  Vector3{0.0f, 0.0f, -1.0f});
    GrTransLoadIdentity(GrStackProjection);
    GrTransPerspective(GrStackProjection, Rect{-105.5f, -105.5f, 105.5f, 105.5f}, 1000.0f);
    GrTransLoadIdentity(GrStackObject);
    // View, projection and object transforms are all set by now, so nothing left from an earlier
    // frame enters the capture.
    GrModelCaptureTransformsList(s.direct.Count(), s.direct.Data());
    GrDeviceDrawModels(HGrDevice::None, s.direct.Count(), s.direct.Data(), 0);
    GrDeviceEndScene(HGrDevice::None);
}

// The selector goes first because its rows were given the model pointers. The piece lists and the
// neighbour table outlast the models, in case releasing a model still calls through them, and the
// context stops being current before it is destroyed.
void Teardown(Scene& s) {
    delete s.selector;
    s.selector = nullptr;
    for (CCharPreviewModel*& m : s.models) {
        m->Release();
        m = nullptr;
    }
    for (auto& pieces : s_pieces)
        for (HGrModel p : pieces) GrModelClose(p);
    s_pieces.clear();
    UiNeighboursSet(nullptr);
    PropSetCurrent(nullptr);
    PropContextDestroy(s.ctx);
    s.ctx = nullptr;
}

// The frame function is a template argument, so one loop fits the timer's signature for both.
// Callers divide by the same 20 to get the time of one frame.
template <void (*Frame)(void*)>
void Frames(void* arg) {
    for (int i = 0; i < 20; ++i) Frame(arg);
}

} // namespace

HV_BENCH_UNIT(UiChSelectorEightTargets, 9, "previews") {
    Scene& s = Setup();
    TargetsFrame(&s);
    return kPreviews;
}

HV_BENCH_UNIT(UiChSelectorTargetsVsBackBuffer, 1, "previews") {
    Scene& s = Setup();
    if (!s.selector->PreviewsAvailable()) {
        HvBenchReport("selector", "no render targets on the counting device");
        return 0;
    }
    // One untimed frame of each kind keeps first-use work out of the timings.
    TargetsFrame(&s);
    DirectFrame(&s);
    double targets = 1e9, direct = 1e9;
    // The two ways alternate within each round, so a slow change in machine load touches both, and
    // the minimum drops interrupted rounds.
    for (int r = 0; r < 7; ++r) {
        targets = std::min(targets, HvBenchSeconds(&Frames<TargetsFrame>, &s) / 20);
        direct = std::min(direct, HvBenchSeconds(&Frames<DirectFrame>, &s) / 20);
    }
    HvBenchReport("eight previews", "into targets %.3f ms, straight to the back buffer %.3f ms, ratio %.2f",
                  targets * 1000, direct * 1000, direct > 0 ? targets / direct : 0.0);
    // The renderer's pools settle over the first frames: both figures are reported.
    const uint64_t warm = s_heapCalls;
    for (int i = 0; i < 200; ++i) TargetsFrame(&s);
    // This reading ends the settling frames and starts the measured ones: before - warm covers the
    // first 200, later growth the second.
    const uint64_t before = s_heapCalls;
    for (int i = 0; i < 200; ++i) TargetsFrame(&s);
    HvBenchReport("steady frames", "heap calls: %llu over the next 200 frames, then %.2f per frame (target 0)",
                  static_cast<unsigned long long>(before - warm), double(s_heapCalls - before) / 200.0);
    // Only the second 200 frames are held to the limit; a single call among them gives 0.005,
    // already above 0.
    HvBenchAtMost("steady frames", "heap calls per frame", double(s_heapCalls - before) / 200.0, 0);
    Teardown(s);
    return kPreviews;
}
