// The performance HUD on a real device window, shared by the tests of both back ends.
#include "tests/Dx9/DxHudCase.h"

#include "tests/Dx9/Dx9TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

// Own namespace: this file shares a compile unit with its neighbours.
namespace dx9_dx_hud_case {

namespace {

std::vector<std::pair<uint32_t, int32_t>> g_toggles;

void Describe(uint32_t id, GrDdiPerfGraphInfo* info) {
    static const wchar_t* const kTwo[2] = {L"Alpha", L"Beta"};
    static const Color32 kTwoColors[2] = {0xFFFF0000u, 0xFF00FF00u};
    static const wchar_t* const kOne[1] = {L"Gamma"};
    static const Color32 kOneColor[1] = {0xFF0000FFu};
    static const wchar_t* const kToggles[2] = {L"fast", L"slow"};
    *info = GrDdiPerfGraphInfo{};
    info->backEndValue = -1;
    if (id == 3) {
        *info = GrDdiPerfGraphInfo{L"Three", 2, kTwo, kTwoColors, 0.0f, 100.0f, 0, nullptr, -1};
    } else if (id == 7) {
        *info = GrDdiPerfGraphInfo{L"Seven", 1, kOne, kOneColor, 0.0f, 10.0f, 2, kToggles, -1};
    }
}

void SetSlot(uint32_t id, int32_t value) { g_toggles.emplace_back(id, value); }

void Convert(void* dest, uint32_t, const uint32_t* destSize, const void* source, uint32_t, const uint32_t* sourceSize,
             uint32_t pitch) {
    auto* out = static_cast<uint32_t*>(dest);
    for (uint32_t y = 0; y < destSize[1] && y < sourceSize[1]; ++y)
        for (uint32_t x = 0; x < destSize[0] && x < sourceSize[0]; ++x)
            out[y * destSize[0] + x] =
                source ? reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(source) + y * pitch)[x] : 0;
}

// Clears, ends the frame without presenting it (the HUD draws there) and reads the back buffer;
// or, with `endFirst` false, reads it back inside the frame (the read-back draws the HUD) and
// ends the frame after.
std::vector<uint32_t> Frame(uint32_t slot, uint32_t width, uint32_t height, bool endFirst = true) {
    Dx9Block b;
    auto& clear = b.Add<GrDdiClearRecord>(GrDdiCmdClear);
    clear.flags = GrClearTarget | GrClearDepth;
    const uint32_t colour = 0xFF203040u;
    std::memcpy(&clear.color, &colour, 4);
    if (endFirst) b.Add<GrDdiEndFrameRecord>(GrDdiCmdEndFrame).resetFlag = 1;
    EXPECT_EQ(b.Run(slot), GrDdiOk);
    std::vector<uint32_t> pixels(width * height, 0x12345678u);
    Dx9Block r;
    auto& rb = r.Add<GrDdiReadBackBufferRecord>(GrDdiCmdReadBackBuffer);
    rb.convert = &Convert;
    rb.width = width;
    rb.height = height;
    rb.pixels = pixels.data();
    EXPECT_EQ(r.Run(slot), GrDdiOk);
    if (!endFirst) {
        Dx9Block e;
        e.Add<GrDdiEndFrameRecord>(GrDdiCmdEndFrame).resetFlag = 1;
        EXPECT_EQ(e.Run(slot), GrDdiOk);
    }
    return pixels;
}

// The pixels that differ between two frames, all of them inside the HUD's band: from the
// headers above the graph to the graph's bottom edge, right of x 4.
uint32_t ChangedInBand(const std::vector<uint32_t>& on, const std::vector<uint32_t>& off, uint32_t width,
                       uint32_t height) {
    uint32_t h = height * 60 / 100, top = (height - h) / 2, bottom = top + h;
    uint32_t changed = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            if (on[y * width + x] == off[y * width + x]) continue;
            ++changed;
            EXPECT_TRUE(x >= 4 && y + 16 >= top && y <= bottom) << "changed at " << x << "," << y;
            if (!(x >= 4 && y + 16 >= top && y <= bottom)) return changed;
        }
    return changed;
}

uint32_t Overlay(uint32_t slot, uint32_t on) {
    Dx9Block b;
    b.Add<GrDdiPerfOverlayRecord>(GrDdiCmdPerfOverlay).show = on;
    return b.Run(slot);
}

void Sample(uint32_t slot, uint32_t graph, std::vector<float> values) {
    Dx9Block b;
    auto& r = b.Add<GrDdiPerfGraphDataRecord>(GrDdiCmdPerfGraphData);
    r.graphId = graph;
    r.samples = reinterpret_cast<const uint32_t*>(values.data());
    EXPECT_EQ(b.Run(slot), GrDdiOk);
}

} // namespace

} // namespace dx9_dx_hud_case

void DxHudCaseInstall() {
    auto* cb = const_cast<GrDdiCallbacks*>(Dx9FakeCallbacks());
    cb->DdiPerfGraphDescribe = &dx9_dx_hud_case::Describe;
    cb->DdiPerfGraphSetSlot = &dx9_dx_hud_case::SetSlot;
    dx9_dx_hud_case::g_toggles.clear();
}

void DxHudCaseUninstall() {
    auto* cb = const_cast<GrDdiCallbacks*>(Dx9FakeCallbacks());
    cb->DdiPerfGraphDescribe = nullptr;
    cb->DdiPerfGraphSetSlot = nullptr;
}

std::vector<std::pair<uint32_t, int32_t>>& DxHudCaseToggles() { return dx9_dx_hud_case::g_toggles; }

void DxHudCaseRun(uint32_t slot, HWND window, uint32_t width, uint32_t height, DxPerfHudList* (*list)(uint32_t)) {
    ASSERT_GE(width, 400u);
    std::vector<uint32_t> off = dx9_dx_hud_case::Frame(slot, width, height);
    ASSERT_EQ(dx9_dx_hud_case::Overlay(slot, 1), GrDdiOk);
    // The first samples make the views; a graph has columns once it has been laid out.
    dx9_dx_hud_case::Sample(slot, 3, {0.0f, 0.0f});
    dx9_dx_hud_case::Sample(slot, 7, {0.0f});
    dx9_dx_hud_case::Frame(slot, width, height);
    DxPerfHudList* hud = list(slot);
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->selected, 3u) << "the first graph with a view";
    DxPerfGraphView* three = hud->graphs[3];
    ASSERT_TRUE(three && hud->graphs[7]);
    EXPECT_EQ(three->writePos, 0u) << "the sample before the layout is dropped";
    for (int i = 0; i < 20; ++i) dx9_dx_hud_case::Sample(slot, 3, {float(i * 5), 200.0f});
    EXPECT_EQ(three->writePos, 20u);
    EXPECT_EQ(three->series[1][0].y, three->top) << "above the maximum: the top edge";
    std::vector<uint32_t> on = dx9_dx_hud_case::Frame(slot, width, height);
    EXPECT_GT(dx9_dx_hud_case::ChangedInBand(on, off, width, height), 500u) << "frames, grid, lines and text";
    // A read-back inside the frame (a screenshot) shows the HUD as the presented frame would.
    std::vector<uint32_t> shot = dx9_dx_hud_case::Frame(slot, width, height, false);
    EXPECT_GT(dx9_dx_hud_case::ChangedInBand(shot, off, width, height), 500u) << "the HUD in the read-back";

    // Tab selects the next graph, Alt + 'b' flips toggle 11 of the graph shown.
    SendMessageW(window, WM_CHAR, 9, 0);
    EXPECT_EQ(hud->selected, 7u);
    dx9_dx_hud_case::Frame(slot, width, height);
    dx9_dx_hud_case::Sample(slot, 7, {-4.0f});
    EXPECT_EQ(hud->graphs[7]->series[0][0].y, hud->graphs[7]->bottom) << "below the minimum: the bottom edge";
    SendMessageW(window, WM_SYSCHAR, 'b', 0);
    EXPECT_EQ(hud->graphs[7]->toggleMask, 1u << 11);
    ASSERT_EQ(DxHudCaseToggles().size(), 1u);
    EXPECT_EQ(DxHudCaseToggles()[0], (std::pair<uint32_t, int32_t>{7, 1 << 11}));
    SendMessageW(window, WM_SYSCHAR, 'w', 0);
    EXPECT_EQ(hud->graphs[7]->toggleMask, 1u << 11 | 1u);
    SendMessageW(window, WM_CHAR, 9, 0);
    EXPECT_EQ(hud->selected, 3u);

    // Off keeps the views and their columns; the keys go to the game again.
    ASSERT_EQ(dx9_dx_hud_case::Overlay(slot, 0), GrDdiOk);
    std::vector<uint32_t> hidden = dx9_dx_hud_case::Frame(slot, width, height);
    EXPECT_EQ(hidden, off);
    SendMessageW(window, WM_CHAR, 9, 0);
    EXPECT_EQ(hud->selected, 3u);
    float kept = three->series[0][5].y;
    ASSERT_EQ(dx9_dx_hud_case::Overlay(slot, 1), GrDdiOk);
    EXPECT_EQ(three->series[0][5].y, kept);
    EXPECT_EQ(three->writePos, 20u);
}
