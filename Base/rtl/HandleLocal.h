// Handle's own parts, shared with its test counters (Base/rtl/RtlTest.cpp); not for other modules.
#pragma once

#include "Base/rtl/Handle.h"
#include "Base/rtl/List.h"
#include "Os/OsLock.h"

#include <cstddef>
#include <cstdint>

struct HandleBlock {
    ListLink link;
    HandleRecord records[HandleBlockRecords];
};

struct HandleRegistry {
    OsLock lock;
    HandleRecord* freeList[2] = {nullptr, nullptr};
    uint32_t selector = 0; // the list that receives closed records
    List<HandleBlock> blocks{static_cast<uint32_t>(offsetof(HandleBlock, link))};
    uint32_t blockCount = 0;
    uint32_t liveCount = 0;
};

// The one registry: built on first use and never destroyed (handles may be closed by static
// destructors).
HandleRegistry& HandleRegistryGet();
