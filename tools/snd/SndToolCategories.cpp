// snd categories: loads a categories file through the sound layer's own loader and lists each
// category with its id and values after the loader's checks, and every message it logged.
#include "tools/snd/SndToolCategories.h"

#include "Ed/EdError.h"
#include "Engine/Snd/SndCategory.h"
#include "Exe/ExeLocal.h"
#include "FileSys/ExeFile.h"
#include "Os/OsStr.h"
#include "W9x/W9x.h"
#include "tools/ToolFiles.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void PrintCategory(const SndCategoryInfo& c, void*) {
    std::printf("%-7s 0x%08X volume=%d effects=%d min=%u max=%u limit=%u type=%u 3d=%u solo=%u mute=%u\n",
                SndToolPrintable(c.name).c_str(), c.id, c.volume, c.effects, c.minimum, c.maximum, c.limit, c.soundType,
                c.mode3d, c.solo, c.mute);
}

} // namespace

int SndToolCategories(const SndToolArgs& args) {
    if (args.words.size() != 1 || args.force) return SndToolUsage();
    const char* path = args.words[0].c_str();
    // The cause in words for a file that cannot be read at all.
    std::vector<uint8_t> bytes;
    if (!ToolReadFile("snd", path, 64u << 20, &bytes)) return 1;

    EdErrorSetUnattended(true);
    if (!ExeIoBackEndInstalled()) W9xInstall();
    ExeFileInstallLayer();
    std::wstring wide(std::strlen(path) + 1, L'\0');
    OsStrFromAnsi(&wide[0], path, uint32_t(wide.size()));
    wide.resize(std::wcslen(wide.c_str()));

    SndToolCollectLog(true);
    uint32_t read = SndLoadCategories(wide.c_str());
    SndToolCollectLog(false);
    for (const std::wstring& m : SndToolLog()) std::printf("log: %s\n", SndToolPrintableWide(m).c_str());
    if (!read) {
        // The file was read above: the loader refused what it holds (its log line gives why).
        std::fprintf(stderr, "snd: '%s' is not a categories file: %s\n", path,
                     SndToolLogCause().c_str());
        return 2;
    }
    SndEnumCategories(PrintCategory, nullptr);
    SndDestroyCategories();
    if (!SndToolLog().empty()) {
        std::fprintf(stderr, "snd: '%s': the loader corrected or skipped something (see the log lines)\n", path);
        return 2;
    }
    return 0;
}
