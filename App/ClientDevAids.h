// ClientDevAids: developer aids the client reads from its environment (prefix Client).
//
// HV_FILE_SERVERS names the file servers to use instead of the built-in host names: one to
// twelve "host:port" entries separated by ';', ',' or spaces (the local servers of the run
// command). An entry that is not a host name followed by a port of 1 to 65535 is ignored
// with a log line. HV_SCREENSHOTS names a folder for the stage screenshots, HV_RUN_UNTIL the
// stage after which the client asks to quit ("login"). HV_RECORD names the file the run's
// events are recorded to, HV_PLAYBACK a recording to replay instead of a normal start.
// HV_WORKER_DELAY slows the workers on purpose by a number of milliseconds (see
// W9xSetWorkerDelay): a replay must give the same pictures however slow they are.
// Threads: read on the entry thread by ClientMain; the stage state on the main thread.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kClientFileServersMax = 12;

// Splits and checks an HV_FILE_SERVERS value: the accepted entries go to `out` in order (at
// most twelve; more are ignored with a log line). Returns their count.
uint32_t ClientParseFileServers(const wchar_t* text, std::wstring out[kClientFileServersMax]);

// The environment's value of `name` ("" when not set).
std::wstring ClientDevGetEnv(const wchar_t* name);

// True when the text is a numeric address (with an optional ":port") in 127.0.0.0/8. Names
// are not looked up: a name is not a loopback address here.
bool ClientIsLoopbackAddress(const wchar_t* text);

// HV_RECORD and HV_PLAYBACK become the game-record (49) and playback (45) options, which have
// no command-line word. A recording holds its session's server answers and run secret, so it
// is made only against local servers: HV_RECORD is refused (logged; the run goes on
// unrecorded) unless the "authsrv" option names a loopback address. Call after the command
// line was parsed.
void ClientUseRecordingOfEnvironment();

constexpr uint32_t kClientWorkerDelayMost = 1000;
// An HV_WORKER_DELAY value: decimal milliseconds of 1 to kClientWorkerDelayMost; 0 for anything
// else (empty, other characters, out of range).
uint32_t ClientParseWorkerDelay(const wchar_t* text);
// Applies HV_WORKER_DELAY (an unusable value is ignored with a log line).
void ClientUseWorkerDelayOfEnvironment();

struct EvtReplaySummary;
// The replay summary HV_SCREENSHOTS receives as replay.txt at the end of a replay.
std::string ClientReplaySummaryText(const EvtReplaySummary& summary);
// Writes replay.txt into folder; false (logged) when it cannot be written.
bool ClientWriteReplaySummary(const std::wstring& folder, const EvtReplaySummary& summary);
