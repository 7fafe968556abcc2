// Token: open-addressed keyword tables, hashed over the first n characters.
#include "Base/rtl/Token.h"

#include "Base/rtl/Str.h"
#include "Ed/EdError.h"

namespace {

// Builds a hash table from a keyword list and looks text up in it by linear probing. Init fixes
// the prefix length that Find and Match later hash through Probe, each passing its own final
// comparison.
const char kSource[] = "Token";

} // namespace

void TokenTable::Init(uint32_t count, const TokenEntry* list) {
    ED_ASSERT(count != 0 && list != nullptr, kSource, __LINE__);
    uint32_t shortest = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; ++i) {
        ED_ASSERT(list[i].text != nullptr, kSource, __LINE__);
        uint32_t len = StrLenW(list[i].text);
        if (len < shortest) shortest = len;
    }
    ED_ASSERT(shortest != 0, kSource, __LINE__);
    // At this limit count * 2 is 0x80000000, still a uint32_t power of two; one keyword more and
    // slots would shift to 0 and loop forever.
    ED_ASSERT(count <= 0x40000000u, kSource, __LINE__);
    uint32_t slots = 1;
    while (slots < count * 2) slots <<= 1;
    m_prefix = shortest;
    m_mask = slots - 1;
    m_slots = Array<Slot>();
    m_slots.Extend(slots, true);
    for (uint32_t i = 0; i < slots; ++i) m_slots[i] = Slot{nullptr, 0, 0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        // Keywords sharing the prefix hash alike and are probed in list order: with "in" listed
        // before "int", Match on "int" would stop at "in".
        uint32_t h = StrHashIW(list[i].text, m_prefix);
        uint32_t at = h & m_mask;
        while (m_slots[at].text != nullptr) at = (at + 1) & m_mask;
        m_slots[at] = Slot{list[i].text, list[i].id, h, StrLenW(list[i].text)};
    }
}

template <class Accept>
const TokenTable::Slot* TokenTable::Probe(const wchar_t* text, Accept accept) const {
    // Before Init there are no slots to index, so every lookup misses.
    if (m_slots.Count() == 0) return nullptr;
    uint32_t h = StrHashIW(text, m_prefix);
    // The table is at most half full, so an empty slot ends every probe.
    for (uint32_t at = h & m_mask;; at = (at + 1) & m_mask) {
        const Slot& slot = m_slots[at];
        if (slot.text == nullptr) return nullptr;
        if (slot.hash == h && accept(slot)) return &slot;
    }
}

int TokenTable::Find(const wchar_t* text, int32_t* id) const {
    ED_ASSERT(text != nullptr && id != nullptr, kSource, __LINE__);
    const Slot* slot = Probe(text, [text](const Slot& s) { return StrCompareIW(s.text, text) == 0; });
    *id = slot ? slot->id : -1;
    return slot ? 1 : 0;
}

int TokenTable::Match(const wchar_t** cursor, int32_t* id) const {
    ED_ASSERT(cursor != nullptr && *cursor != nullptr && id != nullptr, kSource, __LINE__);
    const wchar_t* text = *cursor;
    // Compares only the keyword's own length, so text may continue after it.
    const Slot* slot = Probe(text, [text](const Slot& s) { return StrCompareIW(s.text, text, s.length) == 0; });
    if (!slot) {
        *id = -1;
        return 0;
    }
    *id = slot->id;
    *cursor = text + slot->length;
    return 1;
}
