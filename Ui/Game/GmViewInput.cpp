// GmViewInput: see GmViewInput.h.
#include "Ui/Game/GmViewInput.h"
#include "Ui/Game/StartMenuBar.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/Cine/CiCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Base/rtl/File.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProcManager.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapChunks.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/MdlApi.h"
#include "In/InInstall.h"
#include "Os/OsPath.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewTest.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/UiDevText.h"
#include "Ui/UiMsg.h"
#include "Ui/UiScreens.h"

#include <cstring>
#include <cwchar>

namespace {

const char kSource[] = "GmViewInput";

// Hot-key modifier sets.
constexpr uint32_t kSetBound = kFrameHotKeyAnyMods; // the bound action, any modifiers (4)
constexpr uint32_t kSetDev = 0x29; // first, Ctrl and Shift (41)
constexpr uint32_t kSetDevHeld = 0x5; // first, any modifiers
// Key flags: Ctrl (bit 1) and Shift (bit 2); developer keys come with both.
constexpr uint32_t kKeyCtrl = kFrameModCtrl;
constexpr uint32_t kKeyShift = kFrameModShift;

// Bound only while the player is not observing; GmViewRegisterKeys skips the whole list otherwise.
// Command 194 stands in kAlways as well, so it stays bound for an observer, for whom WindowCommand
// raises the leave prompt instead of the observe window.
constexpr uint32_t kNotObserving[] = {
    175, 204, 129, 130, 131, 132, 178, 179, 180, 181, 205, 134, 143, 138, 139, 194, 253, 142, 202, 203, 184, 301,
    164, 165, 166, 167, 168, 169, 170, 171};
// Bound in both states, so a handler reached from here has to check for observing itself where it
// matters. Command 128, for example, reaches GmViewAgentAction, which returns at once for an
// observer.
constexpr uint32_t kAlways[] = {128, 176, 206, 207, 133, 140, 185, 186, 228, 194, 191, 189, 182, 302, 303, 209, 210,
                                211, 212, 213, 144, 208, 218, 136, 190, 161, 137, 148, 304, 150, 151, 152, 153, 154,
                                155, 156, 157, 198, 199, 200, 201, 147, 188, 195, 149, 227, 158, 196, 197, 159, 160,
                                300, 305, 306, 214, 215, 216, 217, 258, 259, 260, 261, 219, 220, 221, 222, 294, 295,
                                296, 297, 223, 224, 225, 226, 254, 255, 256, 257};
// Key codes, not command numbers, though both arrive in the same code field. GmViewRegisterKeys
// binds from this table, so a new case in DevKey needs its code here too.
constexpr uint32_t kDevKeys[] = {65, 68, 69, 70, 75, 76, 79, 80, 82, 83, 84, 86, 90,
                                 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 26, 27};

// Notifications the view raises.
constexpr uint32_t kMsgSelectAgent = 0x100000B0;  // {how, agent}
// In both selection records the first word tells how the selection was made: this file sends 2 for
// a click, 3 for a double click and 4 for the party commands.
constexpr uint32_t kMsgSelectPlayer = 0x100000B1; // {how, player}
// Both ends belong to the range: developer key 76 subscribes or unsubscribes the view for each
// code from the first to the last.
constexpr uint32_t kMsgSkillFirst = 0x10000023;    // skill activity lines 0x10000023-0x10000027
constexpr uint32_t kMsgSkillLast = 0x10000027;

// Window table rows.
enum : uint32_t {
    // A row's window is the view child numbered row + 18: the inventory, row 17, is child 35.
    // WindowCommand uses 0 to mean that no window was chosen, so row 0 cannot be opened through
    // its table.
    kWinAttributes = 8,
    kWinDeckBuilder = 10,
    kWinFriends = 13,
    kWinGuild = 14,
    kWinHelpGuide = 16,
    kWinInventory = 17,
    kWinInvAggregate = 19,
    kWinMapWindow = 23,
    kWinNpcInteract = 25,
    kWinObserveSelect = 26,
    kWinPartyMinions = 28,
    kWinPartySearch = 29,
    kWinPvpItemCreate = 38,
    kWinQuest = 39,
    kWinScoreChart = 41,
    kWinTrade = 53,
    kWinNpcInteract2 = 55,
};
// These two children lie just below the window table's range, which starts at child 18, so
// ToggleWindow does not reach them; they have their own open functions.
constexpr uint32_t kChildDevSound = 16;
constexpr uint32_t kChildDevText = 17;
constexpr uint32_t kChildGoldDrop = 105;
// One past the last start-menu entry (0-16). MenuAllows takes an answer of 17 or more as no
// further entry and also uses the value to bound its search.
constexpr uint32_t kNoMenuEntry = 17;

constexpr uint32_t kPrefConcise = 50;
constexpr uint32_t kPrefLabelsB = 89;
constexpr uint32_t kPrefLabelsA = 90;
constexpr uint32_t kAgentGadget = 512;
constexpr uint32_t kNoGroundMoveMap = 467;
// The filter masks a world click hands to the agent pick. The playing mask is the observing mask
// plus bit 0x2000000.
constexpr uint32_t kPickObserving = 0x40026DB;
constexpr uint32_t kPickPlaying = 0x60026DB;
// 219 is 0xDB, the low byte of the two masks above, so this pick is a narrower form of the
// ordinary click's.
constexpr uint32_t kPickCharacter = 219;
constexpr uint32_t kStatusDead = 0x10;

// The row index is the preset number taken by GmViewPostProcApply and GmPostProcPresetGet. The
// values are those for full strength; ApplyPreset scales some of them down, so a row is not sent
// as it stands unless the strength is 1.
const GmPostProcPreset kPresets[kGmPostProcPresetCount] = {
    {0.6f, 1.01f, 0.015f, 3.4f, 2.0f, 0.75f, 0, 92, 255},   {0.8f, 1.02f, 0.04f, 0.7576f, 1.0f, 0.0f, 255, 255, 255},
    {0.6f, 1.01f, 0.01f, 2.5757f, 0.5f, 1.0f, 67, 149, 0},  {0.6f, 1.01f, 0.01f, 1.7575f, 0.5f, 1.0f, 120, 120, 252},
    {0.8f, 1.02f, 0.04f, 1.2f, 2.0f, 1.0f, 28, 240, 248},   {0.9f, 1.04f, 0.04f, 0.7576f, 1.0f, 0.0f, 255, 255, 255},
    {0.7f, 1.04f, 0.02f, 1.6f, 1.0f, 0.75f, 18, 95, 237},   {0.6f, 1.01f, 0.01f, 0.7576f, 0.5f, 1.0f, 67, 149, 0},
    {0.6f, 1.01f, 0.01f, 0.7576f, 0.5f, 1.0f, 120, 120, 252},
};

// The preset the developer key stepped to, -1 for none. Only GmViewPostProcCycle changes it;
// GmViewPostProcApply leaves it alone.
int32_t s_preset = -1;
bool s_pointerSet = false; // a pointer position has been stored since the view began
// Set through GmViewSetSkillSlotHook. While it is null, the eight skill slot commands are only
// logged.
void (*s_useSlot)(AgentId, uint32_t) = nullptr;

// ---- Bound links ----------------------------------------------------------------------------------

uint32_t BoundSessionFlag3() { return MissionCliGetSessionFlag3(); }
uint32_t BoundPlayerFlag11() { return CharCliGetControlledPlayerFlag11(); }
// No-action ground clicks count on maps whose definition lacks flag 0x40000, in areas 7 and 11.
// The map id is the mission service's: an unknown one counts nothing.
uint32_t BoundMapCountsIdleClicks(uint32_t map) {
    const ConstMissionRow* row = ConstMissionFind(map);
    return row && !(row->flags & 0x40000) && (row->region == 7 || row->region == 11) ? 1 : 0;
}
// The developer switches: full model detail without impostors (34), the map's visibility debug
// display, map option 0 (86), the terrain's debug display (33), the props' render modes (35), the
// visibility data on and off (39), the occluder planes (75), the walkable-area overlay (79), the
// path map's debug model in translucent blue (80), the cloth simulation (40) and the agent
// world's resynchronisation (83: every agent shown where the server has it, the own character's
// prediction dropped).
constexpr Color32 kPathDebugColour = 0x600000FFu; // red 0, green 0, blue 255, alpha 96
// The switch's own record of the state: both engine settings below are set from it together, so
// they cannot drift apart through this key.
bool s_fullDetail = false;
// Keys 33, 35, 79 and 80 act only with a map loaded. The numbers are the key codes DevKey passes
// on, so the two switches have to agree.
void BoundDevSwitch(uint32_t key) {
    switch (key) {
    case 33:
        if (MapIsLoaded()) MapToggleTerrainDebug();
        return;
    case 34:
        s_fullDetail = !s_fullDetail;
        ModelForceFullDetail(s_fullDetail ? 1 : 0);
        ModelDisableImpostors(s_fullDetail ? 1 : 0);
        return;
    case 35:
        if (MapIsLoaded()) MapCyclePropRenderMode();
        return;
    case 39: MapToggleVisData(); return;
    case 40: GrClothEnable(GrClothIsEnabled() ? 0 : 1); return;
    case 75: MapShowOccluderPlanes(); return;
    case 79:
        if (MapIsLoaded()) MapTogglePathOverlay();
        return;
    case 80:
        if (MapIsLoaded()) MapTogglePathDebugModel(kPathDebugColour);
        return;
    case 83: AgentResyncAll(); return;
    case 86: MapSetOption(0, MapGetOption(0) ? 0 : 1); return;
    default: return;
    }
}
// The agent view's error log, beside the client's other logs in the user's data folder.
void BoundWriteAgentLog() {
    wchar_t folder[kPathMax] = {};
    InGetUserDataDir(folder, kPathMax);
    wchar_t path[kPathMax] = {};
    PathCombine(path, folder, L"AvError.log", kPathMax);
    AgentViewWriteErrorLog(path);
}
// The map's props along the pointer's ray, up to 25,000 units: the last one met is logged by its
// model file (its id when the name is packed).
void BoundPropPick(float x, float y) {
    if (!MapIsLoaded()) return;
    Vector3 nearPoint{}, farPoint{};
    // Depth 0 and depth 1 give the same screen point on the near and the far plane; the difference
    // of the two is the ray's direction.
    GrTransUnprojectPoint(&nearPoint, 0, x, y);
    GrTransUnprojectPoint(&farPoint, 1, x, y);
    Vector3 d{farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    float distance = 25000.0f;
    uint32_t index = 0;
    // The direction is normalised first, and if that fails the pick is not run and the miss is
    // logged. The distance goes in as the 25,000 unit limit.
    if (!d.Normalize() || !MapPickProp(nearPoint, d, &distance, &index)) {
        LogPrintfA(LogDetail, "No prop intersection found\n");
        return;
    }
    const wchar_t* name = MapGetPropModelName(index);
    const FileId id = name ? FileIdFromName(name) : FileId(0);
    if (id)
        LogPrintfA(LogDetail, "Intersection with prop file 0x%x found\n", unsigned(id));
    else
        LogPrintfW(LogDetail, L"Intersection with prop file \"%ls\" found\n", name ? name : L"");
}
// The warp points the developer keys step through: the loaded map's points of kind 1.
uint32_t BoundMapPointCount() { return MapIsLoaded() ? MapGetMissionPointCount(1) : 0; }
uint32_t BoundCinematic() { return CineCliIsRunning() ? 1 : 0; }
// An agent without a view counts as not alive, as does having no controlled agent. CycleParty and
// GmViewAgentAction rely on this one answer for both cases.
uint32_t BoundControlledAlive() {
    const AgentId a = CharCliGetControlledAgent();
    return a && AgentViewIsValid(a) && !(AgentViewGetStatusFlags(a) & kStatusDead) ? 1 : 0;
}
// Only a character can be known dead; other agent types answer 0 whatever their status bits hold.
// GmViewAgentAction uses the answer to choose the kind of signal.
uint32_t BoundKnownDead(AgentId a) {
    return AgentViewGetType(a) == kAgentViewCharacter && (AgentViewGetStatusFlags(a) & kStatusDead) ? 1 : 0;
}
void BoundStopMoving() { CharCliStopMoving(); }
void BoundDropBundle() { CharCliDropBundle(); }
void BoundSignal(uint32_t kind, AgentId agent) { CharCliSendAgentSignal(kind, agent); }
uint32_t BoundCoreDefault(AgentId agent) { return GmCoreActionDefault(agent); }
void BoundCorePerform(uint32_t action, AgentId agent) { GmCoreActionPerform(CoreAction(action), agent, 0); }
// Starting from 0 makes an unfilled slot read as skill 0, which HeroSkill and BoundSlotSignal take
// as an empty slot.
uint32_t BoundSkillBarSlot(AgentId agent, uint32_t slot) {
    uint32_t skill = 0, copy = 0;
    CharCliGetSkillBarSlot(agent, slot, &skill, &copy);
    return skill;
}
// A hero's slot signalled as the skill monitor signals a skill: the skill in the slot with the
// hero's agent (character request 42).
void BoundSlotSignal(uint32_t hero, uint32_t slot) {
    const AgentId agent = GmViewCommanderAgent(hero);
    const uint32_t skill = agent ? BoundSkillBarSlot(agent, slot) : 0;
    if (skill) CharCliSkillMonitorCommand(agent, skill);
}
void BoundUseSkill(AgentId agent, uint32_t slot, AgentId target) { CharCliUseSkill(agent, slot, target, 0); }
void BoundMotionBlur(float m, float n) { PostProcSetMotionBlur(m, n); }
void BoundTint(uint8_t r, uint8_t g, uint8_t b, float amount, float saturation) {
    // Packs the colour as alpha, red, green, blue with full alpha: 28, 240, 248 becomes
    // 0xFF1CF0F8.
    const Color32 c = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    PostProcSetTint(&c, amount, saturation);
}
// The manager keeps one bloom amount: the glow's strength.
void BoundGlow(float g1, float, float) { PostProcSetBloom(g1); }
uint32_t BoundPostProcAvailable() { return PostProcIsInitialised(); }
void BoundSetPrefFlag(uint32_t flag, uint32_t on) { PrSetFlag(flag, on); }
void BoundChatCommand(const wchar_t* text) { CommCliSendChat(text, 0); }

// Owner 0 is the player's own character and owners 1-7 are heroes 0-6, the order of the pet
// commands in WindowCommand. Command 223 thus asks for owner 0, and 224 for owner 1, which is hero
// 0.
AgentId BoundPetOf(uint32_t owner) {
    const AgentId who = owner == 0 ? CharCliGetControlledAgent() : GmViewCommanderAgent(owner - 1);
    return GmViewPetOf(who);
}
uint32_t BoundItemQuantity(uint32_t item) { return item && ItemCliItemExists(item) ? ItemCliGetQuantity(item) : 0; }
uint32_t BoundItemInfoFlags(uint32_t item) {
    const ItemCliLook* look = item ? ItemCliFindItemInfo(item) : nullptr;
    return look ? look->flags : 0;
}
// A bag item with nothing in it (an item the item service does not know is none).
uint32_t BoundEmptyContainer(uint32_t item) {
    if (!item || !ItemCliItemExists(item)) return 0;
    uint32_t kind = kItemCliBagKindNone, occupied = 0;
    ItemCliGetContainerInfo(item, &kind, &occupied);
    return kind != kItemCliBagKindNone && occupied == 0 ? 1 : 0;
}
// Answers 1 only when a non-empty name was written. The buffer is then terminated whatever the
// name's length; on 0 it is left untouched, so a caller should clear it beforehand as ChatKey
// does.
uint32_t BoundPlayerName(AgentId agent, wchar_t* out, uint32_t size) {
    const uint32_t player = agent ? AgentViewGetPlayerNumber(agent) : 0;
    const wchar_t* name = player ? CharCliGetPlayerName(player) : nullptr;
    if (!name || !name[0] || !out || size == 0) return 0;
    std::wcsncpy(out, name, size - 1);
    // wcsncpy adds no terminator when the name fills the space: with a 64-character buffer at most
    // 63 are copied and the last is set here.
    out[size - 1] = 0;
    return 1;
}

// The own party's members in the party service's order.
uint32_t BoundPartyCount() {
    const uint32_t party = PartyCliGetMyPartyId();
    uint32_t n = 0;
    while (party && PartyCliGetMemberRef(party, n)) ++n;
    return n;
}
// For kind 0 the id is a player number and the agent is looked up from it; for other kinds the id
// itself is the agent. An index with no member yields kind 1 with id and agent 0. All three
// pointers are written unconditionally and must not be null.
void BoundPartyEntry(uint32_t index, uint32_t* kind, uint32_t* id, AgentId* agent) {
    const PartyMemberRef* ref = PartyCliGetMemberRef(PartyCliGetMyPartyId(), index);
    *kind = ref ? ref->kind : 1;
    *id = ref ? ref->id : 0;
    *agent = !ref ? 0 : ref->kind == 0 ? CharCliGetPlayerAgent(ref->id) : AgentId(ref->id);
}
AgentId BoundPartyFirstAgent() {
    const PartyAgentMember* m = PartyCliGetAgentMember(PartyCliGetMyPartyId(), 0);
    return m ? m->id : 0;
}

// Designated initialisers have to follow the order in which GmViewInputLinks declares its entries.
// Code that uses a link goes through IN_CALL or IN_ASK, or tests the entry itself, because a table
// may leave entries empty.
const GmViewInputLinks kBoundLinks = {
    .SessionFlag3 = &BoundSessionFlag3,
    .CinematicRuns = &BoundCinematic,
    .MapCountsIdleClicks = &BoundMapCountsIdleClicks,
    .PlayerFlag11 = &BoundPlayerFlag11,
    .StartMenuFindEntryByAction = &StartMenuFindEntryByAction,
    .StartMenuEntryAvailable = &StartMenuEntryAvailable,
    .WindowOpen = &GmViewWindowOpen,
    .CloseAllWindows = &GmViewCloseAllWindows,
    .WorldMapToggle = &GmViewToggleCurrentWorldMap,
    .PartyWindowToggle = &GmViewPartyWindowToggle,
    .LeaveObserverPrompt = &GmViewLeaveObserverConfirm,
    .ShowHint = &GmViewShowHint,
    .GetSelected = &AgentViewGetSelected,
    .GetHovered = &AgentViewGetHovered,
    .GetSelectedOrHovered = &AgentViewGetSelectedOrHovered,
    .GetLastSelected = &AgentViewGetMarked,
    .SetSelected = &AgentViewSetSelected,
    .TargetNearest = &AgentViewTargetNearest,
    .TargetNext = &AgentViewTargetNext,
    .TargetPrevious = &AgentViewTargetPrevious,
    .TargetRule3 = &AgentViewTargetRight,
    .TargetRule4 = &AgentViewTargetLeft,
    .AgentMatches = &AgentViewMatchesFilter,
    .ControlledAlive = &BoundControlledAlive,
    .CharacterKnownDead = &BoundKnownDead,
    .PlayerName = &BoundPlayerName,
    .StopMoving = &BoundStopMoving,
    .DropBundle = &BoundDropBundle,
    .SendAgentSignal = &BoundSignal,
    .CoreActionDefault = &BoundCoreDefault,
    .CoreActionPerform = &BoundCorePerform,
    .SignalKeyHeld = &GmCommandKey148Held,
    .HeroAgent = &GmViewCommanderAgent,
    .PetOf = &BoundPetOf,
    .SkillBarSlot = &BoundSkillBarSlot,
    .SlotSignal = &BoundSlotSignal,
    .UseSkill = &BoundUseSkill,
    .PartyCount = &BoundPartyCount,
    .PartyEntry = &BoundPartyEntry,
    .PartyFirstAgent = &BoundPartyFirstAgent,
    .ItemQuantity = &BoundItemQuantity,
    .ItemInfoFlags = &BoundItemInfoFlags,
    .ItemIsEmptyContainer = &BoundEmptyContainer,
    .ChatCommand = &BoundChatCommand,
    .LastWhisperName = &ChatGetLastWhisperName,
    .PostProcAvailable = &BoundPostProcAvailable,
    .PostProcMotionBlur = &BoundMotionBlur,
    .PostProcTint = &BoundTint,
    .PostProcGlow = &BoundGlow,
    .PostProcFadeIn = &PostProcFadeIn,
    .PostProcFadeOut = &PostProcFadeOut,
    .DevSwitch = &BoundDevSwitch,
    .MapPointCount = &BoundMapPointCount,
    .PropPick = &BoundPropPick,
    .WriteAgentLog = &BoundWriteAgentLog,
    .SetPrefFlag = &BoundSetPrefFlag,
    .WalkBeginAuto = &GmWalkBeginAuto,
    .WalkClickGround = &GmWalkClickGround,
    .WalkPointerMoved = &GmWalkPointerMoved,
    .WalkButtons = &GmWalkButtons,
    .WalkWorldPress = &GmWalkWorldPress,
    .WalkWorldRelease = &GmWalkWorldRelease,
    .WalkDevWarpToCursor = &GmWalkDevWarpToCursor,
    .WalkDevWarpToMapPoint = &GmWalkDevWarpToMapPoint,
    .LockCursor = &FrameLockCursor,
};
// Not null at any time: GmViewInputTestSetLinks turns a null argument into the bound table, so L()
// can dereference it without a test.
const GmViewInputLinks* s_links = &kBoundLinks;

const GmViewInputLinks& L() { return *s_links; }

// The do-while form makes the call one statement, so it can stand unbraced between an if and its
// else, as command 302 uses it. The arguments are not evaluated when the entry is empty.
#define IN_CALL(entry, ...) \
    do { \
        if (L().entry) L().entry(__VA_ARGS__); \
    } while (0)
// The asking form is an expression: an empty entry gives 0, which callers read as no agent, no, or
// none. Where 0 has another meaning, as for the core action's default, the caller tests the entry
// itself.
#define IN_ASK(entry, ...) (L().entry ? L().entry(__VA_ARGS__) : 0)
// The same for the view's own link table, which is a different one from this file's and is
// replaced separately.
#define VIEW_ASK(entry, ...) (GmViewL().entry ? GmViewL().entry(__VA_ARGS__) : 0)

GmViewState& S() { return GmViewStateGet(); }
uint32_t Observing() { return VIEW_ASK(MissionCliIsObserving); }
uint32_t InstanceType() { return VIEW_ASK(MissionCliGetInstanceType); }
uint32_t DevKeys() { return IN_ASK(SessionFlag3); }
uint32_t FreeCamera() { return GmCamGetSwitch(2); }
AgentId Controlled() { return VIEW_ASK(CharCliGetControlledAgent); }
// Agent 0 is refused without asking the agent views, so callers can hand over the result of a
// failed search directly.
uint32_t Valid(AgentId a) { return a && VIEW_ASK(AgentViewIsValid, a) ? 1 : 0; }
AgentId SelectedOrHovered() { return IN_ASK(GetSelectedOrHovered); }
uint32_t WorldMapShown() { return (S().flags & kGmViewWorldMapShown) ? 1 : 0; }

// The record lives on this function's stack, so a receiver that wants to keep the two words has to
// copy them.
void Broadcast2(uint32_t code, uint32_t a, uint32_t b) {
    const uint32_t record[2] = {a, b};
    FrameBroadcast(code, reinterpret_cast<intptr_t>(record), 0);
}
// A missing view or child gives 0, the same as a child that answers 0, so callers need not check
// that the chat, compass or weapon bar exists.
intptr_t SendChild(FrameId view, uint32_t child, uint32_t code, intptr_t wparam) {
    const FrameId c = view ? FrameGetChild(view, child) : 0;
    return c ? FrameSend(c, code, wparam, 0) : 0;
}

// A search that found no target gives 0 and leaves the present selection standing. Clearing the
// selection is done by calling the SetSelected link with 0 directly.
void Select(AgentId a) {
    if (a) IN_CALL(SetSelected, a);
}

// The child's presence decides the direction: the third argument is 1 to open a missing window and
// 0 to close one that is there. Row 17, for example, looks for child 35.
void ToggleWindow(FrameId view, uint32_t index) {
    if (!L().WindowOpen) return;
    const uint32_t absent = FrameGetChild(view, uint32_t(kGmViewChildWindowFirst) + index) ? 0 : 1;
    L().WindowOpen(view, index, absent, 0);
}
void CloseNpcWindows(FrameId view) {
    if (!L().WindowOpen) return;
    L().WindowOpen(view, kWinNpcInteract, 0, 0);
    L().WindowOpen(view, kWinNpcInteract2, 0, 0);
}
void CloseAll(FrameId view) { IN_CALL(CloseAllWindows, view); }

// ---- Labels --------------------------------------------------------------------------------------

uint32_t Pref(uint32_t n) { return VIEW_ASK(PrGetFlag, n); }
void SetViewFlag(uint32_t bits, bool on) {
    if (on)
        S().flags |= bits;
    else
        S().flags &= ~bits;
}
// Mind the order of the arguments: class B comes first, class A second. Both flags are set before
// the masks are applied, so the agent views see one change and not two.
void Labels(bool b, bool a) {
    SetViewFlag(kGmViewLabelsB, b);
    SetViewFlag(kGmViewLabelsA, a);
    GmViewApplyLabelMasks();
}
// Run when a label key is released, to go back from the temporary state of commands 137, 148 and
// 304 to the stored preferences.
void LabelsFromPrefs() { Labels(Pref(kPrefLabelsB) != 0, Pref(kPrefLabelsA) != 0); }

// ---- Chat commands ----------------------------------------------------------------------------------

void ChatCommand(const wchar_t* text) {
    wchar_t buffer[50];
    // The buffer holds 50 characters with the terminator, so a longer command text would not
    // arrive whole.
    StrCopyW(buffer, text, 50);
    if (L().ChatCommand)
        L().ChatCommand(buffer);
    else
        LogPrintfA(LogDetail, "GmViewInput: no chat command submission for a developer key\n");
}

// ---- Party -----------------------------------------------------------------------------------------------

void SelectPartyEntry(uint32_t kind, uint32_t id, AgentId agent) {
    if (kind == 0)
        Broadcast2(kMsgSelectPlayer, 4, id);
    else
        Broadcast2(kMsgSelectAgent, 4, agent);
}

// Takes a zero-based place in the party order. A place beyond the party's size does nothing, so
// the twelve member commands can stay bound for a small party.
void SelectPartyMember(uint32_t index) {
    const uint32_t n = IN_ASK(PartyCount);
    if (index >= n || !L().PartyEntry) return;
    uint32_t kind = 0, id = 0;
    AgentId agent = 0;
    L().PartyEntry(index, &kind, &id, &agent);
    SelectPartyEntry(kind, id, agent);
}

// Moves the selection to the next or previous party member, wrapping round. It looks for the pivot
// agent in the party and then steps away from it until an entry is acceptable. While the own
// character is alive an entry needs an agent view; otherwise the first neighbour is taken even
// without one.
void CycleParty(bool forward) {
    const uint32_t n = IN_ASK(PartyCount);
    if (n == 0 || !L().PartyEntry) return;
    const bool ownDead = !IN_ASK(ControlledAlive);
    // While the own character is not alive the search starts from that character and not from the
    // selection. As the selection does not move the pivot then, repeated presses give the same
    // neighbour.
    const AgentId pivot = ownDead ? Controlled() : SelectedOrHovered();
    // When the pivot is not in the party, these starts make the first step land on an end: with
    // four members, forward goes from 3 to 0 and backward from 0 to 3.
    uint32_t start = forward ? n - 1 : 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t kind = 0, id = 0;
        AgentId agent = 0;
        L().PartyEntry(i, &kind, &id, &agent);
        if (pivot && agent == pivot) {
            start = i;
            break;
        }
    }
    // Running up to n tries the starting entry itself last, so a party with one valid member still
    // gives that member.
    for (uint32_t step = 1; step <= n; ++step) {
        // The n is added before subtracting because the values are unsigned. With n 4, start 0 and
        // step 1 the backward result is (0 + 4 - 1) % 4 = 3.
        const uint32_t i = forward ? (start + step) % n : (start + n - step % n) % n;
        uint32_t kind = 0, id = 0;
        AgentId agent = 0;
        L().PartyEntry(i, &kind, &id, &agent);
        if (ownDead || Valid(agent)) {
            SelectPartyEntry(kind, id, agent);
            return;
        }
    }
}

// ---- Skills -----------------------------------------------------------------------------------------------

void HeroSkill(uint32_t hero, uint32_t slot) {
    ED_ASSERT(hero <= 6 && slot <= 7, kSource, 300);
    const AgentId agent = IN_ASK(HeroAgent, hero);
    if (!agent || !IN_ASK(SkillBarSlot, agent, slot)) return;
    if (S().flags & kGmViewSignal) {
        IN_CALL(SlotSignal, hero, slot);
    } else if (InstanceType() == 1) {
        const AgentId target = IN_ASK(SlotNeedsTarget, agent, slot) ? SelectedOrHovered() : 0;
        IN_CALL(UseSkill, agent, slot, target);
    }
}

// The hero skill commands: seven runs of eight commands.
constexpr uint32_t kHeroSkillFirst[7] = {229, 237, 245, 262, 270, 278, 286};
// Turns a command into a hero and a slot: 263 lies in the run starting at 262, so it is hero 3,
// slot 1. It answers true even when HeroSkill did nothing, which keeps the command from going on
// to WindowCommand.
bool HeroSkillCommand(uint32_t command) {
    for (uint32_t h = 0; h < 7; ++h) {
        if (command >= kHeroSkillFirst[h] && command < kHeroSkillFirst[h] + 8) {
            HeroSkill(h, command - kHeroSkillFirst[h]);
            return true;
        }
    }
    return false;
}

// ---- Template windows -----------------------------------------------------------------------------------

void TemplateWindow(uint32_t command) {
    // The two equipment commands (types 2 and 5) are dropped without player flag 11; the skill
    // ones and the manage window do not need it.
    if ((command == 209 || command == 212) && !IN_ASK(PlayerFlag11)) return;
    static constexpr uint32_t kTypes[] = {2, 3, 4, 5, 6};
    const uint32_t type = kTypes[command - 209];
    uint32_t open = 0;
    const UiMsgTempltQueryRecord query{type, &open};
    // The receiver answers by writing through the pointer in the record during the broadcast. If
    // nobody answers, open stays 0 and the window is treated as closed.
    FrameBroadcast(kUiMsgTempltQuery, reinterpret_cast<intptr_t>(&query), 0);
    if (open) {
        FrameBroadcast(kUiMsgTempltClose, intptr_t(type), 0);
        return;
    }
    const AgentId agent = Controlled();
    if (type == 4) {
        uint32_t kind = 2;
        FrameBroadcast(kUiMsgTempltManage, reinterpret_cast<intptr_t>(&kind), 0);
        return;
    }
    // Types 2 and 3 load (kind 1 equipment, 0 skills); 5 and 6 save.
    const UiMsgTempltAgentRecord record{type == 2 || type == 5 ? 1u : 0u, agent};
    // Type 4 has already returned, so comparing with 3 splits the rest cleanly: 2 and 3 load, 5
    // and 6 save.
    FrameBroadcast(type <= 3 ? kUiMsgTempltLoad : kUiMsgTempltSave, reinterpret_cast<intptr_t>(&record), 0);
}

// ---- Window commands ------------------------------------------------------------------------------------

bool WindowCommand(FrameId view, uint32_t command) {
    uint32_t index = 0;
    switch (command) {
    case 138: index = kWinAttributes; break;
    case 139: index = kWinInventory; break;
    case 142: index = kWinQuest; break;
    case 143: index = kWinDeckBuilder; break;
    case 182: index = kWinMapWindow; break;
    case 184: index = kWinInvAggregate; break;
    case 185: index = kWinFriends; break;
    case 186: index = kWinGuild; break;
    case 189: index = kWinScoreChart; break;
    case 228: index = kWinHelpGuide; break;
    case 253: index = kWinPartyMinions; break;
    // In instance type 0 this command opens the party search; in other instance types it toggles
    // the party window, which does not go through the window table here.
    case 191:
        if (InstanceType() == 0) {
            index = kWinPartySearch;
            break;
        }
        IN_CALL(PartyWindowToggle, view);
        return true;
    case 194:
        if (Observing()) {
            IN_CALL(LeaveObserverPrompt, view);
            return true;
        }
        index = kWinObserveSelect;
        break;
    // Without player flag 11, or outside instance type 0, the command counts as handled and opens
    // nothing.
    case 218:
        if (!IN_ASK(PlayerFlag11) || InstanceType() != 0) return true;
        index = kWinPvpItemCreate;
        break;
    default: break;
    }
    if (index) {
        ToggleWindow(view, index);
        return true;
    }
    // Four bag commands, giving the inventory window a bag number from 0 to 3. The window is
    // opened first if it is missing, except on maps of kind 5, and SendChild looks the child up
    // again afterwards, so a window just created gets the message too.
    if (command >= 178 && command <= 181) {
        const uint32_t child = kGmViewChildWindowFirst + uint32_t(kWinInventory);
        if (!FrameGetChild(view, child) && !VIEW_ASK(MissionCliMapKindIs5) && L().WindowOpen)
            L().WindowOpen(view, kWinInventory, 1, 0);
        SendChild(view, child, 72, intptr_t(command - 178));
        return true;
    }
    // The position in the table is the hero number handed to the HeroAgent link. The numbers are
    // not contiguous, so the table is searched and not computed.
    static constexpr uint32_t kHeroCommanders[] = {220, 221, 222, 294, 295, 296, 297};
    for (uint32_t h = 0; h < 7; ++h) {
        if (command != kHeroCommanders[h]) continue;
        if (const AgentId hero = IN_ASK(HeroAgent, h)) FrameBroadcast(kUiMsgHeroCommanderToggle, intptr_t(hero), 0);
        return true;
    }
    // The position is the owner number of the PetOf link: 0 for the own character, then the seven
    // heroes in order.
    static constexpr uint32_t kPetCommanders[] = {223, 224, 225, 226, 254, 255, 256, 257};
    for (uint32_t o = 0; o < 8; ++o) {
        if (command != kPetCommanders[o]) continue;
        if (const AgentId pet = IN_ASK(PetOf, o)) FrameBroadcast(kUiMsgPetCommanderToggle, intptr_t(pet), 0);
        return true;
    }
    return false;
}

// ---- Post-processing ------------------------------------------------------------------------------------

void ApplyPreset(const GmPostProcPreset& p, float s) {
    IN_CALL(PostProcMotionBlur, s * p.motionBlur, s * (p.motionZoom - 1.0f) + 1.0f);
    IN_CALL(PostProcTint, p.r, p.g, p.b, s * p.tintAmount, 1.0f);
    IN_CALL(PostProcGlow, s * p.glow1, p.glow2, p.glow3);
    IN_CALL(PostProcFadeIn, 1.0f);
}

// ---- Developer keys ---------------------------------------------------------------------------------------

void OpenDevSound(FrameId view) {
    if (FrameGetChild(view, kChildDevSound)) return;
    const FrameId d = FrameCreate(view, 0, kChildDevSound, UiScreenProcGet(kUiScreenDevSound), 0, L"DevSound");
    if (d) FramePushProc(d, &UiCtlDlgProc, 65);
}

void OpenDevText(FrameId view) {
    if (FrameGetChild(view, kChildDevText)) return;
    if (const FrameId d = FrameCreate(view, 0, kChildDevText, &UiDevTextDialogProc, 0, L"DevText"))
        FrameSetForm(d, L"GmView-Dialog");
}

// Inverts the concise description preference while developer key 68 is held. Both directions
// invert the stored value, so an engage and a disengage together restore it.
void ConciseToggle(FrameId view, bool engage) {
    const bool engaged = (S().flags & kGmViewConciseToggle) != 0;
    // Stops a repeated key-down, or a release without a press, from inverting the preference a
    // second time and leaving it changed.
    if (engage == engaged) return;
    LogPrintfA(LogInfo, engage ? "Engaging quick-toggle of concise skill descriptions.\n"
                               : "Disengaging quick-toggle of concise skill descriptions.\n");
    IN_CALL(SetPrefFlag, kPrefConcise, Pref(kPrefConcise) ? 0u : 1u);
    SetViewFlag(kGmViewConciseToggle, engage);
    // Swaps the key's binding along with the state. While engaged it is bound for any modifiers,
    // and GmViewInputKeyUp does not test them, so letting go of Ctrl or Shift first still allows
    // the release to restore the preference.
    FrameHotKeyRemove(view, 68, engage ? kSetDev : kSetDevHeld);
    FrameHotKeyAdd(view, 68, engage ? kSetDevHeld : kSetDev);
}

// Steps the stored map point with wrap-round and warps there; a map without points changes
// nothing.
void StepMapPoint(int32_t delta) {
    const uint32_t count = IN_ASK(MapPointCount);
    if (count == 0) return;
    int32_t& c = S().mapCursor;
    // Adding the count first keeps the sum from going below zero. With 5 points, stepping back
    // from 0 gives (0 + 5 - 1) % 5 = 4, and forward from 4 gives (4 + 5 + 1) % 5 = 0. A cursor
    // left over from a longer list is brought back into range as well.
    c = int32_t((uint32_t(c + int32_t(count)) + uint32_t(delta)) % count);
    IN_CALL(WalkDevWarpToMapPoint, uint32_t(c));
}

// True means the key is used up; false lets GmViewInputKeyDown go on and treat the same code as an
// ordinary command.
bool DevKey(FrameId view, uint32_t key) {
    switch (key) {
    case 26: StepMapPoint(-1); return true;
    case 27: StepMapPoint(1); return true;
    case 36: OpenDevSound(view); return true;
    case 37: OpenDevText(view); return true;
    case 38: GmViewPostProcCycle(); return true;
    case 41: ChatCommand(L"/.write"); return true;
    case 42: IN_CALL(PropPick, S().pointer.x, S().pointer.y); return true;
    case 65: IN_CALL(WriteAgentLog); return true;
    case 68: ConciseToggle(view, true); return true;
    case 69: return true;
    case 70:
        // The bound key set depends on the free camera, so the keys are registered anew after the
        // switch has changed; before it, the old set would be bound again.
        GmCamSetSwitch(2, FreeCamera() ? 0 : 1);
        GmViewRegisterKeys(view);
        return true;
    case 76: {
        const bool on = !(S().flags & kGmViewSkillChat);
        SetViewFlag(kGmViewSkillChat, on);
        // The subscriptions follow the flag, so each change of the flag has to pass through here
        // to keep them balanced.
        for (uint32_t code = kMsgSkillFirst; code <= kMsgSkillLast; ++code) {
            if (on)
                FrameSubscribe(view, code);
            else
                FrameUnsubscribe(view, code);
        }
        return true;
    }
    case 84: IN_CALL(WalkDevWarpToCursor, S().pointer.x, S().pointer.y); return true;
    case 90: ChatCommand(L"/.hotkey 1 4"); return true;
    case 33:
    case 34:
    case 35:
    case 39:
    case 40:
    case 75:
    case 79:
    case 80:
    case 83:
    case 86: IN_CALL(DevSwitch, key); return true;
    default: return false;
    }
}

// Both modifiers have to be held; further ones do not matter.
bool IsDevKeyMsg(const FrameKeyMsg* key) {
    return (key->modifiers & (kKeyCtrl | kKeyShift)) == (kKeyCtrl | kKeyShift);
}

// ---- Commands --------------------------------------------------------------------------------------------

// Step 4: a command of start-menu entries goes on only when one of them is available.
bool MenuAllows(uint32_t command) {
    if (!L().StartMenuFindEntryByAction) return true;
    uint32_t n = 0;
    bool any = false;
    for (;;) {
        // The finder gets n by address, so it can go on from where the last call stopped and
        // return the next entry for the same command.
        const uint32_t entry = L().StartMenuFindEntryByAction(command, &n);
        if (entry >= kNoMenuEntry) break;
        any = true;
        if (IN_ASK(StartMenuEntryAvailable, entry)) return true;
        if (n > kNoMenuEntry) break;
    }
    return !any;
}

// With Ctrl the chat receives the name of the selected or hovered player, and nothing is sent if
// there is no such name. The name is a local buffer, valid only while the message is being
// handled.
void ChatKey(FrameId view, uint32_t flags) {
    if (flags & kKeyCtrl) {
        const AgentId a = SelectedOrHovered();
        wchar_t name[64] = {};
        if (Valid(a) && L().PlayerName && L().PlayerName(a, name, 64) && name[0])
            SendChild(view, kGmViewChildChat, 75, reinterpret_cast<intptr_t>(name));
        return;
    }
    SendChild(view, kGmViewChildChat, 74, 0);
    SendChild(view, kGmViewChildChat, 71, 0);
}

// Runs a command that passed the checks of GmViewInputKeyDown. Single commands are handled in the
// switch, then the numbered ranges, then hero skills, and what is left goes to WindowCommand.
// Shift turns the direction of the cycling commands round.
void Command(FrameId view, uint32_t command, uint32_t flags) {
    const bool reverse = (flags & kKeyShift) != 0;
    switch (command) {
    // No click flags are passed, which marks the keyboard: the click-attack setting and the
    // allegiance rule do not apply, and a signal may be sent. Command 204 differs only in forcing
    // the attack.
    case 128: GmViewAgentAction(SelectedOrHovered(), 0, 0); return;
    case 204: GmViewAgentAction(SelectedOrHovered(), 1, 0); return;
    case 129:
    case 130:
    case 131:
    case 132: SendChild(view, kGmViewChildWeaponBar, 70, intptr_t(command - 129)); return;
    case 134: SendChild(view, kGmViewChildWeaponBar, 71, reverse ? 0 : 1); return;
    case 133: CloseAll(view); return;
    case 136: ChatKey(view, flags); return;
    case 190: {
        SendChild(view, kGmViewChildChat, 74, 0);
        const wchar_t* name = L().LastWhisperName ? L().LastWhisperName() : nullptr;
        SendChild(view, kGmViewChildChat, 75, reinterpret_cast<intptr_t>(name ? name : L""));
        return;
    }
    // The inner message asks the chat first, and its answer picks the message to send: 73 for
    // nonzero, 70 for 0.
    case 161: SendChild(view, kGmViewChildChat, SendChild(view, kGmViewChildChat, 72, 0) ? 73 : 70, 0); return;
    // Shows the opposite of the stored preference, not of the current flag, so repeated key-downs
    // give the same state instead of flickering. GmViewInputKeyUp restores it.
    case 137: Labels(Pref(kPrefLabelsB) == 0, (S().flags & kGmViewLabelsA) != 0); return;
    case 148: Labels((S().flags & kGmViewLabelsB) != 0, Pref(kPrefLabelsA) == 0); return;
    case 304: Labels(true, true); return;
    // Held commands: this one, 176 and 208 stay in effect until GmViewInputKeyUp takes them back,
    // so a new one needs a case there too.
    case 144: GmCamSetLookBehind(1); return;
    case 176: GmCamSetCameraOnly(1); return;
    case 206: GmCamWheel(1); return;
    case 207: GmCamWheel(-1); return;
    case 208: S().flags |= kGmViewSignal; return;
    case 147: Select(IN_ASK(TargetNearest, kGmClassA)); return;
    case 188: Select(IN_ASK(TargetNearest, kGmClassB)); return;
    case 195: Select(IN_ASK(TargetNearest, kGmClassC)); return;
    case 149:
    case 196: {
        const uint32_t mask = command == 149 ? kGmClassA : kGmClassC;
        Select(reverse ? IN_ASK(TargetPrevious, mask) : IN_ASK(TargetNext, mask));
        return;
    }
    case 158:
    case 197: {
        const uint32_t mask = command == 158 ? kGmClassA : kGmClassC;
        Select(reverse ? IN_ASK(TargetNext, mask) : IN_ASK(TargetPrevious, mask));
        return;
    }
    case 305: Select(IN_ASK(TargetRule3, kGmClassA)); return;
    case 306: Select(IN_ASK(TargetRule4, kGmClassA)); return;
    // Picks a class A target in steps: from a selected one it goes on to the next, otherwise it
    // takes the hovered one, and failing both, the nearest.
    case 300: {
        const AgentId sel = IN_ASK(GetSelected), hov = IN_ASK(GetHovered);
        if (sel && IN_ASK(AgentMatches, sel, kGmClassA))
            Select(IN_ASK(TargetNext, kGmClassA));
        else if (hov && IN_ASK(AgentMatches, hov, kGmClassA))
            Select(hov);
        else
            Select(IN_ASK(TargetNearest, kGmClassA));
        return;
    }
    // With nothing selected, the last selected agent is taken up again first. The selection is
    // then read back and not assumed, so the camera is given what is really selected, or 0.
    case 301: {
        if (!IN_ASK(GetSelected)) Select(IN_ASK(GetLastSelected));
        GmCamSetLockTarget(IN_ASK(GetSelected));
        return;
    }
    // Works in two stages: the first press clears the selection, and a press with nothing selected
    // closes the windows.
    case 302:
        if (IN_ASK(GetSelected))
            IN_CALL(SetSelected, 0);
        else
            CloseAll(view);
        return;
    case 227: IN_CALL(SetSelected, 0); return;
    case 160: {
        const AgentId c = Controlled();
        if (Valid(c)) Select(c);
        return;
    }
    case 202: CycleParty(true); return;
    case 203: CycleParty(false); return;
    case 159:
        if (const AgentId a = IN_ASK(PartyFirstAgent)) Broadcast2(kMsgSelectAgent, 4, a);
        return;
    // The stop comes before the automatic walk begins; the other way round it could end the walk
    // just started. The compass message continues the numbering 0-7 of the commands 214-217 and
    // 258-261 with 8.
    case 175:
        IN_CALL(StopMoving);
        IN_CALL(CancelAction);
        IN_CALL(WalkBeginAuto);
        SendChild(view, kGmViewChildCompass, 74, 8);
        return;
    case 219: SendChild(view, kGmViewChildCompass, 75, 0); return;
    case 205: IN_CALL(DropBundle); return;
    case 303:
        // The bar's own command: its menu opens, or closes when open, as a click on the bar does.
        if (view) StartMenuToggle(FrameGetChild(view, kGmViewChildStartMenuBar));
        return;
    default: break;
    }
    // The party places are split over two command ranges: 150-157 are places 0-7 and 198-201 are
    // places 8-11.
    if (command >= 150 && command <= 157) return SelectPartyMember(command - 150);
    if (command >= 198 && command <= 201) return SelectPartyMember(command - 198 + 8);
    if (command >= 164 && command <= 171) {
        const uint32_t slot = command - 164;
        if (s_useSlot)
            s_useSlot(Controlled(), slot);
        else
            LogPrintfA(LogDetail, "GmViewInput: no skill bar for slot %u\n", unsigned(slot));
        return;
    }
    // Two ranges form one numbering for the compass: 214-217 send 0-3, and 258-261 send 4-7.
    if (command >= 214 && command <= 217) return (void)SendChild(view, kGmViewChildCompass, 74, command - 214);
    if (command >= 258 && command <= 261) return (void)SendChild(view, kGmViewChildCompass, 74, command - 258 + 4);
    if (command >= 209 && command <= 213) return TemplateWindow(command);
    if (HeroSkillCommand(command)) return;
    WindowCommand(view, command);
}

// ---- Mouse ---------------------------------------------------------------------------------------------

void WorldClick(FrameId view, const FrameMouseMsg* m) {
    // The stored position is used for the pick, not the message's own, so until a mouse move has
    // been seen there is nothing to pick with.
    if (!s_pointerSet) return;
    CloseNpcWindows(view);
    FrameSetFocus(0);
    const float x = S().pointer.x, y = S().pointer.y;
    // With all three modifier bits held the click is for the camera alone and neither selects nor
    // walks, even if no agent was hit.
    if ((m->modifiers & 7) == 7) {
        if (IN_ASK(MissionAllowsCameraPick)) {
            if (const AgentId a = VIEW_ASK(AgentViewPickAt, kPickCharacter, x, y)) GmCamSetTarget(a);
        }
        return;
    }
    const bool observing = Observing() != 0;
    const AgentId hit = VIEW_ASK(AgentViewPickAt, observing ? kPickObserving : kPickPlaying, x, y);
    if (hit && Valid(hit)) {
        Broadcast2(kMsgSelectAgent, (m->doubleClick & 1) ? 3 : 2, hit);
        return;
    }
    const uint32_t map = VIEW_ASK(MapGetId);
    // Ground clicks do not walk for an observer, while the signal modifier is held, when ground
    // movement is switched off, or on map 467. Selecting agents above is not affected.
    if (observing || (S().flags & (kGmViewNoGroundMove | kGmViewSignal)) || map == kNoGroundMoveMap) return;
    GmCamNoteInteract();
    IN_CALL(WalkClickGround, x, y);
}

// Gives the drop code for what is being dragged, 0 for not accepted here. Both the drag-over
// answer and the drop itself call it, so the rule is checked again at the moment of dropping. The
// payload's first word is the item or the amount of gold.
uint32_t DragCode(FrameId view, const FrameDragMsg* d) {
    const uint32_t word = d->payload ? *static_cast<const uint32_t*>(d->payload) : 0;
    // Gold and items can be dropped on the ground only in instance type 1 and outside a cinematic.
    // An item also must not carry info flag 0x100.
    const bool goldRule = InstanceType() == 1 && !IN_ASK(CinematicRuns);
    switch (d->kind) {
    case kGmDragCompass: return 1;
    case kGmDragGold: return goldRule && word ? 5 : 0;
    case kGmDragItem: return goldRule && word && !(IN_ASK(ItemInfoFlags, word) & 0x100) ? 5 : 0;
    case kGmDragContainer: return word && IN_ASK(ItemIsEmptyContainer, word) ? 5 : 0;
    case 7: return 5;
    case 9: return 9;
    case 10: return 10;
    case 8: return InstanceType() == 0 ? 5 : 0;
    case kGmDragGadgetItem: {
        // This kind changes view state as well: the pointer is kept up to date during the drag and
        // picking is limited, so that the hover can follow. The next ordinary mouse move lifts the
        // limit.
        S().pointer = Vector2{d->x, d->y};
        S().flags |= kGmViewPointerOver | kGmViewPickLimited;
        const AgentId h = IN_ASK(GetHovered);
        return Valid(h) && VIEW_ASK(AgentViewGetType, h) == kAgentGadget && (IN_ASK(AgentViewFlags, h) & 4) ? 15
                                                                                                              : 0;
    }
    default: return 0;
    }
    (void)view;
}

} // namespace

// The index is clamped after the assertion, so the table is not read out of bounds should
// execution go on past it.
const GmPostProcPreset& GmPostProcPresetGet(int32_t preset) {
    ED_ASSERT(preset >= 0 && preset < kGmPostProcPresetCount, kSource, 100);
    if (preset < 0) preset = 0;
    if (preset >= kGmPostProcPresetCount) preset = kGmPostProcPresetCount - 1;
    return kPresets[preset];
}

const GmViewInputLinks& GmViewInputL() { return *s_links; }
// Null puts the bound table back. The table is kept by pointer, so it has to outlive its use here.
void GmViewInputTestSetLinks(const GmViewInputLinks* links) { s_links = links ? links : &kBoundLinks; }
const GmViewInputLinks& GmViewInputBoundLinks() { return kBoundLinks; }

void GmViewSetSkillSlotHook(void (*useSlot)(AgentId agent, uint32_t slot)) { s_useSlot = useSlot; }

// Makes WorldClick ignore clicks until the mouse has moved over the new view. The post-processing
// preset and the skill slot hook are kept.
void GmViewInputReset() { s_pointerSet = false; }

// Builds the view's key set from scratch out of three conditions: observing, the developer session
// flag and the free camera. It has to run again when one of them changes. Clearing first is what
// removes the keys of the former state.
void GmViewRegisterKeys(FrameId view) {
    if (!view) return;
    FrameHotKeyClear(view);
    if (!Observing()) {
        for (uint32_t c : kNotObserving) FrameHotKeyAdd(view, c, kSetBound);
        for (uint32_t c : kHeroSkillFirst)
            for (uint32_t s = 0; s < 8; ++s) FrameHotKeyAdd(view, c + s, kSetBound);
        if (GmViewL().WalkRegisterKeys) GmViewL().WalkRegisterKeys(view);
    }
    for (uint32_t c : kAlways) FrameHotKeyAdd(view, c, kSetBound);
    if (DevKeys())
        for (uint32_t k : kDevKeys) FrameHotKeyAdd(view, k, kSetDev);
    if (FreeCamera()) GmCamFreeKeysRegister(view);
}

// Passes a key through the stages in order of precedence, each able to end it: developer keys,
// free camera, cinematic, start menu, world map, walking, and last Command. Developer and free
// camera keys come before the cinematic test and so work during one.
void GmViewInputKeyDown(FrameId view, const FrameKeyMsg* key) {
    if (!key) return;
    const uint32_t command = key->code;
    if (DevKeys() && IsDevKeyMsg(key) && DevKey(view, command)) return;
    if (FreeCamera() && GmCamFreeKeyDown(command)) return;
    if (IN_ASK(CinematicRuns)) return;
    if (!MenuAllows(command)) return;
    // Tested before the check for a shown world map, as otherwise the key that opened the map
    // could not close it again.
    if (command == kGmCmdWorldMap) {
        IN_CALL(WorldMapToggle, view);
        return;
    }
    if (WorldMapShown()) return;
    // Walking sees the command before the view does and can use it up. It is not asked for an
    // observer, nor while the free camera is on.
    if (!Observing() && !FreeCamera() && GmViewL().WalkCommandDown) {
        uint32_t handled = 0;
        GmViewL().WalkCommandDown(command, &handled);
        if (handled) {
            CloseNpcWindows(view);
            return;
        }
    }
    Command(view, command, key->modifiers);
}

// Unlike the key-down there is no check for a cinematic or the world map, so a state held by a key
// ends even if one of them began in the meantime.
void GmViewInputKeyUp(FrameId view, const FrameKeyMsg* key) {
    if (!key) return;
    const uint32_t command = key->code;
    if (DevKeys() && command == 68 && (S().flags & kGmViewConciseToggle)) ConciseToggle(view, false);
    switch (command) {
    case 137:
    case 148:
    case 304: LabelsFromPrefs(); break;
    case 144: GmCamSetLookBehind(0); break;
    case 176: GmCamSetCameraOnly(0); break;
    case 208: S().flags &= ~kGmViewSignal; break;
    default: break;
    }
    // Called whether or not the free camera is on, so a camera key held while it was switched off
    // is still released.
    GmCamFreeKeyUp(command);
    if (!Observing() && GmViewL().WalkCommandUp) {
        uint32_t handled = 0;
        GmViewL().WalkCommandUp(command, &handled);
    }
}

// Button 0 selects or walks; buttons 1 and 2 start turning the camera. In the held mask, bit
// values 1, 2 and 4 stand for buttons 0, 1 and 2.
void GmViewInputMouseDown(FrameId view, const FrameMouseMsg* m) {
    if (!m || WorldMapShown() || IN_ASK(CinematicRuns)) return;
    const uint32_t held = m->pressed;
    const bool observing = Observing() != 0;
    if (m->button == 0) {
        // Only button 0 alone counts as a click on the world. Together with another button it is
        // handed to walking instead.
        if ((held & 7) == 1) {
            WorldClick(view, m);
        } else if (!observing) {
            CloseNpcWindows(view);
            IN_CALL(WalkWorldPress);
        }
    } else if (m->button == 1) {
        // Value 4 is button 2: if it is already down, the camera is being turned and the cursor
        // locked, so neither is started again. The branch for button 2 tests value 2 in the same
        // way.
        if (!(held & 4)) {
            GmCamSetSwitch(5, 1);
            IN_CALL(LockCursor, 1);
        }
    } else if (m->button == 2) {
        if (!(held & 2)) {
            GmCamSetSwitch(5, 1);
            IN_CALL(LockCursor, 2);
        }
    }
    if (!observing) IN_CALL(WalkButtons, held, 1);
}

// Not blocked by the world map or a cinematic, so a press made before either appeared is still
// ended. Releasing button 1 or 2 turns camera switch 5 off, even if the other is still down.
void GmViewInputMouseUp(FrameId view, const FrameMouseMsg* m) {
    if (!m) return;
    const bool observing = Observing() != 0;
    if (m->button == 0) {
        if (!observing) IN_CALL(WalkWorldRelease);
    } else {
        GmCamSetSwitch(5, 0);
    }
    if (!observing) IN_CALL(WalkButtons, m->pressed, 0);
    (void)view;
}

// Stores the pointer for the later picks of this file and of the view.
void GmViewInputMouseMove(FrameId view, const FrameMouseMsg* m) {
    if (!m) return;
    // Hover goes back to following the pointer only on real movement or the first message. A
    // message that repeats the same position does not set the flag.
    if (!s_pointerSet || S().pointer.x != m->x || S().pointer.y != m->y) S().flags |= kGmViewHoverFollows;
    s_pointerSet = true;
    S().pointer = Vector2{m->x, m->y};
    SetViewFlag(kGmViewPointerOver, m->over != 0);
    S().flags &= ~kGmViewPickLimited;
    if (!Observing()) IN_CALL(WalkPointerMoved, m->x, m->y);
    (void)view;
}

void GmViewInputDrag(FrameId view, const FrameMouseMsg* m) {
    if (!m) return;
    // The relative message carries the movement in x and y.
    GmCamDrag(m->pressed, m->x, m->y);
    (void)view;
}

void GmViewInputWheel(FrameId view, const FrameMouseMsg* m) {
    if (!m || WorldMapShown() || IN_ASK(CinematicRuns)) return;
    // The button field carries the wheel's turn here, in units of 120 a notch. The cast to a
    // signed value keeps the direction: 240 gives 2 and -120 gives -1, while less than a notch
    // gives 0.
    GmCamWheel(int32_t(m->button) / 120);
    (void)view;
}

// The answer goes back through the message's result address as a 32-bit code, with 0 meaning that
// the view refuses the drop.
void GmViewInputDragOver(FrameId view, const FrameDragMsg* d) {
    if (!d || !d->result) return;
    *reinterpret_cast<int32_t*>(d->result) = int32_t(DragCode(view, d));
}

// Carries out a drop that DragCode still accepts, as conditions may have changed since the last
// drag-over.
void GmViewInputDrop(FrameId view, const FrameDragMsg* d) {
    if (!d) return;
    const uint32_t code = DragCode(view, d);
    if (code == 0) return;
    const uint32_t word = d->payload ? *static_cast<const uint32_t*>(d->payload) : 0;
    switch (d->kind) {
    case kGmDragCompass: SendChild(view, kGmViewChildCompass, 70, reinterpret_cast<intptr_t>(d)); break;
    case kGmDragGold:
        // The amount cannot be 0 here, as DragCode refuses that, so this is the case of exactly 1,
        // which needs no question. A larger amount opens the gold prompt, and a prompt already
        // open is left as it is.
        if (word < 2)
            IN_CALL(DropGold, word);
        else if (!FrameGetChild(view, kChildGoldDrop))
            GmViewCreatePart(view, 0, kChildGoldDrop, intptr_t(word), L"GoldDrop");
        break;
    case kGmDragItem:
    case kGmDragContainer: GmViewItemDropPrompt(view, word, IN_ASK(ItemQuantity, word)); break;
    case kGmDragGadgetItem:
        if (const AgentId h = IN_ASK(GetHovered)) IN_CALL(UseItemOn, word, h);
        break;
    default: break;
    }
}

// Performs the default action on an agent or, failing that, signals it. Of the click flags, bit 1
// marks a mouse click and bit 0 may only come with it, so 0, 2 and 3 are the values allowed. An
// agent without a view, or an observer, ends it at once.
void GmViewAgentAction(AgentId agent, uint32_t forceAttack, uint32_t clickFlags) {
    ED_ASSERT(!(clickFlags & 4) && (!(clickFlags & 1) || (clickFlags & 2)), kSource, 200);
    // Despite its name this is true for a click without bit 0 (value 2). Such a click obeys the
    // click-attack setting and does not send a signal at the end.
    const bool signal = (clickFlags & 3) == 2;
    if (!Valid(agent) || Observing()) return;
    const AgentId controlled = Controlled();
    if (!(S().flags & kGmViewSignal) && (!signal || !(S().flags & kGmViewNoClickAttack)) && IN_ASK(ControlledAlive)) {
        if (agent != controlled) {
            if (signal && VIEW_ASK(AgentViewGetType, agent) == kAgentViewCharacter) {
                const uint32_t allegiance = VIEW_ASK(AgentViewGetAllegiance, agent);
                // For such a click on a character, allegiances 1, 2, 4 and 5 end here without an
                // action; 3 goes on, as do values outside 1-5.
                if (allegiance >= 1 && allegiance <= 5 && allegiance != 3) return;
            }
            const uint32_t d = L().CoreActionDefault ? L().CoreActionDefault(agent) : kCoreActionNone;
            // A forced attack replaces default actions 0, 2, 3 and 5 with going to the agent; with
            // another default action the normal path below applies.
            if (forceAttack && (d == 0 || d == 2 || d == 3 || d == 5)) {
                if (clickFlags & 2) GmCamNoteInteract();
                IN_CALL(CoreActionPerform, kCoreActionGoTo, agent);
                return;
            }
            if (d != kCoreActionNone) {
                if (d == 0 && IN_ASK(MapCountsIdleClicks, VIEW_ASK(MapGetId))) {
                    // Counts clicks with default action 0 on maps that count them. At the limit
                    // the hint is shown and the count starts over, so it can appear again.
                    S().idleClicks += 1.0f;
                    if (S().idleClicks >= kGmIdleClickLimit) {
                        IN_CALL(ShowHint, kGmIdleClickHint);
                        S().idleClicks = 0.0f;
                    }
                }
                if (clickFlags & 2) GmCamNoteInteract();
                IN_CALL(CoreActionPerform, d, agent);
                return;
            }
        }
    }
    // Reached when no action was performed: the signal modifier is held, the own character is not
    // alive or is itself the target, or there is no default action. The kind is 0 for a character
    // known dead and 10 otherwise.
    if (!signal && IN_ASK(SignalKeyHeld)) IN_CALL(SendAgentSignal, IN_ASK(CharacterKnownDead, agent) ? 0u : 10u, agent);
}

// Steps from none (-1) through the presets in table order; after the last one it fades out and
// returns to -1. Presets are applied at full strength.
void GmViewPostProcCycle() {
    ++s_preset;
    if (s_preset >= kGmPostProcPresetCount) {
        s_preset = -1;
        IN_CALL(PostProcFadeOut, 1.0f);
        return;
    }
    ApplyPreset(kPresets[s_preset], 1.0f);
}

int32_t GmViewPostProcCurrent() { return s_preset; }

// Applies a preset at a given strength without touching the one the developer key remembers, so
// GmViewPostProcCurrent does not report it.
void GmViewPostProcApply(int32_t preset, float intensity) {
    if (L().PostProcAvailable && !L().PostProcAvailable()) return;
    // Tested before the preset's range, so a fade-out works with any preset number and logs
    // nothing.
    if (intensity == 0.0f) {
        IN_CALL(PostProcFadeOut, 1.0f);
        return;
    }
    // A number outside the table is logged and moved to the nearest end, unlike in
    // GmPostProcPresetGet, which asserts.
    if (preset < 0 || preset >= kGmPostProcPresetCount) {
        LogPrintfA(LogProblem, "GmViewInput: post-processing preset %d clamped\n", int(preset));
        preset = preset < 0 ? 0 : kGmPostProcPresetCount - 1;
    }
    // Preset 0 takes the strength as given and the others take its square, so they come in more
    // gently: 0.5 stays 0.5 for preset 0 and becomes 0.25 for the rest.
    const float s = preset == 0 ? intensity : intensity * intensity;
    ApplyPreset(kPresets[preset], s);
}
