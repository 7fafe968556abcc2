// VnAcctName: the vendor's account name page (page kind 0): the player chooses the account's
// display name among the names of the account's characters. The list offers every character
// of the login's character list whose state is 0, and the current character's own name even
// when the list lacks it, sorted by name, the current display name marked (text 63278). The set
// button (text 58766) is enabled while nothing is pending and the selected name is not the
// display name already; it opens a confirmation (CVnAcctNameConfirmFrame) whose button stays
// disabled until the typed text equals the name exactly. Confirming sends request 84; a
// request that was not sent shows the generic error and leaves nothing pending. The answers
// of kind 0 are taken only while a request is pending: a completion (0x100000B8) shows text
// 58769 in the chat and closes the vendor, a failure (0x100000B3) shows its text in the page's
// message box. Names are copied bounded (20 characters) and terminated.
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kVnAcctNameMax = 20,
    kVnAcctChildText = 0,
    kVnAcctChildList = 1,
    kVnAcctChildLeave = 2,
    kVnAcctChildSet = 3,
    kVnAcctChildConfirm = 4,
    kVnAcctChildError = 5,
    kVnAcctConfirmChildText = 0,
    kVnAcctConfirmChildEdit = 1,
    kVnAcctConfirmChildOk = 2,
    kVnAcctConfirmChildCancel = 3,
    kVnAcctRowChildHighlight = 0,
    kVnAcctRowChildName = 1,
    kVnAcctRowChildCurrent = 2,
    kVnAcctRowMsgName = 72, // {out wchar_t[21]}
};

// The page and its confirmation dialog (creation argument: the name, a const wchar_t*).
intptr_t VnAcctNameSetProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnAcctNameConfirmProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// A name row (creation argument: a VnAcctNameRowArg*).
struct VnAcctNameRowArg {
    uint32_t current;
    const wchar_t* name;
};
intptr_t VnAcctNameRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
