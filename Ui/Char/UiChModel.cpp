// UiChModel: see UiChModel.h.
#include "Ui/Char/UiChModel.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Const/ConstItem.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/UiCharModel.h"
#include "Ui/UiNeighbours.h"

#include <cmath>

namespace {

// Builds a character from a look word and animates it for drawing. SetLook creates the composite
// and its model; equipment, attachment, position and animation calls then work on those two
// handles, and Render advances time and fills the render list. The instance owns the composite,
// the model, the attached model and one duplicated handle per render list entry. Attachment,
// position and look are kept without a model, so a later SetLook can use them. The file-wide
// current pointer and the neighbour table's current player composite are changed together.
const char kSource[] = "UiChModel";

CCharPreviewModel* s_current = nullptr;

// Resets the handle after closing it, so a second call on the same variable does nothing.
void CloseModel(HModel& model) {
    if (model != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(model)));
    model = HModel::None;
}

void CloseComposite(uintptr_t& composite) {
    if (composite) HandleClose(reinterpret_cast<HandleRecord*>(composite));
    composite = 0;
}

bool IsCreationColour(uint32_t dye) {
    for (uint32_t i = 0; i < 8; ++i)
        if (ConstItemColorDyeSlot(i) == dye) return true;
    return false;
}

// The look word with the body scale field replaced.
uint32_t WithBodyScale(uint32_t look, int32_t scale) {
    // Packing all ones yields the field's bit mask, so the field's place in the word is not
    // repeated here. A negative scale is cast to unsigned (-8 becomes 0xFFFFFFF8), so the packing
    // has to cut it to the field's width.
    const uint32_t mask = UiNb().CharCliPackAppearanceField(5, 0xFFFFFFFFu);
    return (look & ~mask) | UiNb().CharCliPackAppearanceField(5, static_cast<uint32_t>(scale));
}

} // namespace

CCharPreviewModel* CCharPreviewModel::Create() { return new CCharPreviewModel(); }

CCharPreviewModel* CCharPreviewModel::Current() { return s_current; }

CCharPreviewModel::CCharPreviewModel() {
    m_renderList.SetStep(64);
    for (Array<uint32_t>& s : m_sets) s.SetStep(64);
    // Sets 0 and 2 stay empty until SetAnimationSet fills them; PlayAnimation uses the idle set in
    // their place.
    m_sets[1].Add(0x8985FC38u);
    m_sets[3].Add(0x7F6FAA22u);
    m_sets[4].Add(0xC2420D5Au);
    m_sets[5].Add(0xD0EB63A4u);
    m_sets[6].Add(0x372E7A83u);
}

CCharPreviewModel::~CCharPreviewModel() {
    ED_ASSERT(m_refs == 0, kSource, 60);
    // The current player is cleared before its composite is closed below, so the neighbour table
    // is not left with a closed handle.
    if (s_current == this) {
        UiNb().CompositeSetCurrentPlayer(0);
        s_current = nullptr;
    }
    ReleaseRenderList();
    // Detaching needs both models, so it comes before either handle is closed.
    if (m_attached != HModel::None && m_model != HModel::None) UiNb().ModelDetach(m_model, m_attachKey, m_attached);
    CloseComposite(m_composite);
    CloseModel(m_model);
    CloseModel(m_attached);
}

void CCharPreviewModel::AddRef() { ++m_refs; }

void CCharPreviewModel::Release() {
    ED_ASSERT(m_refs > 0, kSource, 70);
    // The last reference deletes the object, so no member may be touched after this line.
    if (--m_refs == 0) delete this;
}

// Closes the references that Render duplicated, one per entry. Truncating afterwards keeps a
// second call from closing them again.
void CCharPreviewModel::ReleaseRenderList() {
    for (HGrModel m : m_renderList) HandleClose(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(m)));
    m_renderList.Truncate(0);
}

void CCharPreviewModel::SetLook(uint32_t look) {
    m_look = look;
    const UiNeighbours& nb = UiNb();
    // An existing composite is changed in place if it accepts the look; the model, its animation
    // and the render list then stay as they are. Otherwise a new composite and model are built
    // below.
    if (m_composite && nb.CompositePlayerSetAppearance(m_composite, look, nullptr)) return;
    CloseComposite(m_composite);
    HModel model = HModel::None;
    m_composite = nb.CompositePlayerCreate(3, 0, look, m_position, &model, nullptr);
    if (s_current == this) nb.CompositeSetCurrentPlayer(m_composite);
    if (!m_composite || model == HModel::None) {
        // The composite data did not load: the preview shows nothing.
        LogPrintfA(2, "UiChModel: no composite for look 0x%08x", look);
        // The attached model is detached but kept open, so the next look that loads gets it back.
        if (m_model != HModel::None && m_attached != HModel::None) nb.ModelDetach(m_model, m_attachKey, m_attached);
        CloseModel(m_model);
        CloseModel(model);
        CloseComposite(m_composite);
        if (s_current == this) nb.CompositeSetCurrentPlayer(0);
        ReleaseRenderList();
        return;
    }
    if (m_model != HModel::None) {
        if (m_attached != HModel::None) nb.ModelDetach(m_model, m_attachKey, m_attached);
        CloseModel(m_model);
        m_model = model;
        if (m_attached != HModel::None) nb.ModelAttach(m_model, m_attachKey, m_attached, 0);
        // The new model continues the animation where the old one was.
        const float time = m_animTime;
        PlayAnimation(kCharPreviewIdleSet, 2);
        // PlayAnimation has just zeroed both times, so they are set after it. With 1.5 seconds
        // saved and a next frame of 0.02, Render advances the new model by 1.52.
        m_animTime = time;
        m_advance = time;
    } else {
        m_model = model;
        if (m_attached != HModel::None) nb.ModelAttach(m_model, m_attachKey, m_attached, 0);
        PlayAnimation(kCharPreviewIdleSet, 0);
    }
    nb.ModelSetPosition(m_model, m_position, m_facing);
    // The listed graphics models were drawn from the replaced model, so they are dropped until the
    // next Render.
    ReleaseRenderList();
}

void CCharPreviewModel::SetDefaultEquipment(uint32_t campaign, uint32_t dye) {
    if (!m_composite) {
        LogPrintfA(2, "UiChModel: default equipment without a composite");
        return;
    }
    const UiNeighbours& nb = UiNb();
    // Clearing comes before the table check, so a campaign such as 0 leaves the character without
    // items.
    nb.CompositePlayerClearItems(m_composite);
    // A dye outside the eight creation colours is replaced by a random one of them, chosen once so
    // that the four slots match.
    if (!IsCreationColour(dye)) dye = ConstItemColorDyeSlot(RandomGet() % 8);
    const uint32_t profession = nb.CharCliUnpackAppearanceField(3, m_look);
    // Campaigns and professions outside the starting-item table have no starting items.
    if (campaign < 1 || campaign > 5 || profession > 10) return;
    for (uint32_t slot = 0; slot < 4; ++slot) {
        uint32_t second = 0;
        const uint32_t item = ConstItemGetPair(campaign, profession, slot, &second);
        if (item) nb.CompositePlayerSetItem(m_composite, item, dye, campaign);
    }
}

void CCharPreviewModel::SetItem(uint32_t item, uint32_t dye, uint32_t campaign) {
    if (!m_composite) {
        LogPrintfA(2, "UiChModel: item %u without a composite", item);
        return;
    }
    UiNb().CompositePlayerSetItem(m_composite, item, dye, campaign);
}

void CCharPreviewModel::ClearItems() {
    if (!m_composite) {
        LogPrintfA(2, "UiChModel: clearing items without a composite");
        return;
    }
    UiNb().CompositePlayerClearItems(m_composite);
}

void CCharPreviewModel::AttachModel(uint32_t fileId) {
    ED_ASSERT(m_attached == HModel::None, kSource, 150);
    const UiNeighbours& nb = UiNb();
    wchar_t name[kFilePackedNameSize];
    FileIdToName(FileId(fileId), name);
    const Vector3 zero{0.0f, 0.0f, 0.0f};
    HModel child = nb.ModelCreate(name, zero, 0, nullptr);
    if (child == HModel::None) return;
    if (!nb.ModelHasGraphics(child)) {
        LogPrintfA(2, "UiChModel: model file %u has no graphics", fileId);
        CloseModel(child);
        return;
    }
    // The attachment is kept even when there is no model yet; SetLook attaches it once a model
    // exists.
    m_attached = child;
    m_attachKey = nb.ModelGetLinkLocation(child);
    if (m_model != HModel::None) nb.ModelAttach(m_model, m_attachKey, m_attached, 0);
}

void CCharPreviewModel::SetPosition(const Vector3& position, const Vector3& facing) {
    m_position = position;
    m_facing = facing;
    if (m_model != HModel::None) UiNb().ModelSetPosition(m_model, m_position, m_facing);
}

// Once this instance is current, SetLook passes each rebuilt composite on to the neighbour table.
void CCharPreviewModel::MakeCurrent() {
    UiNb().CompositeSetCurrentPlayer(m_composite);
    s_current = this;
}

void CCharPreviewModel::SetSlotItem(uint32_t item, uint32_t slot) {
    if (slot >= kCharPreviewSlots) {
        LogPrintfA(2, "UiChModel: equipment slot %u refused", slot);
        return;
    }
    // The item is stored before the model check because the whole slot array is handed over on
    // each call, so an item set without a model is still there for a later one.
    m_slotItems[slot] = item;
    if (!m_composite || m_model == HModel::None) {
        LogPrintfA(2, "UiChModel: slot %u dressed without a model", slot);
        return;
    }
    UiCharModelSetSlot(m_composite, m_model, m_slotItems, nullptr, slot, 0);
}

// Applies the value stored by SetEffectFlag. That setter does not touch the model, so a change
// needs both calls.
void CCharPreviewModel::SetEffect() {
    if (m_model == HModel::None) return;
    if (m_effect)
        UiNb().ModelAddEffect(m_model, kCharPreviewEffect);
    else
        UiNb().ModelRemoveEffect(m_model, kCharPreviewEffect);
}

void CCharPreviewModel::GetLinkPositions(uint32_t key, Array<Vector3>* positions, Array<Vector3>* directions) const {
    if (m_model != HModel::None && UiNb().ModelHasGraphics(m_model))
        UiNb().ModelGetLinkPositions(m_model, key, positions, directions);
}

float CCharPreviewModel::GetScale() const { return m_model != HModel::None ? UiNb().ModelGetScale(m_model) : 1.0f; }

void CCharPreviewModel::GetHeightRange(float range[2], float* current) {
    range[0] = range[1] = 0.0f;
    if (current) *current = 0.0f;
    const UiNeighbours& nb = UiNb();
    // The bounds come from the render list, so a Render that drew something must come first;
    // otherwise the zeros set above stand.
    if (!m_composite || m_model == HModel::None || !nb.ModelHasGraphics(m_model) || m_renderList.Empty()) return;
    float low = 1.0f, high = 1.0f, ignored = 1.0f;
    nb.CompositePlayerSetAppearance(m_composite, WithBodyScale(m_look, -8), &low);
    nb.CompositePlayerSetAppearance(m_composite, WithBodyScale(m_look, 7), &high);
    // The two calls above changed the live composite to read its scale factors, so the real look
    // has to be put back last.
    nb.CompositePlayerSetAppearance(m_composite, m_look, &ignored);
    float radius = 0.0f, z[2] = {0.0f, 0.0f};
    GrBoundModelsCylinder(m_renderList.Count(), m_renderList.Data(), m_position.x, m_position.y, &radius, z);
    const float h = std::fabs(z[1] - z[0]);
    const float m = nb.ModelGetScale(m_model);
    if (m > 0.0f) {
        // Dividing by the present scale gives the height at scale 1. With h 72, m 0.9, low 0.8 and
        // high 1.2, that height is 80 and the range 64 to 96.
        range[0] = h / m * low;
        range[1] = h / m * high;
    }
    if (current) *current = h;
}

void CCharPreviewModel::SetAnimationSet(uint32_t set, uint32_t count, const uint32_t* ids) {
    ED_ASSERT(set < kCharPreviewSets, kSource, 240);
    m_sets[set].Truncate(0);
    // A null ids leaves the set empty, which for a set other than the idle one makes PlayAnimation
    // fall back.
    for (uint32_t i = 0; i < count && ids; ++i) m_sets[set].Add(ids[i]);
}

const Array<uint32_t>& CCharPreviewModel::AnimationSet(uint32_t set) const {
    ED_ASSERT(set < kCharPreviewSets, kSource, 246);
    return m_sets[set];
}

void CCharPreviewModel::PlayAnimation(uint32_t set, uint32_t playFlags) {
    ED_ASSERT(set < kCharPreviewSets, kSource, 250);
    // A filled set gives a random id; another set that is empty gives the first idle id.
    const Array<uint32_t>& ids = m_sets[set].Empty() ? m_sets[kCharPreviewIdleSet] : m_sets[set];
    uint32_t id = 0;
    if (&ids == &m_sets[set])
        id = ids[RandomGet() % ids.Count()];
    else if (!ids.Empty())
        id = ids[0];
    m_animTime = 0.0f;
    m_advance = 0.0f;
    if (m_model == HModel::None) return;
    const UiNeighbours& nb = UiNb();
    uint32_t count = 0, first = 0;
    nb.ModelGetSequenceRange(m_model, id, &count, &first);
    // One id can stand for several sequences. With first 12 and count 3 the choice is 12, 13 or
    // 14; a count of 0 selects sequence 0.
    m_sequence = count ? first + RandomGet() % count : 0;
    ModelSequenceInfo info{};
    nb.ModelGetSequenceInfo(m_model, m_sequence, &info);
    m_duration = info.duration;
    nb.ModelPlaySequenceIndex(m_model, m_sequence, playFlags);
}

void CCharPreviewModel::Render(float dt, Array<HGrModel>* out) {
    ReleaseRenderList();
    if (m_model == HModel::None) return;
    const UiNeighbours& nb = UiNb();
    if (m_opacity != m_targetOpacity) {
        // At 4 per second a full fade takes a quarter of a second. With dt 0.05 the step is 0.2,
        // so 0.9 stops at a target of 1.0; this clamp makes the two values exactly equal and ends
        // the fade.
        const float step = kCharPreviewFadeRate * dt;
        if (m_opacity < m_targetOpacity)
            m_opacity = m_opacity + step > m_targetOpacity ? m_targetOpacity : m_opacity + step;
        else
            m_opacity = m_opacity - step < m_targetOpacity ? m_targetOpacity : m_opacity - step;
        nb.ModelSetOpacity(m_model, static_cast<uint32_t>(std::lround(m_opacity * 255.0f)));
    }
    m_animTime += dt;
    // A fully faded model is not drawn, but its time has moved on, and a requested random start
    // stays pending.
    if (m_opacity == 0.0f) return;
    if (m_flags & 1u) {
        m_flags &= ~1u;
        // Starts between 0 and 49 percent into the sequence: a draw of 25 with a duration of 2
        // seconds gives 0.5. The carried advance is dropped so that it does not add to this.
        dt = static_cast<float>(RandomGet() % 50) * m_duration * 0.01f;
        m_animTime = dt;
        m_advance = 0.0f;
    }
    nb.ModelRender(m_model, &m_renderList, dt + m_advance, 0);
    m_advance = 0.0f;
    // Each entry gets a reference of its own, which ReleaseRenderList closes later.
    for (HGrModel& m : m_renderList)
        m = HGrModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(m))));
    if (out)
        for (HGrModel m : m_renderList) out->Add(m);
}

// The handles are added without a new reference, so they hold good until this preview releases its
// list, at the latest on its next Render.
void CCharPreviewModel::AppendRenderList(Array<HGrModel>* out) const {
    if (!out) return;
    for (HGrModel m : m_renderList) out->Add(m);
}
