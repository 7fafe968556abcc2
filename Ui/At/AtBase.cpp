// AtBase: see AtBase.h.
#include "Ui/At/AtBase.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/At/AtApi.h"
#include "Ui/At/AtAvoid.h"
#include "Ui/At/AtFloat.h"
#include "Ui/At/AtParty.h"
#include "Ui/At/AtTest.h"
#include "Ui/Game/GmApi.h"

#include <cstddef>

namespace {

const char kSource[] = "AtBase";

// Distances along z used by ComputeAnchor: the two head and body cases subtract kHeadLift, while
// kFootLift is added.
constexpr float kHeadLift = 12.0f;
constexpr float kFootLift = 2.0f;
constexpr float kBodyShare = 0.75f;
constexpr uint32_t kSolidFlags = 992;

void DefaultViewSize(uint32_t* width, uint32_t* height) { GmViewGetClientSize(width, height); }
// MapGetCamera fills in a target as well, which this hook has no place for and drops.
void DefaultEye(Vector3* eye) {
    Vector3 target{};
    MapGetCamera(eye, &target);
}
float DefaultTextSeconds(const wchar_t* text) { return GmGetTextSeconds(text); }
void DefaultPosition(AgentId agent, Vector3* out) { AgentViewGetPosition(agent, out); }
// The out values are written only when a group is found; on a return of 0 the caller's variables
// keep what they held.
uint32_t DefaultPlayerParty(uint32_t player, uint32_t* recordPlayer, uint32_t* partySize) {
    const CharCliPlayerGroup* g = CharCliGetPlayerGroup(player);
    if (!g) return 0;
    *recordPlayer = g->playerNumber;
    *partySize = g->groupValue;
    return 1;
}
AgentId DefaultPlayerAgent(uint32_t player) { return AgentId(CharCliGetPlayerAgent(player)); }

AtHooks s_hooks = AtDefaultHooks();
FrameProc s_labelProc = nullptr;
AtModuleSteps s_steps = AtFloatModuleSteps();
HGrMaterial s_background[2] = {HGrMaterial::None, HGrMaterial::None};

HGrMaterial Solid(Color32 colour) { return GrMaterialCreateSolid(&colour, kSolidFlags, 0); }

FrameSize CalcSize(FrameId frame) { return FrameCalcSize(frame, FrameSize{0.0f, 0.0f}); }

} // namespace

// CameraView is not assigned, so the zeroing by h{} leaves it null and ComputeAnchor works with
// the view stack as it stands.
AtHooks AtDefaultHooks() {
    AtHooks h{};
    h.ViewSize = &DefaultViewSize;
    h.CameraEye = &DefaultEye;
    h.TextSeconds = &DefaultTextSeconds;
    h.AgentValid = &AgentViewIsValid;
    h.AgentPosition = &DefaultPosition;
    h.AgentHeight = &AgentViewGetHeight;
    h.AgentStatusFlags = &AgentViewGetStatusFlags;
    h.PrefFlag = &PrGetFlag;
    h.ChatFilterLevel = &PrGetChatFilterLevel;
    h.MapWorldIndex = &MissionCliGetMapWorldIndex;
    h.InstanceType = &MissionCliGetInstanceType;
    h.MapType = &MissionCliGetMapType;
    h.MapFlags = &MissionCliGetMapFlags;
    h.LocalPlayer = &MissionCliGetPlayerNumber;
    h.PlayerAgent = &DefaultPlayerAgent;
    h.PlayerParty = &DefaultPlayerParty;
    h.AgentAllegiance = &AgentViewGetAllegiance;
    h.PrefNumber = &PrGetNumber;
    return h;
}
// The table is copied, so the caller's struct need not outlive the call. A partly filled table is
// not merged with the defaults: its null entries stay null.
void AtSetHooks(const AtHooks* hooks) { s_hooks = hooks ? *hooks : AtDefaultHooks(); }
const AtHooks& AtH() { return s_hooks; }

void AtSetPartyLabelProc(FrameProc proc) { s_labelProc = proc; }
FrameProc AtPartyLabelProc() { return s_labelProc; }

// Unlike AtSetHooks, null does not restore the defaults here: it empties all the steps, and
// AtInitialize and AtShutdown then skip them.
void AtSetModuleSteps(const AtModuleSteps* steps) { s_steps = steps ? *steps : AtModuleSteps{}; }
AtModuleSteps AtFloatModuleSteps() {
    return AtModuleSteps{&AtFloatListInit, &AtDigitsInit, &AtCurvesInit, &AtDigitsShutdown};
}

// ---- Module ---------------------------------------------------------------------------------

void AtInitialize() {
    // Catches a second start without an AtShutdown between, which would overwrite the two open
    // handles.
    ED_ASSERT(s_background[0] == HGrMaterial::None && s_background[1] == HGrMaterial::None, kSource, 10);
    // The top byte is the alpha: 0x40 is 64 for the normal background, 0x80 is 128 for the dark
    // one at index 1.
    s_background[0] = Solid(0x40000000u);
    s_background[1] = Solid(0x80000000u);
    AtAvoidInit();
    if (s_steps.FloatListInit) s_steps.FloatListInit();
    if (s_steps.DigitsInit) s_steps.DigitsInit();
    if (s_steps.CurvesInit) s_steps.CurvesInit();
    AtPartyIconsLoad();
}

void AtShutdown() {
    ED_ASSERT(s_background[0] != HGrMaterial::None && s_background[1] != HGrMaterial::None, kSource, 20);
    for (HGrMaterial& m : s_background) {
        GrMaterialClose(m);
        // The handles double as the running mark, so once they are None AtIsRunning answers 0 and
        // AtDrawBackground draws nothing while the remaining tags are torn down below.
        m = HGrMaterial::None;
    }
    // The registered tags go before the digit step and the party icons are shut down.
    AtAvoidDestroyAll();
    if (s_steps.DigitsShutdown) s_steps.DigitsShutdown();
    AtPartyIconsClose();
}

// The argument is ignored. AtAvoidUpdate calls Place on each registered tag and then ApplyPos on
// those not hidden.
void AtUpdate(uint32_t) { AtAvoidUpdate(); }

// The agent view sends these records and the tags read them as their own structs: the two
// must be laid out alike, field by field.
#define AT_SAME_FIELD(At, atField, Av, avField)                                                    \
    static_assert(offsetof(At, atField) == offsetof(Av, avField) &&                                \
                      sizeof(At::atField) == sizeof(Av::avField),                                  \
                  #At "::" #atField " is not where the agent view writes it")
// The field names differ between the two sides, so each pair is matched by offset and size. Types
// are not compared: a field changed to another type of equal size still compiles.
AT_SAME_FIELD(AtFloatInfo, agent, AvFloatRecord, agent);
AT_SAME_FIELD(AtFloatInfo, kindWord, AvFloatRecord, a);
AT_SAME_FIELD(AtFloatInfo, text, AvFloatRecord, data);
AT_SAME_FIELD(AtFloatInfo, textColor, AvFloatRecord, ref0);
AT_SAME_FIELD(AtFloatInfo, textStyle, AvFloatRecord, b);
AT_SAME_FIELD(AtFloatInfo, fast, AvFloatRecord, c);
AT_SAME_FIELD(AtModelNumberInfo, agent, AvNumberRecord, agent);
AT_SAME_FIELD(AtModelNumberInfo, numberKind, AvNumberRecord, kind);
AT_SAME_FIELD(AtModelNumberInfo, skillName, AvNumberRecord, skillName);
AT_SAME_FIELD(AtModelNumberInfo, labelStyle, AvNumberRecord, labelStyle);
AT_SAME_FIELD(AtModelNumberInfo, skill, AvNumberRecord, skill);
AT_SAME_FIELD(AtModelNumberInfo, labelMode, AvNumberRecord, labelMode);
AT_SAME_FIELD(AtModelNumberInfo, source, AvNumberRecord, source);
AT_SAME_FIELD(AtModelNumberInfo, value, AvNumberRecord, value);
AT_SAME_FIELD(AtModelTextInfo, agent, AvTextRecord, agent);
AT_SAME_FIELD(AtModelTextInfo, kindWord, AvTextRecord, kind);
AT_SAME_FIELD(AtModelTextInfo, text, AvTextRecord, text);
AT_SAME_FIELD(AtModelTextInfo, textColor, AvTextRecord, colour);
AT_SAME_FIELD(AtModelTextInfo, textStyle, AvTextRecord, textStyle);
AT_SAME_FIELD(AtModelTextInfo, source, AvTextRecord, source);
// Equal total sizes also catch a field appended to one side only, which the pairs above would
// miss.
static_assert(sizeof(AtFloatInfo) == sizeof(AvFloatRecord) && sizeof(AtModelNumberInfo) == sizeof(AvNumberRecord) &&
              sizeof(AtModelTextInfo) == sizeof(AvTextRecord));
#undef AT_SAME_FIELD

// The tags the in-game view makes, by the notification that makes them.
FrameProc AtProcForCode(uint32_t code) {
    switch (code) {
    case 0x1000000D: return &AtFloatProc;
    case 0x1000000F: return &AtModelNumberProc;
    case 0x10000011: return &AtModelTextProc;
    case 0x10000017: return &AtMonologProc;
    case 0x10000019: return &AtNameProc;
    default: return nullptr;
    }
}

// Slot 0 alone is enough to test, as AtInitialize and AtShutdown set and clear both slots
// together.
uint32_t AtIsRunning() { return s_background[0] != HGrMaterial::None ? 1 : 0; }

// Any nonzero value picks the dark material, so a caller can pass the masked flag bit (0x02)
// without shifting it down.
HGrMaterial AtBackgroundMaterial(uint32_t dark) { return s_background[dark ? 1 : 0]; }

// ---- The tag object ---------------------------------------------------------------------------

CAtBase::CAtBase(FrameId f) : frame(f) {}
CAtBase::~CAtBase() = default;

// The flag and the frame's visibility change together. AtAvoidUpdate reads the flag right after
// Place to keep a hidden tag out of the ordering, so showing or hiding the frame directly would
// leave the two out of step.
void CAtBase::HideTag() {
    flags |= kAtFlagHidden;
    FrameShow(frame, 0);
}

void CAtBase::ShowTag() {
    flags &= ~uint32_t(kAtFlagHidden);
    FrameShow(frame, 1);
}

void CAtBase::ApplyPos() {
    // The extent is zero until a Place succeeds; up to then the frame is only moved and keeps its
    // own size.
    if (extent.x > 0.0f || extent.y > 0.0f)
        FrameSetRect(frame, FramePoint{pos.x, pos.y}, FrameSize{extent.x, extent.y});
    else
        FrameSetPos(frame, FramePoint{pos.x, pos.y});
}

uint32_t CAtBase::ComputeAnchor() {
    const AtHooks& h = AtH();
    // A missing AgentValid hook counts as an agent without a view, so the tag is hidden.
    if (!h.AgentValid || !h.AgentValid(agent)) {
        HideTag();
        return 0;
    }
    Vector3 p{0.0f, 0.0f, 0.0f};
    if (h.AgentPosition) h.AgentPosition(agent, &p);
    const float height = h.AgentHeight ? h.AgentHeight(agent) : 0.0f;
    // World z grows downward, so subtracting lifts the point. For a height of 80 the head case
    // lifts by 80 + 12 = 92 and the body case by 0.75 * 80 + 12 = 72. The head flag wins when both
    // are set. With neither, the point lies 2 below the agent's position.
    if (flags & kAtFlagAboveHead)
        p.z = p.z - (height + kHeadLift);
    else if (flags & kAtFlagAboveBody)
        p.z = p.z - (kBodyShare * height + kHeadLift);
    else
        p.z = p.z + kFootLift;
    Vector3 eye{}, target{};
    if (h.CameraView && h.CameraView(&eye, &target)) {
        // The hook's camera is loaded on a pushed entry and popped after the one transform, so the
        // stack is left as it was found. The up vector is -z because z grows downward.
        GrTransPush(GrStackView);
        GrTransLoadIdentity(GrStackView);
        GrTransLookAt(GrStackView, eye, target, Vector3{0.0f, 0.0f, -1.0f});
        GrTransTransformPoints(GrStackView, 0, 1, &p);
        GrTransPop(GrStackView, 1);
    } else {
        GrTransTransformPoints(GrStackView, 0, 1, &p);
    }
    GrTransTransformPoints(GrStackProjection, 0, 1, &p);
    bool onScreen = false;
    float u = 0.0f, v = 0.0f;
    // A negative z is rejected before the divide, since dividing by it would mirror the point back
    // into view. A zero z gets through, but the quotient is then infinite or NaN and fails the
    // range test.
    if (!(p.z < 0.0f)) {
        u = p.x / p.z;
        v = p.y / p.z;
        onScreen = -1.0f <= u && u <= 1.0f && -1.0f <= v && v <= 1.0f;
    }
    if (!onScreen) {
        // Acts only on a change, so a tag that stays off screen does not call FrameShow each
        // frame; the same goes for ShowTag below.
        if (!(flags & kAtFlagHidden)) HideTag();
        return 0;
    }
    if (flags & kAtFlagHidden) ShowTag();
    // u and v run from -1 to 1 across the view; the anchor is kept in the parent's coordinates,
    // the same space as the rectangle and pos.
    const FramePoint a = FrameMapFromUnit(FrameGetParent(frame), FramePoint{u, v});
    anchor = Vector2{a.x, a.y};
    return 1;
}

void CAtBase::SetRect(float w, float h) {
    xMin = anchor.x - w / 2 + offset.x;
    xMax = anchor.x + offset.x + w / 2;
    yMin = anchor.y - h / 2 + offset.y;
    yMax = anchor.y + h / 2 + offset.y;
    uint32_t width = 0, height = 0;
    if (AtH().ViewSize) AtH().ViewSize(&width, &height);
    const float right = float(width) - 1.0f;
    // Both edges shift by the same amount, so the width is kept. In a view 800 wide, edges 700 and
    // 810 become 689 and 799; on the left, -5 and 15 become 1 and 21. Nothing is clamped in y.
    if (xMax > right) {
        xMin -= xMax - right;
        xMax = right;
    } else if (xMin < 1.0f) {
        xMax += 1.0f - xMin;
        xMin = 1.0f;
    }
    pos = Vector2{xMin, yMin};
}

uint32_t CAtBase::Place() {
    // On failure the rectangle, pos and extent keep their values from the last successful Place.
    if (!ComputeAnchor()) return 0;
    const FrameId c0 = FrameGetChild(frame, 0);
    // Child 0, when there is one, gives the rectangle that AtAvoidUpdate keeps apart, so the other
    // children do not count towards overlaps.
    const FrameSize size = CalcSize(c0 ? c0 : frame);
    const float w = size.w + 3.0f, h = size.h + 3.0f;
    SetRect(w, h);
    extent = Vector2{w, h};
    if (c0) {
        // The rectangle is child 0's: the frame moves down by its other children's height so
        // that child 0 stays centred on the anchor.
        const FrameSize full = CalcSize(frame);
        // If child 0 measures 20 high and the whole frame 50, h is 23 and pos.y drops by 53 - 23 =
        // 30. yMin and yMax stay as they are; AtAvoidUpdate adds its push to them and to pos.y
        // alike, so this shift survives.
        pos.y -= (full.h + 3.0f) - h;
        extent = Vector2{full.w + 3.0f, full.h + 3.0f};
    }
    return 1;
}

// ---- Frames -----------------------------------------------------------------------------------

CAtBase* AtTagOf(const FrameMsg* msg) {
    return msg && msg->instance ? reinterpret_cast<CAtBase*>(*msg->instance) : nullptr;
}

void AtTagAttach(const FrameMsg* msg, CAtBase* tag) {
    // The slot must be empty, or the pointer to an earlier tag would be lost.
    ED_ASSERT(msg->instance && *msg->instance == 0, kSource, 30);
    *msg->instance = reinterpret_cast<uintptr_t>(tag);
}

// Only empties the slot and hands the pointer back; the object is not deleted here. Later messages
// for the frame then find no tag and fall to the default procedure in AtBaseProc.
CAtBase* AtTagDetach(const FrameMsg* msg) {
    CAtBase* tag = AtTagOf(msg);
    if (msg->instance) *msg->instance = 0;
    return tag;
}

intptr_t AtCreationArgument(intptr_t wparam) { return wparam ? *reinterpret_cast<const intptr_t*>(wparam) : 0; }

uint32_t AtAgentFits(AgentId agent, const char* what) {
    // Ids 1 to 0xFFFFFF pass. A larger one would run into the next range: kAtRangeName + 0xFFFFFF
    // is 0x3FFFFFF, just below kAtRangeParty.
    if (agent != 0 && uint32_t(agent) < kAtRangeSize) return 1;
    LogPrintfA(LogProblem, "AtBase: %s for agent %u ignored\n", what, unsigned(agent));
    return 0;
}

void AtDrawBackground(const CAtBase* tag, const FrameDrawRecord* rec) {
    if (!tag || !rec || !(tag->flags & kAtFlagBackground) || !(rec->layerMask & 1)) return;
    const HGrMaterial m = AtBackgroundMaterial(tag->flags & kAtFlagDark);
    if (m == HGrMaterial::None) return;
    FrameAddImage(tag->frame, FrameRect{0.0f, 0.0f, rec->clientWidth, rec->clientHeight}, m, FramePoint{0.0f, 0.0f},
                  FramePoint{1.0f, 1.0f}, 0, nullptr);
}

namespace {

uint32_t HitTest(const CAtBase* tag, const FrameHitRecord* hit) {
    if (!(tag->flags & kAtFlagInteractive)) return 0;
    const FrameId c1 = FrameGetChild(tag->frame, 1);
    // Without a visible child 1 the whole frame answers the hit.
    if (!c1 || !FrameIsShown(c1)) return 1;
    const FrameId c0 = FrameGetChild(tag->frame, 0);
    const FrameSize s0 = c0 ? CalcSize(c0) : FrameSize{0.0f, 0.0f};
    // Otherwise only the corner around child 0 counts, with 10 to spare. With a hit height of 60
    // and child 0 at 80 x 20, y must be above 30 and x below 90.
    return hit->y > hit->height - (s0.h + 10.0f) && hit->x < s0.w + 10.0f ? 1 : 0;
}

} // namespace

intptr_t AtBaseProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    CAtBase* tag = AtTagOf(msg);
    // A frame can get messages while no tag is attached, and those take the default path.
    if (!tag || msg->frame == 0) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgDrawContent: AtDrawBackground(tag, reinterpret_cast<const FrameDrawRecord*>(wparam)); return 0;
    case kFrameMsgClientHit:
        if (const auto* hit = reinterpret_cast<const FrameHitRecord*>(wparam); hit && hit->result)
            *hit->result = HitTest(tag, hit);
        return 0;
    case 34: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (!m || !(tag->flags & kAtFlagInteractive) || !AtH().AgentValid || !AtH().AgentValid(tag->agent)) return 0;
        // Only a press of button 0 selects; releases and other buttons are swallowed.
        if (m->pressed != 0 && m->button == 0) {
            // The first word is 3 for a double click and 2 for a single one. The record is a
            // local, so its address is good only during the broadcast.
            const uint32_t record[2] = {(m->doubleClick & 1) ? 3u : 2u, uint32_t(tag->agent)};
            FrameBroadcast(kAtMsgSelectAgent, reinterpret_cast<intptr_t>(record), 0);
        }
        return 0;
    }
    case 35:
        // A nonzero wparam sends the agent id itself, not a pointer; zero sends 0, for no agent.
        if ((tag->flags & kAtFlagInteractive) && AtH().AgentValid && AtH().AgentValid(tag->agent))
            FrameBroadcast(kAtMsgHoverAgent, wparam ? intptr_t(tag->agent) : 0, 0);
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}
