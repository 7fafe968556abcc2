// GmCamTest: hooks of the game camera that only tests use: the camera's links replaced by a
// table of the test's own (null puts the bound one back).
#pragma once

#include "Ui/Game/GmCamRig.h"

void GmCamTestSetLinks(const GmCamLinks* links);