// SndScript: sound scripts (prefix SndScript). A sound file may hold, instead of audio, a
// compiled script: a chunk file of type 8 whose chunk 1 is a string table (UTF-16, each string
// ended by a 0) and chunk 2 the byte code. The cache builds one code object per file
// (HSndScriptCode, tag 'scod'); every sound that plays the file runs a context of its own over
// it (HSndScriptContext, tag 'sctx'), stepped from the sounds' script timer queue.
//
// The machine: a stack of 32 values, 32 locals, a hash of the context's own variables, and 48
// instructions (one opcode byte; ops 0 and 1 take a u8 local, op 2 an i32, ops 7 to 9 a u16
// code offset, all little-endian, unaligned). A step runs until a wait, the end, or 499
// instructions. Scripts are content: a bad opcode, an instruction cut by the end of the code,
// a stack overflow or underflow, a local index past 31, an operand outside its range, a string
// index past the table or a play that fails end the script; nothing a script holds reaches an
// assertion. Values that stand for fractions travel as hundredths.
//
// At most 4,096 contexts run at once, and a script started by another's play runs at most 16
// levels deep (scripts may play scripts, their own file included); past that a context is
// refused (logged once) and its sound ends.
//
// Threads: main thread only.
#pragma once

#include "Base/rtl/Riff.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Snd/SndParts.h"

#include <cstdint>

// Opcodes.
enum SndScriptOp : uint8_t {
    kSndOpLoadLocal = 0,  // u8 k: push locals[k]
    kSndOpStoreLocal = 1, // u8 k: locals[k] = top (stays)
    kSndOpPush = 2,       // i32 v
    kSndOpDrop = 3,
    kSndOpAdd = 4,
    kSndOpSub = 5,
    kSndOpLess = 6,
    kSndOpJumpZero = 7,    // u16 target
    kSndOpJumpNonZero = 8, // u16 target
    kSndOpJump = 9,        // u16 target
    kSndOpEnd = 10,
    kSndOpWait = 11,
    kSndOpRandom = 12,
    kSndOpPlay = 13,
    kSndOpPan = 14,
    kSndOpVolume = 15,
    kSndOpPitch = 16,
    kSndOp3dMode = 17,
    kSndOpIgnored = 18,
    kSndOpDuration = 19,
    kSndOpVolumePoint = 20,
    kSndOpPanPoint = 21,
    kSndOpPitchPoint = 22,
    kSndOpVolumeMb = 23,
    kSndOpCategory = 24,
    kSndOpMusicState = 25,
    kSndOpPluginMusic = 26,
    kSndOpWaitSounds = 27,
    kSndOpEqual = 28,
    kSndOpEnvironment = 29,
    kSndOpMusicPlaying = 30,
    kSndOpMusicStopAll = 31,
    kSndOpSetMusicState = 32,
    kSndOpBumped = 33,
    kSndOpMusicTheme = 34,
    kSndOpThemeBit = 35,
    kSndOpFiltered = 36,
    kSndOpCallback = 37,
    kSndOpMusicFadeOut = 38,
    kSndOpRandomExcept = 39,
    kSndOpNotEqual = 40,
    kSndOpFadeChannel = 41,
    kSndOpFadeOcclusion = 42,
    kSndOpRange = 43,
    kSndOpSetVar = 44,
    kSndOpGetVar = 45,
    kSndOpSetSoundVar = 46,
    kSndOpGetSoundVar = 47,
    kSndOpCount = 48,
};

// The size of an instruction by its opcode (0 for an opcode of 48 or more).
uint32_t SndScriptOpSize(uint32_t op);

// The chunk ids of a script file and its chunk-file type.
constexpr uint32_t kSndScriptChunkStrings = 1;
constexpr uint32_t kSndScriptChunkCode = 2;
constexpr uint32_t kSndScriptFileType = 8;

// ---- Code ---------------------------------------------------------------------------------
// The code of a chunk file; path names the file (a path gives the folder its strings are
// played from; a packed file name plays them as they stand).
HSndScriptCode SndScriptCodeCreate(const wchar_t* path, HRiff riff);
void HandleClose(HSndScriptCode code);

// ---- Contexts ------------------------------------------------------------------------------
// None when the running contexts are at their limit.
HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const Vector3& position, float range, uint32_t flags);
void HandleClose(HSndScriptContext context);
// Runs until the script waits or ends: the ms to the next step, 0 when it has finished.
uint32_t SndScriptStep(HSndScriptContext context);
// The same, also taking the environment request the step left (the sounds' timer queue: the
// context may be gone after the step, when a callback closed its sound).
uint32_t SndScriptStepTakingRequest(HSndScriptContext context, bool* environmentRequest);
void SndScriptStop(HSndScriptContext context, uint32_t fadeMs);
void SndScriptRestart(HSndScriptContext context);
void SndScriptSetPosition(HSndScriptContext context, const Vector3& position);
void SndScriptSetVolume(HSndScriptContext context, float level);
float SndScriptGetLevel(HSndScriptContext context);
void SndScriptSetVariable(HSndScriptContext context, uint32_t key, int32_t value);
int32_t SndScriptGetVariable(HSndScriptContext context, uint32_t key);
// The environment zone the script declared: the request (cleared when taken) and the index.
bool SndScriptTakeEnvironmentRequest(HSndScriptContext context);
int32_t SndScriptGetEnvironment(HSndScriptContext context);

// The scripts' random generator (seeded with 1 at program start).
void SndScriptSeed(uint32_t seed);
