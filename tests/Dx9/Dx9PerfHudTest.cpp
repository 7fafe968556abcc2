// The performance HUD: layout, value labels, samples, selection and toggles against a fake
// device seam, and on a real Direct3D 9 window (DxHudCase.h).
#include "Engine/Dx9/Dx9LocalTest.h"
#include "tests/Dx9/Dx9TestSupport.h"
#include "tests/Dx9/DxHudCase.h"

#include "Engine/Dx9/Dx9Local.h"
#include "Engine/Dx9/DxHudShare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace dx9_dx9_perf_hud_test {

namespace {

// Textures are plain memory; draws are counted.
class FakeSeam : public DxHudDevice {
public:
    // The layout numbers the tests expect follow from this size; a test narrows width to force a
    // new layout.
    uint32_t width = 1024, height = 768;
    // textures counts live textures, up on create and down on release, so zero at the end means no
    // leak; draws only grows.
    uint32_t textures = 0, draws = 0;
    bool BackBufferSize(uint32_t* w, uint32_t* h) override {
        *w = width;
        *h = height;
        return true;
    }
    void* CreateTexture(uint32_t w, uint32_t h) override {
        ++textures;
        return new std::vector<uint32_t>(w * h);
    }
    // The pitch is fixed at 512 bytes, 128 texels of four bytes, whatever width CreateTexture was
    // given, so writes stay inside the vector only for textures of that width.
    bool LockTexture(void* t, void** bits, uint32_t* pitch) override {
        *bits = static_cast<std::vector<uint32_t>*>(t)->data();
        *pitch = 128 * 4;
        return true;
    }
    void UnlockTexture(void*) override {}
    void ReleaseTexture(void* t) override {
        --textures;
        delete static_cast<std::vector<uint32_t>*>(t);
    }
    bool BeginScene() override { return true; }
    void EndScene() override {}
    void Draw(uint32_t, uint32_t, const void*, uint32_t, uint32_t, void*) override { ++draws; }
};

const wchar_t* const kNames[3] = {L"One", L"Two", L"Three"};
const Color32 kColors[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
const wchar_t* const kToggles[2] = {L"fast", L"slow"};
// SetSlot appends each (graph id, value) pair in call order. The callbacks are plain functions
// without a context argument, so what they read and write lives in globals that SetUp must reset.
std::vector<std::pair<uint32_t, int32_t>> g_set;
float g_min = 0.0f, g_max = 100.0f;
int32_t g_value = -1;

// Graph 7 has one series and the other known graphs have three; Sample must pass that many values.
// Id 9 returns the cleared record, which leaves it without a view.
void Describe(uint32_t id, GrDdiPerfGraphInfo* info) {
    *info = GrDdiPerfGraphInfo{};
    info->backEndValue = -1;
    if (id == 9) return; // no such graph
    *info = GrDdiPerfGraphInfo{L"Graph", id == 7 ? 1u : 3u, kNames, kColors, g_min, g_max, 2, kToggles, g_value};
}
void SetSlot(uint32_t id, int32_t value) { g_set.emplace_back(id, value); }

class Dx9PerfHudTest : public testing::Test {
protected:
    void SetUp() override {
        cb.DdiPerfGraphDescribe = &Describe;
        cb.DdiPerfGraphSetSlot = &SetSlot;
        g_set.clear();
        g_min = 0.0f;
        g_max = 100.0f;
        g_value = -1;
        // The list starts null and is filled in through its address, so this must come before any
        // Sample or View call.
        DxHudSetOn(&list, &seam, true);
    }
    void TearDown() override {
        // Destroying the list releases its textures through the seam, so it has to happen before
        // the count is checked.
        DxHudDestroy(&list);
        EXPECT_EQ(seam.textures, 0u) << "every text texture released";
    }
    // The floats are handed over as raw 32-bit words. The first sample of a described graph also
    // creates its view.
    void Sample(uint32_t id, std::vector<float> v) {
        DxHudAddSample(list, cb, 0, id, reinterpret_cast<const uint32_t*>(v.data()));
    }
    // Views are indexed by graph id; an id past the array gives null, just as an empty slot does.
    DxPerfGraphView* View(uint32_t id) { return id < list->graphs.Count() ? list->graphs[id] : nullptr; }
    GrDdiCallbacks cb{};
    FakeSeam seam;
    DxPerfHudList* list = nullptr;
};

TEST_F(Dx9PerfHudTest, LayoutOfAThousandAndTwentyFourByHundredsOfLines) {
    Sample(3, {1, 2, 3});
    DxHudDraw(list);
    DxPerfGraphView* v = View(3);
    ASSERT_TRUE(v);
    EXPECT_EQ(list->selected, 3u);
    EXPECT_EQ(v->left, 4.0f);
    EXPECT_EQ(v->right, 836.0f);
    EXPECT_EQ(v->top, 154.0f);
    EXPECT_EQ(v->bottom, 614.0f);
    // Each column is two pixels wide: (836 - 4) / 2 = 416, so the last point lies at x 4 + 830 =
    // 834.
    EXPECT_EQ(v->columns, 416u);
    ASSERT_EQ(v->series[2].Count(), 416u);
    EXPECT_EQ(v->series[2][415].x, 4.0f + 2 * 415);
    EXPECT_EQ(v->series[2][0].color, kColors[2]);
    // The legend's frame spans x 900 .. 1020; its first name sits at x 902.
    bool legend = false;
    // Lines are stored as vertex pairs, hence the step of two; the match is the frame's top edge.
    for (uint32_t i = 0; i + 1 < v->lines.Count(); i += 2)
        if (v->lines[i].x == 900.0f && v->lines[i + 1].x == 1020.0f && v->lines[i].y == 154.0f) legend = true;
    EXPECT_TRUE(legend);
    EXPECT_EQ(v->legend.quads[0].x, 902.0f);
    EXPECT_EQ(v->values.quads[0].y, 146.0f) << "the top label centred on the top edge";
    EXPECT_EQ(seam.textures, 4u) << "header, legend, toggles, values";
    EXPECT_EQ(v->header.height, 64u);
    EXPECT_EQ(v->values.height, 256u);
    EXPECT_GE(seam.draws, 1u + 3 + 4);
}

TEST_F(Dx9PerfHudTest, ValueLabels) {
    struct Case {
        float minimum, maximum;
        uint32_t i;
        const wchar_t* text;
    } cases[] = {{0, 100, 1, L"10"}, {0, 100, 10, L"100"}, {0, 33, 1, L"3.30"}, {0, 33, 10, L"33.00"},
                 {5, 25, 5, L"15"},  {0, 1, 3, L"0.30"}};
    for (const Case& c : cases) {
        wchar_t text[32];
        // A label is the minimum plus i tenths of the range: 5..25 at 5 gives 5 + 20 * 0.5 = 15.
        // Decimals follow the scale rather than the single label, so 0..33 shows 33.00 at 10 but
        // 0..100 shows plain 100.
        DxHudValueLabel(c.minimum, c.maximum, c.i, text, 32);
        EXPECT_STREQ(text, c.text) << c.minimum << ".." << c.maximum << " #" << c.i;
    }
}

TEST_F(Dx9PerfHudTest, SamplesAreKeptWithinTheGraph) {
    Sample(3, {0, 0, 0});
    DxHudDraw(list);
    DxPerfGraphView* v = View(3);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->writePos, 0u) << "before the first layout nothing is stored";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Sample(3, {150.0f, -20.0f, 50.0f});
    Sample(3, {nan, 100.0f, 0.0f});
    EXPECT_EQ(v->series[0][0].y, v->top) << "above the maximum";
    EXPECT_EQ(v->series[1][0].y, v->bottom) << "below the minimum";
    // Screen y grows downwards, so the maximum sits at the top; 50 of 0..100 lands halfway, at 154
    // + 460 * 0.5 = 384.
    EXPECT_EQ(v->series[2][0].y, v->top + (v->bottom - v->top) * 0.5f);
    EXPECT_EQ(v->series[0][1].y, v->top) << "not a number counts as the top";
    EXPECT_EQ(v->writePos, 2u);
    // The sweep wraps at the column count.
    for (uint32_t i = 2; i < v->columns; ++i) Sample(3, {0, 0, 0});
    EXPECT_EQ(v->writePos, 0u);
}

TEST_F(Dx9PerfHudTest, AShrinkingBufferRestartsTheSweep) {
    Sample(3, {0, 0, 0});
    DxHudDraw(list);
    DxPerfGraphView* v = View(3);
    // 300 is below the 416 columns, so the sweep has not wrapped, yet it lies beyond the 204
    // columns left after shrinking.
    for (uint32_t i = 0; i < 300; ++i) Sample(3, {10, 10, 10});
    ASSERT_EQ(v->writePos, 300u);
    seam.width = 600;
    DxHudDraw(list);
    // The margins stay at 4 on the left and 188 on the right: 600 - 192 = 408 pixels, or 204
    // columns.
    EXPECT_EQ(v->columns, 204u);
    EXPECT_EQ(v->writePos, 0u);
    Sample(3, {100, 100, 100});
    EXPECT_EQ(v->series[0][0].y, v->top) << "the next sample is drawn, not dropped";
}

TEST_F(Dx9PerfHudTest, TabSelectsAmongTheGraphsWithViews) {
    Sample(3, {0, 0, 0});
    Sample(7, {0});
    Sample(9, {0}); // no such graph: no view
    EXPECT_FALSE(View(9));
    list->selected = 7;
    DxHudSelect(list, false);
    EXPECT_EQ(list->selected, 3u);
    DxHudSelect(list, true);
    EXPECT_EQ(list->selected, 7u);
    // Releasing the graph shown shows the next one.
    DxHudReleaseGraph(list, 7);
    EXPECT_FALSE(View(7));
    // No view lies above 7, so the selection comes round to 3.
    EXPECT_EQ(list->selected, 3u);
    DxHudReleaseGraph(list, 7);    // twice: nothing
    DxHudReleaseGraph(list, 5000); // past the array: nothing
}

TEST_F(Dx9PerfHudTest, AltKeysFlipToggles) {
    g_value = 0x4;
    Sample(3, {0, 0, 0});
    list->selected = 3;
    DxPerfGraphView* v = View(3);
    EXPECT_EQ(v->toggleMask, 0x4u) << "the renderer's stored value";
    struct Case {
        // Masks carry over from key to key. A digit flips the bit of its value and letters
        // continue from 10, so 'b' is bit 11. 'w' would be 32 and lands on bit 0, turning 0x4 into
        // 0x5; '2' then clears bit 2. Capitals and punctuation change nothing.
        uint32_t key, mask;
    } cases[] = {{'b', 0x4 | 1u << 11}, {'w', 0x5 | 1u << 11}, {'2', 0x1 | 1u << 11}, {'A', 0x1 | 1u << 11},
                 {'!', 0x1 | 1u << 11}};
    for (const Case& c : cases) {
        // Cleared before each key so that the check below sees this key's effect alone.
        v->relayout = 0;
        DxHudOnKey(list, cb, c.key);
        EXPECT_EQ(v->toggleMask, c.mask) << char(c.key);
        bool flips = c.key != 'A' && c.key != '!';
        EXPECT_EQ(v->relayout, flips ? 1u : 0u) << char(c.key);
    }
    // Only the three flipping keys report to the renderer, each with the whole new mask.
    ASSERT_EQ(g_set.size(), 3u);
    EXPECT_EQ(g_set[2], (std::pair<uint32_t, int32_t>{3, static_cast<int32_t>(0x1 | 1u << 11)}));
}

TEST_F(Dx9PerfHudTest, AStoredValueOfMinusOneIsNoToggle) {
    Sample(7, {0});
    // SetUp left g_value at -1; taken as a mask it would switch on all 32 toggles.
    EXPECT_EQ(View(7)->toggleMask, 0u);
}

TEST_F(Dx9PerfHudTest, OffKeepsTheColumns) {
    Sample(3, {0, 0, 0});
    DxHudDraw(list);
    Sample(3, {50, 50, 50});
    DxHudSetOn(&list, &seam, false);
    uint32_t draws = seam.draws;
    DxHudDraw(list);
    EXPECT_EQ(seam.draws, draws) << "hidden";
    Sample(3, {100, 100, 100}); // still collected
    DxHudSetOn(&list, &seam, true);
    // The sample before the first layout is not stored, so column 0 holds the 50 and column 1 the
    // 100 sent while hidden.
    EXPECT_EQ(View(3)->writePos, 2u);
    EXPECT_EQ(View(3)->series[0][1].y, View(3)->top);
}

// ---- On a real window ------------------------------------------------------------------------

constexpr uint32_t kSlot = 7;

// Looks the device up afresh on each call, so the shared case never holds a stale list pointer;
// without a device it returns null.
DxPerfHudList* Hud(uint32_t slot) {
    Dx9Device* d = Dx9DdiGetDevice(slot);
    return d ? d->perfHud : nullptr;
}

TEST(Dx9PerfHudWindow, DrawsInItsBandAndTakesTheKeys) {
    DxHudCaseInstall();
    // The fake renderer is shared, so it is reset before this test sets its own values; value 10
    // comes back below as the back buffer's width.
    Dx9Fake() = Dx9FakeRenderer{};
    Dx9Fake().Set(2, 10, 400);
    Dx9Fake().Set(2, 11, 300);
    ASSERT_EQ(Dx9CreateDevice(kSlot), GrDdiOk);
    ASSERT_EQ(Dx9Apply(kSlot, 0xFFFFFFFFu & ~0x80000u), GrDdiOk);
    Dx9Device* d = Dx9DdiGetDevice(kSlot);
    ASSERT_TRUE(d && d->window);
    EXPECT_EQ(d->backBufferDesc.Width, 400u);
    DxHudCaseRun(kSlot, d->window, d->backBufferDesc.Width, d->backBufferDesc.Height, &Hud);
    EXPECT_EQ(Dx9Run(kSlot, GrDdiCmdDestroyDevice), GrDdiOk);
    DxHudCaseUninstall();
}

} // namespace

} // namespace dx9_dx9_perf_hud_test
