// GmSocialTest: test hooks of the social and character windows (chat, friends, dolls, stylist,
// dyes, commanders, rosters, notices): their hooks and links replaced by the test's own (null
// puts the bound ones back), and their state read back or made fresh.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/Social/GmAgentCommander.h"
#include "Ui/Social/GmAgentDoll.h"
#include "Ui/Social/GmChatLog.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Social/GmDye.h"
#include "Ui/Social/GmHairStyle.h"
#include "Ui/Social/GmHeroCommander.h"
#include "Ui/Social/GmMercenaryRoster.h"
#include "Ui/Social/GmNotices.h"
#include "Ui/Social/GmPetCommander.h"
#include "Ui/Social/GmPosseRoster.h"
#include "Ui/Social/GmQuestComplete.h"
#include "Ui/Social/GmTradeCart.h"

#include <cstdint>
#include <string>
#include <vector>

// Replaces the agent commander's hooks (null: the bound ones).
void GmAgentCommanderSetHooks(const GmAgentCommanderHooks* hooks);

// Replaces the agent doll's hooks (null: the defaults).
void GmAgentDollSetHooks(const GmAgentDollHooks* hooks);

// Channel and prefix character of a tab (0-5).
uint32_t GmChatTabChannel(uint32_t tab);
wchar_t GmChatTabPrefix(uint32_t tab);

// The chat window's mode and tab (kGmChatModeUnset / kGmChatTabNone for a frame that is no
// chat window), its in-guild flag and its check flags.
uint32_t GmChatGetMode(FrameId frame);
uint32_t GmChatGetTab(FrameId frame);
uint32_t GmChatGetCheckFlags(FrameId frame);
// Sets mode and tab as the window does (GmChatSetMode).
void GmChatSetModeForTest(FrameId frame, uint32_t mode, uint32_t tab);

// A log row's time and faded flag.
uint64_t GmChatLogRowTime(FrameId row);
uint32_t GmChatLogRowFaded(FrameId row);
// The row's coded text as set (stamp and line).
std::wstring GmChatLogRowCoded(FrameId row);
// The row's template links.
const std::vector<GmChatTemplateLink>* GmChatLogRowLinks(FrameId row);

// Replaces the doll's hooks (null: the defaults).
void GmDollSetHooks(const GmDollHooks* hooks);

// The doll's camera as it stands.
struct GmDollCamera {
    Vector3 target, targetGoal;
    float yaw, yawGoal;
    float fieldOfView, fieldOfViewGoal;
    float blend, blendGoal;
    float eyeHeight;
    uint32_t interactivePreset, pendingPreset, shownPreset;
    uint32_t hideBits, partMask;
    HModel model;
    float tint[4];
};
// 1 with the camera of the doll on the frame, 0 when the frame has no doll.
uint32_t GmDollGetCamera(FrameId frame, GmDollCamera* out);
// One slot's stored item and dye (0 for a frame without a doll).
uint32_t GmDollGetSlot(FrameId frame, uint32_t slot, uint32_t* dye);

// Replaces the dye window's hooks (null: the defaults).
void GmDyeSetHooks(const GmDyeHooks* hooks);

// A dye window's state (zeros for a frame that is not a dye window).
struct GmDyeState {
    uint32_t mix;
    uint32_t slots[kGmDyeSlotCount];
    uint32_t target;
    uint32_t warning;
    uint32_t previewTarget, previewMix, tint;
};
GmDyeState GmDyeRead(FrameId window);

// The expanded bits of the friends list's groups (bit n for group n), shared by the run's
// windows, and putting them back to a new run's.
uint32_t GmFriendsExpanded();
void GmFriendsExpandedReset();

// Whether the account connection is up; bound to GcIsAuthServerConnected; null
// restores the binding.
void GmFriendsSetConnectedQuery(uint32_t (*query)());

// Replaces the stylist's hooks (null: the bound ones).
void GmStylistSetHooks(const GmStylistHooks* hooks);

// What a stylist picker holds: 0 when the frame is no picker.
struct GmStylistPickerState {
    uint32_t field, base, highest, rows;
    int32_t highlighted;
    float opacity; // the rows' fade
};
uint32_t GmStylistPickerRead(FrameId picker, GmStylistPickerState* out);
// The look word a picker row shows; 0 when the frame is no row.
uint32_t GmStylistRowLook(FrameId row);
// The look word the preview shows (0 when the frame is no preview) and its helm flag.
uint32_t GmStylistPreviewLook(FrameId preview, uint32_t* helm);

// The help guide's expanded sets as a new run has them (every group kind expanded).
void GmHelpExpandedReset();

// The group frame of a kind in a guide window (0 when absent).
FrameId GmHelpGuideGroupOf(FrameId guide, uint32_t kind);

// Replaces the hero commanders' links (null: the services).
void GmHeroCommanderSetLinks(const GmHeroCommanderLinks* links);

// Replaces the mercenary roster's hooks (null: the bound ones).
void GmMercenarySetHooks(const GmMercenaryHooks* hooks);

// What the mercenary window, its picker and preview hold; 0 when the frame is not one of them.
struct GmMercenaryState {
    int32_t selected;
    uint32_t chatter, usable;
};
uint32_t GmMercenaryRead(FrameId window, GmMercenaryState* out);
struct GmMercenaryPickerState {
    uint32_t rows;
    int32_t highlighted;
    float opacity; // the fade's current opacity
};
uint32_t GmMercenaryPickerRead(FrameId picker, GmMercenaryPickerState* out);
// The slot a preview shows (-1 none); -2 when the frame is no preview.
int32_t GmMercenaryPreviewSlot(FrameId preview);

// Replaces the notices' hooks (null: the defaults).
void GmNoticeSetHooks(const GmNoticeHooks* hooks);

// Seconds the notice shows before it fades out (display time + 1; 0 until it is known).
float GmNoticeShowSeconds(FrameId notice);

// The notices about persons waiting to be shown.
uint32_t GmPersonPendingCount();

// Where the person notices' lines go (null restores CommCliShowMessage).
using GmPersonPrintFn = void (*)(uint32_t channel, const wchar_t* coded);
void GmPersonSetPrinter(GmPersonPrintFn print);

// Replaces the pet commander's hooks (null: the bound ones).
void GmPetCommanderSetHooks(const GmPetCommanderHooks* hooks);

// Replaces the posse roster's hooks (null: the defaults).
void GmPosseSetHooks(const GmPosseHooks* hooks);

// The posse roster's shared selection (0 while no roster is open).
uint32_t GmPosseRosterShared();

// Replaces the quest-complete window's hooks (null: the defaults).
void GmQuestCompleteSetHooks(const GmQuestCompleteHooks* hooks);

// The quest-complete banner shown now (file 0: none).
GmQuestBanner GmQuestCompleteShown(FrameId overlay);

// The mission selection's map list (the frame list inside child 2) and the listed map ids in
// order (without the random row).
FrameId GmSelectMissionGetList(FrameId window);
uint32_t GmSelectMissionGetMapCount(FrameId window);
uint32_t GmSelectMissionGetMap(FrameId window, uint32_t index);

// The start-menu icons' shared art while any icon exists (None otherwise).
HFrameImageList GmStartMenuIconArt();

// What a trade cart holds, in slot order (at most seven entries); the count.
uint32_t GmTradeCartGetEntries(FrameId cart, GmTradeCartEntry out[kGmTradeCartSlots]);
