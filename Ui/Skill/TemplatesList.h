// TemplatesList: the template browser's rules: the order of its rows (folders first, ".." first
// among them, applicable templates before the others, then names with digit runs by value), the
// child ids of its rows, and the current folder path (relative to the kind's root, beginning and
// ending with a backslash, at most kTempltPathMax units with its terminator).
//
// Folder names come from the disk: a folder whose joined path would not fit the path buffer is
// refused (logged) and the path stays where it was.
// Threads: the main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>
#include <vector>

inline constexpr uint32_t kTempltPathMax = 260;

// What orders a row: a folder (the ".." row is folder 0) or a template, its mark and its name.
struct TempltRowKey {
    uint32_t isTemplate;
    uint32_t id;
    uint32_t notApplicable;
    const wchar_t* name;
};
// 1 when row a sorts after row b.
uint32_t TempltListCompareRows(const TempltRowKey& a, const TempltRowKey& b);
// Puts rows in that order (stable, n log n): the list adds a folder's rows already sorted.
void TempltListSortRows(std::vector<TempltRowKey>* rows);

// Row child ids: 2 x folder id for folders (".." is 0), 2 x template id + 1 for templates.
inline uint32_t TempltListRowChild(uint32_t isTemplate, uint32_t id) { return id * 2 + (isTemplate ? 1 : 0); }
inline uint32_t TempltListRowId(uint32_t child) { return child >> 1; }
inline uint32_t TempltListRowIsTemplate(uint32_t child) { return child & 1; }

// The root path, a single backslash.
void TempltListPathRoot(wchar_t* path /* kTempltPathMax units */);
// Opens a folder: the path becomes the folder's path (relative to the root, as the storage names
// it) followed by a backslash. 0 (logged, path unchanged) when the joined path would not fit, or
// the folder's path names a parent (".."), a drive or a second separator in a row.
uint32_t TempltListPathOpen(wchar_t* path, const wchar_t* folderPath);
// Goes up one level: the trailing backslash and the last component go; the root stays the root.
void TempltListPathUp(wchar_t* path);

// 1 when a stored template (the storage's entry id) can be applied to the character: always with
// no character; 0 when its file does not read (an unreadable or foreign code) or the check
// refuses it.
uint32_t TempltListIsApplicable(uint32_t entry, uint32_t agent);

// The rows of a folder of a scanned kind (0 or 1), unsorted: ".." outside the root, the folders
// and the templates directly inside it, each template marked for the character (0: none). Rows
// keep the storage's names (valid while the kind stays scanned); ".." is named "..".
void TempltListCollectRows(uint32_t kind, const wchar_t* path, uint32_t agent, std::vector<TempltRowKey>* out);

// ---- The browser control ---------------------------------------------------------------------
// TempltListProc: the stored templates of one kind as a small file browser: the folders and
// templates directly inside the current folder (a ".." row outside the root), the root and the
// folder path on a line above, and a waiting panel while the kind is being scanned. Templates
// that cannot be applied to the character set with message 75 are greyed and sort last.
//
// Control messages (TempltListMsg*): 70 the current folder path into a kTempltPathMax buffer;
// 71 the selection into a TempltListSelection (1; {0, 1} and 0 with none); 72 opens the selected
// folder or goes up from ".." (non-zero and nothing with a template selected); 73 re-reads the
// kind from disk; 74 selects the row of a TempltListSelection (id 0 that is no template: ".."
// outside the root, else the selection is cleared); 75 the character (agent id, 0 none); 76 the
// kind (0 skills, 1 equipment, 2 none: no rows). Notifications to the parent: 6 a template row
// lost the selection (its template id) or a folder was opened by a double click (0); 7 a template
// row was double-clicked (its template id); 8 a row was selected (a TempltListSelection*).
//
// A folder the path cannot take (too deep, or a name that is not a plain path) is refused with a
// chat line and the list stays where it was.
enum : uint32_t {
    kTempltListMsgGetPath = 70,
    kTempltListMsgGetSelection = 71,
    kTempltListMsgOpen = 72,
    kTempltListMsgReload = 73,
    kTempltListMsgSelect = 74,
    kTempltListMsgSetAgent = 75,
    kTempltListMsgSetKind = 76,
};
enum : uint32_t {
    kTempltListChildRows = 0,
    kTempltListChildPath = 1,
    kTempltListChildWait = 2,
};
// Row messages: 70 deselect, 71 select, 72 the folder flag, 73 the full folder path (folder
// rows; ".." for the ".." row) or the name (template rows) into a kTempltPathMax buffer, 74 the
// folder id (folder rows) or the not-applicable flag (template rows), 75 the character.
enum : uint32_t {
    kTempltRowMsgDeselect = 70,
    kTempltRowMsgSelect = 71,
    kTempltRowMsgIsFolder = 72,
    kTempltRowMsgGetName = 73,
    kTempltRowMsgGetValue = 74,
    kTempltRowMsgSetAgent = 75,
};
// Row colours of the name.
inline constexpr uint32_t kTempltRowColourNormal = 0xFFF0F0F0u;
inline constexpr uint32_t kTempltRowColourSelected = 0xFFFFEAB8u;
inline constexpr uint32_t kTempltRowColourGrey = 0xFFA0A0A0u;
inline constexpr uint32_t kTempltRowColourGreySelected = 0xFFB4B4B4u;
// The row icons: three 16 x 16 cells (folder, "..", template) of one 64 x 16 sheet.
inline constexpr uint32_t kTempltRowIconFile = 283991;

struct TempltListSelection {
    uint32_t id;
    uint32_t isTemplate;
};

intptr_t TempltListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// Rows: a folder row is created with its folder id (0: the ".." row), a template row with its
// template id.
intptr_t TempltFolderRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t TempltTemplateRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The waiting panel shown while a kind is scanned: a framed panel without content.
intptr_t TempltWaitProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The row list's order (TempltListCompareRows over its rows' frames), as the list installs it.
using TempltRowCompareFn = uint32_t (*)(FrameId a, FrameId b);
// The colour a row's name shows in.
uint32_t TempltRowColour(uint32_t notApplicable, uint32_t selected);
