// The PvP item creation window in the UI harness over stand-in tables of what it and its lists
// read (the compiled PvP tables hold placeholder rows) and the posse roster's hooks: the empty
// window without flag 11, the stored equipment asked for once and loaded when it and the unlock
// data have arrived, the colour shared by all pages, the hero's equip option, the request's slot
// and equip byte, the confirmation before replacing a worn item, and stored records from outside
// checked.
#include "tests/UiInventory/InvHarness.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Controls/CtlPage.h"
#include "Ui/Inventory/InvTest.h"
#include "Ui/Inventory/PvpItemCreate.h"
#include "Ui/Inventory/PvpItemList.h"
#include "Ui/Skill/GmCtlColorPick.h"
#include "Ui/Social/GmPosseRoster.h"
#include "Ui/Social/GmSocialTest.h"

#include <map>
#include <set>

using namespace itemtest;

namespace {

// The window's two characters. The Profession link gives the own agent 2 and the hero 5, and any
// other agent kPvpNoProfession.
constexpr uint32_t kPcOwn = kAgent, kPcHero = kHeroAgent;

// What the links answer from and write to. They are captureless lambdas used as plain function
// pointers, so they cannot hold a fixture and reach this state through g_pc. A test that changes a
// field changes what the next link call returns.
struct PcWorld {
    uint32_t flag11 = 1, unlocks = 0;
    // Presence in the map is what HasEquipment reports, so a record with no entries still counts
    // as an answer that has arrived.
    std::map<uint32_t, ItemEquipmentRecord> stored; // agent -> record (answered)
    std::vector<uint32_t> asked;                     // equipment requests sent
    // One flat row per request sent, 6 + count words long: item 13 with the single upgrade 34
    // gives {agent, 13, 1, 34, colour, slot, equip}, seven words.
    std::vector<std::vector<uint32_t>> items;        // item requests: agent, item, count, upgrades..., colour, slot, equip
    // Keyed by agent and equip slot; a missing key reads as item 0, nothing worn.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> worn;
    // Both are keyed by item id. A missing item reads as flags 0 or as type kPvpAnyItemType. The
    // layout test also uses the presence of key 0 in flags as its switch for category C upgrades.
    std::map<uint32_t, uint32_t> flags, types;
    // When false, both request links return 0 and record nothing, so asked and items hold just
    // what was really sent.
    bool connected = true;
};
// The links dereference this without a check. It is set before they are installed and cleared
// after they are removed, and has to stay that way round.
PcWorld* g_pc = nullptr;

// Types 5 and 2 share slot 0, and 16 goes to slot 4, not 3. Type 12 has slot 1, but none of the
// item ids below has that type. 9 is the answer for a type without a slot, and also the slot a
// request carries when the equip option is unchecked.
uint32_t PcSlotOfType(uint32_t type) {
    switch (type) {
    case 5: case 2: return 0;
    case 12: return 1;
    case 7: return 2;
    case 16: return 4;
    default: return 9;
    }
}

// A small item and upgrade table made from id ranges. The expected selections in the tests follow
// from these ranges, so moving a boundary changes them: 12 is a type 7 item on page 4, while 21 is
// type 16 on page 3.
PvpListLinks PcListLinks() {
    PvpListLinks l{};
    l.Item = [](uint32_t id, PvpItemFields* out) {
        // Ids 1-9 type 5 (page 0), 10-19 type 7 (page 4), 20-29 type 16 (page 3).
        const uint32_t type = id < 10 ? 5 : id < 20 ? 7 : id < 30 ? 16 : 0;
        *out = PvpItemFields{id < 30 ? 1u : 0u, type, kPvpNoProfession, 0, 1, 0, 0, 0};
    };
    // Two examples: 31 is category A for weapons, and 33 is category A for armour. No id yields a
    // third category and no category B upgrade fits armour, which is why tests expect list C
    // hidden and an armour request with one upgrade.
    l.Upgrade = [](uint32_t id, PvpUpgradeFields* out) {
        // 30-34 category A (0x10000), 35-39 category B; 30-32 and 35-39 fit weapons (type 37),
        // 33-34 armour (type 0).
        const uint32_t mask = id >= 30 && id < 35 ? 0x10000u : id >= 35 && id < 40 ? 0x100000u : 0u;
        *out = PvpUpgradeFields{mask ? 1u : 0u, id == 33 || id == 34 ? 0u : 37u, 0, mask, 0, kPvpNoProfession, id};
    };
    l.ContentMask2 = [] { return 1u; };
    l.UpgradeUnlocked = [](uint32_t) { return 1u; };
    l.Attribute = [](uint32_t, uint32_t) { return 0u; };
    l.OwnAgent = [] { return kPcOwn; };
    // Looks up with find, so asking about an empty slot adds no entry to worn.
    l.EquippedItem = [](uint32_t agent, uint32_t slot) {
        const auto it = g_pc->worn.find({agent, slot});
        return it == g_pc->worn.end() ? 0u : it->second;
    };
    // The count check keeps a read from inserting a key. EquippedItem answers 0 for an empty slot,
    // and if flags[0] came into being through a query about item 0, the layout test's
    // flags.count(0) would switch category C on by itself.
    l.ItemFlags = [](uint32_t item) { return g_pc->flags.count(item) ? g_pc->flags[item] : 0u; };
    l.TypeEquipSlot = &PcSlotOfType;
    // The three text links set both strings to null, so the rows need no item texts from the
    // tables.
    l.ItemTexts = [](uint32_t, CodedString* name, CodedString* description) { *name = *description = nullptr; };
    l.UpgradeTexts = [](uint32_t, CodedString* name, CodedString* description) { *name = *description = nullptr; };
    l.EquippedTexts = [](uint32_t, CodedString* name, CodedString* description) { *name = *description = nullptr; };
    return l;
}

PvpCreateLinks PcCreateLinks() {
    PvpCreateLinks l{};
    l.PlayerFlag11 = [] { return g_pc->flag11; };
    l.UnlocksReady = [] { return g_pc->unlocks; };
    // The connection is tested before the push: a refused request leaves asked unchanged, which
    // the hero test relies on.
    l.RequestEquipment = [](uint32_t agent) {
        if (!g_pc->connected) return 0;
        g_pc->asked.push_back(agent);
        return 1;
    };
    l.HasEquipment = [](uint32_t agent) { return g_pc->stored.count(agent) ? 1u : 0u; };
    // Returns 0 and leaves the output untouched for an agent whose answer has not been stored.
    l.GetEquipment = [](uint32_t agent, ItemEquipmentRecord* out) {
        if (!g_pc->stored.count(agent)) return 0u;
        *out = g_pc->stored[agent];
        return 1u;
    };
    l.ItemType = [](uint32_t item) { return g_pc->types.count(item) ? g_pc->types[item] : kPvpAnyItemType; };
    l.Profession = [](uint32_t agent) { return agent == kPcOwn ? 2u : agent == kPcHero ? 5u : kPvpNoProfession; };
    // Reads exactly count upgrades from the pointer, then appends colour, slot and equip byte, so
    // the position of these last three depends on count.
    l.RequestItem = [](uint32_t agent, uint32_t item, uint32_t count, const uint16_t* upgrades, uint32_t colour,
                       uint32_t slot, uint32_t equip) {
        if (!g_pc->connected) return 0;
        std::vector<uint32_t> r{agent, item, count};
        for (uint32_t i = 0; i < count; ++i) r.push_back(upgrades[i]);
        r.insert(r.end(), {colour, slot, equip});
        g_pc->items.push_back(r);
        return 1;
    };
    return l;
}

// Builds a record as the server would answer it. Entries fill from the front and the rest stay
// zero, which the 4000 entries case uses. The list must not exceed the seven entries a record
// holds, as nothing here checks it.
ItemEquipmentRecord PcRecord(std::initializer_list<ItemEquipmentEntry> entries) {
    ItemEquipmentRecord r{};
    for (const ItemEquipmentEntry& e : entries) r.entries[r.count++] = e;
    r.state = 1;
    return r;
}

// Puts the link tables and the roster hooks in place of the real sources, then plays the server:
// Open creates the window, while Answer and Unlocks change m_world and broadcast the matching
// notice.
class PvpItemCreateTest : public InvHarness {
public:
    void SetUp() override {
        InvHarness::SetUp();
        if (HasFatalFailure()) return;
        // Must come before the links are installed, since every link that reads the world goes
        // through it.
        g_pc = &m_world;
        m_list = PcListLinks();
        m_create = PcCreateLinks();
        PvpListTestSetLinks(&m_list);
        PvpCreateTestSetLinks(&m_create);
        // Starts from the default hooks so that those not replaced here stay filled in. The
        // replaced ones describe a party of the player and one hero.
        GmPosseHooks h = GmPosseDefaultHooks();
        h.PortraitProc = &FrameDefaultProc;
        h.ControlledAgent = [] { return kPcOwn; };
        h.PlayerNumber = [] { return kPlayer; };
        h.PlayerAgent = [](uint32_t) { return kPcOwn; };
        h.HeroCount = [](uint32_t) { return 1u; };
        h.Hero = [](uint32_t, uint32_t index, uint32_t* agent, uint32_t* owner) {
            // Index 0 is the one hero that HeroCount promises; for other indexes the outputs stay
            // unwritten.
            if (index != 0) return 0u;
            *agent = kPcHero;
            *owner = kPlayer;
            return 1u;
        };
        h.AgentKind = [](uint32_t) { return 219u; };
        GmPosseSetHooks(&h);
    }
    void TearDown() override {
        // Takes down in reverse order of SetUp. The links point into this fixture and read g_pc,
        // so they are withdrawn before g_pc becomes null and the members are destroyed.
        GmPosseSetHooks(nullptr);
        PvpCreateTestSetLinks(nullptr);
        PvpListTestSetLinks(nullptr);
        g_pc = nullptr;
        InvHarness::TearDown();
    }
    FrameId Open() {
        const FrameId w = CreateAt(&PvpItemCreateProc, FrameRect{0, 0, 900, 700}, 0, 38, 0, L"PvpItemCreate");
        // Drops the notices raised while the window was created, so a test sees just those that
        // follow.
        ClearNotices();
        return w;
    }
    // The server's answer: the record stored, then its notice.
    void Answer(uint32_t agent, const ItemEquipmentRecord& record) {
        // The record is stored before the notice goes out, because a handler of the notice fetches
        // it through GetEquipment while the broadcast is still running.
        m_world.stored[agent] = record;
        const uint32_t words[1] = {agent};
        Broadcast(kUiItemEquipmentRecord, words);
    }
    void Unlocks() {
        // State first, then the notice, as in Answer. Tests that are not about the order of
        // arrival set unlocks to 1 before Open and need no broadcast.
        m_world.unlocks = 1;
        Broadcast(kUiAcctPvpListDone, nullptr);
    }
    static FrameId Pages(FrameId w) { return FrameGetChild(w, kPvpCreateChildPages); }
    // Page numbers are the child ids within the page control, so p runs from 0 to kPvpPages - 1.
    static FrameId PageFrame(FrameId w, uint32_t p) { return FrameGetChild(Pages(w), p); }
    static FrameId ListOn(FrameId w, uint32_t p, uint32_t child) { return FrameGetChild(PageFrame(w, p), child); }
    static uint32_t Selected(FrameId list) { return uint32_t(FrameSend(list, kPvpListMsgSelected, 0, 0)); }
    static uint32_t ColourOn(FrameId w, uint32_t p) {
        // Preset to no colour, so a picker that writes nothing reads as none and not as a stray
        // index. Message 70 reads the index through the pointer; the tests use 71 to set it.
        uint32_t index = kGmColorPickNone;
        FrameSend(FrameGetChild(PageFrame(w, p), kPvpPageChildColour), 70, reinterpret_cast<intptr_t>(&index), 0);
        return index;
    }
    static void ShowPage(FrameId w, uint32_t p) { FrameSend(Pages(w), 77, intptr_t(p), 0); }
    static bool CreateEnabled(FrameId w) { return FrameIsEnabled(FrameGetChild(w, kPvpCreateChildCreate)) != 0; }
    static void PressCreate(FrameId w) { FrameNotify(FrameGetChild(w, kPvpCreateChildCreate), 6, 0, 0); }

    PcWorld m_world;
    // The tables are installed by address and must live as long as the links do. The layout test
    // replaces entries of m_list after SetUp and counts on the lists reading the changed table.
    PvpListLinks m_list{};
    PvpCreateLinks m_create{};
};

TEST_F(PvpItemCreateTest, APlayerWithoutFlagElevenSeesAnEmptyWindow) {
    m_world.flag11 = 0;
    const FrameId w = Open();
    EXPECT_EQ(FrameGetFirstChild(w), 0u);
    EXPECT_TRUE(m_world.asked.empty());
    // Both arrivals that would normally fill the pages are played, to show that neither builds the
    // window later.
    Unlocks();
    Answer(kPcOwn, PcRecord({}));
    EXPECT_EQ(FrameGetFirstChild(w), 0u);
}

TEST_F(PvpItemCreateTest, PagesStayEmptyUntilTheEquipmentAndUnlocksArriveAndAreAskedForOnce) {
    // Item 700 is worn in slot 0 and has type 5, whose slot is 0, so the window should open on
    // page 0.
    m_world.worn[{kPcOwn, 0}] = 700;
    m_world.types[700] = 5;
    m_world.flags[700] = 0x10000000;
    const FrameId w = Open();
    EXPECT_EQ(m_world.asked, std::vector<uint32_t>{kPcOwn});
    // 99 is no page, so the check below can pass only if message 73 writes its answer.
    uint32_t page = 99;
    FrameSend(Pages(w), 73, 0, reinterpret_cast<intptr_t>(&page));
    EXPECT_EQ(page, 0u) << "the worn item's type chooses the page";
    for (uint32_t p = 0; p < kPvpPages; ++p) EXPECT_EQ(PvpListRows(ListOn(w, p, kPvpPageChildItems), nullptr, 0), 0u) << p;
    EXPECT_FALSE(CreateEnabled(w));

    // The roster tells of the same character again while the answer is outstanding: not asked twice.
    FrameNotify(FrameGetChild(w, kPvpCreateChildRoster), 6, intptr_t(kPcOwn), 0);
    EXPECT_EQ(m_world.asked, std::vector<uint32_t>{kPcOwn});

    // The equipment arrives before the unlock data: still nothing.
    Answer(kPcOwn, PcRecord({{0, 3, 1, {31, 0, 0}, 0}, {2, 12, 0, {0, 0, 0}, 0}}));
    EXPECT_EQ(PvpListRows(ListOn(w, 0, kPvpPageChildItems), nullptr, 0), 0u);
    EXPECT_FALSE(CreateEnabled(w));
    Unlocks();
    // Now both halves are there. The entry for slot 0 fills page 0 with item 3 and upgrade 31, and
    // the one for slot 2 fills page 4 with item 12.
    EXPECT_TRUE(CreateEnabled(w));
    EXPECT_EQ(Selected(ListOn(w, 0, kPvpPageChildItems)), 3u);
    EXPECT_EQ(Selected(ListOn(w, 0, kPvpPageChildUpgradeA)), 31u);
    EXPECT_EQ(Selected(ListOn(w, 0, kPvpPageChildUpgradeB)), 35u)
        << "no preselection in its category: the list's first row (it has no none row)";
    EXPECT_FALSE(FrameIsShown(ListOn(w, 0, kPvpPageChildUpgradeC))) << "no upgrade of that category";
    EXPECT_EQ(Selected(ListOn(w, 4, kPvpPageChildItems)), 12u);
    EXPECT_EQ(Selected(ListOn(w, 3, kPvpPageChildItems)), kPvpNoSelection) << "no entry for slot 4";
}

TEST_F(PvpItemCreateTest, StoredRecordsFromOutsideAreCheckedEntryByEntry) {
    ItemEquipmentRecord r = PcRecord({{0, 3, 1, {31, 0, 0}, 0},      // kept
                                      {2, 340, 0, {0, 0, 0}, 0},     // item beyond the table
                                      {4, 21, 4, {30, 30, 30}, 0},   // four upgrades
                                      {1, 0, 1, {390, 0, 0}, 0},     // upgrade beyond the table
                                      {5, 0, 0, {0, 0, 0}, 0}});     // kept (no item)
    // Seven is the most a record can yield, so the output has room even when the count is wrong.
    ItemEquipmentEntry out[7];
    // Kept entries are packed together: of five, the three bad ones go, and the entry for slot 5
    // moves from index 4 to out[1]. Each dropped entry logs one line.
    EXPECT_EQ(PvpStoredEntries(r, out), 2u);
    EXPECT_EQ(out[0].itemNumber, 3u);
    EXPECT_EQ(out[1].slot, 5u);
    EXPECT_EQ(LogCount(L"out of range"), 3u);
    r.count = 4000;
    // The count is cut from 4000 to 7. Entries 5 and 6 are all zero and pass as entries without an
    // item, so 7 - 3 = 4 remain.
    EXPECT_EQ(PvpStoredEntries(r, out), 4u) << "the seven entries the record holds: two more, empty";
    EXPECT_EQ(LogCount(L"4000 entries"), 1u);
    // Back to the real count, so that the window below loads the five entries alone.
    r.count = 5;

    // In the window: the page whose entry was left out starts with nothing selected.
    m_world.unlocks = 1;
    const FrameId w = Open();
    Answer(kPcOwn, r);
    EXPECT_EQ(Selected(ListOn(w, 0, kPvpPageChildItems)), 3u);
    EXPECT_EQ(Selected(ListOn(w, 4, kPvpPageChildItems)), kPvpNoSelection);
    EXPECT_EQ(Selected(ListOn(w, 3, kPvpPageChildItems)), kPvpNoSelection);
}

TEST_F(PvpItemCreateTest, AColourChosenOnOnePageIsSelectedOnAllEight) {
    m_world.unlocks = 1;
    const FrameId w = Open();
    Answer(kPcOwn, PcRecord({}));
    ShowPage(w, 4);
    FrameSend(FrameGetChild(PageFrame(w, 4), kPvpPageChildColour), 71, 5, 0);
    for (uint32_t p = 0; p < kPvpPages; ++p) EXPECT_EQ(ColourOn(w, p), 5u) << p;
    // A page that is not shown does not pass its colour on.
    FrameSend(FrameGetChild(PageFrame(w, 2), kPvpPageChildColour), 71, 1, 0);
    // Page 2 takes the colour itself while page 4, the shown one, keeps 5.
    EXPECT_EQ(ColourOn(w, 2), 1u);
    EXPECT_EQ(ColourOn(w, 4), 5u);
}

TEST_F(PvpItemCreateTest, TheRequestCarriesTheChoiceAndTheEquipOptionsSlotAndByte) {
    m_world.unlocks = 1;
    const FrameId w = Open();
    Answer(kPcOwn, PcRecord({{2, 12, 0, {0, 0, 0}, 0}}));
    ShowPage(w, 4);
    FrameSend(ListOn(w, 4, kPvpPageChildItems), kPvpListMsgSelect, 13, 0);
    FrameSend(ListOn(w, 4, kPvpPageChildUpgradeA), kPvpListMsgSelect, 34, 0);
    FrameSend(FrameGetChild(PageFrame(w, 4), kPvpPageChildColour), 71, 2, 0);
    FrameNotify(Pages(w), 6, 4, 0); // the page was shown by its tab: the options follow
    const FrameId equip = FrameGetChild(w, kPvpCreateChildEquip);
    EXPECT_TRUE(FrameIsShown(equip));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(w, kPvpCreateChildHeroText)));

    // Checked, nothing worn in slot 2: equipped there at once.
    PressCreate(w);
    ASSERT_EQ(m_world.items.size(), 1u);
    EXPECT_EQ(m_world.items[0], (std::vector<uint32_t>{kPcOwn, 13, 1, 34, kPvpColours[2], 2, 0}));
    EXPECT_FALSE(CreateEnabled(w)) << "until the stored equipment is reported again";
    // Sending the same record again is enough to enable the button, but it also reloads the stored
    // item 12 over the chosen 13.
    Answer(kPcOwn, m_world.stored[kPcOwn]);
    EXPECT_TRUE(CreateEnabled(w));

    // Unchecked: slot 9 and byte 255. (The answer loaded the stored item again.)
    EXPECT_EQ(Selected(ListOn(w, 4, kPvpPageChildItems)), 12u);
    // The item alone has to be chosen again. The expected row still holds upgrade 34 and colour 2,
    // so those two survive the reload.
    FrameSend(ListOn(w, 4, kPvpPageChildItems), kPvpListMsgSelect, 13, 0);
    FrameSend(equip, 71, 0, 0);
    PressCreate(w);
    ASSERT_EQ(m_world.items.size(), 2u);
    EXPECT_EQ(m_world.items[1], (std::vector<uint32_t>{kPcOwn, 13, 1, 34, kPvpColours[2], 9, 255}));
}

TEST_F(PvpItemCreateTest, AWornItemIsReplacedOnlyAfterConfirmationOrNotAtAll) {
    m_world.unlocks = 1;
    const FrameId w = Open();
    Answer(kPcOwn, PcRecord({{2, 12, 0, {0, 0, 0}, 0}}));
    ShowPage(w, 4);
    // Flags of the worn item against the outcome: 0 asks for confirmation, 0x10000010 shows the
    // information and sends nothing, and 0x10000000 sends at once without a dialog.
    const struct {
        uint32_t flags;
        uint32_t dialog; // 0 none
    } cases[] = {{0, kPvpCreateChildConfirm}, {0x10000010, kPvpCreateChildInfo}, {0x10000000, 0}};
    for (const auto& c : cases) {
        m_world.items.clear();
        m_world.worn[{kPcOwn, 2}] = 800;
        m_world.flags[800] = c.flags;
        // A sent request leaves the create button disabled until equipment is reported, so each
        // case needs a fresh answer before it can press the button.
        Answer(kPcOwn, m_world.stored[kPcOwn]);
        FrameSend(ListOn(w, 4, kPvpPageChildItems), kPvpListMsgSelect, 12, 0);
        PressCreate(w);
        // Both dialogs are looked up in each case, so the wrong one opening fails as well as the
        // right one missing.
        for (uint32_t d : {kPvpCreateChildConfirm, kPvpCreateChildInfo})
            EXPECT_EQ(FrameGetChild(w, d) != 0, d == c.dialog) << std::hex << c.flags << " " << d;
        EXPECT_EQ(m_world.items.size(), c.dialog ? 0u : 1u) << std::hex << c.flags;
        if (c.dialog == kPvpCreateChildConfirm) {
            FrameNotify(FrameGetChild(w, kPvpCreateChildConfirm), 11, 0, 0);
            ASSERT_EQ(m_world.items.size(), 1u);
            // Upgrade 33 was never chosen: it is the lowest id in category A with the armour type,
            // and the count is 1 because category B has nothing for armour.
            EXPECT_EQ(m_world.items[0], (std::vector<uint32_t>{kPcOwn, 12, 1, 33, 0, 2, 0}))
                << "the first row of the armour upgrades, no colour";
        }
        // A dialog left open would still be found as a child in the next case and spoil its check.
        for (uint32_t d : {kPvpCreateChildConfirm, kPvpCreateChildInfo})
            if (const FrameId f = FrameGetChild(w, d)) FrameDestroy(f);
    }
}

TEST_F(PvpItemCreateTest, AHeroGetsNoEquipOptionAndARequestThatCannotBeSentLeavesTheWindowUsable) {
    m_world.unlocks = 1;
    const FrameId w = Open();
    Answer(kPcOwn, PcRecord({}));
    m_world.connected = false;
    FrameSend(FrameGetChild(w, kPvpCreateChildRoster), 71, intptr_t(kPcHero), 0);
    EXPECT_EQ(m_world.asked, std::vector<uint32_t>{kPcOwn}) << "not sent";
    EXPECT_EQ(LogCount(L"could not be asked for"), 1u);
    // The option gives way to the hero's text although the request failed: the display follows the
    // selected character, not the answer.
    EXPECT_FALSE(FrameIsShown(FrameGetChild(w, kPvpCreateChildEquip)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(w, kPvpCreateChildHeroText)));
    m_world.connected = true;
    FrameSend(FrameGetChild(w, kPvpCreateChildRoster), 71, intptr_t(kPcOwn), 0);
    FrameSend(FrameGetChild(w, kPvpCreateChildRoster), 71, intptr_t(kPcHero), 0);
    // The first entry comes from opening the window and the other two from the changes made after
    // reconnecting. The own agent is asked for again even though its record is already stored.
    EXPECT_EQ(m_world.asked, (std::vector<uint32_t>{kPcOwn, kPcOwn, kPcHero})) << "each change asks once its answer is in";
}

// The window's layout: the roster across the top, half a font height above the pages; the
// equip option (or the hero's text) bottom left and the create button, 120 wide, bottom right;
// the pages fill the rest. A page: its title across the top; a font height below, the item list
// in the upper half with the colour pick to its right; the shown upgrade lists side by side in
// the lower half, and with all three shown the item list takes the first of four columns.
TEST_F(PvpItemCreateTest, TheWindowAndItsPagesAreLaidOutAsRowsAndColumns) {
    // Replaces the stock table, in which no upgrade has a third category. The mask for 40-42 is
    // worked out at each call, so setting flags[0] later takes effect once the lists are set up
    // again.
    m_list.Upgrade = [](uint32_t id, PvpUpgradeFields* out) {
        // 30-32 category A, 35-39 category B and, with g_pc->flags[0] set, 40-42 category C.
        const uint32_t mask = id >= 30 && id < 33 ? 0x10000u : id >= 35 && id < 40 ? 0x100000u
                              : id >= 40 && id < 43 && g_pc->flags.count(0) ? 0x04000000u : 0u;
        *out = PvpUpgradeFields{mask ? 1u : 0u, 37, 0, mask, 0, kPvpNoProfession, id};
    };
    // Item 3 is another weapon type of the page: choosing it sets the upgrade lists up again.
    m_list.Item = [](uint32_t id, PvpItemFields* out) {
        *out = PvpItemFields{id < 10 ? 1u : 0u, id == 3 ? 15u : 5u, kPvpNoProfession, 0, 1, 0, 0, 0};
    };
    // Type 15 shares slot 0 with type 5, which puts item 3 on page 0 beside the others while still
    // being a change of type.
    m_list.TypeEquipSlot = [](uint32_t type) { return type == 5 || type == 15 ? 0u : 9u; };
    m_world.unlocks = 1;
    m_world.types[2] = 5;
    const FrameId w = Open();
    ShowPage(w, 0);
    Answer(kPcOwn, PcRecord({{0, 2, 0, {0, 0, 0}, 0}}));
    // Rectangles are read only after a layout pass; before it they would not reflect the answer
    // just loaded.
    FrameLayoutPass();
    constexpr float kTol = 0.01f;
    const auto rect = [](FrameId f) { return FrameGetFrameRect(f); };
    const auto child = [&](uint32_t id) { return FrameGetChild(w, id); };
    // y grows upwards here: y2 is the top edge and y1 the bottom, so "below" means a smaller y.
    const struct FrameRect c = FrameGetClientRect(w);
    const float font = FrameGetFontHeight(w);
    const struct FrameRect roster = rect(child(kPvpCreateChildRoster)), pages = rect(child(kPvpCreateChildPages));
    const struct FrameRect create = rect(child(kPvpCreateChildCreate)), equip = rect(child(kPvpCreateChildEquip));
    ASSERT_TRUE(FrameIsShown(child(kPvpCreateChildEquip)));
    EXPECT_NEAR(roster.x1, c.x1, kTol);
    EXPECT_NEAR(roster.x2, c.x2, kTol);
    EXPECT_NEAR(roster.y2, c.y2, kTol);
    EXPECT_NEAR(pages.y2, roster.y1 - font / 2, kTol);
    EXPECT_NEAR(pages.x1, c.x1, kTol);
    EXPECT_NEAR(pages.x2, c.x2, kTol);
    EXPECT_NEAR(create.x2, c.x2, kTol);
    EXPECT_NEAR(create.x2 - create.x1, 120.0f, kTol);
    EXPECT_NEAR(create.y1, c.y1, kTol);
    EXPECT_NEAR(equip.x1, c.x1, kTol);
    EXPECT_NEAR(equip.y1, c.y1, kTol);
    EXPECT_LE(equip.x2, create.x1);
    // The gap above the bottom row is held to a range, from nothing to one font height, not to an
    // exact value.
    EXPECT_GE(pages.y1, std::max(create.y2, equip.y2)) << "the pages end above the bottom row";
    EXPECT_LE(pages.y1 - std::max(create.y2, equip.y2), font) << "and fill the rest";

    const FrameId page = PageFrame(w, 0);
    const auto on = [&](uint32_t id) { return FrameGetChild(page, id); };
    // Setting up the lists changes which are shown, so the page is marked for layout again before
    // the pass; the rectangles taken earlier are copies and do not follow.
    const auto layOut = [&] {
        FrameInvalidateLayout(page);
        FrameLayoutPass();
    };
    layOut();
    const struct FrameRect pc = FrameGetClientRect(page);
    const float pf = FrameGetFontHeight(page);
    const struct FrameRect title = rect(on(kPvpPageChildTitle)), items = rect(on(kPvpPageChildItems));
    const struct FrameRect pick = rect(on(kPvpPageChildColour));
    ASSERT_TRUE(FrameIsShown(on(kPvpPageChildColour)));
    EXPECT_NEAR(title.y2, pc.y2, kTol);
    EXPECT_NEAR(title.x1, pc.x1, kTol);
    EXPECT_NEAR(title.x2, pc.x2, kTol);
    EXPECT_NEAR(items.y2, title.y1 - pf, kTol);
    EXPECT_NEAR(items.x1, pc.x1, kTol);
    EXPECT_NEAR(pick.x2, pc.x2, kTol);
    EXPECT_NEAR(pick.y2, items.y2, kTol);
    EXPECT_NEAR(items.x2, pick.x1 - pf, kTol);
    // Two upgrade lists (category C has no upgrades here): two columns below the item list.
    ASSERT_TRUE(FrameIsShown(on(kPvpPageChildUpgradeA)));
    ASSERT_TRUE(FrameIsShown(on(kPvpPageChildUpgradeB)));
    EXPECT_FALSE(FrameIsShown(on(kPvpPageChildUpgradeC)));
    const struct FrameRect a = rect(on(kPvpPageChildUpgradeA)), b = rect(on(kPvpPageChildUpgradeB));
    EXPECT_NEAR(a.x1, pc.x1, kTol);
    EXPECT_NEAR(b.x1, a.x2 + pf, kTol);
    EXPECT_NEAR(b.x2, pc.x2, kTol);
    // Equal widths, one gap and both outer edges fix the columns: a page 620 wide with a font
    // height of 20 gives two of 300.
    EXPECT_NEAR(a.x2 - a.x1, b.x2 - b.x1, kTol);
    for (const struct FrameRect& l : {a, b}) {
        EXPECT_NEAR(l.y1, pc.y1, kTol);
        EXPECT_NEAR(l.y2 + pf, items.y1, kTol) << "a font height between the rows";
        EXPECT_NEAR(l.y2 - l.y1, items.y2 - items.y1, kTol) << "the rows share the height";
    }

    // All three upgrade lists: four columns, the item list first, under the colour pick.
    ASSERT_NE(PvpListRowFrame(ListOn(w, 0, kPvpPageChildItems), 3), 0u);
    m_world.flags[0] = 1;
    FrameSend(ListOn(w, 0, kPvpPageChildItems), kPvpListMsgSelect, 3, 0);
    // The test raises the list's selection notice itself after the select message, so that the
    // page sets up its upgrade lists for type 15 and finds category C.
    FrameNotify(ListOn(w, 0, kPvpPageChildItems), kPvpListNotifySelected, 3, 0);
    layOut();
    ASSERT_TRUE(FrameIsShown(on(kPvpPageChildUpgradeC)));
    const struct FrameRect i4 = rect(on(kPvpPageChildItems)), p4 = rect(on(kPvpPageChildColour));
    const struct FrameRect cols[3] = {rect(on(kPvpPageChildUpgradeA)), rect(on(kPvpPageChildUpgradeB)),
                                      rect(on(kPvpPageChildUpgradeC))};
    EXPECT_NEAR(i4.x1, pc.x1, kTol);
    EXPECT_NEAR(i4.y1, pc.y1, kTol);
    EXPECT_LE(i4.y2, p4.y1 + kTol);
    // x is where the next column must start. With width 620 and font height 20, the four columns
    // are (620 - 60) / 4 = 140 wide and start at 0, 160, 320 and 480; the last ends at 620, which
    // the check after the loop confirms.
    float x = i4.x2 + pf;
    for (const struct FrameRect& l : cols) {
        EXPECT_NEAR(l.x1, x, kTol);
        EXPECT_NEAR(l.x2 - l.x1, i4.x2 - i4.x1, kTol);
        EXPECT_NEAR(l.y1, pc.y1, kTol);
        x = l.x2 + pf;
    }
    EXPECT_NEAR(cols[2].x2, pc.x2, kTol);

    // A hero: the text takes the equip option's place.
    FrameSend(child(kPvpCreateChildRoster), 71, intptr_t(kPcHero), 0);
    FrameLayoutPass();
    ASSERT_TRUE(FrameIsShown(child(kPvpCreateChildHeroText)));
    const struct FrameRect hero = rect(child(kPvpCreateChildHeroText));
    // Same corner as the equip option had, and the text likewise has to end before the create
    // button.
    EXPECT_NEAR(hero.x1, c.x1, kTol);
    EXPECT_NEAR(hero.y1, c.y1, kTol);
    EXPECT_LE(hero.x2, create.x1);
}

} // namespace
