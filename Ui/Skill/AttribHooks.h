// AttribHooks: what the attributes window, its pages and the attribute list ask of services
// beyond the character and mission services' state: the requests they send, the agent view's
// professions and the list background decoration (the panel skin, entry flags 0). Tests
// replace the table; null puts the bound one back.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct AttribHooks {
    int (*Increase)(uint32_t agent, uint32_t attribute);
    int (*Decrease)(uint32_t agent, uint32_t attribute);
    int (*DisplayTitle)(uint32_t title);
    int (*HideTitle)();
    void (*Professions)(uint32_t agent, uint32_t* primary, uint32_t* secondary);
    FrameProc ListBackground; // pushed on the lists' views when set
};
const AttribHooks& AttribH();
