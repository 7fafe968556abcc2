// InAction (prefix In, source name "InInstall"): installing and uninstalling as an ordered
// list of undoable actions (create the folder, write the executable, registry values,
// shortcuts, web links, Game Explorer tasks, Media Center files). Installing runs the list
// from the front and undoes what it did when an action that matters fails; uninstalling
// builds the same list for the recorded install and undoes all of it, last action first.
// Registry actions come in pairs, machine root first, then user root: the first pair that
// succeeds or fails decides the scope the rest of the list uses.
// Threads: the main thread; needs InInstallInit first. No lock.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

// Action flags.
enum InActionFlags : uint32_t {
    kInActionMachine = 1,      // belongs to the machine scope
    kInActionUser = 2,         // belongs to the user scope
    kInActionOptional = 4,     // its failure does not stop the installation
    kInActionNotifyShell = 8,  // tell the shell that a new shortcut's folder changed
};

class InAction {
public:
    explicit InAction(uint32_t flags) : m_flags(flags) {}
    virtual ~InAction() = default;
    // True on success. A failed Do clears the action's target so that Undo does nothing.
    virtual bool Do() = 0;
    virtual void Undo() = 0;
    // A short description for logs and tests ("WriteFile C:\...").
    virtual void Describe(wchar_t* out, uint32_t size) const = 0;
    uint32_t Flags() const { return m_flags; }

private:
    uint32_t m_flags;
};

// An ordered list of actions; it owns them.
class InActionList {
public:
    InActionList() = default;
    ~InActionList() { Clear(); }
    InActionList(const InActionList&) = delete;
    InActionList& operator=(const InActionList&) = delete;

    void Add(InAction* action) { m_items.Add(action); }
    uint32_t Count() const { return m_items.Count(); }
    InAction* At(uint32_t i) const { return m_items[i]; }
    void Clear();

private:
    Array<InAction*> m_items;
};

// Building and running.
void InBuildActions(InActionList& list, const wchar_t* exePath, const wchar_t* writeTarget, const void* data,
                    uint32_t size);
// Does the list; 1 when every action that matters ran. The list is empty afterwards.
int InActionListRun(InActionList& list);
// Undoes the action at index from and every earlier one (the scope rule applied), then
// destroys every action. from = Count() - 1 undoes the whole list.
void InActionListUndo(InActionList& list, int32_t from, uint32_t scope);

// Installs the executable image (data, size) as exePath and starts it; 1 on success.
int InInstall(const void* data, uint32_t size, const wchar_t* exePath, bool addImageOption);
// Removes the installation recorded in the registry; 1 when one was found and removed.
int InUninstall();
// Path of a shell special folder (through the system table); 1 when found.
int InGetSpecialFolder(int32_t folderId, uint32_t size, wchar_t* out);

// An install path fit to be removed: absolute, on a local drive, naming our executable
// (this program's file name or the short name with ".exe"). Exposed for tests.
bool InIsValidInstallPath(const wchar_t* path);
// The uninstall batch file's text (narrow), deleting only exePath (a bounded number of
// tries), removing its folder only when empty, then itself.
void InFormatUninstallBatch(char* out, uint32_t size, const char* exePath, const char* folder,
                            const char* batchPath);
// The Media Center application description.
void InFormatMceDescription(char* out, uint32_t size, const char* title, const char* runPath);
