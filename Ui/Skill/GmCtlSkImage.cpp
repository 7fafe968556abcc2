/*
 * Draws one skill's icon with its border and keeps the child frames laid over it (veil, clock,
 * charge fill, badges, key label and others) in step with control messages. Textures, placeholder
 * materials and border geosets are shared by the class, while each instance has its own material
 * and model, built when first needed and dropped when the skill or the greying changes. Control
 * messages change the instance or its children; Rearrange then settles which children may show
 * together, and ComputeRequirements works out the badges from the skill, the agent and its target.
 * Notices are subscribed to only in the live style.
 */
#include "Ui/Skill/GmCtlSkImage.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Skill/GmCtlSkIcons.h"
#include "Ui/Skill/GmCtlSkImageEffect.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmCtlTextureCache.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Social/GmItemHelpers.h"

#include <cmath>
#include <iterator>

namespace {

constexpr const char* kSource = "GmCtlSkImage";
constexpr uint32_t kSkillMax = kConstSkillCount - 1;
constexpr uint32_t kKeyNone = 117;
constexpr uint32_t kMsgRead = kUiPrivateMsgBase + 0x2135;
constexpr uint32_t kNoticeAgent = 0x10000009, kNoticeA = 0x1000000A, kNoticeB = 0x10000020;
constexpr uint32_t kNoticeItemA = 0x100000EC, kNoticeItemB = 0x100000EF;
constexpr uint32_t kGeosetCount = 12;

// ---- Class-wide artwork --------------------------------------------------------------------------

struct ClassArt {
    HGrTexture grey = HGrTexture::None;
    HGrTexture sheet = HGrTexture::None;
    HGrMaterial noSkill = HGrMaterial::None;
    HGrMaterial noSkillGrey = HGrMaterial::None;
    HGrGeoset geosets[kGeosetCount] = {};
    // Enforces the pairing of ClassSetUp and ClassCleanUp; the clean-up resets the struct, so the
    // class can be set up again.
    bool set = false;
};
ClassArt s_art;

struct BorderVertex {
    float x, y, z;
    // u0, v0 address the icon and u1, v1 the border sheet. The field order must follow kBorderFvf,
    // because the vertices are handed over as raw memory.
    float u0, v0, u1, v1;
};
static_assert(sizeof(BorderVertex) == 28, "a border vertex is seven words");
constexpr uint32_t kBorderFvf = GrFvfPosition | GrFvfTexCoord0 | (GrFvfTexCoord0 << 1);
// Two triangles of the same winding over corners numbered bottom left, bottom right, top left, top
// right. GmCtlSkImageCreateQuadModel relies on the same corner order.
constexpr uint16_t kQuadIndices[6] = {0, 2, 1, 1, 2, 3};
// Indexed by the result of GmCtlSkBorderIndex, giving the sheet cell of that border: an elite
// skill of type 8 in the typed style has index 1, so its border is cell 5.
constexpr uint32_t kGeosetCells[kGeosetCount] = {4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 10, 11};

HGrMaterial IconMaterial(HGrTexture icon, bool greyed) {
    const HGrTexture textures[3] = {icon, s_art.sheet, s_art.grey};
    // The icon, the border cell over it (coordinate set 1) and, greyed, the grey tint over both.
    const uint32_t ops[3] = {7, 7, 7}, flags[3] = {0x12, 0x12, 0x12};
    const int32_t coords[3] = {0, 1, 0};
    // The count leaves the third entry, the grey tint, out of a plain icon.
    return GrMaterialCreate(greyed ? 3 : 2, textures, ops, flags, coords, nullptr, 0x3E2, 0);
}

HGrGeoset BorderGeoset(uint32_t index) {
    float cell[4];
    GmCtlSkSheetCell(kGeosetCells[index], 256, 256, 56, 56, cell);
    const float left = cell[0], top = cell[1], right = cell[2], bottom = cell[3];
    // A unit square that Draw scales to the client area. Its y grows upwards while texture v grows
    // downwards, so y 0 takes the bottom edge. The icon is inset by a sixteenth per side: of a 64
    // pixel icon, pixels 4 to 60 show.
    const BorderVertex v[4] = {
        {0, 0, 0, 0.0625f, 0.9375f, left, bottom},
        {1, 0, 0, 0.9375f, 0.9375f, right, bottom},
        {0, 1, 0, 0.0625f, 0.0625f, left, top},
        {1, 1, 0, 0.9375f, 0.0625f, right, top},
    };
    return GrGeosetCreate(4, kBorderFvf, v, 6, kQuadIndices, 0);
}

void ClassSetUp() {
    ED_ASSERT(!s_art.set, kSource, 50);
    s_art.set = true;
    // Held for the whole life of the class; ClassCleanUp gives it back last, after it has released
    // the placeholder through it.
    GmCtlTextureCache* cache = GmCtlTextureCacheAcquire();
    const Color32 grey = 0xC0404040u; // bytes 64, 64, 64, 192 (blue, green, red, alpha)
    s_art.grey = GrTextureCreateSolid(&grey);
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kGmCtlSkBorderSheet, name);
    s_art.sheet = GrTextureCreateFromFile(name, 16);
    const uint32_t caps = GrDeviceGetProperty(HGrDevice::None, 19);
    if (!(caps & 0x8000) || (caps & 0x200)) {
        const GmCtlTextureConversion dxt{ImgFormat::Dxt1, 64, 64};
        cache->SetConversion(&dxt);
    }
    HGrTexture placeholder = HGrTexture::None;
    cache->AcquireTexture(kGmCtlSkPlaceholderIcon, &placeholder);
    // IconMaterial takes the sheet and the grey texture from s_art, so both must be loaded by now.
    s_art.noSkillGrey = IconMaterial(placeholder, true);
    s_art.noSkill = IconMaterial(placeholder, false);
    if (placeholder != HGrTexture::None) GrTextureClose(placeholder);
    for (uint32_t i = 0; i < kGeosetCount; ++i) s_art.geosets[i] = BorderGeoset(i);
}

void ClassCleanUp() {
    ED_ASSERT(s_art.set, kSource, 60);
    if (!s_art.set) return;
    if (s_art.grey != HGrTexture::None) GrTextureClose(s_art.grey);
    if (GmCtlTextureCache* cache = GmCtlTextureCacheGet()) cache->ReleaseTexture(kGmCtlSkPlaceholderIcon);
    if (s_art.noSkill != HGrMaterial::None) GrMaterialClose(s_art.noSkill);
    if (s_art.noSkillGrey != HGrMaterial::None) GrMaterialClose(s_art.noSkillGrey);
    if (s_art.sheet != HGrTexture::None) GrTextureClose(s_art.sheet);
    for (HGrGeoset& g : s_art.geosets)
        if (g != HGrGeoset::None) GrGeosetClose(g);
    s_art = ClassArt{};
    GmCtlTextureCacheRelease();
}

// ---- Instance ------------------------------------------------------------------------------------

struct SkImage {
    FrameId frame;
    uint32_t greyed;
    // Made by BuildModel and closed by DropModel; a shared placeholder is held here through a
    // duplicated handle.
    HGrMaterial material;
    HGrModel model;
    uint32_t skill;
    // The file held in the texture cache for this skill, 0 for none; SetSkill or the detach
    // message releases it.
    uint32_t iconFile;
    // The wish set by message 86; Rearrange decides whether the plain border child really exists.
    uint32_t plainBorder;
    AgentId agent;
};

SkImage* InstanceOf(const FrameMsg* msg) {
    ED_ASSERT(msg->instance != nullptr && *msg->instance != 0, kSource, 100);
    return msg->instance ? reinterpret_cast<SkImage*>(*msg->instance) : nullptr;
}

// Clearing the handles makes the next draw build afresh from the current skill and greying, and
// makes a second call do nothing.
void DropModel(SkImage* s) {
    if (s->model != HGrModel::None) GrModelClose(s->model);
    if (s->material != HGrMaterial::None) GrMaterialClose(s->material);
    s->model = HGrModel::None;
    s->material = HGrMaterial::None;
}

// ---- Children ------------------------------------------------------------------------------------

struct ChildDef {
    int32_t layer;
    FrameProc proc;
};
// Indexed by child id, so the order of the entries must match the kGmCtlSkChild ids. The layers 0
// to 14 are each used once, so the stacking does not depend on when a child is created.
const ChildDef kChildren[15] = {
    {8, &SkImageOverlay0},   {3, &SkImageAdrenalineFill},  {14, &GmCtlSkCaptureProc}, {2, &SkImageTimeBar},
    {11, &SkImageVeil},      {12, &SkImageOverlay5},       {10, &SkImageKeyLabel},    {0, &SkImageDownloadMark},
    {13, &SkImageOverlay8},  {6, &SkImageAnimatedOverlay}, {9, &SkImageOverlay10},    {7, &SkImageOverlay11},
    {4, &SkImageRechargeClock}, {1, &SkImageStateBadges},  {5, &SkImageOverlay14},
};

FrameId Child(FrameId frame, uint32_t id) { return FrameGetChild(frame, id); }

FrameId CreateChild(FrameId frame, uint32_t id, intptr_t argument = 0) {
    const FrameId child = FrameCreate(frame, id == kGmCtlSkChildKey ? 0x100 : 0x80, id, kChildren[id].proc, argument, nullptr);
    if (!child) return child;
    FrameSetLayer(child, kChildren[id].layer);
    // Only the capture child keeps the mouse flags it was created with.
    if (id != kGmCtlSkChildCapture) FrameSetMouseFlags(child, 0, ~0u);
    return child;
}

// Creates (on) or destroys (off) the child; 1 when that changed anything.
bool SetChild(FrameId frame, uint32_t id, bool on) {
    const FrameId child = Child(frame, id);
    if (on == (child != 0)) return false;
    if (on) CreateChild(frame, id);
    else FrameDestroy(child);
    return true;
}

// Settles which of the competing children show. The veil hides the clock, the pending child and
// the charge fill; without a veil, a pending child hides the charge fill but not the clock. The
// plain border exists only when it is wanted, none of these is present and the badges report no
// warning, so this must run whenever one of them comes or goes.
void Rearrange(SkImage* s) {
    const FrameId f = s->frame;
    // The bits record presence, not visibility: a hidden clock still sets its bit and so still
    // keeps the plain border away.
    uint32_t marks = 0;
    bool claimed = false, veilShown = false, pendingShown = false;
    if (const FrameId veil = Child(f, kGmCtlSkChildVeil)) {
        FrameShow(veil, 1);
        claimed = veilShown = true;
        marks |= 2;
    }
    if (const FrameId clock = Child(f, kGmCtlSkChildClock)) {
        FrameShow(clock, claimed ? 0 : 1);
        marks |= 8;
    }
    if (const FrameId pending = Child(f, kGmCtlSkChildPending)) {
        FrameShow(pending, claimed ? 0 : 1);
        pendingShown = !claimed;
        marks |= 4;
    }
    if (const FrameId charge = Child(f, kGmCtlSkChildCharge)) {
        FrameShow(charge, veilShown || pendingShown ? 0 : 1);
        marks |= 1;
    }
    if (const FrameId badges = Child(f, kGmCtlSkChildBadges)) {
        uint32_t warn = 0;
        FrameSend(badges, 70, reinterpret_cast<intptr_t>(&warn), 0);
        if (warn) marks |= 0x10;
    }
    SetChild(f, kGmCtlSkChildPlainBorder, s->plainBorder && marks == 0);
}

// ---- Requirement state ---------------------------------------------------------------------------

uint32_t WeaponKind(uint32_t m) {
    // The two combined masks are tested first because the single bit tests would claim them: 0xB9
    // contains bit 1 and would return 0 instead of 4. The caller passes a non-zero mask.
    if ((m & 0xB9) == 0xB9) return 4;
    if ((m & 0x46) == 0x46) return 5;
    if (m & 1) return 0;
    if (m & 2) return 1;
    if (m & 8) return 2;
    if (m & 0x10) return 3;
    if (m & 0x20) return 6;
    if (m & 0x40) return 7;
    return 8; // m has 0x80
}

uint32_t BoundInventoryOf(AgentId agent) { return agent ? GmItemInventoryOf(agent) : 0; }

const GmCtlSkImageLinks kBound = {&CharCliGetControlledAgent, &AgentViewGetSelectedOrHovered, &AgentViewIsValid,
                                  &AgentViewGetAllegiance,    &AgentViewGetStatusFlags,       &AgentViewGetConditionValue,
                                  &MissionCliIsObserving,     &BoundInventoryOf,              &ItemCliGetEquippedItem,
                                  &ItemCliGetItemInfo};
const GmCtlSkImageLinks* s_links = &kBound;

// The weapon bit of the item the agent holds (equipment slot 0 of its inventory), 0 for none.
uint32_t HeldWeaponBit(AgentId agent) {
    // Each failed lookup gives 0, which shares no bit with a required mask, so an empty hand
    // counts as an unmet weapon requirement.
    const uint32_t inventory = s_links->InventoryOf(agent);
    if (!inventory) return 0;
    uint32_t active = 0;
    const uint32_t item = s_links->ItemCliGetEquippedItem(inventory, 0, &active);
    if (!item) return 0;
    const ItemCliLook* look = s_links->ItemCliGetItemInfo(item);
    if (!look) return 0;
    // Turns the item type into the bit used by flagsMore[1] of a skill row; types 22 and 26 share
    // bit 4.
    switch (look->type) {
    case 2: return 1;
    case 5: return 2;
    case 15: return 0x10;
    case 22:
    case 26: return 4;
    case 27: return 0x80;
    case 32: return 8;
    case 35: return 0x20;
    case 36: return 0x40;
    default: return 0;
    }
}

// Whether the target meets the condition a required bit asks for: bits 1, 2 and 4 its condition
// value 3, 1 and 2, bits 8 and 16 its status flags 0x80 and 0x800; only a target of allegiance 2
// or 3 meets any.
bool ConditionMet(uint32_t bit, AgentId target) {
    if (!s_links->AgentViewIsValid(target)) return false;
    const uint32_t allegiance = s_links->AgentViewGetAllegiance(target);
    if (allegiance != 2 && allegiance != 3) return false;
    switch (bit) {
    case 1: return s_links->AgentViewGetConditionValue(target) == 3;
    case 2: return s_links->AgentViewGetConditionValue(target) == 1;
    case 4: return s_links->AgentViewGetConditionValue(target) == 2;
    case 8: return (s_links->AgentViewGetStatusFlags(target) & 0x80) != 0;
    case 16: return (s_links->AgentViewGetStatusFlags(target) & 0x800) != 0;
    default: return false;
    }
}

// Derives the badges from the skill row, the agent, its target and its held weapon, then creates,
// updates or removes the badges child. In the live style a condition or a weapon shows only while
// unmet, and then sets the warning. Otherwise the first required condition shows whether met or
// not, and a weapon never does.
void ComputeRequirements(SkImage* s) {
    const uint32_t style = FrameGetStyle(s->frame);
    const bool live = (style & kGmCtlSkStyleLiveMarks) != 0;
    const ConstSkillRow* row = s->skill ? GmSkRow(s->skill) : nullptr;
    // 6, 6 and 9 stand for no kind, no condition and no weapon; the test that removes the child
    // relies on these values.
    GmCtlSkBadges b{6, 6, 9, 0};
    if (row) {
        // Values 1 to 3 outrank the type, which is consulted only for other values.
        const uint32_t combo = row->costs[0];
        if (combo == 1) b.kind = 1;
        else if (combo == 2) b.kind = 2;
        else if (combo == 3) b.kind = 0;
        else if (row->type == 4) b.kind = 4;
        else if (row->type == 6) b.kind = 3;
        else if (row->type == 25) b.kind = 5;
    }
    bool conditionUnmet = false, weaponUnmet = false;
    const uint32_t required = row ? row->flagsMore[0] & 0x1F : 0;
    // Conditions are judged only for the controlled agent, since the target comes from the
    // selection or hover and not from the agent itself.
    if (row && required && s->agent && s->agent == s_links->CharCliGetControlledAgent()) {
        const AgentId target = s_links->AgentViewGetSelectedOrHovered();
        // The first required bit in this order names the condition, yet every required bit must
        // hold. With bits 1 and 8 required and only 8 unmet, the badge still names condition 0.
        static const struct { uint32_t bit, condition; } kOrder[5] = {{2, 1}, {4, 2}, {1, 0}, {8, 3}, {16, 4}};
        bool first = true;
        for (const auto& o : kOrder) {
            if (!(required & o.bit)) continue;
            if (first) b.condition = o.condition;
            first = false;
            if (!ConditionMet(o.bit, target)) conditionUnmet = true;
        }
    }
    const uint32_t mask = row ? row->flagsMore[1] : 0;
    if (row && s->agent && mask) {
        b.weapon = WeaponKind(mask);
        // While observing, the weapon is never counted as unmet, so the live style shows no weapon
        // mark then.
        if (!s_links->MissionCliIsObserving()) weaponUnmet = (mask & HeldWeaponBit(s->agent)) == 0;
    }
    if (live) {
        if (!conditionUnmet) b.condition = 6;
        if (!weaponUnmet) b.weapon = 9;
        b.warn = conditionUnmet || weaponUnmet ? 1 : 0;
    } else {
        b.weapon = 9;
        b.warn = 0;
    }
    const FrameId badges = Child(s->frame, kGmCtlSkChildBadges);
    // Nothing is left to show, so the child goes. Its warning may have held back the plain border,
    // hence the rearranging.
    if (b.kind == 6 && b.condition == 6 && b.weapon == 9) {
        if (badges) {
            FrameDestroy(badges);
            Rearrange(s);
        }
        return;
    }
    const FrameId target = badges ? badges : CreateChild(s->frame, kGmCtlSkChildBadges);
    uint32_t changed = 0;
    FrameSend(target, 71, reinterpret_cast<intptr_t>(&b), reinterpret_cast<intptr_t>(&changed));
    if (changed || !badges) Rearrange(s);
}

// ---- Icon and model ------------------------------------------------------------------------------

void BuildModel(SkImage* s) {
    const uint32_t style = FrameGetStyle(s->frame);
    HGrMaterial material = HGrMaterial::None;
    if (s->skill && s->iconFile) {
        GmCtlTextureCache* cache = GmCtlTextureCacheGet();
        const HGrTexture icon = cache ? cache->GetTexture(s->iconFile) : HGrTexture::None;
        if (icon != HGrTexture::None) {
            material = IconMaterial(icon, s->greyed != 0);
            // The handle from GetTexture has to be closed by its caller; the material has been
            // made from it by now.
            GrTextureClose(icon);
        }
    }
    if (material == HGrMaterial::None) {
        // No skill, or an icon without a texture: the placeholder.
        const HGrMaterial shared = s->greyed ? s_art.noSkillGrey : s_art.noSkill;
        // A duplicate gives this instance a reference of its own, so DropModel can close it
        // without taking the placeholder from the other images.
        if (shared != HGrMaterial::None)
            material = static_cast<HGrMaterial>(reinterpret_cast<uintptr_t>(
                HandleDuplicate(reinterpret_cast<HandleRecord*>(shared))));
    }
    s->material = material;
    // The geoset belongs to the class and is shared by images with the same border, so DropModel
    // leaves it open.
    const HGrGeoset geoset = s_art.geosets[GmCtlSkBorderIndex(s->skill, style)];
    if (geoset == HGrGeoset::None || material == HGrMaterial::None) return;
    const uintptr_t geometry = static_cast<uintptr_t>(geoset);
    s->model = GrModelCreate(1, &geometry, &s->material, nullptr, nullptr);
    if (s->model != HGrModel::None) GrModelSetLayer(s->model, 6);
}

void Draw(SkImage* s, const FrameDrawRecord* rec) {
    // 0x20 is the bit of layer 5, to which the model is added below and which is invalidated when
    // the skill or the greying changes.
    if (!(rec->layerMask & 0x20)) return;
    if (s->model == HGrModel::None) BuildModel(s);
    if (s->model != HGrModel::None) {
        // The geoset is a unit square, so scaling by the client size stretches it over the client:
        // at 48 by 48 its corner 1, 1 lands on 48, 48.
        GrTransLoadIdentity(2);
        const float scale[3] = {rec->clientWidth, rec->clientHeight, 1.0f};
        // A draw record moved off the client origin (a widened icon) moves the icon with it.
        if ((rec->client.x1 != 0.0f || rec->client.y1 != 0.0f) && scale[0] > 0.0f && scale[1] > 0.0f)
            GrTransScaleTranslate(2, Vector3{scale[0], scale[1], 1.0f}, Vector3{rec->client.x1, rec->client.y1, 0.0f});
        else
            GrTransScale3(2, scale);
        GrModelSetTransform(s->model, 0);
        FrameAddModels(s->frame, 1, &s->model, 5);
    }
    // Tested at each draw of this layer. The check for an existing child keeps a missing file from
    // creating a second mark, and the file id goes in as the creation argument.
    if (s->iconFile && !FileExistsId(HArchive::None, s->iconFile, 0) && !Child(s->frame, kGmCtlSkChildDownload))
        CreateChild(s->frame, kGmCtlSkChildDownload, static_cast<intptr_t>(s->iconFile));
}

void SendColour(SkImage* s, FrameId bar) {
    uint8_t colour[4];
    GmCtlSkTimeBarColour(s->skill, FrameGetStyle(s->frame), colour);
    // The bytes live on the stack, so the bar must read them during the call.
    FrameSend(bar, 70, reinterpret_cast<intptr_t>(colour), 0);
}

// Replaces the skill and what depends on it; the current skill sent again changes nothing. The new
// skill is stored before the colour and the badges are worked out, because both are read from the
// instance.
void SetSkill(SkImage* s, uint32_t skill) {
    if (skill > kSkillMax) {
        LogPrintfA(LogProblem, "GmCtlSkImage: skill %u is beyond the skill table; shown as no skill\n", skill);
        skill = 0;
    }
    if (skill == s->skill) return;
    s->skill = skill;
    DropModel(s);
    FrameInvalidateLayers(s->frame, 0x20);
    // The mark belongs to the old icon file; the next draw creates another if the new file needs
    // one.
    if (const FrameId mark = Child(s->frame, kGmCtlSkChildDownload)) FrameDestroy(mark);
    GmCtlTextureCache* cache = GmCtlTextureCacheGet();
    // The id is the only record of the hold on the cache, so the old file is released before
    // iconFile is overwritten.
    if (s->iconFile && cache) cache->ReleaseTexture(s->iconFile);
    s->iconFile = 0;
    if (skill) {
        s->iconFile = GmCtlSkillIconFile(skill);
        // The compiled-in table may lack icon files: the placeholder stands in (no error).
        if (!s->iconFile)
            LogPrintfA(LogDetail, "GmCtlSkImage: skill %u names no icon file; shown with the placeholder\n", skill);
        else if (cache)
            cache->AcquireTexture(s->iconFile, nullptr);
    }
    if (const FrameId bar = Child(s->frame, kGmCtlSkChildTimeBar)) SendColour(s, bar);
    ComputeRequirements(s);
}

GmCtlSkTimes TimesOf(intptr_t wparam) {
    const auto* t = reinterpret_cast<const GmCtlSkTimes*>(wparam);
    // A null pointer reads as no time left, which makes messages 77 and 84 remove their child.
    return t ? *t : GmCtlSkTimes{0.0f, 0.0f};
}

// Handles the control messages of the image; -1 tells the caller that the code is not handled here
// and goes on to the default procedure.
intptr_t Control(SkImage* s, const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId f = s->frame;
    switch (msg->code) {
    case 70: CreateChild(f, kGmCtlSkChildCapture); return 0;
    case 71: {
        auto* out = reinterpret_cast<GmCtlSkDragImage*>(wparam);
        if (!out) return 0;
        // An image that was never drawn has no model yet. The receiver gets a clone, so the
        // image's own model stays in place.
        if (s->model == HGrModel::None) BuildModel(s);
        *out = GmCtlSkDragImage{s->model != HGrModel::None ? GrModelClone(s->model) : HGrModel::None, 0, 0, 1.0f, 1.0f};
        return 0;
    }
    case 72:
        if (static_cast<AgentId>(wparam) != s->agent) {
            s->agent = static_cast<AgentId>(wparam);
            ComputeRequirements(s);
        }
        return 0;
    case 73: {
        const auto* c = reinterpret_cast<const GmCtlSkCharge*>(wparam);
        const GmCtlSkCharge charge = c ? *c : GmCtlSkCharge{0, 0};
        FrameId child = Child(f, kGmCtlSkChildCharge);
        // The child exists only while the charge is short: 3 of 8 sends 0.375, and 8 of 8 removes
        // it. A null pointer counts as 0 of 0 and also removes it, which keeps the division away
        // from a required value of 0.
        if (charge.current < charge.required) {
            if (!child) {
                child = CreateChild(f, kGmCtlSkChildCharge);
                Rearrange(s);
            }
            const float fraction = static_cast<float>(charge.current) / static_cast<float>(charge.required);
            FrameSend(child, 70, reinterpret_cast<intptr_t>(&fraction), 0);
        } else if (child) {
            FrameDestroy(child);
            Rearrange(s);
        }
        return 0;
    }
    case 74:
        ED_ASSERT(wparam != 0, kSource, 740);
        if (const FrameId child = Child(f, kGmCtlSkChildCharge); child && wparam) FrameSend(child, 71, wparam, 0);
        return 0;
    // The children of these five messages take no part in Rearrange, so a change of theirs needs
    // nothing further.
    case 75: SetChild(f, kGmCtlSkChildDisabled, wparam != 0); return 0;
    case 79: SetChild(f, kGmCtlSkChildOverlay5, wparam != 0); return 0;
    case 81: SetChild(f, kGmCtlSkChildHighlight, wparam != 0); return 0;
    case 83: SetChild(f, kGmCtlSkChildActive, wparam != 0); return 0;
    case 85: SetChild(f, kGmCtlSkChildDrop, wparam != 0); return 0;
    case 78:
    case 82:
        if (SetChild(f, msg->code == 78 ? kGmCtlSkChildVeil : kGmCtlSkChildPending, wparam != 0)) Rearrange(s);
        return 0;
    case 76: {
        // Reduced to 0 or 1 so that two different non-zero values do not count as a change. The
        // tint is part of the material, hence the rebuild.
        const uint32_t greyed = wparam ? 1 : 0;
        if (greyed != s->greyed) {
            s->greyed = greyed;
            DropModel(s);
            FrameInvalidateLayers(f, 0x20);
        }
        return 0;
    }
    case 77: {
        const GmCtlSkTimes t = TimesOf(wparam);
        FrameId child = Child(f, kGmCtlSkChildTimeBar);
        if (t.remaining > 0.0f) {
            if (!child) {
                child = CreateChild(f, kGmCtlSkChildTimeBar);
                // The colour depends on the skill and the style, not on the times, so it goes out
                // at creation and again from SetSkill.
                SendColour(s, child);
            }
            FrameSend(child, 71, reinterpret_cast<intptr_t>(&t), 0);
        } else if (child) {
            FrameDestroy(child);
        }
        return 0;
    }
    case 80: {
        const uint32_t key = static_cast<uint32_t>(wparam);
        ED_ASSERT(key <= kKeyNone, kSource, 800);
        FrameId child = Child(f, kGmCtlSkChildKey);
        // Key 0 is a real key and gets a label; 117 stands for no key and removes it.
        if (key >= kKeyNone) {
            if (child) FrameDestroy(child);
            return 0;
        }
        if (!child) child = CreateChild(f, kGmCtlSkChildKey);
        FrameSend(child, 70, static_cast<intptr_t>(key), 0);
        return 0;
    }
    case 84: {
        const GmCtlSkTimes t = TimesOf(wparam);
        FrameId child = Child(f, kGmCtlSkChildClock);
        if (t.remaining > 0.0f) {
            if (!child) {
                child = CreateChild(f, kGmCtlSkChildClock);
                // Only the coming and going of the clock affects the other children; new times for
                // an existing clock do not.
                Rearrange(s);
            }
            FrameSend(child, 70, reinterpret_cast<intptr_t>(&t), 0);
        } else if (child) {
            FrameDestroy(child);
            Rearrange(s);
        }
        return 0;
    }
    case 86: {
        const uint32_t on = wparam ? 1 : 0;
        if (on != s->plainBorder) {
            s->plainBorder = on;
            Rearrange(s);
        }
        return 0;
    }
    case 87: SetSkill(s, static_cast<uint32_t>(wparam)); return 0;
    case kMsgRead:
        if (auto* out = reinterpret_cast<GmCtlSkImageInfo*>(lparam))
            *out = GmCtlSkImageInfo{s->skill, s->iconFile, s->greyed, s->plainBorder, s->agent,
                                    GmCtlSkBorderIndex(s->skill, FrameGetStyle(f))};
        return 1;
    default: return -1;
    }
}

void OnNotice(SkImage* s, const FrameMsg* msg, intptr_t wparam) {
    // Only images with the live style subscribe on attach, so a notice to any other is a
    // programming error.
    ED_ASSERT(FrameGetStyle(s->frame) & kGmCtlSkStyleLiveMarks, kSource, 900);
    switch (msg->code) {
    case kNoticeAgent: {
        const auto* words = reinterpret_cast<const uint32_t*>(wparam);
        // Word 0 is compared with the current target, so a notice about another agent causes no
        // recomputation.
        if (words && words[0] == s_links->AgentViewGetSelectedOrHovered()) ComputeRequirements(s);
        return;
    }
    case kNoticeItemA:
    case kNoticeItemB: {
        // An equipment change of the agent's inventory: the held weapon is read again.
        const auto* words = reinterpret_cast<const uint32_t*>(wparam);
        if (words && words[2] == 0 && s->agent && words[0] == s_links->InventoryOf(s->agent)) ComputeRequirements(s);
        return;
    }
    default: ComputeRequirements(s); return;
    }
}

} // namespace

// ---- Public --------------------------------------------------------------------------------------

void GmCtlSkTimeBarColour(uint32_t skill, uint32_t style, uint8_t out[4]) {
    // The bytes are stored as blue, green, red and full alpha: type 4 gives red 233, green 61 and
    // blue 181.
    auto set = [out](uint8_t b, uint8_t g, uint8_t r) {
        out[0] = b;
        out[1] = g;
        out[2] = r;
        out[3] = 255;
    };
    if (skill == 0 || skill > kSkillMax) return set(255, 255, 255);
    if (!(style & kGmCtlSkStyleTyped)) return set(187, 193, 195);
    const ConstSkillRow* row = ConstSkillGet(skill);
    switch (row->type) {
    case 4: return set(181, 61, 233);
    case 6: return row->profession == 10 ? set(73, 159, 190) : set(56, 212, 168);
    case 8: return set(62, 177, 223);
    default: return set(73, 156, 78);
    }
}

uint32_t GmCtlSkBorderIndex(uint32_t skill, uint32_t style) {
    // No skill and a skill beyond the table take border 8, so the result stays within 0 to 11, the
    // range of the geoset table.
    if (skill == 0 || skill > kSkillMax) return 8;
    const ConstSkillRow* row = ConstSkillGet(skill);
    // Elite picks the odd index of a pair: an elite skill of type 6 and profession 10 in the typed
    // style gives 2 + 1 + 8 = 11.
    const uint32_t elite = (row->flags & 4) ? 1 : 0;
    if (!(style & kGmCtlSkStyleTyped)) return 8 + elite;
    switch (row->type) {
    case 8: return elite;
    case 6: return 2 + elite + (row->profession == 10 ? 8 : 0);
    case 4: return 4 + elite;
    default: return 6 + elite;
    }
}

void GmCtlSkSheetCell(uint32_t cell, uint32_t W, uint32_t H, uint32_t w, uint32_t h, float out[4]) {
    const uint32_t columns = W / w, rows = H / h;
    ED_ASSERT(cell < columns * rows, kSource, 70);
    // Cells count along a row first: with 4 columns, cell 5 is column 1 of row 1 and starts at 56,
    // 56.
    const float x = static_cast<float>(w * (cell % columns)), y = static_cast<float>(h * (cell / columns));
    const float fw = static_cast<float>(W), fh = static_cast<float>(H);
    // Half a texel inward on each side keeps filtering from blending in the neighbouring cell:
    // cell 5 of the border sheet spans 56.5 / 256 to 111.5 / 256 in both directions.
    out[0] = x / fw + 0.5f / fw;
    out[1] = y / fh + 0.5f / fh;
    out[2] = (x + static_cast<float>(w)) / fw - 0.5f / fw;
    out[3] = (y + static_cast<float>(h)) / fh - 0.5f / fh;
}

HGrModel GmCtlSkImageCreateQuadModel(const float rect[4], HGrMaterial material, const float origin[2],
                                     const float size[2]) {
    ED_ASSERT(material != HGrMaterial::None, kSource, 80);
    // The origin is the top left of the texture area, while y grows upwards in the rectangle, so
    // rect[1] is paired with the lower edge ty1.
    const float tx0 = origin[0], ty0 = origin[1], tx1 = origin[0] + size[0], ty1 = origin[1] + size[1];
    const float v[4][5] = {{rect[0], rect[1], 0, tx0, ty1},
                           {rect[2], rect[1], 0, tx1, ty1},
                           {rect[0], rect[3], 0, tx0, ty0},
                           {rect[2], rect[3], 0, tx1, ty0}};
    const HGrGeoset geoset = GrGeosetCreate(4, GrFvfPosition | GrFvfTexCoord0, v, 6, kQuadIndices, 0);
    if (geoset == HGrGeoset::None) return HGrModel::None;
    const uintptr_t geometry = static_cast<uintptr_t>(geoset);
    const HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    if (model != HGrModel::None) GrModelSetLayer(model, 6);
    // The caller gets no handle to the geoset, so it is closed here; the material is left to the
    // caller.
    GrGeosetClose(geoset);
    return model;
}

const uint32_t* GmCtlSkPrefValueList(uint32_t preference, uint32_t* pairs) {
    static const uint32_t k16[] = {2, 2, 0, 0, 1, 1};
    static const uint32_t k17[] = {0, 0, 1, 1, 2, 2, 3, 7, 4, 3, 5, 4, 6, 5, 7, 6};
    if (pairs) *pairs = 0;
    const uint32_t* list = nullptr;
    uint32_t n = 0;
    if (preference == 16 || preference == 18) {
        list = k16;
        n = 3;
    } else if (preference == 17) {
        list = k17;
        n = 8;
    }
    // The count is in pairs, not words: the 16 words for preference 17 give 8. Any preference
    // other than 16, 17 and 18 gives null and 0.
    if (pairs) *pairs = n;
    return list;
}

GmCtlSkImageInfo GmCtlSkImageRead(FrameId frame) {
    // Zeroed first, so a frame that does not answer reads as an image without a skill.
    GmCtlSkImageInfo info{};
    FrameSend(frame, kMsgRead, 0, reinterpret_cast<intptr_t>(&info));
    return info;
}

// The pointer is kept for all images, so the table must outlive its use; null restores the live
// lookups.
void GmCtlSkImageTestSetLinks(const GmCtlSkImageLinks* links) { s_links = links ? links : &kBound; }

intptr_t GmCtlSkImageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse: ClassSetUp(); return 0;
    case kFrameMsgLastFrame: ClassCleanUp(); return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(msg->instance != nullptr && *msg->instance == 0, kSource, 90);
        // Zeroed memory means no skill and no agent, so the ComputeRequirements call below finds
        // nothing to show and creates no child.
        auto* s = static_cast<SkImage*>(MemAlloc(sizeof(SkImage), MemAllocZero, kSource, __LINE__));
        s->frame = msg->frame;
        *msg->instance = reinterpret_cast<uintptr_t>(s);
        ComputeRequirements(s);
        if (msg->style & kGmCtlSkStyleLiveMarks)
            for (uint32_t code : {kNoticeAgent, kNoticeA, kNoticeB, kNoticeItemA, kNoticeItemB}) FrameSubscribe(msg->frame, code);
        break;
    }
    case kFrameMsgDetach:
        if (msg->instance && *msg->instance) {
            auto* s = reinterpret_cast<SkImage*>(*msg->instance);
            DropModel(s);
            if (s->iconFile)
                if (GmCtlTextureCache* cache = GmCtlTextureCacheGet()) cache->ReleaseTexture(s->iconFile);
            MemFree(s);
            *msg->instance = 0;
        }
        break;
    default: break;
    }
    // After a detach the instance word is 0, so both messages leave here, before the lookup below.
    if (msg->code == kFrameMsgAttach || msg->code == kFrameMsgDetach) return FrameDefaultProc(msg, wparam, lparam);
    // Toolkit messages may come without an instance (the traits query); a control message or a
    // notification before creation is a programming error.
    const bool bound = msg->instance && *msg->instance;
    SkImage* s = bound || msg->code >= kCtlMsgFirst ? InstanceOf(msg) : nullptr;
    if (!s) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgDrawContent:
        if (const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam)) Draw(s, rec);
        break;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Code 6 from the clock removes it, as message 84 does when no time is left, and the
        // remaining children are settled again.
        if (n && n->childId == kGmCtlSkChildClock && n->code == 6) {
            if (const FrameId clock = Child(s->frame, kGmCtlSkChildClock)) FrameDestroy(clock);
            Rearrange(s);
            return 1;
        }
        break;
    }
    case kFrameMsgLayout: {
        const auto* lay = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        // The key label is the one child placed here, against the whole client area.
        if (const FrameId key = Child(s->frame, kGmCtlSkChildKey); key && lay) {
            FrameRect r{0.0f, 0.0f, lay->clientWidth, lay->clientHeight};
            FramePlaceLimits limits{0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
            FramePlace(key, 9, &r, &limits);
        }
        break;
    }
    case kNoticeAgent:
    case kNoticeA:
    case kNoticeB:
    case kNoticeItemA:
    case kNoticeItemB: OnNotice(s, msg, wparam); break;
    default:
        if (msg->code >= kCtlMsgFirst) {
            const intptr_t r = Control(s, msg, wparam, lparam);
            if (r != -1) return r;
        }
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
