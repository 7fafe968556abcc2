// UiNeighbours: the entry points the user interface calls in the subsystems around it: models,
// map, sound, post-processing, agents, the in-game view and its windows' contexts, and the game
// services. One versioned table of calls (prefix UiNeighbours): the program's start-up fills it
// from the modules it links (ClientUiBind in App); tests fill it with recorders. An
// entry left empty does nothing and answers as for no map, no model, no agent, no server.
// Later parts of the interface add their entries here (and raise the version).
//
// Threads: set on the main thread before the interface starts; read on the main thread.
#pragma once

#include "Engine/Model/MdlApi.h"
#include "Engine/Services/MsProgress.h"
#include "Exe/ExeAddr.h"
#include "Engine/Frames/FrApi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct ItemCliLook;
struct ConstItemPvpUpgradeRow;
struct ConstItemPvpItemRow;
struct MsCliSummary;
struct UiTravelRequest;
struct UiCharSummaryValues;

// Changes whenever an entry is added or changes its meaning; UiNeighboursSet checks it.
constexpr uint32_t kUiNeighboursVersion = 16;

// The sound channels of the volume settings.
enum : uint32_t {
    kUiSndChannelBackground = 0,
    kUiSndChannelEffect = 1,
    kUiSndChannelUi = 2,
    kUiSndChannelMusic = 3,
    kUiSndChannelDialog = 4,
};

struct UiNeighbours {
    uint32_t version; // kUiNeighboursVersion

    // ---- Models ----
    // A model of a file (None without a model module), its drawing into a list, a sequence.
    HModel (*ModelCreate)(const wchar_t* name, const Vector3& position, uint32_t flags, const HGrTexture* textures);
    void (*ModelRender)(HModel model, Array<HGrModel>* models, float seconds, uint32_t renderFlags);
    void (*ModelPlaySequence)(HModel model, uint32_t id, uint32_t playFlags);
    void (*ModelImpostorsInitialize)();
    void (*ModelImpostorsShutdown)();
    // The model-effect definitions of a content file (by id; the name may be null).
    void (*ModelEffectsLoad)(uint32_t fileId, const wchar_t* name);

    // ---- Map ----
    // Loads a map and makes it current: 1 when a map is current (0 without a map module).
    uint32_t (*MapLoad)(const wchar_t* name, uint32_t loadFlag, MsProgressProc progress, void* user);
    void (*MapUnload)();
    // Options: 1 reflections, 2 terrain quality, 3 no detail levels. The empty entries keep the
    // value set for the getter (0 before any).
    void (*MapSetOption)(uint32_t option, uint32_t value);
    uint32_t (*MapGetOption)(uint32_t option);
    void (*MapApplyTerrainQuality)();

    // ---- Sound ----
    // A sound by wide path or packed file name; 0 when nothing plays.
    uintptr_t (*SndPlay)(const wchar_t* name, uint32_t flags);
    void (*SndSetWindow)(void* window);
    void (*SndUpdate)();
    void (*SndSetMasterVolume)(float level);              // 0 to 1
    void (*SndSetChannelVolume)(uint32_t channel, float level);
    void (*SndSetQuality)(int32_t quality);
    void (*SndSetOptimizeStereo)(uint32_t on);
    void (*SndSetHardware3d)(uint32_t on);
    void (*SndSetEax)(uint32_t on);
    void (*SndSetGlobalFocus)(uint32_t on);
    void (*SndStopAll)(uint32_t fadeMs);

    // ---- Post-processing ----
    // Starts the effect: non-zero when it runs (zero when the device cannot).
    uint32_t (*PostProcStart)();
    void (*PostProcStop)();

    // ---- Agents ----
    void (*AgentViewHideAll)();
    void (*AgentSetShadowQuality)(uint32_t quality);

    // ---- In-game view and its windows ----
    void (*GmCameraSetFov)(uint32_t fov);
    void (*GmCameraSetRotationSpeed)(float speed);
    // The game view's context with its companions (tournament, guild, help guide, observer,
    // person list): created in that order, destroyed together, reset when the account changes.
    void (*GmContextCreate)();
    void (*AtnContextCreate)();
    void (*GuildContextCreate)();
    void (*GmHelpGuideContextCreate)();
    void (*ObContextCreate)();
    void (*GmPersonListCreate)();
    void (*GmContextDestroy)();
    void (*GmContextReset)();
    // Range of a numeric preference of the game view (outputs already 0).
    void (*GmPrefRange)(uint32_t preference, int32_t* minimum, int32_t* maximum);
    // The loading screen's idle flag.
    void (*LdSetIdle)(uint32_t idle);

    // ---- Game services ----
    uint32_t (*MissionCliGetDistrictLanguage)();      // 0 without a district
    uint32_t (*MissionCliGetSessionFlag3)();
    void (*MissionCliSetTextLanguage)(int32_t language);
    void (*MissionCliSetAudioLanguage)(int32_t language);
    // The district kind of a map (17: not one of the service's maps).
    uint32_t (*MissionCliDistrictKind)(uint32_t map, uint32_t flag);
    // The current server's address; 0 (output zeroed) when there is none.
    uint32_t (*MissionCliServerAddress)(ExeSockAddr* out);

    // ---- Character models: stances, lights, dressing ----
    void (*ModelPlaySequenceIndex)(HModel model, uint32_t index, uint32_t playFlags);
    // The sequences with an id: their count (0 when none) and the first index.
    void (*ModelGetSequenceRange)(HModel model, uint32_t id, uint32_t* count, uint32_t* first);
    uint32_t (*ModelHasGraphics)(HModel model);
    // The model textures' lighting flag: non-zero when the character lights use half intensity.
    uint32_t (*ModelTexLightingFlag)();
    // An item (or 0) with its dye word on an equipment slot of a composite player.
    void (*CpsCompositeSetSlot)(uintptr_t composite, uint32_t slot, uint32_t item, uint32_t dye);
    // The item service: 1 when it knows the item; its definition's type byte and flags word
    // (1, outputs filled) or 0 (outputs 0) for an unknown item.
    uint32_t (*ItemCliItemExists)(uint32_t item);
    uint32_t (*ItemCliGetItemTypeFlags)(uint32_t item, uint32_t* type, uint32_t* flags);

    // ---- Name rules of the in-game view (kind: 0 character name, 1 guild name, 2 guild tag) ----
    // The name types offered in a territory (count 0 and null without the rules).
    const uint32_t* (*GmNameTypes)(uint32_t kind, int32_t territory, uint32_t* count);
    void (*GmNameLengths)(uint32_t kind, uint32_t type, uint32_t* minimum, uint32_t* maximum);
    uint32_t (*GmNameRuleMask)(uint32_t kind, uint32_t type);
    // Checks a name: the copy (size characters) with '#' for every character not allowed, the
    // broken-rule bits and the characters still free.
    void (*GmNameValidate)(uint32_t kind, wchar_t* copy, const wchar_t* name, uint32_t size, uint32_t type,
                           uint32_t* broken, uint32_t* left);
    // ---- Login and re-authentication ----
    // Clears the mission service's account content masks, and the friends service, before a
    // new login.
    void (*MissionCliResetContentMasks)();
    void (*FriendClear)();
    // The local player's number (0 when no character is in play) and the name of a player's
    // character (null when unknown).
    uint32_t (*MissionCliGetPlayerNumber)();
    const wchar_t* (*CharCliGetPlayerRawName)(uint32_t player);
    // Copies a character name without its decorations into dest (size characters, terminated);
    // the empty entry copies nothing and leaves dest empty.
    void (*ChatCopyBaseName)(wchar_t* dest, const wchar_t* name, uint32_t size);
    // The selection highlight drawn behind a selected row (created without argument; message
    // 70 hover on or off, 71 selected or not). The empty entry draws nothing.
    FrameProc GmCtlSelectionProc;
    // ---- Icons ----
    // The item service's look of an item (null for an unknown item), and the UI textures the
    // painting module makes of an item's look, a PvP upgrade record with its variant and a PvP
    // item record with extra texture flags. These entries may stay empty (null): the icons
    // then show the blank icon.
    const ItemCliLook* (*ItemCliGetItemInfo)(uint32_t item);
    HGrTexture (*ItemIconTexture)(const ItemCliLook* look);
    HGrTexture (*PvpUpgradeIconTexture)(const ConstItemPvpUpgradeRow* row, uint32_t variant);
    HGrTexture (*PvpItemIconTexture)(const ConstItemPvpItemRow* row, uint32_t textureFlags);

    // ---- Tabards ----
    // The tabard texture of a variant (0 small, 1 large) and its painting from a 28-byte
    // description (null: a blank tabard) with the caller's user word; the guild service's
    // tabard of a guild (0 = the player's own), 28 bytes or null when there is none. May stay
    // empty: a blank texture is used and no guild has a tabard.
    HGrTexture (*CpsTabardTextureCreate)(uint32_t variant);
    void (*CpsTabardTexturePaint)(HGrTexture texture, uint32_t variant, const uint8_t* description, uint32_t user);
    const uint8_t* (*GuildCliGetGuildTabard)(uint32_t guild);

    // ---- District selector ----
    // The mission service's current map (877 none) and district number. May stay empty (null):
    // the current instance is then unknown.
    uint32_t (*MissionCliGetMapId)();
    int32_t (*MissionCliGetDistrictNumber)();
    // ---- Characters outside the world: summaries, preview models ----
    // The summary codec of the mission service: 1 and out filled when the bytes hold a readable
    // summary (the empty entry reads nothing: 0, out zeroed); the write appends the bytes.
    int (*MissionCliReadSummary)(uint32_t size, const uint8_t* bytes, MsCliSummary* out, uint32_t* converted);
    void (*MissionCliWriteSummary)(const MsCliSummary* summary, std::vector<uint8_t>* out);
    // A field of the packed appearance word (0 without the rules).
    uint32_t (*CharCliUnpackAppearanceField)(uint32_t field, uint32_t word);
    uint32_t (*CharCliPackAppearanceField)(uint32_t field, uint32_t value);
    // Player composites by handle value (0 = none, or the current player where the composite
    // module says so): creation yields the model (None and 0 without composites); the look
    // answers 1 when taken in place; the handle is closed with HandleClose.
    uintptr_t (*CompositePlayerCreate)(uint32_t creationFlags, uint32_t sizeIndex, uint32_t appearance,
                                       const Vector3& position, HModel* outModel, float* outScale);
    uint32_t (*CompositePlayerSetAppearance)(uintptr_t composite, uint32_t appearance, float* outScale);
    void (*CompositePlayerSetItem)(uintptr_t composite, uint32_t compositeId, uint32_t color, uint32_t dye);
    void (*CompositePlayerClearItems)(uintptr_t composite);
    void (*CompositeSetCurrentPlayer)(uintptr_t composite);
    // More of a model: links, placement, fading, sequence info, link positions, scale (1 when
    // empty), effects and the camera for detail selection.
    void (*ModelAttach)(HModel parent, uint32_t key, HModel child, uint32_t linkFlags);
    void (*ModelDetach)(HModel parent, uint32_t key, HModel child);
    uint32_t (*ModelGetLinkLocation)(HModel model);
    void (*ModelSetPosition)(HModel model, const Vector3& position, const Vector3& forward);
    void (*ModelSetOpacity)(HModel model, uint32_t opacity);
    uint32_t (*ModelGetSequenceInfo)(HModel model, uint32_t index, ModelSequenceInfo* info);
    void (*ModelGetLinkPositions)(HModel model, uint32_t key, Array<Vector3>* positions, Array<Vector3>* directions);
    float (*ModelGetScale)(HModel model);
    void (*ModelAddEffect)(HModel model, uint32_t effectId);
    void (*ModelRemoveEffect)(HModel model, uint32_t effectId);
    void (*ModelViewChanged)(float cameraX, float cameraY, float cameraZ, float directionX, float directionY,
                             float directionZ);
    // ---- The screen machine ("Game" and root frames) ----
    // The chat modules drop their state; the player's friend status.
    void (*ChatDropState)();
    void (*FriendSetStatus)(uint32_t status);
    // The account name the mission service keeps ("" when none) and its setter.
    const wchar_t* (*MissionCliGetAccountName)();
    void (*MissionCliSetAccountName)(const wchar_t* name);
    // The mission service's screen state: reset when the "Game" frame starts, ended with it.
    void (*MissionCliScreenStateReset)();
    void (*MissionCliScreenStateEnd)();
    // 1 when the stored reconnect record carries the current id; clearing it.
    uint32_t (*MissionCliHasReconnectTarget)();
    void (*MissionCliClearReconnectTarget)();
    // A server error was shown; the pending map-server request is cancelled.
    void (*MissionCliErrorHandled)();
    void (*MissionCliCancelRequest)();
    // 1 when travel must ask for a map server (not connected, observing, or map state bit 0).
    uint32_t (*MissionCliTravelNeedsMapServer)();
    void (*MissionCliRequestMapServer)(const UiTravelRequest* request);
    void (*MissionCliSendTravel)(const UiTravelRequest* request, uint32_t flag);
    // 1 while a map is loaded.
    uint32_t (*MapIsLoaded)();
    // A coded line for a chat channel; the chat log learns that play started (1) or ended (0).
    void (*ChatAddLine)(uint32_t channel, const wchar_t* coded);
    void (*ChatLogPlay)(uint32_t playing);
    // Play ends: the mission service cancels its game requests.
    void (*MissionCliPlayEnded)();
    // Shows the agent views hidden by AgentViewHideAll; the agents' shadow quality (the empty
    // entries keep the value AgentSetShadowQuality set, 0 before any).
    void (*AgentViewShowAll)();
    uint32_t (*AgentGetShadowQuality)();
    // Model impostors one level off (0) or back on (1).
    void (*ModelImpostorsEnable)(uint32_t on);
    // The mission service finishes its connection step (pending map-server requests cancelled
    // once, the game connection's work stopped).
    void (*MissionCliFinishConnectStep)();
    // Reconnects to the game the stored reconnect record names: 0, or the error it answered.
    uint32_t (*MissionCliReconnect)();
    // The character in play for its summary: 1 and the values, 0 when there is no current
    // composite; the summary's bytes sent with the account name.
    uint32_t (*CharCliGetSummaryValues)(UiCharSummaryValues* out);
    void (*MissionCliSendSummary)(const uint8_t* bytes, uint32_t size, const wchar_t* account);
    // ---- The pre-game scene ----
    // The model clock, the wind, and a render target handed to a material slot of a model.
    void (*ModelAdvanceTime)(float seconds);
    void (*ModelSetWind)(const Vector3& wind);
    void (*ModelSetMaterialTarget)(HModel model, uint32_t slot, HGrTexture target);
    // The composites' clock; the kind of a composite id, whether it is an item, whether it suits
    // a profession (kind 17), the content files of composite ids (appended) and the geometry file
    // of one (0 when none).
    void (*CompositeAdvanceTime)(float seconds);
    uint32_t (*CompositeGetKind)(uint32_t component);
    uint32_t (*CompositeIsItem)(uint32_t component);
    uint32_t (*CompositeMatches)(uint32_t component, uint32_t profession, uint32_t kind);
    void (*CompositeCollectFiles)(uint32_t count, const uint32_t* components, Array<uint32_t>* files);
    uint32_t (*CompositeGetItemGeometry)(uint32_t component);
    // The sound listener at a position facing a unit direction.
    void (*SndSetListener)(const Vector3& position, const Vector3& forward);
    // A model's scale.
    void (*ModelSetScale)(HModel model, float scale);
    // ---- Options window: what the sound device and the post-processing report ----
    // The sound layer's settings as set (volumes 0 to 1, quality 0 to 4, switches 0 or 1), what
    // the device offers (more than 15 3-D voices; environmental effects), the kind of output
    // (1 to 4, anything else "other"), its reset to the defaults and the music plug-in's
    // status (1 to 3, anything else none). Empty entries answer 0: a device that offers nothing.
    float (*SndGetMasterVolume)();
    float (*SndGetChannelVolume)(uint32_t channel);
    int32_t (*SndGetQuality)();
    uint32_t (*SndGetGlobalFocus)();
    uint32_t (*SndGetHardware3d)();
    uint32_t (*SndGetEax)();
    uint32_t (*SndGetOptimizeStereo)();
    uint32_t (*SndHas3dVoices)();
    uint32_t (*SndHasEax)();
    uint32_t (*SndGetOutputKind)();
    void (*SndResetDefaults)();
    uint32_t (*SndGetPluginStatus)();
    // Whether the post-processing effect runs (the empty entry: no).
    uint32_t (*PostProcIsOn)();
    // ---- The screen machine: the session, the map and the services around the "Game" frame ----
    // The friends module's table and event handler, started with the "Game" frame and ended
    // with it.
    void (*FriendModuleStart)();
    void (*FriendModuleStop)();
    // The skill image cache: one more user, one less (the cache goes with its last user),
    // trimmed to 100 images on leaving the game, and a skill icon asked for by its file id (ids
    // that are no skill icon are logged and dropped).
    void (*GmSkillImagesAcquire)();
    void (*GmSkillImagesRelease)();
    void (*GmSkillImagesTrim)();
    void (*GmSkillImagesRequest)(uint32_t fileId);
    // The guild module refreshes after a login; the crash reporter's contact (account name).
    void (*GuildCliRefresh)();
    void (*CrashSetContact)(const wchar_t* account);
    // 1 while the mission service's connection flags 0x220 are set.
    uint32_t (*MissionCliConnectFlagsSet)();
    // The session is released: the current composite and the agent view go.
    void (*CompositeReleaseAll)();
    void (*AgentViewShutdown)();
    // A map was loaded: its id for the map and the sound layer, the music state (0 play the
    // music, 1 none), the map's rectangle {min x, min y, max x, max y} (zeroed when no map) for
    // the agent world, and the agent view started.
    void (*MapSetId)(uint32_t map);
    void (*SndSetMapId)(uint32_t map);
    void (*SndSetMusicState)(uint32_t state);
    void (*MapGetRect)(float rect[4]);
    void (*AgentWorldInit)(const float rect[4]);
    void (*AgentViewInit)();
    // The camera placed at a spawn place: eye and target out (left as they are when empty).
    void (*GmCameraFromSpawn)(const float spawn[2], uint32_t value, float eye[3], float target[3]);
    // One map update from a camera; the map drawn once into a list of its own and the scene
    // ended, so that the first frame finds everything loaded.
    void (*MapUpdate)(const float eye[3], const float target[3]);
    void (*MapDrawOnce)();
    // The chat edit module's two handlers of the notifications the root frame forwards.
    void (*ChatEditHandleA)(uint32_t code, intptr_t wparam, intptr_t lparam);
    void (*ChatEditHandleB)(uint32_t code, intptr_t wparam, intptr_t lparam);
    // The name of the character to play, for the mission service (at most 20 characters).
    void (*MissionCliSetCharacterName)(const wchar_t* name);
    // ---- Character creation ----
    // Requests of the creation screen; each answers 1 when it was sent (the empty entries send
    // nothing: 0). The name with two words (message 145: the look word and 0); the chapter and
    // profession (message 102); the dye option of an equipment slot 0-8 (message 138, option
    // at most 13); a player-versus-player item for the preview character (message 140: agent,
    // item number <= 339, count <= 3 upgrade numbers <= 389, colour, equipment slot, value).
    uint32_t (*MissionCliSendCreationName)(const wchar_t* name, const uint32_t words[2]);
    uint32_t (*CharCliSendCreationPair)(uint32_t chapter, uint32_t profession);
    uint32_t (*ItemCliSetPvpSlotOption)(uint32_t slot, uint32_t option);
    uint32_t (*ItemCliRequestPvpItem)(uint32_t agent, uint32_t itemNumber, uint32_t count, const uint16_t* upgrades,
                                      uint32_t colour, uint32_t slot, uint32_t value);
    // The controlled agent (0 none); the agent of the item service's inventory (0 when there is
    // none); the item an agent has in an equipment slot 0-8 (0 none); the equipment slot of an
    // item (9 none) and its second slot code (9 none).
    uint32_t (*CharCliGetControlledAgent)();
    uint32_t (*ItemCliGetInventoryAgent)();
    uint32_t (*ItemCliGetEquippedItem)(uint32_t agent, uint32_t slot);
    uint32_t (*ItemCliGetEquippedSlot)(uint32_t item);
    uint32_t (*ItemCliGetItemSlotCode)(uint32_t item);
    // The music state with a theme id of the sound layer; the composites' caches emptied.
    void (*SndSetMusicTheme)(uint32_t state, uint32_t theme);
    void (*CompositeCacheClear)();
    // ---- Options pages and the developer sound dialog ----
    // The in-game view's key-capture field: an edit that raises notification 12 with the key
    // code of a pressed key (-1 after Backspace empties it; key 116 ignored); message 78 with
    // an empty text empties it. The empty entry is a plain frame that reports nothing.
    FrameProc GmKeyCaptureProc;
    // The sound layer's 3-D defaults: rolloff, minimum and maximum distance factors, default
    // range in inches.
    void (*SndSet3dDefaults)(float rolloff, float minFactor, float maxFactor, float defaultRange);
    // ---- Account screens ----
    // The coded description of a skill in its concise (1) or full (0) form, from the in-game
    // view's skill texts. The empty entry answers the skill's name text with the concise flag as
    // its number argument (slot 1); a skill the tables do not know gives the "no text" id.
    const wchar_t* (*GmSkillDescriptionText)(uint32_t skill, uint32_t concise);
    // ---- Character creation pages ----
    // The number of choices of a composite list (10-13: faces and hair styles of each sex) for
    // a variant and profession (0 when the list is empty or unknown).
    uint32_t (*CompositeGetChoiceCount)(uint32_t list, uint32_t variant, uint32_t profession);
    // The window procedures of the in-game controls the creation pages build on: the character
    // doll view (the base of the look portraits and the preview doll), the dye swatch grid and
    // the item image. The empty entries are plain frames.
    FrameProc GmDollProc;
    FrameProc GmCtlColorPickProc;
    FrameProc GmCtlItemImageProc;
    // ---- The root frame's session ----
    // A session with a character starts: the chat module is dropped and made again (its log and
    // the chat edit's state).
    void (*ChatReset)();
    // The connection indicators' download tracking on (1) or off (0): on when the root starts
    // and when the in-game view is made, off while the loading screen owns the downloader's
    // progress. The empty entry does nothing.
    void (*DnStatSetEnabled)(uint32_t enabled);
    // ---- Observing and the map in play ----
    // The map last entered as a participant (877 when none); 1 while the player observes; the
    // instance type of the map in play; the map value the server sent for the character summary
    // (message 429). The empty entries answer 877, 0, 0 and 0.
    uint32_t (*MissionCliGetOwnMapId)();
    uint32_t (*MissionCliIsObserving)();
    uint32_t (*MissionCliGetInstanceType)();
    uint32_t (*MissionCliGetMapValue)();
    // ---- Character creation sessions ----
    // The mission service opens a character-creation session with the player-versus-player flag
    // (0 or 1): the server's creation map, its notice 0x10000092 opening the creation screen.
    // The empty entry asks nothing.
    void (*MissionCliStartCreation)(uint32_t pvp);
    // 1 when the stored reconnect record names the character of that 16-byte key (the login
    // reply's character key), else 0; the empty entry answers 0.
    uint32_t (*MissionCliHasReconnectFor)(const uint8_t key[16]);
    // The character to play, for the mission service: its key and its name (at most 20
    // characters). The empty entry tells nobody.
    void (*MissionCliSetPlayCharacter)(const uint8_t key[16], const wchar_t* name);
    // ---- The pre-game scene's lighting ----
    // The models' doubled lighting (1 while the scene is up, 0 when it goes); the empty entry
    // leaves it as it is.
    void (*ModelSetDoubleLighting)(uint32_t mode);
};

// The entries in table order, for the installation and for the checks that walk the table
// (X(name) for each entry; the static checks below keep it equal to the struct).
#define UI_NEIGHBOURS_ENTRIES(X) \
    X(ModelCreate) X(ModelRender) X(ModelPlaySequence) X(ModelImpostorsInitialize) X(ModelImpostorsShutdown) \
    X(ModelEffectsLoad) X(MapLoad) X(MapUnload) X(MapSetOption) X(MapGetOption) X(MapApplyTerrainQuality) \
    X(SndPlay) X(SndSetWindow) X(SndUpdate) X(SndSetMasterVolume) X(SndSetChannelVolume) X(SndSetQuality) \
    X(SndSetOptimizeStereo) X(SndSetHardware3d) X(SndSetEax) X(SndSetGlobalFocus) X(SndStopAll) \
    X(PostProcStart) X(PostProcStop) X(AgentViewHideAll) X(AgentSetShadowQuality) X(GmCameraSetFov) \
    X(GmCameraSetRotationSpeed) X(GmContextCreate) X(AtnContextCreate) X(GuildContextCreate) \
    X(GmHelpGuideContextCreate) X(ObContextCreate) X(GmPersonListCreate) X(GmContextDestroy) X(GmContextReset) \
    X(GmPrefRange) X(LdSetIdle) X(MissionCliGetDistrictLanguage) X(MissionCliGetSessionFlag3) \
    X(MissionCliSetTextLanguage) X(MissionCliSetAudioLanguage) X(MissionCliDistrictKind) \
    X(MissionCliServerAddress) X(ModelPlaySequenceIndex) X(ModelGetSequenceRange) X(ModelHasGraphics) \
    X(ModelTexLightingFlag) X(CpsCompositeSetSlot) X(ItemCliItemExists) X(ItemCliGetItemTypeFlags) \
    X(GmNameTypes) X(GmNameLengths) X(GmNameRuleMask) X(GmNameValidate) X(MissionCliResetContentMasks) \
    X(FriendClear) X(MissionCliGetPlayerNumber) X(CharCliGetPlayerRawName) X(ChatCopyBaseName) \
    X(GmCtlSelectionProc) X(ItemCliGetItemInfo) X(ItemIconTexture) X(PvpUpgradeIconTexture) \
    X(PvpItemIconTexture) X(CpsTabardTextureCreate) X(CpsTabardTexturePaint) X(GuildCliGetGuildTabard) \
    X(MissionCliGetMapId) X(MissionCliGetDistrictNumber) X(MissionCliReadSummary) X(MissionCliWriteSummary) \
    X(CharCliUnpackAppearanceField) X(CharCliPackAppearanceField) X(CompositePlayerCreate) \
    X(CompositePlayerSetAppearance) X(CompositePlayerSetItem) X(CompositePlayerClearItems) \
    X(CompositeSetCurrentPlayer) X(ModelAttach) X(ModelDetach) X(ModelGetLinkLocation) X(ModelSetPosition) \
    X(ModelSetOpacity) X(ModelGetSequenceInfo) X(ModelGetLinkPositions) X(ModelGetScale) X(ModelAddEffect) \
    X(ModelRemoveEffect) X(ModelViewChanged) X(ChatDropState) X(FriendSetStatus) X(MissionCliGetAccountName) \
    X(MissionCliSetAccountName) X(MissionCliScreenStateReset) X(MissionCliScreenStateEnd) \
    X(MissionCliHasReconnectTarget) X(MissionCliClearReconnectTarget) X(MissionCliErrorHandled) \
    X(MissionCliCancelRequest) X(MissionCliTravelNeedsMapServer) X(MissionCliRequestMapServer) \
    X(MissionCliSendTravel) X(MapIsLoaded) X(ChatAddLine) X(ChatLogPlay) X(MissionCliPlayEnded) \
    X(AgentViewShowAll) X(AgentGetShadowQuality) X(ModelImpostorsEnable) X(MissionCliFinishConnectStep) \
    X(MissionCliReconnect) X(CharCliGetSummaryValues) X(MissionCliSendSummary) X(ModelAdvanceTime) \
    X(ModelSetWind) X(ModelSetMaterialTarget) X(CompositeAdvanceTime) X(CompositeGetKind) X(CompositeIsItem) \
    X(CompositeMatches) X(CompositeCollectFiles) X(CompositeGetItemGeometry) X(SndSetListener) \
    X(ModelSetScale) X(SndGetMasterVolume) X(SndGetChannelVolume) X(SndGetQuality) X(SndGetGlobalFocus) \
    X(SndGetHardware3d) X(SndGetEax) X(SndGetOptimizeStereo) X(SndHas3dVoices) X(SndHasEax) \
    X(SndGetOutputKind) X(SndResetDefaults) X(SndGetPluginStatus) X(PostProcIsOn) X(FriendModuleStart) \
    X(FriendModuleStop) X(GmSkillImagesAcquire) X(GmSkillImagesRelease) X(GmSkillImagesTrim) \
    X(GmSkillImagesRequest) X(GuildCliRefresh) X(CrashSetContact) X(MissionCliConnectFlagsSet) \
    X(CompositeReleaseAll) X(AgentViewShutdown) X(MapSetId) X(SndSetMapId) X(SndSetMusicState) X(MapGetRect) \
    X(AgentWorldInit) X(AgentViewInit) X(GmCameraFromSpawn) X(MapUpdate) X(MapDrawOnce) X(ChatEditHandleA) \
    X(ChatEditHandleB) X(MissionCliSetCharacterName) X(MissionCliSendCreationName) X(CharCliSendCreationPair) \
    X(ItemCliSetPvpSlotOption) X(ItemCliRequestPvpItem) X(CharCliGetControlledAgent) \
    X(ItemCliGetInventoryAgent) X(ItemCliGetEquippedItem) X(ItemCliGetEquippedSlot) X(ItemCliGetItemSlotCode) \
    X(SndSetMusicTheme) X(CompositeCacheClear) X(GmKeyCaptureProc) X(SndSet3dDefaults) \
    X(GmSkillDescriptionText) X(CompositeGetChoiceCount) X(GmDollProc) X(GmCtlColorPickProc) \
    X(GmCtlItemImageProc) X(ChatReset) X(DnStatSetEnabled) X(MissionCliGetOwnMapId) \
    X(MissionCliIsObserving) X(MissionCliGetInstanceType) X(MissionCliGetMapValue) X(MissionCliStartCreation) \
    X(MissionCliHasReconnectFor) X(MissionCliSetPlayCharacter) X(ModelSetDoubleLighting)

enum UiNeighbourIndex : uint32_t {
#define UI_NEIGHBOUR_INDEX(name) kUiN_##name,
    UI_NEIGHBOURS_ENTRIES(UI_NEIGHBOUR_INDEX)
#undef UI_NEIGHBOUR_INDEX
    kUiNeighbourCount
};

namespace ui_neighbours_detail {
// Every entry is one pointer, in the list's order, and the list leaves none out.
constexpr size_t kOffsets[] = {
#define UI_NEIGHBOUR_OFFSET(name) offsetof(UiNeighbours, name),
    UI_NEIGHBOURS_ENTRIES(UI_NEIGHBOUR_OFFSET)
#undef UI_NEIGHBOUR_OFFSET
};
constexpr bool InTableOrder() {
    for (size_t i = 0; i < kUiNeighbourCount; ++i)
        if (kOffsets[i] != kOffsets[0] + i * sizeof(void*)) return false;
    return true;
}
} // namespace ui_neighbours_detail
static_assert(ui_neighbours_detail::InTableOrder(), "UI_NEIGHBOURS_ENTRIES follows UiNeighbours entry by entry");
static_assert(sizeof(UiNeighbours) == ui_neighbours_detail::kOffsets[0] + kUiNeighbourCount * sizeof(void*),
              "UI_NEIGHBOURS_ENTRIES names every entry of UiNeighbours");

// Copies the table, empty entries replaced by ones that do nothing; null restores the empty
// table. A table of another version is refused whole (logged, naming the table and both
// versions; the table in force stays): false. True when the table was taken.
bool UiNeighboursSet(const UiNeighbours* table);
// The table in force (never null entries).
const UiNeighbours& UiNb();
