// CtlProgress: a horizontal or vertical bar showing a value between 0 and a maximum, with an
// optional text on the bar: a label, the percentage or "value / maximum". The value is set at
// once or runs towards 0 or the maximum at a speed (on the time tick), after which the bar
// reports that it finished. The fill is standard element 1, drawn by the element procedures
// beneath (a skin may answer it); the bar decides the fill's extent and the text only. Taller
// than wide, the bar is vertical: its fill is drawn quarter-turned and it shows no text.
//
// Creation argument: none.
// Control messages: 70 value (reply), 71 maximum (reply), 72 value, 73 speed (a float*), 74
// maximum, 75 percent, 76 coded label or 0; raised at itself: 77 text-draw record, 78 bar-draw
// record (CtlProgressBarRecord), 79 invalidate (bits 0/1 the fill layer, bit 2 the text layer).
// Notification 6: a running bar reached its end.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Controls/CtlDef.h"

enum : uint32_t {
    kCtlProgressStylePercent = 0x2000, // "25%"
    kCtlProgressStyleValues = 0x4000,  // "50 / 200"
};

// The record of message 78.
struct CtlProgressBarRecord {
    uint32_t layerMask;
    struct FrameRect rect;  // the client rectangle
    struct FrameRect frame; // the frame rectangle in client coordinates
    uint32_t value;
    uint32_t maximum;
    const wchar_t* text; // or null
};

intptr_t CtlProgressProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Message 73 with the speed's address (units of value per second; 0 stops, negative runs down).
void CtlSendFloat73(FrameId frame, float value);
// The percentage the bar shows: value x 100 / maximum in 64 bits; 0 with a maximum of 0.
uint32_t CtlProgressPercent(uint32_t value, uint32_t maximum);
