// SndPartRecorder: a table of the sound layer's later parts (Engine/Snd/SndParts.h) whose every
// entry writes its name into one list of steps, so that tests see the order in which the front
// reaches them; the counts and the decode thread's start answer from fields the test sets.
// SndFixture: the set-up every front test shares: a driven clock, the recorder table, a
// recording device standing in for the FMOD Ex and DirectSound devices, and the layer put back
// as the program starts before and after each test.
// Threads: main thread only (the entries are called on the main thread).
#pragma once

#include "Base/rtl/Prop.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndParts.h"
#include "Engine/Snd/SndTest.h"
#include "tests/Snd/SndRecordingDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SndPartRecorder {

// The steps recorded so far ("threadStart", "cacheOnChannelVolume(3)", ...).
std::vector<std::string>& Steps();
// Steps whose text starts with prefix.
size_t Count(const std::string& prefix);
// Position of the first step at or after from that starts with prefix, or -1.
int Find(const std::string& prefix, size_t from = 0);

// Answers.
extern uint32_t threadStartResult; // 1
extern uint32_t voicesInUse;       // 0
extern uint32_t streamVoices;      // 0
extern uint32_t scriptQueue;       // 0
extern uint32_t wholeTasks;        // 0

// The table; Reset clears the steps and puts the answers back.
const SndPartTable& Table();
void Reset();

} // namespace SndPartRecorder

// The sound clock the tests drive.
extern uint32_t g_sndTestNow;

class SndFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Moves the clock on and runs one frame.
    void Frame(uint32_t ms);
    SndRecordingDevice device;

private:
    PropContext* m_oldContext = nullptr;
};
