// GmCredits: the credits of a chapter, rows of texts from the compiled-in credits table (one
// CreditsCategory row per table row of the chapter; a row's id is its table index + 1). Two forms,
// chosen by the frame's style bit 0x1000 at creation:
//   - the roll (the in-game view's child 2): a borderless list that scrolls past at 16 units per
//     second on the per-frame update and destroys itself once the whole list has gone by;
//   - the browser (child 3, a dialog): a drop-down list of chapters 1 to 5 above a scrolled list of
//     the chosen chapter's rows.
// Control message 70 (a chapter number) shows that chapter: the browser selects its item, both
// forms rebuild their rows; the roll keeps its offset. A chapter without rows (or one outside the
// table, logged) leaves the list empty, and a roll over an empty list ends by itself.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Controls/CtlInstance.h"

#include <cstdint>

enum : uint32_t {
    kCreditsStyleBrowser = 0x1000,
    kCreditsChildList = 0,
    kCreditsChildChapters = 1,
    kCreditsMsgChapter = 70,
    kCreditsChapterCount = 5,
};
inline constexpr float kCreditsUnitsPerMs = 0.016f;

class CCreditsRoll : public CCtlInstance {
public:
    void OnCreate(intptr_t argument);
    void OnMessage(uint32_t code, intptr_t argument);
    void OnLayout(const FrameLayoutRecord* record);
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

    uint32_t m_last = 0;  // clock reading (ms)
    float m_offset = 0;   // how far the list has scrolled
    float m_end = 0;      // the offset at which the list has gone by
    bool m_placed = false; // a layout has measured the list

private:
    bool Browser() const;
    FrameId Rows() const;
    void Show(uint32_t chapter);
};

intptr_t CreditsRollProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
