// FntHash: the per-range glyph table: open hashing on a power-of-two mask with chains kept in
// appended slots.
#include "Engine/Gr/FntHash.h"

#include "Ed/EdError.h"

namespace {
constexpr const char* kSource = "FntHash";
}

void FntHashInit(FntHash* t, uint32_t codeCount) {
    // The bound on n stops the shift before it could wrap to 0 and loop forever; 100 codes give n
    // = 128 and mask 127, 0 codes give a single slot.
    uint32_t n = 1;
    while (n < codeCount && n < 0x80000000u) n <<= 1;
    t->slots.Truncate(0);
    t->mask = n - 1;
}

void FntHashInsert(FntHash* t, uint32_t code, const FntGlyphEntry& entry) {
    ED_ASSERT(code != 0 && code <= 0xFFFF, kSource, 10);
    if (t->slots.Count() == 0) t->slots.Extend(t->mask + 1, true);
    uint32_t home = code & t->mask;
    if (t->slots[home].code != 0) {
        // With mask 7, code 1 followed by code 9 moves 1 to slot 8 and puts 9 in slot 1 with next
        // = 8. The moved copy keeps its own next, so the older chain stays attached. An entry
        // pointer from FntHashFind may therefore show another code after an insertion.
        FntHashSlot moved = t->slots[home];
        const uint32_t at = t->slots.Add(moved) - 1; // Add returns the new count
        t->slots[home].next = at;
    }
    FntHashSlot& slot = t->slots[home];
    slot.entry = entry;
    slot.code = static_cast<uint16_t>(code);
}

const FntGlyphEntry* FntHashFind(const FntHash* t, uint32_t code) {
    if (code == 0 || t->slots.Count() == 0) return nullptr;
    uint32_t i = code & t->mask;
    for (;;) {
        const FntHashSlot& slot = t->slots[i];
        if (slot.code == code) return &slot.entry;
        if (slot.next == 0) return nullptr;
        i = slot.next;
    }
}

FntGlyphEntry* FntHashFind(FntHash* t, uint32_t code) {
    return const_cast<FntGlyphEntry*>(FntHashFind(static_cast<const FntHash*>(t), code));
}

void FntHashClear(FntHash* t) {
    t->slots = Array<FntHashSlot>();
}
