// Material tests: a device on the recording stub with textures and materials installed, a few
// textures, a back end's way of asking for passes, log capture at every level and material
// files written with the mat tool's builder. Test threads only.
#pragma once

#include "Engine/Gr/GrTest.h"
#include "tests/support/HvLogLines.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Os/OsWin.h"
#include "tests/Gr/GrTestSupport.h"
#include "tests/support/HvTempDir.h"
#include "tools/mat/MatBuild.h"

#include <string>
#include <vector>

struct GrMatPass {
    std::vector<GrStageRecord> records;
    uint32_t last = 0;
    uint32_t ok = 0;
    uint32_t state = 0;
};

// Asks pass after pass with one limit, as a back end does, until the last pass (or a refusal,
// which answers the fallback pass and ends the material).
inline std::vector<GrMatPass> AskPasses(uint32_t implId, uint32_t limit = GrStageMaxRecords) {
    std::vector<GrMatPass> passes;
    uint32_t limits[64] = {};
    for (uint32_t pass = 0; pass < 64; ++pass) {
        GrStageRecord records[GrStageMaxRecords + 1] = {};
        limits[pass] = limit;
        GrMatPass p;
        p.ok = DdiMaterialGetPass(implId, pass, limits, records, &p.state, &p.last);
        EXPECT_LE(limits[pass], limit < 2 ? 2 : limit);
        p.records.assign(records, records + limits[pass]);
        passes.push_back(p);
        if (p.last || !p.ok) return passes;
    }
    ADD_FAILURE() << "no last pass";
    return passes;
}


class GrMatTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        GrTextureInstall();
        GrMaterialInstall();
        for (HGrTexture& t : tex) t = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, 0);
        liveMaterials = GrMaterialLiveCount();
        liveImpls = GrMaterialImplLiveCount();
    }
    void TearDown() override {
        for (HGrTexture t : tex) GrTextureClose(t);
        GrDeviceTest::TearDown();
    }

    // An operations material over the first textures.
    HGrMaterial Ops(const std::vector<uint32_t>& ops, uint32_t flags = 0, uint32_t sortOrder = 0,
                    const std::vector<uint32_t>& texFlags = {}, const std::vector<int32_t>& coords = {},
                    const std::vector<int32_t>& transforms = {}) {
        return GrMaterialCreate(uint32_t(ops.size()), tex, ops.data(), texFlags.empty() ? nullptr : texFlags.data(),
                                coords.empty() ? nullptr : coords.data(),
                                transforms.empty() ? nullptr : transforms.data(), flags, sortOrder);
    }

    // A material file's bytes from a description.
    static std::vector<uint8_t> Body(const std::string& description) {
        MatDescription d;
        std::string error;
        EXPECT_TRUE(MatParse(description, "", &d, &error)) << error;
        return MatBuild(d);
    }
    HGrMaterial FromBody(const std::vector<uint8_t>& body, uint32_t textures, std::vector<uint32_t> transforms = {},
                         uint32_t flags = 0) {
        return GrMaterialCreateFromData(uint32_t(body.size()), body.data(), textures, tex,
                                        uint32_t(transforms.size()), transforms.data(), flags);
    }
    static void WriteBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
        HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        if (!bytes.empty()) WriteFile(f, bytes.data(), DWORD(bytes.size()), &n, nullptr);
        CloseHandle(f);
    }
    // A small TGA image file.
    static void WriteImage(const std::wstring& path) {
        ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, {4, 4}, 1, nullptr);
        ImgBytes bytes;
        ASSERT_EQ(GrImageSaveMemory(&bytes, L"tga", image, nullptr, ImgFormat::Argb8888, {4, 4}, 1), 1u);
        GrImageFree(image);
        WriteBytes(path, std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count()));
    }

    HGrTexture tex[4] = {};
    uint32_t liveMaterials = 0;
    uint32_t liveImpls = 0;
    HvTempDir dir;
};
