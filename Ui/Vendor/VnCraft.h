// VnCraft: the Craft page of the vendor window (page kind 3): the crafter's products in a list,
// each with its gold and skill-point costs, its materials (one slot per element, with the
// element's icon and the amount needed) and how often the player can make it; the selected
// product in a detail with a quantity control; "BtnCraft" sends one craft (transaction kind 3)
// at a time, giving the gold and the material stacks (smallest first) and receiving the
// products. The player's materials come from the client's element cache (VnElementCache),
// kept up to date from the item notifications; a change re-counts only the rows that use the
// changed element.
//
// Recipes come from the item definitions: a definition that is none (1498), a recipe with more
// entries than its definition holds or than a product takes (4) and an element above 40 are
// logged (once per definition) and the product is shown as not makeable; an entry whose
// amount times the product's multiplier is 0 is skipped (logged once), never divided by.
// Records come from the server: a missing product list is refused, products beyond the list's
// capacity and ids the item service does not know are logged and left out.
// Threads: main thread only.
#pragma once

#include "Ui/Vendor/VnElementCache.h"
#include "Ui/Vendor/VnFrame.h"
#include "Ui/Vendor/VnItem.h"

#include <cstdint>
#include <vector>

// The Craft page's record: the page head, a word the page does not read, then the products.
struct VnCraftRecord {
    VnPageRecord head;
    float unused;
    uint32_t count;
    const uint32_t* items;
};

enum : uint32_t {
    kVnCraftChildBtnCraft = 0,
    kVnCraftChildBtnExit = 1,
    kVnCraftChildList = 2,
    kVnCraftChildGold = 3,
    kVnCraftChildDetail = 4,
    kVnCraftChildHelp = 5,
    kVnCraftChildGoldText = 6,
    kVnCraftChildError = 7,
    kVnCraftItemChildFormula = 4,
    kVnCraftItemChildGold = 5,
    kVnCraftItemChildQuantity = 6,
    kVnCraftItemChildSkillPoint = 7,
    kVnCraftItemMsgElement = 78, // wparam: the element whose stacks changed (41: any)
    kVnCraftNotifyMakeable = 9,
    kVnCraftMaxEntries = 4,
    kVnCraftMaxStacks = 16,
    kVnCraftMaxProducts = 1024,
    kVnCraftSoundFile = 144760,
    kVnCraftUnbounded = 0xFFFFFFFFu,
    kVnFormulaMsgFill = 70,     // wparam: const VnFormulaFill*
    kVnMaterialSlotMsgSet = 70, // wparam: const VnMaterialSlotFill*
    kVnMaterialSlotChildCount = 0,
    kVnMaterialSlotChildIcon = 1,
    kVnMaterialSlotStyleCount = 0x1000,
    kVnMaterialSlotStyleTip = 0x2000,
    kVnSkillPointMsgSet = 70, // wparam: the points
    kVnSkillPointChildText = 0,
    kVnSkillPointChildIcon = 1,
    kVnElementIconNone = 0xFFFFFFFFu,
    kVnElementIconFile = 143027,
    kVnSkillPointIconFile = 329774,
};

struct VnRecipeEntry {
    uint32_t element;
    uint32_t amount;
};
struct VnRecipe {
    uint32_t gold;
    uint32_t points;
    uint32_t count;
    VnRecipeEntry entries[kVnCraftMaxEntries];
};

// The recipe of definition `def`; false (logged once per definition) when the product cannot
// be made from it: no definition, more entries than it holds or than 4, an element above 40.
bool VnCraftReadRecipe(uint32_t def, VnRecipe* out);
// How often the recipe can be made with that gold, unspent skill points and the element totals
// (`total(element)`): unbounded (kVnCraftUnbounded) without costs; entries whose amount times
// the multiplier is 0 do not limit (logged once per definition `def`).
using VnElementTotal = uint32_t (*)(const void* context, uint32_t element);
uint32_t VnCraftMaxCount(uint32_t def, const VnRecipe& recipe, uint32_t multiplier, uint32_t gold, uint32_t points,
                         VnElementTotal total, const void* context);
// What the page shows of a count: 1 for products made one at a time (definition flag 2),
// else at most 250 for stackable products (0x80000) and 10 for others.
uint32_t VnCraftShownCount(uint32_t count, uint32_t flags);
// The stacks a craft of `n` gives: per entry (need = amount x n x multiplier, entries with
// need 0 skipped) the element's stacks in cache order until their sum reaches the need or the
// element runs out. Appends to `stacks`; returns the gold (n x gold cost, saturated).
uint32_t VnCraftGatherMaterials(const VnRecipe& recipe, uint32_t multiplier, uint32_t n, const CVnElementCache& cache,
                                std::vector<uint32_t>* stacks);
// The cell of an element's icon on the material sheet: the element itself, except 38 (cell 40)
// and 40 (cell 38); kVnElementIconNone above 40.
uint32_t VnElementIconIndex(uint32_t element);

// The check of a Craft page's record before the page is added.
bool VnCraftAcceptRecord(const VnPageRecord* record);

struct VnFormulaFill {
    const VnRecipe* recipe;
    uint32_t multiplier;
    uint32_t count;
};
struct VnMaterialSlotFill {
    uint32_t element;
    uint32_t have;
    uint32_t need;
};

intptr_t VnCraftProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnCraftItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnFormulaProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnMaterialSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnSkillPointCostProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
