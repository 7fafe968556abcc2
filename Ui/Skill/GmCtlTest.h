// GmCtlTest: hooks of the skill controls, the skill and weapon bars, the effect and status parts,
// the attribute, deck and template windows that only tests use: links and sources replaced by the
// test's own (null puts the bound ones back), and state read back or made fresh.
#pragma once

#include "Client/Svc/Item/ItCliContext.h"
#include "Const/ConstGameTypes.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frames/FrApi.h"
#include "Engine/Gr/GrTypes.h"
#include "Text/TextApi.h"
#include "Ui/Skill/AttribHooks.h"
#include "Ui/Skill/GmCtlSkImageEffect.h"
#include "Ui/Skill/GmCtlSkListContext.h"
#include "Ui/Skill/GmDeckBuilder.h"
#include "Ui/Skill/GmEffect.h"
#include "Ui/Skill/GmMissionStatus.h"
#include "Ui/Skill/GmSkAcquire.h"
#include "Ui/Skill/GmSkBar.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Skill/GmSkWarmup.h"
#include "Ui/Skill/GmWeaponBar.h"
#include "Ui/Skill/Templates.h"
#include "Ui/Skill/TemplatesList.h"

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

// The page a new window opens on, and putting it back to the process's start.
uint32_t AttribFrameRememberedPage();
void AttribFrameTestResetPage();

// The attribute window's hooks (null: the bound ones).
void AttribSetHooks(const AttribHooks* hooks);

// A status bar's {agent, player, state flags} (zeros for another frame).
struct AgentStatusInfo {
    uint32_t agent, player, state;
};
AgentStatusInfo GmAgentStatusRead(FrameId frame);

// The carried item word the button shows (0 none; 0 for another frame).
uint32_t GmBundleCarried(FrameId frame);

// A swatch's state.
struct GmCtlColorSwatchState {
    float scale, target;
    uint32_t frameCell; // the shared cell drawn last (0 frame, 2 highlight)
    uint32_t colourDrawn;
};
GmCtlColorSwatchState GmCtlColorSwatchRead(FrameId swatch);

// An item image's last drawing.
struct GmCtlItemImageInfo {
    uint32_t item, kind, flags, key;
    int32_t quantity;           // the override, -1 none
    uint32_t backgroundCell;    // kGmItemImageNoCell when not drawn
    uint32_t backgroundColour;
    uint32_t frameCell;
    uint32_t iconAlpha;         // 0 when no icon is drawn
    uint32_t overlay;           // 0 none, 4 overlay A, 5 overlay B
    uint32_t keyCell;           // kGmItemImageNoCell when no label
    uint32_t digitCount;
    uint32_t digits[4];
    uint32_t iconFile;
};
GmCtlItemImageInfo GmCtlItemImageRead(FrameId frame);

// Bit 1 hovered, bit 2 selected (0 for a frame without the highlight).
uint32_t GmCtlSelectionFlags(FrameId frame);

// A skill image's state.
struct GmCtlSkImageInfo {
    uint32_t skill, iconFile, greyed, plainBorder, agent, borderIndex;
};
GmCtlSkImageInfo GmCtlSkImageRead(FrameId frame);

// An effect's state words (0 for a frame without state).
GmCtlSkEffectState GmCtlSkEffectRead(FrameId frame);

// The list's filter decides per entry whether it is held back in the list's hidden store instead
// of its group (hidden entries still count for messages 73 and 75). It passes every entry; null
// restores it. The list re-filters when its agent or filter flags change,
// on a changed flag preference 53 (filter flag bit 0), numeric preference 16 (bit 1) and on an
// attribute change of its agent while flag preference 53 is on.
using SkListFilter = bool (*)(const SkListEntry& entry, uint32_t agent);
void SkListTestSetFilter(SkListFilter filter);

// The skill lists' links (null restores the character service's links).
void SkListTestSetLinks(const SkListLinks* links);

// Drops the skill lists' context (the client keeps it to the end of the process).
void SkListContextStop();

// The records stored in a slot, and whether the slot's attribute bit n is set.
uint32_t SkListSlotRecordCount(uint32_t slot);
uint32_t SkListSlotAttributeBit(uint32_t slot, uint32_t attribute);

// The deck builder's and a panel's state (zeros for another frame).
DeckBuilderState DeckBuilderRead(FrameId window);
DeckPanelState DeckPanelRead(FrameId panel);

// Clears the saved selections (the in-game view keeps them while it lives).
void DeckBuilderResetSelections();

// The deck builder's links (null restores the services' links).
void DeckTestSetLinks(const DeckLinks* links);

// Whether the player's character is dead (rows keep still then); null restores the bound test.
void GmDmgMonitorTestSetDeadTest(uint32_t (*dead)());
// The row frames of a damage monitor in list order (at most max).
uint32_t GmDmgMonitorRows(FrameId monitor, FrameId* rows, uint32_t max);

// The effect monitor's and an entry's state (zeros for another frame).
GmEffect GmEffectRead(FrameId monitor);
struct GmEffectSkillInfo {
    uint32_t skill, agent, level, instances;
    float longest, elapsed, duration, nextBlink;
};
GmEffectSkillInfo GmEffectSkillRead(FrameId entry);

// A floater's state.
struct GmEffectFloaterState {
    float elapsed, duration;
    float opacity, x, y, scale;
    uint32_t finished;
    struct FrameRect drawn; // where the model's rectangle went at the last drawing
};
GmEffectFloaterState GmEffectFloaterRead(FrameId floater);

// A mission status entry's state (zeros for another frame).
GmMissionStatusEntryInfo GmMissionStatusEntryRead(FrameId entry);

// The flag preference writer (PrSetFlag); null restores it.
void GmProgressTestSetFlagSetter(void (*setter)(uint32_t flag, uint32_t value));

// The skill acquisition's links (null restores the services' links).
void GmSkAcquireTestSetLinks(const GmSkAcquireLinks* links);

// A row of the bar's background art.
const SkillBarArt& SkillBarArtRow(uint32_t row);

// The skill bar's and a slot's state (zeros for another frame).
SkillBarState SkillBarRead(FrameId bar);
SkillBarSlot SkillBarSlotRead(FrameId slot);

// The skill helpers' bound links, and replacing them (null restores the bound links).
const GmSkLinks& GmSkBoundLinks();
void GmSkTestSetLinks(const GmSkLinks* links);

// The warm-up's state (zeros for another frame).
SkillWarmupState GmSkWarmupRead(FrameId frame);

// The weapon bar's and a set button's state (zeros for another frame).
WeaponBarState GmWeaponBarRead(FrameId bar);
WeaponSetButton GmWeaponSetRead(FrameId set);

// The templates' links (null: the bound table).
void TempltTestSetLinks(const TempltLinks* links);

// The row list inside the control's scroll view.
FrameId TempltListRows(FrameId list);

// The row list's order as the list installs it.
TempltRowCompareFn TempltListCompareCallback();

// The skill a skill part's image of a bar slot shows.
uint32_t TempltSkillSummaryShown(FrameId part, uint32_t slot);

// The manage window's page of a kind.
FrameId TempltManagePage(FrameId manage, uint32_t kind);
