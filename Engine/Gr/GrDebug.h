// GrDebug: the override objects of debug render modes 2-5 (prefix GrDebug). A device in one of
// these modes holds an override built from single-colour debug materials: in modes 2 and 3 its
// clears also reach the colour target with colour 0x00000080, and in every such mode all drawn
// parts take part in light assignment. Modes 0 and 1 (the performance overlay) need no object.
// Main thread only, no lock.
#pragma once

#include "Engine/Gr/GrHooks.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

// One debug material and what the back end would read of it.
struct GrDebugEntry {
    HGrMaterial material; // one reference
    uint32_t textureListId;
    uint32_t implId;
    uint32_t implFlags;
    uint32_t materialFlags;
};

class GrDebugOverrideObject final : public GrDebugOverride {
public:
    ~GrDebugOverrideObject() override;
    uint32_t entryCount = 0;
    GrDebugEntry entries[6] = {};
};

// Installs the device's hook that builds the override of a mode.
void GrDebugInstall();
// The override object of mode 2-5 with one reference.
GrDebugOverride* GrDebugCreateOverride(uint32_t mode);
