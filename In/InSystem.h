// InSystem (prefix In): what the installer asks of Windows that differs from one machine to
// the next or cannot be tried on a test machine: the version word, Media Center, Game
// Explorer, the shell's special folders, the registry roots of the two install scopes, free
// disk space, message boxes and modal dialogs. The defaults call the system; a test installs its own table
// (for example registry roots inside a sandbox key, folders inside a temporary folder, a
// Game Explorer that records its calls). Main thread only; no lock.
#pragma once

#include "Os/OsReg.h"

#include <basetsd.h>

#include <cstdint>

struct HWND__;

// A dialog procedure as the system declares it (window, message, word and long parameters): the
// system's calling convention and a long parameter of the system's own type (on 32-bit Windows
// it is a long, not the int of intptr_t, and the convention is not the compiler's default).
using InDialogProc = INT_PTR(__stdcall*)(HWND__* window, unsigned int message, UINT_PTR wparam, LONG_PTR lparam);

// Windows Game Explorer as the installer uses it. Results are HRESULT values.
class InGameExplorer {
public:
    virtual ~InGameExplorer() = default;
    virtual int32_t AddGame(const wchar_t* binaryPath, const wchar_t* installFolder, bool allUsers,
                            const uint8_t instanceId[16]) = 0;
    virtual int32_t RemoveGame(const uint8_t instanceId[16]) = 0;
    virtual int32_t VerifyAccess(const wchar_t* binaryPath, int32_t* hasAccess) = 0;
};

struct InSystem {
    uint32_t (*getVersion)();                  // the GetVersion word
    bool (*isMediaCenter)();                   // a Media Center edition
    // Game Explorer, or null when the system has none; the caller deletes it.
    InGameExplorer* (*openGameExplorer)();
    // A shell special folder (CSIDL value, with CSIDL_FLAG_CREATE to create it); true when found.
    bool (*getSpecialFolder)(int32_t folderId, uint32_t size, wchar_t* out);
    uint64_t (*diskFreeBytes)(const wchar_t* folder);
    // A message box; the result is the button pressed.
    int32_t (*messageBox)(HWND__* owner, const wchar_t* text, const wchar_t* caption, uint32_t type);
    // The roots of the two scopes; null stands for a root this process cannot use (reads
    // find nothing there, writes fail).
    OsRegKey machineRoot;                      // HKEY_LOCAL_MACHINE
    OsRegKey userRoot;                         // HKEY_CURRENT_USER
    // Runs a modal dialog made from an in-memory template: the value it ended with, or -1 (or 0
    // for an unusable owner) when the system could not make it, its error code then set.
    intptr_t (*dialogBox)(const void* dialogTemplate, HWND__* owner, InDialogProc proc, intptr_t param);
};

const InSystem& InGetSystem();

// Opening and creating keys below a scope's root: null when the root is null or the call fails.
OsRegKey InRegOpen(OsRegKey root, const wchar_t* path, uint32_t access);
OsRegKey InRegCreate(OsRegKey root, const wchar_t* path, uint32_t access);
