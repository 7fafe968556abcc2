// Character creation's requests on a real game connection: the creation context, bound to the
// services the way the program binds the interface at start-up, sends the profession (message
// 102) and the dye options of the equipment slots (message 138) to a loopback game server; a
// burst of profession choices within 50 ms leaves as one request with the last choice, 50 ms
// after it on the test's clock. Without a game connection nothing is sent and nothing stays
// outstanding.
#include "tests/Svc/SvcKit.h"
#include "tests/UiAccount/UiAccountSupport.h"
#include "tests/support/ClientUiBinding.h"

#include "Base/rtl/Time.h"
#include "App/ClientUi.h"
#include "Ui/Char/CrContext.h"
#include "Ui/UiNeighbours.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace svctest;

namespace {

class CrCreatePeerTest : public SvcPeerFixture {
protected:
    void SetUp() override {
        SvcPeerFixture::SetUp();
        m_binding.emplace();
    }
    void TearDown() override {
        m_binding.reset();
        SvcPeerFixture::TearDown();
    }
    PrefsOnTempFile m_prefs;
    std::optional<ClientUiBinding> m_binding;
};

// The bytes of message 102 and of the dye options that follow it (equipment slots of doll slots
// 0 to 6) as the server reads them.
std::string ProfessionBytes(const CCreateContext& c, uint32_t chapter, uint32_t profession) {
    std::string out = {char(0x66), char(0x80), char(chapter), char(profession)};
    for (uint32_t doll = 0; doll < 7; ++doll)
        out += std::string{char(0x8A), char(0x80), char(CrDollEquipSlot(doll)), char(c.GetSlotColour(doll))};
    return out;
}

TEST_F(CrCreatePeerTest, ABurstOfProfessionChoicesReachesTheServerAsOneRequest) {
    std::vector<AuthPeerStep> steps;
    for (int request = 0; request < 2; ++request)
        for (int message = 0; message < 8; ++message) steps.push_back({AuthPeerStep::Expect, "", 4});
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();

    CCreateContext c;
    c.Init(0);
    c.SetChapter(1);
    EXPECT_EQ(c.IsUpdating(), 1u);
    for (uint32_t profession : {2u, 3u, 4u}) {
        TimeAdvance(10);
        c.SetProfessionRequest(profession);
    }
    // The server's update ends (an item notice); the burst waits for 50 ms after the last choice.
    c.OnItemAdded(0);
    TimeAdvance(40);
    c.Update();
    EXPECT_EQ(c.DeferredProfession(), 4u);
    TimeAdvance(10);
    c.Update();
    EXPECT_EQ(c.DeferredProfession(), uint32_t(kCrNoProfession));
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(ProfessionBytes(c, 1, 1) + ProfessionBytes(c, 1, 4)));
}

TEST_F(CrCreatePeerTest, WithoutAGameConnectionNothingIsSentOrOutstanding) {
    CCreateContext c;
    c.Init(0);
    c.SetChapter(1);
    EXPECT_EQ(c.IsUpdating(), 0u);
    EXPECT_EQ(c.DeferredProfession(), uint32_t(kCrNoProfession));
    TimeAdvance(600);
    c.SetSlotColour(1, 13);
    EXPECT_EQ(c.OutstandingSlots(), 0u);
    EXPECT_EQ(c.DeferredSlots(), 0u);
    const uint32_t words[2] = {0, 0};
    EXPECT_EQ(UiNb().MissionCliSendCreationName(L"Alda", words), 0u);
}

} // namespace
