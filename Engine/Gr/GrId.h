// GrId: object ids and residency (prefix GrId). One id manager per object kind hands out ids
// (id 0 reserved, the last freed id reused first). Residency records which device's back end
// holds a copy of which object, so that a released or changed object is reported (records 28
// and 34) to exactly those devices, and which textures each device should upload soon
// (record 33). Main thread only, no lock; back ends report residency from inside a flush.
#pragma once

#include <cstdint>

// Back-end callback 18: the back end of a device now holds (kind, id) -> kind.
uint32_t DdiObjectResident(uint32_t deviceId, uint32_t kind, uint32_t objectId);

// Tells every device holding (kind, id) to drop it: record 28 to buffer 0 of each, devices from
// the highest id down. Does nothing for a kind no device ever held.
void GrIdRelease(uint32_t kind, uint32_t objectId);
// Tells every device holding the texture which rectangle (x1, y1 exclusive) changed: record 34
// to buffer 1 of each; the residency stays.
void GrIdTextureChanged(uint32_t textureId, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
// Marks textures wanted on a device: with more than 31 ids every id counts, else the ids whose
// bit in the mask is set; -1 ids are skipped. The distance is asserted non-negative.
void GrDeviceMarkWanted(uint32_t deviceId, uint32_t count, const uint32_t* textureIds, uint32_t mask,
                        float distance);

// Device bracketing of a flush and of its destruction (the device module calls these).
void GrIdFlushBegin(uint32_t deviceId);
void GrIdFlushEnd(uint32_t deviceId);
void GrIdDeviceDestroyed(uint32_t deviceId);

// The id the kind's manager hands out next (does not allocate).
uint32_t GrIdPeekNext(uint32_t kind);
