// Ed's own parts shared by the report, the mail and the dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// The crash texts (dialog and mail outcome).
const char* EdText(uint32_t index);

// One crash mail on its own thread.
struct EdMail;
struct EdMailRequest {
    const char* report;   // the report text
    size_t reportLength;
    const char* kind;     // "Assertion" or "Exception"
    const char* source;   // source file name (folders are dropped), may be empty
    int line;
    const char* notes;    // UTF-8, may be empty
    bool includeReply;    // the player's reply address instead of the sender's
};
EdMail* EdMailStart(const EdMailRequest& request);
// True once the thread has ended; *result is 0 for a sent mail, 1 otherwise.
bool EdMailDone(EdMail* mail, uint32_t* result);
// Asks the thread to stop, joins it and frees the mail.
void EdMailEnd(EdMail* mail);

// The mail's configuration: reply address (player's) and the gateway settings.
struct EdMailConfig {
    char server[128];
    char domain[64];
    char sender[128];
    char recipients[256];
    char reply[128];
};
void EdMailGetConfig(EdMailConfig* out);

// The crash dialog: shows the report, mails it when the player asks; returns when closed.
void EdDialogRun(const char* report, size_t length, const EdMailRequest& mail);

// The report's lock, and the settings that only tests change (Ed/EdErrorTesting.cpp), which
// it guards.
struct EdErrorTestSettings {
    std::wstring reportPath; // the log file instead of the default; empty for the default
    bool minidump = false;   // write a minidump in unattended mode
    bool autoSend = false;   // in unattended mode, send as if the player pressed send
    bool includeReply = false;
    std::string notes;
};
extern std::mutex g_edErrorLock;
extern EdErrorTestSettings g_edErrorTest;
