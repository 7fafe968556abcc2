// Text, language fixup tags (prefix TextFixup): the compiled-in table of the tags a text may
// hold ("[b]", "[pl:\"...\"]", the articles and particles of each language), each known by the
// hash of its name. Read-only: any thread may read it, no lock. The name of an entry asserts
// its pointer (a programming error).
#pragma once

#include <cstdint>

// ---- Language fixup tags ---------------------------------------------------------------
// Classes of TextFixupEntry::fixupClass.
enum : uint32_t {
    kFixupBoundary = 0,
    kFixupCharacter = 1,
    kFixupFeminine = 2,
    kFixupPlural = 3,
    kFixupMarker = 4,
    kFixupArticle = 5,
    kFixupParticle = 6,
};
// Positions: where a tag may stand.
enum : uint32_t {
    kFixupAfterWord = 0,  // directly after a word
    kFixupAfterOther = 1, // at the start or after a non-word run
    kFixupAnywhere = 2,
};
constexpr uint32_t kFixupAnyLanguage = 18;

// One tag of one language (16 bytes). `name` is not part of the record's identity: the
// hash is; it names the tag for diagnostics and tests.
struct TextFixupEntry {
    uint32_t language;
    uint32_t fixupClass;
    uint32_t hash; // StrHashIW of the tag's name
    uint32_t position;
};
static_assert(sizeof(TextFixupEntry) == 16, "fixup rows are four u32 words");

constexpr uint32_t kTextFixupCount = 59;
// Hashes of the two gender-override markers (force gender 0 and gender 1).
constexpr uint32_t kTextFixupHashGender0 = 74965018u;
constexpr uint32_t kTextFixupHashGender1 = 2116279466u;

// The entry for a tag hash, a language and a position (first match in table order whose
// language equals or either is "any", and whose position equals or either is "anywhere");
// null when there is none.
const TextFixupEntry* TextFixupFind(uint32_t hash, uint32_t language, uint32_t position);
