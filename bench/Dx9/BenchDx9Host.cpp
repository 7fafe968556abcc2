// The renderer side a Direct3D 9 benchmark needs to open a device (see BenchDx9Host.h).
#include "bench/Dx9/BenchDx9Host.h"

namespace {

// Keeps device properties in three sets of 26 values, with a bit mask per set that tells which ids
// have been given. Writes from the benchmark and from the device callback both go through
// BenchDx9HostSetProperty, and reads come from set 2.
uint32_t g_props[3][26];
uint32_t g_present[3];

uint32_t GetProperty(uint32_t, uint32_t id, uint32_t* v) {
    // An id never set answers 0 and leaves the output untouched, so a stored zero differs from a
    // missing value.
    if (id >= 26 || !(g_present[2] >> id & 1)) return 0;
    *v = g_props[2][id];
    return 1;
}
uint32_t GetSettings(uint32_t, uint32_t* set) {
    *set = 2;
    return 1;
}
const char* Title(uint32_t) { return "bench"; }
void* Parent(uint32_t) { return nullptr; }
void SetProperty(uint32_t, uint32_t set, uint32_t id, uint32_t v, uint32_t) { BenchDx9HostSetProperty(set, id, v); }
void Select(uint32_t, uint32_t, uint32_t) {}

} // namespace

void BenchDx9HostSetProperty(uint32_t set, uint32_t id, uint32_t value) {
    // Other sets and ids are ignored. Setting id 10 turns on bit 0x400 of the set's mask; 26 ids
    // fit its 32 bits.
    if (set < 3 && id < 26) {
        g_props[set][id] = value;
        g_present[set] |= 1u << id;
    }
}

void BenchDx9HostFill(GrDdiCallbacks* cb) {
    cb->DdiDeviceGetProperty = &GetProperty;
    cb->DdiDeviceGetSettings = &GetSettings;
    cb->DdiDeviceGetTitle = &Title;
    cb->DdiDeviceGetParentWindow = &Parent;
    cb->DdiDeviceSetProperty = &SetProperty;
    cb->DdiDeviceSelectSettings = &Select;
}
