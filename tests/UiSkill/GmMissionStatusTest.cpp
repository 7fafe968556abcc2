// The mission status panel in the UI harness on the injected clock: party and mission messages
// make entries with countdowns and buttons, button 0 flashes from 30 s, the leader line, the
// score box's hiding, and a third entry at once replacing the oldest.
#include "tests/UiSkill/UiSkillSupport.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliClock.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Client/Svc/SvcTest.h"
#include "Text/TextApi.h"
#include "Ui/Party/ScoreBox.h"
#include "Ui/Skill/GmMissionStatus.h"
// Last: it brings in the platform headers.
#include "Ui/Skill/GmCtlTest.h"
#include "tests/Svc/SvcKit.h"

#include <string>

using UiRect = struct FrameRect;

namespace {

// The broadcast passes the record's address as an integer, so the compiler cannot check it against
// what the panel reads: field order and widths must stay as the receiver of kUiPartyNoticeText
// expects.
struct PartyMessage {
    const wchar_t* text;
    uint32_t flags;
    uint32_t seconds;
};

class GmMissionStatusTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be tested here before building on it.
        if (HasFatalFailure()) return;
        m_previousChar = PropGet(PropSlotCharacter);
        m_previousMission = PropGet(PropSlotMission);
        m_mission = MissionCliContextCreate();
        // Both property slots are filled before the panel is created, so contexts are already in
        // place when it starts handling messages.
        PropSet(PropSlotMission, m_mission);
        PropSet(PropSlotCharacter, CharCliContextCreate());
        // Kept in a member so that the c_str() pointers handed out in notices stay valid for the
        // whole test.
        m_text = TextEncode(1);
        panel = CreateAt(&GmMissionStatusProc, UiRect{312, 500, 712, 700}, 0, 0);
        Step(0.016f);
    }
    void TearDown() override {
        // Frames go first, with one step run while both contexts are still in their slots. The
        // character context has no member of its own, so it must be fetched from its slot before
        // the previous value is put back.
        FrameDestroyChildren(Parent());
        Step(0.016f);
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, m_previousChar);
        PropSet(PropSlotMission, m_previousMission);
        MissionCliContextDestroy(m_mission);
        UiSkillHarness::TearDown();
    }
    // The record lives on this stack frame. That works because the broadcast reaches the panel
    // before it returns, which is also why tests can look for the entry without a step.
    void Party(const wchar_t* text, uint32_t flags, uint32_t seconds) {
        const PartyMessage p{text, flags, seconds};
        FrameBroadcast(kUiPartyNoticeText, reinterpret_cast<intptr_t>(&p), 0);
    }
    void Mission(const wchar_t* text, uint32_t flags, uint32_t value, uint32_t seconds) {
        const MsCliTournNotice t{text, flags, value, seconds};
        FrameBroadcast(kUiTournamentNotice, reinterpret_cast<intptr_t>(&t), 0);
    }
    // Child 0 of the panel is the score box list; the party, mission and clock entries are
    // children 1, 2 and 3.
    bool ScoreBoxShown() const { return FrameIsShown(FrameGetChild(panel, 0)) != 0; }

    FrameId panel = 0;
    std::wstring m_text;
    void* m_previousChar = nullptr;
    void* m_previousMission = nullptr;
    void* m_mission = nullptr;
};

} // namespace

TEST_F(GmMissionStatusTest, PartyMessageCountsDownWithTheCancelButton) {
    Party(m_text.c_str(), 5, 45);
    const FrameId e = FrameGetChild(panel, 1);
    ASSERT_NE(e, 0u);
    GmMissionStatusEntryInfo info = GmMissionStatusEntryRead(e);
    EXPECT_EQ(info.mode, 1u);
    EXPECT_DOUBLE_EQ(info.seconds, 45.0);
    EXPECT_NE(FrameGetChild(e, 1), 0u);
    EXPECT_EQ(FrameGetChild(e, 0), 0u);
    // 45 s less 2 s leaves 43; the tolerance of 0.3 absorbs rounding to whole 0.05 s steps.
    Advance(2.0f, 0.05f);
    EXPECT_NEAR(GmMissionStatusEntryRead(e).seconds, 43.0, 0.3);
    // An empty text removes the entry.
    Party(L"", 0, 0);
    EXPECT_EQ(FrameGetChild(panel, 1), 0u);
}

TEST_F(GmMissionStatusTest, MissionMessageShowsARedPanelAndFlashesFromThirtySeconds) {
    Mission(m_text.c_str(), 1, 77, 40);
    const FrameId e = FrameGetChild(panel, 2);
    ASSERT_NE(e, 0u);
    GmMissionStatusEntryInfo info = GmMissionStatusEntryRead(e);
    // The mask includes the flash bit while the expected value omits it, so this also proves that
    // nothing flashes at 40 s.
    EXPECT_EQ(info.flags & (kGmMsFlagRed | kGmMsFlagButton0 | kGmMsFlagFlash), uint32_t(kGmMsFlagRed | kGmMsFlagButton0));
    EXPECT_EQ(info.value, 77u);
    EXPECT_NE(FrameGetChild(e, 0), 0u);
    // 40 - 9.5 leaves 30.5 s, just above the threshold; the further second below brings it to 29.5
    // and the flash bit appears.
    Advance(9.5f, 0.05f);
    EXPECT_EQ(GmMissionStatusEntryRead(e).flags & kGmMsFlagFlash, 0u);
    Advance(1.0f, 0.05f);
    EXPECT_EQ(GmMissionStatusEntryRead(e).flags & kGmMsFlagFlash, uint32_t(kGmMsFlagFlash));
}

TEST_F(GmMissionStatusTest, EntriesOneAndTwoHideTheScoreBoxAndTheLeaderLineFollowsItsWord) {
    EXPECT_TRUE(ScoreBoxShown());
    FrameSend(panel, 70, 1, 0); // not the leader: the leader line
    const FrameId e = FrameGetChild(panel, 1);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(GmMissionStatusEntryRead(e).flags & kGmMsFlagLeader, uint32_t(kGmMsFlagLeader));
    EXPECT_FALSE(ScoreBoxShown());
    Mission(m_text.c_str(), 0, 0, 0);
    EXPECT_FALSE(ScoreBoxShown());
    // Word 0 removes entry 1, but the mission entry still stands, so the score box must stay
    // hidden until that one goes too.
    FrameSend(panel, 70, 0, 0);
    EXPECT_EQ(FrameGetChild(panel, 1), 0u);
    EXPECT_FALSE(ScoreBoxShown());
    // A null text removes the mission entry, as an empty one removes the party entry.
    Mission(nullptr, 0, 0, 0);
    EXPECT_TRUE(ScoreBoxShown());
}

TEST_F(GmMissionStatusTest, ChildZeroIsTheBoxListThatFollowsTheScoreMessages) {
    const FrameId boxes = FrameGetChild(panel, 0);
    ASSERT_NE(boxes, 0u);
    EXPECT_TRUE(FrameHasProc(boxes, &ScoreBoxListProc));
    SvcTestRegisterTablesAgain();
    // The mission service's score box message (slot, flags, limit, extra line and colour, label
    // and colour, icon cell, team) makes box 2 in the list; its removal takes it away.
    ASSERT_EQ(svctest::SvcMsg(424).U(2).U(0).U(0).Str(L"").U(0).Str(L"Relics").U(0xFFFFFFFFu).U(3).U(1).Deliver(), 1);
    Step(0.016f);
    // The child id is the slot number sent as the message's first value.
    const FrameId box = FrameGetChild(boxes, 2);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(FrameHasProc(box, &ScoreBoxProc));
    ASSERT_EQ(svctest::SvcMsg(425).U(2).Deliver(), 1);
    EXPECT_EQ(FrameGetChild(boxes, 2), 0u);
}

TEST_F(GmMissionStatusTest, AThirdEntryReplacesTheOldest) {
    Party(m_text.c_str(), 0, 0);
    Mission(m_text.c_str(), 0, 0, 0);
    const MsCliClockNotice clock{1, 0, m_text.c_str()};
    FrameBroadcast(kUiClockChanged, reinterpret_cast<intptr_t>(&clock), 0);
    // The party entry was made first, so the clock entry pushes it out and the mission entry
    // survives.
    EXPECT_EQ(FrameGetChild(panel, 1), 0u);
    EXPECT_NE(FrameGetChild(panel, 2), 0u);
    EXPECT_NE(FrameGetChild(panel, 3), 0u);
    EXPECT_EQ(GmMissionStatusEntryRead(FrameGetChild(panel, 3)).mode, 3u);
    // A text that is not coded shows no message text.
    Mission(L"plain", 0, 0, 0);
    EXPECT_EQ(FrameGetChild(FrameGetChild(panel, 2), 4), 0u);
}
