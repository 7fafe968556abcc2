// UiScreens: see UiScreens.h.
#include "Ui/UiScreens.h"

#include "Ed/EdError.h"
#include "Ui/UiProcTable.h"
#include "Ui/UiTest.h"

namespace {

// Keeps one procedure per screen id in a static table: owners fill slots through the setter, and
// code that creates frames reads them through the getter, which offers the placeholder for an
// empty slot.
const char kSource[] = "UiScreens";

UiProcTable<kUiScreenProcCount> s_table;

} // namespace

void UiScreenProcSet(UiScreenProcId id, FrameProc proc) {
    ED_ASSERT(id < kUiScreenProcCount, kSource, 100);
    s_table.procs[id] = proc;
}

FrameProc UiScreenProcGet(UiScreenProcId id) {
    ED_ASSERT(id < kUiScreenProcCount, kSource, 110);
    return s_table.Get(id, &UiScreenPlaceholderProc, "UiScreens: screen");
}

bool UiScreenProcIsSet(UiScreenProcId id) {
    ED_ASSERT(id < kUiScreenProcCount, kSource, 120);
    // Null marks an empty slot.
    return s_table.procs[id] != nullptr;
}

intptr_t UiScreenPlaceholderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return FrameDefaultProc(msg, wparam, lparam);
}
