// GuildContext: see GuildContext.h.
#include "Ui/Guild/GuildContext.h"

#include "Ed/EdError.h"

namespace {

// Keeps the one guild context on the heap: create comes before get and reset, reset zeroes it in
// place so pointers already handed out stay valid, and destroy clears the pointer so it can be
// created again.
const char kSource[] = "GuildContext";
GuildContext* s_context = nullptr;

} // namespace

void GuildContextCreate() {
    ED_ASSERT(!s_context, kSource, 72);
    if (s_context) return;
    s_context = new GuildContext{};
}

GuildContext* GuildContextGet() {
    ED_ASSERT(s_context != nullptr, kSource, 53);
    return s_context;
}

bool GuildContextExists() { return s_context != nullptr; }

void GuildContextReset() {
    ED_ASSERT(s_context != nullptr, kSource, 88);
    if (s_context) *s_context = GuildContext{};
}

void GuildContextDestroy() {
    delete s_context;
    s_context = nullptr;
}
