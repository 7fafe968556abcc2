// Text, coded-string walker: validates coded strings and skips their parts. The asserting
// walk checks strings the program built itself; the quiet walk checks strings from outside.
#include "Base/rtl/Log.h"
#include "Text/TextLocal.h"

namespace {

// Walks coded text strings unit by unit, either to validate them or to move a cursor past their
// parts. Walk checks the grammar by recursion, one level for each nested segment. The reading and
// skipping functions further down advance the caller's pointer through the same grammar with no
// end to test against, so they expect a well-formed string. TextParseBegin records the current
// range in the shared text context, where a failing check of the asserting walk finds it for its
// dump.
constexpr char kSource[] = "TextParser";

struct Walker {
    const wchar_t* end;
    bool assertOnError;
    bool failed = false;

    // A violation: quiet mode stops the walk; asserting mode dumps and fails.
    bool Check(bool ok, const char* expr, int line) {
        if (ok) return true;
        if (assertOnError) {
            // The dump takes the range TextParseBegin recorded, not this walker's own, so no units
            // are listed when no parse is recorded.
            TextContext* ctx = TextGetContext();
            LogPrintfA(LogProblem, "Text parser data string:");
            if (ctx->parse.start) TextLogUnits(ctx->parse.start, ctx->parse.end);
            LogPrintfA(LogProblem, "%s", "");
            if (ctx->parse.substitute) {
                LogPrintfA(LogProblem, "Text parser substitute string %u:", ctx->parse.substituteId);
                const wchar_t* s = ctx->parse.substitute;
                const wchar_t* e = s;
                while (*e) ++e;
                TextLogUnits(s, e);
            }
            EdErrorAssertFailed(expr, kSource, line);
        }
        failed = true;
        return false;
    }

    // Tests the bound before it reads each word. The first word without kTextWordBitMore is the
    // last of the number; the result is the position after it, or null.
    const wchar_t* SkipNumber(const wchar_t* p) {
        for (;;) {
            if (!Check(p < end, "data < term", __LINE__)) return nullptr;
            uint32_t w = uint16_t(*p++);
            if (!Check(TextIsNumberWord(w), "(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE", __LINE__)) return nullptr;
            if (!(w & kTextWordBitMore)) return p;
        }
    }

    const wchar_t* SkipLiteral(const wchar_t* p) {
        for (;;) {
            if (!Check(p < end, "data < term", __LINE__)) return nullptr;
            uint32_t u = uint16_t(*p++);
            if (u == kTextTermIntermediate) return p;
            if (!Check(u >= kTextStringCharFirst,
                       "(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)", __LINE__))
                return nullptr;
        }
    }

    // A string (or nested string) from p; returns the position after its 0 or 1.
    const wchar_t* Walk(const wchar_t* p, uint32_t depth) {
        // The outermost string has depth 0, so kTextMaxDepth levels of nesting below it still
        // pass. The limit bounds the recursion.
        if (!Check(depth <= kTextMaxDepth, "depth <= kTextMaxDepth", __LINE__)) return nullptr;
        for (;;) {
            // Item level.
            if (!Check(p < end, "data < term", __LINE__)) return nullptr;
            uint32_t u = uint16_t(*p);
            if (u == kTextTermIntermediate) {
                if (!Check(p + 1 < end, "data + 1 < term", __LINE__)) return nullptr;
                return p + 1;
            }
            if (u == kTextEnd) {
                // The 0 must be the last unit of the range. A nested string that stops on it
                // returns end, and the caller's next "data < term" check fails, so in a passing
                // string each segment closes with a 1.
                if (!Check(p + 1 == end, "data + 1 == term", __LINE__)) return nullptr;
                return p + 1;
            }
            if (u == kTextConcatLiteral) {
                if (!(p = SkipLiteral(p + 1))) return nullptr;
                continue;
            }
            if (u == kTextConcatCoded) ++p;
            if (!(p = SkipNumber(p))) return nullptr;
            // A key follows the id only when the next word has the more bit, so a key takes at
            // least two words. A word without the bit starts an argument or the next item.
            if (p < end && (uint16_t(*p) & kTextWordBitMore)) {
                if (!(p = SkipNumber(p))) return nullptr;
            }
            if (!Check(p <= end, "data <= term", __LINE__)) return nullptr;
            // Arguments.
            for (;;) {
                if (!Check(p < end, "data < term", __LINE__)) return nullptr;
                u = uint16_t(*p);
                // These low units are left unread: the item level takes them as a terminator or as
                // the start of the next item.
                if (u <= kTextConcatLiteral) break;
                if (TextIsParamSegment(u)) {
                    if (!(p = Walk(p + 1, depth + 1))) return nullptr;
                    continue;
                }
                if (!Check(TextIsParam(u), "IsParam(data)", __LINE__)) return nullptr;
                if (TextIsParamLiteral(u)) {
                    if (!(p = SkipLiteral(p + 1))) return nullptr;
                } else {
                    if (!Check(TextIsParamNumeric(u), "IsParamNumeric(data)", __LINE__)) return nullptr;
                    if (!(p = SkipNumber(p + 1))) return nullptr;
                }
            }
        }
    }
};

} // namespace

// Returns the position after the terminator that ended the walk, or null on a violation. That
// position can lie before end, so callers compare the two.
const wchar_t* TextValidate(const wchar_t* start, const wchar_t* end, bool assertOnError) {
    Walker w{end, assertOnError};
    return w.Walk(start, 0);
}

void TextCheck(const wchar_t* coded) {
    ED_ASSERT(coded != nullptr, kSource, __LINE__);
    const wchar_t* end = coded;
    while (*end) ++end;
    // The range includes the terminator, because Walk must meet the 0 as its last unit.
    ++end;
    TextParseBegin(coded, end, 0, nullptr);
    const wchar_t* after = TextValidate(coded, end, true);
    // A walk that stops early (a 1 at top level) leaves units behind.
    ED_ASSERT(after == end, kSource, __LINE__);
    TextParseEnd();
}

bool TextIsValid(CodedString coded) {
    // Stricter than Walk, which also accepts a terminator or a concatenation mark as the first
    // unit.
    if (!coded || !TextIsNumberWord(uint16_t(coded[0]))) return false;
    const wchar_t* end = coded;
    while (*end) ++end;
    ++end;
    return TextValidate(coded, end, false) == end;
}

void TextParseBegin(const wchar_t* start, const wchar_t* end, uint32_t substituteId, const wchar_t* substitute) {
    TextContext* ctx = TextGetContext();
    // One parse is recorded at a time. Only the pointers are kept, so the text must stay alive
    // until TextParseEnd clears them.
    ED_ASSERT(ctx->parse.start == nullptr, kSource, __LINE__);
    ctx->parse = {start, end, substituteId, substitute};
}

void TextParseEnd() {
    TextGetContext()->parse = {};
}

void TextLogUnits(const wchar_t* start, const wchar_t* end) {
    // Eight groups of four hex digits and a space, plus the terminator, make 41 characters. Ten
    // units print as a line of eight and a line of two.
    wchar_t line[8 * 5 + 1];
    uint32_t n = 0;
    for (const wchar_t* p = start; p < end; ++p) {
        static const wchar_t kHex[] = L"0123456789abcdef";
        uint32_t u = uint16_t(*p);
        for (int k = 0; k < 4; ++k) line[n * 5 + k] = kHex[(u >> (12 - 4 * k)) & 15];
        line[n * 5 + 4] = L' ';
        if (++n == 8 || p + 1 == end) {
            line[n * 5] = 0;
            LogPrintfW(LogProblem, L"%s", line);
            n = 0;
        }
    }
}

uint64_t TextReadNumber64(const wchar_t** p) {
    uint64_t value = 0;
    for (;;) {
        uint32_t w = uint16_t(*(*p)++);
        if (w & kTextWordBitMore) {
            // Words are digits in base kTextWordValueRange, highest first, each stored with
            // kTextWordValueBase added: digits 2 and 5 give 2 * range + 5.
            value = (value + (w & 0x7FFFu) - kTextWordValueBase) * kTextWordValueRange;
        } else {
            return value + w - kTextWordValueBase;
        }
    }
}

uint32_t TextReadNumber(const wchar_t** p) {
    // Keeps the low 32 bits of a larger number.
    return uint32_t(TextReadNumber64(p));
}

uint32_t TextReadId(const wchar_t** p, uint64_t* key) {
    if (**p == kTextConcatCoded) ++*p;
    uint32_t id = TextReadNumber(p);
    uint64_t k = 0;
    // The same test as in Walk tells a key from an argument; without a key the caller gets 0.
    if (uint16_t(**p) & kTextWordBitMore) k = TextReadNumber64(p);
    if (key) *key = k;
    return id;
}

void TextSkipNumber(const wchar_t** p) {
    while (uint16_t(*(*p)++) & kTextWordBitMore) {
    }
}

void TextSkipLiteral(const wchar_t** p) {
    while (*(*p)++ != kTextTermIntermediate) {
    }
}

// Passes over literal items until a coded item or a terminator comes. On true the cursor stands on
// the item, ready for TextReadId; on false it is already past the terminator.
bool TextNextItem(const wchar_t** p) {
    for (;;) {
        uint32_t u = uint16_t(**p);
        if (u == kTextTermIntermediate || u == kTextEnd) {
            ++*p;
            return false;
        }
        if (u != kTextConcatLiteral) return true;
        ++*p;
        TextSkipLiteral(p);
    }
}

// Starts just after a segment mark and ends after the nested string's terminator. It recurses
// through TextSkipArgument without counting depth.
void TextSkipNested(const wchar_t** p) {
    while (TextNextItem(p)) {
        TextReadId(p, nullptr);
        while (uint16_t(**p) > kTextConcatLiteral) TextSkipArgument(p);
    }
}

void TextSkipArgument(const wchar_t** p) {
    // The cursor must stand on an argument mark; a mark that is neither segment nor literal is
    // taken to precede a number.
    uint32_t mark = uint16_t(*(*p)++);
    if (TextIsParamSegment(mark)) TextSkipNested(p);
    else if (TextIsParamLiteral(mark)) TextSkipLiteral(p);
    else TextSkipNumber(p);
}
