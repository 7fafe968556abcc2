// The later parts of the sound layer, as the front reaches them (see SndParts.h).
#include "Engine/Snd/SndParts.h"

#include "Engine/Snd/SndMusic.h"
#include "Engine/Snd/SndScript.h"
#include "Engine/Snd/SndCategory.h"
#include "Engine/Snd/SndEnv.h"
#include "Engine/Snd/SndSound.h"
#include "Engine/Snd/SndSoundLocal.h"
#include "Engine/Snd/SndTest.h"

#include <atomic>

namespace {

// Gathers the entry points of the sound layer's parts into one constant table and hands out
// whichever table is current. Most entries point straight at a part's function; the small
// functions at the top adapt those whose arguments or results need converting, or which go through
// an overloaded name. Readers fetch the table through an atomic pointer, which tests can aim at a
// table of their own and later set back.
HSndScriptCode BuildCode(HRiff riff, const wchar_t* name) {
    return SndScriptCodeCreate(name, riff);
}
// HandleClose is overloaded by handle type; the parameter type here selects the one for script
// code.
void CloseCode(HSndScriptCode code) {
    HandleClose(code);
}
uint32_t StepScript(HSndScriptContext context, uint32_t* eaxDue) {
    bool request = false;
    uint32_t delay = SndScriptStepTakingRequest(context, &request);
    // The request is always taken from the script, even when the caller passes null and does not
    // want to hear of it.
    if (eaxDue) *eaxDue = request ? 1u : 0u;
    return delay;
}
void CloseContext(HSndScriptContext context) {
    HandleClose(context);
}
uint32_t ScriptEnvironment(HSndScriptContext context) {
    return uint32_t(SndScriptGetEnvironment(context)); // none (-1) reads 0xFFFFFFFF
}
void SetScriptArgs(HSndScriptContext context, uint32_t a, uint32_t b) {
    // The value keeps its bits but is read as signed, so 0xFFFFFFFF sets the variable to -1.
    SndScriptSetVariable(context, a, int32_t(b));
}
uint32_t LoadEnvironments(const wchar_t* name) {
    return SndEnvironmentsLoad(name);
}

// A sound's properties from its category's room level.
void SoundEaxProps(const Vector3& position, uint32_t categoryId, SndSoundEax* out, float* nextTest, float* target) {
    ISndCategory* category = SndGetCategory(categoryId);
    // A sound whose category is not found is computed with effects 0 instead of being skipped.
    SndComputeSoundEax(position, category ? category->GetEffects() : 0, out, nextTest, target);
}

// Each part names its entry points here as it joins the program.
SndPartTable MakeParts() {
    // Starts with every entry null, the value that tells the front a part is absent, so an entry
    // left out below is skipped and not called through garbage.
    SndPartTable t = {};
    t.soundsResetScripts = &SndResetScriptSounds;
    t.soundsDestroyOthers = &SndDestroyOtherSounds;
    t.soundsDestroyAll = &SndDestroyAll;
    t.soundsReapOneShots = &SndReapOneShots;
    t.soundsRunScriptSteps = &SndRunScripts;
    t.soundsSelectVoices = &SndSelectVoices;
    t.soundsAdvanceEnvelopes = &SndAdvanceEnvelopes;
    t.soundsApplyEax = &SndApplySoundEax;
    t.soundsReapplyVolumes = &SndReapplyVolumes;
    t.soundsVoicesInUse = &SndCountVoices;
    t.soundsStreamVoices = &SndCountStreams;
    t.soundsScriptQueue = &SndCountScripts;
    t.cacheSetBudget = &SndCacheSetBudget;
    t.cacheDropSoundData = &SndCacheDropAudio;
    t.cacheRelease = &SndCacheRelease;
    t.cacheAdvance = &SndCacheUpdatePending;
    t.cacheEvict = &SndCacheEvict;
    t.cacheOnChannelVolume = &SndCacheNotifyChannel;
    t.threadStart = &SndDecodeThreadStart;
    t.threadStop = &SndDecodeThreadStop;
    t.threadReap = &SndReapDecodeTasks;
    t.threadWholeTasks = &SndCountDecodes;
    // The three ways to end music differ: this one fades the front over its own fade time,
    // musicFadeAll takes the time from the caller, and musicDestroyAll cuts at once.
    t.musicStopAll = &SndMusicStopAll;
    t.musicUpdate = &SndMusicUpdate;
    t.musicOnChannel = &SndMusicOnChannelVolume;
    t.musicOnVariable = &SndMusicOnVariable;
    t.musicDestroyAll = &SndMusicDestroyAll;
    t.musicFadeAll = &SndMusicFadeOut;
    t.scriptsSeed = &SndScriptSeed;
    t.scriptsBuildCode = &BuildCode;
    t.scriptsCloseCode = &CloseCode;
    t.scriptsCreateContext = &SndScriptContextCreate;
    t.scriptsStep = &StepScript;
    t.scriptsReset = &SndScriptRestart;
    t.scriptsStop = &SndScriptStop;
    t.scriptsClose = &CloseContext;
    t.scriptsSetVolume = &SndScriptSetVolume;
    t.scriptsSetPosition = &SndScriptSetPosition;
    t.scriptsGetLevel = &SndScriptGetLevel;
    t.scriptsSetArgs = &SetScriptArgs;
    t.scriptsGetEnvironment = &ScriptEnvironment;
    t.environmentsLoad = &LoadEnvironments;
    t.environmentsUpdate = &SndEnvironmentUpdate;
    t.environmentsOff = &SndEnvironmentOff;
    t.environmentsShutdown = &SndFreeEnvironments;
    t.environmentsSoundDefaults = &SndGetSoundEaxDefaults;
    t.environmentsPrepareSounds = &SndEnvironmentFrameStart;
    t.environmentsSoundProps = &SoundEaxProps;
    t.environmentsFadeOcclusion = &SndFadeOcclusion;
    return t;
}

// Filled during static initialisation, so other files' static initialisers should not rely on its
// entries.
const SndPartTable kSndParts = MakeParts();

std::atomic<const SndPartTable*> s_parts{&kSndParts};

} // namespace

const SndPartTable& SndParts() {
    // The caller gets a reference to the table current at this moment; one held across a swap
    // still names the old table.
    return *s_parts.load(std::memory_order_acquire);
}

void SndTestSetParts(const SndPartTable* parts) {
    // Null puts the module's own table back. Only the pointer is stored, so a test's table must
    // live until it is replaced. The release store pairs with the acquire load in SndParts, so a
    // reader that sees the new pointer also sees the entries written before it.
    s_parts.store(parts ? parts : &kSndParts, std::memory_order_release);
}
