#include "tests/Dx9/Dx9TestSupport.h"

namespace {

Dx9FakeRenderer g_fake;

uint32_t GetProperty(uint32_t, uint32_t id, uint32_t* value) {
    if (id >= 26 || !g_fake.Has(g_fake.active, id)) return 0;
    *value = g_fake.props[g_fake.active][id];
    return 1;
}
uint32_t GetSettings(uint32_t, uint32_t* set) {
    *set = g_fake.active;
    return 1;
}
void* GetParentWindow(uint32_t) { return nullptr; }
const char* GetTitle(uint32_t) { return "Dx9 test"; }
void SetProperty(uint32_t, uint32_t set, uint32_t id, uint32_t value, uint32_t mark) {
    if (set < 3 && id < 26) {
        g_fake.Set(set, id, value);
        if (mark) g_fake.dirty |= 1u << id;
    }
}
void SelectSettings(uint32_t, uint32_t set, uint32_t) {
    if (set < 3) g_fake.active = set;
}
void Reset(uint32_t) { ++g_fake.resets; }

GrDdiCallbacks MakeTable() {
    GrDdiCallbacks cb{};
    cb.DdiDeviceGetProperty = &GetProperty;
    cb.DdiDeviceGetSettings = &GetSettings;
    cb.DdiDeviceGetParentWindow = &GetParentWindow;
    cb.DdiDeviceGetTitle = &GetTitle;
    cb.DdiDeviceSetProperty = &SetProperty;
    cb.DdiDeviceSelectSettings = &SelectSettings;
    cb.DdiDeviceReset = &Reset;
    return cb;
}
const GrDdiCallbacks g_table = MakeTable();

} // namespace

Dx9FakeRenderer& Dx9Fake() { return g_fake; }
const GrDdiCallbacks* Dx9FakeCallbacks() { return &g_table; }

uint32_t Dx9Run(uint32_t slot, uint32_t code) {
    GrDdiCommand h{8, code};
    return Dx9DdiExecute(slot, 8, &h);
}

uint32_t Dx9QueryCaps(uint32_t adapter, uint32_t* caps, uint32_t* videoMemory, wchar_t* name, uint32_t nameSize) {
    GrDdiQueryCapsRecord r{};
    r.h = {sizeof r, GrDdiCmdQueryCaps};
    r.adapter = adapter;
    r.nameSize = nameSize;
    r.name = name;
    r.caps = caps;
    r.videoMemory = videoMemory;
    return Dx9DdiExecute(0, sizeof r, &r);
}

uint32_t Dx9CreateDevice(uint32_t slot, uint32_t adapter) {
    GrDdiCreateDeviceRecord r{};
    r.h = {sizeof r, GrDdiCmdCreateDevice};
    r.adapter = adapter;
    r.callbacks = Dx9FakeCallbacks();
    return Dx9DdiExecute(slot, sizeof r, &r);
}

uint32_t Dx9Apply(uint32_t slot, uint32_t flags) {
    GrDdiApplySettingsRecord r{};
    r.h = {sizeof r, GrDdiCmdApplySettings};
    r.dirtyMask = flags;
    return Dx9DdiExecute(slot, sizeof r, &r);
}
