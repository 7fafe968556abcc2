// mat: material files from a text description, and their text.
//
//   mat build [-f] DESCRIPTION OUTPUT   writes the material file the description gives
//   mat dump FILE                       prints the file as a description (builds it again);
//                                       fewer than 8 bytes after the last chunk are ignored, as
//                                       the material reader ignores them, and said so
//   mat -h | --help | --version
//
// The description language is in tools/mat/MatBuild.h. Files named in a description are read
// relative to the description's folder. An existing output is replaced only with -f. Exit code
// 0 on success, 1 on a usage or file error (the message names the cause and the path as
// typed), 2 when the description or the material file is malformed.
#include "tools/ToolFiles.h"
#include "tools/mat/MatBuild.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: mat build [-f] DESCRIPTION OUTPUT\n"
    "       mat dump FILE\n"
    "       mat -h | --help | --version\n"
    "build writes the material file a text description gives; dump prints a material file as\n"
    "such a description. Description lines ('#' starts a comment):\n"
    "  coords N | transforms N | sort N | flags X | textures N | collage X | masks A B C D\n"
    "  texture [cube] [qualities=0123]     one expected texture\n"
    "  stage op=N [coord=N] [transform=N] [flags=X] [texture=N]\n"
    "  dx9s PATH | chunk TAG HEX... | noheader | signature XXXX | version N\n"
    "-f replaces an existing output. Exit code 0 on success, 1 on a usage or file error,\n"
    "2 on a malformed description or material file.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 1;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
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
            std::puts("mat 1.0");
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
        if (!ToolReadFile("mat", args[1].c_str(), 1u << 24, &text)) return 1;
        MatDescription d;
        std::string error;
        bool fileError = false;
        if (!MatParse(std::string(text.begin(), text.end()), FolderOf(args[1]), &d, &error, &fileError)) {
            std::fprintf(stderr, "mat: '%s' %s\n", args[1].c_str(), error.c_str());
            return fileError ? 1 : 2;
        }
        std::vector<uint8_t> out = MatBuild(d);
        return ToolWriteFile("mat", args[2].c_str(), out.data(), out.size(), force) ? 0 : 1;
    }
    if (args[0] == "dump" && args.size() == 2 && !force) {
        std::vector<uint8_t> data;
        if (!ToolReadFile("mat", args[1].c_str(), 0xFFFFFFFFull, &data)) return 1;
        std::string text, error, ignored;
        if (!MatDump(data.data(), data.size(), &text, &error, &ignored)) {
            std::fprintf(stderr, "mat: '%s' is not a usable material file: %s\n", args[1].c_str(), error.c_str());
            return 2;
        }
        std::fputs(text.c_str(), stdout);
        if (!ignored.empty()) std::fprintf(stderr, "mat: '%s': %s\n", args[1].c_str(), ignored.c_str());
        return 0;
    }
    return Usage();
}
