// Character selector on a Direct3D 9 window: a card's preview target really holds its row's
// picture (the backdrop of the row's region type), read back from the device.
#include "Ui/Char/UiChSelector.h"

#include "Base/rtl/Handle.h"
#include "Client/Svc/Mission/MsCliSummary.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/UiNeighbours.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives a character selector on a real device and checks what it rendered. A spy procedure
// captures the selector object, a solid texture is stored under the backdrop's file id, and one
// unreadable record is sent to the selector as a card. Frames are stepped until the card leaves
// its placeholder material; the ring target behind its new material is then drawn over the back
// buffer and its centre pixel read. The texture has to be stored before the card is added, and
// g_win stays null until the frame is created through the spy.
constexpr uint32_t kWidth = 256, kHeight = 256;

CUiChSelector* g_win = nullptr;
// Forwards first and looks at the instance slot afterwards, so an object that the selector's
// procedure puts there during attach is already visible. An empty slot leaves g_win as it was.
intptr_t WinSpy(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const intptr_t r = UiChSelectorProc(msg, wparam, lparam);
    if (msg->code == kFrameMsgAttach && msg->instance && *msg->instance)
        g_win = reinterpret_cast<CUiChSelector*>(*msg->instance);
    return r;
}

class UiChSelectorWindowTest : public Dx9StackWindow<UiHarness, kWidth, kHeight> {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.MissionCliReadSummary = &MissionCliReadSummary;
        t.MissionCliWriteSummary = &MissionCliWriteSummary;
        UiNeighboursSet(&t);
        g_win = nullptr;
    }
    void TearDown() override {
        UiNeighboursSet(nullptr);
        UiHarness::TearDown();
    }
    // A 16 x 16 uncompressed 32-bit picture of one colour under the file id.
    static void StoreTexture(uint32_t id, uint32_t argb) {
        // An 18-byte TGA header: type 2 is uncompressed true colour, bytes 12 and 14 are the low
        // bytes of width and height, and 0x28 means 8 alpha bits with the first row at the top.
        std::vector<uint8_t> tga(18, 0);
        tga[2] = 2;
        tga[12] = 16;
        tga[14] = 16;
        tga[16] = 32;
        tga[17] = 0x28;
        // Bytes go out lowest first, which is TGA's blue, green, red, alpha order: 0xFF00FF00 is
        // written as 00 FF 00 FF.
        for (int i = 0; i < 16 * 16; ++i)
            for (int b = 0; b < 4; ++b) tga.push_back(uint8_t(argb >> (8 * b)));
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, FileId(id), 0, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        EXPECT_EQ(FileWriteAll(f, tga.data(), uint32_t(tga.size())), 1);
        HandleClose(f);
    }
    // The texture drawn over the whole back buffer, read back.
    std::vector<uint32_t> Show(HGrTexture texture) {
        const uint32_t op = 0;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
        // Identity on each stack keeps transforms left by the interface out of the quad. The quad
        // has to capture them before the pops below restore the old ones.
        for (uint32_t s = GrStackProjection; s <= GrStackObject; ++s) {
            GrTransPush(s);
            GrTransLoadIdentity(s);
        }
        GrTransOrtho(GrStackProjection, Rect{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f);
        HGrModel quad = GrModelCreateQuad(Rect{0.0f, 0.0f, 1.0f, 1.0f}, 1, 0.0f, material);
        GrModelSetTransform(quad, 0);
        GrModelCaptureTransforms(quad);
        for (uint32_t s = GrStackProjection; s <= GrStackObject; ++s) GrTransPop(s, 1);
        GrMaterialClose(material);
        GrDeviceSetRenderTarget(HGrDevice::None, HGrTexture::None, 1);
        const Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
        GrDeviceSetViewport(device, &whole);
        const Color32 clear = 0xFF000000u;
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &clear);
        GrDeviceDrawModels(device, 1, &quad, 0);
        GrDeviceEndScene(device);
        // The fill shows up a capture that writes nothing: its green byte is 0x56, which fails the
        // test's limit of 0xC0.
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        GrModelClose(quad);
        return pixels;
    }
};

} // namespace

TEST_F(UiChSelectorWindowTest, ThePreviewTargetHoldsTheRowsBackdrop) {
    if (!(GrDeviceGetProperty(device, GrPropCaps) & 0x80000u)) GTEST_SKIP() << "no render targets on this device";
    // Region type 7 (unreadable summary data): a green backdrop.
    StoreTexture(UiChSelectorBackdropFile(kUiChSelectorUnknownRegion), 0xFF00FF00u);
    const FrameId f = Create(&WinSpy, 0, 21, 0, L"Selector");
    FrameSetRect(f, FramePoint{0, 0}, FrameSize{float(kWidth), float(kHeight)});
    ASSERT_NE(g_win, nullptr);
    ASSERT_EQ(g_win->PreviewsAvailable(), 1u);
    GcCharacterSummary record{};
    record.name[0] = L'Q';
    record.appearanceLength = 40;
    record.appearance[0] = 9; // a version the codec does not read
    UiChSelectorAdd add{&record, nullptr};
    FrameSend(f, 70, reinterpret_cast<intptr_t>(&add), 0);
    // Previews are not expected at once: 60 steps of 0.05 advance the harness by 3.0 before the
    // card is checked.
    for (int i = 0; i < 60; ++i) Step(0.05f);
    ASSERT_NE(g_win->CardMaterial(0), g_win->Placeholder());
    // Starts at the ring's size, which is no valid index, so a card material that matches no ring
    // entry fails the assertion below.
    uint32_t target = kUiChSelectorRing;
    for (uint32_t i = 0; i < kUiChSelectorRing; ++i)
        if (g_win->RingMaterial(i) == g_win->CardMaterial(0)) target = i;
    ASSERT_LT(target, kUiChSelectorRing);
    const std::vector<uint32_t> pixels = Show(g_win->RingTarget(target));
    const uint32_t centre = pixels[(kHeight / 2) * kWidth + kWidth / 2];
    // The limits leave room for small colour differences: pure green gives 0xFF here and 0 for red
    // and blue.
    EXPECT_GT((centre >> 8) & 0xFF, 0xC0u) << std::hex << centre;
    EXPECT_LT((centre >> 16) & 0xFF, 0x40u) << std::hex << centre;
    EXPECT_LT(centre & 0xFF, 0x40u) << std::hex << centre;
}
