// dx9s: builds a precompiled shader container ("DX9S" chunk of a material file) from a text
// source (the format is described in Dx9sBuild.h).
//
//   dx9s [-f] <source.txt> <output>
//
// Exit code 0 on success, 1 on a usage or file error, 2 on bad data.
#include "tools/ToolFiles.h"
#include "tools/dx9s/Dx9sBuild.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: dx9s [-f] <source.txt> <output>\n"
    "Builds a precompiled shader container (DX9S) from a text source of shaders (vs_1_1,\n"
    "ps_1_1 .. ps_1_4 assembly), samplers and techniques with their passes.\n"
    "  -f         overwrite the output when it exists\n"
    "  -h, --help show this help\n"
    "  --version  show the version\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<const char*> args;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(a, "--version")) {
            std::puts("dx9s 1.0");
            return 0;
        }
        if (!std::strcmp(a, "-f")) {
            force = true;
            continue;
        }
        if (a[0] == '-' && a[1]) {
            std::fprintf(stderr, "dx9s: unknown option '%s'\n", a);
            return Usage();
        }
        args.push_back(a);
    }
    if (args.size() != 2) return Usage();
    const char* source = args[0];
    const char* output = args[1];
    if (!ToolMayWrite("dx9s", output, force)) return 1;
    std::vector<uint8_t> text;
    if (!ToolReadFile("dx9s", source, 16u << 20, &text)) return 1;
    std::vector<uint8_t> container;
    uint32_t line = 0;
    std::string error;
    if (!Dx9sBuild(std::string(text.begin(), text.end()), &container, &line, &error)) {
        std::fprintf(stderr, "dx9s: %s:%u: %s\n", source, line, error.c_str());
        return 2;
    }
    if (!ToolWriteFile("dx9s", output, container.data(), container.size(), force)) return 1;
    std::printf("%s: %zu bytes\n", output, container.size());
    return 0;
}
