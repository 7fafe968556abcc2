// fnt: font range files from a text description of glyphs, and their text.
//
//   fnt build [-f] DESCRIPTION OUTPUT        writes the range file the description gives
//   fnt dump [--first N] FILE                prints the file as a description (of the same glyphs)
//   fnt source [-f] DESCRIPTION OUTPUT NAME  writes a C++ source holding the range file's bytes
//   fnt -h | --help | --version
//
// The description language is in tools/fnt/FntBuild.h. An existing output is replaced only
// with -f. Exit code 0 on success, 1 on a usage or file error (the message names the cause and
// the path as typed), 2 when the description or the range file is malformed.
#include "tools/ToolFiles.h"
#include "tools/fnt/FntBuild.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: fnt build [-f] DESCRIPTION OUTPUT\n"
                      "       fnt dump [--first N] FILE\n"
                      "       fnt source [-f] DESCRIPTION OUTPUT NAME\n"
                      "       fnt -h | --help | --version\n"
                      "build writes the font range file (glyph records, one per code point from the first on) that\n"
                      "a text description gives; dump prints a range file as such a description, its first code\n"
                      "point N (default 33); source writes a C++ source defining the bytes as NAME and their count\n"
                      "as NAMESize. Description lines ('#' starts a comment, numbers decimal or 0x hex):\n"
                      "  first N                      code point of the first glyph\n"
                      "  line N                       optional line height every glyph must fit\n"
                      "  glyph [CODE] [top=N] [mode=0|1|15]\n"
                      "  ..5F.                        the glyph's rows: '.' no ink, hex digit = coverage level\n"
                      "-f replaces an existing output. Exit code 0 on success, 1 on a usage or file error,\n"
                      "2 on a malformed description or range file.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 1;
}

// Reads and encodes a description: 0, or the exit code after the message.
int Build(const std::string& path, std::vector<uint8_t>* out) {
    std::vector<uint8_t> text;
    if (!ToolReadFile("fnt", path.c_str(), 1u << 26, &text)) return 1;
    FntToolFont font;
    std::string error;
    if (!FntToolParse(std::string(text.begin(), text.end()), &font, &error) || !FntToolEncode(font, out, &error)) {
        std::fprintf(stderr, "fnt: '%s' %s\n", path.c_str(), error.c_str());
        return 2;
    }
    return 0;
}

bool ValidName(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool force = false;
    std::string first;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::puts("fnt 1.0");
            return 0;
        }
        if (!std::strcmp(argv[i], "-f")) {
            force = true;
        } else if (!std::strcmp(argv[i], "--first")) {
            if (i + 1 >= argc) return Usage();
            first = argv[++i];
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.empty()) return Usage();
    if (args[0] == "build" && args.size() == 3 && first.empty()) {
        std::vector<uint8_t> out;
        if (int rc = Build(args[1], &out)) return rc;
        return ToolWriteFile("fnt", args[2].c_str(), out.data(), out.size(), force) ? 0 : 1;
    }
    if (args[0] == "source" && args.size() == 4 && first.empty()) {
        if (!ValidName(args[3])) {
            std::fprintf(stderr, "fnt: '%s' is not a C++ name\n", args[3].c_str());
            return 1;
        }
        std::vector<uint8_t> out;
        if (int rc = Build(args[1], &out)) return rc;
        std::string source = FntToolSource(out, args[3], args[1]);
        return ToolWriteFile("fnt", args[2].c_str(), reinterpret_cast<const uint8_t*>(source.data()), source.size(),
                             force)
                   ? 0
                   : 1;
    }
    if (args[0] == "dump" && args.size() == 2 && !force) {
        uint32_t firstCode = 33;
        if (!first.empty()) {
            char* end = nullptr;
            unsigned long v = std::strtoul(first.c_str(), &end, 0);
            if (*end || v > 0xFFFF || first[0] == '-') {
                std::fprintf(stderr, "fnt: --first needs a code point up to 0xFFFF, not '%s'\n", first.c_str());
                return 1;
            }
            firstCode = static_cast<uint32_t>(v);
        }
        std::vector<uint8_t> data;
        if (!ToolReadFile("fnt", args[1].c_str(), 1u << 26, &data)) return 1;
        // Checked whole first, then printed glyph by glyph: a small file can describe a great
        // many pixels, and only one glyph's text is held at a time.
        std::string error;
        if (!FntToolDecodeEach(data.data(), data.size(), firstCode, [](const FntToolGlyph&) {}, &error)) {
            std::fprintf(stderr, "fnt: '%s' is not a usable font range file: %s\n", args[1].c_str(), error.c_str());
            return 2;
        }
        FntToolFont head;
        head.first = firstCode;
        std::fputs(FntToolDescribeHead(head).c_str(), stdout);
        FntToolDecodeEach(
            data.data(), data.size(), firstCode,
            [](const FntToolGlyph& g) { std::fputs(FntToolDescribeGlyph(g).c_str(), stdout); }, &error);
        return 0;
    }
    return Usage();
}
