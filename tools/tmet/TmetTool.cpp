// tmet: model-effects files from a text description, and their text.
//
//   tmet build [-f] DESCRIPTION OUTPUT   writes the model-effects file the description gives
//   tmet dump FILE                       prints a model-effects file as a description
//   tmet -h | --help | --version
//
// The description language is in tools/tmet/TmetText.h. An existing output is replaced only
// with -f. Exit code 0 on success, 1 on a usage or file error (the message names the cause and
// the path as typed), 2 when the description or the file is malformed.
#include "tools/ToolFiles.h"
#include "tools/tmet/TmetText.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: tmet build [-f] DESCRIPTION OUTPUT\n"
    "       tmet dump FILE\n"
    "       tmet -h | --help | --version\n"
    "build writes the model-effects file (TMET, version 1) a text description gives; dump prints\n"
    "a model-effects file as such a description.\n"
    "Description lines: layout ids|paths, size N, reserved A B C, texture ID|PATH, colour 0xAARRGGBB,\n"
    "name NAME, value F F F F, binkey ID|PATH, effect KEY [FLAGS] followed by its\n"
    "'stage OP KIND INDEX FLAGS COORD' lines and 'record MATERIAL' lines, each followed by its\n"
    "'rtexture KIND INDEX' and 'rconstant NAME KIND VALUE' lines.\n"
    "-f replaces an existing output. Exit code 0 on success, 1 on a usage or file error,\n"
    "2 on a malformed description or model-effects file.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    bool force = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::puts("tmet 1.0");
            return 0;
        }
        if (!std::strcmp(argv[i], "-f"))
            force = true;
        else
            args.push_back(argv[i]);
    }
    if (args.empty()) return Usage();
    if (args[0] == "build" && args.size() == 3) {
        std::vector<uint8_t> text;
        if (!ToolReadFile("tmet", args[1].c_str(), 1u << 26, &text)) return 1;
        TmetDescription d;
        std::string error;
        if (!TmetParse(std::string(text.begin(), text.end()), &d, &error)) {
            std::fprintf(stderr, "tmet: '%s' %s\n", args[1].c_str(), error.c_str());
            return 2;
        }
        std::vector<uint8_t> out = TmetEncode(d);
        return ToolWriteFile("tmet", args[2].c_str(), out.data(), out.size(), force) ? 0 : 1;
    }
    if (args[0] == "dump" && args.size() == 2 && !force) {
        std::vector<uint8_t> data;
        if (!ToolReadFile("tmet", args[1].c_str(), 0x7FFFFFFFull, &data)) return 1;
        std::string text, error;
        if (!TmetDump(data.data(), data.size(), &text, &error)) {
            std::fprintf(stderr, "tmet: '%s' is not a usable model-effects file: %s\n", args[1].c_str(), error.c_str());
            return 2;
        }
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    return Usage();
}
