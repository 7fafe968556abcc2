// The import of a Bloated Props chunk into a Props object.
#include "Engine/Map/PrApi.h"

#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsPathPack.h"

#include <cstring>

using IProps::Prop;

namespace {

// Builds a Props object from a Bloated chunk by running one reader per section over a shared
// cursor. A reader with a section length checks its reads against the section's own end and then
// jumps there, so extra bytes at the end of a section are skipped. Props are read before keys and
// textures because both of those index into m_props. If a reader refuses, the partly filled object
// is destroyed, so the caller gets either a complete object or null.
const char kSource[] = "Props";

struct ImportState {
    Props* props;
    const MsPathPack* names;
    // When 0, the three pathing sections are still checked and stepped over, but their contents
    // are not stored.
    uint32_t keepPathing;
};

ImportState* StateOf(MsSectionContext* c) {
    return static_cast<ImportState*>(c->state);
}

uint32_t Left(const MsSectionContext* c) {
    return uint32_t(c->end - c->cursor);
}

// Does no bounds check of its own; callers compare the remaining bytes with what they need first.
// Take32 works the same way.
uint16_t Take16(MsSectionContext* c) {
    uint16_t v;
    std::memcpy(&v, c->cursor, 2);
    c->cursor += 2;
    return v;
}

uint32_t Take32(MsSectionContext* c) {
    uint32_t v;
    std::memcpy(&v, c->cursor, 4);
    c->cursor += 4;
    return v;
}

uint32_t ReadHeader(MsSectionContext* c, uint32_t) {
    if (Left(c) < 5) return 0;
    const uint32_t magic = Take32(c);
    const uint8_t version = *c->cursor++;
    return magic == PropsMagic && (version == PropsVersion || version == PropsVersionAlso);
}

uint32_t ReadProps(MsSectionContext* c, uint32_t) {
    ImportState* s = StateOf(c);
    uint32_t length = 0;
    if (!MsChunkRead(c->encoding, &c->cursor, c->end, PropsSectionProps, &length)) return 0;
    const uint8_t* end = c->cursor + length;
    if (end - c->cursor < 2) return 0;
    const uint16_t count = Take16(c);
    if (count == 0) {
        c->cursor = end;
        return 1;
    }
    s->props->m_props.Reallocate(count, s->props->m_props.Count());
    for (uint32_t i = 0; i < count; ++i) {
        if (end - c->cursor < int32_t(sizeof(PropRecord))) return 0;
        PropRecord r;
        std::memcpy(&r, c->cursor, sizeof r);
        c->cursor += sizeof r;
        // The record stores an index into the dependency names. A model without a name refuses the
        // whole chunk, while a replacement texture without one does not.
        const wchar_t* name = r.model < s->names->Count() ? s->names->FileName(r.model, "Props") : nullptr;
        if (!name) return 0;
        // CreateProp appends to m_props, so a prop's position in the chunk becomes its index
        // there. The keys and textures sections rely on that.
        s->props->CreateProp(r, name);
        if (r.blockers) {
            if (end - c->cursor < int32_t(8u * r.blockers)) return 0;
            // The blocker points, two floats each, are stepped over to reach the next record; the
            // import does not store them.
            c->cursor += 8u * r.blockers;
        }
    }
    c->cursor = end;
    return 1;
}

template <class T>
uint32_t ReadArray(MsSectionContext* c, uint32_t tag, uint32_t keep, Array<T>* out) {
    uint32_t length = 0;
    if (!MsChunkRead(c->encoding, &c->cursor, c->end, tag, &length)) return 0;
    const uint8_t* end = c->cursor + length;
    if (length < 4) return 0;
    const uint32_t count = Take32(c);
    // Multiplied in 64 bits because count comes straight from the chunk: 0x40000000 elements of 4
    // bytes would wrap to 0 in 32 bits and pass the test.
    if (uint64_t(count) * sizeof(T) > uint64_t(end - c->cursor)) return 0;
    if (keep && count) {
        // New elements go after whatever the array already holds.
        const uint32_t old = out->Count();
        out->Extend(old + count, false);
        std::memcpy(out->Data() + old, c->cursor, size_t(count) * sizeof(T));
    }
    c->cursor = end;
    return 1;
}

uint32_t ReadVertices(MsSectionContext* c, uint32_t) {
    ImportState* s = StateOf(c);
    return ReadArray(c, PropsSectionVertices, s->keepPathing, &s->props->m_pathVertices);
}

uint32_t ReadPlanes(MsSectionContext* c, uint32_t) {
    ImportState* s = StateOf(c);
    return ReadArray(c, PropsSectionPlanes, s->keepPathing, &s->props->m_planeTable);
}

uint32_t ReadLinks(MsSectionContext* c, uint32_t) {
    ImportState* s = StateOf(c);
    return ReadArray(c, PropsSectionLinks, s->keepPathing, &s->props->m_linkPoints);
}

uint32_t ReadKeys(MsSectionContext* c, uint32_t) {
    Props* props = StateOf(c)->props;
    uint32_t length = 0;
    if (!MsChunkRead(c->encoding, &c->cursor, c->end, PropsSectionKeys, &length)) return 0;
    const uint8_t* end = c->cursor + length;
    if (length < 2) return 0;
    const uint16_t count = Take16(c);
    if (uint32_t(end - c->cursor) < 4u * count) return 0;
    // Room for all records is made up front, since props will hold pointers into this array and it
    // must not move once they are taken.
    props->m_keyRecords.Reallocate(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        IProps::PropKeyRecord record;
        record.key = Take16(c);
        record.prop = Take16(c);
        // A key naming a prop that does not exist: the chunk is corrupt.
        if (record.prop >= props->m_props.Count()) {
            LogPrintfA(LogProblem, "Props: key %u names prop %u of %u", unsigned(record.key), unsigned(record.prop),
                       unsigned(props->m_props.Count()));
            return 0;
        }
        props->m_keyRecords.Add(record);
        // If a key occurs twice, the later record replaces the earlier one in the hash, though
        // both stay in m_keyRecords.
        props->m_keyHash[record.key] = i;
    }
    // A second pass, so that addresses are taken only after the last Add. When several records
    // name one prop, the last one stays as its key.
    for (uint32_t i = 0; i < count; ++i) {
        const IProps::PropKeyRecord& record = props->m_keyRecords[i];
        Prop* prop = props->m_props[record.prop];
        prop->key = &record;
        // A prop flagged PropNotKeyed still gets its key pointer but not PropKeyed, the flag
        // BuildModel tests when it sets the impostor distance.
        if (!(prop->flags & PropNotKeyed)) prop->flags |= PropKeyed;
    }
    c->cursor = end;
    return 1;
}

uint32_t ReadTextures(MsSectionContext* c, uint32_t) {
    ImportState* s = StateOf(c);
    Props* props = s->props;
    // The section is optional; a different tag is left unread for ReadEnd.
    if (c->cursor >= c->end || *c->cursor != PropsSectionTextures) return 1;
    uint32_t length = 0;
    if (!MsChunkRead(c->encoding, &c->cursor, c->end, PropsSectionTextures, &length)) return 0;
    const uint8_t* end = c->cursor + length;
    // Three bytes is the least possible content: the zero byte and a u16 count.
    if (length < 3 || *c->cursor != 0) return 0;
    ++c->cursor;
    const uint16_t count = Take16(c);
    if (uint32_t(end - c->cursor) < 4u * count) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t index = Take16(c);
        const uint16_t name = Take16(c);
        if (index >= props->m_props.Count()) {
            LogPrintfA(LogProblem, "Props: replacement texture for prop %u of %u", unsigned(index),
                       unsigned(props->m_props.Count()));
            return 0;
        }
        const wchar_t* file = name < s->names->Count() ? s->names->FileName(name, "Props") : nullptr;
        // A name that cannot be resolved leaves the texture empty, which BuildModel takes as no
        // replacement, and the chunk is still accepted.
        props->m_props[index]->texture = file ? file : L"";
    }
    c->cursor = end;
    return 1;
}

uint32_t ReadEnd(MsSectionContext* c, uint32_t) {
    return MsChunkRead(c->encoding, &c->cursor, c->end, PropsSectionEnd);
}

const MsSectionHandler kReaders[] = {&ReadHeader, &ReadProps, &ReadVertices, &ReadPlanes,
                                     &ReadLinks,  &ReadKeys,  &ReadTextures, &ReadEnd};

} // namespace

// Needs non-null, non-empty data. The caller owns the result and releases it with Props::Destroy.
// The props come back without models, which BuildModel makes later.
Props* Props::Import(const Rect& mapRect, const uint8_t* data, uint32_t size, const wchar_t* deps,
                     uint32_t keepPathing) {
    ED_ASSERT(data != nullptr && size != 0, kSource, 200);
    Props* props = Create(mapRect);
    if (!props) return nullptr;
    MsPathPack names(deps, 0xFFFFFFFFu);
    ImportState state{props, &names, keepPathing};
    // The output is null because these readers only consume the chunk.
    MsSectionContext c{&state, data, data + size, MsEncodingBloated, MsEncodingBloated, nullptr};
    if (!MsRunSections(&c, kReaders, sizeof kReaders / sizeof kReaders[0])) {
        Destroy(props);
        return nullptr;
    }
    return props;
}
