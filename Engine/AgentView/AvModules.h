// AvModules: the agent view's table of calls into its own modules that come later than the
// code calling them (the shadows behind the preference getter, the view manager behind agent
// triggers, ...). Each module sets its own entries when it starts; an empty entry does nothing
// and answers the "none" value written beside it. Tests fill entries with doubles and reset
// the table afterwards.
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

namespace IAgentView {
class CTrigger;
}
class CAgentView;
class CAgentViewChar;
struct ConstColorAdjust;

// A ground ring of the selection module (a map overlay it owns); 0 for none.
using AvRing = uintptr_t;

struct AgentViewModuleCalls {
    // The shadow quality level, 0 to 4 (shadows). None: 0.
    uint32_t (*AgentShadowGetLevel)();
    // Hands an agent trigger to the OnTrigger operation of its agent's view: 1 when the agent
    // has a view, 0 when it has none (view manager). None: 0, the trigger is dropped.
    uint32_t (*AgentViewDeliverTrigger)(AgentId id, IAgentView::CTrigger* trigger);

    // ---- Selection, hover and target cycling ------------------------------------------------
    void (*AgentSelectInit)();
    void (*AgentSelectShutdown)();
    void (*AgentSelectUpdate)(float elapsed);
    // A view was added (re-selects an agent that was selected before its view went away).
    void (*AgentSelectOnViewAdded)(AgentId id);
    void (*AgentSelectOnViewRemoved)(AgentId id, uint32_t isCharacter);
    // 1 saves and clears the selected, hovered and marked agents; 0 restores them.
    void (*AgentSelectSuspend)(uint32_t suspend);
    // A ring of style 0 to 2 and the radius. None: 0, no ring.
    AvRing (*AgentSelectCreateRing)(uint32_t style, float radius);
    void (*AvRingPlace)(AvRing ring, const PathPos& at, const Vector2& direction);
    void (*AvRingSetColor)(AvRing ring, Color32 colour);
    void (*AvRingClose)(AvRing ring);
    // Drops a view whose cycle link is linked from the cycler's visited list (unlinks it).
    void (*AgentViewCycleForget)(CAgentView* view);

    // ---- Character views (the character module) ---------------------------------------------
    // Constructs a character view (kind 219). None: no view.
    CAgentView* (*AvCharCreate)(AgentId id, uint32_t identity, uint32_t allegiance, uint32_t playerNumber);
    void (*AvCharStartup)();
    void (*AvCharShutdown)();
    void (*AvCharRetryPending)();
    void (*AvCharUpdateRecords)(float elapsed);
    // 1 when the character action queue is congested. None: 0.
    uint32_t (*AvCharIsQueueCongested)();
    void (*AvCharFlushTemplate)();
    void (*AvCharMarkerAdvance)(float elapsed);
    // Tells a character view that it is (1) or no longer is (0) the player's.
    void (*AvCharSetPlayer)(CAgentView* view, uint32_t isPlayer);
    void (*AvCharStopCinematic)(CAgentView* view);
    void (*AgentViewRefreshWeapons)(AgentId id, uint32_t clear);
    void (*AvCharAddDrop)(AgentId item, AgentId dropper);
    void (*AvMannequinRender)(const Vector3& camera, Array<HGrModel>* models, float elapsed);
    void (*AvMannequinShutdown)();
    void (*AvAnimSetShutdown)();

    // ---- Gadget and item views --------------------------------------------------------------
    // Constructs a gadget view (kind 512) / an item view (kind 1024). None: no view.
    CAgentView* (*AvGadgetCreate)(AgentId id, const void* record);
    void (*AvGadgetAddDrop)(AgentId item, AgentId dropper);
    void (*AvGadgetShutdownDrops)();
    CAgentView* (*AvItemCreate)(AgentId id, uint32_t itemId);
    // Hands the item to the picker's pick-up.
    void (*AvItemPickUp)(CAgentView* item, CAgentView* picker);
    // The item will wait for its drop instead of appearing at once.
    void (*AvItemRecordDropped)(AgentId item);
    // The item view re-evaluates its ownership state.
    void (*AvItemUpdateOwnership)(CAgentView* item);
    void (*AvItemShutdownDrops)();

    // ---- Shadows, ground marks and effects --------------------------------------------------
    void (*AgentShadowInit)();
    void (*AgentShadowShutdown)();
    void (*AgentShadowUpdate)(float elapsed);
    void (*AgentShadowSort)(const Vector3& centre);
    void (*AgentShadowSetLevel)(uint32_t level);
    void (*AvFootprintInit)();
    void (*AvFootprintShutdown)();
    void (*AvFootprintRender)(Array<HGrModel>* drawList);
    void (*AvDecalInit)();
    void (*AvDecalShutdown)();
    void (*AvDecalUpdate)(float elapsed);
    void (*AvGhostShutdown)();
    void (*AvGhostRender)(float elapsed, Array<HGrModel>* drawList);
    void (*AvStreakShutdown)();
    void (*AvStreakRender)(float elapsed, Array<HGrModel>* drawList);
    void (*AgentProjectileShutdown)();
    void (*AgentProjectileRenderAll)(float elapsed, Array<HGrModel>* drawList);
    void (*AvFlagShutdown)();

    // ---- Music, sounds and composites -------------------------------------------------------
    void (*AvMusicInit)();
    void (*AvMusicShutdown)();
    void (*AvMusicUpdate)(float elapsed);
    void (*AvSoundInit)();
    void (*AvSoundShutdown)();
    void (*CompositeUpdate)();

    // ---- Selection, ghosts and flags (appended) --------------------------------------------
    // The allegiance byte of a character view (3 hostile). None: 0.
    uint32_t (*AvCharGetAllegiance)(CAgentView* view);
    // Tints a texture in place by a colour adjustment (the composites' tint). None: nothing.
    void (*AvTintTexture)(HGrTexture texture, const ConstColorAdjust* tint);
    // The flags word of the character's appearance record (0x10000: not selectable). None: 0.
    uint32_t (*AvCharGetAppearanceFlags)(AgentId id);

    // ---- Character views (appended) -----------------------------------------------------------
    // A flag preference of the client (82: player composites without their detail). None: 0.
    uint32_t (*PrGetFlag)(uint32_t flag);

    // ---- Character queues and animation (appended) ---------------------------------------------
    // The picker's pick-up animation reached its moment: the item views it picks up complete
    // (item views).
    void (*AvItemCompletePickUps)(AgentId picker);
    // The damage display on the damaged view: source, delta and applied delta (fractions of the
    // maximum), extra value, display flags (bars and names). None: nothing.
    void (*AvCharShowDamage)(CAgentViewChar* view, AgentId source, float delta, float applied, uint32_t extra,
                             uint32_t flags);
    // On the attacker's view: the target agent, the impact flags (0x10000 no hit reaction) and
    // the sound kind argument. None: nothing.
    void (*AvCharShowImpact)(CAgentViewChar* attacker, AgentId target, uint32_t flags, uint32_t kindArgument);
    // A new status word for the view's copy, its changed bits handled (status changes). None:
    // the copy takes the word.
    void (*AvCharApplyStatus)(CAgentViewChar* view, uint32_t status);
    // The dying sequence (type 62) ended. None: nothing.
    void (*AvCharDyingEnded)(CAgentViewChar* view);
    // The music: a health change between a character of interest and one of no interest; a
    // player's explicit sequence started at the position; the agent's ended or its view went.
    // None: nothing.
    void (*AgentMusicResetBattleTimer)();
    void (*AgentMusicNoteAttack)(AgentId id, const Vector3& position, uint32_t sequenceId);
    void (*AgentMusicForgetAgent)(AgentId id);

    // ---- Items of dead characters (appended) -------------------------------------------------
    // Lets an item view that waited for its dropper appear (with its drop when withDrop is 1).
    void (*AvItemAppear)(CAgentView* item, uint32_t withDrop);
    // Asks the downloader for content files (count, ids, request flags). None: nothing asked.
    void (*DnRequestFiles)(uint32_t count, const uint32_t* ids, uint32_t flags);
    // An enumerated preference of the client (4: the shadow quality). None: 0.
    uint32_t (*PrGetValue)(uint32_t value);
};

// The entries' names in table order (for the start-up's completeness check and tests).
#define AV_MODULE_CALL_NAMES(X) \
    X(AgentShadowGetLevel) X(AgentViewDeliverTrigger) X(AgentSelectInit) X(AgentSelectShutdown) X(AgentSelectUpdate) \
    X(AgentSelectOnViewAdded) X(AgentSelectOnViewRemoved) X(AgentSelectSuspend) X(AgentSelectCreateRing) \
    X(AvRingPlace) X(AvRingSetColor) X(AvRingClose) X(AgentViewCycleForget) X(AvCharCreate) X(AvCharStartup) \
    X(AvCharShutdown) X(AvCharRetryPending) X(AvCharUpdateRecords) X(AvCharIsQueueCongested) X(AvCharFlushTemplate) \
    X(AvCharMarkerAdvance) X(AvCharSetPlayer) X(AvCharStopCinematic) X(AgentViewRefreshWeapons) X(AvCharAddDrop) \
    X(AvMannequinRender) X(AvMannequinShutdown) X(AvAnimSetShutdown) X(AvGadgetCreate) X(AvGadgetAddDrop) \
    X(AvGadgetShutdownDrops) X(AvItemCreate) X(AvItemPickUp) X(AvItemRecordDropped) X(AvItemUpdateOwnership) \
    X(AvItemShutdownDrops) X(AgentShadowInit) X(AgentShadowShutdown) X(AgentShadowUpdate) X(AgentShadowSort) \
    X(AgentShadowSetLevel) X(AvFootprintInit) X(AvFootprintShutdown) X(AvFootprintRender) X(AvDecalInit) \
    X(AvDecalShutdown) X(AvDecalUpdate) X(AvGhostShutdown) X(AvGhostRender) X(AvStreakShutdown) X(AvStreakRender) \
    X(AgentProjectileShutdown) X(AgentProjectileRenderAll) X(AvFlagShutdown) X(AvMusicInit) X(AvMusicShutdown) \
    X(AvMusicUpdate) X(AvSoundInit) X(AvSoundShutdown) X(CompositeUpdate) X(AvCharGetAllegiance) X(AvTintTexture) \
    X(AvCharGetAppearanceFlags) X(PrGetFlag) X(AvItemCompletePickUps) X(AvCharShowDamage) X(AvCharShowImpact) \
    X(AvCharApplyStatus) X(AvCharDyingEnded) X(AgentMusicResetBattleTimer) X(AgentMusicNoteAttack) \
    X(AgentMusicForgetAgent) X(AvItemAppear) X(DnRequestFiles) X(PrGetValue)
#define AV_MODULE_COUNT_ONE(name) +1
static_assert(sizeof(AgentViewModuleCalls) == (0 AV_MODULE_CALL_NAMES(AV_MODULE_COUNT_ONE)) * sizeof(void (*)()),
              "AV_MODULE_CALL_NAMES names every entry");
#undef AV_MODULE_COUNT_ONE

// Calls a table entry when it is set (entries without an answer).
#define AV_MODULE_CALL(entry, ...)                                                                                   \
    do {                                                                                                           \
        if (AgentViewModules().entry) AgentViewModules().entry(__VA_ARGS__);                                       \
    } while (0)
#define AV_MODULE_CALL0(entry)                                                                                       \
    do {                                                                                                           \
        if (AgentViewModules().entry) AgentViewModules().entry();                                                  \
    } while (0)

// The table, for the modules to set their entries in.
AgentViewModuleCalls& AgentViewModules();

// The calls through the table, with their none values.
uint32_t AvModShadowGetLevel();
uint32_t AvModDeliverTrigger(AgentId id, IAgentView::CTrigger* trigger);
