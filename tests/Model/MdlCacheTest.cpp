// The model cache: one record per (kind, name) whatever the case of the name, loading once, the
// rebuild after an animation that does not load, animation files, missing and invalid files.
#include "Base/rtl/File.h"
#include "Base/rtl/Time.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCache.h"
#include "tests/Model/ModelArchiveTest.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

#include <string>
#include <windows.h>

// Own namespace: this file shares a compile unit with its neighbours.
namespace model_mdl_cache_test {

namespace {

MdlBytes Stored(const std::string& text, uint32_t type = 2) {
    MdlDescription d;
    std::string error;
    EXPECT_TRUE(MdlParse(text, &d, &error)) << error;
    MdlBytes file = MdlBuildDescription(d);
    // Only the byte at offset 4 is replaced, so a type must fit in one byte.
    if (type != 2) file[4] = uint8_t(type);
    return file;
}

// Its single sequence is what the tests count: one means the animation was really read, none means
// an empty record.
const char kModel[] = "geometry\n  signature 0x30\nend\nanimation\n  signature 0x30\n  bone 0 0 0 flags=0x0\n"
                      "  sequence 4 0 10 0 0 0 0\nend\n";

using MdlCacheTest = ModelArchiveTest;

TEST_F(MdlCacheTest, OneNameLoadsOnceIntoSharedRecords) {
    const MdlBytes file = Stored(kModel);
    const std::wstring path = m_temp.Path(L"Hero.mdl");
    int err = -1;
    HFile f = FileOpen(path.c_str(), kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    FileWriteAll(f, file.data(), uint32_t(file.size()));
    HandleClose(f);
    // A path is read as it is: the stored form with an animation chunk that is not expanded
    // would not load, so the expanded form is written there.
    ModelExpanded x = ModelTestExpand(file);
    // Only the expanded geometry and animation chunks go in, which is enough for both records to
    // load.
    MdlBytes expanded = MdlBuildFile(2, {{4000, x.bloated[4000]}, {4001, x.bloated[4001]}});
    f = FileOpen(path.c_str(), kFileAccessWrite, &err);
    FileWriteAll(f, expanded.data(), uint32_t(expanded.size()));
    HandleClose(f);

    ModelGeometry* g = nullptr;
    ModelAnimation* a = nullptr;
    ModelFileLoad(path.c_str(), &g, &a, nullptr);
    ASSERT_TRUE(g && a);
    EXPECT_EQ(g->signature, 0x30u);
    // The flag marks geometry loaded from a plain path. A packed file id leaves it clear, as the
    // rebuild test below checks.
    EXPECT_EQ(g->flags & kModelGeoFlagFromPath, kModelGeoFlagFromPath);
    ASSERT_EQ(a->data.sequences.size(), 1u);
    // The file is gone: the second load (another case) finds the same records.
    ASSERT_EQ(DeleteFileW(path.c_str()) != 0, true);
    std::wstring upper = path;
    // The whole path is raised, directories included, so the match cannot rest on any part of it
    // keeping its case.
    for (wchar_t& c : upper) c = wchar_t(towupper(c));
    ModelGeometry* g2 = nullptr;
    ModelAnimation* a2 = nullptr;
    HvLogLines log;
    ModelFileLoad(upper.c_str(), &g2, &a2, nullptr);
    EXPECT_EQ(g2, g);
    EXPECT_EQ(a2, a);
    // With the file deleted, another attempt to open it would log this line. None means the
    // records came from the cache alone.
    EXPECT_EQ(HvLogLines::Count(L"could not be opened"), 0u);
    EXPECT_EQ(ModelCacheContains(kModelKindGeometry, upper.c_str()), 1u);
    EXPECT_EQ(ModelCacheContains(kModelKindAnimation, L"other.mdl"), 0u);
}

TEST_F(MdlCacheTest, AnAnimationThatDoesNotLoadIsExpandedAgainOnce) {
    const MdlBytes file = Stored(kModel);
    // Stream 0 keeps the good stored form. The rebuild needs it as its source once the expanded
    // stream is damaged.
    Store(3, 0, file);
    ASSERT_EQ(MdlBloat(3, uint32_t(file.size()), file.data(), nullptr), kMdlBloatDone);
    // Damage the expanded animation's version word.
    ModelExpanded x = ModelTestExpand(file);
    MdlBytes bad = x.bloated[4001];
    bad[0] = 37;
    // The geometry chunk stays good, so the animation alone sets off the rebuild.
    Store(3, MDL_STREAM_BLOATED_MODEL, MdlBuildFile(2, {{4000, x.bloated[4000]}, {4001, bad}}));
    HvLogLines log;
    ModelAnimation* a = nullptr;
    ModelGeometry* g = nullptr;
    ModelFileLoad(Packed(3).c_str(), &g, &a, nullptr);
    // One failure and one rebuild: the second read succeeds. More lines would mean that the
    // rebuilt stream failed too or that the load kept retrying.
    EXPECT_EQ(HvLogLines::Count(L"Model: load failed on '0x000003' (6)"), 1u);
    EXPECT_EQ(HvLogLines::Count(L"Model: rebloating '0x000003'"), 1u);
    ASSERT_TRUE(a && g);
    EXPECT_EQ(a->data.sequences.size(), 1u);
    EXPECT_EQ(g->flags & kModelGeoFlagFromPath, 0u);
}

TEST_F(MdlCacheTest, MissingAndInvalidFilesLeaveEmptyRecords) {
    // File 8 opens but holds no model, while file 7 is never stored. The two reach different
    // messages but must end in the same empty record.
    Store(8, MDL_STREAM_BLOATED_MODEL, MdlBytes{'j', 'u', 'n', 'k'});
    struct Case {
        FileId id;
        const wchar_t* message;
    } cases[] = {{7, L"could not be opened"}, {8, L"Model: invalid model file '0x000008'"}};
    for (const Case& c : cases) {
        HvLogLines log;
        ModelAnimation* a = nullptr;
        // The geometry pointer is null because a caller may ask for one kind only.
        ModelFileLoad(Packed(c.id).c_str(), nullptr, &a, nullptr);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->data.sequences.empty());
        // No file supplied this value; it is what an empty record starts with, so callers find
        // usable bounds.
        EXPECT_FLOAT_EQ(a->data.bounds[0].top, 72.0f);
        EXPECT_EQ(HvLogLines::Count(c.message), 1u) << c.id;
        // The empty record is cached under its name like a loaded one.
        EXPECT_EQ(ModelCacheContains(kModelKindAnimation, Packed(c.id).c_str()), 1u);
    }
}

TEST_F(MdlCacheTest, AnimationFilesLoadWithTheModel) {
    const MdlBytes anim = Stored(kModel);
    Store(20, 0, anim);
    ASSERT_EQ(MdlBloat(20, uint32_t(anim.size()), anim.data(), nullptr), kMdlBloatDone);
    // The model names file 20 (and then a name that is not safe to join) in chunk 4008.
    MdlBytes names;
    // The chunk is built as a 32-bit 1, the name in 16-bit units and a zero unit that ends it.
    MdlPutU32(&names, 1);
    for (wchar_t ch : Packed(20)) MdlPutU16(&names, uint16_t(ch));
    MdlPutU16(&names, 0);
    ModelExpanded x = ModelTestExpand(Stored(kModel));
    Store(21, MDL_STREAM_BLOATED_MODEL, MdlBuildFile(2, {{4001, x.bloated[4001]}, {4008, names}}));
    ModelAnimation* a = nullptr;
    ModelFileLoad(Packed(21).c_str(), nullptr, &a, nullptr);
    ASSERT_EQ(a->animFiles.size(), 1u);
    ASSERT_NE(a->animFiles[0], nullptr);
    // The model's animation holds one reference on the file it names, and gives it back when it is
    // destroyed.
    EXPECT_EQ(a->animFiles[0]->refs, 1u);

    MdlBytes unsafe;
    MdlPutU32(&unsafe, 1);
    for (wchar_t ch : std::wstring(L"..\\x.mdl")) MdlPutU16(&unsafe, uint16_t(ch));
    MdlPutU16(&unsafe, 0);
    // File 22 has only its expanded stream and no stream 0, so the rebuild has no source and the
    // second read meets the same refused name.
    Store(22, MDL_STREAM_BLOATED_MODEL, MdlBuildFile(2, {{4001, x.bloated[4001]}, {4008, unsafe}}));
    HvLogLines log;
    ModelAnimation* b = nullptr;
    ModelFileLoad(Packed(22).c_str(), nullptr, &b, nullptr);
    // Read once, expanded again (nothing stored to expand), read once more.
    EXPECT_EQ(HvLogLines::Count(L"refusing the file name"), 2u);
    // 0x000016 is file 22 in hexadecimal.
    EXPECT_EQ(HvLogLines::Count(L"Model: load failed on '0x000016' (2)"), 2u);
    EXPECT_EQ(HvLogLines::Count(L"Model: rebloating '0x000016'"), 1u);
    // Chunk 4001 is good by itself, yet the refused name empties the whole animation.
    EXPECT_TRUE(b->data.sequences.empty());
}

// Sound effects and model events name entries of the file's name lists: a name that is not
// there refuses the animation.
TEST(ModelAnimationRead, NamesOfSoundsAndModelEventsMustExist) {
    // The block is left open here: each case adds its own line, closes it with end and may list
    // names after that.
    const std::string head = "animation\n  bone 0 0 0 flags=0x0\n  sequence 7 0 1000 0 0 0 0\n";
    const struct {
        const char* what;
        std::string text;
        // Zero is success. With one name listed, index 0 is found and index 1 is past the end,
        // giving 25 for a sound and 34 for a model event. The last case passes with 9 and no list
        // at all, because that kind of event is not looked up.
        uint32_t code;
    } cases[] = {
        {"sound of a listed name", head + "  sound 0 7 0 0 300 0 0 3\nend\nnames 3004 a.wav\n", 0},
        {"sound past the names", head + "  sound 0 7 0 1 300 0 0 3\nend\nnames 3004 a.wav\n", 25},
        {"sound without names", head + "  sound 0 7 0 0 300 0 0 3\nend\n", 25},
        {"model event of a listed model", head + "  eventpair 10 0 0\nend\nnames 3009 b.mdl\n", 0},
        {"model event past the models", head + "  eventpair 10 0 1\nend\nnames 3009 b.mdl\n", 34},
        {"another event kind", head + "  eventpair 10 3 9\nend\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelExpanded x = ModelTestExpand(Stored(c.text));
        // Expansion does not check the names, so even the bad cases must get through it; the
        // refusal belongs to the read below.
        ASSERT_EQ(x.ok, 1u);
        std::map<uint32_t, MdlBytes> chunks;
        // The count test keeps a missing chunk out of the file; indexing the map directly would
        // add an empty one.
        for (uint32_t id : {4001u, 4006u, 4014u})
            if (x.bloated.count(id)) chunks[id] = x.bloated[id];
        MdlBytes file = MdlBuildFile(2, chunks);
        HRiff riff = RiffOpen(0, uint32_t(file.size()), file.data());
        ASSERT_NE(riff, HRiff::None);
        ModelAnimation a;
        EXPECT_EQ(ModelAnimationRead(&a, L"x.mdl", riff), c.code);
        // A refused animation keeps no sequences, although the sequence line itself was valid.
        EXPECT_EQ(a.data.sequences.size(), c.code ? 0u : 1u);
        RiffClose(riff);
    }
}

} // namespace

namespace {

// A millisecond clock the tests move by hand.
uint32_t s_now = 5000;
// The value is read at each call, so a test moves time just by assigning s_now. It is not reset
// between tests, so they must rely on differences and not on a starting time.
uint32_t Now() { return s_now; }
uint64_t FileTime() { return 0; }
const TimeClockSource kClock = {&Now, &FileTime};

class MdlCacheReleaseTest : public ModelArchiveTest {
protected:
    void SetUp() override {
        ModelArchiveTest::SetUp();
        TimeSetClockSource(&kClock);
    }
    // The base teardown runs first, still under the hand-moved clock that the release deadlines
    // were set with.
    void TearDown() override {
        ModelArchiveTest::TearDown();
        TimeSetClockSource(nullptr);
    }
};

TEST_F(MdlCacheReleaseTest, TheLastReleaseWaitsASecond) {
    ModelAnimation* a = nullptr;
    ModelFileLoad(L"a.mdl", nullptr, &a, nullptr); // missing: an empty record
    ModelGeometry* g = nullptr;
    ModelFileLoad(L"g.mdl", &g, nullptr, nullptr);
    // Loading gives the caller no reference: after these two, the second release is already the
    // last one.
    ModelCacheAddRef(a);
    ModelCacheAddRef(a);
    ModelCacheAddRef(g);
    // This is 256 ms before the wrap, so a deadline 1000 ms later falls at 744. Compared as plain
    // numbers, that would look long past at once.
    s_now = 0xFFFFFF00u; // deadlines across the wrap of the clock
    ModelCacheRelease(a, 0);
    EXPECT_EQ(a->pending, false);
    ModelCacheRelease(a, 0);
    EXPECT_TRUE(a->pending);
    // The clock now reads 744, exactly the deadline. A record goes only once the deadline has
    // passed, so the purge keeps it.
    s_now += 1000;
    ModelCachePurge(0);
    EXPECT_EQ(ModelCacheContains(kModelKindAnimation, L"a.mdl"), 1u); // not yet past
    ModelCacheAddRef(a);                                               // taken back
    // Five seconds on, at 5744, the old deadline no longer counts because the new reference
    // cancelled it.
    s_now += 5000;
    ModelCachePurge(0);
    EXPECT_EQ(ModelCacheContains(kModelKindAnimation, L"a.mdl"), 1u);
    ModelCacheRelease(a, 0);
    // The release at 5744 started a full new wait until 6744, and 6745 is the first moment past
    // it.
    s_now += 1001;
    ModelCachePurge(0);
    EXPECT_EQ(ModelCacheContains(kModelKindAnimation, L"a.mdl"), 0u);
    // Immediate destruction, and the full purge.
    ModelCacheRelease(g, 1);
    EXPECT_EQ(ModelCacheContains(kModelKindGeometry, L"g.mdl"), 0u);
    ModelFileLoad(L"b.mdl", nullptr, &a, nullptr);
    ModelCacheAddRef(a);
    ModelCacheRelease(a, 0);
    // The clock has not moved since the release, so only the full purge can remove a record that
    // is still waiting.
    ModelCachePurge(1);
    EXPECT_EQ(ModelCacheContains(kModelKindAnimation, L"b.mdl"), 0u);
}

TEST_F(MdlCacheReleaseTest, ADestroyedAnimationReleasesItsFiles) {
    const MdlBytes anim = Stored(kModel);
    // File 30 is stored and expanded first, so that loading file 31 brings it in as a real
    // animation.
    Store(30, 0, anim);
    ASSERT_EQ(MdlBloat(30, uint32_t(anim.size()), anim.data(), nullptr), kMdlBloatDone);
    MdlBytes names;
    MdlPutU32(&names, 1);
    for (wchar_t ch : Packed(30)) MdlPutU16(&names, uint16_t(ch));
    MdlPutU16(&names, 0);
    ModelExpanded x = ModelTestExpand(anim);
    Store(31, MDL_STREAM_BLOATED_MODEL, MdlBuildFile(2, {{4001, x.bloated[4001]}, {4008, names}}));
    ModelAnimation* a = nullptr;
    ModelFileLoad(Packed(31).c_str(), nullptr, &a, nullptr);
    ASSERT_EQ(a->animFiles.size(), 1u);
    ModelCacheAddRef(a);
    // The immediate form covers this record only. Destroying it drops the one reference on file
    // 30, which then waits out its second like any ordinary last release.
    ModelCacheRelease(a, 1); // the model goes; its animation file waits
    EXPECT_EQ(ModelCacheContains(kModelKindAnimation, Packed(30).c_str()), 1u);
    s_now += 1001;
    ModelCachePurge(0);
    EXPECT_EQ(ModelCacheContains(kModelKindAnimation, Packed(30).c_str()), 0u);
}

} // namespace

} // namespace model_mdl_cache_test
