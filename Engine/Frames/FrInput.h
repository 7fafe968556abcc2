// FrInput: the frame record's parts of the input modules (mouse, keyboard, cursor, tooltip)
// and the calls between them and the rest of the toolkit.
#pragma once

#include <cstdint>

struct FrameRecord;
struct FrPartHooks;
struct EvtMousePayload;
struct FrameCursorImage;
struct FrameTipRecord;

struct FrameInputPart {
    uint32_t pressed;       // bit n: button n was pressed on this frame and is not released yet
    uint32_t mouseFlags;    // FrameMouseFlags
    uint32_t pressCount;    // press records held
    uint32_t deliveryCount; // key presses delivered to the frame and not released yet
    uint32_t registrations; // hot keys and the character hook
    FrameCursorImage* cursor; // the frame's own cursor, or null
    FrameTipRecord* tip;      // the frame's tooltip record, or null
};

// Sets every field; called with the other constructors.
void FrInputPartInit(FrameRecord* r);
// Puts the input modules' state, stack and destruction hooks into the table.
void FrInputInstallHooks(FrPartHooks& hooks);
// Registers the mouse and keyboard handlers with the current event context.
void FrInputHandlersRegister();
// The frame system's stop: the tooltip owner is forgotten before the frames go.
void FrInputStop();

// Mouse (FrMouse).
void FrMouseRefresh();
void FrMouseRequestRefresh();
uint32_t FrMouseEscape();
uint32_t FrMouseIsEnabled(const FrameRecord* r);
void FrMouseStackBuilt(FrameRecord* r);
void FrMouseFrameGoing(FrameRecord* r);
void FrMouseStateChanged(FrameRecord* r, uint32_t state, uint32_t changed);
// The last pointer position as fractions of the window (infinite when unknown).
void FrMouseLastPosition(float* x, float* y);
void FrMouseRegisterHandlers();
// The frame system stops: the next one learns the pointer from its first move.
void FrMouseForgetPosition();

// Keyboard (FrKey).
void FrKeyDown(uint32_t code, uint32_t repeat, uint32_t modifiers);
void FrKeyUp(uint32_t code, uint32_t repeat, uint32_t modifiers);
void FrKeyStackBuilt(FrameRecord* r);
void FrKeyFrameGoing(FrameRecord* r);
void FrKeyStateChanged(FrameRecord* r, uint32_t state, uint32_t changed);
void FrKeySetFocus(FrameRecord* r);
// The input-method state words of event 19 (the frame system's handler passes them on).
void FrKeyImeState(const uint32_t words[3]);
void FrKeyRegisterHandlers();
// The frame system has stopped and every frame is gone: keys held now belong to no one, and a
// key still down reaches the next frame system as a fresh press.
void FrKeyReset();

// Cursor (FrCursor).
void FrCursorPartCreated();
void FrCursorFrameGoing(FrameRecord* r);
void FrCursorSetOwner(FrameRecord* r); // the hover frame, or null
void FrCursorSetDefaultSlot(uint32_t slot);
void FrCursorMove(float x, float y);
void FrCursorApplyHardware(); // per drawn frame, after the content pass
void FrCursorDrawSoftware();  // per drawn frame, after the render cache
void FrCursorScreenChanged();
FrameRecord* FrCursorDragImage();
void FrCursorDragImageDestroy();
void FrCursorReset(); // the last frame is gone
// The built-in arrow: 64 DXT1 blocks of the 32 x 32 image in row order.
void FrCursorArrowBlocks(uint8_t blocks[512]);

// Tooltips (FrTooltip).
void FrTipSetOwner(FrameRecord* r);
void FrTipFrameGoing(FrameRecord* r);
uint32_t FrTipIsShownFrame(const FrameRecord* r);

// Non-client parts (FrNonClient).
void FrNonclientEnter(FrameRecord* r);
void FrNonclientLeave(FrameRecord* r);
void FrNonclientPress(FrameRecord* r, const EvtMousePayload& e, uint32_t hit);
void FrNonclientMove(FrameRecord* r, const EvtMousePayload& e, uint32_t hit);
void FrNonclientRelease(FrameRecord* r, const EvtMousePayload& e, uint32_t hit);
void FrNonclientRemove(FrameRecord* r);
void FrNonclientRefreshTitles();
