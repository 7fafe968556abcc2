// LangApi: the languages the client offers (prefix Lang).
//
// Twelve languages, in a fixed list built during static initialisation: the user's language
// first (language 0 when the user's is not offered), then the others in table order. Which
// can be chosen for text and for speech, and the text ids that name them. The list is
// written once before anything reads it; no lock.
#pragma once

#include <cstdint>

constexpr uint32_t kLangCount = 12;
constexpr uint32_t kLangNoText = 100298; // the text id of "no text"

// Builds the list for the user's language (OsGetUserLanguage).
void LangListBuild();
// Builds the list as for a user whose language is userLanguage.
void LangListBuildFor(uint32_t userLanguage);

uint32_t LangGetCount();                     // 12
uint32_t LangGetListEntry(uint32_t position); // position 0-11, else an assertion failure
uint32_t LangIsAudioLanguage(uint32_t language);
uint32_t LangIsTextLanguage(uint32_t language);
// The language itself when it can be spoken, else the user's when that can, else 0.
uint32_t LangGetAudioLanguage(uint32_t language);
uint32_t LangGetNameId(uint32_t language);
uint32_t LangGetAltNameId(uint32_t language);
