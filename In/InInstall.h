// InInstall (prefix In; source names "InInstall", "InString", "InAnsi"): the installation as
// the registry records it, and the installer's texts. The product key "Software\Torvelin\"
// + product name holds "Path" (the installed executable), "Src" (the installer), "CD",
// "Territory" and the chapter flags; it lives under the machine root when the installer had
// administrator rights, else under the user root. Reads look at the user root first.
// Threads: the main thread; InInstallInit runs once at start-up, before any other call.
// No lock: the state is written once and then only read.
#pragma once

#include <cstdint>

struct _SHELLEXECUTEINFOW;

// Install scope bits, as reads report them and the action lists use them.
enum InScope : uint32_t {
    kInScopeMachine = 1,
    kInScopeUser = 2,
};

constexpr uint32_t kInTextCount = 15;

// Lifetime. texts: the fifteen installer texts (narrow, kept by pointer); gameInstanceGuid:
// the 16-byte Game Explorer instance id. Runs once.
void InInstallInit(const char* const* texts, const uint8_t gameInstanceGuid[16]);

// Texts.
const char* InStringGetA(uint32_t index);
wchar_t* InStringGetW(uint32_t index, uint32_t size, wchar_t* out);
const wchar_t* InGetProductName();            // text 0 in UTF-16
const uint8_t* InGetGameInstanceId();         // 16 bytes
const wchar_t* InGetProductKey();             // "Software\Torvelin\<product>"

// Reading the installation.
void InRegReadString(uint32_t size, wchar_t* out, const wchar_t* key, const wchar_t* valueName, uint32_t* scope);
int InGetInstallPathEx(uint32_t size, wchar_t* out, uint32_t* scope);
int InGetInstallPath(uint32_t size, wchar_t* out);
void InGetCdPath(wchar_t* out, uint32_t size);
int32_t InGetTerritory();                     // -1 when not recorded

// Updating it (under each root the install path was found in).
void InSetTerritory(int32_t value);
void InSetChapterInstalled(uint32_t chapter);
void InDeleteProductKey(const wchar_t* productName);

// The folder for the player's own files: the executable's folder before Vista, else the
// documents folder + the product name; empty when that cannot be found.
void InGetUserDataDir(wchar_t* out, uint32_t size);

// ShellExecuteEx with UTF-16 strings (converted on Windows 9x).
int InShellExecute(_SHELLEXECUTEINFOW* info);

// Version checks on the system table's version word.
bool InIsVistaOrLater();
