// UiCardSelect: see UiCardSelect.h.
#include "Ui/UiCardSelect.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ed/EdError.h"
#include "Ui/UiApi.h"
#include "Ui/UiTest.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace {

// Shows a row of cards on a curved arc that scrolls, flies in, follows the mouse and reports
// selections to the frame's owner. CUiCardRow holds the logic (places, springs, flags, selection),
// while CUiCardSelect holds each card's textures, models and name in a list with the same indices.
// UiCardSelectProc turns frame messages into calls on both. Before each drawing the row is ticked,
// names are rebuilt if needed and the mouse ray is tested; the custom-draw message then places and
// draws the shown cards. The frame mesh, glow and border materials are shared between windows by a
// user count.
const char kSource[] = "UiCardSelect";
constexpr float kPi = 3.14159265f;

void PlaySound(uint32_t id) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(id, name);
    UiSoundPlay(name, false);
}

// The curve passes through b at t = 0 and c at t = 1, while a and d only shape the slope. The
// derivative is not of unit length, so users of the tangent normalise it themselves.
Vector3 Lerp4(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, float t, bool derivative) {
    // Catmull-Rom: 0.5 (2b + (c - a) t + (2a - 5b + 4c - d) t^2 + (-a + 3b - 3c + d) t^3)
    auto f = [&](float pa, float pb, float pc, float pd) {
        const float k1 = pc - pa, k2 = 2 * pa - 5 * pb + 4 * pc - pd, k3 = -pa + 3 * pb - 3 * pc + pd;
        if (derivative) return 0.5f * (k1 + 2 * k2 * t + 3 * k3 * t * t);
        return 0.5f * (2 * pb + k1 * t + k2 * t * t + k3 * t * t * t);
    };
    return Vector3{f(a.x, b.x, c.x, d.x), f(a.y, b.y, c.y, d.y), f(a.z, b.z, c.z, d.z)};
}

} // namespace

void CUiCardRow::Init(FrameId frame, const UiCardSelectCreate& create) {
    ED_ASSERT(create.places >= 2, kSource, 100);
    m_frame = frame;
    m_create = create;
    // Keeps the row usable if the assertion returns: places - 1 is a divisor in PlaceAt,
    // ClampScroll and ScrollIntoView.
    if (m_create.places < 2) m_create.places = 2;
    // A provisional width; Layout rebuilds the arc once the frame's size is known.
    BuildArc(2.0f);
}

// Puts places - 1 points on a half circle seen from above, going from -r to r in x, with the depth
// nearDepth at both ends and moving toward farDepth in the middle. Seven places give six points,
// 36 degrees apart. The radius includes half a card's width, so a card at either end of the arc is
// centred half a card outside the view's width.
void CUiCardRow::BuildArc(float arcWidth) {
    const uint32_t v = m_create.places;
    m_arc.Truncate(0);
    const float r = (m_create.width + arcWidth) / 2.0f;
    for (uint32_t i = 0; i + 1 < v; ++i) {
        // Two places make one point (the arc's start): no division by v - 2 = 0.
        const float angle = v > 2 ? float(i) / float(v - 2) * kPi : 0.0f;
        m_arc.Add(Vector3{-r * std::cos(angle), 0.0f,
                          m_create.nearDepth + r * (m_create.farDepth - m_create.nearDepth) * std::sin(angle)});
    }
}

void CUiCardRow::Layout(float w, float h) {
    // A frame without height counts as square, which avoids the division by zero.
    const float a = h > 0.0f ? w / h : 1.0f;
    const float b = 1.2f * m_create.height;
    // The view's height at depth 0 is its width divided by a. A width of 2 is kept while that
    // leaves more than 1.2 card heights; otherwise the view is widened until it shows exactly that
    // much. With a card height of 0.4, a frame of 800 x 400 keeps 2 (height 1.0 against 0.48),
    // while 1000 x 200 gets 5 x 0.48 = 2.4.
    if (2.0f / a > b) {
        m_arcWidth = 2.0f;
        m_fov = 1.3089969f;
    } else {
        m_arcWidth = a * b;
        // The factor is 1 / (2 x kCameraDistance), so this angle makes the view m_arcWidth wide at
        // depth 0. For a width of 2 it gives the constant of the other branch, 75 degrees. Change
        // all three together.
        m_fov = 2.0f * std::atan(0.38366351f * m_arcWidth);
    }
    BuildArc(m_arcWidth);
}

uint32_t CUiCardRow::AddCard(uint32_t selectable) {
    CUiCard card{};
    card.flags = selectable ? uint32_t(kUiCardSelectable) : 0u;
    card.flyIn = UiSpring{0.2f, 0.0f, 1.0f, 0.0f};
    card.scale = UiSpring{0.1f, 1.0f, 1.0f, 0.0f};
    return m_cards.Add(card);
}

// The scroll and the fly-in clock are left as they are; RestartFlyIn is what resets the clock for
// a new set of cards.
void CUiCardRow::RemoveAll() {
    m_cards.Truncate(0);
    m_selected = -1;
}

const CUiCard& CUiCardRow::Card(uint32_t index) const {
    ED_ASSERT(index < m_cards.Count(), kSource, 110);
    return m_cards[index];
}

void CUiCardRow::Disable(uint32_t index) {
    ED_ASSERT(index < m_cards.Count(), kSource, 111);
    if (index >= m_cards.Count()) return;
    // Cleared before the search below, which ends its round at the starting card and could
    // otherwise hand the selection back to it.
    m_cards[index].flags &= ~kUiCardSelectable;
    if (m_selected != int32_t(index)) return;
    const int32_t next = NextSelectable(m_selected, 1);
    if (next >= 0) {
        Select(uint32_t(next), 0);
        return;
    }
    // No card is left to take the selection.
    m_cards[index].flags &= ~kUiCardSelected;
    m_selected = -1;
}

void CUiCardRow::Enable(uint32_t index) {
    ED_ASSERT(index < m_cards.Count(), kSource, 112);
    if (index < m_cards.Count()) m_cards[index].flags |= kUiCardSelectable;
}

// Neighbours are 1 / (places - 1) apart and the whole row is centred on 0.5 at scroll 0. Three
// cards with five places stand at 0.25, 0.5 and 0.75. Results below 0 or above 1 are off the arc.
float CUiCardRow::PlaceAt(uint32_t index, float scroll) const {
    const float n = float(m_cards.Count());
    const float v = float(m_create.places);
    return 0.5f - (n - 1.0f) / (2.0f * (v - 1.0f)) + float(index) / (v - 1.0f) + scroll;
}

float CUiCardRow::Place(uint32_t index) const {
    ED_ASSERT(index < m_cards.Count(), kSource, 113);
    return PlaceAt(index, m_scroll.current);
}

uint32_t CUiCardRow::IsOnArc(uint32_t index) const {
    ED_ASSERT(index < m_cards.Count(), kSource, 114);
    if (index >= m_cards.Count()) return 0;
    const float p = Place(index);
    return p >= 0.0f && p <= 1.0f ? 1 : 0;
}

// The counter going back to 0 makes Tick let two frames pass before the clock runs, so the time
// taken by those frames does not use up the animation.
void CUiCardRow::RestartFlyIn() {
    for (CUiCard& c : m_cards) {
        c.flyIn = UiSpring{0.2f, 0.0f, 1.0f, 0.0f};
        c.flags &= ~kUiCardFlownIn;
    }
    m_time = 0.0f;
    m_frameCounter = 0;
}

// Makes no sound and sends no notification, unlike Select. It is the one place that sets the
// selected flag, after clearing it on the other cards, so at most one card carries it.
void CUiCardRow::MarkSelected(uint32_t index) {
    ED_ASSERT(index < m_cards.Count(), kSource, 115);
    if (index >= m_cards.Count()) return;
    for (CUiCard& c : m_cards) c.flags &= ~kUiCardSelected;
    m_cards[index].flags |= kUiCardSelected;
    m_selected = int32_t(index);
    ScrollIntoView(index);
}

void CUiCardRow::ClearSelection() {
    for (CUiCard& c : m_cards) c.flags &= ~kUiCardSelected;
    m_selected = -1;
}

void CUiCardRow::SetVerticalName(uint32_t index, uint32_t vertical) {
    ED_ASSERT(index < m_cards.Count(), kSource, 119);
    if (index >= m_cards.Count()) return;
    if (vertical) m_cards[index].flags |= kUiCardVerticalName;
    else m_cards[index].flags &= ~kUiCardVerticalName;
}

void CUiCardRow::SetMouse(uint32_t over, float x) {
    m_mouseOver = over;
    m_mouseX = x;
}

// Limits the scroll so that the first or last card can come no further in than 1.5 places from its
// end of the arc. Ten cards with seven places give t = (4.5 - 1.5) / 6 = 0.5, which puts the first
// card at 0.25.
void CUiCardRow::ClampScroll() {
    const float n = float(m_cards.Count());
    const float v = float(m_create.places);
    const float t = ((n - 1.0f) / 2.0f - (v / 2.0f - 2.0f)) / (v - 1.0f);
    // A row of at most places - 2 cards fits as a whole and stays centred.
    if (t < 0.0f || v - 2.0f >= n) {
        m_scroll.current = m_scroll.target = 0.0f;
        return;
    }
    // Target and current value move together, or the spring would pull the row past the limit
    // again in the next frame.
    if (m_scroll.current > t) m_scroll.current = m_scroll.target = t;
    if (m_scroll.current < -t) m_scroll.current = m_scroll.target = -t;
}

// The order matters: the scroll is stepped, moved by the mouse and clamped before the places are
// computed, so the visible flags describe the positions that are drawn in this frame.
void CUiCardRow::Tick(float dt) {
    const uint32_t n = m_cards.Count();
    // The first two ticks only count. The clock first grows on the third, which is when card 0
    // starts to fly in.
    if (m_frameCounter < 2) ++m_frameCounter;
    else m_time += dt;
    for (uint32_t i = 0; i < n; ++i) {
        CUiCard& c = m_cards[i];
        // One card starts at once: its delay has no n - 1 to divide by.
        const float delay = n > 1 ? 0.5f * float(i) / float(n - 1) : 0.0f;
        // The flag marks the start of the flight, not its end; it makes the sound play once per
        // card. The delays spread over half a second: with three cards they are 0, 0.25 and 0.5.
        if (m_frameCounter >= 2 && !(c.flags & kUiCardFlownIn) && m_time - delay > 0.0f) {
            c.flags |= kUiCardFlownIn;
            PlaySound(kUiCardSoundFlyIn);
        }
        if (c.flags & kUiCardFlownIn) UiSpringStep(&c.flyIn, dt);
    }
    UiSpringStep(&m_scroll, dt);
    // Mouse scrolling waits until the spring has settled, so it does not fight a scroll toward a
    // newly selected card.
    if (m_mouseOver && std::fabs(m_scroll.current - m_scroll.target) < 0.001f) {
        const float v = float(m_create.places);
        float move = 0.0f;
        // Speed grows with the square of the distance into the outer band. At x = -1 it is 8 /
        // places of the arc per second, at -0.875 a quarter of that. The left side gives a
        // positive move, which shifts the cards to the right.
        if (m_mouseX < -0.75f) move = ((-m_mouseX - 0.75f) * 4.0f) * ((-m_mouseX - 0.75f) * 4.0f) * 8.0f / v * dt;
        else if (m_mouseX > 0.75f) move = -((m_mouseX - 0.75f) * 4.0f) * ((m_mouseX - 0.75f) * 4.0f) * 8.0f / v * dt;
        // Both values get the same move, so the spring stays settled and the test above holds in
        // the next frame too.
        m_scroll.current += move;
        m_scroll.target += move;
    }
    ClampScroll();
    for (uint32_t i = 0; i < n; ++i) {
        CUiCard& c = m_cards[i];
        const float p = PlaceAt(i, m_scroll.current);
        if (p >= 0.0f && p <= 1.0f) c.flags |= kUiCardVisible;
        else c.flags &= ~kUiCardVisible;
        // The scale spring of a card off the arc stands still and goes on from its old value when
        // the card is shown again.
        if (!(c.flags & kUiCardVisible)) continue;
        // Selection outranks hovering, which matters because SetHit also counts the selected card
        // as hovered.
        c.scale.target = (c.flags & kUiCardSelected) ? 1.2f : (c.flags & kUiCardHovered) ? 1.1f : 1.0f;
        UiSpringStep(&c.scale, dt);
    }
}

// Acts only on a change, so the owner gets notification 6 once per transition and not in each
// frame. The selected card stays hovered wherever the mouse is.
void CUiCardRow::SetHit(uint32_t index, uint32_t hit) {
    ED_ASSERT(index < m_cards.Count(), kSource, 116);
    if (index >= m_cards.Count()) return;
    CUiCard& c = m_cards[index];
    const uint32_t hovered = (hit && m_mouseOver) || m_selected == int32_t(index) ? 1 : 0;
    if (hovered == ((c.flags & kUiCardHovered) ? 1u : 0u)) return;
    c.flags ^= kUiCardHovered;
    uint32_t value = hovered;
    Notify(6, &value, index);
    // Silent while the row is still in its first two ticks.
    if (m_frameCounter >= 2) PlaySound(kUiCardSoundHover);
}

// Walks at most one full round and looks at the starting card last, so a sole selectable card is
// returned as its own successor. The result is -1 when no card can be selected.
int32_t CUiCardRow::NextSelectable(int32_t from, int32_t step) const {
    const int32_t n = int32_t(m_cards.Count());
    if (!n) return -1;
    int32_t i = from;
    // Without a starting card the walk begins just outside the row, so its first step lands on
    // card 0 going forward or on the last card going back.
    if (i < 0) i = step > 0 ? -1 : n;
    for (int32_t k = 0; k < n; ++k) {
        // The second modulo is needed because C++ keeps the sign: with four cards, stepping back
        // from 0 gives -1 % 4 = -1, then +4 and % 4 make it 3.
        i = ((i + step) % n + n) % n;
        if (m_cards[uint32_t(i)].flags & kUiCardSelectable) return i;
    }
    return -1;
}

// Codes 28 and 29 step back, 30 and 31 step forward. Create registers hot keys for the same range.
void CUiCardRow::KeyDown(uint32_t key) {
    if (key < 28 || key > 31 || !m_cards.Count()) return;
    const int32_t step = key >= 30 ? 1 : -1;
    const int32_t next = NextSelectable(m_selected, step);
    if (next >= 0) Select(uint32_t(next), 0);
}

void CUiCardRow::Click(int32_t index, uint32_t flag) {
    if (index < 0) return;
    ED_ASSERT(uint32_t(index) < m_cards.Count(), kSource, 117);
    if (uint32_t(index) >= m_cards.Count()) return;
    if (m_cards[uint32_t(index)].flags & kUiCardSelectable) {
        Select(uint32_t(index), flag);
        return;
    }
    // A card that cannot be selected is reported with code 8 and its bare index as the argument,
    // not with a UiCardNotify record as codes 6 and 7 are.
    if (m_frame) FrameNotify(m_frame, 8, index, 0);
}

void CUiCardRow::Select(uint32_t index, uint32_t flag) {
    ED_ASSERT(index < m_cards.Count(), kSource, 118);
    if (index >= m_cards.Count()) return;
    PlaySound(kUiCardSoundSelect);
    // Set before the notification, so a handler that asks for the selection already gets the new
    // index.
    m_selected = int32_t(index);
    uint32_t value = flag;
    Notify(7, &value, index);
    // The receiver can change the value. If it is nonzero afterwards, the selected flags and the
    // scroll are left alone; a flag passed in as 1 therefore has to be cleared by the receiver for
    // the card to be marked here.
    if (value) return;
    MarkSelected(index);
}

void CUiCardRow::ScrollIntoView(uint32_t index) {
    const float v = float(m_create.places);
    // Works on the target and not on the current scroll, so a second selection made during a glide
    // starts from where the row is heading.
    const float p = PlaceAt(index, m_scroll.target);
    // The first card shown at the target scroll.
    float first = p;
    for (uint32_t i = 0; i < m_cards.Count(); ++i) {
        const float q = PlaceAt(i, m_scroll.target);
        if (q >= 0.0f) {
            first = q;
            break;
        }
    }
    // Moves a card near or past an end to one place after the first shown card, or places - 3
    // places after it. The shift is a whole number of places: with seven places, a card at 0.95
    // and the first at 0.117, the new place is 0.783, one place back. Tick then glides there and
    // clamps.
    if (p > 0.9f) m_scroll.target += first + (v - 3.0f) / (v - 1.0f) - p;
    else if (p < 0.1f) m_scroll.target += first + 1.0f / (v - 1.0f) - p;
}

// The record lives on the stack and is read back right after the call, so a receiver must answer
// at once and not keep the pointer. Without a frame the value stays as it was.
void CUiCardRow::Notify(uint32_t code, uint32_t* value, uint32_t index) {
    if (!m_frame) return;
    UiCardNotify record{*value, index};
    FrameNotify(m_frame, code, reinterpret_cast<intptr_t>(&record), 0);
    *value = record.value;
}

void CUiCardRow::SplineAt(float p, Vector3* point, Vector3* tangent) const {
    ED_ASSERT(p >= 0.0f && p <= 1.0f, kSource, 120);
    const uint32_t m = m_arc.Count();
    if (!m) return;
    if (p < 0.0f) p = 0.0f;
    if (p > 1.0f) p = 1.0f;
    // A single point has no segment to interpolate, so the card faces straight ahead.
    if (m == 1) {
        if (point) *point = m_arc[0];
        if (tangent) *tangent = Vector3{1.0f, 0.0f, 0.0f};
        return;
    }
    uint32_t s = uint32_t(std::floor(p * float(m - 1)));
    // At p = 1 the floor gives the last point, which starts no segment. With six points s goes
    // from 5 to 4, and t becomes 1, the end of the last segment.
    if (s > m - 2) s = m - 2;
    const float t = p * float(m - 1) - float(s);
    // At the ends of the arc the missing neighbour is replaced by the end point itself.
    const Vector3& a = m_arc[s ? s - 1 : 0];
    const Vector3& b = m_arc[s];
    const Vector3& c = m_arc[s + 1];
    const Vector3& d = m_arc[s + 2 < m ? s + 2 : m - 1];
    if (point) *point = Lerp4(a, b, c, d, t, false);
    if (tangent) *tangent = Lerp4(a, b, c, d, t, true);
}

// --- The window class ------------------------------------------------------------------------

uint32_t UiCardRayHit(const Vector3& origin, const Vector3& direction, const Vector3& point,
                      const Vector3& tangent, float w, float h, float scale) {
    // The card's axes: x along the tangent in the x-z plane, y up, normal = x cross y.
    const float tl = std::sqrt(tangent.x * tangent.x + tangent.z * tangent.z);
    // These axes must match the ones Draw builds, or the mouse would hit a card somewhere other
    // than where it is seen. The card is taken as upright; its fly-in turn is not considered.
    const Vector3 ax = tl > 0.0f ? Vector3{tangent.x / tl, 0.0f, tangent.z / tl} : Vector3{1.0f, 0.0f, 0.0f};
    const Vector3 nrm{-ax.z, 0.0f, ax.x};
    const float denom = direction.x * nrm.x + direction.y * nrm.y + direction.z * nrm.z;
    // A ray parallel to the card's plane never meets it, and the division below would blow up.
    if (std::fabs(denom) < 1e-6f) return 0;
    const Vector3 d{point.x - origin.x, point.y - origin.y, point.z - origin.z};
    const float t = (d.x * nrm.x + d.y * nrm.y + d.z * nrm.z) / denom;
    // A negative t lies behind the ray's origin. The direction need not have unit length, since t
    // scales with it.
    if (t < 0.0f) return 0;
    const Vector3 hit{origin.x + direction.x * t - point.x, origin.y + direction.y * t - point.y,
                      origin.z + direction.z * t - point.z};
    const float lx = hit.x * ax.x + hit.z * ax.z;
    const float ly = hit.y;
    return std::fabs(lx) <= w * scale / 2.0f && std::fabs(ly) <= h * scale / 2.0f ? 1 : 0;
}

uint32_t UiCardGlowTexel(uint32_t i, uint32_t j) {
    // The texel grid is mapped to -1 to 1 around texel 16. There the distance is 0 and the result
    // 0xFFC8C8C8; at j = 24, i = 16 the distance is 0.5, so f is 0.5 and the grey level 0.25 x 200
    // = 50. From distance 1 outward it is black, which adds nothing in an additive material.
    const float dx = 2.0f * (float(j) / 32.0f - 0.5f), dy = 2.0f * (float(i) / 32.0f - 0.5f);
    const float f = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
    const uint32_t g = uint32_t(std::lround(f * f * 200.0f));
    return 0xFF000000u | (g << 16) | (g << 8) | g;
}

namespace {

// The frame mesh: the front face (an inner square), four bevel strips out and back to the
// outer square, and the back face.
constexpr float kFrameInner = 0.185f;  // half the front face
constexpr float kFrameDepth = 0.008f;  // from the front face back to the outer edge
// Six faces of four vertices and six indices each. Corners are not shared between faces, because
// each face needs its own normal.
struct FrameMeshData {
    UiCardFrameVertex vertices[24];
    uint16_t indices[36];
};

// Built on the first call and kept for the life of the program, so pointers into it stay valid.
const FrameMeshData& FrameMesh() {
    static const FrameMeshData mesh = [] {
        FrameMeshData m{};
        const float a = kFrameInner, b = kUiCardFrameSize / 2.0f, d = kFrameDepth;
        uint32_t nv = 0, ni = 0;
        auto vertex = [&](float x, float y, float z, float nx, float ny, float nz) {
            // Texture coordinates over the outer square, v running from 1 at the bottom to 0.
            m.vertices[nv++] = UiCardFrameVertex{x, y, z, 0, nx, ny, nz, (x + b) / (2.0f * b), (b - y) / (2.0f * b)};
        };
        // A four-cornered face of p0..p3 (p0 p1 p2, p2 p1 p3, as the renderer's quads).
        auto face = [&](const float (*p)[3], float nx, float ny, float nz) {
            const uint16_t first = uint16_t(nv);
            for (uint32_t k = 0; k < 4; ++k) vertex(p[k][0], p[k][1], p[k][2], nx, ny, nz);
            const uint16_t order[6] = {0, 1, 2, 2, 1, 3};
            for (uint16_t o : order) m.indices[ni++] = uint16_t(first + o);
        };
        const float front[4][3] = {{-a, -a, 0}, {-a, a, 0}, {a, -a, 0}, {a, a, 0}};
        face(front, 0.0f, 0.0f, -1.0f);
        // The bevel's normal leans out from the front face's normal.
        const float len = std::sqrt(d * d + (b - a) * (b - a));
        // Perpendicular to the bevel's slope, which runs b - a outward while it goes back by d.
        // The back part is negative because the viewer is on the -z side.
        const float out = d / len, back = -(b - a) / len;
        const float left[4][3] = {{-b, -b, d}, {-b, b, d}, {-a, -a, 0}, {-a, a, 0}};
        face(left, -out, 0.0f, back);
        const float right[4][3] = {{a, -a, 0}, {a, a, 0}, {b, -b, d}, {b, b, d}};
        face(right, out, 0.0f, back);
        const float bottom[4][3] = {{-b, -b, d}, {-a, -a, 0}, {b, -b, d}, {a, -a, 0}};
        face(bottom, 0.0f, -out, back);
        const float top[4][3] = {{-a, a, 0}, {-b, b, d}, {a, a, 0}, {b, b, d}};
        face(top, 0.0f, out, back);
        // The x order is reversed against the front face, which turns the winding so that the face
        // looks toward +z.
        const float rear[4][3] = {{b, -b, d}, {b, b, d}, {-b, -b, d}, {-b, b, d}};
        face(rear, 0.0f, 0.0f, 1.0f);
        return m;
    }();
    return mesh;
}

} // namespace

// The pointers lead into the static mesh and must not be freed. Any out pointer may be null.
void UiCardFrameMesh(uint32_t* vertexCount, const UiCardFrameVertex** vertices, uint32_t* indexCount,
                     const uint16_t** indices) {
    const FrameMeshData& m = FrameMesh();
    if (vertexCount) *vertexCount = 24;
    if (vertices) *vertices = m.vertices;
    if (indexCount) *indexCount = 36;
    if (indices) *indices = m.indices;
}

namespace {

// Tied to the numbers in CUiCardRow::Layout; also the origin of the mouse ray in HitCard, so
// drawing and hit testing use the same eye.
constexpr float kCameraDistance = 1.3032253f;
constexpr uint32_t kCardFrameTexture = 164307;
constexpr uint32_t kCardBorderTexture = 164397;
constexpr float kBorderWidth = 0.0234375f;
constexpr float kTextRectScale = 0.875f;  // the text rectangle within the card rectangle
constexpr float kNameDepth = -0.01f;      // the name, between the picture and the border
constexpr float kHighlightReach = 0.5f;   // how far the glow reaches past the card (of its size)
constexpr float kHighlightDepth = 0.02f;  // the glow, behind the frame mesh

// Created for the first user and closed with the last. Members whose creation failed stay None,
// and the code that builds card models tests for that.
struct SharedArt {
    uint32_t users = 0;
    HGrTexture frame = HGrTexture::None;
    HGrTexture glow = HGrTexture::None;
    HGrMaterial material = HGrMaterial::None;
    HGrTexture borderTexture = HGrTexture::None;
    HGrMaterial border = HGrMaterial::None;
    HGrGeoset mesh = HGrGeoset::None;           // the card frame mesh
    HGrMaterial highlight = HGrMaterial::None;  // the glow added behind the selected card
};
SharedArt& Art() {
    static SharedArt s;
    return s;
}

void SharedArtAcquire() {
    SharedArt& a = Art();
    // Later users are merely counted; nothing that failed for the first one is tried again until
    // the count has been back to 0.
    if (a.users++) return;
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kCardFrameTexture, name);
    // A file that cannot be read gives the renderer's stand-in texture.
    a.frame = GrTextureCreateFromFile(name, 48);
    const ImgSize size{32, 32};
    ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, size, 1, nullptr);
    if (image) {
        uint32_t* texels = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
        for (uint32_t i = 0; i < 32; ++i)
            for (uint32_t j = 0; j < 32; ++j) texels[i * 32 + j] = UiCardGlowTexel(i, j);
        a.glow = GrTextureCreateFromImage(image, ImgFormat::Argb8888, size, 1, 48);
        GrImageFree(image);
    }
    // The combined material needs both textures. Without it the cards get no frame model but still
    // show picture, name and border.
    if (a.frame != HGrTexture::None && a.glow != HGrTexture::None) {
        const HGrTexture textures[2] = {a.frame, a.glow};
        // The glow is added to the frame texture (a soft light in the middle of the card).
        const uint32_t ops[2] = {7, 3}, flags[2] = {0x12, 0x12};
        a.material = GrMaterialCreate(2, textures, ops, flags, nullptr, nullptr, 0x3E0, 0);
    }
    if (a.glow != HGrTexture::None) {
        const uint32_t op = 3, flags = 0x12; // added to what is behind
        a.highlight = GrMaterialCreate(1, &a.glow, &op, &flags, nullptr, nullptr, 0x3E0, 0);
    }
    const FrameMeshData& mesh = FrameMesh();
    a.mesh = GrGeosetCreate(24, kUiCardFrameFvf, mesh.vertices, 36, mesh.indices, 0);
    FileIdToName(kCardBorderTexture, name);
    a.borderTexture = GrTextureCreateFromFile(name, 48);
    if (a.borderTexture != HGrTexture::None) {
        const uint32_t op = 7, flags = 0x12;
        const int32_t transform = 0; // the scrolling offset
        a.border = GrMaterialCreate(1, &a.borderTexture, &op, &flags, nullptr, &transform, 0x3E0, 0);
    }
}

void SharedArtRelease() {
    SharedArt& a = Art();
    ED_ASSERT(a.users > 0, kSource, 195);
    if (!a.users || --a.users) return;
    // Models built from this art must be gone by now, which is why the window's destructor calls
    // this last. Materials are closed before the textures they were made from.
    if (a.mesh != HGrGeoset::None) GrGeosetClose(a.mesh);
    if (a.highlight != HGrMaterial::None) GrMaterialClose(a.highlight);
    if (a.material != HGrMaterial::None) GrMaterialClose(a.material);
    if (a.border != HGrMaterial::None) GrMaterialClose(a.border);
    if (a.borderTexture != HGrTexture::None) GrTextureClose(a.borderTexture);
    if (a.glow != HGrTexture::None) GrTextureClose(a.glow);
    if (a.frame != HGrTexture::None) GrTextureClose(a.frame);
    // Back to None handles and a count of 0, so the next user creates the art afresh.
    a = SharedArt{};
}

// Holds plain handles and has no destructor, so the vector can copy entries when it grows without
// closing anything. The handles are closed in CUiCardSelect::RemoveAll and, for the names, in
// CloseNames.
struct CardExtra {
    HGrTexture picture = HGrTexture::None;
    HGrMaterial material = HGrMaterial::None; // the picture's own material
    HGrModel model = HGrModel::None;          // the picture quad
    HGrModel border[4] = {};                  // the border band: top, bottom, left, right
    HGrModel frame = HGrModel::None;          // the shared frame mesh with the shared material
    float borderOffset = 0.0f;                // its texture offset along u
    float rect[4] = {0, 0, 1, 1};
    uint32_t vertical = 0;
    std::wstring coded;   // the encoded name as given
    std::wstring decoded; // the name once the frame decoded it
    // The name's text models and what they were built for (colour, scale, vertical layout).
    Array<HGrModel> names;
    uint32_t namesBuilt = 0;
    Color32 namesColor = 0;
    float namesScale = 0.0f;
    uint32_t namesVertical = 0;
};

// Clearing the built mark as well makes the next BuildName start over.
void CloseNames(CardExtra& e) {
    for (HGrModel m : e.names) GrModelClose(m);
    e.names.Truncate(0);
    e.namesBuilt = 0;
}

class CUiCardSelect {
public:
    void Create(FrameId frame, const UiCardSelectCreate& create) {
        m_frame = frame;
        m_create = create;
        m_row.Init(frame, create);
        FrameSubscribe(frame, kFrameMsgLanguage);
        FrameSubscribe(frame, kFrameMsgPreDraw);
        FrameSetCustomDraw(frame, 1);
        for (uint32_t key = 28; key <= 31; ++key) FrameHotKeyAdd(frame, key, kFrameHotKeyAnyMods);
    }
    // Card models and the highlight go before the shared art, because they use its materials. The
    // art is released only if this window took it.
    ~CUiCardSelect() {
        RemoveAll();
        if (m_highlight != HGrModel::None) GrModelClose(m_highlight);
        if (m_holdsArt) SharedArtRelease();
    }
    // Set with the first card, so a window counts as one user however many cards it gets.
    uint32_t m_holdsArt = 0;

    // The highlight and the shared art are kept for cards added later.
    void RemoveAll() {
        for (CardExtra& e : m_extra) {
            if (e.model != HGrModel::None) GrModelClose(e.model);
            if (e.frame != HGrModel::None) GrModelClose(e.frame);
            for (HGrModel b : e.border)
                if (b != HGrModel::None) GrModelClose(b);
            CloseNames(e);
            if (e.material != HGrMaterial::None) GrMaterialClose(e.material);
            if (e.picture != HGrTexture::None) GrTextureClose(e.picture);
        }
        m_extra.clear();
        m_row.RemoveAll();
    }

    void Add(const UiCardAddRecord& rec) {
        if (!m_holdsArt) {
            SharedArtAcquire();
            m_holdsArt = 1;
            if (Art().highlight != HGrMaterial::None) {
                // The selected card's glow: a soft square reaching past the card, behind it.
                const float x = m_create.width / 2.0f, y = m_create.height / 2.0f;
                // A card of 0.4 x 0.4 gives a reach of 0.2, so the glow quad runs from -0.4 to 0.4
                // in both directions.
                const float m = kHighlightReach * std::max(m_create.width, m_create.height);
                m_highlight = GrModelCreateQuad(Rect{-x - m, -y - m, x + m, y + m}, 1, kHighlightDepth,
                                                Art().highlight);
            }
        }
        CardExtra e;
        // The card gets a handle of its own, which RemoveAll closes; the caller's handle stays the
        // caller's to close.
        if (rec.picture != HGrTexture::None) e.picture = GrTextureDuplicate(rec.picture);
        e.rect[0] = rec.u1;
        e.rect[1] = rec.v1;
        e.rect[2] = rec.u2;
        e.rect[3] = rec.v2;
        if (e.picture != HGrTexture::None) {
            // The picture: a quad over the card rectangle just in front of the card.
            const uint32_t op = 7, texFlags = 0x12;
            const int32_t transform = 0; // the caller's texture rectangle
            e.material = GrMaterialCreate(1, &e.picture, &op, &texFlags, nullptr, &transform, 0x3E0, 0);
            const Rect r{-m_create.width / 2.0f, -m_create.height / 2.0f, m_create.width / 2.0f,
                         m_create.height / 2.0f};
            // The camera looks along +z, so smaller depths are nearer to it: border -0.015, name
            // -0.01, picture -0.005, frame mesh from 0, glow 0.02.
            if (e.material != HGrMaterial::None) e.model = GrModelCreateQuad(r, 1, -0.005f, e.material);
            if (e.model != HGrModel::None) {
                // The texture rectangle is set up on the stack, taken over into the model and
                // popped again. Coordinate 0 goes to u1 and 1 to u2: with 0.25 and 0.75, the
                // middle of the picture fills the card.
                GrTransPush(GrStackTexture);
                GrTransLoadIdentity(GrStackTexture);
                GrTransScaleTranslate(GrStackTexture, Vector3{rec.u2 - rec.u1, rec.v2 - rec.v1, 1.0f},
                                      Vector3{rec.u1, rec.v1, 0.0f});
                GrModelSetTextureTransform(e.model, 0);
                GrTransPop(GrStackTexture, 1);
            }
        }
        if (Art().border != HGrMaterial::None) {
            // The border: a band of kBorderWidth around the card rectangle, behind the picture.
            const float x = m_create.width / 2.0f, y = m_create.height / 2.0f, b = kBorderWidth;
            // The top and bottom bands include the corners and the side bands stop at the card's
            // edges, so no two bands overlap.
            const Rect parts[4] = {{-x - b, y, x + b, y + b}, {-x - b, -y - b, x + b, -y},
                                   {-x - b, -y, -x, y}, {x, -y, x + b, y}};
            for (uint32_t k = 0; k < 4; ++k) e.border[k] = GrModelCreateQuad(parts[k], 1, -0.015f, Art().border);
        }
        if (Art().mesh != HGrGeoset::None && Art().material != HGrMaterial::None) {
            const uintptr_t geometry = uintptr_t(Art().mesh);
            const HGrMaterial material = Art().material;
            // One model per card although mesh and material are shared, because each model carries
            // its own transform.
            e.frame = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        }
        // Both lists must grow and be emptied together: the card's index addresses its entry in
        // each, and is also the slot number of its text.
        m_extra.push_back(e);
        m_row.AddCard(rec.selectable);
    }

    // The message code becomes part of the assertion number, so 79 reports 279.
    bool Valid(uint32_t index, uint32_t code) const {
        ED_ASSERT(index < m_row.Count(), kSource, 200 + code);
        return index < m_row.Count();
    }

    void SetName(const UiCardNameRecord& rec) {
        if (!Valid(rec.index, 79)) return;
        CardExtra& e = m_extra[rec.index];
        e.vertical = rec.flags & 1;
        m_row.SetVerticalName(rec.index, e.vertical);
        CloseNames(e);
        // Names may come from the servers (character names): a malformed one is refused.
        if (!rec.name || !TextIsValid(rec.name)) {
            LogPrintfW(LogProblem, L"Card selection: card %u: a name that is not a valid coded text is refused\n",
                       rec.index);
            e.coded.clear();
            e.decoded.clear();
            return;
        }
        // The coded text is kept so that Language can ask for it again. The decoded text is
        // emptied before the request, so an answer arriving during the call is not wiped out.
        e.coded = rec.name;
        e.decoded.clear();
        FrameSetText(m_frame, e.coded.c_str(), rec.index);
    }

    // Swaps the material of the picture quad only. A card added without a picture has no such quad
    // and ignores the message.
    void SetMaterial(const UiCardMaterialRecord& rec) {
        if (!Valid(rec.index, 78)) return;
        const CardExtra& e = m_extra[rec.index];
        if (e.model != HGrModel::None && rec.material != HGrMaterial::None)
            GrModelSetPartMaterial(e.model, 0, rec.material);
    }

    // The name's text models, built again when the colour (selectable or not), the scale or the
    // vertical layout changed. The text is laid out in frame units in a rectangle as large as
    // the card's text rectangle seen at depth 0, and scaled into card units when placed: the
    // view is as wide as the arc (c) at depth 0, so a frame unit there is c / W card units.
    float NameScale() const { return m_w > 0.0f ? m_create.textScale * m_row.ArcWidth() / m_w : 0.0f; }

    // Called each frame for the shown cards; it returns early while colour, scale and layout match
    // the models already built. Without decoded text or a laid-out frame the card has no name
    // models.
    void BuildName(uint32_t i) {
        CardExtra& e = m_extra[i];
        const float k = NameScale();
        if (e.decoded.empty() || k <= 0.0f) {
            CloseNames(e);
            return;
        }
        const uint32_t flags = m_row.Card(i).flags;
        const Color32 color = (flags & kUiCardSelectable) ? 0xFFFFFFFFu : 0xFFA0A0A0u;
        // The card's flag alone is not enough; the text language must be 7 as well. A language
        // change therefore shows up here as a changed layout and triggers a rebuild.
        const uint32_t vertical = (flags & kUiCardVerticalName) && TextGetLanguage() == 7 ? 1 : 0;
        if (e.namesBuilt && e.namesColor == color && e.namesScale == k && e.namesVertical == vertical) return;
        CloseNames(e);
        std::wstring text = e.decoded;
        if (vertical) {
            // One character under the other.
            text.clear();
            // Breaks and spaces are dropped, so "AB C" becomes A, B and C on three lines.
            for (wchar_t ch : e.decoded) {
                if (ch == L'\n' || ch == L'\r' || ch == L' ') continue;
                if (!text.empty()) text += L'\n';
                text += ch;
            }
        }
        // Dividing by k turns card units into frame units. With a card width of 0.4, text scale 1,
        // arc width 2 and a frame 800 wide, k is 0.0025 and x is 0.175 / 0.0025 = 70.
        const float x = kTextRectScale * m_create.width / 2.0f / k, y = kTextRectScale * m_create.height / 2.0f / k;
        FrameTextArgs args{};
        args.rect = FrameRect{-x, -y, x, y};
        args.layoutFlags = vertical ? (kFrameTextCentre | kFrameTextMiddle) : (kFrameTextCentre | kFrameTextBottom);
        args.style = -1;
        args.color = color;
        args.maxChars = 0xFFFFFFFFu;
        FrameBuildText(m_frame, text.c_str(), &args, &e.names);
        e.namesBuilt = 1;
        e.namesColor = color;
        e.namesScale = k;
        e.namesVertical = vertical;
    }

    // The custom-draw pass: the row's own camera, the depth cleared, each card shown this frame
    // placed on the arc (turned about its x axis while flying in, scaled by its scale spring)
    // and drawn: its picture, its name, its frame mesh, its border, and behind the selected card
    // the highlight.
    void Draw() {
        Array<HGrModel> models;
        GrTransPush(GrStackProjection);
        GrTransPush(GrStackView);
        GrTransLoadIdentity(GrStackProjection);
        GrTransLoadIdentity(GrStackView);
        GrTransLookAt(GrStackView, Vector3{0.0f, 0.0f, -kCameraDistance}, Vector3{0.0f, 0.0f, 0.0f},
                      Vector3{0.0f, 1.0f, 0.0f});
        // The row's field of view is horizontal (the view is as wide as the arc at depth 0, which
        // the mouse ray and the names' scale rely on); the frame call takes a diagonal angle of
        // a 4:3 view and converts it to the kind asked for.
        FrameSetPerspective(m_frame, 1, GrTransConvertFov(1, 0, m_row.FieldOfView(), 4.0f / 3.0f), 100.0f);
        GrTransPush(GrStackObject);
        const float k = NameScale();
        for (uint32_t i = 0; i < m_row.Count() && i < m_extra.size(); ++i) {
            const CUiCard& c = m_row.Card(i);
            if (!(c.flags & kUiCardVisible)) continue;
            CardExtra& e = m_extra[i];
            // Usually finds nothing to do after RenderBegin, but catches a name that was decoded
            // in between.
            BuildName(i);
            Vector3 point, tangent;
            m_row.SplineAt(m_row.Place(i), &point, &tangent);
            const float tl = std::sqrt(tangent.x * tangent.x + tangent.z * tangent.z);
            const Vector3 ax = tl > 0.0f ? Vector3{tangent.x / tl, 0.0f, tangent.z / tl} : Vector3{1.0f, 0.0f, 0.0f};
            // The columns are the card's x axis, up, its normal and its position, the same axes as
            // in UiCardRayHit.
            const float rows[3][4] = {{ax.x, 0.0f, -ax.z, point.x}, {0.0f, 1.0f, 0.0f, point.y},
                                      {ax.z, 0.0f, ax.x, point.z}};
            GrTransLoadIdentity(GrStackObject);
            GrTransMultiply(GrStackObject, rows);
            // At 0 the card is turned a quarter back and seen edge on, at 0.5 by 45 degrees, and
            // at 1 it stands upright.
            const float turn = c.flyIn.current * kPi / 2.0f - kPi / 2.0f;
            if (turn != 0.0f) GrTransRotateAxis(GrStackObject, Vector3{1.0f, 0.0f, 0.0f}, turn);
            const float scale = c.scale.current > 0.0f ? c.scale.current : 1.0f;
            if (e.names.Count()) {
                // The name just in front of the picture, in frame units scaled to card units and
                // grown with the card. The text models are wound for the frame system's own view:
                // turned over in depth (flat at depth 0, so unchanged to the eye) they face this
                // camera. The card's growth is part of this one placement, not a scale on the
                // stack below it: a text model under a stacked scale was not drawn (the selected
                // card, grown to 1.2, lost its name).
                GrTransPush(GrStackObject);
                const float ks = k * scale;
                const float place[3][4] = {{ks, 0.0f, 0.0f, 0.0f}, {0.0f, ks, 0.0f, 0.0f},
                                           {0.0f, 0.0f, -ks, kNameDepth * scale}};
                GrTransMultiply(GrStackObject, place);
                // Takes the placement over from the stack, so it must happen before the pop.
                for (HGrModel m : e.names) GrModelSetTransform(m, 0);
                GrTransPop(GrStackObject, 1);
            }
            if (scale != 1.0f) GrTransScale(GrStackObject, scale);
            if (e.model != HGrModel::None) {
                GrModelSetTransform(e.model, 0);
                models.Add(e.model);
            }
            for (HGrModel m : e.names) models.Add(m);
            if (e.frame != HGrModel::None) {
                // The shared mesh stretched to this card's rectangle.
                GrTransPush(GrStackObject);
                // Only width and height are stretched; the bevel keeps its depth.
                GrTransScaleTranslate(GrStackObject,
                                      Vector3{m_create.width / kUiCardFrameSize, m_create.height / kUiCardFrameSize, 1.0f},
                                      Vector3{0.0f, 0.0f, 0.0f});
                GrModelSetTransform(e.frame, 0);
                models.Add(e.frame);
                GrTransPop(GrStackObject, 1);
            }
            GrTransPush(GrStackTexture);
            GrTransLoadIdentity(GrStackTexture);
            GrTransTranslate(GrStackTexture, Vector3{e.borderOffset, 0.0f, 0.0f});
            for (HGrModel b : e.border) {
                if (b == HGrModel::None) continue;
                GrModelSetTransform(b, 0);
                GrModelSetTextureTransform(b, 0);
                models.Add(b);
            }
            GrTransPop(GrStackTexture, 1);
            // One quad serves the whole window because one card at most is selected. If that card
            // is off the arc, the loop has already skipped it.
            if (m_row.Selected() == int32_t(i) && m_highlight != HGrModel::None) {
                GrModelSetTransform(m_highlight, 0);
                models.Add(m_highlight);
            }
        }
        // Each model has its placement by now, so the object stack is no longer needed. The pops
        // balance the pushes even when no card was shown.
        GrTransPop(GrStackObject, 1);
        if (models.Count()) {
            GrModelCaptureTransformsList(models.Count(), models.Data());
            const Color32 black = 0;
            GrDeviceClear(HGrDevice::None, 2, &black);
            GrDeviceDrawModels(HGrDevice::None, models.Count(), models.Data(), 0);
        }
        GrTransPop(GrStackProjection, 1);
        GrTransPop(GrStackView, 1);
    }

    void TextReady(const FrTextReadyRecord* ready) {
        // The answer can come after the cards were removed, so the slot is checked without an
        // assertion.
        if (!ready || ready->slot >= m_extra.size() || !ready->text) return;
        // Closing the models is what makes the new text appear: BuildName does not compare the
        // text itself.
        CardExtra& e = m_extra[ready->slot];
        e.decoded = ready->text;
        CloseNames(e);
    }

    // The old decoded names stay on show until the new answers arrive through TextReady.
    void Language() {
        for (uint32_t i = 0; i < m_extra.size(); ++i)
            if (!m_extra[i].coded.empty()) FrameSetText(m_frame, m_extra[i].coded.c_str(), i);
    }

    void Layout() {
        const FrameRect r = FrameGetClientRect(m_frame);
        // The width also feeds NameScale, so a resize changes the scale and has the names rebuilt.
        m_w = r.x2 - r.x1;
        m_h = r.y2 - r.y1;
        m_row.Layout(m_w, m_h);
    }

    void Mouse(const FrameMouseMsg* m) {
        if (!m) return;
        m_mouseX = m->x;
        m_mouseY = m->y;
        m_row.SetMouse(m->over, m->x);
    }
    // The last position is kept, but with the over mark at 0 neither edge scrolling nor hovering
    // acts on it.
    void MouseLeft() { m_row.SetMouse(0, m_mouseX); }

    // The first shown card under the mouse ray, or -1.
    int32_t HitCard() const {
        // Mouse x runs from -1 to 1 across the view. With a 75 degree view and x = 1 the ray goes
        // 0.767 sideways per unit of depth, so after the camera distance of 1.303 it is at 1.0,
        // the edge of an arc 2 wide.
        const float half = std::tan(m_row.FieldOfView() / 2.0f);
        const float aspect = m_h > 0.0f && m_w > 0.0f ? m_h / m_w : 1.0f;
        const Vector3 origin{0.0f, 0.0f, -kCameraDistance};
        const Vector3 dir{m_mouseX * half, m_mouseY * half * aspect, 1.0f};
        // Where cards overlap, the one with the lowest index wins.
        for (uint32_t i = 0; i < m_row.Count(); ++i) {
            if (!m_row.IsOnArc(i)) continue;
            Vector3 point, tangent;
            m_row.SplineAt(m_row.Place(i), &point, &tangent);
            if (UiCardRayHit(origin, dir, point, tangent, m_create.width, m_create.height,
                             m_row.Card(i).scale.current))
                return int32_t(i);
        }
        return -1;
    }

    void RenderBegin(float dt) {
        // Runs first, so the hit test below sees the places and sizes that are about to be drawn.
        m_row.Tick(dt);
        // The shown cards' borders scroll along u by 0.5 per second.
        // Their names are built (again) here, ahead of the drawing pass, when they changed.
        for (uint32_t i = 0; i < m_row.Count() && i < m_extra.size(); ++i) {
            if (!(m_row.Card(i).flags & kUiCardVisible)) continue;
            // The wrap keeps the offset below 1, so it does not lose precision over a long time:
            // 0.98 plus a step of 0.05 becomes 0.03.
            m_extra[i].borderOffset = std::fmod(m_extra[i].borderOffset + 0.5f * dt, 1.0f);
            BuildName(i);
        }
        const int32_t hit = HitCard();
        for (uint32_t i = 0; i < m_row.Count(); ++i)
            if (m_row.Card(i).flags & kUiCardVisible) m_row.SetHit(i, hit == int32_t(i) ? 1 : 0);
    }

    CUiCardRow m_row;
    std::vector<CardExtra> m_extra;

private:
    FrameId m_frame = 0;
    UiCardSelectCreate m_create{};
    HGrModel m_highlight = HGrModel::None; // drawn behind the selected card
    float m_w = 0.0f, m_h = 0.0f;
    float m_mouseX = 0.0f, m_mouseY = 0.0f;
};

} // namespace

// Counts windows that have been given a card, not the windows that are open.
uint32_t UiCardSharedArtUsers() { return Art().users; }

// The first switch serves messages that need no instance. After it the instance is looked up, and
// a frame that has none passes the message to the default procedure. The numbered cases are the
// window's own messages: 70 to 73 add, clear, disable and enable, 74 and 75 ask, and 76 to 79
// change the flight, selection, material and name.
intptr_t UiCardSelectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* t = reinterpret_cast<FrameProcTraits*>(wparam);
        if (t && t->style) *t->style |= kFrameStyleClip;
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgAttach: {
        const intptr_t* arg = reinterpret_cast<const intptr_t*>(wparam);
        const auto* create = arg ? reinterpret_cast<const UiCardSelectCreate*>(*arg) : nullptr;
        ED_ASSERT(create != nullptr, kSource, 190);
        // If the assertion returns, a small default row with two places takes the place of the
        // missing record.
        UiCardSelectCreate rec = create ? *create : UiCardSelectCreate{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 2};
        auto* p = new (MemAlloc(sizeof(CUiCardSelect), 0, kSource, 191)) CUiCardSelect();
        *msg->instance = reinterpret_cast<uintptr_t>(p);
        // Runs after the instance pointer is stored, so messages raised by the set-up already find
        // the instance.
        p->Create(frame, rec);
        return 0;
    }
    case kFrameMsgDetach: FrameInstanceDelete<CUiCardSelect>(msg); return 0;
    default: break;
    }
    auto* p = msg->instance ? reinterpret_cast<CUiCardSelect*>(*msg->instance) : nullptr;
    if (!p) return FrameDefaultProc(msg, wparam, lparam);
    CUiCardRow& row = p->m_row;
    switch (msg->code) {
    case kFrameMsgLayout: p->Layout(); return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgPreDraw:
        // The argument points to the elapsed seconds; without it the frame passes with no step.
        if (wparam) p->RenderBegin(*reinterpret_cast<const float*>(wparam));
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgCustomDraw: p->Draw(); return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgLanguage: p->Language(); return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgTextReady: p->TextReady(reinterpret_cast<const FrTextReadyRecord*>(wparam)); return 0;
    case kFrameMsgMouseMove: p->Mouse(reinterpret_cast<const FrameMouseMsg*>(wparam)); break;
    case kFrameMsgMouseHover:
        if (!wparam) p->MouseLeft();
        break;
    case kFrameMsgMouseDown: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (!m) break;
        // The position is taken over first, so the hit test uses the point of this click and not
        // the last move.
        p->Mouse(m);
        const int32_t hit = p->HitCard();
        if (hit >= 0) row.Click(hit, m->doubleClick & 1);
        return 0;
    }
    case kFrameMsgKeyDown: {
        const auto* k = reinterpret_cast<const FrameKeyMsg*>(wparam);
        // An empty row leaves the key to the default procedure.
        if (k && k->code >= 28 && k->code <= 31 && row.Count() > 0) {
            row.KeyDown(k->code);
            return 0;
        }
        break;
    }
    case 70:
        if (wparam) p->Add(*reinterpret_cast<const UiCardAddRecord*>(wparam));
        return 0;
    case 71: p->RemoveAll(); return 0;
    case 72:
        // The index is checked here before it reaches the row, as in the other messages that take
        // one.
        if (p->Valid(uint32_t(wparam), 72)) row.Disable(uint32_t(wparam));
        return 0;
    case 73:
        if (p->Valid(uint32_t(wparam), 73)) row.Enable(uint32_t(wparam));
        return 0;
    // With nothing selected the answer is 0xFFFFFFFF; on a 64-bit build it has to be narrowed to a
    // signed 32-bit value to read as -1.
    case 74: return intptr_t(uint32_t(row.Selected()));
    case 75: return p->Valid(uint32_t(wparam), 75) ? row.IsOnArc(uint32_t(wparam)) : 0;
    case 76: row.RestartFlyIn(); return 0;
    case 77:
        // Index -1 selects nothing.
        if (int32_t(wparam) == -1) row.ClearSelection();
        else if (p->Valid(uint32_t(wparam), 77)) row.MarkSelected(uint32_t(wparam));
        return 0;
    case 78: {
        if (wparam) p->SetMaterial(*reinterpret_cast<const UiCardMaterialRecord*>(wparam));
        return 0;
    }
    case 79:
        if (wparam) p->SetName(*reinterpret_cast<const UiCardNameRecord*>(wparam));
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
