// The compass's flag requests on a real game connection: the armed hero's flag and the party flag
// leave as the hero- and party-flag requests, and removing every flag sends +infinity for the
// placed ones only, with the bytes a loopback game server expects.
#include "tests/Svc/SvcKit.h"

#include "App/ClientEvents.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Ui/Compass/Compass.h"
#include "Ui/Compass/CompassCanvas.h"

#include <cmath>
#include <cstdio>
#include <string>

using namespace svctest;
using nettest::Unhex;

namespace {

const bool s_bound = (ClientEventsBind(), true);
constexpr uint32_t kHeroAgents[2] = {0x0201, 0x0202};

class CompassFlagPeerTest : public SvcPeerFixture {
protected:
    void SetUp() override {
        SvcPeerFixture::SetUp();
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        MsCliCtx()->instanceType = 1;
        for (uint32_t i = 0; i < 2; ++i) {
            CharCliHeroArgs a{};
            a.code = 116;
            a.fields[0] = 1 + i;
            a.name = L"Tamsin";
            HeroDataAdd(&a);
            HeroActivate(1 + i, kHeroAgents[i], 0, 1);
        }
    }
    void TearDown() override {
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        SvcPeerFixture::TearDown();
    }
};

} // namespace

TEST_F(CompassFlagPeerTest, FlagsLeaveAsHeroAndPartyFlagRequests) {
    // Hero 2 at (1.0, 2.0); the party flag at (-4.0, 0.5); then every placed flag removed: only
    // hero 2's flag is placed (the server has not answered the party flag yet).
    const std::string want = Unhex("1E 80  02 02 00 00  00 00 80 3F  00 00 00 40  00 00 00 00"
                                   "1F 80  00 00 80 C0  00 00 00 3F  00 00 00 00"
                                   "1E 80  02 02 00 00  00 00 80 7F  00 00 80 7F  00 00 00 00");
    SvcTestSetSendHook(nullptr);
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Expect, "", uint32_t(want.size())}})) << m_game.Error();
    EXPECT_TRUE(CompassFlagSend(2, 1.0f, 2.0f, 0));
    EXPECT_TRUE(CompassFlagSend(0, -4.0f, 0.5f, 0));
    EXPECT_FALSE(CompassFlagSend(3, 1.0f, 1.0f, 0)) << "no third hero";
    const SvcPathPos at{1.0f, 2.0f, 0, 0};
    CommandMoveToPoint(kHeroAgents[1], &at);
    EXPECT_TRUE(CompassFlagPlaced(2));
    EXPECT_FALSE(CompassFlagPlaced(1));
    CompassFlagRemoveAll();
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + 1)) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
}

TEST_F(CompassFlagPeerTest, DrawingsLeaveInRequestsOfAtMostSixteenPoints) {
    // 18 points of stroke 7: 16 in the first request, 2 in the second. The first point, world
    // (-100, 200), is grid (-1, 2), packed with y in the high half: 0x0002FFFF.
    CompassGridPoint points[18];
    points[0] = CompassToGrid(Vector2{-100.0f, 200.0f});
    for (int32_t i = 1; i < 18; ++i) points[i] = CompassGridPoint{i, -i};
    const auto packed = [](uint32_t w) {
        char b[16];
        std::snprintf(b, sizeof b, " %02X %02X %02X %02X", w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24);
        return std::string(b);
    };
    // The count travels as a u16 and only the counted points follow.
    std::string first = "31 80" + packed(7) + " 10 00" + packed(0x0002FFFFu);
    for (uint32_t i = 1; i < 16; ++i) first += packed((0x10000u - i) << 16 | i);
    const std::string second = "31 80" + packed(7) + " 02 00" + packed(0xFFF00010u) + packed(0xFFEF0011u);
    const std::string want = Unhex(first + second);
    SvcTestSetSendHook(nullptr);
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Expect, "", uint32_t(want.size())}})) << m_game.Error();
    EXPECT_EQ(CompassSendDrawing(7, points, 18), 2u);
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + 1)) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
}
