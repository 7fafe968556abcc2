// Text, coded-string writer: appends coded items, numbers and whole coded strings to a
// growable UTF-16 array.
#include "Base/rtl/Log.h"
#include "Text/TextLocal.h"

namespace {

constexpr char kSource[] = "TextEncode";

// Before an item: a non-empty array ends with its terminator, which becomes the
// concatenation mark.
void OpenItem(Array<wchar_t>& out) {
    if (out.Count() == 0) return;
    ED_ASSERT(out.Last() == kTextEnd, kSource, __LINE__);
    out.Last() = kTextConcatCoded;
}

void FinishItem(Array<wchar_t>& out) {
    ED_ASSERT(out.Count() > 0, kSource, __LINE__);
    wchar_t last = out.Last();
    ED_ASSERT(last != kTextEnd && last != kTextConcatCoded && last != kTextConcatLiteral, kSource, __LINE__);
    out.Add(kTextEnd);
}

bool IsProtected(TextId id) {
    TextContext* ctx = TextGetContext();
    return id < ctx->protectedCount && ctx->protectedBits &&
           (ctx->protectedBits[id / 32] & (1u << (id % 32))) != 0;
}

void EncodeArguments(Array<wchar_t>& out, va_list args) {
    for (;;) {
        uint32_t slot = va_arg(args, uint32_t);
        if (slot == kTextParamEnd) break;
        out.Add(wchar_t(0x100 + slot));
        if (slot >= kTextParamStr1 && slot <= kTextParamStr3) {
            const wchar_t* text = va_arg(args, const wchar_t*);
            ED_ASSERT(text != nullptr, kSource, __LINE__);
            for (; *text; ++text) {
                // Units below 10 are the grammar's own: text from outside (a player's name,
                // a chat line) that holds one loses it instead of breaking the string.
                if (uint16_t(*text) < kTextStringCharFirst) continue;
                if (*text == L'[' || *text == L'\\' || *text == L']') out.Add(L'\\');
                out.Add(*text);
            }
            out.Add(kTextTermIntermediate);
        } else if (slot >= kTextParamCoded1 && slot <= kTextParamCoded3) {
            CodedString nested = va_arg(args, CodedString);
            ED_ASSERT(nested != nullptr, kSource, __LINE__);
            for (; *nested; ++nested) out.Add(*nested);
            out.Add(kTextTermIntermediate);
        } else {
            TextEncodeNumber(out, va_arg(args, uint32_t));
        }
    }
}

} // namespace

void TextEncodeNumberWords(Array<wchar_t>& out, uint64_t value, bool key) {
    wchar_t digits[8];
    uint32_t n = 0;
    do {
        digits[n++] = wchar_t(value % kTextWordValueRange + kTextWordValueBase);
        value /= kTextWordValueRange;
    } while (value);
    // A key is told from arguments by the continuation bit of its first word.
    if (key && n == 1) digits[n++] = wchar_t(kTextWordValueBase);
    while (n-- > 0) out.Add(wchar_t(digits[n] | (n ? kTextWordBitMore : 0)));
}

void TextEncodeNumber(Array<wchar_t>& out, uint64_t value) {
    TextEncodeNumberWords(out, value, false);
}

void TextEncodeItem(Array<wchar_t>& out, TextId id, va_list args) {
    OpenItem(out);
    if (IsProtected(id)) {
        LogPrintfA(LogProblem, "Text: Encoding encrypted string (%u). Check this string's security field.", id);
        id = 0;
    }
    TextEncodeNumber(out, id);
    EncodeArguments(out, args);
    FinishItem(out);
}

void TextEncodeCodedItem(Array<wchar_t>& out, const wchar_t* codedId, va_list args) {
    ED_ASSERT(codedId != nullptr, kSource, __LINE__);
    OpenItem(out);
    const wchar_t* p = codedId;
    for (int part = 0; part < 2; ++part) {
        // The id, then the key when the word after the id carries the continuation bit.
        if (part == 1 && !(uint16_t(*p) & kTextWordBitMore)) break;
        for (;;) {
            wchar_t w = *p++;
            ED_ASSERT(TextIsNumberWord(uint16_t(w)), kSource, __LINE__);
            out.Add(w);
            if (!(uint16_t(w) & kTextWordBitMore)) break;
        }
    }
    EncodeArguments(out, args);
    FinishItem(out);
}

void TextEncodeConcat(Array<wchar_t>& out, CodedString coded) {
    ED_ASSERT(coded != nullptr, kSource, __LINE__);
    OpenItem(out);
    for (; *coded; ++coded) out.Add(*coded);
    FinishItem(out);
}
