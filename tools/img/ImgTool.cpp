// img: command-line image tool for making and checking test content.
//
//   img probe FILE                       prints the kind, format, size and levels of FILE
//   img convert IN OUT [-t FORMAT] [-m|-1] [-f]  reads IN (texture container, DDS, BMP, DCX,
//                                        PCX, PSD or TGA), converts it to FORMAT (default: its
//                                        own; names as "DXT5", "ARGB8888", "RGB565"; "-f FORMAT"
//                                        is read the same), with -m builds the full mip chain
//                                        (-1: keeps level 0 only), and writes OUT by its
//                                        extension: ttex tttx bmp rle dcx dds jpg pcx psd raw tga
//   img bloat IN OUT [-f]                expands a "TTEX" container to its full mip chain
//   img -h | --help | --version
//
// An existing OUT is replaced only with -f. Exit code 0 on success, 1 on a usage or file
// error (the message names the cause and the path as typed), 2 on an unreadable or
// unwritable image.
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgMip.h"
#include "Engine/Img/ImgTtex.h"
#include "Ed/EdError.h"
#include "tools/ToolFiles.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool g_force = false;

// Below the largest buffer the client heap gives.
bool ReadFile(const char* path, std::vector<uint8_t>* data) { return ToolReadFile("img", path, 0x7FFFFFFEu, data); }

bool WriteFile(const char* path, const uint8_t* data, size_t size) {
    return ToolWriteFile("img", path, data, size, g_force);
}

// Checked before any work: an existing output is replaced only with -f.
bool MayWrite(const char* path) { return ToolMayWrite("img", path, g_force); }

using ProbeFn = bool (*)(const uint8_t*, uint32_t, ImgProbe*);
using DecodeFn = void (*)(const uint8_t*, uint32_t, ImgFormat, ImgSize, uint32_t, uint8_t* const*, uint32_t*);
using SaveFn = uint32_t (*)(const uint8_t* const*, const uint32_t*, ImgFormat, ImgSize, uint32_t, ImgBytes*);

struct Reader {
    const char* kind;
    ProbeFn probe;
    DecodeFn decode;
};

// The order in which file contents are recognised: the container first.
const Reader kReaders[] = {
    {"ttex", ImgTtexProbe, ImgTtexDecode}, {"dds", ImgDdsProbe, ImgDdsDecode}, {"bmp", ImgBmpProbe, ImgBmpDecode},
    {"dcx", ImgDcxProbe, ImgDcxDecode},    {"pcx", ImgPcxProbe, ImgPcxDecode}, {"psd", ImgPsdProbe, ImgPsdDecode},
    {"tga", ImgTgaProbe, ImgTgaDecode},
};

struct Writer {
    const char* extension;
    SaveFn save;
};

const Writer kWriters[] = {
    {"ttex", ImgTtexSave}, {"tttx", ImgTtexSaveTttx}, {"bmp", ImgBmpSave}, {"rle", ImgBmpSaveRle},
    {"dcx", ImgDcxSave},   {"dds", ImgDdsSave},       {"jpg", ImgJpegSave}, {"pcx", ImgPcxSave},
    {"psd", ImgPsdSave},   {"raw", ImgRawSave},       {"tga", ImgTgaSave},
};

std::string Narrow(const wchar_t* w) {
    std::string s;
    for (; *w; ++w) s.push_back(char(*w));
    return s;
}

std::string Squash(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '_') out.push_back(char(std::toupper(uint8_t(c))));
    return out;
}

ImgFormat ParseFormat(const char* name) {
    for (uint32_t i = 0; i < kImgFormatCount; ++i)
        if (Squash(Narrow(ImgFmtGetName(static_cast<ImgFormat>(i)))) == Squash(name)) return static_cast<ImgFormat>(i);
    return ImgFormat::None;
}

struct Image {
    ImgMipChain* chain = nullptr;
    uint32_t* palette = nullptr;
    ImgFormat format = ImgFormat::None;
    ImgSize size{};
    uint32_t levels = 0;
    const char* kind = "";
    ~Image() {
        if (chain) ImgMemFree(chain);
    }
};

enum class Loaded { Ok, Unreadable, TooLarge };

Loaded Load(const std::vector<uint8_t>& data, Image* img) {
    for (const Reader& r : kReaders) {
        ImgProbe p;
        if (!r.probe(data.data(), uint32_t(data.size()), &p)) continue;
        // A small file can claim a large image: the chain it decodes into must be creatable.
        if (!ImgMemFits(p.format, p.size, p.info)) return Loaded::TooLarge;
        img->format = p.format;
        img->size = p.size;
        img->levels = p.info;
        img->kind = r.kind;
        img->chain = ImgMemCreate(p.format, p.size, p.info, &img->palette);
        uint32_t n = ImgMemCountLevels(img->chain);
        for (uint32_t i = 0; i < n; ++i) std::memset(ImgMemLevels(img->chain)[i], 0, ImgCalcLevelBytes(p.format, p.size, i));
        if (img->palette)
            for (uint32_t i = 0; i < 256; ++i) img->palette[i] = 0xFF000000u;
        r.decode(data.data(), uint32_t(data.size()), p.format, p.size, p.info, ImgMemLevels(img->chain), img->palette);
        return Loaded::Ok;
    }
    return Loaded::Unreadable;
}

const char* Extension(const char* path) {
    const char* dot = std::strrchr(path, '.');
    return dot ? dot + 1 : "";
}

SaveFn FindWriter(const char* path) {
    std::string ext = Extension(path);
    for (char& c : ext) c = char(std::tolower(uint8_t(c)));
    for (const Writer& w : kWriters)
        if (ext == w.extension) return w.save;
    return nullptr;
}

bool IsPow2(uint32_t v) { return v && !(v & (v - 1)); }

int Probe(const char* path) {
    std::vector<uint8_t> data;
    if (!ReadFile(path, &data)) return 1;
    for (const Reader& r : kReaders) {
        ImgProbe p;
        if (!r.probe(data.data(), uint32_t(data.size()), &p)) continue;
        std::printf("%s %s %ux%u levels %u\n", r.kind, Narrow(ImgFmtGetName(p.format)).c_str(), p.size.width,
                    p.size.height, p.info);
        return 0;
    }
    std::fprintf(stderr, "img: '%s' is not a readable image\n", path);
    return 2;
}

int Convert(const char* in, const char* out, const char* formatName, bool mips, bool firstOnly) {
    SaveFn save = FindWriter(out);
    if (!save) {
        std::fprintf(stderr, "img: no writer for the extension of '%s'\n", out);
        return 1;
    }
    if (!MayWrite(out)) return 1;
    std::vector<uint8_t> data;
    if (!ReadFile(in, &data)) return 1;
    Image src;
    Loaded loaded = Load(data, &src);
    if (loaded != Loaded::Ok) {
        std::fprintf(stderr, loaded == Loaded::TooLarge ? "img: '%s' is too large to convert\n"
                                                        : "img: '%s' is not a readable image\n",
                     in);
        return 2;
    }
    ImgFormat target = formatName ? ParseFormat(formatName) : src.format;
    if (target == ImgFormat::None) {
        std::fprintf(stderr, "img: unknown format '%s'\n", formatName);
        return 1;
    }
    uint32_t levels = mips ? ImgCalcLevelCount(src.size) : firstOnly ? 1 : src.levels;
    if (mips && !(IsPow2(src.size.width) && IsPow2(src.size.height))) {
        std::fprintf(stderr, "img: mip chains need power-of-two sizes\n");
        return 2;
    }
    if (target == ImgFormat::P8 && src.format != ImgFormat::P8) {
        std::fprintf(stderr, "img: only a palette image can be written as P 8\n");
        return 2;
    }
    if (target == ImgFormat::R32F && src.format != ImgFormat::R32F) {
        std::fprintf(stderr, "img: nothing converts into R 32F\n");
        return 2;
    }
    // The converted chain (and the ARGB 8888 one it is made through) must be creatable: a
    // small file can hold a large texture.
    bool direct = target == src.format && !mips;
    if (!ImgMemFits(target, src.size, levels) || (!direct && !ImgMemFits(ImgFormat::Argb8888, src.size, levels))) {
        std::fprintf(stderr, "img: '%s' is too large to convert\n", in);
        return 2;
    }
    Image dst;
    dst.format = target;
    dst.size = src.size;
    dst.levels = levels;
    dst.chain = ImgMemCreate(target, src.size, levels, &dst.palette);
    if (dst.palette) std::memcpy(dst.palette, src.palette, 1024);
    if (direct) {
        for (uint32_t i = 0; i < levels; ++i)
            std::memcpy(ImgMemLevels(dst.chain)[i], ImgMemLevels(src.chain)[i], ImgCalcLevelBytes(target, src.size, i));
    } else {
        ImgMipChain* argb = ImgMemCreate(ImgFormat::Argb8888, src.size, levels, nullptr);
        uint32_t have = src.levels < levels ? src.levels : levels;
        if (mips) have = 1;
        ImgBltChain(ImgMemLevels(argb), nullptr, ImgFormat::Argb8888, nullptr, ImgMemLevels(src.chain), src.palette,
                    src.format, nullptr, src.size, have, 0, nullptr);
        if (have < levels) ImgMipGenerate(ImgMemLevels(argb), ImgFormat::Argb8888, src.size, nullptr, have, levels);
        ImgBltChain(ImgMemLevels(dst.chain), dst.palette, target, nullptr, ImgMemLevels(argb), nullptr,
                    ImgFormat::Argb8888, nullptr, src.size, levels, 0, nullptr);
        ImgMemFree(argb);
    }
    ImgBytes bytes;
    if (!save(ImgMemLevels(dst.chain), dst.palette, target, dst.size, levels, &bytes)) {
        std::fprintf(stderr, "img: the writer for '%s' does not take %s with %u level(s)\n", Extension(out),
                     Narrow(ImgFmtGetName(target)).c_str(), levels);
        return 2;
    }
    if (!WriteFile(out, bytes.Data(), bytes.Count())) return 1;
    std::printf("%s %s %ux%u levels %u -> %u bytes\n", Extension(out), Narrow(ImgFmtGetName(target)).c_str(),
                dst.size.width, dst.size.height, levels, bytes.Count());
    return 0;
}

int Bloat(const char* in, const char* out) {
    if (!MayWrite(out)) return 1;
    std::vector<uint8_t> data;
    if (!ReadFile(in, &data)) return 1;
    ImgBytes bytes;
    if (!ImgTtexBloat(uint32_t(data.size()), data.data(), &bytes, nullptr)) {
        std::fprintf(stderr, "img: '%s' is not an expandable texture container\n", in);
        return 2;
    }
    if (!WriteFile(out, bytes.Data(), bytes.Count())) return 1;
    std::printf("%u -> %u bytes\n", uint32_t(data.size()), bytes.Count());
    return 0;
}

const char kUsage[] = "usage: img probe FILE\n"
                      "       img convert IN OUT [-t FORMAT] [-m|-1] [-f]\n"
                      "       img bloat IN OUT [-f]\n"
                      "       img -h | --help | --version\n"
                      "-f replaces an existing OUT. Exit code 0 on success, 1 on a usage or file error,\n"
                      "2 on an unreadable or unwritable image.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    EdErrorSetUnattended(true); // a command-line tool: reports go to the log and stderr only
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::puts("img 1.1");
            return 0;
        }
    }
    if (argc < 3) return Usage();
    std::string cmd = argv[1];
    if (cmd == "probe" && argc == 3) return Probe(argv[2]);
    if (cmd == "bloat" && (argc == 4 || (argc == 5 && !std::strcmp(argv[4], "-f")))) {
        g_force = argc == 5;
        return Bloat(argv[2], argv[3]);
    }
    if (cmd == "convert" && argc >= 4) {
        const char* format = nullptr;
        bool mips = false, firstOnly = false;
        for (int i = 4; i < argc; ++i) {
            if (!std::strcmp(argv[i], "-m")) mips = true;
            else if (!std::strcmp(argv[i], "-1")) firstOnly = true;
            else if (!std::strcmp(argv[i], "-t") && i + 1 < argc) format = argv[++i];
            // "-f FORMAT" names the format as "-t" does; "-f" alone replaces OUT.
            else if (!std::strcmp(argv[i], "-f") && i + 1 < argc && ParseFormat(argv[i + 1]) != ImgFormat::None)
                format = argv[++i];
            else if (!std::strcmp(argv[i], "-f")) g_force = true;
            else return Usage();
        }
        if (mips && firstOnly) return Usage();
        return Convert(argv[2], argv[3], format, mips, firstOnly);
    }
    return Usage();
}
