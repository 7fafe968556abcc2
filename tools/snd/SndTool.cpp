// snd: sound content files from the command line.
//
//   snd mp3 [-f] DESCRIPTION OUTPUT   writes the layer III stream a text description gives
//   snd amp [-f] LEAD TRAIL IN OUT     puts the 11-byte "AMP" record in front of a stream
//   snd script [-f] SOURCE OUTPUT      assembles a sound script into its chunk file
//   snd dump FILE                      prints a stream as a description, or a sound script as
//                                      its source (either builds the file again)
//   snd categories FILE                lists a sound categories file as the sound layer reads it
//   snd environments FILE              lists an EAX environments file as the sound layer reads it
//   snd play [--device D] FILE [FLAGS] plays one sound on the mute, DirectSound or kit device
//   snd -h | --help | --version
//
// The description and script languages are in tools/snd/SndBuild.h. An existing output is replaced only
// with -f. Exit code 0 on success, 1 on a usage or file error (the message names the cause and
// the path as typed), 2 when the description or the stream is malformed.
#include "Base/rtl/Log.h"
#include "tools/ToolFiles.h"
#include "tools/snd/SndBuild.h"
#include "tools/snd/SndTool.h"
#include "tools/snd/SndToolCategories.h"
#include "tools/snd/SndToolEnvironments.h"
#include "tools/snd/SndToolPlay.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: snd mp3 [-f] DESCRIPTION OUTPUT\n"
    "       snd amp [-f] LEAD TRAIL IN OUT\n"
    "       snd script [-f] SOURCE OUTPUT\n"
    "       snd dump FILE\n"
    "       snd categories FILE\n"
    "       snd environments FILE\n"
    "       snd play [--device mute|dsound|kit] FILE [FLAGS] | snd play [--device D] ARCHIVE ID [FLAGS]\n"
    "       snd -h | --help | --version\n"
    "mp3 writes MPEG audio layer III frames from a text description; amp puts the 11-byte\n"
    "\"AMP\" record (leading and trailing sample counts) in front of a stream; dump prints a\n"
    "stream as a description that builds the same bytes (a sound script as its source); script\n"
    "assembles a sound script (one mnemonic per line, labels, a string table) into a chunk file\n"
    "of type 8; categories lists each category of a\n"
    "sound categories file as the sound layer reads it (name, id, values after the checks, and\n"
    "the loader's messages; exit code 2 when it corrected something); environments prints each\n"
    "record of an EAX environments file as the sound layer reads it; play plays one sound on the\n"
    "mute device, or on DirectSound or the audio kit (HvAudioKit.dll beside snd) with --device\n"
    "(flags default 0x1), prints voices, streams, decodes and cache bytes each second\n"
    "and exits when it has ended (1: not found, 2: damaged data). Description lines ('#' comments):\n"
    "  amp LEAD TRAIL | bytes HEX... | repeat N | truncate N\n"
    "  frame 1|2|2.5|reserved RATE stereo|joint|dual|mono [bitrate= pad= ext= crc=auto|XXXX\n"
    "        begin= scfsi=A,B priv= copyright= original= emphasis= sidepriv=]\n"
    "  granule GR CH [gain= sfc= block= switch= mixed= tables=A,B,C region0= region1=\n"
    "        subgain=A,B,C preflag= sfscale= count1table= bigvalues= part23=]\n"
    "  sf V... | lines START V... | tone LINE VALUE | count1 V... | maindata HEX...\n"
    "-f replaces an existing output. Exit code 0 on success, 1 on a usage or file error,\n"
    "2 on a malformed description or stream.\n";

int Usage() { return SndToolUsage(); }

using Args = SndToolArgs;

int Mp3(const Args& a) {
    if (a.words.size() != 2) return Usage();
    std::vector<uint8_t> text;
    if (!ToolReadFile("snd", a.words[0].c_str(), 1u << 24, &text)) return 1;
    SndMp3Description d;
    std::string error;
    std::vector<uint8_t> out;
    if (!SndMp3Parse(std::string(text.begin(), text.end()), &d, &error) || !SndMp3Build(d, &out, &error)) {
        std::fprintf(stderr, "snd: '%s' %s\n", a.words[0].c_str(), error.c_str());
        return 2;
    }
    return ToolWriteFile("snd", a.words[1].c_str(), out.data(), out.size(), a.force) ? 0 : 1;
}

bool Count(const std::string& s, uint32_t* out) {
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (*end || errno || v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

int Amp(const Args& a) {
    if (a.words.size() != 4) return Usage();
    uint32_t lead, trail;
    if (!Count(a.words[0], &lead) || !Count(a.words[1], &trail)) {
        std::fputs("snd: LEAD and TRAIL are sample counts from 0 to 4294967295\n", stderr);
        return Usage();
    }
    std::vector<uint8_t> in;
    if (!ToolReadFile("snd", a.words[2].c_str(), 0x7FFFFFF0ull, &in)) return 1;
    std::vector<uint8_t> out = SndAmpRecord(lead, trail);
    out.insert(out.end(), in.begin(), in.end());
    return ToolWriteFile("snd", a.words[3].c_str(), out.data(), out.size(), a.force) ? 0 : 1;
}

int Script(const Args& a) {
    if (a.words.size() != 2) return Usage();
    std::vector<uint8_t> text;
    if (!ToolReadFile("snd", a.words[0].c_str(), 1u << 24, &text)) return 1;
    std::string error;
    std::vector<uint8_t> out;
    if (!SndScriptAssemble(std::string(text.begin(), text.end()), &out, &error)) {
        std::fprintf(stderr, "snd: '%s' %s\n", a.words[0].c_str(), error.c_str());
        return 2;
    }
    return ToolWriteFile("snd", a.words[1].c_str(), out.data(), out.size(), a.force) ? 0 : 1;
}

int Dump(const Args& a) {
    if (a.words.size() != 1 || a.force) return Usage();
    std::vector<uint8_t> data;
    if (!ToolReadFile("snd", a.words[0].c_str(), 0x7FFFFFF0ull, &data)) return 1;
    std::string text, error;
    if (data.size() >= 4 && !std::memcmp(data.data(), "ffqt", 4)) {
        if (!SndScriptDump(data.data(), data.size(), &text, &error)) {
            std::fprintf(stderr, "snd: '%s' is not a usable sound script: %s\n", a.words[0].c_str(), error.c_str());
            return 2;
        }
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    if (!SndMp3Dump(data.data(), data.size(), &text, &error)) {
        std::fprintf(stderr, "snd: '%s' is not a usable MP3 stream: %s\n", a.words[0].c_str(), error.c_str());
        return 2;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}

// The subcommands: one line each.
struct Command {
    const char* name;
    SndToolCommand run;
};
const Command kCommands[] = {
    {"mp3", Mp3},
    {"amp", Amp},
    {"script", Script},
    {"dump", Dump},
    {"categories", SndToolCategories},
    {"environments", SndToolEnvironments},
    {"play", SndToolPlay},
};

} // namespace

int SndToolUsage() {
    std::fputs(kUsage, stderr);
    return 1;
}

namespace {

std::vector<std::wstring>& LogLines() {
    static std::vector<std::wstring> lines;
    return lines;
}

void CollectLine(int, const wchar_t* text) {
    LogLines().push_back(text);
}

} // namespace

void SndToolCollectLog(bool on) {
    if (on) {
        LogLines().clear();
        LogAddSink(CollectLine);
    } else {
        LogRemoveSink(CollectLine);
    }
}

const std::vector<std::wstring>& SndToolLog() {
    return LogLines();
}

std::string SndToolLogCause() {
    if (LogLines().empty()) return "the sound layer refused it";
    // "Sound: ... is not a categories file: CAUSE" gives CAUSE; another line is given whole.
    const std::wstring& line = LogLines().back();
    const size_t at = line.rfind(L" file: ");
    return SndToolPrintableWide(at == std::wstring::npos ? line : line.substr(at + 7));
}

std::string SndToolPrintableWide(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != L'\\') {
            out += char(c);
        } else {
            char esc[12];
            std::snprintf(esc, sizeof esc, c < 0x100 ? "\\x%02X" : "\\u%04X", unsigned(c));
            out += esc;
        }
    }
    return out;
}

std::string SndToolPrintable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    return out;
}

int main(int argc, char** argv) {
    Args a;
    std::string command;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::puts("snd 1.0");
            return 0;
        }
        if (!std::strcmp(argv[i], "-f"))
            a.force = true;
        else if (command.empty())
            command = argv[i];
        else
            a.words.push_back(argv[i]);
    }
    for (const Command& c : kCommands)
        if (command == c.name) return c.run(a);
    if (!command.empty()) std::fprintf(stderr, "snd: unknown command '%s'\n", SndToolPrintable(command).c_str());
    return Usage();
}
