// GmViewWindows: see GmViewWindows.h.
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Game/StartMenuBar.h"

#include "Ui/Dialogs/DlgCustomize.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstKey.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewTest.h"
#include "Ui/UiMsg.h"
#include "Ui/UiPrefPlacement.h"

#include <algorithm>
#include <cmath>

namespace {

const char kSource[] = "GmViewWindows";

constexpr uint32_t R = kGmWindowRemember;
constexpr uint32_t RO = kGmWindowRemember | kGmWindowReopen;
// The four "none" values. Title, menu entry and placement are tested with "less than" them, so
// they must stay above the real values of their columns; the key command is tested for equality.
constexpr uint32_t kT = kGmWindowNoTitle;
constexpr uint32_t kK = kGmWindowNoKey;
constexpr uint32_t kM = kGmWindowNoMenu;
constexpr uint32_t kP = kGmWindowNoPlacement;

// Shared procedures: the hero commanders (rows 0-6), the pet commanders (30-37), the template
// code (46-47), load (48-49) and save (51-52) windows, and the vendor (54-55).
constexpr uint32_t kProcHero = 18, kProcPet = 48, kProcCode = 64, kProcLoad = 66, kProcSave = 69, kProcVendor = 72;

// A row's position is the window's index, and ChildOf turns it into the child id, so rows cannot
// be moved without changing the kGmWin indices and kTemplateRows. The first column is the part
// whose procedure the window runs: the row number plus 18, except that the rows of a shared group
// name the group's first part (rows 0-6 give 18, row 7 gives 25, rows 48 and 49 both 66). The last
// five are persistence flags, title text, key command, menu entry and placement slot. Rows 48 and
// 49 share slot 85, so moving one also sets where the other opens.
const GmWindowDef kTable[kGmWindowCount] = {
    {kProcHero, L"AgentCommander0", 0x63, 0x20, R, kT, 220, kM, 51},
    {kProcHero, L"AgentCommander1", 0x63, 0x20, R, kT, 221, kM, 52},
    {kProcHero, L"AgentCommander2", 0x63, 0x20, R, kT, 222, kM, 53},
    {kProcHero, L"AgentCommander3", 0x63, 0x20, R, kT, 294, kM, 94},
    {kProcHero, L"AgentCommander4", 0x63, 0x20, R, kT, 295, kM, 95},
    {kProcHero, L"AgentCommander5", 0x63, 0x20, R, kT, 296, kM, 96},
    {kProcHero, L"AgentCommander6", 0x63, 0x20, R, kT, 297, kM, 97},
    {25, L"Announcement", 0x59, 0x20, 0, 823, kK, kM, kP},
    {26, L"Attributes", 0x59, 0x20, R, 706, 138, 1, 54},
    {27, L"AutoTourn", 0x59, 0x20, 0, kT, kK, kM, 55},
    {28, L"DeckBuilder", 0x59, 0x20, R, kT, 143, 2, 56},
    {29, L"Dye", 0x59, 0x20, 0, 56399, kK, kM, 57},
    {30, L"FeatBoard", 0x59, 0x20, 0, kT, kK, kM, kP},
    {31, L"Friends", 0x59, 0x20, R, 1343, 185, 4, 58},
    {32, L"Guild", 0x59, 0x20, R, 1344, 186, 5, 59},
    {33, L"HairStyle", 0x41, 0x20, 0, 84433, kK, kM, 60},
    {34, L"HelpGuide", 0x59, 0x20, R, 69097, 228, 6, 61},
    {35, L"Inventory", 0x41, 0x20, R, kT, 139, 7, 62},
    {36, L"InvAccount", 0x41, 0x20, 0, 795, kK, kM, 63},
    {37, L"InvAggregate", 0x59, 0x20, R, 843, 184, 0, 64},
    {38, L"InvAuxiliary", 0x41, 0, 0, 802, kK, kM, 65},
    {39, L"InvEquipSet", 0x41, 0x20, 0, 1161, kK, kM, kP},
    {40, L"InvUpgrade", 0x41, 0x30, 0, 39909, kK, kM, 91},
    {41, L"MapWindow", 0x59, 0x20, R, kT, 182, 9, 66},
    {42, L"MercenaryRoster", 0x41, 0x20, 0, 93655, kK, kM, kP},
    {43, L"NPCInteract", 0x01, 0x20, 0, kT, kK, kM, kP},
    {44, L"ObserveSelect", 0x59, 0x20, R, 827, 194, 10, 68},
    {45, L"PartyBattle", 0x59, 0x20, 0, kT, kK, kM, 71},
    {46, L"PartyMinions", 0x59, 0x20, RO, 88052, 253, kM, 93},
    {47, L"PartySearch", 0x59, 0x20, R, 52266, 191, 14, 73},
    {kProcPet, L"PetCommanderPlayer", 0x63, 0x20, 0, kT, 223, kM, 74},
    {kProcPet, L"PetCommanderHero0", 0x63, 0x20, 0, kT, 224, kM, 75},
    {kProcPet, L"PetCommanderHero1", 0x63, 0x20, 0, kT, 225, kM, 76},
    {kProcPet, L"PetCommanderHero2", 0x63, 0x20, 0, kT, 226, kM, 77},
    {kProcPet, L"PetCommanderHero3", 0x63, 0x20, 0, kT, 254, kM, 98},
    {kProcPet, L"PetCommanderHero4", 0x63, 0x20, 0, kT, 255, kM, 99},
    {kProcPet, L"PetCommanderHero5", 0x63, 0x20, 0, kT, 256, kM, 100},
    {kProcPet, L"PetCommanderHero6", 0x63, 0x20, 0, kT, 257, kM, 101},
    {56, L"PvpItemCreate", 0x59, 0x20, 0, 50515, 218, kM, 78},
    {57, L"Quest", 0x59, 0x20, R, 1116, 142, 15, 79},
    {58, L"Salvage", 0x41, 0x30, 0, 38526, kK, kM, 80},
    {59, L"ScoreChart", 0x59, 0x20, R, 1151, 189, 16, 81},
    {60, L"SelectMission", 0x59, 0x20, 0, 836, kK, kM, 83},
    {61, L"DlgSkillCapture", 0x59, 0x20, 0, 860, kK, kM, kP},
    {62, L"DlgSkillPlace", 0x01, 0x20, 0, kT, kK, kM, kP},
    {63, L"SkillTome", 0x59, 0x20, 0, kT, kK, kM, 84},
    {kProcCode, L"TempltCodeEquip", 0x41, 0x20, 0, 50525, 209, kM, kP},
    {kProcCode, L"TempltCodeSkill", 0x41, 0x20, 0, 50526, 210, kM, kP},
    {kProcLoad, L"TempltLoadEquip", 0x59, 0x20, 0, 50525, 209, kM, 85},
    {kProcLoad, L"TempltLoadSkill", 0x59, 0x20, 0, 50526, 210, kM, 85},
    {68, L"TempltManage", 0x59, 0x20, 0, 54203, 211, kM, 87},
    {kProcSave, L"TempltSaveEquip", 0x59, 0x20, 0, 50530, 212, kM, 88},
    {kProcSave, L"TempltSaveSkill", 0x59, 0x20, 0, 50531, 213, kM, 89},
    {71, L"DlgTrade", 0x41, 0x20, 0, kT, kK, kM, 90},
    {kProcVendor, L"Vendor", 0x59, 0x20, 0, kT, kK, kM, kP},
    {kProcVendor, L"NPCInteract", 0x41, 0x20, 0, kT, kK, kM, kP},
    {74, L"Vote", 0x00, 0x30, 0, kT, kK, kM, kP},
};

// Child id, placement slot, and whether it is shown whatever the stored visibility says. The
// observer's table gives the same children other slots (child 12 has slot 4 here and 5 there), so
// each mode keeps its own layout. A slot may occur only once in a table, because
// GmViewWindowsPlacementChanged stops at the first match.
const GmHudPlacement kPlayerHud[] = {
    {11, 3, 1},   {12, 4, 0},   {13, 7, 0},   {14, 8, 0},   {15, 6, 0},   {76, 10, 0},  {77, 11, 0},
    {75, 12, 0},  {79, 29, 0},  {84, 14, 0},  {85, 15, 1},  {92, 0, 0},   {93, 1, 0},   {94, 2, 0},
    {95, 13, 0},  {96, 17, 0},  {101, 20, 0}, {102, 21, 0}, {103, 23, 0}, {104, 24, 0}, {110, 26, 1},
    {108, 28, 0}, {109, 30, 0}, {111, 31, 0}, {112, 33, 0}, {113, 34, 0},
};
static_assert(sizeof(kPlayerHud) / sizeof(kPlayerHud[0]) == 26, "the player's HUD has 26 stored placements");
const GmHudPlacement kObserverHud[] = {
    {12, 5, 0}, {14, 9, 0}, {85, 16, 0}, {86, 18, 0}, {88, 19, 0}, {102, 22, 0}, {104, 25, 0}, {110, 27, 1}, {111, 32, 0},
};
static_assert(sizeof(kObserverHud) / sizeof(kObserverHud[0]) == 9, "the observer's HUD has 9 stored placements");

// Indexed by the template type that GmViewTemplateWindow receives; type 4, for example, gives row
// 50, the TempltManage window. The numbers are positions in kTable and must follow it when rows
// move.
constexpr uint32_t kTemplateRows[7] = {46, 47, 48, 49, 50, 51, 52};

// Slots of the windows without a row placement.
constexpr uint32_t kVendorSlot = 92;
constexpr uint32_t kPartySlot = 72;

// Broadcasts of start-menu entries 3 and 12.
constexpr uint32_t kMsgMenuEntry3 = 0x1000016B;
constexpr uint32_t kMsgMenuEntry12 = 0x1000016C;

// Control messages.
constexpr uint32_t kCtl70 = 70, kCtl71 = 71, kCtl73 = 73;

// Player flag that allows the PvP item window.
constexpr uint32_t kPlayerFlagPvpItems = 11;
// Flag preference: the observed parties' display is shown.
constexpr uint32_t kPrefPartyShown = 36;

// The services answer.
uint32_t BoundPlayerFlag(uint32_t flag) { return flag == 11 ? CharCliGetControlledPlayerFlag11() : 0; }
uint32_t BoundPartyId() { return PartyCliGetMyPartyId(); }
uint32_t BoundSelectedCanTrade() {
    // With no link bound the agent is 0, and the answer is left to GmViewIsTradable.
    const AgentId a = GmViewNotifyL().SelectedOrHovered ? GmViewNotifyL().SelectedOrHovered() : 0;
    return GmViewIsTradable(a) ? 1 : 0;
}

// While observing, the parties shown are the match's: the entries of the mission service's team
// table (kept in instance type 1 only).
uint32_t BoundObservedPartiesMax() {
    const bool teams = GmViewL().MissionCliGetInstanceType && GmViewL().MissionCliGetInstanceType() == 1;
    return teams ? MissionCliGetTeamCount() : 0;
}
// Derived from the maximum, so that permission to open the party window while observing and the
// number of frames allowed cannot disagree.
uint32_t BoundPartyObserved() { return BoundObservedPartiesMax() != 0 ? 1 : 0; }

// A detached entry handed back to the bar loses its stored position.
void BoundMenuEntryReturn(FrameId view, uint32_t entry) {
    StartMenuDetachedRemove(entry, view, GmViewChildId(kGmViewChildStartMenuFirst, entry));
}
const GmViewWindowHooks kBoundHooks = {
    .MenuEntryAvailable = &StartMenuEntryAvailable,
    .MenuEntryReturn = &BoundMenuEntryReturn,
    .WorldMapToggle = &GmViewToggleCurrentWorldMap,
    .LeaveObserverConfirm = &GmViewLeaveObserverConfirm,
    .PlayerFlag = &BoundPlayerFlag,
    .SelectedCanTrade = &BoundSelectedCanTrade,
    .PartyObserved = &BoundPartyObserved,
    .PartyId = &BoundPartyId,
    .ObservedPartiesMax = &BoundObservedPartiesMax,
};
// A copy of the table rather than a pointer to it, so hooks passed to GmViewSetWindowHooks need
// not outlive the call.
GmViewWindowHooks s_hooks = kBoundHooks;

const GmViewWindowHooks& H() { return s_hooks; }

// An unbound link counts as not observing; InstanceType likewise answers 0 when its link is
// missing.
uint32_t Observing() { return GmViewL().MissionCliIsObserving ? GmViewL().MissionCliIsObserving() : 0; }
uint32_t InstanceType() { return GmViewL().MissionCliGetInstanceType ? GmViewL().MissionCliGetInstanceType() : 0; }
uint32_t PvpItemsAllowed() {
    // Needs the player flag and instance type 0 together; a missing PlayerFlag hook refuses.
    return H().PlayerFlag && H().PlayerFlag(kPlayerFlagPvpItems) && InstanceType() == 0 ? 1 : 0;
}
uint32_t EntryAvailable(uint32_t entry) { return H().MenuEntryAvailable ? H().MenuEntryAvailable(entry) : 0; }

uint32_t ChildOf(uint32_t index) { return index + kGmViewChildWindowFirst; }

// Only reports a bad index. Callers still test or clamp the index themselves before they use it on
// kTable.
void CheckIndex(uint32_t index) { ED_ASSERT(index < kGmWindowCount, kSource, 100); }

// The title key: the name of the first key bound to the command, when one is.
void SetTitleKey(FrameId frame, uint32_t command) {
    if (command == kGmWindowNoKey) return;
    uint32_t cursor = 0, key = 0;
    // The cursor starts at 0, so this finds the first binding; with no key bound the frame's title
    // key is left as it is.
    if (FrameKeyFindBound(command, &cursor, &key)) FrameSetTitleKey(frame, ConstKeyGetName(key));
}

void SetTitles(FrameId frame, const GmWindowDef& row) {
    if (row.titleText < kGmWindowNoTitle) FrameSetTitle(frame, TextEncode(row.titleText));
    SetTitleKey(frame, row.keyCommand);
}

// A stored value brought inside the screen's extent on its axis; false for a value that is no
// number.
bool ClampValue(float* v, float extent) {
    // This must come before the clamp: a NaN compares false with both limits and would pass
    // through it unchanged.
    if (!std::isfinite(*v)) return false;
    *v = std::clamp(*v, -extent, extent);
    return true;
}

// The stored placement applied to the frame: false when the slot holds values that are not
// numbers (the frame keeps its own placement).
bool ApplyStored(FrameId frame, uint32_t placementId) {
    // Also turns away rows that carry no placement slot, so callers may pass the column's value as
    // it is.
    if (placementId >= kPrPlacementCount) return false;
    PrPlacement stored{};
    PrGetPlacement(placementId, &stored);
    const FrameSize screen = FrameGetScreenSize();
    // At least 1 on each axis keeps the clamp's lower limit below its upper one even when the
    // screen reports no size.
    const float width = std::max(screen.w, 1.0f), height = std::max(screen.h, 1.0f);
    bool ok = true;
    // Even entries are horizontal and odd ones vertical. On a screen 1280 wide, a stored
    // horizontal 2000 becomes 1280 and -3000 becomes -1280. ClampValue stands left of the && so
    // that it runs for each of the four values, even after one has failed.
    for (uint32_t i = 0; i < 4; ++i) ok = ClampValue(&stored.f[i], (i & 1) ? height : width) && ok;
    if (!ok) {
        LogPrintfA(LogProblem, "GmViewWindows: stored placement %u is not a placement; ignored\n",
                   unsigned(placementId));
        return false;
    }
    FramePlacement placement{};
    UiPlacementToFrame(&stored, &placement);
    FrameSetPlacement(frame, &placement);
    return true;
}

FrameId CreateWindow(FrameId view, uint32_t index, intptr_t argument) {
    const GmWindowDef& row = kTable[index];
    const uint32_t childId = ChildOf(index);
    // The procedure comes from the row's part, which several rows may share, while the frame gets
    // the child id of its own row, so windows with one procedure can be open side by side.
    const FrameId w = FrameCreate(view, row.style, childId, GmViewGetPartProc(row.procPart), argument, row.name);
    if (!w) return 0;
    // The hidden state is kept per child id, not in the frame, so a window created while its id is
    // hidden has to be hidden by hand.
    if (GmViewIsHidden(childId)) FrameShow(w, 0);
    FramePushProc(w, &UiCtlDlgProc, row.dialogFlags);
    SetTitles(w, row);
    FrameSetForm(view, L"GmView-Dialog");
    // Has to follow the FramePushProc above, because restoring also changes flags of UiCtlDlgProc
    // on this frame.
    if (row.placementId < kGmWindowNoPlacement) GmViewRestorePlacement(w, row.dialogFlags, row.placementId);
    return w;
}

void RestoreHudPair(FrameId view, const GmHudPlacement& pair) {
    const FrameId child = FrameGetChild(view, pair.childId);
    if (!child) return;
    // The result is not needed: even when the stored position is unusable, the visibility below
    // still applies.
    ApplyStored(child, pair.placementId);
    const bool shown = pair.alwaysShown || PrGetPlacementVisible(pair.placementId);
    // Hidden under kGmHidePlacement, a reason of its own, apart from the kGmHideRule that the
    // party window and the trade button use.
    GmViewSetHidden(pair.childId, pair.childId, kGmHidePlacement, shown ? 0 : 1);
}

// The window index of a table child, or kGmWindowCount.
uint32_t IndexOfChild(uint32_t childId) {
    // Answering kGmWindowCount for a child outside the table lets callers decide with the single
    // test index < kGmWindowCount.
    return childId >= kGmViewChildWindowFirst && childId <= kGmViewChildWindowLast ? childId - kGmViewChildWindowFirst
                                                                                   : kGmWindowCount;
}

// Does nothing when the child does not exist, so notifications can be passed on without checking
// that the receiving window is open.
void SendTo(FrameId view, uint32_t childId, uint32_t code, intptr_t wparam, intptr_t lparam) {
    if (const FrameId c = FrameGetChild(view, childId)) FrameSend(c, code, wparam, lparam);
}

void TableNotify(FrameId view, uint32_t index, FrameNotifyRecord* rec) {
    const uint32_t kind = rec->code;
    if (kind == kFrameNotifyClose) {
        // Closing goes through GmViewWindowOpen with show 0 rather than a plain destroy, so that a
        // remembered window is also stored as not visible and stays closed at the next
        // GmViewReopenWindows.
        GmViewWindowOpen(view, index, 0, 0);
        return;
    }
    switch (index) {
    case kGmWinInventory:
        // Codes 7 and 8 close the aggregate inventory window and ask whether it is open; 9 toggles
        // the equipment set window. Code 10 toggles the PvP item window, and is ignored unless
        // PvpItemsAllowed agrees.
        if (kind == 7) {
            GmViewWindowOpen(view, kGmWinInvAggregate, 0, 0);
        } else if (kind == 8) {
            // The sender passes the address of a uint32_t and reads the answer from it; a null
            // address gets none.
            if (auto* out = reinterpret_cast<uint32_t*>(rec->wparam))
                *out = GmViewWindowGet(view, kGmWinInvAggregate) ? 1 : 0;
        } else if (kind == 9) {
            GmViewWindowToggle(view, kGmWinInvEquipSet);
        } else if (kind == 10 && PvpItemsAllowed()) {
            GmViewWindowToggle(view, kGmWinPvpItemCreate);
        }
        break;
    case kGmWinInvAggregate:
        // Code 2 becomes control message 70 and code 3 becomes 71 for the inventory window, if
        // that is open.
        if (kind == 2 || kind == 3) SendTo(view, ChildOf(kGmWinInventory), kind == 2 ? kCtl70 : kCtl71, 0, 0);
        break;
    case kGmWinMapWindow:
        if (kind == 6) SendTo(view, kGmViewChildCompass, kCtl71, rec->wparam, 0);
        break;
    case kGmWinSelectMission:
        if (kind == 3) {
            // Keeps an open party window informed; one opened later learns from
            // GmViewPartyWindowOpen, which sends the same message 73 with 1 while this window
            // exists.
            SendTo(view, kGmViewChildPartyWindow, kCtl73, rec->wparam, 0);
        } else if (kind == 6) {
            // The choice {map id, mode value} goes to the party window, whose formation panel
            // sends the party request.
            if (rec->wparam) SendTo(view, kGmViewChildPartyWindow, kCtl71, rec->wparam, 0);
        }
        break;
    case kGmWinTrade:
        if (kind == 3) {
            // The trade button, hidden by code 7 below, comes back only if the agent now selected
            // or hovered can be traded with.
            if (H().SelectedCanTrade && H().SelectedCanTrade())
                GmViewSetHidden(kGmViewChildBtnTrade, kGmViewChildBtnTrade, kGmHideRule, 0);
        } else if (kind == 6) {
            // The time of the last trade step, from which the item drop prompt decides whether to
            // ask for confirmation.
            GmViewStateGet().lastTradeTime = GmViewL().TimeGetMs ? GmViewL().TimeGetMs() : 0;
        } else if (kind == 7) {
            // Argument 0 matters: an inventory that is already open is only activated, not built
            // anew.
            GmViewWindowOpen(view, kGmWinInventory, 1, 0);
            FrameSetForm(view, L"GmView-Trade");
            GmViewSetHidden(kGmViewChildBtnTrade, kGmViewChildBtnTrade, kGmHideRule, 1);
        }
        break;
    default: break;
    }
}

// The party window reports another party to show ({rectangle in view coordinates, record}):
// a member frame of the party window's procedure, centred under the rectangle, while the
// frames (the party window counted when shown) stay within the observed parties' maximum.
void PartyMemberFrame(FrameId view, const FrameRect* where, intptr_t record) {
    GmViewState& s = GmViewStateGet();
    const FrameId party = FrameGetChild(view, kGmViewChildPartyWindow);
    if (!where || !record || !party) return;
    const uint32_t max = H().ObservedPartiesMax ? H().ObservedPartiesMax() : 0;
    // With a maximum of 2 and the party window shown, the first member frame passes (0 + 1 < 2)
    // and the second is refused (1 + 1). A hidden party window is not counted, so two member
    // frames would then fit.
    if (s.partyFrameCount + (FrameIsShown(party) ? 1u : 0u) >= max) return;
    // Every member frame gets the same child id, so FrameGetChild cannot tell them apart; code
    // that means all of them has to walk the view's children. The procedure is the party window's
    // own.
    const FrameId f = FrameCreate(view, 0x20, kGmViewChildPartyMember, GmViewGetPartProc(kGmViewChildPartyWindow), 0,
                                  nullptr);
    if (!f) return;
    // Counted only once the frame exists; PartyNotify takes it off again on the member's code 6.
    ++s.partyFrameCount;
    const FrameRect r = FrameGetFrameRect(party);
    const float w = r.x2 - r.x1, h = r.y2 - r.y1;
    // Takes the party window's size. For a rectangle from x 100 to 300 and a width of 150, the
    // left edge is (100 + 300 - 150) / 2 = 125, so the frame spans 125 to 275 around the same
    // middle, 200. Its vertical position is the rectangle's y2.
    FrameSetRect(f, FramePoint{(where->x1 + where->x2 - w) / 2.0f, where->y2}, FrameSize{w, h});
    if (GmViewIsHidden(kGmViewChildPartyWindow)) FrameShow(f, 0);
    FrameSend(f, 72, record, 0);
}

void PartyNotify(FrameId view, uint32_t childId, FrameNotifyRecord* rec) {
    GmViewState& s = GmViewStateGet();
    const bool member = childId == kGmViewChildPartyMember;
    // Code 6 has an effect only while observing. The party window is then hidden, not destroyed,
    // so GmViewPartyWindowToggle can show it again with its state.
    if (rec->code == 6 && Observing()) {
        if (member) {
            // The count is unsigned; without the test a surplus notification would wrap it to a
            // huge number and block further member frames.
            if (s.partyFrameCount) --s.partyFrameCount;
        } else {
            GmViewSetHidden(kGmViewChildPartyWindow, kGmViewChildPartyWindow, kGmHideRule, 1);
        }
        // Nothing of the party left showing: the party display is off.
        const FrameId party = FrameGetChild(view, kGmViewChildPartyWindow);
        // Must come after the count and the hidden state have been updated above, since it reads
        // both results.
        if (s.partyFrameCount + (party && FrameIsShown(party) ? 1 : 0) == 0) PrSetFlag(kPrefPartyShown, 0);
    } else if (rec->code == 7 && !member) {
        PartyMemberFrame(view, reinterpret_cast<const FrameRect*>(rec->wparam), rec->lparam);
    } else if (rec->code == 8) {
        ED_ASSERT(!member, kSource, 400);
        // A nonzero argument makes GmViewWindowOpen replace an already open mission window, so the
        // new choice takes effect.
        if (!member) GmViewWindowOpen(view, kGmWinSelectMission, 1, rec->wparam);
    }
}

} // namespace

const GmWindowDef& GmViewWindowDef(uint32_t index) {
    CheckIndex(index);
    // An index past the end yields the last row, so the returned reference is valid in any case.
    return kTable[std::min(index, kGmWindowCount - 1)];
}

const GmHudPlacement* GmViewHudPlacements(uint32_t observing, uint32_t* count) {
    if (observing) {
        if (count) *count = uint32_t(sizeof(kObserverHud) / sizeof(kObserverHud[0]));
        return kObserverHud;
    }
    if (count) *count = uint32_t(sizeof(kPlayerHud) / sizeof(kPlayerHud[0]));
    return kPlayerHud;
}

void GmViewAnswerHudQuery(FrameId view, CustomizeWindowsQuery* query) {
    constexpr uint32_t kMaxPairs = 32;
    // Static because the query receives pointers to these arrays and reads them after this
    // function has returned. A later query overwrites them, so the pointers are not for keeping.
    static uint32_t s_ids[kMaxPairs], s_flags[kMaxPairs], s_slots[kMaxPairs];
    // A query whose count is already set has been answered and is left alone.
    if (!view || !query || query->count) return;
    uint32_t count = 0;
    const GmHudPlacement* pairs = GmViewHudPlacements(Observing(), &count);
    ED_ASSERT(count <= kMaxPairs, kSource, 130);
    if (count > kMaxPairs) count = kMaxPairs;
    for (uint32_t i = 0; i < count; ++i) {
        s_ids[i] = pairs[i].childId;
        // Windows that are shown regardless of the stored visibility get no box to switch them
        // off.
        s_flags[i] = pairs[i].alwaysShown ? kCustomizeWindowNoBox : 0;
        s_slots[i] = pairs[i].placementId;
    }
    *query = CustomizeWindowsQuery{view, count, s_ids, s_flags, s_slots, kGmViewRange4 + kGmViewRangeSize};
}

void GmViewSetWindowHooks(const GmViewWindowHooks* hooks) { s_hooks = hooks ? *hooks : kBoundHooks; }
const GmViewWindowHooks& GmViewWindowHooksGet() { return s_hooks; }

// The one way a table window is opened or closed by index. It returns the open frame, or 0 after
// closing, for a bad index, without a view or when the creation fails.
FrameId GmViewWindowOpen(FrameId view, uint32_t index, uint32_t show, intptr_t argument) {
    CheckIndex(index);
    if (index >= kGmWindowCount) return 0;
    const GmWindowDef& row = kTable[index];
    if ((row.persistFlags & kGmWindowRemember) && row.placementId < kPrPlacementCount)
        PrSetPlacementVisible(row.placementId, show ? 1 : 0);
    // Comes after the visibility is stored, so a call with a null view still records whether the
    // window is wanted.
    if (!view) return 0;
    FrameId w = FrameGetChild(view, ChildOf(index));
    if (!show) {
        if (w) FrameDestroy(w);
        return 0;
    }
    if (w) {
        // The argument reaches a window's procedure only at creation. Without one, an open window
        // is merely activated; with one, it is destroyed and created again below.
        if (argument == 0) {
            FrameActivate(w);
            return w;
        }
        FrameDestroy(w);
    }
    return CreateWindow(view, index, argument);
}

FrameId GmViewWindowToggle(FrameId view, uint32_t index) {
    // Opens with argument 0, so windows that need an argument have to be opened through
    // GmViewWindowOpen.
    return GmViewWindowOpen(view, index, GmViewWindowGet(view, index) ? 0 : 1, 0);
}

FrameId GmViewWindowGet(FrameId view, uint32_t index) {
    CheckIndex(index);
    return view && index < kGmWindowCount ? FrameGetChild(view, ChildOf(index)) : 0;
}

uint32_t GmViewWindowRemembers(uint32_t index) {
    CheckIndex(index);
    // Returns the flag's bit itself, not 1; test it for nonzero.
    return index < kGmWindowCount ? kTable[index].persistFlags & kGmWindowRemember : 0;
}

uint32_t GmViewWindowReopens(uint32_t index) {
    CheckIndex(index);
    return index < kGmWindowCount && (kTable[index].persistFlags & kGmWindowReopen) ? 1 : 0;
}

void GmViewCloseAllWindows(FrameId view) {
    if (!view) return;
    for (uint32_t i = 0; i < kGmWindowCount; ++i) {
        // An open trade window is spared. The party window also stays, since it is not a row of
        // the table.
        if (i == kGmWinTrade) continue;
        // FrameClose is called directly, so this loop does not itself store a visibility as
        // GmViewWindowOpen would.
        if (const FrameId w = FrameGetChild(view, ChildOf(i))) FrameClose(w);
    }
    SendTo(view, kGmViewChildChat, kCtl70, 0, 0);
}

void GmViewRefreshTitles(FrameId view) {
    if (!view) return;
    // Touches only the windows that exist; the others get title and key when CreateWindow makes
    // them.
    for (uint32_t i = 0; i < kGmWindowCount; ++i)
        if (const FrameId w = FrameGetChild(view, ChildOf(i))) SetTitles(w, kTable[i]);
}

void GmViewRestorePlacement(FrameId frame, uint32_t dialogFlags, uint32_t placementId) {
    if (!frame) return;
    ApplyStored(frame, placementId);
    // The decoration's resize corners are the frame's sizing switches.
    uint32_t off = 0;
    // A corner missing from dialogFlags is switched off, whether or not a stored placement was
    // applied. The party window passes only kUiDlgResizeA, for example, so off becomes
    // kUiDlgResizeB.
    if (!(dialogFlags & kUiDlgResizeA)) off |= kUiDlgResizeA;
    if (!(dialogFlags & kUiDlgResizeB)) off |= kUiDlgResizeB;
    if (off) FrameProcSetFlags(frame, &UiCtlDlgProc, 0, off);
}

void GmViewSavePlacement(FrameId frame, uint32_t placementId) {
    if (!frame || placementId >= kPrPlacementCount) return;
    FramePlacement placement{};
    // Stored without a clamp here; ApplyStored fits the values to the screen when they are read,
    // which also covers a screen size changed in between.
    FrameGetPlacement(frame, &placement);
    PrPlacement stored{};
    UiPlacementFromFrame(placementId, &placement, &stored);
    PrSetPlacement(placementId, &stored);
}

void GmViewReopenWindows(FrameId view) {
    for (uint32_t i = 0; i < kGmWindowCount; ++i) {
        const GmWindowDef& row = kTable[i];
        if (!(row.persistFlags & kGmWindowRemember)) continue;
        const bool hasEntry = row.menuEntry < kGmWindowNoMenu;
        // A remembered window needs a menu entry or the reopen flag. PartyMinions has no entry but
        // carries the flag, so it reopens; the hero commanders are remembered with neither and are
        // skipped here.
        if (!hasEntry && !(row.persistFlags & kGmWindowReopen)) continue;
        if (row.placementId >= kPrPlacementCount || !PrGetPlacementVisible(row.placementId)) continue;
        // An entry that is not available now keeps its window closed without clearing the stored
        // visibility, so it can reopen another time.
        if (hasEntry && !EntryAvailable(row.menuEntry)) continue;
        GmViewWindowOpen(view, i, 1, 0);
    }
}

void GmViewRestoreHudPlacements(FrameId view) {
    if (!view) return;
    uint32_t count = 0;
    const GmHudPlacement* pairs = GmViewHudPlacements(Observing(), &count);
    // Children that do not exist are skipped by RestoreHudPair, so this takes effect only for
    // parts already created.
    for (uint32_t i = 0; i < count; ++i) RestoreHudPair(view, pairs[i]);
}

void GmViewOpenMenuEntry(FrameId view, uint32_t entry) {
    // The range test comes first, since the entry indexes kEntryWindow below and may come straight
    // from a notification.
    if (entry >= kGmWindowNoMenu || !EntryAvailable(entry)) return;
    // The position is the menu entry and must agree with the menu entry column of kTable (14 is
    // PartySearch in both). Entries holding kGmWindowCount have no table window and need a case of
    // their own in the switch; toggling that index would only assert.
    static constexpr uint32_t kEntryWindow[kGmWindowNoMenu] = {
        kGmWinInvAggregate, kGmWinAttributes, kGmWinDeckBuilder, kGmWindowCount, kGmWinFriends, kGmWinGuild,
        kGmWinHelpGuide, kGmWinInventory, kGmWindowCount, kGmWinMapWindow, kGmWinObserveSelect, kGmWindowCount,
        kGmWindowCount, kGmWindowCount, kGmWinPartySearch, kGmWinQuest, kGmWinScoreChart,
    };
    const uint32_t record[2] = {0, 0};
    switch (entry) {
    case 3: FrameBroadcast(kMsgMenuEntry3, reinterpret_cast<intptr_t>(record), 0); return;
    case 8:
        if (H().WorldMapToggle) H().WorldMapToggle(view);
        return;
    case 11:
        if (H().LeaveObserverConfirm) H().LeaveObserverConfirm(view);
        return;
    case 12: FrameBroadcast(kMsgMenuEntry12, reinterpret_cast<intptr_t>(record), 0); return;
    case 13: GmViewPartyWindowToggle(view); return;
    default: GmViewWindowToggle(view, kEntryWindow[entry]); return;
    }
}

uint32_t GmViewTemplateWindow(uint32_t type) {
    ED_ASSERT(type < 7, kSource, 300);
    // A type above 6 is treated as 6 and gives row 52.
    return kTemplateRows[std::min(type, 6u)];
}

FrameId GmViewPartyWindowOpen(FrameId view) {
    if (!view) return 0;
    // While observing, the match must have teams to show; otherwise the player must be in a party.
    // A missing hook refuses.
    const bool allowed = Observing() ? (H().PartyObserved && H().PartyObserved())
                                     : (H().PartyId && H().PartyId() != 0);
    if (!allowed) return 0;
    if (const FrameId w = FrameGetChild(view, kGmViewChildPartyWindow)) {
        FrameActivate(w);
        return w;
    }
    const FrameId w = GmViewCreatePart(view, 0x20, kGmViewChildPartyWindow, 0, L"Party");
    if (!w) return 0;
    if (GmViewIsHidden(kGmViewChildPartyWindow)) FrameShow(w, 0);
    // The mission window may have been opened before this one, so its state is handed over now.
    if (GmViewWindowGet(view, kGmWinSelectMission)) FrameSend(w, kCtl73, 1, 0);
    FrameSetForm(view, L"GmView-Party");
    // The party window has no table row, so its resize flags and slot are given here;
    // GmViewWindowsMoved saves to the same slot.
    GmViewRestorePlacement(w, kUiDlgResizeA, kPartySlot);
    return w;
}

void GmViewPartyWindowToggle(FrameId view) {
    if (!view) return;
    if (Observing()) {
        // The party window and every member frame shown or hidden alike, the state kept.
        const uint32_t shown = GmViewIsHidden(kGmViewChildPartyWindow) ? 1 : 0;
        // shown is the new state, the opposite of the one just read, so hiding is set to its
        // inverse.
        GmViewSetHidden(kGmViewChildPartyWindow, kGmViewChildPartyWindow, kGmHideRule, shown ? 0 : 1);
        PrSetFlag(kPrefPartyShown, shown);
        for (FrameId f = FrameGetFirstChild(view); f; f = FrameGetNextChild(f))
            if (FrameGetChildId(f) == kGmViewChildPartyMember) FrameShow(f, shown);
        // Only when neither kind of party frame exists is there something to create, and
        // GmViewPartyWindowOpen may still refuse it.
        if (shown && !FrameGetChild(view, kGmViewChildPartyMember) && !FrameGetChild(view, kGmViewChildPartyWindow))
            GmViewPartyWindowOpen(view);
        return;
    }
    // Outside observing the window is really destroyed and created again, so nothing in the frame
    // survives a toggle.
    if (const FrameId w = FrameGetChild(view, kGmViewChildPartyWindow))
        FrameDestroy(w);
    else
        GmViewPartyWindowOpen(view);
}

void GmViewWindowsAttach(FrameId view) {
    FrameSubscribe(view, kUiMsgWindowMoved);
    FrameSubscribe(view, kUiMsgPlacementChanged);
    // Covers the rows of the table only; the party window is not reopened here.
    GmViewReopenWindows(view);
    StartMenuDetachedRestoreAll(view, kGmViewChildStartMenuFirst);
}

// Returns 1 for every child this module owns, even if the code had no effect, and 0 for other
// children so that the caller can go on looking.
uint32_t GmViewWindowsChildNotify(FrameId view, FrameNotifyRecord* rec) {
    if (!rec) return 0;
    const uint32_t id = rec->childId;
    const uint32_t index = IndexOfChild(id);
    if (index < kGmWindowCount) {
        TableNotify(view, index, rec);
        return 1;
    }
    if (id >= kGmViewChildStartMenuFirst && id <= kGmViewChildStartMenuLast) {
        const uint32_t entry = id - kGmViewChildStartMenuFirst;
        if (rec->code == 6) {
            GmViewOpenMenuEntry(view, entry);
        } else if (rec->code == 11 && rec->wparam) {
            // Moved on the view: it stays where it was dropped.
            StartMenuDetachedDrop(entry, view, id, *reinterpret_cast<const FramePoint*>(rec->wparam));
        } else if (rec->code == 9 || rec->code == 11) {
            if (const FrameId detached = FrameGetChild(view, id)) FrameDestroy(detached);
            if (H().MenuEntryReturn) H().MenuEntryReturn(view, entry);
        }
        return 1;
    }
    if (id == kGmViewChildStartMenuBar) {
        // The bar: an entry's icon dropped on the view becomes a detached entry; an entry chosen runs.
        if (rec->code == kStartMenuNotifyDetach && rec->wparam) {
            const auto* drop = reinterpret_cast<const StartMenuDropRecord*>(rec->wparam);
            // The bound is tested first because the entry comes out of the sender's record; only
            // then is its availability asked.
            if (drop->entry < kStartMenuEntryCount && EntryAvailable(drop->entry))
                StartMenuDetachedDrop(drop->entry, view, GmViewChildId(kGmViewChildStartMenuFirst, drop->entry),
                                      FramePoint{drop->x, drop->y});
        } else if (rec->code == kStartMenuNotifyRunEntry) {
            // Passed on unchecked because GmViewOpenMenuEntry tests the range itself.
            GmViewOpenMenuEntry(view, uint32_t(rec->wparam));
        }
        return 1;
    }
    if (id == kGmViewChildPartyWindow || id == kGmViewChildPartyMember) {
        PartyNotify(view, id, rec);
        return 1;
    }
    return 0;
}

void GmViewWindowsMoved(FrameId view, const FrameId* frame) {
    // The frame may be gone by now, and child ids are unique only within one parent, so it must be
    // valid and a direct child of the view before its id means anything.
    if (!view || !frame || !*frame || !FrameIsValid(*frame) || FrameGetParent(*frame) != view) return;
    const uint32_t id = FrameGetChildId(*frame);
    const uint32_t index = IndexOfChild(id);
    if (index < kGmWindowCount) {
        // The vendor's row names no slot, so its own is put in here; other rows without one are
        // not saved.
        const uint32_t slot = id == ChildOf(kGmWinVendor) ? kVendorSlot : kTable[index].placementId;
        if (slot < kPrPlacementCount) GmViewSavePlacement(*frame, slot);
    } else if (id == kGmViewChildPartyWindow) {
        GmViewSavePlacement(*frame, kPartySlot);
    }
}

void GmViewWindowsPlacementChanged(FrameId view, intptr_t record) {
    const auto* rec = reinterpret_cast<const PrPlacementNotifyRecord*>(record);
    if (!view || !rec) return;
    uint32_t count = 0;
    const GmHudPlacement* pairs = GmViewHudPlacements(Observing(), &count);
    for (uint32_t i = count; i-- > 0;) {
        // A slot of the other mode finds no match and changes nothing: slot 4, child 12's slot in
        // play, is ignored while observing.
        if (pairs[i].placementId != rec->index) continue;
        RestoreHudPair(view, pairs[i]);
        return;
    }
}
