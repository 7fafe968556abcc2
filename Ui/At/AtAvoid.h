// AtAvoid: name tags, party tags and speech bubbles kept apart. Every such tag registers itself
// (in registration order) while it lives; once a frame AtAvoidUpdate places every registered
// tag, orders the visible ones by the vertical centre of their rectangles (equal centres keep
// registration order) and pushes each one up past every earlier tag it overlaps (strictly, on
// both axes), then moves the frames. The work allocates nothing: the links live in the tags.
// Threads: the main thread only.
#pragma once

#include "Ui/At/AtBase.h"

class CAtAvoidTag : public CAtBase {
public:
    explicit CAtAvoidTag(FrameId frame);
    ~CAtAvoidTag() override;

    FrameId keyFrame;
    // Registry links (registration order) and the links of the frame's sorted list.
    CAtAvoidTag* regPrev = nullptr;
    CAtAvoidTag* regNext = nullptr;
    CAtAvoidTag* sortPrev = nullptr;
    CAtAvoidTag* sortNext = nullptr;
    uint32_t sortList = 0; // 0 unlinked, else 1 + the index of the list it is in
};

// Sets the registry up (asserts that no tag is registered).
void AtAvoidInit();
void AtAvoidUpdate();
// Deletes every registered tag object (the frames stay).
void AtAvoidDestroyAll();
// The registered tags in registration order (for tests and diagnostics).
CAtAvoidTag* AtAvoidFirst();
