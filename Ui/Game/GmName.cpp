// GmName: see GmName.h.
#include "Ui/Game/GmName.h"

#include "Base/rtl/Char.h"
#include "Ed/EdError.h"

namespace {

// Checks character, guild and tag names against the rules of a script type, tidies typed names and
// checks e-mail addresses. The three public name checks differ only in the KindTable they pass to
// CheckName, which copies the input to the output, replaces offending characters with kGmNameMark
// and gathers the broken rules as bits. The length, rule and type getters read the same constant
// tables, so callers see the limits that the checks apply. Input and output of the checks must be
// separate buffers, because the input is read again after marks and the terminator have been
// written.
constexpr const char* kSource = "GmName";

// ---- Tables -------------------------------------------------------------------------------

struct KindTable {
    // These arrays are indexed by script type; the lengths count a wide character as two unless
    // the mode says narrow.
    uint32_t rules[kGmNameScriptCount];
    uint32_t minimum[kGmNameScriptCount];
    uint32_t maximum[kGmNameScriptCount];
    uint32_t mode;
};

// Mode bits.
constexpr uint32_t kModeOneWord = 1;    // the two-word rule is not demanded
constexpr uint32_t kModeMixedCase = 2;  // capitals anywhere, any letter first
constexpr uint32_t kModeNarrow = 4;     // every character counts once

constexpr KindTable kCharKind = {{119, 119, 59, 119, 23}, {4, 3, 3, 4, 3}, {16, 16, 19, 16, 19}, 0};
// Differs from character names only in the maximum for types 2 and 4: 31 instead of 19.
constexpr KindTable kGuildKind = {{119, 119, 59, 119, 23}, {4, 3, 3, 4, 3}, {16, 16, 31, 16, 31}, 0};
constexpr KindTable kTagKind = {{115, 115, 115, 115, 115}, {2, 2, 2, 2, 2}, {4, 4, 4, 4, 4}, kModeMixedCase | kModeNarrow};

struct TypeList {
    uint32_t count;
    uint32_t types[2];
};
// One row per territory, 0 to 6. The zero in the second place of a one-type row is filler, though
// 0 is also a valid type, so readers must go by the count.
constexpr TypeList kNameTypes[7] = {{1, {2, 0}}, {2, {4, 2}}, {1, {2, 0}}, {2, {1, 2}},
                                    {2, {3, 2}}, {2, {0, 2}}, {2, {0, 2}}};
// Each row keeps just the first type of the matching name row.
constexpr TypeList kTagTypes[7] = {{1, {2, 0}}, {1, {4, 0}}, {1, {2, 0}}, {1, {1, 0}},
                                   {1, {3, 0}}, {1, {0, 0}}, {1, {0, 0}}};

// Character classes.
constexpr uint32_t kClsRefused = 1;
constexpr uint32_t kClsSpace = 2;
constexpr uint32_t kClsLower = 4;
constexpr uint32_t kClsUpper = 8;
constexpr uint32_t kClsDigit = 16;
constexpr uint32_t kClsHangul = 32;
constexpr uint32_t kClsIdeo = 64;
constexpr uint32_t kClsKana = 128;
constexpr uint32_t kClsMiddleDot = 256;
constexpr uint32_t kClsProlonged = 512;
// Lies outside kClsAny, so it can never satisfy an allowedAfter mask; CheckName adds it beside the
// character's own class.
constexpr uint32_t kClsMisplaced = 0x400;
constexpr uint32_t kClsAny = 0x3FF;

constexpr wchar_t kMiddleDot = 0x30FB;
constexpr wchar_t kProlonged = 0x30FC;

bool IsIdeograph(uint32_t ch) { return ch >= CharCjkFirst && ch <= CharCjkLast; }
bool IsKana(uint32_t ch) { return (ch >= 0x3041 && ch <= 0x3094) || (ch >= 0x30A1 && ch <= 0x30FC); }
bool IsHangul(uint32_t ch) { return ch >= 0xAC00 && ch <= 0xD7A3; }

// The class of a character in a name type and the previous classes it may follow.
struct CharClass {
    uint32_t cls;
    // A mask of class bits. 0 means that the character is known but fits nowhere, so it is always
    // marked, while its class still lets CheckName report the specific rule.
    uint32_t allowedAfter;
};

CharClass Classify(uint32_t type, uint32_t ch, bool mixed) {
    const bool latinUpper = ch >= 'A' && ch <= 'Z';
    const bool latinLower = ch >= 'a' && ch <= 'z';
    const bool digit = ch >= '0' && ch <= '9';
    const bool space = ch == ' ';
    switch (type) {
    case kGmNameScriptLatin:
        // The masks are sums of class bits: 1 refused, 2 space, 4 lower, 8 upper. Unless case is
        // mixed, a capital may follow only a space or a refused character, and a small letter may
        // not follow a space, so words must look like "John": in "JoHn" the H is misplaced.
        if (latinUpper) return {kClsUpper, mixed ? 1u | 2u | 4u | 8u : 1u | 2u};
        if (latinLower) return {kClsLower, 1u | 4u | 8u};
        // A space may not follow a space, which also bars a leading one when the check starts as
        // if after a space.
        if (space) return {kClsSpace, kClsAny & ~kClsSpace};
        return {digit ? kClsDigit : kClsRefused, 0};
    case kGmNameScriptHangul:
        if (IsHangul(ch)) return {kClsHangul, kClsAny};
        if (digit) return {kClsDigit, kClsAny};
        if (latinUpper) return {kClsUpper, mixed ? 1u | 2u | 4u | 8u | 32u : 1u | 2u};
        if (latinLower) return {kClsLower, 1u | 4u | 8u | 16u | 32u};
        if (space) return {kClsSpace, kClsAny & ~kClsSpace};
        return {kClsRefused, 0};
    case kGmNameScriptIdeoA:
    case kGmNameScriptIdeoB: {
        const uint8_t bit = type == kGmNameScriptIdeoA ? 0x40 : 0x10;
        // Being in the ideograph range is not enough; the character must also carry this type's
        // flag.
        if (IsIdeograph(ch) && (CharCjkFlags(ch) & bit)) return {kClsIdeo, kClsAny};
        if (latinUpper) return {kClsUpper, mixed ? 1u | 2u | 4u | 8u | 64u : 1u | 2u};
        if (latinLower) return {kClsLower, 1u | 4u | 8u | 64u};
        return {space ? kClsSpace : digit ? kClsDigit : kClsRefused, 0};
    }
    case kGmNameScriptKana:
        if (IsIdeograph(ch) && (CharCjkFlags(ch) & 0x04)) return {kClsIdeo, kClsAny};
        // The middle dot and the prolonged mark lie inside the IsKana range, so they have to be
        // tested before it. Neither may follow a space or itself, and the prolonged mark needs an
        // ideograph or kana before it.
        if (ch == kMiddleDot) return {kClsMiddleDot, 4u | 8u | 16u | 32u | 64u | 128u};
        if (ch == kProlonged) return {kClsProlonged, 64u | 128u};
        if (IsKana(ch)) return {kClsKana, kClsAny};
        if (latinUpper) return {kClsUpper, mixed ? 1u | 2u | 4u | 8u | 64u | 128u : 1u | 2u};
        if (latinLower) return {kClsLower, 1u | 4u | 8u | 64u | 128u};
        return {space ? kClsSpace : digit ? kClsDigit : kClsRefused, 0};
    default: return {kClsRefused, 0};
    }
}

// Whether a character counts twice for the length in a name type.
bool IsWide(uint32_t type, uint32_t ch) {
    switch (type) {
    case kGmNameScriptIdeoA:
    case kGmNameScriptIdeoB: return IsIdeograph(ch);
    case kGmNameScriptKana: return IsIdeograph(ch) || IsKana(ch);
    // In the Latin and Hangul types each character counts once, Hangul syllables included.
    default: return false;
    }
}

void CheckName(const KindTable& kind, wchar_t* out, const wchar_t* in, uint32_t capacity, uint32_t type,
               uint32_t* result, uint32_t* remaining) {
    ED_ASSERT(out && in && capacity > 0 && result && remaining, kSource, 200);
    uint32_t dummyResult = 0, dummyRemaining = 0;
    if (!result) result = &dummyResult;
    if (!remaining) remaining = &dummyRemaining;
    *result = 0;
    *remaining = 0;
    if (!out || capacity == 0) return;
    if (!in) in = L"";

    // An unknown type gets no rules and a maximum of 0, and Classify refuses all its characters,
    // so any text given with it is marked throughout.
    const bool known = type < kGmNameScriptCount;
    const uint32_t rules = known ? kind.rules[type] : 0;
    const uint32_t minimum = known ? kind.minimum[type] : 0;
    const uint32_t maximum = known ? kind.maximum[type] : 0;
    const bool mixed = (kind.mode & kModeMixedCase) != 0;
    const bool narrow = (kind.mode & kModeNarrow) != 0;

    uint32_t left = maximum;
    // Starting as if after a space makes the first letter a capital. Mixed-case names start as if
    // after a refused character, which any letter may follow.
    uint32_t previous = mixed ? kClsRefused : kClsSpace;
    uint32_t gathered = 0;
    uint32_t length = 0;  // wide characters twice unless narrow
    uint32_t kept = 0;
    uint32_t wide = 0;
    bool flagged = false;
    // Keeps one place free for the terminator.
    while (kept + 1 < capacity && in[kept] != 0) {
        const uint32_t ch = static_cast<uint16_t>(in[kept]);
        const CharClass cc = Classify(type, ch, mixed);
        uint32_t cls = cc.cls;
        out[kept] = static_cast<wchar_t>(ch);
        bool mark = false;
        if (cls == kClsRefused) {
            mark = true;
            flagged = true;
        } else if (!(cc.allowedAfter & previous)) {
            mark = true;
            flagged = true;
            // The class itself is kept, so a misplaced digit or space still raises its own rule
            // further down.
            cls |= kClsMisplaced;
        }
        if (cls & kClsSpace) {
            // Marked without setting flagged: a well-placed but forbidden space is reported as the
            // space rule alone, not as a bad character. The Hangul digit test below does the same.
            if ((type == kGmNameScriptLatin || type == kGmNameScriptHangul) && (rules & kGmNameRuleNoSpaces)) mark = true;
        }
        if (type == kGmNameScriptHangul && (cls & kClsDigit) && (rules & kGmNameRuleNoDigits)) mark = true;
        if (mark) out[kept] = kGmNameMark;
        const bool isWide = IsWide(type, ch);
        if (isWide) ++wide;
        const uint32_t cost = (isWide && !narrow) ? 2 : 1;
        length += cost;
        // Stops at 0 instead of wrapping: with a maximum of 19, nine ideographs leave 1 and a
        // tenth leaves 0.
        left = left > cost ? left - cost : 0;
        gathered |= cls;
        // The next character is judged by the plain class, so one mistake does not spread: in
        // "john" only the j is marked.
        previous = cls & ~kClsMisplaced;
        // Letters in this type may follow a refused character but not a digit, so this keeps the
        // mark on the digit alone: in "A1b" the b stays clean.
        if (type == kGmNameScriptLatin && previous == kClsDigit) previous = kClsRefused;
        ++kept;
    }
    out[kept] = 0;
    // Text that did not fit the buffer is reported as over the maximum, even if the kept part is
    // short enough.
    const bool cut = in[kept] != 0;

    uint32_t res = 0;
    if (length < minimum) res |= kGmNameRuleMinLength;
    // Nothing was typed: besides the minimum length, a Latin name lacks its two words and the
    // other types lack their own script. The later tests on content are skipped.
    if (kept == 0 && !cut) {
        res |= type == kGmNameScriptLatin ? kGmNameRuleTwoWords : kGmNameRuleOwnScript;
        *result = res;
        *remaining = left;
        return;
    }
    if (length > maximum) res |= kGmNameRuleMaxLength;
    if (flagged || (gathered & (kClsRefused | kClsMisplaced))) res |= kGmNameRuleCharacters;
    // The Hangul type forbids digits only when its rules say so; the other types always do.
    if ((gathered & kClsDigit) && (type != kGmNameScriptHangul || (rules & kGmNameRuleNoDigits))) res |= kGmNameRuleNoDigits;
    const bool hasSpace = (gathered & kClsSpace) != 0;
    // The 0 covers a buffer with room for the terminator only, where nothing was kept but the
    // input was not empty.
    const uint32_t last = kept ? static_cast<uint16_t>(in[kept - 1]) : 0;
    switch (type) {
    case kGmNameScriptLatin:
        if (!(rules & kGmNameRuleNoSpaces)) {
            // The loop accepts a space after a letter without knowing whether more follows, so a
            // trailing one can be caught only here.
            if (last == ' ') {
                out[kept - 1] = kGmNameMark;
                res |= kGmNameRuleCharacters;
            }
            if (!hasSpace && !(kind.mode & kModeOneWord)) res |= kGmNameRuleTwoWords;
        } else if (hasSpace) {
            res |= kGmNameRuleNoSpaces;
        }
        break;
    case kGmNameScriptHangul:
        if (rules & kGmNameRuleNoSpaces) {
            if (hasSpace) res |= kGmNameRuleNoSpaces;
        } else if (last == ' ') {
            out[kept - 1] = kGmNameMark;
            res |= kGmNameRuleCharacters;
        }
        if ((rules & kGmNameRuleOwnScript) && !(gathered & kClsHangul)) res |= kGmNameRuleOwnScript;
        break;
    case kGmNameScriptIdeoA:
    case kGmNameScriptIdeoB:
        if (hasSpace) res |= kGmNameRuleNoSpaces;
        if ((rules & kGmNameRuleOwnScript) && !(gathered & kClsIdeo)) res |= kGmNameRuleOwnScript;
        break;
    case kGmNameScriptKana:
        if (last == ' ' || last == kMiddleDot) {
            out[kept - 1] = kGmNameMark;
            res |= kGmNameRuleCharacters;
        }
        // Any one of the four Japanese classes is enough, the middle dot and the prolonged mark
        // included.
        if ((rules & kGmNameRuleOwnScript) && !(gathered & (kClsIdeo | kClsKana | kClsMiddleDot | kClsProlonged)))
            res |= kGmNameRuleOwnScript;
        if (hasSpace) res |= kGmNameRuleNoSpaces;
        break;
    default: break;
    }
    if (cut) res |= kGmNameRuleMaxLength;

    // Over the maximum: mark the characters beyond it.
    if (res & kGmNameRuleMaxLength) {
        if (type == kGmNameScriptLatin || type == kGmNameScriptHangul || narrow || !known) {
            // One unit per character, so the surplus is simply the tail: 18 characters with a
            // maximum of 16 mark the last two. It is 0 when only the buffer was too short.
            const uint32_t excess = kept > maximum ? kept - maximum : 0;
            for (uint32_t i = kept - excess; i < kept; ++i) out[i] = kGmNameMark;
        } else {
            uint32_t count = kept;
            // count + wide is the length of what is left unmarked; marking goes backwards until it
            // fits. With a maximum of 19, eleven ideographs (22) lose two marks' worth and nine
            // (18) remain.
            while (count > 0 && (count - 1) + wide >= maximum) {
                if (IsWide(type, static_cast<uint16_t>(in[count - 1])) && wide > 0) --wide;
                out[count - 1] = kGmNameMark;
                --count;
            }
        }
    }
    *result = res;
    *remaining = left;
}

// Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
bool IsBlank(wchar_t ch) { return ch == ' ' || (ch >= 9 && ch <= 13); }

// With the login flag a backslash plays the part of the at sign.
bool IsAtSign(uint32_t ch, uint32_t flags) { return ch == '@' || ((flags & kGmNameEmailLogin) && ch == '\\'); }

}  // namespace

uint32_t GmNameNormalize(wchar_t* text) {
    ED_ASSERT(text, kSource, 100);
    if (!text) return kGmNameIncomplete;
    uint32_t write = 0;
    uint32_t kept = 0;
    bool wordStart = true;
    bool pendingBlank = false;
    for (uint32_t read = 0; text[read] != 0; ++read) {
        const wchar_t ch = text[read];
        if (IsBlank(ch)) {
            // A blank is only remembered and is written when another character follows. Leading
            // blanks, trailing blanks and repeats vanish that way, and writing never overtakes
            // reading in the shared buffer: "  jOHN   smith " becomes "John Smith".
            if (write > 0) pendingBlank = true;
            wordStart = true;
            continue;
        }
        if (pendingBlank) {
            text[write++] = L' ';
            pendingBlank = false;
        }
        text[write++] = static_cast<wchar_t>(wordStart ? CharToUpperAscii(ch) : CharToLowerAscii(ch));
        wordStart = false;
        // Blanks are not counted, so "a b" has two characters and passes while " a " does not; the
        // text is tidied in both cases.
        ++kept;
    }
    text[write] = 0;
    return kept < 2 ? kGmNameIncomplete : kGmNameOk;
}

uint32_t GmNameIsEmailChar(uint32_t ch, uint32_t flags) {
    if (ch > 0x7F) return 0;
    // Capitals are not accepted, so callers have to lower the character first, as GmNameCheckEmail
    // does.
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) return 1;
    if (ch == '+' || ch == '-' || ch == '.' || ch == '@' || ch == '_') return 1;
    if ((flags & kGmNameEmailLogin) && (ch == ';' || ch == '\\')) return 1;
    return 0;
}

uint32_t GmNameCheckEmail(wchar_t* out, const wchar_t* in, uint32_t capacity, uint32_t flags) {
    ED_ASSERT(out && capacity > 0, kSource, 101);
    if (!out || capacity == 0) return kGmNameIncomplete;
    if (!in) in = L"";
    const wchar_t separators[2] = {L'@', L'.'};
    const uint32_t separatorCount = (flags & kGmNameEmailNoDot) ? 1 : 2;
    uint32_t matched = 0;  // separators matched so far
    uint32_t result = kGmNameOk;
    uint32_t i = 0;
    uint32_t previous = 0;
    for (; i + 1 < capacity && in[i] != 0; ++i) {
        const uint32_t ch = CharToLowerAscii(static_cast<uint16_t>(in[i]));
        out[i] = static_cast<wchar_t>(ch);
        const uint32_t asSeparator = IsAtSign(ch, flags) ? '@' : ch;
        bool atPattern = false;
        if (matched < separatorCount && asSeparator == static_cast<uint32_t>(separators[matched])) {
            // Set only for the first at sign; a later one finds it false and is marked below.
            atPattern = matched == 0;
            ++matched;
            // An address that starts with the at sign has nothing before it.
            if (i == 0) result = kGmNameIncomplete;
        }
        bool ok = GmNameIsEmailChar(ch, flags) != 0;
        // Reading one ahead is within the string, as the current character is not its terminator.
        const bool isLast = in[i + 1] == 0;
        // The last character must be a letter or digit, so a trailing dot or sign is marked.
        if (ok && isLast && !((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))) ok = false;
        // A plus is accepted only before the at sign.
        if (ok && ch == '+' && matched > 0) ok = false;
        if (ok && IsAtSign(ch, flags) && !atPattern) ok = false;
        // Two separators in a row mark the second: the second dot in "a..b", the dot in "a@.b".
        if (ok && i > 0 && (ch == '.' || IsAtSign(ch, flags)) && (previous == '.' || IsAtSign(previous, flags)))
            ok = false;
        if (!ok) {
            out[i] = kGmNameMark;
            result = kGmNameBadChars;
        }
        previous = ch;
    }
    out[i] = 0;
    // Too long outranks a missing separator, which outranks bad characters; the marks in the
    // output remain in each case.
    if (in[i] != 0) return kGmNameTooLong;
    if (matched < separatorCount) return kGmNameIncomplete;
    return result;
}

uint32_t GmNameGetCharRules(uint32_t type) { return type < kGmNameScriptCount ? kCharKind.rules[type] : 0; }
uint32_t GmNameGetGuildRules(uint32_t type) { return type < kGmNameScriptCount ? kGuildKind.rules[type] : 0; }
uint32_t GmNameGetTagRules(uint32_t type) { return type < kGmNameScriptCount ? kTagKind.rules[type] : 0; }

namespace {
void GetLength(const KindTable& kind, uint32_t type, uint32_t* minimum, uint32_t* maximum) {
    const bool known = type < kGmNameScriptCount;
    // Either pointer may be null when only the other length is wanted.
    if (minimum) *minimum = known ? kind.minimum[type] : 0;
    if (maximum) *maximum = known ? kind.maximum[type] : 0;
}
const uint32_t* GetTypes(const TypeList* lists, int32_t territory, uint32_t* count) {
    // A territory outside 0 to 6, such as -1 or 7, falls back to row 0.
    const TypeList& list = lists[(territory >= 0 && territory <= 6) ? territory : 0];
    if (count) *count = list.count;
    // Points into a constant table that lasts as long as the program; the caller must not free it
    // and must read no more than count entries.
    return list.types;
}
}  // namespace

void GmNameGetCharLength(uint32_t type, uint32_t* minimum, uint32_t* maximum) { GetLength(kCharKind, type, minimum, maximum); }
void GmNameGetGuildLength(uint32_t type, uint32_t* minimum, uint32_t* maximum) { GetLength(kGuildKind, type, minimum, maximum); }
void GmNameGetTagLength(uint32_t type, uint32_t* minimum, uint32_t* maximum) { GetLength(kTagKind, type, minimum, maximum); }
const uint32_t* GmNameGetCharTypes(int32_t territory, uint32_t* count) { return GetTypes(kNameTypes, territory, count); }
// Guild names share the character names' table, so a change there affects both.
const uint32_t* GmNameGetGuildTypes(int32_t territory, uint32_t* count) { return GetTypes(kNameTypes, territory, count); }
const uint32_t* GmNameGetTagTypes(int32_t territory, uint32_t* count) { return GetTypes(kTagTypes, territory, count); }

void GmNameCheckChar(wchar_t* out, const wchar_t* in, uint32_t capacity, uint32_t type, uint32_t* result,
                     uint32_t* remaining) {
    CheckName(kCharKind, out, in, capacity, type, result, remaining);
}
void GmNameCheckGuild(wchar_t* out, const wchar_t* in, uint32_t capacity, uint32_t type, uint32_t* result,
                      uint32_t* remaining) {
    CheckName(kGuildKind, out, in, capacity, type, result, remaining);
}
void GmNameCheckTag(wchar_t* out, const wchar_t* in, uint32_t capacity, uint32_t type, uint32_t* result,
                    uint32_t* remaining) {
    // A full tag needs a capacity of 5, four characters and the terminator; with less, a valid
    // four-character tag is cut and reported as too long.
    CheckName(kTagKind, out, in, capacity, type, result, remaining);
}
