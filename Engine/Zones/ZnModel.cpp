/*
 * Keeps two hash tables keyed by lower-case names, one of model records and one of ground texture
 * records. Lookups fold the name into a stack key first, and the stored keys are folded too, so
 * hashing and comparing need no case handling. A model is read from its file on the first request
 * and found in the table afterwards, while texture sizes are supplied by the caller. The tables
 * own their records and name strings, so pointers handed out last only until the next clear.
 */
#include "Engine/Zones/ZnModel.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlSkeleton.h"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>
#include <string>

using namespace IZones;

namespace {

// The caller owns the result and frees it with delete[]; the loop runs to i == n so that the
// terminator is copied too.
wchar_t* LowerCopy(const wchar_t* s) {
    const size_t n = std::wcslen(s);
    wchar_t* out = new wchar_t[n + 1];
    for (size_t i = 0; i <= n; ++i) out[i] = static_cast<wchar_t>(std::towlower(s[i]));
    return out;
}

// A lower-case copy on the stack for lookups.
struct LowerKey {
    explicit LowerKey(const wchar_t* s) {
        size_t i = 0;
        for (; s[i] && i + 1 < sizeof(text) / sizeof(text[0]); ++i) text[i] = static_cast<wchar_t>(std::towlower(s[i]));
        text[i] = 0;
    }
    wchar_t text[512];
};

float FloatOf(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

} // namespace

// Hashes the raw characters, so the key must already be lower case, or equal names would land on
// different hashes.
uint32_t LowerNameTraitsBase::HashOf(const Key& key) {
    return HashBytes(key, static_cast<uint32_t>(std::wcslen(key) * sizeof(wchar_t)));
}
bool CZoneTextures::Traits::Matches(const GroundTexture& e, const Key& key) { return std::wcscmp(e.name, key) == 0; }
bool CZoneModels::Traits::Matches(const ZoneModel& e, const Key& key) { return std::wcscmp(e.key, key) == 0; }

// Scales s by about 6.79 and clamps: 100 gives 3000, 1000 gives about 6788, 3000 gives 16000. The
// negated test also sends a NaN to 3000.
float ZnModelFadeDistance(float s) {
    const float d = s * 5.2083335f * 1.3032253f;
    if (!(d > 3000.0f)) return 3000.0f;
    return d > 16000.0f ? 16000.0f : d;
}

// ---- Textures -------------------------------------------------------------------------------
CZoneTextures::CZoneTextures() { m_hash.Init(static_cast<uint32_t>(offsetof(GroundTexture, link)), 8); }
CZoneTextures::~CZoneTextures() { Clear(); }

void CZoneTextures::Clear() {
    while (GroundTexture* t = m_hash.First()) {
        // Unlink before freeing, because the link lives inside the record.
        m_hash.Remove(t);
        delete[] t->name;
        delete t;
    }
    // Ids restart from 1 after this, so ids from before a clear must not be kept.
    m_count = 0;
}

void CZoneTextures::Register(uint32_t count, const wchar_t* const* names, const uint32_t (*sizes)[2]) {
    Clear();
    for (uint32_t i = 0; i < count; ++i) {
        LowerKey key(names[i]);
        const wchar_t* k = key.text;
        // Skipped before an id is taken, so ids stay without gaps: "A", "a", "B" yield ids 1 and
        // 2.
        if (m_hash.Find(k)) continue;
        GroundTexture* t = new GroundTexture();
        t->name = LowerCopy(key.text);
        t->id = ++m_count;
        t->width = sizes[i][0];
        t->height = sizes[i][1];
        m_hash.Add(t, Traits::HashOf(t->name));
    }
}

GroundTexture* CZoneTextures::Add(const wchar_t* name, uint32_t width, uint32_t height) {
    if (GroundTexture* t = Find(name)) return t;
    LowerKey key(name);
    GroundTexture* t = new GroundTexture();
    t->name = LowerCopy(key.text);
    t->id = ++m_count;
    t->width = width;
    t->height = height;
    m_hash.Add(t, Traits::HashOf(t->name));
    return t;
}

GroundTexture* CZoneTextures::Find(const wchar_t* name) const {
    LowerKey key(name);
    const wchar_t* k = key.text;
    return m_hash.Find(k);
}

// ---- Models ---------------------------------------------------------------------------------
CZoneModels::CZoneModels() { m_hash.Init(static_cast<uint32_t>(offsetof(ZoneModel, link)), 64); }
CZoneModels::~CZoneModels() { Destroy(); }

void CZoneModels::Destroy() {
    while (ZoneModel* m = m_hash.First()) {
        m_hash.Remove(m);
        delete[] m->name;
        delete[] m->key;
        delete m;
    }
    m_count = 0;
    m_textures.Clear();
}

ZoneModel* CZoneModels::FindModel(const wchar_t* name) const {
    LowerKey key(name);
    const wchar_t* k = key.text;
    return m_hash.Find(k);
}

ZoneModel* CZoneModels::GetModel(const wchar_t* name) {
    if (ZoneModel* m = FindModel(name)) return m;
    ZoneModel* m = new ZoneModel();
    const size_t n = std::wcslen(name);
    m->name = new wchar_t[n + 1];
    std::memcpy(m->name, name, (n + 1) * sizeof(wchar_t));
    m->key = LowerCopy(name);
    m->fadeDistance = 3000.0f;
    m_hash.Add(m, Traits::HashOf(m->key));
    ++m_count;
    // The record is already in the table, so a file that fails to load leaves sizes of 0 and a
    // fade distance of 3000, and later requests return that record without trying again.
    Load(m);
    return m;
}

void CZoneModels::Load(ZoneModel* model) {
    std::wstring resolved;
    if (!MdlResolveName(model->name, L"", &resolved)) return;
    uint32_t error = 0;
    HFile file = ModelOpenCollisionFile(resolved.c_str(), &error);
    if (file == HFile::None) return;
    uint32_t word = 0, flags = 0;
    Array<ModelCollisionRecord> bounds;
    ModelReadCollisionTables(file, &word, &flags, nullptr, &bounds);
    for (const ModelCollisionRecord& r : bounds) {
        const float b = FloatOf(r.words[2]), c = FloatOf(r.words[3]);
        // Kind 0 sets the fade distance from the larger of 2b and c: b = 300 and c = 500 give 600,
        // hence about 4073. Its c is only a fallback for sizeB.
        if (r.words[0] == 0) {
            if (model->sizeB == 0.0f) model->sizeB = c;
            const float s = 2 * b > c ? 2 * b : c;
            model->fadeDistance = ZnModelFadeDistance(s);
        } else if (r.words[0] == 1) {
            // Kind 1 overwrites sizeB, so a non-zero value from it wins whichever kind comes
            // first.
            model->sizeA = b;
            model->sizeB = c;
        }
    }
    HandleClose(file);
    model->flag40 = (flags & 0x40) ? 1 : 0;
}

uint32_t CZoneModels::GetTextureSizes(uint32_t count, const wchar_t* const* names, uint32_t (*sizes)[2]) const {
    uint32_t ok = 1;
    for (uint32_t i = 0; i < count; ++i) {
        const GroundTexture* t = m_textures.Find(names[i]);
        if (!t) {
            LogPrintfA(LogProblem, "Zones: ground-cover texture '%S' is not registered", names[i]);
            // Zero the pair and carry on, so every output is written and each missing name is
            // logged.
            sizes[i][0] = sizes[i][1] = 0;
            ok = 0;
            continue;
        }
        sizes[i][0] = t->width;
        sizes[i][1] = t->height;
    }
    return ok;
}
