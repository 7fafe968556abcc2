// Graphics devices: the automatic back-end choice, creation, settings sets and dirty bits,
// scenes and frames, haze, targets, captures and the device callbacks.
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Img/ImgFmt.h"
#include "tests/Gr/GrTestSupport.h"

#include <string>

namespace {

// ---- Back ends that answer the capability query from a table -------------------------------

struct CapsAnswer {
    // What the fake back end returns for the query; the capability bits go out separately through
    // the record.
    uint32_t answer;
    uint32_t caps;
};
// Indexed by back-end type. Types 2 to 4 are in use, so entries 0 and 1 stay idle.
CapsAnswer g_caps[5];
// Counts capability queries and no other commands, so a test can tell how many back ends were
// asked.
uint32_t g_queries = 0;

// The type is a template argument because a plain function pointer carries no state: each instance
// reads its own row of g_caps.
template <uint32_t Type>
uint32_t CapsBackEnd(uint32_t, uint32_t, const void* records) {
    const auto* h = static_cast<const GrDdiCommand*>(records);
    // Other commands are accepted without effect.
    if (h->code != GrDdiCmdQueryCaps) return GrDdiOk;
    ++g_queries;
    const auto* q = static_cast<const GrDdiQueryCapsRecord*>(records);
    // The bits are written even when the answer is a failure, so a test can offer good
    // capabilities from a back end that refuses.
    if (q->caps) *q->caps = g_caps[Type].caps;
    return g_caps[Type].answer;
}

// Swaps in the fakes for one scope and puts the real back ends back in the destructor, which also
// runs when an ASSERT leaves the test early.
class BackEndTable {
public:
    BackEndTable() {
        for (uint32_t t = 2; t <= 4; ++t) m_saved[t] = GrDdiGetBackEnd(t);
        GrDdiSetBackEnd(2, &CapsBackEnd<2>);
        GrDdiSetBackEnd(3, &CapsBackEnd<3>);
        GrDdiSetBackEnd(4, &CapsBackEnd<4>);
        // A choice remembered from an earlier test would otherwise be returned without asking the
        // fakes.
        GrDeviceTestForgetBackEnd();
        g_queries = 0;
    }
    ~BackEndTable() {
        for (uint32_t t = 2; t <= 4; ++t) GrDdiSetBackEnd(t, m_saved[t]);
        // The choice made from the fakes must not outlive them.
        GrDeviceTestForgetBackEnd();
    }

private:
    GrDdiExecuteProc m_saved[5] = {};
};

// Global, so that hooks written as lambdas without captures can append to it.
std::vector<std::string> g_calls;
uint64_t g_clock = 0;

} // namespace

TEST(GrDevice, AutomaticChoiceTriesStubThenDx9ThenDx8) {
    struct Case {
        // Listed in type order, which is the reverse of the order in which the back ends are
        // asked.
        CapsAnswer dx8, dx9, stub;
        uint32_t chosen;
    };
    const uint32_t no = GrDdiFailure;
    // The stub is passed over when it reports no acceleration, and Direct3D 9 when it lacks
    // shaders. In the last row Direct3D 9 has shaders but answers with a failure, so Direct3D 8 is
    // taken although it reports no acceleration.
    const Case cases[] = {
        {{no, 0}, {no, 0}, {no, 0}, GrBackEndDx8},                       // nobody answers: Direct3D 8
        {{0, 0}, {0, 0}, {0, 0}, GrBackEndStub},                         // the first that accepts
        {{0, 0}, {0, 0}, {0, GrCapNoAcceleration}, GrBackEndDx8},        // Direct3D 9 needs shaders
        {{0, 0}, {0, GrCapShaders}, {0, GrCapNoAcceleration}, GrBackEndDx9},
        {{0, GrCapNoAcceleration}, {no, GrCapShaders}, {no, 0}, GrBackEndDx8},
    };
    for (const Case& c : cases) {
        BackEndTable table;
        g_caps[2] = c.dx8;
        g_caps[3] = c.dx9;
        g_caps[4] = c.stub;
        EXPECT_EQ(GrDeviceSelectBackEnd(), c.chosen);
        uint32_t queries = g_queries;
        // The search stops at the first acceptable back end: the stub costs 4 - 3 = 1 query,
        // Direct3D 9 costs 4 - 2 = 2 and Direct3D 8 costs 3, also when nobody accepts.
        EXPECT_EQ(queries, 4 - (c.chosen == GrBackEndDx8 ? 1u : c.chosen - 1));
        // Remembered: never asked again, whatever the back ends would answer now.
        g_caps[4] = {0, 0};
        EXPECT_EQ(GrDeviceSelectBackEnd(), c.chosen);
        EXPECT_EQ(g_queries, queries);
    }
}

TEST(GrDevice, AChoiceBeforeAnyBackEndIsRegisteredIsNotKept) {
    BackEndTable table;
    // With the three entries null there is nobody to query, so the result is provisional and must
    // not be cached.
    for (uint32_t t = 2; t <= 4; ++t) GrDdiSetBackEnd(t, nullptr);
    EXPECT_EQ(GrDeviceSelectBackEnd(), GrBackEndDx8) << "nobody to ask: Direct3D 8 for now";
    // The renderer is installed afterwards: the device it makes gets the back end that answers.
    GrDdiSetBackEnd(2, &CapsBackEnd<2>);
    // The stub's entry stays null, so the search has to step over it to reach Direct3D 9.
    GrDdiSetBackEnd(3, &CapsBackEnd<3>);
    g_caps[2] = {0, 0};
    g_caps[3] = {0, GrCapShaders};
    EXPECT_EQ(GrDeviceSelectBackEnd(), GrBackEndDx9);
    // Direct3D 9 would now refuse, so the same result can come from nothing but the remembered
    // choice.
    g_caps[3] = {GrDdiFailure, 0};
    EXPECT_EQ(GrDeviceSelectBackEnd(), GrBackEndDx9) << "an answered choice is kept";
}

TEST(GrDevice, QueriesZeroTheirOutputsAndReportTheAnswer) {
    BackEndTable table;
    g_caps[4] = {0, 0x1234};
    // Nonzero starting values show that the outputs are really written.
    uint32_t caps = 99, memory = 99;
    wchar_t name[8] = L"old";
    EXPECT_EQ(GrDeviceQueryCaps(GrBackEndStub, 0, 8, name, &caps, &memory), 1u);
    EXPECT_EQ(caps, 0x1234u);
    // The fake fills in the capabilities alone, so the zero memory and the empty name come from
    // GrDeviceQueryCaps itself.
    EXPECT_EQ(memory, 0u);
    EXPECT_EQ(name[0], 0);
    g_caps[4] = {GrDdiFailure, 0};
    uint32_t w = 1, h = 1, d = 1, r = 1;
    GrDdiSetBackEnd(4, &DdiStubExecute);
    // Outside recording the stub refuses, so the mode query fails and its four outputs must still
    // come back as zero.
    DxStubRecordEnd();
    EXPECT_EQ(GrDeviceEnumModes(GrBackEndStub, 0, 3, &w, &h, &d, &r), 0u);
    EXPECT_EQ(w + h + d + r, 0u);
}

TEST_F(GrDeviceTest, DeviceCreatedFromAnotherCopiesSetsMasksActiveSetAndTitle) {
    // One change goes to set 0 and one to set 2, so a copy that took the active set alone would
    // fail the comparison below.
    GrDeviceSetProperty(device, 0, GrPropWidth, 1024);
    GrDeviceSetProperty(device, 2, GrPropFrameLimit, 60);
    GrDeviceSelectSettings(device, 2);
    GrDeviceSetTitle(device, L"Torvelin");
    HGrDevice copy = GrDeviceCreate(GrBackEndStub, 0, device);
    ASSERT_NE(copy, HGrDevice::None);
    for (uint32_t set = 0; set < 3; ++set)
        for (uint32_t p = 0; p < GrPropCount; ++p)
            EXPECT_EQ(GrDeviceGetSettingsProperty(copy, set, p), GrDeviceGetSettingsProperty(device, set, p));
    EXPECT_EQ(GrDeviceGetActiveSettings(copy), 2u);
    // This read goes through the active set, so 60 shows that the copy uses set 2.
    EXPECT_EQ(GrDeviceGetProperty(copy, GrPropFrameLimit), 60u);
    // The title was set as wide text and is read back here as narrow text.
    EXPECT_STREQ(DdiDeviceGetTitle(GrDeviceGetId(copy)), "Torvelin");
    GrTestClose(copy);
}

TEST_F(GrDeviceTest, RefusedOpenReturnsNullAndLeavesNoDevice) {
    uint32_t live = GrDeviceTestLiveCount();
    // A scripted answer is used up by one matching command; later ones get the normal answer.
    DxStubScriptAnswer(GrDdiCmdCreateDevice, GrDdiFailure);
    EXPECT_EQ(GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None), HGrDevice::None);
    EXPECT_EQ(GrDeviceTestLiveCount(), live);
    // A refused creation is still followed by a destroy command, so the back end can drop whatever
    // it had begun for that device.
    EXPECT_EQ(GrTestCodes(), (std::vector<uint32_t>{GrDdiCmdCreateDevice, GrDdiCmdDestroyDevice}));
    // The stub outside recording refuses every device.
    DxStubRecordEnd();
    EXPECT_EQ(GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None), HGrDevice::None);
}

TEST_F(GrDeviceTest, PropertiesRaiseTheirDirtyBitsOnlyInTheActiveSet) {
    // Without a selected set there is nothing to read, and the result is 0.
    EXPECT_EQ(GrDeviceGetProperty(device, GrPropShaderQuality), 0u); // no set selected yet
    GrDeviceSelectSettings(device, 0);
    EXPECT_EQ(GrDeviceGetDirtyMask(device), static_cast<uint32_t>(GrDirtyAll));
    ASSERT_EQ(GrDeviceApplySettings(device), 1u);
    EXPECT_EQ(GrDeviceGetProperty(device, GrPropShaderQuality), 3u);
    // Indexed by property number. Some properties share a bit, one raises three (0x82400 = 0x80000
    // + 0x2000 + 0x400), and a zero means the value is stored with nothing to apply.
    const uint32_t expected[GrPropCount] = {0x1,    0x4,    0x8,    0x10,   0x20,  0x100,   0x400, 0x400, 0x800,
                                            0x1000, 0x2000, 0x2000, 0x4000, 0x8000, 0x20000, 0x800, 0x82400, 0,
                                            0,      0,      0,      0,      0,     0,       0,     0};
    for (uint32_t p = 0; p < GrPropCount; ++p) {
        // Writing the first of these is an assertion failure, as GrDevReservedProperty shows, so
        // the loop must leave it out.
        if (p == GrPropReserved23 || p == GrPropReserved24) continue;
        // The two sets get different values, 5 and 7, so the read further down also proves which
        // set it came from.
        GrDeviceSetProperty(device, 1, p, 5); // inactive set: nothing to apply
        EXPECT_EQ(GrDeviceGetDirtyMask(device), 0u) << p;
        GrDeviceSetProperty(device, 0, p, 7);
        // The mask has to be checked before the property is read, because the read clears it.
        EXPECT_EQ(GrDeviceGetDirtyMask(device), expected[p]) << p;
        EXPECT_EQ(GrDeviceGetProperty(device, p), 7u) << p; // the read applies them
        EXPECT_EQ(GrDeviceGetDirtyMask(device), 0u) << p;
    }
    GrDeviceSelectSettings(device, 0); // the active set: no change
    EXPECT_EQ(GrDeviceGetDirtyMask(device), 0u);
    GrDeviceSelectSettings(device, 1);
    // Switching sets raises every bit but 0x80000.
    EXPECT_EQ(GrDeviceGetDirtyMask(device), 0xFFF7FFFFu);
}

TEST_F(GrDeviceTest, FailedApplicationKeepsItsBitsAndBitsRaisedDuringItSurvive) {
    uint32_t id = GrDeviceGetId(device);
    GrDeviceSelectSettings(device, 2);
    GrDeviceApplySettings(device);
    DxStubLogClear();
    GrDeviceSetProperty(device, 2, GrPropFrameLimit, 30);
    // The lost device makes this application fail; the 0x10 bit must stay set or the new frame
    // limit would never be sent.
    DxStubScriptAnswer(GrDdiCmdApplySettings, GrDdiDeviceLost);
    EXPECT_EQ(GrDeviceApplySettings(device), 0u);
    EXPECT_EQ(GrDeviceGetDirtyMask(device), 0x10u);
    // The command carries the mask of the bits being applied.
    EXPECT_EQ(GrTestWords(GrDdiCmdApplySettings), (std::vector<uint32_t>{0x10}));
    // The back end reports a window move while it applies the settings.
    DxStubOnCode(GrDdiCmdApplySettings, [id](DxStubCall& call) {
        uint32_t value = 0;
        EXPECT_EQ(call.callbacks->DdiDeviceGetProperty(id, GrPropFrameLimit, &value), 1u);
        EXPECT_EQ(value, 30u);
        // The last argument decides whether a value stored by the back end raises its dirty bit: 1
        // here, 0 for the vendor.
        call.callbacks->DdiDeviceSetProperty(id, 2, GrPropWindowLeft, 40, 1);
        call.callbacks->DdiDeviceSetProperty(id, 2, GrPropPciVendor, 0x10DE, 0);
    });
    EXPECT_EQ(GrDeviceApplySettings(device), 1u);
    // A successful application clears the bits it sent, 0x10, and not the whole mask. Zeroing the
    // mask afterwards would lose the window move reported meanwhile.
    EXPECT_EQ(GrDeviceGetDirtyMask(device), 0x400u);
    EXPECT_EQ(GrDeviceGetProperty(device, GrPropPciVendor), 0x10DEu);
}

TEST_F(GrDeviceTest, BackEndFallbackToAnotherSetRaisesEveryBit) {
    uint32_t id = GrDeviceGetId(device);
    GrDeviceSelectSettings(device, 0);
    // The back end switches to set 2 in the middle of an application, as a fallback would, and
    // asks for the bits to be raised.
    DxStubOnCode(GrDdiCmdApplySettings, [id](DxStubCall& call) { call.callbacks->DdiDeviceSelectSettings(id, 2, 1); });
    EXPECT_EQ(GrDeviceApplySettings(device), 1u);
    uint32_t set = 9;
    EXPECT_EQ(DdiDeviceGetSettings(id, &set), 1u);
    // The active set has already changed, although its settings are not yet applied.
    EXPECT_EQ(set, 2u);
    // The fallback's bits wait for the next application, which applies the new set.
    EXPECT_EQ(GrDeviceGetDirtyMask(device), 0xFFF7FFFFu);
    EXPECT_EQ(GrDeviceApplySettings(device), 1u);
    EXPECT_EQ(GrDeviceGetDirtyMask(device), 0u);
    // With 0 as the last argument the set changes quietly, as when the back end already runs with
    // it.
    DdiDeviceSelectSettings(id, 1, 0); // without the flag nothing is raised
    EXPECT_EQ(GrDeviceGetDirtyMask(device), 0u);
    EXPECT_EQ(GrDeviceGetActiveSettings(device), 1u);
}

TEST_F(GrDeviceTest, PopRestoresAndResendsTheBaseHaze) {
    const Color32 base = 0xFF102030u, fog = 0xFF808080u;
    GrDeviceSetHaze(device, &base, 100.0f, 2000.0f);
    GrDeviceSetHazeHeight(device, 5.0f, 6.0f);
    // The result is the new depth, and the base level counts as one.
    EXPECT_EQ(GrDevicePushHaze(device), 2u);
    GrDeviceSetHaze(device, &fog, 1.0f, 2.0f);
    GrDevicePopHaze(device);
    GrDeviceFlush(device);
    std::vector<uint32_t> codes = GrTestCodes();
    // Codes 9 and 10 are the haze and its height. The push sends nothing; the pop sends both
    // again, because the back end still holds the fog values.
    ASSERT_EQ(codes, (std::vector<uint32_t>{9, 10, 9, 9, 10}));
    // The search starts at record 3 to reach the haze sent by the pop, not the first one.
    EXPECT_EQ(GrTestWords(9, 3), (std::vector<uint32_t>{base, GrTestBits(100.0f), GrTestBits(2000.0f), 0}));
    EXPECT_EQ(GrTestWords(10, 4), (std::vector<uint32_t>{GrTestBits(5.0f), GrTestBits(6.0f), 0}));
}

TEST_F(GrDeviceTest, ChangesBeforeTheFirstSceneOfAFrameAreMarkedOutsideIt) {
    const Color32 c = 0;
    const Rect full = {0, 0, 1, 1};
    struct Step {
        const char* when;
        void (*before)(HGrDevice);
        uint32_t inFrame;
    };
    // The steps build on each other: each runs on the device as the previous one left it, so their
    // order can't be changed.
    const Step steps[] = {
        {"before the frame", [](HGrDevice) {}, 0},
        {"scene open", [](HGrDevice d) { const Color32 k = 0; GrDeviceClear(d, GrClearDepth, &k); }, 1},
        {"scene ended", [](HGrDevice d) { GrDeviceEndScene(d); }, 1},
        {"frame ended", [](HGrDevice d) { GrDeviceEndFrame(d); }, 0},
    };
    for (const Step& s : steps) {
        s.before(device);
        DxStubLogClear();
        GrDeviceSetHaze(device, &c, 1, 2);
        GrDeviceSetViewport(device, &full);
        GrDeviceSetClipPlanes(device, 0, nullptr);
        uint32_t dirty = GrDeviceGetDirtyMask(device);
        // Outside a frame the three changes leave three bits set, 0x40000 + 0x40 + 0x2; inside one
        // they leave none.
        EXPECT_EQ(dirty, s.inFrame ? 0u : 0x40042u) << s.when;
        GrDeviceFlush(device);
        // The mark is the last word of the haze and viewport records but the first word of the
        // clip plane record.
        EXPECT_EQ(GrTestWords(GrDdiCmdHaze).back(), s.inFrame) << s.when;
        EXPECT_EQ(GrTestWords(GrDdiCmdViewport).back(), s.inFrame) << s.when;
        EXPECT_EQ(GrTestWords(GrDdiCmdClipPlanes)[0], s.inFrame) << s.when;
    }
}

TEST_F(GrDeviceTest, EndFrameSendsTheResetFlagAndRunsTheFrameStepsInOrder) {
    g_calls.clear();
    // This is a reference to the live table, so the assignments take effect at once.
    GrHooks& hooks = GrHooksGet();
    hooks.modelQueueClear = [](uint32_t) { g_calls.push_back("models"); };
    hooks.lightEndScene = [] { g_calls.push_back("lightScene"); };
    hooks.fontFrameUpdate = [] { g_calls.push_back("fonts"); };
    hooks.lightEndFrame = [] { g_calls.push_back("lights"); };
    hooks.textureResetOperationCount = [] { g_calls.push_back("texOps"); };
    hooks.materialPumpLoads = [] { g_calls.push_back("materials"); };
    hooks.textureUpdate = [] { g_calls.push_back("textures"); };
    hooks.textureCubeUpdate = [] { g_calls.push_back("cubes"); };
    hooks.fntColorAge = [](uint32_t all) { g_calls.push_back(all ? "ageAll" : "age"); };
    uint32_t id = GrDeviceGetId(device);
    uint32_t frames = GrPerfGet(GrPerfFrames, GrPerfTotal);
    // The reset comes from the back end's side here; it is counted and then reported in the next
    // end-of-frame record.
    DdiDeviceReset(id);
    EXPECT_EQ(GrDeviceGetResetCount(device), 1u);
    GrDeviceEndFrame(device);
    // Model queues are cleared before the lights end their scene, and material loads are pumped
    // before the textures are updated. The last entry shows that the font colours are aged with a
    // zero argument.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"models", "lightScene", "fonts", "lights", "texOps", "materials",
                                                 "textures", "cubes", "age"}));
    // The counter is shared by the whole process, so it is compared with its earlier value.
    EXPECT_EQ(GrPerfGet(GrPerfFrames, GrPerfTotal), frames + 1);
    EXPECT_EQ(GrTestCodes(), (std::vector<uint32_t>{GrDdiCmdPerfGraphData, GrDdiCmdEndFrame}));
    EXPECT_EQ(GrTestWords(GrDdiCmdEndFrame), (std::vector<uint32_t>{1}));
    DxStubLogClear();
    GrDeviceEndFrame(device);
    // The reset flag is sent once; a second frame without a new reset carries 0.
    EXPECT_EQ(GrTestWords(GrDdiCmdEndFrame), (std::vector<uint32_t>{0}));
}

TEST_F(GrDeviceTest, FrameTimeGraphGetsRawAndSmoothedMilliseconds) {
    // A hand-driven clock makes the frame time exact. Its unit is 100 nanoseconds, so 160000 ticks
    // are 16 ms.
    GrDeviceTestSetClock([] { return g_clock; });
    g_clock = 1000000000ull;
    GrDeviceEndFrame(device); // the first frame has no predecessor
    g_clock += 160000;        // 16 ms
    DxStubLogClear();
    GrDeviceEndFrame(device);
    // The real clock returns before the checks, since a failed ASSERT would leave the test with
    // the fake one in place.
    GrDeviceTestSetClock(nullptr);
    int32_t at = DxStubFindRecord(GrDdiCmdPerfGraphData);
    ASSERT_GE(at, 0);
    const auto* sample = static_cast<const float*>(DxStubRecordPointer(DxStubGetRecord(uint32_t(at)), 12));
    ASSERT_NE(sample, nullptr);
    EXPECT_FLOAT_EQ(sample[0], 16.0f);
    // average 0.03 + (0.016 - 0.03) / 8 = 0.02825 s, no carry yet
    EXPECT_NEAR(sample[1], 28.25f, 1e-3f);
    GrDdiPerfGraphInfo info = {};
    // The first word of the record identifies the graph, and the description is looked up from it.
    DdiPerfGraphDescribe(DxStubGetRecord(uint32_t(at)).words[0], &info);
    EXPECT_EQ(std::wstring(info.title), L"Frame Time (ms)");
    ASSERT_EQ(info.seriesCount, 2u);
    EXPECT_EQ(std::wstring(info.seriesNames[1]), L"Smooth time");
    EXPECT_EQ(info.seriesColors[0], 0xFF4040FFu);
    EXPECT_EQ(info.maximum, 100.0f);
}

TEST_F(GrDeviceTest, CaptureConvertsTheOverlapAndClearsWithoutASource) {
    uint32_t pixels[3 * 2];
    // The fill value reveals which pixels the capture left alone.
    for (uint32_t& p : pixels) p = 0xDEADBEEFu;
    DxStubOnCode(GrDdiCmdReadBackBuffer, [](DxStubCall& call) {
        const auto* rec = reinterpret_cast<const GrDdiReadBackBufferRecord*>(call.record);
        // The source is 2 wide and 3 high, while the destination is 3 wide and 2 high, so neither
        // contains the other. The row of nines must not appear.
        const uint32_t source[3][2] = {{0xFF000001u, 0xFF000002u}, {0xFF000003u, 0xFF000004u}, {9, 9}};
        const uint32_t destSize[2] = {rec->width, rec->height};
        const uint32_t sourceSize[2] = {2, 3};
        // The last argument is the source pitch in bytes: 2 pixels of 4 bytes make 8.
        rec->convert(rec->pixels, rec->format, destSize, source, uint32_t(ImgFormat::Argb8888), sourceSize, 8);
    });
    const Color32 c = 0;
    GrDeviceClear(device, GrClearTarget, &c); // an open scene is ended first
    const uint32_t size[2] = {3, 2};
    GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels);
    EXPECT_EQ(GrTestCodes(), (std::vector<uint32_t>{GrDdiCmdClear, GrDdiCmdReadBackBuffer}));
    // The overlap is 2 by 2 pixels, so the third column keeps its old contents.
    const uint32_t expected[6] = {0xFF000001u, 0xFF000002u, 0xDEADBEEFu, 0xFF000003u, 0xFF000004u, 0xDEADBEEFu};
    EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + 6), std::vector<uint32_t>(expected, expected + 6));
    DxStubOnCode(GrDdiCmdReadBackBuffer, [](DxStubCall& call) {
        const auto* rec = reinterpret_cast<const GrDdiReadBackBufferRecord*>(call.record);
        const uint32_t destSize[2] = {rec->width, rec->height};
        // Without a source the whole destination is zeroed, including the column that the first
        // capture skipped.
        rec->convert(rec->pixels, rec->format, destSize, nullptr, 0, nullptr, 0);
    });
    GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels);
    EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + 6), std::vector<uint32_t>(6, 0));
}

TEST_F(GrDeviceTest, WindowComesBackThroughTheRecordsPointer) {
    DxStubOnCode(GrDdiCmdGetWindow, [](DxStubCall& call) {
        *reinterpret_cast<const GrDdiGetWindowRecord*>(call.record)->window = reinterpret_cast<void*>(0x1234);
    });
    // The value is written through a pointer in the record, so the command has to be executed
    // before this call returns.
    EXPECT_EQ(GrDeviceGetWindow(device), reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(DdiDeviceGetParentWindow(GrDeviceGetId(device)), nullptr);
    GrDeviceSetTitle(device, L"Halls");
    EXPECT_EQ(GrDeviceGetDirtyMask(device), static_cast<uint32_t>(GrDirtyTitle));
    EXPECT_STREQ(DdiDeviceGetTitle(GrDeviceGetId(device)), "Halls");
}

namespace {

class FakeTexture : public CRefObject {
public:
    // The count starts at 1, the reference held by g_texture, so each reference the device takes
    // shows up as one more.
    FakeTexture() : CRefObject(1) {}
};
FakeTexture* g_texture = nullptr;
uint32_t g_madeReady = 0;

} // namespace

TEST_F(GrDeviceTest, RenderTargetAndCursorHoldTheirTextures) {
    g_texture = new FakeTexture;
    g_madeReady = 0;
    // The hook adds no reference of its own, so the count of 2 below is the device's doing.
    GrHooksGet().textureFromHandle = [](HGrTexture, uint32_t* id) -> CRefObject* {
        *id = 42;
        return g_texture;
    };
    GrHooksGet().textureMakeReady = [](CRefObject*) { ++g_madeReady; };
    const auto tex = static_cast<HGrTexture>(1);
    GrDeviceSetRenderTarget(device, tex, 1);
    EXPECT_EQ(g_texture->RefCount(), 2u);
    GrDeviceSetRenderTarget(device, HGrTexture::None, 1);
    EXPECT_EQ(g_texture->RefCount(), 1u);
    EXPECT_EQ(GrTestWords(GrDdiCmdRenderTarget, 0), (std::vector<uint32_t>{42, 1}));
    // Starts after the first match to reach the second record, where no texture is sent as
    // GrIdNone.
    EXPECT_EQ(GrTestWords(GrDdiCmdRenderTarget, uint32_t(DxStubFindRecord(GrDdiCmdRenderTarget)) + 1),
              (std::vector<uint32_t>{GrIdNone, 1}));
    const int32_t hot[2] = {3, -4};
    GrDeviceSetCursor(device, tex, hot);
    // The count covers the earlier calls too, so binding a render target did not use this hook.
    EXPECT_EQ(g_madeReady, 1u);
    EXPECT_EQ(g_texture->RefCount(), 2u);
    GrDeviceFlush(device);
    // The hot spot is signed but travels in unsigned words, so -4 is compared in its wrapped form.
    EXPECT_EQ(GrTestWords(GrDdiCmdCursor), (std::vector<uint32_t>{42, 3, uint32_t(-4)}));
    const HGrTexture wanted[2] = {tex, tex};
    DxStubLogClear();
    GrDevicePrefetchTextures(device, 2, wanted);
    // Wanted textures travel as a bit set: id 42 is bit 42 - 32 = 10 of the second word, and
    // naming the texture twice sets the same bit.
    EXPECT_EQ(GrTestWords(GrDdiCmdWantedTextures), (std::vector<uint32_t>{2, 0, 1u << 10})); // id 42
    GrTestClose(device); // the device lets go of its cursor
    // The handle no longer names an open device.
    device = HGrDevice::None;
    EXPECT_EQ(g_texture->RefCount(), 1u);
    g_texture->Release();
}

TEST_F(GrDeviceTest, MaterialCheckAnswersTheBackEndsVerdict) {
    // Static, so that the lambda can read it without a capture and the test can change the answer
    // between calls.
    static uint32_t impl;
    GrHooksGet().materialValidate = [](HGrMaterial) { return impl; };
    // A material without an implementation is refused before anything is sent, hence the empty
    // log.
    impl = GrIdNone;
    EXPECT_EQ(GrDeviceValidateMaterial(device, static_cast<HGrMaterial>(1)), 0u);
    EXPECT_EQ(DxStubRecordCount(), 0u);
    impl = 5;
    EXPECT_EQ(GrDeviceValidateMaterial(device, static_cast<HGrMaterial>(1)), 1u);
    EXPECT_EQ(GrTestWords(GrDdiCmdProgramCheck), (std::vector<uint32_t>{5}));
    DxStubScriptAnswer(GrDdiCmdProgramCheck, GrDdiFailure);
    EXPECT_EQ(GrDeviceValidateMaterial(device, static_cast<HGrMaterial>(1)), 0u);
}

TEST_F(GrDeviceTest, ResetFlushesThenCallsTheBackEndDirectly) {
    const Color32 c = 0;
    GrDeviceSetHaze(device, &c, 0, 1);
    GrDeviceReset(device);
    EXPECT_EQ(GrTestCodes(), (std::vector<uint32_t>{GrDdiCmdHaze, GrDdiCmdReset}));
    // The pending haze goes out in one block and the reset in a block of its own, so the back end
    // sees the earlier changes first.
    EXPECT_EQ(DxStubBlockCount(), 2u);
    EXPECT_EQ(DxStubGetBlock(1).bytes, 8u);
    EXPECT_EQ(GrDeviceGetResetCount(device), 1u);
}

TEST_F(GrDeviceTest, DebugModesSwitchTheOverlayAndTheClearOverride) {
    GrHooksGet().debugCreateOverride = [](uint32_t mode) -> GrDebugOverride* {
        auto* o = new GrDebugOverride;
        // The hook hands over an object on which a reference is already held.
        o->AddRef();
        o->clearFlag = mode == 2 || mode == 3;
        return o;
    };
    GrDeviceSetDebugMode(device, 1);
    GrDeviceSetDebugMode(device, 1);
    GrDeviceSetDebugMode(device, 0);
    GrDeviceFlush(device);
    // Three records for three calls: setting mode 1 again is not filtered out.
    EXPECT_EQ(GrTestCodes(), (std::vector<uint32_t>{14, 14, 14}));
    std::vector<uint32_t> shown;
    for (uint32_t i = 0; i < 3; ++i) shown.push_back(DxStubGetRecord(i).words[0]);
    EXPECT_EQ(shown, (std::vector<uint32_t>{1, 1, 0}));
    GrDeviceSetDebugMode(device, 2);
    EXPECT_EQ(GrDeviceGetDebugMode(device), 2u);
    DxStubLogClear();
    const Color32 white = 0xFFFFFFFFu;
    GrDeviceClear(device, GrClearDepth, &white);
    GrDeviceSetDebugMode(device, 4);
    GrDeviceClear(device, GrClearDepth, &white);
    GrDeviceEndScene(device);
    // In mode 2 the clear override turns a depth clear to white into flags 3 with colour 0x80. In
    // mode 4 the override's flag is 0, so the clear passes as requested.
    EXPECT_EQ(GrTestWords(GrDdiCmdClear, 0), (std::vector<uint32_t>{3, 0x80}));
    EXPECT_EQ(GrTestWords(GrDdiCmdClear, uint32_t(DxStubFindRecord(GrDdiCmdClear)) + 1),
              (std::vector<uint32_t>{2, 0xFFFFFFFFu}));
}

TEST_F(GrDeviceTest, DestroyingTheDefaultDeviceForgetsItAndTellsTheBackEnd) {
    uint32_t id = GrDeviceGetId(device);
    EXPECT_EQ(GrDeviceGetDefaultId(), id);
    GrTestClose(device);
    device = HGrDevice::None;
    EXPECT_EQ(GrDeviceExists(), 0u);
    EXPECT_EQ(GrDeviceGetDefaultId(), GrIdNone);
    EXPECT_EQ(GrTestCodes(), (std::vector<uint32_t>{GrDdiCmdDestroyDevice}));
    // The destroy record still carries the id, although the default device is already forgotten.
    EXPECT_EQ(DxStubGetRecord(0).slot, id);
}

TEST_F(GrDeviceTest, ConstantsGrowZeroedAndReachTheBackEnd) {
    const float v[4] = {1, 2, 3, 4};
    GrDeviceSetConstant(device, 3, v);
    uint32_t count = 0;
    const float* values = nullptr;
    DdiDeviceGetConstants(GrDeviceGetId(device), &count, &values);
    // Setting index 3 grows the array to 4 constants of 4 floats. The new one starts at float 12,
    // and the skipped ones before it read as zero.
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[11], 0.0f);
    EXPECT_EQ(std::vector<float>(values + 12, values + 16), std::vector<float>(v, v + 4));
}

// ---- Misuse ends the process -----------------------------------------------------------------

HV_CHILD_CASE(GrDevReservedProperty) {
    GrDeviceSetProperty(GrChildDevice(), 0, GrPropReserved23, 1);
}
HV_CHILD_CASE(GrDevApplyInScene) {
    HGrDevice d = GrChildDevice();
    const Color32 c = 0;
    // The clear opens a scene, and settings may not be applied until it has ended.
    GrDeviceClear(d, GrClearTarget, &c);
    GrDeviceApplySettings(d);
}
HV_CHILD_CASE(GrDevPopBaseHaze) {
    // Nothing was pushed, and the base haze level must stay.
    GrDevicePopHaze(GrChildDevice());
}
HV_CHILD_CASE(GrDevViewportInverted) {
    // The left edge, 0.5, lies to the right of the right edge, 0.25.
    const Rect r = {0.5f, 0.0f, 0.25f, 1.0f};
    GrDeviceSetViewport(GrChildDevice(), &r);
}
HV_CHILD_CASE(GrDevFlushInsideFlush) {
    HGrDevice d = GrChildDevice();
    // The handler runs while the haze record is being flushed, so this call re-enters the flush.
    DxStubOnCode(GrDdiCmdHaze, [](DxStubCall&) { GrDeviceFlush(HGrDevice::None); });
    const Color32 c = 0;
    GrDeviceSetHaze(d, &c, 0, 1);
    GrDeviceFlush(d);
}
HV_CHILD_CASE(GrDevBufferThree) {
    // Asks for 8 bytes in buffer 3, which is not a valid buffer index.
    GrDeviceAppendCommand(GrDeviceGetId(GrChildDevice()), 3, 8);
}
HV_CHILD_CASE(GrDevCaptureBlockFormat) {
    uint32_t pixels[16];
    // 4 by 4 is a whole Dxt1 block, so it is the compressed format that is refused and not the
    // size.
    const uint32_t size[2] = {4, 4};
    GrDeviceCaptureBackBuffer(GrChildDevice(), uint32_t(ImgFormat::Dxt1), size, pixels);
}
HV_CHILD_CASE(GrDevNoDevice) {
    GrDeviceGetProperty(HGrDevice::None, 0);
}

// Each misuse ends its process, so the cases above run as child cases, matched here by name with
// the assertion they must hit.
TEST(GrDevice, MisuseIsAnAssertionFailure) {
    HvExpectAsserts({
        {"GrDevReservedProperty", "GrDev", 122},
        {"GrDevApplyInScene", "GrDev", 300},
        {"GrDevPopBaseHaze", "GrDev", 770},
        {"GrDevViewportInverted", "GrDev", 722},
        {"GrDevFlushInsideFlush", "GrDev", 660},
        {"GrDevBufferThree", "GrDev", 650},
        {"GrDevCaptureBlockFormat", "GrDev", 842},
        {"GrDevNoDevice", "GrDev", 100},
    });
}
