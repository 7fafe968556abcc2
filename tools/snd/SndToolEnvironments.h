// snd environments FILE: each environment record of an EAX environments file as the sound layer
// reads it (every field, in record order). Exit code 0 when at least one record was read, 1 on a
// usage or file error. Threads: the tool's main thread only.
#pragma once

#include "tools/snd/SndTool.h"

int SndToolEnvironments(const SndToolArgs& args);
