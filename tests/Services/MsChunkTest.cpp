// Tagged sections: header reads against the end of the chunk in every encoding, where the
// cursor stands after each kind of failure, writing and patching lengths, skipping, the
// section handler run and the generic copy handler.
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Tests sections made of a tag byte, a four-byte length with its low byte first, and a payload;
// the Stripped encoding keeps the tag alone. Section builds such bytes with a stated length that
// may disagree with the payload really present, which is how cut and damaged data are made.
// Reading moves a cursor towards a fixed end, writing appends to an array and fills in the length
// afterwards. The handler tests pass the cursor, the end and the encodings along in one
// MsSectionContext.
Bytes Section(uint8_t tag, uint32_t length, uint32_t payload) {
    Bytes b = {tag, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    for (uint32_t i = 0; i < payload; ++i) b.push_back(uint8_t(0xA0 + i));
    return b;
}

TEST(MsChunkTest, ReadChecksTheTagAndThePayloadExtent) {
    struct Case {
        const char* what;
        uint32_t encoding;
        Bytes bytes;
        uint32_t expectTag;
        uint32_t ok;
        long advance; // where the cursor stands afterwards
    };
    // The cursor moves once a header has been read completely, even if the tag or the length then
    // turns out wrong, and stays put when the header itself is cut. Success leaves it at the
    // payload, not behind it. The huge length must fail although adding it to a position could
    // wrap round.
    const Case cases[] = {
        {"payload reaching exactly to the end", MsEncodingRaw, Section(3, 4, 4), 3, 1, 5},
        {"payload one byte past the end", MsEncodingRaw, Section(3, 5, 4), 3, 0, 5},
        {"bloated payload exactly to the end", MsEncodingBloated, Section(7, 0, 0), 7, 1, 5},
        {"wrong tag: the cursor is past the header", MsEncodingBloated, Section(2, 0, 0), 3, 0, 5},
        {"cut header: the cursor stays", MsEncodingRaw, {3, 0, 0, 0}, 3, 0, 0},
        {"empty data: the cursor stays", MsEncodingBloated, {}, 3, 0, 0},
        {"stripped tag byte", MsEncodingStripped, {9, 1, 2}, 9, 1, 1},
        {"stripped wrong tag", MsEncodingStripped, {8}, 9, 0, 1},
        {"stripped with nothing left", MsEncodingStripped, {}, 9, 0, 0},
        {"huge length", MsEncodingRaw, Section(1, 0xFFFFFFFFu, 2), 1, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t* start = c.bytes.data();
        const uint8_t* cursor = start;
        uint32_t length = 12345;
        // Stripped sections carry no length, so there is nothing to receive and a null pointer is
        // passed.
        uint32_t* out = c.encoding == MsEncodingStripped ? nullptr : &length;
        EXPECT_EQ(MsChunkRead(c.encoding, &cursor, start + c.bytes.size(), c.expectTag, out), c.ok);
        EXPECT_EQ(cursor - start, c.advance);
        if (c.ok && out) {
            // In the rows that succeed with a length, the payload fills everything after the five
            // header bytes.
            EXPECT_EQ(length, uint32_t(c.bytes.size() - 5));
        }
    }
}

TEST(MsChunkTest, ReadAnyReportsTagAndLength) {
    Bytes b = Section(200, 3, 3);
    const uint8_t* cursor = b.data();
    uint32_t tag = 0, length = 0;
    ASSERT_EQ(MsChunkReadAny(MsEncodingRaw, &cursor, b.data() + b.size(), &tag, &length), 1u);
    EXPECT_EQ(tag, 200u);
    EXPECT_EQ(length, 3u);
    Bytes s = {255};
    cursor = s.data();
    EXPECT_EQ(MsChunkReadAny(MsEncodingStripped, &cursor, s.data() + 1, &tag), 1u);
    EXPECT_EQ(tag, 255u);
}

TEST(MsChunkTest, WriteAndEndPatchTheLength) {
    Array<uint8_t> out;
    uint32_t pos = 99;
    MsChunkWrite(MsEncodingStripped, 4, 0, &pos, &out);
    EXPECT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(pos, 99u); // untouched in the Stripped encoding

    MsChunkWrite(MsEncodingBloated, 5, 0, &pos, &out);
    EXPECT_EQ(pos, 2u); // count before the append plus 1
    // The length is what was appended after the four-byte field: 6 in all, minus position 2, minus
    // 4, gives 0.
    MsChunkEnd(MsEncodingBloated, pos, &out);
    EXPECT_EQ(out.Count(), 6u);
    for (uint32_t i = 2; i < 6; ++i) EXPECT_EQ(out[i], 0) << i; // nothing written: length 0

    // This tag lands at index 6 and its length at 7 to 10. The position is an index, not a
    // pointer, so it stays valid when the array grows during the append.
    MsChunkWrite(MsEncodingRaw, 6, 0, &pos, &out);
    const uint8_t payload[] = {1, 2, 3, 4, 5, 6, 7};
    MsChunkAppend(&out, payload, sizeof payload);
    MsChunkEnd(MsEncodingRaw, pos, &out);
    ASSERT_EQ(out.Count(), 6u + 5u + 7u);
    EXPECT_EQ(out[6], 6);
    EXPECT_EQ(out[7], 7);
    // The three higher bytes of the length 7 are zero, as the low byte comes first.
    EXPECT_EQ(out[8] | out[9] | out[10], 0);
}

TEST(MsChunkTest, SkipMovesPastWholeSections) {
    Bytes b = Section(1, 2, 2);
    Bytes c = Section(2, 0, 0);
    b.insert(b.end(), c.begin(), c.end());
    const uint8_t* cursor = b.data();
    const uint8_t* end = b.data() + b.size();
    EXPECT_EQ(MsChunkSkip(MsEncodingRaw, &cursor, end), 1u);
    // Five header bytes and two of payload. The empty section that follows takes five more and
    // ends exactly at the end.
    EXPECT_EQ(cursor - b.data(), 7);
    EXPECT_EQ(MsChunkSkip(MsEncodingRaw, &cursor, end), 1u);
    EXPECT_EQ(cursor, end);
    // At the end the result is 0, the same as for the section below that claims 9 bytes and has 2,
    // so 0 alone does not tell the two apart.
    EXPECT_EQ(MsChunkSkip(MsEncodingRaw, &cursor, end), 0u);
    Bytes d = Section(1, 9, 2);
    cursor = d.data();
    EXPECT_EQ(MsChunkSkip(MsEncodingBloated, &cursor, d.data() + d.size()), 0u);
}

// Counts the calls by section index. The array outlives a run, so it is cleared before each one.
uint32_t s_calls[3];
uint32_t Handler(MsSectionContext* c, uint32_t index) {
    ++s_calls[index];
    // The expected tag is the handler's own index, so a section out of place makes it return 0 and
    // ends the run.
    return MsChunkRead(c->encoding, &c->cursor, c->end, index) ? 1u : 0u;
}

TEST(MsChunkTest, HandlerRunStopsAtTheFirstFailure) {
    const MsSectionHandler table[] = {&Handler, &Handler, &Handler};
    Bytes ok = {0, 1, 2};
    MsSectionContext c{nullptr, ok.data(), ok.data() + ok.size(), MsEncodingStripped, 0, nullptr};
    std::fill(std::begin(s_calls), std::end(s_calls), 0u);
    EXPECT_EQ(MsRunSections(&c, table, 3), 1u);
    // The second tag is 5 where 1 is expected, so the third handler must not be called.
    Bytes bad = {0, 5, 2};
    c = {nullptr, bad.data(), bad.data() + bad.size(), MsEncodingStripped, 0, nullptr};
    std::fill(std::begin(s_calls), std::end(s_calls), 0u);
    EXPECT_EQ(MsRunSections(&c, table, 3), 0u);
    EXPECT_EQ(s_calls[2], 0u);
}

TEST(MsChunkTest, CopyHandlerWritesTheSameSection) {
    Bytes b = Section(17, 3, 3);
    Array<uint8_t> out;
    MsSectionContext c{nullptr, b.data(), b.data() + b.size(), MsEncodingRaw, MsEncodingBloated, &out};
    // The index 0 does not match tag 17 and the copy still succeeds, so this handler takes
    // whatever tag it finds.
    ASSERT_EQ(MsCopySection(&c, 0), 1u);
    EXPECT_EQ(c.cursor, b.data() + b.size());
    ASSERT_EQ(out.Count(), b.size());
    // Input is Raw and output Bloated, yet the bytes agree, as both encodings use the same
    // five-byte header.
    for (uint32_t i = 0; i < out.Count(); ++i) EXPECT_EQ(out[i], b[i]) << i;
    // States four payload bytes with three present, so the copy is refused.
    Bytes cut = Section(17, 4, 3);
    c = {nullptr, cut.data(), cut.data() + cut.size(), MsEncodingRaw, MsEncodingBloated, &out};
    EXPECT_EQ(MsCopySection(&c, 0), 0u);
}

} // namespace
