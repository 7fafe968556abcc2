// UiCtlSlider: the client's skins of small engine controls and a few tiny controls of its own.
//
//   UiSliderSkinProc      slider: track and thumb art (a second pair while disabled), metrics
//   UiControlTextProc     static text in the control text style (3)
//   UiHeaderTextProc      static text in the second header style (8); style 0x20000 adds half
//                         a line above and below
//   UiButtonHostProc      wraps one standard button (child 0): its notifications above 5 and
//                         the control messages reach the host as its own
//   UiSeparatorProc       a divider line; style 0x4000 vertical, 0x2000 the wide nine-part line,
//                         0x1000 the second thin line
//   UiToggleButtonProc    CToggleButtonFrame: a two-state button drawn as standard elements
//   UiChatEditProc        the chat edit: auto-complete edit in the edit box skin
//   UiCompletionPopupProc the completion list's frame (mirrored in the upper half)
//   OptionsRowProc        the options and completion rows (selectable text)
//   UiCaptionStripProc    pushed onto a window: its caption in a strip along the top edge
//
// The bullet is in UiCtlBullet. Same thread rules as every frame procedure (the frame system's
// thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

// Styles.
enum : uint32_t {
    kUiHeaderStylePadded = 0x20000,
    kUiSeparatorStyleThin2 = 0x1000,
    kUiSeparatorStyleWide = 0x2000,
    kUiSeparatorStyleVertical = 0x4000,
    kUiToggleStyleDisplayOnly = 0x1000,
};

// Content files.
enum : uint32_t {
    kUiSliderTrack = 134729,
    kUiSliderThumb = 134730,
    kUiSliderTrackDisabled = 205451,
    kUiSliderThumbDisabled = 205452,
    kUiSeparatorWide = 294789,
    kUiSeparatorThin = 143760,
    kUiSeparatorThin2 = 329728,
    kUiCompletionFrame = 142998,
    kUiCaptionStrip = 134732,
};

// The skinned toggle button: state bit 0 highlighted, bit 1 toggled; the element value is the
// state of its element 4 or 5. Creation argument: a pointer to the u32 element value, or 0.
// Control messages: 70 highlighted on/off, 71 element value, 72 toggled on/off (no notification).
// Notifications: 7 toggled on, 6 toggled off.
class CToggleButtonFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDraw(intptr_t argument) override;
    void OnMouseDown(intptr_t argument) override;
    void OnMouseHover(intptr_t argument) override;
    void OnSizeQuery(intptr_t argument) override;
    void SetHighlighted(bool on);
    void SetValue(uint32_t value);
    void SetToggled(bool on);
    bool Toggled() const { return (m_state & 2) != 0; }

    uint32_t m_state = 0;
    uint32_t m_value = 0;
    uint32_t m_style = 0;
};

intptr_t UiSliderSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiControlTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiHeaderTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiButtonHostProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiSeparatorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiToggleButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiChatEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiCompletionPopupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t OptionsRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiCaptionStripProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Whether the frame's centre lies above its parent's centre (y grows upward).
bool UiCompletionPopupInUpperHalf(FrameId frame);
