// Agent view window tests: a small device on the Direct3D 9 stack, a scratch archive as the
// default archive for model files written in the model tool's language, a fixed clock with the
// model cache kept, and a property context on a simulated clock.
#pragma once

#include "tests/Dx9/Dx9StackSupport.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlTest.h"
#include "tests/AgentView/AvTestModels.h"
#include "tests/support/HvTempDir.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace avwindow {

constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr Color32 kClear = 0xFF102030u;

// The corners of a 20-inch square centred on its origin.
inline constexpr char kSquareCorners[] = "-10 -10 0  10 -10 0  10 10 0  -10 10 0";

// A 20-inch square (both faces) with the given corners, its animation the given lines.
inline std::string SquareModel(const std::string& corners, const std::string& animation) {
    return avtest::MeshModel(corners, "0 0 -1  0 0 -1  0 0 -1  0 0 -1", "0 1 2  0 2 3  0 2 1  0 3 2", "4:1", animation);
}

// A 16 x 16 uncompressed 32-bit picture file of one colour under the file id.
inline void StoreTexture(FileId id, uint32_t argb) {
    std::vector<uint8_t> tga(18, 0);
    tga[2] = 2;
    tga[12] = 16;
    tga[14] = 16;
    tga[16] = 32;
    tga[17] = 0x28;
    for (int i = 0; i < 16 * 16; ++i)
        for (int b = 0; b < 4; ++b) tga.push_back(uint8_t(argb >> (8 * b)));
    int err = -1;
    HFile f = FileOpenArchiveFile(HArchive::None, id, 0, kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    EXPECT_EQ(FileWriteAll(f, tga.data(), uint32_t(tga.size())), 1);
    HandleClose(f);
}

class WindowFixture : public testing::Test {
protected:
    // The device, the archive, the clock and the kept model cache; a test's own set-up follows
    // when nothing failed, and starts the property context with StartContext.
    void SetUp() override {
        device = Dx9StackOpenDevice(kWidth, kHeight);
        ASSERT_NE(device, HGrDevice::None);
        std::wstring dir = temp.Root();
        dir.pop_back();
        int err = -1;
        archive = FileOpenArchive((dir + L"\\arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(archive, HArchive::None);
        FileSetDefaultArchive(archive);
        TimeSetClockSource(&kClock);
        ModelSetKeepCache(1);
    }
    void StartContext() {
        ctx = PropContextCreate(PropInteractive);
        PropSetCurrent(ctx);
        // The window's event state runs on the context's clock.
        TimeSetSimulated(1000, 130000000000000000ull);
    }
    // After the test's own tear-down.
    void TearDown() override {
        PropSetCurrent(nullptr);
        PropContextDestroy(ctx);
        ModelSetKeepCache(0);
        EXPECT_EQ(ModelLiveCount(), 0u) << "a live model would hold records the cache frees";
        ModelCacheEmpty();
        FileSetDefaultArchive(HArchive::None);
        if (archive != HArchive::None) HandleClose(archive);
        TimeSetClockSource(nullptr);
        if (device != HGrDevice::None) HandleClose(reinterpret_cast<HandleRecord*>(device));
    }
    // Stores a model file from its description; its packed name.
    std::wstring Store(FileId id, const std::string& text) {
        MdlDescription d;
        std::string error;
        EXPECT_TRUE(MdlParse(text, &d, &error)) << error;
        const MdlBytes file = MdlBuildDescription(d);
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_STORED_MODEL, kFileAccessWrite, &err);
        EXPECT_NE(f, HFile::None);
        if (f != HFile::None) {
            EXPECT_EQ(FileWriteAll(f, file.data(), uint32_t(file.size())), 1);
            HandleClose(f);
        }
        EXPECT_EQ(MdlBloat(id, uint32_t(file.size()), file.data(), nullptr), kMdlBloatDone);
        wchar_t name[kFilePackedNameSize];
        FileIdToName(id, name);
        return name;
    }

    HGrDevice device = HGrDevice::None;
    PropContext* ctx = nullptr;

private:
    static uint32_t Now() { return 1000; }
    static uint64_t FileTime() { return 0; }
    static constexpr TimeClockSource kClock = {&Now, &FileTime};
    HvTempDir temp;
    HArchive archive = HArchive::None;
};

} // namespace avwindow
