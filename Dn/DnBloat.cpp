// DnBloat: expansion of downloaded files (see Dn.h). The type comes from the chunk-file type
// byte or, for other files, from the first four bytes. Files the client must never receive
// (server maps, chunk types without a meaning here) are a failed expansion: logged and fetched
// again, never stored.
#include "Dn/Dn.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Riff.h"
#include "Net/Fc/Fc.h"
#include "Dn/DnTest.h"

#include <cstring>

namespace {

const char kSrc[] = "DnBloat.cpp";

DnBloatHook s_hooks[kDnBloatInvalid] = {};

// The file client's view: one step per call, the state holds the continuation and output.
struct StepState {
    void* resume;
    Array<uint8_t> output;
};

uint32_t Kind(uint32_t, uint32_t size, const void* data) {
    return DnBloatGetMapType(size, data);
}

int Step(void** state, uint32_t fileId, uint32_t size, const void* data, bool toEnd, uint8_t** output,
         uint32_t* outputSize) {
    StepState* st = static_cast<StepState*>(*state);
    if (!st) {
        st = new StepState{nullptr, {}};
        *state = st;
    }
    int failed = 0;
    do {
        // With toEnd and no hook resumes, the first step already runs to the end.
        DnBloatFile(fileId, size, data, &failed, &st->output, toEnd && !st->resume ? nullptr : &st->resume);
    } while (toEnd && st->resume && !failed);
    if (st->resume && !failed) return kFcExpandMore;
    int result = kFcExpandFailed;
    if (!failed) {
        result = kFcExpandDone;
        if (!st->output.Empty()) {
            *outputSize = st->output.Count();
            *output = static_cast<uint8_t*>(MemAlloc(*outputSize, 0, kSrc, __LINE__));
            std::memcpy(*output, st->output.Data(), *outputSize);
        }
    }
    delete st;
    *state = nullptr;
    return result;
}

const FcExpander kExpander = {&Kind, &Step};

} // namespace

DnBloatHook DnBloatGetHook(uint32_t type) { return type < kDnBloatInvalid ? s_hooks[type] : nullptr; }

void DnBloatSetHook(uint32_t type, DnBloatHook hook) {
    if (type < kDnBloatInvalid) s_hooks[type] = hook;
}

uint32_t DnBloatGetType(uint32_t size, const void* data) {
    switch (RiffGetType(size, data)) {
    case 0:
        break;
    case 1:
        return kDnBloatServerMap;
    case 2:
        return kDnBloatModel;
    case 3:
        return kDnBloatMap;
    case 5:
        return kDnBloatModelB;
    case 8:
        return kDnBloatPlain;
    default:
        return kDnBloatInvalid;
    }
    if (size < 4) return kDnBloatNone;
    if (std::memcmp(data, "TTEX", 4) == 0) return kDnBloatTexture;
    if (std::memcmp(data, "TTTX", 4) == 0) return kDnBloatTerrainTexture;
    return kDnBloatNone;
}

uint32_t DnBloatGetMapType(uint32_t size, const void* data) {
    return DnBloatGetType(size, data) == kDnBloatMap ? 3u : 0u;
}

void DnBloatByType(uint32_t fileId, uint32_t type, uint32_t size, const void* data, int* failed,
                   Array<uint8_t>* output, void** resume) {
    *failed = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    int ok = 1;
    switch (type) {
    case kDnBloatNone:
    case kDnBloatPlain:
        return;
    case kDnBloatServerMap:
    case kDnBloatInvalid:
    default:
        LogPrintfA(LogProblem, "DnBloat: file %#x has chunk type %u, which is never served to the client",
                   unsigned(fileId), unsigned(RiffGetType(size, data)));
        if (resume) *resume = nullptr;
        *failed = 1;
        return;
    case kDnBloatMap: {
        // A check only: what it builds is not kept.
        Array<uint8_t> scratch;
        if (s_hooks[type]) ok = s_hooks[type](fileId, size, bytes, &scratch, nullptr);
        break;
    }
    case kDnBloatTerrainTexture:
        if (s_hooks[type]) s_hooks[type](fileId, size, bytes, output, nullptr);
        break; // counted as success whatever it reports
    case kDnBloatTexture:
    case kDnBloatModel:
    case kDnBloatModelB:
        if (s_hooks[type]) ok = s_hooks[type](fileId, size, bytes, output, resume);
        break;
    }
    if (resume && *resume) return; // more steps to come
    if (!ok) {
        LogPrintfA(LogProblem, "DnBloat: file %#x of type %u does not expand", unsigned(fileId), unsigned(type));
        *failed = 1;
        return;
    }
    const uint32_t n = output->Count();
    if (n != 0 && (n < size || std::memcmp(output->Data(), bytes, size) != 0))
        LogPrintfA(LogProblem, "Bloating mismatch %#x type %u", unsigned(fileId), unsigned(type));
}

void DnBloatFile(uint32_t fileId, uint32_t size, const void* data, int* failed, Array<uint8_t>* output,
                 void** resume) {
    DnBloatByType(fileId, DnBloatGetType(size, data), size, data, failed, output, resume);
}

void DnBloatRegister() {
    FcRegisterExpander(&kExpander);
}
