// world: builds the content a local file server serves, from a short description.
//
//   world build [-f] DESCRIPTION OUTDIR   writes one file per version into OUTDIR (named by its
//                                         decimal version id), the dependency table and
//                                         OUTDIR/world.txt
//   world dump OUTDIR                     prints the description back, with the version ids and
//                                         check values, after checking every file
//   world account [-f] ACCOUNT OUT        writes the account described in ACCOUNT as its servers
//                                         keep it
//   world -h | --help | --version
//
// A description holds one content file a line ('#' starts a comment):
//
//   FAMILY  FILE  [FAMILY ...]
//
// the file's family id (decimal or 0x hex), the file that holds its bytes (relative to the
// description's folder) and the families it depends on, each of them a file of the same world.
//
// Every version gets a file id of its own: a number from the file's family and bytes, distinct
// from every family id the build knows of (the world's, the start-up manifest's, the reserved
// ones) and below 0x80000000, so a changed file gets a new version and a client with an older
// archive fetches it again. The dependency table (family 4097) lists every file with its
// dependencies, plus one record for the start-up manifest's first id that depends on every
// family of the world: the start-up update asks for the manifest, so it brings the whole world.
// world.txt names the table's version, the program id to announce (this build's own, so that no
// self-update runs) and each file's family, version, check value and source.
//
// An account description holds one item a line ('#' starts a comment): "email ADDRESS",
// "password TEXT" (printable ASCII, no spaces, 7 to 100 characters), optionally "iterations N"
// (default 20000, at least 10000), optionally "licence N" (the licence version the account has
// accepted, 0 to 255), and one "character NAME SUMMARY MAP" per character (one to
// eight): the name (letters and digits, '_' for a space, at most 19), a character summary file
// as 'svc summary build' writes it (relative to the description's folder) and the map the
// character was last on. The output names the e-mail, a random 16-byte salt, the iteration count,
// the PBKDF2-HMAC-SHA-256 key of the password and each character with its summary in hex
// (tests/peers/LocalKey.h); the password itself is never written.
//
// Nothing is written unless the whole description is good, and nothing is replaced without -f.
// Exit code 0 on success, 1 on a usage or file error, 2 on bad data.
#include "Base/crypt/Cpt.h"
#include "Base/rtl/Crc.h"
#include "Const/ConstFilter.h"
#include "Ed/EdError.h"
#include "tests/peers/LocalKey.h"
#include "tools/ToolFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: world build [-f] DESCRIPTION OUTDIR\n"
                      "       world dump OUTDIR\n"
                      "       world account [-f] ACCOUNT OUT\n"
                      "       world -h | --help | --version\n"
                      "build writes what a file server serves into OUTDIR: one file per version (named by\n"
                      "its version id), the dependency table and world.txt; -f replaces an existing world.\n"
                      "A description line is: FAMILY FILE [FAMILY it depends on ...].\n"
                      "account writes the account as its servers keep it: e-mail, salt, iterations, the\n"
                      "PBKDF2-HMAC-SHA-256 key (never the password) and the characters with their summaries.\n"
                      "Exit code 0 on success, 1 on a usage or file error, 2 on bad data.\n";

constexpr uint32_t kTableFamily = 4097;
constexpr uint32_t kOldTableFamily = 4096;
constexpr uint32_t kProgramFamily = 4102;
// The largest file the file-server protocol carries.
constexpr uint64_t kMaxFile = 66060288;
constexpr uint32_t kVersionFirst = 0x40000000u;
constexpr uint32_t kVersionLast = 0x7FFFFFFFu;

int Usage() {
    std::fputs(kUsage, stderr);
    return 1;
}

struct Entry {
    uint32_t family = 0;
    std::string source; // as the description names it
    std::string path;   // where it is read
    std::vector<uint32_t> depends;
    uint32_t line = 0;
    std::vector<uint8_t> bytes;
    uint32_t version = 0;
    uint32_t check = 0;
};

void Le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}

// The check value the file server announces: the CRC-32 of the bytes continued over the version
// id (four bytes, least significant first).
uint32_t CheckValue(const std::vector<uint8_t>& bytes, uint32_t version) {
    uint8_t id[4] = {uint8_t(version), uint8_t(version >> 8), uint8_t(version >> 16), uint8_t(version >> 24)};
    return CrcCompute(CrcCompute(0, bytes.data(), bytes.size()), id, 4);
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

std::string FolderOf(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

bool IsAbsolute(const std::string& p) {
    return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() >= 2 && p[1] == ':');
}

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

// Families the build knows of: no version id may equal one of them.
std::set<uint32_t> KnownFamilies() {
    std::set<uint32_t> known{kOldTableFamily, kTableFamily, kProgramFamily, ConstExeFileId()};
    for (uint32_t m = 0; m < 3; ++m) {
        uint32_t count = 0;
        const uint32_t* ids = ConstManifestGet(m, &count);
        known.insert(ids, ids + count);
    }
    return known;
}

uint32_t RootFamily() {
    uint32_t count = 0;
    const uint32_t* ids = ConstManifestGet(kConstManifestStartup, &count);
    return count ? ids[0] : 0;
}

// A version id from the family and the bytes, moved on past every id already taken.
bool PickVersion(uint32_t family, const std::vector<uint8_t>& bytes, std::set<uint32_t>* taken, uint32_t* out) {
    uint8_t id[4] = {uint8_t(family), uint8_t(family >> 8), uint8_t(family >> 16), uint8_t(family >> 24)};
    uint32_t v = kVersionFirst | (CrcCompute(CrcCompute(0, id, 4), bytes.data(), bytes.size()) & 0x3FFFFFFFu);
    for (uint32_t tries = 0; tries < 0x40000000u; ++tries) {
        if (!taken->count(v)) {
            taken->insert(v);
            *out = v;
            return true;
        }
        v = v == kVersionLast ? kVersionFirst : v + 1;
    }
    return false;
}

// Reads the description; 0 when good, else the exit code (the message written).
int ParseDescription(const char* desc, std::vector<Entry>* entries) {
    std::vector<uint8_t> data;
    if (!ToolReadFile("world", desc, 1u << 20, &data)) return 1;
    const std::string text(data.begin(), data.end());
    const std::string folder = FolderOf(desc);
    const uint32_t root = RootFamily();
    std::map<uint32_t, uint32_t> lineOf;
    std::istringstream in(text);
    std::string raw;
    uint32_t line = 0;
    auto bad = [&](const std::string& why) {
        std::fprintf(stderr, "world: '%s' line %u: %s\n", desc, line, why.c_str());
        return 2;
    };
    while (std::getline(in, raw)) {
        ++line;
        const size_t hash = raw.find('#');
        if (hash != std::string::npos) raw.erase(hash);
        std::istringstream words(raw);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        if (w.size() < 2) return bad("a line needs a family id and a file");
        Entry e;
        e.line = line;
        if (!ToolParseU32(w[0], &e.family) || e.family == 0 || e.family >= 0x80000000u)
            return bad("'" + w[0] + "' is no family id (1 to 0x7fffffff)");
        if (e.family == kTableFamily || e.family == kOldTableFamily || e.family == kProgramFamily)
            return bad("family " + w[0] + " is reserved (the dependency table or the program)");
        if (e.family == root)
            return bad("family " + w[0] + " is the start-up manifest's first id, which the tool adds itself");
        if (lineOf.count(e.family))
            return bad("family " + w[0] + " is already named on line " + std::to_string(lineOf[e.family]));
        lineOf[e.family] = line;
        e.source = w[1];
        e.path = IsAbsolute(w[1]) ? w[1] : Join(folder, w[1]);
        for (size_t k = 2; k < w.size(); ++k) {
            uint32_t d = 0;
            if (!ToolParseU32(w[k], &d) || d == 0) return bad("'" + w[k] + "' is no family id");
            if (d == e.family) return bad("family " + w[0] + " depends on itself");
            e.depends.push_back(d);
        }
        entries->push_back(std::move(e));
    }
    if (entries->empty()) {
        std::fprintf(stderr, "world: '%s': the description names no file\n", desc);
        return 2;
    }
    // Every dependency is a file of the world (the client stops on one its table lacks), and no
    // file depends on itself through others (the client's expansion would never end).
    std::map<uint32_t, const Entry*> byFamily;
    for (const Entry& e : *entries) byFamily[e.family] = &e;
    for (const Entry& e : *entries)
        for (uint32_t d : e.depends)
            if (!byFamily.count(d)) {
                line = e.line;
                return bad("family " + std::to_string(e.family) + " depends on " + std::to_string(d) +
                           ", which the world lacks");
            }
    std::map<uint32_t, int> state; // 1 on the path, 2 done
    std::vector<uint32_t> path;
    std::string cycle;
    std::function<bool(uint32_t)> visit = [&](uint32_t f) {
        if (state[f] == 2) return true;
        if (state[f] == 1) {
            for (uint32_t p : path) cycle += std::to_string(p) + " -> ";
            cycle += std::to_string(f);
            return false;
        }
        state[f] = 1;
        path.push_back(f);
        for (uint32_t d : byFamily[f]->depends)
            if (!visit(d)) return false;
        path.pop_back();
        state[f] = 2;
        return true;
    };
    for (const Entry& e : *entries)
        if (!visit(e.family)) {
            std::fprintf(stderr, "world: '%s': the dependencies make a circle: %s\n", desc, cycle.c_str());
            return 2;
        }
    return 0;
}

// The previous world's version files (to remove those the new world no longer has).
std::vector<uint32_t> OldVersions(const std::string& worldTxt) {
    std::vector<uint32_t> out;
    std::FILE* f = std::fopen(worldTxt.c_str(), "rb");
    if (!f) return out;
    char buf[2048];
    while (std::fgets(buf, sizeof buf, f)) {
        std::istringstream words(buf);
        std::string kind, a, b;
        words >> kind >> a >> b;
        uint32_t v = 0;
        if ((kind == "file" || kind == "root") && ToolParseU32(b, &v)) out.push_back(v);
        if (kind == "table" && ToolParseU32(a, &v)) out.push_back(v);
    }
    std::fclose(f);
    return out;
}

int Build(const char* desc, const char* outDir, bool force) {
    std::vector<Entry> entries;
    if (int rc = ParseDescription(desc, &entries)) return rc;
    for (Entry& e : entries) {
        if (!ToolReadFile("world", e.path.c_str(), kMaxFile, &e.bytes)) return 1;
        if (e.bytes.empty()) {
            std::fprintf(stderr, "world: '%s' line %u: '%s' is empty (a file server cannot send an empty file)\n",
                         desc, e.line, e.source.c_str());
            return 2;
        }
    }
    // Version ids, check values and the table.
    std::set<uint32_t> taken = KnownFamilies();
    for (const Entry& e : entries) taken.insert(e.family);
    const uint32_t root = RootFamily();
    Entry rootEntry;
    rootEntry.family = root;
    rootEntry.source = "-";
    const std::string rootText = "world root: the start-up manifest's first id, depending on every file of the world\n";
    rootEntry.bytes.assign(rootText.begin(), rootText.end());
    for (const Entry& e : entries) rootEntry.depends.push_back(e.family);
    for (Entry* e : [&] {
             std::vector<Entry*> all;
             for (Entry& x : entries) all.push_back(&x);
             all.push_back(&rootEntry);
             return all;
         }()) {
        if (!PickVersion(e->family, e->bytes, &taken, &e->version)) {
            std::fprintf(stderr, "world: no version id is left\n");
            return 2;
        }
        e->check = CheckValue(e->bytes, e->version);
    }
    std::vector<uint8_t> table;
    Le32(table, 0); // format version
    for (const Entry* e : [&] {
             std::vector<const Entry*> all;
             for (const Entry& x : entries) all.push_back(&x);
             all.push_back(&rootEntry);
             return all;
         }()) {
        Le32(table, e->version);
        Le32(table, e->family);
        for (uint32_t d : e->depends) Le32(table, d);
        Le32(table, 0);
    }
    uint32_t tableVersion = 0;
    if (!PickVersion(kTableFamily, table, &taken, &tableVersion)) {
        std::fprintf(stderr, "world: no version id is left\n");
        return 2;
    }

    // Nothing is replaced without -f: the whole world is checked before the first write.
    std::error_code ec;
    const std::string out = outDir;
    const std::string worldTxt = Join(out, "world.txt");
    if (std::filesystem::exists(out, ec) && !std::filesystem::is_directory(out, ec)) {
        std::fprintf(stderr, "world: cannot use '%s': it is no folder\n", outDir);
        return 1;
    }
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> files;
    for (const Entry& e : entries) files.push_back({Join(out, std::to_string(e.version)), &e.bytes});
    files.push_back({Join(out, std::to_string(rootEntry.version)), &rootEntry.bytes});
    files.push_back({Join(out, std::to_string(tableVersion)), &table});
    if (!force) {
        if (!ToolMayWrite("world", worldTxt.c_str(), false)) return 1;
        for (const auto& f : files)
            if (!ToolMayWrite("world", f.first.c_str(), false)) return 1;
    }
    const std::vector<uint32_t> old = force ? OldVersions(worldTxt) : std::vector<uint32_t>();
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "world: cannot create the folder '%s': %s\n", outDir, ec.message().c_str());
        return 1;
    }
    for (const auto& f : files)
        if (!ToolWriteFile("world", f.first.c_str(), f.second->data(), f.second->size(), force)) return 1;
    std::string txt = "# The local world, written by 'world build' from " + std::string(desc) +
                      ".\n# table VERSION CHECK / program ID / root FAMILY VERSION CHECK / file FAMILY VERSION CHECK SOURCE\n";
    txt += "table " + std::to_string(tableVersion) + " " + Hex(CheckValue(table, tableVersion)) + "\n";
    txt += "program " + std::to_string(ConstExeFileId()) + "\n";
    txt += "root " + std::to_string(root) + " " + std::to_string(rootEntry.version) + " " + Hex(rootEntry.check) + "\n";
    for (const Entry& e : entries)
        txt += "file " + std::to_string(e.family) + " " + std::to_string(e.version) + " " + Hex(e.check) + " " +
               e.source + "\n";
    if (!ToolWriteFile("world", worldTxt.c_str(), reinterpret_cast<const uint8_t*>(txt.data()), txt.size(), force))
        return 1;
    // Versions of the replaced world that this one no longer has.
    std::set<uint32_t> now{tableVersion, rootEntry.version};
    for (const Entry& e : entries) now.insert(e.version);
    for (uint32_t v : old)
        if (!now.count(v)) std::filesystem::remove(Join(out, std::to_string(v)), ec);
    std::printf("world: %u files, table version %u, program %u, into %s\n", unsigned(entries.size()), tableVersion,
                ConstExeFileId(), outDir);
    return 0;
}

// ---- dump -------------------------------------------------------------------------------------

int Dump(const char* outDir) {
    const std::string out = outDir;
    const std::string worldTxt = Join(out, "world.txt");
    std::vector<uint8_t> data;
    if (!ToolReadFile("world", worldTxt.c_str(), 1u << 20, &data)) return 1;
    std::istringstream in(std::string(data.begin(), data.end()));
    struct Line {
        uint32_t family, version, check;
        std::string source;
    };
    std::vector<Line> files;
    Line root{0, 0, 0, "-"};
    uint32_t tableVersion = 0, tableCheck = 0, program = 0;
    bool haveTable = false, haveProgram = false, haveRoot = false;
    std::string raw;
    uint32_t line = 0;
    auto bad = [&](const std::string& why) {
        std::fprintf(stderr, "world: '%s' line %u: %s\n", worldTxt.c_str(), line, why.c_str());
        return 2;
    };
    while (std::getline(in, raw)) {
        ++line;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        if (raw.empty() || raw[0] == '#') continue;
        std::istringstream words(raw);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w[0] == "table" && w.size() == 3 && ToolParseU32(w[1], &tableVersion) && ToolParseU32(w[2], &tableCheck))
            haveTable = true;
        else if (w[0] == "program" && w.size() == 2 && ToolParseU32(w[1], &program))
            haveProgram = true;
        else if (w[0] == "root" && w.size() == 4 && ToolParseU32(w[1], &root.family) && ToolParseU32(w[2], &root.version) &&
                 ToolParseU32(w[3], &root.check))
            haveRoot = true;
        else if (Line l; w[0] == "file" && w.size() == 5 && ToolParseU32(w[1], &l.family) && ToolParseU32(w[2], &l.version) &&
                         ToolParseU32(w[3], &l.check)) {
            l.source = w[4];
            files.push_back(l);
        } else
            return bad("not a line of a world");
    }
    if (!haveTable || !haveProgram || !haveRoot) return bad("the table, program or root line is missing");
    // Every file is there with its check value; the table agrees with world.txt.
    auto load = [&](uint32_t version, uint32_t check, std::vector<uint8_t>* bytes) {
        const std::string p = Join(out, std::to_string(version));
        if (!ToolReadFile("world", p.c_str(), kMaxFile, bytes)) return 1;
        if (CheckValue(*bytes, version) != check) {
            std::fprintf(stderr, "world: '%s' does not match its check value %s\n", p.c_str(), Hex(check).c_str());
            return 2;
        }
        return 0;
    };
    std::vector<uint8_t> table, bytes;
    if (int rc = load(tableVersion, tableCheck, &table)) return rc;
    for (const Line& l : files)
        if (int rc = load(l.version, l.check, &bytes)) return rc;
    if (int rc = load(root.version, root.check, &bytes)) return rc;
    std::map<uint32_t, std::pair<uint32_t, std::vector<uint32_t>>> records;
    std::vector<uint32_t> order;
    auto word = [&](size_t at) {
        return uint32_t(table[at]) | uint32_t(table[at + 1]) << 8 | uint32_t(table[at + 2]) << 16 |
               uint32_t(table[at + 3]) << 24;
    };
    const std::string tablePath = Join(out, std::to_string(tableVersion));
    auto badTable = [&](const char* why) {
        std::fprintf(stderr, "world: the dependency table '%s' is damaged: %s\n", tablePath.c_str(), why);
        return 2;
    };
    if (table.size() < 4 || table.size() % 4 || word(0) != 0) return badTable("no table of format 0");
    for (size_t at = 4; at < table.size();) {
        if (table.size() - at < 12) return badTable("a record is cut off");
        const uint32_t version = word(at), family = word(at + 4);
        if (!version || !family || records.count(family)) return badTable("a record without ids, or twice");
        std::vector<uint32_t> deps;
        at += 8;
        while (at < table.size() && word(at) != 0) {
            deps.push_back(word(at));
            at += 4;
        }
        if (at >= table.size()) return badTable("a record has no end");
        at += 4;
        records[family] = {version, deps};
        order.push_back(family);
    }
    for (const Line& l : files)
        if (!records.count(l.family) || records[l.family].first != l.version) {
            std::fprintf(stderr, "world: the table and world.txt differ on family %u\n", l.family);
            return 2;
        }
    if (!records.count(root.family) || records[root.family].first != root.version ||
        records[root.family].second.size() != files.size() || records.size() != files.size() + 1) {
        std::fprintf(stderr, "world: the table and world.txt differ on the root or the number of files\n");
        return 2;
    }
    std::printf("# world %s: table version %u check %s, program %u\n", outDir, tableVersion, Hex(tableCheck).c_str(),
                program);
    for (const Line& l : files) {
        std::string s = std::to_string(l.family) + " " + l.source;
        for (uint32_t d : records[l.family].second) s += " " + std::to_string(d);
        std::printf("%-40s # version %u check %s\n", s.c_str(), l.version, Hex(l.check).c_str());
    }
    std::printf("# root %u version %u check %s depends on all %u files\n", root.family, root.version,
                Hex(root.check).c_str(), unsigned(files.size()));
    return 0;
}

constexpr uint32_t kDefaultIterations = 20000;

// Reads an account description; 0, or the exit code with the message written.
int ReadAccount(const char* path, LocalStoredAccount* account, std::string* password) {
    std::vector<uint8_t> bytes;
    if (!ToolReadFile("world", path, 1u << 20, &bytes)) return 1;
    const std::string text(bytes.begin(), bytes.end());
    const std::string folder = FolderOf(path);
    std::istringstream in(text);
    std::string line;
    uint32_t lineNo = 0;
    account->iterations = kDefaultIterations;
    auto bad = [&](const char* cause) {
        std::fprintf(stderr, "world: '%s' line %u: %s\n", path, lineNo, cause);
        return 2;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        if (w[0] == "email" && w.size() == 2) {
            if (w[1].size() > 63 || w[1].find('@') == std::string::npos || !account->email.empty())
                return bad("not one e-mail address of at most 63 characters");
            account->email = w[1];
        } else if (w[0] == "password" && w.size() == 2) {
            bool printable = true;
            for (char c : w[1]) printable = printable && c > ' ' && c < 127;
            if (!printable || w[1].size() < 7 || w[1].size() > 100 || !password->empty())
                return bad("not one password of 7 to 100 printable characters");
            *password = w[1];
        } else if (w[0] == "iterations" && w.size() == 2) {
            if (!ToolParseU32(w[1], &account->iterations) || account->iterations < kLocalMinIterations ||
                account->iterations > kLocalMaxIterations)
                return bad("the iteration count is not 10000 to 10000000");
        } else if (w[0] == "licence" && w.size() == 2) {
            if (!ToolParseU32(w[1], &account->licence) || account->licence > 255)
                return bad("the licence version is not 0 to 255");
        } else if (w[0] == "character" && w.size() == 4) {
            LocalCharacter c;
            for (char ch : w[1]) {
                if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_') return bad("not a character name");
                c.name.push_back(ch == '_' ? u' ' : char16_t(ch));
            }
            if (c.name.empty() || c.name.size() > kLocalMaxName) return bad("not a character name of 1 to 19");
            if (!ToolParseU32(w[3], &c.map)) return bad("the map is not a number");
            const std::string summary = IsAbsolute(w[2]) ? w[2] : Join(folder, w[2]);
            std::vector<uint8_t> sum;
            if (!ToolReadFile("world", summary.c_str(), 1u << 16, &sum)) return 1;
            if (sum.empty() || sum.size() > kLocalMaxSummary) {
                std::fprintf(stderr, "world: '%s': a character summary is 1 to 64 bytes\n", summary.c_str());
                return 2;
            }
            c.summary.assign(sum.begin(), sum.end());
            for (const LocalCharacter& o : account->characters)
                if (o.name == c.name) return bad("a second character of that name");
            if (account->characters.size() == kLocalMaxCharacters) return bad("more than 8 characters");
            account->characters.push_back(c);
        } else {
            return bad("not a line of an account description");
        }
    }
    if (account->email.empty() || password->empty() || account->characters.empty()) {
        std::fprintf(stderr, "world: '%s' lacks the e-mail, the password or a character\n", path);
        return 2;
    }
    return 0;
}

int Account(const char* in, const char* out, bool force) {
    LocalStoredAccount account;
    std::string password;
    if (int rc = ReadAccount(in, &account, &password)) return rc;
    if (!ToolMayWrite("world", out, force)) return 1;
    uint8_t salt[kLocalSaltSize];
    CptRandomBytes(salt, sizeof salt);
    account.salt.assign(reinterpret_cast<const char*>(salt), sizeof salt);
    account.key = LocalPbkdf2Sha256(password, account.salt, account.iterations);
    std::fill(password.begin(), password.end(), '\0');
    const std::string text = LocalFormatAccount(account);
    if (!ToolWriteFile("world", out, reinterpret_cast<const uint8_t*>(text.data()), text.size(), force)) return 1;
    std::printf("world: account %s with %u characters written to '%s'\n", account.email.c_str(),
                unsigned(account.characters.size()), out);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    EdErrorSetUnattended(true);
    bool force = false;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::puts("world 1.0");
            return 0;
        }
        if (!std::strcmp(argv[i], "-f"))
            force = true;
        else if (argv[i][0] == '-' && argv[i][1])
            return Usage();
        else
            args.push_back(argv[i]);
    }
    if (args.size() == 3 && !std::strcmp(args[0], "build")) return Build(args[1], args[2], force);
    if (args.size() == 2 && !std::strcmp(args[0], "dump") && !force) return Dump(args[1]);
    if (args.size() == 3 && !std::strcmp(args[0], "account")) return Account(args[1], args[2], force);
    return Usage();
}
