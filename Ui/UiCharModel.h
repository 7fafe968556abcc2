// UiCharModel: dressing a composite player model for the windows that show a character outside
// the world (selection, creation, the doll), the weapon stance that fits its main hand, and
// the one light zone with two fixed lights those windows share.
//
// Item lookups, sequences and composites go through the UI's neighbour table (UiNb()). An item
// the item service does not know dresses its slot empty; an unknown weapon type takes the
// default stance row.
//
// Threads: main thread only (no lock, as every UI call).
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

// Dressing flags.
enum : uint32_t {
    kUiCharModelHideSlot4 = 0x01,
    kUiCharModelAltStance = 0x02, // play the stance with play flags 18 instead of 16
    kUiCharModelHideSlot7 = 0x04,
    kUiCharModelHideSlot8 = 0x08,
};

// The flags word of an item definition that marks a two-handed weapon.
constexpr uint32_t kUiItemTwoHanded = 0x200000;
// The type a missing main-hand item counts as.
constexpr uint32_t kUiCharModelNoWeaponType = 46;

// Dresses one slot of the composite from the equipment set (ids by slot, dyes by slot or null).
void UiCharModelSetSlot(uintptr_t composite, HModel model, const uint32_t* ids, const uint32_t* dyes, uint32_t slot,
                        uint32_t flags);
// Plays the stance of the weapon (item id or 0) on the model.
void UiCharModelPlayStance(HModel model, uint32_t item, uint32_t alternative);

// The stance row of an item type: 12 characters, the unused ones 0.
const char* UiCharModelStanceRow(uint32_t itemType);
// The sequence id of the one-character sequence name c.
uint32_t UiCharModelSequenceId(char c);

// The shared lights: acquire adds a reference (creating them on the first) and returns the new
// count; apply gives the zone to the models (the lights must exist); release drops a reference
// and closes the lights with the last one (releasing without a reference is asserted).
uint32_t UiCharModelLightsAcquire();
void UiCharModelLightsApply(const HGrModel* models, uint32_t count);
void UiCharModelLightsRelease();
// The zone while it exists (None otherwise), for tests and the windows that draw.
HGrLightZone UiCharModelLightsZone();
// Light 0 or 1 of the zone while it exists (None otherwise).
HGrLight UiCharModelLightsLight(uint32_t index);
