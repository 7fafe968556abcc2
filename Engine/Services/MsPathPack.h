// MsPathPack: the dependency names of a map chunk, addressed by index (class MsPathPack).
//
// A chunk's dependency list holds wide names one after another, each ending with a 0, the
// list ending with an empty name. Chunk payloads name files by u16 index into that list
// (0xFFFF: none). MsPathPack takes the offsets of the names once and answers by index.
//
// Names come from downloaded files, so they are used only as packed file names (content
// archive ids): FileName refuses anything else (an ordinary path, a name with a stream, text)
// with one log line and answers none, so a map can never make the client open or write a
// local path. A refused name keeps its place, so the indices of the names after it stay
// right. No lock: one chunk reader owns it.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

constexpr uint16_t MsPathNone = 0xFFFF;

class MsPathPack {
public:
    // The list may be null (no names). Reading stops at the empty name or at listChars (a
    // name without its 0 before that point is not counted).
    MsPathPack(const wchar_t* list, uint32_t listChars);

    uint32_t Count() const { return m_offsets.Count(); }
    // The name as stored, or null for MsPathNone or an index beyond the list.
    const wchar_t* Name(uint32_t index) const;
    // The name when it is a packed file name of stream 0 (two characters), else null; a
    // name that is there but refused is logged once per call with the chunk's name.
    const wchar_t* FileName(uint32_t index, const char* chunk) const;
    // Its file id, 0 when none or refused.
    uint32_t FileId(uint32_t index, const char* chunk) const;

private:
    const wchar_t* m_list;
    Array<uint32_t> m_offsets;
};

// 1 when the name is a packed file name of stream 0: exactly the two characters of a file id.
uint32_t MsPathIsPackedName(const wchar_t* name);
