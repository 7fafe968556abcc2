// The store's shared controls on a Direct3D 9 window: a row of store buttons in their states, a
// badge and a panel frame, drawn with store art of our own (every texture told apart by colour,
// built the way the uiart tool builds it). Pixel probes find each state's cell colour, the grey
// tint of the disabled button under the mouse, the badge and the panel's nine-part border.
#include "Ui/Store/StoreShared.h"

#include "Base/rtl/File.h"
#include "Engine/Frames/FrInputApi.h"
#include "tests/UiStore/window/StoreWindowSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uistore_store_window_test {

namespace {

// Cells of the button looks (normal, mouse over, selected, highlight), the panels, the badge.
constexpr uint32_t kCell0 = 0xFFC06030, kCell1 = 0xFF30C060, kCell2 = 0xFF3060C0, kCell3 = 0xFFE0E020;
constexpr uint32_t kPanelBorder = 0xFFF01890, kPanelFill = 0xFF204020;
constexpr uint32_t kBadge = 0xFF9040D0;

std::string StoreArt() {
    std::string art;
    for (uint32_t id : {200541u, 200542u, 200543u, 200544u, 200547u})
        art += "texture " + std::to_string(id) + " 128 128 ARGB8888\n  cells 64 64 FFC06030 FF30C060 FF3060C0 FFE0E020\nend\n";
    art += "texture 200552 128 128 ARGB8888\n  fill FF204020\n  border 24 FFF01890\nend\n";
    art += "texture 200554 128 128 ARGB8888\n  fill FF204020\n  border 24 FF1890F0\nend\n";
    art += "texture 296963 32 32 ARGB8888\n  fill FF808080\n  border 2 FFFFFFFF\nend\n";
    art += "texture 366331 128 128 ARGB8888\n  fill FF9040D0\nend\n";
    return art;
}

bool Near(uint32_t a, uint32_t b, int tolerance = 12) { return StoreWindowNear(a, b, tolerance); }
uint32_t Channel(uint32_t c, int shift) { return StoreWindowChannel(c, shift); }

class StoreWindowTest : public StoreWindowBase {
protected:
    std::string StringSource() const override { return "language 0\n90001 Buy\n80522 New\n"; }
    std::string Art() const override { return StoreArt(); }
    // The centre of a button's square (the picture's side is the button's height).
    static FramePoint SquareCentre(FrameId button, bool right) {
        const FrameRect r = FrameGetFrameRect(button);
        const float side = r.y2 - r.y1;
        return right ? FramePoint{r.x2 - side / 2, (r.y1 + r.y2) / 2} : FramePoint{r.x1 + side / 2, (r.y1 + r.y2) / 2};
    }
    FrameId Button(uint32_t style, FrameRect r, uint32_t id) {
        return CreateAt(&StoreButtonProc, r, style, id, reinterpret_cast<intptr_t>(TextEncode(90001)));
    }
};

intptr_t PlainProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) { return FrameDefaultProc(msg, wp, lp); }

TEST_F(StoreWindowTest, ButtonStatesBadgeAndPanel) {
    // Normal, selected tab, under the mouse, disabled under the mouse (look 1: square at the right).
    const FrameId normal = Button(0x1000, FrameRect{40, 450, 240, 514}, 1);
    const FrameId selected = Button(0x10000, FrameRect{40, 350, 240, 414}, 2);
    const FrameId hover = Button(0x1000, FrameRect{300, 450, 500, 514}, 3);
    const FrameId disabled = Button(0x2000, FrameRect{300, 350, 500, 414}, 4);
    FrameSend(selected, kStoreButtonSelect, 1, 0);
    const FrameId badge = CreateAt(&StoreBadgeProc, FrameRect{600, 350, 728, 478}, 0, 5, 1);
    // The screen of this window is smaller than 1024 x 768 units: everything stands inside it.
    ASSERT_GE(FrameGetScreenSize().h, 540.0f);
    const FrameId panel = CreateAt(&PlainProc, FrameRect{200, 60, 500, 260}, 0, 6);
    FramePushProc(panel, &StorePanelFrameProc, 0);
    PumpTexts();

    // The disabled button with the mouse on it (disabled while the mouse is over it): cell 0,
    // tinted grey.
    HoverOn(disabled);
    Step(0.016f);
    ASSERT_TRUE(FrameIsMouseOver(disabled));
    FrameEnable(disabled, 0);
    Step(0.016f);
    std::vector<uint32_t> px = Shot();
    const uint32_t grey = At(px, SquareCentre(disabled, true));
    EXPECT_TRUE(Near(At(px, SquareCentre(normal, false)), kCell0)) << std::hex << At(px, SquareCentre(normal, false));
    EXPECT_TRUE(Near(At(px, SquareCentre(selected, false)), kCell2)) << std::hex << At(px, SquareCentre(selected, false));
    EXPECT_FALSE(Near(grey, kCell1, 40)) << std::hex << grey;
    // Darker than cell 0 in every channel, in the same proportions.
    for (int s : {0, 8, 16}) EXPECT_LT(Channel(grey, s), Channel(kCell0, s)) << std::hex << grey;
    EXPECT_GT(Channel(grey, 16), Channel(grey, 8));
    EXPECT_GT(Channel(grey, 8), Channel(grey, 0));
    const FrameRect b = FrameGetFrameRect(badge);
    const FramePoint corner{b.x1 + 2, b.y1 + 2};
    EXPECT_TRUE(Near(At(px, corner), kBadge)) << std::hex << At(px, corner);

    // The panel's nine-part frame starts 13 units left of its client area (drawn within the
    // frame, whose margins are 5): its border (24 texels of the third that a side shows) stands
    // at the client area's left edge, its fill in the middle.
    const FrameRect f = FrameGetFrameRect(panel);
    const FramePoint edge{f.x1 + 5 + 4, (f.y1 + f.y2) / 2}, middle{(f.x1 + f.x2) / 2, (f.y1 + f.y2) / 2};
    EXPECT_TRUE(Near(At(px, edge), kPanelBorder)) << std::hex << At(px, edge);
    EXPECT_TRUE(Near(At(px, middle), kPanelFill)) << std::hex << At(px, middle);

    // The enabled button under the mouse shows cell 1.
    HoverOn(hover);
    Step(0.016f);
    px = Shot();
    EXPECT_TRUE(Near(At(px, SquareCentre(hover, false)), kCell1)) << std::hex << At(px, SquareCentre(hover, false));
    (void)kCell3;
    Dispatch(kEvtShutdown, nullptr, 0);
}

} // namespace

} // namespace uistore_store_window_test
