// The vendor's hero unlock page on a Direct3D 9 window, bound as the program binds it, against a
// loopback game server: the server sends the merchant's heroes (message 120), the player selects
// one and sees it large in the detail with room for its doll on screen, unlocks it (request 65 read at the server)
// and the server's completion (message 205) marks it unlocked. Every wait is bounded.
// The controls' headers come before the window fixture's, which brings in the system's.
#include "Client/Svc/Char/ChCliBase.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Vendor/VnFrame.h"
#include "Ui/Vendor/VnUnlockHero.h"

#include "tests/support/UiGameWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kMira = 5, kTor = 7, kCounter = 11;
constexpr struct FrameRect kVendorRect{100, 100, 700, 650};

class VnUnlockHeroWindowTest : public UiGameWindowFixture {
protected:
    void TearDown() override {
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        if (CharCliContext* c = CharCliCtx()) {
            c->controlledBase = nullptr;
            c->points[kCounter].shown = 0;
        }
        UiGameWindowFixture::TearDown();
    }
    // A living controlled character (the character service sends requests only for one) and
    // the account's unlock points.
    static void Player(int32_t points) {
        static CharCliAgentBase base{};
        base.agent = 40;
        CharCliContext* c = CharCliCtx();
        ASSERT_NE(c, nullptr);
        c->controlledBase = &base;
        c->points[kCounter].shown = points;
    }
    FrameId PageChild(uint32_t id) const { return FrameGetChild(m_page, id); }
    FrameId List() const {
        return CtlViewGetContent(FrameGetChild(PageChild(kVnHeroChildList), kVnHeroListChildView));
    }
    FrameId Detail() const { return FrameGetChild(PageChild(kVnHeroChildList), kVnHeroListChildDetail); }

    FrameId m_vendor = 0, m_page = 0;
};

TEST_F(VnUnlockHeroWindowTest, ASelectedHeroIsShownLargeAndUnlockedThroughTheServer) {
    BindClientUi();
    const uint32_t cost = VnHeroCost(kMira);
    Player(int32_t(cost));
    m_vendor = CreateAt(&VnFrameProc, kVendorRect, 0, 72, 0, L"Vendor");
    const VnPageRecord record{kVnPageUnlockHero, 5, 0, 1};
    m_page = VnFrameAddPage(m_vendor, &record);
    ASSERT_NE(m_page, 0u) << "the hero page is bound as the program binds it";

    const std::string unlock = Sent(65).U32(kMira | kVnHeroUnlockValue).Bytes();
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Send, GamePeerMessage(120).U8(14).U8(2).U16(kMira).U8(3).U32(11).U32(12).U8(0)
                                 .U16(kTor).U8(5).U32(13).U32(14).U8(1).Bytes()},
        {AuthPeerStep::Expect, "", uint32_t(unlock.size())},
        {AuthPeerStep::Send, GamePeerMessage(205).U8(14).Bytes()},
    };
    ASSERT_TRUE(ConnectGame(steps)) << gamePeer.Error();
    ASSERT_TRUE(Pump([this] { return FrameGetChild(List(), kMira) != 0 && FrameGetChild(List(), kTor) != 0; }))
        << gamePeer.Error();
    EXPECT_TRUE(VnUnlockHeroIsUnlocked(m_page, kTor)) << "the server's record says so";

    // The first hero listed is selected at first; nothing selected hides the detail and the
    // cost line, and a selection shows them again.
    Shot();
    EXPECT_TRUE(FrameIsShown(Detail()));
    FrameSend(List(), 86, 0, 0);
    Shot();
    EXPECT_FALSE(FrameIsShown(Detail()));
    EXPECT_FALSE(FrameIsShown(PageChild(kVnHeroChildCost)));
    FrameSend(List(), 88, intptr_t(kMira), 0);
    Shot();
    ASSERT_TRUE(FrameIsShown(Detail()));
    EXPECT_TRUE(FrameIsShown(PageChild(kVnHeroChildCost)));
    const FrameId doll = FrameGetChild(Detail(), kVnHeroDetailChildDoll);
    ASSERT_NE(doll, 0u);
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Pixels(doll, &x1, &y1, &x2, &y2);
    EXPECT_GT(x2, x1 + 20) << "the doll has room on screen";
    EXPECT_GT(y2, y1 + 40);
    ASSERT_TRUE(FrameIsEnabled(PageChild(kVnHeroChildUnlock)));

    FrameNotify(PageChild(kVnHeroChildUnlock), 6, 0, 0);
    ASSERT_TRUE(Pump([this] { return VnUnlockHeroIsUnlocked(m_page, kMira); })) << gamePeer.Error();
    EXPECT_EQ(nettest::Hex(gamePeer.Received()), nettest::Hex(unlock));
    EXPECT_FALSE(FrameIsEnabled(PageChild(kVnHeroChildUnlock)));

    // Selecting nothing hides the detail again.
    FrameSend(List(), 86, 0, 0);
    Shot();
    EXPECT_FALSE(FrameIsShown(Detail()));
    EXPECT_FALSE(FrameIsShown(PageChild(kVnHeroChildCost)));
}

} // namespace
