/*
 * Turns character notices into child frames and keeps those children sorted and laid out. SetAgent
 * rebuilds them from the character service and Notice adds single ones later; both go through
 * AddEntry, which hands the new frame to Activate for its place and its pop. Entries talk back
 * through ChildNotify, where they ask to be re-sorted or destroyed, so an ended effect is noticed
 * by its entry and not here. There is no list beside the frames: the child id is the key, the user
 * value the sort group, and the sibling order the order on screen.
 */
#include "Ui/Skill/GmEffect.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Social/GmHelpGuide.h"
#include "Ui/UiMsg.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kSource = "GmEffect";
constexpr uint32_t kMsgRead = kUiPrivateMsgBase + 0x2181;
constexpr uint32_t kEntryStyle = 0x300, kEntryStyleCompact = 0x1300;
constexpr uint32_t kSkillTypeHidden = 8;

bool IsEntry(uint32_t id) { return id != 0 && id < kGmEffectFirstOther; }
bool IsUpkeepId(uint32_t id) { return id >= kGmEffectUpkeepBase && id < kGmEffectFirstOther; }

GmEffect* Of(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<GmEffect*>(*msg->instance) : nullptr; }

uint32_t Group(FrameId entry) { return uint32_t(FrameGetUserValue(entry)); }

// Assigns the group on first use and moves the entry behind the last one of that group. The
// reference is the first entry with a larger group: with groups 1, 4, 4, 9, activating the first 4
// puts it before the 9, while the second 4 already stands there. An entry that neither moved nor
// got a group returns without a pop or a new layer.
void Activate(GmEffect& m, FrameId entry, uint32_t id) {
    ED_ASSERT(IsEntry(id), kSource, 30);
    if (!IsEntry(id)) return;
    bool changed = false;
    // A skill type without a sort group leaves the value unassigned, so such an entry passes here
    // and pops on each activation. 14 is above the real groups, which keeps it behind them.
    if (Group(entry) == kGmEffectGroupUnassigned) {
        FrameSetUserValue(entry, intptr_t(GmEffectSortGroup(id)));
        changed = true;
    }
    const int32_t group = int32_t(Group(entry));
    FrameId reference = 0;
    for (FrameId c = FrameGetFirstChild(m.frame); c; c = FrameGetNextChild(c)) {
        if (!IsEntry(FrameGetChildId(c))) continue;
        if (int32_t(Group(c)) > group) {
            reference = c;
            break;
        }
    }
    // Already in place: directly before the reference, or last when there is none.
    FrameId next = FrameGetNextChild(entry);
    while (next && !IsEntry(FrameGetChildId(next))) next = FrameGetNextChild(next);
    if (next != reference) {
        FrameSetOrder(entry, 1, reference);
        FrameInvalidateLayout(m.frame);
        changed = true;
    }
    if (!changed) return;
    FrameSend(entry, 70, 0, 0);
    FrameSetLayer(entry, int32_t(m.activations++));
}

// Creates an entry under an id the caller has found free. The group must read unassigned when
// Activate runs, since that makes it assign the group and play the first pop. The direction is
// sent here because Direction tells the entries only when the bits change. The record may be a
// temporary: the entry copies from it while attaching.
FrameId AddEntry(GmEffect& m, uint32_t id, FrameProc proc, const GmEffectEntryCreate& c) {
    ED_ASSERT(!FrameGetChild(m.frame, id), kSource, 20);
    const uint32_t style = (FrameGetStyle(m.frame) & kGmEffectStyleCompact) ? kEntryStyleCompact : kEntryStyle;
    const FrameId e = FrameCreate(m.frame, style, id, proc, reinterpret_cast<intptr_t>(&c), nullptr);
    FrameSetLayer(e, int32_t(m.activations++));
    FrameSend(e, 71, intptr_t(m.direction), 0);
    FrameSetUserValue(e, intptr_t(kGmEffectGroupUnassigned));
    FrameSetOrder(e, 1, 0);
    FrameInvalidateLayout(m.frame);
    FrameInvalidateSize(m.frame);
    Activate(m, e, id);
    return e;
}

// Effects of one skill share one entry, as the id comes from the skill and not from the buff. The
// counter skill gets the counter entry, which is sent no buff and reads its numbers itself.
void AddSkillEffect(GmEffect& m, const CharCliBuffTarget* b) {
    if (!b) return;
    // Only skills of the table make entries: their rows decide the sort group and the recent list.
    if (b->skill == 0 || b->skill >= kConstSkillCount || b->buffId == 0 || b->buffId > kGmEffectIdLimit) {
        LogPrintfA(LogProblem, "GmEffect: effect of skill %u (buff %u) on agent %u is out of range; dropped\n",
                   b->skill, b->buffId, m.agent);
        return;
    }
    if (b->skill == kGmEffectCounterSkill) {
        if (!FrameGetChild(m.frame, kGmEffectChildCounter))
            AddEntry(m, kGmEffectChildCounter, &GmEffectCounterProc, GmEffectEntryCreate{m.agent, 0, nullptr});
    } else {
        // The id ranges cannot meet: even a skill at the limit 0xFFFFFF would give 0x1000003, one
        // below the upkeep base, and skill 1 gives 5, above the status ids.
        const uint32_t id = b->skill + kGmEffectSkillBase;
        if (!FrameGetChild(m.frame, id)) {
            const FrameId e = AddEntry(m, id, &GmEffectSkillProc, GmEffectEntryCreate{m.agent, b->skill, nullptr});
            FrameSend(e, 72, reinterpret_cast<intptr_t>(b), 0);
        }
    }
    const ConstSkillRow* row = ConstSkillFind(b->skill);
    if (!row || row->type != kSkillTypeHidden) GmHelpGuideAddRecent(b->skill);
}

// Keyed by buff id, so one skill kept on three targets makes three entries. The limit keeps the
// child id at 0x2000003 or below, the last one that counts as an entry.
void AddUpkeep(GmEffect& m, const CharCliBuffSource* b) {
    if (!b) return;
    if (b->buffId == 0 || b->buffId > kGmEffectIdLimit || b->skill > kGmEffectIdLimit) {
        LogPrintfA(LogProblem, "GmEffect: upkeep of skill %u (buff %u) by agent %u is out of range; dropped\n",
                   b->skill, b->buffId, m.agent);
        return;
    }
    const uint32_t id = b->buffId + kGmEffectUpkeepBase;
    if (FrameGetChild(m.frame, id)) {
        LogPrintfA(LogProblem, "GmEffect: upkeep buff %u of agent %u reported twice; dropped\n", b->buffId, m.agent);
        return;
    }
    AddEntry(m, id, &GmEffectUpkeepProc, GmEffectEntryCreate{m.agent, b->skill, b});
}

// Only creates: 0 means there is no tally to show. An existing entry follows the same notice
// itself and raises 7 when its value is 0. EnsureMorale works alike with 100 as the neutral value.
void EnsureTally(GmEffect& m) {
    ED_ASSERT(m.agent != 0, kSource, 40);
    if (m.agent && !FrameGetChild(m.frame, kGmEffectChildTally) && CharCliGetAgentTag(m.agent) != 0)
        AddEntry(m, kGmEffectChildTally, &GmEffectTallyProc, GmEffectEntryCreate{m.agent, 0, nullptr});
}

void EnsureMorale(GmEffect& m) {
    ED_ASSERT(m.agent != 0, kSource, 41);
    if (m.agent && !FrameGetChild(m.frame, kGmEffectChildMorale) && CharCliGetMorale(m.agent) != 100)
        AddEntry(m, kGmEffectChildMorale, &GmEffectMoraleProc, GmEffectEntryCreate{m.agent, 0, nullptr});
}

bool Upkeeps(const GmEffect& m) { return (FrameGetStyle(m.frame) & kGmEffectStyleUpkeep) != 0; }

// The agent is stored first because the add functions create entries for m.agent. The old children
// go before the new ones come, as both agents can have the same child ids. Naming the current
// agent again does not rebuild anything.
void SetAgent(GmEffect& m, uint32_t agent) {
    if (agent == m.agent) return;
    m.agent = agent;
    FrameDestroyChildren(m.frame);
    FrameInvalidateSize(m.frame);
    if (!agent) return;
    uint32_t cursor = 0;
    if (Upkeeps(m)) {
        while (const CharCliBuffSource* b = CharCliEnumBuffSources(agent, &cursor)) AddUpkeep(m, b);
        return;
    }
    EnsureTally(m);
    EnsureMorale(m);
    while (const CharCliBuffTarget* b = CharCliEnumBuffTargets(agent, &cursor)) AddSkillEffect(m, b);
}

// The centre is mapped from the parent to the screen before it is compared. One exactly in the
// middle counts as right and lower: x is tested with not-less, y with greater.
void Direction(GmEffect& m, const FrameRectChangedRecord* r) {
    if (!r) return;
    const FramePoint centre =
        FrameMapPoint(FrameGetParent(m.frame), FramePoint{r->x + r->width / 2, r->y + r->height / 2}, 0);
    const FrameSize screen = FrameGetScreenSize();
    uint32_t bits = 0;
    if (!(centre.x < screen.w / 2)) bits |= kGmEffectRight;
    if (centre.y > screen.h / 2) bits |= kGmEffectUpper;
    if (r->height > r->width) bits |= kGmEffectTall;
    if (bits == m.direction) return;
    m.direction = bits;
    for (FrameId c = FrameGetFirstChild(m.frame); c; c = FrameGetNextChild(c))
        if (IsEntry(FrameGetChildId(c))) FrameSend(c, 71, intptr_t(bits), 0);
    FrameInvalidateLayout(m.frame);
}

// The wanted icon size cut to the shorter side, but never under 1, so that callers can divide by
// it even when the area is empty.
float Edge(float w, float h, float iconSize) { return std::max(std::min(std::min(w, h), iconSize), 1.0f); }

// Fills lines along the longer side in sibling order. In 200 by 110 with icons of 52, a line holds
// 3 and there are 2 lines; with no direction bits the first three stand at x 0, 52 and 104 with y
// 0, the fourth at (0, 52).
void Layout(const GmEffect& m, const FrameLayoutRecord* l) {
    if (!l) return;
    const float w = l->clientWidth, h = l->clientHeight, e = Edge(w, h, m.iconSize);
    const bool wide = w >= h;
    const uint32_t perLine = uint32_t(std::floor((wide ? w : h) / e));
    const uint32_t lines = uint32_t(std::floor((wide ? h : w) / e));
    // Our frame coordinates grow upwards: the upper half starts at the top and adds lines
    // downwards, the lower half starts at the bottom and adds lines upwards.
    const float x0 = (m.direction & kGmEffectRight) ? w - e : 0, dx = (m.direction & kGmEffectRight) ? -e : e;
    const float y0 = (m.direction & kGmEffectUpper) ? h - e : 0, dy = (m.direction & kGmEffectUpper) ? -e : e;
    float x = x0, y = y0;
    uint32_t inLine = 0;
    for (FrameId c = FrameGetFirstChild(m.frame); c; c = FrameGetNextChild(c)) {
        if (!IsEntry(FrameGetChildId(c))) continue;
        FrameSetRect(c, FramePoint{x, y}, FrameSize{e, e});
        ++inLine;
        // With room for one line only there is no wrap, and surplus entries run on past its end.
        if (lines > 1 && inLine >= perLine) {
            inLine = 0;
            if (wide) {
                x = x0;
                y += dy;
            } else {
                y = y0;
                x += dx;
            }
        } else if (wide) {
            x += dx;
        } else {
            y += dy;
        }
    }
}

uint32_t EntryCount(FrameId monitor) {
    uint32_t n = 0;
    for (FrameId c = FrameGetFirstChild(monitor); c; c = FrameGetNextChild(c)) n += IsEntry(FrameGetChildId(c)) ? 1 : 0;
    return n;
}

// The sender of 7 is destroyed here, so an entry must not use its state after raising it. Other
// children are ignored by their id.
void ChildNotify(GmEffect& m, const FrameNotifyRecord* n) {
    if (!n || !IsEntry(n->childId)) return;
    if (n->code == 6) Activate(m, n->sender, n->childId);
    else if (n->code == 7) {
        FrameDestroy(n->sender);
        FrameInvalidateLayout(m.frame);
        FrameInvalidateSize(m.frame);
    }
}

// Each variant drops the other's notices. Tally and morale arguments are 32-bit words, buff
// arguments pointer-sized ones {agent, record pointer}, hence the two views of wparam.
void Notice(GmEffect& m, uint32_t code, intptr_t wparam) {
    const auto* w = reinterpret_cast<const uintptr_t*>(wparam);
    const auto* words = reinterpret_cast<const uint32_t*>(wparam);
    if (!wparam || !m.agent) return;
    switch (code) {
    case kUiCharAgentTag:
        if (!Upkeeps(m) && words[0] == m.agent) EnsureTally(m);
        return;
    case kUiCharMorale:
        if (!Upkeeps(m) && words[0] == m.agent) EnsureMorale(m);
        return;
    case kUiBuffTargetAdded:
        if (!Upkeeps(m) && uint32_t(w[0]) == m.agent) AddSkillEffect(m, reinterpret_cast<const CharCliBuffTarget*>(w[1]));
        return;
    case kUiBuffSourceAdded:
        if (Upkeeps(m) && uint32_t(w[0]) == m.agent) AddUpkeep(m, reinterpret_cast<const CharCliBuffSource*>(w[1]));
        return;
    default: return;
    }
}

} // namespace

// Status entries and upkeeps are decided by id alone. Otherwise the skill is recovered from the
// id: child 104 is skill 100, and type 3 would give group 9. A skill without a table row counts as
// type 0, which is logged and stays unassigned.
uint32_t GmEffectSortGroup(uint32_t id) {
    ED_ASSERT(IsEntry(id), kSource, 31);
    switch (id) {
    case kGmEffectChildCounter: return 0;
    case kGmEffectChildMorale: return 1;
    case kGmEffectChildTally: return 2;
    default: break;
    }
    if (IsUpkeepId(id)) return 3;
    if (!IsEntry(id)) return kGmEffectGroupUnassigned;
    const uint32_t skill = id - kGmEffectSkillBase;
    const ConstSkillRow* row = ConstSkillFind(skill);
    const uint32_t type = row ? row->type : 0;
    switch (type) {
    case 8: return 4;
    case 4: return 5;
    case 22: return 6;
    case 5: return 7;
    case 10: return 8;
    case 3: return 9;
    case 19: return 10;
    case 12: return 11;
    case 6: return 12;
    default: break;
    }
    if (type >= 1 && type <= 29) return 13;
    LogPrintfA(LogProblem,
               "GmEffect::ActivateEffect() ERROR: Skill type %u could not be assigned to a sort group. (Skill: %u) \n "
               "PLEASE REPORT THIS ERROR IN THE FORUMS!",
               type, skill);
    return kGmEffectGroupUnassigned;
}

// Fills the shorter side first. Offered 200 by 110 with icons of 52 there are 3 columns and 2
// rows, so 5 entries want 3 columns of 2, 156 by 104. The longer side is not cut to the offer: 7
// entries ask for 4 columns, 208 wide.
FrameSize GmEffectWantedSize(float w, float h, float iconSize, uint32_t n) {
    const float e = Edge(w, h, iconSize);
    // An offered length below one edge leaves no whole icon that way: it is counted as one.
    const uint32_t columns = std::max(uint32_t(std::floor(w / e)), 1u);
    const uint32_t rows = std::max(uint32_t(std::floor(h / e)), 1u);
    const auto up = [](uint32_t a, uint32_t b) { return (a + b - 1) / b; };
    if (h <= w)
        return FrameSize{float(columns > 1 ? up(n, rows) : 1) * e, float(std::min(rows, n)) * e};
    return FrameSize{float(std::min(columns, n)) * e, float(rows > 1 ? up(n, columns) : 1) * e};
}

// The procedure is checked first, as the private message is meant for this class only; other
// frames and 0 give an all-zero answer.
GmEffect GmEffectRead(FrameId monitor) {
    GmEffect out{};
    if (monitor && FrameHasProc(monitor, &GmEffectProc)) FrameSend(monitor, kMsgRead, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

// Attach comes before the state is fetched because it creates it. Both variants subscribe to the
// same four notices and leave the sorting to Notice.
intptr_t GmEffectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        ED_ASSERT(*msg->instance == 0, kSource, 10);
        *msg->instance = reinterpret_cast<uintptr_t>(new GmEffect{msg->frame, 0, 52.0f, 0, 0});
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        for (uint32_t code : {uint32_t(kUiCharAgentTag), uint32_t(kUiCharMorale), uint32_t(kUiBuffTargetAdded),
                              uint32_t(kUiBuffSourceAdded)})
            FrameSubscribe(msg->frame, code);
        return 0;
    }
    GmEffect* m = Of(msg);
    if (msg->code == kFrameMsgDetach) {
        delete m;
        *msg->instance = 0;
        return 0;
    }
    if (!m) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case 70: SetAgent(*m, uint32_t(wparam)); return 0;
    case 71: {
        float size = 0;
        if (wparam) size = *reinterpret_cast<const float*>(wparam);
        // The negated test refuses a NaN as well as zero, negative sizes and a missing argument.
        if (!(size > 0) || size == m->iconSize) return 0;
        m->iconSize = size;
        FrameInvalidateLayout(msg->frame);
        FrameInvalidateSize(msg->frame);
        return 0;
    }
    case kFrameMsgChildNotify: ChildNotify(*m, reinterpret_cast<const FrameNotifyRecord*>(wparam)); return 0;
    case kFrameMsgRectChanged:
        Direction(*m, reinterpret_cast<const FrameRectChangedRecord*>(wparam));
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgLayout: Layout(*m, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (!q || !q->answer) return 0;
        if (FrameGetStyle(msg->frame) & kGmEffectStyleOffered) *q->answer = FrameSize{q->availableWidth, q->availableHeight};
        else *q->answer = GmEffectWantedSize(q->availableWidth, q->availableHeight, m->iconSize, EntryCount(msg->frame));
        return 1;
    }
    case kUiCharAgentTag:
    case kUiCharMorale:
    case kUiBuffTargetAdded:
    case kUiBuffSourceAdded: Notice(*m, msg->code, wparam); return 0;
    case kMsgRead:
        if (wparam) *reinterpret_cast<GmEffect*>(wparam) = *m;
        return 1;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}
