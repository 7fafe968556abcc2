// snd play: starts the sound layer on the mute device (or DirectSound, or the audio kit beside the
// tool, with --device), plays one sound (a file on disk, or a file
// of an archive by id), prints the layer's counts each second and exits when the sound has ended.
#include "tools/snd/SndToolPlay.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndSound.h"
#include "Engine/Snd/SndSoundLocal.h"
#include "Exe/ExeApi.h"
#include "Exe/ExeLocal.h"
#include "Exe/ExeTime.h"
#include "FileSys/ExeFile.h"
#include "Os/OsStr.h"
#include "Os/OsWin.h"
#include "W9x/W9x.h"
#include "tools/ToolFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Runs one play from command line to exit code, using these two counters as the link between the
// log and the result. Arguments are reduced to a sound name and flags first, so a usage error
// returns before the sound layer is started. A log sink is then installed, the layer is started
// and a polling loop drives it until the sound ends, a counted message arrives or a start timeout
// passes. Teardown runs before the counters are turned into the exit code.
uint32_t g_problems = 0, g_missing = 0;

// Log sink that sorts messages by their text: one containing "not found" counts as missing, which
// ends in exit code 1, and any other at LogProblem or above as a problem, which ends in 2.
void Count(int level, const wchar_t* text) {
    if (level < LogProblem) return;
    if (std::wcsstr(text, L"not found"))
        ++g_missing;
    else
        ++g_problems;
}

std::wstring Wide(const char* text) {
    std::wstring wide(std::strlen(text) + 1, L'\0');
    OsStrFromAnsi(&wide[0], text, uint32_t(wide.size()));
    // The buffer was sized by bytes plus a terminator; this cuts it to the characters really
    // converted.
    wide.resize(std::wcslen(wide.c_str()));
    return wide;
}

bool Number(const std::string& text, uint32_t* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hex and leading-zero octal, so "010" gives 8; any trailing
    // character makes *end nonzero and is refused.
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end || v > 0xFFFFFFFFul) return false;
    *out = uint32_t(v);
    return true;
}

} // namespace

int SndToolPlay(const SndToolArgs& given) {
    // --device mute|dsound|kit, anywhere among the words.
    SndToolArgs args = given;
    uint32_t type = kSndDeviceMute;
    for (size_t i = 0; i < args.words.size(); ++i) {
        if (args.words[i] != "--device") continue;
        if (i + 1 >= args.words.size()) return SndToolUsage();
        const std::string& d = args.words[i + 1];
        if (d == "mute")
            type = kSndDeviceMute;
        else if (d == "dsound")
            type = kSndDeviceDsound;
        else if (d == "kit")
            type = kSndDeviceFmod;
        else
            return SndToolUsage();
        // Both words go, so the rest can be read by position: "a.dat --device kit 5" becomes
        // "a.dat 5". Only the first --device is taken out.
        args.words.erase(args.words.begin() + long(i), args.words.begin() + long(i) + 2);
        break;
    }
    if (args.words.empty() || args.words.size() > 3 || args.force) return SndToolUsage();
    EdErrorSetUnattended(true);
    if (!ExeIoBackEndInstalled()) W9xInstall();
    ExeFileInstallLayer();

    const char* first = args.words[0].c_str();
    // Checked first, so that a failed archive open below can be taken to mean a plain sound file.
    if (!ToolFileExists(first)) {
        std::fprintf(stderr, "snd: cannot open '%s': no such file\n", first);
        return 1;
    }
    // An archive takes the id of one of its files; any other file is the sound itself.
    std::wstring name = Wide(first);
    // Index of the optional FLAGS word: 1 after a plain file, 2 after an archive and its id.
    size_t flagsAt = 1;
    int error = 0;
    HArchive archive = FileOpenArchive(name.c_str(), kFileAccessRead, &error, nullptr);
    if (archive != HArchive::None) {
        uint32_t id = 0;
        if (args.words.size() < 2 || !Number(args.words[1], &id) || id == 0) {
            HandleClose(archive);
            return SndToolUsage();
        }
        // SndPlay gets only a name, so the archive behind the packed name has to be the default
        // one.
        FileSetDefaultArchive(archive);
        wchar_t packed[kFilePackedNameSize];
        FileIdToName(id, packed);
        name = packed;
        flagsAt = 2;
    }
    uint32_t flags = 0x1;
    if (args.words.size() > flagsAt + 1 || (args.words.size() == flagsAt + 1 && !Number(args.words[flagsAt], &flags)))
        return SndToolUsage();
    // The layer asserts these: refuse them as a usage error.
    if ((flags & 0xF0001F80u) || ((flags & 0x40) && (flags & 0x10)) || (flags & 0xF) > 4) {
        std::fprintf(stderr, "snd: flags 0x%x: not allowed for a play (see the sound flags)\n", flags);
        return 1;
    }

    // Messages logged before this point do not count, and each return from here on removes the
    // sink first.
    LogAddSink(Count);
    // The layer's start seeds the scripts from the thread's random generator.
    if (!PropGetCurrent()) PropSetCurrent(PropGetDefault());
    // DirectSound and the kit need a window to exist; a hidden one serves.
    HWND window = nullptr;
    const char* device = type == kSndDeviceDsound ? "dsound" : "kit";
    if (type != kSndDeviceMute) {
        window = CreateWindowExW(0, L"STATIC", L"snd", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        if (!window) {
            // Without a display no window can be made (under Wine: no X display).
            LogRemoveSink(Count);
            const char* display = std::getenv("DISPLAY");
            if (display && *display)
                std::fprintf(stderr, "snd: --device %s needs a window, and none could be made on the display '%s'\n",
                             device, SndToolPrintable(display).c_str());
            else
                std::fprintf(stderr, "snd: --device %s needs a window, and there is no display (DISPLAY is not set)\n",
                             device);
            if (archive != HArchive::None) HandleClose(archive);
            return 1;
        }
        SndSetWindow(reinterpret_cast<HWND__*>(window));
    }
    SndSetDeviceType(type);
    SndInit(0);
    // SndInit's outcome is read from this state.
    if (SndIsSoundOff()) {
        LogRemoveSink(Count);
        if (window) DestroyWindow(window);
        if (type == kSndDeviceMute)
            std::fprintf(stderr, "snd: the sound layer did not start\n");
        else
            std::fprintf(stderr, "snd: the sound layer did not start: --device %s found no sound device to open\n",
                         device);
        if (archive != HArchive::None) HandleClose(archive);
        return 1;
    }
    HSound sound = SndPlay(name.c_str(), flags);
    uint32_t start = ExeTimeGetMs(), lastPrint = start;
    bool started = false;
    for (;;) {
        SndUpdate();
        uint32_t now = ExeTimeGetMs();
        uint32_t voices = SndCountVoices(), streams = SndCountStreams(), decodes = SndCountDecodes();
        // Latches, so silence before the first voice or stream can be told from silence after the
        // last.
        if (voices || streams) started = true;
        // Unsigned subtraction keeps the interval right when the millisecond counter wraps.
        if (now - lastPrint >= 1000) {
            lastPrint = now;
            std::printf("%5.1f s: voices %u, streams %u, decodes %u, cache %u bytes\n", (now - start) / 1000.0,
                        voices, streams, decodes, SndCacheUsedBytes());
            std::fflush(stdout);
        }
        // Without a handle the end is inferred from the counts, and only once something has
        // started; otherwise the first pass could end the loop.
        bool ended = sound != HSound::None ? !SndIsPlaying(sound) : (started && !voices && !streams);
        if (ended || g_missing || g_problems) break;
        if (sound == HSound::None && !started && now - start > 10000) break; // never started
        ExeSleep(10);
    }
    if (sound != HSound::None) HandleClose(sound);
    // The layer stops while the sink, window and archive still exist, so problems logged during
    // shutdown also affect the exit code.
    SndShutdown();
    LogRemoveSink(Count);
    if (window) DestroyWindow(window);
    if (archive != HArchive::None) HandleClose(archive);
    if (g_missing) {
        std::fprintf(stderr, "snd: '%s': the sound was not found\n", first);
        return 1;
    }
    // A run in which no pass saw a voice or stream fails too, even with nothing logged.
    if (g_problems || !started) {
        std::fprintf(stderr, "snd: '%s': the sound could not be played (damaged data)\n", first);
        return 2;
    }
    std::printf("ended after %.1f s\n", (ExeTimeGetMs() - start) / 1000.0);
    return 0;
}
