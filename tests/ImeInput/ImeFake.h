// A scripted stand-in for the IMM entry points and the machine's input methods: the tests
// set what the input method reports and read back what the layer asked of it.
#pragma once

#include "ImeInput/ImeImm.h"

#include <map>
#include <string>
#include <vector>

namespace imefake {

struct Script {
    uint32_t layout = 0x04090409;
    // Composition strings by index (GCS_COMPSTR, GCS_RESULTSTR, GCS_COMPATTR, GCS_COMPCLAUSE),
    // as the bytes the method writes; the cursor position (GCS_CURSORPOS).
    std::map<DWORD, std::vector<uint8_t>> comp;
    LONG cursor = 0;
    std::vector<uint8_t> candidates; // list 0 as the method writes it
    LONG candidateSizeReported = -1; // the size it claims, -1: the real one
    BOOL open = TRUE;
    DWORD conversion = 1;
    std::wstring fileName;
    uint32_t versionMs = 0;
    uint32_t versionLs = 0;
    bool fileVersionReadable = true;
    bool hasReadingEntry = false;
    std::wstring reading;
    INT readingError = -1;
    BOOL readingVertical = FALSE;
    std::vector<uint8_t> privateData;
    uint32_t keyboardMapping = 0;
    std::map<int, SHORT> keys;
    uint32_t toolbarState = 0; // what the language bar's toolbar showed before it was hidden
    UINT virtualKey = 0;

    // What the layer did.
    std::vector<std::vector<DWORD>> notifies;
    std::vector<BYTE> injectedKeys;
    std::vector<HIMC> associated;
    int contextsOut = 0; // got and not yet released
    std::vector<uint32_t> toolbar; // 0x100 for each hide, else the state restored
    int textServicesDisabled = 0;
};

Script& S();
ImeImmTable Table(bool wide);

inline HIMC Context() {
    return reinterpret_cast<HIMC>(static_cast<uintptr_t>(0x1234));
}

// Bytes of a wide string without terminator, and of a narrow one.
std::vector<uint8_t> Wide(const std::wstring& s);
std::vector<uint8_t> Bytes(const std::string& s);
std::vector<uint8_t> Dwords(const std::vector<uint32_t>& v);

// A wide candidate list as IMM lays it out.
std::vector<uint8_t> CandidateList(const std::vector<std::wstring>& strings, uint32_t selection,
                                   uint32_t pageStart, uint32_t pageSize);

} // namespace imefake
