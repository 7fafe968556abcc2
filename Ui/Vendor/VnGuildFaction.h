// VnGuildFaction: the faction donation page of the vendor window (page kind 6, opened in the
// "NPCInteract" window; record word 4 is the faction, 0 or 1). A guild member whose guild is
// allied with the faction donates 5,000 of the character's points of the faction's kind on the
// guild's behalf (request 59 {0, faction, 5000}). The status line says why a donation is or is
// not possible; the confirmation form and the donate button appear only with more than 4,999
// points, and the button is enabled only once the player has typed the character's name without
// its decorations (a word beginning with "(" or "[" and all after it are cut, at most 20
// characters). A failure shows the vendor's error text in a message box (child 5).
//
// Outside data: a record for a faction other than 0 or 1 is logged and the page refused; answers
// for other pages or while nothing is pending change nothing.
// Threads: the frame system's thread.
#pragma once

#include "Ui/Vendor/VnFrame.h"

#include <cstdint>

struct VnGuildFactionRecord {
    VnPageRecord head;
    uint32_t faction;
};

enum : uint32_t {
    kVnFactionChildStatus = 0,
    kVnFactionChildTitle = 1,
    kVnFactionChildDonate = 2,
    kVnFactionChildClose = 3,
    kVnFactionChildForm = 4,
    kVnFactionChildError = 5,
    kVnFactionFormChildLabel = 0,
    kVnFactionFormChildDescription = 1,
    kVnFactionFormChildEdit = 2,
    kVnFactionFormMsgMatch = 70, // reply: whether the typed text matches
    kVnFactionFormMsgWord = 71,  // {const wchar_t* word}
    kVnFactionDonation = 5000,
    kVnFactionNameMax = 20,
};

// The twelve words of a faction's record (faction 0 or 1).
struct VnFactionInfo {
    uint32_t pointKind;
    uint32_t otherKind;
    uint32_t secondKind;
    TextId title, enough, characterElsewhere, few, guildElsewhere, some, noGuild, formLabel, formDescription;
};
const VnFactionInfo* VnFactionGetInfo(uint32_t faction);

// Copies a character's name without its decorations: everything from the first word that begins
// with "(" or "[" is cut, trailing spaces go, at most 20 characters are kept.
void VnFactionBaseName(const wchar_t* name, wchar_t out[kVnFactionNameMax + 1]);

bool VnGuildFactionAcceptRecord(const VnPageRecord* record);
intptr_t VnGuildFactionPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnGuildFactionFormProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
