// The deck builder in the UI harness over fake services: the variant rule, the secondary
// profession list of characters and heroes (and a secondary equal to the primary), the pools
// (available skills with copies, the sealed pool from the preferences and from the server's seed,
// a hero's pool without titled skills, an agent that is no character of the player), the list
// mode toggle followed by every open deck builder, the slot descriptions of empty slots, the
// agent broadcasts and query, the secondary profession request and the attribute header.
#include "tests/UiSkill/UiSkillSupport.h"

#include "Base/rtl/Prop.h"
#include "Core/PrApi.h"
#include "Client/Svc/Acct/AcctCliContext.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Const/ConstChar.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Skill/GmCtlSkList.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmDeckBuilder.h"
#include "Ui/Skill/GmProgress.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Skill/GmSkDrag.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/UiMsg.h"
#include "Core/PrTest.h"

#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <map>
#include <set>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_deck_builder_test {

namespace {

constexpr uint32_t kOwn = 40, kHero = 41, kStranger = 99, kHeroId = 7;
constexpr uint32_t kSealedMap = 796, kPlainMap = 100;

struct World {
    uint32_t primary[2] = {3, 5};   // own, hero
    uint32_t secondary[2] = {4, 0}; // own, hero
    uint32_t mask = (1u << 2) | (1u << 4) | (1u << 6);
    uint32_t bar[8] = {};
    std::vector<std::pair<uint32_t, uint32_t>> available; // skill, copies
    std::vector<uint32_t> unlocked;                       // words
    bool hasUnlocked = true;
    uint32_t mapFlags = 0, mapType = 0, mapId = kPlainMap, kind5 = 0, instance = 0;
    std::map<uint32_t, uint32_t> flags, numbers;
    std::vector<std::pair<uint32_t, uint32_t>> secondaryRequests;
    uint32_t selected = kOwn; // the fake selector's choice
    float selectorHeight = 0; // the height the fake selector asks for (0: none)
    int32_t heroTextForm = 1;
    int32_t free = 7, total = 30;
};
World g;

std::vector<uint32_t> g_agentBroadcasts;
std::vector<std::wstring> g_chat;

intptr_t ListenerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kUiMsgDeckBuilderAgent) {
        g_agentBroadcasts.push_back(uint32_t(wp));
        return 0;
    }
    if (msg->code == kUiChatLine) {
        if (const auto* line = reinterpret_cast<const CommCliChatLine*>(wp)) g_chat.push_back(line->text ? line->text : L"");
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

// What the attribute section's header was last told to show (message 73).
std::wstring g_header;
intptr_t HeaderRecorderProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == 73 && wp) g_header = reinterpret_cast<const wchar_t*>(wp);
    return FrameDefaultProc(msg, wp, lp);
}

// The character selector: message 71 selects, 70 answers the selection.
intptr_t SelectorProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == 71) {
        g.selected = uint32_t(wp);
        return 0;
    }
    if (msg->code == 70) {
        if (wp) *reinterpret_cast<uint32_t*>(wp) = g.selected;
        return 0;
    }
    if (msg->code == kFrameMsgSizeQuery && g.selectorHeight > 0) {
        if (auto* q = reinterpret_cast<FrameSizeQuery*>(wp); q && q->answer) {
            *q->answer = FrameSize{q->availableWidth, g.selectorHeight};
            return 0;
        }
    }
    return FrameDefaultProc(msg, wp, lp);
}

int Index(uint32_t agent) { return agent == kOwn ? 0 : agent == kHero ? 1 : -1; }

DeckLinks FakeLinks() {
    DeckLinks l{};
    l.ControlledAgent = [] { return kOwn; };
    l.HeroOf = [](uint32_t a) { return a == kHero ? kHeroId : 0u; };
    l.HeroIndex = [](uint32_t a) { return a == kHero ? 0 : -1; };
    l.HeroTextForm = [](uint32_t h) { return h == kHeroId ? g.heroTextForm : -1; };
    l.Professions = [](uint32_t a, uint32_t* p, uint32_t* s) {
        const int i = Index(a);
        *p = i >= 0 ? g.primary[i] : 1;
        *s = i >= 0 ? g.secondary[i] : 0;
    };
    l.SecondaryMask = [](uint32_t) { return g.mask; };
    l.BarSlot = [](uint32_t a, uint32_t slot) { return a == kOwn || a == kHero ? g.bar[slot] : 0u; };
    l.NextAvailableSkill = [](uint32_t* cursor, uint32_t* skill, uint32_t* copies) {
        if (*cursor >= g.available.size()) return 0;
        *skill = g.available[*cursor].first;
        *copies = g.available[*cursor].second;
        ++*cursor;
        return 1;
    };
    l.UnlockedSkills = [](uint32_t* words) -> const uint32_t* {
        *words = uint32_t(g.unlocked.size());
        return g.hasUnlocked ? g.unlocked.data() : nullptr;
    };
    l.FreePoints = [](uint32_t) { return g.free; };
    l.TotalPoints = [](uint32_t) { return g.total; };
    l.AgentName = [](uint32_t a) -> const wchar_t* { return a == kOwn ? TextEncode(5) : nullptr; };
    l.MapKindIs5 = [] { return g.kind5; };
    l.InstanceType = [] { return g.instance; };
    l.MapFlags = [] { return g.mapFlags; };
    l.MapType = [] { return g.mapType; };
    l.MapId = [] { return g.mapId; };
    l.PrefFlag = [](uint32_t n) { return g.flags.count(n) ? g.flags[n] : 0u; };
    l.SetPrefFlag = [](uint32_t n, uint32_t v) {
        g.flags[n] = v;
        const PrNotifyRecord rec{n, v};
        FrameBroadcast(kPrNotifyFlag, reinterpret_cast<intptr_t>(&rec), 0);
    };
    l.PrefNumber = [](uint32_t n) { return g.numbers.count(n) ? g.numbers[n] : 0u; };
    l.RequestSecondary = [](uint32_t a, uint32_t p) { g.secondaryRequests.push_back({a, p}); };
    l.SelectorProc = &SelectorProc;
    return l;
}

// Skills 1-12 as the tests need them (profession, elite, title, flags, variant):
//   1 profession 0; 2 primary (3); 3 secondary (4) elite; 4 secondary plain; 5 profession 6;
//   6 hero primary (5) titled; 7 hero primary with flag 0x80000; 8 hero primary with 0x2000000;
//   9 hero primary plain with variant 10; 10 the variant of 9; 11 profession 0 plain; 12 unused.
const ConstSkillRow* Rows() {
    static ConstSkillRow rows[12];
    for (uint32_t i = 0; i < 12; ++i) {
        ConstSkillRow& r = rows[i];
        r = *ConstSkillGet(i + 1);
        r.profession = 0;
        r.title = 48;
        r.flags &= ~(0x4u | 0x400000u | 0x80000u | 0x2000000u);
        r.related = kConstSkillNone;
    }
    rows[1].profession = 3;
    rows[2].profession = 4, rows[2].flags |= 4;
    rows[3].profession = 4;
    rows[4].profession = 6;
    rows[5].profession = 5, rows[5].title = 3;
    rows[6].profession = 5, rows[6].flags |= 0x80000;
    rows[7].profession = 5, rows[7].flags |= 0x2000000;
    rows[8].profession = 5, rows[8].related = 10;
    rows[9].profession = 5, rows[9].flags |= 0x400000, rows[9].related = 9;
    return rows;
}

class GmDeckBuilderTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        if (HasFatalFailure()) return;
        g = World{};
        g.unlocked.assign(4, 0);
        for (uint32_t s = 1; s <= 12; ++s) g.unlocked[s / 32] |= 1u << (s % 32);
        g_agentBroadcasts.clear();
        g_chat.clear();
        m_links = FakeLinks();
        DeckTestSetLinks(&m_links);
        m_sk = GmSkBoundLinks();
        m_sk.PrefFlag = [](uint32_t) { return 0u; };
        m_sk.PrefNumber = [](uint32_t) { return 0u; };
        GmSkTestSetLinks(&m_sk);
        GmCtlTestSetSkillRows(Rows(), 12);
        DeckBuilderResetSelections();
        m_ownCharacter = PropGet(PropSlotCharacter) == nullptr;
        if (m_ownCharacter) PropSet(PropSlotCharacter, CharCliContextCreate());
        m_listener = Create(&ListenerProc, 0, 90);
        for (uint32_t code : {uint32_t(kUiMsgDeckBuilderAgent), uint32_t(kUiChatLine)}) FrameSubscribe(m_listener, code);
    }
    void TearDown() override {
        GmCtlTestSetSkillRows(nullptr, 0);
        if (m_ownCharacter) {
            CharCliContextDestroy(PropGet(PropSlotCharacter));
            PropSet(PropSlotCharacter, nullptr);
        }
        UiSkillHarness::TearDown();
        DeckTestSetLinks(nullptr);
        GmSkTestSetLinks(nullptr);
    }

    FrameId Open(uint32_t agent = 0) {
        const FrameId w = Create(&GmDeckBuilderProc, 0, 10, intptr_t(agent));
        Step(0.02f);
        return w;
    }
    static FrameId Panel(FrameId w) { return FrameGetChild(w, kDeckChildPanel); }
    static FrameId Pool(FrameId w) { return FrameGetChild(Panel(w), kDeckPanelChildPool); }
    static FrameId SlotView(FrameId w) { return CtlViewGetContent(FrameGetChild(Panel(w), kDeckPanelChildScroll)); }
    static uint32_t Count(FrameId list, uint32_t skill) {
        uint32_t n = 0;
        FrameSend(list, 75, skill, reinterpret_cast<intptr_t>(&n));
        return n;
    }
    static std::multiset<uint32_t> PoolOf(uint32_t agent, uint32_t seed = 0, uint32_t count = 0, uint32_t wide = 0) {
        DeckPanelState area{};
        area.agent = agent;
        area.sealedSeed = seed;
        area.sealedCount = count;
        area.widePool = wide;
        std::multiset<uint32_t> out;
        DeckPoolOf(area, [](void* c, uint32_t s) { static_cast<std::multiset<uint32_t>*>(c)->insert(s); }, &out);
        return out;
    }
    static void Notify(FrameId parent, uint32_t child, uint32_t code, intptr_t wp = 0) {
        FrameNotifyRecord n{FrameGetChild(parent, child), child, code, wp, 0, 0};
        FrameMsgSend(parent, kFrameMsgChildNotify, reinterpret_cast<intptr_t>(&n), 0);
    }
    static std::wstring TextOf(FrameId ml) {
        Array<wchar_t> out;
        CtlTextMlGetSource(ml, &out);
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }
    static bool Holds(const std::wstring& coded, TextId id) { return coded.find(TextEncode(id)) != std::wstring::npos; }

    DeckLinks m_links{};
    GmSkLinks m_sk{};
    bool m_ownCharacter = false;
    FrameId m_listener = 0;
};

TEST_F(GmDeckBuilderTest, VariantRuleFollowsTheMap) {
    struct Case {
        uint32_t flags, type, skill, shown;
    } cases[] = {
        {0, 0, 9, 9},             // no rule on this map
        {0x40000, 0, 9, 10},      // the map flag: the ordinary skill shows as its variant
        {0, 4, 9, 10},            // map type 4 too
        {0x40000, 0, 10, 10},     // a variant shows as itself
        {0x40000, 0, 2, 2},       // a skill without a variant
        {0x40000, 0, 5000, 5000}, // beyond the table: unchanged
    };
    for (const Case& c : cases) {
        g.mapFlags = c.flags;
        g.mapType = c.type;
        EXPECT_EQ(DeckSubstitute(c.skill), c.shown) << c.flags << "/" << c.type << " skill " << c.skill;
    }
}

TEST_F(GmDeckBuilderTest, SecondaryListsByMaskForTheCharacterAndEveryProfessionForAHero) {
    struct Case {
        uint32_t agent;
        std::vector<uint32_t> values;
        int32_t selected;
    } cases[] = {
        // Own (3/4): the current secondary and the mask's professions but 0 and the primary.
        {kOwn, {2, 4, 6}, 1},
        // A hero whose secondary is 0: 0, then every profession except 0 and its primary 5.
        {kHero, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10}, 0},
        {0, {}, -1},
    };
    for (const Case& c : cases) {
        const DeckSecondaryItems items = DeckSecondaryItemsOf(c.agent);
        EXPECT_EQ(std::vector<uint32_t>(items.values, items.values + items.count), c.values) << c.agent;
        EXPECT_EQ(items.selected, c.selected) << c.agent;
    }
    // A primary equal to the secondary (server data) is logged and taken as no secondary.
    g.secondary[0] = 3;
    const DeckSecondaryItems same = DeckSecondaryItemsOf(kOwn);
    EXPECT_EQ(std::vector<uint32_t>(same.values, same.values + same.count), (std::vector<uint32_t>{0, 2, 4, 6}));
    EXPECT_EQ(same.selected, 0);
    EXPECT_GE(LogCount(L"as primary and secondary"), 1u);
}

// Before the server sent the character's professions the service answers "no record" (11) for
// both: the list is that of a character with no profession, and nothing is reported; a value
// beyond that is still reported and taken as none.
TEST_F(GmDeckBuilderTest, ACharacterWhoseProfessionsHaveNotArrivedListsNoneAndReportsNothing) {
    const struct {
        uint32_t primary, secondary;
        size_t reports;
    } cases[] = {
        {kCharCliNoProfession, kCharCliNoProfession, 0},
        {kCharCliNoProfession + 1, kCharCliNoProfession, 1},
    };
    for (const auto& c : cases) {
        g.primary[0] = c.primary;
        g.secondary[0] = c.secondary;
        const size_t before = LogCount(L"beyond the table");
        const DeckSecondaryItems items = DeckSecondaryItemsOf(kOwn);
        // No primary: the current secondary (none) and the mask's professions.
        EXPECT_EQ(std::vector<uint32_t>(items.values, items.values + items.count), (std::vector<uint32_t>{0, 2, 4, 6}))
            << c.primary;
        EXPECT_EQ(items.selected, 0) << c.primary;
        EXPECT_EQ(LogCount(L"beyond the table") - before, c.reports) << c.primary;
    }
}

// The template menu, the label and the secondary list share one row: the menu at its own size
// (it answers 23 x 23), the label 10 past it at its own width, the list 5 past the label to the
// window's edge. Measured by a placement that stretches along x, the menu took the whole width
// and the label and the list fell beyond the window.
TEST_F(GmDeckBuilderTest, TheSecondaryRowPlacesTheMenuTheLabelAndTheListSideBySideInTheWindow) {
    const FrameId w = Open();
    FrameSetRect(w, FramePoint{0, 0}, FrameSize{600, 500});
    Step(0.02f);
    FrameLayoutPass();
    const FrameId menu = FrameGetChild(w, kDeckChildTemplates), label = FrameGetChild(w, kDeckChildText),
                  list = FrameGetChild(w, kDeckChildSecondary);
    ASSERT_TRUE(menu && label && list);
    const struct FrameRect window = FrameGetFrameRect(w), m = FrameGetFrameRect(menu), t = FrameGetFrameRect(label),
                           l = FrameGetFrameRect(list);
    EXPECT_NEAR(m.x2 - m.x1, 23.0f, 0.5f);
    EXPECT_NEAR(t.x1 - m.x2, 10.0f, 0.5f);
    EXPECT_NEAR(l.x1 - t.x2, 5.0f, 0.5f);
    EXPECT_GT(l.x2 - l.x1, 100.0f) << "the list takes the rest of the row";
    EXPECT_LE(l.x2, window.x2 + 0.5f) << "the list reaches beyond the window";
}

// The character selector above the rows answers the height its portraits' shape gives, which
// may end inside a pixel. The rows below it still start and end on whole pixels: the secondary
// list and the attribute row meet at one edge, and an edge inside a pixel left that pixel row to
// whichever of them was drawn last (a picture of the window changed from one run to another).
TEST_F(GmDeckBuilderTest, TheRowsUnderTheSelectorLieOnWholePixelsWhereverTheSelectorEnds) {
    auto whole = [](float v) { return std::fabs(FrameSnapToPixel(v) - v) < 1e-3f; };
    for (const float height : {0.0f, 60.0f, 67.5f, 45.25f, 70.75f}) {
        g.selectorHeight = height;
        const FrameId w = Open(kOwn);
        FrameSetRect(w, FramePoint{0, 0}, FrameSize{672, 560});
        Step(0.02f);
        FrameLayoutPass();
        const struct FrameRect selector = FrameGetFrameRect(FrameGetChild(w, kDeckChildSelector));
        if (height > 0) {
            EXPECT_NEAR(selector.y2 - selector.y1, height, 1e-3f) << "the selector at its own height";
        }
        for (const uint32_t child : {kDeckChildSeparator, kDeckChildTemplates, kDeckChildText, kDeckChildSecondary,
                                     kDeckChildAttributes, kDeckChildPanel}) {
            const FrameId f = FrameGetChild(w, child);
            ASSERT_NE(f, 0u) << "child " << child;
            const struct FrameRect r = FrameGetFrameRect(f);
            EXPECT_TRUE(whole(r.x1) && whole(r.y1)) << "selector " << height << ": child " << child << " at (" << r.x1
                                                    << ", " << r.y1 << ")";
        }
        const struct FrameRect list = FrameGetFrameRect(FrameGetChild(w, kDeckChildSecondary)),
                               attributes = FrameGetFrameRect(FrameGetChild(w, kDeckChildAttributes));
        EXPECT_TRUE(whole(list.y2) && whole(attributes.y2))
            << "selector " << height << ": the list ends at " << list.y2 << ", the attribute row at " << attributes.y2;
        FrameDestroy(w);
    }
}

TEST_F(GmDeckBuilderTest, SecondaryDropListIsEnabledOnlyOutsideInstancesWithMoreThanOneItem) {
    struct Case {
        uint32_t instance, mask;
        uint32_t items, enabled;
    } cases[] = {{0, 0x54, 3, 1}, {1, 0x54, 3, 0}, {0, 0, 1, 0}};
    for (const Case& c : cases) {
        g.instance = c.instance;
        g.mask = c.mask;
        const FrameId w = Open();
        const FrameId list = FrameGetChild(w, kDeckChildSecondary);
        EXPECT_EQ(CtlDropListGetCount(list), c.items) << c.instance << "/" << c.mask;
        EXPECT_EQ(Enabled(list), c.enabled) << c.instance << "/" << c.mask;
        FrameDestroy(w);
    }
    // Choosing an item asks for that secondary profession.
    g.instance = 0;
    g.mask = 0x54;
    const FrameId w = Open();
    Notify(w, kDeckChildSecondary, 6, 2);
    EXPECT_EQ(g.secondaryRequests, (std::vector<std::pair<uint32_t, uint32_t>>{{kOwn, 6}}));
}

TEST_F(GmDeckBuilderTest, PoolsOfTheCharacterHeroesAndStrangers) {
    g.available = {{1, 1}, {2, 2}, {9, 1}, {0, 3}, {6000, 1}};
    // The character's available skills, each as often as it has copies (ids from outside the
    // table are left out).
    EXPECT_EQ(PoolOf(kOwn), (std::multiset<uint32_t>{1, 2, 2, 9}));
    // The hero: unlocked skills of profession 0 and its own, no titled skill, no flagged skill.
    EXPECT_EQ(PoolOf(kHero), (std::multiset<uint32_t>{1, 9, 10, 11, 12}));
    g.mapFlags = 0x40000;
    EXPECT_EQ(PoolOf(kHero), (std::multiset<uint32_t>{1, 10, 10, 11, 12}));
    g.mapFlags = 0;
    // No unlocked-skill array yet, and an agent that is nobody's: an empty pool, logged.
    g.hasUnlocked = false;
    EXPECT_TRUE(PoolOf(kHero).empty());
    EXPECT_TRUE(PoolOf(kStranger).empty());
    EXPECT_GE(LogCount(L"no unlocked skills"), 1u);
    EXPECT_GE(LogCount(L"neither the player's character"), 1u);
    // On a map of kind 5 the pool is the bar.
    g.kind5 = 1;
    g.bar[0] = 3, g.bar[5] = 4;
    EXPECT_EQ(PoolOf(kOwn), (std::multiset<uint32_t>{3, 4}));
}

TEST_F(GmDeckBuilderTest, SealedPoolKeepsTheCharactersProfessionsUnlessWide) {
    const uint32_t seed = 0x1234567;
    Array<uint32_t> deck;
    ConstSealedDeckBuild(deck, seed, 20, kConstSealedDeckAll, false);
    ASSERT_GT(deck.Count(), 20u);
    std::multiset<uint32_t> mine;
    for (uint32_t s : deck) {
        const ConstSkillRow* row = ConstSkillGet(s);
        if (row->profession == 0 || row->profession == g.primary[0] || (row->profession == g.secondary[0] && !(row->flags & 4)))
            mine.insert(s);
    }
    EXPECT_EQ(PoolOf(kOwn, seed, 20), mine);
    EXPECT_EQ(PoolOf(kOwn, seed, 20, 1).size(), deck.Count());
}

TEST_F(GmDeckBuilderTest, SealedSeedFromThePreferencesAndFromTheServer) {
    g.available = {{1, 1}, {2, 1}};
    g.mapId = kSealedMap;
    // A seed of 0 in the preferences leaves the normal pool.
    g.numbers[kDeckPrefSealedSeed] = 0;
    g.numbers[kDeckPrefSealedCount] = 12;
    const FrameId w = Open();
    const FrameId pool = Pool(w);
    EXPECT_EQ(Count(pool, 1), 1u);
    EXPECT_EQ(Count(pool, 2), 1u);
    EXPECT_EQ(DeckPanelRead(Panel(w)).sealedSeed, 0u);
    EXPECT_TRUE(g_chat.empty());
    // The server's seed switches to the sealed pool of 20 with every category.
    const uint32_t seed = 0xBEEF;
    Broadcast(kUiSkillDeckSeed, reinterpret_cast<const void*>(uintptr_t(seed)));
    const DeckPanelState area = DeckPanelRead(Panel(w));
    EXPECT_EQ(area.sealedSeed, seed);
    EXPECT_EQ(area.sealedCount, 20u);
    for (uint32_t f : area.sealedFlags) EXPECT_EQ(f, 1u);
    EXPECT_EQ(Count(pool, 2), 0u);
    const std::multiset<uint32_t> expected = PoolOf(kOwn, seed, 20);
    ASSERT_FALSE(expected.empty());
    for (uint32_t s : std::set<uint32_t>(expected.begin(), expected.end()))
        EXPECT_EQ(Count(pool, s), expected.count(s)) << "skill " << s;
}

TEST_F(GmDeckBuilderTest, SealedSettingsFromPreferencesAndThePoolMessageAreClamped) {
    g.mapId = kSealedMap;
    g.numbers[kDeckPrefSealedSeed] = 77;
    g.numbers[kDeckPrefSealedCount] = 0xFFFFFFFF;
    g.flags[kDeckPrefSealedC0 + 2] = 1;
    const FrameId w = Open();
    DeckPanelState area = DeckPanelRead(Panel(w));
    EXPECT_EQ(area.sealedSeed, 77u);
    EXPECT_EQ(area.sealedCount, kDeckSealedCountMax);
    EXPECT_EQ(area.sealedFlags[2], 1u);
    EXPECT_EQ(area.sealedFlags[0], 0u);
    EXPECT_GE(LogCount(L"sealed pool count"), 1u);
    // A sealed seed at build shows the notice on the templates' chat channel.
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_TRUE(Holds(g_chat[0], kDeckTextSealedNotice));
    const UiMsgDeckPoolRecord rec{5, 0, {1, 0, 1, 0, 1}, 1};
    Broadcast(kUiMsgDeckBuilderPool, &rec);
    area = DeckPanelRead(Panel(w));
    EXPECT_EQ(area.sealedSeed, 5u);
    EXPECT_EQ(area.sealedCount, kDeckSealedCountMin);
    EXPECT_EQ(area.widePool, 1u);
    EXPECT_EQ(area.sealedFlags[4], 1u);
}

TEST_F(GmDeckBuilderTest, ListModeTogglesEveryOpenDeckBuilder) {
    g.available = {{1, 1}};
    const FrameId a = Open();
    const FrameId b = Open();
    auto shown = [&](FrameId w, uint32_t child) { return Shown(FrameGetChild(Panel(w), child)); };
    for (FrameId w : {a, b}) {
        EXPECT_TRUE(shown(w, kDeckPanelChildScroll));
        EXPECT_FALSE(shown(w, kDeckPanelChildBar));
        EXPECT_FALSE(shown(w, kDeckPanelChildPool));
        EXPECT_TRUE(shown(w, kDeckPanelChildToggle));
    }
    // The toggle of one window flips flag 12; both follow the preference's broadcast.
    Notify(Panel(a), kDeckPanelChildToggle, 6);
    EXPECT_EQ(g.flags[kDeckPrefListMode], 1u);
    for (FrameId w : {a, b}) {
        EXPECT_FALSE(shown(w, kDeckPanelChildScroll));
        EXPECT_TRUE(shown(w, kDeckPanelChildBar));
        EXPECT_TRUE(shown(w, kDeckPanelChildPool));
        uint32_t checked = 1;
        FrameSend(FrameGetChild(Panel(w), kDeckPanelChildToggle), 72, 0, reinterpret_cast<intptr_t>(&checked));
        EXPECT_EQ(checked, 0u);
    }
    // An empty pool: its notice replaces the pool.
    g.available.clear();
    Broadcast(kUiSkillOwnedReplaced, nullptr);
    EXPECT_TRUE(shown(a, kDeckPanelChildEmpty));
    EXPECT_FALSE(shown(a, kDeckPanelChildPool));
    Notify(Panel(b), kDeckPanelChildToggle, 6);
    for (FrameId w : {a, b}) {
        EXPECT_TRUE(shown(w, kDeckPanelChildScroll));
        EXPECT_FALSE(shown(w, kDeckPanelChildEmpty));
    }
}

TEST_F(GmDeckBuilderTest, EmptySlotsShowTheirTextByMapKind) {
    g.bar[0] = 2;
    for (uint32_t kind5 : {0u, 1u}) {
        g.kind5 = kind5;
        const FrameId w = Open();
        const FrameId view = SlotView(w);
        const std::wstring filled = TextOf(FrameGetChild(view, kDeckSlotChildText + 0));
        const std::wstring empty = TextOf(FrameGetChild(view, kDeckSlotChildText + 3));
        EXPECT_TRUE(Holds(filled, kDeckTextSlot)) << kind5;
        EXPECT_TRUE(Holds(empty, kind5 ? kDeckTextEmptySlotKind5 : kDeckTextEmptySlot)) << kind5;
        EXPECT_FALSE(Holds(empty, kind5 ? kDeckTextEmptySlot : kDeckTextEmptySlotKind5)) << kind5;
        FrameDestroy(w);
    }
}

TEST_F(GmDeckBuilderTest, AgentChangesAreBroadcastAndAnsweredAndClosingClearsThem) {
    const FrameId w = Open(kHero);
    EXPECT_EQ(DeckBuilderRead(w).agent, kHero);
    EXPECT_EQ(g.selected, kHero); // the window asked the selector for the agent it opened for
    ASSERT_FALSE(g_agentBroadcasts.empty());
    EXPECT_EQ(g_agentBroadcasts.back(), kHero);
    uint32_t answer = 0;
    UiMsgAnswerRecord q{0, &answer};
    Broadcast(kUiMsgDeckBuilderQuery, &q);
    EXPECT_EQ(answer, kHero);
    // The selector's choice moves the window, the area and its pool to that agent.
    Notify(w, kDeckChildSelector, 6, kOwn);
    EXPECT_EQ(DeckBuilderRead(w).agent, kOwn);
    EXPECT_EQ(DeckPanelRead(Panel(w)).agent, kOwn);
    EXPECT_EQ(g_agentBroadcasts.back(), kOwn);
    FrameDestroy(w);
    EXPECT_EQ(g_agentBroadcasts.back(), 0u);
    answer = 5;
    Broadcast(kUiMsgDeckBuilderQuery, &q);
    EXPECT_EQ(answer, 5u);
}

TEST_F(GmDeckBuilderTest, TitleNamesTheShownCharacterByMapKind) {
    LoadStrings("language 0\n5 Aldric\n35886 Skills\n78942 Sealed skills\n51772 %str1% of %str2%\n");
    struct Case {
        uint32_t kind5, agent;
        std::wstring want;
    } cases[] = {
        {0, kOwn, L"Skills of Aldric"}, // the own character has a name: the title carries it
        {0, kHero, L"Skills"},          // the hero has none here: the plain title
        {1, kOwn, L"Sealed skills"},    // a map of kind 5 hides the selector: its own title alone
    };
    for (const Case& c : cases) {
        g.kind5 = c.kind5;
        const FrameId w = Open(c.agent);
        // The title decodes from the string files the file layer reads on its workers (bounded;
        // the window's other texts are not in these files and stay pending).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((!FrameGetTitle(w) || !*FrameGetTitle(w)) && std::chrono::steady_clock::now() < deadline) {
            TextUpdate(10);
            Step(0.016f);
            std::this_thread::yield();
        }
        const wchar_t* title = FrameGetTitle(w);
        EXPECT_EQ(std::wstring(title ? title : L""), c.want) << c.kind5 << "/" << c.agent;
        FrameDestroy(w);
    }
}

TEST_F(GmDeckBuilderTest, AHerosSecondaryItemsCarryItsRosterRecordsTextForm) {
    // Professions 1-10 named P1..P10; text 44162 joins the primary and the item's profession.
    std::string strings = "language 0\n3 None\n10 (a)\n11 (b)\n44162 %str1%/%str2%\n";
    for (uint32_t p = 1; p <= 10; ++p) strings += std::to_string(ConstCharGetProfessionName(p)) + " P" + std::to_string(p) + "\n";
    LoadStrings(strings);
    struct Case {
        int32_t form;
        std::wstring first, second; // items 0 (the primary alone) and 1
    } cases[] = {{1, L"P5(a)", L"P5/P1(a)"}, {0, L"P5(b)", L"P5/P1(b)"}};
    for (const Case& c : cases) {
        g.heroTextForm = c.form;
        const FrameId w = Open(kHero);
        const FrameId list = FrameGetChild(w, kDeckChildSecondary);
        auto item = [&](uint32_t i) {
            wchar_t text[64] = {};
            CtlDropListGetItemText(list, i, 64, text);
            return std::wstring(text);
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((item(0).empty() || item(1).empty()) && std::chrono::steady_clock::now() < deadline) {
            TextUpdate(10);
            Step(0.016f);
            std::this_thread::yield();
        }
        EXPECT_EQ(item(0), c.first) << c.form;
        EXPECT_EQ(item(1), c.second) << c.form;
        FrameDestroy(w);
    }
}

// The selections live in the game view's context: its reset (a change of account) forgets them.
TEST_F(GmDeckBuilderTest, PoolSelectionIsKeptPerCharacterUntilTheContextIsReset) {
    const bool ownContext = !GmContextExists();
    if (ownContext) GmContextCreate();
    g.available = {{1, 1}, {2, 1}};
    g.flags[kDeckPrefListMode] = 1;
    FrameId w = Open(kOwn);
    FrameSend(Pool(w), 76, 2, 0);
    Notify(w, kDeckChildSelector, 6, kHero);
    FrameSend(Pool(w), 76, 9, 0);
    FrameDestroy(w);
    w = Open(kOwn);
    SkListEntry e{0, 0};
    FrameSend(Pool(w), 74, reinterpret_cast<intptr_t>(&e), 0);
    EXPECT_EQ(e.skill, 2u);
    Notify(w, kDeckChildSelector, 6, kHero);
    FrameSend(Pool(w), 74, reinterpret_cast<intptr_t>(&e), 0);
    EXPECT_EQ(e.skill, 9u);
    FrameDestroy(w);
    GmContextReset();
    w = Open(kOwn);
    e = SkListEntry{0, 0};
    FrameSend(Pool(w), 74, reinterpret_cast<intptr_t>(&e), 0);
    EXPECT_EQ(e.skill, 1u) << "the list's own first entry: the reset context holds no selection";
    FrameDestroy(w);
    if (ownContext) GmContextDestroy();
}

// Opening the window with its attribute section in sight clears the level-up flag (49): the
// progress bar's level-up button goes. Where the section is hidden (map kind 5) it stays.
TEST_F(GmDeckBuilderTest, OpeningWithTheAttributeSectionShownTakesTheLevelUpButtonAway) {
    m_sk.PrefFlag = [](uint32_t n) { return g.flags.count(n) ? g.flags[n] : 0u; };
    struct Case {
        uint32_t kind5;
        bool button;
    };
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        g.kind5 = c.kind5;
        g.flags[kDeckPrefAttributesShown] = 1;
        const FrameId progress = Create(&GmLevelProgressProc, 0, 91);
        ASSERT_TRUE(FrameGetChild(progress, 0)) << "the level-up button";
        const FrameId w = Open(kOwn);
        Step(0.02f);
        EXPECT_EQ(g.flags[kDeckPrefAttributesShown], c.button ? 1u : 0u) << c.kind5;
        EXPECT_EQ(FrameGetChild(progress, 0) != 0, c.button) << c.kind5;
        FrameDestroy(w);
        FrameDestroy(progress);
        Step(0.02f);
    }
}

TEST_F(GmDeckBuilderTest, AttributeHeaderCountsPointsAndFollowsFlag11) {
    const FrameId w = Open(kOwn);
    const FrameId section = FrameGetChild(w, kDeckChildAttributes);
    const FrameId list = FrameGetChild(section, kDeckAttribChildList);
    EXPECT_FALSE(Shown(list));
    Notify(section, kDeckAttribChildHeader, 6, 1);
    EXPECT_EQ(g.flags[kDeckPrefAttributesOpen], 1u);
    EXPECT_TRUE(Shown(list));
    // The header counts the free and the total points; negative counts from the server show
    // as 0, and the header follows the notices of its agent only.
    FramePushProc(FrameGetChild(section, kDeckAttribChildHeader), &HeaderRecorderProc, 0);
    auto header = [] { return g_header; };
    auto points = [](uint32_t free, uint32_t total) {
        return std::wstring(TextEncodeParams(kDeckTextPoints, kTextParamNum1, free, kTextParamNum1 + 1, total, kTextParamEnd));
    };
    Broadcast(kUiAttribTotal, std::array<uint32_t, 2>{kOwn, 0}.data());
    EXPECT_EQ(header(), points(7, 30));
    g.free = -4;
    const uint32_t other[2] = {kHero, 0}, mine[2] = {kOwn, 0};
    Broadcast(kUiAttribUnspent, other);
    EXPECT_EQ(header(), points(7, 30));
    Broadcast(kUiAttribUnspent, mine);
    EXPECT_EQ(header(), points(0, 30));
    g.total = 31;
    Broadcast(kUiAttribTotal, mine);
    EXPECT_EQ(header(), points(0, 31));
}

} // namespace

namespace {

TEST_F(GmDeckBuilderTest, DraggedSkillsLeaveTheBarOverTheWindowAndTakeTheBarsSlotSize) {
    const FrameId w = Open(kOwn);
    struct Case {
        uint32_t kind, slot, instance;
        int32_t reply;
    } cases[] = {
        {8, 3, 0, 5},     // out of a bar slot: dropped like onto the world
        {8, 8, 0, -1},    // from a list or card: nothing
        {8, 3, 1, -1},    // not outside instances
        {5, 3, 0, -1},    // an item
    };
    for (const Case& c : cases) {
        g.instance = c.instance;
        const SkillDragPayload payload{2, kOwn, c.slot};
        int32_t reply = -1;
        FrameDragMsg d{0, 0, c.kind, &payload, reinterpret_cast<intptr_t>(&reply), 0, 0};
        FrameMsgSend(w, kFrameMsgDragOver, reinterpret_cast<intptr_t>(&d), 0);
        EXPECT_EQ(reply, c.reply) << c.kind << "/" << c.slot << "/" << c.instance;
    }
    // A pool entry's drag image takes the size of a bar slot; its drag is allowed outside
    // instances only.
    g.instance = 0;
    Step(0.02f);
    FrameSize size{1, 1}, slot{0, 0};
    FrameSend(FrameGetChild(Panel(w), kDeckPanelChildBar), 70, reinterpret_cast<intptr_t>(&slot), 0);
    Notify(Panel(w), kDeckPanelChildPool, 6, reinterpret_cast<intptr_t>(&size));
    EXPECT_EQ(size.w, slot.w);
    EXPECT_EQ(size.h, slot.h);
    for (uint32_t instance : {0u, 1u}) {
        g.instance = instance;
        uint32_t allowed = 0;
        Notify(Panel(w), kDeckPanelChildPool, 7, reinterpret_cast<intptr_t>(&allowed));
        EXPECT_EQ(allowed, instance == 0 ? 1u : 0u);
    }
}

} // namespace

namespace {

// The deck builder as Hv.exe binds it: the services' own links over empty service states and
// default preferences. It opens without a character, follows the list mode preference and
// closes, asserting nothing.
class GmDeckBuilderBoundTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        if (HasFatalFailure()) return;
        DeckTestSetLinks(nullptr);
        for (uint32_t slot : {uint32_t(PropSlotCharacter), uint32_t(PropSlotMission), uint32_t(PropSlotAccount)}) m_previous.push_back(PropGet(slot));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        PropSet(PropSlotMission, MissionCliContextCreate());
        PropSet(PropSlotAccount, AcctCliContextCreate());
        PrServices prefs{};
        prefs.timerAdd = [](uint32_t, float) {};
        prefs.timerRemove = [](uint32_t) {};
        prefs.keyInstall = [](uint32_t, const uint32_t*) {};
        prefs.queryAdapter = [](uint32_t* caps, uint32_t* memory) {
            *caps = 0;
            *memory = 0;
            return 1;
        };
        prefs.deviceProperty = [](uint32_t) { return 0u; };
        prefs.userLanguage = [] { return 0u; };
        m_prefsFile = m_prefsDir.Path(L"prefs.ini");
        prefs.localFile = m_prefsFile.c_str();
        PrSetServices(&prefs);
        PrLoad();
        g_agentBroadcasts.clear();
        const FrameId listener = Create(&ListenerProc, 0, 90);
        FrameSubscribe(listener, kUiMsgDeckBuilderAgent);
    }
    void TearDown() override {
        FrameDestroyChildren(Parent());
        PrUnload();
        PrSetServices(nullptr);
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        MissionCliContextDestroy(PropGet(PropSlotMission));
        AcctCliContextDestroy(PropGet(PropSlotAccount));
        const uint32_t slots[] = {PropSlotCharacter, PropSlotMission, PropSlotAccount};
        for (size_t i = 0; i < m_previous.size(); ++i) PropSet(slots[i], m_previous[i]);
        UiSkillHarness::TearDown();
    }
    std::vector<void*> m_previous;
    HvTempDir m_prefsDir;
    std::wstring m_prefsFile;
};

TEST_F(GmDeckBuilderBoundTest, OpensFollowsTheListModeAndClosesWithTheServicesLinks) {
    const FrameId w = Create(&GmDeckBuilderProc, 0, 10, 0);
    ASSERT_NE(w, 0u);
    Step(0.02f);
    EXPECT_EQ(DeckBuilderRead(w).agent, 0u);
    const FrameId panel = FrameGetChild(w, kDeckChildPanel);
    for (uint32_t mode : {1u, 0u}) {
        PrSetFlag(kDeckPrefListMode, mode);
        Step(0.02f);
        EXPECT_EQ(FrameIsShown(FrameGetChild(panel, kDeckPanelChildBar)), mode) << mode;
        EXPECT_EQ(FrameIsShown(FrameGetChild(panel, kDeckPanelChildScroll)), 1 - mode) << mode;
    }
    FrameDestroy(w);
    ASSERT_FALSE(g_agentBroadcasts.empty());
    EXPECT_EQ(g_agentBroadcasts.back(), 0u);
}

} // namespace

} // namespace uiskill_gm_deck_builder_test
