// Encoded id lists of content manifests: each step form, round trips, and damaged buffers.
#include "Client/Svc/Mission/MsCliIdList.h"

#include <gtest/gtest.h>

namespace {

// Pins the packed layout, which is a u16 count, a u32 first id and then one step of one, three or
// five bytes for each further id. Fixed bytes check both directions, round trips cover the limits
// of the forms, and cut buffers show what a failed decode leaves behind. Decoding appends, so ids
// already in the list must survive.
TEST(MsCliIdListTest, StepsOfEachForm) {
    // count 5, first 10, +1 (byte 0), +254 (byte 253), +255 (254, 0), +70000 (255, u32).
    const uint8_t bytes[] = {5, 0, 10, 0, 0, 0, 0, 253, 254, 0, 0, 255, 0x70, 0x11, 0x01, 0x00};
    std::vector<uint32_t> ids{7};
    ASSERT_TRUE(MsCliIdListDecode(bytes, sizeof bytes, &ids));
    EXPECT_EQ(ids, (std::vector<uint32_t>{7, 10, 11, 265, 520, 520 + 70000}));
    EXPECT_EQ(MsCliIdListEncode({10, 11, 265, 520, 70520}), std::vector<uint8_t>(bytes, bytes + sizeof bytes))
        << "the encoder picks the shortest form";
}

TEST(MsCliIdListTest, RoundTrips) {
    // A u16 step covers 255 to 65790 (255 + 65535), so 65791 is the first that needs the u32 form.
    // A repeated id is a step of 0, which the shorter forms cannot hold, and a smaller id is
    // reached by wrapping past 2^32.
    const std::vector<std::vector<uint32_t>> lists = {
        {}, {0}, {0xFFFFFFFF}, {1, 2, 3}, {5, 5}, {100, 50}, {0, 254, 255 + 254, 255 + 254 + 65790, 255 + 254 + 65791 + 65790},
        {876, 0, 0xFFFFFFFF, 1}};
    for (const auto& list : lists) {
        const std::vector<uint8_t> b = MsCliIdListEncode(list);
        std::vector<uint32_t> back;
        ASSERT_TRUE(MsCliIdListDecode(b.data(), uint32_t(b.size()), &back));
        EXPECT_EQ(back, list);
    }
}

TEST(MsCliIdListTest, DamagedBuffersAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        size_t count;
    } cases[] = {
        {"empty buffer", {}, true, 0},
        {"count 0", {0, 0, 1, 2}, true, 0},
        {"one byte", {1}, false, 0},
        {"first id cut", {1, 0, 1, 2, 3}, false, 0},
        {"u16 step cut", {2, 0, 1, 0, 0, 0, 254, 1}, false, 0},
        {"u32 step cut", {2, 0, 1, 0, 0, 0, 255, 1, 2, 3}, false, 0},
        {"first id alone", {1, 0, 1, 0, 0, 0}, true, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> ids{99};
        EXPECT_EQ(MsCliIdListDecode(c.bytes.data(), uint32_t(c.bytes.size()), &ids), c.ok) << c.what;
        // A cut step adds nothing, not even the first id that was whole.
        EXPECT_EQ(ids.size(), 1 + c.count) << c.what;
        EXPECT_EQ(ids[0], 99u) << c.what;
    }
}

} // namespace
