// Debug render modes with their real override objects: entries and flags per mode, the clear
// override of modes 2 and 3, a rebuild on every call, and nothing left behind afterwards.
#include "Engine/Gr/GrDebug.h"

#include "Engine/Gr/GrDevLocal.h"
#include "Engine/Gr/GrTest.h"
#include "tests/Gr/GrMatTestSupport.h"

namespace {

class GrDebugTest : public GrMatTest {
protected:
    void SetUp() override {
        GrMatTest::SetUp();
        GrDebugInstall();
    }
    void TearDown() override {
        GrDeviceSetDebugMode(device, 0);
        GrMatTest::TearDown();
    }
    GrDebugOverrideObject* Override() {
        return static_cast<GrDebugOverrideObject*>(GrDevFromHandle(device)->debugOverride);
    }
};

TEST_F(GrDebugTest, OverrideOfEachMode) {
    const struct {
        uint32_t mode, entries, clear, clearedColor;
    } cases[] = {{2, 2, 1, 0x80}, {3, 2, 1, 0x80}, {4, 2, 0, 0xFF112233}, {5, 6, 0, 0xFF112233}};
    const uint32_t materialsBefore = GrMaterialLiveCount();
    for (const auto& c : cases) {
        GrDeviceSetDebugMode(device, c.mode);
        GrDebugOverrideObject* o = Override();
        ASSERT_NE(o, nullptr) << c.mode;
        EXPECT_EQ(o->entryCount, c.entries);
        EXPECT_EQ(o->clearFlag, c.clear);
        for (uint32_t i = 0; i < o->entryCount; ++i) {
            const GrDebugEntry& e = o->entries[i];
            EXPECT_EQ(e.materialFlags & 0x180, (i & 1) ? 0x180u : 0x100u) << c.mode << " " << i;
            EXPECT_EQ(e.implId, GrMaterialGetImplId(GrMaterialFromHandle(e.material)));
            EXPECT_EQ(e.textureListId, GrMaterialGetTextureListId(GrMaterialFromHandle(e.material)));
        }
        DxStubLogClear();
        const Color32 color = 0xFF112233;
        GrDeviceClear(device, GrClearDepth, &color);
        GrDeviceEndScene(device);
        const std::vector<uint32_t> words = GrTestWords(GrDdiCmdClear);
        ASSERT_EQ(words.size(), 2u);
        EXPECT_EQ(words[0], c.clear ? 3u : 2u) << c.mode;
        EXPECT_EQ(words[1], c.clearedColor) << c.mode;
    }
    // Every call builds a new object; mode 0 frees the materials again.
    const uint32_t built = GrMaterialLiveCount();
    GrDeviceSetDebugMode(device, 5);
    EXPECT_NE(Override(), nullptr);
    EXPECT_EQ(GrMaterialLiveCount(), built); // the old object's materials went with it
    GrDeviceSetDebugMode(device, 0);
    EXPECT_EQ(Override(), nullptr);
    EXPECT_EQ(GrMaterialLiveCount(), materialsBefore);
}

} // namespace
