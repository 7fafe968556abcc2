// The vendor's hero unlock page on a Direct3D 9 window, bound as the program binds it, against a
// loopback game server: the server sends the merchant's heroes (message 120), the player selects
// one and sees it large in the detail with room for its doll on screen, unlocks it (request 65 read at the server)
// and the server's completion (message 205) marks it unlocked. Every wait is bounded.
// The controls' headers come before the window fixture's, which brings in the system's.
#include "Client/Svc/Char/ChCliBase.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Vendor/VnFrame.h"
#include "Ui/Vendor/VnUnlockHero.h"

#include "Ui/Social/GmSocialTest.h"
#include "Ui/Vendor/VnTest.h"
#include "tests/support/UiGameWindow.h"
#include "tests/UiSocial/window/BlockFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_unlock_hero_window_test {

namespace {

constexpr uint32_t kMira = 5, kTor = 7, kCounter = 11;
constexpr struct FrameRect kVendorRect{100, 100, 700, 650};
constexpr Color32 kClear = 0xFF102030u;
// The entries' cost colours: points short, points enough, unlocked.
constexpr uint32_t kShort = 0xFC423B, kPlain = 0xF0F0F0, kGrey = 0xA0A0A0;
// A hero's look as two part lists of the fixture's composite data: the skeleton (1) and three
// body parts of the player's solid colour (4, 5, 6).
constexpr uint32_t kLook1 = 1u | 4u << 16, kLook2 = 5u | 6u << 16;

bool Near(uint32_t pixel, uint32_t rgb) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 12) return false;
    return true;
}

class VnUnlockHeroWindowTest : public UiGameWindowFixture {
protected:
    std::string StringSource() const override {
        return UiGameWindowFixture::StringSource() +
               "4 %num1%\n967 Done\n1070 Points %num1%\n1076 Unlocked\n35046 Unlock\n54516 Costs %num1%\n"
               "54517 Heroes\n54559 Owned %str1%\n56262 %str1% %str2%\n2043 Warden\n36206 Heroes\n57232 A quiet archer\n68724 Mira\n";
    }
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

    UiGamePicture Cleared() {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        return Shot();
    }
    template <class F>
    uint32_t CountIn(const UiGamePicture& p, FrameId f, F test) {
        uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        Pixels(f, &x1, &y1, &x2, &y2);
        return p.Count(x1, y1, x2, y2, test);
    }
    uint32_t ColourIn(const UiGamePicture& p, FrameId f, uint32_t rgb) {
        return CountIn(p, f, [rgb](uint32_t c) { return Near(c, rgb); });
    }
    // Frames until the texts are decoded and the doll's composite has its textures.
    void Settle() {
        for (int i = 0; i < 10; ++i) {
            CompositeUpdate();
            Step(0.05f);
            PumpTexts();
            Cleared();
        }
    }
    // The account's unlock points change as the character service announces it.
    void EarnPoints(int32_t points) {
        CharCliCtx()->points[kCounter].shown = points;
        Broadcast(0x10000066, reinterpret_cast<const void*>(intptr_t(kCounter)));
    }
    FrameId EntryCost(uint32_t hero) const { return FrameGetChild(FrameGetChild(List(), hero), kVnHeroEntryChildCost); }

    HvTempDir m_dir;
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

// The page as drawn: a hero one point short of its cost shows its cost in the warning colour
// and cannot be unlocked; the point that covers it turns the cost white; once unlocked (the
// server's completion) the entry and the cost line turn grey. The detail's doll shows the
// hero's figure built from the two part lists of its record.
TEST_F(VnUnlockHeroWindowTest, CostColoursFollowThePointsAndTheDetailDrawsTheHeroesFigure) {
    UseBlockFont(m_dir);
    if (HasFatalFailure()) return;
    BindClientUi();
    const uint32_t cost = VnHeroCost(kMira);
    ASSERT_GT(cost, 0u);
    Player(int32_t(cost) - 1);
    m_vendor = CreateAt(&VnFrameProc, kVendorRect, 0, 72, 0, L"Vendor");
    const VnPageRecord record{kVnPageUnlockHero, 5, 0, 1};
    m_page = VnFrameAddPage(m_vendor, &record);
    ASSERT_NE(m_page, 0u);

    const std::string unlock = Sent(65).U32(kMira | kVnHeroUnlockValue).Bytes();
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Send, GamePeerMessage(120).U8(14).U8(1).U16(kMira).U8(3).U32(kLook1).U32(kLook2).U8(0).Bytes()},
        {AuthPeerStep::Expect, "", uint32_t(unlock.size())},
        {AuthPeerStep::Send, GamePeerMessage(205).U8(14).Bytes()},
    };
    ASSERT_TRUE(ConnectGame(steps)) << gamePeer.Error();
    ASSERT_TRUE(Pump([this] { return FrameGetChild(List(), kMira) != 0; })) << gamePeer.Error();
    FrameSend(List(), 88, intptr_t(kMira), 0);
    Settle();
    ASSERT_TRUE(FrameIsShown(Detail()));

    UiGamePicture p = Cleared();
    EXPECT_GE(ColourIn(p, EntryCost(kMira), kShort), 5u) << "one point short: the warning colour";
    EXPECT_EQ(ColourIn(p, EntryCost(kMira), kPlain), 0u);
    EXPECT_GE(ColourIn(p, PageChild(kVnHeroChildCost), kShort), 5u) << "the cost line too";
    EXPECT_FALSE(FrameIsEnabled(PageChild(kVnHeroChildUnlock)));
    const FrameId doll = FrameGetChild(Detail(), kVnHeroDetailChildDoll);
    GmDollCamera camera{};
    ASSERT_EQ(GmDollGetCamera(doll, &camera), 1u);
    EXPECT_NE(camera.model, HModel::None) << "the hero's figure from its part lists";

    EarnPoints(int32_t(cost));
    Settle();
    p = Cleared();
    EXPECT_GE(ColourIn(p, EntryCost(kMira), kPlain), 5u) << "the last point turns the cost white";
    EXPECT_EQ(ColourIn(p, EntryCost(kMira), kShort), 0u);
    EXPECT_GE(ColourIn(p, PageChild(kVnHeroChildCost), kPlain), 5u);
    ASSERT_TRUE(FrameIsEnabled(PageChild(kVnHeroChildUnlock)));

    FrameNotify(PageChild(kVnHeroChildUnlock), 6, 0, 0);
    ASSERT_TRUE(Pump([this] { return VnUnlockHeroIsUnlocked(m_page, kMira); })) << gamePeer.Error();
    Settle();
    p = Cleared();
    EXPECT_GE(ColourIn(p, EntryCost(kMira), kGrey), 5u) << "unlocked: grey";
    EXPECT_EQ(ColourIn(p, EntryCost(kMira), kPlain), 0u);
    EXPECT_GE(ColourIn(p, PageChild(kVnHeroChildCost), kGrey), 5u) << "the unlocked cost line";
    EXPECT_EQ(ColourIn(p, PageChild(kVnHeroChildCost), kPlain), 0u);
}

} // namespace

} // namespace uivendor_vn_unlock_hero_window_test
