/*
 * Plays the renderer for a back end under test and sends it single command records. One callback
 * table is filled by MakeTable and then by two installer objects, all during static
 * initialisation, and create-device records carry a pointer to it. The callbacks answer from three
 * globals (settings, geometry, textures) that tests reach by reference, so a test sets these up
 * before it runs a command and reads the recorded calls afterwards. The globals outlive a test:
 * what one leaves there, the next one sees unless it assigns them anew. The record helpers below
 * run through g_entry, which a test may point at another back end.
 */
#include "tests/Dx9/Dx9TestSupport.h"
#include "tests/Dx9/Dx9Wrap.h"

namespace {

Dx9FakeRenderer g_fake;
GrDdiExecuteProc g_entry = &Dx9DdiExecute;

// Answers from the active set. A property that was not set gives 0 and leaves the output
// untouched, so the caller can tell "absent" from a value of zero.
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
// A set or id out of range is ignored without a sign. The dirty bit is raised only when mark is
// nonzero; the value is stored either way.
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
// Replaces the amount instead of adding to it, so a test reads the latest figure without clearing
// the array first.
void PerfAdd(uint32_t counter, uint32_t amount) {
    if (counter < 32) g_fake.perf[counter] = amount;
}

// Entries not named here start null; the installers further down fill in the geometry and texture
// ones.
GrDdiCallbacks MakeTable() {
    GrDdiCallbacks cb{};
    cb.DdiDeviceGetProperty = &GetProperty;
    cb.DdiDeviceGetSettings = &GetSettings;
    cb.DdiDeviceGetParentWindow = &GetParentWindow;
    cb.DdiDeviceGetTitle = &GetTitle;
    cb.DdiDeviceSetProperty = &SetProperty;
    cb.DdiDeviceSelectSettings = &SelectSettings;
    cb.DdiDeviceReset = &Reset;
    cb.DdiPerfAdd = &PerfAdd;
    return cb;
}
GrDdiCallbacks g_table = MakeTable();

} // namespace

Dx9FakeRenderer& Dx9Fake() { return g_fake; }
GrDdiExecuteProc Dx9TestEntry() { return g_entry; }
void Dx9TestUseEntry(GrDdiExecuteProc entry) { g_entry = entry ? entry : &Dx9DdiExecute; }
const GrDdiCallbacks* Dx9FakeCallbacks() { return &g_table; }

uint32_t Dx9Run(uint32_t slot, uint32_t code) {
    // The record is a header alone, so its own size word and the length passed to the entry are
    // both 8.
    GrDdiCommand h{8, code};
    return g_entry(slot, 8, &h);
}

uint32_t Dx9QueryCaps(uint32_t adapter, uint32_t* caps, uint32_t* videoMemory, wchar_t* name, uint32_t nameSize) {
    GrDdiQueryCapsRecord r{};
    r.h = {sizeof r, GrDdiCmdQueryCaps};
    r.adapter = adapter;
    r.nameSize = nameSize;
    r.name = name;
    r.caps = caps;
    r.videoMemory = videoMemory;
    return g_entry(0, sizeof r, &r);
}

uint32_t Dx9CreateDevice(uint32_t slot, uint32_t adapter) {
    GrDdiCreateDeviceRecord r{};
    r.h = {sizeof r, GrDdiCmdCreateDevice};
    r.adapter = adapter;
    r.callbacks = Dx9FakeCallbacks();
    return g_entry(slot, sizeof r, &r);
}

uint32_t Dx9Apply(uint32_t slot, uint32_t flags) {
    GrDdiApplySettingsRecord r{};
    r.h = {sizeof r, GrDdiCmdApplySettings};
    r.dirtyMask = flags;
    return g_entry(slot, sizeof r, &r);
}

// The fake settings are in place before the device is created and applied, as the back end reads
// them through the callbacks. A failed create returns its own code and skips the apply. The mask
// is every bit but bit 19, 0xFFF7FFFF.
uint32_t Dx9SuiteOpenDevice(uint32_t slot) {
    Dx9Rec().Clear();
    Dx9WrapInstall(true);
    Dx9Fake() = Dx9FakeRenderer{};
    Dx9Fake().Set(2, 10, 64);
    Dx9Fake().Set(2, 11, 64);
    const uint32_t created = Dx9CreateDevice(slot);
    return created != GrDdiOk ? created : Dx9Apply(slot, 0xFFFFFFFFu & ~0x80000u);
}

void Dx9SuiteCloseDevice(uint32_t slot) {
    EXPECT_EQ(Dx9Run(slot, GrDdiCmdDestroyDevice), GrDdiOk);
    Dx9WrapInstall(false);
}

namespace {

Dx9FakeGeometry g_geometry;

// An unknown id throws from at() instead of reading past the list. The pointer returned belongs to
// the fake and holds until the test changes that geoset.
const uint16_t* GeosetGetIndices(uint32_t id, uint32_t* indexCount, uint32_t* vertexCount) {
    Dx9FakeGeoset& g = g_geometry.geosets.at(id);
    *indexCount = static_cast<uint32_t>(g.indices.size());
    *vertexCount = g.vertexCount;
    return g.indices.data();
}
const void* VertexDataGet(uint32_t id, uint32_t* count, uint32_t* fvf) {
    Dx9FakeVertexSet& v = g_geometry.vertexSets.at(id);
    *count = v.count;
    *fvf = v.fvf;
    return v.bytes.data();
}
// Each call is counted and its target format and matrices noted, even when nothing is copied.
// Positions move unchanged, without the matrices, and the other bytes of the target stay as they
// were.
void FvfConvert(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, uint32_t count,
                const GrMatrix* matrices) {
    ++g_geometry.converts;
    g_geometry.lastConvertFvf = destFvf;
    g_geometry.lastMatrices = matrices;
    (void)sourceFvf;
    // Positions only: enough for the tests that read them back.
    if ((destFvf & 1) && (sourceFvf & 1)) {
        // Bytes per vertex from the format bits: 12, 4, 12 and 4 for bits 0 to 3, then 8 for each
        // bit from 8 to 15. Format 0x105 gives 12 + 12 + 8 = 32.
        auto stride = [](uint32_t f) {
            uint32_t s = (f & 1 ? 12 : 0) + (f & 2 ? 4 : 0) + (f & 4 ? 12 : 0) + (f & 8 ? 4 : 0);
            for (uint32_t b = 8; b < 16; ++b)
                if (f >> b & 1) s += 8;
            return s;
        };
        uint32_t ds = stride(destFvf), ss = stride(sourceFvf);
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(static_cast<uint8_t*>(dest) + i * ds, static_cast<const uint8_t*>(source) + i * ss, 12);
    }
}
uint32_t ObjectResident(uint32_t, uint32_t kind, uint32_t) {
    ++g_geometry.residentCalls;
    return kind;
}
const GrMatrix* ModelTransforms(uint32_t, uint32_t) {
    // Twelve values are given, three rows of four, and the last four floats are zero. It is static
    // because the caller keeps a pointer after the return.
    static float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    return reinterpret_cast<const GrMatrix*>(identity);
}
const float* DepthPlanes(uint32_t, uint32_t, uint32_t) { return g_geometry.depthPlane.data(); }
// Plane equation per vertex: with the default plane {0, 0, 1, 0} a vertex (3, 4, 5) gives 5. The
// stride knows format bits 0 and 1 alone, so the vertices must carry nothing else.
void PlaneDistances(float* out, const void* vertices, uint32_t fvf, uint32_t count, const float* planes) {
    uint32_t stride = (fvf & 1 ? 12 : 0) + (fvf & 2 ? 4 : 0);
    for (uint32_t i = 0; i < count; ++i) {
        float p[3];
        std::memcpy(p, static_cast<const uint8_t*>(vertices) + i * stride, 12);
        out[i] = p[0] * planes[0] + p[1] * planes[1] + p[2] * planes[2] + planes[3];
    }
}
uint32_t DynasetGetFvf(uint32_t) { return g_geometry.dynasetFvf; }
uint32_t DynasetGetIndexCount(uint32_t) { return g_geometry.dynasetIndices; }
uint32_t DynasetGetVertexCount(uint32_t) { return g_geometry.dynasetVertices; }
void DynasetOutput(uint32_t, void* vertices, uint32_t, uint32_t, uint16_t*, uint32_t, uint32_t, const GrMatrix*,
                   uint32_t*, uint32_t) {
    // On request the callback faults in the middle of the back end's call; volatile is there to
    // keep the null write from being dropped.
    if (g_geometry.dynasetFaults) {
        volatile int* bad = nullptr;
        *bad = 1;
    }
    // Zeroes one position, 12 bytes, whatever counts were asked for; later vertices and the
    // indices are not written.
    std::memset(vertices, 0, 12);
}

// Globals of one source file are initialised in order of definition, so this must stay below
// g_table: set up earlier, its entries could be overwritten by MakeTable's result.
struct Installer {
    Installer() {
        auto* cb = const_cast<GrDdiCallbacks*>(Dx9FakeCallbacks());
        cb->DdiGeosetGetIndices = &GeosetGetIndices;
        cb->DdiVertexDataGet = &VertexDataGet;
        cb->DdiFvfConvert = &FvfConvert;
        cb->DdiObjectResident = &ObjectResident;
        cb->DdiGetModelTransforms = &ModelTransforms;
        cb->DdiGetModelDepthPlanes = &DepthPlanes;
        cb->DdiFvfPlaneDistances = &PlaneDistances;
        cb->DdiDynasetGetFvf = &DynasetGetFvf;
        cb->DdiDynasetGetIndexCount = &DynasetGetIndexCount;
        cb->DdiDynasetGetVertexCount = &DynasetGetVertexCount;
        cb->DdiDynasetOutput = &DynasetOutput;
    }
} g_installer;

} // namespace

Dx9FakeGeometry& Dx9Geometry() { return g_geometry; }

namespace {

Dx9FakeTextures g_textures;

uint32_t TextureGetKind(uint32_t id) { return g_textures.textures.at(id).kind; }
void TextureDescribe(uint32_t id, uint32_t* w, uint32_t* h, uint32_t* levels, uint32_t* flags) {
    const Dx9FakeTexture& t = g_textures.textures.at(id);
    *w = t.width;
    *h = t.height;
    *levels = t.levels;
    *flags = t.flags;
}
// The n-th candidate, with 0 marking the end of the list. Only formats is checked for length, so a
// test that sets formats must give bits at least as many entries.
uint32_t TextureGetFormat(uint32_t id, uint32_t n, uint32_t* format, uint32_t* bits) {
    const Dx9FakeTexture& t = g_textures.textures.at(id);
    if (n >= t.formats.size()) return 0;
    *format = t.formats[n];
    *bits = t.bits[n];
    return 1;
}
// Notes the level and format and writes no pixels, so tests can check which levels were asked for
// but not what they contain.
void TextureBlt(uint32_t, void*, const GrDdiTextureTarget* target) {
    g_textures.bltLevels.push_back(target->level);
    g_textures.lastBltFormat = target->format;
}

void TextureUploaded(uint32_t id) { g_textures.uploaded.push_back(id); }

struct TextureInstaller {
    TextureInstaller() {
        auto* cb = const_cast<GrDdiCallbacks*>(Dx9FakeCallbacks());
        cb->DdiTextureGetKind = &TextureGetKind;
        cb->DdiTextureDescribe = &TextureDescribe;
        cb->DdiTextureGetFormat = &TextureGetFormat;
        cb->DdiTextureBlt = &TextureBlt;
        cb->DdiTextureDiscard = &TextureUploaded;
    }
} g_textureInstaller;

} // namespace

Dx9FakeTextures& Dx9TextureFakes() { return g_textures; }
