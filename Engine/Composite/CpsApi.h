// CpsApi: the composites' C-style entry points. Player composites are handed out as
// HCompositePlayer, every other composite as HComposite; the two are registered under
// different tags, so a handle of one kind given to a function of the other is refused with a
// log line. One process-wide player composite, the current player, stands for the player's own
// character where the UI shows equipment without a handle. Main thread only.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Composite/CpsComponent.h"
#include "Engine/Composite/CpsData.h"
#include "Engine/Composite/CpsPlayer.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

enum class HCompositePlayer : uintptr_t { None = 0 }; // 'cmpp'
enum class HComposite : uintptr_t { None = 0 };       // 'comp'
constexpr uint32_t HandleTagCompositePlayer = HandleTag("cmpp");

// ---- Start and stop ----
void CompositeInit();
void CompositeShutdown();
// CompositeUpdate (the waiting composites' rebuilds) is declared in CpsBase.h.

// ---- Composite data ----
const uint16_t* CompositeGetList(uint32_t list, uint32_t race, uint32_t profession, uint32_t* count);
uint32_t CompositeGetKind(uint32_t compositeId);
uint32_t CompositeIsItem(uint32_t compositeId);
uint32_t CompositeMatches(uint32_t compositeId, uint32_t profession, uint32_t kind);
void CompositeCollectAllFiles(Array<uint32_t>* files);
void CompositeCollectFiles(uint32_t count, const uint32_t* compositeIds, Array<uint32_t>* files);
void CompositeCollectRecordFiles(const CompositeRecord* record, uint32_t lowResolution, Array<uint32_t>* files);

// ---- Player composites (a null handle means the current player where noted) ----
HCompositePlayer CompositePlayerCreate(uint32_t creationFlags, uint32_t sizeIndex, uint32_t appearance,
                                       const Vector3& position, HModel* outModel, float* outScale);
void CompositePlayerSetVisibility(HCompositePlayer h, uint32_t showBody, uint32_t hideBody, uint32_t showItem,
                                  uint32_t hideItem);
void CompositeSetCurrentPlayer(HCompositePlayer h); // null: none
uint32_t CompositePlayerSetAppearance(HCompositePlayer h, uint32_t appearance, float* outScale); // null: current
void CompositePlayerSetItem(HCompositePlayer h, uint32_t compositeId, uint32_t color, uint32_t dye); // null: current
void CompositePlayerClearItems(HCompositePlayer h);                                                 // null: current
void CompositePlayerClearEmblem(HCompositePlayer h);
void CompositePlayerSetTeamEmblem(HCompositePlayer h, uint32_t teamColor);
void CompositePlayerSetEmblem(HCompositePlayer h, const GuildTabard* tabard, uint32_t teamColor);
uint32_t CompositeGetEquipment(HCompositePlayer h, CompositeEquipment* out); // null: current
FileId CompositeGetItemGeometry(uint32_t compositeId);
HModel CompositeCreateItemModel(uint32_t itemId, const Vector3& position);

// ---- Every composite (either handle kind; a player handle converts with CompositeOfPlayer) ----
HComposite CompositeCreate(AgentId agent, uint32_t identity, const Vector3& position, HModel* outModel,
                           float* outScale);
HComposite CompositeCreateFromFiles(FileId modelFile, FileId geometryFile, const Vector3& position,
                                    HModel* outModel, float* outScale);
// A figure assembled from a look's two part lists (a hero's or a pet's, an unlocked hero's):
// each list word holds two 16-bit composite ids, low half first, 0 for none. The first part of
// the skeleton kind gives the model; every other part adds its geometry and paints its textures
// into the model's composite textures. Parts the composite data does not hold are logged and
// skipped; without a skeleton part there is no composite (null). Scale 1.0.
HComposite CompositeCreateFromParts(uint32_t partList, uint32_t secondPartList, const Vector3& position,
                                    HModel* outModel, float* outScale);
// The same handle seen as a composite of any kind (no new reference).
HComposite CompositeOfPlayer(HCompositePlayer h);
HModel CompositeGetModel(HComposite h);
void CompositeSetGeometryFromAgent(HComposite h, AgentId agent);
uint32_t CompositeGetSlotItem(HComposite h, uint32_t slot);
void CompositeSetSlotItem(HComposite h, uint32_t slot, uint32_t itemId, uint32_t dyeWord);
HModel CompositeGetLinkedModel(HComposite h, uint32_t slot);
uint32_t CompositeGetItemClassFlags(HComposite h, uint32_t slot);
// CompositeItemRedefined is declared in CpsBase.h.

// ---- Emblem textures ----
HGrTexture CompositeCreateEmblemTexture(uint32_t sizeIndex);

// ---- UI textures (never null) ----
HGrTexture CompositeLoadUiTexture(FileId modelFile);
HGrTexture CompositeLoadItemUiTexture(uint32_t itemId);
HGrTexture CompositeLoadUiTextureFlags(uint32_t id, uint32_t itemFlags);
HGrTexture CompositeLoadUiTextureColored(uint32_t id, uint32_t itemFlags, uint32_t color, uint32_t dye);

// The current player (no new reference), for the UI textures; null when none.
CICompositePlayer* CompositeCurrentPlayer();
