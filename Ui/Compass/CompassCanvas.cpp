/*
 * Shows flags, pings and freehand drawings on the compass face and sends the player's own drawing
 * to the others. Positions are kept in world coordinates; Update stores the current centre and up
 * direction, then places the models and rebuilds the drawing ribbons from them, so everything
 * follows a moving or turning map. A drawing runs through Begin, Continue and End, which fill both
 * the local stroke and a queue of grid points that Send empties at a fixed interval. Strokes from
 * others enter through Received and share the same list, ageing and ribbon code. Models that come
 * or go are followed by Redraw, since AddContent hands the frame the current set.
 */
#include "Ui/Compass/CompassCanvas.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Compass/CompassTarget.h"
#include "Ui/UiApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr char kSource[] = "CompassCanvas";
constexpr uint32_t kStrokeTexture = 50465, kFlagSound = 50466, kRingTexture = 50468, kWaveTexture = 49225;
constexpr uint32_t kPingSound = 63533;
constexpr float kRadius = 0.40625f;
// World inches across one whole face side: 4500 inches reach from the centre to the circle at
// 0.40625 of the side, which makes about 11077.
constexpr float kInchesPerSide = 4500.0f / 0.40625f;
constexpr uint32_t kMaxVertices = 65536;

// Takes over the texture handle: it is closed here whether or not a material came out, so the
// caller must not use it again.
HGrMaterial MaterialOf(HGrTexture t, uint32_t op, uint32_t value, uint32_t sort) {
    const HGrMaterial m = GrMaterialCreate(1, &t, &op, &value, nullptr, nullptr, 992, sort);
    if (t != HGrTexture::None) GrTextureClose(t);
    return m;
}

HGrMaterial Material(uint32_t file, uint32_t textureFlags, uint32_t op, uint32_t value, uint32_t sort) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(file, name);
    return MaterialOf(GrTextureCreateFromFile(name, textureFlags), op, value, sort);
}

// The ribbon's material: the stroke texture under the vertex colours. Without the texture file
// the texture stage would stay empty and every drawing draw black: the ribbons are then plain, a
// white texture keeping their colours and fade.
HGrMaterial StrokeMaterial() {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kStrokeTexture, name);
    int error = 0;
    HGrTexture t = FileExists(name, &error) ? GrTextureCreateFromFile(name, 16) : HGrTexture::None;
    if (t == HGrTexture::None) {
        // The function runs for each new canvas; the static flag limits the message to one per run
        // of the program.
        static bool logged = false;
        if (!logged) LogPrintfA(LogProblem, "CompassCanvas: no stroke texture %u, drawings are plain\n", kStrokeTexture);
        logged = true;
        const Color32 white = 0xFFFFFFFFu;
        t = GrTextureCreateSolidFlags(&white, 16);
    }
    return MaterialOf(t, 4, 482, 4);
}

// Resets the handle as well, so closing twice is harmless and later None checks see that the model
// is gone.
void Close(HGrModel* m) {
    if (*m != HGrModel::None) GrModelClose(*m);
    *m = HGrModel::None;
}

void Place(HGrModel model, float x, float y, float scale) {
    if (model == HGrModel::None) return;
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    // Translate comes before scale so that the model is scaled about its own origin and the
    // position itself is not scaled.
    GrTransTranslate(GrStackObject, Vector3{x, y, 0.0f});
    GrTransScale(GrStackObject, scale);
    GrModelSetTransform(model, 0);
    GrTransPop(GrStackObject, 1);
}

// Here bottom is the upper edge and the larger y, so bottom - top is a positive height.
float Side(const Rect& face) { return std::fmin(face.right - face.left, face.bottom - face.top); }

// A flag's quad: the unit square with the texture coordinates of an image cell.
HGrModel FlagModel(HFrameImageList images, uint32_t cell) {
    if (images == HFrameImageList::None) return HGrModel::None;
    float size[2] = {0.0f, 0.0f}, origin[2] = {0.0f, 0.0f};
    const HGrMaterial material = FrameImageListGetCellTexture(images, cell, size, origin);
    struct Vertex {
        float x, y, z, u, v;
    };
    static_assert(sizeof(Vertex) == 20, "flag vertices are 20 bytes");
    const float u0 = origin[0], v0 = origin[1], u1 = origin[0] + size[0], v1 = origin[1] + size[1];
    // The quad is centred on the origin, so Place puts the flag's middle on the given point. The
    // cell's v0 goes to the upper corners because y grows upward.
    const Vertex v[4] = {{-0.5f, 0.5f, 0.0f, u0, v0},
                         {0.5f, 0.5f, 0.0f, u1, v0},
                         {-0.5f, -0.5f, 0.0f, u0, v1},
                         {0.5f, -0.5f, 0.0f, u1, v1}};
    static const uint16_t kIndices[6] = {0, 2, 3, 0, 3, 1};
    const HGrGeoset geoset = GrGeosetCreate(4, GrFvfPosition | GrFvfTexCoord0, v, 6, kIndices, 0);
    HGrModel model = HGrModel::None;
    if (geoset != HGrGeoset::None) {
        const uintptr_t geometry = static_cast<uintptr_t>(geoset);
        model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        GrGeosetClose(geoset);
    }
    // The material is closed on the failure path too: without a geoset the model stays None and
    // the function still falls through to here.
    if (material != HGrMaterial::None) GrMaterialClose(material);
    if (model != HGrModel::None) GrModelSetLayer(model, 6);
    return model;
}

Color32 WithAlpha(Color32 colour, float alpha) {
    // Clamped first, so an alpha outside 0 to 1 cannot spill into the colour bits; 0.5 becomes
    // 127. The alpha already in the colour is replaced, not multiplied.
    const uint32_t a = uint32_t(std::floor(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
    return (colour & 0x00FFFFFFu) | (a << 24);
}

} // namespace

CompassGridPoint CompassToGrid(const Vector2& world) {
    const auto grid = [](float v) {
        const float r = std::round(v / kCompassGridInches);
        // Far beyond any map: kept in the range the request packs.
        return int32_t(std::clamp(r, -32768.0f, 32767.0f));
    };
    return CompassGridPoint{grid(world.x), grid(world.y)};
}

// Splits the points into requests of at most kCompassMaxSendPoints, in order and under the same
// stroke id. Returns how many requests went out; a refused one does not stop the rest, and a count
// of 0 sends nothing.
uint32_t CompassSendDrawing(uint32_t stroke, const CompassGridPoint* points, uint32_t count) {
    uint32_t sent = 0;
    for (uint32_t first = 0; first < count; first += kCompassMaxSendPoints) {
        const uint32_t n = std::min(kCompassMaxSendPoints, count - first);
        int32_t xy[2 * kCompassMaxSendPoints];
        for (uint32_t i = 0; i < n; ++i) {
            xy[2 * i] = points[first + i].x;
            xy[2 * i + 1] = points[first + i].y;
        }
        sent += CharCliSendCompassDrawing(stroke, xy, n) ? 1 : 0;
    }
    return sent;
}

// Maps a world position to a frame point, pulling anything beyond the limit radius back onto the
// circle in the same direction. The up vector must have length 1, or the rotation would change
// distances.
Vector2 CompassFacePointOnRim(const Vector2& pos, const Vector2& centre, const Vector2& up, const Rect& face,
                              float limit, bool* inside) {
    const float e = (pos.x - centre.x) * kCompassScale, f = (pos.y - centre.y) * kCompassScale;
    // Rotates the offset so that up points to the top of the face. With up = (0, 1) nothing turns;
    // with up = (1, 0) an offset of e = 0.1, f = 0 becomes rx = 0, ry = 0.1, straight up.
    float rx = e * up.y - f * up.x, ry = e * up.x + f * up.y;
    const float q = e * e + f * f;
    const bool in = q <= limit * limit;
    if (!in && q > 0.0f) {
        // For an offset of length 0.8 and a limit of 0.4 the factor is 0.5, so the point keeps its
        // direction and lands on the circle.
        const float k = limit / std::sqrt(q);
        rx *= k;
        ry *= k;
    }
    if (inside) *inside = in;
    // Only the top is added, not face.left: x is counted from the frame's left edge, and ToWorld
    // relies on the same convention.
    return Vector2{(rx + 0.5f) * (face.right - face.left), (ry + 0.5f) * (face.bottom - face.top) + face.top};
}

CompassCanvas::CompassCanvas(FrameId frame, const Rect& face, HFrameImageList flagImages)
    : m_frame(frame), m_face(face), m_flagImages(flagImages) {
    // The queue holds 7 down to 0 and is taken from the front, so the first own drawing gets id 7.
    for (uint32_t id = 0; id < 8; ++id) m_freeStrokeIds.push_back(7 - id);
    m_lastUpdateTime = m_lastPointTime = TimeGetMs();
    m_pings.reserve(kCompassMaxPings);
    // Together with the size check in AddStroke this reservation means adding a stroke never moves
    // the others in memory.
    m_strokes.reserve(kCompassMaxStrokes);
    m_sendPoints.reserve(32);
    m_strokeSet = GrDynasetCreate(kCompassDotFvf, 0);
    const HGrMaterial material = StrokeMaterial();
    if (m_strokeSet != HGrDynaset::None) {
        const uintptr_t geometry = static_cast<uintptr_t>(m_strokeSet);
        m_strokeModel = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        if (m_strokeModel != HGrModel::None) {
            GrModelSetLayer(m_strokeModel, 6);
            // Ribbon vertices are already frame points, so the model keeps an identity placement.
            Place(m_strokeModel, 0.0f, 0.0f, 1.0f);
        }
    }
    if (material != HGrMaterial::None) GrMaterialClose(material);
}

CompassCanvas::~CompassCanvas() {
    for (CompassPing& p : m_pings) ClosePing(p);
    // The model is closed before the vertex set it was built on.
    Close(&m_strokeModel);
    if (m_strokeSet != HGrDynaset::None) GrDynasetClose(m_strokeSet);
    for (Flag& f : m_flags) Close(&f.model);
}

void CompassCanvas::SetRect(const Rect& face) { m_face = face; }

void CompassCanvas::AddContent(FrameId frame) {
    if (m_strokeModel != HGrModel::None) FrameAddModels(frame, 1, &m_strokeModel, 4);
    for (CompassPing& p : m_pings) {
        if (p.wave != HGrModel::None) FrameAddModels(frame, 1, &p.wave, 8);
        if (p.ring != HGrModel::None) FrameAddModels(frame, 1, &p.ring, 8);
    }
    for (Flag& f : m_flags)
        if (f.model != HGrModel::None) FrameAddModels(frame, 1, &f.model, 8);
}

void CompassCanvas::Update(const Vector2& centre, const Vector2& up, float dt) {
    // The three updates below read these two members, so they have to be stored first.
    m_centre = centre;
    m_up = up;
    UpdatePings(dt);
    UpdateFlags();
    UpdateDrawings(dt);
}

// Undoes the rotation and scale of CompassFacePointOnRim, without its pull to the rim. On a 256
// face with up = (0, 1), x = 232 at mid height gives fx = 232 / 256 - 0.5 = 0.40625 and so a point
// 4500 inches along x from the centre. An empty face answers with the centre.
Vector2 CompassCanvas::ToWorld(const Vector2& point) const {
    const float w = m_face.right - m_face.left, h = m_face.bottom - m_face.top;
    if (!(w > 0.0f) || !(h > 0.0f)) return m_centre;
    const float fx = point.x / w - 0.5f, fy = (point.y - m_face.top) / h - 0.5f;
    return Vector2{m_centre.x + (fy * m_up.x + fx * m_up.y) * kInchesPerSide,
                   m_centre.y + (fy * m_up.y - fx * m_up.x) * kInchesPerSide};
}

bool CompassCanvas::Inside(const Vector2& point) const {
    const float w = m_face.right - m_face.left, h = m_face.bottom - m_face.top;
    if (!(w > 0.0f) || !(h > 0.0f)) return false;
    const float fy = (point.y - m_face.top) / h - 0.5f, fx = point.x / w - 0.5f;
    // The left side is a squared distance in parts of the face, so the constant has to be a
    // squared radius as well.
    return fy * fy + fx * fx < kCompassInside;
}

// A canvas without a frame (a benchmark's) draws nothing.
void CompassCanvas::Redraw() {
    if (m_frame) FrameInvalidate(m_frame);
}

// ---- Flags ---------------------------------------------------------------------------------------

void CompassCanvas::FlagMoved(uint32_t slot, const SvcPathPos& at, bool onMarker) {
    if (slot >= 8) {
        LogPrintfA(LogProblem, "CompassCanvas: flag of slot %u ignored\n", slot);
        return;
    }
    Flag& f = m_flags[slot];
    // A removal is a position with neither coordinate finite and plane 0; anything else places or
    // moves the flag.
    if (std::isfinite(at.x) || std::isfinite(at.y) || at.plane != 0) {
        if (f.model == HGrModel::None) {
            // The cell is chosen only when the model is made, so a later move keeps the picture
            // even if onMarker differs. Slots 4-7 share cell 1, and a marker adds 4: slot 2 uses
            // cell 2 or 6, slot 6 uses cell 1 or 5.
            f.cell = (slot < 4 ? slot : 1) + (onMarker ? 4 : 0);
            f.model = FlagModel(m_flagImages, f.cell);
        }
        wchar_t name[kFilePackedNameSize];
        FileIdToName(kFlagSound, name);
        UiSoundPlay(name, false);
        f.x = at.x;
        f.y = at.y;
        // The flag of this slot stands in the world where the compass shows it.
        const PathPos where{at.x, at.y, at.plane, at.hint};
        AgentViewPlaceFlag(slot, &where);
    } else {
        AgentViewRemoveFlag(slot);
        Close(&f.model);
    }
    Redraw();
}

void CompassCanvas::UpdateFlags() {
    // The flag is 32 units on a 256 face and scales along with it: 16 units on a 128 face.
    const float scale = Side(m_face) / 256.0f * 32.0f;
    for (Flag& f : m_flags) {
        if (f.model == HGrModel::None) continue;
        // Flags outside the shown area stay visible on the circle, pointing in their direction.
        f.point = CompassFacePointOnRim(Vector2{f.x, f.y}, m_centre, m_up, m_face, kRadius, nullptr);
        Place(f.model, f.point.x, f.point.y, scale);
    }
}

// ---- Pings ---------------------------------------------------------------------------------------

void CompassCanvas::PingAgent(AgentId agent) {
    // Agent 0 must be stopped here, because AddPing takes 0 to mean a ping at a fixed point.
    if (agent) AddPing(agent, Vector2{0.0f, 0.0f}, kCompassPingRed);
}

void CompassCanvas::PingPoint(const Vector2& world, Color32 colour) { AddPing(0, world, colour); }

void CompassCanvas::AddPing(AgentId agent, const Vector2& world, Color32 colour) {
    // When the list is full the new ping is dropped; a running one is not cut short to make room.
    if (m_pings.size() >= kCompassMaxPings) return;
    CompassPing p{};
    p.agent = agent;
    p.colour = colour;
    p.followsAgent = agent ? 1 : 0;
    p.x = world.x;
    p.y = world.y;
    if (agent) {
        Vector2 at{};
        // An agent without a known position leaves before any model is made, so there is nothing
        // to close.
        if (!CompassAgents().position(agent, &at)) return;
        p.x = at.x;
        p.y = at.y;
    }
    const HGrMaterial ring = Material(kRingTexture, 32, 4, 410, 0);
    p.ring = GrModelCreateQuad(Rect{-0.5f, -0.5f, 0.5f, 0.5f}, 0, 0.0f, ring);
    if (ring != HGrMaterial::None) GrMaterialClose(ring);
    if (p.ring != HGrModel::None) GrModelSetLayer(p.ring, 6);
    const float w = m_face.right - m_face.left, h = m_face.bottom - m_face.top;
    const HGrMaterial wave = Material(kWaveTexture, 32, 4, 2458, 0);
    // The disc is built around the middle of a face that starts at 0; the Place call below lifts
    // it by the face's top edge, which is where the strip for the buttons ends.
    p.wave = GrModelCreateDisc(Vector3{w * 0.5f, h * 0.5f, 0.0f}, 16, Side(m_face) * kRadius, 0, wave);
    if (wave != HGrMaterial::None) GrMaterialClose(wave);
    if (p.wave != HGrModel::None) {
        GrModelSetLayer(p.wave, 6);
        Place(p.wave, 0.0f, m_face.top, 1.0f);
    }
    // The sound plays only while the frame is visible, but the ping is added either way.
    if (m_frame && FrameIsVisible(m_frame)) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(kPingSound, name);
        p.sound = SndPlay(name, 0);
    }
    m_pings.push_back(p);
    Redraw();
}

// Releases the handles a ping owns; it has to run before the entry is erased from the list.
void CompassCanvas::ClosePing(CompassPing& p) {
    Close(&p.ring);
    Close(&p.wave);
    if (p.sound != HSound::None) SndRelease(p.sound, 0);
    p.sound = HSound::None;
}

void CompassCanvas::UpdatePings(float dt) {
    for (size_t i = 0; i < m_pings.size();) {
        CompassPing& p = m_pings[i];
        p.age += dt;
        Vector2 at{p.x, p.y};
        // The position is asked only for an agent ping and refreshes at as a side effect; a point
        // ping keeps its stored place. The ping ends when its time is up or the agent's position
        // can no longer be read.
        if (p.age > kCompassPingLife || (p.followsAgent && !CompassAgents().position(p.agent, &at))) {
            ClosePing(p);
            m_pings.erase(m_pings.begin() + ptrdiff_t(i));
            Redraw();
            continue;
        }
        // Advanced only for a ping that stays: after an erase the next one already sits at index
        // i.
        ++i;
        // An agent ping follows its agent with a wave twice as large.
        const float k = p.followsAgent ? 2.0f : 1.0f;
        p.x = at.x;
        p.y = at.y;
        // The animation repeats each second. Half a second in, e = 0.5 and the alpha factor is 1 -
        // 0.25 = 0.75; it nears 0 just before the next beat.
        const float e = std::fmod(p.age, 1.0f);
        const float alpha = float(p.colour >> 24) / 255.0f;
        const Color32 faded = WithAlpha(p.colour, alpha * (1.0f - e * e));
        // The first wave grows over the full range, later ones to 0.4 of it: l is 0.5 at age 0.5
        // but 0.2 at age 1.5. The lower bound keeps k / l finite at the start of a beat.
        float l = p.age >= 1.0f ? e * 0.4f : e;
        l = std::fmax(l, 0.001f);
        if (p.wave != HGrModel::None) {
            GrModelSetColor(p.wave, &faded);
            const float dx = p.x - m_centre.x, dy = p.y - m_centre.y;
            // The ping's offset from the centre, turned into face directions, where 1 is the
            // circle's 4500 inches. Halved below, since the radius covers half of the texture: a
            // ping 4500 inches to the right gives q0 = -1 and a shift of -0.5, as moving the
            // coordinates one way moves the picture the other way.
            const float q0 = (dy * m_up.x - dx * m_up.y) / 4500.0f, q1 = (dx * m_up.x + dy * m_up.y) / 4500.0f;
            GrTransPush(GrStackTexture);
            GrTransLoadIdentity(GrStackTexture);
            // The scale sits between two opposite shifts, so the wave grows about the texture's
            // middle instead of its corner.
            GrTransTranslate(GrStackTexture, Vector3{0.5f, 0.5f, 0.0f});
            GrTransScale(GrStackTexture, k / l);
            GrTransTranslate(GrStackTexture, Vector3{-0.5f, -0.5f, 0.0f});
            GrTransTranslate(GrStackTexture, Vector3{q0 * 0.5f, q1 * 0.5f, 0.0f});
            GrModelSetTextureTransform(p.wave, 0);
            GrTransPop(GrStackTexture, 1);
        }
        if (p.ring != HGrModel::None) {
            const Vector2 point =
                CompassFacePointOnRim(Vector2{p.x, p.y}, m_centre, m_up, m_face, kCompassStrokeRim, nullptr);
            // The ring has a fixed size of 19.2 frame units, whatever the size of the face.
            Place(p.ring, point.x, point.y, 19.2f);
            // The ring stays solid for two beats. At age 2 a new beat starts with e = 0, so
            // switching to the faded colour causes no visible jump.
            const Color32 ring = p.age > 2.0f ? faded : p.colour;
            GrModelSetColor(p.ring, &ring);
        }
    }
}

// ---- Drawings ------------------------------------------------------------------------------------

CompassStroke* CompassCanvas::Find(uint32_t owner, uint32_t id) {
    for (CompassStroke& s : m_strokes)
        if (s.owner == owner && s.id == id) return &s;
    return nullptr;
}

const CompassStroke* CompassCanvas::FindStroke(uint32_t owner, uint32_t id) const {
    return const_cast<CompassCanvas*>(this)->Find(owner, id);
}

CompassStroke* CompassCanvas::AddStroke(uint32_t owner, uint32_t id, Color32 colour) {
    if (m_strokes.size() >= kCompassMaxStrokes) {
        LogPrintfA(LogProblem, "CompassCanvas: drawing %u of %u dropped, %u drawings shown\n", id, owner,
                   uint32_t(m_strokes.size()));
        return nullptr;
    }
    m_strokes.push_back(CompassStroke{owner, id, colour, {}});
    m_strokes.back().points.reserve(16);
    return &m_strokes.back();
}

void CompassCanvas::DeleteStroke(size_t index) {
    // Owner 0 is the player, and only those ids come from the local pool. The freed id joins the
    // end of the queue, so it is reused as late as possible.
    if (m_strokes[index].owner == 0) m_freeStrokeIds.push_back(m_strokes[index].id);
    m_strokes.erase(m_strokes.begin() + ptrdiff_t(index));
}

void CompassCanvas::Queue(const Vector2& world) { m_sendPoints.push_back(CompassToGrid(world)); }

void CompassCanvas::Begin(const Vector2& point) {
    // Send labels the queued points with m_ownStroke. Starting a new stroke while points of the
    // last one still wait would send them under the wrong id, so Begin does nothing until the
    // queue has been emptied.
    if (!m_sendPoints.empty()) return;
    uint32_t id = m_nextStrokeId;
    if (!m_freeStrokeIds.empty()) {
        id = m_freeStrokeIds.front();
        m_freeStrokeIds.pop_front();
    } else {
        ++m_nextStrokeId;
    }
    CompassStroke* s = AddStroke(0, id, kCompassStrokeWhite);
    if (!s) {
        // The stroke list was full; the id goes back to the pool so that it is not lost.
        m_freeStrokeIds.push_back(id);
        return;
    }
    m_ownStroke = id;
    const Vector2 w = ToWorld(point);
    // Two equal points: the first stays as the start, the second is the moving end that Continue
    // drags along.
    s->points.push_back(CompassStrokePoint{0, 0.0f, w.x, w.y});
    s->points.push_back(CompassStrokePoint{0, 0.0f, w.x, w.y});
    m_lastPointTime = TimeGetMs();
    m_drawing = 1;
}

void CompassCanvas::Continue(const Vector2& point) {
    if (!m_drawing) return;
    CompassStroke* s = Find(0, m_ownStroke);
    if (!s || s->points.empty()) return;
    const Vector2 w = ToWorld(point);
    const uint32_t now = TimeGetMs();
    // Within the sample interval only the last point moves; after it, a new point is added and
    // queued. The signed difference stays correct when the millisecond clock wraps around.
    if (int32_t(now - m_lastPointTime) > int32_t(kCompassSampleMs)) {
        m_lastPointTime = now;
        // The start point is queued only now, just before the first sample, so that a plain click
        // leaves nothing but End's single point in the queue.
        if (m_sendPoints.empty() && s->points.size() == 2) Queue(Vector2{s->points[0].x, s->points[0].y});
        s->points.push_back(CompassStrokePoint{0, 0.0f, w.x, w.y});
        Queue(w);
    } else {
        s->points.back().x = w.x;
        s->points.back().y = w.y;
    }
}

void CompassCanvas::End(const Vector2& point) {
    if (!m_drawing) return;
    m_drawing = 0;
    const Vector2 w = ToWorld(point);
    for (size_t i = 0; i < m_strokes.size(); ++i) {
        CompassStroke& s = m_strokes[i];
        // Owner and id are both compared, as another owner's stroke may carry the same number.
        if (s.owner != 0 || s.id != m_ownStroke || s.points.empty()) continue;
        s.points.back().x = w.x;
        s.points.back().y = w.y;
        Queue(w);
        if (s.points.size() <= 2 && m_sendPoints.size() == 1) {
            // A click: the others see the single point as a ping.
            PingPoint(w, kCompassPingRed);
            // The stroke goes, but m_ownStroke keeps its value, so the queued point is still sent
            // under that id. The reference s is invalid after this, hence the return without
            // another use of it.
            DeleteStroke(i);
        }
        return;
    }
}

// Appends points sent by another owner to that stroke, creating it at need. A single point for an
// unknown stroke is a click and becomes a ping; for a known stroke it is a normal continuation.
void CompassCanvas::Received(uint32_t owner, uint32_t stroke, uint32_t count, const int32_t* xy) {
    if (count == 0 || !xy) return;
    // A count above what one request may carry is dropped whole, before xy is read.
    if (count > kCompassMaxSendPoints) {
        LogPrintfA(LogProblem, "CompassCanvas: drawing of %u with %u points dropped\n", owner, count);
        return;
    }
    CompassStroke* s = Find(owner, stroke);
    if (!s) {
        if (count == 1) {
            PingPoint(CompassFromGrid(xy[0], xy[1]), kCompassPingRed);
            return;
        }
        s = AddStroke(owner, stroke, kCompassStrokeWhite);
        if (!s) return;
    }
    const uint32_t now = TimeGetMs();
    for (uint32_t i = 0; i < count; ++i) {
        const Vector2 w = CompassFromGrid(xy[2 * i], xy[2 * i + 1]);
        // The points arrive together but fall due one sample interval apart, so the line grows at
        // about the pace it was drawn: the third point is due three intervals from now.
        s->points.push_back(CompassStrokePoint{now + kCompassSampleMs * (i + 1), 0.0f, w.x, w.y});
    }
}

// Replaces the drawing shown before it, so at most one exists; a count of 0 or a null pointer just
// removes it. The points are due at once and fade together.
void CompassCanvas::Show(uint32_t count, const void* points) {
    for (size_t i = 0; i < m_strokes.size(); ++i)
        if (m_strokes[i].owner == kCompassShownOwner && m_strokes[i].id == kCompassShownOwner) {
            DeleteStroke(i);
            break;
        }
    if (count == 0 || !points) return;
    CompassStroke* s = AddStroke(kCompassShownOwner, kCompassShownOwner, kCompassShownColour);
    if (!s) return;
    const uint32_t now = TimeGetMs();
    const auto* bytes = static_cast<const uint8_t*>(points);
    for (uint32_t i = 0; i < count; ++i) {
        float xy[2];
        // Reads the first two floats of each 16-byte record; copying the bytes avoids any demand
        // on the buffer's alignment.
        std::memcpy(xy, bytes + 16 * size_t(i), sizeof xy);
        s->points.push_back(CompassStrokePoint{now, 0.0f, xy[0], xy[1]});
    }
}

void CompassCanvas::Send(uint32_t now) {
    // The unsigned difference is correct across a wrap of the clock, and the time is stored before
    // the early return so that no interval is counted twice.
    const uint32_t elapsed = now - m_lastUpdateTime;
    m_lastUpdateTime = now;
    if (elapsed < m_sendCountdown) {
        m_sendCountdown -= elapsed;
        return;
    }
    // The overshoot is taken off the next wait to keep the rhythm: with 30 ms left and 50 ms
    // passed, the next wait is 20 ms shorter. The cap keeps the new wait at 1 ms or more after a
    // long stall.
    const uint32_t over = std::min(elapsed - m_sendCountdown, kCompassSendMs - 1);
    m_sendCountdown = kCompassSendMs - over;
    // A long stall can queue more than a request carries: several requests, in order.
    if (!m_sendPoints.empty()) CompassSendDrawing(m_ownStroke, m_sendPoints.data(), uint32_t(m_sendPoints.size()));
    // The queue is emptied whether or not the requests were accepted, which also lets Begin start
    // a new stroke.
    m_sendPoints.clear();
}

// Sends what is queued, ages the points, drops the faded ones, then rebuilds the ribbons from
// nothing, since the centre and the up direction may have changed since the last update.
void CompassCanvas::UpdateDrawings(float dt) {
    const uint32_t now = TimeGetMs();
    Send(now);
    for (size_t i = 0; i < m_strokes.size();) {
        // The reference is used only up to DeleteStroke below; an index that was not erased is
        // advanced at the end.
        CompassStroke& s = m_strokes[i];
        auto& pts = s.points;
        // A point ages once it is due: each fades 5 s after it appeared.
        for (CompassStrokePoint& p : pts)
            if (p.due == 0 || int32_t(now - p.due) >= 0) p.age += dt;
        pts.erase(std::remove_if(pts.begin(), pts.end(),
                                 [](const CompassStrokePoint& p) { return p.age > kCompassStrokeFade; }),
                  pts.end());
        // The own stroke being drawn stays while the pointer is down.
        if (pts.empty() && !(m_drawing && s.owner == 0 && s.id == m_ownStroke)) {
            DeleteStroke(i);
            continue;
        }
        ++i;
    }
    m_vertices.clear();
    m_indices.clear();
    for (const CompassStroke& s : m_strokes)
        if (s.points.size() >= 2) Ribbon(s);
    // Checked only after the vertices are built, so Vertices still returns them when there is no
    // dynamic set.
    if (m_strokeSet == HGrDynaset::None) return;
    // An empty result is written too, with counts of 0; otherwise the last faded drawing would
    // stay in the set.
    const uint32_t vertexCount = uint32_t(m_vertices.size()), indexCount = uint32_t(m_indices.size());
    if (void* out = GrDynasetLockVertices(m_strokeSet, vertexCount); out && vertexCount)
        std::copy(m_vertices.begin(), m_vertices.end(), static_cast<CompassDotVertex*>(out));
    if (uint16_t* out = GrDynasetLockIndices(m_strokeSet, indexCount); out && indexCount)
        std::copy(m_indices.begin(), m_indices.end(), out);
    GrDynasetUnlockIndices(m_strokeSet);
    if (vertexCount) GrDynasetUnlockVertices(m_strokeSet, Vector3{0.0f, 0.0f, 0.0f}, Vector3{256.0f, 256.0f, 256.0f});
    else GrDynasetUnlockVertices(m_strokeSet, Vector3{0.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, 0.0f});
}

// The pointer holds until the next update, which clears and refills the array.
const CompassDotVertex* CompassCanvas::Vertices() const { return m_vertices.empty() ? nullptr : m_vertices.data(); }

// Turns one stroke into a textured strip: a smooth curve through its points, four samples per
// segment, two vertices per sample. It needs at least two points, as with fewer the vertex count
// below would wrap around.
void CompassCanvas::Ribbon(const CompassStroke& s) {
    const size_t k = s.points.size();
    // Each of the k - 1 segments gives 4 samples of 2 vertices, and the last point adds 2 more: k
    // = 3 makes 2 x 8 + 2 = 18.
    const size_t vertices = 8 * k - 6;
    if (m_vertices.size() + vertices > kMaxVertices) return; // 16-bit indices: the rest waits for room
    const uint32_t now = TimeGetMs();
    m_faces.clear();
    m_alphas.clear();
    for (const CompassStrokePoint& p : s.points) {
        m_faces.push_back(CompassFacePointOnRim(Vector2{p.x, p.y}, m_centre, m_up, m_face, kCompassStrokeRim, nullptr));
        float alpha;
        // A foreign point fades in over the 25 ms before it is due: 10 ms ahead, alpha is 1 - 0.4
        // = 0.6. Earlier than that the value is negative and is raised to 0 below.
        if (p.due != 0 && int32_t(p.due - now) > 0 && s.owner != 0) alpha = 1.0f - float(p.due - now) * 0.04f;
        else alpha = 1.0f - (0.2f * p.age) * (0.2f * p.age);
        m_alphas.push_back(std::fmax(alpha, 0.0f));
    }
    const float w = m_face.right - m_face.left, h = m_face.bottom - m_face.top;
    const float cx = 0.5f * w, cy = m_face.top + 0.5f * h;
    const float rimX = kCompassStrokeRim * w, rimY = kCompassStrokeRim * h;
    Vector2 lastTangent{0.0f, 0.0f};
    const auto emit = [&](Vector2 p, Vector2 t, float alpha, float v) {
        const float len = std::sqrt(t.x * t.x + t.y * t.y);
        if (len > 0.0f) t = Vector2{t.x / len, t.y / len};
        else t = lastTangent;
        // Where the line doubles back the direction is reversed, so the left and right vertices do
        // not swap and twist the strip.
        if (t.x * lastTangent.x + t.y * lastTangent.y < 0.0f) t = Vector2{-t.x, -t.y};
        lastTangent = t;
        // The normal, with the half width built in: the strip is 3.84 frame units wide on a face
        // of any size.
        const Vector2 n{-1.92f * t.y, 1.92f * t.x};
        const Color32 colour = WithAlpha(s.colour, alpha);
        m_vertices.push_back(CompassDotVertex{p.x - n.x, p.y - n.y, 0.0f, colour, 0.0f, v});
        m_vertices.push_back(CompassDotVertex{p.x + n.x, p.y + n.y, 0.0f, colour, 0.5f, v});
    };
    const uint32_t first = uint32_t(m_vertices.size());
    for (size_t i = 0; i + 1 < k; ++i) {
        // At the two ends the missing neighbour is replaced by the end point itself. With only two
        // points, p0 equals p1 and p3 equals p2.
        const Vector2 p0 = m_faces[i ? i - 1 : 0], p1 = m_faces[i], p2 = m_faces[i + 1];
        const Vector2 p3 = m_faces[i + 2 < k ? i + 2 : i + 1];
        // The coefficients of a Catmull-Rom cubic, which passes through p1 at t = 0 and p2 at t =
        // 1. For values 0, 0, 8, 8 they are a = -8, b = 12, c = 4, giving 4 at t = 0.5 and 8 at t
        // = 1.
        const Vector2 a{0.5f * (3.0f * p1.x - 3.0f * p2.x + p3.x - p0.x), 0.5f * (3.0f * p1.y - 3.0f * p2.y + p3.y - p0.y)};
        const Vector2 b{p0.x - 2.5f * p1.x + 2.0f * p2.x - 0.5f * p3.x, p0.y - 2.5f * p1.y + 2.0f * p2.y - 0.5f * p3.y};
        const Vector2 c{0.5f * (p2.x - p0.x), 0.5f * (p2.y - p0.y)};
        for (uint32_t j = 0; j < 4; ++j) {
            const float t = 0.25f * float(j);
            Vector2 p{((a.x * t + b.x) * t + c.x) * t + p1.x, ((a.y * t + b.y) * t + c.y) * t + p1.y};
            // The sample at j = 0 is the stroke point itself, already limited to the rim; only
            // those between can bulge out past it.
            if (j) {
                // An interpolated sample beyond the circle goes onto its rim.
                const float ex = (p.x - cx) / w, ey = (p.y - cy) / h;
                const float q = ex * ex + ey * ey;
                if (q > kCompassStrokeRim * kCompassStrokeRim) {
                    const float f = 1.0f / std::sqrt(q);
                    p = Vector2{cx + ex * f * rimX, cy + ey * f * rimY};
                }
            }
            // The derivative of the cubic gives the line's direction at this sample.
            const Vector2 tangent{(3.0f * a.x * t + 2.0f * b.x) * t + c.x, (3.0f * a.y * t + 2.0f * b.y) * t + c.y};
            // The texture's v is 0 at the first sample, 0.25 along the middle and 0.5 at the last,
            // so the texture's end parts appear only on the first and last quads.
            emit(p, tangent, m_alphas[i], i == 0 && j == 0 ? 0.0f : 0.25f);
        }
        // A segment's end is the next one's start, so t = 1 is emitted for the last segment only.
        if (i + 2 == k) {
            const Vector2 tangent{3.0f * a.x + 2.0f * b.x + c.x, 3.0f * a.y + 2.0f * b.y + c.y};
            emit(p2, tangent, m_alphas[i + 1], 0.5f);
        }
    }
    const uint32_t samples = uint32_t(m_vertices.size() - first) / 2;
    // Two triangles join each sample to the next; from vertex 0 the indices are 0, 2, 1 and 1, 2,
    // 3. Starting at first keeps this strip apart from those already in the shared buffer, and the
    // room check above keeps the indices within 16 bits.
    for (uint32_t sIndex = 0; sIndex + 1 < samples; ++sIndex) {
        const uint16_t l = uint16_t(first + 2 * sIndex);
        const uint16_t quad[6] = {l, uint16_t(l + 2), uint16_t(l + 1), uint16_t(l + 1), uint16_t(l + 2), uint16_t(l + 3)};
        m_indices.insert(m_indices.end(), quad, quad + 6);
    }
    // The room check relies on the predicted count, so a change to the sampling must change that
    // formula too.
    ED_ASSERT(m_vertices.size() - first == vertices, kSource, 10);
}
