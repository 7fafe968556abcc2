// GmViewParts: see GmViewParts.h.
#include "Ui/Game/GmViewParts.h"

#include "Ed/EdError.h"
#include "Ui/Game/GmViewTest.h"
#include "Ui/UiProcTable.h"

#include <string>

namespace {

const char kSource[] = "GmViewParts";

// A null entry means nobody has set a procedure for that child id.
UiProcTable<kGmViewPartCount> s_table;
// The name each child was last created with ("" when none).
std::wstring s_names[kGmViewPartCount];

} // namespace

void GmViewSetPartProc(uint32_t childId, FrameProc proc) {
    // The assertion reports the bad id; the test after it repeats the range so that the array is
    // not indexed if execution continues.
    ED_ASSERT(childId < kGmViewPartCount, kSource, 100);
    if (childId >= kGmViewPartCount) return;
    s_table.procs[childId] = proc;
}

FrameProc GmViewGetPartProc(uint32_t childId) {
    ED_ASSERT(childId < kGmViewPartCount, kSource, 110);
    if (childId >= kGmViewPartCount) return &GmViewPartPlaceholderProc;
    return s_table.Get(childId, &GmViewPartPlaceholderProc, "GmViewParts: view child");
}

uint32_t GmViewPartIsSet(uint32_t childId) {
    ED_ASSERT(childId < kGmViewPartCount, kSource, 120);
    return childId < kGmViewPartCount && s_table.procs[childId] ? 1 : 0;
}

// An id outside the table is dropped without an assertion here, unlike in the procedure functions.
void GmViewNotePartName(uint32_t childId, const wchar_t* name) {
    if (childId < kGmViewPartCount) s_names[childId] = name ? name : L"";
}

FrameId GmViewCreatePart(FrameId parent, uint32_t style, uint32_t childId, intptr_t argument, const wchar_t* name) {
    // Noted before the creation, so GmViewPartName already answers while the new frame is being
    // made, and the name stays noted if the creation fails.
    GmViewNotePartName(childId, name);
    return FrameCreate(parent, style, childId, GmViewGetPartProc(childId), argument, name);
}

// The pointer holds only until the next name is noted for the same child.
const wchar_t* GmViewPartName(uint32_t childId) {
    return childId < kGmViewPartCount ? s_names[childId].c_str() : L"";
}

intptr_t GmViewPartPlaceholderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return FrameDefaultProc(msg, wparam, lparam);
}
