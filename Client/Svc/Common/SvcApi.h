// SvcApi: the pattern every game service follows (prefix Svc). A service keeps one record
// per property context in its slot; its message unit registers, from a static initialiser,
// the slot's create and destroy procedures and its game-protocol tables (protocol 0, side 0).
// Handlers, queries and requests find the record of the current context through SvcGet.
// Requests leave only on a keyed game connection (SvcGameConnection).
// Threads: the main thread only; nothing here is locked (registration happens during static
// initialisation, before any thread or connection exists).
#pragma once

#include "Base/rtl/Prop.h"
#include "Net/Msg/Msg.h"

#include <cstddef>
#include <cstdint>

// What a service's message unit registers: its slot procedures (both null for a service
// that keeps no slot) and its tables on the game protocol.
struct SvcUnitDesc {
    uint32_t slot;
    PropCreateProc create;
    PropDestroyProc destroy;
    const MsgOutDef* out;
    uint32_t outCount;
    const MsgInDef* in;
    uint32_t inCount;
};

// Registers a unit; a static SvcUnit object does it before main runs.
void SvcRegisterUnit(const SvcUnitDesc& desc);
struct SvcUnit {
    explicit SvcUnit(const SvcUnitDesc& desc) { SvcRegisterUnit(desc); }
};

// The service record of the current context's slot (null when the context has none).
template <class T>
inline T* SvcGet(uint32_t slot) {
    return static_cast<T*>(PropGet(slot));
}

// The game connection when it exists and is keyed, else null: the one test every request
// makes before it records anything or sends.
MsgConn* SvcGameConnection();
// Sends a record {u32 code, fields} on the keyed game connection: 1 when it was sent, 0
// when there is no such connection (nothing is sent then).
int SvcSend(uint32_t size, const void* record);

// A server message that a service does not apply (value out of range, unknown id, table
// full): logged at the problem level with the operation, the id and the reason. The handler
// still returns 1 so that the connection stays.
void SvcLogDropped(const char* operation, uint32_t id, const char* reason);

// Copies a received text into a field of `units` units (at most units - 1 characters, always
// terminated).
void SvcCopyText(wchar_t* dest, uint32_t units, const wchar_t* src);

// Appends what a server message adds to a table or buffer whose size the server decides,
// unless that would take it past `cap` elements: then the message is logged (operation, id)
// and the table left as it was. 1 when appended.
template <class Vec, class T>
inline int SvcAppendCapped(Vec& table, const T* items, size_t count, size_t cap, const char* operation,
                           uint32_t id) {
    if (count > cap || table.size() > cap - count) {
        SvcLogDropped(operation, id, "table full");
        return 0;
    }
    table.insert(table.end(), items, items + count);
    return 1;
}
