// Url: the settings table, the page table and the link builders.
#include "Base/rtl/Url.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"

#include <atomic>

namespace {

// Crash reports name a failed check by its source name and this file's line: these checks
// have no fixed number of their own.
const char kSource[] = "Url";

// The one settings table of hosts, labels and fixed addresses (neutral defaults).
const UrlSettings s_settings = {
    /* gameSite */ "https://www.torvelin.example",
    /* accountSite */ "https://account.torvelin.example",
    /* helpSite */ "https://help.torvelin.example",
    /* wikiSite */ "https://wiki.torvelin.example",
    /* accountHome */ "https://account.torvelin.example/",
    /* passwordChange */ "https://account.torvelin.example/password-change",
    /* helpArticle */ "https://help.torvelin.example/hc/articles/account-security",
    /* helpHome */ "https://help.torvelin.example/",
    /* createAccountChs */ "https://account.torvelin.example/create?region=chs",
    /* createAccountJpn */ "https://account.torvelin.example/create?region=jpn",
    /* createAccountKor */ "https://account.torvelin.example/create?region=kor",
    /* store */ "https://store.torvelin.example/",
    /* createAccountCht */ "https://account.torvelin.example/create?region=cht",
    /* editAccountChs */ "https://account.torvelin.example/edit?region=chs",
    /* editAccountJpn */ "https://account.torvelin.example/edit?region=jpn",
    /* publisherAccounts */ "https://portal.torvelin.example/accounts",
    /* portalAccountEdit */ "https://portal.torvelin.example/accounts/edit",
    /* editAccountCht */ "https://account.torvelin.example/edit?region=cht",
    /* passwordCht */ "https://account.torvelin.example/password?region=cht",
    /* publisherLogin */ "https://portal.torvelin.example/login",
    /* makerSite */ "https://studio.torvelin.example/",
    /* supportFrench */ "https://support.torvelin.example/fr",
    /* supportGerman */ "https://support.torvelin.example/de",
    /* supportItalian */ "https://support.torvelin.example/it",
    /* supportSpanish */ "https://support.torvelin.example/es",
    /* supportJapanese */ "https://portal.torvelin.example/password-reset?lang=jpn",
    /* supportDefault */ "https://support.torvelin.example/",
    /* domainLabel */ "torvelin",
    /* topLevel */ L"example",
    /* accountServerPrefix */ L"auth",
    /* fileServerPrefix */ L"file",
    /* publisher */ L"Torvelin Code Signing",
};

// Indexed by LanguageId, so the order must follow the numbering 0 to 10; UrlSetLanguage keeps the
// index in range.
const char* const LanguageCodes[UrlLanguageCount] = {
    "en", "kr", "fr", "de", "it", "es", "cht", "chs", "jpn", "pl", "ru",
};

// Atomic because links may be built on one thread while another sets the language. It starts at 0,
// so links built before UrlSetLanguage are English.
std::atomic<LanguageId> s_language{0};

// A row uses at most one of datum and address, and the kind decides which one UrlBuildParam reads.
struct PageRow {
    UrlPageKind kind;
    // May be null only for kinds whose address has a form without it (0 and 5) or that never read
    // it (3 and 6); the others print it directly.
    const char* datum;                 // texts of kinds 0, 1, 2, 4, 5, 7
    // A pointer to a settings member, not a text, so the address itself is kept only in the
    // settings table.
    const char* UrlSettings::*address; // the fixed address of kind 3
};

constexpr PageRow Row(UrlPageKind kind, const char* datum = nullptr) {
    return PageRow{kind, datum, nullptr};
}
constexpr PageRow Fixed(const char* UrlSettings::*address) {
    return PageRow{UrlKindFixed, nullptr, address};
}

// The page id is the index, so a row inserted in the middle renumbers every page after it. Row 0
// only fills the place of id 0, which UrlBuildParam refuses. A row left out at the end would be
// zero-filled and act as a plain site page.
const PageRow Pages[UrlPageCount] = {
    /* 0 */ Row(UrlKindSite),
    /* 1 */ Row(UrlKindHelp, "3d-init-failure"),
    /* 2 */ Row(UrlKindHelp, "unsupported-hardware"),
    /* 3 */ Row(UrlKindWiki, "List_of_fansites"),
    /* 4 */ Row(UrlKindSite),
    /* 5 */ Row(UrlKindWiki, "Category:Guides"),
    /* 6 */ Row(UrlKindHelp, "graphics-driver-failure"),
    /* 7 */ Row(UrlKindHelp, "hardware-failure"),
    /* 8 */ Row(UrlKindHelp, "networknews"),
    /* 9 */ Row(UrlKindHelp, "new-player-faq"),
    /* 10 */ Fixed(&UrlSettings::accountHome),
    /* 11 */ Row(UrlKindAccount, "password-reset"),
    /* 12 */ Fixed(&UrlSettings::passwordChange),
    /* 13 */ Row(UrlKindHelp, "blocked-region"),
    /* 14 */ Row(UrlKindHelp, "gold-buying"),
    /* 15 */ Fixed(&UrlSettings::helpArticle),
    /* 16 */ Row(UrlKindHelp, "open-proxy"),
    /* 17 */ Fixed(&UrlSettings::helpHome),
    /* 18 */ Row(UrlKindSupport),
    /* 19 */ Row(UrlKindWiki, "Game_updates"),
    /* 20 */ Row(UrlKindWiki),
    /* 21 */ Row(UrlKindNews, "2"),
    /* 22 */ Row(UrlKindNews, "4"),
    /* 23 */ Row(UrlKindNews, "5"),
    /* 24 */ Row(UrlKindNews, "1"),
    /* 25 */ Row(UrlKindNews, "3"),
    /* 26 */ Fixed(&UrlSettings::createAccountChs),
    /* 27 */ Fixed(&UrlSettings::createAccountJpn),
    /* 28 */ Fixed(&UrlSettings::createAccountKor),
    /* 29 */ Fixed(&UrlSettings::store),
    /* 30 */ Fixed(&UrlSettings::createAccountCht),
    /* 31 */ Fixed(&UrlSettings::editAccountChs),
    /* 32 */ Fixed(&UrlSettings::editAccountJpn),
    /* 33 */ Fixed(&UrlSettings::publisherAccounts),
    /* 34 */ Fixed(&UrlSettings::portalAccountEdit),
    /* 35 */ Fixed(&UrlSettings::editAccountCht),
    /* 36 */ Fixed(&UrlSettings::passwordCht),
    /* 37 */ Fixed(&UrlSettings::publisherLogin),
    /* 38 */ Fixed(&UrlSettings::makerSite),
    /* 39 */ Row(UrlKindHelp, "articles/115015910888-Error-Code-45"),
    /* 40 */ Row(UrlKindNewsAnyArg, "11"),
    /* 41 */ Row(UrlKindNewsAnyArg, "12"),
    /* 42 */ Row(UrlKindNewsAnyArg, "13"),
    /* 43 */ Row(UrlKindNewsAnyArg, "14"),
    /* 44 */ Row(UrlKindNewsAnyArg, "15"),
    /* 45 */ Row(UrlKindNewsAnyArg, "16"),
    /* 46 */ Row(UrlKindNewsAnyArg, "17"),
    /* 47 */ Row(UrlKindNewsAnyArg, "18"),
    /* 48 */ Fixed(&UrlSettings::store),
    /* 49 */ Row(UrlKindNewsAnyArg, "20"),
    /* 50 */ Row(UrlKindNewsAnyArg, "21"),
    /* 51 */ Row(UrlKindNewsAnyArg, "23"),
};

// The cases are LanguageId values. Languages without a page of their own, such as 1 (kr) or 9
// (pl), take the default.
const char* SupportPage(LanguageId language) {
    switch (language) {
    case 2: return s_settings.supportFrench;
    case 3: return s_settings.supportGerman;
    case 4: return s_settings.supportItalian;
    case 5: return s_settings.supportSpanish;
    case 8: return s_settings.supportJapanese;
    default: return s_settings.supportDefault;
    }
}

// Narrower than the usual URL rule: "-", "." and "~" are not in the set, so UrlEncode escapes them
// too. Bytes above 0x7F fall outside every range.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

// The reference is to a constant of static lifetime, so callers may keep it and its texts without
// copying.
const UrlSettings& UrlGetSettings() {
    return s_settings;
}

void UrlSetLanguage(LanguageId language) {
    // The range check happens before the store, which lets UrlBuildParam index LanguageCodes
    // unchecked: 10 is kept, while 11 and -1 both become 0.
    s_language.store(language >= 0 && language < UrlLanguageCount ? language : 0);
}

LanguageId UrlGetLanguage() {
    return s_language.load();
}

void UrlBuild(uint32_t pageId, uint32_t size, char* buffer) {
    // The argument is empty rather than null, because UrlBuildParam requires a text and tests its
    // first character.
    UrlBuildParam(pageId, "", size, buffer);
}

void UrlBuildParam(uint32_t pageId, const char* argument, uint32_t size, char* buffer) {
    // Valid ids are 1 to 51; 0 is refused although the table has a row for it.
    ED_ASSERT(pageId != 0 && pageId < UrlPageCount, kSource, __LINE__);
    ED_ASSERT(argument != nullptr && size != 0 && buffer != nullptr, kSource, __LINE__);
    const PageRow& row = Pages[pageId];
    // Read once, so that one address never mixes two languages when another thread changes the
    // setting meanwhile.
    LanguageId language = UrlGetLanguage();
    const char* code = LanguageCodes[language];
    switch (row.kind) {
    case UrlKindSite:
        // Without a datum only the language code follows the site: page 4 in German ends in "/de".
        if (row.datum)
            StrPrintfA(buffer, size, "%s/%s/%s", s_settings.gameSite, row.datum, code);
        else
            StrPrintfA(buffer, size, "%s/%s", s_settings.gameSite, code);
        break;
    // The address has no language part, and an argument is ignored without a check.
    case UrlKindAccount:
        StrPrintfA(buffer, size, "%s/%s", s_settings.accountSite, row.datum);
        break;
    case UrlKindNews:
        // Only this kind insists on an empty argument; after the check it shares the format below
        // with UrlKindNewsAnyArg.
        ED_ASSERT(argument[0] == 0, kSource, __LINE__);
        [[fallthrough]];
    case UrlKindNewsAnyArg:
        StrPrintfA(buffer, size, "%s/herald/default.php?id=%s&lang=%s", s_settings.gameSite, row.datum, code);
        break;
    case UrlKindFixed:
        ED_ASSERT(argument[0] == 0, kSource, __LINE__);
        // The member pointer of the row picks the field out of the settings: page 10 copies
        // accountHome.
        StrCopyA(buffer, s_settings.*row.address, size);
        break;
    case UrlKindHelp:
        ED_ASSERT(argument[0] == 0, kSource, __LINE__);
        // The help centre's name for English differs from the code in the table: page 9 gives
        // "/hc/en-us/new-player-faq" in English and "/hc/fr/new-player-faq" in French.
        StrPrintfA(buffer, size, "%s/hc/%s/%s", s_settings.helpSite, language == 0 ? "en-us" : code, row.datum);
        break;
    case UrlKindWiki:
        // The argument wins over the datum and is inserted as it stands, so the caller must have
        // escaped it. Page 5 with no argument gives "Category:Guides", page 20 gives "Main_Page".
        StrPrintfA(buffer, size, "%s/wiki/%s", s_settings.wikiSite,
                   argument[0] ? argument : (row.datum ? row.datum : "Main_Page"));
        break;
    case UrlKindSupport:
        StrCopyA(buffer, SupportPage(language), size);
        break;
    default:
        ED_ASSERT(false, kSource, __LINE__);
    }
}

// The search text goes from wide characters to UTF-8, then to its escaped form, then into a query
// that is passed as the argument of the wiki's page 20.
void UrlBuildWikiSearch(const wchar_t* search, uint32_t size, char* buffer) {
    ED_ASSERT(search != nullptr && search[0] != 0, kSource, __LINE__);
    uint32_t utf8Size = StrUtf8Size(search);
    auto* utf8 = static_cast<char*>(MemAlloc(utf8Size, 0, kSource, __LINE__));
    StrUtf8Encode(utf8, search, utf8Size);
    // The worst case for the whole text, although the call below may write less: "a b" gives 3 * 3
    // + 1 = 10.
    uint32_t encodedSize = UrlEncodeSize(utf8);
    auto* encoded = static_cast<char*>(MemAlloc(encodedSize, 0, kSource, __LINE__));
    // The query lives in 256 bytes: the encoding is bounded to what fits after "?search=",
    // so that a long search is cut between escapes, never inside one.
    constexpr uint32_t QuerySize = 256;
    constexpr uint32_t PrefixLength = 8; // "?search="
    // The limit is 256 - 8 = 248 including the terminator, so at most 247 characters are written
    // and 8 + 247 + 1 fills the query exactly. For 100 bytes that all need escaping, 82 escapes
    // (246 characters) fit.
    UrlEncode(encoded, utf8, encodedSize < QuerySize - PrefixLength ? encodedSize : QuerySize - PrefixLength);
    char query[QuerySize];
    StrPrintfA(query, QuerySize, "?search=%s", encoded);
    // The query holds its own copy of the text by now, so both buffers can go before the link is
    // built.
    MemFree(encoded);
    MemFree(utf8);
    // Page 20 is the wiki row without a datum; the query takes the place of the page name after
    // "/wiki/".
    UrlBuildParam(20, query, size, buffer);
}

uint32_t UrlEncode(char* out, const char* utf8, uint32_t outSize) {
    ED_ASSERT(out != nullptr && utf8 != nullptr && outSize != 0, kSource, __LINE__);
    uint32_t n = 0;
    // Read as unsigned bytes, so that UTF-8 bytes above 0x7F do not turn negative and spoil the
    // shift that makes the hex digits.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p; ++p) {
        uint32_t piece = (IsUnreserved(*p) || *p == ' ') ? 1 : 3;
        // The 1 keeps room for the terminator, and testing before writing keeps escapes whole.
        // With outSize 4, "a&b" stops at "&" (1 + 3 + 1 = 5) and gives "a"; the later "b" is not
        // tried.
        if (n + piece + 1 > outSize) break;
        if (IsUnreserved(*p)) {
            out[n++] = static_cast<char>(*p);
        } else if (*p == ' ') {
            // A literal "+" in the text is escaped by the branch below, so it stays distinct from
            // a space.
            out[n++] = '+';
        } else {
            out[n++] = '%';
            out[n++] = StrHexDigit(*p >> 4);
            out[n++] = StrHexDigit(*p);
        }
    }
    // The test in the loop keeps n below outSize, so the terminator fits even when outSize is 1.
    out[n] = 0;
    return n;
}

uint32_t UrlEncodeSize(const char* utf8) {
    ED_ASSERT(utf8 != nullptr, kSource, __LINE__);
    return StrLenA(utf8) * 3 + 1;
}

// Prefix "auth", number 3 and program id 2 start the name with "auth3.2."; with program id 1 it
// starts with "auth3." and the domain label follows at once.
void DnsNameBuild(uint32_t domainIndex, const wchar_t* prefix, uint32_t number, uint32_t programId,
                  uint32_t size, wchar_t* out, bool fullyQualified) {
    ED_ASSERT(domainIndex == 0, kSource, __LINE__);
    ED_ASSERT(prefix != nullptr && size != 0 && out != nullptr, kSource, __LINE__);
    // Large enough for the dot, the ten digits of the largest 32-bit number and the terminator.
    wchar_t dottedId[16] = L"";
    if (programId != 1) StrPrintfW(dottedId, 16, L".%u", programId);
    // The domain label is the one narrow text here, hence %S in a wide format where %s takes wide
    // texts.
    StrPrintfW(out, size, L"%s%u%s.%S.%s", prefix, number, dottedId, s_settings.domainLabel,
               s_settings.topLevel);
    // The final dot marks the name as absolute, so a resolver does not try it with local search
    // suffixes.
    if (fullyQualified) StrAppendW(out, L".", size);
}

// ---- Web addresses -------------------------------------------------------------------------

namespace {

// Characters that never stand unescaped in an address: controls, space and the delimiters
// that no address may hold raw.
template <typename Char>
bool IsForbiddenInAddress(Char c) {
    // A negative char becomes a very large number here, so UTF-8 bytes above 0x7F pass, whether
    // char is signed or not.
    uint32_t u = static_cast<uint32_t>(c);
    if (u < 0x21 || u == 0x7F) return true;
    switch (u) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        return true;
    default:
        return false;
    }
}

template <typename Char>
bool IsAsciiAlnum(Char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Only the text is lowered, so the prefix must be given in lower case. A text shorter than the
// prefix fails at its terminator and is not read beyond it.
template <typename Char>
bool StartsWithI(const Char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        Char c = *text;
        if (c >= 'A' && c <= 'Z') c = Char(c - 'A' + 'a');
        if (c != Char(*prefix)) return false;
    }
    return true;
}

// "http://" or "https://" (any case), a host (a name of letters, digits, "-", "_", "." and
// characters beyond ASCII, or an address in brackets), an optional ":port" of digits, then
// nothing or a path, query or fragment; optional user information before the host ends with
// "@". No character of the address may be one that never stands unescaped in one.
template <typename Char>
bool IsWebAddress(const Char* address) {
    if (address == nullptr) return false;
    // The whole address is scanned first, path and query included, so the steps below need only
    // check the structure. Refusing the backslash matters for the host too, as browsers commonly
    // read it as a slash.
    for (const Char* p = address; *p; ++p)
        if (IsForbiddenInAddress(*p)) return false;
    const Char* p;
    if (StartsWithI(address, "http://"))
        p = address + 7;
    else if (StartsWithI(address, "https://"))
        p = address + 8;
    else
        return false;
    // From here to end is the authority: user information, host and port. What follows has passed
    // the character scan and is not checked further.
    const Char* end = p;
    while (*end && *end != '/' && *end != '?' && *end != '#') ++end;
    // The host follows the last "@" of the authority.
    for (const Char* q = p; q < end; ++q)
        if (*q == '@') p = q + 1;
    const Char* host = p;
    if (p < end && *p == '[') {
        for (++p; p < end && *p != ']'; ++p)
            if (!(IsAsciiAlnum(*p) || *p == ':' || *p == '.')) return false;
        // Refuses a bracket that is never closed, and the empty "[]".
        if (p == end || p == host + 1) return false;
        ++p; // the "]"
    } else {
        while (p < end && (IsAsciiAlnum(*p) || *p == '-' || *p == '_' || *p == '.' || uint32_t(*p) > 0x7F)) ++p;
        if (p == host) return false;
    }
    if (p < end && *p == ':') {
        const Char* digits = ++p;
        while (p < end && *p >= '0' && *p <= '9') ++p;
        // Five digits are enough for the highest port, 65535. A colon with no digits after it
        // passes.
        if (p - digits > 5) return false;
    }
    return p == end;
}

} // namespace

bool UrlIsWebAddressA(const char* address) { return IsWebAddress(address); }

bool UrlIsWebAddressW(const wchar_t* address) { return IsWebAddress(address); }
