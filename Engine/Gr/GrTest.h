// GrTest: the renderer's test hooks: counters, state getters, clocks and restarts for tests.
#pragma once

#include "Engine/Gr/FntColor.h"
#include "Engine/Gr/FntRle.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Gr/PostProcManager.h"

// ---- Devices and back ends -----------------------------------------------------------------------
GrDdiExecuteProc GrDdiGetBackEnd(uint32_t type);

uint32_t GrDeviceGetDirtyMask(HGrDevice device);

// Buffer 0-2 of a device: bytes waiting to be flushed (tests and diagnostics).
uint32_t GrDeviceGetBufferBytes(HGrDevice device, uint32_t buffer);

// 0-2 while that buffer is being handed over, 3 while idle.
uint32_t GrDeviceGetFlushState(HGrDevice device);

// An entry of the draw queue's nearest-depth tables (0 by implementation id, 1 by texture-list
// id); 0 when the table does not reach the id.
uint32_t GrDeviceTestNearestDepth(uint32_t table, uint32_t id, float* depth);

// Forgets the remembered automatic back-end choice.
void GrDeviceTestForgetBackEnd();

// The number of live devices.
uint32_t GrDeviceTestLiveCount();

// Replaces the clock of the end-of-frame timing, in 100-ns units (null: the process clock).
void GrDeviceTestSetClock(uint64_t (*clock)());

// Queries for tests and diagnostics.
uint32_t GrIdIsResident(uint32_t deviceId, uint32_t kind, uint32_t objectId);
uint32_t GrIdWantedWordCount(uint32_t deviceId);

uint32_t GrPerfGraphGetId(HGrPerfGraph graph);

// Replaces the millisecond clock of the snapshots (null: the process clock).
void GrPerfTestSetClock(uint32_t (*clock)());

// Empties the history and starts again from one snapshot of the current counters.
void GrPerfTestRestart();
uint32_t GrPerfTestHistoryCount();

// The hook that receives slow-blit reports (null: discard).
void GrPerfTestSetReportHook(void (*hook)(const char* file, int line, const char* text));

// ---- Fonts ---------------------------------------------------------------------------------------
// Frames in a row with more than 50 builds (falls by one per quiet frame); non-zero = busy.
uint32_t GrFontGetBusyFrames();

// State of the range holding a code point (kGrFontRangeFailed when no range holds it), without
// loading it.
uint32_t GrFontTestRangeState(HGrFont font, uint32_t codePoint);

// The font's levels {alpha-start, alpha-full, bright-start, bright-full}, ink threshold, gap and
// space advance (after any pending analysis).
void GrFontTestSettings(HGrFont font, uint32_t levels[4], uint32_t* inkThreshold, uint32_t* gap,
                        uint32_t* spaceAdvance);

// The accumulated build excess of the busy check.
uint32_t GrFontTestExcess();

// Clears the per-frame counters and sets the frame clock from the clock.
void GrFontTestRestart();

// Replaces the frame clock's source (null restores TimeGetMs).
void GrFontTestSetClock(uint32_t (*clock)());

// Live fonts.
uint32_t GrFontLiveCount();

// Tables in the cache.
uint32_t FntColorCount();

// The next pixel's coverage (0 once the glyph or the data is exhausted, with failed set).
uint32_t FntRleReadPixel(FntRleReader* reader);

// ---- Vertex formats, transforms, lights ----------------------------------------------------------
// Packs the three vectors of a frame at once; each word equals GrFvfPackVector of its vector.
void GrFvfPackFrame(uint32_t out[3], const float normal[3], const float tangent[3], const float binormal[3]);

// 1 when (destination, source, effective transform) has a fast path.
uint32_t GrFvfHasFastPath(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform);

// The keys of the fast paths, for tests and benchmarks: count, and {dest, source, transform}.
uint32_t GrFvfFastPathCount();
void GrFvfFastPathKey(uint32_t i, uint32_t* destFvf, uint32_t* sourceFvf, uint32_t* transform);

// The internal inverse of stack 0's top.
const GrMatrix* GrTransGetInverseProjection();

// Tests and diagnostics: pooled snapshot count, 1 when a current snapshot exists.
uint32_t GrTransPoolCount();
uint32_t GrTransHasSnapshot();

// The twelve words of record 29 (type, main colour, second colour, vector, two ranges).
void GrLightGetWords(HGrLight light, uint32_t words[12]);

// Diagnostics and tests: the frame's largest per-draw light count.
uint32_t GrLightFrameMaximum();

// ---- Materials, textures, models -----------------------------------------------------------------
uint32_t GrMaterialProgramGetId(HGrMaterialProgram program);

// Queries for tests and diagnostics.
uint32_t GrMaterialGetImplId(GrMaterial* material);
uint32_t GrMaterialGetTextureListId(GrMaterial* material);
uint32_t GrMaterialLiveCount();       // material objects
uint32_t GrMaterialImplLiveCount();   // implementations
uint32_t GrMaterialPendingFileCount(); // material files still being read

// The register count of an id, 0 for an id never handed out.
uint32_t GrMaterialConstantGetRegisters(uint32_t constantId);
uint32_t GrMaterialConstantCount();

// The texture id behind a handle (GrIdNone for a null handle).
uint32_t GrTextureGetId(HGrTexture texture);

// Number of distinct handle objects / texture objects behind two handles (tests compare).
uintptr_t GrTextureGetHandleObject(HGrTexture texture);

uint32_t GrTextureGetFlags(HGrTexture texture);

uint32_t GrTextureLiveCount();
uint32_t GrTextureCubeLiveCount();

// The CPU copy (null when none) with its format, size and level count.
const ImgMipChain* GrTextureGetImage(HGrTexture texture, ImgFormat* format, ImgSize* size, uint32_t* levelCount);

uint32_t GrModelGetQueuedCount(HGrModel model);

// Tests: the process-wide count of implausible transforms seen so far (restartable).
uint32_t GrModelTestBadTransformCount();
void GrModelTestResetBadTransforms();

// ---- Cloth, clouds, streaks ----------------------------------------------------------------------
GrCloth* GrClothFromHandle(HGrCloth cloth);

GrCloud* GrCloudFromHandle(HGrCloud cloud);

GrStreak* GrStreakFromHandle(HGrStreak streak);

// ---- Post-processing -----------------------------------------------------------------------------
// Tests only: the fallback quad (none until a direct frame with bloom made it); the model of a
// pass-cache slot and its body (PostProcBodyCount for none); the unit quad (grid 0) or the grid;
// a body's bytes.
HGrModel PostProcTestFallbackQuad();
HGrModel PostProcTestPassModel(uint32_t slot, PostProcBody* body);
HGrGeoset PostProcTestGeoset(uint32_t grid);
const void* PostProcTestBody(PostProcBody body, uint32_t* size);

// Tests only: every setting back to its start value (velocities and smooth times included).
void PostProcTestRestart();
