// AgTest: hooks of the agent world that only tests use (clock and drift setters, the
// incoming message rows, table sizes and the records themselves).
#pragma once

#include "Engine/Agent/Agent.h"

#include <cstdint>

struct MsgInDef;
class CAgent;

void AgentSetClocksForTest(uint32_t server, uint32_t display);
// Advances one timeline's timer alone (no rate, no lag messages).
void AgentAdvanceDisplayForTest(uint32_t ms);
void AgentAdvanceServerForTest(uint32_t ms);
uint32_t AgentGetDisplayTimeForTest();
void AgentSetDriftForTest(int32_t drift, uint32_t carry);
uint32_t AgentGetCarryForTest();
int32_t AgentGetDriftForTest();
CAgent* AgentGetRecordForTest(uint32_t timeline, AgentId id);
uint32_t AgentTableCountForTest(uint32_t timeline);
uint32_t AgentListenerCountForTest();
void AgentSetPredictedForTest(AgentId id, bool on);
// Neighbours the contact scans have looked at since the process started.
uint64_t AgentContactChecksForTest();
// The agent messages' incoming rows as they are registered.
const MsgInDef* AgentInRowsForTest(uint32_t* count);

// The table as set (empty entries are null).
const AgentClientCalls& AgentClientGetCalls();

// 1: the contact updates visit every agent in the cells, as the reference the tests compare
// with; 0 (the default): only the agents with a move under way.
void AgentUsePlainContactScan(uint32_t on);
