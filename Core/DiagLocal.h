// Diag's own parts: one run's shared state, the test thread and the command runner.
#pragma once

#include "Os/OsLock.h"

#include <cstdint>
#include <string>

// One run of the tests.
struct DiagRunState {
    void* cancelEvent = nullptr; // manual reset
    void* doneEvent = nullptr;   // auto reset
    volatile long cancel = 0;
    void* dialog = nullptr;      // the dialog window, or null when unattended
    std::wstring logPath;
    std::string log;             // the log text, line feeds only
    OsLock lock;                 // guards log
    int cancelAfterTest = -1;
    bool completed = false;
};

// Private messages to the dialog.
constexpr uint32_t kDiagMsgTestState = 0x8001; // (test id, done flag)
constexpr uint32_t kDiagMsgState = 0x8002;     // (new state)

void DiagLogAppend(DiagRunState* run, const std::string& text);
void DiagLogPrintf(DiagRunState* run, const char* format, ...) __attribute__((format(ms_printf, 2, 3)));

// The test thread's body: every test, the result line, the log file.
void DiagTestsRun(DiagRunState* run);

// Runs a command line (its program given by full path) hidden, collecting its output and
// error lines into out under lock; waits for it or for cancel (may be null). At most
// kDiagOutputCap bytes of output are kept.
constexpr size_t kDiagOutputCap = 1u << 20;
void DiagExecRun(const std::string& commandLine, void* cancel, std::string& out, OsLock& lock);
// The full path of a program in the system folder ("ipconfig.exe" and the like).
std::string DiagSystemTool(const char* program);
