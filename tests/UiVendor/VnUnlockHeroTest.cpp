// The hero unlock page with the merchant's hero list built by the character service's handler
// (message 120): the entries show their cost, red while the unlock points fall short; the
// unlock (request 65 with the hero OR 0x0E000000) is possible only with enough points, and a
// completed one marks the hero unlocked in grey with the unlocked cost line; ids outside the
// hero table are left out; answers of other pages or without a pending unlock change nothing.
#include "tests/UiSocial/ItemHarness.h"
#include "tests/UiVendor/VendorFeed.h"

#include "Const/ConstChar.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Vendor/VnAccountUnlock.h"
#include "Ui/Vendor/VnTest.h"
#include "Ui/Vendor/VnUnlockHero.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_unlock_hero_test {

namespace {

using itemtest::Words;

// Drives the hero unlock page through a real vendor window and checks it only through frames and
// sent messages. SetUp builds the window and adds the page; the tests then set the points, feed a
// hero list, select an entry, press the button and broadcast an answer. The helpers that change
// something end in a Step, so the checks read the page after it has had a frame to react. Colours,
// encoded texts and the enabled state are read back from the frames, requests from the harness's
// record of sent messages.
constexpr uint32_t kMira = 5, kTor = 7;

class VnUnlockHeroTest : public itemtest::ItemHarness {
public:
    std::string StringSource() const override {
        return ItemHarness::StringSource() + "967 Done\n1070 Points %num1%\n1076 Unlocked\n35046 Unlock\n54516 Costs %num1%\n"
                                             "54517 Pick a hero\n54559 Has %str1%\n56262 %str1% %str2%\n1083 Refused\n";
    }
    void SetUp() override {
        ItemHarness::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // page would be built on a half-made harness. TearDown still runs afterwards, which is why
        // it tests m_vendor before destroying it.
        if (HasFatalFailure()) return;
        // Registered before VnFrameAddPage below, which opens a page of this kind.
        VnPageSetProc(kVnPageUnlockHero, &VnUnlockHeroPageProc);
        vendorfeed::Controlled(true);
        m_vendor = CreateAt(&VnFrameProc, FrameRect{50, 50, 650, 650}, 0, 72, 0, L"Vendor");
        const VnPageRecord record{kVnPageUnlockHero, 5, 0, 1};
        m_page = VnFrameAddPage(m_vendor, &record);
        Step(0.016f);
    }
    void TearDown() override {
        VnPageSetProc(kVnPageUnlockHero, nullptr);
        vendorfeed::Controlled(false);
        // Puts the balance back to 0 so that one test's points do not carry over into the next.
        vendorfeed::Points(kVnRewardCounter, 0);
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        ItemHarness::TearDown();
    }
    void SetPoints(uint32_t points) {
        // The counter is written before the broadcast, so a listener that reads it on the notice
        // finds the new value. The notice carries the counter's id in the pointer argument itself,
        // not the address of one.
        vendorfeed::Points(kVnRewardCounter, int32_t(points));
        Broadcast(0x10000066, reinterpret_cast<const void*>(intptr_t(kVnRewardCounter)));
        Step(0.016f);
    }
    FrameId PageChild(uint32_t id) const { return FrameGetChild(m_page, id); }
    FrameId ListControl() const { return PageChild(kVnHeroChildList); }
    // The entries are children of the view's content frame, not of the list control, and each has
    // its hero id as child id.
    FrameId List() const { return CtlViewGetContent(FrameGetChild(ListControl(), kVnHeroListChildView)); }
    FrameId Entry(uint32_t hero) const { return FrameGetChild(List(), hero); }
    FrameId Detail() const { return FrameGetChild(ListControl(), kVnHeroListChildDetail); }
    bool UnlockEnabled() const { return FrameIsEnabled(PageChild(kVnHeroChildUnlock)) != 0; }
    // Hero 0 stands for no selection and goes out as message 86, which names no entry; another id
    // is selected with message 88.
    void Select(uint32_t hero) {
        if (hero) FrameSend(List(), 88, intptr_t(hero), 0);
        else FrameSend(List(), 86, 0, 0);
        Step(0.016f);
    }
    static std::wstring Coded(FrameId text) {
        // An empty array is turned into an empty string first, since the wstring constructor needs
        // a terminated text to read.
        Array<wchar_t> out;
        FrameSend(text, 70, 0, reinterpret_cast<intptr_t>(&out));
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }
    static uint32_t Colour(FrameId text) {
        uint32_t colour = 0;
        FrameSend(text, 71, 0, reinterpret_cast<intptr_t>(&colour));
        return colour;
    }
    void Answer(uint32_t kind, bool done, uint32_t error = 3) {
        // The first word names the page the answer belongs to, the second is the error, which
        // matters for the failure notice 0x100000B3.
        const uint32_t words[2] = {kind, error};
        Broadcast(done ? 0x100000B8 : 0x100000B3, words);
        Step(0.016f);
    }
    // Filters everything sent since the test began, so the counts are cumulative and a second
    // request with the same code would give 2.
    std::vector<Words> Requests(uint32_t code) const {
        std::vector<Words> out;
        for (const Words& w : Sent())
            if (!w.empty() && w[0] == code) out.push_back(w);
        return out;
    }

    FrameId m_vendor = 0, m_page = 0;
};

TEST_F(VnUnlockHeroTest, TheCostTurnsWhiteAndTheButtonOnWithTheLastPoint) {
    ASSERT_NE(m_page, 0u);
    const uint32_t cost = VnHeroCost(kMira);
    // A cost of at least 2 leaves a real balance one point short; with 0 the unsigned subtraction
    // below would wrap round.
    ASSERT_GT(cost, 1u);
    SetPoints(cost - 1);
    // The last field says whether the hero is already unlocked: 0 for kMira, 1 for kTor.
    vendorfeed::Heroes(kVnPageUnlockHero, {{kMira, 3, 11, 12, 0}, {kTor, 5, 13, 14, 1}});
    Step(0.016f);
    ASSERT_NE(Entry(kMira), 0u);
    ASSERT_NE(Entry(kTor), 0u);
    // Kept for the whole test, so the later colour and text checks show that this same frame is
    // updated.
    const FrameId miraCost = FrameGetChild(Entry(kMira), kVnHeroEntryChildCost);
    EXPECT_EQ(Coded(miraCost), TextEncodeParams(4, 1u, cost, 0u));
    EXPECT_EQ(Colour(miraCost), 0xFFFC423Bu) << "red while short of points";
    EXPECT_EQ(Coded(FrameGetChild(Entry(kTor), kVnHeroEntryChildCost)), TextEncode(1076)) << "already unlocked";
    EXPECT_TRUE(VnUnlockHeroIsUnlocked(m_page, kTor));

    Select(kMira);
    EXPECT_FALSE(UnlockEnabled());
    EXPECT_TRUE(FrameIsShown(PageChild(kVnHeroChildCost)));
    EXPECT_EQ(Colour(PageChild(kVnHeroChildCost)), 0xFFFC423Bu);
    // Nothing is selected again here: the points notice alone must recolour the entry and the cost
    // line and enable the button.
    SetPoints(cost);
    EXPECT_EQ(Colour(miraCost), 0xFFF0F0F0u) << "white with one more point";
    EXPECT_EQ(Colour(PageChild(kVnHeroChildCost)), 0xFFF0F0F0u);
    ASSERT_TRUE(UnlockEnabled());

    FrameNotify(PageChild(kVnHeroChildUnlock), 6, 0, 0);
    Step(0.016f);
    const std::vector<Words> sent = Requests(65);
    ASSERT_EQ(sent.size(), 1u);
    // For kMira this is 5 | 0x0E000000 = 0x0E000005.
    EXPECT_EQ(sent[0][1], kMira | 0x0E000000u);
    EXPECT_FALSE(UnlockEnabled()) << "pending";

    Answer(kVnPageUnlockItem, true); // another page's answer
    EXPECT_FALSE(VnUnlockHeroIsUnlocked(m_page, kMira));
    Answer(kVnPageUnlockHero, true);
    EXPECT_TRUE(VnUnlockHeroIsUnlocked(m_page, kMira));
    EXPECT_EQ(Coded(miraCost), TextEncode(1076));
    EXPECT_EQ(Colour(miraCost), 0xFFA0A0A0u) << "grey";
    const std::wstring name = TextEncode(ConstHeroGet(kMira)->name);
    EXPECT_EQ(Coded(PageChild(kVnHeroChildCost)), TextEncodeParams(54559, 10u, name.c_str(), 0u));
    // The points still cover the cost and kMira is still selected, so only the unlocked state can
    // keep the button off.
    EXPECT_FALSE(UnlockEnabled()) << "unlocked heroes cannot be unlocked again";
}

TEST_F(VnUnlockHeroTest, SelectingNothingHidesTheDetailAndTheCostLine) {
    // The points cover the cost exactly, so the disabled button at the end comes from the missing
    // selection and not from the balance.
    SetPoints(VnHeroCost(kMira));
    vendorfeed::Heroes(kVnPageUnlockHero, {{kMira, 3, 11, 12, 0}});
    Step(0.016f);
    Select(kMira);
    EXPECT_TRUE(FrameIsShown(Detail()));
    EXPECT_TRUE(FrameIsShown(PageChild(kVnHeroChildCost)));
    EXPECT_EQ(Coded(FrameGetChild(Detail(), kVnHeroDetailChildName)), TextEncode(ConstHeroGet(kMira)->name));
    Select(0);
    EXPECT_FALSE(FrameIsShown(Detail()));
    EXPECT_FALSE(FrameIsShown(PageChild(kVnHeroChildCost)));
    EXPECT_FALSE(UnlockEnabled());
}

TEST_F(VnUnlockHeroTest, HeroIdsOutsideTheTableAreLeftOutAndFailuresAllowAnotherTry) {
    SetPoints(VnHeroCost(kMira));
    // The three ids outside the table are sent as already unlocked. If one were kept,
    // VnUnlockHeroIsUnlocked would return true for it, so the false results below show that it was
    // dropped.
    vendorfeed::Heroes(kVnPageUnlockHero, {{0, 1, 0, 0, 1}, {38, 1, 0, 0, 1}, {4000, 1, 0, 0, 1}, {kMira, 3, 11, 12, 0}});
    Step(0.016f);
    uint32_t rows = 0;
    for (FrameId r = FrameGetFirstChild(List()); r; r = FrameGetNextChild(r)) ++rows;
    EXPECT_EQ(rows, 1u);
    for (uint32_t hero : {0u, 38u, 4000u}) EXPECT_FALSE(VnUnlockHeroIsUnlocked(m_page, hero)) << hero;

    Answer(kVnPageUnlockHero, true); // nothing pending
    EXPECT_FALSE(VnUnlockHeroIsUnlocked(m_page, kMira));
    Select(kMira);
    FrameNotify(PageChild(kVnHeroChildUnlock), 6, 0, 0);
    Step(0.016f);
    ASSERT_EQ(Requests(65).size(), 1u);
    // The failure ends the pending state but keeps the selection and the points, so the button
    // comes back without another Select.
    Answer(kVnPageUnlockHero, false, 3);
    EXPECT_NE(PageChild(kVnHeroChildError), 0u);
    EXPECT_TRUE(UnlockEnabled());
    EXPECT_FALSE(VnUnlockHeroIsUnlocked(m_page, kMira));
}

} // namespace

} // namespace uivendor_vn_unlock_hero_test
