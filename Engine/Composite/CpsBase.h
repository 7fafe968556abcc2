// CpsBase: the composite base, the part common to every drawn character that wears equipment:
// one model plus nine equipment slots. Costume items become per-profession overrides of the
// slots they cover; held items are attached at four link locations of the model; changes queue
// the composite for CompositeUpdate. A process-wide list of live composites lets an item
// definition change reach every composite that wears it. Main thread only.
#pragma once

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

constexpr uint32_t kCompositeSlotCount = 9; // equipment slots 0-8 (7 costume body, 8 costume head)
constexpr uint32_t kCompositeNoSlot = 9;
constexpr uint32_t kCompositeLinkCount = 4;
constexpr uint32_t kCompositeLinkNone = 4;   // CompositeLinkPositionOfType: not attached
constexpr uint32_t kCompositeLinkBoth = ~0u; // positions 0 and 1
constexpr uint32_t kCompositeNoProfession = 11;

// Slot flags.
enum CompositeSlotFlags : uint32_t {
    kCompositeSlotOverride = 0x2,    // with 0x4: a costume override
    kCompositeSlotComposite = 0x4,   // modelId is a composite id
    kCompositeSlotDyed = 0x20000000, // color holds up to four 4-bit dye ids
};

// What an equipment slot displays: the item's definition block, possibly overridden.
struct CompositeSlot {
    uint32_t modelId;
    uint8_t itemType;
    uint8_t dye;
    uint16_t color;
    uint32_t extra;
    uint32_t flags;
};
static_assert(sizeof(CompositeSlot) == 16, "composite slot");

// The link position of an item type: 0-3, kCompositeLinkBoth, or kCompositeLinkNone.
uint32_t CompositeLinkPositionOfType(uint32_t itemType);

class CICompositeBase : public CRefObject {
public:
    CICompositeBase();
    ~CICompositeBase() override;

    // The slot's attached model's file flags, else 0.
    virtual uint32_t GetItemClassFlags(uint32_t slot);
    virtual void ApplySlot(uint32_t slot);
    virtual void RefreshSlot(uint32_t slot);
    virtual void RemoveItem(uint32_t slot);
    // Rebuilds what changed; 1 when done (the composite leaves the waiting list).
    virtual uint32_t Update();
    virtual uint32_t AcceptLinkedModel(HModel model);
    // 0-10, or kCompositeNoProfession.
    virtual uint32_t GetProfession();

    // Equips an item (0 = none) in a slot 0-8 with a dye word (0 = the item's own colour); 1
    // when a costume change re-applied other slots. Slots out of range are logged and ignored.
    uint32_t SetSlotItem(uint32_t slot, uint32_t itemId, uint32_t dyeWord);
    uint32_t GetSlotItem(uint32_t slot) const;
    // The slot's record (a zero record for slots out of range).
    const CompositeSlot& GetSlot(uint32_t slot) const;
    uint32_t GetOverride(uint32_t slot) const;
    // New references (null when there is none).
    HModel GetModel() const;
    HModel GetLinkedModel(uint32_t slot) const;
    // Shows a slot (kCompositeNoSlot: none) at a position 0-3, or at 0 and 1 for kCompositeLinkBoth.
    void SetLinkSlot(uint32_t position, uint32_t slot);
    uint32_t GetLinkSlot(uint32_t position) const {
        return position < kCompositeLinkCount ? linkSlot[position] : kCompositeNoSlot;
    }
    // Gives the model the composite geometry of the agent's look (up to 8 ids).
    void SetGeometryFromAgent(AgentId agent);
    // Queues the composite (at the tail) for CompositeUpdate.
    void MarkDirty();

    // The slot's record reloaded from the item's definition (used when a definition changes).
    void Redefine(uint32_t itemId);

protected:
    HModel model = HModel::None;
    uint32_t linkDirty = 0;
    HModel linkModels[kCompositeLinkCount] = {};
    uint8_t linkSlot[kCompositeLinkCount];
    CompositeSlot slots[kCompositeSlotCount] = {};
    uint32_t itemIds[kCompositeSlotCount] = {};
    uint32_t overrides[kCompositeSlotCount] = {};

private:
    uint32_t CostumeUpdate(uint32_t itemId, uint32_t slot);
    void CostumeApply(uint32_t slot);
    uint32_t LinkPositionOfSlot(uint32_t slot) const;
    void RebuildLink(uint32_t position);
};

// Reloads the slots holding the item in every live composite.
void CompositeItemRedefined(uint32_t itemId);
// Runs Update on every queued composite; those that finish leave the queue.
void CompositeUpdate();
uint32_t CompositeWaitingCount();
