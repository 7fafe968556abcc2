// UiCardSelect: the card selection's row of cards on an arc in front of a perspective camera:
// the cards' states, the arc and the camera from the client size, the places on the arc with
// the Catmull-Rom spline, the fly-in, scale and scroll springs, the edge scrolling, the keys,
// hovering and selection with their sounds and notifications (6 hovered state changed
// {hovered, index}, 7 selection {flag, index}, 8 a card that is not selectable was clicked).
//
// Card indices out of range, a place count below 2 and a spline position outside 0 to 1 are
// programming errors (asserted). A row of one card or none never divides by zero.
//
// Threads: main thread only (no lock, as every UI call).
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/UiSpring.h"

#include <cstdint>

// The creation record (the creation argument points at it).
struct UiCardSelectCreate {
    float width;     // card width
    float height;    // card height
    float nearDepth; // arc near depth
    float farDepth;  // arc far depth
    float textScale;
    uint32_t places; // card places on the arc, at least 2
};
static_assert(sizeof(UiCardSelectCreate) == 24, "creation record");

enum : uint32_t {
    kUiCardFlownIn = 0x01,
    kUiCardSelectable = 0x02,
    kUiCardHovered = 0x04,
    kUiCardSelected = 0x08,
    kUiCardVerticalName = 0x10,
    kUiCardVisible = 0x20,
};

// Sounds (packed file ids).
enum : uint32_t {
    kUiCardSoundFlyIn = 175326,
    kUiCardSoundHover = 175324,
    kUiCardSoundSelect = 175330,
};

// Notification records.
struct UiCardNotify {
    uint32_t value; // 6: 1 hovered or 0; 7: the flag
    uint32_t index;
};

struct CUiCard {
    uint32_t flags;
    UiSpring flyIn;
    UiSpring scale;
};

class CUiCardRow {
public:
    // frame: the control's frame (0: no notifications, for tests of the row alone).
    void Init(FrameId frame, const UiCardSelectCreate& create);
    // Arc and camera for a client of w x h.
    void Layout(float w, float h);

    uint32_t AddCard(uint32_t selectable);
    void RemoveAll();
    void Disable(uint32_t index);
    void Enable(uint32_t index);
    int32_t Selected() const { return m_selected; }
    uint32_t Count() const { return m_cards.Count(); }
    const CUiCard& Card(uint32_t index) const;
    // The card's place on the arc (0 to 1 when shown) and whether it is shown.
    float Place(uint32_t index) const;
    uint32_t IsOnArc(uint32_t index) const;
    void RestartFlyIn();
    // Marks a card selected without notification and scrolls it into view.
    void MarkSelected(uint32_t index);
    // No card selected (a later pick or key starts from nothing).
    void ClearSelection();
    // The card's vertical-name flag (kUiCardVerticalName).
    void SetVerticalName(uint32_t index, uint32_t vertical);

    // The mouse: over the control, x in normalised coordinates (-1 to 1).
    void SetMouse(uint32_t over, float x);
    // One frame of dt seconds: frame counter, fly-in, scroll with edge scrolling and its clamp,
    // scale springs.
    void Tick(float dt);
    // The result of the mouse ray for a shown card: hovered when hit with the mouse over the
    // control, or when it is the selected card.
    void SetHit(uint32_t index, uint32_t hit);
    // Keys 28 to 31 (others do nothing).
    void KeyDown(uint32_t key);
    // Mouse down on a card (-1 for none): selectable -> selected with the flag, else 8.
    void Click(int32_t index, uint32_t flag);
    void Select(uint32_t index, uint32_t flag);

    // The point and tangent of the spline through the arc at p (0 to 1).
    void SplineAt(float p, Vector3* point, Vector3* tangent) const;

    float ArcWidth() const { return m_arcWidth; }
    float FieldOfView() const { return m_fov; }
    uint32_t ArcPointCount() const { return m_arc.Count(); }
    const Vector3& ArcPoint(uint32_t i) const { return m_arc[i]; }
    float Scroll() const { return m_scroll.current; }
    float ScrollTarget() const { return m_scroll.target; }
    float FlyInTime() const { return m_time; }

private:
    void BuildArc(float arcWidth);
    void ClampScroll();
    void ScrollIntoView(uint32_t index);
    int32_t NextSelectable(int32_t from, int32_t step) const;
    void Notify(uint32_t code, uint32_t* value, uint32_t index);
    float PlaceAt(uint32_t index, float scroll) const;

    FrameId m_frame = 0;
    UiCardSelectCreate m_create{};
    Array<CUiCard> m_cards;
    Array<Vector3> m_arc;
    float m_arcWidth = 2.0f;
    float m_fov = 1.3089969f;
    int32_t m_selected = -1;
    UiSpring m_scroll{0.5f, 0.0f, 0.0f, 0.0f};
    float m_time = 0.0f;
    uint32_t m_frameCounter = 0;
    uint32_t m_mouseOver = 0;
    float m_mouseX = 0.0f;
};

// --- The window class ------------------------------------------------------------------------
// Control messages 70 to 79 (not passed on).
struct UiCardAddRecord {
    uint32_t selectable;
    HGrTexture picture; // the control takes its own reference
    float u1, v1, u2, v2;
};

struct UiCardMaterialRecord {
    uint32_t index;
    HGrMaterial material;
};

struct UiCardNameRecord {
    uint32_t index;
    uint32_t flags; // bit 0: vertical name
    uint32_t unused;
    const wchar_t* name; // encoded
};

// The procedure of the card selection window class; the creation argument points at a
// UiCardSelectCreate record.
intptr_t UiCardSelectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Hit test of a card rectangle (w x h times scale, centred on point, its x axis along the
// tangent, its y axis up) by the ray from origin along direction. Returns 1 when hit.
uint32_t UiCardRayHit(const Vector3& origin, const Vector3& direction, const Vector3& point,
                      const Vector3& tangent, float w, float h, float scale);

// The shared card art: the frame material of texture 164307 and a procedural 32 x 32 glow
// texture, created with the first card of any control and released with the last control
// that held it. UiCardGlowTexel gives the glow's texel (row i, column j) as ARGB.
uint32_t UiCardGlowTexel(uint32_t i, uint32_t j);

// The shared card frame mesh: a bevelled card kUiCardFrameSize units square, its front face at
// depth 0 facing the camera, the bevel running back to the outer edge; vertex format 0x107
// (position, a group word of 0, normal, texture coordinates over the outer square). Each card
// draws it scaled to its own rectangle behind the picture.
struct UiCardFrameVertex {
    float x, y, z;
    uint32_t group;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(UiCardFrameVertex) == 36, "frame mesh vertex of format 0x107");
constexpr uint32_t kUiCardFrameFvf = 0x107;
constexpr float kUiCardFrameSize = 0.39f;
