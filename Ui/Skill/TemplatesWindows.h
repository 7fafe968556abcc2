// TemplatesWindows: the template save, load and manage windows of the in-game view's window
// table. Each embeds the template browser (TempltListProc); the save and load windows show the
// chosen template in a summary (TempltSummaryProc). Every result is a chat line on channel 10.
//
// Save window (TempltSaveProc): created with a TempltSaveRecord. With a character, skills are
// captured from it and equipment is asked of the item service (ready when its record arrives,
// kUiItemEquipmentRecord); without one the record's template is saved as it is. Typing a folder
// name and a backslash opens that folder ("..\" the ".." row), typing a stored name selects it;
// saving over a stored name replaces it without asking.
// Load window (TempltLoadProc): created with a UiMsgTempltAgentRecord; applies the selected
// template to its character; disabled while the party waits or when the template is refused
// (the refusal's text is the load button's tooltip).
// Manage window (TempltManageProc): created with a kind word (2 is taken as skills); a page per
// kind deletes (without confirmation) and renames templates.
//
// Names are the browser's folder followed by the typed name; a joined name longer than the path
// limit is refused with the failure line, and names the store refuses (device names among them)
// give the failure line too. The equipment record from the item service is outside data: its
// count is clamped and the entries of slots the template does not store are left out.
// Threads: the main thread only.
#pragma once

#include "Client/Svc/Acct/AcctTemplate.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>
#include <string>

// The save window's creation record: the template is read only when the agent is 0.
struct TempltSaveRecord {
    uint32_t kind;
    uint32_t agent;
    union {
        AcctSkillTemplate skill;
        AcctEquipmentTemplate equip;
    };
};

// Children.
enum : uint32_t {
    kTempltSaveChildClose = 0,
    kTempltSaveChildOpen = 1,
    kTempltSaveChildSave = 2,
    kTempltSaveChildReload = 3,
    kTempltSaveChildEdit = 4,
    kTempltSaveChildList = 5,
    kTempltSaveChildSummary = 6,
    kTempltSaveChildWarning = 7,
    kTempltSaveChildLabel = 8,
};
enum : uint32_t {
    kTempltLoadChildClose = 0,
    kTempltLoadChildLoad = 1,
    kTempltLoadChildOpen = 2,
    kTempltLoadChildReload = 3,
    kTempltLoadChildList = 4,
    kTempltLoadChildSummary = 5,
    kTempltLoadChildWarning = 6,
};
enum : uint32_t {
    kTempltManageChildPages = 0,
    kTempltPageChildClose = 0,
    kTempltPageChildDelete = 1,
    kTempltPageChildOpen = 2,
    kTempltPageChildReload = 3,
    kTempltPageChildRename = 4,
    kTempltPageChildList = 5,
    kTempltPageChildDialog = 6,
    kTempltRenameChildCancel = 0,
    kTempltRenameChildRename = 1,
    kTempltRenameChildEdit = 2,
    kTempltRenameChildLabel = 3,
};

// The chat lines.
enum : uint32_t {
    kTempltTextSaved = 50529,
    kTempltTextSaveFileError = 54103,
    kTempltTextSaveFailed = 54104,
    kTempltTextLoaded = 50524,
    kTempltTextLoadNotValid = 54096,
    kTempltTextLoadFileError = 54097,
    kTempltTextLoadFailed = 54098,
    kTempltTextDeleted = 54102,
    kTempltTextDeleteFileError = 54100,
    kTempltTextDeleteFailed = 54101,
    kTempltTextRenamed = 63269,
    kTempltTextRenameFailed = 63270,
};

// The stored name of a typed name inside a browser folder (the browser's path, beginning and
// ending with a backslash): the folder without its leading backslash, then the name. 0 when
// the joined name would not fit the path limit (with its terminator).
uint32_t TempltJoinName(const wchar_t* folderPath, const wchar_t* typed, std::wstring* out);

// The equipment template of the item service's record: at most seven entries, the entries of
// slots 7 and 8 (and any slot beyond the table) left out, the kept entries packed and counted.
void TempltEquipFromRecord(const ItemEquipmentRecord& record, AcctEquipmentTemplate* out);
// The equipment template of a character's inventory from the item service's record; false (the
// template as it was) for no inventory or while the service holds no record of it.
bool TempltTakeEquipRecord(uint32_t inventory, AcctEquipmentTemplate* out);

// A window's buttons in a row along its bottom edge from the right, each measured with a minimum
// width of 100 units, 4 units apart; returns the tallest button's height (0 when none is there).
float TempltPlaceButtonRow(FrameId self, const uint32_t* ids, uint32_t n, float width);

intptr_t TempltSaveProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t TempltLoadProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t TempltManageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// A page of the manage window (created with its kind) and its rename dialog (created with the
// template id).
intptr_t TempltManagePageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t TempltRenameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
