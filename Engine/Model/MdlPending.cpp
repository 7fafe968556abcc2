// The instance operations that belong to the graphics build, the material code, the sequences,
// the impostors and preloading, in the form an instance has before those exist: it shows the
// placeholder (never built), has no material sets and no impostor, and plays nothing. Each is
// replaced here by its real body as that code arrives.
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlFrame.h"
#include "Engine/Model/MdlInstance.h"

#include <algorithm>


void ModelRebuildOverlay(ModelInstance*) {}
