// UiCtlHideUi: the hide-UI button, the hover fade and the countdown they and other windows use.
//
// UiCountdown: a float number of seconds, negative while counting towards zero; its text is
// "mm:ss" of the absolute whole seconds (text 1130 with the two numbers as literals).
//
// The hide-UI button (UiCtlHideUiProc, a toggle button over UiCtlBtnProc): while it is checked
// and no mouse or key input came for a second, its label counts ten seconds down, after which
// the whole user interface and the mouse cursor are hidden until the next input. Any input
// stops a countdown, shows the UI again and restarts the one-second wait; unchecking or
// destroying the button returns to idle with the UI shown. There is at most one: creating a
// second destroys the first one's frame. Control message 71: watch (non-zero) or stop.
//
// The hover fade (UiHoverFadeProc, pushed onto a window): the window sits at opacity 0.6 and
// fades to 1.0 over 0.2 s while the mouse is over it or one of its children, back when it leaves.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"

enum : uint32_t {
    kUiHideUiLabel = 50513,
    kUiCountdownText = 1130,
    kUiHideUiTimer = 1,
};

class UiCountdown {
public:
    void UiCountdownSet(float seconds) { m_seconds = seconds; }
    int32_t UiCountdownSeconds() const;
    // Adds the elapsed time; returns the new whole seconds and whether they changed.
    int32_t UiCountdownAdvance(float elapsed, bool* changed);
    // Coded text 1130 with the minutes (slot 7) and seconds (slot 8) of the absolute whole
    // seconds, "%02i" each (a scratch buffer of the text system).
    CodedString UiCountdownText() const;
    float Value() const { return m_seconds; }

private:
    float m_seconds = 0.0f;
};

class CUiHideUiButton : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnNotify(intptr_t argument, intptr_t reply) override;
    void OnTimer(intptr_t argument) override;
    void OnUpdate(intptr_t argument) override;

    void StartWatching();
    void StopWatching();
    // Mouse or key input: the countdown stops, the UI shows, the wait starts again.
    void OnActivity();

    bool Watching() const { return m_watching; }
    bool Counting() const { return m_counting; }
    uint32_t UiShown() const { return m_uiShown; }
    const UiCountdown& Countdown() const { return m_countdown; }

private:
    void StopCountdown();
    void SetUiShown(uint32_t shown);
    void SetLabel(bool withCountdown);

    UiCountdown m_countdown;
    uint32_t m_uiShown = 1;
    bool m_watching = false;
    bool m_counting = false;
};

class CUiHoverFade : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    // Message 65: {newly hovered frame, previously hovered frame}.
    void OnHoverChanged(const uint32_t* record);
};

intptr_t UiCtlHideUiProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiHoverFadeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
