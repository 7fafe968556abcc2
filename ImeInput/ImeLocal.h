// The input-method layer's own state and the helpers its files share. Internal to ImeInput.
#pragma once

#include "ImeInput/ImeApi.h"
#include "ImeInput/ImeImm.h"
#include "ImeInput/ImeTest.h"
#include "Os/OsInput.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ime {

// The identity of the active Chinese input method, cached per keyboard layout.
struct Identity {
    uint32_t layout = 0;
    bool valid = false;      // computed for `layout`
    bool identified = false;
    uint32_t id = 0;         // (major & 0xFF) << 24 | (minor & 0xFF) << 16 | language id
    uint32_t lowVersion = 0; // low word of the file version
    uint32_t subId = 0;
};

// The edit text with the composition in place.
struct Composition {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t caret = 0;
    uint32_t composing = 0;
    uint32_t interim = 0;
    std::vector<wchar_t> text{0}; // zero-terminated
    std::vector<OsImeRun> runs;   // at most kRunMax
};

constexpr uint32_t kRunMax = 256;

struct State {
    bool started = false;
    uint32_t windowsMajor = 6;
    bool tsfAvailable = false;
    bool textStore = false;
    uint32_t layout = 0;
    uint32_t kind = kImeKindNone;
    uint32_t layoutFlag = 0;
    uint32_t numbering = 1;
    uint32_t codePage = 0;
    uint8_t leadBytes[256] = {};
    bool libraryLoaded = false;
    ImeGetReadingStringProc getReading = nullptr;
    ImeShowReadingWindowProc showReading = nullptr;
    HWND window = nullptr;
    HIMC savedContext = nullptr;
    HIMC ownContext = nullptr;
    bool enabled = false;
    bool candidateOpen = false;
    bool toolbarHidden = false;
    uint32_t toolbarState = 0;
    Identity identity;
    Composition comp;
};

State& St();
const ImeImmTable& Imm();
// The window's input context (released with Release), null when there is none.
HIMC Context();
void Release(HIMC context);
// The table through which the text store reports (ImeHost.cpp).
const struct CtfHost* TextStoreHost();
// Takes a composition message's strings into the copy of the edit text (ImeComposition.cpp).
void OnComposition(uint32_t flags);

// Identification of Chinese input methods (ImeIdentify.cpp).
const Identity& Identify();
uint32_t MajorVersionClass(); // 4, 5 (versions 5 and 6) or 0 for an unidentified method

// Records (ImeRecord.cpp). Each gives a MemAlloc block, or null when the input method gave
// nothing usable.
void* BuildCandidateRecord(HIMC context);
void* BuildReadingRecordFromImm(HIMC context);
void* NewReadingRecord(uint32_t layout, const wchar_t* text, uint32_t length, int32_t errorPos);
void* NewCompositionRecord(const Composition& c);
// Copies one candidate: at most 255 characters looked at, those of code 32 or less left out;
// returns the characters written (out holds 256 with the terminator).
uint32_t CopyCandidate(const wchar_t* text, uint32_t length, wchar_t* out);
// A narrow string of the input code page as UTF-16.
std::wstring FromCodePage(const char* text, uint32_t bytes);

// Posts a private message whose lparam is a block's token (the block is freed when the
// queue refuses it).
void PostBlock(uint32_t message, void* block);

} // namespace ime
