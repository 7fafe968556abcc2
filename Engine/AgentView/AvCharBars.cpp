// AvChar: the character's bars, colours, names, shadow, party interest and target filter (see
// AvChar.h): the floating health bar with the marker over a highlighted character, the name
// colour and display name, material flags for sounds, the damage display and the impact of a
// hit, team colours, glows and fades of the model.
#include "Engine/AgentView/AvChar.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Core/PrApi.h"
#include "Const/ConstEffect.h"
#include "Const/ConstItem.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvUtil.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrApi.h"

#include <cmath>

namespace {

// Turns a character's state into what is shown or heard about it: a health bar and marker, name
// text and colour, damage notices, strike sounds, tints, fades and a shadow. The bar material and
// marker template are shared module resources, so AvCharFloatingBarCreate has to run before any
// bar can be drawn; each character's own bar is then built on its first draw and rebuilt only when
// its look changes. Most other functions read the character's copied state and view flags, and the
// tint flags let team colour and glow share a single model effect without removing each other's
// work.
constexpr float kTwoPi = 6.28318530718f;
constexpr FileId kBarTextureFile = 95099;
constexpr FileId kMarkerTextureFile = 104587;
constexpr uint32_t kBarFvf = 769; // position and two texture-coordinate pairs
constexpr uint32_t kTintEffect = 10;
constexpr uint32_t kNotifyHiddenDamage = 0x1000001F;

// Module resources of the floating bars.
struct BarModule {
    // Passed to each character's bar model. While it is None, AvCharFloatingBarDraw returns before
    // making any bar.
    HGrMaterial material = HGrMaterial::None;
    // A template that is never drawn itself; each bar clones it so that position and colour can
    // differ per character.
    HGrModel marker = HGrModel::None;
    float phase = 0.0f;
    // Set even when there is no graphics device, so it records that the create call was made, not
    // that the handles exist.
    bool made = false;
};
BarModule& B() {
    static BarModule b;
    return b;
}

void Notify(uint32_t code, uintptr_t a, uintptr_t b) {
    // Lives on the stack, so the pointer passed on is valid only for the duration of the
    // broadcast.
    uintptr_t record[2] = {a, b};
    FrameBroadcast(code, reinterpret_cast<intptr_t>(record), 0);
}

// The camera-facing placement of a bar or marker at a point, scaled.
void PlaceFacingCamera(HGrModel model, const Vector3& at, float scale) {
    const Vector3* camera = AgentViewGetCameraPosition();
    // Height is left out, so the model turns about the vertical axis only and stays upright when
    // the camera looks from above.
    float dx = camera->x - at.x, dy = camera->y - at.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len > 1e-3f) {
        dx /= len;
        dy /= len;
    } else {
        // With the camera straight above or below there is no horizontal direction to normalise,
        // so a fixed one is used in place of a division by nearly zero.
        dx = 1.0f;
        dy = 0.0f;
    }
    // Local x toward the camera, z the world's z, y = z x x (across the view).
    const float rows[3][4] = {{dx * scale, -dy * scale, 0.0f, at.x},
                              {dy * scale, dx * scale, 0.0f, at.y},
                              {0.0f, 0.0f, scale, at.z}};
    // The transform is built on a pushed level and popped afterwards, so the caller's object stack
    // is as before. The model has to take its transform before the pop.
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    GrTransMultiply(GrStackObject, rows);
    GrModelSetTransform(model, 0);
    GrTransPop(GrStackObject, 1);
}

void AddToList(Array<HGrModel>* list, HGrModel m) {
    // The list gets a duplicate handle, so its entry is separate from the handle the bar closes in
    // its destructor.
    list->Add(HGrModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(m)))));
}

uint32_t IdentityFlags(const CAgentViewChar* v) { return AvCharIdentityWord(v->identity, kCharIdentityFlags); }

bool IsControlled(const CAgentViewChar* v) { return v && (v->viewFlags & kCharViewControlled); }

} // namespace

// ---- The floating bar --------------------------------------------------------------------------

void AvCharFloatingBarGeometry(float fill, uint32_t row, float out[kCharBarVertices * 7]) {
    // Cuts the bar into four quads along y: left cap, stretch, right cap and the empty rest. Each
    // quad holds its start, its width, its start in the texture and its texture row, where row 2
    // is the filled look and row 3 the empty one. At fill 0.5 the right cap starts at 0.484 but
    // samples from 0.984, which keeps the rounded end of the texture at the end of the fill.
    const float f = fill;
    // A cap is normally 1/63 of the bar, 4 of its 252 texels. Below two caps' width the fill is
    // split evenly between them, so the middle width comes out as 0 and not negative.
    const float cap = f >= 2.0f / 63.0f ? 1.0f / 63.0f : f / 2.0f;
    const float quads[4][4] = {{0.0f, cap, 0.0f, 2.0f},
                               {cap, f - 2.0f * cap, cap, 2.0f},
                               {f - cap, cap, 1.0f - cap, 2.0f},
                               {f, 1.0f - f, f, 3.0f}};
    for (uint32_t q = 0; q < 4; ++q) {
        const float a = quads[q][0], c = quads[q][1], tq = quads[q][2], r = quads[q][3];
        // Maps 0 to 1 onto a bar 27 units long centred on 0. At fill 0.5 the empty quad runs from
        // y 0 to 13.5.
        const float yNear = 27.0f * a - 13.5f, yFar = 27.0f * (a + c) - 13.5f;
        // The texture is addressed as 256 by 128 texels in rows of 32, with a 2 texel inset so
        // that sampling stays inside a row. The empty quad at fill 0.5 gets s1 = (126 + 2) / 256 =
        // 0.5.
        const float s1 = (252.0f * tq + 2.0f) / 256.0f, s1Far = s1 + 252.0f * c / 256.0f;
        const float t1 = (32.0f * r + 2.0f) / 128.0f, t1Low = t1 + 28.0f / 128.0f;
        // The second coordinate pair follows the position along the bar, not the fill, so the
        // layer chosen by the row argument stays put while the fill changes.
        const float s2 = (252.0f * a + 2.0f) / 256.0f, s2Far = s2 + 252.0f * c / 256.0f;
        const float t2 = (32.0f * float(row) + 2.0f) / 128.0f, t2Low = t2 + 28.0f / 128.0f;
        // Near and far end at z = 1.5, then at z = -1.5.
        const float v[4][7] = {{0.0f, yNear, 1.5f, s1, t1, s2, t2},
                               {0.0f, yFar, 1.5f, s1Far, t1, s2Far, t2},
                               {0.0f, yNear, -1.5f, s1, t1Low, s2, t2Low},
                               {0.0f, yFar, -1.5f, s1Far, t1Low, s2Far, t2Low}};
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t w = 0; w < 7; ++w) out[(q * 4 + k) * 7 + w] = v[k][w];
    }
}

class CCharFloatingBar {
public:
    CCharFloatingBar() {
        BarModule& b = B();
        vertices = GrDynasetCreate(kBarFvf, 0);
        // Two triangles per quad, over four vertices each in the order the geometry function
        // writes them: near, far, near low, far low.
        static const uint16_t kIndices[kCharBarIndices] = {0,  1,  2,  2,  1,  3,  4,  5,  6,  6,  5,  7,
                                                           8,  9,  10, 10, 9,  11, 12, 13, 14, 14, 13, 15};
        GrDynasetSetIndices(vertices, kCharBarIndices, kIndices);
        const uintptr_t geometry = static_cast<uintptr_t>(vertices);
        bar = GrModelCreate(1, &geometry, &b.material, nullptr, nullptr);
        if (b.marker != HGrModel::None) marker = GrModelClone(b.marker);
        // The members already hold their defaults, fill 1 and row 0, so the first geometry is a
        // full bar.
        Build();
    }
    ~CCharFloatingBar() {
        // The models go first, as the bar model was created over the vertex set that is closed
        // last.
        if (bar != HGrModel::None) GrModelClose(bar);
        if (marker != HGrModel::None) GrModelClose(marker);
        if (vertices != HGrDynaset::None) GrDynasetClose(vertices);
    }
    CCharFloatingBar(const CCharFloatingBar&) = delete;
    CCharFloatingBar& operator=(const CCharFloatingBar&) = delete;

    void Build() {
        float data[kCharBarVertices * 7];
        AvCharFloatingBarGeometry(fill, row, data);
        void* out = GrDynasetLockVertices(vertices, kCharBarVertices);
        if (out) __builtin_memcpy(out, data, sizeof data);
        // The bounds are those of the whole bar whatever the fill, since the empty quad always
        // completes its length.
        GrDynasetUnlockVertices(vertices, {0.0f, -13.5f, -1.5f}, {0.0f, 13.5f, 1.5f});
        ++builds;
    }
    void SetFill(float f) {
        if (!(f >= 0.0f)) f = 0.0f; // NaN too
        if (f > 1.0f) f = 1.0f;
        // The comparison is with the fill last built, so slow drift still adds up: from 0.500, a
        // change to 0.503 is skipped and 0.506 rebuilds. Reaching exactly 0 always rebuilds, so
        // that no sliver is left.
        if (std::fabs(f - fill) >= 0.005f || (f == 0.0f && fill != 0.0f)) {
            fill = f;
            Build();
        }
    }
    void SetRow(uint32_t r) {
        if (r == row) return;
        row = r;
        Build();
    }
    void SetPartColour(Color32 c) {
        colour = c;
        if (bar != HGrModel::None) GrModelSetPartColor(bar, 0, &c);
        if (marker != HGrModel::None) GrModelSetPartColor(marker, 0, &c);
    }

    HGrDynaset vertices = HGrDynaset::None;
    HGrModel bar = HGrModel::None;
    HGrModel marker = HGrModel::None;
    float fill = 1.0f;
    uint32_t row = 0;
    Color32 colour = 0;
    uint32_t builds = 0;
};

void AvCharFloatingBarCreate() {
    BarModule& b = B();
    if (b.made) {
        LogPrintfA(2, "Character floating bar: resources made twice");
        return;
    }
    // Set before the device check, so a run without graphics also counts as made and a second call
    // is reported until Destroy resets the module.
    b.made = true;
    b.phase = 0.0f;
    if (!GrDeviceExists()) return; // no graphics: bars draw nothing
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kBarTextureFile, name);
    const HGrTexture barTexture = GrTextureCreateFromFile(name, 0x20);
    // Both layers use the same texture; the coordinate sets 0 and 1 make the first follow the fill
    // and the second the row highlight.
    const HGrTexture barTextures[2] = {barTexture, barTexture};
    const uint32_t ops[2] = {7, 4};
    const int32_t coords[2] = {0, 1};
    b.material = GrMaterialCreate(2, barTextures, ops, nullptr, coords, nullptr, 0x3E0, 0);
    // The handle was only needed to create the material and is given up here.
    if (barTexture != HGrTexture::None) GrTextureClose(barTexture);

    FileIdToName(kMarkerTextureFile, name);
    const HGrTexture markerTexture = GrTextureCreateFromFile(name, 0x20);
    const uint32_t op = 7;
    const HGrMaterial markerMaterial = GrMaterialCreate(1, &markerTexture, &op, nullptr, nullptr, nullptr, 0x3E0, 0);
    if (markerTexture != HGrTexture::None) GrTextureClose(markerTexture);
    // A square standing on its lower edge in the local y-z plane (z grows downward), facing +x.
    struct MeshVertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    static const MeshVertex kQuad[4] = {{0, -6, 0, 1, 0, 0, 0, 1},
                                        {0, 6, 0, 1, 0, 0, 1, 1},
                                        {0, -6, -12, 1, 0, 0, 0, 0},
                                        {0, 6, -12, 1, 0, 0, 1, 0}};
    static const uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};
    b.marker = GrModelCreateFromMesh(4, kQuad, 6, kQuadIndices, markerMaterial);
    if (markerMaterial != HGrMaterial::None) GrMaterialClose(markerMaterial);
}

void AvCharFloatingBarDestroy() {
    BarModule& b = B();
    if (b.marker != HGrModel::None) GrModelClose(b.marker);
    if (b.material != HGrMaterial::None) GrMaterialClose(b.material);
    // Puts back the defaults, including None handles and the made mark, so that the resources can
    // be created again and draws in between do nothing.
    b = BarModule();
}

void AvCharMarkerAdvance(float elapsed) {
    // Advances 8 radians per unit of elapsed time and wraps at a full turn, which keeps the sine
    // in the draw precise over a long run. Phase 5 with 0.5 elapsed gives 9, stored as about 2.72.
    float p = B().phase + 8.0f * elapsed;
    if (!std::isfinite(p)) p = 0.0f;
    B().phase = std::fmod(p, kTwoPi);
}

float AvCharMarkerPhase() { return B().phase; }

void AvCharFloatingBarRelease(CAgentViewChar* v) {
    delete v->floatingBar;
    v->floatingBar = nullptr;
}

const CCharFloatingBar* AvCharFloatingBarOf(const CAgentViewChar* v, float* fill, uint32_t* row, uint32_t* builds) {
    const CCharFloatingBar* b = v->floatingBar;
    // The outputs are left untouched when the character has no bar yet.
    if (b) {
        if (fill) *fill = b->fill;
        if (row) *row = b->row;
        if (builds) *builds = b->builds;
    }
    return b;
}

// Returns how many models were added to the list: 0, 1 for the bar alone, or 2 with the marker.
uint32_t AvCharFloatingBarDraw(CAgentViewChar* v, Array<HGrModel>* drawList) {
    BarModule& b = B();
    if (b.material == HGrMaterial::None) return 0;
    if (!v->floatingBar) {
        v->floatingBar = new CCharFloatingBar();
        v->floatingBar->SetPartColour(v->floatingBarColour);
    }
    CCharFloatingBar* bar = v->floatingBar;
    // Colour and fill are brought up to date before the visibility tests, so a bar that is hidden
    // now is already correct when it next appears.
    if (bar->colour != v->floatingBarColour) bar->SetPartColour(v->floatingBarColour);
    bar->SetFill(v->floatingBarFill);

    if (v->viewFlags & (kCharViewOwn | kCharViewDead)) return 0;
    if (AgentViewMapInstanceType() == 0 || !AgentViewsShown()) return 0;
    const float d = AgentViewGetCameraDistance(v->position);
    if (d < 100.0f || d > 3000.0f) return 0;
    const bool shown = (v->flags & (kAvFlagHighlighted | kAvFlagHoverMark | kAvFlagMarked)) != 0;
    // A full bar is drawn only for a character that is highlighted, hovered or marked; a damaged
    // one is drawn without any of these.
    if (!shown && bar->fill >= 1.0f) return 0;
    bar->SetRow(shown ? 1 : 0);
    // z grows downward, so the head is at a smaller z than the feet. With position z 0 and height
    // 80 the head is at -80, the bar at -96 and the marker at about -109, moving 2.5 either way.
    const float head = v->position.z - v->bounds[1].height;
    if (bar->bar == HGrModel::None) return 0;
    PlaceFacingCamera(bar->bar, {v->position.x, v->position.y, head - 16.0f}, shown ? 2.25f : 1.0f);
    AddToList(drawList, bar->bar);
    uint32_t added = 1;
    // Needs the highlighted flag itself; a hover or a mark enlarges the bar but brings no marker.
    if ((v->flags & kAvFlagHighlighted) && bar->marker != HGrModel::None) {
        const float z = head - 29.0f + 2.5f * std::sin(b.phase);
        PlaceFacingCamera(bar->marker, {v->position.x, v->position.y, z}, 1.5f);
        AddToList(drawList, bar->marker);
        ++added;
    }
    return added;
}

// ---- Names and colours ---------------------------------------------------------------------------

Color32 AvCharNameColour(CAgentViewChar* v, uint32_t variant) {
    const uint32_t instance = AgentViewMapInstanceType();
    // Players on map type 0 are coloured by ownership and rank alone; death, allegiance and team
    // are not looked at. A player without a rank entry gets the last colour.
    if (v->IsPlayer() && instance == 0) {
        if (v->viewFlags & kCharViewOwn) return 0xFF40FF40u;
        const uint32_t* entry = AgentClientGetPlayerRank(v->playerNumber);
        if (entry && entry[1] < 2) return 0xFF9BBEFFu;
        return 0xFF6060FFu;
    }
    const bool dead = (v->viewFlags & kCharViewDead) != 0;
    Color32 c;
    if (dead)
        c = 0xFFA0A0A0u;
    else if (v->allegiance == 3)
        c = 0xFFFF0000u;
    else if (v->allegiance == 6)
        c = 0xFFA0FF00u;
    else
        c = 0xFF00FF00u;
    // A valid team colour replaces the allegiance colour, including for the dead, whose red, green
    // and blue are cut to three quarters: 255 becomes 191, while alpha is kept.
    if (instance == 1 && (AgentViewMapFlags() & 0x40000)) {
        const uint32_t team = v->copy.teamColour;
        if (team >= 1 && team <= 7) {
            Color32 t = variant ? ConstColorGetTeamColor2(team) : ConstColorGetTeamColor(team);
            if (dead)
                t = (t & 0xFF000000u) | ((((t >> 16) & 0xFF) * 3 / 4) << 16) | ((((t >> 8) & 0xFF) * 3 / 4) << 8) |
                    ((t & 0xFF) * 3 / 4);
            return t;
        }
        if (team != 0) LogPrintfA(2, "Character %u: team colour %u out of range", unsigned(v->agentId), team);
        // With several teams on the map, a character of allegiance 3 without a usable team number
        // is grey and not red.
        if (v->allegiance == 3 && AgentClientGetTeamCount() > 1) return 0xFFA0A0A0u;
    }
    return c;
}

CodedString AvCharDisplayName(CAgentViewChar* v) {
    const CodedString name = AgentClientGetAgentName(v->agentId);
    const uint32_t instance = AgentViewMapInstanceType();
    if (v->IsPlayer()) {
        const uint32_t guild = v->copy.guild;
        const CodedString tag = guild ? AgentClientGetGuildTag(guild) : nullptr;
        // Both parts are needed for the combined text; without a guild or a tag the bare name is
        // returned, which may itself be null.
        if (!tag || !name) return name;
        if ((v->viewFlags & kCharViewOwn) && AgentClientGetOwnTagSetting()) return name;
        TextId text = 2067;
        // The two special texts apply only on map type 0, and the own guild is tested first, so it
        // wins over the flag test. Elsewhere every tagged player gets text 2067.
        if (instance == 0) {
            if (guild == AgentClientGetMyGuildIndex())
                text = 2068;
            else if (AgentClientGuildFlag1(guild) && AgentClientGetGuildFlags(guild) > 1)
                text = 32577;
        }
        return TextEncodeParams(text, uint32_t(kTextParamCoded1), name, uint32_t(kTextParamStr1 + 1), tag,
                                uint32_t(kTextParamEnd));
    }
    // Only for non-players, since the player branch has returned by now: a dead player's name
    // carries no such wrapping.
    if ((v->viewFlags & kCharViewDead) && name)
        return TextEncodeParams(2027, uint32_t(kTextParamCoded1), name, uint32_t(kTextParamEnd));
    return name;
}

// ---- Material of the body parts --------------------------------------------------------------------

uint32_t AvCharMaterialFromFlags(uint32_t flags) {
    static const uint32_t kMap[][2] = {{0x1, 0x1},    {0x800, 0x2}, {0x400, 0x4}, {0x2000, 0x10},
                                       {0x10, 0x20}, {0x8, 0x40},  {0x80, 0x80}, {0x100, 0x100}};
    // Several materials can be set at once: flags 0x801 give 0x3. With no known flag the result is
    // the default 0x8, but 0x4000 alone gives 0x200 without that default.
    uint32_t out = 0;
    for (const auto& m : kMap)
        if (flags & m[0]) out |= m[1];
    // Flag 0x4000 adds its material to the others (and the result is never empty then).
    if (flags & 0x4000) return out | 0x200;
    return out ? out : 0x8u;
}

uint32_t AvCharPartMaterial(CAgentViewChar* v, uint32_t part) {
    uint32_t flags = 0;
    // A player's answer depends on the body part, through the item worn there; a plain model has
    // one set of flags for all parts. With neither, the flags stay 0 and the default material
    // results.
    if (v->IsPlayer() && v->ownComposite != HCompositePlayer{})
        flags = CompositeGetItemClassFlags(CompositeOfPlayer(v->ownComposite), part);
    else if (v->model != HModel::None)
        flags = ModelGetFileFlags(v->model);
    return AvCharMaterialFromFlags(flags);
}

uint32_t AvCharRandomPart() {
    // Repeated entries are the weights: part 2 comes up in 3 of 8 draws, part 3 in 2 of 8, and
    // parts 4, 5 and 6 in 1 of 8 each.
    static const uint8_t kParts[8] = {2, 2, 2, 3, 3, 4, 5, 6};
    return kParts[RandomGet() % 8];
}

// ---- Damage and impact -------------------------------------------------------------------------------

void AvCharShowDamage(CAgentViewChar* v, AgentId source, float delta, float applied, uint32_t extra, uint32_t flags) {
    const bool observing = AgentViewIsObserving() != 0;
    // Shown for the own character, for the controlled one while observing, and for changes the own
    // agent caused. Source 0 is excluded, so it can't match an absent own agent.
    const bool shown = (v->viewFlags & kCharViewOwn) || (observing && (v->viewFlags & kCharViewControlled)) ||
                       (source != 0 && source == AgentClientGetOwnAgent());
    if (shown) {
        const float points = float(v->copy.bars[1].maximum) * delta;
        // The delta is a fraction of the maximum: 480 with -0.25 gives -120. The finite and range
        // checks keep the rounded value within 32 bits; anything else counts as 0.
        const int32_t d = std::isfinite(points) && std::fabs(points) < 2.0e9f ? int32_t(std::lround(points)) : 0;
        Color32 colour;
        if (flags & 0x2)
            colour = 0xFF00FFFFu;
        else if (observing || v->allegiance != 3)
            colour = 0xFFFF8080u;
        else
            colour = 0xFFFFFF00u;
        // The notice carries the loss as a positive number, so -120 is sent as 120. A change that
        // rounds to 0 is also sent, unless flag 0x2 is set.
        if ((observing || colour == 0xFFFF8080u) && (d < 0 || (d == 0 && !(flags & 0x2)))) {
            const AvDamageNotice loss{uint32_t(-d), extra};
            FrameBroadcast(kAvNotifyDamage, reinterpret_cast<intptr_t>(&loss), 0);
        }
        if (v->opacity != 0) {
            // The number's tag colours its digits by the sign and by who caused the change
            // (kind 0); it needs the source in the source's place.
            if (extra != 0)
                v->ReportSkill(extra, uint32_t(d), source, 0);
            else
                v->ReportEvent(uint32_t(d), source, 0);
        } else if (colour == 0xFFFF8080u && !observing) {
            // A fully transparent character shows no number, so this broadcast takes its place.
            Notify(kNotifyHiddenDamage, colour, 1);
        }
    }
    // Runs whether or not anything was shown, and uses the applied amount, not the displayed
    // delta. A dead character's bar is left alone.
    if (!(v->copy.status & kCharStatusDead)) v->copy.bars[1].ChangeValue(applied);
}

void AvCharShowImpact(CAgentViewChar* attacker, AgentId targetId, uint32_t flags, uint32_t kindArgument) {
    CAgentView* tv = AgentViewFindCharacter(targetId);
    if (!tv) return;
    auto* target = static_cast<CAgentViewChar*>(tv);
    const bool controlled = IsControlled(attacker);
    const float distance =
        (controlled && (attacker->stance == 4 || attacker->stance == 7 || attacker->stance == 8)) ? 2000.0f : 0.0f;
    const uint32_t either = (controlled || IsControlled(target)) ? 1u : 0u;
    // Each flag switches off one part: 0x40000 the strike sound and 0x10000 the hit reaction,
    // while the spark is made in every case. Flag 0x80000 takes the sound kind from the argument
    // and not from the attacker's weapon.
    if (!(flags & 0x40000) && attacker->model != HModel::None) {
        const uint32_t kind = (flags & 0x80000) ? kindArgument : attacker->weaponClass;
        const uint32_t material = AvCharPartMaterial(target, AvCharRandomPart());
        // Taken from the health value and not from the dead status.
        const uint32_t dead = target->copy.bars[1].value <= 0.0f ? 1u : 0u;
        AgentSoundPlayStrike(attacker->model, kind, material, target->position, distance, flags & 0x1, dead, either);
    }
    AvCharSpark(target, attacker, (flags & 0x1) ? 2 : 0);
    if (!(flags & 0x10000)) AvCharHitReaction(target, flags);
}

// ---- Team colours, glows and fades -----------------------------------------------------------------------

void AvCharApplyTeamColour(CAgentViewChar* v) {
    if (!(v->flags & kAvFlagDrawn)) return;
    const uint32_t t = v->copy.teamColour;
    const bool mapFlag = (AgentViewMapFlags() & 0x40000) != 0;
    // On a map with flag 0x40000 a team number overrides the character's own no-team-colour flag;
    // on other maps that flag decides.
    const bool use = (mapFlag && t != 0) || !(v->viewFlags & kCharViewNoTeamColour);
    if (v->IsPlayer()) {
        if (v->ownComposite != HCompositePlayer{}) {
            // Cleared first in every case, so that switching the colour off, or losing guild and
            // team, leaves no old emblem behind.
            CompositePlayerClearEmblem(v->ownComposite);
            if (use) {
                // A guild tabard has precedence over the plain team emblem, and takes the team
                // number only on a map with the flag.
                const GuildTabard* tabard = v->copy.guild ? AgentClientGetGuildTabard(v->copy.guild) : nullptr;
                if (tabard)
                    CompositePlayerSetEmblem(v->ownComposite, tabard, mapFlag ? t : 0);
                else if (t != 0)
                    CompositePlayerSetTeamEmblem(v->ownComposite, t);
            }
        }
    } else if (use && mapFlag && t >= 1 && t <= 7) {
        const Color32 c = ConstColorGetTeamColor(t);
        if (v->model != HModel::None) {
            ModelAddEffect(v->model, kTintEffect);
            // Splits the packed colour into red, green, blue and alpha from 0 to 1; a channel of
            // 128 becomes about 0.502.
            const float value[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                                    float(c & 0xFF) / 255.0f, float((c >> 24) & 0xFF) / 255.0f};
            ModelSetProperty(v->model, 0, value);
        }
        v->viewFlags |= kCharViewTint;
    } else if ((v->viewFlags & kCharViewTint) && !(v->viewFlags & kCharViewGlowTint)) {
        // Reached when no team tint applies any more. The glow mark is tested because a glow uses
        // the same effect, which must stay while a glow owns it.
        if (v->model != HModel::None) ModelRemoveEffect(v->model, kTintEffect);
        v->viewFlags &= ~kCharViewTint;
    }
    if (v->IsTagged()) v->ReportTagChange(v->flags, v->flags, true);
}

void AvCharApplyGlow(CAgentViewChar* v, uint32_t row) {
    if (row >= kConstGlowCount) {
        LogPrintfA(2, "Character %u: glow %u ignored", unsigned(v->agentId), row);
        return;
    }
    const uint32_t c = ConstGlowGet(row)->color;
    // Both flags are set even without a model; the second stops AvCharApplyTeamColour from
    // removing this tint later.
    v->viewFlags |= kCharViewTint | kCharViewGlowTint;
    if (v->model == HModel::None) return;
    ModelAddEffect(v->model, kTintEffect);
    // Alpha is fixed at 1, unlike the team tint, which uses the alpha of its colour.
    const float value[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                            float(c & 0xFF) / 255.0f, 1.0f};
    ModelSetProperty(v->model, 0, value);
}

void AvCharSetTeamColourShown(CAgentViewChar* v, uint32_t shown) {
    const uint32_t before = v->viewFlags;
    if (shown)
        v->viewFlags &= ~kCharViewNoTeamColour;
    else
        v->viewFlags |= kCharViewNoTeamColour;
    // Only a real change is applied, so repeated calls with the same value don't rebuild emblems.
    if (before != v->viewFlags) AvCharApplyTeamColour(v);
}

namespace {
void ApplyOpacity(CAgentViewChar* v) {
    float o = v->opacityNow;
    // Written as a negated comparison so that NaN also becomes 0 before the conversion to a byte.
    // An opacity of 0.5 gives 127.5, rounded to 128.
    if (!(o >= 0.0f)) o = 0.0f;
    if (o > 1.0f) o = 1.0f;
    const uint8_t byte = uint8_t(std::lround(o * 255.0f));
    v->SetMaxOpacity(byte);
    v->SetKeepOpacity(byte < 255);
}
} // namespace

void AvCharFadeTo(CAgentViewChar* v, float target, uint32_t milliseconds) {
    if (!(target >= 0.0f)) target = 0.0f;
    if (target > 1.0f) target = 1.0f;
    v->opacityTarget = target;
    if (milliseconds == 0) {
        v->opacityNow = target;
        v->opacityRate = 0.0f;
    } else {
        // A signed rate per second, starting from the current opacity, so a new fade takes over
        // smoothly from one still running. From 1 to 0 in 500 ms the rate is -2.
        v->opacityRate = (target - v->opacityNow) / (float(milliseconds) / 1000.0f);
    }
    ApplyOpacity(v);
}

void AvCharUpdateOpacity(CAgentViewChar* v, float elapsed) {
    // A rate of 0 means that no fade is running.
    if (v->opacityRate == 0.0f) return;
    float now = v->opacityNow + v->opacityRate * elapsed;
    // The sign of the rate tells which side of the target counts as past it. At 0.1 with rate -2,
    // a step of 0.1 gives -0.1, so the value is set to the target 0 and the fade ends.
    if ((v->opacityRate > 0.0f && now >= v->opacityTarget) || (v->opacityRate < 0.0f && now <= v->opacityTarget) ||
        !std::isfinite(now)) {
        now = v->opacityTarget;
        v->opacityRate = 0.0f;
    }
    v->opacityNow = now;
    ApplyOpacity(v);
}

// ---- Shadow ------------------------------------------------------------------------------------------

void AvCharUpdateShadow(CAgentViewChar* v, uint32_t* advanced, float advance) {
    *advanced = 0;
    // The output was zeroed first, so each early return below reports no advance.
    const float d = AgentViewGetCameraDistance(v->position);
    const uint32_t quality = AgentViewModules().PrGetValue ? AgentViewModules().PrGetValue(kPrValShadowQuality) : 0;
    // Quality 4 extends the range from 1500 to 2500; without the settings module the quality is 0
    // and the shorter range applies.
    const float limit = quality == 4 ? 2500.0f : 1500.0f;
    // Shadows exist only while the shadow module runs.
    const bool wanted = AgentShadowGetStats().initialised && v->model != HModel::None &&
                        !(ModelGetFileFlags(v->model) & 0x20) &&
                        v->bounds[1].height > 0.0f && d <= limit && !(v->copy.status & kCharStatusPosing);
    if (!wanted) {
        // Also a shadow whose character went beyond the distance limit: it is released.
        if (v->shadow != HShadow::None) {
            HandleClose(reinterpret_cast<HandleRecord*>(v->shadow));
            // Reset so that the closed handle is not used again and a new shadow is created when
            // the character qualifies once more.
            v->shadow = HShadow::None;
        }
        return;
    }
    if (v->shadow == HShadow::None)
        v->shadow = AgentShadowCreate(v->model, v->position, v->agentId == AgentViewGetPlayerAgent() ? 1u : 0u);
    if (v->shadow == HShadow::None) return;
    AgentShadowDraw(v->shadow, v->model, v->position, v->plane, advance, 1.0f, d, advanced);
}

// ---- Party interest ------------------------------------------------------------------------------------

void AvCharUpdateInterest(CAgentViewChar* v) {
    // Remembered so that the engagement calls at the end run only when the flag really changes.
    const uint32_t before = v->viewFlags & kCharViewOfInterest;
    const uint32_t flags = IdentityFlags(v);
    if (AgentClientGetInstanceType() != 1) {
        // Outside instance type 1 the flag is only ever set here; one set earlier stays.
        if (v->IsPlayer() || (flags & 0x10)) v->viewFlags |= kCharViewOfInterest;
    } else {
        bool interest;
        if (v->IsPlayer())
            interest = AgentClientIsPartyPlayer(v->playerNumber) != 0;
        else if (flags & 0x10)
            interest = AgentClientIsPartyAgent(v->agentId) != 0;
        else if (flags & 0x20)
            interest = AgentClientIsPartyHero(v->agentId) != 0;
        else
            interest = AgentClientHasAgentEntry(v->agentId) != 0;
        if (interest)
            v->viewFlags |= kCharViewOfInterest;
        else
            v->viewFlags &= ~kCharViewOfInterest;
    }
    const uint32_t after = v->viewFlags & kCharViewOfInterest;
    // Engage and disengage have to follow changes and not repeated updates, and only for a
    // character that is combat ready. The check before disengaging avoids a call when nothing is
    // engaged.
    if (before != after && (v->viewFlags & kCharViewCombatReady)) {
        if (after)
            AgentViewEngage();
        else if (AgentViewAnyEngaged())
            AgentViewDisengage();
    }
}

// ---- Target filter ---------------------------------------------------------------------------------------

uint32_t AvCharFilter(CAgentViewChar* v, uint32_t mask, uint32_t* weight) {
    uint32_t w = 0;
    if (weight) *weight = 0;
    const uint32_t identity = IdentityFlags(v);
    // Comes before everything else, so not even a forced match lets such a character through.
    if (identity & 0x10000) return 0;
    // A forced match skips the kind and allegiance tests, but still has to pass the dead, living
    // and controlled tests below.
    const bool forced = ((mask & 0x100) && v->IsPlayer()) || ((mask & 0x20) && (identity & 0x10)) ||
                        ((mask & 0x4) && (v->viewFlags & kCharViewMarker));
    // Indexed by allegiance 1 to 6; allegiance 3, for example, needs mask bit 0x8. Entry 0 only
    // fills the place.
    static const uint32_t kSelect[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
    const uint32_t a = v->allegiance;
    if (!forced) {
        if (!(mask & v->kind)) return 0;
        if (a < 1 || a > 6 || !(mask & kSelect[a])) return 0;
    }
    if (v->viewFlags & kCharViewDead) {
        if (!(identity & 0x8)) return 0;
        // Six exclusion bits, one per allegiance from 0x800 up: allegiance 3 when dead is excluded
        // by 0x800 << 2 = 0x2000. The living have their own six from 0x40000, where allegiance 3
        // is 0x100000.
        if ((mask & 0x1F800) && a >= 1 && a <= 6 && (mask & (0x800u << (a - 1)))) return 0;
        if ((v->copy.status & kCharStatusEffect3) && (mask & 0x20000)) return 0;
        if (mask & 0x4000000) w = 1;
    } else {
        if ((mask & 0xFC0000) && a >= 1 && a <= 6 && (mask & (0x40000u << (a - 1)))) return 0;
    }
    if ((mask & 0x2000000) && (v->viewFlags & kCharViewControlled)) return 0;
    if ((mask & 0x8000000) && a == 6) w = 1;
    // Written only on acceptance, so a rejected character leaves the caller's weight at the 0
    // stored at the start.
    if (weight) *weight = w;
    return 1;
}
