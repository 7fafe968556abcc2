// AvMusic: the agent view's battle music (prefix AgentMusic). Once a second it weighs the
// hostile characters near the camera against the strength of the player's side; with the
// combat engagement the character views report, this turns a battle flag on and off, and the
// flag drives the music through the sound layer's music state and sound variables (all through
// the agent view's sound table). It also starts one of the fixed music cues for the facade.
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/Agent.h"

#include <cstdint>

// Sound variables and the callback key of the battle music.
enum : uint32_t {
    kAgentMusicKeyDanger = 0xCCBDD8BD, // a strong hostile was near in this frame's sample
    kAgentMusicKeyOdds = 0x44F40CE5,   // 1 when the danger ratio was at least 1.5
    kAgentMusicKeyBattle = 0x8F249BB0, // the battle flag
    kAgentMusicCallbackKey = 0x4F262824,
};
// Filter masks of the two sums.
constexpr uint32_t kAgentMusicStrengthMask = 0x1F981;
constexpr uint32_t kAgentMusicDangerMask = 0x1F808;

// Agent view start and stop.
void AgentMusicInit();
void AgentMusicShutdown();
// Per frame, before the triggers advance.
void AgentMusicUpdate(float elapsedSeconds);
// A health change between the player's side and a stranger.
void AgentMusicResetBattleTimer();
// Cue 0 to 22 of the music cue table; larger indexes do nothing.
void AgentMusicPlayCue(uint32_t index);
// The sound layer's callback under kAgentMusicCallbackKey.
void AgentMusicOnSound(uint32_t argument);
// Attack animations of players near the camera; nothing reads such notes, so both do nothing.
void AgentMusicNoteAttack(AgentId id, const Vector3& position, uint32_t sequenceId);
void AgentMusicForgetAgent(AgentId id);

// The sums of one sample: strength of the player's side (at least 1) and danger near the camera
// with its flag.
uint32_t AgentMusicStrength();
uint32_t AgentMusicDanger(uint32_t* flag);

// Sets the music entries of the agent view's module table.
void AgentMusicBindModule();
