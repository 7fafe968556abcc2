// The agent commander on a Direct3D 9 window against a loopback game server: the server sends a
// hero (its roster record, its agent, then its current target); the window's doll takes the
// hero's figure, the behaviour buttons draw their art and the target button its cell (disabled
// outside a fighting area, "attacking" once the hero has a target), and a press of the target
// button cancels the attack with request 24 read at the server. Every wait is bounded.
// The controls' headers come before the window fixture's, which brings in the system's.
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Ui/Social/GmAgentCommander.h"
#include "Ui/Social/GmAgentDoll.h"
#include "Ui/Social/GmDoll.h"

#include "Ui/Social/GmSocialTest.h"
#include "tests/support/UiGameWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_agent_commander_window_test {

namespace {

constexpr uint32_t kHero = 1, kHeroAgent = 0x0201, kFoe = 0x0305;
constexpr Color32 kClear = 0xFF102030u;
constexpr struct FrameRect kWindowRect{200, 200, 600, 300};
// The target button's four cells, left to right: attack, attacking, disabled, bundle.
constexpr uint32_t kCells[4] = {0x20C040, 0x2040E0, 0x808080, 0xE0E020};
constexpr uint32_t kBehaviourColour = 0xC020C0;
// The hero's two part lists of the fixture's composite data: the skeleton (1) and three body
// parts of the player's solid colour (4, 5, 6).
constexpr uint32_t kLook1 = 1u | 4u << 16, kLook2 = 5u | 6u << 16;

bool Near(uint32_t pixel, uint32_t rgb) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 12) return false;
    return true;
}

class GmAgentCommanderWindowTest : public UiGameWindowFixture {
protected:
    void TearDown() override {
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        if (MissionCliContext* m = MsCliCtx()) m->instanceType = 0;
        UiGameWindowFixture::TearDown();
    }
    // A picture of cells side by side, each of its own colour.
    void StoreCells(FileId id, ImgSize size, const uint32_t* colours, uint32_t count) {
        ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, size, 1, nullptr);
        auto* p = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
        const uint32_t cell = size.width / count;
        for (uint32_t y = 0; y < size.height; ++y)
            for (uint32_t x = 0; x < size.width; ++x) p[y * size.width + x] = 0xFF000000u | colours[x / cell];
        ImgBytes bytes;
        EXPECT_EQ(GrImageSaveMemory(&bytes, L"tga", image, nullptr, ImgFormat::Argb8888, size, 1), 1u);
        GrImageFree(image);
        StoreFile(id, 0, std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count()));
    }
    UiGamePicture Cleared() {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        return Shot();
    }
    uint32_t ColourIn(const UiGamePicture& p, FrameId f, uint32_t rgb) {
        uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        Pixels(f, &x1, &y1, &x2, &y2);
        return p.Count(x1, y1, x2, y2, [rgb](uint32_t c) { return Near(c, rgb); });
    }
    uint32_t PixelArea(FrameId f) {
        uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        Pixels(f, &x1, &y1, &x2, &y2);
        return (x2 - x1) * (y2 - y1);
    }
    // Frames until the doll's composite has its textures and its rebuild has run.
    void Settle() {
        for (int i = 0; i < 20; ++i) {
            CompositeUpdate();
            Step(0.016f);
            Cleared();
        }
    }
    FrameId Target() const { return FrameGetChild(m_window, kGmAgentCommanderChildTarget); }
    FrameId m_window = 0;
};

TEST_F(GmAgentCommanderWindowTest, TheHeroesDollButtonsAndTargetCellAreDrawnAndAPressCancelsTheAttack) {
    StoreCells(265564, {128, 32}, kCells, 4);
    const uint32_t behaviour[1] = {kBehaviourColour};
    StoreCells(265563, {128, 64}, behaviour, 1);
    const uint32_t none[1] = {0};
    StoreCells(152636, {32, 32}, none, 1);
    MsCliCtx()->instanceType = 0;

    // The hero's roster record (its part lists as its second and third values), its agent in
    // behaviour 1, then its current target; the cancel the press sends.
    GamePeerMessage roster(116);
    roster.U16(kHero).U8(5).U8(3).U8(0).U32(kLook1).U32(kLook2).U8(0).U8(0).U32(0);
    for (uint32_t i = 0; i < 10; ++i) roster.U32(0);
    roster.Text(u"Brannoc");
    const std::string cancel = Sent(24).U32(kHeroAgent).U32(0).Bytes();
    const std::vector<AuthPeerStep> steps = {
        {AuthPeerStep::Send, roster.Bytes()},
        {AuthPeerStep::Send, GamePeerMessage(114).U16(kHero).U32(kHeroAgent).U32(0).U32(1).Bytes()},
        {AuthPeerStep::Send, GamePeerMessage(99).U32(kHeroAgent).U32(kFoe).Bytes()},
        {AuthPeerStep::Expect, "", uint32_t(cancel.size())},
    };
    ASSERT_TRUE(ConnectGame(steps)) << gamePeer.Error();
    ASSERT_TRUE(Pump([] {
        const CharCliHeroAgent* h = CharCliHeroFindByAgent(kHeroAgent);
        return h && h->target == kFoe;
    })) << gamePeer.Error();

    m_window = CreateAt(&GmAgentCommanderProc, kWindowRect, 0x20, 18, 0, L"Commander");
    FrameSend(m_window, kGmAgentCommanderMsgAgent, intptr_t(kHeroAgent), 0);
    Settle();

    // The doll holds the hero's figure made from its record's part lists; the three behaviour
    // buttons draw their art (a 32-unit cell centred in each).
    UiGamePicture p = Cleared();
    const FrameId doll = FrameGetChild(m_window, kGmAgentCommanderChildDoll);
    EXPECT_TRUE(FrameIsShown(doll));
    GmDollCamera camera{};
    ASSERT_EQ(GmDollGetCamera(FrameGetChild(doll, kGmAgentDollChildDoll), &camera), 1u);
    EXPECT_NE(camera.model, HModel::None);
    const uint32_t cellArea = PixelArea(Target());
    ASSERT_GT(cellArea, 50u);
    for (uint32_t b = 0; b < 3; ++b)
        EXPECT_GT(ColourIn(p, FrameGetChild(m_window, b), kBehaviourColour), cellArea / 2) << b;

    // Outside a fighting area the target button is disabled: cell 2 fills it.
    EXPECT_FALSE(FrameIsEnabled(Target()));
    EXPECT_GT(ColourIn(p, Target(), kCells[2]), cellArea * 3 / 4);
    EXPECT_EQ(ColourIn(p, Target(), kCells[1]), 0u);

    // In a fighting area the hero that has a target shows the "attacking" cell.
    MsCliCtx()->instanceType = 1;
    FrameBroadcast(0x10000020, 0, 0);
    Settle();
    p = Cleared();
    EXPECT_TRUE(FrameIsEnabled(Target()));
    EXPECT_GT(ColourIn(p, Target(), kCells[1]), cellArea * 3 / 4);
    EXPECT_EQ(ColourIn(p, Target(), kCells[2]), 0u);

    // A press while the hero attacks cancels the attack: request 24 with target 0.
    ClickOn(Target());
    ASSERT_TRUE(Pump([this] { return gamePeer.Finished(); })) << gamePeer.Error();
    EXPECT_EQ(nettest::Hex(gamePeer.Received()), nettest::Hex(cancel));
}

} // namespace

} // namespace uisocial_gm_agent_commander_window_test
