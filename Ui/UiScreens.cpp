// UiScreens: see UiScreens.h.
#include "Ui/UiScreens.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"

namespace {

const char kSource[] = "UiScreens";

FrameProc s_procs[kUiScreenProcCount];
bool s_logged[kUiScreenProcCount];

} // namespace

void UiScreenProcSet(UiScreenProcId id, FrameProc proc) {
    ED_ASSERT(id < kUiScreenProcCount, kSource, 100);
    s_procs[id] = proc;
}

FrameProc UiScreenProcGet(UiScreenProcId id) {
    ED_ASSERT(id < kUiScreenProcCount, kSource, 110);
    if (s_procs[id]) return s_procs[id];
    if (!s_logged[id]) {
        s_logged[id] = true;
        LogPrintfA(LogInfo, "UiScreens: screen %u has no procedure yet; a placeholder frame stands in\n",
                   static_cast<unsigned>(id));
    }
    return &UiScreenPlaceholderProc;
}

bool UiScreenProcIsSet(UiScreenProcId id) {
    ED_ASSERT(id < kUiScreenProcCount, kSource, 120);
    return s_procs[id] != nullptr;
}

intptr_t UiScreenPlaceholderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return FrameDefaultProc(msg, wparam, lparam);
}
