// UiCtlDistrict: the district selector and the district chooser. An outpost or town exists in
// many parallel copies (districts), grouped by region (territory) and language.
//
// The selector (UiDistrictSelectorProc, record UiDistrictSelector) is a drop-down list (child 0)
// of the current region and language with any district, each numbered district, a few quick
// alternatives and "other district", which opens the chooser (child 1). It reports the choice
// to its parent (notification 6, a const DistrictChoice*) or, with style 0x2000 (travel mode),
// asks for confirmation (child 2) and broadcasts kUiMsgTravelDistrict with the choice. In both
// the district is 0 (any) when the counts are known and the chosen language has no district.
// Control message 70 sets the current choice (a const DistrictChoice*). Style 0x1000: the list
// is as wide as the layout.
//
// The chooser (UiDistrictChooserProc, record UiDistrictChooser) is a small top-level dialog with
// three lists (region, language, district number) and OK / cancel. Control message 70 sets its
// choice; notifications to its parent: 70 OK, 71 cancel, 72 the selection changed (70 and 72
// with a const DistrictChoice*). Style 0x1000: the OK button reads "travel".
//
// District counts come from UiDistrictCounts*; an answer (or a failure) arrives as the
// broadcast kUiMsgDistrictCounts and ends any wait, so no list stays disabled. A territory
// that has no region (from the login reply or the connection) is logged and treated as no
// region. Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// Where to go: a map, a territory (0-6, -2 international), a language (LanguageId 0-10) and a
// district number (0 any district).
struct DistrictChoice {
    uint32_t map;      // 877: none
    int32_t territory; // 7: none
    uint32_t language; // 18: any
    int32_t district;  // -1: none
};
static_assert(sizeof(DistrictChoice) == 16, "district choice is four words");

inline constexpr uint32_t kDistrictMapNone = 877;
inline constexpr int32_t kDistrictTerritoryNone = 7;
inline constexpr int32_t kDistrictTerritoryInternational = -2;
inline constexpr uint32_t kDistrictLanguageAny = 18;
inline constexpr int32_t kDistrictNone = -1;

inline bool operator==(const DistrictChoice& a, const DistrictChoice& b) {
    return a.map == b.map && a.territory == b.territory && a.language == b.language && a.district == b.district;
}
inline bool operator!=(const DistrictChoice& a, const DistrictChoice& b) { return !(a == b); }

enum : uint32_t {
    kUiDistrictSelectorStyleWide = 0x1000,   // the list as wide as the layout
    kUiDistrictSelectorStyleTravel = 0x2000, // confirm and travel instead of reporting
    kUiDistrictChooserStyleTravel = 0x1000,  // the OK button reads "travel"
};

// Region items (values of the chooser's region list); 6 = no region.
inline constexpr uint32_t kUiDistrictRegionNone = 6;

// Busy bits of the selector.
enum : uint32_t {
    kUiDistrictBusyCounts = 0,  // waiting for district counts
    kUiDistrictBusyTravel = 1,  // waiting for a travel request's outcome
    kUiDistrictBusyChooser = 2, // the chooser is open
    kUiDistrictBusyConfirm = 3, // the confirmation dialog is open
};

// Selector item kinds (bits 12-15 of an item's value).
enum : uint32_t {
    kUiDistrictItemAny = 0,      // a territory and language with any district
    kUiDistrictItemAnyChoose = 1, // the same, opening the chooser (read, never created)
    kUiDistrictItemOther = 2,    // "other district": opens the chooser
    kUiDistrictItemNumber = 3,   // one numbered district
};

struct UiDistrictSelector {
    FrameId frame;
    DistrictChoice current;
    DistrictChoice applied; // the last applied choice
    uint32_t busy;          // bits kUiDistrictBusy*
};

struct UiDistrictChooser {
    FrameId frame;
    float widths[3]; // district, language, region lists; they only grow
    uint32_t map;    // 877 until set
    uint32_t waiting; // for district counts
};

// The tables of regions: the territory of a region item (with the chosen language for item 3;
// 7 for none), the region item of a territory (6 when it has none), a territory's own language
// (replacing the chosen one) and a region item's text.
int32_t UiDistrictRegionTerritory(uint32_t region, uint32_t language);
uint32_t UiDistrictTerritoryRegion(int32_t territory);
uint32_t UiDistrictOwnLanguage(int32_t territory, uint32_t language);
uint32_t UiDistrictRegionText(uint32_t region);
// A selector item's value and its parts (the territory keeps its sign).
uint32_t UiDistrictItemValue(uint32_t kind, int32_t territory, uint32_t language, uint32_t district);
void UiDistrictItemDecode(uint32_t value, uint32_t* kind, int32_t* territory, uint32_t* language, uint32_t* district);

intptr_t UiDistrictSelectorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiDistrictChooserProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
