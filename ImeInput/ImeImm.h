// ImeImm: the IMM entry points the input-method layer calls (prefix ImeImm), with the few
// system calls whose answers depend on the machine's input methods. The client fills the
// table from "imm32.dll" and the system (ImeImmLoad); tests install a scripted fake with
// ImeSetImmTable (ImeTest.h). Every entry may be null: a missing entry answers 0 and its
// feature quietly does nothing. Threads: the thread that owns the game window.
#pragma once

#include "Os/OsWin.h"

#include <imm.h>

#include <cstdint>

// The optional entries of the active input method's own library.
using ImeGetReadingStringProc = UINT(WINAPI*)(HIMC, UINT, LPWSTR, PINT, BOOL*, PUINT);
using ImeShowReadingWindowProc = BOOL(WINAPI*)(HIMC, BOOL);

struct ImeImmTable {
    // 1: the wide entry points are used; 0: only the narrow ones exist (Windows 9x before
    // version 4.10) and strings come in the input language's code page.
    uint32_t wide;

    // imm32
    HIMC(WINAPI* getContext)(HWND);
    BOOL(WINAPI* releaseContext)(HWND, HIMC);
    HIMC(WINAPI* createContext)();
    BOOL(WINAPI* destroyContext)(HIMC);
    HIMC(WINAPI* associateContext)(HWND, HIMC);
    LONG(WINAPI* getCompositionStringW)(HIMC, DWORD, LPVOID, DWORD);
    LONG(WINAPI* getCompositionStringA)(HIMC, DWORD, LPVOID, DWORD);
    DWORD(WINAPI* getCandidateListW)(HIMC, DWORD, LPCANDIDATELIST, DWORD);
    DWORD(WINAPI* getCandidateListA)(HIMC, DWORD, LPCANDIDATELIST, DWORD);
    BOOL(WINAPI* getOpenStatus)(HIMC);
    BOOL(WINAPI* getConversionStatus)(HIMC, LPDWORD, LPDWORD);
    BOOL(WINAPI* notifyIme)(HIMC, DWORD, DWORD, DWORD);
    UINT(WINAPI* getImeFileNameW)(HKL, LPWSTR, UINT);
    UINT(WINAPI* getImeFileNameA)(HKL, LPSTR, UINT);
    UINT(WINAPI* getVirtualKey)(HWND);
    BOOL(WINAPI* disableTextFrameService)(DWORD);
    // The input method's private context data: locks it and gives its address and size
    // (0 when there is none); the unlock call follows every successful lock.
    int (*lockPrivate)(HIMC context, const uint8_t** data, uint32_t* size);
    void (*unlockPrivate)(HIMC context);

    // system
    HKL(WINAPI* getKeyboardLayout)(DWORD);
    SHORT(WINAPI* getKeyState)(int);
    void(WINAPI* keybdEvent)(BYTE, BYTE, DWORD, ULONG_PTR);
    // Loads the input method's own library by file name (unloading the one before) and
    // gives its optional entries (null when missing); 0 when it cannot be loaded.
    int (*loadImeLibrary)(const wchar_t* fileName, ImeGetReadingStringProc* getReading,
                          ImeShowReadingWindowProc* showReading);
    void (*freeImeLibrary)();
    // The fixed file version of a file in the system folder: 1 and the two version words.
    int (*getFileVersion)(const wchar_t* fileName, uint32_t* versionMs, uint32_t* versionLs);
    // The first character of the "keyboard mapping" value under the current user's
    // "software\microsoft\windows\currentversion\<key>", 0 when there is none.
    uint32_t (*keyboardMapping)(const wchar_t* key);
    // The language bar's toolbar: hide it and give the state it had (1 when done); show it
    // again in a remembered state.
    int (*hideToolbar)(uint32_t* previous);
    void (*restoreToolbar)(uint32_t state);
};

// Fills the table from "imm32.dll" (loaded once, never unloaded while the process runs) and
// the system; 0 when the library is missing (every IMM entry then stays null).
int ImeImmLoad(ImeImmTable* table);
