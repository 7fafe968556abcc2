// AvChar: see AvChar.h.
#include "Engine/AgentView/AvChar.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Pool.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/Frames/FrApi.h"

#include <new>

using IAgentView::CCharData;

namespace {

constexpr char kPoolName[] = "IAgentView::CCharData";

// The table holds only pointers and the records live in the pool, so a record keeps its address
// when the table grows. Views can therefore keep a record pointer until AvCharRecordsShutdown.
struct RecordState {
    Array<CCharData*> table; // by agent id; null entries for ids never written
    Pool pool;
};

RecordState& Records() {
    static RecordState s;
    return s;
}

uintptr_t Word(uint32_t v) { return uintptr_t(v); }

void Notify(uint32_t code, uintptr_t a, uintptr_t b, uintptr_t c) {
    // The three words live on this stack frame and only their address is passed, so that address
    // is good only until Notify returns.
    uintptr_t record[3] = {a, b, c};
    FrameBroadcast(code, reinterpret_cast<intptr_t>(record), 0);
}

// The bar of a record, or null (logged) for a bar index other than 0 and 1.
CharBar* RecordBar(AgentId id, uint32_t bar, const char* what) {
    // Checked before the lookup, because AvCharGetRecord creates missing records and a bad bar
    // index must not leave a new one behind.
    if (bar > 1) {
        LogPrintfA(2, "Character %u: %s for bar %u ignored", unsigned(id), what, unsigned(bar));
        return nullptr;
    }
    CCharData* r = AvCharGetRecord(id);
    return r ? &r->bars[bar] : nullptr;
}

// Clearing the rate as well keeps Advance from refilling the bar after death. The cap, its rate
// and the maximum stay as they were.
void MarkDead(CCharData* r) {
    for (CharBar& b : r->bars) {
        b.value = 0.0f;
        b.valueRate = 0.0f;
    }
}

} // namespace

// ---- Bar arithmetic --------------------------------------------------------------------------

float CharBar::AddClamped(float q, float delta) {
    float r = q + delta;
    // A quantity that is already negative, as Rescale can leave it, is its own floor. From -0.2, a
    // delta of -0.5 stays at -0.2 and +0.1 gives -0.1, while 0.3 with -0.5 stops at 0.
    float floor = q < 0.0f ? q : 0.0f;
    if (r > 1.0f) r = 1.0f;
    if (r < floor) r = floor;
    return r;
}

float CharBar::Shown() const {
    float f = value < cap ? value : cap;
    if (f < 0.0f) f = 0.0f;
    if (f > 1.0f) f = 1.0f;
    return f;
}

void CharBar::Advance(float t) {
    // The cap is not applied here: the stored value may rise above it, and Shown lowers it on
    // reading. A zero rate skips the clamp too, leaving the stored number untouched.
    if (valueRate != 0.0f) value = AddClamped(value, valueRate * t);
    if (capRate != 0.0f) cap = AddClamped(cap, capRate * t);
}

float CharBar::ChangeValue(float delta) {
    // Points hidden above the cap are dropped first. With value 0.9, cap 0.6 and delta -0.2, the
    // value becomes 0.4 and the answer is -0.2. At 0.9 under a full cap, a delta of 0.3 answers
    // about 0.1.
    float start = value < cap ? value : cap;
    float result = AddClamped(start, delta);
    value = result;
    return result - start;
}

void CharBar::Rescale(uint32_t m1) {
    uint32_t m0 = maximum;
    if (m1 == 0) {
        Reset();
        return;
    }
    // With no earlier maximum there are no points to convert, so fractions and rates stay and only
    // the maximum is stored.
    if (m0 != 0) {
        double fm0 = double(m0), fm1 = double(m1);
        // The points missing from full are what stays constant. At 0.5 of 100, a maximum of 150
        // gives 100/150 = 0.667 and one of 80 gives 30/80 = 0.375, both 50 short. A low bar can go
        // negative: 0.1 of 100 moved to 80 gives -10/80 = -0.125.
        auto amount = [&](float fraction) {
            double a = fm0 * double(fraction);
            if (m1 > m0) {
                double added = fm1 - fm0;
                // Takes effect only for a fraction above 1, which then ends at exactly 1.
                if (added > fm1 - a) added = fm1 - a;
                a += added;
            } else {
                a -= fm0 - fm1;
            }
            return float(a / fm1);
        };
        value = amount(value);
        cap = amount(cap);
        // Keeps points per second: 0.03 of 100 becomes 0.02 of 150, still 3 points.
        float ratio = float(fm0 / fm1);
        valueRate *= ratio;
        capRate *= ratio;
    }
    maximum = m1;
}

// ---- Records ---------------------------------------------------------------------------------

CCharData* AvCharFindRecord(AgentId id) {
    RecordState& s = Records();
    return id < s.table.Count() ? s.table[id] : nullptr;
}

CCharData* AvCharGetRecord(AgentId id) {
    // The range check comes before Extend, so a bad id cannot grow the table. It also keeps entry
    // 0 null.
    if (id == 0 || id > kAgentIdMax) {
        LogPrintfA(2, "Character record for agent %u refused: id out of range", unsigned(id));
        return nullptr;
    }
    RecordState& s = Records();
    s.table.Extend(id + 1, true);
    // This is a reference into the table, so the table must not grow again while it is in use.
    CCharData*& slot = s.table[id];
    if (!slot) slot = new (s.pool.Alloc(uint32_t(sizeof(CCharData)), kPoolName)) CCharData();
    return slot;
}

uint32_t AvCharGetLevel(AgentId id) {
    const CCharData* r = AvCharFindRecord(id);
    // 255 is also a new record's level, so callers cannot tell a missing record from an unknown
    // level.
    return r ? r->level : 255u;
}

uint32_t AvCharGetProfession(AgentId id, uint32_t which) {
    const CCharData* r = AvCharFindRecord(id);
    if (!r) return 0;
    return which == 0 ? r->primary : r->secondary;
}

void AvCharGetBar(AgentId id, uint32_t bar, AvCharBarReport* out) {
    const CCharData* r = AvCharFindRecord(id);
    // Without a record the bar reads as full with maximum 0 and status 0.
    if (!r || bar > 1) {
        *out = {1.0f, 0, 0.0f, 0.0f, 0};
        return;
    }
    const CharBar& b = r->bars[bar];
    out->fraction = b.Shown();
    out->maximum = b.maximum;
    out->rate = b.valueRate;
    out->cap = b.cap < 0.0f ? 0.0f : b.cap;
    out->status = r->status;
    // Setters can still write a value or rate after death, so the report forces both to zero here.
    if (r->status & kCharStatusDead) {
        out->fraction = 0.0f;
        out->rate = 0.0f;
    }
}

uint32_t AvCharGetStatus(AgentId id) {
    const CCharData* r = AvCharFindRecord(id);
    return r ? r->status : 0u;
}

uint32_t AvCharIsKnown(AgentId id) {
    const CCharData* r = AvCharFindRecord(id);
    return r && r->level != 255 ? 1u : 0u;
}

void AvCharRecordSetGuild(AgentId id, uint32_t guild) {
    if (CCharData* r = AvCharGetRecord(id)) r->guild = uint16_t(guild);
}

void AvCharRecordSetLevel(AgentId id, uint32_t level) {
    CCharData* r = AvCharGetRecord(id);
    if (!r) return;
    r->level = uint8_t(level);
    // Sent after the store, with the byte as stored: a level of 276 is kept and announced as 20.
    Notify(kAvNotifyLevel, Word(id), Word(r->level), 0);
}

void AvCharRecordLevelUp(AgentId id, uint32_t level) { AvCharRecordSetLevel(id, level); }

void AvCharRecordSetProfessions(AgentId id, uint32_t primary, uint32_t secondary) {
    CCharData* r = AvCharGetRecord(id);
    if (!r) return;
    r->primary = uint8_t(primary);
    r->secondary = uint8_t(secondary);
    Notify(kAvNotifyProfessions, Word(id), Word(r->primary), Word(r->secondary));
}

void AvCharRecordSetTeamColour(AgentId id, uint32_t teamColour) {
    CCharData* r = AvCharGetRecord(id);
    if (!r) return;
    r->teamColour = uint8_t(teamColour);
    if (CAgentView* v = AgentViewFind(id)) v->RefreshOverlay();
}

void AvCharRecordSetPose(AgentId id, uint32_t pose) {
    if (CCharData* r = AvCharGetRecord(id)) r->pose = uint8_t(pose);
}

void AvCharRecordChangeHealth(AgentId id, float delta, uint32_t flags) {
    // Returns before RecordBar, so a skipped change creates no record.
    if (flags & 0x2) return;
    if (CharBar* b = RecordBar(id, 1, "health change")) b->ChangeValue(delta);
}

void AvCharRecordChangeBar(AgentId id, uint32_t bar, float delta, uint32_t flags) {
    if (flags & 0x1) return;
    if (CharBar* b = RecordBar(id, bar, "bar change")) b->ChangeValue(delta);
}

void AvCharRecordChangeEnergy(AgentId id, uint32_t bar, float delta) {
    // Only the energy bar takes energy changes; another bar index from a report is dropped.
    if (bar != 0) {
        LogPrintfA(2, "Character %u: energy change for bar %u ignored", unsigned(id), unsigned(bar));
        return;
    }
    if (CharBar* b = RecordBar(id, 0, "energy change")) b->ChangeValue(delta);
}

void AvCharRecordSetBarValue(AgentId id, uint32_t bar, float value) {
    // Stored unclamped; Shown limits it on reading.
    if (CharBar* b = RecordBar(id, bar, "bar value")) b->value = value;
}

void AvCharRecordSetBarCap(AgentId id, uint32_t bar, float cap, float capRate) {
    if (CharBar* b = RecordBar(id, bar, "bar cap")) {
        b->cap = cap;
        b->capRate = capRate;
    }
}

void AvCharRecordSetBarRate(AgentId id, uint32_t bar, float rate) {
    if (CharBar* b = RecordBar(id, bar, "bar rate")) b->valueRate = rate;
}

void AvCharRecordSetBarMaximum(AgentId id, uint32_t bar, uint32_t maximum) {
    // Unlike Rescale, this keeps the fractions: 0.5 of 100 becomes 0.5 of 200, so the points
    // double.
    if (CharBar* b = RecordBar(id, bar, "bar maximum")) b->maximum = maximum;
}

void AvCharRecordSetStatus(AgentId id, uint32_t status, uint32_t notify) {
    CCharData* r = AvCharGetRecord(id);
    if (!r) return;
    r->status = status;
    // Runs on every set with the dead bit, even if it was already there, and before the notice so
    // that listeners find the bars emptied. The notice names the whole mask as changed.
    if (status & kCharStatusDead) MarkDead(r);
    if (notify) Notify(kAvNotifyStatus, Word(id), Word(status & kCharStatusNotifyMask), Word(kCharStatusNotifyMask));
}

void AvCharRecordChangeStatus(AgentId id, uint32_t status, uint32_t notify) {
    CCharData* r = AvCharGetRecord(id);
    if (!r) return;
    uint32_t old = r->status;
    r->status = status;
    // Only the step from alive to dead empties the bars; repeating the dead bit leaves them alone.
    if ((status & kCharStatusDead) && !(old & kCharStatusDead)) MarkDead(r);
    uint32_t changed = (old ^ status) & kCharStatusNotifyMask;
    if (notify && changed) Notify(kAvNotifyStatus, Word(id), Word(status & kCharStatusNotifyMask), Word(changed));
}

void AvCharRecordReset(AgentId id) {
    // Uses the find call so that resetting an unknown agent creates nothing.
    if (CCharData* r = AvCharFindRecord(id)) r->Reset();
}

void AvCharUpdateRecords(float elapsed) {
    for (CCharData* r : Records().table) {
        if (!r) continue;
        r->bars[0].Advance(elapsed);
        r->bars[1].Advance(elapsed);
    }
}

void AvCharRecordsShutdown() {
    RecordState& s = Records();
    for (CCharData*& r : s.table) {
        if (!r) continue;
        // The records were built by placement new, so each destructor is called by hand before its
        // memory returns to the pool. The table goes afterwards, since the loop reads its
        // pointers.
        r->~CCharData();
        s.pool.Free(r);
        r = nullptr;
    }
    s.table.Release();
    s.pool.FreeAll();
}
