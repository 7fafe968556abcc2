// Chunk container: parsing, duplicate and empty chunks, saving, writing, misuse, and
// damaged files that must be rejected or read without harm.
#include "Base/rtl/Riff.h"
#include "Base/rtl/Log.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void Put32(Bytes& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
}

// Four magic bytes and the type make five bytes, so the first chunk starts at offset 5.
Bytes Header(uint8_t type) { return {0x66, 0x66, 0x71, 0x74, type}; }

// A chunk takes 8 bytes plus its data. The size field counts the data alone, and no padding
// follows, so the next chunk may start at an odd offset.
void AddChunk(Bytes& b, uint32_t id, const std::string& data) {
    Put32(b, id);
    Put32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
}

Bytes Save(HRiff riff) {
    Array<uint8_t> out;
    RiffSave(riff, &out);
    return Bytes(out.begin(), out.end());
}

std::string Chunk(HRiff riff, uint32_t id) {
    // The 99 is there to be overwritten: a missing chunk must set the size to 0, not leave it
    // alone.
    uint32_t size = 99;
    const void* p = RiffGetChunk(riff, id, &size);
    if (!p) {
        EXPECT_EQ(size, 0u);
        return "<none>";
    }
    // The bytes are copied before the release, because the pointer is only borrowed. Without the
    // release the chunk would keep an open reader, and a later RiffBeginChunk on it would assert.
    std::string s(static_cast<const char*>(p), size);
    RiffReleaseChunk(riff, id);
    return s;
}

// Collects log lines while alive.
std::vector<std::wstring>* g_lines = nullptr;
void Sink(int, const wchar_t* text) {
    if (g_lines) g_lines->push_back(text);
}
// Sink is a plain function and finds its target through g_lines, so only one capture may be alive
// at a time.
struct LogCapture {
    std::vector<std::wstring> lines;
    LogCapture() {
        g_lines = &lines;
        LogAddSink(Sink);
    }
    ~LogCapture() {
        // The sink goes before the pointer is cleared, and both happen before the lines member is
        // destroyed, so no message can reach a dead vector.
        LogRemoveSink(Sink);
        g_lines = nullptr;
    }
};

} // namespace

TEST(Riff, GetTypeChecksSizeMagicAndType) {
    Bytes magic8 = Header(8), magic9 = Header(9), wrong = {0x66, 0x66, 0x71, 0x75, 1};
    // The size passed in decides, not the buffer: all five bytes are there, but 4 is too short for
    // a header. Type 8 is accepted and 9 is not; 0 means no valid container.
    EXPECT_EQ(RiffGetType(4, magic8.data()), 0u);
    EXPECT_EQ(RiffGetType(5, magic9.data()), 0u);
    EXPECT_EQ(RiffGetType(5, magic8.data()), 8u);
    EXPECT_EQ(RiffGetType(5, wrong.data()), 0u);
    EXPECT_EQ(RiffGetType(0, nullptr), 0u); // an empty file
}

TEST(Riff, CreatedContainerSavesItsChunk) {
    HRiff riff = RiffCreate(5);
    ASSERT_NE(riff, HRiff::None);
    Array<uint8_t>* bytes = RiffBeginChunk(riff, 7);
    bytes->Add('a');
    bytes->Add('b');
    bytes->Add('c');
    RiffEndChunk(riff, 7);
    Bytes want = Header(5);
    AddChunk(want, 7, "abc");
    ASSERT_EQ(want.size(), 16u);
    EXPECT_EQ(Save(riff), want);
    EXPECT_EQ(Chunk(riff, 7), "abc");
    RiffClose(riff);
}

TEST(Riff, DuplicateIdsKeepTheLastAndSaveOnce) {
    Bytes file = Header(2);
    AddChunk(file, 1, "first");
    AddChunk(file, 2, "x");
    AddChunk(file, 1, "second!");
    HRiff riff = RiffOpen(0, uint32_t(file.size()), file.data());
    ASSERT_NE(riff, HRiff::None);
    EXPECT_EQ(Chunk(riff, 1), "second!");
    Bytes want = Header(2);
    AddChunk(want, 1, "second!"); // chunks keep the order in which they were first met
    AddChunk(want, 2, "x");
    EXPECT_EQ(Save(riff), want);
    RiffClose(riff);
}

TEST(Riff, ZeroSizeChunksAreLoggedAndDropped) {
    Bytes file = Header(3);
    AddChunk(file, 9, "");
    AddChunk(file, 4, "data");
    AddChunk(file, 11, "");
    // The messages are written during RiffOpen, so the capture has to exist before it.
    LogCapture log;
    HRiff riff = RiffOpen(0, uint32_t(file.size()), file.data());
    ASSERT_NE(riff, HRiff::None);
    EXPECT_EQ(Chunk(riff, 9), "<none>");
    EXPECT_EQ(Chunk(riff, 4), "data");
    std::vector<std::wstring> want = {L"Riff: Discarding zero byte chunk 9", L"Riff: Discarding zero byte chunk 11"};
    // An exact comparison also shows that asking for the dropped chunk 9 adds no message of its
    // own.
    EXPECT_EQ(log.lines, want);
    Bytes saved = Save(riff);
    EXPECT_EQ(saved.size(), 5u + 8 + 4);
    RiffClose(riff);
}

TEST(Riff, CutLastChunksAreIgnoredBadHeadersRejected) {
    Bytes good = Header(1);
    AddChunk(good, 1, "abcdef");
    Bytes cut = good;
    AddChunk(cut, 2, "ghijkl");
    cut.resize(cut.size() - 1); // the last chunk claims one byte more than remains
    Bytes tail = good;
    tail.insert(tail.end(), {1, 2, 3, 4, 5, 6, 7}); // 7 bytes: no whole chunk header
    Bytes badType = good;
    badType[4] = 9;
    Bytes huge = good;
    Put32(huge, 5);
    // The good part is 19 bytes, so this chunk's data would start at 27. In 32 bits 27 +
    // 0xFFFFFFF8 is 19, which lies inside the 28-byte file, so a check on the plain sum would let
    // it through.
    Put32(huge, 0xFFFFFFF8u); // a size whose sum with the offset wraps
    huge.push_back(0);
    Bytes onlyCut = Header(1);
    AddChunk(onlyCut, 1, "abcdef");
    onlyCut.pop_back();
    struct Case {
        const char* name;
        Bytes data;
        bool opens;
        Bytes saved; // what the opened container saves
        // A cut chunk and a rejected file log one message each, while a tail too short for a chunk
        // header is passed over silently.
        size_t logLines;
    } cases[] = {
        {"cut last chunk", cut, true, good, 1},  {"tail", tail, true, good, 0},
        {"wrapping size", huge, true, good, 1},  {"only chunk cut", onlyCut, true, Header(1), 1},
        {"type 9", badType, false, {}, 1},       {"4 bytes", Bytes(good.begin(), good.begin() + 4), false, {}, 1},
        {"empty", {}, false, {}, 1},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // An empty vector's data() may or may not be null, so null is passed explicitly to make
        // the case the same everywhere.
        HRiff riff = RiffOpen(0, uint32_t(c.data.size()), c.data.empty() ? nullptr : c.data.data());
        EXPECT_EQ(riff != HRiff::None, c.opens) << c.name;
        EXPECT_EQ(log.lines.size(), c.logLines) << c.name;
        if (riff != HRiff::None) {
            // A bare header is 5 bytes, so a longer expected result means that chunk 1 survived.
            EXPECT_EQ(Chunk(riff, 1), c.saved.size() > 5 ? "abcdef" : "<none>") << c.name;
            EXPECT_EQ(Chunk(riff, 2), "<none>") << c.name;
            EXPECT_EQ(Save(riff), c.saved) << c.name;
            RiffClose(riff);
        }
    }
}

TEST(Riff, BufferInPlaceAndReplacingChunks) {
    Bytes file = Header(4);
    AddChunk(file, 1, "one");
    AddChunk(file, 2, "two");
    // With RiffUseBuffer the container reads straight from file, so the vector must stay alive and
    // unchanged in size until RiffClose.
    HRiff riff = RiffOpen(RiffUseBuffer | RiffWritable, uint32_t(file.size()), file.data());
    ASSERT_NE(riff, HRiff::None);
    uint32_t size = 0;
    const void* p = RiffGetChunk(riff, 2, &size);
    // Chunk 2's data sits at offset 24: the file header 5, chunk 1's header 8 and data 3, then
    // chunk 2's own header 8.
    EXPECT_EQ(p, file.data() + 5 + 8 + 3 + 8);
    RiffReleaseChunk(riff, 2);
    Array<uint8_t>* bytes = RiffBeginChunk(riff, 1);
    // Beginning a chunk that exists hands back an empty array: the new bytes replace the old ones
    // and are not appended.
    EXPECT_EQ(bytes->Count(), 0u);
    for (char ch : std::string("uno!")) bytes->Add(uint8_t(ch));
    RiffEndChunk(riff, 1);
    RiffBeginChunk(riff, 3); // written empty: kept, but not saved
    RiffEndChunk(riff, 3);
    Bytes want = Header(4);
    AddChunk(want, 1, "uno!");
    AddChunk(want, 2, "two");
    EXPECT_EQ(Save(riff), want);
    RiffClose(riff);
}

TEST(Riff, FuzzedFilesOpenCleanlyOrAreRejected) {
    Bytes base = Header(5);
    for (uint32_t id = 1; id <= 6; ++id) AddChunk(base, id * 3, std::string(id * 5, char('a' + id)));
    AddChunk(base, 0, "");
    // The fixed seed gives the same damaged files on every run, so a failing round can be
    // repeated.
    std::mt19937 rng(31);
    int opened = 0, rejected = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes file = base;
        if (round % 3 == 0) {
            // The new length runs from 0 to one less than the full size, so at least one byte is
            // lost and the file may end up empty.
            file.resize(rng() % file.size());
        } else {
            int flips = 1 + rng() % 6;
            for (int f = 0; f < flips; ++f) file[rng() % file.size()] ^= uint8_t(1u << (rng() % 8));
        }
        // Shrinking file keeps its old capacity, and a read past the cut could go unnoticed there.
        // The copy gives a memory checker a true end to watch.
        Bytes exact(file); // its own allocation, exactly the file's size
        HRiff riff = RiffOpen(round % 2 ? uint32_t(RiffUseBuffer) : 0u, uint32_t(exact.size()),
                              exact.empty() ? nullptr : exact.data());
        if (riff == HRiff::None) {
            ++rejected;
            continue;
        }
        ++opened;
        uint32_t total = 5;
        for (uint32_t id = 0; id <= 20; ++id) {
            uint32_t size = 0;
            const void* p = RiffGetChunk(riff, id, &size);
            if (p) {
                total += 8 + size;
                RiffReleaseChunk(riff, id);
            }
        }
        Bytes saved = Save(riff);
        // Saving may drop cut, empty or repeated chunks but adds nothing, so the result can't
        // outgrow the input.
        EXPECT_LE(saved.size(), exact.size() + 0u);
        // The type byte may itself have been flipped to another valid type, so the damaged file's
        // byte is the one to match, not 5. A file that opened has at least five bytes.
        EXPECT_EQ(RiffGetType(uint32_t(saved.size()), saved.data()), exact[4]);
        RiffClose(riff);
        (void)total;
    }
    // These floors keep the test from passing emptily, with nearly every file rejected or nearly
    // every file opened.
    EXPECT_GT(opened, 100);
    EXPECT_GT(rejected, 100);
}

HV_CHILD_CASE(RiffBeginWithOpenReader) {
    HRiff riff = RiffCreate(1);
    RiffBeginChunk(riff, 1)->Add(1);
    RiffEndChunk(riff, 1);
    uint32_t size;
    // This read is left unreleased on purpose, and the open reader is what makes the next
    // RiffBeginChunk assert.
    RiffGetChunk(riff, 1, &size);
    RiffBeginChunk(riff, 1);
}
HV_CHILD_CASE(RiffReplaceWhenAddOnly) {
    Bytes file = Header(1);
    AddChunk(file, 1, "x");
    HRiff riff = RiffOpen(RiffAddOnly, uint32_t(file.size()), file.data());
    // Adding the new id 2 is allowed under RiffAddOnly; the assertion comes from beginning id 1,
    // which the file already holds.
    RiffBeginChunk(riff, 2);
    RiffEndChunk(riff, 2);
    RiffBeginChunk(riff, 1);
}
HV_CHILD_CASE(RiffCreateType9) { RiffCreate(9); }

TEST(Riff, MisuseIsAnAssertionAtItsLine) {
    struct Case {
        const char* name;
        // Where the expected assertion stands in the Riff source; moving code there means updating
        // these values.
        int line;
    } cases[] = {{"RiffBeginWithOpenReader", 327}, {"RiffReplaceWhenAddOnly", 325},
                 {"RiffCreateType9", 146}};
    for (const Case& c : cases) {
        HvChildResult r = HvRunChild(c.name);
        EXPECT_TRUE(HvChildAsserted(r, "Riff", c.line)) << c.name;
    }
}
