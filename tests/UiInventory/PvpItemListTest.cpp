// The PvP item and upgrade lists in the UI harness over a stand-in table of what they read (the
// compiled PvP tables hold placeholder rows): the pages' tables and the upgrade fitting rule,
// which rows a set-up offers, their order (none row, met requirements, ids; unlocked upgrades
// by sort key before locked ones), the hero's worn-item row, locked and unavailable rows greyed
// and not selectable, the selection falling back to the first shown row, and set-ups from
// outside checked.
#include "tests/UiInventory/InvHarness.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Inventory/InvTest.h"
#include "Ui/UiArt.h"
#include "Ui/Inventory/PvpItemList.h"

#include <map>
#include <set>

using namespace itemtest;

namespace {

constexpr uint32_t kOwnAgent = kAgent, kHeroA = kHeroAgent;

struct PvpFake {
    std::map<uint32_t, PvpItemFields> items;
    std::map<uint32_t, PvpUpgradeFields> upgrades;
    std::set<uint32_t> unlocked;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> worn;  // (agent, slot) -> item
    std::map<uint32_t, uint32_t> itemFlags;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> attributes; // (agent, attribute) -> points
    uint32_t mask2 = 0x3;
};
PvpFake* g_pvp = nullptr;

// Item types equip to slots as the item service says for the types used here.
uint32_t SlotOfType(uint32_t type) {
    switch (type) {
    case 5: case 15: case 26: case 2: case 22: return 0;
    case 12: case 24: case 39: return 1;
    case 7: return 2;
    case 19: return 3;
    case 16: return 4;
    case 4: return 5;
    case 13: return 6;
    default: return 9;
    }
}

PvpListLinks FakeLinks() {
    PvpListLinks l{};
    l.Item = [](uint32_t id, PvpItemFields* out) {
        const auto it = g_pvp->items.find(id);
        *out = it == g_pvp->items.end() ? PvpItemFields{} : it->second;
    };
    l.Upgrade = [](uint32_t id, PvpUpgradeFields* out) {
        const auto it = g_pvp->upgrades.find(id);
        *out = it == g_pvp->upgrades.end() ? PvpUpgradeFields{} : it->second;
    };
    l.ContentMask2 = [] { return g_pvp->mask2; };
    l.UpgradeUnlocked = [](uint32_t id) { return g_pvp->unlocked.count(id) ? 1u : 0u; };
    l.Attribute = [](uint32_t agent, uint32_t a) {
        const auto it = g_pvp->attributes.find({agent, a});
        return it == g_pvp->attributes.end() ? 0u : it->second;
    };
    l.OwnAgent = [] { return kOwnAgent; };
    l.EquippedItem = [](uint32_t agent, uint32_t slot) {
        const auto it = g_pvp->worn.find({agent, slot});
        return it == g_pvp->worn.end() ? 0u : it->second;
    };
    l.ItemFlags = [](uint32_t item) { return g_pvp->itemFlags.count(item) ? g_pvp->itemFlags[item] : 0u; };
    l.TypeEquipSlot = &SlotOfType;
    l.ItemTexts = [](uint32_t, CodedString* name, CodedString* description) {
        *name = TextEncode(8);
        *description = TextEncode(4);
    };
    l.UpgradeTexts = [](uint32_t, CodedString* name, CodedString* description) {
        *name = TextEncode(8);
        *description = nullptr;
    };
    l.EquippedTexts = [](uint32_t, CodedString* name, CodedString* description) {
        *name = TextEncode(765);
        *description = nullptr;
    };
    return l;
}

// An item definition offered on page 0 (type 5, slot 0) to any profession, no requirement.
PvpItemFields Item(uint32_t type = 5, uint32_t profession = kPvpNoProfession, uint32_t content = 0) {
    return PvpItemFields{1, type, profession, content, 0x1, 0, 0, 0};
}
PvpItemFields Needs(uint32_t attribute, uint32_t value) {
    PvpItemFields f = Item();
    f.hasRequirement = 1;
    f.attribute = attribute;
    f.value = value;
    return f;
}
PvpUpgradeFields Upgrade(uint32_t type, uint32_t sortKey, uint32_t mask = 0x10000) {
    return PvpUpgradeFields{1, type, 0, mask, 0, kPvpNoProfession, sortKey};
}

std::vector<uint32_t> Ids(FrameId list, bool shownOnly = false) {
    PvpListRow rows[400];
    const uint32_t n = PvpListRows(list, rows, 400);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < n && i < 400; ++i)
        if (!shownOnly || rows[i].shown) ids.push_back(rows[i].id);
    return ids;
}

class PvpItemListTest : public InvHarness {
public:
    void SetUp() override {
        InvHarness::SetUp();
        if (HasFatalFailure()) return;
        g_pvp = &m_fake;
        m_links = FakeLinks();
        PvpListTestSetLinks(&m_links);
    }
    void TearDown() override {
        PvpListTestSetLinks(nullptr);
        g_pvp = nullptr;
        InvHarness::TearDown();
    }
    FrameId Open(uint32_t kind, uint32_t mask, uint32_t character = kOwnAgent) {
        const PvpListCreate c{character, mask, kind};
        const FrameId list = CreateAt(&PvpItemListProc, FrameRect{0, 0, 500, 700}, 0, 4, reinterpret_cast<intptr_t>(&c),
                                      L"PvpList");
        ClearNotices();
        return list;
    }
    static void Setup(FrameId list, uint32_t character, uint32_t page, uint32_t type, uint32_t profession, uint32_t slot) {
        const PvpListSetup s{character, page, type, profession, slot};
        FrameSend(list, kPvpListMsgSetup, reinterpret_cast<intptr_t>(&s), 0);
    }
    static uint32_t Selected(FrameId list) { return uint32_t(FrameSend(list, kPvpListMsgSelected, 0, 0)); }
    std::vector<intptr_t> Selections() {
        std::vector<intptr_t> out;
        for (const UiNotice& n : NoticesOf(kPvpListNotifySelected)) out.push_back(n.wparam);
        return out;
    }

    PvpFake m_fake;
    PvpListLinks m_links{};
};

TEST(PvpTables, PagesTheirTypesAndSlotsAndTheUpgradeFittingRule) {
    const struct {
        uint32_t page, slot;
        std::vector<uint32_t> types;
    } pages[] = {{0, 0, {5, 15, 26, 32, 35}}, {1, 0, {2, 22, 27, 28, 36}}, {2, 1, {12, 24, 39}}, {3, 4, {16}},
                 {4, 2, {7}},                 {5, 6, {13}},                {6, 3, {19}},         {7, 5, {4}}};
    for (const auto& p : pages) {
        EXPECT_EQ(PvpPageSlot(p.page), p.slot) << p.page;
        for (uint32_t t = 0; t <= 46; ++t)
            EXPECT_EQ(PvpPageHasItemType(p.page, t), std::count(p.types.begin(), p.types.end(), t) == 1) << p.page << " " << t;
    }
    EXPECT_EQ(PvpPageSlot(8), kPvpNoSlot);
    EXPECT_FALSE(PvpPageHasItemType(8, 5));
    EXPECT_FALSE(PvpPageHasItemType(0xFFFFFFFF, 5));
    const uint32_t defaults[][2] = {{0, 46}, {1, 46}, {2, 7}, {3, 19}, {4, 16}, {5, 4}, {6, 13}, {7, 46}, {9, 46}, {100, 46}};
    for (const auto& d : defaults) EXPECT_EQ(PvpSlotDefaultItemType(d[0]), d[1]) << d[0];

    const struct {
        uint32_t list, upgrade;
        bool fits;
    } fits[] = {
        {2, 37, true},   {2, 38, true},   {2, 40, true},  {2, 41, false}, {35, 35, true}, {36, 2, false},
        {22, 37, true},  {26, 41, true},  {26, 38, false}, {12, 39, true}, {24, 40, true}, {39, 37, false},
        {7, 0, true},    {19, 19, true},  {4, 37, false}, {46, 0, true},  {46, 41, true}, {11, 11, true},
        {11, 37, false}, {0, 0, true},    {0, 40, false},
    };
    for (const auto& f : fits) EXPECT_EQ(PvpUpgradeFitsItemType(f.list, f.upgrade), f.fits) << f.list << " " << f.upgrade;
}

TEST_F(PvpItemListTest, AnItemListOffersTheRowsThatFitAndPutsMetRequirementsFirstAfterTheCurrentItemRow) {
    m_fake.items[3] = Item();
    m_fake.items[4] = Needs(7, 10);                 // not met (9 points)
    m_fake.items[5] = Needs(8, 5);                  // met
    m_fake.items[6] = Item(5, 2);                   // the list's profession
    m_fake.items[7] = Item(5, 4);                   // another profession
    m_fake.items[8] = Item(2);                      // page 1's type
    m_fake.items[9] = Item(5, kPvpNoProfession, 1); // content bit 1, held
    m_fake.items[10] = Item(5, kPvpNoProfession, 5); // content bit 5, not held
    m_fake.items[11] = Item(5, kPvpNoProfession, 40); // beyond the mask
    m_fake.items[12] = Item();
    m_fake.items[12].available = 0;
    m_fake.items[13] = Item();
    m_fake.items[13].categoryMask = 0;
    m_fake.items[14] = Needs(8, 1); // met
    m_fake.attributes[{kOwnAgent, 7}] = 9;
    m_fake.attributes[{kOwnAgent, 8}] = 5;
    const FrameId list = Open(kPvpListItems, 0xFFFFFFFF);
    Setup(list, kOwnAgent, 0, kPvpAnyItemType, 2, 0);
    EXPECT_EQ(Ids(list), (std::vector<uint32_t>{0, 5, 14, 3, 4, 6, 9}));
    EXPECT_EQ(Ids(list, true), (std::vector<uint32_t>{5, 14, 3, 4, 6, 9})) << "row 0 stays hidden while nothing is worn";
    EXPECT_EQ(Selected(list), kPvpNoSelection);
    EXPECT_TRUE(Selections().empty());

    // The attribute drops below the requirement: the rows are judged again and re-sorted.
    m_fake.attributes[{kOwnAgent, 8}] = 3;
    const uint32_t words[2] = {kOwnAgent, 0};
    Broadcast(kUiAttribEntry, words);
    EXPECT_EQ(Ids(list), (std::vector<uint32_t>{0, 14, 3, 4, 5, 6, 9}));
    EXPECT_EQ(PvpEntryRead(PvpListRowFrame(list, 5)).descColour, kPvpDescNotMet);
    EXPECT_EQ(PvpEntryRead(PvpListRowFrame(list, 14)).descColour, kPvpDescColour);

    // The account loses content bit 1 while the list stands: row 9 greys, is disabled and names
    // its chapter in its tooltip.
    EXPECT_EQ(PvpEntryRead(PvpListRowFrame(list, 9)).tipChapter, kPvpNoSelection);
    m_fake.mask2 = 0x1;
    const uint32_t unlock[4] = {1, 0, 0, 0};
    Broadcast(kUiAcctPvpUnlocked, unlock);
    const PvpEntryLook lost = PvpEntryRead(PvpListRowFrame(list, 9));
    EXPECT_EQ(lost.enabled, 0u);
    EXPECT_EQ(lost.nameColour, kPvpGreyColour);
    EXPECT_EQ(lost.descColour, kPvpDescUnavailable);
    EXPECT_EQ(lost.tipChapter, 1u);
    EXPECT_EQ(PvpEntryRead(PvpListRowFrame(list, 3)).tipChapter, kPvpNoSelection);
}

TEST_F(PvpItemListTest, AHerosItemListOnPagesThreeToSevenHasOnlyTheWornItemRow) {
    m_fake.items[20] = Item(16);
    m_fake.items[21] = Item(7);
    const struct {
        uint32_t page, slot, worn;
        bool shown;
    } cases[] = {{3, 4, 900, true}, {4, 2, 0, false}, {7, 5, 901, true}};
    for (const auto& c : cases) {
        m_fake.worn.clear();
        if (c.worn) m_fake.worn[{kHeroA, c.slot}] = c.worn;
        const FrameId list = Open(kPvpListItems, 0xFFFFFFFF, kHeroA);
        Setup(list, kHeroA, c.page, kPvpAnyItemType, 3, c.slot);
        EXPECT_EQ(Ids(list), std::vector<uint32_t>{0}) << c.page;
        PvpListRow row{};
        PvpListRows(list, &row, 1);
        EXPECT_EQ(row.shown, c.shown) << c.page;
        EXPECT_EQ(PvpEntryRead(PvpListRowFrame(list, 0)).equippedItem, c.worn) << c.page;
        FrameDestroy(list);
    }
    // The player's own list on page 3 offers the table's rows, and the worn row only when the
    // worn item is itself a PvP item (both flag bits).
    m_fake.worn[{kOwnAgent, 4}] = 902;
    const FrameId own = Open(kPvpListItems, 0xFFFFFFFF);
    Setup(own, kOwnAgent, 3, kPvpAnyItemType, 3, 4);
    EXPECT_EQ(Ids(own), (std::vector<uint32_t>{0, 20}));
    EXPECT_EQ(Ids(own, true), std::vector<uint32_t>{20});
    m_fake.itemFlags[903] = 0x10000010;
    m_fake.worn[{kOwnAgent, 4}] = 903;
    const uint32_t equipped[4] = {kOwnAgent, 903, 4, 0};
    Broadcast(kUiItemEquipped, equipped);
    EXPECT_EQ(Ids(own, true), (std::vector<uint32_t>{0, 20}));
    EXPECT_EQ(PvpEntryRead(PvpListRowFrame(own, 0)).equippedItem, 903u);
}

TEST_F(PvpItemListTest, LockedUpgradesComeLastGreyedAndStayUnselectedWhenClicked) {
    m_fake.upgrades[30] = Upgrade(37, 5);
    m_fake.upgrades[31] = Upgrade(37, 1); // locked
    m_fake.upgrades[32] = Upgrade(2, 9);
    m_fake.upgrades[33] = Upgrade(38, 2);
    m_fake.upgrades[34] = Upgrade(41, 0);             // does not fit type 2
    m_fake.upgrades[35] = Upgrade(37, 0, 0x100000);   // another category
    m_fake.upgrades[36] = Upgrade(37, 0);
    m_fake.upgrades[36].hidden = 1;
    m_fake.upgrades[37] = Upgrade(40, 3);
    m_fake.upgrades[37].contentBit = 6;              // content not held: greyed, disabled
    m_fake.unlocked = {30, 32, 33};
    const FrameId list = Open(kPvpListUpgrades, 0x10000);
    Setup(list, kOwnAgent, 1, 2, 3, 0);
    // Content bit 6 is not held: the row is not offered at all.
    EXPECT_EQ(Ids(list), (std::vector<uint32_t>{33, 30, 32, 31}));
    EXPECT_EQ(FrameSend(list, kPvpListMsgHasRows, 0, 0), 1);
    const PvpEntryLook locked = PvpEntryRead(PvpListRowFrame(list, 31));
    EXPECT_EQ(locked.locked, 1u);
    EXPECT_EQ(locked.enabled, 0u);
    EXPECT_EQ(locked.nameColour, kPvpGreyColour);
    EXPECT_EQ(locked.descColour, kPvpDescUnavailable);
    const PvpEntryLook open = PvpEntryRead(PvpListRowFrame(list, 30));
    EXPECT_EQ(open.enabled, 1u);
    EXPECT_EQ(open.nameColour, kPvpNameColour);
    EXPECT_EQ(open.descColour, kPvpDescColour);

    Advance(0.1f);
    ClickOn(PvpListRowFrame(list, 31));
    EXPECT_EQ(Selected(list), kPvpNoSelection);
    EXPECT_TRUE(Selections().empty());
    EXPECT_EQ(PvpEntryRead(PvpListRowFrame(list, 31)).selected, 0u);
    ClickOn(PvpListRowFrame(list, 32));
    EXPECT_EQ(Selected(list), 32u);
    EXPECT_EQ(Selections(), std::vector<intptr_t>{32});
    EXPECT_EQ(PvpEntryRead(PvpListRowFrame(list, 32)).selected, 1u);

    // The account unlocks 31: it takes its place by sort key and becomes selectable.
    m_fake.unlocked.insert(31);
    const uint32_t unlock[4] = {31, 0, 0, 0};
    Broadcast(kUiAcctPvpUnlocked, unlock);
    EXPECT_EQ(Ids(list), (std::vector<uint32_t>{31, 33, 30, 32}));
    EXPECT_EQ(PvpEntryRead(PvpListRowFrame(list, 31)).enabled, 1u);
}

TEST_F(PvpItemListTest, AnUpgradeListForAnyTypeShowsItsCategoryAndAnEmptyOneGetsTheNoneRow) {
    for (uint32_t id = 50; id < 60; ++id) m_fake.upgrades[id] = Upgrade(id % 42, id);
    m_fake.upgrades[60] = Upgrade(1, 0, 0x04000000);
    m_fake.upgrades[61] = Upgrade(1, 0);
    m_fake.upgrades[61].profession = 5;
    m_fake.upgrades[62] = Upgrade(1, 0);
    m_fake.upgrades[62].available = 0;
    for (uint32_t id = 50; id < 63; ++id) m_fake.unlocked.insert(id);
    const FrameId list = Open(kPvpListUpgrades, 0x10000);
    Setup(list, kOwnAgent, 0, kPvpAnyItemType, 3, 0);
    EXPECT_EQ(Ids(list), (std::vector<uint32_t>{50, 51, 52, 53, 54, 55, 56, 57, 58, 59}));

    // A type no upgrade fits: the none row alone, and the list counts as empty.
    Setup(list, kOwnAgent, 0, 33, 3, 0);
    EXPECT_EQ(Ids(list), std::vector<uint32_t>{0});
    EXPECT_EQ(FrameSend(list, kPvpListMsgHasRows, 0, 0), 0);
    const PvpEntryLook none = PvpEntryRead(PvpListRowFrame(list, 0));
    EXPECT_EQ(none.enabled, 1u);
    EXPECT_EQ(none.locked, 0u);
}

TEST_F(PvpItemListTest, SelectingAHiddenOrMissingRowSelectsTheFirstShownRowAndNotifies) {
    m_fake.items[3] = Item();
    m_fake.items[8] = Item();
    const FrameId list = Open(kPvpListItems, 0xFFFFFFFF);
    Setup(list, kOwnAgent, 0, kPvpAnyItemType, 2, 0);
    const struct {
        uint32_t ask, selected;
        std::vector<intptr_t> notices;
    } cases[] = {
        {8, 8, {}},                                 // shown: selected without notice
        {8, 8, {}},                                 // the same id again: nothing
        {0, 3, {3}},                                // row 0 is hidden: the first shown row
        {200, 3, {3}},                              // missing: the first shown row, told even when it was selected
        {kPvpNoSelection, kPvpNoSelection, {}},     // none: no notice
        {200, 3, {3}},                              // missing: the first shown row, told
    };
    for (const auto& c : cases) {
        ClearNotices();
        FrameSend(list, kPvpListMsgSelect, intptr_t(c.ask), 0);
        EXPECT_EQ(Selected(list), c.selected) << c.ask;
        EXPECT_EQ(Selections(), c.notices) << c.ask;
    }
    EXPECT_EQ(PvpEntryRead(PvpListRowFrame(list, 3)).selected, 1u);
    EXPECT_EQ(PvpEntryRead(PvpListRowFrame(list, 8)).selected, 0u);

    // The same set-up again keeps rows and selection; a changed one rebuilds without selection.
    Setup(list, kOwnAgent, 1, kPvpAnyItemType, 2, 0);
    EXPECT_EQ(Selected(list), 3u);
    Setup(list, kOwnAgent, 0, kPvpAnyItemType, 4, 0);
    EXPECT_EQ(Selected(list), kPvpNoSelection);
}

TEST_F(PvpItemListTest, SetUpsFromOutsideAreCheckedAndAPressPlaysTheSoundAndSelects) {
    m_fake.items[3] = Item();
    const FrameId list = Open(kPvpListItems, 0xFFFFFFFF);
    Setup(list, kOwnAgent, 0, kPvpAnyItemType, 4000, 0);
    EXPECT_EQ(LogCount(L"profession 4000"), 1u);
    EXPECT_EQ(Ids(list), (std::vector<uint32_t>{0, 3})) << "profession none takes rows of any profession only";
    Setup(list, kOwnAgent, 0, kPvpAnyItemType, 2, 77);
    EXPECT_EQ(LogCount(L"slot 77"), 1u);
    EXPECT_EQ(Ids(list), std::vector<uint32_t>{0}) << "no slot: no table rows";
    Setup(list, kOwnAgent, 0xFFFFFFFF, kPvpAnyItemType, 2, 0);
    EXPECT_EQ(Ids(list), std::vector<uint32_t>{0}) << "a page the window lacks has no item types";

    // The page alone is not compared: a list belongs to one page.
    Setup(list, kOwnAgent, 0, kPvpAnyItemType, 2, 0);
    EXPECT_EQ(Ids(list), std::vector<uint32_t>{0});
    Setup(list, kOwnAgent, 0, kPvpAnyItemType, 3, 0);
    EXPECT_EQ(Ids(list), (std::vector<uint32_t>{0, 3}));
    Advance(0.1f);
    ClickOn(PvpListRowFrame(list, 3));
    EXPECT_EQ(Selections(), std::vector<intptr_t>{3});
}

} // namespace

namespace {

TEST_F(PvpItemListTest, OnceEveryRowsTextsAreInTheListScrollsToItsSelectionAQuarterSecondLater) {
    for (uint32_t id = 1; id <= 40; ++id) m_fake.items[id] = Item();
    const PvpListCreate c{kOwnAgent, 0xFFFFFFFF, kPvpListItems};
    const FrameId list = CreateAt(&PvpItemListProc, FrameRect{0, 0, 400, 300}, 0, 4, reinterpret_cast<intptr_t>(&c), L"PvpList");
    Setup(list, kOwnAgent, 0, kPvpAnyItemType, 2, 0);
    FrameSend(list, kPvpListMsgSelect, 40, 0);
    const FrameId view = FrameGetChild(list, kPvpListChildView);
    const auto position = [&] {
        CtlScrollState s{};
        CtlViewGetVertScroll(view, &s);
        return s;
    };
    Step(0.05f);
    PumpTexts();
    Step(0.1f);
    const CtlScrollState before = position();
    EXPECT_NE(before.first, before.last) << "forty rows do not fit: the view scrolls";
    Step(0.2f);
    const CtlScrollState after = position();
    EXPECT_NE(after.position, before.position) << "scrolled to the last row";

    // The panel the list sits on takes its margins.
    const FrameRect outer = FrameGetFrameRect(list), inner = FrameGetClientRect(list);
    EXPECT_FLOAT_EQ((inner.x2 - inner.x1) + kUiPanelMargins.left + kUiPanelMargins.right, outer.x2 - outer.x1);
    EXPECT_FLOAT_EQ((inner.y2 - inner.y1) + kUiPanelMargins.top + kUiPanelMargins.bottom, outer.y2 - outer.y1);
}

// A row's name and description also reach its own text slots 1 and 2, decoded as its text
// controls show them; a row without a description leaves slot 2 empty.
TEST_F(PvpItemListTest, ARowsNameAndDescriptionReachItsTextSlots) {
    m_links.ItemTexts = [](uint32_t, CodedString* name, CodedString* description) {
        *name = TextEncode(766);
        *description = TextEncode(24);
    };
    m_fake.items[3] = Item();
    m_fake.worn[{kOwnAgent, 0}] = 77; // row 0 shows the worn item: a name, no description
    const FrameId items = Open(kPvpListItems, 0xFFFFFFFF);
    Setup(items, kOwnAgent, 0, kPvpAnyItemType, 2, 0);
    PumpTexts();
    const auto shown = [](FrameId row, uint32_t child) {
        Array<wchar_t> text;
        CtlTextGetText(FrameGetChild(row, child), &text);
        std::wstring out(text.Data(), text.Count());
        return out.substr(0, out.find(L'\0'));
    };
    const struct {
        const char* what;
        FrameId row;
        bool description;
    } cases[] = {
        {"item row", PvpListRowFrame(items, 3), true},
        {"worn item row", PvpListRowFrame(items, 0), false},
    };
    for (const auto& k : cases) {
        ASSERT_NE(k.row, 0u) << k.what;
        const std::wstring name = PvpEntrySlotText(k.row, kPvpEntrySlotName);
        EXPECT_FALSE(name.empty()) << k.what;
        EXPECT_EQ(name, shown(k.row, kPvpEntryChildName)) << k.what;
        const std::wstring description = PvpEntrySlotText(k.row, kPvpEntrySlotDescription);
        EXPECT_EQ(description.empty(), !k.description) << k.what;
        if (k.description) {
            EXPECT_EQ(description, shown(k.row, kPvpEntryChildDescription)) << k.what;
        }
    }
}

// A rebuild keeps the rows of the ids it offers again, and each kept row reads exactly as the
// row of a list built afresh for the new set-up (worn item, requirement, selected look, order);
// rows no longer offered are gone.
TEST_F(PvpItemListTest, ARebuildKeepsTheRowsItOffersAgainEachAsAFreshRowWouldBe) {
    m_fake.items[3] = Item();
    m_fake.items[5] = Needs(8, 5);
    m_fake.items[6] = Item(5, 2);
    m_fake.items[7] = Item(5, 4);
    m_fake.attributes[{kOwnAgent, 8}] = 5;
    m_fake.attributes[{kHeroA, 8}] = 1;
    m_fake.worn[{kHeroA, 0}] = 77;
    m_fake.itemFlags[77] = 0x10000010;
    const FrameId list = Open(kPvpListItems, 0xFFFFFFFF);
    Setup(list, kOwnAgent, 0, kPvpAnyItemType, 2, 0);
    ASSERT_EQ(Ids(list), (std::vector<uint32_t>{0, 5, 3, 6}));
    PumpTexts();
    FrameSend(list, kPvpListMsgSelect, 5, 0);
    ASSERT_EQ(PvpEntryRead(PvpListRowFrame(list, 5)).selected, 1u);
    const FrameId before[3] = {PvpListRowFrame(list, 0), PvpListRowFrame(list, 3), PvpListRowFrame(list, 5)};
    const FrameId dropped = PvpListRowFrame(list, 6);

    Setup(list, kHeroA, 0, kPvpAnyItemType, 4, 0);
    const PvpListCreate c{kHeroA, 0xFFFFFFFF, kPvpListItems};
    const FrameId fresh = Create(&PvpItemListProc, 0, 5, reinterpret_cast<intptr_t>(&c), L"Fresh");
    Setup(fresh, kHeroA, 0, kPvpAnyItemType, 4, 0);
    EXPECT_EQ(Ids(list), Ids(fresh));
    EXPECT_EQ(Ids(list, true), Ids(fresh, true));
    EXPECT_EQ(Ids(list), (std::vector<uint32_t>{0, 3, 5, 7}));
    EXPECT_EQ(Selected(list), kPvpNoSelection);
    EXPECT_EQ(PvpListRowFrame(list, 0), before[0]);
    EXPECT_EQ(PvpListRowFrame(list, 3), before[1]);
    EXPECT_EQ(PvpListRowFrame(list, 5), before[2]);
    EXPECT_FALSE(FrameIsValid(dropped));
    const auto fields = [](const PvpEntryLook& l) {
        return std::vector<uint32_t>{l.id, l.selected, l.enabled, l.locked, l.notMet, l.nameColour, l.descColour,
                                     l.equippedItem, l.tipChapter};
    };
    for (uint32_t id : {0u, 3u, 5u, 7u})
        EXPECT_EQ(fields(PvpEntryRead(PvpListRowFrame(list, id))), fields(PvpEntryRead(PvpListRowFrame(fresh, id)))) << id;
    EXPECT_EQ(PvpEntryRead(PvpListRowFrame(list, 0)).equippedItem, 77u);
    EXPECT_EQ(PvpEntryRead(PvpListRowFrame(list, 5)).notMet, 1u);
    // Row 0 now names the worn item: its texts change with it, the others' stay.
    PumpTexts();
    for (uint32_t id : {0u, 3u, 5u})
        for (uint32_t slot : {kPvpEntrySlotName, kPvpEntrySlotDescription})
            EXPECT_EQ(PvpEntrySlotText(PvpListRowFrame(list, id), slot), PvpEntrySlotText(PvpListRowFrame(fresh, id), slot))
                << id << "/" << slot;
    EXPECT_EQ(PvpEntrySlotText(PvpListRowFrame(list, 0), kPvpEntrySlotName), L"Gold");
}

} // namespace
