// GmApi: the in-game view's public functions (prefix Gm) and the game-view context GmContext.
// The UI core, the options dialogs and the in-game windows call them; most forward to the
// camera (Ui/Game/GmCam.h), the skill text helpers or the skill icon texture cache (reached
// through hooks that those modules fill; until then: no text, nothing done). A few decide
// something themselves: the map access code, the text display time, the item unlock text and
// the two control tests.
//
// The context is created and destroyed with the UI context and reset when the UI context's key
// changes; a reset keeps the record and its arrays' storage. GmContextGet without a context,
// a second creation and a null text of GmGetTextSeconds are programming errors (asserted,
// source "GmApi").
// Threads: the main thread only.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/Agent.h"

#include <cstdint>

struct PathPos;

struct GmCommanderRecord {
    int32_t number; // the hero's place among the player's heroes, -1 until numbered
    uint32_t slot; // commander slot 0-6
    uint32_t heroKey;
};

struct GmContext {
    uint32_t deckPages[8];                    // the player (0) and heroes 0-6 (1-7)
    Array<GmCommanderRecord> commanderRecords; // sorted by hero key
    uint32_t commanderSlots[7];               // hero key per commander slot (0 = free)
    float inventoryScale;                     // 1.0 to 3.5
    uint32_t professionFilter;                // 11: none
    Array<uint16_t> text1;
    Array<uint16_t> text2;
    uint32_t partySearchTab;
};

GmContext* GmContextGet();
void GmContextCreate();
void GmContextDestroy();
void GmContextReset();
// 1 while a context exists.
uint32_t GmContextExists();

// Hooks the later parts of the in-game view fill (null entries do nothing).
struct GmApiHooks {
    void (*SkillListResetStates)();
    void (*DescribeSkillRange)(uint32_t skill, Array<wchar_t>* buffer);
    void (*IconCacheAcquire)();
    void (*IconCacheRelease)();
    uint32_t (*IconCacheExists)();
    void (*IconCacheTrim)(uint32_t count);
    // The value list of numeric preference n (pairs of u32 {value, text}); null and 0 when none.
    const uint32_t* (*PrefValueList)(uint32_t preference, uint32_t* pairs);
};
void GmApiSetHooks(const GmApiHooks& hooks);

void GmGetPreviewEye(const PathPos& ground, float yaw, Vector3* eye, Vector3* lookAt);
float GmSetFieldOfView(float degrees);
void GmSetMouseSensitivity(float value);
void GmDescribeSkillRange(uint32_t skill, Array<wchar_t>* buffer);
void GmSkillIconCacheAcquire();
void GmSkillIconCacheRelease();
void GmSkillIconCacheTrim();
void GmGetPrefValueList(uint32_t preference, const uint32_t** list, uint32_t* pairs);
// The map's type, but 5 or 10 for map 38 by the character's bits for maps 116 to 118, and 10 for
// a locked map of worlds 4 and 5 the character has not unlocked; 0 above map 876.
uint32_t GmGetMapAccessCode(uint32_t mapId);
float GmGetTextSeconds(const wchar_t* text);
uint32_t GmGetItemUnlockText(uint32_t itemType, uint32_t flags);
uint32_t GmCanControlAgent(AgentId agent);
uint32_t GmCanControlPlayer(uint32_t player);
void GmViewGetClientSize(uint32_t* width, uint32_t* height);

// The neighbour entries the UI core calls (the composition root binds them).
// The field of view from the options page or the preferences, clamped into the page's range
// (50 to 100 degrees).
void GmCameraSetFov(uint32_t degrees);
void GmCameraSetRotationSpeed(float speed);
// The camera at a spawn point: value holds the yaw's bits (a yaw that is not finite counts as
// 0); the outputs stay as they are without a map.
void GmCameraFromSpawn(const float spawn[2], uint32_t value, float eye[3], float target[3]);
// The range of a numeric preference: the smallest and largest value of its value list (the
// outputs stay 0 without one).
void GmPrefRange(uint32_t preference, int32_t* minimum, int32_t* maximum);

// 1 while a key bound to key command 148 (the signal modifier) is held; 0 while observing.
uint32_t GmCommandKey148Held();
