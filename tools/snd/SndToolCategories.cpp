// snd categories: loads a categories file through the sound layer's own loader and lists each
// category with its id and values after the loader's checks, and every message it logged.
#include "tools/snd/SndToolCategories.h"

#include "Base/rtl/Log.h"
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

std::vector<std::wstring>& Messages() {
    static std::vector<std::wstring> messages;
    return messages;
}

void Collect(int, const wchar_t* text) {
    Messages().push_back(text);
}

// Text from the file reaches the terminal only as printable characters.
std::string Printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    return out;
}

std::string PrintableWide(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != L'\\') {
            out += char(c);
        } else {
            char esc[12];
            std::snprintf(esc, sizeof esc, c < 0x100 ? "\\x%02X" : "\\u%04X", unsigned(c));
            out += esc;
        }
    }
    return out;
}

void PrintCategory(const SndCategoryInfo& c, void*) {
    std::printf("%-7s 0x%08X volume=%d effects=%d min=%u max=%u limit=%u type=%u 3d=%u solo=%u mute=%u\n",
                Printable(c.name).c_str(), c.id, c.volume, c.effects, c.minimum, c.maximum, c.limit, c.soundType,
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

    LogAddSink(Collect);
    uint32_t read = SndLoadCategories(wide.c_str());
    LogRemoveSink(Collect);
    for (const std::wstring& m : Messages()) std::printf("log: %s\n", PrintableWide(m).c_str());
    if (!read) {
        std::fprintf(stderr, "snd: cannot read '%s' as a categories file\n", path);
        return 1;
    }
    SndEnumCategories(PrintCategory, nullptr);
    SndDestroyCategories();
    if (!Messages().empty()) {
        std::fprintf(stderr, "snd: '%s': the loader corrected or skipped something (see the log lines)\n", path);
        return 2;
    }
    return 0;
}
