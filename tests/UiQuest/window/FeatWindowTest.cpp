// The feat board on a Direct3D 9 window with medal art of our own (one colour per cell, built
// the way the uiart tool builds it): the first three rows show medal cells 0, 1 and 2, the
// fourth none.
#include "Base/rtl/File.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Quest/FeatBoard.h"
#include "tests/Dx9/Dx9FrameCapture.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "tests/UiQuest/QuestFeed.h"
#include "tests/support/UiArtStore.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiquest_feat_window_test {

namespace {

constexpr uint32_t kWidth = 512, kHeight = 384;
// One opaque colour per medal cell, in cell order. The fourth belongs to a cell that no row should
// show, so finding it on screen means a wrong cell was drawn.
constexpr uint32_t kMedal[4] = {0xFFE0C020, 0xFFB0B0C0, 0xFFC07030, 0xFF20A0F0};

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }
// Compares the three low bytes one by one and ignores the top byte (alpha), so a captured pixel
// matches whatever alpha it carries.
bool Near(uint32_t a, uint32_t b, int tolerance = 12) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int(Channel(a, s)) - int(Channel(b, s))) > tolerance) return false;
    return true;
}

class FeatWindowTest : public Dx9StackWindow<UiHarness, kWidth, kHeight> {
protected:
    std::string StringSource() const override {
        return "language 0\n4 %num1%\n27505 No. %num1%\n31715 Week\n31843 Month\n58890 Ever\n"
               "32232 This week\n32233 This month\n58891 All time\n5001 Ana\n";
    }
    void SetUp() override {
        Dx9StackWindow::SetUp();
        // A fatal assertion in the base only returns from the base's own SetUp, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        const wchar_t medals[] = {wchar_t(0xF588), wchar_t(0x0102), 0};
        // Eight hex digits and the terminator make 9 characters.
        char hex[4][9];
        for (int i = 0; i < 4; ++i) std::snprintf(hex[i], sizeof hex[i], "%08X", kMedal[i]);
        // A 128 by 32 texture cut into 32 by 32 cells gives exactly four cells, one for each
        // colour.
        const std::string art = "texture " + std::to_string(FileIdFromName(medals)) + " 128 32 ARGB8888\n  cells 32 32 " +
                                hex[0] + " " + hex[1] + " " + hex[2] + " " + hex[3] + "\nend\n";
        std::map<uint32_t, UiArtColours> colours;
        UiArtStore(art, &colours, &m_textures);
        questfeed::Prepare();
        // Drops lists left in the mission context, so the board starts without entries from an
        // earlier test.
        MsCliCtx()->feats.lists.clear();
        questfeed::CaptureSends(true);
    }
    void TearDown() override {
        questfeed::CaptureSends(false);
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        Dx9StackWindow::TearDown();
    }
    std::vector<uint32_t> Shot() { return Dx9FrameCapture(device, kWidth, kHeight); }
    // Scales a frame point to a pixel and flips y, because frame y grows upward while pixel rows
    // run down from the top. A y of screen.h gives row 0; a y of 0 gives 384, which the clamp
    // turns into 383, the last row.
    static uint32_t At(const std::vector<uint32_t>& pixels, FramePoint p) {
        const FrameSize screen = FrameGetScreenSize();
        const uint32_t x = uint32_t(p.x / (screen.w / kWidth));
        const uint32_t y = uint32_t((screen.h - p.y) / (screen.h / kHeight));
        return pixels[std::min(y, kHeight - 1) * kWidth + std::min(x, kWidth - 1)];
    }
    std::vector<HGrTexture> m_textures;
};

TEST_F(FeatWindowTest, TheFirstThreeRowsShowTheirMedals) {
    const FrameId board = CreateAt(&FeatBoardProc, FrameRect{20, 20, 480, 360}, 0x20, 30, 0, L"FeatBoard");
    const uint32_t note[2] = {0, 3};
    FrameSend(board, kUiCharFeat2, reinterpret_cast<intptr_t>(note), 0);
    // Four entries at positions 0 to 3 with falling values 90, 89, 88 and 87. Their leading 3
    // matches the one in the note above and in the completion below.
    for (uint32_t i = 0; i < 4; ++i) questfeed::FeatEntry(3, 0, 0, i, 90 - i, TextEncode(5001), {});
    questfeed::FeatComplete(3, 0);
    PumpTexts();
    Step(0.016f);
    // The pages frame writes its current view through the pointer; the row list is child 1 of that
    // view's content.
    uint32_t view = 0;
    FrameSend(FrameGetChild(board, kFeatBoardChildPages), 74, 0, reinterpret_cast<intptr_t>(&view));
    const FrameId rows = FrameGetChild(CtlViewGetContent(view), 1);
    const std::vector<uint32_t> px = Shot();
    for (uint32_t p = 0; p < 3; ++p) {
        uint32_t row = 0;
        FrameSend(rows, 75, p, reinterpret_cast<intptr_t>(&row));
        ASSERT_NE(row, 0u) << p;
        const FrameRect m = FrameGetFrameRect(FrameGetChild(row, kFeatEntryChildMedal));
        // The middle of the medal is sampled to stay clear of blended edges.
        const FramePoint centre{(m.x1 + m.x2) / 2, (m.y1 + m.y2) / 2};
        EXPECT_TRUE(Near(At(px, centre), kMedal[p])) << p << " " << std::hex << At(px, centre);
    }
    uint32_t fourth = 0;
    FrameSend(rows, 75, 3, reinterpret_cast<intptr_t>(&fourth));
    ASSERT_NE(fourth, 0u);
    EXPECT_EQ(FrameGetChild(fourth, kFeatEntryChildMedal), 0u);
    const FrameRect r = FrameGetFrameRect(fourth);
    // Takes 22 samples, at offsets 0 to 42, along the row's middle. The tolerance of 20 is wider
    // than the default 12, which makes this negative check stricter.
    for (float x = r.x1; x < r.x1 + 44; x += 2)
        EXPECT_FALSE(Near(At(px, FramePoint{x, (r.y1 + r.y2) / 2}), kMedal[3], 20)) << x;
    FrameDestroy(board);
    Dispatch(kEvtShutdown, nullptr, 0);
}

} // namespace

} // namespace uiquest_feat_window_test
