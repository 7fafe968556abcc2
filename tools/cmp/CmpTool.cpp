// cmp: command-line compressor and expander for the client's compressed-data format.
//
//   cmp c [-r reference] input output         compress; prints "<input size> <output size>"
//   cmp x [-r reference] input output size    expand a stream whose expanded size is known
//
// The output of "c" is the bare stream (or the stored data when compression does not
// save at least 4 bytes); the expanded size travels beside it, as in the archive.
// Exit code 0 on success, 1 on a usage or file error, 2 on corrupt input.
#include "Base/compress/Cmp.h"
#include "Ed/EdError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool ReadFile(const char* path, std::vector<uint8_t>* data) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "cmp: cannot open '%s'\n", path);
        return false;
    }
    data->clear();
    uint8_t buf[65536];
    size_t got;
    uint64_t total = 0;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        total += got;
        if (total > 0xFFFFFFFFull) break;
        data->insert(data->end(), buf, buf + got);
    }
    bool ok = !std::ferror(f) && total <= 0xFFFFFFFFull;
    std::fclose(f);
    if (!ok) std::fprintf(stderr, "cmp: cannot read '%s' (or it is 4 GB or more)\n", path);
    return ok;
}

bool WriteFile(const char* path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "cmp: cannot create '%s'\n", path);
        return false;
    }
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "cmp: cannot write '%s'\n", path);
    return ok;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: cmp c [-r reference] input output\n"
                 "       cmp x [-r reference] input output size\n");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    EdErrorSetUnattended(true); // a command-line tool: reports go to the log and stderr only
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
        if (errno || !end || *end || size > 0xFFFFFFFFull) return Usage();
        std::vector<uint8_t> in;
        if (!ReadFile(argv[at], &in)) return 1;
        if (in.size() > size) {
            std::fprintf(stderr, "cmp: '%s' is larger than the expanded size\n", argv[at]);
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
