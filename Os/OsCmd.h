// OsCmd (prefix Os): process-level services taken from the operating system: the command line
// as one UTF-16 string, critical sections, globally unique ids, the user and computer names,
// and the x87 precision bits saved and restored around calls into outside code.
// Any thread may call. The command line is built before main and only read afterwards; the
// GUID entry point is looked up once (a race on first use stores the same values). No lock.
#pragma once

#include <cstdint>

struct _RTL_CRITICAL_SECTION; // CRITICAL_SECTION of <windows.h>

// The process command line (built by a static initialiser: the wide command line, or the
// narrow one converted from the ANSI code page when the wide one is empty).
const wchar_t* OsGetCommandLine();
// How the command line is chosen: wide when it is not empty, otherwise the narrow one (which
// must not be null or empty) converted into a block from the client heap, with *owned = 1.
// The owner frees an owned block with MemFree.
const wchar_t* OsCommandLineFrom(const wchar_t* wide, const char* narrow, uint32_t* owned);

// Critical sections (re-entrant on the owning thread).
_RTL_CRITICAL_SECTION* OsCritSectInit(_RTL_CRITICAL_SECTION* section);
void OsCritSectDelete(_RTL_CRITICAL_SECTION* section);
int OsCritSectEnter(_RTL_CRITICAL_SECTION* section);     // returns 0
void* OsCritSectLeave(_RTL_CRITICAL_SECTION* section);   // returns null

// A new GUID into out: 1, or 0 with the 16 bytes zeroed when it cannot be made.
int OsCreateGuid(uint8_t out[16]);

// The logged-on user's and the computer's names, cut to size characters and terminated
// (empty when they cannot be read). Return the length written.
uint32_t OsGetUserName(uint32_t size, wchar_t* out);
uint32_t OsGetComputerName(uint32_t size, wchar_t* out);

// x87 precision bits (control word AND 0x300): 0x000 single, 0x200 double, 0x300 extended.
constexpr uint32_t OS_FPU_SINGLE = 0x000;
constexpr uint32_t OS_FPU_DOUBLE = 0x200;
constexpr uint32_t OS_FPU_EXTENDED = 0x300;
uint32_t OsGetFpuPrecision();
// Replaces only the precision bits when they differ from the current ones; returns the
// previous bits.
uint32_t OsSetFpuPrecision(uint32_t bits);

// An empty operation, for steps that have no work in this build.
void DoNothing();
