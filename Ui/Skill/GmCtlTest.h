// Hooks of the skill controls that only tests use.
#pragma once

#include "Const/ConstGameTypes.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTypes.h"
#include "Text/TextApi.h"

#include <cstdint>

// The icon textures' loader (null: GrTextureCreateFromFile).
void GmCtlTestSetTextureLoader(HGrTexture (*loader)(const wchar_t* name, uint32_t flags));
// The icon files {image, image2} of skills 0 to count - 1 in place of the skill table's (the
// rest have none); null restores the table. The skill images show image.
void GmCtlTestSetSkillIcons(const uint32_t (*icons)[2], uint32_t count);
// Rows that replace the skill table's rows of their ids for the skill texts, stats, tooltips and
// cards (GmSkRow); null or a count of 0 restores the table. The rows must outlive their use.
void GmCtlTestSetSkillRows(const ConstSkillRow* rows, uint32_t count);

// The agent view as the status dots read it (null: the agent view's own functions).
struct GmAgentStatusDotLinks {
    uint32_t (*AgentViewIsValid)(AgentId id);
    uint32_t (*AgentViewGetType)(AgentId id);
    uint32_t (*AgentViewGetStatusFlags)(AgentId id);
    uint32_t (*AgentViewGetConditionValue)(AgentId id);
};
void GmAgentStatusDotTestSetLinks(const GmAgentStatusDotLinks* links);

// What the item tooltips read and call to describe an item (null: the services' own functions):
// the inventory holding an item, the character owning an inventory, the agent view's character
// and level, and the item service's description.
struct GmTipItemLinks {
    uint32_t (*ItemCliGetItemOwnerAgent)(uint32_t item);
    uint32_t (*OwnerCharacter)(uint32_t inventory);
    uint32_t (*AgentViewIsCharacterKnown)(AgentId id);
    uint32_t (*CharacterLevel)(AgentId id);
    void (*ItemCliDescribeItem)(uint32_t item, uint32_t options, uint32_t count, uint32_t code, CodedString* name,
                                CodedString* description);
};
void GmTipItemTestSetLinks(const GmTipItemLinks* links);

// What the skill image reads for its requirement badges (null: the services' own functions): the
// controlled character, the target and its allegiance, status flags and condition value, whether
// the player observes, an agent's inventory, the item equipped in an inventory's slot and an
// item's look.
struct GmCtlSkImageLinks {
    uint32_t (*CharCliGetControlledAgent)();
    AgentId (*AgentViewGetSelectedOrHovered)();
    uint32_t (*AgentViewIsValid)(AgentId id);
    uint32_t (*AgentViewGetAllegiance)(AgentId id);
    uint32_t (*AgentViewGetStatusFlags)(AgentId id);
    uint32_t (*AgentViewGetConditionValue)(AgentId id);
    uint32_t (*MissionCliIsObserving)();
    uint32_t (*InventoryOf)(AgentId agent);
    uint32_t (*ItemCliGetEquippedItem)(uint32_t inventory, uint32_t slot, uint32_t* active);
    const ItemCliLook* (*ItemCliGetItemInfo)(uint32_t item);
};
void GmCtlSkImageTestSetLinks(const GmCtlSkImageLinks* links);
