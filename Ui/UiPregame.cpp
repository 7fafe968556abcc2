// UiPregame: see UiPregame.h.
#include "Ui/UiPregame.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Core/Param.h"
#include "Const/ConstChar.h"
#include "Dn/Dn.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcLogin.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChRename.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/Char/UiChSelector.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/UiApi.h"
#include "Ui/UiGame.h"
#include "Ui/UiMsg.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiScreens.h"
#include "Ui/UiTest.h"

#include <cmath>
#include <cstring>
#include <cwchar>

namespace {

// Runs the scene behind the login and character screens: background models, lights, a
// spring-driven camera and a list of character preview models. UiPregameProc creates the single
// Scene on attach and deletes it on detach; in between, ChildNotify turns reports of the child
// screens into slot changes, screen changes and events for the parent. For each frame PreDraw
// steps the camera and renders the characters, then Draw builds the view and submits the render
// lists. Characters with missing files wait in a list polled by a timer. Slot indexes are shared
// by several fields, so a removed character leaves an empty slot.
constexpr char kSource[] = "UiPregame";
constexpr float kPi = 3.14159265358979f;

// The scene's models: six background models, the viewer-centred one and two more.
enum : uint32_t {
    kModelSpot = 0,      // holds the character spot
    kModelHighlight = 1, // placed at the looked-at character
    kModelLow = 2,       // drawn without the shader path
    kModelHigh = 3,      // drawn with it
    kModelTarget = 4,    // takes the post-processing target
    kModelAtSpot = 5,    // moved to the spot
    kModelViewer = 6,    // centred on the viewer
    kModelExtra1 = 7,
    kModelExtra2 = 8,
    kModelCount = 9,
};
// In the order of the enum above: the model index picks the file, so both must change together.
constexpr uint32_t kModelFiles[kModelCount] = {301007, 301072, 300852, 300851, 229360, 164377, 301069, 301016, 301026};
constexpr uint32_t kModelFlags = 0x22;
constexpr uint32_t kViewerFlags = 0xA2;
constexpr uint32_t kSpotLink = 36543;
constexpr uint32_t kFocusLink = 39456;
constexpr uint32_t kMusicFile = 134812;
constexpr uint32_t kSoundFile = 96693;
constexpr uint32_t kIdleSequence = 0x8985FC38u;
constexpr uint32_t kTimerDress = 1;
constexpr uint32_t kTimerMusic = 2;
constexpr uint32_t kDyeColour = 14;
constexpr uint32_t kNameChars = 20;
// Buttons of the camera: button 1 turns, button 2 zooms (their bits in a pressed mask).
constexpr uint32_t kTurnButton = 1;
constexpr uint32_t kZoomButton = 2;
// Radians per unit of mouse movement, 0.08 degrees, so a drag of 1000 units turns the camera by 80
// degrees.
constexpr float kTurnRate = 0.0013962634f;
// The pitch limits in radians are about -14 and 54 degrees.
constexpr float kPitchLow = -0.24504423f;
constexpr float kPitchHigh = 0.9424779f;
constexpr float kZoomNear = 85.0f;
constexpr float kZoomFar = 250.0f;
// The two fields of view in radians are 75 and 50 degrees.
constexpr float kFovWide = 1.3089969f;
constexpr float kFovNarrow = 0.8726646f;
constexpr float kPitchClose = 0.0190058f;
constexpr float kFarPlane = 48000.0f;
constexpr uint8_t kClearBytes[4] = {35, 21, 17, 255};

// Packs r into the lowest byte and a into the highest: 70, 73, 80 with the default alpha gives
// 0xFF504946.
Color32 ColourOf(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return static_cast<Color32>(r | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24));
}

struct Slot {
    // The slot holds one reference to the model, given back by ReleaseSlot.
    CCharPreviewModel* model; // null: an empty slot
    wchar_t name[kNameChars];
};

// A character dressed later, once its files have arrived. Entries are heap objects owned by
// Scene::pending, so whoever removes one from the list must delete it.
struct Pending {
    // Index into Scene::slots. It must not outlive the slot's character, or another one would get
    // these items.
    uint32_t slot;
    CCharSummary summary;
};

// The whole state of the screen. The four slot fields use -1 for no slot, and SlotModel turns that
// into a null model.
struct Scene {
    FrameId frame = 0;
    HModel models[kModelCount] = {};
    HGrLight defaultLight = HGrLight::None;
    HGrLightZone zone = HGrLightZone::None;
    HGrLight zoneLights[2] = {HGrLight::None, HGrLight::None};
    Vector3 spot{0.0f, 0.0f, 0.0f};
    Vector3 facing{0.0f, 1.0f, 0.0f};
    UiPregameCamera camera{};
    Vector3 eye{0.0f, 0.0f, 0.0f};
    Vector3 target{0.0f, 0.0f, 0.0f};
    float wind = 0.0f;
    // Slot of the character being created, set by CreationOpens.
    int32_t creating = -1;
    // Slot of the character on show. Draw shows a character only through this field, never through
    // creating.
    int32_t previewed = -1;
    // Keeps the previewed slot while ShowScreen has the selection hidden.
    int32_t savedPreview = -1;
    // Slot picked in the selection, kept from ChooseSlot until CreationOpens uses it.
    int32_t chosen = -1;
    Array<Slot> slots;
    Array<Pending*> pending;
    // The first list takes the scene in general, the second only the model that shows the
    // post-processing target. Draw empties both after submitting them.
    Array<HGrModel> lists[2];
    // The texture last handed to the target model, kept so that Draw sets the material only when
    // it changes.
    HGrTexture postTarget = HGrTexture::None;
    bool postEffect = false;
};

// Null before attach and after detach. The read-back functions at the end then return defaults.
Scene* s_scene = nullptr;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Brings an angle into the range -pi to pi: 3.5 becomes about -2.783. This keeps a yaw that drifts
// or is dragged for a long time from growing without bound.
float Wrap(float a) {
    while (a > kPi) a -= 2.0f * kPi;
    while (a < -kPi) a += 2.0f * kPi;
    return a;
}

// A zero vector has no direction, so +y is returned instead of dividing by zero.
Vector3 Normalised(const Vector3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? Vector3{v.x / l, v.y / l, v.z / l} : Vector3{0.0f, 1.0f, 0.0f};
}

FrameId Child(const Scene& s, uint32_t id) { return FrameGetChild(s.frame, id); }

// Like Child, but a frame that is still found while being destroyed counts as gone.
FrameId Live(const Scene& s, uint32_t id) {
    const FrameId c = Child(s, id);
    return c && !FrameIsDestroying(c) ? c : 0;
}

void DestroyChild(const Scene& s, uint32_t id) {
    if (const FrameId c = Child(s, id)) FrameDestroy(c);
}

FrameId CreateChild(const Scene& s, uint32_t id, uint32_t style, UiScreenProcId proc, intptr_t argument) {
    return FrameCreate(s.frame, style, id, UiScreenProcGet(proc), argument, nullptr);
}

void Raise(const Scene& s, uint32_t code, intptr_t argument) { FrameNotify(s.frame, code, argument, 0); }

// The order of the tests matters. A login in destruction gives 5 whatever else is open; the kind
// page comes before the selection because the selection stays alive, hidden, beneath it; and the
// selection comes before the login because the login lingers while it fades out.
uint32_t ScreenCode(const Scene& s) {
    const FrameId login = Child(s, kUiPregameChildLogin);
    if (login && FrameIsDestroying(login)) return 5;
    if (Live(s, kUiPregameChildKind)) return 3;
    if (Live(s, kUiPregameChildSelect)) return 2;
    if (login) return 1;
    return 5;
}

// Negative, out-of-range and empty slots all give null, so callers may pass -1 without checking.
CCharPreviewModel* SlotModel(const Scene& s, int32_t slot) {
    return slot >= 0 && uint32_t(slot) < s.slots.Count() ? s.slots[uint32_t(slot)].model : nullptr;
}

// The model the camera frames: the previewed one, else the one being created.
CCharPreviewModel* Looked(const Scene& s) {
    if (CCharPreviewModel* m = SlotModel(s, s.previewed)) return m;
    return SlotModel(s, s.creating);
}

// ---- Camera ---------------------------------------------------------------------------------

void Frame(Scene& s);

// Sets mainly spring targets and the permitted input; the current values follow in
// UiPregameCameraStep, so a change of mode glides. Frame runs last because the height it computes
// depends on the distance and field of view chosen here.
void SetMode(Scene& s, uint32_t mode) {
    UiPregameCamera& c = s.camera;
    const uint32_t old = c.mode;
    switch (mode) {
    case kUiPregameModeLogin:
        c.pitch.target = 0.0f;
        c.distance.target = 100.0f;
        c.fov.target = kFovWide;
        c.allow = 0;
        break;
    case kUiPregameModeClose:
        c.pitch.target = kPitchClose;
        c.distance.target = 120.0f;
        c.fov.target = kFovWide;
        c.allow = kUiPregameAllowYaw;
        break;
    case kUiPregameModeCreate:
        c.pitch.target = kPitchClose;
        c.distance.target = 85.0f;
        c.fov.target = kFovNarrow;
        c.yaw.target = 0.0f;
        c.allow = kUiPregameAllowPitch | kUiPregameAllowYaw | kUiPregameAllowZoom;
        break;
    case kUiPregameModeSelect:
        // Pitch, distance and yaw are reset only when coming from the login view. Coming from
        // another mode, they keep their targets, including what the user has turned or zoomed.
        if (old == kUiPregameModeLogin) {
            c.pitch.target = kPitchClose;
            c.distance.target = 100.0f;
            c.yaw.target = 0.0f;
        }
        c.fov.target = kFovWide;
        c.allow = kUiPregameAllowPitch | kUiPregameAllowYaw | kUiPregameAllowZoom;
        break;
    default:
        // A mode from another screen out of range: logged, the camera stays.
        LogPrintfA(LogProblem, "UiPregame: camera mode %u ignored\n", unsigned(mode));
        return;
    }
    c.mode = mode;
    Frame(s);
}

// The offset target from the looked-at model's heights and the height visible at the spot.
void Frame(Scene& s) {
    UiPregameCamera& c = s.camera;
    if (c.mode == kUiPregameModeLogin) {
        c.along.target = -50.0f;
        c.height.target = 75.0f;
        return;
    }
    // Provisional offsets: the visible height depends on where the eye is, so the camera is first
    // placed with these and the height is replaced at the end.
    c.along.target = 0.0f;
    c.height.target = 35.0f;
    float range[2] = {0.0f, 0.0f}, current = 0.0f;
    if (CCharPreviewModel* m = Looked(s)) m->GetHeightRange(range, &current);
    // Two zeros mean that no heights are known, either because there is no model or because it
    // reports none. All three then become 70, as in UiPregameCameraInit.
    if (range[0] == 0.0f && range[1] == 0.0f) range[0] = range[1] = current = 70.0f;
    c.h1 = range[0];
    c.h2 = range[1];
    c.h3 = current;
    Vector3 target, eye;
    // Target values are used so that the framing fits where the camera will come to rest, not a
    // point midway through its movement.
    UiPregameCameraPoints(c, s.spot, true, &target, &eye);
    const Vector3 d{s.spot.x - eye.x, s.spot.y - eye.y, s.spot.z - eye.z};
    const Vector3 look = Normalised(Vector3{target.x - eye.x, target.y - eye.y, target.z - eye.z});
    float along = d.x * look.x + d.y * look.y + d.z * look.z;
    // Depth of the spot along the view direction. When the spot is behind the eye or almost at it,
    // the camera distance is used instead; the negated test also catches a value that is not a
    // number.
    if (!(along > 1.0f)) along = c.distance.target;
    c.height.target = UiPregameFrameHeight(c.mode, c.h2, c.h3, UiPregameVisibleHeight(along, c.fov.target));
}

void Turn(Scene& s, float dx, float dy) {
    UiPregameCamera& c = s.camera;
    if (c.allow & kUiPregameAllowYaw) {
        // Current and target are set together, so the view follows the mouse at once and the
        // spring has nothing left to pull back.
        c.yaw.current = c.yaw.target = Wrap(c.yaw.current + dx * kTurnRate);
    }
    if (c.allow & kUiPregameAllowPitch) {
        // The minus sign makes a positive dy lower the pitch. The clamp keeps it between kPitchLow
        // and kPitchHigh.
        c.pitch.current = c.pitch.target = Clamp(c.pitch.current - dy * kTurnRate, kPitchLow, kPitchHigh);
    }
}

// Applies a change of distance at once, limited to the range 85 to 250. The limits hold for user
// input only; SetMode writes its own distances.
void Zoom(Scene& s, float amount) {
    UiPregameCamera& c = s.camera;
    if (!(c.allow & kUiPregameAllowZoom)) return;
    c.distance.current = c.distance.target = Clamp(c.distance.current + amount, kZoomNear, kZoomFar);
}

// The screen heights (-1 to 1) of two points on the spot's axis seen by the target camera.
void Extent(const Scene& s, float heights[2], float out[2]) {
    out[0] = out[1] = 0.0f;
    // No heights known: both results stay 0.
    if (heights[0] == 0.0f && heights[1] == 0.0f) return;
    Vector3 target, eye;
    UiPregameCameraPoints(s.camera, s.spot, true, &target, &eye);
    const Vector3 f = Normalised(Vector3{target.x - eye.x, target.y - eye.y, target.z - eye.z});
    // Up is -z in the world; the camera's up is the part of it across the view direction.
    const float dz = -f.z;
    Vector3 up{0.0f - dz * f.x, 0.0f - dz * f.y, -1.0f - dz * f.z};
    up = Normalised(up);
    const float half = std::tan(s.camera.fov.target * 0.5f);
    for (uint32_t i = 0; i < 2; ++i) {
        // Up is -z, so a height above the spot is subtracted from z.
        const Vector3 p{s.spot.x - eye.x, s.spot.y - eye.y, s.spot.z - heights[i] - eye.z};
        const float depth = p.x * f.x + p.y * f.y + p.z * f.z;
        // Dividing by depth times the tangent of half the field of view puts the edges of the view
        // at -1 and 1. A point at or behind the eye has no screen position and gives 0.
        out[i] = depth > 0.0f && half > 0.0f ? (p.x * up.x + p.y * up.y + p.z * up.z) / (depth * half) : 0.0f;
    }
    // The caller gets the lower value first, whichever way round the heights came in.
    if (out[0] > out[1]) std::swap(out[0], out[1]);
}

// ---- Character slots ------------------------------------------------------------------------

void PlaceAtSpot(const Scene& s, CCharPreviewModel* m) {
    m->SetPosition(s.spot, s.facing);
    const uint32_t idle = kIdleSequence;
    m->SetAnimationSet(1, 1, &idle);
    m->RequestRandomStart();
}

// Only the model goes; the entry stays, so the indexes of later slots do not move. The name is
// left too, and callers that keep the slot clear it themselves.
void ReleaseSlot(Slot& slot) {
    if (slot.model) slot.model->Release();
    slot.model = nullptr;
}

void DropPending(Scene& s) {
    for (Pending* p : s.pending) delete p;
    s.pending.Truncate(0);
}

// The index advances only when nothing was removed, because a removal puts another entry at i. A
// slot may have more than one entry, so the search runs to the end.
void DropPendingOf(Scene& s, uint32_t slot) {
    for (uint32_t i = 0; i < s.pending.Count();) {
        if (s.pending[i]->slot == slot) {
            delete s.pending[i];
            s.pending.RemoveAt(i);
        } else {
            ++i;
        }
    }
}

// Callers empty the pending list first, since its indexes would otherwise refer to slots of the
// next list. The four slot fields are reset for the same reason.
void ReleaseSlots(Scene& s) {
    for (Slot& slot : s.slots) ReleaseSlot(slot);
    s.slots.Truncate(0);
    s.previewed = s.savedPreview = s.creating = s.chosen = -1;
}

// The summary's composite ids.
uint32_t Components(const CCharSummary& summary, uint32_t ids[kCharSummaryMaxEquipment]) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < kCharSummaryMaxEquipment; ++i) {
        uint32_t component = 0, colour = 0, extra = 0;
        // The first index without equipment ends the list, so n never exceeds the array.
        if (!summary.GetEquipment(i, &component, &colour, &extra)) break;
        ids[n++] = component;
    }
    return n;
}

// Whether every content file of the summary's items is in the archive; missing files are asked
// of the downloader (when request is set).
bool FilesPresent(const CCharSummary& summary, bool request) {
    uint32_t ids[kCharSummaryMaxEquipment];
    const uint32_t n = Components(summary, ids);
    // A character without items has nothing to wait for.
    if (!n) return true;
    Array<uint32_t> files;
    UiNb().CompositeCollectFiles(n, ids, &files);
    bool all = true;
    for (uint32_t f : files) {
        if (f && !FileExistsId(HArchive::None, FileId(f), 0)) {
            // The loop goes on after the first missing file, so that one call requests all of
            // them.
            all = false;
            if (request) DnRequestFiles(1, &f, 0x10);
        }
    }
    return all;
}

// Puts the summary's items on the model: composite items with SetItem, other items that suit
// the profession as attached models. Kinds 17 and 19 only with the summary's last flag.
void Dress(CCharPreviewModel* m, const CCharSummary& summary, bool attach) {
    // Walks the summary's equipment up to the first missing entry. AddSlot passes attach as true;
    // DressPending passes false, so items that arrive late are only set, never attached.
    const UiNeighbours& nb = UiNb();
    const uint32_t profession = summary.GetProfession();
    for (uint32_t i = 0; i < kCharSummaryMaxEquipment; ++i) {
        uint32_t component = 0, colour = 0, extra = 0;
        if (!summary.GetEquipment(i, &component, &colour, &extra)) break;
        const uint32_t kind = nb.CompositeGetKind(component);
        if ((kind == 17 || kind == 19) && !summary.ExtraFlag()) continue;
        if (nb.CompositeIsItem(component)) {
            m->SetItem(component, colour, extra);
        } else if (attach && nb.CompositeMatches(component, profession, 17) && m->Attached() == HModel::None) {
            // Reached only while the model has nothing attached, so at most one item is attached
            // this way. An item without a geometry file is passed over.
            if (const uint32_t file = nb.CompositeGetItemGeometry(component)) m->AttachModel(file);
        }
        // Anything else is not an item this model can show: skipped.
    }
}

void AddSlot(Scene& s, const UiChSelectorAdd* add) {
    Slot slot{};
    if (!add || !add->model) {
        // An empty slot is added even without a model, to keep the indexes here in step with those
        // of the selection, which ChooseSlot receives.
        s.slots.Add(slot);
        return;
    }
    CCharPreviewModel* m = add->model;
    // The slot takes its own reference, so the sender may release its one at any time.
    m->AddRef();
    slot.model = m;
    if (add->record) {
        // Copies all 20 characters whatever the length of the name, then forces an end, which cuts
        // the name to 19 characters.
        std::wmemcpy(slot.name, add->record->name, kNameChars);
        slot.name[kNameChars - 1] = 0;
    }
    s.slots.Add(slot);
    const uint32_t index = s.slots.Count() - 1;
    PlaceAtSpot(s, m);
    CCharSummary summary;
    uint32_t error = 0;
    bool valid = false;
    if (add->record) {
        const uint32_t length = add->record->appearanceLength;
        // The length is checked against the record's buffer before parsing, so a wrong length
        // cannot make Parse read past it.
        valid = length <= sizeof add->record->appearance && summary.Parse(length, add->record->appearance, &error);
    }
    if (!valid) {
        char name[3 * kNameChars + 1] = {};
        // The log takes narrow text, so characters outside ASCII become question marks. The buffer
        // starts zeroed, which ends the string.
        for (uint32_t i = 0; i < kNameChars && slot.name[i]; ++i)
            name[i] = slot.name[i] < 128 ? char(slot.name[i]) : '?';
        LogPrintfA(2,
                   "Character summary invalid for '%s'.  Please log in with this character to correct the "
                   "problem.\n",
                   name);
        // The character keeps its slot and stands there without look or items, so the selection's
        // indexes still match.
        return;
    }
    // A look whose field 4 is above 2 is not one this client shows.
    if (UiNb().CharCliUnpackAppearanceField(4, summary.Look()) <= 2) m->SetLook(summary.Look());
    if (FilesPresent(summary, true)) {
        Dress(m, summary, true);
        return;
    }
    // One timer serves the whole list, so it is started only when the list was empty. DressPending
    // starts it again as long as entries remain.
    if (s.pending.Empty()) FrameSetTimer(s.frame, kTimerDress, 1.0f);
    Pending* p = new Pending{index, summary};
    s.pending.Add(p);
    uint32_t campaign = summary.Campaign();
    // The default equipment depends on a campaign. If the summary has none, that of the profession
    // is used, and 1 if this gives none either. Professions above 10 are not looked up.
    if (!campaign) {
        const uint32_t profession = summary.GetProfession();
        campaign = profession <= 10 ? ConstCharGetProfessionChapter(profession) : 0;
        if (!campaign) campaign = 1;
    }
    // Worn until the real files arrive; DressPending then clears it.
    m->SetDefaultEquipment(campaign, kDyeColour);
}

void DressPending(Scene& s) {
    for (uint32_t i = 0; i < s.pending.Count();) {
        Pending* p = s.pending[i];
        // No request is made here, since AddSlot has already asked for the missing files.
        if (!FilesPresent(p->summary, false)) {
            ++i;
            continue;
        }
        // If the slot holds no model any more, the entry is just dropped.
        if (CCharPreviewModel* m = SlotModel(s, int32_t(p->slot))) {
            // Takes off the default equipment from AddSlot, which would otherwise stay wherever
            // the character has no item of its own.
            m->ClearItems();
            Dress(m, p->summary, false);
        }
        delete p;
        s.pending.RemoveAt(i);
    }
    if (!s.pending.Empty()) FrameSetTimer(s.frame, kTimerDress, 1.0f);
}

// Empty slots are skipped, so a name left in one cannot match. The result -1, also given for a
// null name, can go straight to Preview, which then shows nobody.
int32_t FindSlot(const Scene& s, const wchar_t* name) {
    if (!name) return -1;
    for (uint32_t i = 0; i < s.slots.Count(); ++i)
        if (s.slots[i].model && std::wcsncmp(s.slots[i].name, name, kNameChars) == 0) return int32_t(i);
    return -1;
}

// The pending entry goes first, so that its items cannot later land on another character in this
// slot. The slot stays, empty, and can be taken by CreationOpens.
void RemoveByName(Scene& s, const wchar_t* name) {
    const int32_t i = FindSlot(s, name);
    if (i < 0) return;
    DropPendingOf(s, uint32_t(i));
    ReleaseSlot(s.slots[uint32_t(i)]);
    s.slots[uint32_t(i)].name[0] = 0;
    if (s.previewed == i) s.previewed = -1;
}

void Rename(Scene& s, const UiChRenamed* r) {
    if (!r) return;
    const int32_t i = FindSlot(s, r->oldName);
    if (i < 0) return;
    // Copies 20 characters, so newName must have that many readable. The slot keeps its index, and
    // the preview and pending items are not affected.
    std::wmemcpy(s.slots[uint32_t(i)].name, r->newName, kNameChars);
    s.slots[uint32_t(i)].name[kNameChars - 1] = 0;
}

// A slot without a model is allowed: nobody is drawn, and Frame falls back to the character being
// created or to the assumed heights.
void Preview(Scene& s, int32_t slot) {
    s.previewed = slot;
    if (CCharPreviewModel* m = SlotModel(s, slot)) m->MakeCurrent();
    Frame(s);
}

// ---- Screens --------------------------------------------------------------------------------

void AddHotKeys(const Scene& s) {
    for (uint32_t key = 28; key <= 31; ++key) FrameHotKeyAdd(s.frame, key, 4);
}

void OpenSelection(Scene& s) {
    FrameBroadcast(kUiMsgRatingStart, 0, 0);
    AddHotKeys(s);
    CreateChild(s, kUiPregameChildSelect, 0x80, kUiScreenCharSelect, 0);
    SetMode(s, kUiPregameModeSelect);
}

// Undoes ChooseSlot: the kind page is destroyed and the hidden selection shown again with its own
// state intact. The mode is set last, so the camera frames the character previewed just before.
void ReturnToSelection(Scene& s) {
    DestroyChild(s, kUiPregameChildKind);
    AddHotKeys(s);
    int32_t selected = -1;
    if (const FrameId select = Child(s, kUiPregameChildSelect)) {
        // Message 70 asks the selection for its selected slot. Without an answer the value stays
        // -1 and nobody is previewed.
        FrameSend(select, 70, 0, reinterpret_cast<intptr_t>(&selected));
        Preview(s, selected);
        FrameShow(select, 1);
        FrameEnable(select, 1);
    }
    SetMode(s, kUiPregameModeSelect);
}

// The timer and the pending entries go before the slots they refer to, and the selection before
// the new login is opened. The kind page is not closed here, so a caller that may have it open
// must close it first.
void BackToLogin(Scene& s) {
    FrameKillTimer(s.frame, kTimerDress);
    DropPending(s);
    FrameHotKeyClear(s.frame);
    DestroyChild(s, kUiPregameChildSelect);
    s.previewed = -1;
    ReleaseSlots(s);
    UiNb().ChatDropState();
    GcLogout();
    CreateChild(s, kUiPregameChildLogin, 0x80, kUiScreenLogin, 0);
    SetMode(s, kUiPregameModeLogin);
    FrameBroadcast(kUiMsgRatingStop, 0, 0);
}

void ChooseSlot(Scene& s, intptr_t slot) {
    // The selection gives an index among the slots it added: anything else is its fault.
    ED_ASSERT(slot >= 0 && uint32_t(slot) < s.slots.Count(), kSource, 300);
    if (slot < 0 || uint32_t(slot) >= s.slots.Count()) return;
    // The selection is only disabled and hidden, so that ReturnToSelection can bring it back as it
    // was.
    if (const FrameId select = Child(s, kUiPregameChildSelect)) {
        FrameEnable(select, 0);
        FrameShow(select, 0);
    }
    s.chosen = int32_t(slot);
    CreateChild(s, kUiPregameChildKind, 0x80, kUiScreenKindPage, 0);
    SetMode(s, kUiPregameModeLogin);
    s.previewed = -1;
}

// Hides the open screens and makes a new, empty model for the character to be created. Without a
// valid slot from ChooseSlot it does nothing.
void CreationOpens(Scene& s) {
    if (s.chosen < 0 || uint32_t(s.chosen) >= s.slots.Count()) return;
    for (uint32_t id : {kUiPregameChildKind, kUiPregameChildSelect})
        if (const FrameId c = Child(s, id)) {
            FrameEnable(c, 0);
            FrameShow(c, 0);
        }
    int32_t slot = s.chosen;
    // A chosen slot that is occupied is not overwritten; the first empty one is used. With
    // characters in slots 0 and 1 and slot 2 empty, choosing 0 creates in 2.
    if (s.slots[uint32_t(slot)].model) {
        slot = -1;
        for (uint32_t i = 0; i < s.slots.Count(); ++i)
            if (!s.slots[i].model) {
                slot = int32_t(i);
                break;
            }
    }
    ED_ASSERT(slot >= 0, kSource, 310);
    if (slot < 0) return;
    s.creating = slot;
    CCharPreviewModel* m = CCharPreviewModel::Create();
    m->MakeCurrent();
    PlaceAtSpot(s, m);
    // The slot takes over the reference that came with the new model.
    s.slots[uint32_t(slot)].model = m;
    s.slots[uint32_t(slot)].name[0] = 0;
    // The new character is not drawn until kUiPreGamePreviewCreated arrives. Framing already
    // works, because Looked falls back to creating.
    s.previewed = -1;
}

// With the kind page still there, creation goes back to it and the unfinished model is released.
// Without it, the model stays in its slot and the selection is shown again.
void CreationEnded(Scene& s) {
    if (const FrameId kind = Child(s, kUiPregameChildKind)) {
        FrameShow(kind, 1);
        FrameEnable(kind, 1);
        if (s.creating >= 0 && uint32_t(s.creating) < s.slots.Count()) {
            // Old entries for this slot must not dress the next character created in it.
            DropPendingOf(s, uint32_t(s.creating));
            ReleaseSlot(s.slots[uint32_t(s.creating)]);
            s.slots[uint32_t(s.creating)].name[0] = 0;
            if (s.previewed == s.creating) s.previewed = -1;
        }
        s.creating = -1;
        return;
    }
    s.creating = -1;
    ReturnToSelection(s);
}

// Shows or hides only the screen that ScreenCode reports as current; with code 5 there is none and
// nothing happens.
void ShowScreen(Scene& s, uint32_t on) {
    const uint32_t code = ScreenCode(s);
    const uint32_t id = code == 1 ? kUiPregameChildLogin : code == 2 ? kUiPregameChildSelect
                      : code == 3 ? kUiPregameChildKind : 0xFFFFFFFFu;
    if (id == 0xFFFFFFFFu) return;
    const FrameId c = Child(s, id);
    FrameShow(c, on);
    if (id != kUiPregameChildSelect) return;
    // Hiding the selection must also take the character out of the scene, which Draw does for -1.
    // The slot is put aside and restored on showing.
    if (!on) {
        s.savedPreview = s.previewed;
        s.previewed = -1;
    } else {
        s.previewed = s.savedPreview;
    }
}

// A selection left over from before is destroyed first, because OpenSelection creates one with the
// same id. The login is only disabled and faded, so for a while both exist.
void LoggedIn(Scene& s) {
    DestroyChild(s, kUiPregameChildSelect);
    if (const FrameId login = Child(s, kUiPregameChildLogin)) {
        FrameEnable(login, 0);
        FrameFadeAlpha(login, 0, 1.0f, 0.0f, 0.25f);
    }
    OpenSelection(s);
}

// ---- Notifications of the children ----------------------------------------------------------

void ChildNotify(Scene& s, const FrameNotifyRecord& n) {
    // The codes have meaning only together with the child: 6 from the login reports a login, 6
    // from the kind page goes back to the selection.
    switch (n.childId) {
    case kUiPregameChildLogin:
        if (n.code == 6) {
            // A pointer to the word that holds the stored login reply.
            const auto* word = reinterpret_cast<const GcLoginResult* const*>(n.wparam);
            Raise(s, kUiPreGameNotifyLoggedIn, word ? reinterpret_cast<intptr_t>(*word) : 0);
        } else if (n.code == 7) {
            Raise(s, kUiPreGameNotifyAccountCreate, n.wparam);
        } else if (n.code == 8) {
            Raise(s, kUiPreGameNotifyAccountEditAlt, 0);
        }
        break;
    case kUiPregameChildSelect:
        switch (n.code) {
        case kUiPregameSelectEditAccount: Raise(s, kUiPreGameNotifyAccountEdit, 0); break;
        case kUiPregameSelectAdd: AddSlot(s, reinterpret_cast<const UiChSelectorAdd*>(n.wparam)); break;
        case kUiPregameSelectCreate: ChooseSlot(s, n.wparam); break;
        case kUiPregameSelectClear:
            // Pending entries refer to slots by index, so the timer and the list go before the
            // slots.
            FrameKillTimer(s.frame, kTimerDress);
            DropPending(s);
            ReleaseSlots(s);
            break;
        case kUiPregameSelectRemoved: RemoveByName(s, reinterpret_cast<const wchar_t*>(n.wparam)); break;
        case kUiPregameSelectLogout: BackToLogin(s); break;
        case kUiPregameSelectStore: Raise(s, kUiPreGameNotifyStore, n.wparam); break;
        case kUiPregameSelectRenamed: Rename(s, reinterpret_cast<const UiChRenamed*>(n.wparam)); break;
        case kUiPregameSelectEnter: {
            const auto* r = reinterpret_cast<const UiChEnterGame*>(n.wparam);
            if (!r) break;
            // A length larger than the record's data is passed on as 0. The struct is on the stack
            // and points into the child's record, so a receiver must copy what it wants to keep
            // before Raise returns.
            UiEnterWorld enter{877, {r->key[0], r->key[1], r->key[2], r->key[3]}, r->status,
                               r->length <= sizeof r->data ? r->length : 0, r->data};
            Raise(s, kUiPreGameNotifyEnterWorld, reinterpret_cast<intptr_t>(&enter));
            break;
        }
        case kUiPregameSelectPreview:
            // An unknown or null name gives slot -1, which switches the preview off.
            Preview(s, FindSlot(s, reinterpret_cast<const wchar_t*>(n.wparam)));
            break;
        case kUiPregameSelectAccount: Raise(s, kUiPreGameNotifyAccountName, n.wparam); break;
        default: break;
        }
        break;
    case kUiPregameChildKind:
        if (n.code == 6) ReturnToSelection(s);
        else if (n.code == 7) Raise(s, kUiPreGameNotifyCreateSession, n.wparam);
        break;
    default: break;
    }
}

// ---- Lights and models ----------------------------------------------------------------------

void ResetDefaultLight(const Scene& s) {
    // PreDraw calls this before each drawn frame, so any other change to this light lasts no
    // longer than that. It also gives the light its first direction and ambient colour in
    // CreateLights.
    if (s.defaultLight == HGrLight::None) return;
    const Color32 colour = ColourOf(70, 73, 80), ambient = ColourOf(99, 77, 52);
    const Vector3 direction{0.5195f, 0.8091f, 0.2747f};
    GrLightSetDirection(s.defaultLight, &direction, 0);
    GrLightSetDiffuse(s.defaultLight, &colour, 0.8f);
    GrLightSetAmbient(s.defaultLight, &ambient, 0.35f);
}

void CreateLights(Scene& s) {
    const Color32 colour = ColourOf(70, 73, 80);
    s.defaultLight = GrLightCreate(0, &colour, 0.8f);
    ResetDefaultLight(s);
    // The two lights of this zone reach the characters only after PreDraw has assigned their
    // rendered models to it.
    s.zone = GrLightZoneCreate(0);
    const Vector3 direction{-0.2632630f, -0.8018020f, -0.1771770f};
    const Color32 first = ColourOf(87, 146, 183), ambient = ColourOf(139, 85, 43);
    s.zoneLights[0] = GrLightCreateInZone(s.zone, 0, &first, 0.5535540f);
    GrLightSetAmbient(s.zoneLights[0], &ambient, 0.5035040f);
    GrLightSetDirection(s.zoneLights[0], &direction, 0);
    s.zoneLights[1] = GrLightCreateInZone(s.zone, 0, &colour, 0.6182184f);
    GrLightSetDirection(s.zoneLights[1], &direction, 0);
}

void CreateModels(Scene& s) {
    const UiNeighbours& nb = UiNb();
    const Vector3 origin{0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < kModelCount; ++i) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(FileId(kModelFiles[i]), name);
        s.models[i] = nb.ModelCreate(name, origin, i == kModelViewer ? kViewerFlags : kModelFlags, nullptr);
        // A missing model stays None, and each later use checks for that, so the scene still runs
        // without it.
        if (s.models[i] == HModel::None)
            LogPrintfA(LogProblem, "UiPregame: scene model %u did not load; the scene goes on without it\n",
                       unsigned(kModelFiles[i]));
    }
}

void CloseModels(Scene& s) {
    for (HModel& m : s.models) {
        if (m != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(m)));
        // Cleared after closing, so a second call would close nothing twice.
        m = HModel::None;
    }
}

// The spot from the first background model's link (the origin facing +y when none).
void ReadSpot(Scene& s) {
    const UiNeighbours& nb = UiNb();
    s.spot = Vector3{0.0f, 0.0f, 0.0f};
    s.facing = Vector3{0.0f, 1.0f, 0.0f};
    if (s.models[kModelSpot] != HModel::None) {
        GrTransLoadIdentity(2);
        // This render is not for drawing, as the list is emptied at once. It runs the model with
        // an identity transform before its link positions are read, so the order must stay.
        nb.ModelRender(s.models[kModelSpot], &s.lists[0], 0.0f, 0);
        s.lists[0].Truncate(0);
        Array<Vector3> positions, directions;
        nb.ModelGetLinkPositions(s.models[kModelSpot], kSpotLink, &positions, &directions);
        if (!positions.Empty()) {
            s.spot = positions[0];
            // A direction of zero length is no use for facing the character, so +y stays in that
            // case.
            if (directions.Count() && (directions[0].x != 0.0f || directions[0].y != 0.0f || directions[0].z != 0.0f))
                s.facing = directions[0];
        }
    }
    if (s.models[kModelAtSpot] != HModel::None) nb.ModelSetPosition(s.models[kModelAtSpot], s.spot, s.facing);
}

// The highlight stands at the looked-at character's focus link (or before it when none).
void PlaceHighlight(Scene& s, CCharPreviewModel* m) {
    if (s.models[kModelHighlight] == HModel::None) return;
    Array<Vector3> positions, directions;
    m->GetLinkPositions(kFocusLink, &positions, &directions);
    Vector3 at{s.spot.x, s.spot.y - 60.0f, s.spot.z}, facing{1.0f, 0.0f, 0.0f};
    if (!positions.Empty()) {
        at = positions[0];
        if (directions.Count()) facing = directions[0];
    }
    UiNb().ModelSetPosition(s.models[kModelHighlight], at, facing);
}

// ---- Frames ---------------------------------------------------------------------------------

void PreDraw(Scene& s, float dt) {
    const UiNeighbours& nb = UiNb();
    if (CCharPreviewModel* m = Looked(s)) {
        float range[2] = {0.0f, 0.0f}, current = 0.0f;
        m->GetHeightRange(range, &current);
        // The camera follows a character whose height has moved more than 1 from the one it was
        // framed for: from 70 to 72 reframes, to 70.5 does not. Frame stores the new height in h3,
        // which ends the condition. Unknown heights are left out, since Frame would replace them
        // by 70 and the test would succeed again on each frame.
        if (std::fabs(current - s.camera.h3) > 1.0f && (range[0] != 0.0f || range[1] != 0.0f)) {
            PlaceHighlight(s, m);
            Frame(s);
        }
    }
    ResetDefaultLight(s);
    // The springs are stepped here, before Draw reads their current values for the same frame.
    UiPregameCameraStep(&s.camera, dt);
    nb.CompositeAdvanceTime(dt);
    nb.ModelAdvanceTime(dt);
    if (s.postEffect) PostProcUpdate(dt);
    Array<HGrModel> drawn;
    // All characters are rendered, not just the previewed one, so the others keep advancing while
    // out of sight. The list serves only to assign the light zone; Draw adds the previewed
    // character to its own list.
    for (Slot& slot : s.slots) {
        if (!slot.model) continue;
        slot.model->SetEffect();
        slot.model->Render(dt, &drawn);
    }
    if (!drawn.Empty() && s.zone != HGrLightZone::None) GrModelSetLightZone(drawn.Count(), drawn.Data(), s.zone);
}

void Draw(Scene& s, float dt) {
    const UiNeighbours& nb = UiNb();
    s.wind += dt;
    // Two sines of different rates make the direction wander in the horizontal plane. Normalising
    // it keeps the strength at 5.6 below.
    const Vector3 w = Normalised(Vector3{std::sin(2.223f * s.wind), std::sin(3.223f * s.wind + 0.1243123f), 0.0f});
    nb.ModelSetWind(Vector3{5.6f * w.x, 5.6f * w.y, 5.6f * w.z});
    // Uses the current spring values, unlike Frame and Extent, because this is the view really
    // drawn. The results are also kept for UiPregameLastView.
    UiPregameCameraPoints(s.camera, s.spot, false, &s.target, &s.eye);
    nb.SndSetListener(s.eye, Normalised(Vector3{s.target.x - s.eye.x, s.target.y - s.eye.y, s.target.z - s.eye.z}));

    // These two pushes are matched by the pops at the end, so a return in between would leave the
    // transform stacks unbalanced.
    GrTransPush(0);
    GrTransPush(1);
    GrTransLoadIdentity(0);
    GrTransLoadIdentity(1);
    FrameSetPerspective(s.frame, ParamGetSwitch(kParamOldFov) ? 0 : 2, s.camera.fov.current, kFarPlane);
    const HGrTexture post = s.postEffect ? PostProcGetTarget(3) : HGrTexture::None;
    // Covers the loss of the target too: with the effect off, post is None and the material is
    // reset once.
    if (post != s.postTarget) {
        s.postTarget = post;
        if (s.models[kModelTarget] != HModel::None) nb.ModelSetMaterialTarget(s.models[kModelTarget], 5, post);
    }
    const Vector3 up{0.0f, 0.0f, -1.0f};
    GrTransLookAt(1, s.eye, s.target, up);
    Vector3 centre{0.0f, 1.0f, 0.0f};
    // Needs the view set by GrTransLookAt just above, since it turns the middle of the screen into
    // a direction in the world.
    GrTransUnprojectDirection(&centre, 0.0f, 0.0f);
    nb.ModelViewChanged(s.eye.x, s.eye.y, s.eye.z, centre.x, centre.y, centre.z);

    Array<HGrModel>& first = s.lists[0];
    Array<HGrModel>& second = s.lists[1];
    auto draw = [&](uint32_t index, Array<HGrModel>* list) {
        // Models that did not load are skipped here, so the calls below need no checks.
        if (s.models[index] != HModel::None) nb.ModelRender(s.models[index], list, dt, 0);
    };
    draw(kModelSpot, &first);
    if (post != HGrTexture::None) draw(kModelTarget, &second);
    draw(kModelExtra1, &first);
    draw(kModelExtra2, &first);
    const bool high = (GrDeviceGetProperty(HGrDevice::None, 19) & 0x10000u) != 0 &&
                      GrDeviceGetProperty(HGrDevice::None, 9) >= 2;
    draw(high ? kModelHigh : kModelLow, &first);
    // The model at the spot and the highlight appear only together with a previewed character.
    if (CCharPreviewModel* m = SlotModel(s, s.previewed)) {
        draw(kModelAtSpot, &first);
        draw(kModelHighlight, &first);
        m->AppendRenderList(&first);
    }
    // The transforms are captured now because the view is replaced below for the viewer-centred
    // model; captured later, the scene would get that view.
    if (!first.Empty()) GrModelCaptureTransformsList(first.Count(), first.Data());
    if (!second.Empty()) GrModelCaptureTransformsList(second.Count(), second.Data());
    // The viewer-centred model: seen from a camera moved horizontally to the origin.
    const uint32_t before = first.Count();
    draw(kModelViewer, &first);
    // Only entries added since the count was taken get the second view; the earlier ones have
    // theirs already.
    if (first.Count() > before) {
        GrTransLoadIdentity(1);
        const Vector3 eye0{0.0f, 0.0f, s.eye.z};
        // Eye and target are shifted by the same amount, so the direction of view is unchanged.
        // The model therefore turns with the camera but never comes nearer when the camera moves
        // sideways.
        const Vector3 target0{s.target.x - s.eye.x, s.target.y - s.eye.y, s.target.z};
        GrTransLookAt(1, eye0, target0, up);
        GrModelCaptureTransformsList(first.Count() - before, first.Data() + before);
    }
    Color32 clear;
    // Copies the bytes in memory order. On a little-endian machine this is the same value that
    // ColourOf gives the haze in Create.
    std::memcpy(&clear, kClearBytes, sizeof clear);
    PostProcRender(first, &second, 1, &clear);
    // Emptied only after PostProcRender has used them, and ready for the next frame.
    first.Truncate(0);
    second.Truncate(0);
    GrTransPop(0, 1);
    GrTransPop(1, 1);
}

// Plays the music if its file is there and otherwise looks again after a second. Create has
// requested the file and starts the first attempt with a timer of zero.
void Music(const Scene& s) {
    if (FileExistsId(HArchive::None, FileId(kMusicFile), 0)) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(FileId(kMusicFile), name);
        UiNb().SndPlay(name, 0x43);
        return;
    }
    FrameSetTimer(s.frame, kTimerMusic, 1.0f);
}

// ---- Creation and destruction ---------------------------------------------------------------

void Create(FrameId frame, intptr_t argument) {
    ED_ASSERT(s_scene == nullptr, kSource, 100);
    Scene* s = new Scene();
    // Scene and frame are set before any child is created, so that a notification sent during its
    // creation already finds them in UiPregameProc.
    s_scene = s;
    s->frame = frame;
    s->slots.SetStep(5);
    s->lists[0].SetStep(64);
    s->lists[1].SetStep(64);
    const UiNeighbours& nb = UiNb();
    nb.SndStopAll(500);
    FrameSubscribe(frame, kFrameMsgPreDraw);
    FrameSetMouseFlags(frame, 38, 0xFFFFFFFFu);
    FrameSetCustomDraw(frame, 1);
    nb.ModelViewChanged(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    nb.ModelSetDoubleLighting(1);
    CreateModels(*s);
    CreateLights(*s);
    // The scene's standing bloom, composited by the screen formula, from a clean slate.
    PostProcReset();
    PostProcSetBaseBloom(1, 0.5f);
    // Read once here; Draw and PreDraw rely on this value for the life of the scene.
    s->postEffect = PostProcIsInitialised() != 0;
    // Needs the models from CreateModels, and must come before a screen is opened, because framing
    // the camera uses the spot.
    ReadSpot(*s);
    // Must precede OpenSelection, whose call to SetMode looks at the previous mode: from the login
    // mode set here, it also resets pitch, distance and yaw.
    UiPregameCameraInit(&s->camera);
    const auto* account = reinterpret_cast<const wchar_t*>(argument);
    // With an account argument the login is opened and receives it; with null the selection opens
    // directly.
    if (account) {
        CreateChild(*s, kUiPregameChildLogin, 0x80, kUiScreenLogin, argument);
    } else {
        OpenSelection(*s);
    }
    if (const FrameId dn = CreateChild(*s, kUiPregameChildDownload, 0, kUiScreenDownloadStatus, 0))
        FrameSetLayer(dn, 1);
    FrameSetForm(frame, L"UiPregame");
    const uint32_t music = kMusicFile;
    DnRequestFiles(1, &music, 0x11);
    wchar_t sound[kFilePackedNameSize];
    FileIdToName(FileId(kSoundFile), sound);
    nb.SndPlay(sound, 0x41);
    FrameSetTimer(frame, kTimerMusic, 0.0f);
    // The haze takes the same colour as the clear colour in Draw, so distant geometry fades into
    // the background.
    const Color32 haze = ColourOf(kClearBytes[0], kClearBytes[1], kClearBytes[2], kClearBytes[3]);
    GrDeviceSetHaze(HGrDevice::None, &haze, 1190.0f, 13503.0f);
    GrDeviceSetHazeHeight(HGrDevice::None, 4999.0f, 5000.0f);
    FrameSubscribe(frame, kUiMsgTravelDeclined);
    FrameSubscribe(frame, kUiMsgLeaveRequested);
    // The camera starts in mode 0 (the selection opened above already asked for mode 3).
    if (account) SetMode(*s, kUiPregameModeLogin);
}

// Undoes what Create switched on outside the scene, the bloom and the double lighting, then frees
// what the scene owns. Calling it without a scene is harmless.
void Destroy() {
    Scene* s = s_scene;
    if (!s) return;
    PostProcSetBaseBloom(0, 0.0f);
    UiNb().ModelSetDoubleLighting(0);
    DropPending(*s);
    CloseModels(*s);
    // The lights inside the zone are closed before the zone itself.
    for (HGrLight& l : s->zoneLights) {
        if (l != HGrLight::None) GrLightClose(l);
        l = HGrLight::None;
    }
    if (s->defaultLight != HGrLight::None) GrLightClose(s->defaultLight);
    if (s->zone != HGrLightZone::None) GrLightZoneClose(s->zone);
    for (Slot& slot : s->slots) ReleaseSlot(slot);
    delete s;
    // From here on UiPregameProc passes messages to the default procedure.
    s_scene = nullptr;
}

// Camera input counts except while the store is on show (the "Game" frame's screen code).
bool CameraInput() { return UiGameGetState() != kUiScreenCodeStore; }

} // namespace

// ---- Camera (public for tests) ------------------------------------------------------------------

void UiPregameCameraInit(UiPregameCamera* c) {
    *c = UiPregameCamera{};
    for (UiSpring* sp : {&c->pitch, &c->along, &c->height, &c->distance, &c->fov, &c->yaw}) sp->smoothTime = 1.0f;
    // Current equals target in each spring, so the camera starts at rest in the login view instead
    // of gliding into it.
    c->pitch.current = c->pitch.target = 0.0f;
    c->along.current = c->along.target = -50.0f;
    c->height.current = c->height.target = 75.0f;
    c->distance.current = c->distance.target = 100.0f;
    c->fov.current = c->fov.target = kFovWide;
    c->yaw.current = c->yaw.target = 0.0f;
    c->mode = kUiPregameModeLogin;
    c->allow = 0;
    c->h1 = c->h2 = c->h3 = 70.0f;
}

void UiPregameCameraStep(UiPregameCamera* c, float dt) {
    // Written this way round, the test rejects zero, negative steps and a value that is not a
    // number.
    if (!(dt > 0.0f)) return;
    for (UiSpring* sp : {&c->pitch, &c->along, &c->height, &c->distance, &c->fov, &c->yaw}) UiSpringStep(sp, dt);
    if (c->mode == kUiPregameModeLogin) {
        // In login mode the view circles slowly, 0.01 radian per unit of dt, a full turn in about
        // 628. Setting current and target together keeps the spring from pulling against the
        // drift.
        const float yaw = Wrap(c->yaw.current + 0.01f * dt);
        c->yaw.current = c->yaw.target = yaw;
    }
}

// The target lies along the yaw direction from the spot and above it, and the eye at the given
// distance from the target. With a spot of zero, along -50, height 75, distance 100 and no pitch
// or yaw, the target is (0, -50, -75) and the eye (0, 50, -75). A positive pitch raises the eye,
// as up is -z.
void UiPregameCameraPoints(const UiPregameCamera& c, const Vector3& spot, bool useTargets, Vector3* target,
                           Vector3* eye) {
    const float pitch = useTargets ? c.pitch.target : c.pitch.current;
    const float yaw = useTargets ? c.yaw.target : c.yaw.current;
    const float along = useTargets ? c.along.target : c.along.current;
    const float height = useTargets ? c.height.target : c.height.current;
    const float distance = useTargets ? c.distance.target : c.distance.current;
    const Vector3 dir{std::cos(pitch) * std::sin(yaw), std::cos(pitch) * std::cos(yaw), -std::sin(pitch)};
    *target = Vector3{spot.x + along * std::sin(yaw), spot.y + along * std::cos(yaw), spot.z - height};
    *eye = Vector3{target->x + distance * dir.x, target->y + distance * dir.y, target->z + distance * dir.z};
}

// A character that fits is centred at half its height; a taller one is aligned by its top. In
// close mode with 100 visible, h2 70 gives 35 and h2 90 gives 50, leaving a tenth of the view
// above the head. In the other modes h3 70 gives 35 with 80 visible and 40 with 60 visible, the
// head then touching the upper edge.
float UiPregameFrameHeight(uint32_t mode, float h2, float h3, float visible) {
    if (mode == kUiPregameModeLogin) return 75.0f;
    if (mode == kUiPregameModeClose) return 0.8f * visible >= h2 ? h2 / 2.0f : h2 - 0.4f * visible;
    return h3 > visible ? h3 - 0.5f * visible : h3 / 2.0f;
}

// The height covered by the view at a given depth: distance 85 and 50 degrees give 170 times tan
// 25 degrees, about 79.3.
float UiPregameVisibleHeight(float distance, float fov) { return 2.0f * distance * std::tan(fov * 0.5f); }

// ---- The procedure ------------------------------------------------------------------------------

intptr_t UiPregameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        // The custom-drawing pass reaches frames that clip to their own rectangle.
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam); t && t->style) *t->style |= kFrameStyleClip;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach:
        // wparam points to the creation argument; without it the argument is 0 and the selection
        // opens.
        Create(msg->frame, wparam ? *reinterpret_cast<const intptr_t*>(wparam) : 0);
        return 0;
    case kFrameMsgDetach:
        Destroy();
        return FrameDefaultProc(msg, wparam, lparam);
    default: break;
    }
    Scene* s = s_scene;
    // Messages of another frame, or those arriving while no scene exists, get the default
    // handling. Attach and detach are handled above because they make and end the scene.
    if (!s || s->frame != msg->frame) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgChildNotify:
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam)) ChildNotify(*s, *n);
        return 0;
    case kFrameMsgPreDraw: PreDraw(*s, wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f); return 0;
    case kFrameMsgCustomDraw:
        Draw(*s, wparam ? reinterpret_cast<const FrameCustomDrawRecord*>(wparam)->step : 0.0f);
        return 0;
    case kFrameMsgLayout:
        // The framing is computed anew, and the break lets the default procedure do the layout
        // itself.
        Frame(*s);
        break;
    case kFrameMsgTimer:
        if (const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam)) {
            if (t->id == kTimerDress) DressPending(*s);
            else if (t->id == kTimerMusic) Music(*s);
        }
        return 0;
    case kFrameMsgEnabled:
        for (FrameId c = FrameGetFirstChild(msg->frame); c; c = FrameGetNextChild(c)) FrameEnable(c, wparam ? 1 : 0);
        break;
    case kFrameMsgMouseDown:
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam); m && CameraInput()) {
            // The lock goes to the button pressed first: a second button does not take it while
            // the other is held. Button n is bit 1 << n in the mask, so button 1 is 2 and button 2
            // is 4.
            if (m->button == kTurnButton && !(m->pressed & (1u << kZoomButton))) FrameLockCursor(kTurnButton);
            else if (m->button == kZoomButton && !(m->pressed & (1u << kTurnButton))) FrameLockCursor(kZoomButton);
        }
        return 0;
    case kFrameMsgMouseRelative:
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam); m && CameraInput()) {
            // With both buttons held, turning wins. Zoom input is scaled by -750, so a positive y
            // brings the camera nearer.
            if (m->pressed & (1u << kTurnButton)) Turn(*s, m->x, m->y);
            else if ((m->pressed & (1u << kZoomButton)) && m->y != 0.0f) Zoom(*s, m->y * -750.0f);
        }
        return 0;
    case kFrameMsgWheel:
        // For the wheel, button carries the signed amount of rotation: 120 times the factor is
        // -13.75, which moves the camera that much nearer.
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
            m && CameraInput() && s->camera.mode != kUiPregameModeLogin)
            Zoom(*s, float(int32_t(m->button)) * -0.114583336f);
        return 0;
    case kUiPreGameRestart: CreationEnded(*s); return 0;
    case kUiPreGameCreateOpens: CreationOpens(*s); return 0;
    case kUiPreGameCreateHeight: {
        float height = 0.0f;
        if (CCharPreviewModel* m = SlotModel(*s, s->creating)) {
            float range[2] = {0.0f, 0.0f}, current = 0.0f;
            m->GetHeightRange(range, &current);
            // The reply is 0 when there is no character in creation or its heights are not known
            // yet.
            if (range[0] != 0.0f || range[1] != 0.0f) height = current;
        }
        if (lparam) *reinterpret_cast<float*>(lparam) = height;
        return 0;
    }
    case kUiPreGameCreateExtent: {
        float out[2] = {0.0f, 0.0f};
        if (CCharPreviewModel* m = SlotModel(*s, s->creating)) {
            float range[2] = {0.0f, 0.0f}, current = 0.0f;
            m->GetHeightRange(range, &current);
            Extent(*s, range, out);
        }
        // Both values are written even without a character, as zeros, so the caller need not
        // prepare its array. It must have room for two floats.
        if (lparam) std::memcpy(reinterpret_cast<float*>(lparam), out, sizeof out);
        return 0;
    }
    case kUiPreGameSetLook:
        if (CCharPreviewModel* m = SlotModel(*s, s->creating)) {
            m->SetLook(uint32_t(wparam));
            // These zero time steps run the composite and the model once with the new look, before
            // Frame and GetScale read the model. The list is not drawn and is emptied at once.
            UiNb().CompositeAdvanceTime(0.0f);
            m->Render(0.0f, &s->lists[0]);
            s->lists[0].Truncate(0);
            // In the close and create modes the camera is left alone here. PreDraw reframes it if
            // the height has changed by more than 1.
            if (s->camera.mode != kUiPregameModeClose && s->camera.mode != kUiPregameModeCreate) Frame(*s);
            if (s->models[kModelHighlight] != HModel::None) {
                // The highlight takes the character's size.
                UiNb().ModelSetScale(s->models[kModelHighlight], m->GetScale());
            }
        }
        return 0;
    case kUiPreGameSetSlotItem:
        if (const auto* r = reinterpret_cast<const UiPregameSlotItem*>(wparam))
            if (CCharPreviewModel* m = SlotModel(*s, s->creating)) m->SetSlotItem(r->item, r->slot);
        return 0;
    case kUiPreGamePreviewCreated: s->previewed = wparam ? s->creating : -1; return 0;
    case kUiPreGameCreatingSlot:
        // The slot is given both through the pointer and as the result, so either may be used; -1
        // means that none is being created.
        if (lparam) *reinterpret_cast<int32_t*>(lparam) = s->creating;
        return s->creating;
    case kUiPreGameScreenCode: {
        const uint32_t code = ScreenCode(*s);
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = code;
        return intptr_t(code);
    }
    case kUiPreGameAutoLogin:
        // Automatic login data arrive before the selection opens; anything else is a caller's fault.
        ED_ASSERT(!Child(*s, kUiPregameChildSelect), kSource, 200);
        // Passed on only if the login is open; otherwise the data are dropped.
        if (const FrameId login = Child(*s, kUiPregameChildLogin)) FrameSend(login, kUiPreGameAutoLogin, wparam, 0);
        return 0;
    case kUiPreGameLoggedIn: LoggedIn(*s); return 0;
    case kUiPreGameCameraMode: SetMode(*s, uint32_t(wparam)); return 0;
    case kUiPreGameStoreClosed:
        if (const FrameId select = Child(*s, kUiPregameChildSelect)) FrameSend(select, 73, 0, 0);
        return 0;
    case kUiPreGameShow: ShowScreen(*s, wparam ? 1 : 0); return 0;
    case kUiMsgLeaveRequested: {
        const auto* r = reinterpret_cast<const uint32_t*>(wparam);
        // Only a nonzero first word leads back to the login. The broadcast sent for
        // kUiMsgTravelDeclined below carries 0 and so changes nothing in this scene.
        if (r && r[0]) {
            // The kind page must go first, since BackToLogin destroys only the selection.
            if (Child(*s, kUiPregameChildKind)) ReturnToSelection(*s);
            BackToLogin(*s);
        }
        return 0;
    }
    case kUiMsgTravelDeclined: {
        // The record is on the stack, so receivers may read it only during the broadcast.
        const uint32_t record[2] = {0, 0};
        FrameBroadcast(kUiMsgLeaveRequested, reinterpret_cast<intptr_t>(record), 0);
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// ---- Read-back ------------------------------------------------------------------------------------

const UiPregameCamera* UiPregameGetCamera() { return s_scene ? &s_scene->camera : nullptr; }
uint32_t UiPregameSlotCount() { return s_scene ? s_scene->slots.Count() : 0; }
// A slot number too large for int32_t turns negative in the cast and gives null like any other bad
// index.
CCharPreviewModel* UiPregameSlotModel(uint32_t slot) { return s_scene ? SlotModel(*s_scene, int32_t(slot)) : nullptr; }
// The pointer leads into the slot list itself, so it must not be kept across calls that add or
// clear slots. An empty slot gives an empty string, a bad index null.
const wchar_t* UiPregameSlotName(uint32_t slot) {
    return s_scene && slot < s_scene->slots.Count() ? s_scene->slots[slot].name : nullptr;
}
int32_t UiPregameCreatingSlot() { return s_scene ? s_scene->creating : -1; }
int32_t UiPregamePreviewedSlot() { return s_scene ? s_scene->previewed : -1; }
uint32_t UiPregamePendingCount() { return s_scene ? s_scene->pending.Count() : 0; }
Vector3 UiPregameSpot() { return s_scene ? s_scene->spot : Vector3{0.0f, 0.0f, 0.0f}; }
void UiPregameLastView(Vector3* eye, Vector3* target) {
    // Gives the view of the last Draw, zeros before the first one. Either pointer may be null.
    if (eye) *eye = s_scene ? s_scene->eye : Vector3{0.0f, 0.0f, 0.0f};
    if (target) *target = s_scene ? s_scene->target : Vector3{0.0f, 0.0f, 0.0f};
}
