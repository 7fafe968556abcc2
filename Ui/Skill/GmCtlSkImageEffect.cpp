/*
 * Draws and animates the overlays that lie on a skill icon, each with its own frame procedure.
 * Where images are needed, all frames of a procedure share one image list, loaded at first use and
 * closed after the last frame; what belongs to a single frame sits in a record made at attach and
 * given up at detach. Control messages set the state, time ticks advance it and the draw message
 * turns it into list cells or models. Message numbers are local to a procedure: 70 is a fraction
 * for the fill, a colour for the bar and a start for the clock.
 */
#include "Ui/Skill/GmCtlSkImageEffect.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/GmClock.h"
#include "Ui/Skill/GmCtlSkEffectBase.h"
#include "Ui/Skill/GmCtlTest.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr const char* kSource = "GmCtlSkImageEffect";
// Stands for no end: a blink time that never runs out, and a remaining time that keeps the bar
// full.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kCellTime = 0.0625f;

FrameRect RectOf(const FrameDrawRecord* rec) { return rec->frame; }

// ---- Plain overlays ------------------------------------------------------------------------------

struct PlainRecord {
    FrameId frame;
};

// The settings and the shared list of one kind of plain overlay. Only the list changes at run
// time. Two kinds that name the same file, such as 157942 with cells 3 and 1, still hold a list
// each, so closing one leaves the other usable.
struct PlainOverlay {
    SkListDef def;
    uint32_t cell;
    bool invalidateOnAttach;
    HFrameImageList list;
};

// The entries serve overlays 0, 5, 8, 10, 11 and 14 in that order, so the place in the array is
// not the overlay number. The last five numbers of a definition must agree: cells of 32 by 32 on a
// page of 64 by 64 give 2 * 2 = 4 cells.
PlainOverlay s_plain[6] = {
    {{157942, 0, 7, 410, 32, 32, 64, 64, 4}, 3, false, HFrameImageList::None},
    {{265557, 2, 7, 384, 56, 56, 64, 64, 1}, 0, false, HFrameImageList::None},
    {{144753, 21, 14, 0x100180, 64, 64, 64, 64, 1}, 0, true, HFrameImageList::None},
    {{157942, 0, 7, 410, 32, 32, 64, 64, 4}, 1, false, HFrameImageList::None},
    {{143776, 21, 14, 0x100180, 64, 64, 64, 64, 1}, 0, false, HFrameImageList::None},
    {{265562, 2, 7, 410, 56, 56, 64, 64, 1}, 0, false, HFrameImageList::None},
};

// First use and last frame act on the shared list and return at once; the other messages go on to
// the default procedure after the work here.
intptr_t PlainProc(PlainOverlay& o, const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse: SkEffectListLoad(&o.list, o.def, kSource); return 0;
    case kFrameMsgLastFrame: SkEffectListClose(&o.list, kSource); return 0;
    case kFrameMsgAttach:
        SkEffectAttach<PlainRecord>(msg, kSource);
        if (o.invalidateOnAttach) FrameInvalidate(msg->frame);
        break;
    case kFrameMsgDetach: SkEffectDetach<PlainRecord>(msg); break;
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        SkEffectRecord<PlainRecord>(msg, kSource);
        // Bit 0 of the mask stands for layer 0, the layer the cell is added to. Without the test,
        // a redraw of another layer would add the cell again.
        if (rec && (rec->layerMask & 1) && o.list != HFrameImageList::None)
            FrameAddImageListCell(msg->frame, RectOf(rec), o.list, o.cell, 0, nullptr);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// ---- Frame animation -----------------------------------------------------------------------------

// Advances the phase; 1 when the cell moved on.
bool AnimationStep(float step, float* phase, uint32_t* cell) {
    *phase += step;
    // Written as a negated comparison so that a NaN phase also counts as not yet due.
    if (!(*phase >= kCellTime)) return false;
    *cell = (*cell + 1) & 15;
    *phase = 0.0f;
    // The phase restarts at zero and drops the excess, so a long step moves one cell at most: two
    // steps of 0.05 reach 0.10, move one cell and leave 0.0. Sixteen cells therefore take at least
    // 16 * 0.0625 = 1.0.
    return true;
}

// A random cell and a random part of its time keep several icons that start together from moving
// in step. The cell is masked to 0-15, the range AnimationStep wraps in, so it suits sheets of
// sixteen cells only.
void AnimationStart(FrameId frame, float* phase, uint32_t* cell) {
    *cell = RandomGet() & 15;
    *phase = RandomFloatRange(0.0f, kCellTime);
    FrameSubscribe(frame, kFrameMsgTimeTick);
}

// ---- Adrenaline fill -----------------------------------------------------------------------------

// The two quads of the fill live in a dynamic vertex set rewritten at each drawing, so that the
// animation allocates nothing once the first frame is drawn.
struct FillVertex {
    float x, y, z, u, v;
};
constexpr uint32_t kFillFvf = 0x101; // position, one coordinate pair
// Two triangles for each quad, over the corner order FillQuad writes: 0 and 1 on the y1 edge, 2
// and 3 on the y2 edge. The second quad is the same pattern moved up by 4.
constexpr uint16_t kFillIndices[12] = {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7};

// State of one fill. The geometry and the model stay None until the first drawing that finds a
// texture, and are reused from then on.
struct FillRecord {
    FrameId frame = 0;
    float fraction = 1.0f;
    uint32_t cell = 0;
    float phase = 0.0f;
    // Infinite until message 71 sets a time. Taking a step from infinity leaves infinity, so a new
    // fill never blinks or ends by itself.
    float blinkLeft = kInfinity;
    // The value of blinkLeft at which the next toggle is due. It counts down like blinkLeft and is
    // not a length of time.
    float nextToggle = 0.0f;
    // 1 while the fill is drawn empty, 0 while it is drawn at its fraction.
    uint32_t blink = 0;
    float drawnHeight = 0.0f;
    HGrDynaset geometry = HGrDynaset::None;
    HGrModel model = HGrModel::None;
    // The model is built on the geometry, so it is closed first. Both may still be None if the
    // frame was never drawn.
    ~FillRecord() {
        if (model != HGrModel::None) GrModelClose(model);
        if (geometry != HGrDynaset::None) GrDynasetClose(geometry);
    }
};

HFrameImageList s_fillList = HFrameImageList::None;
constexpr SkListDef kFillDef{143772, 15, 13, 394, 64, 64, 256, 256, 16};

// Runs two independent clocks on each tick: the cell animation, which goes on for as long as the
// frame lives, and the blink countdown, which stops at zero.
void FillTick(FillRecord* r, float step) {
    if (AnimationStep(step, &r->phase, &r->cell)) FrameInvalidateLayers(r->frame, 1);
    if (!(r->blinkLeft > 0.0f)) return;
    r->blinkLeft -= step;
    if (r->blinkLeft > 0.0f && r->blinkLeft <= r->nextToggle) {
        r->blink ^= 1;
        // The pause between toggles is an eighth of the time left, within limits, so blinking
        // speeds up towards the end: 0.333 with 4 left, where an eighth would be 0.5, then 0.25
        // with 2 left, and 0.0625 from 0.5 down.
        const float s = std::clamp(r->blinkLeft * 0.125f, 0.0625f, 0.33333334f);
        r->nextToggle = std::max(0.0f, r->blinkLeft - s);
        FrameInvalidateLayers(r->frame, 1);
    }
    // When time is up the fill stays empty. Later ticks leave at the test above, so only a new
    // message 71 brings it back.
    if (r->blinkLeft <= 0.0f) {
        r->blink = 1;
        FrameInvalidateLayers(r->frame, 1);
    }
}

// Texture v runs against y: the y1 edge takes vB and the y2 edge takes vT.
void FillQuad(FillVertex* v, FrameRect r, float uL, float vT, float uR, float vB) {
    // The two quads share the edge at the fill's height. Both snap it with the same call, so they
    // meet on the same pixel without a gap or an overlap.
    r = FrameRect{FrameSnapToPixel(r.x1), FrameSnapToPixel(r.y1), FrameSnapToPixel(r.x2), FrameSnapToPixel(r.y2)};
    v[0] = FillVertex{r.x1, r.y1, 0.0f, uL, vB};
    v[1] = FillVertex{r.x2, r.y1, 0.0f, uR, vB};
    v[2] = FillVertex{r.x1, r.y2, 0.0f, uL, vT};
    v[3] = FillVertex{r.x2, r.y2, 0.0f, uR, vT};
}

// Rewrites the eight vertices from the record and adds the model to the frame. The model is made
// here and not at attach because it needs the texture of a cell, which may not be available yet;
// in that case nothing is drawn this time.
void FillDraw(FillRecord* r, const FrameDrawRecord* rec) {
    if (s_fillList == HFrameImageList::None) return;
    float size[2] = {0, 0}, origin[2] = {0, 0};
    const HGrMaterial page = FrameImageListGetCellTexture(s_fillList, r->cell, size, origin);
    if (page == HGrMaterial::None) return;
    if (r->model == HGrModel::None) {
        r->geometry = GrDynasetCreate(kFillFvf, 0);
        GrDynasetSetIndices(r->geometry, 12, kFillIndices);
        const uintptr_t geometry = static_cast<uintptr_t>(r->geometry);
        r->model = GrModelCreate(1, &geometry, &page, nullptr, nullptr);
    } else {
        // The animation may have moved to another cell since the last drawing, so the material is
        // set again each time.
        GrModelSetMaterial(r->model, page);
    }
    // Gives back the reference got from the cell lookup, after the model has been handed the
    // material. It must happen in both branches, or each drawing would leave one behind.
    GrMaterialClose(page);
    if (r->model == HGrModel::None) return;
    const FrameRect f = RectOf(rec);
    // In the hidden half of a blink the fill has no height and the empty part takes its place.
    // Otherwise a frame 64 high with a fraction of 0.25 gives 16.
    const float h = r->blink ? 0.0f : (f.y2 - f.y1) * r->fraction;
    r->drawnHeight = h;
    // The cell's first texel row stretched over the empty part, the cell up to the fill's height.
    auto* v = static_cast<FillVertex*>(GrDynasetLockVertices(r->geometry, 8));
    // The fill takes the same share of the cell as of the frame: at 0.25 it shows a quarter of the
    // cell's height on a quarter of the frame, so the picture keeps its scale while the level
    // moves. The empty part has equal v at both edges and so repeats a single row.
    if (v) {
        FillQuad(v, FrameRect{f.x1, h, f.x2, f.y2}, origin[0], origin[1], origin[0] + size[0], origin[1]);
        FillQuad(v + 4, FrameRect{f.x1, f.y1, f.x2, h}, origin[0], origin[1], origin[0] + size[0],
                 origin[1] + size[1] * r->fraction);
    }
    // The bounds are those of the whole frame, which hold both quads at any fraction.
    GrDynasetUnlockVertices(r->geometry, Vector3{f.x1, f.y1, 0.0f}, Vector3{f.x2, f.y2, 0.0f});
    FrameAddModels(r->frame, 1, &r->model, 0);
}

// ---- Time bar ------------------------------------------------------------------------------------

struct BarRecord {
    FrameId frame = 0;
    FrameId bar = 0;
};

// Turns a remaining and a total time into a bar position and a speed, after which the bar runs
// down by itself without ticks here. With a maximum of 10000, a total of 8 and a remaining time of
// 2, the value is 2500 and the rate -1250.
void BarSet(BarRecord* r, const GmCtlSkTimes& t) {
    uint32_t current = 0, maximum = 0;
    FrameSend(r->bar, 70, 0, reinterpret_cast<intptr_t>(&current));
    FrameSend(r->bar, 71, 0, reinterpret_cast<intptr_t>(&maximum));
    uint32_t value = 0;
    float rate = 0.0f;
    // Must come before the test for finite numbers, which would otherwise show an endless time as
    // an empty bar. The rate stays 0, so the bar stands full.
    if (t.remaining == kInfinity) {
        value = maximum;
    } else if (t.total == 0.0f || !std::isfinite(t.total) || !std::isfinite(t.remaining)) {
        FrameSend(r->bar, 72, 0, 0);
        CtlSendFloat73(r->bar, 0.0f);
        return;
    } else {
        // The clamp keeps the value within the bar when the remaining time is negative or longer
        // than the total.
        const float q = std::clamp(t.remaining / t.total, 0.0f, 1.0f);
        value = MathFloorU(q * static_cast<float>(maximum));
        rate = -(static_cast<float>(maximum) / t.total);
    }
    // Sent only when the bar has to go up, and ahead of the new value; a fall needs no such
    // message.
    if (value > current) FrameSend(r->bar, 80, 0, 0);
    FrameSend(r->bar, 72, static_cast<intptr_t>(value), 0);
    CtlSendFloat73(r->bar, rate);
}

// ---- Veil, key label, download mark, animated overlay --------------------------------------------

HFrameImageList s_veilList = HFrameImageList::None;
HFrameImageList s_keyList = HFrameImageList::None;
HFrameImageList s_markList = HFrameImageList::None;
HFrameImageList s_animList = HFrameImageList::None;
constexpr SkListDef kKeyDef{143032, 17, 7, 10, 24, 24, 128, 128, 22};
constexpr SkListDef kMarkDef{257172, 19, 7, 410, 56, 56, 64, 64, 1};
constexpr SkListDef kAnimDef{143774, 21, 14, 0x100180, 64, 64, 256, 256, 16};
constexpr uint32_t kVeilTexture = 122685;
// The top byte is alpha, so this is white at about half opacity (128 of 255).
constexpr Color32 kVeilColour = 0x80FFFFFFu;

// Unlike the other lists, this one is created empty and given one cell from a texture file. The
// draw code asks for cell 0 by number, so no other cell may be allocated ahead of it.
void VeilLoad() {
    ED_ASSERT(s_veilList == HFrameImageList::None, kSource, 300);
    const uint32_t cell[2] = {56, 56};
    s_veilList = FrameImageListCreate(static_cast<ImgFormat>(15), 7, 410, cell);
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kVeilTexture, name);
    const HGrTexture texture = GrTextureCreateFromFile(name, 16);
    const uint32_t index = FrameImageListAllocCell(s_veilList);
    const uint32_t origin[2] = {0, 0};
    // Without the texture the list still exists but its cell is never set. The texture reference
    // is closed once the cell has been set from it.
    if (texture != HGrTexture::None) {
        FrameImageListSetCell(s_veilList, index, texture, origin, 0, 0);
        GrTextureClose(texture);
    }
}

struct KeyRecord {
    FrameId frame = 0;
    // 117 is the index for no key; SkImageKeyCell finds no cell for it, so a new label draws
    // nothing.
    uint32_t key = 117;
};

// Holds the file the mark waits for. It is set once, from the creation argument, and is never 0.
struct MarkRecord {
    FrameId frame = 0;
    uint32_t file = 0;
};

struct AnimRecord {
    FrameId frame = 0;
    uint32_t cell = 0;
    float phase = 0.0f;
};

// ---- Recharge clock ------------------------------------------------------------------------------

struct ClockRecord {
    FrameId frame = 0;
    GmClock* clock = nullptr;
    HGrModel model = HGrModel::None;
    // The clock was built with placement new in memory from MemAlloc, so it needs an explicit
    // destructor call and MemFree; a plain delete would not match. The model made from the clock
    // goes first.
    ~ClockRecord() {
        if (model != HGrModel::None) GrModelClose(model);
        if (clock) {
            clock->~GmClock();
            MemFree(clock);
        }
    }
};

// Turns the remaining time into the elapsed time the clock counts: a total of 10 with 4 remaining
// starts at 6. A remaining time above the total, or NaN, starts at 0, and a negative one is held
// at the total.
void ClockStart(ClockRecord* r, const GmCtlSkTimes& t) {
    float total = t.total, remaining = t.remaining;
    if (!std::isfinite(total) || total < 0.0f) {
        LogPrintfA(LogProblem, "SkImageRechargeClock: a recharge of %g s is out of range; it ends at once\n",
                   static_cast<double>(total));
        total = 0.0f;
        remaining = 0.0f;
    }
    const float elapsed = total >= remaining ? total - remaining : 0.0f;
    r->clock->SetTime(std::clamp(elapsed, 0.0f, total), total);
    // Subscribes even when the total is 0, so that the end is reported from the tick handler like
    // that of any other recharge.
    FrameSubscribe(r->frame, kFrameMsgTimeTick);
}

// ---- State badges --------------------------------------------------------------------------------

struct BadgeRecord {
    FrameId frame = 0;
    // 6, 6 and 9 lie past the values that have a picture, so a new frame shows no corner badge
    // until message 71.
    GmCtlSkBadges b{6, 6, 9, 1};
};

HFrameImageList s_kindList = HFrameImageList::None;
HFrameImageList s_conditionList = HFrameImageList::None;
HFrameImageList s_weaponList = HFrameImageList::None;
HFrameImageList s_warnList = HFrameImageList::None;
constexpr SkListDef kKindDef{164476, 0, 7, 410, 32, 32, 128, 64, 6};
constexpr SkListDef kConditionDef{164477, 0, 7, 410, 32, 32, 128, 64, 6};
constexpr SkListDef kWeaponDef{158160, 19, 7, 410, 21, 64, 128, 128, 9};
constexpr SkListDef kWarnDef{158162, 0, 7, 410, 56, 56, 64, 64, 1};
// These tables turn a state value into its cell on the sheet, whose order differs: kind 0 is cell
// 3 and kind 1 is cell 0. A table's length is also the limit tested before it is used.
constexpr uint32_t kKindCells[6] = {3, 0, 1, 2, 4, 5};
constexpr uint32_t kWeaponCells[9] = {3, 0, 4, 2, 5, 7, 8, 6, 1};
constexpr uint32_t kConditionCells[5] = {3, 0, 1, 2, 4};
// Badge sizes are measured against an icon of 56 units: 32 / 56 = 0.5714, 64 / 56 = 1.1429 and,
// for the weapon's width, 21 / 56 = 0.375. They scale with the frame and keep the shape of the
// sheet cells.
constexpr float kFourSevenths = 0.5714286f;
constexpr float kEightSevenths = 1.1428572f;

// Draws on two layers: the warning covers the frame on layer 0 and the corner badges go on layer
// 5. Each part checks its own mask bit, as a redraw may ask for one without the other.
void BadgeDraw(const BadgeRecord* r, const FrameDrawRecord* rec) {
    const FrameRect f = RectOf(rec);
    if ((rec->layerMask & 1) && r->b.warn && s_warnList != HFrameImageList::None)
        FrameAddImageListCell(r->frame, f, s_warnList, 0, 0, nullptr);
    // 0x20 is 1 << 5 and must match the layer 5 given to the three calls below.
    if (!(rec->layerMask & 0x20)) return;
    ED_ASSERT(f.x1 <= f.x2 && f.y1 <= f.y2, kSource, 500);
    const float w = f.x2 - f.x1, h = f.y2 - f.y1;
    ED_ASSERT(r->b.kind <= 6, kSource, 501);
    if (r->b.kind < 6 && s_kindList != HFrameImageList::None)
        FrameAddImageListCell(r->frame, FrameRect{f.x2 - kFourSevenths * w, f.y2 - kFourSevenths * h, f.x2, f.y2},
                              s_kindList, kKindCells[r->b.kind], 5, nullptr);
    ED_ASSERT(r->b.weapon <= 9, kSource, 502);
    // The weapon badge is taller than the icon: at a height of 56 it is 64 high, so it reaches 8
    // beyond the edge opposite y2.
    if (r->b.weapon < 9 && s_weaponList != HFrameImageList::None)
        FrameAddImageListCell(r->frame, FrameRect{0.0f, f.y2 - kEightSevenths * h, 0.375f * w, f.y2}, s_weaponList,
                              kWeaponCells[r->b.weapon], 5, nullptr);
    // Conditions 0 to 4 have a badge and 6 shows none. 5 is not a valid value, although it would
    // pass a plain range check.
    ED_ASSERT(r->b.condition <= 6 && r->b.condition != 5, kSource, 503);
    if (r->b.condition < 5 && s_conditionList != HFrameImageList::None)
        FrameAddImageListCell(r->frame, FrameRect{0.0f, f.y2 - kFourSevenths * h, kFourSevenths * w, f.y2},
                              s_conditionList, kConditionCells[r->b.condition], 5, nullptr);
}

} // namespace

// ---- Shared base ---------------------------------------------------------------------------------

void SkEffectListLoad(HFrameImageList* slot, const SkListDef& d, const char* source) {
    // The slot must be empty, because a list already in it would be overwritten and could no
    // longer be closed.
    ED_ASSERT(*slot == HFrameImageList::None, source, 20);
    wchar_t name[kFilePackedNameSize];
    FileIdToName(d.file, name);
    const uint32_t cell[2] = {d.cellW, d.cellH}, page[2] = {d.pageW, d.pageH};
    *slot = FrameImageListLoad(static_cast<ImgFormat>(d.format), d.operation, d.flags, cell, page, name, d.cells);
}

void SkEffectListClose(HFrameImageList* slot, const char* source) {
    ED_ASSERT(*slot != HFrameImageList::None, source, 21);
    if (*slot == HFrameImageList::None) return;
    FrameImageListClose(*slot);
    *slot = HFrameImageList::None;
}

// The answer is zeroed beforehand, so fields a procedure leaves alone read as 0. What a field
// holds depends on the procedure: the first two numbers are fraction and blink time for the fill,
// but elapsed and total time for the clock.
GmCtlSkEffectState GmCtlSkEffectRead(FrameId frame) {
    GmCtlSkEffectState s{};
    FrameSend(frame, kGmCtlSkMsgRead, 0, reinterpret_cast<intptr_t>(&s));
    return s;
}

// Two ranges of key indices share the first ten cells: 0x33 and 0x62 both give 2, and 0x30 and
// 0x5F both give 9. 0x20 to 0x2B follow as cells 10 to 21, which uses up the 22 cells of the key
// sheet. Other keys give -1, no label.
int32_t SkImageKeyCell(uint32_t key) {
    if (key >= 0x31 && key <= 0x39) return static_cast<int32_t>(key - 0x31);
    if (key >= 0x60 && key <= 0x68) return static_cast<int32_t>(key - 0x60);
    if (key == 0x30 || key == 0x5F) return 9;
    if (key >= 0x20 && key <= 0x2B) return static_cast<int32_t>(key - 0x20 + 10);
    return -1;
}

// ---- The procedures ------------------------------------------------------------------------------

intptr_t SkImageOverlay0(const FrameMsg* m, intptr_t w, intptr_t l) { return PlainProc(s_plain[0], m, w, l); }
intptr_t SkImageOverlay5(const FrameMsg* m, intptr_t w, intptr_t l) { return PlainProc(s_plain[1], m, w, l); }
intptr_t SkImageOverlay8(const FrameMsg* m, intptr_t w, intptr_t l) { return PlainProc(s_plain[2], m, w, l); }
intptr_t SkImageOverlay10(const FrameMsg* m, intptr_t w, intptr_t l) { return PlainProc(s_plain[3], m, w, l); }
intptr_t SkImageOverlay11(const FrameMsg* m, intptr_t w, intptr_t l) { return PlainProc(s_plain[4], m, w, l); }
intptr_t SkImageOverlay14(const FrameMsg* m, intptr_t w, intptr_t l) { return PlainProc(s_plain[5], m, w, l); }

intptr_t SkImageAdrenalineFill(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse: SkEffectListLoad(&s_fillList, kFillDef, kSource); return 0;
    case kFrameMsgLastFrame: SkEffectListClose(&s_fillList, kSource); return 0;
    case kFrameMsgAttach: {
        FillRecord* r = SkEffectAttach<FillRecord>(msg, kSource);
        AnimationStart(msg->frame, &r->phase, &r->cell);
        break;
    }
    case kFrameMsgDetach: SkEffectDetach<FillRecord>(msg); break;
    case kFrameMsgTimeTick: FillTick(SkEffectRecord<FillRecord>(msg, kSource), SkEffectStep(wparam)); break;
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        FillRecord* r = SkEffectRecord<FillRecord>(msg, kSource);
        if (rec && (rec->layerMask & 1)) FillDraw(r, rec);
        break;
    }
    case 70: {
        FillRecord* r = SkEffectRecord<FillRecord>(msg, kSource);
        const auto* f = reinterpret_cast<const float*>(wparam);
        // NaN has to be caught before the clamp, which would let it through; being unequal to
        // everything, it would also force a redraw on every message. Null counts as 0.
        const float v = f && !std::isnan(*f) ? std::clamp(*f, 0.0f, 1.0f) : 0.0f;
        if (v != r->fraction) {
            r->fraction = v;
            FrameInvalidateLayers(msg->frame, 1);
        }
        return 0;
    }
    case 71: {
        FillRecord* r = SkEffectRecord<FillRecord>(msg, kSource);
        const auto* t = reinterpret_cast<const float*>(wparam);
        // Null, zero, negative and NaN all become 0, which makes FillTick leave early: the fill is
        // shown without blinking.
        r->blinkLeft = t && *t > 0.0f ? *t : 0.0f;
        // Blinking is kept for the last 4: a time of 10 stays steady for 6, while a time of 2
        // toggles on its first tick.
        r->nextToggle = std::min(r->blinkLeft, 4.0f);
        // No redraw is asked for here; a fill that was hidden comes back with the next cell
        // change.
        r->blink = 0;
        return 0;
    }
    case kGmCtlSkMsgRead: {
        const FillRecord* r = SkEffectRecord<FillRecord>(msg, kSource);
        return SkEffectAnswer(lparam, GmCtlSkEffectState{r->fraction, r->blinkLeft, r->drawnHeight, r->cell, r->blink, 0, 0});
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Wraps a progress control as its child and passes on colour and times. It has no image list, so
// first use and last frame need no handling.
intptr_t SkImageTimeBar(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: {
        BarRecord* r = SkEffectAttach<BarRecord>(msg, kSource);
        r->bar = FrameCreate(msg->frame, 0x100, 0, &UiProgressThinProc, 0, nullptr);
        FrameSend(r->bar, 74, 10000, 0);
        FrameSend(r->bar, 72, 0, 0);
        break;
    }
    case kFrameMsgDetach: SkEffectDetach<BarRecord>(msg); break;
    case kFrameMsgLayout: {
        const auto* lay = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        const BarRecord* r = SkEffectRecord<BarRecord>(msg, kSource);
        if (!lay || !r->bar) break;
        const float p = FramePixelSize();
        const float height = FrameCalcSize(r->bar, FrameSize{0.0f, 0.0f}).h;
        const float width = lay->clientWidth * 0.85f;
        // Rounds 4% of the height down to whole pixels: 64 * 0.04 = 2.56 becomes 2 with a pixel
        // size of 1. The test avoids a division by zero. The bar's width is 85% of the client
        // width, centred.
        const float y = p > 0.0f ? MathFloorF(lay->clientHeight * 0.04f / p) * p : 0.0f;
        FrameSetRect(r->bar, FramePoint{lay->clientWidth * 0.5f - width * 0.5f, y}, FrameSize{width, height});
        break;
    }
    case 70: {
        const BarRecord* r = SkEffectRecord<BarRecord>(msg, kSource);
        if (const auto* c = reinterpret_cast<const Color32*>(wparam)) FrameSend(r->bar, 81, static_cast<intptr_t>(*c), 0);
        return 0;
    }
    case 71: {
        BarRecord* r = SkEffectRecord<BarRecord>(msg, kSource);
        if (const auto* t = reinterpret_cast<const GmCtlSkTimes*>(wparam)) BarSet(r, *t);
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t SkImageVeil(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse: VeilLoad(); return 0;
    case kFrameMsgLastFrame: SkEffectListClose(&s_veilList, kSource); return 0;
    case kFrameMsgAttach: SkEffectAttach<PlainRecord>(msg, kSource); break;
    case kFrameMsgDetach: SkEffectDetach<PlainRecord>(msg); break;
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        SkEffectRecord<PlainRecord>(msg, kSource);
        if (!rec || !(rec->layerMask & 1) || s_veilList == HFrameImageList::None) break;
        // Unlike the other overlays, the veil asks for the model behind its cell, because the
        // half-opaque colour is set on the model. The reference is closed here once the colour is
        // set.
        HGrModel model = HGrModel::None;
        FrameAddImageListCell(msg->frame, RectOf(rec), s_veilList, 0, 0, &model);
        if (model != HGrModel::None) {
            GrModelSetColor(model, &kVeilColour);
            GrModelClose(model);
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t SkImageKeyLabel(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse: SkEffectListLoad(&s_keyList, kKeyDef, kSource); return 0;
    case kFrameMsgLastFrame: SkEffectListClose(&s_keyList, kSource); return 0;
    case kFrameMsgAttach: SkEffectAttach<KeyRecord>(msg, kSource); break;
    case kFrameMsgDetach: SkEffectDetach<KeyRecord>(msg); break;
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        // Asks for the sheet's cell size of 24, or less where there is less room: 40 by 16
        // available gives 24 by 16. Returning 1 here keeps the default procedure from answering.
        if (q && q->answer) *q->answer = FrameSize{std::min(q->availableWidth, 24.0f), std::min(q->availableHeight, 24.0f)};
        return 1;
    }
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        const KeyRecord* r = SkEffectRecord<KeyRecord>(msg, kSource);
        const int32_t cell = SkImageKeyCell(r->key);
        if (rec && (rec->layerMask & 1) && cell >= 0 && s_keyList != HFrameImageList::None)
            FrameAddImageListCell(msg->frame, RectOf(rec), s_keyList, static_cast<uint32_t>(cell), 0, nullptr);
        break;
    }
    case 70: {
        KeyRecord* r = SkEffectRecord<KeyRecord>(msg, kSource);
        const uint32_t key = static_cast<uint32_t>(wparam);
        ED_ASSERT(key <= 117, kSource, 400);
        if (key != r->key) {
            r->key = key;
            FrameInvalidate(msg->frame);
        }
        return 0;
    }
    case kGmCtlSkMsgRead: return SkEffectAnswer(lparam, GmCtlSkEffectState{0, 0, 0, SkEffectRecord<KeyRecord>(msg, kSource)->key, 0, 0, 0});
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Looks for its file about once a second and removes itself when the file is there; the owner need
// not tell it.
intptr_t SkImageDownloadMark(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse: SkEffectListLoad(&s_markList, kMarkDef, kSource); return 0;
    case kFrameMsgLastFrame: SkEffectListClose(&s_markList, kSource); return 0;
    case kFrameMsgAttach: {
        MarkRecord* r = SkEffectAttach<MarkRecord>(msg, kSource);
        const auto* argument = reinterpret_cast<const intptr_t*>(wparam);
        r->file = argument ? static_cast<uint32_t>(*argument) : 0;
        ED_ASSERT(r->file != 0, kSource, 450);
        FrameSetTimer(msg->frame, 0, 1.0f);
        break;
    }
    case kFrameMsgDetach: SkEffectDetach<MarkRecord>(msg); break;
    case kFrameMsgTimer: {
        const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam);
        const MarkRecord* r = SkEffectRecord<MarkRecord>(msg, kSource);
        if (!t || t->id != 0) break;
        // Once the file exists the timer is not set again, so the fade starts only once. Otherwise
        // the next look has to be scheduled by hand.
        if (FileExistsId(HArchive::None, r->file, 0))
            FrameFadeAlpha(msg->frame, kFrameFadeDestroy, 1.0f, 0.0f, 1.5f);
        else
            FrameSetTimer(msg->frame, 0, 1.0f);
        break;
    }
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        SkEffectRecord<MarkRecord>(msg, kSource);
        if (rec && (rec->layerMask & 1) && s_markList != HFrameImageList::None)
            FrameAddImageListCell(msg->frame, RectOf(rec), s_markList, 0, 0, nullptr);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t SkImageAnimatedOverlay(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse: SkEffectListLoad(&s_animList, kAnimDef, kSource); return 0;
    case kFrameMsgLastFrame: SkEffectListClose(&s_animList, kSource); return 0;
    case kFrameMsgAttach: {
        AnimRecord* r = SkEffectAttach<AnimRecord>(msg, kSource);
        AnimationStart(msg->frame, &r->phase, &r->cell);
        break;
    }
    case kFrameMsgDetach: SkEffectDetach<AnimRecord>(msg); break;
    case kFrameMsgTimeTick: {
        AnimRecord* r = SkEffectRecord<AnimRecord>(msg, kSource);
        if (AnimationStep(SkEffectStep(wparam), &r->phase, &r->cell)) FrameInvalidateLayers(msg->frame, 1);
        break;
    }
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        const AnimRecord* r = SkEffectRecord<AnimRecord>(msg, kSource);
        if (rec && (rec->layerMask & 1) && s_animList != HFrameImageList::None)
            FrameAddImageListCell(msg->frame, RectOf(rec), s_animList, r->cell, 0, nullptr);
        break;
    }
    case kGmCtlSkMsgRead: return SkEffectAnswer(lparam, GmCtlSkEffectState{0, 0, 0, SkEffectRecord<AnimRecord>(msg, kSource)->cell, 0, 0, 0});
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Ticks begin only with message 70 and stop at the end, so an idle clock costs no tick. The clock
// itself is made at attach, which lets the read message use it before any start.
intptr_t SkImageRechargeClock(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: {
        ClockRecord* r = SkEffectAttach<ClockRecord>(msg, kSource);
        r->clock = new (MemAlloc(sizeof(GmClock), 0, kSource, __LINE__)) GmClock(0.0f);
        // Made in a unit square and scaled to the client area at drawing, so a change of size
        // needs no new model.
        r->model = r->clock->CreateModel(GmClockRect{0.0f, 0.0f, 1.0f, 1.0f});
        break;
    }
    case kFrameMsgDetach: SkEffectDetach<ClockRecord>(msg); break;
    case 70: {
        ClockRecord* r = SkEffectRecord<ClockRecord>(msg, kSource);
        if (const auto* t = reinterpret_cast<const GmCtlSkTimes*>(wparam)) ClockStart(r, *t);
        return 0;
    }
    case kFrameMsgTimeTick: {
        ClockRecord* r = SkEffectRecord<ClockRecord>(msg, kSource);
        // Unsubscribing first makes the end be reported once per start, and a receiver that
        // restarts the clock from the notification keeps its new subscription.
        if (r->clock->Advance(SkEffectStep(wparam)) == 0) {
            FrameUnsubscribe(msg->frame, kFrameMsgTimeTick);
            FrameNotify(msg->frame, 6, 0, 0);
        }
        break;
    }
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        const ClockRecord* r = SkEffectRecord<ClockRecord>(msg, kSource);
        if (!rec || !(rec->layerMask & 1) || r->model == HGrModel::None) break;
        FrameAddModels(msg->frame, 1, &r->model, 0);
        GrTransLoadIdentity(2);
        // Scales the unit square to the frame: in a client area of 48 by 48 the model's point
        // (0.5, 0.5) lands at (24, 24).
        const float scale[3] = {rec->clientWidth, rec->clientHeight, 1.0f};
        GrTransScale3(2, scale);
        GrModelSetTransform(r->model, 0);
        break;
    }
    case kGmCtlSkMsgRead: {
        const ClockRecord* r = SkEffectRecord<ClockRecord>(msg, kSource);
        return SkEffectAnswer(lparam, GmCtlSkEffectState{r->clock->Elapsed(), r->clock->Total(), 0, 0, 0, 0, 0});
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t SkImageStateBadges(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
        SkEffectListLoad(&s_kindList, kKindDef, kSource);
        SkEffectListLoad(&s_conditionList, kConditionDef, kSource);
        SkEffectListLoad(&s_weaponList, kWeaponDef, kSource);
        SkEffectListLoad(&s_warnList, kWarnDef, kSource);
        return 0;
    case kFrameMsgLastFrame:
        SkEffectListClose(&s_kindList, kSource);
        SkEffectListClose(&s_conditionList, kSource);
        SkEffectListClose(&s_weaponList, kSource);
        SkEffectListClose(&s_warnList, kSource);
        return 0;
    case kFrameMsgAttach: SkEffectAttach<BadgeRecord>(msg, kSource); break;
    case kFrameMsgDetach: SkEffectDetach<BadgeRecord>(msg); break;
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        const BadgeRecord* r = SkEffectRecord<BadgeRecord>(msg, kSource);
        if (rec) BadgeDraw(r, rec);
        break;
    }
    case 70: {
        const BadgeRecord* r = SkEffectRecord<BadgeRecord>(msg, kSource);
        if (auto* reply = reinterpret_cast<uint32_t*>(wparam)) *reply = r->b.warn;
        return 0;
    }
    case 71: {
        BadgeRecord* r = SkEffectRecord<BadgeRecord>(msg, kSource);
        const auto* b = reinterpret_cast<const GmCtlSkBadges*>(wparam);
        auto* reply = reinterpret_cast<uint32_t*>(lparam);
        // Without new badges the message does nothing and leaves the reply as it was, so a caller
        // should set the reply beforehand.
        if (!b) return 0;
        ED_ASSERT(b->weapon <= 9, kSource, 510);
        // An equal set causes no redraw and replies 0; a single differing value replaces all four
        // and replies 1.
        const bool changed =
            b->kind != r->b.kind || b->condition != r->b.condition || b->weapon != r->b.weapon || b->warn != r->b.warn;
        if (changed) {
            r->b = *b;
            // Redraws the whole frame and not just layer 0, since the badges lie on layer 5 and
            // the warning on layer 0.
            FrameInvalidate(msg->frame);
        }
        if (reply) *reply = changed ? 1 : 0;
        return 0;
    }
    case kGmCtlSkMsgRead: {
        const BadgeRecord* r = SkEffectRecord<BadgeRecord>(msg, kSource);
        return SkEffectAnswer(lparam, GmCtlSkEffectState{0, 0, 0, r->b.kind, r->b.condition, r->b.weapon, r->b.warn});
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
