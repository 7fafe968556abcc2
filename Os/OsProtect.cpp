// OsProtect: CryptProtectData / CryptUnprotectData with no prompt and no extra entropy.
#include "Os/OsProtect.h"

#include "Os/OsWin.h"

#include <wincrypt.h>

namespace {
// Wraps the system's per-user encryption of small blobs. Both public functions go through Run,
// which empties the output first, so a refused call leaves nothing in it. The result buffer comes
// from the system and is freed here once its bytes are copied.
bool Run(bool protect, const void* data, uint32_t size, std::vector<uint8_t>* out) {
    out->clear();
    DATA_BLOB in{size, static_cast<BYTE*>(const_cast<void*>(data))};
    DATA_BLOB result{};
    const BOOL ok = protect ? CryptProtectData(&in, L"", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &result)
                            : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                                 &result);
    if (!ok) return false;
    out->assign(result.pbData, result.pbData + result.cbData);
    // Wiped before it is freed, since after unprotecting it holds the plain secret.
    SecureZeroMemory(result.pbData, result.cbData);
    LocalFree(result.pbData);
    return true;
}
} // namespace

bool OsProtectForUser(const void* data, uint32_t size, std::vector<uint8_t>* out) {
    return Run(true, data, size, out);
}

bool OsUnprotectForUser(const void* blob, uint32_t size, std::vector<uint8_t>* out) {
    if (size == 0) {
        out->clear();
        return false;
    }
    return Run(false, blob, size, out);
}
