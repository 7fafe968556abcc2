// GrId: the id managers of the twelve object kinds, the id-object header and its lookups, and
// the residency bookkeeping of the devices' back ends.
//
// Residency: per device id a record of twelve bit sets (one per kind, bit = object id) and the
// wanted-texture bit set. Bits are set only by the back ends (DdiObjectResident) and cleared
// only by GrIdRelease; twelve flags remember whether any device ever held an object of a kind,
// so objects of kinds no back end keeps are released without walking the devices.
#include "Engine/Gr/GrId.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/IdMgr.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/grint.h"

namespace {

// Gives renderer objects ids that are unique within their kind, and tracks which devices' back
// ends hold copies so that releases and changes reach them as command records. Constructing an id
// object takes an id from its kind's manager; giving the id back first queues drop records for the
// holding devices, then frees the id for reuse. Texture marks gather per device between flushes:
// GrIdFlushBegin copies them into a command and GrIdFlushEnd clears them. Id lookups and residency
// share one state object, created on first use.
constexpr char kSourceId[] = "GrId";
constexpr char kSourceInt[] = "grint";

struct Residency {
    Array<uint32_t> kinds[GrKindCount];
    Array<uint32_t> wanted;
};

// Owns the residency records, but holds id objects by plain pointer, so an object must give its id
// back before its memory goes. A kindHeld flag stays set once raised, even after the last copy is
// dropped; that costs a walk over the devices, not correctness.
struct IdState {
    IdMgr<GrIdObject> managers[GrKindCount];
    Array<Residency*> devices; // by device id; null = no record yet or destroyed
    uint32_t kindHeld[GrKindCount] = {};
    IdState() { devices.SetStep(1); }
    ~IdState() {
        for (Residency* r : devices) delete r;
    }
};

// The local static is built on the first call, so id objects constructed during static
// initialisation elsewhere still find working managers.
IdState& State() {
    static IdState state;
    return state;
}

// Grows a bit set to cover bit i (new words zero) and returns its word.
uint32_t& BitWord(Array<uint32_t>& bits, uint32_t i) {
    if (bits.Count() == 0) bits.SetStep(64);
    // Id 70 lies in word 70 / 32 = 2, so three words are needed. The returned reference is good
    // only until the set grows again.
    bits.Extend(i / 32 + 1, true);
    return bits[i / 32];
}

// An id past the end of the set reads as clear, so testing never has to grow it.
bool BitTest(const Array<uint32_t>& bits, uint32_t i) {
    return i / 32 < bits.Count() && (bits.Data()[i / 32] >> (i % 32) & 1) != 0;
}

// With create set the result is never null. Without it, null covers both an id past the table and
// a slot whose record is absent, and callers treat the two alike.
Residency* DeviceRecord(uint32_t deviceId, bool create) {
    IdState& s = State();
    if (deviceId >= s.devices.Count()) {
        if (!create) return nullptr;
        s.devices.Extend(deviceId + 1, true);
    }
    // A reference to the slot, so that the new record below lands in the table and not in a local
    // copy.
    Residency*& r = s.devices[deviceId];
    if (!r && create) r = new Residency;
    return r;
}

} // namespace

// ---- Id objects --------------------------------------------------------------------------

GrIdObject::GrIdObject(uint32_t kind) {
    GrIdObjectInit(this, kind);
}

GrIdObject::~GrIdObject() {
    // A derived destructor normally gives the id back first; this catches the rest.
    if (m_id != GrIdNone) GrIdObjectReleaseId(this);
}

void GrIdObjectInit(GrIdObject* object, uint32_t kind) {
    ED_ASSERT(object != nullptr, kSourceInt, 40);
    ED_ASSERT(kind < GrKindCount, kSourceInt, 41);
    object->m_kind = kind;
    object->m_id = State().managers[kind].Add(object);
}

void GrIdObjectReleaseId(GrIdObject* object) {
    ED_ASSERT(object != nullptr, kSourceInt, 50);
    ED_ASSERT((object->m_id == GrIdNone) == (object->m_kind == GrKindNone), kSourceInt, 51);
    ED_ASSERT(object->m_id != GrIdNone && object->m_kind < GrKindCount, kSourceInt, 52);
    // Residency must be cleared before the manager gets the id back: the id is soon reused, and a
    // new object would inherit the old one's bits and count as already held by a device.
    GrIdRelease(object->m_kind, object->m_id);
    State().managers[object->m_kind].Remove(object->m_id);
    // Resetting both fields keeps the destructor from releasing the id a second time.
    object->m_id = GrIdNone;
    object->m_kind = GrKindNone;
}

// Returns 0 for kinds that have no handles, which GrObjectFromHandle asserts against. Some kinds
// share a tag, so a matching tag alone does not prove the kind.
uint32_t GrKindHandleTag(uint32_t kind) {
    switch (kind) {
    case GrKindDevice: return HandleTagGrDevice;
    case GrKindDynamic:
    case GrKindGeoset: return HandleTagGrGeometry;
    case GrKindModel: return HandleTagGrModel;
    case GrKindPerfGraph: return HandleTagGrPerfGraph;
    case GrKindPixelProgram:
    case GrKindVertexProgram: return HandleTagGrMaterialProgram;
    default: return 0;
    }
}

GrIdObject* GrObjectFromHandle(uint32_t kind, uintptr_t handle) {
    ED_ASSERT(kind < GrKindCount, kSourceInt, 70);
    uint32_t tag = GrKindHandleTag(kind);
    ED_ASSERT(tag != 0, kSourceInt, 71);
    CRefObject* found = HandleGetObject(reinterpret_cast<HandleRecord*>(handle), tag);
    ED_ASSERT(found != nullptr, kSourceInt, 73);
    auto* object = static_cast<GrIdObject*>(found);
    // Needed besides the tag check: a dynamic object's handle passes the tag test for a geoset,
    // and only the stored kind tells them apart.
    if (object->Kind() != kind) {
        LogPrintfA(LogProblem, "Unexpected type on id object.  Expected %u, got %u.\n", kind, object->Kind());
        ED_ASSERT(false, kSourceInt, 77);
    }
    return object;
}

// For ids that must exist: a bad id or an empty slot is an assertion failure. GrObjectFindId
// answers the same question with null instead.
GrIdObject* GrObjectFromId(uint32_t kind, uint32_t id) {
    ED_ASSERT(kind < GrKindCount, kSourceInt, 84);
    const IdMgr<GrIdObject>& mgr = State().managers[kind];
    ED_ASSERT(id < mgr.Items().Count(), kSourceInt, 86);
    GrIdObject* object = mgr.Items().Data()[id];
    if (!object) {
        LogPrintfA(LogProblem, "Dereferenced id object of type %u is null.\n", kind);
        ED_ASSERT(false, kSourceInt, 90);
    }
    ED_ASSERT(object->Kind() == kind, kSourceInt, 92);
    return object;
}

GrIdObject* GrObjectFindId(uint32_t kind, uint32_t id) {
    if (kind >= GrKindCount) return nullptr;
    const IdMgr<GrIdObject>& mgr = State().managers[kind];
    return mgr.IsValid(id) ? mgr.Items().Data()[id] : nullptr;
}

uint32_t GrIdPeekNext(uint32_t kind) {
    ED_ASSERT(kind < GrKindCount, kSourceId, 20);
    const IdMgr<GrIdObject>& mgr = State().managers[kind];
    // With no freed ids the next one is the item count: slots 0 to 4 in use give 5. The answer
    // holds until the next id is taken or given back.
    return mgr.FreeIds().Count() ? mgr.FreeIds().Last() : mgr.Items().Count();
}

// ---- Residency ---------------------------------------------------------------------------

uint32_t DdiObjectResident(uint32_t deviceId, uint32_t kind, uint32_t objectId) {
    ED_ASSERT(kind < GrKindCount, kSourceId, 30);
    Residency* r = DeviceRecord(deviceId, true);
    BitWord(r->kinds[kind], objectId) |= 1u << (objectId % 32);
    // Without this flag GrIdRelease would return early and the back end would keep its copy.
    State().kindHeld[kind] = 1;
    return kind;
}

void GrIdRelease(uint32_t kind, uint32_t objectId) {
    ED_ASSERT(kind < GrKindCount, kSourceId, 40);
    IdState& s = State();
    if (!s.kindHeld[kind]) return;
    // Walks down and stops before slot 0, the reserved id: a count of 4 visits 3, 2 and 1. A count
    // of 0 or 1 visits nothing.
    for (uint32_t device = s.devices.Count(); device-- > 1;) {
        Residency* r = s.devices[device];
        if (!r || !BitTest(r->kinds[kind], objectId)) continue;
        // The bit test has shown that the word exists, so direct indexing is enough here.
        r->kinds[kind][objectId / 32] &= ~(1u << (objectId % 32));
        auto* rec = static_cast<GrDdiReleaseObjectRecord*>(
            GrDeviceAppendCommand(device, 0, sizeof(GrDdiReleaseObjectRecord)));
        rec->h.code = GrDdiCmdReleaseObject;
        rec->kind = kind;
        rec->id = objectId;
    }
}

void GrIdTextureChanged(uint32_t textureId, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    IdState& s = State();
    if (!s.kindHeld[GrKindTexture] || s.devices.Count() < 2) return;
    for (uint32_t device = s.devices.Count(); device-- > 1;) {
        Residency* r = s.devices[device];
        if (!r || !BitTest(r->kinds[GrKindTexture], textureId)) continue;
        auto* rec = static_cast<GrDdiTextureChangedRecord*>(
            GrDeviceAppendCommand(device, 1, sizeof(GrDdiTextureChangedRecord)));
        rec->h.code = GrDdiCmdTextureChanged;
        rec->textureId = textureId;
        rec->x0 = x0;
        rec->y0 = y0;
        rec->x1 = x1;
        rec->y1 = y1;
    }
}

void GrDeviceMarkWanted(uint32_t deviceId, uint32_t count, const uint32_t* textureIds, uint32_t mask,
                        float distance) {
    ED_ASSERT(distance >= 0.0f, kSourceId, 60);
    ED_ASSERT(count == 0 || textureIds != nullptr, kSourceId, 61);
    Residency* r = DeviceRecord(deviceId, true);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = textureIds[i];
        if (id == GrIdNone) continue;
        // For three ids and mask 5 (binary 101), the first and third are marked. Testing the count
        // first also keeps the shift below 32, beyond which it would be undefined.
        if (count <= 31 && !(mask >> i & 1)) continue;
        BitWord(r->wanted, id) |= 1u << (id % 32);
    }
}

void GrIdFlushBegin(uint32_t deviceId) {
    Residency* r = DeviceRecord(deviceId, false);
    if (!r || r->wanted.Count() == 0) return;
    uint32_t n = r->wanted.Count();
    // The bit set's words follow the record directly: three words add 12 bytes, covering texture
    // ids 0 to 95.
    uint32_t bytes = static_cast<uint32_t>(sizeof(GrDdiWantedTexturesRecord)) + 4 * n;
    auto* rec = static_cast<GrDdiWantedTexturesRecord*>(GrDeviceAppendCommand(deviceId, 1, bytes));
    rec->h.code = GrDdiCmdWantedTextures;
    rec->wordCount = n;
    MemCopy(rec + 1, r->wanted.Data(), 4 * n);
}

void GrIdFlushEnd(uint32_t deviceId) {
    Residency* r = DeviceRecord(deviceId, false);
    if (r && r->wanted.Count()) r->wanted.ZeroRange(0, r->wanted.Count());
}

void GrIdDeviceDestroyed(uint32_t deviceId) {
    IdState& s = State();
    if (deviceId >= s.devices.Count()) return;
    // No drop records are sent, as the device itself is going. The null slot makes later releases
    // skip it, and a reused device id starts with a fresh record.
    delete s.devices[deviceId];
    s.devices[deviceId] = nullptr;
}

uint32_t GrIdIsResident(uint32_t deviceId, uint32_t kind, uint32_t objectId) {
    ED_ASSERT(kind < GrKindCount, kSourceId, 90);
    Residency* r = DeviceRecord(deviceId, false);
    return r && BitTest(r->kinds[kind], objectId) ? 1 : 0;
}

uint32_t GrIdWantedWordCount(uint32_t deviceId) {
    Residency* r = DeviceRecord(deviceId, false);
    return r ? r->wanted.Count() : 0;
}
