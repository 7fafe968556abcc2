// cmp: command-line compressor and expander for the client's compressed-data format.
//
//   cmp c [-f] [-r reference] input output       compress; prints "<input size> <output size>"
//   cmp x [-f] [-r reference] input output size  expand a stream whose expanded size is known
//   cmp -h | --help | --version
//
// The output of "c" is the bare stream (or the stored data when compression does not
// save at least 4 bytes); the expanded size travels beside it, as in the archive.
// An existing output is replaced only with -f. Exit code 0 on success, 1 on a usage or file
// error (the message names the cause and the path as typed), 2 on corrupt input.
#include "Base/compress/Cmp.h"
#include "Ed/EdError.h"
#include "tools/ToolFiles.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool g_force = false;

// The largest buffer the client heap gives: inputs and outputs stay below it.
constexpr uint32_t kMaxBytes = 0x7FFFFFFEu;

bool ReadFile(const char* path, std::vector<uint8_t>* data) { return ToolReadFile("cmp", path, kMaxBytes, data); }

bool WriteFile(const char* path, const uint8_t* data, size_t size) {
    return ToolWriteFile("cmp", path, data, size, g_force);
}

const char kUsage[] = "usage: cmp c [-f] [-r reference] input output\n"
                      "       cmp x [-f] [-r reference] input output size\n"
                      "       cmp -h | --help | --version\n"
                      "-f replaces an existing output. Exit code 0 on success, 1 on a usage or file error,\n"
                      "2 on corrupt input.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    EdErrorSetUnattended(true); // a command-line tool: reports go to the log and stderr only
    // -f, -h, --help and --version may stand anywhere; the rest keep their order.
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::puts("cmp 1.1");
            return 0;
        }
        if (!std::strcmp(argv[i], "-f"))
            g_force = true;
        else
            args.push_back(argv[i]);
    }
    argc = int(args.size());
    argv = args.data();
    if (argc < 2) return Usage();
    const char* mode = argv[1];
    int at = 2;
    std::vector<uint8_t> ref;
    bool haveRef = false;
    if (at + 1 < argc && std::strcmp(argv[at], "-r") == 0) {
        if (!ReadFile(argv[at + 1], &ref)) return 1;
        haveRef = true;
        at += 2;
    }
    const uint8_t* refData = haveRef && !ref.empty() ? ref.data() : nullptr;
    const uint32_t refSize = refData ? uint32_t(ref.size()) : 0;

    if (std::strcmp(mode, "c") == 0 && argc - at == 2) {
        std::vector<uint8_t> in;
        if (!ReadFile(argv[at], &in)) return 1;
        std::vector<uint8_t> out(in.size() ? in.size() : 1);
        uint32_t size = 0;
        CmpCompress(out.data(), &size, in.data(), uint32_t(in.size()), refData, refSize, 0);
        if (!WriteFile(argv[at + 1], out.data(), size)) return 1;
        std::printf("%u %u\n", unsigned(in.size()), unsigned(size));
        return 0;
    }
    if (std::strcmp(mode, "x") == 0 && argc - at == 3) {
        char* end = nullptr;
        errno = 0;
        unsigned long long size = std::strtoull(argv[at + 2], &end, 10);
        if (errno || !end || *end || size > 0xFFFFFFFFull || argv[at + 2][0] == '-') return Usage();
        if (size > kMaxBytes) {
            std::fprintf(stderr, "cmp: cannot expand to %llu bytes: at most %u at a time\n", size, kMaxBytes);
            return 1;
        }
        std::vector<uint8_t> in;
        if (!ReadFile(argv[at], &in)) return 1;
        if (in.size() > size) {
            std::fprintf(stderr, "cmp: '%s' is larger than the expanded size\n", argv[at]);
            return 2;
        }
        // A stream holds a bounded number of blocks, each of bounded output: a claim past that
        // cannot be right, and is refused before the output is allocated for it.
        if (size > CmpMaxExpandedSize(uint32_t(in.size()))) {
            std::fprintf(stderr, "cmp: '%s' cannot expand to %llu bytes (%zu bytes of data expand to at most %llu)\n",
                         argv[at], size, in.size(), static_cast<unsigned long long>(CmpMaxExpandedSize(uint32_t(in.size()))));
            return 2;
        }
        std::vector<uint8_t> out(size ? size : 1);
        if (!CmpDecompress(out.data(), uint32_t(size), in.data(), uint32_t(in.size()), refData, refSize)) {
            std::fprintf(stderr, "cmp: '%s' is corrupt\n", argv[at]);
            return 2;
        }
        return WriteFile(argv[at + 1], out.data(), size_t(size)) ? 0 : 1;
    }
    return Usage();
}
