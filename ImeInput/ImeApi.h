// ImeApi: input-method support (prefix Ime, source name "ImeInput"). Lets players type East
// Asian text into the game's own edit controls: watches the input-method messages of the
// game window, keeps a copy of the focused edit control's text with the composition in it,
// reads candidate lists and reading strings, and hands all of it to the event system as OS
// input records (kinds 4 to 12) through the platform layer's queue. Two engines stand behind
// the same records: IMM (this module) and the text store of the Text Services Framework (Ctf).
// Threads: the thread that owns the game window (window procedure, message pump, frame code);
// nothing is locked. Called by the game window's owner (the Direct3D back end), the edit
// control through the platform layer's forwarding entries, and the platform layer's input
// queue through the hooks this module registers.
#pragma once

#include <cstdint>

struct OsMessageRecord;
struct OsInputRecord;

// The input language class of the active keyboard layout.
enum ImeKind : uint32_t {
    kImeKindNone = 0,
    kImeKindKorean = 1,
    kImeKindTraditionalChinese = 2,
    kImeKindSimplifiedChinese = 3,
    kImeKindJapanese = 4,
};

// Lifetime: with the game window.
void ImeInitialize();
void ImeAttachWindow(void* window);
// The window is being destroyed: in IMM mode its own input context goes back to it; the layer
// forgets the window (a later window attaches again).
void ImeDetachWindow(void* window);
void ImeShutdown();

// Message handling (also reached through the platform layer's hooks).
int ImeFilterMessage(OsMessageRecord* message);
int ImeTranslateMessage(const OsMessageRecord* message, OsInputRecord* out);
int ImeTranslatePrivate(const OsMessageRecord* message, OsInputRecord* out);

// Edit-control synchronisation.
void ImeSetText(const wchar_t* text, uint32_t count);
void ImeSetSelection(uint32_t caret, uint32_t start, uint32_t end);
void ImeSetCaretRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

// Commands of the graphics device (numbered 0 to 6 there), display mode and activation.
void ImeDisable();
void ImeEnable();
void ImeCloseCandidates(uint32_t index);
void ImeSelectCandidate(uint32_t list, uint32_t candidate);
void ImeSelectCandidatePage(uint32_t list, uint32_t candidate);
void ImeCancelComposition();
void ImeCompleteComposition();
void ImeSetOwnUi(uint32_t systemUi);
void ImeActivate();
void ImeDeactivate();

// Candidate paging keys of the candidate window.
void ImePressPageDown();
void ImePressPageUp();

// Message pump (msg is a MSG).
int ImePeekMessage(void* msg);
int ImeGetMessage(void* msg, uint32_t* noDispatch);
