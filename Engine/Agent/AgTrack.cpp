// AgTrack: the display records follow the server's moves. Every server move is recorded in a
// short per-agent history of straight segments; every frame each display record is steered
// along that history at the display clock. The agent the player steers is predicted instead:
// its own moves become the history and each server move for it is compared with them.
#include "Engine/Agent/agint.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cmath>
#include <cstring>

using agint::kSrc;

namespace {

// A repeat of the head node's move within this time adds no node; later it is recorded afresh.
constexpr uint32_t kSameMoveMs = 2500;
// How far either side of the display clock a segment may be matched. With the clock at 10000,
// times 9750 to 10250 qualify.
constexpr uint32_t kWindowMs = 250;
// Longer than kSameMoveMs, so a head that is due for refreshing on its own clock is also too old
// to pass for a repeat in Record.
constexpr uint32_t kRefreshMs = 3333;
// Longer than kRefreshMs, which lets Reconcile renew an ageing head before the block it lies in
// may be reused.
constexpr uint32_t kBlockInUseMs = 5001;
constexpr float kJumpDistance = 25.0f;

bool SameXY(const PathPos& a, const PathPos& b) {
    return a.x == b.x && a.y == b.y;
}
float DistSq(const PathPos& a, const PathPos& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}
// The subtraction wraps and the result is read as signed, so order survives the clock passing
// zero: Diff(5, 4294967291) is 10. It holds for times less than 2^31 ms apart.
int32_t Diff(uint32_t a, uint32_t b) {
    return int32_t(a - b);
}

// The point of a node's segment at time t (e and b: the segment's end point and time).
PathPos PointAt(const AgentHistoryNode* n, const PathPos& e, uint32_t b, uint32_t t) {
    // An end time of 0 means there is none. At the end itself the stored point is returned, which
    // avoids rounding and carries the end's own plane; elsewhere the plane is that of the start.
    if (b != 0 && t == b) return e;
    const float dt = float(Diff(t, n->time)) * 0.001f;
    return {n->position.x + n->velocity.x * dt, n->position.y + n->velocity.y * dt, n->position.plane, 0};
}

bool IsNearSegment(const PathPos& p, const PathPos& a, const PathPos& b, float r) {
    // A standing stretch has no direction to project on, so the plain distance decides.
    if (SameXY(a, b)) return DistSq(p, a) < r * r;
    float s = 0;
    const float d2 = MathDistSqToSegment2Ex({p.x, p.y}, {a.x, a.y}, {b.x, b.y}, &s);
    if (!(d2 < r * r)) return false;
    // From 0.99 on, the end point itself is taken, since it may lie on another plane than the
    // start.
    const PathPos point = s < 0.99f ? PathPos{a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.plane, 0} : b;
    return AgentMapDistance(p, point, r, 0) <= r;
}

} // namespace

// ---- Node pool ------------------------------------------------------------------------------

void CAgentTrack::Recycle(AgentHistoryBlock* block) {
    // Each next pointer and entry head that leads into the block is cleared before its nodes are
    // handed out again. Otherwise one agent's history would run on into another's moves.
    const AgentHistoryNode* lo = block->nodes;
    const AgentHistoryNode* hi = block->nodes + kAgentHistoryBlockNodes;
    auto inside = [&](const AgentHistoryNode* n) { return n >= lo && n < hi; };
    for (AgentHistoryBlock* other : blocks)
        for (uint32_t i = 0; i < other->used; ++i)
            if (inside(other->nodes[i].next)) other->nodes[i].next = nullptr;
    for (AgentTrackEntry& e : entries)
        if (inside(e.head)) e.head = nullptr;
    block->used = 0;
}

// Nodes are taken from the last block only; the blocks stand in order of use, the oldest first.
// Only next and time are set here, so the caller fills in the rest.
AgentHistoryNode* CAgentTrack::AllocNode(uint32_t time) {
    if (blocks.Count() == 0 || blocks[blocks.Count() - 1]->used == kAgentHistoryBlockNodes) {
        AgentHistoryBlock* oldest = blocks.Count() ? blocks[0] : nullptr;
        // The last node taken stands for the age of the whole block. With a new time of 20000, a
        // block whose last node is from 14999 is reused, one from 15000 is not.
        const bool inUse =
            oldest && oldest->used != 0 && Diff(time, oldest->nodes[oldest->used - 1].time) < int32_t(kBlockInUseMs);
        if (oldest && !inUse) {
            Recycle(oldest);
            // The recycled block moves to the end, where filling goes on: A B C becomes B C A.
            AgentHistoryBlock** data = blocks.Data();
            std::memmove(data, data + 1, sizeof(*data) * (blocks.Count() - 1));
            data[blocks.Count() - 1] = oldest;
        } else {
            auto* b = static_cast<AgentHistoryBlock*>(MemAlloc(sizeof(AgentHistoryBlock), 0, kSrc, __LINE__));
            b->used = 0;
            blocks.Add(b);
        }
    }
    AgentHistoryBlock* b = blocks[blocks.Count() - 1];
    AgentHistoryNode* n = &b->nodes[b->used++];
    n->next = nullptr;
    n->time = time;
    return n;
}

void CAgentTrack::FreeAll() {
    // The nodes live inside the blocks, so the entries have to go as well: their heads would point
    // into freed memory.
    for (AgentHistoryBlock* b : blocks) MemFree(b);
    blocks.Truncate(0);
    blocks.Reallocate(0, 0);
    entries.Truncate(0);
    entries.Reallocate(0, 0);
}

uint32_t CAgentTrack::HistoryLength(AgentId id) const {
    uint32_t n = 0;
    if (id < entries.Count())
        for (const AgentHistoryNode* h = entries[id].head; h; h = h->next) ++n;
    return n;
}

void CAgentTrack::ShiftTimes(uint32_t timeline, uint32_t shift) {
    // Predicted agents record their display record, the others their server record.
    for (AgentTrackEntry& e : entries) {
        // A history is in the time of the clock it was recorded on, so each entry shifts with one
        // timeline only.
        if ((e.predicted != 0) != (timeline == 1)) continue;
        // Zero stands for no end time: it is left alone, and a shifted time goes through
        // AgentNonZero.
        if (e.lastEnd) e.lastEnd = AgentNonZero(e.lastEnd + shift);
        for (AgentHistoryNode* n = e.head; n; n = n->next) n->time += shift;
    }
}

// ---- Entries --------------------------------------------------------------------------------

void CAgentTrack::AddAgent(AgentId id) {
    entries.Extend(id + 1, true);
    // A number used again must not inherit the steered agent's role.
    if (id == controlled) controlled = 0;
    ++count;
}

void CAgentTrack::RemoveAgent(AgentId id) {
    if (id < entries.Count()) entries[id] = AgentTrackEntry{};
    ED_ASSERT(count != 0, kSrc, __LINE__);
    if (count) --count;
    // The last agent to go frees blocks and entries alike, so a caller holding an entry must check
    // entries.Count() again afterwards.
    if (count == 0) {
        carry = 0;
        controlled = 0;
        prevSince = 0;
        FreeAll();
    }
}

void CAgentTrack::Mark(AgentId id) {
    AgentTrackEntry* e = Entry(id);
    if (!e || e->predicted) return;
    // The old nodes carry server times and the new ones will carry display times; the two must not
    // share a list.
    e->head = nullptr;
    controlled = id;
    e->predicted = 1;
}

void CAgentTrack::Unmark(AgentId id) {
    AgentTrackEntry* e = Entry(id);
    if (!e || !e->predicted) return;
    // The variable controlled keeps its value, so a resync after this still leaves the agent's
    // turning alone.
    e->predicted = 0;
    e->head = nullptr;
}

// ---- Recording ------------------------------------------------------------------------------

void CAgentTrack::Record(AgentTrackEntry& entry, CAgent* r) {
    // Each node holds only the start of a segment. Its end is the position and time of the next
    // newer node, or lastDest and lastEnd for the head. An agent without a position adds nothing.
    if (AgentIsNone(r->position)) return;
    const uint32_t now = r->Now();
    const PathPos p = r->GetPositionAt(now);
    // The end of the current straight leg is taken, not finalDest, so that a node describes one
    // straight line.
    const PathPos dest = r->Moving() ? r->legDest : p;
    const uint32_t end = r->Moving() ? r->moveEnd : now;
    const AgentHistoryNode* h = entry.head;
    if (h && Diff(now, h->time) <= int32_t(kSameMoveMs) && SameXY(dest, entry.lastDest) &&
        dest.plane == entry.lastDest.plane && h->velocity.x == r->velocity.x && h->velocity.y == r->velocity.y &&
        h->baseSpeed == r->baseSpeed && h->factor == r->speedFactor && h->mode == r->movementMode) {
        // The same leg is already recorded in full. An agent standing still only has its end time
        // moved up to now.
        if (r->Moving()) return;
        entry.lastDest = dest;
        entry.lastEnd = end;
        return;
    }
    entry.lastDest = dest;
    entry.lastEnd = end;
    AgentHistoryNode* n = AllocNode(now);
    // Taking the node may have recycled the block the old head was in.
    n->next = entry.head;
    n->position = p;
    n->velocity = r->velocity;
    n->baseSpeed = r->baseSpeed;
    n->factor = r->speedFactor;
    n->mode = r->movementMode;
    entry.head = n;
}

// An agent that is not predicted records its server moves and ignores its display moves. A
// predicted one records its display moves and has its server moves checked against them.
void CAgentTrack::OnAgentMove(CAgent* r) {
    AgentTrackEntry* e = Entry(r->id);
    if (!e) return;
    if (!e->predicted) {
        if (r->timeline == 0) Record(*e, r);
        return;
    }
    if (r->timeline == 1) {
        Record(*e, r);
        return;
    }
    if (CheckPrediction(*e, r)) return;
    // The order matters: Unmark drops the display history, then the server's move starts a new
    // one, and ResyncAll finds the agent already unmarked and so keeps that node.
    Unmark(r->id);
    Record(*e, r);
    ResyncAll();
}

// Returns true when the prediction may stand. The server position is first sought along the
// recorded segments; failing that, it is enough that both records are near each other with a clear
// way between.
bool CAgentTrack::CheckPrediction(AgentTrackEntry& entry, CAgent* r) {
    if ((r->Moving() && r->movementMode == 9) || AgentIsNone(r->position)) return true;
    PathPos prev = entry.lastDest;
    AgentHistoryNode* match = nullptr;
    for (AgentHistoryNode* n = entry.head; n; n = n->next) {
        // The search goes on after a hit, so the oldest segment within 100 wins. Cutting behind it
        // keeps every newer move for later checks.
        if (IsNearSegment(r->position, n->position, prev, 100)) match = n;
        prev = n->position;
    }
    if (match) {
        match->next = nullptr;
        return true;
    }
    CAgentWorld* w = AgentWorld();
    CAgent* d = w->timelines[1].Get(r->id);
    if (!d || d->Removed() || AgentIsNone(d->position)) return false;
    const PathPos p1 = r->GetPositionAt(r->Now());
    const PathPos p2 = d->GetPositionAt(d->Now());
    // Both positions are taken at their own clocks. Up to 300 apart on the map is tolerated if a
    // path exists and its first leg is clear for the agent.
    if (AgentMapDistance(p1, p2, 300, 1) > 300) return false;
    PathPos points[4];
    if (AgentMapFind(p1, p2, 300, points) == 0) return false;
    return r->IsSegmentClear(p1, points[0]) != 0;
}

// ---- Following ------------------------------------------------------------------------------

bool CAgentTrack::FollowHistory(uint32_t a, const PathPos& q, Vector2 v, AgentTrackEntry& entry, PathPos* target,
                                PathPos* dest, AgentHistoryNode** node) {
    // Picks the point the display agent should be at, given its position q and velocity v at time
    // a. False means the history is of no use, and the caller then resynchronises.
    AgentHistoryNode* n = entry.head;
    if (!n) return false;
    *dest = AgentNonePos();
    *node = nullptr;
    // The last move ended over 250 ms ago, so only its end point counts. No node or destination is
    // given, hence no new move.
    if (Diff(a, entry.lastEnd) > int32_t(kWindowMs)) {
        *target = AgentIsNone(entry.lastDest) ? n->position : entry.lastDest;
        return !AgentIsNone(*target);
    }
    PathPos e = entry.lastDest;
    uint32_t b = entry.lastEnd;
    // Segments starting too far ahead are skipped, with e and b taking over each one's start as
    // the end of the next older. If even the oldest is ahead, the agent is held at its start.
    while (Diff(n->time, a) > int32_t(kWindowMs)) {
        if (!n->next) {
            *target = n->position;
            *node = n;
            return !AgentIsNone(*target);
        }
        e = n->position;
        b = n->time;
        n = n->next;
    }
    float best = kJumpDistance * kJumpDistance;
    AgentHistoryNode* choice = nullptr;
    const bool still = v.x == 0 && v.y == 0;
    for (bool first = true; n; first = false) {
        // The time nearest to a within the segment: a itself, the start if that is still ahead, or
        // the end if that is past.
        uint32_t t = n->time;
        if (Diff(a, n->time) >= 0) {
            t = a;
            if (b != 0 && Diff(t, b) > 0) t = b;
        }
        if (std::abs(Diff(t, a)) > int32_t(kWindowMs)) return false;
        const bool moving = n->velocity.x != 0 || n->velocity.y != 0;
        // Until a point within 25 is found, the choice goes by time alone. With a at 1000 and
        // starts at 1200 and 900, the first gives way to the second, which covers 1000.
        if (best == kJumpDistance * kJumpDistance && (first || Diff(t, a) >= 0)) {
            choice = n;
            *target = AgentIsNone(e) ? n->position : PointAt(n, e, b, t);
            *dest = moving ? e : AgentNonePos();
        }
        if (!moving) {
            const float d2 = DistSq(q, n->position);
            if (d2 <= best) {
                choice = n;
                *target = n->position;
                *dest = AgentNonePos();
                best = d2;
            }
        } else {
            if (b == 0 || AgentIsNone(e)) return false;
            float s = 0;
            // Under one unit long, the segment is treated as a point and s stays 0.
            if (DistSq(n->position, e) >= 1.0f)
                MathDistSqToSegment2Ex({q.x, q.y}, {n->position.x, n->position.y}, {e.x, e.y}, &s);
            // Turns the nearest place into a time: start 1000, end 3000 and s 0.25 give 1500. With
            // a at 2000 the window then raises it to 1750.
            int64_t tp = int64_t(n->time) + std::llround(double(Diff(b, n->time)) * double(s));
            uint32_t t2 = uint32_t(tp);
            if (Diff(t2, a - kWindowMs) < 0) t2 = a - kWindowMs;
            if (Diff(t2, a + kWindowMs) > 0) t2 = a + kWindowMs;
            // The window may push the time off the segment, 1750 on one that ended at 1700, and
            // such a segment offers no point.
            if (Diff(t2, n->time) >= 0 && Diff(b, t2) >= 0) {
                const PathPos point = PointAt(n, e, b, t2);
                const float d2 = DistSq(q, point);
                if (d2 <= best) {
                    choice = n;
                    *target = point;
                    *dest = e;
                    best = d2;
                }
            }
        }
        // A standing agent settles for the newest segment in reach, a moving one looks for the
        // nearest. Older segments end where this one starts, so past the window none can match.
        if ((still && best < kJumpDistance * kJumpDistance) || Diff(a, n->time) > int32_t(kWindowMs)) break;
        e = n->position;
        b = n->time;
        n = n->next;
    }
    if (!choice || AgentIsNone(*target)) return false;
    // Older moves are cut off, so a later frame cannot steer the agent back along them.
    choice->next = nullptr;
    *node = choice;
    return true;
}

void CAgentTrack::Reconcile() {
    CAgentWorld* w = AgentWorld();
    const uint32_t a = w->timelines[1].timer.Clock();
    for (AgentId id = 1; id < entries.Count(); ++id) {
        CAgent* d = w->timelines[1].Get(id);
        if (!d || d->Removed()) continue;
        // A predicted agent is not steered here, only its history is refreshed below.
        if (entries[id].head && !entries[id].predicted) {
            const PathPos q = d->GetPositionAt(a);
            PathPos target, dest;
            AgentHistoryNode* node = nullptr;
            if (!FollowHistory(a, q, d->velocity, entries[id], &target, &dest, &node)) {
                Resync(id, "its recorded moves cannot be followed");
                continue;
            }
            const bool hasDest = !AgentIsNone(dest);
            if (AgentMapDistance(target, q, kJumpDistance, 0) > kJumpDistance) {
                // Over 25 off, the agent is placed first, so that the move starts from the
                // corrected point. A smaller error is left, and a move is given only for a new
                // destination.
                d->SetPosition(target);
                if (hasDest && !SameXY(dest, target) && node) {
                    d->SetSpeed(node->factor, node->mode);
                    d->MoveTo(dest, 0, -1);
                }
            } else if (hasDest && node && !SameXY(dest, q) && !SameXY(dest, d->finalDest)) {
                d->SetSpeed(node->factor, node->mode);
                d->MoveTo(dest, 0, -1);
            }
        }
        // The entries may have been freed by what the moves did.
        if (id >= entries.Count()) break;
        AgentTrackEntry& e = entries[id];
        // A long unchanged move gets a fresh head, which keeps the history out of blocks old
        // enough to be recycled.
        if (e.head && Diff(a, e.head->time) > int32_t(kRefreshMs)) {
            CAgent* r = e.predicted ? d : w->timelines[0].Get(id);
            if (r) Record(e, r);
        }
    }
}

// ---- Resynchronising ------------------------------------------------------------------------

void CAgentTrack::Resync(AgentId id, const char* reason) {
    LogPrintfA(LogProblem, "Agent %u resynchronised: %s", id, reason);
    if (AgentTrackEntry* e = Entry(id)) {
        // With no head left, Reconcile does not steer the agent until OnAgentMove records a move
        // again.
        e->predicted = 0;
        e->head = nullptr;
    }
    CAgentWorld* w = AgentWorld();
    CAgent* d = w->timelines[1].Get(id);
    CAgent* s = w->timelines[0].Get(id);
    if (d && s && !d->Removed() && !s->Removed()) d->CopyFrom(s, id != controlled);
}

void CAgentTrack::ResyncAll() {
    CAgentWorld* w = AgentWorld();
    for (AgentId id = 1; id < w->timelines[1].agents.Count(); ++id) {
        CAgent* d = w->timelines[1].agents[id];
        if (!d || d->Removed()) continue;
        // Unlike Resync, this keeps the history of agents that were not predicted.
        Unmark(id);
        CAgent* s = w->timelines[0].Get(id);
        if (s && !s->Removed()) d->CopyFrom(s, id != controlled);
    }
}

void CAgent::CopyFrom(CAgent* s, bool withTurn) {
    const uint32_t tS = s->Now(), tD = Now();
    if (AgentIsNone(s->position) || !Placed()) return;
    if (Moving()) StopMove();
    // The server record is read at the display clock, so the copy lands where its move will have
    // brought it by then.
    const PathPos p = s->GetPositionAt(tD);
    SetPosition(p);
    // The move goes on only if the display clock lies within what is left of it. With clocks 5000
    // and 5100, an end at 6000 continues; one at 5050 leaves the agent standing at p.
    if (s->Moving() && Diff(tD, tS) >= 0 && Diff(s->moveEnd, tD) >= 0 && !AgentIsNone(s->finalDest)) {
        SetSpeed(s->speedFactor, s->movementMode);
        MoveTo(s->finalDest, s->target, -1);
    }
    if (withTurn) {
        if (Turning()) StopTurn();
        const float h = s->GetHeadingAt(tD);
        // Heading and direction describe the same angle and are set together.
        heading = h;
        direction = {std::cos(h), std::sin(h)};
        if (s->Turning() && Diff(tD, tS) >= 0 && Diff(s->turnEnd, tD) >= 0 && s->turnRate > 0)
            TurnTo(s->turnTarget, s->turnRate);
    }
}
