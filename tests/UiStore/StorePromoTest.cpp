// The store's promotion page: its texts by currency type, and a click that returns to the page
// below only on the highlighted text.
#include "Ui/Store/StorePromo.h"

#include "tests/UiStore/StoreSupport.h"

#include <gtest/gtest.h>

namespace {

class StorePromoTest : public StoreTestBase {};

TEST_F(StorePromoTest, OnlyRowsTwoAndEightFollowTheCurrencyType) {
    for (uint32_t row = 0; row < kStorePromoTextCount; ++row) {
        SCOPED_TRACE(row);
        std::vector<TextId> texts;
        for (uint32_t type = 0; type < 4; ++type) texts.push_back(StorePromoText(row, type));
        if (row == 2) {
            EXPECT_EQ(texts, (std::vector<TextId>{75240, 75240, 75241, 75242}));
        } else if (row == 8) {
            EXPECT_EQ(texts, (std::vector<TextId>{63731, 63731, 63732, 63733}));
        } else {
            EXPECT_EQ(texts, std::vector<TextId>(4, texts[0]));
        }
    }
}

TEST_F(StorePromoTest, AClickReturnsOnlyOnTheHighlightedText) {
    const FrameId page = CreateAt(&StorePromoPageProc, FrameRect{0, 0, 1004, 560}, 0, 15);
    Step(0.016f);
    const FrameId highlight = FrameGetChild(page, kStorePromoHighlight);
    ASSERT_NE(highlight, 0u);
    const FrameRect r = FrameGetFrameRect(highlight);
    EXPECT_GT(r.x2 - r.x1, 100.0f); // on the banner, by its scale
    // Outside the highlighted text: a click only.
    MoveTo(20, 20);
    Press(0);
    Release(0);
    Step(0.016f);
    EXPECT_TRUE(NoticesOf(6).empty());
    ClickOn(highlight);
    Step(0.016f);
    EXPECT_EQ(NoticesOf(6).size(), 1u);
}

} // namespace
