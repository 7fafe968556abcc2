// GrMatProgram: material programs and their constant-name lists, both interned. A program's
// identity is its type, its bytes and its (interned) name list: the names say which constant
// each constant operand reads, so equal bytes with other names are another program.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrMatLocal.h"
#include "Engine/Gr/GrTest.h"

#include <cstring>

namespace {

// Keeps one shared copy of each distinct name list and material program. Creating a program
// interns its names first, so the list pointer can stand for the names when the program itself is
// hashed and compared. Both caches hold plain pointers that the destructors take out again;
// lifetimes rest on the references programs hold on lists and handles hold on programs. The back
// end looks programs up by id and receives pointers into the program's own storage.
constexpr char kSource[] = "GrMat";
constexpr uint32_t kNameSeed = 0x325D1EAEu;

GrMatCache<GrMatNameList>& NameCache() {
    static GrMatCache<GrMatNameList> cache;
    return cache;
}

GrMatCache<GrMatProgram>& ProgramCache() {
    static GrMatCache<GrMatProgram> cache;
    return cache;
}

uint32_t NamesHash(uint32_t count, const char* const* names) {
    uint32_t h = kNameSeed;
    // Multiplying before the xor makes the order count: names with hashes A and B give ((seed * k
    // ^ A) * k) ^ B, so swapping them gives another value.
    for (uint32_t i = 0; i < count; ++i) h = (h * 0x01000193u) ^ HashBytes(names[i], StrLenA(names[i]));
    return h;
}

// Returns the list with one reference for the caller to give back, whether it was found or newly
// made.
GrMatNameList* InternNames(uint32_t count, const char* const* names) {
    for (uint32_t i = 0; i < count; ++i) ED_ASSERT(names[i] != nullptr, kSource, __LINE__);
    uint32_t h = NamesHash(count, names);
    GrMatNameList* found = NameCache().Find(h, [&](const GrMatNameList& l) {
        // Equal hashes prove nothing, so the strings are compared too. The count test comes first
        // because it keeps l.names[i] in range.
        if (l.names.Count() != count) return false;
        for (uint32_t i = 0; i < count; ++i)
            if (std::strcmp(l.names[i], names[i]) != 0) return false;
        return true;
    });
    if (found) {
        found->AddRef();
        return found;
    }
    auto* list = new (kSource, __LINE__) GrMatNameList;
    for (uint32_t i = 0; i < count; ++i) {
        // The terminator is counted, so "abc" copies 4 bytes and the copy can be read by strcmp.
        uint32_t bytes = StrLenA(names[i]) + 1;
        list->names.Add(static_cast<char*>(MemAllocCopy(names[i], bytes, 0, kSource, __LINE__)));
    }
    NameCache().Add(list, h);
    list->AddRef();
    return list;
}

uint32_t ProgramHash(uint32_t type, uint32_t size, const void* data, const GrMatNameList* names) {
    uint32_t h = HashBytes(data, size);
    h = (h * 0x01000193u) ^ HashKey(type);
    // The address can stand for the names because equal lists are interned to one object. A null
    // list contributes 0.
    return h ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(names) >> 4);
}

GrMatProgram* FromId(uint32_t kind, uint32_t id) { return GrObjectFromIdAs<GrMatProgram>(kind, id); }

void Describe(GrMatProgram* p, uint32_t* byteSize, const uint32_t** words, uint32_t* nameCount,
              const char* const** names) {
    if (byteSize) *byteSize = p->data.Count();
    // Points into the program, so it must stay alive while the caller reads. byteSize counts
    // bytes, not words: 16 means 4 words here.
    if (words) *words = reinterpret_cast<const uint32_t*>(p->data.Data());
    if (nameCount) *nameCount = p->names ? p->names->names.Count() : 0;
    if (names) *names = p->names ? p->names->names.Data() : nullptr;
}

} // namespace

GrMatNameList::~GrMatNameList() {
    // Leaves the cache before the strings are freed, since a lookup compares against them.
    NameCache().Remove(this);
    for (char* name : names) MemFree(name);
}

GrMatProgram::~GrMatProgram() {
    ProgramCache().Remove(this);
    GrIdObjectReleaseId(this);
    // May drop the last reference, which destroys the list and takes it out of the name cache.
    if (names) names->Release();
}

GrMatProgram* GrMatProgramFromHandle(HGrMaterialProgram program) {
    CRefObject* object =
        HandleGetObject(reinterpret_cast<HandleRecord*>(program), HandleTagGrMaterialProgram);
    ED_ASSERT(object != nullptr, kSource, __LINE__);
    auto* p = static_cast<GrMatProgram*>(object);
    ED_ASSERT(p->Kind() == GrKindPixelProgram || p->Kind() == GrKindVertexProgram, kSource, __LINE__);
    return p;
}

HGrMaterialProgram GrMaterialProgramCreate(uint32_t type, uint32_t size, const void* data, uint32_t nameCount,
                                           const char* const* names) {
    ED_ASSERT(PropIsInteractive(), kSource, __LINE__);
    ED_ASSERT(size != 0 && data != nullptr, kSource, __LINE__);
    ED_ASSERT(nameCount == 0 || names != nullptr, kSource, __LINE__);
    GrMatNameList* list = nameCount ? InternNames(nameCount, names) : nullptr;
    uint32_t h = ProgramHash(type, size, data, list);
    GrMatProgram* program = ProgramCache().Find(h, [&](const GrMatProgram& p) {
        return p.type == type && p.names == list && p.data.Count() == size &&
               std::memcmp(p.data.Data(), data, size) == 0;
    });
    if (program) {
        // The program found already holds its own reference on this list, so the one from
        // InternNames is surplus.
        if (list) list->Release();
    } else {
        // Type 0 gives the pixel kind and other values the vertex kind. The raw type is still part
        // of the identity, so types 1 and 2 with equal bytes make two programs.
        program = new (kSource, __LINE__) GrMatProgram(type == 0 ? GrKindPixelProgram : GrKindVertexProgram);
        program->type = type;
        program->data = Array<uint8_t>(static_cast<const uint8_t*>(data), size);
        program->names = list; // takes the reference
        ProgramCache().Add(program, h);
    }
    HandleRecord* handle = HandleCreate(program, "HGrMaterialProgram", HandleTagGrMaterialProgram);
    return static_cast<HGrMaterialProgram>(reinterpret_cast<uintptr_t>(handle));
}

void GrMaterialProgramClose(HGrMaterialProgram program) { HandleClose(reinterpret_cast<HandleRecord*>(program)); }

uint32_t GrMaterialProgramGetId(HGrMaterialProgram program) {
    // No program is a valid question here and gets GrIdNone; other bad handles fail the assertions
    // in GrMatProgramFromHandle.
    if (program == HGrMaterialProgram::None) return GrIdNone;
    return GrMatProgramFromHandle(program)->Id();
}

void DdiPixelProgramGet(uint32_t programId, uint32_t* byteSize, const uint32_t** words, uint32_t* nameCount,
                        const char* const** names) {
    Describe(FromId(GrKindPixelProgram, programId), byteSize, words, nameCount, names);
}

void DdiVertexProgramGet(uint32_t programId, uint32_t* byteSize, const uint32_t** words, uint32_t* nameCount,
                         const char* const** names) {
    Describe(FromId(GrKindVertexProgram, programId), byteSize, words, nameCount, names);
}
