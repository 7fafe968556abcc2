// UiCtlProgress: see UiCtlProgress.h.
#include "Ui/Controls/UiCtlProgress.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Const/ConstItem.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlTest.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiSpring.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Draws four looks of progress bar over the engine's bar: colour, tinted, thin and status. Each
// procedure names the engine bar as its base and keeps a record per frame; message 78 brings the
// values and a layer mask for the record's Draw, and message 79 says what changed. Materials are
// shared between the frames of a look, made on the first-use message and freed on the last-frame
// message. Fades, flashes and highlights run on the time tick, which adjusts the alpha or colour
// of models kept from the last drawing.
constexpr const char* kSource = "UiCtlProgress";

// Private read-back of the tests (answered by the skin on top).
enum : uint32_t {
    kMsgThinHighlight = kUiPrivateMsgBase + 0x151,
    kMsgFlashLevel = kUiPrivateMsgBase + 0x152,
    kMsgFadeLeft = kUiPrivateMsgBase + 0x153,
};

// --- Shared textures ------------------------------------------------------------------------

UiProgressRow s_colourRows[4] = {};
// Row 0 is the fill that gets the bar colour; row 1 is drawn over it in layer 5 and is not
// coloured.
UiProgressRow s_tintRows[2] = {};
// Rows 0 to 9 come from files, 10 to 17 are the team copies. UiProgressStatusRow returns indices
// into this table.
UiProgressRow s_statusRows[18] = {};
// A white unit square that each thin bar clones twice.
HGrModel s_thinQuad = HGrModel::None;
HFrameImageList s_pips = HFrameImageList::None;
// Counts looks and not frames: the tinted and the status procedure each take one reference in
// their first-use message.
uint32_t s_pipUsers = 0;

// A row over a whole texture. Cell rows (the colour and status rows) keep their texture rectangle
// half a texel inside the texture, as image-list cells do, so that the repeated first and last
// columns are not blended with the texture's other edge.
UiProgressRow RowOfTexture(HGrTexture texture, uint32_t op, uint32_t stage, uint32_t flags, float W, float H, float S,
                           float E, bool cell = true) {
    // For a 16 texel wide cell the inset is 0.03125, so s runs from 0.03125 to 0.96875.
    const float hu = cell ? 0.5f / W : 0.0f, hv = cell ? 0.5f / H : 0.0f;
    UiProgressRow row{HGrMaterial::None, hu, hv, 1 - hu, 1 - hv, W, H, S, E};
    row.material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, flags, 0);
    return row;
}

UiProgressRow RowOfFile(uint32_t fileId, uint32_t op, uint32_t stage, uint32_t flags, float W, float H, float S,
                        float E, bool cell = true) {
    // The flags of the toolkit's own texture cache: one level, never reduced.
    HGrTexture texture = GrTextureCreateFromFile(UiFileName(fileId), kGrTexNoReduce | kGrTexOneLevel);
    UiProgressRow row = RowOfTexture(texture, op, stage, flags, W, H, S, E, cell);
    // After this the row's material is the one handle left to the caller; FreeRows closes it.
    if (texture != HGrTexture::None) GrTextureClose(texture);
    return row;
}

void FreeRows(UiProgressRow* rows, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (rows[i].material != HGrMaterial::None) GrMaterialClose(rows[i].material);
        // Resets the slot so that no closed handle stays in the table until the next first use.
        rows[i] = UiProgressRow{};
    }
}

void PipsAcquire() {
    // The list is loaded by the first user; later users just raise the count.
    if (s_pipUsers++ == 0) s_pips = UiSkinListLoad(0, 7, 18, 10, 16, 32, 16, kUiProgressPips, 2);
}

void PipsRelease() {
    ED_ASSERT(s_pipUsers > 0, kSource, 100);
    if (s_pipUsers == 0) return;
    if (--s_pipUsers == 0) UiSkinListClose(&s_pips);
}

// --- Models ----------------------------------------------------------------------------------

struct PosTex {
    float x, y, z, u, v;
};

// Takes (x, y) to (-y, x), which undoes Turned.
const float kQuarterTurn[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};

// A square counts as horizontal.
bool IsVertical(FrameRect r) { return (r.y2 - r.y1) > (r.x2 - r.x1); }
// Takes (x, y) to (y, -x), so a standing bar becomes a lying one: {10, 20, 30, 120} turns into
// {20, -30, 120, -10}, 100 wide and 20 high. The x2 edge is negated into y1, which keeps the
// corners in order.
FrameRect Turned(FrameRect r) { return FrameRect{r.y1, -r.x2, r.y2, -r.x1}; }

void TurnBack(HGrModel model) {
    // Push and pop leave the object transform stack as it was found.
    GrTransPush(GrStackObject);
    GrTransMultiply(GrStackObject, kQuarterTurn);
    GrModelSetTransform(model, 0);
    GrTransPop(GrStackObject, 1);
}

void SetIdentity(HGrModel model) {
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    GrModelSetTransform(model, 0);
    GrTransPop(GrStackObject, 1);
}

// The textured bar's model (not yet added), or None.
HGrModel BuildBar(FrameRect rect, const UiProgressRow& row, uint32_t value, uint32_t maximum) {
    if (row.material == HGrMaterial::None) return HGrModel::None;
    // A vertical bar is laid down, built like a horizontal one and turned back by the model's
    // transform, so UiProgressBarQuads deals with one direction.
    const bool vertical = IsVertical(rect);
    const FrameRect r = vertical ? Turned(rect) : rect;
    const std::vector<UiProgressQuad> quads = UiProgressBarQuads(r, row, value, maximum);
    if (quads.empty()) return HGrModel::None;
    std::vector<PosTex> v;
    std::vector<uint16_t> idx;
    for (const UiProgressQuad& q : quads) {
        // Index of the quad's first vertex. Each quad adds four vertices and six indices, so the
        // second quad uses 4, 6, 5, 5, 6, 7.
        const uint16_t n = static_cast<uint16_t>(v.size());
        // The y2 edge gets t1 and the y1 edge t2, so the texture's t runs against y.
        v.push_back({q.x1, r.y2, 0, q.sA, row.t1});
        v.push_back({q.x2, r.y2, 0, q.sB, row.t1});
        v.push_back({q.x1, r.y1, 0, q.sA, row.t2});
        v.push_back({q.x2, r.y1, 0, q.sB, row.t2});
        for (uint16_t k : {0, 2, 1, 1, 2, 3}) idx.push_back(static_cast<uint16_t>(n + k));
    }
    HGrGeoset geoset = GrGeosetCreate(static_cast<uint32_t>(v.size()), 0x101, v.data(),
                                      static_cast<uint32_t>(idx.size()), idx.data(), 0);
    if (geoset == HGrGeoset::None) return HGrModel::None;
    const uintptr_t g = static_cast<uintptr_t>(geoset);
    HGrMaterial material = row.material;
    HGrModel model = GrModelCreate(1, &g, &material, nullptr, nullptr);
    // Closed before the result is checked, so the handle is released on failure too.
    GrGeosetClose(geoset);
    if (model == HGrModel::None) return model;
    if (vertical) TurnBack(model);
    else SetIdentity(model);
    GrModelSetLayer(model, 6);
    return model;
}

// Adds the bar (or the placeholder when the row is null) to the layer; the models added are
// appended to kept (references of the caller's).
void AddBar(FrameId frame, FrameRect rect, const UiProgressRow* row, uint32_t value, uint32_t maximum, uint32_t layer,
            std::vector<HGrModel>* kept) {
    if (row) {
        HGrModel model = BuildBar(rect, *row, value, maximum);
        // A row without a usable material draws nothing; the flat placeholder is for a null row.
        if (model == HGrModel::None) return;
        FrameAddModels(frame, 1, &model, layer);
        kept->push_back(model);
        return;
    }
    // Divides as double, since a float cannot hold every 32-bit value exactly. A maximum of 0
    // counts as empty.
    float f = maximum ? static_cast<float>(static_cast<double>(value) / maximum) : 0.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    const bool vertical = IsVertical(rect);
    // The fill grows from x1, or from y1 when vertical. 30 of 120 on a bar 200 wide fills 50 units
    // and leaves 150 for the rest.
    const FrameRect r = vertical ? FrameRect{rect.x1, rect.y1, rect.x2, rect.y1 + (rect.y2 - rect.y1) * f}
                                 : FrameRect{rect.x1, rect.y1, rect.x1 + (rect.x2 - rect.x1) * f, rect.y2};
    const FrameRect rest = vertical ? FrameRect{rect.x1, r.y2, rect.x2, rect.y2} : FrameRect{r.x2, rect.y1, rect.x2, rect.y2};
    HGrModel model = HGrModel::None;
    // Parts without area are skipped, so an empty bar is all rest and a full one all fill.
    if (r.x2 > r.x1 && r.y2 > r.y1) {
        UiSkinSolid(frame, r, kUiProgressPlaceholderFill, layer, &model);
        if (model != HGrModel::None) kept->push_back(model);
    }
    model = HGrModel::None;
    if (rest.x2 > rest.x1 && rest.y2 > rest.y1) {
        UiSkinSolid(frame, rest, kUiProgressPlaceholderRest, layer, &model);
        if (model != HGrModel::None) kept->push_back(model);
    }
}

void AddNine(FrameId frame, FrameRect rect, uint32_t fileId, uint32_t w, uint32_t h, FrameRect borders, bool thirds,
             uint32_t op, uint32_t layer, std::vector<HGrModel>* kept) {
    const uint32_t size[2] = {w, h};
    const FrameTextureArgs args{0, 0, w, h, op, 0};
    HGrModel model = HGrModel::None;
    // Borders are ignored in this mode, which is why such callers pass an empty rectangle.
    if (thirds) FrameAddNineSliceThirds(frame, rect, UiFileName(fileId), size, &args, layer, &model);
    else FrameAddNineSlice(frame, rect, borders, UiFileName(fileId), size, &args, layer, &model);
    if (model != HGrModel::None) kept->push_back(model);
}

void AddPips(FrameId frame, FrameRect rect, int32_t k, float ph, float gap, uint32_t layer, std::vector<HGrModel>* kept) {
    // Written as a negated comparison so that a height that is not a number is refused as well.
    if (k == 0 || !(ph > 0.0f) || s_pips == HFrameImageList::None) return;
    float cell[2] = {10, 16};
    FrameImageListGetCellSize(s_pips, cell);
    for (const FrameRect& p : UiProgressPipRects(rect, k, cell[0], cell[1], ph, gap)) {
        HGrModel model = HGrModel::None;
        // The sign of the count picks the picture: cell 1 for positive, cell 0 for negative.
        FrameAddImageListCell(frame, p, s_pips, k >= 1 ? 1 : 0, layer, &model);
        if (model != HGrModel::None) kept->push_back(model);
    }
}

void CloseAll(std::vector<HGrModel>* models) {
    for (HGrModel m : *models)
        if (m != HGrModel::None) GrModelClose(m);
    // Emptying the list keeps Release from closing handles a second time after Draw has closed
    // them.
    models->clear();
}

void CloseModel(HGrModel* model) {
    if (*model != HGrModel::None) GrModelClose(*model);
    *model = HGrModel::None;
}

// Clamps before scaling, so values outside 0 to 1 are allowed; 0.2 gives 51.
uint8_t AlphaOf(float x) { return static_cast<uint8_t>(std::clamp(MathRound(std::clamp(x, 0.0f, 1.0f) * 255.0f), 0, 255)); }

template <class T>
T* RecordOf(const FrameMsg* msg) {
    // Null before attach and again after Free, which the procedures use to fall through to the
    // default procedure.
    return msg->instance && *msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}

template <class T>
T* Allocate(const FrameMsg* msg) {
    ED_ASSERT(msg->instance != nullptr && *msg->instance == 0, kSource, 110);
    // Placement new into toolkit memory, so Free has to run the destructor by hand before MemFree.
    T* rec = new (MemAlloc(sizeof(T), 0, kSource, __LINE__)) T();
    rec->frame = msg->frame;
    *msg->instance = reinterpret_cast<uintptr_t>(rec);
    return rec;
}

template <class T>
void Free(const FrameMsg* msg) {
    T* rec = RecordOf<T>(msg);
    if (!rec) return;
    // Release must come first: the destructor would drop the vectors of model handles without
    // closing the models.
    rec->Release();
    rec->~T();
    MemFree(rec);
    *msg->instance = 0;
}

float Elapsed(intptr_t wparam) {
    const auto* e = reinterpret_cast<const float*>(wparam);
    return e ? e[1] : 0.0f; // the measured seconds, as the engine bar runs
}

FrameRect Grown(FrameRect r, float x1, float y1, float x2, float y2) { return FrameRect{r.x1 - x1, r.y1 - y1, r.x2 + x2, r.y2 + y2}; }

uint32_t LayerBit(uint32_t layer) { return 1u << layer; }

intptr_t AnswerSize(FrameId frame, intptr_t wparam, bool thin) {
    const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
    // Takes the whole available width. The height is three screen pixels for the thin bar and the
    // font height plus 2 for the others.
    if (q && q->answer)
        *q->answer = FrameSize{q->availableWidth, thin ? 3.0f * FramePixelSize() : FrameGetFontHeight(frame) + 2.0f};
    return 0;
}

intptr_t AnswerMargins(intptr_t lparam, float m) {
    if (auto* out = reinterpret_cast<FrameMargins*>(lparam)) *out = FrameMargins{m, m, m, m};
    return 0;
}

bool TextFits(FrameId frame, const CtlProgressBarRecord* bar) {
    // Vertical bars get no text. A horizontal one needs 85 percent of the font height, so a font
    // of 16 needs a bar at least 13.6 high.
    return !IsVertical(bar->rect) && (bar->rect.y2 - bar->rect.y1) >= 0.85f * FrameGetFontHeight(frame);
}

// --- Colour bar --------------------------------------------------------------------------------

struct ColourBar {
    FrameId frame = 0;
    // Indexed by layer number; Draw works on layers 4 to 9.
    std::vector<HGrModel> kept[10];
    float opacity = 1.0f;
    // Seconds left of the 0.3 second cross-fade, 0 when none runs.
    float fadeLeft = 0.0f;
    uint32_t previous = kUiProgressColourNone;
    uint32_t current = kUiProgressColourNone;
    // Held apart from the kept lists because its alpha follows the fade and not just the opacity.
    HGrModel fading = HGrModel::None;
    // 0 or 1 picks the flash texture, 2 means no flash.
    uint32_t flash = 2;
    float flashTime = 0.0f;
    float flashLevel = 0.0f;
    HGrModel flashModel = HGrModel::None;

    void Release() {
        for (auto& k : kept) CloseAll(&k);
        CloseModel(&fading);
        CloseModel(&flashModel);
    }
    void ApplyAlphas() {
        // The former colour lies over the new one and fades out to uncover it: alpha is 1 with 0.3
        // seconds left, 0.5 with 0.15 left and 0 at the end, each times the opacity.
        if (fading != HGrModel::None)
            GrModelSetAlpha(fading, AlphaOf((1.0f - UiProgressSmoothStep(fadeLeft, 0.3f)) * opacity));
        if (flashModel != HGrModel::None) GrModelSetAlpha(flashModel, AlphaOf(flashLevel * opacity));
        for (auto& k : kept)
            for (HGrModel m : k) GrModelSetAlpha(m, AlphaOf(opacity));
    }
    // A kind of 4 or more has no row, and AddBar then draws the flat placeholder.
    const UiProgressRow* Row(uint32_t kind) const { return kind < 4 ? &s_colourRows[kind] : nullptr; }

    void Draw(const CtlProgressBarRecord* bar) {
        const uint32_t mask = bar->layerMask;
        // Layers outside the mask are not redrawn, so their models must stay.
        for (uint32_t l = 4; l < 10; ++l)
            if (mask & LayerBit(l)) CloseAll(&kept[l]);
        const FrameRect r = bar->rect;
        if (mask & LayerBit(4)) AddBar(frame, r, Row(current), bar->value, bar->maximum, 4, &kept[4]);
        if (mask & LayerBit(5)) {
            CloseModel(&fading);
            if (fadeLeft > 0.0f) {
                std::vector<HGrModel> one;
                AddBar(frame, r, Row(previous), bar->value, bar->maximum, 5, &one);
                if (!one.empty()) fading = one[0];
                // AddBar can append more than one model. The fade drives the first, and the
                // references to the others are given back here.
                for (size_t i = 1; i < one.size(); ++i) GrModelClose(one[i]);
            }
        }
        if ((mask & LayerBit(6)) && bar->text && bar->text[0] && TextFits(frame, bar)) {
            Array<HGrModel> models;
            const FrameTextArgs args{FrameRect{r.x1, r.y1 - 1, r.x2, r.y2 - 1}, 0x15, -1, 0, 0xFFF0F0F0u, 0xFFFFFFFFu,
                                     nullptr};
            FrameAddText(frame, bar->text, &args, &models, 6);
            for (uint32_t i = 0; i < models.Count(); ++i) kept[6].push_back(models[i]);
        }
        if (mask & LayerBit(8))
            AddNine(frame, Grown(r, 3, 3, 4, 2), kUiProgressColourFrame, 32, 32, FrameRect{16, 16, 16, 16}, false, 7, 8,
                    &kept[8]);
        if (mask & LayerBit(9)) {
            CloseModel(&flashModel);
            if (flash != 2) {
                std::vector<HGrModel> one;
                // Uses the same grown rectangle as the frame in layer 8, so the flash covers it
                // exactly. Its model is held apart because its alpha is the flash level.
                AddNine(frame, Grown(r, 3, 3, 4, 2), flash == 0 ? kUiProgressFlash0 : kUiProgressFlash1, 32, 32,
                        FrameRect{16, 16, 16, 16}, false, 4, 9, &one);
                if (!one.empty()) flashModel = one[0];
            }
        }
        // Models built above do not carry the current opacity and fade yet.
        ApplyAlphas();
    }
    void Tick(float d) {
        if (fadeLeft > 0.0f) {
            fadeLeft = std::max(0.0f, fadeLeft - d);
            // At the end the layers are drawn anew, and Draw then closes the fading model and adds
            // none. Until then a change of alpha is enough.
            if (fadeLeft == 0.0f) FrameInvalidateLayers(frame, LayerBit(4) | LayerBit(5));
            else ApplyAlphas();
        }
        if (flash != 2) {
            flashTime += d;
            if (flashTime < 0.2f) {
                // Rises over the first 0.2 seconds: 0 at the start, 0.5 at 0.1 seconds, 1 at 0.2.
                // SmoothStep takes the time left, hence the subtraction.
                flashLevel = UiProgressSmoothStep(0.2f - flashTime, 0.2f);
            } else if (flashTime >= 1.2f) {
                // Cleared before the layer is invalidated, so the next Draw closes the flash model
                // and makes no new one.
                flash = 2;
                flashLevel = 0.0f;
                FrameInvalidateLayers(frame, LayerBit(9));
            } else {
                // Falls over one second: 1 at 0.2 seconds, 0.5 at 0.7 and 0 at 1.2.
                flashLevel = UiProgressSmoothStep(flashTime - 0.2f, 1.0f);
            }
            ApplyAlphas();
        }
    }
    void StartFlash(uint32_t which) {
        flash = which;
        // A flash started while another runs begins again from zero.
        flashTime = 0.0f;
        flashLevel = 0.0f;
        FrameSubscribe(frame, kFrameMsgTimeTick);
        FrameInvalidateLayers(frame, LayerBit(9));
    }
    void SetKind(uint32_t kind) {
        // The old colour is kept because layer 5 still has to draw it during the fade.
        previous = current;
        current = kind;
        // Fades run between two real colours; a change from or to none takes effect at once.
        if (previous == kUiProgressColourNone || current == kUiProgressColourNone) {
            fadeLeft = 0.0f;
        } else {
            fadeLeft = 0.3f;
            FrameSubscribe(frame, kFrameMsgTimeTick);
        }
        FrameInvalidateLayers(frame, LayerBit(4) | LayerBit(5));
    }
};

// --- Tinted bar ----------------------------------------------------------------------------------

struct FadingColour {
    // Seconds left of the 0.5 second fade. At 0 the colour is exactly the target.
    float left = 0.0f;
    Color32 from = 0xFFFFFFFFu;
    Color32 to = 0xFFFFFFFFu;

    Color32 Now() const {
        const float s = UiProgressSmoothStep(left, 0.5f);
        Color32 out = 0;
        // Blends the four bytes one by one, alpha included. From 0 to 200 with 0.25 seconds left
        // the weight is 0.5 and the byte 100.
        for (uint32_t shift = 0; shift < 32; shift += 8) {
            const float a = static_cast<float>((from >> shift) & 0xFF), b = static_cast<float>((to >> shift) & 0xFF);
            const uint32_t c = static_cast<uint32_t>(std::clamp(MathRound(a + (b - a) * s), 0, 255));
            out |= c << shift;
        }
        return out;
    }
    void Start(Color32 colour) {
        // Has to come first, while the old end colour and time still hold: a change in mid-fade
        // then goes on from the colour on screen and does not jump.
        from = Now();
        to = colour;
        left = 0.5f;
    }
};

struct TintBar {
    FrameId frame = 0;
    int32_t pips = 0;
    // The frame model and the bar model are held outside the kept lists so that Colour can
    // recolour them on each step of a fade.
    HGrModel frameArt = HGrModel::None;
    FadingColour frameColour;
    HGrModel barModel = HGrModel::None;
    FadingColour barColour;
    std::vector<HGrModel> kept[10];

    void Release() {
        for (auto& k : kept) CloseAll(&k);
        CloseModel(&frameArt);
        CloseModel(&barModel);
    }
    void Colour() {
        if (barModel != HGrModel::None) {
            const Color32 c = barColour.Now();
            GrModelSetColor(barModel, &c);
        }
        if (frameArt != HGrModel::None) {
            const Color32 c = frameColour.Now();
            GrModelSetColor(frameArt, &c);
        }
    }
    void Draw(const CtlProgressBarRecord* bar) {
        const uint32_t mask = bar->layerMask;
        for (uint32_t l = 4; l < 10; ++l)
            if (mask & LayerBit(l)) CloseAll(&kept[l]);
        const FrameRect r = bar->rect;
        if (mask & LayerBit(4)) {
            CloseModel(&barModel);
            std::vector<HGrModel> one;
            AddBar(frame, r, &s_tintRows[0], bar->value, bar->maximum, 4, &one);
            // The row pointer is not null here, so AddBar appends at most one model and nothing is
            // left over to close.
            if (!one.empty()) barModel = one[0];
        }
        if (mask & LayerBit(5)) AddBar(frame, r, &s_tintRows[1], bar->value, bar->maximum, 5, &kept[5]);
        // This look draws no text, so no label width is passed and the pips use their standard
        // gap.
        if (mask & LayerBit(6)) AddPips(frame, r, pips, FrameGetFontHeight(frame), 0.0f, 6, &kept[6]);
        if (mask & LayerBit(8)) {
            CloseModel(&frameArt);
            std::vector<HGrModel> one;
            AddNine(frame, Grown(r, 3, 3, 3, 3), kUiProgressTintFrame, 16, 16, FrameRect{}, true, 7, 8, &one);
            if (!one.empty()) frameArt = one[0];
        }
        // Gives the rebuilt models their current colours, which they would otherwise lack until
        // the next fade step.
        Colour();
    }
    void Tick(float d) {
        bool moving = false;
        for (FadingColour* c : {&frameColour, &barColour})
            if (c->left > 0.0f) {
                c->left = std::max(0.0f, c->left - d);
                // Also set on the step that reaches 0, so the exact end colour is applied once
                // before the ticks go idle.
                moving = true;
            }
        if (moving) Colour();
    }
};

// --- Thin bar ----------------------------------------------------------------------------------------

struct ThinBar {
    FrameId frame = 0;
    // Message 80 sets it to 1, and the ticks then let it swing back to its target.
    UiSpring highlight{0.5f, 0.0f, 0.0f, 0.0f};
    float opacity = 1.0f;
    // Both models are clones made at attach and live as long as the record. Drawing adds them
    // again, and changes of value or colour alter them in place.
    HGrModel background = HGrModel::None;
    HGrModel fill = HGrModel::None;
    Color32 tint = 0xFFFFFFFFu;

    void Release() {
        CloseModel(&background);
        CloseModel(&fill);
    }
    void Colours() {
        // Opacity enters squared, so 0.5 gives a quarter of full alpha, 64.
        const uint8_t a = AlphaOf(opacity * opacity);
        if (background != HGrModel::None) {
            // Black; just the alpha byte is set.
            const Color32 c = static_cast<Color32>(a) << 24;
            GrModelSetColor(background, &c);
        }
        if (fill != HGrModel::None) {
            const float h = std::clamp(highlight.current, 0.0f, 1.0f);
            Color32 c = static_cast<Color32>(a) << 24;
            // Handles three colour bytes and leaves out the tint's own alpha. The highlight pulls
            // each byte towards 255: 55 at a highlight of 0.5 becomes 155.
            for (uint32_t shift = 0; shift < 24; shift += 8) {
                const float ch = static_cast<float>((tint >> shift) & 0xFF);
                c |= static_cast<uint32_t>(std::clamp(MathRound(ch + (255.0f - ch) * h), 0, 255)) << shift;
            }
            GrModelSetColor(fill, &c);
        }
    }
    static void Place(HGrModel model, float x, float y, float w, float h) {
        if (model == HGrModel::None) return;
        GrTransPush(GrStackObject);
        GrTransLoadIdentity(GrStackObject);
        // Stretches the unit square to w by h and moves its corner to (x, y), so a new size needs
        // no new geometry.
        GrTransScaleTranslate(GrStackObject, Vector3{w, h, 1.0f}, Vector3{x, y, 0.0f});
        GrModelSetTransform(model, 0);
        GrTransPop(GrStackObject, 1);
    }
    void Geometry() {
        FrameSize size{0, 0};
        FrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
        // Before the first layout there is no size, and the models keep their last transform.
        if (!(size.w > 0.0f) || !(size.h > 0.0f)) return;
        const float p = FramePixelSize();
        // Rounds to whole screen pixels so that the one-pixel border comes out even.
        const float w = MathRoundF(size.w / p) * p, h = MathRoundF(size.h / p) * p;
        // Asked from the control itself, because layout and message 79 come here without a bar
        // record.
        const uint32_t value = CtlGet70(frame), maximum = CtlGet71(frame);
        float f = maximum ? static_cast<float>(static_cast<double>(value) / maximum) : 0.0f;
        f = std::clamp(f, 0.0f, 1.0f);
        // The fill lies within a border of one pixel. On a bar 102 pixels wide, 1 of 4 fills 25 of
        // the inner 100. The small minimum keeps the scale from becoming 0 for an empty bar.
        const float pixels = std::max(MathRoundF(f * (w - 2 * p) / p), 0.001f);
        Place(background, 0, 0, w, h);
        Place(fill, p, p, pixels * p, std::max(h - 2 * p, 0.0f));
    }
    void Draw(const CtlProgressBarRecord* bar) {
        // Brings both transforms up to date before the models are added.
        Geometry();
        if ((bar->layerMask & 1) && background != HGrModel::None) FrameAddModels(frame, 1, &background, 0);
        if ((bar->layerMask & 2) && fill != HGrModel::None) FrameAddModels(frame, 1, &fill, 1);
    }
    void Tick(float d) {
        // A spring at rest costs nothing on the tick.
        if (highlight.current == highlight.target && highlight.velocity == 0.0f) return;
        UiSpringStep(&highlight, d);
        Colours();
    }
};

// --- Status bar ----------------------------------------------------------------------------------------

struct StatusBar {
    FrameId frame = 0;
    uint32_t style = 0;
    float fadeLeft = 0.0f;
    uint32_t previous = kUiProgressStatusRowNone;
    HGrModel fading = HGrModel::None;
    uint32_t current = kUiProgressStatusRowNone;
    // A second value drawn in layer 5, -1 for none. It is 64 bits wide so that -1 and any unsigned
    // 32-bit maximum compare correctly.
    int64_t secondary = -1;
    int32_t pips = 0;
    // The starting type 9 and team 8 both stand for none and give the row none, which matches the
    // starting current row.
    uint32_t type = 9;
    uint32_t team = 8;
    // Grows and does not shrink, so the pips beside the label stay put while its text changes
    // width.
    float widestLabel = 0.0f;
    // Bit 1 is set by message 80, bit 2 by message 83.
    uint32_t overlays = 0;
    std::vector<HGrModel> kept[10];

    void Release() {
        for (auto& k : kept) CloseAll(&k);
        CloseModel(&fading);
    }
    const UiProgressRow* Row(uint32_t row) const { return row < 18 ? &s_statusRows[row] : nullptr; }
    void FadeAlpha() {
        // In the faint style the fading model has the same fixed alpha 60 as the rest of the bar.
        if (fading != HGrModel::None)
            GrModelSetAlpha(fading, (style & kUiProgressStatusFaint) ? 60
                                                                      : AlphaOf(1.0f - UiProgressSmoothStep(fadeLeft, 0.2f)));
    }
    void Draw(const CtlProgressBarRecord* bar) {
        const uint32_t mask = bar->layerMask;
        for (uint32_t l = 4; l < 10; ++l)
            if (mask & LayerBit(l)) CloseAll(&kept[l]);
        const FrameRect r = bar->rect;
        if (mask & LayerBit(4)) AddBar(frame, r, Row(current), bar->value, bar->maximum, 4, &kept[4]);
        if (mask & LayerBit(5)) {
            CloseModel(&fading);
            // The second value takes layer 5 before a fade does. At or above the maximum it is not
            // shown.
            if (secondary >= 0 && secondary < static_cast<int64_t>(bar->maximum)) {
                AddBar(frame, r, &s_statusRows[7], static_cast<uint32_t>(secondary), bar->maximum, 5, &kept[5]);
            } else if (fadeLeft > 0.0f) {
                std::vector<HGrModel> one;
                AddBar(frame, r, Row(previous), bar->value, bar->maximum, 5, &one);
                if (!one.empty()) fading = one[0];
                for (size_t i = 1; i < one.size(); ++i) GrModelClose(one[i]);
            }
        }
        if (mask & LayerBit(6)) {
            if (style & kUiProgressStatusWide)
                AddNine(frame, Grown(r, 7, 2, 7, 2), kUiProgressStatusFrameWide, 32, 32, FrameRect{}, true, 7, 6, &kept[6]);
            else
                AddNine(frame, Grown(r, 2, 2, 2, 2), kUiProgressStatusFrame, 16, 16, FrameRect{}, true, 7, 6, &kept[6]);
        }
        if (mask & LayerBit(8)) {
            bool labelled = false;
            const bool always = (style & kUiProgressStatusLabelAlways) != 0;
            if (bar->text && bar->text[0] && (always || TextFits(frame, bar))) {
                // The always-on label may be wider than the bar. Adding 5000 on both sides gives
                // it room and keeps the middle where it was.
                const FrameRect tr = always ? FrameRect{r.x1 - 5000, r.y1 - 1, r.x2 + 5000, r.y2 - 1}
                                            : FrameRect{r.x1, r.y1 - 1, r.x2, r.y2 - 1};
                const FrameTextArgs args{tr, 0x15, -1, 0, 0xFFF0F0F0u, 0xFFFFFFFFu, nullptr};
                Array<HGrModel> models;
                FrameAddText(frame, bar->text, &args, &models, 8);
                for (uint32_t i = 0; i < models.Count(); ++i) kept[8].push_back(models[i]);
                // Updated before the pips are placed, which use it as their gap.
                widestLabel = std::max(widestLabel, FrameMeasureText(frame, bar->text, &args).w);
                labelled = true;
            }
            // Pips share the label's layer because their place depends on it. Without a drawn
            // label they fall back to the standard gap.
            AddPips(frame, r, pips, FrameGetFontHeight(frame), labelled ? widestLabel : 0.0f, 8, &kept[8]);
        }
        if ((mask & LayerBit(9)) && overlays) {
            // The two flags select one of three textures, so both together are a picture of their
            // own and not two overlays.
            const uint32_t texture = overlays == 3 ? kUiProgressOverlayBoth : overlays == 2 ? kUiProgressOverlay1
                                                                                          : kUiProgressOverlay0;
            AddNine(frame, Grown(r, 2, 2, 2, 2), texture, 16, 16, FrameRect{}, true, 7, 9, &kept[9]);
        }
        // Just the layers rebuilt now need the alpha; the others got it when they were built.
        if (style & kUiProgressStatusFaint)
            for (uint32_t l = 4; l < 10; ++l)
                if (mask & LayerBit(l))
                    for (HGrModel m : kept[l]) GrModelSetAlpha(m, 60);
        FadeAlpha();
    }
    void SetRow() {
        const uint32_t row = UiProgressStatusRow(type, team);
        // Type and team arrive in separate messages, and one that does not change the row must not
        // restart the fade.
        if (row == current) return;
        previous = current;
        current = row;
        // No fade from or to an empty row, nor in the faint style, whose alpha is fixed.
        if (previous == kUiProgressStatusRowNone || current == kUiProgressStatusRowNone ||
            (style & kUiProgressStatusFaint)) {
            fadeLeft = 0.0f;
        } else {
            fadeLeft = 0.2f;
            FrameSubscribe(frame, kFrameMsgTimeTick);
        }
        FrameInvalidateLayers(frame, LayerBit(4) | LayerBit(5));
    }
    void Tick(float d) {
        if (!(fadeLeft > 0.0f)) return;
        fadeLeft = std::max(0.0f, fadeLeft - d);
        // The last step redraws both layers so that Draw drops the former row's model.
        if (fadeLeft == 0.0f) FrameInvalidateLayers(frame, LayerBit(4) | LayerBit(5));
        else FadeAlpha();
    }
};

// Names the engine's progress procedure as the one this skin sits on.
void NameBase(intptr_t wparam) { *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlProgressProc; }

// The colour bar's and the thin bar's shared textures; the status bar's rows.
void ColourRowsMake() {
    for (uint32_t k = 0; k < 4; ++k) s_colourRows[k] = RowOfFile(kUiProgressColourTextures[k], 7, 18, 0x3E0, 256, 16, 180, 186);
}

void StatusRowsMake() {
    for (uint32_t k = 0; k < 10; ++k) s_statusRows[k] = RowOfFile(kUiProgressStatusTextures[k], 7, 18, 0x3E0, 16, 16, 5, 4);
    // The team colours are tinted copies: the base must accept adjustments.
    HGrTexture base = GrTextureCreateFromFile(UiFileName(kUiProgressTeamBase), kGrTexModifiable | kGrTexKeepPixels);
    for (uint32_t k = 0; k < 8; ++k) {
        // Row 10 takes the tint of team 7; rows 11 to 17 take tints 1 to 7.
        const uint32_t team = k == 0 ? 7 : k;
        HGrTexture copy = base != HGrTexture::None ? GrTextureDuplicate(base) : HGrTexture::None;
        // A team without a tint entry keeps the untouched copy of the base.
        if (copy != HGrTexture::None) {
            if (const ConstColorAdjust* a = ConstColorGetTeamTint(team))
                GrTextureAdjustColor(copy, a->brightness, a->contrast, a->hue, a->saturation, a->value);
        }
        s_statusRows[10 + k] = RowOfTexture(copy, 7, 18, 0x3E0, 16, 16, 5, 4);
        // The copy is closed per team, and the base after the loop, since each pass duplicates it.
        if (copy != HGrTexture::None) GrTextureClose(copy);
    }
    if (base != HGrTexture::None) GrTextureClose(base);
}

void ThinQuadMake() {
    // With a plain white texture, the colour set on a clone decides what is seen.
    const Color32 white = 0xFFFFFFFFu;
    HGrTexture texture = GrTextureCreateSolid(&white);
    const uint32_t op = 7, stage = 26;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 0x3E0, 0);
    if (texture != HGrTexture::None) GrTextureClose(texture);
    // Corners from (0, 0) to (1, 1), so the scale in ThinBar::Place is directly the size.
    const PosTex v[4] = {{0, 0, 0, 0, 1}, {1, 0, 0, 1, 1}, {0, 1, 0, 0, 0}, {1, 1, 0, 1, 0}};
    const uint16_t idx[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, 0x101, v, 6, idx, 0);
    if (geoset != HGrGeoset::None && material != HGrMaterial::None) {
        const uintptr_t g = static_cast<uintptr_t>(geoset);
        s_thinQuad = GrModelCreate(1, &g, &material, nullptr, nullptr);
    }
    // Both handles are closed whether or not the model was made.
    if (geoset != HGrGeoset::None) GrGeosetClose(geoset);
    if (material != HGrMaterial::None) GrMaterialClose(material);
}

intptr_t ReadBack(intptr_t lparam, float value) {
    if (auto* out = reinterpret_cast<float*>(lparam)) *out = value;
    return 1;
}

} // namespace

// --- Algorithms ------------------------------------------------------------------------------------------

float UiProgressSmoothStep(float t, float d) {
    // t is the time left and not the time passed: the result rises from 0 at t = d to 1 at t = 0.
    // A duration of 0 counts as finished. With a quarter left, b is 0.75 and the result 0.84375.
    if (d <= 0.0f) return 1.0f;
    float b = 1.0f - t / d;
    b = 3.0f * b * b - 2.0f * b * b * b;
    // Covers a t outside 0 to d.
    return std::clamp(b, 0.0f, 1.0f);
}

std::vector<UiProgressQuad> UiProgressBarQuads(FrameRect rect, const UiProgressRow& row, uint32_t value,
                                               uint32_t maximum) {
    std::vector<UiProgressQuad> out;
    // An empty result makes BuildBar return no model.
    if (!(row.W > 0.0f) || !(rect.x2 > rect.x1)) return out;
    // A maximum of 0 draws an empty bar; a value above the maximum a full one.
    float f = maximum ? static_cast<float>(static_cast<double>(value) / maximum) : 0.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    // S and E mark the stretch of the texture that holds the boundary between filled and empty; c
    // is its length.
    const float c = row.E - row.S;
    // Slides that stretch along the bar, leaving room for its length. For a bar from 0 to 206, S
    // 180, E 186 and 1 of 2, c is 6 and p is 100.
    float p = MathRoundF(rect.x1 + f * (rect.x2 - rect.x1 - c));
    float a = p + c;
    // When E lies before S the length is negative, and the two marks change places so that p stays
    // the lower one.
    if (c < 0) {
        a = p;
        p = p + c;
    }
    // Where the texture's two ends would fall. In the example with W 256 they are 100 - 180 = -80
    // and 256 - 186 + 106 = 176.
    const float s0 = p - row.S, e0 = row.W - row.E + a;
    // Cuts the texture to the bar; the example keeps 0 to 176.
    const float m = std::max(rect.x1, s0), w = std::min(rect.x2, e0);
    // Moves the texture coordinate by the part cut off, so the picture is cropped and not
    // squeezed. The example starts 80/256 of the way in.
    const float sm = row.s1 + (row.s2 - row.s1) * (m - s0) / row.W;
    const float sw = row.s2 - (row.s2 - row.s1) * (e0 - w) / row.W;
    // Bar before the texture's start is filled by stretching its first column, since both s values
    // are equal.
    if (m > rect.x1) out.push_back(UiProgressQuad{rect.x1, m, row.s1, row.s1});
    if (w > m) out.push_back(UiProgressQuad{m, w, sm, sw});
    // The same with the last column after the texture's end; the example fills 176 to 206 this
    // way. The max keeps the quad inside the bar when the texture ends before x1.
    if (e0 < rect.x2) out.push_back(UiProgressQuad{std::max(w, rect.x1), rect.x2, row.s2, row.s2});
    return out;
}

std::vector<FrameRect> UiProgressPipRects(FrameRect rect, int32_t k, float cellW, float cellH, float ph, float gap) {
    std::vector<FrameRect> out;
    if (k == 0 || !(ph > 0.0f) || !(cellH > 0.0f)) return out;
    const float cx = (rect.x1 + rect.x2) / 2, cy = (rect.y1 + rect.y2) / 2;
    // Pip width for the wanted height with the cell's proportions: a 10 by 16 cell at height 32 is
    // 20 wide.
    const float g = cellW / cellH * ph;
    if (!(g > 0.0f)) return out;
    // Widened before the sign change, because the lowest 32-bit value has no positive counterpart.
    const int64_t n = k < 0 ? -static_cast<int64_t>(k) : k;
    // Room for the pips and one more pip width, kept free at the bar's end.
    const float run = g * static_cast<float>(1 + n);
    // The free middle: the label with one pip width on either side, or three pip widths when there
    // is no label.
    const float e = gap > 0.0f ? gap + 2 * g : 3 * g;
    // Pips that would leave the bar are left out: the walk starts at the first one inside.
    if (k >= 1) {
        // Positive pips run from the middle towards x2, and start earlier if the run would not
        // fit. On a bar from 0 to 200 with width 10, three pips start at 115, 125 and 135.
        const float x0 = std::min(cx + e / 2, rect.x2 - run);
        // Skips straight to the first pip inside, so a huge count does not walk through pips
        // outside the bar. With 30 pips in the same bar x0 is -110 and the walk starts at 11, at x
        // 0. The small tolerance absorbs rounding.
        const int64_t first = x0 < rect.x1 ? static_cast<int64_t>(std::ceil((rect.x1 - x0) / g - 1e-4f)) : 0;
        for (int64_t i = first; i < n; ++i) {
            const float x = x0 + g * static_cast<float>(i);
            if (x + g > rect.x2 + 1e-3f) break;
            if (x < rect.x1 - 1e-3f) continue;
            out.push_back(FrameRect{x, cy - ph / 2, x + g, cy + ph / 2});
        }
    } else {
        // The mirror image for negative counts: x is each pip's far edge and the walk goes towards
        // x1. Three pips in the same bar cover 75 to 85, 65 to 75 and 55 to 65.
        const float x0 = std::max(cx - e / 2, rect.x1 + run);
        const int64_t first = x0 > rect.x2 ? static_cast<int64_t>(std::ceil((x0 - rect.x2) / g - 1e-4f)) : 0;
        for (int64_t i = first; i < n; ++i) {
            const float x = x0 - g * static_cast<float>(i);
            if (x - g < rect.x1 - 1e-3f) break;
            if (x > rect.x2 + 1e-3f) continue;
            out.push_back(FrameRect{x - g, cy - ph / 2, x, cy + ph / 2});
        }
    }
    return out;
}

// Row 7 belongs to the second value, so types 7 and 8 move up to rows 8 and 9. A team below 8
// counts with type 5 alone: type 5 and team 3 give row 13, and another type with a team gives
// none.
uint32_t UiProgressStatusRow(uint32_t type, uint32_t team) {
    if (team >= 8) {
        if (type <= 6) return type;
        if (type == 7) return 8;
        if (type == 8) return 9;
        return kUiProgressStatusRowNone;
    }
    return type == 5 ? 10 + team : kUiProgressStatusRowNone;
}

// --- Procedures --------------------------------------------------------------------------------------------

intptr_t UiProgressColorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // This switch covers messages that may come without a record. Attach goes on to the second
    // switch with its new record, while detach has cleared the word and ends in the default
    // procedure.
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam); return 0;
    case kFrameMsgFirstUse: ColourRowsMake(); return 0;
    case kFrameMsgLastFrame: FreeRows(s_colourRows, 4); return 0;
    case kFrameMsgAttach:
        Allocate<ColourBar>(msg);
        FrameSetSelfOpacity(msg->frame, 1);
        break;
    case kFrameMsgDetach: Free<ColourBar>(msg); break;
    default: break;
    }
    ColourBar* rec = RecordOf<ColourBar>(msg);
    if (!rec) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgTimeTick: rec->Tick(Elapsed(wparam)); break;
    case kFrameMsgOpacity:
        // A null pointer keeps the last opacity.
        if (const auto* o = reinterpret_cast<const float*>(wparam)) rec->opacity = std::clamp(*o, 0.0f, 1.0f);
        rec->ApplyAlphas();
        return 0;
    case kFrameMsgSizeQuery: return AnswerSize(msg->frame, wparam, false);
    case kFrameMsgNonclientMargins:
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{4, 2, 4, 2};
        return 0;
    case 78: {
        const auto* bar = reinterpret_cast<const CtlProgressBarRecord*>(wparam);
        if (bar) rec->Draw(bar);
        return 0;
    }
    case 79: {
        uint32_t mask = 0;
        // Flags 1 and 2 redraw the bar and the fading copy over it, flag 4 the text.
        if (wparam & 3) mask |= LayerBit(4) | LayerBit(5);
        if (wparam & 4) mask |= LayerBit(6);
        if (mask) FrameInvalidateLayers(msg->frame, mask);
        return 0;
    }
    case 80: rec->StartFlash(0); return 0;
    case 81: rec->StartFlash(1); return 0;
    case 82: {
        const uint32_t kind = static_cast<uint32_t>(wparam);
        ED_ASSERT(kind <= kUiProgressColourNone, kSource, 200);
        // The none value is itself allowed and clears the colour.
        if (kind <= kUiProgressColourNone) rec->SetKind(kind);
        return 0;
    }
    // -1 tells no flash apart from a flash whose level is 0.
    case kMsgFlashLevel: return ReadBack(lparam, rec->flash == 2 ? -1.0f : rec->flashLevel);
    case kMsgFadeLeft: return ReadBack(lparam, rec->fadeLeft);
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiProgressTintProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam); return 0;
    case kFrameMsgFirstUse:
        // The last argument turns off the half-texel inset, so these rows span their whole
        // texture.
        s_tintRows[0] = RowOfFile(kUiProgressTintBar, 7, 410, 0x3E0, 16, 16, 6, 5, false);
        s_tintRows[1] = RowOfFile(kUiProgressTintBar2, 7, 410, 0x3E0, 16, 16, 6, 5, false);
        PipsAcquire();
        return 0;
    case kFrameMsgLastFrame:
        FreeRows(s_tintRows, 2);
        PipsRelease();
        return 0;
    case kFrameMsgAttach:
        Allocate<TintBar>(msg);
        // Subscribed for the frame's whole life, so messages 80 and 81 can start a fade without
        // subscribing.
        FrameSubscribe(msg->frame, kFrameMsgTimeTick);
        break;
    case kFrameMsgDetach: Free<TintBar>(msg); break;
    default: break;
    }
    TintBar* rec = RecordOf<TintBar>(msg);
    if (!rec) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgTimeTick: rec->Tick(Elapsed(wparam)); break;
    case kFrameMsgSizeQuery: return AnswerSize(msg->frame, wparam, false);
    case kFrameMsgNonclientMargins: return AnswerMargins(lparam, 2);
    case 78: {
        const auto* bar = reinterpret_cast<const CtlProgressBarRecord*>(wparam);
        if (bar) rec->Draw(bar);
        return 0;
    }
    case 79:
        if (wparam & 3) FrameInvalidateLayers(msg->frame, LayerBit(4) | LayerBit(5));
        return 0;
    case 80:
    case 81: {
        const auto* colour = reinterpret_cast<const Color32*>(wparam);
        ED_ASSERT(colour != nullptr, kSource, 210);
        // A null colour leaves the running fade as it is.
        if (!colour) return 0;
        (msg->code == 80 ? rec->frameColour : rec->barColour).Start(*colour);
        rec->Colour();
        return 0;
    }
    case 82: {
        const int32_t count = static_cast<int32_t>(wparam);
        if (count != rec->pips) {
            rec->pips = count;
            FrameInvalidateLayers(msg->frame, LayerBit(6));
        }
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiProgressThinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam); return 0;
    case kFrameMsgFirstUse: ThinQuadMake(); return 0;
    case kFrameMsgLastFrame: CloseModel(&s_thinQuad); return 0;
    case kFrameMsgAttach: {
        ThinBar* rec = Allocate<ThinBar>(msg);
        FrameSetSelfOpacity(msg->frame, 1);
        // Without the shared quad both models stay None, which Colours, Place and Draw each check
        // for.
        if (s_thinQuad != HGrModel::None) {
            rec->background = GrModelClone(s_thinQuad);
            rec->fill = GrModelClone(s_thinQuad);
        }
        // The clones are white until their colours are set.
        rec->Colours();
        break;
    }
    case kFrameMsgDetach: Free<ThinBar>(msg); break;
    default: break;
    }
    ThinBar* rec = RecordOf<ThinBar>(msg);
    if (!rec) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgTimeTick: rec->Tick(Elapsed(wparam)); break;
    case kFrameMsgOpacity:
        if (const auto* o = reinterpret_cast<const float*>(wparam)) rec->opacity = std::clamp(*o, 0.0f, 1.0f);
        rec->Colours();
        return 0;
    case kFrameMsgLayout: rec->Geometry(); break;
    case kFrameMsgSizeQuery: return AnswerSize(msg->frame, wparam, true);
    case kFrameMsgNonclientMargins: return AnswerMargins(lparam, 0);
    case 78: {
        const auto* bar = reinterpret_cast<const CtlProgressBarRecord*>(wparam);
        if (bar) rec->Draw(bar);
        return 0;
    }
    case 79:
        // A new value just moves the fill's transform; the models already in the layers are not
        // rebuilt.
        if (wparam & 3) rec->Geometry();
        return 0;
    case 80:
        rec->highlight.current = 1.0f;
        FrameSubscribe(msg->frame, kFrameMsgTimeTick);
        rec->Colours();
        return 0;
    case 81:
        // The colour comes in the word itself, whereas message 81 of the tinted bar takes a
        // pointer to one.
        rec->tint = static_cast<Color32>(wparam);
        rec->Colours();
        return 0;
    case kMsgThinHighlight: return ReadBack(lparam, rec->highlight.current);
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiProgressStatusProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam); return 0;
    case kFrameMsgFirstUse:
        StatusRowsMake();
        PipsAcquire();
        return 0;
    case kFrameMsgLastFrame:
        FreeRows(s_statusRows, 18);
        PipsRelease();
        return 0;
    case kFrameMsgAttach: Allocate<StatusBar>(msg)->style = msg->style; break;
    case kFrameMsgDetach: Free<StatusBar>(msg); break;
    default: break;
    }
    StatusBar* rec = RecordOf<StatusBar>(msg);
    if (!rec) return FrameDefaultProc(msg, wparam, lparam);
    // Refreshed on each message, so Draw and SetRow see style bits changed after creation.
    rec->style = msg->style;
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTimeTick: rec->Tick(Elapsed(wparam)); break;
    case kFrameMsgSizeQuery: return AnswerSize(frame, wparam, false);
    case kFrameMsgNonclientMargins:
        // Returns without writing, so the margins stay as the sender set them.
        if (msg->style & kUiProgressStatusWide) return 0;
        return AnswerMargins(lparam, 2);
    case 78: {
        const auto* bar = reinterpret_cast<const CtlProgressBarRecord*>(wparam);
        if (bar) rec->Draw(bar);
        return 0;
    }
    case 79: {
        uint32_t mask = 0;
        // Flag 2 redraws layer 5 as well; flag 1 alone leaves it as it is.
        if (wparam & 2) mask |= LayerBit(4) | LayerBit(5);
        else if (wparam & 1) mask |= LayerBit(4);
        if (wparam & 4) mask |= LayerBit(8);
        // Flags from 8 upwards land on layers from 9 upwards, and the mask below cuts them off
        // after layer 9: 8 gives 0x200 and is kept, 16 gives 0x400 and is dropped.
        mask |= (static_cast<uint32_t>(wparam) >> 3) << 9;
        mask &= 0x3FF;
        if (mask) FrameInvalidateLayers(frame, mask);
        return 0;
    }
    case 80:
    case 83: {
        const uint32_t bit = msg->code == 80 ? 1u : 2u;
        const uint32_t flags = wparam ? (rec->overlays | bit) : (rec->overlays & ~bit);
        if (flags != rec->overlays) {
            rec->overlays = flags;
            FrameInvalidateLayers(frame, LayerBit(9));
        }
        return 0;
    }
    case 81: {
        // Passing through a signed 32-bit value makes a word of -1 arrive as -1, which means none.
        const int64_t value = static_cast<int32_t>(wparam);
        if (value != rec->secondary) {
            rec->secondary = value;
            FrameInvalidateLayers(frame, LayerBit(5));
        }
        return 0;
    }
    case 82: {
        const int32_t count = static_cast<int32_t>(wparam);
        if (count != rec->pips) {
            rec->pips = count;
            FrameInvalidateLayers(frame, LayerBit(8));
        }
        return 0;
    }
    case 84:
    case 85: {
        const uint32_t v = static_cast<uint32_t>(wparam);
        // The limits are themselves valid: 9 is no type and 8 is no team.
        const uint32_t limit = msg->code == 84 ? 9 : 8;
        ED_ASSERT(v <= limit, kSource, 220);
        if (v > limit) return 0;
        (msg->code == 84 ? rec->type : rec->team) = v;
        rec->SetRow();
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

float UiProgressThinHighlight(FrameId frame) {
    // Stays 0 if the frame's procedure does not answer the message.
    float v = 0.0f;
    FrameSend(frame, kMsgThinHighlight, 0, reinterpret_cast<intptr_t>(&v));
    return v;
}

float UiProgressColourFlashLevel(FrameId frame) {
    float v = 0.0f;
    FrameSend(frame, kMsgFlashLevel, 0, reinterpret_cast<intptr_t>(&v));
    return v;
}

float UiProgressColourFadeLeft(FrameId frame) {
    float v = 0.0f;
    FrameSend(frame, kMsgFadeLeft, 0, reinterpret_cast<intptr_t>(&v));
    return v;
}
