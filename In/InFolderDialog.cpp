// InFolderDialog: the modal install-folder dialog: a location edit box over a tree of the
// shell's folders (fixed drives only), built from an in-memory dialog template.
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "In/InFolder.h"
#include "In/InInstall.h"
#include "In/InSystem.h"
#include "Os/OsAnsi.h"
#include "Os/OsPath.h"
#include "Os/OsStr.h"
#include "Os/OsWindow.h"
#include "Os/OsWin.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

namespace {

// Shows a modal dialog in which the user types or picks an install folder. InFolderChoose builds
// the template, keeps an InFolderDialog on its stack and passes its address to DialogProc, which
// stores it in the window's user data. Initialise fills the controls and inserts the desktop root.
// Deeper levels are read by Expand only when a branch is first opened, and a selection rewrites
// the edit box. The tree items own shell data that is freed through delete notifications, so the
// tree must be emptied before the shell allocator is released.
constexpr char kSource[] = "InFolder";
constexpr int kLabelLocation = 101;
constexpr int kLabelFolders = 102;
constexpr int kEdit = 103;
constexpr int kTree = 104;

// State of one dialog, kept in the dialog's user data.
struct InFolderDialog {
    HWND window;
    HWND tree;
    HWND edit;
    HFONT font;
    // True only when the font came from CreateFontW; the stock font is shared and must not be
    // deleted.
    bool ownFont;
    // Points at a buffer on InFolderChoose's stack, which outlives the dialog because the call is
    // modal.
    const wchar_t* initial;
    // Filled only once InFolderValidate has accepted the text, just before the dialog ends with
    // IDOK.
    wchar_t result[kPathMax];
    IMalloc* allocator;
    IShellFolder* desktop;
};

// One tree item: its absolute item-id list and its parent folder (holding a reference).
struct TreeItem {
    // Owned by the item and freed with the dialog's shell allocator, so it must come from a shell
    // call such as ILCombine, never from MemAlloc.
    LPITEMIDLIST absolute;
    IShellFolder* parent;
};

// ---- The template ---------------------------------------------------------------------------

class TemplateWriter {
public:
    void Word(uint16_t w) { m_words.Add(w); }
    // The low half goes first, as a little-endian DWORD lies in memory: 0x00020001 is stored as
    // 0x0001, 0x0002.
    void DWord(uint32_t d) {
        Word(static_cast<uint16_t>(d));
        Word(static_cast<uint16_t>(d >> 16));
    }
    void Text(const wchar_t* s) {
        for (; *s; ++s) Word(static_cast<uint16_t>(*s));
        Word(0);
    }
    // Each item header must start on a DWORD boundary, so an odd word count gets one padding word.
    // The header written by BuildTemplate takes 27 words (13 fields plus 14 for the font name and
    // its terminator), so the first item starts at word 28.
    void AlignDWord() {
        if (m_words.Count() & 1) Word(0);
    }
    void Item(uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy, uint16_t id, const wchar_t* cls,
              uint16_t atom) {
        AlignDWord();
        DWord(style | WS_CHILD | WS_VISIBLE);
        DWord(0);
        Word(static_cast<uint16_t>(x));
        Word(static_cast<uint16_t>(y));
        Word(static_cast<uint16_t>(cx));
        Word(static_cast<uint16_t>(cy));
        Word(id);
        // A class is given either as a string or as 0xFFFF followed by a predefined atom. The tree
        // view has no such atom and goes by name, which works only if its class is registered
        // before the dialog is created.
        if (cls) {
            Text(cls);
        } else {
            Word(0xFFFF);
            Word(atom);
        }
        Word(0); // no text
        Word(0); // no creation data
    }
    // Points into the word array, so the writer must stay alive and unchanged until the dialog
    // call returns.
    const DLGTEMPLATE* Data() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.Data()); }

private:
    Array<uint16_t> m_words;
};

void BuildTemplate(TemplateWriter& t) {
    // DS_SETFONT promises a point size and a typeface name straight after the title word; dropping
    // the flag or either field would shift everything that follows.
    t.DWord(DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    t.DWord(0);
    // Must equal the number of Item calls below, since the system reads exactly this many item
    // records.
    t.Word(6); // items
    t.Word(0);
    t.Word(0);
    t.Word(230);
    t.Word(210);
    t.Word(0); // no menu
    t.Word(0); // default class
    t.Word(0); // no title (set from the texts)
    // This font sets the size of the dialog units, and so the layout. Initialise later gives the
    // controls another font without moving them.
    t.Word(8);
    t.Text(L"MS Sans Serif");
    t.Item(SS_LEFT, 7, 7, 216, 9, kLabelLocation, nullptr, 0x0082);
    t.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 18, 216, 13, kEdit, nullptr, 0x0081);
    t.Item(SS_LEFT, 7, 36, 216, 9, kLabelFolders, nullptr, 0x0082);
    t.Item(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, 7, 47, 216,
           135, kTree, WC_TREEVIEWW, 0);
    t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 117, 189, 50, 14, IDOK, nullptr, 0x0080);
    t.Item(BS_PUSHBUTTON | WS_TABSTOP, 173, 189, 50, 14, IDCANCEL, nullptr, 0x0080);
}

// ---- Tree items ------------------------------------------------------------------------------

int SmallIcon(LPCITEMIDLIST absolute, UINT extra) {
    SHFILEINFOW info = {};
    SHGetFileInfoW(reinterpret_cast<const wchar_t*>(absolute), 0, &info, sizeof info,
                   SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | extra);
    return info.iIcon;
}

// Adds one shell child to the tree, or leaves it out if a filter rejects it. The filters run
// before anything is allocated, so their early returns have nothing to release. The caller keeps
// ownership of the child list, because ILCombine makes a new one.
void InsertItem(InFolderDialog* d, HTREEITEM parentItem, IShellFolder* parentFolder, LPCITEMIDLIST parentList,
                LPITEMIDLIST child) {
    // Works both ways: the bits to ask about go in, and the bits the item has come back.
    ULONG attributes = SFGAO_HASSUBFOLDER | SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_FILESYSANCESTOR |
                       SFGAO_COMPRESSED | SFGAO_HIDDEN | SFGAO_LINK;
    LPCITEMIDLIST childConst = child;
    if (FAILED(parentFolder->GetAttributesOf(1, &childConst, &attributes))) return;
    if (attributes & (SFGAO_COMPRESSED | SFGAO_HIDDEN)) return;
    if (!(attributes & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR))) return;
    SHDESCRIPTIONID description = {};
    if (SUCCEEDED(SHGetDataFromIDListW(parentFolder, child, SHGDFIL_DESCRIPTIONID, &description, sizeof description))) {
        // The range runs from 5 to 17. A fixed drive (8) lies inside it but is exempt, a CD-ROM
        // drive (10) is dropped, and a plain directory (3) lies below it and is kept. If the
        // description can't be read, the item is kept too.
        DWORD id = description.dwDescriptionId;
        // Among drives and network items keep fixed drives, RAM disks and other computer items.
        if (id >= SHDID_COMPUTER_DRIVE35 && id <= SHDID_NET_OTHER && id != SHDID_COMPUTER_FIXED &&
            id != SHDID_COMPUTER_RAMDISK && id != SHDID_COMPUTER_OTHER)
            return;
    }
    auto* item = static_cast<TreeItem*>(MemAlloc(sizeof(TreeItem), 0, kSource, __LINE__));
    item->absolute = ILCombine(parentList, child);
    item->parent = parentFolder;
    parentFolder->AddRef();

    wchar_t name[kPathMax] = {};
    STRRET str = {};
    if (SUCCEEDED(parentFolder->GetDisplayNameOf(child, SHGDN_INFOLDER, &str))) {
        // The shell picks one of three forms: an allocated wide string that must be freed here,
        // narrow text inside the structure, or narrow text at an offset inside the child list
        // itself.
        if (str.uType == STRRET_WSTR) {
            StrCopyW(name, str.pOleStr, kPathMax);
            d->allocator->Free(str.pOleStr);
        } else if (str.uType == STRRET_CSTR) {
            OsStrFromAnsi(name, str.cStr, kPathMax);
        } else if (str.uType == STRRET_OFFSET) {
            OsStrFromAnsi(name, reinterpret_cast<const char*>(child) + str.uOffset, kPathMax);
        }
    }
    bool folder = (attributes & SFGAO_FOLDER) != 0;
    TVINSERTSTRUCTW insert = {};
    insert.hParent = parentItem;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
    insert.item.pszText = name;
    insert.item.iImage = SmallIcon(item->absolute, (attributes & SFGAO_LINK) ? SHGFI_LINKOVERLAY : 0);
    insert.item.iSelectedImage = folder ? SmallIcon(item->absolute, SHGFI_OPENICON) : insert.item.iImage;
    insert.item.lParam = reinterpret_cast<LPARAM>(item);
    // Only a hint that draws the expand button. The children are not read yet, and Expand clears
    // the button if none turn up.
    insert.item.cChildren = (folder && (attributes & SFGAO_HASSUBFOLDER)) ? 1 : 0;
    SendMessageW(d->tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert));
}

TreeItem* ItemOf(HWND tree, HTREEITEM handle) {
    TVITEMW item = {};
    item.mask = TVIF_PARAM;
    item.hItem = handle;
    if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<TreeItem*>(item.lParam);
}

// Both items are siblings under the folder passed as the sort parameter, and CompareIDs wants
// lists relative to that folder, hence the last id of each. The order is a signed 16-bit number in
// the low word of the HRESULT: 0xFFFF must become -1, not 65535. A failed comparison counts as
// equal.
int CALLBACK CompareItems(LPARAM a, LPARAM b, LPARAM folderWord) {
    auto* folder = reinterpret_cast<IShellFolder*>(folderWord);
    auto* ia = reinterpret_cast<TreeItem*>(a);
    auto* ib = reinterpret_cast<TreeItem*>(b);
    HRESULT hr = folder->CompareIDs(0, ILFindLastID(ia->absolute), ILFindLastID(ib->absolute));
    return FAILED(hr) ? 0 : static_cast<int16_t>(HRESULT_CODE(hr));
}

// Fills a branch the first time it opens. If the item already has a child it returns at once, so
// opening it again neither duplicates entries nor rereads the disk.
void Expand(InFolderDialog* d, HTREEITEM handle) {
    if (SendMessageW(d->tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(handle))) return;
    TreeItem* item = ItemOf(d->tree, handle);
    if (!item) return;
    IShellFolder* folder = nullptr;
    // An empty id list stands for the desktop itself, for which there is nothing to bind to, so
    // the desktop folder is used with an extra reference. That lets both paths end in the same
    // Release.
    if (item->absolute->mkid.cb == 0) {
        folder = d->desktop;
        folder->AddRef();
    } else if (FAILED(d->desktop->BindToObject(item->absolute, nullptr, IID_IShellFolder,
                                               reinterpret_cast<void**>(&folder)))) {
        folder = nullptr;
    }
    bool any = false;
    IEnumIDList* list = nullptr;
    if (folder && folder->EnumObjects(d->window, SHCONTF_FOLDERS, &list) == S_OK && list) {
        LPITEMIDLIST child = nullptr;
        ULONG got = 0;
        while (list->Next(1, &child, &got) == S_OK && got == 1) {
            InsertItem(d, handle, folder, item->absolute, child);
            d->allocator->Free(child);
        }
        list->Release();
        // Asks the tree instead of counting enumerated children, because InsertItem may have
        // rejected all of them.
        any = SendMessageW(d->tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(handle)) != 0;
    }
    if (any) {
        // The comparison borrows the folder without a reference of its own, so the Release below
        // has to come after the sort.
        TVSORTCB sort = {handle, &CompareItems, reinterpret_cast<LPARAM>(folder)};
        SendMessageW(d->tree, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort));
    } else {
        TVITEMW change = {};
        change.mask = TVIF_CHILDREN;
        change.hItem = handle;
        change.cChildren = 0;
        SendMessageW(d->tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&change));
    }
    if (folder) folder->Release();
}

void SelectionChanged(InFolderDialog* d, TreeItem* item) {
    wchar_t path[kPathMax] = {};
    if (item && SHGetPathFromIDListW(item->absolute, path) && path[0]) {
        PathCombine(path, path, InGetProductName(), kPathMax);
        OsSetWindowText(d->edit, path);
    } else {
        OsSetWindowText(d->edit, d->initial);
    }
}

// ---- The dialog procedure --------------------------------------------------------------------

void Initialise(HWND window, InFolderDialog* d) {
    d->window = window;
    d->tree = GetDlgItem(window, kTree);
    d->edit = GetDlgItem(window, kEdit);
    const uint32_t controls[] = {0, IDOK, IDCANCEL, kLabelLocation, kLabelFolders};
    const uint32_t texts[] = {3, 6, 7, 1, 2};
    InSetDialogTexts(window, 5, controls, texts);
    // The stock font leaves ownFont false, so Destroy won't delete it.
    if (OsIsAnsiSystem) {
        d->font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    } else {
        d->font = CreateFontW(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, L"MS Shell Dlg");
        d->ownFont = d->font != nullptr;
    }
    for (int id : {kEdit, kLabelLocation, kLabelFolders, IDOK, IDCANCEL})
        SendDlgItemMessageW(window, id, WM_SETFONT, reinterpret_cast<WPARAM>(d->font), FALSE);
    OsSetWindowText(d->edit, d->initial);
    SHGetDesktopFolder(&d->desktop);
    SHGetMalloc(&d->allocator);
    SHFILEINFOW info = {};
    // The path serves only to obtain the system image list. The list belongs to the shell, which
    // is why Destroy leaves it alone.
    auto images = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    SendMessageW(d->tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
    // Without these interfaces the tree stays empty, but the edit box and buttons still work, so a
    // folder can be typed.
    if (!d->desktop || !d->allocator) return;
    LPITEMIDLIST root = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(window, CSIDL_DESKTOP, &root)) || !root) return;
    auto* item = static_cast<TreeItem*>(MemAlloc(sizeof(TreeItem), 0, kSource, __LINE__));
    item->absolute = root;
    item->parent = d->desktop;
    d->desktop->AddRef();
    // Fallback caption, kept when the shell can't supply the display name.
    wchar_t name[kPathMax] = L"Desktop";
    SHFILEINFOW rootInfo = {};
    if (SHGetFileInfoW(reinterpret_cast<const wchar_t*>(root), 0, &rootInfo, sizeof rootInfo,
                       SHGFI_PIDL | SHGFI_DISPLAYNAME))
        StrCopyW(name, rootInfo.szDisplayName, kPathMax);
    TVINSERTSTRUCTW insert = {};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
    insert.item.pszText = name;
    insert.item.iImage = insert.item.iSelectedImage = SmallIcon(root, 0);
    insert.item.lParam = reinterpret_cast<LPARAM>(item);
    // Claims children before any are known; otherwise there would be no button to open the root
    // and trigger Expand.
    insert.item.cChildren = 1;
    SendMessageW(d->tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert));
}

// Emptying the tree comes first: it sends a delete notification for each item, and DialogProc
// answers by freeing the id list through d->allocator. With the allocator released earlier, those
// lists could not be freed.
void Destroy(InFolderDialog* d) {
    SendMessageW(d->tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    if (d->ownFont) DeleteObject(d->font);
    if (d->allocator) d->allocator->Release();
    if (d->desktop) d->desktop->Release();
    d->allocator = nullptr;
    d->desktop = nullptr;
}

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null until WM_INITDIALOG stores the pointer, and some messages arrive before that, hence the
    // null checks in the cases below.
    auto* d = reinterpret_cast<InFolderDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_INITDIALOG:
        d = reinterpret_cast<InFolderDialog*>(lparam);
        // Stored before Initialise runs, because filling the controls can already send
        // notifications back to this procedure.
        SetWindowLongPtrW(window, GWLP_USERDATA, lparam);
        Initialise(window, d);
        return TRUE;
    case WM_NOTIFY: {
        if (!d) break;
        auto* header = reinterpret_cast<NMHDR*>(lparam);
        if (header->idFrom != kTree) break;
        auto* tv = reinterpret_cast<NMTREEVIEWW*>(lparam);
        // The same notification announces collapsing, so the action flag is checked before any
        // folder is read.
        if (header->code == TVN_ITEMEXPANDINGW && (tv->action & TVE_EXPAND)) {
            Expand(d, tv->itemNew.hItem);
        } else if (header->code == TVN_SELCHANGEDW) {
            SelectionChanged(d, reinterpret_cast<TreeItem*>(tv->itemNew.lParam));
        } else if (header->code == TVN_DELETEITEMW) {
            // For a deletion the tree fills itemOld, whereas expanding and selecting use itemNew.
            // This is where a TreeItem's id list, parent reference and memory are all given back.
            auto* item = reinterpret_cast<TreeItem*>(tv->itemOld.lParam);
            if (item) {
                if (d->allocator) d->allocator->Free(item->absolute);
                item->parent->Release();
                MemFree(item);
            }
        }
        return FALSE;
    }
    case WM_COMMAND:
        if (!d) break;
        if (LOWORD(wparam) == IDOK) {
            wchar_t path[kPathMax] = {};
            OsGetWindowText(d->edit, path, kPathMax);
            // If the folder is refused the dialog stays open with the text in place, so the user
            // can correct it.
            if (InFolderValidate(window, kPathMax, path)) {
                StrCopyW(d->result, path, kPathMax);
                EndDialog(window, IDOK);
            }
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(window, IDCANCEL);
            return TRUE;
        }
        break;
    case WM_DESTROY:
        if (d) Destroy(d);
        break;
    default:
        break;
    }
    return FALSE;
}

} // namespace

// Takes the starting folder in path and overwrites it only when the user confirms; after cancel or
// failure it is unchanged. The capacity limits just the copy back, as the dialog works in its own
// buffers.
bool InFolderChoose(uint32_t capacity, wchar_t* path) {
    ED_ASSERT(path != nullptr && capacity != 0, kSource, __LINE__);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TREEVIEW_CLASSES};
    // Registers the tree view class, which the template refers to by name; without it the dialog
    // could not be created.
    InitCommonControlsEx(&controls);
    // Only a successful initialisation is balanced by CoUninitialize. It fails if the thread
    // already uses another COM mode, and then there is nothing to undo.
    bool comInit = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    TemplateWriter writer;
    BuildTemplate(writer);
    InFolderDialog d = {};
    wchar_t initial[kPathMax];
    StrCopyW(initial, path, kPathMax);
    d.initial = initial;
    // Cleared so that the logged code is not left over from an earlier call, and read back before
    // CoUninitialize can change it.
    SetLastError(0);
    const INT_PTR rc = InGetSystem().dialogBox(writer.Data(), OsCurrentDialogHandle(), &DialogProc,
                                               reinterpret_cast<LPARAM>(&d));
    const DWORD error = GetLastError();
    if (comInit) CoUninitialize();
    if (rc == -1 || rc == 0) {
        // The system could not make the dialog (or its owner was gone): nothing was chosen.
        LogPrintfA(LogProblem, "Install folder dialog could not be shown (%lld, error %lu)", static_cast<long long>(rc),
                   static_cast<unsigned long>(error));
        return false;
    }
    // IDOK is 1 and IDCANCEL is 2, so neither collides with the failure results -1 and 0 handled
    // above.
    if (rc != IDOK) return false;
    StrCopyW(path, d.result, capacity);
    return true;
}
