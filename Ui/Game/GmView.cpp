// GmView: see GmView.h.
#include "Ui/Game/GmView.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Core/Param.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliClock.h"
#include "Const/ConstMap.h"
#include "Dn/Dn.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Gr/PostProcManager.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Snd/SndSound.h"
#include "Evt/EvtApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcLogin.h"
#include "Text/TextApi.h"
#include "Ui/At/AtApi.h"
#include "Ui/At/AtBase.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmCamRig.h"
#include "Ui/Game/GmLabel.h"
#include "Ui/Game/GmMatch.h"
#include "Ui/Game/GmViewInput.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewTest.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Skill/GmCtlSkList.h"
#include "Ui/Social/GmHelpGuide.h"
#include "Ui/Social/GmPerson.h"
#include "Ui/UiFrameQueue.h"
#include "Ui/UiIcon.h"
#include "Ui/UiMsg.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiPlacementContainer.h"

#include <cmath>
#include <cstring>

namespace {

const char kSource[] = "GmView";

// Used as the id for no map and also as the upper bound of the lookup: MapDefinition asks the
// table only for ids below it.
constexpr uint32_t kNoMap = 877;
constexpr float kNearDistance = 48000.0f;
constexpr float kFrustumLimit = 1000000.0f;
constexpr uint32_t kTradeTimeBack = 60000;
constexpr uint32_t kChannelInfo = 10;
// Items waiting in the auxiliary bag open its window (table index 20) as the view is made.
constexpr uint32_t kAuxiliaryBag = 6;
constexpr uint32_t kAuxiliaryWindow = 20;

// Notifications the view follows here (the rest come with the view's notification handling).
constexpr uint32_t kMsgControlled = 0x10000022; // {agent}: the camera follows it
constexpr uint32_t kMsgCinematicBegins = 0x10000075;
constexpr uint32_t kMsgCinematicEnds = 0x10000079;
constexpr uint32_t kMsgGuildJoined = 0x100000C8;
constexpr uint32_t kMsgGuildChanged = 0x100000C9;
constexpr uint32_t kMsgViewLeft = 0x1000009A;
constexpr uint32_t kMsgSpeechBubble = 0x10000017; // no bubbles while a cinematic runs
constexpr uint32_t kMsgPostProcPreset = 0x10000034; // {preset, intensity (float), raw intensity}

// Flag preferences.
constexpr uint32_t kPrefClickAttack = 21;
constexpr uint32_t kPrefInvertY = 22;
constexpr uint32_t kPrefGroundMove = 23;
constexpr uint32_t kPrefObserverCamera = 24;
constexpr uint32_t kPrefHoverFacing = 57;
constexpr uint32_t kPrefHoverNearest = 58;
constexpr uint32_t kPrefSecondLabels = 59;
constexpr uint32_t kPrefDoubleTap = 66;
constexpr uint32_t kPrefLabelsB = 89;
constexpr uint32_t kPrefLabelsA = 90;

// Map definition flags and types.
constexpr uint32_t kMapFlagAgentEnv = 0x20000;
constexpr uint32_t kMapFlagSecondLabels = 0x40000;
constexpr uint32_t kMapTypeLabelsDeferred = 4;
constexpr uint32_t kMapTypeNoHelpGuide = 14;

// Picking filters of the cursor step.
constexpr uint32_t kPickLimited = 0x200;
constexpr uint32_t kPickDefault = 0x40026DB;
constexpr uint32_t kPickNotObserving = 0x2000000;
constexpr uint32_t kAllegianceHostile = 3;

GmViewState s_state{};
FrameId s_view = 0;
// The icon overlays (slot frame, empty slot, elite border, markers) that the HUD's skill and
// item icons are composed with: made when the view starts unless character creation's are
// still there, and closed with the view when it made them.
bool s_ownsIconOverlay = false;
// Set while the render holds the camera on the camera-view stack (from before the map's update
// to after the map's render).
bool s_rendering = false;

// ---- Bound links ------------------------------------------------------------------------------

uint32_t BoundMapIsLoaded() { return MapIsLoaded(); }
uint32_t BoundMapGetId() { return MissionCliGetMapId(); }
// The up vector (0, 0, -1) is the one BoundViewLookAt uses too, so the map and the view stack
// agree that smaller z is higher.
void BoundMapUpdate(const Vector3& eye, const Vector3& target, float seconds, Vector3* direction) {
    MapUpdate(eye, target, seconds, Vector3{0.0f, 0.0f, -1.0f}, direction);
}
void BoundMapRender(Array<HGrModel>* scene, Array<HGrModel>* extra, float seconds, uint32_t* clear, Color32* colour) {
    MapRender(scene, extra, seconds, clear, colour);
}
void BoundModelViewChanged(const Vector3& eye, const Vector3& d) {
    // A vertical camera is the model module's to refuse (it logs it).
    ModelViewChanged(eye.x, eye.y, eye.z, d.x, d.y, d.z);
}
void BoundEndScene() {
    // Without a device there is no scene to end; the other device adapters here make the same
    // test.
    if (GrDeviceExists()) GrDeviceEndScene(HGrDevice::None);
}
void BoundPostProcRender(Array<HGrModel>* scene, Array<HGrModel>* extra, uint32_t clear, Color32 colour) {
    if (GrDeviceExists()) PostProcRender(*scene, extra, int32_t(clear), &colour);
}
uint32_t BoundIsFullScreen() {
    return GrDeviceExists() && GrDeviceGetActiveSettings(HGrDevice::None) == GrSettingsFullScreen ? 1 : 0;
}
void BoundViewLookAt(const Vector3& eye, const Vector3& target) {
    // Loading identity first makes the look-at replace what is on the stack instead of multiplying
    // onto it.
    GrTransLoadIdentity(GrStackView);
    GrTransLookAt(GrStackView, eye, target, Vector3{0.0f, 0.0f, -1.0f});
}
void BoundCompositeAdvanceTime(float seconds) {
    if (UiNb().CompositeAdvanceTime) UiNb().CompositeAdvanceTime(seconds);
}
void BoundViewIdentity() { GrTransLoadIdentity(GrStackView); }
void BoundUnproject(float x, float y, float depth, Vector3* out) {
    // Any depth other than 0 is passed as 1, so a caller can ask for just the two ends of the
    // depth range.
    GrTransUnprojectPoint(out, depth != 0.0f ? 1 : 0, x, y);
}
void BoundAgentViewRender(Array<HGrModel>* list, float seconds, uint32_t* first, uint32_t* count) {
    // The link and AgentViewRender order their arguments differently, which makes this adapter
    // necessary.
    AgentViewRender(list, first, seconds, count);
}
// Selected and hovered agent are set in one call, so the present selection is read and handed back
// unchanged.
void BoundSetHovered(AgentId id) { AgentSelectSet(AgentSelectGetSelected(), id); }
void BoundListIds(Array<AgentId>* out) {
    // Starts at 1 because id 0 stands for no agent. Ids in the range with no view are skipped.
    const uint32_t n = AgentViewTableCount();
    for (uint32_t id = 1; id < n; ++id)
        if (AgentViewFind(id)) out->Add(id);
}
void BoundSetAgentFlag(AgentId id, uint32_t flag, uint32_t on) {
    if (CAgentView* v = AgentViewFind(id)) v->SetFlag(flag, on != 0);
}
void BoundSelectionOptions(uint32_t facing, uint32_t nearest) {
    AgentViewSetHoverFacing(facing);
    AgentViewSetHoverNearest(nearest);
}
uint32_t BoundInCinematic() { return AgentViewInFullOpacityMode(); }
void BoundCursorSet(FrameId view, uint32_t fileId) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(fileId, name);
    const int32_t hotSpot[2] = {0, 0};
    FrameCursorAdd(view, name, hotSpot);
}
uint32_t BoundMouseButtons() {
    // Button b sets bit b, so buttons 0 and 2 held together give 5. CursorStep tests the result
    // against 7.
    uint32_t bits = 0;
    for (uint32_t b = 0; b < 3; ++b)
        if (FrameMouseButtonIsDown(b)) bits |= 1u << b;
    return bits;
}
void BoundDnPump() { DnPump(); }
void BoundServerPump() {
    TextRecycleBuffers();
    GcRunRequests();
    GcFlushMessages();
}
AgentId BoundControlled() { return CharCliGetControlledAgent(); }
AgentId BoundPlayerAgent() { return AgentViewGetPlayerAgent(); }
uint32_t BoundParam(uint32_t which) { return ParamGetSwitch(static_cast<ParamIndex>(which)); }
void BoundPostProcSetTint(Color32 colour, float amount, float saturation) { PostProcSetTint(&colour, amount, saturation); }
uintptr_t BoundSndPlay(const wchar_t* name, uint32_t flags) {
    return uintptr_t(SndPlay(name, static_cast<SndPlayFlags>(flags)));
}
void BoundOpenWindow(FrameId view, uint32_t index) { GmViewWindowOpen(view, index, 1, 0); }
void BoundTagsStep(float) { AtUpdate(0); }
// The floating tags are made from the view's notifications and stepped by their own pre-render
// tick, where the camera-view stack holds identity: they project through the view's camera.
uint32_t TagsCamera(Vector3* eye, Vector3* target);
void BoundTagsStart() {
    AtInitialize();
    // The hooks are copied, changed in one entry and set back, which leaves the other hooks as
    // they were. BoundTagsStop clears the entry the same way before the shutdown.
    AtHooks h = AtH();
    h.CameraView = &TagsCamera;
    AtSetHooks(&h);
}
void BoundTagsStop() {
    AtHooks h = AtH();
    h.CameraView = nullptr;
    AtSetHooks(&h);
    AtShutdown();
}
// The party tags of every player character's view.
void BoundShowMapName(FrameId view) { GmLabelShowMapName(view); }
void BoundMatchShow(FrameId view) { GmMatchShow(view); }
void BoundCreatePlayerTags(FrameId view) {
    Array<AgentId> ids;
    BoundListIds(&ids);
    for (AgentId id : ids)
        if (const uint32_t player = AgentViewGetPlayerNumber(id)) AtPartyTagRule(view, player);
}
// The agents' models go into the water's reflection (the map's reflection pass); a frame
// without a map has none.
void BoundMapAgentEnvironment(Array<HGrModel>* agents, float seconds) {
    if (!MapIsLoaded()) return;
    // A null list still makes the call, with a count of 0, so the map is told that no agents are
    // to be reflected.
    MapReflect(agents ? agents->Count() : 0, agents ? agents->Data() : nullptr, seconds);
}
// The guild's pending invitations, by kind (2, 0, 1), as information lines.
void BoundGuildAnnounceCounts() {
    static constexpr struct {
        uint32_t kind;
        TextId text;
    } kCounts[] = {{2, 32923}, {0, 32921}, {1, 32922}};
    for (const auto& c : kCounts)
        if (const uint32_t n = GuildCliGetInvitationCount(c.kind))
            CommCliShowMessage(kChannelInfo, TextEncodeParams(c.text, kTextParamNum1, n, kTextParamEnd));
}
void BoundHeroEntryHints(FrameId) { GmViewCharacterHintsAll(); }
void BoundUiIconRelease() {
    UiIconCacheClear(&UiIconItemCache());
    UiIconCacheClear(&UiIconPvpUpgradeCache());
    UiIconCacheClear(&UiIconPvpItemCache());
    UiIconCacheClear(&UiIconSkillCache());
}

// The entries left empty are on the client's list of entries without a landed function, each
// with its reason (tests/Client/ClientBindingsCompleteTest.cpp).
const GmViewLinks kBoundLinks = {
    .MapIsLoaded = &BoundMapIsLoaded,
    .MapGetId = &BoundMapGetId,
    .MapUpdate = &BoundMapUpdate,
    .MapAgentEnvironment = &BoundMapAgentEnvironment,
    .MapRender = &BoundMapRender,
    .ModelAdvanceTime = &ModelAdvanceTime,
    .CompositeAdvanceTime = &BoundCompositeAdvanceTime,
    .ModelViewChanged = &BoundModelViewChanged,
    .GrDeviceEndScene = &BoundEndScene,
    .PostProcRender = &BoundPostProcRender,
    .GrIsFullScreen = &BoundIsFullScreen,
    .TransViewLookAt = &BoundViewLookAt,
    .TransViewIdentity = &BoundViewIdentity,
    .FrameSetPerspective = &FrameSetPerspective,
    .TransUnproject = &BoundUnproject,
    .AgentViewUpdate = &AgentViewUpdate,
    .AgentViewRender = &BoundAgentViewRender,
    .AgentViewSetCamera = &AgentViewSetCamera,
    .AgentViewCheckWord = &AgentViewCheckWord,
    .AgentViewPickAt = &AgentViewPickAt,
    .AgentViewIsValid = &AgentViewIsValid,
    .AgentViewGetType = &AgentViewGetType,
    .AgentViewGetAllegiance = &AgentViewGetAllegiance,
    .AgentViewSetHovered = &BoundSetHovered,
    .AgentViewHideAll = &AgentViewHideAll,
    .AgentViewShowAll = &AgentViewShowAll,
    .AgentViewListIds = &BoundListIds,
    .AgentViewMatchesFilter = &AgentViewMatchesFilter,
    .AgentViewSetFlag = &BoundSetAgentFlag,
    .AgentViewSetSelectionOptions = &BoundSelectionOptions,
    .AgentViewInCinematic = &BoundInCinematic,
    .CursorSet = &BoundCursorSet,
    .CursorClear = &FrameCursorClear,
    .MouseButtonsDown = &BoundMouseButtons,
    .DnPump = &BoundDnPump,
    .TextCacheTick = &TextUpdate,
    .ServerPump = &BoundServerPump,
    .MissionCliTick = &MissionCliAdvanceProgress,
    .CharCliGetControlledAgent = &BoundControlled,
    .CharCliGetPlayerAgent = &BoundPlayerAgent,
    .MissionCliGetPlayerNumber = &MissionCliGetPlayerNumber,
    .MissionCliGetInstanceType = &MissionCliGetInstanceType,
    .MissionCliIsObserving = &MissionCliIsObserving,
    .MissionCliGetMapFlags = &MissionCliGetMapFlags,
    .MissionCliMapKindIs5 = &MissionCliMapKindIs5,
    .MissionCliGetDistrictNumber = &MissionCliGetDistrictNumber,
    .GcGetTerritory = &GcGetTerritory,
    .MissionCliGetDistrictLanguage = &MissionCliGetDistrictLanguage,
    .PrGetFlag = &PrGetFlag,
    .ParamGetSwitch = &BoundParam,
    .TimeGetMs = &TimeGetMs,
    .Random = &RandomGet,
    .SndPlay = &BoundSndPlay,
    .PostProcFadeIn = &PostProcFadeIn,
    .PostProcFadeOut = &PostProcFadeOut,
    .PostProcSetTint = &BoundPostProcSetTint,
    .UiIconRelease = &BoundUiIconRelease,
    .WalkUpdate = &GmWalkUpdate,
    .WalkSetPlayer = &GmWalkSetPlayer,
    .WalkReset = &GmWalkReset,
    .WalkShutdown = &GmWalkShutdown,
    .WalkSetDoubleTap = &GmWalkSetDoubleTap,
    .WalkSetAnalog = &GmWalkSetAnalog,
    .WalkRegisterKeys = &GmWalkRegisterKeys,
    .WalkCommandDown = &GmWalkCommandDown,
    .WalkCommandUp = &GmWalkCommandUp,
    .CreatePlayerTags = &BoundCreatePlayerTags,
    .CreateLabels = &BoundShowMapName,
    .WindowsReopen = &GmViewWindowsAttach,
    .PlacementsRestore = &GmViewRestoreHudPlacements,
    .HotKeysRegister = &GmViewRegisterKeys,
    .NotificationsSubscribe = &GmViewNotifySubscribe,
    .MatchShow = &BoundMatchShow,
    .GuildAnnounceCounts = &BoundGuildAnnounceCounts,
    .HeroEntryHints = &BoundHeroEntryHints,
    .HelpGuideMapEntered = &GmHelpGuideAddRecentMission,
    .AgentTagsStart = &BoundTagsStart,
    .AgentTagsStep = &BoundTagsStep,
    .PersonListStep = &GmPersonUpdate,
    .AgentTagsStop = &BoundTagsStop,
    .SkillListRefreshAttributes = &GmCtlSkListRefreshAttributes,
    .OpenWindow = &BoundOpenWindow,
    .ItemCliGetBagItemCount = &ItemCliGetBagItemCount,
};
// Never null: GmViewTestSetLinks puts the bound table back for null. Entries may still be null,
// which GM_CALL and the small readers below allow for.
const GmViewLinks* s_links = &kBoundLinks;

// Calls a link only if its entry is filled and drops any result. The arguments are not evaluated
// for an empty entry, so they must not carry work that has to happen anyway. The do/while wrapper
// makes it one statement, usable under an if without braces.
#define GM_CALL(entry, ...) \
    do { \
        if (GmViewL().entry) GmViewL().entry(__VA_ARGS__); \
    } while (0)

// This and the next readers answer 0 for an empty entry, which the view then treats as not
// observing, instance type 0, no map flags, preference off and no cinematic.
uint32_t Observing() { return GmViewL().MissionCliIsObserving ? GmViewL().MissionCliIsObserving() : 0; }
uint32_t InstanceType() { return GmViewL().MissionCliGetInstanceType ? GmViewL().MissionCliGetInstanceType() : 0; }
uint32_t MapFlags() { return GmViewL().MissionCliGetMapFlags ? GmViewL().MissionCliGetMapFlags() : 0; }
uint32_t Pref(uint32_t n) { return GmViewL().PrGetFlag ? GmViewL().PrGetFlag(n) : 0; }
uint32_t CinematicRuns() { return GmViewL().AgentViewInCinematic ? GmViewL().AgentViewInCinematic() : 0; }
void SetFlag(uint32_t bits, bool on) {
    if (on)
        s_state.flags |= bits;
    else
        s_state.flags &= ~bits;
}

// The map definition of the current map (null for none).
const ConstMissionRow* MapDefinition(uint32_t map) { return map < kNoMap ? ConstMissionGet(map) : nullptr; }

// ---- Projection ---------------------------------------------------------------------------------

bool EyeDiffersFromTarget() {
    // Equal points give a look-at no direction. While they are equal, GmViewProc leaves the
    // projection alone and TagsCamera reports no camera.
    const Vector3& e = s_state.eye;
    const Vector3& t = s_state.target;
    return e.x != t.x || e.y != t.y || e.z != t.z;
}

// Returns 0 and leaves both outputs untouched while there is no usable camera; otherwise it fills
// them and returns 1.
uint32_t TagsCamera(Vector3* eye, Vector3* target) {
    if (!EyeDiffersFromTarget()) return 0;
    *eye = s_state.eye;
    *target = s_state.target;
    return 1;
}

void LogFrustum(const Vector3* points) {
    LogPrintfA(LogProblem, "Invalid frustum:\n");
    LogPrintfA(LogProblem, "Fov = %f\n", double(s_state.fieldOfView));
    LogPrintfA(LogProblem, "Position = %f, %f, %f\n", double(s_state.eye.x), double(s_state.eye.y),
               double(s_state.eye.z));
    LogPrintfA(LogProblem, "Target = %f, %f, %f\n", double(s_state.target.x), double(s_state.target.y),
               double(s_state.target.z));
    LogPrintfA(LogProblem, "Fov = %f\n", double(s_state.fieldOfView));
    for (uint32_t i = 0; i < 8; ++i)
        LogPrintfA(LogProblem, "Point %u: %f, %f, %f\n", unsigned(i), double(points[i].x), double(points[i].y),
                   double(points[i].z));
}

// ---- Children -------------------------------------------------------------------------------------

// A child made: titled, on its layer, and hidden when its hide byte says so.
FrameId Finish(FrameId child, uint32_t childId, uint32_t title, int32_t layer) {
    // Passing a failed creation through as 0 lets callers nest the creation call inside this one.
    if (!child) return 0;
    if (title) FrameSetTitle(child, TextEncode(title));
    if (layer) FrameSetLayer(child, layer);
    // GmViewSetHidden shows or hides only children that exist. A child made while its hide byte is
    // set has to pick that up here, or it would appear in the middle of a hidden interface.
    if (GmViewIsHidden(childId)) FrameShow(child, 0);
    return child;
}

FrameId Part(FrameId view, uint32_t childId, uint32_t style, const wchar_t* name, uint32_t title, int32_t layer) {
    return Finish(GmViewCreatePart(view, style, childId, 0, name), childId, title, layer);
}

FrameId Queue(FrameId view, uint32_t childId, const wchar_t* name, uint32_t priority, uint32_t title) {
    // The queue receives the address of this local, which is gone after the return, so the value
    // is of use to it only during FrameCreate.
    uint32_t p = priority;
    GmViewNotePartName(childId, name);
    // The queue reads its priority during creation.
    const FrameId q = FrameCreate(view, 0, childId, &UiFrameQueueProc, reinterpret_cast<intptr_t>(&p), name);
    return Finish(q, childId, title, 0);
}

// Sends a control message with the agent's id as its argument.
void SendAgent(FrameId child, uint32_t code, AgentId agent) {
    if (child) FrameSend(child, code, intptr_t(agent), 0);
}

// Makes the HUD children in three groups: two that only an observer gets, a larger set that only a
// player gets, and the rest for both. The controlled agent is read once and sent to the children
// that show one. The hide bytes must be reset before this runs, because Finish reads them for each
// child.
void CreateHud(FrameId view, uint32_t instanceType) {
    const GmViewLinks& L = GmViewL();
    const bool observing = Observing() != 0;
    const AgentId agent = L.CharCliGetControlledAgent ? L.CharCliGetControlledAgent() : 0;
    if (observing) {
        Part(view, kGmViewChildObserveAuto, 0, L"ObserveAuto", 743, 0);
        Part(view, kGmViewChildObservedParties, 0, L"ObservedPartiesHud", 744, -3);
    } else {
        Queue(view, kGmViewChildNpcDialogue1, L"NpcDialogue1", 3, 731);
        Queue(view, kGmViewChildNpcDialogue2, L"NpcDialogue2", 3, 732);
        Part(view, kGmViewChildBundle, 0, L"Bundle", 734, 2);
        Part(view, kGmViewChildCompass, 0, L"Compass", 735, -1);
        SendAgent(Part(view, kGmViewChildEffects, 0x1000, L"Effects", 737, -2), 70, agent);
        Queue(view, kGmViewChildHint, L"Hint", 2, 741);
        Part(view, kGmViewChildLevelProgress, 0, L"LevelProgress", 739, 0);
        Part(view, kGmViewChildMissionProgress, 0, L"MissionProgress", 742, 0);
        // The two styles differ in bit 0x2000, which is set in instance type 0 alone. The agent
        // goes with code 71 here and with 70 to the other children.
        SendAgent(Part(view, kGmViewChildSkillBar, instanceType == 0 ? 0xE000 : 0xC000, L"SkillBar", 745, 0), 71,
                  agent);
        Part(view, kGmViewChildSkillWarmup, 0, L"SkillWarmup", 747, 1);
        SendAgent(Part(view, kGmViewChildSkillUpkeep, 0x3000, L"SkillUpkeep", 748, 0), 70, agent);
        SendAgent(Part(view, kGmViewChildStatEnergy, 0x92000, L"StatEnergy", 738, 1), 70, agent);
        SendAgent(Part(view, kGmViewChildStatHealth, 0xA2000, L"StatHealth", 740, 1), 70, agent);
        GmViewNotePartName(kGmViewChildBtnTrade, L"BtnTrade");
        const FrameId trade = FrameCreate(view, 0x20000, kGmViewChildBtnTrade, &UiCtlBtnProc,
                                          reinterpret_cast<intptr_t>(TextEncode(1094)), L"BtnTrade");
        // The trade button starts hidden under kGmHideRule. Lifting another reason, such as the
        // interface's, does not bring it out, because this bit stays set until it is cleared by
        // itself.
        GmViewSetHidden(kGmViewChildBtnTrade, kGmViewChildBtnTrade, kGmHideRule, 1);
        Finish(trade, kGmViewChildBtnTrade, 39368, 0);
        // Left out only when both conditions hold: instance type 1 and a map for which
        // MissionCliMapKindIs5 answers non-zero. An empty link counts as no, so the bar is made.
        if (!(instanceType == 1 && L.MissionCliMapKindIs5 && L.MissionCliMapKindIs5()))
            Part(view, kGmViewChildWeaponBar, 0, L"WeaponBar", 752, 0);
    }
    if (const FrameId blurb = Queue(view, kGmViewChildBlurb, L"Blurb", 0, 733)) {
        // The record lives in this block and is passed by address, so it has to be read during the
        // send.
        const UiFrameQueueChildRecord entry{0, 0, GmViewGetPartProc(kGmViewChildBlurb), 0};
        FrameSend(blurb, 75, reinterpret_cast<intptr_t>(&entry), 0);
    }
    Part(view, kGmViewChildChat, 0, L"Chat", 845, 0);
    Part(view, kGmViewChildDamageMonitor, 0, L"DamageMonitor", 51742, 1);
    const int32_t district = L.MissionCliGetDistrictNumber ? L.MissionCliGetDistrictNumber() : 0;
    // Only instance type 0 with a district number above 0 gets the selector. The choice is sent
    // after the creation, since GmViewSendDistrict looks the child up and does nothing without it.
    if (instanceType == 0 && district > 0) {
        GmViewNotePartName(kGmViewChildDistrict, L"District");
        Finish(FrameCreate(view, 0x2000, kGmViewChildDistrict, &UiDistrictSelectorProc, 0, L"District"),
               kGmViewChildDistrict, 736, 0);
        GmViewSendDistrict(view, district);
    }
    Part(view, kGmViewChildDnStat, 0, L"DnStat", 57883, 0);
    Part(view, kGmViewChildClock, 0x800, L"StClock", 78872, 9);
    if (instanceType == 0 && L.ItemCliGetBagItemCount && L.ItemCliGetBagItemCount(kAuxiliaryBag) != 0)
        GM_CALL(OpenWindow, view, kAuxiliaryWindow);
    GmViewNotePartName(kGmViewChildMissionStatus, L"MissionStatus");
    if (const FrameId status = Finish(FrameCreate(view, 0, kGmViewChildMissionStatus, &UiPlacementContainerProc, 0,
                                                  L"MissionStatus"),
                                      kGmViewChildMissionStatus, 59866, 4))
        UiPlacementContainerAdd(status, 0, 0, GmViewGetPartProc(kGmViewChildMissionStatus), 0);
    Queue(view, kGmViewChildNotifyText, L"NotifyText", 0, 51771);
    if (L.ParamGetSwitch && L.ParamGetSwitch(kParamPerf)) Part(view, kGmViewChildPerf, 0, L"Perf", 0, 8);
    Part(view, kGmViewChildSkillMonitor, 0, L"SkillMonitor", 746, 1);
    Part(view, kGmViewChildStartMenuBar, 0x20, L"StartMenuBar", 749, 7);
    Part(view, kGmViewChildTarget, 0, L"Target", 750, 0);
}

void CreateLabelsUnlessDeferred(FrameId view) {
    // Labels wait until both flags are clear. CinematicEnds clears the first and
    // LabelsNoLongerDeferred the second, and each creates the labels only if the other flag is
    // already gone, so the later of the two does it.
    if (!(s_state.flags & (kGmViewStartedHidden | kGmViewLabelsDeferred))) GM_CALL(CreateLabels, view);
}

// ---- Creation, reset, destruction ---------------------------------------------------------------

// The agents' models of the last frame: the agent views hand the draw list references of its own,
// closed once the frame has drawn (the ghosts' and the other entries the agent view lends around
// them, and the map's after them, are borrowed).
void ReleaseAgentModels() {
    // Closes just the entries the agent view handed over: with agentFirst 2 and agentModels 3
    // these are indexes 2, 3 and 4. The test against Count keeps the loop inside a list that is
    // shorter than expected.
    const uint32_t end = s_state.agentFirst + s_state.agentModels;
    for (uint32_t i = s_state.agentFirst; i < end && i < s_state.sceneList.Count(); ++i)
        HandleCloseIfValid(reinterpret_cast<HandleRecord*>(s_state.sceneList[i]));
    // With both numbers at 0 a second call closes nothing, so reset, render and destruction can
    // each call this without closing a handle twice.
    s_state.agentFirst = s_state.agentModels = 0;
    s_state.sceneList.Truncate(0);
}

// Returns the shared state to its defaults for a new map, then applies preferences and instance
// facts to the camera, the walking and the flags. Create calls it before it makes any child or
// sets any flag, since either would be lost here.
void ResetState() {
    const GmViewLinks& L = GmViewL();
    // Must come before the state is rebuilt: agentFirst and agentModels say which handles are
    // owned, and without them the references could no longer be closed.
    ReleaseAgentModels();
    // The draw lists persist from one view to the next; everything else starts over.
    Array<HGrModel> scene = static_cast<Array<HGrModel>&&>(s_state.sceneList);
    Array<HGrModel> extra = static_cast<Array<HGrModel>&&>(s_state.extraList);
    // Destroying and constructing in place resets each field, including ones added later, without
    // a list to maintain. The two arrays were moved out above, so their storage survives and is
    // moved back afterwards.
    s_state.~GmViewState();
    new (&s_state) GmViewState{};
    s_state.sceneList = static_cast<Array<HGrModel>&&>(scene);
    s_state.extraList = static_cast<Array<HGrModel>&&>(extra);
    s_state.sceneList.SetStep(64);
    s_state.extraList.SetStep(64);
    // A camera without a mode keeps what it is given: the default field of view.
    s_state.fieldOfView = kCameraDefaultFov;
    // Put 60000 ms in the past, so that the time since the last trade already measures 60000 when
    // the view starts.
    s_state.lastTradeTime = (L.TimeGetMs ? L.TimeGetMs() : 0) - kTradeTimeBack;
    GM_CALL(AgentViewSetSelectionOptions, Pref(kPrefHoverFacing), Pref(kPrefHoverNearest));
    GmViewApplyLabelMasks();
    // The agent views stay as they are (the toolkit keeps them): a hide here would have no
    // matching show, and only the cinematic's begin and end pair up.
    GM_CALL(UiIconRelease);
    GM_CALL(PartyTagsReset);
    const bool observing = Observing() != 0;
    // The camera's reset forgets its target: the target comes after it.
    GmCamReset();
    GmCamSetTarget(L.CharCliGetPlayerAgent ? L.CharCliGetPlayerAgent() : 0);
    // Walking starts afresh: nothing of an earlier map's walking, its modes or player stays.
    GM_CALL(WalkShutdown);
    // Follows WalkShutdown because that call starts walking afresh; a setting made before it would
    // not be sure to last. An observer gets no walking player.
    GM_CALL(WalkSetDoubleTap, Pref(kPrefDoubleTap));
    if (!observing) GM_CALL(WalkSetPlayer, L.MissionCliGetPlayerNumber ? L.MissionCliGetPlayerNumber() : 0);
    GmCamSetSwitch(7, observing ? 1 : 0);
    GmCamSetSwitch(8, observing && Pref(kPrefObserverCamera) ? 1 : 0);
    GmCamSetSwitch(9, InstanceType() == 0 ? 1 : 0);
    if (observing && !Pref(kPrefObserverCamera)) GM_CALL(CharCliSetCameraOption, 0);
    GmCamSetInvertY(Pref(kPrefInvertY));
    GM_CALL(SkillListRefreshAttributes);
    // Both flags are negative, so they are set when the preference is off; a preference link that
    // is empty therefore turns the two features off.
    SetFlag(kGmViewNoGroundMove, !Pref(kPrefGroundMove));
    SetFlag(kGmViewNoClickAttack, !Pref(kPrefClickAttack));
    SetFlag(kGmViewAgentEnv, InstanceType() == 1 && (MapFlags() & kMapFlagAgentEnv));
}

const uint32_t kSubscriptions[] = {kMsgControlled, kMsgCinematicBegins, kMsgCinematicEnds, kMsgGuildJoined,
                                   kMsgGuildChanged, kMsgPostProcPreset};

// Builds the view in dependent steps: shared state, tags, HUD, windows, input, subscriptions, and
// last what depends on whether it starts hidden. With the start-hidden bit the interface stays
// hidden and the match intro and labels wait for CinematicEnds.
void Create(FrameId view, intptr_t wparam) {
    const GmViewLinks& L = GmViewL();
    // wparam is the address of a word, not the word itself. Bit 0 asks for a hidden start, and a
    // null address counts as 0.
    const intptr_t word = wparam ? *reinterpret_cast<const intptr_t*>(wparam) : 0;
    const bool startHidden = (word & 1) != 0;
    // Set before any child is made, because GmViewSetHidden reaches children only while s_view is
    // known.
    s_view = view;
    const uint32_t map = L.MapGetId ? L.MapGetId() : kNoMap;
    const uint32_t instanceType = InstanceType();
    const ConstMissionRow* def = MapDefinition(map);
    if (!def && map != kNoMap) LogPrintfA(LogProblem, "GmView: map %u has no definition\n", unsigned(map));
    GM_CALL(ChatMapEntered, 1);
    // The world stays drawn while the interface is hidden.
    FrameSetNoCache(view, 0);
    // Ownership is noted only if the overlays are made here. Destroy closes them on that flag
    // alone, so a set that was already there is left to its maker.
    if (UiIconOverlayList() == HFrameImageList::None) {
        UiIconOverlayCreate();
        s_ownsIconOverlay = true;
    }
    ResetState();
    GM_CALL(AgentTagsStart);
    // Comes after AgentTagsStart, which initializes the tag system and installs the camera hook
    // the tags project through.
    GM_CALL(CreatePlayerTags, view);
    CreateHud(view, instanceType);
    GM_CALL(WindowsReopen, view);
    FrameSetForm(view, L"GmView");
    GM_CALL(PlacementsRestore, view);
    GmViewInputReset();
    GM_CALL(HotKeysRegister, view);
    GM_CALL(NotificationsSubscribe, view);
    for (uint32_t code : kSubscriptions) FrameSubscribe(view, code);
    for (uint32_t code : {kFrameMsgTimeTick, kFrameMsgUpdate, kFrameMsgPreDraw, kFrameMsgBindings})
        FrameSubscribe(view, code);
    FrameSetMouseFlags(view, 47, 0);
    // Has to follow ResetState, which clears the flags, and precede CreateLabelsUnlessDeferred,
    // which reads this one.
    SetFlag(kGmViewLabelsDeferred, GmViewLabelsDeferredOn(def));
    uint32_t cinematicStyle = 0x80;
    if (startHidden) {
        s_state.flags |= kGmViewStartedHidden | kGmViewNoPostProc;
        // Hides children 10 to 133 under the interface reason. CinematicEnds lifts the same range
        // and reason, so the two calls must stay alike.
        GmViewSetHidden(10, 133, kGmHideInterface, 1);
        cinematicStyle = 0x1080;
    } else {
        s_state.flags &= ~kGmViewStartedHidden;
        if (!(s_state.flags & kGmViewIntroShown)) {
            // Marks the intro as shown, so that CinematicEnds does not show it again. On a hidden
            // start the flag stays clear and the first cinematic's end shows it.
            s_state.flags |= kGmViewIntroShown;
            GM_CALL(MatchShow, view);
        }
    }
    SetFlag(kGmViewLabelsB, Pref(kPrefLabelsB) != 0);
    SetFlag(kGmViewLabelsA, Pref(kPrefLabelsA) != 0);
    // ResetState has already applied the masks, but before these two label flags were set. This
    // call brings the agents in line with them.
    GmViewApplyLabelMasks();
    Part(view, kGmViewChildCinematic, cinematicStyle, L"Cinematic", 0, 5);
    CreateLabelsUnlessDeferred(view);
    if (instanceType == 0) GM_CALL(GuildAnnounceCounts);
    GM_CALL(HeroEntryHints, view);
    // A map without a definition is still reported; only a definition of type 14 holds the call
    // back.
    if (!(def && def->type == kMapTypeNoHelpGuide)) GM_CALL(HelpGuideMapEntered, map, instanceType);
}

// Undoes what Create started, while s_view still names the view. The broadcast in particular goes
// out before s_view is cleared, so a receiver that calls GmViewGet still gets the view.
void Destroy() {
    const GmViewLinks& L = GmViewL();
    if (!Observing() && L.SndPlay) {
        wchar_t name[kFilePackedNameSize] = {};
        FileIdToName(kGmViewLeaveSoundFile, name);
        L.SndPlay(name, 0x41);
    }
    GM_CALL(ChatMapEntered, 0);
    GM_CALL(WalkShutdown);
    GmCamReset();
    GM_CALL(AgentTagsStop);
    GM_CALL(UiIconRelease);
    if (s_ownsIconOverlay) UiIconOverlayDestroy();
    s_ownsIconOverlay = false;
    const uint32_t record[2] = {0, 0};
    FrameBroadcast(kMsgViewLeft, reinterpret_cast<intptr_t>(record), 0);
    s_state.clientSize = Vector2{0.0f, 0.0f};
    // The last render's references would otherwise stay open, since no further frame comes to
    // release them.
    ReleaseAgentModels();
    // The attach case asserts that this is 0, so a new view can be made only after this point.
    s_view = 0;
}

// ---- Per frame ----------------------------------------------------------------------------------------

struct UpdateRecord {
    float smoothed;
    float raw;
    EvtFrameRecord* frame;
};
struct TickRecord {
    float smoothed;
    float raw;
};

// The per-frame work ahead of drawing. The text, network and request pumps run first, then the
// camera is computed from what they changed, and the projection, agent views and tags use that
// camera. A null record counts as 0 seconds, and the steps still run.
void PreRender(FrameId view, intptr_t wparam) {
    const GmViewLinks& L = GmViewL();
    const auto* rec = reinterpret_cast<const UpdateRecord*>(wparam);
    const float seconds = rec ? rec->smoothed : 0.0f;
    GM_CALL(DnPump);
    // The text cache counts whole milliseconds, rounded to the nearest: 0.0166 seconds become 17.
    GM_CALL(TextCacheTick, uint32_t(std::lround(double(seconds) * 1000.0)));
    GM_CALL(ServerPump);
    // Writes the eye, target and field of view that the rest of this function, Render and the
    // input handling read from s_state, so it has to precede them in the frame.
    GmCamUpdate(&s_state.eye, &s_state.target, seconds, &s_state.fieldOfView);
    GmViewApplyProjection(view);
    GM_CALL(AgentViewSetCamera, s_state.eye, s_state.target);
    // The tags project their agents through the camera view: it holds the camera for their step
    // (the projection leaves it at identity).
    GM_CALL(TransViewLookAt, s_state.eye, s_state.target);
    GM_CALL(AgentTagsStep, seconds);
    GM_CALL(TransViewIdentity);
    GM_CALL(PersonListStep, seconds);
    if (rec && rec->frame) {
        // The two check words are written into the caller's frame record, with 0 for a link that
        // is empty.
        rec->frame->check1 = L.Random ? L.Random() : 0;
        rec->frame->check2 = L.AgentViewCheckWord ? L.AgentViewCheckWord() : 0;
    }
}

// Between frames the camera-view stack is at identity (see Render); the pointer's ray is cast
// through the camera, so the input that casts it (a click on the ground, the button held to
// steer) has the camera put on the stack for its time.
struct CameraView {
    CameraView() { GM_CALL(TransViewLookAt, s_state.eye, s_state.target); }
    // Running in the destructor puts identity back on every way out of the scope, including a
    // return from a case of GmViewProc.
    ~CameraView() { GM_CALL(TransViewIdentity); }
};

void UpdateTick(intptr_t wparam) {
    const auto* rec = reinterpret_cast<const TickRecord*>(wparam);
    const float seconds = rec ? rec->smoothed : 0.0f;
    if (!Observing()) {
        // The scope ends before AgentViewUpdate, so only the walking step sees the camera on the
        // stack. Observers skip both.
        const CameraView camera;
        GM_CALL(WalkUpdate, seconds);
    }
    GM_CALL(AgentViewUpdate, seconds);
    // The mission's progress takes the raw time, whereas the walking and agent steps take the
    // smoothed one.
    GM_CALL(MissionCliTick, rec ? rec->raw : 0.0f);
    // Counts down by the elapsed time and stops at 0.
    s_state.idleClicks = std::fmax(0.0f, s_state.idleClicks - seconds);
}

void CursorStep(FrameId view) {
    const GmViewLinks& L = GmViewL();
    if (CinematicRuns()) {
        // Resetting the kind means the first agent under the pointer after the cinematic counts as
        // a change, so its cursor is set again.
        s_state.cursorKind = 0;
        GM_CALL(CursorClear, view);
        return;
    }
    // Picks on every fourth call: with the count at 0, 4, 8 and so on. Calls during a cinematic
    // return earlier and do not advance it.
    if (s_state.cursorTick++ % 4 != 0) return;
    AgentId picked = 0;
    if ((s_state.flags & kGmViewPointerOver) && L.AgentViewPickAt) {
        uint32_t mask = (s_state.flags & kGmViewPickLimited) ? kPickLimited : kPickDefault;
        if (!Observing()) mask |= kPickNotObserving;
        picked = L.AgentViewPickAt(mask, s_state.pointer.x, s_state.pointer.y);
        // A view may go between the pick and the questions: a gone agent is no agent.
        if (picked && L.AgentViewIsValid && !L.AgentViewIsValid(picked)) picked = 0;
    }
    // The hover follows the pointer only with the follow flag set, the pin flag clear and no mouse
    // button down. With nothing picked the hover is set to 0, which clears it.
    if ((s_state.flags & (kGmViewHoverFollows | kGmViewHoverPinned)) == kGmViewHoverFollows &&
        !(L.MouseButtonsDown && (L.MouseButtonsDown() & 7)))
        GM_CALL(AgentViewSetHovered, picked);
    const uint32_t kind = picked && L.AgentViewGetType ? L.AgentViewGetType(picked) : 0;
    if (kind == s_state.cursorKind) return;
    s_state.cursorKind = kind;
    if (kind == 0) {
        GM_CALL(CursorClear, view);
    } else if (kind == kAgentViewCharacter && L.AgentViewGetAllegiance &&
               L.AgentViewGetAllegiance(picked) == kAllegianceHostile) {
        GM_CALL(CursorSet, view, kGmCursorHostileFile);
    } else {
        GM_CALL(CursorSet, view, kGmCursorAgentFile);
    }
}

// Draws the world in a fixed order: map update, agents, cursor step, reflection, map. The camera
// stays on the view stack throughout. The filled model lists are left in s_state, since
// PostProcDraw reads them when the custom draw message comes.
void Render(FrameId view, intptr_t wparam) {
    const GmViewLinks& L = GmViewL();
    const float seconds = wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f;
    GM_CALL(ModelAdvanceTime, seconds);
    GM_CALL(CompositeAdvanceTime, seconds);
    // The map and the agents capture the camera-view stack with their models: it holds the
    // camera until the map has rendered (the projection leaves it at identity).
    GM_CALL(TransViewLookAt, s_state.eye, s_state.target);
    s_rendering = true;
    const bool haveMap = L.MapIsLoaded && L.MapIsLoaded();
    if (haveMap) {
        // MapUpdate fills this and ModelViewChanged passes it on. If the map link is empty, it
        // stays zero.
        Vector3 direction{0.0f, 0.0f, 0.0f};
        GM_CALL(MapUpdate, s_state.eye, s_state.target, seconds, &direction);
        GM_CALL(ModelViewChanged, s_state.eye, direction);
    }
    // Closes the previous frame's references just before the list is refilled. Doing so at the end
    // of Render would take the models away from PostProcDraw.
    ReleaseAgentModels();
    s_state.extraList.Truncate(0);
    GM_CALL(MapAgentPassBegin);
    // Together these tell ReleaseAgentModels which part of the list is owned. With an empty link
    // both stay 0 and nothing is closed later.
    uint32_t first = 0, count = 0;
    GM_CALL(AgentViewRender, &s_state.sceneList, seconds, &first, &count);
    s_state.agentFirst = first;
    s_state.agentModels = count;
    GM_CALL(MapAgentPassEnd);
    // Setting the hovered agent can send a message back into GmViewProc, which then applies the
    // projection and empties the view stack. s_rendering is set at this point so that the camera
    // is put back.
    CursorStep(view);
    GM_CALL(ModelPushAnimationLevel);
    // The call is made either way; without the flag it passes null, which the bound link turns
    // into a reflection with no agents.
    GM_CALL(MapAgentEnvironment, (s_state.flags & kGmViewAgentEnv) ? &s_state.sceneList : nullptr, seconds);
    GM_CALL(ModelPopAnimationLevel);
    uint32_t clear = 0;
    // Starts from the last frame's colour, so a frame without a map keeps it while the clear flag
    // goes to 0.
    Color32 colour = s_state.clearColour;
    if (haveMap) GM_CALL(MapRender, &s_state.sceneList, &s_state.extraList, seconds, &clear, &colour);
    SetFlag(kGmViewColourClear, clear != 0);
    s_state.clearColour = colour;
    // Cleared before the stack returns to identity, so a message that arrives from here on no
    // longer puts the camera back.
    s_rendering = false;
    GM_CALL(TransViewIdentity);
    GM_CALL(GrDeviceEndScene);
}

void PostProcDraw() {
    if (s_state.flags & kGmViewNoPostProc) return;
    // The flag alone is not enough: post-processing is skipped only while the world map child
    // exists as well, so a closed map cannot suppress it.
    if ((s_state.flags & kGmViewWorldMapShown) && s_view && FrameGetChild(s_view, kGmViewChildWorldMap)) return;
    GM_CALL(PostProcRender, &s_state.sceneList, &s_state.extraList, (s_state.flags & kGmViewColourClear) ? 1u : 0u,
            s_state.clearColour);
}

void Layout(FrameId view, intptr_t wparam) {
    const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
    if (!rec) return;
    const float width = rec->clientWidth, height = rec->clientHeight;
    // The score summary's bottom edge 95 above the view's lower edge, raised by another 100
    // while there is no post-processing (y grows upward).
    float bottom = 95.0f;
    if (s_state.flags & kGmViewNoPostProc) bottom += 100.0f;
    if (const FrameId score = FrameGetChild(view, kGmViewChildScoreSummary)) {
        // In a view 1000 wide the summary is offered 400. If it answers 300, its left edge goes to
        // 350, with its bottom at 95 or 195.
        const FrameSize size = FrameCalcSize(score, FrameSize{0.4f * width, height});
        FrameSetRect(score, FramePoint{(width - size.w) * 0.5f, bottom}, size);
    }
    const uint32_t fullScreen = GmViewL().GrIsFullScreen ? GmViewL().GrIsFullScreen() : 0;
    // Create sets the form to GmView first; each layout then picks the one for the current screen
    // mode, so switching modes takes effect with the next layout.
    FrameSetForm(view, fullScreen ? L"GmView-FullScreen" : L"GmView-Windowed");
    s_state.clientSize = Vector2{width, height};
}

// Timer 0 fades the error text and expects it to exist. Timer 1 finishes opening the world map;
// other ids are ignored.
void Timer(FrameId view, intptr_t wparam) {
    const auto* rec = reinterpret_cast<const FrameTimerRecord*>(wparam);
    if (!rec) return;
    if (rec->id == 0) {
        const FrameId error = FrameGetChild(view, kGmViewChildErrorText);
        ED_ASSERT(error != 0, kSource, 300);
        if (error) FrameFadeAlpha(error, 1, 1.0f, 0.0f, 1.5f);
    } else if (rec->id == 1) {
        const FrameId map = FrameGetChild(view, kGmViewChildWorldMap);
        // The map may have been closed before its timer fires. Returning here leaves the flag
        // clear and the interface visible.
        if (!map) return;
        FrameSetUserValue(map, 2);
        s_state.flags |= kGmViewWorldMapShown;
        // Uses its own reason and a narrower range than the cinematic's 10 to 133, so each of them
        // can end without showing what the other still hides.
        GmViewSetHidden(11, 131, kGmHideWorldMap, 1);
    }
}

// ---- Notifications handled here ----------------------------------------------------------------------

void CinematicBegins(FrameId view) {
    if (s_state.flags & kGmViewNoPostProc) {
        s_state.flags &= ~kGmViewNoPostProc;
        // The score summary's height above the lower edge depends on the flag just cleared,
        // falling from 195 to 95, so the layout has to run again.
        FrameInvalidateLayout(view);
    }
    GmCamSetSwitch(0, 1);
    GmLabelClearAll();
    // CinematicEnds subscribes to the message again. The hidden interface and AgentViewHideAll
    // have their counterparts there too, so a step added to one function needs its reverse in the
    // other.
    FrameUnsubscribe(view, kMsgSpeechBubble);
    GM_CALL(WalkReset);
    GmViewSetHidden(10, 133, kGmHideInterface, 1);
    GM_CALL(AgentViewHideAll);
}

void CinematicEnds(FrameId view) {
    GmCamSetSwitch(0, 0);
    FrameSubscribe(view, kMsgSpeechBubble);
    GmViewSetHidden(10, 133, kGmHideInterface, 0);
    // Only a view that started hidden gets here with the flag clear. Setting it keeps later
    // cinematics from showing the intro again.
    if (!(s_state.flags & kGmViewIntroShown)) {
        s_state.flags |= kGmViewIntroShown;
        GM_CALL(MatchShow, view);
    }
    GM_CALL(AgentViewShowAll);
    if (s_state.flags & kGmViewStartedHidden) {
        s_state.flags &= ~kGmViewStartedHidden;
        // If the labels are still deferred, LabelsNoLongerDeferred creates them later; it finds
        // the hidden-start flag cleared above.
        if (!(s_state.flags & kGmViewLabelsDeferred)) GM_CALL(CreateLabels, view);
    }
}

void LabelsNoLongerDeferred(FrameId view) {
    // Both guild messages lead here, so the flag also makes sure that the labels are created once,
    // however many arrive.
    if (!(s_state.flags & kGmViewLabelsDeferred)) return;
    s_state.flags &= ~kGmViewLabelsDeferred;
    if (!(s_state.flags & kGmViewStartedHidden)) GM_CALL(CreateLabels, view);
}

} // namespace

const GmViewLinks& GmViewL() { return *s_links; }

uint32_t GmViewLabelsDeferredOn(const ConstMissionRow* def) {
    // A map without a definition defers nothing. Otherwise type 4 or any non-zero holding is
    // enough.
    return def && (def->type == kMapTypeLabelsDeferred || def->holding != 0) ? 1 : 0;
}

void GmViewTestSetLinks(const GmViewLinks* links) { s_links = links ? links : &kBoundLinks; }
const GmViewLinks& GmViewBoundLinks() { return kBoundLinks; }

// Applies the projection again before each message that carries a frame, apart from attach, so
// handlers work with the current camera. Attach is left out because the state still belongs to the
// previous view until ResetState runs.
intptr_t GmViewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Class messages carry no frame.
    if (msg->frame && msg->code != kFrameMsgAttach && EyeDiffersFromTarget()) {
        GmViewApplyProjection(msg->frame);
        // A message that reaches the view within its render (the selection's notice of a new
        // hovered agent, sent from the cursor step) leaves the camera on the camera-view stack:
        // the map's render and the models it captures still need it (at identity the ground,
        // the props and the figures fall out of the frame and only the sky and the water,
        // which set their own camera, are drawn).
        if (s_rendering) GM_CALL(TransViewLookAt, s_state.eye, s_state.target);
    }
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* traits = reinterpret_cast<FrameProcTraits*>(wparam)) *traits->style |= 0x40;
        return 0;
    case kFrameMsgAttach:
        // s_state and s_view are single objects, so two views at once would share and overwrite
        // each other's state.
        ED_ASSERT(s_view == 0, kSource, 110);
        Create(msg->frame, wparam);
        return 0;
    case kFrameMsgDetach:
        // The comparison keeps the detach of a frame that is not the current view from tearing
        // down the shared state.
        if (msg->frame == s_view) Destroy();
        return 0;
    case 16: {
        const auto* words = reinterpret_cast<const float*>(wparam);
        if (!words) return 0;
        // Words 1 and 2 feed the walking and words 3 and 4 the camera's rotation, all read as
        // floats.
        GmCamSetRotateRate(words[3], words[4]);
        GM_CALL(WalkSetAnalog, words[1], words[2]);
        return 0;
    }
    case kFrameMsgKeyDown: GmViewInputKeyDown(msg->frame, reinterpret_cast<const FrameKeyMsg*>(wparam)); return 0;
    case kFrameMsgKeyUp: GmViewInputKeyUp(msg->frame, reinterpret_cast<const FrameKeyMsg*>(wparam)); return 0;
    case kFrameMsgMouseDown: {
        // Holds the camera on the stack until the return, since a click on the ground casts its
        // ray through it.
        const CameraView camera;
        GmViewInputMouseDown(msg->frame, reinterpret_cast<const FrameMouseMsg*>(wparam));
        return 0;
    }
    case kFrameMsgMouseUp: GmViewInputMouseUp(msg->frame, reinterpret_cast<const FrameMouseMsg*>(wparam)); return 0;
    case kFrameMsgMouseMove: GmViewInputMouseMove(msg->frame, reinterpret_cast<const FrameMouseMsg*>(wparam)); return 0;
    case kFrameMsgMouseRelative: GmViewInputDrag(msg->frame, reinterpret_cast<const FrameMouseMsg*>(wparam)); return 0;
    case kFrameMsgWheel: GmViewInputWheel(msg->frame, reinterpret_cast<const FrameMouseMsg*>(wparam)); return 0;
    case kFrameMsgDragOver: GmViewInputDragOver(msg->frame, reinterpret_cast<const FrameDragMsg*>(wparam)); return 0;
    case kFrameMsgDrop: GmViewInputDrop(msg->frame, reinterpret_cast<const FrameDragMsg*>(wparam)); return 0;
    case kFrameMsgMouseHover:
        // With this flag clear CursorStep does not pick, so the cursor and a following hover fall
        // back to no agent.
        if (wparam == 0) s_state.flags &= ~kGmViewPointerOver;
        return 0;
    case kFrameMsgCustomDraw: PostProcDraw(); return 0;
    case kFrameMsgLayout: Layout(msg->frame, wparam); return 0;
    case kFrameMsgTimer: Timer(msg->frame, wparam); return 0;
    case kFrameMsgUpdate: PreRender(msg->frame, wparam); return 0;
    case kFrameMsgTimeTick: UpdateTick(wparam); return 0;
    case kFrameMsgPreDraw: Render(msg->frame, wparam); return 0;
    case kMsgControlled: GmCamSetTarget(AgentId(wparam)); return 0;
    case kMsgCinematicBegins: CinematicBegins(msg->frame); return 0;
    case kMsgCinematicEnds: CinematicEnds(msg->frame); return 0;
    case kMsgGuildJoined:
    case kMsgGuildChanged: LabelsNoLongerDeferred(msg->frame); return 0;
    case kMsgPostProcPreset:
        if (const auto* rec = reinterpret_cast<const uint32_t*>(wparam)) {
            float intensity = 0.0f;
            // The record is made of 32-bit words, so the float's bits are copied out of word 1
            // instead of being converted as a number.
            std::memcpy(&intensity, &rec[1], sizeof intensity);
            GmViewPostProcApply(int32_t(rec[0]), intensity);
        }
        return 0;
    // The window table's share (Ui/Game/GmViewWindows.h), then the notifications' (GmViewNotify.h).
    case kFrameMsgChildNotify:
        // The window table is asked first. A non-zero answer means it has dealt with the
        // notification, and the general handler does not see it.
        if (GmViewWindowsChildNotify(msg->frame, reinterpret_cast<FrameNotifyRecord*>(wparam))) return 0;
        GmViewNotifyChild(msg->frame, reinterpret_cast<const FrameNotifyRecord*>(wparam));
        return 0;
    case kFrameMsgBindings: GmViewRefreshTitles(msg->frame); return 0;
    case kUiMsgWindowMoved: GmViewWindowsMoved(msg->frame, reinterpret_cast<const FrameId*>(wparam)); return 0;
    case kUiMsgPlacementChanged: GmViewWindowsPlacementChanged(msg->frame, wparam); return 0;
    default:
        // Codes from kUiMsgBase up that have no case above go to the notification handler; lower
        // ones are ignored.
        if (msg->frame && msg->code >= kUiMsgBase) GmViewNotifyHandle(msg->frame, msg->code, wparam, lparam);
        break;
    }
    (void)lparam;
    return 0;
}

void GmViewSendDistrict(FrameId view, int32_t district) {
    const FrameId d = view ? FrameGetChild(view, kGmViewChildDistrict) : 0;
    if (!d) return;
    const GmViewLinks& L = GmViewL();
    // The choice is assembled from the current map, territory and language, with a neutral value
    // for each link that is empty. It is sent by address and lives only until the return.
    const DistrictChoice choice{L.MapGetId ? L.MapGetId() : kNoMap,
                                L.GcGetTerritory ? L.GcGetTerritory() : kDistrictTerritoryNone,
                                L.MissionCliGetDistrictLanguage ? L.MissionCliGetDistrictLanguage() : 0, district};
    FrameSend(d, 70, reinterpret_cast<intptr_t>(&choice), 0);
}

FrameId GmViewGet() { return s_view; }
GmViewState& GmViewStateGet() { return s_state; }

uint32_t GmViewChildId(uint32_t base, uint32_t offset) {
    // The second test catches a sum that wraps: 0xFFFFFFFF + 1 gives 0, which is below the base.
    ED_ASSERT(offset < kGmViewRangeSize && base + offset >= base, kSource, 100);
    return base + offset;
}

// Each reason owns one bit of a child's hide byte, and the child is visible only while the byte is
// 0. If the interface and the world map both hide child 20, clearing one reason leaves the other
// bit set and the child stays hidden.
void GmViewSetHidden(uint32_t first, uint32_t last, GmHideReason reason, uint32_t hidden) {
    ED_ASSERT(first <= last && last < kGmViewHideCount && reason <= kGmHidePlacement, kSource, 120);
    // Keeps the loop inside hideMask even if execution continues after the assertion.
    if (last >= kGmViewHideCount) last = kGmViewHideCount - 1;
    const uint8_t bit = uint8_t(1u << reason);
    for (uint32_t id = first; id <= last; ++id) {
        uint8_t& b = s_state.hideMask[id];
        const bool wasShown = b == 0;
        b = hidden ? uint8_t(b | bit) : uint8_t(b & ~bit);
        const bool shown = b == 0;
        // The frame is touched only when its visibility really changes. Without a view the bytes
        // are still recorded, and Finish applies them when the child is made.
        if (wasShown == shown || !s_view) continue;
        if (const FrameId child = FrameGetChild(s_view, id)) FrameShow(child, shown ? 1 : 0);
    }
}

uint32_t GmViewIsHidden(uint32_t childId) {
    // Ids outside the table have no hide byte and count as visible.
    return childId < kGmViewHideCount && s_state.hideMask[childId] != 0 ? 1 : 0;
}

// Combines the filters of label classes A and B, each only if its flag is set. Instance type 1 has
// its own filters, and class B has one more there for observers. With both flags clear the mask is
// 0.
uint32_t GmViewLabelMask() {
    const bool instance1 = InstanceType() == 1;
    uint32_t mask = 0;
    if (s_state.flags & kGmViewLabelsA) mask |= instance1 ? kGmClassAInstance1 : kGmClassA;
    if (s_state.flags & kGmViewLabelsB)
        mask |= instance1 ? (Observing() ? kGmClassBInstance1Observing : kGmClassBInstance1) : kGmClassB;
    return mask;
}

uint32_t GmViewLabelMask2() {
    // The wide masks need the preference, instance type 1 and the map flag together; any one of
    // them lacking gives 0x404.
    if (Pref(kPrefSecondLabels) && InstanceType() == 1 && (MapFlags() & kMapFlagSecondLabels))
        return Observing() ? 0x800249F : 0xA00249F;
    return 0x404;
}

namespace {

void ApplyMask(uint32_t mask, uint32_t* stored, uint32_t flag) {
    // An unchanged mask ends here, so repeated calls do not walk the agents again.
    if (mask == *stored) return;
    const GmViewLinks& L = GmViewL();
    if (L.AgentViewListIds && L.AgentViewSetFlag) {
        Array<AgentId> ids;
        L.AgentViewListIds(&ids);
        for (uint32_t i = 0; i < ids.Count(); ++i) {
            // The flag is written for each listed agent, on or off, so those that matched only the
            // old mask lose it. An empty filter link turns it off for all of them.
            const uint32_t on = L.AgentViewMatchesFilter && L.AgentViewMatchesFilter(ids[i], mask) ? 1 : 0;
            L.AgentViewSetFlag(ids[i], flag, on);
        }
    }
    *stored = mask;
}

} // namespace

void GmViewApplyLabelMasks() {
    ApplyMask(GmViewLabelMask(), &s_state.labelMask, kGmAgentFlagLabel);
    ApplyMask(GmViewLabelMask2(), &s_state.labelMask2, kGmAgentFlagLabel2);
}

// Sets the perspective from the current camera and checks the result by unprojecting the eight
// corners of the view volume. Implausible corners are logged, not corrected. The camera is on the
// view stack only within this function, so a caller that needs it afterwards has to load it again.
void GmViewApplyProjection(FrameId view) {
    const GmViewLinks& L = GmViewL();
    GM_CALL(TransViewLookAt, s_state.eye, s_state.target);
    ED_ASSERT(s_state.fieldOfView != 0.0f, kSource, 200);
    // Mode 0 applies during a cinematic or with the old field of view parameter, mode 2 otherwise.
    const uint32_t mode = CinematicRuns() || (L.ParamGetSwitch && L.ParamGetSwitch(kParamOldFov)) ? 0 : 2;
    // Zero is asserted above and a negative angle is skipped too, which leaves the previous
    // perspective in force.
    if (s_state.fieldOfView > 0.0f) GM_CALL(FrameSetPerspective, view, mode, s_state.fieldOfView, kNearDistance);
    if (L.TransUnproject) {
        Vector3 points[8];
        bool implausible = false;
        for (uint32_t i = 0; i < 8; ++i) {
            // The three bits of i choose the corner: i = 5 has bits 0 and 2 set and gives x 1, y
            // -1, depth 1. LogFrustum prints the points in this order.
            const float x = (i & 1) ? 1.0f : -1.0f, y = (i & 2) ? 1.0f : -1.0f, depth = (i & 4) ? 1.0f : 0.0f;
            // Zeroed first, so a link that writes nothing leaves a defined, plausible point.
            points[i] = Vector3{0.0f, 0.0f, 0.0f};
            L.TransUnproject(x, y, depth, &points[i]);
            for (float c : {points[i].x, points[i].y, points[i].z})
                if (!(std::fabs(c) <= kFrustumLimit)) implausible = true;
        }
        if (implausible) LogFrustum(points);
    }
    GM_CALL(TransViewIdentity);
}
