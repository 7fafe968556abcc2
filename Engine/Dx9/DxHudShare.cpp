// DxHudShare: the performance HUD of both back ends: samples, views, layout, text textures made
// with GDI, drawing through the device seam, selection and toggles.
#include "Engine/Dx9/DxHudShare.h"

#include "Os/OsWin.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

namespace {

// Keeps one view per graph id and draws the selected one through the device seam. DxHudSetOn has
// to make the list first; DxHudAddSample then creates a view on a graph's first sample and passes
// the values to DxHudPush, which moves one vertex per series. DxHudDraw chooses a view, has
// DxHudLayout rebuild its geometry when the back buffer's size or a toggle changed, and sends the
// stored vertex arrays. Until that first layout a view has no columns, so its samples are dropped.
// DxHudDestroy needs the seam still alive, because the textures are released through it.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kGrey = 0xFF7F7F7Fu;
constexpr uint32_t kDimmed = 0xFFC0C0C0u;
constexpr uint32_t kTextWidth = 128;
constexpr uint32_t kRow = 16;

// Gives the smallest power of two that holds the rows: 3 rows need 48 pixels and get 64, 10 rows
// need 160 and get 256. No rows count as one, so the height is at least 16 and TextQuad can divide
// by it.
uint32_t TextHeight(uint32_t rows) {
    uint32_t need = kRow * (rows ? rows : 1), h = 1;
    while (h < need) h <<= 1;
    return h;
}

// Draws the strings with GDI and copies their coverage into the texture's alpha.
void MakeText(DxHudDevice* device, DxHudText* text, uint32_t n, const wchar_t* const* strings) {
    // Rows and height are set before the texture can fail: DxHudLayout reads a nonzero row count
    // as "already made", and TextQuad divides by the height either way.
    text->rows = n;
    text->height = TextHeight(n);
    text->texture = device->CreateTexture(kTextWidth, text->height);
    if (!text->texture) return; // its quads are drawn without a texture
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // The screen's DC serves only as the model for the memory DC and goes back at once.
    ReleaseDC(nullptr, screen);
    HFONT font = CreateFontW(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Verdana");
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = static_cast<LONG>(kTextWidth);
    bi.bmiHeader.biHeight = -static_cast<LONG>(text->height); // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &pixels, nullptr, 0) : nullptr;
    // A missing font does not count as failure, since the memory DC then keeps its default font.
    // Each handle is freed only if it was made.
    if (!dc || !bitmap || !pixels) {
        LogPrintfA(2, "DxHud: no GDI surface for the HUD's text\n");
        if (bitmap) DeleteObject(bitmap);
        if (font) DeleteObject(font);
        if (dc) DeleteDC(dc);
        return;
    }
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    // White on black makes every colour channel of a pixel equal to the glyph's coverage there;
    // the copy below relies on this.
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    std::memset(pixels, 0, static_cast<size_t>(kTextWidth) * text->height * 4);
    for (uint32_t i = 0; i < n; ++i)
        TextOutW(dc, 0, static_cast<int>(kRow * i), strings[i], static_cast<int>(wcslen(strings[i])));
    // GDI may batch its calls, so the text has to be flushed out before the bitmap's memory is
    // read directly.
    GdiFlush();
    void* bits = nullptr;
    uint32_t pitch = 0;
    if (device->LockTexture(text->texture, &bits, &pitch)) {
        for (uint32_t y = 0; y < text->height; ++y) {
            const auto* from = static_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * kTextWidth * 4;
            // The two sides step differently: a bitmap row is 128 * 4 = 512 bytes, while a texture
            // row is as long as the pitch the lock returned.
            auto* to = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * pitch);
            // Byte 2 of a bitmap pixel is red, here the coverage. A half-covered pixel of 0x80
            // becomes 0x80FFFFFF, and an untouched one 0x00FFFFFF, fully transparent.
            for (uint32_t x = 0; x < kTextWidth; ++x) to[x] = 0x00FFFFFFu | static_cast<uint32_t>(from[x * 4 + 2]) << 24;
        }
        device->UnlockTexture(text->texture);
    }
    // The old objects are selected back first, because GDI objects must not be deleted while a DC
    // still holds them.
    if (oldFont) SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    if (font) DeleteObject(font);
    DeleteDC(dc);
}

void FreeText(DxHudDevice* device, DxHudText* text) {
    if (text->texture) device->ReleaseTexture(text->texture);
    text->texture = nullptr;
    text->quads.Release();
}

// Two triangles over 128 x 16 pixels from (x, y) (floored), showing text row r.
void TextQuad(DxHudText* text, float x, float y, uint32_t r, uint32_t tint) {
    x = std::floor(x);
    y = std::floor(y);
    // Row 9 of a ten-row texture, 256 high, spans v = 144/256 to 160/256, that is 0.5625 to 0.625.
    float v0 = static_cast<float>(r * kRow) / static_cast<float>(text->height);
    float v1 = static_cast<float>((r + 1) * kRow) / static_cast<float>(text->height);
    float x1 = x + kTextWidth, y1 = y + kRow;
    const DxHudTextVertex corners[4] = {{x, y, 0, 1, tint, 0, v0},
                                        {x1, y, 0, 1, tint, 1, v0},
                                        {x, y1, 0, 1, tint, 0, v1},
                                        {x1, y1, 0, 1, tint, 1, v1}};
    // The triangles share the edge between corners 1 and 2, and both run clockwise on screen.
    static const uint32_t kOrder[6] = {0, 1, 2, 2, 1, 3};
    for (uint32_t i : kOrder) text->quads.Add(corners[i]);
}

// Vertices are added in pairs, which lets DxHudDraw take half the vertex count as the number of
// lines.
void Line(Array<DxHudLineVertex>* lines, float x0, float y0, float x1, float y1, uint32_t color) {
    lines->Add(DxHudLineVertex{x0, y0, 0, 1, color});
    lines->Add(DxHudLineVertex{x1, y1, 0, 1, color});
}

void Frame(Array<DxHudLineVertex>* lines, float left, float top, float right, float bottom, uint32_t color) {
    Line(lines, left, top, right, top, color);
    Line(lines, right, top, right, bottom, color);
    Line(lines, right, bottom, left, bottom, color);
    Line(lines, left, bottom, left, top, color);
}

// The view was built by placement new in MemAlloc memory, so it is destroyed by hand and returned
// with MemFree. The caller's list entry still points at it afterwards and must be cleared or
// discarded.
void DestroyView(DxHudDevice* device, DxPerfGraphView* v) {
    FreeText(device, &v->header);
    FreeText(device, &v->values);
    FreeText(device, &v->legend);
    FreeText(device, &v->toggles);
    v->~DxPerfGraphView();
    MemFree(v);
}

DxPerfGraphView* CreateView(DxHudDevice* device, uint32_t id, const GrDdiPerfGraphInfo& info) {
    void* mem = MemAlloc(sizeof(DxPerfGraphView), 0, "DxHud", 100);
    // Fields not set below count on these zeros: a width and height of 0 make the first DxHudDraw
    // lay the view out, and 0 columns make DxHudPush ignore samples until then.
    MemZero(mem, sizeof(DxPerfGraphView));
    auto* v = new (mem) DxPerfGraphView;
    v->id = id;
    v->minimum = info.minimum;
    v->maximum = info.maximum;
    // 32 is the size of the names array here and of the values array in DxHudAddSample; for the
    // toggles it is also the number of bits in the mask.
    v->seriesCount = info.seriesCount > 32 ? 32 : info.seriesCount;
    v->toggleCount = info.labelCount > 32 ? 32 : info.labelCount;
    // The renderer's value starts at -1, never stored: no toggle set.
    v->toggleMask = info.backEndValue == -1 ? 0u : static_cast<uint32_t>(info.backEndValue);
    for (uint32_t i = 0; i < v->seriesCount; ++i) v->colors.Add(info.seriesColors ? info.seriesColors[i] : kWhite);
    v->series.Extend(v->seriesCount, true);
    static const wchar_t kEmpty[] = L"";
    const wchar_t* names[32];
    for (uint32_t i = 0; i < v->seriesCount; ++i)
        names[i] = info.seriesNames && info.seriesNames[i] ? info.seriesNames[i] : kEmpty;
    MakeText(device, &v->legend, v->seriesCount, names);
    // Without toggles the text keeps 0 rows, by which DxHudLayout knows to leave out the toggle
    // box.
    if (v->toggleCount) {
        for (uint32_t i = 0; i < v->toggleCount; ++i) names[i] = info.labels && info.labels[i] ? info.labels[i] : kEmpty;
        MakeText(device, &v->toggles, v->toggleCount, names);
    }
    // The order matters: DxHudLayout picks these captions by row number, 0, 1 and 2.
    const wchar_t* headers[3] = {info.title ? info.title : kEmpty, L"Legend", L"Toggles"};
    MakeText(device, &v->header, 3, headers);
    return v;
}

DxPerfGraphView* ViewOf(DxPerfHudList* list, uint32_t id) {
    return list && id < list->graphs.Count() ? list->graphs[id] : nullptr;
}

} // namespace

void DxHudValueLabel(float minimum, float maximum, uint32_t i, wchar_t* out, uint32_t capacity) {
    float range = maximum - minimum;
    double value = static_cast<double>(minimum) + static_cast<double>(range) * i / 10.0;
    // The range alone decides the format. From 0 to 60 label 3 reads "18", since 60 is a multiple
    // of ten; from 0 to 25 the remainder is 5 and label 3 reads "7.50".
    bool decimals = std::fmod(static_cast<double>(range), 10.0) >= 0.01;
    char text[64];
    std::snprintf(text, sizeof text, decimals ? "%0.2f" : "%0.0f", value);
    uint32_t k = 0;
    // Stops one short of the capacity to leave room for the terminator; a capacity of 0 writes
    // nothing.
    for (; text[k] && k + 1 < capacity; ++k) out[k] = static_cast<wchar_t>(text[k]);
    if (capacity) out[k] = 0;
}

void DxHudLayout(DxPerfGraphView* v, DxHudDevice* device, uint32_t width, uint32_t height) {
    // The curves are reset only when the size changes, so a relayout after a toggle key keeps the
    // samples already drawn.
    bool resized = v->width != width || v->height != height;
    v->width = width;
    v->height = height;
    v->relayout = 0;
    // Signed, so that a buffer narrower than 192 pixels gives a negative width and no columns
    // instead of wrapping. At 1024 x 768 the graph is 832 wide with 416 columns, and runs from y =
    // 154 to 614.
    int32_t graphWidth = static_cast<int32_t>(width) - 192;
    uint32_t h = height * 60 / 100;
    v->left = 4;
    v->right = static_cast<float>(4 + graphWidth);
    v->top = static_cast<float>((height - h) / 2);
    v->bottom = v->top + static_cast<float>(h);
    if (resized) {
        v->columns = graphWidth > 0 ? static_cast<uint32_t>(graphWidth) / 2 : 0;
        for (uint32_t s = 0; s < v->seriesCount; ++s) {
            Array<DxHudLineVertex>& col = v->series[s];
            col.Truncate(0);
            for (uint32_t k = 0; k < v->columns; ++k)
                col.Add(DxHudLineVertex{static_cast<float>(4 + 2 * k), v->bottom, 0, 1, v->colors[s]});
        }
        // A smaller buffer has fewer columns: the sweep restarts instead of dropping samples.
        if (v->writePos >= v->columns) v->writePos = 0;
    }
    v->lines.Truncate(0);
    Frame(&v->lines, v->left, v->top, v->right, v->bottom, kWhite);
    for (uint32_t i = 1; i <= 9; ++i) {
        float y = v->top + static_cast<float>(i * h / 10);
        Line(&v->lines, v->left + 1, y, v->right, y, kGrey);
    }
    // Made once per view, since the range is fixed when the view is created.
    if (!v->values.rows) {
        wchar_t labels[10][32];
        const wchar_t* rows[10];
        for (uint32_t i = 1; i <= 10; ++i) {
            DxHudValueLabel(v->minimum, v->maximum, i, labels[i - 1], 32);
            rows[i - 1] = labels[i - 1];
        }
        MakeText(device, &v->values, 10, rows);
    }
    v->values.quads.Truncate(0);
    // Counts down from the top: a = 0 shows row 9, the label of the maximum. The 8 pixels centre a
    // 16-pixel row on its grid line.
    for (uint32_t a = 0; a < 10; ++a)
        TextQuad(&v->values, v->right + 1, v->top + static_cast<float>(a * h / 10) - 8, 9 - a, kWhite);
    // The legend, right of the graph.
    float legendLeft = std::floor(static_cast<float>(static_cast<int32_t>(width) - 124));
    float legendTop = std::floor(v->top);
    float legendBottom = legendTop + static_cast<float>(16 * v->seriesCount);
    Frame(&v->lines, legendLeft, legendTop, legendLeft + 120, legendBottom, kWhite);
    v->legend.quads.Truncate(0);
    for (uint32_t i = 0; i < v->seriesCount; ++i)
        TextQuad(&v->legend, legendLeft + 2, legendTop + static_cast<float>(16 * i), i, v->colors[i]);
    v->header.quads.Truncate(0);
    TextQuad(&v->header, std::floor(v->left) + 1, std::floor(v->top) - 16, 0, kWhite);
    TextQuad(&v->header, legendLeft + 1, legendTop - 16, 1, kWhite);
    // The toggles below the legend.
    v->toggles.quads.Truncate(0);
    if (v->toggles.rows) {
        // The gap of 20 leaves room for the 16-pixel "Toggles" caption above the box.
        float top = legendBottom + 20;
        Frame(&v->lines, legendLeft, top, legendLeft + 120, top + static_cast<float>(20 * v->toggleCount), kWhite);
        for (uint32_t i = 0; i < v->toggleCount; ++i) {
            float y = std::floor(top + 2 + static_cast<float>(20 * i));
            Frame(&v->lines, legendLeft + 2, y, legendLeft + 18, y + 16, kWhite);
            bool set = v->toggleMask >> i & 1;
            if (set) {
                Line(&v->lines, legendLeft + 3, y + 8, legendLeft + 2 + 16.0f / 3, y + 14, kWhite);
                Line(&v->lines, legendLeft + 2 + 16.0f / 3, y + 14, legendLeft + 17, y + 1, kWhite);
            }
            TextQuad(&v->toggles, legendLeft + 20, y, i, set ? kWhite : kDimmed);
        }
        TextQuad(&v->header, legendLeft + 1, top - 16, 2, kWhite);
    }
}

void DxHudPush(DxPerfGraphView* v, const float* values) {
    if (v->columns == 0 || v->writePos >= v->columns) return;
    float range = v->maximum - v->minimum;
    for (uint32_t s = 0; s < v->seriesCount; ++s) {
        // With a range of 0 to 60 and the graph from y = 154 to 614, a value of 15 gives d = 0.25
        // and y = 154 + 460 * 0.75 = 499.
        float d = (values[s] - v->minimum) / range;
        // An empty range with the value on it gives 0/0. NaN would pass both comparisons of the
        // clamp below and reach the vertex, so it is drawn at the top.
        if (std::isnan(d)) d = 1.0f;
        d = d < 0.0f ? 0.0f : d > 1.0f ? 1.0f : d;
        v->series[s][v->writePos].y = v->top + (v->bottom - v->top) * (1.0f - d);
    }
    // The write position wraps to the left edge, so new samples overwrite the oldest in place and
    // the curve does not shift.
    if (++v->writePos == v->columns) v->writePos = 0;
}

void DxHudSetOn(DxPerfHudList** list, DxHudDevice* device, bool on) {
    // Switching off a HUD that was never on creates nothing. Later, hiding keeps the list, and
    // samples are still collected while it is hidden.
    if (!*list) {
        if (!on) return;
        void* mem = MemAlloc(sizeof(DxPerfHudList), 0, "DxHud", 200);
        MemZero(mem, sizeof(DxPerfHudList));
        *list = new (mem) DxPerfHudList;
        (*list)->graphs.SetStep(64);
        (*list)->graphs.Extend(1, true);
    }
    (*list)->device = device;
    (*list)->visible = on ? 1 : 0;
}

void DxHudAddSample(DxPerfHudList* list, const GrDdiCallbacks& cb, uint32_t slot, uint32_t graphId,
                    const uint32_t* samples) {
    if (!list || graphId == 0) return;
    // Ids index the array directly, so a stray large id would otherwise grow it to that size.
    if (graphId >= 0x10000) {
        LogPrintfA(2, "DxHud: graph id %u out of range\n", graphId);
        return;
    }
    if (graphId >= list->graphs.Count()) list->graphs.Extend(graphId + 1, true);
    DxPerfGraphView*& v = list->graphs[graphId];
    if (!v) {
        GrDdiPerfGraphInfo info{};
        info.backEndValue = -1;
        if (cb.DdiPerfGraphDescribe) cb.DdiPerfGraphDescribe(graphId, &info);
        // Without a definition no view is stored, and the graph's next sample asks again.
        if (info.seriesCount == 0) return;
        v = CreateView(list->device, graphId, info);
        if (cb.DdiObjectResident) cb.DdiObjectResident(slot, 7, graphId);
    }
    if (!samples) return;
    float values[32];
    // The samples are float bit patterns, so they are copied as bytes, not converted. CreateView's
    // limit of 32 series keeps the copy inside the array.
    std::memcpy(values, samples, v->seriesCount * sizeof(float));
    DxHudPush(v, values);
}

void DxHudReleaseGraph(DxPerfHudList* list, uint32_t graphId) {
    DxPerfGraphView* v = ViewOf(list, graphId);
    if (!v) return;
    DestroyView(list->device, v);
    // Cleared before DxHudSelect runs, whose search comes round to this entry last and would
    // select the destroyed view.
    list->graphs[graphId] = nullptr;
    if (list->selected == graphId) DxHudSelect(list, false);
}

void DxHudSelect(DxPerfHudList* list, bool previous) {
    if (!list || list->graphs.Empty()) return;
    uint32_t n = list->graphs.Count();
    uint32_t start = list->selected < n ? list->selected : 0;
    uint32_t at = start;
    do {
        // Steps with wrap-around: among 4 entries, the one before 0 is 3 and the one after 3 is 0.
        // Empty entries are passed over.
        at = previous ? (at == 0 ? n - 1 : at - 1) : (at + 1) % n;
        if (list->graphs[at]) {
            list->selected = at;
            return;
        }
    } while (at != start);
    // Reached only when no entry holds a view, the starting one included, so the selection becomes
    // 0.
    list->selected = list->graphs[start] ? start : 0;
}

void DxHudOnKey(DxPerfHudList* list, const GrDdiCallbacks& cb, uint32_t c) {
    DxPerfGraphView* v = list ? ViewOf(list, list->selected) : nullptr;
    if (!v) return;
    uint32_t bit;
    // '0' to '9' are bits 0 to 9 and 'a' to 'v' bits 10 to 31; 'w' to 'z' wrap round to bits 0 to
    // 3. Capitals are ignored.
    if (c >= '0' && c <= '9') bit = c - '0';
    else if (c >= 'a' && c <= 'z') bit = (c - 'a' + 10) % 32;
    else return;
    v->toggleMask ^= 1u << bit;
    // The tick marks are part of the stored geometry, so the next draw has to rebuild it.
    v->relayout = 1;
    if (cb.DdiPerfGraphSetSlot) cb.DdiPerfGraphSetSlot(v->id, static_cast<int32_t>(v->toggleMask));
}

bool DxHudWindowMessage(DxPerfHudList* list, const GrDdiCallbacks& cb, uint32_t message, uintptr_t wparam) {
    if (!list || !list->visible) return false; // a hidden HUD leaves the keys to the game
    if (message == WM_CHAR && wparam == 9) {
        DxHudSelect(list, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
        return true;
    }
    // Alt + character is taken whenever a graph is selected, even if DxHudOnKey finds no toggle
    // for it.
    if (message == WM_SYSCHAR && ViewOf(list, list->selected)) {
        DxHudOnKey(list, cb, static_cast<uint32_t>(wparam));
        return true;
    }
    return false;
}

void DxHudDraw(DxPerfHudList* list) {
    if (!list || !list->visible) return;
    if (!list->selected) DxHudSelect(list, false);
    DxPerfGraphView* v = ViewOf(list, list->selected);
    if (!v) return;
    DxHudDevice* d = list->device;
    uint32_t w = 0, h = 0;
    if (!d->BackBufferSize(&w, &h)) return;
    if (w != v->width || h != v->height || v->relayout) DxHudLayout(v, d, w, h);
    if (!d->BeginScene()) return;
    if (v->lines.Count() >= 2)
        d->Draw(DxHudLineList, v->lines.Count() / 2, v->lines.Data(), sizeof(DxHudLineVertex), kDxHudLineFvf, nullptr);
    // A strip of n vertices has n - 1 segments, so fewer than two columns draw nothing.
    for (uint32_t s = 0; s < v->seriesCount && v->columns >= 2; ++s)
        d->Draw(DxHudLineStrip, v->columns - 1, v->series[s].Data(), sizeof(DxHudLineVertex), kDxHudLineFvf,
                nullptr);
    const DxHudText* texts[4] = {&v->values, &v->header, &v->legend, &v->toggles};
    for (const DxHudText* t : texts)
        if (t->quads.Count() >= 3)
            d->Draw(DxHudTriangleList, t->quads.Count() / 3, t->quads.Data(), sizeof(DxHudTextVertex),
                    kDxHudTextFvf, t->texture);
    d->EndScene();
}

void DxHudDestroy(DxPerfHudList** list) {
    if (!*list) return;
    for (DxPerfGraphView*& v : (*list)->graphs)
        if (v) DestroyView((*list)->device, v);
    (*list)->~DxPerfHudList();
    MemFree(*list);
    *list = nullptr;
}
