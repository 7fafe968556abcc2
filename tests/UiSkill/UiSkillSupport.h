// The skill controls' test kit: the UI harness with the skill art in its scratch archive, built
// from a uiart description as the uiart tool builds it: eight icons of distinct solid colours
// (files 1001 to 1008, the icons of skills 1 to 8), the placeholder icon 265559, the border sheet
// 265556 (transparent, so that an icon shows whole) and the three highlight images.
#pragma once

#include "Base/rtl/File.h"
#include "Engine/Gr/GrTex.h"
#include "tests/support/UiHarness.h"
#include "tests/support/UiArtFiles.h"
#include "Ui/Skill/GmCtlTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

inline constexpr uint32_t kSkIconColours[8] = {0xFFE02020, 0xFF20C020, 0xFF2040E0, 0xFFE0E020,
                                               0xFF20E0E0, 0xFFE020E0, 0xFFF08020, 0xFF8020F0};
inline constexpr uint32_t kSkPlaceholderColour = 0xFF808080;
inline constexpr uint32_t kSkHighlightColours[3] = {0xFF4782B2, 0xFFDF60F2, 0xFFB26547};

// Skills 1 to 8 show icons 1001 to 1008; skill 9 an icon that is not in the archive (1100);
// skill 10 the alternative icon 1201 besides 1009.
inline const uint32_t (*UiSkillIcons())[2] {
    static const uint32_t icons[11][2] = {{0, 0},    {1001, 0}, {1002, 0}, {1003, 0}, {1004, 0},   {1005, 0},
                                          {1006, 0}, {1007, 0}, {1008, 0}, {1100, 0}, {1009, 1201}};
    return icons;
}

inline std::string UiSkillArt() {
    std::string s;
    char line[160];
    for (uint32_t i = 0; i < 8; ++i) {
        std::snprintf(line, sizeof line, "texture %u 64 64 ARGB8888\n  fill %08X\nend\n", 1001 + i, kSkIconColours[i]);
        s += line;
    }
    std::snprintf(line, sizeof line, "texture 265559 64 64 ARGB8888\n  fill %08X\nend\n", kSkPlaceholderColour);
    s += line;
    s += "texture 265556 256 256 ARGB8888\n  fill 00000000\nend\n";
    const uint32_t highlight[3] = {122679, 122681, 122683};
    for (uint32_t i = 0; i < 3; ++i) {
        std::snprintf(line, sizeof line, "texture %u 16 16 ARGB8888\n  fill %08X\n  border 2 %08X\nend\n", highlight[i],
                      kSkHighlightColours[i], kSkHighlightColours[i]);
        s += line;
    }
    return s;
}

class UiSkillHarness : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        GmCtlTestSetSkillIcons(UiSkillIcons(), 11);
        UiArtWriteFiles(UiSkillArt());
    }
    void TearDown() override {
        UiHarness::TearDown();
        GmCtlTestSetSkillIcons(nullptr, 0);
        GmCtlTestSetTextureLoader(nullptr);
    }
};

// Loads the files' textures with the flags the controls ask for (the file system reads the
// archive on its workers) and keeps them in `keep` until the caller closes them, so that the art
// is in the renderer's cache before the first drawing. Fails when any is still loading after 30 s.
inline ::testing::AssertionResult UiSkillPreloadTextures(const std::vector<uint32_t>& ids, std::vector<HGrTexture>* keep) {
    const size_t first = keep->size();
    for (uint32_t id : ids) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(id, name);
        for (uint32_t flags : {0x30u, 16u, 48u, 0u}) keep->push_back(GrTextureCreateFromFile(name, flags));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t ready = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        GrTextureUpdate();
        ready = 0;
        for (size_t i = first; i < keep->size(); ++i) ready += GrTextureIsReady((*keep)[i]) ? 1 : 0;
        if (ready == keep->size() - first) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::testing::AssertionFailure() << (keep->size() - first - ready) << " textures still loading";
}

// Colours of the window tests' probes (RGB; alpha ignored): within `tolerance` per channel, and
// a colour under black at alpha 160 (a darkened icon).
inline bool UiSkillNear(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
    return true;
}
inline uint32_t UiSkillShaded(uint32_t c) {
    uint32_t out = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) out |= uint32_t(((c >> s) & 0xFF) * 95 / 255) << s;
    return out;
}
