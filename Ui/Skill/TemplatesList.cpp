// TemplatesList: the browser's row order and folder path (see TemplatesList.h).
#include "Ui/Skill/TemplatesList.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Skill/Templates.h"

#include <cwchar>

uint32_t TempltListCompareRows(const TempltRowKey& a, const TempltRowKey& b) {
    if (a.isTemplate != b.isTemplate) return a.isTemplate ? 1 : 0;
    if (!a.isTemplate && (a.id == 0) != (b.id == 0)) return b.id == 0 ? 1 : 0;
    if (a.isTemplate && a.notApplicable != b.notApplicable) return a.notApplicable ? 1 : 0;
    return CtlTextCompareNumeric(a.name, b.name) > 0 ? 1 : 0;
}

void TempltListPathRoot(wchar_t* path) {
    path[0] = L'\\';
    path[1] = 0;
}

namespace {
// A folder path as the storage gives it: components separated by single backslashes, none of
// them "." or "..", no drive.
bool FolderPathIsPlain(const wchar_t* p) {
    if (!*p) return false;
    const wchar_t* component = p;
    for (const wchar_t* c = p;; ++c) {
        if (*c == L'\\' || *c == L'/' || *c == 0) {
            const size_t n = size_t(c - component);
            if (n == 1 && component[0] == L'.') return false;
            if (n == 2 && component[0] == L'.' && component[1] == L'.') return false;
            if (n == 0 && c != p) return false; // two separators in a row, or a trailing one
            if (*c == 0) return true;
            component = c + 1;
        } else if (*c == L':') {
            return false;
        }
    }
}
} // namespace

uint32_t TempltListPathOpen(wchar_t* path, const wchar_t* folderPath) {
    if (!folderPath || !FolderPathIsPlain(folderPath)) {
        LogPrintfW(LogProblem, L"Templates: folder '%ls' is not a plain path; not opened\n", folderPath ? folderPath : L"");
        return 0;
    }
    const bool lead = folderPath[0] == L'\\';
    const size_t n = std::wcslen(folderPath);
    // The leading backslash (added when missing), the name, the trailing backslash, the terminator.
    if ((lead ? 0 : 1) + n + 2 > kTempltPathMax) {
        LogPrintfW(LogProblem, L"Templates: folder '%ls' is too deep for a %u-unit path; not opened\n", folderPath,
                   kTempltPathMax);
        return 0;
    }
    size_t at = 0;
    if (!lead) path[at++] = L'\\';
    for (size_t i = 0; i < n; ++i) path[at++] = folderPath[i] == L'/' ? L'\\' : folderPath[i];
    path[at++] = L'\\';
    path[at] = 0;
    return 1;
}

void TempltListPathUp(wchar_t* path) {
    size_t n = std::wcslen(path);
    if (n <= 1) {
        TempltListPathRoot(path);
        return;
    }
    if (path[n - 1] == L'\\') --n;
    while (n > 0 && path[n - 1] != L'\\') --n;
    if (n == 0) {
        TempltListPathRoot(path);
        return;
    }
    path[n] = 0;
}

uint32_t TempltListIsApplicable(uint32_t entry, uint32_t agent) {
    if (!agent) return 1;
    uint32_t result = 0;
    if (AcctCliTemplateGetKind(entry) == kTempltKindEquip) {
        AcctEquipmentTemplate t;
        return AcctCliTemplateLoadEquipment(entry, &t, &result) && TempltCheckEquip(agent, t, nullptr, nullptr) ? 1 : 0;
    }
    AcctSkillTemplate t;
    return AcctCliTemplateLoadSkill(entry, &t, &result) && TempltCheckSkill(agent, t, nullptr) ? 1 : 0;
}

namespace {
// The storage names folders and templates relative to the root without the leading backslash;
// only names that begin with the folder's text lie inside it.
bool Inside(const wchar_t* name, const wchar_t* text, size_t n) { return name && std::wcsncmp(name, text, n) == 0; }
} // namespace

void TempltListCollectRows(uint32_t kind, const wchar_t* path, uint32_t agent, std::vector<TempltRowKey>* out) {
    out->clear();
    if (kind > kTempltKindEquip || !AcctCliTemplateIsKindLoaded(kind)) return;
    const wchar_t* text = path[0] == L'\\' ? path + 1 : path;
    const size_t n = std::wcslen(text);
    if (n > 0) out->push_back({0, 0, 0, L".."});
    uint32_t cursor = 0;
    while (AcctCliTemplateNextFolder(kind, text, &cursor)) {
        const wchar_t* name = AcctCliTemplateGetFolderName(cursor);
        if (Inside(name, text, n)) out->push_back({0, cursor, 0, name + n});
    }
    cursor = 0;
    while (AcctCliTemplateNext(kind, text, &cursor)) {
        const wchar_t* name = AcctCliTemplateGetName(cursor);
        out->push_back({1, cursor, TempltListIsApplicable(cursor, agent) ? 0u : 1u, name});
    }
}
