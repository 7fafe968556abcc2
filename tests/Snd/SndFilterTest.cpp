// The sound level filter: the level's rise and fall limits, the ring the reader follows, the
// live level, chains and reference counts, and the caller's contract.
#include "Engine/Snd/SndFilter.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndTest.h"
#include "tests/support/HvAssertCases.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace snd_snd_filter_test {

namespace {

// A wave format record of the rate (16-bit mono).
std::vector<uint8_t> Format(uint32_t rate) {
    std::vector<uint8_t> f(18, 0);
    f[0] = 1, f[2] = 1, f[14] = 16;
    for (int k = 0; k < 4; ++k) f[4 + k] = uint8_t(rate >> (8 * k));
    return f;
}

const SndWaveFormat* AsFormat(const std::vector<uint8_t>& f) { return reinterpret_cast<const SndWaveFormat*>(f.data()); }

uint32_t s_now = 0;
uint32_t Now() { return s_now; }

// One millisecond of 8 kHz audio of one value (8 samples: one level).
void Feed(CSndFilter* f, int16_t value, int ms = 1) {
    std::vector<int16_t> block(size_t(8 * ms), value);
    SndFilterProcessAll(f, block.data(), uint32_t(block.size() * 2));
}

float Live(CSndFilter* f) {
    float v = -1;
    f->Read(&v);
    return v;
}

struct FilterHolder {
    CSndFilter* f = SndFilterCreate(0);
    ~FilterHolder() { SndFilterRelease(f); }
};

TEST(SndFilter, CreateInitAndTheSoundTime) {
    // The filter takes the sound clock of the layer's last update, not the process clock.
    SndTestSetClock(Now);
    s_now = 123456;
    SndUpdate();
    s_now = 200000;
    FilterHolder h;
    auto* level = static_cast<CSndLevelFilter*>(h.f);
    EXPECT_EQ(level->ReadIndex(), 200u);
    std::vector<uint8_t> fmt = Format(8000);
    h.f->Init(AsFormat(fmt), 1000);
    EXPECT_EQ(level->InitTime(), 123456u);
    EXPECT_EQ(level->ReadIndex(), 200u);
    EXPECT_EQ(level->WriteIndex(), 0u);
    EXPECT_EQ(Live(h.f), 0.0f) << "not ready: the live level";
    SndTestSetClock(nullptr);
}

TEST(SndFilter, FullScaleRisesByBoundedStepsAndStopsAtTheTop) {
    FilterHolder h;
    std::vector<uint8_t> fmt = Format(8000);
    h.f->Init(AsFormat(fmt), 4000);
    float previous = 0, velocity = 0;
    int steps = 0;
    for (; steps < 3000; ++steps) {
        Feed(h.f, 32767);
        float now = Live(h.f);
        float v = now - previous;
        EXPECT_LE(v - velocity, 0.00009f + 1e-7f) << steps;
        EXPECT_GE(v, 0.0f) << steps;
        if (now >= 0.4f) break;
        velocity = v;
        previous = now;
    }
    EXPECT_LT(steps, 3000);
    EXPECT_FLOAT_EQ(Live(h.f), 0.4f);
    Feed(h.f, 32767, 50);
    EXPECT_FLOAT_EQ(Live(h.f), 0.4f) << "it stays at the top";
    // Silence: the fall accelerates by at most 0.00004 per step and stops at 0.
    previous = 0.4f;
    velocity = 0;
    for (steps = 0; steps < 5000; ++steps) {
        Feed(h.f, 0);
        float now = Live(h.f);
        float v = now - previous;
        EXPECT_GE(v - velocity, -0.00004f - 1e-7f) << steps;
        EXPECT_LE(v, 0.0f) << steps;
        if (now <= 0.0f) break;
        velocity = v;
        previous = now;
    }
    EXPECT_LT(steps, 5000);
    EXPECT_EQ(Live(h.f), 0.0f);
    Feed(h.f, 0, 20);
    EXPECT_EQ(Live(h.f), 0.0f);
}

TEST(SndFilter, ReaderFollowsTheRing) {
    FilterHolder h;
    std::vector<uint8_t> fmt = Format(8000);
    h.f->Init(AsFormat(fmt), 300);
    // 250 levels written: slots 0-249 hold a rising level.
    std::vector<float> written;
    for (int i = 0; i < 250; ++i) {
        Feed(h.f, int16_t(i * 20));
        written.push_back(Live(h.f));
    }
    ASSERT_NE(written[200], written[210]);
    ASSERT_NE(written[210], written[240]);
    SndFilterSetStepsAll(h.f, 10);
    float v;
    h.f->Read(&v);
    EXPECT_EQ(v, written[200]) << "the reader starts at slot 200";
    h.f->Read(&v);
    EXPECT_EQ(v, written[210]);
    for (int k = 0; k < 3; ++k) h.f->Read(&v);
    EXPECT_EQ(v, written[240]) << "and the reader is now at the writer's slot 250";
    h.f->Read(&v);
    EXPECT_EQ(v, 0.0f) << "caught up";
    h.f->Read(&v);
    EXPECT_EQ(v, 0.0f) << "a second read in the same instant";
    // Steps per read 0: the live level.
    SndFilterSetStepsAll(h.f, 0);
    EXPECT_EQ(Live(h.f), written.back());
    // Reset puts the reader at slot 200 again.
    SndFilterSetStepsAll(h.f, 1);
    SndFilterResetAll(h.f);
    h.f->Read(&v);
    EXPECT_EQ(v, written[200]);
}

TEST(SndFilter, SmallRingsWrapTheReaderStart) {
    // A ring shorter than the reader's start: the reader begins at 200 mod 150 = 50, inside the
    // ring.
    FilterHolder h;
    std::vector<uint8_t> fmt = Format(8000);
    h.f->Init(AsFormat(fmt), 150);
    EXPECT_EQ(static_cast<CSndLevelFilter*>(h.f)->ReadIndex(), 50u);
    std::vector<float> written;
    for (int i = 0; i < 100; ++i) {
        Feed(h.f, 30000);
        written.push_back(Live(h.f));
    }
    SndFilterSetStepsAll(h.f, 1);
    float v;
    h.f->Read(&v);
    EXPECT_EQ(v, written[50]);
}

TEST(SndFilter, InitAgainWithAShorterRing) {
    FilterHolder h;
    std::vector<uint8_t> fmt = Format(8000);
    h.f->Init(AsFormat(fmt), 1000);
    Feed(h.f, 30000, 900);
    auto* level = static_cast<CSndLevelFilter*>(h.f);
    EXPECT_EQ(level->WriteIndex(), 900u);
    h.f->Init(AsFormat(fmt), 100);
    EXPECT_LT(level->WriteIndex(), 100u);
    Feed(h.f, 30000, 250);
    EXPECT_LT(level->WriteIndex(), 100u);
    EXPECT_EQ(level->ReadIndex(), 0u); // 200 mod 100
}

TEST(SndFilter, ChainsAndReferences) {
    CSndFilter* a = SndFilterCreate(0);
    CSndFilter* b = SndFilterCreate(0);
    a->SetNext(b);
    std::vector<uint8_t> fmt = Format(8000);
    a->Init(AsFormat(fmt), 400);
    b->Init(AsFormat(fmt), 400);
    Feed(a, 32767, 30);
    EXPECT_GT(Live(b), 0.0f) << "processing reaches every filter of the chain";
    EXPECT_EQ(Live(a), Live(b));
    SndFilterSetStepsAll(a, 3);
    float va, vb;
    a->Read(&va);
    b->Read(&vb);
    EXPECT_EQ(va, 0.0f) << "30 levels written, the reader at 200";
    EXPECT_EQ(vb, 0.0f);
    SndFilterAddRef(a); // counted on b, the chain's last filter
    SndFilterRelease(b);
    SndFilterRelease(a); // the last reference: both go (a leak checker would tell otherwise)
}

TEST(SndFilter, DecodeThreadWritesWhileTheMainThreadReads) {
    // The writer fills a ring of 64 slots block by block while the reader follows: every level
    // read lies in [0, 0.4] and is one the writer stored or the caught-up 0.
    FilterHolder h;
    std::vector<uint8_t> fmt = Format(8000);
    h.f->Init(AsFormat(fmt), 64);
    SndFilterSetStepsAll(h.f, 2);
    Feed(h.f, 100); // ready
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 4000; ++i) Feed(h.f, int16_t((i * 37) % 32768), 1 + i % 3);
        done = true;
    });
    uint32_t reads = 0;
    while (!done || reads < 1000) {
        float v = -1;
        h.f->Read(&v);
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 0.4f);
        ++reads;
    }
    writer.join();
}

HV_CHILD_CASE(SndFilterKindOne) { SndFilterCreate(1); }
HV_CHILD_CASE(SndFilterNoSlots) {
    CSndFilter* f = SndFilterCreate(0);
    std::vector<uint8_t> fmt = Format(8000);
    f->Init(AsFormat(fmt), 0);
}
HV_CHILD_CASE(SndFilterProcessBeforeInit) {
    CSndFilter* f = SndFilterCreate(0);
    int16_t s[8] = {};
    f->Process(s, sizeof s);
}

TEST(SndFilter, CallerContract) {
    HvExpectAsserts({{"SndFilterKindOne", "SndFilter", 60},
                     {"SndFilterNoSlots", "SndFilter", 95},
                     {"SndFilterProcessBeforeInit", "SndFilter", 140}});
}

} // namespace

} // namespace snd_snd_filter_test
