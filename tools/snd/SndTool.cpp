// snd: tools for the sound layer's content.
//
//   snd categories FILE    lists the categories of a categories file as the sound layer reads them
//
// Exit code 0 on success, 1 on a usage or file error, 2 on bad data.
#include "tools/snd/SndToolCategories.h"

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "usage: snd categories FILE\n"
    "  categories FILE  lists each category of a sound categories file as the sound layer reads it:\n"
    "                   name, id, values after the checks, and the loader's messages\n"
    "  -h, --help       show this help\n"
    "  --version        show the version\n";

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {"categories", SndToolCategories},
};

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))) {
        std::printf("%s", kUsage);
        return 0;
    }
    if (argc >= 2 && !std::strcmp(argv[1], "--version")) {
        std::printf("snd 1.0\n");
        return 0;
    }
    if (argc >= 2) {
        for (const Command& c : kCommands)
            if (!std::strcmp(argv[1], c.name)) return c.run(argc - 1, argv + 1);
        std::fprintf(stderr, "snd: unknown command '%s'\n", argv[1]);
    }
    std::fprintf(stderr, "%s", kUsage);
    return 1;
}
