// AvAgent: the agent view base class.
#include "Engine/AgentView/AvAgent.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/RtlMath.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvUtil.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cmath>
#include <cstddef>
#include <limits>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The list and partition code reach a view through the byte offset of a member inside it. The
// constructor passes the two link offsets to InitElementLink, so they must stay tied to the
// members they name.
uint32_t AgentViewKindLinkOffset() { return uint32_t(offsetof(CAgentView, kindLink)); }
uint32_t AgentViewCycleLinkOffset() { return uint32_t(offsetof(CAgentView, cycleLink)); }
uint32_t AgentViewPartitionOffset() { return uint32_t(offsetof(CAgentView, partition)); }
#pragma GCC diagnostic pop

namespace {

constexpr char kSource[] = "AvAgent";
// Closer than this, UpdateHeading jumps to the target instead of turning.
constexpr float kSnapAngle = 0.0174533f; // one degree
// Turn rate in radians per second for each radian still to go: a half turn starts at 20. The floor
// of 5 in UpdateHeading takes over below a quarter of pi, since 5 / 6.366 is about 0.785.
constexpr float kTurnFactor = 6.3661976f; // 20 / pi
constexpr uint32_t kMarkEffect = 5;
constexpr uint32_t kTiltModelFlag = 0x100;

// Into (-pi, pi].
float Normalise(float a) {
    // An infinite angle would never leave the loops below, because taking 2 pi from it changes
    // nothing. NaN would pass straight through into the heading.
    if (!std::isfinite(a)) return 0.0f;
    while (a > kMathPi) a -= 2.0f * kMathPi;
    while (a <= -kMathPi) a += 2.0f * kMathPi;
    return a;
}

// The facing is never the zero vector: an agent without a direction counts as facing along +x, so
// the axes built from it stay usable.
Vector2 Facing(AgentId id) {
    Vector2 d = AgentGetDirection(id);
    if (d.x == 0.0f && d.y == 0.0f) d = {1.0f, 0.0f};
    return d;
}

// Marked wins over highlighted, and everything else shares -6. ReportTagChange compares these
// values to see whether a tag's look changed.
int32_t TagStyle(uint32_t w) { return (w & kAvFlagMarked) ? -4 : (w & kAvFlagHighlighted) ? -5 : -6; }

bool FloatingTextAllowed(const CAgentView& v) {
    return AgentViewsShown() && AgentViewGetCameraDistance(v.position) <= kAvFadeEnd && v.maxOpacity >= 2;
}

uintptr_t Word(uint32_t v) { return uintptr_t(v); }

} // namespace

// The ground cache starts at infinity, which no finite position equals, so the first GroundHeight
// call does query the map. Both links are set up before the early return for id 0 because the
// destructor tests them for every view. Height stays 0 until a ground lookup.
CAgentView::CAgentView(AgentId id, uint32_t viewKind)
    : agentId(id), cacheX(std::numeric_limits<float>::infinity()), cacheY(std::numeric_limits<float>::infinity()),
      kind(viewKind) {
    ListCore::InitElementLink(&kindLink, AgentViewKindLinkOffset());
    ListCore::InitElementLink(&cycleLink, AgentViewCycleLinkOffset());
    if (id == 0) return;
    const PathPos p = AgentGetPosition(id);
    position = {p.x, p.y, 0.0f};
    plane = p.plane;
    const Vector2 v = AgentGetVelocity(id);
    velocity = {v.x, v.y, 0.0f};
    direction = Facing(id);
    heading = std::atan2(direction.y, direction.x);
    forward = {direction.x, direction.y, 0.0f};
    if (!AgentViewsShown()) flags |= kAvFlagHidden;
}

// The view must already be off the cycle list. Its model reference and ring are given back here,
// and a tag still on show is withdrawn by agent id alone, so receivers get no pointer into the
// dying view.
CAgentView::~CAgentView() {
    ED_ASSERT(!ListCore::IsLinked(&cycleLink), kSource, 10);
    if (model != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(model));
    model = HModel::None;
    RemoveOverlay();
    if (IsTagged()) FrameBroadcast(kAvNotifyTagRemoved, intptr_t(agentId), 0);
    if (ListCore::IsLinked(&kindLink)) ListCore::Unlink(&kindLink);
    if (ListCore::IsLinked(&cycleLink)) ListCore::Unlink(&cycleLink);
    partition.tags.UnlinkAll();
}

// ---- Base operations ---------------------------------------------------------------------------

void CAgentView::GetHighlight(bool, AvHighlight* out) {
    out->colour = 0;
    out->ringStyle = 2;
}

// Either pointer may be null; ReportTagChange asks for the second line only for a marked view. A
// first line whose text is null suppresses the report.
void CAgentView::GetTagText(AvTagLine* line1, AvTagLine* line2) {
    if (line1) *line1 = AvTagLine{};
    if (line2) *line2 = AvTagLine{};
}

// Heading goes first because RecomputeAxes needs the new direction as well as the ground normal.
// UpdatePosition fills the normal even when it reports no movement, so a turn on the spot still
// has a valid one. The ring is placed on each update, with or without a model.
void CAgentView::Update(float elapsed) {
    const uint32_t turned = UpdateHeading(elapsed);
    Vector3 normal{};
    const uint32_t moved = UpdatePosition(&normal);
    if ((turned || moved) && model != HModel::None) {
        RecomputeAxes(normal);
        PlaceModel();
    }
    if (overlay) {
        const PathPos at{position.x, position.y, plane, 0};
        AV_MODULE_CALL(AvRingPlace, overlay, at, direction);
    }
}

void CAgentView::FlushActions() {}

uint32_t CAgentView::IntersectRay(const Vector3& origin, const Vector3& dir, float* distance) {
    if (opacity == 0) return 0;
    return AvIntersectCylinder(position, origin, bounds[1].radius, position.z - bounds[1].height, position.z, dir,
                               distance);
}

uint32_t CAgentView::MatchesFilter(uint32_t mask, uint32_t* weight) {
    if (weight) *weight = 0;
    return mask & kind;
}

void CAgentView::OnTrigger(IAgentView::CTrigger*) {}

// ---- Heading, position, ground and axes ---------------------------------------------------------

uint32_t CAgentView::UpdateHeading(float elapsed) {
    // The exact comparison ends a turn: it succeeds once the snap below has copied the agent's
    // facing bit for bit, and the turn flags drop on that later call.
    const Vector2 facing = Facing(agentId);
    if (facing.x == direction.x && facing.y == direction.y) {
        flags &= ~(kAvFlagTurnUp | kAvFlagTurnDown);
        return 0;
    }
    const float target = std::atan2(facing.y, facing.x);
    // Wrapping the difference picks the shorter way round: from -3.0 to 3.0 the raw 6.0 becomes
    // about -0.28, a small turn through pi.
    const float diff = Normalise(target - heading);
    if (diff > -kSnapAngle && diff < kSnapAngle) {
        direction = facing;
        heading = target;
    } else {
        // Turning slows as the gap closes but never below 5 radians per second. A gap of 1.0 gives
        // 6.37, so 0.05 s turns 0.32; a gap of 0.5 would give 3.18 and is raised to 5, turning
        // 0.25.
        const float rate = diff > 0 ? std::fmax(5.0f, diff * kTurnFactor) : std::fmin(-5.0f, diff * kTurnFactor);
        float step = rate * elapsed;
        // A long frame must not carry the heading past the target, or it would swing back and
        // forth.
        if (std::fabs(step) > std::fabs(diff)) step = diff;
        heading = Normalise(heading + step);
        direction = {std::cos(heading), std::sin(heading)};
    }
    flags |= diff > 0 ? kAvFlagTurnUp : kAvFlagTurnDown;
    return 1;
}

uint32_t CAgentView::UpdatePosition(Vector3* normal) {
    const PathPos p = AgentGetPosition(agentId);
    // While the agent moves, each update takes the mean of the old and the reported velocity. From
    // 0 towards a steady 100 it goes 50, 75, 87.5.
    if (p.x != position.x || p.y != position.y) {
        const Vector2 v = AgentGetVelocity(agentId);
        velocity.x = 0.5f * (velocity.x + v.x);
        velocity.y = 0.5f * (velocity.y + v.y);
    } else if (velocity.x == 0.0f && velocity.y == 0.0f && p.plane == 0) {
        *normal = groundNormal;
        return 0;
    } else {
        // Reached on the first update after a stop, and on each update of a standing agent on a
        // nonzero plane. The latter therefore keeps calling GroundHeight, which can retry a failed
        // query.
        velocity.x = velocity.y = 0.0f;
    }
    plane = p.plane;
    position.x = p.x;
    position.y = p.y;
    position.z = GroundHeight(p, normal);
    return 1;
}

float CAgentView::GroundHeight(const PathPos& pos, Vector3* normal) {
    // The cached height holds for one exact x, y and plane. The retry flag forces a new query only
    // on nonzero planes.
    if (pos.x != cacheX || pos.y != cacheY || pos.plane != cachePlane ||
        (pos.plane != 0 && (flags & kAvFlagGroundRetry))) {
        float altitude = 0.0f;
        Vector3 n{0.0f, 0.0f, -1.0f};
        PathPos query = pos;
        // The query works on a copy of the position, whose hint is kept afterwards. On failure or
        // a non-finite height the old key, height and normal all stay, so callers get the last
        // good ground.
        if (AgentMapQueryAltitude(query, &altitude, 0.25f * bounds[1].radius, &n) && std::isfinite(altitude)) {
            cacheX = pos.x;
            cacheY = pos.y;
            cachePlane = pos.plane;
            cacheHint = query.hint;
            groundNormal = n;
            // One unit above the ground, since smaller z is higher.
            groundZ = altitude - 1.0f;
            flags &= ~kAvFlagGroundRetry;
        } else {
            flags |= kAvFlagGroundRetry;
        }
    }
    if (normal) *normal = groundNormal;
    return groundZ;
}

// Sets forward and up from the facing and the ground normal. Without either tilt flag the view
// stands upright. The view's own ground tilt takes precedence over the model's flag.
void CAgentView::RecomputeAxes(const Vector3& normal) {
    forward = {direction.x, direction.y, 0.0f};
    up = {0.0f, 0.0f, -1.0f};
    const bool modelTilt = model != HModel::None && (ModelGetFlags(model) & kTiltModelFlag);
    if (!modelTilt && !(flags & kAvFlagGroundTilt)) return;
    if (flags & kAvFlagGroundTilt) {
        up = normal;
    } else {
        // Keeps only the slope along the facing. Facing (1, 0), a normal of (0.6, 0, -0.8) gives k
        // = 0.6 and up = (0.6, 0, -0.8), while the sideways slope (0, 0.6, -0.8) gives k = 0 and
        // an upright view.
        const float f2 = forward.x * forward.x + forward.y * forward.y;
        const float m = normal.x * forward.x + normal.y * forward.y + normal.z * forward.z;
        const float k = f2 > 0.0f ? m / f2 : 0.0f;
        up = {forward.x * k, forward.y * k, 0.0f};
        const float len2 = up.x * up.x + up.y * up.y;
        // Restores unit length, with the negative root because up is -z. The test keeps rounding
        // from putting a negative number under the root.
        up.z = -std::sqrt(len2 < 1.0f ? 1.0f - len2 : 0.0f);
    }
    // Tips forward until it is perpendicular to up: with up = (0.6, 0, -0.8) and facing (1, 0) it
    // becomes (0.8, 0, 0.6). If it has no length, the flat facing is used.
    Vector3 f{-forward.x * up.z, -forward.y * up.z, forward.x * up.x + forward.y * up.y};
    if (!f.Normalize()) f = {direction.x, direction.y, 0.0f};
    forward = f;
}

void CAgentView::PlaceModel() {
    if (model == HModel::None) return;
    // s = forward x up; the model takes the second and third rows of [s forward up].
    Vector3 s{forward.y * up.z - forward.z * up.y, forward.z * up.x - forward.x * up.z,
              forward.x * up.y - forward.y * up.x};
    s.Normalize();
    // Facing +x and upright, s is (0, 1, 0), so the model gets (1, 0, 0) and (0, 0, -1).
    const Vector3 f{s.y, forward.y, up.y};
    const Vector3 u{s.z, forward.z, up.z};
    ModelSetPositionUp(model, position, f, u);
}

void CAgentView::SetGroundTilt(bool on) {
    if (((flags & kAvFlagGroundTilt) != 0) == on) return;
    if (on)
        flags |= kAvFlagGroundTilt;
    else
        flags &= ~kAvFlagGroundTilt;
    // Applied at once, because Update leaves the axes alone while the agent neither turns nor
    // moves.
    Vector3 normal{};
    const PathPos at{position.x, position.y, plane, 0};
    position.z = GroundHeight(at, &normal);
    RecomputeAxes(normal);
    PlaceModel();
}

void CAgentView::SetKeepOpacity(bool on) {
    if (on)
        flags |= kAvFlagKeepOpacity;
    else
        flags &= ~kAvFlagKeepOpacity;
}

// ---- Model -----------------------------------------------------------------------------------------

void CAgentView::AttachModel(HModel newModel) {
    // The old reference is given up before the null test, so attaching None simply clears the
    // model.
    if (model != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(model));
    model = HModel::None;
    if (newModel == HModel::None) return;
    // The view holds its own duplicate of the handle, closed by the next AttachModel or the
    // destructor; DetachModel hands it to the deferred release instead.
    model = HModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(newModel))));
    bool bad = false;
    for (uint32_t i = 0; i < 3; ++i) {
        float radius = 0.0f, high = 0.0f, low = 0.0f;
        ModelGetBounds(model, i, &radius, &high, &low);
        // Bounds are stored already scaled, which is why SetScale multiplies them by a ratio.
        const float r = radius * scale, h = (high - low) * scale;
        if (std::isfinite(r) && std::isfinite(h)) {
            bounds[i] = {r, h};
        } else {
            // Zero keeps NaN and infinity out of the picking tests, the ground query and the ring
            // radius.
            bounds[i] = {0.0f, 0.0f};
            bad = true;
        }
    }
    if (bad) AvLogPrintf(2, L"Agent view %u: model bounds are not finite; radius and height 0", agentId);
    // Done after the bounds, since a ground query uses their radius.
    const PathPos at{position.x, position.y, plane, 0};
    position.z = GroundHeight(at, nullptr);
    PlaceModel();
    if (opacity != 255) ModelSetOpacity(model, opacity);
}

void CAgentView::DetachModel() {
    ED_ASSERT(model != HModel::None, kSource, 20);
    AgentViewDeferRelease(model);
    model = HModel::None;
}

void CAgentView::SetScale(float s, bool applyToModel) {
    // Zero counts as 1; stored as it is, it would be the divisor of the next ratio. Going from
    // scale 2 to 3 gives k = 1.5, so a radius of 20 becomes 30.
    if (s == 0.0f) s = 1.0f;
    const float k = s / scale;
    for (AvBounds& b : bounds) {
        b.radius *= k;
        b.height *= k;
    }
    scale = s;
    if (applyToModel && model != HModel::None) ModelSetScale(model, s);
}

void CAgentView::FadeWithDistance() {
    const float d = AgentViewGetCameraDistance(position);
    uint32_t result;
    // Written as a negation so that a NaN distance also hides the view.
    if (!(d <= kAvFadeEnd)) {
        result = 0;
    } else {
        uint32_t target = maxOpacity;
        // This mode lifts the view's own opacity limit, unless the view keeps it, but the distance
        // fade below still applies.
        if (AgentViewTestModes(kAgentViewModeFullOpacity) && !(flags & kAvFlagKeepOpacity)) target = 255;
        if (d > kAvFadeStart) {
            // The cut grows by 1/250 of the target per unit past the fade start: 50 units at a
            // target of 200 cut 40 and leave 160. The clamp stops the unsigned subtraction from
            // wrapping.
            const long cut = std::lround(double(d - kAvFadeStart) * double(target) * 0.004);
            target = cut >= long(target) ? 0 : target - uint32_t(cut);
        }
        result = target;
    }
    if (result != opacity) {
        opacity = uint8_t(result);
        if (model != HModel::None) ModelSetOpacity(model, opacity);
    }
}

// ---- Picking -------------------------------------------------------------------------------------

bool CAgentView::HoverTest(const Vector3& origin, const Vector3& dir, float maxDistance, float spread) const {
    if (opacity == 0) return false;
    const float d = -(dir.x * dir.x + dir.y * dir.y);
    if (d == 0.0f) return false; // a vertical ray passes near no view
    const float dx = origin.x - position.x, dy = origin.y - position.y;
    // Ray parameter of the closest approach in plan view. From (0, 0) along (1, 0) to a view at
    // (100, 10), t is 100 and the sideways miss below is 10. A spread of 0.05 adds g = 5, so a
    // radius of 8 is enough for a hit.
    const float t = (dx * dir.x + dy * dir.y) / d;
    if (t > maxDistance) return false;
    const float g = t * spread;
    if (!(bounds[1].radius + g >= std::fabs((dir.x * dy - dx * dir.y) / d))) return false;
    // Height of the ray at that same point, compared with the body's span widened by g at both
    // ends.
    const float h = t * dir.z + origin.z;
    return h >= position.z - bounds[1].height - g && h <= position.z + g;
}

bool CAgentView::IntersectModel(HGrModel handle, const Vector3& origin, const Vector3& dir, float* distance) const {
    if (opacity == 0 || !(flags & kAvFlagDrawn)) return false;
    return GrModelIntersect(handle, origin, dir, 0.01f, distance, 0) != 0;
}

void CAgentView::GetVelocity(Vector3* out) {
    const PathPos at{position.x, position.y, plane, 0};
    const float ground = GroundHeight(at, nullptr);
    // Updates maintain only x and y. The vertical part is ten times the gap between the stored
    // height and the ground, so 2 units above it gives -20.
    velocity.z = (position.z - ground) * 10.0f;
    *out = velocity;
}

void CAgentView::GetAttachPoint(uint32_t linkId, Vector3* out) {
    // When the model cannot supply the point, the middle of the body is used, half the height
    // above the feet.
    if ((flags & kAvFlagDrawn) && model != HModel::None && AgentViewGetLinkPoint(model, linkId, out)) return;
    *out = {position.x, position.y, position.z - 0.5f * bounds[1].height};
}

// ---- Flags, selection and tags ---------------------------------------------------------------------

bool CAgentView::TaggedWord(uint32_t w) {
    // Hidden overrides all four reasons for showing a tag.
    return !(w & kAvFlagHidden) && (w & (kAvFlagHoverCandidate | kAvFlagMarked | kAvFlagHighlighted | kAvFlagHoverMark));
}

void CAgentView::SetFlag(uint32_t bits, bool on) {
    // The new word is stored before the report, so a GetTagText override that reads the flags sees
    // the new state.
    const uint32_t old = flags;
    flags = on ? (flags | bits) : (flags & ~bits);
    if (flags != old) ReportTagChange(old, flags, false);
}

void CAgentView::ReportTagChange(uint32_t oldWord, uint32_t newWord, bool force) {
    const bool wasTagged = TaggedWord(oldWord), isTagged = TaggedWord(newWord);
    // Losing the tag is reported even without force and needs no text.
    if (wasTagged && !isTagged) {
        FrameBroadcast(kAvNotifyTagRemoved, intptr_t(agentId), 0);
        return;
    }
    if (!force && TagStyle(oldWord) == TagStyle(newWord) && wasTagged == isTagged) return;
    AvTagLine line1{}, line2{};
    GetTagText(&line1, (newWord & kAvFlagMarked) ? &line2 : nullptr);
    if (line1.text == nullptr) return;
    // Each slot is pointer-sized because the record mixes numbers with text pointers. It lives on
    // this stack frame, so a receiver must not keep its address.
    uintptr_t record[11] = {Word(agentId),
                            1,
                            1,
                            reinterpret_cast<uintptr_t>(line1.text),
                            uintptr_t(intptr_t(TagStyle(newWord))),
                            Word(line1.colour),
                            Word(line1.spare),
                            Word((newWord & kAvFlagMarked) ? 0x100 : 0),
                            reinterpret_cast<uintptr_t>(line2.text),
                            Word(line2.colour),
                            Word(line2.spare)};
    // Marking an untagged, visible view sends an addition; marking one that already shows a tag
    // for hovering only moves the style from -6 to -4 and sends a change.
    FrameBroadcast(wasTagged != isTagged ? kAvNotifyTagAdded : kAvNotifyTagChanged,
                   reinterpret_cast<intptr_t>(record), 0);
}

void CAgentView::SetMarked(bool on) {
    if (((flags & kAvFlagMarked) != 0) == on) return;
    // The player's own model gets no mark effect, though the ring and the tag work as for other
    // agents.
    const bool own = agentId != 0 && agentId == AgentViewGetPlayerAgent();
    if (on) {
        if (!own && model != HModel::None) ModelAddEffect(model, kMarkEffect);
        // There is one ring per view and the highlight owns it, so a mark set or cleared under a
        // highlight leaves it alone.
        if (!(flags & kAvFlagHighlighted)) CreateOverlay(false);
        SetFlag(kAvFlagMarked, true);
    } else {
        if (!own && model != HModel::None) ModelRemoveEffect(model, kMarkEffect);
        if (!(flags & kAvFlagHighlighted)) RemoveOverlay();
        SetFlag(kAvFlagMarked, false);
    }
}

void CAgentView::SetHighlighted(bool on) {
    if (((flags & kAvFlagHighlighted) != 0) == on) return;
    if (on) {
        // CreateOverlay returns before its own removal when views are not shown, so the mark's
        // ring has to be taken down here.
        if (flags & kAvFlagMarked) RemoveOverlay();
        CreateOverlay(true);
        SetFlag(kAvFlagHighlighted, true);
    } else {
        SetFlag(kAvFlagHighlighted, false);
        RemoveOverlay();
        // A mark that was covered by the highlight gets its ring back.
        if (flags & kAvFlagMarked) CreateOverlay(false);
    }
}

void CAgentView::RefreshOverlay() {
    if (!(flags & (kAvFlagHighlighted | kAvFlagMarked))) return;
    // A ring takes its style, radius and colour when created, so picking up new ones means
    // building it again.
    RemoveOverlay();
    CreateOverlay((flags & kAvFlagHighlighted) != 0);
}

void CAgentView::SetHoverMark(bool on) { SetFlag(kAvFlagHoverMark, on); }

void CAgentView::CreateOverlay(bool highlighted) {
    if (!AgentViewsShown()) return;
    AvHighlight h{};
    GetHighlight(highlighted, &h);
    RemoveOverlay(); // one ring at a time
    // The ring entry point may be absent; the view then has no ring and overlay stays 0, which the
    // other methods treat as none.
    if (!AgentViewModules().AgentSelectCreateRing) return;
    overlay = AgentViewModules().AgentSelectCreateRing(h.ringStyle, bounds[1].radius);
    if (!overlay) return;
    const PathPos at{position.x, position.y, plane, 0};
    AV_MODULE_CALL(AvRingPlace, overlay, at, direction);
    AV_MODULE_CALL(AvRingSetColor, overlay, h.colour);
}

void CAgentView::RemoveOverlay() {
    if (!overlay) return;
    AV_MODULE_CALL(AvRingClose, overlay);
    overlay = 0;
}

// ---- Floating texts ------------------------------------------------------------------------------

void CAgentView::ReportNumber(uint32_t a, const void* data, const uint32_t* ref, uint32_t b, uint32_t c) {
    ED_ASSERT(data != nullptr, kSource, 30);
    if (!FloatingTextAllowed(*this)) return;
    // A missing ref is sent as 0. The data pointer is passed on as given, so it must stay valid
    // during the broadcast.
    const AvFloatRecord record{uint32_t(agentId), a, data, ref ? ref[0] : 0u, b, c};
    FrameBroadcast(kAvNotifyNumber, reinterpret_cast<intptr_t>(&record), 0);
}

void CAgentView::ReportEvent(uint32_t a, uint32_t b, uint32_t c) {
    if (!FloatingTextAllowed(*this)) return;
    AvNumberRecord record{};
    record.agent = agentId;
    record.kind = c;
    record.source = b;
    // The unsigned argument carries a signed amount: 0xFFFFFFF6 arrives as -10.
    record.value = int32_t(a);
    FrameBroadcast(kAvNotifyEvent, reinterpret_cast<intptr_t>(&record), 0);
}

void CAgentView::ReportSkill(uint32_t skillId, uint32_t a, uint32_t b, uint32_t c) {
    if (!FloatingTextAllowed(*this)) return;
    const ConstSkillRow* skill = ConstSkillFind(skillId);
    // Without a row there is no name to show, so the text is logged and dropped.
    if (!skill) {
        AvLogPrintf(2, L"Agent view %u: skill %u has no row; floating text dropped", agentId, skillId);
        return;
    }
    AvNumberRecord record{};
    record.agent = agentId;
    record.kind = c;
    record.skillName = TextEncode(skill->name);
    record.labelStyle = 7;
    record.skill = skillId;
    // Floating text mode 0 selects label mode 1; every other mode selects 2.
    record.labelMode = AgentViewGetFloatingTextMode() == 0 ? 1 : 2;
    record.source = b;
    record.value = int32_t(a);
    FrameBroadcast(kAvNotifyEvent, reinterpret_cast<intptr_t>(&record), 0);
}

void CAgentView::ReportEffect(uint32_t p, uint32_t a, uint32_t b, uint32_t c) {
    if (!FloatingTextAllowed(*this)) return;
    // The tag shows a coded text: the text's id is encoded here.
    AvTextRecord record{};
    // The arguments land in different fields than in ReportEvent: a is the colour and b the text
    // style, while c is again the kind.
    record.agent = agentId;
    record.kind = c;
    record.text = TextEncode(p);
    record.colour = a;
    record.textStyle = b;
    FrameBroadcast(kAvNotifyEffect, reinterpret_cast<intptr_t>(&record), 0);
}
