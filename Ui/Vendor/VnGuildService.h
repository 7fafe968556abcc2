// VnGuildService: the guild service page of the vendor window (page kind 5). The merchant offers
// some of the fourteen guild services (record word 4, bit n = service n) and says which the
// guild already owns (word 5). The page lists the offered services as rows (image, name, price
// or the owned text 981) over a large preview of the selected one, and buys the selected
// service (request 58) when it is not owned and the carried gold covers its price. A completed
// purchase marks the row owned and posts text 1834 in the chat; a failure shows the vendor's
// error text in a message box (child 5).
//
// Outside data: bits for service ids 0 and above 14 in the record's masks are logged and left
// out; an answer for another page or while nothing is pending changes nothing; a success for a
// row that is no longer listed is logged and only clears the pending purchase.
// Threads: the frame system's thread.
#pragma once

#include "Ui/Vendor/VnFrame.h"

#include <cstdint>

// The record of a guild service page: the head, the offered and the owned services.
struct VnGuildServiceRecord {
    VnPageRecord head;
    uint32_t offered;
    uint32_t owned;
};

enum : uint32_t {
    kVnGuildServiceChildHelp = 0,
    kVnGuildServiceChildBuy = 1,
    kVnGuildServiceChildClose = 2,
    kVnGuildServiceChildList = 3,
    kVnGuildServiceChildPreview = 4,
    kVnGuildServiceChildError = 5,
    kVnGuildServiceNone = 15,
    kVnGuildServiceMax = 14,
    kVnGuildServiceMask = 0x7FFEu, // services 1 to 14
    // Service entry (row or preview, style 0x1000).
    kVnServiceEntryStylePreview = 0x1000,
    kVnServiceEntryChildImage = 0,
    kVnServiceEntryChildOwned = 1,
    kVnServiceEntryChildName = 2,
    kVnServiceEntryChildDescription = 3,
    kVnServiceEntryChildPrice = 4,
    kVnServiceEntryChildHighlight = 5,
    kVnServiceEntryMsgOwned = 72,   // {0 or 1}
    kVnServiceEntryMsgService = 73, // {service id}
    kVnServiceEntryMsgImage = 74,   // reply: the image cell shown, or -1
    kVnServiceImageFile = 175137,
};

struct VnGuildServiceInfo {
    TextId name;
    TextId description;
    int32_t image; // -1: none
};
// The texts and image of a service (ids outside 1-14: text 100298, no image).
VnGuildServiceInfo VnGuildServiceGetInfo(uint32_t service);
// The price of a service from the guild price table (0 for ids above 14).
uint32_t VnGuildServicePrice(uint32_t service);

intptr_t VnGuildServicePageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GuildServiceEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
