// StoreMsg: the private messages of the in-game store, broadcast only among the store's frames
// (FrameBroadcast / FrameSubscribe). The argument of each is noted beside it (wparam, lparam).
//
// Threads: constants only.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum StoreMsgCode : uint32_t {
    StoreMsgCartAdded = kUiPrivateMsgBase + 0x00,         // the entry
    StoreMsgCatalogShown = kUiPrivateMsgBase + 0x01,
    StoreMsgOrderResult = kUiPrivateMsgBase + 0x02,
    StoreMsgCatalogBack = kUiPrivateMsgBase + 0x03,
    StoreMsgGetCart = kUiPrivateMsgBase + 0x04,           // query: lparam a CStoreShopCart** to fill
    StoreMsgGetCatalog = kUiPrivateMsgBase + 0x05,        // query
    StoreMsgFileReady = kUiPrivateMsgBase + 0x06,         // the file id
    StoreMsgEntrySelected = kUiPrivateMsgBase + 0x07,     // the entry
    StoreMsgPhoneEntry = kUiPrivateMsgBase + 0x08,        // the entry
    StoreMsgBusy = kUiPrivateMsgBase + 0x09,
    StoreMsgCartRemoved = kUiPrivateMsgBase + 0x0A,       // the entry; -1 after the last line of a clear
    StoreMsgCartQuantity = kUiPrivateMsgBase + 0x0B,      // the entry, its new quantity
    StoreMsgShowCatalog = kUiPrivateMsgBase + 0x0C,       // the catalogue (0 or 1)
    StoreMsgShowPromo = kUiPrivateMsgBase + 0x0D,
    StoreMsgCartEntryReplaced = kUiPrivateMsgBase + 0x0E, // the old entry, the new entry
    StoreMsgCartRegionDone = kUiPrivateMsgBase + 0x0F,
    StoreMsgLinkShown = kUiPrivateMsgBase + 0x10,
};
