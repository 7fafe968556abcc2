// Message formats and the message connection without sockets: field words and record
// sizes, packing of both sending forms, resumable unpacking, limits on incoming data and
// mutated streams, the key agreement and handshake records, the send buffer, the flush queue
// and the counters.
#include "tests/Net/NetTestUtil.h"

#include "Base/crypt/Cpt.h"
#include "Base/rtl/Prop.h"
#include "Net/Msg/MsgCipher.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvFuzz.h"
#include "Net/Msg/MsgTest.h"

#include <cmath>
#include <cstring>
#include <map>

using namespace nettest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace net_msg_test {

namespace {

// Protocol 5: the client's tables of these tests (side 0: sends at most 512-byte fields).
constexpr uint32_t kProto = 5;

// Word 0 of a format is the message code and the words after it describe the fields in wire order.
// The word counts passed on registration include the code, so a message without fields has a
// format of one word.
const uint32_t kOut9[] = {9};
// Touches the scalar, byte, text, list and two-word fields in one message. In the record they
// start at 4, 8, 12, 16, 19, 35, 39 and 47, and the end is at 55. From offset 19 on nothing is
// aligned, so the tests go through memcpy rather than casting pointers.
const uint32_t kOut10[] = {10, kMsgU32, kMsgU8, kMsgU16, MsgBytes(3), MsgString(8), MsgListCount(4, 1),
                           kMsgListBlock, MsgFieldWord(kMsgFieldTwoWords, 0)};
// MsgRepeat(3) makes the fields after it a group. A count of 2 is followed by two u16/u32 pairs,
// and the record has room for four pairs, one more than the limit.
const uint32_t kOut11[] = {11, kMsgU8, MsgRepeat(3), kMsgU16, kMsgU32};
const uint32_t kOut12[] = {12, MsgString(20)};

const uint32_t kIn9[] = {9};
// Same fields as kOut10 under another code, so Record10 and kWire10Body serve both directions.
// Changing one table without the other breaks the sending or the receiving tests.
const uint32_t kIn20[] = {20, kMsgU32, kMsgU8, kMsgU16, MsgBytes(3), MsgString(8), MsgListCount(4, 1),
                          kMsgListBlock, MsgFieldWord(kMsgFieldTwoWords, 0)};
const uint32_t kIn21[] = {21, kMsgU8, MsgRepeat(3), kMsgU16, kMsgU32};
const uint32_t kIn22[] = {22, MsgString(4)};
// The second argument of MsgListCount is the element size as a shift: 0 here means one-byte
// elements, while the 1 in kIn20 means two-byte elements, so a count of 2 there brings 4 bytes.
const uint32_t kIn23[] = {23, MsgListCount(4, 0), kMsgListBlock};
const uint32_t kIn24[] = {24};

struct Seen {
    uint32_t code;
    std::string record;
};
std::vector<Seen>& SeenList() {
    static std::vector<Seen> s;
    return s;
}
// Full record size per incoming code, filled once in SetUpTestSuite. Capture looks sizes up with
// operator[], so a handler registered for a code that is not in here would store an empty record.
std::map<uint32_t, uint32_t>& Sizes() {
    static std::map<uint32_t, uint32_t> s;
    return s;
}

// Copies the record at its full format size, not at the length that arrived, so comparisons also
// cover the unused tail of texts, lists and groups. Returning 1 lets the connection carry on.
int Capture(const void* record, void*) {
    uint32_t code;
    std::memcpy(&code, record, 4);
    SeenList().push_back({code, std::string(static_cast<const char*>(record), Sizes()[code])});
    return 1;
}
// A handler result of 0 makes the receive fail; code 24 exists only to exercise that.
int Refuse(const void*, void*) { return 0; }

// sizeof counts the words only while f is a real array; a pointer passed here would give a wrong
// count without an error.
#define ROW(f) {f, static_cast<uint32_t>(sizeof f / 4)}
#define IN_ROW(f, h) {f, static_cast<uint32_t>(sizeof f / 4), h}

const MsgOutDef kOutRows[] = {ROW(kOut9), ROW(kOut10), ROW(kOut11), ROW(kOut12)};
const MsgInDef kInRows[] = {IN_ROW(kIn9, &Capture), IN_ROW(kIn20, &Capture), IN_ROW(kIn21, &Capture),
                            IN_ROW(kIn22, &Capture), IN_ROW(kIn23, &Capture), IN_ROW(kIn24, &Refuse)};

class MsgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The row counts 4 and 6 are written by hand and must follow kOutRows and kInRows when a
        // row is added.
        MsgChannelRegister(kProto, 0, kOutRows, 4, kInRows, 6);
        for (const MsgInDef& r : kInRows) Sizes()[r.format[0]] = MsgFormatSize(r.format, r.wordCount, 4096);
    }
    static void TearDownTestSuite() { MsgChannelUnregister(kProto, 0); }
    void SetUp() override { SeenList().clear(); }
};

// The record of kOut10 / kIn20 with the values of the golden vector below.
std::string Record10(uint32_t code) {
    // Starts out all zero, so the text behind its terminator and the two unused list elements
    // (offsets 43 to 46) have known values. The unpacking test compares all 55 bytes and relies on
    // that.
    std::string r(55, '\0');
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&r[at], &v, 4); };
    put(0, code);
    put(4, 0x11223344);
    put(8, 0xFFFFFFAB); // only the low byte travels
    put(12, 0x1234BEEF); // only the low two bytes travel
    // The byte field takes exactly its 3 bytes with no padding, which is why the text starts at
    // the odd offset 19.
    r[16] = 1, r[17] = 2, r[18] = 3;
    const char16_t text[] = u"abc";
    std::memcpy(&r[19], text, 8);
    // Two of at most four elements are in use: 4 bytes of the 8-byte block travel, and the next
    // field still starts at 47.
    put(35, 2);
    const char16_t block[] = u"wx";
    std::memcpy(&r[39], block, 4);
    put(47, 0x01020304);
    put(51, 0x05060708);
    return r;
}

// The 55-byte record shrinks to 32 bytes after the code. The text travels as a 16-bit character
// count (3) and its characters without the terminator; the list travels as a 16-bit count (2) and
// only the elements in use. Numbers are little-endian.
const std::string kWire10Body = Bytes({0x44, 0x33, 0x22, 0x11, 0xAB, 0xEF, 0xBE, 0x01, 0x02, 0x03, 0x03, 0x00,
                                       0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x02, 0x00, 0x77, 0x00, 0x78, 0x00,
                                       0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05});

} // namespace

TEST_F(MsgTest, FieldWordsAndRecordSizes) {
    // The low byte of a field word is its kind and the bits above hold the size or limit:
    // MsgString(20) is 20 * 0x100 + 0x17 = 0x1417, and kMsgU8 differs from kMsgU32 only in the
    // size, 1 against 4.
    EXPECT_EQ(kMsgU32, 0x404u);
    EXPECT_EQ(MsgString(20), 0x1417u);
    EXPECT_EQ(kMsgU8, 0x104u);
    struct Case {
        std::vector<uint32_t> format;
        uint32_t size;
    } cases[] = {
        {{9}, 4},
        {{1, kMsgU32}, 8},
        {{1, MsgFieldWord(kMsgFieldThreeWords, 0)}, 16},
        {{1, MsgString(20)}, 44},
        {{1, MsgBytes(5)}, 9},
        {{1, MsgListCount(10, 2), kMsgListBlock}, 48},
        // The repeated group counts N + 1 times.
        {{1, kMsgU8, MsgRepeat(3), kMsgU16, kMsgU32}, 4 + 4 + 4 + 8 * 4},
    };
    // In a record a u8 or u16 takes a full 4-byte slot, while bytes and text take their exact
    // maximum. MsgString(20) gives 4 + 20 * 2 = 44, and a list of ten 4-byte elements gives 4 + 4
    // + 40 = 48.
    for (const Case& c : cases)
        EXPECT_EQ(MsgFormatSize(c.format.data(), static_cast<uint32_t>(c.format.size()), 4096), c.size)
            << c.format[c.format.size() - 1];
    // The arguments are protocol, side and direction (true for sending). On protocol 3 side 0
    // sends at most 512 and receives 4096, and side 1 receives at most 512. On protocol 0x83 side
    // 0 may send 4096 as well.
    EXPECT_EQ(MsgFieldLimit(3, 0, true), 512u);
    EXPECT_EQ(MsgFieldLimit(3, 0, false), 4096u);
    EXPECT_EQ(MsgFieldLimit(3, 1, false), 512u);
    EXPECT_EQ(MsgFieldLimit(0x83, 0, true), 4096u);
}

TEST_F(MsgTest, CodeOnlyMessagePacksToTheTwoCodeBytes) {
    KeyedConn k;
    k.Open(kProto);
    const uint32_t rec = 9;
    MsgConnSend(k.conn, 4, &rec);
    EXPECT_EQ(MsgConnPendingBytes(k.conn), 2u);
    MsgConnFlush(k.conn);
    // An outgoing code is a little-endian 16-bit word with the top bit set, so 9 becomes 0x8009.
    // Incoming codes in these tests come without that bit, as in {9, 0}.
    EXPECT_EQ(Hex(k.TakeSent()), "09 80");
}

TEST_F(MsgTest, RecordAndWordFormsPackTheGoldenBytes) {
    KeyedConn k;
    k.Open(kProto);
    const std::string rec = Record10(10);
    MsgConnSend(k.conn, static_cast<uint32_t>(rec.size()), rec.data());
    MsgConnFlush(k.conn);
    EXPECT_EQ(Hex(k.TakeSent()), Hex(Bytes({0x0A, 0x80}) + kWire10Body));

    const uint8_t bytes[3] = {1, 2, 3};
    const char16_t text[] = u"abc";
    const char16_t block[] = u"wx";
    // The word form takes one word per value: numbers directly, byte, text and list data by
    // pointer, and the two-word field as two words. That makes 10 words with the code, and the
    // result must equal the record form byte for byte.
    const MsgWord words[] = {10, 0x11223344, 0xAB, 0xBEEF, reinterpret_cast<MsgWord>(bytes),
                             reinterpret_cast<MsgWord>(text), 2, reinterpret_cast<MsgWord>(block),
                             0x01020304, 0x05060708};
    MsgConnSendWords(k.conn, words, 10);
    MsgConnFlush(k.conn);
    EXPECT_EQ(Hex(k.TakeSent()), Hex(Bytes({0x0A, 0x80}) + kWire10Body));
}

TEST_F(MsgTest, RepeatedGroupPacksItsCountAndCopies) {
    KeyedConn k;
    k.Open(kProto);
    // Three pairs of room with a count of 2: the last pair is present in the record but must not
    // reach the wire.
    uint32_t rec[9] = {11, 7, 2, 0x0102, 0x0A0B0C0D, 0x0304, 0x11121314, 0, 0};
    MsgConnSend(k.conn, sizeof rec, rec);
    rec[2] = 0; // a repeat count of 0 ends the message after the count
    MsgConnSend(k.conn, sizeof rec, rec);
    // With a group the number of words depends on the count: code, u8 and count, then two words
    // per copy, so 3 + 2 * 1 = 5.
    const MsgWord words[] = {11, 7, 1, 0x0506, 0x01020304};
    MsgConnSendWords(k.conn, words, 5);
    MsgConnFlush(k.conn);
    // All three messages leave in one flush, so the expected bytes are their packings in order: 16
    // bytes with two copies, 4 with none and 10 with one.
    EXPECT_EQ(Hex(k.TakeSent()), Hex(Bytes({0x0B, 0x80, 0x07, 0x02, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x04, 0x03,
                                            0x14, 0x13, 0x12, 0x11, 0x0B, 0x80, 0x07, 0x00, 0x0B, 0x80, 0x07, 0x01,
                                            0x06, 0x05, 0x04, 0x03, 0x02, 0x01})));
}

TEST_F(MsgTest, RecordsUnpackAlikeWholeOrOneByteAtATime) {
    // Four messages back to back: the golden one, a group with two copies, a group with none and a
    // bare code. The empty group shows that unpacking moves on to the next code straight after a
    // zero count.
    const std::string stream = Bytes({20, 0}) + kWire10Body +
                               Bytes({21, 0, 0x07, 0x02, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x04, 0x03, 0x14,
                                      0x13, 0x12, 0x11, 21, 0, 0x09, 0x00, 9, 0});
    std::vector<Seen> whole, single;
    {
        KeyedConn k;
        k.Open(kProto);
        ASSERT_EQ(k.Feed(stream), 1);
        whole = SeenList();
    }
    SeenList().clear();
    {
        KeyedConn k;
        k.Open(kProto);
        // The stream is enciphered once and cut afterwards. Each one-byte receive stops inside a
        // code, a length or a value, so the unpacker has to keep its position and its cipher state
        // between calls.
        std::string wire = k.server.Encipher(stream);
        for (char ch : wire) ASSERT_EQ(MsgConnReceive(k.conn, &ch, 1, nullptr), 1);
        single = SeenList();
    }
    ASSERT_EQ(whole.size(), 4u);
    ASSERT_EQ(single.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(whole[i].code, single[i].code);
        EXPECT_EQ(Hex(whole[i].record), Hex(single[i].record)) << i;
    }
    // The unpacked record: the u8 and u16 fields zero-filled, the text terminated.
    std::string expect = Record10(20);
    // Record10 holds stray high bytes in the u8 and u16 slots to prove that they are not sent. A
    // received record has zeros there, so the expected record is corrected before comparing.
    uint32_t v = 0xAB;
    std::memcpy(&expect[8], &v, 4);
    v = 0xBEEF;
    std::memcpy(&expect[12], &v, 4);
    EXPECT_EQ(Hex(whole[0].record), Hex(expect));
    uint32_t group[3];
    std::memcpy(group, whole[1].record.data() + 4, 12);
    EXPECT_EQ(group[0], 7u);
    EXPECT_EQ(group[1], 2u);
    EXPECT_EQ(group[2], 0x0102u);
    uint32_t r0;
    std::memcpy(&r0, whole[2].record.data() + 8, 4);
    EXPECT_EQ(r0, 0u);
    EXPECT_EQ(whole[3].code, 9u);
}

TEST_F(MsgTest, IncomingLimitsAcceptTheLongestAndFailBeyond) {
    struct Case {
        const char* what;
        std::string body;
        int result;
    } cases[] = {
        {"text of N-1 characters", Bytes({22, 0, 3, 0, 'a', 0, 'b', 0, 'c', 0}), 1},
        {"text of N characters", Bytes({22, 0, 4, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0}), 0},
        {"count of N", Bytes({23, 0, 4, 0, 1, 2, 3, 4}), 1},
        {"count of N+1", Bytes({23, 0, 5, 0, 1, 2, 3, 4, 5}), 0},
        {"repeat count over N", Bytes({21, 0, 1, 4}), 0},
        {"unknown code", Bytes({99, 0}), 0},
        {"handler refuses", Bytes({24, 0}), 0},
    };
    // A failure is permanent for a connection, so each case needs a fresh one. Text and lists
    // differ at the limit: a text of N = 4 has room for 3 characters and the terminator, while a
    // list may hold all 4 elements.
    for (const Case& c : cases) {
        KeyedConn k;
        k.Open(kProto);
        EXPECT_EQ(k.Feed(c.body), c.result) << c.what;
        if (c.result == 0) {
            // Receiving stays off for good.
            EXPECT_EQ(k.Feed(Bytes({9, 0})), 0) << c.what;
        }
    }
}

// The assertion ends its process, so the send runs in a child and the test looks at the exit code
// and the output. The number after MsgDefErr is the code of the offending message.
TEST_F(MsgTest, TextOfNCharactersAssertsWhenSent) {
    HvChildResult r = HvRunChild("MsgSendTooLongText");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("MsgDefErr: 12"), std::string::npos) << r.output;
}

HV_CHILD_CASE(MsgSendTooLongText) {
    // The child body is not a fixture test, so SetUpTestSuite does not register the channel for it
    // and it has to do so itself.
    MsgChannelRegister(kProto, 0, kOutRows, 4, kInRows, 6);
    KeyedConn k;
    k.Open(kProto);
    char16_t text[20];
    for (char16_t& ch : text) ch = u'x'; // 20 characters, no room for the terminator
    std::string rec(4 + 40, '\0');
    uint32_t code = 12;
    std::memcpy(&rec[0], &code, 4);
    std::memcpy(&rec[4], text, 40);
    MsgConnSend(k.conn, static_cast<uint32_t>(rec.size()), rec.data());
}

TEST_F(MsgTest, WordsThatDoNotMatchTheFormatAssert) {
    HvChildResult r = HvRunChild("MsgSendWordsShort");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("MsgDefErr: 11"), std::string::npos) << r.output;
}

HV_CHILD_CASE(MsgSendWordsShort) {
    MsgChannelRegister(kProto, 0, kOutRows, 4, kInRows, 6);
    KeyedConn k;
    k.Open(kProto);
    // A count of 2 asks for 3 + 2 * 2 = 7 words, but only 5 are passed.
    const MsgWord words[] = {11, 7, 2, 0x0506, 0x01020304}; // the second copy is missing
    MsgConnSendWords(k.conn, words, 5);
}

TEST_F(MsgTest, RegistrationFaultsAssert) {
    for (const char* name : {"MsgRegisterCodeTwice", "MsgRegisterWhileHeld", "MsgRegisterBlockWithoutCount"}) {
        HvChildResult r = HvRunChild(name);
        EXPECT_EQ(r.exitCode, 1) << name << r.output;
        EXPECT_NE(r.output.find("MsgChannel"), std::string::npos) << name << r.output;
    }
}

HV_CHILD_CASE(MsgRegisterCodeTwice) {
    MsgChannelRegister(40, 0, kOutRows, 1, nullptr, 0);
    MsgChannelRegister(40, 0, kOutRows, 1, nullptr, 0);
}
HV_CHILD_CASE(MsgRegisterWhileHeld) {
    MsgChannelRegister(41, 0, kOutRows, 1, nullptr, 0);
    // The reference is kept on purpose: registering more rows on a channel that someone holds must
    // assert. The second call passes kOutRows + 1, which is code 10, so a repeated code cannot be
    // the cause.
    MsgChannel* c = MsgChannelAcquire(41, 0, nullptr);
    (void)c;
    MsgChannelRegister(41, 0, kOutRows + 1, 1, nullptr, 0);
}
HV_CHILD_CASE(MsgRegisterBlockWithoutCount) {
    // A list block takes its length from the count field before it, so a format with a block alone
    // is rejected on registration, before a message is sent.
    static const uint32_t f[] = {3, kMsgListBlock};
    const MsgOutDef row{f, 2};
    MsgChannelRegister(42, 0, &row, 1, nullptr, 0);
}

// ---- Handshake --------------------------------------------------------------------------

namespace {

// Records what the handshake callback was told and decides its answer. Status 0 reports a keyed
// connection, another value is the one a refusal record carried; setting result to 0 makes the
// callback turn the connection down.
struct HandshakeLog {
    std::vector<uint32_t> statuses;
    int result = 1;
};
int OnHandshake(void* arg, uint32_t status) {
    auto* log = static_cast<HandshakeLog*>(arg);
    log->statuses.push_back(status);
    return log->result;
}

} // namespace

TEST_F(MsgTest, OpeningRecordCarriesTheClientValueAndBothSidesAgree) {
    KeyedConn k;
    HandshakeLog log;
    k.Open(kProto, &OnHandshake, &log, false);
    // {0, length + 2, value}: a 512-bit value of at most 64 bytes in whole words.
    ASSERT_GE(k.opening.size(), 6u);
    EXPECT_EQ(k.opening[0], 0);
    // The length byte counts the two header bytes too, so it equals the size of the whole record.
    EXPECT_EQ(static_cast<uint8_t>(k.opening[1]), k.opening.size());
    EXPECT_EQ((k.opening.size() - 2) % 4, 0u);
    EXPECT_LE(k.opening.size(), 66u);
    // Nothing is sent before the connection is keyed.
    const uint32_t rec = 9;
    // A message sent too early is dropped, not kept: after keying, only the second send shows up
    // in the sent bytes.
    MsgConnSend(k.conn, 4, &rec);
    EXPECT_EQ(MsgConnPendingBytes(k.conn), 0u);
    // The type-1 record and the first messages in one receive.
    std::string bytes = k.server.KeyRecord();
    bytes += k.server.Encipher(Bytes({9, 0, 9, 0}));
    ASSERT_EQ(MsgConnReceive(k.conn, bytes.data(), static_cast<uint32_t>(bytes.size()), &log), 1);
    EXPECT_EQ(log.statuses, std::vector<uint32_t>{0});
    EXPECT_EQ(SeenList().size(), 2u);
    MsgConnSend(k.conn, 4, &rec);
    MsgConnFlush(k.conn);
    EXPECT_EQ(Hex(k.TakeSent()), "09 80");
}

TEST_F(MsgTest, HandshakeRecordsThatBreakTheRulesFail) {
    struct Case {
        const char* what;
        int split; // 0: whole; else the first receive's length
        std::string record;
        std::vector<uint32_t> statuses;
    };
    AuthPeerKeys dummy;
    // Only a type-1 record of 22 bytes, 2 of header and 20 of key, can key the connection.
    // Handshake records are not resumable, unlike messages: the first 10 bytes of a valid record
    // already fail the receive. Only the complete refusal reaches the callback, with its status;
    // the malformed records fail without calling it.
    std::vector<Case> cases = {
        {"refusal", 0, AuthPeerKeys::RefusalRecord(0x2A), {0x2A}},
        {"short refusal", 0, Bytes({2, 5, 1, 2, 3}), {}},
        {"type 0 from the server", 0, Bytes({0, 2}), {}},
        {"type 3", 0, Bytes({3, 2}), {}},
        {"length 1", 0, Bytes({1, 1, 0}), {}},
        {"type 1 of 21 bytes", 0, Bytes({1, 21}) + std::string(19, 'k'), {}},
        {"type 1 split", 10, "", {}},
        {"one byte", 0, Bytes({1}), {}},
    };
    for (Case& c : cases) {
        KeyedConn k;
        HandshakeLog log;
        k.Open(kProto, &OnHandshake, &log, false);
        // An empty record stands for the real key record of this connection. It has to be made
        // here because it depends on the keys of k.
        std::string rec = c.record.empty() ? k.server.KeyRecord() : c.record;
        int r;
        if (c.split) {
            r = MsgConnReceive(k.conn, rec.data(), c.split, &log);
        } else {
            r = MsgConnReceive(k.conn, rec.data(), static_cast<uint32_t>(rec.size()), &log);
        }
        EXPECT_EQ(r, 0) << c.what;
        EXPECT_EQ(log.statuses, c.statuses) << c.what;
        EXPECT_EQ(MsgConnGetState(k.conn), kMsgStateHandshake) << c.what;
    }
}

TEST_F(MsgTest, HandshakeCallbackRefusingFailsTheReceive) {
    KeyedConn k;
    HandshakeLog log;
    log.result = 0;
    k.Open(kProto, &OnHandshake, &log, false);
    std::string rec = k.server.KeyRecord();
    EXPECT_EQ(MsgConnReceive(k.conn, rec.data(), static_cast<uint32_t>(rec.size()), &log), 0);
    EXPECT_EQ(log.statuses, std::vector<uint32_t>{0});
}

TEST_F(MsgTest, InvalidServerBlobLeavesAZeroKey) {
    // Without a usable blob the record carries no value and the key is 20 zero bytes, so a
    // type-1 record whose body is the traffic key itself keys the connection.
    std::string written;
    struct W {
        static void Fn(void* u, const void* b, uint32_t n) { static_cast<std::string*>(u)->append(static_cast<const char*>(b), n); }
    };
    // The 10 bytes passed as the server blob are not a usable one. Creation still succeeds and
    // writes a record of just the two header bytes, 00 02.
    MsgConn* c = MsgConnCreateWithWriter(nullptr, &W::Fn, &written, kProto, nullptr, 10, "0123456789", 0, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Hex(written), "00 02");
    uint8_t traffic[20];
    for (int i = 0; i < 20; ++i) traffic[i] = static_cast<uint8_t>(i * 7 + 1);
    std::string rec = Bytes({1, 22}) + std::string(reinterpret_cast<char*>(traffic), 20);
    ASSERT_EQ(MsgConnReceive(c, rec.data(), 22, nullptr), 1);
    // The client enciphers with MsgCipher keyed by the traffic key.
    written.clear();
    const uint32_t code = 9;
    MsgConnSend(c, 4, &code);
    MsgConnFlush(c);
    MsgCipher check;
    MsgCipherInit(&check, 20, traffic);
    std::string plain = written;
    // Applying a fresh cipher with the same key a second time restores the plain bytes, so one
    // function serves both directions.
    MsgCipherApply(&check, plain.data(), plain.data(), static_cast<uint32_t>(plain.size()));
    EXPECT_EQ(Hex(plain), "09 80");
    MsgConnDestroy(c, false, 0);
}

TEST_F(MsgTest, NoChannelGivesNoConnection) {
    EXPECT_EQ(MsgConnCreate(nullptr, 77, nullptr, 0, nullptr, 0, nullptr), nullptr);
}

TEST_F(MsgTest, ConnectionsHoldTheirChannelPastUnregistering) {
    const uint32_t f[] = {9};
    const MsgInDef in{f, 1, &Capture};
    MsgChannelRegister(43, 0, nullptr, 0, &in, 1);
    KeyedConn k;
    k.Open(43);
    // One reference belongs to the registration and one to the open connection.
    EXPECT_EQ(MsgChannelRefCount(43, 0), 2u);
    MsgChannelUnregister(43, 0);
    EXPECT_EQ(MsgChannelRefCount(43, 0), 0u); // unlinked, alive through the connection
    EXPECT_EQ(k.Feed(Bytes({9, 0})), 1);
    EXPECT_EQ(SeenList().size(), 1u);
}

// ---- Send buffer and flush queue ----------------------------------------------------------

namespace {

// Milliseconds, shared by the tests that drive the clock and not reset between them, so a test
// should work with differences or set its own start.
uint32_t s_clock = 100000;
uint32_t DrivenClock() { return s_clock; }

// Puts the normal clock back even when an ASSERT leaves the test early. Declare it before the
// connection, so that it is destroyed last and the connection closes under the driven clock.
struct DrivenClockScope {
    DrivenClockScope() { MsgSetClock(&DrivenClock); }
    ~DrivenClockScope() { MsgSetClock(nullptr); }
};

} // namespace

TEST_F(MsgTest, AFullBufferFlushesAtOnce) {
    static const uint32_t big[] = {30, MsgBytes(500)};
    static const MsgOutDef row{big, 2};
    static bool registered = false;
    // This channel is never unregistered, and registering a code twice asserts, so the flag keeps
    // a repeated run of the test within one process working.
    if (!registered) MsgChannelRegister(44, 0, &row, 1, nullptr, 0), registered = true;
    KeyedConn k;
    k.Open(44);
    std::string rec(504, 'z');
    uint32_t code = 30;
    std::memcpy(&rec[0], &code, 4);
    // Two messages of 502 bytes fill 1004; the third (to 1506) crosses the 1460-byte
    // segment: the buffer goes out when exactly full, the rest stays.
    for (int i = 0; i < 3; ++i) MsgConnSend(k.conn, 504, rec.data());
    EXPECT_EQ(k.writes, std::vector<uint32_t>{1460});
    EXPECT_EQ(MsgConnPendingBytes(k.conn), 1506u - 1460u);
    MsgConnFlush(k.conn);
    std::string plain = k.TakeSent();
    ASSERT_EQ(plain.size(), 1506u);
    // Offset 1004 is the start of the third message: code 30 with the top bit, then its filler.
    // The message is split over two writes and its bytes must still join up.
    EXPECT_EQ(Hex(plain.substr(1004, 4)), "1E 80 7A 7A");
}

TEST_F(MsgTest, ExactFitFlushesOnceAndALargeMessageFlushesAsItFills) {
    static const uint32_t m502[] = {32, MsgBytes(500)};
    static const uint32_t m456[] = {34, MsgBytes(454)};
    static const uint32_t group[] = {33, MsgRepeat(4), MsgBytes(500)};
    static const MsgOutDef rows[] = {{m502, 2}, {m456, 2}, {group, 3}};
    static bool registered = false;
    if (!registered) MsgChannelRegister(45, 0, rows, 3, nullptr, 0), registered = true;
    // Builds a record of filler with the code in front. For the group message the repeat count
    // goes into the second word; without a repeat that word stays filler, as it is part of the
    // byte field.
    auto record = [](uint32_t code, uint32_t size, uint32_t repeat = 0) {
        std::string r(size, 'q');
        std::memcpy(&r[0], &code, 4);
        if (repeat) std::memcpy(&r[4], &repeat, 4);
        return r;
    };
    KeyedConn k;
    k.Open(45);
    const std::string a = record(32, 504), f = record(34, 458), g = record(33, 8 + 2000, 4);
    // 502 + 502 + 456 bytes fill the segment exactly: it goes out once, nothing is left.
    MsgConnSend(k.conn, 504, a.data());
    MsgConnSend(k.conn, 504, a.data());
    MsgConnSend(k.conn, 458, f.data());
    EXPECT_EQ(k.writes, (std::vector<uint32_t>{1460}));
    EXPECT_EQ(MsgConnPendingBytes(k.conn), 0u);
    // A message of 2 + 1 + 2000 bytes flushes once as it fills the buffer; 543 bytes stay.
    MsgConnSend(k.conn, static_cast<uint32_t>(g.size()), g.data());
    EXPECT_EQ(k.writes, (std::vector<uint32_t>{1460, 1460}));
    // 2003 bytes go into an empty buffer: 1460 leave as soon as it is full and 2003 - 1460 = 543
    // wait for the next flush.
    EXPECT_EQ(MsgConnPendingBytes(k.conn), 543u);
    MsgConnFlush(k.conn);
    const std::string plain = k.TakeSent();
    ASSERT_EQ(plain.size(), 1460u + 2003u);
    EXPECT_EQ(Hex(plain.substr(1460, 3)), "21 80 04");
}

TEST_F(MsgTest, FlushQueueHonoursTheSendLimit) {
    DrivenClockScope clock;
    KeyedConn k;
    k.Open(kProto);
    MsgFlushQueue* q = MsgFlushQueueCreate(0);
    EXPECT_TRUE(std::isinf(MsgFlushQueueSecondsUntilDue(q)));
    MsgConnSetFlushQueue(k.conn, q);
    // At most 12 flushes within 3000 ms. The loop makes them 100 ms apart, so each is due at once
    // and all 12 still lie in the window when the 13th message comes.
    MsgConnSetSendLimit(k.conn, 3000, 12);
    const uint32_t code = 9;
    for (int i = 0; i < 12; ++i) {
        MsgConnSend(k.conn, 4, &code);
        EXPECT_LE(MsgFlushQueueSecondsUntilDue(q), 0.0f);
        MsgFlushQueueRun(q);
        s_clock += 100;
    }
    EXPECT_EQ(k.writes.size(), 12u);
    // The 13th within 3000 ms waits in the queue.
    MsgConnSend(k.conn, 4, &code);
    MsgFlushQueueRun(q);
    EXPECT_EQ(k.writes.size(), 12u);
    EXPECT_FALSE(std::isinf(MsgFlushQueueSecondsUntilDue(q)));
    // The clock stands 1200 ms after the first flush. Adding 3000 - 1200 + 1 puts it 3001 ms
    // after, just past the window, which leaves 11 flushes counted and room for one more.
    s_clock += 3000 - 12 * 100 + 1; // the first flush leaves the window
    MsgFlushQueueRun(q);
    EXPECT_EQ(k.writes.size(), 13u);
    EXPECT_TRUE(std::isinf(MsgFlushQueueSecondsUntilDue(q)));
    // Destroying a connection with bytes still buffered drops them and leaves the queue.
    MsgConnSend(k.conn, 4, &code);
    // The connection has to go before the queue: closing takes it out of the queue, and the
    // infinite wait afterwards shows that no entry is left behind.
    k.Close();
    EXPECT_TRUE(std::isinf(MsgFlushQueueSecondsUntilDue(q)));
    MsgFlushQueueDestroy(q);
}

TEST_F(MsgTest, TrafficRateOverTheLastBuckets) {
    DrivenClockScope clock;
    // A multiple of 512, so each step of the loop lands exactly on the start of a new 512 ms
    // bucket.
    s_clock = 0x200000;
    EXPECT_EQ(MsgPerfGetRate(kMsgPerfSent), MsgPerfGetRate(kMsgPerfSent)); // stable read
    for (int i = 0; i < 8; ++i) {
        MsgPerfAdd(kMsgPerfSent, 1000);
        s_clock += 512;
    }
    // 8 buckets of 1000 bytes: the oldest slot within 4096 ms is 7 buckets back.
    s_clock -= 512;
    const uint32_t rate = MsgPerfGetRate(kMsgPerfSent);
    // 7000 bytes over 7 * 512 = 3584 ms make about 1953 bytes per second; the tolerance of 2
    // covers integer rounding.
    EXPECT_NEAR(static_cast<double>(rate), 7000.0 * 1000 / (7 * 512), 2.0);
}

TEST_F(MsgTest, ConnectionTableLivesInPropertySlot9) {
    MsgPropRegister();
    PropContext* ctx = PropContextCreate(0);
    PropContext* old = PropGetCurrent();
    // PropGet reads from the current context, so the new one has to be current before the table is
    // fetched.
    PropSetCurrent(ctx);
    auto* table = static_cast<Array<MsgConn*>*>(PropGet(PropSlotMsgConn));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Step(), 64u);
    KeyedConn k;
    k.Open(kProto);
    // Fills index 0, so the connection lands at index 1, the number given to MsgConnDestroy below.
    // Destroying must clear that entry and not leave a dangling pointer in the table.
    table->Add(nullptr);
    table->Add(k.conn);
    MsgConnDestroy(k.conn, false, 1);
    // The connection is already destroyed; without this the helper would still hold the old
    // pointer when it closes.
    k.conn = nullptr;
    EXPECT_EQ((*table)[1], nullptr);
    // The old context comes back before ctx is destroyed, so the current context never points at a
    // dead object.
    PropSetCurrent(old);
    PropContextDestroy(ctx);
}

TEST_F(MsgTest, RandomBytesNeverBreakTheConnectionObject) {
    // Garbage before and after keying: every receive either takes the bytes or fails the
    // connection; nothing asserts or overruns, and a failed connection stays failed.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 300; ++round) {
        std::string junk(next() % 64 + 1, '\0');
        for (char& ch : junk) ch = static_cast<char>(next() >> 24);
        // Keep most rounds on valid codes so that the field decoders see garbage too.
        if (round % 3) {
            // Codes 20 to 24 are all registered, with 24 refused by its handler. The second byte
            // is the high half of the code and must be 0 for the code to be known.
            junk[0] = static_cast<char>(20 + next() % 5);
            if (junk.size() > 1) junk[1] = 0;
        }
        KeyedConn k;
        // Every fourth round stays unkeyed, so its junk meets the handshake parser instead of the
        // field decoders.
        k.Open(kProto, nullptr, nullptr, round % 4 != 0);
        const int r = MsgConnGetState(k.conn) == kMsgStateKeyed
                          ? k.Feed(junk)
                          : MsgConnReceive(k.conn, junk.data(), static_cast<uint32_t>(junk.size()), nullptr);
        if (r == 0) {
            // These two bytes are not enciphered, which does not matter: a failed connection must
            // return 0 whatever it is given.
            EXPECT_EQ(MsgConnReceive(k.conn, "\x09\x00", 2, nullptr), 0);
        }
    }
}

TEST_F(MsgTest, MutatedStreamsUnpackAlikeWholeOrInPiecesAndNeverBreakTheirLimits) {
    // Valid messages of every incoming format, mutated. Every receive takes the bytes or fails
    // the connection for good; the same bytes give the same records and the same end whether
    // they arrive whole or cut at random places; every record handed on keeps its limits.
    const std::string sample = Bytes({20, 0}) + kWire10Body +
                               Bytes({21, 0, 0x07, 0x02, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x04, 0x03, 0x14,
                                      0x13, 0x12, 0x11, 21, 0, 0x09, 0x00, 22, 0, 3, 0, 'a', 0, 'b', 0, 'c', 0,
                                      23, 0, 4, 0, 1, 2, 3, 4, 9, 0, 22, 0, 0, 0});
    struct Run {
        // Starts at 1 so that a mutation that leaves an empty stream, for which the piecewise loop
        // never runs, counts as accepted.
        int result = 1;
        std::vector<Seen> seen;
    };
    HvFuzz fuzz(0x4D5347);
    for (uint32_t i = 0; i < HvFuzz::Iterations(400); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        std::vector<uint8_t> plainBytes = fuzz.Mutate(std::vector<uint8_t>(sample.begin(), sample.end()));
        const std::string plain(plainBytes.begin(), plainBytes.end());
        Run whole, pieces;
        {
            // The list is shared by all handlers, so it is emptied before each of the two runs;
            // otherwise the piecewise result would include the records of the whole one.
            SeenList().clear();
            KeyedConn k;
            k.Open(kProto);
            whole.result = k.Feed(plain);
            whole.seen = SeenList();
        }
        {
            SeenList().clear();
            KeyedConn k;
            k.Open(kProto);
            const std::string wire = k.server.Encipher(plain);
            size_t at = 0;
            // Goes on after a failure instead of stopping, to prove that later pieces are refused
            // as well.
            while (at < wire.size()) {
                const size_t n = std::min<size_t>(wire.size() - at, 1 + fuzz.Below(24));
                const int r = MsgConnReceive(k.conn, wire.data() + at, static_cast<uint32_t>(n), nullptr);
                ASSERT_TRUE(r == 0 || r == 1);
                if (pieces.result == 0) {
                    ASSERT_EQ(r, 0) << "a failed connection stays failed";
                }
                pieces.result = r;
                at += n;
            }
            pieces.seen = SeenList();
        }
        ASSERT_EQ(whole.result, pieces.result);
        ASSERT_EQ(whole.seen.size(), pieces.seen.size());
        for (size_t m = 0; m < whole.seen.size(); ++m) {
            ASSERT_EQ(Hex(whole.seen[m].record), Hex(pieces.seen[m].record)) << "message " << m;
            const std::string& rec = whole.seen[m].record;
            auto u32 = [&](size_t at) {
                uint32_t v;
                std::memcpy(&v, rec.data() + at, 4);
                return v;
            };
            // Copies the text out before searching, since the text of code 20 lies at the odd
            // offset 19 and cannot be read in place as char16_t.
            auto terminated = [&](size_t at, size_t units) {
                std::u16string text(units, u'x');
                std::memcpy(text.data(), rec.data() + at, 2 * units);
                return text.find(u'\0') != std::u16string::npos;
            };
            switch (whole.seen[m].code) {
            case 20: // u8 and u16 zero-filled, the text terminated, the count within 4
                EXPECT_LE(u32(8), 0xFFu);
                EXPECT_LE(u32(12), 0xFFFFu);
                EXPECT_TRUE(terminated(19, 8));
                EXPECT_LE(u32(35), 4u);
                break;
            case 21: EXPECT_LE(u32(8), 3u); break;
            case 22: EXPECT_TRUE(terminated(4, 4)); break;
            case 23: EXPECT_LE(u32(4), 4u); break;
            default: break;
            }
        }
    }
}

namespace {
// A recorded run's draws: a keyed generator over its run secret, started afresh per run.
CptKeyedGen s_runDraws;
int RunDraw(void* out, uint32_t length) {
    CptKeyedGenBytes(&s_runDraws, out, length);
    return 1;
}
} // namespace

// Under one run secret, a connection and its replay agree the same key: the client's value
// and the traffic both match. Outside a recording two connections differ.
TEST_F(MsgTest, ConnectionsUnderOneRunSecretAgreeTheSameKey) {
    const uint8_t secret[32] = {7, 7, 7};
    std::string openings[2], traffic[2];
    CptSetDrawProc(&RunDraw);
    for (int run = 0; run < 2; ++run) {
        // Starting the generator again from the same secret makes both runs draw the same bytes in
        // the same order. An extra or missing draw in one run would shift the rest and change the
        // key.
        CptKeyedGenInit(&s_runDraws, secret);
        KeyedConn k;
        k.Open(kProto);
        openings[run] = k.opening;
        const uint32_t rec = 9;
        MsgConnSend(k.conn, 4, &rec);
        MsgConnFlush(k.conn);
        // Takes the enciphered bytes as written, not the deciphered ones from TakeSent: equal
        // plain text would prove nothing about the key.
        traffic[run] = k.written;
    }
    // Normal drawing must be back before the live connections below, which are expected to differ,
    // and before other tests run.
    CptSetDrawProc(nullptr);
    EXPECT_EQ(openings[0], openings[1]);
    EXPECT_EQ(traffic[0], traffic[1]);

    std::string live[2];
    for (int run = 0; run < 2; ++run) {
        KeyedConn k;
        k.Open(kProto);
        live[run] = k.opening;
    }
    EXPECT_NE(live[0], live[1]);
    EXPECT_NE(live[0], openings[0]);
}

} // namespace net_msg_test

#undef ROW
#undef IN_ROW
