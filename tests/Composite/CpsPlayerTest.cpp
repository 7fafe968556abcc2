// Player composites: body choice and substitution, scale, appearance changes, items and their
// geometry, the interface's handles and queries, component bounds and blits, the emblem's
// symbol position and the UI pictures' chunk checks.
#include "Client/Svc/Char/CharData.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Composite/CpsComponent.h"
#include "Engine/Composite/CpsPlayer.h"
#include "Engine/Composite/CpsTest.h"
#include "Engine/Composite/CpsTex.h"
#include "Engine/Gr/GrTest.h"
#include "tests/Composite/CpsTestSupport.h"

#include "Base/rtl/Riff.h"
#include "tests/support/HvTempDir.h"
#include "Const/ConstItem.h"
#include "Const/ConstMap.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace cpstest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace composite_cps_player_test {

namespace {

// One skeleton and one quad serve the whole file. The quad spans the heights 40 to 55 of the
// skeleton's two bones. Pieces differ in their file id alone, which is enough because the tests
// compare lists of ids.
const char kSkeleton[] = R"(animation
  signature 0x4C41
  flags 0x1
  palette 0x0
  bone 0 0 40 flags=0x0
  bone 0 0 55 flags=0x1
  sequence 1 0 100000 0 0 0 0
end
)";
const char kPiece[] = R"(names 3003 body.tga
geometry
  signature 0x4C41
  texgroup 0 1 0 0
    texref 0 0 0 0 0
  visobject 0:0
  geoset material=0
    texsets 1
    positions -5 0 40  5 0 40  5 0 55  -5 0 55
    normalv 0 -1 0  0 -1 0  0 -1 0  0 -1 0
    uv 0 1  1 1  1 0  0 0
    indices 0 1 2  0 2 3
    groups 2:1 2:1
    bones 0 1
  end
end
)";

// A piece whose file carries model flags (the item class flags of its slot).
const std::string kFlaggedPiece = std::string(kPiece).replace(std::string(kPiece).find("  texgroup"), 0,
                                                               "  modelflags 0x30\n");

// Race 1 of profession 1 offers a whole body; race 0 lacks only the skeleton.
std::string BodyData() {
    // A list line reads race, profession, list number, composite id. Race 1 alone gets list 1,
    // which names the skeleton, record 1. The loop then gives both races the same face, hair, base
    // parts and emblem, so the skeleton is the one thing that decides whether a race can be used.
    std::string s = "races 2\n";
    s += "list 1 1 1 1\n";
    for (const char* race : {"0", "1"}) {
        const std::string r = race;
        s += "list " + r + " 1 10 2\nlist " + r + " 1 11 2\nlist " + r + " 1 12 3\nlist " + r + " 1 13 3\n";
        s += "list " + r + " 1 3 4\nlist " + r + " 1 4 5\nlist " + r + " 1 5 6\nlist " + r + " 1 6 7\n";
        s += "list " + r + " 1 9 10\n";
    }
    // A composite id is the position of its record here, and the tests use those numbers directly.
    // New records therefore go at the end; one put in between would renumber the rest and the
    // lists above. Files 613 and 614 are named but not stored by LoadBody.
    s += "record 0 0 0\n"
         "record 0 1 0 0=520 5=520\n"   // 1 skeleton
         "record 11 1 0 0=601 5=601\n"  // 2 face
         "record 13 1 0 0=602 5=602\n"  // 3 hair
         "record 3 1 0 0=603 5=603\n"   // 4-7 base parts
         "record 4 1 0 0=604 5=604\n"
         "record 5 1 0 0=605 5=605\n"
         "record 6 1 0 0=606 5=606\n"
         "record 17 1 0 0=607 5=607\n"      // 8 head item
         "record 17 1 0x4000 0=608 5=608\n" // 9 head item drawn over the hair
         "record 9 1 0 0=609 5=609\n"       // 10 emblem
         "record 15 2 0 0=610\n"            // 11 another profession's item
         "record 15 1 0x20000 0=611\n"      // 12 development item
         "record 15 1 0 0=612 10=613\n"     // 13 item with a stand-alone model
         "record 19 1 0 0=612 1=950\n"      // 14 item whose full-resolution texture is missing
         "record 15 1 0 0=614\n";           // 15 item whose geometry file has model flags
    return s;
}

// The argument order is the field number: v[0] is the face, v[5] the height, v[7] the skin. The
// fields are joined with OR, which works because each packed value occupies its own bits of the
// word.
uint32_t Word(uint32_t face, uint32_t hairColour, uint32_t hair, uint32_t profession, uint32_t race,
              uint32_t height, uint32_t sex, uint32_t skin) {
    const uint32_t v[8] = {face, hairColour, hair, profession, race, height, sex, skin};
    uint32_t w = 0;
    for (uint32_t f = 0; f < 8; ++f) w |= CharDataPackAppearanceField(f, v[f]);
    return w;
}

class CpsPlayerTest : public CompositeTest {
protected:
    void SetUp() override {
        CompositeTest::SetUp();
        // The composites ask the client to take appearance words apart. Giving them the real
        // unpacker, the counterpart of the packer in Word, keeps both sides on one bit layout.
        TheClient().unpack = &CharDataUnpackAppearanceField;
    }
    // The current player is cleared before its handle is closed, and the models go before the
    // composites. Models may be None and are skipped; what is put in handles is closed unchecked,
    // so a test must not add a None there. The base class comes last because the closing still
    // needs what it set up.
    void TearDown() override {
        CompositeSetCurrentPlayer(HCompositePlayer::None);
        for (HModel m : models)
            if (m != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(m));
        for (uintptr_t h : handles) HandleClose(reinterpret_cast<HandleRecord*>(h));
        CompositeSetRectsProc(nullptr);
        CompositeTest::TearDown();
    }
    // Must run before Player, which picks the body from the loaded tables. The loop ends at 612,
    // so a test that needs the geometry of 613 or 614 stores it itself.
    void LoadBody() {
        Store(kCompositeDataFileId, Build(BodyData()));
        CompositeDataLoad(kCompositeDataFileId);
        Model(520, kSkeleton);
        for (FileId id = 601; id <= 612; ++id) Model(id, kPiece);
    }
    // Registers both the composite and the model that came with it for TearDown, so tests do not
    // close either one.
    HCompositePlayer Player(uint32_t word) {
        HModel m = HModel::None;
        HCompositePlayer h = CompositePlayerCreate(0, 0, word, {0, 0, 0}, &m, nullptr);
        models.push_back(m);
        handles.push_back(uintptr_t(h));
        return h;
    }
    // Looks the object up by the composite tag so that tests can query state the handle functions
    // do not show. Player has registered the handle, which stays open until TearDown, so the
    // pointer may be used to the end of the test.
    CICompositePlayer* Of(HCompositePlayer h) {
        return static_cast<CICompositePlayer*>(
            HandleGetObject(reinterpret_cast<HandleRecord*>(h), HandleTagCompositePlayer));
    }
    // The order of the ids is part of what the tests check. It follows the component order, not
    // the order in which items were set. The list is made by the rebuild, so CompositeUpdate has
    // to run between a change and this call. The longest list in these tests has seven ids and
    // fits the buffer of 16.
    std::vector<FileId> List(CICompositePlayer* p) {
        FileId ids[16];
        const uint32_t n = p->GetGeometryList(ids);
        return std::vector<FileId>(ids, ids + n);
    }
    std::vector<HModel> models;
    std::vector<uintptr_t> handles;
};

// The height field wraps: 8 is the shortest and 7 the tallest. The step is (height + 8) mod 16,
// and each step adds 0.16 / 15 to the low end of the range. Height 0 is step 8, giving 0.92 + 8 *
// 0.16 / 15; height 15 is step 7. For profession 1 and sex 1, height 8 gives 0.91 and height 7
// gives 0.91 + 0.16 = 1.07.
TEST(CpsPlayerScale, HeightFieldSpansTheProfessionsRange) {
    AgentClientCalls calls{};
    calls.CharCliUnpackAppearanceField = &CharDataUnpackAppearanceField;
    AgentSetClientCalls(&calls);
    const struct {
        uint32_t profession, sex, height;
        float scale;
    } cases[] = {
        {1, 1, 7, 1.07f}, {1, 1, 8, 0.91f}, {1, 0, 7, 1.13f}, {0, 0, 0, 0.92f + 8 * 0.16f / 15}, {3, 0, 15, 0.95f - 0.08f + 7 * 0.16f / 15},
    };
    for (const auto& c : cases) {
        const uint32_t w = Word(0, 0, 0, c.profession, 0, c.height, c.sex, 0);
        EXPECT_NEAR(CompositePlayerScale(w, c.sex, c.profession), c.scale, 1e-5f) << c.profession << " " << c.height;
    }
    // The call table is a local of this test and there is no fixture to clean up, so it is
    // unregistered before it goes out of scope.
    AgentSetClientCalls(nullptr);
}

TEST_F(CpsPlayerTest, MissingSkeletonIsLoggedOnceThenTheWorkingRaceSubstitutes) {
    LoadBody();
    HvLogLines log;
    HCompositePlayer h = Player(Word(0, 0, 0, 1, 0, 0, 0, 0));
    CICompositePlayer* p = Of(h);
    EXPECT_EQ(log.Count(L"Composite: Missing skeleton [race 0, sex 0, profession 1]"), 1u);
    // Counts the bare word, so it also shows that no second line about something missing was
    // written for the face, the hair or the base parts.
    EXPECT_EQ(log.Count(L"Missing"), 1u);
    EXPECT_EQ(log.Count(L"Composite: Substituting [race 1, sex 0, profession 1]"), 1u);
    EXPECT_EQ(p->Race(), 1u);
    // Record ids, not file ids: the face is record 2, the hair record 3 and component 3 the first
    // base part, record 4.
    EXPECT_EQ(p->Body(0).CompositeId(), 2u);
    EXPECT_EQ(p->Body(2).CompositeId(), 3u);
    EXPECT_EQ(p->Body(3).CompositeId(), 4u);
    EXPECT_EQ(p->Body(6).CompositeId(), 5u); // list 4 is component 6
    // The rebuild makes the list. List 3 gives record 4 (603), list 5 record 6 (605), list 6
    // record 7 (606) and list 4 record 5 (604), which is why 604 comes last below.
    CompositeUpdate();
    // Components 3-6 take lists 3, 5, 6 and 4.
    EXPECT_EQ(List(p), (std::vector<FileId>{601, 602, 603, 605, 606, 604}));
    // The rebuild has taken up the changes, so the mask of changed components is back to 0.
    EXPECT_EQ(p->GeometryChanged(), 0u);
}

// No data file is loaded here, so substitution finds no race either. The caller still gets a valid
// composite and a valid model to close, and the failure shows in the log alone.
TEST_F(CpsPlayerTest, NoBodyAnywhereGivesAnEmptyModel) {
    HvLogLines log;
    HModel m = HModel::None;
    HCompositePlayer h = CompositePlayerCreate(0, 0, Word(0, 0, 0, 1, 0, 0, 0, 0), {0, 0, 0}, &m, nullptr);
    handles.push_back(uintptr_t(h));
    models.push_back(m);
    EXPECT_NE(h, HCompositePlayer::None);
    EXPECT_NE(m, HModel::None);
    EXPECT_EQ(log.Count(L"Failed to find any composite assets"), 1u);
    EXPECT_EQ(log.Count(L"Missing skeleton"), 1u);
    CompositeUpdate();
}

TEST_F(CpsPlayerTest, AppearanceChangesReloadWhatTheyTouch) {
    LoadBody();
    const uint32_t w = Word(0, 0, 0, 1, 1, 0, 0, 0);
    CICompositePlayer* p = Of(Player(w));
    CompositeUpdate();
    float scale = 0;
    // Setting the word it already has succeeds and marks nothing for reloading.
    EXPECT_EQ(p->SetAppearance(w, &scale), 1u);
    EXPECT_EQ(p->TexturesChanged(), 0u);
    // Hair colour only: the face and the hair are reloaded, nothing is re-listed.
    EXPECT_EQ(p->SetAppearance(Word(0, 1, 0, 1, 1, 0, 0, 0), &scale), 1u);
    // 0x5 is bit 0 and bit 2, the components of the face and the hair.
    EXPECT_EQ(p->TexturesChanged(), 0x5u);
    EXPECT_EQ(p->GeometryChanged(), 0u);
    CompositeUpdate();
    // Height: the scale changes in place.
    EXPECT_EQ(p->SetAppearance(Word(0, 1, 0, 1, 1, 7, 0, 0), &scale), 1u);
    // Profession 1 with sex 0 has its middle at 1.05, and height 7 is the top of the range, 0.08
    // above it: 1.13, the same value as in the scale test.
    EXPECT_NEAR(scale, 1.05f + 0.08f, 1e-5f);
    // Race, sex or profession: a new composite is needed.
    EXPECT_EQ(p->SetAppearance(Word(0, 1, 0, 1, 0, 7, 0, 0), &scale), 0u);
    // A result of 0 tells the caller that this composite cannot take the new appearance and that
    // another one has to be created.
    EXPECT_EQ(p->SetAppearance(Word(0, 1, 0, 1, 1, 7, 1, 0), &scale), 0u);
}

TEST_F(CpsPlayerTest, HeadItemReplacesTheHairUnlessDrawnOver) {
    LoadBody();
    CICompositePlayer* p = Of(Player(Word(0, 0, 0, 1, 1, 0, 0, 0)));
    CompositeUpdate();
    // Item 8 has no overlay flag, so its 607 takes the place of the hair's 602 and the list keeps
    // six entries. Item 9 has 0x4000 set, so the hair stays and 608 follows it, which makes seven.
    p->SetItem(8, 0, 0, 0);
    CompositeUpdate();
    EXPECT_EQ(List(p), (std::vector<FileId>{601, 607, 603, 605, 606, 604}));
    p->SetItem(9, 0, 0, 0);
    CompositeUpdate();
    EXPECT_EQ(List(p), (std::vector<FileId>{601, 602, 608, 603, 605, 606, 604}));
    // Everything hidden: the model keeps its previous list.
    p->SetVisibility(0, 0xFFFF, 0, 0xFFFF);
    CompositeUpdate();
    // With everything hidden the new list would be empty. The seven entries of the rebuild before
    // must still be there.
    EXPECT_EQ(List(p).size(), 7u);
}

// An item shown again without a dye (its dye taken off) loses the dye it had: the component's
// colours go with a default colour, where keeping them would show the old dye.
TEST_F(CpsPlayerTest, AnItemShownAgainWithoutADyeLosesTheDyeItHad) {
    LoadBody();
    CICompositePlayer* p = Of(Player(Word(0, 0, 0, 1, 1, 0, 0, 0)));
    p->SetItem(8, 5, kConstItemFlagDyed, 0);
    // Finds the component that took the item by its id, so the test does not rely on where this
    // kind of item is put. Reaching 8 means that none took it, and the next line stops the test
    // there.
    uint32_t c = 0;
    while (c < 8 && p->Item(c).CompositeId() != 8) ++c;
    ASSERT_LT(c, 8u);
    ASSERT_NE(p->Item(c).ArmorColor(), nullptr);
    ASSERT_NE(p->Item(c).SkinColor(), nullptr);
    p->SetItem(8, kConstItemColorDefault, 0, 0);
    EXPECT_EQ(p->Item(c).ArmorColor(), nullptr);
    EXPECT_EQ(p->Item(c).SkinColor(), nullptr);
    CompositeUpdate();
}

TEST_F(CpsPlayerTest, ItemsOfAnotherProfessionOrForDevelopmentAreRefused) {
    LoadBody();
    CICompositePlayer* p = Of(Player(Word(0, 0, 0, 1, 1, 0, 0, 0)));
    HvLogLines log;
    p->SetItem(11, 0, 0, 0);
    p->SetItem(12, 0, 0, 0);
    EXPECT_EQ(log.Count(L"Composite item 11 is not compatible with character profession 1"), 1u);
    EXPECT_EQ(log.Count(L"Composite::ValidateComposite(): Composite item 12 marked with DEV flag used in LIVE build"),
              1u);
    // Both refused items are of the kind that goes to component 3, so a 0 there shows that neither
    // was put on.
    EXPECT_EQ(p->Item(3).CompositeId(), 0u);
    // Item 13 belongs to profession 1 and has no flags, so it passes; id 999 is past the last
    // record and is refused.
    EXPECT_EQ(CompositeValidateComposite(1, 13), 1u);
    EXPECT_EQ(CompositeValidateComposite(1, 999), 0u);
    CompositeUpdate();
}

TEST_F(CpsPlayerTest, HandlesOfTheOtherKindAreRefused) {
    LoadBody();
    // A composite made from files is not a player. Its handle is cast to the player type to get
    // past the compiler, so the refusal has to happen at run time. Both player functions must
    // return 0 and log one line.
    HComposite monster = CompositeCreateFromFiles(520, 0, {0, 0, 0}, nullptr, nullptr);
    handles.push_back(uintptr_t(monster));
    HvLogLines log;
    float scale = 0;
    EXPECT_EQ(CompositePlayerSetAppearance(HCompositePlayer(uintptr_t(monster)), 0, &scale), 0u);
    CompositeEquipment e;
    EXPECT_EQ(CompositeGetEquipment(HCompositePlayer(uintptr_t(monster)), &e), 0u);
    EXPECT_EQ(log.Count(L"the handle is not a player composite"), 2u);
    // Functions for every composite take both kinds.
    HCompositePlayer player = Player(Word(0, 0, 0, 1, 1, 0, 0, 0));
    HModel m = CompositeGetModel(CompositeOfPlayer(player));
    EXPECT_NE(m, HModel::None);
    // CompositeGetModel hands out a further handle to the model, which has to be closed like the
    // one from Player.
    models.push_back(m);
    EXPECT_EQ(CompositeGetSlotItem(monster, 9), 0u);
    EXPECT_EQ(CompositeGetLinkedModel(monster, 12), HModel::None);
    CompositeUpdate();
}

TEST_F(CpsPlayerTest, EquipmentWithoutAComposite) {
    CompositeEquipment e;
    // The struct is filled with a pattern first, so the comparison with a zeroed one proves that
    // the call clears it even when it returns 0.
    std::memset(&e, 0xAB, sizeof e);
    EXPECT_EQ(CompositeGetEquipment(HCompositePlayer::None, &e), 0u);
    const CompositeEquipment zero{};
    EXPECT_EQ(std::memcmp(&e, &zero, sizeof e), 0);
    EXPECT_EQ(CompositeGetEquipment(HCompositePlayer::None, nullptr), 0u);
    EXPECT_EQ(CompositePlayerSetAppearance(HCompositePlayer::None, 0, nullptr), 0u);
}

TEST_F(CpsPlayerTest, EquipmentOfTheCurrentPlayer) {
    LoadBody();
    Client& c = TheClient();
    // The third value is the dye byte, 0 for item 70 and 5 for item 71. The last one holds the
    // flags: with kCompositeSlotComposite the first value is a composite id. Item 72 has no flags,
    // so its 612 is a model file.
    c.items[70] = AgentItemInfo{13, 0, 0, 0x15, 0, kCompositeSlotComposite | kCompositeSlotDyed};
    c.items[71] = AgentItemInfo{13, 0, 5, 0x15, 0, kCompositeSlotComposite | kCompositeSlotDyed};
    c.items[72] = AgentItemInfo{612, 0, 0, 0, 0, 0};
    HCompositePlayer h = Player(Word(0, 0, 0, 1, 1, 0, 0, 0));
    CompositeSetCurrentPlayer(h);
    CompositeSetSlotItem(CompositeOfPlayer(h), 2, 70, 0);
    CompositeSetSlotItem(CompositeOfPlayer(h), 4, 71, 0);
    CompositeSetSlotItem(CompositeOfPlayer(h), 3, 72, 0);
    CompositeEquipment e{};
    // A None handle stands for the current player set above. Two entries come back, not three,
    // because the plain model item in slot 3 has no composite id to report.
    EXPECT_EQ(CompositeGetEquipment(HCompositePlayer::None, &e), 1u);
    EXPECT_EQ(e.count, 2u);
    // Slot 2 was filled before slot 4, so the order of the result comes from the slots and not
    // from the calls.
    EXPECT_EQ(e.compositeIds[0], 13u); // slot 4 first
    EXPECT_EQ(e.dyes[0], 5u);
    EXPECT_EQ(e.dyes[1], 43u); // dyed with dye byte 0
    // Record 13 names 612 in slot 0 and 613 in slot 10. The stand-alone model in slot 10 wins.
    EXPECT_EQ(CompositeGetItemGeometry(13), 613u);
    CompositeUpdate();
}

TEST_F(CpsPlayerTest, DataQueriesAndManifests) {
    Store(kCompositeDataFileId, Build("races 1\nrecord 0 0 0\nrecord 14 1 0 0=500 1=600\nrecord 11 1 0 0=700\n"
                                      "record 15 1 0x20000 0=800\n"));
    CompositeDataLoad(kCompositeDataFileId);
    Array<uint32_t> files;
    // Record 1 names texture 600, but the full collection lists 601, the next id, which is where
    // the half-resolution file of a texture lives. Record 3 has the development flag and its file
    // 800 is left out.
    CompositeCollectAllFiles(&files);
    ASSERT_EQ(files.Count(), 3u);
    EXPECT_EQ(files[0], 500u);
    EXPECT_EQ(files[1], 601u);
    EXPECT_EQ(files[2], 700u);
    HvLogLines log;
    Array<uint32_t> some;
    const uint32_t ids[] = {2, 1};
    // The files come in the order of the ids asked for: 700 of composite 2 first, then those of
    // composite 1. Here the texture is listed under its own id 600. Composite 2 is a face and not
    // an item, which is logged, but its file is collected all the same.
    CompositeCollectFiles(2, ids, &some);
    EXPECT_EQ(log.Count(L"Non-item composite 2 requested for manifest"), 1u);
    ASSERT_EQ(some.Count(), 3u);
    EXPECT_EQ(some[0], 700u);
    EXPECT_EQ(some[2], 600u);
    EXPECT_EQ(CompositeGetKind(0), 20u);
    EXPECT_EQ(CompositeGetKind(2), 11u);
    EXPECT_EQ(CompositeIsItem(3), 1u);
    EXPECT_EQ(CompositeIsItem(4), 0u);
    EXPECT_EQ(CompositeMatches(1, 1, 14), 1u);
    EXPECT_EQ(CompositeMatches(1, 2, 14), 0u);
}

uint32_t ExampleRects(uint32_t, uint32_t, uint32_t, uint32_t component, ImgRect* out, uint32_t max) {
    if (component != 3 || max < 2) return 0;
    out[0] = {10, 20, 74, 84};
    out[1] = {100, 20, 164, 52};
    return 2;
}

TEST(CpsBlitGeometry, BoundsTemporariesAndSymbolPosition) {
    CompositeSetRectsProc(&ExampleRects);
    // The bounds enclose both rectangles: left is the smaller of 10 and 100, right the larger of
    // 74 and 164, bottom the larger of 84 and 52. At half resolution the corner is halved to (5,
    // 10).
    const ImgRect b = CompositeComponentBounds(1, 0, 1, 3, 0);
    EXPECT_EQ(b.left, 10u);
    EXPECT_EQ(b.top, 20u);
    EXPECT_EQ(b.right, 164u);
    EXPECT_EQ(b.bottom, 84u);
    const ImgRect h = CompositeComponentBounds(1, 0, 1, 3, 1);
    EXPECT_EQ(h.left, 5u);
    EXPECT_EQ(h.top, 10u);
    // The second rectangle at half resolution goes to (50, 10) from (45, 0, 77, 16).
    EXPECT_EQ(100u / 2 - h.left, 45u);
    EXPECT_EQ(20u / 2 - h.top, 0u);
    EXPECT_EQ(164u / 2 - h.left, 77u);
    EXPECT_EQ(52u / 2 - h.top, 16u);
    const ImgRect none = CompositeComponentBounds(1, 0, 1, 4, 0);
    // A component without rectangles gives a left edge beyond the right one. Callers must test for
    // that before they take a width, as the unsigned subtraction would wrap.
    EXPECT_GT(none.left, none.right);
    // This test has no fixture to put the procedure back, and a later test would otherwise get
    // these example rectangles.
    CompositeSetRectsProc(nullptr);
    const struct {
        // Both sides are rounded up to a power of two, and the width is not less than the height:
        // 100 x 30 becomes 128 x 32, while 30 x 100 becomes 128 x 128 and not 32 x 128.
        uint32_t w, h, tw, th;
    } temps[] = {{100, 30, 128, 32}, {30, 100, 128, 128}, {64, 64, 64, 64}, {1, 1, 1, 1}};
    for (const auto& t : temps) {
        const ImgSize s = CompositeDyeTemporarySize(t.w, t.h);
        EXPECT_EQ(s.width, t.tw) << t.w << "x" << t.h;
        EXPECT_EQ(s.height, t.th) << t.w << "x" << t.h;
    }
    EXPECT_EQ(CompositeEmblemSymbolX(256, 0), 104u);
    EXPECT_EQ(CompositeEmblemSymbolX(256, 1), 52u);
}

TEST(CpsUiChunk, PictureChunkChecks) {
    auto chunk = [](uint32_t v0, uint32_t v2, uint32_t offset, uint32_t size) {
        std::vector<uint8_t> c(size, 0x5A);
        const uint32_t words[4] = {v0, 0x77, v2, offset};
        // The header is four words, 16 bytes. One case has a chunk of 12 bytes, so the copy is
        // limited to the chunk's size.
        std::memcpy(c.data(), words, std::min<size_t>(16, size));
        return c;
    };
    // The first and third words must be 1, and the offset must lie behind the 16 header bytes and
    // not past the end. Offset 40 in a chunk of 40 still passes, with an image of 0 bytes; 41 does
    // not. With offset 16 the image is 40 - 16 = 24 bytes.
    const struct {
        uint32_t v0, v2, offset, size, image;
        bool passes;
    } cases[] = {
        {1, 1, 16, 40, 24, true}, {1, 1, 12, 40, 0, false}, {1, 1, 40, 40, 0, true}, {1, 1, 41, 40, 0, false},
        {2, 1, 16, 40, 0, false}, {1, 0, 16, 40, 0, false}, {1, 1, 16, 12, 0, false}, {1, 1, 20, 40, 20, true},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = chunk(c.v0, c.v2, c.offset, c.size);
        uint32_t n = 99;
        const uint8_t* image = CompositeUiChunkImage(bytes.data(), c.size, &n);
        EXPECT_EQ(n, c.image) << c.offset << " " << c.size;
        if (c.passes) {
            // The image is a pointer into the chunk and not a copy, so it lasts no longer than the
            // chunk's bytes.
            EXPECT_EQ(image, bytes.data() + c.offset);
        } else {
            EXPECT_EQ(image, nullptr);
        }
    }
}

TEST_F(CpsPlayerTest, UiTextureOfACompositeWithoutGeometryIsWhite) {
    LoadBody();
    HvLogLines log;
    // With flag 4 the first argument is a composite id, not a file id, as the log line shows.
    // Record 2 exists but is a face, so it offers no item geometry to take a picture from. The
    // caller still receives a texture that it has to close.
    HGrTexture t = LoadUiTexture(2, 4, 0, 0);
    EXPECT_NE(t, HGrTexture::None);
    EXPECT_EQ(log.Count(L"LoadUiTexture(): Composite 2 does not have geometry."), 1u);
    GrTextureClose(t);
}

// Writes one numbered stream of an archive file, so a test can give a file several. The ASSERT
// leaves this helper alone, not the test that called it; the test then goes on without the stream.
void StoreStream(FileId id, uint32_t stream, const std::vector<uint8_t>& bytes) {
    int err = -1;
    HFile f = FileOpenArchiveFile(HArchive::None, id, stream, kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    EXPECT_EQ(FileWriteAll(f, bytes.data(), uint32_t(bytes.size())), 1);
    HandleClose(reinterpret_cast<HandleRecord*>(f));
}

TEST_F(CpsPlayerTest, DyedItemPictureIsANewSmallTextureAndUndyedTheModelsOwn) {
    StoreStream(900, 1, TextureBytes({32, 32}, 0xFF4080C0));
    StoreStream(900, 12, TextureBytes({32, 32}, 0xFFFFFFFF));
    // The dyed flag is set but the dye is 0, which counts as undyed: the picture comes back in its
    // own size of 32 x 32 and with its own colour.
    HGrTexture plain = LoadUiTexture(900, kConstItemFlagDyed, 0, 0);
    ASSERT_NE(plain, HGrTexture::None);
    EXPECT_EQ(TextureSize(plain).width, 32u);
    EXPECT_EQ(TexturePixel(plain), 0xFF4080C0u);
    // The same file with a dye gives a new texture of 64 x 64 in Dxt3, whatever the size of the
    // source. It is separate from the plain one, and both have to be closed.
    HGrTexture dyed = LoadUiTexture(900, kConstItemFlagDyed, 0x3, 0);
    ASSERT_NE(dyed, HGrTexture::None);
    EXPECT_NE(dyed, plain);
    const ImgSize size = TextureSize(dyed);
    EXPECT_EQ(size.width, 64u);
    EXPECT_EQ(size.height, 64u);
    ImgFormat format = ImgFormat::None;
    GrTextureGetImage(dyed, &format, nullptr, nullptr);
    EXPECT_EQ(format, ImgFormat::Dxt3);
    GrTextureClose(plain);
    GrTextureClose(dyed);
    // No picture at all: the fallback pair and a log line, still a texture.
    HvLogLines log;
    // Nothing is stored for 901, which the log line gives in hexadecimal as 0x385.
    HGrTexture fallback = LoadUiTexture(901, 0, 0, 0);
    EXPECT_NE(fallback, HGrTexture::None);
    EXPECT_EQ(log.Count(L"LoadUiTexture(): Model (fileId = 0x385) missing ui texture."), 1u);
    GrTextureClose(fallback);
}

TEST_F(CpsPlayerTest, PictureChunkOfAModelFileByPath) {
    const std::vector<uint8_t> image = TextureBytes({8, 8}, 0xFF102030);
    // Builds a file with one picture chunk: 16 bytes of header, zeros up to the offset, then the
    // image or 40 bytes that are no image. With offset 12 there is no padding and the header
    // points into itself. As in StoreStream, a failed ASSERT leaves the lambda alone.
    auto write = [&](const std::wstring& path, uint32_t offset, bool decodable) {
        HRiff riff = RiffCreate(2);
        Array<uint8_t>* chunk = RiffBeginChunk(riff, kCompositeUiChunk);
        const uint32_t words[4] = {1, 0, 1, offset};
        for (uint32_t i = 0; i < 16; ++i) chunk->Add(reinterpret_cast<const uint8_t*>(words)[i]);
        for (uint32_t i = 16; i < offset; ++i) chunk->Add(0);
        if (decodable)
            for (uint8_t b : image) chunk->Add(b);
        else
            for (uint32_t i = 0; i < 40; ++i) chunk->Add(uint8_t(i));
        RiffEndChunk(riff, kCompositeUiChunk);
        Array<uint8_t> bytes;
        RiffSave(riff, &bytes);
        RiffClose(riff);
        int err = -1;
        HFile f = FileOpen(path.c_str(), kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        EXPECT_EQ(FileWriteAll(f, bytes.Data(), bytes.Count()), 1);
        HandleClose(reinterpret_cast<HandleRecord*>(f));
    };
    // A chunk that fails the header check gives no texture at all, while one with a good header
    // and unreadable content gives the placeholder. The placeholder's colour is not part of the
    // test, so a pixel of 0 means not compared.
    const struct {
        const wchar_t* name;
        uint32_t offset;
        bool decodable, texture;
        uint32_t pixel;
    } cases[] = {
        {L"good.mdl", 16, true, true, 0xFF102030},
        {L"padded.mdl", 24, true, true, 0xFF102030},
        {L"offset12.mdl", 12, true, false, 0},
        {L"junk.mdl", 16, false, true, 0}, // the placeholder
    };
    HvTempDir temp;
    for (const auto& c : cases) {
        const std::wstring path = temp.Path(c.name);
        write(path, c.offset, c.decodable);
        // Both handles start with a value that is not None, so a None afterwards proves that the
        // call wrote them.
        HGrTexture t = HGrTexture(1), mask = HGrTexture(1);
        LoadUiTexturePair(path.c_str(), &t, 0x70, &mask, 2);
        EXPECT_EQ(mask, HGrTexture::None);
        EXPECT_EQ(t != HGrTexture::None, c.texture) << c.offset;
        if (t != HGrTexture::None && c.pixel) {
            EXPECT_EQ(TexturePixel(t), c.pixel);
        }
        if (t != HGrTexture::None) GrTextureClose(t);
    }
}

TEST_F(CpsPlayerTest, PlayerModelCarriesTheThreeCompositeTexturesAndTakesAnEmblem) {
    LoadBody();
    HCompositePlayer h = Player(Word(0, 0, 0, 1, 1, 0, 0, 0));
    CICompositePlayer* p = Of(h);
    // GetModel gives the test a handle of its own, besides the one that Player registered, so this
    // one is registered too.
    HModel m = p->GetModel();
    models.push_back(m);
    const struct {
        uint32_t blitId, width, height;
        ImgFormat format;
    } blits[] = {{0, 512, 256, ImgFormat::Dxt1}, {1, 512, 512, ImgFormat::Dxt5}, {2, 256, 128, ImgFormat::Dxt5}};
    for (const auto& b : blits) {
        HGrTexture t = HGrTexture::None, f = HGrTexture::None;
        // Both textures come back as handles the caller has to close. The second may be None and
        // is checked before closing.
        ModelGetTexture(m, b.blitId, &t, &f);
        ASSERT_NE(t, HGrTexture::None) << b.blitId;
        uint32_t w = 0, hh = 0;
        ImgFormat format = ImgFormat::None;
        ImgSize size{0, 0};
        GrTextureGetImage(t, &format, &size, nullptr);
        w = size.width;
        hh = size.height;
        EXPECT_EQ(w, b.width);
        EXPECT_EQ(hh, b.height);
        EXPECT_EQ(format, b.format);
        GrTextureClose(t);
        if (f != HGrTexture::None) GrTextureClose(f);
    }
    HvLogLines log;
    CompositePlayerSetTeamEmblem(h, 2);
    EXPECT_EQ(log.Count(L"emblem texture not found"), 0u);
    EXPECT_EQ(p->Body(7).CompositeId(), 10u);
    // The emblem is component 7, so its geometry is marked with bit 7, 0x80. The mask may hold
    // other bits here, since no rebuild has run yet, and so just this one is compared.
    EXPECT_EQ(p->GeometryChanged() & 0x80, 0x80u);
    // The last value is the trim style. 14 is out of range, which is logged, but the emblem must
    // still be put on: after the rebuild its file 609 stands last in the list. Clearing the emblem
    // makes 604 the last one again.
    GuildTabard tabard{0x12, 0x34, 0x56, 1, 40, 500, 14};
    CompositePlayerSetEmblem(h, &tabard, 0);
    EXPECT_EQ(log.Count(L"tabard trim style 14 is out of range"), 1u);
    CompositeUpdate();
    EXPECT_EQ(List(p).back(), 609u);
    CompositePlayerClearEmblem(h);
    CompositeUpdate();
    EXPECT_EQ(List(p).back(), 604u);
}

TEST_F(CpsPlayerTest, ItemModelsOfCompositeItems) {
    LoadBody();
    Client& c = TheClient();
    c.items[80] = AgentItemInfo{2, 0, 0, 0, 0, kCompositeSlotComposite};  // a face, not an item
    c.items[81] = AgentItemInfo{8, 0, 0, 0, 0, kCompositeSlotComposite};  // head item on a skeleton
    c.items[82] = AgentItemInfo{612, 0, 0, 0, 0, 0};                     // a plain model item
    HvLogLines log;
    // The id is valid but names a face. The mistake is logged, and the caller still gets a model
    // to close.
    HModel face = CompositeCreateItemModel(80, {0, 0, 0});
    EXPECT_NE(face, HModel::None);
    EXPECT_EQ(log.Count(L"CICompositePlayer::CreateItemModel(): Composite id 2 is not an item."), 1u);
    HModel head = CompositeCreateItemModel(81, {0, 0, 0});
    EXPECT_NE(head, HModel::None);
    // Profession 1's chapter names race 0, which has no skeleton in this data: an empty model.
    EXPECT_EQ(log.Count(L"Composite: Failed to find skeleton for composite item 8"), 1u);
    // Item 82 has no composite flag, so its 612 is not looked up as a composite. It and item 0
    // give None, and neither needs closing.
    EXPECT_EQ(CompositeCreateItemModel(82, {0, 0, 0}), HModel::None);
    EXPECT_EQ(CompositeCreateItemModel(0, {0, 0, 0}), HModel::None);
    EXPECT_EQ(CompositeGetItemGeometry(2), 0u);
    EXPECT_EQ(log.Count(L"CICompositePlayer::GetCompositeGeometry(): Composite id 2 is not an item."), 1u);
    // Record 8 has no stand-alone model in slot 10, so its ordinary geometry 607 is the answer.
    EXPECT_EQ(CompositeGetItemGeometry(8), 607u);
    models.push_back(face);
    models.push_back(head);
}

TEST_F(CpsPlayerTest, APendingTextureIsReplacedWhenItsFileArrives) {
    LoadBody();
    Store(951, TextureBytes({8, 8}, 0xFF204060)); // only the half-resolution file is here
    CICompositePlayer* p = Of(Player(Word(0, 0, 0, 1, 1, 0, 0, 0)));
    CompositeUpdate();
    // Item 14 goes to component 1, so the pending mask is 1 << 1 = 0x2. It is set without a dye,
    // so that the pixel compared at the end is the file's own colour.
    p->SetItem(14, kConstItemColorDefault, 0, 0);
    EXPECT_EQ(p->Pending(), 0x2u);
    const HGrTexture standIn = p->Item(1).Texture(0);
    ASSERT_NE(standIn, HGrTexture::None);
    EXPECT_EQ(TextureSize(standIn).width, 16u); // made from the half-resolution file
    EXPECT_EQ(p->Item(1).Flags() & kCpsCompSynthMask, 1u << kCpsCompSynthShift);
    // Still missing: the rebuild polls, keeps the stand-in and the composite keeps waiting.
    CompositeUpdate();
    EXPECT_EQ(p->Pending(), 0x2u);
    EXPECT_EQ(p->Item(1).Texture(0), standIn);
    EXPECT_EQ(CompositeWaitingCount(), 1u);
    // The full-resolution file arrives: the next rebuild puts it in place and is the last.
    Store(950, TextureBytes({16, 16}, 0xFF80A0C0));
    CompositeUpdate();
    EXPECT_EQ(p->Pending(), 0u);
    EXPECT_EQ(p->Item(1).Flags() & kCpsCompSynthMask, 0u);
    ASSERT_NE(p->Item(1).Texture(0), HGrTexture::None);
    EXPECT_NE(p->Item(1).Texture(0), standIn);
    EXPECT_EQ(TexturePixel(p->Item(1).Texture(0)), 0xFF80A0C0u);
    EXPECT_EQ(CompositeWaitingCount(), 0u);
    // Component 1 lies between the face and the hair, so 612 stands second although the item was
    // added last.
    EXPECT_EQ(List(p), (std::vector<FileId>{601, 612, 602, 603, 605, 606, 604}));
}

TEST_F(CpsPlayerTest, CostumeSlotsHideTheHeadOrTheWholeUpperBody) {
    LoadBody();
    Client& c = TheClient();
    // The items have no composite flag, so the ids are model files. What a costume hides depends
    // on which file it is, which is why a second body and a second head that hide nothing are
    // tried as well.
    c.items[90] = AgentItemInfo{2801, 0, 0, 0, 0, 0}; // the costume body that hides components 0-2
    c.items[91] = AgentItemInfo{2790, 0, 0, 0, 0, 0}; // another costume body
    c.items[92] = AgentItemInfo{2784, 0, 0, 0, 0, 0}; // a costume head that hides the face
    c.items[93] = AgentItemInfo{2785, 0, 0, 0, 0, 0}; // another costume head
    HCompositePlayer h = Player(Word(0, 0, 0, 1, 1, 0, 0, 0));
    CICompositePlayer* p = Of(h);
    const std::vector<FileId> all{601, 602, 603, 605, 606, 604};
    const std::vector<FileId> noFace{602, 603, 605, 606, 604};
    const std::vector<FileId> noUpper{603, 605, 606, 604};
    // The steps build on each other, so their order matters. Slot 7 takes the costume body and
    // slot 8 the head, and item 0 empties a slot. After body 90 and head 92 are both on, taking
    // the body off must bring back the hair but not the face, because the head still hides it.
    const struct {
        uint32_t slot, item;
        std::vector<FileId> list;
    } steps[] = {
        {8, 92, noFace}, {8, 93, all},      {8, 0, all},  {7, 90, noUpper}, {8, 92, noUpper},
        {7, 0, noFace},  {7, 91, noFace},   {8, 0, all},  {7, 90, noUpper}, {7, 0, all},
    };
    for (const auto& s : steps) {
        CompositeSetSlotItem(CompositeOfPlayer(h), s.slot, s.item, 0);
        CompositeUpdate();
        EXPECT_EQ(List(p), s.list) << "slot " << s.slot << " item " << s.item;
    }
}

TEST_F(CpsPlayerTest, ItemClassFlagsComeFromTheItemsGeometryFile) {
    LoadBody();
    // LoadBody stops at 612. This piece carries model flags 0x30, the value expected once the item
    // is in the list.
    Model(614, kFlaggedPiece);
    Client& c = TheClient();
    c.items[95] = AgentItemInfo{15, 0, 0, 0, 0, kCompositeSlotComposite}; // component 3
    c.items[96] = AgentItemInfo{612, 0, 0, 0, 0, 0};                       // a plain model item
    HCompositePlayer h = Player(Word(0, 0, 0, 1, 1, 0, 0, 0));
    CICompositePlayer* p = Of(h);
    const HComposite any = CompositeOfPlayer(h);
    CompositeSetSlotItem(any, 3, 95, 0);
    EXPECT_EQ(CompositeGetItemClassFlags(any, 3), 0u); // not listed before the rebuild
    CompositeUpdate();
    // 614 takes the place of the base part 603 at component 3, so the number of entries does not
    // change.
    EXPECT_EQ(List(p), (std::vector<FileId>{601, 602, 614, 605, 606, 604}));
    EXPECT_EQ(CompositeGetItemClassFlags(any, 3), 0x30u);
    EXPECT_EQ(CompositeGetItemClassFlags(any, 5), 0u); // empty
    CompositeSetSlotItem(any, 2, 96, 0);
    EXPECT_EQ(CompositeGetItemClassFlags(any, 2), 0u); // no linked model of its type
    EXPECT_EQ(CompositeGetItemClassFlags(any, 9), 0u);
    // A hidden item is not in the list: no flags.
    p->SetVisibility(0, 0, 0, 1u << 3);
    CompositeUpdate();
    EXPECT_EQ(CompositeGetItemClassFlags(any, 3), 0u);
}

// The colour of a solid ARGB texture after the renderer's colour adjustment.
uint32_t Adjusted(uint32_t argb, const ConstColorAdjust& a) {
    // Lets the renderer work out the expected colour, so the emblem test checks which layer gets
    // which tint and not the colour arithmetic itself. The image is freed once the texture exists;
    // the adjustment then works on the texture.
    const ImgSize size{4, 4};
    ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, size, 1, nullptr);
    auto* p = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
    for (uint32_t i = 0; i < 16; ++i) p[i] = argb;
    HGrTexture t = GrTextureCreateFromImage(image, ImgFormat::Argb8888, size, 1, kGrTexModifiable);
    GrImageFree(image);
    GrTextureAdjustColor(t, a.brightness, a.contrast, a.hue, a.saturation, a.value);
    const uint32_t c = TexturePixelAt(t, 0, 0);
    GrTextureClose(t);
    return c;
}

bool Close(uint32_t a, uint32_t b, int tolerance) {
    // Compares the three colour bytes and leaves the alpha out. The bytes are made signed first,
    // as an unsigned difference would wrap when b is the larger one.
    for (uint32_t shift : {0u, 8u, 16u}) {
        const int d = int(a >> shift & 0xFF) - int(b >> shift & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

// The colour a solid colour has once stored block-compressed.
uint32_t Stored(uint32_t argb) {
    // Block compression stores colours with fewer bits, so a solid colour comes back slightly
    // changed. Sending one 4 x 4 block through the encoder and decoder gives the value the tints
    // will really start from. All 16 pixels are equal, so the first stands for the block.
    uint32_t pixels[16];
    for (uint32_t& p : pixels) p = argb;
    uint32_t block[4], words = 0;
    ImgDxtEncodeBlock(block, &words, pixels, kImgDxtAlpha8, kImgDxtStraight);
    ImgDxtDecodeBlock(pixels, block, kImgDxtAlpha8, kImgDxtStraight);
    return pixels[0];
}

TEST_F(CpsPlayerTest, EmblemLayersLandWhereTheirTexturesAreOpaque) {
    // Block-compressed files as the content has them: a brown background, the trim opaque in the
    // top 16 rows, the pattern in the left half, the symbol (64 x 64, opaque) drawn at x = 104.
    // Each layer shows its own texture's colour after its tint.
    const uint32_t kGrey = 0xFFA06040u, kTrim = 0xFF4080C0u, kSymbol = 0xFFC06020u;
    const uint32_t background = 1, pattern = 2, symbol = 3;
    const ConstEmblemPair* files = ConstEmblemGetBackground(background);
    const FileId patternFile = ConstEmblemGetExtra(pattern), symbolFile = ConstEmblemGetImage(symbol);
    ASSERT_TRUE(files->first && files->second && patternFile && symbolFile);
    const ImgSize size = CompositeBlitSize(2);
    ASSERT_EQ(size.width, 256u);
    Store(files->first, Dxt5Bytes(size, [&](uint32_t, uint32_t) { return kGrey; }));
    // Composing without a tabard reads background 0, which the last case needs. It is stored
    // separately unless both backgrounds share one file.
    const FileId plainBackground = ConstEmblemGetBackground(0)->first; // without a tabard
    if (plainBackground != files->first)
        Store(plainBackground, Dxt5Bytes(size, [&](uint32_t, uint32_t) { return kGrey; }));
    // Below row 16 the trim keeps its colour but has alpha 0. If a blit ignored the alpha, the
    // trim's colour would show in the lower points.
    Store(files->second, Dxt5Bytes(size, [&](uint32_t, uint32_t y) { return y < 16 ? kTrim : kTrim & 0xFFFFFFu; }));
    // The pattern is white and acts as a mask: where it is opaque, the background shows with the
    // second tint in place of the first. That is why the expected patterned colour is made from
    // the grey and not from white.
    Store(patternFile, Dxt5Bytes(size, [](uint32_t x, uint32_t) { return x < 128 ? 0xFFFFFFFFu : 0x00FFFFFFu; }));
    Store(symbolFile, Dxt5Bytes({64, 64}, [&](uint32_t, uint32_t) { return kSymbol; }));

    auto byte = [](uint32_t b) {
        ConstColorAdjust a{};
        ConstColorGetAdjustByte(b, &a);
        return a;
    };
    const uint32_t team = 3;
    ConstColorAdjust teamPattern = *ConstColorGetTeamTint(team);
    // With a team colour the pattern uses the team's own tint, darkened by 0.25, so that it still
    // stands out from the ground.
    teamPattern.brightness -= 0.25f;
    const ConstColorAdjust trim2{0.15f, 1.0f, 0.8f, 0.65f, 1.0f};
    const uint32_t grey = Stored(kGrey);
    const uint32_t ground = Adjusted(grey, byte(0x12)), patterned = Adjusted(grey, byte(0x9A));
    const uint32_t teamGround = Adjusted(grey, *ConstColorGetTeamTint(team)), teamPatterned = Adjusted(grey, teamPattern);
    const uint32_t trimmed = Adjusted(Stored(kTrim), trim2), symbolled = Adjusted(Stored(kSymbol), byte(0x56));
    const uint32_t distinct[] = {ground, patterned, teamGround, teamPatterned, trimmed, symbolled};
    // Pixels are compared with a tolerance of 12. If two expected colours were within 24 of each
    // other, one pixel could match both and a wrong layer would pass, so the test stops here in
    // that case.
    for (uint32_t a = 0; a < 6; ++a)
        for (uint32_t b = a + 1; b < 6; ++b)
            ASSERT_FALSE(Close(distinct[a], distinct[b], 24)) << a << " " << b << std::hex << " " << distinct[a];

    const GuildTabard plain{0x12, 0x9A, 0x56, background, pattern, symbol, 0};
    GuildTabard trimmedTabard = plain, badTrim = plain;
    trimmedTabard.trim = 2;
    badTrim.trim = 14;
    // Colours at: background only (200, 100), pattern (20, 100), trim (200, 8), trim over the
    // pattern (20, 8), symbol (130, 40), right of the pattern below the symbol (130, 100).
    const struct {
        const char* what;
        uint32_t team;
        const GuildTabard* tabard;
        uint32_t at[6];
    } cases[] = {
        {"trim 2", 0, &trimmedTabard, {ground, patterned, trimmed, trimmed, symbolled, ground}},
        {"no trim", 0, &plain, {ground, patterned, ground, patterned, symbolled, ground}},
        {"trim 14 is skipped", 0, &badTrim, {ground, patterned, ground, patterned, symbolled, ground}},
        {"team colour", team, &trimmedTabard, {teamGround, teamPatterned, trimmed, trimmed, symbolled, teamGround}},
        {"team colour alone", team, nullptr, {teamGround, teamGround, teamGround, teamGround, teamGround, teamGround}},
    };
    // The symbol covers x from 104 to 167. (130, 40) lies on it, while (130, 100) is below it and,
    // at x 130, just right of the pattern that ends at 128, so the plain ground must show there.
    const uint32_t points[6][2] = {{200, 100}, {20, 100}, {200, 8}, {20, 8}, {130, 40}, {130, 100}};
    for (const auto& c : cases) {
        // Each case draws on a texture of its own, so a layer that is skipped cannot be hidden by
        // what an earlier case left behind.
        HGrTexture target = CompositeCreateBlitTexture(2, 0, kGrTexModifiable);
        HvLogLines log;
        CompositeComposeEmblem(target, 0, c.team, c.tabard);
        for (uint32_t i = 0; i < 6; ++i) {
            const uint32_t pixel = TexturePixelAt(target, points[i][0], points[i][1]);
            EXPECT_TRUE(Close(pixel, c.at[i], 12)) << c.what << " at (" << points[i][0] << ", " << points[i][1]
                                                   << "): " << std::hex << pixel << " not " << c.at[i];
        }
        EXPECT_EQ(log.Count(L"ProcessBlt"), 0u) << c.what;
        GrTextureClose(target);
    }
}

} // namespace

// A figure from two part lists (two 16-bit composite ids per word): the skeleton part gives the
// model wherever it stands, the other parts their geometry and painted textures; unknown parts
// are skipped with a line, and lists without a skeleton make nothing.
TEST_F(CpsPlayerTest, CompositeFromPartListsTakesTheSkeletonAndThePartsGeometry) {
    LoadBody();
    auto cached = [](FileId id) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(id, name);
        return ModelCacheContains(kModelKindGeometry, name);
    };
    // Shows that 603 is not in the cache yet, so finding it there later is the work of this call.
    EXPECT_EQ(cached(603), 0u);
    HvLogLines log;
    HModel m = HModel::None;
    float scale = 0;
    // The first word names parts 4 and 8, files 603 and 607. The second names the skeleton, record
    // 1, and the undefined 999. The skeleton is put behind the other parts to show that it is
    // found in any place. Part 5 is not asked for, so its file 604 must stay out of the cache.
    const HComposite h = CompositeCreateFromParts(4u | 8u << 16, 1u | 999u << 16, {0, 0, 0}, &m, &scale);
    ASSERT_NE(h, HComposite::None);
    handles.push_back(uintptr_t(h));
    models.push_back(m);
    ASSERT_NE(m, HModel::None);
    EXPECT_EQ(scale, 1.0f);
    EXPECT_EQ(cached(603), 1u);
    EXPECT_EQ(cached(607), 1u);
    EXPECT_EQ(cached(604), 0u);
    EXPECT_EQ(log.Count(L"part 999 of a part list is not defined"), 1u);
    // The parts paint into the model's own composite textures.
    EXPECT_NE(ModelFromHandle(m)->textures[1], HGrTexture::None);
    // A composite of any kind: its slots and model answer.
    EXPECT_EQ(CompositeGetSlotItem(h, 0), 0u);
    HModel again = CompositeGetModel(h);
    // Two handles to one model may differ, so the instances behind them are compared.
    EXPECT_EQ(ModelFromHandle(again), ModelFromHandle(m));
    models.push_back(again);

    const struct {
        uint32_t first, second;
    } none[] = {{4u | 8u << 16, 0}, {0, 0}, {999, 0}};
    for (const auto& k : none) {
        // Starts as something other than None, so the check shows that a call which makes nothing
        // also resets the caller's model handle.
        HModel n = HModel(uintptr_t(1));
        float s = 0;
        EXPECT_EQ(CompositeCreateFromParts(k.first, k.second, {0, 0, 0}, &n, &s), HComposite::None) << k.first;
        EXPECT_EQ(n, HModel::None);
    }
    // One line for each of the three calls, including the one with both words 0, which names no
    // parts at all.
    EXPECT_EQ(log.Count(L"name no skeleton; nothing is made"), 3u);
    CompositeUpdate();
}

} // namespace composite_cps_player_test
