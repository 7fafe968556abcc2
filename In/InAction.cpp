// InAction: the action kinds, the install list and the run and undo rules.
#include "In/InAction.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "In/InFolder.h"
#include "In/InInstall.h"
#include "In/InSystem.h"
#include "Os/OsAnsi.h"
#include "Os/OsLog.h"
#include "Os/OsPatch.h"
#include "Os/OsPath.h"
#include "Os/OsReg.h"
#include "Os/OsStr.h"
#include "Os/OsWin.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

// The Internet shortcut's own interface (IUniformResourceLocatorW). Outside the anonymous
// namespace: only the system implements it, which the compiler must not take for "nobody".
struct InIUrlLocatorW : IUnknown {
    // The order of these three methods is the interface's method table order, since calls go by
    // position. Moving or dropping one would make SetURL land on a different system function, even
    // though only SetURL is called here.
    virtual HRESULT STDMETHODCALLTYPE SetURL(const wchar_t* url, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetURL(wchar_t** url) = 0;
    virtual HRESULT STDMETHODCALLTYPE InvokeCommand(void* info) = 0;
};

namespace {

constexpr char kSource[] = "InInstall";

// A null source becomes an empty string. The limit is fixed, so dest must be an array of kPathMax
// characters, as the members of the action classes are.
void Copy(wchar_t* dest, const wchar_t* source) { StrCopyW(dest, source ? source : L"", kPathMax); }

// COM for the life of one action step.
class ComScope {
public:
    // A thread that already has COM in this mode gets S_FALSE, which counts as success and must be
    // balanced too. A thread already in another mode gets a failure, and then the destructor must
    // not uninitialize what it did not start. Interfaces have to be released before this object
    // goes out of scope.
    ComScope() : m_ok(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComScope() {
        if (m_ok) CoUninitialize();
    }

private:
    bool m_ok;
};

// ---- Folders and files ------------------------------------------------------------------------

class CreateFolderAction : public InAction {
public:
    // undoRemoves false is for folders that the install may share with others, such as the
    // desktop: Do creates them if needed and Undo leaves them alone.
    CreateFolderAction(uint32_t flags, const wchar_t* path, bool undoRemoves)
        : InAction(flags), m_undoRemoves(undoRemoves) {
        Copy(m_path, path);
    }
    bool Do() override {
        if (PathCreateDirectory(m_path, kPathDirParents | kPathDirWin32Codes) == 0) return true;
        // An empty path marks a step that did not happen. InActionListRun starts undoing at the
        // failed step itself, and tolerated failures lie on its way back, so without this mark
        // Undo would remove something that this step never made. The other action kinds clear
        // their path, link or key for the same reason.
        m_path[0] = 0;
        return false;
    }
    void Undo() override {
        // The path comes from the constructor, not from Do, so Undo also works on a freshly built
        // list on which Do was never called.
        if (m_undoRemoves && m_path[0]) PathRemoveDirectory(m_path, kPathDirParents);
    }
    void Describe(wchar_t* out, uint32_t size) const override {
        StrPrintfW(out, size, L"%s %s", m_undoRemoves ? L"CreateFolder" : L"KeepFolder", m_path);
    }

private:
    wchar_t m_path[kPathMax];
    bool m_undoRemoves;
};

// Declared early because WriteFileAction::Undo needs it, while the definition sits further down
// with the rest of the batch code.
void StartUninstallBatch(const wchar_t* exePath);

class WriteFileAction : public InAction {
public:
    // The data is only pointed to, not copied, so the caller's buffer must stay alive until the
    // list has run. WriteDataAction is the kind that keeps a copy.
    WriteFileAction(uint32_t flags, const void* data, uint32_t size, const wchar_t* path)
        : InAction(flags), m_data(data), m_size(size) {
        Copy(m_path, path);
    }
    bool Do() override {
        // OsPatch moves a locked file aside once and writes in its place. The file keeps the
        // security its folder gives it.
        if (OsPatch(m_path, m_data, m_size, 0)) return true;
        m_path[0] = 0;
        return false;
    }
    void Undo() override {
        // Deleting normally ends the matter. It fails for the program that is running, because
        // Windows keeps its file in use, and only that case is handed to a batch file that
        // outlives the process. The comparison ignores case, as file names do. Any other file that
        // cannot be deleted is left behind.
        if (!m_path[0] || OsDeleteFile(m_path)) return;
        wchar_t exe[kPathMax];
        if (PathGetExeName(exe, kPathMax) && StrCompareIW(exe, m_path) == 0) StartUninstallBatch(m_path);
    }
    void Describe(wchar_t* out, uint32_t size) const override { StrPrintfW(out, size, L"WriteFile %s", m_path); }

private:
    const void* m_data;
    uint32_t m_size;
    wchar_t m_path[kPathMax];
};

class WriteDataAction : public InAction {
public:
    WriteDataAction(uint32_t flags, const void* data, uint32_t size, const wchar_t* path)
        : InAction(flags), m_size(size) {
        // A private copy, because callers pass buffers that are gone by the time the list runs,
        // such as the description array in AddGameExplorerActions. A size of 0 still copies one
        // byte, so data has to be readable even then.
        m_data = static_cast<uint8_t*>(MemAllocCopy(data, size ? size : 1, 0, kSource, __LINE__));
        Copy(m_path, path);
    }
    ~WriteDataAction() override { MemFree(m_data); }
    bool Do() override {
        HANDLE h = OsCreateFile(m_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        // A short write counts as a failure, not just an error from WriteFile.
        bool ok = h != INVALID_HANDLE_VALUE && WriteFile(h, m_data, m_size, &written, nullptr) && written == m_size;
        // The file was opened without sharing, so the handle has to be closed before the deletion
        // below can succeed.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (!ok) {
            // Removes a half-written file. When the open itself failed nothing was touched, so a
            // file already at that path is left in place.
            if (h != INVALID_HANDLE_VALUE) OsDeleteFile(m_path);
            m_path[0] = 0;
        }
        return ok;
    }
    void Undo() override {
        if (m_path[0]) OsDeleteFile(m_path);
    }
    void Describe(wchar_t* out, uint32_t size) const override { StrPrintfW(out, size, L"WriteData %s", m_path); }

private:
    uint8_t* m_data;
    uint32_t m_size;
    wchar_t m_path[kPathMax];
};

class DeleteFilesAction : public InAction {
public:
    DeleteFilesAction(uint32_t flags, const wchar_t* pattern) : InAction(flags) { Copy(m_pattern, pattern); }
    // Nothing to do on install: the kind exists for its Undo, which looks up the pattern at that
    // moment and so also catches files made after the list was built.
    bool Do() override { return true; }
    void Undo() override {
        Array<PathFindRecord> found;
        PathFindFiles(found, m_pattern, kPathFindFiles);
        for (const PathFindRecord& r : found) OsDeleteFile(r.path);
    }
    void Describe(wchar_t* out, uint32_t size) const override { StrPrintfW(out, size, L"DeleteFiles %s", m_pattern); }

private:
    wchar_t m_pattern[kPathMax];
};

// ---- Shortcuts -----------------------------------------------------------------------------------

class ShellLinkAction : public InAction {
public:
    ShellLinkAction(uint32_t flags, const wchar_t* folder, const wchar_t* name, const wchar_t* target,
                    const wchar_t* arguments)
        : InAction(flags) {
        // The link's file name is the display name plus .lnk, so folder C:\A and name Play give
        // C:\A\Play.lnk. AddGameExplorerActions builds the same form by hand for the Media Center
        // entry, and the two must agree.
        StrPrintfW(m_link, kPathMax, L"%s\\%s.lnk", folder, name);
        Copy(m_target, target);
        Copy(m_arguments, arguments);
    }
    bool Do() override {
        ComScope com;
        IShellLinkW* link = nullptr;
        bool ok = false;
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                       reinterpret_cast<void**>(&link)))) {
            link->SetPath(m_target);
            if (m_arguments[0]) link->SetArguments(m_arguments);
            IPersistFile* file = nullptr;
            if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
                // The link object lives only in memory until it is saved through its IPersistFile
                // side, so this call alone decides whether the step succeeded.
                ok = SUCCEEDED(file->Save(m_link, TRUE));
                file->Release();
            }
            link->Release();
        }
        // Tells the shell that the folder's contents changed, so that open views of it refresh.
        // Steps ask for this by flag, and it is sent only once the link exists.
        if (ok && (Flags() & kInActionNotifyShell)) {
            wchar_t folder[kPathMax];
            PathGetDir(folder, m_link, kPathMax);
            SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, folder, nullptr);
        }
        if (!ok) m_link[0] = 0;
        return ok;
    }
    void Undo() override {
        if (m_link[0]) OsDeleteFile(m_link);
    }
    void Describe(wchar_t* out, uint32_t size) const override {
        StrPrintfW(out, size, L"ShellLink %s -> %s %s", m_link, m_target, m_arguments);
    }

private:
    wchar_t m_link[kPathMax];
    wchar_t m_target[kPathMax];
    wchar_t m_arguments[kPathMax];
};

constexpr CLSID kClsidInternetShortcut = {0xFBF23B40, 0xE3F0, 0x101B, {0x84, 0x88, 0x00, 0xAA, 0x00, 0x3E, 0x56, 0xF8}};
constexpr IID kIidUrlLocatorW = {0xCABB0DA0, 0xDA57, 0x11CF, {0x99, 0x74, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x62}};

class InternetLinkAction : public InAction {
public:
    InternetLinkAction(uint32_t flags, const wchar_t* folder, const wchar_t* name, const char* address)
        : InAction(flags) {
        StrPrintfW(m_link, kPathMax, L"%s\\%s.url", folder, name);
        StrCopyA(m_address, address ? address : "", kPathMax);
    }
    bool Do() override {
        bool ok = false;
        // Only web addresses become shortcuts.
        if (StrCompareIA(m_address, "http://", 7) == 0 || StrCompareIA(m_address, "https://", 8) == 0) {
            ComScope com;
            InIUrlLocatorW* url = nullptr;
            if (SUCCEEDED(CoCreateInstance(kClsidInternetShortcut, nullptr, CLSCTX_INPROC_SERVER, kIidUrlLocatorW,
                                           reinterpret_cast<void**>(&url)))) {
                wchar_t wide[kPathMax];
                OsStrFromAnsi(wide, m_address, kPathMax);
                IPersistFile* file = nullptr;
                // The file interface is requested only after the address was accepted, so a
                // refused address never leaves an interface to release or an empty shortcut on
                // disk.
                if (SUCCEEDED(url->SetURL(wide, 0)) &&
                    SUCCEEDED(url->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
                    ok = SUCCEEDED(file->Save(m_link, TRUE));
                    file->Release();
                }
                url->Release();
            }
        }
        if (!ok) m_link[0] = 0;
        return ok;
    }
    void Undo() override {
        if (m_link[0]) OsDeleteFile(m_link);
    }
    void Describe(wchar_t* out, uint32_t size) const override {
        StrPrintfW(out, size, L"InternetLink %s -> %S", m_link, m_address);
    }

private:
    wchar_t m_link[kPathMax];
    char m_address[kPathMax];
};

// ---- Registry and Game Explorer ------------------------------------------------------------------

class RegValueAction : public InAction {
public:
    RegValueAction(uint32_t flags, OsRegKey root, const wchar_t* key, const wchar_t* name)
        : InAction(flags), m_root(root) {
        Copy(m_key, key);
        Copy(m_name, name);
    }
    // The key stays open from Do until the action is deleted, because Undo needs the handle to
    // remove the value.
    ~RegValueAction() override { OsRegCloseKey(m_handle); }
    bool Do() override {
        m_handle = InRegCreate(m_root, m_key, KEY_ALL_ACCESS);
        if (!m_handle) {
            m_key[0] = 0;
            return false;
        }
        // An empty name means that only the key is wanted, as with the first entry under the
        // Uninstall key. The step's result depends on the key alone, since Write reports nothing
        // back.
        if (m_name[0]) Write(m_handle, m_name);
        return true;
    }
    void Undo() override {
        // The value goes before its key. If Do never ran there is no handle, and only the key
        // deletion is attempted. Actions that share a key each ask for its deletion.
        if (m_handle && m_name[0]) OsRegDeleteValue(m_handle, m_name);
        if (m_key[0] && m_root) OsRegDeleteKey(m_root, m_key);
    }
    void Describe(wchar_t* out, uint32_t size) const override {
        StrPrintfW(out, size, L"Reg%s %s\\%s", (Flags() & kInActionMachine) ? L"Machine" : L"User", m_key, m_name);
    }

protected:
    // Supplies the value's type and data. Called only with an open key and a name that is not
    // empty.
    virtual void Write(OsRegKey key, const wchar_t* name) = 0;

private:
    OsRegKey m_root;
    OsRegKey m_handle = nullptr;
    wchar_t m_key[kPathMax];
    wchar_t m_name[kPathMax];
};

class RegStringAction final : public RegValueAction {
public:
    RegStringAction(uint32_t flags, OsRegKey root, const wchar_t* key, const wchar_t* name, const wchar_t* data)
        : RegValueAction(flags, root, key, name) {
        Copy(m_data, data);
    }

protected:
    void Write(OsRegKey key, const wchar_t* name) override { OsRegSetString(key, name, m_data); }

private:
    wchar_t m_data[kPathMax];
};

class GameExplorerAction final : public InAction {
public:
    GameExplorerAction(uint32_t flags, const uint8_t id[16], const wchar_t* binaryPath) : InAction(flags) {
        // The id must point to 16 bytes; the array size in the parameter is not checked by the
        // compiler. The copy is kept because Undo removes the game by id, while the path only
        // marks whether there is anything to undo.
        memcpy(m_id, id, 16);
        Copy(m_binary, binaryPath);
    }
    bool Do() override {
        InGameExplorer* ge = InGetSystem().openGameExplorer();
        // Starts as a failure, so a system that gives no explorer object takes the same path as an
        // AddGame error. Negative results are failures, as with any HRESULT.
        int32_t hr = -1;
        if (ge) {
            wchar_t folder[kPathMax];
            PathGetDir(folder, m_binary, kPathMax);
            hr = ge->AddGame(m_binary, folder, (Flags() & kInActionMachine) != 0, m_id);
            delete ge;
        }
        if (hr >= 0) return true;
        OsLogW(2, L"AddGame failed with 0x%08x", static_cast<unsigned>(hr));
        m_binary[0] = 0;
        return false;
    }
    void Undo() override {
        if (!m_binary[0]) return;
        // Do deleted its object, so a new one is opened here. It belongs to this code and is
        // deleted after use.
        if (InGameExplorer* ge = InGetSystem().openGameExplorer()) {
            ge->RemoveGame(m_id);
            delete ge;
        }
    }
    void Describe(wchar_t* out, uint32_t size) const override { StrPrintfW(out, size, L"GameExplorer %s", m_binary); }

private:
    uint8_t m_id[16];
    wchar_t m_binary[kPathMax];
};

// ---- The uninstall batch file ----------------------------------------------------------------------

// A path for a batch line inside double quotes: "%" doubled so that nothing expands.
void BatchQuote(char* out, uint32_t size, const char* path) {
    uint32_t n = 0;
    // The test keeps room for a doubled character and the terminator, so a pair is never split.
    // With size 4, "a%b" writes "a" (n is 1), then "%%" (n is 3), and stops, giving "a%%".
    for (const char* p = path; *p && n + 2 < size; ++p) {
        if (*p == '%') out[n++] = '%';
        out[n++] = *p;
    }
    out[n] = 0;
}

// A running program cannot delete its own file, so a batch file in the temporary folder retries
// until the process has ended. Failure is at most logged, since Undo has no result to return.
void StartUninstallBatch(const wchar_t* exePath) {
    wchar_t temp[kPathMax], batch[kPathMax], folder[kPathMax];
    PathGetTempDir(temp, kPathMax);
    PathCombine(batch, temp, L"_uninhv$.bat", kPathMax);
    PathGetDir(folder, exePath, kPathMax);
    char exeA[kPathMax], folderA[kPathMax], batchA[kPathMax], text[2048];
    OsStrToAnsi(exeA, exePath, kPathMax);
    OsStrToAnsi(folderA, folder, kPathMax);
    OsStrToAnsi(batchA, batch, kPathMax);
    InFormatUninstallBatch(text, sizeof text, exeA, folderA, batchA);
    if (!OsPatch(batch, text, StrLenA(text), 0)) {
        OsLogW(2, L"Unable to write the uninstall batch file '%ls'", batch);
        return;
    }
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // Keeping the process handle is what allows the priority change below, and it makes this code
    // responsible for closing it. With no UI, a failed start shows the user no message box.
    info.fMask = SEE_MASK_UNICODE | SEE_MASK_FLAG_NO_UI | SEE_MASK_NO_CONSOLE | SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = batch;
    // The batch must not run with the install folder as its current directory, because Windows
    // would then refuse to remove that folder.
    info.lpDirectory = temp;
    info.nShow = SW_HIDE;
    // A successful start can still come without a process handle, hence the second test.
    if (InShellExecute(&info) && info.hProcess) {
        SetPriorityClass(info.hProcess, IDLE_PRIORITY_CLASS);
        CloseHandle(info.hProcess);
    }
}

// ---- Building the list -----------------------------------------------------------------------------

struct FolderRow {
    int32_t folderId;
    // Passed on as the action flags, so the numbers in the tables are sums of kInAction bits: 13
    // is 5 plus 8, and 14 is 6 plus 8.
    uint32_t flags;
    uint32_t options; // bit 0 web links, bit 1 a subfolder named by the product
};
// The shared folder stands before the user's own in each pair, so the shared one is tried first.
// AddShortcutActions has the row count written out as a number, which must change with this table,
// and likewise for the next one.
constexpr FolderRow kNtFolders[] = {
    {CSIDL_COMMON_PROGRAMS | CSIDL_FLAG_CREATE, 5, 3},
    {CSIDL_PROGRAMS | CSIDL_FLAG_CREATE, 6, 3},
    {CSIDL_COMMON_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE, 13, 0},
    {CSIDL_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE, 14, 0},
};
constexpr FolderRow k9xFolders[] = {
    {CSIDL_PROGRAMS, 5, 3},
    {CSIDL_DESKTOPDIRECTORY, 13, 0},
};

// Queues the same value for the machine and for the user. InActionListRun settles on one side at
// the first tagged step and skips the other's steps from then on, so only one of the two is
// written.
void AddRegPair(InActionList& list, const wchar_t* key, const wchar_t* name, const wchar_t* data) {
    const InSystem& sys = InGetSystem();
    list.Add(new RegStringAction(kInActionMachine, sys.machineRoot, key, name, data));
    list.Add(new RegStringAction(kInActionUser, sys.userRoot, key, name, data));
}

void AddGameExplorerActions(InActionList& list, const wchar_t* exePath) {
    const InSystem& sys = InGetSystem();
    wchar_t idText[64] = {};
    GUID id;
    // The id is a plain byte array; copying it into a GUID avoids relying on its alignment. The
    // text form with braces takes 39 characters including the terminator, well within the 64.
    memcpy(&id, InGetGameInstanceId(), 16);
    StringFromGUID2(id, idText, 64);
    wchar_t text9[kPathMax], text10[kPathMax];
    InStringGetW(9, kPathMax, text9);
    InStringGetW(10, kPathMax, text10);
    const FolderRow rows[] = {{CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, 13, 0},
                              {CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, 14, 0}};
    for (const FolderRow& row : rows) {
        wchar_t folder[kPathMax], base[kPathMax], tasks[kPathMax];
        // A folder the system cannot name drops its whole group of steps, without failing the
        // install.
        if (!InGetSpecialFolder(row.folderId, kPathMax, folder)) continue;
        StrPrintfW(base, kPathMax, L"%s\\Microsoft\\Windows\\GameExplorer\\%s", folder, idText);
        // Only the registration needs Vista or later. The task folders and links below are queued
        // on older systems as well.
        if (InIsVistaOrLater()) list.Add(new GameExplorerAction(row.flags, InGetGameInstanceId(), exePath));
        StrPrintfW(tasks, kPathMax, L"%s\\PlayTasks\\0\\", base);
        // The folder step must precede its link, which cannot be saved into a missing folder. Undo
        // runs backwards, so the link is gone before the folder is removed.
        list.Add(new CreateFolderAction(row.flags, tasks, true));
        list.Add(new ShellLinkAction(row.flags, tasks, L"Play", exePath, nullptr));
        wchar_t address[kPathMax];
        StrPrintfW(tasks, kPathMax, L"%s\\SupportTasks\\0\\", base);
        list.Add(new CreateFolderAction(row.flags, tasks, true));
        OsStrFromAnsi(address, InStringGetA(11), kPathMax);
        // A shell link whose target is a web address. String 9 names the address in string 11, and
        // string 10 the one in string 12; AddShortcutActions pairs them the same way.
        list.Add(new ShellLinkAction(row.flags, tasks, text9, address, nullptr));
        StrPrintfW(tasks, kPathMax, L"%s\\SupportTasks\\1\\", base);
        list.Add(new CreateFolderAction(row.flags, tasks, true));
        OsStrFromAnsi(address, InStringGetA(12), kPathMax);
        list.Add(new ShellLinkAction(row.flags, tasks, text10, address, nullptr));
    }

    if (sys.isMediaCenter()) {
        wchar_t folder[kPathMax] = {}, mce[kPathMax], exeFolder[kPathMax], file[kPathMax];
        bool vista = InIsVistaOrLater();
        if (InGetSpecialFolder((vista ? CSIDL_COMMON_APPDATA : CSIDL_COMMON_STARTMENU), kPathMax, folder)) {
            StrPrintfW(mce, kPathMax, vista ? L"%s\\Media Center Programs"
                                            : L"%s\\Programs\\Accessories\\Media Center\\Media Center Programs",
                       folder);
            PathGetDir(exeFolder, exePath, kPathMax);
            list.Add(new CreateFolderAction(5, mce, true));
            // This link sits beside the program and carries the -mce argument. The description
            // file then runs the link instead of the program, so the path in runW must match the
            // one ShellLinkAction builds.
            list.Add(new ShellLinkAction(5, exeFolder, InGetProductName(), exePath, L"-mce"));
            char title[kPathMax], run[kPathMax], description[1024];
            OsStrToAnsi(title, InGetProductName(), kPathMax);
            wchar_t runW[kPathMax];
            StrPrintfW(runW, kPathMax, L"%s\\%s.lnk", exeFolder, InGetProductName());
            OsStrToAnsi(run, runW, kPathMax);
            InFormatMceDescription(description, sizeof description, title, run);
            StrPrintfW(file, kPathMax, L"%s\\%s.mcl", mce, InGetProductName());
            list.Add(new WriteDataAction(5, description, StrLenA(description), file));
            uint32_t imageSize = 0;
            const uint8_t* image = InGetMceImage(&imageSize);
            // The description refers to its image as the product name plus .jpg, without a folder,
            // so both files need this base name and the same folder.
            StrPrintfW(file, kPathMax, L"%s\\%s.jpg", mce, InGetProductName());
            list.Add(new WriteDataAction(5, image, imageSize, file));
        }
    }

    // Systems before Vista have no Game Explorer to register with. These values leave the
    // program's path and folder where an upgrade of Windows looks for installed games.
    if (!InIsVistaOrLater()) {
        wchar_t key[kPathMax], folder[kPathMax];
        PathGetDir(folder, exePath, kPathMax);
        StrPrintfW(key, kPathMax, L"%s\\%s",
                   L"Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade", idText);
        list.Add(new RegStringAction(kInActionMachine, sys.machineRoot, key, L"GDFBinaryPath", exePath));
        list.Add(new RegStringAction(kInActionMachine, sys.machineRoot, key, L"GameInstallPath", folder));
        StrPrintfW(key, kPathMax, L"%s\\%s",
                   L"Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade",
                   idText);
        list.Add(new RegStringAction(kInActionUser, sys.userRoot, key, L"GDFBinaryPath", exePath));
        list.Add(new RegStringAction(kInActionUser, sys.userRoot, key, L"GameInstallPath", folder));
    }
}

void AddShortcutActions(InActionList& list, const wchar_t* exePath) {
    const FolderRow* rows = OsIsAnsiSystem ? k9xFolders : kNtFolders;
    // Must equal the number of rows in the chosen table.
    uint32_t count = OsIsAnsiSystem ? 2 : 4;
    wchar_t text9[kPathMax], text10[kPathMax];
    InStringGetW(9, kPathMax, text9);
    InStringGetW(10, kPathMax, text10);
    for (uint32_t i = 0; i < count; ++i) {
        const FolderRow& row = rows[i];
        wchar_t folder[kPathMax];
        if (!InGetSpecialFolder(row.folderId, kPathMax, folder)) continue;
        // Only the program menu rows get a product subfolder; desktop shortcuts go straight onto
        // the desktop.
        if (row.options & 2) PathCombine(folder, folder, InGetProductName(), kPathMax);
        // Undo must not remove this folder, since for the desktop rows it is the desktop itself.
        list.Add(new CreateFolderAction(row.flags, folder, false));
        list.Add(new ShellLinkAction(row.flags, folder, InGetProductName(), exePath, nullptr));
        if (row.options & 1) {
            list.Add(new InternetLinkAction(row.flags, folder, text9, InStringGetA(11)));
            list.Add(new InternetLinkAction(row.flags, folder, text10, InStringGetA(12)));
        }
    }
}

// Once the install is settled on the machine, steps tagged for the user are skipped, and the
// reverse. Untagged steps always run, and a scope of 0 skips nothing.
bool Skipped(uint32_t flags, uint32_t scope) {
    return ((flags & kInActionUser) && (scope & kInScopeMachine)) ||
           ((flags & kInActionMachine) && (scope & kInScopeUser));
}

} // namespace

// The list owns its actions, so every one added must come from new and must not be deleted
// elsewhere.
void InActionList::Clear() {
    for (InAction* a : m_items) delete a;
    m_items.Truncate(0);
}

// Order matters throughout: steps run front to back and are undone back to front. Each action
// copies the strings it is given, so the local buffers can be reused from one step to the next,
// but the file data is only pointed to and must outlive the list.
void InBuildActions(InActionList& list, const wchar_t* exePath, const wchar_t* writeTarget, const void* data,
                    uint32_t size) {
    ED_ASSERT(exePath != nullptr && writeTarget != nullptr, kSource, __LINE__);
    const InSystem& sys = InGetSystem();
    wchar_t folder[kPathMax], text[kPathMax], key[kPathMax];
    PathGetDir(folder, exePath, kPathMax);
    // First in the list, so that it exists before the program file is written and is removed last,
    // after its contents.
    list.Add(new CreateFolderAction(0, folder, true));
    list.Add(new WriteFileAction(0, data, size, writeTarget));
    // With an empty name these two only create the key. They are the first tagged steps, so
    // whether the machine key can be created normally decides the scope of the whole install.
    list.Add(new RegStringAction(kInActionMachine, sys.machineRoot, L"Software\\Torvelin\\", L"", L""));
    list.Add(new RegStringAction(kInActionUser, sys.userRoot, L"Software\\Torvelin\\", L"", L""));
    AddRegPair(list, InGetProductKey(), L"Path", exePath);
    wchar_t running[kPathMax];
    PathGetExeName(running, kPathMax);
    AddRegPair(list, InGetProductKey(), L"Src", running);
    AddGameExplorerActions(list, exePath);
    AddShortcutActions(list, exePath);
    StrPrintfW(key, kPathMax, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s", AppGetProductName());
    // Creates the bare key ahead of its values, so on the way back it is handled after them.
    AddRegPair(list, key, L"", L"");
    AddRegPair(list, key, L"DisplayName", InGetProductName());
    // The quotes keep a path with spaces in one piece when the command is run.
    StrPrintfW(text, kPathMax, L"\"%s\" -uninstall", exePath);
    AddRegPair(list, key, L"UninstallString", text);
    // Without data the list gains clean-up steps that act only in Undo. Being last, they are
    // undone first, while the folder still stands. For C:\G\App.exe the patterns are C:\G\App.dat,
    // C:\G\App.tmp and C:\G\*.log.
    if (!data) {
        PathSetExtension(text, exePath, L".dat", kPathMax);
        list.Add(new DeleteFilesAction(0, text));
        PathSetExtension(text, exePath, L".tmp", kPathMax);
        list.Add(new DeleteFilesAction(0, text));
        PathCombine(text, folder, L"*.log", kPathMax);
        list.Add(new DeleteFilesAction(0, text));
    }
}

int InActionListRun(InActionList& list) {
    uint32_t scope = 0;
    int32_t stoppedAt = -1;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        InAction* a = list.At(i);
        uint32_t flags = a->Flags();
        if (Skipped(flags, scope)) continue;
        if (a->Do()) {
            // The action's flags are masked with the scope bits, so the machine and user bits must
            // have the same values in both sets. The first tagged success fixes the scope.
            scope |= flags & (kInScopeMachine | kInScopeUser);
        } else if ((flags & (kInActionMachine | kInActionUser)) && scope == 0) {
            // The first tagged step failed before any scope was settled, so the other side is
            // chosen instead of giving up. If the machine key is refused, the scope becomes user,
            // the remaining machine steps are skipped, and the user twin that follows is tried. A
            // second refusal finds the scope set and stops the run, unless that step is optional.
            scope = (flags & kInActionMachine) ? kInScopeUser : kInScopeMachine;
        } else if (!(flags & kInActionOptional)) {
            wchar_t what[512];
            a->Describe(what, 512);
            OsLogW(2, L"Install step failed: %ls", what);
            stoppedAt = static_cast<int32_t>(i);
            break;
        }
    }
    // Called on success too: from -1 the loop undoes nothing and the list is just emptied. On
    // failure it begins with the failed step itself. Either way the actions are gone afterwards.
    InActionListUndo(list, stoppedAt, scope);
    return stoppedAt < 0 ? 1 : 0;
}

// Undoes steps from index from down to 0 and then empties the list; -1 undoes none and is valid
// for an empty list.
void InActionListUndo(InActionList& list, int32_t from, uint32_t scope) {
    ED_ASSERT(from < static_cast<int32_t>(list.Count()), kSource, __LINE__);
    for (int32_t i = from; i >= 0; --i) {
        InAction* a = list.At(static_cast<uint32_t>(i));
        // A step skipped during the run never did anything, so undoing it could remove the entries
        // of an install made for the other scope.
        if (!Skipped(a->Flags(), scope)) a->Undo();
    }
    list.Clear();
}

int InGetSpecialFolder(int32_t folderId, uint32_t size, wchar_t* out) {
    ED_ASSERT(out != nullptr && size != 0, kSource, __LINE__);
    out[0] = 0;
    // A reported success with an empty path counts as failure, so callers never build paths on an
    // empty folder.
    return InGetSystem().getSpecialFolder(folderId, size, out) && out[0] ? 1 : 0;
}

void InFormatUninstallBatch(char* out, uint32_t size, const char* exePath, const char* folder, const char* batchPath) {
    // Twice the path length, because a path made up entirely of percent signs doubles in size.
    char exe[kPathMax * 2], dir[kPathMax * 2], self[kPathMax * 2];
    // The doubled percent signs matter because a folder named 100%x% would otherwise have part of
    // its name replaced by a variable. The quotes around each path are in the batch text itself.
    BatchQuote(exe, sizeof exe, exePath);
    BatchQuote(dir, sizeof dir, folder);
    BatchQuote(self, sizeof self, batchPath);
    // Up to 60 tries about a second apart while the program ends; the folder goes only when
    // empty (no /s), and nothing else is touched.
    StrPrintfA(out, size,
               "@echo off\r\nset n=0\r\n:l\r\ndel \"%s\"\r\nif not exist \"%s\" goto d\r\nset /a n+=1\r\n"
               "if %%n%% geq 60 goto d\r\nping -n 2 127.0.0.1 >nul\r\ngoto l\r\n:d\r\nrmdir \"%s\"\r\ndel \"%s\"\r\n",
               exe, exe, dir, self);
}

void InFormatMceDescription(char* out, uint32_t size, const char* title, const char* runPath) {
    StrPrintfA(out, size,
               "<application\r\n\tTitle = \"%s\"\r\n\tID = \"\"\r\n\tRun = \"%s\"\r\n\tBGColor = \"RGB(0,0,0)\" \r\n"
               "\tName = \"%s\"\r\n\tCompanyName = \"Torvelin\"\r\n\tStartImage = \"%s.jpg\" \r\n"
               "\tThumbnailImage = \"%s.jpg\" \r\n\tSharedViewport = \"\"\r\n\tNowPlayingDirective = \"\"\r\n>\r\n"
               "    <capabilitiesRequired\r\n        directX=\"True\"\r\n        audio=\"False\"\r\n"
               "        video=\"False\"\r\n        intensiveRendering=\"True\"\r\n        console=\"False\"\r\n"
               "    />\r\n</application>\r\n",
               title, runPath, title, title, title);
}
