// GmName: the rules for names players type: the normaliser of character names, the syntax
// check of e-mail addresses and login names, and the validators of character names, guild
// names and guild tags in the five writing systems (name types). Pure functions: they read the
// input and write a checked copy in which every refused character is replaced by "#"; no
// state, no lock, any thread.
#pragma once

#include <cstdint>

// The writing system of a name.
enum GmNameScript : uint32_t {
    kGmNameScriptIdeoA = 0,   // Latin letters and the ideographs of code set 0x40
    kGmNameScriptIdeoB = 1,   // Latin letters and the ideographs of code set 0x10
    kGmNameScriptLatin = 2,   // Latin letters, words separated by single blanks
    kGmNameScriptKana = 3,    // Latin letters, the ideographs of code set 4 and kana
    kGmNameScriptHangul = 4,  // Latin letters, Hangul syllables, digits and blanks
    kGmNameScriptCount = 5,
};

// Name rules: a type's rule word (the rules that apply) and a check's result (the rules broken).
enum GmNameRule : uint32_t {
    kGmNameRuleMaxLength = 1,
    kGmNameRuleMinLength = 2,
    kGmNameRuleOwnScript = 4,
    kGmNameRuleTwoWords = 8,
    kGmNameRuleCharacters = 16,
    kGmNameRuleNoDigits = 32,
    kGmNameRuleNoSpaces = 64,
};

// Results of the normaliser and the address check.
enum : uint32_t {
    kGmNameOk = 0,
    kGmNameIncomplete = 27,
    kGmNameBadChars = 28,
    kGmNameTooLong = 30,
};

// Address check flags.
enum : uint32_t {
    kGmNameEmailNoDot = 2,  // pattern "*@*" instead of "*@*.*"
    kGmNameEmailLogin = 4,  // ";" and "\" accepted, "\" counts as "@"
};

// The mark that replaces a refused character in a checked copy.
constexpr wchar_t kGmNameMark = L'#';

// Normalises a character name in place: blanks collapsed to one between words, none at the
// ends; each word capitalised (ASCII letters). 27 when fewer than two non-blank characters
// remain, else 0.
uint32_t GmNameNormalize(wchar_t* text);

// Checks an e-mail address (or, with flags 6, a login name) into out (capacity characters, at
// least 1): the input lower-cased with refused characters marked. 0 valid, 27 incomplete, 28
// refused characters, 30 cut at the capacity.
uint32_t GmNameCheckEmail(wchar_t* out, const wchar_t* in, uint32_t capacity, uint32_t flags);
// 1 when the character may appear in an address (flags as above), else 0.
uint32_t GmNameIsEmailChar(uint32_t ch, uint32_t flags);

// Rule words, length bounds (0 and 0 for a type above 4) and the name types a territory offers
// (the first is the default; a territory outside 0-6 counts as 0).
uint32_t GmNameGetCharRules(uint32_t type);
uint32_t GmNameGetGuildRules(uint32_t type);
uint32_t GmNameGetTagRules(uint32_t type);
void GmNameGetCharLength(uint32_t type, uint32_t* minimum, uint32_t* maximum);
void GmNameGetGuildLength(uint32_t type, uint32_t* minimum, uint32_t* maximum);
void GmNameGetTagLength(uint32_t type, uint32_t* minimum, uint32_t* maximum);
const uint32_t* GmNameGetCharTypes(int32_t territory, uint32_t* count);
const uint32_t* GmNameGetGuildTypes(int32_t territory, uint32_t* count);
const uint32_t* GmNameGetTagTypes(int32_t territory, uint32_t* count);

// Validators: the checked copy into out (capacity characters, at least 1), the rules broken
// into *result and the characters still free into *remaining. A type above 4 has no rules and
// no length: its names come back with bit 1.
void GmNameCheckChar(wchar_t* out, const wchar_t* in, uint32_t capacity, uint32_t type, uint32_t* result,
                     uint32_t* remaining);
void GmNameCheckGuild(wchar_t* out, const wchar_t* in, uint32_t capacity, uint32_t type, uint32_t* result,
                      uint32_t* remaining);
void GmNameCheckTag(wchar_t* out, const wchar_t* in, uint32_t capacity, uint32_t type, uint32_t* result,
                    uint32_t* remaining);

// The names the login screens use for the same checks.
inline uint32_t GmNameValidateEmail(wchar_t* out, const wchar_t* in, uint32_t capacity, uint32_t flags) {
    return GmNameCheckEmail(out, in, capacity, flags);
}
inline void GmNameCharValidate(wchar_t* out, const wchar_t* in, uint32_t capacity, uint32_t type, uint32_t* result,
                               uint32_t* remaining) {
    GmNameCheckChar(out, in, capacity, type, result, remaining);
}
