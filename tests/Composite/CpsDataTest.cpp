// The composite data file: the writer's bytes against hand-worked ones, the parser's cases, the
// list lookups with their fallback, and a damaged or missing file.
#include "Const/ConstChar.h"
#include "tests/Composite/CpsTestSupport.h"

#include <gtest/gtest.h>

using namespace cpstest;

namespace {

// 1 race; list 1 of profession 0 holds 7 and 9; record 0 empty; record 1 of kind 15,
// profession 3, the overlay bit and slots 0 and 10.
const char kSmall[] = "races 1\n"
                      "list 0 0 1 7 9\n"
                      "record 0 0 0x0\n"
                      "record 15 3 0x4000 0=0x100 10=0x200\n";

// Layout behind these bytes: one byte for the race count, then for each race 11 professions of 20
// lists, then the records. A list is a 16-bit count followed by that many 16-bit ids, low byte
// first. For kSmall that makes 1 + 2 + 6 + 218 * 2 + 4 + 12 = 461 bytes.
std::vector<uint8_t> SmallGolden() {
    std::vector<uint8_t> b = {0x01};
    b.insert(b.end(), {0x00, 0x00});                         // race 0, profession 0, list 0: empty
    b.insert(b.end(), {0x02, 0x00, 0x07, 0x00, 0x09, 0x00}); // list 1: 7, 9
    // One race has 11 * 20 = 220 lists and two are written above, so 218 empty counts must follow.
    // A wrong number here would shift the records.
    for (int i = 0; i < 218; ++i) b.insert(b.end(), {0x00, 0x00});
    // A descriptor whose low 11 bits are 0 names no slots, so no file ids follow it and the next
    // record starts right after these four bytes.
    b.insert(b.end(), {0x00, 0x00, 0x00, 0x00}); // record 0: descriptor 0
    // 15 << 22 | 3 << 18 | 0x4000 | 0x401 = 0x03CC4401
    b.insert(b.end(), {0x01, 0x44, 0xCC, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00});
    return b;
}

// Checks the writer against bytes it did not produce itself, then dumps the same bytes back to
// text. The dump prints file ids in decimal, so 0x100 and 0x200 of the description come back as
// 256 and 512.
TEST(CpsText, WriterGivesTheHandWorkedBytes) {
    EXPECT_EQ(Build(kSmall), SmallGolden());
    std::string text, error;
    const std::vector<uint8_t> golden = SmallGolden();
    ASSERT_TRUE(CpsDump(golden.data(), golden.size(), &text, &error)) << error;
    EXPECT_NE(text.find("list 0 0 1 7 9\n"), std::string::npos) << text;
    EXPECT_NE(text.find("record 15 3 0x4000 0=256 10=512"), std::string::npos) << text;
}

// The fields of a list line are race, profession, list number and ids. The cases step just past
// each limit: race 1 of one race, profession 11, list 20, slot 11. The cause is matched as a part
// of the error text, so the messages may be reworded around these words.
TEST(CpsText, MalformedDescriptionsAreRefused) {
    const struct {
        const char* text;
        const char* cause;
    } cases[] = {
        {"list 0 0 1 5\n", "line 1"},
        {"races 1\nlist 1 0 1 5\n", "race"},
        {"races 1\nlist 0 11 1 5\n", "profession"},
        {"races 1\nlist 0 0 20 5\n", "list number"},
        {"races 1\nlist 0 0 1 5\nlist 0 0 1 6\n", "twice"},
        {"races 1\nrecord 0 0 0x1\n", "flags"},
        {"races 1\nrecord 0 0 0 3=1 2=1\n", "ascending"},
        {"races 1\nrecord 0 0 0 11=1\n", "SLOT=FILE"},
        {"", "no 'races'"},
    };
    for (const auto& c : cases) {
        CpsDescription d;
        std::string error;
        EXPECT_FALSE(CpsParse(c.text, &d, &error)) << c.text;
        EXPECT_NE(error.find(c.cause), std::string::npos) << c.text << ": " << error;
    }
}

TEST(CpsData, ParsesTheFileIntoFlatTables) {
    const std::vector<uint8_t> data = SmallGolden();
    CompositeTables t;
    const char* cause = "";
    ASSERT_TRUE(CompositeDataParse(data.data(), uint32_t(data.size()), &t, &cause)) << cause;
    EXPECT_EQ(t.raceCount, 1u);
    ASSERT_EQ(t.records.size(), 2u);
    EXPECT_EQ(t.records[1].descriptor, 0x03CC4401u);
    EXPECT_EQ(t.records[1].files[0], 0x100u);
    EXPECT_EQ(t.records[1].files[10], 0x200u);
    // The file holds two ids in a row, and the descriptor's bits 0 and 10 decide where they go:
    // the second id belongs to slot 10, not slot 1. The slots between have no bit and must read 0.
    for (uint32_t s = 1; s < 10; ++s) EXPECT_EQ(t.records[1].files[s], 0u) << s;
    EXPECT_EQ(t.counts[1], 2u);
    EXPECT_EQ(t.pool[t.starts[1]], 7u);
    EXPECT_EQ(t.pool[t.starts[1] + 1], 9u);
}

// With race count 0 the list section is empty, so the base is one byte and two bare descriptors.
// The tails then show how the file may end: one to three bytes left over are ignored, four bytes
// are another record, and a descriptor whose ids are incomplete fails the whole file. In the last
// case the low bits are 3, which asks for two ids, and one is there.
TEST(CpsData, RecordSectionCases) {
    const std::vector<uint8_t> base = Build("races 0\nrecord 0 0 0x0\nrecord 3 1 0x0\n");
    const struct {
        const char* what;
        std::vector<uint8_t> tail;
        bool ok;
        size_t records;
    } cases[] = {
        {"nothing more", {}, true, 2},
        {"1 stray byte", {0xAA}, true, 2},
        {"3 stray bytes", {0xAA, 0xBB, 0xCC}, true, 2},
        {"descriptor with low bits 0", {0x00, 0x00, 0x40, 0x00}, true, 3},
        {"file id cut short", {0x01, 0x00, 0x00, 0x00, 0x05, 0x00}, false, 0},
        {"second file id missing", {0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}, false, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> data = base;
        data.insert(data.end(), c.tail.begin(), c.tail.end());
        CompositeTables t;
        const char* cause = "";
        EXPECT_EQ(CompositeDataParse(data.data(), uint32_t(data.size()), &t, &cause), c.ok) << c.what;
        // A failed parse must leave no records behind, not even the two good ones that precede the
        // bad tail.
        EXPECT_EQ(t.records.size(), c.records) << c.what;
        if (c.records == 3) {
            for (uint32_t s = 0; s < kCompositeFileSlots; ++s) EXPECT_EQ(t.records[2].files[s], 0u);
        }
    }
}

TEST(CpsData, ListSectionCases) {
    CompositeTables t;
    const char* cause = "";
    EXPECT_FALSE(CompositeDataParse(nullptr, 0, &t, &cause));
    const uint8_t empty[1] = {0};
    EXPECT_FALSE(CompositeDataParse(empty, 0, &t, &cause));
    // A count that runs past the end, a list cut short, a list count cut in half.
    std::vector<uint8_t> one = Build("races 1\nlist 0 0 0 1 2 3\n");
    // The whole file is 447 bytes. Cut at 2, the first count has one of its two bytes. Cut at 5,
    // the count says three ids and one is there. Cut one byte short, the count of the last list is
    // halved.
    for (size_t cut : {size_t(2), size_t(5), size_t(one.size() - 1)}) {
        EXPECT_FALSE(CompositeDataParse(one.data(), uint32_t(cut), &t, &cause)) << cut;
        EXPECT_EQ(t.records.size(), 0u);
    }
    // Lists that would hold more ids than a 16-bit start can reach.
    std::vector<uint8_t> big = {1};
    for (uint32_t cell = 0; cell < 220; ++cell) {
        // Two lists of 40000 ids put the start of the third at 80000, past 65535. The ids are
        // really written, two bytes apiece, so the data does not run out and the refusal must come
        // from the limit on starts, which the cause text confirms.
        const uint32_t n = cell < 2 ? 40000 : 0;
        big.push_back(uint8_t(n));
        big.push_back(uint8_t(n >> 8));
        big.insert(big.end(), 2 * n, 0x01);
    }
    EXPECT_FALSE(CompositeDataParse(big.data(), uint32_t(big.size()), &t, &cause));
    EXPECT_NE(std::string(cause).find("65535"), std::string::npos) << cause;
}

// Slots 1-4 and 6-9 hold textures, slots 0, 5 and 10 do not, and slot 11 lies past the last one
// and must answer 0 as well.
TEST(CpsData, SlotKindsAndNames) {
    for (uint32_t s = 0; s < 12; ++s)
        EXPECT_EQ(CompositeFileSlotIsTexture(s), (s >= 1 && s <= 4) || (s >= 6 && s <= 9) ? 1u : 0u) << s;
    wchar_t name[8], want[kFilePackedNameSize];
    FileIdToName(0x1234, want);
    CompositeFileIdToName(0x1234, name, 8);
    EXPECT_EQ(std::wstring(name), std::wstring(want));
    const struct {
        FileId id;
        uint32_t length;
    } refused[] = {{0, 8}, {0x80000000u, 8}, {0xFFFFFFFFu, 8}, {0x1234, 3}};
    for (const auto& c : refused) {
        // The buffer starts with a character in it, so an empty string afterwards proves that a
        // refused id or a buffer that is too short still gets a terminator.
        name[0] = L'x';
        CompositeFileIdToName(c.id, name, c.length);
        EXPECT_EQ(name[0], 0) << c.id << " " << c.length;
    }
}

class CpsDataLoadTest : public CompositeTest {};

TEST_F(CpsDataLoadTest, ListsFallBackToTheRaceOfTheProfessionsChapter) {
    // Professions run from 0 to 10, so 11 means none found yet. The professions are looked up by
    // chapter so that the cases below do not depend on their numbering.
    uint32_t chapter2 = 11, chapter0 = 11;
    for (uint32_t p = 0; p < 11; ++p) {
        if (ConstCharGetProfessionChapter(p) == 2 && chapter2 == 11) chapter2 = p;
        if (ConstCharGetProfessionChapter(p) <= 1 && chapter0 == 11) chapter0 = p;
    }
    ASSERT_LT(chapter2, 11u);
    ASSERT_LT(chapter0, 11u);
    const std::string p2 = std::to_string(chapter2), p0 = std::to_string(chapter0);
    // The layout sets traps for the lookup. Race 0 has a list 3 for the chapter 2 profession (41)
    // that must not be returned for race 2, because that profession falls back to race 1. List 4
    // is filled for race 2 alone, so race 1 must find nothing instead of searching the other
    // races.
    Store(kCompositeDataFileId, Build("races 3\n"
                                      "list 0 " +
                                      p2 +
                                      " 3 41\n"
                                      "list 1 " +
                                      p2 +
                                      " 3 42 43\n"
                                      "list 2 " +
                                      p2 +
                                      " 4 44\n"
                                      "list 0 " +
                                      p0 +
                                      " 3 45\n"
                                      "record 0 0 0\nrecord 1 0 0 0=7\n"));
    CompositeDataLoad(kCompositeDataFileId);
    const struct {
        uint32_t list, race, profession;
        std::vector<uint16_t> ids;
    } cases[] = {
        {3, 2, chapter2, {42, 43}}, // own cell empty: the chapter's race
        {3, 1, chapter2, {42, 43}},
        {4, 2, chapter2, {44}}, // own cell
        {4, 1, chapter2, {}},   // own and chapter cells empty
        {3, 2, chapter0, {45}}, // an early profession falls back to race 0
        {3, 3, chapter2, {}},   // race past the count
        {20, 0, chapter2, {}},  // list out of range
        {3, 0, 11, {}},         // profession out of range
    };
    for (const auto& c : cases) {
        uint32_t count = 99;
        const uint16_t* ids = CompositeDataGetList(c.list, c.race, c.profession, &count);
        ASSERT_EQ(count, c.ids.size()) << c.list << " " << c.race << " " << c.profession;
        EXPECT_EQ(ids == nullptr, c.ids.empty());
        for (size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(ids[i], c.ids[i]);
    }
    uint32_t n = 0;
    // The table counts record 0, so n is 2, but id 0 means no composite and its lookup gives null,
    // just as id 2 past the end does.
    ASSERT_NE(CompositeGetRecords(&n), nullptr);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(CompositeGetRecord(0), nullptr);
    ASSERT_NE(CompositeGetRecord(1), nullptr);
    EXPECT_EQ(CompositeGetRecord(1)->files[0], 7u);
    EXPECT_EQ(CompositeGetRecord(2), nullptr);
    EXPECT_EQ(CompositeRecordKind(1), 1u);
    EXPECT_EQ(CompositeRecordKind(2), kCompositeKindNone);
}

// With no races even race 0 is out of range, so each lookup must give null and count 0. The
// records do not depend on the race count and are still found.
TEST_F(CpsDataLoadTest, RaceCountZeroMakesEveryListEmpty) {
    Store(kCompositeDataFileId, Build("races 0\nrecord 0 0 0\nrecord 2 0 0\n"));
    CompositeDataLoad(kCompositeDataFileId);
    for (uint32_t list : {0u, 1u, 11u, 19u})
        for (uint32_t p : {0u, 5u, 10u}) {
            uint32_t count = 99;
            EXPECT_EQ(CompositeDataGetList(list, 0, p, &count), nullptr);
            EXPECT_EQ(count, 0u);
        }
    EXPECT_NE(CompositeGetRecord(1), nullptr);
}

TEST_F(CpsDataLoadTest, DamagedFileIsDroppedAndTheTablesStayEmpty) {
    std::vector<uint8_t> data = Build("races 1\nlist 0 0 1 5 6 7\nrecord 0 0 0\nrecord 1 0 0\n");
    // Six bytes leave the race count, an empty list 0, the count 3 of list 1 and one byte of its
    // first id.
    data.resize(6); // the list's count runs past the end
    Store(kCompositeDataFileId, data);
    ASSERT_TRUE(FileExistsId(HArchive::None, kCompositeDataFileId, 0));
    HvLogLines log;
    CompositeDataLoad(kCompositeDataFileId);
    EXPECT_EQ(log.Count(L"Failed to parse composite data file (corrupt)"), 1u);
    EXPECT_FALSE(FileExistsId(HArchive::None, kCompositeDataFileId, 0));
    uint32_t n = 99, count = 99;
    EXPECT_EQ(CompositeGetRecords(&n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(CompositeGetRecord(1), nullptr);
    EXPECT_EQ(CompositeDataGetList(1, 0, 0, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(CpsDataLoadTest, AFileAskedForAgainIsReadOnceTheDownloaderDeliversIt) {
    const std::vector<uint8_t> good = Build("races 1\nlist 0 0 1 5\nrecord 0 0 0\nrecord 1 0 0 0=7\n");
    std::vector<uint8_t> bad = good;
    bad.resize(6);
    // Each round starts with a damaged file that gets dropped, so a request is open when the
    // delivery is reported. A good file fills the tables, a damaged one is logged and leaves them
    // empty, and a report without a file does neither.
    const struct {
        const std::vector<uint8_t>* delivered;
        uint32_t records, corruptLines;
    } cases[] = {{&good, 2, 0}, {&bad, 0, 1}, {nullptr, 0, 0}};
    for (const auto& c : cases) {
        Store(kCompositeDataFileId, bad);
        CompositeDataLoad(kCompositeDataFileId); // dropped and asked for again
        ASSERT_FALSE(FileExistsId(HArchive::None, kCompositeDataFileId, 0));
        if (c.delivered) Store(kCompositeDataFileId, *c.delivered);
        HvLogLines log;
        CompositeDataDelivered();
        uint32_t n = 99;
        CompositeGetRecords(&n);
        EXPECT_EQ(n, c.records) << c.records << " " << c.corruptLines;
        EXPECT_EQ(log.Count(L"Failed to parse composite data file (corrupt)"), c.corruptLines);
        // The first report used up the request, so a second one must not read the file again. With
        // the damaged delivery that would show as a second log line.
        CompositeDataDelivered(); // once only
        EXPECT_EQ(log.Count(L"Failed to parse composite data file (corrupt)"), c.corruptLines);
    }
}

TEST_F(CpsDataLoadTest, MissingFileIsLoggedAndAFormerTableIsFreed) {
    Store(kCompositeDataFileId, Build("races 1\nlist 0 0 1 5\nrecord 0 0 0\nrecord 1 0 0\n"));
    CompositeDataLoad(kCompositeDataFileId);
    uint32_t n = 0;
    CompositeGetRecords(&n);
    ASSERT_EQ(n, 2u);
    HvLogLines log;
    // Nothing is stored under this id. A load that cannot open its file must still free the table
    // of the load before it, so that no lookup answers from old data.
    CompositeDataLoad(kCompositeDataFileId + 7);
    EXPECT_EQ(log.Count(L"Failed to open composite data file"), 1u);
    CompositeGetRecords(&n);
    EXPECT_EQ(n, 0u);
    uint32_t count = 99;
    EXPECT_EQ(CompositeDataGetList(1, 0, 0, &count), nullptr);
}

} // namespace
