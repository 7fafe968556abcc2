// The tome on a Direct3D 9 window with art of our own (one colour per texture): at rest on a
// present page, the left page's picture over its parchment and the right page's parchment; in
// the middle of a turn, the revealed spread's pages beyond the leaf's edge under the darker band
// of the fold shading, and the open spread whole behind the leaf.
#include "Ui/Book/BkArt.h"
#include "Ui/Book/BkBook.h"
#include "Ui/Book/BkPages.h"
#include "Ui/Book/BkSpread.h"
#include "Ui/Book/BkTest.h"
#include "tests/Dx9/Dx9FrameCapture.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "tests/support/UiArtStore.h"
#include "tests/UiBook/BookSupport.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace booktest;

namespace {

constexpr uint32_t kWidth = 512, kHeight = 384;
constexpr uint32_t kLeftPictureBack = 0xFFC0A070; // left page with a picture
constexpr uint32_t kLeftPlainBack = 0xFF70C0A0;   // left page without one
constexpr uint32_t kRightBack = 0xFFA070C0;
constexpr uint32_t kPicture = 0xFFE04030;
constexpr uint32_t kShade = 0x80000000; // half black

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }
bool Near(uint32_t a, uint32_t b, int tolerance = 20) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int(Channel(a, s)) - int(Channel(b, s))) > tolerance) return false;
    return true;
}
uint32_t Half(uint32_t over, uint32_t under) {
    uint32_t out = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) out |= ((Channel(over, s) + Channel(under, s)) / 2) << s;
    return out;
}

class TomePixelTest : public Dx9StackWindow<BookTest, kWidth, kHeight> {
protected:
    // The tome's own texts, so that every text on the pages decodes.
    std::string StringSource() const override {
        return BookTest::StringSource() + "4 %num1%\n8 %str1%\n31437 Ring\n69948 Insert\n69949 Missing\n"
                                          "69950 Take out\n";
    }
    void SetUp() override {
        Dx9StackWindow::SetUp();
        if (HasFatalFailure()) return;
        BkMainSetKindProc(0, &BookTomeProc);
        std::string art;
        char line[160];
        auto add = [&](uint32_t file, uint32_t w, uint32_t h, uint32_t colour) {
            std::snprintf(line, sizeof line, "texture %u %u %u ARGB8888\n  fill %08X\nend\n", file, w, h, colour);
            art += line;
        };
        add(BkArtFileId(kBkArtLeftPicture), 256, 512, kLeftPictureBack);
        add(BkArtFileId(kBkArtLeftPlain), 256, 512, kLeftPlainBack);
        add(BkArtFileId(kBkArtRightPage), 256, 512, kRightBack);
        add(BkArtFileId(kBkArtFoldA), 128, 512, kShade);
        add(BkArtFileId(kBkArtFoldB), 128, 512, kShade);
        for (uint32_t i = 0; i < 13; ++i) add(ConstItemGetBook(7)->pagesBegin[i].pictureFile, 256, 512, kPicture);
        std::map<uint32_t, UiArtColours> colours;
        UiArtStore(art, &colours, &m_textures);
    }
    void TearDown() override {
        if (m_book && FrameIsValid(m_book)) FrameDestroy(m_book);
        m_book = 0;
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        BkMainSetKindProc(0, nullptr);
        Dx9StackWindow::TearDown();
    }
    // Book 7 (13 pages) with pages 1-3 present, opened on spread `spread`, the window large
    // enough for the whole tome.
    FrameId OpenTome(uint32_t mask, uint32_t spread) {
        BookItem(1400, 7, mask);
        if (!Open(1400)) return 0;
        FrameSetRect(m_book, FramePoint{0, 0}, FrameSize{600, 500});
        const FrameId tome = Presentation();
        BkBookGoTo(BkTomeGetBook(tome), spread, true);
        BkTomeUpdate(tome, 0);
        return tome;
    }
    // The probes look at parchments and pictures only: the texts on the pages need not be
    // decoded (the item's name waits for naming texts this string source lacks).
    std::vector<uint32_t> Shot() {
        Step(0.016f);
        Step(0.016f);
        return Dx9FrameCapture(device, kWidth, kHeight);
    }
    static uint32_t At(const std::vector<uint32_t>& pixels, FramePoint p) {
        const FrameSize screen = FrameGetScreenSize();
        const uint32_t x = uint32_t(p.x / (screen.w / kWidth));
        const uint32_t y = uint32_t((screen.h - p.y) / (screen.h / kHeight));
        return pixels[std::min(y, kHeight - 1) * kWidth + std::min(x, kWidth - 1)];
    }
    // A point of the tome in screen units.
    static FramePoint InTome(FrameId tome, float x, float y) {
        const struct FrameRect r = FrameGetFrameRect(tome);
        return FramePoint{r.x1 + x, r.y1 + y};
    }
    std::vector<HGrTexture> m_textures;
};

TEST_F(TomePixelTest, AtRestTheOpenPageShowsItsPictureAndBothParchments) {
    const FrameId tome = OpenTome(0b111, 2);
    ASSERT_NE(tome, 0u);
    const std::vector<uint32_t> px = Shot();
    FrameId spread = 0;
    for (uint32_t id : {kBkTomeChildSpreadA, kBkTomeChildSpreadB})
        if (BkPageNumberOf(BkContentOf(FrameGetChild(tome, id), kBkSpreadChildLeft)) == 2) spread = FrameGetChild(tome, id);
    ASSERT_NE(spread, 0u);
    const FrameId left = BkContentOf(spread, kBkSpreadChildLeft);
    const FrameId picture = FrameGetChild(left, kBkLeftChildPicture);
    const struct FrameRect p = FrameGetFrameRect(picture);
    const FramePoint centre{(p.x1 + p.x2) / 2, (p.y1 + p.y2) / 2};
    EXPECT_TRUE(Near(At(px, centre), kPicture)) << std::hex << At(px, centre);
    const FramePoint leftBack = InTome(tome, 6, 225);
    EXPECT_TRUE(Near(At(px, leftBack), kLeftPictureBack)) << std::hex << At(px, leftBack);
    const FramePoint rightBack = InTome(tome, 506, 225);
    EXPECT_TRUE(Near(At(px, rightBack), kRightBack)) << std::hex << At(px, rightBack);
    Dispatch(kEvtShutdown, nullptr, 0);
}

TEST_F(TomePixelTest, MidTurnTheRevealedSpreadShowsBeyondTheLeafUnderTheFoldShading) {
    // Page 3 is missing: its left page has the plain parchment, which tells the spreads apart.
    const FrameId tome = OpenTome(0b011, 2);
    ASSERT_NE(tome, 0u);
    BkBook* turn = BkTomeGetBook(tome);
    BkBookGrab(turn, 500, 225, 0); // held: the leaf stays where the pointer is
    BkBookDrag(turn, 300);
    for (int i = 0; i < 200 && turn->edge != 300.0f; ++i) BkTomeUpdate(tome, 0.016f);
    ASSERT_EQ(turn->edge, 300.0f);
    ASSERT_EQ(turn->revealed, 3);
    const std::vector<uint32_t> px = Shot();
    // Left of the edge: the open spread's right page, whole and unshaded.
    const FramePoint behind = InTome(tome, 280, 225);
    EXPECT_TRUE(Near(At(px, behind), kRightBack)) << std::hex << At(px, behind);
    // Between the edge and the fold (406): page 3's left page on the leaf's back, shaded.
    const FramePoint back = InTome(tome, 330, 225);
    EXPECT_TRUE(Near(At(px, back), Half(0, kLeftPlainBack))) << std::hex << At(px, back);
    // Beyond the fold: page 3's right page, shaded.
    const FramePoint beyond = InTome(tome, 460, 225);
    EXPECT_TRUE(Near(At(px, beyond), Half(0, kRightBack))) << std::hex << At(px, beyond);
    Dispatch(kEvtShutdown, nullptr, 0);
}

} // namespace
