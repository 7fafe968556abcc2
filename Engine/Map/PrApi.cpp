// The Props entry points addressed by prop index, and the chunk table's row callbacks.
#include "Engine/Map/PrApi.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Map/MapFile.h"

using IProps::Prop;

namespace {

const char kSource[] = "Props";

} // namespace

// Two steps: the hash turns the key into a key record index, and that record names the prop. Prop
// numbers are 16-bit, so -1 cannot clash with a real index.
int32_t Props::FindKey(const Props* props, PropKey key) {
    ED_ASSERT(props != nullptr, kSource, 800);
    auto found = props->m_keyHash.find(key);
    if (found == props->m_keyHash.end()) return -1;
    return int32_t(props->m_keyRecords[found->second].prop);
}

uint32_t Props::RestoreTexture(Props* props, uint32_t index, uint32_t blitSlot) {
    ED_ASSERT(props != nullptr && index < props->m_props.Count(), kSource, 810);
    Prop* prop = props->m_props[index];
    if (prop->model == HModel::None) return 0;
    return ModelRestoreTexture(prop->model, blitSlot);
}

uint32_t Props::PlaySequence(Props* props, uint32_t index, uint32_t sequence, uint32_t flags) {
    ED_ASSERT(props != nullptr && index < props->m_props.Count(), kSource, 820);
    Prop* prop = props->m_props[index];
    // The request is stored before the model test, so a prop whose model is not built yet still
    // remembers it, although the call then returns 0.
    prop->sequence = sequence;
    prop->sequenceFlags = flags;
    if (prop->model == HModel::None) return 0;
    ModelPlaySequence(prop->model, sequence, flags);
    // The model layer starts a sequence unless the model has none at all.
    Array<uint32_t> ids;
    ModelGetSequenceIds(prop->model, &ids);
    return ids.Count() ? 1u : 0u;
}

uint32_t Props::GetCount(const Props* props) {
    ED_ASSERT(props != nullptr, kSource, 830);
    return props->m_props.Count();
}

const wchar_t* Props::GetModelName(const Props* props, uint32_t index) {
    ED_ASSERT(props != nullptr && index < props->m_props.Count(), kSource, 840);
    const Prop* prop = props->m_props[index];
    // The string belongs to the shared model info that the Props object owns, so the pointer must
    // not outlive that object. Without a built model the result is null, even though the info may
    // hold a name.
    return prop->model != HModel::None ? prop->info->name.c_str() : nullptr;
}

HModel Props::GetModel(const Props* props, uint32_t index) {
    ED_ASSERT(props != nullptr && index < props->m_props.Count(), kSource, 850);
    const Prop* prop = props->m_props[index];
    if (prop->model == HModel::None) return HModel::None;
    // The caller owns the duplicated reference and has to close it; the prop keeps its own.
    return HModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(prop->model))));
}

// ---- Row callbacks ----------------------------------------------------------------------------

void PropsChunkCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record) {
    ED_ASSERT(record->props == nullptr, kSource, 900);
    record->props = Props::Create(record->params.rect);
}

uint32_t PropsChunkLoad(uint32_t encoding, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                        const wchar_t* deps, MsProgress*, MapRecord* record) {
    ED_ASSERT(record->props == nullptr, kSource, 910);
    if (encoding != MapEncodingBloated || !data || !size) return 0;
    // The final 0 drops the pathing sections. A refused chunk leaves the slot null, which
    // PropsChunkDestroy accepts.
    record->props = Props::Import(record->params.rect, data, size, deps, 0);
    return record->props ? 1 : 0;
}

uint32_t PropsChunkBloat(uint32_t target, uint32_t, uint32_t size, const uint8_t* data, const wchar_t* deps,
                         MapBloatContext* context, MsProgress* progress, Array<uint8_t>* out) {
    // Any other target counts as success with nothing appended and the context left alone.
    if (target != MapEncodingBloated) return 1;
    if (!data || !size) return 0;
    // The output may already hold bytes from earlier work. If it holds 100 and the bloat appends
    // 500, the import below reads 500 bytes from offset 100. Data() is taken only after the
    // append, because growth can move the array.
    const uint32_t first = out->Count();
    if (!Props::Bloat(data, size, deps, progress, out)) return 0;
    // The path build of the same bloat reads the pathing sections through this object.
    if (context->props) Props::Destroy(static_cast<Props*>(context->props));
    context->props = Props::Import(context->params.rect, out->Data() + first, out->Count() - first, deps, 1);
    return context->props ? 1 : 0;
}

void PropsChunkDestroy(uint32_t, MapRecord* record) {
    if (record->props) Props::Destroy(static_cast<Props*>(record->props));
    // Clearing the slot makes a repeated destroy harmless and satisfies the empty-slot assertions
    // in create and load.
    record->props = nullptr;
}

void PropsBloatContextRelease(MapBloatContext* context) {
    if (context->props) Props::Destroy(static_cast<Props*>(context->props));
    context->props = nullptr;
}
