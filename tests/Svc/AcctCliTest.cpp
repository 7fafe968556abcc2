// The account service: the sorted feature table and the reset; hero, PvP-upgrade and skill
// unlocks with their word array, the full list and its commit, and the server values out of
// range; the names of PvP upgrades from stored or default words.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstItem.h"

using namespace svctest;

namespace {

// Packs the words as raw bytes in memory order, which is the form in which a List field carries a
// word array. {0, 0x10} becomes eight bytes, the first four of them zero.
std::string Words(std::initializer_list<uint32_t> w) {
    std::string s;
    for (uint32_t v : w) s.append(reinterpret_cast<const char*>(&v), 4);
    return s;
}

class AcctCliTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        // The number is how many words of the notification the recorder keeps in the note. Hero
        // unlocks keep 4, so the tests can compare {40, 3, 0x11, 0x22} as a whole.
        Rec().Watch(kUiAcctFeature, 3);
        Rec().Watch(kUiAcctHeroLocked, 1);
        Rec().Watch(kUiAcctPvpLocked, 1);
        Rec().Watch(kUiAcctSkillLocked, 1);
        Rec().Watch(kUiAcctHeroUnlocked, 4);
        Rec().Watch(kUiAcctSkillUnlocked, 2);
        Rec().Watch(kUiAcctPvpListDone, 0);
        Rec().Watch(kUiAcctSkillSet, 0);
        Rec().Watch(kUiAcctHeroSet, 0);
        Rec().Watch(kUiAcctText, 0, [](intptr_t first, intptr_t, SvcNote& note) {
            note.text = reinterpret_cast<const wchar_t*>(first);
        });
        Rec().Watch(kUiAcctPvpUnlocked, 0, [](intptr_t first, intptr_t, SvcNote& note) {
            // The notification passes a pointer to a record, reached here by a cast. The order and
            // types of these fields must therefore match the record that the service sends.
            struct R {
                uint32_t upgrade;
                CodedString name, description;
                uint32_t word;
            };
            const auto* r = reinterpret_cast<const R*>(first);
            note.words = {r->upgrade, r->word};
            // A null description is recorded as a visible marker, because a string must not be
            // built from a null pointer.
            note.text = r->description ? r->description : L"<null>";
        });
    }
    // The service's live state and not a copy: one test sets a bit through it to build a state
    // that no message here produces.
    static AcctCliUnlock& Unlocks() { return AcctCliCtx()->unlocks; }
    // Message 26 carries the upgrade id, the silent flag, then a counted run of words. With silent
    // at 1 the words are stored but no window is notified.
    static void Upgrade(uint32_t id, uint32_t silent, std::initializer_list<uint32_t> w) {
        SvcMsg m(26);
        m.U(id).U(silent).Repeat(uint32_t(w.size()));
        for (uint32_t v : w) m.U(v);
        m.Deliver();
    }
    // Message 27 is one entry of the full list and has no silent flag. Its entry stays in the
    // pending table until message 28 commits the list.
    static void ListEntry(uint32_t id, std::initializer_list<uint32_t> w) {
        SvcMsg m(27);
        m.U(id).Repeat(uint32_t(w.size()));
        for (uint32_t v : w) m.U(v);
        m.Deliver();
    }
};

TEST_F(AcctCliTest, FeaturesStaySortedAndTheResetEmptiesThemButKeepsUnlocks) {
    // The ids arrive as 7, 3, 5 and 5 again, so the table has to insert at the front and in the
    // middle, and then replace an entry instead of adding a fourth.
    const uint32_t sent[][3] = {{7, 4, 1}, {3, 2, 3}, {5, 9, 0}, {5, 6, 2}};
    for (const auto& f : sent) SvcMsg(16).U(f[0]).U(f[1]).U(f[2]).Deliver();
    const auto& table = AcctCliCtx()->features;
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].id, 3u);
    EXPECT_EQ(table[1].id, 5u);
    EXPECT_EQ(table[2].id, 7u);
    EXPECT_EQ(Rec().Last(kUiAcctFeature).words, (std::vector<uint32_t>{5, 6, 2}));
    // The total is the second number sent, and the available count is the second less the third,
    // held at zero. Feature 5 ends as {6, 2}, giving 4 of 6; feature 3 is {2, 3}, giving 0 and not
    // a wrapped value. The ids 4 and 100 were never sent and read as zero.
    const struct {
        uint32_t id, available, total;
    } cases[] = {{3, 0, 2}, {5, 4, 6}, {7, 3, 4}, {4, 0, 0}, {100, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(AcctCliGetFeatureAvailable(c.id), c.available) << c.id;
        EXPECT_EQ(AcctCliGetFeatureTotal(c.id), c.total) << c.id;
    }
    // Two kinds of state are set up for the reset: an unlocked skill, which has to survive, and a
    // list entry without its closing message, which must not.
    SvcMsg(29).U(12).U(1).Deliver();
    ListEntry(4, {1});
    AcctCliReset();
    EXPECT_EQ(AcctCliGetFeatureTotal(7), 0u);
    EXPECT_EQ(AcctCliGetFeatureAvailable(5), 0u);
    EXPECT_EQ(AcctBitsTest(AcctCliGetSkillBits(), 12), 1u);
    EXPECT_TRUE(Unlocks().pendingTable.empty()); // the half-received list is gone
    // The reset is the account step of the disconnect reset.
    SvcMsg(16).U(1).U(1).U(0).Deliver();
    SvcLinksRunDisconnectReset();
    EXPECT_EQ(AcctCliGetFeatureTotal(1), 0u);
}

TEST_F(AcctCliTest, TheServersTextReachesTheWindows) {
    SvcMsg(23).Str(L"Your account has a new reward.").Deliver();
    EXPECT_EQ(Rec().Last(kUiAcctText).text, L"Your account has a new reward.");
    SvcMsg(23).Str(std::wstring(121, L'x')).Deliver();
    EXPECT_EQ(Rec().Last(kUiAcctText).text.size(), 121u);
}

TEST_F(AcctCliTest, HeroAndSkillBitsGrowAndShrink) {
    // The silent flag is the last of the five values. Bit 40 lies in word 40 / 32 = 1, so the
    // empty array grows to two words.
    SvcMsg(24).U(40).U(3).U(0x11).U(0x22).U(0).Deliver();
    EXPECT_EQ(AcctCliGetHeroBits().size(), 2u);
    EXPECT_EQ(Rec().Last(kUiAcctHeroUnlocked).words, (std::vector<uint32_t>{40, 3, 0x11, 0x22}));
    // Bit 40 was the only one set. Clearing it leaves just zero words at the end, and these are
    // trimmed until the array is empty.
    SvcMsg(17).U(40).Deliver();
    EXPECT_TRUE(AcctCliGetHeroBits().empty());
    SvcMsg(17).U(41).Deliver(); // also when the bit was clear
    EXPECT_EQ(Rec().Count(kUiAcctHeroLocked), 2u);
    SvcMsg(24).U(2).U(0).U(0).U(0).U(1).Deliver(); // silent
    EXPECT_EQ(Rec().Count(kUiAcctHeroUnlocked), 1u);
    EXPECT_EQ(AcctBitsTest(AcctCliGetHeroBits(), 2), 1u);
    // The list replaces the whole array. 0x10 in word 1 is bit 32 + 4 = 36, and hero 2 from the
    // message before is gone.
    SvcMsg(25).List(Words({0, 0x10})).Deliver();
    EXPECT_EQ(Rec().Count(kUiAcctHeroSet), 1u);
    EXPECT_EQ(AcctCliGetHeroBits().size(), 2u);
    EXPECT_EQ(AcctBitsTest(AcctCliGetHeroBits(), 36), 1u);
    EXPECT_EQ(AcctBitsTest(AcctCliGetHeroBits(), 2), 0u);

    // Skill unlocks carry the id and the silent flag, so this one sets bit 70 without a
    // notification.
    SvcMsg(29).U(70).U(1).Deliver();
    EXPECT_EQ(Rec().Count(kUiAcctSkillUnlocked), 0u);
    EXPECT_EQ(AcctBitsTest(AcctCliGetSkillBits(), 70), 1u);
    SvcMsg(29).U(3000).U(0).Deliver();
    EXPECT_EQ(Rec().Last(kUiAcctSkillUnlocked).words, (std::vector<uint32_t>{3000, 0}));
    SvcMsg(19).U(3000).Deliver();
    // Bit 3000 had stretched the array to 94 words. Once it is cleared, the highest bit left is
    // 70, in word 2, so three words remain.
    EXPECT_EQ(AcctCliGetSkillBits().size(), 3u);
    // Unlike a lock, a full set is not trimmed: the two zero words at the end stay.
    SvcMsg(30).List(Words({1, 0, 0})).Deliver();
    EXPECT_EQ(AcctCliGetSkillBits().size(), 3u); // exactly the words sent
    EXPECT_EQ(Rec().Count(kUiAcctSkillSet), 1u);
    EXPECT_EQ(AcctBitsTest(AcctCliGetSkillBits(), 0), 1u);
    EXPECT_EQ(AcctBitsTest(AcctCliGetSkillBits(), 70), 0u);
}

TEST_F(AcctCliTest, PvpUpgradesKeepTheirWordsAndChangedCountsAppend) {
    // The first call stores its words at 0 and 1. The second has three words instead of two, so
    // they are appended at 2 to 4 and the entry's first moves to 2; the old two words stay in the
    // array without an entry.
    Upgrade(12, 1, {1, 2});
    Upgrade(12, 0, {3, 4, 5});
    ASSERT_EQ(Unlocks().pvpTable.size(), 1u);
    EXPECT_EQ(Unlocks().pvpTable[0].count, 3u);
    EXPECT_EQ(Unlocks().pvpTable[0].first, 2u);
    EXPECT_EQ(Unlocks().pvpWords.size(), 5u);
    Upgrade(12, 1, {7, 8, 9}); // same count: overwritten in place
    EXPECT_EQ(Unlocks().pvpWords, (std::vector<uint32_t>{1, 2, 7, 8, 9}));
    // An upgrade without words still gets an entry, and the table stays sorted by id, so 4 goes in
    // front of 12.
    Upgrade(4, 1, {});
    EXPECT_EQ(Unlocks().pvpTable[0].upgrade, 4u);
    // Of the four unlocks only the second was not silent.
    ASSERT_EQ(Rec().Count(kUiAcctPvpUnlocked), 1u);
    EXPECT_EQ(Rec().Last(kUiAcctPvpUnlocked).words, (std::vector<uint32_t>{12, ConstItemPvpGetItem(12)->key}));

    // The name of an unlocked upgrade comes from its stored words, of a locked one from its defaults.
    auto describe = [](uint32_t upgrade) {
        CodedString name = nullptr, description = nullptr;
        AcctCliGetPvpUpgradeName(upgrade, 1, &name, &description);
        return std::wstring(name ? name : L"") + L"|" + (description ? description : L"");
    };
    // Builds the expected text from words given by hand, so the test depends on which words are
    // used and not on the wording of the names.
    auto compose = [](uint32_t upgrade, std::vector<uint32_t> w) {
        CodedString name = nullptr, description = nullptr;
        ItemCliGetPvpUpgradeName(upgrade, 1, uint32_t(w.size()), w.data(), &name, &description);
        return std::wstring(name ? name : L"") + L"|" + (description ? description : L"");
    };
    EXPECT_EQ(describe(12), compose(12, {7, 8, 9}));
    // Upgrade 30 was never unlocked in this test, so its words have to come from the modifiers in
    // the constant table.
    const ConstItemPvpItemRow* row = ConstItemPvpGetItem(30);
    EXPECT_EQ(describe(30), compose(30, std::vector<uint32_t>(row->modifiers.ids, row->modifiers.ids + row->modifiers.count)));

    // 18 for a clear bit does nothing; for a set bit it locks the upgrade.
    SvcMsg(18).U(13).Deliver();
    EXPECT_EQ(Rec().Count(kUiAcctPvpLocked), 0u);
    SvcMsg(18).U(12).Deliver();
    EXPECT_EQ(Rec().Last(kUiAcctPvpLocked).words[0], 12u);
    EXPECT_EQ(AcctBitsTest(AcctCliGetPvpUpgradeBits(), 12), 0u);
    // The lock removed the entry of 12 along with its bit; the entry of upgrade 4 is the one left.
    EXPECT_EQ(Unlocks().pvpTable.size(), 1u);
}

TEST_F(AcctCliTest, TheFullListReplacesTheStoredOneSortedById) {
    // Two upgrades are stored beforehand to show that the commit replaces them and does not merge:
    // bit 1 is clear afterwards.
    Upgrade(1, 1, {10});
    Upgrade(2, 1, {20});
    ListEntry(7, {70, 71});
    ListEntry(3, {30});
    EXPECT_EQ(AcctCliIsPvpUpgradeListReceived(), 0u);
    EXPECT_EQ(AcctBitsTest(AcctCliGetPvpUpgradeBits(), 3), 0u); // pending until the end
    SvcMsg(28).Deliver();
    EXPECT_EQ(AcctCliIsPvpUpgradeListReceived(), 1u);
    EXPECT_EQ(Rec().Count(kUiAcctPvpListDone), 1u);
    EXPECT_EQ(AcctBitsTest(AcctCliGetPvpUpgradeBits(), 1), 0u);
    EXPECT_EQ(AcctBitsTest(AcctCliGetPvpUpgradeBits(), 7), 1u);
    ASSERT_EQ(Unlocks().pvpTable.size(), 2u);
    EXPECT_EQ(Unlocks().pvpTable[0].upgrade, 3u);
    // Words are reached through an entry's first index, which has to be right for the committed
    // array. Upgrade 3 owns the single word 30, and 71 is the second word of upgrade 7.
    EXPECT_EQ(Unlocks().pvpWords[Unlocks().pvpTable[0].first], 30u);
    EXPECT_EQ(Unlocks().pvpWords[Unlocks().pvpTable[1].first + 1], 71u);
    EXPECT_TRUE(Unlocks().pendingTable.empty() && Unlocks().pendingWords.empty());
    // Found by bisection although the server sent 7 first.
    SvcMsg(18).U(3).Deliver();
    EXPECT_EQ(Unlocks().pvpTable.size(), 1u);
    EXPECT_EQ(Unlocks().pvpTable[0].upgrade, 7u);
}

TEST_F(AcctCliTest, OutOfRangeUpgradesAndTheWordCapAreLoggedAndDropped) {
    SvcLog log;
    // Each of the three messages checks the id on its own, so each adds one logged problem, and
    // neither the stored nor the pending bits grow.
    Upgrade(390, 0, {1});
    ListEntry(500, {1});
    SvcMsg(18).U(391).Deliver();
    EXPECT_EQ(log.Problems(L"upgrade id out of range"), 3u);
    EXPECT_TRUE(Unlocks().pvpBits.empty() && Unlocks().pendingBits.empty());

    // A set bit without an entry: the bit is cleared and the lock logged, never asserted.
    AcctBitsSet(Unlocks().pvpBits, 9);
    SvcMsg(18).U(9).Deliver();
    EXPECT_EQ(AcctBitsTest(AcctCliGetPvpUpgradeBits(), 9), 0u);
    EXPECT_EQ(log.Problems(L"without an entry"), 1u);

    // Changing the word count again and again grows the word array up to its cap.
    std::vector<uint32_t> w(64, 5);
    uint32_t refused = 0;
    for (uint32_t i = 0; i < kAcctPvpWordCap / 60 + 10; ++i) {
        SvcMsg m(26);
        // The count alternates between 63 and 64, so it differs from the stored one each time and
        // the words are appended instead of overwritten. As each message brings more than 60
        // words, cap / 60 + 10 rounds are sure to pass the cap.
        const uint32_t n = 63 + i % 2;
        m.U(8).U(1).Repeat(n);
        for (uint32_t k = 0; k < n; ++k) m.U(i);
        m.Deliver();
        refused = uint32_t(log.Problems(L"table full"));
    }
    EXPECT_GT(refused, 0u);
    EXPECT_LE(Unlocks().pvpWords.size(), kAcctPvpWordCap);
    // A refused message must not disturb the entry: there is still one, and the range it names
    // lies within the array.
    ASSERT_EQ(Unlocks().pvpTable.size(), 1u);
    const AcctPvpUpgradeEntry& e = Unlocks().pvpTable[0];
    EXPECT_LE(e.first + e.count, Unlocks().pvpWords.size()); // the entry still names stored words
}

} // namespace
