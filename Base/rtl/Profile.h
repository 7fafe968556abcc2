// Profile (prefix Profile): ini-like sets of sections, keys and typed values, filled from
// one or more UTF-16 (or ANSI) text files, disk paths or packed file names, and written
// back as UTF-16 text. Values are addressed by (section, key, index); a key may hold a
// comma-separated list. Section and key names ignore ASCII case; values are kept exactly.
// Handles ("HProfile", "HProfSectionEnum", "HProfKeyEnum") live in the handle registry and
// are closed with HandleClose. No lock: a profile and its enumerations are used by one
// thread at a time.
#pragma once

#include "Base/rtl/Handle.h"

#include <cstdint>

enum class HProfile : uintptr_t { None = 0 };
enum class HProfSectionEnum : uintptr_t { None = 0 };
enum class HProfKeyEnum : uintptr_t { None = 0 };

// ---- Lifetime --------------------------------------------------------------------------
HProfile ProfileCreate();
// Closes the handle; the profile lives on while enumerations over it are open.
void HandleClose(HProfile profile);

// ---- Files -----------------------------------------------------------------------------
// Opens the file for reading and queues it; it is parsed by the next access. 0 when the
// open fails.
int ProfileLoadFile(HProfile profile, const wchar_t* path);
// Writes the whole profile as UTF-16 text. 0, with the file untouched, when a name or
// value cannot be written so that it reads back the same (a value holding a double quote
// or a carriage return, a key name the reader would take apart, a section name holding
// "]" or a line end); 0 when the file cannot be opened or written.
int ProfileSaveFile(HProfile profile, const wchar_t* path);

// ---- Values ----------------------------------------------------------------------------
// The value, or the default when the key or index is missing or the value is empty.
const wchar_t* ProfileGetString(HProfile profile, const wchar_t* section, const wchar_t* key,
                                const wchar_t* def, uint32_t index);
// The key's value line whole, as the file holds it: its commas and the blanks around them kept
// (quotes group and are dropped as for the values; blanks at both ends dropped). A key whose
// values were set by calls gives them joined with commas. The default when the key is missing
// or its value empty. Valid until the key's values change or the profile closes.
const wchar_t* ProfileGetWhole(HProfile profile, const wchar_t* section, const wchar_t* key,
                               const wchar_t* def);
// The number of values of the key (the comma-separated list's length; 0 when it is missing).
uint32_t ProfileGetCount(HProfile profile, const wchar_t* section, const wchar_t* key);
int32_t ProfileGetInt(HProfile profile, const wchar_t* section, const wchar_t* key, int32_t def,
                      uint32_t index);
uint32_t ProfileGetUInt(HProfile profile, const wchar_t* section, const wchar_t* key, uint32_t def,
                        uint32_t index);
float ProfileGetFloat(HProfile profile, const wchar_t* section, const wchar_t* key, float def,
                      uint32_t index);
void ProfileSetString(HProfile profile, const wchar_t* section, const wchar_t* key,
                      const wchar_t* value, uint32_t index);
// Stores the value as an unsigned decimal number (-1 is stored as 4294967295).
void ProfileSetInt(HProfile profile, const wchar_t* section, const wchar_t* key, int32_t value,
                   uint32_t index);

// ---- Enumeration (creation order) --------------------------------------------------------
HProfSectionEnum ProfileEnumSections(HProfile profile);
const wchar_t* ProfileNextSection(HProfSectionEnum e);
HProfKeyEnum ProfileEnumKeys(HProfile profile, const wchar_t* section);
const wchar_t* ProfileNextKey(HProfKeyEnum e);
void HandleClose(HProfSectionEnum e);
void HandleClose(HProfKeyEnum e);
