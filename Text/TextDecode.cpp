// Text, decoder: substitutes stored strings into a decode request's coded string, innermost
// references first, expanding each template's placeholders with the item's arguments, until
// only literal text is left; then the language fixup makes the display text.
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Text/TextFile.h"
#include "Text/TextLocal.h"

#include <algorithm>

namespace {

constexpr char kSource[] = "TextDecode";
// A stage of a decode never grows past this many units: stored templates that multiply their
// arguments cannot make a text without bound.
constexpr uint32_t kMaxStageUnits = 1u << 20;
// Every delivery walks the whole stage, so the work of one request grows with the number of
// its items times the stage's length. A coded string from outside with tens of thousands of
// items would stall the thread for minutes: past this many units walked the request gives up.
constexpr uint32_t kMaxRequestWork = 16 * kMaxStageUnits;
// Units of an invalid display text dumped to the log (eight per line).
constexpr uint32_t kMaxDumpUnits = 512;

// Placeholders 1 to 9: "%num1%" .. "%num6%", "%str1%" .. "%str3%" (name and closing '%').
struct PlaceholderHashes {
    uint32_t hash[9];
    PlaceholderHashes() {
        static const wchar_t* const kNames[9] = {L"num1%", L"num2%", L"num3%", L"num4%", L"num5%",
                                                 L"num6%", L"str1%", L"str2%", L"str3%"};
        for (uint32_t i = 0; i < 9; ++i) hash[i] = StrHashIW(kNames[i]);
    }
};

uint32_t PlaceholderOf(const wchar_t* name) {
    static const PlaceholderHashes s_hashes;
    uint32_t h = StrHashIW(name, 5);
    for (uint32_t i = 0; i < 9; ++i)
        if (s_hashes.hash[i] == h) return i + 1;
    return 0;
}

void AddText(Array<wchar_t>& out, const wchar_t* text) {
    for (; *text; ++text) out.Add(*text);
}

// True when one of the arguments from p (up to the item's end) is a nested string holding a
// coded item.
bool NestedHoldsCoded(const wchar_t* p) {
    while (uint16_t(*p) > kTextConcatLiteral) {
        uint32_t mark = uint16_t(*p);
        if (TextIsParamSegment(mark)) {
            ++p;
            for (;;) {
                uint32_t u = uint16_t(*p);
                if (u == kTextTermIntermediate) {
                    ++p;
                    break;
                }
                if (u != kTextConcatLiteral) return true;
                ++p;
                TextSkipLiteral(&p);
            }
        } else {
            TextSkipArgument(&p);
        }
    }
    return false;
}

bool Collect(const wchar_t** p, Array<uint32_t>& ids) {
    bool any = false;
    while (TextNextItem(p)) {
        any = true;
        uint32_t id = TextReadId(p, nullptr);
        bool nestedCoded = false;
        while (uint16_t(**p) > kTextConcatLiteral) {
            if (TextIsParamSegment(uint16_t(**p))) {
                ++*p;
                if (Collect(p, ids)) nestedCoded = true;
            } else {
                TextSkipArgument(p);
            }
        }
        if (!nestedCoded) ids.Add(id);
    }
    return any;
}

// The key of the last occurrence of id in reading order, nested strings included.
void LastKey(const wchar_t** p, uint32_t id, uint64_t* key) {
    while (TextNextItem(p)) {
        uint64_t k = 0;
        if (TextReadId(p, &k) == id) *key = k;
        while (uint16_t(**p) > kTextConcatLiteral) {
            if (TextIsParamSegment(uint16_t(**p))) {
                ++*p;
                LastKey(p, id, key);
            } else {
                TextSkipArgument(p);
            }
        }
    }
}

// A number in decimal with "[sep]" between groups of three and the number tag after it.
void WriteNumber(Array<wchar_t>& out, uint32_t value) {
    wchar_t digits[10];
    uint32_t n = 0;
    uint32_t v = value;
    do {
        uint32_t digit = v % 10;
        ED_ASSERT(digit < 10, kSource, __LINE__);
        digits[n++] = wchar_t(L'0' + digit);
        v /= 10;
    } while (v);
    while (n-- > 0) {
        out.Add(digits[n]);
        if (n > 0 && n % 3 == 0) AddText(out, L"[sep]");
    }
    AddText(out, value == 1 ? L"[sing]" : L"[plur]");
}

// Writes the argument that fills placeholder k (1 to 9) of the item whose arguments start at
// args; nothing when the item has none.
void WriteArgument(Array<wchar_t>& out, const wchar_t* args, uint32_t k) {
    const wchar_t* p = args;
    while (uint16_t(*p) > kTextConcatLiteral) {
        uint32_t mark = uint16_t(*p);
        uint32_t slot = mark - 0x100;
        bool numeric = slot >= 1 && slot <= 6, literal = slot >= 7 && slot <= 9, segment = slot >= 10 && slot <= 12;
        if ((numeric || literal) ? slot == k : segment && slot - 3 == k) {
            ++p;
            if (numeric) {
                WriteNumber(out, TextReadNumber(&p));
            } else if (literal) {
                for (; *p != kTextTermIntermediate; ++p) out.Add(*p);
            } else {
                // A resolved nested string: literal runs only.
                while (*p != kTextTermIntermediate) {
                    ED_ASSERT(*p == kTextConcatLiteral, kSource, __LINE__);
                    for (++p; *p != kTextTermIntermediate; ++p) out.Add(*p);
                    ++p;
                }
            }
            return;
        }
        TextSkipArgument(&p);
    }
}

// Returns false when the output grew past the limit.
bool Expand(Array<wchar_t>& out, const wchar_t* templ, const wchar_t* args) {
    const wchar_t* t = templ;
    while (*t) {
        if (out.Count() > kMaxStageUnits) return false;
        if (*t != L'%') {
            out.Add(*t++);
            continue;
        }
        if (t[1] == L'%') {
            out.Add(L'%');
            t += 2;
            continue;
        }
        uint32_t k = PlaceholderOf(t + 1);
        const wchar_t* close = t + 1;
        while (*close && *close != L'%') ++close;
        if (!*close) break;
        t = close + 1;
        if (k) WriteArgument(out, args, k);
    }
    return out.Count() <= kMaxStageUnits;
}

struct Substituter {
    TextContext* ctx;
    uint32_t id;
    Array<wchar_t>& out;
    bool overflow = false;

    void Copy(const wchar_t* from, const wchar_t* to) {
        for (; from < to; ++from) out.Add(*from);
    }

    // A string or nested string from *p up to and including its terminator. Returns whether
    // the output still holds a coded item; sets *substituted when something was replaced.
    bool Run(const wchar_t** p, bool* substituted) {
        bool holdsCoded = false;
        for (;;) {
            const wchar_t* s = *p;
            uint32_t u = uint16_t(*s);
            if (u == kTextEnd || u == kTextTermIntermediate) {
                out.Add(*s);
                ++*p;
                return holdsCoded;
            }
            if (u == kTextConcatLiteral) {
                ++*p;
                TextSkipLiteral(p);
                Copy(s, *p);
                continue;
            }
            uint32_t itemId = TextReadId(p, nullptr);
            const wchar_t* args = *p;
            if (itemId == id && !NestedHoldsCoded(args)) {
                // Replaced by the expanded template (the concatenation mark goes with it).
                out.Add(kTextConcatLiteral);
                if (!Expand(out, ctx->templ.Data(), args)) overflow = true;
                out.Add(kTextTermIntermediate);
                while (uint16_t(**p) > kTextConcatLiteral) TextSkipArgument(p);
                *substituted = true;
                continue;
            }
            Copy(s, args);
            holdsCoded = true;
            bool inner = false, allLiteral = true;
            while (uint16_t(**p) > kTextConcatLiteral) {
                const wchar_t* a = *p;
                if (TextIsParamSegment(uint16_t(*a))) {
                    out.Add(*a);
                    ++*p;
                    if (Run(p, &inner)) allLiteral = false;
                } else {
                    TextSkipArgument(p);
                    Copy(a, *p);
                }
            }
            if (inner) {
                *substituted = true;
                if (allLiteral) ctx->ids.Add(itemId);
            }
        }
    }
};

void Release(TextContext* ctx, TextRequest* r) {
    if (--r->outstanding == 0) TextDecodeFinish(ctx, r);
}

// The gender suffixes appended to lines about a character (10 for one gender, 11 for the
// other): empty in a language whose words do not agree with the character, so their empty text
// is no sign of a string the content lacks.
constexpr uint32_t kTextGenderSuffixFirst = 10;
constexpr uint32_t kTextGenderSuffixLast = 11;
// The id that names no text: tables give it where a thing has no name, and its text is empty.
constexpr uint32_t kTextNone = 100298;
// The empty text: windows show it where they have nothing to say (a files count not known yet,
// an item or a skill without a description).
constexpr uint32_t kTextEmpty = 1;

// A string its file holds as the empty text: one the content lacks. Logged once per string and
// language, as information (content made for a few windows lacks most strings by design); the
// request goes on with the empty text.
void LogMissing(TextContext* ctx, uint32_t id, uint32_t row) {
    if ((id >= kTextGenderSuffixFirst && id <= kTextGenderSuffixLast) || id == kTextNone || id == kTextEmpty) return;
    if (row >= kTextLanguageRows || !ctx->stringsPerFile || id / ctx->stringsPerFile >= ctx->rows[row].Count()) return;
    TextFileEntry* file = ctx->rows[row][id / ctx->stringsPerFile];
    if (file->missingLogged.Test(id - file->first)) return;
    file->missingLogged.Set(id - file->first);
    LogPrintfA(LogInfo, "Text: string %u of language %u is missing", id, row);
}

} // namespace

void TextCollectLeaves(TextContext* ctx, const wchar_t* coded) {
    const wchar_t* p = coded;
    Collect(&p, ctx->ids);
}

void TextRequestLeaves(TextContext* ctx, TextRequest* r) {
    // One delivery substitutes every leaf occurrence of its string: each id is asked for
    // once, in the order of its first occurrence.
    Array<uint32_t> unique(ctx->ids.Data(), ctx->ids.Count());
    std::sort(unique.begin(), unique.end());
    unique.Truncate(uint32_t(std::unique(unique.begin(), unique.end()) - unique.begin()));
    Array<uint8_t> taken;
    taken.Extend(unique.Count(), true);
    Array<uint32_t> leaves;
    for (uint32_t id : ctx->ids) {
        uint32_t k = uint32_t(std::lower_bound(unique.begin(), unique.end(), id) - unique.begin());
        if (taken[k]) continue;
        taken[k] = 1;
        leaves.Add(id);
    }
    ctx->ids.Truncate(0);
    for (uint32_t id : leaves) {
        ++r->outstanding;
        TextCacheRequest(ctx, r, id, r->row);
    }
}

void TextDecodeDeliver(TextContext* ctx, TextRequest* r, uint32_t id, const uint8_t* record, uint32_t size) {
    ++ctx->deliveries;
    if (!record) r->failed = 1;
    if (r->failed) {
        Release(ctx, r);
        return;
    }
    Array<wchar_t>& source = r->buffer[r->active];
    if (source.Count() > kMaxRequestWork - r->work) {
        LogPrintfA(LogProblem, "Text: a coded string with string %u language %u holds too many items to show", id,
                   r->row);
        r->failed = 1;
        Release(ctx, r);
        return;
    }
    r->work += source.Count();
    TextCheck(source.Data());
    uint64_t key = 0;
    const wchar_t* p = source.Data();
    LastKey(&p, id, &key);
    if (!TextFileUnpackString(record, size, key, ctx->templ, ctx->payload)) {
        // Malformed stored data, or text deciphered with a wrong key.
        LogPrintfA(LogProblem, "Text: invalid stored string %u language %u", id, r->row);
        r->failed = 1;
        Release(ctx, r);
        return;
    }
    if (ctx->templ.Count() <= 1) LogMissing(ctx, id, r->row);
    r->active ^= 1;
    Array<wchar_t>& out = r->buffer[r->active];
    out.Truncate(0);
    ED_ASSERT(ctx->ids.Count() == 0, kSource, __LINE__);
    TextParseBegin(source.Data(), source.Data() + source.Count(), id, ctx->templ.Data());
    Substituter sub{ctx, id, out};
    bool substituted = false;
    p = source.Data();
    sub.Run(&p, &substituted);
    TextParseEnd();
    if (sub.overflow) {
        LogPrintfA(LogProblem, "Text: string %u language %u makes a text too long to show", id, r->row);
        ctx->ids.Truncate(0);
        r->failed = 1;
        Release(ctx, r);
        return;
    }
    TextCheck(out.Data());
    TextRequestLeaves(ctx, r);
    Release(ctx, r);
}

void TextDecodeFinish(TextContext* ctx, TextRequest* r) {
    Array<wchar_t>& source = r->buffer[r->active];
    Array<wchar_t>& out = r->buffer[r->active ^ 1];
    r->active ^= 1;
    out.Truncate(0);
    if (!r->failed) {
        TextFixupRun(ctx, out, source.Data(), r->row, r->gender);
        ED_ASSERT(out.Count() > 0 && out.Last() == 0, kSource, __LINE__);
        for (uint32_t i = 0; i + 1 < out.Count(); ++i) {
            uint32_t u = uint16_t(out[i]);
            if (u < 10 || (u >= 11 && u < 32)) {
                // The dump shows the start of a long text (one from outside can fill a
                // stage of a million units).
                uint32_t units = out.Count() - 1;
                LogPrintfA(LogProblem, "Invalid string:");
                TextLogUnits(out.Data(), out.Data() + (units < kMaxDumpUnits ? units : kMaxDumpUnits));
                if (units > kMaxDumpUnits) LogPrintfA(LogProblem, "(%u units in all)", units);
                out.Truncate(0);
                break;
            }
        }
    }
    if (out.Count() == 0) out.Add(0);
    // The record is unregistered before the callback, which may cancel or start requests;
    // it joins the free list after it, so a request started there takes another record.
    TextDecodeProc proc = r->proc;
    void* param = r->param;
    r->registered = 0;
    r->proc = nullptr;
    r->param = nullptr;
    if (proc) proc(param, out.Data());
    ctx->freeRequests.InsertTail(r);
}
