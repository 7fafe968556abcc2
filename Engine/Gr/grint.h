// grint: the renderer's internal id-object base and lookups (prefix Gr), shared by the renderer's
// own sources only. Every object a back end may hold derives from GrIdObject: a CRefObject with
// an object id unique within its kind (GrTypes.h). Handles are looked up by the kind's tag, ids
// by the kind's id manager; a wrong kind or an empty id is an assertion failure (source
// "grint"). Main thread only, no lock.
#pragma once

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

class GrIdObject : public CRefObject {
public:
    uint32_t Id() const { return m_id; }
    uint32_t Kind() const { return m_kind; }

protected:
    // Takes an id of the kind (GrIdObjectInit); the derived destructor gives it back
    // (GrIdObjectReleaseId) before anything a back end might read is freed.
    explicit GrIdObject(uint32_t kind);
    ~GrIdObject() override;

private:
    friend void GrIdObjectInit(GrIdObject* object, uint32_t kind);
    friend void GrIdObjectReleaseId(GrIdObject* object);
    uint32_t m_id = GrIdNone;
    uint32_t m_kind = GrKindNone;
};

// Id-object header: reference count 0, the kind stored (asserted < 12), an id of that kind.
void GrIdObjectInit(GrIdObject* object, uint32_t kind);
// Drops the object's residency on every device (records 28), frees its id, kind none.
void GrIdObjectReleaseId(GrIdObject* object);

// The handle tag of a kind (0 for kinds that have no handles of their own).
uint32_t GrKindHandleTag(uint32_t kind);

// The object behind a handle of the kind's tag; null handle gives null. A handle of another
// tag, or an object of another kind, is an assertion failure.
GrIdObject* GrObjectFromHandle(uint32_t kind, uintptr_t handle);
// The live object of (kind, id); used by every callback. An empty id logs and asserts.
GrIdObject* GrObjectFromId(uint32_t kind, uint32_t id);
// The object of (kind, id) or null, never asserting (ids that back ends report may be stale).
GrIdObject* GrObjectFindId(uint32_t kind, uint32_t id);

template <class T>
T* GrObjectFromIdAs(uint32_t kind, uint32_t id) {
    return static_cast<T*>(GrObjectFromId(kind, id));
}
template <class T, class H>
T* GrObjectFromHandleAs(uint32_t kind, H handle) {
    return static_cast<T*>(GrObjectFromHandle(kind, static_cast<uintptr_t>(handle)));
}
