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

#include <string>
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
