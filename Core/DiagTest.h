// DiagTest: hooks of the network diagnostic tool that only tests use. The client calls none.
#pragma once

#include "Core/Diag.h"

// Points the tests at other servers (DiagConfig).
void DiagSetConfig(const DiagConfig& config);

// The tests without the dialog: runs them on the "Diag" thread and waits; returns true when
// they all ran (false when cancelled). cancelAfterTest >= 0 cancels the run as that test
// ends (for tests of cancelling).
bool DiagRunUnattended(const wchar_t* logPath, int cancelAfterTest = -1);
