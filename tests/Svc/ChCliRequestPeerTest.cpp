// The character service's requests on a real game connection: unchecked requests leave with the
// bytes a game server expects (u16 code with the client's mark, then each field in its width).
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/SvcTest.h"

#include <functional>

using namespace svctest;
using nettest::Unhex;

namespace {


class ChCliRequestPeerTest : public SvcPeerFixture {
protected:
    SvcFakeNeighbours m_fake;
};

} // namespace

TEST_F(ChCliRequestPeerTest, RequestsLeaveWithTheBytesTheServerExpects) {
    struct Request {
        const char* what;
        const char* hex;
        std::function<int()> send;
    };
    const int32_t xy[4] = {-1, 2, 3, -4};
    // Codes are little-endian with 0x8000 set, so 49 (0x31) leaves as 31 80. In the drawing row
    // the count is of points, not integers, and each coordinate takes two bytes: -4 leaves as FC
    // FF.
    const Request kRequests[] = {
        {"40 signal 3 about agent 7", "28 80  03  07 00 00 00", [] { return CharCliSendAgentSignal(3, 7); }},
        {"42 agent 7, value 9", "2A 80  07 00 00 00  09 00 00 00", [] { return CharCliSkillMonitorCommand(7, 9); }},
        {"49 value 7, points (-1, 2) and (3, -4)", "31 80  07 00 00 00  02 00  FF FF 02 00  03 00 FC FF",
         [&xy] { return CharCliSendCompassDrawing(7, xy, 2); }},
        {"53 value 0x01020304", "35 80  04 03 02 01", [] { return CharCliSendGameViewValue53(0x01020304); }},
    };
    // With no hook set, requests take the real path to the connection instead of being captured in
    // memory.
    SvcTestSetSendHook(nullptr);
    std::vector<AuthPeerStep> steps;
    std::string want;
    for (const Request& r : kRequests) {
        // The expected bytes are joined in table order, and each row also becomes one peer step
        // that waits for exactly its length, so the sending loop below must keep the same order.
        want += Unhex(r.hex);
        steps.push_back({AuthPeerStep::Expect, "", uint32_t(Unhex(r.hex).size())});
    }
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    for (const Request& r : kRequests) EXPECT_EQ(r.send(), 1) << r.what;
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
}

TEST_F(ChCliRequestPeerTest, DeveloperWarpReachesTheServer) {
    m_fake.On<kSvcN_MapGetRect>([](float* r) {
        r[0] = -1000;
        r[1] = -1000;
        r[2] = 1000;
        r[3] = 1000;
    });
    SvcTestSetSendHook(nullptr);
    // 78: code, x and y (f32 each), plane.
    const std::string want = Unhex("4E 80  00 00 A0 C1  00 00 F0 41  02 00 00 00");
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Expect, "", uint32_t(want.size())}})) << m_game.Error();
    // The rectangle above excludes its maximum, so x = 1000 is refused. The peer waits for one
    // 14-byte request; if the refused one went out first, its x would stand where -20 (00 00 A0
    // C1) is expected.
    const SvcPathPos outside{1000, 0, 0, 0}, warp{-20, 30, 2, 0};
    CharCliDevWarp(&outside); // not sent
    CharCliDevWarp(&warp);
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + 1)) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
}
