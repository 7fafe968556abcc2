// The recording device itself: what later sound tests rely on when they drive the layer
// through it (its sounds, locks, script answers and log).
#include "tests/Snd/SndRecordingDevice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One original and one duplicate run through the whole test: 8 bytes of data, sound 1 made by
// CreateSound and sound 2 by DuplicateSound. The checks depend on this order, since handles and
// log positions are both counted from the first call.
TEST(SndRecordingDevice, SoundsDuplicatesAndLocks) {
    SndRecordingDevice dev;
    SndWaveFormat f{1, 2, 22050, 88200, 4, 16, 0};
    const uint8_t pcm[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SndDevSound a = dev.CreateSound(0x10, &f, 8, pcm);
    EXPECT_EQ(a, SndRecordingDevice::Handle(1));
    SndDevSound b = dev.DuplicateSound(a);
    EXPECT_EQ(dev.Get(b).duplicateOf, 1u);
    EXPECT_EQ(dev.Get(b).data, dev.Get(a).data); // one block of data
    // Bit 0x10 of the creation flags marks a loop, so the record reads looping 1 before any Play.
    EXPECT_EQ(dev.Get(a).looping, 1u);
    EXPECT_EQ(std::memcmp(dev.Get(a).data->data(), pcm, 8), 0);
    // A lock that passes the end comes in two pieces.
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // Offset 6 plus 5 bytes passes the end at 8: two bytes come from 6 and 7, the other three from
    // the start of the data.
    ASSERT_EQ(dev.Lock(a, 6, 5, &p1, &n1, &p2, &n2), 1u);
    EXPECT_EQ(n1, 2u);
    EXPECT_EQ(n2, 3u);
    EXPECT_EQ(static_cast<uint8_t*>(p1)[0], 7);
    EXPECT_EQ(static_cast<uint8_t*>(p2)[0], 1);
    dev.Unlock(a, p1, n1, p2, n2);
    // An offset equal to the size is already outside, so Lock answers 0 and does not wrap to the
    // start.
    EXPECT_EQ(dev.Lock(a, 8, 1, &p1, &n1, &p2, &n2), 0u);
    dev.Play(nullptr, &f, b);
    // Volume is held to -10000..0 millibels: 300 becomes 0 and -20000 becomes -10000.
    dev.SetVolume(b, 300);
    EXPECT_EQ(dev.Get(b).volume, 0);
    dev.SetVolume(b, -20000);
    EXPECT_EQ(dev.Get(b).volume, -10000);
    EXPECT_EQ(dev.IsPlaying(b), 1u);
    dev.SetPlaying(b, 0);
    EXPECT_EQ(dev.IsPlaying(b), 0u);
    EXPECT_EQ(dev.LiveSounds(), 2u);
    // ReleaseSound returns the references left, so the extra one makes the first release answer 1
    // and the second 0.
    dev.AddRefSound(a);
    EXPECT_EQ(dev.ReleaseSound(a), 1u);
    EXPECT_EQ(dev.ReleaseSound(a), 0u);
    EXPECT_EQ(dev.ReleaseSound(b), 0u);
    EXPECT_EQ(dev.LiveSounds(), 0u);
    EXPECT_EQ(dev.Count("ReleaseSound("), 3u);
    EXPECT_EQ(dev.Find("Lock(#1, 6, 5)"), 2); // after CreateSound and DuplicateSound
}

TEST(SndRecordingDevice, ScriptedAnswers) {
    SndRecordingDevice dev;
    dev.script.createFails = true;
    EXPECT_EQ(dev.CreateSound(0, nullptr, 4, nullptr), SndDevSound::None);
    dev.script.createFails = false;
    SndDevSound a = dev.CreateSound(0, nullptr, 4, nullptr);
    dev.script.duplicateFails = true;
    EXPECT_EQ(dev.DuplicateSound(a), SndDevSound::None);
    // The count is of Update calls: the first leaves the flag at 0, the second raises it.
    // ClearError lowers it again, and SetFatal raises it without an Update.
    dev.script.fatalAfterUpdates = 2;
    dev.Update();
    EXPECT_EQ(dev.HasFatalError(), 0u);
    dev.Update();
    EXPECT_EQ(dev.HasFatalError(), 1u);
    dev.ClearError();
    EXPECT_EQ(dev.HasFatalError(), 0u);
    dev.SetFatal(1);
    EXPECT_EQ(dev.HasFatalError(), 1u);
    // A failing Init is still logged, so a test can tell a refused call from one never made.
    dev.script.initResult = 0;
    EXPECT_EQ(dev.Init(), 0u);
    EXPECT_EQ(dev.Names().back(), "Init");
    dev.ClearCalls();
    EXPECT_TRUE(dev.Calls().empty());
    dev.ReleaseSound(a);
}

} // namespace
