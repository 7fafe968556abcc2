// CtfApi: the Text Services Framework text store (prefix Tsf for the engine, Ctf for its
// objects; source name "Ctf"). Sets up the framework's thread manager for the game window,
// keeps a text store that mirrors the focused edit control's text, and listens to
// compositions, display attributes, candidate-list and reading UI elements, keyboard
// profiles and open/close compartments. What it learns goes to the input-method layer
// (ImeInput) through the CtfHost table given at setup, which turns it into OS input records.
// Threads: the thread that owns the game window; the framework calls the store and the
// sinks on that thread from inside the message pump. Nothing is locked.
#pragma once

#include <cstdint>

// One attribute run of a composition: [start, end) with a display attribute class 0 .. 6.
struct CtfRun {
    uint32_t start;
    uint32_t end;
    uint32_t attribute;
};

struct CtfComposition {
    uint32_t start; // selection start and end
    uint32_t end;
    uint32_t caret;
    uint32_t composing;
    uint32_t interim;
    const wchar_t* text; // the whole text, zero-terminated
    uint32_t length;     // characters without the terminator
    const CtfRun* runs;
    uint32_t runCount;
};

constexpr uint32_t kCtfCandidateMax = 10;

struct CtfCandidates {
    uint32_t layout;
    uint32_t count;
    uint32_t numbering;
    int32_t selection;
    uint32_t first;
    uint32_t pageSize;
    uint32_t stringCount; // at most kCtfCandidateMax
    const wchar_t* strings[kCtfCandidateMax];
    uint32_t lengths[kCtfCandidateMax];
};

// What the engine tells the input-method layer; every entry is required.
struct CtfHost {
    void (*composition)(const CtfComposition* composition);
    void (*candidates)(uint32_t opened, const CtfCandidates* candidates);
    void (*candidateClose)();
    void (*reading)(uint32_t layout, const wchar_t* text, uint32_t length, int32_t errorPos);
    void (*readingClose)();
    void (*state)(uint32_t open, uint32_t language); // language: a Windows language id
    void (*selection)(uint32_t caret, uint32_t start, uint32_t end);
};

// Lifetime.
int TsfCreate(const CtfHost* host); // 1 when every step of the setup succeeded
int TsfAttach(void* window);
void TsfShutdown();

// Document focus, activation and program-side edits.
void TsfSetDocumentFocus(uint32_t on);
void TsfActivate();
void TsfSetText(const wchar_t* text, uint32_t count);
void TsfSetSelection(uint32_t caret, uint32_t a, uint32_t b);
void TsfSetCaretRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
void TsfSelectCandidate(uint32_t index);
void TsfCloseCandidates();
void TsfTerminateCompositions();
void TsfSetOwnUi(uint32_t systemUi);
uint32_t TsfNumbering();

// Message pump through the framework (msg is a MSG).
int TsfPeekMessage(void* msg);
int TsfGetMessage(void* msg, uint32_t* eaten);
