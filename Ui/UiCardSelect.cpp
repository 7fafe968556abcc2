// UiCardSelect: see UiCardSelect.h.
#include "Ui/UiCardSelect.h"

#include "Base/rtl/File.h"
#include "Ed/EdError.h"
#include "Ui/UiApi.h"

#include <cmath>

namespace {

const char kSource[] = "UiCardSelect";
constexpr float kPi = 3.14159265f;

void PlaySound(uint32_t id) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(id, name);
    UiSoundPlay(name, false);
}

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
    if (m_create.places < 2) m_create.places = 2;
    BuildArc(2.0f);
}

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
    const float a = h > 0.0f ? w / h : 1.0f;
    const float b = 1.2f * m_create.height;
    if (2.0f / a > b) {
        m_arcWidth = 2.0f;
        m_fov = 1.3089969f;
    } else {
        m_arcWidth = a * b;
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

void CUiCardRow::RestartFlyIn() {
    for (CUiCard& c : m_cards) {
        c.flyIn = UiSpring{0.2f, 0.0f, 1.0f, 0.0f};
        c.flags &= ~kUiCardFlownIn;
    }
    m_time = 0.0f;
    m_frameCounter = 0;
}

void CUiCardRow::MarkSelected(uint32_t index) {
    ED_ASSERT(index < m_cards.Count(), kSource, 115);
    if (index >= m_cards.Count()) return;
    for (CUiCard& c : m_cards) c.flags &= ~kUiCardSelected;
    m_cards[index].flags |= kUiCardSelected;
    m_selected = int32_t(index);
    ScrollIntoView(index);
}

void CUiCardRow::SetMouse(uint32_t over, float x) {
    m_mouseOver = over;
    m_mouseX = x;
}

void CUiCardRow::ClampScroll() {
    const float n = float(m_cards.Count());
    const float v = float(m_create.places);
    const float t = ((n - 1.0f) / 2.0f - (v / 2.0f - 2.0f)) / (v - 1.0f);
    if (t < 0.0f || v - 2.0f >= n) {
        m_scroll.current = m_scroll.target = 0.0f;
        return;
    }
    if (m_scroll.current > t) m_scroll.current = m_scroll.target = t;
    if (m_scroll.current < -t) m_scroll.current = m_scroll.target = -t;
}

void CUiCardRow::Tick(float dt) {
    const uint32_t n = m_cards.Count();
    if (m_frameCounter < 2) ++m_frameCounter;
    else m_time += dt;
    for (uint32_t i = 0; i < n; ++i) {
        CUiCard& c = m_cards[i];
        // One card starts at once: its delay has no n - 1 to divide by.
        const float delay = n > 1 ? 0.5f * float(i) / float(n - 1) : 0.0f;
        if (m_frameCounter >= 2 && !(c.flags & kUiCardFlownIn) && m_time - delay > 0.0f) {
            c.flags |= kUiCardFlownIn;
            PlaySound(kUiCardSoundFlyIn);
        }
        if (c.flags & kUiCardFlownIn) UiSpringStep(&c.flyIn, dt);
    }
    UiSpringStep(&m_scroll, dt);
    if (m_mouseOver && std::fabs(m_scroll.current - m_scroll.target) < 0.001f) {
        const float v = float(m_create.places);
        float move = 0.0f;
        if (m_mouseX < -0.75f) move = ((-m_mouseX - 0.75f) * 4.0f) * ((-m_mouseX - 0.75f) * 4.0f) * 8.0f / v * dt;
        else if (m_mouseX > 0.75f) move = -((m_mouseX - 0.75f) * 4.0f) * ((m_mouseX - 0.75f) * 4.0f) * 8.0f / v * dt;
        m_scroll.current += move;
        m_scroll.target += move;
    }
    ClampScroll();
    for (uint32_t i = 0; i < n; ++i) {
        CUiCard& c = m_cards[i];
        const float p = PlaceAt(i, m_scroll.current);
        if (p >= 0.0f && p <= 1.0f) c.flags |= kUiCardVisible;
        else c.flags &= ~kUiCardVisible;
        if (!(c.flags & kUiCardVisible)) continue;
        c.scale.target = (c.flags & kUiCardSelected) ? 1.2f : (c.flags & kUiCardHovered) ? 1.1f : 1.0f;
        UiSpringStep(&c.scale, dt);
    }
}

void CUiCardRow::SetHit(uint32_t index, uint32_t hit) {
    ED_ASSERT(index < m_cards.Count(), kSource, 116);
    if (index >= m_cards.Count()) return;
    CUiCard& c = m_cards[index];
    const uint32_t hovered = (hit && m_mouseOver) || m_selected == int32_t(index) ? 1 : 0;
    if (hovered == ((c.flags & kUiCardHovered) ? 1u : 0u)) return;
    c.flags ^= kUiCardHovered;
    uint32_t value = hovered;
    Notify(6, &value, index);
    if (m_frameCounter >= 2) PlaySound(kUiCardSoundHover);
}

int32_t CUiCardRow::NextSelectable(int32_t from, int32_t step) const {
    const int32_t n = int32_t(m_cards.Count());
    if (!n) return -1;
    int32_t i = from;
    if (i < 0) i = step > 0 ? -1 : n;
    for (int32_t k = 0; k < n; ++k) {
        i = ((i + step) % n + n) % n;
        if (m_cards[uint32_t(i)].flags & kUiCardSelectable) return i;
    }
    return -1;
}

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
    if (m_frame) FrameNotify(m_frame, 8, index, 0);
}

void CUiCardRow::Select(uint32_t index, uint32_t flag) {
    ED_ASSERT(index < m_cards.Count(), kSource, 118);
    if (index >= m_cards.Count()) return;
    PlaySound(kUiCardSoundSelect);
    m_selected = int32_t(index);
    uint32_t value = flag;
    Notify(7, &value, index);
    if (value) return;
    MarkSelected(index);
}

void CUiCardRow::ScrollIntoView(uint32_t index) {
    const float v = float(m_create.places);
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
    if (p > 0.9f) m_scroll.target += first + (v - 3.0f) / (v - 1.0f) - p;
    else if (p < 0.1f) m_scroll.target += first + 1.0f / (v - 1.0f) - p;
}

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
    if (m == 1) {
        if (point) *point = m_arc[0];
        if (tangent) *tangent = Vector3{1.0f, 0.0f, 0.0f};
        return;
    }
    uint32_t s = uint32_t(std::floor(p * float(m - 1)));
    if (s > m - 2) s = m - 2;
    const float t = p * float(m - 1) - float(s);
    const Vector3& a = m_arc[s ? s - 1 : 0];
    const Vector3& b = m_arc[s];
    const Vector3& c = m_arc[s + 1];
    const Vector3& d = m_arc[s + 2 < m ? s + 2 : m - 1];
    if (point) *point = Lerp4(a, b, c, d, t, false);
    if (tangent) *tangent = Lerp4(a, b, c, d, t, true);
}
