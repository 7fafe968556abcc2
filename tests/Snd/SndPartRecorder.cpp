// The recorder of the sound layer's later parts and the front tests' fixture.
#include "tests/Snd/SndPartRecorder.h"

#include "Base/rtl/Prop.h"

#include <cstdio>

namespace SndPartRecorder {

uint32_t threadStartResult = 1;
uint32_t voicesInUse = 0;
uint32_t streamVoices = 0;
uint32_t scriptQueue = 0;
uint32_t wholeTasks = 0;

std::vector<std::string>& Steps() {
    static std::vector<std::string> steps;
    return steps;
}

// A prefix match: "musicOnChannel(1" would also count channel 10, so close the bracket to mean one
// channel.
size_t Count(const std::string& prefix) {
    size_t n = 0;
    for (const std::string& s : Steps())
        if (s.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

// A start beyond the end gives -1. Passing the last hit plus one finds the next step in order.
int Find(const std::string& prefix, size_t from) {
    const std::vector<std::string>& steps = Steps();
    for (size_t i = from; i < steps.size(); ++i)
        if (steps[i].compare(0, prefix.size(), prefix) == 0) return int(i);
    return -1;
}

namespace {

void Note(const std::string& step) {
    Steps().push_back(step);
}

// The step text is the function's own name, so renaming an entry changes what the tests have to
// search for.
#define SND_STEP(name) \
    void name() { Note(#name); }
SND_STEP(soundsResetScripts)
SND_STEP(soundsDestroyOthers)
SND_STEP(soundsDestroyAll)
SND_STEP(soundsReapOneShots)
SND_STEP(soundsRunScriptSteps)
SND_STEP(soundsSelectVoices)
SND_STEP(soundsAdvanceEnvelopes)
SND_STEP(soundsApplyEax)
SND_STEP(soundsReapplyVolumes)
SND_STEP(cacheSetBudget)
SND_STEP(cacheDropSoundData)
SND_STEP(cacheRelease)
SND_STEP(cacheAdvance)
SND_STEP(cacheEvict)
SND_STEP(threadStop)
SND_STEP(threadReap)
SND_STEP(musicStopAll)
SND_STEP(musicUpdate)
SND_STEP(environmentsUpdate)
SND_STEP(environmentsOff)
SND_STEP(environmentsShutdown)
#undef SND_STEP

uint32_t soundsVoicesInUse() { return voicesInUse; }
// The count queries record no step, so however often the front asks, the order of steps stays
// readable.
uint32_t soundsStreamVoices() { return streamVoices; }
uint32_t soundsScriptQueue() { return scriptQueue; }
uint32_t threadWholeTasks() { return wholeTasks; }
uint32_t threadStart() {
    Note("threadStart");
    return threadStartResult;
}
void cacheOnChannelVolume(uint32_t channel) { Note("cacheOnChannelVolume(" + std::to_string(channel) + ")"); }
void musicOnChannel(uint32_t channel) { Note("musicOnChannel(" + std::to_string(channel) + ")"); }
void musicOnVariable(uint32_t key, uint32_t value) {
    char text[64];
    // The key is padded to eight hex digits: key 5 with value 7 gives "musicOnVariable(0x00000005,
    // 7)".
    std::snprintf(text, sizeof text, "musicOnVariable(0x%08X, %u)", key, value);
    Note(text);
}
void scriptsSeed(uint32_t seed) { Note("scriptsSeed(" + std::to_string(seed) + ")"); }
uint32_t environmentsLoad(const wchar_t* name) {
    Note("environmentsLoad(" + std::string(name ? "name" : "null") + ")");
    return 1;
}

// Filled by position, so the order must follow the fields of SndPartTable. Many entries share one
// signature, and two of them swapped would still compile but record each other's names.
const SndPartTable kTable = {
    soundsResetScripts,   soundsDestroyOthers,  soundsDestroyAll,     soundsReapOneShots,
    soundsRunScriptSteps, soundsSelectVoices,   soundsAdvanceEnvelopes, soundsApplyEax,
    soundsReapplyVolumes, soundsVoicesInUse,    soundsStreamVoices,   soundsScriptQueue,
    cacheSetBudget,       cacheDropSoundData,   cacheRelease,         cacheAdvance,
    cacheEvict,           cacheOnChannelVolume, threadStart,          threadStop,
    threadReap,           threadWholeTasks,     musicStopAll,         musicUpdate,
    musicOnChannel,       musicOnVariable,      scriptsSeed,          environmentsLoad,
    environmentsUpdate,   environmentsOff,      environmentsShutdown,
};

} // namespace

const SndPartTable& Table() {
    return kTable;
}

void Reset() {
    Steps().clear();
    threadStartResult = 1;
    voicesInUse = 0;
    streamVoices = 0;
    scriptQueue = 0;
    wholeTasks = 0;
}

} // namespace SndPartRecorder

uint32_t g_sndTestNow = 0;

namespace {

uint32_t TestClock() {
    return g_sndTestNow;
}

} // namespace

void SndFixture::SetUp() {
    // The layer's start draws its seed from the thread's context, as the client's main thread has.
    m_oldContext = PropGetCurrent();
    PropSetCurrent(PropGetDefault());
    g_sndTestNow = 100000;
    SndTestSetClock(TestClock);
    SndTestSetParts(&SndPartRecorder::Table());
    SndTestSetDevices(&device, &device);
    SndTestReset();
    SndPartRecorder::Reset();
    device.ClearCalls();
}

void SndFixture::TearDown() {
    SndTestReset();
    SndTestSetDevices(nullptr, nullptr);
    SndTestSetParts(nullptr);
    SndTestSetClock(nullptr);
    PropSetCurrent(m_oldContext);
}

void SndFixture::Frame(uint32_t ms) {
    // The clock moves before the update, so the frame already sees the new time.
    g_sndTestNow += ms;
    SndUpdate();
}
