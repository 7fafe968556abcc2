// Path (prefix Path, App): wide-string path operations on top of the platform's PathSplit
// and PathMake (Os/OsPath.h), and the program's identity: short name, product name, build.
// Every operation writes into a destination buffer of a given size in characters and cuts
// the result to fit. Any thread may call; no state, no lock.
#pragma once

#include <cstdint>

// The executable's folder, with its trailing separator.
void PathGetExeDir(wchar_t* dest, uint32_t size);
// folder + file name; dest may be either input.
void PathCombine(wchar_t* dest, const wchar_t* folder, const wchar_t* fileName, uint32_t size);
// Drive and folder of path.
void PathGetDir(wchar_t* dest, const wchar_t* path, uint32_t size);
// path without its extension.
void PathRemoveExtension(wchar_t* dest, const wchar_t* path, uint32_t size);
// path with its extension replaced by ext (dest must not be ext).
void PathSetExtension(wchar_t* dest, const wchar_t* path, const wchar_t* ext, uint32_t size);
// As PathSetExtension, but a path that has an extension keeps it.
void PathSetDefaultExtension(wchar_t* dest, const wchar_t* path, const wchar_t* ext, uint32_t size);
// File name and extension of path.
void PathGetFileName(wchar_t* dest, const wchar_t* path, uint32_t size);

const wchar_t* AppGetShortName();   // "Hv"
const wchar_t* AppGetProductName(); // "Halvorheim"
uint32_t AppGetBuild();             // 36850
