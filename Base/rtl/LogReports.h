// Log: control of the de-duplicated reports' memory (see LogReport in Log.h).
#pragma once

// Forgets every remembered report, so the next report of each reaches the sinks again (a test
// case starts so, whatever the cases before it reported).
void LogReportsForget();
