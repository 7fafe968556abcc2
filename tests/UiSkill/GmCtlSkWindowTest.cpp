// The skill controls drawn through the whole stack on a Direct3D 9 window, over the tool-made art
// of the test kit: a row of skill images shows each icon's colour in its (transparent) border,
// recharge clocks at a quarter and at three quarters darken three quarters and one quarter of
// their icons, and the selection highlight shows its three images for hovered, selected and both.
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmCtlSkImageEffect.h"

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTex.h"
#include "Fr/FrInternal.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "UiSkillSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kWidth = 400, kHeight = 300;

class GmCtlSkWindowTest : public Dx9StackWindow<UiSkillHarness, kWidth, kHeight> {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        if (HasFatalFailure()) return;
        // The file system reads the archive on its workers: the art is loaded before the first
        // drawing, and the handles keep it in the renderer's cache.
        std::vector<uint32_t> ids = {265556, 265559, 122679, 122681, 122683};
        for (uint32_t i = 0; i < 8; ++i) ids.push_back(1001 + i);
        for (uint32_t id : ids) {
            wchar_t name[kFilePackedNameSize];
            FileIdToName(id, name);
            m_textures.push_back(GrTextureCreateFromFile(name, 0x30));
            m_textures.push_back(GrTextureCreateFromFile(name, 16));
            m_textures.push_back(GrTextureCreateFromFile(name, 48));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        size_t ready = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            GrTextureUpdate();
            ready = 0;
            for (HGrTexture t : m_textures) ready += GrTextureIsReady(t) ? 1 : 0;
            if (ready == m_textures.size()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(ready, m_textures.size()) << "textures still loading";
        m_scale = float(kWidth) / FrameGetScreenSize().w;
    }
    void TearDown() override {
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        UiSkillHarness::TearDown();
    }
    std::vector<uint32_t> Shot() {
        FrameLayoutPass();
        FrameContentPass(0.016f);
        FrameCacheDraw(0.016f);
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }
    // The pixels of a frame's rectangle (units from the screen's lower-left), inset by `inset`
    // units.
    std::vector<uint32_t> Area(const std::vector<uint32_t>& px, FrameRect r, float inset) const {
        std::vector<uint32_t> out;
        const int x1 = int((r.x1 + inset) * m_scale), x2 = int((r.x2 - inset) * m_scale);
        const int y1 = int((r.y1 + inset) * m_scale), y2 = int((r.y2 - inset) * m_scale);
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) out.push_back(px[size_t(kHeight - 1 - y) * kWidth + size_t(x)]);
        return out;
    }
    uint32_t Centre(const std::vector<uint32_t>& px, FrameRect r) const {
        const int x = int((r.x1 + r.x2) / 2 * m_scale), y = int((r.y1 + r.y2) / 2 * m_scale);
        return px[size_t(kHeight - 1 - y) * kWidth + size_t(x)];
    }
    static bool Near(uint32_t a, uint32_t b, int tolerance) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
        return true;
    }
    // The colour under black at alpha 160.
    static uint32_t Shaded(uint32_t c) {
        uint32_t out = 0xFF000000u;
        for (int s = 0; s < 24; s += 8) out |= uint32_t(((c >> s) & 0xFF) * 95 / 255) << s;
        return out;
    }
    FrameId Place(FrameProc proc, FrameRect r, uint32_t style = 0) {
        return CreateAt(proc, r, style);
    }
    std::vector<HGrTexture> m_textures;
    float m_scale = 1.0f;
};

} // namespace

TEST_F(GmCtlSkWindowTest, IconsClocksAndHighlightsByPixels) {
    const FrameRect slots[4] = {{20, 150, 84, 214}, {100, 150, 164, 214}, {180, 150, 244, 214}, {260, 150, 324, 214}};
    FrameId images[4];
    for (uint32_t i = 0; i < 4; ++i) {
        images[i] = Place(&GmCtlSkImageProc, slots[i]);
        FrameSend(images[i], 87, i + 1, 0);
    }
    const GmCtlSkTimes quarter{6.0f, 8.0f}, threeQuarters{2.0f, 8.0f};
    FrameSend(images[1], 84, reinterpret_cast<intptr_t>(&quarter), 0);
    FrameSend(images[2], 84, reinterpret_cast<intptr_t>(&threeQuarters), 0);
    const FrameRect marks[3] = {{20, 40, 100, 80}, {120, 40, 200, 80}, {220, 40, 300, 80}};
    FrameId highlights[3];
    for (uint32_t i = 0; i < 3; ++i) highlights[i] = Place(&GmCtlSelectionProc, marks[i]);
    FrameSend(highlights[0], 70, 1, 0); // hovered: image 0
    FrameSend(highlights[1], 71, 1, 0); // selected: image 1
    FrameSend(highlights[2], 70, 1, 0); // both: image 2
    FrameSend(highlights[2], 71, 1, 0);
    Step(0.001f);
    const std::vector<uint32_t> px = Shot();

    // The icons show their own colours (the placeholder nowhere).
    for (uint32_t i : {0u, 3u})
        EXPECT_TRUE(Near(Centre(px, slots[i]), kSkIconColours[i], 24)) << i << std::hex << " " << Centre(px, slots[i]);
    // The clocks darken the part still to sweep: three quarters of the icon at a quarter of the
    // time, one quarter at three quarters.
    const struct { uint32_t slot; float share; } clocks[] = {{1, 0.75f}, {2, 0.25f}};
    for (const auto& c : clocks) {
        const std::vector<uint32_t> area = Area(px, slots[c.slot], 8.0f);
        uint32_t dark = 0, lit = 0;
        for (uint32_t p : area) {
            if (Near(p, Shaded(kSkIconColours[c.slot]), 24)) ++dark;
            else if (Near(p, kSkIconColours[c.slot], 24)) ++lit;
        }
        ASSERT_FALSE(area.empty());
        EXPECT_GT(dark + lit, area.size() * 9 / 10) << c.slot << ": icon or shaded icon";
        EXPECT_NEAR(float(dark) / float(area.size()), c.share, 0.08f) << c.slot;
    }
    // The three highlight images.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(Near(Centre(px, marks[i]), kSkHighlightColours[i], 16))
            << i << std::hex << " " << Centre(px, marks[i]);
}
