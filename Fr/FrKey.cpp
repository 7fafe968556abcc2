// FrKey: the key binding table the frames read when they translate keys into actions.
#include "Fr/FrApi.h"

#include "Ed/EdError.h"

#include <cstring>

namespace {

const char kSource[] = "FrKey";

uint32_t s_bindings[kFrameKeyBindingCount];

} // namespace

void FrameKeyBindingsSet(uint32_t count, const uint32_t* table) {
    ED_ASSERT(count == kFrameKeyBindingCount && table != nullptr, kSource, __LINE__);
    std::memcpy(s_bindings, table, sizeof(s_bindings));
    FrameMsgBroadcastCode(kFrameMsgBindings, static_cast<intptr_t>(count),
                          reinterpret_cast<intptr_t>(s_bindings));
}

const uint32_t* FrameKeyBindingsGet() {
    return s_bindings;
}
