// FrForm: forms. A form gives a window's reference size and, for each of its controls (child
// frames named by name or child id), a rectangle in that reference window with the edges it
// keeps its distance to. Forms come from form files (profile format: one section per form,
// "DefSize" = width, height, and one key per control = x, y, width, height, anchors,
// default width, default height) or are defined in code. The tables only grow; frames keep
// indexes into them.
//
// Form files come from the archive or disk and nothing in one is fatal: a value that is not a
// number reads as 0, one out of its field's range is clamped, other characters among the
// anchor letters and elements past the last one are ignored, missing elements read as 0. A
// file with such values loads with one logged line naming it.
#include "Engine/Frames/FrInternal.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const char kSource[] = "FrForm";

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kAnchorByChildId = 0x80000000u;
constexpr uint32_t kElementCount = 7;

struct FormEntry {
    uint32_t hash;
    uint16_t defWidth, defHeight;
    uint32_t first; // index of the first control entry
    uint32_t count;
};

struct ControlEntry {
    uint32_t key; // hash of the child's name, or the child id (anchor bit 31)
    uint32_t formHash;
    uint32_t anchors;
    int16_t x, y;
    uint16_t width, height;
    uint16_t defWidth, defHeight;
};

struct FormState {
    std::vector<FormEntry> forms; // sorted by hash
    std::vector<ControlEntry> controls;
};

FormState& St() {
    static FormState s;
    return s;
}

const FormEntry* FindForm(uint32_t hash) {
    const std::vector<FormEntry>& forms = St().forms;
    auto it = std::lower_bound(forms.begin(), forms.end(), hash,
                               [](const FormEntry& f, uint32_t h) { return f.hash < h; });
    return it != forms.end() && it->hash == hash ? &*it : nullptr;
}

void InsertForm(const FormEntry& form) {
    std::vector<FormEntry>& forms = St().forms;
    auto it = std::lower_bound(forms.begin(), forms.end(), form.hash,
                               [](const FormEntry& f, uint32_t h) { return f.hash < h; });
    forms.insert(it, form);
}

const ControlEntry* ControlOf(const FrameRecord* r) {
    if (r->form.control < 0) return nullptr;
    ED_ASSERT(static_cast<uint32_t>(r->form.control) < St().controls.size(), kSource, 200);
    return &St().controls[static_cast<uint32_t>(r->form.control)];
}

const FormEntry* FormOfControl(const ControlEntry* e) {
    const FormEntry* f = FindForm(e->formHash);
    ED_ASSERT(f != nullptr, kSource, 210);
    return f;
}

// --- Reading form files ----------------------------------------------------------------------

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring Trimmed(const wchar_t* v) {
    std::wstring s(v ? v : L"");
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a])) ++a;
    while (b > a && IsBlank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// What a form file may hold that the reader reads its own way. Nothing in a form file is
// fatal: each kind is named once in the one line logged for the file.
enum FormOddity : uint32_t {
    kOddNotANumber = 0x1,     // read as 0
    kOddTrailing = 0x2,       // characters after a number: the number is kept
    kOddOutOfRange = 0x4,     // clamped to the field's range
    kOddAnchorLetter = 0x8,   // other characters among the anchors: ignored
    kOddExtraElements = 0x10, // elements past the last one read: ignored
    kOddNoValue = 0x20,       // a control key without a value: every element 0
};

struct FormFileReport {
    uint32_t kinds = 0;
    std::wstring first; // where the first oddity was met
    void Note(uint32_t kind, const wchar_t* form, const wchar_t* key) {
        if (!kinds) first = std::wstring(L"'") + key + L"' in form '" + form + L"'";
        kinds |= kind;
    }
};

// A number as the profile format reads one (blanks, sign, 0x hexadecimal, a leading 0 octal,
// else decimal), clamped to [lo, hi]; text that holds no number reads as 0.
int32_t ReadNumber(const std::wstring& s, int32_t lo, int32_t hi, uint32_t* odd) {
    if (s.empty()) return 0;
    const wchar_t* text = s.c_str();
    wchar_t* end = nullptr;
    long long n = std::wcstoll(text, &end, 0); // saturates at the 64-bit limits
    if (end == text) {
        *odd |= kOddNotANumber;
        return 0;
    }
    for (const wchar_t* c = end; *c; ++c) {
        if (!((*c >= 9 && *c <= 13) || *c == 32)) {
            *odd |= kOddTrailing;
            break;
        }
    }
    if (n < lo || n > hi) {
        *odd |= kOddOutOfRange;
        return n < lo ? lo : hi;
    }
    return static_cast<int32_t>(n);
}

// The anchor letters (either case) of an anchors element; other characters are ignored.
uint32_t ReadAnchors(const std::wstring& s, uint32_t* odd) {
    uint32_t anchors = 0;
    for (wchar_t c : s) {
        switch (c) {
        case L'B': case L'b': anchors |= kFormAnchorBottom; break;
        case L'L': case L'l': anchors |= kFormAnchorLeft; break;
        case L'R': case L'r': anchors |= kFormAnchorRight; break;
        case L'T': case L't': anchors |= kFormAnchorTop; break;
        case L'S': case L's': anchors |= kFormAnchorScreen; break;
        default:
            if (!IsBlank(c)) *odd |= kOddAnchorLetter;
        }
    }
    return anchors;
}

// A value list element as typed, or null when the element is missing.
const wchar_t* Element(HProfile p, const wchar_t* section, const wchar_t* key, uint32_t index) {
    static const wchar_t kMissing[] = L"";
    const wchar_t* v = ProfileGetString(p, section, key, kMissing, index);
    return v == kMissing ? nullptr : v;
}

// Reads one control key into e: x, y, width, height, anchors, default width, default height;
// missing elements read as 0.
void ReadControl(HProfile p, const wchar_t* section, const wchar_t* key, ControlEntry* e, FormFileReport* report) {
    uint32_t odd = 0;
    bool any = false;
    std::wstring el[kElementCount];
    for (uint32_t i = 0; i < kElementCount; ++i) {
        const wchar_t* v = Element(p, section, key, i);
        if (v) any = true;
        el[i] = Trimmed(v);
    }
    if (!any) odd |= kOddNoValue;
    if (Element(p, section, key, kElementCount)) odd |= kOddExtraElements;
    e->anchors = ReadAnchors(el[4], &odd);
    e->x = static_cast<int16_t>(ReadNumber(el[0], -32768, 32767, &odd));
    e->y = static_cast<int16_t>(ReadNumber(el[1], -32768, 32767, &odd));
    e->width = static_cast<uint16_t>(ReadNumber(el[2], 0, 65535, &odd));
    e->height = static_cast<uint16_t>(ReadNumber(el[3], 0, 65535, &odd));
    e->defWidth = static_cast<uint16_t>(ReadNumber(el[5], 0, 65535, &odd));
    e->defHeight = static_cast<uint16_t>(ReadNumber(el[6], 0, 65535, &odd));
    if (odd) report->Note(odd, section, key);
}

struct StagedForm {
    FormEntry form;
    std::vector<ControlEntry> controls;
};

// Reads one section: "DefSize" (width, height; missing elements 0) and its control keys.
void ReadForm(HProfile p, const wchar_t* section, uint32_t hash, StagedForm* out, FormFileReport* report) {
    out->form = FormEntry{hash, 0, 0, 0, 0};
    uint32_t odd = 0;
    out->form.defWidth = static_cast<uint16_t>(ReadNumber(Trimmed(Element(p, section, L"DefSize", 0)), 0, 65535, &odd));
    out->form.defHeight = static_cast<uint16_t>(ReadNumber(Trimmed(Element(p, section, L"DefSize", 1)), 0, 65535, &odd));
    if (Element(p, section, L"DefSize", 2)) odd |= kOddExtraElements;
    if (odd) report->Note(odd, section, L"DefSize");

    HProfKeyEnum keys = ProfileEnumKeys(p, section);
    std::vector<uint32_t> seen;
    while (const wchar_t* key = ProfileNextKey(keys)) {
        if (StrCompareIW(key, L"DefSize") == 0) continue;
        uint32_t keyHash = StrHashIW(key);
        if (std::find(seen.begin(), seen.end(), keyHash) != seen.end()) {
            LogPrintfW(2, L"Frame: Control key '%s' in form '%s' hashes to the same value as another key in the same section.",
                       key, section);
            continue;
        }
        seen.push_back(keyHash);
        ControlEntry e{keyHash, hash, 0, 0, 0, 0, 0, 0, 0};
        ReadControl(p, section, key, &e, report);
        if (!(e.anchors & kFormAnchorScreen)) {
            if ((e.anchors & (kFormAnchorLeft | kFormAnchorRight)) != kFormAnchorLeft && out->form.defWidth == 0)
                LogPrintfW(2, L"Control '%s' in form '%s' requires a non-zero 'DefSize' width value", key, section);
            if ((e.anchors & (kFormAnchorTop | kFormAnchorBottom)) != kFormAnchorTop && out->form.defHeight == 0)
                LogPrintfW(2, L"Control '%s' in form '%s' requires a non-zero 'DefSize' height value", key, section);
        }
        out->controls.push_back(e);
    }
    HandleClose(keys);
}

// The one line a file with odd values gets.
void LogOddities(const wchar_t* file, const FormFileReport& report) {
    if (!report.kinds) return;
    static const struct {
        uint32_t kind;
        const wchar_t* words;
    } kWords[] = {
        {kOddNotANumber, L"values that are not numbers (read as 0)"},
        {kOddTrailing, L"characters after numbers (ignored)"},
        {kOddOutOfRange, L"values out of range (clamped)"},
        {kOddAnchorLetter, L"unknown anchor letters (ignored)"},
        {kOddExtraElements, L"extra elements (ignored)"},
        {kOddNoValue, L"controls without a value (read as 0)"},
    };
    std::wstring what;
    for (const auto& w : kWords) {
        if (!(report.kinds & w.kind)) continue;
        if (!what.empty()) what += L", ";
        what += w.words;
    }
    LogPrintfW(2, L"Frame: Form file %s holds %s; the first at %s", file, what.c_str(), report.first.c_str());
}

} // namespace

// --- Part hooks and queries ----------------------------------------------------------------------

void FrFormConstruct(FrameRecord* r) {
    r->form.control = -1;
    r->form.formHash = kNone;
}

FrameSize FrFormDefSize(const FrameRecord* r) {
    if (r->form.formHash == kNone) return FrameSize{0.0f, 0.0f};
    const FormEntry* f = FindForm(r->form.formHash);
    ED_ASSERT(f != nullptr, kSource, 300);
    return FrameSize{static_cast<float>(f->defWidth), static_cast<float>(f->defHeight)};
}

FrameSize FrFormControlDefSize(const FrameRecord* r) {
    const ControlEntry* e = ControlOf(r);
    return e ? FrameSize{static_cast<float>(e->defWidth), static_cast<float>(e->defHeight)} : FrameSize{0.0f, 0.0f};
}

namespace {

FrameSize ReferenceParent(const ControlEntry* e, FrameSize parent) {
    if (!(e->anchors & kFormAnchorScreen)) return parent;
    FrameSize s = FrScreenSize();
    return FrameSize{std::round(s.w), std::round(s.h)};
}

} // namespace

FrameSize FrFormControlSize(const FrameRecord* r, FrameSize parent) {
    const ControlEntry* e = ControlOf(r);
    if (!e) return FrameSize{0.0f, 0.0f};
    const FormEntry* f = FormOfControl(e);
    FrameSize p = ReferenceParent(e, parent);
    int32_t w = e->width, h = e->height;
    if (w != 0 && (e->anchors & (kFormAnchorLeft | kFormAnchorRight)) == (kFormAnchorLeft | kFormAnchorRight))
        w = std::max<int32_t>(1, w + static_cast<int32_t>(p.w) - f->defWidth);
    if (h != 0 && (e->anchors & (kFormAnchorTop | kFormAnchorBottom)) == (kFormAnchorTop | kFormAnchorBottom))
        h = std::max<int32_t>(1, h + static_cast<int32_t>(p.h) - f->defHeight);
    return FrameSize{static_cast<float>(w), static_cast<float>(h)};
}

FramePoint FrFormControlPos(const FrameRecord* r, FramePoint origin, FrameSize parent, FrameSize own) {
    const ControlEntry* e = ControlOf(r);
    if (!e) return FramePoint{0.0f, 0.0f};
    const FormEntry* f = FormOfControl(e);
    FrameSize p = ReferenceParent(e, parent);
    int32_t pw = static_cast<int32_t>(p.w), ph = static_cast<int32_t>(p.h);
    int32_t ow = static_cast<int32_t>(own.w), oh = static_cast<int32_t>(own.h);
    int32_t x, y;
    if (e->anchors & kFormAnchorLeft) x = e->x;
    else if (e->anchors & kFormAnchorRight) x = pw + e->x + e->width - f->defWidth - ow;
    else x = e->width / 2 + e->x + pw / 2 - f->defWidth / 2 - ow / 2;
    if (e->anchors & kFormAnchorTop) y = e->y;
    else if (e->anchors & kFormAnchorBottom) y = ph + e->y + e->height - f->defHeight - oh;
    else y = e->height / 2 + e->y + ph / 2 - f->defHeight / 2 - oh / 2;
    if (e->anchors & kFormAnchorScreen) {
        x -= static_cast<int32_t>(origin.x);
        y -= static_cast<int32_t>(origin.y);
    }
    return FramePoint{static_cast<float>(x), static_cast<float>(y)};
}

// --- Public calls ------------------------------------------------------------------------------

uint32_t FrameFormLoad(const wchar_t* fileName) {
    ED_ASSERT(fileName != nullptr, kSource, 400);
    wchar_t shown[260];
    if (FileId id = FileIdFromName(fileName)) StrPrintfW(shown, 260, L"%#08x", id);
    else StrPrintfW(shown, 260, L"%s", fileName);

    HProfile p = ProfileCreate();
    if (!ProfileLoadFile(p, fileName)) {
        LogPrintfW(2, L"Frame: Failed to load form file %s", shown);
        HandleClose(p);
        return 0;
    }
    FormFileReport report;
    FormState& s = St();
    HProfSectionEnum e = ProfileEnumSections(p);
    while (const wchar_t* section = ProfileNextSection(e)) {
        uint32_t hash = StrHashIW(section);
        if (FindForm(hash)) {
            LogPrintfW(2, L"Frame: Form '%s' hashes to same value as an existing form.", section);
            continue;
        }
        StagedForm form;
        ReadForm(p, section, hash, &form, &report);
        form.form.first = static_cast<uint32_t>(s.controls.size());
        form.form.count = static_cast<uint32_t>(form.controls.size());
        s.controls.insert(s.controls.end(), form.controls.begin(), form.controls.end());
        InsertForm(form.form);
    }
    HandleClose(e);
    HandleClose(p);
    LogOddities(shown, report);
    return 1;
}

uint32_t FrameSetForm(FrameId frame, const wchar_t* formName) {
    ED_ASSERT(formName != nullptr, kSource, 500);
    FrameRecord* r = FrameRecordOf(frame);
    const FormEntry* f = FindForm(StrHashIW(formName));
    if (!f) return 0;
    r->form.formHash = f->hash;
    uint32_t first = f->first, end = f->first + f->count;
    for (uint32_t i = first; i < end; ++i) {
        const ControlEntry& c = St().controls[i];
        FrameRecord* child = (c.anchors & kAnchorByChildId) ? FrFindChild(&r->rel, c.key)
                                                            : FrFindChildByNameHash(&r->rel, c.key);
        if (!child) continue;
        child->form.control = static_cast<int32_t>(i);
        FrRectQueue(child, 0);
    }
    return end;
}

uint32_t FrameSetFormData(FrameId frame, const wchar_t* formName, const uint32_t defSize[2], uint32_t count,
                          const FrameFormControlDef* controls) {
    ED_ASSERT(formName != nullptr && defSize != nullptr && count != 0 && controls != nullptr, kSource, 520);
    FrameRecordOf(frame);
    uint32_t hash = StrHashIW(formName);
    if (!FindForm(hash)) {
        FormState& s = St();
        FormEntry form{hash, static_cast<uint16_t>(defSize[0]), static_cast<uint16_t>(defSize[1]),
                       static_cast<uint32_t>(s.controls.size()), count};
        for (uint32_t i = 0; i < count; ++i) {
            const FrameFormControlDef& d = controls[i];
            s.controls.push_back(ControlEntry{d.childId, hash, d.anchors | kAnchorByChildId,
                                              static_cast<int16_t>(d.x), static_cast<int16_t>(d.y),
                                              static_cast<uint16_t>(d.width), static_cast<uint16_t>(d.height),
                                              static_cast<uint16_t>(d.defWidth), static_cast<uint16_t>(d.defHeight)});
        }
        InsertForm(form);
    }
    return FrameSetForm(frame, formName);
}
