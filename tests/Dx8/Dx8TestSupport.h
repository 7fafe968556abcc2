// Dx8 tests: the Direct3D 9 tests' record driver and fake renderer (tests/Dx9/Dx9TestSupport.h)
// pointed at the Direct3D 8 entry, and a fixture holding one device in a window.
#pragma once

#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx8/DxLocal.h"
#include "Engine/Dx8/DxTest.h"
#include "tests/Dx8/Dx8Wrap.h"
#include "tests/Dx9/Dx9TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Runs the record helpers of Dx9TestSupport.h through DxDdiExecute while it lives.
struct Dx8UseEntry {
    Dx8UseEntry() { Dx9TestUseEntry(&DxDdiExecute); }
    ~Dx8UseEntry() { Dx9TestUseEntry(nullptr); }
};

// One device in slot kSlot under the recording wrapper, created with a 64 x 64 windowed settings
// set; Open applies every setting (the first apply makes the Direct3D device).
class Dx8DeviceTest : public testing::Test {
protected:
    static constexpr uint32_t kSlot = 2;
    void SetUp() override;
    void TearDown() override;
    uint32_t Open(); // GrDdiOk when the Direct3D device was made
    IDx8::DxDevice* Dev() { return IDx8::DxDdiGetDevice(kSlot); }
    DxDdiDeviceView View();
    uint32_t Clear(uint32_t color);
    uint32_t EndFrame(uint32_t skipPresent = 0);
    uint32_t ReadBack(uint32_t w, uint32_t h, std::vector<uint32_t>& out);
    Dx8UseEntry entry;
};
