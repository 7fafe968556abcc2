// Token: keyword tables (TokenTable) that map a fixed set of wide keywords to integer ids,
// ignoring ASCII case, for a whole word (Find) or for the keyword that begins at a text cursor
// (Match). Tables are built once from static (text, id) lists that must outlive them; a list
// gives the longer of two keywords that share their first n characters first (n = the shortest
// keyword's length). A built table is read-only: any thread may look up; no lock.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

struct TokenEntry {
    const wchar_t* text;
    int32_t id;
};

class TokenTable {
public:
    struct Slot {
        const wchar_t* text; // null: empty
        int32_t id;
        uint32_t hash;
        uint32_t length;
    };

    // Builds the table from count (nonzero) keywords of nonzero length.
    void Init(uint32_t count, const TokenEntry* list);
    // 1 and the id when the whole text equals a keyword; else 0 and id -1.
    int Find(const wchar_t* text, int32_t* id) const;
    // 1 and the id when a keyword begins at *cursor, which then moves past it; else 0 and id
    // -1 with the cursor unchanged.
    int Match(const wchar_t** cursor, int32_t* id) const;

    uint32_t SlotCount() const { return m_slots.Count(); }
    uint32_t PrefixLength() const { return m_prefix; }

private:
    template <class Accept>
    const Slot* Probe(const wchar_t* text, Accept accept) const;

    Array<Slot> m_slots;
    uint32_t m_prefix = 0; // hashed prefix length n
    uint32_t m_mask = 0;   // slot count - 1
};
