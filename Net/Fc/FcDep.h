// FcDep: the dependency table (prefix FcDep). The table is itself a content file (family
// 4097, also 4096): u32 format version 0, then records {u32 current version file id, u32
// family id, the family ids it depends on, u32 0}. It tells which version of every family
// is current and which families each one needs; requests are expanded through it so that
// every file comes after the files it depends on.
// Any thread may call; one lock guards the table. The table comes from servers and disk:
// a malformed table is refused with its result code, a missing dependency or a cycle is
// logged and skipped, never asserted.
#pragma once

#include <cstdint>
#include <vector>

// A content file as the file client handles it: its version file id and its family id.
struct FcFilePair {
    uint32_t fileId;   // version file id (0 before expansion: "the current version")
    uint32_t familyId; // the FileId the program knows the file by
};
static_assert(sizeof(FcFilePair) == 8, "a file pair is two u32");

// Family ids of the dependency table and of the program file.
constexpr uint32_t kFcFamilyTableOld = 4096;
constexpr uint32_t kFcFamilyTable = 4097;
constexpr uint32_t kFcFamilyExe = 4102;
// Content of the file servers starts at this family id; the ids below are the archive's own
// files (the profile, the preferences) and the two above.
constexpr uint32_t kFcFirstContentFamily = 8192;

// Parse results.
enum FcDepResult : int {
    kFcDepOk = 0,
    kFcDepShort = 1,       // under 4 bytes, or a record cut off by the end of the data
    kFcDepVersion = 2,     // format version not 0
    kFcDepNoFileId = 3,    // a record's version file id is 0
    kFcDepNoFamily = 4,    // a record's family id is 0
    kFcDepNoEnd = 5,       // the data ends inside a word where a record must end
    kFcDepDuplicate = 6,   // a family listed twice (or already in the table)
};

// Checks the whole table and, when it is sound, enters every record (the table must not
// hold any of its families yet: a second table is refused with kFcDepDuplicate).
int FcDepParse(uint32_t size, const void* data);
// The same checks; one pair per record in table order, without touching the table.
int FcDepParseToPairs(uint32_t size, const void* data, std::vector<FcFilePair>& out);
// Empties the table.
void FcDepClear();
// The current version file id of a family, 0 when the table does not list it.
uint32_t FcDepCurrent(uint32_t familyId);
// Appends one pair per record, in table order.
void FcDepListAll(std::vector<FcFilePair>& out);

// Work area of expansions, owned by the caller (created on first use, freed with
// FcDepWorkFree).
struct FcDepWork;
void FcDepWorkFree(FcDepWork* work);

// Replaces the list by its expansion: every listed family that the table holds, with its
// current version, preceded by everything it depends on (without dependencies when asked);
// a family comes out once, at its first place. Families the table lacks are left out.
// The first listed file is expanded first; among a file's dependencies the last listed
// comes out first. A dependency the table lacks is logged and skipped; a dependency that
// leads back to a file being expanded (a cycle) is logged and not followed.
void FcDepExpand(std::vector<FcFilePair>& pairs, FcDepWork** work, bool withoutDependencies);
