// The pre-game scene on a Direct3D 9 window through the whole stack: the frame's custom drawing
// clears to the scene's colour where no model lies, and a character added by the selection and
// previewed stands where the spot projects (the model module's placeholder column, since the
// test archive holds no character files). The scene's own model files are missing and left out.
#include "Ui/UiPregame.h"

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Frames/FrInternal.h"
#include "Engine/Model/MdlTest.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChSelector.h"
#include "Ui/UiGame.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiScreens.h"
#include "tests/Dx9/Dx9FrameCapture.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <vector>

namespace {

constexpr uint32_t kWidth = 320, kHeight = 240;

// A composite stand-in: a reference-counted object behind the handle.
struct FakeComposite : CRefObject {};

class UiPregameWindowTest : public Dx9StackWindow<UiHarness, kWidth, kHeight> {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        // The scene's files are not in the archive: left out. Characters get a real instance of
        // a missing file, which the model module draws as its placeholder column.
        t.CompositePlayerCreate = [](uint32_t, uint32_t, uint32_t, const Vector3& at, HModel* model,
                                     float* scale) -> uintptr_t {
            *model = ModelCreateAt(L"no such character.mdl", at);
            if (scale) *scale = 1.0f;
            return reinterpret_cast<uintptr_t>(HandleCreate(new FakeComposite(), "Fake", HandleTagUnchecked));
        };
        t.ModelRender = &ModelRender;
        t.ModelSetPosition = &ModelSetPosition;
        t.ModelHasGraphics = &ModelHasGraphics;
        t.ModelAdvanceTime = &ModelAdvanceTime;
        t.ModelViewChanged = &ModelViewChanged;
        UiNeighboursSet(&t);
        ModelSetKeepCache(1);
    }
    void TearDown() override {
        UiNeighboursSet(nullptr);
        EXPECT_EQ(ModelLiveCount(), 0u) << "a live model would hold records the cache frees";
        ModelCacheEmpty();
        UiHarness::TearDown();
    }
    std::vector<uint32_t> Shot() { return Dx9FrameCapture(device, kWidth, kHeight, 0); }
    static bool IsClear(uint32_t argb) {
        const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
        // The clear colour's bytes {35, 21, 17} in either channel order.
        return g == 21 && ((r == 35 && b == 17) || (r == 17 && b == 35));
    }
};

} // namespace

TEST_F(UiPregameWindowTest, TheSceneClearsToItsColourAndShowsThePreviewedCharacterAtTheSpot) {
    const FrameId scene = Create(&UiPregameProc, 0x80, kUiGamePreGame, 0, L"Pregame");
    ASSERT_NE(scene, 0u);
    ASSERT_NE(FrameGetChild(scene, 1), 0u); // no account name: the selection is open
    Advance(0.1f);
    std::vector<uint32_t> px = Shot();
    for (uint32_t at : {kWidth / 2 + (kHeight / 2) * kWidth, 5u + 5u * kWidth, kWidth - 5 + (kHeight - 5) * kWidth})
        EXPECT_TRUE(IsClear(px[at])) << std::hex << px[at];
    // A character joins and is previewed; the camera settles on it.
    GcCharacterSummary record{};
    std::wcscpy(record.name, L"Aldra Fenn");
    record.appearanceLength = 8; // the look word only
    record.appearance[0] = 1;
    CCharPreviewModel* m = CCharPreviewModel::Create();
    UiChSelectorAdd add{&record, m};
    FrameNotify(FrameGetChild(scene, 1), kUiPregameSelectAdd, reinterpret_cast<intptr_t>(&add), 0);
    m->Release();
    FrameNotify(FrameGetChild(scene, 1), kUiPregameSelectPreview, reinterpret_cast<intptr_t>(L"Aldra Fenn"), 0);
    ASSERT_EQ(UiPregamePreviewedSlot(), 0);
    Advance(3.0f);
    px = Shot();
    // The spot is the origin; with the camera looking 35 units above it, it projects below the
    // centre of the screen, where the column stands.
    Vector3 eye, target;
    UiPregameLastView(&eye, &target);
    EXPECT_GT(target.z, -40.0f);
    uint32_t drawn = 0;
    for (uint32_t y = kHeight / 3; y < kHeight; ++y) drawn += IsClear(px[y * kWidth + kWidth / 2]) ? 0 : 1;
    EXPECT_GT(drawn, kHeight / 6) << "no character where the spot projects";
    EXPECT_TRUE(IsClear(px[5 + 5 * kWidth])) << std::hex << px[5 + 5 * kWidth];
    FrameDestroy(scene);
}
