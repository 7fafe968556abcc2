// Const, filter and manifest family (prefix Const): the chat filter that masks filtered words
// in chat text at one of three strictness levels with a compiled-in word trie
// (ConstFilterChat), and the three compiled-in lists of file ids that the start-up update
// fetches with the file id of this executable build (ConstManifest). Read-only tables: any
// thread, no lock.
#pragma once

#include <cstdint>

// Masks the filtered words of the zero-terminated text in place with '-' (blanks and
// punctuation inside a masked range stay). Level 1 to 3; 0 and above 3 change nothing.
void ConstFilterChat(wchar_t* text, uint32_t level);
// Writes the normalised copy of `text` (the same length plus the terminator) to `out`:
// full-width forms as ASCII, upper case as lower case, punctuation and symbols as blanks,
// katakana as hiragana.
void ConstFilterNormalize(wchar_t* out, const wchar_t* text);
// The normalised form of one character.
wchar_t ConstFilterNormalizeChar(wchar_t c);

enum : uint32_t {
    kConstManifestStartup = 0,
    kConstManifestBackground = 1,
    kConstManifestPreGame = 2,
};
// The sorted file ids of a manifest (0 to 2) and their count.
const uint32_t* ConstManifestGet(uint32_t manifest, uint32_t* count);
// The file id under which this executable build is stored on the file servers.
uint32_t ConstExeFileId();
