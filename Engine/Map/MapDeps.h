// MapDeps: the dependency names of a chunk (a list of names each ending with a 0, the list
// ending with an empty name) as the chunk readers use them (prefix MapDeps). No state.
#pragma once

#include "Base/rtl/File.h"
#include "Base/rtl/Str.h"

#include <cstdint>

// The number of names (0 for a null list).
inline uint32_t MapDepsCount(const wchar_t* deps) {
    uint32_t n = 0;
    if (deps)
        for (const wchar_t* p = deps; *p; p += StrLenW(p) + 1) ++n;
    return n;
}

// The index-th name, or null past the list.
inline const wchar_t* MapDepsAt(const wchar_t* deps, uint32_t index) {
    if (!deps) return nullptr;
    for (const wchar_t* p = deps; *p; p += StrLenW(p) + 1)
        if (index-- == 0) return p;
    return nullptr;
}

// Copies the index-th name into out when it is a packed file name; 0 otherwise (out empty).
inline uint32_t MapDepsPacked(const wchar_t* deps, uint32_t index, wchar_t out[kFilePackedNameSize]) {
    out[0] = 0;
    const wchar_t* name = MapDepsAt(deps, index);
    if (!name || StrLenW(name) >= kFilePackedNameSize || FileIdFromName(name) == 0) return 0;
    uint32_t k = 0;
    for (; name[k]; ++k) out[k] = name[k];
    out[k] = 0;
    return 1;
}
