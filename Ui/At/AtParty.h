// AtParty: the party tags' shared icon list (one 16 x 16 cell of file 9125), loaded by
// AtInitialize and closed by AtShutdown. The tag procedure and the rule are in AtApi.h.
// Threads: the main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

void AtPartyIconsLoad();
void AtPartyIconsClose();
HFrameImageList AtPartyIcons(); // None outside AtInitialize .. AtShutdown
