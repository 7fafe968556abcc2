// Sounds, their handles, the voices they hold, priorities, envelopes and the per-frame steps
// of the sounds.
#include "Engine/Snd/SndSound.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Pool.h"
#include "Base/rtl/PriQ.h"
#include "Ed/EdError.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndCategory.h"
#include "Engine/Snd/SndEnv.h"
#include "Engine/Snd/SndSoundLocal.h"

#include <algorithm>
#include <cstring>
#include <new>

// Owns the playing sounds, from the play call to their destruction, and decides which of them hold
// a device voice. SndPlayEx builds a sound in a pool and attaches it to its cache entry, which
// later polls its stream, starts it or gives it a script. Voiced and waiting sounds sit in the
// playing queue, script sounds in the timer queue, and looping 3D sounds also in the virtual list,
// from which SndSelectVoices swaps voices in and out. The per-frame functions walk these shared
// lists, and the sound's destructor unlinks it from them. Handles point to sounds only weakly, so
// a handle can outlive its sound.
class CSoundHandle;

namespace {

constexpr char kSource[] = "SndSound";
constexpr uint32_t kVoiceLimit = 256;

// A queue place: the heap link, then the ordering key right after it.
struct QueueSlot {
    // The queues are told only where the link sits, so the key has to stay directly behind it.
    PriQLink link;
    uint32_t key = 0;
};

// The sound interface, 16 operations in slot order.
class ISndSound {
public:
    virtual ~ISndSound() = default;                             // 0
    virtual void DetachHandle() = 0;                            // 1
    virtual void SetPosition(const Vector3& position) = 0;      // 2
    virtual void SetVolume(float level) = 0;                    // 3
    virtual HSndScriptContext GetScriptContext() const = 0;     // 4
    virtual SndDevSound GetDeviceSound() const = 0;             // 5
    virtual int32_t GetFinalVolume() const = 0;                 // 6
    virtual uint32_t IsVirtual() const = 0;                     // 7
    virtual uint32_t PollStream() = 0;                          // 8
    virtual uint32_t Start() = 0;                               // 9
    virtual uint32_t IsActive() = 0;                            // 10
    virtual void StartScript(HSndScriptCode code) = 0;          // 11
    virtual void OnChannelVolume(uint32_t channel) = 0;         // 12
    virtual int32_t GetUserVolume() const = 0;                  // 13
    virtual float GetLevel() = 0;                               // 14
    virtual void StopScript() = 0;                              // 15
};

} // namespace

// Built by placement new in the sound pool and ended by SndSoundDestroy, not by delete. After its
// start a sound either holds a voice, is virtual, or runs a script.
class CSoundImp final : public ISndSound {
public:
    CSoundImp(CSndCacheImp* entry, CSoundHandle* handle, const SndPlayDesc& desc, uint32_t flags);
    ~CSoundImp() override;

    void DetachHandle() override;
    void SetPosition(const Vector3& position) override;
    void SetVolume(float level) override;
    HSndScriptContext GetScriptContext() const override { return m_script; }
    SndDevSound GetDeviceSound() const override { return m_voice; }
    int32_t GetFinalVolume() const override { return m_desc.finalVolume; }
    uint32_t IsVirtual() const override { return m_virtual; }
    uint32_t PollStream() override;
    uint32_t Start() override;
    uint32_t IsActive() override;
    void StartScript(HSndScriptCode code) override;
    void OnChannelVolume(uint32_t channel) override;
    int32_t GetUserVolume() const override { return m_desc.userVolume; }
    float GetLevel() override;
    void StopScript() override;

    // The rest, for the module's own steps.
    void UpdateFinalVolume();
    bool Audible();
    void BecomeVirtual();
    uint32_t BecomeReal();
    bool Plays();
    void SendEax();
    uint32_t PriorityClass() const;

    SndLink m_entryLink;
    QueueSlot m_play;
    // Used only by script sounds; the key is the time of the next step.
    QueueSlot m_timer;
    SndLink m_oneShotLink, m_envelopeLink, m_virtualLink;
    // The sound's own copy of the caller's description; its flags change as the sound is started,
    // stripped of 3D or done with an envelope.
    SndPlayDesc m_desc;
    // Written by Audible and read as the sort key in SndSelectVoices, so it is valid only after
    // that test.
    float m_distSq = 0.0f;
    // Null once the handle is detached or gone. The two sides point at each other, and whichever
    // dies first clears the other's pointer.
    CSoundHandle* m_handle = nullptr;
    SndDevSound m_voice = SndDevSound::None;
    HSndScriptContext m_script = HSndScriptContext::None;
    CSndCacheImp* m_entry = nullptr;
    // Start sets the three together; the last two then move on with each envelope or filter tick.
    uint32_t m_startTime = 0, m_envelopeTime = 0, m_filterTime = 0;
    // Open only while a stream's voice is being prepared.
    HDecodeTask m_stream = HDecodeTask::None;
    // 1 while the sound is kept track of without a place in the playing queue.
    uint32_t m_virtual = 0;
    // Raw storage read as SndSoundEax through casts, hence the explicit alignment.
    alignas(4) uint8_t m_eax[48] = {};
    float m_eaxNextTest = 0.0f; // sound clock seconds of the next line-of-sight test, 0 never
    float m_eaxTarget = 1.0f;   // occlusion level the sound moves toward
    SndLink m_zoneLink;         // in the environments' zone list
    ISndCategory* m_category = nullptr;
    // Says that the stream share and streamVoices were charged, so the destructor gives back
    // exactly what PollStream took.
    uint32_t m_streamCounted = 0;
    uint32_t m_pass = 0;
};

namespace {

struct SoundState {
    PriQ<CSoundImp, PriQOrderLargestU32> playing;
    PriQ<CSoundImp, PriQOrderTime> timers;
    bool queuesReady = false;
    SndList oneShots, envelopes, virtuals;
    // Scratch space for SndSelectVoices, kept between calls to save allocations.
    Array<CSoundImp*> candidates;
    uint32_t streamVoices = 0;
    Pool soundPool;
    CSoundImp* stepping = nullptr; // the sound whose script step runs, null once it is destroyed
};

SoundState& S() {
    static SoundState* s = new SoundState; // lives as long as the process
    return *s;
}

ISndDevice* Dev() {
    return SndGetDevice();
}

} // namespace

// ---- The handle object ---------------------------------------------------------------------

class CSoundHandle final : public CRefObject {
public:
    CSoundHandle() = default;
    ~CSoundHandle() override {
        CSoundImp* sound = m_sound;
        if (!sound) return;
        // Both pointers are cut before the sound is destroyed, so its destructor does not reach
        // back into this half-dead handle.
        sound->m_handle = nullptr;
        m_sound = nullptr;
        // A loop or a script would go on for ever without its owner; a one-shot plays out.
        if ((sound->m_desc.flags & kSndPlayLoop) || sound->m_script != HSndScriptContext::None)
            SndSoundDestroy(sound);
    }
    CSoundImp* m_sound = nullptr;
};

namespace {

// Null means that the handle is still there but its sound has ended; the handle operations build
// on this.
CSoundImp* SoundOf(HSound sound) {
    auto* record = reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(sound));
    auto* h = static_cast<CSoundHandle*>(HandleGetObject(record, HandleTagSound));
    return h ? h->m_sound : nullptr;
}

const SndWaveFormat* FormatOf(CSoundImp* s) {
    return SndCacheGetFormat(s->m_entry);
}

} // namespace

// ---- Creation and destruction ----------------------------------------------------------------

CSoundImp::CSoundImp(CSndCacheImp* entry, CSoundHandle* handle, const SndPlayDesc& desc, uint32_t flags)
    : m_desc(desc) {
    SoundState& s = S();
    // The lists hand back a link's owner, so every link must name this sound before it is put
    // anywhere.
    m_entryLink.owner = m_oneShotLink.owner = m_envelopeLink.owner = m_virtualLink.owner = m_zoneLink.owner = this;
    m_desc.flags = flags;
    const SndPartTable& parts = SndParts();
    if (parts.environmentsSoundDefaults) parts.environmentsSoundDefaults(reinterpret_cast<SndSoundEax*>(m_eax));
    m_handle = handle;
    if (handle) handle->m_sound = this;
    m_entry = entry;
    SndCacheAttachSound(entry, this, &m_entryLink);
    // From here on a category is set, and later code reads categoryId without testing the flag.
    if (!(m_desc.flags & kSndPlayCategory)) {
        m_desc.categoryId = SndGetDefaultCategoryId();
        m_desc.flags |= kSndPlayCategory;
    }
    // Without the flag the caller's offset is ignored, so a leftover value in a reused description
    // does no harm.
    if (!(m_desc.flags & kSndPlayVolume)) m_desc.volumeOffset = 0;
    if (m_desc.flags & (kSndPlayEnvelopeMask | kSndPlayFiltered)) {
        s.envelopes.PushBack(&m_envelopeLink);
        // Evaluating at 0 gives the starting values. This comes before UpdateFinalVolume, which
        // needs the volume offset.
        if (m_desc.flags & kSndPlayPitchEnvelope) m_desc.frequencyRatio = m_desc.pitchEnvelope.Evaluate(0);
        if (m_desc.flags & kSndPlayPanEnvelope) m_desc.pan = m_desc.panEnvelope.Evaluate(0);
        if (m_desc.flags & kSndPlayVolumeEnvelope) m_desc.volumeOffset = m_desc.volumeEnvelope.Evaluate(0);
    }
    m_category = SndGetCategory(m_desc.categoryId);
    ED_ASSERT(m_category != nullptr, kSource, 180);
    // Channel 0 means that the caller did not choose one. It has to be settled before the volume
    // and the priority, which both depend on it.
    if ((m_desc.flags & kSndPlayChannelMask) == 0) m_desc.flags |= m_category->GetSoundType() & kSndPlayChannelMask;
    m_desc.finalVolume = 0;
    UpdateFinalVolume();
    // The queue keeps the largest key on top, so the inversion puts the least important sound
    // there: class 0 becomes 0xFFFFFFFF and class 6 becomes 0xFFFFFFF9. The key is set before the
    // sound is added, as the queue orders by it.
    m_play.key = ~PriorityClass();
    s.playing.Add(this);
}

CSoundImp::~CSoundImp() {
    SoundState& s = S();
    // Tells SndRunScripts, which may be further up the call stack, that the sound it is stepping
    // no longer exists.
    if (s.stepping == this) s.stepping = nullptr;
    if (m_handle) {
        // The handle stays open for its owner and from now on reports a sound that is not playing.
        m_handle->m_sound = nullptr;
        m_handle = nullptr;
    }
    if (m_streamCounted) {
        SndCacheReleaseStreamShare(m_entry);
        --s.streamVoices;
        m_streamCounted = 0;
    }
    SndCacheDetachSound(m_entry, &m_entryLink);
    if (m_voice != SndDevSound::None) Dev()->ReleaseSound(m_voice);
    m_voice = SndDevSound::None;
    // Pairs with AddPlaying in Start; sounds that were refused there, and virtual loops, do not
    // carry the flag.
    if (m_desc.flags & kSndPlayCounted) m_category->RemovePlaying();
    const SndPartTable& parts = SndParts();
    // Closing the context closes its components' handles, which ends the loops and scripts among
    // them.
    if (m_script != HSndScriptContext::None && parts.scriptsClose) parts.scriptsClose(m_script);
    m_script = HSndScriptContext::None;
    if (m_stream != HDecodeTask::None) SndCloseDecodeTask(m_stream);
    m_stream = HDecodeTask::None;
    // Called whether or not the sound is in the list, so this relies on Remove accepting a link or
    // sound that is not queued.
    s.virtuals.Remove(&m_virtualLink);
    s.envelopes.Remove(&m_envelopeLink);
    s.oneShots.Remove(&m_oneShotLink);
    s.timers.Remove(this);
    s.playing.Remove(this);
    SndEnvironmentRemoveZone(&m_zoneLink);
}

// The memory belongs to the pool, so the destructor is called by hand. Callers must not touch the
// sound afterwards.
void SndSoundDestroy(CSoundImp* sound) {
    sound->~CSoundImp();
    S().soundPool.Free(sound);
}

void SndSoundFreePools() {
    SoundState& s = S();
    // Freeing the pool takes the memory from under sounds still in it, so they must be destroyed
    // first, as SndDestroyAll does.
    ED_ASSERT(s.oneShots.Empty(), kSource, 240);
    s.soundPool.FreeAll();
}

void CSoundImp::DetachHandle() {
    // Afterwards the handle reads as ended and closing it no longer ends the sound, so a detached
    // loop goes on until something else destroys it.
    if (m_handle) m_handle->m_sound = nullptr;
    m_handle = nullptr;
}

// ---- Volumes ---------------------------------------------------------------------------------

namespace {
int32_t ComputeFinalVolume(const SndPlayDesc& d, ISndCategory* category) {
    // In the background, sounds go to the lowest volume unless global focus is on.
    if (!SndGetAppActive() && !SndGetGlobalFocus()) return -10000;
    // Attenuations add up: channel -600, offset -1000, user 0 and category -200 give -1800. The
    // sum is 64-bit so that extreme parts cannot overflow before the clamp to -10000..0.
    int64_t v = int64_t(SndGetChannelAttenuation(d.flags & kSndPlayChannelMask)) + d.volumeOffset +
                d.userVolume + category->GetVolume();
    if (v < -10000) v = -10000;
    if (v > 0) v = 0;
    return static_cast<int32_t>(v);
}
} // namespace

int32_t SndComputeFinalVolume(const SndPlayDesc& desc) {
    return ComputeFinalVolume(desc, SndGetCategory(desc.categoryId));
}

void CSoundImp::UpdateFinalVolume() {
    int32_t v = ComputeFinalVolume(m_desc, m_category);
    // The device is told only of real changes, so this can be called freely.
    if (v == m_desc.finalVolume) return;
    m_desc.finalVolume = v;
    if (m_voice != SndDevSound::None) Dev()->SetVolume(m_voice, v);
}

void CSoundImp::OnChannelVolume(uint32_t channel) {
    if ((m_desc.flags & kSndPlayChannelMask) == channel) UpdateFinalVolume();
}

void SndSoundOnChannel(CSoundImp* sound, uint32_t channel) {
    sound->OnChannelVolume(channel);
}

void CSoundImp::SetVolume(float level) {
    ED_ASSERT(level >= 0.0f && level <= 1.0f, kSource, 290);
    // A script sound has no voice of its own; the level goes to the sounds its script holds, and
    // its own userVolume stays as it was.
    if (m_script != HSndScriptContext::None) {
        if (SndParts().scriptsSetVolume) SndParts().scriptsSetVolume(m_script, level);
        return;
    }
    m_desc.userVolume = SndLevelToMb(level);
    UpdateFinalVolume();
}

uint32_t CSoundImp::PriorityClass() const {
    uint32_t f = m_desc.flags;
    // Looping is tested before the channel, so a looping effect ranks 6, above one-shot dialog at
    // 5.
    if (f & kSndPlayLoop) return 6;
    switch (f & kSndPlayChannelMask) {
    case kSndChannelDialog: return 5;
    case kSndChannelMusic: return 4;
    case kSndChannelUi: return 3;
    default: break;
    }
    // Raises a sound that is on none of the three channels above; an ordinary effect gets 1 and
    // the rest 0.
    if (f & kSndPlayBump) return 2;
    if ((f & kSndPlayChannelMask) == kSndChannelEffect) return 1;
    return 0;
}

// ---- Voices ----------------------------------------------------------------------------------

bool CSoundImp::Audible() {
    const Vector3* l = SndGetListenerPosition();
    float dx = m_desc.position.x - l->x, dy = m_desc.position.y - l->y, dz = m_desc.position.z - l->z;
    // Kept in the sound as a side effect, since SndSelectVoices sorts by it afterwards.
    m_distSq = dx * dx + dy * dy + dz * dz;
    float r2 = SndGetAudibleRadiusSq();
    // A sound's own range replaces the general radius. With a squared factor of 4 and a range of
    // 10, the limit is 400, so the sound is heard closer than 20. Working in squares avoids the
    // square root.
    if ((m_desc.flags & kSndPlayRange) && m_desc.range != 0.0f)
        r2 = SndGetMaxDistanceFactorSq() * m_desc.range * m_desc.range;
    return m_distSq < r2;
}

void CSoundImp::SendEax() {
    // Without a voice nothing is sent; BecomeReal sends the properties again once there is one.
    if (m_voice != SndDevSound::None) Dev()->SetSoundEax(m_voice, reinterpret_cast<const SndSoundEax*>(m_eax));
}

void CSoundImp::BecomeVirtual() {
    // Script sounds hold no voice to give up, and a second call changes nothing.
    if (m_script != HSndScriptContext::None || m_virtual) return;
    m_virtual = 1;
    S().playing.Remove(this);
    // A streaming sound keeps its voice, which the cache prepared for it; others release theirs
    // for another sound to use.
    if (!(m_desc.flags & kSndPlayStreams) && m_voice != SndDevSound::None) {
        Dev()->ReleaseSound(m_voice);
        m_voice = SndDevSound::None;
    }
}

uint32_t CSoundImp::BecomeReal() {
    // 1 also for a sound that is already real, so SndSelectVoices counts it towards the category's
    // limit.
    if (m_script != HSndScriptContext::None || !m_virtual) return 1;
    // A stream that kept its voice and still runs only needs its place in the queue back; it is
    // not started again.
    if (m_voice != SndDevSound::None && Dev()->IsPlaying(m_voice)) {
        m_virtual = 0;
        S().playing.Add(this);
        return 1;
    }
    if (m_voice == SndDevSound::None) {
        m_voice = SndCacheTakeVoice(m_entry);
        // Without a voice the sound stays in the virtual list and is tried again at the next
        // selection.
        if (m_voice == SndDevSound::None) return 0; // stays virtual
    }
    m_virtual = 0;
    S().playing.Add(this);
    // Computed afresh because SndReapplyVolumes walks only the playing queue and passes over
    // virtual sounds.
    m_desc.finalVolume = ComputeFinalVolume(m_desc, m_category);
    SendEax();
    SndMarkListenerDue();
    Dev()->Play(&m_desc, FormatOf(this), m_voice);
    return 1;
}

// Returns 0 while the stream is still being prepared and 1 when there is nothing left to wait for.
// 1 does not promise a voice: Start finds out and returns 0 without one.
uint32_t CSoundImp::PollStream() {
    m_desc.flags |= kSndPlayStreams; // the data streams: so does the sound
    if (m_voice != SndDevSound::None) return 1;
    if (m_stream == HDecodeTask::None) {
        m_stream = SndCacheCreateStreamTask(m_entry);
        if (m_stream == HDecodeTask::None) return 1; // nothing to wait for: the start fails
    }
    SndDevSound voice = SndDevSound::None;
    // The task is passed by address, so the call can update m_stream when it is done with it.
    if (!SndCachePollStreamTask(m_entry, &m_stream, &voice)) return 0;
    if (voice != SndDevSound::None) {
        m_voice = voice;
        SndCacheChargeStreamShare(m_entry);
        // The counter and the mark change together; the destructor uses the mark to undo both
        // charges.
        ++S().streamVoices;
        m_streamCounted = 1;
    }
    return 1;
}

// Returns 1 when the sound plays or waits as a virtual loop and 0 when it was refused. The tests
// run before the category count is raised, so a refused sound leaves nothing to undo there.
uint32_t CSoundImp::Start() {
    SoundState& s = S();
    ED_ASSERT(m_desc.flags & kSndPlayStreams || m_voice == SndDevSound::None, kSource, 400);
    uint32_t now = SndGetTime();
    // The clocks start now and not at creation, so time spent loading is not taken off a timed
    // sound or an envelope.
    m_startTime = m_envelopeTime = m_filterTime = now;
    const SndWaveFormat* format = FormatOf(this);
    if ((m_desc.flags & (kSndPlay3d | kSndPlayMoving)) && format->channels > 1) {
        // Only a mono sound can be placed in space; others lose both flags and play flat instead
        // of failing.
        m_desc.flags &= ~(kSndPlay3d | kSndPlayMoving);
        const wchar_t* name = SndCacheGetName(m_entry);
        FileId id = FileIdFromName(name);
        if (id)
            LogPrintfA(LogInfo, "CSoundImp: 3d sound not mono (%#08x)", id);
        else
            LogPrintfA(LogInfo, "CSoundImp: 3d sound not mono (%S)", name);
    }
    bool is3d = (m_desc.flags & kSndPlay3d) != 0;
    // A looping 3D sound takes no voice here. It waits in the virtual list until SndSelectVoices
    // finds it near enough and within its category's limit.
    if (is3d && (m_desc.flags & kSndPlayLoop)) {
        s.virtuals.PushBack(&m_virtualLink);
        BecomeVirtual();
        return 1;
    }
    // A one-shot that is out of hearing is dropped rather than held back. Streams are let through
    // without the distance test.
    if (is3d && !(m_desc.flags & kSndPlayStreams) && !Audible()) return 0;
    // The queue holds this sound too, and it counts towards the limit.
    if (s.playing.Count() >= kVoiceLimit) {
        // The top is the least important sound in the queue. At the limit a dialog of class 5
        // pushes out an effect of class 1, but an effect does not replace another effect, as equal
        // classes are refused.
        CSoundImp* top = s.playing.Top();
        if (top == this || PriorityClass() <= top->PriorityClass()) return 0;
        SndSoundDestroy(top);
    }
    // Reads the number of counted sounds in the category before this one is added.
    if (m_category->GetPlaying() >= m_category->GetLimit()) return 0;
    // A streaming sound got its voice in PollStream, so only the others take one here.
    if (!(m_desc.flags & kSndPlayStreams)) m_voice = SndCacheTakeVoice(m_entry);
    if (m_voice == SndDevSound::None) return 0;
    // Set together with AddPlaying so that the destructor lowers the count once; SndSoundWaiting
    // also reads it as "has been started".
    m_desc.flags |= kSndPlayCounted;
    m_category->AddPlaying();
    // Sounds that end by themselves are watched by SndReapOneShots; loops last until someone
    // destroys them.
    if (!(m_desc.flags & kSndPlayLoop)) s.oneShots.PushBack(&m_oneShotLink);
    m_desc.finalVolume = ComputeFinalVolume(m_desc, m_category);
    if (is3d) {
        SendEax();
        SndMarkListenerDue();
    }
    Dev()->Play(&m_desc, format, m_voice);
    return 1;
}

uint32_t CSoundImp::IsActive() {
    // Virtual and script sounds have no playing voice to ask about and count as active for as long
    // as they exist.
    if (m_virtual || m_script != HSndScriptContext::None) return 1;
    return m_voice != SndDevSound::None && Dev()->IsPlaying(m_voice);
}

bool CSoundImp::Plays() {
    // A timed sound is judged by the clock alone, whatever its voice does. The unsigned difference
    // holds across a wrap: start 0xFFFFFFF0 and now 0x10 give 32.
    if (m_desc.flags & kSndPlayTimed) return SndGetTime() - m_startTime < m_desc.duration;
    return IsActive() != 0;
}

void CSoundImp::StartScript(HSndScriptCode code) {
    ED_ASSERT(m_voice == SndDevSound::None && m_script == HSndScriptContext::None, kSource, 470);
    SoundState& s = S();
    const SndPartTable& parts = SndParts();
    if (parts.scriptsCreateContext)
        m_script = parts.scriptsCreateContext(code, m_desc.position, m_desc.range, m_desc.flags);
    // A script holds no voice, so it leaves the playing queue and no longer counts towards
    // kVoiceLimit.
    s.playing.Remove(this);
    if (m_script == HSndScriptContext::None) {
        // Also reached when the context is refused because too many scripts run. The sound is gone
        // after this call, so neither this method nor its caller may use it again.
        SndSoundDestroy(this); // no script part in the program: nothing to run
        return;
    }
    // Due at once: the first instructions run in the next pass of SndRunScripts, not here.
    m_timer.key = SndGetTime();
    s.timers.Add(this);
}

void CSoundImp::StopScript() {
    // Resets the script but leaves the sound and its timer in place.
    if (m_script != HSndScriptContext::None && SndParts().scriptsReset) SndParts().scriptsReset(m_script);
}

void CSoundImp::SetPosition(const Vector3& p) {
    // Only sounds started with the moving flag follow; for others the call does nothing.
    if (!(m_desc.flags & kSndPlayMoving)) return;
    float dx = p.x - m_desc.position.x, dy = p.y - m_desc.position.y, dz = p.z - m_desc.position.z;
    // Small moves are skipped, measured from the last accepted position so that they add up. With
    // a squared threshold of 1, a move of 0.6 gives 0.36 and is ignored; a second one makes 1.44
    // and is applied.
    if (dx * dx + dy * dy + dz * dz < SndGetMoveThresholdSq()) return;
    m_desc.position = p;
    SndMarkListenerDue();
    if (m_voice != SndDevSound::None) Dev()->SetPosition(m_voice, p);
    if (m_script != HSndScriptContext::None && SndParts().scriptsSetPosition) SndParts().scriptsSetPosition(m_script, p);
}

float CSoundImp::GetLevel() {
    if (m_script != HSndScriptContext::None)
        return SndParts().scriptsGetLevel ? SndParts().scriptsGetLevel(m_script) : 0.0f;
    return SndCacheGetLevel(m_entry);
}

// ---- What the cache drives -------------------------------------------------------------------

bool SndSoundWaiting(CSoundImp* s) {
    // True until the sound has a voice, a script or a virtual place, or has been counted by Start.
    return s->m_voice == SndDevSound::None && s->m_script == HSndScriptContext::None && !s->m_virtual &&
           !(s->m_desc.flags & kSndPlayCounted);
}
uint32_t SndSoundPollStream(CSoundImp* s) { return s->PollStream(); }
uint32_t SndSoundStart(CSoundImp* s) { return s->Start(); }
void SndSoundStartScript(CSoundImp* s, HSndScriptCode code) { s->StartScript(code); }
SndLink* SndSoundEntryLink(CSoundImp* s) { return &s->m_entryLink; }
CSoundImp* SndSoundFromEntryLink(void* owner) { return static_cast<CSoundImp*>(owner); }
// Gives out a reference, so the caller can both read and set the mark.
uint32_t& SndSoundPass(CSoundImp* s) { return s->m_pass; }

// ---- Playing ---------------------------------------------------------------------------------

HSound SndPlayEx(const wchar_t* name, const SndPlayDesc& desc) {
    ED_ASSERT(name != nullptr, kSource, 540);
    uint32_t flags = desc.flags;
    CSoundHandle* handle = nullptr;
    HSound result = HSound::None;
    // Without a handle nobody could end a loop, so the combination is refused by the assertion.
    if (flags & kSndPlayNoHandle) {
        ED_ASSERT(!(flags & kSndPlayLoop), kSource, 545);
        flags |= kSndPlayHandleless;
    } else {
        handle = new ("SndSound", 548) CSoundHandle;
        // The handle is made before the sound is looked up. A caller thus gets a handle even if
        // sound is off or the entry is missing, and SndIsPlaying then gives 0.
        result = static_cast<HSound>(reinterpret_cast<uintptr_t>(HandleCreate(handle, "HSound", HandleTagSound)));
    }
    if (SndIsSoundOff()) return result;
    if (desc.range == 0.0f) flags &= ~kSndPlayRange;
    // Pan and 3D placement exclude each other, and pan wins.
    if (flags & kSndPlayPan) flags &= ~kSndPlay3d;
    CSndCacheImp* entry = SndCacheFindOrCreate(name, flags);
    if (!entry) return result;
    SoundState& s = S();
    if (!s.queuesReady) {
        // The queues learn where their links sit from the first sound.
        alignas(CSoundImp) static unsigned char probe[sizeof(CSoundImp)];
        auto* p = reinterpret_cast<CSoundImp*>(probe);
        s.playing.Init(uint32_t(reinterpret_cast<char*>(&p->m_play.link) - reinterpret_cast<char*>(p)));
        s.timers.Init(uint32_t(reinterpret_cast<char*>(&p->m_timer.link) - reinterpret_cast<char*>(p)));
        s.queuesReady = true;
    }
    void* node = s.soundPool.Alloc(sizeof(CSoundImp), "SndSound");
    // The adjusted flags are passed beside desc, since the caller's description is const and the
    // constructor stores these over its copy.
    new (node) CSoundImp(entry, handle, desc, flags);
    // The new sound is not used after this line: a script start that fails destroys it right away,
    // while the handle remains usable.
    SndCacheUpdateEntry(entry);
    return result;
}

HSound SndPlay(const wchar_t* name, SndPlayFlags flags) {
    ED_ASSERT(!(flags & 0xF0001F80u), kSource, 580);
    SndPlayDesc desc;
    desc.flags = flags;
    return SndPlayEx(name, desc);
}

HSound SndPlay3d(const wchar_t* name, SndPlayFlags flags, const Vector3& position, float range) {
    ED_ASSERT(!(flags & 0xF0000380u), kSource, 587);
    SndPlayDesc desc;
    desc.flags = flags | kSndPlay3d | kSndPlayRange;
    desc.position = position;
    desc.range = range;
    // A range of 0 means the general audible radius.
    if (range == 0.0f) desc.flags &= ~kSndPlayRange;
    return SndPlayEx(name, desc);
}

// ---- Handle operations -----------------------------------------------------------------------

uint32_t SndIsPlaying(HSound sound) {
    // Tells whether the sound object still exists, so virtual and script sounds count as playing
    // too.
    return SoundOf(sound) ? 1 : 0;
}

uint32_t SndSetPosition(HSound sound, const Vector3& position) {
    CSoundImp* s = SoundOf(sound);
    if (!s) return 0;
    s->SetPosition(position);
    return 1;
}

void SndSetVolume(HSound sound, float level) {
    ED_ASSERT(level >= 0.0f && level <= 1.0f, kSource, 610);
    if (CSoundImp* s = SoundOf(sound)) s->SetVolume(level);
}

void SndStop(HSound sound, uint32_t fadeMs) {
    CSoundImp* s = SoundOf(sound);
    if (!s) return;
    // The script stops its own sounds first, with the same fade; destroying the sound would only
    // close their handles.
    if (s->m_script != HSndScriptContext::None && SndParts().scriptsStop) SndParts().scriptsStop(s->m_script, fadeMs);
    // The fade is set up while the sound still has its voice and starts from its present volume.
    // With fadeMs 0 the sound is cut off.
    if (fadeMs && s->m_voice != SndDevSound::None) SndCreateFadeTask(s->m_voice, fadeMs, s->m_desc.finalVolume);
    SndSoundDestroy(s);
}

void SndRelease(HSound sound, uint32_t fadeMs) {
    SndStop(sound, fadeMs);
}

float SndGetLevel(HSound sound) {
    CSoundImp* s = SoundOf(sound);
    return s ? s->GetLevel() : 0.0f;
}

void SndSetScriptArgs(HSound sound, uint32_t a, uint32_t b) {
    CSoundImp* s = SoundOf(sound);
    if (s && s->m_script != HSndScriptContext::None && SndParts().scriptsSetArgs) SndParts().scriptsSetArgs(s->m_script, a, b);
}

void SndDetach(HSound sound) {
    if (CSoundImp* s = SoundOf(sound)) s->DetachHandle();
}

void HandleClose(HSound sound) {
    auto* record = reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(sound));
    HandleGetObject(record, HandleTagSound); // asserts the kind
    // What becomes of the sound is decided in the handle object's destructor: loops and scripts
    // end, one-shots play on.
    HandleClose(record);
}

// ---- The per-frame steps -----------------------------------------------------------------------

void SndReapOneShots() {
    SoundState& s = S();
    while (auto* head = static_cast<CSoundImp*>(s.oneShots.Front())) {
        // Ended sounds at the front are destroyed until a living one turns up.
        if (!head->Plays()) {
            SndSoundDestroy(head);
            continue;
        }
        // The living sound goes to the back and the pass stops, which keeps the work per call
        // small. With A ended, B playing and C behind them, A goes, the list becomes C, B, and C
        // is looked at in the next call.
        s.oneShots.Remove(&head->m_oneShotLink);
        s.oneShots.PushBack(&head->m_oneShotLink);
        break;
    }
}

void SndRunScripts() {
    SoundState& s = S();
    const SndPartTable& parts = SndParts();
    // Taken once for the whole pass. A script is queued again at now plus at least 1, so it is not
    // due a second time and the loop comes to an end.
    uint32_t now = SndGetTime();
    while (CSoundImp* top = s.timers.Top()) {
        // The signed difference copes with the clock wrapping: key 0x10 with now 0xFFFFFFF0 gives
        // 32, so it is not yet due. The earliest is on top, so the rest can wait as well.
        if (static_cast<int32_t>(top->m_timer.key - now) > 0) break;
        uint32_t eaxDue = 0;
        // A script's callback may destroy its own sound: the destructor clears the mark.
        s.stepping = top;
        uint32_t delay = parts.scriptsStep ? parts.scriptsStep(top->m_script, &eaxDue) : 0;
        bool gone = s.stepping == nullptr;
        s.stepping = nullptr;
        // After this top is a dangling pointer; its destructor has already taken it out of the
        // timers.
        if (gone) continue;
        // The zone is added only for a sound that is still there.
        if (eaxDue && delay) SndEnvironmentAddZone(&top->m_zoneLink);
        // 0 means that the script has ended and its sounds with it, or that there is no script
        // part to step it.
        if (delay == 0) {
            SndSoundDestroy(top);
            continue;
        }
        // Taken out before its key changes, because the queue's order rests on the keys of what it
        // holds.
        s.timers.Remove(top);
        top->m_timer.key = now + delay;
        s.timers.Add(top);
    }
}

// Shares out voices among the looping 3D sounds: those out of hearing give theirs up, and the rest
// compete within their category by distance.
void SndSelectVoices() {
    SoundState& s = S();
    s.candidates.SetStep(64);
    while (s.candidates.Count()) s.candidates.Truncate(0);
    for (void* p = s.virtuals.Next(nullptr); p;) {
        auto* snd = static_cast<CSoundImp*>(p);
        p = s.virtuals.Next(&snd->m_virtualLink);
        if (snd->Audible())
            s.candidates.Add(snd);
        else
            snd->BecomeVirtual();
    }
    // Groups by category first and puts the nearest at the front of each group, so a single pass
    // can apply each limit.
    std::sort(s.candidates.begin(), s.candidates.end(), [](const CSoundImp* a, const CSoundImp* b) {
        if (a->m_desc.categoryId != b->m_desc.categoryId) return a->m_desc.categoryId < b->m_desc.categoryId;
        return a->m_distSq < b->m_distSq;
    });
    uint32_t count = 0, category = 0;
    for (uint32_t i = 0; i < s.candidates.Count(); ++i) {
        CSoundImp* snd = s.candidates[i];
        if (i == 0 || snd->m_desc.categoryId != category) {
            category = snd->m_desc.categoryId;
            count = 0;
        }
        // With a limit of 2 and squared distances 9, 25 and 100, the first two become real and the
        // third virtual.
        if (count < snd->m_category->GetLimit()) {
            // A sound that found no voice does not use up the limit, so the next one in line gets
            // its chance.
            if (snd->BecomeReal()) ++count;
        } else {
            snd->BecomeVirtual();
        }
    }
}

void SndAdvanceEnvelopes() {
    SoundState& s = S();
    uint32_t now = SndGetTime();
    for (void* p = s.envelopes.Next(nullptr); p;) {
        auto* snd = static_cast<CSoundImp*>(p);
        // The next sound is fetched first because this one may be removed from the list below.
        p = s.envelopes.Next(&snd->m_envelopeLink);
        SndPlayDesc& d = snd->m_desc;
        // Envelopes move at most once per channel interval. Until then envelopeTime stays put, so
        // the skipped time is included in the next dt.
        if ((d.flags & kSndPlayEnvelopeMask) && now - snd->m_envelopeTime >= SndGetChannelInterval() &&
            snd->m_voice != SndDevSound::None) {
            uint32_t dt = now - snd->m_envelopeTime;
            snd->m_envelopeTime = now;
            if (d.flags & kSndPlayVolumeEnvelope) {
                int32_t v = d.volumeEnvelope.Evaluate(dt);
                // Volume and device are touched only if the value moved, so flat stretches cost
                // nothing.
                if (v != d.volumeOffset) {
                    d.volumeOffset = v;
                    snd->UpdateFinalVolume();
                }
                // A finished envelope drops its flag and keeps its last value.
                if (d.volumeEnvelope.AtEnd()) d.flags &= ~kSndPlayVolumeEnvelope;
            }
            if (d.flags & kSndPlayPitchEnvelope) {
                float v = d.pitchEnvelope.Evaluate(dt);
                if (v != d.frequencyRatio) {
                    d.frequencyRatio = v;
                    // The ratio scales the data's own rate: 1.5 on 22050 gives 33075. The limits
                    // below are needed because converting a double outside the range of uint32_t
                    // is undefined.
                    double hz = double(v) * SndCacheGetFormat(snd->m_entry)->samplesPerSec;
                    Dev()->SetFrequency(snd->m_voice, hz <= 0.0 ? 0u : hz >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(hz));
                }
                if (d.pitchEnvelope.AtEnd()) d.flags &= ~kSndPlayPitchEnvelope;
            }
            if (d.flags & kSndPlayPanEnvelope) {
                float v = d.panEnvelope.Evaluate(dt);
                if (v != d.pan) {
                    d.pan = v;
                    Dev()->SetPan(snd->m_voice, v);
                }
                if (d.panEnvelope.AtEnd()) d.flags &= ~kSndPlayPanEnvelope;
            }
            // Leaves the list once no envelope runs, unless the sound is filtered and still needs
            // its ticks below.
            if (!(d.flags & (kSndPlayEnvelopeMask | kSndPlayFiltered))) {
                s.envelopes.Remove(&snd->m_envelopeLink);
                continue;
            }
        }
        if ((d.flags & kSndPlayFiltered) && snd->IsActive()) {
            uint32_t dt = now - snd->m_filterTime;
            // Two calls at the same clock reading still give the filter a step of 1.
            if (dt < 1) dt = 1;
            snd->m_filterTime = now;
            SndCacheTickFilter(snd->m_entry, dt);
        }
    }
}

void SndApplySoundEax() {
    SoundState& s = S();
    const SndPartTable& parts = SndParts();
    if (!parts.environmentsSoundProps) return;
    if (parts.environmentsPrepareSounds) parts.environmentsPrepareSounds();
    // Going by the playing queue leaves out virtual and script sounds, which hold no place there.
    for (uint32_t i = 0; i < s.playing.Count(); ++i) {
        CSoundImp* snd = s.playing.At(i);
        if (snd->m_voice == SndDevSound::None) continue;
        // The block, the time of the next test and the target live in the sound, so the
        // environments part can carry on from the previous call.
        parts.environmentsSoundProps(snd->m_desc.position, snd->m_desc.categoryId,
                                     reinterpret_cast<SndSoundEax*>(snd->m_eax), &snd->m_eaxNextTest,
                                     &snd->m_eaxTarget);
        snd->SendEax();
    }
}

uint32_t SndSoundZoneEnvironment(void* owner) {
    auto* snd = static_cast<CSoundImp*>(owner);
    const SndPartTable& parts = SndParts();
    // 0xFFFFFFFF stands for "no environment", both for sounds without a script and when the part
    // is absent.
    if (snd->m_script == HSndScriptContext::None || !parts.scriptsGetEnvironment) return 0xFFFFFFFFu;
    return parts.scriptsGetEnvironment(snd->m_script);
}

float SndSoundZoneWeight(void* owner) {
    return SndMbToLevel(static_cast<CSoundImp*>(owner)->m_desc.userVolume);
}

// For changes that touch many sounds at once; UpdateFinalVolume passes on only real differences.
void SndReapplyVolumes() {
    SoundState& s = S();
    for (uint32_t i = 0; i < s.playing.Count(); ++i) s.playing.At(i)->UpdateFinalVolume();
}

void SndFadeOutVoices(uint32_t fadeMs) {
    SoundState& s = S();
    for (uint32_t i = 0; i < s.playing.Count(); ++i) {
        CSoundImp* snd = s.playing.At(i);
        // Only starts the fades. The sounds keep their voices until the caller destroys them, so
        // this has to come first.
        if (!snd->m_virtual && snd->m_voice != SndDevSound::None)
            SndCreateFadeTask(snd->m_voice, fadeMs, snd->m_desc.finalVolume);
    }
}

namespace {
void DestroyQueueAndVirtuals() {
    // Each destruction unlinks its sound, which is what makes these loops end. A loop with a voice
    // sits in both lists and is gone from the second once the first has been emptied.
    SoundState& s = S();
    while (CSoundImp* snd = s.playing.Top()) SndSoundDestroy(snd);
    while (auto* snd = static_cast<CSoundImp*>(s.virtuals.Front())) SndSoundDestroy(snd);
}
} // namespace

void SndDestroyAll() {
    // Scripts go first: they sit only in the timers, and destroying them closes the sounds they
    // hold. What plays on is then caught by the queue and the virtual list.
    SoundState& s = S();
    while (CSoundImp* snd = s.timers.Top()) SndSoundDestroy(snd);
    DestroyQueueAndVirtuals();
    // Comes last, when no sound is left in the pool's memory.
    SndSoundFreePools();
}

void SndResetScriptSounds() {
    SoundState& s = S();
    // The timers hold exactly the sounds that run a script; they are reset and stay queued.
    for (uint32_t i = 0; i < s.timers.Count(); ++i) s.timers.At(i)->StopScript();
}

void SndDestroyOtherSounds() {
    // Script sounds are in neither list, so they survive this.
    DestroyQueueAndVirtuals();
}

void SndStopScriptsAndDestroy() {
    SndResetScriptSounds();
    SndDestroyOtherSounds();
}

void SndStopAll(uint32_t fadeMs) {
    ED_ASSERT(fadeMs >= 1, kSource, 790);
    // The fades need voices that still exist, so they are made before the sounds are destroyed;
    // music likewise fades before it is stopped.
    SndFadeOutVoices(fadeMs);
    if (SndParts().musicFadeAll) SndParts().musicFadeAll(fadeMs);
    SndDestroyAll();
    if (SndParts().musicStopAll) SndParts().musicStopAll();
}

uint32_t SndCountVoices() {
    SoundState& s = S();
    // Streams are taken off because SndCountStreams reports them separately.
    return s.playing.Count() - s.streamVoices;
}

uint32_t SndCountStreams() {
    return S().streamVoices;
}

uint32_t SndCountScripts() {
    return S().timers.Count();
}
