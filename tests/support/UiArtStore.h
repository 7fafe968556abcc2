// UiArtStore: UI art descriptions (the uiart tool's format) built into the current default
// archive for tests, every texture loaded before the first drawing. The art harness of the UI
// tests (tests/Ui/UiArtHarness.h) and the window tests of other groups share it; their programs
// compile tools/uiart/UiArtBuild.cpp.
//
// Test threads only (the frame system's thread is the test's).
#pragma once

#include "Base/rtl/File.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Img/ImgFmt.h"
#include "tests/support/UiArtFiles.h"
#include "tools/uiart/UiArtBuild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

// The colours of a texture of a description: texel (0, 0) (the border of a nine-part texture,
// cell 0 of an image list) and the centre texel, and its size.
struct UiArtColours {
    uint32_t border, centre;
    uint32_t width, height;
};

// The colour of texel (0, 0) of a loaded texture.
inline uint32_t UiArtFirstTexel(HGrTexture t) {
    uint32_t texels[16] = {};
    void* levels[1] = {texels};
    const int32_t position[2] = {0, 0};
    const uint32_t size[2] = {4, 4}, pitches[1] = {16}, rect[4] = {0, 0, 1, 1};
    DdiTextureBltRect(GrTextureGetId(t), levels, static_cast<uint32_t>(ImgFormat::Argb8888), position, size, pitches,
                      rect, 1);
    return texels[0];
}

// Stores every file of the description in the default archive and records each texture's
// colours in `art`. The archive's files are read on the file system's workers: every texture is
// then loaded (with the flags the toolkit's caches use) before the test goes on (bounded), so
// that the first drawing already shows it; the handles in `textures` keep them in the renderer's
// cache (the caller closes them).
inline void UiArtStore(const std::string& description, std::map<uint32_t, UiArtColours>* art,
                       std::vector<HGrTexture>* textures) {
    const std::vector<UiArtFile> files = UiArtWriteFiles(description);
    if (::testing::Test::HasFailure()) return;
    for (const UiArtFile& f : files) {
        if (f.texture) {
            const std::vector<uint32_t> t = UiArtPaint(f);
            (*art)[f.id] = UiArtColours{t[0], t[(f.height / 2) * f.width + f.width / 2], f.width, f.height};
        }
    }
    const size_t first = textures->size();
    for (const auto& [id, colours] : *art) {
        wchar_t name[4] = {};
        FileIdToName(id, name);
        textures->push_back(GrTextureCreateFromFile(name, 48));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t ready = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        GrTextureUpdate();
        ready = 0;
        size_t k = first;
        for (const auto& [id, colours] : *art) ready += UiArtFirstTexel((*textures)[k++]) == colours.border ? 1 : 0;
        if (ready == art->size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(ready, art->size()) << "textures still loading";
}
