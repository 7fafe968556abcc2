// svc: files of the game services.
//
//   svc reconnect write [-f] [-a] description output   builds a reconnect record from a description
//   svc reconnect dump [-b build] [-m minutes] [-a] record   prints a record field by field
//   svc cine build [-f] description output   builds a cinematic script from its text form
//   svc cine dump script                      prints a cinematic script as the loader reads it
//   svc summary build [-f] description output builds a character summary of version 3 to 6
//   svc summary dump summary                  prints a summary as the reader sees it
//   svc idlist encode [-f] ids output         encodes a list of ids (numbers, any white space)
//   svc idlist decode list                    prints the ids of an encoded list, one a line
//   svc mcache build [-f] [-a] description output   builds a manifest cache (file 5)
//   svc mcache dump [-a] cache                prints a manifest cache as the client loads it
//   svc template encode [-f] description output  writes the code of a described template
//   svc template decode code                  prints the template of a code and the readers' result
//   svc -h | --help | --version
//
// A description holds one "name = value" per line ('#' starts a comment): key, map, resume,
// address (48 hex digits), value, play, character (32 hex digits), minutes, and optionally build
// (default: this client's build). The record is written as its 73 bytes, or with -a into file 11
// of the archive named (created when missing), protected for the current user as the client
// keeps it; -a on "dump" reads it from there. "dump" checks the
// record as the client does: version, build (-b, default this client's), CRC and age against
// -m minutes (default the current minute count). Exit code 0 on success, 1 on a usage or file
// error, 2 on damaged data (a record that fails a check, a description that cannot be read).
//
// A cinematic description is the text form of a script: "format N", then one event per line (the
// opcode, then its fields by name: group, segment, time, A to D). "dump" writes that form back,
// then the segments, events, position tokens and string pool the loader keeps, as comments; a
// stream the loader refuses (cut inside an event, an opcode without description, a size limit
// passed) is written up to the fault and exits with 2.
//
// A summary description holds "version N" (3 to 6, default 6) and "wN = value" lines for the
// summary's words 0 to 27 (word 6 is the entry count, 0-5). Versions 3 to 5 are laid out as those
// versions stored them (version 3 keeps a zero word in place of the one it dropped). "dump"
// prints the version read, whether the reader converted it, and the 28 words after conversion.
//
// A manifest cache description holds "time = N" (the save time, a FILETIME in 100-ns units) and
// "mN = version" lines for maps 0 to 876, a line ending in "current" setting the map's bit.
// With -a the cache is file 5 of the archive named (created when missing). "dump" prints the
// time and every map with a version or a bit, in the description's form; a file the client
// would replace by an empty cache exits with 2.
// A template description is "skill" or "equipment" on its first line, then for a skill
// "primary N", "secondary N", up to 11 "attribute ID POINTS" lines and "skills" with up to 8 skill
// ids; for equipment up to 7 "item SLOT ITEM DYE [UPGRADE...]" lines (at most 3 upgrades). The
// output file holds only the code, as the client saves it. "decode" reads a code as the client
// does (it ends at the first character outside the code alphabet), checks it against the build's
// constant tables, prints the description and "result 3" for a valid template; a code that is no
// valid template prints "result 0" and exits with 2.
#include "Base/rtl/File.h"
#include "Base/rtl/FileError.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Acct/AcctTemplate.h"
#include "Client/Svc/Cine/CiCliText.h"
#include "Client/Svc/Mission/MsCliRecord.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliIdList.h"
#include "Client/Svc/Mission/MsCliMan.h"
#include "Client/Svc/Mission/MsCliSummary.h"
#include "Ed/EdError.h"
#include "FileSys/ExeFile.h"
#include "W9x/W9x.h"
#include "tools/ToolFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

bool g_force = false;

const char kUsage[] = "usage: svc reconnect write [-f] [-a] description output\n"
                      "       svc reconnect dump [-b build] [-m minutes] [-a] record\n"
                      "       svc cine build [-f] description output\n"
                      "       svc cine dump script\n"
                      "       svc summary build [-f] description output\n"
                      "       svc summary dump summary\n"
                      "       svc idlist encode [-f] ids output\n"
                      "       svc idlist decode list\n"
                      "       svc mcache build [-f] [-a] description output\n"
                      "       svc mcache dump [-a] cache\n"
                      "       svc template encode [-f] description output\n"
                      "       svc template decode code\n"
                      "       svc -h | --help | --version\n"
                      "-a: the output or record is file 11 (mcache: file 5) of an archive. -f replaces an existing output. Exit code 0 on success, 1 on a usage or file error,\n"
                      "2 on damaged data.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 1;
}

bool ParseU32(const std::string& s, uint32_t* out) {
    if (s.empty() || s[0] == '-') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno || !end || *end || v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

bool ParseHex(const std::string& s, uint8_t* out, size_t n) {
    if (s.size() != 2 * n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = s[2 * i + k];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
            else return false;
        }
        out[i] = uint8_t(v);
    }
    return true;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// The description's fields; false with the message (line number and cause).
bool ReadDescription(const char* path, const std::vector<uint8_t>& text, MsCliReconnect* r) {
    std::memset(r, 0, sizeof *r);
    r->build = AppGetBuild();
    std::map<std::string, bool> seen;
    const char* required[] = {"key", "map", "resume", "address", "value", "play", "character", "minutes"};
    std::string all(text.begin(), text.end());
    size_t pos = 0;
    int line = 0;
    while (pos <= all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string::npos) end = all.size();
        std::string l = all.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        const size_t hash = l.find('#');
        if (hash != std::string::npos) l.resize(hash);
        l = Trim(l);
        if (l.empty()) continue;
        const size_t eq = l.find('=');
        const std::string name = eq == std::string::npos ? l : Trim(l.substr(0, eq));
        const std::string value = eq == std::string::npos ? std::string() : Trim(l.substr(eq + 1));
        bool ok = eq != std::string::npos;
        if (ok) {
            if (name == "key") ok = ParseU32(value, &r->key);
            else if (name == "map") ok = ParseU32(value, &r->mapId);
            else if (name == "resume") ok = ParseU32(value, &r->resume);
            else if (name == "value") ok = ParseU32(value, &r->value);
            else if (name == "play") ok = ParseU32(value, &r->playFlag);
            else if (name == "minutes") ok = ParseU32(value, &r->minutes);
            else if (name == "build") ok = ParseU32(value, &r->build);
            else if (name == "address") ok = ParseHex(value, r->address, 24);
            else if (name == "character") ok = ParseHex(value, r->character, 16);
            else {
                std::fprintf(stderr, "svc: '%s' line %d: unknown field\n", path, line);
                return false;
            }
        }
        if (!ok) {
            std::fprintf(stderr, "svc: '%s' line %d: expected \"name = value\" with a valid value\n", path, line);
            return false;
        }
        seen[name] = true;
        if (end == all.size()) break;
    }
    for (const char* f : required)
        if (!seen[f]) {
            std::fprintf(stderr, "svc: '%s': the field %s is missing\n", path, f);
            return false;
        }
    return true;
}

void Hex(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) std::printf("%02x", p[i]);
    std::printf("\n");
}

uint32_t U32At(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool g_archive = false;

std::wstring Wide(const char* s) {
    std::wstring w;
    for (; *s; ++s) w.push_back(wchar_t(static_cast<unsigned char>(*s)));
    return w;
}

// Opens the archive as the default one: 0 done, else the exit code (message given).
int OpenArchive(const char* path, bool write) {
    int err = 0;
    HArchive a = FileOpenArchive(Wide(path).c_str(), write ? kFileAccessRead | kFileAccessWrite : kFileAccessRead,
                                 &err, nullptr);
    if (a == HArchive::None) {
        const bool missing = !write && !ToolFileExists(path);
        std::fprintf(stderr, "svc: cannot open '%s': %s\n", path,
                     missing ? "no such file" : err == kFileErrorArchive ? "it is not an archive" : "it cannot be opened");
        return missing || err != kFileErrorArchive ? 1 : 2;
    }
    FileSetDefaultArchive(a);
    return 0;
}

int WriteArchive(const char* path, const uint8_t bytes[kMsCliReconnectSize]) {
    if (int rc = OpenArchive(path, true)) return rc;
    if (FileExistsId(HArchive::None, kMsCliReconnectFile, 0) && !g_force) {
        std::fprintf(stderr, "svc: cannot create file 11 in '%s': it exists (use -f)\n", path);
        return 1;
    }
    if (!MsCliReconnectStore(bytes)) {
        std::fprintf(stderr, "svc: cannot write file 11 in '%s'\n", path);
        return 1;
    }
    HandleClose(FileGetDefaultArchive());
    return 0;
}

int Dump(const char* path, uint32_t build, uint32_t now) {
    std::vector<uint8_t> in;
    if (g_archive) {
        if (int rc = OpenArchive(path, false)) return rc;
        if (!MsCliReconnectLoadBytes(&in)) {
            std::fprintf(stderr, "svc: '%s' holds no reconnect record this user can read\n", path);
            return 2;
        }
    } else if (!ToolReadFile("svc", path, 1u << 20, &in)) {
        return 1;
    }
    MsCliReconnect r;
    const MsCliReconnectCheck check = MsCliReconnectUnpack(in.data(), uint32_t(in.size()), build, now, &r);
    if (check != MsCliReconnectCheck::Ok) {
        std::fprintf(stderr, "svc: '%s' is not a usable reconnect record: %s\n", path, MsCliReconnectCheckName(check));
        return 2;
    }
    const uint8_t* b = in.data();
    std::printf("version %u\n", unsigned(b[0]));
    std::printf("build %u\n", r.build);
    std::printf("key %u\n", r.key);
    std::printf("map %u\n", r.mapId);
    std::printf("resume %u\n", r.resume);
    std::printf("address ");
    Hex(r.address, 24);
    std::printf("value %u\n", r.value);
    std::printf("play %u\n", r.playFlag);
    std::printf("character ");
    Hex(r.character, 16);
    std::printf("minutes %u (age %u)\n", r.minutes, now - r.minutes);
    std::printf("crc %08x\n", U32At(b + 69));
    return 0;
}

int CineBuild(const char* in, const char* out) {
    std::vector<uint8_t> text;
    if (!ToolReadFile("svc", in, 1u << 24, &text)) return 1;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!CineCliTextBuild(std::string(text.begin(), text.end()), &bytes, &error)) {
        std::fprintf(stderr, "svc: '%s' %s\n", in, error.c_str());
        return 2;
    }
    if (!ToolMayWrite("svc", out, g_force)) return 1;
    return ToolWriteFile("svc", out, bytes.data(), bytes.size(), g_force) ? 0 : 1;
}

int CineDump(const char* path) {
    std::vector<uint8_t> bytes;
    if (!ToolReadFile("svc", path, 1u << 24, &bytes)) return 1;
    std::string text;
    const CineCliLoadResult r = CineCliTextDump(bytes.data(), uint32_t(bytes.size()), &text);
    std::fputs(text.c_str(), stdout);
    if (r != CineCliLoadResult::Ok) {
        std::fprintf(stderr, "svc: '%s' is not a whole cinematic script: %s\n", path, CineCliLoadResultName(r));
        return 2;
    }
    return 0;
}

// Lays the summary out as the given version stored it.
std::vector<uint8_t> SummaryBytes(const MsCliSummary& s, uint32_t version) {
    std::vector<uint8_t> v6;
    MissionCliWriteSummary(&s, &v6);
    if (version == 6) return v6;
    const uint32_t n = v6[32];
    std::vector<uint8_t> out(37 + 4 * n, 0);
    std::memcpy(out.data(), v6.data(), 37);
    out[0] = uint8_t(version);
    for (uint32_t i = 0; i < n; ++i) std::memcpy(out.data() + 37 + 4 * i, v6.data() + 37 + 5 * i, 4);
    if (version >= 4) {
        if (version == 4) out[29] &= ~0x40; // bit 14 has no meaning in version 4
        return out;
    }
    // Version 3: {version, word 23, word 24, word 0, dropped word, words 2-5, n, entries at 33}.
    std::vector<uint8_t> v3(37 + 4 * n, 0);
    std::memcpy(v3.data(), v6.data(), 12);
    v3[0] = 3;
    std::memcpy(v3.data() + 16, v6.data() + 12, 16);
    v3[32] = uint8_t(n);
    for (uint32_t i = 0; i < n; ++i) std::memcpy(v3.data() + 33 + 4 * i, v6.data() + 37 + 5 * i, 4);
    return v3;
}

int SummaryBuild(const char* in, const char* out) {
    std::vector<uint8_t> text;
    if (!ToolReadFile("svc", in, 1u << 16, &text)) return 1;
    MsCliSummary s{};
    uint32_t version = 6;
    std::string all(text.begin(), text.end());
    size_t pos = 0;
    uint32_t line = 0;
    while (pos <= all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string::npos) end = all.size();
        std::string l = all.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        if (size_t hash = l.find('#'); hash != std::string::npos) l.resize(hash);
        std::string name, value;
        char a[32] = {}, b[32] = {};
        if (std::sscanf(l.c_str(), " %31[a-z0-9] = %31s", a, b) == 2 || std::sscanf(l.c_str(), " %31[a-z] %31s", a, b) == 2) {
            name = a;
            value = b;
        } else if (l.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        } else {
            std::fprintf(stderr, "svc: '%s' line %u: expected \"name = value\"\n", in, line);
            return 2;
        }
        char* endp = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(value.c_str(), &endp, 0);
        if (errno || *endp || v > 0xFFFFFFFFull || value[0] == '-') {
            std::fprintf(stderr, "svc: '%s' line %u: '%s' is not a 32-bit number\n", in, line, value.c_str());
            return 2;
        }
        if (name == "version") {
            if (v < 3 || v > 6) {
                std::fprintf(stderr, "svc: '%s' line %u: version must be 3 to 6\n", in, line);
                return 2;
            }
            version = uint32_t(v);
        } else if (name.size() >= 2 && name[0] == 'w' && name.find_first_not_of("0123456789", 1) == std::string::npos &&
                   std::atoi(name.c_str() + 1) < 28) {
            s.words[std::atoi(name.c_str() + 1)] = uint32_t(v);
        } else {
            std::fprintf(stderr, "svc: '%s' line %u: unknown name '%s'\n", in, line, name.c_str());
            return 2;
        }
    }
    if (s.words[6] > kMsCliSummaryMaxEntries) {
        std::fprintf(stderr, "svc: '%s': w6 (the entry count) must be 0 to 5\n", in);
        return 2;
    }
    const std::vector<uint8_t> bytes = SummaryBytes(s, version);
    if (!ToolMayWrite("svc", out, g_force)) return 1;
    return ToolWriteFile("svc", out, bytes.data(), bytes.size(), g_force) ? 0 : 1;
}

int SummaryDump(const char* path) {
    std::vector<uint8_t> bytes;
    if (!ToolReadFile("svc", path, 1u << 16, &bytes)) return 1;
    MsCliSummary s;
    uint32_t converted = 0;
    if (!MissionCliReadSummary(uint32_t(bytes.size()), bytes.data(), &s, &converted)) {
        std::fprintf(stderr, "svc: '%s' is not a readable character summary\n", path);
        return 2;
    }
    std::printf("version %u\n", unsigned(bytes[0] | (bytes[1] << 8)));
    std::printf("converted %u\n", converted);
    for (uint32_t i = 0; i < 28; ++i) std::printf("w%u = %u\n", i, s.words[i]);
    return 0;
}

int IdListEncode(const char* in, const char* out) {
    std::vector<uint8_t> text;
    if (!ToolReadFile("svc", in, 1u << 24, &text)) return 1;
    std::string all(text.begin(), text.end());
    std::vector<uint32_t> ids;
    size_t pos = 0;
    while ((pos = all.find_first_not_of(" \t\r\n", pos)) != std::string::npos) {
        const size_t end = std::min(all.find_first_of(" \t\r\n", pos), all.size());
        const std::string word = all.substr(pos, end - pos);
        pos = end;
        char* endp = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(word.c_str(), &endp, 0);
        if (errno || *endp || v > 0xFFFFFFFFull || word[0] == '-') {
            std::fprintf(stderr, "svc: '%s': '%s' is not a 32-bit number\n", in, word.c_str());
            return 2;
        }
        ids.push_back(uint32_t(v));
    }
    const std::vector<uint8_t> bytes = MsCliIdListEncode(ids);
    if (!ToolMayWrite("svc", out, g_force)) return 1;
    return ToolWriteFile("svc", out, bytes.data(), bytes.size(), g_force) ? 0 : 1;
}

int IdListDecode(const char* path) {
    std::vector<uint8_t> bytes;
    if (!ToolReadFile("svc", path, 1u << 24, &bytes)) return 1;
    std::vector<uint32_t> ids;
    if (!MsCliIdListDecode(bytes.data(), uint32_t(bytes.size()), &ids)) {
        std::fprintf(stderr, "svc: '%s' is not a whole encoded id list\n", path);
        return 2;
    }
    for (uint32_t id : ids) std::printf("%u\n", id);
    return 0;
}

int CacheBuild(const char* in, const char* out) {
    std::vector<uint8_t> text;
    if (!ToolReadFile("svc", in, 1u << 20, &text)) return 1;
    MsCliManifestCache cache;
    MsCliManifestCacheInit(&cache);
    std::string all(text.begin(), text.end());
    size_t pos = 0;
    uint32_t line = 0;
    while (pos <= all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string::npos) end = all.size();
        std::string l = all.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        if (size_t hash = l.find('#'); hash != std::string::npos) l.resize(hash);
        l = Trim(l);
        if (l.empty()) continue;
        char name[32] = {}, value[32] = {}, mark[32] = {};
        const int got = std::sscanf(l.c_str(), "%31[a-z0-9] = %31s %31s", name, value, mark);
        char* endp = nullptr;
        errno = 0;
        const unsigned long long v = got >= 2 ? std::strtoull(value, &endp, 0) : 0;
        const bool number = got >= 2 && !errno && endp && !*endp && value[0] != '-';
        const bool current = got == 3 && !std::strcmp(mark, "current");
        if (got < 2 || (got == 3 && !current) || !number) {
            std::fprintf(stderr, "svc: '%s' line %u: expected \"time = N\" or \"mN = version [current]\"\n", in, line);
            return 2;
        }
        const std::string n = name;
        if (n == "time" && got == 2) {
            cache.saveTime = v;
            continue;
        }
        uint32_t map = 0;
        if (n.size() < 2 || n[0] != 'm' || !ParseU32(n.substr(1), &map) || map >= kMsCliMapNone || v > 0xFFFFFFFFull) {
            std::fprintf(stderr, "svc: '%s' line %u: maps are m0 to m876 with a 32-bit version\n", in, line);
            return 2;
        }
        cache.versions[map] = uint32_t(v);
        if (current) cache.bitmap[map / 8] |= uint8_t(1u << (map % 8));
    }
    Array<uint8_t> bytes;
    MsCliManifestCacheWrite(cache, &bytes);
    if (g_archive) {
        if (int rc = OpenArchive(out, true)) return rc;
        if (FileExistsId(HArchive::None, kMsCliManifestFile, 0) && !g_force) {
            std::fprintf(stderr, "svc: cannot create file 5 in '%s': it exists (use -f)\n", out);
            return 1;
        }
        int err = 0;
        HFile f = FileOpenId(kMsCliManifestFile, kFileAccessWrite, &err);
        const int ok = f != HFile::None && FileWriteAll(f, bytes.Data(), bytes.Count());
        if (f != HFile::None) HandleClose(f);
        HandleClose(FileGetDefaultArchive());
        if (!ok) {
            std::fprintf(stderr, "svc: cannot write file 5 in '%s'\n", out);
            return 1;
        }
        return 0;
    }
    if (!ToolMayWrite("svc", out, g_force)) return 1;
    return ToolWriteFile("svc", out, bytes.Data(), bytes.Count(), g_force) ? 0 : 1;
}

int CacheDump(const char* path) {
    std::vector<uint8_t> bytes;
    if (g_archive) {
        if (int rc = OpenArchive(path, false)) return rc;
        int err = 0;
        HFile f = FileOpenId(kMsCliManifestFile, kFileAccessRead, &err);
        if (f == HFile::None) {
            std::fprintf(stderr, "svc: '%s' holds no file 5\n", path);
            return 2;
        }
        uint32_t size = 0;
        const void* data = FileReadAll(f, &size);
        if (data) {
            bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            FileReleaseData(f, data);
        }
        HandleClose(f);
    } else if (!ToolReadFile("svc", path, 1u << 20, &bytes)) {
        return 1;
    }
    MsCliManifestCache cache;
    MsCliManifestCacheInit(&cache);
    if (!MsCliManifestCacheRead(bytes.data(), uint32_t(bytes.size()), &cache)) {
        std::fprintf(stderr, "svc: '%s' is not a manifest cache (a container of type 4 with chunks of 12, 112 and "
                             "3508 bytes)\n", path);
        return 2;
    }
    std::printf("time = %llu\n", static_cast<unsigned long long>(cache.saveTime));
    for (uint32_t m = 0; m < kMsCliMapNone; ++m) {
        const bool current = (cache.bitmap[m / 8] >> (m % 8)) & 1;
        if (!cache.versions[m] && !current) continue;
        std::printf("m%u = %u%s\n", m, cache.versions[m], current ? " current" : "");
    }
    return 0;
}

// ---- Templates ----------------------------------------------------------------------------

bool TemplateFail(const char* path, uint32_t line, const char* why) {
    std::fprintf(stderr, "svc: '%s' line %u: %s\n", path, line, why);
    return false;
}

// Parses a template description; false (reported) when it cannot be read or a value does not
// fit its field in the code.
bool ReadTemplate(const char* path, const std::string& all, bool* skill, AcctSkillTemplate* s,
                  AcctEquipmentTemplate* e) {
    *s = AcctSkillTemplate{};
    *e = AcctEquipmentTemplate{};
    size_t pos = 0;
    uint32_t line = 0;
    bool kindSeen = false;
    while (pos <= all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string::npos) end = all.size();
        std::string l = all.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        if (size_t hash = l.find('#'); hash != std::string::npos) l.resize(hash);
        std::vector<std::string> words;
        for (size_t at = 0; (at = l.find_first_not_of(" \t\r", at)) != std::string::npos;) {
            const size_t stop = std::min(l.find_first_of(" \t\r", at), l.size());
            words.push_back(l.substr(at, stop - at));
            at = stop;
        }
        if (words.empty()) continue;
        std::vector<uint32_t> n;
        for (size_t i = 1; i < words.size(); ++i) {
            uint32_t v;
            if (!ParseU32(words[i], &v)) return TemplateFail(path, line, "expected numbers after the name");
            n.push_back(v);
        }
        const std::string& name = words[0];
        if (!kindSeen) {
            if ((name != "skill" && name != "equipment") || !n.empty())
                return TemplateFail(path, line, "the first line must be \"skill\" or \"equipment\"");
            *skill = name == "skill";
            kindSeen = true;
        } else if (*skill && (name == "primary" || name == "secondary") && n.size() == 1) {
            if (n[0] > kAcctTemplateProfessionMax) return TemplateFail(path, line, "professions are 0 to 10");
            (name == "primary" ? s->primary : s->secondary) = n[0];
        } else if (*skill && name == "attribute" && n.size() == 2) {
            if (s->attributeCount >= kAcctTemplateAttributes - 1) return TemplateFail(path, line, "at most 11 attributes");
            if (n[0] > kAcctTemplateAttributeMax || n[1] > kAcctTemplatePointsMax)
                return TemplateFail(path, line, "attributes are 0 to 50 with 0 to 12 points");
            s->attributeIds[s->attributeCount] = n[0];
            s->attributeValues[s->attributeCount++] = n[1];
        } else if (*skill && name == "skills" && n.size() <= kAcctTemplateSkills) {
            for (size_t i = 0; i < n.size(); ++i) {
                if (n[i] >= kAcctTemplateSkillLimit) return TemplateFail(path, line, "skill ids are 0 to 3421");
                s->skills[i] = n[i];
            }
        } else if (!*skill && name == "item" && n.size() >= 3 && n.size() <= 3 + kAcctTemplateUpgrades) {
            if (e->itemCount >= kAcctTemplateItems) return TemplateFail(path, line, "at most 7 items");
            if (n[0] > 7 || n[1] > 511 || n[2] > 15) return TemplateFail(path, line, "slot 0-7, item 0-511, dye 0-15");
            AcctEquipmentItem& it = e->items[e->itemCount++];
            it.slot = n[0];
            it.item = n[1];
            it.dye = n[2];
            it.upgradeCount = uint32_t(n.size() - 3);
            for (uint32_t u = 0; u < it.upgradeCount; ++u) {
                if (n[3 + u] > 511) return TemplateFail(path, line, "upgrades are 0 to 511");
                it.upgrades[u] = n[3 + u];
            }
        } else {
            return TemplateFail(path, line, "unknown line");
        }
    }
    if (!kindSeen) return TemplateFail(path, line, "the description is empty");
    return true;
}

void PrintTemplate(bool skill, const AcctSkillTemplate& s, const AcctEquipmentTemplate& e) {
    if (skill) {
        std::printf("skill\nprimary %u\nsecondary %u\n", s.primary, s.secondary);
        for (uint32_t i = 0; i < s.attributeCount; ++i)
            std::printf("attribute %u %u\n", s.attributeIds[i], s.attributeValues[i]);
        std::printf("skills");
        for (uint32_t id : s.skills) std::printf(" %u", id);
        std::printf("\n");
        return;
    }
    std::printf("equipment\n");
    for (uint32_t i = 0; i < e.itemCount; ++i) {
        const AcctEquipmentItem& it = e.items[i];
        std::printf("item %u %u %u", it.slot, it.item, it.dye);
        for (uint32_t u = 0; u < it.upgradeCount; ++u) std::printf(" %u", it.upgrades[u]);
        std::printf("\n");
    }
}

int TemplateEncode(const char* in, const char* out) {
    std::vector<uint8_t> text;
    if (!ToolReadFile("svc", in, 1u << 16, &text)) return 1;
    bool skill = true;
    AcctSkillTemplate s;
    AcctEquipmentTemplate e;
    if (!ReadTemplate(in, std::string(text.begin(), text.end()), &skill, &s, &e)) return 2;
    Array<wchar_t> code;
    if (skill)
        AcctTemplateSkillToCode(s, &code);
    else
        AcctTemplateEquipmentToCode(e, &code);
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i + 1 < code.Count(); ++i) bytes.push_back(uint8_t(code[i]));
    if (!ToolMayWrite("svc", out, g_force)) return 1;
    return ToolWriteFile("svc", out, bytes.data(), bytes.size(), g_force) ? 0 : 1;
}

int TemplateDecode(const char* path) {
    std::vector<uint8_t> bytes;
    if (!ToolReadFile("svc", path, 1u << 16, &bytes)) return 1;
    std::wstring code;
    for (size_t i = 0; i < bytes.size() && i < kAcctTemplateCodeMax; ++i) code.push_back(bytes[i] < 0x80 ? wchar_t(bytes[i]) : 0);
    const uint32_t kind = AcctTemplateKindOfCode(code.c_str());
    AcctSkillTemplate s{};
    AcctEquipmentTemplate e{};
    uint32_t result = kAcctTemplateNotValid;
    if (kind == kAcctCodeSkill) AcctTemplateSkillFromCode(code.c_str(), &s, &result);
    if (kind == kAcctCodeEquipment) AcctTemplateEquipmentFromCode(code.c_str(), &e, &result);
    if (result != kAcctTemplateDone) {
        std::printf("result %u\n", result);
        std::fprintf(stderr, "svc: '%s' holds no valid template code\n", path);
        return 2;
    }
    PrintTemplate(kind == kAcctCodeSkill, s, e);
    std::printf("result %u\n", result);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    EdErrorSetUnattended(true);
    W9xInstall();
    ExeFileInstallLayer();
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::puts("svc 1.0");
            return 0;
        }
        if (!std::strcmp(argv[i], "-f"))
            g_force = true;
        else if (!std::strcmp(argv[i], "-a"))
            g_archive = true;
        else
            args.push_back(argv[i]);
    }
    if (args.size() >= 3 && !std::strcmp(args[1], "cine")) {
        if (!std::strcmp(args[2], "build") && args.size() == 5) return CineBuild(args[3], args[4]);
        if (!std::strcmp(args[2], "dump") && args.size() == 4 && !g_archive) return CineDump(args[3]);
        return Usage();
    }
    if (args.size() >= 3 && !std::strcmp(args[1], "idlist") && !g_archive) {
        if (!std::strcmp(args[2], "encode") && args.size() == 5) return IdListEncode(args[3], args[4]);
        if (!std::strcmp(args[2], "decode") && args.size() == 4) return IdListDecode(args[3]);
        return Usage();
    }
    if (args.size() >= 3 && !std::strcmp(args[1], "mcache")) {
        if (!std::strcmp(args[2], "build") && args.size() == 5) return CacheBuild(args[3], args[4]);
        if (!std::strcmp(args[2], "dump") && args.size() == 4) return CacheDump(args[3]);
        return Usage();
    }
    if (args.size() >= 3 && !std::strcmp(args[1], "template") && !g_archive) {
        if (!std::strcmp(args[2], "encode") && args.size() == 5) return TemplateEncode(args[3], args[4]);
        if (!std::strcmp(args[2], "decode") && args.size() == 4) return TemplateDecode(args[3]);
        return Usage();
    }
    if (args.size() >= 3 && !std::strcmp(args[1], "summary") && !g_archive) {
        if (!std::strcmp(args[2], "build") && args.size() == 5) return SummaryBuild(args[3], args[4]);
        if (!std::strcmp(args[2], "dump") && args.size() == 4) return SummaryDump(args[3]);
        return Usage();
    }
    if (args.size() < 3 || std::strcmp(args[1], "reconnect") != 0) return Usage();
    const char* action = args[2];
    if (!std::strcmp(action, "write")) {
        if (args.size() != 5) return Usage();
        std::vector<uint8_t> text;
        if (!ToolReadFile("svc", args[3], 1u << 16, &text)) return 1;
        MsCliReconnect r;
        if (!ReadDescription(args[3], text, &r)) return 2;
        uint8_t bytes[kMsCliReconnectSize];
        MsCliReconnectPack(r, bytes);
        if (g_archive) return WriteArchive(args[4], bytes);
        if (!ToolMayWrite("svc", args[4], g_force)) return 1;
        return ToolWriteFile("svc", args[4], bytes, sizeof bytes, g_force) ? 0 : 1;
    }
    if (!std::strcmp(action, "dump")) {
        uint32_t build = AppGetBuild();
        uint32_t now = TimeGetMinutes();
        size_t at = 3;
        while (at + 1 < args.size() && args[at][0] == '-') {
            uint32_t* target = !std::strcmp(args[at], "-b") ? &build : !std::strcmp(args[at], "-m") ? &now : nullptr;
            if (!target || !ParseU32(args[at + 1], target)) return Usage();
            at += 2;
        }
        if (at + 1 != args.size()) return Usage();
        return Dump(args[at], build, now);
    }
    return Usage();
}
