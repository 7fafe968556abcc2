// ClientInstall: the client's installer steps at start-up (prefix ClientInstall, source name
// "MainInst"). Setup hands the installation module its texts and the Game Explorer instance
// id; Check decides whether this executable keeps running: the parental-access check first,
// then, when another copy is the registered installation, the rights check and the player's
// choice between that copy, this one and uninstalling.
// Threads: the entry thread, during ClientMain; the state is written there and read later.
#pragma once

#include <cstdint>

// The Game Explorer instance id of the product.
extern const uint8_t kClientGameInstanceId[16];

// Passes embedded texts 27 to 41 (installer texts 0 to 14) and the instance id to the
// installation module. Runs once.
void ClientInstallSetup();

// What the registry and the running executable say before anything is asked.
enum class ClientInstallCase : uint32_t {
    Run = 0,           // no installation recorded, or a copy that is not an ".exe": run
    InstalledCopy = 1, // this is the installed copy (or its archive lies beside it): run
    Ask = 2,           // another copy is the installation, or "uninstall" was given
};
// installPath: the recorded install path ("" when none); exePath: the running executable;
// archiveBeside: the short-name archive ("Hv.dat") is in the executable's folder.
ClientInstallCase ClientInstallClassify(const wchar_t* installPath, const wchar_t* exePath, bool uninstall,
                                        bool archiveBeside);

// The player's answer when another copy is the installation.
enum class ClientInstallChoice : uint32_t {
    RunInstalled = 0, // start the installed copy with this process's arguments, then end
    Reinstall = 1,    // run this copy; it is not the installed one
    Uninstall = 2,    // remove the installation, then end
    Closed = 3,       // the question was closed: end
};
// Asks the player (install path, "uninstall" given); returns a ClientInstallChoice value.
using ClientInstallAsk = uint32_t (*)(const wchar_t* installPath, bool uninstall);

// Whether the install path the registry holds may be used: a local absolute path (drive,
// colon, backslash; no "..") naming our executable: the running one's file name or the
// product's ("Hv.exe").
bool ClientInstallPathUsable(const wchar_t* installPath, const wchar_t* exePath);

// 0 when the program must end now (access denied, rights missing, uninstalled, the
// installed copy started, or the question closed), 1 when start-up goes on.
int ClientInstallCheck();
// 1 when the running executable is the registered installed copy.
uint32_t ClientInstallIsInstalledCopy();
