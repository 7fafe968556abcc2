// AtFloat: the floating tags: texts that rise over an agent and fade (CAtFloat), and the model
// tags drawn as one graphic model on fixed animation curves (CAtModelFloat): health numbers and
// model texts. Every floating tag lives in the float list while it is shown; a new one steps
// aside once from those already there. The procedures are in AtApi.h.
// Threads: the main thread only.
#pragma once

#include "Ui/At/AtBase.h"

#include <cstdint>

// ---- Floating texts and the float list ----------------------------------------------------------

class CAtFloat : public CAtBase {
public:
    explicit CAtFloat(FrameId f) : CAtBase(f) {}
    ~CAtFloat() override; // leaves the float list
    // One frame of motion; may destroy the tag's frame.
    virtual void Update(float elapsed);
    // Builds the tag from its creation record.
    virtual void Init(const void* record);
    virtual FrameSize GetSize(FrameSize available);

    Color32 color = 0;   // text colour; the fade rewrites its alpha
    uint32_t motion = 0; // motion row: 0 quick, 1 slow
    CAtFloat* floatPrev = nullptr;
    CAtFloat* floatNext = nullptr;
    bool inFloatList = false;
};

// The float list: set up (asserts that it is empty), walked, added to at the end, left.
void AtFloatListInit();
CAtFloat* AtFloatListFirst();
uint32_t AtFloatListCount();
void AtFloatListAppend(CAtFloat* tag);
void AtFloatListRemove(CAtFloat* tag);

// Moves the tag out of every listed tag it overlaps, alternately toward decreasing and
// increasing x (the first call after start: decreasing); when it moved, its offset moves a
// further margin the same way for its next placement.
void AtFloatSidestep(CAtBase* tag, float margin);
// Direction 1: toward decreasing x; 0: increasing. Offset and rectangle move; pos.x = xMin.
void AtFloatShift(CAtBase* tag, uint32_t direction, float amount);
// 1 when the tag's rectangle is not all zero (it has been placed).
uint32_t AtRectIsSet(const CAtBase* tag);
// The fade of a floating text at fraction p of its path (0-255).
uint32_t AtFloatAlpha(uint32_t motion, float p);

// ---- Animation curves -----------------------------------------------------------------------------

struct AtCurveKey {
    float time;
    float value;
};
struct AtCurve {
    const AtCurveKey* keys; // sorted by time
    uint32_t smooth;        // non-zero: Catmull-Rom, zero: linear
    uint32_t count;
};
struct AtCurveSet {
    float duration; // the largest last-key time of the three curves
    AtCurve size, opacity, rise;
};
constexpr uint32_t kAtCurveSetCount = 3;

// Sets up the float list and, once, the curve sets' durations.
void AtCurvesInit();
float AtCurveEval(const AtCurveKey* keys, uint32_t count, float time, uint32_t smooth);

// ---- Model tags -----------------------------------------------------------------------------------

class CAtModelFloat : public CAtFloat {
public:
    explicit CAtModelFloat(FrameId f) : CAtFloat(f) {}
    ~CAtModelFloat() override; // closes the model
    uint32_t Place() override;
    void Update(float elapsed) override;
    FrameSize GetSize(FrameSize available) override;
    // Sizes, places and steps the tag aside once its model and unscaled size are known, then
    // hides it until its first frame and lists it.
    void Start();

    Vector2 savedOffset{0.0f, 0.0f}; // the offset after the sidestep; the rise adds to its y
    HGrModel model = HGrModel::None;
    float width = 0.0f, height = 0.0f; // unscaled content size
    float alpha = 0.0f;
    AgentId source = 0;
    uint32_t curveSet = 0;
    float time = 0.0f;
    float tagScale = 1.0f; // the size factor (CAtBase::scale holds the animated model scale)
    bool started = false;  // Start ran: the tag animates (even without a model) and ends on time
};

// The size factor of a new model tag over the agent: the UI text size, numeric preference 7 and
// the distance to the camera; never below 0.5.
float AtModelFloatScale(AgentId agent);
intptr_t AtModelFloatProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// ---- Health numbers -------------------------------------------------------------------------------

constexpr uint32_t kAtGlyphMax = 11; // a sign and ten digits
constexpr uint32_t kAtGlyphMinus = 10;
constexpr uint32_t kAtGlyphPlus = 11;
// The glyph cells of a value, left to right (sign first); returns their count.
uint32_t AtNumberGlyphs(int32_t value, uint32_t cells[kAtGlyphMax]);
// The digit texture file of a number by kind, value and the allegiance of its source.
uint32_t AtDigitTextureFile(uint32_t kind, int32_t value, AgentId source);
// The digit atlas, the five digit materials and the skill-icon list (module start and stop).
void AtDigitsInit();
void AtDigitsShutdown();
