// snd play FILE [FLAGS] | snd play ARCHIVE ID [FLAGS]: plays one sound on the mute device.
#pragma once

#include "tools/snd/SndTool.h"

int SndToolPlay(const SndToolArgs& args);
