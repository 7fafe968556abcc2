// TemplatesList: the template browser's rules: the order of its rows (folders first, ".." first
// among them, applicable templates before the others, then names with digit runs by value), the
// child ids of its rows, and the current folder path (relative to the kind's root, beginning and
// ending with a backslash, at most kTempltPathMax units with its terminator).
//
// Folder names come from the disk: a folder whose joined path would not fit the path buffer is
// refused (logged) and the path stays where it was.
// Threads: the main thread only.
#pragma once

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
