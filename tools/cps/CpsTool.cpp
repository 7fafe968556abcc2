// cps: composite data files from a text description, and their text.
//
//   cps build [-f] DESCRIPTION OUTPUT   writes the composite data file the description gives
//   cps dump FILE                       prints a composite data file as a description
//   cps -h | --help | --version
//
// The description language is in tools/cps/CpsText.h. An existing output is replaced only
// with -f. Exit code 0 on success, 1 on a usage or file error (the message names the cause and
// the path as typed), 2 when the description or the file is malformed.
#include "tools/ToolFiles.h"
#include "tools/cps/CpsText.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: cps build [-f] DESCRIPTION OUTPUT\n"
                      "       cps dump FILE\n"
                      "       cps -h | --help | --version\n"
                      "build writes the composite data file a text description gives; dump prints a composite\n"
                      "data file as such a description.\n"
                      "Description lines: races N; list RACE PROFESSION LIST ID ...; record KIND PROFESSION FLAGS\n"
                      "[SLOT=FILE ...] (FLAGS: descriptor bits 11-17; slots 0-10 ascending; the first record is\n"
                      "composite id 0).\n"
                      "-f replaces an existing output. Exit code 0 on success, 1 on a usage or file error,\n"
                      "2 on a malformed description or composite data file.\n";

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
            std::puts("cps 1.0");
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
        if (!ToolReadFile("cps", args[1].c_str(), 1u << 26, &text)) return 1;
        CpsDescription d;
        std::string error;
        if (!CpsParse(std::string(text.begin(), text.end()), &d, &error)) {
            std::fprintf(stderr, "cps: '%s' %s\n", args[1].c_str(), error.c_str());
            return 2;
        }
        std::vector<uint8_t> out = CpsEncode(d);
        return ToolWriteFile("cps", args[2].c_str(), out.data(), out.size(), force) ? 0 : 1;
    }
    if (args[0] == "dump" && args.size() == 2 && !force) {
        std::vector<uint8_t> data;
        if (!ToolReadFile("cps", args[1].c_str(), 0x7FFFFFFFull, &data)) return 1;
        std::string text, error;
        if (!CpsDump(data.data(), data.size(), &text, &error)) {
            std::fprintf(stderr, "cps: '%s' is not a usable composite data file: %s\n", args[1].c_str(), error.c_str());
            return 2;
        }
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    return Usage();
}
