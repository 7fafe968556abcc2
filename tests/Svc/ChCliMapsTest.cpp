// The character service's mission objectives, world markers, explored map, map bit sets, map
// points, rewards and location flags.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/SvcTest.h"

#include <cmath>
#include <random>

using namespace svctest;
using namespace std::string_literals;

namespace {

// Packs words into the raw bytes that a message's List field takes, four bytes per word in the
// machine's own order. On a little-endian machine Le32({1, 2}) gives 01 00 00 00 02 00 00 00.
std::string Le32(std::initializer_list<uint32_t> words) {
    std::string s;
    for (uint32_t w : words) s.append(reinterpret_cast<const char*>(&w), 4);
    return s;
}

// A value list note copied into {count, kind, a, b, c} (or {count} without entries).
void CopyValueList(const CharCliValueList* l, SvcNote& note) {
    // Only the first entry is copied, and the entries pointer is followed only when the count is
    // not zero. An empty list therefore records as {0}, which the tests below compare against.
    note.words = {l->count};
    if (l->count) note.words.insert(note.words.end(), {l->entries->kind, l->entries->a, l->entries->b, l->entries->c});
}

class ChCliMapsTest : public SvcFixture {
protected:
    // The base fixture runs first, then the context found in the character slot is swapped for a
    // fresh one created after the fake neighbours exist. Each test thus starts with no objectives,
    // markers or maps left over.
    void SetUp() override {
        SvcFixture::SetUp();
        m_fake = new SvcFakeNeighbours();
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
    }
    void TearDown() override {
        // Teardown undoes SetUp in reverse. The context goes while the fake neighbours still
        // exist, and the slot is set to null so that the base teardown can't reach the destroyed
        // context.
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        delete m_fake;
        SvcFixture::TearDown();
    }
    static CharCliContext* C() { return CharCliCtx(); }
    SvcFakeNeighbours* m_fake = nullptr;
};

// ---- Objectives ----------------------------------------------------------------------------------

TEST_F(ChCliMapsTest, ObjectivesAreAddedOnceCompletedAndRetexted) {
    Rec().Watch(kUiCharObjectiveAdded, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        // Mirrors the memory layout of the broadcast's payload, so the order and types of these
        // members must match what the service sends. The text is copied into the note because the
        // pointer need not outlive the broadcast.
        const struct N {
            uint32_t id;
            const wchar_t* text;
            uint32_t flags;
        }* n = reinterpret_cast<const N*>(first);
        note.words = {n->id, n->flags};
        note.text = n->text;
    });
    // The second argument is how many 32-bit words of the payload are recorded, here just the
    // objective's id.
    Rec().Watch(kUiCharObjectiveDone, 1);
    Rec().Watch(kUiCharObjectiveText, 1);
    SvcMsg(188).U(5).U(1).Str(L"Hold the ford").Deliver();
    ASSERT_EQ(Rec().Count(kUiCharObjectiveAdded), 1u);
    EXPECT_EQ(Rec().Last(kUiCharObjectiveAdded).words[0], 5u);
    EXPECT_EQ(Rec().Last(kUiCharObjectiveAdded).words[1], 1u);
    EXPECT_EQ(Rec().Last(kUiCharObjectiveAdded).text, L"Hold the ford");
    // A present objective is not changed and nothing is broadcast.
    SvcMsg(188).U(5).U(0).Str(L"Other").Deliver();
    EXPECT_EQ(Rec().Count(kUiCharObjectiveAdded), 1u);
    ASSERT_EQ(C()->objectives.size(), 1u);
    EXPECT_EQ(C()->objectives[0].text, L"Hold the ford");
    SvcMsg(189).U(5).Deliver();
    // Completion adds bit 1 to the flags and keeps those the objective arrived with: 1 | 2 = 3.
    EXPECT_EQ(C()->objectives[0].flags, 3u);
    EXPECT_EQ(Rec().Last(kUiCharObjectiveDone).words, (std::vector<uint32_t>{5}));
    SvcMsg(190).U(5).Str(L"Ford held").Deliver();
    EXPECT_EQ(C()->objectives[0].text, L"Ford held");
    EXPECT_EQ(Rec().Last(kUiCharObjectiveText).words, (std::vector<uint32_t>{5}));
    // Objectives that are not present: ignored.
    SvcMsg(189).U(6).Deliver();
    SvcMsg(190).U(6).Str(L"x").Deliver();
    EXPECT_EQ(Rec().Count(kUiCharObjectiveDone), 1u);
    EXPECT_EQ(Rec().Count(kUiCharObjectiveText), 1u);
    // The cursor carries the position between calls, so it must start at 0 and be passed on
    // unchanged. The call after the last objective returns -1.
    uint32_t cursor = 0;
    EXPECT_EQ(CharCliEnumObjectives(&cursor), 5);
    EXPECT_EQ(CharCliEnumObjectives(&cursor), -1);
}

TEST_F(ChCliMapsTest, ObjectivesAreKeptInOrderOfTheirIds) {
    // The ids are sent out of order on purpose, so that the enumeration can give 2, 5, 9 only if
    // insertion sorts them.
    for (uint32_t id : {9u, 2u, 5u}) SvcMsg(188).U(id).U(0).Str(L"Objective").Deliver();
    std::vector<int32_t> ids;
    uint32_t cursor = 0;
    for (int32_t id; (id = CharCliEnumObjectives(&cursor)) >= 0;) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 5, 9}));
    SvcMsg(189).U(5).Deliver();
    CharCliObjectiveInfo o;
    ASSERT_EQ(CharCliGetObjective(5, &o), 1);
    // Id 5 sits at index 1 of the sorted ids 2, 5, 9. It was added with flags 0, so completion
    // leaves just the value 2.
    EXPECT_EQ(C()->objectives[1].flags, 2u);
}

// ---- Markers -------------------------------------------------------------------------------------

void Marker141(uint32_t id, uint32_t kind = 2) {
    // The fields go out in the order id, x, y, plane, kind, valueA, valueB and label.
    SvcMsg(141).U(id).F(10.0f).F(-4.0f).U(1).U(kind).U(7).U(8).Str(L"Gate").Deliver();
}

TEST_F(ChCliMapsTest, MarkersAreSetChangedAndCleared) {
    Rec().Watch(kUiCharMarker);
    Marker141(3);
    // The table is indexed by marker id, so storing id 3 in an empty table grows it to four slots,
    // with 0 to 2 left unused.
    ASSERT_EQ(C()->markers.size(), 4u);
    // This reference points into the vector and stays good only while the table does not grow. The
    // checks after the later messages index the table again.
    const CharCliMarker& m = C()->markers[3];
    EXPECT_EQ(m.markerId, 3u);
    EXPECT_EQ(m.position.x, 10.0f);
    EXPECT_EQ(m.position.y, -4.0f);
    EXPECT_EQ(m.position.plane, 1u);
    EXPECT_EQ(m.kind, 2u);
    EXPECT_EQ(m.valueA, 7u);
    EXPECT_EQ(m.valueB, 8u);
    EXPECT_EQ(m.label, L"Gate");
    EXPECT_EQ(Rec().Last(kUiCharMarker).first, 3);
    SvcMsg(144).U(3).U(9).Deliver();
    SvcMsg(145).U(3).U(77).Deliver();
    EXPECT_EQ(C()->markers[3].kind, 9u);
    EXPECT_EQ(C()->markers[3].valueB, 77u);
    EXPECT_EQ(Rec().Count(kUiCharMarker), 3u);
    SvcMsg(143).U(3).Deliver();
    // Clearing resets the slot's contents, and a markerId of 0 is what marks a slot as empty.
    EXPECT_EQ(C()->markers[3].markerId, 0u);
    EXPECT_TRUE(C()->markers[3].label.empty());
    EXPECT_EQ(Rec().Count(kUiCharMarker), 4u);
}

TEST_F(ChCliMapsTest, MarkerMessagesForAbsentMarkersChangeNothing) {
    // Placed before the watch starts, so its own broadcast is not counted and the expected count
    // stays 0. The table now has three slots, of which only slot 2 is in use.
    Marker141(2);
    Rec().Watch(kUiCharMarker);
    // Ids 0 and 1 fall on empty slots inside the table, 50 lies past its end, and 0xFFFFFFFF is
    // the largest id, which would wrap to 0 if one were added to it.
    const struct {
        uint32_t code, id;
    } cases[] = {{143, 1}, {144, 1}, {145, 1}, {143, 0}, {144, 0}, {143, 50}, {144, 50}, {145, 0xFFFFFFFF}};
    for (const auto& k : cases) {
        SvcMsg msg(k.code);
        msg.U(k.id);
        // Message 143 carries only the id, while 144 and 145 also carry a new value.
        if (k.code != 143) msg.U(1);
        msg.Deliver();
        EXPECT_EQ(Rec().Count(kUiCharMarker), 0u) << k.code << " " << k.id;
    }
    EXPECT_EQ(C()->markers.size(), 3u);
    SvcLog log;
    // Valid ids end one below the cap, so the cap itself is the first id refused. Both refusals
    // log a problem and leave the table at its three slots.
    Marker141(kCharCliMaxMarkers);
    Marker141(0xFFFFFFF0);
    EXPECT_EQ(log.Problems(L"marker table's cap"), 2u);
    EXPECT_EQ(C()->markers.size(), 3u);
}

// ---- Explored map --------------------------------------------------------------------------------

std::string Block(const std::string& runs) {
    // A block starts with the length of its runs as a 16-bit number, which does not count these
    // two bytes themselves.
    const uint16_t n = uint16_t(runs.size());
    return std::string(reinterpret_cast<const char*>(&n), 2) + runs;
}

std::vector<uint32_t> Decode(const std::string& data, uint32_t width, uint32_t height) {
    CharCliBitSet out;
    CharCliDecodeExploredMap(reinterpret_cast<const uint8_t*>(data.data()), data.size(), width, height, &out);
    return out;
}

TEST_F(ChCliMapsTest, ExploredMapDecodesRunsByBands) {
    // One band of 32 x 16 bits is 16 words.
    std::vector<uint32_t> ones(16, 0xFFFFFFFF), none(16, 0);
    std::vector<uint32_t> example = none;
    // 265 is 8 * 32 + 9, so the single one bit is bit 9 of word 8. The 22 zeros after it bring the
    // total to 288 bits, exactly nine words, which is what gets word 8 stored.
    example[8] = 1u << 9; // 265 zero bits, 1 one bit, 22 zero bits
    std::vector<uint32_t> twoBands(32, 0);
    // Bits fill a word from the lowest upwards: one zero and then 31 ones give 0xFFFFFFFE. With
    // one word per row, the second band of 16 rows starts at word 16.
    twoBands[16] = 0xFFFFFFFE; // the second band: 1 zero, 31 ones, then the rest zero
    std::vector<uint32_t> partial = none;
    std::vector<uint32_t> clamped = none;
    clamped[0] = 0x7;
    // Runs alternate between zeros and ones, starting with zeros. A byte of 255 adds to the count
    // and continues it in the next byte. The first run is as long as written and may be empty,
    // while later runs are one longer: FF 0A is 265 zeros, 00 is 1 one and 15 is 22 zeros.
    // Likewise 00 FF FF 01 is no zeros and then 255 + 255 + 1 + 1 = 512 ones, a full band. The s
    // suffix keeps the zero bytes, at which a plain literal would end.
    const struct {
        const char* what;
        std::string data;
        uint32_t width, height;
        std::vector<uint32_t> want;
    } cases[] = {
        {"255 continues a count", Block("\xFF\x0A\x00\x15"s), 32, 16, example},
        {"an empty first run then a band of ones", Block("\x00\xFF\xFF\x01"s), 32, 16, ones},
        {"a run beyond the band stops at its end", Block("\x00\xFF\xFF\xFF\xFF\x05"s), 32, 16, ones},
        {"each block is a band", Block("\xFF\xFF\x02"s) + Block("\x01\x1E\xFF\xFF\xFF\x01"s), 32, 32, twoBands},
        {"a word not filled is not stored", Block("\x00\x03"s), 32, 16, partial},
        {"a block's length is clamped to the data", "\x09\x00\x00\x02\x1C"s, 32, 16, clamped},
        {"a single byte decodes to nothing", std::string("\x05"), 32, 16, none},
        {"rows beyond the last whole band stay empty", Block("\x00\xFF\xFF\x01"s), 32, 20,
         [] { std::vector<uint32_t> v(20, 0); for (int i = 0; i < 16; ++i) v[i] = 0xFFFFFFFF; return v; }()},
    };
    for (const auto& k : cases) EXPECT_EQ(Decode(k.data, k.width, k.height), k.want) << k.what;
}

TEST_F(ChCliMapsTest, ExploredMapOfAnyBytesDecodesWithinItsBands) {
    // The fixed seed makes every run use the same inputs, so a failure can be repeated.
    std::mt19937 rng(106);
    for (int i = 0; i < 300; ++i) {
        // Widths are multiples of 32 from 32 to 128. Heights run from 0 to 69, so they include
        // empty maps and maps whose last band is incomplete.
        const uint32_t width = 32 * (1 + rng() % 4), height = rng() % 70;
        std::string data(rng() % 400, '\0');
        // About a third of the bytes are forced to 0xFF to produce long continued counts, which
        // evenly random bytes would rarely give.
        for (char& ch : data) ch = char(rng() % 3 == 0 ? 0xFF : rng());
        const std::vector<uint32_t> out = Decode(data, width, height);
        // The size depends only on the dimensions and never on the data: 96 x 10 gives 3 * 10 = 30
        // words.
        EXPECT_EQ(out.size(), size_t(width / 32 * height));
    }
}

TEST_F(ChCliMapsTest, ExploredMapDownloadArrivesInPiecesAndIsMarked) {
    Rec().Watch(kUiCharExploredMap);
    // 140 before any explored map: ignored.
    SvcMsg(140).U(1).U(1).Deliver();
    EXPECT_EQ(Rec().Count(kUiCharExploredMap), 0u);
    // The blocks take 6 and 5 bytes, 11 in all. Since List carries whole words, the data is padded
    // to 12 bytes, while message 139 announces the true 11.
    const std::string data = Block("\x00\xFF\xFF\x01"s) + Block("\xFF\xFF\x02"s); // ones, then zeros
    const std::string padded = data + std::string(12 - data.size(), '\0');
    SvcMsg(139).U(32).U(32).U(uint32_t(data.size())).Deliver();
    SvcMsg(138).List(padded.substr(0, 4)).Deliver();
    // Four of the 11 bytes have arrived. Decoding waits for the last one, so the map is still
    // empty.
    EXPECT_TRUE(C()->exploredMap.bits.empty());
    SvcMsg(138).List(padded.substr(4)).Deliver(); // more than still missing: the rest is ignored
    ASSERT_EQ(C()->exploredMap.bits.size(), 32u);
    EXPECT_EQ(C()->exploredMap.bits[0], 0xFFFFFFFFu);
    EXPECT_EQ(C()->exploredMap.bits[16], 0u);
    EXPECT_TRUE(C()->exploredDownload.bytes.empty());
    // Marking: the corner (0, 16) and the far corner (31, 31).
    SvcMsg(140).U(0).U(16).Deliver();
    // Marking a cell explores the 3 x 3 square around it, cut off at the map's edges. Around (0,
    // 16) that leaves columns 0 and 1 of rows 15 to 17, hence 0x3.
    EXPECT_EQ(C()->exploredMap.bits[16], 0x3u);
    EXPECT_EQ(C()->exploredMap.bits[17], 0x3u);
    EXPECT_EQ(C()->exploredMap.bits[15], 0xFFFFFFFFu); // row 15 was explored already
    SvcMsg(140).U(31).U(31).Deliver();
    // Around (31, 31) only columns 30 and 31 of rows 30 and 31 remain, which are the top two bits
    // of each word.
    EXPECT_EQ(C()->exploredMap.bits[30], 0xC0000000u);
    EXPECT_EQ(C()->exploredMap.bits[31], 0xC0000000u);
    SvcMsg(140).U(0xFFFFFFFF).U(0xFFFFFFFF).Deliver(); // outside: nothing to mark
    EXPECT_EQ(Rec().Count(kUiCharExploredMap), 3u);
    // A size of 0 gives an empty map at once.
    SvcMsg(139).U(64).U(2).U(0).Deliver();
    // A width of 64 takes two words per row, so two rows give four words.
    EXPECT_EQ(C()->exploredMap.bits, std::vector<uint32_t>(4, 0));
    EXPECT_EQ(C()->exploredMap.width, 64u);
}

TEST_F(ChCliMapsTest, ExploredMapMessagesThatBreakTheirRulesAreDropped) {
    SvcLog log;
    SvcMsg(138).List(Le32({1})).Deliver();
    EXPECT_EQ(log.Problems(L"without a download"), 1u);
    // The first case breaks the width rule. The next two have valid widths but too many cells, the
    // third by its product of 2^27. The last has a valid map size but announces too much
    // compressed data.
    const struct {
        uint32_t width, height, size;
        const wchar_t* problem;
    } cases[] = {
        {33, 16, 4, L"not a multiple of 32"},
        {0xFFFFFFE0, 0xFFFF, 4, L"larger than its cap"},
        {1u << 16, 1u << 11, 4, L"larger than its cap"},
        {32, 16, 0xFFFFFFFF, L"compressed explored map larger"},
    };
    for (const auto& k : cases) {
        // Two cases share the same problem text, so the check is on the increase and not on the
        // total.
        const size_t before = log.Problems(k.problem);
        SvcMsg(139).U(k.width).U(k.height).U(k.size).Deliver();
        EXPECT_EQ(log.Problems(k.problem), before + 1) << k.width;
        EXPECT_TRUE(C()->exploredDownload.bytes.empty());
    }
    EXPECT_TRUE(C()->exploredMap.bits.empty());
    // A finished download takes no more data.
    SvcMsg(139).U(32).U(16).U(4).Deliver();
    // These four bytes are all that was announced, so the download ends here and the next 138 is
    // refused like one that never had a 139.
    SvcMsg(138).List(Le32({0x0000FF01})).Deliver();
    SvcMsg(138).List(Le32({1})).Deliver();
    EXPECT_EQ(log.Problems(L"without a download"), 2u);
}

// ---- Map bit sets, positions and points ----------------------------------------------------------

TEST_F(ChCliMapsTest, MapBitSetsAreReplacedSetAndTrimmed) {
    Rec().Watch(kUiCharMapBits);
    // The five lists replace sets 0 to 4 in order, and a single broadcast covers them all.
    SvcMsg(149).List(Le32({1, 2})).List(Le32({4})).List("").List(Le32({8})).List(Le32({16, 0})).Deliver();
    EXPECT_EQ(C()->mapBits[0], (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(C()->mapBits[1], (std::vector<uint32_t>{4}));
    EXPECT_TRUE(C()->mapBits[2].empty());
    EXPECT_EQ(C()->mapBits[4], (std::vector<uint32_t>{16, 0}));
    EXPECT_EQ(Rec().Count(kUiCharMapBits), 1u);
    // The getter puts set 0 in its bit 1 and set 1 in its bit 0. Bit 0 is on only in set 0, giving
    // 2, and bit 2 is on only in set 1, giving 1.
    EXPECT_EQ(CharCliGetMapBits01(0), 2u);
    EXPECT_EQ(CharCliGetMapBits01(2), 1u);
    // Clearing the only set bit of set 0's last word shortens it to its last non-zero word.
    SvcMsg(150).U(33).U(0).Deliver();
    EXPECT_EQ(C()->mapBits[0], (std::vector<uint32_t>{1}));
    SvcMsg(150).U(0).U(0).Deliver();
    EXPECT_TRUE(C()->mapBits[0].empty());
    EXPECT_EQ(C()->mapBits[1], (std::vector<uint32_t>{4})); // its bit 0 was clear already
    // Clearing in a word that is not the last leaves the length.
    SvcMsg(150).U(70).U(3).Deliver();
    SvcMsg(150).U(1).U(1).Deliver();
    SvcMsg(150).U(1).U(0).Deliver();
    // Bit 70 is bit 6 of word 2. Word 0 went back to zero, but word 2 is still the last non-zero
    // word, so nothing is trimmed.
    EXPECT_EQ(C()->mapBits[0], (std::vector<uint32_t>{0, 0, 1u << 6}));
    EXPECT_EQ(CharCliGetMapBits01(70), 3u);
    // Bit 2 selects sets 2 and 3.
    SvcMsg(150).U(65535).U(4 | 2).Deliver();
    EXPECT_EQ(C()->mapBits[3].size(), 2048u);
    EXPECT_EQ(CharCliGetMapBits23(65535), 1u);
    SvcMsg(150).U(65535).U(4).Deliver();
    EXPECT_EQ(C()->mapBits[3], (std::vector<uint32_t>{8})); // trimmed to its last non-zero word
    // One broadcast for 149 and one for each of the seven 150 messages, including those that
    // changed only one set.
    EXPECT_EQ(Rec().Count(kUiCharMapBits), 8u);
    // Set 4: 154.
    Rec().Watch(kUiCharMapValue, 2);
    SvcMsg(154).U(100).U(9).Deliver();
    // Bit 100 is bit 4 of word 3, so the set grows from two words to four. The 9 is only seen in
    // the broadcast.
    EXPECT_EQ(C()->mapBits[4].size(), 4u);
    EXPECT_EQ(C()->mapBits[4][3], 1u << 4);
    EXPECT_EQ(Rec().Last(kUiCharMapValue).words, (std::vector<uint32_t>{100, 9}));
}

TEST_F(ChCliMapsTest, TargetPositionAndMapPoints) {
    Rec().Watch(kUiCharTargetPosition, 4);
    Rec().Watch(kUiCharMapPoints, 3, [](intptr_t first, intptr_t, SvcNote& note) {
        const struct N {
            uint32_t a, b, count;
            const CharCliPoint* points;
        }* n = reinterpret_cast<const N*>(first);
        const CharCliPoint* p = n->points;
        // The three header words are already in the note when this handler runs, so the
        // coordinates are appended after them.
        for (uint32_t i = 0; i < n->count; ++i) note.words.insert(note.words.end(), {uint32_t(p[i].x), uint32_t(p[i].y)});
    });
    Rec().Watch(kUiCharMapPoint, 3);
    SvcPathPos pos{};
    EXPECT_TRUE(SvcIsNoPosition(C()->targetPosition));
    SvcMsg(103).F(3.5f).F(-1.0f).U(2).Deliver();
    EXPECT_EQ(C()->targetPosition.x, 3.5f);
    EXPECT_EQ(C()->targetPosition.plane, 2u);
    // The four recorded words are the raw bytes of a position, copied back into the struct to read
    // its members.
    std::memcpy(&pos, Rec().Last(kUiCharTargetPosition).words.data(), sizeof pos);
    EXPECT_EQ(pos.y, -1.0f);
    EXPECT_EQ(pos.plane, 2u);
    // Each word packs one point, x in the low half and y in the high half, both signed: 0xFFFF0001
    // is (1, -1) and 0x00020003 is (3, 2).
    SvcMsg(146).U(7).U(8).List(Le32({0xFFFF0001, 0x00020003})).Deliver();
    EXPECT_EQ(Rec().Last(kUiCharMapPoints).words,
              (std::vector<uint32_t>{7, 8, 2, 1, 0xFFFFFFFF, 3, 2}));
    // The same packing at its limits: the halves 0xFFFF and 0x8000 become -1 and -32768,
    // sign-extended to 32 bits.
    SvcMsg(147).U(0x8000FFFF).U(5).Deliver();
    EXPECT_EQ(Rec().Last(kUiCharMapPoint).words, (std::vector<uint32_t>{0xFFFFFFFF, uint32_t(-32768), 5}));
}

// ---- Value lists, rewards and location flags -----------------------------------------------------

TEST_F(ChCliMapsTest, ValueListsOfQuestValuesTagsAndFlags) {
    for (uint32_t code : {uint32_t(kUiCharQuestValues), uint32_t(kUiCharLocationFlag)})
        Rec().Watch(code, 0, [](intptr_t first, intptr_t, SvcNote& note) {
            CopyValueList(reinterpret_cast<const CharCliValueList*>(first), note);
        });
    Rec().Watch(kUiCharLocationTags, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        const auto* l = reinterpret_cast<const CharCliValueList*>(first);
        CopyValueList(l, note);
        // This payload carries two extra words directly behind the value list, so they are read
        // from just past its end.
        const auto* tail = reinterpret_cast<const uint32_t*>(l + 1);
        note.words.insert(note.words.end(), {tail[0], tail[1]});
    });
    SvcMsg(78).U(1).U(2).U(3).Deliver();
    // The recorded order is count, kind, a, b, c. The message's second and third fields swap
    // places: 1, 2, 3 becomes a = 1, b = 3, c = 2.
    EXPECT_EQ(Rec().Last(kUiCharQuestValues).words, (std::vector<uint32_t>{1, 4, 1, 3, 2}));
    SvcMsg(78).U(0).U(0).U(0).Deliver();
    EXPECT_EQ(Rec().Last(kUiCharQuestValues).words, (std::vector<uint32_t>{0}));
    SvcMsg(151).U(0xFE).U(0x7).U(5).U(6).U(7).Deliver();
    // The entry takes the last three fields as a = 5, c = 6, b = 7. The first two are cut to their
    // low two bits and follow in reverse order: 0x7 gives 3, then 0xFE gives 2.
    EXPECT_EQ(Rec().Last(kUiCharLocationTags).words, (std::vector<uint32_t>{1, 4, 5, 7, 6, 3, 2}));
    SvcMsg(151).U(1).U(2).U(0).U(6).U(0).Deliver(); // a and c both 0: no entry
    // The message's third and fifth fields are 0, which is enough to drop the entry even though
    // the fourth is 6. The two trailing words are still sent.
    EXPECT_EQ(Rec().Last(kUiCharLocationTags).words, (std::vector<uint32_t>{0, 2, 1}));
    SvcMsg(251).List(Le32({1, 0, 5})).Deliver();
    EXPECT_EQ(C()->locationFlags, (std::vector<uint32_t>{1, 0, 5}));
    SvcMsg(252).U(130).U(11).U(12).Deliver();
    // Flag 130 is bit 2 of word 4, so the list grows from three words to five, and the word
    // skipped over is filled with 0.
    EXPECT_EQ(C()->locationFlags, (std::vector<uint32_t>{1, 0, 5, 0, 4}));
    EXPECT_EQ(Rec().Last(kUiCharLocationFlag).words, (std::vector<uint32_t>{1, 4, 11, 0, 12}));
}

TEST_F(ChCliMapsTest, RewardsAreCollectedAndHandedOnWithTheText) {
    Rec().Watch(kUiCharRewards, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        const struct N {
            const wchar_t* text;
            uint32_t count;
            const CharCliReward* entries;
            uint32_t value;
        }* n = reinterpret_cast<const N*>(first);
        // Text and entries are copied during the broadcast, because the context's reward list is
        // already empty when the test looks at the note.
        note.text = n->text;
        note.words = {n->count, n->value};
        for (uint32_t i = 0; i < n->count; ++i)
            note.words.insert(note.words.end(), {n->entries[i].kind, n->entries[i].a, n->entries[i].b, n->entries[i].c});
    });
    // Message 153 only collects. The rewards go out together, in order of arrival, when 152 brings
    // the text.
    SvcMsg(153).U(1).U(10).U(11).U(12).Deliver();
    SvcMsg(153).U(2).U(20).U(21).U(22).Deliver();
    SvcMsg(152).U(9).Str(L"Well done").Deliver();
    EXPECT_EQ(Rec().Last(kUiCharRewards).text, L"Well done");
    EXPECT_EQ(Rec().Last(kUiCharRewards).words, (std::vector<uint32_t>{2, 9, 1, 10, 11, 12, 2, 20, 21, 22}));
    EXPECT_TRUE(C()->rewards.empty());
    SvcMsg(152).U(3).Str(L"").Deliver();
    // The list was emptied by the previous 152, so this one hands on no rewards but still
    // broadcasts its value.
    EXPECT_EQ(Rec().Last(kUiCharRewards).words, (std::vector<uint32_t>{0, 3}));
    SvcLog log;
    // The list starts empty and holds at most 256 rewards, so the remaining 300 - 256 = 44 are
    // refused, each with its own logged problem.
    for (int i = 0; i < 300; ++i) SvcMsg(153).U(1).U(i).U(0).U(0).Deliver();
    EXPECT_EQ(C()->rewards.size(), 256u);
    EXPECT_EQ(log.Problems(L"reward list full"), 44u);
}

TEST_F(ChCliMapsTest, MapChangeKeepsMapKnowledgeAndForgetsMissionState) {
    SvcMsg(188).U(1).U(0).Str(L"x").Deliver();
    Marker141(2);
    SvcMsg(153).U(1).U(2).U(3).U(4).Deliver();
    SvcMsg(103).F(1).F(2).U(0).Deliver();
    // A size of 0 completes at once and leaves a 16-word map. The second 139 below leaves a
    // download pending beside it, so the reset has to drop one and keep the other.
    SvcMsg(139).U(32).U(16).U(0).Deliver();
    SvcMsg(150).U(5).U(1).Deliver();
    SvcMsg(252).U(3).U(0).U(0).Deliver();
    SvcMsg(139).U(32).U(16).U(8).Deliver(); // a download under way
    CharCliReset();
    EXPECT_TRUE(C()->objectives.empty());
    EXPECT_TRUE(C()->markers.empty());
    EXPECT_TRUE(C()->rewards.empty());
    EXPECT_TRUE(SvcIsNoPosition(C()->targetPosition));
    EXPECT_TRUE(C()->exploredDownload.bytes.empty());
    EXPECT_EQ(C()->exploredMap.bits.size(), 16u);
    EXPECT_EQ(C()->mapBits[0], (std::vector<uint32_t>{1u << 5}));
    EXPECT_EQ(C()->locationFlags, (std::vector<uint32_t>{1u << 3}));
}

// ---- On a game connection ------------------------------------------------------------------------

class ChCliMapsPeerTest : public SvcPeerFixture {};

TEST_F(ChCliMapsPeerTest, MarkersMapBitsAndTargetArriveFromTheServer) {
    Rec().Watch(kUiCharMarker);
    Rec().Watch(kUiCharTargetPosition, 4);
    // The floats travel as their raw 32 bits, so they are copied into integers for the message
    // builder.
    const float x = 12.5f, y = -3.0f;
    uint32_t xw, yw;
    std::memcpy(&xw, &x, 4);
    std::memcpy(&yw, &y, 4);
    // The field widths matter here, as these are the bytes on the connection: the marker's plane
    // takes 16 bits and its kind 8. In set 0, bit 40 is set and later cleared, which leaves only
    // bit 3. The map data is a block of length 2 whose runs are no zeros and then 0x1F + 1 = 32
    // ones, exactly the first word.
    const std::string msgs =
        GamePeerMessage(141).U32(6).U32(xw).U32(yw).U16(2).U8(4).U32(100).U32(200).Text(u"Well").Bytes() +
        GamePeerMessage(150).U16(40).U32(1).Bytes() + GamePeerMessage(150).U16(3).U32(3).Bytes() +
        GamePeerMessage(150).U16(40).U32(0).Bytes() +
        // An explored map of 64 x 16 in one piece: the first word explored, then cell (40, 1) marked.
        GamePeerMessage(139).U32(64).U32(16).U32(4).Bytes() +
        GamePeerMessage(138).U16(1).Raw("\x02\x00\x00\x1F"s).Bytes() + GamePeerMessage(140).U32(40).U32(1).Bytes() +
        GamePeerMessage(103).U32(xw).U32(yw).U16(7).Bytes();
    const std::vector<AuthPeerStep> steps = {{AuthPeerStep::Send, msgs}};
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    // Message 103 is sent last, so once its broadcast is seen the messages before it have been
    // handled too.
    ASSERT_TRUE(Pump([&] { return Rec().Count(kUiCharTargetPosition) == 1; }));
    EXPECT_EQ(Rec().Last(kUiCharMarker).first, 6);
    CharCliContext* c = CharCliCtx();
    ASSERT_NE(c, nullptr);
    ASSERT_GT(c->markers.size(), 6u);
    EXPECT_EQ(c->markers[6].label, L"Well");
    EXPECT_EQ(c->markers[6].position.x, 12.5f);
    EXPECT_EQ(c->markers[6].kind, 4u);
    EXPECT_EQ(c->markers[6].valueB, 200u);
    EXPECT_EQ(c->mapBits[0], (std::vector<uint32_t>{1u << 3}));
    // Bit 3 was sent with the value 3, so it is on in both sets.
    EXPECT_EQ(CharCliGetMapBits01(3), 3u);
    EXPECT_EQ(c->targetPosition.plane, 7u);
    EXPECT_EQ(c->targetPosition.y, -3.0f);
    uint32_t width = 0, height = 0;
    CharCliGetExploredMapSize(&width, &height);
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 16u);
    const CharCliBitSet& map = *CharCliGetExploredMap();
    // 64 columns take two words per row, and 16 rows make 32 words. Odd indexes are the right half
    // of a row.
    ASSERT_EQ(map.size(), 32u);
    EXPECT_EQ(map[0], 0xFFFFFFFFu);
    // Rows 0 to 2, columns 39 to 41: bits 7 to 9 of each row's second word.
    EXPECT_EQ(map[1], 0x380u);
    EXPECT_EQ(map[3], 0x380u);
    EXPECT_EQ(map[5], 0x380u);
    // Row 3 is the first row below the marked square and must stay untouched.
    EXPECT_EQ(map[7], 0u);
}

} // namespace
