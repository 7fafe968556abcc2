/*
 * Builds one device per test and tears it down again, and turns the tests' calls into command
 * records for DxDdiExecute. SetUp empties the shared recorder and the planned data first, then
 * installs the wrapper, then creates the device. TearDown destroys the device before it takes the
 * wrapper away.
 */
#include "Engine/Dx8/DxTest.h"
#include "tests/Dx8/Dx8TestSupport.h"

#include <cstring>

namespace {

// The read-back conversion: copies the top-left pixels as they come (32-bit source).
void Convert(void* dest, uint32_t, const uint32_t* destSize, const void* source, uint32_t, const uint32_t* sourceSize,
             uint32_t sourcePitch) {
    auto* out = static_cast<uint32_t*>(dest);
    uint32_t w = destSize[0] < sourceSize[0] ? destSize[0] : sourceSize[0];
    uint32_t h = destSize[1] < sourceSize[1] ? destSize[1] : sourceSize[1];
    // Rows step by destSize[0] pixels in the output but by sourcePitch bytes in the source. A
    // 64-wide source in a 96-wide output fills columns 0 to 63 and leaves the other 32 untouched.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            out[y * destSize[0] + x] =
                source ? reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(source) + y * sourcePitch)[x]
                       : 0;
}

} // namespace

void Dx8DeviceTest::SetUp() {
    Dx8Rec().Clear();
    Dx8Rec().ResetCounts();
    Dx8Data().Clear();
    Dx8WrapInstall(true);
    Dx9Fake() = Dx9FakeRenderer{};
    Dx9Fake().Set(2, 10, 64);
    Dx9Fake().Set(2, 11, 64);
    ASSERT_EQ(Dx9CreateDevice(kSlot), GrDdiOk);
}

void Dx8DeviceTest::TearDown() {
    EXPECT_EQ(Dx9Run(kSlot, GrDdiCmdDestroyDevice), GrDdiOk);
    EXPECT_EQ(DxDdiSlotCount(), 0u);
    EXPECT_EQ(DxDdiOwnerThread(), 0u);
    Dx8Rec().Clear();
    Dx8WrapInstall(false);
}

// Every bit except bit 19 is set: 0xFFF7FFFF.
uint32_t Dx8DeviceTest::Open() { return Dx9Apply(kSlot, 0xFFFFFFFFu & ~0x80000u); }

DxDdiDeviceView Dx8DeviceTest::View() {
    DxDdiDeviceView v{};
    EXPECT_TRUE(DxDdiGetDeviceView(kSlot, &v));
    return v;
}

uint32_t Dx8DeviceTest::Clear(uint32_t color) {
    GrDdiClearRecord r{};
    r.h = {sizeof r, GrDdiCmdClear};
    r.flags = GrClearTarget | GrClearDepth | GrClearStencil;
    std::memcpy(&r.color, &color, 4);
    return DxDdiExecute(kSlot, sizeof r, &r);
}

uint32_t Dx8DeviceTest::EndFrame(uint32_t skipPresent) {
    GrDdiEndFrameRecord r{};
    r.h = {sizeof r, GrDdiCmdEndFrame};
    r.resetFlag = skipPresent;
    return DxDdiExecute(kSlot, sizeof r, &r);
}

uint32_t Dx8DeviceTest::ReadBack(uint32_t w, uint32_t h, std::vector<uint32_t>& out) {
    // The fill makes a pixel that the conversion did not write stand out.
    out.assign(w * h, 0x12345678u);
    GrDdiReadBackBufferRecord r{};
    r.h = {sizeof r, GrDdiCmdReadBackBuffer};
    r.convert = &Convert;
    r.width = w;
    r.height = h;
    r.pixels = out.data();
    return DxDdiExecute(kSlot, sizeof r, &r);
}
