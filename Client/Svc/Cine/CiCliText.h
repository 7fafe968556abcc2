// CiCliText: the text form of a cinematic script, for the services tool and the tests.
//
//   format 1                                   the format flag (0: events carry no group)
//   23 group=0 segment=1 time=0 A=500 B=170 C=-20 D=0
//   34 group=0 segment=1 time=100 A="\u0101hello" B=5
//   8 A=3 B=100 C=200 D=-5                     (position tokens carry no prefix)
//
// One event per line: the opcode, then every field of its description by name (group, segment,
// time, A to D) with the value as it stands in the stream: numbers (negative ones for the
// signed fields), strings in double quotes with \" \\ and \uXXXX escapes. '#' starts a comment.
// Threads: any; no state.
#pragma once

#include "Client/Svc/Cine/CiCliScript.h"

#include <cstdint>
#include <string>
#include <vector>

// Builds the byte stream; false with the cause and line number in `error`.
bool CineCliTextBuild(const std::string& text, std::vector<uint8_t>* bytes, std::string* error);
// Writes the stream in the text form as the loader sees it: the events it reads, then its
// segments, position tokens and string pool as comments. On a stream the loader refuses (cut
// inside an event, an opcode without description, a cap passed) the events before the fault are
// written and the result says why.
CineCliLoadResult CineCliTextDump(const uint8_t* bytes, uint32_t count, std::string* text);
