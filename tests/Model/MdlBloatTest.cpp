// Rebuilding the expanded streams of model file ids in a scratch archive: what is written when,
// the two-call form of type-5 files, refused and failed files, and the downloader's entry.
#include "Base/rtl/File.h"
#include "Dn/Dn.h"
#include "Engine/Model/MdlBloat.h"
#include "tests/Model/ModelArchiveTest.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A description that does not parse is recorded as a test failure, but the build still runs on
// whatever was parsed, so a later mismatch in the same test may only follow from this one.
MdlBytes Build(const char* text) {
    MdlDescription d;
    std::string error;
    EXPECT_TRUE(MdlParse(text, &d, &error)) << error;
    return MdlBuildDescription(d);
}

// One triangle: three positions, and the indices 0 1 2 use each once. There is no animation block,
// so the tests using it rest on geometry and on the chunks they add.
const char kBox[] = R"(geometry
  geoset material=0
    positions 0 0 0  1 0 0  0 1 0
    normalv 0 0 1  0 0 1  0 0 1
    indices 0 1 2
    groups 3:1
    bones 0
  end
end
)";

// The stored chunks of a description, to be rebuilt with another type or more chunks.
std::map<uint32_t, MdlBytes> Chunks(const MdlBytes& file) {
    std::map<uint32_t, MdlBytes> out;
    HRiff r = RiffOpen(0, uint32_t(file.size()), file.data());
    // A file that does not open gives an empty map and no test failure here.
    if (r == HRiff::None) return out;
    // Every id in the range is tried, both ends included. An absent chunk reads as empty and is
    // skipped, so a chunk stored with no bytes would be dropped too.
    for (uint32_t id = 3000; id <= 4014; ++id) {
        MdlBytes b = ModelTestChunk(r, id);
        if (!b.empty()) out[id] = b;
    }
    RiffClose(r);
    return out;
}

class MdlBloatTest : public ModelArchiveTest {
protected:
    // Both hooks are cleared after each test, even one stopped by an ASSERT, so a registration
    // does not reach the next test in the process.
    void TearDown() override {
        ModelArchiveTest::TearDown();
        DnBloatSetHook(kDnBloatModel, nullptr);
        DnBloatSetHook(kDnBloatModelB, nullptr);
    }
};

TEST_F(MdlBloatTest, TypeFiveWithStateTakesTwoCalls) {
    std::map<uint32_t, MdlBytes> chunks = Chunks(Build(kBox));
    // The two images differ in length and content, so exchanged streams would show in the reads
    // below.
    chunks[4003] = {'i', 'm', 'g', '1'};
    chunks[4010] = {'i', 'm', 'g', '2', '!'};
    const MdlBytes file = MdlBuildFile(5, chunks);
    const FileId id = 77;
    MdlBloatState* state = nullptr;
    // With a null state this is the first of the two calls: it writes the model and collision
    // streams and sets the state, which tells the caller that the images are still to come.
    EXPECT_EQ(MdlBloat(id, uint32_t(file.size()), file.data(), &state), kMdlBloatDone);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(Exists(id, MDL_STREAM_BLOATED_MODEL));
    EXPECT_TRUE(Exists(id, MDL_STREAM_COLLISION));
    EXPECT_FALSE(Exists(id, MDL_STREAM_UI_IMAGE));
    EXPECT_FALSE(Exists(id, MDL_STREAM_UI_IMAGE2));
    // The same bytes are passed again with the state from the first call. Now the images are
    // written, and the state going back to null marks the end.
    EXPECT_EQ(MdlBloat(id, uint32_t(file.size()), file.data(), &state), kMdlBloatDone);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(Read(id, MDL_STREAM_UI_IMAGE), chunks[4003]);
    EXPECT_EQ(Read(id, MDL_STREAM_UI_IMAGE2), chunks[4010]);
    // The expanded stream is the expansion of the stored chunks, with the stored file's type.
    ModelExpanded x = ModelTestExpand(file);
    EXPECT_EQ(StreamChunk(id, MDL_STREAM_BLOATED_MODEL, 4000), x.bloated[4000]);
    EXPECT_EQ(StreamChunk(id, MDL_STREAM_COLLISION, 4012), x.collision[4012]);
    MdlBytes s2 = Read(id, MDL_STREAM_BLOATED_MODEL);
    EXPECT_EQ(RiffGetType(uint32_t(s2.size()), s2.data()), 5u);
}

TEST_F(MdlBloatTest, OneCallWithoutStateOrForTypeTwo) {
    std::map<uint32_t, MdlBytes> chunks = Chunks(Build(kBox));
    chunks[4003] = {'x'};
    // Type 2 finishes in one call even when offered a state, and its chunk 4003 is not written as
    // an image. Type 5 without a state writes everything at once.
    struct Case {
        uint32_t type;
        bool withState;
        bool images;
    } cases[] = {{2, true, false}, {2, false, false}, {5, false, true}};
    FileId id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 10 + c.withState);
        const MdlBytes file = MdlBuildFile(c.type, chunks);
        MdlBloatState* state = nullptr;
        // Each case takes a fresh id, 101 to 103, so a stream left by an earlier case cannot
        // satisfy the checks.
        EXPECT_EQ(MdlBloat(++id, uint32_t(file.size()), file.data(), c.withState ? &state : nullptr), kMdlBloatDone);
        EXPECT_EQ(state, nullptr);
        EXPECT_TRUE(Exists(id, MDL_STREAM_BLOATED_MODEL));
        EXPECT_TRUE(Exists(id, MDL_STREAM_COLLISION));
        EXPECT_EQ(Exists(id, MDL_STREAM_UI_IMAGE), c.images);
    }
}

TEST_F(MdlBloatTest, NothingWrittenHasItsOwnResult) {
    std::map<uint32_t, MdlBytes> chunks = Chunks(Build(kBox));
    const MdlBytes junk = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l'};
    // The chunks here are good ones, so it is type 3 alone that gets this file refused.
    const MdlBytes map = MdlBuildFile(3, chunks), empty;
    FileId id = 200;
    for (const MdlBytes* f : {&junk, &map, &empty}) {
        ++id;
        MdlBloatState* state = nullptr;
        EXPECT_EQ(MdlBloat(id, uint32_t(f->size()), f->data(), &state), kMdlBloatNothingWritten);
        // Refused input leaves the state null even when one is offered, so no second call is due.
        EXPECT_EQ(state, nullptr);
        EXPECT_FALSE(Exists(id, MDL_STREAM_BLOATED_MODEL));
        EXPECT_FALSE(Exists(id, MDL_STREAM_COLLISION));
    }
    // No default archive: the streams cannot be opened for writing.
    const MdlBytes model = MdlBuildFile(2, chunks);
    FileSetDefaultArchive(HArchive::None);
    EXPECT_EQ(MdlBloat(300, uint32_t(model.size()), model.data(), nullptr), kMdlBloatNothingWritten);
    FileSetDefaultArchive(archive);
    EXPECT_FALSE(Exists(300, MDL_STREAM_BLOATED_MODEL));
}

TEST_F(MdlBloatTest, AFailedChunkLeavesBothStreamsUnwritten) {
    std::map<uint32_t, MdlBytes> chunks = Chunks(Build(kBox));
    chunks[3000].push_back(0); // a trailing byte fails the geometry
    for (uint32_t type : {2u, 5u}) {
        SCOPED_TRACE(type);
        // The image gives the second type-5 call something to write, so its absence below shows
        // that the failure holds back the images as well.
        chunks[4003] = {'i'};
        const MdlBytes file = MdlBuildFile(type, chunks);
        const FileId id = 400 + type;
        HvLogLines log;
        MdlBloatState* state = nullptr;
        EXPECT_EQ(MdlBloat(id, uint32_t(file.size()), file.data(), &state), kMdlBloatFailed);
        // A type-5 failure still leaves a state behind. The second call reports the failure again
        // and clears it, without a second log line.
        if (type == 5) {
            ASSERT_NE(state, nullptr);
            EXPECT_EQ(MdlBloat(id, uint32_t(file.size()), file.data(), &state), kMdlBloatFailed);
        }
        EXPECT_EQ(state, nullptr);
        for (uint32_t s : {0u, 1u, 2u, 11u, 12u}) EXPECT_FALSE(Exists(id, s)) << s;
        EXPECT_EQ(HvLogLines::Count(L"its expanded streams are not written"), 1u);
    }
}

TEST_F(MdlBloatTest, TheDownloaderExpandsBothModelTypes) {
    ModelRegisterBloat();
    std::map<uint32_t, MdlBytes> good = Chunks(Build(kBox)), bad = good;
    bad[3000].push_back(0);
    struct Case {
        uint32_t type;
        const std::map<uint32_t, MdlBytes>* chunks;
        int failed;
    } cases[] = {{2, &good, 0}, {5, &good, 0}, {2, &bad, 1}, {5, &bad, 1}};
    FileId id = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 10 + c.failed);
        const MdlBytes file = MdlBuildFile(c.type, *c.chunks);
        const uint32_t kind = DnBloatGetType(uint32_t(file.size()), file.data());
        EXPECT_EQ(kind, c.type == 2 ? uint32_t(kDnBloatModel) : uint32_t(kDnBloatModelB));
        Array<uint8_t> output;
        void* resume = nullptr;
        // The entry must set this itself: -1 matches neither expected value.
        int failed = -1, calls = 0;
        ++id;
        // Type 2 leaves resume null, so calls stays 0. Type 5 sets it once: calls becomes 1, the
        // second round clears it and the loop ends. A resume that never cleared would stop after
        // five rounds and fail the check below instead of hanging.
        do {
            DnBloatByType(id, kind, uint32_t(file.size()), file.data(), &failed, &output, &resume);
        } while (resume && ++calls < 5);
        EXPECT_EQ(resume, nullptr);
        EXPECT_EQ(calls, c.type == 5 ? 1 : 0);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(output.Count(), 0u); // the stored file is kept as it came
        EXPECT_EQ(Exists(id, MDL_STREAM_BLOATED_MODEL), c.failed == 0);
    }
}

} // namespace
