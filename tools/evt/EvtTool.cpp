// evt: shows what a recording of a run holds.
//
//   evt info FILE    the run identity (build, options without the password, the size of the
//                    run secret), the device, frames, records per type and the length in
//                    context time
//   evt dump FILE    one line per record: index, type, live bit, payload size, context time
//   evt -h | --help | --version
//
// Payloads are never printed: a recording holds its run secret and its session's answers.
// Exit code 0 on success, 1 on a usage or file error (the message names the cause and the
// path as typed), 2 when the file is not a recording or a record is damaged.
#include "Ed/EdError.h"
#include "Evt/EvtApi.h"
#include "tools/ToolFiles.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMagic = 0x65767472; // "rtve"
constexpr uint64_t kMaxBytes = 5242880 + 8;

const char kUsage[] = "usage: evt info FILE\n"
                      "       evt dump FILE\n"
                      "       evt -h | --help | --version\n"
                      "Exit code 0 on success, 1 on a usage or file error, 2 on a damaged recording.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 1;
}

uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

struct Record {
    uint32_t type;
    uint32_t live;
    uint32_t size;
    const uint8_t* payload;
    uint64_t time; // context time when it was dispatched (ms since the time base)
};

// Splits the records after the header; false (with the message) at a damaged one.
bool Split(const char* path, const std::vector<uint8_t>& data, std::vector<Record>* out) {
    size_t pos = 8;
    uint64_t time = 0;
    while (pos < data.size()) {
        const uint32_t type = data[pos] & 0x7F, live = data[pos] >> 7;
        if (type >= kEvtTypeCount) {
            std::fprintf(stderr, "evt: %s: record %zu has the unknown type %u\n", path, out->size(), type);
            return false;
        }
        uint32_t size = EvtTypeSize(type), header = 1;
        if (size == kEvtSizeVar) {
            if (data.size() - pos < 3) {
                std::fprintf(stderr, "evt: %s: record %zu is cut short\n", path, out->size());
                return false;
            }
            size = data[pos + 1] | data[pos + 2] << 8;
            header = 3;
        }
        if (data.size() - pos < header + size) {
            std::fprintf(stderr, "evt: %s: record %zu is cut short\n", path, out->size());
            return false;
        }
        const uint8_t* payload = data.data() + pos + header;
        if (type == kEvtTime) time += Word(payload);
        out->push_back(Record{type, live, size, payload, time});
        pos += header + size;
    }
    return true;
}

// Option lines as text: never a password line, control characters shown as '?'.
void PrintOptions(const uint8_t* text, uint32_t size) {
    std::string all(reinterpret_cast<const char*>(text), size), line;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        line = all.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        if (line.compare(0, 8, "password") == 0) continue;
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        std::printf("  %s\n", line.c_str());
    }
}

int Info(const char* path, const std::vector<uint8_t>& data, const std::vector<Record>& records,
         const EvtRunIdentityView& id) {
    std::printf("file: %s\n", path);
    std::printf("build id: %u\n", Word(data.data() + 4));
    std::printf("identity: version %u, build ", id.head.version);
    for (uint8_t b : id.head.build) std::printf("%02x", b);
    std::printf(", run secret %u bytes\n", unsigned(sizeof id.head.secret));
    std::printf("options:\n");
    PrintOptions(id.options, id.head.optionsSize);
    uint32_t perType[kEvtTypeCount] = {};
    uint32_t frames = 0;
    for (const Record& r : records) {
        ++perType[r.type];
        if (r.type == kEvtFrame) ++frames;
        if (r.type == kEvtPosted && r.size == sizeof(EvtPostHeader) + sizeof(EvtRunDevicePayload) &&
            Word(r.payload) == kEvtRunDeviceCode) {
            EvtRunDevicePayload d;
            std::memcpy(&d, r.payload + sizeof(EvtPostHeader), sizeof d);
            std::printf("device: back end %u, %ux%u\n", d.backEnd, d.width, d.height);
        }
    }
    std::printf("records: %zu\n", records.size());
    std::printf("frames: %u\n", frames);
    std::printf("length: %llu ms\n", static_cast<unsigned long long>(records.empty() ? 0 : records.back().time));
    std::printf("records per type:\n");
    for (uint32_t t = 0; t < kEvtTypeCount; ++t)
        if (perType[t]) std::printf("  %u: %u\n", t, perType[t]);
    return 0;
}

int Dump(const std::vector<Record>& records) {
    std::printf("index type live size time\n");
    for (size_t k = 0; k < records.size(); ++k) {
        const Record& r = records[k];
        std::printf("%zu %u %u %u %llu\n", k, r.type, r.live, r.size, static_cast<unsigned long long>(r.time));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    EdErrorSetUnattended(true); // a command-line tool: reports go to the log and stderr only
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::puts("evt 1.0");
            return 0;
        }
        args.push_back(argv[i]);
    }
    if (args.size() != 2) return Usage();
    const bool info = std::strcmp(args[0], "info") == 0;
    if (!info && std::strcmp(args[0], "dump") != 0) return Usage();
    const char* path = args[1];
    std::vector<uint8_t> data;
    if (!ToolReadFile("evt", path, kMaxBytes, &data)) return 1;
    if (data.size() < 8 || Word(data.data()) != kMagic) {
        std::fprintf(stderr, "evt: %s: not a recording\n", path);
        return 2;
    }
    EvtRunIdentityView id;
    const uint32_t status = EvtRunIdentityParse(data.data() + 8, uint32_t(data.size() - 8), &id);
    if (status == kEvtRunIdentityMissing) {
        std::fprintf(stderr, "evt: %s: the recording has no run identity\n", path);
        return 2;
    }
    if (status != kEvtRunIdentityOk) {
        std::fprintf(stderr, "evt: %s: the recording has a damaged run identity\n", path);
        return 2;
    }
    std::vector<Record> records;
    if (!Split(path, data, &records)) return 2;
    return info ? Info(path, data, records, id) : Dump(records);
}
