// txt: reading the plain text source of one language's strings and building its string
// files. Shared by the txt tool and the text tests (which build their string files the way
// the demo content is built).
//
// Source: UTF-8 text (a byte-order mark is skipped), one entry per line:
//   # comment                      (also blank lines)
//   language <row>                 the language row, 0 to 10 or 17; once, before any string
//   <id> <text>                    string <id>; the text runs to the end of the line
//   <id> key=<hex> <text>          the same, enciphered with a 64-bit key
// In a text, "\n" stands for a line break; every other character is kept as typed (tags
// such as "[the]" and escapes such as "\[" are the text's own).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TxtString {
    std::wstring text;
    uint64_t key = 0;
};

struct TxtSource {
    uint32_t language = 0xFFFFFFFFu;
    std::map<uint32_t, TxtString> strings; // by id
};

// Parses a source; on bad data returns false with the line number and the cause in words.
bool TxtParse(const std::string& utf8, TxtSource& out, uint32_t* errorLine, std::string* error);

// The string files of the source: file index -> bytes (every record of the file's 1,024
// strings, empty ones as bare headers). False with the cause when a string does not fit.
bool TxtBuildFiles(const TxtSource& source, std::map<uint32_t, std::vector<uint8_t>>& files, std::string* error);
