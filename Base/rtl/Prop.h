// Prop: property contexts (prefix Prop). A context holds 24 numbered slots, one per module's
// per-context state, and an interactive flag; each thread has a current context (null: the
// process default applies; PropNoContext(): slots read as null and cannot be written).
// Modules register their create/destroy callbacks at start-up, before threads start
// (registration takes no lock). A context's slots are used only by the thread that has it
// current; contexts have no lock.
#pragma once

#include <cstdint>

constexpr uint32_t PropSlotCount = 24;

// Slot numbers in use.
enum : uint32_t {
    PropSlotRandom = 0,
    PropSlotClock = 1,
    PropSlotAgentWorld = 2,
    PropSlotEvent = 3,
    PropSlotMap = 5,
    PropSlotText = 6,
    PropSlotFileClient = 8,
    PropSlotMsgConn = 9,
    PropSlotAccount = 10,
    PropSlotCharacter = 11,
    PropSlotCinematic = 12,
    PropSlotGadget = 14,
    PropSlotGuild = 15,
    PropSlotItem = 16,
    PropSlotMission = 17,
    PropSlotParty = 19,
    PropSlotTrade = 22,
};

struct PropContext {
    void* slots[PropSlotCount];
    uint32_t nonInteractive; // 0 interactive, 1 otherwise
};

// Flags of PropContextCreate.
enum : uint32_t {
    PropInteractive = 1, // the new context is interactive
    PropNoCreate = 2,    // do not run the create callbacks (every slot stays null)
};

using PropCreateProc = void* (*)();
using PropDestroyProc = void (*)(void* object);

// The no-context marker: under it slots read as null and PropSet is an assertion failure.
inline PropContext* PropNoContext() {
    return reinterpret_cast<PropContext*>(~uintptr_t(0));
}

// Callback registration (module start-up).
void PropSetCreateProc(uint32_t slot, PropCreateProc proc);
void PropSetDestroyProc(uint32_t slot, PropDestroyProc proc);

// Contexts.
PropContext* PropContextCreate(uint32_t flags);
void PropContextDestroy(PropContext* context);
PropContext* PropGetDefault();

// Slots of the current context (the default one when none is current).
void* PropGet(uint32_t slot);
void PropSet(uint32_t slot, void* object);
uint32_t PropIsInteractive();

// The calling thread's current context: null, a context or PropNoContext.
PropContext* PropGetCurrent();
void PropSetCurrent(PropContext* context);
