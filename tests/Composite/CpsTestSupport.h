// Composite tests: the model fixture's scratch archive and recording renderer, with helpers
// that store composite data files, textures and models under file ids, and doubles of the
// client-service queries.
#pragma once

#include "Dn/Dn.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Composite/CpsBase.h"
#include "Engine/Composite/CpsCache.h"
#include "Engine/Composite/CpsData.h"
#include "Engine/Composite/CpsTest.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgMem.h"
#include "tests/Model/ModelGraphicsTest.h"
#include "tests/support/HvLogLines.h"
#include "tools/cps/CpsText.h"

#include <map>
#include <string>
#include <vector>

namespace cpstest {

// What the client-service doubles answer.
struct Client {
    std::map<AgentId, uint32_t> tints;
    std::map<uint32_t, std::vector<uint32_t>> identities; // identity -> record words
    std::map<AgentId, std::vector<uint32_t>> looks;       // agent -> appearance record words
    std::map<AgentId, std::vector<uint32_t>> composites;  // agent -> enumerated ids
    std::map<uint32_t, AgentItemInfo> items;
    uint32_t instanceType = 0;
    uint32_t enumCalls = 0;
    uint32_t (*unpack)(uint32_t field, uint32_t word) = nullptr; // appearance fields
};

inline Client& TheClient() {
    static Client c;
    return c;
}

inline void InstallClient() {
    TheClient() = Client{};
    AgentClientCalls calls{};
    calls.MissionCliGetInstanceType = [] { return TheClient().instanceType; };
    calls.CharCliGetAgentTint = [](AgentId id) {
        auto i = TheClient().tints.find(id);
        return i == TheClient().tints.end() ? kAgentTintNone : i->second;
    };
    calls.CharCliGetIdentityRecord = [](uint32_t identity) -> const uint32_t* {
        auto i = TheClient().identities.find(identity);
        return i == TheClient().identities.end() ? nullptr : i->second.data();
    };
    calls.CharCliGetAgentAppearanceRecord = [](AgentId id) -> const uint32_t* {
        auto i = TheClient().looks.find(id);
        return i == TheClient().looks.end() ? nullptr : i->second.data();
    };
    calls.CharCliCharacterEnumCompositeData = [](AgentId id, uint32_t* cursor, uint32_t* out) -> uint32_t {
        ++TheClient().enumCalls;
        auto i = TheClient().composites.find(id);
        if (i == TheClient().composites.end() || *cursor >= i->second.size()) return 0;
        *out = i->second[(*cursor)++];
        return 1;
    };
    calls.ItemCliGetItemInfo = [](uint32_t item) -> const AgentItemInfo* {
        auto i = TheClient().items.find(item);
        return i == TheClient().items.end() ? nullptr : &i->second;
    };
    calls.CharCliUnpackAppearanceField = [](uint32_t field, uint32_t word) {
        return TheClient().unpack ? TheClient().unpack(field, word) : 0u;
    };
    AgentSetClientCalls(&calls);
}

// A solid ARGB texture file of the size (the decoder gives it a full chain).
inline std::vector<uint8_t> TextureBytes(ImgSize size, uint32_t argb) {
    ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, size, 0, nullptr);
    for (uint32_t l = 0; l < ImgMemCountLevels(image); ++l) {
        const ImgSize ls = ImgCalcLevelSize(size, l);
        auto* p = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[l]);
        for (uint32_t i = 0; i < ls.width * ls.height; ++i) p[i] = argb;
    }
    ImgBytes bytes;
    EXPECT_EQ(GrImageSaveMemory(&bytes, L"tga", image, nullptr, ImgFormat::Argb8888, size, 1), 1u);
    GrImageFree(image);
    return std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count());
}

// An ARGB texture file of one level whose pixels come from fn (x, y).
template <typename Fn>
inline std::vector<uint8_t> PatternBytes(ImgSize size, Fn fn) {
    ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, size, 1, nullptr);
    auto* p = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
    for (uint32_t y = 0; y < size.height; ++y)
        for (uint32_t x = 0; x < size.width; ++x) p[y * size.width + x] = fn(x, y);
    ImgBytes bytes;
    EXPECT_EQ(GrImageSaveMemory(&bytes, L"tga", image, nullptr, ImgFormat::Argb8888, size, 1), 1u);
    GrImageFree(image);
    return std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count());
}

// A DXT5 texture file of one level whose pixels come from fn (x, y) (block-compressed).
template <typename Fn>
inline std::vector<uint8_t> Dxt5Bytes(ImgSize size, Fn fn) {
    ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, size, 1, nullptr);
    auto* p = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
    for (uint32_t y = 0; y < size.height; ++y)
        for (uint32_t x = 0; x < size.width; ++x) p[y * size.width + x] = fn(x, y);
    ImgMipChain* blocks = GrImageCreate(ImgFormat::Dxt5, size, 1, nullptr);
    GrImageBlt(blocks, nullptr, ImgFormat::Dxt5, image, nullptr, ImgFormat::Argb8888, size, 1, 0);
    ImgBytes bytes;
    EXPECT_EQ(GrImageSaveMemory(&bytes, L"dds", blocks, nullptr, ImgFormat::Dxt5, size, 1), 1u);
    GrImageFree(blocks);
    GrImageFree(image);
    return std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count());
}

inline void Store(FileId id, const std::vector<uint8_t>& bytes) {
    int err = -1;
    HFile f = FileOpenArchiveFile(HArchive::None, id, 0, kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    EXPECT_EQ(FileWriteAll(f, bytes.data(), uint32_t(bytes.size())), 1);
    HandleClose(f);
}

inline std::vector<uint8_t> Build(const std::string& text) {
    CpsDescription d;
    std::string error;
    EXPECT_TRUE(CpsParse(text, &d, &error)) << error;
    return CpsEncode(d);
}

// Loads a file texture's pixels (the renderer loads them on its frames).
inline HGrDevice& TestDevice() {
    static HGrDevice device = HGrDevice::None;
    return device;
}
inline void Ready(HGrTexture t) {
    for (int i = 0; i < 25 && !GrTextureIsReady(t) && TestDevice() != HGrDevice::None; ++i)
        GrDeviceEndFrame(TestDevice());
}

// The texture's size and level count as the renderer describes it.
inline ImgSize TextureSize(HGrTexture t, uint32_t* levels = nullptr) {
    Ready(t);
    uint32_t w = 0, h = 0, n = 0, flags = 0;
    DdiTextureDescribe(GrTextureGetId(t), &w, &h, &n, &flags);
    if (levels) *levels = n;
    return {w, h};
}

inline uint32_t TexturePixel(HGrTexture t) {
    Ready(t);
    uint32_t w = 0, h = 0, levels = 0, flags = 0;
    DdiTextureDescribe(GrTextureGetId(t), &w, &h, &levels, &flags); // loads a file still on its way
    ImgFormat f{};
    ImgSize s{0, 0};
    uint32_t n = 0;
    const ImgMipChain* image = GrTextureGetImage(t, &f, &s, &n);
    if (!image || f != ImgFormat::Argb8888) return 0xDEADBEEF;
    return reinterpret_cast<const uint32_t*>(ImgMemLevels(image)[0])[0];
}

// The pixel (x, y) of the top level of an ARGB or DXT5 texture; 0xDEADBEEF for another format.
inline uint32_t TexturePixelAt(HGrTexture t, uint32_t x, uint32_t y) {
    Ready(t);
    uint32_t w = 0, h = 0, n = 0, flags = 0;
    DdiTextureDescribe(GrTextureGetId(t), &w, &h, &n, &flags); // runs what is still queued
    ImgFormat f{};
    ImgSize s{0, 0};
    const ImgMipChain* image = GrTextureGetImage(t, &f, &s, nullptr);
    if (!image || x >= s.width || y >= s.height) return 0xDEADBEEF;
    if (f == ImgFormat::Argb8888) return reinterpret_cast<const uint32_t*>(ImgMemLevels(image)[0])[y * s.width + x];
    if (f != ImgFormat::Dxt5) return 0xDEADBEEF;
    uint32_t pixels[16];
    ImgDxtDecodeBlock(pixels, ImgMemLevels(image)[0] + (y / 4 * ((s.width + 3) / 4) + x / 4) * 16, kImgDxtAlpha8,
                      kImgDxtStraight);
    return pixels[(y % 4) * 4 + x % 4];
}

class CompositeTest : public ModelGraphicsTest {
protected:
    void SetUp() override {
        ModelGraphicsTest::SetUp();
        TestDevice() = device;
        InstallClient();
        DnSetEnabled(0); // no file client here: requests for files are dropped
    }
    void TearDown() override {
        ASSERT_EQ(CompositeLiveCount(), 0u) << "a test left a composite alive";
        CompositeCacheClear();
        CompositeDataFree();
        AgentSetClientCalls(nullptr);
        DnSetEnabled(1);
        TestDevice() = HGrDevice::None;
        ModelGraphicsTest::TearDown();
    }
};

} // namespace cpstest
