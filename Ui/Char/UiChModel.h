// UiChModel: a character shown as an animated 3-D model outside the world (the rows of the
// selection screen, the characters of the pre-game scene, the choices of character creation):
// a composite player built from a look word and equipment, the model it yields, an optional
// attached model, an animation chosen at random from sets of sequences, an opacity fading
// toward a target, a position and a facing.
//
// Instances are reference counted: Create hands out the first reference, whoever keeps an
// instance adds one, and the last Release destroys it. At most one instance is the current one;
// its composite is then the current player composite.
//
// Composite and model calls go through the UI's neighbour table (UiNb()). A model file or
// composite record that does not load leaves the preview without a model: it then draws
// nothing and its operations on the model do nothing (logged once per call that needed one).
//
// Threads: main thread only (no lock, as every UI call).
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

constexpr uint32_t kCharPreviewSets = 7;
constexpr uint32_t kCharPreviewIdleSet = 1;
constexpr uint32_t kCharPreviewSlots = 9;
constexpr uint32_t kCharPreviewEffect = 4;
// Fade speed: opacity per second.
constexpr float kCharPreviewFadeRate = 4.0f;

class CCharPreviewModel {
public:
    // A new instance with one reference.
    static CCharPreviewModel* Create();
    // The current instance (null when none).
    static CCharPreviewModel* Current();

    void AddRef();
    void Release();
    uint32_t RefCount() const { return m_refs; }

    void SetLook(uint32_t look);
    void SetDefaultEquipment(uint32_t campaign, uint32_t dye);
    void SetItem(uint32_t item, uint32_t dye, uint32_t campaign);
    void ClearItems();
    void AttachModel(uint32_t fileId);
    void SetPosition(const Vector3& position, const Vector3& facing);
    void MakeCurrent();
    void SetSlotItem(uint32_t item, uint32_t slot);
    // Sets (1) or clears (0) the effect flag and applies it to the model.
    void SetEffectFlag(uint32_t on) { m_effect = on ? 1u : 0u; }
    void SetEffect();
    void GetLinkPositions(uint32_t key, Array<Vector3>* positions, Array<Vector3>* directions) const;
    float GetScale() const;
    // The model's height at body scale -8 and +7 (range) and its current height; all 0 without a
    // drawn model.
    void GetHeightRange(float range[2], float* current);
    void RequestRandomStart() { m_flags |= 1u; }
    void SetAnimationSet(uint32_t set, uint32_t count, const uint32_t* ids);
    void PlayAnimation(uint32_t set, uint32_t playFlags);
    // One frame of dt seconds: the fade, the animation time and the drawing into the render list
    // (and, when given, into out as well).
    void Render(float dt, Array<HGrModel>* out);
    void AppendRenderList(Array<HGrModel>* out) const;
    void SetTargetOpacity(float value) { m_targetOpacity = value < 0 ? 0 : value > 1 ? 1 : value; }
    void AddTime(float seconds) { m_animTime += seconds; }

    uint32_t Look() const { return m_look; }
    uintptr_t Composite() const { return m_composite; }
    HModel Model() const { return m_model; }
    HModel Attached() const { return m_attached; }
    float Opacity() const { return m_opacity; }
    float TargetOpacity() const { return m_targetOpacity; }
    float AnimationTime() const { return m_animTime; }
    float SequenceDuration() const { return m_duration; }
    uint32_t CurrentSequence() const { return m_sequence; }
    const Vector3& Position() const { return m_position; }
    const Vector3& Facing() const { return m_facing; }
    const Array<HGrModel>& RenderList() const { return m_renderList; }
    const Array<uint32_t>& AnimationSet(uint32_t set) const;
    uint32_t Flags() const { return m_flags; }

private:
    CCharPreviewModel();
    ~CCharPreviewModel();
    CCharPreviewModel(const CCharPreviewModel&) = delete;
    CCharPreviewModel& operator=(const CCharPreviewModel&) = delete;

    void ReleaseRenderList();

    int32_t m_refs = 1;
    uint32_t m_look = 0;
    uintptr_t m_composite = 0;
    uint32_t m_flags = 0;
    Vector3 m_facing{0.0f, 1.0f, 0.0f};
    Array<HGrModel> m_renderList;
    uint32_t m_effect = 0;
    uint32_t m_slotItems[kCharPreviewSlots] = {};
    HModel m_attached = HModel::None;
    uint32_t m_attachKey = 0;
    HModel m_model = HModel::None;
    float m_targetOpacity = 1.0f;
    float m_opacity = 1.0f;
    uint32_t m_sequence = 0;
    Vector3 m_position{0.0f, 0.0f, 0.0f};
    Array<uint32_t> m_sets[kCharPreviewSets];
    float m_animTime = 0.0f;
    float m_duration = 0.0f;
    // Time the model still has to be advanced by on its next drawing (a rebuilt model
    // continuing the animation of the one it replaced).
    float m_advance = 0.0f;
};
