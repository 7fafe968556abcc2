// Str: the string hashes that key the system's string tables.
#include "Base/rtl/Str.h"

namespace {

// Folds text one character at a time into three running words and returns one of them as the hash.
// The narrow, wide and case-folding entry points differ only in how they widen or fold a character
// before Add, and each stops after count characters or at the terminator, whichever comes first.
const uint32_t kStrHashTable[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

struct HashState {
    uint32_t h = 0x325D1EAE;
    uint32_t x = 0xE2C15C9D;
    uint32_t a = 0x2170A28A;

    inline void Add(uint32_t c) {
        x = (x << 3) ^ c;
        a += kStrHashTable[x & 15];
        h ^= a + x;
    }
};

} // namespace

uint32_t StrHashA(const char* text, uint32_t count) {
    HashState s;
    for (uint32_t i = 0; i < count && text[i]; ++i)
        s.Add(static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i]))));
    return s.h;
}

uint32_t StrHashW(const wchar_t* text, uint32_t count) {
    HashState s;
    for (uint32_t i = 0; i < count && text[i]; ++i) s.Add(static_cast<uint16_t>(text[i]));
    return s.h;
}

uint32_t StrHashIW(const wchar_t* text, uint32_t count) {
    HashState s;
    for (uint32_t i = 0; i < count && text[i]; ++i) {
        uint32_t c = static_cast<uint16_t>(text[i]);
        // Only a to z fold: 'a' (0x61) hashes as 'A' (0x41).
        if (c >= 'a' && c <= 'z') c -= 0x20;
        s.Add(c);
    }
    return s.h;
}
