// mdl: stored model files from a text description, and their text.
//
//   mdl build [-f] DESCRIPTION OUTPUT   writes the stored model file the description gives
//   mdl dump FILE                       prints a stored model file as a description (builds it again),
//                                       an expanded stream (2 or 11) readably
//   mdl list FILE                       prints the chunks of any model stream readably
//   mdl -h | --help | --version
//
// The description language is in tools/mdl/MdlText.h. An existing output is replaced only with
// -f. Exit code 0 on success, 1 on a usage or file error (the message names the cause and the
// path as typed), 2 when the description or the file is malformed.
#include "tools/ToolFiles.h"
#include "tools/mdl/MdlText.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: mdl build [-f] DESCRIPTION OUTPUT\n"
    "       mdl dump FILE\n"
    "       mdl list FILE\n"
    "       mdl -h | --help | --version\n"
    "build writes the stored model file a text description gives; dump prints a stored model\n"
    "file as such a description and an expanded stream (2 or 11) readably; list prints the\n"
    "chunks of any model stream readably.\n"
    "Description blocks: geometry ... end (header lines, 'section FLAG HEX', geoset ... end),\n"
    "animation ... end (header lines, bounds, bone with t/r/s keys, sequence, 'section FLAG HEX'),\n"
    "and the lines type N, names CHUNK NAME..., animfiles NAME..., chunk ID HEX...\n"
    "-f replaces an existing output. Exit code 0 on success, 1 on a usage or file error,\n"
    "2 on a malformed description or model file.\n";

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
            std::puts("mdl 1.0");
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
        if (!ToolReadFile("mdl", args[1].c_str(), 1u << 26, &text)) return 1;
        MdlDescription d;
        std::string error;
        if (!MdlParse(std::string(text.begin(), text.end()), &d, &error)) {
            std::fprintf(stderr, "mdl: '%s' %s\n", args[1].c_str(), error.c_str());
            return 2;
        }
        MdlBytes out = MdlBuildDescription(d);
        return ToolWriteFile("mdl", args[2].c_str(), out.data(), out.size(), force) ? 0 : 1;
    }
    if ((args[0] == "dump" || args[0] == "list") && args.size() == 2 && !force) {
        std::vector<uint8_t> data;
        if (!ToolReadFile("mdl", args[1].c_str(), 0xFFFFFFFFull, &data)) return 1;
        std::string text, error;
        bool ok = args[0] == "dump" ? MdlDump(data.data(), data.size(), &text, &error)
                                    : MdlList(data.data(), data.size(), &text, &error);
        if (!ok) {
            std::fprintf(stderr, "mdl: '%s' is not a usable model file: %s\n", args[1].c_str(), error.c_str());
            return 2;
        }
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    return Usage();
}
