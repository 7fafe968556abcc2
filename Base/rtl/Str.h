// Str: terminated-string primitives in two widths, narrow (suffix A, 8-bit characters) and
// wide (suffix W, UTF-16 units), plus the string hashes, printf-style formatting into fixed
// buffers and text builders, command-line style tokens and UTF-8 conversion.
// Every function is reentrant and touches only the buffers passed to it; any thread may call
// them. There is no lock. Only the duplicating and builder functions allocate.
//
// Conventions: lengths, counts and buffer sizes are in characters (units) and sizes include
// the terminator. A count of STR_COUNT_ALL means "up to the terminator". Narrow characters
// compare as signed bytes, wide ones as unsigned units; case folding is ASCII only (except
// StrCharLowerW). Copying functions truncate silently and always terminate when size > 0.
// Formats follow the platform run-time library: in a narrow format %s is a narrow and %S a
// wide string; in a wide format %s is wide and %S narrow (h forces narrow, l and w wide).
// Text of the other width is converted through the ANSI code page, a character the code page
// lacks becoming a default character; %n writes nothing.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "Base/rtl/Array.h"

constexpr uint32_t STR_COUNT_ALL = 0xFFFFFFFFu;

// ---- Length and size ----------------------------------------------------------------------
uint32_t StrLenA(const char* text);
uint32_t StrLenW(const wchar_t* text);
// Size in bytes including the terminator (wide: 2 x length + 2).
uint32_t StrBytesA(const char* text);
uint32_t StrBytesW(const wchar_t* text);

// ---- Copy and append (size in characters of the destination, terminator included) --------
// Copies at most size - 1 characters and terminates; size 0 writes nothing.
void StrCopyA(char* dest, const char* source, uint32_t size);
void StrCopyW(wchar_t* dest, const wchar_t* source, uint32_t size);
// As StrCopyW; returns the number of characters copied.
uint32_t StrCopyCountW(wchar_t* dest, const wchar_t* source, uint32_t size);
// Appends to the terminated text already in dest, truncating; terminates when size > 0.
void StrAppendA(char* dest, const char* source, uint32_t size);
void StrAppendW(wchar_t* dest, const wchar_t* source, uint32_t size);
// As StrCopyW, folding A-Z to a-z.
void StrCopyLowerW(wchar_t* dest, const wchar_t* source, uint32_t size);
// Folds A-Z to a-z in place, at most size - 1 characters.
void StrLowerW(wchar_t* text, uint32_t size);

// Heap copies (allocated with the source name "Str"); the caller frees them with MemFree.
char* StrDupA(const char* text);
wchar_t* StrDupW(const wchar_t* text);

// ---- Search -------------------------------------------------------------------------------
// First position of ch within count characters; the search stops after the terminator, so
// searching for 0 finds the terminator. Null when absent.
const char* StrFindCharA(const char* text, char ch, uint32_t count = STR_COUNT_ALL);
const wchar_t* StrFindCharW(const wchar_t* text, wchar_t ch, uint32_t count = STR_COUNT_ALL);
// Last position of ch (0 finds the terminator). Null when absent.
const char* StrFindLastCharA(const char* text, char ch);
const wchar_t* StrFindLastCharW(const wchar_t* text, wchar_t ch);
// First occurrence of pattern; an empty pattern gives text. Null when absent.
const char* StrFindA(const char* text, const char* pattern);
const wchar_t* StrFindW(const wchar_t* text, const wchar_t* pattern);
// The same with ASCII case folded.
const char* StrFindIA(const char* text, const char* pattern);
const wchar_t* StrFindIW(const wchar_t* text, const wchar_t* pattern);

// Non-const forms of the searches, for callers that edit the text they searched.
inline char* StrFindCharA(char* text, char ch, uint32_t count = STR_COUNT_ALL) {
    return const_cast<char*>(StrFindCharA(static_cast<const char*>(text), ch, count));
}
inline wchar_t* StrFindCharW(wchar_t* text, wchar_t ch, uint32_t count = STR_COUNT_ALL) {
    return const_cast<wchar_t*>(StrFindCharW(static_cast<const wchar_t*>(text), ch, count));
}
inline char* StrFindLastCharA(char* text, char ch) {
    return const_cast<char*>(StrFindLastCharA(static_cast<const char*>(text), ch));
}
inline wchar_t* StrFindLastCharW(wchar_t* text, wchar_t ch) {
    return const_cast<wchar_t*>(StrFindLastCharW(static_cast<const wchar_t*>(text), ch));
}
inline char* StrFindA(char* text, const char* pattern) {
    return const_cast<char*>(StrFindA(static_cast<const char*>(text), pattern));
}
inline wchar_t* StrFindW(wchar_t* text, const wchar_t* pattern) {
    return const_cast<wchar_t*>(StrFindW(static_cast<const wchar_t*>(text), pattern));
}

// ---- Compare ------------------------------------------------------------------------------
// Compares at most count characters, stopping after a common terminator: 0 equal, -1 when
// a's first differing character is below b's, 1 when above (count 0 gives 0).
int StrCompareA(const char* a, const char* b, uint32_t count = STR_COUNT_ALL);
int StrCompareW(const wchar_t* a, const wchar_t* b, uint32_t count = STR_COUNT_ALL);
// The same after folding A-Z to a-z on both sides.
int StrCompareIA(const char* a, const char* b, uint32_t count = STR_COUNT_ALL);
int StrCompareIW(const wchar_t* a, const wchar_t* b, uint32_t count = STR_COUNT_ALL);
// Compares texts with numbers in them by the numbers' values (Item9 before Item10): 1, -1 or 0.
// Where both texts have a run of digits at the same place, the numbers are read (as wcstoul with
// base 0 reads them) and remembered; a pair of numbers decides only when the text after them is
// equal up to the next pair of numbers or to the end. Both texts are asserted non-null.
int StrCompareNumeric(const wchar_t* a, const wchar_t* b);

// ---- Characters and numbers ---------------------------------------------------------------
// "0123456789ABCDEF"[v AND 15].
char StrHexDigit(uint32_t v);
// unit + 0x20 for A-Z and for 0xC0-0xDD except 0xD7 and 0xD8; any other unit unchanged.
wchar_t StrCharLowerW(wchar_t unit);
// The standard long conversions (32-bit) in a given base (0: from the prefix); end may be null.
int32_t StrToIntA(const char* text, const char** end, int base);
int32_t StrToIntW(const wchar_t* text, const wchar_t** end, int base);
uint32_t StrToUIntA(const char* text, const char** end, int base);
uint32_t StrToUIntW(const wchar_t* text, const wchar_t** end, int base);
double StrToDoubleW(const wchar_t* text, const wchar_t** end);

// For a block of consecutive terminated strings: returns the string at *cursor and moves the
// cursor past its terminator; null (cursor unchanged) when no terminator lies before end.
const char* StrListNextA(const char** cursor, const char* end);
const wchar_t* StrListNextW(const wchar_t** cursor, const wchar_t* end);

// ---- Hashes -------------------------------------------------------------------------------
// The hash that keys the system's string tables. Narrow characters are sign-extended, wide
// ones zero-extended; StrHashIW folds a-z to A-Z first. Stops at count or the terminator.
// The hash of an empty text is 0x325D1EAE.
uint32_t StrHashA(const char* text, uint32_t count = STR_COUNT_ALL);
uint32_t StrHashW(const wchar_t* text, uint32_t count = STR_COUNT_ALL);
uint32_t StrHashIW(const wchar_t* text, uint32_t count = STR_COUNT_ALL);

// ---- Formatting into fixed buffers --------------------------------------------------------
// Formats into buffer (size characters). Size 0 writes nothing and gives 0. When the text fits
// with its terminator the result is its length; otherwise it is cut, the buffer's last
// character becomes the terminator and the result is size - 1.
uint32_t StrPrintfA(char* buffer, uint32_t size, const char* format, ...)
    __attribute__((format(ms_printf, 3, 4)));
uint32_t StrPrintfW(wchar_t* buffer, uint32_t size, const wchar_t* format, ...);
uint32_t StrVPrintfA(char* buffer, uint32_t size, const char* format, va_list args)
    __attribute__((format(ms_printf, 3, 0)));
uint32_t StrVPrintfW(wchar_t* buffer, uint32_t size, const wchar_t* format, va_list args);

// ---- Formatting into text builders --------------------------------------------------------
// A text builder is an Array of characters whose last element is the terminator (an empty
// Array is an empty builder). Appends the formatted text; the builder ends with 0 afterwards.
void StrAppendPrintfA(Array<char>& builder, const char* format, ...)
    __attribute__((format(ms_printf, 2, 3)));
void StrAppendVPrintfA(Array<char>& builder, const char* format, va_list args)
    __attribute__((format(ms_printf, 2, 0)));
void StrAppendPrintfW(Array<wchar_t>& builder, const wchar_t* format, ...);

// ---- Tokens -------------------------------------------------------------------------------
// Reads the next token at *cursor into buffer (size characters) and advances the cursor.
// Leading separators are skipped; a double quote among them starts a quoted token, which only
// a double quote ends (when the quote is a separator). The ending separator is not consumed,
// the closing quote of a quoted token is. Characters beyond size - 1 are skipped. Returns true
// when the token has a character or was quoted, false at the end of the text. A null buffer
// with size 0 skips one token.
bool StrTokenW(const wchar_t** cursor, wchar_t* buffer, uint32_t size, const wchar_t* separators);
// The same into an empty wide text builder, which is always left terminated.
bool StrTokenToArrayW(const wchar_t** cursor, Array<wchar_t>& builder, const wchar_t* separators);

// ---- UTF-8 --------------------------------------------------------------------------------
// Encodes into dest of size bytes: a surrogate pair as one 4-byte sequence, any other unit on
// its own; a character is written only when it fits with a byte left for the terminator.
// Returns the bytes written, terminator not counted.
uint32_t StrUtf8Encode(char* dest, const wchar_t* text, uint32_t size);
// Bytes needed for text (count units at most), terminator included.
uint32_t StrUtf8Size(const wchar_t* text, uint32_t count = STR_COUNT_ALL);
// Decodes 1-, 2- and 3-byte sequences into dest of size units, and a 4-byte sequence of a
// character outside the basic plane into its surrogate pair (longer ones and stray
// continuation bytes are skipped). Returns the units written, terminator not counted.
uint32_t StrUtf8Decode(wchar_t* dest, const char* text, uint32_t size);
