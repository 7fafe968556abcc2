// The Direct3D 8 device and its window under Xvfb: creation, the first apply that makes the
// device, clear and read-back, depth attempts and creation fallbacks, haze, sync textures and
// slow frames, the shared target depth, the constant caches, batches while a rebuild is
// requested, and teardown.
#include "Engine/Dx8/DxTest.h"
#include "tests/Dx8/Dx8TestSupport.h"

#include "tests/support/HvChild.h"
#include "tests/support/HvLogLines.h"

#include <cstring>

namespace {

using namespace IDx8;

TEST_F(Dx8DeviceTest, CreationMakesAHiddenWindowOfTheSharedClass) {
    DxDdiDeviceView v = View();
    ASSERT_NE(v.window, nullptr);
    EXPECT_EQ(v.hasDirect3D, 0u);
    EXPECT_EQ(v.mode, 2u);
    EXPECT_EQ(v.frame, 1u);
    EXPECT_EQ(v.hazeDirty, 0xFu);
    EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(v.window)));
    wchar_t cls[64] = {};
    GetClassNameW(static_cast<HWND>(v.window), cls, 64);
    EXPECT_STREQ(cls, L"Torvelin_Dx_Window_Class");
    void* window = nullptr;
    GrDdiGetWindowRecord r{};
    r.h = {sizeof r, GrDdiCmdGetWindow};
    r.window = &window;
    EXPECT_EQ(DxDdiExecute(kSlot, sizeof r, &r), GrDdiOk);
    EXPECT_EQ(window, v.window);
}

TEST_F(Dx8DeviceTest, FirstApplyMakesTheDeviceAndClearReadsBackExactly) {
    ASSERT_EQ(Open(), GrDdiOk);
    DxDdiDeviceView v = View();
    ASSERT_EQ(v.hasDirect3D, 1u);
    EXPECT_EQ(v.lost, 0u);
    EXPECT_EQ(v.depthFormat, static_cast<uint32_t>(D3DFMT_D24S8));
    EXPECT_EQ(v.stencil, 1u);
    EXPECT_EQ(v.backBufferWidth, 64u);
    EXPECT_EQ(v.backBufferHeight, 64u);
    EXPECT_TRUE(IsWindowVisible(static_cast<HWND>(v.window)));
    EXPECT_TRUE(Dx9Fake().Has(2, 19));
    EXPECT_TRUE(Dx9Fake().props[2][19] & 0x200000);
    EXPECT_TRUE(Dx9Fake().Has(0, 25) && Dx9Fake().Has(1, 25) && Dx9Fake().Has(2, 25));
    EXPECT_EQ(Dx9Fake().props[2][20], Dev()->adapter.perfA);

    ASSERT_EQ(Clear(0xFF000000u), GrDdiOk);
    ASSERT_EQ(EndFrame(), GrDdiOk);
    EXPECT_EQ(View().frame, 2u);
    ASSERT_EQ(Clear(0xFF336699u), GrDdiOk);
    ASSERT_EQ(EndFrame(1), GrDdiOk);
    std::vector<uint32_t> pixels;
    ASSERT_EQ(ReadBack(64, 64, pixels), GrDdiOk);
    for (uint32_t i : {0u, 63u, 64u * 32 + 32, 64u * 64 - 1})
        EXPECT_EQ(pixels[i] | 0xFF000000u, 0xFF336699u) << std::hex << pixels[i] << " at " << std::dec << i;
    // The read-back goes through CopyRects into an image surface.
    EXPECT_GE(Dx8Rec().Calls(Dx8Call::CopyRects), 1u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::CreateImageSurface), 1u);

    // A lost device skips the read-back; the entry reports the loss as 0 and writes nothing.
    DxDdiSetDeviceLost(kSlot, true);
    std::vector<uint32_t> none;
    EXPECT_EQ(ReadBack(4, 4, none), GrDdiOk);
    EXPECT_EQ(none[0], 0x12345678u);
    DxDdiSetDeviceLost(kSlot, false);
}

// Creation attempts: pure hardware, hardware, software; the depth formats D24S8 then D16.
TEST_F(Dx8DeviceTest, CreationFallsBackThroughBehavioursAndDepthFormats) {
    std::vector<std::pair<DWORD, uint32_t>> tried; // behaviour, depth format
    Dx8Rec().onCreate = [&](D3DPRESENT_PARAMETERS* pp, DWORD behaviour) -> HRESULT {
        tried.emplace_back(behaviour, static_cast<uint32_t>(pp->AutoDepthStencilFormat));
        // Refuse every D24S8 attempt and the first two D16 ones.
        if (pp->AutoDepthStencilFormat == D3DFMT_D24S8 || tried.size() < 6) return D3DERR_NOTAVAILABLE;
        return S_OK;
    };
    ASSERT_EQ(Open(), GrDdiOk);
    const DWORD hw = D3DCREATE_HARDWARE_VERTEXPROCESSING, sw = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    const std::vector<std::pair<DWORD, uint32_t>> expected = {
        {hw | D3DCREATE_PUREDEVICE, D3DFMT_D24S8}, {hw, D3DFMT_D24S8}, {sw, D3DFMT_D24S8},
        {hw | D3DCREATE_PUREDEVICE, D3DFMT_D16},   {hw, D3DFMT_D16},   {sw, D3DFMT_D16}};
    EXPECT_EQ(tried, expected);
    DxDdiDeviceView v = View();
    EXPECT_EQ(v.depthFormat, static_cast<uint32_t>(D3DFMT_D16));
    EXPECT_EQ(v.stencil, 0u);
    EXPECT_EQ(v.softwareVp, 1u);
    EXPECT_FALSE(Dx9Fake().props[2][19] & 0x200000);
}

TEST_F(Dx8DeviceTest, EveryAttemptRefusedLeavesTheDeviceLost) {
    Dx8Rec().Inject(Dx8Call::D3dCreateDevice, D3DERR_NOTAVAILABLE, Dx8Recorder::kForever);
    EXPECT_EQ(Open(), 1u); // the settings could not be applied
    DxDdiDeviceView v = View();
    EXPECT_EQ(v.hasDirect3D, 0u);
    EXPECT_EQ(v.lost, 1u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::D3dCreateDevice), 6u);
    // Lights and program checks meet no Direct3D device: answered, nothing ends the process.
    GrDdiLight light{};
    light.h = {sizeof light, GrDdiCmdLight};
    light.slot = 1;
    EXPECT_EQ(DxLightSet(Dev(), &light), GrDdiDeviceLost);
    EXPECT_EQ(DxDdiExecute(kSlot, sizeof light, &light), GrDdiOk); // the entry answers a loss as 0
    GrDdiProgramCheckRecord check{{sizeof check, GrDdiCmdProgramCheck}, 1};
    EXPECT_EQ(DxDdiExecute(kSlot, sizeof check, &check), GrDdiNoDevice);
}

TEST_F(Dx8DeviceTest, WindowedQuirkTakesSixteenBitDepthOnly) {
    DxDdiAdjustAdapter(kSlot, 0, 0, 0, DxQuirkWindowedD16 | DxQuirkSoftwareVp);
    std::vector<uint32_t> formats;
    Dx8Rec().onCreate = [&](D3DPRESENT_PARAMETERS* pp, DWORD behaviour) -> HRESULT {
        formats.push_back(pp->AutoDepthStencilFormat);
        EXPECT_TRUE(behaviour & D3DCREATE_SOFTWARE_VERTEXPROCESSING);
        return S_OK;
    };
    ASSERT_EQ(Open(), GrDdiOk);
    EXPECT_EQ(formats, std::vector<uint32_t>{D3DFMT_D16});
    EXPECT_EQ(View().softwareVp, 1u);
}

TEST_F(Dx8DeviceTest, ResetReportsToTheRenderer) {
    ASSERT_EQ(Open(), GrDdiOk);
    EXPECT_EQ(Dx9Fake().resets, 0u);
    std::vector<uint32_t> pixels;
    ASSERT_EQ(ReadBack(64, 64, pixels), GrDdiOk);
    EXPECT_EQ(Dx9Run(kSlot, GrDdiCmdReset), GrDdiOk); // command 13 resets on every adapter
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::Reset), 1u);
    EXPECT_EQ(Dx9Fake().resets, 1u);
    // The read-back surface lives in system memory and outlives the reset.
    ASSERT_EQ(ReadBack(64, 64, pixels), GrDdiOk);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::CreateImageSurface), 1u);
}

uint32_t Haze(uint32_t slot, uint32_t color, float start, float end, uint32_t now) {
    GrDdiHazeRecord r{};
    r.h = {sizeof r, GrDdiCmdHaze};
    std::memcpy(&r.color, &color, 4);
    r.nearDist = start;
    r.farDist = end;
    r.inFrame = now;
    return DxDdiExecute(slot, sizeof r, &r);
}

uint32_t HeightHaze(uint32_t slot, float low, float high, uint32_t now) {
    GrDdiHazeHeightRecord r{};
    r.h = {sizeof r, GrDdiCmdHazeHeight};
    r.first = low;
    r.second = high;
    r.inFrame = now;
    return DxDdiExecute(slot, sizeof r, &r);
}

void ExpectStaged(uint32_t slot, uint32_t reg, float a, float b, float c, float d) {
    float v[4] = {};
    ASSERT_TRUE(DxDdiGetStagedConstant(slot, reg, v));
    EXPECT_FLOAT_EQ(v[0], a) << reg;
    EXPECT_FLOAT_EQ(v[1], b) << reg;
    EXPECT_FLOAT_EQ(v[2], c) << reg;
    EXPECT_FLOAT_EQ(v[3], d) << reg;
}

TEST_F(Dx8DeviceTest, HazeBecomesFogStatesAndConstants) {
    ASSERT_EQ(Open(), GrDdiOk);
    Dx8Rec().logStates = true;
    ASSERT_EQ(Haze(kSlot, 0xFF336699u, 100.0f, 300.0f, 1), GrDdiOk);
    DxDdiDeviceView v = View();
    EXPECT_EQ(v.hazeOn, 1u);
    EXPECT_EQ(v.hazeDirty, 0u);
    auto has = [&](uint32_t state, uint32_t value) {
        for (auto& s : Dx8Rec().renderStates)
            if (s.first == state && s.second == value) return true;
        return false;
    };
    float end = 300.0f, start = 100.0f;
    uint32_t endWord, startWord;
    std::memcpy(&endWord, &end, 4);
    std::memcpy(&startWord, &start, 4);
    EXPECT_TRUE(has(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR));
    EXPECT_TRUE(has(D3DRS_FOGEND, endWord));
    EXPECT_TRUE(has(D3DRS_FOGSTART, startWord));
    ExpectStaged(kSlot, 67, 100.0f, 300.0f, 1.0f / 200.0f, 300.0f / 200.0f);
    ExpectStaged(kSlot, 66, 0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f);
    // Height haze: the adapter under Wine runs vertex shaders, so it switches on.
    ASSERT_TRUE(v.caps & 0x800000);
    ASSERT_EQ(HeightHaze(kSlot, 10.0f, 50.0f, 1), GrDdiOk);
    EXPECT_EQ(View().heightHazeOn, 1u);
    ExpectStaged(kSlot, 68, 10.0f, 1.0f / 80.0f, 1.0f / 40.0f, 50.0f / 40.0f);
    // Only what changed is sent again.
    Dx8Rec().renderStates.clear();
    ASSERT_EQ(Haze(kSlot, 0xFF336699u, 100.0f, 400.0f, 1), GrDdiOk);
    ASSERT_EQ(Dx8Rec().renderStates.size(), 1u);
    EXPECT_EQ(Dx8Rec().renderStates[0].first, static_cast<uint32_t>(D3DRS_FOGEND));
    // Switched off: only the mode goes.
    Dx8Rec().renderStates.clear();
    ASSERT_EQ(Haze(kSlot, 0, 0.0f, 0.0f, 1), GrDdiOk);
    ASSERT_EQ(Dx8Rec().renderStates.size(), 1u);
    EXPECT_EQ(Dx8Rec().renderStates[0], (std::pair<uint32_t, uint32_t>{D3DRS_FOGVERTEXMODE, D3DFOG_NONE}));
}

TEST_F(Dx8DeviceTest, HazeWhileLostAnswersLostAndStoresNothing) {
    ASSERT_EQ(Open(), GrDdiOk);
    DxDdiSetDeviceLost(kSlot, true);
    Dx9Block b;
    auto& r = b.Add<GrDdiHazeRecord>(GrDdiCmdHaze);
    r.nearDist = 1.0f;
    r.farDist = 2.0f;
    // The entry reports the loss as 0; the record itself answered 2 and stored nothing.
    EXPECT_EQ(b.Run(kSlot), GrDdiOk);
    EXPECT_EQ(DxDevSetHaze(Dev(), &r), static_cast<uint32_t>(GrDdiDeviceLost));
    DxDdiDeviceView v = View();
    EXPECT_EQ(v.hazeOn, 0u);
    EXPECT_EQ(v.hazeEnd, 0.0f);
    DxDdiSetDeviceLost(kSlot, false);
}

TEST_F(Dx8DeviceTest, HeightHazeWithoutVertexShadersStoresTheValuesOff) {
    DxDdiAdjustAdapter(kSlot, DxCapsVertexShader | DxCapsVertexShaderUsable, 0, 0, 0);
    EXPECT_EQ(HeightHaze(kSlot, 10.0f, 50.0f, 0), GrDdiOk);
    DxDdiDeviceView v = View();
    EXPECT_EQ(v.heightHazeOn, 0u);
    EXPECT_EQ(v.heightLow, 10.0f);
    EXPECT_EQ(v.heightHigh, 50.0f);
    // The quirk ignores the command altogether.
    DxDdiAdjustAdapter(kSlot, 0, DxCapsVertexShader, 0, DxQuirkNoHeightHaze);
    EXPECT_EQ(HeightHaze(kSlot, 1.0f, 2.0f, 0), GrDdiOk);
    EXPECT_EQ(View().heightLow, 10.0f);
}

TEST(Dx8SlowFrame, Thresholds) {
    struct Case {
        bool before;
        uint64_t ms;
        bool after;
    };
    for (Case c : {Case{false, 41, true}, Case{false, 40, false}, Case{true, 40, true}, Case{true, 28, true},
                   Case{false, 28, false}, Case{true, 27, false}, Case{false, 1000, true}, Case{true, 0, false}}) {
        EXPECT_EQ(DxDevSlowFrameStep(c.before, c.ms), c.after) << c.before << " " << c.ms;
    }
}

uint64_t g_now;
uint64_t TestClock() { return g_now; }

// No sync textures at the first creation (no render-target format is known then), with the
// quirk, or without the format; a reset after the format is known makes one pair, and slow
// frames render into and copy it.
TEST_F(Dx8DeviceTest, SyncTexturesAndSlowFrames) {
    DxDdiSetClock(&TestClock);
    g_now = 1000000000ull;
    DxDdiAdjustAdapter(kSlot, DxCapsTargetFormat, 0, 0, 0);
    ASSERT_EQ(Open(), GrDdiOk);
    EXPECT_EQ(View().syncPairs, 0u);
    // The texture code finds a render-target format; the next reset makes the pair.
    DxDdiAdjustAdapter(kSlot, 0, DxCapsTargetFormat, 0, 0);
    ASSERT_EQ(Dx9Run(kSlot, GrDdiCmdReset), GrDdiOk);
    EXPECT_EQ(View().syncPairs, 1u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::CreateTexture), 2u);
    // The first end of frame (previous time 0) is slow: the scene it closes is copied.
    ASSERT_EQ(Clear(0xFF000000u), GrDdiOk);
    Dx8Rec().ResetCounts();
    ASSERT_EQ(EndFrame(), GrDdiOk);
    EXPECT_EQ(View().slowFrame, 1u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::CopyRects), 1u);
    // A slow frame: the scene start renders into the target texture, the end copies it.
    g_now += 500000; // 50 ms
    Dx8Rec().ResetCounts();
    ASSERT_EQ(Clear(0xFF000000u), GrDdiOk);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetRenderTarget), 2u);
    ASSERT_EQ(EndFrame(), GrDdiOk);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::CopyRects), 1u);
    EXPECT_EQ(View().slowFrame, 1u);
    // A fast frame clears the flag; the next scene leaves the texture alone.
    g_now += 100000; // 10 ms
    ASSERT_EQ(EndFrame(), GrDdiOk);
    EXPECT_EQ(View().slowFrame, 0u);
    Dx8Rec().ResetCounts();
    ASSERT_EQ(Clear(0xFF000000u), GrDdiOk);
    ASSERT_EQ(EndFrame(), GrDdiOk);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetRenderTarget), 0u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::CopyRects), 0u);
    // With the quirk the next reset makes none.
    DxDdiAdjustAdapter(kSlot, 0, 0, 0, DxQuirkNoSyncTextures);
    ASSERT_EQ(Dx9Run(kSlot, GrDdiCmdReset), GrDdiOk);
    EXPECT_EQ(View().syncPairs, 0u);
    DxDdiSetClock(nullptr);
}

TEST_F(Dx8DeviceTest, SharedTargetDepthGrowsToTheLargerOfEachDimension) {
    ASSERT_EQ(Open(), GrDdiOk);
    IDirect3DSurface8* depth = nullptr;
    ASSERT_EQ(DxDevTargetDepth(Dev(), 512, 512, true, &depth), GrDdiOk);
    EXPECT_NE(depth, nullptr);
    EXPECT_EQ(View().targetDepthWidth, 512u);
    EXPECT_EQ(View().targetDepthHeight, 512u);
    ASSERT_EQ(DxDevTargetDepth(Dev(), 200, 600, true, &depth), GrDdiOk);
    EXPECT_EQ(View().targetDepthWidth, 512u);
    EXPECT_EQ(View().targetDepthHeight, 600u);
    // A target that fits takes the shared surface as it is; one that fits the back buffer
    // takes the back buffer's; without depth wanted, none.
    Dx8Rec().ResetCounts();
    ASSERT_EQ(DxDevTargetDepth(Dev(), 300, 300, true, &depth), GrDdiOk);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::CreateDepthStencilSurface), 0u);
    ASSERT_EQ(DxDevTargetDepth(Dev(), 300, 300, false, &depth), GrDdiOk);
    EXPECT_EQ(depth, nullptr);
    // Out of video memory answers 8 and leaves no shared surface.
    Dx8Rec().Inject(Dx8Call::CreateDepthStencilSurface, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(DxDevTargetDepth(Dev(), 1024, 1024, true, &depth), 8u);
    EXPECT_EQ(depth, nullptr);
    EXPECT_EQ(View().targetDepthWidth, 0u);
}

TEST_F(Dx8DeviceTest, VertexConstantCacheSkipsRepeats) {
    ASSERT_EQ(Open(), GrDdiOk);
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Dx8Rec().ResetCounts();
    DxDevSetVertexConstants(Dev(), 10, 2, values);
    DxDevSetVertexConstants(Dev(), 10, 2, values);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetVertexShaderConstant), 1u);
    DxDevSetVertexConstants(Dev(), 11, 1, values + 4); // equal to what register 11 holds
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetVertexShaderConstant), 1u);
    DxDevSetPixelConstant(Dev(), 3, values);
    DxDevSetPixelConstant(Dev(), 3, values);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetPixelShaderConstant), 1u);
}

TEST_F(Dx8DeviceTest, BatchesAreSkippedWhileARebuildIsRequested) {
    ASSERT_EQ(Open(), GrDdiOk);
    DxDevRequestRebuild(Dev());
    Dx9Block b;
    b.Add<GrDdiQueryCapsRecord>(GrDdiCmdQueryCaps).adapter = 77; // answers 4
    auto& batch = b.Add<GrDdiDrawBatchRecord>(GrDdiCmdDrawBatch, 16);
    batch.batchSize = 32;
    // The skipped batch leaves the answer of the record before it.
    EXPECT_EQ(b.Run(kSlot), GrDdiNoDevice);
    // The end of the frame hands the request on and clears it.
    ASSERT_EQ(EndFrame(1), GrDdiOk);
    EXPECT_EQ(View().rebuildRequested, 0u);
}

TEST_F(Dx8DeviceTest, PresentLosingTheDeviceMarksItLost) {
    ASSERT_EQ(Open(), GrDdiOk);
    Dx8Rec().Inject(Dx8Call::Present, D3DERR_DEVICELOST);
    ASSERT_EQ(EndFrame(), GrDdiOk);
    EXPECT_EQ(View().lost, 1u);
    // The next scene start restores it through a reset.
    ASSERT_EQ(Clear(0xFF000000u), GrDdiOk);
    EXPECT_EQ(View().lost, 0u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::Reset), 1u);
}

// Unlike on Direct3D 9, the planes reach Direct3D unless the card has no clip planes.
TEST_F(Dx8DeviceTest, ClipPlanesReachDirect3D) {
    ASSERT_EQ(Open(), GrDdiOk);
    ASSERT_FALSE(View().quirks & DxQuirkNoClipPlanes);
    Dx9Block b;
    auto& r = b.Add<GrDdiClipPlanesRecord>(GrDdiCmdClipPlanes, 32);
    r.inFrame = 1;
    r.planeCount = 2;
    const float planes[8] = {0, 0, 1, -5, 1, 0, 0, 2};
    std::memcpy(&r + 1, planes, sizeof planes);
    Dx8Rec().ResetCounts();
    ASSERT_EQ(b.Run(kSlot), GrDdiOk);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetClipPlane), 2u);
    float got[4] = {};
    ASSERT_TRUE(SUCCEEDED(Dev()->device->GetClipPlane(1, got)));
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_EQ(got[3], 2.0f);
    // Through a matrix, each plane multiplied as a row vector: (1, 0, 0, 2) by a matrix whose
    // last row is (3, 0, 0, 1) becomes (1 + 2 * 3, 0, 0, 2).
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
    DxDevSetClipPlanesTransformed(Dev(), m, 7);
    EXPECT_EQ(DxDevGetClipPlaneTransform(Dev()), 7u);
    ASSERT_TRUE(SUCCEEDED(Dev()->device->GetClipPlane(1, got)));
    EXPECT_EQ(got[0], 7.0f);
    EXPECT_EQ(got[3], 2.0f);
    // A count the record cannot hold is logged and changes nothing.
    {
        HvLogLines log;
        Dx9Block bad;
        auto& br = bad.Add<GrDdiClipPlanesRecord>(GrDdiCmdClipPlanes, 16);
        br.planeCount = 5;
        br.inFrame = 1;
        EXPECT_EQ(bad.Run(kSlot), GrDdiOk);
        EXPECT_EQ(Dev()->clipPlanes.Count(), 2u);
        EXPECT_EQ(HvLogLines::Count(L"cannot hold 5 planes"), 1u);
    }
    // With the quirk nothing is sent.
    DxDdiAdjustAdapter(kSlot, 0, 0, 0, DxQuirkNoClipPlanes);
    Dx8Rec().ResetCounts();
    ASSERT_EQ(b.Run(kSlot), GrDdiOk);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetClipPlane), 0u);
}

HV_CHILD_CASE(Dx8VertexConstantsPastTheCache) {
    Dx9TestUseEntry(&DxDdiExecute);
    Dx9Fake().Set(2, 10, 64);
    Dx9Fake().Set(2, 11, 64);
    Dx9CreateDevice(1);
    Dx9Apply(1, 0xFFFFFFFFu & ~0x80000u);
    const float v[12] = {1};
    std::wstring which = HvChildArgs();
    if (which == L"end") DxDevSetVertexConstants(DxDdiGetDevice(1), 94, 3, v);
    else DxDevSetVertexConstants(DxDdiGetDevice(1), 75, 1, v);
}

TEST(Dx8DevContract, ConstantRunsOutsideTheCacheEndTheProcess) {
    EXPECT_TRUE(HvChildAsserted(HvRunChildArgs("Dx8VertexConstantsPastTheCache", L"end"), "DxDev", 3110));
    EXPECT_TRUE(HvChildAsserted(HvRunChildArgs("Dx8VertexConstantsPastTheCache", L"start"), "DxDev", 3112));
}

} // namespace

namespace {

using namespace IDx8;

TEST_F(Dx8DeviceTest, InformationAndRemovedCapabilities) {
    ASSERT_EQ(Open(), GrDdiOk);
    uint32_t upToDate = 9;
    wchar_t text[8] = L"?";
    DxInfoRecord info{};
    info.h = {sizeof info, GrDdiCmdDescribe};
    info.upToDate = &upToDate;
    info.capacity = 8;
    info.text = text;
    ASSERT_EQ(DxDdiExecute(kSlot, sizeof info, &info), GrDdiOk);
    EXPECT_EQ(upToDate, 1u);
    DxDdiAdjustAdapter(kSlot, 0, 0, 0, DxQuirkOldDriver);
    ASSERT_EQ(DxDdiExecute(kSlot, sizeof info, &info), GrDdiOk);
    EXPECT_EQ(upToDate, 0u);
    // Removing the vertex shaders removes their usable bit too; property 19 follows.
    ASSERT_TRUE(View().caps & 0x400000);
    GrDdiRemoveCapsRecord r{};
    r.h = {sizeof r, GrDdiCmdRemoveCaps};
    r.mask = 0x800000;
    ASSERT_EQ(DxDdiExecute(kSlot, sizeof r, &r), GrDdiOk);
    EXPECT_EQ(View().caps & 0xC00000, 0u);
    EXPECT_EQ(Dx9Fake().props[2][19] & 0xC00000, 0u);
}

// Window geometry compares without sign: a left or top above the screen's is never raised to
// the work area, while a size larger than the work area is cut to it.
TEST_F(Dx8DeviceTest, WindowPlacementComparesWithoutSign) {
    ASSERT_EQ(Open(), GrDdiOk);
    Dx9Fake().Set(2, 6, static_cast<uint32_t>(-40));
    Dx9Fake().Set(2, 7, static_cast<uint32_t>(-30));
    Dx9Fake().Set(2, 10, 100000);
    ASSERT_EQ(Dx9Apply(kSlot, 0x400), GrDdiOk);
    EXPECT_EQ(Dx9Fake().props[2][6], static_cast<uint32_t>(-40));
    EXPECT_EQ(Dx9Fake().props[2][7], static_cast<uint32_t>(-30));
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_LT(Dx9Fake().props[2][10], static_cast<uint32_t>(work.right - work.left) + 1);
    EXPECT_GT(Dx9Fake().props[2][10], 64u);
}

// A fault while loading or creating Direct3D is caught: logged, the queries answer "no
// Direct3D", and the next use starts again.
void* FaultingWrap(void*) {
    volatile int* bad = nullptr;
    *bad = 1;
    return nullptr;
}

TEST(Dx8Bind, FaultWhileCreatingIsCaught) {
    Dx8UseEntry entry;
    HvLogLines log;
    DxDdiSetDirect3DWrapper(&FaultingWrap);
    uint32_t caps = 0;
    EXPECT_EQ(Dx9QueryCaps(0, &caps, nullptr), 5u);
    EXPECT_EQ(HvLogLines::Count(L"Direct3D initialization exception caught"), 1u);
    DxDdiSetDirect3DWrapper(nullptr);
    EXPECT_EQ(Dx9QueryCaps(0, &caps, nullptr), GrDdiOk);
    EXPECT_NE(caps, 0u);
    EXPECT_EQ(DxDdiSlotCount(), 0u);
}

} // namespace
