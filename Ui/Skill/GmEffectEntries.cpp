// The effect monitor's entries: skill effects with their countdown, upkeeps, and the three status
// entries (map counter, tally, morale).
#include "Ui/Skill/GmEffect.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrMat.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmEffectFloater.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Skill/GmTipSkill.h"
#include "Ui/Skill/GmUpkeepInfo.h"
#include "Ui/UiIcon.h"
#include "Ui/UiMsg.h"
#include "Ui/UiTip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

constexpr const char* kSource = "GmEffectEntry";
constexpr uint32_t kMsgRead = kUiPrivateMsgBase + 0x2182;
constexpr uint32_t kNoteSelect = 0x100000B0;
constexpr uint32_t kSkillSignalOnly = 2854;
constexpr uint32_t kTipKindObject = 0x1000;

// One buff behind a skill entry. AddInstance inserts by rising levelKey, and LevelUpdate and
// SkillClick start from the end of the list.
struct Instance {
    uint32_t buffId;
    uint32_t source;
    int32_t levelKey;
};

// One state type for the five classes; a class leaves the fields it does not need at their
// defaults. The status entries keep no value here and read the character service on each refresh.
struct Entry {
    FrameId frame = 0;
    uint32_t agent = 0;
    uint32_t skill = 0;
    // Skill effects.
    std::vector<Instance> instances;
    uint32_t level = 0;
    // All in seconds. elapsed runs from 0 towards duration and restarts with each accepted timer;
    // longest is the largest timer this entry has had and never falls; nextBlink is the elapsed
    // time at which the icon's alpha is switched next.
    float longest = 0, elapsed = 0, duration = 0, nextBlink = 0;
    // Upkeeps.
    uint32_t value = 0, buffId = 0, target = 0;
};

Entry* Of(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Entry*>(*msg->instance) : nullptr; }

// wparam points to a word that holds the address of the creation record. Agent and skill are
// copied because the record is a temporary of the monitor's call and must not be kept; source is
// left to GmEffectUpkeepProc.
Entry* Attach(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(*msg->instance == 0, kSource, 10);
    const auto* word = reinterpret_cast<const intptr_t*>(wparam);
    const auto* c = word ? reinterpret_cast<const GmEffectEntryCreate*>(*word) : nullptr;
    ED_ASSERT(c != nullptr && c->agent != 0, kSource, 11);
    auto* e = new Entry;
    e->frame = msg->frame;
    if (c) {
        e->agent = c->agent;
        e->skill = c->skill;
    }
    *msg->instance = reinterpret_cast<uintptr_t>(e);
    FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
    return e;
}

// Procedures call this before they fetch the state and stop on true, as the Entry is deleted by
// then.
bool Detach(const FrameMsg* msg) {
    if (msg->code != kFrameMsgDetach) return false;
    delete Of(msg);
    *msg->instance = 0;
    return true;
}

// The bit that sets style 0x1300 apart from 0x300. It is read from the entry's style; on the
// monitor the same bit is kGmEffectStyleOffered.
bool Compact(FrameId entry) { return (FrameGetStyle(entry) & 0x1000) != 0; }
bool NoTips() { return GmSkL().PrefFlag(kGmEffectPrefNoTips) != 0; }
// A press flagged as a double click is refused, so two quick clicks give one action.
bool LeftPress(const FrameMouseMsg* m) { return m && m->button == 0 && m->doubleClick == 0; }

// ---- Pop ---------------------------------------------------------------------------------------

struct PopRow {
    // Child ids of the icon and of the floater that stands in for it, then the floater's layer.
    // Skill effects have the icon at 0 and the floater at 1; the other classes have them the other
    // way round.
    uint32_t icon, floater, layer;
};

// Puts a floater with the icon's model in place of the icon until PopEnded. A running floater
// holds its child id, so a second request is dropped. The icon is hidden only once a model came
// back; hidden earlier, it would have no floater whose end shows it again.
void PopSkImage(FrameId entry, const PopRow& p) {
    if (FrameGetChild(entry, p.floater)) return;
    const FrameId icon = FrameGetChild(entry, p.icon);
    if (!icon) return;
    GmCtlSkDragImage image{};
    FrameSend(icon, 71, reinterpret_cast<intptr_t>(&image), 0);
    if (image.model == HGrModel::None) return;
    FrameShow(icon, 0);
    const FrameId f = GmEffectStartFloater(entry, p.floater, image.model,
                                           FrameRect{image.x0, image.y0, image.x1, image.y1}, Compact(entry) ? 1 : 0);
    // The handle got from message 71 is closed here, after the floater was started with it.
    GrModelClose(image.model);
    FrameSetLayer(f, int32_t(p.layer));
}

// Does the same for an image list icon, for which a model is first built from the texture of its
// current cell. The children in alsoHidden disappear for the pop too, but PopEnded shows only the
// icon again, so the caller must bring them back, as the counter does through CounterRefresh.
void PopImageList(FrameId entry, const PopRow& p, std::initializer_list<uint32_t> alsoHidden) {
    if (FrameGetChild(entry, p.floater)) return;
    const FrameId icon = FrameGetChild(entry, p.icon);
    if (!icon) return;
    HFrameImageList list = HFrameImageList::None;
    uint32_t cell = 0;
    CtlImageListGetImage(icon, &list, &cell);
    // An icon whose cell has not been chosen yet has nothing to pop and stays visible.
    if (list == HFrameImageList::None || cell == 0xFFFFFFFFu) return;
    float size[2] = {0, 0}, origin[2] = {0, 0};
    const HGrMaterial material = FrameImageListGetCellTexture(list, cell, size, origin);
    const float quad[4] = {0, 0, 1, 1};
    const HGrModel model = GmCtlSkImageCreateQuadModel(quad, material, origin, size);
    GrMaterialClose(material);
    FrameShow(icon, 0);
    for (uint32_t id : alsoHidden)
        if (const FrameId c = FrameGetChild(entry, id)) FrameShow(c, 0);
    const FrameId f = GmEffectStartFloater(entry, p.floater, model, FrameRect{0, 0, 1, 1}, Compact(entry) ? 1 : 0);
    GrModelClose(model);
    FrameSetLayer(f, int32_t(p.layer));
}

// The floater's end: the icon shows again. Answers 1 when it was the floater.
bool PopEnded(FrameId entry, const PopRow& p, const FrameNotifyRecord* n) {
    if (!n || n->code != kGmEffectFloaterDone || n->childId != p.floater) return false;
    if (const FrameId icon = FrameGetChild(entry, p.icon)) FrameShow(icon, 1);
    // Also frees the floater's child id; while it is taken, new pops are refused.
    FrameDestroy(n->sender);
    return true;
}

// ---- Common messages -----------------------------------------------------------------------------

// Messages every entry answers alike: 71 the tooltip placement. Answers 1 when handled.
bool Common(const FrameMsg* msg, intptr_t wparam) {
    if (msg->code != 71) return false;
    GmEffectTooltipPlacement(msg->frame, uint32_t(wparam));
    return true;
}

bool PrefIsNoTips(intptr_t wparam) {
    const auto* r = reinterpret_cast<const PrNotifyRecord*>(wparam);
    return r && r->index == kGmEffectPrefNoTips;
}

// ---- Skill effect ------------------------------------------------------------------------------

constexpr PopRow kSkillPop{0, 1, 1};

// The level is part of the tooltip data, so LevelUpdate sets the tooltip anew after a change. The
// preference handler comes here too, to set or clear it at once.
void SkillTooltip(const Entry& e) {
    if (NoTips()) {
        FrameClearTooltip(e.frame);
        return;
    }
    const GmTipSkillData d{e.skill, 0, kGmTipSkillModeRank, e.agent, e.level};
    FrameSetTooltip(e.frame, 0, &GmTipSkillProc, &d, sizeof d);
}

// Takes the level from the last instance. Keys from 100 up sort behind the plain ones but lose 100
// for display: with keys 12, 15 and 103 the level is 3. With no instances left it is 0. An
// unchanged level leaves the tooltip alone.
void LevelUpdate(Entry& e) {
    uint32_t level = e.instances.empty() ? 0 : uint32_t(e.instances.back().levelKey);
    if (level >= 100) level -= 100;
    if (level == e.level) return;
    e.level = level;
    SkillTooltip(e);
}

FrameId SkillIcon(const Entry& e) { return FrameGetChild(e.frame, 0); }

// Accepts b seconds as the new countdown only if they outlast the current one. When 15 of 20
// seconds have passed, a b of 4 or 5 is ignored, while 10 starts again at 0 of 10. So several
// instances share one timer, and a shorter one cannot cut it.
void StartTimer(Entry& e, float b) {
    if (e.duration - e.elapsed >= b) return;
    e.longest = std::max(e.longest, b);
    e.elapsed = 0;
    e.duration = b;
    const FrameId icon = SkillIcon(e);
    // An earlier countdown may have left the icon dimmed, by a blink or by its end.
    if (icon) FrameSetAlpha(icon, 1.0f);
    // Blinking begins a fifth of the time before the end, but no less than 2 and no more than 4
    // seconds: a timer of 10 blinks from 8 on, one of 30 from 26. A timer of 1 would start at -1
    // and is held at 0, so it blinks at once.
    const float lead = std::clamp(b * 0.2f, 2.0f, 4.0f);
    e.nextBlink = std::max(b - lead, 0.0f);
    if (icon) {
        // The second number is the longest time and not this timer's duration: 10 seconds after an
        // earlier timer of 30 are sent as 10 of 30.
        const float times[2] = {e.duration - e.elapsed, e.longest};
        FrameSend(icon, 77, reinterpret_cast<intptr_t>(times), 0);
    }
    FrameSubscribe(e.frame, kFrameMsgTimeTick);
}

// At the end the icon stays dimmed and the ticks stop, but the entry remains: it goes only when a
// removal empties its list. A later StartTimer subscribes to the ticks again.
void Tick(Entry& e, intptr_t wparam) {
    const float dt = wparam ? reinterpret_cast<const float*>(wparam)[0] : 0.0f; // smoothed
    e.elapsed += dt;
    const FrameId icon = SkillIcon(e);
    if (e.elapsed > e.duration) {
        if (icon) FrameSetAlpha(icon, 0.25f);
        FrameUnsubscribe(e.frame, kFrameMsgTimeTick);
        return;
    }
    if (e.elapsed - e.nextBlink > 0) {
        if (icon) FrameSetAlpha(icon, FrameGetAlpha(icon) > 0.25f ? 0.25f : 1.0f);
        // The gap is an eighth of the time left at the last switch, held between 0.0625 and 0.333
        // seconds: 0.25 with 2 seconds left, 0.125 with 1. The blinking therefore speeds up
        // towards the end.
        e.nextBlink += std::clamp((e.duration - e.nextBlink) * 0.125f, 0.0625f, 0.333f);
    }
}

// A buff whose key equals existing ones is inserted before them, so among equals the one that came
// first stays nearest the end.
void AddInstance(Entry& e, const CharCliBuffTarget& b) {
    const int32_t key = int32_t(b.value);
    auto at = std::lower_bound(e.instances.begin(), e.instances.end(), key,
                               [](const Instance& i, int32_t k) { return i.levelKey < k; });
    e.instances.insert(at, Instance{b.buffId, b.source, key});
    if (b.duration > 0) {
        // An effect may have been running for a while when it is reported, as after a change of
        // agent, so only the rest counts: 10 seconds begun 3000 ms ago give a timer of 7. One
        // without a duration or with nothing left starts no timer.
        const float remaining = b.duration - float(TimeGetMs() - b.start) * 0.001f;
        if (remaining > 0) StartTimer(e, remaining);
    }
    LevelUpdate(e);
    // Asks the monitor to move the entry to the end of its group. One that was just created stands
    // there already and is not moved.
    FrameNotify(e.frame, 6, 0, 0);
}

// Extensions and removals name the agent as their second argument (0: any agent).
bool AgentMatches(const Entry& e, intptr_t lparam) { return lparam == 0 || uint32_t(lparam) == e.agent; }

// w holds the buff id, the new key and the seconds as the bits of a float. The seconds are the
// time left from now and not an addition: StartTimer takes them only if they exceed the present
// rest.
void Extend(Entry& e, const uint32_t* w, intptr_t lparam) {
    if (!w || !AgentMatches(e, lparam)) return;
    for (Instance& i : e.instances)
        if (i.buffId == w[0]) {
            i.levelKey = int32_t(w[1]);
            float seconds;
            std::memcpy(&seconds, &w[2], 4);
            if (seconds > 0) StartTimer(e, seconds);
            LevelUpdate(e);
            FrameNotify(e.frame, 6, 0, 0);
            return;
        }
}

// Skill entries of any skill get the removal, so an id that is not found is normal. The level is
// updated before 7 is raised, because the monitor destroys this frame on 7 and e must not be used
// afterwards.
void Remove(Entry& e, uint32_t buffId, intptr_t lparam) {
    if (!AgentMatches(e, lparam)) return;
    for (size_t k = e.instances.size(); k-- > 0;)
        if (e.instances[k].buffId == buffId) {
            e.instances.erase(e.instances.begin() + long(k));
            LevelUpdate(e);
            if (e.instances.empty()) FrameNotify(e.frame, 7, 0, 0);
            return;
        }
}

// Broadcasts the source of the last instance whose agent has a valid view, falling back to earlier
// instances. The signal key is checked apart from that, so the request goes out even when no
// source was found. The list is not changed here; that is left to the removal notice.
void SkillClick(const Entry& e, const FrameMouseMsg* m) {
    if (!LeftPress(m)) return;
    for (size_t k = e.instances.size(); k-- > 0;) {
        const uint32_t source = e.instances[k].source;
        if (source && GmSkL().AgentViewIsValid(source)) {
            const uint32_t note[2] = {(m->modifiers & 1) ? 7u : 6u, source};
            FrameBroadcast(kNoteSelect, reinterpret_cast<intptr_t>(note), 0);
            break;
        }
    }
    if (!GmSkL().SignalKeyHeld()) return;
    if (e.skill == kSkillSignalOnly) CharCliSendAgentSignal(8, e.agent);
    else CharCliDropEffect(e.agent, e.skill);
}

// The buff itself arrives afterwards with 72. Until then there are no instances, and the first
// tooltip carries level 0, which LevelUpdate corrects.
void SkillCreate(Entry& e) {
    ED_ASSERT(e.skill != 0, kSource, 20);
    const FrameId icon = FrameCreate(e.frame, 0x1080, 0, &GmCtlSkImageProc, 0, nullptr);
    FrameSetMouseFlags(icon, 0, 0xFFFFFFFFu);
    FrameSend(icon, 87, intptr_t(e.skill), 0);
    SkillTooltip(e);
    for (uint32_t code : {uint32_t(kUiBuffTargetAdded), uint32_t(kUiBuffTargetExtended),
                          uint32_t(kUiBuffTargetRemoved), uint32_t(kUiMsgPrefFlagChanged)})
        FrameSubscribe(e.frame, code);
}

// ---- Status entries ------------------------------------------------------------------------------

HFrameImageList s_counterList = HFrameImageList::None;
HFrameImageList s_tallyList = HFrameImageList::None;
HFrameImageList s_moraleList = HFrameImageList::None;

// An image list belongs to a class and not to an entry: it is opened on kFrameMsgFirstUse, shared
// by the class's entries and closed on kFrameMsgLastFrame. Outside that span the slot is None. A
// list still in the slot is closed before the new one replaces it.
void ListOpen(HFrameImageList* slot, HFrameImageList made) {
    ED_ASSERT(*slot == HFrameImageList::None, kSource, 50);
    if (*slot != HFrameImageList::None) FrameImageListClose(*slot);
    *slot = made;
}
void ListClose(HFrameImageList* slot) {
    ED_ASSERT(*slot != HFrameImageList::None, kSource, 51);
    if (*slot != HFrameImageList::None) FrameImageListClose(*slot);
    *slot = HFrameImageList::None;
}

// Allocates the cells in the order of the files. MoraleRefresh relies on that order when it picks
// cell 0 or 1.
HFrameImageList IconList(std::initializer_list<uint32_t> files) {
    const HFrameImageList list = UiIconImageListCreate(uint32_t(files.size()), 1);
    for (uint32_t file : files) {
        const uint32_t cell = FrameImageListAllocCell(list);
        UiIconSetTexture(list, cell, UiFileName(file));
    }
    return list;
}

// The tooltip of a status entry: a text source that rebuilds on the codes it names.
struct StatusTip {
    UiTipSourceFactory factory;
    uint32_t agent;
    uint32_t kind; // child id of the entry
};

// Note the crossing: A is Pair1 and B is Pair0. CounterRefresh draws B on a bar of length A + B,
// so A is the part still open.
uint32_t CounterA() { return CharCliGetEffectPair1(); }
uint32_t CounterB() { return CharCliGetEffectPair0(); }

// Serves the three status classes, told apart by kind. GetText reads the values anew each time, so
// a rebuilt text is current. GetCodes names the codes and OnMessage decides which messages call
// for a rebuild, so the two switches must be changed together.
class StatusTipSource final : public IUiTipSource {
public:
    StatusTipSource(uint32_t agent, uint32_t kind) : m_agent(agent), m_kind(kind) {}
    void Destroy(uint32_t flags) override {
        if (flags & 1) delete this;
    }
    const wchar_t* GetText() override {
        const bool own = m_agent == CharCliGetControlledAgent();
        switch (m_kind) {
        case kGmEffectChildCounter: {
            const uint32_t a = CounterA(), b = CounterB();
            // On a map whose own counter decides, only A matters: 0 gives 64879, else 64880. On
            // other maps the first match wins: wrong kind 64878, done 64875, regional 64876, and
            // 64877 for the rest.
            if (GmEffectMapCounterRule(a))
                return TextEncodeParams(a == 0 ? 64879 : 64880, kTextParamNum1, b, kTextParamEnd);
            uint32_t kind = 0, done = 0, regional = 0;
            GmEffectMapKindRule(&kind, &done, &regional);
            return TextEncode(!kind ? 64878 : done ? 64875 : regional ? 64876 : 64877);
        }
        case kGmEffectChildTally: {
            const uint32_t n = CharCliGetAgentTag(m_agent);
            if (own) return TextEncodeParams(50499, kTextParamNum1, n, kTextParamEnd);
            return TextEncodeParams(50498, kTextParamNum1, n, kTextParamStr1, Name(), kTextParamEnd);
        }
        default: {
            const bool boost = CharCliGetMorale(m_agent) > 100;
            if (own) return TextEncode(boost ? 50501 : 50503);
            return TextEncodeParams(boost ? 50500 : 50502, kTextParamStr1, Name(), kTextParamEnd);
        }
        }
    }
    uint32_t OnMessage(uint32_t code, intptr_t argument, intptr_t) override {
        switch (m_kind) {
        case kGmEffectChildCounter: return code == kUiCharEffectPair || code == kUiCharLocationFlag ? 1u : 0u;
        case kGmEffectChildTally: return code == kUiCharAgentTag && First(argument) == m_agent ? 1u : 0u;
        default: return code == kUiCharMorale && First(argument) == m_agent ? 1u : 0u;
        }
    }
    void GetCodes(Array<uint32_t>* codes) override {
        switch (m_kind) {
        case kGmEffectChildCounter:
            codes->Add(kUiCharEffectPair);
            codes->Add(kUiCharLocationFlag);
            break;
        case kGmEffectChildTally: codes->Add(kUiCharAgentTag); break;
        default: codes->Add(kUiCharMorale); break;
        }
    }

private:
    // A missing argument gives 0, which matches no tip, since entries are made for a nonzero
    // agent.
    static uint32_t First(intptr_t argument) { return argument ? *reinterpret_cast<const uint32_t*>(argument) : 0; }
    const wchar_t* Name() const {
        const wchar_t* n = CharCliGetAgentName(m_agent);
        return n ? n : L"";
    }
    uint32_t m_agent, m_kind;
};

// The block is the StatusTip filled in by StatusTooltip. The object made here is deleted through
// Destroy, when bit 0 of the flags is set.
IUiTipSource* MakeStatusTip(const void* block) {
    const auto* b = static_cast<const StatusTip*>(block);
    return new StatusTipSource(b->agent, b->kind);
}

// The entry's child id doubles as the kind, which is why one function can serve the three classes.
// Renumbering the ids in GmEffect.h is fine only as long as the switches use the same names.
void StatusTooltip(const Entry& e) {
    if (NoTips()) {
        FrameClearTooltip(e.frame);
        return;
    }
    const StatusTip tip{&MakeStatusTip, e.agent, FrameGetChildId(e.frame)};
    FrameSetTooltip(e.frame, kTipKindObject, &UiTipObjectProc, &tip, sizeof tip);
}

// A cell of 0xFFFFFFFF leaves the icon without a picture until the first refresh picks one with
// message 72.
FrameId StatusIcon(FrameId entry, uint32_t style, HFrameImageList list, uint32_t cell) {
    const FrameId icon = FrameCreate(entry, style, 1, &CtlImageListProc, 0, nullptr);
    FrameSetLayer(icon, 0);
    FrameSetMouseFlags(icon, 0, 0xFFFFFFFFu);
    if (list != HFrameImageList::None) CtlImageListSetImage(icon, list, cell);
    return icon;
}

FrameId StatusNumber(FrameId entry) {
    const FrameId text = FrameCreate(entry, 0x94080, 2, &CtlTextProc, 0, nullptr);
    FrameSetLayer(text, 1);
    FrameSetTextStyle(text, Compact(entry) ? 0 : 8);
    FrameSetMouseFlags(text, 0, 0xFFFFFFFFu);
    return text;
}

// Counter.
constexpr PopRow kCounterPop{1, 0, 3};

// Brings icon, number and bar in line with the pair and the map. It also runs after a pop, to show
// what the pop had hidden. With A 3 and B 7 the number reads 7 and the bar stands at 7 of 10; with
// A 0 the number is hidden, and with both 0 the bar as well.
void CounterRefresh(const Entry& e) {
    const uint32_t a = CounterA(), b = CounterB();
    const uint32_t complete = GmEffectCounterIsComplete(a);
    if (const FrameId icon = FrameGetChild(e.frame, 1); icon && s_counterList != HFrameImageList::None)
        FrameSend(icon, 72, intptr_t(complete ? 1 : 0), 0);
    if (const FrameId text = FrameGetChild(e.frame, 3)) {
        FrameShow(text, a != 0 ? 1 : 0);
        if (a) CtlTextSetText(text, TextEncodeParams(4, kTextParamNum1, b, kTextParamEnd));
    }
    if (const FrameId bar = FrameGetChild(e.frame, 2)) {
        FrameShow(bar, a + b != 0 ? 1 : 0);
        if (a + b != 0) {
            uint32_t old = 0;
            // The old value is read before the new one is sent, so that 80 follows only when the
            // counter rose. The length A + B goes out before the value B, which then lies within
            // it on arrival.
            FrameSend(bar, 70, 0, reinterpret_cast<intptr_t>(&old));
            FrameSend(bar, 74, intptr_t(a + b), 0);
            FrameSend(bar, 72, intptr_t(b), 0);
            if (old < b) FrameSend(bar, 80, 0, 0);
            FrameSend(bar, 81, intptr_t(complete ? 0xFFCCAA00u : 0xFFCC0000u), 0);
        }
    }
}

// The ids here are 1 icon, 2 bar and 3 number, unlike tally and morale, where 2 is the number. The
// layers rise from icon to number to bar, with the floater's 3 on top. CounterRefresh looks the
// children up, so it has to come after their creation.
void CounterCreate(Entry& e) {
    StatusIcon(e.frame, 0x100, s_counterList, 0xFFFFFFFFu);
    const FrameId bar = FrameCreate(e.frame, 0x100, 2, &UiProgressThinProc, 0, nullptr);
    FrameSetLayer(bar, 2);
    FrameSetMouseFlags(bar, 0, 0xFFFFFFFFu);
    const FrameId text = FrameCreate(e.frame, 0x100, 3, &CtlTextProc, 0, nullptr);
    FrameSetTextStyle(text, 0);
    const Color32 white = 0xFFFFFFFFu;
    FrameSend(text, 74, reinterpret_cast<intptr_t>(&white), 0);
    FrameSend(text, 75, 8, 0);
    FrameSetLayer(text, 1);
    FrameSetMouseFlags(text, 0, 0xFFFFFFFFu);
    CounterRefresh(e);
    StatusTooltip(e);
    for (uint32_t code : {uint32_t(kUiCharEffectPair), uint32_t(kUiMsgPrefFlagChanged), uint32_t(kUiCharLocationFlag)})
        FrameSubscribe(e.frame, code);
}

void CounterLayout(const Entry& e, const FrameLayoutRecord* l) {
    if (!l) return;
    const float w = l->clientWidth, h = l->clientHeight;
    if (const FrameId icon = FrameGetChild(e.frame, 1)) FrameSetRect(icon, FramePoint{0, 0}, FrameSize{w, h});
    if (const FrameId bar = FrameGetChild(e.frame, 2)) {
        // The lower bound keeps the division further down valid if the pixel size is 0.
        const float p = std::max(FramePixelSize(), 1e-6f);
        // The bar takes 85 percent of the width, centred: in an entry of 52 by 52 it starts at 3.9
        // and is 44.2 wide. Its height is its own answer for that width. Its y is cut to a whole
        // pixel, so with a pixel size of 1 the 2.08 becomes 2.
        const float bh = FrameCalcSize(bar, FrameSize{0.85f * w, 0}).h;
        // Near the bottom edge (our y grows upwards).
        FrameSetRect(bar, FramePoint{0.5f * w - 0.425f * w, p * std::floor(0.04f * h / p)}, FrameSize{0.85f * w, bh});
    }
    if (const FrameId text = FrameGetChild(e.frame, 3)) {
        const FrameSize t = FrameCalcSize(text, FrameSize{0, 0});
        // The upper right corner is fixed, at 0.89 of the width and 0.875 of the height, so longer
        // numbers grow to the left.
        FrameSetRect(text, FramePoint{0.89f * w - t.w, h - 0.125f * h - t.h}, t);
    }
}

// Tally and morale.
constexpr PopRow kStatusPop{1, 0, 2};

// A tally of 0 ends the entry. It returns right after raising 7, because the monitor destroys the
// frame on that.
void TallyRefresh(Entry& e) {
    const uint32_t n = CharCliGetAgentTag(e.agent);
    if (n == 0) {
        FrameNotify(e.frame, 7, 0, 0);
        return;
    }
    if (const FrameId text = FrameGetChild(e.frame, 2))
        CtlTextSetText(text, TextEncodeParams(4, kTextParamNum1, n, kTextParamEnd));
    FrameNotify(e.frame, 6, 0, 0);
}

// 100 is neutral and ends the entry, as 0 does for the tally. Values above it take cell 0, lower
// ones cell 1, and the text is the difference: 85 reads "-15%".
void MoraleRefresh(Entry& e) {
    const uint32_t m = CharCliGetMorale(e.agent);
    if (m == 100) {
        FrameNotify(e.frame, 7, 0, 0);
        return;
    }
    if (const FrameId icon = FrameGetChild(e.frame, 1); icon && s_moraleList != HFrameImageList::None)
        FrameSend(icon, 72, m > 100 ? 0 : 1, 0);
    wchar_t text[16];
    GmEffectMoraleText(m, text, 16);
    if (const FrameId t = FrameGetChild(e.frame, 2)) CtlTextSetLiteral(t, text);
    FrameNotify(e.frame, 6, 0, 0);
}

// Sends the entry's signal for its agent, 4 for the counter, 6 for the tally and 7 for morale, and
// only while the signal key is held.
void StatusSignal(const Entry& e, const FrameMouseMsg* m, uint32_t kind) {
    if (LeftPress(m) && GmSkL().SignalKeyHeld()) CharCliSendAgentSignal(kind, e.agent);
}

intptr_t Read(const Entry& e, intptr_t wparam) {
    auto* out = reinterpret_cast<GmEffectSkillInfo*>(wparam);
    if (!out) return 0;
    *out = GmEffectSkillInfo{e.skill,   e.agent,    e.level,    uint32_t(e.instances.size()),
                             e.longest, e.elapsed, e.duration, e.nextBlink};
    return 1;
}

} // namespace

// ---- Rules -----------------------------------------------------------------------------------------

void GmEffectTooltipAnchors(uint32_t direction, uint32_t out[2]) {
    // Indexed by the direction bits. While the monitor is wide, the upper bit reverses the pair: 0
    // gives {5, 12} and 2 gives {12, 5}. When it is tall, the right bit does: 4 gives {5, 3} and 5
    // gives {3, 5}. The mask keeps other bits from reading past the eight rows.
    static const uint32_t kWords[8][2] = {{5, 12}, {3, 10}, {12, 5}, {10, 3}, {5, 3}, {3, 5}, {12, 10}, {10, 12}};
    out[0] = kWords[direction & 7][0];
    out[1] = kWords[direction & 7][1];
}

void GmEffectTooltipPlacement(FrameId entry, uint32_t direction) {
    uint32_t w[2];
    GmEffectTooltipAnchors(direction, w);
    FrameSetTooltipPlacement(entry, w[0], w[1], FramePoint{0, 0});
}

uint32_t GmEffectMapCounterRule(uint32_t counterA) {
    (void)counterA;
    return (MissionCliGetMapFlags() & 0x10000000u) != 0 ? 1u : 0u;
}

// Answers 1 when the map counts as complete and hands out the parts the tooltip text needs. Types
// other than 5 and 6 are complete at once, with done and regional left at 0. For 5 and 6 the map's
// two bits must read 3.
uint32_t GmEffectMapKindRule(uint32_t* kindMatch, uint32_t* done, uint32_t* regional) {
    const uint32_t type = MissionCliGetMapType(), world = MissionCliGetMapWorldIndex();
    *kindMatch = type == 5 || type == 6 ? 1 : 0;
    *done = 0;
    *regional = 0;
    if (*kindMatch) {
        // An unexpected world, such as 1 or 3, is only logged. The rule goes on, and as a nonzero
        // world it counts as regional.
        if (!(world == 0 || world == 2 || world == 4 || world == 5 || world == 6))
            LogPrintfA(LogProblem, "GmEffect: map %u of kind %u names world %u\n", MissionCliGetMapId(), type, world);
        *done = CharCliGetMapBits23(MissionCliGetMapId()) == 3 ? 1 : 0;
        *regional = world != 0 ? 1 : 0;
    }
    return !*kindMatch || *done ? 1u : 0u;
}

// On a map with its own counter an open rest settles the matter: A 3 gives 0 whatever the kind.
// With A 0, and on maps without that counter, the kind rule decides.
uint32_t GmEffectCounterIsComplete(uint32_t counterA) {
    if (GmEffectMapCounterRule(counterA) && counterA != 0) return 0;
    uint32_t kind = 0, done = 0, regional = 0;
    return GmEffectMapKindRule(&kind, &done, &regional);
}

void GmEffectMoraleText(uint32_t morale, wchar_t* out, uint32_t size) {
    // The caller's buffer holds every difference whole ("+1100%" needs 7 characters).
    StrPrintfW(out, size, L"%+i%%", int32_t(morale) - 100);
}

// Frames of another class, and 0, give an all-zero answer instead of being sent a private message
// they do not know.
GmEffectSkillInfo GmEffectSkillRead(FrameId entry) {
    GmEffectSkillInfo out{};
    if (entry && FrameHasProc(entry, &GmEffectSkillProc)) FrameSend(entry, kMsgRead, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

// ---- Procedures --------------------------------------------------------------------------------------

intptr_t GmEffectSkillProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Attach and detach are served before the state is fetched, since one creates it and the other
    // deletes it. The five entry classes keep to this order.
    if (msg->code == kFrameMsgAttach) {
        SkillCreate(*Attach(msg, wparam));
        return 0;
    }
    if (Detach(msg)) return 0;
    Entry* e = Of(msg);
    if (!e) return FrameDefaultProc(msg, wparam, lparam);
    if (Common(msg, wparam)) return 0;
    switch (msg->code) {
    case 70: PopSkImage(msg->frame, kSkillPop); return 0;
    case 72: {
        const auto* b = reinterpret_cast<const CharCliBuffTarget*>(wparam);
        // The monitor sends 72 right after it created the entry. A buff of another skill would mix
        // two skills in one list, so it is refused.
        ED_ASSERT(b && b->skill == e->skill, kSource, 21);
        if (b && b->skill == e->skill) AddInstance(*e, *b);
        return 0;
    }
    case kUiBuffTargetAdded: {
        const auto* w = reinterpret_cast<const uintptr_t*>(wparam);
        const auto* b = w ? reinterpret_cast<const CharCliBuffTarget*>(w[1]) : nullptr;
        // The notice goes to all subscribed entries, whichever agent their monitor watches, so
        // agent and skill must both match.
        if (b && uint32_t(w[0]) == e->agent && b->skill == e->skill) AddInstance(*e, *b);
        return 0;
    }
    case kUiBuffTargetExtended: Extend(*e, reinterpret_cast<const uint32_t*>(wparam), lparam); return 0;
    // Here wparam is the buff id itself and not the address of a record.
    case kUiBuffTargetRemoved: Remove(*e, uint32_t(wparam), lparam); return 0;
    case kUiMsgPrefFlagChanged:
        if (PrefIsNoTips(wparam)) SkillTooltip(*e);
        return 0;
    case kFrameMsgTimeTick: Tick(*e, wparam); return 0;
    case kFrameMsgMouseDown: SkillClick(*e, reinterpret_cast<const FrameMouseMsg*>(wparam)); return 0;
    case kFrameMsgChildNotify: PopEnded(msg->frame, kSkillPop, reinterpret_cast<const FrameNotifyRecord*>(wparam)); return 0;
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam))
            if (const FrameId icon = SkillIcon(*e)) FrameSetRect(icon, FramePoint{0, 0}, FrameSize{l->clientWidth, l->clientHeight});
        return 0;
    case kMsgRead: return Read(*e, wparam);
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

intptr_t GmEffectUpkeepProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    constexpr PopRow kPop{1, 0, 2};
    if (msg->code == kFrameMsgAttach) {
        Entry* e = Attach(msg, wparam);
        // Attach does not copy the source, so the record is read a second time while it is still
        // valid. The buff's fields are copied too, as later messages need the target and buff id.
        const auto* c = reinterpret_cast<const GmEffectEntryCreate*>(*reinterpret_cast<const intptr_t*>(wparam));
        ED_ASSERT(c->source != nullptr && c->source->buffId != 0, kSource, 30);
        if (c->source) {
            e->skill = c->source->skill;
            e->value = c->source->value;
            e->buffId = c->source->buffId;
            e->target = c->source->target;
        }
        const FrameId icon = FrameCreate(msg->frame, 0x80, 1, &GmCtlSkImageProc, 0, nullptr);
        FrameSetLayer(icon, 0);
        FrameSetMouseFlags(icon, 0, 0xFFFFFFFFu);
        FrameSend(icon, 87, intptr_t(e->skill), 0);
        // Set once from the copied fields. This class does not subscribe to preference changes, so
        // kGmEffectPrefNoTips does not clear the tooltip here.
        const GmUpkeepInfoData tip{e->buffId, e->skill, e->target};
        FrameSetTooltip(msg->frame, 0, &GmUpkeepInfoProc, &tip, sizeof tip);
        FrameSubscribe(msg->frame, kUiBuffSourceRemoved);
        return 0;
    }
    if (Detach(msg)) return 0;
    Entry* e = Of(msg);
    if (!e) return FrameDefaultProc(msg, wparam, lparam);
    if (Common(msg, wparam)) return 0;
    switch (msg->code) {
    case 70: PopSkImage(msg->frame, kPop); return 0;
    case kUiBuffSourceRemoved:
        if (const auto* w = reinterpret_cast<const uint32_t*>(wparam); w && w[0] == e->agent && w[1] == e->buffId)
            FrameNotify(msg->frame, 7, 0, 0);
        return 0;
    case kFrameMsgMouseDown: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (!LeftPress(m)) return 0;
        // With modifier bit 0 the command goes out by buff id and needs no target. Without it the
        // target must have a valid view: it is selected first, and only then can the signal key
        // cancel the upkeep.
        if (m->modifiers & 1) {
            CharCliEffectCommand47(e->buffId);
        } else if (e->target && GmSkL().AgentViewIsValid(e->target)) {
            GmSkL().AgentViewSetSelected(e->target);
            if (GmSkL().SignalKeyHeld()) CharCliCancelEffect(e->agent, e->buffId);
        }
        return 0;
    }
    case kFrameMsgChildNotify: PopEnded(msg->frame, kPop, reinterpret_cast<const FrameNotifyRecord*>(wparam)); return 0;
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam))
            if (const FrameId icon = FrameGetChild(msg->frame, 1))
                FrameSetRect(icon, FramePoint{0, 0}, FrameSize{l->clientWidth, l->clientHeight});
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

intptr_t GmEffectCounterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The first and last frame messages concern the class's list and not one entry, so they are
    // handled before any state is looked for.
    switch (msg->code) {
    case kFrameMsgFirstUse: ListOpen(&s_counterList, UiSkinListLoad(0, 7, 26, 56, 56, 128, 64, 293028, 2)); return 0;
    case kFrameMsgLastFrame: ListClose(&s_counterList); return 0;
    case kFrameMsgAttach: CounterCreate(*Attach(msg, wparam)); return 0;
    default: break;
    }
    if (Detach(msg)) return 0;
    Entry* e = Of(msg);
    if (!e) return FrameDefaultProc(msg, wparam, lparam);
    if (Common(msg, wparam)) return 0;
    switch (msg->code) {
    case 70: PopImageList(msg->frame, kCounterPop, {2, 3}); return 0;
    case kUiCharEffectPair: {
        // The refresh goes first because it can show the bar and the number, which the pop then
        // hides. In the other order they would stand beside the floater.
        CounterRefresh(*e);
        const auto* w = reinterpret_cast<const uint32_t*>(wparam);
        if (w && w[0] != 0 && w[1] == 0) PopImageList(msg->frame, kCounterPop, {2, 3});
        return 0;
    }
    case kUiCharLocationFlag: CounterRefresh(*e); return 0;
    case kUiMsgPrefFlagChanged:
        if (PrefIsNoTips(wparam)) StatusTooltip(*e);
        return 0;
    case kFrameMsgMouseDown: StatusSignal(*e, reinterpret_cast<const FrameMouseMsg*>(wparam), 4); return 0;
    case kFrameMsgChildNotify:
        if (PopEnded(msg->frame, kCounterPop, reinterpret_cast<const FrameNotifyRecord*>(wparam))) CounterRefresh(*e);
        return 0;
    case kFrameMsgLayout: CounterLayout(*e, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

namespace {

// Tally and morale share everything but their list, value and signal.
struct StatusKind {
    // The address of the slot and not the handle, because the constant rows below are set up
    // before the list is opened.
    HFrameImageList* list;
    uint32_t cell;
    uint32_t code;
    uint32_t signal;
    // Called while attaching and on each notice for the entry's agent. It may raise 7, after which
    // the caller must not use the state.
    void (*refresh)(Entry&);
};

// The number covers the same area as the icon and lies one layer above it.
void StatusLayout(FrameId entry, const FrameLayoutRecord* l) {
    if (!l) return;
    const FrameSize s{l->clientWidth, l->clientHeight};
    if (const FrameId icon = FrameGetChild(entry, 1)) FrameSetRect(icon, FramePoint{0, 0}, s);
    if (const FrameId text = FrameGetChild(entry, 2)) FrameSetRect(text, FramePoint{0, 0}, s);
}

// The children are made before the refresh, which writes to them. The monitor creates these
// entries only for a value that is not neutral, so the refresh does not ask for destruction while
// attaching is still using the state.
intptr_t StatusProc(const StatusKind& k, const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        Entry* e = Attach(msg, wparam);
        StatusIcon(msg->frame, 0x80, *k.list, k.cell);
        StatusNumber(msg->frame);
        k.refresh(*e);
        StatusTooltip(*e);
        FrameSubscribe(msg->frame, k.code);
        FrameSubscribe(msg->frame, kUiMsgPrefFlagChanged);
        return 0;
    }
    if (Detach(msg)) return 0;
    Entry* e = Of(msg);
    if (!e) return FrameDefaultProc(msg, wparam, lparam);
    if (Common(msg, wparam)) return 0;
    // Tested outside the switch because the code comes from the row and is not a constant for a
    // case label.
    if (msg->code == k.code) {
        if (const auto* w = reinterpret_cast<const uint32_t*>(wparam); w && w[0] == e->agent) k.refresh(*e);
        return 0;
    }
    switch (msg->code) {
    // Hides nothing but the icon, so the number stays readable during the pop and no refresh is
    // needed afterwards.
    case 70: PopImageList(msg->frame, kStatusPop, {}); return 0;
    case kUiMsgPrefFlagChanged:
        if (PrefIsNoTips(wparam)) StatusTooltip(*e);
        return 0;
    case kFrameMsgMouseDown: StatusSignal(*e, reinterpret_cast<const FrameMouseMsg*>(wparam), k.signal); return 0;
    case kFrameMsgChildNotify: PopEnded(msg->frame, kStatusPop, reinterpret_cast<const FrameNotifyRecord*>(wparam)); return 0;
    case kFrameMsgLayout: StatusLayout(msg->frame, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

const StatusKind kTally{&s_tallyList, 0, kUiCharAgentTag, 6, &TallyRefresh};
// The icon starts without a cell, since the right one depends on the morale and is chosen by the
// first refresh. The tally has a single picture and starts with cell 0.
const StatusKind kMorale{&s_moraleList, 0xFFFFFFFFu, kUiCharMorale, 7, &MoraleRefresh};

} // namespace

intptr_t GmEffectTallyProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The list is opened and closed here because each class has its own; StatusProc reads it
    // through the slot in its row.
    switch (msg->code) {
    case kFrameMsgFirstUse: ListOpen(&s_tallyList, IconList({193167})); return 0;
    case kFrameMsgLastFrame: ListClose(&s_tallyList); return 0;
    default: return StatusProc(kTally, msg, wparam, lparam);
    }
}

intptr_t GmEffectMoraleProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    // The order of the files matters: the first is shown for morale above 100, the second below.
    case kFrameMsgFirstUse: ListOpen(&s_moraleList, IconList({32745, 32746})); return 0;
    case kFrameMsgLastFrame: ListClose(&s_moraleList); return 0;
    default: return StatusProc(kMorale, msg, wparam, lparam);
    }
}
