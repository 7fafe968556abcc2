// Performance counters and graphs: the history over a driven clock, the queries, back-end
// counters, graph descriptions and samples, and slow-blit reports.
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Img/ImgFmt.h"
#include "tests/Gr/GrTestSupport.h"

#include <string>

namespace {

// Checks the performance counters by moving a clock by hand: a case adds to counters, advances
// g_ms and calls GrPerfEndFrame, then compares what GrPerfGet returns for the frame, the history
// or the total. The fixture installs that clock and restarts the history for each case. Graph data
// is followed from the sample call through a device flush to the record the stub receives. The
// report cases need no device; they install a hook that stores the text in g_report and must
// remove it again.
uint32_t g_ms = 0;

class GrPerfTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        g_ms = 5000;
        // The lambda captures nothing and reads the namespace variable, so each query sees the
        // current g_ms. The clock goes in before the restart, so that the history begins on driven
        // time.
        GrPerfTestSetClock([] { return g_ms; });
        GrPerfTestRestart();
    }
    void TearDown() override {
        // Drops the driven clock, so that later tests do not run on a g_ms that stands still.
        GrPerfTestSetClock(nullptr);
        GrDeviceTest::TearDown();
    }
};

} // namespace

TEST_F(GrPerfTest, HistoryCoversALittleMoreThanTheLastSecond) {
    EXPECT_EQ(GrPerfGet(GrPerfDrawCalls, GrPerfAverage), 0u); // no frame yet
    // 200 frames of 16 ms make 3200 ms, well over the span kept, so old snapshots have to be
    // dropped.
    for (int i = 0; i < 200; ++i) {
        g_ms += 16;
        GrPerfEndFrame();
    }
    // The oldest snapshot kept is the newest one at least 1000 ms old: 63 frames back.
    EXPECT_EQ(GrPerfTestHistoryCount(), 64u);
    // 63 * 16 = 1008 ms reaches the second, while 62 * 16 = 992 does not. 64 snapshots enclose 63
    // frames.
    EXPECT_EQ(GrPerfGet(GrPerfFrames, GrPerfHistory), 63u);
    for (int i = 0; i < 3; ++i) {
        g_ms += 1500;
        GrPerfEndFrame();
    }
    // At 1500 ms a frame, the previous snapshot is already old enough, so only it and the newest
    // remain.
    EXPECT_EQ(GrPerfTestHistoryCount(), 2u);
}

TEST_F(GrPerfTest, QueriesAverageTotalAndLastFrame) {
    // The total is compared with this starting value because the counter need not be zero when the
    // case begins.
    uint32_t total = GrPerfGet(GrPerfDrawCalls, GrPerfTotal);
    const uint32_t perFrame[4] = {3, 4, 4, 0};
    for (uint32_t n : perFrame) {
        GrPerfAdd(GrPerfDrawCalls, n);
        g_ms += 10;
        GrPerfEndFrame();
    }
    // Belongs to the frame still open: it shows in this frame's value but not in the last frame,
    // the history of 3 + 4 + 4 + 0 = 11, the average or the total.
    GrPerfAdd(GrPerfDrawCalls, 2);
    EXPECT_EQ(GrPerfGet(GrPerfDrawCalls, GrPerfThisFrame), 2u);
    EXPECT_EQ(GrPerfGet(GrPerfDrawCalls, GrPerfLastFrame), 0u);
    EXPECT_EQ(GrPerfGet(GrPerfDrawCalls, GrPerfHistory), 11u);
    EXPECT_EQ(GrPerfGet(GrPerfDrawCalls, GrPerfAverage), 3u); // 11 / 4 = 2.75
    EXPECT_EQ(GrPerfGet(GrPerfDrawCalls, GrPerfTotal), total + 11);
    // With the 2 already pending, the frame adds 0xFFFFFFFC + 2 = 0xFFFFFFFE. The running counter
    // passes 2^32 on the way, yet unsigned subtraction of the two snapshots still gives that
    // amount.
    GrPerfAdd(GrPerfDrawCalls, 0xFFFFFFFFu - 3); // counters wrap; differences stay right
    g_ms += 10;
    GrPerfEndFrame();
    EXPECT_EQ(GrPerfGet(GrPerfDrawCalls, GrPerfLastFrame), 0xFFFFFFFEu);
}

TEST_F(GrPerfTest, AverageRoundsHalfUp) {
    GrPerfAdd(GrPerfTriangles, 1);
    g_ms += 10;
    GrPerfEndFrame();
    // A second frame without triangles makes the divisor 2; cutting off the fraction would give 0
    // instead of 1.
    g_ms += 10;
    GrPerfEndFrame();
    EXPECT_EQ(GrPerfGet(GrPerfTriangles, GrPerfAverage), 1u); // 1 / 2 = 0.5 rounds up
}

TEST_F(GrPerfTest, BackEndsAddToTheirOwnCounters) {
    // Read first, so that the check holds whatever this counter already contains.
    uint32_t before = GrPerfGet(15, GrPerfThisFrame);
    const GrDdiCallbacks& cb = GrDdiCallbackTable();
    cb.DdiPerfAdd(15, 7);
    EXPECT_EQ(GrPerfGet(15, GrPerfThisFrame), before + 7);
}

TEST_F(GrPerfTest, GraphIsDescribedAndSampledThroughTheDefaultDevice) {
    const wchar_t* names[3] = {L"a", L"b", L"c"};
    const Color32 colors[3] = {1, 2, 3};
    const wchar_t* labels[1] = {L"fps"};
    const float range[2] = {-1.0f, 5.0f};
    HGrPerfGraph g = GrPerfGraphCreate(L"Graph", 3, names, colors, range, 1, labels);
    uint32_t id = GrPerfGraphGetId(g);
    const uint32_t values[3] = {7, 8, 9};
    GrPerfGraphAddSample(g, values);
    // No device is named, so the sample has to reach the stub by way of the default device.
    GrDeviceFlush(HGrDevice::None);
    ASSERT_EQ(GrTestCodes(), (std::vector<uint32_t>{GrDdiCmdPerfGraphData}));
    DxStubRecord r = DxStubGetRecord(0);
    EXPECT_EQ(r.size, sizeof(GrDdiPerfGraphDataRecord));
    EXPECT_EQ(DxStubWord(r, 0), id);
    const auto* sample = static_cast<const uint32_t*>(DxStubRecordPointer(r, 12));
    EXPECT_EQ(std::vector<uint32_t>(sample, sample + 3), std::vector<uint32_t>(values, values + 3));

    // The value stored by the back end must come back unchanged in backEndValue.
    GrDdiCallbackTable().DdiPerfGraphSetSlot(id, 12);
    GrDdiPerfGraphInfo info = {};
    GrDdiCallbackTable().DdiPerfGraphDescribe(id, &info);
    EXPECT_EQ(std::wstring(info.title), L"Graph");
    EXPECT_EQ(info.seriesCount, 3u);
    EXPECT_EQ(std::wstring(info.seriesNames[2]), L"c");
    EXPECT_EQ(info.seriesColors[1], 2u);
    EXPECT_EQ(info.minimum, -1.0f);
    EXPECT_EQ(info.labelCount, 1u);
    EXPECT_EQ(std::wstring(info.labels[0]), L"fps");
    EXPECT_EQ(info.backEndValue, 12);

    // A back end holding the graph is told when it goes.
    DdiObjectResident(GrDeviceGetId(device), GrKindPerfGraph, id);
    GrPerfGraphClose(g);
    info = GrDdiPerfGraphInfo{};
    // Filled with 5 so that the zeros below must have been written by the call, which for a closed
    // graph reports no series and no labels.
    info.seriesCount = info.labelCount = 5;
    GrDdiCallbackTable().DdiPerfGraphDescribe(id, &info);
    EXPECT_EQ(info.seriesCount, 0u);
    EXPECT_EQ(info.labelCount, 0u);
    // Clears the records of the earlier flush, leaving only what closing the graph has queued.
    DxStubLogClear();
    GrDeviceFlush(HGrDevice::None);
    EXPECT_EQ(GrTestWords(GrDdiCmdReleaseObject), (std::vector<uint32_t>{GrKindPerfGraph, id}));
}

namespace {
// Outside the tests because the hooks capture nothing. Both report tests share it, so its text
// outlives a test.
std::string g_report;
}

TEST(GrPerf, SlowBlitReportNamesTheConversion) {
    GrPerfTestSetReportHook([](const char*, int, const char* text) { g_report = text; });
    // The final 5 has two bits set and yields the two bracketed notes at the end of the text.
    GrPerfReportSlowBlit("GrTex2d", 10, "GrTextureBlt", uint32_t(ImgFormat::Dxt1), uint32_t(ImgFormat::Rgb565), 5);
    GrPerfTestSetReportHook(nullptr);
    EXPECT_EQ(g_report,
              "GrTextureBlt: No direct blitter for conversion from DXT1 to RGB 565 (blending) (preserve rgb)");
}

// A conversion of the image functions that goes through a temporary is reported; a direct one
// is not.
TEST(GrPerf, IndirectImageConversionsAreReported) {
    GrPerfTestSetReportHook([](const char*, int, const char* text) { g_report = text; });
    const ImgSize size{4, 4};
    ImgMipChain* argb = GrImageCreate(ImgFormat::Argb8888, size, 1, nullptr);
    ImgMipChain* argb4 = GrImageCreate(ImgFormat::Argb4444, size, 1, nullptr);
    ImgMipChain* rgb = GrImageCreate(ImgFormat::Rgb565, size, 1, nullptr);
    // The test above may have left its report here, and the empty result of the direct conversion
    // would then not show.
    g_report.clear();
    GrImageBlt(rgb, nullptr, ImgFormat::Rgb565, argb, nullptr, ImgFormat::Argb8888, size, 1, 0);
    EXPECT_EQ(g_report, "");
    // The same target as before, but from Argb4444 there is no direct path, so this call must
    // report.
    GrImageBlt(rgb, nullptr, ImgFormat::Rgb565, argb4, nullptr, ImgFormat::Argb4444, size, 1, 0);
    std::string from, to;
    // Narrows the wide names one character at a time, which is enough as long as they are plain
    // ASCII.
    for (const wchar_t* c = ImgFormatGetName(ImgFormat::Argb4444); *c; ++c) from += char(*c);
    for (const wchar_t* c = ImgFormatGetName(ImgFormat::Rgb565); *c; ++c) to += char(*c);
    EXPECT_EQ(g_report, "GrImageBlt(): No direct blitter for conversion from " + from + " to " + to);
    GrPerfTestSetReportHook(nullptr);
    for (ImgMipChain* image : {argb, argb4, rgb}) GrImageFree(image);
}

HV_CHILD_CASE(GrPerfBadCounter) {
    // Index 18 lies outside the counters, whereas 15 is accepted above.
    GrPerfGet(18, 0);
}
HV_CHILD_CASE(GrPerfBackEndUsesRendererCounter) {
    // Counter 4 is not one that a back end may add to; 15 is.
    DdiPerfAdd(4, 1);
}
HV_CHILD_CASE(GrPerfTooManyLabels) {
    const wchar_t* name = L"x";
    const Color32 color = 0;
    const float range[2] = {0, 1};
    // One label too many. The entries are null, so the count has to be rejected before any label
    // is read.
    const wchar_t* labels[33] = {};
    GrPerfGraphCreate(L"t", 1, &name, &color, range, 33, labels);
}

TEST(GrPerf, MisuseIsAnAssertionFailure) {
    // The first string of each entry selects the child case of that name above.
    HvExpectAsserts({
        {"GrPerfBadCounter", "GrPerf", 60},
        {"GrPerfBackEndUsesRendererCounter", "GrPerf", 90},
        {"GrPerfTooManyLabels", "GrPerfGraph", 63},
    });
}
