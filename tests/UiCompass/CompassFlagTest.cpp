// The flag buttons and the compass frame's flag input: buttons only with heroes on a mission-type
// map, the image cells by state, arming by key (press timer) and by button release, the second
// press that switches a flag off, placing the armed flag through the hero- and party-flag
// requests, removing every flag, and the drag cursor.
#include "tests/UiGame/GmPrefsHarness.h"

#include "Base/rtl/Prop.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Engine/AgentView/AvFlag.h"
#include "Engine/Frames/FrInputApi.h"
#include "Engine/Frames/FrInternal.h"
#include "Engine/Model/MdlTest.h"
#include "Ui/Compass/Compass.h"
#include "Ui/Compass/CompassAIControl.h"
#include "Ui/Compass/CompassInt.h"

#include <cmath>
#include <cstring>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uicompass_compass_flag_test {

namespace {

std::vector<std::vector<uint32_t>>& Sent() {
    static std::vector<std::vector<uint32_t>> s;
    return s;
}
int RecordSend(uint32_t size, const void* record) {
    const auto* w = static_cast<const uint32_t*>(record);
    Sent().emplace_back(w, w + size / 4);
    return 1;
}
float F(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

constexpr uint32_t kHeroAgents[2] = {501, 502};

class CompassFlags : public GmPrefsHarness {
protected:
    void SetUp() override {
        GmPrefsHarness::SetUp();
        m_char = PropGet(PropSlotCharacter);
        m_mission = PropGet(PropSlotMission);
        PropSet(PropSlotCharacter, CharCliContextCreate());
        PropSet(PropSlotMission, MissionCliContextCreate());
        MsCliCtx()->instanceType = 1;
        Sent().clear();
        SvcTestSetSendHook(&RecordSend);
    }
    void TearDown() override {
        SvcTestSetSendHook(nullptr);
        if (frame) FrameDestroy(frame);
        // The flags placed stand in the world until the agent views shut down, which this harness
        // never does: they go here, so no test's flag models live into the next.
        for (uint32_t slot = 0; slot < kAgentFlagSlots; ++slot) AgentFlagRemove(slot);
        EXPECT_EQ(ModelLiveCount(), 0u) << "a model outlived the compass and its world flags";
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        MissionCliContextDestroy(PropGet(PropSlotMission));
        PropSet(PropSlotCharacter, m_char);
        PropSet(PropSlotMission, m_mission);
        GmPrefsHarness::TearDown();
    }
    // Heroes 1..n of the roster, active as agents 501, 502.
    void AddHeroes(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            CharCliHeroArgs a{};
            a.code = 116;
            a.fields[0] = 1 + i;
            a.name = L"Brannoc";
            HeroDataAdd(&a);
            HeroActivate(1 + i, kHeroAgents[i], 0, 1);
        }
    }
    void Make() {
        frame = Create(&CompassFrameProc, 0, 13, 0, L"Compass");
        FrameSetRect(frame, FramePoint{100, 100}, FrameSize{256, 281.6f});
        Step(0.016f);
    }
    Compass* Record() const {
        FrameRecord* r = FrameRecordOf(frame);
        return r && r->proc.stack.Count() ? reinterpret_cast<Compass*>(r->proc.stack[0].instance) : nullptr;
    }
    uint32_t Armed() {
        uint32_t out = 99;
        FrameSend(frame, kCompassCtlArmedSlot, reinterpret_cast<intptr_t>(&out), 0);
        return out;
    }
    void Timer() {
        const FrameTimerRecord t{0, 0.2f};
        FrameMsgSend(frame, kFrameMsgTimer, reinterpret_cast<intptr_t>(&t), 0);
    }
    // A point of the button square (side 256) on the ring at cosine c, lower half.
    static FrameMouseMsg OnButton(float c) {
        FrameMouseMsg m{};
        m.x = (0.5f + 0.42f * c) * 256.0f;
        m.y = (0.5f - 0.42f * std::sqrt(1.0f - c * c)) * 256.0f;
        return m;
    }
    FrameId frame = 0;
    void* m_char = nullptr;
    void* m_mission = nullptr;
};

TEST_F(CompassFlags, NoButtonsWithoutHeroesAndKeysDoNothing) {
    Make();
    EXPECT_EQ(Record()->flagButtons, nullptr);
    FrameSend(frame, kCompassCtlKey, 0, 0);
    Timer();
    EXPECT_EQ(Armed(), kCompassNoSlot);
}

TEST_F(CompassFlags, CellsFollowTheHeroesAndTheFlags) {
    AddHeroes(2);
    Make();
    ASSERT_NE(Record()->flagButtons, nullptr);
    const uint32_t* cells = Record()->flagButtons->Cells();
    // Party flag and the two heroes usable, slot 3 disabled, nothing placed: clear cell 26.
    const uint32_t expected[5] = {0, 1, 2, 23, 26};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(cells[i], expected[i]) << i;
    // Hero 2's flag placed, slot 1 armed.
    const SvcPathPos at{100.0f, 200.0f, 0, 0};
    CommandMoveToPoint(kHeroAgents[1], &at);
    FrameSend(frame, kCompassCtlKey, 1, 0);
    Timer();
    Step(0.016f);
    const uint32_t placed[5] = {0, 17, 10, 23, 24};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(cells[i], placed[i]) << i;
}

TEST_F(CompassFlags, KeyArmsAfterThePressTimeAndPlacingSendsTheHeroFlag) {
    AddHeroes(2);
    Make();
    FrameSend(frame, kCompassCtlKey, 2, 0);
    EXPECT_EQ(Armed(), kCompassNoSlot) << "armed only when the press time ran out";
    Timer();
    EXPECT_EQ(Armed(), 2u);
    uint32_t armed = 0;
    FrameSend(frame, kCompassCtlIsArmed, reinterpret_cast<intptr_t>(&armed), 0);
    EXPECT_EQ(armed, 1u);
    const SvcPathPos to{1500.0f, -250.0f, 3, 0};
    FrameSend(frame, kCompassCtlPlaceAtWorld, reinterpret_cast<intptr_t>(&to), 0);
    EXPECT_EQ(Armed(), kCompassNoSlot);
    ASSERT_EQ(Sent().size(), 1u);
    const std::vector<uint32_t>& m = Sent()[0];
    ASSERT_GE(m.size(), 5u);
    EXPECT_EQ(m[0] & 0x7FFF, 30u) << "the hero-flag request";
    EXPECT_EQ(m[1], kHeroAgents[1]);
    EXPECT_EQ(F(m[2]), 1500.0f);
    EXPECT_EQ(F(m[3]), -250.0f);
    EXPECT_EQ(m[4], 0u) << "plane 0 from the compass";
}

TEST_F(CompassFlags, SecondPressRemovesAPlacedFlag) {
    AddHeroes(1);
    Make();
    const SvcPathPos at{10.0f, 20.0f, 0, 0};
    CommandMoveToPoint(kHeroAgents[0], &at);
    FrameSend(frame, kCompassCtlKey, 1, 0);
    FrameSend(frame, kCompassCtlKey, 1, 0);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0][0] & 0x7FFF, 30u);
    EXPECT_TRUE(std::isinf(F(Sent()[0][2])));
    EXPECT_EQ(Armed(), kCompassNoSlot);
    // The timer that was stopped does not arm afterwards.
    Timer();
    EXPECT_EQ(Armed(), kCompassNoSlot);
    // Heroes 4-7 have no button, but their keys need a hero: slot 4 is unusable here.
    FrameSend(frame, kCompassCtlKey, 4, 0);
    Timer();
    EXPECT_EQ(Armed(), kCompassNoSlot);
}

TEST_F(CompassFlags, ReleaseOnAButtonArmsReleaseElsewhereDisarms) {
    AddHeroes(1);
    Make();
    FrameMouseMsg slot0 = OnButton(-0.4f);
    FrameMsgSend(frame, kFrameMsgMouseUp, reinterpret_cast<intptr_t>(&slot0), 0);
    EXPECT_EQ(Armed(), 0u);
    EXPECT_EQ(Record()->dragPending, 1u);
    // A disabled slot (2) counts as empty space.
    FrameMouseMsg slot2 = OnButton(0.2f);
    FrameMsgSend(frame, kFrameMsgMouseUp, reinterpret_cast<intptr_t>(&slot2), 0);
    EXPECT_EQ(Armed(), kCompassNoSlot);
    // With nothing placed the clear sector is empty space too.
    FrameMsgSend(frame, kFrameMsgMouseUp, reinterpret_cast<intptr_t>(&slot0), 0);
    FrameMouseMsg clear = OnButton(0.75f);
    FrameMsgSend(frame, kFrameMsgMouseUp, reinterpret_cast<intptr_t>(&clear), 0);
    EXPECT_EQ(Armed(), kCompassNoSlot);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(CompassFlags, ClearAllRemovesOnlyPlacedFlags) {
    AddHeroes(2);
    Make();
    const SvcPathPos at{10.0f, 20.0f, 0, 0};
    CommandMoveToPoint(kHeroAgents[1], &at);
    FrameSend(frame, kCompassCtlClearAll, 0, 0);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0][1], kHeroAgents[1]);
    EXPECT_TRUE(std::isinf(F(Sent()[0][2])));
}

} // namespace

} // namespace uicompass_compass_flag_test
