// Diag: the network diagnostic tool (prefix Diag).
//
// A small modal dialog runs six network and system tests one after the other on the thread
// "Diag", shows their progress, writes everything they print to a text log and offers to
// open it when done. System tools run by their full path in the system folder; what a test
// reads (tool output, web answers, report files) is capped.
// DiagRun is called on the UI thread (or before the UI exists); the run's state has its own
// lock.
#pragma once

#include <cstdint>

// Where the tests go. The defaults are the maker's servers; tests point them at loopback.
struct DiagConfig {
    const char* echoHost;     // answers a web request with the caller's address in its body
    uint16_t echoPort;        // 80
    const char* servers[4];   // diagnostic, file and account servers, portal gateway
    uint16_t serverPorts[2];  // 6112, 80
    const char* traceHost;    // answers echo requests
};
// Where the tests go now.
DiagConfig DiagGetConfig();

// Runs the tool with its dialog and writes the log to logPath ("NetworkDiag.log" in the data
// folder); opens the log when the player asks to view the results.
void DiagRun(const wchar_t* logPath);
