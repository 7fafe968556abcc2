// Music tracks, the music queue, the music variables and the plug-in's argument block (see
// SndMusic.h).
#include "Engine/Snd/SndMusic.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Ed/EdError.h"
#include "Engine/Snd/Artistry.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndCategory.h"
#include "Engine/Snd/SndSoundLocal.h"
#include "Engine/Snd/SndTest.h"

#include <string>

// Each update moves only the front track one step: open a source, wait for a decoded sound, play
// it, stop, then be destroyed. Play requests join the back and stop the front unless it carries
// the keep flag, so waiting tracks hold no file, task or voice yet. A handle and its track point
// at each other, and whichever goes first clears the other's pointer. Stopping gives up the voice
// but leaves the track queued until a later update frees it. The queue and the plug-in's argument
// block share one state object.
class CMusicHandle;

namespace {

constexpr char kSource[] = "SndMusic";
constexpr uint32_t kScriptFileType = 8;
constexpr uint32_t kEnvelopeStepMs = 50;

// SndMusicFrontState returns these numbers as they are, so changing a value changes what its
// callers read.
enum TrackState : uint32_t {
    kOpen = 0,
    kStart = 1,
    kPlay = 2,
    kStopping = 3,
    kDone = 4,
};

// The queue hands out link.owner as an untyped pointer that is cast back to this type, so owner
// must be set before the track is queued.
struct CMusicTrack {
    SndLink link;
    CMusicHandle* handle = nullptr;
    HDecodeTask task = HDecodeTask::None;
    SndPlayDesc desc;
    SndDevSound sound = SndDevSound::None;
    uint32_t state = kOpen;
    HFile file = HFile::None;
    SndWaveFormat format{};
    void* fileData = nullptr;
    uint32_t fileSize = 0;
    uint32_t lastUpdate = 0;
    uint32_t fadeOutMs = kSndMusicDefaultFadeMs;
    std::wstring name;
};

struct MusicState {
    SndList queue;
    uint32_t block[6] = {1, 0, 0, 0, 0, 0};
};

MusicState& M() {
    static MusicState* m = new MusicState; // exists before the layer starts and after it stops
    return *m;
}

ISndDevice* Dev() {
    return SndGetDevice();
}

CMusicTrack* Front() {
    return static_cast<CMusicTrack*>(M().queue.Front());
}

void StopTrack(CMusicTrack* t);

} // namespace

class CMusicHandle final : public CRefObject {
public:
    ~CMusicHandle() override {
        // Both pointers are cleared before the stop. The track itself stays queued, so that an
        // update can free it once its decode task is over.
        CMusicTrack* t = m_track;
        if (!t) return;
        t->handle = nullptr;
        m_track = nullptr;
        StopTrack(t);
    }
    CMusicTrack* m_track = nullptr;
};

namespace {

HandleRecord* RecordOf(HMusic music) {
    return reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(music));
}

CMusicTrack* TrackOf(HMusic music) {
    auto* h = static_cast<CMusicHandle*>(HandleGetObject(RecordOf(music), HandleTagMusic));
    return h ? h->m_track : nullptr;
}

void ApplyVolume(CMusicTrack* t) {
    t->desc.finalVolume = SndComputeFinalVolume(t->desc);
    // Without a voice only the stored value changes; StepStart computes the volume again just
    // before it plays the sound.
    if (t->sound != SndDevSound::None) Dev()->SetVolume(t->sound, t->desc.finalVolume);
}

void OnTaskEnd(uintptr_t argument) {
    auto* t = reinterpret_cast<CMusicTrack*>(argument);
    // The state test keeps the callback from finishing a track that nobody has stopped.
    if (t->state == kStopping && t == Front()) t->state = kDone;
}

void StopTrack(CMusicTrack* t) {
    // A repeated stop does nothing, so several requests arriving during one fade start a single
    // fade task.
    if (t->state == kStopping || t->state == kDone) return;
    if (t->sound != SndDevSound::None) {
        if (Dev()->IsPlaying(t->sound)) {
            t->desc.finalVolume = SndComputeFinalVolume(t->desc);
            SndCreateFadeTask(t->sound, t->fadeOutMs, t->desc.finalVolume);
        }
        // From here the track has no voice of its own, so later volume changes no longer reach the
        // fading sound.
        Dev()->ReleaseSound(t->sound);
        t->sound = SndDevSound::None;
    }
    if (t->task != HDecodeTask::None) {
        // Stopping first: a task that has already gone calls back at once.
        t->state = kStopping;
        SndDecodeTaskOnEnd(t->task, &OnTaskEnd, reinterpret_cast<uintptr_t>(t));
    } else {
        t->state = kDone;
    }
}

void DestroyTrack(CMusicTrack* t) {
    // The handle can outlive the track; with its pointer cleared, queries through it find no track
    // instead of freed memory.
    if (t->handle) t->handle->m_track = nullptr;
    t->handle = nullptr;
    if (t->fileData) FileReleaseData(t->file, t->fileData);
    t->fileData = nullptr;
    if (t->task != HDecodeTask::None) {
        // The callback's argument is this track, which is deleted below, so it is taken off before
        // the task closes.
        SndDecodeTaskOnEnd(t->task, nullptr, 0);
        SndCloseDecodeTask(t->task);
        t->task = HDecodeTask::None;
    }
    if (t->file != HFile::None) HandleClose(t->file);
    t->file = HFile::None;
    if (t->sound != SndDevSound::None) Dev()->ReleaseSound(t->sound);
    t->sound = SndDevSound::None;
    M().queue.Remove(&t->link);
    delete t;
}

// The front is spared because it alone can have a voice to fade; the others were never stepped.
void DestroyBehindFront() {
    MusicState& m = M();
    CMusicTrack* front = Front();
    while (void* p = m.queue.Next(front ? &front->link : nullptr)) DestroyTrack(static_cast<CMusicTrack*>(p));
}

uint32_t StepOpen(CMusicTrack* t) {
    if (!(t->desc.flags & kSndMusicNoPlugin)) {
        uint32_t stream = SndPluginStart(M().block);
        // A stream of 0 means the plug-in supplies nothing, and the track falls through to the
        // file of its name.
        if (stream) {
            t->task = SndCreatePluginStreamTask(stream);
            // The plug-in's volume replaces any offset that came with the description.
            t->desc.volumeOffset = SndPluginGetVolume(stream);
            t->state = kStart;
            return 1;
        }
    }
    int error = 0;
    t->file = FileOpen(t->name.c_str(), kFileAccessRead, &error);
    if (t->file != HFile::None) {
        t->state = kStart;
        return 1;
    }
    if (FileId id = FileIdFromName(t->name.c_str()))
        LogPrintfA(LogProblem, "Music '%#08x' failed to open (%d)", id, error);
    else
        LogPrintfA(LogProblem, "Music '%S' failed to open (%d)", t->name.c_str(), error);
    // Returning 0 makes SndMusicUpdate destroy the track and move on to the newest request.
    return 0;
}

// A file track passes through here in two phases without changing state: first it waits for the
// data and creates the decode task, then later updates poll that task. A plug-in track arrives
// with its task and only polls.
uint32_t StepStart(CMusicTrack* t) {
    if (t->task != HDecodeTask::None) {
        SndDevSound sound = SndDevSound::None;
        uint32_t size = 0;
        if (!SndPollDecodeTask(&t->task, &sound, &size, &t->format)) return 1;
        if (sound == SndDevSound::None) return 0;
        t->sound = sound;
        t->desc.finalVolume = SndComputeFinalVolume(t->desc);
        Dev()->Play(&t->desc, &t->format, t->sound);
        // The envelope's first interval is measured from the start of playback, not from the
        // request.
        t->lastUpdate = SndGetTime();
        t->state = kPlay;
        return 1;
    }
    if (!FileIsReady(t->file)) return 1;
    uint32_t size = 0;
    void* data = FileReadAll(t->file, &size);
    if (!data) return 0;
    // Stored before the checks below, so that DestroyTrack releases the data when they reject the
    // file.
    t->fileData = data;
    t->fileSize = size;
    if (size == 0 || RiffGetType(size, data) == kScriptFileType) return 0;
    t->task = SndCreateDecodeTask(t->file, data, size, t->desc.flags | kSndPlayStreams, nullptr);
    ED_ASSERT(t->task != HDecodeTask::None, kSource, 230);
    return 1;
}

uint32_t StepPlay(CMusicTrack* t) {
    if (t->sound == SndDevSound::None) return 1;
    uint32_t now = SndGetTime();
    // Unsigned subtraction survives a wrap of the clock: from 0xFFFFFFF0 to 0x30 gives 64 ms,
    // which passes the 50 ms step, and the envelope advances by the full 64.
    if (now - t->lastUpdate >= kEnvelopeStepMs) {
        uint32_t dt = now - t->lastUpdate;
        t->lastUpdate = now;
        if ((t->desc.flags & kSndPlayVolumeEnvelope) && t->desc.volumeEnvelope.points.Count()) {
            int32_t v = t->desc.volumeEnvelope.Evaluate(dt);
            if (v != t->desc.volumeOffset) {
                t->desc.volumeOffset = v;
                ApplyVolume(t);
            }
            // Once the flag is gone the offset keeps the envelope's last value.
            if (t->desc.volumeEnvelope.AtEnd()) t->desc.flags &= ~kSndPlayVolumeEnvelope;
        }
    }
    // The voice has ended, so StopTrack starts no fade and only releases it. The track goes on a
    // later update, when its state is done.
    if (!Dev()->IsPlaying(t->sound)) StopTrack(t);
    return 1;
}

// 1 to keep the track, 0 when it is finished.
uint32_t Step(CMusicTrack* t) {
    switch (t->state) {
    case kOpen:
        return StepOpen(t);
    case kStart:
        return StepStart(t);
    case kPlay:
        return StepPlay(t);
    case kStopping:
        // A task destroyed without calling back (the decode thread stopped) is over too.
        if (!SndDecodeTaskExists(t->task)) t->state = kDone;
        return 1;
    case kDone:
        return 0;
    default:
        ED_ASSERT(false, kSource, 280);
        return 0;
    }
}

} // namespace

// ---- Entry points ------------------------------------------------------------------------------

HMusic SndMusicPlay(const wchar_t* name, const SndPlayDesc& desc) {
    ED_ASSERT(name != nullptr, kSource, 300);
    ED_ASSERT(!(desc.flags & kSndPlayNoHandle), kSource, 301);
    auto* handle = new (kSource, 302) CMusicHandle;
    HMusic result = static_cast<HMusic>(reinterpret_cast<uintptr_t>(HandleCreate(handle, "HMusic", HandleTagMusic)));
    // With sound off the caller still gets a valid handle; it has no track, so SndMusicIsPlaying
    // reads 0.
    if (SndIsSoundOff()) return result;
    auto* t = new CMusicTrack;
    t->link.owner = t;
    t->desc = desc; // the envelopes are copied with it
    t->fadeOutMs = kSndMusicDefaultFadeMs;
    ED_ASSERT(t->sound == SndDevSound::None, kSource, 310);
    t->handle = handle;
    handle->m_track = t;
    t->name = name;
    // The music category overrides whatever category the caller's description named.
    t->desc.categoryId = SndGetMusicCategoryId();
    t->desc.flags |= kSndPlayStreams | kSndPlayCategory;
    CMusicTrack* front = Front();
    // A kept front plays to its end, and the new track waits behind it.
    if (front && !(front->desc.flags & kSndMusicKeep)) StopTrack(front);
    M().queue.PushBack(&t->link);
    return result;
}

void SndMusicSetVolume(HMusic music, float level) {
    CMusicTrack* t = TrackOf(music);
    if (!t) return;
    // Kept in the description, so a level set while the track waits still applies when it starts.
    t->desc.userVolume = SndLevelToMb(level);
    ApplyVolume(t);
}

uint32_t SndMusicIsPlaying(HMusic music) {
    // Waiting, opening and stopping tracks count too; the answer turns 0 when the track is
    // destroyed.
    return TrackOf(music) ? 1u : 0u;
}

void HandleClose(HMusic music) {
    HandleGetObject(RecordOf(music), HandleTagMusic); // asserts the kind
    HandleClose(RecordOf(music));
}

void SndMusicUpdate() {
    MusicState& m = M();
    CMusicTrack* front = Front();
    if (!front || Step(front)) return;
    DestroyTrack(front);
    if (m.queue.Empty()) return;
    // A finished track is followed by the newest request; the ones in between are dropped.
    SndLink* back = nullptr;
    // Walks to the last link. With A finished and B, C and D waiting, B and C are destroyed and D
    // becomes the front, to be opened by the next update.
    for (void* p = m.queue.Next(nullptr); p; p = m.queue.Next(&static_cast<CMusicTrack*>(p)->link))
        back = &static_cast<CMusicTrack*>(p)->link;
    while (Front() != back->owner) DestroyTrack(Front());
}

void SndMusicStopAll() {
    DestroyBehindFront();
    if (CMusicTrack* front = Front()) StopTrack(front);
}

void SndMusicFadeOut(uint32_t ms) {
    // A request for 5000 ms becomes 3500.
    if (ms > kSndMusicMaxFadeMs) ms = kSndMusicMaxFadeMs;
    DestroyBehindFront();
    if (CMusicTrack* front = Front()) {
        // Must be set before StopTrack, which reads it for the fade task. If the track is already
        // stopping, the running fade keeps its old length.
        front->fadeOutMs = ms;
        StopTrack(front);
    }
}

void SndMusicOnChannelVolume(uint32_t channel) {
    if (channel != kSndChannelMusic) return;
    if (CMusicTrack* front = Front()) ApplyVolume(front);
}

// No fade here: voices are released at once, and the loop ends because DestroyTrack unlinks each
// front.
void SndMusicDestroyAll() {
    while (CMusicTrack* t = Front()) DestroyTrack(t);
}

void SndSetMusicState(uint32_t state, uint32_t theme) {
    SndSetVariable(kSndVarMusicState, state);
    SndSetVariable(kSndVarMusicTheme, theme);
}

void SndSetMusicMap(uint32_t mapId) {
    SndSetVariable(kSndVarMusicMap, mapId);
}

void SndSetMapId(uint32_t mapId) {
    SndSetMusicMap(mapId);
}

uint32_t SndGetMusicState() {
    return SndGetVariable(kSndVarMusicState);
}

uint32_t SndGetMusicTheme() {
    return SndGetVariable(kSndVarMusicTheme);
}

// Mirrors the state and the map into words 1 and 2 for the next plug-in start; the theme is not
// copied.
void SndMusicOnVariable(uint32_t key, uint32_t value) {
    if (key == kSndVarMusicState) M().block[1] = value;
    if (key == kSndVarMusicMap) M().block[2] = value;
}

void SndMusicSetPluginArgs(uint32_t a, uint32_t b, uint32_t c) {
    MusicState& m = M();
    m.block[3] = a;
    m.block[4] = b;
    m.block[5] = c;
}

const uint32_t* SndMusicGetPluginArgs() {
    // This is the live block, not a snapshot, so later changes show through the pointer.
    return M().block;
}

uint32_t SndMusicCount() {
    return M().queue.Count();
}

uint32_t SndMusicFrontState() {
    CMusicTrack* t = Front();
    // An empty queue needs a value outside the states, since 0 already means open.
    return t ? t->state : 0xFFFFFFFFu;
}

uint32_t SndMusicFrontFadeMs() {
    CMusicTrack* t = Front();
    return t ? t->fadeOutMs : 0;
}

const wchar_t* SndMusicGetName(HMusic music) {
    CMusicTrack* t = TrackOf(music);
    // The text belongs to the track, so the pointer is good only until the track is destroyed.
    return t ? t->name.c_str() : nullptr;
}
