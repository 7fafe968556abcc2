// CompassCanvas: the layer of the compass on which the party acts: the eight command flags (slot
// 0 the party flag, 1-7 the hero flags), pings, and the lines the party draws.
//
// Flags appear when the character service reports them moved (hero flag or party flag) and
// stay on the rim in their direction when they are farther than the compass shows. Pings (at
// most eight at a time) mark a point or follow an agent for 3 s. Drawings: a press on the face
// begins a stroke, moving adds a point at most every 25 ms, the release ends it; the points go
// to the server in grid units of 96 inches every 250 ms, never more than 16 to a request (a
// longer queue leaves as several requests in order). A click without movement pings instead.
// Drawings of others are replayed point by point over 25 ms a point; every point fades out
// 5 s after it appeared. Received data (drawings, pings) comes from other players: a point
// count above what a request carries or a stroke beyond the table's room is logged and dropped.
//
// Times come from TimeGetMs (the event system's clock) and the frame's elapsed seconds.
// Threads: the main thread only.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Snd/SndSound.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/Compass/CompassTarget.h"

#include <cstdint>
#include <deque>
#include <vector>

struct SvcPathPos;

constexpr uint32_t kCompassMaxPings = 8;
constexpr uint32_t kCompassMaxSendPoints = 16;  // points one drawing request carries
constexpr uint32_t kCompassMaxStrokes = 64;     // stroke records at a time
constexpr uint32_t kCompassShownOwner = 0xFFFFFFFFu; // the drawing given by control message 73
constexpr Color32 kCompassPingRed = 0xFFFF0000u;
constexpr Color32 kCompassShownColour = 0xFFFFFF20u; // red 255, green 255, blue 32
constexpr Color32 kCompassStrokeWhite = 0xFFFFFFFFu;
constexpr float kCompassPingLife = 3.0f;
constexpr float kCompassStrokeFade = 5.0f;
constexpr uint32_t kCompassSendMs = 250, kCompassSampleMs = 25;
constexpr float kCompassStrokeRim = 0.375f;
constexpr float kCompassGridInches = 96.0f;

// A grid point: world inches / 96, rounded.
struct CompassGridPoint {
    int32_t x, y;
};
CompassGridPoint CompassToGrid(const Vector2& world);
inline Vector2 CompassFromGrid(int32_t x, int32_t y) {
    return Vector2{float(x) * kCompassGridInches, float(y) * kCompassGridInches};
}
// Sends the grid points of a stroke as drawing requests of at most 16 points each, in order;
// the number of requests that went out.
uint32_t CompassSendDrawing(uint32_t stroke, const CompassGridPoint* points, uint32_t count);
// A world position on the face, moved onto the circle of radius `limit` (in face sides) when
// it lies beyond; *inside says whether it was within.
Vector2 CompassFacePointOnRim(const Vector2& pos, const Vector2& centre, const Vector2& up, const Rect& face,
                              float limit, bool* inside);

struct CompassPing {
    float age;
    AgentId agent; // 0 = a point ping
    Color32 colour;
    HGrModel ring;
    HGrModel wave;
    float x, y;
    HSound sound;
    uint32_t followsAgent;
};

struct CompassStrokePoint {
    uint32_t due; // ms of TimeGetMs; 0 = at once
    float age;    // s
    float x, y;   // world inches
};

struct CompassStroke {
    uint32_t owner; // 0 the local player, an agent for a party member, kCompassShownOwner
    uint32_t id;
    Color32 colour;
    std::vector<CompassStrokePoint> points;
};

class CompassCanvas {
public:
    CompassCanvas(FrameId frame, const Rect& face, HFrameImageList flagImages);
    ~CompassCanvas();
    CompassCanvas(const CompassCanvas&) = delete;
    CompassCanvas& operator=(const CompassCanvas&) = delete;

    void SetRect(const Rect& face);
    void AddContent(FrameId frame);
    // Pings, then flags, then drawings.
    void Update(const Vector2& centre, const Vector2& up, float dt);

    // A frame point back in world inches with the last centre and up direction.
    Vector2 ToWorld(const Vector2& point) const;
    bool Inside(const Vector2& point) const;

    // ---- Flags -------------------------------------------------------------------------------
    // The flag of a slot moved to a position, or was removed (+infinity and plane 0). onMarker
    // picks the image cell 4 higher. A slot above 7 is logged and ignored.
    void FlagMoved(uint32_t slot, const SvcPathPos& at, bool onMarker);
    bool FlagShown(uint32_t slot) const { return slot < 8 && m_flags[slot].model != HGrModel::None; }
    uint32_t FlagCell(uint32_t slot) const { return slot < 8 ? m_flags[slot].cell : 0; }
    Vector2 FlagPoint(uint32_t slot) const { return slot < 8 ? m_flags[slot].point : Vector2{0.0f, 0.0f}; }

    // ---- Pings -------------------------------------------------------------------------------
    void PingAgent(AgentId agent);
    void PingPoint(const Vector2& world, Color32 colour);
    uint32_t PingCount() const { return uint32_t(m_pings.size()); }
    const CompassPing& Ping(uint32_t i) const { return m_pings[i]; }

    // ---- Drawings ----------------------------------------------------------------------------
    void Begin(const Vector2& point);
    void Continue(const Vector2& point);
    void End(const Vector2& point);
    void Received(uint32_t owner, uint32_t stroke, uint32_t count, const int32_t* xy);
    // Points of 16 bytes whose first two floats are x, y in world inches.
    void Show(uint32_t count, const void* points);
    bool Drawing() const { return m_drawing != 0; }
    uint32_t QueuedPoints() const { return uint32_t(m_sendPoints.size()); }
    const CompassStroke* FindStroke(uint32_t owner, uint32_t id) const;
    uint32_t StrokeCount() const { return uint32_t(m_strokes.size()); }
    uint32_t OwnStroke() const { return m_ownStroke; }
    // The ribbon of the last update.
    uint32_t VertexCount() const { return uint32_t(m_vertices.size()); }
    const CompassDotVertex* Vertices() const;

private:
    struct Flag {
        HGrModel model = HGrModel::None;
        float x = 0.0f, y = 0.0f;
        uint32_t cell = 0;
        Vector2 point{0.0f, 0.0f};
    };
    void Redraw();
    void UpdatePings(float dt);
    void UpdateFlags();
    void UpdateDrawings(float dt);
    void Send(uint32_t now);
    void AddPing(AgentId agent, const Vector2& world, Color32 colour);
    void ClosePing(CompassPing& p);
    CompassStroke* Find(uint32_t owner, uint32_t id);
    CompassStroke* AddStroke(uint32_t owner, uint32_t id, Color32 colour);
    void DeleteStroke(size_t index);
    void Ribbon(const CompassStroke& s);
    void Queue(const Vector2& world);

    FrameId m_frame;
    Rect m_face;
    HFrameImageList m_flagImages;
    Flag m_flags[8];
    HGrDynaset m_strokeSet = HGrDynaset::None;
    HGrModel m_strokeModel = HGrModel::None;
    std::deque<uint32_t> m_freeStrokeIds;
    uint32_t m_nextStrokeId = 8;
    uint32_t m_lastPointTime = 0;
    uint32_t m_lastUpdateTime = 0;
    uint32_t m_drawing = 0;
    std::vector<CompassPing> m_pings;
    uint32_t m_ownStroke = 0;
    std::vector<CompassStroke> m_strokes;
    std::vector<CompassGridPoint> m_sendPoints;
    uint32_t m_sendCountdown = kCompassSendMs;
    Vector2 m_centre{0.0f, 0.0f};
    Vector2 m_up{0.0f, 1.0f};
    // Scratch of the ribbon, kept between frames.
    std::vector<Vector2> m_faces;
    std::vector<float> m_alphas;
    std::vector<CompassDotVertex> m_vertices;
    std::vector<uint16_t> m_indices;
};
