// Ed, for tests only.
#pragma once

#include <cstdint>

// Where the report text goes (default: "Torvelin.log" in the data folder); "Crash.dmp" is
// written beside it. A null or empty path restores the default.
void EdErrorSetReportPath(const wchar_t* path);
// In unattended mode: behave as if the player pressed send with these notes (and the
// reply-address box as given), wait for the mail like the dialog does and write the outcome
// ("Mail: sent" or "Mail: failed") to the standard error stream.
void EdErrorTestAutoSend(const char* notes, bool includeReply);
// In unattended mode no minidump is written unless this asks for one.
void EdErrorTestWriteMinidump(bool write);
// The mail step alone: sends report as the crash mail with the given notes and returns the
// mail thread's result (0 sent, 1 failed). The wait is bounded by timeoutMs, after which the
// thread is asked to stop and joined.
uint32_t EdErrorTestMail(const char* report, const char* notes, bool includeReply, uint32_t timeoutMs);

// Where mailed reports go: the gateway ("host:port", port 25 when none; any other port is
// sent the byte 0x08 first), the mail domain after "helo", the sender address and the
// ';'-separated recipients. Null keeps a value.
void EdErrorSetMailConfig(const char* server, const char* domain, const char* sender,
                          const char* recipients);
