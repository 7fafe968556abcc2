/*
 * Scans a list of zero-terminated wide names once, keeps their offsets, and answers lookups by
 * index from then on. The text itself is not copied, so the list must outlive the object. File
 * names and ids go through the packed-name test, which turns other names into null or 0.
 */
#include "Engine/Services/MsPathPack.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"

MsPathPack::MsPathPack(const wchar_t* list, uint32_t listChars) : m_list(list) {
    m_offsets.SetStep(16);
    if (!list) return;
    uint32_t at = 0;
    while (at < listChars && list[at] != 0) {
        uint32_t n = at;
        while (n < listChars && list[n] != 0) ++n;
        if (n >= listChars) break; // no terminator inside the list
        m_offsets.Add(at);
        // For the names "ab" and "c" the offsets are 0 and 3, and the scan stops at the empty name
        // at 5.
        at = n + 1;
    }
}

const wchar_t* MsPathPack::Name(uint32_t index) const {
    if (index == MsPathNone || index >= m_offsets.Count()) return nullptr;
    return m_list + m_offsets[index];
}

const wchar_t* MsPathPack::FileName(uint32_t index, const char* chunk) const {
    const wchar_t* name = Name(index);
    if (!name) return nullptr;
    if (MsPathIsPackedName(name)) return name;
    LogPrintfA(LogProblem, "%s: dependency %u is not a packed file name; ignored", chunk ? chunk : "Map",
               unsigned(index));
    return nullptr;
}

uint32_t MsPathPack::FileId(uint32_t index, const char* chunk) const {
    const wchar_t* name = FileName(index, chunk);
    return name ? FileIdFromName(name) : 0;
}

uint32_t MsPathIsPackedName(const wchar_t* name) {
    // Tested left to right, so a short name is never read past its 0.
    if (!name || name[0] == 0 || name[1] == 0 || name[2] != 0) return 0;
    return FileIdFromName(name) != 0 ? 1u : 0u;
}
