// MdlTest: hooks of the model module that only tests use. Nothing in the client calls them.
#pragma once

#include "Base/rtl/File.h"

#include <cstdint>

// The pairs of the sequence substitute table (0 without one, and once it is freed at exit).
uint32_t ModelSequenceSubstituteCount();

// Frees every record of the cache. No model may live then: a live one holds records, and its
// release would write into freed ones (ModelLiveCount tells).
void ModelCacheEmpty();
// The live model instances (made and not yet destroyed).
uint32_t ModelLiveCount();
// The map's kind flag as ModelSetMapFlag stored it.
uint32_t ModelGetMapFlag();

// The record index of an impostor user, the number of live records, the resident views.
uint32_t ModelImpostorRecordOf(uint32_t impostor);
uint32_t ModelImpostorLiveRecords();
uint32_t ModelImpostorResidentCount();

// The number of preload entries and whether a file id has one (with its hidden instance when
// loaded is 1).
uint32_t ModelPreloadCount();
uint32_t ModelPreloadHas(FileId id, uint32_t loaded);
// Replaces the check that a loading file's data has arrived (null: the file module's own);
// tests drive the background reads with it.
using ModelPreloadReadyProbe = int (*)(FileId id, HFile file);
void ModelPreloadSetReadyProbe(ModelPreloadReadyProbe probe);

// Material sets built since start, and sets idle now.
uint32_t ModelMaterialSetsBuilt();
uint32_t ModelMaterialSetsIdle();

// Whether the mesh reducer's queue keeps its places in 32 bits from the start rather than in
// 16 bits until it holds more than 65,535 edges (the results are the same either way).
void MeshReduceTestWidePlaces(bool wide);
// The last of the 16-bit traversal stamps that the mesh reducer gives before they wrap (0xFFFF
// normally; at least 1): the results are the same whichever it is.
void MeshReduceTestLastStamp(uint16_t last);
