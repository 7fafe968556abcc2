// The gallery's generated state: one deterministic state, built only through the services'
// registered message handlers (the services' test kit builds each message from its registered
// format, so every value fits by construction).
#include "tests/Gallery/Gallery.h"

#include "Text/TextApi.h"

#include <string>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

constexpr uint32_t kBag0 = 110, kBag1 = 111;
constexpr uint32_t kItemFirst = 2000;
// The items' model file: its picture stream (1) holds the gallery's icon colour.
constexpr uint32_t kItemModel = 5001;

void Skills() {
    // The bar: skills 1 to 8, none recharging.
    std::string skills, copies(32, '\0');
    for (uint32_t s = 1; s <= 8; ++s) skills.append(reinterpret_cast<const char*>(&s), 4);
    EXPECT_EQ(SvcMsg(219).U(kAgent).List(skills).List(copies).U(1).Deliver(), 1);
}

// The gallery's strings (tests/Gallery/data/GalleryStrings.txt) and literal texts, coded.
std::wstring T(uint32_t id) { return TextEncode(id); }
std::wstring Literal(const wchar_t* text) {
    return TextEncodeParams(8, uint32_t(kTextParamStr1), text, uint32_t(kTextParamEnd));
}

void Quests() {
    // The quests of the shared content (tests/world/WorldContent.h), the local world's too.
    using namespace worldcontent;
    for (const Quest& q : kQuests) {
        EXPECT_EQ(SvcMsg(80).U(q.id).U(0).Str(T(kQuestRegionText)).Str(T(q.name)).Str(T(kQuestPlaceText)).U(kMission)
                      .Deliver(),
                  1);
        EXPECT_EQ(SvcMsg(76).U(q.id).Str(T(kQuestDescriptionText)).Str(T(kQuestObjectiveText)).Deliver(), 1);
    }
    // The first quest active (its objectives: GalleryStateTrade.cpp), and the current mission's
    // two objectives, each under its own id (an id given twice is one objective).
    EXPECT_EQ(SvcMsg(83).U(worldcontent::kQuests[0].id).F(10).F(20).U(0).U(kMission).Deliver(), 1);
    EXPECT_EQ(SvcMsg(188).U(1u).U(0).Str(Literal(L"Light the lantern at the bridge")).Deliver(), 1);
    EXPECT_EQ(SvcMsg(188).U(2u).U(0).Str(Literal(L"Light the lantern at the mill")).Deliver(), 1);
}

void Item(uint32_t id, uint32_t quantity) {
    EXPECT_EQ(SvcMsg(354).U(id).U(kItemModel).U(11).U(0).U(0).U(0).U(0).U(0).U(5).Deliver(), 1);
    const std::wstring name = T(60020);
    EXPECT_EQ(SvcMsg(356).U(id).U(0).U(quantity).Str(name).Repeat(0).Deliver(), 1);
}

void Bags() {
    EXPECT_EQ(SvcMsg(327).U(kAgent).U(0).Deliver(), 1);
    EXPECT_EQ(SvcMsg(322).U(kAgent).U(1).U(0).U(kBag0).U(20).U(DescribeBagItem(0)).Deliver(), 1);
    EXPECT_EQ(SvcMsg(322).U(kAgent).U(1).U(1).U(kBag1).U(10).U(DescribeBagItem(1)).Deliver(), 1);
    uint32_t id = kItemFirst;
    for (uint32_t i = 0; i < kFirstBagItems; ++i, ++id) {
        Item(id, 1 + i % 3);
        EXPECT_EQ(SvcMsg(321).U(kAgent).U(id).U(kBag0).U(i).Deliver(), 1);
    }
    for (uint32_t i = 0; i < kSecondBagItems; ++i, ++id) {
        Item(id, 1);
        EXPECT_EQ(SvcMsg(321).U(kAgent).U(id).U(kBag1).U(i).Deliver(), 1);
    }
    EXPECT_EQ(SvcMsg(323).U(kAgent).U(1250u).Deliver(), 1); // gold
}

} // namespace

void BuildEmpty() {
    BuildHeroes(false);
    BuildCharacterData();
    EXPECT_EQ(SvcMsg(327).U(kAgent).U(0).Deliver(), 1);
    BuildWorldEmpty();
    BuildBookEmpty();
    BuildParty(false);
    BuildPvpItems(false);
    BuildHudText(false);
    BuildHudSkills(false);
    BuildHudObserve(false);
}

void Build() {
    BuildHeroes(true);
    BuildCharacterData();
    Skills();
    Quests();
    Bags();
    BuildSocial();
    BuildWorld();
    BuildGuild();
    BuildTrade();
    BuildQuestObjectives();
    BuildMap();
    BuildSkills();
    BuildBookPages();
    BuildPvp();
    BuildItems();
    BuildParty(true);
    BuildForms();
    BuildHud();
    BuildPvpItems(true);
    BuildHudText(true);
    BuildHudSkills(true);
    BuildHudObserve(true);
}

} // namespace gallerystate
