// InvStorageTabs: the account storage's pane control (CInvStorageTabs, procedure
// InvStorageTabsProc over the UI's page control skin) and its tab buttons
// (InvStorageTabProc). Pane i (0-13) shows storage bag 7 + i; the material page is page 14.
// Panes are unlocked by the account's chapters, its pane purchases and the extra pane; locked
// panes keep their tabs, disabled and faded.
//
// Creation argument of the pane control: the extra pane flag.
// Tabs: an item dragged over an enabled tab for half a second opens its pane; an item dropped
// on a tab goes into that pane's bag at any free slot (the page gets the bag window's move
// message {item, split}). Drag kinds other than an item are not taken.
// Notifications from a tab to the pane control: 9 {item, split} dropped; 18 {out} the tab's
// pane index; 36 {out} the extra pane flag.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kInvStoragePanes = 14;
inline constexpr uint32_t kInvStorageFirstBag = 7;
inline constexpr uint32_t kInvStorageMaterialPage = 14;
inline constexpr uint32_t kInvStorageMaterialBag = 5;
inline constexpr uint32_t kInvStorageTabIconFile = 277149;
inline constexpr uint32_t kInvStorageLockedText = 18434;
inline constexpr uint32_t kInvStorageFeature = 100;
inline constexpr float kInvStorageHoverSeconds = 0.5f;

enum : uint32_t {
    kInvStorageNotifyDropped = 9,
    kInvStorageNotifyTabIndex = 18,
    kInvStorageNotifyExtraPane = 36,
};

// The number of unlocked panes: one more than the account's chapters (at most four), the
// panes bought (at most nine) and the extra pane.
uint32_t InvStorageUnlockedCount(uint32_t chapterMask, uint32_t panesBought, bool extraPane);
// The same from the mission and account services as they are now.
uint32_t InvStorageUnlockedNow(bool extraPane);

// A tab's tooltip text and icon cell. The extra pane is the last unlocked tab and takes the
// extra pane's art; the tabs after it take the art of the tab before them.
struct InvStorageTabArt {
    uint32_t text;
    uint32_t icon;
};
InvStorageTabArt InvStorageTabArtOf(uint32_t tab, uint32_t unlocked, bool extraPane);

intptr_t InvStorageTabsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t InvStorageTabProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
