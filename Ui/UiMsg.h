// UiMsg: the codes of the notifications that the user interface's own parts broadcast and
// receive (FrameBroadcast / FrameSubscribe), on the toolkit's base kUiMsgBase. Codes that the
// game services broadcast are declared once in their own list (Client/Svc/Common/SvcCodes.h)
// and those of the preferences in Core/PrApi.h; the names below refer to them instead
// of declaring them again.
//
// Threads: constants only.
#pragma once

#include "Core/PrApi.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum UiMsgCode : uint32_t {
    // A flag preference changed (PrNotifyRecord {index, value}); the dialogs' close key follows
    // flag preference 69.
    kUiMsgPrefFlagChanged = kPrNotifyFlag,
    // A decorated window was moved or resized (a pointer to its FrameId).
    kUiMsgWindowMoved = kUiMsgBase + 0x83,
    // District counts arrived or failed (a UiDistrictCountsNotice*).
    kUiMsgDistrictCounts = kUiMsgBase + 0x16D,
    // The screen-code query: wparam 0, lparam a uint32_t* preset to 10 (no "Game" frame).
    kUiMsgScreenQuery = kUiMsgBase + 0x16F,
    // Open a URL (wparam: the UTF-8 text).
    kUiMsgUrlOpen = kUiMsgBase + 0x17A,
    // A window placement changed (PrPlacementNotifyRecord*).
    kUiMsgPlacementChanged = kPrNotifyPlacement,
    // Placement editing ends: the place controls go.
    kUiMsgPlacementEditEnd = kUiMsgBase + 0x173,
    // Show (wparam 1) or hide (0) the place controls.
    kUiMsgPlaceControlsShow = kUiMsgBase + 0x174,
    // A queued pop-up frame was shown (wparam 1) or hidden (wparam 0).
    kUiMsgQueuedFrameShown = kUiMsgBase + 0x99,
    // A travel question ended without travel (no data).
    kUiMsgTravelDeclined = kUiMsgBase + 0x170,
    // Travel to a district (wparam: a const DistrictChoice*, Ui/Controls/UiCtlDistrict.h).
    kUiMsgTravelDistrict = kUiMsgBase + 0x179,

    // The in-game view, its windows and HUD parts.
    // Paste text into the chat input line (wparam: a const wchar_t*, the text).
    kUiMsgChatInsertText = kUiMsgBase + 0x188,
    // The deck builder's agent changed (wparam: the agent id or 0); skill bars dim by it.
    kUiMsgDeckBuilderAgent = kUiMsgBase + 0x18A,
    // Which agent does an open deck builder show (UiMsgAnswerRecord; the answer stays 0 when
    // no deck builder is open).
    kUiMsgDeckBuilderQuery = kUiMsgBase + 0x18B,
    // Toggle the deck builder window for an agent (wparam: the agent id).
    kUiMsgDeckBuilderToggle = kUiMsgBase + 0x18C,
    // Reserved in the deck builder's range; nobody broadcasts it.
    kUiMsgDeckBuilderReserved = kUiMsgBase + 0x18D,
    // Sealed-pool settings for the deck builder (UiMsgDeckPoolRecord*).
    kUiMsgDeckBuilderPool = kUiMsgBase + 0x18E,
    // The help guide's recent skills changed (no data).
    kUiMsgHelpRecentChanged = kUiMsgBase + 0x194,
    // Open the help guide (no data).
    kUiMsgHelpGuideOpen = kUiMsgBase + 0x195,
    // Close a hero's commander window (wparam: the hero id).
    kUiMsgHeroCommanderClose = kUiMsgBase + 0x196,
    // Open a hero's commander window (wparam: the hero id).
    kUiMsgHeroCommanderOpen = kUiMsgBase + 0x197,
    // Toggle a hero's commander window (wparam: the hero id).
    kUiMsgHeroCommanderToggle = kUiMsgBase + 0x198,
    // Flash the skill bar slot of a hint (wparam: the hint id, slot index + 6).
    kUiMsgSkillSlotHint = kUiMsgBase + 0x199,
    // Is the view's signal modifier held (UiMsgAnswerRecord; the view writes 1 or 0).
    kUiMsgSignalModifierQuery = kUiMsgBase + 0x19A,
    // Which agent does the equipment panel show (wparam: a uint32_t* preset to the controlled
    // agent; the panel replaces it).
    kUiMsgEquipAgentQuery = kUiMsgBase + 0x19B,
    // Use or equip an item on an agent (UiMsgItemUseRecord*).
    kUiMsgItemUse = kUiMsgBase + 0x19C,
    // Move an item into a bag, the whole stack or, with the split flag, a part the player
    // chooses (UiMsgItemRemoveRecord*).
    kUiMsgItemRemove = kUiMsgBase + 0x19D,
    // Reserved; the view takes it without action (no data).
    kUiMsgReserved19E = kUiMsgBase + 0x19E,
    // Is the tournament window open (UiMsgAnswerRecord; the open window writes 1). The mission
    // status entries ask it before they enable their tournament button.
    kUiMsgTournWindowQuery = kUiMsgBase + 0x185,
    // Open the tournament window at a tournament (wparam: a uint32_t*, the tournament id).
    kUiMsgTournWindowOpenAt = kUiMsgBase + 0x186,
    // The tournament window was created (wparam 1) or destroyed (wparam 0): a plain value.
    kUiMsgTournWindowOpened = kUiMsgBase + 0x187,
    // Trade with an agent (wparam: the agent id).
    kUiMsgTradeWithAgent = kUiMsgBase + 0x19F,
    // A battle was chosen from elsewhere (wparam: a uint32_t*, the battle key).
    kUiMsgBattleChosen = kUiMsgBase + 0x1A1,
    // Is a pet commander window open for a pet (UiMsgPetQueryRecord*; an open one writes 1).
    kUiMsgPetCommanderQuery = kUiMsgBase + 0x1AB,
    // Open the pet commander window of a pet (wparam: the pet agent id).
    kUiMsgPetCommanderOpen = kUiMsgBase + 0x1AC,
    // Reserved in the pet commanders' range; nobody broadcasts it.
    kUiMsgPetCommanderReserved = kUiMsgBase + 0x1AD,
    // Toggle the pet commander window of a pet (wparam: the pet agent id).
    kUiMsgPetCommanderToggle = kUiMsgBase + 0x1AE,
    // A skill list group opened or closed (UiMsgSkillGroupStateRecord*).
    kUiMsgSkillListGroupState = kUiMsgBase + 0x1B2,
    // Close the template window of a TempltWindowType 0-6 (wparam: the type).
    kUiMsgTempltClose = kUiMsgBase + 0x1B3,
    // Is the template window of a type open (UiMsgTempltQueryRecord*; the view writes 1 or 0).
    kUiMsgTempltQuery = kUiMsgBase + 0x1B4,
    // Open the template load window (UiMsgTempltAgentRecord*; kind 0 skills, 1 equipment).
    kUiMsgTempltLoad = kUiMsgBase + 0x1B5,
    // Open the template manage window (wparam: a uint32_t*, the kind).
    kUiMsgTempltManage = kUiMsgBase + 0x1B6,
    // Open the template save window (UiMsgTempltAgentRecord*, followed by the template when
    // the agent is 0).
    kUiMsgTempltSave = kUiMsgBase + 0x1B7,
    // Open the template code window, closing an open one first (UiMsgTempltCodeRecord*).
    kUiMsgTempltCode = kUiMsgBase + 0x1B8,
    // An item's icon left the icon cache (wparam: the item id), so windows showing it make it
    // again. A code of its own: the camera effect's 0x10000071 carries a pointer to three
    // floats, which a listener would read the item id as.
    kUiMsgIconForgotten = kUiMsgBase + 0x1071,
    // A help topic was shown (wparam: {topic}): a topic with its own flag preference sets it. A
    // code of its own: the item service's bag-attached notification 0x100000E0 carries
    // {agent, kind, bag item}, whose agent would be read as a topic.
    kUiMsgHelpTopicSeen = kUiMsgBase + 0x1072,
};
static_assert(kUiMsgPrefFlagChanged == 0x1000013Eu, "the preferences' flag broadcast");

// A query whose receiver writes its answer: {unused word, the answer word's address}.
struct UiMsgAnswerRecord {
    uint32_t unused;
    uint32_t* answer;
};

// kUiMsgDeckBuilderPool: the sealed-pool settings (numeric preferences 34 and 35, flag
// preferences 73-77, the chosen wide-pool value).
struct UiMsgDeckPoolRecord {
    uint32_t seed;
    uint32_t count;
    uint32_t flags[5];
    uint32_t widePool;
};
static_assert(sizeof(UiMsgDeckPoolRecord) == 32, "eight words");

// kUiMsgItemUse: {item, target agent}; both non-zero.
struct UiMsgItemUseRecord {
    uint32_t item;
    uint32_t agent;
};
static_assert(sizeof(UiMsgItemUseRecord) == 8, "two words");

// kUiMsgItemRemove: {item, bag, slot (255: any free slot), split flag}.
struct UiMsgItemRemoveRecord {
    uint32_t item;
    uint32_t bag;
    uint32_t slot;
    uint32_t split;
};
static_assert(sizeof(UiMsgItemRemoveRecord) == 16, "four words");
inline constexpr uint32_t kUiMsgAnySlot = 255;

// kUiMsgPetCommanderQuery: {pet agent, the open word's address}.
struct UiMsgPetQueryRecord {
    uint32_t pet;
    uint32_t* open;
};

// kUiMsgSkillListGroupState: {agent, list kind, grouping, group id, new state}.
struct UiMsgSkillGroupStateRecord {
    uint32_t agent;
    uint32_t listKind;
    uint32_t grouping;
    uint32_t groupId;
    uint32_t state;
};
static_assert(sizeof(UiMsgSkillGroupStateRecord) == 20, "five words");

// kUiMsgTempltQuery: {TempltWindowType, the open word's address}.
struct UiMsgTempltQueryRecord {
    uint32_t type;
    uint32_t* open;
};

// kUiMsgTempltLoad / kUiMsgTempltSave: {kind 0 skills or 1 equipment, agent}.
struct UiMsgTempltAgentRecord {
    uint32_t kind;
    uint32_t agent;
};
static_assert(sizeof(UiMsgTempltAgentRecord) == 8, "two words");

// kUiMsgTempltCode: {agent, kind, the code as a wide-character array, the link name}; the
// code and the name are used only when the agent is 0.
struct UiMsgTempltCodeRecord {
    uint32_t agent;
    uint32_t kind;
    struct {
        wchar_t* data;
        uint32_t capacity;
        uint32_t count;
        uint32_t growth;
    } code;
    const wchar_t* name;
};

// Flag preference 69: the dialogs have no close key.
inline constexpr uint32_t kUiPrefNoCloseKey = 69;
