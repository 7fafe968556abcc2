// SndDevice: the one boundary between the sound layer and an output technology (ISndDevice),
// the null device that stands in whenever no real device runs (CNullDevice), the getter of
// each device and the accessor of the current device (prefix SndDevice / SndGet...Device).
//
// A device hands out device sounds: opaque, reference-counted voices, each holding or
// sharing one block of PCM data. The layer keeps them as plain pointer-sized values and
// passes them back to the device that made them. Volumes are millibels in [-10000, 0], pans
// floats in [-1, 1], positions and ranges world units (inches).
//
// Threads: the decode thread calls CreateSound, ReleaseSound, Lock, Unlock, GetPlayPosition,
// SetVolume, StopLooping and HasFatalError while the main thread calls these and all the
// others, so every implementation is safe for calls from both threads at once. The current
// device is chosen on the main thread (start, re-initialisation, shutdown); any thread may
// read it (SndGetDevice, an atomic read). The null device keeps no state.
#pragma once

#include "Base/rtl/RtlMath.h"

#include <cstdint>

struct SndPlayDesc;  // the play description of a request (the sounds' module)
struct SndEnvironment; // EAX listener properties (the environments' module)
struct SndSoundEax;  // per-sound EAX properties, 48 bytes (the environments' module)

// A device sound: opaque, pointer-sized, None when there is none.
enum class SndDevSound : uintptr_t { None = 0 };

// The standard wave format record, PCM only, 18 bytes as the system lays it out.
#pragma pack(push, 1)
struct SndWaveFormat {
    uint16_t formatTag;      // 1 (PCM)
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(SndWaveFormat) == 18, "the wave format record is 18 bytes");

// Play flags that make a voice loop.
constexpr uint32_t kSndLoopFlags = 0x10 | 0x4000 | 0x40000000;

// Speaker layouts (GetSpeakerMode).
enum SndSpeakerMode : uint32_t {
    kSndSpeakersStereo = 0, // two speakers or other
    kSndSpeakersQuad = 1,
    kSndSpeakersSurround = 2,
    kSndSpeakers51 = 3,
    kSndSpeakers71 = 4,
};

// The 33 operations in slot order.
class ISndDevice {
public:
    virtual void AddRefSound(SndDevSound sound) = 0;                                  // 0
    // A voice holding a copy of the data (null data: an all-zero buffer of the size).
    virtual SndDevSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t size,
                                    const void* data) = 0;                            // 1
    virtual void Release() = 0;                                                       // 2
    virtual SndDevSound DuplicateSound(SndDevSound sound) = 0;                        // 3
    virtual uint32_t HasFatalError() = 0;                                             // 4
    virtual uint32_t GetHardwareBuffersInUse() = 0;                                   // 5
    virtual const char* GetDeviceName() = 0;                                          // 6
    virtual uint32_t GetEaxLevel() = 0;                                               // 7
    virtual uint32_t GetHardware2dVoices() = 0;                                       // 8
    virtual uint32_t GetHardware3dVoices() = 0;                                       // 9
    virtual uint32_t GetPlayPosition(SndDevSound sound, uint32_t* offset) = 0;        // 10
    virtual uint32_t GetSpeakerMode() = 0;                                            // 11
    virtual const char* GetVendorName() = 0;                                          // 12
    virtual uint32_t Init() = 0;                                                      // 13
    virtual uint32_t Lock(SndDevSound sound, uint32_t offset, uint32_t count, void** ptr1, uint32_t* size1,
                          void** ptr2, uint32_t* size2) = 0;                          // 14
    virtual void Play(const SndPlayDesc* desc, const SndWaveFormat* format, SndDevSound sound) = 0; // 15
    virtual uint32_t IsPlaying(SndDevSound sound) = 0;                                // 16
    // Drops one reference; the result is the references left where the device counts them.
    virtual uint32_t ReleaseSound(SndDevSound sound) = 0;                             // 17
    virtual void SetMaxEaxLevel(uint32_t level) = 0;                                  // 18
    virtual void SetMaxHardwareBuffers(uint32_t count) = 0;                           // 19
    virtual void SetOptimizeStereo(uint32_t on) = 0;                                  // 20
    virtual void Set3dSettings(float rolloff, float minFactor, float maxFactor, float defaultRange) = 0; // 21
    virtual void ClearError() = 0;                                                    // 22
    virtual void StopLooping(SndDevSound sound) = 0;                                  // 23
    virtual void Update() = 0;                                                        // 24
    virtual void SetFrequency(SndDevSound sound, uint32_t samplesPerSec) = 0;         // 25
    virtual void SetListener(const Vector3& position, const Vector3& forward) = 0;    // 26
    virtual void SetEnvironment(const SndEnvironment* props) = 0;                     // 27
    virtual void SetPan(SndDevSound sound, float pan) = 0;                            // 28
    virtual void SetPosition(SndDevSound sound, const Vector3& position) = 0;         // 29
    virtual void SetSoundEax(SndDevSound sound, const SndSoundEax* props) = 0;        // 30
    virtual void SetVolume(SndDevSound sound, int32_t millibels) = 0;                 // 31
    virtual void Unlock(SndDevSound sound, void* ptr1, uint32_t size1, void* ptr2, uint32_t size2) = 0; // 32

protected:
    ~ISndDevice() = default;
};

// Accepts everything and does nothing: no sound is ever made, Init fails, every count is 0.
class CNullDevice final : public ISndDevice {
public:
    void AddRefSound(SndDevSound) override {}
    SndDevSound CreateSound(uint32_t, const SndWaveFormat*, uint32_t, const void*) override {
        return SndDevSound::None;
    }
    void Release() override {}
    SndDevSound DuplicateSound(SndDevSound) override { return SndDevSound::None; }
    uint32_t HasFatalError() override { return 0; }
    uint32_t GetHardwareBuffersInUse() override { return 0; }
    const char* GetDeviceName() override { return "Unknown Device"; }
    uint32_t GetEaxLevel() override { return 0; }
    uint32_t GetHardware2dVoices() override { return 0; }
    uint32_t GetHardware3dVoices() override { return 0; }
    uint32_t GetPlayPosition(SndDevSound, uint32_t* offset) override {
        if (offset) *offset = 0;
        return 0;
    }
    uint32_t GetSpeakerMode() override { return 0; }
    const char* GetVendorName() override { return "Unknown Vendor"; }
    uint32_t Init() override { return 0; }
    uint32_t Lock(SndDevSound, uint32_t, uint32_t, void** ptr1, uint32_t* size1, void** ptr2,
                  uint32_t* size2) override {
        if (ptr1) *ptr1 = nullptr;
        if (size1) *size1 = 0;
        if (ptr2) *ptr2 = nullptr;
        if (size2) *size2 = 0;
        return 0;
    }
    void Play(const SndPlayDesc*, const SndWaveFormat*, SndDevSound) override {}
    uint32_t IsPlaying(SndDevSound) override { return 0; }
    uint32_t ReleaseSound(SndDevSound) override { return 0; }
    void SetMaxEaxLevel(uint32_t) override {}
    void SetMaxHardwareBuffers(uint32_t) override {}
    void SetOptimizeStereo(uint32_t) override {}
    void Set3dSettings(float, float, float, float) override {}
    void ClearError() override {}
    void StopLooping(SndDevSound) override {}
    void Update() override {}
    void SetFrequency(SndDevSound, uint32_t) override {}
    void SetListener(const Vector3&, const Vector3&) override {}
    void SetEnvironment(const SndEnvironment*) override {}
    void SetPan(SndDevSound, float) override {}
    void SetPosition(SndDevSound, const Vector3&) override {}
    void SetSoundEax(SndDevSound, const SndSoundEax*) override {}
    void SetVolume(SndDevSound, int32_t) override {}
    void Unlock(SndDevSound, void*, uint32_t, void*, uint32_t) override {}
};

// ---- Devices -------------------------------------------------------------------------------
// Each getter returns the same device object for the life of the process, or null while that
// device is not part of the program (the layer then keeps the null device).
ISndDevice* SndGetFmodDevice();
ISndDevice* SndGetDsDevice();
ISndDevice* SndGetMuteDevice();
ISndDevice* SndGetNullDevice();

// The current device: never null (the null device whenever no real device runs).
ISndDevice* SndGetDevice();
