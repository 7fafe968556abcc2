// The terrain's per-frame driver: camera following, the live window, the task loop and its
// steps, installing finished geometry and collecting the models to draw.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Terrain/TrnTest.h"
#include "Engine/Terrain/TrnTexSteps.h"

#include <cmath>
#include <cstring>

namespace ITerrain {

namespace {
// Keeps a window of chunks built around the camera and spends a limited budget on that work.
// TrnUpdateFrame records the camera, which may drop and add chunks; TrnUpdateRun then calls the
// step of the current task kind until budget, tasks or progress run out. A step returns 0 when it
// cannot pay and 1 when it got on. Chunks with new geometry or textures wait in the finish list
// until TrnFinishChunks installs them, and TrnCollectModels lists what to draw. The texture step
// table, window scale and visibility callback are shared by all terrains; the rest lives in
// CTerrain.
const char kSource[] = "TrnUpdate";

uint32_t s_windowScale = 1;
// Null means no filter: TrnCollectModels then takes each created chunk of the window.
TrnVisibilityRowsFn s_visRows = nullptr;

// ---- Stand-in texture steps -----------------------------------------------------------------
uint32_t StandInAdvance(CTerrain*, TrnChunk* chunk, TextureTask* task, int32_t*) {
    // Full detail jumps from step 2 to 5, other chunks also pass through 3 and 4, so the step
    // numbers follow the same path as with the real steps. No budget is charged.
    if (task->step == 2 && (chunk->flags & TrnChunkFullDetail))
        task->step = 5;
    else
        ++task->step;
    return 1;
}

// Step 0: the chunk's corner codes, which the full-detail vertices and the chunk texture share.
uint32_t BeginTexture(CTerrain* t, TrnChunk* chunk, TextureTask* task, int32_t*) {
    TrnTexCornerCodes(&t->tex, t, chunk->column, chunk->row);
    // Remembers the level this texturing starts with; Restarted compares it with the chunk's level
    // in the later steps.
    t->tex.texturingLevel = chunk->textureLevel;
    ++task->step;
    return 1;
}

uint32_t StandInFinish(CTerrain*, TrnChunk* chunk, TextureTask*, int32_t*) {
    const Color32 color = TrnStandInColor;
    HGrMaterial m = GrMaterialCreateSolid(&color, 0, 0);
    chunk->SetTextureA(m);
    // The handle made here is closed once the chunk has been given it. If creation failed, None is
    // passed on and there is nothing to close.
    if (m != HGrMaterial::None) GrMaterialClose(m);
    chunk->SetTextureB(HGrTexture::None);
    return 1;
}

// The images of a texturing are made for the level its chunk had when it began: a chunk whose
// level changed since (the camera moved on) starts again from the shadow step.
uint32_t Restarted(CTerrain* t, TrnChunk* chunk, TextureTask* task) {
    // Example: begun at level 1, and the chunk is now at level 0. The images are released, 0 is
    // recorded, the step goes back to 1 and the progress word is cleared, because it counted work
    // on the old images. The corner codes are kept, since step 0 is not run again.
    if (chunk->textureLevel == t->tex.texturingLevel) return 0;
    TrnTexReleaseImages(&t->tex);
    t->tex.texturingLevel = chunk->textureLevel;
    task->step = 1;
    task->extra = 0;
    return 1;
}

// A restart counts as progress and returns 1 without charging the budget or running the step;
// otherwise the step itself decides, and 0 means it could not pay. Light, BlendLow and Mips work
// the same way.
uint32_t Shadow(CTerrain* t, TrnChunk* chunk, TextureTask* task, int32_t* budget) {
    return Restarted(t, chunk, task) || TrnTexShadowStep(&t->tex, t, task, budget);
}
uint32_t Light(CTerrain* t, TrnChunk* chunk, TextureTask* task, int32_t* budget) {
    return Restarted(t, chunk, task) || TrnTexLightStep(&t->tex, t, task, budget);
}
uint32_t BlendLow(CTerrain* t, TrnChunk* chunk, TextureTask* task, int32_t* budget) {
    return Restarted(t, chunk, task) || TrnTexBlendLoStep(&t->tex, t, task, budget);
}
uint32_t Mips(CTerrain* t, TrnChunk* chunk, TextureTask* task, int32_t* budget) {
    return Restarted(t, chunk, task) || TrnTexMipsStep(&t->tex, t, task, budget);
}
// Full detail at level 0 takes the atlas; any other chunk its own colour texture, composed
// first when the chunk went on to full detail's finish without it (its detail changed since).
uint32_t Finish(CTerrain* t, TrnChunk* chunk, TextureTask* task, int32_t* budget) {
    if (Restarted(t, chunk, task)) return 1;
    if ((chunk->flags & TrnChunkFullDetail) && chunk->textureLevel == 0) {
        // On refusal the images stay, because the same step is called again with a later budget
        // and may still need them.
        if (!TrnTexFinishFull(&t->tex, t, task, budget)) return 0;
        TrnTexReleaseImages(&t->tex); // a colour image made before the chunk turned full detail
        return 1;
    }
    if (!t->tex.lowImage) {
        task->step = 3;
        task->extra = 0;
        return 1;
    }
    return TrnTexFinishLow(&t->tex, t, task, budget);
}

// Indexed by task->step, so the order here has to match the step numbers 0 to 5.
const TrnTextureSteps kRealSteps = {{BeginTexture, Shadow, Light, BlendLow, Mips, Finish}};
const TrnTextureSteps kStandInSteps = {{BeginTexture, StandInAdvance, StandInAdvance, StandInAdvance, StandInAdvance,
                                        StandInFinish}};
TrnTextureSteps s_steps = kRealSteps;

// Entry check of the public functions that take a terrain; line is passed on to the assertion to
// tell the callers apart.
void CheckTerrain(const CTerrain* t, int line) {
    ED_ASSERT(t != nullptr, kSource, line);
    ED_ASSERT(t->reserved == 0, kSource, line);
}

TrnChunk* ChunkAt(CTerrain* t, uint32_t x, uint32_t y) {
    // The unsigned compare also catches a negative coordinate that was cast by the caller, so
    // neighbours off the map simply come back as null.
    if (x >= uint32_t(t->chunksAcross) || y >= uint32_t(t->chunksDown)) return nullptr;
    return t->chunkGrid.At({x, y});
}

// A chunk added to the window has no position, corner heights or neighbours until StepBuild first
// reaches it. Until then it counts as absent here, which keeps the other steps off it.
TrnChunk* CreatedAt(CTerrain* t, uint32_t x, uint32_t y) {
    TrnChunk* c = ChunkAt(t, x, y);
    return c && (c->flags & TrnChunkCreated) ? c : nullptr;
}

// Flags and tasks are set together, as callers test the flags to avoid queueing the same work
// twice. No decimate task is added here: the caller adds a single one after its whole batch.
void QueueFull(CTerrain* t, TrnChunk* c, TrnChunkCell cell, uint32_t gen) {
    c->flags |= TrnChunkBuildQueued | TrnChunkPredecimateQueued | TrnChunkTextureQueued;
    TrnTaskAdd(&t->tasks, TrnTaskBuild, gen, cell);
    TrnTaskAdd(&t->tasks, TrnTaskPredecimate, gen, cell);
    TrnTaskAdd(&t->tasks, TrnTaskTexture, gen, cell);
}

void QueueTexture(CTerrain* t, TrnChunk* c, TrnChunkCell cell, uint32_t gen) {
    c->flags |= TrnChunkTextureQueued;
    TrnTaskAdd(&t->tasks, TrnTaskTexture, gen, cell);
}

// The flag bit stands for membership, so a chunk is listed once without searching the list. Code
// that removes entries has to keep the bit and the list in step.
void AddListed(TrnChunk* c, uint32_t bit, Array<TrnCellXY>* list) {
    if (c->flags & bit) return;
    c->flags |= bit;
    list->Add({c->column, c->row});
}

void AddToFinishList(TrnUpdateState* u, TrnChunk* c) { AddListed(c, TrnChunkFinishing, &u->finish); }

// The result is half open: first column, first row, then one past the last of each, clamped to the
// map. With radius 8, camera cell (5, 20) and a 64 by 64 map it is 0, 12, 14, 29. A camera far off
// the map gives equal bounds on an axis, which Empty reports.
void WindowRect(const CTerrain* t, const TrnUpdateState* u, int32_t cx, int32_t cy, uint32_t out[4]) {
    const int32_t r = int32_t(TrnWindowRadius(u));
    const int32_t v[4] = {cx - r, cy - r, cx + r + 1, cy + r + 1};
    const int32_t lim[4] = {t->chunksAcross, t->chunksDown, t->chunksAcross, t->chunksDown};
    for (uint32_t k = 0; k < 4; ++k) out[k] = uint32_t(v[k] < 0 ? 0 : (v[k] > lim[k] ? lim[k] : v[k]));
}

bool Empty(const uint32_t r[4]) { return r[0] >= r[2] || r[1] >= r[3]; }

// Adds (or drops) the cells of `from` outside `keep` as at most four rectangles: a column strip on
// each side over the full height, then a row strip on each side within keep's columns.
template <typename F>
void Outside(const uint32_t from[4], const uint32_t keep[4], F&& f) {
    // Needs keep to lie within from. Example: from 0, 0, 10, 10 and keep 2, 3, 10, 10 gives the
    // column strip 0, 0, 2, 10 and then the row strip 2, 0, 10, 3. The row strips stay within
    // keep's columns, so no cell is passed twice.
    if (from[0] < keep[0]) {
        const uint32_t r[4] = {from[0], from[1], keep[0], from[3]};
        f(r);
    }
    if (keep[2] < from[2]) {
        const uint32_t r[4] = {keep[2], from[1], from[2], from[3]};
        f(r);
    }
    if (from[1] < keep[1]) {
        const uint32_t r[4] = {keep[0], from[1], keep[2], keep[1]};
        f(r);
    }
    if (keep[3] < from[3]) {
        const uint32_t r[4] = {keep[0], keep[3], keep[2], from[3]};
        f(r);
    }
}

void MoveWindow(CTerrain* t, TrnUpdateState* u) {
    uint32_t nw[4];
    WindowRect(t, u, u->cameraCell[0], u->cameraCell[1], nw);
    // Empty windows are brought to one form, so that the compare below sees two of them as equal
    // and returns.
    if (Empty(nw)) nw[0] = nw[1] = nw[2] = nw[3] = 0;
    uint32_t old[4];
    std::memcpy(old, u->window, sizeof(old));
    if (std::memcmp(old, nw, sizeof(old)) == 0) return;
    // The overlap of the old and new windows: its chunks are left alone, with their geometry and
    // queued work.
    const uint32_t in[4] = {old[0] > nw[0] ? old[0] : nw[0], old[1] > nw[1] ? old[1] : nw[1],
                            old[2] < nw[2] ? old[2] : nw[2], old[3] < nw[3] ? old[3] : nw[3]};
    // The new window is stored before chunks change, and chunks are dropped before others are
    // added.
    std::memcpy(u->window, nw, sizeof(nw));
    if (!Empty(in)) {
        Outside(old, in, [&](const uint32_t r[4]) { TrnDropChunks(t, r); });
        Outside(nw, in, [&](const uint32_t r[4]) { TrnAddChunks(t, r, 0); });
    } else {
        // Without an overlap there is no rectangle to keep, so the old window goes as a whole and
        // the new one is added as a whole.
        if (!Empty(old)) TrnDropChunks(t, old);
        if (!Empty(nw)) TrnAddChunks(t, nw, 0);
    }
}

// Sets TrnUpdateNearRebuild when the camera's chunk, or one of the three chunks nearest to its
// quarter of that chunk, awaits a rebuild. UpdateCamera then grants a larger budget.
void CheckNearChunks(CTerrain* t, TrnUpdateState* u, int32_t hx, int32_t hy) {
    u->flags &= ~uint32_t(TrnUpdateNearRebuild);
    // Left of or above the map the division and remainder below would round toward zero and pick
    // the wrong chunk.
    if (hx < 0 || hy < 0) return;
    static const int32_t kOffsets[4][3][2] = {{{-1, -1}, {0, -1}, {-1, 0}},
                                              {{0, -1}, {1, -1}, {1, 0}},
                                              {{-1, 0}, {-1, 1}, {0, 1}},
                                              {{1, 0}, {0, 1}, {1, 1}}};
    // Half-chunk coordinates give both the chunk and the quarter. Example: hx 5, hy 2 is chunk (2,
    // 1) with q 1, its upper right quarter, so the chunks (2, 0), (3, 0) and (3, 1) are looked at
    // besides.
    const int32_t cx = hx / 2, cy = hy / 2, q = (hx % 2) + 2 * (hy % 2);
    // k = -1 stands for the camera's own chunk, 0 to 2 for the three neighbours in the table.
    for (int32_t k = -1; k < 3; ++k) {
        const int32_t x = cx + (k < 0 ? 0 : kOffsets[q][k][0]), y = cy + (k < 0 ? 0 : kOffsets[q][k][1]);
        if (x < 0 || y < 0) continue;
        TrnChunk* c = ChunkAt(t, uint32_t(x), uint32_t(y));
        if (c && (c->flags & TrnChunkRebuildPending)) u->flags |= TrnUpdateNearRebuild;
    }
}

int32_t FloorDiv(float v, float d) {
    const float f = std::floor(v / d);
    // Written as a negated compare so that NaN ends up here too. The limits keep the cast to
    // int32_t defined and leave room for adding or subtracting the window radius without overflow.
    if (!(f > -1.0e9f)) return -1000000000;
    if (f > 1.0e9f) return 1000000000;
    return int32_t(f);
}

void UpdateCamera(CTerrain* t, const Vector3& camera, const Vector3& target, uint32_t run) {
    TrnUpdateState* u = &t->update;
    // Cells of half a chunk. Rows count downward from the top of the map, hence top minus y.
    const int32_t hx = FloorDiv(camera.x - t->rect.left, 1536.0f), hy = FloorDiv(t->rect.top - camera.y, 1536.0f);
    CheckNearChunks(t, u, hx, hy);
    const float dx = camera.x - u->camera.x, dy = camera.y - u->camera.y;
    // Budgets are in thousands of cost units. 2359296 is 1536 squared, so a move of over half a
    // chunk since the last call counts as a jump and gets 5000; a pending rebuild nearby gets 10,
    // an ordinary frame 3.
    const uint32_t b = dx * dx + dy * dy > 2359296.0f ? 5000u : (u->flags & TrnUpdateNearRebuild) ? 10u : 3u;
    // If the last call did not run the tasks, its budget was not spent. The larger of the two is
    // kept, so a jump seen in a skipped frame still gets its 5000 later.
    if (u->flags & TrnUpdateNoRun) {
        u->budgetNow = b > u->budgetNow ? b : u->budgetNow;
        u->flags &= ~uint32_t(TrnUpdateNoRun);
    } else {
        u->budgetNow = b;
    }
    if (!run) u->flags |= TrnUpdateNoRun;
    // Texture levels and detail are judged again when the camera enters another half chunk, not on
    // each call. The new generation number goes into the tasks queued from here on.
    if (hx != u->cameraHalf[0] || hy != u->cameraHalf[1]) {
        u->cameraHalf[0] = hx, u->cameraHalf[1] = hy;
        ++u->generation;
        const int32_t cx = FloorDiv(camera.x - t->rect.left, TerrainChunkUnits);
        const int32_t cy = FloorDiv(t->rect.top - camera.y, TerrainChunkUnits);
        // Two half cells make one chunk, so the window needs moving only on some of these changes.
        if (cx != u->cameraCell[0] || cy != u->cameraCell[1]) {
            u->cameraCell[0] = cx, u->cameraCell[1] = cy;
            MoveWindow(t, u);
        }
        // Only a request: TrnUpdateRun evaluates when the queue is empty or when the task priority
        // changes.
        u->flags |= TrnUpdateEvaluate;
    }
    // Stored last, because the distance test above needs the position of the previous call.
    u->camera = camera;
    u->target = target;
}

void FinishDecimate(CTerrain* t);

// ---- Steps --------------------------------------------------------------------------------
uint32_t StepBuild(CTerrain* t, int32_t* budget) {
    TrnUpdateState* u = &t->update;
    auto* task = reinterpret_cast<BuildTask*>(TrnTaskHeadOf(&t->tasks, TrnTaskBuild));
    ED_ASSERT(task != nullptr, kSource, 600);
    TrnChunk* c = ChunkAt(t, task->x, task->y);
    if (!c) {
        // The cell has no chunk any more, so the task is dropped without charge; returning 1 lets
        // the run go on to the next one.
        TrnTaskPop(&t->tasks, TrnTaskBuild);
        return 1;
    }
    const uint32_t full = c->flags & TrnChunkFullDetail;
    if (task->step == 0) {
        // Full detail costs a flat 1000, low detail 20 + 100 = 120. The charge comes before any
        // change, so a refused step can be repeated as it stands.
        if (!(full ? TrnTaskCost(7, budget, 0) : TrnTaskCost(5, budget, 20))) return 0;
        // First build of this chunk. The created flag is set before linking, and from then on
        // CreatedAt hands the chunk to the other steps.
        if (!(c->flags & TrnChunkCreated)) {
            c->SetPosition({task->x, task->y}, t->rect);
            c->flags |= TrnChunkCreated;
            for (uint32_t s = 0; s < 4; ++s) TrnLinkNeighbour(t, c, s);
            // A chunk spans 32 height cells, so its corners are 32 samples apart and shared with
            // its neighbours: chunk (2, 1) reads columns 64 and 96, rows 32 and 64.
            const uint32_t gx = 32 * task->x, gy = 32 * task->y;
            c->SetCornerHeights(*t->map.heights.At(gx, gy), *t->map.heights.At(gx + 32, gy),
                                *t->map.heights.At(gx, gy + 32), *t->map.heights.At(gx + 32, gy + 32));
            uint32_t result;
            TrnChunkTextureLevel(c, t, u->camera, &result);
        }
        // Reads the flag afresh, because full was sampled before the texture level call above.
        if (c->flags & TrnChunkFullDetail)
            TrnBuildFullVertices(u, t, {task->x, task->y});
        else
            TrnBuildLodVertices(u, t, {task->x, task->y});
        // From here the chunk can be queued for another build. TrnChunkBuildSecond takes over and
        // tells TrnDropChunks that the task is half done and may hold vertices in pendingFull.
        c->flags &= ~uint32_t(TrnChunkBuildQueued);
        c->flags |= TrnChunkBuildSecond;
        task->step = 1;
        return 1;
    }
    ED_ASSERT(task->step == 1, kSource, 640);
    const uint32_t stats = c->flags & TrnChunkNeedStats;
    const uint32_t fullNow = c->flags & TrnChunkFullDetail;
    // The full prices, 100 to 1000. Cost class 5 adds 100 itself, so 100 is taken off in the call
    // below: 130 is passed as 30 and charged as 130.
    const uint32_t cost = stats ? (fullNow ? 1000u : 970u) : (fullNow ? 130u : 100u);
    if (!TrnTaskCost(5, budget, cost - 100)) return 0;
    if (stats) {
        TrnNodeRoughness(t, c);
        TrnNodePeaks(t, c);
        c->flags &= ~uint32_t(TrnChunkNeedStats);
    }
    HGrGeoset g = HGrGeoset::None;
    // The full-detail vertices of step 0 are used if they are there; in any other case the chunk
    // gets the grid vertices from the scratch buffer.
    if (fullNow && u->pendingFull) {
        auto* idx = static_cast<uint16_t*>(MemAlloc(TrnFullIndexCount * 2, 0, kSource, 660));
        QuadIndexTableFill(idx);
        g = GrGeosetCreate(TrnFullVertexCount, 0xF05, u->pendingFull, TrnFullIndexCount, idx,
                           GrGeosetOwnIndices | GrGeosetOwnVertices);
        // The own flags hand both arrays to the geoset, so the pointer is cleared; otherwise
        // TrnDropChunks or TrnUpdateDestroy would free the vertices a second time.
        u->pendingFull = nullptr;
    } else {
        // The scratch buffer holds one chunk's vertices and is shared. If its marks name another
        // cell, or were reset, the vertices are built again. It is passed without the own flags,
        // as the next chunk reuses it.
        if (u->scratchX != task->x || u->scratchY != task->y) TrnBuildLodVertices(u, t, {task->x, task->y});
        g = GrGeosetCreate(TrnGridVertexCount, 0x105, u->scratch, 0, nullptr, 0);
    }
    static_assert(uint32_t(TrnChunkFlagInstalling) == uint32_t(TrnChunkFullDetail), "the record marks full-detail handles by this bit");
    c->SetMeshHandle(g);
    // Closes the handle made here, after the chunk has been given it.
    if (g != HGrGeoset::None) GrGeosetClose(g);
    c->flags |= TrnChunkForceChange;
    c->flags &= ~uint32_t(TrnChunkBuildSecond);
    // The mesh is not installed yet; that happens with the rest of the finish list in
    // TrnFinishChunks.
    AddToFinishList(u, c);
    TrnTaskPop(&t->tasks, TrnTaskBuild);
    return 1;
}

uint32_t StepPredecimate(CTerrain* t, int32_t* budget) {
    auto* task = reinterpret_cast<PredecimateTask*>(TrnTaskHeadOf(&t->tasks, TrnTaskPredecimate));
    ED_ASSERT(task != nullptr, kSource, 700);
    // A chunk that is gone or not yet built makes the task void: it is popped without charge.
    TrnChunk* c = CreatedAt(t, task->x, task->y);
    if (c) {
        if (!TrnTaskCost(2, budget, 0)) return 0;
        c->flags &= ~uint32_t(TrnChunkPredecimateQueued);
        // The chunk chooses its detail for the present camera; the reselected list is what the
        // decimate task works through afterwards.
        TrnChunkReselect(t, c, t->update.camera, &t->update.reselected);
    }
    TrnTaskPop(&t->tasks, TrnTaskPredecimate);
    return 1;
}

// One task serves the whole batch, in three phases: conform the reselected chunks, carry edge
// constraints across to neighbours, rebuild the indices of touched chunks. The place reached in
// each list is kept in u->progress, so a refused charge resumes at the same entry.
uint32_t StepDecimate(CTerrain* t, int32_t* budget, int32_t line) {
    TrnUpdateState* u = &t->update;
    auto* task = reinterpret_cast<DecimateTask*>(TrnTaskHeadOf(&t->tasks, TrnTaskDecimate));
    ED_ASSERT(task != nullptr, kSource, line);
    if (task->phase == 0) {
        // The count is read on each pass, because conforming is given this same list and may
        // extend it.
        for (; u->progress[0] < u->reselected.Count(); ++u->progress[0]) {
            const TrnCellXY cell = u->reselected[u->progress[0]];
            TrnChunk* c = CreatedAt(t, cell.x, cell.y);
            // Entries can outlive their chunk: TrnDropChunks does not search this list. A missing
            // chunk or a cleared flag means there is nothing to do.
            if (!c || !(c->flags & TrnChunkReselected)) continue;
            if (!TrnTaskCost(3, budget, c->box[0].leafCount)) return 0;
            TrnChunkConform(t, c, &u->reselected, &u->edges);
            TrnChunkQueueEdges(c, &u->edges);
            AddListed(c, TrnChunkTouched, &u->touched);
            AddToFinishList(u, c);
        }
        task->phase = u->edges.Count() ? 1 : 2;
    }
    if (task->phase == 1) {
        for (; u->progress[1] < u->edges.Count(); ++u->progress[1]) {
            // Copied rather than referenced, since applying constraints below is given the same
            // list and growing it could move its storage.
            const TrnEdgeRecord e = u->edges[u->progress[1]];
            TrnChunk* c = CreatedAt(t, e.x, e.y);
            if (!c) continue;
            if (!TrnTaskCost(4, budget, 0)) return 0;
            TrnChunk* n = c->neighbour[e.side];
            // No built neighbour to pass the constraints to. The queued bit is cleared so that
            // this side can be queued again.
            if (!n || !(n->flags & TrnChunkCreated)) {
                c->queuedSides &= uint8_t(~(1u << e.side));
                continue;
            }
            TrnChunkApplyConstraints(t, c, n, e.side, &u->edges);
            AddListed(n, TrnChunkTouched, &u->touched);
            AddToFinishList(u, n);
        }
        task->phase = 2;
    }
    ED_ASSERT(task->phase == 2, kSource, 760);
    // Indices come last, once conforming and edge constraints have settled, so a chunk touched by
    // several edges is rebuilt once.
    for (; u->progress[2] < u->touched.Count(); ++u->progress[2]) {
        const TrnCellXY cell = u->touched[u->progress[2]];
        TrnChunk* c = CreatedAt(t, cell.x, cell.y);
        if (!c || !(c->flags & TrnChunkTouched)) continue;
        if (!TrnTaskCost(5, budget, c->box[0].leafCount)) return 0;
        TrnChunkBuildIndices(c);
    }
    TrnTaskPop(&t->tasks, TrnTaskDecimate);
    // Lists and progress counters are reset together; a leftover counter would make the next batch
    // skip its first entries.
    u->reselected.Truncate(0);
    u->edges.Truncate(0);
    u->touched.Truncate(0);
    u->progress[0] = u->progress[1] = u->progress[2] = 0;
    return 1;
}

uint32_t StepLight(CTerrain* t, int32_t* budget) {
    auto* task = reinterpret_cast<LightTask*>(TrnTaskHeadOf(&t->tasks, TrnTaskLight));
    ED_ASSERT(task != nullptr, kSource, 800);
    TrnChunk* c = CreatedAt(t, task->x, task->y);
    if (c) {
        if (!TrnTaskCost(7, budget, 0)) return 0;
        c->flags &= ~uint32_t(TrnChunkLightQueued);
        c->flags |= TrnChunkLighting;
        // 33 and not 32, to take in the samples on the far edge, which the next chunk shares. For
        // x = 2 the bounds are 64 and 97.
        const int32_t r[4] = {int32_t(32 * task->x), int32_t(32 * task->y), int32_t(32 * task->x + 33),
                              int32_t(32 * task->y + 33)};
        TrnLightRect(&t->tex, t, r);
        c->flags &= ~uint32_t(TrnChunkLighting);
    }
    TrnTaskPop(&t->tasks, TrnTaskLight);
    return 1;
}

uint32_t StepTexture(CTerrain* t, int32_t* budget) {
    TrnUpdateState* u = &t->update;
    auto* task = reinterpret_cast<TextureTask*>(TrnTaskHeadOf(&t->tasks, TrnTaskTexture));
    ED_ASSERT(task != nullptr, kSource, 850);
    TrnChunk* c = CreatedAt(t, task->x, task->y);
    if (!c) {
        TrnTaskPop(&t->tasks, TrnTaskTexture);
        return 1;
    }
    ED_ASSERT(task->step <= 5, kSource, 860);
    if (task->step == 0) {
        // Images left by a texturing that was abandoned (its task removed) are not this chunk's.
        TrnTexReleaseImages(&t->tex);
        c->previousTextureLevel = c->textureLevel;
        // The queued flag goes at the start, so the chunk can be queued again while it is being
        // textured. TrnChunkTexturing marks the half-done task for TrnDropChunks.
        c->flags &= ~uint32_t(TrnChunkTextureQueued);
        c->flags |= TrnChunkTexturing;
        u->textureX = task->x, u->textureY = task->y;
    }
    const uint32_t step = task->step;
    if (!s_steps.step[step](t, c, task, budget)) return 0;
    if (step == 5) {
        AddToFinishList(u, c);
        c->flags &= ~uint32_t(TrnChunkTexturing);
        u->textureX = u->textureY = 0xFFFFFFFFu;
        TrnTaskPop(&t->tasks, TrnTaskTexture);
    }
    return 1;
}

void FinishDecimate(CTerrain* t) {
    // A budget far above the cost of a batch, so the decimate task runs to its end in one go. The
    // loop also stops if another kind becomes current or a step is refused.
    int32_t budget = 2000000000;
    while (t->tasks.currentKind == TrnTaskDecimate && TrnTaskHeadOf(&t->tasks, TrnTaskDecimate))
        if (!StepDecimate(t, &budget, 880)) break;
}

void ReleaseChunkSets(TrnChunk* c) {
    for (TrnConstraintSet& s : c->constraints) TrnConstraintSetClear(&s);
}

} // namespace

// ---- Public ---------------------------------------------------------------------------------

void TrnSetTextureSteps(const TrnTextureSteps* steps) {
    // The table is copied, so the caller's need not stay alive. Null brings back the real steps.
    s_steps = steps ? *steps : kRealSteps;
}

const TrnTextureSteps& TrnStandInTextureSteps() { return kStandInSteps; }

void TrnSetVisibilityRows(TrnVisibilityRowsFn fn) { s_visRows = fn; }
TrnVisibilityRowsFn TrnGetVisibilityRows() { return s_visRows; }

void TrnUpdateInit(TrnUpdateState* u) {
    ED_ASSERT(u != nullptr, kSource, 30);
    u->ready = 1;
    u->lastPriority = 0;
    std::memset(u->window, 0, sizeof(u->window));
    u->generation = 0;
    u->budgetNow = u->budgetFloor = 3;
    u->scratchX = u->scratchY = 0xFFFFFFFFu;
    // A position far off, so that the first real camera normally counts as a jump and gets the
    // large budget.
    u->camera = {-50000.0f, 50000.0f, 0.0f};
    u->target = {};
    // FloorDiv cannot return this value, its lowest being -1000000000, so the first camera differs
    // from it, places the window and asks for an evaluation.
    u->cameraCell[0] = u->cameraCell[1] = u->cameraHalf[0] = u->cameraHalf[1] = int32_t(0x80000000);
    u->flags = 0;
    std::memset(u->progress, 0, sizeof(u->progress));
    u->finish.SetStep(32), u->touched.SetStep(32), u->reselected.SetStep(32), u->edges.SetStep(21);
    u->finish.Truncate(0), u->touched.Truncate(0), u->reselected.Truncate(0), u->edges.Truncate(0);
    u->radius = 8;
    u->textureX = u->textureY = 0xFFFFFFFFu;
}

void TrnUpdateDestroy(CTerrain* t) {
    ED_ASSERT(t != nullptr, kSource, 50);
    TrnUpdateState* u = &t->update;
    // Frees the constraint sets held by the chunks; the chunks themselves stay in the grid.
    for (TrnChunk* c : t->chunkGrid.slots)
        if (c) ReleaseChunkSets(c);
    u->finish = Array<TrnCellXY>();
    u->touched = Array<TrnCellXY>();
    u->reselected = Array<TrnCellXY>();
    u->edges = Array<TrnEdgeRecord>();
    // Both buffers belong to the update state. The pointers are cleared so that neither can be
    // used or freed again through it.
    MemFree(u->scratch);
    u->scratch = nullptr;
    MemFree(u->pendingFull);
    u->pendingFull = nullptr;
    u->ready = 0;
}

uint32_t TrnTaskCost(uint32_t costClass, int32_t* budget, uint32_t value) {
    uint32_t cost = 0;
    switch (costClass) {
    case 2: cost = 45; break;
    // 200 plus about 1.4 per leaf: 100 leaves give (143300 + 204800) / 1024 = 339. The limit of
    // 1000 is reached at 572 leaves.
    case 3: cost = (value * 1433 + 204800) / 1024; if (cost > 1000) cost = 1000; break;
    case 5: cost = value + 100; if (cost > 1000) cost = 1000; break;
    case 7: cost = 1000; break;
    case 4:
    case 6: cost = 5; break;
    default: EdErrorAssertFailed("", kSource, 900);
    }
    // A refusal leaves the budget untouched. As no class costs over 1000, a fresh budget of one
    // thousand can pay for any single call.
    if (*budget < int32_t(cost)) return 0;
    *budget -= int32_t(cost);
    return 1;
}

void TrnUpdateFrame(CTerrain* t, const Vector3& camera, const Vector3& target, uint32_t run) {
    CheckTerrain(t, 100);
    // The camera is followed even when nothing is to run, so window and queue stay current and the
    // budget carries over.
    UpdateCamera(t, camera, target, run);
    if (run) TrnUpdateRun(t, 0);
}

void TrnUpdateRun(CTerrain* t, uint32_t budgetK) {
    CheckTerrain(t, 120);
    TrnUpdateState* u = &t->update;
    if (u->flags & TrnUpdateDisabled) return;
    // An idle queue is the usual moment to evaluate. If that queues nothing either, there is no
    // work for this call.
    if (t->tasks.total == 0 && (u->flags & TrnUpdateEvaluate)) {
        TrnEvaluateWindow(t);
        if (t->tasks.total == 0) return;
    }
    uint32_t b = budgetK;
    if (b == 0) b = u->budgetFloor > u->budgetNow ? u->budgetFloor : u->budgetNow;
    // Thousands to units: 3 becomes 3000. From 2000000 on the product is pinned at 2000000000, as
    // 5000000 thousands would overflow int32_t.
    int32_t budget = b >= 2000000u ? 2000000000 : int32_t(b * 1000u);
    // Prepares the budget for later runs: 5000 falls to 3 at once, so a jump is paid for once,
    // while 10 goes down by one a run to 3.
    u->budgetNow = u->budgetNow == 5000 ? 3u : (u->budgetNow > 4 ? u->budgetNow - 1 : 3u);
    uint32_t progressed = 1;
    while (progressed && budget > 0) {
        const uint32_t p = TrnTaskCurrentPriority(&t->tasks);
        // When the priority changes, the chunks finished so far are installed as one batch before
        // any task of the new priority runs. An evaluation asked for in the meantime is done here
        // too.
        if (p != u->lastPriority) {
            TrnFinishChunks(t);
            u->lastPriority = p;
            if (u->flags & TrnUpdateEvaluate) TrnEvaluateWindow(t);
        }
        switch (t->tasks.currentKind) {
        case TrnTaskBuild: progressed = StepBuild(t, &budget); break;
        case TrnTaskPredecimate: progressed = StepPredecimate(t, &budget); break;
        case TrnTaskDecimate: progressed = StepDecimate(t, &budget, 740); break;
        case TrnTaskLight: progressed = StepLight(t, &budget); break;
        case TrnTaskTexture: progressed = StepTexture(t, &budget); break;
        case TrnTaskNone: progressed = 0; break;
        default: EdErrorAssertFailed("", kSource, 160);
        }
        if (t->tasks.total == 0) {
            // With no task left, none carries an older generation number, so counting can start at
            // 0 again.
            u->generation = 0;
            u->lastPriority = 0xFFFFFFFFu;
        }
    }
}

// Cells are half open, as in the window. Bit 1 of flags asks for fresh roughness and peaks in the
// second build step, bit 2 for a light task.
void TrnAddChunks(CTerrain* t, const uint32_t r[4], uint32_t flags) {
    TrnUpdateState* u = &t->update;
    uint32_t queued = 0;
    for (uint32_t y = r[1]; y < r[3]; ++y) {
        for (uint32_t x = r[0]; x < r[2]; ++x) {
            TrnChunk* c = t->chunkGrid.Acquire({x, y});
            // A build still waiting covers this cell, so it gets no second set of tasks.
            if (c->flags & TrnChunkBuildQueued) continue;
            if (flags & 1) c->flags |= TrnChunkNeedStats;
            QueueFull(t, c, {x, y}, u->generation);
            if (flags & 2) {
                c->flags |= TrnChunkLightQueued;
                TrnTaskAdd(&t->tasks, TrnTaskLight, u->generation, {x, y});
            }
            queued = 1;
        }
    }
    // One decimate task for the whole rectangle: it works from the lists in the update state, not
    // from a cell.
    if (queued) TrnTaskAddDecimate(&t->tasks, TrnTaskDecimate, u->generation);
}

void TrnRequeueChunks(CTerrain* t, const uint32_t r[4], uint32_t flags) {
    TrnUpdateState* u = &t->update;
    uint32_t built = 0;
    for (uint32_t y = r[1]; y < r[3]; ++y) {
        for (uint32_t x = r[0]; x < r[2]; ++x) {
            TrnChunk* c = CreatedAt(t, x, y);
            if (!c) continue;
            if (flags & 2) {
                c->flags |= TrnChunkLightQueued;
                TrnTaskAdd(&t->tasks, TrnTaskLight, u->generation, {x, y});
            }
            // Geometry is redone only for full-detail chunks, only when bit 1 asks for it, and
            // only if no build is queued. The others get a new texture, unless one is queued
            // already.
            if ((c->flags & TrnChunkFullDetail) && !(c->flags & TrnChunkBuildQueued) && (flags & 1)) {
                QueueFull(t, c, {x, y}, u->generation);
                built = 1;
            } else if (!(c->flags & TrnChunkTextureQueued)) {
                QueueTexture(t, c, {x, y}, u->generation);
            }
        }
    }
    if (built) TrnTaskAddDecimate(&t->tasks, TrnTaskDecimate, u->generation);
}

void TrnDropChunks(CTerrain* t, const uint32_t r[4]) {
    TrnUpdateState* u = &t->update;
    // A decimate task under way holds lists and progress that refer to chunks, so it is completed
    // while they still exist.
    if (t->tasks.currentKind == TrnTaskDecimate) FinishDecimate(t);
    // The scratch vertices may be those of a dropped chunk. With the marks reset, StepBuild makes
    // them again instead of using them for a new chunk in the same cell.
    if (u->scratchX >= r[0] && u->scratchX < r[2] && u->scratchY >= r[1] && u->scratchY < r[3])
        u->scratchX = u->scratchY = 0xFFFFFFFFu;
    if (u->textureX >= r[0] && u->textureX < r[2] && u->textureY >= r[1] && u->textureY < r[3])
        u->textureX = u->textureY = 0xFFFFFFFFu;
    for (uint32_t y = r[1]; y < r[3]; ++y) {
        for (uint32_t x = r[0]; x < r[2]; ++x) {
            TrnChunk* c = ChunkAt(t, x, y);
            if (!c) continue;
            const TrnChunkCell cell{x, y};
            // A half-done task has already lost its queued flag and may hold data, so it is popped
            // and its vertices or images freed before the tasks still waiting are removed.
            if (c->flags & TrnChunkBuildSecond) {
                TrnTaskPop(&t->tasks, TrnTaskBuild);
                MemFree(u->pendingFull);
                u->pendingFull = nullptr;
            } else if (c->flags & TrnChunkTexturing) {
                TrnTexReleaseImages(&t->tex);
                TrnTaskPop(&t->tasks, TrnTaskTexture);
                u->textureX = u->textureY = 0xFFFFFFFFu;
            }
            TrnTaskRemoveChunk(&t->tasks, TrnTaskBuild, cell);
            TrnTaskRemoveChunk(&t->tasks, TrnTaskPredecimate, cell);
            TrnTaskRemoveChunk(&t->tasks, TrnTaskLight, cell);
            TrnTaskRemoveChunk(&t->tasks, TrnTaskTexture, cell);
            c->flags &= ~uint32_t(TrnChunkBuildQueued | TrnChunkLightQueued | TrnChunkPredecimateQueued |
                                  TrnChunkTextureQueued);
            // The entry has to go, because TrnFinishChunks asserts that each listed chunk still
            // exists. The order of the list does not matter, so the last entry may fill the gap.
            if (c->flags & TrnChunkFinishing) {
                uint32_t i = 0;
                while (i < u->finish.Count() && (u->finish[i].x != x || u->finish[i].y != y)) ++i;
                ED_ASSERT(i < u->finish.Count(), kSource, 400);
                u->finish.RemoveAtSwap(i);
            }
            // Sides pair up as 0 with 1 and 2 with 3, so s ^ 1 is the side seen from the
            // neighbour: 2 becomes 3. The neighbour forgets both its pointer to this chunk and the
            // edge work waiting on that side.
            for (uint32_t s = 0; s < 4; ++s) {
                TrnChunk* n = c->neighbour[s];
                if (!n) continue;
                n->neighbour[s ^ 1u] = nullptr;
                n->pendingEdges &= uint8_t(~(1u << (s ^ 1u)));
                n->queuedSides &= uint8_t(~(1u << (s ^ 1u)));
                c->neighbour[s] = nullptr;
            }
            // The sets are cleared while the chunk is still at hand, before its slot is given
            // back.
            ReleaseChunkSets(c);
            t->chunkGrid.Release({x, y});
        }
    }
}

void TrnEvaluateWindow(CTerrain* t) {
    TrnUpdateState* u = &t->update;
    u->flags &= ~uint32_t(TrnUpdateEvaluate);
    uint32_t any = 0;
    for (uint32_t y = u->window[1]; y < u->window[3]; ++y) {
        for (uint32_t x = u->window[0]; x < u->window[2]; ++x) {
            TrnChunk* c = CreatedAt(t, x, y);
            if (!c) continue;
            any = 1;
            uint32_t result;
            TrnChunkTextureLevel(c, t, u->camera, &result);
            // Result 1 queues the whole chain of build, predecimate and texture, result 2 only a
            // texture.
            if (result == 1 && !(c->flags & TrnChunkBuildQueued)) QueueFull(t, c, {x, y}, u->generation);
            else if (result == 2 && !(c->flags & TrnChunkTextureQueued)) QueueTexture(t, c, {x, y}, u->generation);
            // QueueFull has set this flag already, so a rebuilt chunk does not get a second
            // predecimate task.
            if (!(c->flags & TrnChunkPredecimateQueued)) {
                c->flags |= TrnChunkPredecimateQueued;
                TrnTaskAdd(&t->tasks, TrnTaskPredecimate, u->generation, {x, y});
            }
        }
    }
    if (any) TrnTaskAddDecimate(&t->tasks, TrnTaskDecimate, u->generation);
}

void TrnFinishChunks(CTerrain* t) {
    TrnUpdateState* u = &t->update;
    for (const TrnCellXY& cell : u->finish) {
        TrnChunk* c = ChunkAt(t, cell.x, cell.y);
        // Holds because TrnDropChunks takes a chunk off the list before releasing it.
        ED_ASSERT(c && (c->flags & TrnChunkCreated) && (c->flags & TrnChunkFinishing), kSource, 450);
        TrnChunkInstall(c, t);
    }
    u->finish.Truncate(0);
}

// Sides are 0 left, 1 right, 2 the row before and 3 the row after. The link is made in both
// directions, so it does not matter which of two chunks is built first.
void TrnLinkNeighbour(CTerrain* t, TrnChunk* c, uint32_t side) {
    int32_t x = int32_t(c->column), y = int32_t(c->row);
    if (side == 0) --x;
    else if (side == 1) ++x;
    else if (side == 2) --y;
    else ++y;
    // Cleared first, so the side stays null at the map's edge or beside a chunk that is not built
    // yet.
    c->neighbour[side] = nullptr;
    if (x < 0 || y < 0) return;
    TrnChunk* n = CreatedAt(t, uint32_t(x), uint32_t(y));
    if (!n) return;
    const uint32_t o = side ^ 1u;
    c->neighbour[side] = n;
    n->neighbour[o] = c;
    // Constraints gathered before the two met have not reached the other side, so each is marked
    // to take up what the other holds.
    if (c->constraints[side].count) n->pendingEdges |= uint8_t(1u << o);
    if (n->constraints[o].count) c->pendingEdges |= uint8_t(1u << side);
}

void TrnCollectModels(CTerrain* t, uint32_t view, Array<HGrModel>* out) {
    TrnUpdateState* u = &t->update;
    ED_ASSERT(u->window[0] <= u->window[2] && u->window[1] <= u->window[3], kSource, 500);
    if (Empty(u->window)) return;
    const uint32_t cells = (u->window[2] - u->window[0]) * (u->window[3] - u->window[1]);
    // Asks for room for two models a cell, the terrain and its border.
    out->Grow(out->Count() + 2 * cells, out->Count());
    const uint32_t* rows = s_visRows ? s_visRows(view) : nullptr;
    for (uint32_t y = u->window[1]; y < u->window[3]; ++y) {
        for (uint32_t x = u->window[0]; x < u->window[2]; ++x) {
            if (rows) {
                // The rows are centred on the camera's cell at bit 12 of row 12: with the camera
                // in column 20, column 17 is bit 9. The limits keep the shift below 32 and the row
                // within 0 to 24, which fits the largest window radius of 12.
                const int32_t bx = int32_t(x) - u->cameraCell[0] + 12, by = int32_t(y) - u->cameraCell[1] + 12;
                if (bx < 0 || by < 0 || bx > 31 || by > 24 || !(rows[by] & (1u << bx))) continue;
            }
            TrnChunk* c = CreatedAt(t, x, y);
            if (!c) continue;
            TrnChunkUpdateBorderModel(c, t, t->showBorders);
            // A chunk that has not been given a model yet is left out of the list.
            if (c->handle[TrnChunkModel]) out->Add(HGrModel(uintptr_t(c->handle[TrnChunkModel])));
            if (c->handle[TrnChunkBorderModel]) out->Add(HGrModel(uintptr_t(c->handle[TrnChunkBorderModel])));
        }
    }
}

void TrnRender(CTerrain* t, uint32_t view, Array<HGrModel>* out) {
    CheckTerrain(t, 520);
    ED_ASSERT(out != nullptr, kSource, 521);
    TrnCollectModels(t, view, out);
}

void TrnSetUpdateEnabled(CTerrain* t, uint32_t enabled) {
    CheckTerrain(t, 540);
    if (enabled)
        t->update.flags &= ~uint32_t(TrnUpdateDisabled);
    else
        t->update.flags |= TrnUpdateDisabled;
}

void TrnSetUpdateMode(CTerrain* t, uint32_t mode) {
    CheckTerrain(t, 550);
    // Least budgets in thousands, used when a run names none: 3 for ordinary play of frames, 5000
    // for heavy runs, and 5000000, which TrnUpdateRun pins at its upper limit.
    static const uint32_t kFloor[3] = {3, 5000, 5000000};
    ED_ASSERT(mode <= 2, kSource, 552);
    t->update.budgetFloor = kFloor[mode];
}

void TrnFlushTasks(CTerrain* t) {
    CheckTerrain(t, 560);
    // A single run of five million units; tasks beyond that stay queued.
    if (t->tasks.total) TrnUpdateRun(t, 5000);
}

void TrnWaitChunk(CTerrain* t, TrnChunk* c, uint32_t budget) {
    CheckTerrain(t, 570);
    ED_ASSERT(c != nullptr, kSource, 571);
    TrnUpdateState* u = &t->update;
    const uint32_t saved = u->flags;
    // TrnUpdateRun returns at once while disabled, so with the flag left on the loop below would
    // not end.
    u->flags &= ~uint32_t(TrnUpdateDisabled);
    // After a camera jump one large run is made in place of the loop.
    if (u->budgetNow == 5000) {
        TrnUpdateRun(t, 5000);
    } else {
        // Stops when the queue runs dry, so that a chunk nobody will evaluate cannot hang here.
        while ((c->flags & TrnChunkUnevaluated) && t->tasks.total) TrnUpdateRun(t, budget);
    }
    u->flags = saved;
}

void TrnInvalidateRect(CTerrain* t, const uint32_t r[4], uint32_t flags) {
    CheckTerrain(t, 600);
    // Tasks queued by this call carry a newer generation number than those already waiting.
    ++t->update.generation;
    TrnRequeueChunks(t, r, flags);
}

void TrnInvalidateRectWide(CTerrain* t, const uint32_t r[4], uint32_t flags) {
    CheckTerrain(t, 610);
    TrnUpdateState* u = &t->update;
    ++u->generation;
    TrnAddChunks(t, r, flags);
    if (r[2] < u->window[2]) {
        // Up to two columns to the right of the rectangle, within the window. Example: rectangle
        // 4, 4, 6, 6 in window 0, 0, 17, 17 gives 6, 4, 8, 6. If nothing is left the bounds cross
        // and the requeue loops do nothing.
        const uint32_t band[4] = {u->window[0] > r[2] ? u->window[0] : r[2], u->window[1] > r[1] ? u->window[1] : r[1],
                                  r[2] + 2 < u->window[2] ? r[2] + 2 : u->window[2],
                                  r[3] < u->window[3] ? r[3] : u->window[3]};
        TrnRequeueChunks(t, band, 1);
    }
}

void TrnSetViewRange(TrnUpdateState* u, float distance) {
    ED_ASSERT(u != nullptr, kSource, 650);
    // Rounds to the nearest whole chunk: 8.4 chunks give 8, 8.5 give 9. NaN fails the compare
    // below and becomes 3. The window follows when the camera next enters another chunk.
    float chunks = std::floor(distance / TerrainChunkUnits + 0.5f);
    if (!(chunks >= 3.0f)) chunks = 3.0f;
    if (chunks > 1000.0f) chunks = 1000.0f;
    u->radius = uint32_t(chunks);
}

void TrnSetWindowScale(uint32_t scale) { s_windowScale = scale ? scale : 1; }

uint32_t TrnWindowRadius(const TrnUpdateState* u) {
    const uint32_t r = u->radius * s_windowScale;
    // The cap holds after scaling: radius 8 at scale 2 gives 12, not 16. TrnCollectModels relies
    // on it for its 12-cell offset into the visibility rows.
    return r < 12 ? r : 12;
}

} // namespace ITerrain
