// Model instances: shared records and their release, placement, links, opacity, probes against
// the hit-test meshes, the collision stream readers and keyed sounds.
#include "Base/rtl/File.h"
#include "Base/rtl/Time.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTest.h"
#include "tests/Model/ModelArchiveTest.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/HvLogLines.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

// The tests' own clock in milliseconds. It is not put back to 1000 between tests, so a test must
// step it with += and must not rely on its absolute value.
uint32_t s_now = 1000;
uint32_t Now() { return s_now; }
uint64_t FileTime() { return 0; }
// TimeSetClockSource is given the address of this table, so it has static storage and stays valid
// from SetUp until TearDown takes it out again.
const TimeClockSource kClock = {&Now, &FileTime};

// A square hit-test mesh in the z = 0 plane, three link locations (one the anchor), two bounds.
const char kModel[] = R"(geometry
  signature 0x50
  modelflags 0x1234
  hitindices 0 2 1  0 3 2
  hitpositions -10 -10 0  10 -10 0  10 10 0  -10 10 0
end
animation
  signature 0x50
  collision 0x44
  attach 0x99
  scale 2
  bounds 0 10 72 0
  bounds 2 30 72 0
  link 5 0 0 8 0 0
  link 0x64B0B3FA 1 2 3 0 0
  link 5 0 0 9 0 0
  bone 0 0 0 flags=0x0
  sequence 4 0 10 0 0 0 0
end
)";

// Each test starts with one model in the archive, brought there the way a file arrives: the text
// is parsed, built, stored under kId and then bloated into the streams that instances and the
// collision readers load. The handles list owns the handles a test has opened. A model created
// without Make must be pushed onto it by hand, or TearDown does not close it.
class MdlApiTest : public ModelArchiveTest {
protected:
    void SetUp() override {
        ModelArchiveTest::SetUp();
        // Set before a model exists, so that each release in the tests is timed by s_now and not
        // by real time.
        TimeSetClockSource(&kClock);
        // With the flag on, records outlive their last instance, which the tests on sharing and on
        // the map flag need. The test of the opposite rule turns it off for itself.
        ModelSetKeepCache(1);
        MdlDescription d;
        std::string error;
        ASSERT_TRUE(MdlParse(kModel, &d, &error)) << error;
        const MdlBytes file = MdlBuildDescription(d);
        Store(kId, MDL_STREAM_STORED_MODEL, file);
        // The file was stored only in its stored form. Without this step there would be no bloated
        // stream, and Make would give the placeholder of a file that cannot be opened.
        ASSERT_EQ(MdlBloat(kId, uint32_t(file.size()), file.data(), nullptr), kMdlBloatDone);
        name = Packed(kId);
    }
    // The order matters: handles close while the cache flag, the archive and the test clock are
    // still in place, and the clock goes last so that the steps before it still read s_now.
    void TearDown() override {
        for (HModel m : handles) HandleClose(reinterpret_cast<HandleRecord*>(m));
        ModelSetKeepCache(0);
        ModelArchiveTest::TearDown();
        TimeSetClockSource(nullptr);
    }
    // Without an argument the instance is made from the fixture's model, at the origin. The handle
    // is noted for TearDown, so a test may leave it open.
    HModel Make(const wchar_t* file = nullptr) {
        HModel m = ModelCreateAt(file ? file : name.c_str(), {0, 0, 0});
        handles.push_back(m);
        return m;
    }
    // The entry leaves the list before the handle closes, otherwise TearDown would close it a
    // second time. The handle must be in the list: erasing the end iterator is undefined.
    void Close(HModel m) {
        handles.erase(std::find(handles.begin(), handles.end(), m));
        HandleClose(reinterpret_cast<HandleRecord*>(m));
    }

    static constexpr FileId kId = 0x51;
    std::wstring name;
    std::vector<HModel> handles;
};

// Two clocks work together here: s_now decides how old a released record is, while
// ModelAdvanceTime decides when a purge runs. A record goes only when both have moved far enough.
TEST_F(MdlApiTest, InstancesOfOneFileShareItsRecords) {
    HModel a = Make(), b = Make();
    ModelInstance* x = ModelFromHandle(a);
    ModelInstance* y = ModelFromHandle(b);
    EXPECT_EQ(x->geometry, y->geometry);
    EXPECT_EQ(x->animation, y->animation);
    EXPECT_EQ(x->geometry->refs, 2u);
    EXPECT_EQ(x->animation->refs, 2u);
    ModelGeometry* geometry = x->geometry;
    Close(a);
    Close(b);
    // Within the second nothing is loaded again: the file may even be gone.
    FileDeleteId(HArchive::None, kId);
    // This makes the next Make conclusive: with the stream gone, it can find its records only in
    // the cache.
    ASSERT_FALSE(Exists(kId, MDL_STREAM_BLOATED_MODEL));
    // One millisecond short of the 1000 that a released record is kept, so the purge that follows
    // must leave both records alone.
    s_now += 999;
    ModelCachePurge(0);
    HModel c = Make();
    // The same address as before both closes shows that the record was taken up again and not
    // loaded anew.
    EXPECT_EQ(ModelFromHandle(c)->geometry, geometry);
    EXPECT_EQ(ModelFromHandle(c)->animation->data.sequences.size(), 1u);
    // Released again: the records go after the second, at the purge of the model clock. A step
    // of a whole purge period first starts the period here, whatever earlier tests advanced.
    ModelAdvanceTime(10.0f);
    Close(c);
    // The record is now older than a second, yet it stays through the 9 seconds advanced next.
    // Only the further 1 second completes the period of 10 and runs the purge that removes it.
    s_now += 1001;
    ModelAdvanceTime(9.0f);
    EXPECT_EQ(ModelCacheContains(kModelKindGeometry, name.c_str()), 1u);
    ModelAdvanceTime(1.0f);
    EXPECT_EQ(ModelCacheContains(kModelKindGeometry, name.c_str()), 0u);
    EXPECT_EQ(ModelCacheContains(kModelKindAnimation, name.c_str()), 0u);
}

// With the flag off neither clock has to move: the close of the last instance frees the records at
// once. The close of the first changes nothing, because the second still refers to them.
TEST_F(MdlApiTest, WithoutTheKeepCacheFlagTheLastInstanceEmptiesTheCache) {
    ModelSetKeepCache(0);
    HModel a = Make(), b = Make();
    Close(a);
    EXPECT_EQ(ModelCacheContains(kModelKindGeometry, name.c_str()), 1u);
    Close(b);
    EXPECT_EQ(ModelCacheContains(kModelKindGeometry, name.c_str()), 0u);
    EXPECT_EQ(ModelCacheContains(kModelKindAnimation, name.c_str()), 0u);
}

TEST_F(MdlApiTest, AChangeOfTheMapFlagFreesTheRecordsNoInstanceHolds) {
    const uint32_t before = ModelGetMapFlag();
    HModel a = Make();
    Close(a);
    ASSERT_EQ(ModelCacheContains(kModelKindGeometry, name.c_str()), 1u);
    // The same flag again changes nothing.
    ModelSetMapFlag(before);
    EXPECT_EQ(ModelCacheContains(kModelKindGeometry, name.c_str()), 1u);
    // Flipping a bit gives a value that surely differs from the current one, whatever earlier
    // tests left there.
    ModelSetMapFlag(before ^ 1);
    EXPECT_EQ(ModelCacheContains(kModelKindGeometry, name.c_str()), 0u);
    EXPECT_EQ(ModelCacheContains(kModelKindAnimation, name.c_str()), 0u);
    // A live model keeps its records.
    HModel b = Make();
    // This is a real change while b is open, so it tests that records in use survive. It also puts
    // the flag back for later tests.
    ModelSetMapFlag(before);
    EXPECT_EQ(ModelCacheContains(kModelKindGeometry, name.c_str()), 1u);
    EXPECT_EQ(ModelFromHandle(b)->animation->data.sequences.size(), 1u);
    EXPECT_EQ(ModelGetMapFlag(), before);
}

// Checks the values of a fresh instance against the model text, first before graphics exist and
// then with the built flag set by hand.
TEST_F(MdlApiTest, AnInstanceCarriesWhatItsFileSays) {
    HModel m = Make();
    ModelInstance* x = ModelFromHandle(m);
    EXPECT_EQ(x->flags, kModelChanged | kModelOriented);
    EXPECT_EQ(x->opacity, 255u);
    EXPECT_EQ(x->visibility, 0xFFFFFFFFu);
    ASSERT_EQ(x->links.Count(), 3u);
    EXPECT_EQ(x->links[1].key, 0x64B0B3FAu);
    // Until the model is posed a link's position is infinite, so it cannot be mistaken for a real
    // place.
    EXPECT_TRUE(std::isinf(x->links[0].position.x));
    ASSERT_NE(x->current.record, nullptr);
    EXPECT_EQ(x->current.record->id, 4u);
    EXPECT_FLOAT_EQ(x->properties[3][2], 0.5f);
    EXPECT_EQ(ModelGetFileFlags(m), 0x1234u);
    EXPECT_EQ(ModelGetCollisionWord(m), 0x44u);
    EXPECT_EQ(ModelGetLinkLocation(m), 0x99u);
    EXPECT_FLOAT_EQ(ModelGetDefaultScale(m), 2.0f);
    float r = 0, top = 0, bottom = 1;
    // Bounds are asked for by slot number: slot 2 gives the radius 30 of its own record, not the
    // 10 of slot 0.
    ModelGetBounds(m, 2, &r, &top, &bottom);
    EXPECT_FLOAT_EQ(r, 30.0f);
    Array<uint32_t> keys;
    ModelGetLinkKeys(m, &keys);
    ASSERT_EQ(keys.Count(), 3u);
    EXPECT_EQ(keys[2], 5u);
    // Four characters of room hold three of the name and the terminator, so the name is cut and
    // still ends properly.
    wchar_t buffer[4];
    ModelGetFileName(m, 4, buffer);
    EXPECT_EQ(std::wstring(buffer), name.substr(0, 3));
    // Nothing builds graphics yet: the placeholder, no link positions, but the anchor.
    EXPECT_EQ(ModelHasGraphics(m), 0u);
    Array<Vector3> positions;
    ModelGetLinkPositions(m, 5, &positions, nullptr);
    EXPECT_EQ(positions.Count(), 0u);
    Vector3 anchor = {9, 9, 9};
    float radius = 0;
    ModelSetTranslation(m, {4, 5, 6});
    // The anchor is at the instance's translation, so x is 4, and the radius is that of bounds
    // slot 2. It needs no graphics, unlike the link positions above.
    EXPECT_EQ(ModelGetAnchor(m, 2, &anchor, &radius), 1u);
    EXPECT_FLOAT_EQ(anchor.x, 4.0f);
    EXPECT_FLOAT_EQ(radius, 30.0f);
    EXPECT_EQ(ModelGetAnchor(m, 1, &anchor, &radius), 0u);
    // Built but not yet posed: every location of the key reports the instance's placement.
    x->flags |= kModelBuilt;
    Array<Vector3> directions;
    // Key 5 occurs at locations 0 and 2 of the file, so two entries come back. Both carry the
    // position and the forward direction given here, not the file's own offsets.
    ModelSetPosition(m, {1, 2, 3}, {1, 0, 0});
    ModelGetLinkPositions(m, 5, &positions, &directions);
    ASSERT_EQ(positions.Count(), 2u);
    EXPECT_FLOAT_EQ(positions[1].z, 3.0f);
    EXPECT_FLOAT_EQ(directions[1].x, 1.0f);
    // The flag was set without graphics behind it, so it is taken off again before the instance is
    // closed.
    x->flags &= ~kModelBuilt;
}

// A file's default scale that no instance can take is read as none (1.0) with a log line: the
// composite's attachments pass it to the instance's scale.
TEST_F(MdlApiTest, AFilesDefaultScaleThatIsNoScaleIsTakenAsOne) {
    // Each case has its own file id, because records are shared by file name and a second case
    // under the same name would get the first one's scale. The value 20000 lies beyond 10000,
    // which ModelSetScale already refuses.
    const struct {
        const char* scale;
        FileId id;
    } cases[] = {{"-1", 0x61}, {"f:7FC00000", 0x62}, {"20000", 0x63}};
    for (const auto& c : cases) {
        std::string text = kModel;
        // The 7 is the length of the text "scale 2" in kModel. If that line of the model changes,
        // this replacement must change with it.
        text.replace(text.find("scale 2"), 7, std::string("scale ") + c.scale);
        MdlDescription d;
        std::string error;
        ASSERT_TRUE(MdlParse(text.c_str(), &d, &error)) << error;
        const MdlBytes file = MdlBuildDescription(d);
        Store(c.id, MDL_STREAM_STORED_MODEL, file);
        ASSERT_EQ(MdlBloat(c.id, uint32_t(file.size()), file.data(), nullptr), kMdlBloatDone);
        HvLogLines log;
        HModel m = Make(Packed(c.id).c_str());
        EXPECT_FLOAT_EQ(ModelGetDefaultScale(m), 1.0f) << c.scale;
        EXPECT_EQ(log.Count(L"is no scale, taken as 1"), 1u) << c.scale;
    }
}

// A file that cannot be opened still gives a usable handle with placeholder content. What is
// refused is linking it with removal at the end of play, and the refusal leaves both the parent
// and the child unchanged.
TEST_F(MdlApiTest, AMissingFileGivesAnInstanceThatCannotBeLinkedAsFinishing) {
    HvLogLines log;
    HModel parent = Make();
    HModel missing = Make(L"nowhere\\gone.mdl");
    EXPECT_EQ(ModelHasGraphics(missing), 0u);
    EXPECT_EQ(HvLogLines::Count(L"could not be opened"), 1u);
    ModelAttach(parent, 5, missing, kModelLinkRemoveWhenFinished);
    EXPECT_EQ(HvLogLines::Count(L"Model nowhere\\gone.mdl: invalid model file cannot be linked"), 1u);
    EXPECT_EQ(ModelFromHandle(parent)->childCount, 0u);
    EXPECT_EQ(ModelFromHandle(missing)->flags & kModelLinked, 0u);
}

TEST_F(MdlApiTest, LinksHoldTheirChildrenAndDetachMovesTheLastIntoThePlace) {
    HModel parent = Make(), a = Make(), b = Make(), c = Make();
    for (HModel child : {a, b, c}) ModelAttach(parent, 5, child, 0);
    ModelInstance* p = ModelFromHandle(parent);
    EXPECT_EQ(p->childCount, 3u);
    ASSERT_NE(p->links[0].children, nullptr);
    EXPECT_EQ(p->links[2].children, nullptr); // the first location of the key takes them
    // One reference belongs to the handle and one to the parent's link.
    EXPECT_EQ(ModelFromHandle(a)->RefCount(), 2u);
    EXPECT_EQ(ModelFromHandle(a)->flags & (kModelLinked | kModelFollowsOpacity | kModelFollowsSequences),
              kModelLinked | kModelFollowsOpacity | kModelFollowsSequences);
    // The children stand as a, b, c. Taking out a moves c into its place and leaves b where it is,
    // giving c, b. The order of children is therefore not kept, and an index must not be held
    // across a detach.
    ModelDetach(parent, 5, a);
    const Array<ModelInstance*>& children = *p->links[0].children;
    ASSERT_EQ(children.Count(), 2u);
    EXPECT_EQ(children[0], ModelFromHandle(c));
    EXPECT_EQ(children[1], ModelFromHandle(b));
    EXPECT_EQ(ModelFromHandle(a)->flags & (kModelLinked | kModelFollowsOpacity), 0u);
    EXPECT_EQ(ModelFromHandle(a)->RefCount(), 1u);
    EXPECT_EQ(p->childCount, 2u);

    // The parent's link keeps a child alive after its handle closes; the parent's end frees it.
    ModelInstance* bx = ModelFromHandle(b);
    Close(b);
    EXPECT_EQ(bx->RefCount(), 1u);
    EXPECT_EQ(children.Count(), 2u);
    // The parent's end also ends the array that children refers to. For c only the link goes: its
    // reference count drops from 2 to 1 and its own handle keeps it alive.
    Close(parent);
    EXPECT_EQ(ModelFromHandle(c)->flags & kModelLinked, 0u);
    EXPECT_EQ(ModelFromHandle(c)->RefCount(), 1u);
}

TEST_F(MdlApiTest, LinksThatCannotBeAreRefused) {
    HModel parent = Make(), child = Make(), grandchild = Make(), loose = Make();
    // With options 0 a child follows its parent's opacity and sequences. These four bits together
    // switch both off and set the two flags expected below.
    ModelAttach(parent, 5, child, 0x2 | 0x4 | 0x8 | 0x10);
    EXPECT_EQ(ModelFromHandle(child)->flags & (kModelAlwaysDrawn | kModelPlacedApart | kModelFollowsOpacity |
                                               kModelFollowsSequences),
              kModelAlwaysDrawn | kModelPlacedApart);
    ModelAttach(child, 5, grandchild, 0);
    const struct {
        const char* what;
        HModel parent;
        uint32_t key;
        HModel child;
        const wchar_t* message;
    } cases[] = {
        {"already linked", grandchild, 5, child, L"ModelLink(): Trying to link model that is already linked"},
        {"to itself", parent, 5, parent, L"cannot be linked to itself or its own child"},
        {"below its own grandchild", grandchild, 5, parent, L"cannot be linked to itself or its own child"},
        {"missing location", parent, 6, loose, L"missing link location 0x6 for model"},
    };
    ModelDetach(child, 5, grandchild);
    // The chain runs from parent to child to grandchild. The first case would close a loop as
    // well, but its child is already linked and that is the message expected. In the third case
    // the parent is linked to nothing, so only a walk up from the grandchild can find the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The grandchild hangs below the child again for every case but the first.
        if (!(ModelFromHandle(grandchild)->flags & kModelLinked)) ModelAttach(child, 5, grandchild, 0);
        HvLogLines log;
        // An unchanged count shows that the refused link left no trace in the parent, beyond the
        // log line.
        const uint32_t before = ModelFromHandle(c.parent)->childCount;
        ModelAttach(c.parent, c.key, c.child, 0);
        EXPECT_EQ(HvLogLines::Count(c.message), 1u);
        EXPECT_EQ(ModelFromHandle(c.parent)->childCount, before);
    }
}

TEST_F(MdlApiTest, OpacityPassesToChildrenThatFollowIt) {
    HModel parent = Make(), follows = Make(), own = Make();
    ModelAttach(parent, 5, follows, 0);
    ModelAttach(parent, 5, own, kModelLinkOwnOpacity);
    ModelInstance* p = ModelFromHandle(parent);
    // A new instance already has this flag, so it is cleared first. Otherwise its presence below
    // would prove nothing about the call.
    p->flags &= ~kModelChanged;
    // Only the low 8 bits count: 0x180 becomes 0x80, which is 128. The child linked with its own
    // opacity stays at 255.
    ModelSetOpacityValue(p, 0x180, 1); // the low byte
    EXPECT_EQ(p->appliedOpacity, 0x80u);
    EXPECT_EQ(p->flags & (kModelChanged | kModelColoursRefresh), kModelChanged | kModelColoursRefresh);
    EXPECT_EQ(ModelFromHandle(follows)->appliedOpacity, 0x80u);
    EXPECT_EQ(ModelFromHandle(own)->appliedOpacity, 255u);
    // The requested opacity waits for the graphics.
    ModelSetOpacity(parent, 10);
    EXPECT_EQ(p->opacity, 255u);
}

// Both setters share one rule: directions of unit length are taken, others are reported in one log
// line, and the instance still ends up with usable directions. The position is taken in either
// case.
TEST_F(MdlApiTest, PlacementNormalisesOrRefusesItsVectors) {
    HModel m = Make();
    ModelInstance* x = ModelFromHandle(m);
    // In the last case forward is fine and only up is short, yet both fall back to the defaults
    // (0, 1, 0) and (0, 0, -1). The magnitude in the message is the squared length: 0.5 is logged
    // as 0.25.
    const struct {
        const char* what;
        Vector3 forward, up;
        bool withUp;
        Vector3 wantForward, wantUp;
        const wchar_t* message;
    } cases[] = {
        {"unit", {1, 0, 0}, {}, false, {1, 0, 0}, {0, 0, -1}, nullptr},
        {"too long", {0, 2, 0}, {}, false, {0, 1, 0}, {0, 0, -1}, L"ModelSetPosition: Invalid forward(0.000000,2.000000,0.000000)"},
        {"zero", {0, 0, 0}, {}, false, {0, 1, 0}, {0, 0, -1}, L"ModelSetPosition: Invalid forward"},
        {"both unit", {1, 0, 0}, {0, 0, 1}, true, {1, 0, 0}, {0, 0, 1}, nullptr},
        {"short up", {1, 0, 0}, {0, 0, 0.5f}, true, {0, 1, 0}, {0, 0, -1}, L"mag 1.000000 or up(0.000000,0.000000,0.500000) mag 0.250000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HvLogLines log;
        // Cleared before each case so that the check below sees the flag set by this call and not
        // by the one before.
        x->flags &= ~kModelOriented;
        if (c.withUp)
            ModelSetPositionUp(m, {1, 2, 3}, c.forward, c.up);
        else
            ModelSetPosition(m, {1, 2, 3}, c.forward);
        EXPECT_FLOAT_EQ(x->forward.x, c.wantForward.x);
        EXPECT_FLOAT_EQ(x->forward.y, c.wantForward.y);
        EXPECT_FLOAT_EQ(x->up.z, c.wantUp.z);
        EXPECT_FLOAT_EQ(x->position.z, 3.0f);
        EXPECT_EQ(x->flags & kModelOriented, kModelOriented);
        EXPECT_EQ(HvLogLines::Count(L"ModelSetPosition"), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(HvLogLines::Count(c.message), 1u);
        }
    }
    // Moving alone keeps the directions of the last case, so forward.y is still 1, and it clears
    // the oriented flag that the position setters raise.
    ModelSetTranslation(m, {7, 8, 9});
    EXPECT_EQ(x->flags & kModelOriented, 0u);
    EXPECT_FLOAT_EQ(x->forward.y, 1.0f);
    ModelSetScale(m, 2.5f);
    EXPECT_FLOAT_EQ(ModelGetScale(m), 2.5f);

    // The default directions give the identity rotation; the scale is folded in.
    float rows[3][4];
    // Only the rotation part is multiplied by the scale, giving 2 on the diagonal. The fourth
    // column is the translation and stays 1, 2, 3.
    ModelPlacementMatrix({1, 2, 3}, {0, 1, 0}, {0, 0, -1}, 2.0f, rows);
    const float want[3][4] = {{2, 0, 0, 1}, {0, 2, 0, 2}, {0, 0, 2, 3}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(rows[r][k], want[r][k]) << r << k;
}

TEST_F(MdlApiTest, ProbesFindTheHitTestMeshInTheWorld) {
    HModel m = Make();
    // The square reaches 10 units each way from its centre, so in the world it now covers x from
    // 90 to 110 and y from -10 to 10 at z = 50. The default up direction is (0, 0, -1), so a
    // larger z lies lower and a probe from z = 0 finds the square below it.
    ModelSetTranslation(m, {100, 0, 50});
    float height = 0;
    EXPECT_EQ(ModelProbeHeight(m, {105, 3, 0}, 1, 0.0f, &height), 1u);
    EXPECT_NEAR(height, 50.0f, 0.01f);
    EXPECT_EQ(ModelProbeHeight(m, {0, 0, 0}, 1, 0.0f, &height), 0u); // beside the square
    EXPECT_EQ(ModelProbeHeight(m, {105, 3, 0}, 2, 0.0f, &height), 0u); // no second mesh
    // A sphere stops with its centre a radius above the floor.
    EXPECT_EQ(ModelProbeHeight(m, {105, 3, 0}, 1, 2.0f, &height), 1u);
    // With a radius of 2 the centre stops at 50 - 2 = 48, the smaller z being the higher place.
    EXPECT_NEAR(height, 48.0f, 0.01f);

    // The distance is both input and output: it goes in as the farthest hit allowed and comes back
    // as the hit's distance. With 1000 the mesh at 50 is found; with 10 it is out of reach and the
    // mesh number is set to 0.
    float distance = 1000;
    uint32_t mesh = 9;
    EXPECT_EQ(ModelProbeRay(m, {100, 0, 0}, {0, 0, 1}, 0.0f, &distance, &mesh), 1u);
    EXPECT_EQ(mesh, 1u);
    EXPECT_NEAR(distance, 50.0f, 0.01f);
    distance = 10;
    EXPECT_EQ(ModelProbeRay(m, {100, 0, 0}, {0, 0, 1}, 0.0f, &distance, &mesh), 0u);
    EXPECT_EQ(mesh, 0u);

    HGrGeoset area = HGrGeoset::None;
    // The caller keeps the geoset and hash between calls. A call whose result has the same hash
    // leaves the geoset alone and reports changed as 0. The starting 9 shows that the value is
    // really written.
    uint32_t hash = 0, changed = 9;
    ModelProbeArea(m, {101, 1, 0}, 1, 1.0f, &area, &hash, &changed);
    EXPECT_EQ(changed, 1u);
    ASSERT_NE(area, HGrGeoset::None);
    EXPECT_NE(hash, 0u);
    const HGrGeoset first = area;
    ModelProbeArea(m, {101, 1, 0}, 1, 1.0f, &area, &hash, &changed);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(area, first);
    // Moved: another hash and a new geoset; nothing below: no geoset.
    ModelSetTranslation(m, {100, 0, 60});
    ModelProbeArea(m, {101, 1, 0}, 1, 1.0f, &area, &hash, &changed);
    EXPECT_EQ(changed, 1u);
    // Finding nothing counts as a change here, because the call before had left a geoset. The
    // caller gets no geoset and the hash 0.
    ModelProbeArea(m, {500, 500, 0}, 1, 1.0f, &area, &hash, &changed);
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(area, HGrGeoset::None);
    EXPECT_EQ(hash, 0u);
}

// A composite alters its animation, so it works on its own copy and keeps a reference to the
// shared record, pristine, from which the copy can be restored.
TEST_F(MdlApiTest, CompositesHoldAPrivateCopyOfTheAnimation) {
    HModel m = ModelCreateComposite(name.c_str(), {0, 0, 0}, 0, nullptr);
    handles.push_back(m);
    ModelInstance* x = ModelFromHandle(m);
    EXPECT_TRUE(x->ownsAnimation && x->ownsGeometry);
    ASSERT_NE(x->animation->pristine, nullptr);
    EXPECT_EQ(x->animation->pristine->refs, 1u);
    EXPECT_EQ(x->animation->data.sequences.size(), 1u);
    EXPECT_EQ(x->flags & kModelNoImpostor, kModelNoImpostor);
    EXPECT_EQ(ModelCacheContains(kModelKindGeometry, name.c_str()), 0u);
    // Taken before the close, since x and its private animation end with the instance. The shared
    // record may still be read afterwards: with the keep flag on, it stays in the cache without
    // references, marked as pending.
    ModelAnimation* shared = x->animation->pristine;
    Close(m);
    EXPECT_EQ(shared->refs, 0u);
    EXPECT_TRUE(shared->pending);
}

TEST_F(MdlApiTest, ACompositeCopiesItsAnimationFilesToo) {
    // Model 0x54 names animation file 0x51 in chunk 4008.
    MdlBytes names;
    // The chunk is a count of 1, then the file name in 16-bit characters with a closing zero.
    MdlPutU32(&names, 1);
    for (wchar_t ch : name) MdlPutU16(&names, uint16_t(ch));
    MdlPutU16(&names, 0);
    const MdlBytes stream = Read(kId, MDL_STREAM_BLOATED_MODEL);
    HRiff riff = RiffOpen(0, uint32_t(stream.size()), stream.data());
    ASSERT_NE(riff, HRiff::None);
    const MdlBytes animation = ModelTestChunk(riff, 4001);
    RiffClose(riff);
    // Written straight as a bloated stream, with only an animation and the name list, so this
    // model needs no MdlBloat.
    Store(0x54, MDL_STREAM_BLOATED_MODEL, MdlBuildFile(2, {{4001, animation}, {4008, names}}));
    HModel m = ModelCreateComposite(Packed(0x54).c_str(), {0, 0, 0}, 0, nullptr);
    handles.push_back(m);
    ModelAnimation* a = ModelFromHandle(m)->animation;
    ASSERT_EQ(a->animFiles.size(), 1u);
    ModelAnimation* file = a->animFiles[0];
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->pristine, nullptr);
    EXPECT_NE(file, file->pristine);
    EXPECT_EQ(file->pristine->refs, 2u); // the model's record and the copy
    EXPECT_EQ(file->data.sequences.size(), 1u);
    // Changed by the combiner, then restored from the file's record.
    file->data.sequences.clear();
    a->data.flags |= kModelAnimFlagBit0; // a skeleton that parts combine onto
    // The temporary vector lives until the end of this full expression, so the name array is valid
    // for the duration of the call and no longer.
    ModelCombine(m, 1, std::vector<const wchar_t*>{name.c_str()}.data(), nullptr);
    // The copy keeps its address and only its contents are filled again, so the sequence cleared
    // above is back.
    EXPECT_EQ(a->animFiles[0], file);
    EXPECT_EQ(file->data.sequences.size(), 1u);
    ModelAnimation* shared = file->pristine;
    Close(m);
    // The composite's copy has given up its reference. The one left belongs to the cached record
    // of the model, which also names this animation file.
    EXPECT_EQ(shared->refs, 1u);
}

TEST_F(MdlApiTest, CombiningKeepsTheLinksWhoseKeysRemain) {
    HModel m = ModelCreateComposite(name.c_str(), {0, 0, 0}, kModelCombineFlag, nullptr);
    handles.push_back(m);
    HModel child = Make();
    ModelAttach(m, 5, child, 0);
    ModelInstance* x = ModelFromHandle(m);
    // Hidden on purpose: after the combine the location is visible again while its child is still
    // attached, so the locations are set up afresh and the children are carried over by key.
    x->links[0].visible = 0;
    x->animation->data.sequences.clear(); // changed by play: the combine restores the file's
    x->detail = 0x4 | 0x10;
    x->flags |= kModelReadyChecked;
    x->flags &= ~kModelChanged;
    ModelCombineFileIds(m, 1, &kId, nullptr);
    ASSERT_EQ(x->links.Count(), 3u);
    ASSERT_NE(x->links[0].children, nullptr);
    EXPECT_EQ((*x->links[0].children)[0], ModelFromHandle(child));
    EXPECT_EQ(x->links[0].visible, 1u);
    EXPECT_EQ(x->childCount, 1u);
    EXPECT_EQ(x->animation->data.sequences.size(), 1u);
    // The current record points into the sequence list. The list was emptied and refilled, so the
    // pointer must be set anew or it could refer to an element that is gone.
    EXPECT_EQ(x->current.record, &x->animation->data.sequences[0]);
    // Of the detail bits, 0x4 is replaced by 0x1 while 0x10 passes through the combine untouched.
    EXPECT_EQ(x->detail, 0x1u | 0x10u);
    EXPECT_EQ(x->flags & (kModelReadyChecked | kModelChanged), kModelChanged);
    EXPECT_EQ(x->geometry->combineFlag, 1u);
    // The part's geometry was loaded for the combination and waits in the cache.
    EXPECT_EQ(ModelCacheContains(kModelKindGeometry, name.c_str()), 1u);
    // Nothing combines meshes yet: the placeholder stays.
    EXPECT_EQ(ModelHasGraphics(m), 0u);
}

TEST_F(MdlApiTest, TheCollisionStreamIsRead) {
    uint32_t error = 9;
    HFile f = ModelOpenCollisionFile(name.c_str(), &error);
    ASSERT_NE(f, HFile::None);
    EXPECT_EQ(error, 0u);
    uint32_t a = 0, b = 0;
    Array<ModelCollisionRecord> records, bounds;
    // The two words come from different parts of the model text: 0x44 is the animation's collision
    // value and 0x1234 the geometry's model flags. Each bounds record begins with its slot number,
    // hence the 2 in the second one.
    ModelReadCollisionTables(f, &a, &b, &records, &bounds);
    HandleClose(f);
    EXPECT_EQ(a, 0x44u);
    EXPECT_EQ(b, 0x1234u);
    EXPECT_EQ(records.Count(), 0u);
    ASSERT_EQ(bounds.Count(), 2u);
    EXPECT_EQ(bounds[1].words[0], 2u);

    // Groups of kinds 0, 7 (unknown: skipped) and 3; the last runs past the chunk.
    MdlBytes groups;
    // After two leading words come kind 0 with one record (1 to 4), kind 7 with one record (the
    // nines) and the head of kind 3 with two records. A record is four words, so the reader can
    // step over a kind it does not know by its count.
    for (uint32_t w : {1u, 4u, 0u, 1u, 1u, 2u, 3u, 4u, 7u, 1u, 9u, 9u, 9u, 9u, 3u, 2u}) MdlPutU32(&groups, w);
    // These eight words, 20 to 27, fill the two records of kind 3. The two words after them
    // announce five records of kind 4, but no data follows and the group is dropped.
    for (uint32_t w = 0; w < 8; ++w) MdlPutU32(&groups, 20 + w);
    MdlPutU32(&groups, 4);
    MdlPutU32(&groups, 5);
    Store(0x52, MDL_STREAM_COLLISION, MdlBuildFile(2, {{4011, groups}}));
    HvLogLines log;
    f = ModelOpenCollisionFile(Packed(0x52).c_str(), nullptr);
    ASSERT_NE(f, HFile::None);
    Array<uint32_t> types, counts;
    ModelReadCollisionGroups(f, &types, &counts, &records);
    HandleClose(f);
    // Kind 0 is reported as type 12 and kind 3 as type 4. The records of both groups follow one
    // another in one list, 1 + 2 = 3, so the last word of the third is 27.
    ASSERT_EQ(types.Count(), 2u);
    EXPECT_EQ(types[0], 12u);
    EXPECT_EQ(types[1], 4u);
    EXPECT_EQ(counts[1], 2u);
    ASSERT_EQ(records.Count(), 3u);
    EXPECT_EQ(records[2].words[3], 27u);
    EXPECT_EQ(HvLogLines::Count(L"unknown kind 7"), 1u);

    EXPECT_EQ(ModelOpenCollisionFile(L"nowhere.mdl", &error), HFile::None);
    EXPECT_NE(error, 0u);
    EXPECT_EQ(HvLogLines::Count(L"Model: collision data for model file 'nowhere.mdl' could not be opened"), 1u);
}

TEST_F(MdlApiTest, KeyedSoundsAreFoundByKey) {
    HModel m = Make();
    ModelAnimation* a = ModelFromHandle(m)->animation;
    a->names = {L"a.wav", L"b.wav", L"c.wav"};
    // Each pair is a key and an index into names. Key 4 has the indices 2, 1 and 7. Index 7 is
    // beyond the three names and is left out, and the others come back in table order, not in name
    // order.
    a->data.keyedSounds = {{1, 0}, {4, 2}, {4, 1}, {4, 7}, {9, 0}};
    Array<const wchar_t*> names;
    ModelGetKeyedSounds(m, 4, &names);
    ASSERT_EQ(names.Count(), 2u); // name 7 does not exist
    EXPECT_EQ(std::wstring(names[0]), L"c.wav");
    EXPECT_EQ(std::wstring(names[1]), L"b.wav");
    names.Truncate(0);
    ModelGetKeyedSounds(m, 5, &names);
    EXPECT_EQ(names.Count(), 0u);
}

// The distance is stored squared, so 100 becomes 10000. A distance of 0 selects the one from the
// animation file, and infinity takes away the permission to use an impostor.
TEST_F(MdlApiTest, TheImpostorDistanceFollowsTheFileOnceBuilt) {
    HModel m = Make();
    ModelInstance* x = ModelFromHandle(m);
    x->animation->data.flags |= kModelAnimFlagBounded;
    ModelSetImpostorDistance(m, 100.0f);
    EXPECT_TRUE(std::isinf(x->impostorDistance2)); // not built: nothing
    x->flags |= kModelBuilt;
    ModelSetImpostorDistance(m, 100.0f);
    EXPECT_FLOAT_EQ(x->impostorDistance2, 10000.0f);
    ModelSetImpostorDistance(m, 0.0f);
    const float d = x->animation->data.impostorDistance;
    EXPECT_FLOAT_EQ(x->impostorDistance2, d * d);
    x->flags |= kModelImpostorAllowed;
    ModelSetImpostorDistance(m, std::numeric_limits<float>::infinity());
    EXPECT_EQ(x->flags & kModelImpostorAllowed, 0u);
    x->flags &= ~kModelBuilt;
}

// Impostors are off as long as the counter is above zero. The last call is one more release than
// there were requests: it must stay at 0, since an unsigned counter would otherwise wrap and keep
// them off.
TEST(ModelModule, CountersNestAndStopAtZero) {
    ModelDisableImpostors(1);
    ModelDisableImpostors(1);
    ModelDisableImpostors(0);
    EXPECT_EQ(ModelImpostorsDisabled(), 1u);
    ModelDisableImpostors(0);
    ModelDisableImpostors(0);
    EXPECT_EQ(ModelImpostorsDisabled(), 0u);
    ModelForceFullDetail(1);
    EXPECT_EQ(ModelFullDetailForced(), 1u);
    ModelForceFullDetail(0);
    EXPECT_EQ(ModelFullDetailForced(), 0u);
    ModelSetWind({1, 2, 3});
    EXPECT_FLOAT_EQ(ModelGetWind().y, 2.0f);
    // The wind belongs to the whole module and not to an instance, so it is put back for the tests
    // that follow.
    ModelSetWind({0, 0, 0});
}

// Half a second is 50000 units of 10 microseconds. The clock is shared by all tests, so only
// differences from the starting value are compared.
TEST(ModelModule, TheClockCountsTenMicrosecondUnitsForward) {
    const uint32_t before = ModelClock();
    ModelAdvanceTime(0.5f);
    EXPECT_EQ(ModelClock() - before, 50000u);
    // A negative step and one that is not a number are both ignored, so the clock cannot run
    // backwards.
    ModelAdvanceTime(-1.0f);
    ModelAdvanceTime(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(ModelClock() - before, 50000u);
    // 19 microseconds are 1.9 units, and the fraction is dropped: the clock moves on by 1.
    ModelAdvanceTime(0.000019f); // truncated
    EXPECT_EQ(ModelClock() - before, 50001u);
}

// Each of these cases makes one forbidden call that ends the program, so it is run by name from
// the table in ModelMisuse and not as an ordinary test.
HV_CHILD_CASE(ModelOfNoHandle) {
    ModelSetScale(HModel::None, 1.0f);
}
HV_CHILD_CASE(ModelScaleOfZero) {
    ModelSetScale(ModelCreateAt(L"none.mdl", {0, 0, 0}), 0.0f);
}
// The upper limit itself is already refused: a scale must be below 10000.
HV_CHILD_CASE(ModelScaleOfTenThousand) {
    ModelSetScale(ModelCreateAt(L"none.mdl", {0, 0, 0}), 10000.0f);
}
// ModelCreateAt gives an instance on shared records. Combining would change them for the other
// instances of the file, so it is allowed only on a composite.
HV_CHILD_CASE(ModelCombineOfASharedModel) {
    const wchar_t* names[] = {L"part.mdl"};
    ModelCombine(ModelCreateAt(L"none.mdl", {0, 0, 0}), 1, names, nullptr);
}
HV_CHILD_CASE(ModelProbeAreaOfNoMesh) {
    HGrGeoset g = HGrGeoset::None;
    uint32_t hash = 0, changed = 0;
    ModelProbeArea(ModelCreateAt(L"none.mdl", {0, 0, 0}), {0, 0, 0}, 1, 0.0f, &g, &hash, &changed);
}

HV_CHILD_CASE(ModelTextureOfBlitSix) {
    ModelSetTexture(ModelCreateAt(L"none.mdl", {0, 0, 0}), 6, HGrTexture::None);
}
HV_CHILD_CASE(ModelEffect256Added) {
    ModelAddEffect(ModelCreateAt(L"none.mdl", {0, 0, 0}), 256);
}
HV_CHILD_CASE(ModelEffect256Removed) {
    ModelRemoveEffect(ModelCreateAt(L"none.mdl", {0, 0, 0}), 256);
}
// The property index runs from 0 to 3, so 4 is the first one refused.
HV_CHILD_CASE(ModelPropertyFour) {
    const float values[4] = {};
    ModelSetProperty(ModelCreateAt(L"none.mdl", {0, 0, 0}), 4, values);
}

// Misuse by the program's own callers stops it; files never do.
TEST(ModelMisuse, StopsTheProgram) {
    // Each row gives a case name, which must match its HV_CHILD_CASE, and the module and number
    // that its assertion must report. Both scale cases expect number 300, because one check guards
    // both ends of the range.
    HvExpectAsserts({{"ModelTextureOfBlitSix", "MdlTex", 1030},
                     {"ModelEffect256Added", "MdlTex", 1050},
                     {"ModelEffect256Removed", "MdlTex", 1063},
                     {"ModelPropertyFour", "MdlTex", 1074},
                     {"ModelOfNoHandle", "MdlApi", 200},
                     {"ModelScaleOfZero", "MdlApi", 300},
                     {"ModelScaleOfTenThousand", "MdlApi", 300},
                     {"ModelCombineOfASharedModel", "MdlApi", 703},
                     {"ModelProbeAreaOfNoMesh", "MdlApi", 620}});
}

} // namespace
