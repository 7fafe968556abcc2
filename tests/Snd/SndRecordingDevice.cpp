// The recording sound device of the tests (see SndRecordingDevice.h).
#include "tests/Snd/SndRecordingDevice.h"

#include "Engine/Snd/SndSound.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The device plays nothing: it writes every operation as a line of text and keeps a Sound record
// for each handle, which tests read back through Get, Count and Find. Numbers identify sounds in
// both the log and the map. The fields of script decide what the operations answer and which of
// them fail. Time does not pass here, so a play position or the end of a sound comes from the test
// through SetPlayPosition and SetPlaying. Operations and queries take m_mutex themselves, while
// Log and SoundOf rely on their caller holding it.
uint32_t Number(SndDevSound sound) {
    return static_cast<uint32_t>(static_cast<uintptr_t>(sound));
}

} // namespace

// The blocks belong to m_blocks alone. Sound records hold plain pointers to them, and those stay
// valid for as long as the device lives, even after a sound's last reference is gone.
SndRecordingDevice::~SndRecordingDevice() {
    for (std::vector<uint8_t>* block : m_blocks) delete block;
}

// Call with m_mutex held. Text beyond 255 characters is cut off. A mirrored line gets the prefix
// "dev:", so that it can be told apart in a list shared with other recorders.
void SndRecordingDevice::Log(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_calls.emplace_back(text);
    if (m_mirror) m_mirror->push_back(std::string("dev:") + text);
}

// The list stays the caller's and must live as long as it is set here; a null pointer ends the
// mirroring.
void SndRecordingDevice::MirrorInto(std::vector<std::string>* list) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mirror = list;
}

// Call with m_mutex held, and do not use the pointer after the lock is released. An unknown handle
// gives null, which the operations treat as nothing to do.
SndRecordingDevice::Sound* SndRecordingDevice::SoundOf(SndDevSound sound) {
    auto it = m_sounds.find(Number(sound));
    return it == m_sounds.end() ? nullptr : &it->second;
}

std::vector<std::string> SndRecordingDevice::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<std::string> SndRecordingDevice::Names() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    // "Play(#3)" becomes "Play". A call logged without a bracket, such as "Update", is kept whole,
    // because find then returns npos.
    for (const std::string& call : m_calls) names.push_back(call.substr(0, call.find('(')));
    return names;
}

// Compares only the start of each line: "Release" also counts "ReleaseSound(#1)", and "Play(" with
// its bracket counts just the plays.
size_t SndRecordingDevice::Count(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const std::string& call : m_calls)
        if (call.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

int SndRecordingDevice::Find(const std::string& prefix, size_t from) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = from; i < m_calls.size(); ++i)
        if (m_calls[i].compare(0, prefix.size(), prefix) == 0) return int(i);
    return -1;
}

// Forgets only the log; sounds, their state and the update count stay.
void SndRecordingDevice::ClearCalls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

uint32_t SndRecordingDevice::Updates() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_updates;
}

// Returns a copy of the record as it stands now, so later changes need another Get. The sample
// data is not copied: the pointer in the record still shows later writes. An unknown handle gives
// a default record.
SndRecordingDevice::Sound SndRecordingDevice::Get(SndDevSound sound) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_sounds.find(Number(sound));
    return it == m_sounds.end() ? Sound() : it->second;
}

// Records of released sounds stay in the map with no references, so counting the entries would be
// wrong.
uint32_t SndRecordingDevice::LiveSounds() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t n = 0;
    for (const auto& entry : m_sounds)
        if (entry.second.refs) ++n;
    return n;
}

// The only way for a sound to end by itself in a test; otherwise it plays until its last reference
// is released.
void SndRecordingDevice::SetPlaying(SndDevSound sound, uint32_t playing) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Sound* s = SoundOf(sound)) s->playing = playing;
}

void SndRecordingDevice::SetPlayPosition(SndDevSound sound, uint32_t position) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Sound* s = SoundOf(sound)) s->position = position;
}

void SndRecordingDevice::SetFatal(uint32_t fatal) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fatal = fatal;
}

// ---- Operations ----------------------------------------------------------------------------------

void SndRecordingDevice::AddRefSound(SndDevSound sound) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("AddRefSound(#%u)", Number(sound));
    if (Sound* s = SoundOf(sound)) ++s->refs;
}

SndDevSound SndRecordingDevice::CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t size,
                                            const void* data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("CreateSound(0x%x, %u, %u, %s)", flags, format ? format->samplesPerSec : 0u, size, data ? "data" : "null");
    // The attempt is already logged, but no number is used up.
    if (script.createFails) return SndDevSound::None;
    Sound s;
    s.refs = 1;
    s.flags = flags;
    if (format) s.format = *format;
    s.size = size;
    s.looping = (flags & kSndLoopFlags) ? 1 : 0;
    // The vector starts out as zeros, so a ring nobody writes to reads as silence.
    s.data = new std::vector<uint8_t>(size);
    m_blocks.push_back(s.data);
    if (data && size) std::memcpy(s.data->data(), data, size);
    // Numbers only go up and are not handed out again, so "#5" in the log means the same sound
    // throughout.
    uint32_t number = m_next++;
    m_sounds[number] = s;
    return Handle(number);
}

void SndRecordingDevice::Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("Release");
}

SndDevSound SndRecordingDevice::DuplicateSound(SndDevSound sound) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("DuplicateSound(#%u)", Number(sound));
    Sound* source = SoundOf(sound);
    if (script.duplicateFails || !source) return SndDevSound::None;
    // The copy points to the same sample block as its source, so data written through one is seen
    // through the other. The block is not entered in m_blocks a second time, or the destructor
    // would delete it twice.
    Sound s = *source;
    s.refs = 1;
    s.duplicateOf = Number(sound);
    s.playing = 0;
    s.position = 0;
    s.plays = 0;
    s.locked = 0;
    uint32_t number = m_next++;
    m_sounds[number] = s;
    return Handle(number);
}

uint32_t SndRecordingDevice::HasFatalError() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("HasFatalError");
    return m_fatal;
}

uint32_t SndRecordingDevice::GetHardwareBuffersInUse() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("GetHardwareBuffersInUse");
    return script.buffersInUse;
}

const char* SndRecordingDevice::GetDeviceName() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("GetDeviceName");
    // Copied into a member, so that the returned pointer stays valid if the test changes the
    // script; the next call may replace the text.
    m_name = script.deviceName;
    return m_name.c_str();
}

uint32_t SndRecordingDevice::GetEaxLevel() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("GetEaxLevel");
    return script.eaxLevel;
}

uint32_t SndRecordingDevice::GetHardware2dVoices() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("GetHardware2dVoices");
    return script.voices2d;
}

uint32_t SndRecordingDevice::GetHardware3dVoices() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("GetHardware3dVoices");
    return script.voices3d;
}

// The result tells whether the sound exists; for an unknown one the offset is set to 0.
uint32_t SndRecordingDevice::GetPlayPosition(SndDevSound sound, uint32_t* offset) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("GetPlayPosition(#%u)", Number(sound));
    Sound* s = SoundOf(sound);
    if (offset) *offset = s ? s->position : 0;
    return s ? 1 : 0;
}

uint32_t SndRecordingDevice::GetSpeakerMode() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("GetSpeakerMode");
    return script.speakerMode;
}

const char* SndRecordingDevice::GetVendorName() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("GetVendorName");
    m_vendor = script.vendorName;
    return m_vendor.c_str();
}

uint32_t SndRecordingDevice::Init() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("Init");
    // Makes script.fatalAfterUpdates count from the latest Init. A fatal error that is already set
    // stays.
    m_updates = 0;
    return script.initResult;
}

uint32_t SndRecordingDevice::Lock(SndDevSound sound, uint32_t offset, uint32_t count, void** ptr1,
                                  uint32_t* size1, void** ptr2, uint32_t* size2) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("Lock(#%u, %u, %u)", Number(sound), offset, count);
    Sound* s = SoundOf(sound);
    // A request must start inside the buffer and be no longer than it. On any failure both parts
    // come back empty.
    bool ok = s && !script.lockFails && s->size && offset < s->size && count <= s->size;
    uint32_t first = 0, second = 0;
    uint8_t* base = nullptr;
    if (ok) {
        base = s->data->data();
        // The buffer is a ring. With a size of 1,000, offset 900 and count 300, the first part is
        // 100 bytes at 900 and the second 200 bytes at 0. Subtracting rather than adding offset
        // and count avoids an overflow.
        first = count < s->size - offset ? count : s->size - offset;
        second = count - first; // wraps to the start of the buffer
        s->locked = 1;
    }
    if (ptr1) *ptr1 = ok ? base + offset : nullptr;
    if (size1) *size1 = first;
    if (ptr2) *ptr2 = ok && second ? base : nullptr;
    if (size2) *size2 = second;
    return ok ? 1 : 0;
}

void SndRecordingDevice::Play(const SndPlayDesc* desc, const SndWaveFormat*, SndDevSound sound) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("Play(#%u)", Number(sound));
    if (Sound* s = SoundOf(sound)) {
        // Without a description the values of the previous play are kept. The start volume goes to
        // playVolume and leaves volume alone, which only SetVolume changes; tests compare the two
        // separately.
        if (desc) {
            s->playFlags = desc->flags;
            s->playVolume = desc->finalVolume;
            s->playPan = desc->pan;
            s->playRange = desc->range;
            s->where = desc->position;
        }
        s->playing = 1;
        // Each play starts again from the beginning of the buffer.
        s->position = 0;
        ++s->plays;
    }
}

uint32_t SndRecordingDevice::IsPlaying(SndDevSound sound) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("IsPlaying(#%u)", Number(sound));
    Sound* s = SoundOf(sound);
    return s ? s->playing : 0;
}

// Returns the references left. An unknown sound, or one already down to none, gives 0, so the
// count cannot wrap below zero. The record remains for tests to look at.
uint32_t SndRecordingDevice::ReleaseSound(SndDevSound sound) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("ReleaseSound(#%u)", Number(sound));
    Sound* s = SoundOf(sound);
    if (!s || !s->refs) return 0;
    if (--s->refs == 0) s->playing = 0;
    return s->refs;
}

void SndRecordingDevice::SetMaxEaxLevel(uint32_t level) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("SetMaxEaxLevel(%u)", level);
}

void SndRecordingDevice::SetMaxHardwareBuffers(uint32_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("SetMaxHardwareBuffers(%u)", count);
}

void SndRecordingDevice::SetOptimizeStereo(uint32_t on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("SetOptimizeStereo(%u)", on);
}

void SndRecordingDevice::Set3dSettings(float rolloff, float minFactor, float maxFactor, float defaultRange) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("Set3dSettings(%g, %g, %g, %g)", rolloff, minFactor, maxFactor, defaultRange);
}

void SndRecordingDevice::ClearError() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("ClearError");
    m_fatal = 0;
}

void SndRecordingDevice::StopLooping(SndDevSound sound) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("StopLooping(#%u)", Number(sound));
    // Playing goes on; the test decides with SetPlaying when the last pass is over.
    if (Sound* s = SoundOf(sound)) s->looping = 0;
}

void SndRecordingDevice::Update() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("Update");
    ++m_updates;
    // With a value of 3 the first two updates pass and the third sets the error. Later updates set
    // it again even after ClearError, because the count goes on until Init. Zero switches this
    // off.
    if (script.fatalAfterUpdates && m_updates >= script.fatalAfterUpdates) m_fatal = 1;
}

void SndRecordingDevice::SetFrequency(SndDevSound sound, uint32_t samplesPerSec) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("SetFrequency(#%u, %u)", Number(sound), samplesPerSec);
    if (Sound* s = SoundOf(sound)) s->frequency = samplesPerSec;
}

void SndRecordingDevice::SetListener(const Vector3& position, const Vector3& forward) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("SetListener(%g %g %g, %g %g %g)", position.x, position.y, position.z, forward.x, forward.y, forward.z);
}

void SndRecordingDevice::SetEnvironment(const SndEnvironment* props) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("SetEnvironment(%s)", props ? "props" : "null");
    // A null is logged but leaves the last properties in place, so a test has to look at the log
    // to see that they were switched off.
    if (props) lastEnvironment = *props;
}

void SndRecordingDevice::SetPan(SndDevSound sound, float pan) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("SetPan(#%u, %g)", Number(sound), pan);
    if (Sound* s = SoundOf(sound)) s->pan = pan;
}

void SndRecordingDevice::SetPosition(SndDevSound sound, const Vector3& position) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("SetPosition(#%u, %g %g %g)", Number(sound), position.x, position.y, position.z);
    if (Sound* s = SoundOf(sound)) s->where = position;
}

void SndRecordingDevice::SetSoundEax(SndDevSound sound, const SndSoundEax* props) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("SetSoundEax(#%u, %s)", Number(sound), props ? "props" : "null");
    if (props) lastSoundEax = *props;
}

void SndRecordingDevice::SetVolume(SndDevSound sound, int32_t millibels) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("SetVolume(#%u, %d)", Number(sound), millibels);
    // The line above logs the value as it was asked, while the record holds it limited to -10,000
    // to 0: a request for 500 is logged as 500 and read back as 0.
    if (millibels > 0) millibels = 0;
    if (millibels < -10000) millibels = -10000;
    if (Sound* s = SoundOf(sound)) s->volume = millibels;
}

// The pointers are ignored because Lock gave out addresses inside the sound's own block, so the
// written bytes are already in place.
void SndRecordingDevice::Unlock(SndDevSound sound, void*, uint32_t size1, void*, uint32_t size2) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("Unlock(#%u, %u, %u)", Number(sound), size1, size2);
    if (Sound* s = SoundOf(sound)) s->locked = 0;
}
