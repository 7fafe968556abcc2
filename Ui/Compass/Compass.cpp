/*
 * Runs the compass frame: a round map around the player with markers, party drawings and flags
 * that can be placed on the ground. CompassFrameProc creates the Compass record on attach,
 * subscribes to the notes it needs and routes each message. The first Draw builds most of the
 * sub-objects, and from then on CompassUpdate passes them the current centre and up direction at
 * every pre-draw. Placing a flag turns on armedSlot: buttons and keys arm a slot, dragPending lets
 * the next update start the drag, and a drop or a control message sends the position. The picture
 * of a flag changes when the service's note comes back through FlagMoved.
 */
#include "Ui/Compass/Compass.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Compass/CompassAIControl.h"
#include "Ui/Compass/CompassCanvas.h"
#include "Ui/Compass/CompassInt.h"
#include "Ui/Compass/CompassMap.h"
#include "Ui/Compass/CompassMarker.h"
#include "Ui/Compass/CompassModel.h"
#include "Ui/Compass/CompassTarget.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/UiTip.h"
#include "Ui/WorldMap/GmMapHelpers.h"

#include <cmath>
#include <iterator>

namespace {

constexpr char kSource[] = "Compass";
// The code tables serve both to subscribe on attach and to route in CompassFrameProc, so a code
// added to one of them takes the route of its group.
constexpr uint32_t kQuestCodes[] = {kUiCharQuestSet,    kUiCharQuestMoved,  kUiCharQuestActive,
                                    kUiCharQuestMarked, kUiCharQuestRemoved, kUiCharQuestActiveCleared};

// These codes only cause a redraw, in which Draw checks again whether the flag buttons can be
// made.
constexpr uint32_t kPartyCodes[] = {0x10000118, 0x10000119, 0x1000011B, 0x1000011C, 0x1000011F};
constexpr uint32_t kFlagCodes[] = {kUiHeroMoveToPoint, kUiCharTargetPosition};
constexpr uint32_t kCanvasCodes[] = {kUiCharMapPoints, kUiCharMapPoint, kUiPartyDesignated};
constexpr uint32_t kMarkerCodes[] = {kUiCharMarker, kUiCharExploredMap};
constexpr uint32_t kButtonImagesFile = 256681, kFlagImagesFile = 256682;
constexpr uint32_t kPressTimer = 0;
// A flag key acts only after this many seconds, which leaves time to recognise a second press of
// the same key.
constexpr float kPressTime = 0.2f;
// Drag cursors: the party flag, the hero flags (slot 2 and 3 have their own), the refused mark.
constexpr uint32_t kCursorParty = 265536, kCursorHero = 265538, kCursorHero2 = 265540, kCursorHero3 = 265542;
constexpr uint32_t kCursorRefused = 89820;

void Disarm(Compass* c) {
    c->armedSlot = kCompassNoSlot;
    FrameInvalidate(c->frame);
}

// The slot is cleared before the drag is cancelled, so a message caused by the cancel already
// finds nothing armed.
void Disarm(Compass* c, bool endDrag) {
    Disarm(c);
    if (endDrag) FrameDragCancel();
}

HFrameImageList LoadImages(uint32_t format, uint32_t cellSide, uint32_t pageW, uint32_t pageH, uint32_t file,
                           uint32_t cells) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(file, name);
    const uint32_t cell[2] = {cellSide, cellSide}, page[2] = {pageW, pageH};
    return FrameImageListLoad(static_cast<ImgFormat>(format), 7, 18, cell, page, name, cells);
}

void CursorFile(FrameId frame, uint32_t file, bool add) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(file, name);
    const int32_t hotSpot[2] = {0, 0};
    if (add) FrameCursorAdd(frame, name, hotSpot);
    else FrameCursorRemove(frame, name);
}

// A flag that is not placed has an infinite position, and sending infinity removes a flag. This
// test therefore separates real points from "no flag" and also turns away NaN from mouse messages.
bool Finite(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

// The character service's notes of a party member's drawing and of a ping.
struct CharCliMapPointsNote {
    // The struct is laid over the message's wparam, so the order and size of its fields must match
    // what the sender passes.
    uint32_t owner, stroke, count;
    const CharCliPoint* points;
};
struct CharCliMapPointNote {
    CharCliPoint point;
    uint32_t colour;
};

} // namespace

// Constructor and destructor are defined here, where the sub-object headers are included, because
// deleting through a unique_ptr needs the complete type.
Compass::Compass() = default;
Compass::~Compass() = default;

Rect CompassFaceRect(float w, float h, float* side) {
    // The frame is meant to be 1.1 times as high as wide. At 300 by 220 the side is the smaller of
    // 200 and 300, and the face runs from (0, 20) to (200, 220).
    const float s = std::fmin(h * 0.9090909f, w);
    const float faceWidth = w * 1.1f == h ? w : h / 1.1f;
    if (side) *side = s;
    return Rect{0.0f, h - s, faceWidth, h};
}

bool CompassInsideFace(const Rect& face, float px, float py) {
    const float w = face.right - face.left, h = face.bottom - face.top;
    // Written as a negation so that a NaN size fails as well as zero or a negative one, before the
    // divisions below.
    if (!(w > 0.0f) || !(h > 0.0f)) return false;
    // The limit is 0.40625 squared, so the circle's radius is 0.40625 of the face: 81.25 on a face
    // 200 wide. The x needs no offset because CompassFaceRect puts the left edge at 0.
    const float fy = (py - face.top) / h - 0.5f, fx = px / w - 0.5f;
    return fy * fy + fx * fx < 0.1650390625f;
}

FrameSize CompassAnswerSize(float w, float h) {
    // Shrinks the side that is too long for the ratio of 1.1 and never enlarges one: 300 by 220
    // becomes 200 by 220, and 100 by 220 becomes 100 by 110.
    if (w * 1.1f > h) w = h * 0.9090909f;
    else if (w < h * 0.9090909f) h = w * 1.1f;
    return FrameSize{w, h};
}

Vector2 CompassFaceToWorld(const Vector2& point, const Vector2& centre, const Vector2& up, const Rect& face) {
    const float w = face.right - face.left, h = face.bottom - face.top;
    if (!(w > 0.0f) || !(h > 0.0f)) return centre;
    const float rx = point.x / w - 0.5f, ry = (point.y - face.top) / h - 0.5f;
    // Rotates the offset from the face's middle by the up direction. With up (0, 1) the offset
    // stays as it is; with up (1, 0) a point to the right, rx 0.40625 and ry 0, gives e 0 and f
    // -0.40625.
    const float e = rx * up.y + ry * up.x, f = ry * up.y - rx * up.x;
    // World distance across the full face, chosen so that the circle's rim at 0.40625 lies 4500
    // from the centre. The radius must stay the same as in CompassInsideFace.
    constexpr float kInches = 4500.0f / 0.40625f;
    return Vector2{centre.x + e * kInches, centre.y + f * kInches};
}

bool CompassFlagPlaced(uint32_t slot) {
    SvcPathPos p{};
    if (slot == 0) {
        CharCliGetTargetPosition(&p);
        return Finite(p.x, p.y);
    }
    // Hero slots count from 1 in enumeration order, so slot 2 is tested against the second hero. A
    // slot with no hero behind it ends as not placed.
    uint32_t cursor = 0, n = 0;
    while (const CharCliHeroAgent* h = CharCliEnumHeroAgents(&cursor)) {
        if (++n == slot) return Finite(h->point.x, h->point.y);
        if (n >= 7) break;
    }
    return false;
}

bool CompassFlagSend(uint32_t slot, float x, float y, uint32_t plane) {
    // Slot 0 is the party's flag and the others belong to heroes. Infinite coordinates take the
    // flag away. Nothing is drawn here; the canvas follows when the service reports the new
    // position.
    if (slot == 0) return CharCliPingPoint(x, y, plane) != 0;
    if (slot >= kCompassNoSlot) return false;
    const uint32_t hero = CompassHeroAgent(slot);
    return hero && CharCliPingAgent(hero, x, y, plane) != 0;
}

void CompassFlagRemoveAll() {
    const float inf = INFINITY;
    for (uint32_t slot = 0; slot < kCompassNoSlot; ++slot)
        if (CompassFlagPlaced(slot)) CompassFlagSend(slot, inf, inf, 0);
}

void CompassFollow(Compass* c, bool observing, float dt) {
    if (!observing) {
        c->center = c->target;
        return;
    }
    // The spring works on a copy, so both position and velocity must be written back; without the
    // velocity each frame would start the motion afresh.
    GmMapSpring s{c->smoothTime, c->center, c->target, c->velocity};
    MathSmoothDamp2(&s, dt);
    c->center = s.current;
    c->velocity = s.velocity;
}

void CompassUpdate(Compass* c, float dt) {
    if (c->dragPending) {
        // Input handlers only set the flag and the drag begins here at the next update. It is
        // cleared before the call so that a nested update cannot begin a second drag.
        c->dragPending = 0;
        FrameDragBegin(c->frame, 0, 1, 0, nullptr, 0);
        FrameInvalidate(c->frame);
    }
    // Draw makes the map along with the other views, so before the first draw there is nothing to
    // position. The pending drag above does not depend on them.
    if (!c->map) return;
    // The player's agent; without one the centre stays on the last target.
    const CompassAgentSource& agents = CompassAgents();
    Vector2 p;
    CharCliMarker marker;
    // The observed marker is followed only while no player position is available. One at an
    // infinite position is passed over, since the centre would become infinite with it.
    if (const AgentId player = agents.player(); player && agents.position(player, &p)) c->target = p;
    else if (const uint32_t id = AgentViewGetObservedMarker(); id && CharCliGetMarker(id, &marker) &&
                                                               Finite(marker.position.x, marker.position.y))
        c->target = Vector2{marker.position.x, marker.position.y};
    CompassFollow(c, MissionCliIsObserving() != 0, dt);
    Vector3 eye{}, lookAt{};
    float fov = 0.0f;
    if (GmCamGetView(&eye, &lookAt, &fov)) {
        const float x = lookAt.x - eye.x, y = lookAt.y - eye.y;
        const float q = x * x + y * y;
        // A camera looking almost straight down has no usable horizontal direction, and dividing
        // by its length would blow up, so the last direction stays. Normally an offset of (3, 4)
        // gives q 25 and up (0.6, 0.8).
        if (q > 0.001f) {
            const float inv = 1.0f / std::sqrt(q);
            c->upX = x * inv;
            c->upY = y * inv;
        }
    }
    // The flag replaces only the direction shown; upX and upY keep following the camera, so
    // switching it off turns the map to the current view at once.
    const Vector2 up = PrGetFlag(kCompassNorthUpFlag) ? Vector2{0.0f, 1.0f} : Vector2{c->upX, c->upY};
    // Kept for Drop, which has to undo exactly the rotation the player sees.
    c->shownUp = up;
    if (c->canvas) c->canvas->Update(c->center, up, dt);
    if (c->model) c->model->Update(up);
    c->map->Update(c->center, up);
    if (c->targetView) c->targetView->Update(c->center, up, dt);
    if (c->markers) c->markers->Update(c->center, up);
}

namespace {

// Whether a flag's position lies on a world marker (its image is the one 4 cells higher).
bool OnMarker(const Compass* c, const SvcPathPos& at) {
    return c->markers && Finite(at.x, at.y) && c->markers->Near(Vector2{at.x, at.y}) != 0;
}

// The flags that are already placed when the canvas is made.
void ShowPlacedFlags(Compass* c) {
    // FlagMoved discards notes while there is no canvas, so flags placed before the first draw
    // have to be fetched here.
    SvcPathPos p{};
    CharCliGetTargetPosition(&p);
    if (Finite(p.x, p.y)) c->canvas->FlagMoved(0, p, OnMarker(c, p));
    uint32_t cursor = 0, slot = 0;
    while (const CharCliHeroAgent* h = CharCliEnumHeroAgents(&cursor)) {
        if (++slot >= kCompassNoSlot) break;
        if (Finite(h->point.x, h->point.y)) c->canvas->FlagMoved(slot, h->point, OnMarker(c, h->point));
    }
}

// A flag moved or was removed: the hero's (or the party's, agent 0) slot shows it.
void FlagMoved(Compass* c, uint32_t agent, const SvcPathPos& at) {
    // Removals pass through here too, with an infinite position that goes on to the canvas;
    // OnMarker answers false for those.
    const uint32_t slot = CompassHeroSlot(agent);
    if (slot == kCompassNoSlot || !c->canvas) return;
    c->canvas->FlagMoved(slot, at, OnMarker(c, at));
}

void Draw(Compass* c, const FrameDrawRecord* r) {
    if (!r) return;
    float side = 0.0f;
    // The face is stored because Drop later tests and converts mouse points against it.
    c->face = CompassFaceRect(r->clientWidth, r->clientHeight, &side);
    // The flag buttons come with heroes or a led party on a mission-type map and then stay.
    if (c->flagButtons) c->flagButtons->SetSize(side);
    else if (CompassSlotUsable(0)) c->flagButtons = std::make_unique<CompassAIControl>(c->frame, side, c->buttonImages);
    if (!c->markers) c->markers = std::make_unique<CompassMarker>(c->face);
    if (!c->model) c->model = std::make_unique<CompassModel>();
    if (!c->map) c->map = std::make_unique<CompassMap>();
    if (!c->targetView) c->targetView = std::make_unique<CompassTarget>(c->frame);
    // The canvas comes after the markers because ShowPlacedFlags asks them whether a flag lies on
    // a marker.
    if (!c->canvas) {
        c->canvas = std::make_unique<CompassCanvas>(c->frame, c->face, c->flagImages);
        ShowPlacedFlags(c);
    }
    // Set on every draw, since the views outlive a resize and were built with, or before, an older
    // face.
    c->markers->SetRect(c->face);
    c->model->SetRect(c->face);
    c->canvas->SetRect(c->face);
    c->map->SetRect(c->face);
    c->targetView->SetRect(c->face);
    if (c->flagButtons) c->flagButtons->AddContent();
    c->markers->AddContent(c->frame);
    c->canvas->AddContent(c->frame);
    c->model->AddContent(c->frame);
    c->map->AddContent(c->frame);
    c->targetView->AddContent(c->frame);
    // A step of zero time positions the content just added without advancing any motion.
    CompassUpdate(c, 0.0f);
}

// Places the armed flag at a world position and disarms; false when nothing was armed.
bool PlaceArmed(Compass* c, float x, float y, uint32_t plane) {
    if (c->armedSlot == kCompassNoSlot) return false;
    // A point that is not finite still disarms but is not sent, because infinity would remove the
    // flag instead of placing it.
    if (Finite(x, y)) CompassFlagSend(c->armedSlot, x, y, plane);
    Disarm(c);
    return true;
}

void Key(Compass* c, uint32_t slot) {
    if (slot > kCompassNoSlot) {
        // The slot comes from the view's key table.
        LogPrintfA(LogProblem, "Compass: flag key for slot %u ignored\n", slot);
        return;
    }
    if (slot == kCompassNoSlot) {
        // The key for no slot cancels: it stops a waiting press and, with a flag armed, disarms it
        // and ends the drag.
        FrameKillTimer(c->frame, kPressTimer);
        if (c->armedSlot != kCompassNoSlot) {
            Disarm(c, true);
            c->timerSlot = kCompassNoSlot;
        }
        return;
    }
    if (!c->flagButtons || !CompassSlotUsable(slot)) return;
    FrameKillTimer(c->frame, kPressTimer);
    // The first press only notes the slot and starts the timer; Timer arms it 0.2 seconds later.
    // If slot 1 is pressed at 0.0 and again at 0.1, the second press arrives with timerSlot 1 and
    // goes on to the removal below. Pressing slot 2 instead restarts the wait for slot 2.
    if (c->timerSlot != slot) {
        FrameSetTimer(c->frame, kPressTimer, kPressTime);
        c->timerSlot = slot;
        return;
    }
    // A second press within the press time: off with a placed flag.
    if (CompassFlagPlaced(slot)) {
        const float inf = INFINITY;
        CompassFlagSend(slot, inf, inf, 0);
        Disarm(c, true);
    }
    c->timerSlot = kCompassNoSlot;
}

void Timer(Compass* c) {
    FrameKillTimer(c->frame, kPressTimer);
    if (c->timerSlot == kCompassNoSlot) return;
    if (c->armedSlot == c->timerSlot) {
        // Arming the armed slot again switches it off.
        Disarm(c, true);
    } else {
        // With another flag already armed a drag is running, so only the slot changes; a new drag
        // is needed only when nothing was armed.
        if (c->armedSlot == kCompassNoSlot) c->dragPending = 1;
        c->armedSlot = c->timerSlot;
        FrameInvalidate(c->frame);
    }
    c->timerSlot = kCompassNoSlot;
}

// The flag-button under a point, unusable slots counting as none.
uint32_t ButtonAt(Compass* c, float x, float y, bool* clear, bool* unusable) {
    *clear = *unusable = false;
    if (!c->flagButtons) return kCompassNoSlot;
    return c->flagButtons->Hit(x, y, clear, unusable);
}

void Drop(Compass* c, const FrameDragMsg* d) {
    if (!d || !Finite(d->x, d->y)) return;
    bool clear = false, unusable = false;
    const uint32_t slot = ButtonAt(c, d->x, d->y, &clear, &unusable);
    // A drop on a button that cannot be used changes nothing, and the armed flag stays armed.
    if (unusable) return;
    const float inf = INFINITY;
    // A double click on a flag's button takes that flag away by sending an infinite position.
    if ((d->doubleClick & 1) && slot != kCompassNoSlot) CompassFlagSend(slot, inf, inf, 0);
    if (clear) CompassFlagRemoveAll();
    if (slot == kCompassNoSlot && !clear && c->armedSlot != kCompassNoSlot) {
        // On a world marker the flag goes to the marker; elsewhere to the point on the circle.
        CharCliMarker marker;
        // Markers are tried before the circle, so a flag dropped on an icon gets the marker's
        // exact position rather than one worked out from the mouse.
        const uint32_t id = c->markers ? c->markers->At(Vector2{d->x, d->y}, nullptr) : 0;
        if (id && CharCliGetMarker(id, &marker)) {
            CompassFlagSend(c->armedSlot, marker.position.x, marker.position.y, 0);
        } else if (CompassInsideFace(c->face, d->x, d->y)) {
            const Vector2 w = CompassFaceToWorld(Vector2{d->x, d->y}, c->center, c->shownUp, c->face);
            CompassFlagSend(c->armedSlot, w.x, w.y, 0);
        }
    }
    // With slot 1 armed, a drop on button 3 arms slot 3 and lets the next update start its drag. A
    // drop on button 1 itself falls through and disarms.
    if (slot != kCompassNoSlot && slot != c->armedSlot) {
        c->dragPending = 1;
        c->armedSlot = slot;
        FrameInvalidate(c->frame);
        return;
    }
    Disarm(c);
}

void ReleaseOnButtons(Compass* c, const FrameMouseMsg* m);

void Release(Compass* c, const FrameMouseMsg* m) {
    if (!m || !Finite(m->x, m->y)) return;
    // Any mouse release also drops a key press that is still waiting for its timer.
    c->timerSlot = kCompassNoSlot;
    FrameKillTimer(c->frame, kPressTimer);
    if (c->flagButtons) ReleaseOnButtons(c, m);
    // The canvas is told of the release even over a button, so a stroke that was begun on the face
    // ends there as well.
    if (c->canvas) c->canvas->End(Vector2{m->x, m->y});
}

void ReleaseOnButtons(Compass* c, const FrameMouseMsg* m) {
    bool clear = false, unusable = false;
    uint32_t slot = ButtonAt(c, m->x, m->y, &clear, &unusable);
    // An unusable button counts as empty space, so the release cancels the drag and disarms.
    if (unusable) slot = kCompassNoSlot, clear = false;
    if (clear) CompassFlagRemoveAll();
    else if (slot == kCompassNoSlot) FrameDragCancel();
    else if (c->armedSlot == kCompassNoSlot) c->dragPending = 1;
    // Assigned in all three cases: a release off the buttons leaves nothing armed, one on a button
    // arms that slot in place of the previous one.
    c->armedSlot = slot;
    FrameInvalidate(c->frame);
}

void DragCursor(Compass* c, const FrameDragMsg* d) {
    // The party cursor also serves slot 0 and the state with nothing armed, as neither has a case
    // below.
    uint32_t file = kCursorParty;
    switch (c->armedSlot) {
    case 2: file = kCursorHero2; break;
    case 3: file = kCursorHero3; break;
    case 1:
    case 4:
    case 5:
    case 6:
    case 7: file = kCursorHero; break;
    default: break;
    }
    CursorFile(c->frame, file, true);
    if (d && d->result == 0) CursorFile(c->frame, kCursorRefused, false);
}

intptr_t Control(Compass* c, uint32_t code, intptr_t wparam, intptr_t lparam) {
    switch (code) {
    case kCompassCtlPlaceAtScreen: {
        // The ground under a point of the 3-D view.
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        uint32_t handled = 0;
        // With a flag armed the click counts as handled even when no ground is found under it; the
        // flag is then disarmed without being sent.
        if (c->armedSlot != kCompassNoSlot) {
            Vector3 hit{};
            uint32_t plane = 0;
            if (d && Finite(d->x, d->y) && GmWalkGroundUnder(d->x, d->y, &hit, &plane))
                CompassFlagSend(c->armedSlot, hit.x, hit.y, plane);
            Disarm(c);
            handled = 1;
        }
        if (auto* out = reinterpret_cast<uint32_t*>(lparam)) *out = handled;
        return 0;
    }
    case kCompassCtlPlaceAtWorld:
        // A null position is a request to cancel: it disarms without placing the flag.
        if (const auto* at = reinterpret_cast<const SvcPathPos*>(wparam)) PlaceArmed(c, at->x, at->y, 0);
        else if (c->armedSlot != kCompassNoSlot) Disarm(c);
        return 0;
    case kCompassCtlIsArmed:
        if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = c->armedSlot != kCompassNoSlot ? 1 : 0;
        return 0;
    case kCompassCtlShowDrawing:
        if (c->canvas) c->canvas->Show(uint32_t(wparam), reinterpret_cast<const void*>(lparam));
        return 0;
    case kCompassCtlKey: Key(c, uint32_t(wparam)); return 0;
    case kCompassCtlClearAll:
        CompassFlagRemoveAll();
        Disarm(c, true);
        return 0;
    case kCompassCtlArmedSlot:
        if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = c->armedSlot;
        return 0;
    case kCompassCtlIsPlaced:
        if (auto* out = reinterpret_cast<uint32_t*>(lparam))
            *out = uint32_t(wparam) < kCompassNoSlot && CompassFlagPlaced(uint32_t(wparam));
        return 0;
    default: return 0;
    }
}

// The marker's tooltip beside its icon, towards the middle of the screen.
void MarkerTooltip(Compass* c, uint32_t id, const Vector2& icon) {
    CharCliMarker marker;
    if (!id || !CharCliGetMarker(id, &marker) || marker.label.empty()) {
        FrameClearTooltip(c->frame);
        return;
    }
    const wchar_t* text = marker.label.c_str();
    // The size is in bytes and includes the terminator: a label of two characters counts as three
    // wide characters.
    FrameSetTooltip(c->frame, 0, &UiTipTextProc, text, uint32_t((marker.label.size() + 1) * sizeof(wchar_t)));
    const FramePoint origin = FrameMapPoint(c->frame, FramePoint{0.0f, 0.0f}, 0);
    const FrameRect root = FrameGetClientRect(0);
    // The side is chosen from the frame's origin, not the icon's, so all markers get their tooltip
    // on the same side. On a 1920 by 1080 screen an origin of (1700, 100) gives side 4 | 1 = 5 and
    // an offset of (-12, 12).
    uint32_t side = 2;
    FramePoint offset{12.0f, 12.0f};
    if (origin.x >= (root.x2 - root.x1) / 2.0f) side = 4, offset.x = -12.0f;
    if (origin.y <= (root.y2 - root.y1) / 2.0f) side |= 1;
    else side |= 8, offset.y = -12.0f;
    FrameSetTooltipPlacement(c->frame, 3, side, FramePoint{icon.x + offset.x, icon.y + offset.y});
}

// The world marker under a point becomes the hovered one (drawn opaque, with its tooltip).
void HoverMarker(Compass* c, const Vector2& point) {
    Vector2 icon{0.0f, 0.0f};
    const uint32_t id = c->markers && Finite(point.x, point.y) ? c->markers->At(point, &icon) : 0;
    // Moving within the same marker stops here, so tooltip and redraw are not repeated. Callers
    // pass an infinite point to clear the hover, which gives id 0.
    if (id == c->hoverMarker) return;
    c->hoverMarker = id;
    if (c->markers) c->markers->SetHovered(id);
    MarkerTooltip(c, id, icon);
    FrameInvalidate(c->frame);
}

// Drawings and pings of the party.
void Canvas(Compass* c, uint32_t code, intptr_t wparam) {
    if (!wparam) return;
    if (code == kUiCharMapPoints) {
        const auto* n = reinterpret_cast<const CharCliMapPointsNote*>(wparam);
        // A count without points is refused, while a note with count 0 is still passed on, with a
        // null pointer. The points are handed over as a run of floats starting at the first x.
        if (n->count && !n->points) return;
        c->canvas->Received(n->owner, n->stroke, n->count, n->count ? &n->points[0].x : nullptr);
    } else if (code == kUiCharMapPoint) {
        const auto* n = reinterpret_cast<const CharCliMapPointNote*>(wparam);
        c->canvas->PingPoint(CompassFromGrid(n->point.x, n->point.y), n->colour);
    } else if (code == kUiPartyDesignated) {
        const auto* w = reinterpret_cast<const uint32_t*>(wparam);
        if (w[1]) c->canvas->PingAgent(w[1]);
    }
}

bool Contains(const uint32_t* codes, size_t n, uint32_t code) {
    for (size_t i = 0; i < n; ++i)
        if (codes[i] == code) return true;
    return false;
}

} // namespace

intptr_t CompassFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const uint32_t code = msg->code;
    if (code == kFrameMsgTraits || code == kFrameMsgFirstUse || code == kFrameMsgLastFrame)
        return FrameDefaultProc(msg, wparam, lparam);
    if (code == kFrameMsgAttach) {
        // The slot must be empty, because the pointer stored below would replace an earlier
        // Compass that nobody could then delete.
        ED_ASSERT(msg->instance && *msg->instance == 0, kSource, 10);
        auto* c = new Compass();
        c->frame = msg->frame;
        *msg->instance = reinterpret_cast<uintptr_t>(c);
        // The images are loaded before any draw, since Draw hands them to the flag buttons and the
        // canvas when it creates them.
        c->buttonImages = LoadImages(2, 64, 256, 512, kButtonImagesFile, 27);
        c->flagImages = LoadImages(17, 32, 128, 64, kFlagImagesFile, 8);
        FrameSubscribe(msg->frame, kFrameMsgPreDraw);
        for (uint32_t q : kQuestCodes) FrameSubscribe(msg->frame, q);
        for (uint32_t q : kPartyCodes) FrameSubscribe(msg->frame, q);
        for (uint32_t q : kFlagCodes) FrameSubscribe(msg->frame, q);
        for (uint32_t q : kCanvasCodes) FrameSubscribe(msg->frame, q);
        for (uint32_t q : kMarkerCodes) FrameSubscribe(msg->frame, q);
        FrameSetMouseFlags(msg->frame, 8, 0);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    Compass* c = msg->instance ? reinterpret_cast<Compass*>(*msg->instance) : nullptr;
    // Covers messages that come before attach or after detach, when the instance slot holds zero.
    if (!c) return FrameDefaultProc(msg, wparam, lparam);
    if (Contains(kQuestCodes, std::size(kQuestCodes), code)) {
        if (c->targetView) c->targetView->OnQuestNote(code, wparam);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    // Party changes decide the flag buttons; moved flags change their cells.
    if (Contains(kPartyCodes, std::size(kPartyCodes), code) || Contains(kFlagCodes, std::size(kFlagCodes), code)) {
        if (code == kUiHeroMoveToPoint) {
            struct Note {
                uint32_t agent;
                SvcPathPos point;
            };
            // Agent 0 is dropped here because FlagMoved uses it for the party's flag, which has
            // its own code below.
            if (const auto* n = reinterpret_cast<const Note*>(wparam); n && n->agent) FlagMoved(c, n->agent, n->point);
        } else if (code == kUiCharTargetPosition) {
            if (const auto* p = reinterpret_cast<const SvcPathPos*>(wparam)) FlagMoved(c, 0, *p);
        }
        FrameInvalidate(c->frame);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    if (Contains(kMarkerCodes, std::size(kMarkerCodes), code)) {
        // One code names a single marker in wparam; the other concerns the explored map and
        // refreshes all of them.
        if (c->markers && code == kUiCharMarker) c->markers->Changed(uint32_t(wparam));
        else if (c->markers) c->markers->RefreshAll();
        return FrameDefaultProc(msg, wparam, lparam);
    }
    if (Contains(kCanvasCodes, std::size(kCanvasCodes), code)) {
        if (c->canvas) Canvas(c, code, wparam);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    switch (code) {
    case kFrameMsgDetach:
        // The sub-objects go in the order canvas, face, minimap, target view, markers, flag buttons.
        c->canvas.reset();
        c->model.reset();
        c->map.reset();
        c->targetView.reset();
        c->markers.reset();
        c->flagButtons.reset();
        // The images are closed only after the canvas and the flag buttons, which were given the
        // handles, are gone.
        if (c->buttonImages != HFrameImageList::None) FrameImageListClose(c->buttonImages);
        if (c->flagImages != HFrameImageList::None) FrameImageListClose(c->flagImages);
        delete c;
        *msg->instance = 0;
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDrawContent: Draw(c, reinterpret_cast<const FrameDrawRecord*>(wparam)); break;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = CompassAnswerSize(q->availableWidth, q->availableHeight);
        // Returns without the default procedure, so the answer written here stands.
        return 0;
    case kFrameMsgClientHit:
        if (const auto* h = reinterpret_cast<const FrameHitRecord*>(wparam); h && h->result) {
            // The face is computed from the size in the record instead of taken from c->face,
            // which is not set until the first draw.
            const Rect face = CompassFaceRect(h->width, h->height, nullptr);
            // Buttons and markers are tested as well as the circle, so they can be hit where they
            // lie outside it. A miss leaves the result as it was.
            if ((c->flagButtons && c->flagButtons->HitTest(h->x, h->y)) ||
                (c->markers && c->markers->At(Vector2{h->x, h->y}, nullptr)) || CompassInsideFace(face, h->x, h->y))
                *h->result = 1;
        }
        break;
    case kFrameMsgMouseDown:
        // A press on the face (not on the flag buttons) begins a drawing stroke.
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam); m && m->button == 0 && c->canvas &&
                                                                            Finite(m->x, m->y)) {
            if (!c->flagButtons || !c->flagButtons->HitTest(m->x, m->y)) c->canvas->Begin(Vector2{m->x, m->y});
        }
        break;
    case kFrameMsgMouseHover:
        if (wparam == 0 && c->flagButtons) c->flagButtons->Leave();
        break;
    case kFrameMsgDragEnd:
        if (const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam); d && d->kind == 0) {
            FrameCursorClear(c->frame);
            HoverMarker(c, Vector2{INFINITY, INFINITY});
            // A result of zero disarms. Otherwise armedSlot is left alone, since Drop does its own
            // disarming and may have armed another slot.
            if (!d->result) Disarm(c);
        }
        break;
    case kFrameMsgDragMove: DragCursor(c, reinterpret_cast<const FrameDragMsg*>(wparam)); break;
    case kFrameMsgDrop: Drop(c, reinterpret_cast<const FrameDragMsg*>(wparam)); break;
    case kFrameMsgDropTarget:
        if (wparam == 0) HoverMarker(c, Vector2{INFINITY, INFINITY});
        break;
    case kFrameMsgDragOver:
        if (const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam); d && d->kind == 0) {
            // For this message the result field carries the address of the answer, whereas drag
            // move and drag end use it as a plain value.
            if (auto* accept = reinterpret_cast<int32_t*>(d->result)) *accept = 1;
            if (c->flagButtons && Finite(d->x, d->y)) c->flagButtons->Hover(d->x, d->y);
            if (Finite(d->x, d->y)) HoverMarker(c, Vector2{d->x, d->y});
        }
        break;
    case kFrameMsgMouseMove:
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam); m && Finite(m->x, m->y)) {
            if (c->flagButtons) c->flagButtons->Hover(m->x, m->y);
            if (c->canvas) c->canvas->Continue(Vector2{m->x, m->y});
        }
        break;
    case kFrameMsgMouseUp: Release(c, reinterpret_cast<const FrameMouseMsg*>(wparam)); break;
    case kFrameMsgTimer:
        if (const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam); t && t->id == kPressTimer) Timer(c);
        break;
    case kFrameMsgPreDraw: CompassUpdate(c, wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f); break;
    default:
        // Codes in this range never reach the default procedure, and one without a case in Control
        // simply returns 0. A new control code must lie within the range to be routed.
        if (code >= kCtlMsgFirst && code <= kCompassCtlIsPlaced) return Control(c, code, wparam, lparam);
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
