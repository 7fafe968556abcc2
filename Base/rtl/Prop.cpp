// Prop: property contexts, the process default context and the callback tables.
#include "Base/rtl/Prop.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "Prop";

// Constant-initialised, so usable by other modules' static initialisers.
PropContext s_default = {};
PropCreateProc s_create[PropSlotCount] = {};
PropDestroyProc s_destroy[PropSlotCount] = {};
thread_local PropContext* t_current = nullptr;

PropContext* Effective() {
    PropContext* current = PropGetCurrent();
    return current ? current : &s_default;
}

// At process exit: the default context's state is destroyed, slot 23 down to 0.
struct PropShutdown {
    ~PropShutdown() {
        PropContext* current = PropGetCurrent();
        ED_ASSERT(current == nullptr || current == &s_default, kSource, 62);
        for (uint32_t i = PropSlotCount; i-- > 0;) {
            if (s_destroy[i] && s_default.slots[i]) {
                PropDestroyProc proc = s_destroy[i];
                s_destroy[i] = nullptr;
                proc(s_default.slots[i]);
            }
            s_destroy[i] = nullptr;
        }
    }
} s_shutdown;

} // namespace

PropContext* PropGetCurrent() {
    return t_current;
}

void PropSetCurrent(PropContext* context) {
    t_current = context;
}

void PropSetCreateProc(uint32_t slot, PropCreateProc proc) {
    s_create[slot] = proc;
}

void PropSetDestroyProc(uint32_t slot, PropDestroyProc proc) {
    s_destroy[slot] = proc;
}

PropContext* PropGetDefault() {
    return &s_default;
}

PropContext* PropContextCreate(uint32_t flags) {
    auto* context = static_cast<PropContext*>(
        MemAlloc(sizeof(PropContext), MemAllocZero, kSource, 90));
    context->nonInteractive = (flags & PropInteractive) ? 0 : 1;
    PropContext* previous = PropGetCurrent();
    PropSetCurrent(context);
    if (!(flags & PropNoCreate)) {
        for (uint32_t i = 0; i < PropSlotCount; ++i) {
            if (s_create[i]) context->slots[i] = s_create[i]();
        }
    }
    PropSetCurrent(previous);
    return context;
}

void PropContextDestroy(PropContext* context) {
    // The default context cannot be destroyed.
    ED_ASSERT(context != nullptr && context != PropNoContext() && context != &s_default, kSource, 129);
    PropContext* previous = PropGetCurrent();
    PropSetCurrent(context);
    for (uint32_t i = PropSlotCount; i-- > 0;) {
        if (s_destroy[i] && context->slots[i]) s_destroy[i](context->slots[i]);
    }
    // Destroying the current context leaves the thread with none (the default applies).
    PropSetCurrent(previous == context ? nullptr : previous);
    ED_ASSERT(context != Effective(), kSource, 129);
    MemFree(context);
}

void* PropGet(uint32_t slot) {
    PropContext* current = PropGetCurrent();
    if (current == PropNoContext()) return nullptr;
    return (current ? current : &s_default)->slots[slot];
}

void PropSet(uint32_t slot, void* object) {
    PropContext* current = PropGetCurrent();
    ED_ASSERT(current != PropNoContext(), kSource, 177);
    (current ? current : &s_default)->slots[slot] = object;
}

uint32_t PropIsInteractive() {
    PropContext* current = PropGetCurrent();
    if (current == PropNoContext()) return 0;
    return (current ? current : &s_default)->nonInteractive ? 0 : 1;
}
