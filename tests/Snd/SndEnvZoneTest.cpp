// Environment zones from running scripts: a script sound whose step asks for its environment
// joins the zone list, its environment reaches the device at the next listener update, and the
// zone leaves with its sound. The scripts are recorders in the parts table.
#include "Base/rtl/Riff.h"
#include "Engine/Snd/SndEnv.h"
#include "Engine/Snd/SndTest.h"
#include "tests/Snd/SndSoundTestUtil.h"
#include "tests/support/HvPlatform.h"

#include <gtest/gtest.h>

namespace {

uint32_t g_zoneContexts = 0;
HSndScriptCode ZoneBuild(HRiff, const wchar_t*) {
    return static_cast<HSndScriptCode>(0x7001);
}
void ZoneCloseCode(HSndScriptCode) {}
HSndScriptContext ZoneContext(HSndScriptCode, const Vector3&, float, uint32_t) {
    return static_cast<HSndScriptContext>(0x8000 + ++g_zoneContexts);
}
// Every step asks for the environment again.
uint32_t ZoneStep(HSndScriptContext, uint32_t* eaxDue) {
    *eaxDue = 1;
    return 100;
}
void ZoneClose(HSndScriptContext) {}
// The first context stands for environment 1, later ones for environment 9 (not in the table).
uint32_t ZoneEnvironment(HSndScriptContext context) {
    return static_cast<uintptr_t>(context) == 0x8001 ? 1u : 9u;
}

class SndEnvZone : public SndLayerFixture {};

TEST_F(SndEnvZone, AScriptZoneReachesTheDeviceAndLeavesWithItsSound) {
    static SndPartTable parts;
    parts = SndParts();
    parts.scriptsBuildCode = &ZoneBuild;
    parts.scriptsCloseCode = &ZoneCloseCode;
    parts.scriptsCreateContext = &ZoneContext;
    parts.scriptsStep = &ZoneStep;
    parts.scriptsClose = &ZoneClose;
    parts.scriptsGetEnvironment = &ZoneEnvironment;
    SndTestSetParts(&parts);
    g_zoneContexts = 0;
    std::wstring env = dir.Path(L"eax.ini");
    ASSERT_TRUE(HvWriteFile(env, "[Hall]\r\nRoomEffect=-1000\r\n[Cave]\r\nRoomEffect=-3000\r\n"));
    SndLoadEnvironments(env.c_str());
    ASSERT_EQ(SndGetEnvironmentCount(), 2u);
    SndSetEax(1);

    HRiff riff = RiffCreate(8);
    Array<uint8_t>* chunk = RiffBeginChunk(riff, 0x31);
    chunk->Add(7);
    RiffEndChunk(riff, 0x31);
    Array<uint8_t> bytes;
    RiffSave(riff, &bytes);
    RiffClose(riff);
    std::wstring script = WriteBytes(L"cave.scr", std::vector<uint8_t>(bytes.begin(), bytes.end()));

    HSound s = SndPlay(script.c_str(), 0x11);
    // The first step runs as the script starts and asks for the environment; the same frame's
    // listener update blends it.
    ASSERT_TRUE(Pump([&] { return g_zoneContexts == 1; }));
    Frame(16);
    EXPECT_EQ(SndEnvironmentZoneCount(), 1u);
    EXPECT_GE(device.Count("SetEnvironment"), 1u);
    EXPECT_EQ(device.lastEnvironment.roomEffect, -3000);
    // Asking again keeps its place and sends nothing new.
    device.ClearCalls();
    Frame(100);
    Frame(16);
    EXPECT_EQ(SndEnvironmentZoneCount(), 1u);
    EXPECT_EQ(device.Count("SetEnvironment"), 0u);
    // A second sound whose script names an environment outside the table is left out.
    HSound bad = SndPlay(script.c_str(), 0x11);
    Frame(100);
    Frame(16);
    EXPECT_EQ(SndEnvironmentZoneCount(), 2u);
    EXPECT_EQ(SndGetCurrentEnvironment()->roomEffect, -3000);
    HandleClose(s);
    HandleClose(bad);
    EXPECT_EQ(SndEnvironmentZoneCount(), 0u);
    SndShutdown();
    SndTestSetParts(nullptr);
}

} // namespace
