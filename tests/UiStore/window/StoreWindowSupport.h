// What the store's window tests share: a Direct3D 9 window of 512 x 384 pixels on the UI
// harness with store art of the test's own (Art(), built the way the uiart tool builds it), a
// screenshot, the pixel under a point of the screen and a colour comparison.
#pragma once

#include "Engine/Frames/FrInternal.h"
#include "tests/Dx9/Dx9FrameCapture.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "tests/support/UiArtStore.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

constexpr uint32_t kStoreWindowWidth = 512, kStoreWindowHeight = 384;

inline uint32_t StoreWindowChannel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }
// Every colour channel within the tolerance.
inline bool StoreWindowNear(uint32_t a, uint32_t b, int tolerance = 12) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int(StoreWindowChannel(a, s)) - int(StoreWindowChannel(b, s))) > tolerance) return false;
    return true;
}

class StoreWindowBase : public Dx9StackWindow<UiHarness, kStoreWindowWidth, kStoreWindowHeight> {
protected:
    virtual std::string Art() const = 0;
    void SetUp() override {
        Dx9StackWindow::SetUp();
        if (HasFatalFailure()) return;
        std::map<uint32_t, UiArtColours> art;
        UiArtStore(Art(), &art, &m_textures);
    }
    void TearDown() override {
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        Dx9StackWindow::TearDown();
    }
    std::vector<uint32_t> Shot() { return Dx9FrameCapture(device, kStoreWindowWidth, kStoreWindowHeight); }
    // The pixel under a point of the screen (units; y grows upward).
    static uint32_t At(const std::vector<uint32_t>& pixels, FramePoint p) {
        const FrameSize screen = FrameGetScreenSize();
        const uint32_t x = uint32_t(p.x / (screen.w / kStoreWindowWidth));
        const uint32_t y = uint32_t((screen.h - p.y) / (screen.h / kStoreWindowHeight));
        return pixels[std::min(y, kStoreWindowHeight - 1) * kStoreWindowWidth + std::min(x, kStoreWindowWidth - 1)];
    }
    std::vector<HGrTexture> m_textures;
};
