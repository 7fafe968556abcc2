// A font of solid 5 x 10 blocks for the printable characters (made by the fnt tool's encoder),
// written into a folder and set as the frame system's font: drawn text is then solid ink of its
// colour, which the window tests count.
#pragma once

#include "tests/support/HvFiles.h"
#include "tests/support/HvTempDir.h"
#include "tools/fnt/FntBuild.h"

#include "Engine/Frames/FrApi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline void UseBlockFont(HvTempDir& dir) {
    FntToolFont font;
    font.first = 0x21;
    for (uint32_t c = 0x21; c < 0x7F; ++c) {
        FntToolGlyph g;
        g.rows.assign(10, std::string(5, 'F'));
        g.top = 1;
        font.glyphs.push_back(g);
    }
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(FntToolEncode(font, &bytes, &error)) << error;
    const std::wstring path = dir.Path(L"block.fnt");
    ASSERT_TRUE(HvWriteFile(path, std::string(bytes.begin(), bytes.end())));
    const wchar_t* names[1] = {path.c_str()};
    const uint32_t ranges[1][2] = {{0x21, 0x7E}};
    const uint32_t size[2] = {12, 12};
    FrameFontDefine(0, 0, 0, 0, size, 1, names, ranges);
    FrameFontSetLanguage(0);
}
