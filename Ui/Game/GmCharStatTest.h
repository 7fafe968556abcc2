// GmCharStatTest: hooks of the stat field and the attribute tooltip that only tests use: the
// services they read, replaced by a table of the test's own (null puts the bound one back).
#pragma once

#include <cstdint>

struct CharCliAttribEntry;

struct GmCharStatLinks {
    int32_t (*GetPoints)(uint32_t kind);
    const CharCliAttribEntry* (*GetAttribute)(uint32_t agent, uint32_t attribute);
    int32_t (*GetUnspentAttribPoints)(uint32_t agent);
    uint32_t (*GetInstanceType)();
    uint32_t (*GetMapStateBit0)();
};
void GmCharStatTestSetLinks(const GmCharStatLinks* links);
// The table in use.
const GmCharStatLinks& GmCharStatL();
