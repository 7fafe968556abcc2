// GmDoll: see GmDoll.h.
#include "Ui/Social/GmDoll.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlTexSets.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Social/GmItemHelpers.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiCharModel.h"
#include "Ui/UiSpring.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Shows a character or another composite in a frame, with its equipment, tabard, backdrop and a
// camera moved by springs. Messages arrive in OnControl and store the wanted state; the model is
// touched at once if there is one, and much of the state is applied again when a composite is
// built later. Each custom draw steps the springs, settles the camera, renders the model into a
// draw list and draws it after the backdrop. Calls on models and composites go through the shared
// table s_hooks, which tests can replace. The doll holds its own references to the composite and
// its model and closes both together.
const char kSource[] = "GmDoll";

// Marks a preset whose field of view is worked out from the model's height in Measure.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kDefaultFov = 0.90757126f; // 52 degrees
constexpr float kMinFov = 0.17453294f;     // 10 degrees
constexpr float kBaseDistance = 34.0f;
// Looked up before a preset's own link: a model with exactly one such link supplies the camera
// point for whichever preset is measured.
constexpr uint32_t kSpecialLink = 1689302010u;
constexpr uint32_t kCursorFile = 122693;
// Radians for one unit of mouse movement: 500 units turn the doll by one radian.
constexpr float kTurnPerUnit = 0.002f;
// Zoom doubles this, so 500 units run through the whole blend from 0 to 1.
constexpr float kZoomPerUnit = 0.001f;
// The backdrop: a closed cylinder about the vertical axis with two scrolling texture layers.
constexpr uint32_t kBackdropFiles[2] = {122669, 122670};
constexpr float kBackdropRadius = 184.36874f;
constexpr float kBackdropHalfHeight = 131.26253f;
constexpr float kBackdropEyeY = 220.22021f;
constexpr float kBackdropScroll[2] = {0.4f, -0.6f};
constexpr float kBackdropScale[2] = {6.141414f, 3.878788f};

// The angles turn the light away from the viewing direction in SetLights: angle1 about the
// vertical axis, then angle2 towards the vector (0, 0, -1).
struct LightRow {
    uint32_t diffuse;
    float diffuseIntensity;
    uint32_t ambient;
    float ambientIntensity;
    float angle1, angle2;
};
constexpr LightRow kLights[2] = {
    {0xFFD1A486u, 0.347f, 0xFF626270u, 1.0f, 0.2538660f, 0.5077320f},
    {0xFF7DCDFFu, 0.323232f, 0u, 0.0f, 0.0f, 0.0f},
};

Vector3 Add(const Vector3& a, const Vector3& b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Sub(const Vector3& a, const Vector3& b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Mul(const Vector3& a, float k) { return Vector3{a.x * k, a.y * k, a.z * k}; }
// The order of the arguments sets the sign: x cross y gives +z, y cross x gives -z. SetLights
// depends on this for the side its lights tilt to.
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// v turned about the unit axis by angle (Rodrigues).
Vector3 Turn(const Vector3& v, const Vector3& axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float d = axis.x * v.x + axis.y * v.y + axis.z * v.z;
    return Add(Add(Mul(v, c), Mul(Cross(axis, v), s)), Mul(axis, d * (1.0f - c)));
}

// --- Default hooks --------------------------------------------------------------------------
uintptr_t DefPlayerCreate(uint32_t kind, uint32_t option, uint32_t appearance, HModel* model) {
    return uintptr_t(CompositePlayerCreate(kind, option, appearance, Vector3{0, 0, 0}, model, nullptr));
}
// A zero result means the word was refused, and CDoll::SetAppearance then builds a new composite.
uint32_t DefSetAppearance(uintptr_t c, uint32_t appearance) {
    return CompositePlayerSetAppearance(HCompositePlayer(c), appearance, nullptr);
}
// The part's dye word is the item's colour value; a non-zero second value (the part's dye byte)
// makes it a dyed part.
void DefSetPart(uintptr_t c, uint32_t part, uint32_t second, uint32_t dye) {
    // The hook takes second before dye, while the composite takes the dye first.
    CompositePlayerSetItem(HCompositePlayer(c), part, dye, second);
}
void DefSetMasks(uintptr_t c, uint32_t mask) {
    // The mask goes with its complement, so each part bit stands in exactly one of the two words.
    CompositePlayerSetVisibility(HCompositePlayer(c), ~mask, mask, ~mask, mask);
}
void DefSetTabard(uintptr_t c, const GuildTabard* design, uint32_t source) {
    CompositePlayerSetEmblem(HCompositePlayer(c), design, source);
}
void DefSetTabardSource(uintptr_t c, uint32_t source) { CompositePlayerSetTeamEmblem(HCompositePlayer(c), source); }
void DefClearTabard(uintptr_t c) { CompositePlayerClearEmblem(HCompositePlayer(c)); }
uintptr_t DefDuplicate(uintptr_t c) {
    // The duplicate is a reference of the doll's own; the caller still has to close the one it
    // handed in.
    return reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(c)));
}
HModel DefCompositeModel(uintptr_t c) { return CompositeGetModel(HComposite(c)); }
void DefClose(uintptr_t c) { HandleCloseIfValid(reinterpret_cast<HandleRecord*>(c)); }
void DefCloseModel(HModel m) {
    if (m != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(m));
}
// With a height of 0 the special-link branch of Measure gets atan2(0, 110) = 0, so the field of
// view ends at kMinFov.
float NoCameraHeight(HModel) { return 0.0f; }

// Shared by all dolls. Except for ModelClose the entries are called without a null test, so a
// replacement table must be complete.
GmDollHooks s_hooks = GmDollDefaultHooks();

// --- The doll -------------------------------------------------------------------------------
struct VecSpring {
    Vector3 current, target, velocity;
    float smoothTime;
    void Step(float dt) {
        UiSpring s[3] = {{smoothTime, current.x, target.x, velocity.x},
                         {smoothTime, current.y, target.y, velocity.y},
                         {smoothTime, current.z, target.z, velocity.z}};
        for (UiSpring& c : s) UiSpringStep(&c, dt);
        current = Vector3{s[0].current, s[1].current, s[2].current};
        velocity = Vector3{s[0].velocity, s[1].velocity, s[2].velocity};
    }
    void Snap() {
        current = target;
        velocity = Vector3{0, 0, 0};
    }
};

// The velocity must be cleared too, or the next step would carry the value past its target again.
void Snap(UiSpring& s) {
    s.current = s.target;
    s.velocity = 0.0f;
}

// What Measure finds for a preset. Without face the yaw is just the present goal, and ShowPreset
// leaves the goal alone.
struct PresetPoint {
    Vector3 point;
    float fieldOfView;
    float height;
    uint32_t face;
    float yaw; // with face
};

class CDoll;
// The live dolls, so that the functions outside the class can find one by its frame. OnCreate adds
// a doll and OnDestroy removes it.
std::vector<CDoll*>& Dolls() {
    static std::vector<CDoll*> dolls;
    return dolls;
}

// One doll. At most one of m_player (built here) and m_outside (a duplicate of a composite handed
// in) is set, and m_model is the model of that one. Slots, dyes, part mask, tabard and hide bits
// are kept apart from the composite, so that they survive its replacement.
class CDoll : public CCtlInstance {
public:
    static void Traits(FrameProcTraits* t) {
        if (t && t->style) *t->style |= kFrameStyleClip;
    }
    // The style is read once, so a later change of the frame's style has no effect here. No
    // composite is made yet: the first appearance, slot or part message does that, and until there
    // is a model Draw returns at once.
    void OnCreate(intptr_t) {
        m_style = FrameGetStyle(m_frame);
        m_drawList.SetStep(32);
        UiCharModelLightsAcquire();
        if (m_style & kGmDollStyleBackdrop) MakeBackdrop();
        SetMouse();
        FrameSetCustomDraw(m_frame, 1);
        Dolls().push_back(this);
    }
    // Taken off the list first, so that a lookup during the teardown cannot find a doll that is
    // half gone. The lights are released last, to match the acquire in OnCreate.
    void OnDestroy() {
        std::erase(Dolls(), this);
        DropModel();
        if (m_backdrop != HGrModel::None) GrModelClose(m_backdrop);
        m_backdrop = HGrModel::None;
        UiCharModelLightsRelease();
    }

    void OnMessage(uint32_t code, intptr_t a) {
        switch (code) {
        case kFrameMsgCustomDraw:
            // A draw without a record counts as a step of zero seconds: the picture is drawn but
            // nothing moves on.
            Draw(a ? reinterpret_cast<const FrameCustomDrawRecord*>(a)->step : 0.0f);
            break;
        case kFrameMsgMouseDown: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(a);
            // The toolkit offers relative mode for the right and middle buttons only.
            if (m && (m->button == 1 || m->button == 2) && m_drag) FrameLockCursor(m->button);
            FrameNotify(m_frame, kGmDollNotifyPress, a, 0);
            break;
        }
        case kFrameMsgMouseHover: FrameNotify(m_frame, kGmDollNotifyHover, a, 0); break;
        default: break;
        }
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case kFrameMsgMouseRelative: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
            if (m) Relative(*m);
            return FrameDefaultProc(msg, wparam, lparam);
        }
        case kFrameMsgWheel: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
            // The wheel amount comes in the button field and is signed, hence the cast: without it
            // a turn backwards would be a huge positive number. An amount of 120 gives v = 0.12
            // and moves the blend by 0.24.
            if (m && m_interactive < kGmDollPresetCount) Zoom(float(int32_t(m->button)) * kZoomPerUnit);
            return FrameDefaultProc(msg, wparam, lparam);
        }
        case kGmDollMsgPause: {
            const float* seconds = reinterpret_cast<const float*>(wparam);
            ED_ASSERT(seconds != nullptr, kSource, 100);
            // The new pause replaces what is left of the old one. Negative values end it, and
            // values that are not finite are ignored.
            if (seconds && std::isfinite(*seconds)) m_pause = std::max(0.0f, *seconds);
            return 0;
        }
        case kGmDollMsgAppearance: SetAppearance(uint32_t(wparam)); return 0;
        case kGmDollMsgTint: {
            ED_ASSERT(m_style & kGmDollStyleBackdrop, kSource, 101);
            const auto* t = reinterpret_cast<const GmDollTint*>(wparam);
            if (!t) return 0;
            for (uint32_t i = 0; i < 4; ++i) {
                // Channel bytes become 0 to 1, so 128 gives about 0.502. Without snap the colour
                // glides there. The tint is used by the backdrop alone, which is why the style is
                // asserted.
                m_tint[i].target = float(t->channels[i]) / 255.0f;
                if (t->snap) Snap(m_tint[i]);
            }
            return 0;
        }
        case kGmDollMsgPartMask:
            // Kept even without a player, because EnsurePlayer hands it to the composite it
            // builds.
            m_mask = uint32_t(wparam);
            if (m_player) s_hooks.PlayerSetMasks(m_player, m_mask);
            FrameInvalidate(m_frame);
            return 0;
        case kGmDollMsgShowComposite:
        case kGmDollMsgShowModel: {
            const auto* h = reinterpret_cast<const uintptr_t*>(wparam);
            ShowOutside(h ? *h : 0, msg->code == kGmDollMsgShowModel);
            return 0;
        }
        case kGmDollMsgSlot: {
            const auto* s = reinterpret_cast<const GmDollSlot*>(wparam);
            if (s) SetSlot(*s);
            return 0;
        }
        case kGmDollMsgInteraction: {
            const auto* r = reinterpret_cast<const GmDollInteraction*>(wparam);
            if (!r) return 0;
            m_drag = r->dragEnabled ? 1 : 0;
            m_cursor = r->cursorFlag ? 1 : 0;
            // Any number out of range becomes kGmDollPresetNone, so the rest of the class can test
            // for interaction with a single comparison.
            m_interactive = r->interactivePreset < kGmDollPresetCount ? r->interactivePreset : kGmDollPresetNone;
            SetMouse();
            return 0;
        }
        case kGmDollMsgOpacity: {
            float opacity = 0.0f;
            const uint32_t bits = uint32_t(uintptr_t(wparam));
            // The message carries the bits of the float in its integer parameter: 0x3F800000 is
            // 1.0. A numeric conversion would give about a billion instead.
            std::memcpy(&opacity, &bits, sizeof opacity);
            m_opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 1.0f;
            if (m_model != HModel::None) s_hooks.ModelSetOpacity(m_model, uint32_t(m_opacity * 255.0f));
            return 0;
        }
        case kGmDollMsgTabard: {
            const auto* d = reinterpret_cast<const GuildTabard*>(wparam);
            m_hasDesign = d != nullptr;
            // The design is copied, so the sender's record is needed only during the message. A
            // null pointer removes the design and leaves the source.
            if (d) m_design = *d;
            ApplyTabard();
            return 0;
        }
        case kGmDollMsgTabardSource:
            m_source = uint32_t(wparam);
            ApplyTabard();
            return 0;
        case kGmDollMsgVisibility: {
            const auto* v = reinterpret_cast<const GmDollVisibility*>(wparam);
            if (v) SetVisibility(*v);
            return 0;
        }
        case kGmDollMsgPreset: {
            const auto* p = reinterpret_cast<const GmDollShowPreset*>(wparam);
            if (p) ShowPreset(p->preset, p->snap);
            return 0;
        }
        case kGmDollMsgPart: {
            const auto* p = reinterpret_cast<const GmDollPart*>(wparam);
            if (!p || p->partId >= kGmDollPartLimit) return 0;
            // The part goes straight to the composite and is not stored, so it has to be sent
            // again after a rebuild. While an outside composite is shown there is no player and
            // the message does nothing.
            EnsurePlayer();
            if (m_player) s_hooks.PlayerSetPart(m_player, p->partId, p->second, p->dye);
            return 0;
        }
        default: return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    void Camera(GmDollCamera* out) const {
        out->target = m_target.current;
        out->targetGoal = m_target.target;
        out->yaw = m_yaw.current;
        out->yawGoal = m_yaw.target;
        out->fieldOfView = m_fov.current;
        out->fieldOfViewGoal = m_fov.target;
        out->blend = m_blend.current;
        out->blendGoal = m_blend.target;
        out->eyeHeight = m_eyeHeight;
        out->interactivePreset = m_interactive;
        out->pendingPreset = m_pending;
        out->shownPreset = m_shown;
        out->hideBits = m_hide;
        out->partMask = m_mask;
        out->model = m_model;
        for (uint32_t i = 0; i < 4; ++i) out->tint[i] = m_tint[i].current;
    }
    // A slot out of range returns 0 and leaves dye unwritten.
    uint32_t Slot(uint32_t slot, uint32_t* dye) const {
        if (slot >= kGmDollSlotCount) return 0;
        if (dye) *dye = m_dyes[slot];
        return m_items[slot];
    }

private:
    // --- Model ---------------------------------------------------------------------------------
    // The model is a reference of its own (the composite calls hand out new ones): it goes with
    // its composite, or every doll shown kept its model, textures and materials for the program.
    void CloseModel() {
        if (m_model != HModel::None && s_hooks.ModelClose) s_hooks.ModelClose(m_model);
        m_model = HModel::None;
    }
    // Clears the handles as it closes them, so a second call does nothing. The stored slots, mask
    // and tabard stay for the next composite.
    void DropModel() {
        CloseModel();
        if (m_outside) s_hooks.CompositeClose(m_outside);
        if (m_player) s_hooks.CompositeClose(m_player);
        m_outside = m_player = 0;
    }
    uintptr_t Composite() const { return m_outside ? m_outside : m_player; }

    // Builds the doll's own player if nothing is shown yet, then gives it the stored tabard, mask
    // and items. If the creation fails, m_player stays 0 and the next message that needs a player
    // tries again.
    void EnsurePlayer() {
        if (m_player || m_outside) return;
        const uint32_t kind = (m_style & kGmDollStyleKind7) ? 7 : 6;
        const uint32_t option = (m_style & kGmDollStyleOption) ? 1 : 0;
        HModel model = HModel::None;
        m_player = s_hooks.PlayerCreate(kind, option, Look(), &model);
        if (!m_player) {
            LogReport(2, kSource, 200, "the composite for the doll could not be made");
            return;
        }
        m_model = model;
        // Remembered so that taking an outside composite away brings the player back; a doll that
        // never had one stays empty.
        m_playerShown = 1;
        ApplyTabard();
        if (m_mask) s_hooks.PlayerSetMasks(m_player, m_mask);
        AllSlots();
    }
    // A zero word stands for the default look, which has 1 in field 3 and nothing else packed.
    uint32_t Look() const { return m_appearance ? m_appearance : DefaultLook(); }
    static uint32_t DefaultLook() { return CharCliPackAppearanceField(3, 1); }

    void SetAppearance(uint32_t word) {
        const uint32_t old = m_appearance;
        m_appearance = word;
        // Behind an outside composite the word is only stored; EnsurePlayer uses it when the
        // player is built again.
        if (m_outside) return;
        if (!m_player) {
            EnsurePlayer();
        } else if (!s_hooks.PlayerSetAppearance(m_player, Look())) {
            // The composite refuses the word: build it again from scratch.
            CloseModel();
            s_hooks.CompositeClose(m_player);
            m_player = 0;
            EnsurePlayer();
        }
        if (m_model == HModel::None || !s_hooks.ModelHasGraphics(m_model)) return;
        // With field 5 changed and field 3 the same, the camera is moved at once instead of
        // gliding. Pose comes first because the links that Zoom measures are read from the posed
        // model.
        if (Field(old, 5) != Field(word, 5) && Field(old, 3) == Field(word, 3)) {
            Pose();
            if (m_interactive < kGmDollPresetCount) Zoom(0.0f);
            Snap(m_blend);
            m_target.Snap();
        }
    }
    static uint32_t Field(uint32_t word, uint32_t field) { return CharCliUnpackAppearanceField(field, word); }

    void ShowOutside(uintptr_t handle, uint32_t notCharacter) {
        // Set before the slots are applied, because ScaleModel reads it. The camera also uses
        // kMinFov while it is set.
        m_outsideModel = notCharacter && handle ? 1 : 0;
        // The old composite is closed before the new handle is duplicated, so the caller must hold
        // a reference of its own throughout the call.
        DropModel();
        if (handle) {
            m_outside = s_hooks.CompositeDuplicate(handle);
            if (!m_outside) {
                LogReport(2, kSource, 201, "the composite handed to the doll is not valid");
                return;
            }
            m_model = s_hooks.CompositeModel(m_outside);
            AllSlots();
        } else if (m_playerShown) {
            EnsurePlayer();
        }
        FrameInvalidate(m_frame);
    }

    // --- Equipment ------------------------------------------------------------------------------
    uint32_t SlotFlags() const {
        uint32_t flags = 0;
        if (m_hide & kGmDollHideSlot4) flags |= kUiCharModelHideSlot4;
        if (m_hide & kGmDollHideSlot7) flags |= kUiCharModelHideSlot7;
        if (m_hide & kGmDollHideSlot8) flags |= kUiCharModelHideSlot8;
        return flags;
    }
    // Applies one slot but passes the whole list, filtered in a local copy: items that no longer
    // exist count as empty here, while m_items keeps them.
    void Apply(uint32_t slot, uint32_t flags) {
        uint32_t items[kGmDollSlotCount];
        for (uint32_t i = 0; i < kGmDollSlotCount; ++i) {
            items[i] = m_items[i] && s_hooks.ItemExists(m_items[i]) ? m_items[i] : 0;
            // An outside composite carries its own clothes: only the hands take items.
            if (m_outside && !GmEquipMaskHasHandSlot(1u << i)) items[i] = 0;
        }
        s_hooks.ApplySlot(Composite(), m_model, items, m_dyes, slot, flags);
    }
    void SetSlot(const GmDollSlot& s) {
        if (m_style & kGmDollStyleFixedEquipment) return;
        if (s.slot >= kGmDollSlotCount) {
            LogReport(2, kSource, 202, "doll slot %u is out of range", s.slot);
            return;
        }
        // Stored before EnsurePlayer, which applies the stored slots to the composite it builds.
        m_items[s.slot] = s.item;
        m_dyes[s.slot] = s.dye;
        if (m_model == HModel::None) EnsurePlayer();
        if (m_model == HModel::None) return;
        Apply(s.slot, SlotFlags());
    }
    void AllSlots() {
        if (m_model == HModel::None) return;
        // Unlike the copy in Apply, this forgets items that are gone for good.
        for (uint32_t& item : m_items)
            if (item && !s_hooks.ItemExists(item)) item = 0;
        if (m_style & kGmDollStyleCharScale) ScaleModel();
        const uint32_t flags = SlotFlags();
        for (uint32_t slot = 0; slot < kGmDollSlotCount; ++slot) Apply(slot, flags);
        // Slot 0 goes in once more when the others are in place, this time with the stance flag,
        // which changes of a single slot do not pass.
        Apply(0, flags | kUiCharModelAltStance);
    }
    void ScaleModel() {
        float radius = 0.0f, top = 0.0f, bottom = 0.0f;
        s_hooks.ModelBounds(m_model, m_outsideModel ? 1 : 0, &radius, &top, &bottom);
        const float height = top - bottom;
        // A model whose bounds are empty keeps its scale.
        if (height > 0.0f && std::isfinite(height)) s_hooks.ModelSetScale(m_model, 72.0f / height);
    }

    // --- Tabard and visibility -----------------------------------------------------------------
    void ApplyTabard() {
        // The tabard belongs to the doll's own player, not to an outside composite. Hiding wins
        // over a design, a design over a source alone, and with none of them the tabard is
        // cleared.
        if (!m_player) return;
        if (m_hide & kGmDollHideTabard) s_hooks.PlayerClearTabard(m_player);
        else if (m_hasDesign) s_hooks.PlayerSetTabard(m_player, &m_design, m_source);
        else if (m_source) s_hooks.PlayerSetTabardSource(m_player, m_source);
        else s_hooks.PlayerClearTabard(m_player);
    }
    void SetVisibility(const GmDollVisibility& v) {
        const uint32_t old = m_hide;
        // A bit in both masks ends up set. With old 0110, clear 0010 and set 0001 the result is
        // 0101 and changed is 0011, so just those two bits are acted on.
        m_hide = v.setMask | (old & ~v.clearMask);
        const uint32_t changed = old ^ m_hide;
        if (changed & kGmDollHideTabard) ApplyTabard();
        // Without a model the new bits are merely kept, and AllSlots reads them when a model
        // arrives.
        if (m_model == HModel::None) return;
        const uint32_t flags = SlotFlags();
        if (changed & kGmDollHideSlot4) Apply(4, flags);
        if (changed & kGmDollHideSlot7) Apply(7, flags);
        if (changed & kGmDollHideSlot8) Apply(8, flags);
    }

    // --- Camera ---------------------------------------------------------------------------------
    void Pose() {
        m_drawList.Truncate(0);
        s_hooks.ModelRender(m_model, &m_drawList, 0.0f, 0);
        m_drawList.Truncate(0);
    }
    // Finds where the camera should look for a preset, from the links of the posed model. Returns
    // 0 while there is no model or its graphics are not there yet, with out unwritten. The preset
    // indexes the table unchecked, so callers test the range first.
    uint32_t Measure(uint32_t preset, PresetPoint* out) {
        if (m_model == HModel::None || !s_hooks.ModelHasGraphics(m_model)) return 0;
        if (!s_hooks.ModelIsPosed(m_model)) Pose();
        const GmDollPreset& row = kGmDollPresets[preset];
        Array<Vector3> positions, directions;
        const float scale = s_hooks.ModelGetScale(m_model);
        s_hooks.ModelLinks(m_model, kSpecialLink, &positions, &directions);
        // Exactly one special link counts; with none or several the preset's own link is used.
        uint32_t special = positions.Count() == 1 ? 1 : 0;
        Vector3 point{0, 0, 0}, direction{0, 1, 0};
        if (special) {
            point = positions[0];
            if (directions.Count()) direction = directions[0];
        } else {
            // Emptied so that several special links cannot be taken for results of the preset's
            // key.
            positions.Truncate(0);
            directions.Truncate(0);
            s_hooks.ModelLinks(m_model, row.linkKey, &positions, &directions);
            if (positions.Count()) {
                point = positions[0];
                // The vertical axis points down here (the camera's up vector is 0, 0, -1), so a
                // positive drop moves the point up the figure.
                point.z -= row.drop;
                if (directions.Count()) direction = directions[0];
            }
        }
        out->point = point;
        out->face = row.face;
        out->height = row.height;
        if (row.face) {
            // Draw places the eye at the target plus (cos yaw, sin yaw) times the distance, so the
            // negated direction puts it on the side the link points away from.
            float yaw = std::atan2(-direction.y, -direction.x);
            // The loops bring yaw within half a turn of this remainder: 3.0 against -3.0 becomes
            // 3.0 - 6.283 = -3.283.
            const float current = std::fmod(m_yaw.current, kTwoPi);
            while (yaw - current > kPi) yaw -= kTwoPi;
            while (yaw - current < -kPi) yaw += kTwoPi;
            out->yaw = yaw;
        } else {
            out->yaw = m_yaw.target;
        }
        out->fieldOfView = row.fieldOfView;
        if (row.fieldOfView == kInf) {
            float y = 0.0f;
            if (special) {
                y = scale * s_hooks.ModelCameraHeight(m_model);
            } else {
                float radius = 0.0f, top = 0.0f, bottom = 0.0f;
                s_hooks.ModelBounds(m_model, 1, &radius, &top, &bottom);
                // Bounds are unscaled and measured upwards while point.z is negative upwards, so
                // the sum is the distance from the point to the top. Scale 0.9, top 80 and point.z
                // -50 give 72 - 50 = 22, times 0.7 is 15.4, and 2 * atan(15.4 / 110) is about
                // 0.278 radians.
                y = 0.7f * std::fabs(scale * top + point.z);
            }
            out->fieldOfView = std::max(2.0f * std::atan2(y, 110.0f), kMinFov);
            // Needed besides the max: std::max with a NaN as its first argument returns the NaN.
            if (!std::isfinite(out->fieldOfView)) out->fieldOfView = kMinFov;
        }
        return 1;
    }

    void ShowPreset(uint32_t preset, uint32_t snap) {
        if (preset >= kGmDollPresetCount) {
            LogReport(2, kSource, 203, "camera preset %u is out of range", preset);
            return;
        }
        PresetPoint p{};
        if (!Measure(preset, &p)) {
            // The model cannot be measured yet. The request waits, replacing an earlier one, and
            // Step repeats it once the model has graphics.
            m_pending = preset;
            m_pendingSnap = snap;
            return;
        }
        m_pending = kGmDollPresetNone;
        const float fov = m_outsideModel ? kMinFov : p.fieldOfView;
        m_shown = preset;
        m_eyeHeight = p.height;
        // Preset 6, asked for while a different preset is interactive, does not move the target,
        // field of view or yaw goals. It just sets the blend goal to 0, and that only from above
        // 0.9.
        if (preset == m_interactive || preset != 6 || m_interactive >= kGmDollPresetCount) {
            m_blend.target = preset == m_interactive ? 1.0f : 0.0f;
            m_fov.target = fov;
            m_target.target = p.point;
            if (p.face) m_yaw.target = p.yaw;
        } else if (m_blend.target > 0.9f) {
            m_blend.target = 0.0f;
        }
        if (snap) {
            Snap(m_fov);
            Snap(m_yaw);
            Snap(m_blend);
            m_target.Snap();
        }
    }

    // The blend towards the interactive preset: v moves it, the camera follows at once.
    void Zoom(float v) {
        // Sets current and target alike, so the springs add no delay to the player's movement.
        // Called with 0 it keeps the blend and measures the model again, which makes the camera
        // follow a model that moves.
        if (m_interactive >= kGmDollPresetCount) return;
        PresetPoint p{};
        if (!Measure(m_interactive, &p)) return;
        const float blend = std::clamp(m_blend.current + 2.0f * v, 0.0f, 1.0f);
        m_blend.current = m_blend.target = blend;
        // Without the scale style the wide view aims higher, at 34 * 1.18 = 40.12 instead of 34.
        const float b = (m_style & kGmDollStyleCharScale) ? kBaseDistance : kBaseDistance * 1.18f;
        const float fov = m_outsideModel ? kMinFov : p.fieldOfView;
        // Blend 0 gives the default field of view and blend 1 the preset's: for 0.51 at blend 0.5
        // the result is about 0.709. The target runs from base to the measured point in the same
        // proportion.
        m_fov.current = m_fov.target = (fov - kDefaultFov) * blend + kDefaultFov;
        const Vector3 base{0.0f, 0.0f, -b};
        m_target.current = m_target.target = Add(base, Mul(Sub(p.point, base), blend));
    }

    // --- Mouse ----------------------------------------------------------------------------------
    void SetMouse() {
        uint32_t flags = m_drag ? 0x15u : 0x11u;
        if (m_interactive < kGmDollPresetCount) flags |= 0x22u;
        // The third argument is the complement of the wanted flags, so a call states the full set
        // and does not add to an earlier one.
        FrameSetMouseFlags(m_frame, flags, 0xFFFFFFFFu & ~flags);
        if (m_cursor) {
            wchar_t name[kFilePackedNameSize] = {};
            FileIdToName(kCursorFile, name);
            const int32_t hot[2] = {16, 16};
            FrameCursorAdd(m_frame, name, hot);
        } else {
            FrameSetStdCursor(m_frame, 0);
        }
    }
    void Relative(const FrameMouseMsg& m) {
        if (!(m.modifiers & 2)) {
            // Goal and current move by the same amount: the doll turns with the mouse at once, and
            // a turn the spring is still making keeps its remaining distance.
            m_yaw.target -= m.x * kTurnPerUnit;
            m_yaw.current -= m.x * kTurnPerUnit;
        }
        if (m_interactive < kGmDollPresetCount) Zoom(m.y * kZoomPerUnit);
        FrameInvalidate(m_frame);
    }

    // --- Drawing --------------------------------------------------------------------------------
    void Step(float dt) {
        UiSpringStep(&m_fov, dt);
        UiSpringStep(&m_yaw, dt);
        UiSpringStep(&m_blend, dt);
        m_target.Step(dt);
        for (UiSpring& t : m_tint) UiSpringStep(&t, dt);
        // Grows by 0.1 a second and wraps after 40960 seconds, so that the float stays small
        // enough to take up the tiny steps of a frame.
        m_phase = std::fmod(m_phase + 0.1f * dt, 4096.0f);
        if (m_pending < kGmDollPresetCount && s_hooks.ModelHasGraphics(m_model)) ShowPreset(m_pending, m_pendingSnap);
        if (m_interactive < kGmDollPresetCount) {
            Zoom(0.0f);
        } else if (m_shown == 3) {
            // Preset 3 follows its link point each frame without a spring, so the view does not
            // lag behind the moving model.
            PresetPoint p{};
            if (Measure(3, &p)) {
                m_target.target = p.point;
                m_target.Snap();
            }
        }
    }
    // One frame: camera state, model into the draw list, backdrop, then the model through the
    // doll's own projection and view. Without a model not even the backdrop is drawn, and springs
    // and pause stand still.
    void Draw(float dt) {
        if (m_model == HModel::None) return;
        Step(dt);
        // The pause is tested before it is counted down, so the frame in which it runs out still
        // holds the animation. The camera springs go on during a pause.
        const float advance = m_pause > 0.0f ? 0.0f : dt;
        m_pause = std::max(0.0f, m_pause - dt);
        const Vector3 d{std::cos(m_yaw.current), std::sin(m_yaw.current), 0.0f};
        // Both eye points lie 110 units from the target when the eye height is 0. This one is
        // raised by 7 degrees: 110 * cos 7 = 109.18 along d and 110 * sin 7 = 13.41 upwards, which
        // is minus z.
        const Vector3 nearPoint = Sub(Add(m_target.current, Mul(d, 109.18008f)), Vector3{0, 0, 13.405627f});
        const Vector3 farPoint = Add(Add(m_target.current, Mul(d, 110.0f)), Vector3{0, 0, m_eyeHeight});
        // Blend 0 looks from the raised point and blend 1 from the level one, so zooming in also
        // lowers the eye.
        const Vector3 eye = Add(nearPoint, Mul(Sub(farPoint, nearPoint), m_blend.current));
        m_drawList.Truncate(0);
        // With every part masked the list stays empty and the model's animation is not advanced,
        // but the backdrop is still drawn.
        if (m_mask != kGmDollAllParts) s_hooks.ModelRender(m_model, &m_drawList, advance, 0);
        DrawBackdrop();
        GrTransPush(GrStackProjection);
        GrTransPush(GrStackView);
        GrTransLoadIdentity(GrStackProjection);
        GrTransLoadIdentity(GrStackView);
        GrTransLookAt(GrStackView, eye, m_target.current, Vector3{0.0f, 0.0f, -1.0f});
        FrameSetPerspective(m_frame, 0, m_fov.current, 250.0f);
        SetLights(d);
        // Cleared after the backdrop, so that depth it left cannot hide the model.
        const Color32 clear = 0xFF000000u;
        GrDeviceClear(HGrDevice::None, 2, &clear); // the depth buffer only: what the parents drew stays
        // The haze is set to nothing for the doll and restored by the pop below, so the setting
        // around it is unchanged for later drawing.
        GrDevicePushHaze(HGrDevice::None);
        const Color32 none = 0;
        GrDeviceSetHaze(HGrDevice::None, &none, 0.0f, 0.0f);
        GrDeviceSetHazeHeight(HGrDevice::None, 0.0f, 0.0f);
        if (m_drawList.Count()) {
            GrModelCaptureTransformsList(m_drawList.Count(), m_drawList.Data());
            if (UiCharModelLightsZone() != HGrLightZone::None)
                UiCharModelLightsApply(m_drawList.Data(), m_drawList.Count());
            GrDeviceDrawModels(HGrDevice::None, m_drawList.Count(), m_drawList.Data(), 0);
        }
        GrDevicePopHaze(HGrDevice::None);
        GrTransPop(GrStackProjection, 1);
        GrTransPop(GrStackView, 1);
    }
    void MakeBackdrop() {
        if (!GrDeviceExists()) return; // no graphics: no backdrop
        HGrTexture textures[2] = {HGrTexture::None, HGrTexture::None};
        for (uint32_t i = 0; i < 2; ++i) {
            wchar_t name[kFilePackedNameSize] = {};
            FileIdToName(kBackdropFiles[i], name);
            textures[i] = GrTextureCreateFromFile(name, 0);
        }
        // Both layers are needed. If one is missing m_backdrop stays None, and DrawBackdrop then
        // returns at once.
        if (textures[0] == HGrTexture::None || textures[1] == HGrTexture::None) {
            LogReport(2, kSource, 210, "the doll's backdrop textures are missing");
        } else {
            // The first layer lit by the model colour, the second blended over it; each layer
            // scrolls through its own texture transform.
            const uint32_t ops[2] = {0, 13};
            const int32_t coords[2] = {0, 0}, transforms[2] = {0, 1};
            const uint32_t flags[2] = {0x1A, 0}; // a modulating stage with the model colour and alpha as inputs
            const HGrMaterial material = GrMaterialCreate(2, textures, ops, flags, coords, transforms, 0x3E0, 0);
            const float centre[2] = {0.0f, 0.0f}, range[2] = {-kBackdropHalfHeight, kBackdropHalfHeight};
            if (material != HGrMaterial::None) {
                m_backdrop = GrModelCreateCylinder(centre, range, kBackdropRadius, 32, material);
                // The local references to the material and the textures are given back here and
                // below; the model is what the doll keeps and OnDestroy closes.
                GrMaterialClose(material);
            }
            // A new model's transform slots are zero matrices, which collapse the cylinder: it
            // stands at the origin of its own camera's space.
            if (m_backdrop != HGrModel::None) {
                GrTransPush(GrStackObject);
                GrTransLoadIdentity(GrStackObject);
                GrModelSetTransform(m_backdrop, 0);
                GrTransPop(GrStackObject, 1);
            }
        }
        for (HGrTexture t : textures)
            if (t != HGrTexture::None) GrTextureClose(t);
    }
    // The backdrop through its own fixed camera, before the model; whatever the parents drew
    // stays behind it.
    void DrawBackdrop() {
        if (m_backdrop == HGrModel::None) return;
        GrTransPush(GrStackProjection);
        GrTransPush(GrStackView);
        GrTransLoadIdentity(GrStackProjection);
        GrTransLoadIdentity(GrStackView);
        GrTransPerspectiveFovDevice(0, kDefaultFov, 48000.0f);
        // The eye stands outside the cylinder, about 35.9 units from its wall (220.22 - 184.37),
        // and looks at the axis.
        GrTransLookAt(GrStackView, Vector3{0.0f, kBackdropEyeY, 0.0f}, Vector3{0, 0, 0}, Vector3{0.0f, 0.0f, -1.0f});
        GrTransPush(GrStackTexture);
        for (uint32_t layer = 0; layer < 2; ++layer) {
            GrTransLoadIdentity(GrStackTexture);
            // The phase gains 0.1 a second, so the layers drift by 0.04 and -0.06 a second, in
            // opposite directions.
            GrTransTranslate(GrStackTexture, Vector3{kBackdropScroll[layer] * m_phase, 0.0f, 0.0f});
            GrTransScale(GrStackTexture, kBackdropScale[layer]);
            GrModelSetTextureTransform(m_backdrop, layer);
        }
        GrTransPop(GrStackTexture, 1);
        uint8_t c[4];
        // Clamped before the conversion, because a float outside the byte's range cannot be
        // converted reliably.
        for (uint32_t i = 0; i < 3; ++i) c[i] = uint8_t(std::clamp(m_tint[i].current, 0.0f, 1.0f) * 255.0f);
        // The doll's opacity is multiplied in, so the backdrop fades along with the model.
        c[3] = uint8_t(std::clamp(m_tint[3].current * m_opacity, 0.0f, 1.0f) * 255.0f);
        // Packed with alpha in the top byte: red 255, green 128, blue 0 and alpha 255 give
        // 0xFFFF8000.
        const Color32 colour = Color32((uint32_t(c[3]) << 24) | (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2]);
        GrModelSetColor(m_backdrop, &colour);
        GrModelCaptureTransformsList(1, &m_backdrop);
        GrDeviceDrawModels(HGrDevice::None, 1, &m_backdrop, 0);
        GrTransPop(GrStackProjection, 1);
        GrTransPop(GrStackView, 1);
    }
    void SetLights(const Vector3& d) {
        // Models that report the light flag get half the intensity: the first light's diffuse
        // value is 0.347 * 1.5 = 0.5205, or about 0.26 with the flag.
        const float k = s_hooks.ModelLightFlag() ? 0.5f : 1.0f;
        const Vector3 down{0.0f, 0.0f, -1.0f};
        for (uint32_t i = 0; i < 2; ++i) {
            const HGrLight light = UiCharModelLightsLight(i);
            if (light == HGrLight::None) continue;
            const LightRow& row = kLights[i];
            const Color32 diffuse = row.diffuse, ambient = row.ambient;
            GrLightSetDiffuse(light, &diffuse, row.diffuseIntensity * 1.5f * k);
            GrLightSetAmbient(light, &ambient, row.ambientIntensity * k);
            // Starts from the viewing direction, so the lights turn with the camera and the side
            // facing the viewer stays lit. The second row has zero angles and shines straight
            // along the view.
            Vector3 dir = Turn(Mul(d, -1.0f), down, row.angle1);
            Vector3 axis = Cross(dir, down);
            // Turning about dir cross down by a positive angle moves dir towards down. An axis of
            // no length cannot be normalized, and the tilt is then left out.
            if (axis.Normalize()) dir = Turn(dir, axis, row.angle2);
            GrLightSetDirection(light, &dir, 0);
        }
    }

    uint32_t m_style = 0;
    uint32_t m_appearance = 0;
    uintptr_t m_player = 0;
    uintptr_t m_outside = 0;
    // Stays 1 once a player was made, even while an outside composite has taken its place.
    uint32_t m_playerShown = 0;
    HModel m_model = HModel::None;
    uint32_t m_outsideModel = 0;
    uint32_t m_items[kGmDollSlotCount] = {};
    uint32_t m_dyes[kGmDollSlotCount] = {};
    uint32_t m_mask = 0;
    uint32_t m_hasDesign = 0;
    GuildTabard m_design{};
    uint32_t m_source = 0;
    uint32_t m_hide = 0;
    // Starts at the same point that Zoom uses as the wide end with the scale style, 34 units up
    // the figure.
    VecSpring m_target{{0, 0, -kBaseDistance}, {0, 0, -kBaseDistance}, {0, 0, 0}, 0.25f};
    // A quarter turn puts the eye on the positive y side of the doll.
    UiSpring m_yaw{0.25f, kPi / 2.0f, kPi / 2.0f, 0.0f};
    UiSpring m_fov{0.25f, kDefaultFov, kDefaultFov, 0.0f};
    UiSpring m_blend{0.5f, 0.0f, 0.0f, 0.0f};
    UiSpring m_tint[4] = {{0.25f, 1, 1, 0}, {0.25f, 1, 1, 0}, {0.25f, 1, 1, 0}, {0.25f, 1, 1, 0}};
    float m_phase = 0.0f;
    float m_opacity = 1.0f;
    uint32_t m_interactive = kGmDollPresetNone;
    // The preset waiting for a model that can be measured; ShowPreset clears it when it succeeds.
    uint32_t m_pending = kGmDollPresetNone;
    uint32_t m_pendingSnap = 0;
    uint32_t m_shown = kGmDollPresetNone;
    float m_eyeHeight = 0.0f;
    uint32_t m_drag = 1;
    uint32_t m_cursor = 0;
    float m_pause = 0.0f;
    Array<HGrModel> m_drawList;
    HGrModel m_backdrop = HGrModel::None;
};

// Returns null for a frame that has no live doll, which the callers turn into 0.
CDoll* DollOf(FrameId frame) {
    for (CDoll* d : Dolls())
        if (d->m_frame == frame) return d;
    return nullptr;
}

} // namespace

// Row numbers matter: ShowPreset treats row 6 specially and Step row 3. Row 6 repeats the values
// of kBaseDistance and kDefaultFov, the wide view from which Zoom starts. Row 3 has the infinite
// field of view that Measure replaces.
const GmDollPreset kGmDollPresets[kGmDollPresetCount] = {
    {36543, 8.7f, 0.22f, 0.0f, 0},
    {36543, -13.5f, 0.51f, 0.0f, 1},
    {39456, -9.5f, 0.53f, 0.0f, 0},
    {39456, 0.1f, kInf, 0.0f, 0},
    {39456, 0.0f, 0.09f, 0.0f, 0},
    {39456, 0.1f, 0.18f, -27.7f, 0},
    {0x002483CCu, 34.0f, 0.90757126f, 0.0f, 0},
    {0x5F19EA9Bu, 3.7f, 0.42f, 0.0f, 0},
    {0x0932B878u, 3.7f, 0.42f, 0.0f, 0},
    {36543, 0.0f, 0.33f, 0.0f, 0},
    {36543, -20.0f, 0.5f, 0.0f, 0},
    {39456, 0.0f, 0.22f, 0.0f, 0},
    {0x0932A411u, 12.0f, 0.4f, 0.0f, 0},
    {0x0932B878u, 0.0f, 0.25f, 0.0f, 0},
};

// The doll duplicates what it is shown, so the reference returned here remains with the caller to
// close.
uintptr_t GmDollPartsComposite(uint32_t partList, uint32_t secondPartList) {
    return uintptr_t(CompositeCreateFromParts(partList, secondPartList, Vector3{0, 0, 0}, nullptr, nullptr));
}

uintptr_t GmDollAgentViewComposite(uint32_t agent) {
    HModel model = HModel::None;
    uintptr_t composite = 0;
    if (agent) AgentViewCopyLook(agent, &model, &composite);
    // The copied model reference is not needed, because the doll asks the composite for its model;
    // left open it would keep the model alive.
    if (model != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(model));
    return composite;
}

GmDollHooks GmDollDefaultHooks() {
    GmDollHooks h{};
    h.PlayerCreate = &DefPlayerCreate;
    h.PlayerSetAppearance = &DefSetAppearance;
    h.PlayerSetPart = &DefSetPart;
    h.PlayerSetMasks = &DefSetMasks;
    h.PlayerSetTabard = &DefSetTabard;
    h.PlayerSetTabardSource = &DefSetTabardSource;
    h.PlayerClearTabard = &DefClearTabard;
    h.CompositeDuplicate = &DefDuplicate;
    h.CompositeModel = &DefCompositeModel;
    h.CompositeClose = &DefClose;
    h.ApplySlot = &UiCharModelSetSlot;
    h.ItemExists = &ItemCliItemExists;
    h.ModelHasGraphics = &ModelHasGraphics;
    h.ModelIsPosed = &ModelIsPosed;
    h.ModelRender = &ModelRender;
    h.ModelLinks = &ModelGetLinkPositions;
    h.ModelBounds = &ModelGetBounds;
    h.ModelCameraHeight = &NoCameraHeight;
    h.ModelGetScale = &ModelGetScale;
    h.ModelSetScale = &ModelSetScale;
    h.ModelSetOpacity = &ModelSetOpacity;
    h.ModelLightFlag = &ModelGetDoubleLighting;
    h.ModelClose = &DefCloseModel;
    return h;
}

// The table is copied, so the caller's need not outlive the call, and null brings the defaults
// back. Change it while no doll is open: handles made by one table would otherwise be closed by
// another.
void GmDollSetHooks(const GmDollHooks* hooks) { s_hooks = hooks ? *hooks : GmDollDefaultHooks(); }

uint32_t GmDollGetCamera(FrameId frame, GmDollCamera* out) {
    const CDoll* d = DollOf(frame);
    if (!d || !out) return 0;
    d->Camera(out);
    return 1;
}

// A result of 0 can mean no doll, a slot out of range or an empty slot.
uint32_t GmDollGetSlot(FrameId frame, uint32_t slot, uint32_t* dye) {
    const CDoll* d = DollOf(frame);
    return d ? d->Slot(slot, dye) : 0;
}

intptr_t GmDollProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CDoll>(msg, wparam, lparam);
}
