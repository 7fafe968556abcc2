// Icon caches: least-recently-used eviction with a refreshed entry surviving, removal, the
// broadcast of a forgotten item, the two-key cache, unknown ids giving the blank icon, and the
// neighbour's textures for known items.
#include "Engine/Gr/GrTest.h"
#include "tests/Ui/UiArtHarness.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Engine/Gr/GrBuild.h"
#include "Const/ConstSkill.h"
#include "Ui/UiIcon.h"
#include "Ui/UiNeighbours.h"

#include <map>
#include <vector>

namespace {

// A cache whose textures are solid colours numbered by key; it records what it made.
class CountingCache : public UiIconCache {
public:
    explicit CountingCache(uint32_t capacity) : UiIconCache(capacity) {}
    std::vector<uint32_t> made;

protected:
    HGrTexture CreateTexture(uint32_t key) override {
        made.push_back(key);
        const Color32 c = 0xFF000000u | key;
        return GrTextureCreateSolid(&c);
    }
    HGrTexture CreateTexture2(uint32_t index, uint32_t variant) override {
        made.push_back(index * 1000 + variant);
        const Color32 c = 0xFF000000u | (index * 1000 + variant);
        return GrTextureCreateSolid(&c);
    }
};

class UiIconTest : public UiArtHarness {
public:
    void TearDown() override {
        UiIconCacheClear(&UiIconItemCache());
        UiIconCacheClear(&UiIconPvpItemCache());
        UiIconCacheClear(&UiIconPvpUpgradeCache());
        UiNeighboursSet(nullptr);
        UiArtHarness::TearDown();
    }
};

TEST_F(UiIconTest, LeastRecentlyRequestedIconIsEvicted) {
    CountingCache cache(54);
    for (uint32_t key = 1; key <= 54; ++key) cache.Get(key);
    EXPECT_EQ(cache.Count(), 54u);
    // Key 1 requested again: it is now the most recent; key 2 is the oldest.
    const HGrTexture first = cache.Get(1);
    EXPECT_EQ(cache.made.size(), 54u);
    EXPECT_EQ(cache.Get(1), first);
    cache.Get(55);
    EXPECT_EQ(cache.Count(), 54u);
    EXPECT_TRUE(cache.Contains(1));
    EXPECT_FALSE(cache.Contains(2));
    EXPECT_TRUE(cache.Contains(55));
    // Asking for 2 again makes it anew and evicts the next oldest (3).
    cache.Get(2);
    EXPECT_EQ(cache.made.back(), 2u);
    EXPECT_FALSE(cache.Contains(3));
    // Removing a key not cached does nothing; removing a cached one frees it.
    cache.Remove(3);
    EXPECT_EQ(cache.Count(), 54u);
    cache.Remove(55);
    EXPECT_EQ(cache.Count(), 53u);
    EXPECT_FALSE(cache.Contains(55));
    UiIconCacheClear(&cache);
    EXPECT_EQ(cache.Count(), 0u);
}

TEST_F(UiIconTest, PairKeys) {
    CountingCache cache(4);
    const HGrTexture a = cache.GetPair(1, 5);
    EXPECT_EQ(cache.GetPair(1, 5), a);
    EXPECT_TRUE(cache.Contains(5 + 340));
    cache.GetPair(2, 5);
    EXPECT_EQ(cache.made, (std::vector<uint32_t>{1005, 2005}));
}

TEST_F(UiIconTest, AnItemIdThatComesBackForAnotherItemGetsThatItemsIcon) {
    // No notification reaches the cache: the item goes and its id is handed to another item.
    static std::map<uint32_t, ItemCliLook> looks;
    static std::vector<uint32_t> painted;
    looks = {{7, ItemCliLook{4321, 1, 0, 0, 0, 0}}};
    painted.clear();
    UiNeighbours t{};
    t.version = kUiNeighboursVersion;
    t.ItemCliGetItemInfo = [](uint32_t item) -> const ItemCliLook* {
        auto it = looks.find(item);
        return it == looks.end() ? nullptr : &it->second;
    };
    t.ItemIconTexture = [](const ItemCliLook* look) {
        painted.push_back(look->model);
        const Color32 c = 0xFF102030u;
        return GrTextureCreateSolid(&c);
    };
    UiNeighboursSet(&t);
    UiIconCache& cache = UiIconItemCache();
    const HGrTexture first = cache.Get(7);
    EXPECT_EQ(cache.Get(7), first) << "an unchanged item keeps its texture";
    EXPECT_EQ(painted, std::vector<uint32_t>{4321});
    struct Case {
        const char* what;
        bool known;
        ItemCliLook look;
        std::vector<uint32_t> painted;
    };
    const Case cases[] = {
        {"the item gone: blank", false, {}, {4321}},
        {"another item with the id", true, {5555, 1, 0, 0, 0, 0}, {4321, 5555}},
        {"the same model, another dye", true, {5555, 1, 3, 0, 0, 0}, {4321, 5555, 5555}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        looks.clear();
        if (c.known) looks[7] = c.look;
        const HGrTexture h = cache.Get(7);
        EXPECT_EQ(painted, c.painted);
        if (!c.known) {
            EXPECT_EQ(GrTextureGetId(h), GrTextureGetId(UiIconBlankTexture()));
        }
        EXPECT_EQ(cache.Count(), 1u);
    }
}

intptr_t ForgetListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiMsgIconForgotten || msg->code == kUiCineEffect71) {
        UiParentLogGet().controls.push_back(UiControlMsg{msg->code, wparam, lparam});
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

TEST_F(UiIconTest, ItemIconsComeFromTheNeighbourAndUnknownItemsAreBlank) {
    static std::map<uint32_t, ItemCliLook> looks;
    looks = {{7, ItemCliLook{4321, 1, 0, 0, 0, 0}}};
    static std::vector<uint32_t> painted;
    painted.clear();
    UiNeighbours t{};
    t.version = kUiNeighboursVersion;
    t.ItemCliGetItemInfo = [](uint32_t item) -> const ItemCliLook* {
        auto it = looks.find(item);
        return it == looks.end() ? nullptr : &it->second;
    };
    t.ItemIconTexture = [](const ItemCliLook* look) {
        painted.push_back(look->model);
        const Color32 c = 0xFF102030u;
        return GrTextureCreateSolid(&c);
    };
    UiNeighboursSet(&t);
    const HGrTexture known = UiIconGetItemTexture(7);
    EXPECT_NE(known, HGrTexture::None);
    ASSERT_NE(UiIconBlankTexture(), HGrTexture::None);
    EXPECT_NE(GrTextureGetId(known), GrTextureGetId(UiIconBlankTexture()));
    EXPECT_EQ(painted, std::vector<uint32_t>{4321});
    // An id the item service does not know: the blank icon, logged, nothing painted.
    const size_t lines = LogLines().size();
    const HGrTexture unknown = UiIconGetItemTexture(99999);
    EXPECT_EQ(GrTextureGetId(unknown), GrTextureGetId(UiIconBlankTexture()));
    EXPECT_GT(LogLines().size(), lines);
    EXPECT_EQ(painted.size(), 1u);
    // PvP ids beyond the tables: blank as well.
    const HGrTexture pvp = UiIconGetPvpItemTexture(100000);
    EXPECT_EQ(GrTextureGetId(pvp), GrTextureGetId(UiIconBlankTexture()));
    const HGrTexture upgrade = UiIconGetPvpUpgradeTexture(100000, 1);
    EXPECT_EQ(GrTextureGetId(upgrade), GrTextureGetId(UiIconBlankTexture()));
    for (HGrTexture h : {known, unknown, pvp, upgrade}) GrTextureClose(h);

    // Forgetting: the entry goes and the broadcast carries the item id, cached or not.
    FrameId listener = Create(&ForgetListenerProc, 0, 91);
    FrameSubscribe(listener, kUiMsgIconForgotten);
    // The camera effect's listeners (the in-game view) read its argument as a pointer to three
    // floats: forgetting an icon never reaches them.
    FrameSubscribe(listener, kUiCineEffect71);
    UiParentLogGet().controls.clear();
    EXPECT_TRUE(UiIconItemCache().Contains(7));
    UiIconForgetItem(7);
    EXPECT_FALSE(UiIconItemCache().Contains(7));
    UiIconForgetItem(12345);
    GrTextureClose(UiIconGetItemTexture(7));
    UiIconDropItem(7);
    EXPECT_FALSE(UiIconItemCache().Contains(7));
    std::vector<intptr_t> ids;
    size_t cameraEffects = 0;
    for (const UiControlMsg& m : UiParentLogGet().controls) {
        if (m.code == kUiMsgIconForgotten) ids.push_back(m.wparam);
        if (m.code == kUiCineEffect71) ++cameraEffects;
    }
    EXPECT_EQ(ids, (std::vector<intptr_t>{7, 12345}));
    EXPECT_EQ(cameraEffects, 0u);
    // No service broadcasts the icon's code with a record of its own.
#define ICON_CODE_CHECK(name, code, what) EXPECT_NE(uint32_t(code), uint32_t(kUiMsgIconForgotten)) << #name;
    SVC_UI_CODES(ICON_CODE_CHECK)
#undef ICON_CODE_CHECK
}

} // namespace

namespace {

TEST_F(UiIconTest, SkillCellsTakeTheSkillIconOnlyWhenNotBlank) {
    UiIconOverlayCreate();
    ASSERT_NE(UiIconOverlayList(), HFrameImageList::None);
    for (uint32_t preset : {0u, 1u}) {
        HFrameImageList list = UiIconImageListCreate(4, preset);
        ASSERT_NE(list, HFrameImageList::None);
        const uint32_t cell = FrameImageListAllocCell(list);
        UiIconCacheClear(&UiIconSkillCache());
        struct Case {
            uint32_t skill, flags;
            bool cached;
        } cases[] = {
            {kUiIconNoSkill, 0, false},
            {12, kUiIconBlankFace, false},
            {12, kUiIconBlankFace | kUiIconMarkerA | kUiIconMarkerB | kUiIconDimmed, false},
            {12, 0, true},
            {13, kUiIconDimmed | kUiIconMarkerB, true},
        };
        for (const Case& c : cases) {
            UiIconSetSkill(list, cell, c.skill, c.flags);
            if (c.skill != kUiIconNoSkill) {
                EXPECT_EQ(UiIconSkillCache().Contains(c.skill), c.cached) << c.flags;
            }
        }
        EXPECT_EQ(UiIconSkillCache().Count(), 2u);
        // A skill id beyond the table (from outside): blank, logged.
        const size_t lines = LogLines().size();
        UiIconSetSkill(list, cell, 100000, 0);
        EXPECT_GT(LogLines().size(), lines);
        EXPECT_FALSE(UiIconSkillCache().Contains(100000));
        wchar_t name[8] = {};
        FileIdToName(kUiIconBlank, name);
        UiIconSetTexture(list, cell, name);
        FrameImageListClose(list);
    }
    UiIconCacheClear(&UiIconSkillCache());
    UiIconOverlayDestroy();
}

// The compiled-in skill table may name no icon file for a skill: its icon is the placeholder the
// skill images stand in with, and no problem is logged (every skill icon of such a table would
// log one).
std::vector<std::wstring> s_iconProblems;
void IconProblemSink(int level, const wchar_t* text) {
    if (level >= LogProblem) s_iconProblems.push_back(text ? text : L"");
}

TEST_F(UiIconTest, ASkillNamingNoIconFileShowsThePlaceholderWithoutAProblem) {
    uint32_t skill = 1;
    while (skill < kConstSkillCount && ConstSkillGet(skill)->image != 0) ++skill;
    ASSERT_LT(skill, kConstSkillCount) << "every skill of the table names an icon file";
    UiIconCacheClear(&UiIconSkillCache());
    s_iconProblems.clear();
    LogAddSink(&IconProblemSink);
    UiIconSkillCache().Get(skill);
    LogRemoveSink(&IconProblemSink);
    EXPECT_TRUE(s_iconProblems.empty()) << "skill " << skill << " logged " << s_iconProblems.size() << " problem lines";
    EXPECT_EQ(LogCount(L"shown with the placeholder"), 1u);
    UiIconCacheClear(&UiIconSkillCache());
}

} // namespace
