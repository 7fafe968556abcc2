// AvPick: see AvPick.h.
#include "Engine/AgentView/AvPick.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Ed/EdError.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Services/Partition.h"

#include <cmath>
#include <cstring>

namespace {

// Answers target queries over the agent views: a ray pick under a screen point, and a cycler that
// steps through targets by score or screen position. The cycler functions share one CycleState:
// Refresh stores the mask and the player's pose, AgentViewCycleScore reads them back, and the
// visited list remembers targets already chosen so that next and previous can retrace them. The
// list is threaded through the views themselves, so a linked view has to leave through
// AgentViewCycleForget before it goes away. The pick instead carries its hover candidates from
// call to call in a shared array and a flag on each view.
constexpr float kTwoPi = 6.2831853f;
constexpr float kPi = 3.14159265f;
constexpr float kMaxScore = 4500.0f;
constexpr float kPickRange = 5000.0f;

// List order is cycle order: next walks towards the tail and previous towards the head. The
// constructor must give the list its link offset before any view is inserted.
struct CycleState {
    CycleState() { visited.Init(AgentViewCycleLinkOffset()); }
    CAgentView* current = nullptr;
    uint32_t mask = 0;
    float playerX = 0.0f;
    float playerY = 0.0f;
    float playerFacing = 0.0f;
    List<CAgentView> visited;
};

CycleState& State() {
    static CycleState s;
    return s;
}

// The filter's answer carries the bits of a float. Infinity and NaN become 0 so that they cannot
// spoil the score comparisons.
float WeightOf(uint32_t word) {
    float w;
    std::memcpy(&w, &word, sizeof w);
    return std::isfinite(w) ? w : 0.0f;
}

float Wrap2Pi(float a) {
    // The remainder keeps the sign of its input, so -1 stays -1 here and becomes about 5.28 after
    // the correction.
    a = std::fmod(a, kTwoPi);
    if (a < 0.0f) a += kTwoPi;
    return a;
}

bool Accepted(CAgentView* v, float* score) { return AgentViewCycleScore(v, score) != 0; }

void Unvisit(CAgentView* v) { State().visited.Remove(v); }

// Restarts the cycle on a new mask and reads the player: false without a controlled view.
bool Refresh(uint32_t mask) {
    CycleState& s = State();
    // The visited order belongs to one mask, so a new mask empties it. This happens before the
    // player lookup, so the old cycle is gone even when the function then returns false.
    if (mask != s.mask) {
        s.current = nullptr;
        while (CAgentView* v = s.visited.First()) Unvisit(v);
        s.mask = mask;
    }
    CAgentView* player = AgentViewFind(AgentViewGetControlled());
    if (!player) return false;
    s.playerX = player->position.x;
    s.playerY = player->position.y;
    s.playerFacing = Wrap2Pi(player->heading);
    return true;
}

template <typename F>
void EachView(F f) {
    const uint32_t n = AgentViewTableCount();
    for (AgentId id = 1; id < n; ++id)
        if (CAgentView* v = AgentViewFind(id)) f(v);
}

// The on-screen x of a position (x / depth), false when behind the camera.
bool Project(const Vector3& p, float* sx, float* sy, float* depth) {
    Vector3 q = p;
    GrTransTransformPoints(GrStackView, 0, 1, &q);
    GrTransTransformPoints(GrStackProjection, 0, 1, &q);
    *depth = q.z;
    // A zero depth cannot be divided by, so the point is put at the screen centre. Callers judge
    // the sign of the depth themselves.
    if (q.z == 0.0f) {
        *sx = *sy = 0.0f;
        return true;
    }
    *sx = q.x / q.z;
    *sy = q.y / q.z;
    return true;
}

CAgentView* CycleSide(uint32_t mask, float dir) {
    CycleState& s = State();
    if (!Refresh(mask)) return nullptr;
    float curX = 0.0f;
    if (s.current) {
        float x, y, depth;
        Project(s.current->position, &x, &y, &depth);
        // With no current target, or one behind the camera, the search starts from the screen
        // centre.
        curX = depth >= 0.0f ? x : 0.0f;
    }
    float nearX = dir, wrapX = dir;
    CAgentView* nearView = nullptr;
    CAgentView* wrapView = nullptr;
    EachView([&](CAgentView* v) {
        float score;
        if (v == s.current || !Accepted(v, &score)) return;
        float sx, sy, depth;
        Project(v->position, &sx, &sy, &depth);
        if (!(depth > 0.0f) || sx < -1.0f || sx > 1.0f || sy < -1.0f || sy > 1.0f) return;
        // The comparisons are strict and both limits start at the edge being approached, so a view
        // exactly on that edge is not chosen.
        if ((sx - curX) * dir > 0.0f && (sx - nearX) * dir < 0.0f) {
            nearView = v;
            nearX = sx;
        } else if ((sx - wrapX) * dir < 0.0f) {
            wrapView = v;
            wrapX = sx;
        }
    });
    CAgentView* result = nearView ? nearView : wrapView;
    if (!result) return s.current;
    // Removing before inserting moves a view that is already linked instead of linking it twice.
    s.visited.Remove(result);
    s.visited.InsertHead(result);
    s.current = result;
    return result;
}

bool StampedVisible(const CAgentView* v, int32_t stamp) {
    return v->partition.stampA == stamp || v->partition.stampB == stamp;
}

} // namespace

uint32_t AgentViewCycleScore(CAgentView* v, float* score) {
    CycleState& s = State();
    uint32_t word = 0;
    // A view that fails the filter leaves score unwritten, so callers must test the result before
    // reading it. The mask and pose are those of the last Refresh.
    if (!v->MatchesFilter(s.mask, &word)) return 0;
    const float dx = v->position.x - s.playerX;
    const float dy = v->position.y - s.playerY;
    const float a = Wrap2Pi(std::atan2(dy, dx));
    float angle = s.playerFacing - a;
    if (angle < 0.0f) angle += kTwoPi;
    // Folds the difference into 0 to pi, so 270 degrees one way counts as 90 degrees the other
    // way.
    if (angle > kPi) angle = kTwoPi - angle;
    *score = angle * 3.1830988f + WeightOf(word) * 750.0f + std::sqrt(dx * dx + dy * dy);
    return *score <= kMaxScore ? 1u : 0u;
}

CAgentView* AgentViewCycleCurrent() { return State().current; }

CAgentView* AgentViewCycleNearest(uint32_t mask) {
    CycleState& s = State();
    if (!Refresh(mask)) return nullptr;
    CAgentView* best = nullptr;
    float bestScore = kMaxScore;
    EachView([&](CAgentView* v) {
        float score;
        // The strict comparison leaves out a view at exactly 4500 and lets the lower id win a tie.
        if (Accepted(v, &score) && score < bestScore) {
            best = v;
            bestScore = score;
        }
    });
    s.current = best;
    if (best) {
        s.visited.Remove(best);
        s.visited.InsertHead(best);
    }
    return best;
}

// Works in three stages: follow the visited list past the current target, then take the unvisited
// view with the lowest score, then wrap round to the oldest visited one. With A current and B and
// C scoring 200 and 300, the calls give B, C, A, B.
CAgentView* AgentViewCycleNext(uint32_t mask) {
    CycleState& s = State();
    if (!Refresh(mask)) return nullptr;
    float score;
    if (s.current) {
        for (CAgentView* v = s.visited.Next(s.current); v;) {
            // The neighbour is read before Unvisit, which takes the view out of the chain.
            CAgentView* next = s.visited.Next(v);
            if (Accepted(v, &score)) {
                s.current = v;
                return v;
            }
            Unvisit(v);
            v = next;
        }
    }
    CAgentView* chosen = nullptr;
    float bestScore = 0.0f;
    EachView([&](CAgentView* v) {
        if (s.visited.IsLinked(v) || !Accepted(v, &score)) return;
        // Equal scores go to the later view, which has the higher id because EachView counts
        // upwards.
        if (!chosen || score <= bestScore) {
            chosen = v;
            bestScore = score;
        }
    });
    if (!chosen) {
        if (s.visited.Empty()) {
            s.current = nullptr;
            return nullptr;
        }
        // All accepted views have been visited, so the first one still accepted is reused, and
        // entries that no longer pass are unlinked on the way.
        for (CAgentView* v = s.visited.First(); v && !chosen;) {
            CAgentView* next = s.visited.Next(v);
            if (Accepted(v, &score))
                chosen = v;
            else
                Unvisit(v);
            v = next;
        }
        if (!chosen) {
            s.current = nullptr;
            return nullptr;
        }
    }
    s.visited.Remove(chosen);
    // At the tail the chosen view has nothing after it, so the next call goes on to unvisited
    // views or wraps again.
    s.visited.InsertTail(chosen);
    s.current = chosen;
    return chosen;
}

// Mirrors AgentViewCycleNext: it walks towards the head, then takes the unvisited view with the
// highest score, then wraps from the tail. With A current and B and C scoring 200 and 300, the
// calls give C, B, A.
CAgentView* AgentViewCyclePrevious(uint32_t mask) {
    CycleState& s = State();
    if (!Refresh(mask)) return nullptr;
    float score;
    if (s.current) {
        for (CAgentView* v = s.visited.Prev(s.current); v;) {
            CAgentView* prev = s.visited.Prev(v);
            if (Accepted(v, &score)) {
                s.current = v;
                return v;
            }
            Unvisit(v);
            v = prev;
        }
    }
    CAgentView* chosen = nullptr;
    float bestScore = 0.0f;
    EachView([&](CAgentView* v) {
        if (s.visited.IsLinked(v) || !Accepted(v, &score)) return;
        if (score >= bestScore) {
            chosen = v;
            bestScore = score;
        }
    });
    if (!chosen) {
        if (s.visited.Empty()) {
            s.current = nullptr;
            return nullptr;
        }
        for (CAgentView* v = s.visited.Last(); v && !chosen;) {
            CAgentView* prev = s.visited.Prev(v);
            if (Accepted(v, &score))
                chosen = v;
            else
                Unvisit(v);
            v = prev;
        }
        if (!chosen) {
            s.current = nullptr;
            return nullptr;
        }
    }
    s.visited.Remove(chosen);
    // Inserting at the head makes a later AgentViewCycleNext retrace these targets in reverse.
    s.visited.InsertHead(chosen);
    s.current = chosen;
    return chosen;
}

CAgentView* AgentViewCycleRight(uint32_t mask) { return CycleSide(mask, 1.0f); }
CAgentView* AgentViewCycleLeft(uint32_t mask) { return CycleSide(mask, -1.0f); }

void AgentViewCycleReset() {
    CycleState& s = State();
    s.current = nullptr;
    s.mask = 0;
    while (CAgentView* v = s.visited.First()) Unvisit(v);
}

void AgentViewCycleForget(CAgentView* view) {
    CycleState& s = State();
    ED_ASSERT(view != nullptr && s.visited.IsLinked(view), "AvPick", 10);
    // Losing the current target moves the cycle to the closest accepted neighbour, later ones
    // first and then earlier ones. Scores use the mask and pose of the last Refresh, since none
    // runs here.
    if (view == s.current) {
        CAgentView* found = nullptr;
        float score;
        for (CAgentView* v = s.visited.Next(view); v && !found;) {
            CAgentView* next = s.visited.Next(v);
            if (Accepted(v, &score))
                found = v;
            else
                Unvisit(v);
            v = next;
        }
        for (CAgentView* v = s.visited.Prev(view); v && !found;) {
            CAgentView* prev = s.visited.Prev(v);
            if (Accepted(v, &score))
                found = v;
            else
                Unvisit(v);
            v = prev;
        }
        s.current = found;
    }
    // The view is unlinked last because both searches above start from its links.
    Unvisit(view);
}

CAgentView* AgentViewPick(uint32_t mask, float x, float y) {
    Vector3 nearPoint, farPoint;
    // Depths 0 and 1 give two points under the cursor, and the line between them is the pick ray.
    GrTransUnprojectPoint(&nearPoint, 0, x, y);
    GrTransUnprojectPoint(&farPoint, 1, x, y);
    Vector3 dir{farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // A degenerate ray returns before the hover candidates are touched, so the tags stay as they
    // were.
    if (!(len > 0.0f) || !std::isfinite(len)) return nullptr;
    dir = {dir.x / len, dir.y / len, dir.z / len};
    const Vector3 origin = nearPoint;

    float maxDist = kPickRange;
    float hit = maxDist;
    // Terrain in the way shortens the ray, so views behind a hill are out of reach.
    if (AgentMapRayHitTerrain(origin, dir, &hit) && hit < maxDist && hit >= 0.0f) maxDist = hit;

    float minDist = 500.0f;
    if (CAgentView* player = AgentViewFind(AgentViewGetControlled())) {
        const float dx = player->position.x - origin.x, dy = player->position.y - origin.y,
                    dz = player->position.z - origin.z;
        // With the player 1000 units from the ray's start the near limit is 900, so a hit at 600
        // is passed over.
        minDist = 0.9f * std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    const int32_t stamp = AgentViewGetRenderStamp();
    const bool shown = AgentViewsShown() != 0;
    Array<CAgentView*>& candidates = AgentViewHoverCandidates();
    for (CAgentView* v : candidates) {
        uint32_t word = 0;
        const bool keep = StampedVisible(v, stamp) && v->MatchesFilter(mask, &word) && shown &&
                          v->HoverTest(origin, dir, maxDist, 0.125f);
        // The flag is what survives the emptying of the array below; the second pass uses it to
        // put kept views back without another hover test.
        if (!keep) v->SetFlag(kAvFlagHoverCandidate, false);
    }
    candidates.Truncate(0);

    CAgentView* cylinderPick = nullptr;
    CAgentView* modelPick = nullptr;
    float best1 = maxDist, best2 = maxDist;
    const Array<HGrModel>& models = AgentViewGetViewModels();
    EachView([&](CAgentView* v) {
        uint32_t word = 0;
        if (!StampedVisible(v, stamp) || !v->MatchesFilter(mask, &word)) return;
        const float weight = WeightOf(word);
        if (shown) {
            if (v->flags & kAvFlagHoverCandidate) {
                candidates.Add(v);
            } else if (v->HoverTest(origin, dir, maxDist, 0.025f)) {
                candidates.Add(v);
                v->SetFlag(kAvFlagHoverCandidate, true);
            }
        }
        float dist = maxDist;
        if (v->IntersectRay(origin, dir, &dist)) {
            // The weight pushes a hit away: weight 1 makes a hit at 1000 count as 1200. The result
            // is capped at the ray's length, and the comparison below accepts an equal value, so a
            // capped hit can still win.
            const float u = std::fmin(maxDist, weight * 200.0f + dist);
            if (u > minDist && u <= best1) {
                cylinderPick = v;
                best1 = u;
            }
        }
        // Models are tested only until some cylinder has been picked, and a cylinder pick wins at
        // the end even over a closer model.
        if (!cylinderPick) {
            for (uint32_t i = v->drawFirst; i < uint32_t(v->drawFirst) + v->drawCount && i < models.Count(); ++i) {
                float d = maxDist;
                if (!v->IntersectModel(models[i], origin, dir, &d)) continue;
                const float w = std::fmin(maxDist, weight * 200.0f + d);
                // The near limit holds for the model test as for the cylinder: views between the
                // camera and the player are never picked.
                if (w > 20.0f && w > minDist && w <= best2) {
                    modelPick = v;
                    best2 = w;
                }
                // The first model hit speaks for the view, so its remaining models are not tested
                // for a closer hit.
                break;
            }
        }
    });
    return cylinderPick ? cylinderPick : modelPick;
}
