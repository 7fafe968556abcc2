// Text: the game's texts (prefix Text). Every text for the player travels as a CodedString,
// a zero-terminated UTF-16 sequence naming stored strings by TextId with their arguments;
// this API builds coded strings, checks them, and decodes them into display text in the
// current language from the string files of the content archive (loaded on demand, cached,
// substituted and run through the language fixups).
// Threads: everything works on the calling thread's text context (property slot 6); coded
// strings and display texts are valid only on the thread that made them. No lock.
// Results of the building calls live in per-thread scratch buffers that stay valid until the
// thread's next TextRecycleBuffers (the UI calls it every frame); keep a copy to hold one
// longer. Display texts handed to decode callbacks are valid only during the callback.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

using TextId = uint32_t;
using CodedString = const wchar_t*;

// The number of stored strings; also the id that means "no text".
constexpr TextId kTextIdCount = 100298;
constexpr TextId kTextIdNone = 100298;

// Argument slots: 1-6 and 13-15 numbers, 7-9 literal text, 10-12 nested coded strings.
// Argument lists are (slot, value) pairs ended by slot 0: a uint32_t for numbers, a
// const wchar_t* for literal text and a CodedString for nested strings.
enum TextParamSlot : uint32_t {
    kTextParamEnd = 0,
    kTextParamNum1 = 1,
    kTextParamNum6 = 6,
    kTextParamStr1 = 7,
    kTextParamStr3 = 9,
    kTextParamCoded1 = 10,
    kTextParamCoded3 = 12,
    kTextParamPlayer1 = 13,
    kTextParamPlayer3 = 15,
};

// Language rows of the string files (LanguageId 0 to 10, and 17).
constexpr uint32_t kTextLanguageRows = 18;

// Decode callback: the request's argument and the display text (valid during the call).
using TextDecodeProc = void (*)(void* param, const wchar_t* text);
// Asked to fetch a string file into the archive the first time one of its strings is needed.
using TextLoaderProc = void (*)(uint32_t fileId);
// Gives the coded string to show for a numeric argument (a player's name), or null.
using TextResolveProc = CodedString (*)(uint32_t value);

struct TextRequest;
enum class HTextRequest : uintptr_t { None = 0 };

// ---- Building coded strings (results valid until TextRecycleBuffers) -------------------
CodedString TextEncode(TextId id);
CodedString TextEncodeParams(TextId id, ...);
// The id given as coded number words, optionally followed by its key (from the servers).
// Every word must be a number word (asserted): words from a server are checked with
// TextIsValid first.
CodedString TextEncodeCoded(const wchar_t* codedId, ...);
CodedString TextAppend(CodedString coded, TextId id);
CodedString TextAppendParams(CodedString coded, TextId id, ...);
CodedString TextConcat(CodedString a, CodedString b);
// The same into an array the caller owns; they return the array's data.
const wchar_t* TextBufferEncode(Array<wchar_t>& buffer, TextId id);
const wchar_t* TextBufferEncodeParams(Array<wchar_t>& buffer, TextId id, ...);
const wchar_t* TextBufferAppend(Array<wchar_t>& buffer, TextId id);
const wchar_t* TextBufferAppendParams(Array<wchar_t>& buffer, TextId id, ...);
const wchar_t* TextBufferConcat(Array<wchar_t>& buffer, CodedString coded);
// Turns the numeric arguments of slots first..last into nested strings given by the
// callback (an empty literal where it gives null). An invalid result becomes id 0.
CodedString TextResolveParams(CodedString coded, uint32_t first, uint32_t last, TextResolveProc proc);

// ---- Queries ---------------------------------------------------------------------------
// True when the string starts with a text id and walks validly to its terminator; for
// coded strings from outside (servers).
bool TextIsValid(CodedString coded);

// ---- Per-frame and settings ------------------------------------------------------------
// Returns every scratch buffer to the free pool; at most 16 stay allocated.
void TextRecycleBuffers();
// Advances the string cache's clock, evicts idle strings, loads string files and delivers.
void TextUpdate(uint32_t elapsedMs);
uint32_t TextGetLanguage();
void TextSetLanguage(uint32_t language);
// 0, or 1 for the feminine word forms.
void TextSetGender(uint32_t gender);

// ---- Decoding --------------------------------------------------------------------------
// Starts decoding; the callback runs once on this thread with the display text, before
// this call returns when every string needed is cached. A request whose strings cannot be
// had (a refused string file, an id no file covers) completes with an empty text.
HTextRequest TextDecodeRequest(CodedString coded, TextDecodeProc proc, void* param);
// Cancels every request with this callback and argument; their callbacks never run.
void TextDecodeCancel(TextDecodeProc proc, void* param);
// True while a decode request of the current context waits for its strings.
bool TextDecodeIsPending();

// ---- Start-up --------------------------------------------------------------------------
// The protected ids: bit n mod 32 of word n / 32 (the bits must outlive the context).
void TextSetProtectedStrings(uint32_t count, const uint32_t* bits);
void TextSetLoader(TextLoaderProc loader, uint32_t stringsPerFile);
// Installs language row `row`'s string files (packed file names; the array is copied).
void TextSetLanguageFiles(uint32_t row, uint32_t count, const wchar_t* const* names);
