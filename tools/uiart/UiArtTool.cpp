// uiart: content tool for the user interface's art.
//
//   uiart build [-f] DESC FOLDER    writes every file the description DESC names into FOLDER,
//                                   each named by its decimal content file id (ready for
//                                   'arc add-dir'): texture containers and text files
//   uiart dump FILE                 prints FILE back as a description: a texture's size, format
//                                   and solid rectangles, a text as it is (UTF-16 as UTF-8)
//   uiart -h | --help | --version
//
// The description format is told in UiArtBuild.h. Nothing is written unless the whole
// description is good, and no existing file is replaced without -f. Exit code 0 on success,
// 1 on a usage or file error (the message names the cause and the path as typed), 2 on bad
// data (a malformed description, with its line number, or an unreadable file).
#include "tools/uiart/UiArtBuild.h"

#include "Ed/EdError.h"
#include "tools/ToolFiles.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: uiart build [-f] DESC FOLDER\n"
                      "       uiart dump FILE\n"
                      "       uiart -h | --help | --version\n"
                      "build writes one file per content file id into FOLDER (named by the decimal id);\n"
                      "-f replaces existing files. Exit code 0 on success, 1 on a usage or file error,\n"
                      "2 on bad data.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 1;
}

// Descriptions and files are small: a few megabytes at most.
constexpr uint64_t kMaxInput = 64u << 20;

std::string Join(const std::string& folder, uint32_t id) {
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path + std::to_string(id);
}

int Build(const char* desc, const char* folder, bool force) {
    std::vector<uint8_t> data;
    if (!ToolReadFile("uiart", desc, kMaxInput, &data)) return 1;
    std::vector<UiArtFile> files;
    uint32_t line = 0;
    std::string error;
    if (!UiArtParse(std::string(data.begin(), data.end()), &files, &line, &error)) {
        std::fprintf(stderr, "uiart: '%s' line %u: %s\n", desc, line, error.c_str());
        return 2;
    }
    std::vector<std::vector<uint8_t>> contents(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        if (!UiArtEncode(files[i], &contents[i], &error)) {
            std::fprintf(stderr, "uiart: '%s' line %u: %s\n", desc, files[i].line, error.c_str());
            return 2;
        }
    // Every target is checked before the first is written: a refused build changes nothing.
    for (const UiArtFile& f : files)
        if (!ToolMayWrite("uiart", Join(folder, f.id).c_str(), force)) return 1;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string path = Join(folder, files[i].id);
        if (!ToolWriteFile("uiart", path.c_str(), contents[i].data(), contents[i].size(), force)) return 1;
    }
    std::printf("%u file(s) written\n", uint32_t(files.size()));
    return 0;
}

int Dump(const char* path) {
    std::vector<uint8_t> data;
    if (!ToolReadFile("uiart", path, kMaxInput, &data)) return 1;
    // The id is the file's name when that is a decimal id, else 0.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    uint64_t id = 0;
    for (const char* p = name; *p && id <= 0xFFFFFFFFu; ++p) id = (*p >= '0' && *p <= '9') ? id * 10 + uint32_t(*p - '0') : 0x100000000ull;
    if (id > 0xFFFFFFFFu) id = 0;
    std::string out, error;
    if (!UiArtDescribe(uint32_t(id), data, &out, &error)) {
        std::fprintf(stderr, "uiart: '%s' %s\n", path, error.c_str());
        return 2;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    EdErrorSetUnattended(true); // a command-line tool: reports go to the log and stderr only
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::puts("uiart 1.0");
            return 0;
        }
    }
    if (argc < 3) return Usage();
    const std::string cmd = argv[1];
    if (cmd == "dump" && argc == 3) return Dump(argv[2]);
    if (cmd == "build") {
        bool force = false;
        std::vector<const char*> rest;
        for (int i = 2; i < argc; ++i) {
            if (!std::strcmp(argv[i], "-f")) force = true;
            else rest.push_back(argv[i]);
        }
        if (rest.size() == 2) return Build(rest[0], rest[1], force);
    }
    return Usage();
}
