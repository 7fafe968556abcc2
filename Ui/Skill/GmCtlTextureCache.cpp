#include "Ui/Skill/GmCtlTextureCache.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrTex.h"
#include "Ui/Skill/GmCtlSkIcons.h"
#include "Ui/Skill/GmCtlTest.h"

#include <cstddef>
#include <new>

namespace {

constexpr const char* kSource = "GmCtlTextureCache";
constexpr uint32_t kTextureFlags = 0x30;

GmCtlTextureCache* s_cache = nullptr;
uint32_t s_users = 0;
HGrTexture (*s_loader)(const wchar_t*, uint32_t) = nullptr;

HGrTexture Load(FileId file, const GmCtlTextureConversion* conversion) {
    wchar_t name[kFilePackedNameSize];
    FileIdToNameEx(file, 0, name);
    HGrTexture loaded = s_loader ? s_loader(name, kTextureFlags) : GrTextureCreateFromFile(name, kTextureFlags);
    if (loaded == HGrTexture::None) {
        LogPrintfA(LogProblem, "GmCtlTextureCache: the icon texture of file %u did not load\n", file);
        return loaded;
    }
    if (!conversion) return loaded;
    HGrTexture converted =
        GrTextureCreate(conversion->format, ImgSize{conversion->width, conversion->height}, 0, kTextureFlags);
    if (converted == HGrTexture::None) {
        LogPrintfA(LogProblem, "GmCtlTextureCache: the icon texture of file %u could not be converted\n", file);
        return loaded;
    }
    GrTextureBlt(converted, GrTexturePos{0, 0}, loaded, 0);
    GrTextureClose(loaded);
    return converted;
}

} // namespace

void GmCtlTestSetTextureLoader(HGrTexture (*loader)(const wchar_t*, uint32_t)) { s_loader = loader; }

GmCtlTextureCache::GmCtlTextureCache() {
    m_entries.Init(static_cast<uint32_t>(offsetof(Entry, link)), 8);
    m_entries.SetLimit(1024);
}

GmCtlTextureCache::~GmCtlTextureCache() {
    while (Entry* e = m_entries.First()) {
        ED_ASSERT(e->refs == 0, kSource, 100);
        ED_ASSERT(m_count > 0, kSource, 101);
        Free(e);
    }
    ED_ASSERT(m_count == 0, kSource, 102);
    if (m_conversion) MemFree(m_conversion);
    m_conversion = nullptr;
}

GmCtlTextureCache::Entry* GmCtlTextureCache::Find(FileId file) const { return m_entries.Find(file); }

GmCtlTextureCache::Entry* GmCtlTextureCache::FindOrCreate(FileId file) {
    if (Entry* e = Find(file)) return e;
    auto* e = new (MemAlloc(sizeof(Entry), 0, kSource, __LINE__)) Entry{};
    e->file = file;
    e->refs = 0;
    e->texture = Load(file, m_conversion);
    m_entries.Add(e, Traits::HashOf(file)); // at the new end; the table doubles when crowded
    ++m_count;
    return e;
}

void GmCtlTextureCache::MakeNewest(Entry* e) { m_entries.Reorder(e, 2, nullptr); }

void GmCtlTextureCache::Free(Entry* e) {
    if (e->texture != HGrTexture::None) GrTextureClose(e->texture);
    m_entries.Remove(e);
    e->~Entry();
    MemFree(e);
    --m_count;
}

void GmCtlTextureCache::AcquireTexture(FileId file, HGrTexture* out) {
    Entry* e = FindOrCreate(file);
    ++e->refs;
    if (!out) return;
    *out = e->texture != HGrTexture::None ? GrTextureDuplicate(e->texture) : HGrTexture::None;
    MakeNewest(e);
}

HGrTexture GmCtlTextureCache::GetTexture(FileId file) {
    Entry* e = Find(file);
    ED_ASSERT(e != nullptr, kSource, 140);
    if (!e) return HGrTexture::None;
    ED_ASSERT(e->refs > 0, kSource, 141);
    MakeNewest(e);
    return e->texture != HGrTexture::None ? GrTextureDuplicate(e->texture) : HGrTexture::None;
}

void GmCtlTextureCache::ReleaseTexture(FileId file) {
    Entry* e = Find(file);
    ED_ASSERT(e != nullptr, kSource, 150);
    if (!e) return;
    ED_ASSERT(e->refs > 0, kSource, 151);
    if (e->refs > 0) --e->refs;
}

void GmCtlTextureCache::Touch(FileId file) { FindOrCreate(file); }

void GmCtlTextureCache::SetConversion(const GmCtlTextureConversion* conversion) {
    if (!conversion) {
        if (m_conversion) MemFree(m_conversion);
        m_conversion = nullptr;
        return;
    }
    if (!m_conversion)
        m_conversion = static_cast<GmCtlTextureConversion*>(MemAlloc(sizeof(GmCtlTextureConversion), 0, kSource, __LINE__));
    *m_conversion = *conversion;
}

void GmCtlTextureCache::Trim(uint32_t n) {
    if (m_count <= n) return;
    uint32_t budget = m_count - n;
    Entry* e = m_entries.First();
    while (e && budget > 0) {
        Entry* next = m_entries.Next(e);
        if (e->refs == 0) {
            Free(e);
            --budget;
        }
        e = next;
    }
}

bool GmCtlTextureCache::Has(FileId file) const { return Find(file) != nullptr; }

uint32_t GmCtlTextureCache::RefsOf(FileId file) const {
    const Entry* e = Find(file);
    return e ? e->refs : 0;
}

uint32_t GmCtlTextureCache::AgeOrder(FileId* ids, uint32_t max) const {
    uint32_t n = 0;
    for (const Entry* e = m_entries.First(); e; e = m_entries.Next(e), ++n)
        if (n < max) ids[n] = e->file;
    return n;
}

// ---- The shared cache ----------------------------------------------------------------------------

GmCtlTextureCache* GmCtlTextureCacheAcquire() {
    if (s_users == 0) {
        ED_ASSERT(s_cache == nullptr, kSource, 200);
        if (!s_cache) s_cache = new (MemAlloc(sizeof(GmCtlTextureCache), 0, kSource, __LINE__)) GmCtlTextureCache();
    }
    ++s_users;
    return s_cache;
}

void GmCtlTextureCacheRelease() {
    ED_ASSERT(s_users > 0, kSource, 210);
    if (s_users == 0 || --s_users > 0) return;
    ED_ASSERT(s_cache != nullptr, kSource, 211);
    if (!s_cache) return;
    s_cache->~GmCtlTextureCache();
    MemFree(s_cache);
    s_cache = nullptr;
}

GmCtlTextureCache* GmCtlTextureCacheGet() { return s_cache; }

uint32_t GmCtlTextureCacheExists() { return s_cache != nullptr ? 1 : 0; }

void GmCtlTextureCachePreload(uint32_t count, const FileId* files) {
    ED_ASSERT(s_cache != nullptr, kSource, 220);
    ED_ASSERT(count == 0 || files != nullptr, kSource, 221);
    if (!s_cache || !files) return;
    for (uint32_t i = 0; i < count; ++i) s_cache->Touch(files[i]);
}

void GmCtlTextureCacheTrim(uint32_t n) {
    if (s_cache) s_cache->Trim(n);
}

void GmCtlTextureCacheRequest(FileId file) {
    if (!s_cache) return;
    if (!GmCtlIsSkillIconFile(file)) {
        LogPrintfA(LogProblem, "GmCtlTextureCache: file %u of a skill image list is no skill icon; dropped\n", file);
        return;
    }
    if (!s_cache->Has(file) && s_cache->Count() >= kGmCtlTextureCacheRequestCap) {
        LogPrintfA(LogProblem, "GmCtlTextureCache: %u icons are cached; file %u is not loaded\n", s_cache->Count(), file);
        return;
    }
    GmCtlTextureCachePreload(1, &file);
}
