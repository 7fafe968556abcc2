// SndRecordingDevice: a sound device for tests. It logs every operation with its arguments,
// answers from a script (a failed Init, voice counts, EAX level, speaker layout, names, the
// fatal-error flag after the Nth Update, failing CreateSound, DuplicateSound or Lock) and keeps
// a record per device sound (references, format, data, play state, volume, pan, frequency,
// position), which tests read and drive (ending a voice, moving a play cursor).
//
// Device sounds are numbered from 1 in creation order; a duplicate is a new sound that shares
// its source's data. The log reads like "Set3dSettings(1, 0.3, 100, 1080)" or "Play(#2)".
//
// Threads: every operation and every reader takes the device's mutex, so the decode thread
// and the main thread may call it at once. Set the script before the layer uses the device.
#pragma once

#include "Engine/Snd/SndDevice.h"
#include "Engine/Snd/SndEnv.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class SndRecordingDevice final : public ISndDevice {
public:
    struct Script {
        uint32_t initResult = 1;
        uint32_t voices2d = 32;
        uint32_t voices3d = 32;
        uint32_t eaxLevel = 0;
        uint32_t speakerMode = 0;
        uint32_t buffersInUse = 0;
        std::string deviceName = "Recording Device";
        std::string vendorName = "Test Vendor";
        uint32_t fatalAfterUpdates = 0; // 0 never; N: HasFatalError is 1 from the Nth Update on
        bool createFails = false;       // CreateSound returns None
        bool duplicateFails = false;    // DuplicateSound returns None
        bool lockFails = false;         // Lock returns 0
    };

    struct Sound {
        uint32_t refs = 0;
        uint32_t flags = 0;
        SndWaveFormat format{};
        std::vector<uint8_t>* data = nullptr; // shared with duplicates
        uint32_t size = 0;
        uint32_t duplicateOf = 0; // the source's number, 0 for an original
        uint32_t playing = 0;
        uint32_t looping = 0;
        uint32_t position = 0;    // play cursor in bytes
        int32_t volume = 0;
        float pan = 0.0f;
        uint32_t frequency = 0;
        Vector3 where{0.0f, 0.0f, 0.0f};
        uint32_t plays = 0;
        uint32_t locked = 0;
        // The description of the last Play: flags, final volume, pan, range, position.
        uint32_t playFlags = 0;
        int32_t playVolume = 0;
        float playPan = 0.0f;
        float playRange = 0.0f;
    };

    SndRecordingDevice() = default;
    ~SndRecordingDevice();
    SndRecordingDevice(const SndRecordingDevice&) = delete;
    SndRecordingDevice& operator=(const SndRecordingDevice&) = delete;

    Script script;
    // The record of the last SetEnvironment and of the last SetSoundEax (what was sent).
    SndEnvironment lastEnvironment{};
    SndSoundEax lastSoundEax{};

    // ---- The log ---------------------------------------------------------------------------
    std::vector<std::string> Calls() const;
    // Only the operation names, in order.
    std::vector<std::string> Names() const;
    // Calls whose text starts with prefix.
    size_t Count(const std::string& prefix) const;
    // Position of the first call at or after from whose text starts with prefix, or -1.
    int Find(const std::string& prefix, size_t from = 0) const;
    void ClearCalls();
    uint32_t Updates() const;
    // Also appends every call, as "dev:" and its text, to a list of the test's (main-thread tests
    // that check how device calls and other steps interleave); null stops it.
    void MirrorInto(std::vector<std::string>* list);

    // ---- The sounds ------------------------------------------------------------------------
    static SndDevSound Handle(uint32_t number) { return static_cast<SndDevSound>(number); }
    // A copy of the sound's record (refs 0 once released, or never made).
    Sound Get(SndDevSound sound) const;
    // Sounds that still hold a reference.
    uint32_t LiveSounds() const;
    void SetPlaying(SndDevSound sound, uint32_t playing);
    void SetPlayPosition(SndDevSound sound, uint32_t position);
    void SetFatal(uint32_t fatal);

    // ---- ISndDevice --------------------------------------------------------------------------
    void AddRefSound(SndDevSound sound) override;
    SndDevSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t size, const void* data) override;
    void Release() override;
    SndDevSound DuplicateSound(SndDevSound sound) override;
    uint32_t HasFatalError() override;
    uint32_t GetHardwareBuffersInUse() override;
    const char* GetDeviceName() override;
    uint32_t GetEaxLevel() override;
    uint32_t GetHardware2dVoices() override;
    uint32_t GetHardware3dVoices() override;
    uint32_t GetPlayPosition(SndDevSound sound, uint32_t* offset) override;
    uint32_t GetSpeakerMode() override;
    const char* GetVendorName() override;
    uint32_t Init() override;
    uint32_t Lock(SndDevSound sound, uint32_t offset, uint32_t count, void** ptr1, uint32_t* size1, void** ptr2,
                  uint32_t* size2) override;
    void Play(const SndPlayDesc* desc, const SndWaveFormat* format, SndDevSound sound) override;
    uint32_t IsPlaying(SndDevSound sound) override;
    uint32_t ReleaseSound(SndDevSound sound) override;
    void SetMaxEaxLevel(uint32_t level) override;
    void SetMaxHardwareBuffers(uint32_t count) override;
    void SetOptimizeStereo(uint32_t on) override;
    void Set3dSettings(float rolloff, float minFactor, float maxFactor, float defaultRange) override;
    void ClearError() override;
    void StopLooping(SndDevSound sound) override;
    void Update() override;
    void SetFrequency(SndDevSound sound, uint32_t samplesPerSec) override;
    void SetListener(const Vector3& position, const Vector3& forward) override;
    void SetEnvironment(const SndEnvironment* props) override;
    void SetPan(SndDevSound sound, float pan) override;
    void SetPosition(SndDevSound sound, const Vector3& position) override;
    void SetSoundEax(SndDevSound sound, const SndSoundEax* props) override;
    void SetVolume(SndDevSound sound, int32_t millibels) override;
    void Unlock(SndDevSound sound, void* ptr1, uint32_t size1, void* ptr2, uint32_t size2) override;

private:
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    Sound* SoundOf(SndDevSound sound); // null for None or an unknown number

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<std::string>* m_mirror = nullptr;
    std::map<uint32_t, Sound> m_sounds;
    std::vector<std::vector<uint8_t>*> m_blocks;
    uint32_t m_next = 1;
    uint32_t m_updates = 0;
    uint32_t m_fatal = 0;
    std::string m_name, m_vendor;
};
