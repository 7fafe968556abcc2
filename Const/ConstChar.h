// Const, character family (prefix Const): the profession texts and chapters, the appearance
// choice counts per campaign, profession and sex with the rules that turn a campaign's own
// appearance choice into the global choice stored with a character and back (ConstChar),
// the 51 attributes with their professions (ConstAttrib) and the 38 heroes (ConstHero).
// Read-only tables: any thread may read them, no lock. Get accessors assert their index
// (programming errors); the Find lookups and the split operations take values that came from
// the servers and never assert.
#pragma once

#include "Const/ConstGameTypes.h"

#include <cstdint>

constexpr uint32_t kConstProfessionCount = 11; // professions 0 to 10
constexpr uint32_t kConstProfessionNone = 11;
constexpr uint32_t kConstCampaignCount = 3;    // campaigns with appearance choices
constexpr uint32_t kConstAttribCount = 51;     // attributes 0 to 50
constexpr uint32_t kConstAttribNone = 51;
constexpr uint32_t kConstHeroCount = 38;       // heroes 0 to 37

// ---- Professions -----------------------------------------------------------------------------
uint32_t ConstCharGetProfessionName(uint32_t profession);    // TextId; profession <= 10
uint32_t ConstCharGetProfessionAbbrev(uint32_t profession);  // TextId; profession <= 10
uint32_t ConstCharGetProfessionText(uint32_t profession);    // TextId; profession <= 10
uint32_t ConstCharGetProfessionChapter(uint32_t profession); // profession <= 10
// A profession from outside: its name, or 100298 (no text) for 11 (none) and, logged, above.
uint32_t ConstCharFindProfessionName(uint32_t profession);
// Further text tables: A (index <= 8), B (set 0 or 1, index <= 13), C (set 0 or 1, index <= 11).
uint32_t ConstCharGetTextA(uint32_t index);
uint32_t ConstCharGetTextB(uint32_t set, uint32_t index);
uint32_t ConstCharGetTextC(uint32_t set, uint32_t index);
uint32_t ConstCharGetCampaignName(uint32_t campaign); // TextId; campaign <= 3
uint32_t ConstCharGetRewardKindName(uint32_t kind);   // TextId of a reward kind 1-3 (<= 3 asserted); 100298 for 0

// ---- Appearance ------------------------------------------------------------------------------
// Appearance features of CharAppearance with campaign choices.
enum : uint32_t {
    kConstCharFeature1 = 1,
    kConstCharFeature2 = 2,
    kConstCharFeature7 = 7,
};
// The number of choices of an appearance feature (<= 7) in a campaign (<= 2) for a
// profession (1 to 10) and sex (<= 1); 0 when the profession is not offered in that campaign
// and for features other than 0, 1, 2 and 7.
uint32_t ConstCharGetAppearanceCount(uint32_t feature, uint32_t campaign, uint32_t profession, uint32_t sex);
// Campaign-local choice to global choice (campaign <= 2, profession 1 to 10). Campaign 0 and
// the campaigns in which a profession is not offered keep the local choice, and so does a
// local choice beyond the campaign's list.
uint32_t ConstCharComposeFeature7(uint32_t local, uint32_t campaign, uint32_t profession);
uint32_t ConstCharComposeFeature2(uint32_t local, uint32_t campaign, uint32_t profession, uint32_t sex);
uint32_t ConstCharRenumberFeature1(uint32_t local, uint32_t campaign, uint32_t profession);
// Global choice (from a character record) to (campaign-local choice, campaign). A global
// choice of 32 or more counts as 0. A choice that no campaign of the profession offers, a
// profession outside 1 to 10 and a sex above 1 give (0, campaign 0), logged.
void ConstCharSplitFeature7(uint32_t global, uint32_t profession, uint32_t* local, uint32_t* campaign);
void ConstCharSplitFeature2(uint32_t global, uint32_t profession, uint32_t sex, uint32_t* local, uint32_t* campaign);
void ConstCharSplitFeature1(uint32_t global, uint32_t profession, uint32_t* local, uint32_t* campaign);

// ---- Attributes ------------------------------------------------------------------------------
uint32_t ConstAttribGetProfession(uint32_t attribute); // attribute <= 50
uint32_t ConstAttribGetName(uint32_t attribute);       // TextId
uint32_t ConstAttribGetDescription(uint32_t attribute); // TextId
bool ConstAttribIsPrimary(uint32_t attribute);
const ConstAttribRow* ConstAttribGet(uint32_t attribute);
// The attributes of a profession one per call, in attribute order: start with *cursor = 0;
// 51 (kConstAttribNone) when none is left.
uint32_t ConstAttribNextOfProfession(uint32_t profession, uint32_t* cursor);

// ---- Heroes ----------------------------------------------------------------------------------
const ConstHeroRow* ConstHeroGet(uint32_t hero); // hero <= 37
// A hero from outside: its row, or null (logged) above 37.
const ConstHeroRow* ConstHeroFind(uint32_t hero);
