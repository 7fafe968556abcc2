// dx9s: builds a precompiled shader container ("DX9S" chunk of a material file) from a text
// source (the format is described in Dx9sBuild.h).
//
//   dx9s [-f] [--program NAME] <source.txt> <output>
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
    "usage: dx9s [-f] [--program NAME] <source.txt> <output>\n"
    "Builds a precompiled shader container (DX9S) from a text source of shaders (vs_1_1,\n"
    "ps_1_1 .. ps_1_4 assembly), samplers and techniques with their passes.\n"
    "  -f         overwrite the output when it exists\n"
    "  --program NAME  write only the token stream of the named shader\n"
    "  -h, --help show this help\n"
    "  --version  show the version\n";

// Returns the exit code as well as printing, so a caller can end with `return Usage();`. The text
// goes to stderr here, while -h sends it to stdout and exits with 0.
int Usage() {
    std::fputs(kUsage, stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<const char*> args;
    bool force = false;
    const char* program = nullptr;
    // Options and file names may come in any order. -h and --version end the run as soon as they
    // are reached, before the file count is checked.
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
        if (!std::strcmp(a, "--program")) {
            // The next argument is taken as the name even if it starts with '-'.
            if (i + 1 >= argc) return Usage();
            program = argv[++i];
            continue;
        }
        // A lone "-" fails the a[1] test and so counts as a file name.
        if (a[0] == '-' && a[1]) {
            std::fprintf(stderr, "dx9s: unknown option '%s'\n", a);
            return Usage();
        }
        args.push_back(a);
    }
    if (args.size() != 2) return Usage();
    const char* source = args[0];
    const char* output = args[1];
    // Asked before the source is read, so a refused output costs no work.
    if (!ToolMayWrite("dx9s", output, force)) return 1;
    std::vector<uint8_t> text;
    if (!ToolReadFile("dx9s", source, 16u << 20, &text)) return 1;
    std::vector<uint8_t> container;
    uint32_t line = 0;
    std::string error;
    // Each path through this branch returns, so Dx9sBuild below runs only without --program.
    if (program) {
        // The named shader's lines, comments and blanks left out, assembled alone.
        std::vector<std::string> lines;
        bool inside = false, found = false;
        uint32_t first = 0, number = 0;
        std::string all(text.begin(), text.end());
        size_t at = 0;
        // `<=` gives a last line without a newline its turn. For "a\nb" (size 3), `at` goes 0, 2,
        // 4 and the loop stops; a final newline only adds one blank line, which is skipped.
        while (at <= all.size()) {
            size_t end = all.find('\n', at);
            if (end == std::string::npos) end = all.size();
            std::string l = all.substr(at, end - at);
            at = end + 1;
            // Counted before any line is skipped, so `first` is a line number of the source file.
            ++number;
            const size_t hash = l.find('#');
            if (hash != std::string::npos) l.erase(hash);
            while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r')) l.pop_back();
            const size_t lead = l.find_first_not_of(" \t");
            if (lead == std::string::npos) continue;
            l = l.substr(lead);
            if (!inside) {
                // The whole line is compared, so the name "sky" does not select "shader sky2".
                if (l == std::string("shader ") + program) {
                    inside = found = true;
                    first = number;
                }
                continue;
            }
            if (l == "end") break;
            // A const line names a register for the container and is not an instruction, so the
            // assembler must not get it.
            if (l.compare(0, 6, "const ") == 0) continue;
            lines.push_back(l);
        }
        if (!found) {
            std::fprintf(stderr, "dx9s: %s: no shader named '%s'\n", source, program);
            return 2;
        }
        std::vector<uint32_t> tokens;
        size_t bad = 0;
        // `bad` indexes only the kept lines, not those of the file, so the message gives the line
        // of the shader statement instead.
        if (!Dx9sAssemble(lines, &tokens, &bad, &error)) {
            std::fprintf(stderr, "dx9s: %s: shader '%s' (from line %u): %s\n", source, program, unsigned(first),
                         error.c_str());
            return 2;
        }
        container.resize(tokens.size() * 4);
        // Shifts write the low byte first whatever the host's byte order: 0xFFFE0101 becomes 01 01
        // FE FF.
        for (size_t k = 0; k < tokens.size(); ++k)
            for (int b = 0; b < 4; ++b) container[4 * k + b] = uint8_t(tokens[k] >> (8 * b));
        if (!ToolWriteFile("dx9s", output, container.data(), container.size(), force)) return 1;
        std::printf("%s: %zu bytes\n", output, container.size());
        return 0;
    }
    if (!Dx9sBuild(std::string(text.begin(), text.end()), &container, &line, &error)) {
        std::fprintf(stderr, "dx9s: %s:%u: %s\n", source, line, error.c_str());
        return 2;
    }
    if (!ToolWriteFile("dx9s", output, container.data(), container.size(), force)) return 1;
    std::printf("%s: %zu bytes\n", output, container.size());
    return 0;
}
