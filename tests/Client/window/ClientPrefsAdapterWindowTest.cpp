// The preferences' device defaults at start-up: the preferences load before the renderer is
// installed and still take their defaults from the adapter.
#include "Core/PrApi.h"
#include "App/ClientPrefs.h"
#include "Core/PrLocal.h"
#include "Engine/Dx8/DxTest.h"
#include "Engine/Dx9/Dx9Test.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTypes.h"

#include <gtest/gtest.h>

// Own namespace: this file shares a compile unit with its neighbours.
namespace client_client_prefs_adapter_window_test {

TEST(ClientPrefsAdapter, DeviceDefaultsSeeTheAdapterBeforeTheRendererIsInstalled) {
    // As at start-up: no back end registered yet.
    const GrDdiExecuteProc saved[2] = {GrDdiGetBackEnd(GrBackEndDx8), GrDdiGetBackEnd(GrBackEndDx9)};
    GrDdiSetBackEnd(GrBackEndDx8, nullptr);
    GrDdiSetBackEnd(GrBackEndDx9, nullptr);
    ClientPrefsConnect();
    PrDeviceDefaults d{};
    PrComputeDeviceDefaults(0, &d);
    // An adapter that answers reports its memory: the texture detail is not that of a card of
    // at most 8 MB, which is what an unanswered question (no caps, no memory) gives.
    EXPECT_LT(d.textureLod, 2u);
    PrSetServices(nullptr);
    GrDdiSetBackEnd(GrBackEndDx8, saved[0]);
    GrDdiSetBackEnd(GrBackEndDx9, saved[1]);
}

// The display's modes, asked while the stored preferences are read (on the thread that reads
// them), leave no back end bound to that thread: the device is made later on the rendering
// thread, and a bound back end would refuse it (the second run, with stored preferences,
// ended at its first frame).
TEST(ClientPrefsAdapter, TheDisplayModesLeaveNoBackEndBoundToTheAskingThread) {
    ClientPrefsConnect();
    const PrServices services = PrSvc();
    ASSERT_NE(services.displayModes, nullptr);
    ASSERT_EQ(GrDeviceExists(), 0u);
    PrDisplayMode modes[64];
    EXPECT_GT(services.displayModes(modes, 64), 0u) << "the display lists its modes";
    EXPECT_EQ(Dx9DdiOwnerThread(), 0u);
    EXPECT_EQ(DxDdiOwnerThread(), 0u);
    PrSetServices(nullptr);
}

} // namespace client_client_prefs_adapter_window_test
