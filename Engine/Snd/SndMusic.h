// SndMusic: the process's music (prefix SndMusic). A queue of tracks of which only the front
// one is heard; a track streams through the decode thread from the music plug-in or from a
// file of the archive. A new request stops the current track (unless it is marked 0x8000):
// its voice fades out over the track's fade-out time on a fade task while the next track
// opens. The player also owns the three music variables and the plug-in's argument block.
// Callers hold tracks through HMusic handles (tag 'amus'); a closed handle stops its track.
// Threads: main thread only.
#pragma once

#include "Engine/Snd/SndSound.h"

#include <cstdint>

enum class HMusic : uintptr_t { None = 0 };

// A track that keeps playing when another request arrives.
constexpr uint32_t kSndMusicKeep = 0x8000;
// A track started by a plain play of a script: never asks the plug-in.
constexpr uint32_t kSndMusicNoPlugin = 0x10000000;
// The longest fade-out SndMusicFadeOut gives; the fade-out of a track without one.
constexpr uint32_t kSndMusicMaxFadeMs = 3500;
constexpr uint32_t kSndMusicDefaultFadeMs = 1000;

// Queues a track (no track while sound is off); the description must lack kSndPlayNoHandle.
HMusic SndMusicPlay(const wchar_t* name, const SndPlayDesc& desc);
void SndMusicSetVolume(HMusic music, float level); // 0..1
uint32_t SndMusicIsPlaying(HMusic music);          // 1 while the handle has a track
void HandleClose(HMusic music);
void SndMusicUpdate();
void SndMusicStopAll();
void SndMusicFadeOut(uint32_t ms);
void SndMusicOnChannelVolume(uint32_t channel);
void SndMusicDestroyAll();

// The music variables.
void SndSetMusicState(uint32_t state, uint32_t theme);
void SndSetMusicMap(uint32_t mapId);
uint32_t SndGetMusicState();
uint32_t SndGetMusicTheme();
void SndMusicOnVariable(uint32_t key, uint32_t value);
// Words 3 to 5 of the plug-in's argument block.
void SndMusicSetPluginArgs(uint32_t a, uint32_t b, uint32_t c);
