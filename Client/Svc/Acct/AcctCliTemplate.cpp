// AcctCliTemplate: the library of saved templates: one folder tree per kind under the user data
// folder, scanned once per kind, with templates loaded from their files on demand (and cached),
// saved, renamed and deleted. Files and their names come from disk: a name that cannot be used
// is refused, a file that holds no valid code is refused, and no name leads out of its kind's
// folder (separators other than the backslash, periods, colons and device names never pass).
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Acct/AcctCliMsg.h"
#include "Client/Svc/SvcTest.h"

#include "Client/Svc/Common/SvcCodes.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrApi.h"
#include "In/InInstall.h"
#include "Os/OsPath.h"

#include <cstring>
#include <string>

namespace {

const char kSource[] = "AcctCliTemplate";
// Indexed by kind: 0 is skills, 1 is equipment. The leading backslash is the one separator between
// the user folder and the rest, since Root strips those at the folder's end.
const wchar_t* const kRoots[kAcctTemplateKinds] = {L"\\Templates\\Skills", L"\\Templates\\Equipment"};

std::wstring& TestUserDir() {
    static std::wstring dir;
    return dir;
}

// For calls that work on the current context, which must exist. The full reset passes its record
// in instead, as it may run on one that is not current.
AcctCliTemplate* Lib() {
    AcctCliContext* ctx = AcctCliCtx();
    ED_ASSERT(ctx != nullptr, kSource, __LINE__);
    return &ctx->templates;
}

void Notify(uint32_t code, uint32_t value) { FrameBroadcast(code, intptr_t(value), 0); }

std::wstring Root(uint32_t kind) {
    std::wstring dir;
    if (!TestUserDir().empty()) {
        dir = TestUserDir();
    } else {
        wchar_t user[kPathMax];
        InGetUserDataDir(user, kPathMax);
        dir = user;
    }
    while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    return dir + kRoots[kind];
}

// Folds a to z and leaves other letters alone, so Fire and FIRE share a key while names that
// differ in the case of an accented letter stay apart.
std::wstring Fold(const std::wstring& s) {
    std::wstring out = s;
    for (wchar_t& c : out)
        if (c >= L'a' && c <= L'z') c = wchar_t(c - 32);
    return out;
}
// The bar cannot occur in a cleaned name, so the parts of a key never run together. An entry Fire
// of kind 0 has the key 0|0|FIRE, and a folder of that name has 0|FIRE.
std::wstring FolderKey(uint32_t kind, const std::wstring& name) { return std::to_wstring(kind) + L"|" + Fold(name); }
std::wstring EntryKey(uint32_t kind, uint32_t location, const std::wstring& name) {
    return std::to_wstring(kind) + L"|" + std::to_wstring(location) + L"|" + Fold(name);
}

// Device names that Windows opens whatever folder and extension they are given.
bool IsDeviceName(std::wstring part) {
    // The part is cut at its first period and loses trailing blanks before the comparison, so "nul
    // .txt" is recognised as NUL. COM1 to COM9 and LPT1 to LPT9 count as devices; COM0 and COM10
    // do not.
    const size_t dot = part.find(L'.');
    if (dot != std::wstring::npos) part.resize(dot);
    while (!part.empty() && part.back() <= L' ') part.pop_back();
    part = Fold(part);
    if (part == L"CON" || part == L"PRN" || part == L"AUX" || part == L"NUL") return true;
    return part.size() == 4 && (part.compare(0, 3, L"COM") == 0 || part.compare(0, 3, L"LPT") == 0) &&
           part[3] >= L'1' && part[3] <= L'9';
}

// A cleaned name usable as a path below the root: not empty, no empty folder part (which
// would name the root or a drive's top), no device name in any part.
bool UsableName(const wchar_t* cleaned) {
    const std::wstring name = cleaned;
    if (name.empty()) return false;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find(L'\\', start);
        const std::wstring part = name.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (part.empty() || IsDeviceName(part)) return false;
        if (end == std::wstring::npos) return true;
        start = end + 1;
    }
}

// A device name in a part of the name as given ("NUL.txt" cleans to "NULtxt", but was meant
// as the device).
bool NamesDevice(const wchar_t* name) {
    std::wstring part;
    for (const wchar_t* p = name;; ++p) {
        if (*p && *p != L'\\' && *p != L'/') {
            part += *p;
            continue;
        }
        // Leading blanks are skipped here and trailing ones in IsDeviceName, so blanks around a
        // device name do not hide it. The terminator ends a part just as a separator does, so the
        // last part is tested before the loop returns.
        size_t start = 0;
        while (start < part.size() && part[start] <= L' ') ++start;
        if (IsDeviceName(part.substr(start))) return true;
        part.clear();
        if (!*p) return false;
    }
}

// Cleans and checks; false when the name cannot be used.
bool CleanUsable(const wchar_t* name, std::wstring* out) {
    // The order of the three tests matters. A null name fails in the cleaning, so NamesDevice,
    // which reads the name as given, is not reached with null. On failure out keeps its old value.
    wchar_t cleaned[kAcctTemplateNameMax];
    if (!AcctCliTemplateCleanName(name, cleaned) || !UsableName(cleaned) || NamesDevice(name)) return false;
    *out = cleaned;
    return true;
}

AcctTemplateEntry* Entry(uint32_t id) {
    AcctCliTemplate* lib = Lib();
    ED_ASSERT(lib->entries.IsValid(id), kSource, __LINE__);
    return lib->entries.Get(id);
}

// A cleaned name has no periods but may hold backslashes: Solo\Fire becomes the file Fire.txt in
// the subfolder Solo of the kind's root.
std::wstring FilePath(uint32_t kind, const std::wstring& name) { return Root(kind) + L"\\" + name + L".txt"; }

// The caller must have checked that the key is free, or the hash would lose the older entry. The
// new entry's zeroed templates mark it as not read yet: the loaders test primary and itemCount for
// 0 and go to the file.
uint32_t AddEntry(AcctCliTemplate* lib, uint32_t kind, const std::wstring& name) {
    auto* e = new AcctTemplateEntry{};
    e->name = name;
    e->location = 0;
    e->kind = kind;
    e->id = lib->entries.Add(e);
    lib->entryHash[EntryKey(kind, 0, name)] = e->id;
    return e->id;
}

void RemoveEntry(AcctCliTemplate* lib, uint32_t id) {
    AcctTemplateEntry* e = lib->entries.Get(id);
    // The key is built from the entry's own name, so it has to be erased before the entry is
    // deleted. The file and the notification are left to the caller.
    lib->entryHash.erase(EntryKey(e->kind, e->location, e->name));
    lib->entries.Remove(id);
    delete e;
}

uint32_t CountOfKind(const AcctCliTemplate* lib, uint32_t kind, bool folders) {
    uint32_t n = 0;
    if (folders) {
        // Ids are walked from Next(0) until Next gives 0, the pattern used throughout this
        // library. The comparison adds 1 for a folder of the wanted kind and 0 for another.
        for (uint32_t id = lib->folders.Next(0); id; id = lib->folders.Next(id)) n += lib->folders.Get(id)->kind == kind;
    } else {
        for (uint32_t id = lib->entries.Next(0); id; id = lib->entries.Next(id)) n += lib->entries.Get(id)->kind == kind;
    }
    return n;
}

// The path of a search result relative to the root, or false when it lies elsewhere.
bool Relative(const std::wstring& root, const wchar_t* path, std::wstring* out) {
    const size_t n = root.size();
    // The length test comes first, so that path[n] exists and at least one character follows the
    // separator. The separator test turns away a sibling such as SkillsOld, which begins with the
    // same text as the root Skills.
    if (StrLenW(path) <= n + 1 || StrCompareIW(path, root.c_str(), n) != 0 || path[n] != L'\\') return false;
    *out = path + n + 1;
    return true;
}

void Scan(AcctCliTemplate* lib, uint32_t kind) {
    const std::wstring root = Root(kind);
    Array<PathFindRecord> found;
    PathFindFiles(found, (root + L"\\*").c_str(), kPathFindFolders | kPathFindRecurse);
    // The cap covers what the library already holds of this kind plus what the scan adds, so the
    // count starts from the present contents.
    uint32_t folders = CountOfKind(lib, kind, true);
    for (const PathFindRecord& rec : found) {
        std::wstring rel, name;
        if (!(rec.kind & kPathKindFolder) || !Relative(root, rec.path, &rel) || !CleanUsable(rel.c_str(), &name)) continue;
        const std::wstring key = FolderKey(kind, name);
        // Different names on disk can clean to the same one, as a.b and ab do. The first found is
        // listed and later ones are skipped.
        if (lib->folderHash.count(key)) continue;
        if (folders >= kAcctTemplateEntryCap) {
            LogPrintfA(LogProblem, "Templates: more than %u folders of kind %u; the rest is not listed",
                       kAcctTemplateEntryCap, kind);
            break;
        }
        auto* f = new AcctTemplateFolder{0, name, kind};
        // The id is known only after Add, so the folder is built with 0 and completed here, before
        // the hash refers to it.
        f->id = lib->folders.Add(f);
        lib->folderHash[key] = f->id;
        ++folders;
    }
    // The folder results are dropped before the same array serves the file search.
    found.Truncate(0);
    PathFindFiles(found, (root + L"\\*.txt").c_str(), kPathFindFiles | kPathFindRecurse);
    uint32_t entries = CountOfKind(lib, kind, false);
    for (const PathFindRecord& rec : found) {
        std::wstring rel, name;
        if (!(rec.kind & kPathKindFile) || !Relative(root, rec.path, &rel)) continue;
        // The extension is checked again because exactly four characters are cut off next. The
        // size test keeps the pointer from moving before the start of a shorter name.
        if (rel.size() < 4 || StrCompareIW(rel.c_str() + rel.size() - 4, L".txt") != 0) continue;
        rel.resize(rel.size() - 4);
        // A template saved before its kind was scanned is already in the hash. Skipping it here
        // keeps its id and its cached data.
        if (!CleanUsable(rel.c_str(), &name) || lib->entryHash.count(EntryKey(kind, 0, name))) continue;
        if (entries >= kAcctTemplateEntryCap) {
            LogPrintfA(LogProblem, "Templates: more than %u templates of kind %u; the rest is not listed",
                       kAcctTemplateEntryCap, kind);
            break;
        }
        AddEntry(lib, kind, name);
        ++entries;
    }
}

// A name matches the text when the text occurs in it with no backslash after the occurrence.
bool Matches(const std::wstring& name, const wchar_t* text) {
    const size_t at = name.find(text ? text : L"");
    if (at == std::wstring::npos) return false;
    return name.find(L'\\', at + StrLenW(text ? text : L"")) == std::wstring::npos;
}

// Reads a template file's code: 1 when read (the code in `code`), 0 when it cannot be read.
bool ReadCodeFile(const std::wstring& path, std::wstring* code) {
    int error = 0;
    HFile f = FileOpen(path.c_str(), kFileAccessRead | kFileAccessReadShared, &error);
    if (f == HFile::None) return false;
    // The size is tested before the content is read, so an oversized file is never loaded. 1024
    // bytes pass, 1025 are refused.
    if (FileGetSize(f) > kAcctTemplateFileCap) {
        LogPrintfW(LogProblem, L"Templates: '%ls' is too large for a template", path.c_str());
        HandleClose(f);
        return false;
    }
    uint32_t size = 0;
    const void* data = FileReadAll(f, &size);
    if (!data) {
        HandleClose(f);
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    code->clear();
    // Codes are ASCII: any other byte ends the code as a character outside the alphabet would.
    for (uint32_t i = 0; i < size && i < kAcctTemplateCodeMax; ++i) code->push_back(wchar_t(bytes[i] < 0x80 ? bytes[i] : 0));
    // The loop above has copied what it needs, so the data can go back while the file that
    // supplied it is still open; the handle is closed last.
    FileReleaseData(f, data);
    HandleClose(f);
    return true;
}

// Saving (Algorithms): the code into the file, then the entry.
uint32_t Save(uint32_t kind, const wchar_t* name, const void* t, bool overwrite, uint32_t* result) {
    uint32_t scratch;
    // From here on result can be written without a null test. The same scratch variable serves the
    // loaders and the delete.
    if (!result) result = &scratch;
    ED_ASSERT(name != nullptr && t != nullptr, kSource, __LINE__);
    *result = kAcctTemplateDone;
    std::wstring cleaned;
    if (!CleanUsable(name, &cleaned)) {
        *result = kAcctTemplateBadName;
        return 0;
    }
    Array<wchar_t> code;
    if (kind == 0)
        AcctTemplateSkillToCode(*static_cast<const AcctSkillTemplate*>(t), &code);
    else
        AcctTemplateEquipmentToCode(*static_cast<const AcctEquipmentTemplate*>(t), &code);
    const std::wstring path = FilePath(kind, cleaned);
    // The length is tested first, so a path that is too long creates no directories. A name such
    // as Solo\Fire needs its folder before the file can be opened for writing.
    if (path.size() >= kPathMax || PathCreateDirectory(path.c_str(), kPathDirParents | kPathDirIsFile) != 0) {
        *result = kAcctTemplateFileError;
        return 0;
    }
    int error = 0;
    // Renaming takes this path. An existing file is found by opening it and counts as a file
    // error, so a rename never replaces another template, and renaming to the current name is
    // refused while that file is there.
    if (!overwrite) {
        HFile existing = FileOpen(path.c_str(), kFileAccessRead | kFileAccessReadShared, &error);
        if (existing != HFile::None) {
            HandleClose(existing);
            *result = kAcctTemplateFileError;
            return 0;
        }
    }
    std::string narrow;
    // The last element of the code array is not written to the file. The test is i + 1 < Count()
    // because Count() - 1 would wrap on an empty unsigned count.
    for (uint32_t i = 0; i + 1 < code.Count(); ++i) narrow.push_back(char(code[i]));
    HFile f = FileOpen(path.c_str(), kFileAccessWrite, &error);
    if (f == HFile::None) {
        *result = kAcctTemplateFileError;
        return 0;
    }
    int ok = FileWriteAll(f, narrow.data(), uint32_t(narrow.size()));
    // Finishing is tried only after a complete write, but the handle is closed on both outcomes.
    // Either failure reaches the error branch below.
    if (ok) ok = FileFinishWrites(f);
    HandleClose(f);
    if (!ok) {
        LogPrintfW(LogProblem, L"Templates: unable to write '%ls'", path.c_str());
        *result = kAcctTemplateFileError;
        return 0;
    }
    // The library changes only once the file is written, so a failure up to here leaves entries
    // and caches as they were.
    AcctCliTemplate* lib = Lib();
    auto it = lib->entryHash.find(EntryKey(kind, 0, cleaned));
    const bool existed = it != lib->entryHash.end();
    // Saving fire over Fire finds the same key, so the entry keeps its id and its stored spelling
    // and only the cached template changes.
    const uint32_t id = existed ? it->second : AddEntry(lib, kind, cleaned);
    AcctTemplateEntry* e = lib->entries.Get(id);
    // Filling the cache lets a later load skip the file, provided the primary or the item count is
    // not 0.
    if (kind == 0)
        e->skill = *static_cast<const AcctSkillTemplate*>(t);
    else
        e->equipment = *static_cast<const AcctEquipmentTemplate*>(t);
    Notify(existed ? kUiTemplateReplaced : kUiTemplateAdded, id);
    return 1;
}

void Unload(AcctCliTemplate* lib, uint32_t kind) {
    for (uint32_t id = lib->folders.Next(0); id; id = lib->folders.Next(id)) {
        AcctTemplateFolder* f = lib->folders.Get(id);
        if (f->kind != kind) continue;
        // The key needs the folder's name, so the hash is cleared before the folder is deleted.
        // Folders go without a notification; entries send one each.
        lib->folderHash.erase(FolderKey(kind, f->name));
        lib->folders.Remove(id);
        delete f;
    }
    for (uint32_t id = lib->entries.Next(0); id; id = lib->entries.Next(id)) {
        AcctTemplateEntry* e = lib->entries.Get(id);
        if (e->kind != kind || e->location != 0) continue;
        RemoveEntry(lib, id);
        // Sent after the removal, so a receiver that looks the id up no longer finds the entry.
        // The file on disk stays: this is an unload, not a delete.
        Notify(kUiTemplateRemoved, id);
    }
    // Back to not loaded, so the next AcctCliTemplateLoadKind scans the disk again.
    lib->loadState[kind] = 0;
}

} // namespace

void AcctCliTemplateSetUserDirForTest(const wchar_t* folder) { TestUserDir() = folder ? folder : L""; }

void AcctCliTemplateUnloadAll(AcctCliContext* ctx) {
    for (uint32_t kind = 0; kind < kAcctTemplateKinds; ++kind) Unload(&ctx->templates, kind);
}

uint32_t AcctCliTemplateCleanName(const wchar_t* name, wchar_t* out) {
    ED_ASSERT(out != nullptr, kSource, __LINE__);
    out[0] = 0;
    if (!name) return 0;
    const wchar_t* p = name;
    while (*p && *p <= L' ') ++p;
    while (*p == L'.') ++p;
    uint32_t n = 0;
    // The bound counts kept characters and leaves room for the terminator, so out must hold
    // kAcctTemplateNameMax characters. "  ..Fire: 1.2 " loses its leading blanks and periods, then
    // the colon and the inner period, then the last blank, and becomes "Fire 12".
    for (; *p && n < kAcctTemplateNameMax - 1; ++p) {
        const wchar_t c = *p;
        // Backslashes are not in the list and pass, which is how a name can point into a
        // subfolder. The forward slash is dropped rather than converted.
        if (c < L' ' || std::wcschr(L".*:/<>|\"?", c)) continue;
        out[n++] = c;
    }
    while (n && out[n - 1] <= L' ') --n;
    out[n] = 0;
    return n ? 1 : 0;
}

void AcctCliTemplateLoadKind(uint32_t kind) {
    ED_ASSERT(kind < kAcctTemplateKinds, kSource, __LINE__);
    AcctCliTemplate* lib = Lib();
    // A second call does nothing, whether the scan is finished or still running. New files on disk
    // are picked up only after an unload.
    if (lib->loadState[kind] != 0) return;
    lib->loadState[kind] = 1;
    Scan(lib, kind);
    lib->loadState[kind] = 2;
    // The state is set to 2 first, so a receiver that asks AcctCliTemplateIsKindLoaded gets 1.
    Notify(kUiTemplateKindLoaded, kind);
}

uint32_t AcctCliTemplateIsKindLoaded(uint32_t kind) {
    ED_ASSERT(kind < kAcctTemplateKinds, kSource, __LINE__);
    return Lib()->loadState[kind] == 2 ? 1 : 0;
}

void AcctCliTemplateUnloadKind(uint32_t kind) {
    ED_ASSERT(kind < kAcctTemplateKinds, kSource, __LINE__);
    Unload(Lib(), kind);
}

uint32_t AcctCliTemplateNextFolder(uint32_t kind, const wchar_t* text, uint32_t* cursor) {
    ED_ASSERT(cursor != nullptr, kSource, __LINE__);
    AcctCliTemplate* lib = Lib();
    // The caller starts with a cursor of 0 and passes it back unchanged; each call resumes after
    // the id it last returned. At the end the cursor is 0 again, so one more call starts over. A
    // kind that was never loaded is not scanned here.
    for (uint32_t id = lib->folders.Next(*cursor); id; id = lib->folders.Next(id)) {
        const AcctTemplateFolder* f = lib->folders.Get(id);
        if (f->kind == kind && Matches(f->name, text)) {
            *cursor = id;
            return 1;
        }
    }
    *cursor = 0;
    return 0;
}

uint32_t AcctCliTemplateNext(uint32_t kind, const wchar_t* text, uint32_t* cursor) {
    ED_ASSERT(cursor != nullptr, kSource, __LINE__);
    AcctCliTemplate* lib = Lib();
    for (uint32_t id = lib->entries.Next(*cursor); id; id = lib->entries.Next(id)) {
        const AcctTemplateEntry* e = lib->entries.Get(id);
        if (e->kind == kind && e->location == 0 && Matches(e->name, text)) {
            *cursor = id;
            return 1;
        }
    }
    *cursor = 0;
    return 0;
}

const wchar_t* AcctCliTemplateGetFolderName(uint32_t folder) {
    AcctCliTemplate* lib = Lib();
    ED_ASSERT(lib->folders.IsValid(folder), kSource, __LINE__);
    return lib->folders.Get(folder)->name.c_str();
}

const wchar_t* AcctCliTemplateGetName(uint32_t entry) {
    const std::wstring& name = Entry(entry)->name;
    // Gives the part after the last backslash: for Solo\Fire the slash is at 4 and the result
    // starts at 5. Folder names, by contrast, come back with their whole relative path. The
    // pointer goes into the entry and ends with it.
    const size_t slash = name.rfind(L'\\');
    return name.c_str() + (slash == std::wstring::npos ? 0 : slash + 1);
}

uint32_t AcctCliTemplateGetLocation(uint32_t entry) { return Entry(entry)->location; }
uint32_t AcctCliTemplateGetKind(uint32_t entry) { return Entry(entry)->kind; }

void AcctCliTemplateGetRootPath(uint32_t kind, wchar_t* out) {
    ED_ASSERT(kind < kAcctTemplateKinds && out != nullptr, kSource, __LINE__);
    // The caller's buffer must hold kPathMax characters.
    StrCopyW(out, Root(kind).c_str(), kPathMax);
}

uint32_t AcctCliTemplateLoadSkill(uint32_t entry, AcctSkillTemplate* out, uint32_t* result) {
    uint32_t scratch;
    if (!result) result = &scratch;
    ED_ASSERT(out != nullptr, kSource, __LINE__);
    // Cleared before anything can fail, so a failed load leaves an empty template and not the
    // caller's old data.
    std::memset(out, 0, sizeof *out);
    AcctTemplateEntry* e = Entry(entry);
    ED_ASSERT(e->kind == 0, kSource, __LINE__);
    // A primary of 0 means nothing is cached. A template whose file itself has primary 0 is
    // therefore read again on each load.
    if (e->skill.primary == 0) {
        std::wstring code;
        if (!ReadCodeFile(FilePath(0, e->name), &code)) {
            *result = kAcctTemplateFileError;
            return 0;
        }
        if (!AcctTemplateSkillFromCode(code.c_str(), &e->skill, result)) return 0;
        // Skills that AcctTemplateSkillIsMarked turns down are zeroed in the cache, before the
        // copy, so this call and later ones return the same filtered set. Templates cached by a
        // save do not pass through here.
        for (uint32_t& skill : e->skill.skills)
            if (!AcctTemplateSkillIsMarked(skill)) skill = 0;
    }
    *out = e->skill;
    *result = kAcctTemplateDone;
    return 1;
}

uint32_t AcctCliTemplateLoadEquipment(uint32_t entry, AcctEquipmentTemplate* out, uint32_t* result) {
    uint32_t scratch;
    if (!result) result = &scratch;
    ED_ASSERT(out != nullptr, kSource, __LINE__);
    std::memset(out, 0, sizeof *out);
    AcctTemplateEntry* e = Entry(entry);
    ED_ASSERT(e->kind == 1, kSource, __LINE__);
    // An item count of 0 plays the part that primary plays for skills: the file is read until a
    // template with items is cached.
    if (e->equipment.itemCount == 0) {
        std::wstring code;
        if (!ReadCodeFile(FilePath(1, e->name), &code)) {
            *result = kAcctTemplateFileError;
            return 0;
        }
        if (!AcctTemplateEquipmentFromCode(code.c_str(), &e->equipment, result)) return 0;
    }
    *out = e->equipment;
    *result = kAcctTemplateDone;
    return 1;
}

uint32_t AcctCliTemplateSaveSkill(uint32_t location, const wchar_t* name, const AcctSkillTemplate& t, uint32_t* result) {
    ED_ASSERT(location == 0, kSource, __LINE__);
    return Save(0, name, &t, true, result);
}

uint32_t AcctCliTemplateSaveEquipment(uint32_t location, const wchar_t* name, const AcctEquipmentTemplate& t,
                                      uint32_t* result) {
    ED_ASSERT(location == 0, kSource, __LINE__);
    return Save(1, name, &t, true, result);
}

uint32_t AcctCliTemplateRename(uint32_t entry, const wchar_t* name, uint32_t* result) {
    ED_ASSERT(name != nullptr && result != nullptr, kSource, __LINE__);
    AcctTemplateEntry* e = Entry(entry);
    // A template never loaded is read from its file first, so that the rename never writes an
    // empty template; when that fails nothing changes.
    uint32_t loaded = 1;
    if (e->kind == 0 && e->skill.primary == 0) {
        AcctSkillTemplate t;
        loaded = AcctCliTemplateLoadSkill(entry, &t, result);
    } else if (e->kind == 1 && e->equipment.itemCount == 0) {
        AcctEquipmentTemplate t;
        loaded = AcctCliTemplateLoadEquipment(entry, &t, result);
    }
    if (!loaded) {
        *result = kAcctTemplateFileError;
        return 0;
    }
    // Local copies keep the data apart from the entries, since Save assigns from this pointer into
    // an entry's cache.
    const AcctSkillTemplate skill = e->skill;
    const AcctEquipmentTemplate equipment = e->equipment;
    const void* t = e->kind == 0 ? static_cast<const void*>(&skill) : static_cast<const void*>(&equipment);
    // The new file is written before the old one is deleted, so a failed save leaves the template
    // under its old name. A fresh name gets a new entry with a new id: callers see an added
    // notification, then a removed one for the old id.
    if (!Save(e->kind, name, t, false, result)) return 0;
    return AcctCliTemplateDelete(entry, result);
}

uint32_t AcctCliTemplateDelete(uint32_t entry, uint32_t* result) {
    uint32_t scratch;
    if (!result) result = &scratch;
    AcctTemplateEntry* e = Entry(entry);
    *result = kAcctTemplateDone;
    // The file goes first; if that fails the entry stays, and the library still lists what is on
    // disk.
    if (e->location == 0 && !PathDeleteFile(FilePath(e->kind, e->name).c_str())) {
        *result = kAcctTemplateFileError;
        return 0;
    }
    RemoveEntry(Lib(), entry);
    Notify(kUiTemplateRemoved, entry);
    return 1;
}

// ---- The account service's entries for the codes --------------------------------------------

void AcctCliSkillToCode(const AcctSkillTemplate& t, Array<wchar_t>* code) { AcctTemplateSkillToCode(t, code); }
uint32_t AcctCliSkillFromCode(const wchar_t* code, AcctSkillTemplate* t, uint32_t* result) {
    uint32_t scratch;
    // A null result is allowed here and replaced by a local, so the decoder gets a real pointer.
    return AcctTemplateSkillFromCode(code, t, result ? result : &scratch);
}
void AcctCliEquipmentToCode(const AcctEquipmentTemplate& t, Array<wchar_t>* code) {
    AcctTemplateEquipmentToCode(t, code);
}
uint32_t AcctCliEquipmentFromCode(const wchar_t* code, AcctEquipmentTemplate* t, uint32_t* result) {
    uint32_t scratch;
    return AcctTemplateEquipmentFromCode(code, t, result ? result : &scratch);
}
uint32_t AcctCliTemplateKindOfCode(const wchar_t* code) { return AcctTemplateKindOfCode(code); }
uint32_t AcctCliTemplateUsesSecondary(const AcctSkillTemplate& t) { return AcctTemplateUsesSecondary(t); }
uint32_t AcctCliTemplateDropUnusedSecondary(AcctSkillTemplate* t) { return AcctTemplateDropUnusedSecondary(t); }
