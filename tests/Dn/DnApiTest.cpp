// The downloader's requests against the file client and the loopback file server.
#include "Dn/DnLocal.h"
#include "tests/Fc/FcTestUtil.h"
#include "Dn/DnTest.h"

#include <vector>

namespace {

using namespace fctest;

struct Submit {
    std::vector<uint32_t> ids;
    uint32_t fcFlags;
    uint32_t requestId;
};
std::vector<Submit> s_submits;
void Observe(const uint32_t* ids, uint32_t count, uint32_t fcFlags, uint32_t requestId) {
    s_submits.push_back({std::vector<uint32_t>(ids, ids + count), fcFlags, requestId});
}

std::vector<int> s_calls;
void CallA() {
    s_calls.push_back(1);
}
void CallB() {
    s_calls.push_back(2);
}
void CallIdle() {
    s_calls.push_back(3);
}
// Adds CallB from inside a callback: it runs in the same drain.
void CallChain() {
    s_calls.push_back(4);
    DnAddDoneCallback(&CallB, 0);
}

class DnApiTest : public FcFixture {
protected:
    void SetUp() override {
        FcFixture::SetUp();
        DnTestReset();
        DnArchiveAttach(m_archive);
        s_submits.clear();
        s_calls.clear();
        DnTestSetSubmitObserver(&Observe);
    }
    void TearDown() override {
        DnTestSetSubmitObserver(nullptr);
        DnReleaseRequests();
        DnTestReset();
        DnArchiveAttach(nullptr);
        FcFixture::TearDown();
    }
    void Request(std::initializer_list<uint32_t> ids, uint32_t flags) {
        std::vector<uint32_t> v(ids);
        DnRequestFiles(uint32_t(v.size()), v.data(), flags);
    }
    struct Status {
        uint32_t stamp, percent, phase, bytes, rate, left;
    };
    Status Get() {
        Status r{};
        DnGetStatus(&r.stamp, &r.percent, &r.phase, &r.bytes, &r.rate, &r.left);
        return r;
    }
    // Polls the downloader's status (which runs its completion check) until cond holds.
    template <class F>
    bool PollUntil(F cond) {
        return Until([&] {
            Get();
            return cond();
        });
    }
};

TEST_F(DnApiTest, RequestsOfOneFrameWithEqualFlagsBecomeOneRequest) {
    Start();
    DnSetMode(4);
    Request({kA, kB}, kDnRequestKeep);
    Request({kD}, kDnRequestKeep);
    EXPECT_TRUE(s_submits.empty());
    // Different flags: the batch goes out first, in call order.
    Request({kC}, kDnRequestUrgent);
    ASSERT_EQ(s_submits.size(), 1u);
    EXPECT_EQ(s_submits[0].ids, (std::vector<uint32_t>{kA, kB, kD}));
    EXPECT_EQ(s_submits[0].fcFlags, 1u);
    DnSendBatch();
    ASSERT_EQ(s_submits.size(), 2u);
    EXPECT_EQ(s_submits[1].ids, (std::vector<uint32_t>{kC}));
    EXPECT_EQ(s_submits[1].fcFlags, 2u);
    DnSendBatch(); // nothing left
    EXPECT_EQ(s_submits.size(), 2u);
    // Setting the mode sends the batch too.
    Request({kB}, 0);
    DnSetMode(0);
    EXPECT_EQ(s_submits.size(), 3u);
}

// Content asked for before the file client has started (a damaged file found at start-up)
// is logged and not handed over: nothing asserts and nothing waits for an answer.
TEST_F(DnApiTest, RequestsBeforeTheFileClientRunsAreNotHandedOver) {
    ASSERT_EQ(FcIsRunning(), 0u);
    Request({kA, kB}, kDnRequestKeep);
    Request({kC}, 0);
    DnSendBatch();
    EXPECT_TRUE(s_submits.empty());
    EXPECT_FALSE(DnHasOutstanding());
    Start();
    EXPECT_EQ(FcIsRunning(), 1u);
}

TEST_F(DnApiTest, ModeZeroSendsEveryRequestAtOnceWithTranslatedFlags) {
    Start();
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 1},          {kDnRequestKeep, 1},     {kDnRequestKeep | kDnRequestBackground, 0},
        {0x19, 2},       {kDnRequestNoDeps, 0x21}, {kDnRequestAllFiles | kDnRequestUrgent, 0x42},
        {0x10000, 1},    {0x10008, 0},            {kDnRequestCloseGroup, 1},
    };
    for (const auto& c : cases) {
        const size_t before = s_submits.size();
        Request({kA}, c.first);
        ASSERT_EQ(s_submits.size(), before + 1) << c.first;
        EXPECT_EQ(s_submits.back().fcFlags, c.second) << c.first;
    }
    EXPECT_TRUE(DnHasOutstanding());
    DnCancelRequests();
}

TEST_F(DnApiTest, CloseGroupTakesEffectWhenTheRequestIsHandedOver) {
    Start();
    DnTrackReset(FcProgress{}, 1, 0);
    Request({kA}, kDnRequestCloseGroup);
    EXPECT_FALSE(DnTrackIsGroupOpen());

    DnTrackReset(FcProgress{}, 1, 0);
    DnSetMode(2);
    Request({kA}, kDnRequestCloseGroup);
    EXPECT_TRUE(DnTrackIsGroupOpen());
    DnSendBatch();
    EXPECT_FALSE(DnTrackIsGroupOpen());

    // Disabled: nothing is requested, but the group still closes.
    DnTrackReset(FcProgress{}, 1, 0);
    DnSetEnabled(0);
    const size_t before = s_submits.size();
    Request({kA}, kDnRequestCloseGroup);
    EXPECT_EQ(s_submits.size(), before);
    EXPECT_FALSE(DnTrackIsGroupOpen());
}

TEST_F(DnApiTest, DisablingDropsTheBatchAndTheKeptRequests) {
    Start();
    DnSetMode(4);
    Request({kA}, kDnRequestKeep);
    DnSetEnabled(0);
    EXPECT_FALSE(DnIsEnabled());
    // The batch left behind is not handed over (that needs the downloader on).
    DnSendBatch();
    DnSetMode(0);
    EXPECT_TRUE(s_submits.empty());
    DnSetEnabled(1);
    DnCancelRequests();
    EXPECT_TRUE(s_submits.empty());
}

TEST_F(DnApiTest, FilesArriveAndCallbacksRunOnce) {
    FilePeer peer(1);
    Fill(peer);
    Serve(peer);
    Start();
    // Nothing outstanding: called at once.
    DnAddDoneCallback(&CallA, 0);
    EXPECT_EQ(s_calls, (std::vector<int>{1}));
    s_calls.clear();

    DnTrackBegin(0, 0);
    Request({kA}, kDnRequestKeep);
    DnAddDoneCallback(&CallA, 0);
    DnAddDoneCallback(&CallA, 0);
    DnAddDoneCallback(&CallChain, 0);
    DnAddDoneCallback(&CallIdle, 1);
    DnAddDoneCallback(&CallB, 0);
    DnRemoveDoneCallback(&CallB);
    ASSERT_TRUE(PollUntil([] { return !DnHasOutstanding(); }));
    ASSERT_TRUE(PollUntil([] { return std::find(s_calls.begin(), s_calls.end(), 3) != s_calls.end(); }));
    // CallA once, CallChain once, the CallB it added, then the idle one; never twice.
    ASSERT_EQ(s_calls.size(), 4u);
    EXPECT_EQ(std::count(s_calls.begin(), s_calls.end(), 1), 1);
    EXPECT_EQ(std::count(s_calls.begin(), s_calls.end(), 2), 1);
    EXPECT_EQ(std::count(s_calls.begin(), s_calls.end(), 4), 1);
    EXPECT_EQ(s_calls.back(), 3);

    const Status s = Get();
    EXPECT_EQ(s.phase, uint32_t(kDnPhaseComplete));
    EXPECT_EQ(s.percent, 100u);
    EXPECT_EQ(s.left, 0u);
    EXPECT_GE(s.bytes, uint32_t(FileOf(kVA).size() + FileOf(kVB).size() + FileOf(kVC).size()));
    uint32_t bytes = 0;
    DnGetReceivedBytes(&bytes);
    EXPECT_EQ(bytes, s.bytes);
    EXPECT_EQ(Stored(kVA), FileOf(kVA));
    DnTrackEnd();
}

TEST_F(DnApiTest, KeptRequestsWaitOutACinematic) {
    FilePeer peer(1);
    Fill(peer);
    peer.SetHoldInfo(true); // requests stay running until the info is released
    Serve(peer);
    Start();
    Request({kA}, kDnRequestKeep);
    Request({kB}, kDnRequestKeepBackground);
    Request({kC}, 0); // not kept
    ASSERT_EQ(s_submits.size(), 3u);
    const uint32_t first = s_submits[0].requestId;
    EXPECT_LT(FcGetRequestStatus(first), kFcStateDone);

    DnSuspend();
    EXPECT_TRUE(DnIsSuspended());
    EXPECT_EQ(FcGetRequestStatus(first), kFcStateDone); // cancelled at the file client
    EXPECT_EQ(FcGetRequestStatus(s_submits[1].requestId), kFcStateDone);
    EXPECT_LT(FcGetRequestStatus(s_submits[2].requestId), kFcStateDone);
    Request({kD}, kDnRequestKeep); // only recorded
    Request({kD}, kDnRequestKeep | kDnRequestBackground);
    EXPECT_EQ(s_submits.size(), 3u);
    DnSuspend(); // again: nothing is lost
    DnCancelRequests();
    // DnCancelRequests dropped them: start over with one kept running request.
    DnResume();
    EXPECT_EQ(s_submits.size(), 3u);

    Request({kA}, kDnRequestKeep);
    DnSuspend();
    Request({kD}, kDnRequestKeep);
    Request({kB}, kDnRequestKeepBackground);
    DnSuspend();
    EXPECT_EQ(s_submits.size(), 4u);
    DnResume();
    EXPECT_FALSE(DnIsSuspended());
    // Resubmitted with fresh ids: the wait list in order, then the background list.
    ASSERT_EQ(s_submits.size(), 7u);
    EXPECT_EQ(s_submits[4].ids, (std::vector<uint32_t>{kA}));
    EXPECT_EQ(s_submits[5].ids, (std::vector<uint32_t>{kD}));
    EXPECT_EQ(s_submits[6].ids, (std::vector<uint32_t>{kB}));
    EXPECT_NE(s_submits[4].requestId, s_submits[3].requestId);
    for (size_t k = 4; k < 7; ++k) EXPECT_LT(FcGetRequestStatus(s_submits[k].requestId), kFcStateDone);

    peer.SetHoldInfo(false);
    ASSERT_TRUE(PollUntil([] { return FcGetRequestStatus(0) == kFcStateDone && !DnHasOutstanding(); }));
    EXPECT_EQ(Stored(kVD), FileOf(kVD));
    // The file client is idle: the kept lists were dropped, so a cancel touches nothing.
    DnCancelRequests();
}

TEST_F(DnApiTest, CancelStopsRunningKeptRequests) {
    FilePeer peer(1);
    Fill(peer);
    peer.SetHoldInfo(true);
    Serve(peer);
    Start();
    DnCancelRequests(); // empty: nothing happens
    EXPECT_TRUE(s_submits.empty());
    DnSetMode(1);
    Request({kA}, kDnRequestKeep);
    Request({kB}, kDnRequestKeep);
    DnCancelRequests(); // sends the batch, then cancels it
    ASSERT_EQ(s_submits.size(), 1u);
    EXPECT_EQ(FcGetRequestStatus(s_submits[0].requestId), kFcStateDone);
}

TEST_F(DnApiTest, ManifestsGoOutKeptOnTheirQueues) {
    FilePeer peer(1);
    peer.SetHoldInfo(true);
    Serve(peer);
    Start();
    DnRequestManifests();
    ASSERT_EQ(s_submits.size(), 2u);
    EXPECT_EQ(s_submits[0].ids.size(), 3649u);
    EXPECT_EQ(s_submits[0].fcFlags, 1u);
    EXPECT_EQ(s_submits[1].ids.size(), 109u);
    EXPECT_EQ(s_submits[1].fcFlags, 0u);
    // Asking again drops (and cancels) the earlier background requests.
    DnRequestManifestUnkept();
    EXPECT_EQ(FcGetRequestStatus(s_submits[0].requestId), kFcStateDone);
    EXPECT_EQ(FcGetRequestStatus(s_submits[1].requestId), kFcStateDone);
    ASSERT_EQ(s_submits.size(), 3u);
    EXPECT_EQ(s_submits[2].ids.size(), 3649u);
    DnCancelRequests();
    EXPECT_LT(FcGetRequestStatus(s_submits[2].requestId), kFcStateDone); // not kept
}

// Content found corrupt as it is read is asked for again by the next frame's pump, urgent and
// alone, and counts as outstanding (the connection indicator shows the download) until it is in.
TEST_F(DnApiTest, ContentFoundCorruptIsAskedForAgainAtTheNextPump) {
    FilePeer peer(1);
    Fill(peer);
    Serve(peer);
    Start();
    ASSERT_TRUE(Done(FcRequestFiles(&kA, 1, 0)));
    DnArchiveAttach(nullptr);
    DamageStored(kC);
    DnArchiveAttach(m_archive);
    Start();
    ASSERT_TRUE(Done(FcRequestFiles(&kD, 1, 0))) << "a server and the table are there, as in the game";
    DnSetMode(4); // in the game: requests collect into the frame's batch
    PropGetCurrent()->nonInteractive = 0; // the frame's context
    EXPECT_TRUE(Stored(kC).empty());
    s_submits.clear();
    EXPECT_EQ(DnHasOutstanding(), 0);
    DnPump();
    ASSERT_EQ(s_submits.size(), 1u);
    EXPECT_EQ(s_submits[0].ids, std::vector<uint32_t>{kC});
    EXPECT_EQ(s_submits[0].fcFlags, 2u | kFcRequestNoDeps);
    EXPECT_EQ(DnHasOutstanding(), 1);
    EXPECT_EQ(Logged("File 0x3003 is corrupt: fetching it again"), 1u);
    ASSERT_TRUE(PollUntil([] { return DnHasOutstanding() == 0; }));
    EXPECT_EQ(Stored(kC), FileOf(kVC));
    DnPump();
    EXPECT_EQ(s_submits.size(), 1u) << "asked once";
    PropGetCurrent()->nonInteractive = 1;
}

} // namespace
