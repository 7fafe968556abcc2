// Artistry: the client's side of the optional outside music plug-in "sw_Halvorheim.dll"
// (prefix SndPlugin). When the registry names the plug-in's folder, the
// library is loaded from there with the decode thread's start and freed with its stop; the
// music tracks then ask it for a stream before they fall back to the archive's file, and the
// plug-in stream task of the decode thread reads its PCM audio.
//
// Status word (SndGetPluginStatus): 0 no plug-in, 1 named but not loaded or initialised,
// 2 loaded and idle, 3 a stream is running. Failures are silent: music comes from the archive.
//
// The folder must be an absolute local path ("X:\..."); a relative path, a path without a
// drive or a network share leaves status 1. Every answer of the plug-in is checked: a format
// that is not 16-bit PCM with 1 or 2 channels, a sane rate and a consistent block align and
// byte rate is refused; a read that claims more bytes than were asked counts as the asked
// bytes, is logged, and ends the stream.
//
// Threads: load and unload on the main thread (the decode thread's start and stop); start and
// volume on the main thread; format, read and stop on either. One lock guards the state and
// every call into the plug-in.
#pragma once

#include <cstdint>

struct SndWaveFormat;

// The library's file name and the registry place of its folder ("Software\SongWeave" of the
// local machine, else of the current user, value "MusicPath").
constexpr wchar_t kSndPluginFileName[] = L"sw_Halvorheim.dll";
constexpr wchar_t kSndPluginRegKey[] = L"SongWeave";
constexpr wchar_t kSndPluginRegValue[] = L"MusicPath";

// The plug-in's entry points, exported undecorated with the standard calling convention.
#if defined(_WIN32) && !defined(_WIN64)
#define SND_PLUGIN_CALL __attribute__((stdcall))
#else
#define SND_PLUGIN_CALL
#endif
using SndPluginInitializeProc = int(SND_PLUGIN_CALL*)();
using SndPluginDestroyProc = void(SND_PLUGIN_CALL*)();
using SndPluginSetLoggingProc = void(SND_PLUGIN_CALL*)(int);
using SndPluginStartProc = int(SND_PLUGIN_CALL*)(const uint32_t* args); // six words
using SndPluginStopProc = void(SND_PLUGIN_CALL*)();
using SndPluginGetFormatProc = int(SND_PLUGIN_CALL*)(SndWaveFormat* format);
using SndPluginGetDataProc = int(SND_PLUGIN_CALL*)(void* buffer, int bytes);
using SndPluginGetVolumeProc = int(SND_PLUGIN_CALL*)();

enum SndPluginStatus : uint32_t {
    kSndPluginNone = 0,
    kSndPluginFailed = 1,
    kSndPluginIdle = 2,
    kSndPluginStreaming = 3,
};

// Loads and initialises the plug-in named by the registry; 1 when it is ready (status 2).
uint32_t SndPluginLoad();
// Destroys and frees the plug-in; the status becomes 0 unless it is 1.
void SndPluginUnload();
uint32_t SndPluginGetStatus();

// A new stream from the six-word argument block: its id, or 0.
uint32_t SndPluginStart(const uint32_t* args);
// Ends the stream when the id is the current one.
void SndPluginStop(uint32_t id);
// The stream's format, checked; false for an id that is not current or a format refused.
bool SndPluginGetFormat(uint32_t id, SndWaveFormat* format);
// Fills up to count bytes; the bytes delivered (0 for an id that is not current, and from the
// read after a fault on).
uint32_t SndPluginRead(uint32_t id, void* buffer, uint32_t count);
// The stream's volume offset in millibels, within [-10000, 0]; 0 for an id that is not current.
int32_t SndPluginGetVolume(uint32_t id);

// The check of a stream format (also used by the tests).
bool SndPluginFormatIsSane(const SndWaveFormat& format);
// True for a folder the library may be loaded from: "X:\" or "X:/" and more.
bool SndPluginFolderIsLocalAbsolute(const wchar_t* folder);
