// Param: the option table, the parse and the stored values.
#include "Core/Param.h"
#include "Core/ParamLocal.h"

#include "Base/rtl/CmdParser.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Os/OsCmd.h"
#include "Os/OsLock.h"
#include "Os/OsWin.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// Turns option words into typed values in g_paramState, and converts those values to text and
// back. The kOptions table ties a word to its kind and index, and the parse, the text output and
// the text input all walk it. ParamParse takes the lock and runs ParamParseLocked once, guarded by
// the parsed flag; the accessors then take the same lock and subtract the first index of their
// kind to find the slot. ParamWipeString removes a secret from its slot and from the command-line
// copies.
const char kSource[] = "Param";

// The kind goes unchanged into the parser's option table, so these numbers must stay the ones the
// parser takes.
constexpr uint32_t kKindSwitch = 0x000;
constexpr uint32_t kKindString = 0x300;
constexpr uint32_t kKindNumber = 0x400;

struct ParamOption {
    uint32_t kind;
    const wchar_t* word;
    ParamIndex index;
};

const ParamOption kOptions[] = {
    {kKindString, L"authsrv", kParamAuthSrv},    {kKindSwitch, L"bmp", kParamBmp},
    {kKindString, L"character", kParamCharacter}, {kKindSwitch, L"diag", kParamDiag},
    {kKindSwitch, L"dsound", kParamDsound},      {kKindSwitch, L"dx8", kParamDx8},
    {kKindString, L"email", kParamEmail},        {kKindSwitch, L"exit", kParamExit},
    {kKindNumber, L"fps", kParamFps},            {kKindSwitch, L"fqdn", kParamFqdn},
    {kKindSwitch, L"lodfull", kParamLodFull},    {kKindSwitch, L"image", kParamImage},
    {kKindString, L"map", kParamMap},            {kKindSwitch, L"mce", kParamMce},
    {kKindSwitch, L"mute", kParamMute},          {kKindSwitch, L"newauth", kParamNewAuth},
    {kKindSwitch, L"oldauth", kParamOldAuth},    {kKindSwitch, L"oldfov", kParamOldFov},
    {kKindString, L"password", kParamPassword},  {kKindSwitch, L"perf", kParamPerf},
    {kKindNumber, L"port", kParamPort},          {kKindString, L"portal", kParamPortal},
    {kKindString, L"portaldll", kParamPortalDll}, {kKindSwitch, L"repair", kParamRepair},
    {kKindSwitch, L"resetmap", kParamResetMap},  {kKindSwitch, L"nofqdn", kParamNoFqdn},
    {kKindSwitch, L"noshaders", kParamNoShaders}, {kKindSwitch, L"nosound", kParamNoSound},
    {kKindSwitch, L"noui", kParamNoUi},          {kKindSwitch, L"sndasio", kParamSndAsio},
    {kKindSwitch, L"sndfastbuf", kParamSndFastBuf}, {kKindSwitch, L"sndwinmm", kParamSndWinMm},
    {kKindSwitch, L"uninstall", kParamUninstall}, {kKindSwitch, L"update", kParamUpdate},
    {kKindSwitch, L"windowed", kParamWindowed},
};
// ParamParseLocked sizes and fills its parser table with the literal 35, so a new row here needs
// that number changed there too.
static_assert(sizeof kOptions / sizeof kOptions[0] == 35);

// Zeroing that the compiler may not drop as a dead store.
void CopyString(wchar_t* dest, const wchar_t* source) {
    StrCopyW(dest, source ? source : L"", kParamStringSize);
}

// Replaces every occurrence of value in text by '*'.
template <typename Ch>
void MaskIn(Ch* text, const Ch* value, size_t length) {
    // A zero length would match at once and move p back by one, and the loop would stay on the
    // same character for ever.
    if (!text || length == 0) return;
    for (Ch* p = text; *p; ++p) {
        // value has no zero within length, so the comparison fails at the end of text and does not
        // read past it.
        size_t k = 0;
        while (k < length && p[k] == value[k]) ++k;
        if (k == length) {
            for (size_t j = 0; j < length; ++j) p[j] = '*';
            // Stops on the last star and lets the loop's own step go past it: masking "ab" in
            // "xabab" gives "x****".
            p += length - 1;
        }
    }
}

// Masks a secret in every copy of the process command line this process keeps: the
// system's wide and narrow copies, the platform's copy and the runtime's argument vectors.
void MaskCommandLine(const wchar_t* value) {
    size_t length = wcslen(value);
    if (length == 0) return;
    MaskIn(GetCommandLineW(), value, length);
    MaskIn(const_cast<wchar_t*>(OsGetCommandLine()), value, length);
    // The C runtime fills the wide or the narrow argument vector depending on the program's entry
    // point, so either may be null.
    if (__wargv)
        for (int i = 0; i < __argc; ++i) MaskIn(__wargv[i], value, length);
    char narrow[4 * kParamStringSize];
    int n = WideCharToMultiByte(CP_ACP, 0, value, -1, narrow, sizeof narrow, nullptr, nullptr);
    // With a source length of -1 the count includes the terminator: 0 means the conversion failed,
    // and otherwise n - 1 bytes are the text to look for.
    if (n > 1) {
        MaskIn(GetCommandLineA(), narrow, static_cast<size_t>(n - 1));
        if (__argv)
            for (int i = 0; i < __argc; ++i) MaskIn(__argv[i], narrow, static_cast<size_t>(n - 1));
    }
    // The converted value is one more copy of the secret, left on the stack unless it is wiped.
    MemWipe(narrow, uint32_t(sizeof narrow));
}

} // namespace

ParamState g_paramState;

// Built at the first call, so code that runs during static initialisation can take the lock
// whatever the order of the source files.
OsLock& ParamLock() {
    static OsLock lock;
    return lock;
}

void ParamParseLocked(const wchar_t* text) {
    g_paramState.parsed = true;
    CmdOption table[35];
    for (uint32_t i = 0; i < 35; ++i) table[i] = {kOptions[i].kind, kOptions[i].word, kOptions[i].index};
    HCmdParser parser = CmdParserCreate(table, 35);
    ED_ASSERT(parser != HCmdParser::None, kSource, 81);
    // No error callback: an error ends the parse, and what was read before it stays.
    CmdParse(parser, nullptr, nullptr, text, nullptr);
    // Walks the whole table, not just the words given, so a parse also overwrites the slots of
    // absent options. Slots that no word names are left alone.
    for (const ParamOption& row : kOptions) {
        uint32_t i = row.index;
        switch (row.kind) {
        case kKindSwitch:
            // Checks the table row against the ranges in Param.h; a row whose kind and index
            // disagree would write outside the array of its kind.
            ED_ASSERT(i <= kParamSwitchLast, kSource, 95);
            g_paramState.switches[i] = CmdGetSwitch(parser, i);
            break;
        case kKindString: {
            ED_ASSERT(i >= kParamStringFirst && i <= kParamStringLast, kSource, 99);
            CopyString(g_paramState.strings[i - kParamStringFirst], CmdGetString(parser, i));
            // The parser's own copy of a secret does not outlive it.
            if (i == kParamPassword) {
                auto* copy = const_cast<wchar_t*>(CmdGetString(parser, i));
                MemWipe(copy, uint32_t(StrLenW(copy) * sizeof(wchar_t)));
            }
            break;
        }
        case kKindNumber:
            ED_ASSERT(i >= kParamNumberFirst && i <= kParamNumberLast, kSource, 105);
            g_paramState.numbers[i - kParamNumberFirst] = CmdGetNumber(parser, i);
            break;
        default:
            EdErrorAssertFailed("", kSource, 109);
        }
    }
    HandleClose(parser);
}


void ParamParse() {
    // The flag is tested and the parse run under one lock, so threads that arrive together parse
    // once.
    OsLockGuard guard(ParamLock());
    if (g_paramState.parsed) return;
    ParamParseLocked(nullptr);
}

uint32_t ParamGetSwitch(ParamIndex index) {
    ED_ASSERT(index <= kParamSwitchLast, kSource, 140);
    OsLockGuard guard(ParamLock());
    return g_paramState.switches[index];
}

uint32_t ParamSetSwitch(ParamIndex index, uint32_t value) {
    ED_ASSERT(index <= kParamSwitchLast, kSource, 147);
    OsLockGuard guard(ParamLock());
    g_paramState.switches[index] = value;
    return 1;
}

const wchar_t* ParamGetString(ParamIndex index) {
    ED_ASSERT(index >= kParamStringFirst && index <= kParamStringLast, kSource, 154);
    OsLockGuard guard(ParamLock());
    // Points into g_paramState and is not a copy: a kept pointer shows later ParamSetString
    // changes and reads empty after ParamWipeString.
    return g_paramState.strings[index - kParamStringFirst];
}

uint32_t ParamSetString(ParamIndex index, const wchar_t* text) {
    ED_ASSERT(index >= kParamStringFirst && index <= kParamStringLast, kSource, 160);
    OsLockGuard guard(ParamLock());
    CopyString(g_paramState.strings[index - kParamStringFirst], text);
    return 1;
}

uint32_t ParamGetNumber(ParamIndex index) {
    ED_ASSERT(index >= kParamNumberFirst && index <= kParamNumberLast, kSource, 167);
    OsLockGuard guard(ParamLock());
    return g_paramState.numbers[index - kParamNumberFirst];
}

void ParamWipeString(ParamIndex index) {
    ED_ASSERT(index >= kParamStringFirst && index <= kParamStringLast, kSource, 173);
    OsLockGuard guard(ParamLock());
    wchar_t* value = g_paramState.strings[index - kParamStringFirst];
    // Must come before the wipe, because the stored value is the text to search for.
    MaskCommandLine(value);
    MemWipe(value, uint32_t(sizeof g_paramState.strings[0]));
}

std::string ParamOptionsText() {
    std::string text;
    for (const ParamOption& o : kOptions) {
        if (o.index == kParamPassword) continue;
        wchar_t value[kParamStringSize + 16] = {};
        if (o.kind == kKindSwitch) {
            if (!ParamGetSwitch(o.index)) continue;
        } else if (o.kind == kKindNumber) {
            uint32_t n = ParamGetNumber(o.index);
            // Zero is also what an absent number reads as, so it gets no line.
            if (!n) continue;
            StrPrintfW(value, kParamStringSize, L"%u", n);
        } else {
            const wchar_t* s = ParamGetString(o.index);
            if (!s[0]) continue;
            StrCopyW(value, s, kParamStringSize);
        }
        wchar_t line[2 * kParamStringSize] = {};
        StrPrintfW(line, 2 * kParamStringSize, value[0] ? L"%s=%s\n" : L"%s\n", o.word, value);
        // Three bytes of UTF-8 for each UTF-16 unit is the most needed: 519 units take 1557 bytes,
        // which fits in 1560 with the terminator.
        char utf8[6 * kParamStringSize] = {};
        StrUtf8Encode(utf8, line, sizeof utf8);
        text += utf8;
    }
    return text;
}

uint32_t ParamApplyOptionsText(const std::string& text) {
    uint32_t applied = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        const size_t eq = line.find('=');
        const std::string word = line.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        const ParamOption* found = nullptr;
        for (const ParamOption& o : kOptions) {
            bool same = word.size() == std::wcslen(o.word);
            // Exact match, case included. Bytes of a multi-byte UTF-8 character are above 127 and
            // so match none of the ASCII words.
            for (size_t k = 0; same && k < word.size(); ++k) same = wchar_t(uint8_t(word[k])) == o.word[k];
            if (same) found = &o;
        }
        // A switch must come without '=' and the other kinds with one: "windowed" and "fps=60"
        // pass, "windowed=1" and "fps" are skipped. The length is counted in UTF-8 bytes, and
        // decoding gives no more UTF-16 units than bytes, so an accepted value fits in the wide
        // buffer below.
        if (!found || found->index == kParamPassword || value.size() >= kParamStringSize ||
            (found->kind == kKindSwitch) != (eq == std::string::npos)) {
            LogPrintfA(LogProblem, "Recorded option '%.32s' skipped", word.c_str());
            continue;
        }
        if (found->kind == kKindSwitch) {
            ParamSetSwitch(found->index, 1);
        } else if (found->kind == kKindNumber) {
            char* stop = nullptr;
            const unsigned long n = std::strtoul(value.c_str(), &stop, 10);
            // The whole value must be digits that strtoul consumes: "60x" leaves stop at the x and
            // the line is skipped.
            if (value.empty() || *stop != 0 || n > 0xFFFFFFFFul) {
                LogPrintfA(LogProblem, "Recorded option '%.32s' skipped", word.c_str());
                continue;
            }
            // Numbers have no setter, so the slot is written here under the lock; the other two
            // branches call setters that lock for themselves.
            OsLockGuard guard(ParamLock());
            g_paramState.numbers[found->index - kParamNumberFirst] = uint32_t(n);
        } else {
            wchar_t wide[kParamStringSize] = {};
            StrUtf8Decode(wide, value.c_str(), kParamStringSize);
            ParamSetString(found->index, wide);
        }
        ++applied;
    }
    return applied;
}
