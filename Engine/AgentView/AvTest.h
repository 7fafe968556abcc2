// AvTest: queries of the agent view's modules that only tests and benchmarks use.
#pragma once

#include <cstdint>

// Records of each pool in use.
uint32_t ActionCharCountInUseForTest();
uint32_t EffectCharCountInUseForTest();
// Triggers waiting in the heap, and trigger nodes in use.
uint32_t AgentTriggerCountForTest();
uint32_t AgentTriggerInUseForTest();
