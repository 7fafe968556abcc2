// GmViewParts: see GmViewParts.h.
#include "Ui/Game/GmViewParts.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"

namespace {

const char kSource[] = "GmViewParts";

FrameProc s_procs[kGmViewPartCount];
bool s_logged[kGmViewPartCount];

} // namespace

void GmViewSetPartProc(uint32_t childId, FrameProc proc) {
    ED_ASSERT(childId < kGmViewPartCount, kSource, 100);
    if (childId >= kGmViewPartCount) return;
    s_procs[childId] = proc;
}

FrameProc GmViewGetPartProc(uint32_t childId) {
    ED_ASSERT(childId < kGmViewPartCount, kSource, 110);
    if (childId >= kGmViewPartCount) return &GmViewPartPlaceholderProc;
    if (s_procs[childId]) return s_procs[childId];
    if (!s_logged[childId]) {
        s_logged[childId] = true;
        LogPrintfA(LogInfo, "GmViewParts: view child %u has no procedure yet; a plain frame stands in\n",
                   static_cast<unsigned>(childId));
    }
    return &GmViewPartPlaceholderProc;
}

uint32_t GmViewPartIsSet(uint32_t childId) {
    ED_ASSERT(childId < kGmViewPartCount, kSource, 120);
    return childId < kGmViewPartCount && s_procs[childId] ? 1 : 0;
}

FrameId GmViewCreatePart(FrameId parent, uint32_t style, uint32_t childId, intptr_t argument, const wchar_t* name) {
    return FrameCreate(parent, style, childId, GmViewGetPartProc(childId), argument, name);
}

intptr_t GmViewPartPlaceholderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return FrameDefaultProc(msg, wparam, lparam);
}
