/*
 * Draws the location markers of the world map: each marker (tag) is a frame holding a stack of
 * image children, and each label frame may hold a name text and one tag. A tag's state is gathered
 * by GmMapTagReadInputs, turned into an ordered layer list by GmMapBuildTagLayers, compared slot
 * by slot with what is shown in SetLayers, and given textures and geometry by Resolve. Tags share
 * one image table, s_images, which must be built before any layers are made and is closed with the
 * last tag frame. The label creates the tag as its icon child, hands its collapsed state down and
 * passes the tag's clicks up.
 */
#include "Ui/WorldMap/GmMapCtlLocationTag.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstItem.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/UiTip.h"
#include "Ui/WorldMap/GmMapHelpers.h"
#include "Ui/WorldMap/GmMapTest.h"

#include <cmath>
#include <cwchar>
#include <map>

namespace {

constexpr char kSource[] = "GmMapCtlLocationTag";
// The highest id accepted, inclusive: 876 passes MapIdValid and 877 does not.
constexpr uint32_t kLastMap = 876;
// A row whose unlockBit holds this value has no progress bit to wait for, so GmGetMapType does not
// lock it.
constexpr uint32_t kNoProgressBit = 1440;
constexpr uint32_t kMsgTerritories = 0x100000CA;
constexpr uint32_t kMsgIcons = 0x10000117;
constexpr uint32_t kMsgQuestRemoved = 0x1000014C;
constexpr uint32_t kMsgQuestCleared = 0x1000014A;
constexpr uint32_t kMsgQuestMarker = 0x1000014D;
constexpr uint32_t kMsgMapBitsA = 0x10000151;
constexpr uint32_t kMsgMapBitsB = 0x10000152;
// Badge layers carry no image index of their own; Resolve takes their geometry and cells from this
// row of kRows.
constexpr uint32_t kBadgeImage = 14;
// The alpha climbs from 0.2 to 0.5 over 0.2 and falls back over 1.1, so a full cycle lasts 1.3.
// The random first delay in SetLayers uses the same 1.3, so change them together.
constexpr float kPulseLow = 0.2f, kPulseHigh = 0.5f, kPulseUp = 0.2f, kPulseDown = 1.1f;

// Shape templates: texture size, cell size, cells, hot spot, insets (left, top, right, bottom).
struct Template {
    // The hot spot is the point of a cell that LayoutTag puts on the centre of the tag. The insets
    // do not crop the drawing; they only reduce the size TagSize reports.
    uint16_t tex[2], cell[2], cells, hot[2], insets[4];
};
// Rows are picked by position through Row::tmpl, so inserting one in the middle shifts the shape
// of the images after it. Template 0 has 128 by 128 cells with insets 40, 27, 40, 27 and therefore
// counts as 48 by 74 in the tag size.
constexpr Template kTemplates[23] = {
    {{256, 128}, {128, 128}, 2, {64, 64}, {40, 27, 40, 27}}, {{128, 64}, {64, 64}, 2, {30, 40}, {8, 2, 8, 2}},
    {{128, 128}, {32, 32}, 16, {16, 2}, {2, 0, 2, 0}},       {{64, 32}, {32, 32}, 2, {15, 20}, {3, 2, 3, 2}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {15, 23, 23, 15}}, {{128, 64}, {64, 64}, 2, {32, 32}, {10, 10, 10, 10}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {16, 13, 16, 13}},    {{256, 128}, {128, 128}, 2, {64, 64}, {30, 30, 30, 30}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {28, 22, 28, 22}}, {{128, 64}, {64, 64}, 2, {32, 32}, {7, 2, 7, 2}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {21, 21, 21, 21}}, {{256, 128}, {128, 128}, 2, {64, 64}, {23, 16, 23, 16}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {18, 18, 18, 18}}, {{256, 128}, {128, 128}, 2, {64, 64}, {17, 17, 17, 17}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {8, 8, 8, 8}},        {{256, 128}, {128, 128}, 2, {64, 64}, {36, 36, 36, 36}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {20, 20, 20, 20}}, {{128, 64}, {64, 64}, 2, {32, 32}, {0, 0, 0, 0}},
    {{64, 32}, {32, 32}, 2, {16, 16}, {0, 0, 0, 0}},         {{128, 64}, {64, 64}, 2, {32, 32}, {16, 9, 16, 9}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {12, 12, 12, 12}},    {{256, 128}, {128, 128}, 2, {64, 64}, {18, 18, 18, 18}},
    {{256, 128}, {256, 64}, 2, {128, 56}, {0, 0, 0, 0}},
};

// The images: file id, template, single cell, list format and operation.
struct Row {
    uint32_t file;
    uint8_t tmpl, one, format, operation;
};
constexpr uint8_t O = 1, M = 0;
// The position in this table is the image number that Builder writes as a literal, so rows must
// not be reordered. Several files appear twice with different templates: 265594 is image 25 with
// 128 cells and image 27 with 64 cells.
constexpr Row kRows[kGmMapTagImageCount] = {
    {55410, 1, M, 17, 7},   {79517, 2, M, 17, 7},   {79518, 2, M, 21, 4},   {164508, 4, M, 17, 7},
    {164510, 5, M, 19, 7},  {164512, 0, M, 17, 7},  {337393, 1, M, 17, 7},  {175139, 0, M, 17, 7},
    {175141, 0, O, 21, 4},  {175143, 0, O, 17, 7},  {175145, 0, O, 17, 7},  {175147, 1, M, 17, 7},
    {175149, 3, M, 17, 7},  {175151, 1, M, 17, 7},  {175153, 6, M, 19, 7},  {175155, 8, M, 19, 7},
    {175157, 7, M, 19, 7},  {175159, 7, O, 19, 4},  {175161, 7, O, 19, 7},  {175163, 7, O, 19, 7},
    {175165, 7, O, 19, 7},  {175167, 8, M, 19, 7},  {175169, 9, M, 19, 7},  {175171, 7, M, 19, 7},
    {265592, 12, O, 21, 4}, {265594, 13, O, 19, 7}, {265596, 13, M, 19, 4}, {265594, 14, O, 19, 7},
    {265596, 14, M, 19, 4}, {229446, 11, M, 19, 7}, {229448, 12, M, 19, 7}, {229452, 12, O, 19, 7},
    {229454, 12, O, 19, 7}, {229456, 12, O, 19, 7}, {229458, 12, M, 19, 7}, {205483, 15, M, 19, 7},
    {205485, 16, M, 19, 7}, {275558, 10, M, 19, 7}, {229462, 11, M, 19, 7}, {229464, 12, M, 19, 7},
    {229468, 12, O, 19, 7}, {229470, 12, O, 19, 7}, {229472, 12, O, 19, 7}, {205487, 15, M, 19, 7},
    {205489, 16, M, 19, 7}, {329775, 17, M, 0, 7},  {329775, 18, M, 0, 7},  {329777, 19, M, 0, 7},
    {329776, 20, M, 0, 7},  {284001, 22, M, 19, 7}, {284003, 21, M, 19, 7}, {284005, 21, O, 21, 4},
    {284007, 21, O, 19, 7}, {284009, 21, O, 19, 7}, {284011, 21, O, 19, 7}, {284013, 21, M, 19, 7},
    {329779, 19, M, 0, 7},  {329778, 20, M, 0, 7},
};
static_assert(sizeof(kRows) / sizeof(kRows[0]) == kGmMapTagImageCount, "the tag images are 58 rows");

// Filled in kRows order, so an image number indexes both. It is either empty or complete outside
// GmMapTagImagesBuild and GmMapTagImagesDestroy.
Array<GmMapTagImage> s_images;
// Lookup from frame to tag for callers outside the frame procedure. The pointers are not owned
// here: the tag belongs to the frame's instance slot and is deleted on detach.
std::map<FrameId, GmMapLocationTag*> s_tags;

bool Bit(const CharCliBitSet* set, uint32_t bit) {
    // A missing set or a bit past its end reads as 0. Bit 38, for example, is bit 6 of word 1 and
    // needs a set of at least two words.
    return set && bit / 32 < set->size() && (((*set)[bit / 32] >> (bit % 32)) & 1);
}

bool MapIdValid(uint32_t map) {
    // Only the upper bound is checked, so an accepted id can still lack a mission row; the users
    // of GmMapFindRow test for null themselves.
    if (map <= kLastMap) return true;
    LogPrintfA(LogProblem, "%s: map id %u is no map; no tag is made\n", kSource, map);
    return false;
}

} // namespace

// ---- Image table -------------------------------------------------------------------------------

GmMapTagImage GmMapTagImageDef(uint32_t index) {
    ED_ASSERT(index < kGmMapTagImageCount, kSource, 10);
    // If execution continues after the assertion, an index out of range is answered with row 0
    // instead of reading past the table.
    const Row& r = kRows[index < kGmMapTagImageCount ? index : 0];
    const Template& t = kTemplates[r.tmpl];
    GmMapTagImage e{};
    e.file = r.file;
    e.hotSpot[0] = t.hot[0];
    e.hotSpot[1] = t.hot[1];
    // A single-cell row keeps the template's cell, hot spot and insets but shrinks the page to one
    // cell. Image 8 uses template 0, so its page becomes 128 by 128 instead of 256 by 128 and only
    // cell 0 can be shown.
    e.cells = r.one ? 1 : t.cells;
    e.cellSize[0] = t.cell[0];
    e.cellSize[1] = t.cell[1];
    e.page[0] = r.one ? t.cell[0] : t.tex[0];
    e.page[1] = r.one ? t.cell[1] : t.tex[1];
    e.format = r.format;
    e.operation = r.operation;
    for (int i = 0; i < 4; ++i) e.insets[i] = t.insets[i];
    return e;
}

void GmMapTagImagesBuild() {
    ED_ASSERT(s_images.Count() == 0, kSource, 11);
    // Building over a filled table would append a second set of rows and lose the match between
    // position and image number.
    if (s_images.Count() != 0) return;
    for (uint32_t i = 0; i < kGmMapTagImageCount; ++i) {
        GmMapTagImage e = GmMapTagImageDef(i);
        wchar_t name[kFilePackedNameSize] = {};
        FileIdToName(e.file, name);
        e.list = FrameImageListLoad(static_cast<ImgFormat>(e.format), e.operation, 18, e.cellSize, e.page, name, e.cells);
        s_images.Add(e);
    }
    ED_ASSERT(s_images.Count() == kGmMapTagImageCount, kSource, 12);
}

void GmMapTagImagesDestroy() {
    for (GmMapTagImage& e : s_images)
        if (e.list != HFrameImageList::None) FrameImageListClose(e.list);
    // Emptying the table lets a later tag frame build it again, since GmMapTagImagesBuild refuses
    // a table with entries.
    s_images.Truncate(0);
}

uint32_t GmMapTagImagesLoaded() { return s_images.Count(); }

const GmMapTagImage* GmMapTagImageGet(uint32_t index) {
    // Null means the number is out of range or the table is not built. The pointer refers into
    // s_images and must not be kept across a destroy.
    return index < s_images.Count() ? &s_images[index] : nullptr;
}

// ---- Icon choice -------------------------------------------------------------------------------

uint32_t GmGetMapType(uint32_t map) {
    const ConstMissionRow* r = GmMapFindRow(map);
    // A map without a row has type 0.
    if (!r) return 0;
    // Map 38 ignores its row's type. Bits 20, 21 and 22 must all be in the same set: two in set 0
    // and the third in set 2 still give type 10.
    if (map == 38) {
        // Opened once all three of its completion bits are set, in either pair.
        const auto all = [](const CharCliBitSet* set) { return Bit(set, 20) && Bit(set, 21) && Bit(set, 22); };
        return all(CharCliGetMapBitSet0()) || all(CharCliGetMapBitSet2()) ? 5 : 10;
    }
    // In groups 4 and 5 a flagged map reads as type 10 while it has no map bits and its progress
    // bit is unset. Either one is enough to bring back the type of its row, which is why the quest
    // message in the tag procedure may need a rebuild.
    if ((r->group == 4 || r->group == 5) && (r->flags & 0x100) && CharCliGetMapBits01(map) == 0 &&
        r->unlockBit != kNoProgressBit && !Bit(CharCliGetProgressBits(), r->unlockBit))
        return 10;
    return r->type;
}

bool GmMapTagReadInputs(uint32_t map, uint32_t hover, uint32_t state, GmMapTagInputs* out) {
    const ConstMissionRow* r = GmMapFindRow(map);
    // On failure the output is left as it was, so callers must test the result before using it.
    if (!r || !out) return false;
    GmMapTagInputs& in = *out;
    in.map = map;
    in.world = r->group;
    in.flags = r->flags;
    in.type = GmGetMapType(map);
    in.mode = PartyCliGetModeFlag() ? 1 : 0;
    // The mode flag selects which pair of sets is read: 0 and 1 in the first mode, 2 and 3 in the
    // second. The later icon choice thus sees the progress of the current mode only.
    in.p = Bit(in.mode ? CharCliGetMapBitSet2() : CharCliGetMapBitSet0(), map);
    in.q = Bit(in.mode ? CharCliGetMapBitSet3() : CharCliGetMapBitSet1(), map);
    in.hover = hover ? 1 : 0;
    in.state = state;
    in.allegiance = GmMapGetAllegiance(map);
    in.extra = Bit(CharCliGetMapBitSet4(), map);
    return true;
}

bool GmMapTagPulses(const GmMapTagInputs& in) {
    // The rank runs from 0 to 3, with p worth 2 and q worth 1. World 0 looks at p alone, so p = 0
    // with q = 1 still pulses there, while in worlds 2, 4 and 5 that is rank 1 and does not.
    const uint32_t rank = 2 * in.p + in.q;
    switch (in.world) {
    case 0: return in.type == 5 && in.p == 0;
    case 2: return (in.type == 5 || in.type == 6) && rank == 0;
    case 4:
    case 5: return in.type == 5 && rank == 0;
    default: return false;
    }
}

namespace {

// Appends layers from bottom to top, since SetLayers uses the list position as the child's draw
// layer. It borrows the inputs and the output array, so both must outlive it. In f, bit 0 means
// state 1 and bit 1 means the port flag.
struct Builder {
    const GmMapTagInputs& in;
    Array<GmMapTagLayer>* out;
    uint32_t f;
    bool m() const { return in.mode != 0; }
    uint32_t rank() const { return 2 * in.p + in.q; }
    void Image(uint32_t i, uint32_t v, uint32_t pulse = 0) { out->Add(GmMapTagLayer{kGmMapTagImage, i, v, pulse}); }
    // The hover value doubles as the cell number, so images added this way need a second cell for
    // the hovered look.
    void Add(uint32_t i) { Image(i, in.hover); }
    // Pulsing layers stay on cell 0 whatever the hover, so moving the mouse does not change the
    // layer and its fade goes on undisturbed.
    void Pulse(uint32_t i) { Image(i, 0, 1); }
    void Plain() { out->Add(GmMapTagLayer{kGmMapTagSquare, kGmMapTagNoImage, in.hover, 0}); }
    void Badge() {
        // The emblem must follow the badge, as it is drawn on top of it.
        out->Add(GmMapTagLayer{kGmMapTagBadge, kGmMapTagNoImage, in.hover, 0});
        out->Add(GmMapTagLayer{kGmMapTagEmblem, kGmMapTagNoImage, in.hover, 0});
    }
    void BadgeUnlessFree() {
        if (in.allegiance != kGmMapAllegianceNone) Badge();
    }
    // Missions with a rank: the plain icon (first mode), one image per rank step, the pulse and
    // the second mode's frame.
    void Ranked(uint32_t plain, uint32_t r1, uint32_t r2, uint32_t r3, uint32_t pulse, bool badge) {
        // The plain icon goes in first to lie under the rank images, while the second mode's frame
        // goes in last to lie over them.
        if (!m()) Add(plain);
        if (badge) BadgeUnlessFree();
        const uint32_t r = rank();
        // The steps add up: p = 1 and q = 0 give rank 2, which draws the first and second rank
        // images but not the third. All three are needed for frame 55 in the second mode.
        if (r > 0) Image(m() ? 52 : r1, 0);
        if (r > 1) Image(m() ? 53 : r2, 0);
        if (r > 2) Image(m() ? 54 : r3, 0);
        if (GmMapTagPulses(in)) Pulse(m() ? 51 : pulse);
        if (m()) Add(r > 2 ? 55 : 50);
    }

    void StyleA() {
        const uint32_t T = in.type;
        // The port flag outranks everything else here, including the type; state 1 only moves the
        // choice from image 3 to image 4.
        if (f & 2) {
            Add(3 + (f & 1));
            return;
        }
        if (f & 1) {
            uint32_t lo, hi;
            // Each type group owns a range of the 16 cells of images 1 and 2, with hi excluded.
            // Types in no group leave through the return and get no layer at all in state 1.
            if (T == 1 || T == 12 || T == 15) lo = 10, hi = 15;
            else if (T == 4) lo = 15, hi = 16;
            else if (T == 5 || T == 6 || T == 7 || T == 9) lo = 0, hi = 5;
            else if (T == 13 || T == 19) lo = 5, hi = 10;
            else return;
            // The map id picks the cell, so a map looks the same on every rebuild. For map 38 with
            // type 5 the range is 0 to 5, and 38 % 5 = 3 gives cell 3. Type 4 has a range of one
            // cell and is always 15.
            const uint32_t v = lo + in.map % (hi - lo);
            Image(1, v);
            // The pulsing image uses the same cell number, so images 1 and 2 must keep matching
            // cell layouts.
            if (GmMapTagPulses(in)) Image(2, v, 1);
            return;
        }
        switch (T) {
        case 1:
        case 12:
        case 15: Add(11); break;
        case 2:
            // Type 2 draws nothing in the first mode. In the second, the cell shows the extra bit
            // and not the hover.
            if (m()) Image(49, in.extra ? 0 : 1);
            break;
        case 4: Add(0); break;
        case 5:
            // Unlike in Ranked, p and q each bring their own image: p = 1 with q = 0 shows only
            // image 9 or 52.
            if (in.q) Image(m() ? 53 : 10, 0);
            if (in.p) Image(m() ? 52 : 9, 0);
            Add(m() && in.p && in.q ? 55 : m() ? 50 : 7);
            if (GmMapTagPulses(in)) Pulse(m() ? 51 : 8);
            break;
        case 10: Add(12); break;
        case 11: Add(5); break;
        case 13: Add(13); break;
        // The cell follows p here, so types 17 and 18 do not react to the mouse.
        case 17: Image(m() ? 56 : 47, in.p); break;
        case 18: Image(m() ? 57 : 48, in.p); break;
        case 19: Add(6); break;
        default: Plain(); break;
        }
    }

    // Build comes here only when f is 0, so the calls to StyleA skip its port and state branches
    // and reach its type switch.
    void StyleB() {
        switch (in.type) {
        case 1:
        case 12:
        case 15: Add(21); break;
        case 2:
        case 18: StyleA(); break;
        case 5:
        case 6: Ranked(16, 18, 19, 20, 17, true); break;
        case 7:
        case 9:
            Add(15);
            BadgeUnlessFree();
            break;
        case 10:
            Add(22);
            BadgeUnlessFree();
            break;
        case 13:
            Add(23);
            BadgeUnlessFree();
            break;
        default: Plain(); break;
        }
    }

    // Type 6 has no case here, unlike in StyleB, and ends as the plain square.
    void StyleC() {
        switch (in.type) {
        case 1: Add(34); break;
        case 2:
        case 18: StyleA(); break;
        case 5: Ranked(30, 31, 32, 33, 24, false); break;
        case 9: Add(29); break;
        case 10: Add(35); break;
        case 13: Add(36); break;
        default: Plain(); break;
        }
    }

    // Type 18 is not handed to StyleA as in StyleB and StyleC; it gets the plain square.
    void StyleD() {
        switch (in.type) {
        case 2: StyleA(); break;
        case 5: Ranked(39, 40, 41, 42, 24, false); break;
        case 8: Add(37); break;
        case 9: Add(38); break;
        case 10: Add(43); break;
        case 13: Add(44); break;
        default: Plain(); break;
        }
    }

    void Build() {
        // The redirect flag is tested before the world, so these maps never reach the style
        // functions. In state 1 they switch to rows with smaller cells, such as 46 with 32 pixels
        // in place of 45 with 64.
        if (in.flags & kGmMapFlagRedirect) {
            switch (in.map) {
            case 374:
            case 383:
                Image(f & 1 ? 27 : 25, 0);
                Add(f & 1 ? 28 : 26);
                break;
            case 756:
            case 757:
            case 758: Add(f & 1 ? 46 : 45); break;
            default: Plain(); break;
            }
            return;
        }
        switch (in.world) {
        case 0:
        case 1:
        case 3: StyleA(); break;
        // Any set bit of f, collapsed or port, sends worlds 2, 4 and 5 to the shared StyleA
        // images; their own styles cover only the normal state.
        case 2: f ? StyleA() : StyleB(); break;
        case 4: f ? StyleA() : StyleC(); break;
        case 5: f ? StyleA() : StyleD(); break;
        default: Plain(); break;
        }
    }
};

} // namespace

void GmMapBuildTagLayers(const GmMapTagInputs& in, Array<GmMapTagLayer>* out) {
    out->Truncate(0);
    // State 1 on a port map gives f = 3, which StyleA turns into image 3 + 1 = 4. Other state
    // values count as the normal state.
    const uint32_t f = (in.state == 1 ? 1u : 0u) + ((in.flags & kGmMapFlagPort) ? 2u : 0u);
    Builder{in, out, f}.Build();
}

// ---- Tag frame ---------------------------------------------------------------------------------

namespace {

// What a layer shows: the image control's record and the texture transforms.
struct Resolved {
    // The receiver of a Resolved with a material owns that reference and must close it, as
    // ApplyLayer does. It stays None when only geometry was asked for or a texture could not be
    // had.
    HGrMaterial material = HGrMaterial::None;
    float scale[2] = {0.0f, 0.0f};
    float offset[2] = {0.0f, 0.0f};
    uint32_t hotSpot[2] = {0, 0};
    uint32_t cell[2] = {0, 0};
    uint32_t insets[4] = {0, 0, 0, 0};
    uint32_t transforms = 0;
    CtlImgTransform transform{};
};

// A layer the table cannot show (an image or cell beyond it): the solid square, logged.
GmMapTagLayer Checked(const GmMapTagLayer& layer, uint32_t map) {
    // These kinds have no entry in the image table to check against; Resolve supplies their look
    // itself.
    if (layer.kind == kGmMapTagSquare || layer.kind == kGmMapTagBadge || layer.kind == kGmMapTagEmblem) return layer;
    const GmMapTagImage* e = GmMapTagImageGet(layer.image);
    // The cell must be below the image's count: image 1 accepts cells 0 to 15, and 16 would become
    // a square. The pulse mark is kept in the replacement.
    if (layer.kind == kGmMapTagImage && e && layer.variant < e->cells) return layer;
    LogPrintfA(LogProblem, "%s: map %u: layer kind %u image %u cell %u cannot be shown; a square instead\n", kSource,
               map, layer.kind, layer.image, layer.variant);
    return GmMapTagLayer{kGmMapTagSquare, kGmMapTagNoImage, 0, layer.pulse};
}

void GeometryOf(const GmMapTagImage& e, Resolved* r) {
    for (int i = 0; i < 2; ++i) r->hotSpot[i] = e.hotSpot[i], r->cell[i] = e.cellSize[i];
    for (int i = 0; i < 4; ++i) r->insets[i] = e.insets[i];
}

HGrMaterial TextureMaterial(HGrTexture texture, uint32_t stage, bool zeroArray) {
    const uint32_t op = 7;
    const int32_t zero = 0;
    const HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &stage, zeroArray ? &zero : nullptr, nullptr, 0x3E0, 0);
    // The texture handle is consumed: it is closed once the material exists, so callers must not
    // use or close it afterwards.
    if (texture != HGrTexture::None) GrTextureClose(texture);
    return material;
}

// Layout and size queries pass texture as false and get only hot spot, cell and insets, without
// loading files or making materials. Each early break keeps the geometry already set and leaves
// the material empty.
Resolved Resolve(const GmMapTagLayer& layer, uint32_t map, bool texture) {
    Resolved r;
    switch (layer.kind) {
    case kGmMapTagBadge: {
        const GmMapTagImage* e = GmMapTagImageGet(kBadgeImage);
        if (!e) break;
        GeometryOf(*e, &r);
        if (!texture || layer.variant >= e->cells || e->list == HFrameImageList::None) break;
        HGrTexture t = FrameImageListGetCellImage(e->list, layer.variant, r.scale, r.offset);
        if (t == HGrTexture::None) break;
        // Without a tint for the holder's colour the badge is shown in its original colours.
        if (const ConstColorAdjust* a = ConstColorGetTeamTint(GmMapAllegianceColor(GmMapGetAllegiance(map))))
            GrTextureAdjustColor(t, a->brightness, a->contrast, a->hue, a->saturation, a->value);
        r.material = TextureMaterial(t, 18, false);
        break;
    }
    case kGmMapTagEmblem: {
        // A 24 pixel square centred on the tag; its insets stay 0, so it counts in full in
        // TagSize.
        r.hotSpot[0] = r.hotSpot[1] = 12;
        r.cell[0] = r.cell[1] = 24;
        const GuildHeldLocation* held = GuildCliFindHeldLocation(map);
        // A location no guild holds has no emblem to load, so the layer gets no material.
        if (!texture || !held) break;
        wchar_t name[kFilePackedNameSize] = {};
        FileIdToName(ConstEmblemGetImage(held->tabard.symbol), name);
        HGrTexture t = GrTextureCreateFromFile(name, 80);
        if (t == HGrTexture::None) break;
        GrTextureRemoveTopLevel(t, 1);
        GrTextureUnpack(t, 1);
        // Hover is shown by brightness, 0.9 against 0.7, because the emblem file has no second
        // cell for it.
        GrTextureAdjustColor(t, layer.variant == 1 ? 0.9f : 0.7f, 1.0f, 0.0f, 0.0f, 1.0f);
        r.material = TextureMaterial(t, 0x812, true);
        r.scale[0] = r.scale[1] = 1.0f;
        r.transforms = 1;
        // The matrix is a quarter turn around the third axis.
        r.transform = CtlImgTransform{0, {{0.0f, -1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}}};
        break;
    }
    case kGmMapTagSquare: {
        r.hotSpot[0] = r.hotSpot[1] = 32;
        r.cell[0] = r.cell[1] = 64;
        if (!texture) break;
        const Color32 colour = layer.variant == 1 ? kGmMapTagColourHover : kGmMapTagColourPlain;
        r.material = GrMaterialCreateSolid(&colour, 0x3E0, 0);
        r.scale[0] = r.scale[1] = 1.0f;
        break;
    }
    default: {
        const GmMapTagImage* e = GmMapTagImageGet(layer.image);
        if (!e) break;
        GeometryOf(*e, &r);
        if (texture && layer.variant < e->cells && e->list != HFrameImageList::None)
            r.material = FrameImageListGetCellTexture(e->list, layer.variant, r.scale, r.offset);
        break;
    }
    }
    return r;
}

void ApplyLayer(GmMapLocationTag* tag, uint32_t childId, const GmMapTagLayer& layer) {
    const FrameId child = FrameGetChild(tag->frame, childId);
    // The child must exist before its layer is applied; SetLayers creates it first.
    ED_ASSERT(child != 0, kSource, 30);
    if (!child) return;
    Resolved r = Resolve(layer, tag->map, true);
    CtlImgImage image{r.material, {r.scale[0], r.scale[1]}, {r.offset[0], r.offset[1]}, {float(r.cell[0]), float(r.cell[1])}};
    FrameSend(child, 72, reinterpret_cast<intptr_t>(&image), 0);
    // The local reference ends here, after the image was sent, so r.material must not be used
    // further down.
    if (r.material != HGrMaterial::None) GrMaterialClose(r.material);
    CtlImgTransforms transforms{r.transforms, r.transforms ? &r.transform : nullptr};
    // Sent even with a count of 0, because a child is reused when its slot changes kind, for
    // instance from an emblem to an image without a turn.
    FrameSend(child, 73, reinterpret_cast<intptr_t>(&transforms), 0);
    if (layer.pulse) FrameSetAlpha(child, kPulseLow);
    else FrameFadeAlpha(child, kFrameFadeStartNow, 1.0f, 1.0f, 0.0f);
    ++tag->applied;
}

bool AnyPulses(const Array<GmMapTagLayer>& layers) {
    for (const GmMapTagLayer& l : layers)
        if (l.pulse) return true;
    return false;
}

FrameSize Measure(FrameId frame) { return FrameCalcSize(frame, FrameSize{0.0f, 0.0f}); }

// Brings the children in line with the wanted list. Slot i always belongs to child
// kGmMapTagLayerChild + i, and tag->layers must describe exactly the children that exist.
// Unchanged slots are skipped, which spares their textures and running fades.
void SetLayers(GmMapLocationTag* tag, Array<GmMapTagLayer>& wanted) {
    // Checking comes before comparing, so the stored list holds the replacement squares and a
    // repeated bad layer is seen as unchanged.
    for (GmMapTagLayer& l : wanted) l = Checked(l, tag->map);
    const bool pulsed = AnyPulses(tag->layers);
    // The size must be taken before the layers change, as it is compared with the new one at the
    // end.
    const FrameSize before = Measure(tag->frame);
    const uint32_t have = tag->layers.Count(), want = wanted.Count();
    for (uint32_t i = 0; i < have && i < want; ++i) {
        if (wanted[i] == tag->layers[i]) continue;
        tag->layers[i] = wanted[i];
        ApplyLayer(tag, kGmMapTagLayerChild + i, wanted[i]);
    }
    for (uint32_t i = have; i < want; ++i) {
        ED_ASSERT(!FrameGetChild(tag->frame, kGmMapTagLayerChild + i), kSource, 31);
        const FrameId child = FrameCreate(tag->frame, 768, kGmMapTagLayerChild + i, &CtlImgProc, 0, nullptr);
        // The slot number sets the drawing order, with later layers on top.
        FrameSetLayer(child, int32_t(i));
        tag->layers.Add(wanted[i]);
        ApplyLayer(tag, kGmMapTagLayerChild + i, wanted[i]);
    }
    for (uint32_t i = want; i < have; ++i) {
        const FrameId child = FrameGetChild(tag->frame, kGmMapTagLayerChild + i);
        ED_ASSERT(child != 0, kSource, 32);
        if (child) FrameDestroy(child);
    }
    if (want < have) tag->layers.Truncate(want);
    const bool pulses = AnyPulses(tag->layers);
    // Timers are touched only when pulsing starts or stops. Either timer 0 or timer 1 can be
    // pending at that moment, so both are killed.
    if (pulsed && !pulses) {
        FrameKillTimer(tag->frame, 0);
        FrameKillTimer(tag->frame, 1);
    } else if (!pulsed && pulses) {
        // The first rise waits a random part of a full cycle, 0.2 + 1.1 = 1.3, so tags made
        // together do not pulse in step.
        FrameSetTimer(tag->frame, 0, RandomFloat() * 1.3000001f);
    }
    const FrameSize after = Measure(tag->frame);
    if (std::fabs(after.w - before.w) > 0.01f || std::fabs(after.h - before.h) > 0.01f) FrameInvalidateSize(tag->frame);
}

void BuildLayers(GmMapLocationTag* tag) {
    ++tag->rebuilds;
    GmMapTagInputs in{};
    Array<GmMapTagLayer> wanted;
    // When the inputs cannot be read the wanted list stays empty, and SetLayers then removes all
    // layers.
    if (GmMapTagReadInputs(tag->map, FrameIsMouseOver(tag->frame), tag->state, &in)) GmMapBuildTagLayers(in, &wanted);
    SetLayers(tag, wanted);
}

void Pulse(GmMapLocationTag* tag, bool up) {
    for (uint32_t i = 0; i < tag->layers.Count(); ++i) {
        if (!tag->layers[i].pulse) continue;
        if (const FrameId child = FrameGetChild(tag->frame, kGmMapTagLayerChild + i))
            FrameFadeAlpha(child, 0, up ? kPulseLow : kPulseHigh, up ? kPulseHigh : kPulseLow, up ? kPulseUp : kPulseDown);
    }
    // The two timers drive each other: timer 0 starts the rise and sets timer 1 for its end, and
    // timer 1 starts the fall and sets timer 0 again.
    FrameSetTimer(tag->frame, up ? 1 : 0, up ? kPulseUp : kPulseDown);
}

void LayoutTag(GmMapLocationTag* tag, float w, float h) {
    for (uint32_t i = tag->layers.Count(); i-- > 0;) {
        const FrameId child = FrameGetChild(tag->frame, kGmMapTagLayerChild + i);
        if (!child) continue;
        const Resolved r = Resolve(tag->layers[i], tag->map, false);
        // Puts each hot spot on the centre. For a 48 by 74 tag showing image 5, with hot spot 64,
        // 64, the child starts at 24 - 64 = -40 and 37 - 64 = -27, so exactly its insets hang over
        // the edges.
        FrameSetRect(child, FramePoint{w * 0.5f - float(r.hotSpot[0]), h * 0.5f - float(r.hotSpot[1])},
                     FrameSize{float(r.cell[0]), float(r.cell[1])});
    }
}

FrameSize TagSize(GmMapLocationTag* tag) {
    FrameSize s{0.0f, 0.0f};
    for (const GmMapTagLayer& l : tag->layers) {
        const Resolved r = Resolve(l, tag->map, false);
        // Each axis takes its own maximum, so width and height may come from different layers. A
        // tag without layers has size 0.
        s.w = std::fmax(s.w, float(r.cell[0]) - float(r.insets[0]) - float(r.insets[2]));
        s.h = std::fmax(s.h, float(r.cell[1]) - float(r.insets[1]) - float(r.insets[3]));
    }
    return s;
}

GmMapLocationTag* CreateTag(FrameId frame, uint32_t map) {
    auto* tag = new GmMapLocationTag;
    tag->frame = frame;
    tag->map = map;
    tag->layers.SetStep(16);
    // Travel is tested only when the tag is created; the cursor does not follow later changes of
    // availability.
    if (GmMapGetAvailability(map) & kGmMapTravel) {
        wchar_t name[kFilePackedNameSize] = {};
        FileIdToName(kGmMapTagCursor, name);
        const int32_t hotSpot[2] = {0, 0};
        FrameCursorAdd(frame, name, hotSpot);
    }
    BuildLayers(tag);
    for (uint32_t code : {kMsgTerritories, kMsgIcons, kMsgQuestRemoved, kMsgMapBitsA, kMsgMapBitsB})
        FrameSubscribe(frame, code);
    return tag;
}

void OnTagHitTest(GmMapLocationTag* tag, const FrameHitRecord* hit) {
    if (!hit || !hit->result) return;
    const ConstMissionRow* r = GmMapFindRow(tag->map);
    if (!r) return;
    // Runs after the default hit test and can only withdraw a hit. Type 2 is never clickable, and
    // in state 1 only redirect and port maps are.
    if (GmGetMapType(tag->map) == 2 || (tag->state == 1 && !(r->flags & (kGmMapFlagRedirect | kGmMapFlagPort))))
        *hit->result = 0;
}

} // namespace

GmMapLocationTag* GmMapLocationTagGet(FrameId frame) {
    const auto it = s_tags.find(frame);
    return it == s_tags.end() ? nullptr : it->second;
}

void GmMapLocationTagRebuild(FrameId frame) {
    if (GmMapLocationTag* tag = GmMapLocationTagGet(frame)) BuildLayers(tag);
}

intptr_t GmMapLocationTagProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const uint32_t code = msg->code;
    // The first-use and last-frame messages concern the shared image table, so they are handled
    // before any tag is looked up.
    if (code == kFrameMsgFirstUse) {
        if (GmMapTagImagesLoaded() == 0) GmMapTagImagesBuild();
        return FrameDefaultProc(msg, wparam, lparam);
    }
    if (code == kFrameMsgLastFrame) {
        GmMapTagImagesDestroy();
        return FrameDefaultProc(msg, wparam, lparam);
    }
    if (code == kFrameMsgAttach) {
        const uint32_t map = wparam ? uint32_t(*reinterpret_cast<const intptr_t*>(wparam)) : kGmMapNone;
        // Layers are checked against the image table as they are made, so it has to be complete
        // before CreateTag runs.
        if (GmMapTagImagesLoaded() != kGmMapTagImageCount) GmMapTagImagesBuild();
        // The frame then exists without a tag, and its later messages all go to the default
        // procedure.
        if (!MapIdValid(map) || !msg->instance) return FrameDefaultProc(msg, wparam, lparam);
        GmMapLocationTag* tag = CreateTag(msg->frame, map);
        *msg->instance = reinterpret_cast<uintptr_t>(tag);
        s_tags[msg->frame] = tag;
        return FrameDefaultProc(msg, wparam, lparam);
    }
    auto* tag = msg->instance ? reinterpret_cast<GmMapLocationTag*>(*msg->instance) : nullptr;
    if (!tag) return FrameDefaultProc(msg, wparam, lparam);
    switch (code) {
    case kFrameMsgDetach:
        // The entry goes before the tag is deleted, so GmMapLocationTagGet cannot return a dead
        // pointer.
        s_tags.erase(msg->frame);
        delete tag;
        *msg->instance = 0;
        return 0;
    case kFrameMsgClientHit:
        // The default handling fills in the hit result first, because OnTagHitTest only overrides
        // it.
        FrameDefaultProc(msg, wparam, lparam);
        OnTagHitTest(tag, reinterpret_cast<const FrameHitRecord*>(wparam));
        return 0;
    case kFrameMsgMouseDown:
        // Only button 0 counts; a double click asks for travel and a single one for opening.
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam); m && m->button == 0)
            FrameNotify(msg->frame, (m->doubleClick & 1) ? kGmMapTagNotifyTravel : kGmMapTagNotifyOpen, 0, 0);
        return 0;
    case kFrameMsgMouseHover: BuildLayers(tag); break;
    case kFrameMsgLayout:
        if (const auto* r = reinterpret_cast<const FrameLayoutRecord*>(wparam)) LayoutTag(tag, r->clientWidth, r->clientHeight);
        return 0;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer) *q->answer = TagSize(tag);
        return 0;
    case kFrameMsgTimer:
        if (const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam); t && t->id <= 1) Pulse(tag, t->id == 0);
        return 0;
    case kGmMapTagCtlMap: {
        auto* out = reinterpret_cast<uint32_t*>(wparam);
        ED_ASSERT(out != nullptr, kSource, 40);
        if (out) *out = tag->map;
        return 0;
    }
    case kGmMapTagCtlState:
        if (uint32_t(wparam) != tag->state) {
            tag->state = uint32_t(wparam);
            BuildLayers(tag);
            // New children have no position until LayoutTag runs, and SetLayers asks for a new
            // size only when the size differs, so layout is requested here in any case.
            FrameInvalidateLayout(msg->frame);
        }
        return 0;
    case kMsgTerritories:
        if (const ConstMissionRow* r = GmMapFindRow(tag->map); r && r->holding != 0) {
            // A badge or emblem layer does not record who holds the location, so after a change of
            // holder it would compare as equal and keep the old picture. Dropping all children and
            // the list forces every layer to be made anew.
            for (uint32_t i = 0; i < tag->layers.Count(); ++i)
                if (const FrameId child = FrameGetChild(msg->frame, kGmMapTagLayerChild + i)) FrameDestroy(child);
            tag->layers.Truncate(0);
            BuildLayers(tag);
        }
        break;
    case kMsgIcons: BuildLayers(tag); break;
    case kMsgQuestRemoved:
        if (const ConstMissionRow* r = GmMapFindRow(tag->map); r && wparam) {
            const uint32_t id = *reinterpret_cast<const uint32_t*>(wparam);
            // Only this map's own unlock bit, once set, can change its type from 10 to the one in
            // its row.
            if (id == r->unlockBit && Bit(CharCliGetProgressBits(), id)) BuildLayers(tag);
        }
        break;
    case kMsgMapBitsA:
    case kMsgMapBitsB:
        // These messages matter only to the tag of the map the player is on; other tags are not
        // rebuilt for them.
        if (MissionCliGetMapId() == tag->map) BuildLayers(tag);
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// ---- Label frame -------------------------------------------------------------------------------

namespace {

constexpr uint32_t kLabelIcon = 0, kLabelName = 1;

void UpdateIcon(GmMapLocationLabel* label) {
    const ConstMissionRow* r = GmMapFindRow(label->map);
    if (!r) return;
    const uint32_t availability = GmMapGetAvailability(label->map);
    // The second condition covers type 2 rows with this flag, which get an icon only while the
    // party's mode flag is set.
    const bool wanted = (availability & kGmMapIcon) ||
                        (r->type == 2 && (r->flags & 0x10000000u) && PartyCliGetModeFlag());
    const FrameId icon = FrameGetChild(label->frame, kLabelIcon);
    // An icon that is already there is left alone, so this can be called for each icon message
    // without losing the tag's state.
    if (wanted && !icon) {
        const FrameId tag = FrameCreate(label->frame, 768, kLabelIcon, &GmMapLocationTagProc, intptr_t(label->map), nullptr);
        FrameSetLayer(tag, 0);
        // The tooltip carries the name only where the label shows an icon without a name.
        if ((availability & kGmMapIcon) && !(availability & kGmMapName)) {
            const wchar_t* text = TextEncode(r->name);
            FrameSetTooltip(tag, 0, &UiTipTextProc, text, uint32_t((std::wcslen(text) + 1) * sizeof(wchar_t)));
        }
    } else if (!wanted && icon) {
        FrameDestroy(icon);
    }
}

void UpdateColour(GmMapLocationLabel* label) {
    const FrameId name = FrameGetChild(label->frame, kLabelName);
    if (!name) return;
    const uint32_t quest = GmMapGetQuestMapId();
    // Map 17 is also marked when the quest map is 837. Other labels are sent 0, which replaces a
    // quest colour set earlier.
    const Color32 colour = quest == label->map || (label->map == 17 && quest == 837) ? kGmMapLabelQuestColour : 0u;
    FrameSend(name, 74, reinterpret_cast<intptr_t>(&colour), 0);
}

GmMapLocationLabel* CreateLabel(FrameId frame, uint32_t map) {
    auto* label = new GmMapLocationLabel{frame, map};
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    const uint32_t availability = GmMapGetAvailability(map);
    // The name child is made only here; later icon messages add or remove just the icon. The text
    // style likewise depends on whether an icon was available at creation.
    if (availability & kGmMapName) {
        const ConstMissionRow* r = GmMapFindRow(map);
        const FrameId name =
            FrameCreate(frame, 768, kLabelName, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(r ? r->name : 0)), nullptr);
        FrameSetLayer(name, 1);
        FrameSetTextStyle(name, (availability & kGmMapIcon) ? 8 : 7);
    }
    UpdateIcon(label);
    // Must follow the creation of the name, as it does nothing without that child.
    UpdateColour(label);
    for (uint32_t code : {kMsgIcons, kMsgQuestMarker, kMsgQuestCleared}) FrameSubscribe(frame, code);
    return label;
}

void LayoutLabel(FrameId frame, float w, float h) {
    if (w == 0.0f || h == 0.0f) return;
    FrameRect r{0.0f, 0.0f, w, h};
    for (uint32_t id : {kLabelName, kLabelIcon})
        if (const FrameId child = FrameGetChild(frame, id)) FramePlace(child, 259, &r, nullptr);
}

FrameSize LabelSize(FrameId frame) {
    const FrameId icon = FrameGetChild(frame, kLabelIcon), name = FrameGetChild(frame, kLabelName);
    const FrameSize text = name ? FrameCalcSize(name, FrameSize{0.0f, 0.0f}) : FrameSize{0.0f, 0.0f};
    if (!icon) return text;
    const FrameSize i = FrameCalcSize(icon, FrameSize{0.0f, 0.0f});
    // The text height counts twice when there is an icon. An icon of 48 by 74 with a text of 100
    // by 12 gives 100 by 24 + 74 = 98.
    return FrameSize{std::fmax(i.w, text.w), 2.0f * text.h + i.h};
}

} // namespace

intptr_t GmMapLocationLabelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const uint32_t code = msg->code;
    if (code == kFrameMsgAttach) {
        const uint32_t map = wparam ? uint32_t(*reinterpret_cast<const intptr_t*>(wparam)) : kGmMapNone;
        if (!MapIdValid(map) || !msg->instance) return FrameDefaultProc(msg, wparam, lparam);
        *msg->instance = reinterpret_cast<uintptr_t>(CreateLabel(msg->frame, map));
        return FrameDefaultProc(msg, wparam, lparam);
    }
    auto* label = msg->instance ? reinterpret_cast<GmMapLocationLabel*>(*msg->instance) : nullptr;
    // These messages go to the default procedure even when the label exists.
    if (!label || code == kFrameMsgTraits || code == kFrameMsgFirstUse || code == kFrameMsgLastFrame)
        return FrameDefaultProc(msg, wparam, lparam);
    switch (code) {
    case kFrameMsgDetach:
        delete label;
        *msg->instance = 0;
        return 0;
    case kFrameMsgChildNotify:
        if (auto* n = reinterpret_cast<FrameNotifyRecord*>(wparam);
            n && n->childId == kLabelIcon && (n->code == kGmMapTagNotifyOpen || n->code == kGmMapTagNotifyTravel)) {
            // The icon's click is repeated under the label's own frame, so the label's parent need
            // not know about the inner tag. The result is set to mark the icon's notification as
            // handled.
            FrameNotify(msg->frame, n->code, 0, 0);
            n->result = 1;
            return 1;
        }
        break;
    case kFrameMsgLayout:
        if (const auto* r = reinterpret_cast<const FrameLayoutRecord*>(wparam)) LayoutLabel(msg->frame, r->clientWidth, r->clientHeight);
        return 0;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer) *q->answer = LabelSize(msg->frame);
        return 0;
    case kGmMapTagCtlMap: {
        auto* out = reinterpret_cast<uint32_t*>(wparam);
        ED_ASSERT(out != nullptr, kSource, 50);
        if (out) *out = label->map;
        return 0;
    }
    case kGmMapTagCtlState: {
        const uint32_t collapsed = uint32_t(wparam);
        ED_ASSERT(collapsed <= 1, kSource, 51);
        // State 1 hides the name, and the same value goes on to the icon, where it selects the
        // collapsed images.
        if (const FrameId name = FrameGetChild(msg->frame, kLabelName)) FrameShow(name, collapsed ? 0 : 1);
        if (const FrameId icon = FrameGetChild(msg->frame, kLabelIcon)) FrameSend(icon, kGmMapTagCtlState, wparam, 0);
        return 0;
    }
    // The tag is subscribed to this message too and rebuilds its own layers; here only the
    // presence of the icon is decided.
    case kMsgIcons: UpdateIcon(label); break;
    case kMsgQuestCleared:
    case kMsgQuestMarker: UpdateColour(label); break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
