// SndSoundLocal: what the sounds, the sound cache and the decode thread share inside the
// sound layer. Threads: main thread, except where a function says otherwise.
#pragma once

#include "Base/rtl/File.h"
#include "Engine/Snd/SndDevice.h"
#include "Engine/Snd/SndParts.h"
#include "Engine/Snd/SndSound.h"

#include <cstdint>

class CSndFilter;
class CSoundImp;
class CSndCacheImp;

// A small intrusive list: each member embeds an SndLink and points it at itself.
struct SndLink {
    SndLink* prev = nullptr;
    SndLink* next = nullptr;
    void* owner = nullptr;
    bool Linked() const { return prev != nullptr; }
};

class SndList {
public:
    SndList() { m_head.prev = m_head.next = &m_head; }
    SndList(const SndList&) = delete;
    SndList& operator=(const SndList&) = delete;
    bool Empty() const { return m_head.next == &m_head; }
    uint32_t Count() const { return m_count; }
    void PushBack(SndLink* l) {
        l->prev = m_head.prev;
        l->next = &m_head;
        m_head.prev->next = l;
        m_head.prev = l;
        ++m_count;
    }
    void PushFront(SndLink* l) {
        l->next = m_head.next;
        l->prev = &m_head;
        m_head.next->prev = l;
        m_head.next = l;
        ++m_count;
    }
    void Remove(SndLink* l) {
        if (!l->Linked()) return;
        l->prev->next = l->next;
        l->next->prev = l->prev;
        l->prev = l->next = nullptr;
        --m_count;
    }
    void InsertBefore(SndLink* at, SndLink* l) {
        l->next = at;
        l->prev = at->prev;
        at->prev->next = l;
        at->prev = l;
        ++m_count;
    }
    void* Front() const { return Empty() ? nullptr : m_head.next->owner; }
    // The link after l (null at the end); first: NextLink(nullptr).
    SndLink* NextLink(const SndLink* l) const {
        SndLink* n = l ? l->next : m_head.next;
        return n == &m_head ? nullptr : n;
    }
    // The member after l (null at the end); first: Next(nullptr).
    void* Next(const SndLink* l) const {
        const SndLink* n = l ? l->next : m_head.next;
        return n == &m_head ? nullptr : n->owner;
    }

private:
    SndLink m_head;
    uint32_t m_count = 0;
};

// ---- Decode tasks (SndThread) -----------------------------------------------------------------
enum class HDecodeTask : uintptr_t { None = 0 };
using SndDecodeEndProc = void (*)(uintptr_t argument);

uint32_t SndDecodeThreadStart();
void SndDecodeThreadStop();
HDecodeTask SndCreateDecodeTask(HFile file, const void* data, uint32_t size, uint32_t flags, CSndFilter* filter);
void SndCreateFadeTask(SndDevSound voice, uint32_t lengthMs, int32_t startVolume);
// A stream of the music plug-in (Engine/Snd/Artistry.h); the task stops the plug-in's stream
// when its service ends.
HDecodeTask SndCreatePluginStreamTask(uint32_t stream);
// 1 when ready: *sound (a reference of the caller's, or None), *size and *format are set.
uint32_t SndPollDecodeTask(HDecodeTask* task, SndDevSound* sound, uint32_t* size, SndWaveFormat* format);
// A null proc clears the callback.
void SndDecodeTaskOnEnd(HDecodeTask task, SndDecodeEndProc proc, uintptr_t argument);
// 1 while the handle's task has not been destroyed.
uint32_t SndDecodeTaskExists(HDecodeTask task);
void SndCloseDecodeTask(HDecodeTask task);
void SndReapDecodeTasks();
uint32_t SndCountDecodes();
bool SndCanStream(const void* data, uint32_t size, uint32_t flags);
// The "AMP" record's trim counts (0, 0 without one).
void SndReadTrimCounts(const void* data, uint32_t size, uint32_t* leading, uint32_t* trailing);

// ---- The cache (SndCache) ---------------------------------------------------------------------
// Null when the request ends here (kSndPlayUnique and the data has sounds).
CSndCacheImp* SndCacheFindOrCreate(const wchar_t* name, uint32_t flags);
void SndCacheUpdateEntry(CSndCacheImp* entry);
void SndCacheUpdatePending();
void SndCacheEvict();
void SndCacheNotifyChannel(uint32_t channel);
void SndCacheSetBudget();
void SndCacheDropAudio();
void SndCacheRelease();
uint32_t SndCacheUsedBytes();
uint32_t SndCacheBudget();

// What a sound asks of its entry.
void SndCacheAttachSound(CSndCacheImp* entry, CSoundImp* sound, SndLink* link);
void SndCacheDetachSound(CSndCacheImp* entry, SndLink* link);
void SndCacheReleaseStreamShare(CSndCacheImp* entry);
void SndCacheChargeStreamShare(CSndCacheImp* entry);
const SndWaveFormat* SndCacheGetFormat(CSndCacheImp* entry);
const wchar_t* SndCacheGetName(CSndCacheImp* entry);
uint32_t SndCacheGetFlags(CSndCacheImp* entry);
SndDevSound SndCacheTakeVoice(CSndCacheImp* entry);
HDecodeTask SndCacheCreateStreamTask(CSndCacheImp* entry);
uint32_t SndCachePollStreamTask(CSndCacheImp* entry, HDecodeTask* task, SndDevSound* voice);
void SndCacheTickFilter(CSndCacheImp* entry, uint32_t dt);
float SndCacheGetLevel(CSndCacheImp* entry);
// The sounds of an entry, first: prev null.
CSoundImp* SndCacheNextSound(CSndCacheImp* entry, CSoundImp* prev);

// ---- Sounds (SndSound) -------------------------------------------------------------------------
// The operations the cache drives.
bool SndSoundWaiting(CSoundImp* sound);        // no voice, no script, not virtual
uint32_t SndSoundPollStream(CSoundImp* sound); // 1 once the stream's voice is there
uint32_t SndSoundStart(CSoundImp* sound);      // 0: refused (the caller destroys it)
void SndSoundStartScript(CSoundImp* sound, HSndScriptCode code);
void SndSoundOnChannel(CSoundImp* sound, uint32_t channel);
void SndSoundDestroy(CSoundImp* sound);
SndLink* SndSoundEntryLink(CSoundImp* sound);
uint32_t& SndSoundPass(CSoundImp* sound); // the cache's mark of the start pass that tried it
CSoundImp* SndSoundFromEntryLink(void* owner);
// What the environments read of a zone's sound (owner: the sound): the environment index its
// script declared and its weight, the level of its user volume.
uint32_t SndSoundZoneEnvironment(void* owner);
float SndSoundZoneWeight(void* owner);
// Frees the sound and handle pools (shutdown).
void SndSoundFreePools();
