// Textures on a real Direct3D 9 device: format choice and upload, the level bias, release and
// the change command while the device is lost.
#include "Engine/Dx9/Dx9LocalTest.h"
#include "Engine/Dx9/Dx9Test.h"
#include "tests/Dx9/Dx9TestSupport.h"
#include "tests/support/HvChild.h"

#include "Engine/Dx9/Dx9Tex.h"

// Own namespace: this file shares a compile unit with its neighbours.
namespace dx9_dx9_tex_test {

namespace {

constexpr uint32_t kSlot = 6;

// One device serves the whole suite, so a test that changes device state or the fake's settings
// has to put them back, or the next test inherits them.
class Dx9TexTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Dx9Fake() = Dx9FakeRenderer{};
        Dx9Fake().Set(2, 10, 64);
        Dx9Fake().Set(2, 11, 64);
        ASSERT_EQ(Dx9CreateDevice(kSlot), GrDdiOk);
        ASSERT_EQ(Dx9Apply(kSlot, 0xFFFFFFFFu & ~0x80000u), GrDdiOk);
    }
    static void TearDownTestSuite() { EXPECT_EQ(Dx9Run(kSlot, GrDdiCmdDestroyDevice), GrDdiOk); }
    void SetUp() override {
        dev = Dx9DdiGetDevice(kSlot);
        ASSERT_TRUE(dev && dev->device);
        // Ids are indexes into the canned list and start from 0 again in each test. Textures of
        // the previous test must go first, or the device would still find them under the new
        // test's ids.
        Dx9TextureReleaseAll(dev, true);
        Dx9TextureSetLodBias(dev, 0);
        Dx9TextureFakes() = Dx9FakeTextures{};
    }
    void TearDown() override { Dx9TextureReleaseAll(dev, true); }
    // The description is copied: changing t afterwards has no effect until it is added again,
    // under a new id.
    uint32_t Add(const Dx9FakeTexture& t) {
        Dx9TextureFakes().textures.push_back(t);
        return static_cast<uint32_t>(Dx9TextureFakes().textures.size() - 1);
    }
    // Command 33 for a set of ids below 64.
    void Prefetch(std::initializer_list<uint32_t> ids) {
        // The id bits follow the record directly, and the size in the header covers both parts.
        struct {
            GrDdiWantedTexturesRecord r;
            uint32_t words[2];
        } block{};
        block.r.h = {sizeof block, GrDdiCmdWantedTextures};
        block.r.wordCount = 2;
        // One bit per id: 37 sets bit 5 of word 1. An id of 64 or more would write past the two
        // words.
        for (uint32_t id : ids) block.words[id / 32] |= 1u << (id % 32);
        ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof block, &block), GrDdiOk);
    }
    Dx9Device* dev = nullptr;
};

TEST_F(Dx9TexTest, EveryLevelIsUploadedInTheChosenFormat) {
    EXPECT_TRUE(dev->textureFormats & 1u) << "ARGB 8888 textures";
    EXPECT_TRUE(dev->adapter.caps & 0x80000);
    Dx9FakeTexture t;
    t.levels = 3;
    t.formats = {10, 13, 2}; // AL 8 and P 8 have no Direct3D format: ARGB 4444 is taken
    t.bits = {16, 8, 16};
    uint32_t id = Add(t);
    Prefetch({id});
    Dx9Texture* tex = Dx9TextureFind(dev, id);
    ASSERT_TRUE(tex && tex->texture);
    EXPECT_EQ(tex->format, 2u);
    EXPECT_EQ(Dx9TextureFakes().bltLevels, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(Dx9TextureFakes().lastBltFormat, 2u);
    // The size is an estimate, level 0 plus a third for the smaller levels: 8192 * 4 / 3 = 10922,
    // where the three levels really add up to 10752.
    EXPECT_EQ(tex->bytes, 64u * 64 * 2 * 4 / 3);
}

TEST_F(Dx9TexTest, NoUsableFormatGivesAPlaceholder) {
    Dx9FakeTexture t;
    t.formats = {10, 13, 20};
    t.bits = {16, 8, 8};
    uint32_t id = Add(t);
    Prefetch({id});
    Dx9Texture* tex = Dx9TextureFind(dev, id);
    ASSERT_TRUE(tex && tex->texture);
    // The placeholder has its own size, 4 wide with one level, not the 64 x 64 the renderer
    // describes. Its contents do not come from the renderer either, so no blt call is recorded.
    EXPECT_EQ(tex->width, 4u);
    EXPECT_EQ(tex->levels, 1u);
    EXPECT_TRUE(Dx9TextureFakes().bltLevels.empty());
}

// A size no texture can have leaves the object without a Direct3D texture (as Direct3D refuses
// it), where a texture without a format gets the placeholder.
TEST_F(Dx9TexTest, ASizeNoTextureCanHaveMakesNoTexture) {
    // The format list keeps its default, a usable one, so the zero width alone makes the creation
    // fail. The object must still be found under its id, just without a texture.
    Dx9FakeTexture t;
    t.width = 0;
    uint32_t id = Add(t);
    Prefetch({id});
    Dx9Texture* tex = Dx9TextureFind(dev, id);
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->texture, nullptr);
    EXPECT_TRUE(Dx9TextureFakes().bltLevels.empty());
}

// The budget step stands aside once the frame's surfaces take 7/8 of the video memory, the
// exact fraction: on a budget of 8001 bytes 7000 is below it and 7001 is not.
TEST_F(Dx9TexTest, TheBudgetStandsAsideAtSevenEighthsOfTheMemory) {
    const uint32_t memory = dev->videoMemory;
    // 7/8 of 8001 is 7000.875. Integer arithmetic would round that down to 7000 and already stand
    // aside at 7000, which the first row would catch. Level 1 means the budget dropped one level,
    // level 0 that it left the texture alone.
    struct Case {
        uint32_t surfaces;
        uint32_t level;
    } cases[] = {{7000, 1}, {7001, 0}};
    for (const Case& c : cases) {
        Dx9TextureReleaseAll(dev, true);
        Dx9FakeTexture t;
        t.levels = 3;
        uint32_t id = Add(t);
        Prefetch({id});
        ASSERT_TRUE(Dx9TextureFind(dev, id) && Dx9TextureFind(dev, id)->texture);
        // The device is shared, so the small budget lasts for one call and the real values are
        // back before the check, whether that passes or not.
        dev->videoMemory = 8001;
        dev->frameBytes = 30000; // over the budget
        Dx9TextureBudget(dev, c.surfaces);
        dev->videoMemory = memory;
        dev->frameBytes = 0;
        EXPECT_EQ(Dx9TextureFind(dev, id)->level, c.level) << c.surfaces;
    }
}

TEST_F(Dx9TexTest, LevelBias) {
    Dx9Fake().Set(2, 13, 2);
    // The bias reaches the device through the settings: the property is set in the fake, and an
    // apply with just bit 15 in the mask picks it up.
    ASSERT_EQ(Dx9Apply(kSlot, 0x8000), GrDdiOk);
    EXPECT_EQ(dev->lodBias, 2u);
    // Four textures meet a bias of 2 with different limits. Flag 0x8 stops at level 1 although
    // five levels exist, flag 0x10 stays at level 0, three plain levels allow the full 2, and a 4
    // x 4 texture is too small to give up any level.
    Dx9FakeTexture one;
    one.levels = 5;
    one.flags = 0x8;
    Dx9FakeTexture fixed = one;
    fixed.flags = 0x10;
    Dx9FakeTexture three;
    three.levels = 3;
    Dx9FakeTexture tiny;
    tiny.width = tiny.height = 4;
    tiny.levels = 3;
    uint32_t a = Add(one), b = Add(fixed), c = Add(three), d = Add(tiny);
    Prefetch({a, b, c, d});
    EXPECT_EQ(Dx9TextureFind(dev, a)->level, 1u);
    EXPECT_EQ(Dx9TextureFind(dev, b)->level, 0u);
    EXPECT_EQ(Dx9TextureFind(dev, c)->level, 2u);
    EXPECT_EQ(Dx9TextureFind(dev, d)->level, 0u);
    // Back to full detail, except what never moves.
    Dx9TextureSetLodBias(dev, 0);
    EXPECT_EQ(Dx9TextureFind(dev, a)->level, 0u);
    EXPECT_EQ(Dx9TextureFind(dev, c)->level, 0u);
    Dx9TextureSetLodBias(dev, 4);
    EXPECT_EQ(Dx9TextureFind(dev, c)->level, 2u); // at most its last level
    EXPECT_EQ(Dx9TextureFind(dev, d)->level, 0u);
    // SetUp resets the device's bias but not this property, so without these two lines a later
    // apply could bring the bias of 2 back.
    Dx9Fake().Set(2, 13, 0);
    ASSERT_EQ(Dx9Apply(kSlot, 0x8000), GrDdiOk);
}

TEST_F(Dx9TexTest, ReleaseAndChangeWhileLost) {
    uint32_t id = Add(Dx9FakeTexture{});
    Prefetch({id});
    ASSERT_TRUE(Dx9TextureFind(dev, id));
    GrDdiReleaseObjectRecord r{};
    r.h = {sizeof r, GrDdiCmdReleaseObject};
    // Kind 11 with the texture's id drops the device's object. The canned description stays in the
    // fake, so the next Prefetch can build it again under the same id.
    r.kind = 11;
    r.id = id;
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof r, &r), GrDdiOk);
    EXPECT_FALSE(Dx9TextureFind(dev, id));

    Prefetch({id});
    ASSERT_TRUE(Dx9TextureFind(dev, id));
    // Only the back end's flag says the device is lost; the real device keeps working. The change
    // command still returns success, because it drops the texture instead of updating it.
    Dx9DdiSetDeviceLost(kSlot, true);
    GrDdiTextureChangedRecord c{};
    c.h = {sizeof c, GrDdiCmdTextureChanged};
    c.textureId = id;
    c.x1 = c.y1 = 8;
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof c, &c), GrDdiOk);
    EXPECT_FALSE(Dx9TextureFind(dev, id)) << "dropped, to be rebuilt later";
    // Clears the flag for the tests that follow on the same device.
    Dx9DdiSetDeviceLost(kSlot, false);
}

TEST_F(Dx9TexTest, StageBindingsAreCached) {
    uint32_t a = Add(Dx9FakeTexture{}), b = Add(Dx9FakeTexture{});
    uint32_t ids[2] = {a, b};
    // Binding creates the textures it needs, so no Prefetch comes first.
    Dx9TextureBind(dev, 2, ids, 1.0f);
    EXPECT_EQ(dev->boundStages, 2u);
    EXPECT_EQ(dev->stageIds[1], b);
    uint32_t one[1] = {b};
    // Going from two stages to one must empty stage 1, shown by the id 0xFFFFFFFF. Texture b moves
    // to stage 0 and takes the new call's priority, 0.5 in place of 1.0.
    Dx9TextureBind(dev, 1, one, 0.5f);
    EXPECT_EQ(dev->stageIds[0], b);
    EXPECT_EQ(dev->stageIds[1], 0xFFFFFFFFu);
    EXPECT_EQ(Dx9TextureFind(dev, b)->priority, 0.5f);
    Dx9TextureUnbindAll(dev);
    EXPECT_EQ(dev->boundStages, 0u);
}

// Takes the place of the renderer's pixel converter: passes on the first source pixel and the
// source format number. It writes two words whatever size was asked for, so the destination needs
// room for both even in a 1 x 1 read.
void CopyFirstPixel(void* dest, uint32_t, const uint32_t*, const void* source, uint32_t sourceFormat, const uint32_t*,
                    uint32_t) {
    auto* out = static_cast<uint32_t*>(dest);
    out[0] = source ? *static_cast<const uint32_t*>(source) : 0;
    out[1] = sourceFormat;
}

TEST_F(Dx9TexTest, RenderTargetTexturesClearReadBackAndCopy) {
    Dx9FakeTexture rt;
    rt.width = rt.height = 32;
    rt.flags = 0x10000;
    uint32_t id = Add(rt);
    GrDdiRenderTargetRecord set{};
    set.h = {sizeof set, GrDdiCmdRenderTarget};
    set.textureId = id;
    set.depth = 1;
    ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof set, &set), GrDdiOk);
    EXPECT_TRUE(Dx9TextureFakes().bltLevels.empty()) << "render targets are not uploaded";
    GrDdiClearRecord clear{};
    clear.h = {sizeof clear, GrDdiCmdClear};
    clear.flags = GrClearTarget | GrClearDepth;
    uint32_t color = 0xFF204060u;
    // The colour goes in as its four raw bytes, so the literal needs no conversion to the field's
    // type.
    std::memcpy(&clear.color, &color, 4);
    ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof clear, &clear), GrDdiOk);
    uint32_t pixel[2] = {};
    GrDdiReadBackBufferRecord rb{};
    rb.h = {sizeof rb, GrDdiCmdReadBackBuffer};
    rb.convert = &CopyFirstPixel;
    rb.width = rb.height = 1;
    rb.pixels = pixel;
    ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof rb, &rb), GrDdiOk);
    EXPECT_EQ(pixel[0], 0xFF204060u);
    EXPECT_EQ(pixel[1], 0u);
    // The id 0xFFFFFFFF selects the back buffer again, which the copies below read from.
    set.textureId = 0xFFFFFFFFu;
    ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof set, &set), GrDdiOk);

    // The back buffer (64 x 64) copies only into a texture of its size.
    GrDdiCopyBackBufferRecord copy{};
    copy.h = {sizeof copy, GrDdiCmdCopyBackBuffer};
    copy.textureId = id;
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof copy, &copy), GrDdiFailure);
    // Added again with the new size, since the first id still describes a 32 x 32 texture.
    rt.width = rt.height = 64;
    copy.textureId = Add(rt);
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof copy, &copy), GrDdiOk);
    GrDdiEndFrameRecord end{};
    end.h = {sizeof end, GrDdiCmdEndFrame};
    end.resetFlag = 1;
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof end, &end), GrDdiOk);
}

TEST_F(Dx9TexTest, AFrameEndedOnADepthlessTargetReturnsToTheBackBufferAndItsDepth) {
    Dx9FakeTexture rt;
    rt.width = rt.height = 32;
    rt.flags = 0x10000;
    uint32_t id = Add(rt);
    GrDdiRenderTargetRecord set{};
    set.h = {sizeof set, GrDdiCmdRenderTarget};
    GrDdiClearRecord clear{};
    clear.h = {sizeof clear, GrDdiCmdClear};
    GrDdiEndFrameRecord end{};
    end.h = {sizeof end, GrDdiCmdEndFrame};
    for (uint32_t present : {1u, 0u}) { // resetFlag: without and with Present
        set.textureId = id;
        // A target without depth, so the clear below names the colour alone. The frame then ends
        // with this target still set, and ending it has to restore both the back buffer and its
        // depth surface.
        set.depth = 0;
        ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof set, &set), GrDdiOk);
        clear.flags = GrClearTarget;
        ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof clear, &clear), GrDdiOk);
        // The flag works the other way round: 0 presents the frame, 1 ends it without Present.
        end.resetFlag = present ? 0 : 1;
        ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof end, &end), GrDdiOk);
        // The next frame starts on the back buffer with its depth buffer.
        EXPECT_EQ(Dx9DevGetRenderTarget(dev), 0xFFFFFFFFu) << present;
        EXPECT_FALSE(dev->depthlessTarget) << present;
        // Direct3D answers D3DERR_NOTFOUND when no depth surface is set. On success it adds a
        // reference, which has to be released here.
        IDirect3DSurface9* depth = nullptr;
        EXPECT_EQ(dev->device->GetDepthStencilSurface(&depth), D3D_OK) << present;
        if (depth) depth->Release();
        set.textureId = 0xFFFFFFFFu;
        set.depth = 1;
        ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof set, &set), GrDdiOk);
        ASSERT_NE(dev->backDepth, nullptr);
        // Direct3D refuses to clear depth when no depth surface is attached, so this clear also
        // proves that the restored one is usable.
        clear.flags = GrClearTarget | GrClearDepth;
        ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof clear, &clear), GrDdiOk);
        end.resetFlag = 1;
        ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof end, &end), GrDdiOk);
    }
}

// A texture that asks to be told (flag 0x20000) hears of its upload once its levels are on the
// device; others and render targets (nothing uploaded) are not told.
TEST_F(Dx9TexTest, AnUploadIsReportedToTheTexturesThatAskForIt) {
    // The last row sets both flags: a render target is not reported even when it asks to be.
    struct Case {
        uint32_t flags;
        uint32_t kind;
        bool told;
    } cases[] = {{0x20000, 0, true}, {0, 0, false}, {0x20000 | 0x10000, 0, false}};
    for (const Case& c : cases) {
        Dx9TextureFakes().uploaded.clear();
        Dx9FakeTexture t;
        t.width = t.height = 16;
        t.flags = c.flags;
        t.kind = c.kind;
        t.formats = {0};
        t.bits = {32};
        const uint32_t id = Add(t);
        Prefetch({id});
        ASSERT_NE(Dx9TextureFind(dev, id), nullptr);
        EXPECT_EQ(Dx9TextureFakes().uploaded, c.told ? std::vector<uint32_t>{id} : std::vector<uint32_t>{})
            << std::hex << c.flags << " kind " << c.kind;
    }
}

// The frame's estimate of display memory counts the surfaces held for the frame: the back
// buffer (its depth surface and the targets' shared one count 0 bytes by their formats).
TEST_F(Dx9TexTest, TheFrameEstimateCountsTheHeldBackBuffer) {
    Dx9FakeTexture rt;
    rt.width = rt.height = 32;
    rt.flags = 0x10000;
    const uint32_t id = Add(rt);
    GrDdiRenderTargetRecord set{};
    set.h = {sizeof set, GrDdiCmdRenderTarget};
    // Switching to a target and back makes the device hold its back buffer surface, which the
    // estimate then has to include.
    set.textureId = id;
    set.depth = 1;
    ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof set, &set), GrDdiOk);
    set.textureId = 0xFFFFFFFFu;
    ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof set, &set), GrDdiOk);
    ASSERT_NE(dev->backBuffer, nullptr);
    D3DSURFACE_DESC back{};
    ASSERT_EQ(dev->backBuffer->GetDesc(&back), D3D_OK);
    const uint32_t display = (DxIsFormat32(dev->displayFormat) ? 4u : 2u) * dev->displayWidth * dev->displayHeight;
    GrDdiEndFrameRecord end{};
    end.h = {sizeof end, GrDdiCmdEndFrame};
    end.resetFlag = 1;
    ASSERT_EQ(Dx9DdiExecute(kSlot, sizeof end, &end), GrDdiOk);
    // The two counters are compared by their difference: the display at 4 or 2 bytes a pixel plus
    // the back buffer, 64 * 64 * 4 = 16384 bytes here.
    EXPECT_EQ(Dx9Fake().perf[17] - Dx9Fake().perf[16], display + Dx9SurfaceBytes(back));
    EXPECT_EQ(Dx9SurfaceBytes(back), back.Width * back.Height * 4) << "a 32-bit back buffer";
}

// The renderer's own contracts: a texture of kind 1, a change or a target surface of a cube
// texture, and a render target without a target format end the process.
HV_CHILD_CASE(Dx9TexContract) {
    // Runs in a child process, because each contract broken here ends it. The argument picks the
    // contract; a child that returns normally, as after a failed device creation, makes the
    // parent's check fail.
    Dx9Fake() = Dx9FakeRenderer{};
    Dx9Fake().Set(2, 10, 64);
    Dx9Fake().Set(2, 11, 64);
    if (Dx9CreateDevice(kSlot) != GrDdiOk || Dx9Apply(kSlot, 0xFFFFFFFFu & ~0x80000u) != GrDdiOk) return;
    Dx9Device* dev = Dx9DdiGetDevice(kSlot);
    Dx9FakeTexture t;
    const std::wstring& what = HvChildArgs();
    if (what == L"kind1") t.kind = 1;
    if (what == L"cubeChange" || what == L"cubeTarget") t.kind = 2;
    if (what == L"targetNoFormat") {
        t.flags = 0x10000;
        t.formats = {10, 13}; // AL 8 and P 8: no Direct3D format
        t.bits = {8, 8};
    }
    Dx9TextureFakes() = Dx9FakeTextures{};
    Dx9TextureFakes().textures.push_back(t);
    // Sets the target without creating the texture first, so the assertion is met on the render
    // target's own path.
    if (what == L"cubeTarget") {
        GrDdiRenderTargetRecord set{};
        set.h = {sizeof set, GrDdiCmdRenderTarget};
        set.textureId = 0;
        set.depth = 1;
        Dx9DdiExecute(kSlot, sizeof set, &set);
        return;
    }
    // The cases "kind1" and "targetNoFormat" end here. A cube texture is created without trouble,
    // and "cubeChange" goes on to fail in the change command; its texture id stays 0, the one
    // texture added.
    Dx9TextureCreate(dev, 0);
    if (what == L"cubeChange") {
        GrDdiTextureChangedRecord c{};
        c.h = {sizeof c, GrDdiCmdTextureChanged};
        c.x1 = c.y1 = 8;
        Dx9DdiExecute(kSlot, sizeof c, &c);
    }
}

TEST(Dx9TexContract, KindsAndTargetFormatsTheRendererGuaranteesEndTheProcess) {
    // Each case names its assertion by its position in the Dx9Tex source, so a child that stops at
    // a different assertion does not pass. Moving code in that source means updating these
    // numbers.
    struct Case {
        const wchar_t* what;
        int line;
    } cases[] = {{L"kind1", 205}, {L"cubeChange", 400}, {L"cubeTarget", 605}, {L"targetNoFormat", 215}};
    for (const Case& c : cases) {
        EXPECT_TRUE(HvChildAsserted(HvRunChildArgs("Dx9TexContract", c.what), "Dx9Tex", c.line)) << c.line;
    }
}

TEST(Dx9TexPlain, SurfaceAndTextureBytes) {
    D3DSURFACE_DESC d{};
    d.Width = 100;
    d.Height = 10;
    struct Case {
        D3DFORMAT f;
        uint32_t bytes;
    };
    // 1000 pixels times the bytes per pixel: 4, 3, 2, then a half for DXT1 and 1 for DXT5.
    // Compressed sizes are not rounded up to whole 4 x 4 blocks, which would give 600 for DXT1.
    // Depth formats count as 0.
    for (Case c : {Case{D3DFMT_X8R8G8B8, 4000}, Case{D3DFMT_R8G8B8, 3000}, Case{D3DFMT_R5G6B5, 2000},
                   Case{D3DFMT_DXT1, 500}, Case{D3DFMT_DXT5, 1000}, Case{D3DFMT_D24S8, 0}}) {
        d.Format = c.f;
        EXPECT_EQ(Dx9SurfaceBytes(d), c.bytes) << c.f;
    }
    Dx9Texture t{};
    t.width = 256;
    t.height = 64;
    t.bits = 32;
    t.levels = 1;
    EXPECT_EQ(DxTextureBytes(&t, 3), 65536u); // one level: always level 0
    t.levels = 9;
    // Level 2 of 256 x 64 is 64 x 16, or 4096 bytes, and 5461 with the third added for the smaller
    // levels.
    EXPECT_EQ(DxTextureBytes(&t, 2), 64u * 16 * 4 * 4 / 3);
    // At level 8 the width is down to 1 and the height would be 0, so it is held at 1: one pixel
    // of 4 bytes, 16 / 3 = 5.
    EXPECT_EQ(DxTextureBytes(&t, 8), 4u * 4 / 3);
}

} // namespace

} // namespace dx9_dx9_tex_test
