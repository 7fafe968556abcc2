// The file client against loopback file servers (tests/peers/FilePeer) with a driven clock
// and timers run by hand: the opening, server choice, requests with their dependencies,
// completion signals, deltas against the shadow copy, damaged files asked again, servers
// dropped for bad packets, stalls and damage, the keep-alive, the other port after a failed
// connect, cancelling, spooled files stored after a restart, and damaged packet streams,
// compressed files and deltas.
#include "tests/Fc/FcTestUtil.h"
#include "tests/support/HvFuzz.h"
#include "Net/Fc/FcTest.h"

#include <chrono>
#include <thread>

using namespace fctest;

namespace {

class FcClientTest : public FcFixture {
protected:
    // The node's port at its next attempts, each after a failed connect and the node's rest.
    std::vector<uint16_t> PortsTried(uint32_t attempts) {
        std::vector<uint16_t> ports;
        for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
            std::vector<FcSrvNodeView> nodes;
            const bool failed = Until([&] {
                nodes.clear();
                FcSrvTestNodes(nodes);
                return nodes.size() == 1 && (nodes[0].flags & 4);
            });
            if (!failed) break;
            ports.push_back(ExeAddrGetPort(&nodes[0].address));
            s_now += 10000;
            Until([&] {
                std::vector<FcSrvNodeView> n;
                FcSrvTestNodes(n);
                return n.size() == 1 && !(n[0].flags & 4);
            }, 2000);
        }
        return ports;
    }
};

TEST_F(FcClientTest, FetchesARequestWithWhatItDependsOnAndSignalsOnce) {
    FilePeer peer(2);
    Fill(peer);
    Serve(peer);
    Start();
    const uint32_t id = FcRequestFiles(&kA, 1, kFcRequestPostEvent);
    EXPECT_EQ(id, 1u);
    ASSERT_TRUE(Done(id));
    EXPECT_EQ(Hex(peer.Opening()), "0100000000" "F1" "00" "1000" "01000000" "00000000" "00000000");
    // The table first, then every file after what it depends on.
    const std::vector<uint32_t> asked = peer.Requested();
    EXPECT_EQ(asked, (std::vector<uint32_t>{kTableId, kVC, kVB, kVA}));
    for (uint32_t v : {kVA, kVB, kVC}) {
        const uint32_t family = v == kVA ? kA : v == kVB ? kB : kC;
        EXPECT_EQ(Stored(family), Content(v, 3000 + v % 7 * 1000)) << std::hex << family;
        FileId lo = 0, hi = 0;
        ASSERT_TRUE(ExeArchiveGetLinkedIds(m_archive, family, &lo, &hi));
        EXPECT_EQ(lo, family);
        EXPECT_EQ(hi, v);
    }
    EXPECT_TRUE(Stored(kD).empty());
    // Every byte received is acknowledged once nothing is outstanding.
    uint64_t sent = TableBytes().size();
    for (uint32_t v : {kVA, kVB, kVC}) sent += FileOf(v).size();
    auto acked = [&] {
        uint64_t n = 0;
        for (const FilePeer::Packet& p : peer.Received())
            if (p.kind == 7) n += Read32(p.body, 0);
        return n;
    };
    EXPECT_TRUE(peer.WaitFor([&] { return acked() == sent; })) << acked() << " of " << sent;
    TakeEvents();
    EXPECT_EQ(m_signals[id], 1u);
    EXPECT_EQ(m_posted[id], 1u);
    FcProgress pr{};
    EXPECT_EQ(FcGetProgress(&pr), kFcStateDone);
    EXPECT_EQ(pr.filesCreated, pr.filesRetired);
    EXPECT_EQ(pr.filesDone, pr.filesCreated);
    uint32_t exe = 0;
    EXPECT_EQ(FcGetExeFileId(&exe), kFcStateDone);
    EXPECT_EQ(exe, kExeId);
    EXPECT_EQ(FcGetServerPort(), peer.Port()) << "the port of the chosen server is kept";

    // Asked again: everything is current, nothing goes to the server, the next id is 2.
    const size_t before = peer.Requested().size();
    const uint32_t again = FcRequestFiles(&kA, 1, 0);
    EXPECT_EQ(again, 2u);
    ASSERT_TRUE(Done(again));
    EXPECT_EQ(peer.Requested().size(), before);
    TakeEvents();
    EXPECT_EQ(m_signals[again], 1u);
    EXPECT_EQ(m_posted[again], 0u);
    EXPECT_EQ(m_signals[id], 1u);
}

// A recorded (or replayed) run sees a request it made after its first frame end when its context
// dispatches the completion marker, not when the transfer ends: the frame it sees it in is then the
// recording's, however fast this run's transfer was. Until then the request answers as running,
// and so does "any". A request made before the first frame (the start-up update waits for its
// requests inside the start handler, where no marker can be dispatched) is seen as it ends.
TEST_F(FcClientTest, ARecordedRunSeesItsRequestEndAtItsMarker) {
    FilePeer peer(2);
    Fill(peer);
    Serve(peer);
    Start();
    m_ctx->recordFile[0] = L'r'; // a recorded context (cleared before the tear-down ends it)
    for (const uint32_t frames : {1u, 0u}) {
        m_ctx->frameCount = frames;
        EXPECT_EQ(FcLockStepBusy(), 0);
        const uint32_t id = FcRequestFiles(&kA, 1, kFcRequestNoDeps);
        EXPECT_EQ(FcLockStepBusy(), frames != 0 ? 1 : 0) << frames;
        FcProgress progress{};
        ASSERT_TRUE(Until([&] { return FcGetProgress(&progress) == kFcStateDone; })) << frames;
        const uint32_t heldState = frames != 0 ? FcGetConnState() : uint32_t(kFcStateDone);
        EXPECT_EQ(FcGetRequestStatus(id), heldState) << frames;
        EXPECT_EQ(FcGetRequestStatus(0), heldState) << frames;
        EXPECT_EQ(FcLockStepBusy(), frames != 0 ? 1 : 0) << frames;
        EvtDrainQueue(m_ctx, 0);
        EXPECT_EQ(FcGetRequestStatus(id), kFcStateDone) << frames;
        EXPECT_EQ(FcGetRequestStatus(0), kFcStateDone) << frames;
        EXPECT_EQ(FcLockStepBusy(), 0) << frames;
    }
    m_ctx->recordFile[0] = 0;
}

// What such a request fetched stays out of its run's sight until its marker is dispatched, even
// once stored: a loader that retries a missing file then opens it in the frame the recording
// did. Hidden only from the recorded context that asked after its first frame; a file already
// stored before the request is never hidden; the file layer asks while the client runs.
TEST_F(FcClientTest, ARecordedRunSeesTheFilesItFetchedFromTheMarkerOn) {
    FilePeer peer(2);
    Fill(peer);
    Serve(peer);
    Start();
    struct Case {
        bool recorded;
        uint32_t frames;
        bool hidden; // until the marker
    } cases[] = {{true, 1, true}, {true, 0, false}, {false, 1, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "recorded " << k.recorded << ", frames " << k.frames);
        FreshArchive();
        Start();
        m_ctx->recordFile[0] = k.recorded ? L'r' : 0;
        m_ctx->frameCount = k.frames;
        EXPECT_EQ(FcLockStepHides(kA), 0) << "nothing is fetched yet";
        const uint32_t id = FcRequestFiles(&kA, 1, kFcRequestNoDeps);
        FcProgress progress{};
        ASSERT_TRUE(Until([&] { return FcGetProgress(&progress) == kFcStateDone; }));
        ASSERT_FALSE(Stored(kA).empty()) << "the transfer stored the file";
        EXPECT_EQ(FcLockStepHides(kA), k.hidden ? 1 : 0);
        EXPECT_EQ(FcLockStepHides(kVA), k.hidden ? 1 : 0) << "its version id too";
        EXPECT_EQ(FcLockStepHides(kD), 0) << "a file of no request";
        // Another thread's reads (a worker's) are never hidden.
        int other = -1;
        std::thread([&] { other = FcLockStepHides(kA); }).join();
        EXPECT_EQ(other, 0);
        EvtDrainQueue(m_ctx, 0);
        EXPECT_EQ(FcGetRequestStatus(id), kFcStateDone);
        EXPECT_EQ(FcLockStepHides(kA), 0) << "seen from the marker on";
        // Asked again once stored: nothing to fetch, nothing hidden.
        FcRequestFiles(&kA, 1, kFcRequestNoDeps);
        EXPECT_EQ(FcLockStepHides(kA), 0);
        EvtDrainQueue(m_ctx, 0);
        m_ctx->recordFile[0] = 0;
    }
}

// A family the archive holds in an older version: the run that asks for the newer one does not
// read the older one from the request on, nor the newer one before the marker, whether the
// request is expanded later (the table is still to come, and until it is the family reads as the
// older version: the moment of the expansion is the transfer's), at once (the table is here; it
// has moved the older version aside), or finds the newer version's data already spooled (the
// writer makes it current when its timer comes, not at a frame).
TEST_F(FcClientTest, ARecordedRunSeesNeitherVersionOfAFileHeldInAnOlderOneUntilTheMarker) {
    const uint32_t kOld = 0x10090;
    const std::string oldContent = Content(kOld, 5000);
    FilePeer peer(2);
    Fill(peer);
    Serve(peer);
    struct Case {
        const char* name;
        bool tableFirst;
        bool spooled;
    } cases[] = {{"the table here", true, false}, {"the table still to come", false, false},
                 {"the newer version spooled", true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FreshArchive();
        {
            int held = 0;
            ASSERT_EQ(ExeArchiveStreamWrite(m_archive, kOld, 0, oldContent.data(), uint32_t(oldContent.size()), 0, &held), 1);
            ExeArchiveStreamRelease(m_archive, kOld, 0, &held);
            ASSERT_EQ(ExeArchiveLink(m_archive, kD, kOld), 1);
        }
        Start();
        if (k.spooled) {
            FcSetMode(2); // queue 0 is below the level: the newer version is spooled
            FcRequestFiles(&kD, 1, kFcRequestNoDeps);
            ASSERT_TRUE(Until([&] { return !Stored(kVD, 255).empty(); }));
            Stop();
            Start();
        }
        if (k.tableFirst) {
            ASSERT_TRUE(Done(FcRequestFiles(&kB, 1, kFcRequestNoDeps)));
        }
        if (!k.tableFirst) {
            ASSERT_TRUE(Stored(kD) == oldContent) << "the family reads as the older version";
        }
        m_ctx->recordFile[0] = L'r';
        m_ctx->frameCount = 1;
        const uint32_t id = FcRequestFiles(&kD, 1, kFcRequestNoDeps);
        EXPECT_EQ(FcLockStepHides(kD), 1) << "hidden from the request on";
        FcProgress progress{};
        ASSERT_TRUE(Until([&] { return FcGetProgress(&progress) == kFcStateDone && Stored(kD) == FileOf(kVD); }))
            << "the newer version was not stored";
        EXPECT_EQ(FcLockStepHides(kD), 1) << "the newer version stored, the marker not dispatched";
        EvtDrainQueue(m_ctx, 0);
        EXPECT_EQ(FcGetRequestStatus(id), kFcStateDone);
        EXPECT_EQ(FcLockStepHides(kD), 0) << "seen from the marker on";
        m_ctx->recordFile[0] = 0;
        m_ctx->frameCount = 0;
    }
}

// The peer's pacing (the local world's knob that makes an update last long enough to be seen):
// a pause between data packets, the files arriving whole all the same.
TEST_F(FcClientTest, APacedServerPausesBetweenDataPacketsAndTheFilesArriveWhole) {
    FilePeer peer(2);
    Fill(peer);
    peer.SetDataChunk(1000);
    peer.SetPace(20);
    Serve(peer);
    Start();
    const auto start = std::chrono::steady_clock::now();
    const uint32_t id = FcRequestFiles(&kA, 1, 0);
    ASSERT_TRUE(Done(id));
    const auto took = std::chrono::steady_clock::now() - start;
    // Each file of n packets has n - 1 pauses.
    uint32_t pauses = uint32_t(TableBytes().size() + 999) / 1000 - 1;
    for (uint32_t v : {kVA, kVB, kVC}) pauses += uint32_t(FileOf(v).size() + 999) / 1000 - 1;
    EXPECT_GE(took, std::chrono::milliseconds(20 * pauses));
    EXPECT_EQ(Stored(kA), FileOf(kVA));
    EXPECT_EQ(Stored(kC), FileOf(kVC));
}

TEST_F(FcClientTest, BatchesHoldAtMostSixteenAndAtMostThirtyTwoAreOutstanding) {
    FilePeer peer(2);
    peer.SetInfo(kTableId, kExeId);
    std::string table = Words({0});
    std::vector<uint32_t> families;
    for (uint32_t k = 0; k < 40; ++k) {
        table += Words({0x20000 + k, 0x4000 + k, 0});
        families.push_back(0x4000 + k);
    }
    peer.AddStored(kTableId, table);
    Serve(peer);
    Start();
    // Nothing of the files is held: 32 go out, and no more while none arrives.
    const uint32_t id = FcRequestFiles(families.data(), uint32_t(families.size()), 0);
    ASSERT_TRUE(Until([&] { return peer.Requested().size() >= 33; }));
    for (int k = 0; k < 50; ++k) Until([] { return true; });
    EXPECT_EQ(peer.Requested().size(), 33u);
    std::vector<size_t> batches;
    for (const FilePeer::Packet& p : peer.Received())
        if (p.kind == 3) batches.push_back(p.body.size() / 8);
    EXPECT_EQ(batches, (std::vector<size_t>{1, 16, 16}));
    FcCancelRequest(id);
    EXPECT_EQ(FcGetRequestStatus(id), kFcStateDone);
}

TEST_F(FcClientTest, ADeltaUsesTheOldVersionAsBaseAndABadCheckIsAskedAgainWithout) {
    const uint32_t kOld = 0x10090;
    const std::string oldContent = Content(kOld, 5000);
    std::string newContent = oldContent;
    for (size_t i = 100; i < 200; ++i) newContent[i] = char(i);
    {
        int held = 0;
        ASSERT_EQ(ExeArchiveStreamWrite(m_archive, kOld, 0, oldContent.data(), uint32_t(oldContent.size()), 0, &held), 1);
        ExeArchiveStreamRelease(m_archive, kOld, 0, &held);
        ASSERT_EQ(ExeArchiveLink(m_archive, kD, kOld), 1);
    }
    std::string delta(newContent.size(), '\0');
    uint32_t deltaSize = 0;
    CmpCompress(&delta[0], &deltaSize, newContent.data(), uint32_t(newContent.size()), oldContent.data(),
                uint32_t(oldContent.size()), 0);
    delta.resize(deltaSize);
    ASSERT_LT(deltaSize, 1000u);

    FilePeer peer(2);
    Fill(peer);
    peer.AddFile(kVD, kOld, delta, uint32_t(newContent.size()), FilePeer::Check(newContent, kVD));
    peer.AddStored(kVD, newContent);
    peer.SetCorrupt(kVD, 1);
    Serve(peer);
    Start();
    const uint32_t id = FcRequestFiles(&kD, 1, 0);
    ASSERT_TRUE(Done(id));
    const auto pairs = Pairs(peer);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[1], std::make_pair(kVD, kOld)) << "the old version is the base";
    EXPECT_EQ(pairs[2], std::make_pair(kVD, 0u)) << "after a bad check the file is asked without base";
    EXPECT_EQ(Stored(kD), newContent);
    EXPECT_FALSE(ExeArchiveExists(m_archive, kOld | kShadow, 0)) << "the shadow copy goes once the new one is stored";
    EXPECT_FALSE(ExeArchiveExists(m_archive, kVD, 255)) << "no spool is left";
    EXPECT_EQ(Logged("fails its check"), 1u);
}

TEST_F(FcClientTest, DamagedCompressedFilesAreAskedAgainAndNeverStored) {
    // Compressed files and deltas whose bytes or sizes a server damaged: each expands and
    // passes its check or is asked again (a delta without its base), a file damaged twice
    // drops the server, and what the archive holds is only ever the true content.
    const uint32_t kOld = 0x10090;
    const std::string oldContent = Content(kOld, 5000);
    std::string content = oldContent;
    for (size_t i = 100; i < 200; ++i) content[i] = char(i);
    auto pack = [&](const std::string& ref) {
        std::string out(content.size() + 64, '\0');
        uint32_t n = 0;
        CmpCompress(&out[0], &n, content.data(), uint32_t(content.size()), ref.empty() ? nullptr : ref.data(),
                    uint32_t(ref.size()), 0);
        out.resize(n);
        return std::vector<uint8_t>(out.begin(), out.end());
    };
    const std::vector<uint8_t> packed = pack(""), delta = pack(oldContent);
    const uint32_t check = FilePeer::Check(content, kVD);
    HvFuzz fuzz(0x46434C54);
    for (uint32_t i = 0; i < HvFuzz::Iterations(8); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        const bool withBase = i % 2 == 1;
        std::vector<uint8_t> wire = fuzz.Mutate(withBase ? delta : packed);
        uint32_t size = uint32_t(content.size());
        switch (fuzz.Below(4)) {
        case 0: size = fuzz.Below(2) ? size - 1 : size + 1; break;
        case 1: size = uint32_t(wire.size()); break;
        default: break;
        }
        if (i == 0) { // a few bytes announced as the largest file a server may send
            wire.assign(packed.begin(), packed.begin() + 16);
            size = kFcFileMax;
        }
        if (wire.empty() || size == 0) continue; // sizes the peer cannot announce
        if (withBase) {
            int held = 0;
            ASSERT_EQ(ExeArchiveStreamWrite(m_archive, kOld, 0, oldContent.data(), uint32_t(oldContent.size()), 0, &held), 1);
            ExeArchiveStreamRelease(m_archive, kOld, 0, &held);
            ASSERT_EQ(ExeArchiveLink(m_archive, kD, kOld), 1);
        }
        FilePeer peer(2);
        Fill(peer);
        if (withBase) peer.AddStored(kVD, content); // what is asked without base is sound
        peer.AddFile(kVD, withBase ? kOld : 0, std::string(wire.begin(), wire.end()), size, check);
        Serve(peer);
        Start();
        const uint32_t id = FcRequestFiles(&kD, 1, 0);
        ASSERT_TRUE(Until([&] { return FcGetRequestStatus(id) == kFcStateDone || peer.Closes() >= 1; }));
        const std::string stored = Stored(kD);
        if (FcGetRequestStatus(id) == kFcStateDone) {
            EXPECT_EQ(stored, content);
        } else {
            EXPECT_TRUE(stored.empty() || stored == content || (withBase && stored == oldContent));
            EXPECT_EQ(Logged("corrupt twice"), 1u);
        }
        FreshArchive();
        std::lock_guard<std::mutex> g(s_logMutex);
        s_log.clear();
    }
}

TEST_F(FcClientTest, DamagedPacketStreamsEitherDeliverTheFileOrDropTheServer) {
    // A file's packets (header, data over several packets, one assembled past 1460 bytes, a
    // new sequence cycle, the kinds that carry nothing) with damaged bytes: the client takes
    // the true file, waits for more, or drops the server; it never stores anything else.
    const std::string content = FileOf(kVD);
    const uint32_t check = FilePeer::Check(content, kVD);
    const std::string stream = Packet(0xF1, 1, "nop.") + Packet(0xF1, 5, Words({kVD, uint32_t(content.size()),
                                                                             uint32_t(content.size()), check})) +
                               Packet(0xF1, 6, content.substr(0, 1000)) + Packet(0xF2, 9, "") +
                               Packet(0xF2, 6, content.substr(1000, 2500)) + Packet(0xF2, 6, content.substr(3500));
    HvFuzz fuzz(0x46435053);
    for (uint32_t i = 0; i < HvFuzz::Iterations(8); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        // The first case is the stream as it is: it delivers the file.
        const std::vector<uint8_t> sound(stream.begin(), stream.end());
        const std::vector<uint8_t> bytes = i == 0 ? sound : fuzz.Mutate(sound);
        FilePeer peer(2);
        Fill(peer);
        peer.Forget(kVD); // the peer sends only what the test gives it
        Serve(peer);
        Start();
        const uint32_t id = FcRequestFiles(&kD, 1, 0);
        ASSERT_TRUE(Until([&] { return !peer.Requested().empty() && peer.Requested().back() == kVD; }));
        ASSERT_TRUE(peer.SendRaw(std::string(bytes.begin(), bytes.end())));
        // Done, dropped, or still waiting for the rest of a file.
        Until([&] { return FcGetRequestStatus(id) == kFcStateDone || peer.Closes() >= 1; }, i == 0 ? 20000 : 300);
        const std::string stored = Stored(kD);
        EXPECT_TRUE(stored.empty() || stored == content);
        if (i == 0 || FcGetRequestStatus(id) == kFcStateDone) {
            EXPECT_EQ(FcGetRequestStatus(id), kFcStateDone);
            EXPECT_EQ(stored, content);
        }
        FreshArchive();
    }
}

TEST_F(FcClientTest, AFileDamagedTwiceDropsTheServerAndComesFromAnother) {
    FilePeer bad(2), good(3);
    Fill(bad);
    Fill(good);
    bad.SetCorrupt(kVD, 2);
    Serve(bad, 1);
    ASSERT_TRUE(good.Start()); // host 2 gets its name once the first server is gone
    Start();
    const uint32_t id = FcRequestFiles(&kD, 1, 0);
    ASSERT_TRUE(Until([&] { return bad.Closes() >= 1 && FcGetConnState() != kFcStateConnected; }));
    bad.SetRefuse(true);
    ASSERT_TRUE(Closed(bad));
    SetHostName(2, good.Name());
    s_now += 30000; // names are looked up again
    ASSERT_TRUE(Done(id));
    EXPECT_EQ(Stored(kD), Content(kVD, 3000 + kVD % 7 * 1000));
    EXPECT_EQ(good.Requested().back(), kVD);
    EXPECT_EQ(Logged("corrupt twice"), 1u);
}

TEST_F(FcClientTest, ABadPacketDropsTheServerAndTheFileIsAskedOfAnother) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"sequence + 2", Packet(0xF3, 1, "abcd")},
        {"kind 2 of 31 bytes", Packet(0xF1, 2, std::string(27, '\0'))},
        {"kind 6 of 4 bytes", Packet(0xF1, 6, "")},
        {"kind 6 without a file", Packet(0xF1, 6, "abc")},
        {"size 3", std::string{char(0xF1), 1, 3, 0}},
        {"kind 4", Packet(0xF1, 4, "abcd")},
        {"a file too large", Packet(0xF1, 5, Words({kVD, 10, kFcFileMax + 1, 0}))},
        {"a file nobody asked for", Packet(0xF1, 5, Words({0x999, 1, 1, 0})) + Packet(0xF1, 6, "x")},
        {"a header during a file", Packet(0xF1, 5, Words({kVD, 10, 10, 0})) + Packet(0xF1, 5, Words({kVD, 10, 10, 0}))},
        {"data beyond the byte count", Packet(0xF1, 5, Words({kVD, 10, 2, 0})) + Packet(0xF1, 6, "abc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilePeer first(2), second(3);
        Fill(first);
        Fill(second);
        first.Forget(kVD); // not held: the request stays open there
        Serve(first, 1);
        ASSERT_TRUE(second.Start());
        Start();
        const uint32_t id = FcRequestFiles(&kD, 1, 0);
        ASSERT_TRUE(Until([&] { return !first.Requested().empty() && first.Requested().back() == kVD; }));
        ASSERT_TRUE(first.SendRaw(c.bytes));
        ASSERT_TRUE(Until([&] { return first.Closes() >= 1; }));
        first.SetRefuse(true);
        ASSERT_TRUE(Closed(first));
        SetHostName(2, second.Name());
        s_now += 30000;
        ASSERT_TRUE(Done(id));
        EXPECT_EQ(second.Requested().back(), kVD);
        EXPECT_EQ(Stored(kD), Content(kVD, 3000 + kVD % 7 * 1000));
        SetHostName(2, L"");
        FreshArchive();
    }
}

TEST_F(FcClientTest, TheWindowDoublesAfterFourQuickCyclesAndHalvesAfterFourSlowOnes) {
    FilePeer peer(2);
    Fill(peer);
    Serve(peer);
    Start();
    ASSERT_TRUE(Current());
    auto node = [] {
        std::vector<FcSrvNodeView> nodes;
        FcSrvTestNodes(nodes);
        return nodes.at(0);
    };
    // One cycle: the client steps its sequence with a request, the server answers with the
    // next sequence `delay` ms later.
    uint8_t seq = 0xF1;
    auto cycle = [&](uint32_t delay) {
        const FcPair pair{0x999, 0};
        FcSrvSendRequest(&pair, 1);
        s_now += delay;
        ++seq;
        ASSERT_TRUE(peer.SendRaw(Packet(seq, 1, "abcd")));
        ASSERT_TRUE(Until([&] { return node().serverSequence == seq; }));
    };
    for (int k = 0; k < 3; ++k) cycle(100);
    EXPECT_EQ(node().window[0], 16384u);
    cycle(10000); // d <= t still counts as quick
    EXPECT_EQ(node().window[0], 32768u);
    ASSERT_TRUE(peer.WaitFor([&] {
        for (const FilePeer::Packet& p : peer.Received())
            if (p.kind == 16 && Read32(p.body, 4) == 32768) return true;
        return false;
    }));
    for (int k = 0; k < 4; ++k) cycle(20000);
    EXPECT_EQ(node().window[0], 16384u);
    // The halved window's setting is on its way to the peer: count only once it has arrived.
    auto settingsReceived = [&] {
        size_t n = 0;
        for (const FilePeer::Packet& p : peer.Received()) n += p.kind == 16;
        return n;
    };
    ASSERT_TRUE(peer.WaitFor([&] { return settingsReceived() >= 3; }));
    // A cycle between t and 2t breaks a run: four slow ones then change nothing yet.
    for (int k = 0; k < 3; ++k) cycle(20000);
    cycle(15000);
    cycle(20000);
    EXPECT_EQ(node().window[0], 16384u);
    EXPECT_EQ(settingsReceived(), 3u) << "the first at selection, then one per change";
}

// A node goes to one of the other ports after a failed connect and back to the port its address
// gave after the next one, so that a server that comes back there is found.
TEST_F(FcClientTest, AFailedConnectTriesTheOtherPortNextAndThenItsOwnAgain) {
    struct Case {
        const wchar_t* name;
        std::vector<uint16_t> ports;
    };
    const Case cases[] = {
        {L"127.0.0.9:6112", {6112, 80, 6112, 80}},
        {L"127.0.0.9:80", {80, 6112, 80}},
        {L"127.0.0.9:6200", {6200, 80, 6200, 6112, 6200, 80}},
    };
    for (const Case& c : cases) {
        SetHostName(1, c.name);
        Start();
        EXPECT_EQ(PortsTried(uint32_t(c.ports.size())), c.ports) << std::string(c.name, c.name + wcslen(c.name));
        EXPECT_EQ(FcGetConnState(), kFcStateConnecting);
        Stop();
    }
}

TEST_F(FcClientTest, AServerBackAtItsAddressAfterLongerThanTheNodesRestIsFoundAgain) {
    FilePeer peer(2);
    Fill(peer);
    Serve(peer);
    Start();
    ASSERT_TRUE(Current());
    const uint16_t port = peer.Port();
    peer.Stop();
    ASSERT_TRUE(Until([] { return FcGetConnState() != kFcStateConnected; }));
    EXPECT_EQ(Logged("File server lost"), 1u);
    ASSERT_TRUE(Closed(peer));
    s_now += 10000;
    // Gone for 40 s: every attempt meanwhile is refused, on each port the node tries.
    const std::vector<uint16_t> tried = PortsTried(4);
    ASSERT_EQ(tried.size(), 4u);
    EXPECT_NE(std::find(tried.begin(), tried.end(), 80), tried.end());
    ASSERT_TRUE(peer.Start(port)) << "the address is free again";
    // Back: found at its own port within two more rests, and it serves.
    bool back = false;
    for (int rest = 0; rest < 3 && !back; ++rest) {
        s_now += 10000;
        back = Until([] { return FcGetConnState() == kFcStateConnected; }, 3000);
    }
    ASSERT_TRUE(back);
    EXPECT_EQ(FcGetServerPort(), port);
    const uint32_t id = FcRequestFiles(&kB, 1, 0);
    ASSERT_TRUE(Done(id));
    EXPECT_EQ(Stored(kB), FileOf(kVB));
}

TEST_F(FcClientTest, KeepAliveOncePerSilenceAndAStalledServerIsDropped) {
    FilePeer peer(2);
    Fill(peer);
    Serve(peer);
    Start();
    ASSERT_TRUE(Current());
    ASSERT_TRUE(peer.WaitFor([&] { return Kinds(peer, 16) == 1; })); // the window setting at selection
    s_now += 300000;
    for (int k = 0; k < 5; ++k) FcTestRunTimers();
    ASSERT_TRUE(peer.WaitFor([&] { return Kinds(peer, 8) == 1; }));
    s_now += 59000;
    for (int k = 0; k < 5; ++k) FcTestRunTimers();
    EXPECT_EQ(FcGetConnState(), kFcStateConnected);
    s_now += 1000; // 360 s of silence while idle
    FcTestRunTimers();
    EXPECT_NE(FcGetConnState(), kFcStateConnected);
    ASSERT_TRUE(peer.WaitFor([&] { return peer.Closes() == 1; }));
    EXPECT_EQ(Kinds(peer, 8), 1u);

    // Busy (a file outstanding that never comes): 30 s of silence drop the server.
    peer.Forget(kVD);
    ASSERT_TRUE(Closed(peer));
    s_now += 10001;
    ASSERT_TRUE(Current());
    const uint32_t id = FcRequestFiles(&kD, 1, 0);
    ASSERT_TRUE(Until([&] { return !peer.Requested().empty() && peer.Requested().back() == kVD; }));
    s_now += 29999;
    FcTestRunTimers();
    EXPECT_EQ(FcGetConnState(), kFcStateConnected);
    s_now += 1;
    FcTestRunTimers();
    EXPECT_NE(FcGetConnState(), kFcStateConnected);
    FcCancelRequest(id);
}

TEST_F(FcClientTest, CancellingTheLastRequestSendsOneMarkerAndTheCutReleasesTheFiles) {
    FilePeer peer(2);
    Fill(peer);
    peer.Forget(kVD); // never sent
    Serve(peer);
    Start();
    const uint32_t id = FcRequestFiles(&kD, 1, 0);
    ASSERT_TRUE(Until([&] { return !peer.Requested().empty() && peer.Requested().back() == kVD; }));
    FcCancelRequest(id);
    FcCancelRequest(id); // unknown now: ignored
    ASSERT_TRUE(peer.WaitFor([&] { return Kinds(peer, 15) == 1; }));
    FcProgress pr{};
    ASSERT_TRUE(Until([&] { return FcGetProgress(&pr) == kFcStateDone; }));
    EXPECT_EQ(Kinds(peer, 15), 1u);
    TakeEvents();
    EXPECT_EQ(m_signals[id], 0u) << "a cancelled request signals nothing";
}

TEST_F(FcClientTest, ASpooledFileIsStoredAfterARestart) {
    FilePeer peer(2);
    Fill(peer);
    Serve(peer);
    Start();
    FcSetMode(2); // queue 0 is below the level: its files are spooled
    const uint32_t id = FcRequestFiles(&kB, 1, 0);
    ASSERT_TRUE(Until([&] { return !Stored(kVB, 255).empty(); }));
    EXPECT_TRUE(Stored(kB).empty());
    EXPECT_NE(FcGetRequestStatus(id), kFcStateDone);
    Stop();
    EXPECT_FALSE(Stored(kVB, 255).empty()) << "the spool survives the stop";

    const size_t asked = peer.Requested().size();
    Start();
    const uint32_t again = FcRequestFiles(&kB, 1, 0);
    ASSERT_TRUE(Done(again));
    EXPECT_EQ(Stored(kB), Content(kVB, 3000 + kVB % 7 * 1000));
    EXPECT_TRUE(Stored(kVB, 255).empty());
    const std::vector<uint32_t> all = peer.Requested();
    std::vector<uint32_t> later(all.begin() + long(asked), all.end());
    EXPECT_EQ(std::count(later.begin(), later.end(), kVB), 0) << "the spooled file is not asked again";
}

TEST_F(FcClientTest, ADamagedSpoolIsDroppedAndTheFileAskedAgain) {
    const std::string spools[] = {std::string("abc"), Words({1, 2, 3}) + "x", Words({0, 0, 0, 0, 0}),
                                  Words({7, 7, 7, 0xFFFF})};
    for (const std::string& spool : spools) {
        {
            int held = 0;
            ASSERT_EQ(ExeArchiveStreamWrite(m_archive, kVB, 255, spool.data(), uint32_t(spool.size()), 1, &held), 1);
            ExeArchiveStreamRelease(m_archive, kVB, 255, &held);
        }
        FilePeer peer(2);
        Fill(peer);
        Serve(peer);
        Start();
        const uint32_t id = FcRequestFiles(&kB, 1, 0);
        ASSERT_TRUE(Done(id));
        EXPECT_EQ(Stored(kB), Content(kVB, 3000 + kVB % 7 * 1000));
        EXPECT_TRUE(Stored(kVB, 255).empty());
        FreshArchive();
    }
}

TEST_F(FcClientTest, ACorruptStoredTableIsDeletedAndFetchedAgain) {
    {
        const std::string broken = Words({0, kVA, kA});
        int held = 0;
        ASSERT_EQ(ExeArchiveStreamWrite(m_archive, kTableId, 0, broken.data(), uint32_t(broken.size()), 0, &held), 1);
        ExeArchiveStreamRelease(m_archive, kTableId, 0, &held);
    }
    FilePeer peer(2);
    Fill(peer);
    Serve(peer);
    Start();
    const uint32_t id = FcRequestFiles(&kC, 1, 0);
    ASSERT_TRUE(Done(id));
    EXPECT_EQ(Logged("File 0x7001:0x1001 corrupt (1)"), 1u);
    EXPECT_EQ(Stored(kTableId), TableBytes());
    EXPECT_EQ(Stored(kC), Content(kVC, 3000 + kVC % 7 * 1000));
}

// A stored file whose bytes were damaged on disk is found corrupt as it is read: the file client
// names it once, counts it missing, and a request for it fetches it again in the same run.
TEST_F(FcClientTest, AStoredFileFoundCorruptAsItIsReadIsFetchedAgainInTheSameRun) {
    FilePeer peer(2);
    Fill(peer);
    Serve(peer);
    Start();
    ASSERT_TRUE(Done(FcRequestFiles(&kA, 1, 0)));
    DamageStored(kB);
    Start();
    uint32_t ids[4] = {};
    EXPECT_EQ(FcTakeDamaged(ids, 4), 0u);
    EXPECT_TRUE(Stored(kB).empty()) << "read as corrupt";
    EXPECT_TRUE(Stored(kB).empty());
    EXPECT_EQ(Stored(kC), FileOf(kVC)) << "the other files are whole";
    EXPECT_EQ(Logged("File 0x3002 stream 0x0 is corrupt"), 2u);
    ASSERT_EQ(FcTakeDamaged(ids, 4), 1u) << "named once however often it is read";
    EXPECT_EQ(ids[0], kB);
    EXPECT_EQ(FcTakeDamaged(ids, 4), 0u);

    const size_t asked = peer.Requested().size();
    const uint32_t id = FcRequestFiles(ids, 1, kFcRequestNoDeps | 2);
    ASSERT_TRUE(Done(id));
    const std::vector<uint32_t> all = peer.Requested();
    EXPECT_EQ(std::count(all.begin() + long(asked), all.end(), kVB), 1) << "asked of the server again";
    const std::vector<std::pair<uint32_t, uint32_t>> pairs = Pairs(peer);
    EXPECT_EQ(pairs.back(), std::make_pair(kVB, 0u)) << "without a base";
    EXPECT_EQ(Stored(kB), FileOf(kVB));
    EXPECT_EQ(Logged("File 0x3002 was corrupt and has been fetched again"), 1u);
    // Current again: a further request asks nothing.
    const size_t before = peer.Requested().size();
    ASSERT_TRUE(Done(FcRequestFiles(&kB, 1, 0)));
    EXPECT_EQ(peer.Requested().size(), before);
}

TEST_F(FcClientTest, TwoRequestsShareAFileAndCancellingOneKeepsItForTheOther) {
    FilePeer peer(2);
    Fill(peer);
    peer.Forget(kVD);
    Serve(peer);
    Start();
    const uint32_t first = FcRequestFiles(&kD, 1, 0);
    const uint32_t second = FcRequestFiles(&kD, 1, 2); // queue 2
    ASSERT_TRUE(Until([&] { return !peer.Requested().empty() && peer.Requested().back() == kVD; }));
    FcProgress pr{};
    FcGetProgress(&pr);
    EXPECT_EQ(pr.filesCreated, 2u) << "the table and one shared record for D";
    FcCancelRequest(first);
    EXPECT_EQ(FcGetRequestStatus(first), kFcStateDone);
    EXPECT_NE(FcGetRequestStatus(second), kFcStateDone);
    // The server sends D after all (headers and data written by hand).
    const std::string content = FileOf(kVD);
    std::string wire = Packet(0xF1, 5, Words({kVD, uint32_t(content.size()), uint32_t(content.size()),
                                              FilePeer::Check(content, kVD)}));
    for (size_t at = 0; at < content.size(); at += 1000) wire += Packet(0xF1, 6, content.substr(at, 1000));
    ASSERT_TRUE(peer.SendRaw(wire));
    ASSERT_TRUE(Done(second));
    EXPECT_EQ(Stored(kD), content);
    EXPECT_EQ(Kinds(peer, 15), 0u) << "no marker while a request is left";
    TakeEvents();
    EXPECT_EQ(m_signals[first], 0u);
    EXPECT_EQ(m_signals[second], 1u);
}

TEST_F(FcClientTest, RequestIdsSkipZeroAndBelongToTheirPropertySet) {
    FilePeer peer(2);
    Fill(peer);
    peer.Forget(kVD);
    Serve(peer);
    Start();
    PropSet(PropSlotFileClient, reinterpret_cast<void*>(uintptr_t(0xFFFFFFFFu)));
    const uint32_t id = FcRequestFiles(&kD, 1, 0);
    EXPECT_EQ(id, 1u);
    // Another property set: its own ids; the first set's id 1 is not found there, and its
    // requests go when it is destroyed.
    PropContext* mine = PropGetCurrent();
    PropContext* other = PropContextCreate(PropNoCreate);
    PropSetCurrent(other);
    EXPECT_EQ(FcGetRequestStatus(id), kFcStateDone);
    const uint32_t theirs = FcRequestFiles(&kD, 1, 0);
    EXPECT_EQ(theirs, 1u);
    FcCancelRequest(id); // ignored: not this set's
    PropSetCurrent(mine);
    EXPECT_NE(FcGetRequestStatus(id), kFcStateDone);
    PropContextDestroy(other);
    FcCancelRequest(id);
    EXPECT_EQ(FcGetRequestStatus(0), kFcStateDone) << "no request is left";
}

TEST_F(FcClientTest, TheProgramFileIsFetchedUnderItsFamily) {
    FilePeer peer(2);
    Fill(peer);
    peer.AddStored(kExeId, "program bytes");
    Serve(peer);
    Start();
    uint32_t exe = 0;
    EXPECT_NE(FcGetExeFileId(&exe), kFcStateDone);
    EXPECT_EQ(exe, 0u);
    ASSERT_TRUE(Until([&] { return FcGetExeFileId(&exe) == kFcStateDone; }));
    EXPECT_EQ(exe, kExeId);
    const uint32_t id = FcRequestExeFile();
    ASSERT_TRUE(Done(id));
    EXPECT_EQ(Stored(kFcFamilyExe), "program bytes");
    TakeEvents();
    EXPECT_EQ(m_signals[id], 1u);
}

// The file client's side of a stop that meets a server's close notice: the notice tells the
// client of the lost server on the socket thread, with the module's lock released, and then
// goes on with the server's node.
struct FcStopDuringLoss {
    static inline std::atomic<bool> ready{false}, lostEntered{false}, lostReturned{false}, stopReturned{false};
    static void Ready(const FcServerInfo&) { ready = true; }
    // Stays in the call until the stop waits for it (or has returned without waiting).
    static void Lost() {
        lostEntered = true;
        const DWORD start = GetTickCount();
        while (FcSrvTestStopRounds() == 0 && !stopReturned && GetTickCount() - start < 20000) Sleep(1);
        lostReturned = true;
    }
    static bool Await(const std::atomic<bool>& flag) {
        const DWORD start = GetTickCount();
        while (!flag && GetTickCount() - start < 20000) {
            FcSrvTick();
            Sleep(1);
        }
        return flag;
    }
};

TEST_F(FcClientTest, AStopWaitsForTheCloseNoticeOfTheCurrentServerThatIsTellingTheClient) {
    using P = FcStopDuringLoss;
    P::ready = P::lostEntered = P::lostReturned = P::stopReturned = false;
    FilePeer peer(2);
    Fill(peer);
    Serve(peer);
    FcSrvStart(false, FcSrvClient{&P::Ready, &P::Lost, nullptr, nullptr});
    const bool current = P::Await(P::ready);
    if (current) peer.Drop();
    const bool lost = current && P::Await(P::lostEntered);
    FcSrvStop();
    const bool lostReturnedFirst = P::lostReturned;
    P::stopReturned = true;
    ASSERT_TRUE(current);
    ASSERT_TRUE(lost);
    EXPECT_TRUE(lostReturnedFirst) << "the stop freed the servers while a close notice was still telling the client";
    EXPECT_EQ(FcGetConnState(), kFcStateNoServer);
    std::vector<FcSrvNodeView> nodes;
    FcSrvTestNodes(nodes);
    EXPECT_TRUE(nodes.empty());
}

} // namespace
