// GmCamTest: hooks of the game camera that only tests use: the camera's links replaced by a
// table of the test's own (null puts the bound one back), and the director's state read back.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmCamRig.h"

#include <cstdint>

void GmCamTestSetLinks(const GmCamLinks* links);

// The director's state.
CameraRig* GmCamRig();
uint32_t GmCamModeNumber();
// The number of the current mode object (0xFFFFFFFF when there is none) and its identity.
uint32_t GmCamCurrentMode();
const void* GmCamModeObject();
AgentId GmCamFadedAgent();
uint32_t GmCamFadedAlpha();
