// ClientUi: see ClientUi.h.
#include "Client/Main/ClientUi.h"

#include "Client/Main/ClientStage.h"
#include "Client/Main/ClientUiPaint.h"

#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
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
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Gr/PostProcManager.h"
#include "Engine/Map/MapApi.h"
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
#include "Ui/UiPregame.h"
#include "Ui/Dialogs/DlgOptions.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiScreens.h"

namespace {

// The sound handle leaves as an integer, so users of the table need no sound type. Zero-extension
// or truncation is not a concern for a handle that fits uintptr_t.
uintptr_t Play(const wchar_t* name, uint32_t flags) { return static_cast<uintptr_t>(SndPlay(name, flags)); }
// The table passes the window as void*, and the cast restores the Win32 window type, so the
// pointer must really be a window handle.
void SetWindow(void* window) { SndSetWindow(static_cast<HWND__*>(window)); }
void SetOptimizeStereo(uint32_t on) { SndSetOptimizeStereo(on); }
// Start answers with the state after the attempt rather than with a result of PostProcInit itself.
// The PostProcIsOn entry uses the same query, so the two agree about whether post-processing is
// up.
uint32_t StartPostProc() {
    PostProcInit();
    return PostProcIsInitialised();
}
void HideAgents() { AgentViewHideAll(); }
void ShowAgents() { AgentViewShowAll(); }
void SetTextLanguage(int32_t language) { MissionCliSetTextLanguage(language); }
void SetAudioLanguage(int32_t language) { MissionCliSetAudioLanguage(language); }
// Models are closed through the general handle call, which is why the handle is reinterpreted as a
// HandleRecord. This function goes into the 3D model control's call table, not into the UI's
// neighbour table.
void CloseModel(HModel model) { HandleClose(reinterpret_cast<HandleRecord*>(model)); }
// Both output pointers may be null. For an unknown item the outputs given are still written, as 0,
// and the function returns 0, so a caller tells an item of type 0 from a missing one by the return
// value alone.
uint32_t ItemInfo(uint32_t item, uint32_t* type, uint32_t* flags) {
    const ItemCliLook* look = ItemCliFindItemInfo(item);
    if (type) *type = look ? look->type : 0;
    if (flags) *flags = look ? look->flags : 0;
    return look ? 1 : 0;
}
// Gives the tabard record as raw bytes; whoever reads it must agree with the guild service about
// its layout.
const uint8_t* GuildTabardOf(uint32_t guild) {
    return reinterpret_cast<const uint8_t*>(GuildCliGetGuildTabard(guild));
}
// The composite's handle is returned as an integer, and SetLook, SetItem, ClearItems and
// SetCurrentPlayer cast it back. Only a value obtained here fits those calls. The model and the
// scale come back through the two pointers, which are passed on without a check.
uintptr_t CreatePlayer(uint32_t flags, uint32_t size, uint32_t look, const Vector3& position, HModel* model,
                       float* scale) {
    return uintptr_t(CompositePlayerCreate(flags, size, look, position, model, scale));
}
// Returns the composite module's answer as it is, and passes the scale pointer along, since a
// change of look can bring a new scale with it.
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
    // The [2] in the parameter is not enforced by the language, which treats it as a pointer, so
    // the caller must supply two words.
    return MissionCliSendCreationName(name, words) ? 1 : 0;
}
uint32_t SendCreationPair(uint32_t chapter, uint32_t profession) {
    return CharCliSendCreationPair(chapter, profession) ? 1 : 0;
}
uint32_t SetPvpSlotOption(uint32_t slot, uint32_t option) { return ItemCliSetPvpSlotOption(slot, option) ? 1 : 0; }
// The upgrades array and its count travel as separate arguments and are not compared here, so
// count must not exceed the number of elements behind upgrades.
uint32_t RequestPvpItem(uint32_t agent, uint32_t number, uint32_t count, const uint16_t* upgrades, uint32_t colour,
                        uint32_t slot, uint32_t value) {
    return ItemCliRequestPvpItem(agent, number, count, upgrades, colour, slot, value) ? 1 : 0;
}
// The inventory is tested first, so the agent is asked for only when there is one. The answer 0
// therefore stands for no inventory.
uint32_t InventoryAgent() { return ItemCliHasInventory() ? ItemCliGetInventoryAgent() : 0; }
// Answers only for the agent that owns the held inventory; for another agent the result is 0, the
// same as for a slot that is refused.
uint32_t EquippedItem(uint32_t agent, uint32_t slot) {
    // Slots run from 0 to 8. The order of the tests matters: the inventory's agent is read only
    // after the inventory is known to exist. For example, slot 9 returns 0 at the first test
    // without touching the item service.
    if (slot > 8 || !ItemCliHasInventory() || agent != ItemCliGetInventoryAgent()) return 0;
    return ItemCliGetEquippedItem(agent, slot, nullptr);
}
// The answer 9 is one past the last slot EquippedItem accepts, so it means no slot. Passing it
// back to EquippedItem gives 0 rather than some other item.
uint32_t EquippedSlot(uint32_t item) { return ItemCliItemExists(item) ? ItemCliGetEquippedSlot(item) : 9; }
// Derives the slot from the item's type, so it does not depend on whether the item is being worn,
// unlike EquippedSlot. An unknown item gives the same 9.
uint32_t ItemSlotCode(uint32_t item) {
    const ItemCliLook* look = ItemCliFindItemInfo(item);
    return look ? ItemCliGetTypeEquipSlot(look->type) : 9;
}
// The count is used only when the list call succeeds; on failure the caller gets 0, even if the
// call had already written to count.
uint32_t ChoiceCount(uint32_t list, uint32_t variant, uint32_t profession) {
    uint32_t count = 0;
    return CompositeGetList(list, variant, profession, &count) ? count : 0;
}

} // namespace

// Works in three steps: the UI's neighbour table, then the model calls of the 3D control, then the
// screen and page procedures. The tables are thus in place before a screen that may use them is
// registered.
void ClientUiBind() {
    // The braces clear the table first, so an entry left unassigned below does not hold a stray
    // pointer.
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
    // Bound to the wrapper because the UI wants to know whether the start worked; the stop entry
    // next to it needs no answer and takes the shutdown function directly.
    t.PostProcStart = &StartPostProc;
    t.PostProcStop = &PostProcShutdown;
    t.AgentViewHideAll = &HideAgents;
    // The in-game view's context and camera.
    t.GmContextCreate = &GmContextCreate;
    t.GmContextDestroy = &GmContextDestroy;
    t.GmContextReset = &GmContextReset;
    t.GmCameraSetFov = &GmCameraSetFov;
    t.GmCameraSetRotationSpeed = &GmCameraSetRotationSpeed;
    t.GmCameraFromSpawn = &GmCameraFromSpawn;
    t.GmPrefRange = &GmPrefRange;
    t.MissionCliGetDistrictLanguage = &MissionCliGetDistrictLanguage;
    t.MissionCliGetSessionFlag3 = &MissionCliGetSessionFlag3;
    t.MissionCliSetTextLanguage = &SetTextLanguage;
    t.MissionCliSetAudioLanguage = &SetAudioLanguage;
    t.ModelPlaySequenceIndex = &ModelPlaySequenceIndex;
    t.ModelGetSequenceRange = &ModelGetSequenceRange;
    t.ModelHasGraphics = &ModelHasGraphics;
    // The flag behind this entry is the model's double lighting setting.
    t.ModelTexLightingFlag = &ModelGetDoubleLighting;
    t.ItemCliItemExists = &ItemCliItemExists;
    // This entry copies out type and flags, so the caller holds no pointer into the item service.
    // The next entry hands out the record itself.
    t.ItemCliGetItemTypeFlags = &ItemInfo;
    // The result is null for an item that is not found, the same case ItemInfo and ItemSlotCode
    // test for, so a user of this entry must test it too.
    t.ItemCliGetItemInfo = &ItemCliFindItemInfo; // the UI asks of items that may have gone
    t.ItemIconTexture = &ClientUiItemIcon;
    // The PvP icon entries stay empty (blank icons) until the PvP tables name their model files.
    t.CpsTabardTextureCreate = &ClientUiTabardTexture;
    t.CpsTabardTexturePaint = &ClientUiTabardPaint;
    t.GuildCliGetGuildTabard = &GuildTabardOf;
    // The selection highlight joins when its module exists.
    t.MissionCliResetContentMasks = &MissionCliResetContentMasks;
    t.FriendClear = &FriendClear;
    t.MissionCliGetPlayerNumber = &MissionCliGetPlayerNumber;
    t.CharCliGetPlayerRawName = &CharCliGetPlayerRawName;
    // The size is the last argument, after the source name, and belongs to dest.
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
    // The pre-game scene. The composites' clock and the models' material targets join when
    // their modules have them.
    t.ModelAdvanceTime = &ModelAdvanceTime;
    t.ModelSetWind = &ModelSetWind;
    t.CompositeGetKind = &CompositeGetKind;
    t.CompositeIsItem = &CompositeIsItem;
    t.CompositeMatches = &CompositeMatches;
    t.CompositeCollectFiles = &CompositeCollectFiles;
    // The lambda turns the geometry value into a uint32_t, as the table has no type of its own for
    // it.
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
    // The theme entry takes the full sound call, whose arguments are the state and then the theme.
    // The SndSetMusicState entry further down supplies a state alone.
    t.SndSetMusicTheme = &SndSetMusicState;
    t.CompositeCacheClear = &CompositeCacheClear;
    t.SndSet3dDefaults = &SndSet3dDefaults;
    t.CompositeGetChoiceCount = &ChoiceCount;
    // A map's session: the map's rectangle for the agent world, the sound layer's map and
    // music state, the agent view's start and end, the character to play.
    t.MapIsLoaded = &MapIsLoaded;
    // Without a loaded map the caller receives four zeros, so the array is written in either case.
    // The order is left, top, right, bottom.
    t.MapGetRect = [](float rect[4]) {
        Rect r{0, 0, 0, 0};
        // The test guards the query, so MapGetRect is not called without a map and r keeps its
        // zeros.
        if (MapIsLoaded()) MapGetRect(&r);
        rect[0] = r.left;
        rect[1] = r.top;
        rect[2] = r.right;
        rect[3] = r.bottom;
    };
    // The braces fill Rect in its declared member order. An array written by the MapGetRect entry
    // can be passed here unchanged only while that order is left, top, right, bottom.
    t.AgentWorldInit = [](const float rect[4]) { AgentWorldSetBounds(Rect{rect[0], rect[1], rect[2], rect[3]}); };
    t.SndSetMapId = &SndSetMapId;
    // Changes the state and keeps the theme: the current theme is read at the moment of the call
    // and handed back as the second argument.
    t.SndSetMusicState = [](uint32_t state) { SndSetMusicState(state, SndGetMusicTheme()); };
    t.AgentViewInit = &AgentViewInit;
    t.AgentViewShowAll = &ShowAgents;
    t.AgentViewShutdown = &AgentViewShutdown;
    t.MissionCliSetCharacterName = &MissionCliSetCharacterName;
    // Comes after the last assignment, so the UI is handed a complete table.
    UiNeighboursSet(&t);
    // The initialiser is positional: create, close, render, play sequence, has graphics. It must
    // follow the member order of Ctl3dModelCalls, and a reordering there has to be repeated here.
    const Ctl3dModelCalls models = {&ModelCreate, &CloseModel, &ModelRender, &ModelPlaySequence, &ModelHasGraphics};
    Ctl3dModelSetCalls(&models);
    // The screens of the login subsystem the UI core opens.
    UiScreenProcSet(kUiScreenNetCancel, &DlgNetCancelProc);
    UiScreenProcSet(kUiScreenReauth, &ActDlgAuthProc);
    UiScreenProcSet(kUiScreenChangeEmail, &ActCtlChangeEmailProc);
    // The login screen's own procedure, watched for the stage screenshots (ClientStage.h).
    UiScreenProcSet(kUiScreenLogin, &ClientStageLoginProc);
    UiScreenProcSet(kUiScreenCharSelect, &UiChSelectProc);
    UiScreenProcSet(kUiScreenPreGame, &UiPregameProc);
    // The kind page is registered as a screen, while the other creation pages go through
    // CharCreateSetPageProc.
    UiScreenProcSet(kUiScreenKindPage, &CrKindProc);
    // The creation pages.
    CharCreateSetPageProc(kCrChildChapter, &CrChapterProc);
    CharCreateSetPageProc(kCrChildProfession, &CrProfessionProc);
    CharCreateSetPageProc(kCrChildSex, &CrSexProc);
    CharCreateSetPageProc(kCrChildAppearance, &CrAppearanceProc);
    CharCreateSetPageProc(kCrChildBodyScale, &CrBodyScaleProc);
    CharCreateSetPageProc(kCrChildItemColor, &CrItemColorProc);
    CharCreateSetPageProc(kCrChildDoll, &CrAppearanceDollProc);
    // Registered after its pages, so the creation screen cannot be opened through this table while
    // a page procedure is still unset.
    UiScreenProcSet(kUiScreenCharCreate, &CharCreateProc);
    UiScreenProcSet(kUiScreenOptions, &DlgOptionsProc);
    UiScreenProcSet(kUiScreenDevSound, &DlgDevSoundProc);
    // The account screens. The skill-text offer's descriptions (the neighbour table's
    // GmSkillDescriptionText) join when the in-game view's skill texts exist.
    UiScreenProcSet(kUiScreenAccountCreate, &ActCreateProc);
    UiScreenProcSet(kUiScreenAccountEdit, &ActEditProc);
    UiScreenProcSet(kUiScreenSkillTextOffer, &ActDlgConciseSkillTextOfferProc);
}
