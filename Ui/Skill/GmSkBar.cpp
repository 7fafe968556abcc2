/*
 * Runs a bar of eight skill slots and the rules for clicking, dragging and placing skills on it.
 * The bar creates the slots as child frames, lays them out and passes them its agent, orientation
 * and lock. Each slot then follows the character client's notifications itself and forwards what
 * it reads to a skill image child. Clicks and drops only send requests: a slot's stored skill
 * changes in ReadSlot alone, which runs when the agent is set or the bar-changed notification
 * arrives.
 */
#include "Ui/Skill/GmSkBar.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmCtlSkImageEffect.h"
#include "Ui/Skill/GmCtlSkStat.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Skill/GmTipSkill.h"
#include "Ui/UiMsg.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr const char* kSource = "GmSkBar";

constexpr uint32_t kInstanceOutpost = 0;
constexpr uint32_t kInstanceExplorable = 1;
constexpr uint32_t kPrefNoHotkeyTips = 52;
// Slot n is bound to command 164 + n, so the eight slots use 164 to 171.
constexpr uint32_t kCmdUseSlot0 = 164;
constexpr uint32_t kKeyNone = 117;
constexpr uint32_t kRechargeInfinite = 0x7FFFFFFF;
constexpr uint32_t kSkillFlagTwoPerBar = 0x80000;
constexpr uint32_t kSkillFlagVariant = 0x400000;
constexpr uint32_t kSkillSubstituted = 3068, kSkillSubstitute = 411;
constexpr TextId kTextRemoved = 72196;
constexpr uint32_t kChannelNotice = 10;
constexpr uint32_t kCursorAccepted = 9075, kCursorRefused = 8957;
constexpr uint32_t kHintSlotBase = 6;
constexpr uint32_t kSignalBarSlot = 9;
constexpr uint32_t kMsgRead = kUiPrivateMsgBase + 0x2140;

// Notifications the slots follow.
constexpr uint32_t kNoteCharge = 0x10000058;
constexpr uint32_t kNoteChargeShown = 0x10000059;
constexpr uint32_t kNoteDisabled = 0x1000005A;
constexpr uint32_t kNotePending = 0x1000005B;
constexpr uint32_t kNoteActive = 0x1000005C;
constexpr uint32_t kNoteRecharge = 0x1000005D;
constexpr uint32_t kNoteBarChanged = 0x1000005E;

// Skill image messages.
enum : uint32_t {
    kImgFlash = 70,
    kImgAgent = 72,
    kImgCharge = 73,
    kImgChargeValue = 74,
    kImgDisabled = 75,
    kImgDimmed = 76,
    kImgUnusable = 78,
    kImgKey = 80,
    kImgHighlight = 81,
    kImgPending = 82,
    kImgActive = 83,
    kImgRecharge = 84,
    kImgDrop = 85,
    kImgClickable = 86,
    kImgSkill = 87,
};

// Indexed by orientation + 4 * lock, so orientation 2 with lock 1 is row 6. Margins run left, top,
// right, bottom. Rows 2 and 3 of each half reuse the textures of rows 1 and 0 mirrored, with
// margins and tooltip offset mirrored to match; a change to one row of a pair needs the same
// change in the other.
const SkillBarArt kArt[8] = {
    {143021, L"/Art/Ui/Game/SkillBar/SkillBarLockedHorz.tga", 64, 64, {16, 11, 16, 7}, 10, 3, {0, 18}, 0},
    {143022, L"/Art/Ui/Game/SkillBar/SkillBarLockedVert.tga", 64, 64, {11, 16, 7, 16}, 12, 10, {18, 0}, 0},
    {143022, L"/Art/Ui/Game/SkillBar/SkillBarLockedVert.tga", 64, 64, {7, 16, 11, 16}, 10, 12, {-18, 0}, 1},
    {143021, L"/Art/Ui/Game/SkillBar/SkillBarLockedHorz.tga", 64, 64, {16, 7, 16, 11}, 3, 10, {0, -18}, 2},
    {143023, L"/Art/Ui/Game/SkillBar/SkillBarUnlockedHorz.tga", 64, 64, {16, 11, 16, 7}, 10, 3, {0, 18}, 0},
    {143024, L"/Art/Ui/Game/SkillBar/SkillBarUnlockedVert.tga", 64, 64, {11, 16, 7, 16}, 12, 10, {18, 0}, 0},
    {143024, L"/Art/Ui/Game/SkillBar/SkillBarUnlockedVert.tga", 64, 64, {7, 16, 11, 16}, 10, 12, {-18, 0}, 1},
    {143023, L"/Art/Ui/Game/SkillBar/SkillBarUnlockedHorz.tga", 64, 64, {16, 7, 16, 11}, 3, 10, {0, -18}, 2},
};

uint32_t InstanceType() { return MissionCliGetInstanceType(); }

// The frame's instance word holds the state pointer. It is 0 until attach stores one and again
// after detach, and the result is then null.
template <class T>
T* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}

// ---- Slot ----------------------------------------------------------------------------------------

FrameId Image(const SkillBarSlot& s) { return FrameGetChild(s.frame, kSkillBarSlotImage); }
// Without an image child the message is dropped and the answer is 0, so the child must exist
// before the first refresh that matters.
intptr_t ImageSend(const SkillBarSlot& s, uint32_t code, intptr_t wparam) {
    const FrameId image = Image(s);
    return image ? FrameSend(image, code, wparam, 0) : 0;
}
uint32_t Slot(const SkillBarSlot& s) { return uint32_t(s.index); }

// The slot as the character client keeps it; a skill beyond the table shows an empty slot.
void ReadSlot(SkillBarSlot& s) {
    uint32_t skill = 0, copy = 0;
    if (s.agent && s.index >= 0) CharCliGetSkillBarSlot(s.agent, Slot(s), &skill, &copy);
    if (skill >= kConstSkillCount) {
        LogPrintfA(LogProblem, "GmSkBar: agent %u slot %d holds skill %u beyond the skill table; shown empty\n",
                   s.agent, s.index, skill);
        skill = 0;
        copy = 0;
    }
    s.skill = skill;
    // An empty slot carries copy 0, whatever the client reported.
    s.copy = skill ? copy : 0;
}

bool IsHero(uint32_t agent) { return agent && agent != CharCliGetControlledAgent() && CharCliGetHeroByAgent(agent); }

// Decides two things that must agree: whether the icon is shown as clickable, and whether a press
// in Click uses the skill or starts a drag. Outside an explorable instance the answer is 0, so
// there a press can drag.
uint32_t Usable(const SkillBarSlot& s) {
    return (FrameGetStyle(s.frame) & kSkillBarStyleUse) && s.skill && InstanceType() == kInstanceExplorable ? 1 : 0;
}

// The image gets a pointer to the shown and full charge, or 0 when there is no charge to show: an
// empty slot, or an instance that is not explorable.
void ChargeRefresh(const SkillBarSlot& s) {
    const ConstSkillRow* row = s.skill ? GmSkRow(s.skill) : nullptr;
    if (row && InstanceType() == kInstanceExplorable) {
        const GmCtlSkCharge charge{CharCliGetShownAdrenaline(s.agent, Slot(s)), ConstSkillGetAdrenaline(*row)};
        ImageSend(s, kImgCharge, reinterpret_cast<intptr_t>(&charge));
    } else {
        ImageSend(s, kImgCharge, 0);
    }
}

void TooltipRefresh(const SkillBarSlot& s) {
    const uint32_t tips = FrameGetStyle(s.frame) & kSkillBarStyleTips;
    // The tips style wins over the preference: a bar with that style keeps its tooltips even while
    // flag 52 is set. An empty slot has none either way.
    if (!s.skill || (!tips && GmSkL().PrefFlag(kPrefNoHotkeyTips))) {
        FrameClearTooltip(s.frame);
        return;
    }
    uint32_t flags = 0;
    // Flags are 0 for an agent that is not a hero, 2 for a hero's slot whose flag is set and 1 for
    // one whose flag is clear. The disabled notification therefore has to refresh the tooltip too.
    if (IsHero(s.agent)) flags = CharCliTestSkillSlotFlag(s.agent, Slot(s)) ? 2 : 1;
    const GmTipSkillData data{s.skill, flags, kGmTipSkillModeAgent, s.agent, 0};
    FrameSetTooltip(s.frame, 0, &GmTipSkillProc, &data, sizeof data);
}

void TooltipPlacement(const SkillBarSlot& s) {
    // The two values form an index into the eight rows of kArt, the highest being 3 + 4 * 1 = 7.
    // Anything larger is turned away before it can index past the table.
    if (s.orientation > 3 || s.lock > 1) return;
    const SkillBarArt& art = kArt[s.orientation + 4 * s.lock];
    FrameSetTooltipPlacement(s.frame, art.ownerAnchor, art.tipAnchor, art.tipOffset);
}

// Sends the image the complete state, with zeros for an empty slot, so nothing of the previous
// skill stays visible. It uses the stored skill, so ReadSlot has to run first when the bar has
// changed.
void FullRefresh(const SkillBarSlot& s) {
    ImageSend(s, kImgSkill, s.skill);
    ChargeRefresh(s);
    const uint32_t slot = Slot(s);
    ImageSend(s, kImgDisabled, s.skill ? CharCliTestSkillSlotFlag(s.agent, slot) : 0);
    ImageSend(s, kImgPending, s.skill ? CharCliIsSkillSlotPending(s.agent, slot) : 0);
    ImageSend(s, kImgActive, s.skill ? CharCliIsActiveSkillSlot(s.agent, slot) : 0);
    float shown[2] = {0, 0};
    SkillBarRechargeShown(s.skill ? CharCliGetSkillRecharge(s.agent, slot) : 0, GmCtlSkStatRecharge(s.skill), shown);
    const GmCtlSkTimes times{shown[0], shown[1]};
    ImageSend(s, kImgRecharge, reinterpret_cast<intptr_t>(&times));
    ImageSend(s, kImgUnusable, GmSkIsSkillUsableHere(s.skill) ? 0 : 1);
    ImageSend(s, kImgClickable, Usable(s));
    TooltipRefresh(s);
}

void KeyLabel(const SkillBarSlot& s) {
    uint32_t key = kKeyNone;
    // Only the controlled character's slots on a usable bar show a key. Others send kKeyNone, as
    // does a slot with no binding, and larger key values are capped to it.
    if ((FrameGetStyle(s.frame) & kSkillBarStyleUse) && s.agent && s.agent == CharCliGetControlledAgent()) {
        uint32_t cursor = 0, found = 0;
        if (FrameKeyFindBound(kCmdUseSlot0 + Slot(s), &cursor, &found)) key = std::min(found, kKeyNone);
    }
    ImageSend(s, kImgKey, key);
}

// A slot with the arrange style is dimmed while word is nonzero. The word is not compared with the
// slot's own agent, so any agent reported by the deck builder dims it.
void DimRule(SkillBarSlot& s, uint32_t word) {
    const uint32_t dim = (FrameGetStyle(s.frame) & kSkillBarStyleArrange) && word ? 1 : 0;
    // Leaving early when nothing changed keeps a repeated notification from creating a second veil
    // under the same child id.
    if (dim == s.dim) return;
    s.dim = dim;
    ImageSend(s, kImgDimmed, dim);
    if (dim) {
        const FrameId veil = FrameCreate(s.frame, 0x80, kSkillBarSlotDim, &CtlImgProc, 0, nullptr);
        // With its mouse flags cleared, the veil leaves clicks and drops to the slot beneath it.
        FrameSetMouseFlags(veil, 0, 0xFFFFFFFFu);
        FrameSetLayer(veil, 2);
        const Color32 black = 0xA0000000u;
        const HGrMaterial m = GrMaterialCreateSolid(&black, 992, 0);
        if (m != HGrMaterial::None) {
            const CtlImgImage image{m, {1, 1}, {0, 0}, {1, 1}};
            FrameSend(veil, 72, reinterpret_cast<intptr_t>(&image), 0);
            GrMaterialClose(m);
        }
    } else if (const FrameId veil = FrameGetChild(s.frame, kSkillBarSlotDim)) {
        FrameDestroy(veil);
    }
}

// Receivers of the broadcast write their answer through the pointer in the record. If none does,
// the result stays 0 and no slot is dimmed.
uint32_t DeckBuilderAgent() {
    uint32_t answer = 0;
    UiMsgAnswerRecord q{0, &answer};
    FrameBroadcast(kUiMsgDeckBuilderQuery, reinterpret_cast<intptr_t>(&q), 0);
    return answer;
}

void SetAgent(SkillBarSlot& s, uint32_t agent) {
    if (agent != s.agent) {
        s.agent = agent;
        ImageSend(s, kImgAgent, agent);
    }
    // The re-read happens even for an unchanged agent, and comes before FullRefresh because that
    // sends the stored skill.
    ReadSlot(s);
    FullRefresh(s);
    KeyLabel(s);
    DimRule(s, DeckBuilderAgent());
}

void SlotCreate(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(*msg->instance == 0, kSource, 100);
    // At attach wparam points to the creation parameter, which BarCreate sets to the child index.
    // A missing parameter means slot 0, and after the assertion the index is still held to 7.
    const uint32_t index = wparam ? uint32_t(*reinterpret_cast<const intptr_t*>(wparam)) : 0;
    ED_ASSERT(index < kSkillBarSlotCount, kSource, 101);
    auto* s = new SkillBarSlot{msg->frame, 0, int32_t(std::min<uint32_t>(index, 7)), 0, 0, 0,
                               kSkillBarOrientationUnset, kSkillBarLockUnset};
    *msg->instance = reinterpret_cast<uintptr_t>(s);
    // The image is created before the refreshes below, since ImageSend drops whatever is sent
    // while there is no image child.
    const FrameId image = FrameCreate(msg->frame, 0x2080, kSkillBarSlotImage, &GmCtlSkImageProc, 0, nullptr);
    FrameSetMouseFlags(image, 0, 0xFFFFFFFFu);
    FrameSetLayer(image, 0);
    FullRefresh(*s);
    TooltipPlacement(*s);
    KeyLabel(*s);
    FrameSetMouseFlags(msg->frame, kFrameMouseDropTarget, 0);
    FrameSubscribe(msg->frame, kFrameMsgBindings);
    // The hover handler for this message asserts the arrange style, so the subscription is made
    // under the same condition.
    if (msg->style & kSkillBarStyleArrange) FrameSubscribe(msg->frame, kFrameMsgMouseFrame);
    // Relies on the seven notification codes being consecutive, 0x10000058 to 0x1000005E. A code
    // outside that range needs its own subscription as well as a case in Notice.
    for (uint32_t code = kNoteCharge; code <= kNoteBarChanged; ++code) FrameSubscribe(msg->frame, code);
    FrameSubscribe(msg->frame, kUiMsgPrefFlagChanged);
    FrameSubscribe(msg->frame, kUiMsgDeckBuilderAgent);
    FrameSubscribe(msg->frame, kUiMsgSkillSlotHint);
}

// The dragged picture has the size of the slot's image and is held at its centre: a 64 by 64 icon
// is held at 32, 32. The payload records the source slot, by which Drop tells a move within the
// bar from a skill that comes from elsewhere.
void StartDrag(const SkillBarSlot& s) {
    const FrameId image = Image(s);
    FrameSize size{0, 0};
    if (image) FrameGetGeometry(image, nullptr, &size, nullptr, nullptr);
    const FrameId drag =
        FrameDragImageCreate(0, &GmCtlSkImageProc, 0, size, FramePoint{size.w * 0.5f, size.h * 0.5f});
    if (drag) FrameSend(drag, kImgSkill, s.skill, 0);
    const SkillDragPayload payload{s.skill, s.agent, Slot(s)};
    FrameDragBegin(s.frame, 0, 0, kSkillDragKind, &payload, sizeof payload);
}

// The order of the tests is the priority of the actions. For button 0, the signal modifier on a
// hero's skill comes first, then the held signal key in an outpost, then the deck builder on an
// arrange bar, then use, then drag. An arrange bar therefore never reaches use or drag from here.
void Click(const SkillBarSlot& s, const FrameMouseMsg* m) {
    if (!m || m->button != 0) return;
    const uint32_t slot = Slot(s);
    const bool hero = IsHero(s.agent);
    if (hero && s.skill) {
        uint32_t answer = 0;
        UiMsgAnswerRecord q{0, &answer};
        FrameBroadcast(kUiMsgSignalModifierQuery, reinterpret_cast<intptr_t>(&q), 0);
        if (answer) {
            CharCliSendSkillBarSlot(s.agent, slot);
            return;
        }
    }
    if (GmSkL().SignalKeyHeld() && InstanceType() == kInstanceOutpost) {
        CharCliSendAgentSignal(kSignalBarSlot, s.agent);
        return;
    }
    if (FrameGetStyle(s.frame) & kSkillBarStyleArrange) {
        FrameBroadcast(kUiMsgDeckBuilderToggle, intptr_t(s.agent), 0);
        return;
    }
    if (Usable(s)) {
        if (s.agent == CharCliGetControlledAgent()) GmSkUseSkillSlot(s.agent, slot);
        else if (hero && CharCliIsActiveSkillSlot(s.agent, slot)) CharCliSkillBarOrderCancel(s.agent, slot);
        else if (hero) CharCliSkillBarOrderUse(s.agent, slot, uint32_t(AgentViewGetSelectedOrHovered()));
        return;
    }
    if (s.skill) StartDrag(s);
}

void Cursor(FrameId frame, uint32_t file) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(file, name);
    const int32_t hotSpot[2] = {0, 0};
    FrameCursorAdd(frame, name, hotSpot);
}

bool Accepts(const SkillBarSlot& s, const FrameDragMsg* d) {
    if (!d || d->kind != kSkillDragKind || !d->payload) return false;
    const auto* p = static_cast<const SkillDragPayload*>(d->payload);
    // A skill can only be dropped on a bar of the agent it was dragged from, and not on a slot
    // that already shows the same skill.
    if (!s.agent || p->agent != s.agent || p->skill == s.skill) return false;
    // Outside an outpost a skill that comes from no slot is refused, which leaves rearranging the
    // bar as the only accepted drop.
    return !(InstanceType() != kInstanceOutpost && p->slot == kSkillDragNoSlot);
}

void Drop(const SkillBarSlot& s, const FrameDragMsg* d) {
    if (!d || d->kind != kSkillDragKind || !d->payload) return;
    const auto* p = static_cast<const SkillDragPayload*>(d->payload);
    ED_ASSERT(p->agent && p->skill && p->slot <= kSkillDragNoSlot, kSource, 110);
    if (!Accepts(s, d)) return;
    if (p->slot == kSkillDragNoSlot) {
        SkillBarPlaceSkill(s.agent, Slot(s), p->skill);
        return;
    }
    // The bar can change while the drag is under way, so the source slot is read again and the
    // swap is sent only if it still holds the dragged skill.
    uint32_t skill = 0, copy = 0;
    CharCliGetSkillBarSlot(s.agent, p->slot, &skill, &copy);
    if (skill == p->skill) CharCliSkillBarSwap(s.agent, p->slot, Slot(s));
}

// These notifications name the agent, skill and copy in words 0 to 2 and give no slot index. The
// copy number tells two slots holding the same skill apart.
bool SameUse(const SkillBarSlot& s, const uint32_t* w) {
    return w && s.agent && w[0] == s.agent && s.skill && w[1] == s.skill && w[2] == s.copy;
}

// The meaning of wparam depends on the code: a record led by the agent for the character
// notifications, a preference record, or a plain number for the last two. Word 1 is a slot index
// in the disabled record but a skill in the pending, active and recharge ones.
void Notice(SkillBarSlot& s, uint32_t code, intptr_t wparam) {
    const auto* w = reinterpret_cast<const uint32_t*>(wparam);
    switch (code) {
    case kNoteCharge:
        if (w && s.agent && w[0] == s.agent) ImageSend(s, kImgChargeValue, reinterpret_cast<intptr_t>(&w[1]));
        return;
    case kNoteChargeShown:
        if (w && s.agent && w[0] == s.agent) ChargeRefresh(s);
        return;
    case kNoteDisabled:
        if (w && s.agent && w[0] == s.agent && w[1] == Slot(s)) {
            ImageSend(s, kImgDisabled, s.skill ? w[2] : 0);
            TooltipRefresh(s);
        }
        return;
    case kNotePending:
        if (SameUse(s, w)) ImageSend(s, kImgPending, w[3]);
        return;
    case kNoteActive:
        if (SameUse(s, w)) ImageSend(s, kImgActive, w[3]);
        return;
    case kNoteRecharge:
        if (SameUse(s, w)) {
            // Words 0 to 2 are integers, but words 3 and 4 hold floats, the pair of times passed
            // to the image.
            const auto* f = reinterpret_cast<const float*>(w);
            const GmCtlSkTimes times{f[3], f[4]};
            ImageSend(s, kImgRecharge, reinterpret_cast<intptr_t>(&times));
        }
        return;
    case kNoteBarChanged: {
        if (!w || !s.agent || w[0] != s.agent) return;
        // The old skill is kept before ReadSlot overwrites it, so that only a different, nonempty
        // skill flashes. Emptying a slot or a change of copy alone does not.
        const uint32_t shown = s.skill;
        ReadSlot(s);
        if (s.skill && s.skill != shown && InstanceType() == kInstanceExplorable) ImageSend(s, kImgFlash, 0);
        FullRefresh(s);
        return;
    }
    case kUiMsgPrefFlagChanged: {
        const auto* r = reinterpret_cast<const PrNotifyRecord*>(wparam);
        if (r && r->index == kPrefNoHotkeyTips) TooltipRefresh(s);
        return;
    }
    case kUiMsgDeckBuilderAgent: DimRule(s, uint32_t(wparam)); return;
    case kUiMsgSkillSlotHint:
        // Hints 6 to 13 stand for slots 0 to 7: hint 8 flashes slot 2, and only on the controlled
        // character's bar.
        if (uint32_t(wparam) == Slot(s) + kHintSlotBase && s.agent && s.agent == CharCliGetControlledAgent())
            ImageSend(s, kImgFlash, 0);
        return;
    default: return;
    }
}

// ---- Bar -----------------------------------------------------------------------------------------

void BarSetState(SkillBarState& b, uint32_t orientation, uint32_t lock) {
    if (orientation == b.orientation && lock == b.lock) return;
    b.orientation = orientation;
    b.lock = lock;
    for (uint32_t i = 0; i < kSkillBarSlotCount; ++i)
        if (const FrameId slot = FrameGetChild(b.frame, i)) FrameSend(slot, 71, orientation, lock);
    FrameInvalidate(b.frame);
}

void BarCreate(const FrameMsg* msg) {
    ED_ASSERT(*msg->instance == 0, kSource, 120);
    auto* b = new SkillBarState{msg->frame, 0, kSkillBarOrientationUnset, kSkillBarLockUnset};
    *msg->instance = reinterpret_cast<uintptr_t>(b);
    // Slots inherit only these three style bits; the one-row and background styles concern the bar
    // itself.
    const uint32_t slotStyle = msg->style & (kSkillBarStyleTips | kSkillBarStyleArrange | kSkillBarStyleUse);
    for (uint32_t i = 0; i < kSkillBarSlotCount; ++i) FrameCreate(msg->frame, slotStyle, i, &SkillBarSlotProc, i, nullptr);
    // Comes after the slots are created, as only existing children receive the state. The lock is
    // chosen here from the instance type and stays for the bar's life, because later calls pass
    // the stored lock back.
    BarSetState(*b, kSkillBarHorzLow, InstanceType() == kInstanceOutpost ? kSkillBarUnlocked : kSkillBarLocked);
}

void BarDraw(const SkillBarState& b, const FrameMsg* msg, const FrameDrawRecord* d) {
    if (!d || !(d->layerMask & 1) || !(msg->style & kSkillBarStyleBackground)) return;
    if (b.orientation > 3 || b.lock > 1) return;
    const SkillBarArt& art = kArt[b.orientation + 4 * b.lock];
    // The art extends past the bar by its margins. With row 0, a frame from 0, 0 to 400, 50 is
    // drawn from -16, -11 to 416, 57.
    FrameRect r{d->frame.x1 - art.margins[0], d->frame.y1 - art.margins[1], d->frame.x2 + art.margins[2],
                d->frame.y2 + art.margins[3]};
    // Exchanging two opposite edges flips the texture along that axis, so one texture can serve
    // both sides of the screen.
    if (art.mirror & 1) std::swap(r.x1, r.x2);
    if (art.mirror & 2) std::swap(r.y1, r.y2);
    const uint32_t size[2] = {art.width, art.height};
    const FrameTextureArgs args{0, 0, art.width, art.height, 7, 26};
    FrameAddNineSliceThirds(b.frame, r, UiFileName(art.file), size, &args, 0, nullptr);
}

void BarRectChanged(SkillBarState& b, const FrameRectChangedRecord* r) {
    if (!r) return;
    const FramePoint origin = FrameMapPoint(b.frame, FramePoint{0, 0}, 0);
    // The rectangle's x2 and y2 carry the width and height here, not a far corner, as
    // SkillBarOrientationFor expects.
    const uint32_t o = SkillBarOrientationFor(FrameRect{origin.x, origin.y, r->width, r->height}, FrameGetScreenSize());
    BarSetState(b, o, b.lock);
}

void BarLayout(const FrameMsg* msg, const FrameLayoutRecord* r) {
    if (!r) return;
    const SkillBarGrid g = SkillBarGridFor(r->clientWidth, r->clientHeight, msg->style);
    for (uint32_t i = 0; i < kSkillBarSlotCount; ++i) {
        const FrameId slot = FrameGetChild(msg->frame, i);
        if (!slot || !g.columns) continue;
        const float x = float(i % g.columns) * g.cell;
        // Slot 0 starts in the row with the largest y. With four columns, a cell of 50 and a
        // height of 100, slot 1 lies at 50, 50 and slot 5 at 50, 0.
        const float y = r->clientHeight - g.cell - float(i / g.columns) * g.cell;
        FrameSetRect(slot, FramePoint{x, y}, FrameSize{g.cell, g.cell});
    }
}

// Agent 0 is passed on like any other and empties the slots, since ReadSlot then reads nothing.
void BarSetAgent(SkillBarState& b, uint32_t agent) {
    if (agent == b.agent) return;
    b.agent = agent;
    for (uint32_t i = 0; i < kSkillBarSlotCount; ++i)
        if (const FrameId slot = FrameGetChild(b.frame, i)) FrameSend(slot, 70, agent, 0);
}

} // namespace

const SkillBarArt& SkillBarArtRow(uint32_t row) {
    ED_ASSERT(row < 8, kSource, 1);
    return kArt[std::min<uint32_t>(row, 7)];
}

uint32_t SkillBarOrientationFor(FrameRect bar, FrameSize screen) {
    const float x = bar.x1, y = bar.y1, w = bar.x2, h = bar.y2;
    // A bar taller than wide is vertical and a square one counts as horizontal. The bar's centre
    // picks the side: 400 by 50 at y 700 on a screen 1080 high has its centre at 725, past 540, so
    // it is kSkillBarHorzHigh. A centre exactly on the middle gives the low or left value.
    if (h > w) return screen.w / 2 >= x + w / 2 ? kSkillBarVertLeft : kSkillBarVertRight;
    return screen.h / 2 >= y + h / 2 ? kSkillBarHorzLow : kSkillBarHorzHigh;
}

SkillBarGrid SkillBarGridFor(float w, float h, uint32_t style) {
    // Catches a zero, negative or NaN height before the division below; the cell size of 0 then
    // gives the slots no area.
    if (!(h > 0)) return SkillBarGrid{8, 1, 0.0f};
    if (style & kSkillBarStyleOneRow) return SkillBarGrid{8, 1, std::max(0.0f, std::min(w / 8, h))};
    uint32_t best = 1;
    float bestError = std::numeric_limits<float>::infinity();
    for (uint32_t k : {1u, 2u, 4u, 8u}) {
        // With k columns and 8 / k rows of square cells the ideal width to height ratio is k * k /
        // 8, that is 0.125, 0.5, 2 or 8. The nearest wins, and a tie keeps the smaller k: 300 by
        // 60 has ratio 5, 3 away from both 2 and 8, so it gets 4 columns, 2 rows and a cell of 30.
        const float error = std::fabs(w / h - float(k * k) / 8.0f);
        if (error < bestError) {
            bestError = error;
            best = k;
        }
    }
    const uint32_t rows = 8 / best;
    return SkillBarGrid{best, rows, std::max(0.0f, std::min(w / float(best), h / float(rows)))};
}

// Writes the remaining and total time in seconds, with the total never below the remaining time.
// For 3500 ms and a recharge of 8 s the result is 3.5 and 8; for 12000 ms it is 12 and 12. An
// infinite remaining time makes both values infinite.
void SkillBarRechargeShown(uint32_t ms, uint32_t rechargeSeconds, float out[2]) {
    if (ms == 0) {
        out[0] = out[1] = 0;
        return;
    }
    if (ms == kRechargeInfinite) {
        out[0] = out[1] = std::numeric_limits<float>::infinity();
        return;
    }
    const float remaining = float(ms) * 0.001f;
    out[0] = remaining;
    if (rechargeSeconds == kRechargeInfinite || remaining > float(rechargeSeconds)) out[1] = remaining;
    else out[1] = float(rechargeSeconds);
}

// Puts a skill into a slot by sending requests to the character client, clearing slots that
// conflict with it first. The result is 0 when the skill is refused or already there, else the
// client's answer to the final request.
int SkillBarPlaceSkill(uint32_t agent, uint32_t slot, uint32_t skill) {
    if (slot >= kSkillBarSlotCount || !agent) return 0;
    const ConstSkillRow* dropped = GmSkRow(skill);
    if (!dropped || skill == 0) return 0;
    uint32_t bar[kSkillBarSlotCount] = {}, copies[kSkillBarSlotCount] = {};
    for (uint32_t i = 0; i < kSkillBarSlotCount; ++i) {
        CharCliGetSkillBarSlot(agent, i, &bar[i], &copies[i]);
        // Ids beyond the skill table count as empty slots in all the checks below.
        if (bar[i] >= kConstSkillCount) bar[i] = 0;
    }
    // From here s is the id that is compared, counted and placed: a variant is replaced by its
    // related skill, and 3068 by 411. The flags and profession are still read from the dropped
    // skill's row.
    uint32_t s = skill;
    if ((dropped->flags & kSkillFlagVariant) && dropped->related != kConstSkillNone && dropped->related < kConstSkillCount)
        s = dropped->related;
    if (s == kSkillSubstituted) s = kSkillSubstitute;
    if (s == bar[slot]) return 0;

    uint32_t allowed = 0;
    if (agent == CharCliGetControlledAgent()) {
        // The number of copies the agent may have on the bar. It is the owned count for the
        // controlled character, but a hit in the sealed deck, either for the skill's profession or
        // for profession 0, sets it to 1, and so do maps 721 to 725. A hero gets 1.
        allowed = CharCliGetSkillCopies(s);
        const uint32_t map = MissionCliGetMapId();
        const bool sealed = map == 796 || (map >= 823 && map <= 836);
        const uint32_t seed = GmSkL().PrefNumber(kGmSkPrefSealedSeed);
        const bool elite = (dropped->flags & 0x4) != 0;
        if (sealed) {
            if (seed && (ConstSealedDeckContains(s, seed, dropped->profession, elite) ||
                         ConstSealedDeckContains(s, seed, 0, elite)))
                allowed = 1;
        } else if (map >= 721 && map <= 725) {
            allowed = 1;
        }
    } else if (IsHero(agent)) {
        allowed = 1;
    } else {
        LogPrintfA(LogProblem, "GmSkBar: agent %u is neither the controlled character nor a hero; nothing placed\n",
                   agent);
        return 0;
    }
    if (allowed == 0) return 0;

    // Each bit of the mask is a copy number already on the bar, and the slot holding copy 0 is
    // remembered in case that copy has to move.
    uint32_t mask = 0, firstCopySlot = kSkillBarSlotCount;
    for (uint32_t i = 0; i < kSkillBarSlotCount; ++i) {
        if (bar[i] != s) continue;
        if (copies[i] < 32) mask |= 1u << copies[i];
        if (copies[i] == 0) firstCopySlot = i;
    }
    // Finds the lowest unused copy number. With copies 0 and 1 on the bar the mask is 3 and the
    // result is 2: if three are allowed, copy 2 is added; if two are allowed, copy 0 leaves its
    // slot and is placed here instead.
    uint32_t copy = 0;
    while (copy < 32 && (mask >> copy & 1)) ++copy;
    if (copy >= allowed) {
        // Every allowed copy is in place: the first one moves here.
        if (firstCopySlot < kSkillBarSlotCount) CharCliSkillBarSetSlot(agent, firstCopySlot, 0, 0);
        copy = 0;
    } else {
        // Bit i set means the skill in slot i cannot stay beside the new one. These slots are
        // emptied before the new skill is placed.
        const uint32_t conflicts = ConstSkillGetBarConflicts(skill, slot, bar);
        for (uint32_t i = 0; i < kSkillBarSlotCount; ++i) {
            if (!(conflicts >> i & 1) || !bar[i]) continue;
            // The id comes from the local array read at the start, so it still names the removed
            // skill after the slot is cleared. Only skills with kSkillFlagTwoPerBar produce the
            // chat notice.
            const uint32_t removed = bar[i];
            CharCliSkillBarSetSlot(agent, i, 0, 0);
            const ConstSkillRow* row = GmSkRow(removed);
            if (row && (row->flags & kSkillFlagTwoPerBar)) {
                const CodedString name = TextEncode(row->name);
                CommCliShowMessage(kChannelNotice, TextEncodeParams(kTextRemoved, kTextParamNum1, 3u, kTextParamCoded1, name, kTextParamEnd));
            }
        }
    }
    return CharCliSkillBarSetSlot(agent, slot, s, copy);
}

SkillBarState SkillBarRead(FrameId bar) {
    SkillBarState out{};
    // The bar and the slot use the same read message but write different structures, so the
    // frame's procedure is checked before an output buffer is passed. A frame of another kind
    // leaves the result zeroed.
    if (bar && FrameHasProc(bar, &SkillBarProc)) FrameSend(bar, kMsgRead, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

SkillBarSlot SkillBarSlotRead(FrameId slot) {
    SkillBarSlot out{};
    if (slot && FrameHasProc(slot, &SkillBarSlotProc)) FrameSend(slot, kMsgRead, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

intptr_t SkillBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        BarCreate(msg);
        return 0;
    }
    auto* b = Of<SkillBarState>(msg);
    if (msg->code == kFrameMsgDetach) {
        delete b;
        *msg->instance = 0;
        return 0;
    }
    // Before attach and after detach there is no state, so such messages get the default handling.
    if (!b) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgDrawContent: BarDraw(*b, msg, reinterpret_cast<const FrameDrawRecord*>(wparam)); break;
    case kFrameMsgRectChanged: BarRectChanged(*b, reinterpret_cast<const FrameRectChangedRecord*>(wparam)); break;
    case kFrameMsgLayout: BarLayout(msg, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (!q || !q->answer) return 0;
        // Answers with the space the grid fills, not the space offered: 300 by 60 gives 4 by 2
        // cells of 30, thus 120 by 60.
        const SkillBarGrid g = SkillBarGridFor(q->availableWidth, q->availableHeight, msg->style);
        *q->answer = FrameSize{float(g.columns) * g.cell, float(g.rows) * g.cell};
        return 1;
    }
    // Numbers 70 and 71 differ between the two procedures. On the bar, 70 reports the size of slot
    // 0 and 71 sets the agent; on a slot, 70 sets the agent and 71 the orientation and lock.
    case 70:
        if (auto* out = reinterpret_cast<FrameSize*>(wparam)) {
            *out = FrameSize{0, 0};
            if (const FrameId slot = FrameGetChild(msg->frame, 0)) FrameGetGeometry(slot, nullptr, out, nullptr, nullptr);
        }
        return 0;
    case 71: BarSetAgent(*b, uint32_t(wparam)); return 0;
    case kMsgRead:
        if (wparam) *reinterpret_cast<SkillBarState*>(wparam) = *b;
        return 1;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t SkillBarSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        SlotCreate(msg, wparam);
        return 0;
    }
    auto* s = Of<SkillBarSlot>(msg);
    if (msg->code == kFrameMsgDetach) {
        delete s;
        *msg->instance = 0;
        return 0;
    }
    if (!s) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgMouseDown: Click(*s, reinterpret_cast<const FrameMouseMsg*>(wparam)); break;
    case kFrameMsgMouseHover:
        // On an arrange bar the highlight belongs to the mouse frame message below, which lights
        // all slots together. Here an empty slot does not light up, but leaving clears the
        // highlight in every case.
        if (!(msg->style & kSkillBarStyleArrange)) {
            if (!wparam) ImageSend(*s, kImgHighlight, 0);
            else if (s->skill) ImageSend(*s, kImgHighlight, 1);
        }
        break;
    case kFrameMsgDragEnd: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        ED_ASSERT(d && d->kind == kSkillDragKind, kSource, 130);
        // A skill dropped on the world is taken off the bar. The cursor and drag image are removed
        // below whatever the result was.
        if (d && d->kind == kSkillDragKind && d->result == kSkillDropWorld && s->agent)
            CharCliSkillBarSetSlot(s->agent, Slot(*s), 0, 0);
        FrameCursorClear(msg->frame);
        FrameDragImageDestroy();
        break;
    }
    case kFrameMsgDragMove: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        ED_ASSERT(d && d->kind == kSkillDragKind, kSource, 131);
        // The previous cursor is removed first, as each move adds one again.
        FrameCursorClear(msg->frame);
        Cursor(msg->frame, d && d->result ? kCursorAccepted : kCursorRefused);
        break;
    }
    case kFrameMsgDrop:
        Drop(*s, reinterpret_cast<const FrameDragMsg*>(wparam));
        ImageSend(*s, kImgDrop, 0);
        break;
    case kFrameMsgDropTarget:
        if (!wparam) ImageSend(*s, kImgDrop, 0);
        break;
    case kFrameMsgDragOver: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        if (!d || d->kind != kSkillDragKind) break;
        const bool ok = Accepts(*s, d);
        ImageSend(*s, kImgDrop, ok ? 1 : 0);
        // While dragging over a slot the result field holds the address of the answer, not a
        // value. A drag of another kind leaves that answer untouched.
        if (auto* answer = reinterpret_cast<int32_t*>(d->result)) *answer = ok ? kSkillDropBarSlot : kSkillDropRefused;
        break;
    }
    case kFrameMsgBindings: KeyLabel(*s); break;
    case kFrameMsgMouseFrame: {
        ED_ASSERT(msg->style & kSkillBarStyleArrange, kSource, 132);
        const auto* rec = reinterpret_cast<const uint32_t*>(wparam); // {now hovered, before}
        const FrameId hovered = rec ? rec[0] : 0;
        const FrameId bar = FrameGetParent(msg->frame);
        // Every slot receives this message and tests whether the hovered frame lies within the
        // whole bar, so the eight highlights change as one.
        ImageSend(*s, kImgHighlight, hovered && bar && FrameContains(bar, hovered) ? 1 : 0);
        break;
    }
    case 70: SetAgent(*s, uint32_t(wparam)); return 0;
    case 71: {
        const uint32_t orientation = uint32_t(wparam), lock = uint32_t(lparam);
        ED_ASSERT(orientation <= 3 && lock <= 1, kSource, 133);
        if (orientation > 3 || lock > 1) return 0;
        if (orientation != s->orientation || lock != s->lock) {
            s->orientation = orientation;
            s->lock = lock;
            TooltipPlacement(*s);
        }
        return 0;
    }
    case kMsgRead:
        if (wparam) *reinterpret_cast<SkillBarSlot*>(wparam) = *s;
        return 1;
    default:
        // Notifications end here, while most of the mouse and drag cases above break out and still
        // reach the default procedure.
        if (msg->code >= kUiMsgBase) {
            Notice(*s, msg->code, wparam);
            return 0;
        }
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
