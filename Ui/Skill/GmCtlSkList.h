// GmCtlSkList: the skill list (GmCtlSkListProc), the reusable frame that lists skills in
// collapsible groups (GmCtlSkListGroup) with the selected skill described in a skill card above
// them. The skill tome, the skill capture window, the deck builder and the vendor's skill pages
// embed it. The embedding window fills it with SkListEntry pairs {skill, data word}, names whose
// skills they are (an agent) and which kind of list it is (for the remembered group states,
// GmCtlSkListContext). Control messages:
//
//   70 clear                         71 add an entry (SkListEntry*)     72 remove one entry of a skill
//   73 out: empty (uint32_t*)        74 out: the selected entry (SkListEntry*, zeroed first)
//   75 count of a skill (skill, out uint32_t*)   76 select a skill
//   77 agent                         78 filter flags                    79 list kind (0-4; 5 none)
//   80 caption (coded text)
//
// The grouping mode (0-7, numeric preference 17) and view mode (0-2, preference 18) follow the
// preferences. Notifications to the embedding window: 8 the selection (a pointer to the entry;
// {0, 0} when cleared), 6 and 7 the drag notifications of entries and of the card. Style 0x1000
// is the compact list: no card, group rows and entries of style 0x1000.
//
// Removing a skill that is not listed is logged and ignored. Grouping or view modes out of range,
// null reply pointers and zero skills are programming errors (asserted, source "GmCtlSkList").
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Skill/GmCtlSkListEntry.h"
#include "Ui/Skill/GmCtlSkListGroup.h"

#include <cstdint>

enum : uint32_t {
    kSkListChildGroups = 0,
    kSkListChildPool = 1,
    kSkListChildGrouping = 2,
    kSkListChildView = 3,
    kSkListChildCard = 4,
    kSkListChildCaption = 5,
    kSkListStyleCompact = 0x1000,
    kSkListPrefGrouping = 17,
    kSkListPrefView = 18,
    kSkListPrefFilterFlag = 53,   // flag preference: re-filter when it changes (filter flag bit 0)
    kSkListPrefFilterNumber = 16, // numeric preference: re-filter when it changes (filter flag bit 1)
    kSkListGroupingCount = 8,
    kSkListViewCount = 3,
};

intptr_t GmCtlSkListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The list's drop-down buttons: kind 3 the grouping mode, 4 the view mode, 5 the pool (and 1, 2
// for other owners). Messages 70-73 set kinds 1-4 with the option's value, 74 kind 5 with
// option 0; choosing an option notifies the parent with 6, 7, 8, 9, 9 for kinds 1-5 and the
// value. An unknown kind or option is a programming error (asserted).
intptr_t GmCtlSkListSortButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The sort buttons' icons (the drop-down button and each menu entry's icon): a 23 x 23 toggle
// button drawn from three image lists, the toggles (file 293022), the options (277156, the state
// being the option's icon 0-16) and the hover mark (152636). SkListElementCellOf is the choice of
// list and cell for an element kind, enabled state and element state; an icon above 16 is a
// programming error (asserted). A disabled option icon above 4 has no greyed cell and draws
// nothing.
intptr_t GmCtlSkListElementProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
enum : uint32_t {
    kSkListElementNone = 0,
    kSkListElementToggles = 1,
    kSkListElementOptions = 2,
    kSkListElementHover = 3,
};
struct SkListElementCell {
    uint32_t list; // kSkListElement*
    uint32_t cell;
};
SkListElementCell SkListElementCellOf(uint32_t element, bool enabled, uint32_t state);

// A skill's group under a grouping mode for an agent: the group id (the group row's child id),
// the sort key that orders the groups, and the title (coded; valid until the text buffers are
// recycled).
struct SkListGroupInfo {
    uint32_t groupId;
    uint32_t sortKey;
    const wchar_t* title;
};
SkListGroupInfo SkListGroupOf(uint32_t grouping, uint32_t skill, uint32_t agent);

// The group rows (the frame list inside the scroll view), for callers and tests.
FrameId GmCtlSkListGroups(FrameId list);

// The module's forwarders over the remembered group states, called by the in-game view.
void GmCtlSkListAttributeChanged(uint32_t agent, uint32_t attribute);
void GmCtlSkListRefreshAttributes();
struct SkListPlayerAgentRecord;
void GmCtlSkListPlayerAgentChanged(const SkListPlayerAgentRecord* record);
void GmCtlSkListResetStates();
