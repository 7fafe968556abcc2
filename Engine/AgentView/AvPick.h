// AvPick: the view manager's spatial queries for the player's pointing and target keys: the
// pick under the cursor (which also keeps the hover candidates whose name tags show, with a
// narrower spread to gain the tag than to keep it) and the target cycler (nearest in front,
// next and previous in score order, next to the right or left on screen). Callers pass a filter
// mask that each view tests with MatchesFilter; the weight it answers (an f32 in the word) is a
// penalty added to the view's score.
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/RtlMath.h"

#include <cstdint>

class CAgentView;

// The view under the screen point (normalised device coordinates), or null.
CAgentView* AgentViewPick(uint32_t mask, float x, float y);

CAgentView* AgentViewCycleNearest(uint32_t mask);
CAgentView* AgentViewCycleNext(uint32_t mask);
CAgentView* AgentViewCyclePrevious(uint32_t mask);
CAgentView* AgentViewCycleRight(uint32_t mask);
CAgentView* AgentViewCycleLeft(uint32_t mask);
// Forgets the current target, the mask and the visited targets.
void AgentViewCycleReset();
// Takes a view whose cycle link is linked out of the visited targets (the view goes).
void AgentViewCycleForget(CAgentView* view);
// The cycler's score of a view: 1 when accepted (score at most 4,500).
uint32_t AgentViewCycleScore(CAgentView* view, float* score);
