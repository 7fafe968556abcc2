// ClientDevAids: see ClientDevAids.h.
#include "App/ClientDevAids.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Core/Param.h"
#include "Exe/ExeAddr.h"
#include "Evt/EvtApi.h"
#include "W9x/W9x.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns developer variables from the environment into option values, a file server list, a worker
// delay and, after a replay, a short summary on disk. The parsers work on text passed in and set
// no options. The functions ending in OfEnvironment fetch a variable, have it checked and only
// then store an option or set the delay. Unusable input is logged and dropped, and the run goes on
// as if it had not been given.
bool IsSeparator(wchar_t c) { return c == L';' || c == L',' || c == L' ' || c == L'\t'; }

bool IsHostChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' ||
           c == L'-' || c == L'_';
}

// "host:port" with a host of name characters (1 to 100 of them) and a port of 1 to 65535.
bool IsHostPort(const std::wstring& entry) {
    // The first colon splits the entry. In "a:1:80" the port part is "1:80", which the digit test
    // below rejects at its colon.
    const size_t colon = entry.find(L':');
    if (colon == std::wstring::npos || colon == 0 || colon > 100) return false;
    for (size_t k = 0; k < colon; ++k)
        if (!IsHostChar(entry[k])) return false;
    // Five digits at most keep the sum at or below 99999, so it can't overflow before the range
    // test. "host:" has none and fails; "host:00080" passes as port 80.
    const size_t digits = entry.size() - colon - 1;
    if (digits < 1 || digits > 5) return false;
    uint32_t port = 0;
    for (size_t k = colon + 1; k < entry.size(); ++k) {
        if (entry[k] < L'0' || entry[k] > L'9') return false;
        port = port * 10 + uint32_t(entry[k] - L'0');
    }
    return port >= 1 && port <= 65535;
}

} // namespace

uint32_t ClientParseFileServers(const wchar_t* text, std::wstring out[kClientFileServersMax]) {
    uint32_t count = 0;
    if (!text) return 0;
    const wchar_t* p = text;
    while (*p) {
        while (*p && IsSeparator(*p)) ++p;
        const wchar_t* start = p;
        while (*p && !IsSeparator(*p)) ++p;
        // Trailing separators end here: in "a:1; " the second round skips to the terminator and
        // finds no entry.
        if (p == start) break;
        const std::wstring entry(start, size_t(p - start));
        if (!IsHostPort(entry)) {
            LogPrintfW(LogProblem, L"HV_FILE_SERVERS: ignored \"%.64ls\" (not host:port with a port of 1-65535)\n",
                       entry.c_str());
            continue;
        }
        // Tested after the format, so a malformed entry never uses up a slot. The loop goes on
        // when the list is full, so each further entry gets its own log line.
        if (count == kClientFileServersMax) {
            LogPrintfW(LogProblem, L"HV_FILE_SERVERS: ignored \"%.64ls\" (at most %u servers)\n", entry.c_str(),
                       unsigned(kClientFileServersMax));
            continue;
        }
        out[count++] = entry;
    }
    return count;
}

std::wstring ClientDevGetEnv(const wchar_t* name) {
    // The returned pointer belongs to the C runtime's environment, so the text is copied out
    // before a later change can invalidate it.
    const wchar_t* value = _wgetenv(name);
    return value ? std::wstring(value) : std::wstring();
}

bool ClientIsLoopbackAddress(const wchar_t* text) {
    if (!text || !text[0]) return false;
    ExeSockAddr a{};
    // Any default port: only the address is asked about.
    if (!ExeAddrParse(&a, text, 1)) return false;
    const uint32_t ip = ExeAddrGetIp(&a);
    uint8_t bytes[4];
    std::memcpy(bytes, &ip, sizeof bytes); // network order: the first byte is the first octet
    return bytes[0] == 127;
}

void ClientUseRecordingOfEnvironment() {
    const std::wstring playback = ClientDevGetEnv(L"HV_PLAYBACK");
    const std::wstring record = ClientDevGetEnv(L"HV_RECORD");
    // A replay wins over a recording and returns before the loopback test, because nothing will be
    // recorded.
    if (!playback.empty()) {
        ParamSetString(kParamPlayback, playback.c_str());
        LogPrintfW(LogInfo, L"HV_PLAYBACK: replaying \"%ls\"\n", playback.c_str());
        if (!record.empty()) LogPrintfA(LogProblem, "HV_RECORD: ignored; a replay is not recorded again\n");
        return;
    }
    if (record.empty()) return;
    const wchar_t* authsrv = ParamGetString(kParamAuthSrv);
    // A missing "authsrv" is refused too, as empty text does not count as loopback. The option is
    // set only after this test, so a refusal leaves it untouched.
    if (!ClientIsLoopbackAddress(authsrv)) {
        LogPrintfW(LogProblem,
                   L"HV_RECORD: refused; \"authsrv\" (%.64ls) is not a loopback address, and a recording "
                   L"keeps its session's answers (the run goes on unrecorded)\n",
                   authsrv[0] ? authsrv : L"not given");
        return;
    }
    ParamSetString(kParamGameRecord, record.c_str());
    LogPrintfW(LogInfo, L"HV_RECORD: recording to \"%ls\"\n", record.c_str());
}

uint32_t ClientParseWorkerDelay(const wchar_t* text) {
    if (!text || !text[0]) return 0;
    uint32_t ms = 0;
    for (const wchar_t* c = text; *c; ++c) {
        // The limit is tested before the next digit is added, so ms stays at or below 10009 and
        // can't wrap. "10010" fails here at its fifth digit, while "1001" leaves the loop and
        // fails in the final test.
        if (*c < L'0' || *c > L'9' || ms > kClientWorkerDelayMost) return 0;
        ms = ms * 10 + uint32_t(*c - L'0');
    }
    return ms <= kClientWorkerDelayMost ? ms : 0;
}

void ClientUseWorkerDelayOfEnvironment() {
    const std::wstring text = ClientDevGetEnv(L"HV_WORKER_DELAY");
    if (text.empty()) return;
    const uint32_t ms = ClientParseWorkerDelay(text.c_str());
    // A typed "0" also lands here, since the parser returns 0 both for it and for bad text.
    if (ms == 0) {
        LogPrintfW(LogProblem, L"HV_WORKER_DELAY: ignored \"%.32ls\" (not a number of 1 to %u ms)\n", text.c_str(),
                   unsigned(kClientWorkerDelayMost));
        return;
    }
    W9xSetWorkerDelay(ms);
    LogPrintfA(LogInfo, "HV_WORKER_DELAY: the workers wait %u ms before each task and each poll\n", unsigned(ms));
}

std::string ClientReplaySummaryText(const EvtReplaySummary& summary) {
    // Three ten-digit numbers and their labels take 93 characters, well within the buffer. Longer
    // labels must still fit, or snprintf cuts the text.
    char text[160];
    std::snprintf(text, sizeof text, "frames replayed: %u\nframes that differ: %u\nfirst differing frame: %u\n",
                  unsigned(summary.frames), unsigned(summary.differing), unsigned(summary.firstDiffering));
    return text;
}

bool ClientWriteReplaySummary(const std::wstring& folder, const EvtReplaySummary& summary) {
    std::wstring path = folder;
    // An empty folder gets no separator, so the file goes to the current directory and not to the
    // root of the drive.
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    path += L"replay.txt";
    const std::string text = ClientReplaySummaryText(summary);
    int error = 0;
    HFile f = FileOpen(path.c_str(), kFileAccessWrite, &error);
    // Success needs all three steps, in this order; the handle is closed below even when a write
    // fails.
    const bool ok = f != HFile::None && FileWriteAll(f, text.data(), uint32_t(text.size())) && FileFinishWrites(f);
    if (f != HFile::None) HandleClose(f);
    if (!ok) LogPrintfW(LogProblem, L"Replay: the summary \"%ls\" could not be written (error %d)\n", path.c_str(), error);
    return ok;
}
