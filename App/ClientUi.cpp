// ClientUi: see ClientUi.h.
#include "App/ClientUi.h"

#include "App/ClientStage.h"
#include "App/ClientUiPaint.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Mission/MsCliGame.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Composite/CpsBase.h"
#include "Ui/UiGame.h"
#include "Engine/AgentView/AvShadow.h"
#include "Exe/ExeAddr.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Ui/Char/UiChCalls.h"
#include "Ui/Compass/Compass.h"
#include "Ui/Compass/CompassTarget.h"
#include "Ui/Game/GmName.h"
#include "Ui/Guild/GuildContext.h"
#include "Ui/Guild/GuildAlliance.h"
#include "Ui/Guild/GuildFrame.h"
#include "Ui/Guild/GuildRoster.h"
#include "Ui/Guild/GuildStatus.h"
#include "Ui/Guild/GuildInviteEdit.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Social/GmGoldSplit.h"
#include "Ui/Social/GmItemHelpers.h"
#include "Ui/Social/GmItemSplit.h"
#include "Ui/Social/GmNotices.h"
#include "Ui/Social/GmPosseRoster.h"
#include "Ui/Inventory/Inv.h"
#include "Ui/Inventory/InvAccount.h"
#include "Ui/Inventory/PvpItemCreate.h"
#include "Ui/Inventory/InvAggregate.h"
#include "Ui/Inventory/InvAux.h"
#include "Ui/Inventory/InvEquipSet.h"
#include "Ui/Inventory/InvSalvage.h"
#include "Ui/Inventory/InvSlot.h"
#include "Ui/Inventory/InvUpgrade.h"
#include "Ui/At/AtBase.h"
#include "Ui/Social/GmQuestComplete.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Party/AtnCore.h"
#include "Ui/Party/AtnWindows.h"
#include "Ui/Party/ObservedParties.h"
#include "Ui/Party/PtFrame.h"
#include "Ui/Party/PtRedirect.h"
#include "Ui/Party/ObContext.h"
#include "Ui/Party/ObGameWindow.h"
#include "Ui/Party/PtSearch.h"
#include "Ui/Party/PtMinions.h"
#include "Ui/Social/GmSelectMission.h"
#include "Ui/Party/PtBattleGuide.h"
#include "Ui/Party/ScoreBox.h"
#include "Ui/Party/ScoreChart.h"
#include "Ui/Party/ScoreSummary.h"
#include "Ui/UiNameCreator.h"

#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/Chat/FriendApi.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliSummary.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Composite/CpsCache.h"
#include "Base/rtl/Handle.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Gr/PostProcManager.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlTexSets.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndMusic.h"
#include "Engine/Snd/SndSound.h"
#include "Ui/Account/ActCreate.h"
#include "Ui/Account/ActDlgAuth.h"
#include "Ui/Account/ActDlgConciseSkillTextOffer.h"
#include "Ui/Account/ActEdit.h"
#include "Ui/Account/ActCtlChangeEmail.h"
#include "Ui/Account/ActFrLogin.h"
#include "Ui/Char/CharCreate.h"
#include "Ui/Char/CrAppearance.h"
#include "Ui/Char/CrAppearanceDoll.h"
#include "Ui/Char/CrBodyScale.h"
#include "Ui/Char/CrChapter.h"
#include "Ui/Char/CrItemColor.h"
#include "Ui/Char/CrKind.h"
#include "Ui/Char/CrProfession.h"
#include "Ui/Char/CrSex.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/Dialogs/DlgDevSound.h"
#include "Ui/Dialogs/DlgNetCancel.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmViewInput.h"
#include "Ui/Game/DnStat.h"
#include "Ui/Game/GmAnimMonitor.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/Game/GmKeyCapture.h"
#include "Ui/Game/GmPerf.h"
#include "Ui/Game/GmSkMonitor.h"
#include "Ui/Skill/AttribFrame.h"
#include "Ui/Skill/GmAgentStatus.h"
#include "Ui/Skill/GmAgentStatusDot.h"
#include "Ui/Skill/GmAnnouncement.h"
#include "Ui/Skill/GmDeckBuilder.h"
#include "Ui/Skill/GmBundle.h"
#include "Ui/Skill/GmCredits.h"
#include "Ui/Skill/GmCtlSkList.h"
#include "Ui/Skill/GmCtlSkListContext.h"
#include "Ui/Skill/GmSkAcquire.h"
#include "Ui/Skill/GmDmgMonitor.h"
#include "Ui/Skill/GmEffect.h"
#include "Ui/Skill/GmMissionStatus.h"
#include "Ui/Skill/GmProgress.h"
#include "Ui/Skill/TemplatesCode.h"
#include "Ui/Skill/TemplatesWindows.h"
#include "Ui/Skill/GmSkBar.h"
#include "Ui/Skill/GmSkWarmup.h"
#include "Ui/Skill/GmWeaponBar.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Game/LdFrame.h"
#include "Ui/Game/GmCinematicEffects.h"
#include "Ui/Game/GmNotifyText.h"
#include "Ui/Game/GmOverlay.h"
#include "Ui/Game/GmTarget.h"
#include "Ui/Game/StartMenuBar.h"
#include "Ui/Social/GmStartMenuIcon.h"
#include "Ui/Book/BkBook.h"
#include "Ui/Book/BkMain.h"
#include "Ui/Book/BkScroll.h"
#include "Ui/Quest/FeatBoard.h"
#include "Ui/Quest/QuestLog.h"
#include "Ui/Skill/GmCtlColorPick.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Social/GmFriendsList.h"
#include "Ui/Social/GmHelpGuide.h"
#include "Ui/Social/GmNpc.h"
#include "Ui/Vendor/VnAcctName.h"
#include "Ui/Vendor/VnTradeBuy.h"
#include "Ui/Vendor/VnTradeSell.h"
#include "Ui/Vendor/VnGuildFaction.h"
#include "Ui/Vendor/VnGuildRegister.h"
#include "Ui/Vendor/VnGuildService.h"
#include "Ui/Vendor/VnGuildTabard.h"
#include "Ui/Vendor/VnUnlockHero.h"
#include "Ui/Vendor/VnUnlockItem.h"
#include "Ui/Vendor/VnUnlockSkill.h"
#include "Ui/Social/GmPerson.h"
#include "Ui/Social/GmTrade.h"
#include "Ui/Social/GmAgentCommander.h"
#include "Ui/Social/GmHairStyle.h"
#include "Ui/Social/GmDye.h"
#include "Ui/Social/GmMercenaryRoster.h"
#include "Ui/Social/GmPetCommander.h"
#include "Ui/Social/GmVote.h"
#include "Ui/Vendor/VnBuy.h"
#include "Ui/Vendor/VnFrame.h"
#include "Ui/Vendor/VnSell.h"
#include "Ui/Vendor/VnCollect.h"
#include "Ui/Vendor/VnCraft.h"
#include "Ui/Vendor/VnCustomize.h"
#include "Ui/Vendor/VnLearnSkill.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmCtlTextureCache.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Social/GmChat.h"
#include "Ui/Social/GmPromotion.h"
#include "Ui/Controls/UiCtlTextDialog.h"
#include "Ui/WorldMap/GmMapWindow.h"
#include "Ui/WorldMap/GmMapWorld.h"
#include "Ui/Store/StoreCatalog.h"
#include "Ui/Store/StoreCheckout.h"
#include "Ui/Store/StoreFrame.h"
#include "Ui/Store/StoreNavBar.h"
#include "Ui/Store/StoreStart.h"
#include "Ui/WorldMap/GmMapWindowLayers.h"
#include "Ui/UiPregame.h"
#include "Ui/Dialogs/DlgOptions.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiScreens.h"

#include <cstddef>
#include <cstring>

namespace {

// The in-game view's item notifications, carried out by the item helpers.
const GmViewItemHooks kViewItemHooks = {
    &GmItemUse,
    [](uint32_t item) -> uint32_t { return item && ItemCliItemExists(item) ? ItemCliGetQuantity(item) : 0; },
    [](uint32_t bag) -> uint32_t { return ItemCliHasInventory() && bag <= kGmItemBagLast ? ItemCliGetBagSlotCount(bag) : 0; },
    [](uint32_t item, uint32_t quantity, uint32_t bag, uint32_t slot) { GmItemMoveTo(item, quantity, bag, slot); },
};

// The map's update from a camera and its drawing into lists of its own, the scene ended (no
// map: nothing).
void UpdateMapOnce(const float eye[3], const float target[3]) {
    if (!MapIsLoaded()) return;
    Vector3 direction{0.0f, 0.0f, 0.0f};
    MapUpdate(Vector3{eye[0], eye[1], eye[2]}, Vector3{target[0], target[1], target[2]}, 0.0f,
              Vector3{0.0f, 0.0f, -1.0f}, &direction);
}
void DrawMapOnce() {
    if (!MapIsLoaded()) return;
    Array<HGrModel> list, second;
    uint32_t clear = 0;
    Color32 colour = 0;
    MapRender(&list, &second, 0.0f, &clear, &colour);
    if (GrDeviceExists()) GrDeviceEndScene(HGrDevice::None);
}

uintptr_t Play(const wchar_t* name, uint32_t flags) { return static_cast<uintptr_t>(SndPlay(name, flags)); }
void SetWindow(void* window) { SndSetWindow(static_cast<HWND__*>(window)); }
void SetOptimizeStereo(uint32_t on) { SndSetOptimizeStereo(on); }
uint32_t StartPostProc() {
    PostProcInit();
    return PostProcIsInitialised();
}
void HideAgents() { AgentViewHideAll(); }
void ShowAgents() { AgentViewShowAll(); }
void SetTextLanguage(int32_t language) { MissionCliSetTextLanguage(language); }
void SetAudioLanguage(int32_t language) { MissionCliSetAudioLanguage(language); }
void CloseModel(HModel model) { HandleClose(reinterpret_cast<HandleRecord*>(model)); }
uint32_t ItemInfo(uint32_t item, uint32_t* type, uint32_t* flags) {
    const ItemCliLook* look = ItemCliFindItemInfo(item);
    if (type) *type = look ? look->type : 0;
    if (flags) *flags = look ? look->flags : 0;
    return look ? 1 : 0;
}
const uint8_t* GuildTabardOf(uint32_t guild) {
    return reinterpret_cast<const uint8_t*>(GuildCliGetGuildTabard(guild));
}
uintptr_t CreatePlayer(uint32_t flags, uint32_t size, uint32_t look, const Vector3& position, HModel* model,
                       float* scale) {
    return uintptr_t(CompositePlayerCreate(flags, size, look, position, model, scale));
}
uint32_t SetLook(uintptr_t c, uint32_t look, float* scale) {
    return CompositePlayerSetAppearance(HCompositePlayer(c), look, scale);
}
void SetItem(uintptr_t c, uint32_t id, uint32_t color, uint32_t dye) {
    CompositePlayerSetItem(HCompositePlayer(c), id, color, dye);
}
void ClearItems(uintptr_t c) { CompositePlayerClearItems(HCompositePlayer(c)); }
void SetCurrentPlayer(uintptr_t c) { CompositeSetCurrentPlayer(HCompositePlayer(c)); }
// Character creation: the requests answer whether they were sent; the item queries answer none
// for an item or inventory the item service does not hold.
uint32_t SendCreationName(const wchar_t* name, const uint32_t words[2]) {
    return MissionCliSendCreationName(name, words) ? 1 : 0;
}
uint32_t SendCreationPair(uint32_t chapter, uint32_t profession) {
    return CharCliSendCreationPair(chapter, profession) ? 1 : 0;
}
uint32_t SetPvpSlotOption(uint32_t slot, uint32_t option) { return ItemCliSetPvpSlotOption(slot, option) ? 1 : 0; }
uint32_t RequestPvpItem(uint32_t agent, uint32_t number, uint32_t count, const uint16_t* upgrades, uint32_t colour,
                        uint32_t slot, uint32_t value) {
    return ItemCliRequestPvpItem(agent, number, count, upgrades, colour, slot, value) ? 1 : 0;
}
uint32_t InventoryAgent() { return ItemCliHasInventory() ? ItemCliGetInventoryAgent() : 0; }
uint32_t EquippedItem(uint32_t agent, uint32_t slot) {
    if (slot > 8 || !ItemCliHasInventory() || agent != ItemCliGetInventoryAgent()) return 0;
    return ItemCliGetEquippedItem(agent, slot, nullptr);
}
uint32_t EquippedSlot(uint32_t item) { return ItemCliItemExists(item) ? ItemCliGetEquippedSlot(item) : 9; }
uint32_t ItemSlotCode(uint32_t item) {
    const ItemCliLook* look = ItemCliFindItemInfo(item);
    return look ? ItemCliGetTypeEquipSlot(look->type) : 9;
}
uint32_t ChoiceCount(uint32_t list, uint32_t variant, uint32_t profession) {
    uint32_t count = 0;
    return CompositeGetList(list, variant, profession, &count) ? count : 0;
}

const char kSource[] = "ClientUi";

// The name rules by the name creator's kind: character names, guild names, guild tags. Another
// kind has no rules (as the empty entries answer).
const uint32_t* NameTypes(uint32_t kind, int32_t territory, uint32_t* count) {
    switch (kind) {
    case kUiNameKindCharacter: return GmNameGetCharTypes(territory, count);
    case kUiNameKindGuild: return GmNameGetGuildTypes(territory, count);
    case kUiNameKindGuildTag: return GmNameGetTagTypes(territory, count);
    default: break;
    }
    if (count) *count = 0;
    return nullptr;
}
void NameLengths(uint32_t kind, uint32_t type, uint32_t* minimum, uint32_t* maximum) {
    uint32_t lo = 0, hi = 0;
    switch (kind) {
    case kUiNameKindCharacter: GmNameGetCharLength(type, &lo, &hi); break;
    case kUiNameKindGuild: GmNameGetGuildLength(type, &lo, &hi); break;
    case kUiNameKindGuildTag: GmNameGetTagLength(type, &lo, &hi); break;
    default: break;
    }
    if (minimum) *minimum = lo;
    if (maximum) *maximum = hi;
}
uint32_t NameRuleMask(uint32_t kind, uint32_t type) {
    switch (kind) {
    case kUiNameKindCharacter: return GmNameGetCharRules(type);
    case kUiNameKindGuild: return GmNameGetGuildRules(type);
    case kUiNameKindGuildTag: return GmNameGetTagRules(type);
    default: return 0;
    }
}
void NameValidate(uint32_t kind, wchar_t* copy, const wchar_t* name, uint32_t size, uint32_t type, uint32_t* broken,
                  uint32_t* left) {
    uint32_t result = 0, remaining = 0;
    if (copy && size && name) {
        switch (kind) {
        case kUiNameKindCharacter: GmNameCheckChar(copy, name, size, type, &result, &remaining); break;
        case kUiNameKindGuild: GmNameCheckGuild(copy, name, size, type, &result, &remaining); break;
        case kUiNameKindGuildTag: GmNameCheckTag(copy, name, size, type, &result, &remaining); break;
        default: copy[0] = 0; break;
        }
    }
    if (broken) *broken = result;
    if (left) *left = remaining;
}

// The agents' shadow level is 0 to 4; another value (from the options or the stored
// preferences) is logged and left unapplied.
void SetShadowQuality(uint32_t quality) {
    if (quality > 4) {
        LogReport(LogProblem, kSource, 200, "shadow quality %u is out of range; not applied", unsigned(quality));
        return;
    }
    AgentShadowSetLevel(quality);
}
// The friends list's own status is 0 to 3; another value is logged and not sent.
void SetFriendStatus(uint32_t status) {
    if (status > 3) {
        LogReport(LogProblem, kSource, 201, "friend status %u is out of range; not sent", unsigned(status));
        return;
    }
    FriendSetMyStatus(status);
}
// The game server's address as the mission service keeps it (24 bytes); 0 while it has none.
uint32_t ServerAddress(ExeSockAddr* out) {
    if (!out) return 0;
    uint8_t bytes[sizeof(ExeSockAddr)] = {};
    MissionCliGetGameServerAddress(bytes);
    std::memcpy(out, bytes, sizeof bytes);
    if (out->ip && out->family) return 1;
    std::memset(out, 0, sizeof *out);
    return 0;
}
void SetCompositeSlot(uintptr_t composite, uint32_t slot, uint32_t item, uint32_t dye) {
    CompositeSetSlotItem(CompositeOfPlayer(HCompositePlayer(composite)), slot, item, dye);
}
// The session's composite goes: none is current any more.
void ReleaseComposites() { CompositeSetCurrentPlayer(HCompositePlayer::None); }
// The reconnect record of the character the mission service has chosen.
uint32_t HasReconnectTarget() {
    const uint8_t* character = MissionCliGetCharacterRecord();
    return character && MissionCliHasResumeFor(character) ? 1 : 0;
}
// 1 when a reconnection started; 0 when there is nothing to reconnect to.
uint32_t Reconnect() { return MissionCliResume() ? 1 : 0; }
uint32_t HasReconnectFor(const uint8_t key[16]) { return key && MissionCliHasResumeFor(key) ? 1 : 0; }
void SetPlayCharacter(const uint8_t key[16], const wchar_t* name) {
    if (key) MissionCliSetCharacter(key);
    if (name) MissionCliSetCharacterName(name);
}
// The connection step ends: the requests still open are cancelled once, then the game
// connection's work ends.
void FinishConnectStep() {
    MissionCliCancelConnecting();
    MissionCliCancelGameConnection();
}
void AddChatLine(uint32_t channel, const wchar_t* coded) { ChatLogAddLine(coded, channel); }
// A session starts: the chat's log and edit state are made afresh, the lines sent in the last
// session are forgotten, and whisper partners are recorded from now on (the reply key and the
// whisper name list read them).
void ResetChat() {
    ChatDestroy();
    CommCliFreeHistory();
    ChatCreate();
    ChatEnableWhisperNames();
}
// The chat is taken down (a session ends, a log-out, the root frame goes): recording of whisper
// partners stops with it and the lines sent are forgotten.
void DropChat() {
    ChatDisableWhisperNames();
    ChatDestroy();
    CommCliFreeHistory();
}
// Impostors one level off (0) or back on (1): the model layer's nesting counter of disabling.
void EnableImpostors(uint32_t on) { ModelDisableImpostors(on ? 0 : 1); }

// Travel. Without a game connection, while observing or while the map state asks for it, the
// mission service asks for a map server: a target (mode 2), a map with its district kind,
// territory, district and language, or the third kind (the default destination).
uint32_t TravelNeedsMapServer() {
    return !MissionCliIsInGame() || MissionCliIsObserving() || MissionCliGetMapStateBit0() ? 1 : 0;
}
void RequestMapServer(const UiTravelRequest* request) {
    if (!request) return;
    switch (request->kind) {
    case kUiTravelTarget: {
        uint8_t target[16];
        std::memcpy(target, &request->a, sizeof target);
        MissionCliRequestTravel(2, target);
        break;
    }
    case kUiTravelMap:
        RedirectMission(MissionCliGetRedirectKind(request->map, request->mapTypeFlag), request->map,
                        request->territory, request->district, request->language);
        break;
    case kUiTravelThird: RedirectMission(1, 0, -3, 0, -1); break;
    default:
        LogReport(LogProblem, kSource, 202, "travel kind %u has no map-server request", unsigned(request->kind));
        break;
    }
}
// Otherwise the request goes on the game connection (messages 183, 184 and 185).
void SendTravel(const UiTravelRequest* request, uint32_t flag) {
    if (!request) return;
    switch (request->kind) {
    case kUiTravelTarget: {
        uint8_t target[16];
        std::memcpy(target, &request->a, sizeof target);
        PartyCliTravelByKey(target, flag);
        break;
    }
    case kUiTravelMap:
        PartyCliTravelToMap(request->map, uint32_t(request->territory), request->district,
                            uint32_t(request->language), flag);
        break;
    case kUiTravelThird: PartyCliTravelOther(flag); break;
    default: LogReport(LogProblem, kSource, 203, "travel kind %u is not sent", unsigned(request->kind)); break;
    }
}
// The root frame forwards the guild's and the party's member changes: the chat's whisper-name
// candidates are rebuilt.
void RebuildChatNames(uint32_t, intptr_t, intptr_t) { ChatRebuildCandidates(); }
// The composites' step of a frame: the composites waiting for their files are rebuilt (their
// animation runs with the models' clock).
void AdvanceComposites(float) { CompositeUpdate(); }
// A render target for a material slot: the model's replacement texture of that blit id (0-5).
void SetMaterialTarget(HModel model, uint32_t slot, HGrTexture target) {
    if (slot > 5) {
        LogReport(LogProblem, kSource, 204, "material slot %u of a model does not exist", unsigned(slot));
        return;
    }
    ModelSetTexture(model, slot, target);
}

// The character screens' calls: the connection client and the preferences.
UiChCalls CharacterScreenCalls() {
    UiChCalls c{};
    c.characterAt = &GcGetCharacterSummaryAt;
    c.currentName = &GcGetCurrentCharacterName;
    c.featureCount = &GcGetAccountFeatureCount;
    c.select = &GcSelectCharacter;
    c.erase = &GcDeleteCharacter;
    c.rename = &GcRenameCharacter;
    c.renamePaid = &GcRenameCharacterPaid;
    c.cancelRequests = &GcCancelRequests;
    c.playing = [](const uint8_t key[16], const wchar_t* name) {
        MissionCliSetCharacter(key);
        MissionCliSetCharacterName(name);
    };
    c.sortOrder = [] { return PrGetValue(kUiChPrefSortOrder); };
    c.setSortOrder = [](uint32_t value) { PrSetValue(kUiChPrefSortOrder, value); };
    c.slotOrder = [] { return PrGetString(kUiChPrefSlotOrder); };
    c.setSlotOrder = [](const wchar_t* text) { PrSetString(kUiChPrefSlotOrder, text); };
    c.create = &GcCreateCharacter;
    return c;
}

} // namespace

void ClientUiBind() {
    UiNeighbours t{};
    t.version = kUiNeighboursVersion;
    t.ModelCreate = &ModelCreate;
    t.ModelRender = &ModelRender;
    t.ModelPlaySequence = &ModelPlaySequence;
    t.ModelImpostorsInitialize = &ModelImpostorsInitialize;
    t.ModelImpostorsShutdown = &ModelImpostorsShutdown;
    t.ModelEffectsLoad = &ModelEffectsLoad;
    t.MapLoad = &MapLoad;
    t.MapUnload = &MapUnload;
    t.MapSetOption = &MapSetOption;
    t.MapGetOption = &MapGetOption;
    t.MapApplyTerrainQuality = &MapApplyTerrainQuality;
    t.SndPlay = &Play;
    t.SndSetWindow = &SetWindow;
    t.SndUpdate = &SndUpdate;
    t.SndSetMasterVolume = &SndSetMasterVolume;
    t.SndSetChannelVolume = &SndSetChannelVolume;
    t.SndSetQuality = &SndSetQuality;
    t.SndSetOptimizeStereo = &SetOptimizeStereo;
    t.SndSetHardware3d = &SndSetHardware3d;
    t.SndSetEax = &SndSetEax;
    t.SndSetGlobalFocus = &SndSetGlobalFocus;
    t.SndStopAll = &SndStopAll;
    t.PostProcStart = &StartPostProc;
    t.PostProcStop = &PostProcShutdown;
    t.AgentViewHideAll = &HideAgents;
    // The in-game view's context and camera.
    t.GmContextCreate = &GmContextCreate;
    t.GmHelpGuideContextCreate = &GmHelpGuideCreateRecent;
    t.GmPersonListCreate = &GmPersonListCreate;
    t.GmContextDestroy = &GmContextDestroy;
    t.GmContextReset = &GmContextReset;
    t.AtnContextCreate = &AtnContextCreate; // cleared and destroyed with the game-view context
    t.GuildContextCreate = &GuildContextCreate; // reset and destroyed with the game-view context
    t.ObContextCreate = &ObContextCreate;       // destroyed with the game-view context
    t.GmCameraSetFov = &GmCameraSetFov;
    t.LdSetIdle = &LdSetIdle;
    t.GmCameraSetRotationSpeed = &GmCameraSetRotationSpeed;
    t.GmCameraFromSpawn = &GmCameraFromSpawn;
    t.GmPrefRange = &GmPrefRange;
    // The key capture box of the key-binding page.
    t.GmKeyCaptureProc = &KeyCaptureProc;
    // The connection indicators' download tracking.
    t.DnStatSetEnabled = &DnStatSetEnabled;
    // The skill icon cache and the selection highlight of the skill controls.
    t.GmCtlSelectionProc = &GmCtlSelectionProc;
    t.GmSkillImagesAcquire = [] { GmCtlTextureCacheAcquire(); };
    t.GmSkillImagesRelease = &GmCtlTextureCacheRelease;
    t.GmSkillImagesTrim = &GmSkillIconCacheTrim;
    t.GmSkillImagesRequest = &GmCtlTextureCacheRequest;
    GmApiHooks gm{};
    gm.IconCacheAcquire = [] { GmCtlTextureCacheAcquire(); };
    gm.IconCacheRelease = &GmCtlTextureCacheRelease;
    gm.IconCacheExists = &GmCtlTextureCacheExists;
    gm.IconCacheTrim = &GmCtlTextureCacheTrim;
    gm.PrefValueList = &GmCtlSkPrefValueList;
    // The skill lists' remembered group states: built here, emptied when the UI context resets.
    SkListContextStart();
    gm.SkillListResetStates = &GmCtlSkListResetStates;
    // The skill texts: the range description, the offer dialog's two forms, the view's skill keys.
    gm.DescribeSkillRange = [](uint32_t skill, Array<wchar_t>* buffer) {
        buffer->Truncate(0);
        TextBufferConcat(*buffer, GmSkDescribeRange(skill));
    };
    GmApiSetHooks(gm);
    t.GmSkillDescriptionText = &GmSkDescribeRangeAs;
    GmViewSetSkillSlotHook([](AgentId agent, uint32_t slot) { GmSkUseSkillSlot(uint32_t(agent), slot); });
    t.MissionCliGetDistrictLanguage = &MissionCliGetDistrictLanguage;
    t.MissionCliGetSessionFlag3 = &MissionCliGetSessionFlag3;
    t.MissionCliSetTextLanguage = &SetTextLanguage;
    t.MissionCliSetAudioLanguage = &SetAudioLanguage;
    t.ModelPlaySequenceIndex = &ModelPlaySequenceIndex;
    t.ModelGetSequenceRange = &ModelGetSequenceRange;
    t.ModelHasGraphics = &ModelHasGraphics;
    t.ModelTexLightingFlag = &ModelGetDoubleLighting;
    t.ItemCliItemExists = &ItemCliItemExists;
    t.ItemCliGetItemTypeFlags = &ItemInfo;
    t.ItemCliGetItemInfo = &ItemCliFindItemInfo; // the UI asks of items that may have gone
    t.ItemIconTexture = &ClientUiItemIcon;
    t.GmCtlItemImageProc = &GmCtlItemImageProc;
    t.GmCtlColorPickProc = &GmCtlColorPickProc;
    t.PvpUpgradeIconTexture = &ClientUiPvpUpgradeIcon;
    t.PvpItemIconTexture = &ClientUiPvpItemIcon;
    t.CpsTabardTextureCreate = &ClientUiTabardTexture;
    t.CpsTabardTexturePaint = &ClientUiTabardPaint;
    t.GuildCliGetGuildTabard = &GuildTabardOf;
    t.MissionCliResetContentMasks = &MissionCliResetContentMasks;
    t.FriendClear = &FriendClear;
    t.MissionCliGetPlayerNumber = &MissionCliGetPlayerNumber;
    t.CharCliGetPlayerRawName = &CharCliGetPlayerRawName;
    t.ChatCopyBaseName = [](wchar_t* dest, const wchar_t* name, uint32_t size) { ChatCopyBaseName(dest, name, size); };
    t.MissionCliGetMapId = &MissionCliGetMapId;
    t.MissionCliGetDistrictNumber = &MissionCliGetDistrictNumber;
    t.MissionCliReadSummary = &MissionCliReadSummary;
    t.MissionCliWriteSummary = &MissionCliWriteSummary;
    t.CharCliUnpackAppearanceField = &CharCliUnpackAppearanceField;
    t.CharCliPackAppearanceField = &CharCliPackAppearanceField;
    t.CompositePlayerCreate = &CreatePlayer;
    t.CompositePlayerSetAppearance = &SetLook;
    t.CompositePlayerSetItem = &SetItem;
    t.CompositePlayerClearItems = &ClearItems;
    t.CompositeSetCurrentPlayer = &SetCurrentPlayer;
    t.ModelAttach = &ModelAttach;
    t.ModelDetach = &ModelDetach;
    t.ModelGetLinkLocation = &ModelGetLinkLocation;
    t.ModelSetPosition = &ModelSetPosition;
    t.ModelSetOpacity = &ModelSetOpacity;
    t.ModelGetSequenceInfo = &ModelGetSequenceInfo;
    t.ModelGetLinkPositions = &ModelGetLinkPositions;
    t.ModelGetScale = &ModelGetScale;
    t.ModelAddEffect = &ModelAddEffect;
    t.ModelRemoveEffect = &ModelRemoveEffect;
    t.ModelViewChanged = &ModelViewChanged;
    t.ModelSetDoubleLighting = [](uint32_t mode) { ModelSetDoubleLighting(mode); };
    // The pre-game scene. The composites' clock and the models' material targets join when
    // their modules have them.
    t.ModelAdvanceTime = &ModelAdvanceTime;
    t.ModelSetWind = &ModelSetWind;
    t.CompositeGetKind = &CompositeGetKind;
    t.CompositeIsItem = &CompositeIsItem;
    t.CompositeMatches = &CompositeMatches;
    t.CompositeCollectFiles = &CompositeCollectFiles;
    t.CompositeGetItemGeometry = [](uint32_t id) { return uint32_t(CompositeGetItemGeometry(id)); };
    t.SndSetListener = &SndSetListener;
    t.ModelSetScale = &ModelSetScale;
    // The options window's view of the sound layer and the post-processing. The map options
    // and the agent shadows are bound above where their modules exist.
    t.SndGetMasterVolume = &SndGetMasterVolume;
    t.SndGetChannelVolume = &SndGetChannelVolume;
    t.SndGetQuality = &SndGetQuality;
    t.SndGetGlobalFocus = &SndGetGlobalFocus;
    t.SndGetHardware3d = &SndGetHardware3d;
    t.SndGetEax = &SndGetEax;
    t.SndGetOptimizeStereo = &SndGetOptimizeStereo;
    t.SndHas3dVoices = &SndHas3dVoices;
    t.SndHasEax = &SndHasEax;
    t.SndGetOutputKind = &SndGetOutputKind;
    t.SndResetDefaults = &SndResetDefaults;
    t.SndGetPluginStatus = &SndGetPluginStatus;
    t.PostProcIsOn = &PostProcIsInitialised;
    // Character creation.
    t.MissionCliSendCreationName = &SendCreationName;
    t.CharCliSendCreationPair = &SendCreationPair;
    t.ItemCliSetPvpSlotOption = &SetPvpSlotOption;
    t.ItemCliRequestPvpItem = &RequestPvpItem;
    t.CharCliGetControlledAgent = &CharCliGetControlledAgent;
    t.ItemCliGetInventoryAgent = &InventoryAgent;
    t.ItemCliGetEquippedItem = &EquippedItem;
    t.ItemCliGetEquippedSlot = &EquippedSlot;
    t.ItemCliGetItemSlotCode = &ItemSlotCode;
    t.SndSetMusicTheme = &SndSetMusicState;
    t.CompositeCacheClear = &CompositeCacheClear;
    t.SndSet3dDefaults = &SndSet3dDefaults;
    t.CompositeGetChoiceCount = &ChoiceCount;
    // A map's session: the map's rectangle for the agent world, the sound layer's map and
    // music state, the agent view's start and end, the character to play.
    t.MapIsLoaded = &MapIsLoaded;
    t.MapGetRect = [](float rect[4]) {
        Rect r{0, 0, 0, 0};
        if (MapIsLoaded()) MapGetRect(&r);
        rect[0] = r.left;
        rect[1] = r.top;
        rect[2] = r.right;
        rect[3] = r.bottom;
    };
    t.AgentWorldInit = [](const float rect[4]) { AgentWorldSetBounds(Rect{rect[0], rect[1], rect[2], rect[3]}); };
    t.SndSetMapId = &SndSetMapId;
    t.SndSetMusicState = [](uint32_t state) { SndSetMusicState(state, SndGetMusicTheme()); };
    t.AgentViewInit = &AgentViewInit;
    t.AgentViewShowAll = &ShowAgents;
    t.AgentViewShutdown = &AgentViewShutdown;
    t.MissionCliSetCharacterName = &MissionCliSetCharacterName;
    // The map at its load: its id, one update from the spawn camera and one drawing, so that
    // the in-game view's first frame finds everything loaded.
    t.MapSetId = &MapSetMissionId;
    t.MapUpdate = &UpdateMapOnce;
    t.MapDrawOnce = &DrawMapOnce;
    // The name rules the name creators offer.
    t.GmNameTypes = &NameTypes;
    t.GmNameLengths = &NameLengths;
    t.GmNameRuleMask = &NameRuleMask;
    t.GmNameValidate = &NameValidate;
    // The agents' shadows, the models' impostors, the composites' slots and release.
    t.AgentSetShadowQuality = &SetShadowQuality;
    t.AgentGetShadowQuality = [] { return AgentViewGetPref(kAgentViewPrefShadowQuality); };
    t.ModelImpostorsEnable = &EnableImpostors;
    t.CpsCompositeSetSlot = &SetCompositeSlot;
    t.GmDollProc = &GmDollProc;
    t.CompositeReleaseAll = &ReleaseComposites;
    // The "Game" frame's session: the mission service's screen state (its handler of posted
    // server events) and the friends list start with the frame and end with it.
    t.MissionCliScreenStateReset = &MissionCliStart;
    t.MissionCliScreenStateEnd = &MissionCliStop;
    t.FriendModuleStart = &FriendStartup;
    t.FriendModuleStop = &FriendShutdown;
    t.FriendSetStatus = &SetFriendStatus;
    t.MissionCliGetAccountName = &MissionCliGetAccountEmail;
    t.MissionCliSetAccountName = &MissionCliSetAccountEmail;
    t.MissionCliDistrictKind = &MissionCliGetRedirectKind;
    t.MissionCliServerAddress = &ServerAddress;
    t.MissionCliHasReconnectTarget = &HasReconnectTarget;
    t.MissionCliClearReconnectTarget = &MissionCliDeleteReconnectRecord;
    t.MissionCliReconnect = &Reconnect;
    t.MissionCliStartCreation = &MissionCliStartCreation;
    t.MissionCliHasReconnectFor = &HasReconnectFor;
    t.MissionCliSetPlayCharacter = &SetPlayCharacter;
    t.MissionCliCancelRequest = &MissionCliCancelConnecting;
    // A server error was shown: what the mission service still had pending is cancelled.
    t.MissionCliErrorHandled = &MissionCliCancelConnecting;
    t.MissionCliPlayEnded = &MissionCliCancelConnecting;
    t.MissionCliFinishConnectStep = &FinishConnectStep;
    t.MissionCliConnectFlagsSet = &MissionCliIsConnecting;
    t.GuildCliRefresh = &GuildCliReset;
    // The chat: its state dropped, lines added to its log, the log told that play started.
    t.ChatDropState = &DropChat;
    t.ChatReset = &ResetChat;
    t.MissionCliGetOwnMapId = &MissionCliGetOwnMapId;
    t.MissionCliIsObserving = &MissionCliIsObserving;
    t.MissionCliGetInstanceType = &MissionCliGetInstanceType;
    t.MissionCliGetMapValue = &MissionCliGetMapValue;
    t.ChatAddLine = &AddChatLine;
    t.ChatLogPlay = &ChatLogSetReady;
    t.ChatEditHandleA = &RebuildChatNames;
    t.ChatEditHandleB = &RebuildChatNames;
    t.MissionCliTravelNeedsMapServer = &TravelNeedsMapServer;
    t.MissionCliRequestMapServer = &RequestMapServer;
    t.MissionCliSendTravel = &SendTravel;
    t.CrashSetContact = &EdErrorSetReplyAddress;
    t.CompositeAdvanceTime = &AdvanceComposites;
    t.ModelSetMaterialTarget = &SetMaterialTarget;
    UiNeighboursSet(&t);
    const UiChCalls characterScreens = CharacterScreenCalls();
    UiChCallsSet(&characterScreens);
    const Ctl3dModelCalls models = {&ModelCreate, &CloseModel, &ModelRender, &ModelPlaySequence, &ModelHasGraphics};
    Ctl3dModelSetCalls(&models);
    // The screens of the login subsystem the UI core opens.
    UiScreenProcSet(kUiScreenNetWait, &DlgNetCancelProc);
    UiScreenProcSet(kUiScreenNetCancel, &DlgNetCancelProc);
    UiScreenProcSet(kUiScreenReauth, &ActDlgAuthProc);
    UiScreenProcSet(kUiScreenChangeEmail, &ActCtlChangeEmailProc);
    // The login screen's and the character selection's own procedures, watched for the stage
    // screenshots and the developer aids (ClientStage.h).
    UiScreenProcSet(kUiScreenLogin, &ClientStageLoginProc);
    UiScreenProcSet(kUiScreenCharSelect, &ClientStageSelectProc);
    UiScreenProcSet(kUiScreenLoading, &ClientStageLoadingProc);
    // "Go to" on something that is not a living character walks through the walking module.
    GmCoreActionSetWalkToPoint(&GmWalkMoveToPoint);
    UiScreenProcSet(kUiScreenPreGame, &UiPregameProc);
    UiScreenProcSet(kUiScreenKindPage, &ClientStageKindProc);
    // The in-game view, watched for the stage screenshots too.
    UiScreenProcSet(kUiScreenGameView, &ClientStageViewProc);
    // The connection indicator of the pre-game scene and the view's status parts.
    UiScreenProcSet(kUiScreenDownloadStatus, &DnStatProc);
    GmViewSetPartProc(kGmViewChildDnStat, &DnStatProc);
    GmViewSetPartProc(kGmViewChildClock, &StClockProc);
    GmViewSetPartProc(kGmViewChildPerf, &GmPerfProc);
    GmViewSetPartProc(kGmAnimMonitorChild, &GmAnimMonitorProc);
    // The start menu bar; its entries' names label the start-menu icons.
    GmViewSetPartProc(kGmViewChildStartMenuBar, &StartMenuBarProc);
    GmStartMenuSetNameHook(&StartMenuEntryName);
    // The notify-text queue's lines and the screen flash.
    GmViewSetPartProc(kGmViewChildNotifyText, &GmNotifyTextProc);
    GmViewSetPartProc(9, &GmOverlayProc);
    GmViewSetPartProc(kGmViewChildCinematic, &GmCinematicEffectsProc);
    GmViewSetPartProc(kGmViewChildTarget, &GmTargetProc);
    // The party window (its copies for observed parties share the procedure).
    GmViewSetPartProc(kGmViewChildPartyWindow, &PtFrameProc);
    GmViewSetPartProc(90, &PtRedirectProc); // the party's redirect offer
    // An observer's camera panel and the strip of the observed parties.
    GmViewSetPartProc(kGmViewChildObserveAuto, &ObserveAutoProc);
    GmViewSetPartProc(kGmViewChildObservedParties, &ObservedPartiesHudProc);
    // The HUD's action strip: skill bar, warm-up, stat bars, weapon bar, bundle and skill monitor.
    GmViewSetPartProc(kGmViewChildSkillBar, &SkillBarProc);
    GmViewSetPartProc(kGmViewChildSkillWarmup, &GmSkWarmupProc);
    GmViewSetPartProc(kGmViewChildStatEnergy, &GmAgentStatusProc);
    GmViewSetPartProc(kGmViewChildStatHealth, &GmAgentStatusProc);
    GmAgentStatusSetDotProc(&GmAgentStatusDotProc);
    // The agent name label: the status bars' name and a lone player's party tag.
    GmAgentStatusSetNameProc(&GmAgentLabelProc);
    AtSetPartyLabelProc(&GmAgentLabelProc);
    GmViewSetPartProc(kGmViewChildWeaponBar, &GmWeaponBarProc);
    GmViewSetPartProc(kGmViewChildBundle, &GmBundleProc);
    GmViewSetPartProc(kGmViewChildSkillMonitor, &GmSkMonitorProc);
    GmViewSetPartProc(kGmViewChildEffects, &GmEffectProc);
    GmViewSetPartProc(kGmViewChildSkillUpkeep, &GmEffectProc);
    GmViewSetPartProc(kGmViewChildMissionProgress, &GmMissionProgressProc);
    GmViewSetPartProc(kGmViewChildLevelProgress, &GmLevelProgressProc);
    GmViewSetPartProc(kGmViewChildDamageMonitor, &GmDmgMonitorProc);
    GmViewSetPartProc(kGmViewChildBlurb, &GmBlurbProc);
    GmViewSetPartProc(kGmViewChildHint, &GmHintProc);
    GmViewSetPartProc(kGmViewChildNpcDialogue1, &GmAgentDialogueProc);
    GmViewSetPartProc(kGmViewChildNpcDialogue2, &GmAgentDialogueProc);
    GmViewSetPartProc(kGmViewChildUnlockBlurb, &GmUnlockBlurbProc);
    GmViewSetPartProc(kGmQuestCompleteViewChild, &GmQuestCompleteProc);
    GmViewSetPartProc(kGmViewChildMissionStatus, &GmMissionStatusProc);
    GmViewSetPartProc(uint32_t(kGmViewChildWindowFirst) + kGmWinAutoTourn, &AtnMainProc);
    // The score chart window and the score summary.
    GmViewSetPartProc(kGmViewChildWindowFirst + uint32_t(kGmWinScoreChart), &ScoreChartProc);
    GmViewSetPartProc(kGmViewChildWindowFirst + uint32_t(kGmWinObserveSelect), &ObGameSelectProc);
    GmViewSetPartProc(kGmViewChildWindowFirst + uint32_t(kGmWinPartySearch), &PtSearchProc);
    GmViewSetPartProc(kGmViewChildWindowFirst + uint32_t(kGmWinPartyMinions), PtMinionRosterProc);
    GmViewSetPartProc(kGmViewChildWindowFirst + uint32_t(kGmWinSelectMission), &GmSelectMissionProc);
    // The battle guide, opened by the view while the leader's battle selection is pending.
    GmViewSetPartProc(GmViewWindowDef(kGmWinPartyBattle).procPart, PtBattleGuideProc);
    GmViewSetPartProc(kGmViewChildScoreSummary, &ScoreSummaryProc);
    GmViewSetPartProc(GmViewWindowDef(kGmWinFeatBoard).procPart, &FeatBoardProc);
    GmViewSetPartProc(GmViewWindowDef(kGmWinQuest).procPart, &QuestLogProc);
    GmViewSetPartProc(kGmViewChildChat, &GmChatProc);
    // The book window, child 10 "Book" of the view.
    GmViewSetPartProc(10, &BookFrameProc);
    BkMainSetKindProc(0, &BookTomeProc);
    BkMainSetKindProc(1, &BookScrollProc);
    GmViewSetPartProc(GmViewWindowDef(kGmWinMapWindow).procPart, &MapWindowProc);
    GmViewSetPartProc(kGmViewChildWorldMap, &MapWorldProc);
    GmViewSetPartProc(GmViewWindowDef(kGmWinGuild).procPart, &GuildFrameProc);
    GuildSetPageProc(kGuildPageRoster, &GuildRosterProc);
    GuildSetPageProc(kGuildPageStatus, &GuildStatusProc);
    GuildSetPageProc(kGuildPageAlliance, &GuildAllianceProc);
    // The social windows.
    GmViewSetPartProc(GmViewWindowDef(kGmWinFriends).procPart, &GmFriendsProc);
    GmViewSetPartProc(GmViewWindowDef(kGmWinVote).procPart, &GmVoteProc);
    GmViewSetPartProc(GmViewWindowDef(kGmWinTrade).procPart, &GmTradeProc);
    // One procedure serves the pet commander rows of the player and of every hero slot.
    GmViewSetPartProc(GmViewWindowDef(kGmWinPetCommanderPlayer).procPart, &GmPetCommanderProc);
    GmViewSetPartProc(GmViewWindowDef(kGmWinAgentCommander0).procPart, &GmAgentCommanderProc);
    GmViewSetPartProc(GmViewWindowDef(kGmWinHairStyle).procPart, &GmHairStyleProc);
    GmViewSetPartProc(GmViewWindowDef(kGmDyeWindowRow).procPart, &GmDyeProc);
    GmViewSetPartProc(GmViewWindowDef(kGmMercenaryRosterRow).procPart, &GmMercenaryRosterProc);
    // The vendor window (rows "Vendor" and "NPCInteract" share its procedure) and its pages.
    GmViewSetPartProc(GmViewWindowDef(kGmWinVendor).procPart, &VnFrameProc);
    VnPageSetProc(kVnPageBuy, &VnBuyProc, &VnBuyAcceptRecord);
    VnPageSetProc(kVnPageSell, &VnSellProc);
    VnPageSetProc(kVnPageAcctNameSet, &VnAcctNameSetProc);
    VnPageSetProc(kVnPageTradeBuy, &VnTradeBuyPageProc, &VnTraderAcceptRecord);
    VnPageSetProc(kVnPageTradeSell, &VnTradeSellPageProc, &VnTraderAcceptRecord);
    VnPageSetProc(kVnPageGuildAddService, &VnGuildServicePageProc);
    VnPageSetProc(kVnPageGuildAdjustFaction, &VnGuildFactionPageProc, &VnGuildFactionAcceptRecord);
    VnPageSetProc(kVnPageGuildRegister, &VnGuildRegisterPageProc);
    VnPageSetProc(kVnPageGuildTabard, &VnGuildTabardPageProc);
    VnPageSetProc(kVnPageUnlockHero, &VnUnlockHeroPageProc);
    VnPageSetProc(kVnPageUnlockSkill, &VnUnlockSkillPageProc);
    VnPageSetProc(kVnPageUnlockItem, &VnUnlockItemPageProc);
    VnPageSetProc(kVnPageCollect, &VnCollectProc, &VnCollectAcceptRecord);
    VnPageSetProc(kVnPageCraft, &VnCraftProc, &VnCraftAcceptRecord);
    VnPageSetProc(kVnPageCustomize, &VnCustomizeProc);
    VnPageSetProc(kVnPageLearnSkill, &VnLearnSkillPageProc, &VnLearnSkillAcceptRecord);
    // The interaction window (row "NPCInteract" of the dialogs; the vendor's row of that name
    // runs the vendor procedure above).
    GmViewSetPartProc(GmViewWindowDef(kGmWinNpcInteract).procPart, &GmNpcInteractProc);
    GmViewSetPartProc(GmViewWindowDef(kGmWinHelpGuide).procPart, &GmHelpGuideProc);
    // The skill acquisition windows: capture (row 43), placement (44) and tome (45).
    GmViewSetPartProc(GmViewWindowDef(43).procPart, &GmSkCaptureProc);
    GmViewSetPartProc(GmViewWindowDef(44).procPart, &GmSkPlaceProc);
    GmViewSetPartProc(GmViewWindowDef(45).procPart, &GmSkTomeProc);
    // The attributes window (row 8) and the credits: the roll (view child 2) and the browser (3).
    GmViewSetPartProc(GmViewWindowDef(kGmWinAttributes).procPart, &AttribFrameProc);
    GmViewSetPartProc(2, &CreditsRollProc);
    GmViewSetPartProc(3, &CreditsRollProc);
    // The announcement window (row 7).
    GmViewSetPartProc(GmViewWindowDef(7).procPart, &GmAnnouncementProc);
    // The template windows: code (rows 46-47), load (48-49), manage (50) and save (51-52).
    GmViewSetPartProc(GmViewWindowDef(46).procPart, &TempltCodeProc);
    GmViewSetPartProc(GmViewWindowDef(48).procPart, &TempltLoadProc);
    GmViewSetPartProc(GmViewWindowDef(50).procPart, &TempltManageProc);
    GmViewSetPartProc(GmViewWindowDef(51).procPart, &TempltSaveProc);
    // The deck builder (row 10).
    GmViewSetPartProc(GmViewWindowDef(kGmWinDeckBuilder).procPart, &GmDeckBuilderProc);
    // The inventory windows.
    GmViewSetPartProc(GmViewWindowDef(kGmWinInventory).procPart, &InvProc);
    GmViewSetPartProc(GmViewWindowDef(kGmWinInvAuxiliary).procPart, &InvAuxProc);
    GmViewSetPartProc(GmViewWindowDef(kGmWinInvEquipSet).procPart, &InvEquipSetProc);
    GmViewSetPartProc(GmViewWindowDef(kGmWinInvAggregate).procPart, &InvAggregateProc);
    GmViewSetPartProc(GmViewWindowDef(18).procPart, &InvAccountProc); // "InvAccount"
    GmViewSetPartProc(GmViewWindowDef(kGmWinPvpItemCreate).procPart, &PvpItemCreateProc);
    // The view opens the upgrade window with its pending upgrade as the creation record.
    static_assert(sizeof(GmItemUseTarget) == sizeof(InvUpgradeCreate) &&
                      offsetof(GmItemUseTarget, answer) == offsetof(InvUpgradeCreate, answer) &&
                      offsetof(GmItemUseTarget, upgrade) == offsetof(InvUpgradeCreate, upgrade),
                  "the pending upgrade is the upgrade window's record");
    GmViewSetPartProc(GmViewWindowDef(22).procPart, &InvUpgradeProc); // "InvUpgrade"
    GmViewSetPartProc(GmViewWindowDef(40).procPart, &InvSalvageFrameProc); // "Salvage"
    InvSlotSetSalvageProc(&ItemCliSwapAgentItems); // request 125 {inventory, kit, item}
    // The money and item building blocks: the view's gold and item drop dialogs, its item
    // requests through the item helpers, and the guild editor's gold display.
    GmViewSetPartProc(kGmViewChildGoldDrop, &GmGoldSplitDropProc);
    GmViewSetPartProc(kGmViewChildItemDrop, &GmItemSplitDropProc);
    GmViewSetPartProc(kGmViewChildItemSplitMove, &GmItemSplitProc);
    // The view's prompts (the leave-observer, item drop and salvage confirmations) and the
    // promotion window.
    for (uint32_t prompt : {kGmViewChildLeaveObserver, kGmViewChildDropConfirm, kGmViewChildSalvage,
                            kGmViewChildSalvageAlt})
        GmViewSetPartProc(prompt, &UiCtlTextDialogProc);
    GmViewSetPartProc(kGmViewChildPromotion, &GmPromotionProc);
    GmViewSetItemHooks(&kViewItemHooks);
    GuildSetGoldProc(&GmGoldProc);
    ScoreSetHighlightProc(&CompassQuestEffectProc);
    GmViewSetPartProc(kGmViewChildCompass, &CompassFrameProc);
    GmMapWindowLayersInstall();
    // The creation pages.
    CharCreateSetPageProc(kCrChildChapter, &CrChapterProc);
    CharCreateSetPageProc(kCrChildProfession, &CrProfessionProc);
    CharCreateSetPageProc(kCrChildSex, &CrSexProc);
    CharCreateSetPageProc(kCrChildAppearance, &CrAppearanceProc);
    CharCreateSetPageProc(kCrChildBodyScale, &CrBodyScaleProc);
    CharCreateSetPageProc(kCrChildItemColor, &CrItemColorProc);
    CharCreateSetPageProc(kCrChildDoll, &CrAppearanceDollProc);
    UiScreenProcSet(kUiScreenCharCreate, &ClientStageCreateProc);
    UiScreenProcSet(kUiScreenOptions, &DlgOptionsProc);
    UiScreenProcSet(kUiScreenDevSound, &DlgDevSoundProc);
    // The account screens.
    UiScreenProcSet(kUiScreenAccountCreate, &ActCreateProc);
    UiScreenProcSet(kUiScreenAccountEdit, &ActEditProc);
    UiScreenProcSet(kUiScreenSkillTextOffer, &ActDlgConciseSkillTextOfferProc);
    // The in-game store ("Game" frame child 4).
    UiScreenProcSet(kUiScreenStore, &ClientStageStoreProc);
    StoreCheckoutSetCartPanelProc(&StoreCartPanelProc);
    StoreFrameSetPartProc(kStorePartStartPage, &StoreStartPageProc);
    StoreFrameSetPartProc(kStorePartStore, &StoreCatalogPartProc);
}
