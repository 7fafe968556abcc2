// The page board and the letter on a Direct3D 9 window with art of our own (one colour per
// texture, built the way the uiart tool builds it): present pages show their picture at full
// strength, missing ones at half over the slot's background, the board's picture around the
// grid; the letter shows its parchment.
#include "Engine/Controls/CtlView.h"
#include "Ui/Book/BkBoard.h"
#include "Ui/Book/BkLetter.h"
#include "tests/Dx9/Dx9FrameCapture.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "tests/support/UiArtStore.h"
#include "tests/UiBook/BookSupport.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace booktest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uibook_book_window_pixel_test {

namespace {

constexpr uint32_t kWidth = 512, kHeight = 384;
constexpr uint32_t kBoardColour = 0xFF30A040;
constexpr uint32_t kSlotColour = 0xFF202020;
constexpr uint32_t kLetterColour = 0xFFE0D0A0;
// The seven colours lie far enough apart that a slot showing its neighbour's picture fails the
// comparison, so the board test checks the order of the pages as well as their presence.
constexpr uint32_t kPicture[7] = {0xFFE04030, 0xFF3050E0, 0xFFE0E040, 0xFF40E0E0,
                                  0xFFE040E0, 0xFFF08020, 0xFF80F080};

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }
// Compares blue, green and red and leaves the alpha byte out, since the loop stops at bit 24. The
// tolerance is inclusive and applies to each channel separately, which leaves room for rounding in
// filtering and blending.
bool Near(uint32_t a, uint32_t b, int tolerance = 16) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int(Channel(a, s)) - int(Channel(b, s))) > tolerance) return false;
    return true;
}
// The expected result of drawing at half strength: the integer mean of each channel.
// Half(0xFFE04030, 0xFF202020) gives 0xFF803028, which is what the first page would show if it
// were missing.
uint32_t Half(uint32_t over, uint32_t under) {
    uint32_t out = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) out |= ((Channel(over, s) + Channel(under, s)) / 2) << s;
    return out;
}

class BookPixelTest : public Dx9StackWindow<BookTest, kWidth, kHeight> {
protected:
    void SetUp() override {
        Dx9StackWindow::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the textures would be built with no device behind them.
        if (HasFatalFailure()) return;
        std::string art;
        char line[160];
        auto add = [&](uint32_t file, uint32_t w, uint32_t h, uint32_t colour) {
            std::snprintf(line, sizeof line, "texture %u %u %u ARGB8888\n  fill %08X\nend\n", file, w, h, colour);
            art += line;
        };
        add(332773, 256, 512, kBoardColour);
        add(332775, 64, 64, kSlotColour);
        add(329768, 512, 512, kLetterColour);
        // The file numbers come from book 4's own page table, so each colour stays tied to a page
        // even if the table's file numbers change.
        for (uint32_t i = 0; i < 7; ++i) add(ConstItemGetBook(4)->pagesBegin[i].pictureFile, 64, 64, kPicture[i]);
        std::map<uint32_t, UiArtColours> colours;
        UiArtStore(art, &colours, &m_textures);
    }
    void TearDown() override {
        // The book's frames go first, while their textures are still open, and the textures are
        // closed before the base class takes the device down.
        if (m_book && FrameIsValid(m_book)) FrameDestroy(m_book);
        m_book = 0;
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        Dx9StackWindow::TearDown();
    }
    std::vector<uint32_t> Shot() {
        PumpTexts();
        Step(0.016f);
        Step(0.016f);
        return Dx9FrameCapture(device, kWidth, kHeight);
    }
    // Turns a point in screen units into a pixel. Screen y grows upwards while the captured rows
    // run from the top, hence the subtraction. A point with y = 0 computes row 384, which the
    // clamp brings back to the last row, 383.
    static uint32_t At(const std::vector<uint32_t>& pixels, FramePoint p) {
        const FrameSize screen = FrameGetScreenSize();
        const uint32_t x = uint32_t(p.x / (screen.w / kWidth));
        const uint32_t y = uint32_t((screen.h - p.y) / (screen.h / kHeight));
        return pixels[std::min(y, kHeight - 1) * kWidth + std::min(x, kWidth - 1)];
    }
    static FramePoint Centre(FrameId f) {
        const struct FrameRect r = FrameGetFrameRect(f);
        return FramePoint{(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2};
    }
    std::vector<HGrTexture> m_textures;
};

TEST_F(BookPixelTest, TheBoardShowsPresentPagesFullAndMissingOnesHalf) {
    constexpr uint32_t kMask = 0b0100101; // pages 1, 3 and 6
    BookItem(1200, 4, kMask);
    ASSERT_NE(Open(1200), 0u);
    const FrameId board = Presentation();
    const std::vector<uint32_t> px = Shot();
    const FrameId list = FrameGetChild(FrameGetChild(board, kBkBoardChildGrid), 0);
    // Starts inside out, so the first slot's rectangle replaces all four bounds and later slots
    // can only widen them.
    struct FrameRect grid{1e9f, 1e9f, -1e9f, -1e9f};
    for (uint32_t page = 1; page <= 7; ++page) {
        const FrameId slot = FrameGetChild(list, page);
        ASSERT_NE(slot, 0u);
        const struct FrameRect r = FrameGetFrameRect(slot);
        grid = {std::min(grid.x1, r.x1), std::min(grid.y1, r.y1), std::max(grid.x2, r.x2), std::max(grid.y2, r.y2)};
        // Page numbers start at 1 and mask bits at 0: page 6 tests bit 5, which is set in
        // 0b0100101.
        const bool present = (kMask >> (page - 1)) & 1u;
        const uint32_t want = present ? kPicture[page - 1] : Half(kPicture[page - 1], kSlotColour);
        const uint32_t got = At(px, Centre(slot));
        EXPECT_TRUE(Near(got, want)) << page << " " << std::hex << got << " want " << want;
    }
    // The board's picture lies around the grid.
    const struct FrameRect b = FrameGetFrameRect(FrameGetChild(board, kBkBoardChildPicture));
    // Probes the strip between the grid and the picture's edge. The lower strip is used when it is
    // more than 8 units high, otherwise the upper one, so the point does not land on a slot when
    // the grid sits close to one edge.
    const FramePoint around{(b.x1 + b.x2) / 2, grid.y1 > b.y1 + 8 ? (grid.y1 + b.y1) / 2 : (grid.y2 + b.y2) / 2};
    EXPECT_TRUE(Near(At(px, around), kBoardColour)) << std::hex << At(px, around);
    Dispatch(kEvtShutdown, nullptr, 0);
}

TEST_F(BookPixelTest, TheLetterShowsItsParchment) {
    BookItem(1300, 13);
    ASSERT_NE(Open(1300), 0u);
    const FrameId page = FrameGetChild(Presentation(), kBkLetterChildPage);
    ASSERT_NE(page, 0u);
    const std::vector<uint32_t> px = Shot();
    const struct FrameRect r = FrameGetFrameRect(page);
    // Inside the sheet, clear of the text area's edges.
    const FramePoint p{r.x1 + 15, r.y1 + 40};
    EXPECT_TRUE(Near(At(px, p), kLetterColour)) << std::hex << At(px, p);
    Dispatch(kEvtShutdown, nullptr, 0);
}

} // namespace

} // namespace uibook_book_window_pixel_test
