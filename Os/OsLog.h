// OsLog (prefix OsLog): the one door through which the path, file, profile and parser
// modules report problems (level 2) and notes (levels 0, 1). Messages are formatted into
// 1,024 characters (longer ones are cut) and handed, with their level, to the program's
// log. Any thread may call; no lock of its own.
#pragma once

#include <cstdint>

// Formats and logs one message. Use %ls for wide strings and %hs for narrow ones.
void OsLogW(int level, const wchar_t* format, ...);

// A problem report: level 2.
#define OsLogProblem(...) OsLogW(2, __VA_ARGS__)
