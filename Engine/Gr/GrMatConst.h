// GrMatConst: the process-wide registry of named shader constants (prefix GrMaterialConstant).
// A name (compared case-sensitively) gets a small id in registration order from 0, never
// reused, and a register count of four-float registers; registering a known name again with
// another count logs once and keeps the smaller count. Values live per device
// (GrDeviceSetConstant) and per model part. Main thread only, no lock; back ends register and
// read names from inside a flush (callbacks 24 and 25).
#pragma once

#include <cstdint>

uint32_t GrMaterialConstantRegister(const char* name, uint32_t registers);
// GrMaterialConstantRegister with one register.
uint32_t GrMaterialConstantGet(const char* name);
// Back-end callback 25: the name of an id, "" for an id never handed out.
const char* DdiConstantGetName(uint32_t constantId);
