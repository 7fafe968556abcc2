// Text internals: the per-thread text context, the coded-string writer and walker, the
// string cache and the decoder, shared by the Text sources (and the module's tests).
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/BitArray.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Text/TextApi.h"

#include <cstdarg>
#include <cstdint>

// ---- Code units of coded strings -------------------------------------------------------
enum : uint16_t {
    kTextEnd = 0,
    kTextTermIntermediate = 1, // ends a literal run, a literal argument or a nested string
    kTextConcatCoded = 2,      // before every further text id
    kTextConcatLiteral = 3,    // opens a literal run
    kTextStringCharFirst = 10, // first unit allowed as a text character
    kTextWordValueBase = 0x100,
    kTextWordBitMore = 0x8000,
};
constexpr uint32_t kTextWordValueRange = 0x7F00;

inline bool TextIsNumberWord(uint32_t unit) { return (unit & 0x7FFFu) >= kTextWordValueBase; }
inline bool TextIsParam(uint32_t unit) { return unit >= 0x101 && unit <= 0x10F; }
inline bool TextIsParamSegment(uint32_t unit) { return unit >= 0x10A && unit <= 0x10C; }
inline bool TextIsParamLiteral(uint32_t unit) { return unit >= 0x107 && unit <= 0x109; }
inline bool TextIsParamNumeric(uint32_t unit) {
    return (unit >= 0x101 && unit <= 0x106) || (unit >= 0x10D && unit <= 0x10F);
}

// Nested strings deeper than this are refused by the walker (outside data cannot exhaust
// the stack).
constexpr uint32_t kTextMaxDepth = 32;

// ---- Context ---------------------------------------------------------------------------
struct TextScratch {
    Array<wchar_t> text;
    ListLink link;
};

struct TextFileEntry {
    uint32_t loaderCalled;
    uint32_t retryMs;
    uint32_t openFailed; // its last try could not open it
    wchar_t name[kFilePackedNameSize];
    HFile handle;
    uint32_t row;
    uint32_t first;
    uint32_t end;
    ListLink link;
    BitArray missingLogged; // strings of the file (id - first) whose absence was logged
};

struct TextCacheEntry {
    uint64_t key; // id | row << 32
    Array<TextRequest*> waiting;
    uint8_t* record; // null until loaded
    uint32_t recordSize;
    uint32_t lastUse;
    HashLink hash;
    ListLink lru;
    ListLink ready;
};

struct TextRequest {
    TextDecodeProc proc;
    void* param;
    uint32_t active; // 0 or 1: which buffer holds the current stage
    Array<wchar_t> buffer[2];
    uint32_t row;
    uint32_t outstanding;
    uint32_t gender;
    uint32_t failed; // a string could not be had: the request completes with an empty text
    uint32_t work;   // units of the stages its deliveries have walked so far (bounded)
    uint32_t registered;
    ListLink link;
};

// One run of the language fixup.
struct TextRun {
    const wchar_t* start;
    const wchar_t* last;
    uint32_t kind;
    const struct TextFixupEntry* entry;
    // What the tags before the run say, found in one pass over the runs.
    uint8_t pluralBefore; // the nearest number marker before, up to an article or [b], is plural
    uint8_t nosepBefore;  // a [nosep] stands before, with no other-character run or [b] between
    uint16_t wordEndBefore; // the last character of the nearest word run before; 0 for none
};

struct TextParseRecord {
    const wchar_t* start;
    const wchar_t* end;
    uint32_t substituteId;
    const wchar_t* substitute;
};

using TextCacheHash = Hash<TextCacheEntry, HashByMember<TextCacheEntry, uint64_t, &TextCacheEntry::key>>;

struct TextContext {
    TextContext();
    ~TextContext();

    uint32_t inUseCount = 0;
    List<TextScratch> inUse;
    uint32_t freeCount = 0;
    List<TextScratch> freeBuffers;

    TextParseRecord parse = {};

    TextLoaderProc loader = nullptr;
    List<TextCacheEntry> readyList;
    TextCacheHash cache;
    List<TextCacheEntry> lru;
    Array<TextFileEntry*> rows[kTextLanguageRows];
    List<TextFileEntry> loading;
    uint32_t stringsPerFile = 0;
    uint32_t clock = 0;
    uint32_t running = 0; // the cache is delivering (nested runs only queue)
    uint32_t deliveries = 0;   // strings delivered to requests (a figure for tests)
    uint32_t loadAttempts = 0; // load steps that got past the retry pacing (a figure for tests)

    Array<uint8_t> payload;
    Array<uint32_t> ids;
    Array<wchar_t> templ;

    List<TextRequest> active;
    List<TextRequest> freeRequests;

    Array<TextRun> runs;

    uint32_t gender = 0;
    uint32_t language = 0;
    uint32_t protectedCount = 0;
    const uint32_t* protectedBits = nullptr;
};

// The calling thread's context (created on first use in the process default context).
TextContext* TextGetContext();

// ---- Writer (TextEncode.cpp) -----------------------------------------------------------
void TextEncodeItem(Array<wchar_t>& out, TextId id, va_list args);
void TextEncodeCodedItem(Array<wchar_t>& out, const wchar_t* codedId, va_list args);
void TextEncodeConcat(Array<wchar_t>& out, CodedString coded);
void TextEncodeNumber(Array<wchar_t>& out, uint64_t value);
// Appends the number words of a value (most significant digit first); a key (forceMore)
// always starts with a word carrying the continuation bit.
void TextEncodeNumberWords(Array<wchar_t>& out, uint64_t value, bool key);

// ---- Walker (TextParser.cpp) -----------------------------------------------------------
// Walks the string from start; returns the position after its terminator, or null at the
// first violation (asserting mode dumps it to the log and fails an assertion instead).
const wchar_t* TextValidate(const wchar_t* start, const wchar_t* end, bool assertOnError);
// Validates a whole zero-terminated string (asserting).
void TextCheck(const wchar_t* coded);
// Records the string being parsed (and the template being substituted) for diagnostics.
void TextParseBegin(const wchar_t* start, const wchar_t* end, uint32_t substituteId, const wchar_t* substitute);
void TextParseEnd();
// Dumps units to the log in groups of eight ("%04x ").
void TextLogUnits(const wchar_t* start, const wchar_t* end);
// Reading primitives over a valid string.
uint32_t TextReadNumber(const wchar_t** p);
uint64_t TextReadNumber64(const wchar_t** p);
// Reads an id and its optional key (0 when absent).
uint32_t TextReadId(const wchar_t** p, uint64_t* key);
void TextSkipNumber(const wchar_t** p);
void TextSkipLiteral(const wchar_t** p);
// Skips one argument (its mark included).
void TextSkipArgument(const wchar_t** p);
// Steps over the literal runs at *p: true when a coded item starts there, false (with the
// terminator that ends the string or nested string consumed) when none is left.
bool TextNextItem(const wchar_t** p);
// Skips a nested string up to and past its terminator.
void TextSkipNested(const wchar_t** p);

// ---- Cache and decoder -----------------------------------------------------------------
void TextCacheRequest(TextContext* ctx, TextRequest* request, uint32_t id, uint32_t row);
void TextCacheRun(TextContext* ctx, uint32_t elapsedMs);
void TextCacheFree(TextContext* ctx);
// Collects into ctx->ids the ids of the items none of whose nested arguments holds a
// coded item.
void TextCollectLeaves(TextContext* ctx, const wchar_t* coded);
// Makes the cache requests of the ids collected in ctx->ids (each id once) and empties it.
void TextRequestLeaves(TextContext* ctx, TextRequest* request);
// Delivery of string `id` to a request (record null: the string cannot be had).
void TextDecodeDeliver(TextContext* ctx, TextRequest* request, uint32_t id, const uint8_t* record, uint32_t size);
void TextDecodeFinish(TextContext* ctx, TextRequest* request);

// ---- Language fixup (TextFixup.cpp) ----------------------------------------------------
// Writes the display text of the last decode stage (literal runs only) into out.
void TextFixupRun(TextContext* ctx, Array<wchar_t>& out, const wchar_t* input, uint32_t language, uint32_t gender);
