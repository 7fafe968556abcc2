// map: map files from a text description, their description, and their expansion.
//
//   map build [-f] DESCRIPTION OUTPUT   writes the map file the description gives
//   map dump FILE                       prints the file as a description (builds it again)
//   map bloat [-f] INPUT OUTPUT [ID]    expands a downloaded (Stripped) map file the way the
//                                       client does; ID is the map's file id (its name in
//                                       messages)
//   map view [-f] ARCHIVE ID [--frames N] [--shot FILE]
//                                       draws map ID of the archive in a window along a camera
//                                       path the way the game drives it each frame (update,
//                                       reflection pass, render); --shot saves the last frame
//   map -h | --help | --version
//
// The description language is in tools/map/MapDesc.h. Files named in a description are read
// relative to the description's folder. An existing output is replaced only with -f. Exit code
// 0 on success, 1 on a usage or file error (the message names the cause and the path as
// typed), 2 when the description or the map file is malformed or unusable.
#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapFile.h"
#include "tools/ToolFiles.h"
#include "tools/map/MapDesc.h"
#include "tools/map/MapView.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: map build [-f] DESCRIPTION OUTPUT\n"
    "       map dump FILE\n"
    "       map bloat [-f] INPUT OUTPUT [ID]\n"
    "       map view [-f] ARCHIVE ID [--frames N] [--shot FILE]\n"
    "       map -h | --help | --version\n"
    "build writes the map file a text description gives; dump prints a map file as such a\n"
    "description; bloat expands a downloaded map file (Stripped chunks) into the form the\n"
    "client loads (Bloated chunks), ID being the map's file id; view draws map ID of a content\n"
    "archive in a window along a camera path (N frames, 60 by default; expanded copies of the\n"
    "map and its models are stored in the archive as the game does) and saves the last frame\n"
    "as a BMP with --shot. Description blocks (lines\n"
    "starting with '#' are comments; ENC is raw, stripped, bloated or 0 to 15):\n"
    "  file ID | riff N | trailing HEX\n"
    "  header ENC        magic X | version N\n"
    "  params ENC        rect MINX MINY MAXX MAXY | flags X | identity A B C D | stored A B C D\n"
    "  mission ENC       eye X Y Z | target X Y Z | point 0|1 X Y HEADING VALUE | point 2 X Y\n"
    "  light ENC         lamp X Y Z RANGEA RANGEB 0xRRGGBB CODE\n"
    "  locations ENC     section 0|1 | loc X Y SIZE ANGLE\n"
    "  path ENC          stamp N | seed X Y | checksum X [B] | checksum built (stripped: the whole\n"
    "                    map is expanded once to learn it) (bloated:) rect MINX MINY\n"
    "                    MAXX MAXY | plane PROP | wall X Y X Y X Y ... | line X Y X Y ...\n"
    "                    | portal X1 Y1 X2 Y2 OTHER PAIR SIDES | props N ... | obstacle X Y R\n"
    "  zones ENC         rect MINX MINY MAXX MAXY | def ID [NAME] |\n"
    "                    layer FADE PLACEMENT CLEARANCE DENSITY VARIANCE NOISE |\n"
    "                    model NAME|- CHOICE FLAGS | texture INDEX CODE |\n"
    "                    zone DEF SEED ALTCODE X Y X Y ... (stripped or bloated)\n"
    "  environment ENC   cloud D B ALT SCALE SPEED NAME | post A B C COLOUR | haze COLOUR START END\n"
    "                    FIRST SECOND | lighting AMBIENT AI COLOUR I | extra NAME | sky DOME S1 S2 S3\n"
    "                    SUN HH R1 R2 SIZE [OFFSET] | waterlook KIND FLAGS LEVEL V1..V9 C1 C2 T1 T2 |\n"
    "                    wind DIR PITCH GUST SPEED | base 8xINDEX ANGLE | region 8xINDEX X Y IN OUT |\n"
    "                    tag ID REGION|base FLAGS | polygon REGION X Y ... | polygons | extended |\n"
    "                    magic X | version N | noend | truncate N\n"
    "  pathengine ENC    rect X0 Y0 X1 Y1 HEIGHT (integers, then a number)\n"
    "  props ENC         prop MODEL X Y Z A B C SCALE FLAGS | blocker DX DY | key KEY PROP |\n"
    "                    texture PROP NAME | textures | version N (bloated: no props)\n"
    "  sound ENC         base AMBIENT ZONE | region AMBIENT ZONE X Y INNER OUTER MIDDLE (names:\n"
    "                    indices into the dependency names, or none)\n"
    "  occluders ENC     occluder VALUE X Y Z X Y Z ... (0 to 255 vertices)\n"
    "  collision ENC     polygon X Y FLAGS X Y FLAGS ... (integers; flags 1 and 2: a portal edge)\n"
    "  sight stripped    (no lines: the occluders come from the expansion)\n"
    "  deps TYPE ENC     dep ID | dep-text TEXT\n"
    "  raw TYPE ENC [deps] | chunk ID     hex BYTES | from PATH\n"
    "-f replaces an existing output. Exit code 0 on success, 1 on a usage or file error,\n"
    "2 on a malformed description or an unusable map file.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 1;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The engine's log lines of a bloat, kept for the failure message.
std::string s_log;
void Sink(int level, const wchar_t* text) {
    if (level < LogProblem) return;
    if (!s_log.empty()) s_log += "; ";
    for (const wchar_t* p = text; *p; ++p) s_log += (*p >= 0x20 && *p < 0x7F) ? char(*p) : '?';
}

int Bloat(const std::vector<std::string>& args, bool force) {
    uint32_t id = 0;
    if (args.size() == 4) {
        char* end = nullptr;
        unsigned long long v = std::strtoull(args[3].c_str(), &end, 0);
        if (args[3].empty() || *end || args[3][0] == '-' || v == 0 || v > kFileIdLargest) {
            std::fprintf(stderr, "map: '%s' is not a file id 1 to %u\n", args[3].c_str(), unsigned(kFileIdLargest));
            return 1;
        }
        id = uint32_t(v);
    }
    std::vector<uint8_t> data;
    if (!ToolReadFile("map", args[1].c_str(), 0xFFFFFFFFull, &data)) return 1;
    if (!ToolMayWrite("map", args[2].c_str(), force)) return 1;
    wchar_t name[kFilePackedNameSize] = {};
    std::wstring typed(args[1].begin(), args[1].end());
    if (id) FileIdToName(id, name);
    const wchar_t* shown = id ? name : typed.c_str();
    if (data.empty() || !MapCheckRiffType(shown, uint32_t(data.size()), data.data())) {
        std::fprintf(stderr, "map: '%s' is not a map file\n", args[1].c_str());
        return 2;
    }
    LogAddSink(&Sink);
    Array<uint8_t> out;
    MsProgress progress(nullptr, nullptr);
    const uint32_t ok = MapBloat(shown, uint32_t(data.size()), data.data(), MapFormClient, MapEncodingBloated, &progress,
                                 &out);
    LogRemoveSink(&Sink);
    if (!ok) {
        std::fprintf(stderr, "map: '%s' does not expand: %s\n", args[1].c_str(), s_log.c_str());
        return 2;
    }
    return ToolWriteFile("map", args[2].c_str(), out.Data(), out.Count(), force) ? 0 : 1;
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
            std::puts("map 1.0");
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
        if (!ToolReadFile("map", args[1].c_str(), 1u << 24, &text)) return 1;
        std::vector<uint8_t> out;
        std::string error;
        bool fileError = false;
        if (!MapDescBuild(std::string(text.begin(), text.end()), FolderOf(args[1]), &out, &error, &fileError)) {
            std::fprintf(stderr, "map: '%s' %s\n", args[1].c_str(), error.c_str());
            return fileError ? 1 : 2;
        }
        return ToolWriteFile("map", args[2].c_str(), out.data(), out.size(), force) ? 0 : 1;
    }
    if (args[0] == "dump" && args.size() == 2 && !force) {
        std::vector<uint8_t> data;
        if (!ToolReadFile("map", args[1].c_str(), 0xFFFFFFFFull, &data)) return 1;
        std::string text, error;
        if (!MapDescDump(data.data(), data.size(), &text, &error)) {
            std::fprintf(stderr, "map: '%s' is not a usable map file: %s\n", args[1].c_str(), error.c_str());
            return 2;
        }
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    if (args[0] == "bloat" && (args.size() == 3 || args.size() == 4)) return Bloat(args, force);
    if (args[0] == "view") {
        const int result = MapViewRun(args, force);
        return result < 0 ? Usage() : result;
    }
    return Usage();
}
