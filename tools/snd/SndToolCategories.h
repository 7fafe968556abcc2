// snd categories FILE: the categories of a sound categories file as the sound layer reads them.
// Exit code 0 when the file loaded cleanly, 1 on a usage or file
// error, 2 when the loader had to skip or correct something (its messages are listed).
// Threads: the tool's main thread only.
#pragma once

#include "tools/snd/SndTool.h"

int SndToolCategories(const SndToolArgs& args);
