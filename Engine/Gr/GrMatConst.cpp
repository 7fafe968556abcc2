// GrMatConst: constant records in a table indexed by id (registration order) and in a hash
// table keyed by the name's string hash. Records live until the process ends.
#include "Engine/Gr/GrMatConst.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrTest.h"

#include <cstddef>

namespace {

constexpr char kSource[] = "GrMatConst";

struct ConstRecord {
    HashLink link;
    char* name;
    uint32_t id;
    uint32_t registers;
};

struct ByName {
    using Key = const char*;
    // GrMaterialConstantRegister adds records under this same StrHashA value; the two must stay
    // equal or Find misses names that are present.
    static uint32_t HashOf(const Key& name) { return StrHashA(name); }
    static bool Matches(const ConstRecord& r, const Key& name) { return StrCompareA(r.name, name) == 0; }
};

struct Registry {
    Array<ConstRecord*> byId;
    Hash<ConstRecord, ByName> byName;
    Registry() {
        byName.Init(static_cast<uint32_t>(offsetof(ConstRecord, link)), 8);
        byName.SetLimit(1024);
    }
    ~Registry() {
        for (ConstRecord* r : byId) {
            // Each record leaves the hash before its memory goes, because the table links through
            // the record's own link field. The destructor call pairs with the placement new in
            // GrMaterialConstantRegister.
            byName.Remove(r);
            MemFree(r->name);
            r->~ConstRecord();
            MemFree(r);
        }
    }
};

Registry& State() {
    static Registry registry;
    return registry;
}

} // namespace

uint32_t GrMaterialConstantRegister(const char* name, uint32_t registers) {
    ED_ASSERT(name != nullptr, kSource, 50);
    Registry& s = State();
    if (ConstRecord* r = s.byName.Find(name)) {
        // The smaller count wins whichever comes first: with 4 stored, asking for 2 logs and
        // stores 2, and asking for 4 again logs and leaves 2.
        if (r->registers != registers) {
            LogPrintfA(LogProblem, "Constant %s already specified as %u registers not %u.\n", name, r->registers,
                       registers);
            if (registers < r->registers) r->registers = registers;
        }
        return r->id;
    }
    auto* r = new (MemAlloc(sizeof(ConstRecord), 0, kSource, 62)) ConstRecord;
    uint32_t bytes = StrLenA(name) + 1;
    r->name = static_cast<char*>(MemAllocCopy(name, bytes, 0, kSource, 64));
    // Read before Add, so the id equals the record's index in byId; the first record gets 0.
    r->id = s.byId.Count();
    r->registers = registers;
    s.byId.Add(r);
    s.byName.Add(r, StrHashA(name));
    return r->id;
}

// A lookup is also a registration: an unknown name gets a new id, and a name held with 4 registers
// goes down to 1 with a log line.
uint32_t GrMaterialConstantGet(const char* name) {
    return GrMaterialConstantRegister(name, 1);
}

const char* DdiConstantGetName(uint32_t constantId) {
    Registry& s = State();
    return constantId < s.byId.Count() ? s.byId[constantId]->name : "";
}

uint32_t GrMaterialConstantGetRegisters(uint32_t constantId) {
    Registry& s = State();
    return constantId < s.byId.Count() ? s.byId[constantId]->registers : 0;
}

uint32_t GrMaterialConstantCount() {
    return State().byId.Count();
}
