// FcDep: the dependency table and the expansion of requests (see FcDep.h).
#include "Net/Fc/FcDep.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Os/OsLock.h"
#include "Net/Fc/FcTest.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {

// Keeps one record per family with its current file id and the families it needs, and rewrites
// request lists so that needed files come first. Parsing walks the data twice, once to check and
// once to enter, so a refused table leaves the stored one unchanged. Records and dependency ids
// lie in two flat arrays joined by indexes, and a map leads from family to record. Records are
// added or all cleared together, which keeps those indexes valid. The shared table is touched
// under one lock; an expansion's stack, states and output belong to the caller's work area.
const char kSrc[] = "FcDep";

struct Record {
    uint32_t familyId;
    uint32_t fileId;
    uint32_t count; // dependencies
    uint32_t first; // index of the first dependency in the shared array
};

struct Table {
    std::unordered_map<uint32_t, uint32_t> byFamily; // family id -> index in records
    std::vector<Record> records;                     // table order
    std::vector<uint32_t> dependencies;              // every record's, one after another
};

OsLock& Lock() {
    static OsStatic<OsLock> lock;
    return *lock;
}

Table& T() {
    static OsStatic<Table> table;
    return *table;
}

// Copies instead of casting the pointer, because the data need not lie on a four-byte boundary.
uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Walks the table's records; each is handed to onRecord(fileId, familyId, count, deps).
template <class F>
int Walk(uint32_t size, const void* data, F onRecord) {
    if (size < 4 || !data) return kFcDepShort;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (Word(bytes) != 0) return kFcDepVersion;
    const uint32_t words = size / 4;
    // One to three stray bytes do not stop the walk; they change the result at its end. With 21
    // bytes holding {0, file, family, dependency, 0} the record is still handed over, and then
    // kFcDepNoEnd is returned. Callers must therefore not trust what they collected until they
    // have seen the result.
    const bool partial = size % 4 != 0;
    uint32_t w = 1;
    while (w < words) {
        if (words - w < 2) return partial ? kFcDepNoEnd : kFcDepShort;
        const uint32_t fileId = Word(bytes + 4 * w);
        const uint32_t familyId = Word(bytes + 4 * w + 4);
        if (fileId == 0) return kFcDepNoFileId;
        if (familyId == 0) return kFcDepNoFamily;
        // For the words {0, 50, 7, 8, 9, 0} the record starts at w = 1, end runs from 3 to the
        // zero at 5, the count is 5 - 1 - 2 = 2, and the next record would start at 6.
        uint32_t end = w + 2;
        while (end < words && Word(bytes + 4 * end) != 0) ++end;
        if (end == words) return partial ? kFcDepNoEnd : kFcDepShort;
        onRecord(fileId, familyId, end - w - 2, bytes + 4 * (w + 2));
        w = end + 1;
    }
    return partial ? kFcDepNoEnd : kFcDepOk;
}

} // namespace

struct FcDepWork {
    // Records to walk; bit 0 of an entry marks a record whose dependencies were pushed.
    std::vector<uintptr_t> stack;
    // Per family: 1 while being expanded, 2 once emitted.
    std::unordered_map<uint32_t, uint8_t> state;
    std::vector<FcFilePair> output;
};

int FcDepParseToPairs(uint32_t size, const void* data, std::vector<FcFilePair>& out) {
    // Pairs gather in a local list so that the caller's list stays as it was when a later record
    // is refused.
    std::vector<FcFilePair> pairs;
    std::unordered_set<uint32_t> seen;
    bool duplicate = false;
    const int r = Walk(size, data, [&](uint32_t fileId, uint32_t familyId, uint32_t, const uint8_t*) {
        // The walk goes on after a duplicate, so a format error further along is reported in
        // preference to it.
        duplicate |= !seen.insert(familyId).second;
        pairs.push_back({fileId, familyId});
    });
    if (r != kFcDepOk) return r;
    if (duplicate) return kFcDepDuplicate;
    out.insert(out.end(), pairs.begin(), pairs.end());
    return kFcDepOk;
}

int FcDepParse(uint32_t size, const void* data) {
    OsLockGuard g(Lock());
    Table& t = T();
    // The whole table is checked before anything is entered.
    uint32_t depWords = 0;
    std::unordered_set<uint32_t> seen;
    bool duplicate = false;
    int r = Walk(size, data, [&](uint32_t, uint32_t familyId, uint32_t count, const uint8_t*) {
        // Families already stored count as duplicates too: emplace would keep the old map entry,
        // and the new record could not be found by family.
        duplicate |= !seen.insert(familyId).second || t.byFamily.count(familyId) != 0;
        depWords += count;
    });
    if (r != kFcDepOk) return r;
    if (duplicate) return kFcDepDuplicate;
    t.dependencies.reserve(t.dependencies.size() + depWords);
    // The result needs no second look, since the same bytes have just passed the same walk.
    Walk(size, data, [&](uint32_t fileId, uint32_t familyId, uint32_t count, const uint8_t* deps) {
        const uint32_t first = uint32_t(t.dependencies.size());
        for (uint32_t k = 0; k < count; ++k) t.dependencies.push_back(Word(deps + 4 * k));
        // The index is taken before the record is appended, so it is the place the record is about
        // to get.
        t.byFamily.emplace(familyId, uint32_t(t.records.size()));
        t.records.push_back({familyId, fileId, count, first});
    });
    t.dependencies.shrink_to_fit();
    return kFcDepOk;
}

void FcDepAdd(uint32_t familyId, uint32_t fileId, uint32_t count, const uint32_t* dependencies) {
    OsLockGuard g(Lock());
    Table& t = T();
    // Broken preconditions are the caller's error here and assert, whereas FcDepParse answers bad
    // data with a code.
    ED_ASSERT(familyId != 0 && fileId != 0 && t.byFamily.count(familyId) == 0, kSrc, __LINE__);
    const uint32_t first = uint32_t(t.dependencies.size());
    t.dependencies.insert(t.dependencies.end(), dependencies, dependencies + count);
    t.byFamily.emplace(familyId, uint32_t(t.records.size()));
    t.records.push_back({familyId, fileId, count, first});
}

void FcDepClear() {
    OsLockGuard g(Lock());
    Table& t = T();
    t.byFamily.clear();
    t.records.clear();
    t.records.shrink_to_fit();
    t.dependencies.clear();
    t.dependencies.shrink_to_fit();
}

uint32_t FcDepCount() {
    OsLockGuard g(Lock());
    return uint32_t(T().records.size());
}

uint32_t FcDepCurrent(uint32_t familyId) {
    OsLockGuard g(Lock());
    const Table& t = T();
    auto it = t.byFamily.find(familyId);
    // Zero can stand for "not listed" because Walk refuses a zero file id and FcDepAdd asserts
    // against one.
    return it == t.byFamily.end() ? 0 : t.records[it->second].fileId;
}

void FcDepListAll(std::vector<FcFilePair>& out) {
    OsLockGuard g(Lock());
    for (const Record& r : T().records) out.push_back({r.fileId, r.familyId});
}

void FcDepWorkFree(FcDepWork* work) {
    delete work;
}

// A depth-first walk with its own stack, so a long dependency chain does not deepen the call
// stack. If A needs B and C, and C needs B, the request {A} becomes {B, C, A}: C is popped first,
// brings out B and then itself, and the older stack entry for B is skipped.
void FcDepExpand(std::vector<FcFilePair>& pairs, FcDepWork** workArea, bool withoutDependencies) {
    if (!*workArea) *workArea = new FcDepWork;
    FcDepWork& w = **workArea;
    w.stack.clear();
    w.state.clear();
    w.output.clear();
    {
        OsLockGuard g(Lock());
        // Pushed from last to first, so that the first requested file is popped first.
        const Table& t = T();
        // Records are pushed as index * 2, bit 0 marking "dependencies pushed".
        for (size_t k = pairs.size(); k-- > 0;) {
            auto it = t.byFamily.find(pairs[k].familyId);
            if (it == t.byFamily.end()) continue;
            // Setting bit 0 from the start makes the record come out at once, without its
            // dependencies: record 5 goes in as 10 normally and as 11 here.
            w.stack.push_back(uintptr_t(it->second) * 2 + (withoutDependencies ? 1 : 0));
        }
        while (!w.stack.empty()) {
            const uintptr_t top = w.stack.back();
            w.stack.pop_back();
            const Record& r = t.records[top / 2];
            uint8_t& state = w.state[r.familyId];
            if (state == 2) continue; // already out
            // A marked entry surfaces after everything pushed above it is gone, so its
            // dependencies are already in the output.
            if ((top & 1) || r.count == 0) {
                state = 2;
                w.output.push_back({r.fileId, r.familyId});
                continue;
            }
            if (state == 1) {
                // Reached again while its own dependencies are being walked: a cycle.
                LogPrintfA(LogProblem, "FcDep cycle at %#x:%#x", r.fileId, r.familyId);
                continue;
            }
            state = 1;
            // The record goes back below its dependencies; pushed after them it would come out
            // before them.
            w.stack.push_back(top | 1);
            for (uint32_t d = 0; d < r.count; ++d) {
                const uint32_t dep = t.dependencies[r.first + d];
                auto it = t.byFamily.find(dep);
                if (it == t.byFamily.end()) {
                    LogPrintfA(LogProblem, "FcDep (%#x, %#x:%#x)", dep, r.fileId, r.familyId);
                    continue;
                }
                // A lookup with find, not operator[], so that looking at a dependency adds no
                // state entry for it.
                auto st = w.state.find(dep);
                if (st != w.state.end() && st->second == 1) {
                    LogPrintfA(LogProblem, "FcDep cycle (%#x, %#x:%#x)", dep, r.fileId, r.familyId);
                    continue;
                }
                w.stack.push_back(uintptr_t(it->second) * 2);
            }
        }
    }
    pairs.assign(w.output.begin(), w.output.end());
}
