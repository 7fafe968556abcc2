// Profile: sections and keys in hash tables (iterated in creation order), the text
// parser's state machine and the writer.
//
// Parser states (ProfileParseText), one UTF-16 unit at a time:
//
//   start --U+FEFF--> line start --"["--> section name --"]" or line end--> line start
//                      |  |  ^                                            (section made)
//                      |  |  +--------------- line end ------------------+
//                      |  +-- comment start --> comment --line end--> line start
//                      +-- other --> key name --"="--> value --line end--> line start
//                                       |                 |  ","  stores and moves on
//                                       |                 +--comment start--> comment
//                                       +--line end / comment start--> (key made)
//
// A comment starts at ";" after a blank or the mark. Quotes toggle inside values.
#include "Base/rtl/Profile.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Os/OsLog.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "Profile";

// Lookups hash through this and compare through FoldEqual, so the two must ignore the same
// differences: names that compare equal but hash apart would not be found.
uint32_t FoldHash(const wchar_t* s) { return StrHashIW(s); }

bool FoldEqual(const wchar_t* a, const wchar_t* b) { return StrCompareIW(a, b) == 0; }

uint32_t Len(const wchar_t* s) { return static_cast<uint32_t>(wcslen(s)); }

// Copies n units and adds the terminator, so s may be a slice that does not end at n. A unit takes
// 2 bytes: n = 3 allocates 8. The caller owns the result and releases it with MemFree; line only
// tags the allocation.
wchar_t* Dup(const wchar_t* s, uint32_t n, int line) {
    wchar_t* d = static_cast<wchar_t*>(MemAlloc((n + 1) * 2, 0, kSource, line));
    MemCopy(d, s, n * 2);
    d[n] = 0;
    return d;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
bool IsLineEnd(wchar_t c) { return c == L'\r' || c == L'\n'; }

struct ProfileKey {
    HashLink link; // first member: the tables are initialised with offset 0
    wchar_t* name;
    // A slot is null when a higher index was set before it; readers treat it as missing and the
    // writer as empty.
    Array<wchar_t*> values;
    // The value line whole, commas and all, as the last line that gave the key values held it;
    // null once a value is set by a call (ProfileGetWhole then joins the values).
    wchar_t* whole;
};

// Shared by both tables, whose elements each have a name. HashOf must give the same number as the
// FoldHash that GetSection and GetKey pass when they add an element.
template <class T>
struct NameTraits {
    using Key = const wchar_t*;
    static uint32_t HashOf(const Key& key) { return FoldHash(key); }
    static bool Matches(const T& e, const Key& key) { return FoldEqual(e.name, key); }
};

using KeyTable = Hash<ProfileKey, NameTraits<ProfileKey>>;

// The link has to stay the first member here too, since InitTable passes the same offset 0 for
// sections.
struct ProfileSection {
    HashLink link;
    wchar_t* name;
    KeyTable keys;
};

using SectionTable = Hash<ProfileSection, NameTraits<ProfileSection>>;

// The object behind an "HProfile" handle; every open enumeration holds a reference too.
class ProfileObject : public CRefObject {
public:
    ~ProfileObject() override; // ProfileDestroy
    SectionTable sections;
    // Files opened by ProfileLoadFile but not parsed yet, in load order. FlushPending empties the
    // list.
    Array<HFile> pending;
};

// The object behind an "HProfSectionEnum" or "HProfKeyEnum" handle.
class ProfileEnum : public CRefObject {
public:
    // Gives back the reference taken when the enumeration was created. The profile pointer has no
    // null check here, so it must be set before the object can be destroyed.
    ~ProfileEnum() override { profile->Release(); }
    // Tells the two kinds of enumeration apart, as both use this class; EnumOf checks it.
    bool keys = false;
    ProfileObject* profile = nullptr;
    ProfileSection* section = nullptr; // key enumerations: the section
    // The next element is held in advance. It stays valid because sections and keys are removed
    // only when the profile is destroyed, which the reference held here prevents.
    ProfileSection* nextSection = nullptr;
    ProfileKey* nextKey = nullptr;
};

void InitTable(SectionTable& t) {
    t.Init(0, 8);
    t.SetLimit(1024);
}
void InitTable(KeyTable& t) {
    t.Init(0, 8);
    t.SetLimit(1024);
}

// The registry does not check these handles' tags (tag 0): the object's type is checked.
ProfileObject* ProfileOf(HProfile h, int line) {
    ED_ASSERT(h != HProfile::None, kSource, line);
    auto* p = dynamic_cast<ProfileObject*>(
        HandleGetObject(reinterpret_cast<HandleRecord*>(h), HandleTagUnchecked));
    ED_ASSERT(p != nullptr, kSource, line);
    return p;
}

// The cast rejects handles to other classes, but a section enumeration and a key enumeration pass
// it alike, so the keys flag is compared as well. Either mismatch fails under the caller's number.
ProfileEnum* EnumOf(uintptr_t h, bool keys, int line) {
    ED_ASSERT(h != 0, kSource, line);
    auto* e = dynamic_cast<ProfileEnum*>(HandleGetObject(reinterpret_cast<HandleRecord*>(h), HandleTagUnchecked));
    ED_ASSERT(e != nullptr && e->keys == keys, kSource, line);
    return e;
}

// The key must already be out of its table, because its link is deleted with it. Null slots and a
// null whole go to MemFree as they are.
void DestroyKey(ProfileKey* k) {
    for (wchar_t* v : k->values) MemFree(v);
    MemFree(k->whole);
    MemFree(k->name);
    delete k;
}

void DestroySection(ProfileSection* s) {
    for (ProfileKey* k = s->keys.First(); k;) {
        // The successor is read before the removal, since the link that leads to it is destroyed
        // with k.
        ProfileKey* next = s->keys.Next(k);
        s->keys.Remove(k);
        DestroyKey(k);
        k = next;
    }
    MemFree(s->name);
    delete s;
}

ProfileSection* FindSection(ProfileObject* p, const wchar_t* name) {
    return p->sections.Find(name);
}

// Finds the section or creates it with an empty key table. Names that FoldEqual matches share one
// section, which keeps the spelling it was first created with.
ProfileSection* GetSection(ProfileObject* p, const wchar_t* name) {
    ProfileSection* s = FindSection(p, name);
    if (s) return s;
    s = new ProfileSection{};
    s->name = Dup(name, Len(name), 190);
    InitTable(s->keys);
    p->sections.Add(s, FoldHash(name));
    return s;
}

// Same pattern as GetSection. A new key has no values and a null whole, so its count is 0 until
// SetValue stores something.
ProfileKey* GetKey(ProfileSection* s, const wchar_t* name) {
    ProfileKey* k = s->keys.Find(name);
    if (k) return k;
    k = new ProfileKey{};
    k->name = Dup(name, Len(name), 200);
    s->keys.Add(k, FoldHash(name));
    return k;
}

// ProfileSetValue: finds or creates the section, then the key; stores a copy of the value.
void SetValue(ProfileObject* p, const wchar_t* section, const wchar_t* key, const wchar_t* value,
              uint32_t valueLen, uint32_t index) {
    ProfileSection* s = GetSection(p, section);
    // A null key stops after making the section and a null value after making the key. The parser
    // uses this for section headers and for keys that may turn out to have no value.
    if (!key) return;
    ProfileKey* k = GetKey(s, key);
    if (!value) return;
    if (k->values.Count() < index + 1) {
        uint32_t old = k->values.Count();
        k->values.Extend(index + 1, false);
        // The new slots are set to null because the next step frees the slot at index. Setting
        // index 3 on a key with one value gives four slots, with 1 and 2 left null.
        for (uint32_t i = old; i <= index; ++i) k->values[i] = nullptr;
    }
    MemFree(k->values[index]);
    k->values[index] = Dup(value, valueLen, 215);
    // The stored line no longer matches the values, so it is dropped and ProfileGetWhole joins
    // them again when asked.
    MemFree(k->whole);
    k->whole = nullptr;
}

// The parser's whole value line of a key, stored after its pieces.
void SetWhole(ProfileObject* p, const wchar_t* section, const wchar_t* key, const wchar_t* whole, uint32_t len) {
    // Must come after the last SetValue for the line, because each of those discards whole.
    ProfileKey* k = GetKey(GetSection(p, section), key);
    MemFree(k->whole);
    k->whole = Dup(whole, len, 216);
}

// Looks up without creating anything. Null covers a missing section, a missing key, an index past
// the end and an unset slot. The string belongs to the profile and is valid until that slot is set
// again or the profile is destroyed.
const wchar_t* GetValue(ProfileObject* p, const wchar_t* section, const wchar_t* key, uint32_t index) {
    ProfileSection* s = FindSection(p, section);
    if (!s) return nullptr;
    ProfileKey* k = s->keys.Find(key);
    if (!k || index >= k->values.Count()) return nullptr;
    return k->values[index];
}

// A growable, terminated buffer of units for the parser.
struct TextBuf {
    // Ends with a zero unit at all times, so Text() can be passed as a string at any moment and
    // Size() is one less than the count.
    Array<wchar_t> units;
    uint32_t trailing = 0; // blanks at the end that may be dropped
    TextBuf() { units.Add(0); }
    uint32_t Size() const { return units.Count() - 1; }
    const wchar_t* Text() const { return units.Data(); }
    void Clear() {
        units.Truncate(1);
        units[0] = 0;
        trailing = 0;
    }
    // Overwrites the terminator and adds a new one. A unit that may not trail resets the count, so
    // blanks in the middle of a text are kept once something follows them.
    void Put(wchar_t c, bool mayTrail) {
        units[units.Count() - 1] = c;
        units.Add(0);
        trailing = mayTrail ? trailing + 1 : 0;
    }
    // Cuts off just the blanks counted since the last unit that had to stay: "ab" and two blanks
    // have size 4 and trailing 2, which leaves 2 units.
    void DropTrailing() {
        uint32_t n = Size() - trailing;
        units.Truncate(n + 1);
        units[n] = 0;
        trailing = 0;
    }
};

// Runs one pass over the text and writes into p as it goes, so a later line for the same key
// replaces the values at the indexes it gives. Keys ahead of the first header go to the section
// with the empty name.
void ParseText(ProfileObject* p, const wchar_t* text, uint32_t count) {
    enum State { Start, LineStart, Comment, SectionName, KeyName, Value } state = Start;
    TextBuf section; // the current section's name (empty-name section to start with)
    TextBuf name;
    TextBuf value;
    TextBuf whole; // the value line with its commas and the blanks around them
    bool quoted = false;
    uint32_t index = 0;
    bool keyMade = false;

    auto commentStart = [&](uint32_t i) {
        // The unit before decides: "a=b;c" has the value "b;c", while "a=b ;c" has the value "b"
        // and a comment. The mark counts as a blank so that a comment can open the file.
        return text[i] == L';' && i > 0 && (IsBlank(text[i - 1]) || text[i - 1] == 0xFEFF);
    };
    auto makeKey = [&] {
        name.DropTrailing();
        // The key is made before its value is read, so a line with only a name, or with nothing
        // after "=", still yields a key with a count of 0.
        SetValue(p, section.Text(), name.Text(), nullptr, 0, 0);
        keyMade = true;
    };
    auto store = [&] { SetValue(p, section.Text(), name.Text(), value.Text(), value.Size(), index); };
    auto storeWhole = [&] {
        // A line with nothing after "=" stores no whole.
        if (whole.Size()) SetWhole(p, section.Text(), name.Text(), whole.Text(), whole.Size());
    };

    uint32_t i = 0;
    // A zero unit ends the text even when count goes further.
    for (; i < count && text[i]; ++i) {
        wchar_t c = text[i];
        switch (state) {
        case Start:
            // Without the mark the whole text is skipped and p stays unchanged. An empty text
            // never gets here, so it logs nothing.
            if (c != 0xFEFF) {
                OsLogW(2, L"Profile: Invalid unicode file");
                return;
            }
            state = LineStart;
            break;
        case LineStart:
            if (commentStart(i)) {
                state = Comment;
            } else if (c == L'[') {
                section.Clear();
                state = SectionName;
            } else if (!IsBlank(c)) {
                // Blanks are skipped at the start of a line, which also swallows the "\n" of a
                // "\r\n" pair after the "\r" has ended the line.
                name.Clear();
                name.Put(c, false);
                keyMade = false;
                state = KeyName;
            }
            break;
        case Comment:
            if (IsLineEnd(c)) state = LineStart;
            break;
        case SectionName:
            if (c == L']' || IsLineEnd(c)) {
                SetValue(p, section.Text(), nullptr, nullptr, 0, 0);
                state = LineStart;
            } else {
                section.Put(c, false);
            }
            break;
        case KeyName:
            if (commentStart(i) || IsLineEnd(c) || c == L'=') {
                makeKey();
                if (c == L'=') {
                    index = 0;
                    value.Clear();
                    whole.Clear();
                    quoted = false;
                    state = Value;
                } else {
                    state = IsLineEnd(c) ? LineStart : Comment;
                }
            } else {
                // Blanks are counted as trailing, so "my key =" becomes "my key" when makeKey
                // trims it.
                name.Put(c, IsBlank(c));
            }
            break;
        case Value:
            if (c == L'"') {
                // The quote itself is not stored. It may open and close anywhere in a value, and
                // the state lasts across line ends until the next quote.
                quoted = !quoted;
            } else if (quoted) {
                // Everything else inside quotes is kept, commas and semicolons included, and a
                // quoted "\r\n" becomes "\n". Blanks are put as not trailing, so the later trim
                // leaves them alone.
                if (c != L'\r') {
                    value.Put(c, false);
                    whole.Put(c, false);
                }
            } else if (commentStart(i) || IsLineEnd(c)) {
                // An empty last piece is not stored, while an empty piece before a comma is:
                // "a=1,,3" gives three values with the middle one empty, and "a=1," gives one.
                if (value.Size()) {
                    value.DropTrailing();
                    store();
                }
                // This has to follow store(), which clears the key's whole.
                whole.DropTrailing();
                storeWhole();
                state = IsLineEnd(c) ? LineStart : Comment;
            } else if (c == L',') {
                // The piece loses its trailing blanks but whole keeps them: "a=x , y" gives the
                // values "x" and "y" and the whole "x , y".
                value.DropTrailing();
                store();
                ++index;
                value.Clear();
                whole.Put(c, false);
            } else if (IsBlank(c)) {
                // A blank before the first unit is dropped, one after it is kept for now and
                // trimmed if nothing follows.
                if (value.Size()) value.Put(c, true);
                if (whole.Size()) whole.Put(c, true);
            } else {
                value.Put(c, false);
                whole.Put(c, false);
            }
            break;
        }
    }
    // The end of the text: a key name in progress makes its key, a value in progress is
    // stored (trailing blanks kept).
    if (state == KeyName && !keyMade) {
        SetValue(p, section.Text(), name.Text(), nullptr, 0, 0);
    } else if (state == Value) {
        if (value.Size()) store();
        whole.DropTrailing();
        storeWhole();
    }
}

// ProfileFlushPending: parses every queued file in the order added.
void FlushPending(ProfileObject* p) {
    if (p->pending.Empty()) return;
    // Load order matters: where two files give the same key and index, the later file's value
    // replaces the earlier one.
    for (HFile f : p->pending) {
        uint32_t chars = 0;
        wchar_t* text = FileReadText(f, &chars);
        if (text) {
            ParseText(p, text, chars);
            FileReleaseData(f, text);
        } else {
            OsLogW(2, L"Profile: unable to read a queued file");
        }
        // The handle is closed whether or not the file could be read, so one bad file does not
        // stop the others.
        HandleClose(f);
    }
    // Emptying the list keeps the next access from parsing these files again and the destructor
    // from closing their handles a second time.
    p->pending.Truncate(0);
}

// ---- Writer ----------------------------------------------------------------------------

bool NeedsQuotes(const wchar_t* v) {
    if (!v[0]) return false;
    // The reader trims unquoted blanks at both ends. The early return for an empty value also
    // keeps Len(v) - 1 in range.
    if (IsBlank(v[0]) || IsBlank(v[Len(v) - 1])) return true;
    // Unquoted, a comma would split the value, a semicolon could start a comment and a newline
    // would end the line.
    for (const wchar_t* c = v; *c; ++c)
        if (*c == L',' || *c == L';' || *c == L'\n' || *c == L'\t') return true;
    return false;
}

// What the reader cannot give back: a quote is never stored, a carriage return is a line
// end or dropped inside quotes.
bool ValueWritable(const wchar_t* v) { return !wcschr(v, L'"') && !wcschr(v, L'\r'); }

// Key names have no quoting, so a name the parser would read differently is refused: blanks at
// either end are trimmed, a leading "[" opens a section, a leading ";" starts a comment and "="
// ends the name. "a;b" is accepted, "a ;b" is not.
bool KeyWritable(const wchar_t* k) {
    if (!k[0] || IsBlank(k[0]) || k[0] == L'[' || k[0] == L';' || IsBlank(k[Len(k) - 1])) return false;
    for (const wchar_t* c = k; *c; ++c) {
        if (*c == L'=' || IsLineEnd(*c)) return false;
        if (*c == L';' && c > k && IsBlank(c[-1])) return false;
    }
    return true;
}

// Either of these units would end the name early when read. An empty name passes and is written as
// "[]", which reads back as the section with the empty name.
bool SectionWritable(const wchar_t* s) {
    for (const wchar_t* c = s; *c; ++c)
        if (*c == L']' || IsLineEnd(*c)) return false;
    return true;
}

struct Writer {
    // The units of the file to be written, mark first and without a terminator, so the count times
    // 2 is the file size in bytes.
    Array<wchar_t> out;
    void Put(wchar_t c) { out.Add(c); }
    void Put(const wchar_t* s) {
        for (; *s; ++s) out.Add(*s);
    }
};

// ProfileWriteText with ProfileWriteSection, ProfileWriteKey and ProfileWriteValue.
// Returns false (after logging) when something cannot be written faithfully.
bool WriteText(ProfileObject* p, Writer& w) {
    // Files still queued are parsed first, so their contents are part of what is saved.
    FlushPending(p);
    w.out.Grow(w.out.Count() + 65536, w.out.Count());
    // ParseText refuses a text that does not begin with this mark.
    w.Put(0xFEFF);
    for (ProfileSection* s = p->sections.First(); s; s = p->sections.Next(s)) {
        if (!SectionWritable(s->name)) {
            OsLogW(2, L"Profile: the section name [%ls] cannot be saved", s->name);
            return false;
        }
        w.Put(L'[');
        w.Put(s->name);
        w.Put(L"]\r\n");
        for (ProfileKey* k = s->keys.First(); k; k = s->keys.Next(k)) {
            if (!KeyWritable(k->name)) {
                OsLogW(2, L"Profile: the key name [%ls]:%ls cannot be saved", s->name, k->name);
                return false;
            }
            w.Put(k->name);
            w.Put(L'=');
            // Empty values at the end of a list read back as missing: leave them out.
            uint32_t n = k->values.Count();
            while (n > 0 && (!k->values[n - 1] || !k->values[n - 1][0])) --n;
            // Gaps before the last non-empty value are written as empty pieces to hold the later
            // indexes in place: "1", null, "3", "" is written as 1,,3 and reads back with "3"
            // still at index 2.
            for (uint32_t i = 0; i < n; ++i) {
                const wchar_t* v = k->values[i] ? k->values[i] : L"";
                if (!ValueWritable(v)) {
                    OsLogW(2, L"Profile: the value [%ls]:%ls:%u cannot be saved", s->name, k->name, unsigned(i));
                    return false;
                }
                if (i) w.Put(L',');
                // The values a, b and c d are told apart from one value by quoting: the single
                // value "a,b" is written within quotes, while "c d" needs none.
                bool q = NeedsQuotes(v);
                if (q) w.Put(L'"');
                w.Put(v);
                if (q) w.Put(L'"');
            }
            w.Put(L"\r\n");
        }
        w.Put(L"\r\n");
    }
    return true;
}

// ProfileReportParse.
bool ReportParse(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* end,
                 const wchar_t* type) {
    // Nothing was converted, which includes an empty value; the caller then returns its default.
    if (end == value) {
        OsLogW(2, L"The profile string [%ls]:%ls:'%ls' is not a valid %ls.", section, key, value, type);
        return false;
    }
    // Text after the number is only logged and the number stands: "12px" yields 12 with a message,
    // "12 " yields 12 without one. Codes 9 to 13 and 32 are the ASCII white space.
    for (const wchar_t* c = end; *c; ++c) {
        if (!((*c >= 9 && *c <= 13) || *c == 32)) {
            OsLogW(1, L"The profile string [%ls]:%ls:'%ls' contains trailing non-whitespace characters.",
                   section, key, value);
            break;
        }
    }
    return true;
}

// Common entry of the value functions. It uses two check numbers, line for the handle and line + 1
// for the names. Parsing the queue here means a value set after a load is stored over the file's
// value and not replaced by it later.
ProfileObject* Access(HProfile h, const wchar_t* section, const wchar_t* key, int line) {
    ProfileObject* p = ProfileOf(h, line);
    ED_ASSERT(section && key, kSource, line + 1);
    FlushPending(p);
    return p;
}

} // namespace

ProfileObject::~ProfileObject() {
    // Still-queued files are closed unparsed; every section and key goes with its strings.
    for (HFile f : pending) HandleClose(f);
    pending.Truncate(0);
    for (ProfileSection* s = sections.First(); s;) {
        // As in DestroySection, the next element is fetched while s still exists.
        ProfileSection* next = sections.Next(s);
        sections.Remove(s);
        DestroySection(s);
        s = next;
    }
}

// ---- Lifetime --------------------------------------------------------------------------

HProfile ProfileCreate() {
    ProfileObject* p = new (kSource, 470) ProfileObject();
    InitTable(p->sections);
    p->pending.SetStep(64);
    return static_cast<HProfile>(
        reinterpret_cast<uintptr_t>(HandleCreate(p, "HProfile", HandleTagUnchecked)));
}

void HandleClose(HProfile profile) {
    // Called only for its checks, so a handle to some other object fails here before it is closed.
    // An open enumeration still holds its own reference to the profile.
    ProfileOf(profile, 480);
    HandleClose(reinterpret_cast<HandleRecord*>(profile));
}

// ---- Files -----------------------------------------------------------------------------

int ProfileLoadFile(HProfile profile, const wchar_t* path) {
    ProfileObject* p = ProfileOf(profile, 488);
    ED_ASSERT(path, kSource, 489);
    HFile f = FileOpen(path, kFileAccessRead, nullptr);
    if (f == HFile::None) return 0;
    // The file is only opened and queued. A result of 1 therefore says nothing about its contents;
    // a missing mark or a failed read shows up as a log line at the first access.
    p->pending.Add(f);
    return 1;
}

int ProfileSaveFile(HProfile profile, const wchar_t* path) {
    ProfileObject* p = ProfileOf(profile, 497);
    ED_ASSERT(path, kSource, 498);
    Writer w;
    // The text is complete before the file is opened, so a name or value that cannot be written
    // returns 0 without opening path.
    if (!WriteText(p, w)) return 0;
    HFile f = FileOpen(path, kFileAccessWrite, nullptr);
    if (f == HFile::None) return 0;
    int ok = FileWriteAll(f, w.out.Data(), w.out.Count() * 2);
    // Finishing is attempted only after a successful write, and its result decides the outcome
    // too. The handle is closed in both cases.
    if (ok) ok = FileFinishWrites(f);
    HandleClose(f);
    if (!ok) OsLogW(2, L"Profile: unable to save '%ls'", path);
    return ok ? 1 : 0;
}

// ---- Values ----------------------------------------------------------------------------

const wchar_t* ProfileGetString(HProfile profile, const wchar_t* section, const wchar_t* key,
                                const wchar_t* def, uint32_t index) {
    ProfileObject* p = Access(profile, section, key, 512);
    const wchar_t* v = GetValue(p, section, key, index);
    // A stored empty string counts as missing here and gives the default.
    return (v && v[0]) ? v : def;
}

const wchar_t* ProfileGetWhole(HProfile profile, const wchar_t* section, const wchar_t* key, const wchar_t* def) {
    ProfileObject* p = Access(profile, section, key, 513);
    ProfileSection* s = FindSection(p, section);
    ProfileKey* k = s ? s->keys.Find(key) : nullptr;
    if (!k) return def;
    // The joined text is kept in whole, so repeated calls do not join again until SetValue
    // discards it. A null slot adds nothing but its comma: "a", null, "c" gives "a,,c".
    if (!k->whole) {
        // Set by calls: the values joined as the writer joins them.
        Array<wchar_t> joined;
        for (uint32_t i = 0; i < k->values.Count(); ++i) {
            if (i) joined.Add(L',');
            for (const wchar_t* c = k->values[i]; c && *c; ++c) joined.Add(*c);
        }
        joined.Add(0);
        k->whole = Dup(joined.Data(), joined.Count() - 1, 514);
    }
    return k->whole[0] ? k->whole : def;
}

// Unset slots below the highest index are counted: a key with only index 3 set reports 4. A
// missing section or key reports 0.
uint32_t ProfileGetCount(HProfile profile, const wchar_t* section, const wchar_t* key) {
    ProfileObject* p = Access(profile, section, key, 494);
    ProfileSection* s = FindSection(p, section);
    const ProfileKey* k = s ? s->keys.Find(key) : nullptr;
    return k ? k->values.Count() : 0;
}

int32_t ProfileGetInt(HProfile profile, const wchar_t* section, const wchar_t* key, int32_t def,
                      uint32_t index) {
    ProfileObject* p = Access(profile, section, key, 519);
    const wchar_t* v = GetValue(p, section, key, index);
    if (!v) return def;
    wchar_t* end = nullptr;
    errno = 0;
    // Base 0 reads "0x10" as 16 and "010" as 8. The 64-bit result lets values beyond the 32-bit
    // range be clamped: "3000000000" returns 2147483647.
    long long n = wcstoll(v, &end, 0);
    if (!ReportParse(section, key, v, end, L"integer")) return def;
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

uint32_t ProfileGetUInt(HProfile profile, const wchar_t* section, const wchar_t* key, uint32_t def,
                        uint32_t index) {
    ProfileObject* p = Access(profile, section, key, 533);
    const wchar_t* v = GetValue(p, section, key, index);
    if (!v) return def;
    wchar_t* end = nullptr;
    // unsigned long is 32 bits here: a leading minus negates modulo 2^32, overflow saturates.
    static_assert(sizeof(unsigned long) == 4, "32-bit unsigned conversion");
    unsigned long n = wcstoul(v, &end, 0);
    if (!ReportParse(section, key, v, end, L"unsigned integer")) return def;
    return static_cast<uint32_t>(n);
}

float ProfileGetFloat(HProfile profile, const wchar_t* section, const wchar_t* key, float def,
                      uint32_t index) {
    ProfileObject* p = Access(profile, section, key, 551);
    const wchar_t* v = GetValue(p, section, key, index);
    if (!v) return def;
    wchar_t* end = nullptr;
    // wcstod expects the decimal point of the current C locale.
    double d = wcstod(v, &end);
    if (!ReportParse(section, key, v, end, L"float")) return def;
    return static_cast<float>(d);
}

void ProfileSetString(HProfile profile, const wchar_t* section, const wchar_t* key,
                      const wchar_t* value, uint32_t index) {
    ProfileObject* p = Access(profile, section, key, 562);
    ED_ASSERT(value, kSource, 564);
    // Keeps index + 1 from wrapping, and the slots for the largest index, 2^28 pointers of 8
    // bytes, come to 2^31 bytes, which still fits in 32 bits.
    ED_ASSERT(index < 0x10000000u, kSource, 565);
    SetValue(p, section, key, value, Len(value), index);
}

void ProfileSetInt(HProfile profile, const wchar_t* section, const wchar_t* key, int32_t value,
                   uint32_t index) {
    wchar_t text[16];
    swprintf(text, 16, L"%u", static_cast<unsigned>(static_cast<uint32_t>(value)));
    ProfileSetString(profile, section, key, text, index);
}

// ---- Enumeration -----------------------------------------------------------------------

HProfSectionEnum ProfileEnumSections(HProfile profile) {
    ProfileObject* p = ProfileOf(profile, 580);
    // Parsed before the first section is taken, so sections from queued files are included.
    FlushPending(p);
    ProfileEnum* e = new (kSource, 584) ProfileEnum();
    e->profile = p;
    e->nextSection = p->sections.First();
    // The enumeration owns this reference, so the profile's handle may be closed while the
    // enumeration is still in use.
    p->AddRef();
    return static_cast<HProfSectionEnum>(
        reinterpret_cast<uintptr_t>(HandleCreate(e, "HProfSectionEnum", HandleTagUnchecked)));
}

const wchar_t* ProfileNextSection(HProfSectionEnum h) {
    ProfileEnum* e = EnumOf(static_cast<uintptr_t>(h), false, 593);
    ProfileSection* s = e->nextSection;
    if (!s) return nullptr;
    // The successor is fixed now, so a section created after the last one has been returned is not
    // reported. The returned name belongs to the profile.
    e->nextSection = e->profile->sections.Next(s);
    return s->name;
}

HProfKeyEnum ProfileEnumKeys(HProfile profile, const wchar_t* section) {
    ProfileObject* p = ProfileOf(profile, 601);
    ED_ASSERT(section, kSource, 602);
    FlushPending(p);
    ProfileEnum* e = new (kSource, 606) ProfileEnum();
    e->keys = true;
    e->profile = p;
    // An unknown section is no error: the enumeration is created all the same and its first
    // ProfileNextKey returns null.
    e->section = FindSection(p, section);
    e->nextKey = e->section ? e->section->keys.First() : nullptr;
    p->AddRef();
    return static_cast<HProfKeyEnum>(
        reinterpret_cast<uintptr_t>(HandleCreate(e, "HProfKeyEnum", HandleTagUnchecked)));
}

const wchar_t* ProfileNextKey(HProfKeyEnum h) {
    ProfileEnum* e = EnumOf(static_cast<uintptr_t>(h), true, 616);
    ProfileKey* k = e->nextKey;
    if (!k) return nullptr;
    // section cannot be null here, because nextKey is only ever filled from it.
    e->nextKey = e->section->keys.Next(k);
    return k->name;
}

void HandleClose(HProfSectionEnum e) {
    // Checks the kind before closing, so a key enumeration's handle cast to this type fails the
    // assertion.
    EnumOf(static_cast<uintptr_t>(e), false, 624);
    HandleClose(reinterpret_cast<HandleRecord*>(e));
}

void HandleClose(HProfKeyEnum e) {
    EnumOf(static_cast<uintptr_t>(e), true, 630);
    HandleClose(reinterpret_cast<HandleRecord*>(e));
}
