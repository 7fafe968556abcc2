// The mute device (CMuteDevice): accepts every call and plays nothing, but keeps one record per
// buffer and moves play positions on with the sound clock, so that sounds end and streams are
// refilled as if they were heard. Its Init always succeeds.
//
// The main and decode threads both call it: the buffer list, the reference counts, the records
// and the lock flag change only under the device's own lock. The list and the scratch block
// live for the process (they survive Release and re-initialisation).
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndDevice.h"
#include "Engine/Snd/SndTest.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Os/OsLock.h"

#include <cstddef>
#include <new>

namespace {

constexpr char kSource[] = "MuteDev";
// 25 seconds of 16-bit stereo at 44,100 Hz.
constexpr uint32_t kScratchAtInit = 4410000;
// Room kept past every lock.
constexpr uint32_t kScratchSlack = 4096;

struct MuteBuffer {
    uint32_t refs;
    ListLink link;
    SndWaveFormat format;
    uint32_t flags;
    uint32_t playing;
    uint32_t looping;
    uint32_t size;
    uint32_t position;
};

struct MuteState {
    OsLock lock;
    List<MuteBuffer> buffers{static_cast<uint32_t>(offsetof(MuteBuffer, link))};
    Array<uint8_t> scratch;
    uint32_t locked = 0;
    MuteState() { scratch.SetStep(256); }
};

// Never destroyed: a decode thread may still hold buffers while the process exits.
MuteState& State() {
    static OsStatic<MuteState> state;
    return *state;
}

MuteBuffer* BufferOf(SndDevSound sound) {
    return reinterpret_cast<MuteBuffer*>(static_cast<uintptr_t>(sound));
}

// Moves one playing buffer on by bytes: a looping buffer keeps what passes its end, a one-shot
// stops on its last byte.
void Advance(MuteBuffer* b, uint64_t bytes) {
    if (!b->playing) return;
    uint64_t position = uint64_t(b->position) + bytes;
    if (position < b->size) {
        b->position = uint32_t(position);
    } else if (b->looping && b->size) {
        b->position = uint32_t(position % b->size);
    } else {
        b->playing = 0;
        b->position = b->size ? b->size - 1 : 0;
    }
}

class CMuteDevice final : public ISndDevice {
public:
    void AddRefSound(SndDevSound sound) override {
        if (sound == SndDevSound::None) return;
        OsLockGuard guard(State().lock);
        ++BufferOf(sound)->refs;
    }
    SndDevSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t size, const void*) override {
        MuteState& st = State();
        void* block = MemAlloc(sizeof(MuteBuffer), MemAllocZero, kSource, 96);
        MuteBuffer* b = new (block) MuteBuffer();
        b->refs = 1;
        if (format) b->format = *format;
        b->flags = flags;
        b->looping = (flags & kSndLoopFlags) ? 1 : 0;
        b->size = size;
        OsLockGuard guard(st.lock);
        st.buffers.InsertTail(b);
        return static_cast<SndDevSound>(reinterpret_cast<uintptr_t>(b));
    }
    void Release() override {
        MuteState& st = State();
        OsLockGuard guard(st.lock);
        st.scratch.Release();
    }
    SndDevSound DuplicateSound(SndDevSound sound) override {
        // The duplicate is the same record: it shares position and playing state.
        AddRefSound(sound);
        return sound;
    }
    uint32_t HasFatalError() override { return 0; }
    uint32_t GetHardwareBuffersInUse() override { return 0; }
    const char* GetDeviceName() override { return "Unknown Device"; }
    uint32_t GetEaxLevel() override { return 0; }
    uint32_t GetHardware2dVoices() override { return 0; }
    uint32_t GetHardware3dVoices() override { return 0; }
    uint32_t GetPlayPosition(SndDevSound sound, uint32_t* offset) override {
        if (sound == SndDevSound::None) {
            if (offset) *offset = 0;
            return 0;
        }
        OsLockGuard guard(State().lock);
        if (offset) *offset = BufferOf(sound)->position;
        return 1;
    }
    uint32_t GetSpeakerMode() override { return 0; }
    const char* GetVendorName() override { return "Unknown Vendor"; }
    uint32_t Init() override {
        MuteState& st = State();
        OsLockGuard guard(st.lock);
        if (st.scratch.Capacity() < kScratchAtInit) st.scratch.Grow(kScratchAtInit, 0);
        return 1;
    }
    uint32_t Lock(SndDevSound, uint32_t, uint32_t count, void** ptr1, uint32_t* size1, void** ptr2,
                  uint32_t* size2) override {
        MuteState& st = State();
        OsLockGuard guard(st.lock);
        ED_ASSERT(!st.locked, kSource, 190);
        st.locked = 1;
        uint64_t need = uint64_t(count) + kScratchSlack;
        if (need > 0xFFFFFFFFu) need = 0xFFFFFFFFu;
        if (st.scratch.Capacity() < need) st.scratch.Grow(uint32_t(need), 0);
        if (ptr1) *ptr1 = st.scratch.Data();
        if (size1) *size1 = count;
        if (ptr2) *ptr2 = nullptr;
        if (size2) *size2 = 0;
        return 1;
    }
    void Play(const SndPlayDesc*, const SndWaveFormat*, SndDevSound sound) override {
        if (sound == SndDevSound::None) return;
        OsLockGuard guard(State().lock);
        MuteBuffer* b = BufferOf(sound);
        b->position = 0;
        b->playing = 1;
    }
    uint32_t IsPlaying(SndDevSound sound) override {
        if (sound == SndDevSound::None) return 0;
        OsLockGuard guard(State().lock);
        return BufferOf(sound)->playing;
    }
    uint32_t ReleaseSound(SndDevSound sound) override {
        if (sound == SndDevSound::None) return 0;
        MuteState& st = State();
        MuteBuffer* b = BufferOf(sound);
        {
            OsLockGuard guard(st.lock);
            ED_ASSERT(b->refs != 0, kSource, 239);
            if (--b->refs) return b->refs;
            st.buffers.Remove(b);
        }
        b->~MuteBuffer();
        MemFree(b);
        return 0;
    }
    void SetMaxEaxLevel(uint32_t) override {}
    void SetMaxHardwareBuffers(uint32_t) override {}
    void SetOptimizeStereo(uint32_t) override {}
    void Set3dSettings(float, float, float, float) override {}
    void ClearError() override {}
    void StopLooping(SndDevSound sound) override {
        if (sound == SndDevSound::None) return;
        OsLockGuard guard(State().lock);
        BufferOf(sound)->looping = 0;
    }
    // Every frame, listener update or not: each playing buffer moves on by the frame's elapsed
    // milliseconds at its format's average bytes per second.
    void Update() override {
        uint64_t elapsed = SndGetElapsed();
        MuteState& st = State();
        OsLockGuard guard(st.lock);
        for (MuteBuffer* b = st.buffers.First(); b; b = st.buffers.Next(b))
            Advance(b, elapsed * b->format.avgBytesPerSec / 1000);
    }
    void SetFrequency(SndDevSound, uint32_t) override {}
    void SetListener(const Vector3&, const Vector3&) override {}
    void SetEnvironment(const SndEnvironment*) override {}
    void SetPan(SndDevSound, float) override {}
    void SetPosition(SndDevSound, const Vector3&) override {}
    void SetSoundEax(SndDevSound, const SndSoundEax*) override {}
    void SetVolume(SndDevSound, int32_t) override {}
    void Unlock(SndDevSound, void*, uint32_t, void*, uint32_t) override {
        MuteState& st = State();
        OsLockGuard guard(st.lock);
        ED_ASSERT(st.locked, kSource, 298);
        st.locked = 0;
    }
};

CMuteDevice s_mute;

} // namespace

ISndDevice* SndGetMuteDevice() {
    return &s_mute;
}

uint32_t SndTestMuteScratchCapacity() {
    MuteState& st = State();
    OsLockGuard guard(st.lock);
    return st.scratch.Capacity();
}

uint32_t SndTestMuteBufferCount() {
    MuteState& st = State();
    OsLockGuard guard(st.lock);
    return st.buffers.CountSlow();
}
