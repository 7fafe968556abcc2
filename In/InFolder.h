// InFolder (prefix InFolder, In; source name "InFolder"): the install-folder chooser. Finds a
// default folder, tests that a folder can be created, written and has room, and lets the
// player pick one in a dialog showing the shell's folder tree (fixed drives only). Also the
// installer's embedded Media Center image and the dialog-text helper.
// Threads: the main thread (the dialog is modal). Needs InInstallInit first. No lock.
#pragma once

#include <cstdint>

struct HWND__;

// Install texts by control: for each pair, control ids[i] (0: the window itself) gets text
// textIds[i].
void InSetDialogTexts(HWND__* window, uint32_t count, const uint32_t* controlIds, const uint32_t* textIds);
// The embedded JPEG written as the Media Center start and thumbnail image.
const uint8_t* InGetMceImage(uint32_t* size);

// The proposed install folder (already joined with the product folder name where chosen
// from the system's folders).
void InFolderGetDefault(uint32_t capacity, wchar_t* out);
// Creates the folder (with parents) and a scratch file in it; 0 or the Windows error.
// created gets the full path (empty on failure); path becomes the full path on success.
// Folders the test had to create are removed again by InFolderTestFolder's callers through
// InFolderRemoveCreated.
uint32_t InFolderTestFolder(uint32_t capacity, wchar_t* path, wchar_t* created);
// A system folder + the product folder name, tested and cleaned up; true when usable.
bool InFolderTryCandidate(uint32_t capacity, wchar_t* path);
// Tests the folder and its free space (3,600 MB needed; 2,000 on Windows 9x); shows what
// is wrong in a message box over owner and returns false.
bool InFolderValidate(HWND__* owner, uint32_t capacity, const wchar_t* path);
// Runs the chooser over the client's window; true with the chosen folder in path on OK. A
// dialog the system cannot make is logged and chooses nothing (false).
bool InFolderChoose(uint32_t capacity, wchar_t* path);

// Free space needed, in units of 1,000,000 bytes.
constexpr uint32_t kInFolderRequiredMb = 3600;
constexpr uint32_t kInFolderRequiredMb9x = 2000;
