// ShrMap: the shore record, its window of cells around the camera, the waves, the light and
// the drawing of the visible cells.
#include "Engine/Map/ShrApi.h"

#include "Ed/EdError.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapVis.h"

#include <cmath>

namespace {

// Keeps a window of built shore cells around the camera and animates and lists them for drawing.
// ShoreUpdate clamps the camera to the map and, when it enters another cell, has MoveWindow shift
// the kept cells, release those left behind and build the new ones. It then moves the textures and
// sets the colours of every part in the window. ShoreRender relies on the position and window left
// by the last update and filters the cells through the visibility mask. The chunk functions at the
// end tie a shore's life to its map record.
constexpr char kSource[] = "Shore";
constexpr double kPi = 3.14159265358979323846;

// Floor, not truncation, so positions left of the origin give negative cells instead of falling
// into cell 0.
int32_t CellOf(float v, float origin) { return int32_t(std::floor((v - origin) / ShoreCellSize)); }

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The slot depends on the current window, so the same cell has another slot after a move. The cell
// must lie inside the window; a smaller column or row would wrap to a huge index.
ShoreCell* CellAt(Shore* shore, int32_t column, int32_t row) {
    return &shore->cells[uint32_t(row - shore->window[1]) * ShoreWindow + uint32_t(column - shore->window[0])];
}

// Going from columns 0..9 to 1..10, end excluded, releases column 0, moves columns 1 to 8 one slot
// down and builds column 9. The cells are first taken out into a copy because old and new slots
// overlap.
void MoveWindow(Shore* shore, const int32_t next[4]) {
    ShoreCell old[ShoreWindow * ShoreWindow];
    int32_t was[4];
    for (int i = 0; i < 4; ++i) was[i] = shore->window[i];
    for (uint32_t k = 0; k < ShoreWindow * ShoreWindow; ++k) {
        old[k].parts = shore->cells[k].parts;
        old[k].rates = static_cast<Array<float>&&>(shore->cells[k].rates);
        old[k].a = shore->cells[k].a;
        old[k].b = shore->cells[k].b;
        shore->cells[k].parts = 0;
        shore->cells[k].rates = Array<float>();
        shore->cells[k].a = shore->cells[k].b = HGrModel::None;
    }
    auto inside = [](const int32_t w[4], int32_t x, int32_t y) { return x >= w[0] && x < w[2] && y >= w[1] && y < w[3]; };
    // The window has to change before the loop below, since CellAt places the kept cells by it.
    for (int i = 0; i < 4; ++i) shore->window[i] = next[i];
    // Cells that stay move to their new place; the others are released.
    for (int32_t y = was[1]; y < was[3]; ++y) {
        for (int32_t x = was[0]; x < was[2]; ++x) {
            ShoreCell& from = old[uint32_t(y - was[1]) * ShoreWindow + uint32_t(x - was[0])];
            if (inside(next, x, y)) {
                ShoreCell* to = CellAt(shore, x, y);
                to->parts = from.parts;
                to->rates = static_cast<Array<float>&&>(from.rates);
                to->a = from.a;
                to->b = from.b;
                // The models now belong to the new slot; clearing the old handles leaves them one
                // owner.
                from.a = from.b = HGrModel::None;
                // The top bit tells a kept cell with no parts from a new one; without it, empty
                // cells would be built again on every move. The next loop clears it before parts
                // is used as a count.
                to->parts |= 0x80000000u; // kept
            } else {
                ShrCellRelease(&from);
            }
        }
    }
    for (int32_t y = next[1]; y < next[3]; ++y) {
        for (int32_t x = next[0]; x < next[2]; ++x) {
            ShoreCell* cell = CellAt(shore, x, y);
            if (cell->parts & 0x80000000u)
                cell->parts &= ~0x80000000u;
            else
                ShrCellBuild(shore, cell, x, y);
        }
    }
}

} // namespace

// The window starts empty and no cell is built here; the first ShoreUpdate does that. Until
// ShoreSetLight is called the waves are white.
Shore* ShoreCreate(const Rect& r) {
    auto* shore = new Shore();
    shore->chains.SetStep(16);
    shore->rect[0] = r.left;
    shore->rect[1] = r.top;
    shore->rect[2] = r.right;
    shore->rect[3] = r.bottom;
    const float width = r.right - r.left, height = r.bottom - r.top;
    // A position outside a map of nonzero size cannot equal a clamped camera position, so the
    // first update sees a move.
    shore->last = {r.left - width, r.bottom + height, 0.0f};
    // Rounds to whole cells: 3.4 cells give 3, and 3.5 give 4. A size that is NaN, not positive or
    // too large gives 0, which leaves the window empty.
    const float ex = std::floor(width / ShoreCellSize + 0.5f), ey = std::floor(height / ShoreCellSize + 0.5f);
    shore->extent[0] = ex > 0 && ex < 1e6f ? int32_t(ex) : 0;
    shore->extent[1] = ey > 0 && ey < 1e6f ? int32_t(ey) : 0;
    for (auto& cell : shore->cells) {
        cell.parts = 0;
        cell.a = cell.b = HGrModel::None;
    }
    shore->window[0] = shore->window[1] = shore->window[2] = shore->window[3] = 0;
    // No clamped camera falls in this cell, so the first update fills the window.
    shore->cell[0] = shore->cell[1] = INT32_MIN;
    shore->time = 0.0;
    shore->lightDir = {0, 0, 0};
    shore->light[0] = shore->light[1] = shore->light[2] = 255;
    shore->material = 1;
    shore->drawn.SetStep(64);
    return shore;
}

void ShrChainFree(ShoreChain* chain) { delete chain; }

// The shore owns its chains and the models in its cells, so both go before the record.
void ShoreDestroy(Shore* shore) {
    ED_ASSERT(shore != nullptr, kSource, 100);
    for (auto& cell : shore->cells) ShrCellRelease(&cell);
    for (uint32_t i = 0; i < shore->chains.Count(); ++i) ShrChainFree(shore->chains[i]);
    delete shore;
}

void ShoreWave(float p, float* offset, float* intensity) {
    if (p < 0.5f) {
        *offset = float(std::sin(p * kPi) * 1.0625 - 1.0);
        *intensity = float(0.4 * std::pow(2.0 * p, 8.0) + 0.5);
    } else {
        const double q = p - 0.5;
        *offset = float(std::cos(q * kPi / 2.0) * 1.0625 - 1.0);
        *intensity = float(std::cos(q * kPi) * 0.9);
    }
}

void ShoreUpdate(Shore* shore, const Vector3& camera, float elapsed, float water) {
    ED_ASSERT(shore != nullptr, kSource, 130);
    float x = camera.x, y = camera.y;
    // The negated comparison also catches NaN, which ends up on the map's edge.
    if (!(x >= shore->rect[0])) x = shore->rect[0];
    if (x > shore->rect[2]) x = shore->rect[2];
    if (!(y >= shore->rect[1])) y = shore->rect[1];
    if (y > shore->rect[3]) y = shore->rect[3];
    if (x != shore->last.x || y != shore->last.y) {
        shore->last = {x, y, camera.z};
        const int32_t cx = CellOf(x, shore->rect[0]), cy = CellOf(y, shore->rect[1]);
        if (cx != shore->cell[0] || cy != shore->cell[1]) {
            shore->cell[0] = cx;
            shore->cell[1] = cy;
            // Five cells on either side of the camera's, with the end excluded: cell 8 on a map 20
            // wide gives 3 to 14, and cell 2 gives 0 to 8. ShoreWindow must hold all eleven, or
            // CellAt would run rows into each other.
            const int32_t next[4] = {Clamp(cx - 5, 0, shore->extent[0]), Clamp(cy - 5, 0, shore->extent[1]),
                                     Clamp(cx + 6, 0, shore->extent[0]), Clamp(cy + 6, 0, shore->extent[1])};
            MoveWindow(shore, next);
        }
    }
    // Waves.
    shore->time += double(elapsed);
    // The light's bytes go to the part colour in their own order, the alpha after them.
    const Color32 rgb = uint32_t(shore->light[0]) | uint32_t(shore->light[1]) << 8 | uint32_t(shore->light[2]) << 16;
    for (int32_t row = shore->window[1]; row < shore->window[3]; ++row) {
        for (int32_t column = shore->window[0]; column < shore->window[2]; ++column) {
            ShoreCell* cell = CellAt(shore, column, row);
            if (cell->a == HGrModel::None) continue;
            GrTransPush(2);
            GrTransLoadIdentity(2);
            // Water below zero lowers the models with it, so -3 moves them down by 3; water above
            // zero leaves them at their own height.
            GrTransTranslate(2, {0.0f, 0.0f, water <= 0.0f ? water : 0.0f});
            GrModelSetTransform(cell->a, 0);
            if (cell->b != HGrModel::None) GrModelSetTransform(cell->b, 0);
            GrTransPop(2, 1);
            for (uint32_t i = 0; i < cell->parts; ++i) {
                const double r = cell->rates[i];
                // The two layers run half a period apart. With a period of 4 at time 5 the phases
                // are 0.25 and 0.75. A period of 0 holds both at 0.5, which also avoids dividing
                // by zero.
                const float phases[2] = {r == 0.0 ? 0.5f : float(std::fmod(shore->time / r, 1.0)),
                                         r == 0.0 ? 0.5f : float(std::fmod((0.5 * r + shore->time) / r, 1.0))};
                const HGrModel models[2] = {cell->a, cell->b};
                const float shift[2] = {0.0f, -0.65f};
                for (int layer = 0; layer < 2; ++layer) {
                    if (models[layer] == HGrModel::None) continue;
                    float offset = 0, intensity = 0;
                    // fmod keeps the sign of its input, so a negative rate gives a negative phase,
                    // which is brought back into range here.
                    ShoreWave(phases[layer] < 0.0f ? phases[layer] + 1.0f : phases[layer], &offset, &intensity);
                    GrTransPush(3);
                    GrTransLoadIdentity(3);
                    GrTransTranslate(3, {shift[layer], offset, 0.0f});
                    GrModelSetTextureTransform(models[layer], i);
                    GrTransPop(3, 1);
                    double a = std::floor(double(intensity) * 255.0);
                    a = a < 0 ? 0 : (a > 255 ? 255 : a);
                    // Light bytes 10, 20, 30 with alpha 127 give 0x7F1E140A.
                    const Color32 color = rgb | uint32_t(a) << 24;
                    GrModelSetPartColor(models[layer], i, &color);
                }
            }
        }
    }
}

// Adds the second colour to the first scaled by direction.z: with both bytes 100, both intensities
// 1 and z 0.5 the result is about 150. ShoreUpdate picks the new light up on its next call.
void ShoreSetLight(Shore* shore, const Vector3& direction, const uint8_t color1[3], float intensity1,
                   const uint8_t color2[3], float intensity2) {
    ED_ASSERT(shore != nullptr && color1 != nullptr && color2 != nullptr, kSource, 200);
    for (int i = 0; i < 3; ++i) {
        const float c1 = float(color1[i]) * intensity1 / 255.0f, c2 = float(color2[i]) * intensity2 / 255.0f;
        float v = std::floor((c2 + direction.z * c1) * 255.0f);
        // Catches NaN as well as negative sums, before the conversion to a byte.
        if (!(v >= 0.0f)) v = 0.0f;
        if (v > 255.0f) v = 255.0f;
        shore->light[i] = uint8_t(v);
    }
    shore->lightDir = direction;
}

// Appends the models of the visible cells and returns how many it added. The list does not take
// them over: a later window move may close them.
uint32_t ShoreRender(Shore* shore, Array<HGrModel>* list) {
    ED_ASSERT(shore != nullptr && list != nullptr, kSource, 220);
    const int32_t camColumn = CellOf(shore->last.x, shore->rect[0]);
    // The mask counts rows from the top edge, while the cells count them from the bottom, so the
    // camera's row is measured from rect[3].
    const int32_t camRow = int32_t(std::floor((shore->rect[3] - shore->last.y) / ShoreCellSize));
    const uint32_t* bits = MapGetVisMask(0, 4);
    uint32_t added = 0;
    for (int32_t row = shore->window[3] - 1; row >= shore->window[1]; --row) {
        // Half a cell is taken off so that rounding works from the cell's middle, away from the
        // edges. On a map 10 cells high, row 9 gives 0 and row 0 gives 9.
        const int32_t topRow = int32_t(std::floor((shore->rect[3] - (shore->rect[1] + ShoreCellSize * float(row))) /
                                                  ShoreCellSize - 0.5f));
        const int32_t by = topRow - camRow + 12;
        for (int32_t column = shore->window[0]; column < shore->window[2]; ++column) {
            // The mask is 25 by 25 with the camera at bit 12 of row 12, so a cell two columns to
            // its right is bit 14.
            const int32_t bx = column - camColumn + 12;
            if (bx < 0 || bx >= 25 || by < 0 || by >= 25) continue;
            if (!(bits[by] >> bx & 1u)) continue;
            ShoreCell* cell = CellAt(shore, column, row);
            if (cell->a != HGrModel::None) {
                list->Add(cell->a);
                ++added;
            }
            if (cell->b != HGrModel::None) {
                list->Add(cell->b);
                ++added;
            }
        }
    }
    return added;
}

void ShoreChunkCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record) {
    ED_ASSERT(record != nullptr && record->shore == nullptr, kSource, 270);
    record->shore = ShoreCreate(record->params.rect);
}

// Returns 0 when the data is refused, and the record then keeps its null shore.
uint32_t ShoreChunkLoad(uint32_t encoding, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                        const wchar_t* deps, MsProgress*, MapRecord* record) {
    ED_ASSERT(record != nullptr && record->shore == nullptr, kSource, 276);
    ED_ASSERT(encoding == MapEncodingBloated, kSource, 277);
    Shore* shore = ShoreLoad(record->params.rect, data, size, deps);
    if (!shore) return 0;
    record->shore = shore;
    return 1;
}

void ShoreChunkDestroy(uint32_t, MapRecord* record) {
    if (!record || !record->shore) return;
    ShoreDestroy(static_cast<Shore*>(record->shore));
    // Cleared so that a later create or load passes its check for an empty record.
    record->shore = nullptr;
}
