// txt: builds the string files of one language from a plain text source, and lists the
// strings of a string file.
//
//   txt build [-f] <source.txt> <folder>   writes the source's string files into the folder,
//                                          each named by its content file id (for arc add-dir)
//   txt dump <string-file> [first-id]      prints "<id> <text>" for every non-empty string;
//                                          a string that reads only with its key (enciphered)
//                                          is marked "(enciphered, unreadable without its key)"
//
// Exit code 0 on success, 1 on a usage or file error, 2 on bad data.
#include "Base/rtl/Str.h"
#include "Const/ConstText.h"
#include "Os/OsWin.h"
#include "Text/TextFile.h"
#include "tools/ToolFiles.h"
#include "tools/txt/TxtBuild.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const wchar_t kUsage[] =
    L"usage: txt build [-f] <source.txt> <folder>\n"
    L"       txt dump <string-file> [first-id]\n"
    L"Builds the string files of one language from a text source (UTF-8; lines \"language <row>\",\n"
    L"\"<id> <text>\" or \"<id> key=<hex> <text>\"), named by content file id, or lists a string file.\n"
    L"  -f         overwrite files that exist\n"
    L"  -h, --help show this help\n"
    L"  --version  show the version\n";

// The cause of the last failed file call, in words.
std::wstring LastCause() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return L"no such file or folder";
    case ERROR_ACCESS_DENIED: return L"access denied";
    case ERROR_SHARING_VIOLATION: return L"in use by another program";
    case ERROR_FILE_EXISTS: return L"the file exists";
    case ERROR_DISK_FULL: return L"the disk is full";
    default: return L"system error " + std::to_wstring(GetLastError());
    }
}

int Usage() {
    std::fwprintf(stderr, L"%ls", kUsage);
    return 1;
}

bool ReadWhole(const wchar_t* path, std::string& out) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart < 0x40000000;
    if (ok) {
        out.resize(size_t(size.QuadPart));
        DWORD got = 0;
        ok = out.empty() || (ReadFile(h, &out[0], DWORD(out.size()), &got, nullptr) && got == out.size());
    }
    CloseHandle(h);
    return ok;
}

// Written under a temporary name and moved into place: no half-written string file is left
// under the target name, and a failed replacement keeps the old file.
bool WriteWhole(const std::wstring& path, const std::vector<uint8_t>& data, bool overwrite) {
    DWORD error = 0;
    bool created = false;
    if (ToolCommitFile(path.c_str(), data.data(), data.size(), overwrite, &error, &created)) return true;
    SetLastError(error);
    return false;
}

std::wstring Widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

int Build(bool force, const wchar_t* sourcePath, const wchar_t* folder) {
    std::string bytes;
    if (!ReadWhole(sourcePath, bytes)) {
        std::fwprintf(stderr, L"txt: cannot read '%ls': %ls\n", sourcePath, LastCause().c_str());
        return 1;
    }
    TxtSource source;
    uint32_t line = 0;
    std::string error;
    if (!TxtParse(bytes, source, &line, &error)) {
        std::fwprintf(stderr, L"txt: %ls:%u: %ls\n", sourcePath, line, Widen(error).c_str());
        return 2;
    }
    std::map<uint32_t, std::vector<uint8_t>> files;
    if (!TxtBuildFiles(source, files, &error)) {
        std::fwprintf(stderr, L"txt: %ls: %ls\n", sourcePath, Widen(error).c_str());
        return 2;
    }
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        std::fwprintf(stderr, L"txt: '%ls' is not a folder\n", folder);
        return 1;
    }
    std::vector<std::wstring> paths;
    for (const auto& [index, data] : files) {
        std::wstring path = std::wstring(folder) + L"\\" + std::to_wstring(ConstTextFileId(source.language, index));
        if (!force && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            std::fwprintf(stderr, L"txt: '%ls' exists (use -f to overwrite)\n", path.c_str());
            return 1;
        }
        paths.push_back(path);
    }
    size_t k = 0;
    for (const auto& [index, data] : files) {
        if (!WriteWhole(paths[k], data, force)) {
            std::fwprintf(stderr, L"txt: cannot write '%ls': %ls\n", paths[k].c_str(), LastCause().c_str());
            return 1;
        }
        std::wprintf(L"%ls: %u strings of language %u\n", paths[k].c_str(), uint32_t(kConstTextStringsPerFile),
                     source.language);
        ++k;
        (void)index;
    }
    return 0;
}

// Whether a record read without a key gives text a writer stored as it is: packed codes end
// with the terminator and nothing but zero bits after it, plain text has nothing but zero
// units after its end, and neither holds control characters, unpaired surrogates or
// characters past U+FFFF. Enciphered data read without its key almost never passes.
bool ReadsWithoutKey(const uint8_t* record, uint32_t size, const Array<wchar_t>& text) {
    const uint8_t* p = record + kTextFileHeaderSize;
    const uint32_t n = size - kTextFileHeaderSize;
    const uint32_t base = record[2] | record[3] << 8, bits = record[4];
    if (bits == 0) return true;
    if (base == 0 && bits == 16 && n % 2 == 0) {
        bool ended = false;
        for (uint32_t i = 0; i < n / 2; ++i) {
            const bool zero = (p[2 * i] | p[2 * i + 1]) == 0;
            if (ended && !zero) return false;
            ended = ended || zero;
        }
    } else {
        const uint64_t total = uint64_t(n) * 8;
        uint64_t bit = 0;
        bool ended = false;
        while (!ended && bit + bits <= total) {
            uint32_t code = 0;
            for (uint32_t b = 0; b < bits; ++b, ++bit)
                if (p[bit / 8] & (1u << (bit % 8))) code |= 1u << b;
            if (code >= 32 && base + code - 32 > 0xFFFF) return false;
            ended = code == 0;
        }
        if (!ended) return false;
        for (; bit < total; ++bit)
            if (p[bit / 8] & (1u << (bit % 8))) return false;
    }
    for (uint32_t i = 0; i + 1 < text.Count(); ++i) {
        const uint16_t c = uint16_t(text[i]);
        if (c < 32 && c != L'\n') return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 2 >= text.Count() || uint16_t(text[i + 1]) < 0xDC00 || uint16_t(text[i + 1]) > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        } else if (c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
    }
    return true;
}

int Dump(const wchar_t* path, uint32_t firstId) {
    std::string bytes;
    if (!ReadWhole(path, bytes)) {
        std::fwprintf(stderr, L"txt: cannot read '%ls': %ls\n", path, LastCause().c_str());
        return 1;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    uint32_t size = uint32_t(bytes.size());
    uint32_t valid = TextFileCheck(data, size, kConstTextStringsPerFile);
    Array<wchar_t> text;
    Array<uint8_t> work;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < valid; ++i) {
        uint32_t recordSize = data[offset] | data[offset + 1] << 8;
        if (recordSize > kTextFileHeaderSize) {
            if (!TextFileUnpackString(data + offset, recordSize, 0, text, work) ||
                !ReadsWithoutKey(data + offset, recordSize, text)) {
                std::printf("%u (enciphered, unreadable without its key)\n", firstId + i);
            } else if (text.Count() > 1) {
                std::string utf8(text.Count() * 3 + 1, '\0');
                StrUtf8Encode(&utf8[0], text.Data(), uint32_t(utf8.size()));
                std::printf("%u %s\n", firstId + i, utf8.c_str());
            }
        }
        offset += recordSize;
    }
    if (valid != kConstTextStringsPerFile) {
        std::fwprintf(stderr, L"txt: '%ls': bad record at string %u\n", path, firstId + valid);
        return 2;
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> args;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"-h" || a == L"--help") {
            std::wprintf(L"%ls", kUsage);
            return 0;
        }
        if (a == L"--version") {
            std::wprintf(L"txt 1.0\n");
            return 0;
        }
        if (a == L"-f") {
            force = true;
            continue;
        }
        if (a.size() > 1 && a[0] == L'-') {
            std::fwprintf(stderr, L"txt: unknown option '%ls'\n", a.c_str());
            return Usage();
        }
        args.push_back(a);
    }
    if (args.size() == 3 && args[0] == L"build") return Build(force, args[1].c_str(), args[2].c_str());
    if ((args.size() == 2 || args.size() == 3) && args[0] == L"dump") {
        uint32_t first = 0;
        if (args.size() == 3) {
            // Decimal digits only, at most 4294967295 (no sign, no wrap-around).
            uint64_t v = 0;
            for (wchar_t c : args[2]) {
                if (c < L'0' || c > L'9' || (v = v * 10 + uint32_t(c - L'0')) > 0xFFFFFFFFu) {
                    std::fwprintf(stderr, L"txt: '%ls' is not a string id\n", args[2].c_str());
                    return Usage();
                }
            }
            if (args[2].empty()) return Usage();
            first = uint32_t(v);
        }
        return Dump(args[1].c_str(), first);
    }
    return Usage();
}
