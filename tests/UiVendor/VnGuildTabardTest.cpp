// The guild tabard page with the guild service fed through its own handlers: the small arrows
// walk all pattern and variant pairs with wrapping, random emblems stay among the emblems with a
// cell and never repeat, Accept is enabled only for a changed design with gold and rank and
// buys it (request 62), leaving and joining a guild switch the page, and answers of other pages
// or without a pending purchase change nothing.
#include "tests/UiGuild/GuildFeed.h"
#include "tests/UiSocial/ItemHarness.h"
#include "tests/UiVendor/VendorFeed.h"

#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Vendor/VnGuildTabard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_guild_tabard_test {

namespace {

using itemtest::kInventory;
using itemtest::Words;

// Goes into the page's record and must come back as the second word of request 62. Tests set the
// gold to exactly this amount and to one less, to pin the limit.
constexpr uint32_t kPrice = 300;

// Patterns run from 0 to 8 and variants from 0 to 31. A step of 1 carries from variant to pattern,
// as 3/31 becomes 4/0. A step of 9 is not nine small ones: it moves the pattern by one and keeps
// the variant, so 0/5 goes back to 8/5.
TEST(VnTabardRules, TheArrowsWalkThePatternsAndVariantsWithWrapping) {
    const struct {
        uint32_t pattern, variant;
        int32_t step;
        uint32_t wantPattern, wantVariant;
    } cases[] = {
        {0, 0, -1, 8, 31},  // BtnLeft from the first pair
        {8, 31, 1, 0, 0},   // BtnRight from the last pair
        {3, 31, 1, 4, 0},
        {3, 0, -1, 2, 31},
        {3, 7, 1, 3, 8},
        {0, 5, -9, 8, 5},   // BtnLeftLarge
        {8, 5, 9, 0, 5},    // BtnRightLarge
        {40, 99, 1, 0, 0},  // out of range: clamped first (8, 31), then stepped
    };
    for (const auto& c : cases) {
        // VnTabardStep changes both values in place, so it works on copies and the case keeps its
        // inputs for the messages.
        uint32_t p = c.pattern, v = c.variant;
        VnTabardStep(&p, &v, c.step);
        EXPECT_EQ(p, c.wantPattern) << c.pattern << "/" << c.variant << " step " << c.step;
        EXPECT_EQ(v, c.wantVariant) << c.pattern << "/" << c.variant << " step " << c.step;
    }
    // 288 small steps come back to the start.
    uint32_t p = 2, v = 9;
    // 9 patterns of 32 variants make 288 pairs, one full round.
    for (uint32_t i = 0; i < 288; ++i) VnTabardStep(&p, &v, 1);
    EXPECT_EQ(p, 2u);
    EXPECT_EQ(v, 9u);
}

TEST(VnTabardRules, RandomEmblemsHaveACellAndNeverRepeat) {
    Rng rng; // the rule alone: a generator of the test's own
    // A fixed seed gives the same 20000 draws in each run, so the check that each cell turns up
    // cannot fail by chance.
    rng.Seed(1234, 5678);
    uint32_t current = 0;
    std::vector<uint32_t> seen(kVnTabardEmblemCells, 0);
    for (uint32_t i = 0; i < 20000; ++i) {
        const uint32_t next = VnTabardRandomEmblem(current, rng.Next());
        ASSERT_LT(next, kVnTabardEmblemCells);
        ASSERT_NE(next, current);
        ++seen[next];
        current = next;
    }
    // 20000 draws over 172 cells are about 116 for each, so a count of zero means a cell the rule
    // cannot reach.
    for (uint32_t e = 0; e < kVnTabardEmblemCells; ++e) EXPECT_GT(seen[e], 0u) << e;
    // The draws that would repeat move on to the next cell, wrapping at 172.
    EXPECT_EQ(VnTabardRandomEmblem(171, 171), 0u);
    // 177 modulo 172 is 5, the current emblem, so the result moves on to 6. In the line before,
    // 171 moves on to 172, which wraps to 0.
    EXPECT_EQ(VnTabardRandomEmblem(5, 172 + 5), 6u);
}

// The fourth word is held to 8, the fifth to 31 and the sixth to 171, while a colour word of 0x1FF
// becomes 0xFF. The return value tells whether anything had to change, so a design already in
// range must give false.
TEST(VnTabardRules, AGuildDesignOutOfRangeIsClampedForDisplay) {
    const struct {
        GuildTabardDesign in;
        GuildTabardDesign want;
        bool clamped;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}, false},
        {{1, 2, 3, 9, 5, 172, 7}, {1, 2, 3, 8, 5, 171, 7}, true},
        {{1, 2, 3, 4, 32, 173, 7}, {1, 2, 3, 4, 31, 171, 7}, true},
        {{0x1FF, 2, 3, 4, 5, 6, 7}, {0xFF, 2, 3, 4, 5, 6, 7}, true},
    };
    for (const auto& c : cases) {
        GuildTabardDesign d = c.in;
        EXPECT_EQ(VnTabardClamp(&d), c.clamped);
        // Compares the design as raw bytes, which works as long as it is seven plain words without
        // padding.
        EXPECT_EQ(std::memcmp(&d, &c.want, sizeof d), 0);
    }
    EXPECT_EQ(VnTabardArrowCell(0, true), 3u);
    EXPECT_EQ(VnTabardArrowCell(8, true), 9u);
    EXPECT_EQ(VnTabardArrowCell(8, false), 8u);
}

// Puts the tabard page in a real vendor window and feeds it guild, rank and gold. A test normally
// joins a guild first and then calls Open, since the page picks its mode and starting design from
// the guild it finds; later feeds test how an open page reacts.
class VnGuildTabardTest : public itemtest::ItemHarness {
public:
    std::string StringSource() const override {
        return ItemHarness::StringSource() + "34 Random\n35 Accept\n967 Cancel\n1027 Design\n1028 Pattern\n1029 Emblem\n"
                                             "1030 Background\n1031 Pattern colour\n1037 No guild\n1083 Refused\n";
    }
    void SetUp() override {
        ItemHarness::SetUp();
        if (HasFatalFailure()) return;
        guildfeed::Prepare();
        // Makes the draws from the shared generator repeat from run to run.
        RandomSeed(77, 88);
        VnPageSetProc(kVnPageGuildTabard, &VnGuildTabardPageProc);
        vendorfeed::Controlled(true);
        m_vendor = CreateAt(&VnFrameProc, FrameRect{50, 50, 650, 650}, 0, 72, 0, L"Vendor");
    }
    void TearDown() override {
        VnPageSetProc(kVnPageGuildTabard, nullptr);
        vendorfeed::Controlled(false);
        // Several tests end with the window already closed by the page, so its id is checked
        // before it is destroyed.
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        guildfeed::Finish();
        ItemHarness::TearDown();
    }
    // The guild's data is fed before the membership, so its tabard is already known when the
    // player joins. A later call with another index and id moves the player to a different guild.
    void Join(uint32_t index, char id, const uint32_t tabard[7], uint32_t rank) {
        vendorfeed::Guild(index, id, L"Lantern Keepers", tabard);
        guildfeed::Join(index, id, rank);
        Step(0.016f);
    }
    void Open() {
        const VnPageRecord record{kVnPageGuildTabard, 5, kPrice, 1};
        m_page = VnFrameAddPage(m_vendor, &record);
        Step(0.016f);
    }
    FrameId PageChild(uint32_t id) const { return FrameGetChild(m_page, id); }
    uint32_t Mode() const { return uint32_t(FrameSend(m_page, kVnTabardQueryMode, 0, 0)); }
    // Starts from zeros, so a page that does not answer yields an all-zero design and not stray
    // memory.
    GuildTabardDesign Design() const {
        GuildTabardDesign d{};
        FrameSend(m_page, kVnTabardQueryDesign, 0, reinterpret_cast<intptr_t>(&d));
        return d;
    }
    // Also false when the page has no Accept button. The tests therefore check the mode first or
    // pair a false with a true result.
    bool AcceptOn() const { return PageChild(kVnTabardChildAccept) && FrameIsEnabled(PageChild(kVnTabardChildAccept)); }
    // Notifies as the child would on a click, without a mouse position, so the layout plays no
    // part.
    void ClickIn(FrameId parent, uint32_t id) {
        FrameNotify(FrameGetChild(parent, id), 6, 0, 0);
        Step(0.016f);
    }
    void SetGold(uint32_t gold) {
        // The feed takes both amounts; the stored gold is passed back as it was, so that only the
        // carried gold changes.
        itemfeed::SetGold(kInventory, gold, ItemCliGetStorageGold());
        Step(0.016f);
    }
    // Plays the server's reply to a purchase. Success and failure differ in the message code but
    // carry the same two words, the first being the kind of the page the answer is meant for.
    void Answer(uint32_t kind, bool done, uint32_t error = 3) {
        const uint32_t words[2] = {kind, error};
        Broadcast(done ? 0x100000B8 : 0x100000B3, words);
        Step(0.016f);
    }
    std::vector<Words> Requests(uint32_t code) const {
        std::vector<Words> out;
        for (const Words& w : Sent())
            if (!w.empty() && w[0] == code) out.push_back(w);
        return out;
    }

    FrameId m_vendor = 0, m_page = 0;
};

// Word order as in GuildTabardDesign: three colour words, then background 0, pattern 0, symbol 40
// and trim 3. Symbol and trim are not zero, so a word lost on the way would show.
constexpr uint32_t kGuildTabard[7] = {0x38, 0x5A, 0xF2, 0, 0, 40, 3};

TEST_F(VnGuildTabardTest, OnlyAChangedDesignCanBeBoughtWithGoldAndRank) {
    Join(3, 'g', kGuildTabard, 5);
    // Exactly the price, so the checks below also show that equal gold is enough.
    SetGold(kPrice);
    Open();
    ASSERT_EQ(Mode(), uint32_t(kVnTabardModeFull));
    const GuildTabardDesign start = Design();
    EXPECT_EQ(std::memcmp(&start, kGuildTabard, sizeof start), 0) << "the design starts from the guild's tabard";
    EXPECT_FALSE(AcceptOn()) << "unchanged";

    // BtnLeft on pattern 0 variant 0 gives pattern 8 variant 31; BtnRight goes back.
    const FrameId pattern = PageChild(kVnTabardChildPattern);
    ClickIn(pattern, kVnTabardPatternChildLeft);
    // What the arrows call the pattern is the design's background field, and their variant is its
    // pattern field. The step from 0/0 to 8/31 therefore shows up as background 8 and pattern 31.
    EXPECT_EQ(Design().background, 8u);
    EXPECT_EQ(Design().pattern, 31u);
    EXPECT_EQ(Design().trim, 3u) << "the trim is carried over";
    EXPECT_TRUE(AcceptOn());
    ClickIn(pattern, kVnTabardPatternChildRight);
    EXPECT_EQ(Design().background, 0u);
    EXPECT_EQ(Design().pattern, 0u);
    EXPECT_FALSE(AcceptOn()) << "back to the guild's design";

    // Any one word enables Accept: an emblem click, a colour, a brightness.
    const struct {
        uint32_t picker, child, code;
        intptr_t arg;
    } changes[] = {
        {kVnTabardChildColor, kVnTabardColorChildPick, 6, 9},
        {kVnTabardChildColor, kVnTabardColorChildBrightness, 8, 4},
    };
    for (const auto& c : changes) {
        FrameNotify(FrameGetChild(PageChild(c.picker), c.child), c.code, c.arg, 0);
        Step(0.016f);
        const GuildTabardDesign changed = Design();
        EXPECT_NE(std::memcmp(&changed, &start, sizeof changed), 0) << c.child;
        EXPECT_TRUE(AcceptOn()) << c.child;
        // Hands the starting design back to the colour picker and then notifies in the picker's
        // name, so the page takes the colours up as after a user's change. Each round thus begins
        // from the guild's own design.
        FrameSend(PageChild(kVnTabardChildColor), kVnTabardPickerMsgRead, reinterpret_cast<intptr_t>(&start), 0);
        FrameNotify(PageChild(kVnTabardChildColor), 6, 0, 0);
        Step(0.016f);
        EXPECT_FALSE(AcceptOn()) << "restored";
    }

    // The large step takes background 0 to 1 and leaves pattern at 0; these are the values the
    // request below must carry.
    ClickIn(pattern, kVnTabardPatternChildRightLarge);
    ASSERT_TRUE(AcceptOn());
    // Rank 4 is too low and 5 is enough. The feed does not step by itself, hence the Step after
    // each change, while SetGold brings its own.
    guildfeed::Rank(4);
    Step(0.016f);
    EXPECT_FALSE(AcceptOn()) << "rank 4";
    guildfeed::Rank(5);
    Step(0.016f);
    SetGold(kPrice - 1);
    EXPECT_FALSE(AcceptOn()) << "short of gold";
    SetGold(kPrice);
    ASSERT_TRUE(AcceptOn());

    ClickIn(m_page, kVnTabardChildAccept);
    const std::vector<Words> sent = Requests(62);
    ASSERT_EQ(sent.size(), 1u);
    // The code, the price, then the seven design words in order. Only the background differs from
    // the guild's tabard.
    EXPECT_EQ(sent[0], (Words{62, kPrice, 0x38, 0x5A, 0xF2, 1, 0, 40, 3}));
    EXPECT_FALSE(AcceptOn()) << "pending";

    // The answer's kind is not this page's, so the purchase stays pending: Accept remains off and
    // no error appears.
    Answer(kVnPageGuildAddService, false); // another page's failure
    EXPECT_FALSE(AcceptOn());
    EXPECT_EQ(PageChild(kVnTabardChildError), 0u);
    Answer(kVnPageGuildTabard, false);
    EXPECT_NE(PageChild(kVnTabardChildError), 0u);
    EXPECT_NE(PageChild(kVnTabardChildHelp), 0u) << "the message box has a child id of its own, not the help text's";
    EXPECT_TRUE(AcceptOn()) << "a failure lets the player try again";
    // The failure ended the purchase, so a success arriving now has nothing to complete and must
    // not close the window. The same answer does close it after the second click, when a purchase
    // is pending again.
    Answer(kVnPageGuildTabard, true); // nothing pending
    EXPECT_TRUE(FrameIsValid(m_vendor));
    ClickIn(m_page, kVnTabardChildAccept);
    Answer(kVnPageGuildTabard, true);
    EXPECT_FALSE(FrameIsValid(m_vendor)) << "a completed purchase closes the vendor";
}

TEST_F(VnGuildTabardTest, RandomNeverKeepsTheEmblem) {
    Join(3, 'g', kGuildTabard, 5);
    Open();
    const FrameId emblem = PageChild(kVnTabardChildEmblem);
    ASSERT_NE(emblem, 0u);
    uint32_t current = Design().symbol;
    // Draws that ignored the current emblem would repeat it about 1.7 times in 300 tries over 172
    // cells.
    for (uint32_t i = 0; i < 300; ++i) {
        ClickIn(m_page, kVnTabardChildRandom);
        const GuildTabardDesign d = Design();
        ASSERT_NE(d.symbol, current);
        ASSERT_LT(d.symbol, kVnTabardEmblemCells);
        ASSERT_LE(d.background, 8u);
        ASSERT_LE(d.pattern, 31u);
        // The picker's own selection must follow the random design, not just the page's copy of
        // it.
        EXPECT_EQ(uint32_t(FrameSend(emblem, kVnTabardEmblemQuery, 0, 0)), d.symbol);
        current = d.symbol;
    }
}

TEST_F(VnGuildTabardTest, LeavingAndJoiningSwitchThePages) {
    Join(3, 'g', kGuildTabard, 5);
    Open();
    ASSERT_EQ(Mode(), uint32_t(kVnTabardModeFull));
    EXPECT_NE(PageChild(kVnTabardChildDoll), 0u);
    // The page stays open and changes its content in place, so m_page remains valid while children
    // such as the doll go away.
    guildfeed::Leave();
    Step(0.016f);
    EXPECT_EQ(Mode(), uint32_t(kVnTabardModeEmpty));
    EXPECT_EQ(PageChild(kVnTabardChildDoll), 0u);
    EXPECT_NE(PageChild(kVnTabardChildCancel), 0u);

    // Differs from the first guild's tabard in each of the seven words, so a word kept from the
    // old design would be noticed.
    const uint32_t other[7] = {0x11, 0x22, 0x33, 2, 17, 99, 0};
    Join(4, 'h', other, 6);
    EXPECT_EQ(Mode(), uint32_t(kVnTabardModeFull));
    const GuildTabardDesign d = Design();
    EXPECT_EQ(std::memcmp(&d, other, sizeof d), 0) << "the new guild's tabard is read again";

    FrameNotify(PageChild(kVnTabardChildCancel), 6, 0, 0);
    Step(0.016f);
    EXPECT_FALSE(FrameIsValid(m_vendor));
}

TEST_F(VnGuildTabardTest, AGuildWithoutATabardStartsFromARandomDesignThatCanBeBought) {
    // Calls the feed directly because the Join helper cannot pass the last argument, false for no
    // tabard. The words are still supplied, with trim 3, so the trim of 0 below shows that they
    // are not used.
    vendorfeed::Guild(3, 'g', L"Lantern Keepers", kGuildTabard, false);
    guildfeed::Join(3, 'g', 5);
    SetGold(kPrice);
    Open();
    ASSERT_EQ(Mode(), uint32_t(kVnTabardModeFull));
    const GuildTabardDesign d = Design();
    EXPECT_LT(d.symbol, kVnTabardEmblemCells);
    EXPECT_LE(d.background, 8u);
    EXPECT_EQ(d.trim, 0u) << "no trim to carry over";
    EXPECT_TRUE(AcceptOn()) << "any design is new to a guild without a tabard";
}

TEST_F(VnGuildTabardTest, TheEmblemPickerScrollsTheSelectedCellToItsLeftEdge) {
    Join(3, 'g', kGuildTabard, 5);
    Open();
    const FrameId emblem = PageChild(kVnTabardChildEmblem);
    ASSERT_NE(emblem, 0u);
    Advance(0.3f); // the picker's timer looks for the view's range and then scrolls
    const FrameId view = FrameGetChild(emblem, kVnTabardEmblemChildView);
    // Cells are children of the view's content under their emblem number, here 40.
    const FrameId cell = FrameGetChild(CtlViewGetContent(view), kGuildTabard[5]);
    ASSERT_NE(cell, 0u);
    const struct FrameRect v = FrameGetFrameRect(view), c = FrameGetFrameRect(cell);
    // A cell without a width has not been laid out, and its position would prove nothing.
    EXPECT_GT(c.x2 - c.x1, 1.0f);
    EXPECT_NEAR(c.x1, v.x1, 1.0f) << "emblem " << kGuildTabard[5] << " stands at the view's left edge";
}

TEST_F(VnGuildTabardTest, AGuildTabardWithoutAnEmblemCellIsShownClamped) {
    // Takes the clamping rule through the page: background 12 becomes 8, pattern 40 becomes 31 and
    // symbol 173 becomes 171. The page still opens in full mode.
    const uint32_t odd[7] = {0x11, 0x22, 0x33, 12, 40, 173, 0};
    Join(3, 'g', odd, 5);
    Open();
    ASSERT_EQ(Mode(), uint32_t(kVnTabardModeFull));
    const GuildTabardDesign d = Design();
    EXPECT_EQ(d.background, 8u);
    EXPECT_EQ(d.pattern, 31u);
    EXPECT_EQ(d.symbol, 171u);
}

} // namespace

} // namespace uivendor_vn_guild_tabard_test
