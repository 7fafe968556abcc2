// ClientSvc: the services' neighbour table filled from the downloader, the file client and the
// renderer, and the agents' table of service queries filled from the services.
#include "App/ClientSvc.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Cine/CiCliApi.h"
#include "Client/Svc/Gadget/GdCliApi.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Dn/Dn.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/PostProcManager.h"
#include "Net/Fc/Fc.h"

#include <bit>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// The character service's mannequin record carries five items.
constexpr uint32_t kMannequinRecordItems = 5;
// Team queries answer only on a competitive map.
constexpr uint32_t kInstanceCompetitive = 1;

void AddCompletion(SvcProc proc, uint32_t list) { DnAddDoneCallback(proc, int(list)); }
void Tint(uint32_t colour, float strength, float saturation) {
    const Color32 c = colour;
    PostProcSetTint(&c, strength, saturation);
}
void AdjustColour(uintptr_t texture, float a, float b, float c, float d, float e) {
    GrTextureAdjustColor(static_cast<HGrTexture>(texture), a, b, c, d, e);
}

PathPos ToPathPos(const SvcPathPos& p) { return PathPos{p.x, p.y, p.plane, p.hint}; }

// The gadget and item views through the agent-view facade.
void GadgetCreate(uint32_t agent, uint32_t definition) { AgentViewCreateGadget(agent, &definition); }
void GadgetQueueLaunch(uint32_t agent, const SvcPathPos* target, float flight, uint32_t effect, uint32_t projectile) {
    if (!target) return;
    const PathPos at = ToPathPos(*target);
    AgentViewGadgetQueueLaunch(agent, &at, flight, effect, projectile);
}

// The services remove a character's or an item's view through one entry: an item view goes the
// item's way (it stays while it is being picked up), any other the character's (which tells the
// windows even when there was no view).
void ViewRemove(uint32_t agent) {
    if (AgentViewGetType(agent) == kAgentViewItem)
        AgentViewRemoveItem(agent);
    else
        AgentViewRemoveCharacter(agent);
}
// The services' queries of a view mean a character's view.
bool IsCharacter(uint32_t agent) { return AgentViewGetType(agent) == kAgentViewCharacter; }
int CharacterIsValid(uint32_t agent) { return IsCharacter(agent) && AgentViewIsValid(agent) ? 1 : 0; }
int CharacterPosition(uint32_t agent, SvcVector3* out) {
    if (!out || !IsCharacter(agent)) return 0;
    Vector3 at{};
    AgentViewGetPosition(agent, &at);
    *out = SvcVector3{at.x, at.y, at.z};
    return 1;
}
float CharacterHeight(uint32_t agent) { return IsCharacter(agent) ? AgentViewGetHeight(agent) : 0.0f; }
// A party change: the character's party-dependent presentation (its interest) is looked at again.
void RefreshCharacter(uint32_t agent) { AgentViewUpdateInterest(agent); }

void QueueLaunch(uint32_t agent, const SvcPathPos* target, float flight, uint32_t effect, uint32_t projectile) {
    if (!target) return;
    const PathPos at = ToPathPos(*target);
    AgentViewQueueLaunch(agent, &at, flight, effect, projectile);
}

// The character bars: the services' bar number, checked, as the facade's; values that are not
// finite are dropped (they would stay in the bar for good).
bool ViewBar(const char* entry, uint32_t agent, uint32_t bar, uint32_t* viewBar) {
    if (ClientSvcAgentViewBar(bar, viewBar)) return true;
    LogPrintfA(2, "%s: agent %u: bar %u out of range; ignored", entry, agent, bar);
    return false;
}
bool Finite(const char* entry, uint32_t agent, float value) {
    if (std::isfinite(value)) return true;
    LogPrintfA(2, "%s: agent %u: value not finite; ignored", entry, agent);
    return false;
}
// The bar's value as a fraction of its maximum, as the facade keeps it.
void SetBarValue(uint32_t agent, uint32_t bar, float fraction) {
    uint32_t b;
    if (ViewBar("AgentViewSetBarValue", agent, bar, &b) && Finite("AgentViewSetBarValue", agent, fraction))
        AgentViewSetBarValue(agent, b, fraction);
}
void SetBarMax(uint32_t agent, uint32_t bar, uint32_t maximum) {
    uint32_t b;
    if (ViewBar("AgentViewSetBarMax", agent, bar, &b)) AgentViewQueueBarMaximum(agent, b, maximum);
}
void SetBarRate(uint32_t agent, uint32_t bar, float rate) {
    uint32_t b;
    if (ViewBar("AgentViewSetBarRate", agent, bar, &b) && Finite("AgentViewSetBarRate", agent, rate))
        AgentViewQueueBarRate(agent, b, rate);
}
// The cap (a fraction of the maximum) and its rate.
void SetBarFractions(uint32_t agent, uint32_t bar, float cap, float capRate) {
    uint32_t b;
    if (ViewBar("AgentViewSetBarFractions", agent, bar, &b) && Finite("AgentViewSetBarFractions", agent, cap) &&
        Finite("AgentViewSetBarFractions", agent, capRate))
        AgentViewQueueBarCap(agent, b, cap, capRate);
}
// A change of the energy bar from its capped value (the facade refuses any other bar).
void BarDrain(uint32_t agent, uint32_t bar, float delta) {
    uint32_t b;
    if (ViewBar("AgentViewBarDrain", agent, bar, &b) && Finite("AgentViewBarDrain", agent, delta))
        AgentViewQueueEnergyChange(agent, b, delta);
}
// A shown change of a bar: the services hand on the server's pending amount as a float, the
// agent view keeps it as the word it came as; flag 0x1: the record does not change and nothing
// is shown.
void BarChange(uint32_t agent, uint32_t source, uint32_t bar, float delta, float pending, uint32_t flag) {
    uint32_t b;
    if (ViewBar("AgentViewBarChange", agent, bar, &b) && Finite("AgentViewBarChange", agent, delta))
        AgentViewQueueBarChange(agent, source, b, delta, std::bit_cast<uint32_t>(pending), flag);
}
// A shown health change: the services' mode (0 to 2) is the change's flags word (0x1 handed to
// the damage display, 0x2 not a loss and the record unchanged), as a bar change's flag is; the
// pending amount is handed on as its word.
void BarEffect(uint32_t agent, uint32_t source, float delta, float pending, uint32_t mode) {
    if (mode > 2) {
        LogPrintfA(2, "AgentViewBarEffect: agent %u: mode %u out of range; ignored", agent, mode);
        return;
    }
    if (Finite("AgentViewBarEffect", agent, delta))
        AgentViewQueueHealthChange(agent, source, delta, std::bit_cast<uint32_t>(pending), mode);
}
// An effect on the ground at a position, tied to no agent.
void PlaceEffect(const SvcPathPos* at, uint32_t value, uint32_t effect, uint32_t size, uint32_t extra) {
    if (!at) return;
    const PathPos p = ToPathPos(*at);
    AgentViewQueueGroundEffect(value, effect, &p, size, extra);
}
// Whether a bit of the agent view's mode word is set (1: the cinematic presentation).
int TestMode(uint32_t bits) { return AgentViewTestModes(bits) ? 1 : 0; }
// The cinematic presentation. The services set the cinematic bit and suspend the selection at each
// script's begin (a second script may begin before the first ends) and end it once: the agent
// view's begin (the full-opacity mode, views and selection hidden, no shadows) is entered with the
// bit's first setting and left once at the end, so that its hide level and saved shadow level pair.
void SetModeFlags(uint32_t bits) {
    if ((bits & kAgentViewModeFullOpacity) && !AgentViewInFullOpacityMode()) AgentViewBeginCinematic();
    if (const uint32_t others = bits & ~kAgentViewModeFullOpacity) AgentViewSetModes(others);
}
void SuspendSelection() {} // part of the cinematic begin above
void EndCinematic() {
    if (AgentViewInFullOpacityMode()) AgentViewEndCinematic();
}
// A scripted animation: the services' offset is the script's variant number (0: a random one),
// handed on as a float.
void PlayAnimation(uint32_t agent, uint32_t sequenceId, uint32_t loop, float offset) {
    if (!(offset >= 0.0f) || !(offset < 4294967296.0f)) {
        LogPrintfA(2, "AgentViewPlayAnimation: agent %u: variant %g out of range; ignored", agent, double(offset));
        return;
    }
    AgentViewPlayCinematic(agent, sequenceId, loop, uint32_t(offset));
}
// A cinematic fade: the services give the time first, the facade the target opacity.
void FadeAlpha(uint32_t agent, uint32_t milliseconds, float opacity) { AgentViewFadeTo(agent, opacity, milliseconds); }

// The mannequins of the character service through the facade.
void MannequinSet(uint32_t slot, uint32_t appearance, uint32_t count, const uint32_t* itemIds,
                  const uint16_t* itemColours, const uint8_t* itemDyes) {
    if (count > kMannequinRecordItems) {
        LogPrintfA(2, "Mannequin %u refused: %u items in a record of %u", slot, count, kMannequinRecordItems);
        return;
    }
    AgentViewMannequinSet(slot, appearance, count, itemIds, itemColours, itemDyes);
}
void MannequinPlace(uint32_t slot, const SvcPathPos* at, uint32_t facingX, uint32_t facingY) {
    Vector3 position;
    Vector2 facing;
    if (!at || !ClientSvcMannequinPlacement(*at, facingX, facingY, &position, &facing)) {
        LogPrintfA(2, "Mannequin %u: placement refused (not a finite position and facing)", slot);
        return;
    }
    AgentViewMannequinPlace(slot, position, facing);
}

// ---- Adapters of the agents' service queries ------------------------------------------------------

// The gadget definition as the views read it; valid until the next call (the views copy what
// they need at once).
const AgentGadgetInfo* GadgetDefinition(uint32_t definition) {
    static AgentGadgetInfo s_info;
    const GadgetCliDefinition* d = GadgetCliGetDefinition(definition);
    if (!d) return nullptr;
    s_info = ClientSvcGadgetInfo(*d);
    return &s_info;
}

// An item's texts only for an item the service has described (the service's text queries
// require it; a view may outlive the description of its item).
bool ItemDescribed(uint32_t itemId) {
    const ItemClient::CItem* item = ItemCliFindItem(ItemCliGetContext(), itemId);
    return item && (item->state & kItemCliStateDescribed);
}
const wchar_t* ItemName(uint32_t itemId, uint32_t flags, uint32_t nameCode) {
    return ItemDescribed(itemId) ? ItemCliGetItemName(itemId, flags, nameCode) : nullptr;
}
// The item's description line: its extra text with the notes of the flags.
const wchar_t* ItemLabel(uint32_t itemId, uint32_t flags, uint32_t nameCode) {
    return ItemDescribed(itemId) ? ItemCliGetItemDescription(itemId, flags, nameCode) : nullptr;
}

// The mission service's team table holds parties of a competitive map; elsewhere nothing.
bool Competitive() { return MissionCliGetInstanceType() == kInstanceCompetitive; }
uint32_t TeamCount() { return Competitive() ? MissionCliGetTeamCount() : 0; }
AgentId TeamMember(uint32_t key, uint32_t n) { return Competitive() ? MissionCliGetTeamMember(key, n) : 0; }
uint32_t MemberTeam(AgentId member) { return Competitive() ? MissionCliGetPartyTeam(member) : 0; }
// The member's guild emblem (seven words, the tabard's layout); valid until the next call.
const GuildTabard* MemberAffiliation(AgentId member) {
    static GuildTabard s_tabard;
    const uint32_t* words = Competitive() ? MissionCliGetPartyAffiliation(member) : nullptr;
    if (!words) return nullptr;
    static_assert(sizeof(GuildTabard) == 7 * sizeof(uint32_t), "an emblem is the tabard's seven words");
    std::memcpy(&s_tabard, words, sizeof s_tabard);
    return &s_tabard;
}

// The guild record's flags word (index 0: the own guild); 0 for a guild not described.
uint32_t GuildFlags(uint32_t guild) {
    GuildCliContext* ctx = GuildCliCtx();
    if (!ctx) return 0;
    const GuildClient::Guild* g = GuildTableGet(ctx, guild ? guild : ctx->ownIndex);
    return g ? g->flags : 0;
}

uint32_t CinematicRunning() { return CineCliIsRunning() ? 1 : 0; }

// The character service's records as the agents read them: word arrays of its blocks (the
// player's block holds the appearance in word 3, as the identity records do).
const uint32_t* IdentityRecord(uint32_t identity) { return static_cast<const uint32_t*>(CharCliGetIdentityRecord(identity)); }
const uint32_t* AppearanceRecord(AgentId agent) {
    return static_cast<const uint32_t*>(CharCliGetAgentAppearanceRecord(agent));
}
const uint32_t* PlayerData(uint32_t player) {
    static_assert(sizeof(CharCliPlayerData) == 8 * sizeof(uint32_t), "the player's block is eight words");
    return reinterpret_cast<const uint32_t*>(CharCliGetPlayerData(player));
}
// The player's rank for the name colour: its data block, whose second word messages 88 and 89
// set; null for a player the table does not hold (asking does not add one).
const uint32_t* PlayerRank(uint32_t player) { return reinterpret_cast<const uint32_t*>(CharCliFindPlayerData(player)); }
// An item's look block is the agents' item definition block; ids come from the server, so the
// lookup that answers null for an unknown one.
const AgentItemInfo* AgentItem(const ItemCliLook* look) {
    static_assert(sizeof(ItemCliLook) == sizeof(AgentItemInfo) && offsetof(ItemCliLook, lookWord) ==
                  offsetof(AgentItemInfo, color) && offsetof(ItemCliLook, flags) == offsetof(AgentItemInfo, flags),
                  "an item's look block is the agents' item definition block");
    return reinterpret_cast<const AgentItemInfo*>(look);
}
const AgentItemInfo* ItemInfo(uint32_t itemId) { return AgentItem(ItemCliFindItemInfo(itemId)); }
const AgentItemInfo* EquipRecord(AgentId agent, uint32_t entry) {
    return AgentItem(CharCliGetAgentEquipRecord(agent, entry));
}
uint32_t HasAgentEntry(AgentId agent) { return CharCliIsListedAgent(agent) ? 1 : 0; }

// The item in a character's hand (0 main, 1 off hand: the first two of the view's slot kinds).
uint32_t EquippedItem(AgentId agent, uint32_t hand) { return hand < 2 ? CharCliGetItemSlot(agent, hand) : 0; }

// A world marker's record as the agent view reads it: id, x and y as float bits, plane, kind.
uint32_t MarkerRecord(uint32_t marker, uint32_t record[5]) {
    CharCliMarker m;
    if (!record || !CharCliGetMarker(marker, &m)) return 0;
    record[0] = m.markerId;
    record[1] = std::bit_cast<uint32_t>(m.position.x);
    record[2] = std::bit_cast<uint32_t>(m.position.y);
    record[3] = m.position.plane;
    record[4] = m.kind;
    return 1;
}

} // namespace

bool ClientSvcAgentViewBar(uint32_t serviceBar, uint32_t* viewBar) {
    // The services hand the server's bar numbers on as they come, and those are the agent view's:
    // the energy drain names bar 0 (the facade's energy bar, the only one an energy change may
    // name), the hits that carry the attacker's pending amount name bar 1 (the one whose changes
    // show damage).
    static constexpr uint32_t kViewBarOfServiceBar[] = {0, 1};
    if (serviceBar >= std::size(kViewBarOfServiceBar)) return false;
    *viewBar = kViewBarOfServiceBar[serviceBar];
    return true;
}

AgentGadgetInfo ClientSvcGadgetInfo(const GadgetCliDefinition& d) {
    AgentGadgetInfo info{};
    info.modelId = d.model;
    info.flags = d.options;
    info.scale = uint8_t(d.style & 0xFF);
    return info;
}

bool ClientSvcMannequinPlacement(const SvcPathPos& at, uint32_t facingX, uint32_t facingY, Vector3* position,
                                 Vector2* facing) {
    const float z = std::bit_cast<float>(at.plane);
    const float fx = std::bit_cast<float>(facingX), fy = std::bit_cast<float>(facingY);
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(z) || !std::isfinite(fx) || !std::isfinite(fy))
        return false;
    *position = Vector3{at.x, at.y, z};
    *facing = Vector2{fx, fy};
    return true;
}

bool ClientSvcBind() {
    SvcNeighbours t{};
    SvcNeighboursInitAbsent(&t);
    t.DnRequestFiles = &DnRequestFiles;
    t.DnAddCompletionCallback = &AddCompletion;
    t.DnRemoveCompletionCallback = &DnRemoveDoneCallback;
    t.DnCancelRequests = &DnCancelRequests;
    t.DnIsUrgentBlocked = &DnTrackIsExclusive;
    t.DnPauseBackground = &DnSuspend;
    t.DnResumeBackground = &DnResume;
    t.FcCancelRequest = &FcCancelRequest;
    t.PostProcFadeIn = &PostProcFadeIn;
    t.PostProcFadeOut = &PostProcFadeOut;
    t.PostProcSetLevel = &PostProcSetBloom;
    t.PostProcSetMotionBlur = &PostProcSetMotionBlur;
    t.PostProcSetTint = &Tint;
    t.GrTextureAdjustColor = &AdjustColour;
    // Character views.
    t.AgentViewCreateNpc = &AgentViewCreateNpc;
    t.AgentViewCreatePlayer = &AgentViewCreatePlayer;
    t.AgentViewRemove = &ViewRemove;
    t.AgentViewSetControlled = &AgentViewSetPlayerAgent;
    t.AgentViewSetProfessions = &AgentViewSetProfessions;
    t.AgentViewSetCharLevel = &AgentViewSetLevel;
    t.AgentViewCharLevelUp = &AgentViewQueueLevelUp;
    t.AgentViewSetCharStatus = &AgentViewQueueStatusSet;
    t.AgentViewUpdateCharStatus = &AgentViewQueueStatusChange;
    t.AgentViewSetAllegiance = &AgentViewQueueAllegiance;
    t.AgentViewResetCharData = &AgentViewResetRecord;
    // Bars (the services' bar numbers checked and handed on: ClientSvcAgentViewBar).
    t.AgentViewSetBarValue = &SetBarValue;
    t.AgentViewSetBarMax = &SetBarMax;
    t.AgentViewSetBarRate = &SetBarRate;
    t.AgentViewSetBarFractions = &SetBarFractions;
    t.AgentViewBarDrain = &BarDrain;
    t.AgentViewBarChange = &BarChange;
    t.AgentViewBarEffect = &BarEffect;
    // Actions and effects by kind, in the character queue's argument order.
    t.AgentViewQueueCharAction = &AgentViewQueueCharAction;
    t.AgentViewQueueCharEffect = &AgentViewQueueCharEffect;
    t.AgentViewPlaceEffect = &PlaceEffect;
    // Shown equipment by the view's slot kind (the services map their slots), and the model
    // built again from the character's composite.
    t.AgentViewSetEquipment = &AgentViewEquip;
    t.AgentViewClearEquipment = &AgentViewUnequip;
    t.AgentViewRefreshEquipment = &AgentViewRebuildModel;
    // Presentation of a character.
    t.AgentViewSetCharLink = &AgentViewSetMarkValue;
    t.AgentViewArmNextAction = &AgentViewSetFollowUp;
    t.AgentViewSetGlowColour = &AgentViewApplyGlow;
    t.AgentViewSetCharByte = &AgentViewSetTeamColourShown;
    t.AgentViewSetCharLook = &AgentViewSetOverride;
    t.AgentViewClearCharLook = &AgentViewClearOverride;
    t.AgentViewSetCharPair = &AgentViewSetAnimationSpeeds;
    t.AgentViewPlayCharSound = &AgentViewPlaySound;
    t.AgentViewShowMarker = &AgentViewObserveMarker;
    t.AgentViewTestMode = &TestMode;
    t.AgentViewSetModeFlags = &SetModeFlags;
    t.AgentViewSuspendSelection = &SuspendSelection;
    t.AgentViewEndCinematic = &EndCinematic;
    t.AgentViewFadeAlpha = &FadeAlpha;
    t.AgentViewPlayAnimation = &PlayAnimation;
    t.AgentViewStopAnimation = &AgentViewStopCinematic;
    // Non-zero: both hands emptied for the script; 0: the character's own weapons again.
    t.AgentViewSetWeaponDisplay = &AgentViewRefreshWeapons;
    t.AgentViewModelSequenceOff = &AgentViewOverlayStop;
    t.AgentViewModelSequenceWeight = &AgentViewOverlaySet;
    t.AgentViewQueueLaunch = &QueueLaunch;
    t.AgentViewDeferCall = &AgentViewDeferCall;
    t.AgentViewSetSelected = &AgentViewSetSelected;
    t.AgentViewGetSelected = &AgentViewGetSelected;
    t.AgentViewGetSelectedOrHovered = &AgentViewGetSelectedOrHovered;
    t.AgentViewIsValid = &CharacterIsValid;
    t.AgentViewGetPosition = &CharacterPosition;
    t.AgentViewGetHeight = &CharacterHeight;
    t.AgentViewRefreshCharacter = &RefreshCharacter;
    t.AgentViewRefreshCharacters = &AgentViewUpdateInterestAll;
    t.AgentViewSetMannequin = &MannequinSet;
    t.AgentViewRemoveMannequin = &AgentViewMannequinClear;
    t.AgentViewPlaceMannequin = &MannequinPlace;
    t.AgentViewGadgetCreate = &GadgetCreate;
    t.AgentViewGadgetDestroy = &AgentViewRemoveGadget;
    t.AgentViewGadgetLaunch = &AgentViewGadgetLaunch;
    // The gadget flags of the server's message are the open and close play flags.
    t.AgentViewGadgetActivate = &AgentViewGadgetOpen;
    t.AgentViewGadgetDeactivate = &AgentViewGadgetClose;
    t.AgentViewGadgetSetTeamColor = &AgentViewGadgetTint;
    t.AgentViewGadgetSetTeam = &AgentViewGadgetColourByTeam;
    t.AgentViewGadgetSetOption = &AgentViewGadgetSetUntargetable;
    t.AgentViewGadgetQueueLaunch = &GadgetQueueLaunch;
    t.AgentViewGadgetQueueHit = &AgentViewGadgetQueueHit;
    t.AgentViewItemCreate = &AgentViewCreateItem;
    t.AgentViewItemRefresh = &AgentViewItemRefreshModel;
    t.AgentViewItemSetAssignee = &AgentViewItemSetOwner;
    t.AgentViewItemHandOver = &AgentViewItemPickedUp;
    t.AgentViewItemNotice = &AgentViewItemDropped;
    ClientSvcFillWorld(&t);
    return SvcNeighboursSet(&t);
}

void ClientSvcFillAgentCalls(AgentClientCalls* t) {
    *t = AgentClientCalls{};
    t->MissionCliGetInstanceType = &MissionCliGetInstanceType;
    t->MissionCliGetMapId = &MissionCliGetMapId;
    t->CharCliUnpackAppearanceField = &CharCliUnpackAppearanceField;
    t->CharCliGetAllegiance = &CharCliGetAllegiance;
    t->MissionCliGetPlayerNumber = &MissionCliGetPlayerNumber;
    t->CharCliGetPlayerAgent = &CharCliGetPlayerAgent;
    t->MissionCliIsObserving = &MissionCliIsObserving;
    t->CharCliGetMarker = &MarkerRecord;
    t->CharCliGetEquippedItem = &EquippedItem;
    t->CharCliGetIdentityRecord = &IdentityRecord;
    t->CharCliGetAgentAppearanceRecord = &AppearanceRecord;
    t->CharCliGetPlayerData = &PlayerData;
    t->CharCliGetCompositeData = &CharCliGetCompositeData;
    // An equipment entry's word is the agent's extra part (composite id and dye).
    t->CharCliGetAgentEquipWord = &CharCliGetAgentExtraPart;
    t->CharCliGetAgentEquipRecord = &EquipRecord;
    t->CharCliGetAgentName = &CharCliGetAgentName;
    t->CharCliHasAgentEntry = &HasAgentEntry;
    t->CharCliGetTitleText = &CharCliGetTitleText;
    t->ItemCliGetItemInfo = &ItemInfo;
    t->PartyCliFindHeroMember = &PartyCliFindHeroMember;
    t->CharCliCharacterEnumCompositeData = [](AgentId id, uint32_t* cursor, uint32_t* compositeId) -> uint32_t {
        return CharCliCharacterEnumCompositeData(id, cursor, compositeId) != 0 ? 1 : 0;
    };
    t->ItemCliItemExists = &ItemCliItemExists;
    t->ItemCliGetStanceVariant = &ItemCliGetStanceVariant;
    t->ItemCliGetWeaponSoundType = &ItemCliGetWeaponSoundType;
    t->PartyCliFindPlayerMember = &PartyCliFindPlayerMember;
    t->PartyCliFindAgentMember = &PartyCliFindAgentMember;
    t->CharCliGetPlayerTitle = &CharCliGetPlayerTitle;
    t->CharCliGetPlayerRank = &PlayerRank;
    t->CineCliIsRunning = &CinematicRunning;
    t->GuildCliGetMyGuildIndex = &GuildCliGetMyGuildIndex;
    t->GuildCliGetGuildTag = &GuildCliGetGuildTag;
    t->GuildCliGetGuildFlags = &GuildFlags;
    t->GuildCliGuildFlag1 = &GuildCliIsGuildInAlliance; // bit 0x1 of the flags word
    t->GuildCliGetGuildTabard = &GuildCliGetGuildTabard;
    t->MissionCliGetTeamCount = &TeamCount;
    t->GadgetCliGetDefinition = &GadgetDefinition;
    t->GadgetCliGetName = &GadgetCliGetName;
    t->ItemCliGetItemName = &ItemName;
    t->ItemCliGetItemLabel = &ItemLabel;
    t->MissionCliGetTeamMember = &TeamMember;
    t->MissionCliGetAgentTeam = &MemberTeam;
    t->MissionCliGetAgentAffiliation = &MemberAffiliation;
}

void ClientSvcBindAgents() {
    AgentClientCalls t;
    ClientSvcFillAgentCalls(&t);
    AgentSetClientCalls(&t);
}
