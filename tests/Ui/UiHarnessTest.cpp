// The UI harness itself: a set-up that stops early (here: no device could be opened) fails its
// test and leaves a tear-down that undoes only what was made, so the next test starts clean.
#include "tests/support/UiHarness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

class NoDeviceHarness : public UiHarness {
public:
    HGrDevice OpenDevice() override { return HGrDevice::None; }
    void CloseDevice(HGrDevice) override { ++closes; }
    void TestBody() override {}
    uint32_t closes = 0;
};

NoDeviceHarness* s_harness = nullptr;

TEST(UiHarnessTest, ATearDownAfterASetUpWithoutADeviceUndoesOnlyWhatWasMade) {
    NoDeviceHarness harness;
    s_harness = &harness;
    EXPECT_FATAL_FAILURE(s_harness->SetUp(), "device");
    harness.TearDown();
    EXPECT_EQ(harness.closes, 0u) << "no device was opened, none is closed";
    EXPECT_EQ(harness.device, HGrDevice::None);
    s_harness = nullptr;
}

} // namespace
