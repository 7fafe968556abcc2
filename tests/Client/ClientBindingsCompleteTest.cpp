// The joined client: after the start-up's bindings (as ClientMain runs them, no window), every
// entry of every table of calls between the modules is bound (the in-game view's link tables,
// its window hooks, the procedures of its parts and table windows among them), except the
// entries on the lists below, each with the later change that fills it or the reason it stays
// empty.
#include "App/ClientHooks.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Dn/Dn.h"
#include "Engine/Agent/AgTest.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Controls/CtlTest.h"
#include "Engine/Map/MapSeams.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Terrain/TrnTest.h"
#include "Engine/Terrain/TrnUpdate.h"
#include "Ui/Char/CrTest.h"
#include "Ui/Char/UiChCalls.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewInput.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewTest.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiScreens.h"
#include "Dn/DnTest.h"
#include "Ui/UiTest.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// One excused entry. Table and name together must spell the key that WalkTables produces, or the
// test reports the line as no entry of its table. The issue text is for the reader alone: the test
// never reads or prints it, so a reason that no longer holds has to be corrected by hand.
struct Entry {
    const char* table;
    const char* name;
    const char* issue; // the change that fills it
};

// The entries of the in-game view and its windows that later changes fill (their modules are
// not in the tree yet). This list shrinks to nothing (it is empty now).
const std::vector<Entry> kStillToCome = {};

// Entries whose module is in the tree but has no function that does what the entry asks yet.
const Entry kWithoutLandedFunction[] = {
    {"UiNeighbours", "CharCliGetSummaryValues",
     "no service keeps the character's campaign, and the summary it fills cannot be sent (below)"},
    {"UiNeighbours", "MissionCliSendSummary",
     "no message of the account or game protocol carries a character summary to the server"},
    {"SvcNeighbours", "AgentViewAttachVoice", "the character views have no voice and no talking sequence"},
    {"SvcNeighbours", "AgentViewDetachVoice", "the character views have no voice and no talking sequence"},
    {"AgentClientCalls", "CharCliGetAgentTint", "no message or table gives an agent a tint word"},
    {"AgentClientCalls", "CharCliGetOwnTagSetting", "no setting or message hides the own guild tag"},
    {"AgentClientCalls", "MissionCliIsMapMode5or6", "no map record or message gives a map mode"},
    // The in-game view.
    {"GmViewLinks", "MapAgentPassBegin", "the map has no agent pass: its reflection and render take the models"},
    {"GmViewLinks", "MapAgentPassEnd", "the map has no agent pass: its reflection and render take the models"},
    {"GmViewLinks", "ModelPushAnimationLevel", "the model module keeps no stack of animation levels"},
    {"GmViewLinks", "ModelPopAnimationLevel", "the model module keeps no stack of animation levels"},
    {"GmViewLinks", "CharCliSetCameraOption",
     "the character service keeps no camera option (it hears only whether the camera is inside the character)"},
    {"GmViewLinks", "ChatMapEntered", "the chat module has no map entry or exit: it only drops or resets its state"},
    {"GmViewLinks", "PartyTagsReset", "the party tags keep nothing of their own to reset: they are frames of the view"},
    {"GmViewInputLinks", "MissionAllowsCameraPick", "the mission service has no setting that allows the camera pick"},
    {"GmViewInputLinks", "AgentViewFlags",
     "the gadget drop is accepted only when it can be carried out, and no request uses an item on a gadget"},
    {"GmViewInputLinks", "UseItemOn",
     "no request uses an item on a gadget (the character's item requests name the own character or a hero)"},
    {"GmViewInputLinks", "CancelAction",
     "no request is known to cancel the current action (the game view's requests 46, 53, 74, 79 and 88 carry "
     "unnamed values)"},
    {"GmViewInputLinks", "SlotNeedsTarget", "no skill record or service says whether a slot's skill wants a target"},
    {"GmViewInputLinks", "DropGold",
     "no request is known to drop gold (the game view's requests 46, 53, 74, 79 and 88 carry unnamed values)"},
    {"GmViewNotifyLinks", "CharCliDropItem",
     "no request is known to drop an item (the game view's requests 46, 53, 74, 79 and 88 carry unnamed values)"},
    {"GmViewNotifyLinks", "DropItem",
     "no request is known to drop part of a stack (the game view's requests carry unnamed values)"},
    {"GmViewNotifyLinks", "DropGold",
     "no request is known to drop gold (the game view's requests 46, 53, 74, 79 and 88 carry unnamed values)"},
    {"GmViewNotifyLinks", "CharCliStartTrade",
     "no request of the character or trade service starts a trade (the trade service answers one begun by the server)"},
    {"GmViewNotifyLinks", "RecentPerson", "no module keeps a list of recent persons"},
    {"GmViewNotifyLinks", "HelpTopicFlag", "no table gives a help topic a flag preference"},
    // The agent view's own table: entries its modules set while they run.
    {"AgentViewModuleCalls", "AgentViewDeliverTrigger",
     "set by the view manager while the agent view runs (its start), emptied when it stops"},
};


// The entries of the in-game view's tables; every entry is a function pointer, so the counts
// below catch an entry added without its name here.
#define VIEW_LINKS(X) \
    X(MapIsLoaded) X(MapGetId) X(MapUpdate) X(MapAgentPassBegin) X(MapAgentPassEnd) X(MapAgentEnvironment) \
    X(MapRender) X(ModelAdvanceTime) X(CompositeAdvanceTime) X(ModelViewChanged) X(ModelPushAnimationLevel) \
    X(ModelPopAnimationLevel) X(GrDeviceEndScene) X(PostProcRender) X(GrIsFullScreen) X(TransViewLookAt) \
    X(TransViewIdentity) X(FrameSetPerspective) X(TransUnproject) X(AgentViewUpdate) X(AgentViewRender) \
    X(AgentViewSetCamera) X(AgentViewCheckWord) X(AgentViewPickAt) X(AgentViewIsValid) X(AgentViewGetType) \
    X(AgentViewGetAllegiance) X(AgentViewSetHovered) X(AgentViewHideAll) X(AgentViewShowAll) X(AgentViewListIds) \
    X(AgentViewMatchesFilter) X(AgentViewSetFlag) X(AgentViewSetSelectionOptions) X(AgentViewInCinematic) \
    X(CursorSet) X(CursorClear) X(MouseButtonsDown) X(DnPump) X(TextCacheTick) X(ServerPump) X(MissionCliTick) \
    X(CharCliGetControlledAgent) X(CharCliGetPlayerAgent) X(MissionCliGetPlayerNumber) \
    X(MissionCliGetInstanceType) X(MissionCliIsObserving) X(MissionCliGetMapFlags) X(MissionCliMapKindIs5) \
    X(MissionCliGetDistrictNumber) X(GcGetTerritory) X(MissionCliGetDistrictLanguage) X(CharCliSetCameraOption) \
    X(PrGetFlag) X(ParamGetSwitch) X(TimeGetMs) X(Random) X(SndPlay) X(PostProcFadeIn) X(PostProcFadeOut) \
    X(PostProcSetTint) X(UiIconRelease) X(WalkUpdate) \
    X(WalkSetPlayer) X(WalkReset) X(WalkShutdown) X(WalkSetDoubleTap) X(WalkSetAnalog) X(WalkRegisterKeys) X(WalkCommandDown) \
    X(WalkCommandUp) X(ChatMapEntered) X(CreatePlayerTags) X(CreateLabels) X(WindowsReopen) X(PlacementsRestore) \
    X(HotKeysRegister) X(NotificationsSubscribe) X(MatchShow) X(GuildAnnounceCounts) X(HeroEntryHints) \
    X(HelpGuideMapEntered) X(AgentTagsStart) X(AgentTagsStep) X(PersonListStep) X(AgentTagsStop) \
    X(PartyTagsReset) X(SkillListRefreshAttributes) X(OpenWindow) X(ItemCliGetBagItemCount)
// Some names also occur in the other lists, PostProcFadeIn in VIEW_LINKS and DropGold in
// VIEW_NOTIFY_LINKS for example. That is allowed, because each list is expanded against its own
// structure and its rows carry that table's name. Within one list a name must stand once, since
// the size check below only compares totals.
#define VIEW_INPUT_LINKS(X) \
    X(SessionFlag3) X(CinematicRuns) X(MapCountsIdleClicks) X(MissionAllowsCameraPick) X(PlayerFlag11) \
    X(StartMenuFindEntryByAction) X(StartMenuEntryAvailable) X(WindowOpen) X(CloseAllWindows) X(WorldMapToggle) \
    X(PartyWindowToggle) X(LeaveObserverPrompt) X(ShowHint) X(GetSelected) X(GetHovered) X(GetSelectedOrHovered) \
    X(GetLastSelected) X(SetSelected) X(TargetNearest) X(TargetNext) X(TargetPrevious) X(TargetRule3) \
    X(TargetRule4) X(AgentMatches) X(AgentViewFlags) X(ControlledAlive) X(CharacterKnownDead) X(PlayerName) \
    X(StopMoving) X(CancelAction) X(DropBundle) X(SendAgentSignal) X(CoreActionDefault) X(CoreActionPerform) \
    X(SignalKeyHeld) X(HeroAgent) X(PetOf) X(SkillBarSlot) X(SlotSignal) X(SlotNeedsTarget) X(UseSkill) \
    X(PartyCount) X(PartyEntry) X(PartyFirstAgent) X(ItemQuantity) X(ItemInfoFlags) X(ItemIsEmptyContainer) \
    X(DropGold) X(UseItemOn) X(ChatCommand) X(LastWhisperName) X(PostProcAvailable) X(PostProcMotionBlur) \
    X(PostProcTint) X(PostProcGlow) X(PostProcFadeIn) X(PostProcFadeOut) X(DevSwitch) X(MapPointCount) \
    X(PropPick) X(WriteAgentLog) X(SetPrefFlag) X(WalkBeginAuto) X(WalkClickGround) X(WalkPointerMoved) \
    X(WalkButtons) X(WalkWorldPress) X(WalkWorldRelease) X(WalkDevWarpToCursor) X(WalkDevWarpToMapPoint) \
    X(LockCursor)
// The order of the names is free: the size check counts them and the walk reads members by name.
// It only decides the order in which empty entries are reported.
#define VIEW_NOTIFY_LINKS(X) \
    X(ShowMessage) X(SendChat) X(UiSoundPlay) X(TimeGetMs) X(SessionFlag) X(WindowOpen) X(CharCliDropItem) \
    X(DropItem) X(DropGold) X(CharCliStartTrade) X(TradeCancel) X(AgentName) X(PlayerAgent) X(SelectedOrHovered) \
    X(IsPlayerCharacter) X(SelectAgent) X(CanControlPlayer) X(CanControlAgent) X(ControlPlayer) X(ControlAgent) \
    X(AgentPlayerNumber) X(AgentAction) X(WalkBeginAuto) X(FeatureGet) X(FloatingProc) X(PartyTagRule) \
    X(ItemInfoFlags) X(ItemName) X(ItemKitKind) X(ItemCliSalvageAccept) X(ItemCliSalvageAcceptAlt) X(ItemCliSalvageCancel) \
    X(SkillName) X(QuestText) X(IsPartyLeader) X(RecentPerson) X(ItemType) X(ItemApplyUse) X(ItemAskUpgrade) \
    X(Points) X(HeroAgent) X(PetOwner) X(AgentPosition) X(HelpTopicFlag) X(PrSetFlag) X(CamShake) \
    X(SearchEntryName) X(HeroName) X(UnspentAttribPoints) X(TotalAttribPoints) X(SkillBarSkill) \
    X(HasEquippedItem) X(NextHero) X(PartyPlayer) X(HeroOfAgent) X(PartyPending) X(SkillListNotify) X(ShowLabel)
// Nine names, so the check below expects GmViewWindowHooks to be nine function pointers large, 72
// bytes where a pointer takes 8.
#define VIEW_WINDOW_HOOKS(X) \
    X(MenuEntryAvailable) X(MenuEntryReturn) X(WorldMapToggle) X(LeaveObserverConfirm) X(PlayerFlag) \
    X(SelectedCanTrade) X(PartyObserved) X(PartyId) X(ObservedPartiesMax)
// Turns a list into a sum the compiler can work out: with the leading 0, three names become 0 +1
// +1 +1, which is 3. It is undefined again after the checks, as the lists are expanded a second
// time with CLIENT_WALK.
#define CLIENT_COUNT(name) +1
// The equation holds only while the structure consists of function pointers alone. A member of
// another size, or one added or removed without the same change to the list, stops the build here
// and not in a running test.
static_assert(sizeof(GmViewLinks) == (0 VIEW_LINKS(CLIENT_COUNT)) * sizeof(void (*)()), "every view link named");
// As for the view's links: a new input entry needs its name in VIEW_INPUT_LINKS, after which the
// walk covers it without further code.
static_assert(sizeof(GmViewInputLinks) == (0 VIEW_INPUT_LINKS(CLIENT_COUNT)) * sizeof(void (*)()),
              "every input link named");
static_assert(sizeof(GmViewNotifyLinks) == (0 VIEW_NOTIFY_LINKS(CLIENT_COUNT)) * sizeof(void (*)()),
              "every notification link named");
static_assert(sizeof(GmViewWindowHooks) == (0 VIEW_WINDOW_HOOKS(CLIENT_COUNT)) * sizeof(void (*)()),
              "every window hook named");
#undef CLIENT_COUNT

// The view's children whose procedures come from its parts table, and the table windows.
const struct {
    // The number GmViewPartIsSet is asked with. It is written out because the numbers have gaps,
    // from 3 to 7 and from 15 to 75 for instance, so a row's place in the array cannot stand for
    // it.
    uint32_t child;
    // Used only for the row's key and so for the failure text; the lookup goes by the number. A
    // wrong name here would not change what is checked, only what is reported.
    const char* name;
} kViewParts[] = {
    {0, "AnimMonitor"},        {1, "Cinematic"},      {2, "CreditsRoll"},     {3, "CreditsBrowser"},
    {7, "Perf"},               {8, "QuestComplete"},  {9, "Flash"},           {10, "Book"},
    {11, "Bundle"},            {12, "Chat"},          {13, "Compass"},        {14, "DamageMonitor"},
    {15, "StClock"},           {75, "Effects"},       {77, "DnStat"},         {79, "LevelProgress"},
    {84, "MissionProgress"},   {85, "MissionStatus"}, {86, "ObserveAuto"},    {87, "LeaveObserver"},
    {88, "ObservedPartiesHud"}, {89, "Party"},        {90, "DlgRedirect"},    {91, "DropConfirm"},
    {92, "NpcDialogue1"},      {93, "NpcDialogue2"},  {94, "Blurb"},          {95, "Hint"},
    {96, "NotifyText"},        {97, "UnlockBlurb"},   {98, "Salvage"},        {99, "SalvageAlt"},
    {100, "ScoreSummary"},     {101, "SkillBar"},     {102, "SkillMonitor"},  {103, "SkillUpkeep"},
    {104, "SkillWarmup"},      {105, "GoldDrop"},     {106, "ItemDrop"},      {107, "ItemSplitMove"},
    {108, "StatEnergy"},       {109, "StatHealth"},   {110, "StartMenuBar"},  {111, "Target"},
    {113, "WeaponBar"},        {133, "WorldMap"},     {270, "Promotion"},
};

// A template so that one helper takes entries of differing signatures without a cast to a common
// type.
template <class T>
bool NonNull(T p) {
    return p != nullptr;
}

// Every entry of every table with whether it is bound.
struct Walk {
    // The result of one pass over the tables. It records the state at the moment of the pass and
    // does not follow later bindings, so it has to be built after the start-up's calls have run.
    struct Row {
        // Own copies, not pointers: the names of the table windows are put together in a string
        // that lives for one step of the loop in WalkTables.
        std::string table;
        std::string name;
        bool bound;
    };
    // Kept in the order of the pass, which is also the order of the lines in a failure message.
    std::vector<Row> rows;
    // Takes the row as it comes and judges nothing. Whether an unbound row is acceptable is
    // decided by the test, which knows the lists.
    void Add(const char* table, const char* name, bool bound) { rows.push_back(Row{table, name, bound}); }
};

// Read by index with the same number that is cast to UiScreenProcId, so the order must be that of
// the ids. The check below compares only the count; two swapped names would build and then name
// the wrong screen in a failure.
const char* const kScreenNames[] = {
    "kUiScreenLogin",         "kUiScreenCharSelect",     "kUiScreenKindPage", "kUiScreenAccountCreate",
    "kUiScreenAccountEdit",   "kUiScreenCharCreate",     "kUiScreenSkillTextOffer", "kUiScreenNetWait",
    "kUiScreenNetCancel",     "kUiScreenChangeEmail",    "kUiScreenOptions",  "kUiScreenDownloadStatus",
    "kUiScreenLoading",       "kUiScreenGameView",       "kUiScreenStore",    "kUiScreenReauth",
    "kUiScreenPreGame",       "kUiScreenDevSound",
};
// The loop in WalkTables runs to kUiScreenProcCount and would read past the end of a shorter
// array. An added screen therefore has to get its name before this builds.
static_assert(std::size(kScreenNames) == kUiScreenProcCount, "a name for every screen entry");

// Asks the tables in the form each one offers: by index where a table has its own count, by a name
// list expanded over the members of a structure, or by a number written out here. It changes no
// binding. A new table between modules is not found by itself; it needs its own block here.
Walk WalkTables() {
    Walk w;
    for (uint32_t i = 0; i < kUiNeighbourCount; ++i) w.Add("UiNeighbours", UiNeighbourName(i), UiNeighbourIsBound(i));
    // The same index picks the name and the id, which is why the names above must keep the order
    // of the ids.
    for (uint32_t i = 0; i < kUiScreenProcCount; ++i)
        w.Add("UiScreens", kScreenNames[i], UiScreenProcIsSet(UiScreenProcId(i)));
    const UiChCalls& ch = UiChCallsGet();
// The macro is defined anew for each table, since its body names that table's local reference, and
// undefined after use. #name turns the member's spelling into the row's name, so an entry on the
// lists must be spelled like the member.
#define CLIENT_WALK(name) w.Add("UiChCalls", #name, NonNull(ch.name));
    UI_CH_CALLS(CLIENT_WALK)
#undef CLIENT_WALK
    const Ctl3dModelCalls& models = Ctl3dModelGetCalls();
// The same pattern as above on another structure. A name in the list that is no member of the
// structure does not compile, so a row cannot silently refer to nothing.
#define CLIENT_WALK(name) w.Add("Ctl3dModelCalls", #name, NonNull(models.name));
    CTL_3D_MODEL_CALLS(CLIENT_WALK)
#undef CLIENT_WALK
    // The services' entries answer as for an absent module until they are bound.
    SvcNeighbours absent{};
    // Filled as a yardstick and never installed here: an entry that still equals its counterpart
    // in this table has not been bound.
    SvcNeighboursInitAbsent(&absent);
    const SvcNeighbours& svc = SvcN();
// A null test would say nothing here, since unbound entries are filled too, so the addresses are
// compared. The list hands over a result type, a name and the parameters, of which only the name
// is used. An entry bound on purpose to the very function of the absent table would count as
// unbound.
#define CLIENT_WALK(result, name, ...)                                                                                 \
    w.Add("SvcNeighbours", #name, reinterpret_cast<void (*)()>(svc.name) != reinterpret_cast<void (*)()>(absent.name));
    // AgentViewAttachVoice and AgentViewDetachVoice are expected to come out as unbound here; both
    // stand on the list above with their reason.
    SVC_NEIGHBOURS(CLIENT_WALK)
#undef CLIENT_WALK
    const AgentMapCalls& agentMap = AgentMapGetCalls();
#define CLIENT_WALK(name) w.Add("AgentMapCalls", #name, NonNull(agentMap.name));
    AGENT_MAP_CALL_NAMES(CLIENT_WALK)
#undef CLIENT_WALK
    const AgentClientCalls& agentClient = AgentClientGetCalls();
#define CLIENT_WALK(name) w.Add("AgentClientCalls", #name, NonNull(agentClient.name));
    AGENT_CLIENT_CALL_NAMES(CLIENT_WALK)
#undef CLIENT_WALK
    const AgentViewSoundCalls& viewSound = AgentViewGetSoundCalls();
#define CLIENT_WALK(name) w.Add("AgentViewSoundCalls", #name, NonNull(viewSound.name));
    AGENT_VIEW_SOUND_CALL_NAMES(CLIENT_WALK)
#undef CLIENT_WALK
    const AgentViewModuleCalls& viewModules = AgentViewModules();
// AgentViewDeliverTrigger is set only while the agent view runs. This test starts none, so the row
// comes out unbound and is excused by the list. Starting the view before the pass would turn it
// into a bound entry that is still listed, and the test would fail.
#define CLIENT_WALK(name) w.Add("AgentViewModuleCalls", #name, NonNull(viewModules.name));
    AV_MODULE_CALL_NAMES(CLIENT_WALK)
#undef CLIENT_WALK
    const MapSoundCalls& mapSound = MapGetSoundCalls();
#define CLIENT_WALK(name) w.Add("MapSoundCalls", #name, NonNull(mapSound.name));
    MAP_SOUND_CALL_NAMES(CLIENT_WALK)
#undef CLIENT_WALK
    const MapModelCalls& mapModel = MapGetModelCalls();
#define CLIENT_WALK(name) w.Add("MapModelCalls", #name, NonNull(mapModel.name));
    MAP_MODEL_CALL_NAMES(CLIENT_WALK)
#undef CLIENT_WALK
    const GmViewLinks& view = GmViewBoundLinks();
// The second use of the list that was counted above. The count shows that no entry is left out,
// and this expansion shows that the names are real members; the two together make the list
// complete.
#define CLIENT_WALK(name) w.Add("GmViewLinks", #name, NonNull(view.name));
    VIEW_LINKS(CLIENT_WALK)
#undef CLIENT_WALK
    const GmViewInputLinks& input = GmViewInputBoundLinks();
// The rows carry the input table's own name, so its DropGold and the notifications' DropGold need
// separate lines on the list of exceptions, and both have one.
#define CLIENT_WALK(name) w.Add("GmViewInputLinks", #name, NonNull(input.name));
    VIEW_INPUT_LINKS(CLIENT_WALK)
#undef CLIENT_WALK
    const GmViewNotifyLinks& notify = GmViewNotifyL();
#define CLIENT_WALK(name) w.Add("GmViewNotifyLinks", #name, NonNull(notify.name));
    VIEW_NOTIFY_LINKS(CLIENT_WALK)
#undef CLIENT_WALK
    const GmViewWindowHooks& hooks = GmViewWindowHooksGet();
#define CLIENT_WALK(name) w.Add("GmViewWindowHooks", #name, NonNull(hooks.name));
    VIEW_WINDOW_HOOKS(CLIENT_WALK)
#undef CLIENT_WALK
    for (const auto& p : kViewParts) w.Add("GmViewParts", p.name, GmViewPartIsSet(p.child) != 0);
    // The number of windows comes from the view's own table, so a window added there is checked
    // without a change in this test.
    for (uint32_t i = 0; i < kGmWindowCount; ++i) {
        const GmWindowDef& row = GmViewWindowDef(i);
        std::string name;
        // Copies the wide name one character at a time, which keeps plain ASCII names intact. A
        // window without a name is taken as the empty text, so its key is just "GmViewWindows."
        // and the null pointer is never read.
        for (const wchar_t* c = row.name ? row.name : L""; *c; ++c) name += char(*c);
        // A window has no procedure of its own to ask for: it counts as bound when the part named
        // by its procPart is set. Windows that share a part are therefore bound or empty together.
        w.Add("GmViewWindows", name.c_str(), GmViewPartIsSet(row.procPart) != 0);
    }
    // A single hook and not a table, so its row is written by hand and NonNull is applied to what
    // the getter returns.
    w.Add("Terrain", "TrnSetVisibilityRows", NonNull(ITerrain::TrnGetVisibilityRows()));
    // The hooks are fetched by file type, so the types to be checked are written out. A further
    // type is covered only once it has a row here.
    const struct {
        uint32_t type;
        const char* name;
    } expansions[] = {{kDnBloatTexture, "Texture"},
                      {kDnBloatMap, "Map"},
                      {kDnBloatModel, "Model"},
                      {kDnBloatModelB, "ModelB"},
                      {kDnBloatTerrainTexture, "TerrainTexture"}};
    for (const auto& e : expansions) w.Add("DnBloat", e.name, NonNull(DnBloatGetHook(e.type)));
    return w;
}

// The bindings are state of the whole process and not of the fixture. The test fills them through
// the client's own hooks, and this class exists to take them out again.
class ClientBindingsComplete : public ::testing::Test {
protected:
    // GoogleTest runs this after failed expectations too, so tests that follow in the same program
    // do not start with the client's bindings in these tables. A table newly bound by the start-up
    // should get its line here as well.
    void TearDown() override {
        UiNeighboursSet(nullptr);
        UiChCallsSet(nullptr);
        Ctl3dModelSetCalls(nullptr);
        // The screens have no call in use here that takes a whole table, so they are cleared one
        // id at a time.
        for (uint32_t i = 0; i < kUiScreenProcCount; ++i) UiScreenProcSet(UiScreenProcId(i), nullptr);
        // The services get a table of absent answers in place of a null pointer, the same state
        // that WalkTables uses as its measure of unbound.
        SvcNeighbours absent{};
        SvcNeighboursInitAbsent(&absent);
        SvcNeighboursSet(&absent);
        AgentSetMapCalls(nullptr);
        AgentSetClientCalls(nullptr);
        AgentViewSetSoundCalls(nullptr);
        AgentViewModulesReset();
        MapSetSoundCalls(nullptr);
        MapSetModelCalls(nullptr);
    }
};

// The one spelling under which rows and list lines are compared. The table is part of it because
// names repeat: "GmViewInputLinks.DropGold" and "GmViewNotifyLinks.DropGold" are two entries.
std::string Key(const std::string& table, const std::string& name) { return table + "." + name; }

// Checks in both directions: an unbound entry must be on a list, and a listed entry must be
// unbound. The lists can therefore neither hide a lost binding nor keep a line that is no longer
// needed.
TEST_F(ClientBindingsComplete, EveryEntryIsBoundOrOnTheListOfEntriesStillToCome) {
    // Both calls must come before the pass, which only sees what is bound by then.
    ClientHooksGet().ClientBindModules();
    ClientHooksGet().ClientRegisterExpansions();
    const Walk w = WalkTables();
    std::set<std::string> known;
    // Collected first, so that the lines of the lists can be checked against entries that really
    // exist.
    for (const Walk::Row& r : w.rows) known.insert(Key(r.table, r.name));
    std::set<std::string> waiting;
    // Adds one list to the waiting set and checks its lines on the way. The set is shared by both
    // calls, so a line repeated in the other list is found as well as one repeated in its own.
    const auto listed = [&](const Entry* list, size_t count, const char* what) {
        for (size_t i = 0; i < count; ++i) {
            const std::string k = Key(list[i].table, list[i].name);
            // Without this a misspelled line would excuse nothing, and a line for a removed entry
            // would stay on the list unnoticed.
            EXPECT_TRUE(known.count(k)) << k << " on the list " << what << " is no entry of its table";
            // The second member of insert's result is false when the key was already in the set.
            EXPECT_TRUE(waiting.insert(k).second) << k << " is listed twice";
        }
    };
    // With an empty list the count is 0 and the loop is not entered, so the data pointer is not
    // read.
    listed(kStillToCome.data(), kStillToCome.size(), "of entries still to come");
    listed(kWithoutLandedFunction, std::size(kWithoutLandedFunction), "of entries without a landed function");
    // The keys are gathered into two texts, so one run names all the entries concerned and not
    // just the first.
    std::string empty, boundButListed;
    for (const Walk::Row& r : w.rows) {
        const std::string k = Key(r.table, r.name);
        if (!r.bound && !waiting.count(k)) empty += "\n  " + k;
        // Example: ChatMapEntered of GmViewLinks is unbound and listed, so it lands in neither
        // text. Once something binds it, it lands here and the test fails until its line is
        // removed.
        if (r.bound && waiting.count(k)) boundButListed += "\n  " + k;
    }
    EXPECT_TRUE(empty.empty()) << "empty entries that are on no list:" << empty;
    EXPECT_TRUE(boundButListed.empty()) << "bound entries still listed (take them off the list):" << boundButListed;
}

} // namespace
