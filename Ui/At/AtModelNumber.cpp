// AtModelNumber: health numbers: a signed number of health points drawn from a digit atlas over
// the agent, coloured by the kind of change and who caused it, with the causing skill's icon or
// name beside it (see AtFloat.h). The glyphs are built into one model at creation.
#include "Ui/At/AtFloat.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Ui/At/AtApi.h"
#include "Ui/UiIcon.h"

#include <algorithm>

namespace {

// Draws a health change as a signed number over an agent, built once from quads into one model and
// then animated by CAtModelFloat. On attach the record is copied and checked; Init builds the
// digits, adds the skill icon in label mode 1 or a text child with the skill's name in mode 2, and
// calls Start last, when the width is known. The atlas cells, digit materials and icon list in
// s_digits are shared between numbers, so AtDigitsInit has to run before a number is attached, and
// AtDigitsShutdown closes the materials and the list.
const char kSource[] = "AtModelNumber";

constexpr uint32_t kChildLabel = 2;
constexpr uint32_t kNotifyTextReady = 6;
constexpr uint32_t kLabelStyle = 0x184200;
constexpr float kLabelY = -20.0f;
constexpr float kGlyph = 32.0f;
// Half the quad's width, so neighbouring digit quads overlap by 16 units.
constexpr float kAdvance = 16.0f;
constexpr float kNumberHeight = 52.0f;
constexpr float kIconGap = 10.0f;
constexpr uint32_t kFirstDigitFile = 265565;
constexpr uint32_t kDigitFileCount = 5;
constexpr uint32_t kHostile = 3;
constexpr Color32 kLabelFriendly = 0xFFFFFF00u;
constexpr Color32 kLabelHostile = 0xFFFF8080u;

struct AtlasCell {
    float uMin, vMin, uMax, vMax;
};
// atlas is set once and survives a shutdown, since the cells are plain numbers; made follows the
// materials and the icon list, which are closed and created again.
struct Digits {
    AtlasCell cells[12];
    bool atlas = false;
    HGrMaterial materials[kDigitFileCount] = {};
    HFrameImageList icons = HFrameImageList::None;
    bool made = false;
};
Digits s_digits;

// Goes to GrGeosetCreate as raw vertices with a position and one texture coordinate, so the field
// order must match those flags.
struct QuadVertex {
    float x, y, z, u, v;
};

HGrMaterial DigitMaterial(uint32_t file) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(file, name);
    HGrTexture texture = GrTextureCreateFromFile(name, 0x20);
    if (texture == HGrTexture::None) {
        LogPrintfA(LogProblem, "AtModelNumber: digit texture %u missing; its numbers are not drawn\n", unsigned(file));
        return HGrMaterial::None;
    }
    const uint32_t op = 7, value = 18;
    const HGrMaterial m = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 992, 11);
    GrTextureClose(texture);
    return m;
}

class CAtModelNumber : public CAtModelFloat {
public:
    explicit CAtModelNumber(FrameId f) : CAtModelFloat(f) {}
    ~CAtModelNumber() override {
        // The icon list may be gone already when the view stops the module before its children.
        if (iconCell != -1 && iconList != HFrameImageList::None && iconList == s_digits.icons)
            FrameImageListReleaseCell(iconList, uint32_t(iconCell));
    }
    void Init(const void* record) override;
    void Build();
    // Centres the skill name on the digits and widens the tag to it (again when its text arrives).
    void LayoutLabel();

    uint32_t skill = 0;
    int32_t iconCell = -1;
    HFrameImageList iconList = HFrameImageList::None; // the list the cell came from
    uint32_t labelMode = 0;
    // Kept apart from width so that LayoutLabel can run again without building on its own earlier
    // result.
    float digitsWidth = 0.0f;
};

// Four vertices of a quad with the texture rectangle flipped in v (the model's y grows upward).
void Quad(QuadVertex* v, float left, float right, const AtlasCell& c) {
    v[0] = QuadVertex{left, 0.0f, 0.0f, c.uMin, c.vMax};
    v[1] = QuadVertex{right, 0.0f, 0.0f, c.uMax, c.vMax};
    v[2] = QuadVertex{left, kGlyph, 0.0f, c.uMin, c.vMin};
    v[3] = QuadVertex{right, kGlyph, 0.0f, c.uMax, c.vMin};
}

void CAtModelNumber::Build() {
    // A second build would overwrite iconCell and lose the cell that the destructor has to
    // release.
    ED_ASSERT(iconCell == -1, kSource, 30);
    uint32_t glyphs[kAtGlyphMax] = {};
    const uint32_t g = AtNumberGlyphs(value, glyphs);
    width = kAdvance * float(g);
    height = kNumberHeight;
    // Half of the 16-unit advances, so they are centred on 0: three glyphs start at -24, -8 and 8,
    // and width is 48.
    const float x0 = -8.0f * float(g);
    QuadVertex vertices[4 * kAtGlyphMax];
    uint16_t indices[6 * kAtGlyphMax];
    for (uint32_t k = 0; k < g; ++k) {
        ED_ASSERT(glyphs[k] <= kAtGlyphPlus, kSource, 31);
        const float left = x0 + kAdvance * float(k);
        Quad(vertices + 4 * k, left, left + kGlyph, s_digits.cells[glyphs[k]]);
        const uint16_t b = uint16_t(4 * k);
        const uint16_t tri[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
        std::copy(tri, tri + 6, indices + 6 * k);
    }
    // AtDigitTextureFile returns ids from 265565 to 265569, so the difference is an index from 0
    // to 4.
    const HGrMaterial digits = s_digits.materials[AtDigitTextureFile(word, value, source) - kFirstDigitFile];
    uintptr_t geometries[2] = {};
    HGrMaterial materials[2] = {digits, HGrMaterial::None};
    uint32_t parts = 0;
    HGrGeoset glyphSet = HGrGeoset::None, iconSet = HGrGeoset::None;
    if (digits != HGrMaterial::None) {
        glyphSet = GrGeosetCreate(4 * g, GrFvfPosition | GrFvfTexCoord0, vertices, 6 * g, indices, 3);
        if (glyphSet != HGrGeoset::None) geometries[parts++] = static_cast<uintptr_t>(glyphSet);
    }
    if (skill != 0 && labelMode == 1 && s_digits.icons != HFrameImageList::None) {
        iconList = s_digits.icons;
        iconCell = int32_t(FrameImageListAllocCell(iconList));
        UiIconSetSkill(s_digits.icons, uint32_t(iconCell), skill, 0);
        float size[2] = {}, origin[2] = {};
        const HGrMaterial page = FrameImageListGetCellTexture(s_digits.icons, uint32_t(iconCell), size, origin);
        const float left = x0 + width + kIconGap;
        QuadVertex v[4];
        Quad(v, left, left + kGlyph, AtlasCell{origin[0], origin[1], origin[0] + size[0], origin[1] + size[1]});
        const uint16_t tri[6] = {0, 2, 1, 1, 2, 3};
        if (page != HGrMaterial::None) {
            iconSet = GrGeosetCreate(4, GrFvfPosition | GrFvfTexCoord0, v, 6, tri, 0);
            if (iconSet != HGrGeoset::None) {
                // parts is still 0 here when the digits were left out; the page then takes the
                // first material entry, so both arrays stay in step.
                geometries[parts] = static_cast<uintptr_t>(iconSet);
                materials[parts++] = page;
            } else {
                GrMaterialClose(page);
            }
        }
        // Added even if the icon got no geometry: three glyphs then give 48 + 42 = 90.
        width += kGlyph + kIconGap;
    }
    if (parts) model = GrModelCreate(parts, geometries, materials, nullptr, nullptr);
    // The geosets and the icon's page are closed once the model has been created, whereas the
    // digit material stays open because s_digits owns it. With an icon the page is the last entry,
    // at parts - 1.
    if (glyphSet != HGrGeoset::None) GrGeosetClose(glyphSet);
    if (iconSet != HGrGeoset::None) {
        GrGeosetClose(iconSet);
        GrMaterialClose(materials[parts - 1]);
    }
}

void CAtModelNumber::LayoutLabel() {
    const FrameId c = FrameGetChild(frame, kChildLabel);
    if (!c) return;
    const FrameSize size = FrameCalcSize(c, FrameSize{0.0f, 0.0f});
    // A name wider than the digits gets a negative x: digits of 48 and a name of 80 give -16, and
    // the tag becomes 80 wide. After Start, the new width takes effect at the next Update, which
    // places the tag again.
    FrameSetPos(c, FramePoint{(digitsWidth - size.w) * 0.5f, kLabelY});
    width = std::max(digitsWidth, size.w);
}

// Answers 0 for no source, an invalid agent or an absent hook, so an unknown source is treated
// like a hostile one.
uint32_t SourceFriendly(AgentId source) {
    const AtHooks& h = AtH();
    if (!source || !h.AgentValid || !h.AgentValid(source)) return 0;
    return h.AgentAllegiance && h.AgentAllegiance(source) != kHostile ? 1 : 0;
}

void CAtModelNumber::Init(const void* record) {
    const auto* info = static_cast<const AtModelNumberInfo*>(record);
    ED_ASSERT(info != nullptr, kSource, 20);
    offset.y = kLabelY;
    agent = info->agent;
    skill = info->skill;
    labelMode = info->labelMode;
    word = info->numberKind;
    source = info->source;
    value = info->value;
    width = height = 0.0f;
    time = 0.0f;
    // Zero takes the same branch as negative values, here and in AtDigitTextureFile.
    curveSet = value <= 0 ? 1 : 0;
    Build();
    digitsWidth = width;
    if (skill != 0 && labelMode == 2) {
        color = SourceFriendly(source) ? kLabelFriendly : kLabelHostile;
        const FrameId c = FrameCreate(frame, kLabelStyle, kChildLabel, &CtlTextProc, 0, nullptr);
        Color32 labelColor = color;
        FrameSend(c, 74, reinterpret_cast<intptr_t>(&labelColor), 0);
        CtlTextSetText(c, info->skillName);
        FrameSend(c, 75, 16, 0);
        FrameSetTextStyle(c, info->labelStyle);
        LayoutLabel();
    }
    Start();
}

// The record's checks: an agent that fits its child-id range; a skill label needs a skill the
// table knows (and a name in label mode 2), or the label is dropped.
uint32_t RecordUsable(AtModelNumberInfo* info) {
    if (!info || !AtAgentFits(info->agent, "health number")) return 0;
    if (info->skill != 0 && info->skill >= kConstSkillCount) {
        LogPrintfA(LogProblem, "AtModelNumber: skill %u unknown; the number shows no label\n", unsigned(info->skill));
        info->skill = 0;
    }
    if (info->skill != 0 && info->labelMode == 2 && !info->skillName) {
        LogPrintfA(LogProblem, "AtModelNumber: skill %u without a name; the number shows no label\n",
                   unsigned(info->skill));
        info->skill = 0;
    }
    return 1;
}

} // namespace

// Zero is a single 0 without a sign. For -305 the loop collects 5, 0, 3 and the copy reverses them
// behind the sign: 10, 3, 0, 5, count 4.
uint32_t AtNumberGlyphs(int32_t value, uint32_t cells[kAtGlyphMax]) {
    if (value == 0) {
        cells[0] = 0;
        return 1;
    }
    // Negating as unsigned also covers the smallest int32_t, whose magnitude 2147483648 has ten
    // digits and still fits with its sign into kAtGlyphMax cells.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    uint32_t digits[10];
    uint32_t n = 0;
    while (magnitude) {
        digits[n++] = magnitude % 10;
        magnitude /= 10;
    }
    cells[0] = value < 0 ? kAtGlyphMinus : kAtGlyphPlus;
    for (uint32_t k = 0; k < n; ++k) cells[1 + k] = digits[n - 1 - k];
    return n + 1;
}

// The kind is decided first, so sign and source matter for kind 0 alone, and the source only if
// the value is not positive.
uint32_t AtDigitTextureFile(uint32_t kind, int32_t value, AgentId source) {
    if (kind == 2) return 265566;
    if (kind != 0) return 265569;
    if (value > 0) return 265565;
    return SourceFriendly(source) ? 265568 : 265567;
}

void AtDigitsInit() {
    // Comes before the early return because it also readies the float list, which asserts that no
    // tag is left from an earlier run.
    AtCurvesInit();
    if (!s_digits.atlas) {
        // Four columns of quarter-size cells: cell 7 is column 3, row 1, so it starts at u 0.75, v
        // 0.25.
        for (uint32_t j = 0; j < 12; ++j) {
            const float u = float(j % 4) * 0.25f, v = float(j / 4) * 0.25f;
            s_digits.cells[j] = AtlasCell{u, v, u + 0.25f, v + 0.25f};
        }
        s_digits.atlas = true;
    }
    if (s_digits.made) return;
    s_digits.icons = UiIconImageListCreate(1, 1);
    for (uint32_t k = 0; k < kDigitFileCount; ++k) s_digits.materials[k] = DigitMaterial(kFirstDigitFile + k);
    s_digits.made = true;
}

void AtDigitsShutdown() {
    if (!s_digits.made) return;
    for (HGrMaterial& m : s_digits.materials) {
        if (m != HGrMaterial::None) GrMaterialClose(m);
        m = HGrMaterial::None;
    }
    if (s_digits.icons != HFrameImageList::None) FrameImageListClose(s_digits.icons);
    // Tags that outlive the stop compare their iconList with this field and then skip releasing
    // their cell.
    s_digits.icons = HFrameImageList::None;
    s_digits.made = false;
}

intptr_t AtModelNumberProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        const auto* given = reinterpret_cast<const AtModelNumberInfo*>(AtCreationArgument(wparam));
        // A copy, because RecordUsable may clear the skill and the creator's record stays
        // unchanged that way.
        AtModelNumberInfo info = given ? *given : AtModelNumberInfo{};
        if (!given || !RecordUsable(&info)) {
            FrameShow(msg->frame, 0);
            return FrameDefaultProc(msg, wparam, lparam);
        }
        auto* t = new CAtModelNumber(msg->frame);
        AtTagAttach(msg, t);
        t->Init(&info);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    if (msg->code == kFrameMsgChildNotify && msg->frame) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        auto* t = static_cast<CAtModelNumber*>(AtTagOf(msg));
        if (t && n && n->childId == kChildLabel && n->code == kNotifyTextReady) {
            t->LayoutLabel();
            return 0;
        }
    }
    return AtModelFloatProc(msg, wparam, lparam);
}
