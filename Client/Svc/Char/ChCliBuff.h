// ChCliBuff: the buff table of the character service: per agent the buffs it is the source of
// and the buffs that lie on it, as the server reports them (messages 63 to 68). A timed buff
// keeps its start time and duration for the windows; no buff leaves the table by itself.
// Threads: the main thread only; no lock.
#pragma once

#include "Client/Svc/Char/ChCliContext.h"

#include <cstdint>

// The source or target at the cursor (start 0), cursor + 1; null without state or at the end.
const CharCliBuffSource* CharCliBuffEnumSources(uint32_t agent, uint32_t* cursor);
const CharCliBuffTarget* CharCliBuffEnumTargets(uint32_t agent, uint32_t* cursor);

// Server messages; unknown agents or buff ids and duplicates are logged and ignored.
void BuffSourceAdd(uint32_t target, uint32_t source, uint32_t skill, uint32_t value, uint32_t buffId);     // 63
void BuffSourceRemove(uint32_t source, uint32_t buffId);                                                 // 64
void BuffTargetAdd(uint32_t agent, uint32_t source, uint32_t skill, uint32_t value, uint32_t buffId);      // 65
void BuffTargetAddTimed(uint32_t agent, uint32_t skill, uint32_t value, uint32_t buffId, uint32_t duration); // 66
void BuffTargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buffId, uint32_t duration);           // 67
void BuffTargetRemove(uint32_t agent, uint32_t buffId);                                                  // 68

void CharCliBuffRemoveAgent(uint32_t agent);
void CharCliBuffClearAll();
