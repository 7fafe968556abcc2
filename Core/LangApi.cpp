// LangApi: the language table and the list ordered for the user.
#include "Core/LangApi.h"

#include "Ed/EdError.h"
#include "Os/OsKey.h"

namespace {

// Keeps a table of language numbers with two text ids each, and in s_list an order of the same
// languages for the current user. A static initialiser fills s_list, and LangGetListEntry reads it
// by position. The name lookups go to the table by language number instead, and the speech lookup
// falls back on the user's language kept beside the list.
const char kSource[] = "LangApi";

struct LangRow {
    uint32_t language;
    uint32_t nameId;
    uint32_t altNameId;
};

const LangRow kLanguages[kLangCount] = {
    {0, 2563, 57796},  {1, 2564, 57797},  {2, 2565, 57798},   {3, 2566, 57799},
    {4, 2567, 57800},  {5, 2568, 57801},  {6, 2569, 57802},   {7, 2570, 57803},
    {8, 57795, 57804}, {9, 44179, 57805}, {10, 58781, 58782}, {17, 2572, 57806},
};

struct LangList {
    uint32_t user = 0;
    uint32_t languages[kLangCount] = {};
    uint32_t nameIds[kLangCount] = {};
};

LangList s_list;

// Searches by number because a row's position is not its language: 17 sits at position 11.
const LangRow* Find(uint32_t language) {
    for (const LangRow& row : kLanguages)
        if (row.language == language) return &row;
    return nullptr;
}

// kLanguages and s_list have constant initialisers, so both are ready when this runs the build.
const bool s_built = (LangListBuild(), true);

} // namespace

void LangListBuild() {
    LangListBuildFor(OsGetUserLanguage());
}

void LangListBuildFor(uint32_t userLanguage) {
    const LangRow* first = Find(userLanguage);
    if (!first) first = &kLanguages[0];
    s_list.user = first->language;
    uint32_t n = 0;
    s_list.languages[n] = first->language;
    s_list.nameIds[n++] = first->nameId;
    for (const LangRow& row : kLanguages) {
        // Compared by address, so the row already at position 0 is not written twice and n ends at
        // kLangCount. For user language 2 the order is 2, 0, 1, 3 and so on.
        if (&row == first) continue;
        s_list.languages[n] = row.language;
        s_list.nameIds[n++] = row.nameId;
    }
}

uint32_t LangGetCount() {
    return kLangCount;
}

uint32_t LangGetListEntry(uint32_t position) {
    ED_ASSERT(position < kLangCount, kSource, 58);
    return s_list.languages[position];
}

uint32_t LangIsAudioLanguage(uint32_t language) {
    return (language <= 5 || language == 7) ? 1 : 0;
}

uint32_t LangIsTextLanguage(uint32_t language) {
    return language != 7 ? 1 : 0;
}

uint32_t LangGetAudioLanguage(uint32_t language) {
    if (LangIsAudioLanguage(language)) return language;
    if (LangIsAudioLanguage(s_list.user)) return s_list.user;
    return 0;
}

uint32_t LangGetNameId(uint32_t language) {
    const LangRow* row = Find(language);
    return row ? row->nameId : kLangNoText;
}

uint32_t LangGetAltNameId(uint32_t language) {
    const LangRow* row = Find(language);
    return row ? row->altNameId : kLangNoText;
}
