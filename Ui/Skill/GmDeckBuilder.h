// GmDeckBuilder: the deck builder window of the in-game view's window table, where the player
// arranges the skills of the own character or of one of its heroes. The window (GmDeckBuilderProc)
// holds the character selector (the posse roster), the secondary profession list, the template
// storage menu, a collapsible attribute section (DeckAttributeSectionProc: a group header over
// the attribute list control) and the skill area (DeckPanelProc). The skill area shows either the
// eight bar slots with their full descriptions (DeckSlotViewProc in a scroll view) or, in list
// mode (flag preference 12), the skill bar together with the pool of skills the character may
// take, from which skills are dragged onto the bar. A toggle (DeckViewToggleProc) switches the
// mode for every open deck builder through the preference's broadcast.
//
// Pools: the controlled character's available skills; on the sealed-deck maps, the deck the
// sealed generator builds from a seed (numeric preferences 34 and 35 and flags 73-77 at build,
// the server's seed notice, kUiMsgDeckBuilderPool); a hero's pool is the account's unlocked
// skills of its professions without titled skills. While the map asks for it (map flag 0x40000
// or map type 4) an ordinary skill that has a variant is listed as the variant.
//
// Everything the window reads comes from the services (the server): an agent that is neither the
// controlled character nor one of its heroes shows an empty pool, a profession outside the table
// or a secondary equal to the primary is left out of the list, a missing unlocked-skill array
// gives an empty hero pool and a sealed pool count beyond the generator's range is clamped; each
// is logged (level 2), none ends the process.
// Threads: the main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

// Window children.
enum : uint32_t {
    kDeckChildAttributes = 0,
    kDeckChildSecondary = 1,
    kDeckChildSeparator = 2,
    kDeckChildText = 3,
    kDeckChildSelector = 4,
    kDeckChildPanel = 5,
    kDeckChildTemplates = 6,
};
// Skill area children.
enum : uint32_t {
    kDeckPanelChildToggle = 0,
    kDeckPanelChildScroll = 1,
    kDeckPanelChildBar = 2,
    kDeckPanelChildPool = 3,
    kDeckPanelChildEmpty = 4,
    kDeckPanelChildInstance = 5,
};
// Attribute section children; slot view children are images 0-7 and texts 8-15.
enum : uint32_t {
    kDeckAttribChildList = 0,
    kDeckAttribChildHeader = 1,
    kDeckSlotChildText = 8,
};

// Preferences.
enum : uint32_t {
    kDeckPrefAttributesOpen = 11,
    kDeckPrefListMode = 12,
    kDeckPrefAttributesShown = 49,
    kDeckPrefConcise = 50,
    kDeckPrefSealedSeed = 34,
    kDeckPrefSealedCount = 35,
    kDeckPrefSealedC0 = 73, // to 77
};

// The texts.
enum : uint32_t {
    kDeckTextEmptySlot = 58888,
    kDeckTextEmptySlotKind5 = 78940,
    kDeckTextSlot = 58889,
    kDeckTextTitle = 35886,
    kDeckTextTitleKind5 = 78942,
    kDeckTextTitleAgent = 51772,
    kDeckTextPoolCaption = 44160,
    kDeckTextSecondaryLabel = 44161,
    kDeckTextSecondaryItem = 44162,
    kDeckTextPoolEmpty = 43670,
    kDeckTextInstance = 43669,
    kDeckTextInstanceKind5 = 78941,
    kDeckTextPoints = 57737,
    kDeckTextSealedNotice = 82871,
};

inline constexpr uint32_t kDeckSealedCountDefault = 20;
// The sealed generator's deck sizes: counts outside are clamped into this range.
inline constexpr uint32_t kDeckSealedCountMin = 1, kDeckSealedCountMax = 100;
// The wide pool lists every skill of a sealed deck up to this size.
inline constexpr uint32_t kDeckWidePoolMax = 1000;
inline constexpr uint32_t kDeckViewToggleArt = 277152;

// The records.
struct DeckBuilderState {
    FrameId frame;
    uint32_t agent;
};
struct DeckPanelState {
    FrameId frame;
    uint32_t agent;
    uint32_t sealedSeed;
    uint32_t sealedCount;
    uint32_t sealedFlags[5];
    uint32_t widePool;
};
struct DeckAttributeSection {
    FrameId frame;
    uint32_t agent;
};
struct DeckSlotView {
    FrameId frame;
    uint32_t agent;
};

intptr_t GmDeckBuilderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t DeckPanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t DeckAttributeSectionProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t DeckSlotViewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t DeckViewToggleProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// ---- Rules, open for tests -------------------------------------------------------------------
// The skill the pool lists for a skill on the current map (the variant rule).
uint32_t DeckSubstitute(uint32_t skill);
// The secondary profession list of an agent: the values in list order (at most 11), and the
// value to select (the current secondary, or -1 when none of the items holds it).
struct DeckSecondaryItems {
    uint32_t count;
    uint32_t values[11];
    int32_t selected;
};
DeckSecondaryItems DeckSecondaryItemsOf(uint32_t agent);
// The pool of an agent with the area's sealed settings, in the order it is listed (skills may
// repeat for copies); ok is 0 when the agent may have no pool (logged).
struct DeckPoolResult {
    uint32_t ok;
    uint32_t count;
};
DeckPoolResult DeckPoolOf(const DeckPanelState& area, void (*add)(void* context, uint32_t skill), void* context);
// The context word index that keeps an agent's pool selection: 0 the controlled character, 1-7
// its heroes; -1 for other agents.
int32_t DeckSelectionSlot(uint32_t agent);

// ---- Links ----------------------------------------------------------------------------------
// The services as the deck builder reaches them; tests replace them.
struct DeckLinks {
    uint32_t (*ControlledAgent)();
    uint32_t (*HeroOf)(uint32_t agent);        // the hero id of one of the player's hero agents; 0 when none
    int32_t (*HeroIndex)(uint32_t agent);      // its place in the hero agent list; -1 when none
    int32_t (*HeroTextForm)(uint32_t hero);    // the roster record's text-form flag; -1 without a record
    void (*Professions)(uint32_t agent, uint32_t* primary, uint32_t* secondary);
    uint32_t (*SecondaryMask)(uint32_t agent);
    uint32_t (*BarSlot)(uint32_t agent, uint32_t slot);
    // The available skills: 1 with the skill and its copies (the cursor moved on), 0 at the end.
    int (*NextAvailableSkill)(uint32_t* cursor, uint32_t* skill, uint32_t* copies);
    // The account's unlocked-skill words and their count; null when the account has none.
    const uint32_t* (*UnlockedSkills)(uint32_t* words);
    int32_t (*FreePoints)(uint32_t agent);
    int32_t (*TotalPoints)(uint32_t agent);
    const wchar_t* (*AgentName)(uint32_t agent); // coded; null when unknown
    uint32_t (*MapKindIs5)();
    uint32_t (*InstanceType)();
    uint32_t (*MapFlags)();
    uint32_t (*MapType)();
    uint32_t (*MapId)();
    uint32_t (*PrefFlag)(uint32_t flag);
    void (*SetPrefFlag)(uint32_t flag, uint32_t value);
    uint32_t (*PrefNumber)(uint32_t number);
    void (*RequestSecondary)(uint32_t agent, uint32_t profession);
    FrameProc SelectorProc; // the character selector
};
const DeckLinks& DeckL();
