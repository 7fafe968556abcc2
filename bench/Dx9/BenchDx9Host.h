// The renderer side a Direct3D 9 benchmark needs to open a device: a property store for the
// device's settings (set 2 is the one in use), a title and no parent window.
#pragma once

#include "Engine/Gr/GrDdi.h"

#include <cstdint>

// Fills the device callbacks of the table; the benchmark adds its own geometry callbacks.
void BenchDx9HostFill(GrDdiCallbacks* cb);
// Sets a device property as the renderer would (e.g. the back-buffer size, ids 10 and 11).
void BenchDx9HostSetProperty(uint32_t set, uint32_t id, uint32_t value);
