// AvAgent: CAgentView, the presentation object of one agent of the agent world. A view follows
// its agent's position and facing on the display timeline, keeps the agent's model on the
// ground, fades it with the distance to the camera, carries the agent's flags for selection,
// hover and tags and answers the picking tests. The facade creates views, the manager keeps
// them under their agent ids and destroys them; the character, gadget and item views derive
// from this class.
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Services/Partition.h"
#include "Text/TextApi.h"

#include <cstdint>

// The platform's event-log macro of the same name would rename the floating-text report.
#ifdef ReportEvent
#undef ReportEvent
#endif

// View kinds (also a filter bit set).
constexpr uint32_t kAgentViewCharacter = 219;
constexpr uint32_t kAgentViewGadget = 512;
constexpr uint32_t kAgentViewItem = 1024;

// View flag bits.
enum : uint32_t {
    kAvFlagGroundRetry = 0x1,
    kAvFlagDrawn = 0x2,
    kAvFlagKeepOpacity = 0x4,
    kAvFlagHoverCandidate = 0x8,
    kAvFlagMarked = 0x10,
    kAvFlagGroundTilt = 0x40,
    kAvFlagHighlighted = 0x80,
    kAvFlagHoverMark = 0x100,
    kAvFlagHidden = 0x200,
    kAvFlagTurnUp = 0x2000,
    kAvFlagTurnDown = 0x4000,
    kAvFlagItemPickedUp = 0x10000,
};

// Beyond this distance from the camera a view is invisible; it fades over the last 250 inches.
constexpr float kAvFadeEnd = 5000.0f;
constexpr float kAvFadeStart = 4750.0f;

// UI notification codes of the views.
constexpr uint32_t kAvNotifyNumber = 0x1000000D;
constexpr uint32_t kAvNotifyEvent = 0x1000000F;
constexpr uint32_t kAvNotifyEffect = 0x10000011;
constexpr uint32_t kAvNotifyTagAdded = 0x10000019;
constexpr uint32_t kAvNotifyTagRemoved = 0x1000001A;
constexpr uint32_t kAvNotifyTagChanged = 0x1000001B;

// The records of the floating-text notifications, laid out as the tags that receive them read
// them: 32-bit words with each text pointer at its natural alignment (the receivers check their
// own structs against these at compile time).
// 0x1000000D: a floating text.
struct AvFloatRecord {
    uint32_t agent;
    uint32_t a;
    const void* data; // coded text
    uint32_t ref0;
    uint32_t b;
    uint32_t c;
};
// 0x1000000F: a health number (by an event or a skill).
struct AvNumberRecord {
    uint32_t agent;
    uint32_t kind;               // the digits' colour set
    const wchar_t* skillName;    // coded; a skill's number only
    uint32_t colour;             // 0
    uint32_t labelStyle;
    uint32_t unused;
    uint32_t skill;              // 0: none
    uint32_t labelMode;          // 1: the skill's icon, 2: its name
    uint32_t source;             // the agent that caused the change
    int32_t value;
};
// 0x10000011: a model text; the number's layout up to the source.
struct AvTextRecord {
    uint32_t agent;
    uint32_t kind;
    const wchar_t* text; // coded
    uint32_t colour;
    uint32_t textStyle;
    uint32_t unused[3];
    uint32_t source; // 0
};

// The ring a view shows while highlighted or marked.
struct AvHighlight {
    Color32 colour;
    uint32_t ringStyle; // 0 to 2
};

// One line of a name tag: the text, a flags word, the colour, a second colour, a spare word.
struct AvTagLine {
    CodedString text;
    uint32_t flags;
    Color32 colour;
    Color32 colour2;
    uint32_t spare;
};

// A model's bounds record scaled: radius and height (upper - lower).
struct AvBounds {
    float radius;
    float height;
};

class CAgentView {
public:
    // With agent id 0 only the fields without agent data are set.
    CAgentView(AgentId id, uint32_t kind);
    CAgentView(const CAgentView&) = delete;
    CAgentView& operator=(const CAgentView&) = delete;

    // ---- Operations, in slot order --------------------------------------------------------
    virtual void GetHighlight(bool highlighted, AvHighlight* out);
    // Each line may be null.
    virtual void GetTagText(AvTagLine* line1, AvTagLine* line2);
    virtual ~CAgentView();
    virtual void Update(float elapsed);
    virtual void FlushActions();
    virtual uint32_t IntersectRay(const Vector3& origin, const Vector3& direction, float* distance);
    // Appends a new reference of each of the view's graphics models to the list (the manager
    // closes them at the next pass); nonzero when it added any.
    virtual uint32_t Draw(bool culled, float elapsed, Array<HGrModel>* drawList) = 0;
    // mask AND kind; weight 0.
    virtual uint32_t MatchesFilter(uint32_t mask, uint32_t* weight);
    virtual void OnTrigger(IAgentView::CTrigger* trigger);

    // ---- Services ---------------------------------------------------------------------------
    void SetFlag(uint32_t bits, bool on);
    void ReportTagChange(uint32_t oldFlags, uint32_t newFlags, bool force);
    bool IsTagged() const { return TaggedWord(flags); }
    static bool TaggedWord(uint32_t word);

    void SetMarked(bool on);
    void SetHighlighted(bool on);
    void SetHoverMark(bool on);

    void AttachModel(HModel newModel);
    void DetachModel();
    void SetScale(float s, bool applyToModel);
    void SetMaxOpacity(uint8_t value) { maxOpacity = value; }
    void SetKeepOpacity(bool on);
    void SetGroundTilt(bool on);

    float GroundHeight(const PathPos& pos, Vector3* normal);
    void GetVelocity(Vector3* out);
    void GetAttachPoint(uint32_t linkId, Vector3* out);
    void FadeWithDistance();
    bool HoverTest(const Vector3& origin, const Vector3& direction, float maxDistance, float spread) const;
    bool IntersectModel(HGrModel handle, const Vector3& origin, const Vector3& direction, float* distance) const;

    // Floating-text reports (sent only while views are shown, within 5,000 inches and with
    // maxOpacity at least 2).
    void ReportNumber(uint32_t a, const void* data, const uint32_t* ref, uint32_t b, uint32_t c);
    // a: the number, b: the agent that caused it, c: the number's kind.
    void ReportEvent(uint32_t a, uint32_t b, uint32_t c);
    void ReportSkill(uint32_t skillId, uint32_t a, uint32_t b, uint32_t c);
    // p: the text's id.
    void ReportEffect(uint32_t p, uint32_t a, uint32_t b, uint32_t c);

    // The steps of Update, for derived classes.
    uint32_t UpdateHeading(float elapsed);
    uint32_t UpdatePosition(Vector3* normal);
    void RecomputeAxes(const Vector3& normal);
    void PlaceModel();
    void CreateOverlay(bool highlighted);
    void RemoveOverlay();
    // Remakes the ring shown while highlighted or marked (its colour may have changed).
    void RefreshOverlay();

    // ---- State, in declaration order ----------------------------------------------------------
    IPartition::Entry partition;
    ListLink kindLink;
    ListLink cycleLink;
    AgentId agentId;
    float groundZ = 0.0f;
    AvBounds bounds[3] = {};
    float heading = 0.0f;
    Vector2 direction{1.0f, 0.0f};
    uint32_t flags = 0;
    uint32_t plane = 0;
    HModel model = HModel::None;
    Vector3 groundNormal{0.0f, 0.0f, -1.0f};
    uint8_t opacity = 255;
    uint8_t maxOpacity = 255;
    float cacheX;
    float cacheY;
    uint32_t cachePlane = 0xFFFFFFFF;
    uint32_t cacheHint = 0;
    Vector3 position{0.0f, 0.0f, 0.0f};
    uint16_t drawCount = 0;
    uint16_t drawFirst = 0;
    float scale = 1.0f;
    AvRing overlay = 0;
    uint32_t kind;
    Vector3 velocity{0.0f, 0.0f, 0.0f};
    Vector3 forward{1.0f, 0.0f, 0.0f};
    Vector3 up{0.0f, 0.0f, -1.0f};
};

// The offsets of the view's links, for the lists that thread them.
uint32_t AgentViewKindLinkOffset();
uint32_t AgentViewCycleLinkOffset();
uint32_t AgentViewPartitionOffset();
