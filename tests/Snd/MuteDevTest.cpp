// The mute device: buffer records, duplicates, positions moved on by the sound clock, the
// scratch block, and its bookkeeping under calls from two threads at once.
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndDevice.h"
#include "Engine/Snd/SndTest.h"
#include "tests/Snd/SndPartRecorder.h"
#include "tests/support/HvAssertCases.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

SndWaveFormat Format(uint32_t bytesPerSecond) {
    SndWaveFormat f{};
    f.formatTag = 1;
    f.channels = 2;
    f.samplesPerSec = bytesPerSecond / 4;
    f.avgBytesPerSec = bytesPerSecond;
    f.blockAlign = 4;
    f.bitsPerSample = 16;
    return f;
}

// The mute device as the current device, the clock at a first frame.
class MuteDev : public SndFixture {
protected:
    void SetUp() override {
        SndFixture::SetUp();
        baseline = SndTestMuteBufferCount();
        SndSetDeviceType(kSndDeviceMute);
        SndInit(0);
        ASSERT_EQ(SndGetDevice(), SndGetMuteDevice());
        mute = SndGetDevice();
        Frame(0);
    }
    void TearDown() override {
        EXPECT_EQ(SndTestMuteBufferCount(), baseline) << "a buffer was left behind";
        SndFixture::TearDown();
    }
    uint32_t Position(SndDevSound s) {
        uint32_t p = 0xFFFFFFFFu;
        EXPECT_EQ(mute->GetPlayPosition(s, &p), 1u);
        return p;
    }
    ISndDevice* mute = nullptr;
    uint32_t baseline = 0;
};

TEST_F(MuteDev, AOneShotEndsWhenItWouldHaveBeenHeard) {
    SndWaveFormat f = Format(176400);
    SndDevSound s = mute->CreateSound(0, &f, 176400, nullptr);
    mute->Play(nullptr, &f, s);
    // No listener is ever set: the frames alone move it on, 200 ms x 176,400 / 1000 each.
    for (uint32_t i = 1; i <= 4; ++i) {
        Frame(200);
        EXPECT_EQ(mute->IsPlaying(s), 1u) << i;
        EXPECT_EQ(Position(s), 35280u * i);
    }
    Frame(200);
    EXPECT_EQ(mute->IsPlaying(s), 0u);
    EXPECT_EQ(Position(s), 176399u);
    EXPECT_EQ(mute->ReleaseSound(s), 0u);
}

TEST_F(MuteDev, PositionsMoveEveryFrameWhateverTheListenerRate) {
    SndSetQuality(0); // the listener goes out at most every 200 ms
    SndWaveFormat f = Format(1000);
    SndDevSound s = mute->CreateSound(0x10, &f, 100000, nullptr);
    mute->Play(nullptr, &f, s);
    uint32_t total = 0;
    const uint32_t steps[] = {16, 33, 16, 950, 5};
    for (uint32_t ms : steps) {
        Frame(ms);
        total += ms < 200 ? ms : 200;
        EXPECT_EQ(Position(s), total) << ms;
    }
    mute->ReleaseSound(s);
}

TEST_F(MuteDev, ADuplicateIsTheSameRecord) {
    SndWaveFormat f = Format(44100);
    SndDevSound source = mute->CreateSound(0, &f, 1000000, nullptr);
    mute->Play(nullptr, &f, source);
    Frame(100);
    ASSERT_EQ(Position(source), 4410u);
    SndDevSound dup = mute->DuplicateSound(source);
    EXPECT_EQ(dup, source);
    mute->Play(nullptr, &f, dup); // restarts the source
    EXPECT_EQ(Position(source), 0u);
    Frame(50);
    EXPECT_EQ(Position(source), 2205u);
    EXPECT_EQ(Position(dup), 2205u);
    EXPECT_EQ(mute->ReleaseSound(dup), 1u);
    EXPECT_EQ(mute->IsPlaying(source), 1u);
    EXPECT_EQ(mute->ReleaseSound(source), 0u);
}

TEST_F(MuteDev, ALoopKeepsTheRemainderAndStopLoopingEndsIt) {
    struct Case {
        uint32_t flags;
    } cases[] = {{0x10}, {0x4000}, {0x40000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        SndWaveFormat f = Format(44100);
        SndDevSound s = mute->CreateSound(c.flags, &f, 1000, nullptr);
        mute->Play(nullptr, &f, s);
        Frame(200); // 8,820 bytes: the size passed eight times
        EXPECT_EQ(Position(s), 820u);
        EXPECT_EQ(mute->IsPlaying(s), 1u);
        mute->StopLooping(s);
        Frame(200);
        EXPECT_EQ(mute->IsPlaying(s), 0u);
        EXPECT_EQ(Position(s), 999u);
        mute->ReleaseSound(s);
    }
}

TEST_F(MuteDev, LockHandsOutTheScratchBlock) {
    SndWaveFormat f = Format(44100);
    SndDevSound s = mute->CreateSound(0, &f, 4096, nullptr);
    void* p1 = nullptr;
    void* p2 = &f;
    uint32_t n1 = 0, n2 = 7;
    EXPECT_EQ(mute->Lock(s, 0, 10000000, &p1, &n1, &p2, &n2), 1u);
    EXPECT_NE(p1, nullptr);
    EXPECT_EQ(n1, 10000000u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0u);
    EXPECT_GE(SndTestMuteScratchCapacity(), 10004096u);
    static_cast<uint8_t*>(p1)[9999999] = 1; // writable to its end
    mute->Unlock(s, p1, n1, p2, n2);
    // Only the outputs asked for are written.
    EXPECT_EQ(mute->Lock(s, 0, 16, &p1, nullptr, nullptr, nullptr), 1u);
    mute->Unlock(s, p1, 16, nullptr, 0);
    mute->ReleaseSound(s);
}

TEST_F(MuteDev, ReferencesAndReleaseKeepTheRecords) {
    SndWaveFormat f = Format(44100);
    SndDevSound s = mute->CreateSound(0, &f, 10, nullptr);
    EXPECT_EQ(SndTestMuteBufferCount(), baseline + 1);
    mute->AddRefSound(s);
    EXPECT_EQ(mute->ReleaseSound(s), 1u);
    // The list survives Release and a new start.
    mute->Release();
    EXPECT_EQ(mute->Init(), 1u);
    EXPECT_EQ(SndTestMuteBufferCount(), baseline + 1);
    EXPECT_EQ(mute->ReleaseSound(s), 0u);
    EXPECT_EQ(SndTestMuteBufferCount(), baseline);
    EXPECT_STREQ(mute->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(mute->GetVendorName(), "Unknown Vendor");
}

TEST_F(MuteDev, TwoThreadsAtOnce) {
    // The decode thread creates, locks, fills, duplicates and releases buffers while the main
    // thread runs frames, creates and releases its own and reads the same records; both take and
    // drop references on one shared buffer. A lost update shows as a wrong count at the end.
    SndWaveFormat f = Format(176400);
    SndDevSound shared = mute->CreateSound(0x10, &f, 65536, nullptr);
    mute->Play(nullptr, &f, shared);
    constexpr uint32_t kRounds = 20000;
    std::atomic<int> ready{0};
    auto gate = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
    };
    std::thread decode([&] {
        gate();
        for (uint32_t i = 0; i < kRounds; ++i) {
            mute->AddRefSound(shared);
            SndDevSound s = mute->CreateSound(i & 1 ? 0x10 : 0, &f, 4096 + i % 7, nullptr);
            if (i % 8 == 0) {
                void* p = nullptr;
                uint32_t n = 0;
                mute->Lock(s, 0, 4096, &p, &n, nullptr, nullptr);
                static_cast<uint8_t*>(p)[0] = uint8_t(i);
                mute->Unlock(s, p, n, nullptr, 0);
            }
            mute->Play(nullptr, &f, s);
            SndDevSound d = mute->DuplicateSound(s);
            uint32_t pos = 0;
            mute->GetPlayPosition(shared, &pos);
            mute->ReleaseSound(d);
            mute->ReleaseSound(s);
            mute->ReleaseSound(shared);
        }
    });
    gate();
    for (uint32_t i = 0; i < kRounds; ++i) {
        mute->AddRefSound(shared);
        SndDevSound mine = mute->CreateSound(0, &f, 100000, nullptr);
        mute->Play(nullptr, &f, mine);
        if (i % 64 == 0) Frame(16);
        mute->IsPlaying(shared);
        mute->ReleaseSound(mine);
        mute->ReleaseSound(shared);
    }
    decode.join();
    EXPECT_EQ(SndTestMuteBufferCount(), baseline + 1);
    EXPECT_EQ(mute->ReleaseSound(shared), 0u);
}

HV_CHILD_CASE(MuteLockTwice) {
    ISndDevice* mute = SndGetMuteDevice();
    void* p = nullptr;
    mute->Init();
    mute->Lock(SndDevSound::None, 0, 16, &p, nullptr, nullptr, nullptr);
    mute->Lock(SndDevSound::None, 0, 16, &p, nullptr, nullptr, nullptr);
}
HV_CHILD_CASE(MuteUnlockWithoutLock) {
    SndGetMuteDevice()->Unlock(SndDevSound::None, nullptr, 0, nullptr, 0);
}

TEST(MuteDevAsserts, LockMisuse) {
    HvExpectAsserts({{"MuteLockTwice", "MuteDev", 190}, {"MuteUnlockWithoutLock", "MuteDev", 298}});
}

} // namespace
