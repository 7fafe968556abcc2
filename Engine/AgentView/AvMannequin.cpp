// AvMannequin: the mannequin table (see AvMannequin.h).
#include "Engine/AgentView/AvMannequin.h"

#include "Base/rtl/Log.h"
#include "Dn/Dn.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Composite/CpsBase.h"

namespace {

constexpr char kSource[] = "AvMannequin";

// One figure's state. The slot owns both handles, while facing and position outlive them, so a
// slot that is cleared and set again stands where it was last placed.
struct Slot {
    Vector2 facing{1.0f, 0.0f};
    Vector3 position{0.0f, 0.0f, 0.0f};
    HCompositePlayer composite = HCompositePlayer::None;
    HModel model = HModel::None;
};

// Entries are pointers, null until first use, so a Slot keeps its address when the array grows.
Array<Slot*>& Table() {
    static Array<Slot*> t;
    return t;
}

// Resetting the handles to None makes a second call harmless; the placement is left alone.
void Release(Slot* s) {
    if (s->composite != HCompositePlayer::None) HandleClose(reinterpret_cast<HandleRecord*>(s->composite));
    if (s->model != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(s->model));
    s->composite = HCompositePlayer::None;
    s->model = HModel::None;
}

// The slot, made on first use; null (logged) beyond the table's limit.
Slot* Get(uint32_t slot, const char* what) {
    if (slot >= kAvMannequinSlots) {
        LogPrintfA(2, "Mannequin %s refused: slot %u beyond %u", what, slot, kAvMannequinSlots - 1);
        return nullptr;
    }
    Array<Slot*>& t = Table();
    while (t.Count() <= slot) t.Add(nullptr);
    // On an empty table, slot 5 adds six null entries and allocates only the last.
    if (!t[slot]) t[slot] = new Slot;
    return t[slot];
}

} // namespace

void AvMannequinSet(uint32_t slot, uint32_t appearance, uint32_t count, const uint32_t* itemIds,
                    const uint16_t* itemColours, const uint8_t* itemDyes) {
    // Checked before the slot is touched, so a refused call leaves the old figure standing. Null
    // arrays are accepted when count is 0.
    if (count > kCompositeSlotCount || (count && (!itemIds || !itemColours || !itemDyes))) {
        LogPrintfA(2, "Mannequin %u refused: %u items", slot, count);
        return;
    }
    Slot* s = Get(slot, "set");
    if (!s) return;
    Release(s);
    float scale = 1.0f;
    HModel model = HModel::None;
    s->composite = CompositePlayerCreate(2, 0, appearance, s->position, &model, &scale);
    s->model = model;
    for (uint32_t i = 0; i < count; ++i) CompositePlayerSetItem(s->composite, itemIds[i], itemColours[i], itemDyes[i]);
    if (count) {
        Array<uint32_t> files;
        CompositeCollectFiles(count, itemIds, &files);
        if (files.Count() && AgentViewModules().DnRequestFiles)
            AgentViewModules().DnRequestFiles(files.Count(), files.Data(), kDnRequestUrgent);
    }
    // Without a model the composite stays in the slot and the file request has already gone out;
    // only the model's setup is skipped.
    if (s->model == HModel::None) return;
    ModelSetPosition(s->model, s->position, {s->facing.x, s->facing.y, 0.0f});
    ModelPlaySequence(s->model, kAvMannequinSequence, 0);
    ModelSetScale(s->model, kAvMannequinScale);
}

// Only stores the values: a model already standing is not moved until the slot is set again.
void AvMannequinPlace(uint32_t slot, const Vector3& position, const Vector2& facing) {
    Slot* s = Get(slot, "place");
    if (!s) return;
    s->position = position;
    s->facing = facing;
}

// Bypasses Get, so an unused or out-of-range slot is neither created nor logged.
void AvMannequinClear(uint32_t slot) {
    Array<Slot*>& t = Table();
    if (slot >= t.Count() || !t[slot]) return;
    Release(t[slot]);
}

void AvMannequinRender(const Vector3& camera, Array<HGrModel>* models, float elapsed) {
    for (Slot* s : Table()) {
        if (!s || s->model == HModel::None) continue;
        const float dx = s->position.x - camera.x, dy = s->position.y - camera.y, dz = s->position.z - camera.z;
        // Compares squares to avoid a root. An offset of (3000, 4000, 0) gives 25,000,000, which
        // is not below 5000 squared, so that figure is skipped.
        if (!(dx * dx + dy * dy + dz * dz < kAvMannequinDrawDistance * kAvMannequinDrawDistance)) continue;
        Array<HGrModel> rendered;
        ModelRender(s->model, &rendered, elapsed, 0);
        // The caller's list receives its own duplicated reference to each model.
        for (HGrModel m : rendered)
            models->Add(HGrModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(m)))));
    }
}

void AvMannequinShutdown() {
    Array<Slot*>& t = Table();
    // Iterates by reference so that the table entry itself is nulled after the delete.
    for (Slot*& s : t) {
        if (!s) continue;
        Release(s);
        ED_ASSERT(s->composite == HCompositePlayer::None && s->model == HModel::None, kSource, 10);
        delete s;
        s = nullptr;
    }
    t.Release();
}

// The handle is lent, not duplicated: the slot closes it at the next set, clear or shutdown.
HModel AvMannequinModel(uint32_t slot) {
    const Array<Slot*>& t = Table();
    return slot < t.Count() && t[slot] ? t[slot]->model : HModel::None;
}

// Until this runs, AvMannequinSet finds no DnRequestFiles entry, unless another module set it, and
// skips the request.
void AvMannequinBindModule() {
    AgentViewModuleCalls& m = AgentViewModules();
    m.AvMannequinRender = &AvMannequinRender;
    m.AvMannequinShutdown = &AvMannequinShutdown;
    m.DnRequestFiles = &DnRequestFiles;
}
