// The vendor tests' part of the server's side: see VendorFeed.h.
#include "tests/UiVendor/VendorFeed.h"

#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Acct/AcctCliContext.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Item/ItemName.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"

#include "Text/TextApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vendorfeed {

// Sends 354 first and 356 second because 354 alone leaves an item undescribed. The value and the
// flags travel in 354; 356 adds quantity 1, the coded name and a modifier count of 0.
void Item(uint32_t id, uint32_t value, uint32_t flags) {
    EXPECT_EQ(svctest::SvcMsg(354).U(id).U(5001).U(2).U(0).U(0).U(0).U(0).U(flags).U(value).Deliver(), 1);
    // Text 8 carries the literal string given under key 7. The closing 0 ends the key and value
    // list, so it must stay last.
    const std::wstring name = TextEncodeParams(8, 7u, L"Copper Lantern", 0u);
    EXPECT_EQ(svctest::SvcMsg(356).U(id).U(0).U(1).Str(name).Repeat(0).Deliver(), 1);
}

void Controlled(bool on) {
    // Static because the context keeps a pointer to it after this call returns.
    static CharCliAgentBase base{};
    base.agent = 40;
    if (CharCliContext* c = CharCliCtx()) c->controlledBase = on ? &base : nullptr;
}

// Edits the account's feature list in place. The list must stay sorted by id, since the binary
// search relies on that order. ASSERT_NE leaves only this function, so the calling test runs on
// after a failure here.
void Feature(uint32_t id, uint32_t total) {
    AcctCliContext* c = AcctCliCtx();
    ASSERT_NE(c, nullptr);
    auto& f = c->features;
    auto at = std::lower_bound(f.begin(), f.end(), id, [](const AcctFeature& a, uint32_t v) { return a.id < v; });
    if (at != f.end() && at->id == id) {
        // A total of 0 erases an existing entry. For an id that is not listed it does nothing, so
        // a test may clear features it never set.
        if (total) at->total = total;
        else f.erase(at);
    } else if (total) {
        // Inserting at the lower bound keeps the order: with ids 4 and 45 present, id 5 goes
        // between them.
        f.insert(at, AcctFeature{id, total, 0});
    }
}

// The name goes to player record 4 and the mission context is pointed at the same number, so both
// must change together.
void PlayerName(const wchar_t* raw) {
    CharCliPlayerAt(4, "vendor feed")->rawName = raw;
    MsCliCtx()->playerNumber = 4;
}

// Writes the counter directly and broadcasts nothing. A control that already exists has to be told
// by the test, for example with event 0x10000066.
void Points(uint32_t kind, int32_t shown) {
    CharCliContext* c = CharCliCtx();
    ASSERT_NE(c, nullptr);
    c->points[kind].shown = shown;
}

// The modifier list depends on the arguments: kind 46 leaves out word 603 and price 0 leaves out
// word 614. Kind 3 with price 5 sends two words, while kind 46 with price 0 sends a count of 0.
void Unlockable(uint32_t id, uint32_t type, uint32_t kind, uint32_t price) {
    EXPECT_EQ(svctest::SvcMsg(354).U(id).U(5001).U(type).U(0).U(0).U(0).U(0).U(0).U(5).Deliver(), 1);
    std::vector<uint32_t> mods;
    if (kind != 46) mods.push_back(ItemModWord(603, kind, 0));
    // The price is ORed into a word built with zero arguments, so it must fit in the bits that the
    // modifier number leaves clear.
    if (price) mods.push_back(ItemModWord(614, 0, 0) | price);
    const std::wstring name = TextEncodeParams(8, 7u, L"Ember Rune", 0u);
    svctest::SvcMsg m(356);
    // The count goes out before the words and must equal the number of words that follow.
    m.U(id).U(0).U(1).Str(name).Repeat(uint32_t(mods.size()));
    for (uint32_t w : mods) m.U(w);
    EXPECT_EQ(m.Deliver(), 1);
}

void Rune(uint32_t id, uint32_t kind) {
    EXPECT_EQ(svctest::SvcMsg(354).U(id).U(5001).U(10).U(0).U(0).U(0).U(0).U(0x80000).U(5).Deliver(), 1);
    const std::wstring name = TextEncodeParams(8, 7u, L"Ember Rune", 0u);
    EXPECT_EQ(svctest::SvcMsg(356).U(id).U(0).U(1).Str(name).Repeat(1).U(ItemModWord(590, 0, 0) | kind).Deliver(), 1);
}

// Each hero adds five fields in the order of HeroOffer, after a count of heroes rather than of
// fields. An empty list sends a count of 0.
void Heroes(uint32_t kind, const std::vector<HeroOffer>& heroes) {
    svctest::SvcMsg m(120);
    m.U(kind).Repeat(uint32_t(heroes.size()));
    for (const HeroOffer& h : heroes) m.U(h.hero).U(h.profession).U(h.look1).U(h.look2).U(h.unlocked);
    EXPECT_EQ(m.Deliver(), 1);
}

// The guild's id is one character repeated 16 times, so guilds that must differ need different
// characters.
void Guild(uint32_t index, char id, const wchar_t* name, const uint32_t tabard[7], bool hasTabard) {
    svctest::SvcMsg m(292);
    // A guild's state value of 20 or more says that it has a tabard.
    m.U(index).Bytes(std::string(16, id)).Str(name).Str(L"TAG").U(hasTabard ? 20 : 1).U(1);
    // All seven words are sent even without a tabard; only the state value above tells the two
    // cases apart. The array parameter is a plain pointer, so the caller must supply seven words.
    for (uint32_t i = 0; i < 7; ++i) m.U(tabard[i]);
    EXPECT_EQ(m.U(kGuildFactionNone).U(0).U(0).U(0).U(0).U(0).Deliver(), 1);
}

// Every field is sent as a number, so this suits only messages without strings or byte lists.
void CharMessage(uint32_t code, const std::vector<uint32_t>& fields) {
    svctest::SvcMsg m(code);
    for (uint32_t f : fields) m.U(f);
    EXPECT_EQ(m.Deliver(), 1);
}
void Described(uint32_t id, uint32_t type, uint32_t flags, uint32_t def, uint32_t defByte, uint32_t kindCode,
               uint32_t quantity, const std::vector<uint32_t>& modifiers) {
    // The definition travels shifted up by one so that 0 can mean none: 0 becomes 1, 1497 becomes
    // 1498, and 1498 or more becomes 0.
    const uint32_t field = def >= 1498 ? 0 : def + 1;
    EXPECT_EQ(svctest::SvcMsg(354).U(id).U(5001).U(type).U(0).U(0).U(field).U(defByte).U(flags).U(5).Deliver(), 1);
    const std::wstring name = TextEncodeParams(8, 7u, L"Copper Lantern", 0u);
    svctest::SvcMsg named(356);
    named.U(id).U(kindCode).U(quantity).Str(name).Repeat(uint32_t(modifiers.size()));
    for (uint32_t w : modifiers) named.U(w);
    EXPECT_EQ(named.Deliver(), 1);
}

// Sends 354 without the 356 that would describe the item. The value sent is 5, whatever an earlier
// call gave.
void InfoAgain(uint32_t id, uint32_t type, uint32_t flags) {
    EXPECT_EQ(svctest::SvcMsg(354).U(id).U(5001).U(type).U(0).U(0).U(0).U(0).U(flags).U(5).Deliver(), 1);
}

void CustomText(uint32_t id, const wchar_t* text) { EXPECT_EQ(svctest::SvcMsg(317).U(id).Str(text).Deliver(), 1); }

void OwnSkill(uint32_t skill) { EXPECT_EQ(svctest::SvcMsg(221).U(skill).U(1).Deliver(), 1); }

void MerchantPage(uint32_t agent, uint32_t kind, const std::vector<uint32_t>& listA, const std::wstring& text) {
    EXPECT_EQ(svctest::SvcMsg(197).U(agent).Deliver(), 1);
    // Ten values go out as a message of 8 and one of 2. An empty list sends no 216 at all.
    for (size_t at = 0; at < listA.size(); at += 8) {
        const size_t n = std::min<size_t>(8, listA.size() - at);
        // The list field takes raw bytes, hence four per value, copied in the machine's own byte
        // order.
        const std::string bytes(reinterpret_cast<const char*>(listA.data() + at), n * 4);
        EXPECT_EQ(svctest::SvcMsg(216).List(bytes).Deliver(), 1);
    }
    EXPECT_EQ(svctest::SvcMsg(198).U(kind).Str(text).Deliver(), 1);
}

void TraderOffer(uint32_t kind, const std::vector<uint32_t>& items, const std::vector<uint32_t>& prices) {
    // Splits a list into messages of at most `at_most` words; the last one carries the remainder.
    const auto send = [](uint32_t code, const std::vector<uint32_t>& words, size_t at_most) {
        for (size_t at = 0; at < words.size(); at += at_most) {
            const size_t n = std::min(at_most, words.size() - at);
            const std::string bytes(reinterpret_cast<const char*>(words.data() + at), n * 4);
            EXPECT_EQ(svctest::SvcMsg(code).List(bytes).Deliver(), 1);
        }
    };
    // Both lists go out before 134, which names the page they belong to. Five items with five
    // prices make one 216 of 5, then two 217 of 4 and 1.
    send(216, items, 8);
    send(217, prices, 4);
    EXPECT_EQ(svctest::SvcMsg(134).U(kind).Deliver(), 1);
}

void MapId(uint32_t map) { MsCliCtx()->mapId = map; }

} // namespace vendorfeed
