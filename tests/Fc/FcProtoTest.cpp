// The file-server wire format: the client's packets pinned byte for byte, the server packets'
// kinds and minimum sizes, and the receiver's framing (sequences, sizes, split packets and
// the assembly of packets over 1460 bytes).
#include "Net/Fc/FcLocal.h"
#include "Net/Fc/FcProto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace fc_fc_proto_test {

namespace {

// Two upper-case digits per byte without separators, in memory order, so little-endian fields read
// reversed in the expected strings.
std::string Hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// Builds the four-byte header of sequence, kind and little-endian size, then the body. The size
// counts the header too: a body of "abcd" gives 8, stored as 08 00.
std::string Packet(uint8_t seq, uint8_t kind, const std::string& body) {
    const uint32_t size = uint32_t(body.size()) + 4;
    std::string p;
    p.push_back(char(seq));
    p.push_back(char(kind));
    p.push_back(char(size & 0xFF));
    p.push_back(char(size >> 8));
    return p + body;
}

std::string Words(std::initializer_list<uint32_t> words) {
    std::string s;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k) s.push_back(char((w >> (8 * k)) & 0xFF));
    return s;
}

// Copies each packet before answering, so a refused packet is still found in the list and the
// tests can tell how far the receiver got.
struct Sink : IFcPacketSink {
    std::vector<std::string> packets;
    uint32_t cycles = 0;
    bool refuse = false;
    void OnCycle() override { ++cycles; }
    bool OnPacket(const uint8_t* p, uint32_t size) override {
        packets.emplace_back(reinterpret_cast<const char*>(p), size);
        return !refuse;
    }
};

// Feeds the stream in chunks of at most `chunk` bytes, presenting unused bytes again as a
// socket would; false when the receiver failed.
bool FeedAll(CFcReceiver& r, const std::string& stream, size_t chunk, Sink& sink, size_t* left = nullptr) {
    std::string held;
    size_t at = 0;
    while (at < stream.size()) {
        const size_t n = std::min(chunk, stream.size() - at);
        held.append(stream, at, n);
        at += n;
        // Set anew for each call, because the receiver reports what it consumed of this buffer
        // alone. Whatever it leaves stays at the front of held and is presented again with the
        // next chunk.
        uint32_t used = 0;
        if (!r.Feed(reinterpret_cast<const uint8_t*>(held.data()), uint32_t(held.size()), &used, sink)) return false;
        held.erase(0, used);
    }
    // Counts only bytes the receiver did not take. Those it holds in its assembly buffer are not
    // included, and after a failure left is not written.
    if (left) *left = held.size();
    return true;
}

TEST(FcProto, ClientPacketsAreTheGoldenBytes) {
    uint8_t connect[kFcConnectSize];
    FcProtoConnectBytes(connect);
    // Five bytes precede an ordinary header: sequence F1, kind 0 and size 0x0010. That size covers
    // the header and the three words after it, 4 + 12 = 16, but not the five leading bytes.
    EXPECT_EQ(Hex(connect, sizeof connect), "01" "00000000" "F1" "00" "1000" "01000000" "00000000" "00000000");

    const FcPair pairs[2] = {{0x12345678, 0}, {0x00010002, 0x00010001}};
    uint8_t request[kFcRequestMax];
    // Two pairs of two words each after the header: 4 + 2 * 8 = 20, which is 0x14 in the size
    // field.
    ASSERT_EQ(FcProtoRequest(0xF2, pairs, 2, request), 20u);
    EXPECT_EQ(Hex(request, 20), "F2031400" "78563412" "00000000" "02000100" "01000100");

    // One buffer serves all the short packets, so only the number of bytes returned by each call
    // is compared. The window packet, at 12 bytes, fills it.
    uint8_t p[12];
    ASSERT_EQ(FcProtoAck(0xF1, 16384, p), 8u);
    EXPECT_EQ(Hex(p, 8), "F1070800" "00400000");
    ASSERT_EQ(FcProtoKeepAlive(0x00, p), 4u);
    EXPECT_EQ(Hex(p, 4), "00080400");
    ASSERT_EQ(FcProtoCancel(0xF3, p), 4u);
    EXPECT_EQ(Hex(p, 4), "F30F0400");
    ASSERT_EQ(FcProtoWindow(0xF1, 32768, p), 12u);
    EXPECT_EQ(Hex(p, 12), "F1100C00" "04000000" "00800000");
}

TEST(FcProto, ARequestHoldsAtMostSixteenPairs) {
    std::vector<FcPair> pairs(16);
    for (uint32_t k = 0; k < 16; ++k) pairs[k] = {k + 1, 0};
    uint8_t out[kFcRequestMax];
    EXPECT_EQ(FcProtoRequest(0xF1, pairs.data(), 16, out), 4u + 16 * 8);
    // Puts the little-endian size back together: 4 + 16 * 8 = 132 must match the return value.
    EXPECT_EQ(out[2] | out[3] << 8, 132);
}

// Kinds 1 and 2 are accepted even when current is false, while 5, 6, 9 and 15 need it to be true.
// The smallest sizes accepted are 8, 32, 20, 4, 4 and 8 in that order of kinds. The remaining rows
// show other kinds refused although their size and current flag would do.
TEST(FcProto, ServerKindsAndMinimumSizes) {
    struct Case {
        uint8_t kind;
        uint32_t size;
        bool current;
        bool accepted;
    };
    const Case cases[] = {
        {1, 8, false, true},    {1, 7, true, false},   {2, 32, false, true},  {2, 31, true, false},
        {5, 20, true, true},    {5, 19, true, false},  {5, 20, false, false}, {6, 5, true, true},
        {6, 4, true, true},     {6, 5, false, false},  {9, 4, true, true},    {9, 4, false, false},
        {15, 8, true, true},    {15, 7, true, false},  {15, 8, false, false}, {0, 32, true, false},
        {3, 32, true, false},   {4, 32, true, false},  {7, 32, true, false},  {8, 32, true, false},
        {10, 32, true, false},  {14, 32, true, false}, {16, 32, true, false}, {255, 32, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FcProtoAccept(c.kind, c.size, c.current), c.accepted)
            << "kind " << int(c.kind) << " size " << c.size << " current " << c.current;
}

TEST(FcProto, ServerInfoTakesTheLateProgramIdWhenSet) {
    // Seven words and the header make exactly the 32 bytes that kind 2 needs at least. The first
    // three words become extra, tableFileId and exeFileId; the last one replaces exeFileId when it
    // is not 0.
    std::string info = Packet(0xF1, 2, Words({9, 4097, 0x1111, 0, 0, 0, 0}));
    ASSERT_EQ(info.size(), 32u);
    FcServerInfo i = FcProtoParseInfo(reinterpret_cast<const uint8_t*>(info.data()));
    EXPECT_EQ(i.tableFileId, 4097u);
    EXPECT_EQ(i.exeFileId, 0x1111u);
    EXPECT_EQ(i.extra, 9u);
    info = Packet(0xF1, 2, Words({9, 4097, 0x1111, 0, 0, 0, 0x2222}));
    EXPECT_EQ(FcProtoParseInfo(reinterpret_cast<const uint8_t*>(info.data())).exeFileId, 0x2222u);
}

// The second and third values must each lie between 1 and kFcFileMax, both ends included. A 0 in
// the fourth is accepted.
TEST(FcProto, FileSizesMustLieWithinSixtyThreeMebibytes) {
    EXPECT_TRUE(FcProtoFileSizesValid({1, 1, 1, 0}));
    EXPECT_TRUE(FcProtoFileSizesValid({1, kFcFileMax, kFcFileMax, 0}));
    EXPECT_FALSE(FcProtoFileSizesValid({1, 0, 1, 0}));
    EXPECT_FALSE(FcProtoFileSizesValid({1, 1, 0, 0}));
    EXPECT_FALSE(FcProtoFileSizesValid({1, kFcFileMax + 1, 1, 0}));
    EXPECT_FALSE(FcProtoFileSizesValid({1, 1, kFcFileMax + 1, 0}));
}

TEST(FcReceiver, SequencePlusOneEndsACyclePlusTwoFails) {
    CFcReceiver r;
    Sink sink;
    // The first F1 starts no cycle, the step to F2 counts one and the repeated F2 none, so three
    // packets give one cycle.
    EXPECT_TRUE(FeedAll(r, Packet(0xF1, 1, "abcd") + Packet(0xF2, 1, "efgh") + Packet(0xF2, 1, "ijkl"), 64, sink));
    EXPECT_EQ(sink.cycles, 1u);
    EXPECT_EQ(sink.packets.size(), 3u);
    EXPECT_EQ(r.ServerSequence(), 0xF2);
    // The same receiver goes on from F2, so F4 skips a number. The stream fails before the sink
    // sees the packet, which leaves the count at three.
    EXPECT_FALSE(FeedAll(r, Packet(0xF4, 1, "mnop"), 64, sink));
    EXPECT_EQ(sink.packets.size(), 3u);

    CFcReceiver wrap; // 0xFF + 1 is 0x00
    Sink s2;
    // Sixteen packets from F1 up to 0x100, whose cast gives 0x00. The first one matches the
    // receiver's starting sequence, so fifteen steps remain.
    for (int k = 0xF1; k <= 0x100; ++k) ASSERT_TRUE(FeedAll(wrap, Packet(uint8_t(k), 1, "abcd"), 64, s2)) << k;
    EXPECT_EQ(s2.cycles, 15u);
}

// The limits are the bare header of 4 bytes and a body of 32768 bytes with its header, 32772.
TEST(FcReceiver, SizesOutsideFourTo32772Fail) {
    for (uint32_t size : {0u, 3u, 32773u, 65535u}) {
        CFcReceiver r;
        Sink sink;
        std::string p = {char(0xF1), char(1), char(size & 0xFF), char(size >> 8)};
        // Completes the header and adds a little body. For the large sizes the rest never comes,
        // so the receiver must refuse them by the header alone.
        p.append(8, 'x');
        EXPECT_FALSE(FeedAll(r, p, 64, sink)) << size;
    }
}

TEST(FcReceiver, PacketsSplitAnywhereComeOutWhole) {
    // The bodies are chosen around the limits: 1456 gives a packet of 1460 bytes, the largest
    // handled without assembly, 1457 gives 1461, the smallest that needs it, and 32768 gives the
    // largest size allowed.
    const std::string stream = Packet(0xF1, 1, "1234") + Packet(0xF1, 6, std::string(1000, 'a')) +
                               Packet(0xF1, 6, std::string(1456, 'b')) + Packet(0xF1, 6, std::string(1457, 'c')) +
                               Packet(0xF1, 6, std::string(32768, 'd')) + Packet(0xF1, 1, "5678");
    // Chunks of one and three bytes split even the header; the whole stream at once puts several
    // packets into a single call.
    for (size_t chunk : {size_t(1), size_t(3), size_t(1460), size_t(2920), stream.size()}) {
        CFcReceiver r;
        Sink sink;
        // Starts at a value other than 0 so that the check below proves it was written.
        size_t left = 99;
        ASSERT_TRUE(FeedAll(r, stream, chunk, sink, &left)) << chunk;
        EXPECT_EQ(left, 0u);
        ASSERT_EQ(sink.packets.size(), 6u) << chunk;
        EXPECT_EQ(sink.packets[2].size(), 1460u);
        EXPECT_EQ(sink.packets[3].size(), 1461u);
        EXPECT_EQ(sink.packets[4], Packet(0xF1, 6, std::string(32768, 'd')));
    }
}

TEST(FcReceiver, A1461BytePacketThatArrivesWholeGoesThroughTheAssembly) {
    CFcReceiver r;
    Sink sink;
    const std::string p = Packet(0xF1, 6, std::string(1457, 'x'));
    uint32_t used = 0;
    // Only part of it first: everything is taken into the assembly buffer.
    ASSERT_TRUE(r.Feed(reinterpret_cast<const uint8_t*>(p.data()), 100, &used, sink));
    EXPECT_EQ(used, 100u);
    EXPECT_TRUE(r.Assembling());
    // Passes only the remaining 1361 bytes. The first 100 were reported as used, and presenting
    // them again would put them into the packet twice.
    ASSERT_TRUE(r.Feed(reinterpret_cast<const uint8_t*>(p.data()) + 100, uint32_t(p.size() - 100), &used, sink));
    EXPECT_FALSE(r.Assembling());
    ASSERT_EQ(sink.packets.size(), 1u);
    EXPECT_EQ(sink.packets[0], p);
}

TEST(FcReceiver, AnIncompleteSmallPacketIsLeftForTheNextChunk) {
    CFcReceiver r;
    Sink sink;
    const std::string p = Packet(0xF1, 1, std::string(100, 'x'));
    // Not 0 at the start, so the check shows that Feed itself writes the count.
    uint32_t used = 7;
    ASSERT_TRUE(r.Feed(reinterpret_cast<const uint8_t*>(p.data()), 50, &used, sink));
    EXPECT_EQ(used, 0u);
    // Since nothing was used, the data is presented from its start again. Three bytes do not even
    // hold a header, whereas the 50 before held one but not the whole 104-byte packet.
    ASSERT_TRUE(r.Feed(reinterpret_cast<const uint8_t*>(p.data()), 3, &used, sink));
    EXPECT_EQ(used, 0u);
    EXPECT_TRUE(sink.packets.empty());
}

TEST(FcReceiver, ARefusedPacketFailsTheStream) {
    CFcReceiver r;
    Sink sink;
    sink.refuse = true;
    EXPECT_FALSE(FeedAll(r, Packet(0xF1, 1, "abcd") + Packet(0xF1, 1, "efgh"), 64, sink));
    // The refused packet was recorded before the sink answered; the second one must not be
    // delivered.
    EXPECT_EQ(sink.packets.size(), 1u);
}

TEST(FcReceiver, RandomStreamsNeverReadOutsideWhatTheyWereGiven) {
    // Damaged streams: valid packets with random bytes changed, cut at random places.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const std::string good = Packet(0xF1, 2, std::string(28, 'i')) + Packet(0xF1, 6, std::string(3000, 'd')) +
                             Packet(0xF2, 1, "abcd") + Packet(0xF2, 6, std::string(1400, 'e'));
    for (int round = 0; round < 2000; ++round) {
        std::string s = good;
        const int changes = 1 + int(next() % 6);
        // Changes hit headers and bodies alike, so sequences, kinds and sizes go wrong as well as
        // contents.
        for (int k = 0; k < changes; ++k) s[next() % s.size()] = char(next());
        s.resize(next() % (s.size() + 1));
        CFcReceiver r;
        Sink sink;
        size_t left = 0;
        // A stream may fail or pass, as either can be right for damaged input; only the bytes of a
        // passing one can be accounted for.
        if (FeedAll(r, s, 1 + next() % 3000, sink, &left)) {
            size_t total = left;
            for (const std::string& p : sink.packets) {
                EXPECT_GE(p.size(), 4u);
                EXPECT_LE(p.size(), kFcPacketMax);
                total += p.size();
            }
            // Not an equality: a cut stream can end with bytes still in the assembly buffer, which
            // are neither delivered nor left over.
            EXPECT_LE(total, s.size());
        }
    }
}

// ---- Selection ----------------------------------------------------------------------------------

TEST(FcSelect, ASwitchNeedsFiftyMillisecondsBetter) {
    const uint32_t now = 100000;
    struct Case {
        uint32_t currentLatency;
        uint32_t otherLatency;
        int expect;
    };
    // Exactly 50 ms better is enough: 210 against 160 switches to index 1, while 161 is only 49 ms
    // better and gives -1, which means stay.
    const Case cases[] = {{210, 150, 1}, {210, 170, -1}, {210, 160, 1}, {210, 161, -1}, {100, 100, -1}};
    for (const Case& c : cases) {
        const FcSelectView v[2] = {{0, true, c.currentLatency, now - 5000}, {0, true, c.otherLatency, now - 5000}};
        EXPECT_EQ(FcSelectChoose(v, 2, 0, now), c.expect) << c.currentLatency << " vs " << c.otherLatency;
    }
}

TEST(FcSelect, ASlowServerWaitsUntilEveryClassIsDecided) {
    const uint32_t now = 100000;
    // Class 0: one node with info at 250 ms; class 1: a node tried 100 ms ago without info.
    FcSelectView v[2] = {{0, true, 250, now - 300}, {1, false, 0, now - 100}};
    EXPECT_EQ(FcSelectChoose(v, 2, -1, now), -1);
    // The class-1 node's attempt is now 3000 ms old: the class is decided.
    v[1].lastAttempt = now - 3000;
    EXPECT_EQ(FcSelectChoose(v, 2, -1, now), 0);
    // A fast server is taken at once.
    v[0].latency = 199;
    // Makes class 1 undecided again, so that the low latency alone accounts for the choice.
    v[1].lastAttempt = now - 100;
    EXPECT_EQ(FcSelectChoose(v, 2, -1, now), 0);
}

TEST(FcSelect, TheFastestAcrossClassesWinsAndTiesGoToTheEarlierClass) {
    const uint32_t now = 100000;
    const FcSelectView v[4] = {
        {2, true, 40, now}, {1, true, 30, now}, {0, true, 30, now}, {0, false, 0, now}};
    // Indices 1 and 2 tie at 30 ms. Index 2 wins because its class is 0, although it comes later
    // in the array.
    EXPECT_EQ(FcSelectChoose(v, 4, -1, now), 2);
    // The best node is already the current one, so there is nothing to switch to.
    EXPECT_EQ(FcSelectChoose(v, 4, 2, now), -1);
    EXPECT_EQ(FcSelectChoose(v, 0, -1, now), -1);
}

} // namespace

} // namespace fc_fc_proto_test
