// Cmd: option table, tokenising, option matching with switch chains, values and response
// files.
#include "Base/rtl/CmdParser.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Base/rtl/Str.h"
#include "Os/OsCmd.h"

#include <cstring>
#include <cwchar>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "Cmd";
// Response files may name further response files; a deeper chain (or a file that names
// itself) is reported as an invalid file instead of recursing without end.
constexpr uint32_t kMaxResponseDepth = 16;

const wchar_t kSeparators[] = L" \"\t\r\n\x1A";
const wchar_t kOptionSeparators[] = L" \"\t\r\n\x1A-/=:+";

// The object behind an "HCmdParser" handle.
class CmdParser : public CRefObject {
public:
    ~CmdParser() override {
        for (CmdEntry& e : entries) MemFree(e.string);
    }
    Array<CmdEntry> entries;
    Array<uint32_t> indexMap; // entry number by index, ~0u where none
    Array<uint32_t> positional;
    uint32_t requiredCount = 0;
};

struct ParseContext {
    CmdParser* parser;
    CmdErrorProc error;
    CmdExtraArgProc extra;
    void* user;
    uint32_t pending;     // entry waiting for its value in the next token, ~0u when none
    uint32_t positionals; // positional arguments consumed
    uint32_t depth;       // response-file nesting
};

bool IsSep(wchar_t c, const wchar_t* set) { return c && wcschr(set, c) != nullptr; }

uint32_t Len(const wchar_t* s) { return static_cast<uint32_t>(wcslen(s)); }

uint32_t TypeOf(const CmdEntry& e) { return (e.flags & kCmdTypeMask) >> kCmdTypeShift; }

// One token by the string module's rules into an emptied builder.
bool NextToken(const wchar_t** cursor, Array<wchar_t>& out, const wchar_t* seps) {
    out.Truncate(0);
    return StrTokenToArrayW(cursor, out, seps);
}

CmdParser* ParserOf(HCmdParser h, int line) {
    ED_ASSERT(h != HCmdParser::None, kSource, line);
    return static_cast<CmdParser*>(HandleGetObject(reinterpret_cast<HandleRecord*>(h), HandleTagCmd));
}

uint32_t FindEntry(CmdParser* p, uint32_t index) {
    if (index < p->indexMap.Count()) return p->indexMap[index];
    for (uint32_t i = 0; i < p->entries.Count(); ++i)
        if (p->entries[i].index == index) return i;
    return ~0u;
}

void Report(ParseContext& ctx, int code, const wchar_t* a, const wchar_t* b) {
    if (!ctx.error) return;
    static const wchar_t* const kMessages[] = {L"Invalid argument: %ls", L"Invalid file: %ls",
                                               L"Argument %ls invalid value: %ls", L"Too few arguments",
                                               L"Too many arguments: %ls"};
    uint32_t size = (a ? Len(a) : 0) + (b ? Len(b) : 0) + 256;
    wchar_t* msg = static_cast<wchar_t*>(MemAlloc(size * 2, 0, kSource, 470));
    swprintf(msg, size, kMessages[code], a ? a : L"", b ? b : L"");
    ctx.error(msg, code, a, b, ctx.user);
    MemFree(msg);
}

// Sets an entry from value text (marks it as given).
void SetValue(ParseContext& ctx, CmdEntry& e, const wchar_t* text) {
    e.given = 1;
    switch (TypeOf(e)) {
    case kCmdSwitch: {
        uint32_t def = (e.flags & kCmdSwitchDefaultOn) ? 1 : 0;
        if (!text[0]) e.value = def ^ 1;
        else if (!wcscmp(text, L"+")) e.value = 1;
        else if (!wcscmp(text, L"-")) e.value = 0;
        else Report(ctx, kCmdErrorInvalidValue, e.name, text);
        break;
    }
    case kCmdFloat: {
        wchar_t* end = nullptr;
        float f = static_cast<float>(wcstod(text, &end));
        memcpy(&e.value, &f, 4);
        if (*end) Report(ctx, kCmdErrorInvalidValue, e.name, text);
        break;
    }
    case kCmdInt: {
        static_assert(sizeof(long) == 4, "32-bit conversions");
        wchar_t* end = nullptr;
        e.value = static_cast<uint32_t>(wcstol(text, &end, 0));
        if (*end) Report(ctx, kCmdErrorInvalidValue, e.name, text);
        break;
    }
    case kCmdUInt: {
        wchar_t* end = nullptr;
        e.value = static_cast<uint32_t>(wcstoul(text, &end, 0));
        if (*end) Report(ctx, kCmdErrorInvalidValue, e.name, text);
        break;
    }
    case kCmdString: {
        uint32_t n = Len(text);
        wchar_t* copy = static_cast<wchar_t*>(MemAllocCopy(text, (n + 1) * 2, 0, "Str", 40));
        MemFree(e.string);
        e.string = copy;
        break;
    }
    default:
        ED_ASSERT(false, kSource, 364);
    }
}

bool NamesMatch(const CmdEntry& e, const wchar_t* text, uint32_t n) {
    if (e.flags & kCmdCaseSensitive) return StrCompareW(e.name, text, n) == 0;
    return StrCompareIW(e.name, text, n) == 0;
}

// The longest named entry whose name is a prefix of text[0, n) and longer than minLen;
// ~0u when none. An exact match of the whole text wins at once.
uint32_t MatchName(CmdParser* p, const wchar_t* text, uint32_t n, uint32_t minLen) {
    uint32_t best = ~0u;
    uint32_t bestLen = 0;
    for (uint32_t i = 0; i < p->entries.Count(); ++i) {
        const CmdEntry& e = p->entries[i];
        if (!e.name || e.nameLength > n || e.nameLength <= minLen || e.nameLength == 0) continue;
        if (!NamesMatch(e, text, e.nameLength)) continue;
        if (e.nameLength == n) return i;
        if (e.nameLength > bestLen) {
            best = i;
            bestLen = e.nameLength;
        }
    }
    return best;
}

// Parses one token that starts with "-" or "/". False after kCmdErrorInvalidArgument (the token then
// falls through to the other kinds of argument).
bool ParseOptions(ParseContext& ctx, const wchar_t* token) {
    CmdParser* p = ctx.parser;
    const wchar_t* pos = token;
    Array<wchar_t> work;
    for (;;) {
        while (*pos && IsSep(*pos, kOptionSeparators)) ++pos;
        if (!*pos) return true;
        const wchar_t* partEnd = pos;
        while (*partEnd && !IsSep(*partEnd, kOptionSeparators)) ++partEnd;

        // Match names along the part; a switch followed by more text chains to the next
        // switch, which may be written by the part of its name after a prefix it shares
        // with the previous one. work always holds the text not yet matched.
        work.Truncate(0);
        for (const wchar_t* c = pos; c < partEnd; ++c) work.Add(*c);
        work.Add(0);
        uint32_t prev = ~0u; // the previous switch of the chain
        for (;;) {
            uint32_t match = ~0u;
            Array<wchar_t> cand;
            uint32_t kStart = prev == ~0u ? 0 : p->entries[prev].nameLength;
            for (uint32_t k = kStart + 1; k-- > 0 && match == ~0u;) {
                cand.Truncate(0);
                for (uint32_t i = 0; i < k; ++i) cand.Add(p->entries[prev].name[i]);
                for (uint32_t i = 0; i + 1 < work.Count(); ++i) cand.Add(work[i]);
                cand.Add(0);
                match = MatchName(p, cand.Data(), cand.Count() - 1, k);
            }
            if (match == ~0u) {
                Report(ctx, kCmdErrorInvalidArgument, work.Data(), nullptr);
                return false;
            }
            work.Truncate(0);
            for (uint32_t i = p->entries[match].nameLength; i < cand.Count(); ++i) work.Add(cand[i]);
            CmdEntry& e = p->entries[match];
            const wchar_t* rest = work.Data();
            if (TypeOf(e) == kCmdSwitch) {
                if (*rest) {
                    SetValue(ctx, e, L"");
                    prev = match;
                    continue;
                }
                // The character after the name in the token decides.
                if (*partEnd == L'+' || *partEnd == L'-') {
                    SetValue(ctx, e, *partEnd == L'+' ? L"+" : L"-");
                    ++partEnd;
                } else {
                    SetValue(ctx, e, L"");
                }
                pos = partEnd;
                break;
            }
            // An option with a value.
            if (*rest) {
                SetValue(ctx, e, rest);
                pos = partEnd;
                break;
            }
            if ((*partEnd == L'=' || *partEnd == L':') && partEnd[1]) {
                SetValue(ctx, e, partEnd + 1);
                return true; // the value takes the rest of the token
            }
            ctx.pending = match;
            pos = (*partEnd == L'=' || *partEnd == L':') ? partEnd + 1 : partEnd;
            break;
        }
    }
}

int ParseText(ParseContext& ctx, const wchar_t* text);

// A response file: "@name" (a path or packed file name). False stops the parse.
bool ParseResponseFile(ParseContext& ctx, const wchar_t* name) {
    if (ctx.depth >= kMaxResponseDepth) {
        Report(ctx, kCmdErrorInvalidFile, name, nullptr);
        return false;
    }
    HFile f = name[0] ? FileOpen(name, kFileAccessRead, nullptr) : HFile::None;
    if (f == HFile::None) {
        Report(ctx, kCmdErrorInvalidFile, name, nullptr);
        return false;
    }
    uint32_t chars = 0;
    wchar_t* text = FileReadText(f, &chars);
    if (!text) {
        HandleClose(f);
        Report(ctx, kCmdErrorInvalidFile, name, nullptr);
        return false;
    }
    // The file layer gives text with its byte-order mark; a file that reaches here without one
    // is outside data of an unknown form: refused, not a failed check.
    if (text[0] != 0xFEFF) {
        LogPrintfW(LogProblem, L"Response file %ls is not text with a byte-order mark; ignored\n", name);
        FileReleaseData(f, text);
        HandleClose(f);
        Report(ctx, kCmdErrorInvalidFile, name, nullptr);
        return false;
    }
    ++ctx.depth;
    int ok = ParseText(ctx, text + 1);
    --ctx.depth;
    FileReleaseData(f, text);
    HandleClose(f);
    return ok != 0;
}

int ParseText(ParseContext& ctx, const wchar_t* text) {
    CmdParser* p = ctx.parser;
    const wchar_t* cursor = text;
    Array<wchar_t> token;
    while (NextToken(&cursor, token, kSeparators)) {
        const wchar_t* t = token.Data();
        if (ctx.pending != ~0u) {
            CmdEntry& e = p->entries[ctx.pending];
            ctx.pending = ~0u;
            SetValue(ctx, e, t);
            continue;
        }
        if ((t[0] == L'-' || t[0] == L'/') && ParseOptions(ctx, t)) continue;
        if (t[0] == L'@') {
            if (!ParseResponseFile(ctx, t + 1)) return 0;
            continue;
        }
        if (ctx.positionals < p->positional.Count()) {
            SetValue(ctx, p->entries[p->positional[ctx.positionals++]], t);
            continue;
        }
        if (!ctx.extra || !ctx.extra(t, ctx.user)) {
            Report(ctx, kCmdErrorTooMany, t, nullptr);
            return 0;
        }
    }
    return 1;
}

} // namespace

HCmdParser CmdParserCreate(const CmdOption* table, uint32_t rows) {
    ED_ASSERT(table || rows == 0, kSource, 550);
    CmdParser* p = new (kSource, 563) CmdParser();
    uint32_t largest = 0;
    for (uint32_t i = 0; i < rows; ++i) {
        const CmdOption& row = table[i];
        bool positional = (row.flags & kCmdPositionalMask) != 0;
        ED_ASSERT(!positional || row.name == nullptr, kSource, 106);
        ED_ASSERT(positional || row.name != nullptr, kSource, 107);
        uint32_t type = (row.flags & kCmdTypeMask) >> kCmdTypeShift;
        ED_ASSERT(type <= kCmdUInt, kSource, 333);
        CmdEntry e{};
        e.flags = row.flags;
        e.name = row.name;
        e.index = row.index;
        e.nameLength = row.name ? Len(row.name) : 0;
        if (type == kCmdSwitch) e.value = (row.flags & kCmdSwitchDefaultOn) ? 1 : 0;
        if (type == kCmdString) e.string = static_cast<wchar_t*>(MemAlloc(2, MemAllocZero, "Str", 40));
        p->entries.Add(e);
        if (row.index > largest) largest = row.index;
    }
    uint32_t mapSize = rows ? largest + 1 : 0;
    if (mapSize > 2 * rows) mapSize = 2 * rows;
    for (uint32_t i = 0; i < mapSize; ++i) p->indexMap.Add(~0u);
    for (uint32_t i = 0; i < rows; ++i)
        if (table[i].index < mapSize && p->indexMap[table[i].index] == ~0u) p->indexMap[table[i].index] = i;
    // Entries whose index lies beyond the map are found by a linear search (FindEntry).
    for (uint32_t i = 0; i < rows; ++i)
        if ((table[i].flags & kCmdPositionalMask) == kCmdPositionalRequired) p->positional.Add(i);
    p->requiredCount = p->positional.Count();
    for (uint32_t i = 0; i < rows; ++i) {
        uint32_t kind = table[i].flags & kCmdPositionalMask;
        if (kind && kind != kCmdPositionalRequired) p->positional.Add(i);
    }
    return static_cast<HCmdParser>(reinterpret_cast<uintptr_t>(HandleCreate(p, "HCmdParser", HandleTagCmd)));
}

void HandleClose(HCmdParser parser) {
    ParserOf(parser, 600);
    HandleClose(reinterpret_cast<HandleRecord*>(parser));
}

int CmdParse(HCmdParser parser, CmdExtraArgProc extra, CmdErrorProc error, const wchar_t* text, void* user) {
    CmdParser* p = ParserOf(parser, 610);
    if (!text) {
        // The process command line without its first token (the program path).
        text = OsGetCommandLine();
        Array<wchar_t> skipped;
        NextToken(&text, skipped, kSeparators);
        while (*text == L' ') ++text;
    }
    ParseContext ctx{p, error, extra, user, ~0u, 0, 0};
    if (!ParseText(ctx, text)) return 0;
    if (ctx.positionals < p->requiredCount) {
        Report(ctx, kCmdErrorTooFew, nullptr, nullptr);
        return 0;
    }
    return 1;
}

const CmdEntry* CmdGetEntry(HCmdParser parser, uint32_t index) {
    CmdParser* p = ParserOf(parser, 531);
    uint32_t i = FindEntry(p, index);
    ED_ASSERT(i != ~0u, kSource, 535);
    return &p->entries[i];
}

uint32_t CmdGetSwitch(HCmdParser parser, uint32_t index) { return CmdGetEntry(parser, index)->value; }

uint32_t CmdGetNumber(HCmdParser parser, uint32_t index) { return CmdGetEntry(parser, index)->value; }

const wchar_t* CmdGetString(HCmdParser parser, uint32_t index) { return CmdGetEntry(parser, index)->string; }
