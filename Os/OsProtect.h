// OsProtect: data protected for the current user of this machine (the system's data
// protection), for small records that hold secrets and are kept on disk.
// Threads: any thread; no state.
#pragma once

#include <cstdint>
#include <vector>

// Protects `size` bytes; false (and `out` empty) when the system refuses.
bool OsProtectForUser(const void* data, uint32_t size, std::vector<uint8_t>* out);
// Reads a protected blob back; false (and `out` empty) when it does not unprotect (damaged,
// another user's, not a protected blob at all).
bool OsUnprotectForUser(const void* blob, uint32_t size, std::vector<uint8_t>* out);
