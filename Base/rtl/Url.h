// Url: web links by page id and server host names (prefix Url, Dns). UrlBuild turns a page id
// (1 to 51) into a narrow address for the current link language; UrlOpenPage opens it in the
// user's browser (only http and https addresses are ever opened); DnsNameBuild builds the
// account- and file-server host names. Every host, domain label and fixed address comes from
// one settings table (UrlGetSettings). The link language is a process-wide word set at
// start-up; building links is reentrant; any thread may call. No lock.
#pragma once

#include <cstdint>

// Languages of links: 0 en, 1 kr, 2 fr, 3 de, 4 it, 5 es, 6 cht, 7 chs, 8 jpn, 9 pl, 10 ru.
using LanguageId = int;
constexpr LanguageId UrlLanguageCount = 11;

// How a page's address is built.
enum UrlPageKind : uint32_t {
    UrlKindSite = 0,        // game site [/ datum] / language
    UrlKindAccount = 1,     // account site / datum
    UrlKindNews = 2,        // news page with id datum and the language; no argument allowed
    UrlKindFixed = 3,       // the datum is the address; no argument allowed
    UrlKindHelp = 4,        // help centre /hc/<language>/<datum>; no argument allowed
    UrlKindWiki = 5,        // wiki /wiki/<argument, datum or Main_Page>
    UrlKindSupport = 6,     // the support page of the language
    UrlKindNewsAnyArg = 7,  // as UrlKindNews, the argument ignored
};

constexpr uint32_t UrlPageCount = 52; // rows 1 to 51 are pages

// The settings: every host name, domain label and fixed address the links and host names use.
// Values are neutral defaults under the reserved ".example" domain; a deployment sets its own.
struct UrlSettings {
    // Sites (no trailing slash).
    const char* gameSite;
    const char* accountSite;
    const char* helpSite;
    const char* wikiSite;
    // Fixed addresses of pages of kind 3.
    const char* accountHome;          // page 10
    const char* passwordChange;       // page 12
    const char* helpArticle;          // page 15
    const char* helpHome;             // page 17
    const char* createAccountChs;     // page 26
    const char* createAccountJpn;     // page 27
    const char* createAccountKor;     // page 28
    const char* store;                // pages 29 and 48
    const char* createAccountCht;     // page 30
    const char* editAccountChs;       // page 31
    const char* editAccountJpn;       // page 32
    const char* publisherAccounts;    // page 33
    const char* portalAccountEdit;    // page 34
    const char* editAccountCht;       // page 35
    const char* passwordCht;          // page 36
    const char* publisherLogin;       // page 37
    const char* makerSite;            // page 38
    // Support pages (kind 6).
    const char* supportFrench;
    const char* supportGerman;
    const char* supportItalian;
    const char* supportSpanish;
    const char* supportJapanese;      // the portal's password-reset page
    const char* supportDefault;       // every other language, Korean included
    // Host names: <prefix><number>[.<program id>].<domainLabel>.<topLevel>[.]
    const char* domainLabel;
    const wchar_t* topLevel;
    const wchar_t* accountServerPrefix;
    const wchar_t* fileServerPrefix;
    // The publisher whose code signature downloaded programs and libraries must carry: the
    // signer certificate's simple display name (its common name), compared exactly.
    const wchar_t* publisher;
};
const UrlSettings& UrlGetSettings();

// Link language.
void UrlSetLanguage(LanguageId language); // outside 0..10: English
LanguageId UrlGetLanguage();

// Links (narrow, cut to the buffer, always terminated).
void UrlBuild(uint32_t pageId, uint32_t size, char* buffer);
void UrlBuildParam(uint32_t pageId, const char* argument, uint32_t size, char* buffer);
void UrlBuildWikiSearch(const wchar_t* search, uint32_t size, char* buffer);

// Encodes UTF-8 text for a query: A-Z, a-z, 0-9 and "_" stay, a space becomes "+", any other
// byte "%XX". Stops before a piece that does not fit; always terminates. Returns the length.
uint32_t UrlEncode(char* out, const char* utf8, uint32_t outSize);
// 3 x length + 1: an output size that always holds the whole encoded text.
uint32_t UrlEncodeSize(const char* utf8);

// Opening in the browser. Only web addresses (UrlIsWebAddressA/W) are handed to the shell;
// others are refused (logged) with UrlOpenRefused. Otherwise the shell's result (above 32: success).
constexpr uintptr_t UrlOpenRefused = 5;
uintptr_t UrlOpenPage(uint32_t pageId);
uintptr_t UrlOpenA(const char* address);
uintptr_t UrlOpenW(const wchar_t* address);
// True for an address that UrlOpenA/W would hand to the shell: "http://" or "https://" (any
// case), a host (a name, or an address in brackets), an optional port of digits, and then
// nothing or a path, query or fragment; no control character, space, quote, angle bracket,
// backslash or other character that never stands unescaped in an address.
bool UrlIsWebAddressA(const char* address);
bool UrlIsWebAddressW(const wchar_t* address);

// Host names: domainIndex must be 0; programId 1 adds no dotted id; size in characters.
void DnsNameBuild(uint32_t domainIndex, const wchar_t* prefix, uint32_t number, uint32_t programId,
                  uint32_t size, wchar_t* out, bool fullyQualified);
