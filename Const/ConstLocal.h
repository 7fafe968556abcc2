// Const, internal helpers shared by the table families (not for other modules).
#pragma once

#include <cstdint>

// Whether an id that came from outside the program (a server message, a file) lies below
// `count`. An id out of range is reported to the log (once per 10 s for the same source and
// line) and the caller gives its documented neutral answer; it never ends the process.
bool ConstCheckOutsideId(uint32_t id, uint32_t count, const char* source, int line, const char* what);
// Reports a value from outside that the caller cannot use (logged as for an id out of range).
void ConstReportOutside(const char* source, int line, const char* what, uint32_t value);
