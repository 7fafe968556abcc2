// InAdmin (prefix In, source name "InInstall"): administrator rights, the elevated restart
// at exit, the parental-access check of Game Explorer and the Media Center shell's return.
// Threads: the main thread (InRelaunchElevated and OsRunMediaCenterShell run at process
// exit on the entry thread). The relaunch flag is the only state; no lock.
#pragma once

#include <cstdint>

bool InIsUacEnabled();
bool InIsAdministrator();
// True when the running executable's extension is ".exe" (false for a self-update's
// temporary copy).
bool InIsRunningExe();
// 1 when the process has administrator rights. Otherwise arranges an elevated restart at
// exit (when the system offers one) or shows the installer's error box, and returns 0.
int InEnsureAdministrator();
// What InEnsureAdministrator does, from what it found.
enum class InElevation : uint32_t {
    Administrator = 0, // go on
    Relaunch = 1,      // restart elevated at exit
    ErrorBox = 2,      // tell the player that it cannot proceed
};
InElevation InElevationChoice(bool administrator, bool uacEnabled, uint32_t versionWord, bool runningExe);
// The last step of process exit: restarts the program elevated when that was arranged.
void InRelaunchElevated();
// What follows the program name on a command line, for the elevated restart: the name is
// one token (blank, '"', tab, CR, LF and 0x1A separate; a quoted name is one token),
// then the blanks after it are skipped.
const wchar_t* InSkipProgramToken(const wchar_t* commandLine);
// Whether Game Explorer's parental controls let the current user run the game: false only on
// an explicit denial (a check that fails is logged and allows).
bool InVerifyParentalAccess();
// Starts the Media Center shell again when the system is a Media Center edition and the
// shell is there; true when it was started.
bool OsRunMediaCenterShell();
