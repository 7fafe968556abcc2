// AvChar: characters of the agent view. This part holds the character records kept by agent id
// (guild, professions, level, team colour, pose, the two bars and the status word), which the
// character client reports whether or not the character has a view, with the bar arithmetic
// shared by the records and the views' copies.
// Threads: main thread only; no lock.
#pragma once

#include "Engine/Agent/Agent.h"

#include <cstdint>

// A bar (energy or health): value and cap are fractions of the maximum.
struct CharBar {
    float capRate = 0.0f;   // change of the cap per second
    float valueRate = 0.0f; // change of the value per second
    float cap = 1.0f;       // the highest fraction the value may show
    float value = 1.0f;     // the current fraction of the maximum
    uint32_t maximum = 0;   // the maximum in points

    // The fraction shown: the value no higher than the cap, clamped to 0..1.
    float Shown() const;
    // Advances both quantities by their rates over t seconds.
    void Advance(float t);
    // Adds delta to the value starting from the shown start (the value no higher than the cap);
    // answers the applied change.
    float ChangeValue(float delta);
    // Moves the maximum to m1 keeping the amounts in points (and the rates in points per
    // second); a maximum of 0 returns the bar to its defaults.
    void Rescale(uint32_t m1);
    // Back to full, no rates, maximum 0.
    void Reset() { *this = CharBar(); }

    // Adds delta to a quantity: no more than 1, no less than the smaller of q and 0.
    static float AddClamped(float q, float delta);
};
static_assert(sizeof(CharBar) == 20, "bar record");

// The status word of a character.
enum CharStatusFlags : uint32_t {
    kCharStatusEffect3 = 0x4,
    kCharStatusSlowed = 0x8,
    kCharStatusDead = 0x10,
    kCharStatusEffectModel = 0x200,
    kCharStatusPosing = 0x1000,
    kCharStatusIdle1 = 0x2000,
    kCharStatusIdle0 = 0x4000,
    kCharStatusSheathed = 0x8000,
    kCharStatusOverride = 0x7FFF0000,
    // The bits whose changes the interface is told of.
    kCharStatusNotifyMask = 0x80008892,
};

namespace IAgentView {
// One character's displayable state.
struct CCharData {
    uint16_t guild = 0;      // index in the guild table, 0 none
    uint8_t primary = 0;     // profession, 0 none
    uint8_t secondary = 0;   // profession, 0 none
    uint8_t level = 255;     // 255 not known
    uint8_t teamColour = 0;  // 1 to 7, 0 none
    uint8_t pose = 0;        // pose sequence shown by a new view while posing
    uint8_t pad = 0;
    CharBar bars[2];         // 0 energy, 1 health
    uint32_t status = 0;     // CharStatusFlags

    void Reset() { *this = CCharData(); }
};
static_assert(sizeof(CCharData) == 52, "character record");
} // namespace IAgentView

// Interface notifications of the records.
constexpr uint32_t kAvNotifyStatus = 0x10000009;
constexpr uint32_t kAvNotifyLevel = 0x10000014;
constexpr uint32_t kAvNotifyProfessions = 0x1000001D;

// The facade's bar report.
struct AvCharBarReport {
    float fraction;
    uint32_t maximum;
    float rate;
    float cap;
    uint32_t status;
};

// The agent's record, made with the defaults when there is none. Null (logged) for 0 and for
// ids above the world's cap.
IAgentView::CCharData* AvCharGetRecord(AgentId id);
// The record when one exists, else null; creates nothing.
IAgentView::CCharData* AvCharFindRecord(AgentId id);
uint32_t AvCharGetLevel(AgentId id);
uint32_t AvCharGetProfession(AgentId id, uint32_t which);
void AvCharGetBar(AgentId id, uint32_t bar, AvCharBarReport* out);
uint32_t AvCharGetStatus(AgentId id);
uint32_t AvCharIsKnown(AgentId id);

// Record-only setters (the agent has no view).
void AvCharRecordSetGuild(AgentId id, uint32_t guild);
void AvCharRecordSetLevel(AgentId id, uint32_t level);
void AvCharRecordLevelUp(AgentId id, uint32_t level);
void AvCharRecordSetProfessions(AgentId id, uint32_t primary, uint32_t secondary);
void AvCharRecordSetTeamColour(AgentId id, uint32_t teamColour);
void AvCharRecordSetPose(AgentId id, uint32_t pose);
void AvCharRecordChangeHealth(AgentId id, float delta, uint32_t flags);
void AvCharRecordChangeBar(AgentId id, uint32_t bar, float delta, uint32_t flags);
void AvCharRecordChangeEnergy(AgentId id, uint32_t bar, float delta);
void AvCharRecordSetBarValue(AgentId id, uint32_t bar, float value);
void AvCharRecordSetBarCap(AgentId id, uint32_t bar, float cap, float capRate);
void AvCharRecordSetBarRate(AgentId id, uint32_t bar, float rate);
void AvCharRecordSetBarMaximum(AgentId id, uint32_t bar, uint32_t maximum);
void AvCharRecordSetStatus(AgentId id, uint32_t status, uint32_t notify);
void AvCharRecordChangeStatus(AgentId id, uint32_t status, uint32_t notify);

// Returns the agent's record to the defaults in place (a view went that was of no interest).
void AvCharRecordReset(AgentId id);
// Advances both bars of every record.
void AvCharUpdateRecords(float elapsed);
// Frees every record and the table.
void AvCharRecordsShutdown();
