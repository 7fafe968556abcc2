// Event queues: chunk sizes, closing, padding, record limits, push-back, drains and posting
// from several threads.
#include "tests/Evt/EvtTestSupport.h"
#include "Evt/EvtTest.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace evttest;

namespace {

struct Rec {
    uint32_t type, length, live;
    std::vector<uint8_t> bytes;
};

std::vector<Rec> ReadAll(EvtQueue* q) {
    std::vector<Rec> out;
    EvtQueueReader r;
    EvtQueueBeginRead(&r, q);
    uint32_t type, length, live;
    while (const uint8_t* p = EvtQueueNext(&r, &type, &length, &live)) {
        out.push_back({type, length, live, std::vector<uint8_t>(p, p + length)});
    }
    EvtQueueEndRead(&r);
    return out;
}

class EvtQueueTest : public EvtFixture {};

} // namespace

TEST_F(EvtQueueTest, ChunkCapacityFollowsRecordSize) {
    struct Case {
        uint32_t payload;
        uint32_t capacity;
    } cases[] = {{9000, 9216}, {8188, 8192}, {100, 8192}, {20476, 20480}, {20477, 21504}};
    for (const Case& k : cases) {
        std::vector<uint8_t> big(k.payload, 0x5A);
        EvtQueue q;
        ASSERT_EQ(EvtQueueAppend(&q, 35, k.payload, big.data(), 0, nullptr), 1);
        uint32_t capacity = 0;
        EXPECT_EQ(EvtQueueChunkCount(&q, &capacity), 1u);
        EXPECT_EQ(capacity, k.capacity) << k.payload;
    }
}

TEST_F(EvtQueueTest, PostOfNineThousandBytesStartsChunkOf9216) {
    UnitContext u;
    std::vector<uint8_t> small(8, 1), big(8988, 2); // 12-byte header + 8,988 = 9,000 bytes
    ASSERT_EQ(EvtPost(u.c, 0, 7, small.data(), 8), 1);
    ASSERT_EQ(EvtPost(u.c, 0, 8, big.data(), static_cast<uint32_t>(big.size())), 1);
    uint32_t capacity = 0;
    EXPECT_EQ(EvtQueueChunkCount(&u.c->input, &capacity), 2u);
    EXPECT_EQ(capacity, 9216u);
    auto recs = ReadAll(&u.c->input);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].type, 35u);
    EXPECT_EQ(recs[1].live, 1u);
    EXPECT_EQ(recs[1].length, 9000u);
    EvtPostHeader h;
    std::memcpy(&h, recs[1].bytes.data(), sizeof h);
    EXPECT_EQ(h.code, 8u);
    EXPECT_EQ(h.word, 0u);
    EXPECT_EQ(h.size, 8988u);
    EXPECT_EQ(recs[1].bytes[12], 2);
}

TEST_F(EvtQueueTest, PostAfterShutdownIsRefusedAndQueuesNothing) {
    UnitContext u;
    ASSERT_EQ(EvtQueueAppend(&u.c->input, kEvtShutdown, 0, nullptr, 0, nullptr), 1);
    uint32_t before = EvtQueueBytes(&u.c->input);
    uint32_t v = 1;
    EXPECT_EQ(EvtPost(u.c, 1, 2, &v, 4), 0);
    EXPECT_EQ(EvtQueueAppend(&u.c->input, 3, 4, &v, 0, nullptr), 0);
    EXPECT_EQ(EvtQueueBytes(&u.c->input), before);
}

TEST_F(EvtQueueTest, RecordLongerThanItsLengthFieldIsRefused) {
    UnitContext u;
    std::vector<uint8_t> big(70000, 1);
    EXPECT_EQ(EvtPost(u.c, 1, 2, big.data(), 65535 - 12 + 1), 0);
    EXPECT_EQ(EvtQueueAppend(&u.c->input, 35, 60000, big.data(), 5536, big.data()), 0);
    EXPECT_TRUE(EvtQueueIsEmpty(&u.c->input));
    EXPECT_EQ(EvtPost(u.c, 1, 2, big.data(), 65535 - 12), 1);
    auto recs = ReadAll(&u.c->input);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].length, 65535u);
}

TEST_F(EvtQueueTest, OddLengthsArePaddedAndReadBackInOrder) {
    EvtQueue q;
    EvtQueueSetLive(&q, true);
    for (uint32_t n = 0; n < 9; ++n) {
        std::vector<uint8_t> b(n, static_cast<uint8_t>(n));
        ASSERT_EQ(EvtQueueAppend(&q, 35, n, n ? b.data() : nullptr, 0, nullptr), 1);
    }
    EXPECT_EQ(EvtQueueBytes(&q), 4u * 9 + (0 + 4 + 4 + 4 + 4 + 8 + 8 + 8 + 8));
    auto recs = ReadAll(&q);
    ASSERT_EQ(recs.size(), 9u);
    for (uint32_t n = 0; n < 9; ++n) {
        EXPECT_EQ(recs[n].length, n);
        EXPECT_EQ(recs[n].live, 1u);
        for (uint8_t b : recs[n].bytes) EXPECT_EQ(b, n);
    }
}

TEST_F(EvtQueueTest, PayloadAndExtraAreOneRecord) {
    EvtQueue q;
    uint32_t head[2] = {1, 2};
    uint8_t extra[3] = {7, 8, 9};
    ASSERT_EQ(EvtQueueAppend(&q, 4, 8, head, 3, extra), 1);
    auto recs = ReadAll(&q);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].length, 11u);
    EXPECT_EQ(recs[0].live, 0u);
    EXPECT_EQ(recs[0].bytes[8], 7);
    EXPECT_EQ(recs[0].bytes[10], 9);
}

TEST_F(EvtQueueTest, PushBackAndUnreadRecordsComeFirstNextTime) {
    EvtQueue q;
    for (uint32_t i = 0; i < 4; ++i) EvtQueueAppend(&q, 1, 4, &i, 0, nullptr);
    EvtQueueReader r;
    EvtQueueBeginRead(&r, &q);
    uint32_t type, length, live;
    const uint8_t* p = EvtQueueNext(&r, &type, &length, &live);
    ASSERT_NE(p, nullptr);
    p = EvtQueueNext(&r, &type, &length, &live);
    uint32_t v;
    std::memcpy(&v, p, 4);
    EXPECT_EQ(v, 1u);
    EvtQueuePushBack(&r, type, length, live);
    uint32_t late = 99;
    EvtQueueAppend(&q, 1, 4, &late, 0, nullptr); // posted while the reader holds the chunks
    EvtQueueEndRead(&r);
    auto recs = ReadAll(&q);
    ASSERT_EQ(recs.size(), 4u);
    uint32_t expect[4] = {1, 2, 3, 99};
    for (int i = 0; i < 4; ++i) {
        std::memcpy(&v, recs[i].bytes.data(), 4);
        EXPECT_EQ(v, expect[i]);
    }
}

TEST_F(EvtQueueTest, ConcurrentPostersKeepTheirOrder) {
    UnitContext u;
    constexpr uint32_t kThreads = 4, kPosts = 3000;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < kPosts; ++i) {
                uint32_t payload[2] = {t, i};
                EvtPost(u.c, t + 1, 77, payload, sizeof payload);
            }
        });
    }
    std::vector<uint32_t> next(kThreads, 0);
    uint32_t total = 0;
    while (total < kThreads * kPosts) {
        for (const Rec& r : ReadAll(&u.c->input)) {
            uint32_t w[5];
            std::memcpy(w, r.bytes.data(), sizeof w);
            ASSERT_EQ(w[0], 77u);
            ASSERT_EQ(w[1], w[3] + 1);
            ASSERT_EQ(w[4], next[w[3]]);
            ++next[w[3]];
            ++total;
        }
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(total, kThreads * kPosts);
}

TEST_F(EvtQueueTest, PlaybackContextDropsPostsWithWordZero) {
    UnitContext u;
    u.c->isPlayback = true;
    uint32_t v = 5;
    EXPECT_EQ(EvtPost(u.c, 0, 3, &v, 4), 1);
    EXPECT_TRUE(EvtQueueIsEmpty(&u.c->input));
    EXPECT_EQ(EvtPost(u.c, 9, 3, &v, 4), 1);
    EXPECT_FALSE(EvtQueueIsEmpty(&u.c->input));
    u.c->isPlayback = false;
}

// Posts around the size where the short path of EvtPost ends (64 payload bytes), into a chunk
// whose bytes are dirty from an earlier drain: every record reads back whole, its padding is
// zero, and the queue counts the bytes each one takes.
TEST_F(EvtQueueTest, PostsAroundTheShortPathSizeReadBackWholeWithZeroPadding) {
    UnitContext u;
    std::vector<uint8_t> dirty(8000, 0xFF);
    ASSERT_EQ(EvtPost(u.c, 1, 1, dirty.data(), static_cast<uint32_t>(dirty.size())), 1);
    ASSERT_EQ(ReadAll(&u.c->input).size(), 1u); // the chunk goes back to the spare list, dirty
    const uint32_t sizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 61, 62, 63, 64, 65, 66, 67, 68, 69, 100};
    uint32_t bytes = 0;
    for (uint32_t n : sizes) {
        std::vector<uint8_t> b(n);
        for (uint32_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>(n * 7 + k);
        ASSERT_EQ(EvtPost(u.c, n + 1, 1000 + n, n ? b.data() : nullptr, n), 1);
        bytes += (4 + 12 + n + 3) & ~3u;
    }
    EXPECT_EQ(EvtQueueBytes(&u.c->input), bytes);
    // The raw records, padding included, before the reader takes them (the count above has
    // brought the chunk's write position up to date).
    {
        EvtChunk* chunk = u.c->input.pending.head;
        ASSERT_NE(chunk, nullptr);
        ASSERT_EQ(chunk->next, nullptr);
        EXPECT_EQ(chunk->write - chunk->read, bytes);
        const uint8_t* d = chunk->Data() + chunk->read;
        for (uint32_t n : sizes) {
            uint16_t length;
            std::memcpy(&length, d + 2, 2);
            ASSERT_EQ(length, 12u + n);
            for (uint32_t k = 4 + length; k % 4; ++k) EXPECT_EQ(d[k], 0) << n;
            d += (4 + length + 3) & ~3u;
        }
    }
    auto recs = ReadAll(&u.c->input);
    ASSERT_EQ(recs.size(), sizeof sizes / sizeof sizes[0]);
    for (size_t i = 0; i < recs.size(); ++i) {
        const uint32_t n = sizes[i];
        EXPECT_EQ(recs[i].type, 35u);
        EXPECT_EQ(recs[i].live, 1u);
        ASSERT_EQ(recs[i].length, 12u + n);
        EvtPostHeader h;
        std::memcpy(&h, recs[i].bytes.data(), sizeof h);
        EXPECT_EQ(h.code, 1000u + n);
        EXPECT_EQ(h.word, n + 1);
        EXPECT_EQ(h.size, n);
        for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(recs[i].bytes[12 + k], static_cast<uint8_t>(n * 7 + k)) << n;
    }
}

// A short post that exactly fills the last chunk stays in it; the next one starts a new chunk,
// behind it in order.
TEST_F(EvtQueueTest, ShortPostFillingTheLastChunkExactlyStaysInIt) {
    UnitContext u;
    std::vector<uint8_t> big(8100, 3); // a record of 8,116 bytes: 76 left in the 8,192
    ASSERT_EQ(EvtPost(u.c, 0, 1, big.data(), static_cast<uint32_t>(big.size())), 1);
    uint8_t sixty[60] = {4};
    ASSERT_EQ(EvtPost(u.c, 0, 2, sixty, sizeof sixty), 1); // 76 bytes: fits exactly
    EXPECT_EQ(EvtQueueChunkCount(&u.c->input, nullptr), 1u);
    ASSERT_EQ(EvtPost(u.c, 0, 3, nullptr, 0), 1);
    EXPECT_EQ(EvtQueueChunkCount(&u.c->input, nullptr), 2u);
    uint8_t sixtyFour[64] = {5};
    ASSERT_EQ(EvtPost(u.c, 0, 4, sixtyFour, sizeof sixtyFour), 1);
    EXPECT_EQ(EvtQueueBytes(&u.c->input), 8116u + 76 + 16 + 80);
    auto recs = ReadAll(&u.c->input);
    ASSERT_EQ(recs.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EvtPostHeader h;
        std::memcpy(&h, recs[i].bytes.data(), sizeof h);
        EXPECT_EQ(h.code, i + 1);
    }
    EXPECT_EQ(recs[1].bytes[12], 4);
    EXPECT_EQ(recs[3].bytes[12], 5);
}

namespace {

// What the handler of the drain below saw of each posting thread.
struct DrainSeen {
    std::vector<uint32_t> next;
    uint32_t total = 0;
    uint32_t faults = 0;
};
DrainSeen* s_drainSeen = nullptr;

void OnDrained(const EvtMessage* msg, const void* payload) {
    DrainSeen& s = *s_drainSeen;
    EvtPostHeader h;
    std::memcpy(&h, payload, sizeof h);
    const auto* body = static_cast<const uint8_t*>(payload) + sizeof h;
    uint32_t w[2];
    std::memcpy(w, body, sizeof w);
    const uint32_t thread = h.word - 1;
    bool ok = msg->size == 12 + h.size && thread < s.next.size() && w[0] == thread && w[1] == s.next[thread] &&
              h.size == (thread == 0 ? 64u : 65u);
    for (uint32_t k = 8; ok && k < h.size; ++k) ok = body[k] == static_cast<uint8_t>(w[1] + k);
    if (!ok) {
        ++s.faults;
        return;
    }
    ++s.next[thread];
    ++s.total;
}

} // namespace

// Two threads post while the context's thread drains and dispatches, one with payloads of the
// short path's largest size and one just above it: every post arrives once, whole, and in the
// order its thread posted it.
TEST_F(EvtQueueTest, PostsFromTwoThreadsWhileDrainingKeepEachThreadsOrder) {
    UnitContext u;
    DrainSeen seen;
    seen.next.assign(2, 0);
    s_drainSeen = &seen;
    EvtHandlerRegister(kEvtPosted, &OnDrained, 0);
    constexpr uint32_t kPosts = 20000;
    std::atomic<uint32_t> done{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            uint8_t payload[65];
            for (uint32_t i = 0; i < kPosts; ++i) {
                for (uint32_t k = 8; k < sizeof payload; ++k) payload[k] = static_cast<uint8_t>(i + k);
                std::memcpy(payload, &t, 4);
                std::memcpy(payload + 4, &i, 4);
                EvtPost(u.c, t + 1, 5, payload, t == 0 ? 64 : 65);
            }
            done.fetch_add(1);
        });
    }
    while (done.load() < 2) EvtDrainQueue(u.c, 0);
    for (auto& th : threads) th.join();
    EvtDrainQueue(u.c, 0);
    EvtHandlerUnregister(kEvtPosted, &OnDrained);
    s_drainSeen = nullptr;
    EXPECT_EQ(seen.faults, 0u);
    EXPECT_EQ(seen.total, 2 * kPosts);
    EXPECT_EQ(seen.next[0], kPosts);
    EXPECT_EQ(seen.next[1], kPosts);
    EXPECT_TRUE(EvtQueueIsEmpty(&u.c->input));
}

namespace {

// The queue's chunks after a post of one event and a drain: the backlog before is given back,
// and the one chunk the drain read stays as the spare.
void ExpectQueueShrinks(EvtContext* c, int32_t liveBefore, const char* what) {
    uint32_t v = 1;
    ASSERT_EQ(EvtPost(c, 1, 1, &v, sizeof v), 1);
    EvtDrainQueue(c, 0);
    EXPECT_EQ(EvtQueueChunksHeld(&c->input, nullptr), 1u) << what;
    EXPECT_EQ(EvtQueueChunksLive() - liveBefore, 1) << what;
}

} // namespace

// Rounds of posts and a drain, with payloads around the short path's end, around a chunk's
// size and beyond it, alone and mixed: the chunks a queue keeps stay those of one round's
// backlog, every chunk allocated is one the queue keeps, and they go back to one once the
// posts get small again.
TEST_F(EvtQueueTest, RoundsOfPostsAndDrainsKeepTheChunksOfOneBacklog) {
    struct Case {
        const char* name;
        std::vector<uint32_t> sizes; // payload sizes, posted in turn
    } cases[] = {
        {"empty", {0}},
        {"16", {16}},
        {"61", {61}},
        {"64", {64}},
        {"65", {65}},
        {"68", {68}},
        {"1000", {1000}},
        {"fills a chunk", {8192 - 16}},
        {"just over a chunk", {8192 - 15}},
        {"9000", {9000}},
        {"40000", {40000}},
        {"small and large", {4, 64, 65, 9000, 16, 3, 20000, 64}},
        {"short and chunk-sized", {60, 8176, 60, 8100, 64}},
    };
    for (const Case& k : cases) {
        UnitContext u;
        // The chunks allocated outside this queue (the context's start leaves one spare).
        const int32_t liveBefore = EvtQueueChunksLive() - static_cast<int32_t>(EvtQueueChunksHeld(&u.c->input, nullptr));
        std::vector<uint8_t> payload(40000);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 13);
        uint64_t roundBytes = 0;
        for (uint32_t n : k.sizes) roundBytes += (4 + 12 + n + 3) & ~3u;
        // A round posts about three chunks' worth, and the sizes at least twice over.
        const uint32_t turns = std::max<uint32_t>(2, static_cast<uint32_t>(3 * kEvtChunkSize / roundBytes));
        uint32_t most = 0, mostBytes = 0, firstMost = 0;
        for (uint32_t round = 0; round < 200; ++round) {
            for (uint32_t t = 0; t < turns; ++t) {
                for (uint32_t n : k.sizes) ASSERT_EQ(EvtPost(u.c, 1, 2, payload.data(), n), 1) << k.name;
            }
            EvtDrainQueue(u.c, 0);
            ASSERT_TRUE(EvtQueueIsEmpty(&u.c->input)) << k.name;
            uint32_t bytes = 0;
            const uint32_t held = EvtQueueChunksHeld(&u.c->input, &bytes);
            ASSERT_EQ(EvtQueueChunksLive() - liveBefore, static_cast<int32_t>(held)) << k.name << ", round " << round;
            most = std::max(most, held);
            mostBytes = std::max(mostBytes, bytes);
            if (round == 9) firstMost = most;
        }
        // What one round posts fits in its byte count plus a chunk's room per record left
        // over at a chunk's end, at most one record's worth a chunk.
        EXPECT_LE(most, firstMost) << k.name;
        EXPECT_LE(mostBytes, 2 * turns * roundBytes + 2 * kEvtChunkSize) << k.name;
        ExpectQueueShrinks(u.c, liveBefore, k.name);
    }
}

namespace {

struct Counted {
    std::vector<uint32_t> next;
    uint32_t faults = 0;
};
Counted* s_counted = nullptr;

// Checks each thread's posts arrive in order: the payload's first two words are the thread
// and its post's number.
void OnCounted(const EvtMessage* msg, const void* payload) {
    EvtPostHeader h;
    std::memcpy(&h, payload, sizeof h);
    uint32_t w[2] = {};
    if (h.size >= sizeof w) std::memcpy(w, static_cast<const uint8_t*>(payload) + sizeof h, sizeof w);
    if (msg->size != sizeof h + h.size || w[0] >= s_counted->next.size() || w[1] != s_counted->next[w[0]]) {
        ++s_counted->faults;
        return;
    }
    ++s_counted->next[w[0]];
}

} // namespace

// Two threads post, each with its own mix of sizes, while the context's thread drains in
// rounds: every chunk allocated is one the queue keeps, and once the posts stop the queue
// goes back to one chunk.
TEST_F(EvtQueueTest, TwoPostingThreadsLeaveNoChunkBehind) {
    UnitContext u;
    Counted counted;
    counted.next.assign(2, 0);
    s_counted = &counted;
    EvtHandlerRegister(kEvtPosted, &OnCounted, 0);
    // The chunks allocated outside this queue (the context's start leaves one spare).
    const int32_t liveBefore = EvtQueueChunksLive() - static_cast<int32_t>(EvtQueueChunksHeld(&u.c->input, nullptr));
    constexpr uint32_t kPosts = 20000;
    const std::vector<uint32_t> mixes[2] = {{8, 64, 16}, {65, 8, 9000, 64, 2000}};
    std::atomic<uint32_t> done{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> payload(9000, static_cast<uint8_t>(t));
            for (uint32_t i = 0; i < kPosts; ++i) {
                std::memcpy(payload.data(), &t, 4);
                std::memcpy(payload.data() + 4, &i, 4);
                EvtPost(u.c, 1, 3, payload.data(), mixes[t][i % mixes[t].size()]);
            }
            done.fetch_add(1);
        });
    }
    while (done.load() < 2) EvtDrainQueue(u.c, 0);
    for (auto& th : threads) th.join();
    EvtDrainQueue(u.c, 0);
    EvtHandlerUnregister(kEvtPosted, &OnCounted);
    s_counted = nullptr;
    EXPECT_EQ(counted.faults, 0u);
    EXPECT_EQ(counted.next[0], kPosts);
    EXPECT_EQ(counted.next[1], kPosts);
    EXPECT_EQ(EvtQueueChunksLive() - liveBefore, static_cast<int32_t>(EvtQueueChunksHeld(&u.c->input, nullptr)));
    ExpectQueueShrinks(u.c, liveBefore, "two threads");
}
