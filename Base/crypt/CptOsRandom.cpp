// Cpt: the operating system's cryptographic random generator (RtlGenRandom).
#include "Base/crypt/Cpt.h"

#include "Ed/EdError.h"
#include "Os/OsWin.h"

#include <ntsecapi.h>

namespace {

const char kSource[] = "Cpt";

} // namespace

void CptRandomBytes(void* out, uint32_t length) {
    if (length == 0) return;
    ED_ASSERT(out != nullptr, kSource, __LINE__);
    if (!RtlGenRandom(out, length)) EdErrorAssertFailed("RtlGenRandom failed", kSource, __LINE__);
}
