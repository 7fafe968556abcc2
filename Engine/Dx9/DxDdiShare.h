// DxDdiShare: the walk over a block of command records, written once for both back ends' entries.
// Every record must hold at least its header, lie inside the block and be as large as its
// command reads (DxMinRecordSize); a draw batch covers its sub-records, and its batch size must
// end inside the block as well. A record that breaks these rules is logged (level 2) under the
// back end's name and stops the walk with GrDdiNotHandled; a size that does not would make the
// walk loop or read past the block. On Direct3D 8 a batch size past the end of the block is an
// assertion failure instead (batchPastBlockAsserts). Loss and driver-internal answers count as success for the
// block. The walk runs at single x87 precision and restores the caller's.
//
// `handle(record, &consumed, previous)` answers one record (GrDdiResult), given the answer of the
// record before it; `consumed` holds the bytes the walk steps over (the record's size, a batch's
// batch size).
//
// Threads: the back end's owner thread only.
#pragma once

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Dx9/DxShare.h"
#include "Engine/Gr/GrDdi.h"
#include "Os/OsCmd.h"

#include <cstdint>

template <class Handle>
uint32_t DxDdiWalk(const char* name, uint32_t byteCount, const void* records, Handle handle,
                   bool batchPastBlockAsserts = false) {
    uint32_t fpu = OsSetFpuPrecision(OS_FPU_SINGLE);
    uint32_t result = GrDdiOk;
    const auto* pos = static_cast<const uint8_t*>(records);
    uint32_t remaining = byteCount;
    while (remaining) {
        if (remaining < sizeof(GrDdiCommand)) {
            LogPrintfA(2, "%s: %u stray bytes at the end of a command block\n", name, remaining);
            result = GrDdiNotHandled;
            break;
        }
        const auto* rec = reinterpret_cast<const GrDdiCommand*>(pos);
        uint32_t size = rec->size;
        uint32_t code = rec->code;
        if (size < sizeof(GrDdiCommand) || size > remaining ||
            size < DxMinRecordSize(code, sizeof(DxDeviceInfoRecord))) {
            LogPrintfA(2, "%s: bad record size %u (code %u, %u bytes left)\n", name, size, code, remaining);
            result = GrDdiNotHandled;
            break;
        }
        uint32_t consumed = size;
        if (code == GrDdiCmdDrawBatch) {
            consumed = reinterpret_cast<const GrDdiDrawBatchRecord*>(rec)->batchSize;
            if (batchPastBlockAsserts) ED_ASSERT(consumed <= remaining, name, 160);
            if (consumed < sizeof(GrDdiDrawBatchRecord) || consumed > remaining) {
                LogPrintfA(2, "%s: bad draw batch size %u (%u bytes left)\n", name, consumed, remaining);
                result = GrDdiNotHandled;
                break;
            }
        }
        result = handle(rec, &consumed, result);
        if (result == GrDdiDeviceLost || result == GrDdiInternal) result = GrDdiOk;
        pos += consumed;
        remaining -= consumed;
    }
    OsSetFpuPrecision(fpu);
    return result;
}
