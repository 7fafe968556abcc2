// Cmd (prefix Cmd): the command-line parser. A caller declares a table of options (named
// switches, numbers and strings introduced by "-" or "/", and positional arguments); the
// parser reads a wide command line (the process's own or any text), including response
// files named after "@", and stores each option's value, read back by the option's index.
// Errors go to the caller's callback with fixed English messages.
// The parser is an "HCmdParser" handle (tag 'cmd') closed with HandleClose.
// No lock: a parser belongs to the thread that uses it.
#pragma once

#include "Base/rtl/Handle.h"

#include <cstdint>

// CmdOption flags.
enum CmdFlags : uint32_t {
    kCmdPositionalMask = 0xFF,   // 0 named; 2 required positional; other non-zero optional positional
    kCmdPositionalRequired = 2,
    kCmdTypeShift = 8,           // bits 8-15: CmdType
    kCmdTypeMask = 0xFF00,
    kCmdSwitchDefaultOn = 1u << 17,
    kCmdCaseSensitive = 1u << 24,
};

enum CmdType : uint32_t {
    kCmdSwitch = 0,
    kCmdFloat = 1,
    kCmdInt = 2,
    kCmdString = 3,
    kCmdUInt = 4,
};

// One row of the caller's option table.
struct CmdOption {
    uint32_t flags;
    const wchar_t* name; // null for positional rows
    uint32_t index;      // the caller's number for the option
};

// CmdError codes.
enum CmdError : int {
    kCmdErrorInvalidArgument = 0, // "Invalid argument: %s"
    kCmdErrorInvalidFile = 1,     // "Invalid file: %s"
    kCmdErrorInvalidValue = 2,    // "Argument %s invalid value: %s"
    kCmdErrorTooFew = 3,          // "Too few arguments"
    kCmdErrorTooMany = 4,         // "Too many arguments: %s"
};

// The parser's record of one option.
struct CmdEntry {
    uint32_t flags;
    const wchar_t* name;
    uint32_t index;
    uint32_t value;  // switch 0/1, integer, float bits; for strings see string
    wchar_t* string; // the parser's copy of a string value (never null for string options)
    uint32_t nameLength;
    uint32_t given;  // 1 once a value was set from the command line
};

enum class HCmdParser : uintptr_t { None = 0 };

using CmdErrorProc = void (*)(const wchar_t* message, int code, const wchar_t* first,
                              const wchar_t* second, void* user);
// Returns non-zero to accept an argument beyond the positional slots.
using CmdExtraArgProc = int (*)(const wchar_t* argument, void* user);

HCmdParser CmdParserCreate(const CmdOption* table, uint32_t rows);
void HandleClose(HCmdParser parser);
// Parses text (null: the process command line without the program name). 1 when the
// whole text parsed, 0 after an error that stopped it (kCmdErrorInvalidFile, kCmdErrorTooFew
// and kCmdErrorTooMany).
int CmdParse(HCmdParser parser, CmdExtraArgProc extra, CmdErrorProc error, const wchar_t* text,
             void* user);

const CmdEntry* CmdGetEntry(HCmdParser parser, uint32_t index);
uint32_t CmdGetSwitch(HCmdParser parser, uint32_t index);
// The integer, or the bits of a float option.
uint32_t CmdGetNumber(HCmdParser parser, uint32_t index);
const wchar_t* CmdGetString(HCmdParser parser, uint32_t index);
