// AvItem: CAgentViewItem, the view of an item lying on the ground (kind 1024): its model built
// from the item's definition and dye, the marker under it, the drop animation when a character
// or gadget dropped it, its landing and pick-up sounds, its name tag with the player it is
// reserved for, and the hand-over to a character's pick-up. The module keeps the items announced
// as dropped before their views exist and the pick-ups under way.
// Threads: main thread only; no lock.
#pragma once

#include "Engine/AgentView/AvAgent.h"

#include <cstdint>

// Item view flag bits.
constexpr uint32_t kItemFlagShown = 0x8000;
constexpr uint32_t kItemFlagPickedUp = 0x10000;
// Content and model constants.
constexpr uint32_t kItemSeqStart = 0x303E5306;
constexpr FileId kItemMarkerFile = 23098;
constexpr FileId kItemDropFile = 84584;
constexpr uint32_t kItemDropLink = 0x8EBF;
constexpr uint32_t kItemTriggerDropEnd = 20;
constexpr uint32_t kItemNotifyPickedUp = 0x100000F3;
// The most entries the dropped and pick-up lists keep; past it the oldest goes (logged).
constexpr uint32_t kItemListCap = 1024;

class CAgentViewItem : public CAgentView {
public:
    CAgentViewItem(AgentId id, uint32_t itemId);
    ~CAgentViewItem() override;

    void GetHighlight(bool highlighted, AvHighlight* out) override;
    void GetTagText(AvTagLine* line1, AvTagLine* line2) override;
    void Update(float elapsed) override;
    void FlushActions() override {}
    uint32_t IntersectRay(const Vector3& origin, const Vector3& direction, float* distance) override;
    uint32_t Draw(bool culled, float elapsed, Array<HGrModel>* drawList) override;
    uint32_t MatchesFilter(uint32_t mask, uint32_t* weight) override;
    void OnTrigger(IAgentView::CTrigger* trigger) override;

    void BuildModel();
    void Appear(bool withDrop);
    void Settle();
    void PlayDrop();
    void SetOwner(AgentId newOwner);
    void BeginPickUp(AgentId picker);
    void RemoveUnlessPickedUp();
    // The item's type byte (its definition's), 0 when unknown.
    uint32_t ItemType() const;

    AgentId owner = 0;
    uint32_t itemId;
    HModel dropModel = HModel::None;
    HModel markerModel = HModel::None;
};

// The drop and pick-up sounds of an item type.
void AvItemSounds(uint32_t type, FileId* drop, FileId* pickUp);
CAgentView* AvItemCreate(AgentId id, uint32_t itemId);
void AvItemPickUp(CAgentView* item, CAgentView* picker);
void AvItemRecordDropped(AgentId item);
void AvItemAppearView(CAgentView* item, uint32_t withDrop);
// The picker's pick-up reached its moment: its items go (with the sound and notice for the player).
void AvItemCompletePickUps(AgentId picker);
void AvItemShutdownDrops();
// Sets the module table's item entries.
void AvItemBindModule();
