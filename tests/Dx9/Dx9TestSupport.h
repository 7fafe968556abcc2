// Dx9 tests: a stand-in for the renderer's side of the callback table (three settings sets of
// device properties, the active set, a title) and helpers that build command records.
#pragma once

#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Gr/GrDdi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

struct Dx9FakeRenderer {
    uint32_t props[3][26] = {};
    uint32_t present[3] = {};
    uint32_t active = 2;
    uint32_t resets = 0;
    uint32_t dirty = 0;
    uint32_t perf[32] = {}; // the last amount given to each performance counter
    void Set(uint32_t set, uint32_t id, uint32_t value) {
        props[set][id] = value;
        present[set] |= 1u << id;
    }
    bool Has(uint32_t set, uint32_t id) const { return present[set] >> id & 1; }
};

Dx9FakeRenderer& Dx9Fake();
const GrDdiCallbacks* Dx9FakeCallbacks();

// The entry the record helpers below run their records through: Dx9DdiExecute unless a test
// of another back end chose its own (null: back to Dx9DdiExecute).
GrDdiExecuteProc Dx9TestEntry();
void Dx9TestUseEntry(GrDdiExecuteProc entry);

// A block of records built word by word.
class Dx9Block {
public:
    template <class R>
    R& Add(uint32_t code, uint32_t extraBytes = 0) {
        size_t at = m_bytes.size();
        m_bytes.resize(at + sizeof(R) + extraBytes, 0);
        auto* r = reinterpret_cast<R*>(m_bytes.data() + at);
        r->h.size = static_cast<uint32_t>(sizeof(R) + extraBytes);
        r->h.code = code;
        m_offsets.push_back(at);
        return *r;
    }
    // A bare record of a given size and code.
    void Raw(uint32_t code, uint32_t size, uint32_t sizeWord) {
        size_t at = m_bytes.size();
        m_bytes.resize(at + size, 0);
        GrDdiCommand h{sizeWord, code};
        std::memcpy(m_bytes.data() + at, &h, sizeof h);
        m_offsets.push_back(at);
    }
    uint32_t Run(uint32_t slot) {
        return Dx9TestEntry()(slot, static_cast<uint32_t>(m_bytes.size()), m_bytes.data());
    }
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
    std::vector<size_t> m_offsets;
};

// One-record runs.
uint32_t Dx9Run(uint32_t slot, uint32_t code); // a bare header
uint32_t Dx9QueryCaps(uint32_t adapter, uint32_t* caps, uint32_t* videoMemory, wchar_t* name = nullptr,
                      uint32_t nameSize = 0);
uint32_t Dx9CreateDevice(uint32_t slot, uint32_t adapter = 0);
uint32_t Dx9Apply(uint32_t slot, uint32_t flags);
// For a suite of tests on one device: a fresh fake renderer with a 64 x 64 windowed set, the
// recording wrapper installed, and the device created and its settings applied in the slot
// (GrDdiOk when both went through). The suite sets its callbacks before.
uint32_t Dx9SuiteOpenDevice(uint32_t slot);
// Destroys the slot's device (GrDdiOk expected) and removes the wrapper.
void Dx9SuiteCloseDevice(uint32_t slot);

// Canned geometry behind the callback table: geosets (16-bit indices over a vertex set) and
// vertex sets by id, dynasets by id.
struct Dx9FakeGeoset {
    std::vector<uint16_t> indices;
    uint32_t vertexCount = 0;
};
struct Dx9FakeVertexSet {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    uint32_t fvf = 0;
};
struct Dx9FakeGeometry {
    std::vector<Dx9FakeGeoset> geosets;
    std::vector<Dx9FakeVertexSet> vertexSets;
    uint32_t converts = 0;   // DdiFvfConvert calls
    uint32_t lastConvertFvf = 0;
    const void* lastMatrices = nullptr;
    uint32_t residentCalls = 0;
    uint32_t dynasetFvf = 0x1;
    uint32_t dynasetVertices = 0;
    uint32_t dynasetIndices = 0;
    bool dynasetFaults = false;
    std::vector<float> depthPlane = {0, 0, 1, 0}; // depth = z
};
Dx9FakeGeometry& Dx9Geometry();

// Canned textures by id.
struct Dx9FakeTexture {
    uint32_t kind = 0;
    uint32_t width = 64, height = 64, levels = 1, flags = 0;
    std::vector<uint32_t> formats = {0}; // candidates, ImgFormat
    std::vector<uint32_t> bits = {32};
};
struct Dx9FakeTextures {
    std::vector<Dx9FakeTexture> textures;
    std::vector<uint32_t> bltLevels; // level of every DdiTextureBlt call
    uint32_t lastBltFormat = 0xFFFFFFFFu;
    std::vector<uint32_t> uploaded; // ids the back end reported as uploaded (DdiTextureDiscard)
};
Dx9FakeTextures& Dx9TextureFakes();
