// The chat filter: normalisation and the trie matcher.
#include "Const/ConstFilter.h"

#include "Const/ConstGenerated.h"

#include <cwchar>
#include <vector>

namespace {

// Masks words in chat text by running several trie matchers side by side over a normalised copy.
// The copy has one character for each character of the text, so a position found in it is also the
// position to overwrite. ConstFilterChat starts a matcher at each non-blank character, Find moves
// it from state to state, and its mask is written only when it can go no further. Matchers read
// the copy, so masks already written do not disturb later matches.
constexpr wchar_t kBlank = L' ';
// Slots are reused in turn, so a matcher sees at most 17 non-blank characters. Its mask needs one
// failed lookup after the last letter, which leaves 16 for a word; longer trie words need more
// slots.
constexpr uint32_t kMatcherSlots = 17;
constexpr uint32_t kLevelCount = 3;

// Half-width katakana 0xFF66 to 0xFF9F as offsets from 0x3041 of their hiragana (the
// prolonged-sound mark stays itself at 0x30FC, the sound marks become 0x309B and 0x309C).
constexpr uint8_t kHalfWidthKana[0xFF9F - 0xFF66 + 1] = {
    0x51, 0x00, 0x02, 0x04, 0x06, 0x08, 0x42, 0x44, 0x46, 0x22, 0xBB, 0x01, 0x03, 0x05, 0x07, 0x09,
    0x0A, 0x0C, 0x0E, 0x10, 0x12, 0x14, 0x16, 0x18, 0x1A, 0x1C, 0x1E, 0x20, 0x23, 0x25, 0x27, 0x29,
    0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x31, 0x34, 0x37, 0x3A, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x43, 0x45,
    0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4E, 0x52, 0x5A, 0x5B,
};

struct Matcher {
    bool active = false;
    bool wordStart = false;
    bool sawBlank = false;
    uint32_t first = 0; // state: a range of trie entries
    uint32_t count = 0;
    size_t start = 0;
    size_t matchEnd = 0; // 0: no match yet
};

const ConstFilterEntry* Find(uint32_t first, uint32_t count, wchar_t c) {
    uint32_t lo = first;
    uint32_t hi = first + count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint16_t m = kConstFilterWords[mid].character;
        if (m == c) return &kConstFilterWords[mid];
        if (m < c) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return nullptr;
}

} // namespace

wchar_t ConstFilterNormalizeChar(wchar_t c) {
    // Has to come first: full-width A (0xFF21) becomes 0x41 here and then lower case below, and
    // full-width punctuation reaches the blank test.
    if (c >= 0xFF01 && c <= 0xFF5E) c = static_cast<wchar_t>(c - 0xFEE0);
    if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c + 32);
    if (c <= 255) {
        if ((c >= 32 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 191)) {
            return kBlank;
        }
        return c;
    }
    if ((c >= 0x3000 && c <= 0x301F) || (c >= 0x2010 && c <= 0x2670) || (c >= 0xFF61 && c <= 0xFF65)) return kBlank;
    if (c >= 0x30A1 && c <= 0x30F6) return static_cast<wchar_t>(c - 0x60);
    if (c >= 0xFF66 && c <= 0xFF9F) return static_cast<wchar_t>(0x3041 + kHalfWidthKana[c - 0xFF66]);
    return c;
}

void ConstFilterNormalize(wchar_t* out, const wchar_t* text) {
    size_t i = 0;
    for (; text[i]; ++i) out[i] = ConstFilterNormalizeChar(text[i]);
    out[i] = 0;
}

void ConstFilterChat(wchar_t* text, uint32_t level) {
    if (level == 0 || level > kLevelCount) return;
    size_t length = std::wcslen(text);
    std::vector<wchar_t> norm(length + 1);
    ConstFilterNormalize(norm.data(), text);
    Matcher slots[kMatcherSlots];
    uint32_t next = 0;
    // The terminator is looked up too, so that a match reaching the end of the text still gets its
    // mask.
    for (size_t i = 0; i <= length; ++i) {
        wchar_t c = norm[i];
        if (c == kBlank) {
            // Blanks leave the trie state alone, so a word spread over blanks can still match;
            // sawBlank lets action 1 refuse it.
            for (Matcher& m : slots) m.sawBlank = m.sawBlank || m.active;
            continue;
        }
        Matcher& fresh = slots[next];
        next = (next + 1) % kMatcherSlots;
        fresh = Matcher{};
        fresh.active = true;
        fresh.first = 0;
        fresh.count = kConstFilterWordsRoot;
        fresh.start = i;
        fresh.wordStart = i == 0 || norm[i - 1] == kBlank;
        for (Matcher& m : slots) {
            if (!m.active) continue;
            const ConstFilterEntry* e = Find(m.first, m.count, c);
            if (!e) {
                m.active = false;
                // matchEnd is the end of the longest match; while it is 0 the loop does not run.
                for (size_t k = m.start; k < m.matchEnd; ++k) {
                    if (norm[k] != kBlank) text[k] = L'-';
                }
                continue;
            }
            m.first = e->first;
            m.count = e->count;
            uint32_t action = e->action[level - 1];
            // The tests run in this order because each action turns into the next: 4 needs a word
            // end and becomes 3, 3 needs a word start and becomes 1, 1 needs no blank inside and
            // becomes 2, and 2 records the match.
            if (action == 4) {
                wchar_t after = i < length ? norm[i + 1] : 0;
                action = (after == 0 || after == kBlank) ? 3 : 0;
            }
            if (action == 3) action = m.wordStart ? 1 : 0;
            if (action == 1) action = m.sawBlank ? 0 : 2;
            if (action == 2) m.matchEnd = i + 1;
        }
    }
}
