// CompassTarget: what moves on the compass: a coloured dot per nearby agent and filter mask, the
// ring around the selected (or hovered) agent's dot, and the player's own arrow while the
// compass keeps north up.
//
// Scale: the compass shows a radius of 4500 inches as 0.40625 of the face side; an agent is on
// the compass when its squared normalised offset is at most 0.40625^2. Dots are quads in one
// dynamic vertex set; an agent matching several masks gets a dot for each. The set holds at
// most kCompassMaxDots quads (16-bit indices): agents beyond are not drawn that frame, and the
// overflow is logged once.
// Threads: the main thread only.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"

#include <cmath>
#include <cstdint>

using AgentId = uint32_t;

constexpr float kCompassScale = 0.40625f / 4500.0f; // face sides per inch
constexpr float kCompassInside = 0.1650390625f;     // 0.40625^2
constexpr uint32_t kCompassMaxDots = 16384;
constexpr uint32_t kCompassDotMaskCount = 7;
struct CompassDotMask {
    uint32_t mask;
    uint32_t style; // bit 0 halves the colour; 2 takes the texture's right half
};
extern const CompassDotMask kCompassDotMasks[kCompassDotMaskCount];

// A world position on the face {x0, y0, x1, y1}: the point ((rx + 0.5)(x1 - x0), (ry + 0.5)(y1 - y0)
// + y0) with the offset rotated by up; answers whether it lies on the compass.
bool CompassWorldToFace(const Vector2& pos, const Vector2& centre, const Vector2& up, const Rect& face,
                        Vector2* point);

// One dot vertex (renderer format 265: position, colour, one texture pair).
struct CompassDotVertex {
    float x, y, z;
    Color32 colour;
    float u, v;
};
static_assert(sizeof(CompassDotVertex) == 24, "dot vertices are 24 bytes");
constexpr uint32_t kCompassDotFvf = 265;

// The four corners of a dot of half size m around a point; style bit 0 halves the channels.
void CompassDotQuad(const Vector2& point, float m, Color32 colour, uint32_t style, CompassDotVertex out[4]);

// The quest flash: a short burst of two turning rings, opened as a child of the compass (and
// of the score boxes) when a new mark appears. Its size is the creation argument (a pointer to
// a float); its value follows 1.0 for half a second and then 0.0001 through a 0.5 s spring; its
// alpha follows FadeRamp of its age; after a second the frame destroys itself.
struct CompassQuestEffect {
    float size = 0.0f;
    uint32_t frame = 0;
    HGrModel model = HGrModel::None;
    float smoothTime = 0.5f;
    float value = 0.0001f;
    float goal = 1.0f;
    float velocity = 0.0f;
    float age = 0.0f;
};
constexpr float kCompassQuestEffectLife = 1.0f;
// One step of dt seconds: the value, and the alpha of the rings' colour; 0 once the flash is over.
uint32_t CompassQuestEffectStep(CompassQuestEffect* e, float dt, uint8_t* alpha);
intptr_t CompassQuestEffectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Where the agents come from: the agent view by default; tests put in their own.
struct CompassAgentSource {
    void (*collect)(uint32_t mask, Array<AgentId>* out);
    uint32_t (*position)(AgentId id, Vector2* out); // 0 when the agent has no position
    Color32 (*colour)(AgentId id);
    AgentId (*player)();
    AgentId (*selected)();
};
constexpr uint32_t kCompassFlashSound = 122702;
constexpr float kCompassFlashSize = 65.0f;
const CompassAgentSource& CompassAgents();

struct CompassDot {
    AgentId agent;
    Vector2 point;
    uint32_t style;
};

class CompassTarget {
public:
    explicit CompassTarget(uint32_t frame);
    ~CompassTarget();
    CompassTarget(const CompassTarget&) = delete;
    CompassTarget& operator=(const CompassTarget&) = delete;

    void SetRect(const Rect& face);
    void Update(const Vector2& centre, const Vector2& up, float dt);
    void AddContent(uint32_t frame);

    // The active quest's marker: at the quest inside the compass (fading near the centre), or an
    // arrow on the rim pulsing at 1.5 +- 0.1 when the quest is farther. A note about another
    // quest than the service's active one changes nothing; a position that is not finite hides
    // the marker.
    void ShowQuest(uint32_t quest, const Vector2& position, bool flash);
    void HideQuest();
    void OnQuestNote(uint32_t code, intptr_t wparam);
    uint32_t QuestId() const { return m_questId; }
    bool QuestShown() const { return std::isfinite(m_questPos.x); }
    bool QuestOnRim() const { return m_questOnRim; }
    float QuestPulse() const { return m_questPulse; }
    uint8_t QuestAlpha() const { return m_questAlpha; }

    // The dots of the last update, in draw order.
    uint32_t DotCount() const { return m_dots.Count(); }
    const CompassDot& Dot(uint32_t i) const { return m_dots[i]; }
    const CompassDotVertex* Vertices() const { return m_vertices.Count() ? &m_vertices[0] : nullptr; }
    AgentId Target() const { return m_target; }
    bool SelectShown() const { return m_selectShown; }
    bool ArrowShown() const { return m_arrowShown; }

private:
    void Collect(const Vector2& centre, const Vector2& up);
    void Draw();

    void UpdateQuest(const Vector2& centre, const Vector2& up, float dt);

    uint32_t m_frame;
    uint32_t m_questId = uint32_t(-1);
    Vector2 m_questPos{INFINITY, INFINITY};
    float m_questPhase = 0.0f;
    float m_questPulse = 0.0f;
    uint8_t m_questAlpha = 0;
    bool m_questOnRim = false;
    HGrModel m_questModel = HGrModel::None;
    Rect m_face{0.0f, 0.0f, 0.0f, 0.0f};
    Array<AgentId> m_scratch;
    Array<CompassDot> m_dots;
    Array<CompassDotVertex> m_vertices;
    Array<uint16_t> m_indices;
    AgentId m_target = 0;
    bool m_selectShown = false;
    bool m_arrowShown = false;
    bool m_overflowLogged = false;
    HGrDynaset m_dotSet = HGrDynaset::None;
    HGrModel m_dotModel = HGrModel::None;
    HGrModel m_selectModel = HGrModel::None;
    HGrModel m_playerModel = HGrModel::None;
};
