// snd environments: loads an environments file through the sound layer's own loader and prints
// each record, field by field, as the layer keeps it.
#include "tools/snd/SndToolEnvironments.h"

#include "Ed/EdError.h"
#include "Engine/Snd/SndEnv.h"
#include "Exe/ExeLocal.h"
#include "FileSys/ExeFile.h"
#include "Os/OsStr.h"
#include "W9x/W9x.h"
#include "tools/ToolFiles.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Checks that the file can be read, loads it again by path through the sound layer, and prints the
// records that the layer then holds. The first read keeps the exit codes apart: an unreadable path
// ends with 1, while content the loader refuses ends with 2. The records stay in the layer rather
// than in a local, so they are freed before the load and again after printing.
int SndToolEnvironments(const SndToolArgs& args) {
    if (args.words.size() != 1 || args.force) return SndToolUsage();
    const char* path = args.words[0].c_str();
    std::vector<uint8_t> bytes;
    if (!ToolReadFile("snd", path, 64u << 20, &bytes)) return 1;

    EdErrorSetUnattended(true);
    // A back end that is already installed is kept.
    if (!ExeIoBackEndInstalled()) W9xInstall();
    ExeFileInstallLayer();
    // The extra element is room for the terminator: a 5-character path gets 6.
    std::wstring wide(std::strlen(path) + 1, L'\0');
    OsStrFromAnsi(&wide[0], path, uint32_t(wide.size()));
    // Cuts the string at its terminator, since a multibyte path can convert to fewer wide
    // characters than it has bytes.
    wide.resize(std::wcslen(wide.c_str()));

    SndFreeEnvironments();
    SndToolCollectLog(true);
    const uint32_t read = SndEnvironmentsLoad(wide.c_str());
    // This removes the sink but keeps the lines, so the failure branch can still read them.
    SndToolCollectLog(false);
    if (!read) {
        // The file was read above: the loader refused what it holds, or found no section in it.
        std::fprintf(stderr, "snd: '%s' is not an environments file: %s\n", path,
                     SndToolLog().empty() ? "it holds no [section]" : SndToolLogCause().c_str());
        return 2;
    }
    for (uint32_t i = 0; i < SndGetEnvironmentCount(); ++i) {
        // The reference points at the layer's record, so use it before SndFreeEnvironments.
        const SndEnvironment& e = *SndGetEnvironmentRecord(i);
        std::printf("%u RoomEffect=%d RoomEffectHF=%d RoomEffectLF=%d RoomRolloffFactor=%g DecayTime=%g "
                    "DecayHFRatio=%g DecayLFRatio=%g Reflections=%d ReflectionsDelay=%g ReflectionsPan=%g,%g,%g "
                    "EchoTime=%g EchoDepth=%g ModulationTime=%g ModulationDepth=%g Reverb=%d ReverbDelay=%g "
                    "ReverbPan=%g,%g,%g EnvironmentDiffusion=%g AirAbsorptionHF=%g\n",
                    i, e.roomEffect, e.roomEffectHF, e.roomEffectLF, e.roomRolloffFactor, e.decayTime, e.decayHFRatio,
                    e.decayLFRatio, e.reflections, e.reflectionsDelay, e.reflectionsPan[0], e.reflectionsPan[1],
                    e.reflectionsPan[2], e.echoTime, e.echoDepth, e.modulationTime, e.modulationDepth, e.reverb,
                    e.reverbDelay, e.reverbPan[0], e.reverbPan[1], e.reverbPan[2], e.environmentDiffusion,
                    e.airAbsorptionHF);
    }
    SndFreeEnvironments();
    return 0;
}
