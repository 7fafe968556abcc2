// Ed, for tests only. Nothing in the client refers to these, so the client program does not
// link them.
#include "Ed/EdErrorTesting.h"

#include "Ed/EdLocal.h"
#include "Os/OsWin.h"

#include <cstring>

// The lock is the one that guards the report's test settings. The given text is copied, so the
// caller's buffer may go once this returns.
void EdErrorSetReportPath(const wchar_t* path) {
    std::lock_guard<std::mutex> guard(g_edErrorLock);
    g_edErrorTest.reportPath = (path && *path) ? path : L"";
}

void EdErrorTestAutoSend(const char* notes, bool includeReply) {
    std::lock_guard<std::mutex> guard(g_edErrorLock);
    g_edErrorTest.autoSend = true;
    g_edErrorTest.notes = notes ? notes : "";
    g_edErrorTest.includeReply = includeReply;
}

void EdErrorTestWriteMinidump(bool write) {
    std::lock_guard<std::mutex> guard(g_edErrorLock);
    g_edErrorTest.minidump = write;
}

// Runs the mail without the dialog or a crash, with fixed values for kind, source and line. report
// must not be null, since its length is taken here. Starting can fail with a null mail, which
// counts as failed.
uint32_t EdErrorTestMail(const char* report, const char* notes, bool includeReply, uint32_t timeoutMs) {
    EdMailRequest request{report, strlen(report), "Assertion", "Tests\\Mail", 42, notes, includeReply};
    EdMail* mail = EdMailStart(request);
    if (!mail) return 1;
    uint32_t result = 1;
    // Polls every 10 ms; a timeoutMs of 25 allows three sleeps, at 0, 10 and 20.
    for (uint32_t waited = 0; !EdMailDone(mail, &result) && waited < timeoutMs; waited += 10) Sleep(10);
    EdMailDone(mail, &result);
    EdMailEnd(mail);
    return result;
}
