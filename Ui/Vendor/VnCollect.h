// VnCollect: the Collect page of the vendor window (page kind 2): a collector exchanges a number
// of items of one kind (shown by a sample, whose quantity is the number required) for one reward
// the player picks. The page keeps the player's matching items of the carried bags (matched by
// the sample's kind key, flagged or plain as the sample's flag 0x40 says) sorted by item id,
// shows how many the player still lacks, and enables "accept" once the requirement is met and a
// reward is chosen. The give is exact: stacks smallest first, the last one in part. Without a
// sample the collector gives a reward for nothing.
//
// Outside data: a sample the item service does not know and a missing reward list refuse the
// record; rewards beyond the list's capacity and rewards the item table does not know are
// logged and left out; an "item added" notice for an item already listed is ignored; a give
// that cannot be made exactly, or only with more than 16 stacks, is logged and nothing is sent
// (the latter shows the generic error). One collection pending at a time.
// Threads: main thread only.
#pragma once

#include "Ui/Vendor/VnFrame.h"
#include "Ui/Vendor/VnItem.h"

#include <cstdint>
#include <vector>

// The Collect page's record: the page head, a word the page does not read, the rewards, the
// collector's words (coded) and the sample of the requirement (0: none).
struct VnCollectRecord {
    VnPageRecord head;
    float unused;
    uint32_t count;
    const uint32_t* rewards;
    const wchar_t* words;
    uint32_t sample;
};

enum : uint32_t {
    kVnCollectChildRequired = 0,
    kVnCollectChildShortfall = 1,
    kVnCollectChildWords = 2,
    kVnCollectChildSample = 3,
    kVnCollectChildList = 4,
    kVnCollectChildDetail = 5,
    kVnCollectChildBtnAccept = 6,
    kVnCollectChildBtnExit = 7,
    kVnCollectChildError = 8,
    kVnCollectMaxRewards = 1024,
    kVnCollectMaxStacks = 16,
    kVnCollectSoundFile = 144760,
    kVnCollectFlagKeyMarked = 0x40,
};

// A stack of the player's matching items.
struct VnCollectStack {
    uint32_t item;
    uint32_t quantity;
};
// The exact give for `need` from `stacks` (any order): the stacks smallest first (equal ones in
// the given order), each giving what is still needed up to its quantity, until the need is
// covered. False (nothing written) when the stacks hold less than the need.
bool VnCollectPlanGive(const std::vector<VnCollectStack>& stacks, uint32_t need, std::vector<uint32_t>* items,
                       std::vector<uint32_t>* quantities);

bool VnCollectAcceptRecord(const VnPageRecord* record);
intptr_t VnCollectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
