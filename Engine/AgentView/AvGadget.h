// AvGadget: CAgentViewGadget, the view of a gadget agent (kind 512): a placed object of the
// world (a chest, a door, a siege device) built from its gadget definition. It plays its closed,
// open and launch animations, shows its team's tint or emblem, launches the server's projectiles
// from its launch point and delivers their hits, and lets the items it dropped appear when its
// opening reaches its moment (the gadget drop list).
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/List.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvTrigger.h"
#include "Engine/AgentView/avmap.h"

#include <cstdint>

// Sequences, trigger kinds and the launch point of gadget models.
constexpr uint32_t kGadgetSeqClosed = 0x36F05E31;
constexpr uint32_t kGadgetSeqOpen = 0x35E6AE29;
constexpr uint32_t kGadgetSeqLaunch = 0x6EBF21C4;
constexpr uint32_t kGadgetTriggerOpened = 0;
constexpr uint32_t kGadgetTriggerImpact = 14;
constexpr uint32_t kGadgetTriggerLaunch = 15;
constexpr uint32_t kGadgetLinkLaunch = 0x884E;
// View flag bits of gadgets.
constexpr uint32_t kGadgetFlagOpen = 0x8000;
constexpr uint32_t kGadgetFlagUntargetable = 0x20000;
// The most (item, gadget) pairs the drop list keeps; past it the oldest goes.
constexpr uint32_t kGadgetDropCap = 1024;

class CAgentViewGadget : public CAgentView {
public:
    CAgentViewGadget(AgentId id, uint32_t definition);
    ~CAgentViewGadget() override;

    void GetHighlight(bool highlighted, AvHighlight* out) override;
    void GetTagText(AvTagLine* line1, AvTagLine* line2) override;
    void FlushActions() override;
    uint32_t Draw(bool culled, float elapsed, Array<HGrModel>* drawList) override;
    uint32_t MatchesFilter(uint32_t mask, uint32_t* weight) override;
    void OnTrigger(IAgentView::CTrigger* trigger) override;

    // Play flags: 8 plays without blending in, 2 (open) or 4 (close) without looping.
    void Open(uint32_t playFlags);
    void Close(uint32_t playFlags);
    void PlayLaunch();
    // A projectile from the launch point to the target (x, y, plane) at the launch moment.
    void QueueLaunch(float x, float y, uint32_t plane, float flight, uint32_t effect, uint32_t projectile);
    void QueueHit(uint32_t projectile, uint32_t value);
    // Team colour 0 restores the model's own texture.
    void TintByTeam(uint32_t teamColour);
    void ColourByTeamKey(uint32_t key);
    void SetUntargetable(bool on);
    void ReleaseDrops();

    List<IAgentView::ActionChar> actions;
    uint32_t definitionId;
    uint32_t definitionFlags = 0;
    List<IAgentView::CTrigger> triggers;

private:
    void BuildModel(const AgentGadgetInfo* info);
    IAgentView::CTrigger* TriggerOfKind(uint32_t kind);
    void Launch(IAgentView::CTrigger* trigger);
    void DeliverHit(IAgentView::CTrigger* trigger);
};

// The sequence play flags of Open (close 0) or Close (close 1) for the caller's play flags.
uint32_t AvGadgetPlayFlags(uint32_t playFlags, uint32_t close);
// The view for a gadget record (its first word the definition id); null without a record.
CAgentView* AvGadgetCreate(AgentId id, const void* record);
// The facade's drop list: the item waits for the gadget's opening.
void AvGadgetAddDrop(AgentId item, AgentId gadget);
void AvGadgetShutdownDrops();
// Sets the module table's gadget entries (construction, drop list and its stop).
void AvGadgetBindModule();
